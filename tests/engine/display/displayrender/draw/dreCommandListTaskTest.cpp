// dreCommandListTaskTest.cpp
// The render task base on the graphics stand-in: a pass's render lists
// drawn through a spawner record the same draws in the same order whether
// the chunk tasks record command lists on the workers or run inline on the
// main thread; a list group without chunks prepares and creates nothing;
// the view mask selects and shifts a node's view bits; executing a set
// twice does nothing the second time; and a set whose barrier is executed
// off a worker, or never executed, drops its chunk tasks without running
// them.
#include "engine/display/displayrender/draw/dreCommandListTask.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "scenegraph/render/PSSGRenderContext.h"

#include "tests/engine/display/displayrender/draw/dreDrawTaskTestSupport.h"

#include <memory>
#include <thread>

using namespace Tarvel;

namespace
{
using Log = std::vector<std::string>;

// The draws of a call log, in order.
Log drawsOf(const Log& log)
{
    Log draws;
    for (const std::string& entry : log)
        if (entry.rfind("Draw", 0) == 0)
            draws.push_back(entry);
    return draws;
}

size_t countOf(const Log& log, const std::string& entry) { return size_t(std::count(log.begin(), log.end(), entry)); }

// Spawns what the test asks for; never run as a task itself.
class TestSpawner : public dreCommandListTaskSpawner
{
public:
    using dreCommandListTaskSpawner::dreCommandListTaskSpawner;
    void doWork(uthTaskWorker*) override {}
};

// The pass's render task: reads what each recorded list holds, then
// executes the set on the screen's context.
class ExecuteTask : public uthTask
{
public:
    ExecuteTask(dreCommandListSet& set, Log& recorded) : uthTask("ExecuteTask"), m_set(set), m_recorded(recorded)
    {
        setAffinity(UTH_AFFINITY_ATTACHED);
    }
    void doWork(uthTaskWorker*) override
    {
        for (uint32_t i = 0; i < m_set.getCommandListCount(); ++i)
        {
            PSSG::PDX11CommandBinding* binding =
                PSSG::PDX11RenderDevice::getCommandBinding(m_set.getCommandListArray()[i]);
            if (binding != nullptr)
                for (const std::string& entry : Platform::pdxGetCommandListLog(binding->getCommandList()))
                    m_recorded.push_back(entry);
        }
        m_set.execute(PSSG::PDX11RenderDevice::s_device->getImmediateCommandList());
    }

private:
    dreCommandListSet& m_set;
    Log& m_recorded;
};

// Counts a listener's brackets.
struct CountingListener : PSSG::PDrawListener
{
    void beginPass(int32_t pass) override { m_passes.push_back(pass); }
    void endPass() override { ++m_ends; }
    std::vector<int32_t> m_passes;
    int m_ends = 0;
};

class dreCommandListTaskTest : public DrawTaskTest::DrawTaskFixture
{
protected:
    void SetUp() override
    {
        DrawTaskFixture::SetUp();
        m_group = makeDrawGroup("chunkGroup", 1, false);
        m_shader = makeShader(m_group, "chunkShader");
        m_lists = std::make_unique<dreRenderList>();
        m_views.m_cameraCount = 1;
        m_views.m_cameras[0].updateMatrices();
    }
    void TearDown() override
    {
        m_lists.reset();
        DrawTaskFixture::TearDown();
    }

    PSSG::PRenderStreamInstance* makeStripInstance(uint32_t triangles)
    {
        return DrawTaskFixture::makeStripInstance(m_shader, triangles);
    }

    // Nodes for instances of 1 .. count triangles, in that key order, into
    // the list kind's variant, cut into chunks of chunkSize; view bits as
    // given (1 for all when empty).
    void fillList(int32_t kind, int32_t variant, uint32_t first, uint32_t count, int32_t chunkSize,
                  const std::vector<uint32_t>& viewBits = {})
    {
        const int32_t index = dreRenderList::listIndex(kind, variant);
        dreRenderListTree& list = m_lists->getList(index);
        for (uint32_t i = 0; i < count; ++i)
        {
            PSSG::PRenderStreamInstance* instance = makeStripInstance(first + i);
            ASSERT_TRUE(list.insertNode(first + i, instance, m_shader, viewBits.empty() ? 1u : viewBits[i], 0.0f));
        }
        m_lists->setChunkHead(index, list.flattenIntoChunks(chunkSize));
    }

