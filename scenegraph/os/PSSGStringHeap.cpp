// PSSGStringHeap.cpp
// Page layout: a 32-byte page header, then the block area. Every block has a
// 4-byte header {payload size, link}; free blocks are chained in address
// order by 16-bit offsets from the start of the block area, starting with the
// block at offset 0, which is never handed out (allocations are carved from
// the end of a free block), so a page is empty exactly when that head block
// has its full payload again.
#include "scenegraph/os/PSSGStringHeap.h"

#include "scenegraph/os/PSSGMemoryPoison.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <atomic>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <mutex>
#include <new>

namespace PSSG
{
namespace
{
struct BlockHeader
{
    uint16_t m_size; // payload bytes, a multiple of 4
    uint16_t m_link; // free block: offset of the next free block; in use or last: kNoLink
};
static_assert(sizeof(BlockHeader) == 4);

constexpr uint16_t kNoLink = 0xFFFF;
constexpr uint32_t kPageHeaderSize = 32;
// Payload of the single free block of an empty page.
constexpr uint32_t kEmptyPagePayload = PStringHeap2::kPageSize - kPageHeaderSize - sizeof(BlockHeader);
constexpr uintptr_t kPageMask = ~static_cast<uintptr_t>(PStringHeap2::kPageSize - 1);

// Strings too large for a page come from the engine heap with a 16-byte
// prefix whose last 4 bytes look like a block header with this size. In-page
// sizes are multiples of 4, so the value can never be mistaken for one.
constexpr uint16_t kEngineHeapMarker = 0xFFFE;
constexpr size_t kEngineHeapPrefix = 16;
constexpr size_t kLargestString = UINT32_MAX;
// End of the chain of unused page-index slots.
constexpr uint32_t kNoSlot = UINT32_MAX;

std::atomic<PStringHeap2*> s_instance{nullptr};
// Serialises creation and destruction of the global instance.
std::mutex s_instanceMutex;
// The global instance lives in static storage: creating it must not allocate
// from the engine heap, which creates the string heap while it starts up.
alignas(PStringHeap2) unsigned char s_instanceStorage[sizeof(PStringHeap2)];
} // namespace

// Where the free blocks of a page are, kept beside the page (its layout has
// no room for it): one bit per 4-byte unit of the block area marks each free
// block's header, and the largest free payload is kept per group of 64 units
// and per run of 16 groups. Free finds the free block before a string from
// the bits, and allocation finds the first block that fits in address order
// by skipping whole groups, instead of walking the free list: a page
// fragmented by frees in random order holds thousands of free blocks.
struct PStringHeap2::PageIndex
{
    static constexpr uint32_t kUnits = (kPageSize - kPageHeaderSize) / 4;
    static constexpr uint32_t kGroups = (kUnits + 63) / 64;
    static constexpr uint32_t kGroupsPerRun = 16;
    static constexpr uint32_t kRuns = (kGroups + kGroupsPerRun - 1) / kGroupsPerRun;

    uint64_t m_freeBits[kGroups];
    uint64_t m_usedGroups[(kGroups + 63) / 64]; // groups that hold a free block
    uint16_t m_groupLargest[kGroups];
    uint16_t m_runLargest[kRuns];
};

struct PStringHeap2::Page
{
    Page* m_next;
    uint64_t m_freeBytes;    // sum of the payloads of the free blocks
    uint64_t m_largestFree;  // largest free payload: pages too full are skipped without a walk
    uint32_t m_systemHandle; // what the system allocation handed back with the page (nothing here)
    uint32_t m_indexSlot;    // this page's PageIndex in the heap's table

