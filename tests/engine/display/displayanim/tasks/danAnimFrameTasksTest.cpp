// danAnimFrameTasksTest.cpp
// A level's animation graph: how the trees fall into batches and the
// batches into groups, the order that the groups get between themselves
// and the frame's phase tasks, the level-of-detail test, the immediate
// update, and a whole frame on worker threads.
#include "engine/display/displayanim/tasks/danAnimFrameTasks.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/display/displayanim/danLevelAnimData.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "tests/engine/appli/PSampleApplicationTestSupport.h"
#include "tests/engine/display/displayanim/tasks/danAnimFrameTestSupport.h"
#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Tarvel;

namespace
{
// The eleven sizes, restored after each test.
struct Sizes
{
    // values[i] belongs to s_fields[i]; the two arrays share their order.
    int32_t values[11];
    // Pointers to the manager's static sizes. The sizes are process-wide, so a test that changed
    // one would otherwise alter the batches and groups of the tests after it.
    static int32_t* s_fields[11];
    void save()
    {
        for (int i = 0; i < 11; ++i)
            values[i] = *s_fields[i];
    }
    void restore() const
    {
        for (int i = 0; i < 11; ++i)
            *s_fields[i] = values[i];
    }
};
// The count of 11 appears in both arrays and both loops. With fewer addresses than that, the
// remaining pointers would be null and save() would dereference them.
int32_t* Sizes::s_fields[11] = {
    &danAnimationManager::s_nodeBatchSize,          &danAnimationManager::s_bodyBatchSize,
    &danAnimationManager::s_nodeUpdateGroupSize,    &danAnimationManager::s_nodeNetworkGroupSize,
    &danAnimationManager::s_nodePostCtrlGroupSize,  &danAnimationManager::s_bodyUpdateGroupSize,
    &danAnimationManager::s_bodyMoveTrackGroupSize, &danAnimationManager::s_bodyNetworkGroupSize,
    &danAnimationManager::s_bodyMorpherGroupSize,   &danAnimationManager::s_bodyPostCtrlGroupSize,
    &danAnimationManager::s_bodyPostCameraGroupSize};

// Keeps the only worker thread of a manager busy until it is let go, so
// that the graph can be looked at before worker-only tasks run.
class Blocker final : public uthTask
{
public:
    // The task borrows the two flags and doesn't own them, so they must outlive it.
    Blocker(std::atomic<bool>* started, std::atomic<bool>* go) : uthTask("Blocker"), m_started(started), m_go(go)
    {
        // Without this the test's own thread could pick the task up while working on the queue,
        // and would then spin in doWork() with nobody left to set the flag.
        setAffinity(UTH_AFFINITY_WORKER);
    }
    void doWork(uthTaskWorker*) override
    {
        // Set before the wait, so that the test can tell that the worker is really occupied and
        // not just about to be.
        m_started->store(true);
        while (!m_go->load())
            std::this_thread::yield();
    }

private:
    std::atomic<bool>* m_started;
    std::atomic<bool>* m_go;
};

// A phase task of the frame: held until the test lets it go; its flag tells
// whether it ran.
struct Phase
{
    // The task is handed the address of m_ran, so a Phase must stay alive until its task has
    // finished and written the flag. The Phase doesn't delete the task.
    explicit Phase(const char* name) : m_task(new uthWaitableTask(name)) { m_task->setCompletionFlag(&m_ran); }
    uthTask* m_task;
    std::atomic<bool> m_ran{false};
};

std::vector<uthTask*> successorsOf(const uthTask* task)
{
    std::vector<uthTask*> out;
    for (uint32_t i = 0; i < task->getSuccessorCount(); ++i)
        out.push_back(task->getSuccessor(i));
    return out;
}

// Goes by the task's name, since the graph's tasks are made inside the code under test and the
// tests hold no pointers to them.
std::vector<uthTask*> successorsNamed(const uthTask* task, const char* name)
{
    std::vector<uthTask*> out;
    for (uthTask* successor : successorsOf(task))
        if (std::strcmp(successor->getName(), name) == 0)
            out.push_back(successor);
    return out;
}

// Compares by address, for tasks that the test already has in hand.
bool hasSuccessor(const uthTask* task, const uthTask* successor)
{
    for (uthTask* each : successorsOf(task))
        if (each == successor)
            return true;
    return false;
}

// The sizes come in list order from the head, which is the order the expected lists in the batch
// test are written in.
std::vector<uint32_t> nodeBatchSizes(const danLevelAnimData& data)
{
    std::vector<uint32_t> sizes;
    for (danNodeBatch* batch = data.getNodeBatches(); batch != nullptr; batch = batch->m_next)
        sizes.push_back(batch->m_trees.size());
    return sizes;
}

// The cast is unchecked, so this may be called only with group tasks and not with a phase, sync or
// barrier task.
std::vector<void*> batchesOf(const uthTask* task)
{
    const auto* group = static_cast<const uthBatchGroupTask*>(task);
    std::vector<void*> out;
    // A group doesn't own a list of its own: it covers a stretch of the level's batch list, from
    // the first item up to but not including the end item. A group at the tail of the list ends at
    // null instead.
    for (void* batch = group->getFirstItem(); batch != nullptr && batch != group->getEndItem();
         batch = uthBatchGroupTask::s_nextItem(batch))
        out.push_back(batch);
    return out;
}

class danAnimFrameTasksTest : public wgaTest::LevelFixture
{
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        // Saved ahead of the fatal checks, because TearDown() runs even when SetUp() stops early,
        // and it would then write unset values into the global sizes.
        m_sizes.save();
        // The lock gives access to the level and is kept until TearDown(), which deletes it.
        m_lock = new wgaLevelLock(wgaTest::buildEmptyLevel("frame.kle"));
        m_level = m_lock->getLevel();
        ASSERT_NE(nullptr, m_level);
        m_database = m_level->getDatabase();
        m_data = m_level->getAnimationData();
        ASSERT_NE(nullptr, m_data);
        // Real time and game time differ on purpose of the checks: a frame time of 7.5 shows that
        // the game time was taken over.
        m_clock.setRealTime(12.0);
        m_clock.setGameTime(7.5);
    }
    void TearDown() override
    {
        // Also catches tests that left early through a fatal check. The manager has to go before
        // the level, since its tasks point to the level's data and trees.
        if (m_graph != nullptr)
            dropInspectableManager();
        m_sizes.restore();
        delete m_lock;
        LevelFixture::TearDown();
    }

