/*
 * Drives the heap through its public calls and compares the addresses, statistics and report text
 * that come back with worked values. The tests share one process-wide heap with whatever else runs
 * in the process, so many take counters() first and compare again once their blocks are freed, or
 * use emptyClass() to watch chunks come and go. The out-of-memory tests replace the end of the
 * process and the message box through process-wide hooks, which have to be removed again
 * afterwards. Tests that really end the process or shut the heap down do so in a child process.
 */
#include "scenegraph/os/PSSGMemoryPoison.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include "common/commoncore/tvMemory.h"
#include "platform/win32/plDebug.h"
#include "platform/win32/plVirtualMemory.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using PSSG::PMemoryClassStatistics;
using PSSG::PMemorySystem;

namespace
{
// Called again and again, so s_create() has to hand back the heap that already exists: figures
// taken before and after a step would not be comparable otherwise.
PMemorySystem& heap() { return *PMemorySystem::s_create(); }

// Uses EXPECT, as ASSERT cannot leave a function that returns a value. A bad index therefore fails
// the test, yet the caller still gets a structure back and runs on.
PMemoryClassStatistics classStats(uint32_t index)
{
    PMemoryClassStatistics stats{};
    EXPECT_TRUE(heap().getClassStatistics(index, stats));
    return stats;
}

// Index of the class with this block size, or c_classCount.
uint32_t classWithBlockSize(uint64_t blockSize)
{
    for (uint32_t index = 0; index < PMemorySystem::c_classCount; ++index)
        if (classStats(index).blockSize == blockSize)
            return index;
    // One past the last index: getClassStatistics() refuses it, so a caller that passes it on
    // unchecked gets a failed expectation from classStats().
    return PMemorySystem::c_classCount;
}

// Start of the chunk that holds a class block, from the block header (which
// the sanitizer build marks as nobody's: read as the heap reads it).
PSSG_HEAP_INTERNAL uintptr_t chunkOf(const void* block)
{
    // The header is the 9 bytes right before the pointer the caller holds. It can be read only
    // while the block is allocated, so a test that needs the chunk after a free must ask
    // beforehand.
    const uint8_t* header = static_cast<const uint8_t*>(block) - 9;
    // The last header byte is the distance from the start of the class block to the caller's
    // pointer, 16 for a plain request. One byte cannot hold 256, which is why 128 is the largest
    // alignment.
    const uintptr_t blockStart = reinterpret_cast<uintptr_t>(block) - header[8];
    // Chunks start on 64 KB boundaries, and header[7] counts the 64 KB steps from the chunk to the
    // block start. Example: block 1 of class 76960 starts at chunk + 0x12CA0; masking gives chunk
    // + 0x10000, header[7] is 1, and subtracting 0x10000 gives the chunk.
    return (blockStart & ~uintptr_t(0xFFFF)) - uintptr_t(header[7]) * 0x10000;
}

// A class that nothing else in this process uses, so tests can watch its
// chunks come and go.
uint32_t emptyClass(uint64_t blockSize)
{
    const uint32_t index = classWithBlockSize(blockSize);
    EXPECT_LT(index, PMemorySystem::c_classCount);
    // Only the present count must be zero. The peak may already be higher from an earlier test, so
    // callers must not assume that it starts at zero.
    EXPECT_EQ(classStats(index).chunkCount, 0u);
    return index;
}

// Totals that every balanced test must leave as it found them.
struct Counters
{
    // Class blocks and large blocks together.
    uint64_t allocations;
    // Whole chunks plus large blocks rounded up to pages, so a single small block can raise it by
    // a full chunk.
    uint64_t committed;
    // Sum of the PMemSize() totals, not of the sizes passed in: an empty request still adds 16.
    uint64_t requested;
    // One for each chunk and one for each large block.
    uint64_t systemBlocks;
    // Bytes handed out by systemAlloc(); a bare reservation is not counted.
    uint64_t external;
    uint64_t externalCount;
    // The defaulted comparison takes in a new field by itself, but counters() has to fill that
    // field as well or it will compare as zero on both sides.
    bool operator==(const Counters&) const = default;
};

Counters counters()
{
    PMemorySystem& h = heap();
    // The values are matched to the fields by position. All have the same type, so a swapped pair
    // would compile without a word.
    return Counters{h.getAllocationCount(),  h.getCommittedBytes(), h.getRequestedBytes(),
                    h.getSystemBlockCount(), h.getExternalBytes(),  h.getExternalCount()};
}

} // namespace

