// uthTask.h
// A unit of parallel work for the task manager: a small heap object with a
// virtual doWork, a priority, an affinity, a count of unfinished dependencies
// and a list of successors. A task runs once and is then disposed of by the
// manager (deleted, or handed to its disposer): after submitting it, the
// caller must not touch it again and learns of its end only through a
// completion event or flag.
#pragma once

#include "common/commoncore/tvBufferedVector.h"
#include "platform/win32/plHandle.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace Tarvel
{
class uthTask;
class uthTaskManager;
class uthTaskWorker;

// Priorities run from 0 to 5; 5 is taken first.
constexpr int32_t UTH_PRIORITY_LOWEST = 0;
constexpr int32_t UTH_PRIORITY_DEFAULT = 3;
constexpr int32_t UTH_PRIORITY_HIGHEST = 5;
constexpr int32_t UTH_PRIORITY_COUNT = 6;

// Which threads may run a task. A worker serves affinity a when its mask
// (1 for attached threads, 2 for worker threads) AND a is non-zero, so 0 is
// never served.
enum uthAffinity : int32_t
{
    UTH_AFFINITY_NONE = 0,
    UTH_AFFINITY_ATTACHED = 1, // attached threads only (the main thread)
    UTH_AFFINITY_WORKER = 2,   // worker threads only
    UTH_AFFINITY_ANY = 3,
};
constexpr int32_t UTH_AFFINITY_COUNT = 4;

// Receives finished (or discarded) tasks instead of their being deleted:
// pools of reusable tasks. disposeTask must end the task's life.
class uthTaskDisposer
{
public:
    virtual void disposeTask(uthTask* task) = 0;

protected:
    ~uthTaskDisposer() = default;
};

class uthTask
{
public:
    // The intrusive link of a manager queue; both point at the task itself
    // while it is in no queue.
    struct uthTaskLink
    {
        uthTask* m_next;
        uthTask* m_prev;
    };

    // name: the class name for profiling views (static text, not copied);
    // profileColor -1 means none; profileLabel may be null. The task takes
    // the global manager, priority 3, affinity 3 and a wait count of 0.
    explicit uthTask(const char* name = "uthTask", uint32_t profileColor = 0xFFFFFFFFu,
                     const char* profileLabel = nullptr);
    virtual ~uthTask();
    uthTask(const uthTask&) = delete;
    uthTask& operator=(const uthTask&) = delete;

    // The task's work, on the thread whose worker record is given.
    virtual void doWork(uthTaskWorker* worker) = 0;

    // Tasks live on the engine heap: the manager deletes a finished task
    // without a disposer, which frees it with memoryFree.
    static void* operator new(size_t size);
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* block);
    static void operator delete(void*, void*) noexcept {}

    void addWaitCount();
    // Returns the new count; never queues the task.
    int32_t removeWaitCount();
    // Queues the task when this removed the last dependency.
    void decrementWaitCount();
    // Queues the task whatever its wait count.
    void submit();
    // An extra dependency that release removes; nothing when already held.
    void hold();
    void release();
    bool isHeld() const { return m_held; }

    // successor waits for this task. Only before this task can run: while it
    // is held or not yet submitted.
    void addSuccessor(uthTask* successor);
    // task waits for prerequisite.
    static void addDependency(uthTask* task, uthTask* prerequisite);
    // Makes every successor of this task a successor of other too, so that
    // they wait for both. Allowed while this task runs (from its doWork):
    // the list is copied under its successor lock, and its successors cannot
    // start before it ends. other must not have run yet.
    void copySuccessorsTo(uthTask* other);

    // Blocking waits for any thread; they do not run other tasks. True when
    // the task ran; false when the manager dropped it unrun at shut-down (or
    // no event could be made). The task is gone afterwards either way.
    bool runAndWait();
    bool releaseAndWait();
    // Runs doWork on the calling thread and releases the successors as a
    // completion does, but does not dispose of the task.
    void runAndReleaseSuccessors(uthTaskWorker* worker);

    const char* getName() const { return m_name; }
    const char* getProfileLabel() const { return m_profileLabel; }
    uint32_t getProfileColor() const { return m_profileColor; }
    uthTaskManager* getManager() const { return m_manager; }
    // Changing the manager, priority or affinity is only allowed while the
    // task is not queued.
    void setManager(uthTaskManager* manager) { m_manager = manager; }
    int32_t getPriority() const { return m_priority; }
    // Clamped to 0..5.
    void setPriority(int32_t priority);
    int32_t getAffinity() const { return m_affinity; }
    // Values outside 0..3 become 3.
    void setAffinity(int32_t affinity);
    int32_t getWaitCount() const { return m_waitCount.load(std::memory_order_acquire); }
    bool isQueued() const { return m_queued; }
    uint32_t getSuccessorCount() const { return m_successors.size(); }
    uthTask* getSuccessor(uint32_t index) const { return m_successors[index]; }
    uthTaskDisposer* getDisposer() const { return m_disposer; }
    // The disposer must outlive the task.
    void setDisposer(uthTaskDisposer* disposer) { m_disposer = disposer; }
    // Set by a waiter before the task can run; owned by the waiter, which
    // outlives the task. The event is set and the flag made true when the
    // task has run; a task dropped unrun sets only the event.
    void setCompletionEvent(Platform::plHandle event) { m_completionEvent = event; }
    void setCompletionFlag(std::atomic<bool>* flag) { m_completionFlag = flag; }

protected:
    // For pooled tasks that are constructed again in their block.
    void setWaitCount(int32_t count) { m_waitCount.store(count, std::memory_order_release); }

private:
    friend class uthTaskManager;

    uthTaskLink m_queueLink;
    const char* m_name;
    const char* m_profileLabel;
    uthTaskManager* m_manager;
    int32_t m_priority;
    std::atomic<int32_t> m_waitCount;
    CommonCore::tvBufferedVector<uthTask*, 4> m_successors;
    std::atomic<int32_t> m_successorLock; // 0 free, 1 taken
    bool m_queued;                        // guarded by the manager's lock
    bool m_held;
    Platform::plHandle m_completionEvent;
    std::atomic<bool>* m_completionFlag;
    int32_t m_affinity;
    uint32_t m_profileColor;
    uthTaskDisposer* m_disposer;
};

// Priority 5, held at creation: made a successor of the tasks to wait for,
// then released and waited on.
class uthWaitableTask : public uthTask
{
public:
    uthWaitableTask();
    // The same under a name of the graph's own ("task3DFinished").
    explicit uthWaitableTask(const char* name);
    void doWork(uthTaskWorker*) override {}
};

// As uthWaitableTask, run only by an attached thread.
class uthMainThreadWaitableTask : public uthWaitableTask
{
public:
    uthMainThreadWaitableTask();
};

// Priority 5, held at creation: the tasks of a group are made its successors
// (each depending on the barrier alone) and runBarrierInline runs them on
// the calling thread.
class uthBarrierTask : public uthTask
{
public:
    uthBarrierTask();
    // The same under a name of the graph's own ("barrierHLODTask").
    explicit uthBarrierTask(const char* name);
    void doWork(uthTaskWorker*) override {}
};

} // namespace Tarvel
