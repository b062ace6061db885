/*
 * Checks a lock that its owner may enter again and the condition variable that sleeps on it.
 * Whether the lock is free is asked from a second thread, because the owner's own tryEnter
 * succeeds by re-entry.
 */
#include "platform/win32/plCriticalSection.h"
#include "platform/win32/plHandle.h"

#include <gtest/gtest.h>

using namespace Platform;

namespace
{
struct plCriticalSectionTest : testing::Test
{
    void SetUp() override
    {
        section.initialize();
        condition.initialize();
    }
    void TearDown() override
    {
        condition.destroy();
        section.destroy();
    }
    plCriticalSection section;
    plConditionVariable condition;
};

// Returns 1 when the lock was free and 0 when it was held. It leaves again at once, so the probe
// does not change the lock.
uint32_t tryFromOtherThread(void* argument)
{
    auto* section = static_cast<plCriticalSection*>(argument);
    if (!section->tryEnter())
        return 0;
    section->leave();
    return 1;
}

uint32_t otherThreadGetsIn(plCriticalSection& section)
{
    plHandle thread = plCreateThread(0, tryFromOtherThread, &section, false);
    plWaitForObject(thread, plInfinite);
    // Starts at 2, which is neither answer, so a failed read of the exit code fails both kinds of
    // check.
    uint32_t result = 2;
    plGetExitCodeThread(thread, &result);
    plCloseHandle(thread);
    return result;
}
} // namespace

TEST_F(plCriticalSectionTest, OwnerReentersAndMustLeaveAsOftenAsItEntered)
{
    EXPECT_FALSE(section.isOwnedByCaller());
    section.enter();
    // A successful tryEnter counts as an entry: three entries less two leaves keep the lock held
    // once.
    EXPECT_TRUE(section.tryEnter());
    section.enter();
    section.leave();
    section.leave();
    EXPECT_EQ(otherThreadGetsIn(section), 0u); // still held once
    EXPECT_TRUE(section.isOwnedByCaller());
    section.leave();
    EXPECT_FALSE(section.isOwnedByCaller());
    EXPECT_EQ(otherThreadGetsIn(section), 1u);
}

TEST_F(plCriticalSectionTest, SleepTimesOutWithoutAWake)
{
    section.enter();
    EXPECT_FALSE(condition.sleep(section, 1));
    // The section is held again after the time-out.
    EXPECT_EQ(otherThreadGetsIn(section), 0u);
    section.leave();
}

TEST_F(plCriticalSectionTest, WakeReleasesASleeperThatChecksItsPredicate)
{
    struct Shared
    {
        plCriticalSectionTest* fixture;
        bool ready = false;
    } shared{this};
    auto sleeper = [](void* argument) -> uint32_t
    {
        auto* s = static_cast<Shared*>(argument);
        s->fixture->section.enter();
        // If ready is set before this thread gets the lock, it never sleeps and cannot miss the
        // wake. The loop also covers a wake that comes without the flag.
        while (!s->ready)
            s->fixture->condition.sleep(s->fixture->section, plInfinite);
        s->fixture->section.leave();
        return 5;
    };
    plHandle thread = plCreateThread(0, sleeper, &shared, false);
    section.enter();
    shared.ready = true;
    // The lock is still held here, so a woken sleeper goes on only after the leave below.
    condition.wakeAll();
    section.leave();
    EXPECT_EQ(plWaitForObject(thread, plInfinite), plWaitResult::Signaled);
    plCloseHandle(thread);
}
