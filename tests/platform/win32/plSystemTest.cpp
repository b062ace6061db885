/*
 * Compares the system queries with what the operating system itself reports: clocks, memory,
 * processors, host name, current directory and environment. Where a value can change between two
 * calls, the tests check bounds instead of equality. The size-taking calls are also tried with
 * buffers that are too small, because their result then has a different meaning. The environment
 * test works on a variable of its own and removes it at the end.
 */
#include "platform/win32/plSystem.h"
#include "platform/win32/plVirtualMemory.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <unistd.h>

using namespace Platform;

TEST(plSystem, PerformanceCounterIsMonotonicNanoseconds)
{
    EXPECT_EQ(plQueryPerformanceFrequency(), 1000000000);
    const int64_t first = plQueryPerformanceCounter();
    const int64_t second = plQueryPerformanceCounter();
    EXPECT_GT(first, 0);
    // Equality is allowed because two reads may fall within one clock step.
    EXPECT_GE(second, first);
}

TEST(plSystem, FileTimesCountFrom1601)
{
    // time() reads a coarser clock that may lag by a tick: compare with the
    // precise one.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t before = now.tv_sec;
    const uint64_t fileTime = plGetSystemTimeAsFileTime();
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t after = now.tv_sec;
    // File times count units of 100 ns, so ten million make a second; 11644473600 is the number of
    // seconds from 1601 to 1970. The result must lie between the two clock readings taken around
    // the call.
    const int64_t seconds = static_cast<int64_t>(fileTime / 10000000ull) - 11644473600ll;
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);

    uint64_t local = 0;
    ASSERT_TRUE(plFileTimeToLocalFileTime(fileTime, &local));
    tm parts{};
    localtime_r(&before, &parts);
    // The unsigned difference is cast to signed because zones west of Greenwich give a negative
    // offset. One hour east is 3600 seconds, or 36000000000 units.
    EXPECT_EQ(static_cast<int64_t>(local - fileTime), static_cast<int64_t>(parts.tm_gmtoff) * 10000000ll);
    EXPECT_FALSE(plFileTimeToLocalFileTime(fileTime, nullptr));
}

TEST(plSystem, LocalTimeFieldsAreInRange)
{
    plSystemTime now{};
    plGetLocalTime(&now);
    EXPECT_GE(now.year, 2024);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_LE(now.dayOfWeek, 6);
    EXPECT_LE(now.hour, 23);
    EXPECT_LE(now.minute, 59);
    // Allows 60 for a leap second.
    EXPECT_LE(now.second, 60);
    EXPECT_LE(now.milliseconds, 999);
    plGetLocalTime(nullptr); // ignored
}

TEST(plSystem, MemoryStatusAndWorkingSet)
{
    plMemoryStatus status{};
    ASSERT_TRUE(plGlobalMemoryStatus(&status));
    EXPECT_GT(status.totalPhysical, 0u);
    EXPECT_LE(status.availablePhysical, status.totalPhysical);
    EXPECT_GT(status.availableVirtual, 0u);
    EXPECT_LE(status.availableVirtual, status.totalVirtual);
    EXPECT_FALSE(plGlobalMemoryStatus(nullptr));

    // Touching committed memory raises the resident set.
    const size_t size = 8u << 20;
    char* memory = static_cast<char*>(plVirtualAlloc(nullptr, size, plMemReserve | plMemCommit, plPageReadWrite));
    ASSERT_NE(memory, nullptr);
    const uint64_t before = plGetProcessWorkingSet();
    EXPECT_GT(before, 0u);
    std::memset(memory, 1, size);
    // Asks for only 4 MiB of growth from the 8 MiB written, which leaves room for other pages of
    // the process being dropped meanwhile. The first reading must come before the memset, as
    // committing alone need not make pages resident.
    EXPECT_GE(plGetProcessWorkingSet(), before + size / 2);
    plVirtualFree(memory, 0, plMemRelease);
}

