// uthTaskManagerTest.cpp
#include "common/utilitythreading/uthTaskManager.h"

#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/os/PSSGPagedStackAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace Tarvel;

namespace
{
std::atomic<int32_t> g_liveTasks{0};

// Records its id and the thread that ran it; counts live instances.
class RecordingTask : public uthTask
{
public:
    struct Log
    {
        std::mutex m_mutex;
        std::vector<int32_t> m_order;
        std::vector<uint32_t> m_threads;
        std::atomic<int32_t> m_runs{0};
    };

    RecordingTask(Log* log, int32_t id) : uthTask("RecordingTask"), m_log(log), m_id(id) { ++g_liveTasks; }
    ~RecordingTask() override { --g_liveTasks; }

    void doWork(uthTaskWorker*) override
    {
        if (m_log == nullptr)
            return;
        {
            std::lock_guard<std::mutex> guard(m_log->m_mutex);
            m_log->m_order.push_back(m_id);
            m_log->m_threads.push_back(PSSG::PSSGOS::getCurrentThreadID());
        }
        m_log->m_runs.fetch_add(1);
    }

private:
    Log* m_log;
    int32_t m_id;
};

RecordingTask* makeTask(RecordingTask::Log* log, int32_t id, int32_t priority = UTH_PRIORITY_DEFAULT,
                        int32_t affinity = UTH_AFFINITY_ANY)
{
    RecordingTask* task = new RecordingTask(log, id);
    task->setPriority(priority);
    task->setAffinity(affinity);
    return task;
}

// A manager made global for the test, with the test thread as its one
// attached thread and the given number of worker threads.
class uthTaskManagerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = uthTaskManager::s_get();
        m_manager = new uthTaskManager();
        uthTaskManager::s_set(m_manager);
        g_liveTasks = 0;
    }
    void TearDown() override
    {
        delete m_manager;
        uthTaskManager::s_set(m_previous);
        EXPECT_EQ(g_liveTasks.load(), 0);
    }

    void start(uint32_t threads, uint32_t active = 100, bool attachSelf = true)
    {
        m_main.threadId = PSSG::PSSGOS::getCurrentThreadID();
        m_main.label = "main thread";
        m_main.threadContext = &m_mainContext;
        m_main.secondContext = &m_secondContext;
        m_main.userData = this;
        m_workerContexts.assign(threads, uthThreadContext{0});
        m_workerDescs.clear();
        for (uint32_t i = 0; i < threads; ++i)
            m_workerDescs.push_back(uthTaskWorkerDesc{&m_workerContexts[i], false});
        uthTaskManagerDesc desc{threads, m_workerDescs.data(), attachSelf ? 1u : 0u, &m_main, active};
        m_manager->initialize(desc);
    }

    uthTaskManager* m_manager = nullptr;
    uthTaskManager* m_previous = nullptr;
    uthAttachedThreadDesc m_main{};
    uthThreadContext m_mainContext{0};
    uthThreadContext m_secondContext{0};
    std::vector<uthThreadContext> m_workerContexts;
    std::vector<uthTaskWorkerDesc> m_workerDescs;
};

using uthTaskManagerQueueTest = uthTaskManagerFixture;

// Selection order: priority 5 first; within a priority affinity 1, 2, 3;
// equal priority and affinity in queueing order.
TEST_F(uthTaskManagerQueueTest, SelectsByPriorityThenAffinityThenFifo)
{
    start(0);
    RecordingTask::Log log;
    m_manager->enqueue(makeTask(&log, 1, 3));
    m_manager->enqueue(makeTask(&log, 2, 5));
    m_manager->enqueue(makeTask(&log, 3, 3));
    m_manager->enqueue(makeTask(&log, 4, 3, UTH_AFFINITY_ATTACHED));
    m_manager->enqueue(makeTask(&log, 5, 0));
    CommonCore::tvVector<uthTask*> queued;
    m_manager->collectQueuedTasks(queued);
    ASSERT_EQ(queued.size(), 5u);

    m_manager->workFor(1000.0, false);
    EXPECT_EQ(log.m_order, (std::vector<int32_t>{2, 4, 1, 3, 5}));
}

