/*
 * Exercises free-list pools, the scratch heap and the table of allocation groups. A pool serves
 * fixed-size blocks from runs obtained through two virtual calls, which the counting subclass
 * replaces to count runs and to make them fail. The tests follow blocks through allocate, free and
 * purge and look at the run records in between. The scratch heap is checked by addresses and used
 * bytes along its chain. The group table is filled with record and read back through report,
 * getGroup or difference.
 */
#include "scenegraph/os/PSSGFreeList.h"

#include "scenegraph/os/PSSGMemorySystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

using namespace PSSG;

namespace
{
// Half-open range: for a run of 4 blocks of 24 bytes, offsets 0 to 95 are inside. The element size
// must be the pool's own, as the run's length is worked out from it.
bool runHolds(const PFreeList::PRun& run, int32_t elementSize, const void* block)
{
    const auto start = reinterpret_cast<uintptr_t>(run.m_start);
    const auto address = reinterpret_cast<uintptr_t>(block);
    return address >= start && address < start + static_cast<size_t>(run.m_count) * elementSize;
}

// A pool that takes its runs from its own counters, to see the run traffic.
class CountingFreeList : public PFreeList
{
public:
    CountingFreeList(int32_t elementSize, int32_t growth, int32_t initialCount)
        : PFreeList(elementSize, growth, "Counting", initialCount)
    {
    }
    // Runs are given back here because, once the base destructor runs, virtual calls no longer
    // reach this class and its freeRun would be bypassed.
    ~CountingFreeList() override { releaseRuns(); }

    // The cookie carries the run size, so freeRun can check that the pool returns the cookie and
    // size that belong together. A refused run is not counted.
    void* allocateRun(size_t size, void** cookie) override
    {
        if (m_failRuns)
            return nullptr;
        ++m_runsAllocated;
        *cookie = reinterpret_cast<void*>(static_cast<uintptr_t>(size));
        return PMalloc(size);
    }
    void freeRun(void* memory, void* cookie, size_t size) override
    {
        ++m_runsFreed;
        if (m_freedOut)
            ++*m_freedOut;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(cookie), size);
        PFree(memory);
    }

    bool m_failRuns = false;
    int m_runsAllocated = 0;
    int m_runsFreed = 0;
    // Optional counter that outlives the pool, for runs given back during destruction, when
    // m_runsFreed can no longer be read afterwards.
    int* m_freedOut = nullptr;
};
} // namespace

TEST(FreeList, FirstRunUsesTheInitialCountThenTheGrowth)
{
    // The first run has the 5 initial blocks; the sixth allocation finds it used up and brings a
    // run of 20, the growth count.
    PFreeList list(16, 20, "Node", 5);
    EXPECT_EQ(list.getRunCount(), 0);
    std::vector<char*> blocks;
    blocks.push_back(static_cast<char*>(list.allocate()));
    ASSERT_EQ(list.getRunCount(), 1);
    EXPECT_EQ(list.getRuns()[0].m_count, 5);
    for (int i = 1; i < 5; ++i)
        blocks.push_back(static_cast<char*>(list.allocate()));
    EXPECT_EQ(list.getRunCount(), 1);
    // A run hands its blocks out in address order.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(blocks[i], blocks[i - 1] + 16);
    blocks.push_back(static_cast<char*>(list.allocate()));
    ASSERT_EQ(list.getRunCount(), 2);
    EXPECT_EQ(list.getRuns()[1].m_count, 20);
    EXPECT_EQ(list.getInUseCount(), 6);

    for (char* block : blocks)
        list.free(block);
    EXPECT_EQ(list.getInUseCount(), 0);
    // The last block freed is the next handed out.
    EXPECT_EQ(list.allocate(), blocks.back());
}

TEST(FreeList, ZeroInitialCountAndSmallElementsUseGrowthAndPointerSize)
{
    // An element of 3 bytes is raised to 8, the size of a pointer on a 64-bit platform, and an
    // initial count of 0 falls back to the growth of 4.
    PFreeList list(3, 4, "Tiny", 0);
    EXPECT_EQ(list.getElementSize(), 8);
    void* block = list.allocate();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(list.getRuns()[0].m_count, 4);
    list.free(block);
}

