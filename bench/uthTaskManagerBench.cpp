// uthTaskManagerBench.cpp
// The task manager against Intel TBB on the same work in the same run:
// spawning and completing a million empty tasks, and a parallel loop of
// coarse tasks over all cores (reported as a speed-up over one thread).
#include "common/utilitythreading/uthTaskManager.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace Tarvel;

namespace
{
constexpr int32_t c_emptyTasks = 1000000;
// Coarse tasks: enough of them to balance 16 cores, each long enough
// (about a millisecond) that scheduling costs are small beside it.
constexpr int32_t c_coarseTasks = 256;
constexpr int32_t c_coarseIterations = 400000;

uint32_t logicalProcessors()
{
    uint32_t cores = 0;
    uint32_t logical = 0;
    PSSG::PSSGOS::getProcessorCount(&cores, &logical);
    return logical == 0 ? 1 : logical;
}

// One manager for the whole run: the calling thread attached, one worker
// thread per other logical processor, all active.
uthTaskManager* manager()
{
    static uthTaskManager* s_manager = []
    {
        PSSG::PMemorySystem::s_create();
        uthTaskManager* created = new uthTaskManager();
        const uint32_t logical = logicalProcessors();
        const uthAttachedThreadDesc mainThread{PSSG::PSSGOS::getCurrentThreadID(), "main thread", nullptr, nullptr,
                                               nullptr};
        const uthTaskManagerDesc desc{logical > 1 ? logical - 1 : 1, nullptr, 1, &mainThread, logical};
        created->initialize(desc);
        uthTaskManager::s_set(created);
        return created;
    }();
    return s_manager;
}

double coarseWork(int32_t index)
{
    double sum = 0.0;
    for (int32_t i = 0; i < c_coarseIterations; ++i)
        sum += std::sqrt(static_cast<double>(i + index));
    return sum;
}

class EmptyTask : public uthTask
{
public:
    void doWork(uthTaskWorker*) override {}
};

class CoarseTask : public uthTask
{
public:
    CoarseTask(int32_t index, double* out) : m_index(index), m_out(out) {}
    void doWork(uthTaskWorker*) override { m_out[m_index] = coarseWork(m_index); }

private:
    int32_t m_index;
    double* m_out;
};

// Argument: the pause instructions an idle worker watches before it sleeps
// (0: it sleeps at once, as the bare design has it).
void BM_uthSpawnEmptyTasks(benchmark::State& state)
{
    uthTaskManager* tasks = manager();
    const uint32_t watch = tasks->getIdleWatch();
    tasks->setIdleWatch(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state)
    {
        uthWaitableTask* join = new uthWaitableTask();
        for (int32_t i = 0; i < c_emptyTasks; ++i)
        {
            EmptyTask* task = new EmptyTask();
            task->addSuccessor(join);
            task->submit();
        }
        tasks->releaseAndWork(join);
    }
    tasks->setIdleWatch(watch);
    state.SetItemsProcessed(state.iterations() * c_emptyTasks);
}

// The same tasks queued in runs of 256 under one lock (enqueueMany), as
// released successors and batch groups are.
void BM_uthSpawnEmptyTasksBatched(benchmark::State& state)
{
    constexpr int32_t c_run = 256;
    uthTaskManager* tasks = manager();
    for (auto _ : state)
    {
        uthWaitableTask* join = new uthWaitableTask();
        uthTask* run[c_run];
        for (int32_t i = 0; i < c_emptyTasks; i += c_run)
        {
            for (int32_t j = 0; j < c_run; ++j)
            {
                run[j] = new EmptyTask();
                run[j]->addSuccessor(join);
            }
            tasks->enqueueMany(run, c_run);
        }
        tasks->releaseAndWork(join);
    }
    state.SetItemsProcessed(state.iterations() * (c_emptyTasks / c_run) * c_run);
}

void BM_tbbSpawnEmptyTasks(benchmark::State& state)
{
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, logicalProcessors());
    for (auto _ : state)
    {
        tbb::task_group group;
        for (int32_t i = 0; i < c_emptyTasks; ++i)
            group.run([] {});
        group.wait();
    }
    state.SetItemsProcessed(state.iterations() * c_emptyTasks);
}

void BM_serialCoarseLoop(benchmark::State& state)
{
    std::vector<double> out(c_coarseTasks);
    for (auto _ : state)
    {
        for (int32_t i = 0; i < c_coarseTasks; ++i)
            out[i] = coarseWork(i);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_uthParallelCoarseLoop(benchmark::State& state)
{
    uthTaskManager* tasks = manager();
    std::vector<double> out(c_coarseTasks);
    for (auto _ : state)
    {
        uthWaitableTask* join = new uthWaitableTask();
        std::vector<uthTask*> batch(c_coarseTasks);
        for (int32_t i = 0; i < c_coarseTasks; ++i)
        {
            batch[i] = new CoarseTask(i, out.data());
            batch[i]->addSuccessor(join);
        }
        tasks->enqueueMany(batch.data(), c_coarseTasks);
        tasks->releaseAndWork(join);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_tbbParallelCoarseLoop(benchmark::State& state)
{
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, logicalProcessors());
    std::vector<double> out(c_coarseTasks);
    for (auto _ : state)
    {
        tbb::parallel_for(
            tbb::blocked_range<int32_t>(0, c_coarseTasks, 1),
            [&](const tbb::blocked_range<int32_t>& range)
            {
                for (int32_t i = range.begin(); i != range.end(); ++i)
                    out[i] = coarseWork(i);
            },
            tbb::simple_partitioner());
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

BENCHMARK(BM_uthSpawnEmptyTasks)
    ->Arg(0)
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(uthTaskManager::c_idleSpinIterations)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_uthSpawnEmptyTasksBatched)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_tbbSpawnEmptyTasks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_serialCoarseLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_uthParallelCoarseLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_tbbParallelCoarseLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
