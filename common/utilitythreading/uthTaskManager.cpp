// uthTaskManager.cpp
#include "common/utilitythreading/uthTaskManager.h"

#include "common/commoncore/tvBufferedVector.h"
#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvMemory.h"
#include "platform/win32/plSystem.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGPagedStackAllocator.h"

#include <new>

namespace Tarvel
{
namespace
{
// More records than any machine has threads: a bad count must not exhaust
// memory.
constexpr uint32_t c_maxRecords = 1024;

void spinIdle(uint32_t iterations)
{
    for (uint32_t i = 0; i < iterations; ++i)
        Platform::plYieldProcessor();
}

// One idle pass of a waiter for flag: up to iterations pauses, ending as
// soon as the flag is set, so that the wait ends with the work it waits for
// rather than a pass later.
void spinUntil(const std::atomic<bool>& flag, uint32_t iterations)
{
    for (uint32_t i = 0; i < iterations && !flag.load(std::memory_order_acquire); ++i)
        spinIdle(1);
}

double secondsNow()
{
    return static_cast<double>(Platform::plQueryPerformanceCounter()) /
           static_cast<double>(Platform::plQueryPerformanceFrequency());
}

uint32_t clampActiveCount(uint32_t count, uint32_t attached, uint32_t threads)
{
    const uint32_t lowest = attached + 1;
    const uint32_t highest = attached + threads;
    if (count < lowest)
        count = lowest;
    if (count > highest)
        count = highest < lowest ? lowest : highest;
    return count;
}
} // namespace

std::atomic<uthTaskManager*> uthTaskManager::s_instance{nullptr};

uthTaskManager* uthTaskManager::s_get() { return s_instance.load(std::memory_order_acquire); }

void uthTaskManager::s_set(uthTaskManager* manager) { s_instance.store(manager, std::memory_order_release); }

bool uthTaskWorker::isCurrentThread() const
{
    return m_threadId.load(std::memory_order_acquire) == PSSG::PSSGOS::getCurrentThreadID();
}

uthTaskManager::uthTaskManager() = default;

uthTaskManager::~uthTaskManager()
{
    stopWorkers();
    discardQueued();
    for (uint32_t i = 0; i < m_eventCount; ++i)
        PSSG::PSSGOS::destroyEvent(m_wakeEvents[i]);
    CommonCore::memoryFree(m_wakeEvents, __FILE__, __LINE__);
    m_wakeEvents = nullptr;
    m_eventCount = 0;
    m_lock.terminate();
}

uthTaskWorker* uthTaskManager::createWorker(uint32_t index, uint32_t mask)
{
    // Aligned for the poke flag's own cache line.
    void* memory = PSSG::PMalloc(sizeof(uthTaskWorker), alignof(uthTaskWorker));
    uthTaskWorker* worker = new (memory) uthTaskWorker();
    worker->m_manager = this;
    worker->m_threadId.store(0, std::memory_order_relaxed);
    worker->m_index = index;
    worker->m_affinityMask = mask;
    worker->m_scratch = PSSG::PMalloc(c_scratchSize, c_scratchAlignment);
    worker->m_scratchSize = c_scratchSize;
    void* allocatorMemory = PSSG::PMalloc(sizeof(PSSG::PPagedStackAllocator));
    worker->m_stackAllocator = new (allocatorMemory) PSSG::PPagedStackAllocator();
    worker->m_stackAllocator->initialize(c_stackAllocatorPageSize);
    worker->m_threadContext = nullptr;
    worker->m_slow = false;
    worker->m_stopRequested.store(false, std::memory_order_relaxed);
    worker->m_running.store(false, std::memory_order_relaxed);
    worker->m_sleeping = false;
    worker->m_watching = false;
    worker->m_watchLength = c_shortestIdleWatch;
    worker->m_poke.store(0, std::memory_order_relaxed);
    worker->m_handed = nullptr;
    worker->m_label = nullptr;
    worker->m_userData = nullptr;
    worker->m_secondContext = nullptr;
    return worker;
}

void uthTaskManager::freeWorker(uthTaskWorker* worker)
{
    if (worker == nullptr)
        return;
    if (worker->m_stackAllocator != nullptr)
    {
        worker->m_stackAllocator->~PPagedStackAllocator();
        PSSG::PFree(worker->m_stackAllocator);
    }
    PSSG::PFree(worker->m_scratch);
    worker->~uthTaskWorker();
    CommonCore::memoryFree(worker, __FILE__, __LINE__);
}

void uthTaskManager::initialize(const uthTaskManagerDesc& desc)
{
    uint32_t workerCount = desc.workerCount < c_maxRecords ? desc.workerCount : c_maxRecords;
    uint32_t attachedCount = desc.attachedThreads == nullptr ? 0 : desc.attachedCount;
    if (attachedCount > c_maxRecords)
        attachedCount = c_maxRecords;

    m_lock.initialize();

    // One wake event per worker, indexed by worker index. A repeated call
    // keeps the events it already has.
    const uint32_t eventCount = workerCount + attachedCount;
    if (eventCount > m_eventCount)
    {
        void* memory = CommonCore::memoryRealloc(m_wakeEvents, sizeof(Platform::plHandle) * eventCount, __FILE__,
                                                 __LINE__, "uthTaskManager");
        m_wakeEvents = static_cast<Platform::plHandle*>(memory);
        for (uint32_t i = m_eventCount; i < eventCount; ++i)
        {
            m_wakeEvents[i] = nullptr;
            PSSG::PSSGOS::createEvent(&m_wakeEvents[i]);
        }
        m_eventCount = eventCount;
    }

    if (m_attachedCount == 0 && attachedCount != 0)
    {
        m_attached = static_cast<uthTaskWorker**>(
            CommonCore::memoryAlloc(sizeof(uthTaskWorker*) * attachedCount, __FILE__, __LINE__, "uthTaskManager"));
        for (uint32_t i = 0; i < attachedCount; ++i)
        {
            const uthAttachedThreadDesc& source = desc.attachedThreads[i];
            uthTaskWorker* worker = createWorker(i, UTH_AFFINITY_ATTACHED);
            worker->m_threadId.store(source.threadId, std::memory_order_release);
            worker->m_label = source.label;
            worker->m_threadContext = source.threadContext;
            worker->m_secondContext = source.secondContext;
            worker->m_userData = source.userData;
            if (source.threadContext != nullptr)
                source.threadContext->m_threadId = source.threadId;
            if (source.secondContext != nullptr)
                source.secondContext->m_threadId = source.threadId;
            m_attached[i] = worker;
        }
        m_attachedCount = attachedCount;
    }

    if (m_threadCount != 0)
        return;

    if (workerCount != 0)
    {
        m_threads = static_cast<uthTaskWorker**>(
            CommonCore::memoryAlloc(sizeof(uthTaskWorker*) * workerCount, __FILE__, __LINE__, "uthTaskManager"));
        for (uint32_t i = 0; i < workerCount; ++i)
        {
            uthTaskWorker* worker = createWorker(m_attachedCount + i, UTH_AFFINITY_WORKER);
            if (desc.workers != nullptr)
            {
                worker->m_threadContext = desc.workers[i].threadContext;
                worker->m_slow = desc.workers[i].slow;
            }
            worker->m_name.format("%sWorker%i", worker->m_slow ? "Slow" : "", static_cast<int32_t>(worker->m_index));
            m_threads[i] = worker;
        }
        m_watchers = static_cast<uthTaskWorker**>(
            CommonCore::memoryAlloc(sizeof(uthTaskWorker*) * workerCount, __FILE__, __LINE__, "uthTaskManager"));
        m_watcherCount = 0;
        m_pokedCount = 0;
        m_threadCount = workerCount;
    }
    m_activeCount.store(clampActiveCount(desc.activeCount, m_attachedCount, m_threadCount), std::memory_order_relaxed);

    for (uint32_t i = 0; i < m_threadCount; ++i)
    {
        uthTaskWorker* worker = m_threads[i];
        char threadName[64];
        CommonCore::tvSnprintf(threadName, sizeof(threadName), "%s %i",
                               worker->m_slow ? "Ombral Slow Worker Thread" : "Ombral Worker Thread",
                               static_cast<int32_t>(worker->m_index));
        // Running from before the start, so that stopWorkers never mistakes a
        // thread that has not reached its loop yet for one that has ended;
        // the thread clears it as its very last access to the record.
        worker->m_running.store(true, std::memory_order_release);
        Platform::plHandle thread = nullptr;
        if (PSSG::PSSGOS::createThread(&thread, c_threadStackSize, &uthTaskManager::s_threadMain, worker,
                                       PSSG::PTHREAD_PRIORITY_NORMAL, 0, threadName, 0) == PSSG::PE_RESULT_NO_ERROR)
            PSSG::PSSGOS::closeThreadHandle(thread); // the manager never joins its threads
        else
            worker->m_running.store(false, std::memory_order_release);
    }
}

void uthTaskManager::wakeAllLocked(WakeList& wake)
{
    // A thread that is awake resets its event under the lock before it
    // sleeps, so setting the event of any but a sleeping one would be lost
    // anyway; attached threads never sleep here.
    for (uint32_t i = 0; i < m_threadCount && m_sleeperCount != 0; ++i)
    {
        uthTaskWorker* worker = m_threads[i];
        if (worker->m_sleeping)
        {
            worker->m_sleeping = false;
            --m_sleeperCount;
            ++m_pokedCount;
            wake.add(m_wakeEvents[worker->m_index]);
        }
    }
    pokeWatchersLocked();
}

void uthTaskManager::WakeList::add(Platform::plHandle event)
{
    if (m_count < c_capacity)
        m_events[m_count++] = event;
    else
        PSSG::PSSGOS::setEvent(event);
}

void uthTaskManager::setWakeEvents(const WakeList& wake)
{
    for (uint32_t i = 0; i < wake.m_count; ++i)
        PSSG::PSSGOS::setEvent(wake.m_events[i]);
}

void uthTaskManager::wakeForPendingLocked(WakeList& wake)
{
    // Watchers first: they are awake already and cost no wake.
    pokeWatchersLocked();
    const int32_t pending = m_pendingByAffinity[UTH_AFFINITY_WORKER].load(std::memory_order_relaxed) +
                            m_pendingByAffinity[UTH_AFFINITY_ANY].load(std::memory_order_relaxed);
    const uint32_t active = m_activeCount.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < m_threadCount && m_sleeperCount != 0 && m_pokedCount < pending; ++i)
    {
        uthTaskWorker* worker = m_threads[i];
        if (worker->m_sleeping && worker->m_index < active)
        {
            worker->m_sleeping = false;
            --m_sleeperCount;
            ++m_pokedCount;
            wake.add(m_wakeEvents[worker->m_index]);
        }
    }
}

