/*
 * Puts the ring, batched and striped thread pools through one set of parameterised checks, then
 * tests queue limits, stripe assignment and process-wide settings on their own. Jobs record their
 * run count, thread and scratch in atomics, which the test thread reads once waitForJob has
 * returned. Pools mostly come from makePool, whose subclass can refuse chosen workers, and
 * runBatch drives the usual order of addJob, kick and waitForJob. A pool is handed only the
 * address of a job, so a job has to stay in place until it has been waited for.
 */
#include "scenegraph/os/PSSGThreadPool.h"

#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace PSSG;

constexpr uint32_t c_scratchSize = 256;

// Counts its runs and notes where it ran.
class CountingJob : public PThreadPoolJob
{
public:
    void run(void* scratch, uint32_t scratchSize) override
    {
        // Every worker owns its scratch: writing all of it must never race.
        if (scratch != nullptr)
            std::memset(scratch, 0x3C, scratchSize);
        m_scratch.store(scratch, std::memory_order_relaxed);
        m_scratchSize.store(scratchSize, std::memory_order_relaxed);
        m_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        // Comes last and releases the relaxed stores above: a reader that loads the new count also
        // sees the matching scratch, size and thread.
        m_runs.fetch_add(1, std::memory_order_acq_rel);
    }

    std::atomic<int32_t> m_runs{0};
    // Stays null both before a run and after a run without scratch, so only m_runs tells the two
    // apart.
    std::atomic<void*> m_scratch{nullptr};
    std::atomic<uint32_t> m_scratchSize{0};
    std::atomic<std::thread::id> m_thread{};
};

// A job that holds its worker until the test opens the gate.
class GateJob : public CountingJob
{
public:
    void run(void* scratch, uint32_t scratchSize) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_started = true;
        m_changed.notify_all();
        // Waiting gives up the mutex, which lets waitUntilStarted and open take it. The predicate
        // covers a gate opened before this point and spurious wakeups.
        m_changed.wait(lock, [this] { return m_open; });
        lock.unlock();
        CountingJob::run(scratch, scratchSize);
    }
    void waitUntilStarted()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_started; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    // Both flags share it, hence notify_all: waking one waiter could pick the one whose flag
    // hasn't changed.
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_open = false;
};

// nameOf and makePool treat whatever is not Ring or Batched as Striped, so a new value needs its
// own branch in both.
enum class Discipline
{
    Ring,
    Batched,
    Striped,
};

// The result also becomes part of the gtest test name, so it has to be unique and made of letters,
// digits or underscores.
const char* nameOf(Discipline discipline)
{
    return discipline == Discipline::Ring ? "ring" : discipline == Discipline::Batched ? "batched" : "striped";
}

// A discipline whose system refuses some of its threads.
template <typename Pool>
class RefusingPool : public Pool
{
public:
    RefusingPool(uint32_t workers, uint32_t capacity, uint32_t refusedMask)
        : Pool(workers, capacity, PTHREAD_PRIORITY_NORMAL), m_refusedMask(refusedMask)
    {
    }

protected:
    // Bit n of the mask refuses the n-th attempt, counted from 0. With 0x2 attempt 0 goes through,
    // attempt 1 fails and attempts 2 and 3 go through; 0x7 refuses the first three.
    PResult createWorkerThread(PThreadPool::PWorkerRecord& record, uint32_t stackSize, const char* name,
                               PThreadEntry entry) override
    {
        if ((m_refusedMask >> m_attempts++) & 1u)
            return PE_RESULT_UNKNOWN_ERROR;
        return Pool::createWorkerThread(record, stackSize, name, entry);
    }

private:
    uint32_t m_refusedMask;
    uint32_t m_attempts = 0;
};

