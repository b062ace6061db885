/*
 * Exercises a map that keeps its entries in ascending key order and hands them out by index. The
 * keys compare by one field only and count every comparison, so the tests can tell equivalence
 * from identity and can measure the cost of a lookup. Small maps built by a helper are checked
 * against worked tables, and a long pseudo-random run is checked against std::map. The comparison
 * counter is shared by all keys, so it has to be reset right before each measured call.
 */
#include "common/commoncore/tvSortedMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

using CommonCore::tvSortedMap;

namespace
{
// A key whose order looks only at m_order: two keys with the same order but
// different tags are equivalent. Counts the comparisons it takes part in.
struct CountedKey
{
    int32_t m_order;
    int32_t m_tag;

    static int32_t s_comparisons;

    bool operator<(const CountedKey& other) const
    {
        ++s_comparisons;
        return m_order < other.m_order;
    }
};
int32_t CountedKey::s_comparisons = 0;

CountedKey key(int32_t order, int32_t tag = 0) { return CountedKey{order, tag}; }

tvSortedMap<CountedKey, int32_t> mapOf(std::initializer_list<int32_t> orders)
{
    // Each value is ten times its order (30 holds 300), so a later check can tell whether a value
    // stayed with its key.
    tvSortedMap<CountedKey, int32_t> map;
    for (int32_t order : orders)
        map.findOrInsert(key(order)) = order * 10;
    return map;
}

void expectAscending(const tvSortedMap<CountedKey, int32_t>& map)
{
    // Starts at 1 because size() is unsigned: looping up to size() - 1 would wrap on an empty map.
    // The strict comparison also rejects duplicates.
    for (uint64_t i = 1; i < map.size(); ++i)
        EXPECT_LT(map.getEntry(i - 1).first.m_order, map.getEntry(i).first.m_order) << "at " << i;
}
} // namespace

TEST(tvSortedMap, FindGivesIndexOrInsertionIndex)
{
    tvSortedMap<CountedKey, int32_t> empty;
    // 99 is no valid answer here, so a find that left the index unwritten would be noticed.
    uint64_t index = 99;
    EXPECT_FALSE(empty.find(key(5), index));
    EXPECT_EQ(index, 0u);

    const tvSortedMap<CountedKey, int32_t> one = mapOf({10});
    struct Case
    {
        int32_t order;
        bool found;
        uint64_t index;
    };
    for (const Case& c : {Case{5, false, 0}, Case{10, true, 0}, Case{15, false, 1}})
    {
        EXPECT_EQ(one.find(key(c.order), index), c.found) << c.order;
        EXPECT_EQ(index, c.index) << c.order;
    }

    const tvSortedMap<CountedKey, int32_t> map = mapOf({10, 20, 30, 40, 50, 60, 70});
    // Covers every key and every gap, including both ends. On a miss the index is the number of
    // smaller keys: 35 has 10, 20 and 30 below it, so it gives 3, and 75 gives 7, the size.
    const Case cases[] = {
        {5, false, 0},  {10, true, 0},  {15, false, 1}, {20, true, 1},  {25, false, 2},
        {30, true, 2},  {35, false, 3}, {40, true, 3},  {45, false, 4}, {50, true, 4},
        {55, false, 5}, {60, true, 5},  {65, false, 6}, {70, true, 6},  {75, false, 7},
    };
    for (const Case& c : cases)
    {
        index = 99;
        EXPECT_EQ(map.find(key(c.order), index), c.found) << c.order;
        EXPECT_EQ(index, c.index) << c.order;
    }
}

TEST(tvSortedMap, FindOrInsertKeepsOrderAndValueInitialises)
{
    tvSortedMap<CountedKey, int32_t> map = mapOf({30, 10, 20});
    ASSERT_EQ(map.size(), 3u);
    expectAscending(map);

    int32_t& added = map.findOrInsert(key(15));
    EXPECT_EQ(added, 0);
    EXPECT_EQ(map.size(), 4u);
    expectAscending(map);

    // An existing key changes nothing and returns its value.
    map.findOrInsert(key(20)) += 1;
    EXPECT_EQ(map.size(), 4u);
    ASSERT_NE(map.findValue(key(20)), nullptr);
    // 20 * 10 from mapOf plus the 1 added above.
    EXPECT_EQ(*map.findValue(key(20)), 201);
    EXPECT_EQ(map.findValue(key(21)), nullptr);
}

