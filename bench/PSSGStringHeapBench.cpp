// Short-string churn: the string heap against the engine heap. Each thread
// keeps a window of live 8-64 byte texts and, per iteration, frees one and
// allocates a new one, the pattern of names created and dropped while
// databases load and unload.
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStringHeap.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr size_t kWindow = 4096;

std::vector<size_t> textSizes()
{
    std::mt19937 random(1234);
    std::vector<size_t> sizes(kWindow);
    for (size_t& size : sizes)
        size = 8 + random() % 57;
    return sizes;
}

// The order in which window slots are replaced: oldest first, or random
// (which leaves the pages fragmented, so the free-list walks grow).
std::vector<size_t> slotOrder(bool random)
{
    std::vector<size_t> order(kWindow);
    std::mt19937 generator(99);
    for (size_t i = 0; i < kWindow; ++i)
        order[i] = random ? generator() % kWindow : i;
    return order;
}

template <typename Allocate, typename Free>
void churn(benchmark::State& state, Allocate allocate, Free release)
{
    const std::vector<size_t> sizes = textSizes();
    const std::vector<size_t> order = slotOrder(state.range(0) != 0);
    std::vector<char*> live(kWindow);
    for (size_t i = 0; i < kWindow; ++i)
        live[i] = allocate(sizes[i]);
    size_t step = 0;
    for (auto _ : state)
    {
        const size_t slot = order[step];
        release(live[slot]);
        char* text = allocate(sizes[step]);
        text[0] = 'n';
        benchmark::DoNotOptimize(text);
        live[slot] = text;
        step = (step + 1) % kWindow;
    }
    for (char* text : live)
        release(text);
    state.SetItemsProcessed(state.iterations());
}

void BM_StringHeapChurn(benchmark::State& state)
{
    PSSG::PStringHeap2::s_create();
    PSSG::PStringHeap2* heap = PSSG::PStringHeap2::s_get();
    churn(
        state, [heap](size_t size) { return static_cast<char*>(heap->allocate(size)); },
        [heap](char* text) { heap->free(text); });
}

void BM_EngineHeapChurn(benchmark::State& state)
{
    churn(
        state, [](size_t size) { return static_cast<char*>(PSSG::PMalloc(size)); },
        [](char* text) { PSSG::PFree(text); });
}

// Freeing a whole window at once: one lock for the string heap's batch free.
void BM_StringHeapBatchFree(benchmark::State& state)
{
    PSSG::PStringHeap2::s_create();
    PSSG::PStringHeap2* heap = PSSG::PStringHeap2::s_get();
    const std::vector<size_t> sizes = textSizes();
    std::vector<const char*> live(kWindow);
    for (auto _ : state)
    {
        for (size_t i = 0; i < kWindow; ++i)
            live[i] = static_cast<char*>(heap->allocate(sizes[i]));
        heap->freeMultiple(live.data(), static_cast<uint32_t>(kWindow));
    }
    state.SetItemsProcessed(state.iterations() * kWindow);
}

void BM_EngineHeapWindowFree(benchmark::State& state)
{
    const std::vector<size_t> sizes = textSizes();
    std::vector<void*> live(kWindow);
    for (auto _ : state)
    {
        for (size_t i = 0; i < kWindow; ++i)
            live[i] = PSSG::PMalloc(sizes[i]);
        for (void* block : live)
            PSSG::PFree(block);
    }
    state.SetItemsProcessed(state.iterations() * kWindow);
}
} // namespace

// Argument: 0 replaces the oldest text, 1 a random one.
BENCHMARK(BM_StringHeapChurn)->Arg(0)->Arg(1)->ThreadRange(1, 4)->UseRealTime();
BENCHMARK(BM_EngineHeapChurn)->Arg(0)->Arg(1)->ThreadRange(1, 4)->UseRealTime();
BENCHMARK(BM_StringHeapBatchFree);
BENCHMARK(BM_EngineHeapWindowFree);