void uthTaskManager::pokeWatchersLocked()
{
    // The selection is the watcher's own (popTask for its record), made on
    // its behalf so that it need not come back for the lock.
    // A watcher that has just become inactive takes nothing and ends its
    // watch by itself.
    const uint32_t active = m_activeCount.load(std::memory_order_relaxed);
    for (uint32_t i = m_watcherCount; i-- > 0;)
    {
        uthTaskWorker* worker = m_watchers[i];
        if (worker->m_index >= active)
            continue;
        uthTask* task = popTask(worker, UTH_PRIORITY_LOWEST);
        if (task == nullptr)
            return;
        m_watchers[i] = m_watchers[--m_watcherCount];
        worker->m_watching = false;
        worker->m_handed = task;
        worker->m_poke.store(1, std::memory_order_release);
    }
}

void uthTaskManager::lockQueues()
{
    for (uint32_t spins = 0;; ++spins)
    {
        if (m_gate.load(std::memory_order_relaxed) == 0 && m_gate.exchange(1, std::memory_order_acquire) == 0)
            break;
        if (spins < c_lockSpinIterations)
            spinIdle(1);
        else
            PSSG::PSSGOS::sleep(0); // the holder may have lost its processor
    }
    m_lock.lock();
}

void uthTaskManager::unlockQueues()
{
    m_lock.unlock();
    m_gate.store(0, std::memory_order_release);
}