    // From here on, new tasks go to a manager whose one worker thread is
    // kept busy: they run only while the test works (worker-only tasks once
    // the test lets the worker go), so the graph can be looked at first.
    void useInspectableManager()
    {
        // Remembered so that dropInspectableManager() can put it back as the global manager.
        m_previous = uthTaskManager::s_get();
        m_graph = new uthTaskManager();
        // The calling thread is attached to the new manager, which lets the test run tasks itself.
        // The descriptor is a member because its address is passed on.
        m_main = uthAttachedThreadDesc{PSSG::PSSGOS::getCurrentThreadID(), "main thread", nullptr, nullptr, nullptr};
        m_graph->initialize(uthTaskManagerDesc{1, nullptr, 1, &m_main, 2});
        uthTaskManager::s_set(m_graph);
        // Both flags are reset here because a test may call this more than once, and the previous
        // drop left m_go true, which would let the new blocker return at once.
        m_blockerStarted = false;
        m_go = false;
        (new Blocker(&m_blockerStarted, &m_go))->submit();
        // Until the blocker is actually running, the worker could still take another worker-only
        // task first and change the graph that the test wants to look at.
        while (!m_blockerStarted.load())
            std::this_thread::yield();
    }
    // May be called repeatedly: finishing a graph calls it, and dropping the manager does so
    // again.
    void letWorkerGo() { m_go = true; }
    void dropInspectableManager()
    {
        // The blocker leaves its loop only through this flag, so the worker couldn't be stopped
        // before it is set.
        letWorkerGo();
        m_graph->stopWorkers();
        // The previous manager is put back before the delete, so that the global pointer doesn't
        // refer to a destroyed manager.
        uthTaskManager::s_set(m_previous);
        delete m_graph;
        // Tells TearDown() that there is nothing left to drop.
        m_graph = nullptr;
    }
    // The worker object that stands for the test's own thread, needed to run a task by hand.
    uthTaskWorker* mainWorker() const { return m_graph->getWorker(0); }

    void addSimpleTrees(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            // The counter is shared with addBodyTree() and runs on between calls, so names stay
            // unique within a test.
            auto* tree = new danSimpleAnimTree(m_database, ("simple" + std::to_string(m_made++)).c_str());
            ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addObject(tree));
            m_simple.push_back(tree);
        }
    }
    danBodyPartAnimTree* addBodyTree(uint32_t taskFlags, bool ready = true)
    {
        auto* tree = new danBodyPartAnimTree(m_database, ("body" + std::to_string(m_made++)).c_str());
        // Not fatal, because gtest's fatal checks can't be used in a function that returns a
        // value.
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addObject(tree));
        tree->setTaskFlags(taskFlags);
        // A tree that is ready only when animating and plays nothing is not ready, and is
        // therefore left out of the batches.
        tree->setReadyMode(ready ? TVI_ANIM_READY_ALWAYS : TVI_ANIM_READY_WHEN_ANIMATING);
        return tree;
    }

    // Runs the collect and spawn steps on this thread, without their tasks
    // going through the queue; the groups are left as the spawn step made
    // them.
    void collectAndSpawn(uthTask* sync, uthTask* controllers, uthTask* camera, uthTask* gui, PSSG::PNode* cameraNode)
    {
        // The order is fixed: the spawn step makes its groups from the batches that the collect
        // step put into the level's data. Both tasks are deleted by hand, since they never went
        // through a queue that would dispose of them.
        auto* collect = new danCollectTask(m_clock, m_level, cameraNode);
        collect->runAndReleaseSuccessors(mainWorker());
        delete collect;
        // The groups come from this fixture's manager pools, which is why tests can check
        // afterwards that the in-use counts are back at 0. Null phase tasks are allowed, as the
        // level-of-detail test does.
        auto* spawn =
            new danSpawnTask(m_data, &m_manager.getTaskPools(), sync, controllers, camera, gui, m_clock, m_level);
        spawn->runAndReleaseSuccessors(mainWorker());
        delete spawn;
    }

    // Lets the frame's phases and the worker go and runs the graph until
    // its sync task has run.
    void finishGraph(uthTask* sync, std::initializer_list<Phase*> phases)
    {
        // The phases are let go first, because the sync task can depend on groups that wait for
        // them, such as the post-controllers groups behind the controllers.
        for (Phase* phase : phases)
            phase->m_task->release();
        // Some groups may run on worker threads only, and this thread can't take those over, so
        // the worker must be free before waiting for the sync task.
        letWorkerGo();
        EXPECT_TRUE(m_graph->releaseAndWork(sync));
    }

    // Shows the tasks that are ready to run. One that still waits for a predecessor or for its
    // release is not in here, which is what the graph tests rely on.
    std::vector<uthTask*> queued() const
    {
        CommonCore::tvVector<uthTask*> tasks;
        m_graph->collectQueuedTasks(tasks);
        return std::vector<uthTask*>(tasks.begin(), tasks.end());
    }

    Sizes m_sizes;
    danAnimationManager m_manager;
    wgaLevelLock* m_lock = nullptr;
    wgaLevel* m_level = nullptr;
    PSSG::PDatabase* m_database = nullptr;
    danLevelAnimData* m_data = nullptr;
    wcoClock m_clock;
    std::vector<danSimpleAnimTree*> m_simple;
    int m_made = 0;
    uthTaskManager* m_graph = nullptr;
    // Set while an inspectable manager is in place; not owned.
    uthTaskManager* m_previous = nullptr;
    uthAttachedThreadDesc m_main{};
    std::atomic<bool> m_blockerStarted{false};
    std::atomic<bool> m_go{false};
};

