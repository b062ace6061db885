// The save game's thumbnail: a 320 x 176 texture armed for the capture; a
// save while that capture runs goes on without a thumbnail and keeps
// nothing; the database goes back once the capture has ended.
#include "engine/appli/aprSaveThumbnail.h"

#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreScreenshotHelper.h"
#include "engine/display/displayrender/frame/dreThumbnailManager.h"
#include "platform/win32/plHandle.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/render/PSSGTexture.h"

#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace Tarvel;

class aprSaveThumbnailTest : public InitialiseTest::KitFixture
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        ASSERT_NE(nullptr, dreRenderManager::s_create());
        ASSERT_NE(nullptr, dreThumbnailManager::s_create());
    }
    void TearDown() override
    {
        dreThumbnailManager::s_destroy();
        dreRenderManager::s_destroy();
        KitFixture::TearDown();
    }
};

TEST_F(aprSaveThumbnailTest, ASaveWhileACaptureRunsGoesOnWithoutAThumbnail)
{
    aprSaveThumbnail none;
    dreThumbnailManager::s_destroy();
    EXPECT_FALSE(none.start()) << "no thumbnail manager";
    ASSERT_NE(nullptr, dreThumbnailManager::s_create());
    dreThumbnailManager* thumbnails = dreThumbnailManager::s_instance;

    aprSaveThumbnail first;
    ASSERT_TRUE(first.start());
    EXPECT_NE(0u, first.getDatabaseId());
    dreScreenshotHelper* helper = dreRenderManager::s_instance->getScreenshotHelper();
    ASSERT_TRUE(helper->isBusy());
    ASSERT_NE(nullptr, helper->getTarget());
    EXPECT_EQ(dreThumbnailManager::c_saveWidth, helper->getTarget()->getWidth());
    EXPECT_EQ(dreThumbnailManager::c_saveHeight, helper->getTarget()->getHeight());
    EXPECT_FALSE(first.wait(0));

    aprSaveThumbnail second;
    EXPECT_FALSE(second.start());
    EXPECT_EQ(0u, second.getDatabaseId());
    EXPECT_EQ(1u, thumbnails->getDatabaseCount());

    // Given back while the capture runs: kept, so that nothing draws into
    // an unloaded database.
    first.release();
    EXPECT_EQ(1u, thumbnails->getDatabaseCount());

    aprSaveThumbnail third;
    const PSSG::PCamera view;
    for (uint32_t frame = 0; frame < 4; ++frame)
        helper->step(nullptr, nullptr, view);
    ASSERT_FALSE(helper->isBusy());
    // The frame's post-process task signals the event on the helper's return
    // to idle.
    ASSERT_TRUE(third.start());
    for (uint32_t frame = 0; frame < 4; ++frame)
        helper->step(nullptr, nullptr, view);
    ASSERT_TRUE(Platform::plSetEvent(dreRenderManager::s_instance->getCaptureEvent()));
    EXPECT_TRUE(third.wait(0));
    EXPECT_EQ(2u, thumbnails->getDatabaseCount());
    third.release();
    EXPECT_EQ(1u, thumbnails->getDatabaseCount());
    EXPECT_EQ(0u, third.getDatabaseId());
}

} // namespace
