// wcoMemoryInterface.cpp
// The engine's memory services as the virtual table that the gameplay and
// store-profile libraries forward their tagged memory calls to.
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvMemory.h"

namespace
{
// Passes each virtual call straight to the matching CommonCore memory function, with the arguments
// unchanged and in the same order, and hands back whatever that function returns. The class has no
// fields, so it adds no state of its own, and the rules on size, null and failure are those of the
// CommonCore functions. Callers reach the single instance below through tviGetMemoryInterface and
// see just the abstract base, which lets the class itself stay private to the translation unit.
class wcoMemoryInterface final : public CommonCore::tvMemoryInterface
{
public:
    void* alloc(uint64_t size, const char* file, uint32_t line, const char* tag) override
    {
        return CommonCore::memoryAlloc(size, file, line, tag);
    }
    void* realloc(void* block, uint64_t size, const char* file, uint32_t line, const char* tag) override
    {
        return CommonCore::memoryRealloc(block, size, file, line, tag);
    }
    void free(void* block, const char* file, uint32_t line) override { CommonCore::memoryFree(block, file, line); }
    char* stringAlloc(uint64_t size, const char* file, uint32_t line, const char* tag) override
    {
        return CommonCore::memoryStringAlloc(size, file, line, tag);
    }
    void stringFree(char* text, const char* file, uint32_t line) override
    {
        CommonCore::memoryStringFree(text, file, line);
    }
    // The handle comes first here and the address last, while systemFree takes the address first
    // and the handle second. Both are void pointers, so the compiler will not catch a swap.
    void* systemAlloc(void* handle, uint64_t size, uint64_t alignment, uint32_t allocationType, uint32_t protection,
                      void* address) override
    {
        return CommonCore::memorySystemAlloc(handle, size, alignment, allocationType, protection, address);
    }
    void systemFree(void* address, void* handle, uint64_t size, uint32_t freeType) override
    {
        CommonCore::memorySystemFree(address, handle, size, freeType);
    }
    bool isValidAllocatedMemory(const void* block) override { return CommonCore::memoryIsValidAllocatedMemory(block); }
    bool isValidAddress(const void* address) override { return CommonCore::memoryIsValidAddress(address); }
};

wcoMemoryInterface s_memoryInterface;
} // namespace

// The interface lives in static storage for the whole life of the library.
extern "C" TV_EXPORT CommonCore::tvMemoryInterface* tviGetMemoryInterface()
{
    return &s_memoryInterface;
}
