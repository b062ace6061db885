// wgaFrameManagerTest.cpp
// The frame manager completes a frame by releasing and waiting for its
// anchors in a fixed order, and guards the blocking-physics barrier that
// worker tasks reach. Run on a task manager of the test's own: the test
// thread attached as the main thread, two worker threads.
#include "engine/world/worldgame/wgaFrameManager.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/amaThreads.h"
#include "scenegraph/os/PSSGOS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
std::mutex s_logMutex;
std::vector<std::string> s_log;

void record(const std::string& entry)
{
    std::lock_guard<std::mutex> guard(s_logMutex);
    s_log.push_back(entry);
}

// A held anchor that notes when it runs (on the main thread).
class RecordingAnchor : public wgaFrameWaitTask
{
public:
    explicit RecordingAnchor(const char* name) : wgaFrameWaitTask(name, UTH_AFFINITY_ATTACHED) {}
    void doWork(uthTaskWorker*) override { record(getName()); }
};

// Work that runs once its barrier opens; it may do more on the way.
class FollowerTask : public uthTask
{
public:
    FollowerTask(const char* name, void (*extra)()) : uthTask(name), m_extra(extra)
    {
        setAffinity(UTH_AFFINITY_ATTACHED);
    }
    void doWork(uthTaskWorker*) override
    {
        record(getName());
        if (m_extra != nullptr)
            m_extra();
    }

private:
    void (*m_extra)();
};

// Reaches the barrier from a worker.
std::atomic<int32_t> s_touches{0};
class Toucher : public uthTask
{
public:
    Toucher() : uthTask("toucher") { setAffinity(UTH_AFFINITY_WORKER); }
    void doWork(uthTaskWorker*) override
    {
        wgaFrameManager* frames = wgaFrameManager::s_getInstance();
        frames->addTaskAfterBlockingPhysicBarrier(nullptr);
        frames->releaseBlockingPhysicBarrier();
        s_touches.fetch_add(1);
    }
};

class wgaFrameManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        amaRecordMainThread();
        m_previous = uthTaskManager::s_get();
        m_manager = new uthTaskManager();
        uthTaskManager::s_set(m_manager);
        m_main.threadId = g_mainThreadID;
        m_main.label = "main thread";
        m_manager->initialize(uthTaskManagerDesc{2, nullptr, 1, &m_main, 100});
        m_frames = wgaFrameManager::s_create();
        s_log.clear();
    }
    void TearDown() override
    {
        wgaFrameManager::s_destroy();
        delete m_manager;
        uthTaskManager::s_set(m_previous);
    }

    uthTaskManager* m_manager = nullptr;
    uthTaskManager* m_previous = nullptr;
    uthAttachedThreadDesc m_main{};
    wgaFrameManager* m_frames = nullptr;
};

// The waits of the frame in their order, each barrier's followers before
// the next step; afterwards only the anchors their owners release are set.
TEST_F(wgaFrameManagerTest, FrameCompletionWaitsInOrderAndEmptiesTheFramesAnchors)
{
    wgaFrameManager& frames = *m_frames;
    frames.m_waitAfterAnimate = new RecordingAnchor("afterAnimate");
    frames.renewBlockingPhysicBarrier();
    frames.addTaskAfterBlockingPhysicBarrier(new FollowerTask("simulation", nullptr));
    frames.m_waitAfterTriggers = new RecordingAnchor("afterTriggers");
    frames.m_waitCamera = new RecordingAnchor("camera");
    frames.m_startAll3DBarrier = new RecordingAnchor("start3D");
    frames.m_hlodBarrier = new RecordingAnchor("hlod");
    frames.m_compileNodeBarrier = new RecordingAnchor("compile");
    frames.m_updateParticlesBarrier = new RecordingAnchor("particles");
    frames.m_waitUpdateMatrices = new RecordingAnchor("matrices");
    // The matrices wait for the render barriers, as the renderer wires them.
    for (uthTask* barrier : {frames.m_hlodBarrier, frames.m_compileNodeBarrier, frames.m_updateParticlesBarrier})
        barrier->addSuccessor(frames.m_waitUpdateMatrices);
    frames.setRenderTaskGraphWait(new RecordingAnchor("render"));
    frames.m_oggCloseBarrier = new RecordingAnchor("oggBarrier");
    frames.m_oggCloseBarrier->addSuccessor(new FollowerTask("streamClose", nullptr));
    frames.m_clothTasksBarrier = new RecordingAnchor("cloth");
    frames.m_safeGuardFrameCompletion = new RecordingAnchor("safeGuard");

    frames.waitFrameCompletion();
    std::vector<std::string> order;
    for (const std::string& entry : s_log)
        if (entry != "start3D" && entry != "hlod" && entry != "compile" && entry != "particles" &&
            entry != "oggBarrier")
            order.push_back(entry);
    EXPECT_EQ((std::vector<std::string>{"afterAnimate", "simulation", "afterTriggers", "camera", "matrices", "render",
                                        "streamClose"}),
              order);
    for (uthTask* slot : {frames.m_oggCloseBarrier, frames.m_waitAfterTriggers, frames.m_waitCamera,
                          frames.m_waitAfterAnimate, frames.m_startAll3DBarrier, frames.m_hlodBarrier,
                          frames.m_updateParticlesBarrier, frames.m_compileNodeBarrier, frames.m_waitUpdateMatrices,
                          frames.m_blockingPhysicBarrier, frames.m_waitRenderTaskGraph})
        EXPECT_EQ(nullptr, slot);
    EXPECT_NE(nullptr, frames.m_clothTasksBarrier) << "released by the next frame";
    EXPECT_NE(nullptr, frames.m_safeGuardFrameCompletion) << "released by the next input handling";

    // A second completion finds nothing to wait for.
    s_log.clear();
    frames.waitFrameCompletion();
    EXPECT_TRUE(s_log.empty());
    wgaFrameManager::s_releaseSlot(frames.m_clothTasksBarrier);
    wgaFrameManager::s_releaseAndWorkSlot(frames.m_safeGuardFrameCompletion);
}

