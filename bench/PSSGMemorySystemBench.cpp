// The engine heap against glibc malloc and mimalloc on the same allocation
// patterns. mimalloc is loaded with dlopen(RTLD_LOCAL) and reached through
// mi_malloc/mi_free only, so it cannot replace malloc for the process and the
// glibc figures stay glibc's.
#include "scenegraph/os/PSSGMemorySystem.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <random>
#include <thread>
#include <vector>

namespace
{
struct Mimalloc
{
    void* (*malloc)(size_t) = nullptr;
    void (*free)(void*) = nullptr;
    bool (*isInHeap)(const void*) = nullptr;
    bool loaded = false;
};

const Mimalloc& mimalloc()
{
    static const Mimalloc s_mimalloc = []
    {
        Mimalloc m;
        void* library = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return m;
        m.malloc = reinterpret_cast<void* (*)(size_t)>(dlsym(library, "mi_malloc"));
        m.free = reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free"));
        m.isInHeap = reinterpret_cast<bool (*)(const void*)>(dlsym(library, "mi_is_in_heap_region"));
        m.loaded = m.malloc != nullptr && m.free != nullptr;
        // The comparison is meaningless if plain malloc now lands in mimalloc.
        if (m.loaded && m.isInHeap != nullptr)
        {
            void* probe = std::malloc(64);
            if (m.isInHeap(probe))
            {
                std::fprintf(stderr, "mimalloc overrides malloc in this process; glibc figures would be wrong\n");
                std::abort();
            }
            std::free(probe);
        }
        return m;
    }();
    return s_mimalloc;
}

struct EngineHeap
{
    static bool ready(benchmark::State&)
    {
        PSSG::PMemorySystem::s_create();
        return true;
    }
    static void* allocate(size_t size) { return PSSG::PMemorySystem::allocate(size, 16); }
    static void release(void* block) { PSSG::PMemorySystem::free(block); }
};

// The heap in a process that has started a thread, as the engine always
// has: the locks then take their atomic instructions (while a process has a
// single thread they skip them, as the C runtime's do). Registered after the
// other single-thread figures, which keep the single-thread state.
struct EngineHeapThreaded
{
    static bool ready(benchmark::State& state)
    {
        static const bool s_started = []
        {
            std::thread([] {}).join();
            return true;
        }();
        (void)s_started;
        return EngineHeap::ready(state);
    }
    static void* allocate(size_t size) { return EngineHeap::allocate(size); }
    static void release(void* block) { EngineHeap::release(block); }
};

// PMalloc as the engine calls it: the heap plus the 0xCD fill.
struct EnginePMalloc
{
    static bool ready(benchmark::State& state) { return EngineHeap::ready(state); }
    static void* allocate(size_t size) { return PSSG::PMalloc(size); }
    static void release(void* block) { PSSG::PFree(block); }
};

struct Glibc
{
    static bool ready(benchmark::State&) { return true; }
    static void* allocate(size_t size) { return std::malloc(size); }
    static void release(void* block) { std::free(block); }
};

struct MiMalloc
{
    static bool ready(benchmark::State& state)
    {
        if (!mimalloc().loaded)
            state.SkipWithError("libmimalloc.so.2 not found");
        return mimalloc().loaded;
    }
    static void* allocate(size_t size) { return mimalloc().malloc(size); }
    static void release(void* block) { mimalloc().free(block); }
};

// A fixed stream of (slot, size) steps, so every allocator sees the same work.
struct Step
{
    uint32_t slot;
    uint32_t size;
};

constexpr uint32_t c_slots = 1024;
constexpr uint32_t c_steps = 1 << 16;

std::vector<Step> makeSteps(uint32_t seed, bool mixed)
{
    std::mt19937 random(seed);
    std::vector<Step> steps(c_steps);
    for (Step& step : steps)
    {
        step.slot = random() % c_slots;
        if (!mixed)
        {
            step.size = 16 + random() % (512 - 16 + 1);
            continue;
        }
        // Mostly small, some medium, a few up to 64 KiB: the engine's mix.
        const uint32_t kind = random() % 100;
        step.size = kind < 75 ? 16 + random() % 497 : kind < 95 ? 513 + random() % 3584 : 4097 + random() % 61440;
    }
    return steps;
}

// Frees one slot and refills it, over a working set of c_slots live blocks.
template <typename Allocator>
void churn(benchmark::State& state, bool mixed)
{
    if (!Allocator::ready(state))
        return;
    const std::vector<Step> steps = makeSteps(1234 + uint32_t(state.thread_index()), mixed);
    std::vector<void*> slots(c_slots);
    for (uint32_t i = 0; i < c_slots; ++i)
        slots[i] = Allocator::allocate(steps[i].size);
    uint32_t next = 0;
    for (auto _ : state)
    {
        const Step& step = steps[next];
        next = (next + 1) & (c_steps - 1);
        Allocator::release(slots[step.slot]);
        auto* block = static_cast<char*>(Allocator::allocate(step.size));
        block[0] = 1;
        slots[step.slot] = block;
        benchmark::DoNotOptimize(block);
    }
    for (void* block : slots)
        Allocator::release(block);
    state.SetItemsProcessed(state.iterations());
}

template <typename Allocator>
void BM_SmallChurn(benchmark::State& state)
{
    churn<Allocator>(state, false);
}
template <typename Allocator>
void BM_MixedChurn(benchmark::State& state)
{
    churn<Allocator>(state, true);
}
// Same small churn on 8 threads at once, each with its own working set.
template <typename Allocator>
void BM_SmallChurnThreads(benchmark::State& state)
{
    churn<Allocator>(state, false);
}

} // namespace

BENCHMARK(BM_SmallChurn<EngineHeap>);
BENCHMARK(BM_SmallChurn<EnginePMalloc>);
BENCHMARK(BM_SmallChurn<Glibc>);
BENCHMARK(BM_SmallChurn<MiMalloc>);
BENCHMARK(BM_MixedChurn<EngineHeap>);
BENCHMARK(BM_MixedChurn<Glibc>);
BENCHMARK(BM_MixedChurn<MiMalloc>);
BENCHMARK(BM_SmallChurn<EngineHeapThreaded>);
BENCHMARK(BM_MixedChurn<EngineHeapThreaded>);
BENCHMARK(BM_SmallChurnThreads<EngineHeap>)->Threads(8)->UseRealTime();
BENCHMARK(BM_SmallChurnThreads<Glibc>)->Threads(8)->UseRealTime();
BENCHMARK(BM_SmallChurnThreads<MiMalloc>)->Threads(8)->UseRealTime();