TEST(plSystem, ProcessorCoresCoverTheUsableProcessors)
{
    uint32_t count = 0;
    // A null array is the way to ask for the count: the call fails but still stores the number of
    // cores.
    EXPECT_FALSE(plGetProcessorCores(nullptr, &count));
    ASSERT_GT(count, 0u);
    uint32_t small = count - 1;
    plProcessorCore cores[64];
    if (count > 1)
    {
        EXPECT_FALSE(plGetProcessorCores(cores, &small));
        // The failed call replaces the capacity passed in with the one needed.
        EXPECT_EQ(small, count);
    }
    uint32_t capacity = 64;
    ASSERT_TRUE(plGetProcessorCores(cores, &capacity));
    ASSERT_EQ(capacity, count);

    uint64_t seen = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        EXPECT_NE(cores[i].processorMask, 0u);
        // The masks must not overlap, or the bit count of their union below would not equal the
        // number of processors.
        EXPECT_EQ(seen & cores[i].processorMask, 0u) << "a processor in two cores";
        seen |= cores[i].processorMask;
    }
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    int expected = 0;
    // Only processors 0 to 63 are counted, as many as a 64-bit mask can represent.
    for (int cpu = 0; cpu < 64; ++cpu)
        expected += CPU_ISSET(cpu, &allowed) ? 1 : 0;
    EXPECT_EQ(std::popcount(seen), expected);
    EXPECT_FALSE(plGetProcessorCores(cores, nullptr));
}

TEST(plSystem, ComputerName)
{
    char name[256];
    ASSERT_TRUE(plGetComputerName(name, sizeof(name)));
    EXPECT_GT(std::strlen(name), 0u);
    // One byte holds only the terminator, so no non-empty name fits.
    char tiny[1];
    EXPECT_FALSE(plGetComputerName(tiny, sizeof(tiny)));
    EXPECT_FALSE(plGetComputerName(nullptr, 10));
}

TEST(plSystem, CurrentDirectoryFollowsTheWin32LengthRules)
{
    char expected[4096];
    ASSERT_NE(getcwd(expected, sizeof(expected)), nullptr);
    const size_t length = std::strlen(expected);
    char buffer[4096];
    // Success returns the length without the terminator, failure the size with it: for /tmp that
    // is 4 against 5. A caller tells them apart by comparing the result with its buffer size.
    EXPECT_EQ(plGetCurrentDirectory(buffer, sizeof(buffer)), length);
    EXPECT_STREQ(buffer, expected);
    // Too small (no room for the terminator): the size needed.
    EXPECT_EQ(plGetCurrentDirectory(buffer, length), length + 1);
    EXPECT_EQ(plGetCurrentDirectory(nullptr, 0), length + 1);
}

TEST(plSystem, EnvironmentVariable)
{
    const char* name = "OMBRAL_PLSYSTEM_TEST_VARIABLE";
    unsetenv(name);
    char buffer[16];
    // Cleared so that the error checked below must come from the lookup.
    plSetLastError(0);
    EXPECT_EQ(plGetEnvironmentVariable(name, buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(plGetLastError(), uint32_t(ENOENT));

    setenv(name, "value", 1);
    EXPECT_EQ(plGetEnvironmentVariable(name, buffer, sizeof(buffer)), 5u);
    EXPECT_STREQ(buffer, "value");
    // "value" needs 6 bytes with its terminator: a buffer of 5 returns the size needed, 6, and a
    // buffer of 6 returns the length, 5.
    EXPECT_EQ(plGetEnvironmentVariable(name, buffer, 5), 6u);
    EXPECT_EQ(plGetEnvironmentVariable(name, buffer, 6), 5u);

    setenv(name, "", 1);
    // A result of 0 does not by itself tell an existing variable from a missing one; the last
    // error does. ENOENT is planted to prove that a successful lookup resets it.
    plSetLastError(ENOENT);
    EXPECT_EQ(plGetEnvironmentVariable(name, buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(plGetLastError(), 0u);
    unsetenv(name);
    EXPECT_EQ(plGetEnvironmentVariable(nullptr, buffer, sizeof(buffer)), 0u);
}

TEST(plSystemDeathTest, TerminateProcessExitsWithTheCode)
{
    // The statement runs in a child process, so ending it does not end the test run. GoogleTest
    // runs suites whose names end in DeathTest before the others.
    EXPECT_EXIT(plTerminateProcess(3), testing::ExitedWithCode(3), "");
}
