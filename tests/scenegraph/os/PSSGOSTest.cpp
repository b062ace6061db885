/*
 * Drives the OS layer through its public calls: the recursive lock and the condition built on it,
 * events, semaphores, condition variables, threads, time and machine queries. Cases that need a
 * second thread hand it a pointer to state owned by the test, wait for it to end, and read its
 * findings from the exit code or from that state. Output variables are often preset to a value the
 * call should not produce, so that a missing write shows as a failure.
 */
#include "scenegraph/os/PSSGOS.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>

using namespace PSSG;
using Platform::plHandle;

namespace
{
// Runs fn(argument) on a thread started through createThread and returns
// its exit code once it has ended.
uint32_t runOnThread(PThreadEntry entry, void* argument)
{
    // EXPECT is used here because gtest's fatal ASSERT macros only compile in functions that
    // return void.
    plHandle thread = nullptr;
    EXPECT_EQ(PSSGOS::createThread(&thread, 0, entry, argument, PTHREAD_PRIORITY_NORMAL, 0, nullptr, 0),
              PE_RESULT_NO_ERROR);
    // The entries run through here return 0 or 1, so this start value cannot pass for a real exit
    // code if the wait fails to write one.
    uint32_t exitCode = 0xFFFFFFFFu;
    EXPECT_EQ(PSSGOS::waitForThread(thread, &exitCode), PE_RESULT_NO_ERROR);
    PSSGOS::closeThreadHandle(thread);
    return exitCode;
}

// Gives each test its own lock with an event. A fatal failure in SetUp makes gtest skip the test
// body, so no test runs on a lock that failed to initialise.
struct PCriticalSectionSemaphoreTest : testing::Test
{
    void SetUp() override { ASSERT_EQ(lock.initialize(), PE_RESULT_NO_ERROR); }
    void TearDown() override { lock.terminate(); }
    PCriticalSectionSemaphore lock;
};
} // namespace

// ---- Recursive lock -----------------------------------------------------------

TEST_F(PCriticalSectionSemaphoreTest, ThreeLocksNeedThreeUnlocksAndOnlyTheLastReleases)
{
    const uint32_t self = PSSGOS::getCurrentThreadID();
    // The first lock takes ownership and the next two only raise the recursion count, to 3.
    for (int i = 0; i < 3; ++i)
        lock.lock();
    EXPECT_EQ(lock.owner(), self);
    EXPECT_EQ(lock.recursionCount(), 3);
    // The return value of unlock says whether the lock became free: the count goes 3, 2, 1 with
    // false, and only the step to 0 gives true.
    EXPECT_FALSE(lock.unlock());
    EXPECT_FALSE(lock.unlock());
    EXPECT_EQ(lock.owner(), self);
    EXPECT_TRUE(lock.unlock());
    EXPECT_EQ(lock.owner(), 0u);
    EXPECT_EQ(lock.recursionCount(), 0);
    // Once free, a further unlock is a refused no-op.
    EXPECT_FALSE(lock.unlock());
    // The count must stay at 0. Had the extra unlock taken it to -1, the next lock and unlock pair
    // would no longer balance.
    EXPECT_EQ(lock.recursionCount(), 0);
}

TEST_F(PCriticalSectionSemaphoreTest, UnlockFromAnotherThreadChangesNothing)
{
    // Two levels are taken so that a wrongly accepted foreign unlock would show as a count of 1
    // even though the owner stayed the same.
    lock.lock();
    lock.lock();
    // The lambda captures nothing, so the lock has to travel through the argument pointer.
    auto foreignUnlock = [](void* argument) -> uint32_t
    { return static_cast<PCriticalSectionSemaphore*>(argument)->unlock() ? 1u : 0u; };
    EXPECT_EQ(runOnThread(foreignUnlock, &lock), 0u);
    EXPECT_EQ(lock.owner(), PSSGOS::getCurrentThreadID());
    EXPECT_EQ(lock.recursionCount(), 2);
    // The two levels are still intact, so the owner needs exactly two unlocks, and the second one
    // releases.
    EXPECT_FALSE(lock.unlock());
    EXPECT_TRUE(lock.unlock());
}

