// PSSGStringHeap.h
// The process-wide heap of short strings (object names and the small buffers
// of the core strings): 64 KiB pages packed with 4-byte-aligned blocks, a page
// returned to the system as soon as its last string is freed. Blocks are only
// 4-byte aligned, and free accepts only pointers that allocate handed out (or
// null): neither foreign pointers nor double frees are detected.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGOS.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
// What the statistics query reports. The heap keeps no counters, so every
// field is 0; the record exists for the memory report's uniform interface.
struct PStringHeapStatistics
{
    uint64_t m_allocationCount;
    uint64_t m_bytesAllocated;
    uint64_t m_peakBytesAllocated;
    uint64_t m_wastedBytes;
};

class PStringHeap2
{
public:
    // Size of a page, and the alignment of every page (the system's 64 KiB
    // allocation granularity), so a string's page is its address with the low
    // 16 bits cleared.
    static constexpr uint32_t kPageSize = 65536;
    // Largest request a page can serve: the page less its 32-byte header and
    // one 4-byte block header. Larger requests go to the engine heap.
    static constexpr uint32_t kMaxPageString = kPageSize - 32 - 4 - 4;

    PStringHeap2();
    // Returns every page to the system, strings still in use or not.
    virtual ~PStringHeap2();

    PStringHeap2(const PStringHeap2&) = delete;
    PStringHeap2& operator=(const PStringHeap2&) = delete;

    // Storage of at least size bytes from the global heap (created on first
    // use); file and line are ignored. Null when no memory can be had.
    TV_EXPORT static void* s_allocate(size_t size, const char* file, uint32_t line);
    // Creates the global instance when there is none; safe to call from any
    // thread and any number of times.
    TV_EXPORT static void s_create();
    // Destroys the global instance (returns every page) and clears it. No
    // other thread may be using the heap.
    TV_EXPORT static void s_destroy();
    // The global instance, or null before s_create.
    TV_EXPORT static PStringHeap2* s_get();

    // At least size bytes, 4-byte aligned. Requests above kMaxPageString are
    // served by the engine heap (16-byte aligned) and freed through free like
    // any other string. Null when no page can be obtained, or for a size
    // above 4 GiB - 1.
    TV_EXPORT void* allocate(size_t size);
    // Returns one string's storage; null is ignored without taking the lock.
    TV_EXPORT void free(const void* string);
    // Frees count strings under one lock; null entries are skipped.
    TV_EXPORT void freeMultiple(const char* const* strings, uint32_t count);

    // Pages held times kPageSize (strings served by the engine heap are not
    // counted).
    TV_EXPORT uint64_t getMemoryUsed();
    TV_EXPORT uint32_t getPageCount();
    // Whether page (a page start address) is one of this heap's pages.
    TV_EXPORT bool ownsPage(const void* page);

    // Always all zeros: the heap keeps no statistics.
    TV_EXPORT void getStatistics(PStringHeapStatistics& statistics);
    // Maintenance hooks of the memory services; pages are already released
    // eagerly, so there is nothing to do.
    TV_EXPORT void compact();
    TV_EXPORT void releaseUnusedMemory();
    // Takes and releases the lock: returns once every operation that another
    // thread had started on the heap has finished.
    TV_EXPORT void synchronize();

    // A page and the index of its free blocks; their layouts belong to the
    // implementation.
    struct Page;
    struct PageIndex;

private:
    void* allocateInPage(Page* page, uint32_t need);
    void freeInPage(char* string);
    Page* createPage();
    void releasePage(Page* page);
    PageIndex* indexOf(const Page* page) const;

    Page* m_pages;       // newest first
    Page* m_currentPage; // the page of the last allocation, or null
    PCriticalSection m_lock;
    // The index of each page, by the slot the page records (unused slots
    // are chained from m_freeSlot); the table goes with the last page.
    PageIndex** m_indexes;
    uint32_t m_indexCount;
    uint32_t m_indexCapacity;
    uint32_t m_freeSlot;
    uint32_t m_liveIndexes;
};

} // namespace PSSG