TEST(PMemorySystem, SizeClassLayout)
{
    // Steps of 16 up to 144, then the step widens: 32 up to 272, 48 up to 416, and so on, which
    // keeps the waste in a block small against its size.
    const uint64_t first[] = {16,  32,  48,  64,  80,  96,  112, 128, 144, 176, 208, 240,
                              272, 320, 368, 416, 480, 544, 624, 704, 800, 912, 1040};
    for (uint32_t index = 0; index < std::size(first); ++index)
        EXPECT_EQ(classStats(index).blockSize, first[index]) << "class " << index;
    // Near the top each size is the one before plus an eighth, rounded up to 16: 68400 * 9 / 8 =
    // 76950, which becomes 76960.
    const uint64_t last[] = {60800, 68400, 76960, 86592};
    for (uint32_t index = 0; index < 4; ++index)
        EXPECT_EQ(classStats(56 + index).blockSize, last[index]);

    // Carries the previous block size through the loop, so that the classes are proved to join
    // without a gap or an overlap. The first class starts from 0.
    uint64_t lower = 0;
    for (uint32_t index = 0; index < PMemorySystem::c_classCount; ++index)
    {
        const PMemoryClassStatistics stats = classStats(index);
        EXPECT_EQ(stats.lowerBlockSize, lower);
        EXPECT_EQ(stats.blockSize % 16, 0u);
        EXPECT_EQ(stats.chunkSize % 65536, 0u);
        // Bitmap and trailer always leave at least 128 bytes at the chunk end.
        EXPECT_GE(stats.chunkSize - stats.blocksPerChunk * stats.blockSize,
                  std::max<uint64_t>(128, stats.bitmapBytes + 56));
        lower = stats.blockSize;
    }
    // The first index past the end must be refused rather than read.
    PMemoryClassStatistics beyond{};
    EXPECT_FALSE(heap().getClassStatistics(PMemorySystem::c_classCount, beyond));

    // Twenty blocks of 13104 take 262080 bytes and would leave only 64 of this chunk, under the
    // 128 required above, so the twentieth does not fit.
    EXPECT_EQ(classStats(classWithBlockSize(13104)).chunkSize, 262144u);
    EXPECT_EQ(classStats(classWithBlockSize(14752)).chunkSize, 327680u);
    const PMemoryClassStatistics largest = classStats(59);
    // 27 units of 64 KB. The 20 blocks take 1731840 bytes of it, and the remaining 37632 count as
    // chunk overhead.
    EXPECT_EQ(largest.chunkSize, 1769472u);
    EXPECT_EQ(largest.blocksPerChunk, 20u);
    const PMemoryClassStatistics smallest = classStats(0);
    // 16252 blocks of 16 bytes take 260032 of 262144 bytes. The 2112 left hold the 2048 bytes of
    // bitmap, with 16252 bits needing 2032 of them, and more than the 56 bytes the layout check
    // adds.
    EXPECT_EQ(smallest.blocksPerChunk, 16252u);
    EXPECT_EQ(smallest.bitmapBytes, 2048u);
}

TEST(PMemorySystem, RequestsLandInTheRightPlace)
{
    struct Case
    {
        size_t size;
        size_t alignment;
        // The size plus 16 for alignments up to 16, or plus the alignment and 8 above that: 100
        // bytes at 64 give 100 + 72 = 172.
        uint64_t total;     // PMemSize
        uint64_t blockSize; // class block, or 0 for a large block
        // The total rounded up to 4096: 86593 needs 22 pages, 90112 bytes. It is 0 for a class
        // block, whose memory is counted with its chunk.
        uint64_t pages;     // committed bytes of a large block
    };
    // The cases sit on both sides of the largest class, 86592. A request of 86576 fills that block
    // exactly and one byte more becomes a large block. With alignment 64 the limit comes earlier,
    // since 72 bytes are added instead of 16.
    const Case cases[] = {
        {0, 16, 16, 16, 0},           {0, 1, 16, 16, 0}, // alignment below 16 is raised
        {1, 16, 17, 32, 0},           {100, 64, 172, 176, 0},
        {1000, 128, 1136, 1184, 0},   {86576, 16, 86592, 86592, 0},
        {86577, 16, 86593, 0, 90112}, {86500, 64, 86572, 86592, 0},
        {86600, 64, 86672, 0, 90112}, {200000, 32, 200040, 0, 200704},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("size " + std::to_string(c.size) + " alignment " + std::to_string(c.alignment));
        const Counters before = counters();
        const uint64_t largeBefore = heap().getLargeCommittedBytes();
        // Looked up only for class blocks: for blockSize 0 there is no class, and classStats()
        // would fail the test.
        const uint64_t classBlocksBefore = c.blockSize ? classStats(classWithBlockSize(c.blockSize)).blocksInUse : 0;
        auto* block = static_cast<uint8_t*>(PSSG::PMalloc(c.size, c.alignment));
        ASSERT_NE(block, nullptr);
        const size_t alignment = std::max<size_t>(c.alignment, 16);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
        EXPECT_EQ(PSSG::PMemSize(block), c.total);
        EXPECT_GE(PSSG::PMemUsableSize(block), c.size);
        // At least the 9 header bytes of the total are never usable by the caller.
        EXPECT_LE(PSSG::PMemUsableSize(block), c.total - 9);
        // A new block arrives filled with 0xCD over the whole request, for class blocks and large
        // blocks alike.
        for (size_t i = 0; i < c.size; ++i)
            ASSERT_EQ(block[i], 0xCD) << "byte " << i;
        // The sanitizer build marks the bytes past the request.
        std::memset(block, 0x5A, PSSG::PUsableBytes(block, PSSG::PMemUsableSize(block)));
        EXPECT_EQ(heap().getAllocationCount(), before.allocations + 1);
        // Requested bytes grow by the total with header and alignment, not by the size passed in.
        EXPECT_EQ(heap().getRequestedBytes(), before.requested + c.total);
        if (c.blockSize == 0)
        {
            EXPECT_EQ(heap().getLargeCommittedBytes(), largeBefore + c.pages);
        }
        else
        {
            EXPECT_EQ(heap().getLargeCommittedBytes(), largeBefore);
            EXPECT_EQ(classStats(classWithBlockSize(c.blockSize)).blocksInUse, classBlocksBefore + 1);
        }
        PSSG::PFree(block);
        EXPECT_EQ(counters(), before);
    }
    // Null is accepted throughout: both sizes are 0, and freeing it does nothing.
    EXPECT_EQ(PSSG::PMemSize(nullptr), 0u);
    EXPECT_EQ(PSSG::PMemUsableSize(nullptr), 0u);
    PSSG::PFree(nullptr);
}

