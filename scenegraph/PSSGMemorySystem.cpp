// Provisional engine heap over malloc, replaced by the real size-class heap.
#include "scenegraph/PSSGMemorySystem.h"

#include <cstdlib>
#include <cstring>

namespace PSSG
{
namespace
{
struct Header
{
    size_t total;
    size_t offset;
};
} // namespace

void* PMalloc(size_t size) { return PMalloc(size, 16); }

void* PMalloc(size_t size, size_t alignment)
{
    if (alignment < 16)
        alignment = 16;
    size_t total = size + alignment + sizeof(Header);
    char* raw = static_cast<char*>(std::malloc(total));
    uintptr_t user = (reinterpret_cast<uintptr_t>(raw) + sizeof(Header) + alignment - 1) & ~(alignment - 1);
    Header* h = reinterpret_cast<Header*>(user) - 1;
    h->total = size + 16;
    h->offset = user - reinterpret_cast<uintptr_t>(raw);
    std::memset(reinterpret_cast<void*>(user), 0xCD, size);
    return reinterpret_cast<void*>(user);
}

void PFree(void* block)
{
    if (!block)
        return;
    Header* h = static_cast<Header*>(block) - 1;
    std::free(static_cast<char*>(block) - h->offset);
}

size_t PMemSize(const void* block) { return block ? (static_cast<const Header*>(block) - 1)->total : 0; }
size_t PMemUsableSize(const void* block) { return block ? PMemSize(block) - 16 : 0; }

void* PRealloc(void* block, size_t size) { return PRealloc(block, size, 16); }

void* PRealloc(void* block, size_t size, size_t alignment)
{
    if (size == 0)
    {
        PFree(block);
        return nullptr;
    }
    void* fresh = PMalloc(size, alignment);
    if (block)
    {
        size_t old = PMemUsableSize(block);
        std::memcpy(fresh, block, old < size ? old : size);
        PFree(block);
    }
    return fresh;
}

} // namespace PSSG
