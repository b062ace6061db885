// amaThreadsTest.cpp
#include "engine/appli/amaThreads.h"

#include "scenegraph/os/PSSGOS.h"

#include <gtest/gtest.h>

using namespace Tarvel;

namespace
{
TEST(amaThreadsTest, WorkerCountsFollowTheLogicalProcessors)
{
    struct Case
    {
        uint32_t logical;
        uint32_t workers;
        uint32_t active;
        uint32_t jobs;
    };
    // Workers are the logical count less one, held between 2 and 16; the active count is one more
    // than the workers but at most 16; jobs are one fewer than active. So 8 gives 7, 8 and 7,
    // while 17 gives 16 workers, 16 active and 15 jobs.
    const Case cases[] = {{0, 2, 3, 2}, {1, 2, 3, 2},     {2, 2, 3, 2},     {3, 2, 3, 2},
                          {8, 7, 8, 7}, {16, 15, 16, 15}, {17, 16, 16, 15}, {32, 16, 16, 15}};
    for (const Case& c : cases)
    {
        const amaTaskManagerConfig config = amaComputeTaskManagerConfig(c.logical);
        EXPECT_EQ(config.workerCount, c.workers) << c.logical;
        EXPECT_EQ(config.activeCount, c.active) << c.logical;
        EXPECT_EQ(config.parallelJobCount, c.jobs) << c.logical;
    }
}

// With 32 processors: 16 worker threads, of which 15 are active (the main
// thread counts towards the active count).
TEST(amaThreadsTest, InitializesTheManagerWithTheMainThread)
{
    // Recorded first, because the id checks on both contexts below compare with g_mainThreadID.
    amaRecordMainThread();
    EXPECT_EQ(g_mainThreadID, PSSG::PSSGOS::getCurrentThreadID());
    EXPECT_EQ(g_renderThreadID, g_mainThreadID);
    EXPECT_EQ(g_audioThreadID, g_mainThreadID);

    uthThreadContext mainContext{0};
    uthThreadContext secondContext{0};
    uthTaskManager manager;
    const amaTaskManagerConfig config =
        amaInitializeTaskManager(&manager, 32, &mainContext, &secondContext, nullptr, nullptr);
    EXPECT_EQ(config.workerCount, 16u);
    EXPECT_EQ(manager.getAttachedCount(), 1u);
    EXPECT_EQ(manager.getThreadCount(), 16u);
    EXPECT_EQ(manager.getActiveWorkerCount(), 16u);
    EXPECT_EQ(mainContext.m_threadId, g_mainThreadID);
    EXPECT_EQ(secondContext.m_threadId, g_mainThreadID);
    uthTaskWorker* main = manager.findCurrentWorker();
    ASSERT_NE(main, nullptr);
    EXPECT_STREQ(main->m_label, "main thread");
    // Index 16 is valid with 16 threads because the attached main thread takes a place as well.
    EXPECT_STREQ(manager.getWorker(16)->m_name.c_str(), "Worker16");

    // amaSetActiveWorkerCount acts on the installed manager and answers false when there is none.
    // The previous one is put back because this manager is a local that ends with the test.
    uthTaskManager* previous = uthTaskManager::s_get();
    uthTaskManager::s_set(&manager);
    EXPECT_TRUE(amaSetActiveWorkerCount(4));
    EXPECT_EQ(manager.getActiveWorkerCount(), 4u);
    uthTaskManager::s_set(nullptr);
    EXPECT_FALSE(amaSetActiveWorkerCount(4));
    uthTaskManager::s_set(previous);
    manager.stopWorkers();
}

} // namespace
