// PSSGThreadPool.h
// The scene graph's own pool of worker threads, apart from the engine's task
// manager: a fixed set of workers, each with a private scratch buffer, runs
// job objects handed to it. One interface (add a job, start what was added,
// wait for a job) comes in three queue disciplines: a ring with a completion
// signal per job, a ring consumed in batches, and two alternating lists
// split among the workers by index (the modifier networks use the last).
//
// Only one thread adds, kicks and waits on a pool; the workers only take
// jobs. A pool without running workers (never started, stopped, or its
// threads refused by the system) runs its jobs on that thread instead, so a
// wait always ends. The pool never owns or frees a job; every job added to
// a ring pool must be waited on, which hands its completion signal back.
#pragma once

#include "platform/win32/plHandle.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/os/PSSGResult.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace PSSG
{
// A unit of work. Derived jobs add their data after the base fields.
class PThreadPoolJob
{
public:
    PThreadPoolJob() = default;
    virtual ~PThreadPoolJob() = default;
    // Does the work with the running worker's scratch buffer (the scratch of
    // the first worker, or null and 0, when the job runs on the caller).
    virtual void run(void* scratch, uint32_t scratchSize) = 0;

    // The job's own pointer-sized field; the pool never touches it.
    void* m_userData = nullptr;

private:
    friend class PThreadPoolRing;
    friend class PThreadPoolBatch;
    friend class PThreadPoolBatched;
    // Written by the pool at addJob: the completion semaphore of a ring pool
    // (null when not queued or waited for), the batch serial of the other two
    // (0 when never queued; serials are unique in the process). A job
    // therefore serves pools of one discipline.
    union PCompletion
    {
        Platform::plHandle m_semaphore;
        uint64_t m_batch;
    } m_completion = {nullptr};
};

class PThreadPool
{
public:
    // What each worker knows of itself; one per worker, owned by the pool.
    struct PWorkerRecord
    {
        PThreadPool* m_pool;
        uint8_t* m_scratch; // this worker's part of the scratch block
        Platform::plHandle m_thread;
        uint16_t m_index; // 0 .. count - 1 among the running workers
        uint16_t m_count; // running workers
    };

    // Most workers one pool runs; the application asks for 8 at most.
    static constexpr uint32_t c_maxWorkers = 64;
    static constexpr uint32_t c_maxApplicationWorkers = 8;
    // Largest job capacity; more is clamped.
    static constexpr uint32_t c_maxCapacity = 1u << 20;
    static constexpr uint32_t c_scratchAlignment = 128;
    static constexpr const char* c_workerNamePrefix = "PThreadPool Worker Thread ";
    // The settings before the scene graph's initialisation sets its own.
    static constexpr uint32_t c_defaultJobCapacity = 1024;
    static constexpr uint32_t c_defaultScratchSize = 262144;
    static constexpr uint32_t c_defaultStackSize = 10240;

    // Discipline destructors stop and join the workers before anything they
    // use is released.
    virtual ~PThreadPool();
    PThreadPool(const PThreadPool&) = delete;
    PThreadPool& operator=(const PThreadPool&) = delete;

    // 0; 14 ("Unable to allocate or lock resource") when the queue is full or
    // the job's completion signal cannot be made (the job is not queued); 1
    // for a null job.
    virtual PResult addJob(PThreadPoolJob* job) = 0;
    // Starts the jobs added since the previous kick (nothing for the ring).
    // A batch still in flight is collected first.
    virtual void kick() = 0;
    // Returns once the job has run (ring) or its batch has finished. 0; 5,
    // with a message through PError, for a job that was never added or
    // kicked, or was already waited for (ring); 1 for null.
    virtual PResult waitForJob(PThreadPoolJob* job) = 0;

    // Takes the scratch block (workers x scratchSize bytes, 128-byte
    // aligned) and starts the workers. 0; 13 when the scratch block cannot be
    // had (no worker is started); 9, with a message through PError, when no
    // worker could be started (jobs then run on the caller); 23 when already
    // started. Workers that fail beside running ones are reported and the
    // stripes are shared among those that run.
    PResult start(uint32_t scratchSize, uint32_t stackSize, const char* namePrefix);
    // Stops the workers and waits for them to end. Jobs still queued in a
    // ring are run first; a batch in flight is collected. Afterwards jobs run
    // on the calling thread. Harmless when not started or stopped already.
    void stop();

    uint32_t getWorkerCount() const { return m_workerCount; }
    uint32_t getRunningWorkerCount() const { return m_runningWorkers; }
    uint32_t getCapacity() const { return m_capacity; }
    uint32_t getScratchSize() const { return m_scratchSize; }
    bool isStarted() const { return m_started; }

    // Pool objects live on the engine heap.
    static void* operator new(size_t size);
    static void operator delete(void* memory);

    // ---- Process-wide pools ------------------------------------------------
    // Null while the worker count setting is 0. Otherwise the first call
    // builds the pool from the settings and starts it; later calls answer the
    // same pool. The ring and batched pools live until process exit.
    static PThreadPool* getRingPool();
    static PThreadPool* getBatchedPool();
    // The striped pool lives until destroyStripedPool, after which the next
    // call builds and starts a new one.
    static PThreadPool* getStripedPool();
    // Stops, joins and deletes the striped pool; nothing when there is none.
    static void destroyStripedPool();

    // ---- Settings read by the getters at their first call -------------------
    // Counts outside 0 .. c_maxWorkers are clamped.
    static void setWorkerCountSetting(int32_t count);
    static int32_t getWorkerCountSetting();
    static void setJobSettings(uint32_t jobCapacity, uint32_t scratchSize, uint32_t stackSize);
    static uint32_t getJobCapacitySetting();
    static uint32_t getScratchSizeSetting();
    static uint32_t getStackSizeSetting();
    // The worker count for a machine: its processors, at most 8, and none
    // with fewer than two (the calling thread then does all the work).
    static int32_t workerCountForProcessors(uint32_t processors);
    // Pools built and not yet destroyed.
    static int32_t getLiveInstanceCount();

protected:
    // Counts are clamped to 1 .. c_maxWorkers and 1 .. c_maxCapacity.
    PThreadPool(uint32_t workerCount, uint32_t capacity, int32_t priority);

    // Loops until the discipline's stop signal; runs on the worker.
    virtual void workerLoop(PWorkerRecord& record) = 0;
    // Makes every running worker leave workerLoop (stop joins them after).
    virtual void wakeWorkersToStop() = 0;
    // The thread entry of the discipline's workers: it calls workerLoop
    // without a virtual call, so a worker never reads the object's table of
    // virtual functions while a destructor rewrites it.
    virtual PThreadEntry workerEntry() const = 0;
    // Starts the thread of one worker (entry with the record) and stores its
    // handle in the record; the system's thread creation unless a test
    // replaces it.
    virtual PResult createWorkerThread(PWorkerRecord& record, uint32_t stackSize, const char* name, PThreadEntry entry);

    // True while workers run; false means jobs run on the calling thread.
    bool hasWorkers() const { return m_runningWorkers != 0; }
    bool isStopping() const { return m_stopping.load(std::memory_order_acquire); }
    // Runs job on the calling thread with the first worker's scratch.
    void runInline(PThreadPoolJob* job);
    // Reports a wait that cannot end well; answers 5.
    static PResult reportBadWait(const char* pool);
    // Reports a job added while it is queued or in flight; answers 5.
    static PResult reportBusy(const char* pool);
    // A batch serial never handed out before in this process.
    static uint64_t newBatchSerial();
    // Sets the flag workers test before leaving their loop.
    void markStopping();
    // Rounds capacity up to a power of two (at least 2).
    static uint32_t roundCapacity(uint32_t capacity);

    PWorkerRecord* m_records = nullptr; // m_workerCount entries
    uint32_t m_workerCount = 0;
    int32_t m_priority = PTHREAD_PRIORITY_NORMAL;
    uint8_t* m_scratch = nullptr; // null until started
    uint32_t m_scratchSize = 0;   // bytes per worker; 0 until started
    uint32_t m_capacity = 0;
    PThreadPoolJob** m_jobs = nullptr; // job array A, m_capacity entries
    uint32_t m_runningWorkers = 0;     // written by start and stop only
    bool m_started = false;
    // Set by the discipline when its semaphores, events and lock exist;
    // without them start runs no worker.
    bool m_signalsReady = false;

private:
    std::atomic<bool> m_stopping{false};
};

// A ring of jobs; each job has its own completion semaphore, recycled
// through a cache of 32. Holds at most capacity - 1 jobs.
class PThreadPoolRing : public PThreadPool
{
public:
    static constexpr uint32_t c_idleSemaphoreCount = 32;

    PThreadPoolRing(uint32_t workerCount, uint32_t capacity, int32_t priority);
    ~PThreadPoolRing() override;

    PResult addJob(PThreadPoolJob* job) override;
    void kick() override {}
    PResult waitForJob(PThreadPoolJob* job) override;

protected:
    void workerLoop(PWorkerRecord& record) override;
    void wakeWorkersToStop() override;
    PThreadEntry workerEntry() const override { return &entry; }

private:
    static uint32_t entry(void* record);
    // Null when the cache is empty and no semaphore can be made.
    Platform::plHandle takeCompletionSemaphore();
    void returnCompletionSemaphore(Platform::plHandle semaphore);
    // Takes the next job under the lock; null when the ring is empty.
    PThreadPoolJob* takeJob();

    Platform::plHandle m_work = nullptr; // one count per queued job, plus stop counts
    PCriticalSectionSemaphore m_lock;
    uint32_t m_mask;
    std::atomic<uint32_t> m_write{0};
    std::atomic<uint32_t> m_read{0};
    // Idle completion semaphores; only the producing thread touches them.
    Platform::plHandle m_idle[c_idleSemaphoreCount] = {};
    uint32_t m_idleCount = 0;
};

// What the two batch disciplines share: jobs join a pending batch, kick
// starts it, and waiting for any of its jobs collects the whole batch. One
// batch is in flight at a time.
class PThreadPoolBatch : public PThreadPool
{
public:
    PResult waitForJob(PThreadPoolJob* job) final;

protected:
    PThreadPoolBatch(uint32_t workerCount, uint32_t capacity, int32_t priority, const char* name);

    // 0 when job may join the pending batch; 1 for null; 5 (reported) for a
    // job still pending or in flight.
    PResult checkJob(PThreadPoolJob* job) const;
    // Makes job a member of the pending batch.
    void joinPendingBatch(PThreadPoolJob* job);
    // The pending batch becomes the started one (collect the one in flight
    // first); answers its job count.
    uint32_t startPendingBatch();
    // Waits for every job of the batch in flight; nothing when none is.
    virtual void collect() = 0;

    uint32_t m_pending = 0;       // jobs added since the last kick
    uint32_t m_startedCount = 0;  // jobs in the last kick
    uint64_t m_pendingSerial = 0; // serial of the batch being added; 0 before its first job
    uint64_t m_startedSerial = 0; // serial of the last kicked batch
    bool m_inFlight = false;      // the last kicked batch is not collected yet

private:
    const char* m_name; // for reports
};

// A ring consumed in batches: kick wakes the workers, which take jobs until
// the batch is drained.
class PThreadPoolBatched : public PThreadPoolBatch
{
public:
    PThreadPoolBatched(uint32_t workerCount, uint32_t capacity, int32_t priority);
    ~PThreadPoolBatched() override;

    PResult addJob(PThreadPoolJob* job) override;
    void kick() override;

protected:
    void workerLoop(PWorkerRecord& record) override;
    void wakeWorkersToStop() override;
    PThreadEntry workerEntry() const override { return &entry; }
    void collect() override;

private:
    static uint32_t entry(void* record);
    Platform::plHandle m_wake = nullptr; // manual reset
    Platform::plHandle m_done[2] = {};
    Platform::plHandle m_work = nullptr;
    PCriticalSectionSemaphore m_lock;
    uint32_t m_mask;
    uint32_t m_write = 0;
    uint32_t m_read = 0; // under the lock
    uint32_t m_end = 0;  // under the lock
};

// Two alternating job lists; worker i of n runs positions i, i + n, ... of
// the started list, so no lock is taken per job. Accepts capacity jobs per
// batch.
class PThreadPoolStriped : public PThreadPoolBatch
{
public:
    PThreadPoolStriped(uint32_t workerCount, uint32_t capacity, int32_t priority);
    ~PThreadPoolStriped() override;

    PResult addJob(PThreadPoolJob* job) override;
    void kick() override;

protected:
    void workerLoop(PWorkerRecord& record) override;
    void wakeWorkersToStop() override;
    PThreadEntry workerEntry() const override { return &entry; }
    void collect() override;

private:
    static uint32_t entry(void* record);
    Platform::plHandle m_start[2] = {};
    Platform::plHandle m_done[2] = {};
    PThreadPoolJob** m_lists[2] = {}; // list A is the base's job array; B is ours
    uint32_t m_currentList = 0;
    uint32_t m_startedList = 0;
};

} // namespace PSSG