TEST_F(PCriticalSectionSemaphoreTest, BlockedLockerProceedsOnlyAfterTheFinalUnlock)
{
    // State shared with the blocked thread. The flag is atomic because this thread reads it while
    // the other is still running; ownerSeen is plain because it is read only after the thread has
    // ended.
    struct Shared
    {
        PCriticalSectionSemaphore* lock;
        std::atomic<bool> owned{false};
        uint32_t ownerSeen = 0;
    } shared{&lock};
    auto locker = [](void* argument) -> uint32_t
    {
        auto* s = static_cast<Shared*>(argument);
        s->lock->lock();
        s->owned = true;
        // Read while the lock is held, since after the unlock the owner may already be 0 or
        // another thread.
        s->ownerSeen = s->lock->owner();
        // The locker holds one level, so a single unlock must release. If it does not, the exit
        // code becomes 0 instead of the thread's ID and the comparison below fails.
        const bool released = s->lock->unlock();
        return released ? PSSGOS::getCurrentThreadID() : 0u;
    };
    // Held twice before the thread starts, so the locker has to block and the first unlock below
    // is not the final one.
    lock.lock();
    lock.lock();
    plHandle thread = nullptr;
    ASSERT_EQ(PSSGOS::createThread(&thread, 0, locker, &shared, PTHREAD_PRIORITY_NORMAL, 0, nullptr, 0),
              PE_RESULT_NO_ERROR);
    // The other thread is inside lock (counted) and asleep on the event.
    while (lock.contenderCount() != 1 || Platform::plGetWaiterCount(lock.event()) != 1)
        sched_yield();

    // Leaving one of two levels wakes nobody: the event stays unset.
    EXPECT_FALSE(lock.unlock());
    // Starts as true so that the poll has to write false itself.
    bool signalled = true;
    EXPECT_EQ(PSSGOS::pollEvent(lock.event(), &signalled), PE_RESULT_NO_ERROR);
    EXPECT_FALSE(signalled);
    EXPECT_FALSE(shared.owned.load());

    // The second unlock drops the last level, which is what lets the sleeping locker go on.
    EXPECT_TRUE(lock.unlock());
    uint32_t lockerId = 0;
    // Waiting for the thread's end comes before reading ownerSeen; without it the plain field
    // could be read while it is being written.
    EXPECT_EQ(PSSGOS::waitForThread(thread, &lockerId), PE_RESULT_NO_ERROR);
    EXPECT_TRUE(shared.owned.load());
    EXPECT_EQ(shared.ownerSeen, lockerId);
    EXPECT_NE(lockerId, 0u);
    EXPECT_EQ(lock.owner(), 0u);
    // The locker was counted as one contender while it slept, and it must have been taken off the
    // count again.
    EXPECT_EQ(lock.contenderCount(), 0);
    PSSGOS::closeThreadHandle(thread);
}

namespace
{
// The load for the exclusion checks. The value is a plain integer, so nothing but the lock keeps
// its updates whole.
struct Counter
{
    PCriticalSectionSemaphore* lock;
    int64_t value = 0;
};

constexpr int s_increments = 20000;

uint32_t incrementMany(void* argument)
{
    auto* counter = static_cast<Counter*>(argument);
    for (int i = 0; i < s_increments; ++i)
    {
        // Every round takes two levels and gives them back in reverse order of construction: inner
        // leaves the lock held, and outer releases it at the end of the loop body.
        PCriticalSectionSemaphoreLock outer(counter->lock);
        PCriticalSectionSemaphoreLock inner(counter->lock); // nesting is part of the load
        // A read-modify-write in two steps: lost updates show a broken lock.
        const int64_t seen = counter->value;
        counter->value = seen + 1;
    }
    return 0;
}

// Runs four threads of incrementMany against one lock, with or without an event, and checks the
// total and the lock's final state. It returns void because ASSERT_EQ inside needs that.
void expectExclusion(PCriticalSectionSemaphore* lock)
{
    Counter counter{lock};
    constexpr int s_threads = 4;
    plHandle threads[s_threads];
    for (plHandle& thread : threads)
        ASSERT_EQ(PSSGOS::createThread(&thread, 0, incrementMany, &counter, PTHREAD_PRIORITY_NORMAL, 0, nullptr, 0),
                  PE_RESULT_NO_ERROR);
    // The order of the waits does not matter, because the total is read only after all four
    // threads have ended. The null exit code pointer is accepted: the code is not wanted here.
    for (plHandle thread : threads)
    {
        EXPECT_EQ(PSSGOS::waitForThread(thread, nullptr), PE_RESULT_NO_ERROR);
        PSSGOS::closeThreadHandle(thread);
    }
    // 4 threads x 20000 rounds = 80000. Two threads inside at once could both read the same value
    // and write the same successor, leaving the total short.
    EXPECT_EQ(counter.value, int64_t(s_threads) * s_increments);
    // An owner or contender left over would mean that some lock was not matched by a full release.
    EXPECT_EQ(lock->owner(), 0u);
    EXPECT_EQ(lock->contenderCount(), 0);
}
} // namespace