TEST_F(uthTaskManagerQueueTest, QueueingTwiceQueuesOnce)
{
    start(0);
    RecordingTask::Log log;
    RecordingTask* task = makeTask(&log, 1);
    m_manager->enqueue(task);
    task->submit();
    uthTask* again[] = {task, task};
    m_manager->enqueueMany(again, 2);
    CommonCore::tvVector<uthTask*> queued;
    m_manager->collectQueuedTasks(queued);
    EXPECT_EQ(queued.size(), 1u);
    m_manager->workFor(1000.0, false);
    EXPECT_EQ(log.m_runs.load(), 1);
}

TEST_F(uthTaskManagerQueueTest, WorkForHonoursTheMinimumPriorityAndReturnsWhenIdle)
{
    start(0);
    RecordingTask::Log log;
    m_manager->enqueue(makeTask(&log, 1, 2));
    m_manager->enqueue(makeTask(&log, 2, 4));
    m_manager->workFor(1000.0, false, 3);
    EXPECT_EQ(log.m_order, (std::vector<int32_t>{2}));
    // Keep trying with an idle queue still ends with the budget.
    m_manager->workFor(1.0, true, 3);
    EXPECT_EQ(log.m_runs.load(), 1);
    m_manager->workFor(1000.0, false);
    EXPECT_EQ(log.m_runs.load(), 2);
}

// The flag ends the work as soon as it is set: the task queued behind the
// one that sets it stays queued, and the budget ends a wait for a flag that
// nothing sets.
TEST_F(uthTaskManagerQueueTest, WorkUntilReturnsOnceTheFlagIsSet)
{
    start(0);
    std::atomic<bool> done{false};
    class SettingTask : public uthTask
    {
    public:
        explicit SettingTask(std::atomic<bool>& flag) : uthTask("SettingTask"), m_flag(flag) {}
        void doWork(uthTaskWorker*) override { m_flag.store(true); }

    private:
        std::atomic<bool>& m_flag;
    };
    RecordingTask::Log log;
    auto* setter = new SettingTask(done);
    setter->setPriority(UTH_PRIORITY_HIGHEST);
    m_manager->enqueue(setter);
    m_manager->enqueue(makeTask(&log, 1, UTH_PRIORITY_LOWEST));
    // A budget that a test run never reaches: only the flag can end it.
    EXPECT_TRUE(m_manager->workUntil(done, 600000.0));
    EXPECT_EQ(log.m_runs.load(), 0);
    EXPECT_TRUE(m_manager->workUntil(done, 0.0)); // already set

    std::atomic<bool> never{false};
    EXPECT_FALSE(m_manager->workUntil(never, 1.0));
    EXPECT_EQ(log.m_runs.load(), 1); // the budget's work ran the queued task
    std::thread other([&] { EXPECT_FALSE(m_manager->workUntil(never, 600000.0)); });
    other.join();
}

TEST_F(uthTaskManagerQueueTest, OtherThreadsCannotHelp)
{
    start(0);
    RecordingTask::Log log;
    RecordingTask* held = makeTask(&log, 1);
    held->hold();
    Platform::plHandle event = nullptr;
    ASSERT_EQ(PSSG::PSSGOS::createEvent(&event), PSSG::PE_RESULT_NO_ERROR);
    std::thread other(
        [&]
        {
            EXPECT_EQ(m_manager->findCurrentWorker(), nullptr);
            EXPECT_FALSE(m_manager->waitWorking(event));
            EXPECT_FALSE(m_manager->releaseAndWork(held));
            EXPECT_FALSE(m_manager->releaseAndSpin(held));
            m_manager->workFor(1000.0, true);
        });
    other.join();
    EXPECT_TRUE(held->isHeld());
    EXPECT_EQ(log.m_runs.load(), 0);
    // Not held: returns at once on a worker as well.
    held->release();
    EXPECT_FALSE(m_manager->releaseAndWork(held));
    m_manager->workFor(1000.0, false);
    EXPECT_EQ(log.m_runs.load(), 1);
    PSSG::PSSGOS::destroyEvent(event);
}

