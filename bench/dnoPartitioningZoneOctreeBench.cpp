// The culling passes of a visibility zone's octree holding 100,000 boxes:
// the camera pass and a four-view shadow pass each walked on one thread
// (arg 0) against split into tasks on every core (arg 1), in the same run;
// and the insert/remove churn of moving objects (1,000 taken out and put
// back per iteration). The camera is inside the zone, so the camera pass
// splits from the root on.
#include "common/utility/uio/uioUtilityFileIO.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/amaThreads.h"
#include "engine/display/displaynodes/dnoPartitioningZoneOctree.h"
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"
#include "engine/display/displayrender/visibility/dreShadowCasterCollector.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/os/PSSGFreeList.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace Tarvel;
using Cell = dnoPartitioningZoneOctreeCell;

constexpr uint32_t kObjects = 100000;
constexpr uint32_t kChurn = 1000;
constexpr float kHalf = 1000.0f;
constexpr uint32_t kShadowViews = 4;

PSSG::PVector4 v(float x, float y, float z) { return PSSG::PVector4{x, y, z, 0.0f}; }

// An orthographic shadow view of the square +-half around (x, y), every
// height of the zone inside.
PSSG::PMatrix4 orthographic(float x, float y, float half)
{
    return PSSG::PMatrix4{
        {{1 / half, 0, 0, 0}, {0, 1 / half, 0, 0}, {0, 0, 1 / (2 * kHalf), 0}, {-x / half, -y / half, 0, 1}}};
}

struct Scene
{
    Scene()
        : pool(int32_t(sizeof(Cell)), 512, "dnoPartitioningZoneOctreeCell", 0),
          root(nullptr, 0, v(-kHalf, -kHalf, -kHalf), v(kHalf, kHalf, kHalf))
    {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> coordinate(-kHalf * 0.99f, kHalf * 0.99f);
        std::uniform_real_distribution<float> size(0.5f, 20.0f);
        nodes.reserve(kObjects);
        cells.reserve(kObjects);
        for (uint32_t i = 0; i < kObjects; ++i)
        {
            nodes.push_back(std::make_unique<PSSG::PRenderNode>(nullptr, ("box" + std::to_string(i)).c_str()));
            PSSG::PNode* node = nodes.back().get();
            const float half = size(random);
            node->setBounds(v(-half, -half, -half), v(half, half, half));
            node->setGlobalMatrix(
                PSSG::PMatrix4::translation(coordinate(random), coordinate(random), coordinate(random) * 0.2f));
            cells.push_back(insert(node));
            // The plain registration: the box stands in for a caster.
            cells.back()->getObjectCollection().getShadowRenderNodes().dreRenderNodeCollection::registerRenderNode(
                static_cast<PSSG::PRenderNode*>(node));
        }
    }
    ~Scene() { root.clearSubtree(pool); }

    // The zone's depth rule: halvings of the root while the object stays
    // below the cell's size and the cell above 20 units, less one.
    Cell* insert(PSSG::PNode* node)
    {
        PSSG::PVector4 centre{}, extent{};
        Cell::s_computeObjectBounds(zone, node, centre, extent);
        float largest = extent.x > extent.y ? extent.x : extent.y;
        largest = extent.z > largest ? extent.z : largest;
        float relative = largest / (2 * kHalf);
        uint32_t steps = 0;
        for (float cell = 2 * kHalf; relative < 1.0f && cell > 20.0f; cell *= 0.5f, relative *= 2.0f)
            ++steps;
        return root.insert(node, centre, extent, steps > 0 ? steps - 1 : 0, pool, root.getCellMin(), root.getCellMax());
    }

    const PSSG::PMatrix4 zone = PSSG::PMatrix4::identity();
    std::vector<std::unique_ptr<PSSG::PNode>> nodes;
    std::vector<Cell*> cells;
    PSSG::PFreeList pool;
    Cell root;
};

// The scene graph and the engine's task manager on every logical
// processor, then the scene, built once.
Scene* benchScene()
{
    static Scene* s_scene = []() -> Scene*
    {
        (void)uioUtilityFileIO::getInstance();
        if (PSSG::initialize() != PSSG::PE_RESULT_NO_ERROR)
            return nullptr;
        amaRecordMainThread();
        uthTaskManager* manager = uthTaskManager::s_get();
        if (manager == nullptr)
            return nullptr;
        if (manager->getThreadCount() == 0)
            (void)amaInitializeTaskManager(manager, 0, nullptr, nullptr, nullptr, nullptr);
        return new Scene();
    }();
    return s_scene;
}

// The scene, or null with the benchmark skipped.
Scene* sceneFor(benchmark::State& state)
{
    Scene* scene = benchScene();
    if (scene == nullptr)
        state.SkipWithError("no scene graph");
    return scene;
}

// Starts the pass (start submits its first tasks or walks the top on this
// thread), then works until join has run.
template <typename Start>
void runPass(uthTaskManager* manager, uthTask*& join, Start start)
{
    uthWaitableTask* waiter = new uthWaitableTask();
    join = waiter;
    start();
    if (!manager->releaseAndWork(waiter))
        (void)waiter->releaseAndWait();
}

