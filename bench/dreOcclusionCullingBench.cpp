// dreOcclusionCullingBench.cpp
// The occlusion buffer's per-frame work: the reprojection of a 128 x 72
// downscaled depth from the previous camera to the current one, and 10 000
// box tests against the result by the conservative triangle rasterizer,
// side by side with a plain test that scans each box's screen rectangle
// at the box's nearest depth.
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"
#include "scenegraph/nodes/PSSGCamera.h"

#include "BenchRenderSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace Tarvel;

namespace
{
constexpr uint32_t c_width = 128;
constexpr uint32_t c_height = 72;
constexpr uint32_t c_boxes = 10000;
constexpr float c_near = 1.0f;
constexpr float c_far = 2000.0f;

PSSG::PCamera makeCamera(float x, float z)
{
    return BenchRender::perspectiveCamera(c_near, c_far, PSSG::PMatrix4::translation(x, 0, z), 60.0f, 16.0f / 9.0f);
}

float reversedDepth(float distance) { return (c_far * c_near / distance - c_near) / (c_far - c_near); }

struct Scene
{
    Scene() : previous(makeCamera(0, 0)), current(makeCamera(0.5f, -1.0f))
    {
        // A wall 30 away over the left two thirds, open ground 400 away
        // beyond it, and a few empty texels.
        source.resize(c_width * c_height);
        for (uint32_t y = 0; y < c_height; ++y)
            for (uint32_t x = 0; x < c_width; ++x)
                source[y * c_width + x] =
                    (x * 7 + y * 13) % 97 == 0 ? 0.0f : reversedDepth(x < c_width * 2 / 3 ? 30.0f : 400.0f);
        occlusion.resize(c_width * c_height);
        work.resize(c_width * c_height);
        const dreOcclusionBuffer view{c_width, c_height, source.data()};
        dreOcclusionCulling::reproject(&view, previous, current, occlusion.data(), work.data(), c_width, c_height);

        std::mt19937 random(45);
        std::uniform_real_distribution<float> across(-80.0f, 80.0f), up(-25.0f, 25.0f), depth(-350.0f, -40.0f),
            size(0.5f, 6.0f);
        for (uint32_t i = 0; i < c_boxes; ++i)
        {
            const float x = across(random), y = up(random), z = depth(random), s = size(random);
            minima.push_back(PSSG::PVector4{x, y, z, 0});
            maxima.push_back(PSSG::PVector4{x + s, y + s, z + s, 0});
        }
    }

    PSSG::PCamera previous, current;
    std::vector<float> source, occlusion, work;
    std::vector<PSSG::PVector4> minima, maxima;
};

const Scene& scene()
{
    static const Scene s_scene;
    return s_scene;
}

// The plain test: the screen rectangle of the box's corners, every texel
// in it nearer than the box's nearest depth. A corner before the near
// plane answers visible.
bool rectangleOccluded(const PSSG::PMatrix4& device, const PSSG::PVector4& lo, const PSSG::PVector4& hi,
                       const dreOcclusionBuffer& buffer)
{
    float left = 1, right = -1, top = -1, bottom = 1, nearest = 0;
    const PSSG::PVector4* r = device.m_rows;
    for (uint32_t k = 0; k < 8; ++k)
    {
        const PSSG::PVector4 p = PSSG::boxCorner(lo, hi, k);
        const float w = p.x * r[0].w + p.y * r[1].w + p.z * r[2].w + r[3].w;
        const float z = (p.x * r[0].z + p.y * r[1].z + p.z * r[2].z + r[3].z) / w;
        if (!(w > 0.0f) || z > 1.0f)
            return false;
        const float x = (p.x * r[0].x + p.y * r[1].x + p.z * r[2].x + r[3].x) / w;
        const float y = (p.x * r[0].y + p.y * r[1].y + p.z * r[2].y + r[3].y) / w;
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::min(bottom, y);
        top = std::max(top, y);
        nearest = std::max(nearest, z);
    }
    auto clampUnit = [](float v) { return std::clamp(v, -1.0f, 1.0f); };
    const uint32_t x0 = uint32_t((clampUnit(left) + 1) * 0.5f * float(buffer.m_width));
    const uint32_t x1 =
        std::min(uint32_t(std::ceil((clampUnit(right) + 1) * 0.5f * float(buffer.m_width))), buffer.m_width);
    const uint32_t y0 = uint32_t((1 - clampUnit(top)) * 0.5f * float(buffer.m_height));
    const uint32_t y1 =
        std::min(uint32_t(std::ceil((1 - clampUnit(bottom)) * 0.5f * float(buffer.m_height))), buffer.m_height);
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            if (buffer.at(x, y) <= nearest)
                return false;
    return true;
}

void BM_OcclusionReprojection(benchmark::State& state)
{
    const Scene& s = scene();
    const dreOcclusionBuffer view{c_width, c_height, s.source.data()};
    std::vector<float> occlusion(c_width * c_height), work(c_width * c_height);
    for (auto _ : state)
    {
        dreOcclusionCulling::reproject(&view, s.previous, s.current, occlusion.data(), work.data(), c_width, c_height);
        benchmark::DoNotOptimize(occlusion.data());
    }
}
BENCHMARK(BM_OcclusionReprojection)->Unit(benchmark::kMicrosecond);

// Arg 0: the triangle rasterizer; 1: the plain rectangle scan.
void BM_OcclusionBoxTests(benchmark::State& state)
{
    const Scene& s = scene();
    const dreOcclusionBuffer buffer{c_width, c_height, s.occlusion.data()};
    const PSSG::PMatrix4& clip = s.current.getViewProjectionMatrix();
    const PSSG::PMatrix4& device = s.current.getDeviceViewProjectionMatrix();
    const bool plain = state.range(0) != 0;
    uint32_t occluded = 0;
    for (auto _ : state)
    {
        occluded = 0;
        for (uint32_t i = 0; i < c_boxes; ++i)
            occluded += plain ? rectangleOccluded(device, s.minima[i], s.maxima[i], buffer)
                              : dreOcclusionCulling::isBoxOccluded(clip, s.minima[i], s.maxima[i], &buffer);
        benchmark::DoNotOptimize(occluded);
    }
    state.counters["occluded"] = double(occluded);
}
BENCHMARK(BM_OcclusionBoxTests)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
