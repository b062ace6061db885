#include "engine/world/worldcore/wcoPlatform.h"

#include <gtest/gtest.h>

using namespace CommonCore;
namespace wcoPlatform = Tarvel::wcoPlatform;

// The standalone game is the default: nothing sets the type before the game's
// start export, and editor-only paths must stay off until the editor says so.
TEST(wcoPlatform, DefaultsAreTheStandaloneGameAndTagZero)
{
    EXPECT_EQ(wcoPlatform::getApplicationType(), tvApplicationType_Game);
    EXPECT_EQ(wcoPlatform::getApplicationTag(), tvApplicationTag_Default);
}

TEST(wcoPlatform, StoredValuesAnswerTheCoreLibrary)
{
    wcoPlatform::setApplicationType(tvApplicationType_Editor);
    wcoPlatform::setApplicationTag(static_cast<tvEApplicationTag>(3));
    EXPECT_EQ(wcoPlatform::getApplicationType(), tvApplicationType_Editor);
    EXPECT_EQ(CommonCore::getApplicationType(), tvApplicationType_Editor);
    EXPECT_EQ(CommonCore::getApplicationTag(), 3);

    wcoPlatform::setApplicationType(tvApplicationType_Game);
    wcoPlatform::setApplicationTag(tvApplicationTag_Default);
    EXPECT_EQ(CommonCore::getApplicationType(), tvApplicationType_Game);
    EXPECT_EQ(CommonCore::getApplicationTag(), tvApplicationTag_Default);
}