TEST_F(danAnimFrameTasksTest, NodeBatchesHoldAtLeastFifteenTreesAndAreListedNewestFirst)
{
    struct Case
    {
        int trees;
        int32_t batchSize;
        std::vector<uint32_t> sizes; // in list order
    };
    // The size setting is raised to 15 when it is smaller: 20 trees with a size of 5 still give a
    // batch of 15 and a rest of 5, listed as 5, 15. A larger setting is used as it is, so 40 trees
    // with a size of 20 give two batches of 20.
    const Case cases[] = {
        {0, 15, {}}, {15, 1, {15}}, {20, 5, {5, 15}}, {31, 15, {1, 15, 15}}, {40, 20, {20, 20}},
    };
    // The trees in the database's element order.
    auto elementOrder = [this]()
    {
        std::vector<danSimpleAnimTree*> trees;
        PSSG::forEachListed<danSimpleAnimTree>(m_database, &danSimpleAnimTree::s_element,
                                               [&trees](danSimpleAnimTree* tree) { trees.push_back(tree); });
        return trees;
    };
    // Trees are only ever added, so the cases have to come in rising order of their tree count.
    int have = 0;
    for (const Case& c : cases)
    {
        addSimpleTrees(c.trees - have);
        have = c.trees;
        danAnimationManager::s_nodeBatchSize = c.batchSize;
        m_data->collectBatches(m_database);
        EXPECT_EQ(c.sizes, nodeBatchSizes(*m_data)) << c.trees << " trees, size " << c.batchSize;
        // The batches go to the front as they are made: the list runs from
        // the last trees in element order to the first.
        if (c.trees == 31)
        {
            // The 31 trees were cut into 0 to 14, 15 to 29 and 30. The head of the list is thus
            // the batch holding tree 30 alone, and the third batch starts with tree 0 and ends
            // with tree 14, so within a batch the element order is kept.
            const std::vector<danSimpleAnimTree*> trees = elementOrder();
            EXPECT_EQ(trees[30], m_data->getNodeBatches()->m_trees[0]);
            EXPECT_EQ(trees[0], m_data->getNodeBatches()->m_next->m_next->m_trees[0]);
            EXPECT_EQ(trees[14], m_data->getNodeBatches()->m_next->m_next->m_trees[14]);
        }
        // The list has to be empty before the next case collects again.
        m_data->releaseBatches();
        EXPECT_EQ(nullptr, m_data->getNodeBatches());
    }
}

// Looks at the grouping and the ordering on their own, without the spawn step. The 31 trees give
// three batches; one update group takes all three, while each network group takes one.
TEST_F(danAnimFrameTasksTest, ThirtyOneTreesMakeOneUpdateGroupAndThreeNetworkGroups)
{
    addSimpleTrees(31);
    m_data->collectBatches(m_database);
    danAnimTaskPools& pools = m_manager.getTaskPools();
    {
        useInspectableManager();
        danAnimTaskList update, network;
        // Both kinds of group are made from the same batch list, so an update group and a network
        // group can cover the same batch.
        danMakeGroups<danNodeUpdateTask>(m_data->getNodeBatches(), danAnimationManager::s_nodeUpdateGroupSize,
                                         &pools.m_nodeUpdate, 3, 3, m_data, update);
        danMakeGroups<danNodeNetworkTask>(m_data->getNodeBatches(), danAnimationManager::s_nodeNetworkGroupSize,
                                          &pools.m_nodeNetwork, 3, 3, m_data, network);
        ASSERT_EQ(1u, update.size());
        ASSERT_EQ(3u, network.size());
        EXPECT_EQ(3u, batchesOf(update[0]).size());
        EXPECT_EQ(1, update[0]->getWaitCount()) << "no group runs before its list starts";
        // A network group has to wait for the update groups that cover its batches. The single
        // update group covers all of them, so each of the three network groups becomes its
        // successor.
        danOrderBySharedBatches(update, network);
        for (uint32_t i = 0; i < network.size(); ++i)
        {
            EXPECT_EQ(1u, batchesOf(network[i]).size());
            EXPECT_TRUE(hasSuccessor(update[0], network[i]));
        }
        // The counts match the groups made above, one and three, so each came from the pool of its
        // own kind.
        EXPECT_EQ(1, pools.m_nodeUpdate.getFreeList().getInUseCount());
        EXPECT_EQ(3, pools.m_nodeNetwork.getFreeList().getInUseCount());
        // Destroying the lists starts the groups; they run and go back to
        // their pools.
    }
    // The lists are gone by now, so their groups are free to run, and this thread works on them.
    m_graph->workFor(1000.0, false);
    EXPECT_EQ(0, pools.m_nodeUpdate.getFreeList().getInUseCount());
    EXPECT_EQ(0, pools.m_nodeNetwork.getFreeList().getInUseCount());
    // Done by hand because this graph has no sync task to give the batches back.
    m_data->releaseBatches();
}