// A held task waits for its prerequisites and its hold; the last of them
// queues it.
TEST_F(uthTaskManagerQueueTest, DependenciesQueueTheTaskWhenTheLastCompletes)
{
    start(0);
    RecordingTask::Log log;
    RecordingTask* last = makeTask(&log, 9);
    last->hold();
    RecordingTask* first[3];
    for (int32_t i = 0; i < 3; ++i)
    {
        first[i] = makeTask(&log, i, UTH_PRIORITY_LOWEST);
        uthTask::addDependency(last, first[i]);
    }
    EXPECT_EQ(last->getWaitCount(), 4);
    last->release();
    EXPECT_FALSE(last->isHeld());
    EXPECT_FALSE(last->isQueued());
    for (int32_t i = 0; i < 3; ++i)
    {
        first[i]->submit();
        if (i < 2)
        {
            m_manager->workFor(1000.0, false);
            CommonCore::tvVector<uthTask*> queued;
            m_manager->collectQueuedTasks(queued);
            EXPECT_EQ(queued.size(), 0u) << "queued after " << i + 1 << " prerequisites";
            EXPECT_EQ(last->getWaitCount(), 2 - i);
        }
    }
    m_manager->workFor(1000.0, false);
    EXPECT_EQ(log.m_order, (std::vector<int32_t>{0, 1, 2, 9}));

    // A held task with no prerequisites is queued by release alone.
    RecordingTask* alone = makeTask(&log, 10);
    alone->hold();
    alone->hold();
    EXPECT_EQ(alone->getWaitCount(), 1);
    alone->release();
    CommonCore::tvVector<uthTask*> queued;
    m_manager->collectQueuedTasks(queued);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], alone);
    m_manager->workFor(1000.0, false);
}

TEST_F(uthTaskManagerQueueTest, BarrierRunsItsGroupInlineInOrder)
{
    start(0);
    RecordingTask::Log log;
    uthBarrierTask* barrier = new uthBarrierTask();
    EXPECT_EQ(barrier->getPriority(), UTH_PRIORITY_HIGHEST);
    for (int32_t i = 0; i < 6; ++i)
        barrier->addSuccessor(makeTask(&log, i, UTH_PRIORITY_DEFAULT, UTH_AFFINITY_WORKER));
    std::atomic<bool> done{false};
    barrier->setCompletionFlag(&done);
    EXPECT_TRUE(m_manager->runBarrierInline(barrier));
    EXPECT_TRUE(done.load());
    EXPECT_EQ(log.m_order, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    for (uint32_t thread : log.m_threads)
        EXPECT_EQ(thread, PSSG::PSSGOS::getCurrentThreadID());
    CommonCore::tvVector<uthTask*> queued;
    m_manager->collectQueuedTasks(queued);
    EXPECT_EQ(queued.size(), 0u);
}

// A barrier whose group will not run: its lone waiters are dropped unrun and
// what waits on them is released; a waiter with another dependency is only
// counted down; a barrier that still waits for something is released.
TEST_F(uthTaskManagerQueueTest, DiscardedBarrierDropsItsGroupUnrun)
{
    start(0);
    RecordingTask::Log log;
    uthBarrierTask* barrier = new uthBarrierTask();
    RecordingTask* after = makeTask(&log, 10);
    RecordingTask* other = makeTask(&log, 11);
    for (int32_t i = 0; i < 3; ++i)
    {
        RecordingTask* member = makeTask(&log, i);
        barrier->addSuccessor(member);
        member->addSuccessor(after);
    }
    RecordingTask* shared = makeTask(&log, 3);
    barrier->addSuccessor(shared);
    other->addSuccessor(shared);
    uthTaskManager::discardBarrier(barrier);
    EXPECT_EQ(log.m_runs.load(), 0);
    CommonCore::tvVector<uthTask*> queued;
    m_manager->collectQueuedTasks(queued);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], after) << "released by the dropped members";
    EXPECT_EQ(shared->getWaitCount(), 1) << "still waits for the other task";
    other->submit();
    m_manager->workFor(1000.0, false);
    EXPECT_EQ(log.m_order, (std::vector<int32_t>{10, 11, 3}));

    uthBarrierTask* waiting = new uthBarrierTask();
    RecordingTask* before = makeTask(&log, 20);
    before->addSuccessor(waiting);
    waiting->addSuccessor(makeTask(&log, 21));
    uthTaskManager::discardBarrier(waiting);
    before->submit();
    m_manager->workFor(1000.0, false);
    EXPECT_EQ(log.m_order, (std::vector<int32_t>{10, 11, 3, 20, 21}));
    uthTaskManager::discardBarrier(nullptr);
}

