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

// Reserves and/or commits. address null: anywhere (64 KiB aligned). With
// plMemCommit alone on a reserved range, commits pages in it. Null on failure
// (plGetLastError tells why).
void* plVirtualAlloc(void* address, size_t size, uint32_t allocationType, uint32_t protection);
// plMemRelease: size must be 0 and address the reservation's base.
// plMemDecommit: decommits the pages of [address, address + size).
bool plVirtualFree(void* address, size_t size, uint32_t freeType);

enum class plRegionState : uint32_t
{
    Free,
    Reserved,
    Committed,
};

struct plRegionInfo
{
    void* baseAddress;       // start of the run of pages with the same state
    void* allocationBase;    // base of the reservation (null when free)
    size_t regionSize;       // bytes in the run
    plRegionState state;
};

// Describes the run of pages at address. Outside the layer's reservations
// the answer comes from the process's memory map (free or reserved).
bool plVirtualQuery(const void* address, plRegionInfo* info);

// Runs of free address space in the user range, for the out-of-memory survey.
struct plAddressSpaceSurvey
{
    uint64_t biggestFreeRun;
    uint64_t runsAtLeast;    // free runs of at least the given size
    uint64_t runsSmaller;    // non-empty free runs below it
};
bool plSurveyAddressSpace(uint64_t size, plAddressSpaceSurvey* survey);

size_t plGetPageSize();              // 4096
size_t plGetAllocationGranularity(); // 65536

// Error code of the calling thread's last failed call (errno values).
uint32_t plGetLastError();
void plSetLastError(uint32_t error);

} // namespace Platform
