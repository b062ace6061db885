// dreShadowCasterCollectionBench.cpp
// The shadow-caster collection of 100 000 render nodes against nine
// shadow splits: one pass that tests each candidate against all nine views
// and classifies it once with a bit per view, side by side with nine
// separate passes over the same nodes, one view each. Both on one thread,
// into render lists, with the caster volumes of one camera.
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/visibility/dreShadowCasterCollector.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include "BenchRenderSupport.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
using namespace Tarvel;

constexpr uint32_t c_nodes = 100000;
constexpr uint32_t c_splits = 9;

// A sun's split view over a square of half size extent around (x, y).
PSSG::PCamera split(float x, float y, float extent)
{
    PSSG::PCamera camera;
    PSSG::PCameraProjection& projection = camera.getProjection();
    projection.m_isPerspective = false;
    projection.m_top = extent;
    projection.m_parameters[PSSG::PCameraProjection::c_bottom] = -extent;
    projection.m_parameters[PSSG::PCameraProjection::c_left] = -extent;
    projection.m_parameters[PSSG::PCameraProjection::c_right] = extent;
    projection.m_nearPlane = 1.0f;
    projection.m_farPlane = 8000.0f;
    camera.updateProjection();
    camera.setWorldMatrix(PSSG::PMatrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, 4000, 1}}});
    camera.updateMatrices();
    return camera;
}

struct Scene
{
    Scene()
    {
        database = BenchRender::createDatabase("shadowCasterBench");
        PSSG::PShaderInstance* shader = nullptr;
        if (database == nullptr || !BenchRender::addShader(*database, "shadowGroup", "shadowShader", 5, shader))
            return;
        std::mt19937 random(46);
        std::uniform_real_distribution<float> across(-3000.0f, 3000.0f), ahead(0.0f, 6000.0f), height(0.0f, 50.0f);
        for (uint32_t n = 0; n < c_nodes; ++n)
        {
            const PSSG::PMatrix4 matrix = PSSG::PMatrix4::translation(ahead(random), across(random), height(random));
            PSSG::PRenderNode* node = BenchRender::addRenderNode(*database, n, matrix, 2.0f, shader);
            if (node == nullptr)
                return;
            node->setNodeMask(4u << 7); // the largest size class
            nodes.push_back(node);
            flags.push_back(dreShadowCasterCollector::s_flags(0x1FF, 0));
        }
        camera = BenchRender::perspectiveCamera(
            1.0f, 6000.0f, PSSG::PMatrix4{{{0, -1, 0, 0}, {0, 0, 1, 0}, {-1, 0, 0, 0}, {0, 0, 20, 1}}});
        // Nested cascades along the view.
        all.m_count = c_splits;
        for (uint32_t i = 0; i < c_splits; ++i)
        {
            const float extent = 150.0f * float(1u << (i < 5 ? i : 4)) + float(i) * 100.0f;
            all.m_cameras[i] = split(extent, 0.0f, extent);
            single[i].m_count = 1;
            single[i].m_cameras[0] = all.m_cameras[i];
        }
        volumes.compute(PSSG::PMatrix4::identity(), camera, all, c_splits);
        for (uint32_t i = 0; i < c_splits; ++i)
            singleVolumes[i].compute(PSSG::PMatrix4::identity(), camera, single[i], 1);
        ready = true;
    }

    PSSG::PDatabase* database = nullptr;
    std::vector<PSSG::PRenderNode*> nodes;
    std::vector<dreCullingShadowFlags> flags;
    PSSG::PCamera camera;
    dreShadowCasterViews all;
    dreShadowCasterViews single[c_splits];
    dreShadowCasterVolumes volumes;
    dreShadowCasterVolumes singleVolumes[c_splits];
    bool ready = false;
};

Scene* benchScene(benchmark::State& state) { return BenchRender::sceneOrSkip<Scene>(state, false); }

// One pass: every node against the nine views, one entry with nine bits.
void BM_ShadowCasterCollectionOnePass(benchmark::State& state)
{
    Scene* scene = benchScene(state);
    if (scene == nullptr)
        return;
    const dreShadowCullingJob job{scene->nodes.data(), scene->flags.data(), c_nodes};
    size_t listed = 0;
    uint64_t frame = 1;
    for (auto _ : state)
    {
        dreRenderList lists;
        dreCollectShadowCastersTask task(&lists, &job, 1, scene->camera, scene->all, scene->volumes, ++frame, 0x1FF);
        task.doWork(nullptr);
        listed = BenchRender::listedCount(lists);
    }
    state.counters["entries"] = double(listed);
    state.SetItemsProcessed(state.iterations() * c_nodes);
}
BENCHMARK(BM_ShadowCasterCollectionOnePass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: nine passes over the same nodes, one view each, into one list.
void BM_ShadowCasterCollectionNinePasses(benchmark::State& state)
{
    Scene* scene = benchScene(state);
    if (scene == nullptr)
        return;
    const dreShadowCullingJob job{scene->nodes.data(), scene->flags.data(), c_nodes};
    size_t listed = 0;
    uint64_t frame = 1;
    for (auto _ : state)
    {
        dreRenderList lists;
        for (uint32_t i = 0; i < c_splits; ++i)
        {
            dreCollectShadowCastersTask task(&lists, &job, 1, scene->camera, scene->single[i], scene->singleVolumes[i],
                                             ++frame, 0x1FF);
            task.doWork(nullptr);
        }
        listed = BenchRender::listedCount(lists);
    }
    state.counters["entries"] = double(listed);
    state.SetItemsProcessed(state.iterations() * c_nodes);
}
BENCHMARK(BM_ShadowCasterCollectionNinePasses)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