TEST_F(PCriticalSectionSemaphoreTest, ExcludesUnderContention) { expectExclusion(&lock); }

TEST(PCriticalSectionSemaphore, ZeroFilledLockWithoutEventStillExcludes)
{
    // Static storage is zero-filled before use, and initialize is left out on purpose of the case:
    // contended lockers have no event to sleep on, yet the same total must come out.
    static PCriticalSectionSemaphore s_lock; // never initialised: no event
    EXPECT_EQ(s_lock.event(), nullptr);
    expectExclusion(&s_lock);
}

TEST(PCriticalSectionSemaphore, CreateAndDestroyOnTheEngineHeap)
{
    // Taken before create, so the event that create makes must be given back by destroy for the
    // count to return to this value.
    const uint32_t before = Platform::plGetLiveObjectCount();
    PCriticalSectionSemaphore* lock = PCriticalSectionSemaphore::create();
    ASSERT_NE(lock, nullptr);
    // A lock from create has its event at once, unlike the static one above, which has none until
    // it is initialised.
    EXPECT_NE(lock->event(), nullptr);
    EXPECT_EQ(lock->owner(), 0u);
    // A repeated initialize is accepted as success. A second event made and lost here could show
    // in the object count at the end.
    EXPECT_EQ(lock->initialize(), PE_RESULT_NO_ERROR); // has one already
    lock->lock();
    EXPECT_TRUE(lock->unlock());
    lock->destroy();
    // Threads of earlier tests may still drop their objects meanwhile.
    EXPECT_LE(Platform::plGetLiveObjectCount(), before);
}

