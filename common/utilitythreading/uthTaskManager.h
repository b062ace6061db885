// uthTaskManager.h
// The task manager: priority queues of ready tasks, the worker threads that
// take them, and the attached threads (the main thread) that never sleep in
// the manager but run tasks while they wait. Waiting on an attached or worker
// thread must go through waitWorking / releaseAndWork / workFor so queued
// tasks keep running; blocking waits (uthTask::runAndWait) are for other
// threads only.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthTask.h"
#include "platform/win32/plHandle.h"
#include "scenegraph/os/PSSGOS.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PPagedStackAllocator;
}

namespace Tarvel
{
// The leading field of the renderer's per-thread records, the only part the
// manager knows: it stores the owning thread's id there.
struct uthThreadContext
{
    uint32_t m_threadId;
};

// One attached thread or worker thread. Created and freed by the manager.
class uthTaskWorker
{
public:
    uthTaskManager* m_manager;
    // Given for attached threads; set by a worker thread when it starts.
    std::atomic<uint32_t> m_threadId;
    // Position in the manager and index of its wake event.
    uint32_t m_index;
    // 1 for attached threads, 2 for worker threads.
    uint32_t m_affinityMask;
    // 786432 bytes, 128-byte aligned, for the tasks this worker runs.
    void* m_scratch;
    uint32_t m_scratchSize;
    // 128 KB pages, reset once a frame by resetStackAllocators.
    PSSG::PPagedStackAllocator* m_stackAllocator;
    // Optional, not owned.
    uthThreadContext* m_threadContext;

    // Worker threads only.
    CommonCore::tvString m_name; // "Worker%i" or "SlowWorker%i"
    bool m_slow;
    std::atomic<bool> m_stopRequested;
    // True from the start of the thread until its last access to this record.
    std::atomic<bool> m_running;
    // Set under the manager's lock while the thread sleeps on its wake event,
    // so that a wake goes only to threads that need one.
    bool m_sleeping;
    // Set under the manager's lock while the thread watches its poke flag
    // before it sleeps.
    bool m_watching;
    // The thread's current watch length (pause instructions); its own.
    uint32_t m_watchLength;
    // Written only to hand a watching thread a task; it polls nothing else,
    // so an idle thread reads no line that every enqueue writes.
    alignas(64) std::atomic<uint32_t> m_poke;
    // The task selected for the watching thread, under the manager's lock,
    // by whoever poked it; read by the thread once it sees the poke.
    uthTask* m_handed;

    // Attached threads only; not owned.
    const char* m_label;
    void* m_userData;
    uthThreadContext* m_secondContext;

    // Whether this record is the calling thread's.
    bool isCurrentThread() const;
};

struct uthTaskWorkerDesc
{
    uthThreadContext* threadContext; // may be null
    bool slow;                       // only changes the names
};

struct uthAttachedThreadDesc
{
    uint32_t threadId;
    const char* label; // static text, e.g. "main thread"
    uthThreadContext* threadContext;
    uthThreadContext* secondContext;
    void* userData;
};

struct uthTaskManagerDesc
{
    uint32_t workerCount;
    const uthTaskWorkerDesc* workers; // workerCount entries (null: no contexts)
    uint32_t attachedCount;
    const uthAttachedThreadDesc* attachedThreads; // attachedCount entries
    uint32_t activeCount;
};

class uthTaskManager
{
public:
    static constexpr uint32_t c_scratchSize = 786432;
    static constexpr uint32_t c_scratchAlignment = 128;
    static constexpr uint32_t c_stackAllocatorPageSize = 131072;
    static constexpr uint32_t c_threadStackSize = 131072;
    // Idle iterations of one spin pass while waiting for a flag.
    static constexpr uint32_t c_spinIterations = 10000;
    // Longest watch, in pause instructions, of a worker thread that found no
    // task before it sleeps on its wake event (about 250 microseconds here):
    // a stream of tasks submitted one by one then costs no sleep and wake per
    // task. Measured on a million empty tasks: 0 (sleep at once) 24 s, 2000
    // about 5 s, 8000 1.7 s, 20000 1.26 s, 80000 1.17 s. Each worker adapts
    // its watch between c_shortestIdleWatch and this: doubled after a watch
    // that ended with a task, halved after one that ended empty, so that an
    // idle engine's workers go to sleep almost at once after each frame.
    static constexpr uint32_t c_idleSpinIterations = 20000;
    static constexpr uint32_t c_shortestIdleWatch = 250;
    // Iterations a thread watches a taken lock before it yields its time
    // slice between further looks.
    static constexpr uint32_t c_lockSpinIterations = 2000;

