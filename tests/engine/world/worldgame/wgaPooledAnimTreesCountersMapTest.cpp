#include "engine/world/worldgame/wgaPooledAnimTreesCountersMap.h"

#include <gtest/gtest.h>

using CommonCore::tvTag;
using Tarvel::danPooledAnimTreeDesc;
using Tarvel::wgaPooledAnimTreesCountersMap;

namespace
{
danPooledAnimTreeDesc tree(const char* id, int32_t controller = 0)
{
    return danPooledAnimTreeDesc(tvTag(id), tvTag("set"), tvTag(), tvTag("skeleton"), controller);
}
} // namespace

TEST(wgaPooledAnimTreesCountersMap, IncrementInsertsAndAccumulates)
{
    wgaPooledAnimTreesCountersMap counters;
    EXPECT_EQ(counters.size(), 0u);
    EXPECT_EQ(counters.find(tree("walk")), -1);
    EXPECT_EQ(counters.getCount(tree("walk")), 0);

    counters.increment(tree("walk"), 2);
    counters.increment(tree("run"), 1);
    counters.increment(tree("walk"), 3);
    counters.increment(tree("walk", 1), -4); // another controller: another tree
    ASSERT_EQ(counters.size(), 3u);
    EXPECT_EQ(counters.getCount(tree("walk")), 5);
    EXPECT_EQ(counters.getCount(tree("run")), 1);
    EXPECT_EQ(counters.getCount(tree("walk", 1)), -4);

    // Index access follows the description order.
    for (uint32_t i = 0; i < counters.size(); ++i)
    {
        const danPooledAnimTreeDesc* key = counters.getKey(i);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(counters.find(*key), static_cast<int32_t>(i));
        EXPECT_EQ(counters.getCount(i), counters.getCount(*key));
        if (i > 0)
        {
            EXPECT_TRUE(*counters.getKey(i - 1) < *key);
        }
    }
}

TEST(wgaPooledAnimTreesCountersMap, SetCountByDescriptionAndIndex)
{
    wgaPooledAnimTreesCountersMap counters;
    counters.setCount(tree("idle"), 7); // inserts
    ASSERT_EQ(counters.size(), 1u);
    EXPECT_TRUE(counters.setCount(0u, 9));
    EXPECT_EQ(counters.getCount(tree("idle")), 9);
    counters.setCount(tree("idle"), 1);
    EXPECT_EQ(counters.getCount(0u), 1);
    EXPECT_EQ(counters.size(), 1u);
}

TEST(wgaPooledAnimTreesCountersMap, BadIndicesAndMissingDescriptionsChangeNothing)
{
    wgaPooledAnimTreesCountersMap counters;
    counters.increment(tree("walk"), 1);
    EXPECT_EQ(counters.getKey(1), nullptr);
    EXPECT_EQ(counters.getCount(1u), 0);
    EXPECT_FALSE(counters.setCount(1u, 5));
    EXPECT_FALSE(counters.remove(1u));
    EXPECT_FALSE(counters.remove(tree("jump")));
    ASSERT_EQ(counters.size(), 1u);
    EXPECT_EQ(counters.getCount(0u), 1);
}

TEST(wgaPooledAnimTreesCountersMap, RemoveAndClear)
{
    wgaPooledAnimTreesCountersMap counters;
    for (const char* id : {"a", "b", "c", "d"})
        counters.increment(tree(id), 1);
    EXPECT_TRUE(counters.remove(tree("b")));
    EXPECT_EQ(counters.find(tree("b")), -1);
    EXPECT_TRUE(counters.remove(0u));
    EXPECT_EQ(counters.size(), 2u);

    counters.clear();
    EXPECT_EQ(counters.size(), 0u);
    counters.increment(tree("a"), 2);
    EXPECT_EQ(counters.getCount(tree("a")), 2);
}

TEST(wgaPooledAnimTreesCountersMap, DeletesThroughItsVirtualDestructor)
{
    wgaPooledAnimTreesCountersMap* counters = new wgaPooledAnimTreesCountersMap();
    counters->increment(tree("a long animation tree identifier"), 1);
    delete counters; // ASan reports any text the entries would leak
}
