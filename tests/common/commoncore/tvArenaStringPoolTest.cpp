/*
 * Checks an arena that hands out texts and raw memory from one reserved address range and commits
 * pages as its cursor moves forward. Texts and raw requests share that cursor, so the tests
 * predict addresses by adding up the sizes requested so far. Commitment is followed through the
 * count of pages left. Each test builds its own pool, because space once used is not given back
 * before the pool is destroyed.
 */
#include "common/commoncore/tvArenaStringPool.h"

#include "platform/win32/plVirtualMemory.h"

#include <gtest/gtest.h>

#include <cstring>

using CommonCore::tvArenaStringPool;

namespace
{
// Page count of an untouched pool; the expectations subtract the committed pages from it.
constexpr uint32_t ALL_PAGES = tvArenaStringPool::RESERVED_SIZE / tvArenaStringPool::PAGE_SIZE;
}

TEST(tvArenaStringPool, TextsFollowEachOtherInTheRange)
{
    tvArenaStringPool pool;
    EXPECT_EQ(pool.getPagesLeft(), ALL_PAGES);
    int32_t index = -1;
    const char* first = pool.addString("first", &index);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(index, 0);
    const char* second = pool.addString("second");
    // Texts are packed with their terminator and no padding, so "first" takes 6 bytes.
    EXPECT_EQ(second, first + 6);
    EXPECT_EQ(pool.addString("first"), first);
    EXPECT_EQ(pool.getIndex("second"), 1);
    EXPECT_EQ(pool.getPagesLeft(), ALL_PAGES - 1);

    // Clearing forgets the texts but keeps their space used.
    pool.clear();
    EXPECT_EQ(pool.getCount(), 0u);
    const char* again = pool.addString("first", &index);
    EXPECT_EQ(index, 0);
    // The cursor stands at 6 + 7 = 13: the repeated "first" above used no space, and clearing did
    // not move it back.
    EXPECT_EQ(again, second + 7);
    EXPECT_STREQ(again, "first");
}

TEST(tvArenaStringPool, AllocateCommitsPagesAsTheCursorAdvances)
{
    tvArenaStringPool pool;
    EXPECT_EQ(pool.allocate(0, false), nullptr);
    uint8_t* a = static_cast<uint8_t*>(pool.allocate(1, false));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pool.getPagesLeft(), ALL_PAGES - 1);

    // Aligned requests skip to the next multiple of 16.
    uint8_t* b = static_cast<uint8_t*>(pool.allocate(4, true));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    EXPECT_EQ(b, a + 16);
    // The rest of the first page needs nothing new; one byte more does.
    uint8_t* c = static_cast<uint8_t*>(pool.allocate(4096 - 20, false));
    // The cursor was at 16 + 4 = 20, so these 4076 bytes end exactly on the page boundary at 4096.
    EXPECT_EQ(c, b + 4);
    EXPECT_EQ(pool.getPagesLeft(), ALL_PAGES - 1);
    uint8_t* d = static_cast<uint8_t*>(pool.allocate(10000, true));
    // 4096 is already a multiple of 16, so no padding is added; the block ends at 14096, inside
    // the fourth page.
    EXPECT_EQ(d, a + 4096);
    EXPECT_EQ(pool.getPagesLeft(), ALL_PAGES - 4); // 10000 bytes take three more pages
    std::memset(a, 1, 1);
    std::memset(c, 2, 4096 - 20);
    std::memset(d, 3, 10000); // committed read-write
}

// Once the range is used up, requests fail without disturbing what was
// handed out before.
TEST(tvArenaStringPool, ExhaustedRangeAnswersNull)
{
    tvArenaStringPool pool;
    const char* kept = pool.addString("kept");
    uint8_t* big = static_cast<uint8_t*>(pool.allocate(10u << 20, false));
    ASSERT_NE(big, nullptr);
    big[0] = 1;
    big[(10u << 20) - 1] = 2;
    const uint32_t pagesLeft = pool.getPagesLeft();
    EXPECT_EQ(pool.allocate(11u << 20, false), nullptr);
    EXPECT_EQ(pool.getPagesLeft(), pagesLeft);

    // Take all but one byte of the range.
    const uint32_t used = 5 + (10u << 20);
    ASSERT_NE(pool.allocate(tvArenaStringPool::RESERVED_SIZE - used - 1, false), nullptr);
    EXPECT_EQ(pool.getPagesLeft(), 0u);
    int32_t index = 9;
    // "ab" needs 3 bytes and one is left; a failed add must leave both the index argument and the
    // string count alone.
    EXPECT_EQ(pool.addString("ab", &index), nullptr);
    EXPECT_EQ(index, 9);
    EXPECT_EQ(pool.getCount(), 1u);
    EXPECT_NE(pool.addString(""), nullptr); // the last byte still serves
    EXPECT_EQ(pool.allocate(1, false), nullptr);

    EXPECT_STREQ(kept, "kept");
    EXPECT_EQ(pool.getString(0), kept);
    EXPECT_EQ(big[0], 1);
    EXPECT_EQ(big[(10u << 20) - 1], 2);
}

TEST(tvArenaStringPool, DestructionReleasesTheRange)
{
    void* start = nullptr;
    {
        tvArenaStringPool pool;
        // Only the address outlives the pool; it is queried afterwards, not read through.
        start = const_cast<char*>(pool.addString("text"));
        Platform::plRegionInfo region{};
        ASSERT_TRUE(Platform::plVirtualQuery(start, &region));
        EXPECT_EQ(region.state, Platform::plRegionState::Committed);
    }
    Platform::plRegionInfo region{};
    ASSERT_TRUE(Platform::plVirtualQuery(start, &region));
    EXPECT_EQ(region.state, Platform::plRegionState::Free);
}