    // The library's global manager: created empty by the utility
    // registration "uthUtilityThreading" at scene-graph start-up, destroyed
    // at its shut-down; null outside that span.
    static uthTaskManager* s_get();
    // For the utility registration and tests: replaces the global pointer
    // (ownership stays with the caller).
    static void s_set(uthTaskManager* manager);

    uthTaskManager();
    // stopWorkers, then the lock and the wake events go; tasks still queued
    // are dropped unrun (see stopWorkers).
    ~uthTaskManager();
    uthTaskManager(const uthTaskManager&) = delete;
    uthTaskManager& operator=(const uthTaskManager&) = delete;

    // Once, from the thread that owns the manager: creates the attached
    // workers and starts the worker threads (a thread that cannot start is
    // simply missing).
    void initialize(const uthTaskManagerDesc& desc);
    // Ends every worker thread once no task it can serve remains. When the
    // caller is an attached thread it runs the tasks it may serve while it
    // waits and afterwards; any task still queued then is dropped unrun:
    // disposed of, its completion event set but never its flag, so blocked
    // waiters return (runAndWait yields false) and nothing reports it done.
    // Frees all worker records; both counts become 0.
    void stopWorkers();

    uint32_t getWorkerCount() const { return m_attachedCount + m_threadCount; }
    uint32_t getAttachedCount() const { return m_attachedCount; }
    uint32_t getThreadCount() const { return m_threadCount; }
    uint32_t getActiveWorkerCount() const { return m_activeCount.load(std::memory_order_relaxed); }
    // Clamped to [attached + 1, attached + worker threads]; workers at or
    // above the count take no tasks from their next selection on.
    void setActiveWorkerCount(uint32_t count);
    // Pause instructions an idle worker thread watches before it sleeps
    // (c_idleSpinIterations unless changed; 0 sleeps at once). For tuning and
    // the benchmarks that measure it.
    void setIdleWatch(uint32_t pauses) { m_idleWatch.store(pauses, std::memory_order_relaxed); }
    uint32_t getIdleWatch() const { return m_idleWatch.load(std::memory_order_relaxed); }
    // Start of each frame's rendering, on the main thread while no task runs.
    void resetStackAllocators();
    // The run's cancel flag: tasks of a run being abandoned check it first
    // and skip their work (they still complete, so what waits goes on).
    void setCancelRequested(bool cancel) { m_cancelRequested.store(cancel, std::memory_order_release); }
    bool isCancelRequested() const { return m_cancelRequested.load(std::memory_order_acquire); }

    // Queues a ready task (once; a queued task is not queued again) and, when
    // worker threads may take it and none is on its way to it yet, pokes or
    // wakes one of them.
    void enqueue(uthTask* task);
    // One lock for the whole set, and the wakes it needs in one pass.
    void enqueueMany(uthTask* const* tasks, uint32_t count);
    // Disposes of a task that will not run; null is ignored.
    static void destroyTask(uthTask* task);

    // The next task for worker (priority 5 down to minimumPriority), or null.
    // Does not lock: the manager's own callers hold its lock.
    uthTask* popTask(uthTaskWorker* worker, int32_t minimumPriority = UTH_PRIORITY_LOWEST);
    // Runs task on worker as a completion: doWork, successors released,
    // disposal, then the waiter's event and flag.
    void runTask(uthTaskWorker* worker, uthTask* task);
    // Drops one dependency of every successor of task and queues those that
    // become ready, under one lock with at most one wake.
    void releaseSuccessors(uthTask* task);
    // A task's successors, copied so that the task can go before they are
    // counted down; countDown keeps those that became ready.
    using ReadyTasks = CommonCore::tvBufferedVector<uthTask*, 16>;
    static void copySuccessors(uthTask* task, ReadyTasks& successors);
    static void countDown(ReadyTasks& successors);
    static void queueReady(const ReadyTasks& ready);
    // The end of a run (ran) or of a drop: successors counted down, the task
    // disposed of, then the ready successors queued and the waiter woken.
    static void finishTask(uthTask* task, bool ran);