TEST(PMemorySystem, RefusesAlignmentsTheHeaderCannotRecord)
{
    std::string output;
    // The sink writes into a local string, so it must be removed before this function returns. The
    // checks up to the removal use EXPECT for that reason: a failed ASSERT would return early and
    // leave a dangling pointer behind.
    Platform::plSetDebugOutputSink([](const char* text, void* user) { *static_cast<std::string*>(user) += text; },
                                   &output);
    const Counters before = counters();
    // 256 and 4096 are too large, 48 and 100 are no powers of two. The last one would turn into 0
    // if it were cut to 32 bits on the way, and must be refused all the same.
    for (size_t alignment : {size_t(256), size_t(4096), size_t(48), size_t(100), size_t(1) << 40})
    {
        output.clear();
        EXPECT_EQ(PSSG::PMalloc(64, alignment), nullptr) << alignment;
        EXPECT_NE(output.find("alignment"), std::string::npos) << alignment;
    }
    void* block = PSSG::PMalloc(64);
    // A refused reallocation returns null but keeps the old block, which still belongs to the
    // caller and has to be freed below.
    EXPECT_EQ(PSSG::PRealloc(block, 128, 512), nullptr);
    Platform::plSetDebugOutputSink(nullptr, nullptr);
    EXPECT_EQ(PSSG::PMemSize(block), 80u); // left as it was
    PSSG::PFree(block);
    EXPECT_EQ(counters(), before);

    // The largest accepted alignment works on both kinds of block.
    for (size_t size : {size_t(10), size_t(100000)})
    {
        auto* aligned = static_cast<uint8_t*>(PSSG::PMalloc(size, 128));
        ASSERT_NE(aligned, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 128, 0u);
        // Alignment 128 adds 128 + 8 bytes: 10 becomes 146, in a class block, and 100000 becomes
        // 100136, in a large one.
        EXPECT_EQ(PSSG::PMemSize(aligned), size + 136);
        EXPECT_GE(PSSG::PMemUsableSize(aligned), size);
        PSSG::PFree(aligned);
    }
    EXPECT_EQ(counters(), before);
}

TEST(PMemorySystem, EmptyChunkReturnsAtOnce)
{
    const uint32_t index = emptyClass(60800);
    const Counters before = counters();
    // Earlier tests may have raised the peak already: it must not move here.
    const uint64_t peakBefore = std::max<uint64_t>(classStats(index).peakChunkCount, 1);
    // With the 16 bytes added, the total is 60800 and fills the block to its last byte.
    void* block = PSSG::PMalloc(60800 - 16);
    EXPECT_EQ(classStats(index).chunkCount, 1u);
    EXPECT_EQ(heap().getSystemBlockCount(), before.systemBlocks + 1);
    EXPECT_EQ(heap().getCommittedBytes(), before.committed + classStats(index).chunkSize);
    // Taken while the block is still allocated, because the address is worked out from its header
    // and is needed again after the free.
    const uintptr_t chunk = chunkOf(block);
    Platform::plRegionInfo region{};
    ASSERT_TRUE(Platform::plVirtualQuery(reinterpret_cast<void*>(chunk), &region));
    EXPECT_EQ(region.state, Platform::plRegionState::Committed);

    PSSG::PFree(block);
    // The only block is gone, so the chunk goes back at once; none is kept in reserve for the next
    // request.
    EXPECT_EQ(classStats(index).chunkCount, 0u);
    EXPECT_EQ(classStats(index).peakChunkCount, peakBefore);
    EXPECT_EQ(counters(), before);
    // Asks the system itself, so that the release is proved by more than the heap's own counters.
    ASSERT_TRUE(Platform::plVirtualQuery(reinterpret_cast<void*>(chunk), &region));
    EXPECT_NE(region.state, Platform::plRegionState::Committed);

    // The next allocation needs a new chunk again.
    block = PSSG::PMalloc(60000);
    EXPECT_EQ(classStats(index).chunkCount, 1u);
    PSSG::PFree(block);
    EXPECT_EQ(classStats(index).chunkCount, 0u);
}

TEST(PMemorySystem, FullestChunkServesNext)
{
    const uint32_t index = emptyClass(76960);
    const PMemoryClassStatistics stats = classStats(index);
    // The block numbers used below, such as 20 and 40 for the first block of the second and third
    // chunk, depend on this count.
    ASSERT_EQ(stats.blocksPerChunk, 20u);
    const size_t request = 76960 - 16;

    std::vector<void*> blocks;
    // Three full chunks of 20. With no room left anywhere, the blocks freed below are the only
    // choices the heap has.
    for (int i = 0; i < 60; ++i)
        blocks.push_back(PSSG::PMalloc(request));
    EXPECT_EQ(classStats(index).chunkCount, 3u);
    // Blocks fill one chunk after the other, lowest block first.
    const uintptr_t chunkA = chunkOf(blocks[0]);
    const uintptr_t chunkB = chunkOf(blocks[20]);
    const uintptr_t chunkC = chunkOf(blocks[40]);
    EXPECT_NE(chunkA, chunkB);
    EXPECT_NE(chunkB, chunkC);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]), chunkA + i * 76960 + 16);

    // A loses five blocks, B two, C seven: B is the fullest with room.
    for (int i : {1, 3, 5, 7, 9, 22, 25, 40, 41, 42, 43, 44, 45, 46})
    {
        PSSG::PFree(blocks[i]);
        blocks[i] = nullptr;
    }
    // Takes any block that is still allocated in the chunk; blocks 0 and 20 were left in place for
    // this.
    EXPECT_EQ(heap().getChunkFreeBytes(blocks[0]), 5 * 76960u);
    EXPECT_EQ(heap().getChunkFreeBytes(blocks[20]), 2 * 76960u);
    EXPECT_EQ(classStats(index).freeBytes, 14 * 76960u);

    void* next = PSSG::PMalloc(request);
    // Blocks 22 and 25 are numbers 2 and 5 of chunk B. The lower one is served first, and B, now
    // with a single free block, remains the fullest for the next request.
    EXPECT_EQ(next, reinterpret_cast<void*>(chunkB + 2 * 76960 + 16));
    void* after = PSSG::PMalloc(request);
    EXPECT_EQ(after, reinterpret_cast<void*>(chunkB + 5 * 76960 + 16));
    // B is full now; A (five free) comes before C (seven free).
    void* third = PSSG::PMalloc(request);
    EXPECT_EQ(chunkOf(third), chunkA);
    EXPECT_EQ(third, reinterpret_cast<void*>(chunkA + 1 * 76960 + 16));

    PSSG::PFree(next);
    PSSG::PFree(after);
    PSSG::PFree(third);
    // The entries freed earlier were set to null, so they pass through PFree() without effect.
    // Their replacements were never stored here and are freed separately above.
    for (void* block : blocks)
        PSSG::PFree(block);
    EXPECT_EQ(classStats(index).chunkCount, 0u);
    EXPECT_EQ(classStats(index).freeBytes, 0u);
    EXPECT_EQ(classStats(index).blocksInUse, 0u);
}