// The test thread is the main thread, so main-thread tasks wait for it.
TEST_F(uthTaskManagerFixture, AttachedOnlyTasksRunOnlyOnTheAttachedThread)
{
    start(3);
    EXPECT_EQ(m_mainContext.m_threadId, PSSG::PSSGOS::getCurrentThreadID());
    EXPECT_EQ(m_secondContext.m_threadId, PSSG::PSSGOS::getCurrentThreadID());
    RecordingTask::Log log;
    uthMainThreadWaitableTask* waitable = new uthMainThreadWaitableTask();
    EXPECT_EQ(waitable->getAffinity(), UTH_AFFINITY_ATTACHED);
    for (int32_t i = 0; i < 20; ++i)
    {
        RecordingTask* task = makeTask(&log, i, UTH_PRIORITY_DEFAULT, UTH_AFFINITY_ATTACHED);
        uthTask::addDependency(waitable, task);
        task->submit();
    }
    // Nothing runs them while the main thread does not help.
    PSSG::PSSGOS::sleep(5);
    EXPECT_EQ(log.m_runs.load(), 0);
    EXPECT_TRUE(m_manager->releaseAndWork(waitable));
    EXPECT_EQ(log.m_runs.load(), 20);
    for (uint32_t thread : log.m_threads)
        EXPECT_EQ(thread, PSSG::PSSGOS::getCurrentThreadID());
}

TEST_F(uthTaskManagerFixture, WorkersTakeOnlyTheirTasksAndRecordTheirIdentity)
{
    start(3);
    RecordingTask::Log log;
    uthWaitableTask* waitable = new uthWaitableTask();
    for (int32_t i = 0; i < 50; ++i)
    {
        RecordingTask* task = makeTask(&log, i, UTH_PRIORITY_DEFAULT, UTH_AFFINITY_WORKER);
        uthTask::addDependency(waitable, task);
        task->submit();
    }
    EXPECT_TRUE(m_manager->releaseAndSpin(waitable));
    ASSERT_EQ(log.m_runs.load(), 50);
    for (uint32_t i = 0; i < 3; ++i)
    {
        uthTaskWorker* worker = m_manager->getWorker(1 + i);
        ASSERT_NE(worker, nullptr);
        // A worker that found no task may not have started yet: its
        // identity is published once its context is filled.
        uint32_t threadId = 0;
        while ((threadId = worker->m_threadId.load(std::memory_order_acquire)) == 0)
            std::this_thread::yield();
        EXPECT_EQ(worker->m_threadContext->m_threadId, threadId);
    }
    for (uint32_t thread : log.m_threads)
    {
        uthTaskWorker* worker = m_manager->findWorker(thread, false);
        ASSERT_NE(worker, nullptr);
        EXPECT_EQ(worker->m_affinityMask, static_cast<uint32_t>(UTH_AFFINITY_WORKER));
    }
}

TEST_F(uthTaskManagerFixture, WorkerRecordsAreSetUp)
{
    start(3, 2);
    EXPECT_EQ(m_manager->getWorkerCount(), 4u);
    EXPECT_EQ(m_manager->getActiveWorkerCount(), 2u);
    const char* names[] = {"Worker1", "Worker2", "Worker3"};
    for (uint32_t i = 0; i < 4; ++i)
    {
        uthTaskWorker* worker = m_manager->getWorker(i);
        ASSERT_NE(worker, nullptr);
        EXPECT_EQ(worker->m_index, i);
        EXPECT_EQ(worker->m_scratchSize, 786432u);
        ASSERT_NE(worker->m_scratch, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(worker->m_scratch) % 128u, 0u);
        std::memset(worker->m_scratch, 0, worker->m_scratchSize);
        ASSERT_NE(worker->m_stackAllocator, nullptr);
        EXPECT_NE(worker->m_stackAllocator->allocate(64), nullptr);
        EXPECT_EQ(worker->m_stackAllocator->getPageBytes(), 131072u);
        if (i == 0)
        {
            EXPECT_STREQ(worker->m_label, "main thread");
            EXPECT_EQ(worker->m_affinityMask, 1u);
            EXPECT_EQ(worker->m_userData, this);
        }
        else
        {
            EXPECT_STREQ(worker->m_name.c_str(), names[i - 1]);
            EXPECT_EQ(worker->m_affinityMask, 2u);
        }
    }
    EXPECT_EQ(m_manager->findCurrentWorker(), m_manager->getWorker(0));
    EXPECT_EQ(m_manager->findAttachedWorker(PSSG::PSSGOS::getCurrentThreadID()), m_manager->getWorker(0));
    m_manager->resetStackAllocators();
    EXPECT_EQ(m_manager->getWorker(1)->m_stackAllocator->getUsedBytes(), 0u);
}

