#include "common/commoncore/tvMemory.h"
#include "common/utilitythreading/uthAsyncOperation.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "platform/win32/plHandle.h"
#include "scenegraph/os/PSSGOS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

using Platform::plHandle;
using PSSG::PSSGOS;
using Tarvel::uthAsyncOperation;

namespace
{
// Generous bound for a condition that should come true at once: a failing
// test ends instead of hanging.
constexpr uint32_t c_patienceMs = 20000;

// The destroyed event of the operation being deleted on this thread: set once
// its block is back in the heap, so that a test that waits for it ends with
// nothing of the operation left in use.
thread_local plHandle t_destroyedEvent = nullptr;

// An operation whose run can be held at a gate and whose destruction is
// counted and signalled, so that tests see who freed it and when.
class GatedOperation : public uthAsyncOperation
{
public:
    struct Probe
    {
        std::atomic<int32_t> runs{0};
        std::atomic<int32_t> destroyed{0};
        plHandle destroyedEvent = nullptr;
        plHandle gate = nullptr; // run waits for it when set

        Probe() { PSSGOS::createEvent(&destroyedEvent); }
        ~Probe()
        {
            PSSGOS::destroyEvent(destroyedEvent);
            PSSGOS::destroyEvent(gate);
        }
        void makeGate() { PSSGOS::createEvent(&gate); }
        void openGate() { PSSGOS::setEvent(gate); }
        bool waitDestroyed() const
        {
            return Platform::plWaitForObject(destroyedEvent, c_patienceMs) == Platform::plWaitResult::Signaled;
        }
    };

    GatedOperation(const char* name, int32_t result, Probe& probe)
        : uthAsyncOperation(name), m_result(result), m_probe(probe)
    {
    }
    ~GatedOperation() override
    {
        m_probe.destroyed.fetch_add(1);
        t_destroyedEvent = m_probe.destroyedEvent;
    }
    // From the engine heap, as the base's; the delete runs after every
    // destructor, the base's included.
    static void* operator new(size_t size) { return TV_ALLOC(size, "GatedOperation"); }
    static void operator delete(void* block)
    {
        TV_FREE(block);
        PSSGOS::setEvent(t_destroyedEvent);
        t_destroyedEvent = nullptr;
    }

    int32_t run() override
    {
        if (m_probe.gate)
            PSSGOS::waitEvent(m_probe.gate);
        m_probe.runs.fetch_add(1);
        return m_result;
    }

private:
    int32_t m_result;
    Probe& m_probe;
};

// Waits (bounded) until only the owner's reference is left, i.e. the runner
// has settled the completion word and dropped its own reference.
bool waitForOwnerOnly(const uthAsyncOperation* operation)
{
    for (uint32_t i = 0; i < c_patienceMs && operation->getRefCount() != 1; ++i)
        PSSGOS::sleep(1);
    return operation->getRefCount() == 1;
}

// Restores the default thread starter when a test ends, even on failure.
struct StarterGuard
{
    explicit StarterGuard(Tarvel::uthThreadStarter starter) { uthAsyncOperation::s_setThreadStarter(starter); }
    ~StarterGuard() { uthAsyncOperation::s_setThreadStarter(nullptr); }
};

struct StartRecord
{
    uint32_t stackSize = 0xFFFFFFFFu;
    int32_t priority = -1;
    uint8_t flag = 0;
    std::string name;
    int32_t calls = 0;
};
StartRecord s_lastStart;

PSSG::PResult recordingStarter(plHandle* slot, uint32_t stackSize, PSSG::PThreadEntry entry, void* argument,
                               int32_t priority, uint8_t flag, const char* name, int32_t reserved)
{
    s_lastStart.stackSize = stackSize;
    s_lastStart.priority = priority;
    s_lastStart.flag = flag;
    s_lastStart.name = name ? name : "<null>";
    ++s_lastStart.calls;
    return PSSGOS::createThread(slot, stackSize, entry, argument, priority, flag, name, reserved);
}

PSSG::PResult refusingStarter(plHandle*, uint32_t, PSSG::PThreadEntry, void*, int32_t, uint8_t, const char*, int32_t)
{
    return PSSG::PE_RESULT_UNKNOWN_ERROR;
}

} // namespace

