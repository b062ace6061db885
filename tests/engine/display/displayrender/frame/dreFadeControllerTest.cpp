// The screen fades: a start refused below the running priority, the GUI
// channel beside the scene's, a pure fade-out starting opaque, the
// unclamped last fade-in frame followed by idle, a continued start in each
// phase, the game clock of priorities 1 and 2, the reset switch; then the
// post-process manager handing the frame's fade colours to its final pass.
#include "engine/display/displayrender/frame/dreFadeController.h"

#include "engine/display/displayrender/draw/dreFullscreenPass.h"
#include "engine/display/displayrender/frame/drePostProcManager.h"
#include "engine/display/displayrender/tasks/drePostProcessTasks.h"
#include "engine/world/worldcore/wcoClock.h"
#include "scenegraph/nodes/PSSGNode.h"

#include "tests/engine/display/displayrender/draw/dreFullscreenPassTestSupport.h"
#include "tests/engine/display/displayrender/draw/dreQuadTechniqueTestSupport.h"
#include "tests/scenegraph/PSSGResolverTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using Tarvel::dreFadeChannel;
using Tarvel::dreFadeController;
using Tarvel::wcoClock;
using Tarvel::wcoClockState;

namespace
{
// A frame of real seconds and game seconds.
wcoClock frame(float real, float game)
{
    wcoClockState state;
    state.realDelta = real;
    state.gameDelta = game;
    return wcoClock(state);
}
wcoClock frame(float seconds) { return frame(seconds, seconds); }

TEST(dreFadeControllerTest, ALowerPriorityIsRefusedWhileTheGuiChannelRunsBeside)
{
    dreFadeController fades;
    fades.startFade(1.0f, 1.0f, 1.0f, false, 3, 255, 0, 0);
    fades.startFade(1.0f, 1.0f, 1.0f, false, 2, 0, 255, 0);
    const dreFadeChannel& scene = fades.getSceneChannel();
    EXPECT_EQ(3, scene.priority);
    EXPECT_FLOAT_EQ(1.0f, scene.targetColor[0]) << "the priority-2 fade was refused";
    EXPECT_FLOAT_EQ(0.0f, scene.targetColor[1]);

    fades.startFade(0.5f, 0.0f, 0.0f, false, 4, 0, 0, 255);
    const dreFadeChannel& gui = fades.getGuiChannel();
    EXPECT_EQ(4, gui.priority);
    EXPECT_FLOAT_EQ(1.0f, gui.targetColor[2]);
    EXPECT_EQ(3, scene.priority) << "the GUI fade leaves the scene's alone";
    fades.update(frame(0.25f));
    EXPECT_FLOAT_EQ(0.25f, fades.getOpacity(3));
    EXPECT_FLOAT_EQ(0.5f, fades.getOpacity(4));
    EXPECT_FLOAT_EQ(0.25f, fades.getOpacity(7)) << "every priority but 4 reads the scene channel";

    // An equal priority takes over; the float form reads [0, 255] too.
    fades.startFade(1.0f, 0.0f, 0.0f, false, 3, PSSG::PVector4{255.0f, 127.5f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(0.5f, scene.targetColor[1]);
    EXPECT_FLOAT_EQ(0.0f, fades.getOpacity(3)) << "a new start begins transparent";
}

TEST(dreFadeControllerTest, APureFadeOutStartsOpaqueAndReachesZeroAfterItsTime)
{
    dreFadeController fades;
    fades.startFade(0.0f, 0.0f, 1.0f, false, 3, 10, 20, 30);
    EXPECT_FLOAT_EQ(1.0f, fades.getOpacity(3));
    for (int i = 0; i < 4; ++i)
        fades.update(frame(0.25f));
    EXPECT_NEAR(0.0f, fades.getOpacity(3), 1e-6f);
    EXPECT_EQ(3, fades.getSceneChannel().priority) << "idle only the frame after";
    fades.update(frame(0.25f));
    EXPECT_EQ(0, fades.getSceneChannel().priority);
    EXPECT_FLOAT_EQ(0.0f, fades.getOpacity(3));
}

TEST(dreFadeControllerTest, AFadeInWithoutHoldOvershootsOnceThenGoesIdle)
{
    dreFadeController fades;
    fades.startFade(1.0f, 0.0f, 0.0f, false, 3, 255, 255, 255);
    const float expected[] = {0.3f, 0.6f, 0.9f, 1.2f};
    for (float opacity : expected)
    {
        fades.update(frame(0.3f));
        EXPECT_NEAR(opacity, fades.getOpacity(3), 1e-5f);
    }
    // Not clamped: the last fade-in frame carries it past 1.
    EXPECT_GT(fades.getOpacity(3), 1.0f);
    fades.update(frame(0.3f));
    EXPECT_FLOAT_EQ(0.0f, fades.getOpacity(3)) << "no hold, no fade-out: the fade does not stay opaque";
    EXPECT_EQ(0, fades.getSceneChannel().priority);
}

TEST(dreFadeControllerTest, AContinuedStartFollowsThePhaseItMeets)
{
    dreFadeController fades;
    // During the fade-out: it turns back from the current opacity.
    fades.startFade(0.0f, 0.0f, 1.0f, false, 3, 0, 0, 0);
    fades.update(frame(0.25f));
    ASSERT_NEAR(0.75f, fades.getOpacity(3), 1e-6f);
    fades.startFade(1.0f, 2.0f, 3.0f, true, 3, 255, 0, 0);
    const dreFadeChannel& scene = fades.getSceneChannel();
    EXPECT_NEAR(0.75f, fades.getOpacity(3), 1e-6f);
    EXPECT_FLOAT_EQ(0.0f, scene.color[0]) << "the colour stays until the hold";
    EXPECT_FLOAT_EQ(1.0f, scene.fadeInTime);
    EXPECT_FLOAT_EQ(2.0f, scene.holdTime);
    EXPECT_FLOAT_EQ(3.0f, scene.fadeOutTime);
    fades.update(frame(0.125f));
    EXPECT_NEAR(0.875f, fades.getOpacity(3), 1e-6f);

    // During the fade-in: only the hold and the fade-out change.
    fades.startFade(5.0f, 4.0f, 6.0f, true, 3, 0, 0, 0);
    EXPECT_FLOAT_EQ(0.875f, scene.fadeInTime);
    EXPECT_FLOAT_EQ(4.0f, scene.holdTime);
    EXPECT_FLOAT_EQ(6.0f, scene.fadeOutTime);
    EXPECT_FLOAT_EQ(0.2f, scene.fadeInRate);

    // Idle: a start with neither fade-in nor hold does nothing more; one
    // with a fade-in starts in full.
    dreFadeController idle;
    idle.startFade(0.0f, 0.0f, 2.0f, true, 3, 0, 0, 0);
    EXPECT_FLOAT_EQ(0.0f, idle.getSceneChannel().fadeOutTime);
    EXPECT_FLOAT_EQ(0.0f, idle.getOpacity(3));
    idle.startFade(1.0f, 0.0f, 2.0f, true, 3, 0, 0, 0);
    EXPECT_FLOAT_EQ(1.0f, idle.getSceneChannel().fadeInTime);
    EXPECT_FLOAT_EQ(2.0f, idle.getSceneChannel().fadeOutTime);
}

TEST(dreFadeControllerTest, PrioritiesOneAndTwoStopWithTheGameClock)
{
    struct Case
    {
        int32_t priority;
        float expected; // after a paused frame of 0.5 real seconds
    };
    for (const Case& c : {Case{1, 0.0f}, Case{2, 0.0f}, Case{3, 0.5f}, Case{4, 0.5f}})
    {
        dreFadeController fades;
        fades.startFade(1.0f, 0.0f, 0.0f, false, c.priority, 0, 0, 0);
        fades.update(frame(0.5f, 0.0f));
        EXPECT_FLOAT_EQ(c.expected, fades.getOpacity(c.priority)) << c.priority;
    }
}

TEST(dreFadeControllerTest, AResetActsOnlyWithItsFlagAndSparesHigherPriorities)
{
    dreFadeController fades;
    fades.startFade(1.0f, 1.0f, 1.0f, false, 5, 255, 255, 255);
    fades.reset(false);
    EXPECT_EQ(5, fades.getSceneChannel().priority);
    EXPECT_EQ(0, fades.getGuiChannel().priority);

    fades.reset(true);
    EXPECT_EQ(5, fades.getSceneChannel().priority) << "a priority above 3 keeps its fade";
    const dreFadeChannel& gui = fades.getGuiChannel();
    EXPECT_EQ(4, gui.priority);
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}), (std::vector<float>(gui.color, gui.color + 4)));
    EXPECT_FLOAT_EQ(-10.0f, gui.fadeOutRate);
    EXPECT_FLOAT_EQ(0.1f, gui.fadeOutTime);
    EXPECT_FLOAT_EQ(0.0f, gui.fadeInTime);
    // A fade out of black over 0.1 seconds.
    fades.update(frame(0.05f));
    EXPECT_NEAR(0.5f, fades.getOpacity(4), 1e-6f);