TEST(FreeList, FailuresReturnNullOrFalse)
{
    PFreeList noGrowth(16, 0, "NoGrowth", 0);
    EXPECT_EQ(noGrowth.allocate(), nullptr);
    EXPECT_FALSE(noGrowth.allocateBlock(0));
    EXPECT_FALSE(noGrowth.allocateBlock(-3));
    EXPECT_EQ(noGrowth.getRunCount(), 0);

    CountingFreeList failing(16, 8, 0);
    // A failed run must leave the pool as it was: nothing counted as in use, and the next attempt
    // works once runs can be had again.
    failing.m_failRuns = true;
    EXPECT_EQ(failing.allocate(), nullptr);
    EXPECT_EQ(failing.getInUseCount(), 0);
    failing.m_failRuns = false;
    EXPECT_NE(failing.allocate(), nullptr);
}

TEST(FreeList, AllocateBlockPutsTheNewRunInFront)
{
    PFreeList list(32, 10, "Reserved", 0);
    void* first = list.allocate();
    ASSERT_TRUE(list.allocateBlock(3));
    ASSERT_EQ(list.getRunCount(), 2);
    // The new record goes to the end of the run array even though its blocks are handed out first.
    EXPECT_EQ(list.getRuns()[1].m_count, 3);
    // The three new blocks come first, then what was left of the first run.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(runHolds(list.getRuns()[1], 32, list.allocate()));
    EXPECT_TRUE(runHolds(list.getRuns()[0], 32, list.allocate()));
    (void)first;
}

TEST(FreeList, PurgeGivesBackOnlyWhollyFreeRuns)
{
    CountingFreeList list(24, 4, 4);
    std::vector<void*> blocks;
    for (int i = 0; i < 12; ++i) // three runs of 4
        blocks.push_back(list.allocate());
    ASSERT_EQ(list.getRunCount(), 3);
    void* kept = blocks[6]; // in the second run
    // Copied by value, because purgeMemory removes and moves run records.
    const PFreeList::PRun keptRun = list.getRuns()[1];
    for (void* block : blocks)
        if (block != kept)
            list.free(block);

    // Eleven of the twelve blocks are free, but only the first and third runs are wholly free. One
    // block holds the middle run, and the free blocks of the two released runs must leave the free
    // list with them.
    list.purgeMemory();
    ASSERT_EQ(list.getRunCount(), 1);
    EXPECT_EQ(list.getRuns()[0].m_start, keptRun.m_start);
    EXPECT_EQ(list.m_runsFreed, 2);
    EXPECT_EQ(list.reportUnfreed(false), PE_RESULT_UNKNOWN_ERROR);

    // The kept run's other three blocks are still on the free list, once each.
    std::set<void*> handed;
    // Three allocations must use up the kept run without adding another. A block handed out twice
    // would leave the set too small, and one from a released run would fail runHolds.
    for (int i = 0; i < 3; ++i)
    {
        void* block = list.allocate();
        EXPECT_TRUE(runHolds(keptRun, 24, block));
        EXPECT_NE(block, kept);
        handed.insert(block);
    }
    EXPECT_EQ(handed.size(), 3u);
    EXPECT_EQ(list.getRunCount(), 1);
    for (void* block : handed)
        list.free(block);
    list.free(kept);

    list.purgeMemory();
    EXPECT_EQ(list.getRunCount(), 0);
    EXPECT_EQ(list.getRuns(), nullptr);
    EXPECT_EQ(list.m_runsFreed, 3);
    // Still usable afterwards.
    void* again = list.allocate();
    EXPECT_NE(again, nullptr);
    list.free(again);
}

TEST(FreeList, PurgeMovesTheLastRunRecordIntoTheGap)
{
    PFreeList list(16, 2, "Order", 0);
    void* a = list.allocate();
    void* b = list.allocate();
    void* c = list.allocate(); // second run
    list.free(a);
    list.purgeMemory(); // both runs have a block out: nothing goes
    EXPECT_EQ(list.getRunCount(), 2);
    list.free(b);
    list.purgeMemory(); // first run wholly free: the second run's record takes its place
    ASSERT_EQ(list.getRunCount(), 1);
    EXPECT_TRUE(runHolds(list.getRuns()[0], 16, c));
    void* d = list.allocate();
    EXPECT_TRUE(runHolds(list.getRuns()[0], 16, d));
    EXPECT_NE(d, c);
    list.free(c);
    list.free(d);
}

TEST(FreeList, ReportUnfreed)
{
    PFreeList list(16, 8, "Report", 0);
    // The flag does not change the result: both forms give no error with no block out and the
    // unknown error with one out.
    EXPECT_EQ(list.reportUnfreed(true), PE_RESULT_NO_ERROR);
    EXPECT_EQ(list.reportUnfreed(false), PE_RESULT_NO_ERROR);
    void* block = list.allocate();
    EXPECT_EQ(list.reportUnfreed(true), PE_RESULT_UNKNOWN_ERROR);
    EXPECT_EQ(list.reportUnfreed(false), PE_RESULT_UNKNOWN_ERROR);
    list.free(block);
    EXPECT_EQ(list.reportUnfreed(true), PE_RESULT_NO_ERROR);
    EXPECT_EQ(list.reportUnfreed(false), PE_RESULT_NO_ERROR);
}