int32_t uthTaskManager::pendingFor(const uthTaskWorker* worker) const
{
    if (worker->m_index >= m_activeCount.load(std::memory_order_relaxed))
        return 0;
    int32_t pending = m_pendingByAffinity[UTH_AFFINITY_ANY].load(std::memory_order_relaxed);
    if ((worker->m_affinityMask & UTH_AFFINITY_ATTACHED) != 0)
        pending += m_pendingByAffinity[UTH_AFFINITY_ATTACHED].load(std::memory_order_relaxed);
    if ((worker->m_affinityMask & UTH_AFFINITY_WORKER) != 0)
        pending += m_pendingByAffinity[UTH_AFFINITY_WORKER].load(std::memory_order_relaxed);
    return pending;
}

uthTask* uthTaskManager::watchForTask(uthTaskWorker* worker)
{
    worker->m_poke.store(0, std::memory_order_relaxed);
    worker->m_watching = true;
    m_watchers[m_watcherCount++] = worker;
    unlockQueues();
    bool poked = false;
    const uint32_t longest = m_idleWatch.load(std::memory_order_relaxed);
    const uint32_t watch = worker->m_watchLength < longest ? worker->m_watchLength : longest;
    for (uint32_t i = 0; i < watch && !poked; ++i)
    {
        if (worker->m_stopRequested.load(std::memory_order_relaxed))
            break;
        spinIdle(1);
        poked = worker->m_poke.load(std::memory_order_acquire) != 0;
    }
    if (!poked)
    {
        lockQueues();
        if (worker->m_watching)
        {
            // Not poked: leave the stack. Whoever pokes takes the worker off
            // first, under the lock, so the lock tells.
            worker->m_watching = false;
            for (uint32_t i = 0; i < m_watcherCount; ++i)
            {
                if (m_watchers[i] == worker)
                {
                    m_watchers[i] = m_watchers[--m_watcherCount];
                    break;
                }
            }
            worker->m_watchLength =
                worker->m_watchLength / 2 > c_shortestIdleWatch ? worker->m_watchLength / 2 : c_shortestIdleWatch;
            return nullptr;
        }
        // Poked after the watch ended: the task is ours all the same.
        unlockQueues();
    }
    uthTask* task = worker->m_handed;
    worker->m_handed = nullptr;
    worker->m_watchLength = worker->m_watchLength < longest / 2 ? worker->m_watchLength * 2 : longest;
    return task;
}