TEST(PCriticalSectionSemaphore, TerminateClosesAndClearsASlot)
{
    plHandle slot = nullptr;
    ASSERT_EQ(PSSGOS::createEvent(&slot), PE_RESULT_NO_ERROR);
    // Keeps the handle value, since terminate sets the slot itself to null. It lets the test tell
    // a closed event from a slot that was merely cleared.
    plHandle copy = slot;
    PCriticalSectionSemaphore::terminate(&slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(PSSGOS::setEvent(copy), PE_RESULT_UNKNOWN_ERROR); // closed
    PCriticalSectionSemaphore::terminate(&slot);                // null slot content: nothing
    PCriticalSectionSemaphore::terminate(nullptr);
}

// ---- Condition on the recursive lock -------------------------------------------

TEST(PCriticalSectionCondition, WaiterWakesOnSignal)
{
    // The ready flag is plain because both threads touch it only while they hold the condition's
    // lock.
    struct Shared
    {
        PCriticalSectionCondition condition;
        bool ready = false;
    } shared;
    ASSERT_EQ(shared.condition.initialize(), PE_RESULT_NO_ERROR);
    auto waiter = [](void* argument) -> uint32_t
    {
        auto* s = static_cast<Shared*>(argument);
        PCriticalSectionSemaphoreLock scoped(&s->condition);
        // The flag decides, not the signal: if the main thread sets it first, the waiter skips the
        // wait and cannot miss the wake-up. The wait has to give up the lock while it sleeps, or
        // the main thread could not enter to set the flag.
        while (!s->ready)
            s->condition.wait(scoped);
        // The lock is held again after the wait.
        return s->condition.lock().owner() == PSSGOS::getCurrentThreadID() ? 1u : 0u;
    };
    plHandle thread = nullptr;
    ASSERT_EQ(PSSGOS::createThread(&thread, 0, waiter, &shared, PTHREAD_PRIORITY_NORMAL, 0, nullptr, 0),
              PE_RESULT_NO_ERROR);
    {
        // This scope ends before the thread is waited for. Holding the lock any longer would keep
        // the waiter from taking it back, and both threads would hang.
        PCriticalSectionSemaphoreLock scoped(&shared.condition);
        shared.ready = true;
        shared.condition.signal(scoped);
    }
    uint32_t exitCode = 0;
    EXPECT_EQ(PSSGOS::waitForThread(thread, &exitCode), PE_RESULT_NO_ERROR);
    EXPECT_EQ(exitCode, 1u);
    PSSGOS::closeThreadHandle(thread);
    // Terminated only after the waiter has ended, since it uses the lock and its event until then.
    shared.condition.terminate();
    EXPECT_EQ(shared.condition.lock().event(), nullptr);
}

// ---- Events and semaphores -------------------------------------------------------

TEST(PSSGOSEvents, NullHandlesAnswerOne)
{
    // Valid output targets, so that the null handle is the only thing wrong with the calls that
    // use them.
    bool flag = false;
    int32_t previous = 0;
    // The index is printed on failure and counts from 0, so "operation 3" is waitSemaphore. The
    // waits must return at once instead of blocking, and in the two create calls the null is the
    // output slot.
    const PResult results[] = {
        PSSGOS::setEvent(nullptr),
        PSSGOS::resetEvent(nullptr),
        PSSGOS::waitEvent(nullptr),
        PSSGOS::waitSemaphore(nullptr),
        PSSGOS::pollEvent(nullptr, &flag),
        PSSGOS::testEvent(nullptr, &flag),
        PSSGOS::tryWaitSemaphore(nullptr, &flag),
        PSSGOS::destroyEvent(nullptr),
        PSSGOS::destroySemaphore(nullptr),
        PSSGOS::closeThreadHandle(nullptr),
        PSSGOS::closeHandle(nullptr),
        PSSGOS::signalSemaphore(nullptr, &previous),
        PSSGOS::releaseSemaphore(nullptr, nullptr),
        PSSGOS::waitForThread(nullptr, nullptr),
        PSSGOS::createEvent(nullptr),
        PSSGOS::createSemaphore(nullptr, 0, 1),
    };
    for (size_t i = 0; i < sizeof(results) / sizeof(results[0]); ++i)
        EXPECT_EQ(results[i], PE_RESULT_NULL_POINTER_ARGUMENT) << "operation " << i;
}

TEST(PSSGOSEvents, PollSeesAManualResetEventWithoutConsumingIt)
{
    plHandle event = nullptr;
    ASSERT_EQ(PSSGOS::createEvent(&event), PE_RESULT_NO_ERROR);
    // Preset to true: a new event is unset, so the poll has to write false.
    bool signalled = true;
    EXPECT_EQ(PSSGOS::pollEvent(event, &signalled), PE_RESULT_NO_ERROR);
    EXPECT_FALSE(signalled);

    EXPECT_EQ(PSSGOS::setEvent(event), PE_RESULT_NO_ERROR);
    // Polling twice tells the reset mode: an event that reset itself on a successful wait would
    // answer false in the second round.
    for (int i = 0; i < 2; ++i)
    {
        signalled = false;
        EXPECT_EQ(PSSGOS::pollEvent(event, &signalled), PE_RESULT_NO_ERROR);
        EXPECT_TRUE(signalled);
    }
    EXPECT_EQ(PSSGOS::waitEvent(event), PE_RESULT_NO_ERROR); // set: no block
    EXPECT_EQ(PSSGOS::resetEvent(event), PE_RESULT_NO_ERROR);
    // testEvent gives the same kind of answer as pollEvent; the flag still holds true from the
    // loop, so false must come from this call.
    EXPECT_EQ(PSSGOS::testEvent(event, &signalled), PE_RESULT_NO_ERROR);
    EXPECT_FALSE(signalled);

    EXPECT_EQ(PSSGOS::destroyEvent(event), PE_RESULT_NO_ERROR);
    // A closed handle is a failed system call, not a crash.
    EXPECT_EQ(PSSGOS::setEvent(event), PE_RESULT_UNKNOWN_ERROR);
    // A closed handle gives a different code from a null one, which answers
    // PE_RESULT_NULL_POINTER_ARGUMENT.
    EXPECT_EQ(PSSGOS::pollEvent(event, &signalled), PE_RESULT_UNKNOWN_ERROR);
}

TEST(PSSGOSSemaphores, CountsAreTakenAndReleasedOneAtATime)
{
    plHandle semaphore = nullptr;
    // The maximum is taken unsigned and capped.
    ASSERT_EQ(PSSGOS::createSemaphore(&semaphore, 1, 0xFFFFFFFFu), PE_RESULT_NO_ERROR);
    int32_t previous = -1;
    // The count before the call is reported, here 1. This signal takes it to 2 and the release
    // below to 3, which is why three waits then succeed and the fourth does not.
    EXPECT_EQ(PSSGOS::signalSemaphore(semaphore, &previous), PE_RESULT_NO_ERROR);
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(PSSGOS::releaseSemaphore(semaphore, nullptr), PE_RESULT_NO_ERROR);
    bool taken = false;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(PSSGOS::tryWaitSemaphore(semaphore, &taken), PE_RESULT_NO_ERROR);
        EXPECT_TRUE(taken);
    }
    // An empty semaphore is not an error: the call succeeds and reports through the flag that
    // nothing was taken.
    EXPECT_EQ(PSSGOS::tryWaitSemaphore(semaphore, &taken), PE_RESULT_NO_ERROR);
    EXPECT_FALSE(taken);
    EXPECT_EQ(PSSGOS::destroySemaphore(semaphore), PE_RESULT_NO_ERROR);

    // Starts at its maximum of 2, so one more signal would pass the limit and is refused.
    plHandle full = nullptr;
    ASSERT_EQ(PSSGOS::createSemaphore(&full, 2, 2), PE_RESULT_NO_ERROR);
    previous = -1;
    EXPECT_EQ(PSSGOS::signalSemaphore(full, &previous), PE_RESULT_UNKNOWN_ERROR);
    EXPECT_EQ(previous, -1); // not written on failure
    // The refused signal left the count usable, so this wait returns without blocking.
    EXPECT_EQ(PSSGOS::waitSemaphore(full), PE_RESULT_NO_ERROR);
    PSSGOS::closeHandle(full);

    // A marker that is only compared, not used as a handle. An initial count above the maximum (3
    // of 2) or below zero must fail without touching the slot.
    plHandle untouched = reinterpret_cast<plHandle>(0x1);
    EXPECT_EQ(PSSGOS::createSemaphore(&untouched, 3, 2), PE_RESULT_UNKNOWN_ERROR);
    EXPECT_EQ(PSSGOS::createSemaphore(&untouched, -1, 2), PE_RESULT_UNKNOWN_ERROR);
    EXPECT_EQ(untouched, reinterpret_cast<plHandle>(0x1));
}

