/*
 * Exercises the memory hooks of CommonCore with real allocations: general blocks, string blocks
 * and system regions. Each kind is returned through the free function that belongs to it, and
 * freeing null is accepted for blocks and strings.
 */
#include "common/commoncore/tvMemory.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStringHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(EngineMemoryHooks, AllocFillsAndIsAligned)
{
    auto* block = static_cast<unsigned char*>(CommonCore::memoryAlloc(100, __FILE__, __LINE__, "tag"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    // Fresh memory carries a fixed pattern, so callers cannot count on zeros.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(block[i], 0xCD) << i;
    EXPECT_TRUE(CommonCore::memoryIsValidAllocatedMemory(block));
    CommonCore::memoryFree(block, __FILE__, __LINE__);
    CommonCore::memoryFree(nullptr, __FILE__, __LINE__);
}

TEST(EngineMemoryHooks, ReallocGrowsAllocatesAndFrees)
{
    auto* block = static_cast<char*>(CommonCore::memoryRealloc(nullptr, 8, __FILE__, __LINE__, nullptr));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "1234567", 8);
    // The block may move, so the result replaces the old pointer. The eight bytes copied above
    // include the terminator.
    block = static_cast<char*>(CommonCore::memoryRealloc(block, 4000, __FILE__, __LINE__, nullptr));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "1234567");
    // Size 0 frees the block and returns null, so no separate free follows.
    EXPECT_EQ(CommonCore::memoryRealloc(block, 0, __FILE__, __LINE__, nullptr), nullptr);
}

TEST(EngineMemoryHooks, StringsComeFromAStringHeapPage)
{
    char* text = CommonCore::memoryStringAlloc(12, __FILE__, __LINE__, nullptr);
    ASSERT_NE(text, nullptr);
    PSSG::PStringHeap2* heap = PSSG::PStringHeap2::s_get();
    ASSERT_NE(heap, nullptr);
    // Clearing the low 16 bits gives the start of the 64 KiB page: 0x12345678 becomes 0x12340000.
    EXPECT_TRUE(heap->ownsPage(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(text) & ~uintptr_t{0xFFFF})));
    std::memcpy(text, "hello world", 12);
    char* other = CommonCore::memoryStringAlloc(12, __FILE__, __LINE__, nullptr);
    ASSERT_NE(other, nullptr);
    // Fills the second string to its last byte, which would damage the first if the two
    // overlapped.
    std::memset(other, 'x', 12);
    CommonCore::memoryStringFree(other, __FILE__, __LINE__);
    EXPECT_STREQ(text, "hello world");
    CommonCore::memoryStringFree(text, __FILE__, __LINE__);
    CommonCore::memoryStringFree(nullptr, __FILE__, __LINE__);
}

TEST(EngineMemoryHooks, SystemRegions)
{
    void* region = CommonCore::memorySystemAlloc(nullptr, 131072, 0, 0, 0, nullptr);
    ASSERT_NE(region, nullptr);
    // The region starts on a 64 KiB boundary; its size is two such units.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(region) % 65536, 0u);
    std::memset(region, 0x11, 131072);
    CommonCore::memorySystemFree(region, nullptr, 131072, 0);

    EXPECT_EQ(CommonCore::memorySystemAlloc(nullptr, 1000, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(CommonCore::memorySystemAlloc(nullptr, 65536, 123, 0, 0, nullptr), nullptr);
}

TEST(EngineMemoryHooks, ValidityChecks)
{
    int local = 0;
    EXPECT_FALSE(CommonCore::memoryIsValidAllocatedMemory(nullptr));
    // A stack address passes too, so a true result does not prove that the pointer came from
    // memoryAlloc.
    EXPECT_TRUE(CommonCore::memoryIsValidAllocatedMemory(&local));
    EXPECT_TRUE(CommonCore::memoryIsValidAddress(nullptr));
    EXPECT_TRUE(CommonCore::memoryIsValidAddress(&local));
}