uthTask* uthTaskManager::unlinkFirst(int32_t priority, int32_t affinity)
{
    uthTaskQueue& queue = m_queues[priority][affinity];
    uthTask* task = queue.m_first;
    queue.m_first = task->m_queueLink.m_next;
    if (queue.m_first != nullptr)
        queue.m_first->m_queueLink.m_prev = nullptr;
    else
        queue.m_last = nullptr;
    --queue.m_count;
    m_pendingByAffinity[affinity].fetch_sub(1, std::memory_order_relaxed);
    task->m_queueLink.m_next = task;
    task->m_queueLink.m_prev = task;
    return task;
}

void uthTaskManager::stopWorkers()
{
    // A worker thread cannot wait for its own end.
    uthTaskWorker* caller = findCurrentWorker();
    if (caller != nullptr && caller->m_affinityMask != UTH_AFFINITY_ATTACHED)
        return;

    for (uint32_t i = 0; i < m_threadCount; ++i)
        m_threads[i]->m_stopRequested.store(true, std::memory_order_release);
    WakeList wake;
    lockQueues();
    wakeAllLocked(wake);
    unlockQueues();
    setWakeEvents(wake);
    // The workers drain the queues they serve before they end. An attached
    // caller keeps serving its own tasks meanwhile: a worker may be waiting
    // inside a task for a main-thread task.
    for (;;)
    {
        bool running = false;
        for (uint32_t i = 0; i < m_threadCount && !running; ++i)
            running = m_threads[i]->m_running.load(std::memory_order_acquire);
        if (!running)
            break;
        uthTask* task = caller != nullptr ? takeTask(caller, UTH_PRIORITY_LOWEST) : nullptr;
        if (task != nullptr)
            runTask(caller, task);
        else
            PSSG::PSSGOS::sleep(1);
    }
    if (caller != nullptr)
    {
        while (uthTask* task = takeTask(caller, UTH_PRIORITY_LOWEST))
            runTask(caller, task);
    }
    // Whatever is left can no longer run: drop it without reporting success.
    discardQueued();

    for (uint32_t i = 0; i < m_threadCount; ++i)
        freeWorker(m_threads[i]);
    CommonCore::memoryFree(m_threads, __FILE__, __LINE__);
    m_threads = nullptr;
    CommonCore::memoryFree(m_watchers, __FILE__, __LINE__);
    m_watchers = nullptr;
    m_watcherCount = 0;
    m_sleeperCount = 0;
    m_pokedCount = 0;
    m_threadCount = 0;
    for (uint32_t i = 0; i < m_attachedCount; ++i)
        freeWorker(m_attached[i]);
    CommonCore::memoryFree(m_attached, __FILE__, __LINE__);
    m_attached = nullptr;
    m_attachedCount = 0;
}