// Trees with different task flags must not share a batch, since later phases decide per group
// whether the controllers, the camera or the GUI have to wait for it.
TEST_F(danAnimFrameTasksTest, BodyBatchesAndNetworkGroupsKeepTaskFlagsApart)
{
    danAnimationManager::s_bodyBatchSize = 4;
    danAnimationManager::s_bodyNetworkGroupSize = 10;
    danAnimationManager::s_bodyPostCameraGroupSize = 10;
    // Seven trees with four different values: 1 three times, 0 twice, 3 and 2 once each. No value
    // has more trees than a batch of four can hold.
    const uint32_t flags[] = {1, 0, 1, 3, 0, 2, 1};
    for (uint32_t f : flags)
        addBodyTree(f);
    addBodyTree(0, false); // not ready: left out
    m_data->collectBatches(m_database);
    uint32_t trees = 0;
    for (danBodyBatch* batch = m_data->getBodyBatches(); batch != nullptr; batch = batch->m_next)
        for (danBodyPartAnimTree* tree : batch->m_trees)
        {
            EXPECT_EQ(batch->m_taskFlags, tree->getTaskFlags());
            ++trees;
        }
    // Seven of the eight trees made; the one that is not ready doesn't count.
    EXPECT_EQ(7u, trees);

    useInspectableManager();
    danAnimTaskList network, postCamera;
    danMakeGroups<danBodyNetworkTask>(m_data->getBodyBatches(), danAnimationManager::s_bodyNetworkGroupSize, nullptr, 3,
                                      3, m_data, network);
    danMakeGroups<danBodyPostCameraTask>(m_data->getBodyBatches(), danAnimationManager::s_bodyPostCameraGroupSize,
                                         nullptr, 3, 3, m_data, postCamera);
    // A network group is keyed by the pre-controller bit alone, so its batches are compared after
    // masking. The batches of one group may differ in their other flags.
    for (uint32_t i = 0; i < network.size(); ++i)
        for (void* batch : batchesOf(network[i]))
            EXPECT_EQ(static_cast<danBodyNetworkTask*>(network[i])->m_flags,
                      static_cast<danBodyBatch*>(batch)->m_taskFlags & c_danTaskFlagPreController);
    // The same for the post-camera groups, with the bit that decides whether the GUI waits.
    for (uint32_t i = 0; i < postCamera.size(); ++i)
        for (void* batch : batchesOf(postCamera[i]))
            EXPECT_EQ(static_cast<danBodyPostCameraTask*>(postCamera[i])->m_flags,
                      static_cast<danBodyBatch*>(batch)->m_taskFlags & c_danTaskFlagPreGui);
    EXPECT_GT(network.size(), 1u) << "the flags split the groups although one could hold every batch";
    // The batches go back only once every group has run.
    auto* done = new uthWaitableTask();
    // The successors are added while the groups are still held by their lists. Once started, a
    // group could finish before the link was made, and the wait below would miss it.
    for (const danAnimTaskList* list : {&network, &postCamera})
        for (uint32_t i = 0; i < list->size(); ++i)
            (*list)[i]->addSuccessor(done);
    letWorkerGo();
    // Started explicitly, as the groups would otherwise stay held until the lists are destroyed at
    // the end of the test, and the wait for done would not end.
    network.start();
    postCamera.start();
    EXPECT_TRUE(m_graph->releaseAndWork(done));
    m_data->releaseBatches();
}

// The test combines a distance limit with a test against the camera plane. The box is moved from
// case to case while the camera stays at the origin, so a negative z lies ahead of it.
TEST_F(danAnimFrameTasksTest, LevelOfDetailTest)
{
    auto* object = new dnoSceneObject(m_database, "box");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addObject(object));
    // Half the diagonal of this box is the square root of 3, about 1.73. The cases near the camera
    // are chosen around that number.
    object->setBounds(PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0});
    auto* camera = new PSSG::PNode(m_database, "camera");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addObject(camera));
    camera->setGlobalMatrix(PSSG::PMatrix4::identity()); // looks along minus Z

    struct Case
    {
        int32_t lodMode;
        float x, y, z; // box centre
        bool passes;
        const char* what;
    };
    // Indexed by the case's mode: 1 unit for mode 0, 500 for mode 1 and 1000 for mode 2.
    const float radius[] = {1.0f, 500.0f, 1000.0f};
    // The distance limit goes by the centre: at 1001 units the near side of the sphere is at about
    // 999.3, inside the limit of 1000, and the box still fails. The plane test goes by the sphere:
    // with the centre 1.5 units behind, a radius of 1.73 still reaches about 0.23 units in front,
    // while at 50 units nothing does.
    const Case cases[] = {
        {2, 0, 0, -1001, false, "1001 units ahead, beyond the high radius"},
        {2, 0, 0, -999, true, "999 units ahead"},
        {1, 0, 0, -600, false, "600 units ahead in mode 1"},
        {2, 0, 0, 50, false, "wholly behind the camera"},
        {2, 0, 0, 1.5f, true, "behind, but the sphere reaches past the camera plane"},
        {0, 0, 0, -0.5f, true, "mode 0: the centre within one unit"},
        {0, 0, 0, -1.5f, false, "mode 0: the centre counts, not the sphere"},
    };
    for (const Case& c : cases)
    {
        object->getGlobalMatrix() = PSSG::PMatrix4::translation(c.x, c.y, c.z);
        // Set again for every case, because the radius is stored together with the camera's data.
        m_data->setCameraData(camera, radius[c.lodMode]);
        EXPECT_EQ(c.passes, danPassesLevelOfDetail(object, *m_data)) << c.what;
    }
    EXPECT_TRUE(danPassesLevelOfDetail(nullptr, *m_data)) << "a tree without scene object";

    // The spawn step writes the result into the trees' block masks; without
    // a camera node it skips the test and leaves every mask 0.
    useInspectableManager();
    danBodyPartAnimTree* tree = addBodyTree(0);
    // A bit is set beforehand, so that a mask of 0 afterwards shows that the spawn step wrote it
    // and didn't merely leave it alone.
    tree->setBlockMask(c_danBlockMaskLodHigh);
    auto* sync = new danSyncTask(m_data);
    collectAndSpawn(sync, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(m_data->hasCameraData());
    EXPECT_EQ(0u, tree->getBlockMask());
    letWorkerGo();
    // The graph is run to its end here, before the tasks' level goes away in TearDown().
    EXPECT_TRUE(m_graph->releaseAndWork(sync));
}