    BlockHeader* blockAt(uint32_t offset)
    {
        return reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(this) + kPageHeaderSize + offset);
    }
    uint32_t offsetOf(const BlockHeader* block) const
    {
        return static_cast<uint32_t>(reinterpret_cast<const char*>(block) - reinterpret_cast<const char*>(this) -
                                     kPageHeaderSize);
    }
};
namespace
{
using PageIndex = PStringHeap2::PageIndex;

inline uint32_t unitOf(uint32_t offset) { return offset >> 2; }

// The first free block of a group (lowest address first) whose payload is at
// least need; null when none is.
PSSG_HEAP_INTERNAL BlockHeader* firstFitInGroup(PStringHeap2::Page* page, const PageIndex& index, uint32_t group,
                                                uint32_t need)
{
    for (uint64_t bits = index.m_freeBits[group]; bits != 0; bits &= bits - 1)
    {
        BlockHeader* block = page->blockAt((group * 64 + uint32_t(__builtin_ctzll(bits))) * 4);
        if (block->m_size >= need)
            return block;
    }
    return nullptr;
}

// Which of 16 maxima (a run's groups, or the runs) are at least need: bit i
// for values[i].
inline uint32_t atLeastMask(const uint16_t* values, uint32_t need)
{
    if (need > 0xFFFF)
        return 0;
#if defined(__SSE2__)
    // need - value saturates to 0 exactly where value >= need (unsigned).
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(need));
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 8));
    // Two mask bits per value: keep the even ones and close the gaps.
    const __m128i packed = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_subs_epu16(wanted, low), zero),
                                           _mm_cmpeq_epi16(_mm_subs_epu16(wanted, high), zero));
    return uint32_t(_mm_movemask_epi8(packed));
#else
    uint32_t mask = 0;
    for (uint32_t i = 0; i < 16; ++i)
        mask |= uint32_t(values[i] >= need) << i;
    return mask;
#endif
}

// Only the groups that hold a free block are looked at: a page that is
// being filled from its head block has one.
void refreshRun(PageIndex& index, uint32_t run)
{
    static_assert(64 % PageIndex::kGroupsPerRun == 0, "a run's groups share one word of the used-group bits");
    uint16_t largest = 0;
    const uint32_t first = run * PageIndex::kGroupsPerRun;
    const uint64_t runMask = (uint64_t(1) << PageIndex::kGroupsPerRun) - 1;
    for (uint64_t used = (index.m_usedGroups[first / 64] >> (first % 64)) & runMask; used != 0; used &= used - 1)
    {
        const uint32_t group = first + uint32_t(__builtin_ctzll(used));
        largest = index.m_groupLargest[group] > largest ? index.m_groupLargest[group] : largest;
    }
    index.m_runLargest[run] = largest;
}

// A free block of the group now has payload size (it grew, or is new).
inline void raiseGroup(PageIndex& index, uint32_t group, uint16_t size)
{
    index.m_usedGroups[group / 64] |= uint64_t(1) << (group % 64);
    if (size > index.m_groupLargest[group])
        index.m_groupLargest[group] = size;
    uint16_t& run = index.m_runLargest[group / PageIndex::kGroupsPerRun];
    if (size > run)
        run = size;
}

// A free block of the group that had payload size shrank or left the list:
// the maxima are recomputed only when it may have been the largest.
PSSG_HEAP_INTERNAL void lowerGroup(PStringHeap2::Page* page, PageIndex& index, uint32_t group, uint16_t size)
{
    if (index.m_freeBits[group] == 0)
        index.m_usedGroups[group / 64] &= ~(uint64_t(1) << (group % 64));
    const uint16_t before = index.m_groupLargest[group];
    if (size < before)
        return;
    uint16_t largest = 0;
    for (uint64_t bits = index.m_freeBits[group]; bits != 0; bits &= bits - 1)
    {
        const BlockHeader* block = page->blockAt((group * 64 + uint32_t(__builtin_ctzll(bits))) * 4);
        largest = block->m_size > largest ? block->m_size : largest;
    }
    index.m_groupLargest[group] = largest;
    const uint32_t run = group / PageIndex::kGroupsPerRun;
    if (largest < before && before == index.m_runLargest[run])
        refreshRun(index, run);
}

inline void markFree(PageIndex& index, uint32_t offset, uint16_t size)
{
    const uint32_t unit = unitOf(offset);
    index.m_freeBits[unit / 64] |= uint64_t(1) << (unit % 64);
    raiseGroup(index, unit / 64, size);
}

