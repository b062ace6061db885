/*
 * Checks how a texture's levels are cut into chunks, then runs bind and unbind tasks on a task
 * manager with one worker and a fake render device, and last tries the requests that work on real
 * databases. The bind tests start tasks on a recording request and compare the steps it noted:
 * phase, parameter and thread. Steps meant for the main thread run only while the test thread
 * serves its queue, so a test that merely slept would never see a split chain end. The task
 * manager, the device pointer and the single-task switch are global, so the fixture resets them
 * after a test.
 */
#include "common/utility/urm/urmBindTasks.h"

#include "common/utility/urm/urmLoadingPipeline.h"
#include "common/utilitythreading/uthTask.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/os/PSSGOS.h"
#include "tests/scenegraph/PSSGLinkTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Tarvel;
using PSSG::PBindPhase;
using PSSG::PTextureBindInfo;

namespace
{
// Limit on polling rounds, so that a task that never ends fails the test instead of hanging it.
constexpr int c_patienceMs = 20000;

std::vector<uint32_t> chunksOf(const PTextureBindInfo& info)
{
    CommonCore::tvVector<uint32_t> chunks = urmBindTasks::computeTextureChunks(info);
    return std::vector<uint32_t>(chunks.data(), chunks.data() + chunks.size());
}

TEST(urmBindTasksChunks, LargeLevelsBindAloneAndSmallOnesTogether)
{
    // Levels 4096, 2048, 1024 and 512 hold 0x800000 bits or more and give the four ones; the eight
    // levels from 256 down to 2 share the last chunk, so the counts add up to the 12 levels.
    const std::vector<uint32_t> face = {1, 1, 1, 1, 8};
    struct Case
    {
        const char* what;
        PTextureBindInfo info;
        std::vector<uint32_t> expected;
    } cases[] = {
        // 512x512x32 bits is 0x800000 (alone); 256x256x32 is 0x200000.
        {"4096 all resident", {4096, 4096, 32, 0, 12, 0, 1}, face},
        {"first resident level 2", {4096, 4096, 32, 0, 12, 2, 1}, {1, 1, 8}},
        {"small texture", {256, 256, 32, 0, 9, 0, 1}, {9}},
        // 4x4 blocks keep 1x1 levels at 16 texels.
        {"block compressed", {2048, 2048, 4, 12, 12, 0, 1}, {1, 1, 10}},
        {"array of 2", {1024, 1024, 32, 0, 11, 0, 2}, {1, 1, 9, 1, 1, 9}},
        {"no resident level", {4096, 4096, 32, 0, 12, 12, 1}, {}},
        {"first level past the count", {4096, 4096, 32, 0, 4, 9, 1}, {}},
        {"no mip at all", {4096, 4096, 32, 0, 0, 0, 1}, {}},
        {"shift past 32 bits", {4096, 4096, 32, 0, 41, 40, 1}, {1}},
        {"zero faces taken as one", {256, 256, 32, 0, 9, 0, 0}, {9}},
    };
    // Starting at level 2 of 12 leaves 1024 and 512 alone and eight small levels: 1, 1, 8. In the
    // block compressed case 2048x2048x4 is 0x1000000 bits and 1024x1024x4 is 0x400000, both alone,
    // while 512x512x4 is 0x100000 and goes with the nine levels below it: 10. A first level at or
    // past the level count must give an empty list, not a count that wraps below zero.
    for (const Case& c : cases)
        EXPECT_EQ(chunksOf(c.info), c.expected) << c.what;

    // Faces follow one another and no chunk spans two of them, so six faces give the pattern of
    // one face six times, 30 chunks in all.
    std::vector<uint32_t> cube;
    for (int i = 0; i < 6; ++i)
        cube.insert(cube.end(), face.begin(), face.end());
    EXPECT_EQ(chunksOf({4096, 4096, 32, 0, 12, 0, 6}), cube);
}

// A render device whose main thread owns the immediate context; it records
// what it was asked.
class FakeDevice : public PSSG::PDX11RenderDevice
{
public:
    // Takes the constructing thread as the main thread, so a test must build the device on its own
    // thread, not in a task.
    explicit FakeDevice(bool lists) : m_lists(lists), m_mainThread(PSSG::PSSGOS::getCurrentThreadID()) {}
    PSSG::PCommandList* createCommandList(const char* name) override
    {
        EXPECT_STREQ(name, "cmdBinding");
        // A null list stands for a device that cannot record; the chain must then do without its
        // execute step.
        if (!m_lists)
            return nullptr;
        std::lock_guard<std::mutex> hold(m_mutex);
        ++m_created;
        return new PSSG::PCommandList();
    }
    PSSG::PRenderContext* getThreadContext() override
    {
        // The addresses of two plain members serve as context handles. They are only compared,
        // never read through, so no real context is needed.
        return reinterpret_cast<PSSG::PRenderContext*>(
            PSSG::PSSGOS::getCurrentThreadID() == m_mainThread ? &m_immediate : &m_deferred);
    }
    bool isImmediateContext(const PSSG::PRenderContext* context) const override
    {
        return context == reinterpret_cast<const PSSG::PRenderContext*>(&m_immediate);
    }
    void beginRecording(PSSG::PRenderContext*, PSSG::PCommandList*) override { ++m_recordings; }
    void endRecording(PSSG::PRenderContext*, PSSG::PCommandList*) override {}
    void executeCommandLists(PSSG::PRenderContext* context, PSSG::PCommandList* const* lists, uint32_t count) override
    {
        // Lists may be executed only on the immediate context, which getThreadContext gives to the
        // main thread alone; an execute step on the worker would fail here.
        EXPECT_TRUE(isImmediateContext(context));
        // The lists came from new in createCommandList and end here, so the caller must not touch
        // them after executing.
        for (uint32_t i = 0; i < count; ++i)
            delete lists[i];
        m_executed += static_cast<int>(count);
    }
    void lockContext() override {}
    void unlockContext() override {}

