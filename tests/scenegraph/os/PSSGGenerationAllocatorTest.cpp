/*
 * Tests an allocator that hands out memory in 16-byte steps from larger blocks and reuses a block
 * once its generation is old enough. Each test sets a default block size with init, allocates, in
 * two cases across calls of nextGeneration, and watches addresses, block counts and byte totals.
 * Memory stays valid in the generation that allocated it and the three after it, and may be reused
 * or trimmed from the fourth on. Byte totals include the block headers.
 */
#include "scenegraph/os/PSSGGenerationAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
using PSSG::PGenerationAllocator;

uintptr_t address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

TEST(PGenerationAllocatorTest, BumpsInSixteenByteStepsAndGrowsForLargeRequests)
{
    PGenerationAllocator allocator;
    allocator.init(4096);
    // init makes no block; the first one appears with the first allocation.
    EXPECT_EQ(0u, allocator.getBlockCount());

    void* first = allocator.allocate(1);
    void* second = allocator.allocate(17);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(0u, address(first) % 16);
    EXPECT_EQ(16u, address(second) - address(first)) << "same block, rounded to 16";
    EXPECT_EQ(1u, allocator.getBlockCount());
    EXPECT_EQ(4096u, allocator.getBytesInBlocks());

    // 5000 rounds to 5008; with the 64-byte header the block is 5072 bytes.
    void* large = allocator.allocate(5000);
    ASSERT_NE(nullptr, large);
    std::memset(large, 0x5A, 5000);
    EXPECT_EQ(4096u + 5072u, allocator.getBytesInBlocks());
    EXPECT_EQ(nullptr, allocator.allocate(PGenerationAllocator::c_maxAllocation + 1)) << "no wrap-around";
}

TEST(PGenerationAllocatorTest, MemoryStaysValidForItsGenerationAndTheThreeAfter)
{
    PGenerationAllocator allocator;
    // A block of 256 bytes has 192 left behind its 64-byte header, hence the 192 in the range
    // check below.
    allocator.init(256);
    auto* generationZero = static_cast<uint8_t*>(allocator.allocate(100));
    ASSERT_NE(nullptr, generationZero);
    std::memset(generationZero, 0xA5, 100);

    for (int32_t generation = 1; generation <= 3; ++generation)
    {
        allocator.nextGeneration();
        auto* data = static_cast<uint8_t*>(allocator.allocate(100));
        ASSERT_NE(nullptr, data);
        EXPECT_FALSE(data >= generationZero && data < generationZero + 192) << "generation " << generation;
        std::memset(data, generation, 100);
        EXPECT_EQ(0xA5, generationZero[99]) << "untouched in generation " << generation;
    }
    EXPECT_EQ(4u, allocator.getBlockCount());

    // Generation 4 is the first in which the block of generation 0 has expired, so its address
    // comes back and the block count stays at 4.
    allocator.nextGeneration();
    EXPECT_EQ(generationZero, allocator.allocate(100)) << "reused from the fourth generation on";
    EXPECT_EQ(4u, allocator.getBlockCount());
    EXPECT_EQ(4, allocator.getGeneration());
}

TEST(PGenerationAllocatorTest, ShrinkLastFreeAllAndAddedBlocks)
{
    PGenerationAllocator allocator;
    allocator.init(1024);
    void* earlier = allocator.allocate(64);
    void* last = allocator.allocate(64);
    // A refused shrink must not move the end of the used space; the next allocation shows this by
    // landing 64 bytes after last.
    EXPECT_FALSE(allocator.shrinkLast(earlier, 16)) << "not the last allocation";
    EXPECT_FALSE(allocator.shrinkLast(last, 64)) << "not smaller";
    EXPECT_EQ(address(last) + 64, address(allocator.allocate(16))) << "nothing moved";

    void* shrunk = allocator.allocate(64);
    // 8 rounds up to 16, so 48 of the 64 bytes are free again for the next allocation.
    EXPECT_TRUE(allocator.shrinkLast(shrunk, 8));
    EXPECT_EQ(address(shrunk) + 16, address(allocator.allocate(16)));

    allocator.freeAll();
    EXPECT_EQ(0u, allocator.getBlockCount());
    EXPECT_EQ(0u, allocator.getBytesInBlocks());
    ASSERT_NE(nullptr, allocator.allocate(8));
    EXPECT_EQ(1024u, allocator.getBytesInBlocks()) << "a new block of the default size";

    // An added block is used before any new one is made.
    PGenerationAllocator grown;
    grown.init(128);
    // A block of just the header's size has no room for data and is refused.
    EXPECT_EQ(PSSG::PE_RESULT_INVALID_ARGUMENT, grown.addBlock(PGenerationAllocator::c_headerSize));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, grown.addBlock(4096));
    // 3000 bytes do not fit a default block of 128, so a count of 1 shows that the added block was
    // used.
    void* big = grown.allocate(3000);
    EXPECT_TRUE(grown.owns(big));
    EXPECT_EQ(1u, grown.getBlockCount());
    EXPECT_EQ(4096u, grown.getBytesInBlocks());
}

TEST(PGenerationAllocatorTest, TrimFreesOnlyExpiredBlocks)
{
    PGenerationAllocator allocator;
    allocator.init(256);
    struct Allocation
    {
        int32_t m_generation;
        uint8_t* m_data;
    };
    std::vector<Allocation> allocations;
    // A burst of six blocks in generation 0, then one block a generation.
    for (int32_t generation = 0; generation < 6; ++generation)
    {
        if (generation != 0)
            allocator.nextGeneration();
        // 150 rounds up to 160 and a 256-byte block holds 192, so two allocations cannot share a
        // block and the burst makes six.
        for (int32_t i = 0; i < (generation == 0 ? 6 : 1); ++i)
        {
            auto* data = static_cast<uint8_t*>(allocator.allocate(150));
            ASSERT_NE(nullptr, data);
            std::memset(data, generation, 150);
            allocations.push_back({generation, data});
        }
    }
    const uint64_t before = allocator.getBytesInBlocks();
    // The current generation is 5, so blocks last used in 0 or 1 may go, while those of 2 to 5
    // must stay.
    const uint64_t freed = allocator.trim();
    EXPECT_GT(freed, 0u) << "the rest of the burst has expired";
    EXPECT_EQ(before - freed, allocator.getBytesInBlocks());
    // Generations 2 to 5 stay readable (the sanitizer sees a read of freed
    // memory).
    for (const Allocation& allocation : allocations)
    {
        // Skipped without a read, as these pointers may lead to freed or reused memory.
        if (allocation.m_generation < 2)
            continue;
        EXPECT_TRUE(allocator.owns(allocation.m_data)) << allocation.m_generation;
        EXPECT_EQ(allocation.m_generation, allocation.m_data[149]);
    }
    EXPECT_EQ(0u, allocator.trim()) << "nothing more has expired";
}

} // namespace
