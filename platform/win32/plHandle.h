// plHandle.h
// Kernel objects of the Win32 stand-in: events, semaphores and threads share
// one opaque handle type, one wait and one close, as the engine's code
// expects of them. Handles are reference counted internally: closing a
// thread's handle while the thread runs is allowed (the thread keeps going).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform
{
struct plObject;
using plHandle = plObject*;

constexpr uint32_t plInfinite = 0xFFFFFFFFu;

enum class plWaitResult : int32_t
{
    Signaled = 0,
    Timeout = 1,
    Failed = 2, // null or closed handle
};

// Waits until the object is signalled or the time-out (ms) elapses.
// Event: signalled state (an auto-reset event is consumed by the wait).
// Semaphore: takes one count. Thread: the thread has ended.
plWaitResult plWaitForObject(plHandle handle, uint32_t timeoutMs);

// Closes a handle of any kind. False for a null handle.
bool plCloseHandle(plHandle handle);

// ---- Events -------------------------------------------------------------
// Null when the object cannot be created. A manual-reset event, once set,
// releases every thread that was waiting at that moment, even if it is reset
// again before they run.
plHandle plCreateEvent(bool manualReset, bool initiallySignaled);
bool plSetEvent(plHandle event);
bool plResetEvent(plHandle event);

// ---- Semaphores -----------------------------------------------------------
plHandle plCreateSemaphore(int32_t initialCount, int32_t maximumCount);
// Adds count; false (nothing changes) when that would pass the maximum.
// previousCount may be null.
bool plReleaseSemaphore(plHandle semaphore, int32_t count, int32_t* previousCount);

// ---- Threads --------------------------------------------------------------
using plThreadEntry = uint32_t (*)(void* argument);

enum class plThreadPriority : int32_t
{
    Lowest = -2,
    BelowNormal = -1,
    Normal = 0,
    AboveNormal = 1,
    Highest = 2,
};

// Starts a thread running entry(argument); with suspended, it does not run
// until plResumeThread. stackSize 0 means the platform default; any other
// size is rounded up to whole megabytes (Win32 reserves at least one). Null
// on failure (entry null: EINVAL). The thread's exit code is entry's return
// value.
plHandle plCreateThread(size_t stackSize, plThreadEntry entry, void* argument, bool suspended);
bool plResumeThread(plHandle thread);
// Records the priority; applied to the OS thread where permitted (POSIX
// needs privileges to raise it, so a refusal is not an error).
bool plSetThreadPriority(plHandle thread, plThreadPriority priority);
plThreadPriority plGetThreadPriority(plHandle thread);
// Names the thread for debuggers (at most 15 characters are kept by Linux).
bool plSetThreadName(plHandle thread, const char* name);
// False while the thread still runs or for a null handle.
bool plGetExitCodeThread(plHandle thread, uint32_t* exitCode);

// Id of the calling thread: non-zero, unique among live threads, 32 bits.
uint32_t plGetCurrentThreadId();
// 0 yields the rest of the time slice.
void plSleep(uint32_t milliseconds);

// Number of live objects of all kinds together (open handles and objects
// kept alive by a running thread), for tests that check for leaks.
uint32_t plGetLiveObjectCount();
// Threads blocked in plWaitForObject on the object at the moment (0 for a
// bad handle), so that a test can know its waiters are asleep.
uint32_t plGetWaiterCount(plHandle handle);

} // namespace Platform
