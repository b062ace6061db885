// The trigger system's cells: point queries (box, sphere, cylinder) over
// 100,000 points and point queries over 10,000 boxes, each with the 4-wide
// SIMD first pass (arg 1) against the scalar one (arg 0) in the same run.
// The SIMD path must not be slower.
#include "engine/world/worldgame/wgaGrid.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace Tarvel;

constexpr uint32_t kPoints = 100000;
constexpr uint32_t kBoxes = 10000;
// Queries per iteration, spread over the world.
constexpr uint32_t kQueries = 16;
// Half the side of the world: x and y run from -1000 to 1000, while z is scaled down to -100 to
// 100.
constexpr float kWorld = 1000.0f;

struct PointWorld
{
    // The handles outlive the cell, which empties them when it goes.
    std::vector<wgaPointGridObjectHandle> m_handles{kPoints};
    wgaPointGridCell m_cell;
    std::vector<PSSG::PVector4> m_centres;

    // The fixed seed gives the same points and centres in each run, so the SIMD and scalar passes
    // search identical data. Braced initialisers evaluate left to right, which also fixes the
    // order of the draws as x, y, z.
    PointWorld()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> coordinate(-kWorld, kWorld);
        for (uint32_t i = 0; i < kPoints; ++i)
            m_cell.add(PSSG::PVector4{coordinate(random), coordinate(random), coordinate(random) * 0.1f, 0.0f},
                       1u << (i % 32), &m_handles[i]);
        for (uint32_t i = 0; i < kQueries; ++i)
            m_centres.push_back(PSSG::PVector4{coordinate(random), coordinate(random), 0.0f, 0.0f});
    }
};

// The handles are declared before the cell here too: members are destroyed in reverse order, so
// the cell goes first, while its handles still exist.
struct BoxWorld
{
    std::vector<wgaBoxGridObjectHandle> m_handles{kBoxes};
    wgaBoxGridCell m_cell;
    std::vector<PSSG::PVector4> m_points;

    BoxWorld()
    {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> coordinate(-kWorld, kWorld);
        for (uint32_t i = 0; i < kBoxes; ++i)
        {
            // 0.6 and 0.8 are a cosine and sine (0.36 + 0.64 = 1), turning the box about z. The
            // first two rows become (12, 16, 0) and (-8, 6, 0), of lengths 20 and 10 and still at
            // right angles.
            const float c = 0.6f, s = 0.8f;
            const PSSG::PMatrix4 box{{{c * 20, s * 20, 0, 0},
                                      {-s * 10, c * 10, 0, 0},
                                      {0, 0, 15, 0},
                                      {coordinate(random), coordinate(random), coordinate(random) * 0.1f, 1}}};
            // Each box carries bit 31, the one the query asks for, plus one of bits 0 to 30. The
            // modulus is 31, not 32, so the second bit never falls on bit 31.
            m_cell.add(box, 0x80000000u | (1u << (i % 31)), &m_handles[i]);
        }
        for (uint32_t i = 0; i < kQueries; ++i)
            m_points.push_back(PSSG::PVector4{coordinate(random), coordinate(random), 0.0f, 0.0f});
    }
};

// Built on first use, which runPointQueries reaches before its timed loop.
PointWorld& points()
{
    static std::unique_ptr<PointWorld> s_world = std::make_unique<PointWorld>();
    return *s_world;
}

BoxWorld& boxes()
{
    static std::unique_ptr<BoxWorld> s_world = std::make_unique<BoxWorld>();
    return *s_world;
}

// The query is a template parameter, so the compiler can inline the lambda instead of adding an
// indirect call to each measurement.
template <typename Query>
void runPointQueries(benchmark::State& state, Query query)
{
    PointWorld& world = points();
    // The SIMD switch lives outside the benchmark and would affect those that run later, so its
    // old value is kept and put back after the loop.
    const bool wasSimd = wgaIsGridSimd();
    wgaSetGridSimd(state.range(0) != 0);
    wgaPointGridCell::Results found;
    for (auto _ : state)
    {
        for (const PSSG::PVector4& centre : world.m_centres)
        {
            // One result object serves all the queries; without the clear, hits from earlier
            // centres would pile up in it.
            found.clear();
            query(world.m_cell, found, centre);
            benchmark::DoNotOptimize(found.data());
        }
    }
    wgaSetGridSimd(wasSimd);
    // An item is one point considered by one query, found or not: 16 x 100,000 = 1.6 million per
    // iteration.
    state.SetItemsProcessed(state.iterations() * int64_t(kQueries) * kPoints);
}

void BM_PointCellBox(benchmark::State& state)
{
    runPointQueries(state,
                    [](const wgaPointGridCell& cell, wgaPointGridCell::Results& found, const PSSG::PVector4& c) {
                        cell.queryBox(found, 0xFFFFFFFFu, {c.x - 50, c.y - 50, -20, 0}, {c.x + 50, c.y + 50, 20, 0});
                    });
}
BENCHMARK(BM_PointCellBox)->Arg(1)->Arg(0);

void BM_PointCellSphere(benchmark::State& state)
{
    runPointQueries(state, [](const wgaPointGridCell& cell, wgaPointGridCell::Results& found, const PSSG::PVector4& c)
                    { cell.querySphere(found, 0xFFFFFFFFu, c, 2500.0f); });
}
BENCHMARK(BM_PointCellSphere)->Arg(1)->Arg(0);

void BM_PointCellCylinder(benchmark::State& state)
{
    runPointQueries(state,
                    [](const wgaPointGridCell& cell, wgaPointGridCell::Results& found, const PSSG::PVector4& c) {
                        // Takes the same bounds as the box query and the same centre and 2500 as
                        // the sphere query, so the three timings are for comparable regions.
                        cell.queryCylinder(found, 0xFFFFFFFFu, {c.x - 50, c.y - 50, -20, 0},
                                           {c.x + 50, c.y + 50, 20, 0}, c, 2500.0f);
                    });
}
BENCHMARK(BM_PointCellCylinder)->Arg(1)->Arg(0);

void BM_BoxCellPoint(benchmark::State& state)
{
    BoxWorld& world = boxes();
    const bool wasSimd = wgaIsGridSimd();
    wgaSetGridSimd(state.range(0) != 0);
    wgaBoxGridCell::Results found;
    for (auto _ : state)
    {
        for (const PSSG::PVector4& point : world.m_points)
        {
            found.clear();
            world.m_cell.queryPoint(found, 0x80000000u, point);
            benchmark::DoNotOptimize(found.data());
        }
    }
    wgaSetGridSimd(wasSimd);
    // Counts box and point pairs: 16 x 10,000 = 160,000 per iteration.
    state.SetItemsProcessed(state.iterations() * int64_t(kQueries) * kBoxes);
}
BENCHMARK(BM_BoxCellPoint)->Arg(1)->Arg(0);
} // namespace