// The deletion task is released early in both rounds, so whether it runs shows what it still waits
// for. Without trees the sync task has just the spawn task to wait for; with a tree it also waits
// for a post-controllers group, and that one is held back by the controllers.
TEST_F(danAnimFrameTasksTest, WithoutTreesTheSyncTaskFollowsTheSpawnTask)
{
    // Once without trees, once with one simple tree: only then does the sync
    // task (and the deletion after it) wait for the controllers.
    for (int round = 0; round < 2; ++round)
    {
        if (round == 1)
            addSimpleTrees(1);
        // Each round gets a manager of its own, so nothing of the first round can be left in the
        // second one's queue.
        useInspectableManager();
        Phase gameplay("gameplay"), controllers("controllers"), camera("camera"), gui("gui"), deletion("deletion");
        m_manager.spawnFrameTasks(m_clock, m_level, gameplay.m_task, nullptr, controllers.m_task, camera.m_task,
                                  gui.m_task, deletion.m_task, nullptr);
        deletion.m_task->release();
        gameplay.m_task->release();
        m_graph->workFor(200.0, false);
        // Gameplay has been released but the controllers have not. The deletion must have run in
        // round 0 and must still be waiting in round 1.
        EXPECT_EQ(round == 0, deletion.m_ran.load()) << "round " << round;
        EXPECT_FALSE(controllers.m_ran.load());
        controllers.m_task->release();
        camera.m_task->release();
        gui.m_task->release();
        EXPECT_TRUE(m_graph->workUntil(deletion.m_ran, 2000.0));
        // The wait above ends as soon as the deletion has run, and the camera and GUI tasks may
        // still be queued then. They get time to finish here, also because their flags live in
        // this round's scope.
        m_graph->workFor(200.0, false);
        EXPECT_TRUE(camera.m_ran.load() && gui.m_ran.load());
        EXPECT_EQ(nullptr, m_data->getNodeBatches()) << "the sync task gave the batches back";
        EXPECT_EQ(7.5, m_data->getFrameTime().getGameTime());
        // Dropped inside the round, which stops the worker before the phases are destroyed.
        dropInspectableManager();
    }
}

