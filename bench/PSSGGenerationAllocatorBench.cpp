// Per-frame scratch: a frame's worth of small allocations from the
// generation allocator against the engine heap (allocate, then free all at
// the frame's end). The allocator should stay a pointer bump once its ring
// has grown to cover four generations.
#include "scenegraph/os/PSSGGenerationAllocator.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int32_t kAllocationsPerFrame = 1024;

size_t sizeOf(int32_t i) { return size_t(16 + (i * 37) % 240); }

void BM_GenerationAllocatorFrame(benchmark::State& state)
{
    PSSG::PGenerationAllocator allocator;
    allocator.init(131072);
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kAllocationsPerFrame; ++i)
            benchmark::DoNotOptimize(allocator.allocate(sizeOf(i)));
        allocator.nextGeneration();
    }
    state.SetItemsProcessed(state.iterations() * kAllocationsPerFrame);
}
BENCHMARK(BM_GenerationAllocatorFrame);

void BM_EngineHeapFrame(benchmark::State& state)
{
    std::vector<void*> blocks(kAllocationsPerFrame);
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kAllocationsPerFrame; ++i)
            blocks[size_t(i)] = PSSG::PMalloc(sizeOf(i));
        for (void* block : blocks)
            PSSG::PFree(block);
    }
    state.SetItemsProcessed(state.iterations() * kAllocationsPerFrame);
}
BENCHMARK(BM_EngineHeapFrame);
} // namespace
