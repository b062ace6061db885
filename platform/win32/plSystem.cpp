/*
 * Answers Win32-style system queries from POSIX calls and the Linux /proc and /sys files: clocks,
 * memory, processor cores, host name, working directory, environment and process exit. Each call
 * reads the system afresh and nothing is cached here. Where a failure is recorded, it goes through
 * plSetLastError as an errno number, not a Win32 code. The clock functions and the working-set
 * query record none.
 */
#include "platform/win32/plSystem.h"

#include "platform/win32/plVirtualMemory.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <sys/types.h>
#include <unistd.h>

namespace Platform
{
namespace
{
// Seconds from 1 January 1601 (the file-time epoch) to 1 January 1970.
constexpr int64_t s_fileTimeEpochOffset = 11644473600ll;
constexpr int64_t s_fileTimeUnitsPerSecond = 10000000ll; // 100-ns units

// The first unsigned number in a small file, or false.
bool readNumber(const char* path, long long* value)
{
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return false;
    const bool read = std::fscanf(file, "%lld", value) == 1;
    std::fclose(file);
    return read;
}

// Copies text with its terminator when it fits; Win32 length rules.
size_t copyOut(const char* text, char* buffer, size_t size)
{
    const size_t length = std::strlen(text);
    if (buffer == nullptr || length + 1 > size)
        return length + 1;
    std::memcpy(buffer, text, length + 1);
    return length;
}
} // namespace

// Counts nanoseconds on the monotonic clock, which setting the system time does not move. The
// frequency below must stay at one thousand million to match this unit.
int64_t plQueryPerformanceCounter()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000ll + now.tv_nsec;
}

int64_t plQueryPerformanceFrequency() { return 1000000000ll; }

void plGetLocalTime(plSystemTime* time)
{
    if (time == nullptr)
        return;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0, hence the two corrections; its weekday already
    // starts with Sunday as 0, as Win32 has it.
    time->year = static_cast<uint16_t>(local.tm_year + 1900);
    time->month = static_cast<uint16_t>(local.tm_mon + 1);
    time->dayOfWeek = static_cast<uint16_t>(local.tm_wday);
    time->day = static_cast<uint16_t>(local.tm_mday);
    time->hour = static_cast<uint16_t>(local.tm_hour);
    time->minute = static_cast<uint16_t>(local.tm_min);
    time->second = static_cast<uint16_t>(local.tm_sec);
    time->milliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
}

uint64_t plGetSystemTimeAsFileTime()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // The shift to 1601 is made in whole seconds before scaling to 100-ns units. The start of 1970
    // gives 11644473600 * 10000000 = 116444736000000000.
    return static_cast<uint64_t>((static_cast<int64_t>(now.tv_sec) + s_fileTimeEpochOffset) * s_fileTimeUnitsPerSecond +
                                 now.tv_nsec / 100);
}

bool plFileTimeToLocalFileTime(uint64_t utc, uint64_t* local)
{
    if (local == nullptr)
    {
        plSetLastError(EINVAL);
        return false;
    }
    // Whole seconds are enough to look up the zone offset. The fraction is not lost, because the
    // offset is later added to utc itself.
    const time_t seconds =
        static_cast<time_t>(static_cast<int64_t>(utc / s_fileTimeUnitsPerSecond) - s_fileTimeEpochOffset);
    tm parts{};
    if (localtime_r(&seconds, &parts) == nullptr)
    {
        plSetLastError(static_cast<uint32_t>(errno));
        return false;
    }
    // This is the offset in force at the given moment, summer time included, not today's. One hour
    // east of UTC adds 3600 * 10000000 = 36000000000 units.
    const int64_t offset = static_cast<int64_t>(parts.tm_gmtoff) * s_fileTimeUnitsPerSecond;
    // Checked beforehand because the sum is unsigned and would wrap silently. A negative offset
    // relies on that wrapping: converted to unsigned and added, it subtracts.
    if ((offset < 0 && utc < static_cast<uint64_t>(-offset)) ||
        (offset > 0 && utc > UINT64_MAX - static_cast<uint64_t>(offset)))
    {
        plSetLastError(EOVERFLOW);
        return false;
    }
    *local = utc + static_cast<uint64_t>(offset);
    return true;
}

bool plGlobalMemoryStatus(plMemoryStatus* status)
{
    if (status == nullptr)
    {
        plSetLastError(EINVAL);
        return false;
    }
    struct sysinfo info;
    if (sysinfo(&info) != 0)
    {
        plSetLastError(static_cast<uint32_t>(errno));
        return false;
    }
    // sysinfo counts memory in blocks of mem_unit bytes; widening first keeps the product in 64
    // bits.
    status->totalPhysical = static_cast<uint64_t>(info.totalram) * info.mem_unit;
    status->availablePhysical = static_cast<uint64_t>(info.freeram) * info.mem_unit;
    // MemAvailable counts the caches the kernel would give up, which is what
    // "available" means to a caller sizing its buffers.
    if (FILE* file = std::fopen("/proc/meminfo", "r"))
    {
        char line[128];
        unsigned long long kilobytes = 0;
        while (std::fgets(line, sizeof(line), file) != nullptr)
        {
            // The other lines of the file fail this match and are passed over. If none matches,
            // the free memory from sysinfo stands.
            if (std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1)
            {
                status->availablePhysical = kilobytes * 1024ull;
                break;
            }
        }
        std::fclose(file);
    }
    plAddressSpaceSurvey survey{};
    plSurveyAddressSpace(plGetAllocationGranularity(), &survey);
    // The user half of a 48-bit address space, less the unmappable low pages.
    status->totalVirtual = 0x00007FFFFFFFF000ull - 0x10000ull;
    status->availableVirtual = survey.totalFree;
    return true;
}

