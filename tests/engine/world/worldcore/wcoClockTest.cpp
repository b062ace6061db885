/*
 * Checks how a clock turns the duration of a frame into a real and a game delta and adds them to
 * two running times. In update() a usable fixed rate first replaces the measured duration, which
 * gives the real delta; for the game the result is then clamped to 0.0666667, multiplied by both
 * scales, or held at zero by a pause. The last tests send a clock through its state record and
 * back. Every test builds its own clocks, so their order does not matter.
 */
#include "engine/world/worldcore/wcoClock.h"

#include <gtest/gtest.h>

using Tarvel::wcoClock;
using Tarvel::wcoClockState;

TEST(wcoClock, DefaultsMatchAFreshClock)
{
    const wcoClock clock;
    EXPECT_EQ(clock.getRealTime(), 0.0);
    EXPECT_EQ(clock.getGameTime(), 0.0);
    EXPECT_EQ(clock.getTimeScale(), 1.0f);
    EXPECT_EQ(clock.getUserScale(), 1.0f);
    EXPECT_EQ(clock.getFixedFps(), 30.0);
    EXPECT_FALSE(clock.isAnyPaused());
    EXPECT_FALSE(clock.isFixedFpsEnabled());
    EXPECT_FALSE(clock.isClampedAtFixedFps());
    EXPECT_FALSE(clock.isIgnoringUserScale());
    // The clamp is on from the start, so tests that want whole frames must switch it off first.
    EXPECT_TRUE(clock.isClampingDelta());
}

TEST(wcoClock, LongFrameAdvancesRealTimeFullyAndGameTimeByTheClamp)
{
    wcoClock clock;
    // update() returns the game delta, not the real one.
    EXPECT_EQ(clock.update(0.2), 0.0666667);
    EXPECT_DOUBLE_EQ(clock.getRealTime(), 0.2);
    EXPECT_DOUBLE_EQ(clock.getRealDelta(), 0.2);
    EXPECT_EQ(clock.getGameDelta(), 0.0666667);

    // Two frames: the clamp applies per frame, the real time adds up.
    clock.update(0.05);
    EXPECT_DOUBLE_EQ(clock.getRealTime(), 0.25);
    // 0.05 is below the limit and counts in full. Clamping the sum of 0.25 instead would give only
    // 0.0666667.
    EXPECT_DOUBLE_EQ(clock.getGameTime(), 0.0666667 + 0.05);
}

TEST(wcoClock, ClampLimitIsTheDecimalNotOneFifteenth)
{
    wcoClock clock;
    // 1/15 = 0.0666666... lies below the limit and passes unchanged.
    clock.update(1.0 / 15.0);
    EXPECT_EQ(clock.getGameDelta(), 1.0 / 15.0);
    // Just above the limit. The exact comparison would fail if the limit were 1.0 / 15.0, since
    // the result would then be that smaller value.
    clock.update(0.06666675);
    EXPECT_EQ(clock.getGameDelta(), 0.0666667);
}

TEST(wcoClock, WithoutClampTheGameFollowsTheWholeFrame)
{
    wcoClock clock;
    clock.setClampDelta(false);
    clock.update(0.5);
    EXPECT_DOUBLE_EQ(clock.getGameTime(), 0.5);
}

TEST(wcoClock, ScalesMultiplyTheClampedDelta)
{
    wcoClock clock;
    clock.setTimeScale(2.0f);
    clock.setUserScale(0.5f);
    clock.update(0.01);
    // 2 * 0.5 = 1, so the two scales cancel out.
    EXPECT_DOUBLE_EQ(clock.getGameDelta(), 0.01);
    clock.setUserScale(3.0f);
    // The clamp comes before the scales: 0.2 -> 0.0666667, times 6.
    clock.update(0.2);
    // About 0.4, well above the limit: a clamp applied after the scales would cut it back to
    // 0.0666667.
    EXPECT_DOUBLE_EQ(clock.getGameDelta(), 6.0 * 0.0666667);
    EXPECT_DOUBLE_EQ(clock.getRealDelta(), 0.2);
}