    bool m_lists;
    uint32_t m_mainThread;
    int m_immediate = 0;
    int m_deferred = 0;
    std::mutex m_mutex;
    int m_created = 0;
    // Atomic because recording happens on the worker while the test thread reads the totals.
    std::atomic<int> m_recordings{0};
    std::atomic<int> m_executed{0};
};

// One recorded bind step. In the chains below phase 1 runs on the main thread, 2 on a worker, 3 is
// the whole bind as a single worker task, and 4 executes the recorded lists on the main thread.
// The parameter is -1 except for texture chunks, where it is the number of levels in the chunk.
struct Call
{
    int32_t phase;
    int32_t parameter;
    bool onMainThread;
    bool operator==(const Call& other) const
    {
        return phase == other.phase && parameter == other.parameter && onMainThread == other.onMainThread;
    }
};

// Found by gtest through argument-dependent lookup, so it has to stay in the namespace of Call;
// failed comparisons then show readable steps.
void PrintTo(const Call& call, std::ostream* out)
{
    *out << "{" << call.phase << ", " << call.parameter << (call.onMainThread ? ", main}" : ", worker}");
}

// Records the bind steps in the order they ran. The test keeps a reference
// of its own, so the tasks never destroy it.
class RecordingRequest : public PSSG::PTextureBindRequest
{
public:
    RecordingRequest(bool usesCommandList, PTextureBindInfo info = {})
        : PSSG::PTextureBindRequest(usesCommandList ? 1 : 0), m_info(info),
          m_mainThread(PSSG::PSSGOS::getCurrentThreadID())
    {
        // The tests keep requests on the stack, so the count must not fall to zero. It is back at
        // 1 once the tasks have dropped their references, which the tests check.
        addRef();
    }
    const char* getName() const override { return "recording"; }
    PTextureBindInfo getTextureInfo() const override { return m_info; }
    void bind(PSSG::PRenderContext*, const PBindPhase& phase) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_calls.push_back(Call{phase.m_phase, phase.m_parameter, PSSG::PSSGOS::getCurrentThreadID() == m_mainThread});
    }
    void unbind(PSSG::PRenderContext*) override { ++m_unbinds; }
    // Returns a copy made under the lock, since a worker may still be adding steps while the
    // caller looks.
    std::vector<Call> calls()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_calls;
    }

    std::atomic<int> m_unbinds{0};

