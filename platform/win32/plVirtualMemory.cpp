#include "platform/win32/plVirtualMemory.h"

#include "platform/win32/plMallocAllocator.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PL_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(PL_ADDRESS_SANITIZER)
#define PL_ADDRESS_SANITIZER 1
#endif
#if defined(PL_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace Platform
{
namespace
{
// A released range kept for reuse is nobody's memory: in the sanitizer build
// an access to it is reported, as the fault of an unmapped page would be.
void markReleased(uintptr_t base, size_t size)
{
#if defined(PL_ADDRESS_SANITIZER)
    __asan_poison_memory_region(reinterpret_cast<void*>(base), size);
#else
    (void)base;
    (void)size;
#endif
}

void markReused(uintptr_t base, size_t size)
{
#if defined(PL_ADDRESS_SANITIZER)
    __asan_unpoison_memory_region(reinterpret_cast<void*>(base), size);
#else
    (void)base;
    (void)size;
#endif
}
constexpr size_t s_pageSize = 4096;
// Win32 places every reservation on a 64 KiB boundary; code above us relies
// on that to keep its own bookkeeping aligned.
constexpr size_t s_granularity = 65536;
// The top of the user half of a 48-bit address space (what Linux hands out).
constexpr uint64_t s_userSpaceEnd = 0x00007FFFFFFFF000ull;
// The lowest address a process may map (vm.mmap_min_addr on most systems).
constexpr uint64_t s_userSpaceStart = 0x10000ull;

thread_local uint32_t t_lastError = 0;

uintptr_t roundDown(uintptr_t value, size_t alignment) { return value & ~(uintptr_t(alignment) - 1); }
uintptr_t roundUp(uintptr_t value, size_t alignment) { return (value + alignment - 1) & ~(uintptr_t(alignment) - 1); }

// One reservation: its extent and one committed bit per page.
struct Reservation
{
    size_t size = 0;
    std::vector<uint64_t, plMallocAllocator<uint64_t>> committed;
    // Some page was committed without access: the range is not reusable.
    bool noAccessCommit = false;

    size_t pageCount() const { return size / s_pageSize; }
    bool isCommitted(size_t page) const { return (committed[page / 64] >> (page % 64)) & 1u; }
    void setCommitted(size_t first, size_t count, bool value)
    {
        for (size_t page = first; page < first + count; ++page)
        {
            const uint64_t bit = uint64_t(1) << (page % 64);
            if (value)
                committed[page / 64] |= bit;
            else
                committed[page / 64] &= ~bit;
        }
    }
};

using ReservationMap =
    std::map<uintptr_t, Reservation, std::less<uintptr_t>, plMallocAllocator<std::pair<const uintptr_t, Reservation>>>;

// The registry is built in static storage on first use and never destroyed:
// the engine heap may still release memory while the process exits.
pthread_mutex_t s_registryMutex = PTHREAD_MUTEX_INITIALIZER;
alignas(ReservationMap) unsigned char s_registryStorage[sizeof(ReservationMap)];
ReservationMap* s_registry = nullptr;

ReservationMap& registry()
{
    if (s_registry == nullptr)
        s_registry = new (s_registryStorage) ReservationMap();
    return *s_registry;
}

class RegistryLock
{
public:
    RegistryLock() { pthread_mutex_lock(&s_registryMutex); }
    ~RegistryLock() { pthread_mutex_unlock(&s_registryMutex); }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
};

// The reservation containing address, or end(). Caller holds the lock.
ReservationMap::iterator findReservation(uintptr_t address)
{
    ReservationMap& map = registry();
    auto it = map.upper_bound(address);
    if (it == map.begin())
        return map.end();
    --it;
    if (address >= it->first + it->second.size)
        return map.end();
    return it;
}

int protectionFlags(uint32_t protection) { return protection == plPageNoAccess ? PROT_NONE : PROT_READ | PROT_WRITE; }

bool validProtection(uint32_t protection) { return protection == plPageReadWrite || protection == plPageNoAccess; }

void* fail(uint32_t error)
{
    t_lastError = error;
    return nullptr;
}

bool failBool(uint32_t error)
{
    t_lastError = error;
    return false;
}

// Maps size bytes of inaccessible address space on the allocation
// granularity. With a wanted base, only exactly there. Null on failure.
void* mapReservation(uintptr_t wantedBase, size_t size)
{
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (wantedBase != 0)
    {
        void* mapped = mmap(reinterpret_cast<void*>(wantedBase), size, PROT_NONE, flags | MAP_FIXED_NOREPLACE, -1, 0);
        if (mapped == MAP_FAILED)
            return nullptr;
        if (reinterpret_cast<uintptr_t>(mapped) != wantedBase)
        {
            // Older kernels treat the flag as a hint only.
            munmap(mapped, size);
            errno = EEXIST;
            return nullptr;
        }
        return mapped;
    }
    // Over-map by one granule less a page, then trim both ends to alignment.
    const size_t overSize = size + s_granularity - s_pageSize;
    void* mapped = mmap(nullptr, overSize, PROT_NONE, flags, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = roundUp(start, s_granularity);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const uintptr_t end = start + overSize;
    if (end > aligned + size)
        munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    return reinterpret_cast<void*>(aligned);
}

bool commitPages(Reservation& reservation, uintptr_t base, uintptr_t first, uintptr_t end, uint32_t protection)
{
    if (mprotect(reinterpret_cast<void*>(first), end - first, protectionFlags(protection)) != 0)
        return false;
    if (protection == plPageNoAccess)
        reservation.noAccessCommit = true;
    reservation.setCommitted((first - base) / s_pageSize, (end - first) / s_pageSize, true);
    return true;
}

// One line of /proc/self/maps.
struct Mapping
{
    uint64_t start;
    uint64_t end;
    bool accessible;
};

// Calls visit(mapping) for each mapping in address order; false when the
// map cannot be read.
template <typename Visit>
bool forEachMapping(Visit visit)
{
    FILE* file = std::fopen("/proc/self/maps", "r");
    if (file == nullptr)
        return false;
    char line[512];
    while (std::fgets(line, sizeof(line), file) != nullptr)
    {
        unsigned long long start = 0;
        unsigned long long end = 0;
        char permissions[8] = {};
        if (std::sscanf(line, "%llx-%llx %7s", &start, &end, permissions) == 3)
        {
            const bool accessible = permissions[0] == 'r' || permissions[1] == 'w' || permissions[2] == 'x';
            visit(Mapping{start, end, accessible});
        }
        // Skip the rest of an over-long line (a long path name).
        while (std::strchr(line, '\n') == nullptr && std::fgets(line, sizeof(line), file) != nullptr)
        {
        }
    }
    std::fclose(file);
    return true;
}

// Released reservations that were wholly committed read-write stay mapped
// here for a while, so that the next reservation of the same size takes
// them back without a mapping call and a page fault per page: the engine
// heap releases a chunk as soon as it empties and often needs one of the
// same size moments later. A kept range keeps its pages; the ones the last
// owner touched are cleared when the range is taken again (committed pages
// must read as zero), which costs far less than giving them back to the
// system and faulting fresh ones in page by page, and needs no TLB
// shootdown on the other threads' processors. Guarded by the registry
// mutex; to the queries a cached range is free address space.
struct CachedRange
{
    uintptr_t base;
    size_t size;
};
constexpr size_t s_cacheEntries = 32;
// Ranges above this size are released at once, and the cache never holds
// more than s_cacheBytes of address space (which may all be in memory).
constexpr size_t s_cacheLargestRange = size_t(2) << 20;
constexpr size_t s_cacheBytes = size_t(16) << 20;
CachedRange s_cache[s_cacheEntries];
size_t s_cacheCount = 0;
size_t s_cachedBytes = 0;

// Clears the pages of a kept range that are in memory; the others read as
// zero already. False when the system cannot say which they are.
bool clearResidentPages(uintptr_t base, size_t size)
{
    constexpr size_t c_pagesPerQuery = 512;
    unsigned char resident[c_pagesPerQuery];
    for (size_t offset = 0; offset < size; offset += c_pagesPerQuery * s_pageSize)
    {
        const size_t bytes =
            size - offset < c_pagesPerQuery * s_pageSize ? size - offset : c_pagesPerQuery * s_pageSize;
        const size_t pages = bytes / s_pageSize;
        if (mincore(reinterpret_cast<void*>(base + offset), bytes, resident) != 0)
            return false;
        // One clear per run of resident pages.
        for (size_t page = 0; page < pages;)
        {
            if ((resident[page] & 1u) == 0)
            {
                ++page;
                continue;
            }
            size_t end = page + 1;
            while (end < pages && (resident[end] & 1u) != 0)
                ++end;
            std::memset(reinterpret_cast<void*>(base + offset + page * s_pageSize), 0, (end - page) * s_pageSize);
            page = end;
        }
    }
    return true;
}

// Takes a cached range of exactly size bytes, all of it reading zero; 0
// when there is none.
uintptr_t takeCachedRange(size_t size)
{
    for (size_t i = s_cacheCount; i-- > 0;)
    {
        if (s_cache[i].size != size)
            continue;
        const uintptr_t base = s_cache[i].base;
        s_cache[i] = s_cache[--s_cacheCount];
        s_cachedBytes -= size;
        markReused(base, size);
        if (!clearResidentPages(base, size) && madvise(reinterpret_cast<void*>(base), size, MADV_DONTNEED) != 0)
        {
            munmap(reinterpret_cast<void*>(base), size);
            return 0;
        }
        return base;
    }
    return 0;
}

void dropCachedRange(size_t index)
{
    markReused(s_cache[index].base, s_cache[index].size);
    munmap(reinterpret_cast<void*>(s_cache[index].base), s_cache[index].size);
    s_cachedBytes -= s_cache[index].size;
    s_cache[index] = s_cache[--s_cacheCount];
}

// Keeps a released range for reuse, making room by releasing the oldest.
// False when the range is not worth keeping (the caller unmaps it).
bool cacheRange(uintptr_t base, size_t size)
{
    if (size > s_cacheLargestRange)
        return false;
    while (s_cacheCount != 0 && (s_cacheCount == s_cacheEntries || s_cachedBytes + size > s_cacheBytes))
        dropCachedRange(0);
    s_cache[s_cacheCount++] = CachedRange{base, size};
    s_cachedBytes += size;
    markReleased(base, size);
    return true;
}

// Truly releases every cached range that overlaps [start, end): a
// reservation at a fixed address must find the space free.
void dropCachedRanges(uintptr_t start, uintptr_t end)
{
    for (size_t i = s_cacheCount; i-- > 0;)
    {
        if (s_cache[i].base < end && start < s_cache[i].base + s_cache[i].size)
            dropCachedRange(i);
    }
}

bool isCached(uintptr_t address)
{
    for (size_t i = 0; i < s_cacheCount; ++i)
    {
        if (address >= s_cache[i].base && address < s_cache[i].base + s_cache[i].size)
            return true;
    }
    return false;
}

bool wholeRangeCommitted(const Reservation& reservation)
{
    if (reservation.noAccessCommit)
        return false;
    const size_t pages = reservation.pageCount();
    for (size_t word = 0; word < pages / 64; ++word)
    {
        if (reservation.committed[word] != ~uint64_t(0))
            return false;
    }
    for (size_t page = pages / 64 * 64; page < pages; ++page)
    {
        if (!reservation.isCommitted(page))
            return false;
    }
    return true;
}

} // namespace

size_t plGetPageSize() { return s_pageSize; }
size_t plGetAllocationGranularity() { return s_granularity; }

uint32_t plGetLastError() { return t_lastError; }
void plSetLastError(uint32_t error) { t_lastError = error; }

void* plVirtualAlloc(void* address, size_t size, uint32_t allocationType, uint32_t protection)
{
    if (size == 0 || !validProtection(protection))
        return fail(EINVAL);
    if ((allocationType & ~(plMemCommit | plMemReserve)) != 0 || allocationType == 0)
        return fail(EINVAL);
    const uintptr_t requested = reinterpret_cast<uintptr_t>(address);
    if (size > s_userSpaceEnd || requested > s_userSpaceEnd - size)
        return fail(ENOMEM);

    // Commit inside an existing reservation.
    if ((allocationType & plMemReserve) == 0 && address != nullptr)
    {
        RegistryLock lock;
        auto it = findReservation(requested);
        const uintptr_t first = roundDown(requested, s_pageSize);
        const uintptr_t end = roundUp(requested + size, s_pageSize);
        if (it == registry().end() || end > it->first + it->second.size)
            return fail(EINVAL);
        if (!commitPages(it->second, it->first, first, end, protection))
            return fail(static_cast<uint32_t>(errno));
        return reinterpret_cast<void*>(first);
    }

    // A new reservation (commit alone without an address reserves too).
    const uintptr_t base = roundDown(requested, s_granularity);
    const size_t reservedSize = roundUp(requested + size, s_pageSize) - base;
    const bool readWriteCommit = (allocationType & plMemCommit) != 0 && protection == plPageReadWrite;
    RegistryLock lock;
    void* mapped = nullptr;
    bool reused = false;
    if (base == 0 && readWriteCommit)
    {
        if (const uintptr_t cached = takeCachedRange(reservedSize))
        {
            mapped = reinterpret_cast<void*>(cached);
            reused = true;
        }
    }
    if (mapped == nullptr)
    {
        if (base != 0)
            dropCachedRanges(base, base + reservedSize);
        mapped = mapReservation(base, reservedSize);
    }
    if (mapped == nullptr)
        return fail(static_cast<uint32_t>(errno));
    const uintptr_t mappedBase = reinterpret_cast<uintptr_t>(mapped);

    Reservation* entry = nullptr;
    try
    {
        entry = &registry()[mappedBase];
        entry->size = reservedSize;
        entry->committed.assign((reservedSize / s_pageSize + 63) / 64, 0);
    }
    catch (const std::bad_alloc&)
    {
        munmap(mapped, reservedSize);
        registry().erase(mappedBase);
        return fail(ENOMEM);
    }
    Reservation& reservation = *entry;
    if (reused)
    {
        reservation.setCommitted(0, reservedSize / s_pageSize, true);
        return mapped;
    }
    if ((allocationType & plMemCommit) != 0 &&
        !commitPages(reservation, mappedBase, mappedBase, mappedBase + reservedSize, protection))
    {
        const uint32_t error = static_cast<uint32_t>(errno);
        munmap(mapped, reservedSize);
        registry().erase(mappedBase);
        return fail(error);
    }
    return mapped;
}

bool plVirtualFree(void* address, size_t size, uint32_t freeType)
{
    const uintptr_t requested = reinterpret_cast<uintptr_t>(address);
    RegistryLock lock;
    if (address == nullptr)
        return failBool(EINVAL);
    auto it = findReservation(requested);
    if (it == registry().end())
        return failBool(EINVAL);

    if (freeType == plMemRelease)
    {
        if (size != 0 || it->first != requested)
            return failBool(EINVAL);
        const bool kept = wholeRangeCommitted(it->second) && cacheRange(requested, it->second.size);
        if (!kept && munmap(address, it->second.size) != 0)
            return failBool(static_cast<uint32_t>(errno));
        registry().erase(it);
        return true;
    }
    if (freeType == plMemDecommit)
    {
        // Size 0 at the base decommits the whole reservation, as on Win32.
        uintptr_t first = roundDown(requested, s_pageSize);
        uintptr_t end = roundUp(requested + size, s_pageSize);
        if (size == 0)
        {
            if (it->first != requested)
                return failBool(EINVAL);
            first = it->first;
            end = it->first + it->second.size;
        }
        if (end > it->first + it->second.size)
            return failBool(EINVAL);
        void* pages = reinterpret_cast<void*>(first);
        // MADV_DONTNEED gives the physical pages back now; PROT_NONE makes a
        // stray access fault as it would on Win32.
        if (madvise(pages, end - first, MADV_DONTNEED) != 0 || mprotect(pages, end - first, PROT_NONE) != 0)
            return failBool(static_cast<uint32_t>(errno));
        it->second.setCommitted((first - it->first) / s_pageSize, (end - first) / s_pageSize, false);
        return true;
    }
    return failBool(EINVAL);
}

bool plVirtualQuery(const void* address, plRegionInfo* info)
{
    if (info == nullptr)
        return failBool(EINVAL);
    const uintptr_t page = roundDown(reinterpret_cast<uintptr_t>(address), s_pageSize);
    if (page >= s_userSpaceEnd)
        return failBool(EINVAL);
    {
        RegistryLock lock;
        if (isCached(page))
        {
            info->baseAddress = reinterpret_cast<void*>(page);
            info->allocationBase = nullptr;
            info->regionSize = s_pageSize;
            info->state = plRegionState::Free;
            return true;
        }
        auto it = findReservation(page);
        if (it != registry().end())
        {
            const Reservation& reservation = it->second;
            const size_t firstPage = (page - it->first) / s_pageSize;
            const bool committed = reservation.isCommitted(firstPage);
            size_t lastPage = firstPage + 1;
            while (lastPage < reservation.pageCount() && reservation.isCommitted(lastPage) == committed)
                ++lastPage;
            info->baseAddress = reinterpret_cast<void*>(page);
            info->allocationBase = reinterpret_cast<void*>(it->first);
            info->regionSize = (lastPage - firstPage) * s_pageSize;
            info->state = committed ? plRegionState::Committed : plRegionState::Reserved;
            return true;
        }
    }

    // Someone else's memory, or none: ask the process's memory map.
    bool found = false;
    uint64_t nextStart = s_userSpaceEnd;
    const bool readable = forEachMapping(
        [&](const Mapping& mapping)
        {
            if (found)
                return;
            if (page >= mapping.start && page < mapping.end)
            {
                found = true;
                info->baseAddress = reinterpret_cast<void*>(page);
                info->allocationBase = reinterpret_cast<void*>(mapping.start);
                info->regionSize = static_cast<size_t>(mapping.end - page);
                info->state = mapping.accessible ? plRegionState::Committed : plRegionState::Reserved;
            }
            else if (mapping.start > page && mapping.start < nextStart)
            {
                nextStart = mapping.start;
            }
        });
    if (!readable)
        return failBool(static_cast<uint32_t>(errno));
    if (!found)
    {
        info->baseAddress = reinterpret_cast<void*>(page);
        info->allocationBase = nullptr;
        info->regionSize = static_cast<size_t>(nextStart - page);
        info->state = plRegionState::Free;
    }
    return true;
}

bool plSurveyAddressSpace(uint64_t size, plAddressSpaceSurvey* survey)
{
    if (survey == nullptr)
        return failBool(EINVAL);
    *survey = plAddressSpaceSurvey{};
    uint64_t cursor = s_userSpaceStart;
    auto countRun = [&](uint64_t runEnd)
    {
        if (runEnd <= cursor)
            return;
        const uint64_t run = runEnd - cursor;
        survey->totalFree += run;
        if (run > survey->biggestFreeRun)
            survey->biggestFreeRun = run;
        if (run >= size)
            ++survey->runsAtLeast;
        else
            ++survey->runsSmaller;
    };
    const bool readable = forEachMapping(
        [&](const Mapping& mapping)
        {
            if (mapping.start >= s_userSpaceEnd)
                return; // the vsyscall page lies above the user range
            countRun(mapping.start);
            if (mapping.end > cursor)
                cursor = mapping.end;
        });
    if (!readable)
        return failBool(static_cast<uint32_t>(errno));
    countRun(s_userSpaceEnd);
    return true;
}

} // namespace Platform