// The collect task is the start of the frame's chain. It waits for the gameplay task when there is
// one, and is ready as soon as it is made when there is none.
TEST_F(danAnimFrameTasksTest, WithoutGameplayTaskTheCollectTaskIsQueuedAtOnce)
{
    useInspectableManager();
    Phase gameplay("gameplay");
    // The order of the two calls matters: the collect task of the call without gameplay stays in
    // the queue, and it would be found by the other check if that came second.
    for (uthTask* given : {gameplay.m_task, static_cast<uthTask*>(nullptr)})
    {
        m_manager.spawnFrameTasks(m_clock, m_level, given, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        bool collectQueued = false;
        for (uthTask* task : queued())
            collectQueued = collectQueued || std::strcmp(task->getName(), "danCollectTask") == 0;
        EXPECT_EQ(given == nullptr, collectQueued);
    }
    gameplay.m_task->release();
    // Runs both frames to the end, so that no task is left when the manager is dropped.
    m_graph->workFor(500.0, false);
    EXPECT_TRUE(gameplay.m_ran.load());
    EXPECT_EQ(0u, queued().size());
}

// Checks the links of the node phases one after another: update, network, then post-controllers,
// with the controllers feeding the last and the sync task behind network and post-controllers. The
// graph is read before anything runs, since links are of no use to the test once tasks have
// finished.
TEST_F(danAnimFrameTasksTest, NodeGraphOrdersItsPhasesAroundTheControllers)
{
    addSimpleTrees(31);
    useInspectableManager();
    Phase controllers("controllers"), camera("camera"), gui("gui");
    auto* sync = new danSyncTask(m_data);
    collectAndSpawn(sync, controllers.m_task, camera.m_task, gui.m_task, nullptr);

    // Only the update group is ready.
    std::vector<uthTask*> ready = queued();
    ASSERT_EQ(1u, ready.size());
    uthTask* update = ready[0];
    EXPECT_STREQ("danNodeUpdateTask", update->getName());
    EXPECT_EQ(3, update->getPriority());
    EXPECT_EQ(UTH_AFFINITY_ANY, update->getAffinity());
    const std::vector<uthTask*> network = successorsNamed(update, "danNodeNetworkTask");
    ASSERT_EQ(3u, network.size());
    // Looked up from the first network group only; the loop below checks that the others lead to
    // the same post-controllers group.
    const std::vector<uthTask*> post = successorsNamed(network[0], "danNodePostControllersTask");
    ASSERT_EQ(1u, post.size()) << "five batches per post-controllers group";
    for (uthTask* n : network)
    {
        EXPECT_TRUE(hasSuccessor(n, sync));
        EXPECT_TRUE(hasSuccessor(n, post[0]));
    }
    EXPECT_TRUE(hasSuccessor(controllers.m_task, post[0]));
    EXPECT_TRUE(hasSuccessor(post[0], sync));
    // The barrier is there even though this level has no body trees, so the order between the two
    // post-controllers phases doesn't depend on which trees exist.
    const std::vector<uthTask*> barrier = successorsNamed(post[0], "uthBarrierTask");
    ASSERT_EQ(1u, barrier.size()) << "the body post-controllers phase waits for the node one";
    EXPECT_EQ(UTH_AFFINITY_ATTACHED, barrier[0]->getAffinity());
    // The post group waits for three network groups and the controllers.
    EXPECT_EQ(4, post[0]->getWaitCount());

    // The sync task was held until now; this releases it and works until it has run.
    finishGraph(sync, {&controllers, &camera, &gui});
    m_graph->workFor(200.0, false);
    EXPECT_EQ(nullptr, m_data->getNodeBatches());
}

// Four trees with different flags give four batches, and from the network phase on each flag set
// is followed down its own path. The flags decide which of the frame's tasks have to wait for a
// group; the waits of the groups on the frame's tasks are the same for all.
TEST_F(danAnimFrameTasksTest, BodyGraphOrdersItsPhasesAroundTheFrameTasks)
{
    // One tree evaluated before the controllers, one before the GUI, one
    // before the camera, one without flags.
    addBodyTree(c_danTaskFlagPreController);
    addBodyTree(c_danTaskFlagPreGui);
    addBodyTree(c_danTaskFlagPreCamera);
    addBodyTree(0);
    useInspectableManager();
    Phase controllers("controllers"), camera("camera"), gui("gui");
    auto* sync = new danSyncTask(m_data);
    collectAndSpawn(sync, controllers.m_task, camera.m_task, gui.m_task, nullptr);

    std::vector<uthTask*> update;
    // Filtered by name, because other tasks may be ready at the same time.
    for (uthTask* task : queued())
        if (std::strcmp(task->getName(), "danBodyUpdateTask") == 0)
            update.push_back(task);
    ASSERT_EQ(1u, update.size()) << "five batches per update group";
    EXPECT_EQ(4, update[0]->getPriority());
    const std::vector<uthTask*> moveTrack = successorsNamed(update[0], "danBodyMoveTrackTask");
    const std::vector<uthTask*> network = successorsNamed(update[0], "danBodyNetworkTask");
    ASSERT_EQ(1u, moveTrack.size());
    ASSERT_EQ(4u, network.size());
    // The controllers wait for the move track group whatever the flags are.
    EXPECT_TRUE(hasSuccessor(moveTrack[0], controllers.m_task));
    for (uthTask* w : network)
    {
        // A group that the controllers wait for may run on any thread, so that a waiting main
        // thread can take it over. The others are left to the workers and have another priority.
        const bool preController = (static_cast<danBodyNetworkTask*>(w)->m_flags & c_danTaskFlagPreController) != 0;
        EXPECT_EQ(preController, hasSuccessor(w, controllers.m_task));
        EXPECT_EQ(preController ? 4 : 3, w->getPriority());
        EXPECT_EQ(preController ? UTH_AFFINITY_ANY : UTH_AFFINITY_WORKER, w->getAffinity());
        // Each network group leads to one morpher group and one post-controllers group, which
        // don't depend on each other in these checks and meet again in the post-camera group.
        const std::vector<uthTask*> morpher = successorsNamed(w, "danBodyMorpherTask");
        ASSERT_EQ(1u, morpher.size());
        EXPECT_EQ(UTH_AFFINITY_WORKER, morpher[0]->getAffinity());
        const std::vector<uthTask*> post = successorsNamed(w, "danBodyPostControllersTask");
        ASSERT_EQ(1u, post.size());
        const uint32_t flags = static_cast<danBodyPostControllersTask*>(post[0])->m_flags;
        // The camera waits for a post-controllers group only when its flags ask for it, whereas
        // the group waits for the controllers in every case.
        EXPECT_EQ((flags & c_danTaskFlagPreCamera) != 0, hasSuccessor(post[0], camera.m_task));
        EXPECT_TRUE(hasSuccessor(controllers.m_task, post[0]));
        EXPECT_TRUE(hasSuccessor(post[0], sync));
        const std::vector<uthTask*> postCamera = successorsNamed(post[0], "danBodyPostCameraTask");
        ASSERT_EQ(1u, postCamera.size());
        // The post-camera group thus has three kinds of predecessor: post-controllers, morpher and
        // the camera task. Missing one would let it start on unfinished results.
        EXPECT_TRUE(hasSuccessor(morpher[0], postCamera[0]));
        EXPECT_TRUE(hasSuccessor(camera.m_task, postCamera[0]));
        const bool preGui = (static_cast<danBodyPostCameraTask*>(postCamera[0])->m_flags & c_danTaskFlagPreGui) != 0;
        EXPECT_EQ(preGui, hasSuccessor(postCamera[0], gui.m_task));
    }

    finishGraph(sync, {&controllers, &camera, &gui});
    m_graph->workFor(200.0, false);
    EXPECT_EQ(nullptr, m_data->getBodyBatches());
    // The groups went back to their pools after running; a count above 0 would be a group that was
    // lost or never ran.
    for (danAnimTaskPool* pool : {&m_manager.getTaskPools().m_bodyUpdate, &m_manager.getTaskPools().m_bodyNetwork,
                                  &m_manager.getTaskPools().m_bodyPostCamera})
        EXPECT_EQ(0, pool->getFreeList().getInUseCount()) << pool->getFreeList().getTypeName();
}

TEST_F(danAnimFrameTasksTest, LookAtTasksRunBetweenTheCameraAndThePostCameraPhase)
{
    AppTest::RecordingGame game;
    int objects[2] = {};
    // The addresses of two local integers serve as handles, which gives two distinct objects
    // without building any.
    game.m_lookAtObjects = {apiObjectHandle(&objects[0]), apiObjectHandle(&objects[1])};
    // Makes the GUI a successor of the look-at tasks, which is checked below.
    game.m_guiWaitsForLookAt = true;
    addBodyTree(0);
    useInspectableManager();
    Phase controllers("controllers"), camera("camera"), gui("gui");
    auto* sync = new danSyncTask(m_data);
    collectAndSpawn(sync, controllers.m_task, camera.m_task, gui.m_task, nullptr);

    // One task per object is expected, each behind the camera and ahead of the post-camera group.
    const std::vector<uthTask*> lookAts = successorsNamed(camera.m_task, "danLookAtTask");
    ASSERT_EQ(2u, lookAts.size());
    const std::vector<uthTask*> postCamera = successorsNamed(camera.m_task, "danBodyPostCameraTask");
    ASSERT_EQ(1u, postCamera.size());
    for (uthTask* lookAt : lookAts)
    {
        EXPECT_TRUE(hasSuccessor(lookAt, postCamera[0]));
        EXPECT_TRUE(hasSuccessor(lookAt, gui.m_task)) << "the GUI waits for them";
        EXPECT_EQ(2, lookAt->getWaitCount()) << "the camera and the post-controllers group";
    }
    finishGraph(sync, {&controllers, &camera, &gui});
    // The graph was run until the sync task, which need not be the last one. The GUI task waits
    // for both look-at tasks, so after it both steps have been counted.
    EXPECT_TRUE(m_graph->workUntil(gui.m_ran, 2000.0));
    EXPECT_EQ(2, game.m_lookAtSteps.load());
}

// The immediate update has no phase tasks and no inspectable manager here. Everything is checked
// right after the call, so the call may return only when all groups have run and the batches are
// back.
TEST_F(danAnimFrameTasksTest, AnimateLevelNowRunsTheLevelToTheEnd)
{
    // A database of no level: nothing.
    const uint32_t id = PSSG::PLinkResolver::createDatabase("noLevel", "");
    PSSG::PDatabase* loose = PSSG::PLinkResolver::findDatabase(id);
    ASSERT_NE(nullptr, loose);
    auto* looseTree = new danSimpleAnimTree(loose, "loose");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, loose->addObject(looseTree));
    m_manager.animateLevelNow(m_clock, loose);
    m_manager.animateLevelNow(m_clock, nullptr);
    // Still 0: neither call found a level, so the fixture's level was not touched. This has to be
    // checked before the real update below sets the time to 7.5.
    EXPECT_EQ(0.0, m_data->getFrameTime().getGameTime());

    addSimpleTrees(40);
    addBodyTree(c_danTaskFlagPreController);
    addBodyTree(0);
    m_manager.animateLevelNow(m_clock, m_database);
    EXPECT_EQ(7.5, m_data->getFrameTime().getGameTime());
    EXPECT_EQ(nullptr, m_data->getNodeBatches());
    EXPECT_EQ(nullptr, m_data->getBodyBatches());
    const danAnimTaskPools& pools = m_manager.getTaskPools();
    for (const danAnimTaskPool* pool : {&pools.m_nodeUpdate, &pools.m_nodeNetwork, &pools.m_bodyMorpher})
        EXPECT_EQ(0, pool->getFreeList().getInUseCount());
    EXPECT_EQ(0, pools.m_nodePostControllers.getFreeList().getInUseCount()) << "no post phases without controllers";
}

