// dreShadowRenderTasks.cpp
#include "engine/display/displayrender/tasks/dreShadowRenderTasks.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/frame/dreFrameRenderStatistics.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"
#include "engine/world/worldgame/wgaFrameManager.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/render/PSSGRenderTarget.h"

#include <algorithm>

namespace Tarvel
{
namespace
{
using Batches = dreShadowRenderer::dreShadowSplitBatches;

// Builds and runs the shadow-map part of the frame graph. createShadowRenderTasks drops the last
// frame's casters and chains the stages: the prepare task computes splits and caster views, the
// culling tasks collect casters and split them into batches, then for each shadow batch a spawner
// has command lists recorded and a render task executes them into that batch's slices. The batch
// object carries the sets and the split mask from spawner to render task. The tasks refer to the
// renderer and its batches without owning them, so both must outlive the graph.
constexpr uint32_t c_spawnColour = 0x7E4CF5;
constexpr int32_t c_shadowStatisticsPass = 1;
constexpr uint32_t c_clearDepth = 2;

// The four spawns of a batch: (list kind, pass mask) entries of each set.
struct dreShadowSpawnRow
{
    const char* m_name;
    // Index into the batch's sets. The render task uses the same indices in its own order, so the
    // order of the rows does not decide the order of drawing.
    uint32_t m_set;
    dreCommandListSpawnEntry m_entries[3];
    // Needed because unused entries are zero and kind 0 is a real list kind, so an empty entry
    // could not be told by its kind. Terrain uses one of the three.
    uint32_t m_entryCount;
};
// Shared by all rows' kinds except 20 and 19, which are selected by masks of their own.
constexpr uint64_t c_shadowPass = 0x20;
// The forward set repeats kind 5: kinds 5 and 3 are the forward kinds that
// cast, and no further forward kind is drawn into the shadow map.
constexpr dreShadowSpawnRow c_rows[] = {
    {"Shadow Opaque Command List Task", Batches::c_opaque, {{0, c_shadowPass}, {20, 0x40000000000ull}, {19, 0x40}}, 3},
    {"Shadow Terrain Command List Task", Batches::c_terrain, {{1, c_shadowPass}}, 1},
    {"Shadow Leaves Command List Task", Batches::c_leaves, {{27, c_shadowPass}}, 1},
    {"Shadow Fwd Command List Task", Batches::c_forward, {{5, c_shadowPass}, {3, c_shadowPass}, {5, c_shadowPass}}, 3},
};
// The order in which the render task executes the sets.
constexpr uint32_t c_executionOrder[] = {Batches::c_terrain, Batches::c_opaque, Batches::c_forward, Batches::c_leaves};

// The depth binding of a batch: its split slices and their number.
PSSG::PDepthSelection selectionOf(const Batches& batch)
{
    return PSSG::PDepthSelection{batch.splitMask, uint16_t(batch.splitCount), 0, 0};
}

} // namespace

// Chooses between two layouts: one batch that covers all splits when the vertex stage can pick the
// slice, otherwise one batch for each split.
void dreLayOutShadowBatches(dreShadowRenderer& renderer, bool vertexRenderTargetIndex)
{
    const uint32_t wanted = vertexRenderTargetIndex ? 1u : dreShadowRenderer::c_maxSplits;
    // The count alone identifies the layout, so an unchanged setting keeps the batches and what
    // they hold from frame to frame.
    if (renderer.m_batches.size() == wanted)
        return;
    // Destroys the old batches. Tasks hold references to them, so none from an earlier frame may
    // still be running when the layout changes.
    renderer.m_batches.clear();
    // Divides without remainder, as wanted is either 1 or the full number of splits.
    const uint32_t perBatch = dreShadowRenderer::c_maxSplits / wanted;
    uint32_t first = 0;
    for (uint32_t k = 0; k < wanted; ++k)
    {
        auto batch = std::make_unique<Batches>();
        batch->views.m_jitterScale = 1.0f;
        batch->views.m_jitterSampleCount = 8;
        // A run of perBatch bits moved up to the batch's first split. With one split per batch,
        // the third batch has first = 2 and gets ((1 << 1) - 1) << 2 = 4. A single batch gets the
        // bits of all splits.
        batch->splitMask = ((1u << perBatch) - 1) << first;
        batch->splitCount = perBatch;
        first += perBatch;
        // Held by pointer, so a batch keeps its address while the vector grows and the tasks'
        // references stay valid.
        renderer.m_batches.push_back(std::move(batch));
    }
}

// ---- The subgraph ----------------------------------------------------------------------------

void dreShadowRenderer::createShadowRenderTasks(uthTask* start, uthTask* finish, uthTask* lightsSpawner,
                                                uthTask* transferTask, uthTask* spawnerFollower,
                                                uthTask* renderPredecessor, const PSSG::PCamera& camera,
                                                wgaOcclusionManager* occlusion, dreOcclusionCulling* culling,
                                                int32_t debugSplit, bool renderTransient, bool cullingOn,
                                                bool useCommandLists, const uint32_t* debugDisplayFlags)
{
    if (start == nullptr || finish == nullptr)
        return;
    // 1. The candidates and batches of the previous frame go.
    const uthTaskManager* tasks = uthTaskManager::s_get();
    // One list per worker for the collection. Without a task manager, or with a worker count of 0,
    // there is still one list.
    const uint32_t workers = tasks != nullptr && tasks->getWorkerCount() != 0 ? tasks->getWorkerCount() : 1;
    if (m_casterLists.size() != workers)
        m_casterLists.resize(workers);
    for (dreShadowCasterCollector& list : m_casterLists)
        list.clear();
    // The batches hold their render lists by plain pointer, so the lists are released before the
    // array is cleared. Clearing first would lose them.
    for (dreCullingBatch& batch : m_casterBatches)
        if (batch.m_renderList != nullptr)
            dreRenderList::s_release(batch.m_renderList);
    m_casterBatches.clear();
    m_casterJobs.clear();
    // 2.
    const dreRenderManager* manager = dreRenderManager::s_instance;
    // Without a render manager the layout falls back to one batch per split.
    dreLayOutShadowBatches(*this, manager != nullptr && manager->isUsingVertexForRenderTargetIndex());
    // 3. to 5.
    uthTask* prepare = new drePrepareShadowTask(camera, *this, useCommandLists);
    start->addSuccessor(prepare);
    // The lights' spawner waits for the preparation, which is where the slots receive their splits
    // for this frame.
    if (lightsSpawner != nullptr)
        prepare->addSuccessor(lightsSpawner);
    // The common barrier behind the caster stage. It exists with or without culling, so that
    // everything after it is linked the same way.
    uthTask* splitFinished = new dreEmptyTask("shadowSplitIntoBatchesTaskFinished");
    if (transferTask != nullptr)
        splitFinished->addSuccessor(transferTask);
    // The physics simulation held for the frame goes on once the casters
    // are batched (it moves the nodes they read).
    if (wgaFrameManager* frames = wgaFrameManager::s_getInstance())
    {
        // Registered before the release: the other way round, the physics could move on before
        // this task counts as something to wait for.
        frames->addTaskBeforeBlockingPhysicBarrier(splitFinished);
        frames->releaseBlockingPhysicBarrier();
    }
    uthTask* collected = new dreEmptyTask("shadowCollectFinished");
    // 6, 7. A debug split draws its own casters alone, in one chunk.
    if (culling != nullptr)
    {
        // Values outside the range, such as -1, mean no debug split. With split 2 chosen, the
        // chunk size becomes 0 and the split mask 1 << 2 = 4. Otherwise the mask has all bits set,
        // and a negative chunk setting is raised to 0 before the unsigned cast would turn it into
        // a huge number.
        const bool debug = debugSplit >= 0 && debugSplit < int32_t(c_maxSplits);
        // The caster views are handed over before they are filled: the prepare task writes them
        // when the graph runs, ahead of the collection that reads them.
        culling->addShadowZoneCullingTasks(prepare, collected, m_casterLists, occlusion, camera, m_casterViews,
                                           renderTransient, cullingOn);
        (void)culling->addShadowBatchSplitTask(collected, splitFinished, camera, m_casterViews, m_casterLists,
                                               dreShadowCasterTargets{&m_casterBatches, &m_casterJobs, &m_casterList},
                                               uint32_t(std::max(1, m_shadowCullingBatchSize)),
                                               debug ? 0u : uint32_t(std::max(0, m_shadowBatchSize)),
                                               debug ? 1u << debugSplit : 0xFFFFFFFFu);
    }
    else
    {
        // With no culling object nothing is collected here, but the barriers are still chained, so
        // the spawners and render tasks get their turn.
        prepare->addSuccessor(collected);
        collected->addSuccessor(splitFinished);
    }
    // 8. Consecutive batches alternate between the two target pointers.
    for (uint32_t k = 0; k < m_batches.size(); ++k)
    {
        Batches& batch = *m_batches[k];
        // This picks the target pointer only. Which slices are drawn follows from the batch's
        // split mask.
        PSSG::PRenderTarget* target = m_shadowTargets[k & 1];
        auto* spawner = new dreShadowCommandListTaskSpawner(&m_casterList, batch, target);
        splitFinished->addSuccessor(spawner);
        if (spawnerFollower != nullptr)
        {
            spawner->m_successors.push_back(spawnerFollower);
            spawner->addSuccessor(spawnerFollower);
        }
        // Together with the link from the split barrier to the transfer, this gives the order:
        // casters batched, transfer, recording.
        if (transferTask != nullptr)
            transferTask->addSuccessor(spawner);
        // The flags are read now and kept by value, so a later change does not reach this frame's
        // task. A null pointer counts as no flags.
        uthTask* render = new dreRenderShadowTask(target, batch, m_statistics, this,
                                                  debugDisplayFlags != nullptr ? *debugDisplayFlags : 0u);
        spawner->m_completionTask = render;
        // Keeps the render task behind the spawner, whose doWork fills in the sets that the render
        // task executes.
        spawner->addSuccessor(render);
        render->addSuccessor(finish);
        if (renderPredecessor != nullptr)
            renderPredecessor->addSuccessor(render);
    }
    // The links to finish are otherwise made per batch, so without batches this one keeps it
    // behind the caster stage.
    if (m_batches.size() == 0)
        splitFinished->addSuccessor(finish);
}

// ---- drePrepareShadowTask ----------------------------------------------------------------------

drePrepareShadowTask::drePrepareShadowTask(const PSSG::PCamera& camera, dreShadowRenderer& renderer,
                                           bool useCommandLists)
    : uthTask("drePrepareShadowTask", 0xFF00DC, "Spawn Shadow Casters Collect Tasks"), m_camera(camera),
      m_renderer(renderer), m_useCommandLists(useCommandLists)
{
    setPriority(c_dreSpawnerPriority);
}

void drePrepareShadowTask::doWork(uthTaskWorker*)
{
    // The frame's splits: those of each slot light in slot order (a light
    // without one is drawn unshadowed), each batch given its own cameras.
    m_renderer.resetFrame(m_camera, m_useCommandLists);
    for (uint32_t i = 0; i < dreShadowRenderer::c_shadowLightSlots; ++i)
    {
        dreShadowRenderer::SShadowLightSlot& slot = m_renderer.getShadowLightSlot(i);
        if (slot.m_light != nullptr)
            (void)m_renderer.computeLightSplits(slot.m_light, m_camera, slot, slot.m_splitCount);
    }
    // The views the caster collection tests, a view bit per split; a split
    // whose slice misses its light's range takes no caster.
    dreShadowCasterViews& views = m_renderer.m_casterViews;
    // Splits beyond the number of views are left out, which keeps the writes below inside the view
    // arrays.
    views.m_count = std::min(m_renderer.getSplitCount(), dreShadowCasterViews::c_maxViews);
    for (uint32_t i = 0; i < views.m_count; ++i)
    {
        const dreShadowRenderer::SSplit& split = m_renderer.getSplit(i);
        // Split, camera and view share the index, so view bit i means split i throughout, as it
        // does in the batches' split masks.
        views.m_cameras[i] = m_renderer.getSplitViews().m_cameras[i];
        views.m_minSizeClass[i] = split.m_level;
        // A split without casters is marked and not removed, since removal would shift the later
        // ones: if split 1 is skipped, split 2 still has bit 2.
        views.m_skip[i] = split.m_noCasters;
    }
}

// ---- dreShadowCommandListTaskSpawner -----------------------------------------------------------

dreShadowCommandListTaskSpawner::dreShadowCommandListTaskSpawner(const dreRenderList* casters, Batches& batch,
                                                                 PSSG::PRenderTarget* target)
    : dreCommandListTaskSpawner("dreShadowCommandListTaskSpawner", casters, &batch.views, 1.0f), m_batch(batch),
      m_target(target)
{
    // Serves unchanged as the view mask because caster views and splits are numbered alike.
    m_viewMask = batch.splitMask;
}

void dreShadowCommandListTaskSpawner::doWork(uthTaskWorker* worker)
{
    PSSG::PRenderPassDescription pass;
    // The pass has a depth target and no colour target, matching what the render task binds.
    pass.m_depth = m_target;
    pass.m_renderScale = 1.0f;
    // The recorded lists draw into the batch's slices of the array.
    pass.m_selection = selectionOf(m_batch);
    // One spawn per set of the batch, all with the same pass description and both variants.
    for (const dreShadowSpawnRow& row : c_rows)
        spawn(row.m_name, c_spawnColour, c_shadowStatisticsPass, m_batch.sets[row.m_set], pass, c_dreRenderPriority,
              worker, row.m_entries, row.m_entryCount, DRE_VARIANT_BOTH);
}

// ---- dreRenderShadowTask -----------------------------------------------------------------------

dreRenderShadowTask::dreRenderShadowTask(PSSG::PRenderTarget* target, Batches& batch,
                                         dreFrameRenderStatistics* statistics, dreShadowRenderer* renderer,
                                         uint32_t debugFlags)
    : dreRenderTask("dreRenderShadowTask", 0xD400FF, "Render Shadow Task"), m_target(target), m_batch(batch),
      m_statistics(statistics), m_renderer(renderer), m_debugFlags(debugFlags)
{
}

void dreRenderShadowTask::render(uthTaskWorker*, PSSG::PRenderContext* context)
{
    // The sets run on the device's immediate list only. With any other context, or a null one,
    // nothing is bound, cleared or drawn.
    auto* screen = dynamic_cast<PSSG::PDX11ImmediateCommandList*>(context);
    if (screen == nullptr)
        return;
    // Starts the counts afresh, so that the sum added at the end covers this batch alone.
    screen->clearStatistics();
    if ((m_debugFlags & c_tintShadowLights) != 0 && m_renderer != nullptr)
    {
        for (uint32_t i = 0; i < dreShadowRenderer::c_shadowLightSlots; ++i)
        {
            const dreShadowRenderer::SShadowLightSlot& slot = m_renderer->getShadowLightSlot(i);
            if (slot.m_light == nullptr)
                continue;
            // Two or more splits count as cascaded and give {0, 255, 0, 0}. A light with one split
            // or none gets {255, 0, 0, 0}.
            const bool cascaded = slot.m_splitCount >= 2;
            const uint8_t tint[4] = {uint8_t(cascaded ? 0 : 255), uint8_t(cascaded ? 255 : 0), 0, 0};
            std::copy_n(tint, 4, slot.m_light->m_debugColour);
        }
    }
    PSSG::PRenderTarget* colours[PSSG::PRenderTargets::c_colourCount] = {};
    // Comes before the clear, which works on what is bound: the selection limits it to this
    // batch's slices, so batches that share a target do not wipe each other's. It must match the
    // selection the spawner gave to the recorded lists.
    screen->setRenderTargets(m_target, colours, selectionOf(m_batch));
    if (m_target != nullptr)
        screen->setScaledViewport(m_target, 1.0f);
    // Set ahead of the clear, which uses the value current at that moment.
    screen->setClearDepth(0.0f);
    screen->clear(c_clearDepth);
    for (uint32_t set : c_executionOrder)
        m_batch.sets[set].execute(context);
    // Added after the last set has run, so the counters include all four sets.
    if (m_statistics != nullptr)
        m_statistics->add(dreFrameRenderStatistics::PASS_SHADOW, *screen);
}

} // namespace Tarvel