TEST_F(uthTaskManagerFixture, ActiveCountIsClamped)
{
    start(7);
    struct Case
    {
        uint32_t asked;
        uint32_t expected;
    };
    const Case cases[] = {{0, 2}, {1, 2}, {2, 2}, {5, 5}, {8, 8}, {100, 8}};
    for (const Case& c : cases)
    {
        m_manager->setActiveWorkerCount(c.asked);
        EXPECT_EQ(m_manager->getActiveWorkerCount(), c.expected) << c.asked;
    }
}

// With one active worker thread, the others take nothing: all work lands on
// worker index 1.
TEST_F(uthTaskManagerFixture, InactiveWorkersTakeNothing)
{
    start(3, 2);
    RecordingTask::Log log;
    uthWaitableTask* waitable = new uthWaitableTask();
    for (int32_t i = 0; i < 30; ++i)
    {
        RecordingTask* task = makeTask(&log, i, UTH_PRIORITY_DEFAULT, UTH_AFFINITY_WORKER);
        uthTask::addDependency(waitable, task);
        task->submit();
    }
    EXPECT_TRUE(waitable->releaseAndWait());
    const uint32_t active = m_manager->getWorker(1)->m_threadId.load();
    for (uint32_t thread : log.m_threads)
        EXPECT_EQ(thread, active);
}

// ---- Races ------------------------------------------------------------------

// Many non-worker producers submit into empty queues and block; the workers
// keep going to sleep and being woken. Each waitable also waits for a
// main-thread task, so the attached thread must help while it waits.
// Twice: with the workers' idle watch, and with none, so that they sleep
// as soon as the queues are empty and every task into empty queues must
// wake them (a lost wake would hang the round).
TEST_F(uthTaskManagerFixture, ManyProducersWithTheMainThreadHelping)
{
    start(4);
    constexpr int32_t c_producers = 6;
    constexpr int32_t c_rounds = 150;
    for (const uint32_t watch : {m_manager->getIdleWatch(), 0u})
    {
        SCOPED_TRACE(watch);
        m_manager->setIdleWatch(watch);
        RecordingTask::Log log;
        std::atomic<int32_t> finished{0};
        std::atomic<int32_t> failures{0};
        Platform::plHandle allDone = nullptr;
        ASSERT_EQ(PSSG::PSSGOS::createEvent(&allDone), PSSG::PE_RESULT_NO_ERROR);

        std::vector<std::thread> producers;
        for (int32_t p = 0; p < c_producers; ++p)
        {
            producers.emplace_back(
                [&, p]
                {
                    for (int32_t round = 0; round < c_rounds; ++round)
                    {
                        // A single task into (usually) empty queues.
                        if (!makeTask(&log, p)->runAndWait())
                            failures.fetch_add(1);
                        uthWaitableTask* waitable = new uthWaitableTask();
                        uthTask* prerequisites[4];
                        for (int32_t i = 0; i < 4; ++i)
                        {
                            prerequisites[i] =
                                makeTask(&log, p, i % 3, i == 3 ? UTH_AFFINITY_ATTACHED : UTH_AFFINITY_ANY);
                            uthTask::addDependency(waitable, prerequisites[i]);
                        }
                        m_manager->enqueueMany(prerequisites, 4);
                        if (!waitable->releaseAndWait())
                            failures.fetch_add(1);
                    }
                    if (finished.fetch_add(1) + 1 == c_producers)
                        PSSG::PSSGOS::setEvent(allDone);
                });
        }
        EXPECT_TRUE(m_manager->waitWorking(allDone));
        for (std::thread& producer : producers)
            producer.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(log.m_runs.load(), c_producers * c_rounds * 5);
        PSSG::PSSGOS::destroyEvent(allDone);
    }
}

// While it runs, makes a main-thread task that its own successors must wait
// for as well (the way a task hands work to the main thread before what
// follows it may start).
class HandOverTask : public uthTask
{
public:
    HandOverTask(RecordingTask::Log* log, int32_t id) : uthTask("HandOverTask"), m_log(log), m_id(id)
    {
        setAffinity(UTH_AFFINITY_WORKER);
        ++g_liveTasks;
    }
    ~HandOverTask() override { --g_liveTasks; }
    void doWork(uthTaskWorker*) override
    {
        RecordingTask* handed = makeTask(m_log, m_id, UTH_PRIORITY_DEFAULT, UTH_AFFINITY_ATTACHED);
        copySuccessorsTo(handed);
        handed->submit();
    }

private:
    RecordingTask::Log* m_log;
    int32_t m_id;
};

