// One batch of small jobs through each pool discipline, as the modifier
// networks hand them over every frame: add, kick, wait. The striped pool
// takes no lock per job; the batched and ring pools do.
#include "scenegraph/os/PSSGThreadPool.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
class SumJob : public PSSG::PThreadPoolJob
{
public:
    void run(void* scratch, uint32_t scratchSize) override
    {
        auto* values = static_cast<uint32_t*>(scratch);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 256 && i < scratchSize / 4; ++i)
            sum += values[i] = i * 3u;
        m_sum = sum;
    }
    uint32_t m_sum = 0;
};

template <typename Pool>
void BM_PoolBatch(benchmark::State& state)
{
    const uint32_t jobCount = uint32_t(state.range(0));
    Pool pool(4, 2048, PSSG::PTHREAD_PRIORITY_NORMAL);
    pool.start(65536, 0, PSSG::PThreadPool::c_workerNamePrefix);
    std::vector<SumJob> jobs(jobCount);
    for (auto _ : state)
    {
        for (SumJob& job : jobs)
            pool.addJob(&job);
        pool.kick();
        for (SumJob& job : jobs)
            pool.waitForJob(&job);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(jobCount));
}
BENCHMARK(BM_PoolBatch<PSSG::PThreadPoolStriped>)->Arg(16)->Arg(256)->UseRealTime();
BENCHMARK(BM_PoolBatch<PSSG::PThreadPoolBatched>)->Arg(16)->Arg(256)->UseRealTime();
BENCHMARK(BM_PoolBatch<PSSG::PThreadPoolRing>)->Arg(16)->Arg(256)->UseRealTime();
} // namespace
