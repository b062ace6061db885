// PSSGStringHeap.h
// The process-wide heap of short strings (object names and the small buffers
// of the core strings): 64 KiB pages packed with 4-byte-aligned blocks, a page
// returned to the system as soon as its last string is freed.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PStringHeap2
{
public:
    // Storage of at least size bytes from the global heap; null on failure.
    TV_EXPORT static void* s_allocate(size_t size, const char* file, uint32_t line);
    // Creates the global instance when there is none.
    TV_EXPORT static void s_create();
    // Destroys the global instance (returns every page) and clears it.
    TV_EXPORT static void s_destroy();
    // The global instance, or null before s_create.
    TV_EXPORT static PStringHeap2* s_get();
};

} // namespace PSSG