TEST_F(uthTaskManagerQueueTest, CopiedSuccessorsWaitForBothTasks)
{
    start(0);
    RecordingTask::Log log;
    RecordingTask* source = makeTask(&log, 1);
    RecordingTask* other = makeTask(&log, 2);
    RecordingTask* after[2] = {makeTask(&log, 3), makeTask(&log, 4)};
    for (RecordingTask* task : after)
        source->addSuccessor(task);
    source->copySuccessorsTo(other);
    // Neither null nor the task itself adds anything.
    source->copySuccessorsTo(nullptr);
    source->copySuccessorsTo(source);
    EXPECT_EQ(source->getSuccessorCount(), 2u);
    ASSERT_EQ(other->getSuccessorCount(), 2u);
    EXPECT_EQ(other->getSuccessor(0), after[0]);
    EXPECT_EQ(other->getSuccessor(1), after[1]);
    for (RecordingTask* task : after)
        EXPECT_EQ(task->getWaitCount(), 2);

    source->submit();
    m_manager->workFor(1000.0, false);
    EXPECT_EQ(log.m_order, (std::vector<int32_t>{1})) << "the successors still wait for the other task";
    other->submit();
    m_manager->workFor(1000.0, false);
    EXPECT_EQ(log.m_order, (std::vector<int32_t>{1, 2, 3, 4}));
}

// A running worker task hands work to the main thread; its successors run
// only after that work, however the threads meet.
TEST_F(uthTaskManagerFixture, SuccessorsOfARunningTaskWaitForWhatItHandsOver)
{
    start(3);
    constexpr int32_t c_rounds = 50;
    for (int32_t round = 0; round < c_rounds; ++round)
    {
        RecordingTask::Log log;
        uthMainThreadWaitableTask* waitable = new uthMainThreadWaitableTask();
        HandOverTask* running = new HandOverTask(&log, 0);
        for (int32_t i = 1; i <= 3; ++i)
        {
            RecordingTask* successor = makeTask(&log, i);
            running->addSuccessor(successor);
            uthTask::addDependency(waitable, successor);
        }
        running->submit();
        ASSERT_TRUE(m_manager->releaseAndWork(waitable));
        ASSERT_EQ(log.m_runs.load(), 4);
        ASSERT_EQ(log.m_order.front(), 0) << "round " << round;
        EXPECT_EQ(log.m_threads.front(), PSSG::PSSGOS::getCurrentThreadID());
    }
}