private:
    PTextureBindInfo m_info;
    uint32_t m_mainThread;
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

class urmBindTasksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The previous manager is kept so that TearDown can put it back for tests that run later
        // in the same process.
        m_previous = uthTaskManager::s_get();
        m_manager = new uthTaskManager();
        uthTaskManager::s_set(m_manager);
        m_main.threadId = PSSG::PSSGOS::getCurrentThreadID();
        m_main.label = "main thread";
        m_main.threadContext = &m_mainContext;
        m_main.secondContext = &m_secondContext;
        m_worker = uthTaskWorkerDesc{&m_workerContext, false};
        // One worker and one attached thread, this one. The descriptors and contexts are members,
        // so the pointers handed over stay good until TearDown deletes the manager.
        uthTaskManagerDesc desc{1, &m_worker, 1, &m_main, 100};
        m_manager->initialize(desc);
        m_single = urmLinkResolver::isSingleTaskBinding();
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test early, with this pointer still set to a device on the
        // stack that is gone by now.
        PSSG::PDX11RenderDevice::s_device = nullptr;
        urmLinkResolver::setSingleTaskBinding(m_single);
        delete m_manager;
        uthTaskManager::s_set(m_previous);
    }
    // The main thread serves its queue until every bind task has ended.
    bool pumpUntilBound()
    {
        // Must be called on the main thread: phases 1 and 4 wait in its queue, and the worker
        // cannot take them over.
        for (int i = 0; i < c_patienceMs && urmBindTasks::getBindTasksInFlight() != 0; ++i)
            m_manager->workFor(1.0, true);
        return urmBindTasks::getBindTasksInFlight() == 0;
    }

    uthTaskManager* m_manager = nullptr;
    uthTaskManager* m_previous = nullptr;
    uthAttachedThreadDesc m_main{};
    uthThreadContext m_mainContext{0};
    uthThreadContext m_secondContext{0};
    uthThreadContext m_workerContext{0};
    uthTaskWorkerDesc m_worker{};
    bool m_single = true;
};

TEST_F(urmBindTasksTest, DatabaseBindChains)
{
    struct Case
    {
        const char* what;
        bool single;
        bool usesLists;
        bool deviceLists;
        std::vector<Call> expected;
        int executed;
    } cases[] = {
        {"one worker task", true, false, true, {{3, -1, false}}, 0},
        {"one worker task and its list", true, true, true, {{3, -1, false}, {4, -1, true}}, 1},
        {"split with a list", false, true, true, {{1, -1, true}, {2, -1, false}, {4, -1, true}}, 1},
        {"device without lists", false, true, false, {{1, -1, true}, {2, -1, false}}, 0},
    };
    // The same call gives four chains. The list is executed, and phase 4 exists, only if both the
    // request and the device use lists: in the last case the request wants one but the device
    // returns null, so the chain stops after phase 2.
    for (const Case& c : cases)
    {
        FakeDevice device(c.deviceLists);
        PSSG::PDX11RenderDevice::s_device = &device;
        urmLinkResolver::setSingleTaskBinding(c.single);
        RecordingRequest request(c.usesLists);
        urmBindTasks::startBindTasks(&request, 2, nullptr);
        ASSERT_TRUE(pumpUntilBound()) << c.what;
        EXPECT_EQ(request.calls(), c.expected) << c.what;
        EXPECT_EQ(device.m_executed.load(), c.executed) << c.what;
        // Read without a further wait, so the tasks must have dropped their references by the time
        // the in-flight count is zero.
        EXPECT_EQ(request.getRefCount(), 1) << c.what;
        // The device dies at the end of this round, so the global pointer must let go of it first.
        PSSG::PDX11RenderDevice::s_device = nullptr;
    }
}