    // ---- Help while waiting (attached and worker threads only) ----------
    // The calling thread's record, or null when it is neither attached nor a
    // worker thread of this manager.
    uthTaskWorker* findCurrentWorker() const;
    bool isCurrentThreadWorker() const { return findCurrentWorker() != nullptr; }
    uthTaskWorker* findAttachedWorker(uint32_t threadId) const;
    uthTaskWorker* findWorker(uint32_t threadId, bool attachedOnly) const;

    // Runs tasks until event is signalled; with none queued it waits on the
    // event for up to 1 ms before it looks at the queues again. False at
    // once, without waiting, when the caller is not an attached or worker
    // thread: such a caller must block on the event itself.
    bool waitWorking(Platform::plHandle event);
    // Runs tasks of at least minimumPriority until budgetMs milliseconds have
    // passed; without keepTrying it stops as soon as there is none. A long
    // task overruns the budget. Nothing on other threads.
    void workFor(double budgetMs, bool keepTrying, int32_t minimumPriority = UTH_PRIORITY_LOWEST);
    // As workFor with keepTrying, but returns as soon as done is set: true
    // when it is. False at once, without waiting, on other threads.
    bool workUntil(const std::atomic<bool>& done, double budgetMs);
    // For a held task on an attached or worker thread: releases the hold and
    // runs other tasks until the task has run. False, with the hold kept,
    // when the task is not held or the caller is not such a thread.
    bool releaseAndWork(uthTask* task);
    // As releaseAndWork, but spins without running tasks.
    bool releaseAndSpin(uthTask* task);
    // Runs the successors of a held barrier on the calling thread, in order,
    // and disposes of the barrier unrun. When the barrier has a dependency
    // other than its hold, releases it and works until it has run instead.
    // False (nothing done) when the caller is neither attached nor a worker.
    bool runBarrierInline(uthTask* barrier);
    // For a held barrier whose tasks must not run (its runner is gone, or is
    // not a worker), from any thread: when only its hold remains, drops
    // every successor that waits for nothing else unrun (its own successors
    // are counted down as a completion would, its flag stays clear), counts
    // the others down and disposes of the barrier unrun. A barrier with
    // other dependencies is released instead and completes once they have.
    // Nothing for null or a barrier that is not held.
    static void discardBarrier(uthTask* barrier);

    // Appends every queued task, priority 5 to 0, affinity 0 to 3, each
    // queue in order, without removing them.
    void collectQueuedTasks(CommonCore::tvVector<uthTask*>& tasks);

    // The attached worker (index < attached count) or worker thread.
    uthTaskWorker* getWorker(uint32_t index) const;

private:
    struct uthTaskQueue
    {
        uthTask* m_first;
        uthTask* m_last;
        uint32_t m_count;
    };

