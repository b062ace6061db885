/*
 * Checks a map that holds one signed count per animation tree description, reached either by
 * description or by position. Positions follow the order of the descriptions, not the order of
 * insertion, so a test that needs a particular entry's position asks find() for it or keeps a
 * single entry, whose position is 0. A failed lookup leaves the map as it was, while increment and
 * setCount by description insert what is missing.
 */
#include "engine/world/worldgame/wgaPooledAnimTreesCountersMap.h"

#include <gtest/gtest.h>

using Tarvel::danPooledAnimTreeDesc;
using Tarvel::wgaPooledAnimTreesCountersMap;

namespace
{
// The gameplay library's description, as it hands it over.
danPooledAnimTreeDesc tree(const char* id, int32_t controller = 0)
{
    // Only the id and the controller vary here, so two results describe different trees exactly
    // when one of these differs.
    return danPooledAnimTreeDesc(id, "set", nullptr, "skeleton", Tarvel::tviEAnimTimeControllerType(controller));
}
bool equivalent(const danPooledAnimTreeDesc& a, const danPooledAnimTreeDesc& b) { return !(a < b) && !(b < a); }
} // namespace

TEST(wgaPooledAnimTreesCountersMap, IncrementInsertsAndAccumulates)
{
    wgaPooledAnimTreesCountersMap counters;
    EXPECT_EQ(counters.size(), 0u);
    EXPECT_EQ(counters.find(tree("walk")), -1);
    EXPECT_EQ(counters.getCount(tree("walk")), 0);

    counters.increment(tree("walk"), 2);
    counters.increment(tree("run"), 1);
    // Adds to the first "walk": 2 + 3 = 5, so four increments leave three entries.
    counters.increment(tree("walk"), 3);
    counters.increment(tree("walk", 1), -4); // another controller: another tree
    ASSERT_EQ(counters.size(), 3u);
    EXPECT_EQ(counters.getCount(tree("walk")), 5);
    EXPECT_EQ(counters.getCount(tree("run")), 1);
    EXPECT_EQ(counters.getCount(tree("walk", 1)), -4);

    // Index access follows the description order, keyed by the engine's
    // description built from the gameplay library's, every field carried.
    for (const danPooledAnimTreeDesc& desc : {tree("walk"), tree("run"), tree("walk", 1)})
    {
        const int32_t index = counters.find(desc);
        // Must hold before the cast below, which would turn -1 into 4294967295.
        ASSERT_GE(index, 0);
        const danPooledAnimTreeDesc* key = counters.getKey(uint32_t(index));
        ASSERT_NE(key, nullptr);
        EXPECT_TRUE(equivalent(*key, danPooledAnimTreeDesc(desc)));
        EXPECT_STREQ(key->m_animTreeId.c_str(), desc.m_animTreeId.c_str());
        EXPECT_STREQ(key->m_skeletonName.c_str(), "skeleton");
        EXPECT_EQ(key->m_timeControllerType, desc.m_timeControllerType);
        EXPECT_EQ(counters.getCount(uint32_t(index)), counters.getCount(desc));
    }
    // A strict order between neighbours also rules out duplicate keys. Starting at 1 keeps i - 1
    // from wrapping.
    for (uint32_t i = 1; i < counters.size(); ++i)
        EXPECT_TRUE(*counters.getKey(i - 1) < *counters.getKey(i));
}

TEST(wgaPooledAnimTreesCountersMap, SetCountByDescriptionAndIndex)
{
    wgaPooledAnimTreesCountersMap counters;
    counters.setCount(tree("idle"), 7); // inserts
    ASSERT_EQ(counters.size(), 1u);
    // The unsigned literal picks the overload that takes a position.
    EXPECT_TRUE(counters.setCount(0u, 9));
    EXPECT_EQ(counters.getCount(tree("idle")), 9);
    // Overwrites rather than adds: 9 becomes 1, not 10.
    counters.setCount(tree("idle"), 1);
    EXPECT_EQ(counters.getCount(0u), 1);
    EXPECT_EQ(counters.size(), 1u);
}

TEST(wgaPooledAnimTreesCountersMap, BadIndicesAndMissingDescriptionsChangeNothing)
{
    wgaPooledAnimTreesCountersMap counters;
    counters.increment(tree("walk"), 1);
    // With one entry, 1 is the first position past the end.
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
    // A cleared map takes entries again, counting from zero.
    counters.increment(tree("a"), 2);
    EXPECT_EQ(counters.getCount(tree("a")), 2);
}

TEST(wgaPooledAnimTreesCountersMap, DeletesThroughItsVirtualDestructor)
{
    wgaPooledAnimTreesCountersMap* counters = new wgaPooledAnimTreesCountersMap();
    counters->increment(tree("a long animation tree identifier"), 1);
    delete counters; // ASan reports any text the entries would leak
}
