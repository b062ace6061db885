// uthTask.cpp
#include "common/utilitythreading/uthTask.h"

#include "common/commoncore/tvMemory.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "scenegraph/os/PSSGOS.h"

namespace Tarvel
{
// Keeps a task's dependency count and successor list, and turns the count reaching zero into a
// place in the manager's queue. Prerequisites are linked first, while a hold or a missing submit
// keeps the task from running; release or submit then lets it go. When a task finishes, the
// manager counts its successors down. The blocking waits attach an event and a flag before letting
// the task go, since it may be destroyed at once.
uthTask::uthTask(const char* name, uint32_t profileColor, const char* profileLabel)
    : m_queueLink{this, this}, m_name(name), m_profileLabel(profileLabel), m_manager(uthTaskManager::s_get()),
      m_priority(UTH_PRIORITY_DEFAULT), m_waitCount(0), m_successorLock(0), m_queued(false), m_held(false),
      m_completionEvent(nullptr), m_completionFlag(nullptr), m_affinity(UTH_AFFINITY_ANY), m_profileColor(profileColor),
      m_disposer(nullptr)
{
    m_successors.reserve(4);
}

uthTask::~uthTask() = default;

void* uthTask::operator new(size_t size) { return CommonCore::memoryAlloc(size, __FILE__, __LINE__, "uthTask"); }

void uthTask::operator delete(void* block) { CommonCore::memoryFree(block, __FILE__, __LINE__); }

void uthTask::addWaitCount() { m_waitCount.fetch_add(1, std::memory_order_acq_rel); }

int32_t uthTask::removeWaitCount() { return m_waitCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

void uthTask::decrementWaitCount()
{
    // fetch_sub returns the old count, so with two dependencies one caller sees 2 and the other 1,
    // and only the latter queues the task. The manager is read only in that case: otherwise
    // another thread may already have finished the task.
    if (m_waitCount.fetch_sub(1, std::memory_order_acq_rel) == 1 && m_manager != nullptr)
        m_manager->enqueue(this);
}

void uthTask::submit()
{
    if (m_manager != nullptr)
        m_manager->enqueue(this);
}

void uthTask::hold()
{
    if (m_held)
        return;
    m_held = true;
    addWaitCount();
}

void uthTask::release()
{
    if (!m_held)
        return;
    // Cleared before the decrement, which may queue the task and let another thread destroy it.
    m_held = false;
    decrementWaitCount();
}

void uthTask::addSuccessor(uthTask* successor)
{
    if (successor == nullptr)
        return;
    int32_t expected = 0;
    // A failed exchange stores the current value in expected; without the reset the next try would
    // match 1 and enter a taken lock.
    while (!m_successorLock.compare_exchange_weak(expected, 1, std::memory_order_acquire))
        expected = 0;
    m_successors.push_back(successor);
    m_successorLock.store(0, std::memory_order_release);
    // Listing and counting are separate steps: if this task finished between them, it would count
    // down a successor not yet counted up.
    successor->addWaitCount();
}

void uthTask::copySuccessorsTo(uthTask* other)
{
    if (other == nullptr || other == this)
        return;
    // Copied first: other's own lock is taken for each addition, and the two
    // locks are never held together.
    CommonCore::tvBufferedVector<uthTask*, 4> successors;
    int32_t expected = 0;
    while (!m_successorLock.compare_exchange_weak(expected, 1, std::memory_order_acquire))
        expected = 0;
    successors.reserve(m_successors.size());
    for (uint32_t i = 0; i < m_successors.size(); ++i)
        successors.push_back(m_successors[i]);
    m_successorLock.store(0, std::memory_order_release);
    // A successor that other already lists is added and counted again, and is later counted down
    // once per entry, so the count still balances.
    for (uint32_t i = 0; i < successors.size(); ++i)
        other->addSuccessor(successors[i]);
}

void uthTask::addDependency(uthTask* task, uthTask* prerequisite)
{
    if (task != nullptr && prerequisite != nullptr)
        prerequisite->addSuccessor(task);
}

namespace
{
// Shared by runAndWait and releaseAndWait: the flag tells a run from a drop.
bool blockUntilDone(uthTask* task, bool release)
{
    Platform::plHandle event = nullptr;
    if (PSSG::PSSGOS::createEvent(&event) != PSSG::PE_RESULT_NO_ERROR)
    {
        uthTaskManager::destroyTask(task);
        return false;
    }
    // This local can serve as the flag because finishTask writes it before setting the event that
    // ends the wait.
    std::atomic<bool> ran{false};
    task->setCompletionFlag(&ran);
    task->setCompletionEvent(event);
    if (release)
        task->release();
    else
        task->submit();
    PSSG::PSSGOS::waitEvent(event);
    PSSG::PSSGOS::destroyEvent(event);
    return ran.load(std::memory_order_acquire);
}
} // namespace

bool uthTask::runAndWait()
{
    if (m_manager == nullptr)
        return false;
    return blockUntilDone(this, false);
}

bool uthTask::releaseAndWait()
{
    // Without a hold, release does nothing, and the wait could last forever.
    if (m_manager == nullptr || !m_held)
        return false;
    return blockUntilDone(this, true);
}

void uthTask::runAndReleaseSuccessors(uthTaskWorker* worker)
{
    doWork(worker);
    if (m_manager != nullptr)
        m_manager->releaseSuccessors(this);
}

void uthTask::setPriority(int32_t priority)
{
    // The priority indexes the manager's queues, so 9 becomes 5 and -2 becomes 0.
    m_priority = priority < UTH_PRIORITY_LOWEST    ? UTH_PRIORITY_LOWEST
                 : priority > UTH_PRIORITY_HIGHEST ? UTH_PRIORITY_HIGHEST
                                                   : priority;
}

void uthTask::setAffinity(int32_t affinity)
{
    m_affinity = (affinity < UTH_AFFINITY_NONE || affinity > UTH_AFFINITY_ANY) ? UTH_AFFINITY_ANY : affinity;
}

uthWaitableTask::uthWaitableTask() : uthWaitableTask("uthWaitableTask") {}

uthWaitableTask::uthWaitableTask(const char* name) : uthTask(name)
{
    setPriority(UTH_PRIORITY_HIGHEST);
    // With two prerequisites the count is 3; both finishing leaves 1, so the task cannot run
    // before its release.
    hold();
}

uthMainThreadWaitableTask::uthMainThreadWaitableTask() : uthWaitableTask("uthMainThreadWaitableTask")
{
    // A sole attached thread must not block in releaseAndWait on this task, which only that thread
    // could run; the manager's releaseAndWork serves the queues meanwhile.
    setAffinity(UTH_AFFINITY_ATTACHED);
}

uthBarrierTask::uthBarrierTask() : uthBarrierTask("uthBarrierTask") {}

uthBarrierTask::uthBarrierTask(const char* name) : uthTask(name)
{
    setPriority(UTH_PRIORITY_HIGHEST);
    // runBarrierInline needs this hold, and runs the successors directly only when it is the last
    // count left.
    hold();
}

} // namespace Tarvel
