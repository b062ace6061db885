// dreForwardLightSelectionBench.cpp
// The forward light selection of 10 000 objects among 200 visible point
// lights (five of them shadowed, one the forced shadow light): one
// selection task per render-list chunk of 64 on task managers of 2, 4 and
// 8 workers, side by side with the serial brute force that selects the
// same lights object after object on one thread. Both count the lights
// they selected ("selected"), which must agree.
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/lighting/dreForwardLightParams.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include "BenchRenderSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace Tarvel;

// Measures choosing lights for many objects, by chunk tasks and by a serial loop over the same
// scene. The scene places render nodes and point lights at random and links one list entry per
// node into chunks. The task run registers that list between a start and a finish task, releases
// the start, waits and then adds up the counts per object. The serial run calls the selection
// directly on each node and adds up the returned counts.
constexpr uint32_t c_objects = 10000;
constexpr uint32_t c_lights = 200;
constexpr uint32_t c_chunk = 64;
constexpr uint32_t c_shadowLights = 5;

struct Scene
{
    // An early return leaves ready false, so a scene that failed to build can be told from a
    // complete one.
    Scene()
    {
        database = BenchRender::createDatabase("forwardLightBench");
        if (database == nullptr)
            return;
        std::mt19937 random(46);
        std::uniform_real_distribution<float> place(-500.0f, 500.0f), range(20.0f, 80.0f);
        // Sized once up front, because the links set below are raw pointers between elements.
        entries.resize(c_objects);
        for (uint32_t n = 0; n < c_objects; ++n)
        {
            const PSSG::PMatrix4 matrix = PSSG::PMatrix4::translation(place(random), place(random), place(random));
            PSSG::PRenderInstance* instance = nullptr;
            PSSG::PRenderNode* node = BenchRender::addRenderNode(*database, n, matrix, 1.0f, nullptr, &instance);
            if (node == nullptr || instance == nullptr)
                return;
            PBTreeNodeForRenderList& entry = entries[n];
            entry = PBTreeNodeForRenderList{};
            entry.m_renderInstance = instance;
            nodes.push_back(node);
        }
        // Chunks of c_chunk nodes, chained.
        for (uint32_t n = 0; n < c_objects; ++n)
        {
            // The right link stays null on the last entry of a chunk and on the last object: entry
            // 63 ends the first chunk and entry 64 heads the second.
            if ((n + 1) % c_chunk != 0 && n + 1 < c_objects)
                entries[n].m_right = &entries[n + 1];
            // Only chunk heads link onward: entry 0 points to 64, and so on up to 9,984, which
            // heads the last chunk of 16 objects and keeps a null link. That makes 157 chunks.
            if (n % c_chunk == 0 && n + c_chunk < c_objects)
                entries[n].m_nextChunk = &entries[n + c_chunk];
        }
        lights.resize(c_lights);
        for (dreLightParams& light : lights)
        {
            light.type = PSSG::PLightNode::c_point;
            light.position = PSSG::PVector4{place(random), place(random), place(random) * 0.2f, 1.0f};
            light.intensity = 1.0f;
            // The factor turns the drawn 20 to 80 into 60 to 240.
            light.attenuationData.x = range(random) * 3.0f;
        }
        // The frame's five shadow lights, the first of them forced.
        for (uint32_t i = 0; i < c_shadowLights; ++i)
        {
            shadowNodes[i] = std::make_unique<PSSG::PLightNode>(nullptr, "shadowLight");
            // The step is 200 / 5 = 40, so lights 0, 40, 80, 120 and 160 get a shadow node. The
            // lights hold plain pointers; shadowNodes owns the objects and must outlive their use.
            lights[i * (c_lights / c_shadowLights)].shadowLight = shadowNodes[i].get();
        }
        forced = shadowNodes[0].get();
        ready = true;
    }
    PSSG::PDatabase* database = nullptr;
    std::vector<PSSG::PRenderNode*> nodes;
    std::vector<PBTreeNodeForRenderList> entries;
    std::vector<dreLightParams> lights;
    // The size is written out and has to cover c_shadowLights, which bounds the loop that fills
    // it.
    std::unique_ptr<PSSG::PLightNode> shadowNodes[5];
    const PSSG::PLightNode* forced = nullptr;
    bool ready = false;
};

Scene* benchScene(benchmark::State& state) { return BenchRender::sceneOrSkip<Scene>(state, false); }

void BM_ForwardLightSelectionTasks(benchmark::State& state)
{
    Scene* scene = benchScene(state);
    if (scene == nullptr)
        return;
    const uint32_t workers = uint32_t(state.range(0));
    const BenchRender::TaskManager manager(workers);
    dreForwardLightLists forward;
    uint64_t selected = 0;
    for (auto _ : state)
    {
        // The lists object is reused across iterations; clearing it makes this iteration's list
        // number 0 again, the index read below.
        forward.resetRegistrations();
        auto* start = new uthBarrierTask("spawn");
        auto* finish = new uthWaitableTask("fwdOpaqueLightSelectionFinished");
        (void)forward.registerLitList(start, finish, scene->entries.data(), scene->lights.data(), c_lights,
                                      scene->forced);
        // Released only after registration, so that the selection work is attached between start
        // and finish before it can run.
        start->release();
        (void)finish->releaseAndWait();
        // Restarted in each iteration, so the counter reports one pass and not a sum over
        // iterations.
        selected = 0;
        for (uint32_t n = 0; n < forward.getObjectCount(0); ++n)
            selected += forward.getLightSelections(0)[n].count;
    }
    state.counters["selected"] = double(selected);
    state.SetItemsProcessed(state.iterations() * c_objects);
}
BENCHMARK(BM_ForwardLightSelectionTasks)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same selection, one object after the other on this thread.
void BM_ForwardLightSelectionSerialBruteForce(benchmark::State& state)
{
    Scene* scene = benchScene(state);
    if (scene == nullptr)
        return;
    dreForwardLightSelectionTask selection;
    // No list is given, because the loop below passes each node itself.
    selection.setInput(nullptr, scene->lights.data(), c_lights, scene->forced);
    // Each object has its own block of c_dreForwardMaxLights slots, with object n starting at n
    // times that number, so no selection overwrites another.
    std::vector<const dreLightParams*> slots(size_t(c_objects) * c_dreForwardMaxLights);
    uint64_t selected = 0;
    for (auto _ : state)
    {
        selected = 0;
        for (uint32_t n = 0; n < c_objects; ++n)
            selected +=
                selection.selectForwardLights(slots.data() + size_t(n) * c_dreForwardMaxLights, *scene->nodes[n]);
        // Keeps the compiler from dropping the slot writes, which nothing here reads back.
        benchmark::DoNotOptimize(slots.data());
    }
    state.counters["selected"] = double(selected);
    state.SetItemsProcessed(state.iterations() * c_objects);
}
BENCHMARK(BM_ForwardLightSelectionSerialBruteForce)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
