// Waiting for the users of a reference-counted object to let go: on a
// task-manager thread the wait runs the queued tasks that hold the object,
// on any other thread it simply waits for their release.
#include "scenegraph/renderdata/PSSGRefCountedObject.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "scenegraph/os/PSSGOS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using namespace PSSG;
using Tarvel::uthTask;
using Tarvel::uthTaskManager;

// Owned by the test: the last release does not delete it.
class Owned : public PRefCountedObject
{
public:
    Owned() : PRefCountedObject(0) {}
    const char* getName() const override { return "owned"; }
    void destroy() override {}
};

// Lets go of the object when it runs.
class ReleaseTask : public uthTask
{
public:
    ReleaseTask(Owned* object, std::atomic<bool>* ran) : uthTask("ReleaseTask"), m_object(object), m_ran(ran) {}
    void doWork(Tarvel::uthTaskWorker*) override
    {
        m_ran->store(true);
        m_object->release();
    }

private:
    Owned* m_object;
    std::atomic<bool>* m_ran;
};

TEST(PRefCountedObjectTest, WaitOnATaskThreadRunsTheTaskThatHoldsTheObject)
{
    // A manager whose only thread is this one: nobody else would run the
    // task, so the wait has to.
    uthTaskManager* previous = uthTaskManager::s_get();
    uthTaskManager manager;
    uthTaskManager::s_set(&manager);
    Tarvel::uthAttachedThreadDesc self{};
    self.threadId = PSSGOS::getCurrentThreadID();
    self.label = "test thread";
    manager.initialize(Tarvel::uthTaskManagerDesc{0, nullptr, 1, &self, 1});

    Owned object;
    object.addRef();
    std::atomic<bool> ran{false};
    manager.enqueue(new ReleaseTask(&object, &ran));
    // Should the wait not help, this thread lets go after a while so that
    // the test fails instead of hanging.
    std::atomic<bool> waited{false};
    std::thread rescue(
        [&object, &ran, &waited]
        {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!waited.load() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!waited.load() && !ran.load())
                object.release();
        });
    object.waitForRelease();
    waited.store(true);
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(0, object.getRefCount());
    rescue.join();
    manager.stopWorkers();
    uthTaskManager::s_set(previous);
}

TEST(PRefCountedObjectTest, WaitOnAnotherThreadReturnsOnceReleased)
{
    Owned object;
    object.addRef();
    object.addRef();
    std::atomic<int> released{0};
    std::thread user(
        [&object, &released]
        {
            for (int i = 0; i < 2; ++i)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                released.fetch_add(1);
                object.release();
            }
        });
    object.waitForRelease();
    EXPECT_EQ(2, released.load());
    EXPECT_EQ(0, object.getRefCount());
    user.join();
    // Nobody holds it: no wait at all.
    object.waitForRelease();
}

} // namespace
