// tvMemoryForward.cpp
// The tagged memory interface of a library that is not the engine: every call
// goes to the engine's heap through its tvMemoryInterface, so that memory may
// change hands between libraries. The engine hands its interface over
// explicitly (tvBindEngineMemory); until it has, the first call looks the
// engine up among the libraries already loaded in the process, which covers
// allocations made while this library is being loaded.
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvMemory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace
{
std::atomic<CommonCore::tvMemoryInterface*> s_engineMemory{nullptr};

CommonCore::tvMemoryInterface* engineMemory()
{
    CommonCore::tvMemoryInterface* memory = s_engineMemory.load(std::memory_order_acquire);
    if (memory)
        return memory;
    using Getter = CommonCore::tvMemoryInterface* (*)();
    auto getter = reinterpret_cast<Getter>(dlsym(RTLD_DEFAULT, "tviGetMemoryInterface"));
    memory = getter ? getter() : nullptr;
    if (!memory)
    {
        // No engine, no heap: nothing sensible can continue.
        std::fputs("Fatal: the engine's memory interface is not available to this library.\n", stderr);
        std::abort();
    }
    s_engineMemory.store(memory, std::memory_order_release);
    return memory;
}
} // namespace

// Called by the engine right after loading this library.
extern "C" TV_EXPORT void tvBindEngineMemory(CommonCore::tvMemoryInterface* memory)
{
    s_engineMemory.store(memory, std::memory_order_release);
}

namespace CommonCore
{
void* memoryAlloc(uint64_t size, const char* file, uint32_t line, const char* tag)
{
    return engineMemory()->alloc(size, file, line, tag);
}

void* memoryRealloc(void* block, uint64_t size, const char* file, uint32_t line, const char* tag)
{
    return engineMemory()->realloc(block, size, file, line, tag);
}

void memoryFree(void* block, const char* file, uint32_t line)
{
    if (block)
        engineMemory()->free(block, file, line);
}

char* memoryStringAlloc(uint64_t size, const char* file, uint32_t line, const char* tag)
{
    return engineMemory()->stringAlloc(size, file, line, tag);
}

void memoryStringFree(char* text, const char* file, uint32_t line)
{
    if (text)
        engineMemory()->stringFree(text, file, line);
}

void* memorySystemAlloc(void* handle, uint64_t size, uint64_t alignment, uint32_t allocationType,
                        uint32_t protection, void* address)
{
    return engineMemory()->systemAlloc(handle, size, alignment, allocationType, protection, address);
}

void memorySystemFree(void* address, void* handle, uint64_t size, uint32_t freeType)
{
    engineMemory()->systemFree(address, handle, size, freeType);
}

bool memoryIsValidAllocatedMemory(const void* block)
{
    return engineMemory()->isValidAllocatedMemory(block);
}

bool memoryIsValidAddress(const void* address)
{
    return engineMemory()->isValidAddress(address);
}
} // namespace CommonCore
