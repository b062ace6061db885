// dreTerrainUndergrowthBench.cpp
// The undergrowth of one 16 x 16 zone: the generation of three parameters
// of one layer at density 4 (64 x 64 cells shared in thirds) over a flat
// terrain whose texels show the material half blended, and the re-sort of
// the generated instances by distance to a viewer through index records
// against std::sort of the same matrices by the same key.
#include "engine/display/displayrender/terrain/dreTerrainUndergrowthZone.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
using namespace Tarvel;

class BenchSurface : public dreUndergrowthSurface
{
public:
    // Every one of the 129 * 129 control texels holds the same value, 1 << 5 = 32, so the material
    // choice is alike over the whole zone and only the blend texels vary.
    BenchSurface() : m_texels(129 * 129, uint16_t(0 | (1 << 5))), m_blendTexels(64 * 64)
    {
        // The cast keeps the low eight bits: texel 36 holds 252 and texel 37 holds 259 - 256 = 3.
        // As 7 is odd, each run of 256 texels takes every byte value once, 16 times over the 4096
        // texels.
        for (uint32_t i = 0; i < m_blendTexels.size(); ++i)
            m_blendTexels[i] = uint8_t(i * 7);
        // The inherited pointers borrow this object's own vectors. A copied surface would still
        // point into the source's vectors, so pass it by reference and do not resize them after
        // this.
        m_control = m_texels.data();
        m_controlWidth = m_controlHeight = 129;
        m_spacing = 0.5f;
        m_blend = m_blendTexels.data();
        m_blendWidth = m_blendHeight = 64;
        m_minHeight = 0.0f;
        m_maxHeight = 10.0f;
    }
    float heightAt(float u, float v) const override { return 0.5f * (u + v); }
    // The normal and the slope are constants, so these queries add next to nothing to the measured
    // generation.
    PSSG::PVector4 normalAt(float, float) const override { return {0.1f, 0.2f, 0.97f, 0.0f}; }
    void slopeAt(float, float, float& gx, float& gy) const override
    {
        gx = 0.1f;
        gy = 0.2f;
    }

    std::vector<uint16_t> m_texels;
    std::vector<uint8_t> m_blendTexels;
};

const dreUndergrowthZoneShape c_zone{8.0f, -8.0f, 16.0f, 16.0f};

struct Generated
{
    std::vector<CommonCore::tvVector<PSSG::PMatrix4>> m_matrices;
    uint32_t m_count = 0;
};

Generated generateZone(const BenchSurface& surface)
{
    std::vector<dreUndergrowthGeneration> parameters(3);
    for (uint32_t i = 0; i < 3; ++i)
    {
        parameters[i].m_density = 4.0f;
        parameters[i].m_layerId = 1;
        parameters[i].m_layerRatio = 1.0f / 3.0f;
        parameters[i].m_scaleMin = 0.5f;
        parameters[i].m_scaleMax = 1.5f;
        parameters[i].m_standingBehavior = int32_t(i);
    }
    // The list holds addresses of the vector's elements; growing the vector after this line would
    // leave them dangling.
    const dreUndergrowthGeneration* list[3] = {&parameters[0], &parameters[1], &parameters[2]};
    const uint8_t flags[3] = {1, 1, 1};
    Generated generated;
    // The generator gets a bare pointer to the vectors, so one per parameter has to exist before
    // the call.
    generated.m_matrices.resize(3);
    dreUndergrowthPass pass;
    dreUndergrowthGenerateMaterial(pass, 42, 0, false, dreUndergrowthMaterialMask(surface, c_zone), list, flags, 3,
                                   c_zone, surface, generated.m_matrices.data());
    for (const auto& m : generated.m_matrices)
        generated.m_count += m.size();
    return generated;
}

void BM_UndergrowthGenerateZone(benchmark::State& state)
{
    const BenchSurface surface;
    uint32_t count = 0;
    for (auto _ : state)
    {
        // The parameters, the material mask and the release of the previous result are inside the
        // measured time; only the surface is built beforehand.
        Generated generated = generateZone(surface);
        count = generated.m_count;
        benchmark::DoNotOptimize(generated.m_matrices.data());
    }
    state.counters["instances"] = double(count);
}
BENCHMARK(BM_UndergrowthGenerateZone);

// The viewer in zone-root coordinates, away from the zone.
const PSSG::PVector4 c_viewer{-2500.0f, 1200.0f, 300.0f, 0.0f};

void BM_UndergrowthResortIndexRecords(benchmark::State& state)
{
    const BenchSurface surface;
    const Generated generated = generateZone(surface);
    for (auto _ : state)
    {
        state.PauseTiming();
        // Each round starts from the generated order again; without the fresh copy, later rounds
        // would sort input that is already sorted. The copy itself is not timed.
        std::vector<CommonCore::tvVector<PSSG::PMatrix4>> matrices = generated.m_matrices;
        state.ResumeTiming();
        for (auto& model : matrices)
            dreUndergrowthSortByDistance(model, c_viewer);
        benchmark::DoNotOptimize(matrices.data());
    }
}
BENCHMARK(BM_UndergrowthResortIndexRecords);

void BM_UndergrowthResortStdSortMatrices(benchmark::State& state)
{
    const BenchSurface surface;
    const Generated generated = generateZone(surface);
    // The squared distance orders like the distance, without the root. It is computed twice per
    // comparison, and the sort moves whole matrices.
    auto key = [](const PSSG::PMatrix4& m)
    {
        const float dx = m.m_rows[3].x - c_viewer.x, dy = m.m_rows[3].y - c_viewer.y, dz = m.m_rows[3].z - c_viewer.z;
        return dx * dx + dy * dy + dz * dz;
    };
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<CommonCore::tvVector<PSSG::PMatrix4>> matrices = generated.m_matrices;
        state.ResumeTiming();
        for (auto& model : matrices)
            std::sort(model.begin(), model.end(),
                      [&](const PSSG::PMatrix4& a, const PSSG::PMatrix4& b) { return key(a) < key(b); });
        benchmark::DoNotOptimize(matrices.data());
    }
}
BENCHMARK(BM_UndergrowthResortStdSortMatrices);

} // namespace
