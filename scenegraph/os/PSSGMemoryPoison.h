// PSSGMemoryPoison.h
// Marks the engine's own heap memory that no caller may touch (free blocks,
// block headers, chunk slack, the bytes past a request) for AddressSanitizer,
// which cannot see inside memory that the heaps carve from their own pages.
// In other builds every operation is empty. The heaps read their own marked
// memory only inside functions marked PSSG_HEAP_INTERNAL.
#pragma once

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PSSG_HEAP_POISONING 1
#endif
#endif
#if !defined(PSSG_HEAP_POISONING) && defined(__SANITIZE_ADDRESS__)
#define PSSG_HEAP_POISONING 1
#endif

#if defined(PSSG_HEAP_POISONING)
#include <sanitizer/asan_interface.h>
#define PSSG_HEAP_INTERNAL __attribute__((no_sanitize_address))
#else
#define PSSG_HEAP_INTERNAL
#endif

namespace PSSG
{
#if defined(PSSG_HEAP_POISONING)
constexpr bool c_heapPoisoning = true;
// The sanitizer tracks memory in 8-byte granules: a granule can only have a
// usable prefix, so a range that starts inside a granule whose first bytes
// are in use is marked from its start on, and one that ends inside a granule
// whose last bytes are in use stops short of it.
inline void PPoisonMemory(const void* address, size_t size) { __asan_poison_memory_region(address, size); }
inline void PUnpoisonMemory(const void* address, size_t size) { __asan_unpoison_memory_region(address, size); }
// The bytes from address that a caller may read: up to the first marked one.
inline size_t PUsableBytes(const void* address, size_t size)
{
    const void* poisoned = __asan_region_is_poisoned(const_cast<void*>(address), size);
    return poisoned == nullptr ? size : size_t(static_cast<const char*>(poisoned) - static_cast<const char*>(address));
}
#else
constexpr bool c_heapPoisoning = false;
inline void PPoisonMemory(const void*, size_t) {}
inline void PUnpoisonMemory(const void*, size_t) {}
inline size_t PUsableBytes(const void*, size_t size) { return size; }
#endif
} // namespace PSSG