PSSG_HEAP_INTERNAL inline void unmarkFree(PStringHeap2::Page* page, PageIndex& index, uint32_t offset, uint16_t size)
{
    const uint32_t unit = unitOf(offset);
    index.m_freeBits[unit / 64] &= ~(uint64_t(1) << (unit % 64));
    lowerGroup(page, index, unit / 64, size);
}

// The offset of the last free block header before offset (the head block at
// 0 is always free, so there is one for any offset above 0).
uint32_t freeBlockBefore(const PageIndex& index, uint32_t offset)
{
    const uint32_t unit = unitOf(offset);
    uint32_t group = unit / 64;
    const uint64_t below = (uint64_t(1) << (unit % 64)) - 1;
    uint64_t bits = index.m_freeBits[group] & below;
    if (bits == 0)
    {
        // The nearest lower group that holds a free block.
        uint32_t word = group / 64;
        uint64_t used = index.m_usedGroups[word] & ((uint64_t(1) << (group % 64)) - 1);
        while (used == 0)
            used = index.m_usedGroups[--word];
        group = word * 64 + 63 - uint32_t(__builtin_clzll(used));
        bits = index.m_freeBits[group];
    }
    return (group * 64 + 63 - uint32_t(__builtin_clzll(bits))) * 4;
}

uint64_t largestInPage(const PageIndex& index)
{
    uint16_t largest = 0;
    for (uint16_t value : index.m_runLargest)
        largest = value > largest ? value : largest;
    return largest;
}
} // namespace

PStringHeap2::PageIndex* PStringHeap2::indexOf(const Page* page) const { return m_indexes[page->m_indexSlot]; }

PStringHeap2::PStringHeap2()
    : m_pages(nullptr), m_currentPage(nullptr), m_indexes(nullptr), m_indexCount(0), m_indexCapacity(0),
      m_freeSlot(kNoSlot), m_liveIndexes(0)
{
    m_lock.initialize();
}

PStringHeap2::~PStringHeap2()
{
    Page* page = m_pages;
    while (page)
    {
        Page* next = page->m_next;
        PUnpoisonMemory(page, kPageSize);
        PMemorySystem::systemFree(page, nullptr, kPageSize, 0);
        page = next;
    }
    m_pages = nullptr;
    m_currentPage = nullptr;
    for (uint32_t slot = 0; slot < m_indexCount; ++slot)
    {
        if ((reinterpret_cast<uintptr_t>(m_indexes[slot]) & 1) == 0)
            std::free(m_indexes[slot]);
    }
    std::free(m_indexes);
    m_liveIndexes = 0;
    m_indexes = nullptr;
    m_indexCount = m_indexCapacity = 0;
    m_freeSlot = kNoSlot;
    m_lock.terminate();
}

void* PStringHeap2::s_allocate(size_t size, const char*, uint32_t)
{
    PStringHeap2* heap = s_get();
    if (!heap)
    {
        s_create();
        heap = s_get();
    }
    return heap->allocate(size);
}

