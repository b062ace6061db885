// The rain tracker: a level without a rain object leaves it empty; the
// level's first rain object advances by the game step (standing still while
// the game is paused) and wraps below 8; deactivating or unloading the
// level drops the link before the next update.
#include "engine/display/displayrender/lighting/dreRainTracker.h"

#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "engine/world/worldgame/wgaNightDayProperties.h"

#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

using namespace Tarvel;

namespace
{
class dreRainTrackerTest : public wgaTest::LevelFixture
{
};

// A frame of real and game seconds.
wcoClock frame(float real, float game)
{
    wcoClockState state;
    state.realDelta = real;
    state.gameDelta = game;
    return wcoClock(state);
}

TEST_F(dreRainTrackerTest, ALevelWithoutRainLeavesTheTrackerEmpty)
{
    dreRainTracker tracker;
    // Without level properties the level's database holds no rain object.
    const uint32_t id =
        wgaTest::makeCurrentEmptyLevel("dry.kle", wgaTest::c_allFlags & ~wgaLevel::FLAG_LEVEL_PROPERTIES);
    ASSERT_NE(0u, id);
    EXPECT_EQ(nullptr, tracker.getRain());
    tracker.update(frame(0.5f, 0.5f));
    EXPECT_EQ(nullptr, tracker.getRain());
}

TEST_F(dreRainTrackerTest, ThePhaseFollowsTheGameStepAndWrapsBelowEight)
{
    dreRainTracker tracker;
    const uint32_t id = wgaTest::makeCurrentEmptyLevel("rain.kle");
    wgaRain* rain = nullptr;
    {
        wgaLevelLock lock(id);
        ASSERT_NE(nullptr, lock.getLevel());
        rain = lock.getLevel()->getLevelProperties()->getRain();
    }
    ASSERT_NE(nullptr, rain);
    ASSERT_EQ(rain, tracker.getRain()) << "the level's rain object";
    rain->m_dropAnimationSpeed = 4.0f;

    struct Step
    {
        float real, game;
        float phase;
    };
    const Step steps[] = {
        {0.5f, 0.0f, 0.0f}, // paused: still
        {0.5f, 0.5f, 2.0f},
        {0.0f, 1.4f, 7.6f},  // just below 8
        {0.0f, 0.25f, 0.6f}, // wraps: fmod(8.6, 8)
    };
    for (const Step& step : steps)
    {
        tracker.update(frame(step.real, step.game));
        EXPECT_NEAR(step.phase, rain->getDropPhase(), 1e-5f) << step.game;
        EXPECT_LT(rain->getDropPhase(), 8.0f);
    }

    // Deactivated: dropped at once.
    wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_LEVEL, wgaLevel::EVENT_DEACTIVATED);
    EXPECT_EQ(nullptr, tracker.getRain());
    tracker.update(frame(0.5f, 0.5f));
    EXPECT_NEAR(0.6f, rain->getDropPhase(), 1e-5f);
}

TEST_F(dreRainTrackerTest, UnloadingTheLevelDropsTheLink)
{
    dreRainTracker tracker;
    ASSERT_NE(0u, wgaTest::makeCurrentEmptyLevel("storm.kle"));
    ASSERT_NE(nullptr, tracker.getRain());
    wgaTest::destroyLevelManager();
    EXPECT_EQ(nullptr, tracker.getRain());
    tracker.update(frame(0.5f, 0.5f)); // nothing left to touch
}

} // namespace