// Without the matrices wait the render barriers stay held; the window that
// cannot render releases the 3-D start and, with the matrices wait, the
// render barriers.
TEST_F(wgaFrameManagerTest, RenderBarriersGoOnlyWithTheirMatricesWait)
{
    wgaFrameManager& frames = *m_frames;
    frames.m_hlodBarrier = new RecordingAnchor("hlod");
    frames.m_startAll3DBarrier = new RecordingAnchor("start3D");
    frames.releaseRenderAnchors();
    EXPECT_EQ(nullptr, frames.m_startAll3DBarrier);
    EXPECT_NE(nullptr, frames.m_hlodBarrier);
    frames.waitFrameCompletion();
    EXPECT_NE(nullptr, frames.m_hlodBarrier) << "left as it is";

    frames.m_waitUpdateMatrices = new RecordingAnchor("matrices");
    frames.m_hlodBarrier->addSuccessor(frames.m_waitUpdateMatrices);
    frames.releaseRenderAnchors();
    EXPECT_EQ(nullptr, frames.m_hlodBarrier);
    EXPECT_EQ(nullptr, frames.m_waitUpdateMatrices);
    EXPECT_EQ((std::vector<std::string>{"start3D", "hlod", "matrices"}), s_log);
}

// A task that runs on the main thread while the frame waits for physics may
// touch the barrier itself (the shadow renderer releases it, physics adds
// its work): it finds none, instead of spinning on a flag its own thread
// would hold.
TEST_F(wgaFrameManagerTest, WorkRunWhileWaitingForPhysicsMayTouchTheBarrier)
{
    wgaFrameManager& frames = *m_frames;
    frames.renewBlockingPhysicBarrier();
    frames.addTaskAfterBlockingPhysicBarrier(
        new FollowerTask("shadowRelease",
                         []
                         {
                             wgaFrameManager::s_getInstance()->releaseBlockingPhysicBarrier();
                             wgaFrameManager::s_getInstance()->addTaskAfterBlockingPhysicBarrier(nullptr);
                         }));
    frames.waitBlockingPhysicSimulate();
    EXPECT_EQ((std::vector<std::string>{"shadowRelease"}), s_log);
    EXPECT_EQ(nullptr, frames.m_blockingPhysicBarrier);
}

// Worker tasks reach the barrier while the main thread renews and waits for
// it, frame after frame.
TEST_F(wgaFrameManagerTest, WorkersReachTheBarrierWhileTheMainThreadRenewsIt)
{
    s_touches = 0;
    for (int32_t frame = 0; frame < 200; ++frame)
    {
        m_frames->renewBlockingPhysicBarrier();
        for (int32_t i = 0; i < 4; ++i)
            (new Toucher())->submit();
        m_frames->waitFrameCompletion();
    }
    while (s_touches.load() < 800)
        m_manager->workFor(1.0, false);
    EXPECT_EQ(nullptr, m_frames->m_blockingPhysicBarrier);
}
} // namespace