void PStringHeap2::s_create()
{
    if (s_instance.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> guard(s_instanceMutex);
    if (!s_instance.load(std::memory_order_relaxed))
        s_instance.store(new (s_instanceStorage) PStringHeap2, std::memory_order_release);
}

void PStringHeap2::s_destroy()
{
    std::lock_guard<std::mutex> guard(s_instanceMutex);
    PStringHeap2* heap = s_instance.exchange(nullptr, std::memory_order_acq_rel);
    if (heap)
        heap->~PStringHeap2();
}

PStringHeap2* PStringHeap2::s_get() { return s_instance.load(std::memory_order_acquire); }

void* PStringHeap2::allocate(size_t size)
{
    if (size > kMaxPageString)
    {
        // No page can hold it, and opening pages would never help. The page
        // state is not touched, so no lock is needed.
        // Text lengths are 32-bit throughout the engine: anything beyond is a
        // bad size, refused here rather than ending the process in the
        // engine heap's out-of-memory report.
        if (size > kLargestString)
            return nullptr;
        char* base = static_cast<char*>(PMalloc(size + kEngineHeapPrefix));
        if (!base)
            return nullptr;
        BlockHeader* header = reinterpret_cast<BlockHeader*>(base + kEngineHeapPrefix) - 1;
        header->m_size = kEngineHeapMarker;
        header->m_link = kNoLink;
        return base + kEngineHeapPrefix;
    }

    const uint32_t need = ((static_cast<uint32_t>(size) + 3u) & ~3u) + sizeof(BlockHeader);
    m_lock.lock();
    void* result = nullptr;
    if (m_currentPage)
        result = allocateInPage(m_currentPage, need);
    if (!result)
    {
        for (Page* page = m_pages; page; page = page->m_next)
        {
            if (page == m_currentPage)
                continue;
            result = allocateInPage(page, need);
            if (result)
            {
                m_currentPage = page;
                break;
            }
        }
    }
    if (!result)
    {
        Page* page = createPage();
        if (page)
        {
            m_currentPage = page;
            result = allocateInPage(page, need);
        }
    }
    // Neighbouring blocks share the sanitizer's 8-byte granules, and a free
    // marks its block under the lock: the new block is unmarked under it
    // too, so that no two threads write one granule's mark at once.
    if (result)
        PUnpoisonMemory(result, size);
    m_lock.unlock();
    return result;
}

PSSG_HEAP_INTERNAL void* PStringHeap2::allocateInPage(Page* page, uint32_t need)
{
    if (need > page->m_largestFree)
        return nullptr;
    // First fit in address order: the first free block with a payload of at
    // least need, found through the group maxima.
    PageIndex& index = *indexOf(page);
    // The head block is the lowest: when it fits, it is the first fit.
    BlockHeader* block = page->blockAt(0)->m_size >= need ? page->blockAt(0) : nullptr;
    // Sixteen maxima at a time: the runs, then the groups of a run.
    static_assert(PageIndex::kRuns == 16 && PageIndex::kGroupsPerRun == 16 &&
                      PageIndex::kGroups == PageIndex::kRuns * PageIndex::kGroupsPerRun,
                  "the searches compare sixteen maxima at a time");
    for (uint32_t runs = block == nullptr ? atLeastMask(index.m_runLargest, need) : 0; runs != 0 && block == nullptr;
         runs &= runs - 1)
    {
        const uint32_t first = uint32_t(__builtin_ctz(runs)) * PageIndex::kGroupsPerRun;
        for (uint32_t groups = atLeastMask(index.m_groupLargest + first, need); groups != 0 && block == nullptr;
             groups &= groups - 1)
            block = firstFitInGroup(page, index, first + uint32_t(__builtin_ctz(groups)), need);
    }
    if (block == nullptr)
        return nullptr; // the page's figures disagree with its blocks: treat it as full
    const uint32_t sizeBefore = block->m_size;
    char* blockEnd = reinterpret_cast<char*>(block + 1) + sizeBefore;
    BlockHeader* carved = reinterpret_cast<BlockHeader*>(blockEnd - need);
    carved->m_size = static_cast<uint16_t>(need - sizeof(BlockHeader));
    carved->m_link = kNoLink;
    block->m_size = static_cast<uint16_t>(sizeBefore - need);
    page->m_freeBytes -= need;
    lowerGroup(page, index, unitOf(page->offsetOf(block)) / 64, static_cast<uint16_t>(sizeBefore));
    if (sizeBefore == page->m_largestFree)
        page->m_largestFree = largestInPage(index);
    return carved + 1;
}

PSSG_HEAP_INTERNAL PStringHeap2::Page* PStringHeap2::createPage()
{
    static_assert(sizeof(Page) == kPageHeaderSize);
    // Default allocation type and protection (reserve and commit, read-write)
    // at any address: whole regions start on the 64 KiB granularity. This is
    // what CommonCore::memorySystemAlloc does; calling the system memory
    // manager directly keeps the scene-graph library free of the engine
    // library's hook definitions.
    void* memory = PMemorySystem::systemAlloc(nullptr, kPageSize, 0, 0, 0, nullptr);
    if (!memory)
        return nullptr;
    Page* page = static_cast<Page*>(memory);
    page->m_next = m_pages;
    page->m_freeBytes = kEmptyPagePayload;
    page->m_largestFree = kEmptyPagePayload;
    page->m_systemHandle = 0;
    BlockHeader* head = page->blockAt(0);
    head->m_size = static_cast<uint16_t>(kEmptyPagePayload);
    head->m_link = kNoLink;

    // The index lives as long as the page, in a slot of the heap's table
    // (a free slot holds the next free one, marked by its low bit).
    // The heap's own bookkeeping comes from the C runtime, not from the engine
    // heap, whose statistics count the program's blocks.
    void* indexMemory = std::malloc(sizeof(PageIndex));
    if (!indexMemory)
    {
        PMemorySystem::systemFree(memory, nullptr, kPageSize, 0);
        return nullptr;
    }
    uint32_t slot = m_freeSlot;
    if (slot != kNoSlot)
    {
        m_freeSlot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_indexes[slot]) >> 1);
    }
    else
    {
        if (m_indexCount == m_indexCapacity)
        {
            const uint32_t capacity = m_indexCapacity != 0 ? m_indexCapacity * 2 : 16;
            void* table = std::realloc(m_indexes, sizeof(PageIndex*) * capacity);
            if (!table)
            {
                std::free(indexMemory);
                PMemorySystem::systemFree(memory, nullptr, kPageSize, 0);
                return nullptr;
            }
            m_indexes = static_cast<PageIndex**>(table);
            m_indexCapacity = capacity;
        }
        slot = m_indexCount++;
    }
    m_indexes[slot] = static_cast<PageIndex*>(indexMemory);
    PageIndex& index = *m_indexes[slot];
    std::memset(&index, 0, sizeof(index));
    page->m_indexSlot = slot;
    ++m_liveIndexes;
    // The block area holds no string yet.
    PPoisonMemory(page->blockAt(0), kPageSize - kPageHeaderSize);
    markFree(index, 0, static_cast<uint16_t>(kEmptyPagePayload));

    m_pages = page;
    return page;
}

