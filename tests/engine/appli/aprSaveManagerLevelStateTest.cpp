// aprSaveManagerLevelStateTest.cpp
// The save manager's level states: named after the level's file, found or
// made in the save database, stored and restored through the gameplay
// library's operation with the level as context, and the result codes.
#include "engine/appli/aprProfileManager.h"

#include "engine/world/worldgame/wgaGameParser.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelState.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using namespace Tarvel;

// The stand-in gameplay library: one number per level, and what it saw.
struct Game
{
    int32_t m_value = 0;
    const void* m_context = nullptr;
    int32_t m_phase = -1;
    bool m_fail = false;
};
Game s_game;

bool exchange(tviGameParser& parser, void* context, int32_t phase)
{
    s_game.m_context = context;
    s_game.m_phase = phase;
    if (s_game.m_fail)
        return false;
    bool ok = parser.beginBlock(nullptr);
    ok = parser.exchangeInt("value", s_game.m_value) && ok;
    return parser.endBlock() && ok;
}

class aprSaveManagerLevelStateTest : public InitialiseTest::KitFixture
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        wgaLevelState::s_setGameOperation(&exchange);
        s_game = Game();
        m_database = std::make_unique<PSSG::PDatabase>("session", nullptr);
    }
    void TearDown() override
    {
        wgaLevelState::s_setGameOperation(nullptr);
        m_database.reset();
        KitFixture::TearDown();
    }

    aprSaveManager m_saves;
    std::unique_ptr<PSSG::PDatabase> m_database;
};

TEST_F(aprSaveManagerLevelStateTest, StatesAreNamedAfterTheLevelAndRestored)
{
    wgaLevel level("levels/city.v2.kle", 0, 0);
    s_game.m_value = 41;
    ASSERT_EQ(0, m_saves.storeLevelState(&level, m_database.get(), true));
    EXPECT_EQ(&level, s_game.m_context);
    EXPECT_EQ(1, s_game.m_phase);
    s_game.m_value = 7;
    ASSERT_EQ(0, m_saves.storeLevelState(&level, m_database.get(), false));
    EXPECT_EQ(0, s_game.m_phase);

    // Only the extension goes; the state before the resources has its own
    // object. Storing again rewrites the same object.
    auto* proper = dynamic_cast<wgaLevelState*>(m_database->link("levels/city.v2"));
    auto* before = dynamic_cast<wgaLevelState*>(m_database->link("levels/city.v2_pre_resources"));
    ASSERT_TRUE(proper != nullptr && before != nullptr);
    s_game.m_value = 42;
    ASSERT_EQ(0, m_saves.storeLevelState(&level, m_database.get(), true));
    EXPECT_EQ(proper, m_database->link("levels/city.v2"));

    s_game.m_value = 0;
    ASSERT_EQ(0, m_saves.restoreLevelState(&level, m_database.get(), true));
    EXPECT_EQ(42, s_game.m_value);
    ASSERT_EQ(0, m_saves.restoreLevelState(&level, m_database.get(), false));
    EXPECT_EQ(7, s_game.m_value);
}

TEST_F(aprSaveManagerLevelStateTest, ResultCodes)
{
    wgaLevel level("harbour.kle", 0, 0);
    EXPECT_EQ(1, m_saves.storeLevelState(nullptr, m_database.get(), true));
    EXPECT_EQ(1, m_saves.storeLevelState(&level, nullptr, true));
    EXPECT_EQ(1, m_saves.restoreLevelState(nullptr, m_database.get(), true));
    EXPECT_EQ(2, m_saves.restoreLevelState(&level, m_database.get(), true)) << "no state yet";

    // A name taken by another kind of object: the state cannot be made.
    ASSERT_NE(nullptr, m_database->createAndAddObject(&PSSG::PObject::s_element, "harbour_pre_resources"));
    EXPECT_EQ(2, m_saves.storeLevelState(&level, m_database.get(), false));
    EXPECT_EQ(2, m_saves.restoreLevelState(&level, m_database.get(), false));

    // The gameplay library fails: 3 both ways.
    s_game.m_fail = true;
    EXPECT_EQ(3, m_saves.storeLevelState(&level, m_database.get(), true));
    EXPECT_EQ(3, m_saves.restoreLevelState(&level, m_database.get(), true)) << "a failed store leaves it empty";
    s_game.m_fail = false;
    ASSERT_EQ(0, m_saves.storeLevelState(&level, m_database.get(), true));
    s_game.m_fail = true;
    EXPECT_EQ(3, m_saves.restoreLevelState(&level, m_database.get(), true));
}
} // namespace