TEST(uthAsyncOperation, RunInlineIsDoneOnReturnAndTheOwnersReleaseDestroysIt)
{
    {
        GatedOperation::Probe probe;
        auto* operation = new GatedOperation("InlineOperation", 42, probe);
        EXPECT_FALSE(operation->isDone());
        EXPECT_EQ(operation->getResult(), 0);
        EXPECT_FALSE(operation->requestCancel());

        uthAsyncOperation::runInline(operation);
        EXPECT_EQ(probe.runs.load(), 1);
        EXPECT_TRUE(operation->isDone());
        EXPECT_EQ(operation->getResult(), 42);
        EXPECT_EQ(operation->getRefCount(), 1);
        operation->wait(); // returns at once
        operation->release();
        EXPECT_EQ(probe.destroyed.load(), 1);
    }
}

TEST(uthAsyncOperation, ThreadedRunIsWaitedForAndReportsItsResult)
{
    GatedOperation::Probe probe;
    probe.makeGate();
    auto* operation = new GatedOperation("ThreadedOperation", -7, probe);
    ASSERT_EQ(uthAsyncOperation::startThread(operation, 3, PSSG::PTHREAD_PRIORITY_NORMAL), 0);
    EXPECT_FALSE(operation->isDone());
    probe.openGate();
    operation->wait();
    EXPECT_TRUE(operation->isDone());
    EXPECT_EQ(operation->getResult(), -7);
    operation->release();
    ASSERT_TRUE(probe.waitDestroyed());
    EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_EQ(probe.destroyed.load(), 1);
}

TEST(uthAsyncOperation, ThreadGetsTheNameOrTheDefaultAndTheCallersArguments)
{
    StarterGuard guard(&recordingStarter);
    struct Case
    {
        const char* name;
        int32_t priority;
        const char* expectedName;
    };
    for (const Case& c : {Case{"LoadLevelFileOperation", PSSG::PTHREAD_PRIORITY_ABOVE_NORMAL, "LoadLevelFileOperation"},
                          Case{nullptr, PSSG::PTHREAD_PRIORITY_BELOW_NORMAL, "AsyncOperation"}})
    {
        GatedOperation::Probe probe;
        s_lastStart = StartRecord();
        auto* operation = new GatedOperation(c.name, 0, probe);
        ASSERT_EQ(uthAsyncOperation::startThread(operation, 3, c.priority), 0);
        EXPECT_EQ(s_lastStart.calls, 1);
        EXPECT_EQ(s_lastStart.name, c.expectedName);
        EXPECT_EQ(s_lastStart.priority, c.priority);
        EXPECT_EQ(s_lastStart.stackSize, 0u);
        EXPECT_EQ(s_lastStart.flag, 3);
        uthAsyncOperation::abandon(operation);
        ASSERT_TRUE(probe.waitDestroyed());
    }
}

// A thread that cannot be started must neither leak the reference taken for
// it nor leave a waiter hanging: the operation ends at once with the
// starter's code.
TEST(uthAsyncOperation, FailedThreadStartFinishesWithTheErrorAndLeaksNothing)
{
    StarterGuard guard(&refusingStarter);
    {
        GatedOperation::Probe probe;
        auto* operation = new GatedOperation("RefusedOperation", 5, probe);
        EXPECT_EQ(uthAsyncOperation::startThread(operation, 3, PSSG::PTHREAD_PRIORITY_NORMAL),
                  PSSG::PE_RESULT_UNKNOWN_ERROR);
        EXPECT_EQ(operation->getRefCount(), 1);
        ASSERT_TRUE(operation->isDone()); // else the wait below would never return
        operation->wait();
        EXPECT_EQ(operation->getResult(), PSSG::PE_RESULT_UNKNOWN_ERROR);
        operation->release();
        EXPECT_EQ(probe.runs.load(), 0);
        EXPECT_EQ(probe.destroyed.load(), 1);

        // Giving it up instead frees it at once as well.
        auto* abandoned = new GatedOperation("RefusedOperation", 5, probe);
        EXPECT_NE(uthAsyncOperation::startThread(abandoned, 3, PSSG::PTHREAD_PRIORITY_NORMAL), 0);
        uthAsyncOperation::abandon(abandoned);
        EXPECT_EQ(probe.destroyed.load(), 2);
    }
}

