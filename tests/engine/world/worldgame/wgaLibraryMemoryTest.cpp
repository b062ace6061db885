// The world's library memory: standalone game without memory, and blocks of
// loaded libraries whose texts are never freed one by one.
#include "engine/world/worldgame/wgaLibraryMemory.h"

#include "common/commoncore/tvLibValueType.h"

#include <gtest/gtest.h>

using namespace Tarvel;

TEST(wgaLibraryMemoryTest, StandaloneGameGetsNoMemory)
{
    void* block = CommonCore::libraryMemoryAlloc(16, __FILE__, __LINE__, "test");
    ASSERT_NE(nullptr, block);
    CommonCore::libraryMemoryFree(block, __FILE__, __LINE__);
    wgaLibraryMemory::s_setStandalone(true);
    EXPECT_EQ(nullptr, CommonCore::libraryMemoryAlloc(16, __FILE__, __LINE__, "test"));
    wgaLibraryMemory::s_setStandalone(false);
    CommonCore::libraryMemoryFree(nullptr, __FILE__, __LINE__);
}

TEST(wgaLibraryMemoryTest, FreesInsideLoadedBlocksAreIgnored)
{
    char library[64] = {};
    wgaLibraryMemory::s_addLoadedBlock(library, sizeof(library));
    EXPECT_TRUE(wgaLibraryMemory::s_isInLoadedBlock(library + 63));
    EXPECT_FALSE(wgaLibraryMemory::s_isInLoadedBlock(library + 64));
    CommonCore::libraryMemoryFree(library + 8, __FILE__, __LINE__); // must not reach the heap
    wgaLibraryMemory::s_removeLoadedBlock(library);
    EXPECT_FALSE(wgaLibraryMemory::s_isInLoadedBlock(library));
}