void uthTaskManager::setActiveWorkerCount(uint32_t count)
{
    m_activeCount.store(clampActiveCount(count, m_attachedCount, m_threadCount), std::memory_order_relaxed);
    // Workers that just became active look at the queues at once.
    WakeList wake;
    lockQueues();
    wakeAllLocked(wake);
    unlockQueues();
    setWakeEvents(wake);
}

void uthTaskManager::resetStackAllocators()
{
    for (uint32_t i = 0; i < m_attachedCount; ++i)
        m_attached[i]->m_stackAllocator->reset();
    for (uint32_t i = 0; i < m_threadCount; ++i)
        m_threads[i]->m_stackAllocator->reset();
}

bool uthTaskManager::queueLocked(uthTask* task)
{
    if (task->m_queued)
        return false;
    const int32_t affinity = task->m_affinity;
    uthTaskQueue& queue = m_queues[task->m_priority][affinity];
    task->m_queueLink.m_next = nullptr;
    task->m_queueLink.m_prev = queue.m_last;
    if (queue.m_last != nullptr)
        queue.m_last->m_queueLink.m_next = task;
    else
        queue.m_first = task;
    queue.m_last = task;
    ++queue.m_count;
    m_pendingByAffinity[affinity].fetch_add(1, std::memory_order_relaxed);
    task->m_queued = true;
    // Attached threads never sleep here: their tasks wake nobody.
    return affinity == UTH_AFFINITY_WORKER || affinity == UTH_AFFINITY_ANY;
}

void uthTaskManager::enqueue(uthTask* task)
{
    if (task == nullptr)
        return;
    WakeList wake;
    lockQueues();
    // One wake per task that no thread is on its way to yet: a burst wakes
    // as many workers as it has tasks, a single task one, never the whole
    // pool for one task.
    if (queueLocked(task) && (m_watcherCount != 0 || m_sleeperCount != 0))
        wakeForPendingLocked(wake);
    unlockQueues();
    setWakeEvents(wake);
}

void uthTaskManager::enqueueMany(uthTask* const* tasks, uint32_t count)
{
    if (tasks == nullptr || count == 0)
        return;
    lockQueues();
    bool first = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (tasks[i] != nullptr && queueLocked(tasks[i]))
            first = true;
    }
    WakeList wake;
    if (first && (m_watcherCount != 0 || m_sleeperCount != 0))
        wakeForPendingLocked(wake);
    unlockQueues();
    setWakeEvents(wake);
}

void uthTaskManager::destroyTask(uthTask* task)
{
    if (task == nullptr)
        return;
    if (task->m_disposer != nullptr)
        task->m_disposer->disposeTask(task);
    else
        delete task;
}

