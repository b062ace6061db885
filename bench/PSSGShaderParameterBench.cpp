// Per-frame parameter writes: a renderer sets every matrix and vector of an
// instance's parameter block each frame. Once the slots hold their own
// pooled values the setters should be plain 64-byte copies, and copying a
// whole block (a new instance of a material) should cost a pool pop per
// value, never a trip to the general heap.
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/shading/PSSGShaderParameter.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int32_t kParameters = 32;

void BM_ShaderParameterFrameWrites(benchmark::State& state)
{
    PSSG::PShaderParameterBlock block;
    block.resize(kParameters);
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kParameters; i += 2)
        {
            matrix[12] += 1.0f;
            block.setMatrix4(i, matrix, PSSG::PSHADERPARAM_MATRIX, PSSG::PDATATYPE_FLOAT4X4);
            block.setVector4(i + 1, matrix + 12, PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4);
        }
        benchmark::DoNotOptimize(block.getChangeCount());
    }
    state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_ShaderParameterFrameWrites);

void BM_ShaderParameterBlockCopy(benchmark::State& state)
{
    PSSG::PShaderParameterBlock source;
    source.resize(kParameters);
    const float vector[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    for (int32_t i = 0; i < kParameters; ++i)
        source.setVector4(i, vector, PSSG::PSHADERPARAM_CONSTANT, PSSG::PDATATYPE_FLOAT4);
    PSSG::PShaderParameterBlock copy;
    for (auto _ : state)
    {
        copy.copyFrom(source, nullptr, nullptr);
        benchmark::DoNotOptimize(copy.getValue(0));
    }
    state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_ShaderParameterBlockCopy);
} // namespace