uint64_t plGetProcessWorkingSet()
{
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr)
        return 0;
    // The first two fields of statm are the total and the resident size, both in pages. With
    // 4096-byte pages, 2560 resident pages give 10485760 bytes.
    unsigned long long sizePages = 0;
    unsigned long long residentPages = 0;
    const bool read = std::fscanf(file, "%llu %llu", &sizePages, &residentPages) == 2;
    std::fclose(file);
    return read ? residentPages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Lists one mask per physical core, in order of each core's lowest allowed processor. If
// processors 0 and 4 share a core, its mask is 0x11. On success count receives the number of
// cores, and also when the array is null or too small, so a caller can ask for the size first.
bool plGetProcessorCores(plProcessorCore* cores, uint32_t* count)
{
    if (count == nullptr)
    {
        plSetLastError(EINVAL);
        return false;
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
    {
        plSetLastError(static_cast<uint32_t>(errno));
        return false;
    }
    // Group the processors we may run on by (package, core). A mask holds 64
    // processors, as one Win32 processor group does; the rest are left out.
    constexpr int s_maskBits = 64;
    // Neither array is initialised; only the first found entries are valid. Each processor adds at
    // most one entry, so found cannot exceed 64.
    long long coreKeys[s_maskBits];
    uint64_t masks[s_maskBits];
    uint32_t found = 0;
    for (int cpu = 0; cpu < s_maskBits; ++cpu)
    {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        char path[128];
        long long package = 0;
        long long core = cpu; // without topology, each processor is a core
        std::snprintf(path, sizeof(path), "/sys/devices/system/cpu/cpu%d/topology/physical_package_id", cpu);
        const bool hasPackage = readNumber(path, &package);
        std::snprintf(path, sizeof(path), "/sys/devices/system/cpu/cpu%d/topology/core_id", cpu);
        // Both numbers are needed. If either is missing, the pair falls back to package 0 with the
        // processor's own number as its core.
        if (!hasPackage || !readNumber(path, &core))
        {
            package = 0;
            core = cpu;
        }
        // Core numbers repeat between packages, so both go into the key: package 1, core 2 gives
        // 0x100000002. The mask stops a negative core number from overwriting the package half.
        const long long key = (package << 32) | (core & 0xFFFFFFFFll);
        uint32_t index = 0;
        while (index < found && coreKeys[index] != key)
            ++index;
        if (index == found)
        {
            coreKeys[found] = key;
            masks[found] = 0;
            ++found;
        }
        // The 64-bit one matters: shifting a plain int would overflow for the higher processors.
        masks[index] |= uint64_t(1) << cpu;
    }
    // count is both input and output, so the caller's capacity is saved before it is overwritten.
    const uint32_t capacity = *count;
    *count = found;
    if (cores == nullptr || capacity < found)
    {
        plSetLastError(ENOBUFS);
        return false;
    }
    for (uint32_t i = 0; i < found; ++i)
        cores[i].processorMask = masks[i];
    return true;
}

bool plGetComputerName(char* buffer, size_t size)
{
    if (buffer == nullptr)
    {
        plSetLastError(EINVAL);
        return false;
    }
    // The array is zeroed and its last byte withheld from gethostname, so the name is terminated
    // even at full length.
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof(host) - 1) != 0)
    {
        plSetLastError(static_cast<uint32_t>(errno));
        return false;
    }
    // The canonical name is the fully qualified one; a host that the
    // resolver does not know keeps its short name.
    const char* name = host;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) == 0 && result != nullptr && result->ai_canonname != nullptr)
        name = result->ai_canonname;
    // name may point into the resolver's result, so measuring and copying both come before
    // freeaddrinfo.
    const bool fits = std::strlen(name) + 1 <= size;
    if (fits)
        copyOut(name, buffer, size);
    if (result != nullptr)
        freeaddrinfo(result);
    if (!fits)
    {
        plSetLastError(ENAMETOOLONG);
        return false;
    }
    return true;
}

size_t plGetCurrentDirectory(char* buffer, size_t size)
{
    char path[PATH_MAX];
    if (getcwd(path, sizeof(path)) == nullptr)
    {
        plSetLastError(static_cast<uint32_t>(errno));
        return 0;
    }
    return copyOut(path, buffer, size);
}

size_t plGetEnvironmentVariable(const char* name, char* buffer, size_t size)
{
    if (name == nullptr)
    {
        plSetLastError(EINVAL);
        return 0;
    }
    const char* value = std::getenv(name);
    if (value == nullptr)
    {
        plSetLastError(ENOENT);
        return 0;
    }
    // A variable set to an empty string also returns 0 when the buffer has room; the cleared error
    // tells it apart from a missing one, which records ENOENT.
    plSetLastError(0);
    return copyOut(value, buffer, size);
}

void plTerminateProcess(uint32_t exitCode)
{
    // _exit skips exit handlers, static destructors and the flushing of stdio, so buffered output
    // is written out here first. A parent waiting on the process sees only the low 8 bits of the
    // code: 256 arrives as 0.
    std::fflush(nullptr);
    _exit(static_cast<int>(exitCode));
}

} // namespace Platform