TEST(uthAsyncOperation, NullOperationsAreRefused)
{
    EXPECT_EQ(uthAsyncOperation::startThread(nullptr, 3, PSSG::PTHREAD_PRIORITY_NORMAL),
              PSSG::PE_RESULT_NULL_POINTER_ARGUMENT);
    uthAsyncOperation::runInline(nullptr);
    uthAsyncOperation::abandon(nullptr);
}

// ---- Who drops the owner's reference ---------------------------------------------

TEST(uthAsyncOperationRace, AbandonBeforeFinishLeavesTheRunnerToDestroyIt)
{
    GatedOperation::Probe probe;
    probe.makeGate();
    auto* operation = new GatedOperation("LoadOperation", 0, probe);
    ASSERT_EQ(uthAsyncOperation::startThread(operation, 3, PSSG::PTHREAD_PRIORITY_NORMAL), 0);
    uthAsyncOperation::abandon(operation);
    // The owner's reference now waits for the runner to drop it with its own.
    EXPECT_EQ(operation->getRefCount(), 2);
    EXPECT_EQ(probe.destroyed.load(), 0);
    probe.openGate();
    ASSERT_TRUE(probe.waitDestroyed());
    EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_EQ(probe.destroyed.load(), 1);
}

TEST(uthAsyncOperationRace, AbandonAfterFinishDestroysAtOnce)
{
    GatedOperation::Probe probe;
    auto* inlineOperation = new GatedOperation("UnloadOperation", 0, probe);
    uthAsyncOperation::runInline(inlineOperation);
    uthAsyncOperation::abandon(inlineOperation);
    EXPECT_EQ(probe.destroyed.load(), 1);

    auto* threaded = new GatedOperation("UnloadOperation", 0, probe);
    ASSERT_EQ(uthAsyncOperation::startThread(threaded, 3, PSSG::PTHREAD_PRIORITY_NORMAL), 0);
    ASSERT_TRUE(waitForOwnerOnly(threaded));
    EXPECT_TRUE(threaded->isDone());
    uthAsyncOperation::abandon(threaded);
    EXPECT_EQ(probe.destroyed.load(), 2);
}

TEST(uthAsyncOperationRace, SecondAbandonIsIgnored)
{
    GatedOperation::Probe probe;
    probe.makeGate();
    auto* operation = new GatedOperation("LoadOperation", 0, probe);
    ASSERT_EQ(uthAsyncOperation::startThread(operation, 3, PSSG::PTHREAD_PRIORITY_NORMAL), 0);
    operation->addRef(); // lets the test look at it after giving it up
    uthAsyncOperation::abandon(operation);
    uthAsyncOperation::abandon(operation);
    // The owner's reference has passed to the runner: runner, owner, test.
    EXPECT_EQ(operation->getRefCount(), 3);
    probe.openGate();
    ASSERT_TRUE(waitForOwnerOnly(operation));
    operation->release();
    EXPECT_EQ(probe.destroyed.load(), 1);
}

// Finish and abandon (or the owner's release) meet at random points: each
// operation must run once and be destroyed exactly once, whoever comes last.
TEST(uthAsyncOperationRace, FinishAndGiveUpRaceDestroysEachOperationOnce)
{
    constexpr int32_t c_rounds = 300;
    GatedOperation::Probe probe;
    for (int32_t round = 0; round < c_rounds; ++round)
    {
        PSSGOS::resetEvent(probe.destroyedEvent);
        auto* operation = new GatedOperation("RaceOperation", round, probe);
        ASSERT_EQ(uthAsyncOperation::startThread(operation, 3, PSSG::PTHREAD_PRIORITY_NORMAL), 0);
        for (int32_t spin = 0; spin < round % 7; ++spin)
            PSSGOS::sleep(0);
        if (round % 3 == 2)
        {
            // The owner's normal path: wait, read, release against the
            // runner's own release.
            operation->wait();
            EXPECT_EQ(operation->getResult(), round);
            operation->release();
        }
        else
        {
            uthAsyncOperation::abandon(operation);
        }
        ASSERT_TRUE(probe.waitDestroyed()) << round;
        ASSERT_EQ(probe.destroyed.load(), round + 1);
    }
    EXPECT_EQ(probe.runs.load(), c_rounds);
}

