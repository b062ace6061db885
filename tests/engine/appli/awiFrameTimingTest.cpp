// The frame-rate limit's sleep and the played-time text.
#include "engine/appli/awiFrameTiming.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace Tarvel;

TEST(awiFrameTimingTest, FrameLimitSleepsTheRestOfTheFrameInWholeMilliseconds)
{
    struct Case
    {
        double fps, now, previous;
        int32_t sleepMs;
    };
    const Case cases[] = {
        {30.0, 10.020, 10.0, 13}, // 33.3 ms - 20 ms, truncated
        {30.0, 10.040, 10.0, 0},  // the frame took longer than the limit
        {30.0, 10.020, 0.0, 0},   // no previous Animate yet
        {0.0, 10.020, 10.0, 0},   // no rate: no limit
        {-5.0, 10.020, 10.0, 0},  // a negative rate is no limit either
        {60.0, 10.0, 10.0, 16},   // an instant frame waits the whole 16.6 ms
        {1e-7, 10.020, 10.0, 0},  // at or below the smallest rate: none
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.sleepMs, awiFrameLimitSleepMs(c.fps, c.now, c.previous)) << c.fps << " " << c.now;
}

TEST(awiFrameTimingTest, PlayedTimeIsHoursMinutesSeconds)
{
    struct Case
    {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {3725.9, "01H02M05S"},    {0.0, "00H00M00S"},  {59.999, "00H00M59S"},
        {360000.0, "100H00M00S"}, {-4.0, "00H00M00S"}, {std::numeric_limits<double>::quiet_NaN(), "00H00M00S"},
    };
    for (const Case& c : cases)
    {
        char buffer[16];
        awiFormatPlayedTime(c.seconds, buffer, sizeof(buffer));
        EXPECT_STREQ(c.text, buffer) << c.seconds;
    }
    char small[4] = {'x', 'x', 'x', 'x'};
    awiFormatPlayedTime(3725.9, small, sizeof(small));
    EXPECT_STREQ("01H", small) << "a short buffer is cut and terminated";
}