TEST(PMemorySystem, LowestFreeBlockServesFirst)
{
    // Other code in this process may hold blocks of this class (registry
    // tables grow with every registered type), so the test does not rely on
    // the class being empty: it fills the chunks in use first, since the
    // fullest chunk with room always serves next, until a block opens a new
    // chunk. From then on only that chunk has room. A chunk-start block of a
    // chunk that already existed does not count: other blocks of that chunk
    // may still be held.
    const uint32_t index = classWithBlockSize(624);
    ASSERT_LT(index, PMemorySystem::c_classCount);
    const PMemoryClassStatistics stats = classStats(index);
    // Blocks 0 to 401 are needed in one chunk; were it to fill up sooner, the last ones would land
    // in another chunk and blockAt() would be wrong.
    ASSERT_GT(stats.blocksPerChunk, 402u);
    const uint32_t chunksBefore = stats.chunkCount;
    std::vector<void*> fillers;
    void* first = nullptr;
    // The chunks in use can take at most chunkCount * blocksPerChunk blocks, so a new chunk must
    // open within this bound. The limit turns a heap that never opens one into a failed test
    // instead of an endless loop.
    for (uint32_t i = 0; i <= (stats.chunkCount + 1) * stats.blocksPerChunk && first == nullptr; ++i)
    {
        // Read before the allocation: only a rise across this one call proves that the block
        // opened a chunk.
        const uint64_t chunksNow = classStats(index).chunkCount;
        void* block = PSSG::PMalloc(600);
        if (reinterpret_cast<uintptr_t>(block) == chunkOf(block) + 16 && classStats(index).chunkCount > chunksNow)
            first = block;
        else
            fillers.push_back(block);
    }
    ASSERT_NE(first, nullptr);
    std::vector<void*> blocks{first};
    for (int i = 1; i < 400; ++i)
        blocks.push_back(PSSG::PMalloc(600));
    const uintptr_t chunk = chunkOf(blocks[0]);
    // The user pointer lies 16 bytes into its block, so block 5 is at chunk + 5 * 624 + 16 = chunk
    // + 3136.
    auto blockAt = [&](int number) { return reinterpret_cast<void*>(chunk + number * 624 + 16); };
    EXPECT_EQ(blocks[399], blockAt(399));

    // Holes far apart, freed out of order, are refilled from the lowest up.
    for (int number : {350, 100, 399, 200, 5})
        PSSG::PFree(blocks[number]);
    // The five holes come back in ascending order, whatever order they were freed in. Only then
    // does the heap go on to 400 and 401, which were never used.
    for (int number : {5, 100, 200, 350, 399, 400, 401})
    {
        void* block = PSSG::PMalloc(600);
        EXPECT_EQ(block, blockAt(number));
        if (number < 400)
            blocks[number] = block;
        else
            blocks.push_back(block);
    }
    for (void* block : blocks)
        PSSG::PFree(block);
    for (void* block : fillers)
        PSSG::PFree(block);
    // Compared with the count at the start and not with zero, as other code may still hold blocks
    // of this class.
    EXPECT_EQ(classStats(index).chunkCount, chunksBefore);
}

TEST(PMemorySystem, Reallocation)
{
    const Counters before = counters();
    // Reallocating null is a plain allocation.
    auto* block = static_cast<uint8_t*>(PSSG::PRealloc(nullptr, 100));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(heap().getAllocationCount(), before.allocations + 1);
    for (int i = 0; i < 100; ++i)
        block[i] = uint8_t(i);

    // Shrinking keeps the first bytes and moves the block.
    auto* smaller = static_cast<uint8_t*>(PSSG::PRealloc(block, 40));
    ASSERT_NE(smaller, nullptr);
    // The total follows the new size, 40 + 16, and no trace of the old request remains in it.
    EXPECT_EQ(PSSG::PMemSize(smaller), 56u);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(smaller[i], uint8_t(i));

    // Growing copies what the old block had, to a new 64-aligned block.
    auto* larger = static_cast<uint8_t*>(PSSG::PRealloc(smaller, 100000, 64));
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(larger) % 64, 0u);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(larger[i], uint8_t(i));
    // Each move frees the old block, so after three calls there is still just one allocation.
    EXPECT_EQ(heap().getAllocationCount(), before.allocations + 1);

    // Size 0 frees the block and returns null, which here is no failure. With null as well there
    // is nothing to free and nothing is allocated.
    EXPECT_EQ(PSSG::PRealloc(larger, 0), nullptr);
    EXPECT_EQ(PSSG::PRealloc(nullptr, 0), nullptr);
    EXPECT_EQ(counters(), before);
}