void BM_OctreeCameraCulling(benchmark::State& state)
{
    Scene* scene = sceneFor(state);
    if (scene == nullptr)
        return;
    uthTaskManager* manager = uthTaskManager::s_get();
    const bool tasks = state.range(0) != 0;
    PSSG::PCamera camera;
    camera.getProjection().m_nearPlane = 1.0f;
    camera.getProjection().m_farPlane = 5000.0f;
    camera.updateProjection();
    // Above the middle of the zone, looking down on it.
    camera.setWorldMatrix(PSSG::PMatrix4::translation(100, -50, 600));
    camera.updateMatrices();
    const dreCameraNearBox nearBox = dreOcclusionCulling::makeCameraNearBox(camera);
    std::vector<dnoOctreeVisibleSets> outputs(manager->getWorkerCount() + 1);
    dnoOctreeCameraPass pass;
    pass.m_clip = PSSG::PMatrix4::compose(camera.getViewProjectionMatrix(), scene->zone);
    pass.m_zoneMatrix = scene->zone;
    pass.m_nearBox = &nearBox;
    pass.m_outputs = outputs.data();
    pass.m_outputCount = manager->getWorkerCount();
    size_t visible = 0;
    for (auto _ : state)
    {
        for (dnoOctreeVisibleSets& output : outputs)
            output.clear();
        if (tasks)
            runPass(manager, pass.m_join, [&] { scene->root.submitCameraTask(pass, true); });
        else
            scene->root.traverseSerial(outputs.back(), pass);
        visible = 0;
        for (const dnoOctreeVisibleSets& output : outputs)
            visible += output.size();
    }
    state.counters["visibleCells"] = double(visible);
}
BENCHMARK(BM_OctreeCameraCulling)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_OctreeShadowCulling(benchmark::State& state)
{
    Scene* scene = sceneFor(state);
    if (scene == nullptr)
        return;
    uthTaskManager* manager = uthTaskManager::s_get();
    const bool tasks = state.range(0) != 0;
    // Four cascades around the camera's spot, from near to the whole zone.
    const PSSG::PMatrix4 views[kShadowViews] = {orthographic(100, -50, 100), orthographic(100, -50, 250),
                                                orthographic(100, -50, 600), orthographic(0, 0, kHalf)};
    const PSSG::PVector4* planes[kShadowViews] = {};
    const uint32_t planeCounts[kShadowViews] = {};
    std::vector<dreShadowCasterCollector> collectors(manager->getWorkerCount() + 1);
    dnoOctreeShadowPass pass;
    pass.m_views = views;
    pass.m_planes = planes;
    pass.m_planeCounts = planeCounts;
    pass.m_viewCount = kShadowViews;
    pass.m_collectors = collectors.data();
    pass.m_collectorCount = manager->getWorkerCount();
    size_t casters = 0;
    for (auto _ : state)
    {
        for (dreShadowCasterCollector& collector : collectors)
            collector.clear();
        if (tasks)
        {
            // The main thread is an attached worker: its own collector.
            uthTaskWorker* self = manager->findCurrentWorker();
            dreShadowCasterCollector& mine = collectors[self != nullptr ? self->m_index : collectors.size() - 1];
            runPass(manager, pass.m_join, [&] { scene->root.traverseShadow(mine, pass, (1u << kShadowViews) - 1, 0); });
        }
        else
            scene->root.traverseShadowSerial(collectors.back(), pass, (1u << kShadowViews) - 1, 0);
        casters = 0;
        for (const dreShadowCasterCollector& collector : collectors)
            casters += collector.getCount();
    }
    state.counters["casters"] = double(casters);
}
BENCHMARK(BM_OctreeShadowCulling)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_OctreeInsertRemoveChurn(benchmark::State& state)
{
    Scene* scene = sceneFor(state);
    if (scene == nullptr)
        return;
    std::mt19937 random(5);
    std::uniform_int_distribution<uint32_t> pick(0, kObjects - 1);
    std::uniform_real_distribution<float> step(-30.0f, 30.0f);
    for (auto _ : state)
    {
        // A thousand objects move: each leaves its cell and goes in again
        // where it now stands.
        for (uint32_t i = 0; i < kChurn; ++i)
        {
            const uint32_t index = pick(random);
            PSSG::PNode* node = scene->nodes[index].get();
            scene->cells[index]->remove(scene->zone, node, scene->pool, scene->root.getCellMin(),
                                        scene->root.getCellMax());
            PSSG::PMatrix4 place = node->getGlobalMatrix();
            PSSG::PVector4& at = place.m_rows[3];
            at.x = std::max(-kHalf * 0.99f, std::min(kHalf * 0.99f, at.x + step(random)));
            at.y = std::max(-kHalf * 0.99f, std::min(kHalf * 0.99f, at.y + step(random)));
            node->setGlobalMatrix(place);
            scene->cells[index] = scene->insert(node);
            scene->cells[index]
                ->getObjectCollection()
                .getShadowRenderNodes()
                .dreRenderNodeCollection::registerRenderNode(static_cast<PSSG::PRenderNode*>(node));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChurn);
}
BENCHMARK(BM_OctreeInsertRemoveChurn)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