// Notes how many bind steps had run when it ran.
class Successor : public uthTask
{
public:
    Successor(RecordingRequest& request, std::atomic<int>& seen) : m_request(request), m_seen(seen) {}
    void doWork(uthTaskWorker*) override { m_seen = static_cast<int>(m_request.calls().size()); }

private:
    RecordingRequest& m_request;
    std::atomic<int>& m_seen;
};

TEST_F(urmBindTasksTest, SuccessorWaitsForTheWholeChain)
{
    FakeDevice device(true);
    PSSG::PDX11RenderDevice::s_device = &device;
    urmLinkResolver::setSingleTaskBinding(false);
    RecordingRequest request(true);

    // Starts at -1 to tell a successor that never ran from one that ran before any step, which
    // would store 0.
    std::atomic<int> seen{-1};
    Successor* successor = new Successor(request, seen);
    std::atomic<bool> ran{false};
    successor->setCompletionFlag(&ran);
    urmBindTasks::startBindTasks(&request, 2, successor);
    // Waits for the successor's own flag, as the in-flight count speaks only for bind tasks, and
    // keeps serving the main queue, without which phase 1 would never start.
    for (int i = 0; i < c_patienceMs && !ran.load(); ++i)
        m_manager->workFor(1.0, true);
    ASSERT_TRUE(ran.load());
    // A split bind with a list has the steps 1, 2 and 4, so a successor that waited for the whole
    // chain sees three.
    EXPECT_EQ(seen.load(), 3);
}

TEST_F(urmBindTasksTest, TextureLevelsBindInChunksThenExecuteOnce)
{
    FakeDevice device(true);
    PSSG::PDX11RenderDevice::s_device = &device;
    urmLinkResolver::setSingleTaskBinding(false);
    RecordingRequest request(true, PTextureBindInfo{4096, 4096, 32, 0, 12, 0, 1});
    ASSERT_TRUE(urmBindTasks::bindTextureLevels(&request));
    ASSERT_TRUE(pumpUntilBound());
    // Chunks of 1, 1, 1, 1 and 8 levels become five phase 2 steps between one opening and one
    // closing step on the main thread.
    const std::vector<Call> expected = {{1, -1, true}, {2, 1, false}, {2, 1, false}, {2, 1, false},
                                        {2, 1, false}, {2, 8, false}, {4, -1, true}};
    EXPECT_EQ(request.calls(), expected);
    // Every chunk records a list of its own, and the single phase 4 step executes all five.
    EXPECT_EQ(device.m_executed.load(), 5);
    EXPECT_EQ(device.m_recordings.load(), 5);
}

TEST_F(urmBindTasksTest, TextureWithoutResidentLevelsBindsNothing)
{
    // Seven levels with the first resident one at 7 leave nothing to bind, so the call returns
    // false and starts no task.
    RecordingRequest request(true, PTextureBindInfo{64, 64, 32, 0, 7, 7, 1});
    EXPECT_FALSE(urmBindTasks::bindTextureLevels(&request));
    EXPECT_EQ(urmBindTasks::getBindTasksInFlight(), 0);
    EXPECT_TRUE(request.calls().empty());
}

