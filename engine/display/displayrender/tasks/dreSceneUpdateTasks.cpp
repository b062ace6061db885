// dreSceneUpdateTasks.cpp
#include "engine/display/displayrender/tasks/dreSceneUpdateTasks.h"

#include "common/commoncore/tvError.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayinterface/dinTextManager.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displayparticle/dpaParticleManager.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/render/PSSGTextureStreamingManager.h"
#include "scenegraph/shading/PSSGCompileNode.h"

#include <algorithm>

namespace Tarvel
{
namespace
{
// Brings the scene up to date ahead of drawing. Some tasks do their work directly, while the
// compile-node and particle spawners cut a database walk into batches and tie each batch to a
// finish barrier. The renderer's two transform steps at the end share the level's list of dirty
// nodes: traversal tasks and the zone reassignment use it first, then the save step runs its own
// traversals and empties it. Tasks keep copies of the camera and wind but plain pointers to lists,
// clock and level, which must stay valid until the graph has run.
PSSG::PVector4 positionOf(const PSSG::PCamera& camera)
{
    // Row 3 of the world matrix holds the translation. The fourth component is set to 1 whatever
    // the matrix holds, so the result is a point.
    const PSSG::PVector4& row = camera.getWorldMatrix().m_rows[3];
    return PSSG::PVector4{row.x, row.y, row.z, 1.0f};
}

// A null source gives four zeros, so a task made without a wind or camera position still holds
// defined values.
void copyFour(float* to, const float* from)
{
    for (uint32_t i = 0; i < 4; ++i)
        to[i] = from != nullptr ? from[i] : 0.0f;
}
} // namespace

// ---- Compile nodes ---------------------------------------------------------------------------------

dreCompileNodeTaskSpawner::dreCompileNodeTaskSpawner(PSSG::PDatabase* database, uthTask* transformsFinished,
                                                     uthTask* compileFinished)
    : uthTask("dreCompileNodeTaskSpawner", 0x9042FF), m_database(database), m_transformsFinished(transformsFinished),
      m_compileFinished(compileFinished)
{
    setPriority(c_dreSpawnerPriority);
}

void dreCompileNodeTaskSpawner::doWork(uthTaskWorker*)
{
    // Reset before the early return, so that getBatchCount reports 0 after a run without a
    // database.
    m_batchCount = 0;
    if (m_database == nullptr)
        return;
    // The batch being filled. Only the newest batch takes nodes: with costs 600, 500 and 300, the
    // second node would make 1100, above 1024, so it opens a new batch, and the third joins that
    // one for 800. The first batch stays at 600.
    dreCompileNodeTask* batch = nullptr;
    PSSG::forEachListed<PSSG::PCompileNode>(
        m_database, &PSSG::PCompileNode::s_element,
        [&](PSSG::PCompileNode* node)
        {
            // Only the models of shown objects whose animation runs move by
            // themselves; the others stay as the last compile left them.
            const dnoSceneObject* owner = dnoSceneObject::s_findOwnerSceneObject(node);
            // Nodes that belong to no scene object are skipped as well, since there is nothing to
            // tell whether they are shown or animated.
            if (owner == nullptr || !owner->isVisible() ||
                (owner->getNodeMask() & dnoGraphicModel::c_flagAnimationActive) == 0)
                return;
            const uint32_t cost = node->getCompileCost();
            if (batch == nullptr || batch->getCost() + cost > c_maxBatchCost)
            {
                // Waiting for the transforms' barrier, which waits for this
                // spawner: the batch starts once the world matrices are done.
                batch = new dreCompileNodeTask();
                if (m_transformsFinished != nullptr)
                    m_transformsFinished->addSuccessor(batch);
                // Each batch becomes one more predecessor of the finish barrier, so whatever
                // follows that barrier finds the matrices of all gathered nodes compiled.
                if (m_compileFinished != nullptr)
                    batch->addSuccessor(m_compileFinished);
                ++m_batchCount;
            }
            // Filling the batch after it was linked is no race: it cannot start before the
            // transforms' barrier, and that barrier waits for this spawner to end.
            batch->addNode(node, cost);
        });
}

dreCompileNodeTask::dreCompileNodeTask() : uthTask("dreCompileNodeTask", 0x7C19FF, "dreCompileNodeTask::doWork")
{
    setPriority(c_dreSpawnerPriority);
    m_nodes.reserve(c_reservedNodes);
}

void dreCompileNodeTask::addNode(PSSG::PCompileNode* node, uint32_t cost)
{
    // The sum grows together with the list, because the spawner reads it back through getCost to
    // decide whether the next node still fits.
    m_nodes.push_back(node);
    m_cost += cost;
}

void dreCompileNodeTask::doWork(uthTaskWorker*)
{
    for (uint32_t i = 0; i < m_nodes.size(); ++i)
        m_nodes[i]->updateTransforms();
}

// ---- Hierarchical LOD and emitters -------------------------------------------------------------------

dreComputeHierarchicalLODTask::dreComputeHierarchicalLODTask(PSSG::PDatabase* database, const PSSG::PCamera& camera)
    : uthTask("dreComputeHierarchicalLODTask", 0x1C5CFF, "Compute LOD Values Task"), m_database(database),
      m_camera(camera)
{
    setPriority(c_dreBarrierPriority);
}

void dreComputeHierarchicalLODTask::doWork(uthTaskWorker*)
{
    // Only the camera's position enters the choice. Its direction and projection play no part
    // here.
    dreDeferredRenderer::s_selectHierarchicalLODs(m_database, positionOf(m_camera));
}

dreProcessEmitterTask::dreProcessEmitterTask(dpaEmitterDatabase* emitters)
    : uthTask("dreProcessEmitterTask", 0x72E9FF, "Process Emitter Level"), m_emitters(emitters)
{
    setAffinity(UTH_AFFINITY_WORKER);
}

void dreProcessEmitterTask::doWork(uthTaskWorker*)
{
    if (m_emitters == nullptr)
        return;
    // Without a device the emitters are still processed, but with a null context.
    PSSG::PDX11RenderDevice* device = PSSG::PDX11RenderDevice::s_device;
    m_emitters->process(device != nullptr ? device->getThreadContext() : nullptr);
}

// ---- Particle systems -----------------------------------------------------------------------------------

dreUpdateParticlesTaskSpawner::dreUpdateParticlesTaskSpawner(CommonCore::tvVector<dnoParticleSystem*>* systems,
                                                             uthTask* finished, PSSG::PDatabase* database,
                                                             const PSSG::PCamera& camera, const float wind[4],
                                                             const wcoClock& clock, const float* levelParticleParams,
                                                             uint32_t levelParticleParamCount)
    : uthTask("dreUpdateParticlesTaskSpawner", 0x00FFBF, "Update Particles Task Spawner"), m_systems(systems),
      m_finished(finished), m_database(database), m_camera(camera), m_clock(&clock),
      m_levelParticleParams(levelParticleParams), m_levelParticleParamCount(levelParticleParamCount)
{
    setPriority(c_dreSpawnerPriority);
    setAffinity(UTH_AFFINITY_WORKER);
    copyFour(m_wind, wind);
}

void dreUpdateParticlesTaskSpawner::doWork(uthTaskWorker*)
{
    if (m_systems == nullptr)
        return;
    // The batches address systems by index into this shared list, so it may be refilled only when
    // no batch of an earlier run is still reading it.
    m_systems->clear();
    if (m_database != nullptr)
        PSSG::forEachListed<dnoParticleSystem>(m_database, &dnoParticleSystem::s_element,
                                               [this](dnoParticleSystem* system) { m_systems->push_back(system); });
    // With a null database the list stays empty and the count is 0, so no batch is made and the
    // finish barrier gains no predecessor here.
    const uint32_t count = m_systems->size();
    // Half-open ranges that leave no gap: 300 systems give [0, 128), [128, 256) and [256, 300),
    // the last one cut off by the min.
    for (uint32_t first = 0; first < count; first += c_batchSize)
    {
        auto* batch =
            new dreUpdateParticlesBatchTask(m_systems, first, std::min(first + c_batchSize, count), m_camera, m_wind,
                                            m_levelParticleParams, m_levelParticleParamCount, *m_clock);
        // Must come before the submit: a submitted batch may run at once, and the finish barrier
        // could then open without having waited for it.
        if (m_finished != nullptr)
            batch->addSuccessor(m_finished);
        submitBatch(batch);
    }
    // Runs after the batches were handed over, so it can overlap with them on other workers.
    dreDeferredRenderer::s_updateLightnings(m_database);
}

void dreUpdateParticlesTaskSpawner::submitBatch(dreUpdateParticlesBatchTask* batch) { batch->submit(); }

// The application type only picks the label. The range that doWork goes through is the same in the
// editor and the game.
dreUpdateParticlesBatchTask::dreUpdateParticlesBatchTask(const CommonCore::tvVector<dnoParticleSystem*>* systems,
                                                         uint32_t first, uint32_t end, const PSSG::PCamera& camera,
                                                         const float wind[4], const float* levelParticleParams,
                                                         uint32_t levelParticleParamCount, const wcoClock& clock)
    : uthTask("dreUpdateParticlesBatchTask", 0x00FFBF,
              CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor ? c_editorLabel : c_label),
      m_systems(systems), m_first(first), m_end(end), m_camera(camera), m_levelParticleParams(levelParticleParams),
      m_levelParticleParamCount(levelParticleParamCount), m_clock(&clock)
{
    setPriority(c_dreSpawnerPriority);
    copyFour(m_wind, wind);
}

void dreUpdateParticlesBatchTask::doWork(uthTaskWorker*)
{
    if (m_systems == nullptr)
        return;
    dnoParticleSystem::FrameData step;
    // Read when the batch runs, not when it is made: unlike camera and wind, the clock is kept by
    // pointer, so it must not advance before the frame's batches are done.
    step.m_timeStep = m_clock->getGameDelta();
    const PSSG::PVector4 position = positionOf(m_camera);
    const PSSG::PVector4 wind{m_wind[0], m_wind[1], m_wind[2], m_wind[3]};
    // Limits the range to the list as it is now: a batch [256, 300) over a list of 280 stops after
    // 279, and one that starts past the end updates nothing.
    const uint32_t end = std::min(m_end, m_systems->size());
    for (uint32_t i = m_first; i < end; ++i)
        (*m_systems)[i]->updateForRendering(position, wind, step, m_levelParticleParams, m_levelParticleParamCount);
}

// ---- Reassignment to zones -------------------------------------------------------------------------------

dreReassignToZonesTask::dreReassignToZonesTask(wgaLevel* level, PSSG::PNode* transientRoot)
    : uthTask("Reassign to zones"), m_level(level), m_transientRoot(transientRoot)
{
    setPriority(c_dreBarrierPriority);
}

void dreReassignToZonesTask::doWork(uthTaskWorker*)
{
    m_reassigned = 0;
    if (m_level == nullptr)
        return;
    // Gathered once, so that each moved node costs a pass over an array and not another walk of
    // the database.
    CommonCore::tvVector<wgaVisibilityZone*> zones;
    PSSG::forEachListed<wgaVisibilityZone>(m_level->getDatabase(), &wgaVisibilityZone::s_element,
                                           [&zones](wgaVisibilityZone* zone) { zones.push_back(zone); });
    wgaOcclusionManager* occlusion = m_level->getOcclusionManager();
    // The level's own transient root is cleared once its lock is given back:
    // the one taken when the task was made stands for it.
    const PSSG::PNode* levelTransientRoot = m_transientRoot;
    // The dirty list is only read here. The save step still needs the same nodes, and its last
    // task empties the list.
    for (uint32_t i = 0; i < m_level->getDirtyGlobalTransformCount(); ++i)
    {
        PSSG::PNode* node = m_level->getDirtyGlobalTransform(i);
        // Only what the zones hold is theirs to place again: a plain node
        // would end up among the objects outside every zone.
        if (!wgaOcclusionManager::s_isTrackedType(node) || (node->getNodeMask() & c_skipFlag) != 0)
            continue;
        if (wgaLayer::s_getLayerRoot(node) == levelTransientRoot)
            continue;
        // Every zone is asked, not just the nearest, because a move can take a node out of one
        // zone and into another.
        for (uint32_t z = 0; z < zones.size(); ++z)
            zones[z]->updateMembership(node);
        if (occlusion != nullptr)
            occlusion->addNode(node, m_transientRoot);
        // Counts the nodes that passed all filters, even when the level has no occlusion manager.
        ++m_reassigned;
    }
    // Reported even if no node had moved, so the level hears of the end of each run that has a
    // level.
    m_level->onReassignToZonesFinished();
}

// ---- The next frame ------------------------------------------------------------------------------------------

dreDebugNextFrameTask::dreDebugNextFrameTask() : uthTask("dreDebugNextFrameTask"), m_debugObject(nullptr)
{
    // Without an interface the pointer keeps the null from the initialiser, and doWork then steps
    // the text manager alone.
    if (appTarvelInterface* services = appTarvelInterface::s_getInstance())
        m_debugObject = services->getDebugObject();
}

void dreDebugNextFrameTask::doWork(uthTaskWorker*)
{
    dinTextManager::s_nextFrame();
    if (m_debugObject != nullptr)
        m_debugObject->nextFrame();
}

dreTextureStreamingNextFrameTask::dreTextureStreamingNextFrameTask(const float cameraPosition[4], uint64_t frameCounter)
    : uthTask("dreTextureStreamingNextFrameTask"), m_manager(&PSSG::PTextureStreamingManager::s_get()),
      m_frameCounter(frameCounter)
{
    copyFour(m_cameraPosition, cameraPosition);
}

void dreTextureStreamingNextFrameTask::doWork(uthTaskWorker*)
{
    // The unsigned frame counter is passed as a signed value, which keeps its value up to the
    // largest signed 64-bit number.
    m_manager->update(int64_t(m_frameCounter), m_cameraPosition);
}

// ---- The renderer's transform steps ------------------------------------------------------------------------

namespace
{
// The dirty nodes' last reader of the frame: once their transforms are
// saved, the list starts over for the next frame.
class dreClearDirtyTransformsTask final : public uthTask
{
public:
    explicit dreClearDirtyTransformsTask(wgaLevel* level) : uthTask("dreClearDirtyTransformsTask"), m_level(level)
    {
        setPriority(c_dreBarrierPriority);
    }
    // No null test is needed: addSaveTransformTasks, the one place that makes this task, returns
    // early without a level.
    void doWork(uthTaskWorker*) override { m_level->clearDirtyGlobalTransforms(); }

private:
    wgaLevel* m_level;
};
} // namespace

void dreDeferredRenderer::addGlobalTransformTasks(wgaLevel* level, uthTask* first, uthTask* last)
{
    if (level == nullptr)
        return;
    // In this mode the whole tree is traversed at once on the calling thread. No task is made and
    // neither first nor last gets a link, so the transforms are done when the call returns.
    if (m_updateAllTransforms)
    {
        dreGlobalTransformTraversal& traversal = m_transformTraversals[0];
        traversal.prepare();
        traversal.traverse(level->getSceneRoot());
        return;
    }
    uthTask* reassign = new dreReassignToZonesTask(level, level->getTransientRoot());
    // Links the reassignment directly behind first and ahead of last, so its place in the graph
    // does not depend on which traversal tasks the level adds.
    if (first != nullptr)
        first->addSuccessor(reassign);
    if (last != nullptr)
        reassign->addSuccessor(last);
    // All three traversals are prepared before the level receives them, since its tasks may use
    // any of them once the graph runs.
    for (dreGlobalTransformTraversal& traversal : m_transformTraversals)
        traversal.prepare();
    level->createGlobalTransformTasks(&m_transformTraversals[0], &m_transformTraversals[1], &m_transformTraversals[2],
                                      c_transformTaskPriority, first, reassign, last);
}

void dreDeferredRenderer::addSaveTransformTasks(wgaLevel* level, uthTask* first, uthTask* last)
{
    if (level == nullptr)
        return;
    for (dreSaveTransformTraversal& traversal : m_saveTraversals)
        traversal.prepare();
    uthTask* clear = new dreClearDirtyTransformsTask(level);
    // The transform step passes two different tasks, reassign and last, at the end. Here the
    // clearing task stands for both, so that the list is emptied only behind the save traversals.
    level->createGlobalTransformTasks(&m_saveTraversals[0], &m_saveTraversals[1], &m_saveTraversals[2],
                                      c_saveTaskPriority, first, clear, clear);
    // It is enough for last to wait for the clearing, which itself comes after the saves.
    if (last != nullptr)
        clear->addSuccessor(last);
}

} // namespace Tarvel
