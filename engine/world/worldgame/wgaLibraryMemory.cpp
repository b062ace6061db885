// wgaLibraryMemory.cpp
#include "engine/world/worldgame/wgaLibraryMemory.h"

#include "common/commoncore/tvLibValueType.h"
#include "common/commoncore/tvMemory.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace Tarvel
{
namespace
{
// Keeps a mutex-guarded list of the address ranges of loaded libraries and a process-wide
// standalone flag, and routes library field memory by the two. Allocation asks the flag and
// otherwise goes to the general heap; freeing asks the list first, so a pointer inside a
// registered range never reaches the heap. A block therefore has to be registered before anything
// inside it is freed.
struct LoadedBlock
{
    uintptr_t m_begin;
    // One past the last byte: a block at 0x1000 of size 0x100 ends at 0x1100, and an address of
    // exactly 0x1100 is outside.
    uintptr_t m_end;
};

std::atomic<bool> s_standalone{false};
std::mutex s_blocksLock;
// A handful of libraries at most: a linear scan is enough.
std::vector<LoadedBlock> s_blocks;
} // namespace

void wgaLibraryMemory::s_setStandalone(bool standalone) { s_standalone.store(standalone, std::memory_order_release); }

bool wgaLibraryMemory::s_isStandalone() { return s_standalone.load(std::memory_order_acquire); }

void wgaLibraryMemory::s_addLoadedBlock(const void* block, uint64_t size)
{
    if (block == nullptr || size == 0)
        return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(block);
    std::lock_guard<std::mutex> lock(s_blocksLock);
    s_blocks.push_back({begin, begin + static_cast<uintptr_t>(size)});
}

void wgaLibraryMemory::s_removeLoadedBlock(const void* block)
{
    const uintptr_t begin = reinterpret_cast<uintptr_t>(block);
    std::lock_guard<std::mutex> lock(s_blocksLock);
    for (size_t i = 0; i < s_blocks.size(); ++i)
    {
        // Only the start address matches, and one entry goes per call, so a block registered twice
        // needs two removals.
        if (s_blocks[i].m_begin == begin)
        {
            s_blocks.erase(s_blocks.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

bool wgaLibraryMemory::s_isInLoadedBlock(const void* address)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(address);
    std::lock_guard<std::mutex> lock(s_blocksLock);
    for (const LoadedBlock& block : s_blocks)
    {
        if (value >= block.m_begin && value < block.m_end)
            return true;
    }
    return false;
}
} // namespace Tarvel

namespace CommonCore
{
void* libraryMemoryAlloc(uint64_t size, const char* file, uint32_t line, const char* tag)
{
    if (Tarvel::wgaLibraryMemory::s_isStandalone())
        return nullptr;
    return memoryAlloc(size, file, line, tag);
}

void libraryMemoryFree(void* block, const char* file, uint32_t line)
{
    // The lookup releases its lock before memoryFree runs, so the heap is never entered with the
    // list locked.
    if (block == nullptr || Tarvel::wgaLibraryMemory::s_isInLoadedBlock(block))
        return;
    memoryFree(block, file, line);
}
} // namespace CommonCore
