// PSSGOS.h
// The scene graph's door to the operating system: locks, events, semaphores,
// condition variables, threads, time and machine queries. Every operation is
// callable from any thread; handle operations answer 1 for a null handle and
// 9 when the system refuses, and never crash on bad input.
#pragma once

#include "platform/win32/plCriticalSection.h"
#include "platform/win32/plHandle.h"
#include "platform/win32/plSystem.h"
#include "scenegraph/os/PSSGResult.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace PSSG
{
// A plain, recursive critical section. Construction and destruction do
// nothing: the lock is usable only between initialize and terminate, so
// static instances need no constructor order.
class PCriticalSection
{
public:
    // Always 0.
    PResult initialize();
    void lock() { m_section.enter(); }
    void unlock() { m_section.leave(); }
    // True when the lock was entered without waiting.
    bool tryLock();
    // True while the calling thread holds the lock.
    bool isOwnedByCaller() const { return m_section.isOwnedByCaller(); }
    void terminate();

    Platform::plCriticalSection& platformSection() { return m_section; }

private:
    Platform::plCriticalSection m_section;
};

// The engine's recursive lock: an owner thread id taken by compare-exchange,
// with a manual-reset event for threads that must wait. A zero-filled
// instance is a free lock without an event (static instances call initialize
// before first use). Not fair: a releasing unlock wakes every waiter and they
// race again.
class PCriticalSectionSemaphore
{
public:
    constexpr PCriticalSectionSemaphore() = default;
    PCriticalSectionSemaphore(const PCriticalSectionSemaphore&) = delete;
    PCriticalSectionSemaphore& operator=(const PCriticalSectionSemaphore&) = delete;

    // A new zero-filled lock from the engine heap with its event; null when
    // the memory or the event cannot be had. Give it back with destroy.
    static PCriticalSectionSemaphore* create();
    // Creates the event when there is none: 0 (also when there was one), or
    // 9 when the event cannot be created.
    PResult initialize();
    // Closes the event and clears it; the lock itself stays usable only
    // after another initialize.
    void terminate();
    // Closes the handle held in slot and clears the slot; nothing for a null
    // slot or handle. Serves every event or semaphore slot of the engine.
    static void terminate(Platform::plHandle* slot);
    // Closes the event and frees a lock made by create.
    void destroy();

    // Takes the lock, or one more level of it for the owner. Never returns
    // without ownership (a lock without an event spins with yields).
    void lock();
    // Leaves one level. True only when this call released the lock
    // completely; false (and no change) for a thread that does not own it.
    bool unlock();

    // Id of the owning thread, 0 when free.
    uint32_t owner() const { return m_owner.load(std::memory_order_acquire); }
    // Levels held by the owner; meaningful only on the owning thread.
    int32_t recursionCount() const { return m_recursion; }
    // Threads inside lock at the moment (the one about to win included).
    int32_t contenderCount() const { return m_contenders.load(std::memory_order_acquire); }
    Platform::plHandle event() const { return m_event.load(std::memory_order_acquire); }

private:
    std::atomic<Platform::plHandle> m_event{nullptr};
    std::atomic<uint32_t> m_owner{0};
    int32_t m_recursion = 0;
    std::atomic<int32_t> m_contenders{0};
};

class PCriticalSectionCondition;

// Holds a recursive lock for the scope of the object.
class PCriticalSectionSemaphoreLock
{
public:
    // Locks the lock (or the condition's lock); the pointer must outlive us.
    explicit PCriticalSectionSemaphoreLock(PCriticalSectionSemaphore* lock);
    explicit PCriticalSectionSemaphoreLock(PCriticalSectionCondition* condition);
    // Leaves one level, exactly as PCriticalSectionSemaphore::unlock.
    ~PCriticalSectionSemaphoreLock();
    PCriticalSectionSemaphoreLock(const PCriticalSectionSemaphoreLock&) = delete;
    PCriticalSectionSemaphoreLock& operator=(const PCriticalSectionSemaphoreLock&) = delete;

    PCriticalSectionSemaphore* semaphore() const { return m_lock; }

private:
    PCriticalSectionSemaphore* m_lock;
};

// A condition on the recursive lock with a manual-reset event that waiters
// sleep on. A signal stays set until the next wait resets it, so a signal
// given while nobody waits lets the next waiter pass at once.
class PCriticalSectionCondition
{
public:
    PCriticalSectionCondition() = default;
    PCriticalSectionCondition(const PCriticalSectionCondition&) = delete;
    PCriticalSectionCondition& operator=(const PCriticalSectionCondition&) = delete;

    // Creates the lock's event when missing, then the condition's: 0 or 9.
    PResult initialize();
    // Closes the condition's event, then the lock's.
    void terminate();
    // The caller holds the lock through scopedLock exactly once: releases
    // it, sleeps until signalled and takes it again.
    void wait(PCriticalSectionSemaphoreLock& scopedLock);
    // Sets the condition's event.
    void signal(PCriticalSectionSemaphoreLock& scopedLock);

    PCriticalSectionSemaphore& lock() { return m_lock; }

private:
    PCriticalSectionSemaphore m_lock; // first: a condition is used as its lock
    Platform::plHandle m_event = nullptr;
};

// A thread's entry: its return value is the thread's exit code.
using PThreadEntry = uint32_t (*)(void* argument);
using PConditionVariable = Platform::plConditionVariable;

// Thread priorities of createThread.
enum PThreadPriority : int32_t
{
    PTHREAD_PRIORITY_ABOVE_NORMAL = 0,
    PTHREAD_PRIORITY_NORMAL = 1,
    PTHREAD_PRIORITY_BELOW_NORMAL = 2,
};

// Static services. Results: 0 success, 1 null handle or pointer, 5 invalid
// argument, 9 the system refused, 17 a buffer too small.
class PSSGOS
{
public:
    PSSGOS() = delete;

    // ---- Events (manual-reset) and semaphores -----------------------------
    // Stores a new unsignalled manual-reset event in slot; on failure (9) the
    // slot is unchanged.
    static PResult createEvent(Platform::plHandle* slot);
    static PResult setEvent(Platform::plHandle event);
    static PResult resetEvent(Platform::plHandle event);
    // Waits without time-out; for a semaphore, takes one count.
    static PResult waitEvent(Platform::plHandle event);
    static PResult waitSemaphore(Platform::plHandle semaphore);
    // Waits with time-out 0; signalled says whether the object was signalled
    // (an event stays set; a semaphore count is taken).
    static PResult pollEvent(Platform::plHandle event, bool* signalled);
    static PResult testEvent(Platform::plHandle event, bool* signalled);
    static PResult tryWaitSemaphore(Platform::plHandle semaphore, bool* taken);
    // Close a handle of any kind; 1 for null, else 0. The caller's variable
    // is not cleared (PCriticalSectionSemaphore::terminate does that).
    static PResult destroyEvent(Platform::plHandle event);
    static PResult destroySemaphore(Platform::plHandle semaphore);
    static PResult closeThreadHandle(Platform::plHandle thread);
    static PResult closeHandle(Platform::plHandle handle);
    // The maximum is taken unsigned and capped at 2147483647. 9 when the
    // counts make no semaphore (initial negative or above the maximum).
    static PResult createSemaphore(Platform::plHandle* slot, int32_t initialCount, uint32_t maximumCount);
    // Releases exactly one count; previousCount may be null. 9 at the maximum.
    static PResult signalSemaphore(Platform::plHandle semaphore, int32_t* previousCount);
    static PResult releaseSemaphore(Platform::plHandle semaphore, int32_t* previousCount);

    // ---- Condition variables over PCriticalSection ------------------------
    static PResult initializeConditionVariable(PConditionVariable* variable);
    // Sleeps without time-out; the caller holds section exactly once.
    static PResult sleepConditionVariable(PConditionVariable* variable, PCriticalSection* section);
    static PResult wakeConditionVariable(PConditionVariable* variable);
    static PResult wakeAllConditionVariables(PConditionVariable* variable);
    static PResult terminateConditionVariable(PConditionVariable* variable);

    // ---- Threads ----------------------------------------------------------
    // Starts entry(argument) with priority 0 (above normal), 1 (normal) or 2
    // (below normal; other values are normal) and stores the handle in slot,
    // which the owner closes with closeThreadHandle. stackSize 0 is the
    // default. flag, name and reserved are accepted and ignored. 9 when the
    // thread cannot be started (slot unchanged), 1 for a null slot or entry.
    static PResult createThread(Platform::plHandle* slot, uint32_t stackSize, PThreadEntry entry, void* argument,
                                int32_t priority, uint8_t flag, const char* name, int32_t reserved);
    // Waits for the thread to end and stores its exit code (exitCode may be
    // null). 1 for a null handle.
    static PResult waitForThread(Platform::plHandle thread, uint32_t* exitCode);
    static uint32_t getCurrentThreadID();
    // Does nothing on this platform.
    static void setCurrentThreadName(const char* name);
    static void sleep(uint32_t milliseconds);

    // ---- Time -------------------------------------------------------------
    // Starts the clock of getElapsedTime. Always 0.
    static PResult initializeTimer();
    // Seconds since initializeTimer (raw counter ticks before it).
    static double getElapsedTime();
    // The local time as "hh:mm:ss on dd/mm/yyyy"; returns the characters
    // written (the text is cut to fit; 0 for a null or empty buffer).
    static int32_t getTimeString(char* buffer, size_t size);
    // The same for a given time.
    static int32_t formatTimeString(char* buffer, size_t size, const Platform::plSystemTime& time);
    // UTC now as a file time (100-ns units since 1601). Always true.
    static bool getSystemTime(uint64_t* fileTime);
    static bool systemTimeToLocalTime(uint64_t fileTime, uint64_t* localFileTime);

    // ---- Machine and process ----------------------------------------------
    // Physical cores and logical processors; both 0 and 9 when the system
    // cannot tell, 1 for a null pointer.
    static PResult getProcessorCounts(uint32_t* cores, uint32_t* logicalProcessors);
    static PResult getProcessorCount(uint32_t* cores, uint32_t* logicalProcessors);
    // Fully qualified host name; false when it does not fit.
    static bool getComputerName(char* buffer, size_t size);
    // 0, 9 on failure, 17 when it does not fit.
    static PResult getCurrentDirectory(char* buffer, size_t size);
    // 0, 5 when the variable is unset, 17 when the value does not fit.
    static PResult getEnvironmentVariable(const char* name, char* buffer, size_t size);

private:
    static double s_secondsPerTick;
    static int64_t s_baseTicks;
};

} // namespace PSSG