TEST(tvSortedMap, EquivalentKeysShareOneEntry)
{
    tvSortedMap<CountedKey, int32_t> map;
    map.findOrInsert(key(7, 1)) = 1;
    // 1 + 5 makes the 6 checked below, which proves that both calls reached the same value.
    map.findOrInsert(key(7, 2)) += 5;
    ASSERT_EQ(map.size(), 1u);
    // The first key stays; the equivalent one only found it.
    EXPECT_EQ(map.getEntry(0).first.m_tag, 1);
    EXPECT_EQ(map.getEntry(0).second, 6);
    // Tag 3 was never inserted; removal goes by equivalence too.
    EXPECT_TRUE(map.remove(key(7, 3)));
    EXPECT_TRUE(map.empty());
}

TEST(tvSortedMap, RemoveByKeyAndIndex)
{
    tvSortedMap<CountedKey, int32_t> map = mapOf({10, 20, 30});
    // 25 would be inserted at index 2, where 30 sits, so a miss must not remove the entry at the
    // insertion index.
    EXPECT_FALSE(map.remove(key(25)));
    EXPECT_EQ(map.size(), 3u);

    EXPECT_TRUE(map.remove(key(20)));
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.getEntry(0).first.m_order, 10);
    EXPECT_EQ(map.getEntry(1).first.m_order, 30);

    map.removeAt(5); // past the end: ignored
    EXPECT_EQ(map.size(), 2u);
    map.removeAt(0);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.getEntry(0).second, 300);

    EXPECT_TRUE(map.remove(key(30)));
    EXPECT_TRUE(map.empty());
}

TEST(tvSortedMap, AscendingAppendsAndEndLookupsCostAtMostFourComparisons)
{
    tvSortedMap<CountedKey, int32_t> map;
    for (int32_t i = 0; i < 200; ++i)
    {
        // A plain binary search over 200 entries can take about eight comparisons, so a limit of
        // four holds only if both ends are tried early.
        CountedKey::s_comparisons = 0;
        map.findOrInsert(key(i));
        EXPECT_LE(CountedKey::s_comparisons, 4) << i;
    }
    uint64_t index = 0;
    CountedKey::s_comparisons = 0;
    EXPECT_TRUE(map.find(key(0), index));
    EXPECT_LE(CountedKey::s_comparisons, 4);
    CountedKey::s_comparisons = 0;
    EXPECT_TRUE(map.find(key(199), index));
    EXPECT_LE(CountedKey::s_comparisons, 4);
}

TEST(tvSortedMap, MatchesStdMapOverMixedInsertsAndRemovals)
{
    tvSortedMap<CountedKey, int32_t> map;
    std::map<int32_t, int32_t> reference;
    uint32_t state = 12345;
    for (int32_t step = 0; step < 2000; ++step)
    {
        // The fixed seed and the wrapping unsigned arithmetic give the same sequence on every run,
        // so a failing step number can be reproduced.
        state = state * 1103515245u + 12345u;
        // With only 97 possible orders in 2000 steps, keys are often hit again, removed and put
        // back.
        const int32_t order = static_cast<int32_t>((state >> 16) % 97);
        if ((state >> 8) % 3 == 0)
        {
            EXPECT_EQ(map.remove(key(order)), reference.erase(order) == 1) << step;
        }
        else
        {
            map.findOrInsert(key(order)) += 1;
            reference[order] += 1;
        }
    }
    ASSERT_EQ(map.size(), reference.size());
    uint64_t i = 0;
    // std::map iterates in ascending order, so its i-th element must be the entry at index i.
    for (const auto& [order, count] : reference)
    {
        EXPECT_EQ(map.getEntry(i).first.m_order, order);
        EXPECT_EQ(map.getEntry(i).second, count);
        uint64_t index = 0;
        EXPECT_TRUE(map.find(key(order), index));
        EXPECT_EQ(index, i);
        ++i;
    }
}

TEST(tvSortedMap, CopiesAndClearKeepsTheArray)
{
    // Allocated on the heap so that the source can be destroyed before the copy is read; a copy
    // sharing its entries would then read freed memory.
    auto* map = new tvSortedMap<CountedKey, int32_t>(mapOf({1, 2, 3}));
    tvSortedMap<CountedKey, int32_t> copy(*map);
    delete map;
    EXPECT_EQ(copy.size(), 3u);
    copy.clear();
    EXPECT_TRUE(copy.empty());
    EXPECT_GE(copy.m_entries.capacity(), 3u);
}