TEST(PSSGOSConditionVariables, SleepAndWakeOverACriticalSection)
{
    struct Shared
    {
        PCriticalSection section;
        PConditionVariable variable;
        bool ready = false;
    } shared;
    ASSERT_EQ(shared.section.initialize(), PE_RESULT_NO_ERROR);
    ASSERT_EQ(PSSGOS::initializeConditionVariable(&shared.variable), PE_RESULT_NO_ERROR);
    auto sleeper = [](void* argument) -> uint32_t
    {
        auto* s = static_cast<Shared*>(argument);
        s->section.lock();
        PResult result = PE_RESULT_NO_ERROR;
        // A failing sleep also ends the loop, so the error reaches the exit code instead of the
        // thread spinning. The section is held again when the sleep returns, hence the unlock
        // after the loop.
        while (!s->ready && result == PE_RESULT_NO_ERROR)
            result = PSSGOS::sleepConditionVariable(&s->variable, &s->section);
        s->section.unlock();
        return static_cast<uint32_t>(result);
    };
    plHandle thread = nullptr;
    ASSERT_EQ(PSSGOS::createThread(&thread, 0, sleeper, &shared, PTHREAD_PRIORITY_NORMAL, 0, nullptr, 0),
              PE_RESULT_NO_ERROR);
    // The flag changes under the section, so the sleeper cannot test it, find it false and then
    // miss the wake before it sleeps.
    shared.section.lock();
    shared.ready = true;
    EXPECT_EQ(PSSGOS::wakeConditionVariable(&shared.variable), PE_RESULT_NO_ERROR);
    // There is at most one sleeper, so a wake that finds nobody must also succeed.
    EXPECT_EQ(PSSGOS::wakeAllConditionVariables(&shared.variable), PE_RESULT_NO_ERROR);
    shared.section.unlock();
    uint32_t exitCode = 99;
    EXPECT_EQ(PSSGOS::waitForThread(thread, &exitCode), PE_RESULT_NO_ERROR);
    EXPECT_EQ(exitCode, 0u);
    PSSGOS::closeThreadHandle(thread);
    EXPECT_EQ(PSSGOS::terminateConditionVariable(&shared.variable), PE_RESULT_NO_ERROR);

    // tryLock from another thread fails while held, the owner re-enters.
    shared.section.lock();
    // The owner's tryLock adds a second level. The unlock below takes only that one off, so the
    // section is still held when the other thread tries it.
    EXPECT_TRUE(shared.section.tryLock());
    shared.section.unlock();
    auto tryOther = [](void* argument) -> uint32_t
    {
        auto* section = static_cast<PCriticalSection*>(argument);
        if (!section->tryLock())
            return 0;
        section->unlock();
        return 1;
    };
    EXPECT_EQ(runOnThread(tryOther, &shared.section), 0u);
    shared.section.unlock();
    // With the last level gone, the other thread gets in. It unlocks before returning, so the
    // section is free when it is terminated.
    EXPECT_EQ(runOnThread(tryOther, &shared.section), 1u);
    shared.section.terminate();
}