TEST(uthAsyncOperationRace, BlockingWaitOnAPlainThreadReturnsOnceFinished)
{
    // A thread of its own (not a task-manager thread) waits for the
    // operation while the main thread opens the gate.
    struct Shared
    {
        uthAsyncOperation* operation;
        std::atomic<int32_t> seenResult{0};
    };
    GatedOperation::Probe probe;
    probe.makeGate();
    Shared shared{new GatedOperation("WaitedOperation", 11, probe)};
    ASSERT_EQ(uthAsyncOperation::startThread(shared.operation, 3, PSSG::PTHREAD_PRIORITY_NORMAL), 0);

    plHandle waiter = nullptr;
    ASSERT_EQ(PSSGOS::createThread(
                  &waiter, 0,
                  [](void* argument) -> uint32_t
                  {
                      auto* s = static_cast<Shared*>(argument);
                      s->operation->wait();
                      s->seenResult.store(s->operation->getResult());
                      return s->operation->isDone() ? 1u : 0u;
                  },
                  &shared, PSSG::PTHREAD_PRIORITY_NORMAL, 0, "waiter", 0),
              0);
    probe.openGate();
    uint32_t exitCode = 0;
    PSSGOS::waitForThread(waiter, &exitCode);
    PSSGOS::closeThreadHandle(waiter);
    EXPECT_EQ(exitCode, 1u);
    EXPECT_EQ(shared.seenResult.load(), 11);
    shared.operation->release();
    ASSERT_TRUE(probe.waitDestroyed());
}

// ---- Waiting on task-manager threads -------------------------------------------

namespace
{
using Tarvel::uthTaskManager;

// Calls a function from doWork and records the thread that ran it.
class CallTask : public Tarvel::uthTask
{
public:
    using Function = void (*)(void* argument);
    CallTask(Function function, void* argument, int32_t affinity, int32_t priority)
        : uthTask("CallTask"), m_function(function), m_argument(argument)
    {
        setAffinity(affinity);
        setPriority(priority);
    }
    void doWork(Tarvel::uthTaskWorker*) override { m_function(m_argument); }

private:
    Function m_function;
    void* m_argument;
};

// A global manager with the test's thread attached and one worker thread, so
// that a waiting worker can only be helped by itself.
struct uthAsyncTaskWait : testing::Test
{
    void SetUp() override
    {
        m_previous = uthTaskManager::s_get();
        const Tarvel::uthAttachedThreadDesc mainThread{PSSGOS::getCurrentThreadID(), "main thread", nullptr, nullptr,
                                                       nullptr};
        const Tarvel::uthTaskManagerDesc desc{1, nullptr, 1, &mainThread, 2};
        m_manager.initialize(desc);
        uthTaskManager::s_set(&m_manager);
    }
    void TearDown() override
    {
        uthTaskManager::s_set(m_previous);
        m_manager.stopWorkers();
    }

    // Shared by the tasks of one test.
    struct Scene
    {
        GatedOperation::Probe probe;
        uthAsyncOperation* operation = nullptr;
        std::atomic<uint32_t> waiterThread{0};
        std::atomic<uint32_t> openerThread{0};
        std::atomic<bool> sawDone{false};
        plHandle waiterDone = nullptr;

        Scene() { PSSGOS::createEvent(&waiterDone); }
        ~Scene() { PSSGOS::destroyEvent(waiterDone); }
    };