TEST(PMemorySystem, SystemPages)
{
    const Counters before = counters();
    const uint64_t peakBefore = heap().getExternalPeakBytes();
    struct Refused
    {
        uint64_t size;
        uint64_t alignment;
    };
    // Only a size that is a non-zero multiple of 4096 is served, and alignments 8192 and 16 are
    // turned down even for a good size. Such requests return null quietly and do not count as out
    // of memory.
    for (const Refused& r : {Refused{4095, 0}, Refused{4097, 0}, Refused{0, 0}, Refused{6000, 4096},
                             Refused{8192, 8192}, Refused{8192, 16}})
    {
        EXPECT_EQ(CommonCore::memorySystemAlloc(nullptr, r.size, r.alignment, 0, 0, nullptr), nullptr)
            << r.size << " / " << r.alignment;
    }
    EXPECT_EQ(counters(), before);
    EXPECT_EQ(heap().getExternalPeakBytes(), peakBefore);

    auto* pages = static_cast<uint8_t*>(PMemorySystem::systemAlloc(nullptr, 3 * 4096, 4096, 0, 0, nullptr));
    ASSERT_NE(pages, nullptr);
    // The pages start on a 64 KB boundary although only 4096 was asked for.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pages) % 65536, 0u);
    pages[0] = 1;
    // Writing the first and the last byte shows that the whole range is committed, not merely
    // reserved.
    pages[3 * 4096 - 1] = 2;
    EXPECT_EQ(heap().getExternalBytes(), before.external + 3 * 4096);
    EXPECT_EQ(heap().getExternalCount(), before.externalCount + 1);
    EXPECT_GE(heap().getExternalPeakBytes(), before.external + 3 * 4096);
    PMemorySystem::systemFree(pages, nullptr, 0, 0);
    EXPECT_EQ(counters(), before);

    // A reservation alone is not external memory, and releasing it changes nothing.
    void* reserved = PMemorySystem::systemAlloc(nullptr, 65536, 0, Platform::plMemReserve, 0, nullptr);
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(counters(), before);
    PMemorySystem::systemFree(reserved, nullptr, 0, 0);
    EXPECT_EQ(counters(), before);
    PMemorySystem::systemFree(nullptr, nullptr, 0, 0);

    EXPECT_TRUE(PMemorySystem::memoryIsValidAddress(nullptr));
    EXPECT_FALSE(PMemorySystem::memoryIsValidAllocatedMemory(nullptr));
    // A local variable passes too, so this check says nothing about whether the heap owns the
    // address.
    EXPECT_TRUE(PMemorySystem::memoryIsValidAllocatedMemory(&peakBefore));
}

TEST(PMemorySystem, StatisticsAddUp)
{
    const Counters before = counters();
    PMemorySystem& h = heap();
    const uint64_t largeCount = h.getLargeBlockCount();
    const uint64_t largeCommitted = h.getLargeCommittedBytes();
    const uint64_t largeRequested = h.getLargeRequestedBytes();
    const uint64_t largeSlack = h.getLargePageSlack();
    const uint64_t largeOverhead = h.getLargeHeaderOverhead();
    std::vector<void*> blocks;
    // The fixed seed makes the requests the same on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i)
    {
        const size_t size = std::uniform_int_distribution<size_t>(0, 3000)(random);
        const size_t alignment = size_t(16) << std::uniform_int_distribution<int>(0, 3)(random);
        blocks.push_back(PSSG::PMalloc(size, alignment));
    }
    blocks.push_back(PSSG::PMalloc(300000));
    blocks.push_back(PSSG::PMalloc(500000, 128));

    // The sums start with the figures for large blocks, and the loop adds each class. The heap's
    // totals must equal these sums.
    uint64_t committed = h.getLargeCommittedBytes();
    uint64_t peak = h.getLargePeakBytes();
    uint64_t free = 0;
    uint64_t lost = h.getLargePageSlack();
    uint64_t requested = h.getLargeRequestedBytes();
    uint64_t count = h.getLargeBlockCount();
    // A large block is a system block of its own, so their count is the starting value for the
    // chunks.
    uint64_t chunks = h.getLargeBlockCount();
    uint64_t alignmentOverhead = h.getLargeHeaderOverhead();
    for (uint32_t index = 0; index < PMemorySystem::c_classCount; ++index)
    {
        const PMemoryClassStatistics s = classStats(index);
        SCOPED_TRACE("class " + std::to_string(s.blockSize));
        const uint64_t usable = uint64_t(s.blocksPerChunk) * s.blockSize;
        // The part of a chunk that holds blocks is either free or in use. The bitmap, the trailer
        // and the unused end are left to chunkOverhead.
        EXPECT_EQ(s.freeBytes + s.bytesInUse, s.chunkCount * usable);
        EXPECT_EQ(s.chunkOverhead, s.chunkCount * (s.chunkSize - usable));
        EXPECT_EQ(s.bytesInUse, s.blocksInUse * s.blockSize);
        EXPECT_EQ(s.requestedBytes + s.wastedBytes, s.bytesInUse);
        EXPECT_EQ(s.fillHistogram[0] + s.fillHistogram[1] + s.fillHistogram[2] + s.fillHistogram[3], s.blocksInUse);
        // Each block has at least 16 bytes in front of the caller's data, and more for higher
        // alignments.
        EXPECT_GE(s.alignmentOverhead, 16 * s.blocksInUse);
        EXPECT_GE(s.peakChunkCount, s.chunkCount);
        committed += s.chunkSize * s.chunkCount;
        // The peak is a sum of separate peaks, which may have come at different times, so it can
        // be higher than what the heap ever held at one moment.
        peak += s.chunkSize * s.peakChunkCount;
        free += s.freeBytes;
        lost += s.wastedBytes + s.chunkOverhead;
        requested += s.requestedBytes;
        count += s.blocksInUse;
        chunks += s.chunkCount;
        alignmentOverhead += s.alignmentOverhead;
    }
    EXPECT_EQ(h.getCommittedBytes(), committed);
    EXPECT_EQ(h.getPeakUsage(), peak);
    EXPECT_EQ(h.getFreeBytes(), free);
    EXPECT_EQ(h.getLostBytes(), lost);
    EXPECT_EQ(h.getRequestedBytes(), requested);
    EXPECT_EQ(h.getAllocationCount(), count);
    EXPECT_EQ(h.getSystemBlockCount(), chunks);
    EXPECT_EQ(h.getAllocationCount(), before.allocations + blocks.size());
    uint64_t lockedCount = 0;
    uint64_t headerOverhead = 0;
    // Gives both figures in one call; they have to agree with the sums built class by class.
    h.getAllocationCountAndHeaderOverhead(lockedCount, headerOverhead);
    EXPECT_EQ(lockedCount, count);
    EXPECT_EQ(headerOverhead, alignmentOverhead);
    EXPECT_EQ(h.getLargeBlockCount(), largeCount + 2);
    // 300016 bytes round up to 74 pages, 303104 bytes, and 500136 to 123 pages, 503808 bytes. The
    // slack below is the difference, 3088 + 3672.
    EXPECT_EQ(h.getLargeCommittedBytes(), largeCommitted + 303104u + 503808u);
    EXPECT_EQ(h.getLargeRequestedBytes(), largeRequested + 300016u + 500136u);
    EXPECT_EQ(h.getLargePageSlack(), largeSlack + (303104u - 300016u) + (503808u - 500136u));
    EXPECT_EQ(h.getPageGranularity(), 4096u);

    for (void* block : blocks)
        PSSG::PFree(block);
    EXPECT_EQ(counters(), before);
    EXPECT_EQ(h.getLargePageSlack(), largeSlack);
    EXPECT_EQ(h.getLargeHeaderOverhead(), largeOverhead);
}