std::unique_ptr<PThreadPool> makePool(Discipline discipline, uint32_t workers, uint32_t capacity,
                                      uint32_t refusedMask = 0)
{
    switch (discipline)
    {
    case Discipline::Ring:
        return std::make_unique<RefusingPool<PThreadPoolRing>>(workers, capacity, refusedMask);
    case Discipline::Batched:
        return std::make_unique<RefusingPool<PThreadPoolBatched>>(workers, capacity, refusedMask);
    default:
        return std::make_unique<RefusingPool<PThreadPoolStriped>>(workers, capacity, refusedMask);
    }
}

// Adds the jobs as one batch, starts it and waits for it.
void runBatch(PThreadPool& pool, std::vector<CountingJob>& jobs)
{
    // ASSERT_EQ leaves only this helper, not the calling test, so a caller that depends on the
    // runs checks m_runs itself.
    for (CountingJob& job : jobs)
        ASSERT_EQ(PE_RESULT_NO_ERROR, pool.addJob(&job));
    // The batched and striped pools hold their jobs back until this call; the ring's workers may
    // already be running them.
    pool.kick();
    // One wait covers a batch; the ring needs one per job.
    for (CountingJob& job : jobs)
        ASSERT_EQ(PE_RESULT_NO_ERROR, pool.waitForJob(&job));
}

class PThreadPoolTest : public ::testing::TestWithParam<Discipline>
{
protected:
    void TearDown() override
    {
        PThreadPool::setWorkerCountSetting(0);
        PThreadPool::setJobSettings(PThreadPool::c_defaultJobCapacity, PThreadPool::c_defaultScratchSize,
                                    PThreadPool::c_defaultStackSize);
    }
};

TEST_P(PThreadPoolTest, RunsEveryJobOnceWithItsWorkersScratch)
{
    std::unique_ptr<PThreadPool> pool = makePool(GetParam(), 4, 64);
    ASSERT_EQ(PE_RESULT_NO_ERROR, pool->start(c_scratchSize, 0, PThreadPool::c_workerNamePrefix));
    EXPECT_EQ(4u, pool->getRunningWorkerCount());
    for (int32_t round = 0; round < 20; ++round)
    {
        // Sizes go 1, 4, 7 up to 49, then wrap: round 17 gives 1 + 51 % 50 = 2. The largest batch
        // stays below the 63 jobs a ring of 64 slots can hold.
        std::vector<CountingJob> jobs(size_t(1 + round * 3 % 50));
        runBatch(*pool, jobs);
        for (const CountingJob& job : jobs)
        {
            ASSERT_EQ(1, job.m_runs.load()) << "round " << round;
            EXPECT_NE(nullptr, job.m_scratch.load());
            EXPECT_EQ(c_scratchSize, job.m_scratchSize.load());
            EXPECT_NE(std::this_thread::get_id(), job.m_thread.load()) << "ran on a worker";
        }
    }
    // An empty kick changes nothing; the last batch still counts as done.
    std::vector<CountingJob> one(1);
    runBatch(*pool, one);
    pool->kick();
    // The ring gives a job's signal back on the first successful wait, which runBatch has already
    // made, so a second wait would be refused there.
    if (GetParam() != Discipline::Ring)
    {
        EXPECT_EQ(PE_RESULT_NO_ERROR, pool->waitForJob(&one[0]));
    }
    EXPECT_EQ(1, one[0].m_runs.load());
}

TEST_P(PThreadPoolTest, WaitingForAJobThatWasNotStartedIsReported)
{
    std::unique_ptr<PThreadPool> pool = makePool(GetParam(), 2, 16);
    ASSERT_EQ(PE_RESULT_NO_ERROR, pool->start(c_scratchSize, 0, "Worker"));
    CountingJob never;
    PError::setLastError("");
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, pool->waitForJob(&never)) << "never added";
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "never started"));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, pool->waitForJob(nullptr));

    CountingJob job;
    ASSERT_EQ(PE_RESULT_NO_ERROR, pool->addJob(&job));
    // A ring worker may have run the job by now, yet the second add has to fail all the same: the
    // job counts as queued until a wait collects it.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, pool->addJob(&job)) << "already queued";
    // Left out for the ring, where the job can run without a kick and the wait could then succeed.
    if (GetParam() != Discipline::Ring)
    {
        EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, pool->waitForJob(&job)) << "added but not kicked";
        EXPECT_EQ(0, job.m_runs.load());
    }
    pool->kick();
    EXPECT_EQ(PE_RESULT_NO_ERROR, pool->waitForJob(&job));
    EXPECT_EQ(1, job.m_runs.load());
    if (GetParam() == Discipline::Ring)
    {
        EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, pool->waitForJob(&job)) << "its signal was handed back";
    }
}

