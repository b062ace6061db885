// PSSGPagedStackAllocator.h
// Bump allocator over pages taken from the engine heap, for scratch memory
// whose life ends all at once (a task worker's per-job data). Allocations are
// never freed one by one: reset rewinds to the first page and keeps the
// pages for the next generation, destroy gives them back.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
// Not thread-safe: one owner thread at a time.
class TV_EXPORT PPagedStackAllocator
{
public:
    PPagedStackAllocator() = default;
    ~PPagedStackAllocator() { destroy(); }
    PPagedStackAllocator(const PPagedStackAllocator&) = delete;
    PPagedStackAllocator& operator=(const PPagedStackAllocator&) = delete;

    // Sets the page size (131072 for the task workers); no page is taken
    // yet. Frees the pages of an earlier use.
    void initialize(size_t pageSize);
    // size bytes aligned to alignment (a power of two up to 64; 0 means 16).
    // A request that does not fit the current page moves to the next kept
    // page with room, or takes a new page of max(page size, size + 64) bytes
    // from the engine heap. Null for a refused alignment.
    void* allocate(size_t size, size_t alignment = 16);
    // Starts a new generation: every earlier allocation is dead, the pages
    // are kept.
    void reset();
    // Frees all pages; the page size is kept.
    void destroy();

    uint32_t getGeneration() const { return m_generation; }
    size_t getPageCount() const { return m_pageCount; }
    size_t getPageBytes() const { return m_pageBytes; }
    // Bytes handed out in this generation, and the most in any generation.
    size_t getUsedBytes() const { return m_usedBytes; }
    size_t getPeakUsedBytes() const { return m_peakUsedBytes; }

private:
    struct PPage
    {
        PPage* next;
        size_t capacity; // bytes behind the page header
    };
    // Keeps the data of every page 64-byte aligned.
    static constexpr size_t c_pageHeaderSize = 64;
    static constexpr size_t c_maxAlignment = 64;

    PPage* m_pages = nullptr;   // owned list, in the order they were taken
    PPage* m_current = nullptr; // page being filled, null before the first
    size_t m_offset = 0;        // bytes used in m_current
    size_t m_pageSize = 0;
    size_t m_pageCount = 0;
    size_t m_pageBytes = 0; // sum of the page sizes taken from the heap
    uint32_t m_generation = 0;
    size_t m_usedBytes = 0;
    size_t m_peakUsedBytes = 0;
};

} // namespace PSSG