TEST(PMemorySystem, FillHistogramQuarters)
{
    // Class 176 spans 144..176: its quarters start at totals 152, 160 and 168.
    const uint32_t index = classWithBlockSize(176);
    struct Case
    {
        size_t size; // total is size + 16
        int bucket;
    };
    // 129 is the smallest request for this class, with a total of 145. Counting in steps of 8 from
    // 144, the full block of 176 would come out as quarter 4, so it has to be kept in the last
    // one, 3.
    for (const Case& c :
         {Case{129, 0}, Case{135, 0}, Case{136, 1}, Case{143, 1}, Case{144, 2}, Case{152, 3}, Case{160, 3}})
    {
        const PMemoryClassStatistics before = classStats(index);
        void* block = PSSG::PMalloc(c.size);
        const PMemoryClassStatistics after = classStats(index);
        // Differences are compared, as other blocks of this class may be in use. The other three
        // buckets must stay unchanged.
        for (int bucket = 0; bucket < 4; ++bucket)
            EXPECT_EQ(after.fillHistogram[bucket] - before.fillHistogram[bucket], bucket == c.bucket ? 1u : 0u)
                << "size " << c.size << " bucket " << bucket;
        // Wasted is what the total leaves of the block: for 129 it is 176 - 145 = 31, and for 160
        // nothing.
        EXPECT_EQ(after.wastedBytes - before.wastedBytes, 176 - (c.size + 16));
        PSSG::PFree(block);
        EXPECT_EQ(classStats(index).fillHistogram[c.bucket], before.fillHistogram[c.bucket]);
    }
}

TEST(PMemorySystem, SystemMemoryFigures)
{
    PMemorySystem& h = heap();
    // Refreshes the figures first; the checks below read what this call stored.
    h.updateSystemMemory();
    EXPECT_GT(h.getTotalPhysical(), 0u);
    EXPECT_LT(h.getAvailablePhysical(), h.getTotalPhysical());
    EXPECT_LE(h.getLowestAvailablePhysical(), h.getAvailablePhysical());
    // Holds however much memory the machine has free, so the lowest figure cannot simply be the
    // available one on a large machine.
    EXPECT_LE(h.getLowestAvailablePhysical(), 0x7CF00000u);
    h.setReportedReservation(123);
    EXPECT_EQ(h.getReportedReservation(), 123u);
    // The heap outlives this test, so the value is put back for the ones that follow.
    h.setReportedReservation(0);
}

TEST(PMemorySystem, LocksSeenFromAnotherThreadAndByTheirOwner)
{
    PMemorySystem& h = heap();
    EXPECT_FALSE(h.isAnyLockHeld());
    h.lockAll();
    // Starts as the opposite of the expected answer, as heldAfter does below, so a thread that
    // never wrote its result fails the test.
    bool heldWhileLocked = false;
    // The thread may only ask. An allocation in it would wait for the locks held here, and join()
    // would never return.
    std::thread([&] { heldWhileLocked = h.isAnyLockHeld(); }).join();
    // The owner would enter its recursive locks again: still held for it (a
    // thread that faults inside the heap must not flush logs through it).
    EXPECT_TRUE(h.isAnyLockHeld());
    h.unlockAll();
    EXPECT_FALSE(h.isAnyLockHeld());
    bool heldAfter = true;
    std::thread([&] { heldAfter = h.isAnyLockHeld(); }).join();
    EXPECT_TRUE(heldWhileLocked);
    EXPECT_FALSE(heldAfter);
}

// ---- Out of memory ------------------------------------------------------------