// ---- Threads -----------------------------------------------------------------

TEST(PSSGOSThreads, PriorityArgumentMapsToAboveNormalNormalAndBelowNormal)
{
    struct Case
    {
        int32_t priority;
        Platform::plThreadPriority expected;
    };
    // The last two rows are values outside the three named priorities; they fall back to Normal
    // instead of being refused.
    const Case cases[] = {
        {PTHREAD_PRIORITY_ABOVE_NORMAL, Platform::plThreadPriority::AboveNormal},
        {PTHREAD_PRIORITY_NORMAL, Platform::plThreadPriority::Normal},
        {PTHREAD_PRIORITY_BELOW_NORMAL, Platform::plThreadPriority::BelowNormal},
        {7, Platform::plThreadPriority::Normal},
        {-1, Platform::plThreadPriority::Normal},
    };
    // Keeps the thread alive on the event until its priority has been read. The argument is the
    // event handle itself, not a pointer to it.
    auto blockUntilSet = [](void* argument) -> uint32_t
    {
        PSSGOS::waitEvent(static_cast<plHandle>(argument));
        return 11;
    };
    for (const Case& c : cases)
    {
        // A new event for each case: a set event stays set, so a reused one would let the next
        // thread run straight through.
        plHandle go = nullptr;
        ASSERT_EQ(PSSGOS::createEvent(&go), PE_RESULT_NO_ERROR);
        plHandle thread = nullptr;
        ASSERT_EQ(PSSGOS::createThread(&thread, 128 * 1024, blockUntilSet, go, c.priority, 1, "worker", 3),
                  PE_RESULT_NO_ERROR);
        EXPECT_EQ(Platform::plGetThreadPriority(thread), c.expected) << c.priority;
        PSSGOS::setEvent(go);
        uint32_t exitCode = 0;
        EXPECT_EQ(PSSGOS::waitForThread(thread, &exitCode), PE_RESULT_NO_ERROR);
        EXPECT_EQ(exitCode, 11u);
        EXPECT_EQ(PSSGOS::closeThreadHandle(thread), PE_RESULT_NO_ERROR);
        // Destroyed only after the thread has ended, because the thread waits on this handle.
        PSSGOS::destroyEvent(go);
    }
}

