// wcoCommon.cpp
// The engine's implementation of the core library's memory hooks: general
// memory from the engine heap, short texts from the string heap, page-level
// memory from the engine heap's system memory manager. The caller's file,
// line and tag are accepted for the other libraries' reports and ignored.
#include "common/commoncore/tvMemory.h"
#include "scenegraph/PSSGMemorySystem.h"
#include "scenegraph/PSSGStringHeap.h"

namespace CommonCore
{
void* memoryAlloc(uint64_t size, const char*, uint32_t, const char*) { return PSSG::PMalloc(size, 16); }

void* memoryRealloc(void* block, uint64_t size, const char*, uint32_t, const char*)
{
    return PSSG::PRealloc(block, size);
}

void memoryFree(void* block, const char*, uint32_t) { PSSG::PFree(block); }

char* memoryStringAlloc(uint64_t size, const char* file, uint32_t line, const char*)
{
    // The core's strings may be built before the executable pre-initialises
    // the engine (static constructors): bring up the heaps on first use.
    if (!PSSG::PStringHeap2::s_get())
        Tarvel::tviPreInitEngine();
    return static_cast<char*>(PSSG::PStringHeap2::s_allocate(size, file, line));
}

void memoryStringFree(char* text, const char*, uint32_t)
{
    PSSG::PStringHeap2* heap = PSSG::PStringHeap2::s_get();
    if (text && heap)
        heap->free(text);
}

void* memorySystemAlloc(void* handle, uint64_t size, uint64_t alignment, uint32_t allocationType, uint32_t protection,
                        void* address)
{
    return PSSG::PMemorySystem::systemAlloc(handle, size, alignment, allocationType, protection, address);
}

void memorySystemFree(void* address, void* handle, uint64_t size, uint32_t freeType)
{
    PSSG::PMemorySystem::systemFree(address, handle, size, freeType);
}

bool memoryIsValidAllocatedMemory(const void* block)
{
    return PSSG::PMemorySystem::memoryIsValidAllocatedMemory(block);
}

bool memoryIsValidAddress(const void* address) { return PSSG::PMemorySystem::memoryIsValidAddress(address); }
} // namespace CommonCore