TEST_P(PThreadPoolTest, FailedWorkersAreReportedAndJobsRunOnTheCaller)
{
    // No worker starts: every job runs on the calling thread.
    std::unique_ptr<PThreadPool> pool = makePool(GetParam(), 3, 16, 0x7u);
    PError::setLastError("");
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, pool->start(c_scratchSize, 0, "Worker"));
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "could be started"));
    EXPECT_EQ(0u, pool->getRunningWorkerCount());
    for (int32_t round = 0; round < 3; ++round)
    {
        std::vector<CountingJob> jobs(10);
        runBatch(*pool, jobs);
        for (const CountingJob& job : jobs)
        {
            EXPECT_EQ(1, job.m_runs.load());
            EXPECT_EQ(std::this_thread::get_id(), job.m_thread.load());
            EXPECT_NE(nullptr, job.m_scratch.load()) << "the first worker's scratch";
        }
    }

    // A pool that was never started does the same, without scratch.
    std::unique_ptr<PThreadPool> idle = makePool(GetParam(), 2, 16);
    std::vector<CountingJob> jobs(5);
    // Without start there is no scratch to hand out, which is why CountingJob::run checks for null
    // before its memset.
    runBatch(*idle, jobs);
    for (const CountingJob& job : jobs)
    {
        EXPECT_EQ(1, job.m_runs.load());
        EXPECT_EQ(nullptr, job.m_scratch.load());
    }
}

TEST_P(PThreadPoolTest, StartAndStopTwiceLeavesNothingBehind)
{
    PMemorySystem* heap = PMemorySystem::s_create();
    const int32_t pools = PThreadPool::getLiveInstanceCount();
    for (int32_t cycle = 0; cycle < 2; ++cycle)
    {
        std::unique_ptr<PThreadPool> pool = makePool(GetParam(), 3, 32);
        ASSERT_EQ(PE_RESULT_NO_ERROR, pool->start(c_scratchSize, 0, "Worker"));
        std::vector<CountingJob> jobs(12);
        runBatch(*pool, jobs);
        pool->stop();
        EXPECT_EQ(0u, pool->getRunningWorkerCount());
        // A second stop has to do nothing, and the destructor then meets a pool that is already
        // stopped.
        pool->stop();
        // Stopped: what follows runs on the caller.
        std::vector<CountingJob> after(3);
        runBatch(*pool, after);
        EXPECT_EQ(std::this_thread::get_id(), after[2].m_thread.load());
    }
    EXPECT_EQ(pools, PThreadPool::getLiveInstanceCount());
    // The heap gives back what the pools took (the striped pool's lists,
    // records and scratch).
    const uint64_t allocations = heap->getAllocationCount();
    {
        // No stop here: leaving the block destroys a running pool, and the destructor alone has to
        // end the workers and return the memory before the count is compared.
        std::unique_ptr<PThreadPool> pool = makePool(GetParam(), 2, 8);
        ASSERT_EQ(PE_RESULT_NO_ERROR, pool->start(c_scratchSize, 0, "Worker"));
    }
    EXPECT_EQ(allocations, heap->getAllocationCount());
}

INSTANTIATE_TEST_SUITE_P(PThreadPool, PThreadPoolTest,
                         ::testing::Values(Discipline::Ring, Discipline::Batched, Discipline::Striped),
                         [](const ::testing::TestParamInfo<Discipline>& info) { return nameOf(info.param); });

