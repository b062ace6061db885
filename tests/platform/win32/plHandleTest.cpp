/*
 * Tests Win32-style events, semaphores and threads, which share one handle type and one wait call.
 * When a test needs threads to be asleep it polls the waiter count with awaitWaiters instead of
 * sleeping for a guessed time, and awaitLiveObjects does the same for thread objects that outlive
 * their handle. Threads report through exit codes, which can be read once a wait has shown that
 * the thread ended. Their arguments often live on the test's stack, so a test must not return
 * while a thread may still use them.
 */
#include "platform/win32/plHandle.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sched.h>
#include <vector>

using namespace Platform;

namespace
{
// Spins (yielding) until the object has the given number of sleeping
// waiters. Waiting with a yield keeps the check free of timing guesses.
void awaitWaiters(plHandle handle, uint32_t count)
{
    // Compares for equality because it serves both ways: waiting for sleepers to arrive and for
    // their number to drop. A count that is never reached keeps it spinning.
    while (plGetWaiterCount(handle) != count)
        sched_yield();
}

// Objects that a running thread keeps alive go away just after it ends (the
// baseline itself may still hold such an object of an earlier test).
void awaitLiveObjects(uint32_t count)
{
    // Tests for more than the baseline, not for a difference, since the count may fall below a
    // baseline that included a dying object.
    while (plGetLiveObjectCount() > count)
        sched_yield();
}

// One record serves all threads of a test, so it holds only the shared event and a pointer to an
// atomic counter.
struct WaitArgs
{
    plHandle event;
    std::atomic<int32_t>* released;
};

uint32_t waitOnEvent(void* argument)
{
    auto* args = static_cast<WaitArgs*>(argument);
    const bool signaled = plWaitForObject(args->event, plInfinite) == plWaitResult::Signaled;
    // Counted before the thread returns, so the total is complete once the threads have been
    // waited for.
    if (signaled)
        args->released->fetch_add(1);
    return signaled ? 7u : 0u;
}

// The number travels inside the pointer itself, which is never dereferenced; the exit code keeps
// its low 32 bits.
uint32_t returnArgument(void* argument) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument)); }
} // namespace

TEST(plEvent, ManualResetReleasesEveryWaiterEvenWhenResetAtOnce)
{
    const uint32_t baseline = plGetLiveObjectCount();
    plHandle event = plCreateEvent(true, false);
    ASSERT_NE(event, nullptr);
    std::atomic<int32_t> released{0};
    WaitArgs args{event, &released};
    constexpr int s_threads = 4;
    std::vector<plHandle> threads;
    for (int i = 0; i < s_threads; ++i)
        threads.push_back(plCreateThread(0, waitOnEvent, &args, false));
    // A thread that was not yet asleep would find the event already reset below and wait forever.
    awaitWaiters(event, s_threads);

    EXPECT_TRUE(plSetEvent(event));
    // The sleepers may not have run yet. Being released by the set has to be enough for them, even
    // though the event is no longer set when they wake.
    EXPECT_TRUE(plResetEvent(event));

    for (plHandle thread : threads)
    {
        ASSERT_EQ(plWaitForObject(thread, plInfinite), plWaitResult::Signaled);
        uint32_t exitCode = 0;
        EXPECT_TRUE(plGetExitCodeThread(thread, &exitCode));
        EXPECT_EQ(exitCode, 7u);
        EXPECT_TRUE(plCloseHandle(thread));
    }
    EXPECT_EQ(released.load(), s_threads);
    // Reset means a later wait blocks again.
    EXPECT_EQ(plWaitForObject(event, 0), plWaitResult::Timeout);
    EXPECT_TRUE(plCloseHandle(event));
    awaitLiveObjects(baseline);
}

