// The critical section of the Win32 stand-in against std::mutex on the
// pattern of the engine's heap and queue locks: many threads, each taking
// the lock for a short piece of work on shared data, then working a little
// on their own.
#include "platform/win32/plCriticalSection.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>

namespace
{
// Work under the lock: a few cache lines of shared state, as a size class's
// list links and counters are.
struct Shared
{
    uint64_t counters[16] = {};
};

inline void shortWork(Shared& shared, uint64_t value)
{
    for (uint64_t& counter : shared.counters)
        counter += value;
}

inline uint64_t privateWork(uint64_t seed)
{
    for (int i = 0; i < 32; ++i)
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed;
}

struct StandIn
{
    Platform::plCriticalSection section;
    StandIn() { section.initialize(); }
    ~StandIn() { section.destroy(); }
    void lock() { section.enter(); }
    void unlock() { section.leave(); }
};

struct StdMutex
{
    std::mutex mutex;
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }
};

template <typename Lock>
void BM_LockedWork(benchmark::State& state)
{
    static Lock s_lock;
    static Shared s_shared;
    uint64_t seed = uint64_t(state.thread_index()) + 1;
    for (auto _ : state)
    {
        s_lock.lock();
        shortWork(s_shared, seed);
        s_lock.unlock();
        seed = privateWork(seed);
        benchmark::DoNotOptimize(seed);
    }
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(BM_LockedWork<StandIn>)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_LockedWork<StdMutex>)->Threads(1)->Threads(8)->UseRealTime();