// Runs the same frame twice from the same start, once through the task graph and once at once, and
// compares what the trees hold afterwards.
TEST_F(danAnimFrameTasksTest, AnimateLevelNowLeavesTheTreesAsTheGraphDoes)
{
    PSSG::PAnimationSet* set = danAnimFrameTest::makeAnimationSet(m_database, 2.0f);
    ASSERT_NE(nullptr, set);
    std::vector<danSimpleAnimTree*> trees;
    for (int i = 0; i < 20; ++i)
    {
        trees.push_back(danAnimFrameTest::makePlayingTree(m_database, set, *m_data, "playing" + std::to_string(i)));
        ASSERT_NE(nullptr, trees.back());
    }
    struct State
    {
        float time, relativeTime, windowEnd;
        bool ready;
        // Compares the floats exactly, without a tolerance: both ways have to do the same
        // arithmetic, not just come close.
        bool operator==(const State&) const = default;
    };
    auto states = [&trees]()
    {
        std::vector<State> out;
        for (danSimpleAnimTree* tree : trees)
            out.push_back(State{tree->getTime(), tree->getRelativeTime(), tree->getWindowEnd(), tree->isReady()});
        return out;
    };
    // A default clock puts the start back, so that the frame is a step from the same point in both
    // runs.
    m_data->restartClocks(wcoClock());
    // The graph of a frame at 7.5 s of game time (3.5 s into the second
    // loop of the two-second cycle)...
    uthTaskManager* manager = uthTaskManager::s_get();
    Phase controllers("controllers"), camera("camera"), gui("gui"), deletion("deletion");
    // No gameplay task is given, so the collect step can start immediately, before the phases are
    // released.
    m_manager.spawnFrameTasks(m_clock, m_level, nullptr, nullptr, controllers.m_task, camera.m_task, gui.m_task,
                              deletion.m_task, nullptr);
    for (Phase* phase : {&controllers, &camera, &gui, &deletion})
        phase->m_task->release();
    // Both are waited for, since the deletion and the GUI task have no fixed order here. The
    // states may be read only after the frame's work is over.
    ASSERT_TRUE(manager->workUntil(deletion.m_ran, 5000.0));
    ASSERT_TRUE(manager->workUntil(gui.m_ran, 5000.0));
    const std::vector<State> byGraph = states();
    // 7.5 seconds contain three whole cycles of two seconds, which leaves 1.5 seconds into the
    // current one.
    EXPECT_NEAR(1.5f, byGraph[0].time, 1e-4f);

    // ...and the same frame at once, from the same start.
    m_data->restartClocks(wcoClock());
    // The first run moved the trees on, so each is started again from the beginning before the
    // second run.
    for (danSimpleAnimTree* tree : trees)
        ASSERT_TRUE(tree->playByIndex(0, true, 1.0f, 0.0f, -1.0f));
    m_manager.animateLevelNow(m_clock, m_database);
    const std::vector<State> now = states();
    // All twenty trees are compared; the message shows the first one's time as a hint.
    EXPECT_TRUE(byGraph == now) << "graph " << byGraph[0].time << " s, at once " << now[0].time << " s";
}

