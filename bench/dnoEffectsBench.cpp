// Per-frame geometry of the display effects: every lightning bolt is made
// afresh each frame from its 52-byte block (a short and the longest bolt,
// items are vertices), and a ground patch's grid is laid out again whenever
// its box or density is edited (a default 50 m patch and a dense one, items
// are triangles). Neither may allocate per bolt or grow worse than linearly.
#include "engine/display/displaynodes/effects/dnoFxLightningBolt.h"
#include "engine/display/displaynodes/effects/dnoPatch.h"
#include "engine/display/displayparticle/dpaPatchRender.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
void BM_LightningBoltGenerate(benchmark::State& state)
{
    Tarvel::dnoBoltConstants constants;
    constants.segmentLength = 100.0f;
    constants.frequency = 500.0f;
    constants.speed = 1000.0f;
    constants.displacement = 100.0f;
    constants.radius = 20.0f;
    constants.end[0] = float(state.range(0)) * 100.0f;
    uint8_t block[Tarvel::c_boltConstantsSize];
    auto geometry = std::make_unique<Tarvel::dnoBoltGeometry>();
    for (auto _ : state)
    {
        constants.phase += 1.0f;
        Tarvel::writeBoltConstants(constants, block);
        Tarvel::generateBolt(block, *geometry);
        benchmark::DoNotOptimize(geometry->m_positions);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(geometry->m_vertexCount));
}
// 1 and 64 segments.
BENCHMARK(BM_LightningBoltGenerate)->Arg(1)->Arg(64);

void BM_PatchGridLayout(benchmark::State& state)
{
    const auto cells = uint32_t(state.range(0));
    const PSSG::PVector4 low{-2500.0f, -2500.0f, -1000.0f, 0.0f};
    const PSSG::PVector4 high{2500.0f, 2500.0f, 1000.0f, 0.0f};
    Tarvel::dpaPatchGridBuilder grid;
    for (auto _ : state)
    {
        if (!Tarvel::dnoPatch::s_layOutGrid(grid, cells, cells, low, high))
        {
            state.SkipWithError("the grid could not be reserved");
            break;
        }
        benchmark::DoNotOptimize(grid.getIndices());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(cells) * cells * 2);
}
// The default patch (50 x 50 cells) and a dense one.
BENCHMARK(BM_PatchGridLayout)->Arg(50)->Arg(500);
} // namespace