TEST_F(urmBindTasksTest, WaitConditionFollowsTheTasksInFlightOrItsCancel)
{
    urmLinkResolver::setSingleTaskBinding(false);
    RecordingRequest request(false);
    urmBindTasks::startBindTasks(&request, 2, nullptr); // phase 1 waits for the main thread
    urmBindingWaitCondition* condition = new urmBindingWaitCondition();
    // Certain, not a race: phase 1 needs this thread, which has not served its queue yet.
    EXPECT_FALSE(condition->isDone());
    // Nothing else here serves the main queue, so wait() itself has to let phase 1 run, or the
    // condition would never be done.
    for (int i = 0; i < c_patienceMs && !condition->isDone(); ++i)
        condition->wait();
    EXPECT_TRUE(condition->isDone());
    EXPECT_EQ(condition->getResult(), 0);
    condition->release();

    urmBindTasks::startBindTasks(&request, 2, nullptr);
    urmBindingWaitCondition* cancelled = new urmBindingWaitCondition();
    EXPECT_FALSE(cancelled->isDone());
    // Cancelling ends only the wait; the bind tasks stay in flight.
    EXPECT_TRUE(cancelled->requestCancel());
    EXPECT_TRUE(cancelled->isDone());
    cancelled->release();
    // The request lives on this stack, so the tasks still using it must end before the test
    // returns.
    ASSERT_TRUE(pumpUntilBound());
}

TEST_F(urmBindTasksTest, UnbindRunsOnAWorker)
{
    RecordingRequest request(false);
    urmBindTasks::startUnbindTask(&request);
    // The main thread only sleeps and never serves its queue, so the unbind can finish only on the
    // worker.
    for (int i = 0; i < c_patienceMs && urmBindTasks::getUnbindTasksInFlight() != 0; ++i)
        PSSG::PSSGOS::sleep(1);
    EXPECT_EQ(urmBindTasks::getUnbindTasksInFlight(), 0);
    EXPECT_EQ(request.m_unbinds.load(), 1);
    EXPECT_EQ(request.getRefCount(), 1);
}

// Requests against real databases of the link resolver.
class urmBindRequestTest : public LinkTest::LinkFixture
{
};

TEST_F(urmBindRequestTest, NameIsTheDatabaseNameWhileItCanBeLocked)
{
    PSSG::PDatabase* database = makeDatabase("bindtarget");
    ASSERT_NE(database, nullptr);
    urmBindRequest request(database->getID(), true);
    EXPECT_STREQ(request.getName(), "bindtarget");
    EXPECT_EQ(request.getSetting(), 1);

    // Held by another thread: the name is not read.
    {
        PSSG::PDatabaseWriteLock lock(database->getID());
        ASSERT_NE(lock.getDatabase(), nullptr);
        std::string seen;
        // Asks from a second thread, so that the lock's holder and the asker differ. The join
        // comes before the lock's scope ends, which keeps the whole call inside the locked time.
        std::thread other([&] { seen = request.getName(); });
        other.join();
        EXPECT_EQ(seen, "<unknown database>");
    }

    // An id that belongs to no database here: name and bind must both cope with a failed lookup.
    urmBindRequest gone(0xFFFFFF, false);
    EXPECT_STREQ(gone.getName(), "<unknown database>");
    gone.bind(nullptr, PBindPhase{3, -1}); // nothing to bind, no failure
}

TEST_F(urmBindRequestTest, UnbindReleasesTheLockAndReportsCompletion)
{
    PSSG::PDatabase* database = makeDatabase("unbindtarget");
    ASSERT_NE(database, nullptr);
    int completions = 0;
    // The lambda captures nothing, so it converts to a plain function pointer; the counter reaches
    // it through the data pointer.
    urmUnbindRequest request(
        database, [](void* data) { ++*static_cast<int*>(data); }, &completions);
    EXPECT_STREQ(request.getName(), "unbindtarget");
    request.unbind(nullptr);
    EXPECT_EQ(completions, 1);
    // The database's lock is free again for another thread.
    bool locked = false;
    std::thread other(
        [&]
        {
            // Uses tryLock so that a lock still held gives false instead of blocking this thread,
            // and with it the join, for good.
            locked = database->getWriteLock().tryLock();
            if (locked)
                database->getWriteLock().unlock();
        });
    other.join();
    EXPECT_TRUE(locked);
}

} // namespace
