// wgaLibraryMemory.h
// The world's side of data-library field memory (CommonCore::libraryMemoryAlloc
// and libraryMemoryFree): run-time texts and arrays of library fields come
// from the general heap, except in the standalone game, which gets none. Texts
// that lie inside a loaded library's block belong to that library and are
// never freed one by one, so the data-library manager registers each block
// while the library is loaded.
#pragma once

#include <cstdint>

namespace Tarvel
{
class wgaLibraryMemory
{
public:
    wgaLibraryMemory() = delete;

    // The standalone game (application type 1) has no library memory: every
    // allocation then yields null. Off by default. Any thread.
    static void s_setStandalone(bool standalone);
    static bool s_isStandalone();

    // Registers the memory block of a loaded library: frees of pointers inside
    // [block, block + size) are ignored until the block is removed. Any thread.
    static void s_addLoadedBlock(const void* block, uint64_t size);
    // Forgets a block registered with s_addLoadedBlock (unknown blocks ignored).
    static void s_removeLoadedBlock(const void* block);
    // True when address lies inside a registered block.
    static bool s_isInLoadedBlock(const void* address);
};
} // namespace Tarvel