TEST(PSSGOSThreads, BadArgumentsLeaveTheSlotAlone)
{
    plHandle slot = nullptr;
    EXPECT_EQ(PSSGOS::createThread(&slot, 0, nullptr, nullptr, 1, 0, nullptr, 0), PE_RESULT_NULL_POINTER_ARGUMENT);
    EXPECT_EQ(slot, nullptr);
    // A valid entry, so that the null slot is the only fault in the call below.
    auto entry = [](void*) -> uint32_t { return 0; };
    EXPECT_EQ(PSSGOS::createThread(nullptr, 0, entry, nullptr, 1, 0, nullptr, 0), PE_RESULT_NULL_POINTER_ARGUMENT);
    PSSGOS::setCurrentThreadName("Main"); // accepted, no effect
    // The ID must not be 0, because the lock reports 0 as its owner when it is free.
    EXPECT_NE(PSSGOS::getCurrentThreadID(), 0u);
}

// ---- Time ----------------------------------------------------------------------

TEST(PSSGOSTime, TimeStringFormatsHourFirstAndTheFullYear)
{
    // The fields are zeroed first and those set below all differ, so swapped fields would show:
    // day 4 and month 7 must print as 04/07.
    Platform::plSystemTime time{};
    time.year = 2026;
    time.month = 7;
    time.day = 4;
    time.hour = 9;
    time.minute = 5;
    time.second = 3;
    char buffer[64];
    // The length leaves out the terminator: 8 for the time, 4 for " on " and 10 for the date make
    // 22.
    EXPECT_EQ(PSSGOS::formatTimeString(buffer, sizeof(buffer), time), 22);
    EXPECT_STREQ(buffer, "09:05:03 on 04/07/2026");

    // Cut to fit, always terminated.
    char small[9];
    // Nine bytes hold 8 characters and the terminator. The result is the length written, not the
    // 22 that the full text would need.
    EXPECT_EQ(PSSGOS::formatTimeString(small, sizeof(small), time), 8);
    EXPECT_STREQ(small, "09:05:03");
    EXPECT_EQ(PSSGOS::formatTimeString(nullptr, 10, time), 0);
    EXPECT_EQ(PSSGOS::formatTimeString(buffer, 0, time), 0);

    // The live text has the same shape.
    EXPECT_EQ(PSSGOS::getTimeString(buffer, sizeof(buffer)), 22);
    const std::string text = buffer;
    // Only the fixed positions are checked, as the time itself varies: the time fills 0 to 7, " on
    // " 8 to 11, the day 12 and 13, so the first slash is at 14.
    EXPECT_EQ(text.substr(8, 4), " on ");
    EXPECT_EQ(text[2], ':');
    EXPECT_EQ(text[14], '/');
}

TEST(PSSGOSTime, ElapsedTimeAndSystemTime)
{
    EXPECT_EQ(PSSGOS::initializeTimer(), PE_RESULT_NO_ERROR);
    const double first = PSSGOS::getElapsedTime();
    const double second = PSSGOS::getElapsedTime();
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 60.0); // seconds, not ticks
    // Equal readings are allowed, since two calls in a row may fall within the clock's resolution.
    EXPECT_GE(second, first);

    uint64_t utc = 0;
    EXPECT_TRUE(PSSGOS::getSystemTime(&utc));
    // The bound fits a count of 100-nanosecond units from 1601: 13000000000 seconds are about 412
    // years.
    EXPECT_GT(utc, 130000000000000000ull); // after 2012
    uint64_t local = 0;
    // The local value is not compared, because its offset depends on the time zone of the machine.
    EXPECT_TRUE(PSSGOS::systemTimeToLocalTime(utc, &local));
    EXPECT_FALSE(PSSGOS::systemTimeToLocalTime(utc, nullptr));
    EXPECT_FALSE(PSSGOS::getSystemTime(nullptr));
}