    static void openGate(void* argument)
    {
        auto* scene = static_cast<Scene*>(argument);
        scene->openerThread.store(PSSGOS::getCurrentThreadID());
        scene->probe.openGate();
    }
    static void waitForOperation(void* argument)
    {
        auto* scene = static_cast<Scene*>(argument);
        scene->waiterThread.store(PSSGOS::getCurrentThreadID());
        scene->operation->wait();
        scene->sawDone.store(scene->operation->isDone());
        PSSGOS::setEvent(scene->waiterDone);
    }

    uthTaskManager m_manager;
    uthTaskManager* m_previous = nullptr;
};

} // namespace

// The only worker waits for an operation that only a queued task can finish:
// the wait must run that task itself.
TEST_F(uthAsyncTaskWait, WaitOnTheOnlyWorkerRunsQueuedTasksMeanwhile)
{
    Scene scene;
    scene.probe.makeGate();
    scene.operation = new GatedOperation("WorkerWaitedOperation", 3, scene.probe);
    ASSERT_EQ(uthAsyncOperation::startThread(scene.operation, 3, PSSG::PTHREAD_PRIORITY_NORMAL), 0);

    Tarvel::uthTask* tasks[] = {
        new CallTask(&waitForOperation, &scene, Tarvel::UTH_AFFINITY_WORKER, Tarvel::UTH_PRIORITY_HIGHEST),
        new CallTask(&openGate, &scene, Tarvel::UTH_AFFINITY_WORKER, Tarvel::UTH_PRIORITY_DEFAULT)};
    m_manager.enqueueMany(tasks, 2);

    const bool finished = Platform::plWaitForObject(scene.waiterDone, c_patienceMs) == Platform::plWaitResult::Signaled;
    if (!finished)
        scene.probe.openGate(); // free the stuck worker before failing
    EXPECT_TRUE(finished);
    EXPECT_TRUE(scene.sawDone.load());
    EXPECT_EQ(scene.openerThread.load(), scene.waiterThread.load());
    EXPECT_EQ(scene.operation->getResult(), 3);
    scene.operation->release();
    ASSERT_TRUE(scene.probe.waitDestroyed());
}

// The attached main thread waiting for an operation runs the tasks that only
// it may take.
TEST_F(uthAsyncTaskWait, WaitOnTheAttachedThreadRunsItsTasksMeanwhile)
{
    Scene scene;
    scene.probe.makeGate();
    scene.operation = new GatedOperation("MainWaitedOperation", 4, scene.probe);
    ASSERT_EQ(uthAsyncOperation::startThread(scene.operation, 3, PSSG::PTHREAD_PRIORITY_NORMAL), 0);
    m_manager.enqueue(new CallTask(&openGate, &scene, Tarvel::UTH_AFFINITY_ATTACHED, Tarvel::UTH_PRIORITY_DEFAULT));

    // Should the wait block instead of helping, a rescuer opens the gate so
    // that the test fails instead of hanging.
    struct Rescue
    {
        Scene* scene;
        std::atomic<bool> used{false};
    } rescue{&scene};
    plHandle rescuer = nullptr;
    ASSERT_EQ(PSSGOS::createThread(
                  &rescuer, 0,
                  [](void* argument) -> uint32_t
                  {
                      auto* r = static_cast<Rescue*>(argument);
                      if (Platform::plWaitForObject(r->scene->waiterDone, c_patienceMs) !=
                          Platform::plWaitResult::Signaled)
                      {
                          r->used.store(true);
                          r->scene->probe.openGate();
                      }
                      return 0;
                  },
                  &rescue, PSSG::PTHREAD_PRIORITY_NORMAL, 0, "rescuer", 0),
              0);

    waitForOperation(&scene);
    PSSGOS::waitForThread(rescuer, nullptr);
    PSSGOS::closeThreadHandle(rescuer);
    EXPECT_FALSE(rescue.used.load());
    EXPECT_TRUE(scene.sawDone.load());
    EXPECT_EQ(scene.openerThread.load(), PSSGOS::getCurrentThreadID());
    EXPECT_EQ(scene.operation->getResult(), 4);
    scene.operation->release();
    ASSERT_TRUE(scene.probe.waitDestroyed());
}