    // Spawns the group entries into set (after preparing it for the mode)
    // with an execute task as completion task, runs the graph with the test
    // thread helping, and answers what was recorded into the command lists.
    Log runPass(dreCommandListSet& set, bool inlineMode, const std::vector<dreCommandListSpawnEntry>& entries,
                int32_t variantMode)
    {
        set.prepare(inlineMode);
        Log recorded;
        auto* execute = new ExecuteTask(set, recorded);
        execute->hold();
        auto* end = new uthWaitableTask();
        execute->addSuccessor(end);
        auto* spawner = new TestSpawner("TestCommandListTaskSpawner", m_lists.get(), &m_views, 1.0f);
        spawner->m_completionTask = execute;
        PSSG::PRenderPassDescription pass;
        spawner->spawn("chunkTask", 0x123456, 0, set, pass, c_dreRenderPriority, nullptr, entries.data(),
                       uint32_t(entries.size()), variantMode);
        uthTaskManager::destroyTask(spawner);
        execute->release();
        EXPECT_TRUE(m_manager->releaseAndWork(end));
        return recorded;
    }

    PSSG::PShaderGroup* m_group = nullptr;
    PSSG::PShaderInstance* m_shader = nullptr;
    std::unique_ptr<dreRenderList> m_lists;
    dreViewSet m_views;
};

// Chunk tasks record in parallel on the workers or run inline on the main
// thread: the draws that reach the screen are the same, in the same order
// (entry order, variant 0 before 1, chunk order, node order).
TEST_F(dreCommandListTaskTest, CommandListAndInlineModesDrawTheSameInTheSameOrder)
{
    startWorkers(3);
    fillList(3, 0, 1, 7, 2);  // four chunks
    fillList(3, 1, 8, 3, 1);  // three chunks
    fillList(5, 0, 11, 5, 3); // two chunks
    const std::vector<dreCommandListSpawnEntry> entries = {{5, 1}, {3, 1}, {9, 1}};
    Log expected;
    for (uint32_t triangles : {11, 12, 13, 14, 15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
        expected.push_back("DrawIndexed(" + std::to_string(3 * triangles) + ",0,0)");

    for (int round = 0; round < 3; ++round)
    {
        dreCommandListSet set;
        sent();
        const Log recorded = runPass(set, false, entries, DRE_VARIANT_BOTH);
        EXPECT_EQ(expected, drawsOf(recorded)) << "round " << round;
        const Log screen = sent();
        EXPECT_EQ(9u, countOf(screen, "ExecuteCommandList(0)")) << "one list per chunk, executed on the screen";
        EXPECT_EQ(Log{}, drawsOf(screen));
        EXPECT_EQ(0u, set.getCommandListCount());

        const Log none = runPass(set, true, entries, DRE_VARIANT_BOTH);
        EXPECT_EQ(Log{}, none);
        EXPECT_EQ(expected, drawsOf(sent())) << "round " << round;
        EXPECT_EQ(nullptr, set.getInlineBarrier());
    }
    EXPECT_TRUE(Platform::pdxGetErrors(m_context).empty()) << Platform::pdxGetErrors(m_context)[0];
}

// One variant only, and list kinds without chunks (or out of range) among
// the entries.
TEST_F(dreCommandListTaskTest, TheVariantModeSelectsTheVariants)
{
    startWorkers(2);
    fillList(3, 0, 1, 2, 0);
    fillList(3, 1, 3, 2, 0);
    fillList(17, 0, 5, 1, 0);
    const std::vector<dreCommandListSpawnEntry> entries = {{17, 1}, {3, 1}, {-1, 1}, {31, 1}};
    struct Case
    {
        int32_t mode;
        Log draws;
    };
    const Case cases[] = {
        {DRE_VARIANT_FIRST, {"DrawIndexed(15,0,0)", "DrawIndexed(3,0,0)", "DrawIndexed(6,0,0)"}},
        {DRE_VARIANT_SECOND, {"DrawIndexed(9,0,0)", "DrawIndexed(12,0,0)"}},
        // Kind 17 has one list: drawn once.
        {DRE_VARIANT_BOTH,
         {"DrawIndexed(15,0,0)", "DrawIndexed(3,0,0)", "DrawIndexed(6,0,0)", "DrawIndexed(9,0,0)",
          "DrawIndexed(12,0,0)"}},
    };
    for (const Case& c : cases)
    {
        dreCommandListSet set;
        EXPECT_EQ(c.draws, drawsOf(runPass(set, false, entries, c.mode))) << "mode " << c.mode;
        sent();
        runPass(set, true, entries, c.mode);
        EXPECT_EQ(c.draws, drawsOf(sent())) << "inline, mode " << c.mode;
    }
}

// A group whose lists have no chunks prepares no list, creates no task and
// leaves the completion task as it was.
TEST_F(dreCommandListTaskTest, AnEmptyGroupPreparesAndCreatesNothing)
{
    startWorkers(0);
    const dreCommandListSpawnEntry entries[] = {{0, 1}, {3, 1}};
    for (bool inlineMode : {false, true})
    {
        dreCommandListSet set;
        set.prepare(inlineMode);
        auto* completion = new uthWaitableTask();
        TestSpawner spawner("TestCommandListTaskSpawner", m_lists.get(), &m_views, 1.0f);
        spawner.m_completionTask = completion;
        const int32_t waits = completion->getWaitCount();
        PSSG::PRenderPassDescription pass;
        spawner.spawn("chunkTask", 0, 0, set, pass, c_dreRenderPriority, nullptr, entries, 2, DRE_VARIANT_BOTH);
        EXPECT_EQ(0u, set.getCommandListCount());
        EXPECT_EQ(nullptr, set.getCommandLists());
        EXPECT_EQ(waits, completion->getWaitCount());
        EXPECT_EQ(0u, spawner.m_successors.size());
        CommonCore::tvVector<uthTask*> queued;
        m_manager->collectQueuedTasks(queued);
        EXPECT_EQ(0u, queued.size());
        if (inlineMode)
        {
            EXPECT_EQ(0u, set.getInlineBarrier()->getSuccessorCount());
        }
        uthTaskManager::destroyTask(completion);
        set.execute(m_list);
    }
}

// The view mask: the node's bits it passes, shifted down by its lowest set
// bit, are the sub-views drawn; a node left with none draws nothing (the
// chunk task does not even hand it to the drawer).
TEST_F(dreCommandListTaskTest, TheViewMaskSelectsAndShiftsTheViewBits)
{
    struct Shift
    {
        uint32_t mask;
        uint32_t shift;
    };
    for (const Shift& s : {Shift{0, 0}, Shift{1, 0}, Shift{0xFFFF, 0}, Shift{0x0F00, 8}, Shift{0x80000000u, 31}})
        EXPECT_EQ(s.shift, dreViewMaskShift(s.mask)) << std::hex << s.mask;

    startWorkers(0);
    struct Case
    {
        uint32_t mask;
        uint32_t nodeBits;
        size_t draws;
    };
    const Case cases[] = {
        {0xFFFF, 0, 0}, {0xFFFF, 0x5, 2}, {0x0F00, 0x0300, 2}, {0x0F00, 0xF0FF, 0}, {0x0F00, 0x0800, 1},
    };
    PSSG::PRenderStreamInstance* instance = makeStripInstance(1);
    dreRenderListTree& list = m_lists->getList(0);
    for (const Case& c : cases)
    {
        m_lists->reset();
        ASSERT_TRUE(list.insertNode(0, instance, m_shader, c.nodeBits, 0.0f));
        PBTreeNodeForRenderList* chunk = list.flattenIntoChunks(0);
        sent();
        dreRenderListChunkTask task("chunkTask", 0, 0, m_views, chunk, 1, c.mask, nullptr);
        task.render(nullptr, m_list);
        const Log chunkLog = sent();
        EXPECT_EQ(c.draws, drawsOf(chunkLog).size()) << std::hex << c.mask << " " << c.nodeBits;
        drawRenderList(m_list, m_views, chunk, 1, c.mask);
        const Log wholeLog = sent();
        EXPECT_EQ(c.draws, drawsOf(wholeLog).size()) << std::hex << c.mask << " " << c.nodeBits;
        if (c.draws == 0)
        {
            EXPECT_EQ(Log{}, chunkLog) << "the chunk task skips the node";
        }
    }
}

// Executing twice: the second call does nothing, in both modes. The draw
// listener brackets each chunk task's draws with its statistics pass.
TEST_F(dreCommandListTaskTest, ExecutingTwiceDoesNothingTheSecondTime)
{
    startWorkers(2);
    fillList(0, 0, 1, 4, 2);
    CountingListener listener;
    m_list->setDrawListener(&listener);
    const dreCommandListSpawnEntry entries[] = {{0, 1}};
    for (bool inlineMode : {false, true})
    {
        dreCommandListSet set;
        set.prepare(inlineMode);
        auto* spawner = new TestSpawner("TestCommandListTaskSpawner", m_lists.get(), &m_views, 1.0f);
        auto* completion = new uthWaitableTask();
        spawner->m_completionTask = completion;
        PSSG::PRenderPassDescription pass;
        spawner->spawn("chunkTask", 0, 4, set, pass, c_dreRenderPriority, nullptr, entries, 1, DRE_VARIANT_FIRST);
        uthTaskManager::destroyTask(spawner);
        if (inlineMode)
            uthTaskManager::destroyTask(completion);
        else
            EXPECT_TRUE(m_manager->releaseAndWork(completion));
        sent();
        set.execute(m_list);
        const Log first = sent();
        EXPECT_EQ(inlineMode ? 0u : 2u, countOf(first, "ExecuteCommandList(0)"));
        EXPECT_EQ(inlineMode ? 4u : 0u, drawsOf(first).size());
        set.execute(m_list);
        EXPECT_EQ(Log{}, sent()) << (inlineMode ? "inline" : "command lists");
        EXPECT_EQ(nullptr, set.getInlineBarrier());
        EXPECT_EQ(0u, set.getCommandListCount());
    }
    // Only the inline tasks drew on the screen's context.
    EXPECT_EQ((std::vector<int32_t>{4, 4}), listener.m_passes);
    EXPECT_EQ(2, listener.m_ends);
    m_list->setDrawListener(nullptr);
}

// Chunk tasks behind a barrier that no worker runs: executed off a worker,
// prepared again or destroyed with the set, they are dropped unrun and what
// waits for them is released.
TEST_F(dreCommandListTaskTest, ABarrierNoWorkerRunsDropsItsTasks)
{
    startWorkers(0);
    fillList(0, 0, 1, 3, 1);
    const dreCommandListSpawnEntry entries[] = {{0, 1}};
    for (int ending = 0; ending < 3; ++ending)
    {
        auto set = std::make_unique<dreCommandListSet>();
        set->prepare(true);
        auto* spawner = new TestSpawner("TestCommandListTaskSpawner", m_lists.get(), &m_views, 1.0f);
        auto* after = new uthWaitableTask();
        spawner->m_successors.push_back(after);
        PSSG::PRenderPassDescription pass;
        spawner->spawn("chunkTask", 0, 0, *set, pass, c_dreRenderPriority, nullptr, entries, 1, DRE_VARIANT_FIRST);
        uthTaskManager::destroyTask(spawner);
        EXPECT_EQ(3u, set->getInlineBarrier()->getSuccessorCount());
        EXPECT_EQ(4, after->getWaitCount()) << "its hold and the three chunk tasks";
        sent();
        if (ending == 0)
            std::thread([&] { set->execute(m_list); }).join();
        else if (ending == 1)
            set->prepare(false);
        else
            set.reset();
        EXPECT_EQ(1, after->getWaitCount()) << "ending " << ending;
        EXPECT_EQ(Log{}, drawsOf(sent())) << "ending " << ending;
        if (set)
        {
            EXPECT_EQ(nullptr, set->getInlineBarrier());
        }
        uthTaskManager::destroyTask(after);
    }
}

} // namespace
