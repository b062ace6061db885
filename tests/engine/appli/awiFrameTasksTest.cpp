// The frame tasks outside the graph: the cancel check and the release of
// finished command lists.
#include "engine/appli/awiFrameTasks.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "scenegraph/render/PSSGRenderDevice.h"

#include <gtest/gtest.h>

using namespace Tarvel;

namespace
{
class CountedList : public PSSG::PCommandList
{
public:
    explicit CountedList(int32_t* deletions) : m_deletions(deletions) {}
    ~CountedList() override { ++*m_deletions; }

private:
    int32_t* m_deletions;
};

int32_t g_runs = 0;
const awiFrameTask::Kind c_recording = {"recording", "Recording", UTH_PRIORITY_DEFAULT, UTH_AFFINITY_ANY,
                                        [](awiFrameTask&) { ++g_runs; }};

// A run being abandoned skips the work of its tasks, which still complete.
TEST(awiFrameTasksTest, TasksSkipTheirWorkWhileTheRunIsCancelled)
{
    uthTaskManager manager;
    awiFrameTask task(c_recording, nullptr, nullptr);
    EXPECT_STREQ("recording", task.getName());
    EXPECT_STREQ("Recording", task.getProfileLabel());
    task.setManager(&manager);
    g_runs = 0;
    manager.setCancelRequested(true);
    task.doWork(nullptr);
    EXPECT_EQ(0, g_runs);
    manager.setCancelRequested(false);
    task.doWork(nullptr);
    EXPECT_EQ(1, g_runs);
}

// A cancelled controllers task still submits the tasks it holds: nothing
// else ever would, and the graph behind them could never complete.
TEST(awiFrameTasksTest, CancelledControllersStillSubmitTheirTasks)
{
    uthTaskManager manager;
    awiTaskAnimateControllers controllers(nullptr, nullptr);
    controllers.setManager(&manager);
    // Freed by the manager, which drops what is still queued.
    awiFrameTask* listed = new awiFrameTask(c_recording, nullptr, nullptr);
    listed->setManager(&manager);
    controllers.addTask(listed);
    manager.setCancelRequested(true);
    controllers.doWork(nullptr);
    EXPECT_TRUE(listed->isQueued());
    EXPECT_EQ(0u, controllers.getTaskCount());
}

// The task takes over the lists retired so far; those retired later wait
// for the next task. A task dropped unrun still frees its lists.
TEST(awiFrameTasksTest, CommandListReleaseTakesOverRetiredListsAndDeletesThem)
{
    int32_t deletions = 0;
    PSSG::PTaskDestroyCmdListDx11::s_retire(new CountedList(&deletions));
    PSSG::PTaskDestroyCmdListDx11::s_retire(new CountedList(&deletions));
    PSSG::PTaskDestroyCmdListDx11::s_retire(nullptr);
    PSSG::PTaskDestroyCmdListDx11* task = new PSSG::PTaskDestroyCmdListDx11();
    EXPECT_EQ(2u, task->getListCount());
    EXPECT_EQ(UTH_AFFINITY_WORKER, task->getAffinity());
    PSSG::PTaskDestroyCmdListDx11::s_retire(new CountedList(&deletions));
    EXPECT_EQ(1u, PSSG::PTaskDestroyCmdListDx11::s_getRetiredCount());
    task->doWork(nullptr);
    EXPECT_EQ(2, deletions);
    delete task;

    PSSG::PTaskDestroyCmdListDx11* dropped = new PSSG::PTaskDestroyCmdListDx11();
    delete dropped;
    EXPECT_EQ(3, deletions);
    EXPECT_EQ(0u, PSSG::PTaskDestroyCmdListDx11::s_getRetiredCount());
}

} // namespace