PSSG_HEAP_INTERNAL void PStringHeap2::releasePage(Page* page)
{
    for (Page** link = &m_pages; *link; link = &(*link)->m_next)
    {
        if (*link == page)
        {
            *link = page->m_next;
            break;
        }
    }
    if (m_currentPage == page)
        m_currentPage = nullptr;
    const uint32_t slot = page->m_indexSlot;
    std::free(m_indexes[slot]);
    if (--m_liveIndexes == 0)
    {
        // The last page went: so does the table, and the heap holds no
        // engine-heap block any more.
        std::free(m_indexes);
        m_indexes = nullptr;
        m_indexCount = m_indexCapacity = 0;
        m_freeSlot = kNoSlot;
    }
    else
    {
        m_indexes[slot] = reinterpret_cast<PageIndex*>((uintptr_t(m_freeSlot) << 1) | 1);
        m_freeSlot = slot;
    }
    // The page may come back to anyone: it leaves unmarked.
    PUnpoisonMemory(page, kPageSize);
    PMemorySystem::systemFree(page, nullptr, kPageSize, 0);
}

PSSG_HEAP_INTERNAL void PStringHeap2::freeInPage(char* string)
{
    // The page is found from the block header, not from the string: a
    // 0-byte string carved at the very end of its page points one past the
    // page, into the next 64 KiB.
    BlockHeader* block = reinterpret_cast<BlockHeader*>(string) - 1;
    Page* page = reinterpret_cast<Page*>(reinterpret_cast<uintptr_t>(block) & kPageMask);
    const uint32_t offset = page->offsetOf(block);
    PageIndex& index = *indexOf(page);
    PPoisonMemory(block, sizeof(BlockHeader) + block->m_size);

    // The free block before it (the head block at offset 0 always is one)
    // and, from its link, the one after it.
    const uint32_t prevOffset = freeBlockBefore(index, offset);
    BlockHeader* prev = page->blockAt(prevOffset);
    BlockHeader* next = prev->m_link == kNoLink ? nullptr : page->blockAt(prev->m_link);

    block->m_link = prev->m_link;
    page->m_freeBytes += block->m_size;
    if (block->m_size > page->m_largestFree)
        page->m_largestFree = block->m_size;
    bool blockListed = true;

    if (next && reinterpret_cast<char*>(block + 1) + block->m_size == reinterpret_cast<char*>(next))
    {
        const uint32_t nextOffset = prev->m_link;
        const uint16_t nextSize = next->m_size;
        block->m_size = static_cast<uint16_t>(block->m_size + sizeof(BlockHeader) + next->m_size);
        block->m_link = next->m_link;
        page->m_freeBytes += sizeof(BlockHeader);
        if (block->m_size > page->m_largestFree)
            page->m_largestFree = block->m_size;
        unmarkFree(page, index, nextOffset, nextSize);
    }

    if (reinterpret_cast<char*>(prev + 1) + prev->m_size == reinterpret_cast<char*>(block))
    {
        prev->m_size = static_cast<uint16_t>(prev->m_size + sizeof(BlockHeader) + block->m_size);
        prev->m_link = block->m_link;
        page->m_freeBytes += sizeof(BlockHeader);
        if (prev->m_size > page->m_largestFree)
            page->m_largestFree = prev->m_size;
        blockListed = false;
        raiseGroup(index, unitOf(prevOffset) / 64, prev->m_size);
    }
    else
    {
        prev->m_link = static_cast<uint16_t>(offset);
    }
    if (blockListed)
        markFree(index, offset, block->m_size);

    if (page->blockAt(0)->m_size == kEmptyPagePayload)
        releasePage(page);
}