namespace
{
// Thrown by the terminate hook in place of ending the process, and caught in expectReport().
struct TerminatedForTest
{
    uint32_t exitCode;
};

// What the message box was given, copied into strings so that it can be checked after the report
// has ended.
struct MessageBoxSeen
{
    std::string text;
    std::string caption;
    uint32_t flags = 0;
    int count = 0;
};

// Global because the out-of-memory callback is a plain function without a user pointer, unlike the
// message box handler, which reaches its fixture through one.
int s_callbackCount = 0;

// Installs the hooks that turn the report's ending into an exception.
class PMemorySystemOutOfMemory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        heap();
        // Throwing also keeps control from returning to the failed allocation: the stack unwinds
        // to expectReport(), and the locks on the way must be released by it.
        PMemorySystem::s_terminateHook = [](uint32_t code) { throw TerminatedForTest{code}; };
        PMemorySystem::s_outOfMemoryCallback = [] { ++s_callbackCount; };
        s_callbackCount = 0;
        Platform::plSetMessageBoxHandler(
            [](const char* text, const char* caption, uint32_t flags, void* user)
            {
                auto* seen = static_cast<MessageBoxSeen*>(user);
                seen->text = text;
                seen->caption = caption;
                seen->flags = flags;
                ++seen->count;
                return Platform::plMbResult::Ok;
            },
            &m_box);
    }
    void TearDown() override
    {
        PMemorySystem::s_terminateHook = nullptr;
        PMemorySystem::s_outOfMemoryCallback = nullptr;
        // Cancels a refusal that was ordered but not used up; otherwise an unrelated allocation in
        // a later test would fail.
        PMemorySystem::s_failNextSystemAllocations(0);
        // The handler holds a pointer to m_box, which dies with this fixture.
        Platform::plSetMessageBoxHandler(nullptr, nullptr);
    }

    // Runs the failing call; returns standard output of the report.
    template <typename Call>
    std::string expectReport(Call call)
    {
        // The failed call must leave no trace in the statistics, and this is the state to compare
        // with.
        const Counters before = counters();
        // Capturing starts right before the call and is ended on both paths, whether the call
        // throws or returns, so the text is always collected before the checks.
        testing::internal::CaptureStdout();
        bool terminated = false;
        try
        {
            call();
        }
        catch (const TerminatedForTest& end)
        {
            terminated = true;
            EXPECT_NE(end.exitCode, 0u);
        }
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(terminated);
        // Exactly one callback and one message box per report. A test that calls this more than
        // once has to reset both counts in between.
        EXPECT_EQ(s_callbackCount, 1);
        EXPECT_EQ(m_box.count, 1);
        EXPECT_EQ(m_box.caption, "Memory Error");
        EXPECT_NE(m_box.flags & Platform::plMbIconError, 0u);
        EXPECT_EQ(counters(), before);
        return output;
    }

    // New for each test, as the framework builds a new fixture every time.
    MessageBoxSeen m_box;
};

} // namespace

TEST_F(PMemorySystemOutOfMemory, LargeBlockTheSystemCannotGive)
{
    const size_t request = size_t(1) << 50;
    const std::string output = expectReport([&] { PSSG::PMalloc(request); });
    // The total is request + 16, and request is itself a multiple of 4096, so rounding up adds one
    // whole page.
    const std::string size = std::to_string(request + 4096); // total rounded up to a page
    // rfind() with position 0 can match only at the very start, so this tests how the text begins.
    EXPECT_EQ(m_box.text.rfind("Fatal application error. Out of memory.\n\nAllocate " + size + " bytes\nAllocator ", 0),
              0u)
        << m_box.text;
    EXPECT_NE(m_box.text.find("\nExternal "), std::string::npos);
    EXPECT_NE(m_box.text.find("\nMax Physical " + std::to_string(heap().getTotalPhysical())), std::string::npos);
    EXPECT_NE(output.find("Virtual Memory Stats : \n\tAlloc size " + size + ".\n\tFree biggest : "), std::string::npos)
        << output;
    EXPECT_NE(output.find("Retry Allocation : \n\tAlloc size : " + size + ".\n\tSuccess    : no.\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("MEMORY ERROR: Out of memory. Can't allocate " + size + " bytes (requested:" +
                          std::to_string(request) + ") (Big memory alloc - VirtualAlloc, error:0x"),
              std::string::npos)
        << output;
    EXPECT_STREQ(heap().getLastFailureMessage(), "Big memory alloc - VirtualAlloc");
    EXPECT_NE(heap().getLastFailureError(), 0u);
    // The retry asks for the same impossible size and fails as well.
    EXPECT_FALSE(heap().getLastFailureReport().retrySucceeded);
}

