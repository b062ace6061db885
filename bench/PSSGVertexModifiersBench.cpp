// Processor-side vertex work: skinning a mesh and compressing its streams
// happen every frame for every skinned mesh drawn, so both must stay single
// passes over packed arrays with no allocation (items are vertices).
#include "scenegraph/modifiers/PSSGStreamCompression.h"
#include "scenegraph/modifiers/PSSGVertexModifiers.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
// Compares names exactly, one after another, and returns null if none matches. The caller uses the
// result at once, so the name has to be in the table.
PSSG::PModifier* modifierNamed(const char* name)
{
    for (uint32_t i = 0; i < PSSG::PVertexModifiers::c_count; ++i)
    {
        if (std::strcmp(PSSG::PVertexModifiers::get(i)->getName(), name) == 0)
            return PSSG::PVertexModifiers::get(i);
    }
    return nullptr;
}

void BM_SkinPositionsAndNormals(benchmark::State& state)
{
    const auto count = static_cast<uint32_t>(state.range(0));
    constexpr uint32_t joints = 64;
    // The palette is one block of bytes: a header whose first four bytes hold the joint count,
    // then the matrices packed one after another.
    std::vector<uint8_t> palette(PSSG::PVertexModifiers::c_paletteHeaderSize + joints * sizeof(PSSG::PMatrix4));
    std::memcpy(palette.data(), &joints, 4);
    for (uint32_t j = 0; j < joints; ++j)
    {
        PSSG::PMatrix4 m = PSSG::PMatrix4::identity();
        // Row 3 holds the translation, so joint j shifts x by j and no two joints are alike.
        m.m_rows[3].x = float(j);
        std::memcpy(palette.data() + PSSG::PVertexModifiers::c_paletteHeaderSize + j * 64, &m, 64);
    }
    // Four weights of 0.25 per vertex add up to 1.
    std::vector<float> positions(count * 3, 1.0f), normals(count * 3, 0.5f), weights(count * 4, 0.25f);
    std::vector<uint8_t> indices(count * 4);
    // Vertex 0 uses joints 0 to 3 and vertex 16 is back at joint 0. The values stay below 64, so
    // they fit in a byte.
    for (uint32_t i = 0; i < count * 4; ++i)
        indices[i] = uint8_t(i % joints);
    std::vector<float> outPositions(count * 3), outNormals(count * 3);
    const void* inputs[] = {positions.data(), normals.data(), weights.data(), indices.data()};
    void* outputs[] = {outPositions.data(), outNormals.data()};
    // Looked up before the loop, so the string comparisons aren't timed.
    PSSG::PModifierProcessFunction skin = modifierNamed("Skin")->getProcessFunction();
    for (auto _ : state)
    {
        skin(palette.data(), count, inputs, outputs, nullptr);
        benchmark::DoNotOptimize(outPositions.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SkinPositionsAndNormals)->Arg(10000);

void BM_CompressFloat3ToHalf3(benchmark::State& state)
{
    const auto count = static_cast<uint32_t>(state.range(0));
    std::vector<float> in(count * 3);
    // With 10,000 vertices the values run from 0 to about 30, well within the range of a half
    // float.
    for (uint32_t i = 0; i < count * 3; ++i)
        in[i] = float(i) * 0.001f;
    std::vector<uint16_t> out(count * 3);
    const void* inputs[] = {in.data()};
    void* outputs[] = {out.data()};
    PSSG::PModifierProcessFunction compress = PSSG::float3ToHalf3Modifier.getProcessFunction();
    for (auto _ : state)
    {
        compress(nullptr, count, inputs, outputs, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CompressFloat3ToHalf3)->Arg(10000);
} // namespace