    dreFadeController low;
    low.startFade(1.0f, 2.0f, 1.0f, false, 2, 255, 255, 255);
    low.reset(true);
    EXPECT_EQ(3, low.getSceneChannel().priority);
    EXPECT_FLOAT_EQ(2.0f, low.getSceneChannel().holdTime) << "the hold is left as it was";
    EXPECT_FLOAT_EQ(1.0f, low.getOpacity(3));
}

// The post-process manager's final pass receives the colours of the frame
// being drawn, not those the next frame's update has already advanced.
class drePostProcFadeTest : public dreTest::QuadTechniqueFixture
{
protected:
    void SetUp() override
    {
        QuadTechniqueFixture::SetUp();
        ASSERT_NE(nullptr, PSSGResolverTest::makeDatabase(Tarvel::dreFullscreenPass::c_internalDatabaseName));
        PSSG::PDatabase* shaders = PSSGResolverTest::makeDatabase(Tarvel::drePostProcManager::c_passFile);
        ASSERT_NE(nullptr, shaders);
        makeQuadTechnique(shaders, "tFinal",
                          {{"g_fadeScene", PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4},
                           {"g_fadeGUI", PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4}});
    }
};

TEST_F(drePostProcFadeTest, TheFinalPassTakesTheFadesLatchedForItsFrame)
{
    Tarvel::drePostProcManager manager;
    manager.initOnMainThread(m_device);
    Tarvel::dreFullscreenPass* final = manager.getPass(Tarvel::drePostProcManager::PASS_FINAL);
    ASSERT_NE(nullptr, final);
    ASSERT_NE(nullptr, final->getShaderInstance());

    manager.getFadeController().startFade(1.0f, 0.0f, 0.0f, false, 3, 255, 0, 0);
    manager.getFadeController().startFade(0.0f, 0.0f, 1.0f, false, 4, 0, 0, 255);
    manager.update(frame(0.25f));
    // The frame's post-process task, made with the frame, keeps the fades
    // of then; the next frame's update moves on.
    delete new Tarvel::drePostProcessTask(&manager, nullptr, nullptr, nullptr, nullptr, 1.0f, false);
    manager.update(frame(0.25f));
    Tarvel::dreViewSet views;
    manager.renderPostProcessChain(m_list, nullptr, views, 1.0f, false, 1.0f, false, false);
    EXPECT_EQ((std::vector<float>{1.0f, 0.0f, 0.0f, 0.25f}),
              dreTest::parameterFloats(final->getShaderInstance(), "g_fadeScene"));
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f, 1.0f, 0.75f}),
              dreTest::parameterFloats(final->getShaderInstance(), "g_fadeGUI"));
}

} // namespace