TEST_F(PMemorySystemOutOfMemory, ChunkTheSystemRefuses)
{
    // The class must have no chunk: with room in an existing one the request would be served
    // without asking the system, and the refusal would remain pending.
    const uint32_t index = emptyClass(68400);
    PMemorySystem::s_failNextSystemAllocations(1);
    const std::string output = expectReport([] { PSSG::PMalloc(68000, 32); });
    // The class's failure is the report's; the retry probe is not refused.
    EXPECT_NE(output.find("Can't allocate 68040 bytes (requested:68000) (Node alloc - VirtualAlloc, error:0xc)"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Success    : yes.\n\tReserve    : yes.\n\tCommit     : yes.\n"), std::string::npos);
    EXPECT_EQ(m_box.text.rfind("Fatal application error. Out of memory.\n\nAllocate 68040 bytes\n", 0), 0u);
    // Only one refusal was ordered and the chunk used it up, so the probe made for the report
    // succeeds.
    EXPECT_TRUE(heap().getLastFailureReport().retrySucceeded);
    // Neither a half-made chunk nor the memory of the successful probe may stay behind.
    EXPECT_EQ(classStats(index).chunkCount, 0u);
    // The exception left through code that held the class lock; were it still held, other threads
    // would stop at their next request.
    EXPECT_FALSE(heap().isAnyLockHeld());

    // The class works again once the system gives memory.
    void* block = PSSG::PMalloc(68000);
    EXPECT_NE(block, nullptr);
    PSSG::PFree(block);
}

TEST_F(PMemorySystemOutOfMemory, SystemPagesTheSystemRefuses)
{
    PMemorySystem::s_failNextSystemAllocations(1);
    const std::string output = expectReport([] { CommonCore::memorySystemAlloc(nullptr, 8192, 0, 0, 0, nullptr); });
    // System pages carry no header, so both sizes are the same here, unlike the reports for heap
    // blocks.
    EXPECT_NE(output.find("Can't allocate 8192 bytes (requested:8192) (System alloc - VirtualAlloc, error:0xc)"),
              std::string::npos)
        << output;
}

TEST_F(PMemorySystemOutOfMemory, SizeBeyondAnyHeaderIsOutOfMemory)
{
    // Sizes near the top of the range must not wrap around to a small block.
    for (size_t request : {SIZE_MAX, SIZE_MAX - 20, size_t(1) << 56})
    {
        // expectReport() expects exactly one of each, so the counts of the previous round must go.
        m_box.count = 0;
        s_callbackCount = 0;
        const std::string output = expectReport([&] { PSSG::PMalloc(request, 64); });
        // The report prints the request as a signed number: SIZE_MAX appears as -1, SIZE_MAX - 20
        // as -21.
        EXPECT_NE(output.find("(requested:" + std::to_string(int64_t(request)) + ")"), std::string::npos) << output;
    }
}

TEST(PMemorySystemDeathTest, OutOfMemoryEndsTheProcess)
{
    // This style starts the test program afresh for the child instead of continuing in a forked
    // copy, which matters as other tests use threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No terminate hook is set, so this is the real ending, with exit code 1. The box is answered
    // at once and the report is sent to /dev/null; code 3 keeps a failed redirection apart from
    // the expected end.
    EXPECT_EXIT(
        {
            Platform::plSetMessageBoxHandler(
                [](const char*, const char*, uint32_t, void*) { return Platform::plMbResult::Ok; }, nullptr);
            if (std::freopen("/dev/null", "w", stdout) == nullptr)
                std::_Exit(3);
            PSSG::PMalloc(size_t(1) << 50);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(PMemorySystemDeathTest, FreeAfterShutdownDoesNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Done in a child because the other tests still need the heap. The second shutdown must be
    // harmless, and the late free must return without a heap. Exit code 2 marks a heap that is
    // still there, and _Exit skips static destructors.
    EXPECT_EXIT(
        {
            void* block = PSSG::PMalloc(100);
            PMemorySystem::s_shutdown();
            PMemorySystem::s_shutdown();
            if (PMemorySystem::s_get() != nullptr)
                std::_Exit(2);
            PSSG::PFree(block);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- Threads --------------------------------------------------------------------

TEST(PMemorySystem, EightThreadsAllocateAndFree)
{
    const Counters before = counters();
    constexpr int c_threads = 8;
    constexpr int c_steps = 20000;
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the results are read after the joins, so no lock
    // is needed.
    int failures[c_threads] = {};
    for (int t = 0; t < c_threads; ++t)
    {
        threads.emplace_back(
            [t, &failures]
            {
                // A seed per thread, 1 to 8: the sequences differ between threads but are the same
                // on each run, though the interleaving is not.
                std::mt19937 random(uint32_t(t) + 1);
                struct Live
                {
                    uint8_t* block;
                    size_t size;
                    // The byte the whole block is filled with. If two live blocks overlapped, or
                    // the heap wrote into one, check() would find a different value.
                    uint8_t mark;
                };
                std::vector<Live> live;
                auto check = [&](const Live& l)
                {
                    for (size_t i = 0; i < l.size; ++i)
                        if (l.block[i] != l.mark)
                            return false;
                    return true;
                };
                for (int step = 0; step < c_steps; ++step)
                {
                    // Two steps in three allocate, so the list grows towards 200 blocks. At that
                    // limit a step can only free or reallocate, and with an empty list it can only
                    // allocate.
                    if (live.size() < 200 && (live.empty() || random() % 3 != 0))
                    {
                        const uint32_t kind = random() % 100;
                        // 90 in 100 requests are below 512 bytes, 9 are below 70000, and one is
                        // 90000 or more, past the largest class, so that large blocks take part as
                        // well.
                        const size_t size = kind < 90   ? random() % 512
                                            : kind < 99 ? random() % 70000
                                                        : 90000 + random() % 100000;
                        const size_t alignment = size_t(16) << (random() % 4);
                        Live l{static_cast<uint8_t*>(PSSG::PMalloc(size, alignment)), size, uint8_t(random())};
                        if (reinterpret_cast<uintptr_t>(l.block) % alignment != 0 ||
                            PSSG::PMemUsableSize(l.block) < size)
                            ++failures[t];
                        std::memset(l.block, l.mark, size);
                        live.push_back(l);
                    }
                    else
                    {
                        const size_t which = random() % live.size();
                        if (!check(live[which]))
                            ++failures[t];
                        if (random() % 4 == 0)
                        {
                            // Reallocation keeps the contents up to the smaller size.
                            Live& l = live[which];
                            // size + 1 is what gets used, from 1 to 2048: a reallocation to 0
                            // would free the block and return null.
                            const size_t size = random() % 2048;
                            l.block = static_cast<uint8_t*>(PSSG::PRealloc(l.block, size + 1));
                            // After growing, only the old bytes are defined; after shrinking, only
                            // the new length exists. Hence the smaller of the two.
                            for (size_t i = 0; i < std::min(size + 1, l.size); ++i)
                                if (l.block[i] != l.mark)
                                    ++failures[t];
                            l.size = size + 1;
                            // The added bytes do not hold the mark yet, so the block is filled
                            // again to its new length before check() sees it.
                            std::memset(l.block, l.mark, l.size);
                            continue;
                        }
                        PSSG::PFree(live[which].block);
                        // The last entry fills the gap, which avoids shifting the rest; the order
                        // of the list does not matter.
                        live[which] = live.back();
                        live.pop_back();
                    }
                }
                // Frees whatever the steps left over, so that the totals can match again at the
                // end.
                for (const Live& l : live)
                {
                    if (!check(l))
                        ++failures[t];
                    PSSG::PFree(l.block);
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < c_threads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    // Valid only after the joins, when no thread is changing the totals. A lost or doubled update
    // under contention would show here.
    EXPECT_EQ(counters(), before);
    EXPECT_FALSE(heap().isAnyLockHeld());
}
