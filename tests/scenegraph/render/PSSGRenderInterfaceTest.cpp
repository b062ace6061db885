// The render interface base: frame pacing without synchronised present,
// the recursive render-context lock, the command-list registry and the
// order of suspend and resume notifications.
#include "scenegraph/render/PSSGRenderInterface.h"

#include "scenegraph/os/PSSGOS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace PSSG;

namespace
{
// An interface on a clock only the test moves; sleeps are recorded.
class ClockedInterface : public PRenderInterface
{
public:
    // In seconds; the tests move it by milliseconds divided by 1000.
    double m_now = 10.0;
    // Recording a sleep does not advance m_now, so the time to the next frame is exactly what the
    // test adds.
    std::vector<uint32_t> m_sleeps;
    // When set, device calls land in the same list as the observers' calls, so their relative
    // order can be compared. Null means nothing is recorded.
    std::vector<std::string>* m_events = nullptr;

    void setSyncInterval(uint32_t interval) { m_syncInterval = interval; }

protected:
    double currentTime() const override { return m_now; }
    void sleepMilliseconds(uint32_t milliseconds) override { m_sleeps.push_back(milliseconds); }
    void suspendDevice() override
    {
        if (m_events)
            m_events->push_back("device suspend");
    }
    void resumeDevice() override
    {
        if (m_events)
            m_events->push_back("device resume");
    }
};

// The registry never looks inside a list: distinct addresses will do.
PDX11CommandList* fakeList(uintptr_t n) { return reinterpret_cast<PDX11CommandList*>(0x1000 + n * 16); }

TEST(PRenderInterfaceTest, EndFrameKeepsUnsynchronisedFramesSixMillisecondsApart)
{
    ClockedInterface renderInterface;
    // Without an immediate list endFrame answers false, but the frame is still counted.
    EXPECT_FALSE(renderInterface.endFrame()) << "no immediate list";
    EXPECT_EQ(1u, renderInterface.getFrameCounter());
    renderInterface.registerCommandList(fakeList(0), false);

    // The steps run in order on one interface, each measured from the endFrame before it. Because
    // the clock ignores sleeps, the 0.5 ms step leaves 6 - 0.5 = 5.5 ms even though the step
    // before it asked for a sleep.
    struct Step
    {
        double advanceMs;
        std::vector<uint32_t> sleeps;
    } steps[] = {
        {100.0, {}}, // long since the last frame: no sleep
        {2.0, {4}},  // 2 ms after: sleep the 4 ms left
        {0.5, {6}},  // 5.5 ms left rounds up to 6
        {5.99, {1}}, // a fraction left sleeps at least 1 ms
        {6.5, {}},   // past the minimum: no sleep
    };
    for (const Step& step : steps)
    {
        renderInterface.m_sleeps.clear();
        renderInterface.m_now += step.advanceMs / 1000.0;
        EXPECT_TRUE(renderInterface.endFrame());
        EXPECT_EQ(step.sleeps, renderInterface.m_sleeps) << step.advanceMs;
    }

    // Synchronised present paces itself.
    renderInterface.setSyncInterval(1);
    renderInterface.m_sleeps.clear();
    // One millisecond after the last frame would call for a 5 ms sleep if the sync interval were
    // still 0.
    renderInterface.m_now += 0.001;
    EXPECT_TRUE(renderInterface.endFrame());
    EXPECT_TRUE(renderInterface.m_sleeps.empty());
}

TEST(PRenderInterfaceTest, RecursiveLockCanBeGivenUpAndRetakenAtTheSameDepth)
{
    ClockedInterface renderInterface;
    EXPECT_EQ(0u, renderInterface.unlockAll()) << "not held";
    renderInterface.lockTimes(3);
    EXPECT_EQ(3u, renderInterface.lockDepth());

    // While held, another thread waits.
    std::atomic<bool> taken{false};
    // Blocks in lock until the main thread has given up all three levels, since the lock is
    // recursive only for the thread that holds it.
    std::thread other(
        [&]
        {
            renderInterface.lock();
            taken = true;
            renderInterface.unlock();
        });
    // Gives the other thread time to reach the lock. A thread that starts late also leaves taken
    // false, so the check below cannot fail because of scheduling.
    PSSGOS::sleep(20);
    EXPECT_FALSE(taken.load());

    const uint32_t depth = renderInterface.unlockAll();
    EXPECT_EQ(3u, depth);
    // Joining is possible only after unlockAll; before it, the other thread would wait for the
    // lock and this one for the thread.
    other.join();
    EXPECT_TRUE(taken.load());
    renderInterface.lockTimes(depth);
    EXPECT_EQ(3u, renderInterface.lockDepth());
    // Returns the full depth again, which shows that lockTimes restored three real levels, and
    // leaves the lock free before the interface is destroyed.
    EXPECT_EQ(3u, renderInterface.unlockAll());
}

TEST(PRenderInterfaceTest, ContextLockMarksTheImmediateListAndRestoresItNested)
{
    ClockedInterface renderInterface;
    renderInterface.setImmediateOwner(5);
    {
        PRenderContextLock outer(&renderInterface, 11);
        EXPECT_EQ(11u, renderInterface.getImmediateOwner());
        {
            // Taken on the same thread, so it deepens the lock instead of blocking. Each guard
            // remembers the owner it found: leaving this one brings back 11, leaving the outer one
            // brings back 5.
            PRenderContextLock inner(&renderInterface, 12);
            EXPECT_EQ(12u, renderInterface.getImmediateOwner());
            EXPECT_EQ(2u, renderInterface.lockDepth());
        }
        EXPECT_EQ(11u, renderInterface.getImmediateOwner());
    }
    EXPECT_EQ(5u, renderInterface.getImmediateOwner());
    EXPECT_EQ(0u, renderInterface.lockDepth());
}

TEST(PRenderInterfaceTest, DeferredListsGetOneBasedIndicesAcrossGrowth)
{
    ClockedInterface renderInterface;
    // The immediate list gets index 0 and is kept apart from the deferred ones, which is why their
    // numbering starts at 1.
    EXPECT_EQ(0u, renderInterface.registerCommandList(fakeList(0), false));
    EXPECT_EQ(fakeList(0), renderInterface.getImmediateCommandList());
    for (uintptr_t i = 1; i <= 25; ++i)
        EXPECT_EQ(uint32_t(i), renderInterface.registerCommandList(fakeList(i), true));
    EXPECT_EQ(25u, renderInterface.getDeferredCommandListCount());
    for (uint32_t i = 1; i <= 25; ++i)
        EXPECT_EQ(fakeList(i), renderInterface.getDeferredCommandList(i)) << "kept across growth: " << i;
    // Indices outside 1 to the count answer null: 0 belongs to no deferred list, and 26 is one
    // past the last.
    EXPECT_EQ(nullptr, renderInterface.getDeferredCommandList(0));
    EXPECT_EQ(nullptr, renderInterface.getDeferredCommandList(26));
}

// Workers register their lists on their first recording while the main
// thread reads the table (pass preparation sizes buffers by the count):
// every list gets its own index and every index read names a list.
TEST(PRenderInterfaceTest, DeferredListsRegisterFromManyThreadsWhileTheTableIsRead)
{
    ClockedInterface renderInterface;
    constexpr uint32_t c_threads = 4;
    constexpr uint32_t c_perThread = 40;
    std::atomic<bool> done{false};
    std::atomic<uint32_t> missing{0};
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                // Reads the count first and then the newest entry it promises. If a registration
                // raised the count before storing its list, this thread could see a null.
                const uint32_t count = renderInterface.getDeferredCommandListCount();
                if (count != 0 && renderInterface.getDeferredCommandList(count) == nullptr)
                    ++missing;
            }
        });
    std::vector<std::thread> writers;
    // One vector per writer, all created before the threads start, so the writers share no
    // container and need no lock of their own.
    std::vector<std::vector<uint32_t>> indices(c_threads);
    for (uint32_t t = 0; t < c_threads; ++t)
        writers.emplace_back(
            [&, t]
            {
                // Each writer uses its own range of list numbers: thread 2 at step 5 registers
                // list 1 + 80 + 5 = 86.
                for (uint32_t i = 0; i < c_perThread; ++i)
                    indices[t].push_back(renderInterface.registerCommandList(fakeList(1 + t * c_perThread + i), true));
            });
    for (std::thread& writer : writers)
        writer.join();
    // Set only once the writers have finished, so the reader keeps polling through all their
    // registrations.
    done = true;
    reader.join();
    EXPECT_EQ(0u, missing.load());
    ASSERT_EQ(c_threads * c_perThread, renderInterface.getDeferredCommandListCount());
    // One element more than there are lists, because indices start at 1 and slot 0 stays unused.
    std::vector<bool> seen(c_threads * c_perThread + 1, false);
    for (uint32_t t = 0; t < c_threads; ++t)
        for (uint32_t i = 0; i < c_perThread; ++i)
        {
            const uint32_t index = indices[t][i];
            // The range is tested before seen is read, so a bad index cannot reach outside the
            // vector. An index given out twice fails on the second visit.
            ASSERT_TRUE(index >= 1 && index <= c_threads * c_perThread && !seen[index]) << index;
            seen[index] = true;
            EXPECT_EQ(fakeList(1 + t * c_perThread + i), renderInterface.getDeferredCommandList(index));
        }
}