TEST(FreeList, DestructionGivesEveryRunBack)
{
    int freed = 0;
    {
        CountingFreeList list(16, 3, 0);
        list.m_freedOut = &freed;
        // Seven blocks at three to a run need 3 runs. None of the blocks is freed, so destruction
        // has to give back runs that are still in use.
        for (int i = 0; i < 7; ++i)
            list.allocate();
        EXPECT_EQ(list.m_runsAllocated, 3);
    }
    EXPECT_EQ(freed, 3);

    // Pools themselves live on the engine heap.
    PFreeList* pool = new PFreeListThreadSafe(16, 4, "Heap", 0);
    ASSERT_NE(pool, nullptr);
    pool->allocate();
    delete pool;
}

TEST(FreeList, CountedTracksCurrentAndPeak)
{
    PFreeListCounted list(16, 4, "Counted");
    void* a = list.allocate();
    void* b = list.allocate();
    void* c = list.allocate();
    list.free(b);
    EXPECT_EQ(list.getCurrent(), 2);
    EXPECT_EQ(list.getPeak(), 3);
    list.free(a);
    list.free(c);
    EXPECT_EQ(list.getCurrent(), 0);
    EXPECT_EQ(list.getPeak(), 3);
    EXPECT_EQ(list.reportUnfreed(true), PE_RESULT_NO_ERROR);
}

TEST(FreeList, ThreadSafePoolSharedByThreads)
{
    PFreeListThreadSafe pool(32, 16, "Shared", 8);
    constexpr int kThreads = 6;
    // One element per thread, so no two threads write the same counter and it needs no lock.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&pool, &failures, t]
            {
                std::vector<uint64_t*> mine;
                for (int round = 0; round < 3000; ++round)
                {
                    // Four rounds in five allocate and the fifth frees, so a thread's holding
                    // grows until it reaches 40; a round that finds it full frees one too.
                    if (mine.size() < 40 && round % 5 != 4)
                    {
                        auto* block = static_cast<uint64_t*>(pool.allocate());
                        if (!block)
                        {
                            ++failures[t];
                            continue;
                        }
                        // Fills the 32 bytes with four equal words, thread in the upper half and
                        // round in the lower: thread 2 in round 7 writes 0x0000000200000007.
                        for (int i = 0; i < 4; ++i)
                            block[i] = static_cast<uint64_t>(t) << 32 | static_cast<uint32_t>(round);
                        mine.push_back(block);
                    }
                    else if (!mine.empty())
                    {
                        uint64_t* block = mine.back();
                        mine.pop_back();
                        // Another thread holding the same block would have overwritten it.
                        for (int i = 1; i < 4; ++i)
                            if (block[i] != block[0] || (block[0] >> 32) != static_cast<uint64_t>(t))
                                ++failures[t];
                        pool.free(block);
                    }
                    // Purges run while other threads allocate and free, so a run released too
                    // early would take away blocks they still hold.
                    if (round % 500 == 0)
                        pool.purgeMemory();
                }
                for (uint64_t* block : mine)
                    pool.free(block);
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(pool.reportUnfreed(false), PE_RESULT_NO_ERROR);
    pool.purgeMemory();
    EXPECT_EQ(pool.getRunCount(), 0);
}

TEST(ScratchHeap, BumpsChainsAndResets)
{
    PScratchHeap heap(100); // rounded to 112
    EXPECT_EQ(heap.getBlockSize(), 112u);
    // 1 rounds up to 16 and 17 to 32, which gives 48 used; the 64 that follow make exactly 112.
    char* a = static_cast<char*>(heap.allocate(1));
    char* b = static_cast<char*>(heap.allocate(17));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(b, a + 16);
    EXPECT_EQ(heap.getUsed(), 48u);
    char* c = static_cast<char*>(heap.allocate(64)); // exactly fills the block
    EXPECT_EQ(c, a + 48);
    EXPECT_EQ(heap.getNext(), nullptr);

    char* d = static_cast<char*>(heap.allocate(16)); // no room: a second heap of the same size
    ASSERT_NE(heap.getNext(), nullptr);
    EXPECT_EQ(heap.getNext()->getBlockSize(), 112u);
    EXPECT_EQ(heap.getNext()->getUsed(), 16u);

    // 500 rounds up to 512, so the third heap has 112 + 512 = 624 bytes. The write below covers
    // the whole rounded size.
    char* big = static_cast<char*>(heap.allocate(500)); // larger than a block: block size + request
    ASSERT_NE(heap.getNext()->getNext(), nullptr);
    EXPECT_EQ(heap.getNext()->getNext()->getBlockSize(), 112u + 512u);
    std::memset(big, 0x5A, 512);

    // Each heap in the chain must read 0 used, and the first one hands out its first address
    // again.
    heap.reset();
    for (PScratchHeap* h = &heap; h; h = h->getNext())
        EXPECT_EQ(h->getUsed(), 0u);
    EXPECT_EQ(heap.allocate(1), a);
    (void)d;
    // Rounding SIZE_MAX up to a multiple of 16 would wrap to 0, so the request must give null and
    // not a tiny block.
    EXPECT_EQ(heap.allocate(SIZE_MAX), nullptr);
}

TEST(ScratchHeap, DefaultBlockSize)
{
    PScratchHeap heap;
    EXPECT_EQ(heap.getBlockSize(), 131072u);
    EXPECT_NE(heap.allocate(0), nullptr);
    EXPECT_EQ(heap.getUsed(), 0u);
}

namespace
{
struct Seen
{
    std::vector<std::string> names;
    PMemoryAllocationReportTotals totals{0, 0};
};

// userData must point to a Seen. Unnamed groups are listed by line, such as @20, and s_reportGroup
// adds the group's count and bytes to the totals.
void collect(const PMemoryAllocationGroup& group, void* userData)
{
    auto* seen = static_cast<Seen*>(userData);
    seen->names.push_back(group.m_name ? group.m_name : std::string("@") + std::to_string(group.m_line));
    PMemoryAllocationGroupTable::s_reportGroup(group, &seen->totals);
}

class GroupTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // name, count, bytes: counts and bytes run in opposite orders.
        const char* names[] = {"gamma", "Alpha", "delta", "Beta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"};
        // Row i has 10 - i allocations and 100 * (i + 1) bytes: gamma has 10 and 100, kappa 1 and
        // 1000.
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(m_table.record(names[i], "file.cpp", i, 10 - i, 100 * (i + 1), 0), PE_RESULT_NO_ERROR);
    }
    std::vector<std::string> reportNames(int32_t sortKey, int32_t limit, int32_t* reported = nullptr)
    {
        Seen seen;
        const int32_t count = m_table.report(sortKey, collect, &seen, limit);
        if (reported)
            *reported = count;
        return seen.names;
    }
    PMemoryAllocationGroupTable m_table;
};
} // namespace

