// dreVisibleObjectCollectionBench.cpp
// The frame's visible-object collection: 100 000 render nodes in the
// collections of eight zones (a third of them behind the camera), tested
// and classified on tasks in batches of 256 node tests, merged into the
// frame's lists and cut into chunks of 256, on task managers of 2, 4 and 8
// workers; side by side with one serial loop that tests every node against
// the same view and classifies it into one render list.
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/draw/dreRenderListView.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "engine/display/displayrender/visibility/dreVisibleObjectCollection.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include "BenchRenderSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace Tarvel;

constexpr uint32_t c_nodes = 100000;
constexpr uint32_t c_zones = 8;
constexpr uint32_t c_shaders = 16;
constexpr uint32_t c_chunk = 256;

PSSG::PCamera benchCamera() { return BenchRender::perspectiveCamera(1.0f, 5000.0f); }

struct Scene
{
    Scene()
    {
        database = BenchRender::createDatabase("visibleObjectBench");
        if (database == nullptr)
            return;
        // State-sorted opaque shaders of the main view (pass bit 33).
        std::vector<PSSG::PShaderInstance*> shaders(c_shaders, nullptr);
        for (uint32_t s = 0; s < c_shaders; ++s)
        {
            const std::string name = "group" + std::to_string(s);
            if (!BenchRender::addShader(*database, name, "si" + name, 33, shaders[s]))
                return;
        }
        for (uint32_t z = 0; z < c_zones; ++z)
            zones.push_back(std::make_unique<dreRenderObjectCollection>(("zone" + std::to_string(z)).c_str()));
        std::mt19937 random(45);
        std::uniform_real_distribution<float> across(-600.0f, 600.0f), ahead(-3000.0f, 1500.0f);
        for (uint32_t n = 0; n < c_nodes; ++n)
        {
            const PSSG::PMatrix4 matrix = PSSG::PMatrix4::translation(across(random), across(random), ahead(random));
            PSSG::PRenderNode* node = BenchRender::addRenderNode(*database, n, matrix, 1.0f, shaders[n % c_shaders]);
            if (node == nullptr)
                return;
            zones[n % c_zones]->getRenderNodes().registerRenderNode(node);
            nodes.push_back(node);
        }
        for (const auto& zone : zones)
            visible.push_back(zone.get());
        ready = true;
    }

    PSSG::PDatabase* database = nullptr;
    std::vector<std::unique_ptr<dreRenderObjectCollection>> zones;
    std::vector<PSSG::PRenderNode*> nodes;
    CommonCore::tvVector<dreRenderObjectCollection*> visible;
    bool ready = false;
};

Scene* benchScene(benchmark::State& state) { return BenchRender::sceneOrSkip<Scene>(state, true); }

// The collection on tasks, a task manager of range(0) worker threads of
// its own; the benchmark thread waits without taking part.
void BM_VisibleObjectCollectionTasks(benchmark::State& state)
{
    Scene* scene = benchScene(state);
    if (scene == nullptr)
        return;
    const uint32_t workers = uint32_t(state.range(0));
    const BenchRender::TaskManager manager(workers);
    dreOcclusionCulling culling;
    const PSSG::PCamera camera = benchCamera();
    size_t listed = 0;
    for (auto _ : state)
    {
        dreRenderList lists;
        auto* start = new uthBarrierTask("visibleObjectsCollectStarted");
        auto* finish = new uthWaitableTask("objectCollectFinished");
        culling.addCollectVisibleObjectsTasks(start, finish, lists, scene->visible, nullptr, c_chunk, camera, 0);
        start->release();
        (void)finish->releaseAndWait();
        listed = BenchRender::listedCount(lists);
    }
    state.counters["listed"] = double(listed);
    state.SetItemsProcessed(state.iterations() * c_nodes);
}
BENCHMARK(BM_VisibleObjectCollectionTasks)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: one loop over every node, the same view test and the same
// classification, into one render list cut into the same chunks.
void BM_VisibleObjectCollectionSerial(benchmark::State& state)
{
    Scene* scene = benchScene(state);
    if (scene == nullptr)
        return;
    const PSSG::PCamera camera = benchCamera();
    const dreCullingLimits limits = dreOcclusionCulling().computeLimits();
    const dreCullingJob job{nullptr, 0, &camera.getViewProjectionMatrix(), 1};
    size_t listed = 0;
    uint64_t frame = 1;
    for (auto _ : state)
    {
        dreRenderList lists;
        dreRenderListView view(&lists, camera, false);
        dreCollectVisibleObjectsTask::s_setUpView(view, 0, limits);
        ++frame;
        for (PSSG::PRenderNode* node : scene->nodes)
            (void)dreCollectVisibleObjectsTask::s_testNode(view, node, job, dreOcclusionCulling::c_objectSkipMask,
                                                           frame, camera.getWorldMatrix().m_rows[3], 0.0, 1.0f);
        lists.setChunkSize(int32_t(c_chunk));
        for (int32_t l = 0; l < dreRenderList::kListCount; ++l)
            lists.setChunkHead(l, lists.getList(l).flattenIntoChunks(int32_t(c_chunk)));
        listed = BenchRender::listedCount(lists);
    }
    state.counters["listed"] = double(listed);
    state.SetItemsProcessed(state.iterations() * c_nodes);
}
BENCHMARK(BM_VisibleObjectCollectionSerial)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