TEST(PThreadPoolQueueTest, RingHoldsCapacityLessOneAndLosesNoJob)
{
    // One worker only, so that the gate ties up the whole pool and later jobs stay in the ring.
    PThreadPoolRing pool(1, 8, PTHREAD_PRIORITY_NORMAL);
    ASSERT_EQ(PE_RESULT_NO_ERROR, pool.start(c_scratchSize, 0, "Worker"));
    GateJob gate;
    ASSERT_EQ(PE_RESULT_NO_ERROR, pool.addJob(&gate));
    gate.waitUntilStarted(); // the worker holds it: the ring is empty again

    std::vector<CountingJob> queued(7);
    for (CountingJob& job : queued)
        ASSERT_EQ(PE_RESULT_NO_ERROR, pool.addJob(&job));
    CountingJob refused;
    EXPECT_EQ(PE_RESULT_UNABLE_TO_ALLOCATE, pool.addJob(&refused)) << "8 slots hold 7 jobs";
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, pool.waitForJob(&refused)) << "a refused job holds no signal";

    // Has to come before the waits: with the sole worker held, none of the queued jobs could
    // finish.
    gate.open();
    EXPECT_EQ(PE_RESULT_NO_ERROR, pool.waitForJob(&gate));
    for (CountingJob& job : queued)
    {
        EXPECT_EQ(PE_RESULT_NO_ERROR, pool.waitForJob(&job));
        EXPECT_EQ(1, job.m_runs.load());
    }
    EXPECT_EQ(0, refused.m_runs.load());
    // The ring wraps around cleanly.
    for (int32_t round = 0; round < 5; ++round)
    {
        // With the gate and the first seven, 1 + 7 + 35 = 43 accepted jobs pass through the 8
        // slots, so slots are reused several times.
        std::vector<CountingJob> jobs(7);
        runBatch(pool, jobs);
    }
}

TEST(PThreadPoolQueueTest, BatchLimitsAndSlotsFreedByCollection)
{
    struct Case
    {
        Discipline m_discipline;
        uint32_t m_capacity;
        uint32_t m_perBatch; // what one batch accepts
    };
    const Case cases[] = {
        {Discipline::Batched, 8, 7}, // a ring: one slot stays free
        {Discipline::Striped, 8, 8}, // plain lists
        {Discipline::Batched, 6, 7}, // capacities round up to a power of two
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(nameOf(c.m_discipline)) + " " + std::to_string(c.m_capacity));
        std::unique_ptr<PThreadPool> pool = makePool(c.m_discipline, 2, c.m_capacity);
        ASSERT_EQ(PE_RESULT_NO_ERROR, pool->start(c_scratchSize, 0, "Worker"));
        // Full batches, again and again: collected slots are free for the
        // next batch.
        for (int32_t round = 0; round < 3; ++round)
        {
            // Fills a batch to its limit, for example 6 rounded up to 8 less the free slot makes
            // 7. Had the slots of the last round not been released, an add here would fail from
            // the second round on.
            std::vector<CountingJob> jobs(c.m_perBatch);
            for (CountingJob& job : jobs)
                ASSERT_EQ(PE_RESULT_NO_ERROR, pool->addJob(&job));
            CountingJob extra;
            EXPECT_EQ(PE_RESULT_UNABLE_TO_ALLOCATE, pool->addJob(&extra));
            pool->kick();
            // Waiting for the last job covers the batch, so the counts of the others can be read
            // without a wait of their own.
            ASSERT_EQ(PE_RESULT_NO_ERROR, pool->waitForJob(&jobs.back()));
            for (const CountingJob& job : jobs)
                EXPECT_EQ(1, job.m_runs.load());
            EXPECT_EQ(0, extra.m_runs.load());
        }
    }
}

