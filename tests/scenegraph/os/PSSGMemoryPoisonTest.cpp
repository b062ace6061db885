// PSSGMemoryPoisonTest.cpp
// In the sanitizer build the heaps mark what no caller owns: a write one
// byte past a request and a read after a free are reported at once.
#include "scenegraph/os/PSSGFreeList.h"
#include "scenegraph/os/PSSGMemoryPoison.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStringHeap.h"

#include <gtest/gtest.h>

#if defined(PSSG_HEAP_POISONING)

namespace
{
// Kept out of line, so that the compiler cannot see the fault and drop it.
__attribute__((noinline)) void writeByte(volatile char* at) { *at = 1; }
__attribute__((noinline)) char readByte(const volatile char* at) { return *at; }

void overflowPMalloc()
{
    char* block = static_cast<char*>(PSSG::PMalloc(13));
    writeByte(block + 13);
}

// A neighbour keeps the chunk (or page) in the heap: the freed block stays
// the heap's, marked as nobody's.
void readFreedPMalloc()
{
    void* neighbour = PSSG::PMalloc(64);
    char* block = static_cast<char*>(PSSG::PMalloc(64));
    PSSG::PFree(block);
    readByte(block);
    PSSG::PFree(neighbour);
}

// Alone in its chunk: the chunk goes back to the system, and the memory is
// nobody's there too.
void readReleasedChunk()
{
    char* block = static_cast<char*>(PSSG::PMalloc(3000));
    PSSG::PFree(block);
    readByte(block);
}

void overflowLargeBlock()
{
    char* block = static_cast<char*>(PSSG::PMalloc(100000));
    writeByte(block + 100000);
}

void readFreedString()
{
    PSSG::PStringHeap2::s_create();
    void* neighbour = PSSG::PStringHeap2::s_get()->allocate(24);
    char* text = static_cast<char*>(PSSG::PStringHeap2::s_get()->allocate(24));
    PSSG::PStringHeap2::s_get()->free(text);
    readByte(text + 8);
    PSSG::PStringHeap2::s_get()->free(neighbour);
}

void readFreedListBlock()
{
    PSSG::PFreeList list(32, 8, "poison", 0);
    char* block = static_cast<char*>(list.allocate());
    list.free(block);
    readByte(block + 16);
}
} // namespace

TEST(PMemoryPoisonDeathTest, OverflowAndUseAfterFreeAreReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(overflowPMalloc(), "use-after-poison");
    EXPECT_DEATH(readFreedPMalloc(), "use-after-poison");
    EXPECT_DEATH(readReleasedChunk(), "use-after-poison");
    EXPECT_DEATH(overflowLargeBlock(), "use-after-poison");
    EXPECT_DEATH(readFreedString(), "use-after-poison");
    EXPECT_DEATH(readFreedListBlock(), "use-after-poison");
}

TEST(PMemoryPoison, RequestedBytesAreUsableAndReallocationCopiesOnlyThem)
{
    // Every byte of a request may be used, up to the last, for every size.
    for (size_t size : {size_t(0), size_t(1), size_t(13), size_t(16), size_t(100), size_t(4000), size_t(90000)})
    {
        char* block = static_cast<char*>(PSSG::PMalloc(size));
        for (size_t i = 0; i < size; ++i)
            block[i] = char(i);
        EXPECT_EQ(PSSG::PUsableBytes(block, PSSG::PMemUsableSize(block)), size);
        // Growing copies the old request, not the marked bytes after it.
        char* grown = static_cast<char*>(PSSG::PRealloc(block, size + 100));
        for (size_t i = 0; i < size; ++i)
            ASSERT_EQ(grown[i], char(i));
        PSSG::PFree(grown);
    }
}

#endif
