// The shader clocks: one follows the game frame time, the other with each
// step limited to a fifteenth of a second; both wrap at an hour.
#include "engine/display/displaynodes/dnoShaderClocks.h"

#include <gtest/gtest.h>

using namespace Tarvel;

TEST(dnoShaderClocksTest, SecondClockClampsEachStepAndBothWrapAtAnHour)
{
    dnoShaderClocks::s_reset();
    advanceShaderClocks(0.5f);
    EXPECT_FLOAT_EQ(0.5f, dnoShaderClocks::s_getTime());
    EXPECT_FLOAT_EQ(1.0f / 15.0f, dnoShaderClocks::s_getClampedTime());

    advanceShaderClocks(-1.0f);
    EXPECT_FLOAT_EQ(0.5f, dnoShaderClocks::s_getTime()) << "time never runs backwards";

    advanceShaderClocks(3599.75f);
    EXPECT_NEAR(0.25f, dnoShaderClocks::s_getTime(), 1e-3f);
    // A step far past the hour still lands inside it.
    advanceShaderClocks(3.0f * 3600.0f + 1.0f);
    EXPECT_GE(dnoShaderClocks::s_getTime(), 0.0f);
    EXPECT_LT(dnoShaderClocks::s_getTime(), dnoShaderClocks::c_wrap);
    dnoShaderClocks::s_reset();
}

TEST(dnoShaderClocksTest, TheWeatherStepIsTheClampedStepAndTheWeatherTimeWrapsAtAnHour)
{
    dnoShaderClocks::s_reset();
    advanceShaderClocks(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(1.0f / 60.0f, dnoShaderClocks::weatherStep());
    advanceShaderClocks(0.25f);
    EXPECT_FLOAT_EQ(1.0f / 15.0f, dnoShaderClocks::weatherStep()) << "a long frame drifts as one of 1/15 s";
    advanceShaderClocks(-1.0f);
    EXPECT_FLOAT_EQ(0.0f, dnoShaderClocks::weatherStep());

    // An hour and a bit of long frames: the weather time comes round again.
    dnoShaderClocks::s_reset();
    for (int i = 0; i < 54000 + 15; ++i)
        advanceShaderClocks(1.0f);
    EXPECT_GE(dnoShaderClocks::weatherTime(), 0.0f);
    EXPECT_LT(dnoShaderClocks::weatherTime(), 5.0f);
    EXPECT_FLOAT_EQ(dnoShaderClocks::s_getClampedTime(), dnoShaderClocks::weatherTime());
    dnoShaderClocks::s_reset();
}