// Holds its worker thread until every task of its group has started (or a
// time-out passes): the group finishes only when each task got a worker of
// its own.
class RendezvousTask : public uthTask
{
public:
    RendezvousTask(std::atomic<int32_t>* started, int32_t group, std::atomic<int32_t>* met)
        : uthTask("RendezvousTask"), m_started(started), m_group(group), m_met(met)
    {
        setAffinity(UTH_AFFINITY_WORKER);
        ++g_liveTasks;
    }
    ~RendezvousTask() override { --g_liveTasks; }
    void doWork(uthTaskWorker*) override
    {
        m_started->fetch_add(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_started->load() < m_group && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (m_started->load() >= m_group)
            m_met->fetch_add(1);
    }

private:
    std::atomic<int32_t>* m_started;
    int32_t m_group;
    std::atomic<int32_t>* m_met;
};

// Tasks that arrive while the workers sleep, or while they watch for work
// before sleeping, each get a worker: whether they come one by one (each
// arrival finds the earlier ones running) or all at once.
TEST_F(uthTaskManagerFixture, EachTaskForWorkersGetsAWorker)
{
    constexpr uint32_t c_threads = 4;
    start(c_threads);
    struct Case
    {
        const char* name;
        uint32_t idleWatch; // 0: workers sleep as soon as they find nothing
        bool oneByOne;
    };
    const Case cases[] = {
        {"asleep, one by one", 0, true},
        {"asleep, all at once", 0, false},
        {"watching, one by one", 4000000, true},
        {"watching, all at once", 4000000, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_manager->setIdleWatch(c.idleWatch);
        for (int32_t round = 0; round < 3; ++round)
        {
            // Time for the workers to run out of work and settle.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::atomic<int32_t> started{0};
            std::atomic<int32_t> met{0};
            uthWaitableTask* join = new uthWaitableTask();
            uthTask* tasks[c_threads];
            for (uint32_t i = 0; i < c_threads; ++i)
            {
                tasks[i] = new RendezvousTask(&started, int32_t(c_threads), &met);
                uthTask::addDependency(join, tasks[i]);
                if (c.oneByOne)
                    tasks[i]->submit();
            }
            if (!c.oneByOne)
                m_manager->enqueueMany(tasks, c_threads);
            EXPECT_TRUE(m_manager->releaseAndSpin(join));
            EXPECT_EQ(met.load(), int32_t(c_threads)) << "round " << round;
        }
    }
}

// Chains built by tasks themselves: each task spawns children and a join
// that the worker waits for while helping.
class SpawningTask : public uthTask
{
public:
    SpawningTask(int32_t depth, std::atomic<int32_t>* runs) : uthTask("SpawningTask"), m_depth(depth), m_runs(runs)
    {
        ++g_liveTasks;
    }
    ~SpawningTask() override { --g_liveTasks; }
    void doWork(uthTaskWorker* worker) override
    {
        m_runs->fetch_add(1);
        if (m_depth == 0)
            return;
        uthWaitableTask* join = new uthWaitableTask();
        uthTask* children[3];
        for (int32_t i = 0; i < 3; ++i)
        {
            children[i] = new SpawningTask(m_depth - 1, m_runs);
            uthTask::addDependency(join, children[i]);
        }
        worker->m_manager->enqueueMany(children, 3);
        EXPECT_TRUE(worker->m_manager->releaseAndWork(join));
    }

private:
    int32_t m_depth;
    std::atomic<int32_t>* m_runs;
};

TEST_F(uthTaskManagerFixture, NestedWaitsOnWorkersHelp)
{
    start(3);
    std::atomic<int32_t> runs{0};
    uthWaitableTask* join = new uthWaitableTask();
    uthTask* root = new SpawningTask(5, &runs);
    uthTask::addDependency(join, root);
    root->submit();
    EXPECT_TRUE(m_manager->releaseAndWork(join));
    EXPECT_EQ(runs.load(), 1 + 3 + 9 + 27 + 81 + 243);
}

// ---- Stopping ---------------------------------------------------------------

// Workers drain what they may serve before they end; the attached caller runs
// its own tasks, also those a worker waits for inside a task.
TEST_F(uthTaskManagerFixture, StopDrainsQueuesAndRunsMainThreadTasks)
{
    start(2);
    RecordingTask::Log log;
    for (int32_t i = 0; i < 40; ++i)
        m_manager->enqueue(makeTask(&log, i, i % 6, i % 3 == 0 ? UTH_AFFINITY_WORKER : UTH_AFFINITY_ANY));
    for (int32_t i = 0; i < 5; ++i)
        m_manager->enqueue(makeTask(&log, 100 + i, UTH_PRIORITY_DEFAULT, UTH_AFFINITY_ATTACHED));

    // A worker blocked inside a task on a main-thread task.
    class WaitsForMain : public uthTask
    {
    public:
        explicit WaitsForMain(RecordingTask::Log* log) : m_log(log) { ++g_liveTasks; }
        ~WaitsForMain() override { --g_liveTasks; }
        void doWork(uthTaskWorker* worker) override
        {
            uthMainThreadWaitableTask* join = new uthMainThreadWaitableTask();
            RecordingTask* onMain = makeTask(m_log, 200, UTH_PRIORITY_DEFAULT, UTH_AFFINITY_ATTACHED);
            uthTask::addDependency(join, onMain);
            onMain->submit();
            EXPECT_TRUE(worker->m_manager->releaseAndWork(join));
        }

    private:
        RecordingTask::Log* m_log;
    };
    uthTask* blocker = new WaitsForMain(&log);
    blocker->setAffinity(UTH_AFFINITY_WORKER);
    m_manager->enqueue(blocker);

    m_manager->stopWorkers();
    EXPECT_EQ(log.m_runs.load(), 46);
    EXPECT_EQ(m_manager->getWorkerCount(), 0u);
}

// Tasks that nobody can run any more are dropped at the stop: their blocked
// waiters return false, their successors are dropped too, nothing leaks.
TEST_F(uthTaskManagerFixture, StopDropsUnservableTasksWithoutReportingSuccess)
{
    start(0, 100, false);
    RecordingTask::Log log;
    RecordingTask* never = makeTask(&log, 1, UTH_PRIORITY_DEFAULT, UTH_AFFINITY_NONE);
    RecordingTask* successor = makeTask(&log, 2);
    never->addSuccessor(successor);
    std::atomic<int32_t> result{-1};
    std::thread waiter([&] { result = successor->runAndWait() ? 1 : 0; });
    // The waiter's task is queued only once it has its event.
    while (true)
    {
        CommonCore::tvVector<uthTask*> queued;
        m_manager->collectQueuedTasks(queued);
        if (queued.size() == 1)
            break;
        PSSG::PSSGOS::sleep(1);
    }
    // successor was submitted whatever its count: it sits in the queue, and
    // the prerequisite too.
    never->submit();
    RecordingTask* affinityTwo = makeTask(&log, 3, UTH_PRIORITY_DEFAULT, UTH_AFFINITY_WORKER);
    std::atomic<int32_t> result2{-1};
    std::thread waiter2([&] { result2 = affinityTwo->runAndWait() ? 1 : 0; });
    while (true)
    {
        CommonCore::tvVector<uthTask*> queued;
        m_manager->collectQueuedTasks(queued);
        if (queued.size() == 3)
            break;
        PSSG::PSSGOS::sleep(1);
    }
    m_manager->stopWorkers();
    waiter.join();
    waiter2.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(result2.load(), 0);
    EXPECT_EQ(log.m_runs.load(), 0);
    EXPECT_EQ(g_liveTasks.load(), 0);
}

// The main thread's own tasks left at shut-down are run by it, and their
// blocked waiter learns that they ran.
TEST_F(uthTaskManagerFixture, StopOnTheMainThreadRunsItsPendingTasks)
{
    start(2);
    RecordingTask::Log log;
    RecordingTask* onMain = makeTask(&log, 1, UTH_PRIORITY_DEFAULT, UTH_AFFINITY_ATTACHED);
    std::atomic<int32_t> result{-1};
    std::thread waiter([&] { result = onMain->runAndWait() ? 1 : 0; });
    while (true)
    {
        CommonCore::tvVector<uthTask*> queued;
        m_manager->collectQueuedTasks(queued);
        if (queued.size() == 1)
            break;
        PSSG::PSSGOS::sleep(1);
    }
    m_manager->stopWorkers();
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(log.m_runs.load(), 1);
}

// A worker busy with a task when the stop comes ends after it.
TEST_F(uthTaskManagerFixture, StopRightAfterStartAndWhileBusy)
{
    start(4);
    m_manager->stopWorkers();
    EXPECT_EQ(m_manager->getWorkerCount(), 0u);

    start(2);
    std::atomic<bool> started{false};
    std::atomic<bool> finish{false};
    class BusyTask : public uthTask
    {
    public:
        BusyTask(std::atomic<bool>* started, std::atomic<bool>* finish) : m_started(started), m_finish(finish) {}
        void doWork(uthTaskWorker*) override
        {
            m_started->store(true);
            while (!m_finish->load())
                PSSG::PSSGOS::sleep(1);
        }

    private:
        std::atomic<bool>* m_started;
        std::atomic<bool>* m_finish;
    };
    BusyTask* busy = new BusyTask(&started, &finish);
    busy->setAffinity(UTH_AFFINITY_WORKER);
    busy->submit();
    while (!started.load())
        PSSG::PSSGOS::sleep(1);
    std::thread releaser(
        [&]
        {
            PSSG::PSSGOS::sleep(5);
            finish = true;
        });
    m_manager->stopWorkers();
    EXPECT_TRUE(finish.load());
    releaser.join();
}

TEST(uthTaskManagerEmptyTest, EmptyManagerIsHarmless)
{
    uthTaskManager manager;
    EXPECT_EQ(manager.getWorkerCount(), 0u);
    EXPECT_EQ(manager.getActiveWorkerCount(), 0u);
    EXPECT_EQ(manager.findCurrentWorker(), nullptr);
    EXPECT_EQ(manager.getWorker(0), nullptr);
    manager.enqueue(nullptr);
    manager.enqueueMany(nullptr, 3);
    uthTaskManager::destroyTask(nullptr);
    EXPECT_FALSE(manager.runBarrierInline(nullptr));
    manager.resetStackAllocators();
    manager.stopWorkers();
    uthTaskManagerDesc desc{0, nullptr, 3, nullptr, 0};
    manager.initialize(desc);
    EXPECT_EQ(manager.getWorkerCount(), 0u);
}

} // namespace