    // Under m_lock; true when the task was queued for worker threads to take
    // (it may need a wake).
    bool queueLocked(uthTask* task);
    // Takes m_lock behind a spinning gate: the lock sleeps on an event as
    // soon as it is contended, and a sleep and wake cost far more than the
    // few instructions it is held for. Not recursive.
    void lockQueues();
    void unlockQueues();
    // A hint read without the lock: how many tasks the worker may take
    // could be queued.
    int32_t pendingFor(const uthTaskWorker* worker) const;
    bool mayHaveTask(const uthTaskWorker* worker) const { return pendingFor(worker) > 0; }
    // The wake events of sleeping worker threads, chosen under m_lock and set
    // once it is free: a wake costs a system call (about 10 us where a
    // processor must be woken), and the workers woken first can take tasks
    // meanwhile instead of waiting for the lock. Safe outside the lock: a
    // worker resets its event under the lock before it sleeps, and only the
    // waker that marked it awake sets it again.
    struct WakeList
    {
        static constexpr uint32_t c_capacity = 32; // more are set at once, under the lock
        Platform::plHandle m_events[c_capacity];
        uint32_t m_count = 0;
        // Under m_lock: keeps event for setWakeEvents, or sets it at once
        // when the list is full.
        void add(Platform::plHandle event);
    };
    // Under m_lock: selects a task for each watching worker thread, as long
    // as there is one it may take, and pokes it: the watcher runs the task
    // without taking the lock again.
    void pokeWatchersLocked();
    // Under m_lock: hands tasks to watchers, then wakes sleeping active
    // worker threads until as many are on their way as there are tasks they
    // may take. A task that arrives while every worker thread is busy wakes
    // nobody: the workers look at the queues before they watch or sleep.
    void wakeForPendingLocked(WakeList& wake);
    // Watches the worker's poke flag without the lock. Called with m_lock
    // held; returns the task handed to the worker, with m_lock released, or
    // null, with m_lock held, once the watch ends empty-handed or a stop is
    // requested.
    uthTask* watchForTask(uthTaskWorker* worker);
    // The successors of a held barrier that only its hold keeps: each one
    // that waits for nothing else is run on worker and finished (dropped
    // unrun without a worker); the others are counted down.
    static void finishBarrierSuccessors(uthTask* barrier, uthTaskWorker* worker);
    // Unlinks the first task of a queue; under m_lock.
    uthTask* unlinkFirst(int32_t priority, int32_t affinity);
    // Under m_lock: marks every sleeping worker thread awake, adds its event
    // to wake and pokes the watchers.
    void wakeAllLocked(WakeList& wake);
    // After m_lock is freed: sets the events chosen under it.
    static void setWakeEvents(const WakeList& wake);
    // Takes a task under the lock (popTask) for the calling worker.
    uthTask* takeTask(uthTaskWorker* worker, int32_t minimumPriority);
    // Waits for a task as a worker thread: null once a stop is requested and
    // none remains.
    uthTask* waitForTask(uthTaskWorker* worker);
    static uint32_t s_threadMain(void* argument);
    uthTaskWorker* createWorker(uint32_t index, uint32_t mask);
    static void freeWorker(uthTaskWorker* worker);
    // Disposes of a task that will not run: its successors that lose their
    // last dependency go the same way, its waiter's event is set.
    void discardTask(uthTask* task);
    // Drops every queued task unrun.
    void discardQueued();
    bool releaseAndWait(uthTask* task, bool runOthers);

    uint32_t m_attachedCount = 0;
    uthTaskWorker** m_attached = nullptr;
    uint32_t m_threadCount = 0;
    uthTaskWorker** m_threads = nullptr;
    std::atomic<uint32_t> m_activeCount{0};
    std::atomic<bool> m_cancelRequested{false};
    // Recursive; zero-filled it is a free lock that initialize gives its
    // event.
    PSSG::PCriticalSectionSemaphore m_lock;
    // 1 while a thread holds or is taking m_lock through lockQueues.
    alignas(64) std::atomic<uint32_t> m_gate{0};
    // Under m_lock: the worker threads watching their poke flag (a stack of
    // records), the worker threads asleep on their wake events, and how many
    // were woken and have not taken the lock since.
    uthTaskWorker** m_watchers = nullptr;
    uint32_t m_watcherCount = 0;
    uint32_t m_sleeperCount = 0;
    std::atomic<uint32_t> m_idleWatch{c_idleSpinIterations};
    int32_t m_pokedCount = 0;
    uint32_t m_eventCount = 0;
    Platform::plHandle* m_wakeEvents = nullptr;
    uthTaskQueue m_queues[UTH_PRIORITY_COUNT][UTH_AFFINITY_COUNT] = {};
    // Changed under m_lock; atomic so that idle workers may watch it.
    alignas(64) std::atomic<int32_t> m_pendingByAffinity[UTH_AFFINITY_COUNT] = {};

    static std::atomic<uthTaskManager*> s_instance;
};

} // namespace Tarvel