TEST(wcoClock, FixedStepReplacesTheMeasuredDuration)
{
    wcoClock clock;
    clock.setFixedFps(true, 30.0);
    // A short, a long and an empty frame all advance by the same step; 1/30 is below the clamp, so
    // real and game delta agree.
    for (double measured : {0.001, 0.5, 0.0})
    {
        const double before = clock.getGameTime();
        clock.update(measured);
        EXPECT_EQ(clock.getGameDelta(), 1.0 / 30.0) << measured;
        // Subtracting two running sums leaves rounding errors, hence the tolerance here and the
        // exact check on the delta itself.
        EXPECT_NEAR(clock.getGameTime() - before, 1.0 / 30.0, 1e-12) << measured;
        EXPECT_DOUBLE_EQ(clock.getRealDelta(), 1.0 / 30.0) << measured;
    }
    // A fixed step longer than the clamp is still clamped for the game only.
    clock.setFixedFpsValue(10.0f);
    clock.update(0.001);
    EXPECT_DOUBLE_EQ(clock.getRealDelta(), 0.1);
    EXPECT_EQ(clock.getGameDelta(), 0.0666667);
}

TEST(wcoClock, FixedStepWithoutARateUsesTheMeasuredDuration)
{
    // Zero, almost zero and negative rates all count as no rate. Taken at its word, 0.000001 would
    // make a single step of 1,000,000 seconds.
    for (double rate : {0.0, 0.000001, -30.0})
    {
        wcoClock clock;
        clock.setFixedFps(true, rate);
        clock.update(0.02);
        EXPECT_DOUBLE_EQ(clock.getRealDelta(), 0.02) << rate;
        EXPECT_DOUBLE_EQ(clock.getGameDelta(), 0.02) << rate;
    }
    wcoClock off;
    // A good rate with the switch off: a step of 1/60 would show here as about 0.0167.
    off.setFixedFps(false, 60.0);
    off.update(0.02);
    EXPECT_DOUBLE_EQ(off.getRealDelta(), 0.02);
}

TEST(wcoClock, EachPauseSwitchStopsTheGameTimeOnly)
{
    using Setter = void (wcoClock::*)(bool);
    // Pointers to the setters let one loop prove that each switch is enough by itself.
    for (Setter setter : {&wcoClock::setPaused, &wcoClock::setPausedByApplication, &wcoClock::setPausedByInterface})
    {
        wcoClock clock;
        clock.update(0.01);
        (clock.*setter)(true);
        EXPECT_TRUE(clock.isAnyPaused());
        clock.update(0.03);
        EXPECT_EQ(clock.getGameDelta(), 0.0);
        EXPECT_DOUBLE_EQ(clock.getGameTime(), 0.01);
        EXPECT_DOUBLE_EQ(clock.getRealTime(), 0.04);
        (clock.*setter)(false);
        clock.update(0.01);
        // The 0.03 spent in the pause is not made up for: the game goes from 0.01 to 0.02 while
        // the real time has reached 0.05.
        EXPECT_DOUBLE_EQ(clock.getGameTime(), 0.02);
    }
}

TEST(wcoClock, ClampDeltasLimitsOnlyTheSelectedDeltas)
{
    wcoClock clock;
    clock.setClampDelta(false);
    clock.update(0.5);
    // The first argument selects the real delta, the second the game delta.
    clock.clampDeltas(false, true);
    EXPECT_EQ(clock.getRealDelta(), 0.5);
    EXPECT_EQ(clock.getGameDelta(), 0.0666667);
    clock.clampDeltas(true, false);
    EXPECT_EQ(clock.getRealDelta(), 0.0666667);
    // The times themselves are not touched.
    EXPECT_EQ(clock.getRealTime(), 0.5);

    double value = 0.07;
    wcoClock::s_clampDelta(&value);
    EXPECT_EQ(value, 0.0666667);
    value = 0.03;
    wcoClock::s_clampDelta(&value);
    EXPECT_EQ(value, 0.03);
    // Null is accepted and ignored; the test passes by returning.
    wcoClock::s_clampDelta(nullptr);
}