TEST(PThreadPoolQueueTest, StripedWorkersTakeFixedStripes)
{
    struct Case
    {
        uint32_t m_workers;
        uint32_t m_refusedMask;
        uint32_t m_running;
    };
    // Four workers; then four asked for with the second refused, so three
    // share the stripes.
    const Case cases[] = {{4, 0, 4}, {4, 0x2u, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_running);
        std::unique_ptr<PThreadPool> pool = makePool(Discipline::Striped, c.m_workers, 64, c.m_refusedMask);
        // One refused worker is no error as long as others run; compare the test in which none
        // starts.
        EXPECT_EQ(PE_RESULT_NO_ERROR, pool->start(c_scratchSize, 0, "Worker"));
        ASSERT_EQ(c.m_running, pool->getRunningWorkerCount());
        for (int32_t round = 0; round < 3; ++round)
        {
            std::vector<CountingJob> jobs(10);
            runBatch(*pool, jobs);
            // Worker i runs jobs i, i + n, ...: its scratch is the i-th part.
            const auto* first = static_cast<const uint8_t*>(jobs[0].m_scratch.load());
            for (uint32_t k = 0; k < jobs.size(); ++k)
            {
                const auto* scratch = static_cast<const uint8_t*>(jobs[k].m_scratch.load());
                // The remainder uses running workers, not requested ones. With three running, job
                // 4 gives 4 % 3 = 1 and offset 256, job 5 gives 512, and job 6 is back at 0.
                EXPECT_EQ(ptrdiff_t((k % c.m_running) * c_scratchSize), scratch - first) << "job " << k;
            }
        }
    }
}

TEST(PThreadPoolSettingsTest, WorkerCountsAndProcessWidePools)
{
    // Paired by index with the list below: one processor gives no workers, the samples 2, 3 and 8
    // give as many workers as processors, and 9 and 64 stay at 8.
    const uint32_t processors[] = {0, 1, 2, 3, 8, 9, 64};
    const int32_t workers[] = {0, 0, 2, 3, 8, 8, 8};
    for (size_t i = 0; i < std::size(processors); ++i)
        EXPECT_EQ(workers[i], PThreadPool::workerCountForProcessors(processors[i])) << processors[i];

    // With a count of 0 the getters return null instead of a pool without workers, so callers have
    // to test the result.
    PThreadPool::setWorkerCountSetting(0);
    EXPECT_EQ(nullptr, PThreadPool::getRingPool());
    EXPECT_EQ(nullptr, PThreadPool::getBatchedPool());
    EXPECT_EQ(nullptr, PThreadPool::getStripedPool());
    EXPECT_EQ(PThreadPool::c_defaultJobCapacity, PThreadPool::getJobCapacitySetting());

    // The striped pool is built on demand, deleted with its workers
    // stopped, and built again.
    PThreadPool::setWorkerCountSetting(2);
    PThreadPool::setJobSettings(64, c_scratchSize, 102400);
    const int32_t pools = PThreadPool::getLiveInstanceCount();
    for (int32_t cycle = 0; cycle < 2; ++cycle)
    {
        PThreadPool* striped = PThreadPool::getStripedPool();
        ASSERT_NE(nullptr, striped);
        EXPECT_EQ(striped, PThreadPool::getStripedPool());
        EXPECT_EQ(2u, striped->getRunningWorkerCount());
        EXPECT_EQ(64u, striped->getCapacity());
        std::vector<CountingJob> jobs(20);
        runBatch(*striped, jobs);
        PThreadPool::destroyStripedPool();
        EXPECT_EQ(pools, PThreadPool::getLiveInstanceCount());
    }
    PThreadPool::destroyStripedPool(); // nothing left: harmless
    // This is a plain TEST without the fixture's TearDown, so it puts the defaults back itself.
    PThreadPool::setWorkerCountSetting(0);
    PThreadPool::setJobSettings(PThreadPool::c_defaultJobCapacity, PThreadPool::c_defaultScratchSize,
                                PThreadPool::c_defaultStackSize);
}

} // namespace