uthTask* uthTaskManager::popTask(uthTaskWorker* worker, int32_t minimumPriority)
{
    if (worker == nullptr || worker->m_index >= m_activeCount.load(std::memory_order_relaxed))
        return nullptr;
    if (minimumPriority < UTH_PRIORITY_LOWEST)
        minimumPriority = UTH_PRIORITY_LOWEST;
    const uint32_t mask = worker->m_affinityMask;
    for (int32_t priority = UTH_PRIORITY_HIGHEST; priority >= minimumPriority; --priority)
    {
        for (int32_t affinity = UTH_AFFINITY_ATTACHED; affinity <= UTH_AFFINITY_ANY; ++affinity)
        {
            if ((mask & static_cast<uint32_t>(affinity)) != 0 && m_queues[priority][affinity].m_count != 0)
                return unlinkFirst(priority, affinity);
        }
    }
    return nullptr;
}

uthTask* uthTaskManager::takeTask(uthTaskWorker* worker, int32_t minimumPriority)
{
    if (!mayHaveTask(worker))
        return nullptr;
    lockQueues();
    uthTask* task = popTask(worker, minimumPriority);
    unlockQueues();
    return task;
}

void uthTaskManager::releaseSuccessors(uthTask* task)
{
    ReadyTasks successors;
    copySuccessors(task, successors);
    countDown(successors);
    queueReady(successors);
}

void uthTaskManager::copySuccessors(uthTask* task, ReadyTasks& successors)
{
    // The successor list is complete: successors are only added before the
    // task can run.
    for (uint32_t i = 0; i < task->m_successors.size(); ++i)
        successors.push_back(task->m_successors[i]);
}

