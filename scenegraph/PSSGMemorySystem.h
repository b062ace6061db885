// PSSGMemorySystem.h
// Entry points of the engine heap, the one general-purpose allocator of the
// engine library (and, through forwarding, of the other two libraries).
// Blocks are 16-byte aligned unless a larger alignment is asked for; new
// blocks from PMalloc are filled with 0xCD. Running out of memory never
// returns null to the caller: the heap's out-of-memory report ends the
// process.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
// Alignment below 16 is raised to 16.
TV_EXPORT void* PMalloc(size_t size);
TV_EXPORT void* PMalloc(size_t size, size_t alignment);
// Size 0 frees (when not null) and returns null; a null block allocates.
// Reallocated memory is not filled.
TV_EXPORT void* PRealloc(void* block, size_t size);
TV_EXPORT void* PRealloc(void* block, size_t size, size_t alignment);
// Null is ignored.
TV_EXPORT void PFree(void* block);
// Total size recorded in the block header: the request plus the alignment
// reserve (16 for the default alignment). 0 for null.
TV_EXPORT size_t PMemSize(const void* block);
// Bytes the caller may use behind the pointer (never less than the request).
// 0 for null.
TV_EXPORT size_t PMemUsableSize(const void* block);

} // namespace PSSG

namespace Tarvel
{
// Creates the engine heap and then the string heap; nothing when the heap
// exists. Called first by the executable, harmless when called again.
TV_EXPORT void tviPreInitEngine();
} // namespace Tarvel