TEST(plEvent, ManualResetStaysSetAutoResetIsConsumed)
{
    plHandle manual = plCreateEvent(true, true);
    plHandle automatic = plCreateEvent(false, false);
    ASSERT_NE(manual, nullptr);
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(plWaitForObject(manual, 0), plWaitResult::Signaled);
    // The second wait passes too, since a manual event is not used up by a wait.
    EXPECT_EQ(plWaitForObject(manual, 0), plWaitResult::Signaled);

    EXPECT_EQ(plWaitForObject(automatic, 0), plWaitResult::Timeout);
    EXPECT_TRUE(plSetEvent(automatic));
    EXPECT_TRUE(plSetEvent(automatic)); // setting twice still gives one pass
    EXPECT_EQ(plWaitForObject(automatic, 0), plWaitResult::Signaled);
    EXPECT_EQ(plWaitForObject(automatic, 1), plWaitResult::Timeout);
    plCloseHandle(manual);
    plCloseHandle(automatic);
}

TEST(plEvent, AutoResetReleasesOneWaiterPerSet)
{
    plHandle event = plCreateEvent(false, false);
    std::atomic<int32_t> released{0};
    WaitArgs args{event, &released};
    plHandle first = plCreateThread(0, waitOnEvent, &args, false);
    plHandle second = plCreateThread(0, waitOnEvent, &args, false);
    // Both have to be asleep before the first set, so that the test can show that one stays
    // behind.
    awaitWaiters(event, 2);

    plSetEvent(event);
    // Exactly one thread leaves; the other goes on sleeping.
    while (released.load() == 0)
        sched_yield();
    // Also keeps the two sets apart: a second set made before the first was consumed would give
    // one pass in total, and one thread would never leave.
    awaitWaiters(event, 1);
    EXPECT_EQ(released.load(), 1);

    plSetEvent(event);
    // Which thread left first is not fixed, so both are waited for only after the second set.
    EXPECT_EQ(plWaitForObject(first, plInfinite), plWaitResult::Signaled);
    EXPECT_EQ(plWaitForObject(second, plInfinite), plWaitResult::Signaled);
    EXPECT_EQ(released.load(), 2);
    plCloseHandle(first);
    plCloseHandle(second);
    plCloseHandle(event);
}

TEST(plHandle, NullClosedAndWrongKindHandlesFail)
{
    EXPECT_EQ(plWaitForObject(nullptr, 0), plWaitResult::Failed);
    EXPECT_FALSE(plCloseHandle(nullptr));
    EXPECT_FALSE(plSetEvent(nullptr));

    // An open handle of another kind is refused by each call that expects an event or a thread.
    plHandle semaphore = plCreateSemaphore(0, 1);
    EXPECT_FALSE(plSetEvent(semaphore));
    EXPECT_FALSE(plResetEvent(semaphore));
    EXPECT_FALSE(plResumeThread(semaphore));
    uint32_t exitCode = 0;
    EXPECT_FALSE(plGetExitCodeThread(semaphore, &exitCode));

    plHandle event = plCreateEvent(true, false);
    EXPECT_FALSE(plReleaseSemaphore(event, 1, nullptr));
    EXPECT_TRUE(plCloseHandle(event));
    // A closed handle is refused, not dereferenced.
    EXPECT_FALSE(plCloseHandle(event));
    EXPECT_FALSE(plSetEvent(event));
    EXPECT_EQ(plWaitForObject(event, 0), plWaitResult::Failed);
    plCloseHandle(semaphore);
}

