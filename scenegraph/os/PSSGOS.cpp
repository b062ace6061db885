/*
 * Implements the scene graph's locks, conditions and operating-system services on top of the
 * Platform layer. The recursive lock keeps its state in atomics and needs its event just for
 * sleeping, so an uncontended lock and unlock make no event call. A condition pairs such a lock
 * with a second event, which wait resets and sleeps on and signal sets. The handle services reject
 * null, forward to Platform and turn its answer into a PResult. Locks and conditions must be
 * initialised before use, and the timer before elapsed seconds are read.
 */
#include "scenegraph/os/PSSGOS.h"

#include "platform/win32/plVirtualMemory.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sched.h>

namespace PSSG
{
// ---- PCriticalSection -------------------------------------------------------

PResult PCriticalSection::initialize()
{
    m_section.initialize();
    return PE_RESULT_NO_ERROR;
}

bool PCriticalSection::tryLock() { return m_section.tryEnter(); }

void PCriticalSection::terminate() { m_section.destroy(); }

// ---- PCriticalSectionSemaphore ----------------------------------------------

PCriticalSectionSemaphore* PCriticalSectionSemaphore::create()
{
    void* memory = PMalloc(sizeof(PCriticalSectionSemaphore));
    if (memory == nullptr)
        return nullptr;
    // PMalloc hands out bytes filled with 0xCD. Clearing them first leaves the bytes that the
    // constructor does not write at zero as well.
    std::memset(memory, 0, sizeof(PCriticalSectionSemaphore));
    PCriticalSectionSemaphore* lock = new (memory) PCriticalSectionSemaphore();
    if (lock->initialize() != PE_RESULT_NO_ERROR)
    {
        // The object was built by placement new, so its destructor is called by hand before the
        // raw block goes back to the heap.
        lock->~PCriticalSectionSemaphore();
        PFree(memory);
        return nullptr;
    }
    return lock;
}

PResult PCriticalSectionSemaphore::initialize()
{
    // An existing event makes this a successful no-op, so repeated initialisation keeps the handle
    // that waiters may already be using.
    if (m_event.load(std::memory_order_acquire) != nullptr)
        return PE_RESULT_NO_ERROR;
    Platform::plHandle event = nullptr;
    const PResult result = PSSGOS::createEvent(&event);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Two threads initialising one static lock at once: the loser's event
    // goes away, both see the winner's.
    Platform::plHandle expected = nullptr;
    if (!m_event.compare_exchange_strong(expected, event, std::memory_order_acq_rel))
        Platform::plCloseHandle(event);
    return PE_RESULT_NO_ERROR;
}

void PCriticalSectionSemaphore::terminate()
{
    // Taking the handle and clearing the slot is one atomic step, so two threads terminating
    // together cannot close the same handle twice.
    Platform::plHandle event = m_event.exchange(nullptr, std::memory_order_acq_rel);
    if (event != nullptr)
        Platform::plCloseHandle(event);
}

void PCriticalSectionSemaphore::terminate(Platform::plHandle* slot)
{
    if (slot == nullptr || *slot == nullptr)
        return;
    Platform::plCloseHandle(*slot);
    *slot = nullptr;
}

// For locks made by create only: the storage itself goes back to the engine heap, so a static or
// embedded lock must use terminate instead. The pointer is dead on return.
void PCriticalSectionSemaphore::destroy()
{
    terminate();
    this->~PCriticalSectionSemaphore();
    PFree(this);
}

void PCriticalSectionSemaphore::lock()
{
    // A sequentially consistent read-modify-write is a full fence: the count
    // is visible before the owner field is read.
    m_contenders.fetch_add(1, std::memory_order_seq_cst);
    const uint32_t self = Platform::plGetCurrentThreadId();
    for (;;)
    {
        // Only the calling thread ever stores its own id here, so a match cannot be undone by
        // another thread between this test and the increment.
        if (m_owner.load(std::memory_order_acquire) == self)
        {
            // The level count is a plain integer because only the owner changes it; the atomic
            // owner field passes it from one owner to the next.
            ++m_recursion;
            break;
        }
        // Must be set again on each pass: a failed exchange writes the present owner's id into
        // expected, and the next attempt would then compare against that id and could take the
        // lock from its holder.
        uint32_t expected = 0;
        if (m_owner.compare_exchange_strong(expected, self, std::memory_order_seq_cst))
        {
            // The last unlock left the count at 0 before giving up ownership, so a fresh owner
            // starts at level 1.
            ++m_recursion;
            break;
        }
        // The event is reset after the wait and before the next attempt, so
        // a release that happens after a failed attempt always finds us.
        Platform::plHandle event = m_event.load(std::memory_order_acquire);
        if (event == nullptr ||
            Platform::plWaitForObject(event, Platform::plInfinite) != Platform::plWaitResult::Signaled)
        {
            // No event (never initialised, or already terminated) or a
            // failing wait: keep trying without sleeping on it.
            sched_yield();
            continue;
        }
        // The event is manual-reset and stays set after a wait. Without the reset, later waits
        // would return at once and the loop would spin while the lock is held.
        Platform::plResetEvent(event);
    }
    // The count stays raised until ownership is certain, so an unlock during the wait sees a
    // contender and sets the event.
    m_contenders.fetch_sub(1, std::memory_order_seq_cst);
}

// Gives back one level and frees the lock at the last one. After two lock calls the first unlock
// takes the count from 2 to 1 and returns false; the second takes it to 0, clears the owner and
// returns true. False therefore means either still held or not the owner.
bool PCriticalSectionSemaphore::unlock()
{
    const uint32_t self = Platform::plGetCurrentThreadId();
    if (m_owner.load(std::memory_order_acquire) != self)
        return false;
    // The count drops while this thread still owns the lock. Once the owner field is 0, another
    // thread may be changing the count.
    if (--m_recursion > 0)
        return false;
    uint32_t expected = self;
    if (!m_owner.compare_exchange_strong(expected, 0, std::memory_order_seq_cst))
        return false;
    // Releasing first and reading the contenders second mirrors lock, which raises the count first
    // and tries the owner second. With sequentially consistent order, either the contender finds
    // the lock free or this read finds the contender, so no wake-up is lost.
    if (m_contenders.load(std::memory_order_seq_cst) > 0)
    {
        Platform::plHandle event = m_event.load(std::memory_order_acquire);
        if (event != nullptr)
            Platform::plSetEvent(event);
    }
    return true;
}

// ---- PCriticalSectionSemaphoreLock ------------------------------------------

PCriticalSectionSemaphoreLock::PCriticalSectionSemaphoreLock(PCriticalSectionSemaphore* lock) : m_lock(lock)
{
    if (m_lock != nullptr)
        m_lock->lock();
}

// A null condition becomes a null lock, which makes the whole scope a no-op, including the
// destructor.
PCriticalSectionSemaphoreLock::PCriticalSectionSemaphoreLock(PCriticalSectionCondition* condition)
    : PCriticalSectionSemaphoreLock(condition != nullptr ? &condition->lock() : nullptr)
{
}

PCriticalSectionSemaphoreLock::~PCriticalSectionSemaphoreLock()
{
    if (m_lock != nullptr)
        m_lock->unlock();
}

// ---- PCriticalSectionCondition ----------------------------------------------

PResult PCriticalSectionCondition::initialize()
{
    const PResult result = m_lock.initialize();
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The lock accepts repeated initialisation too, so a call that failed on this second event can
    // simply be repeated.
    if (m_event != nullptr)
        return PE_RESULT_NO_ERROR;
    return PSSGOS::createEvent(&m_event);
}

void PCriticalSectionCondition::terminate()
{
    PCriticalSectionSemaphore::terminate(&m_event);
    m_lock.terminate();
}

// The scope must hold exactly one level. At level 2 the unlock would only drop to 1, and this
// thread would sleep while owning the lock, keeping out a signaller that needs it. The result of
// the event wait is not looked at, so the caller should test its own condition again on return.
void PCriticalSectionCondition::wait(PCriticalSectionSemaphoreLock& scopedLock)
{
    PCriticalSectionSemaphore* lock = scopedLock.semaphore();
    // Resetting while the lock is still held means that a signaller which takes the lock after the
    // release below sets the event after this reset, and the sleep then ends at once. A signal
    // given before the reset is erased, so the caller tests its condition under the lock before
    // waiting.
    PSSGOS::resetEvent(m_event);
    if (lock != nullptr)
        lock->unlock();
    PSSGOS::waitEvent(m_event);
    // Restores the level given up above, so that the scope's destructor has one to release.
    if (lock != nullptr)
        lock->lock();
}

// The scope argument is not read; it makes the caller show that it holds a lock. A woken waiter
// still has to take that lock, so it continues only after the signaller leaves its scope.
void PCriticalSectionCondition::signal(PCriticalSectionSemaphoreLock&) { PSSGOS::setEvent(m_event); }

// ---- PSSGOS: events and semaphores ------------------------------------------

namespace
{
// The largest count a semaphore may hold (a signed 32-bit count).
constexpr uint32_t s_semaphoreCountLimit = 2147483647u;

PResult waitForever(Platform::plHandle handle)
{
    if (handle == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    return Platform::plWaitForObject(handle, Platform::plInfinite) == Platform::plWaitResult::Signaled
               ? PE_RESULT_NO_ERROR
               : PE_RESULT_UNKNOWN_ERROR;
}

// Tests without blocking. A time-out is a success with signalled set to false, so callers must
// look at the flag and not just the result. On an error the flag is left unwritten.
PResult poll(Platform::plHandle handle, bool* signalled)
{
    if (handle == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const Platform::plWaitResult result = Platform::plWaitForObject(handle, 0);
    if (result == Platform::plWaitResult::Failed)
        return PE_RESULT_UNKNOWN_ERROR;
    // The wait has already taken effect by now: a semaphore loses one count even when the caller
    // passes a null flag.
    if (signalled != nullptr)
        *signalled = result == Platform::plWaitResult::Signaled;
    return PE_RESULT_NO_ERROR;
}

PResult close(Platform::plHandle handle)
{
    if (handle == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // The close result is dropped, so success here only means that the handle was not null.
    Platform::plCloseHandle(handle);
    return PE_RESULT_NO_ERROR;
}
} // namespace

PResult PSSGOS::createEvent(Platform::plHandle* slot)
{
    if (slot == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // The first argument asks for manual reset and the second for an unsignalled start. The locks
    // above reset their events themselves and depend on both.
    Platform::plHandle event = Platform::plCreateEvent(true, false);
    if (event == nullptr)
        return PE_RESULT_UNKNOWN_ERROR;
    *slot = event;
    return PE_RESULT_NO_ERROR;
}

PResult PSSGOS::setEvent(Platform::plHandle event)
{
    if (event == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    return Platform::plSetEvent(event) ? PE_RESULT_NO_ERROR : PE_RESULT_UNKNOWN_ERROR;
}

PResult PSSGOS::resetEvent(Platform::plHandle event)
{
    if (event == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    return Platform::plResetEvent(event) ? PE_RESULT_NO_ERROR : PE_RESULT_UNKNOWN_ERROR;
}

PResult PSSGOS::waitEvent(Platform::plHandle event) { return waitForever(event); }

PResult PSSGOS::waitSemaphore(Platform::plHandle semaphore) { return waitForever(semaphore); }

PResult PSSGOS::pollEvent(Platform::plHandle event, bool* signalled) { return poll(event, signalled); }

PResult PSSGOS::testEvent(Platform::plHandle event, bool* signalled) { return poll(event, signalled); }

PResult PSSGOS::tryWaitSemaphore(Platform::plHandle semaphore, bool* taken) { return poll(semaphore, taken); }

PResult PSSGOS::destroyEvent(Platform::plHandle event) { return close(event); }

PResult PSSGOS::destroySemaphore(Platform::plHandle semaphore) { return close(semaphore); }

PResult PSSGOS::closeThreadHandle(Platform::plHandle thread) { return close(thread); }

PResult PSSGOS::closeHandle(Platform::plHandle handle) { return close(handle); }

PResult PSSGOS::createSemaphore(Platform::plHandle* slot, int32_t initialCount, uint32_t maximumCount)
{
    if (slot == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Keeps the cast below from going negative: a maximum of 4294967295 would turn into -1, but is
    // passed as 2147483647.
    if (maximumCount > s_semaphoreCountLimit)
        maximumCount = s_semaphoreCountLimit;
    Platform::plHandle semaphore = Platform::plCreateSemaphore(initialCount, static_cast<int32_t>(maximumCount));
    if (semaphore == nullptr)
        return PE_RESULT_UNKNOWN_ERROR;
    *slot = semaphore;
    return PE_RESULT_NO_ERROR;
}

PResult PSSGOS::signalSemaphore(Platform::plHandle semaphore, int32_t* previousCount)
{
    if (semaphore == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    int32_t previous = 0;
    if (!Platform::plReleaseSemaphore(semaphore, 1, &previous))
        return PE_RESULT_UNKNOWN_ERROR;
    // Written only after a successful release. With 2 counts out of a maximum of 3, the caller
    // gets 2 and the semaphore then holds 3; the next call fails and leaves the variable alone.
    if (previousCount != nullptr)
        *previousCount = previous;
    return PE_RESULT_NO_ERROR;
}

PResult PSSGOS::releaseSemaphore(Platform::plHandle semaphore, int32_t* previousCount)
{
    return signalSemaphore(semaphore, previousCount);
}

// ---- PSSGOS: condition variables --------------------------------------------

PResult PSSGOS::initializeConditionVariable(PConditionVariable* variable)
{
    if (variable == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    variable->initialize();
    return PE_RESULT_NO_ERROR;
}

PResult PSSGOS::sleepConditionVariable(PConditionVariable* variable, PCriticalSection* section)
{
    // The caller should sleep in a loop that tests its condition, since a condition variable may
    // wake without a matching wake call.
    if (variable == nullptr || section == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    return variable->sleep(section->platformSection(), Platform::plInfinite) ? PE_RESULT_NO_ERROR
                                                                             : PE_RESULT_UNKNOWN_ERROR;
}

PResult PSSGOS::wakeConditionVariable(PConditionVariable* variable)
{
    if (variable == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    variable->wake();
    return PE_RESULT_NO_ERROR;
}

PResult PSSGOS::wakeAllConditionVariables(PConditionVariable* variable)
{
    if (variable == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    variable->wakeAll();
    return PE_RESULT_NO_ERROR;
}

PResult PSSGOS::terminateConditionVariable(PConditionVariable* variable)
{
    // The pthread condition holds no resources worth a call that could
    // disturb a late waiter; like the Win32 original this does nothing.
    (void)variable;
    return PE_RESULT_NO_ERROR;
}

// ---- PSSGOS: threads --------------------------------------------------------

PResult PSSGOS::createThread(Platform::plHandle* slot, uint32_t stackSize, PThreadEntry entry, void* argument,
                             int32_t priority, uint8_t flag, const char* name, int32_t reserved)
{
    (void)flag;
    (void)name;
    (void)reserved;
    if (slot == nullptr || entry == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // The thread is created suspended, so its priority is in place before entry runs its first
    // instruction.
    Platform::plHandle thread = Platform::plCreateThread(stackSize, entry, argument, true);
    if (thread == nullptr)
        return PE_RESULT_UNKNOWN_ERROR;
    if (priority == PTHREAD_PRIORITY_ABOVE_NORMAL)
        Platform::plSetThreadPriority(thread, Platform::plThreadPriority::AboveNormal);
    else if (priority == PTHREAD_PRIORITY_BELOW_NORMAL)
        Platform::plSetThreadPriority(thread, Platform::plThreadPriority::BelowNormal);
    // From here the thread may run before the handle is stored in slot, so entry must not count on
    // reading its own handle there.
    if (!Platform::plResumeThread(thread))
    {
        Platform::plCloseHandle(thread);
        return PE_RESULT_UNKNOWN_ERROR;
    }
    *slot = thread;
    return PE_RESULT_NO_ERROR;
}

PResult PSSGOS::waitForThread(Platform::plHandle thread, uint32_t* exitCode)
{
    if (thread == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (Platform::plWaitForObject(thread, Platform::plInfinite) != Platform::plWaitResult::Signaled)
        return PE_RESULT_UNKNOWN_ERROR;
    // The exit code query is not checked; 0 is what the caller gets if it stores nothing. The
    // handle stays open and still needs closeThreadHandle.
    uint32_t code = 0;
    Platform::plGetExitCodeThread(thread, &code);
    if (exitCode != nullptr)
        *exitCode = code;
    return PE_RESULT_NO_ERROR;
}

uint32_t PSSGOS::getCurrentThreadID() { return Platform::plGetCurrentThreadId(); }

void PSSGOS::setCurrentThreadName(const char* name) { (void)name; }

void PSSGOS::sleep(uint32_t milliseconds) { Platform::plSleep(milliseconds); }

// ---- PSSGOS: time -----------------------------------------------------------

double PSSGOS::s_secondsPerTick = 1.0;
// With a base of 0 and a scale of 1.0, getElapsedTime returns the bare counter value until
// initializeTimer has run.
int64_t PSSGOS::s_baseTicks = 0;

// Calling this again restarts the clock, so elapsed times taken before and after the second call
// cannot be compared.
PResult PSSGOS::initializeTimer()
{
    s_secondsPerTick = 1.0 / static_cast<double>(Platform::plQueryPerformanceFrequency());
    s_baseTicks = Platform::plQueryPerformanceCounter();
    return PE_RESULT_NO_ERROR;
}

double PSSGOS::getElapsedTime()
{
    // The subtraction is done in whole ticks before the conversion, which keeps precision when the
    // counter itself is large. At 10000000 ticks per second, a difference of 25000000 gives 2.5.
    return static_cast<double>(Platform::plQueryPerformanceCounter() - s_baseTicks) * s_secondsPerTick;
}

int32_t PSSGOS::getTimeString(char* buffer, size_t size)
{
    Platform::plSystemTime now{};
    Platform::plGetLocalTime(&now);
    return formatTimeString(buffer, size, now);
}

int32_t PSSGOS::formatTimeString(char* buffer, size_t size, const Platform::plSystemTime& time)
{
    if (buffer == nullptr || size == 0)
        return 0;
    // The widths are minimums, so a four-digit year prints in full: 09:05:03 on 07/03/2024 takes
    // 22 characters and needs 23 bytes with the terminator.
    const int written = std::snprintf(buffer, size, "%02d:%02d:%02d on %02d/%02d/%02d", time.hour, time.minute,
                                      time.second, time.day, time.month, time.year);
    if (written < 0)
    {
        buffer[0] = '\0';
        return 0;
    }
    // snprintf returns the length the full text would have had. For that 22-character text and a
    // size of 10, 9 characters are stored and 9 is returned, not 22.
    return static_cast<size_t>(written) < size ? written : static_cast<int32_t>(size - 1);
}

bool PSSGOS::getSystemTime(uint64_t* fileTime)
{
    if (fileTime == nullptr)
        return false;
    *fileTime = Platform::plGetSystemTimeAsFileTime();
    return true;
}

bool PSSGOS::systemTimeToLocalTime(uint64_t fileTime, uint64_t* localFileTime)
{
    if (localFileTime == nullptr)
        return false;
    return Platform::plFileTimeToLocalFileTime(fileTime, localFileTime);
}

// ---- PSSGOS: machine and process --------------------------------------------

PResult PSSGOS::getProcessorCounts(uint32_t* cores, uint32_t* logicalProcessors)
{
    if (cores == nullptr || logicalProcessors == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    *cores = 0;
    *logicalProcessors = 0;
    uint32_t count = 0;
    // With no buffer, this call is made only to learn how many records to allocate; its return
    // value is ignored and a count still at 0 is treated as failure.
    Platform::plGetProcessorCores(nullptr, &count);
    if (count == 0)
        return PE_RESULT_UNKNOWN_ERROR;
    auto* records = static_cast<Platform::plProcessorCore*>(PMalloc(count * sizeof(Platform::plProcessorCore)));
    if (records == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    // The count is passed again and may be changed by the call, so the loop uses the value it
    // leaves. If the call fails, both outputs keep the zeros set at the start.
    if (Platform::plGetProcessorCores(records, &count))
    {
        // One record stands for one core, and the bits set in its mask are its logical processors.
        // Four records with two bits each give 4 cores and 8 logical processors.
        for (uint32_t i = 0; i < count; ++i)
        {
            *cores += 1;
            *logicalProcessors += static_cast<uint32_t>(std::popcount(records[i].processorMask));
        }
        result = PE_RESULT_NO_ERROR;
    }
    // Reached on success and on failure of the second query, so the records are freed either way.
    PFree(records);
    return result;
}

PResult PSSGOS::getProcessorCount(uint32_t* cores, uint32_t* logicalProcessors)
{
    return getProcessorCounts(cores, logicalProcessors);
}

bool PSSGOS::getComputerName(char* buffer, size_t size)
{
    if (buffer == nullptr)
        return false;
    return Platform::plGetComputerName(buffer, size);
}

PResult PSSGOS::getCurrentDirectory(char* buffer, size_t size)
{
    // A null buffer is accepted with size 0, but the answer is then insufficient data or an error,
    // never success.
    if (buffer == nullptr && size != 0)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const size_t length = Platform::plGetCurrentDirectory(buffer, size);
    if (length == 0)
        return PE_RESULT_UNKNOWN_ERROR;
    // A length equal to size is also too small, because the terminator needs a byte: a path of 12
    // characters needs a size of 13.
    return length >= size ? PE_RESULT_INSUFFICIENT_DATA : PE_RESULT_NO_ERROR;
}

PResult PSSGOS::getEnvironmentVariable(const char* name, char* buffer, size_t size)
{
    if (name == nullptr || (buffer == nullptr && size != 0))
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const size_t length = Platform::plGetEnvironmentVariable(name, buffer, size);
    if (length == 0)
    {
        // 0 is also the length of a variable that is set but empty.
        if (Platform::plGetLastError() == ENOENT)
            return PE_RESULT_INVALID_ARGUMENT;
        // Even an empty value needs one byte for its terminator, so size 0 is too small here as
        // well.
        return size == 0 ? PE_RESULT_INSUFFICIENT_DATA : PE_RESULT_NO_ERROR;
    }
    return length >= size ? PE_RESULT_INSUFFICIENT_DATA : PE_RESULT_NO_ERROR;
}

} // namespace PSSG