TEST(PRenderInterfaceTest, SuspendTellsObserversFirstAndResumeLast)
{
    class Observer : public PRenderDeviceSuspendResumeObserver
    {
    public:
        Observer(std::vector<std::string>& events, const char* name) : m_events(events), m_name(name) {}
        void onSuspend() override { m_events.push_back(m_name + " suspend"); }
        void onResume() override { m_events.push_back(m_name + " resume"); }
        std::vector<std::string>& m_events;
        std::string m_name;
    };
    std::vector<std::string> events;
    ClockedInterface renderInterface;
    renderInterface.m_events = &events;
    Observer a(events, "a");
    Observer b(events, "b");
    renderInterface.addObserver(&a);
    renderInterface.addObserver(&b);
    renderInterface.suspend();
    EXPECT_FALSE(renderInterface.isReady());
    renderInterface.resume();
    EXPECT_TRUE(renderInterface.isReady());
    // Observers are called in the order they were added both times; resume does not reverse them.
    // What changes is the device's place: last on suspend, so observers still have it, and first
    // on resume, so it is back before they hear.
    const std::vector<std::string> expected = {"a suspend",     "b suspend", "device suspend",
                                               "device resume", "a resume",  "b resume"};
    EXPECT_EQ(expected, events);
}

TEST(PRenderInterfaceTest, TheLastConstructedInterfaceIsTheProcessOneUntilDestroyed)
{
    {
        // The inner block ends the interface's life before the last check, which needs the
        // destructor to have cleared the process-wide pointer.
        ClockedInterface renderInterface;
        EXPECT_EQ(&renderInterface, PRenderInterface::s_renderInterface);
    }
    EXPECT_EQ(nullptr, PRenderInterface::s_renderInterface);
}

} // namespace