TEST(wcoClock, StateRecordRoundTrips)
{
    wcoClock clock;
    clock.setTimeScale(0.75f);
    clock.setUserScale(2.0f);
    clock.setStateFlag(true);
    clock.update(0.0123);
    clock.update(0.0456);
    clock.setPausedByApplication(true);

    wcoClockState state;
    clock.getState(state);
    EXPECT_EQ(state.realTime, clock.getRealTime());
    // The record keeps the times in full precision but the deltas as floats, so the copy's deltas
    // are compared as floats further down.
    EXPECT_EQ(state.gameTime, clock.getGameTime());
    EXPECT_EQ(state.realDelta, static_cast<float>(clock.getRealDelta()));
    EXPECT_EQ(state.gameDelta, static_cast<float>(clock.getGameDelta()));
    // Set although only the application paused the clock: this field covers every pause switch.
    EXPECT_TRUE(state.paused);
    EXPECT_TRUE(state.pausedByApplication);
    EXPECT_FALSE(state.pausedByInterface);

    const wcoClock copy(state);
    EXPECT_EQ(copy.getRealTime(), clock.getRealTime());
    EXPECT_EQ(copy.getGameTime(), clock.getGameTime());
    EXPECT_FLOAT_EQ(static_cast<float>(copy.getRealDelta()), static_cast<float>(clock.getRealDelta()));
    EXPECT_FLOAT_EQ(static_cast<float>(copy.getGameDelta()), static_cast<float>(clock.getGameDelta()));
    EXPECT_EQ(copy.getTimeScale(), 0.75f);
    EXPECT_EQ(copy.getUserScale(), 2.0f);
    EXPECT_TRUE(copy.isAnyPaused());
    EXPECT_TRUE(copy.isPausedByApplication());
    EXPECT_TRUE(copy.getStateFlag());
    // Settings outside the record come back as defaults.
    EXPECT_EQ(copy.getFixedFps(), 30.0);
    EXPECT_TRUE(copy.isClampingDelta());

    wcoClockState again;
    copy.getState(again);
    EXPECT_EQ(again.realTime, state.realTime);
    EXPECT_EQ(again.gameTime, state.gameTime);
    // Exact this time: the values were rounded to float on the first trip, and a float survives
    // the way through a double unchanged.
    EXPECT_EQ(again.realDelta, state.realDelta);
    EXPECT_EQ(again.gameDelta, state.gameDelta);
    EXPECT_EQ(again.paused, state.paused);
    EXPECT_EQ(again.pausedByApplication, state.pausedByApplication);
}

TEST(wcoClock, InterfacePauseTravelsThroughTheRecord)
{
    wcoClock clock;
    clock.setPaused(true);
    wcoClockState state;
    clock.getState(state);
    EXPECT_TRUE(state.paused);
    // The plain switch, setPaused(), is the one the record reports as the interface's.
    EXPECT_TRUE(state.pausedByInterface);
    EXPECT_FALSE(state.pausedByApplication);

    // The further interface switch counts for paused but is not reported as
    // the interface's own.
    wcoClock other;
    other.setPausedByInterface(true);
    // The record is reused with pausedByInterface still true from above, so getState() has to
    // write the false as well.
    other.getState(state);
    EXPECT_TRUE(state.paused);
    EXPECT_FALSE(state.pausedByInterface);

    const wcoClock restored(state);
    // A record that is paused with neither cause marked comes back as an interface pause, with
    // both of these set.
    EXPECT_TRUE(restored.isPaused());
    EXPECT_TRUE(restored.isPausedByInterface());
    EXPECT_FALSE(restored.isPausedByApplication());
}
