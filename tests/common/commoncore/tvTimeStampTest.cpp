/*
 * Checks that successive clock stamps do not run backwards and that tick differences become
 * seconds and milliseconds through the counter frequency.
 */
#include "common/commoncore/tvTimeStamp.h"

#include <gtest/gtest.h>

using CommonCore::tvTimeStamp;

TEST(tvTimeStamp, EmptyAndNow)
{
    EXPECT_TRUE(tvTimeStamp().isEmpty());
    const tvTimeStamp first = tvTimeStamp::now();
    const tvTimeStamp second = tvTimeStamp::now();
    EXPECT_FALSE(first.isEmpty());
    // Equal stamps are allowed, since both calls can fall within one tick.
    EXPECT_FALSE(second < first);
    EXPECT_GE(tvTimeStamp::secondsBetween(first, second), 0.0);
}

TEST(tvTimeStamp, IntervalsFromTicks)
{
    const uint64_t frequency = tvTimeStamp::s_getFrequency();
    ASSERT_GT(frequency, 0u);
    const tvTimeStamp from(1000);
    // With a frequency of 10,000,000 this adds 15,000,000 ticks, or 1.5 s; multiplying before
    // dividing keeps the half.
    const tvTimeStamp to(1000 + frequency * 3 / 2);
    EXPECT_DOUBLE_EQ(tvTimeStamp::secondsBetween(from, to), 1.5);
    EXPECT_DOUBLE_EQ(tvTimeStamp::millisecondsBetween(from, to), 1500.0);
    EXPECT_EQ(tvTimeStamp::secondsBetween(to, to), 0.0);
    // The tick difference is unsigned: a reversed pair is a huge interval,
    // never a negative one.
    EXPECT_GT(tvTimeStamp::secondsBetween(to, from), 0.0);
}
