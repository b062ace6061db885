// PSSGFreeList.cpp
#include "scenegraph/os/PSSGFreeList.h"

#include "scenegraph/os/PSSGMemoryPoison.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>
#include <strings.h>

namespace PSSG
{
namespace
{
// The scene graph's debug print. Release builds of the engine print nothing;
// the texts are kept (and their arguments checked) so that a debugging build
// can route them to the debugger output here.
__attribute__((format(printf, 1, 2))) void debugPrint(const char* format, ...) { (void)format; }

// Free blocks may be of any size of at least 8 bytes, so their link word is
// not necessarily aligned: read and write it bytewise (and not through
// memcpy: a free block is marked unusable in the sanitizer build).
PSSG_HEAP_INTERNAL void* loadLink(const void* block)
{
    // Shifts build the address from its lowest byte upwards, the order in which storeLink wrote
    // it, so the pair agrees whatever the byte order or alignment.
    const unsigned char* bytes = static_cast<const unsigned char*>(block);
    uintptr_t next = 0;
    for (size_t byte = 0; byte < sizeof(next); ++byte)
        next |= uintptr_t(bytes[byte]) << (8 * byte);
    return reinterpret_cast<void*>(next);
}

// The counterpart of loadLink. It overwrites the block's first pointer-sized bytes, so it may only
// be used on a block nobody holds.
PSSG_HEAP_INTERNAL void storeLink(void* block, void* next)
{
    unsigned char* bytes = static_cast<unsigned char*>(block);
    const uintptr_t value = reinterpret_cast<uintptr_t>(next);
    for (size_t byte = 0; byte < sizeof(value); ++byte)
        bytes[byte] = static_cast<unsigned char>(value >> (8 * byte));
}

// A free block's run, or -1 when it lies in none.
int32_t findRun(const PFreeList::PRun* runs, int32_t runCount, size_t elementSize, const void* block)
{
    const auto address = reinterpret_cast<uintptr_t>(block);
    for (int32_t i = 0; i < runCount; ++i)
    {
        const auto start = reinterpret_cast<uintptr_t>(runs[i].m_start);
        // The range is half open: with a run at 1000 holding 4 blocks of 16 bytes, 1063 belongs to
        // it and 1064 does not, so adjoining runs cannot both claim an address.
        if (address >= start && address < start + static_cast<size_t>(runs[i].m_count) * elementSize)
            return i;
    }
    return -1;
}
} // namespace

// ---- PFreeList ---------------------------------------------------------------

PFreeList::PFreeList(int32_t elementSize, int32_t growth, const char* typeName, int32_t initialCount)
    : m_head(nullptr), m_elementSize(std::max<int32_t>(elementSize, sizeof(void*))), m_growth(growth),
      m_typeName(typeName), m_runCount(0), m_runs(nullptr), m_inUse(0), m_initialCount(initialCount)
{
}

// When a derived destructor has already called releaseRuns, the run count is 0 and no run is given
// back twice.
PFreeList::~PFreeList() { releaseRuns(); }

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, so callers test for null instead of catching an exception.
void* PFreeList::operator new(size_t size) noexcept { return PMalloc(size); }

void PFreeList::operator delete(void* memory) { PFree(memory); }

void* PFreeList::allocateRun(size_t size, void** cookie)
{
    (void)cookie;
    return PMalloc(size);
}

void PFreeList::freeRun(void* memory, void* cookie, size_t size)
{
    (void)cookie;
    (void)size;
    PFree(memory);
}

void PFreeList::releaseRuns()
{
    for (int32_t i = 0; i < m_runCount; ++i)
    {
        const size_t bytes = static_cast<size_t>(m_runs[i].m_count) * m_elementSize;
        // The run may still hold blocks marked unusable; the marks are lifted before the memory
        // goes back to whoever supplied it.
        PUnpoisonMemory(m_runs[i].m_start, bytes);
        freeRun(m_runs[i].m_start, m_runs[i].m_cookie, bytes);
    }
    PFree(m_runs);
    m_runs = nullptr;
    // With the count at 0 the next allocate treats its run as the first one again and uses
    // m_initialCount if that is set.
    m_runCount = 0;
    m_inUse = 0;
    m_head = nullptr;
}

bool PFreeList::allocateBlock(int32_t count)
{
    // This is also what makes allocate return null for a pool whose growth is 0 or negative.
    if (count <= 0)
        return false;
    const size_t elementSize = static_cast<size_t>(m_elementSize);
    const size_t bytes = static_cast<size_t>(count) * elementSize;
    void* cookie = nullptr;
    unsigned char* memory = nullptr;
    PRun* runs = nullptr;
    {
        // The scope covers the run as well as the run array, so both allocations are made under
        // the reason given to keepRunsFor.
        PKeptMemoryScope kept(m_keptBecause);
        memory = static_cast<unsigned char*>(allocateRun(bytes, &cookie));
        // The array grows by one record per run. The result stays in a local until it is checked,
        // so a failure does not overwrite m_runs.
        if (memory)
            runs = static_cast<PRun*>(PRealloc(m_runs, (static_cast<size_t>(m_runCount) + 1) * sizeof(PRun)));
    }
    if (!memory)
        return false;
    if (!runs)
    {
        // Without a record the run could never be found again, so it is handed straight back and
        // the pool keeps its former state.
        freeRun(memory, cookie, bytes);
        return false;
    }
    m_runs = runs;
    m_runs[m_runCount++] = PRun{memory, cookie, count};

    // With 4 blocks of 16 bytes this links offset 0 to 16, 16 to 32 and 32 to 48. The last block
    // is linked separately, to the old head.
    for (int32_t i = 0; i + 1 < count; ++i)
        storeLink(memory + i * elementSize, memory + (i + 1) * elementSize);
    // Joining the old head keeps blocks that were already free reachable when allocateBlock is
    // called on a pool that is not empty.
    storeLink(memory + (count - 1) * elementSize, m_head);
    m_head = memory;
    // Every block of the run is free: nobody's until allocate hands it out.
    PPoisonMemory(memory, bytes);
    return true;
}

void* PFreeList::allocate()
{
    if (!m_head)
    {
        // With an initial count of 100 and a growth of 20, the first run has 100 blocks and later
        // ones 20. A pool purged down to no runs starts with 100 again.
        const int32_t count = (m_runCount == 0 && m_initialCount != 0) ? m_initialCount : m_growth;
        // allocateBlock is not virtual, so this is the base version even in a thread-safe pool,
        // whose allocate already holds the lock.
        if (!allocateBlock(count))
            return nullptr;
    }
    void* block = m_head;
    // The link must be read before the caller gets the block, since the caller may overwrite it.
    // The old link bytes are left in the block.
    m_head = loadLink(block);
    ++m_inUse;
    PUnpoisonMemory(block, static_cast<size_t>(m_elementSize));
    return block;
}

// The block must not be null and must be out at the moment: a block already at the head would be
// linked to itself. The list is last in, first out, so the next allocate returns this block.
void PFreeList::free(void* block)
{
    storeLink(block, m_head);
    PPoisonMemory(block, static_cast<size_t>(m_elementSize));
    m_head = block;
    --m_inUse;
}

PResult PFreeList::reportUnfreed(bool quick) const
{
    if (quick)
    {
        if (m_inUse == 0)
            return PE_RESULT_NO_ERROR;
        debugPrint("Freelist for type %s has %d unfreed elements\n", m_typeName, m_inUse);
        return PE_RESULT_UNKNOWN_ERROR;
    }
    if (m_runCount == 0)
        return PE_RESULT_NO_ERROR;

    // Mark the free blocks run by run, then look for the first unmarked one:
    // one pass over the free list instead of one per block.
    const size_t elementSize = static_cast<size_t>(m_elementSize);
    // One mark byte per block, with the runs laid end to end in array order.
    size_t total = 0;
    for (int32_t i = 0; i < m_runCount; ++i)
        total += static_cast<size_t>(m_runs[i].m_count);
    auto* marks = static_cast<unsigned char*>(PMalloc(total));
    // Without memory for the marks, the in-use count decides, as in the quick check, but nothing
    // is printed.
    if (!marks)
        return m_inUse == 0 ? PE_RESULT_NO_ERROR : PE_RESULT_UNKNOWN_ERROR;
    std::memset(marks, 0, total);

    for (void* block = m_head; block; block = loadLink(block))
    {
        const int32_t run = findRun(m_runs, m_runCount, elementSize, block);
        if (run < 0)
            continue;
        // The block's position in its run plus the sizes of the runs before it. With runs of 4 and
        // 8 blocks, the third block of the second run gets 2 + 4 = 6.
        size_t index =
            (reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(m_runs[run].m_start)) / elementSize;
        for (int32_t i = 0; i < run; ++i)
            index += static_cast<size_t>(m_runs[i].m_count);
        marks[index] = 1;
    }

    PResult result = PE_RESULT_NO_ERROR;
    size_t index = 0;
    for (int32_t i = 0; i < m_runCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        // index is not reset between runs, which keeps it in step with the numbering used when the
        // marks were set. Only the first unfreed block is reported.
        for (int32_t j = 0; j < m_runs[i].m_count; ++j, ++index)
        {
            if (!marks[index])
            {
                debugPrint("Freelist for type %s has unfreed element %p\n", m_typeName,
                           static_cast<unsigned char*>(m_runs[i].m_start) + j * elementSize);
                result = PE_RESULT_UNKNOWN_ERROR;
                break;
            }
        }
    }
    PFree(marks);
    return result;
}

// Splits the free list into one chain per run, gives back the runs whose chain holds all their
// blocks, and joins the other chains into a new free list. m_inUse stays as it is, because only
// free blocks go away.
void PFreeList::purgeMemory()
{
    if (m_runCount == 0)
        return;
    struct Bucket
    {
        uintptr_t m_start;
        uintptr_t m_end;
        int32_t m_freeCount;
        void* m_chainHead;
        void* m_chainTail;
    };
    auto* buckets = static_cast<Bucket*>(PMalloc(static_cast<size_t>(m_runCount) * sizeof(Bucket)));
    // Nothing has been relinked yet, so leaving here keeps the free list whole.
    if (!buckets)
        return;
    const size_t elementSize = static_cast<size_t>(m_elementSize);
    for (int32_t i = 0; i < m_runCount; ++i)
    {
        const auto start = reinterpret_cast<uintptr_t>(m_runs[i].m_start);
        buckets[i] = Bucket{start, start + static_cast<size_t>(m_runs[i].m_count) * elementSize, 0, nullptr, nullptr};
    }

    // Sort the free list into the buckets; a block outside every run is dropped.
    void* block = m_head;
    while (block)
    {
        // storeLink below overwrites this block's link, so the successor has to be fetched first.
        void* next = loadLink(block);
        const int32_t run = findRun(m_runs, m_runCount, elementSize, block);
        if (run >= 0)
        {
            Bucket& bucket = buckets[run];
            storeLink(block, bucket.m_chainHead);
            // Blocks are pushed at the front, so the first one to arrive stays last. Remembering
            // it lets the whole chain be joined later without walking it.
            if (!bucket.m_chainHead)
                bucket.m_chainTail = block;
            bucket.m_chainHead = block;
            ++bucket.m_freeCount;
        }
        block = next;
    }
    // Every listed block is now in a bucket or dropped; the list is rebuilt from the runs that
    // stay.
    m_head = nullptr;

    // The downward walk keeps buckets and runs matched: a removal only changes the record at i,
    // and the indexes still to come are below it.
    for (int32_t i = m_runCount - 1; i >= 0; --i)
    {
        if (buckets[i].m_freeCount == m_runs[i].m_count)
        {
            const size_t bytes = static_cast<size_t>(m_runs[i].m_count) * elementSize;
            PUnpoisonMemory(m_runs[i].m_start, bytes);
            freeRun(m_runs[i].m_start, m_runs[i].m_cookie, bytes);
            // The last record (already visited, as the walk goes downwards) takes its place.
            m_runs[i] = m_runs[m_runCount - 1];
            --m_runCount;
        }
        else if (buckets[i].m_chainHead)
        {
            // The chain's tail is linked to what has been collected so far, then its head becomes
            // the list head, at the same cost for any chain length.
            storeLink(buckets[i].m_chainTail, m_head);
            m_head = buckets[i].m_chainHead;
        }
    }
    // Keeps the rule that m_runs is null when the pool has no run.
    if (m_runCount == 0)
    {
        PFree(m_runs);
        m_runs = nullptr;
    }
    PFree(buckets);
}

// ---- PFreeListCounted --------------------------------------------------------

PFreeListCounted::PFreeListCounted(int32_t elementSize, int32_t growth, const char* typeName)
    : PFreeList(elementSize, growth, typeName, 0), m_current(0), m_peak(0)
{
}

// Hides the base method rather than overriding it: a call through a PFreeList pointer or reference
// would bypass the counts. The same holds for free.
void* PFreeListCounted::allocate()
{
    void* block = PFreeList::allocate();
    // A failed allocation must not raise the count or the peak.
    if (block)
    {
        ++m_current;
        m_peak = std::max(m_peak, m_current);
    }
    return block;
}

void PFreeListCounted::free(void* block)
{
    PFreeList::free(block);
    --m_current;
}

// ---- PFreeListThreadSafe -----------------------------------------------------

PFreeListThreadSafe::PFreeListThreadSafe(int32_t elementSize, int32_t growth, const char* typeName,
                                         int32_t initialCount)
    : PFreeList(elementSize, growth, typeName, initialCount)
{
    // The lock has to be set up before the first call of any locking method.
    m_lock.initialize();
}

PFreeListThreadSafe::~PFreeListThreadSafe()
{
    // Done here so that the runs are gone before the lock is closed; the base destructor then
    // finds none. The lock is not taken, so no other thread may still be using the pool.
    releaseRuns();
    m_lock.terminate();
}

void* PFreeListThreadSafe::allocate()
{
    m_lock.lock();
    // The base call may grow the pool, so a run allocation can happen while other threads wait for
    // the lock.
    void* block = PFreeList::allocate();
    m_lock.unlock();
    return block;
}

void PFreeListThreadSafe::free(void* block)
{
    m_lock.lock();
    PFreeList::free(block);
    m_lock.unlock();
}

// For callers that add a run directly. Growth from within allocate goes through the base method
// and does not pass here.
bool PFreeListThreadSafe::allocateBlock(int32_t count)
{
    m_lock.lock();
    const bool added = PFreeList::allocateBlock(count);
    m_lock.unlock();
    return added;
}

PResult PFreeListThreadSafe::reportUnfreed(bool quick)
{
    m_lock.lock();
    // The lock is held for the whole walk, since a concurrent allocate or free would change links
    // while they are followed.
    const PResult result = PFreeList::reportUnfreed(quick);
    m_lock.unlock();
    return result;
}

void PFreeListThreadSafe::purgeMemory()
{
    m_lock.lock();
    PFreeList::purgeMemory();
    m_lock.unlock();
}

// ---- PScratchHeap ------------------------------------------------------------

PScratchHeap::PScratchHeap(size_t blockSize)
    : m_block(nullptr), m_blockSize(blockSize == 0 ? kDefaultBlockSize : (blockSize + 15) & ~size_t{15}), m_used(0),
      m_next(nullptr)
{
    // A size within 15 of the top of the address space wraps to 0 when rounded.
    if (m_blockSize == 0)
        m_blockSize = kDefaultBlockSize;
}

PScratchHeap::~PScratchHeap()
{
    PFree(m_block);
    // Unchain before deleting so that a long chain does not recurse deeply.
    PScratchHeap* next = m_next;
    m_next = nullptr;
    while (next)
    {
        // Each heap is cut from its successor before it is deleted, so its own destructor finds no
        // chain and the depth stays at one nested call.
        PScratchHeap* after = next->m_next;
        next->m_next = nullptr;
        delete next;
        next = after;
    }
}

void* PScratchHeap::operator new(size_t size) noexcept { return PMalloc(size); }

void PScratchHeap::operator delete(void* memory) { PFree(memory); }

void* PScratchHeap::allocate(size_t size)
{
    // Rounding a size this close to the top would wrap round to 0 and look like a request that
    // fits.
    if (size > SIZE_MAX - 15)
        return nullptr;
    // Sizes 1 to 16 become 16 and 17 becomes 32. A size of 0 stays 0: it takes no room, so its
    // address may be shared with the next allocation.
    size = (size + 15) & ~size_t{15};
    PScratchHeap* heap = this;
    for (;;)
    {
        if (!heap->m_block)
        {
            // The 16-byte aligned start together with sizes in multiples of 16 keeps every
            // returned address aligned.
            heap->m_block = static_cast<unsigned char*>(PMalloc(heap->m_blockSize, 16));
            if (!heap->m_block)
                return nullptr;
        }
        // m_used never exceeds m_blockSize, so the subtraction cannot wrap, whereas adding size to
        // m_used could.
        if (size <= heap->m_blockSize - heap->m_used)
        {
            void* memory = heap->m_block + heap->m_used;
            heap->m_used += size;
            return memory;
        }
        if (!heap->m_next)
        {
            size_t nextSize = heap->m_blockSize;
            // An oversized request gets a heap with room for itself plus a normal block: with
            // blocks of 131072 bytes, a request of 200000 leads to one of 331072.
            if (size > heap->m_blockSize)
            {
                // Leaves headroom for the sum and for the rounding to 16 that the constructor
                // applies to it.
                if (size > SIZE_MAX - 16 - heap->m_blockSize)
                    return nullptr;
                nextSize += size;
            }
            heap->m_next = new PScratchHeap(nextSize);
            // The null test works because operator new is noexcept and returns null on failure.
            if (!heap->m_next)
                return nullptr;
        }
        // Each call starts again at the first heap, so small requests can still fill room that a
        // larger one skipped. A newly made heap is big enough for the request, so at most one is
        // added per call.
        heap = heap->m_next;
    }
}

void PScratchHeap::reset()
{
    // Memory handed out earlier will be given out again, so no pointer from before the reset may
    // be used afterwards.
    for (PScratchHeap* heap = this; heap; heap = heap->m_next)
        heap->m_used = 0;
}

// ---- PMemoryAllocationGroupTable ---------------------------------------------

namespace
{
// strcasecmp must not be given null, so a null text is compared as an empty one.
int compareText(const char* a, const char* b) { return strcasecmp(a ? a : "", b ? b : ""); }

// Map order: named groups by name, then unnamed groups by line, then file.
int compareGroups(const PMemoryAllocationGroup& a, const PMemoryAllocationGroup& b)
{
    // For two named groups only the name counts: the same name recorded from two files or lines is
    // one group.
    if (a.m_name && b.m_name)
        return compareText(a.m_name, b.m_name);
    if (a.m_name)
        return -1;
    if (b.m_name)
        return 1;
    if (a.m_line != b.m_line)
        return a.m_line < b.m_line ? -1 : 1;
    return compareText(a.m_file, b.m_file);
}
} // namespace

PMemoryAllocationGroupTable::~PMemoryAllocationGroupTable() { PFree(m_groups); }

void PMemoryAllocationGroupTable::clear()
{
    PFree(m_groups);
    m_groups = nullptr;
    m_count = 0;
    m_capacity = 0;
}

// A binary search for the first entry not ordered before probe. With 5 entries it looks at index 2
// first, then continues in 0 to 2 or 3 to 5. It relies on the array being in map order.
int32_t PMemoryAllocationGroupTable::search(const PMemoryAllocationGroup& probe, bool& found) const
{
    int32_t low = 0;
    int32_t high = m_count;
    while (low < high)
    {
        const int32_t middle = low + (high - low) / 2;
        if (compareGroups(m_groups[middle], probe) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    // low equals m_count when every entry sorts before probe, so the bound is tested before the
    // entry is read.
    found = low < m_count && compareGroups(m_groups[low], probe) == 0;
    return low;
}

// The caller must pass the index that keeps map order, and group must not refer into this table,
// because growing or shifting the array may move it. Pointers from getGroup are invalid after an
// insertion for the same reason.
PResult PMemoryAllocationGroupTable::insertAt(int32_t index, const PMemoryAllocationGroup& group)
{
    if (m_count == m_capacity)
    {
        // Capacity goes 16, 32, 64 and so on, so most insertions need no reallocation.
        const int32_t capacity = m_capacity ? m_capacity * 2 : 16;
        auto* groups = static_cast<PMemoryAllocationGroup*>(
            PRealloc(m_groups, static_cast<size_t>(capacity) * sizeof(PMemoryAllocationGroup)));
        if (!groups)
            return PE_RESULT_OUT_OF_MEMORY;
        m_groups = groups;
        m_capacity = capacity;
    }
    // The ranges overlap, hence memmove. Inserting at m_count moves zero bytes.
    std::memmove(m_groups + index + 1, m_groups + index, static_cast<size_t>(m_count - index) * sizeof(*m_groups));
    m_groups[index] = group;
    ++m_count;
    return PE_RESULT_NO_ERROR;
}

PResult PMemoryAllocationGroupTable::record(const char* name, const char* file, int32_t line, int32_t count,
                                            int64_t bytes, int64_t secondBytes)
{
    const PMemoryAllocationGroup group{name, file, line, count, bytes, secondBytes};
    bool found = false;
    const int32_t index = search(group, found);
    if (!found)
        return insertAt(index, group);
    // The entry keeps the name, file and line of its first recording; later ones only add to its
    // figures.
    PMemoryAllocationGroup& entry = m_groups[index];
    entry.m_count += count;
    entry.m_bytes += bytes;
    entry.m_secondBytes += secondBytes;
    return PE_RESULT_NO_ERROR;
}

int32_t PMemoryAllocationGroupTable::report(int32_t sortKey, PMemoryAllocationReportCallback callback, void* userData,
                                            int32_t limit) const
{
    if (!callback || m_count == 0)
        return 0;
    auto* sorted =
        static_cast<PMemoryAllocationGroup*>(PMalloc(static_cast<size_t>(m_count) * sizeof(PMemoryAllocationGroup)));
    if (!sorted)
        return 0;
    // Sorting a copy leaves the table in the map order that search needs. The callback's group
    // lives in this copy, so its address must not be kept after the call.
    std::memcpy(sorted, m_groups, static_cast<size_t>(m_count) * sizeof(*sorted));
    // Stable, so that groups with equal figures stay in map order.
    PMemoryAllocationGroup* end = sorted + m_count;
    switch (sortKey)
    {
    case kSortBytesAscending:
        std::stable_sort(sorted, end, [](const auto& a, const auto& b) { return a.m_bytes < b.m_bytes; });
        break;
    case kSortBytesDescending:
        std::stable_sort(sorted, end, [](const auto& a, const auto& b) { return a.m_bytes > b.m_bytes; });
        break;
    case kSortCountAscending:
        std::stable_sort(sorted, end, [](const auto& a, const auto& b) { return a.m_count < b.m_count; });
        break;
    case kSortCountDescending:
        std::stable_sort(sorted, end, [](const auto& a, const auto& b) { return a.m_count > b.m_count; });
        break;
    default:
        break;
    }
    const int32_t reported = (limit <= 0 || limit > m_count) ? m_count : limit;
    for (int32_t i = 0; i < reported; ++i)
        callback(sorted[i], userData);
    PFree(sorted);
    return reported;
}

PResult PMemoryAllocationGroupTable::difference(const PMemoryAllocationGroupTable& before,
                                                const PMemoryAllocationGroupTable& after)
{
    // The clear below would wipe an input that is this same table.
    if (&before == this || &after == this)
        return PE_RESULT_INVALID_ARGUMENT;
    clear();
    // Both tables are in map order: merge them in one pass. Every entry is
    // appended in order, so insertAt never moves anything.
    int32_t i = 0;
    int32_t j = 0;
    while (i < before.m_count || j < after.m_count)
    {
        // A negative order takes from before, a positive one from after, and 0 from both. Once one
        // table is used up, the order is forced towards the other.
        int order;
        if (i == before.m_count)
            order = 1;
        else if (j == after.m_count)
            order = -1;
        else
            order = compareGroups(before.m_groups[i], after.m_groups[j]);

        PMemoryAllocationGroup entry;
        bool keep = true;
        if (order < 0)
        {
            // A group that has disappeared counts as a loss: 3 allocations with 300 bytes become
            // -3 and -300.
            entry = before.m_groups[i++];
            entry.m_count = -entry.m_count;
            entry.m_bytes = -entry.m_bytes;
            entry.m_secondBytes = -entry.m_secondBytes;
        }
        else if (order > 0)
        {
            entry = after.m_groups[j++];
        }
        else
        {
            const PMemoryAllocationGroup& a = before.m_groups[i++];
            entry = after.m_groups[j++];
            // Compared before the subtraction below changes entry. A group whose second byte
            // figure alone differs is left out.
            keep = entry.m_count != a.m_count || entry.m_bytes != a.m_bytes;
            entry.m_count -= a.m_count;
            entry.m_bytes -= a.m_bytes;
            entry.m_secondBytes -= a.m_secondBytes;
        }
        if (keep && insertAt(m_count, entry) != PE_RESULT_NO_ERROR)
            return PE_RESULT_OUT_OF_MEMORY;
    }
    return PE_RESULT_NO_ERROR;
}

int32_t PMemoryAllocationGroupTable::physicsBytes() const
{
    // Only the name matters in this probe, as named groups are compared by name alone; the other
    // fields are placeholders.
    PMemoryAllocationGroup probe{"Bullet", nullptr, 0, 0, 0, 0};
    bool found = false;
    const int32_t index = search(probe, found);
    if (!found)
        return 0;
    // The difference is formed in 64 bits and then narrowed: 5000 bytes with a second figure of
    // 1000 give 4000.
    return static_cast<int32_t>(m_groups[index].m_bytes - m_groups[index].m_secondBytes);
}

void PMemoryAllocationGroupTable::s_reportGroup(const PMemoryAllocationGroup& group, void* userData)
{
    auto* totals = static_cast<PMemoryAllocationReportTotals*>(userData);
    // userData may be null for a caller that wants the lines without the sums. Otherwise the
    // totals must be set to their starting values before the report, since this only adds to them.
    if (totals)
    {
        totals->m_bytes += group.m_bytes;
        totals->m_count += group.m_count;
    }
    // The line shows the byte total as a 32-bit figure.
    debugPrint("%s (%d);%d;%d;%s\n", group.m_file ? group.m_file : "", group.m_line,
               static_cast<int32_t>(group.m_bytes), group.m_count, group.m_name ? group.m_name : " ");
}

} // namespace PSSG
