// The scene graph's application frame: the start-up it runs (worker count,
// current folder, the scene graph's start and stop, the device), its frame
// clock with the fixed step, a few frames on the stand-in device with no
// window shown, and the shut-down paths.
#include "engine/appli/PSSGApplication.h"

#include "engine/appli/FWPlatform.h"
#include "platform/d3d11/pdxStandIn.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGPagedStackAllocator.h"
#include "scenegraph/os/PSSGThreadPool.h"

#include "tests/platform/d3d11/pdxTestSupport.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace PSSG;

namespace
{
// A frame on a machine and in a folder of the test's choosing, counting the
// derived steps; a step may be made to fail.
class TestApplication : public PApplication
{
public:
    uint32_t queryProcessorCount() const override { return m_processors; }
    bool queryCurrentDirectory(char* buffer, uint32_t size) const override
    {
        std::snprintf(buffer, size, "%s", m_directory.c_str());
        return !m_directory.empty();
    }
    bool InitApplication(void*, void*) override
    {
        ++m_initApplications;
        return m_initApplicationResult;
    }
    bool InitScene() override { return m_initSceneResult; }
    bool ExitScene() override
    {
        ++m_exitScenes;
        return true;
    }

    uint32_t m_processors = 4;
    std::string m_directory = "/games/ombral";
    bool m_initApplicationResult = true;
    bool m_initSceneResult = true;
    int m_initApplications = 0;
    int m_exitScenes = 0;
};

class PSSGApplicationTest : public InitialiseTest::KitFixture
{
protected:
    // The frame installs its error callback for the process; the suites
    // after this one run without it.
    void SetUp() override
    {
        m_workers = PThreadPool::getWorkerCountSetting();
        m_callback = PError::getCallback();
    }
    void TearDown() override
    {
        KitFixture::TearDown();
        PThreadPool::setWorkerCountSetting(m_workers);
        FWProcessClock::get().setFrozen(false);
        PError::setCallback(m_callback);
    }

    int32_t m_workers = 0;
    PErrorCallback m_callback = nullptr;
};

TEST_F(PSSGApplicationTest, StartUpParametersAreTheFramesOwn)
{
    TestApplication application;
    EXPECT_EQ(&application, FWApplication::getApplication());
    EXPECT_EQ(0, application.getStartupParameters().m_first);
    EXPECT_STREQ("sampleArg.txt", application.getStartupParameters().m_argumentsFile);
    EXPECT_STREQ("Sample Framework", application.getStartupParameters().m_title);
}

// The worker count follows the processors (none below two, at most 8), and
// the folder reads as one stream path; a failed InitApplication exits the
// scene and stops the scene graph again.
TEST_F(PSSGApplicationTest, StartUpSizesThePoolsAndNamesTheFolder)
{
    const struct
    {
        uint32_t processors;
        int32_t workers;
        const char* directory;
        const char* expected;
    } cases[] = {
        {1, 0, "/games/ombral", "file:/games/ombral"},
        {4, 4, "", ""},
        {16, 8, "C:\\Games", "file:C:\\Games"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.processors);
        PThreadPool::setWorkerCountSetting(0);
        TestApplication application;
        application.m_processors = c.processors;
        application.m_directory = c.directory;
        application.m_initApplicationResult = false;
        application.setCreateDevice(false);
        EXPECT_FALSE(application.onInit(nullptr, nullptr, nullptr));
        EXPECT_EQ(c.workers, PThreadPool::getWorkerCountSetting());
        EXPECT_STREQ(c.expected, application.getCurrentDirectory());
        EXPECT_EQ(1, application.m_initApplications);
        EXPECT_EQ(1, application.m_exitScenes);
        EXPECT_FALSE(isInitialized());
    }
}

// A fixed-step request makes the next frame 1/30 s whatever the clock says;
// the frame after measures again.
TEST_F(PSSGApplicationTest, FixedStepAppliesToOneFrame)
{
    TestApplication application;
    FWProcessClock::get().setFrozen(true);
    ASSERT_TRUE(application.startFrameTimer());
    EXPECT_EQ(0.0, application.updateFrameTime());
    application.requestFixedFrameStep();
    EXPECT_DOUBLE_EQ(1.0 / 30.0, application.updateFrameTime());
    EXPECT_DOUBLE_EQ(1.0 / 30.0, application.getFrameDelta());
    EXPECT_EQ(0.0, application.updateFrameTime());
    FWProcessClock::get().setFrozen(false);
    EXPECT_GE(application.updateFrameTime(), 0.0);
}

// The whole start on the stand-in device, a few frames, and the stop: the
// device the frame made goes before the scene graph stops, and no device
// object is left.
TEST_F(PSSGApplicationTest, RunsFramesOnTheStandInDevice)
{
    Platform::pdxResetStandIn();
    PRenderDisplaySettings display;
    display.m_width = 320;
    display.m_height = 200;
    display.m_syncInterval = 1;
    display.m_videoMemoryMiB = 64;
    {
        FWWinDX11Window window(reinterpret_cast<void*>(0x1234), display);
        ASSERT_TRUE(window.detectAdapters());
        TestApplication application;
        ASSERT_TRUE(application.onInit(nullptr, nullptr, nullptr)) << PError::getLastError();
        EXPECT_TRUE(isInitialized());
        EXPECT_EQ(320u, application.getWidth());
        EXPECT_EQ(200u, application.getHeight());
        PDX11RenderDevice* device = application.getRenderDevice();
        ASSERT_NE(nullptr, device);
        for (int frame = 0; frame < 3; ++frame)
        {
            EXPECT_GE(application.updateFrameTime(), 0.0);
            getFrameScratchAllocator()->reset();
            EXPECT_TRUE(device->endFrame());
            device->finishFrame();
        }
        application.onShutdown();
        EXPECT_EQ(nullptr, application.getRenderDevice());
        EXPECT_FALSE(isInitialized());
        EXPECT_EQ(1, application.m_exitScenes);
    }
    PlatformTest::expectNoLiveObjects();
    Platform::pdxResetStandIn();
}

// A failing scene start exits the scene and stops the scene graph.
TEST_F(PSSGApplicationTest, AFailedSceneStartShutsDown)
{
    TestApplication application;
    application.setCreateDevice(false);
    application.m_initSceneResult = false;
    EXPECT_FALSE(application.onInit(nullptr, nullptr, nullptr));
    EXPECT_EQ(1, application.m_exitScenes);
    EXPECT_FALSE(isInitialized());
}

// With hard exit set the process ends with code 0 before anything exits.
TEST_F(PSSGApplicationTest, HardExitEndsTheProcessAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct Loud : TestApplication
            {
                bool ExitScene() override
                {
                    std::fputs("scene exited", stderr);
                    return true;
                }
            } application;
            application.setHardExit(true);
            application.onShutdown();
        },
        ::testing::ExitedWithCode(0), "^$");
}
} // namespace