void uthTaskManager::countDown(ReadyTasks& successors)
{
    // Keeps the successors whose last dependency this was: only this thread
    // can queue them.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < successors.size(); ++i)
    {
        if (successors[i]->m_waitCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            successors[kept++] = successors[i];
    }
    successors.resize(kept);
}

void uthTaskManager::queueReady(const ReadyTasks& ready)
{
    // Normally all belong to one manager: one lock, one wake.
    uint32_t first = 0;
    while (first < ready.size())
    {
        uthTaskManager* manager = ready[first]->m_manager;
        uint32_t end = first + 1;
        while (end < ready.size() && ready[end]->m_manager == manager)
            ++end;
        if (manager != nullptr)
            manager->enqueueMany(&ready[first], end - first);
        first = end;
    }
}

void uthTaskManager::runTask(uthTaskWorker* worker, uthTask* task)
{
    task->doWork(worker);
    finishTask(task, true);
}

void uthTaskManager::discardTask(uthTask* task)
{
    // Successors that lose their last dependency are queued, and the queue
    // drain that called us drops them in turn. The flag stays clear: the
    // waiter learns that the task was dropped.
    finishTask(task, false);
}

void uthTaskManager::finishTask(uthTask* task, bool ran)
{
    // The task is disposed of before it counts its successors down: once a
    // successor runs, whoever waits on it may destroy the pool the task came
    // from, so no finished predecessor may still be on its way back to it.
    ReadyTasks successors;
    copySuccessors(task, successors);
    Platform::plHandle event = task->m_completionEvent;
    std::atomic<bool>* flag = ran ? task->m_completionFlag : nullptr;
    destroyTask(task);
    countDown(successors);
    queueReady(successors);
    // The flag first: a waiter that holds both returns once the event is set.
    if (flag != nullptr)
        flag->store(true, std::memory_order_release);
    if (event != nullptr)
        PSSG::PSSGOS::setEvent(event);
}

void uthTaskManager::discardQueued()
{
    for (;;)
    {
        uthTask* task = nullptr;
        lockQueues();
        for (int32_t priority = UTH_PRIORITY_HIGHEST; priority >= 0 && task == nullptr; --priority)
        {
            for (int32_t affinity = 0; affinity < UTH_AFFINITY_COUNT && task == nullptr; ++affinity)
            {
                if (m_queues[priority][affinity].m_count != 0)
                    task = unlinkFirst(priority, affinity);
            }
        }
        unlockQueues();
        if (task == nullptr)
            return;
        discardTask(task);
    }
}

uthTask* uthTaskManager::waitForTask(uthTaskWorker* worker)
{
    Platform::plHandle wakeEvent = m_wakeEvents[worker->m_index];
    bool watchEnded = false;
    lockQueues();
    for (;;)
    {
        if (uthTask* task = popTask(worker, UTH_PRIORITY_LOWEST))
        {
            unlockQueues();
            return task;
        }
        if (worker->m_stopRequested.load(std::memory_order_acquire))
        {
            unlockQueues();
            return nullptr;
        }
        if (!watchEnded && worker->m_index < m_activeCount.load(std::memory_order_relaxed) &&
            m_idleWatch.load(std::memory_order_relaxed) != 0)
        {
            // Watch for a poke a little before sleeping: tasks submitted one
            // by one then cost no sleep and wake each.
            if (uthTask* task = watchForTask(worker))
                return task;
            watchEnded = true;
            continue;
        }
        // Reset under the lock, after seeing nothing to take: a wake sent
        // after this point is never lost.
        worker->m_sleeping = true;
        ++m_sleeperCount;
        PSSG::PSSGOS::resetEvent(wakeEvent);
        unlockQueues();
        PSSG::PSSGOS::waitEvent(wakeEvent);
        lockQueues();
        if (worker->m_sleeping)
        {
            // The wait ended without a wake (it failed): nobody counted us.
            worker->m_sleeping = false;
            --m_sleeperCount;
        }
        else
        {
            // The waker counted us as on our way to a task; we have arrived.
            --m_pokedCount;
        }
        watchEnded = false;
    }
}

uint32_t uthTaskManager::s_threadMain(void* argument)
{
    uthTaskWorker* worker = static_cast<uthTaskWorker*>(argument);
    uthTaskManager* manager = worker->m_manager;
    const uint32_t threadId = PSSG::PSSGOS::getCurrentThreadID();
    // The context first: whoever sees the worker's identity published also
    // sees its context filled.
    if (worker->m_threadContext != nullptr)
        worker->m_threadContext->m_threadId = threadId;
    worker->m_threadId.store(threadId, std::memory_order_release);
    while (uthTask* task = manager->waitForTask(worker))
        manager->runTask(worker, task);
    worker->m_running.store(false, std::memory_order_release);
    return 0;
}

uthTaskWorker* uthTaskManager::findAttachedWorker(uint32_t threadId) const { return findWorker(threadId, true); }

uthTaskWorker* uthTaskManager::findWorker(uint32_t threadId, bool attachedOnly) const
{
    for (uint32_t i = 0; i < m_attachedCount; ++i)
    {
        if (m_attached[i]->m_threadId.load(std::memory_order_acquire) == threadId)
            return m_attached[i];
    }
    if (attachedOnly)
        return nullptr;
    for (uint32_t i = 0; i < m_threadCount; ++i)
    {
        if (m_threads[i]->m_threadId.load(std::memory_order_acquire) == threadId)
            return m_threads[i];
    }
    return nullptr;
}

uthTaskWorker* uthTaskManager::findCurrentWorker() const
{
    return findWorker(PSSG::PSSGOS::getCurrentThreadID(), false);
}

uthTaskWorker* uthTaskManager::getWorker(uint32_t index) const
{
    if (index < m_attachedCount)
        return m_attached[index];
    index -= m_attachedCount;
    return index < m_threadCount ? m_threads[index] : nullptr;
}

bool uthTaskManager::waitWorking(Platform::plHandle event)
{
    uthTaskWorker* worker = event != nullptr ? findCurrentWorker() : nullptr;
    if (worker == nullptr)
        return false;
    for (;;)
    {
        bool signalled = false;
        if (PSSG::PSSGOS::testEvent(event, &signalled) != PSSG::PE_RESULT_NO_ERROR || signalled)
            return true;
        if (uthTask* task = takeTask(worker, UTH_PRIORITY_LOWEST))
            runTask(worker, task);
        else if (Platform::plWaitForObject(event, 1) == Platform::plWaitResult::Signaled)
            return true;
    }
}

void uthTaskManager::workFor(double budgetMs, bool keepTrying, int32_t minimumPriority)
{
    uthTaskWorker* worker = findCurrentWorker();
    if (worker == nullptr)
        return;
    const double start = secondsNow();
    for (;;)
    {
        if (uthTask* task = takeTask(worker, minimumPriority))
            runTask(worker, task);
        else if (keepTrying)
            spinIdle(c_spinIterations);
        else
            return;
        if ((secondsNow() - start) * 1000.0 > budgetMs)
            return;
    }
}

bool uthTaskManager::workUntil(const std::atomic<bool>& done, double budgetMs)
{
    uthTaskWorker* worker = findCurrentWorker();
    if (worker == nullptr)
        return false;
    const double start = secondsNow();
    while (!done.load(std::memory_order_acquire))
    {
        if (uthTask* task = takeTask(worker, UTH_PRIORITY_LOWEST))
            runTask(worker, task);
        else
            spinUntil(done, c_spinIterations);
        if ((secondsNow() - start) * 1000.0 > budgetMs)
            return done.load(std::memory_order_acquire);
    }
    return true;
}

bool uthTaskManager::releaseAndWait(uthTask* task, bool runOthers)
{
    uthTaskWorker* worker = task != nullptr ? findCurrentWorker() : nullptr;
    if (worker == nullptr || !task->isHeld())
        return false;
    std::atomic<bool> done{false};
    task->m_completionFlag = &done;
    task->release();
    while (!done.load(std::memory_order_acquire))
    {
        uthTask* other = runOthers ? takeTask(worker, UTH_PRIORITY_LOWEST) : nullptr;
        if (other != nullptr)
            runTask(worker, other);
        else
            spinUntil(done, c_spinIterations);
    }
    return true;
}

bool uthTaskManager::releaseAndWork(uthTask* task) { return releaseAndWait(task, true); }

bool uthTaskManager::releaseAndSpin(uthTask* task) { return releaseAndWait(task, false); }

void uthTaskManager::finishBarrierSuccessors(uthTask* barrier, uthTaskWorker* worker)
{
    for (uint32_t i = 0; i < barrier->m_successors.size(); ++i)
    {
        uthTask* successor = barrier->m_successors[i];
        int32_t expected = 1;
        if (!successor->m_waitCount.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
        {
            successor->decrementWaitCount(); // another dependency remains: as the barrier's completion would
            continue;
        }
        if (worker != nullptr)
            successor->doWork(worker);
        finishTask(successor, worker != nullptr);
    }
}

bool uthTaskManager::runBarrierInline(uthTask* barrier)
{
    uthTaskWorker* worker = barrier != nullptr ? findCurrentWorker() : nullptr;
    if (worker == nullptr || !barrier->isHeld())
        return false;
    if (barrier->getWaitCount() != 1)
        return releaseAndWork(barrier);
    // Only the hold remains, so nothing else can queue or run the barrier:
    // its successors are ours to run.
    finishBarrierSuccessors(barrier, worker);
    Platform::plHandle event = barrier->m_completionEvent;
    std::atomic<bool>* flag = barrier->m_completionFlag;
    destroyTask(barrier);
    if (flag != nullptr)
        flag->store(true, std::memory_order_release);
    if (event != nullptr)
        PSSG::PSSGOS::setEvent(event);
    return true;
}

void uthTaskManager::discardBarrier(uthTask* barrier)
{
    if (barrier == nullptr || !barrier->isHeld())
        return;
    if (barrier->getWaitCount() != 1)
    {
        barrier->release();
        return;
    }
    finishBarrierSuccessors(barrier, nullptr);
    Platform::plHandle event = barrier->m_completionEvent;
    destroyTask(barrier);
    if (event != nullptr)
        PSSG::PSSGOS::setEvent(event);
}

void uthTaskManager::collectQueuedTasks(CommonCore::tvVector<uthTask*>& tasks)
{
    lockQueues();
    for (int32_t priority = UTH_PRIORITY_HIGHEST; priority >= 0; --priority)
    {
        for (int32_t affinity = 0; affinity < UTH_AFFINITY_COUNT; ++affinity)
        {
            for (uthTask* task = m_queues[priority][affinity].m_first; task != nullptr; task = task->m_queueLink.m_next)
                tasks.push_back(task);
        }
    }
    unlockQueues();
}

} // namespace Tarvel