TEST_F(GroupTableTest, ReportLimitAndSums)
{
    Seen seen;
    // Sort key 2 puts the most bytes first, so a limit of 3 gives the three largest groups, and
    // the sums cover just those.
    EXPECT_EQ(m_table.report(2, collect, &seen, 3), 3);
    EXPECT_EQ(seen.names, (std::vector<std::string>{"kappa", "iota", "theta"}));
    EXPECT_EQ(seen.totals.m_bytes, 1000 + 900 + 800);
    EXPECT_EQ(seen.totals.m_count, 1 + 2 + 3);

    Seen all;
    // A limit of 0 means no limit, one above the count still gives ten, and a null callback makes
    // report return 0.
    EXPECT_EQ(m_table.report(2, collect, &all, 0), 10);
    EXPECT_EQ(all.totals.m_bytes, 5500);
    EXPECT_EQ(all.totals.m_count, 55);
    EXPECT_EQ(m_table.report(2, collect, &all, 11), 10);
    EXPECT_EQ(m_table.report(2, nullptr, nullptr, 0), 0);
}

TEST_F(GroupTableTest, SortKeys)
{
    const std::vector<std::string> byBytesUp = {"gamma", "Alpha", "delta", "Beta", "epsilon",
                                                "zeta",  "eta",   "theta", "iota", "kappa"};
    std::vector<std::string> byBytesDown(byBytesUp.rbegin(), byBytesUp.rend());
    std::vector<std::string> mapOrder = byBytesUp;
    std::sort(mapOrder.begin(), mapOrder.end(),
              [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    // Keys 1 and 2 follow bytes, up and down; 3 and 4 follow the count. Counts fall as bytes rise,
    // so rising count gives the same order as falling bytes. The keys 0 and 7 leave the table's
    // own order, by name without regard to case.
    const struct
    {
        int32_t key;
        std::vector<std::string> expected;
    } cases[] = {{1, byBytesUp}, {2, byBytesDown}, {3, byBytesDown}, {4, byBytesUp}, {0, mapOrder}, {7, mapOrder}};
    for (const auto& c : cases)
        EXPECT_EQ(reportNames(c.key, 0), c.expected) << "key " << c.key;
}

TEST(GroupTable, MapOrderPutsUnnamedGroupsLastByLineThenFile)
{
    PMemoryAllocationGroupTable table;
    table.record(nullptr, "b.cpp", 20, 1, 1, 0);
    table.record(nullptr, "B.cpp", 10, 1, 1, 0);
    table.record(nullptr, "a.cpp", 20, 1, 1, 0);
    table.record("zed", "x.cpp", 1, 1, 1, 0);
    table.record("ZED", "y.cpp", 2, 2, 5, 0); // same group: the name decides
    table.record("Able", "x.cpp", 3, 1, 1, 0);
    table.record(nullptr, "A.CPP", 20, 1, 1, 0); // same group as a.cpp:20
    // Seven records make five groups. Named ones merge on the name alone, ignoring case, and keep
    // the first spelling; unnamed ones merge on line and file. So zed holds 1 + 2 allocations and
    // 1 + 5 bytes.
    ASSERT_EQ(table.getCount(), 5);
    EXPECT_STREQ(table.getGroup(0)->m_name, "Able");
    EXPECT_STREQ(table.getGroup(1)->m_name, "zed");
    EXPECT_EQ(table.getGroup(1)->m_count, 3);
    EXPECT_EQ(table.getGroup(1)->m_bytes, 6);
    // Line is compared before file, so B.cpp at 10 comes ahead of a.cpp at 20.
    EXPECT_EQ(table.getGroup(2)->m_line, 10);
    EXPECT_STREQ(table.getGroup(3)->m_file, "a.cpp");
    EXPECT_EQ(table.getGroup(3)->m_count, 2);
    EXPECT_STREQ(table.getGroup(4)->m_file, "b.cpp");
    EXPECT_EQ(table.getGroup(5), nullptr);
    table.clear();
    EXPECT_EQ(table.getCount(), 0);
}

TEST(GroupTable, Difference)
{
    PMemoryAllocationGroupTable before;
    PMemoryAllocationGroupTable after;
    before.record("gone", "f", 1, 2, 200, 20);
    before.record("same", "f", 2, 3, 300, 30);
    before.record("grew", "f", 3, 1, 100, 10);
    before.record("secondOnly", "f", 4, 1, 100, 10);
    after.record("same", "f", 2, 3, 300, 30);
    after.record("grew", "f", 3, 4, 150, 15);
    after.record("new", "f", 5, 7, 700, 70);
    after.record("secondOnly", "f", 4, 1, 100, 99); // only the second figure differs: not listed

    PMemoryAllocationGroupTable diff;
    diff.record("stale", "f", 9, 1, 1, 1);
    // Figures are after minus before: grew has 4 - 1 = 3 allocations and 150 - 100 = 50 bytes, and
    // a group absent from after turns negative. Groups with equal count and bytes are left out,
    // and what the result table held before, stale, is dropped.
    ASSERT_EQ(diff.difference(before, after), PE_RESULT_NO_ERROR);
    ASSERT_EQ(diff.getCount(), 3);
    const struct
    {
        const char* name;
        int32_t count;
        int64_t bytes;
        int64_t second;
    } expected[] = {{"gone", -2, -200, -20}, {"grew", 3, 50, 5}, {"new", 7, 700, 70}};
    for (int i = 0; i < 3; ++i)
    {
        const PMemoryAllocationGroup* group = diff.getGroup(i);
        EXPECT_STREQ(group->m_name, expected[i].name);
        EXPECT_EQ(group->m_count, expected[i].count);
        EXPECT_EQ(group->m_bytes, expected[i].bytes);
        EXPECT_EQ(group->m_secondBytes, expected[i].second);
    }
    // The result table loses its old content, so it may not also serve as an input.
    EXPECT_EQ(diff.difference(diff, after), PE_RESULT_INVALID_ARGUMENT);
}

TEST(GroupTable, PhysicsBytes)
{
    PMemoryAllocationGroupTable table;
    EXPECT_EQ(table.physicsBytes(), 0);
    table.record("Render", "f", 1, 1, 5000, 0);
    EXPECT_EQ(table.physicsBytes(), 0);
    // The result is the first figure less the second, 4096 - 1000 = 3096, with the name matched in
    // mixed case; the 5000 bytes of Render do not count.
    table.record("bULLET", "f", 2, 4, 4096, 1000);
    EXPECT_EQ(table.physicsBytes(), 3096);
}