// ---- Machine and process ------------------------------------------------------

TEST(PSSGOSMachine, ProcessorCounts)
{
    uint32_t cores = 0;
    uint32_t logical = 0;
    EXPECT_EQ(PSSGOS::getProcessorCounts(&cores, &logical), PE_RESULT_NO_ERROR);
    EXPECT_GE(cores, 1u);
    // A core runs at least one hardware thread, so the logical count cannot be the smaller one.
    EXPECT_GE(logical, cores);
    uint32_t cores2 = 0;
    uint32_t logical2 = 0;
    EXPECT_EQ(PSSGOS::getProcessorCount(&cores2, &logical2), PE_RESULT_NO_ERROR);
    EXPECT_EQ(cores2, cores);
    EXPECT_EQ(logical2, logical);
    EXPECT_EQ(PSSGOS::getProcessorCounts(nullptr, &logical), PE_RESULT_NULL_POINTER_ARGUMENT);
}

TEST(PSSGOSMachine, EnvironmentVariableResultCodes)
{
    const char* name = "OMBRAL_PSSGOS_TEST_VARIABLE";
    // Clears a value the process may have inherited, so the first query sees an unset variable.
    unsetenv(name);
    char buffer[32];
    EXPECT_EQ(PSSGOS::getEnvironmentVariable(name, buffer, sizeof(buffer)), PE_RESULT_INVALID_ARGUMENT);

    setenv(name, "abcdef", 1);
    EXPECT_EQ(PSSGOS::getEnvironmentVariable(name, buffer, sizeof(buffer)), PE_RESULT_NO_ERROR);
    EXPECT_STREQ(buffer, "abcdef");
    // Six characters and the terminator need 7 bytes; with 6 the terminator would not fit and the
    // call reports insufficient data.
    EXPECT_EQ(PSSGOS::getEnvironmentVariable(name, buffer, 7), PE_RESULT_NO_ERROR); // exact fit
    EXPECT_EQ(PSSGOS::getEnvironmentVariable(name, buffer, 6), PE_RESULT_INSUFFICIENT_DATA);

    // Set but empty is a success with an empty text, unlike an unset variable, which is an invalid
    // argument.
    setenv(name, "", 1);
    EXPECT_EQ(PSSGOS::getEnvironmentVariable(name, buffer, sizeof(buffer)), PE_RESULT_NO_ERROR);
    EXPECT_STREQ(buffer, "");
    unsetenv(name);
    EXPECT_EQ(PSSGOS::getEnvironmentVariable(nullptr, buffer, sizeof(buffer)), PE_RESULT_NULL_POINTER_ARGUMENT);
}

TEST(PSSGOSMachine, CurrentDirectoryAndComputerName)
{
    char buffer[4096];
    // Fatal on failure, because the length below is measured from this buffer.
    ASSERT_EQ(PSSGOS::getCurrentDirectory(buffer, sizeof(buffer)), PE_RESULT_NO_ERROR);
    const size_t length = std::strlen(buffer);
    EXPECT_GT(length, 0u);
    // strlen leaves out the terminator, so a size of exactly the length is one byte short and one
    // more is the exact fit.
    EXPECT_EQ(PSSGOS::getCurrentDirectory(buffer, length), PE_RESULT_INSUFFICIENT_DATA);
    EXPECT_EQ(PSSGOS::getCurrentDirectory(buffer, length + 1), PE_RESULT_NO_ERROR);

    char name[256];
    EXPECT_TRUE(PSSGOS::getComputerName(name, sizeof(name)));
    // One byte holds only the terminator, so the name does not fit.
    EXPECT_FALSE(PSSGOS::getComputerName(name, 1));
    EXPECT_FALSE(PSSGOS::getComputerName(nullptr, 0));
}