// A pool hands out raw memory and takes back tasks, so between the two calls a task has to be
// constructed in the block.
TEST_F(danAnimFrameTasksTest, PoolsHandOutZeroFilledTasksAndTakeThemBack)
{
    danAnimTaskPool& pool = m_manager.getTaskPools().m_bodyNetwork;
    EXPECT_STREQ("danBodyNetworkTask", pool.getFreeList().getTypeName());
    EXPECT_EQ(1, pool.getFreeList().getRunCount()) << "fifty made at once";
    void* block = pool.allocateTask();
    ASSERT_NE(nullptr, block);
    // Filled with a pattern that isn't zero, so that zeros found later must have been written by
    // the pool and can't be left from the first allocation.
    std::memset(block, 0xAB, sizeof(danBodyNetworkTask));
    auto* task = new (block) danBodyNetworkTask();
    task->setDisposer(&pool);
    // Takes the task back and makes its block available again.
    pool.disposeTask(task);
    unsigned char* again = static_cast<unsigned char*>(pool.allocateTask());
    // The block just returned is handed out next. This is fatal because the zero check means
    // something only for the block that was dirtied.
    ASSERT_EQ(block, again);
    bool zero = true;
    for (size_t i = 0; i < sizeof(danBodyNetworkTask); ++i)
        zero = zero && again[i] == 0;
    EXPECT_TRUE(zero);
    // The block is checked before this point, as constructing the task writes to it. A task is
    // needed again because disposeTask() takes one and not bare memory.
    auto* last = new (again) danBodyNetworkTask();
    pool.disposeTask(last);
    EXPECT_EQ(0, pool.getFreeList().getInUseCount());
}

// A frame with many trees on the worker threads, several times over.
class danAnimFrameGraphThreadedTest : public danAnimFrameTasksTest
{
};

// Works with the regular manager and its real worker threads, so the order of tasks varies between
// runs. It therefore checks what must hold after any order: the frame ends, the batches are back
// and the pools are empty.
TEST_F(danAnimFrameGraphThreadedTest, FramesOfManyTreesRunOnTheWorkers)
{
    // Playing trees, so that the groups evaluate and collect events, and a
    // few trees that play nothing.
    PSSG::PAnimationSet* set = danAnimFrameTest::makeAnimationSet(m_database, 0.1f);
    ASSERT_NE(nullptr, set);
    for (int i = 0; i < 400; ++i)
        ASSERT_NE(nullptr, danAnimFrameTest::makePlayingTree(m_database, set, *m_data, "playing" + std::to_string(i)));
    addSimpleTrees(20);
    // Takes the flags from 0 to 7, so each combination of the three lowest bits occurs on five
    // trees.
    for (uint32_t i = 0; i < 40; ++i)
        addBodyTree(i % 8);
    uthTaskManager* manager = uthTaskManager::s_get();
    // Without workers the worker-only groups would have nobody to run them.
    ASSERT_GT(manager->getThreadCount(), 0u);
    auto* cameraNode = new PSSG::PNode(m_database, "frameCamera");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_database->addObject(cameraNode));
    cameraNode->setGlobalMatrix(PSSG::PMatrix4::identity());
    // Every phase lives to the end: a task's flag is set after its
    // successors were counted down, so it may still be written after the
    // GUI task of its frame has finished.
    std::vector<std::unique_ptr<Phase>> phases;
    // References to earlier phases stay valid while the vector grows, because it moves the owning
    // pointers and not the phases themselves.
    auto phase = [&phases](const char* name) -> Phase&
    {
        phases.push_back(std::make_unique<Phase>(name));
        return *phases.back();
    };
    for (int frame = 0; frame < 6; ++frame)
    {
        m_clock.setGameTime(frame / 30.0);
        Phase& gameplay = phase("gameplay");
        Phase& late = phase("late");
        Phase& controllers = phase("controllers");
        Phase& camera = phase("camera");
        Phase& deletion = phase("deletion");
        Phase& gui = phase("gui");
        // Runs on an attached thread, which here means that this thread has to execute it while it
        // waits for the GUI task.
        controllers.m_task->setAffinity(UTH_AFFINITY_ATTACHED);
        // The phases form one chain: gameplay, late, controllers, camera, deletion, GUI. The GUI
        // task is its last link, so waiting for that one is enough to know that the frame is
        // through.
        gameplay.m_task->addSuccessor(late.m_task);
        late.m_task->addSuccessor(controllers.m_task);
        controllers.m_task->addSuccessor(camera.m_task);
        camera.m_task->addSuccessor(deletion.m_task);
        deletion.m_task->addSuccessor(gui.m_task);
        // Has to come before the releases below: a phase that had already run could no longer hold
        // back the frame's groups. The camera node is given in every second frame, so the
        // level-of-detail test is exercised and skipped in turn.
        m_manager.spawnFrameTasks(m_clock, m_level, gameplay.m_task, late.m_task, controllers.m_task, camera.m_task,
                                  gui.m_task, deletion.m_task, frame % 2 == 0 ? cameraNode : nullptr);
        for (Phase* phase : {&late, &controllers, &camera, &deletion, &gui, &gameplay})
            phase->m_task->release();
        ASSERT_TRUE(manager->workUntil(gui.m_ran, 10000.0)) << "frame " << frame;
        // The GUI comes after the deletion, which waits for the sync task, so the batches must be
        // back before the next frame collects its own.
        EXPECT_EQ(nullptr, m_data->getNodeBatches());
        EXPECT_EQ(nullptr, m_data->getBodyBatches());
    }
    // The flags may lag behind the tasks' successors, so all are waited for before the phases are
    // destroyed.
    for (const std::unique_ptr<Phase>& each : phases)
        EXPECT_TRUE(manager->workUntil(each->m_ran, 10000.0));
    const danAnimTaskPools& pools = m_manager.getTaskPools();
    // After six frames each of the nine pools must have all of its tasks back; one still in use
    // would be a group that didn't finish or wasn't returned.
    for (const danAnimTaskPool* pool : {&pools.m_nodeUpdate, &pools.m_nodeNetwork, &pools.m_nodePostControllers,
                                        &pools.m_bodyUpdate, &pools.m_bodyMoveTrack, &pools.m_bodyNetwork,
                                        &pools.m_bodyMorpher, &pools.m_bodyPostControllers, &pools.m_bodyPostCamera})
        EXPECT_EQ(0, pool->getFreeList().getInUseCount()) << pool->getFreeList().getTypeName();
}

} // namespace
