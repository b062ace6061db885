// plSystem.h
// Clocks, dates, machine and process queries of the Win32 stand-in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform
{
// Tells the processor that the thread spins waiting for another (Win32's
// YieldProcessor: the pause instruction on x86), so that it waits without
// flooding the memory system; no system call.
inline void plYieldProcessor()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    asm volatile("" ::: "memory");
#endif
}

// Monotonic high-resolution counter (CLOCK_MONOTONIC, in nanoseconds).
int64_t plQueryPerformanceCounter();
int64_t plQueryPerformanceFrequency();

struct plSystemTime
{
    uint16_t year;
    uint16_t month;     // 1-12
    uint16_t dayOfWeek; // 0 = Sunday
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

void plGetLocalTime(plSystemTime* time);
// UTC as a file time: 100-ns units since 1 January 1601.
uint64_t plGetSystemTimeAsFileTime();
bool plFileTimeToLocalFileTime(uint64_t utc, uint64_t* local);

struct plMemoryStatus
{
    uint64_t totalPhysical;
    uint64_t availablePhysical;
    uint64_t totalVirtual;
    uint64_t availableVirtual;
};
bool plGlobalMemoryStatus(plMemoryStatus* status);
// Resident set of this process in bytes.
uint64_t plGetProcessWorkingSet();

// One record per processor core, with the logical processors it runs.
struct plProcessorCore
{
    uint64_t processorMask;
};
// count in: capacity of cores; out: records needed. False when cores is null
// or too small (count then says how many are needed).
bool plGetProcessorCores(plProcessorCore* cores, uint32_t* count);

// Fully qualified host name. False when it does not fit (size includes the
// terminator).
bool plGetComputerName(char* buffer, size_t size);
// Number of characters copied, or the size needed (terminator included) when
// the buffer is too small, or 0 on failure.
size_t plGetCurrentDirectory(char* buffer, size_t size);
// As above; 0 with plGetLastError() == ENOENT when the variable is unset.
size_t plGetEnvironmentVariable(const char* name, char* buffer, size_t size);

// Ends the process at once with the code; no destructors run.
[[noreturn]] void plTerminateProcess(uint32_t exitCode);

} // namespace Platform