namespace
{
// Frees a string that came from the engine heap; false for page strings.
PSSG_HEAP_INTERNAL bool freeFromEngineHeap(const void* string)
{
    const BlockHeader* header = static_cast<const BlockHeader*>(string) - 1;
    if (header->m_size != kEngineHeapMarker)
        return false;
    PFree(const_cast<char*>(static_cast<const char*>(string)) - kEngineHeapPrefix);
    return true;
}
} // namespace

void PStringHeap2::free(const void* string)
{
    if (!string || freeFromEngineHeap(string))
        return;
    m_lock.lock();
    freeInPage(const_cast<char*>(static_cast<const char*>(string)));
    m_lock.unlock();
}

void PStringHeap2::freeMultiple(const char* const* strings, uint32_t count)
{
    if (!strings)
        return;
    m_lock.lock();
    for (uint32_t i = 0; i < count; ++i)
    {
        const char* string = strings[i];
        if (string && !freeFromEngineHeap(string))
            freeInPage(const_cast<char*>(string));
    }
    m_lock.unlock();
}

uint64_t PStringHeap2::getMemoryUsed() { return static_cast<uint64_t>(getPageCount()) * kPageSize; }

uint32_t PStringHeap2::getPageCount()
{
    m_lock.lock();
    uint32_t count = 0;
    for (Page* page = m_pages; page; page = page->m_next)
        ++count;
    m_lock.unlock();
    return count;
}

bool PStringHeap2::ownsPage(const void* page)
{
    // Under the lock: another thread may be releasing pages, and the walk
    // reads the link of every page it passes.
    m_lock.lock();
    bool found = false;
    for (Page* walk = m_pages; walk && !found; walk = walk->m_next)
        found = walk == page;
    m_lock.unlock();
    return found;
}

void PStringHeap2::getStatistics(PStringHeapStatistics& statistics) { statistics = PStringHeapStatistics{}; }

void PStringHeap2::compact() {}

void PStringHeap2::releaseUnusedMemory() {}

void PStringHeap2::synchronize()
{
    m_lock.lock();
    m_lock.unlock();
}

} // namespace PSSG
