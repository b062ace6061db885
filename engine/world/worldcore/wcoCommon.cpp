// Provisional engine memory hooks; the string heap takes over the string calls.
#include "common/commoncore/tvMemory.h"
#include "scenegraph/PSSGMemorySystem.h"

#include <cstdlib>

namespace CommonCore
{
void* memoryAlloc(uint64_t size, const char*, uint32_t, const char*) { return PSSG::PMalloc(size); }
void* memoryRealloc(void* block, uint64_t size, const char*, uint32_t, const char*) { return PSSG::PRealloc(block, size); }
void memoryFree(void* block, const char*, uint32_t) { PSSG::PFree(block); }
char* memoryStringAlloc(uint64_t size, const char*, uint32_t, const char*) { return static_cast<char*>(std::malloc(size ? size : 1)); }
void memoryStringFree(char* text, const char*, uint32_t) { std::free(text); }
void* memorySystemAlloc(void*, uint64_t, uint64_t, uint32_t, uint32_t, void*) { return nullptr; }
void memorySystemFree(void*, void*, uint64_t, uint32_t) {}
bool memoryIsValidAllocatedMemory(const void* block) { return block != nullptr; }
bool memoryIsValidAddress(const void*) { return true; }
} // namespace CommonCore
