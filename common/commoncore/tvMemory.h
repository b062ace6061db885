// tvMemory.h
// The tagged memory interface of the common core. The core declares these
// functions and never implements them: every library that links the core
// supplies its own definitions. The engine's are the real heap; the gameplay
// and store-profile libraries forward each call to the engine through
// tvMemoryInterface, so a block allocated in one library may be freed in
// another.
//
// Every call carries the caller's source file, line and a tag (may be null)
// for reports; the engine's implementation ignores them.
#pragma once

#include <cstdint>

namespace CommonCore
{
// General heap: 16-byte aligned, new blocks filled with 0xCD. Never returns
// null for lack of memory: the engine's out-of-memory report ends the process.
void* memoryAlloc(uint64_t size, const char* file, uint32_t line, const char* tag);
// Size 0 frees the block and returns null; a null block allocates.
void* memoryRealloc(void* block, uint64_t size, const char* file, uint32_t line, const char* tag);
// A null block is ignored.
void memoryFree(void* block, const char* file, uint32_t line);

// Small-text heap (4-byte aligned blocks); only for blocks below 1024 bytes.
char* memoryStringAlloc(uint64_t size, const char* file, uint32_t line, const char* tag);
// Accepts only pointers from memoryStringAlloc, or null.
void memoryStringFree(char* text, const char* file, uint32_t line);

// Page-level allocation for other allocators. Size must be a multiple of the
// page size and alignment 0 or the page size, else null (no report).
// Allocation type 0 = reserve and commit, protection 0 = read-write.
void* memorySystemAlloc(void* handle, uint64_t size, uint64_t alignment, uint32_t allocationType,
                        uint32_t protection, void* address);
// Free type 0 = release the whole region (size ignored).
void memorySystemFree(void* address, void* handle, uint64_t size, uint32_t freeType);

bool memoryIsValidAllocatedMemory(const void* block);
bool memoryIsValidAddress(const void* address);

// The engine's memory services as a virtual table: the one form in which they
// cross a library boundary. Both sides build from this header; slots may only
// be appended.
class tvMemoryInterface
{
public:
    virtual void* alloc(uint64_t size, const char* file, uint32_t line, const char* tag) = 0;
    virtual void* realloc(void* block, uint64_t size, const char* file, uint32_t line, const char* tag) = 0;
    virtual void free(void* block, const char* file, uint32_t line) = 0;
    virtual char* stringAlloc(uint64_t size, const char* file, uint32_t line, const char* tag) = 0;
    virtual void stringFree(char* text, const char* file, uint32_t line) = 0;
    virtual void* systemAlloc(void* handle, uint64_t size, uint64_t alignment, uint32_t allocationType,
                              uint32_t protection, void* address) = 0;
    virtual void systemFree(void* address, void* handle, uint64_t size, uint32_t freeType) = 0;
    virtual bool isValidAllocatedMemory(const void* block) = 0;
    virtual bool isValidAddress(const void* address) = 0;

protected:
    ~tvMemoryInterface() = default;
};

} // namespace CommonCore

// Source location helpers for the tagged calls.
#define TV_ALLOC(size, tag) ::CommonCore::memoryAlloc((size), __FILE__, __LINE__, (tag))
#define TV_FREE(block) ::CommonCore::memoryFree((block), __FILE__, __LINE__)