TEST(plSemaphore, CountsAndMaximum)
{
    struct Case
    {
        int32_t initial;
        int32_t maximum;
        bool valid;
    };
    // A semaphore is valid when its maximum is above zero and its initial count lies between zero
    // and that maximum, both ends included.
    const Case cases[] = {{0, 1, true}, {3, 3, true}, {-1, 3, false}, {4, 3, false}, {0, 0, false}, {0, -5, false}};
    for (const Case& c : cases)
    {
        plHandle semaphore = plCreateSemaphore(c.initial, c.maximum);
        EXPECT_EQ(semaphore != nullptr, c.valid) << c.initial << "/" << c.maximum;
        if (semaphore != nullptr)
            plCloseHandle(semaphore);
    }

    plHandle semaphore = plCreateSemaphore(1, 3);
    int32_t previous = -1;
    // 1 + 2 reaches the maximum of 3 exactly, and the count before the release is handed back.
    EXPECT_TRUE(plReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(previous, 1);
    // Past the maximum: refused and nothing changes.
    EXPECT_FALSE(plReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_FALSE(plReleaseSemaphore(semaphore, 0, nullptr));
    // Three passes and then a time-out prove that the refused releases left the count at 3.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(plWaitForObject(semaphore, 0), plWaitResult::Signaled);
    EXPECT_EQ(plWaitForObject(semaphore, 0), plWaitResult::Timeout);
    EXPECT_TRUE(plReleaseSemaphore(semaphore, 1, nullptr));
    EXPECT_EQ(plWaitForObject(semaphore, plInfinite), plWaitResult::Signaled);
    plCloseHandle(semaphore);
}

TEST(plSemaphore, ReleaseWakesBlockedWaiters)
{
    plHandle semaphore = plCreateSemaphore(0, 10);
    // The handle itself is the thread argument. The lambda captures nothing, so it can be passed
    // as a plain thread function.
    auto take = [](void* argument) -> uint32_t
    { return plWaitForObject(static_cast<plHandle>(argument), plInfinite) == plWaitResult::Signaled ? 1u : 0u; };
    plHandle threads[3];
    for (plHandle& thread : threads)
        thread = plCreateThread(0, take, semaphore, false);
    awaitWaiters(semaphore, 3);
    EXPECT_TRUE(plReleaseSemaphore(semaphore, 3, nullptr));
    for (plHandle thread : threads)
    {
        EXPECT_EQ(plWaitForObject(thread, plInfinite), plWaitResult::Signaled);
        uint32_t exitCode = 0;
        EXPECT_TRUE(plGetExitCodeThread(thread, &exitCode));
        EXPECT_EQ(exitCode, 1u);
        plCloseHandle(thread);
    }
    // The three waiters used up all three releases, so nothing is left for a further wait.
    EXPECT_EQ(plWaitForObject(semaphore, 0), plWaitResult::Timeout);
    plCloseHandle(semaphore);
}

TEST(plThread, SuspendedThreadRunsOnlyAfterResume)
{
    std::atomic<bool> ran{false};
    auto entry = [](void* argument) -> uint32_t
    {
        static_cast<std::atomic<bool>*>(argument)->store(true);
        return 42;
    };
    plHandle thread = plCreateThread(0, entry, &ran, true);
    ASSERT_NE(thread, nullptr);
    uint32_t exitCode = 0;
    // The short time-out gives a thread that wrongly started a chance to show itself through the
    // flag.
    EXPECT_EQ(plWaitForObject(thread, 20), plWaitResult::Timeout);
    // There is no exit code before the thread has ended, so the call fails.
    EXPECT_FALSE(plGetExitCodeThread(thread, &exitCode));
    EXPECT_FALSE(ran.load());

    EXPECT_TRUE(plSetThreadPriority(thread, plThreadPriority::BelowNormal));
    // The name has 26 characters, more than the 15 that Linux keeps for a thread, and is still
    // accepted.
    EXPECT_TRUE(plSetThreadName(thread, "a-name-longer-than-fifteen"));
    EXPECT_TRUE(plResumeThread(thread));
    EXPECT_EQ(plWaitForObject(thread, plInfinite), plWaitResult::Signaled);
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(plGetExitCodeThread(thread, &exitCode));
    EXPECT_EQ(exitCode, 42u);
    // The priority was set before the start and can still be read after the end, as long as the
    // handle is open.
    EXPECT_EQ(plGetThreadPriority(thread), plThreadPriority::BelowNormal);
    plCloseHandle(thread);
}

TEST(plThread, ExitCodesAndStackSizes)
{
    // 0 and 1 are no usable stack sizes in themselves, yet a thread must still be created for
    // them.
    const size_t stackSizes[] = {0, 1, 64 * 1024, 1024 * 1024};
    uintptr_t code = 1;
    for (size_t stackSize : stackSizes)
    {
        plHandle thread = plCreateThread(stackSize, returnArgument, reinterpret_cast<void*>(code), false);
        ASSERT_NE(thread, nullptr) << stackSize;
        EXPECT_EQ(plWaitForObject(thread, plInfinite), plWaitResult::Signaled);
        uint32_t exitCode = 0;
        EXPECT_TRUE(plGetExitCodeThread(thread, &exitCode));
        EXPECT_EQ(exitCode, code);
        // A finished thread stays signalled.
        EXPECT_EQ(plWaitForObject(thread, 0), plWaitResult::Signaled);
        plCloseHandle(thread);
        // Gives 1, 1007, 1007007 and 1007007007, all within 32 bits. A fifth value would not fit,
        // so a further stack size would need another way of making codes.
        code = code * 1000 + 7;
    }
    EXPECT_EQ(plCreateThread(0, nullptr, nullptr, false), nullptr);
}

TEST(plThread, ClosingTheHandleOfARunningThreadLetsItFinish)
{
    const uint32_t baseline = plGetLiveObjectCount();
    // Lives on the test's stack, which is sound because the test waits for done, and then for the
    // thread object to go, before it returns.
    struct Shared
    {
        plHandle go;
        plHandle done;
    } shared{plCreateEvent(true, false), plCreateEvent(true, false)};
    auto entry = [](void* argument) -> uint32_t
    {
        auto* s = static_cast<Shared*>(argument);
        plWaitForObject(s->go, plInfinite);
        plSetEvent(s->done);
        return 0;
    };
    plHandle thread = plCreateThread(0, entry, &shared, false);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(plCloseHandle(thread));
    EXPECT_FALSE(plSetThreadPriority(thread, plThreadPriority::Highest)); // handle is gone
    plSetEvent(shared.go);
    // The thread can no longer be waited for, as its handle is closed; the second event is what
    // shows that it ran on.
    EXPECT_EQ(plWaitForObject(shared.done, plInfinite), plWaitResult::Signaled);
    plCloseHandle(shared.go);
    plCloseHandle(shared.done);
    // The thread object disappears once the thread has ended.
    awaitLiveObjects(baseline);
}

TEST(plThread, PriorityOfARunningThreadIsRecorded)
{
    // Holds the thread in its wait, so that the priorities are changed while it is running and not
    // after it has ended.
    plHandle go = plCreateEvent(true, false);
    auto entry = [](void* argument) -> uint32_t
    {
        plWaitForObject(static_cast<plHandle>(argument), plInfinite);
        return 0;
    };
    plHandle thread = plCreateThread(0, entry, go, false);
    EXPECT_EQ(plGetThreadPriority(thread), plThreadPriority::Normal);
    for (plThreadPriority priority : {plThreadPriority::Lowest, plThreadPriority::Highest, plThreadPriority::Normal})
    {
        EXPECT_TRUE(plSetThreadPriority(thread, priority));
        EXPECT_EQ(plGetThreadPriority(thread), priority);
    }
    // 9 is refused as no valid priority, and the last accepted value, Normal, stays in place.
    EXPECT_FALSE(plSetThreadPriority(thread, static_cast<plThreadPriority>(9)));
    EXPECT_EQ(plGetThreadPriority(thread), plThreadPriority::Normal);
    // Has to come before the endless wait below, since the thread ends only after this event is
    // set.
    plSetEvent(go);
    plWaitForObject(thread, plInfinite);
    plCloseHandle(thread);
    plCloseHandle(go);
}

TEST(plThread, ThreadIdsAreNonZeroAndDistinct)
{
    const uint32_t mine = plGetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(plGetCurrentThreadId(), mine);
    // The thread hands back its own id as its exit code, so no shared variable is needed.
    auto entry = [](void*) -> uint32_t { return plGetCurrentThreadId(); };
    plHandle thread = plCreateThread(0, entry, nullptr, false);
    plWaitForObject(thread, plInfinite);
    // Starts at zero, so a failed read of the exit code cannot pass the non-zero check.
    uint32_t other = 0;
    EXPECT_TRUE(plGetExitCodeThread(thread, &other));
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
    plCloseHandle(thread);
}
