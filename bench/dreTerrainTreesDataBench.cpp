// The terrain's tree radius queries: 100,000 instances of one model spread
// over the default terrain (1024 x 1024 terrain units), queried through the
// bucket grid of 400 world units (arg 1) against a scan of every instance
// (arg 0) in the same run, at a brush-sized and a wide radius.
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/terrain/dreTerrainTrees.h"
#include "scenegraph/init/PSSGInitialise.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace Tarvel;

constexpr uint32_t kInstances = 100000;
constexpr uint32_t kQueries = 64;
// Half the default terrain's side in world units.
constexpr float kHalfSide = 51200.0f;

struct Forest
{
    std::unique_ptr<dnoTerrain> m_terrain;
    std::unique_ptr<dreTerrainTreesData> m_data;
    std::vector<PSSG::PVector4> m_centres;

    Forest()
    {
        m_terrain = std::make_unique<dnoTerrain>(nullptr, "terrain");
        m_data = std::make_unique<dreTerrainTreesData>(nullptr, "trees");
        (void)m_data->addTreeModel("oak.pgz", nullptr);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> coordinate(-kHalfSide, kHalfSide);
        for (uint32_t i = 0; i < kInstances; ++i)
            (void)m_data->addTreeInstance(0, PSSG::PMatrix4::translation(coordinate(random), coordinate(random), 0.0f));
        for (uint32_t i = 0; i < kQueries; ++i)
            m_centres.push_back(PSSG::PVector4{coordinate(random), coordinate(random), 0.0f, 1.0f});
    }
};

Forest* benchForest()
{
    static Forest* s_forest = []() -> Forest*
    {
        if (PSSG::initialize() != PSSG::PE_RESULT_NO_ERROR)
            return nullptr;
        return new Forest();
    }();
    return s_forest;
}

void BM_TerrainTreesRadiusQuery(benchmark::State& state)
{
    Forest* forest = benchForest();
    if (forest == nullptr)
    {
        state.SkipWithError("no scene graph");
        return;
    }
    const bool grid = state.range(0) != 0;
    const float radius = float(state.range(1));
    CommonCore::tvVector<uint32_t> found;
    for (auto _ : state)
    {
        for (const PSSG::PVector4& centre : forest->m_centres)
        {
            found.clear();
            if (grid)
                forest->m_data->findInstancesInRadius(*forest->m_terrain, 0, centre, radius, found);
            else
                forest->m_data->findInstancesInRadiusLinear(0, centre, radius, found);
            benchmark::DoNotOptimize(found.size());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
}
BENCHMARK(BM_TerrainTreesRadiusQuery)
    ->ArgNames({"grid", "radius"})
    ->Args({0, 500})
    ->Args({1, 500})
    ->Args({0, 5000})
    ->Args({1, 5000});

} // namespace
