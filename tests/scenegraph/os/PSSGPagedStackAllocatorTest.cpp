#include "scenegraph/os/PSSGPagedStackAllocator.h"

#include "scenegraph/os/PSSGMemorySystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using PSSG::PPagedStackAllocator;

TEST(PPagedStackAllocator, BumpsWithinPagesAndReusesThemAfterReset)
{
    PSSG::PMemorySystem& heap = *PSSG::PMemorySystem::s_create();
    const uint64_t allocationsBefore = heap.getAllocationCount();
    {
        PPagedStackAllocator stack;
        stack.initialize(4096);
        EXPECT_EQ(stack.getPageCount(), 0u);

        auto* first = static_cast<uint8_t*>(stack.allocate(100));
        auto* second = static_cast<uint8_t*>(stack.allocate(10, 64));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 64, 0u);
        EXPECT_EQ(second, first + 128); // same page, next 64-byte boundary
        std::memset(first, 1, 100);
        std::memset(second, 2, 10);
        EXPECT_EQ(stack.getPageCount(), 1u);
        EXPECT_EQ(heap.getAllocationCount(), allocationsBefore + 1);

        // Too big for what is left: a new page of the page size.
        void* third = stack.allocate(4000);
        EXPECT_EQ(stack.getPageCount(), 2u);
        EXPECT_EQ(stack.getPageBytes(), 2 * 4096u);
        // Bigger than a page: a page of its own, size + 64.
        void* huge = stack.allocate(10000);
        ASSERT_NE(huge, nullptr);
        std::memset(huge, 3, 10000);
        EXPECT_EQ(stack.getPageBytes(), 2 * 4096u + 10064u);
        EXPECT_EQ(stack.getUsedBytes(), 100u + 10 + 4000 + 10000);
        EXPECT_EQ(first[99], 1);

        EXPECT_EQ(stack.allocate(8, 128), nullptr);
        EXPECT_EQ(stack.allocate(8, 24), nullptr);
        EXPECT_EQ(stack.allocate(SIZE_MAX), nullptr);

        // A new generation starts again at the first page and takes no page.
        stack.reset();
        EXPECT_EQ(stack.getGeneration(), 1u);
        EXPECT_EQ(stack.getUsedBytes(), 0u);
        EXPECT_EQ(stack.allocate(100), first);
        EXPECT_EQ(stack.allocate(4000), third);
        EXPECT_EQ(stack.allocate(9000), huge);
        EXPECT_EQ(stack.getPageCount(), 3u);
        EXPECT_EQ(stack.getPeakUsedBytes(), 14110u);

        stack.destroy();
        EXPECT_EQ(stack.getPageCount(), 0u);
        EXPECT_EQ(heap.getAllocationCount(), allocationsBefore);

        // Usable again after destroy; the destructor frees the page.
        EXPECT_NE(stack.allocate(16), nullptr);
        EXPECT_EQ(heap.getAllocationCount(), allocationsBefore + 1);
    }
    EXPECT_EQ(heap.getAllocationCount(), allocationsBefore);
}
