// plVirtualMemory.h
// Page-level memory with Win32 VirtualAlloc semantics over mmap/mprotect:
// regions are reserved on the 64 KiB allocation granularity, committed
// read-write, decommitted and released whole. The layer remembers its own
// reservations so that plVirtualQuery can answer for them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform
{
enum : uint32_t
{
    plMemCommit = 0x1000,
    plMemReserve = 0x2000,
    plMemDecommit = 0x4000,
    plMemRelease = 0x8000,
};

enum : uint32_t
{
    plPageNoAccess = 0x01,
    plPageReadWrite = 0x04,
};

// Reserves and/or commits. address null: anywhere (64 KiB aligned); with an
// address, a reservation starts at it rounded down to 64 KiB and fails
// (EEXIST) where anything is mapped. plMemCommit alone with an address
// commits the pages of a reserved range (EINVAL when it is not inside one of
// our reservations); without an address it reserves and commits. Returns
// the base of what was reserved or committed; null on failure
// (plGetLastError tells why: EINVAL for bad arguments, ENOMEM when the
// address space is exhausted).
void* plVirtualAlloc(void* address, size_t size, uint32_t allocationType, uint32_t protection);
// plMemRelease: size must be 0 and address the reservation's base.
// plMemDecommit: decommits the pages of [address, address + size); size 0 at
// the base decommits the whole reservation. Decommitted pages read as zero
// once committed again. False (EINVAL) outside our reservations.
bool plVirtualFree(void* address, size_t size, uint32_t freeType);

enum class plRegionState : uint32_t
{
    Free,
    Reserved,
    Committed,
};

struct plRegionInfo
{
    void* baseAddress;    // the queried address rounded down to its page
    void* allocationBase; // base of the reservation (null when free)
    size_t regionSize;    // bytes from baseAddress with the same state
    plRegionState state;
};

// Describes the pages from address (rounded down to a page) up to the first
// page whose state differs, as VirtualQuery does. Outside the layer's
// reservations the answer comes from the process's memory map: a mapping is
// committed when accessible, reserved when not (allocationBase is then the
// mapping's start); a gap is free. False (EINVAL) for a null info or an
// address above the user range.
bool plVirtualQuery(const void* address, plRegionInfo* info);

// Runs of free address space in the user range, for the out-of-memory survey.
struct plAddressSpaceSurvey
{
    uint64_t biggestFreeRun;
    uint64_t runsAtLeast; // free runs of at least the given size
    uint64_t runsSmaller; // non-empty free runs below it
    uint64_t totalFree;   // sum of all free runs
};
bool plSurveyAddressSpace(uint64_t size, plAddressSpaceSurvey* survey);

size_t plGetPageSize();              // 4096
size_t plGetAllocationGranularity(); // 65536

// Error code of the calling thread's last failed call (errno values).
uint32_t plGetLastError();
void plSetLastError(uint32_t error);

} // namespace Platform
