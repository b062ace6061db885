// PSSGThreadPool.cpp
#include "scenegraph/os/PSSGThreadPool.h"

#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace PSSG
{
namespace
{
// Runs jobs on worker threads, which a ring, a batched and a striped pool hand out differently on
// top of a shared start, stop and scratch memory. A ring job can be taken as soon as it is added
// and has its own completion semaphore; the other two collect jobs until kick and wait for a batch
// as a whole. Create a pool, start it, add jobs, kick where there are batches, then wait. Without
// running workers the jobs run on the calling thread. Process-wide instances are built on demand
// from the settings kept here.
std::atomic<int32_t> s_liveInstances{0};

// Plain settings, written by the start-up before the pools are first asked
// for; atomic only so that a late write is never a data race.
std::atomic<int32_t> s_workerCountSetting{0};
std::atomic<uint32_t> s_jobCapacitySetting{PThreadPool::c_defaultJobCapacity};
std::atomic<uint32_t> s_scratchSizeSetting{PThreadPool::c_defaultScratchSize};
std::atomic<uint32_t> s_stackSizeSetting{PThreadPool::c_defaultStackSize};

// The striped pool's owner is the scene graph's start and stop; the lock
// only keeps a stray second caller from building two.
PCriticalSectionSemaphore s_stripedLock;
// Guarded by s_stripedLock. Unlike the function-local statics of the other two pools, this one can
// be destroyed and later built again with the settings of that moment.
PThreadPool* s_striped = nullptr;

// Zeroed engine-heap array of count pointers; null when the heap refuses.
PThreadPoolJob** allocateJobArray(uint32_t count)
{
    auto* jobs = static_cast<PThreadPoolJob**>(PMalloc(sizeof(PThreadPoolJob*) * size_t(count)));
    if (jobs != nullptr)
        std::memset(jobs, 0, sizeof(PThreadPoolJob*) * size_t(count));
    return jobs;
}

void releaseTimes(Platform::plHandle semaphore, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        PSSGOS::releaseSemaphore(semaphore, nullptr);
}

// Blocks until count releases have been consumed, whichever threads made them. The batch pools use
// this to turn many single signals into one wait for a whole batch.
void waitTimes(Platform::plHandle semaphore, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        PSSGOS::waitSemaphore(semaphore);
}

// Shared by the pools, so a serial left in a job by one pool cannot match a batch of another.
std::atomic<uint64_t> s_lastBatchSerial{0};

// The process-wide pool of a discipline, built and started at the first
// call, destroyed (its workers stopped) at process exit.
template <typename Pool>
PThreadPool* buildStaticPool()
{
    // The settings are read once, when this static is constructed; later changes do not reach a
    // pool that is already built.
    static Pool pool(uint32_t(PThreadPool::getWorkerCountSetting()), PThreadPool::getJobCapacitySetting(),
                     PTHREAD_PRIORITY_ABOVE_NORMAL);
    // The result is not needed here: a pool whose workers cannot be started is still returned and
    // runs its jobs on the calling thread.
    pool.start(PThreadPool::getScratchSizeSetting(), PThreadPool::getStackSizeSetting(),
               PThreadPool::c_workerNamePrefix);
    return &pool;
}
} // namespace

// ---- Common part ------------------------------------------------------------

PThreadPool::PThreadPool(uint32_t workerCount, uint32_t capacity, int32_t priority)
    : m_workerCount(std::clamp(workerCount, 1u, c_maxWorkers)), m_priority(priority),
      m_capacity(std::clamp(capacity, 1u, c_maxCapacity))
{
    s_liveInstances.fetch_add(1, std::memory_order_relaxed);
    // A failed allocation is kept as null here and reported later: start returns out of memory for
    // the records, addJob refuses jobs when there is no job array.
    m_records = static_cast<PWorkerRecord*>(PMalloc(sizeof(PWorkerRecord) * m_workerCount));
    if (m_records != nullptr)
        std::memset(static_cast<void*>(m_records), 0, sizeof(PWorkerRecord) * m_workerCount);
    m_jobs = allocateJobArray(m_capacity);
}

PThreadPool::~PThreadPool()
{
    // The discipline's destructor has stopped the workers: nothing runs on
    // what is freed here.
    PFree(m_records);
    PFree(m_jobs);
    PFree(m_scratch);
    s_liveInstances.fetch_sub(1, std::memory_order_relaxed);
}

void* PThreadPool::operator new(size_t size) { return PMalloc(size); }

void PThreadPool::operator delete(void* memory) { PFree(memory); }

// Smallest power of two that is at least capacity, from 2 up, with doubling ended once
// c_maxCapacity is reached: 1 gives 2, 100 gives 128. The ring and batched pools need it because
// they wrap indices with capacity - 1 as a mask.
uint32_t PThreadPool::roundCapacity(uint32_t capacity)
{
    uint32_t rounded = 2;
    while (rounded < capacity && rounded < c_maxCapacity)
        rounded <<= 1;
    return rounded;
}

// The thread receives the record's address as its argument, so the record array must stay in place
// until stop has joined the workers.
PResult PThreadPool::createWorkerThread(PWorkerRecord& record, uint32_t stackSize, const char* name, PThreadEntry entry)
{
    return PSSGOS::createThread(&record.m_thread, stackSize, entry, &record, m_priority, 0, name, 0);
}

PResult PThreadPool::start(uint32_t scratchSize, uint32_t stackSize, const char* namePrefix)
{
    // Stop does not clear m_started, so a pool can be started once in its life. The out-of-memory
    // returns below leave it clear, and start may then be tried again.
    if (m_started)
        return PE_RESULT_VALUE_ALREADY_SET;
    if (m_records == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    // Widened to 64 bits before multiplying, so the product cannot wrap: 4 workers with 65536
    // bytes need 262144. Totals above 2^40 bytes are refused before the cast to size_t.
    const uint64_t scratchBytes = uint64_t(m_workerCount) * scratchSize;
    if (scratchBytes > (uint64_t(1) << 40))
        return PE_RESULT_OUT_OF_MEMORY;
    if (scratchBytes != 0)
    {
        m_scratch = static_cast<uint8_t*>(PMalloc(size_t(scratchBytes), c_scratchAlignment));
        if (m_scratch == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
    }
    m_scratchSize = scratchSize;
    m_started = true;
    // Without signals a worker would have nothing to wait on, so no thread is created; the scratch
    // block stays for jobs run on the calling thread.
    if (!m_signalsReady)
    {
        PError::setLastError("PThreadPool: its signals could not be made; jobs run on the calling thread");
        return PE_RESULT_UNKNOWN_ERROR;
    }

    // A worker that cannot be started leaves its record to the next one, so
    // the running workers always hold indices 0 .. running - 1.
    uint32_t running = 0;
    for (uint32_t i = 0; i < m_workerCount; ++i)
    {
        // Records are indexed by the workers running so far, not by the attempt. With 4 attempts
        // of which the second fails, the others get indices 0, 1 and 2, and their scratch blocks
        // follow one another without a gap.
        PWorkerRecord& record = m_records[running];
        record.m_pool = this;
        record.m_scratch = m_scratch + size_t(running) * scratchSize;
        record.m_thread = nullptr;
        record.m_index = uint16_t(running);
        record.m_count = uint16_t(m_workerCount);
        char name[128];
        // The name carries the attempt number, so after a failed attempt it differs from the
        // worker's index.
        std::snprintf(name, sizeof(name), "%s %i", namePrefix != nullptr ? namePrefix : "", int(i));
        if (createWorkerThread(record, stackSize, name, workerEntry()) == PE_RESULT_NO_ERROR &&
            record.m_thread != nullptr)
            ++running;
    }
    // Workers read the count only once the first batch is handed over.
    for (uint32_t i = 0; i < running; ++i)
        m_records[i].m_count = uint16_t(running);
    // The striped pool steps through its list by m_count. If 3 of 4 workers run and the count
    // stayed 4, jobs 3, 7, 11 and so on would belong to nobody.
    m_runningWorkers = running;
    if (running == 0)
    {
        PError::setLastError("PThreadPool: none of its %u workers could be started; jobs run on the calling thread",
                             m_workerCount);
        return PE_RESULT_UNKNOWN_ERROR;
    }
    if (running < m_workerCount)
        PError::setLastError("PThreadPool: %u of its %u workers could not be started", m_workerCount - running,
                             m_workerCount);
    return PE_RESULT_NO_ERROR;
}

// Wakes the workers through the discipline's own hook, then joins them one by one. A second call
// finds no running workers and returns, so a destructor may call it after an explicit stop.
void PThreadPool::stop()
{
    if (m_runningWorkers == 0)
        return;
    wakeWorkersToStop();
    for (uint32_t i = 0; i < m_runningWorkers; ++i)
    {
        PSSGOS::waitForThread(m_records[i].m_thread, nullptr);
        PSSGOS::closeThreadHandle(m_records[i].m_thread);
        m_records[i].m_thread = nullptr;
    }
    m_runningWorkers = 0;
}

// The release store must come before the wake-up signals, so that a worker woken by one of them
// finds the flag set.
void PThreadPool::markStopping() { m_stopping.store(true, std::memory_order_release); }

// Uses the start of the scratch block, which is worker 0's part; that is free because this path is
// taken when there are no workers. Before start there is no block, and the job gets a size of 0.
void PThreadPool::runInline(PThreadPoolJob* job) { job->run(m_scratch, m_scratch != nullptr ? m_scratchSize : 0); }

PResult PThreadPool::reportBadWait(const char* pool)
{
    PError::setLastError("PThreadPool (%s): waiting for a job that was never started; it has not run", pool);
    return PE_RESULT_INVALID_ARGUMENT;
}

PResult PThreadPool::reportBusy(const char* pool)
{
    PError::setLastError("PThreadPool (%s): a job was added again before it was waited for", pool);
    return PE_RESULT_INVALID_ARGUMENT;
}

// The fetch returns the old value, so the first serial is 1 and 0 stays free to mean that a job
// has joined no batch.
uint64_t PThreadPool::newBatchSerial() { return s_lastBatchSerial.fetch_add(1, std::memory_order_relaxed) + 1; }

// ---- Process-wide pools and settings --------------------------------------------

PThreadPool* PThreadPool::getRingPool()
{
    // The setting is tested on each call, before the static: with 0 the result is null even if the
    // pool was built earlier, and nothing is built until the setting is positive.
    if (getWorkerCountSetting() <= 0)
        return nullptr;
    static PThreadPool* const pool = buildStaticPool<PThreadPoolRing>();
    return pool;
}

PThreadPool* PThreadPool::getBatchedPool()
{
    if (getWorkerCountSetting() <= 0)
        return nullptr;
    static PThreadPool* const pool = buildStaticPool<PThreadPoolBatched>();
    return pool;
}

PThreadPool* PThreadPool::getStripedPool()
{
    if (getWorkerCountSetting() <= 0)
        return nullptr;
    PCriticalSectionSemaphoreLock lock(&s_stripedLock);
    if (s_striped == nullptr)
    {
        s_striped = new PThreadPoolStriped(uint32_t(getWorkerCountSetting()), getJobCapacitySetting(),
                                           PTHREAD_PRIORITY_ABOVE_NORMAL);
        if (s_striped != nullptr)
            s_striped->start(getScratchSizeSetting(), getStackSizeSetting(), c_workerNamePrefix);
    }
    return s_striped;
}

// Pointers from earlier getStripedPool calls are dangling afterwards. Deleting joins the workers
// first, and a later getStripedPool builds a new pool.
void PThreadPool::destroyStripedPool()
{
    PCriticalSectionSemaphoreLock lock(&s_stripedLock);
    delete s_striped;
    s_striped = nullptr;
}

void PThreadPool::setWorkerCountSetting(int32_t count)
{
    // Negative counts become 0, which makes the three getters return null.
    s_workerCountSetting.store(std::clamp(count, 0, int32_t(c_maxWorkers)), std::memory_order_relaxed);
}

int32_t PThreadPool::getWorkerCountSetting() { return s_workerCountSetting.load(std::memory_order_relaxed); }

// Values are stored as given; the job capacity is brought into range when a pool is constructed.
// The three stores are separate, so a pool built during this call could see a mix of old and new.
void PThreadPool::setJobSettings(uint32_t jobCapacity, uint32_t scratchSize, uint32_t stackSize)
{
    s_jobCapacitySetting.store(jobCapacity, std::memory_order_relaxed);
    s_scratchSizeSetting.store(scratchSize, std::memory_order_relaxed);
    s_stackSizeSetting.store(stackSize, std::memory_order_relaxed);
}

uint32_t PThreadPool::getJobCapacitySetting() { return s_jobCapacitySetting.load(std::memory_order_relaxed); }

uint32_t PThreadPool::getScratchSizeSetting() { return s_scratchSizeSetting.load(std::memory_order_relaxed); }

uint32_t PThreadPool::getStackSizeSetting() { return s_stackSizeSetting.load(std::memory_order_relaxed); }

int32_t PThreadPool::workerCountForProcessors(uint32_t processors)
{
    // One processor gains nothing from workers: the caller runs the jobs.
    if (processors < 2)
        return 0;
    return int32_t(std::min(processors, c_maxApplicationWorkers));
}

int32_t PThreadPool::getLiveInstanceCount() { return s_liveInstances.load(std::memory_order_relaxed); }

// ---- Ring ---------------------------------------------------------------------------

PThreadPoolRing::PThreadPoolRing(uint32_t workerCount, uint32_t capacity, int32_t priority)
    : PThreadPool(workerCount, roundCapacity(capacity), priority), m_mask(m_capacity - 1)
{
    // Room for the stop signals besides a full ring.
    PSSGOS::createSemaphore(&m_work, 0, m_capacity + c_maxWorkers);
    // The lock is initialized only if the semaphore exists. When either fails, start creates no
    // threads.
    m_signalsReady = m_work != nullptr && m_lock.initialize() == PE_RESULT_NO_ERROR;
}

PThreadPoolRing::~PThreadPoolRing()
{
    // The workers must be joined before anything else here, since they wait on m_work and take
    // m_lock until they leave.
    stop();
    PCriticalSectionSemaphore::terminate(&m_work);
    m_lock.terminate();
    for (uint32_t i = 0; i < m_idleCount; ++i)
        PSSGOS::destroySemaphore(m_idle[i]);
    m_idleCount = 0;
}

// Reuses a semaphore that waitForJob gave back. Its count is 0 again because that wait consumed
// the one signal. The idle list has no lock, so adding and waiting must not overlap on different
// threads.
Platform::plHandle PThreadPoolRing::takeCompletionSemaphore()
{
    if (m_idleCount != 0)
        return m_idle[--m_idleCount];
    Platform::plHandle semaphore = nullptr;
    PSSGOS::createSemaphore(&semaphore, 0, 1);
    return semaphore;
}

void PThreadPoolRing::returnCompletionSemaphore(Platform::plHandle semaphore)
{
    if (m_idleCount < c_idleSemaphoreCount)
        m_idle[m_idleCount++] = semaphore;
    else
        PSSGOS::destroySemaphore(semaphore);
}

PResult PThreadPoolRing::addJob(PThreadPoolJob* job)
{
    if (job == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // A completion semaphore in the job means it was added and not yet waited for; waitForJob
    // clears it.
    if (job->m_completion.m_semaphore != nullptr)
        return reportBusy("ring");
    if (m_jobs == nullptr)
        return PE_RESULT_UNABLE_TO_ALLOCATE;
    // The full test comes before the semaphore is taken, so a refused job
    // holds nothing and the ring never overwrites a slot still to be read.
    const uint32_t write = m_write.load(std::memory_order_relaxed);
    // One slot stays empty so that equal indices mean an empty ring. With capacity 4, write 3 and
    // read 0, next is 3 + 1 masked to 0, which equals read: the ring is full with 3 jobs.
    const uint32_t next = (write + 1) & m_mask;
    if (hasWorkers() && next == m_read.load(std::memory_order_acquire))
        return PE_RESULT_UNABLE_TO_ALLOCATE;
    Platform::plHandle completion = takeCompletionSemaphore();
    if (completion == nullptr)
        return PE_RESULT_UNABLE_TO_ALLOCATE;
    job->m_completion.m_semaphore = completion;
    if (!hasWorkers())
    {
        runInline(job);
        // The signal is given although the job is already done, so that waitForJob works the same
        // way with and without workers.
        PSSGOS::releaseSemaphore(completion, nullptr);
        return PE_RESULT_NO_ERROR;
    }
    // The slot is filled before m_write publishes it, and the count is released last. A worker
    // woken earlier could find the ring empty and lose the wake-up meant for this job.
    m_jobs[write] = job;
    m_write.store(next, std::memory_order_release);
    PSSGOS::releaseSemaphore(m_work, nullptr);
    return PE_RESULT_NO_ERROR;
}

// The lock keeps workers from taking the same slot; addJob does not take it. The slot is read
// before m_read moves on, since after that store addJob may overwrite it.
PThreadPoolJob* PThreadPoolRing::takeJob()
{
    PCriticalSectionSemaphoreLock lock(&m_lock);
    const uint32_t read = m_read.load(std::memory_order_relaxed);
    if (read == m_write.load(std::memory_order_acquire))
        return nullptr;
    PThreadPoolJob* job = m_jobs[read];
    m_read.store((read + 1) & m_mask, std::memory_order_release);
    return job;
}

uint32_t PThreadPoolRing::entry(void* record)
{
    auto* worker = static_cast<PWorkerRecord*>(record);
    static_cast<PThreadPoolRing*>(worker->m_pool)->PThreadPoolRing::workerLoop(*worker);
    return 0;
}

void PThreadPoolRing::workerLoop(PWorkerRecord& record)
{
    for (;;)
    {
        if (PSSGOS::waitSemaphore(m_work) != PE_RESULT_NO_ERROR)
            return;
        PThreadPoolJob* job = takeJob();
        if (job == nullptr)
        {
            // A stop signal: the ring is drained, since each job brought
            // its own count.
            if (isStopping())
                return;
            continue;
        }
        // The waiter may destroy the job once signalled: read first.
        Platform::plHandle completion = job->m_completion.m_semaphore;
        job->run(record.m_scratch, m_scratchSize);
        PSSGOS::releaseSemaphore(completion, nullptr);
    }
}

void PThreadPoolRing::wakeWorkersToStop()
{
    markStopping();
    // One extra count for each worker. With 3 jobs queued and 2 workers there are 5 counts: three
    // lead to jobs, the last two find the ring empty and end the workers.
    releaseTimes(m_work, m_runningWorkers);
}

PResult PThreadPoolRing::waitForJob(PThreadPoolJob* job)
{
    if (job == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    Platform::plHandle completion = job->m_completion.m_semaphore;
    if (completion == nullptr)
        return reportBadWait("ring");
    // Blocks until the job has run. The semaphore goes back to the idle list only after its signal
    // is consumed, or the next job to use it would appear finished at once.
    PSSGOS::waitSemaphore(completion);
    returnCompletionSemaphore(completion);
    job->m_completion.m_semaphore = nullptr;
    return PE_RESULT_NO_ERROR;
}

// ---- Batch disciplines --------------------------------------------------------------

PThreadPoolBatch::PThreadPoolBatch(uint32_t workerCount, uint32_t capacity, int32_t priority, const char* name)
    : PThreadPool(workerCount, capacity, priority), m_name(name)
{
}

// Refuses a job that sits in the pending batch or in the one in flight. A serial from a collected
// batch is no obstacle, so such a job can be added again without a waitForJob of its own.
PResult PThreadPoolBatch::checkJob(PThreadPoolJob* job) const
{
    if (job == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const uint64_t batch = job->m_completion.m_batch;
    if (batch != 0 && (batch == m_pendingSerial || (m_inFlight && batch == m_startedSerial)))
        return reportBusy(m_name);
    return PE_RESULT_NO_ERROR;
}

void PThreadPoolBatch::joinPendingBatch(PThreadPoolJob* job)
{
    // The serial is drawn with the first job of a batch; startPendingBatch sets it back to 0, so
    // the next job added opens a new batch.
    if (m_pendingSerial == 0)
        m_pendingSerial = newBatchSerial();
    job->m_completion.m_batch = m_pendingSerial;
    ++m_pending;
}

uint32_t PThreadPoolBatch::startPendingBatch()
{
    // Must come first: collecting relies on the serial and count of the batch in flight, which the
    // next lines overwrite. At most one batch is therefore in flight.
    collect();
    m_startedSerial = m_pendingSerial;
    m_pendingSerial = 0;
    m_startedCount = m_pending;
    m_pending = 0;
    return m_startedCount;
}

PResult PThreadPoolBatch::waitForJob(PThreadPoolJob* job)
{
    if (job == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const uint64_t batch = job->m_completion.m_batch;
    // Added but not kicked, it would never run: say so rather than "done".
    if (batch == 0 || batch == m_pendingSerial)
        return reportBadWait(m_name);
    // Waits for the whole started batch, not just this job. An older serial needs no wait, because
    // its batch was collected before a later one could start.
    if (batch == m_startedSerial)
        collect();
    return PE_RESULT_NO_ERROR;
}

// ---- Batched ------------------------------------------------------------------------

PThreadPoolBatched::PThreadPoolBatched(uint32_t workerCount, uint32_t capacity, int32_t priority)
    : PThreadPoolBatch(workerCount, roundCapacity(capacity), priority, "batched"), m_mask(m_capacity - 1)
{
    PSSGOS::createEvent(&m_wake);
    PSSGOS::createSemaphore(&m_done[0], 0, m_capacity);
    PSSGOS::createSemaphore(&m_done[1], 0, m_capacity);
    PSSGOS::createSemaphore(&m_work, 0, m_capacity);
    // All four signals and the lock are needed; if one is missing, start creates no workers.
    m_signalsReady = m_wake != nullptr && m_done[0] != nullptr && m_done[1] != nullptr && m_work != nullptr &&
                     m_lock.initialize() == PE_RESULT_NO_ERROR;
}

PThreadPoolBatched::~PThreadPoolBatched()
{
    stop();
    PCriticalSectionSemaphore::terminate(&m_wake);
    PCriticalSectionSemaphore::terminate(&m_done[0]);
    PCriticalSectionSemaphore::terminate(&m_done[1]);
    PCriticalSectionSemaphore::terminate(&m_work);
    m_lock.terminate();
}

PResult PThreadPoolBatched::addJob(PThreadPoolJob* job)
{
    const PResult result = checkJob(job);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    if (m_jobs == nullptr)
        return PE_RESULT_UNABLE_TO_ALLOCATE;
    // Slots are busy from the first job of the batch in flight on; once a
    // batch is collected its slots are free again.
    const uint32_t firstBusy = m_inFlight ? (m_end - m_startedCount) & m_mask : (m_write - m_pending) & m_mask;
    // With capacity 8 and 3 jobs in flight from slot 6, m_end is 1 and the first busy slot is (1 -
    // 3) & 7 = 6. An add at slot 5 is refused, so both batches together hold at most 7 jobs.
    const uint32_t next = (m_write + 1) & m_mask;
    if (next == firstBusy)
        return PE_RESULT_UNABLE_TO_ALLOCATE;
    joinPendingBatch(job);
    m_jobs[m_write] = job;
    m_write = next;
    return PE_RESULT_NO_ERROR;
}

void PThreadPoolBatched::kick()
{
    if (m_pending == 0)
        return;
    const uint32_t count = startPendingBatch();
    if (!hasWorkers())
    {
        for (uint32_t i = 0; i < count; ++i)
            runInline(m_jobs[(m_read + i) & m_mask]);
        // Moves past the finished jobs, so the next batch is read from the slot where addJob puts
        // its first job.
        m_read = (m_read + count) & m_mask;
        m_end = m_read;
        return;
    }
    // Held until the event is set. Otherwise a worker could take the last job and reset the event
    // before it is set here, leaving it set with no work, and the workers would spin.
    PCriticalSectionSemaphoreLock lock(&m_lock);
    m_inFlight = true;
    m_end = (m_read + count) & m_mask;
    releaseTimes(m_work, count);
    PSSGOS::setEvent(m_wake);
}

void PThreadPoolBatched::collect()
{
    if (!m_inFlight)
        return;
    // Workers release once per job, so this takes as many counts as the batch had jobs. None
    // remain for the next batch, even if it uses the same semaphore.
    waitTimes(m_done[m_startedSerial & 1], m_startedCount);
    m_inFlight = false;
}

uint32_t PThreadPoolBatched::entry(void* record)
{
    auto* worker = static_cast<PWorkerRecord*>(record);
    static_cast<PThreadPoolBatched*>(worker->m_pool)->PThreadPoolBatched::workerLoop(*worker);
    return 0;
}

void PThreadPoolBatched::workerLoop(PWorkerRecord& record)
{
    for (;;)
    {
        if (PSSGOS::waitEvent(m_wake) != PE_RESULT_NO_ERROR)
            return;
        for (;;)
        {
            bool taken = false;
            // Taking a count reserves one job before the lock is entered, so m_read cannot run
            // past m_end. Without a count the worker goes back to the event.
            if (PSSGOS::tryWaitSemaphore(m_work, &taken) != PE_RESULT_NO_ERROR || !taken)
                break;
            PThreadPoolJob* job = nullptr;
            {
                PCriticalSectionSemaphoreLock lock(&m_lock);
                job = m_jobs[m_read];
                m_read = (m_read + 1) & m_mask;
                // The last job of the batch has been taken, so idle workers go to sleep again;
                // jobs still running do not need the event.
                if (m_read == m_end)
                    PSSGOS::resetEvent(m_wake);
            }
            // Serial 7 selects m_done[1], the same choice collect makes from m_startedSerial. It
            // is read before the run because the job's owner may reuse or destroy the job once the
            // signal is given.
            Platform::plHandle done = m_done[job->m_completion.m_batch & 1];
            job->run(record.m_scratch, m_scratchSize);
            PSSGOS::releaseSemaphore(done, nullptr);
        }
        if (isStopping())
            return;
    }
}

void PThreadPoolBatched::wakeWorkersToStop()
{
    // Once the batch is collected, its last job was taken and the event reset, so that reset
    // cannot undo the final setEvent below. Jobs added but not kicked are not run.
    collect();
    markStopping();
    // Stays set: every worker wakes, finds no work and leaves.
    PSSGOS::setEvent(m_wake);
}

// ---- Striped ------------------------------------------------------------------------

PThreadPoolStriped::PThreadPoolStriped(uint32_t workerCount, uint32_t capacity, int32_t priority)
    : PThreadPoolBatch(workerCount, capacity, priority, "striped")
{
    // The first list is the base class's array, which the base destructor frees; the second is
    // allocated and freed by this class.
    m_lists[0] = m_jobs;
    m_lists[1] = allocateJobArray(m_capacity);
    for (int32_t list = 0; list < 2; ++list)
    {
        PSSGOS::createSemaphore(&m_start[list], 0, m_workerCount);
        PSSGOS::createSemaphore(&m_done[list], 0, m_workerCount);
    }
    m_signalsReady = m_start[0] != nullptr && m_start[1] != nullptr && m_done[0] != nullptr && m_done[1] != nullptr;
}

PThreadPoolStriped::~PThreadPoolStriped()
{
    stop();
    for (int32_t list = 0; list < 2; ++list)
    {
        PCriticalSectionSemaphore::terminate(&m_start[list]);
        PCriticalSectionSemaphore::terminate(&m_done[list]);
    }
    PFree(m_lists[1]);
    m_lists[1] = nullptr;
}

PResult PThreadPoolStriped::addJob(PThreadPoolJob* job)
{
    const PResult result = checkJob(job);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PThreadPoolJob** list = m_lists[m_currentList];
    if (list == nullptr || m_pending >= m_capacity)
        return PE_RESULT_UNABLE_TO_ALLOCATE;
    // Stored before joining, because joinPendingBatch raises m_pending, the index used here.
    list[m_pending] = job;
    joinPendingBatch(job);
    return PE_RESULT_NO_ERROR;
}

void PThreadPoolStriped::kick()
{
    if (m_pending == 0)
        return;
    const uint32_t list = m_currentList;
    const uint32_t count = startPendingBatch(); // collects the batch in flight first
    // Set only after startPendingBatch, since its collect still waits on the done semaphore of the
    // previously started list.
    m_startedList = list;
    if (!hasWorkers())
    {
        // The list stays current: workers, when there are any, begin with
        // list A and take the lists strictly in turn.
        for (uint32_t i = 0; i < count; ++i)
            runInline(m_lists[m_startedList][i]);
        return;
    }
    m_inFlight = true;
    m_currentList = 1 - m_currentList;
    // Comes last: the workers read the list and m_startedCount as soon as they get this signal.
    // Each running worker gets one count, even if there are fewer jobs than workers.
    releaseTimes(m_start[m_startedList], m_runningWorkers);
}

void PThreadPoolStriped::collect()
{
    if (!m_inFlight)
        return;
    // Counts workers, not jobs: once each has finished its stripe, the whole list is done.
    waitTimes(m_done[m_startedList], m_runningWorkers);
    m_inFlight = false;
}

uint32_t PThreadPoolStriped::entry(void* record)
{
    auto* worker = static_cast<PWorkerRecord*>(record);
    static_cast<PThreadPoolStriped*>(worker->m_pool)->PThreadPoolStriped::workerLoop(*worker);
    return 0;
}

void PThreadPoolStriped::workerLoop(PWorkerRecord& record)
{
    // Taking the two lists in turn stops a fast worker from using up a second start count of the
    // same batch, which would leave another worker asleep and its stripe unrun.
    for (uint32_t list = 0;; list = 1 - list)
    {
        if (PSSGOS::waitSemaphore(m_start[list]) != PE_RESULT_NO_ERROR || isStopping())
            return;
        PThreadPoolJob* const* jobs = m_lists[list];
        const uint32_t count = m_startedCount;
        // Fixed shares need no lock: with 3 workers and 8 jobs, worker 0 runs 0, 3, 6, worker 1
        // runs 1, 4, 7 and worker 2 runs 2, 5.
        for (uint32_t i = record.m_index; i < count; i += record.m_count)
            jobs[i]->run(record.m_scratch, m_scratchSize);
        // Released even when the stripe was empty, as for workers 2 and 3 when 4 workers share 2
        // jobs; collect waits for them too.
        PSSGOS::releaseSemaphore(m_done[list], nullptr);
    }
}

void PThreadPoolStriped::wakeWorkersToStop()
{
    // The batch in flight must finish before the flag is set, because a worker that sees the flag
    // after its start signal leaves without running its stripe.
    collect();
    markStopping();
    // Every worker waits on the current list's start signal.
    releaseTimes(m_start[m_currentList], m_runningWorkers);
}

} // namespace PSSG
