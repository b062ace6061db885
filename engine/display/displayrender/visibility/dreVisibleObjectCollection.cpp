// dreVisibleObjectCollection.cpp
// The frame's visibility tasks of the occlusion-culling object.
#include "engine/display/displayrender/visibility/dreVisibleObjectCollection.h"

#include "common/commoncore/tvError.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displaynodes/dnoHierarchicalLOD.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/draw/dreRenderListView.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/visibility/dreCullingBatchSplit.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGRenderInstance.h"

#include <algorithm>

namespace Tarvel
{
namespace
{
// Node-mask bits of the merge's occluded pass: shadow only and game hide
// always, and in the editor the three bits it hides by.
constexpr uint32_t c_occludedSkipMask = (1u << 0) | (1u << 20);
constexpr uint32_t c_occludedEditorSkipMask = (1u << 2) | (1u << 18) | (1u << 19);
// The LOD selection measures to the nearest box point with this node bit.
constexpr uint32_t c_nearestPointBit = 1u << 15;

// Tests the node's own box through one combined matrix, so the bounds can stay in node space and
// no world-space box has to be built. s_testNode calls this view by view until one passes.
bool seenBy(const PSSG::PRenderNode& node, const PSSG::PMatrix4& viewProjection)
{
    // The order matters: the node's matrix is applied first and the view projection second.
    const PSSG::PMatrix4 clip = PSSG::multiplyMatrices(node.getGlobalMatrix(), viewProjection);
    return PSSG::Extra::tvFrustum::testTransformedBox(node.getBoundsMin(), node.getBoundsMax(), clip);
}
} // namespace

// ---- The object's entry points -----------------------------------------------------

uthTask* dreOcclusionCulling::addZoneAndOcclusionTasks(
    uthTask* start, uthTask* hlodBarrier, uthTask* zonesFinished, dreDeferredRenderer* renderer,
    PSSG::PRenderContext* context, CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections,
    CommonCore::tvVector<dreDebugVisibilityPath>* debugPaths, PSSG::PDatabase* database, wgaOcclusionManager* occlusion,
    const PSSG::PCamera& camera, bool renderTransient, bool culling, bool uploadOcclusionBuffer, bool capturedCamera)
{
    m_gBufferView = renderer != nullptr && renderer->isDebugView();
    // Without culling no task is made here. The collections are listed at once, while the tasks
    // are still being set up, and the caller's list is added to, not cleared. On the culling path
    // the merge task clears that list and fills it when it runs.
    if (!culling)
    {
        if (occlusion != nullptr)
        {
            visibleCollections.push_back(&occlusion->getGlobal());
            if (renderTransient)
                visibleCollections.push_back(&occlusion->getTransients());
            visibleCollections.push_back(&occlusion->getNoOcclusion());
        }
        if (hlodBarrier != nullptr && zonesFinished != nullptr)
            hlodBarrier->addSuccessor(zonesFinished);
        return hlodBarrier;
    }

    // The tasks made below keep references to these two members, so the tasks of the previous call
    // must be over by now. dreCollectVisibleZonesTask adds to the zones without clearing them, so
    // the empty start comes from here.
    m_visibleZones.clear();
    m_workerCollections.clear();
    const uthTaskManager* manager = uthTaskManager::s_get();
    const uint32_t workers = manager != nullptr ? manager->getWorkerCount() : 0;
    // At least one list, even with no manager or no workers, because slot 0 is filled right below.
    m_workerCollections.resize(workers != 0 ? workers : 1);
    if (occlusion != nullptr)
    {
        dnoOctreeVisibleSets& first = m_workerCollections[0];
        if (renderTransient)
            first.push_back(&occlusion->getTransients());
        first.push_back(&occlusion->getNoOcclusion());
        first.push_back(&occlusion->getOutsidePartitioningZones());
    }

    uthTask* zones = new dreCollectVisibleZonesTask(database, m_visibleZones, camera, debugPaths);
    if (hlodBarrier != nullptr)
        hlodBarrier->addSuccessor(zones);
    uthTask* merge = new dreMergeOcclusionResultsTask(m_workerCollections, visibleCollections);
    const dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    PSSG::PTexture* buffer = targets != nullptr ? targets->m_depthWork[2] : nullptr;
    uthTask* spawner = new dreOcclusionCullingTaskSpawner(m_visibleZones, m_workerCollections, camera, buffer, merge);
    zones->addSuccessor(spawner);
    // This direct edge keeps the merge behind the spawner even when no zone starts any culling
    // work.
    spawner->addSuccessor(merge);
    // A captured camera gets no reprojection task, so the buffer is used as it stands. Otherwise
    // the spawner waits for both the zone task and the reprojection before it hands the depths to
    // the zones.
    if (!capturedCamera)
    {
        uthTask* reprojection = new dreProcessDownscaledZbufferTask(renderer, context, camera);
        reprojection->addSuccessor(spawner);
        if (start != nullptr)
            start->addSuccessor(reprojection);
    }
    else if (hlodBarrier != nullptr)
    {
        hlodBarrier->addSuccessor(spawner);
    }
    uthTask* last = merge;
    if (uploadOcclusionBuffer)
    {
        last = new dreBindReprojectedDownscaledZBufferTask(buffer);
        merge->addSuccessor(last);
    }
    if (zonesFinished != nullptr)
        last->addSuccessor(zonesFinished);
    // The head of the zone chain is returned, not its end; whoever needs the finished collections
    // waits on zonesFinished.
    return zones;
}

// Takes a snapshot of the settings for one set of object tasks. The distances are squared here
// once, so they can be compared with squared distances without a root: a far limit of 200 becomes
// 40000. The distance factor is passed on unsquared.
dreCullingLimits dreOcclusionCulling::computeLimits() const
{
    const dreGraphicOptions* options = dreGraphicOptions::s_instance;
    // Index 0 is taken for an undergrowth quality of exactly 1; any other quality, or missing
    // options, gives index 1. The same index picks the far limit and the distance factor, so the
    // two stay a matching pair.
    const uint32_t pair = options != nullptr && options->getUndergrowthDistanceQuality() == 1 ? 0 : 1;
    dreCullingLimits limits;
    limits.m_farLimitSquared = m_farLimits[pair] * m_farLimits[pair];
    for (uint32_t i = 0; i < 4; ++i)
        limits.m_lodThresholdsSquared[i] = m_lodThresholds[i] * m_lodThresholds[i];
    limits.m_distanceFactor = m_distanceFactors[pair];
    limits.m_lodLimits = m_lodShaderAllowed && !m_disableLODShader;
    return limits;
}

void dreOcclusionCulling::addCollectVisibleObjectsTasks(
    uthTask* startAfter, uthTask* finishBefore, dreRenderList& lists,
    CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections, const dreRenderNodeCollection* global,
    uint32_t chunkSize, const PSSG::PCamera& camera, uint64_t extraPassBits)
{
    const dreCullingLimits limits = computeLimits();
    // The camera is kept in the object because the spawner reads it from here when it runs, and
    // the jobs point at the view projection matrix inside it. It must stay unchanged until the
    // object tasks are done.
    m_cullingCamera = camera;
    uthTask* spawner =
        new dreCollectVisibleObjectsTaskSpawner(lists, visibleCollections, *this, global, limits, extraPassBits,
                                                m_objectCullingBatchSize, chunkSize, m_debugOccluded);
    if (startAfter != nullptr)
        startAfter->addSuccessor(spawner);
    // This has to be the spawner's first successor: its doWork takes successor 0 as the task that
    // must wait for the merge.
    if (finishBefore != nullptr)
        spawner->addSuccessor(finishBefore);
    m_logNextCollect = false;
}

void dreOcclusionCulling::s_addJobs(CommonCore::tvVector<dreCullingBatch>& batches,
                                    CommonCore::tvVector<dreCullingJob>& jobs, PSSG::PRenderNode* const* nodes,
                                    uint32_t count, const PSSG::PMatrix4* viewProjections, uint32_t viewCount,
                                    uint32_t capacity)
{
    // Rounds the views up to whole cost units, with a minimum of one. If a unit were 4 views, 5
    // views would cost (5 + 3) / 4 = 2, and 0 views would be raised from 0 to 1.
    const uint32_t nodeCost = std::max(1u, (viewCount + c_viewsPerCostUnit - 1) / c_viewsPerCostUnit);
    dreAddCullingJobs(batches, jobs, count, nodeCost, capacity,
                      [&](uint32_t first, uint32_t taken) {
                          // A job is a window into the caller's arrays and nothing is copied, so
                          // nodes and viewProjections have to outlive the tasks that work on the
                          // jobs.
                          return dreCullingJob{nodes + first, taken, viewProjections, viewCount};
                      });
}

void dreOcclusionCulling::s_releaseBatches(CommonCore::tvVector<dreCullingBatch>& batches,
                                           CommonCore::tvVector<dreCullingJob>& jobs)
{
    for (dreCullingBatch& batch : batches)
    {
        if (batch.m_renderList != nullptr)
            dreRenderList::s_release(batch.m_renderList);
        batch.m_renderList = nullptr;
    }
    // Cleared after the lists went back, as the batches hold the pointers to them.
    batches.clear();
    jobs.clear();
}

// ---- dreCollectVisibleObjectsTaskSpawner -------------------------------------------

dreCollectVisibleObjectsTaskSpawner::dreCollectVisibleObjectsTaskSpawner(
    dreRenderList& lists, CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections,
    dreOcclusionCulling& owner, const dreRenderNodeCollection* global, const dreCullingLimits& limits,
    uint64_t extraPassBits, uint32_t batchSize, uint32_t chunkSize, bool debugOccluded)
    : uthTask("dreCollectVisibleObjectsTaskSpawner", 0xFF6459, "Spawner Collect Visible Objects Task"), m_lists(lists),
      m_visibleCollections(visibleCollections), m_owner(owner), m_global(global), m_limits(limits),
      m_extraPassBits(extraPassBits), m_batchSize(batchSize), m_chunkSize(chunkSize), m_debugOccluded(debugOccluded)
{
    setPriority(c_dreBarrierPriority);
}

void dreCollectVisibleObjectsTaskSpawner::s_addCollectionJobs(CommonCore::tvVector<dreCullingBatch>& batches,
                                                              CommonCore::tvVector<dreCullingJob>& jobs,
                                                              const dreRenderNodeCollection& collection,
                                                              const PSSG::PMatrix4* viewProjection, uint32_t capacity)
{
    dreOcclusionCulling::s_addJobs(batches, jobs, collection.getRenderNodeArray(), collection.getRenderNodeArraySize(),
                                   viewProjection, 1, capacity);
    // Each hierarchical LOD contributes the list that is active now, and that list may hold
    // further LODs, hence the recursion. A LOD that is null or has no active list adds nothing.
    // The nesting must be free of cycles, as visited collections are not remembered.
    for (uint32_t i = 0; i < collection.getHierarchicalLODCount(); ++i)
    {
        const dnoHierarchicalLOD* lod = collection.getHierarchicalLOD(i);
        const dreRenderObjectCollection* current = lod != nullptr ? lod->getActiveList() : nullptr;
        if (current != nullptr)
            s_addCollectionJobs(batches, jobs, current->getRenderNodes(), viewProjection, capacity);
    }
}

void dreCollectVisibleObjectsTaskSpawner::doWork(uthTaskWorker*)
{
    CommonCore::tvVector<dreCullingBatch>& batches = m_owner.m_objectBatches;
    CommonCore::tvVector<dreCullingJob>& jobs = m_owner.m_objectJobs;
    // Done at the start of the next run and not at the end of this one, because the object tasks
    // and the merge still read the batches and jobs after the spawner has returned.
    dreOcclusionCulling::s_releaseBatches(batches, jobs);
    uthTask* finish = getSuccessorCount() != 0 ? getSuccessor(0) : nullptr;

    const PSSG::PCamera& camera = m_owner.m_cullingCamera;
    // Points into the owner's camera and not at a local copy, since the jobs keep this pointer
    // after doWork has returned.
    const PSSG::PMatrix4* view = &camera.getViewProjectionMatrix();
    for (const dreRenderObjectCollection* collection : m_visibleCollections)
    {
        if (collection != nullptr)
            s_addCollectionJobs(batches, jobs, collection->getRenderNodes(), view, m_batchSize);
    }

    const uint64_t frame = dreRenderNodeCollection::s_getCurrentRenderFrame();
    uthTask* merge =
        new dreMergeRenderListsTask(m_lists, m_chunkSize, batches, m_debugOccluded, m_global, camera, false, frame);
    uint32_t skipped = 0;
    for (const dreCullingBatch& batch : batches)
    {
        // The pool ran dry: the batch's nodes are not collected this frame
        // rather than classified into a list that is not there.
        if (batch.m_renderList == nullptr)
        {
            ++skipped;
            continue;
        }
        // The jobs are complete by now. A pointer taken into the vector while jobs were still
        // being added could be left dangling when the storage moved.
        uthTask* task = new dreCollectVisibleObjectsTask(batch.m_renderList, camera, frame, m_extraPassBits, m_limits,
                                                         jobs.data() + batch.m_firstJob, batch.m_jobCount);
        addSuccessor(task);
        task->addSuccessor(merge);
    }
    // With this edge the merge still runs when there are no batches or all were skipped, so the
    // frame's lists get their chunk heads in that case too.
    addSuccessor(merge);
    // The finish task already follows the spawner; this edge makes it wait for the merged lists as
    // well.
    if (finish != nullptr)
        merge->addSuccessor(finish);

    if (skipped != 0 && !m_owner.m_reportedDryPool)
        TV_ERROR_MSG("Visible objects: the render-list pool ran dry; %u of %u culling batches are not drawn.", skipped,
                     batches.size());
    // Keeps this run's outcome for the next one: dry in frames 1 to 3, full in 4 and dry in 5
    // gives a message in 1 and in 5.
    m_owner.m_reportedDryPool = skipped != 0;
}

// ---- dreCollectVisibleObjectsTask --------------------------------------------------

dreCollectVisibleObjectsTask::dreCollectVisibleObjectsTask(dreRenderList* list, const PSSG::PCamera& camera,
                                                           uint64_t frame, uint64_t extraPassBits,
                                                           const dreCullingLimits& limits, const dreCullingJob* jobs,
                                                           uint32_t jobCount)
    : uthTask("dreCollectVisibleObjectsTask", 0xFF7359, "Collect Visible Objects Task"), m_list(list), m_camera(camera),
      m_frame(frame), m_extraPassBits(extraPassBits), m_limits(limits), m_jobs(jobs), m_jobCount(jobCount)
{
    setPriority(c_dreBarrierPriority);
}

void dreCollectVisibleObjectsTask::s_setUpView(dreRenderListView& view, uint64_t extraPassBits,
                                               const dreCullingLimits& limits)
{
    view.m_defaultFarLimit = limits.m_farLimitSquared;
    view.m_kind8Limit = limits.m_lodThresholdsSquared[0];
    view.m_kind7Limit = limits.m_lodThresholdsSquared[1];
    view.m_bit17FarLimit = limits.m_lodThresholdsSquared[2];
    view.m_bit19FarLimit = limits.m_lodThresholdsSquared[3];
    view.m_distanceFactor = limits.m_distanceFactor;
    view.m_distanceLimitsEnabled = limits.m_lodLimits;
    view.m_viewPassMask = extraPassBits | dreRenderListView::kMainViewPassMask;
}

int32_t dreCollectVisibleObjectsTask::s_drawnLevel(const PSSG::PRenderNode& node)
{
    // The cast is unchecked, so callers must have tested for PLODRenderNode.
    const auto& lod = static_cast<const PSSG::PLODRenderNode&>(node);
    const uint32_t count = lod.getUsedLevelCount();
    uint32_t level = lod.getCurrentLevel();
    // Fading out into the hidden state still shows the last level.
    if (level >= count && lod.getFade() < 1.0f)
        level = count - 1;
    return level < count ? int32_t(level) : -1;
}

bool dreCollectVisibleObjectsTask::s_testNode(const dreRenderListView& view, PSSG::PRenderNode* node,
                                              const dreCullingJob& job, uint32_t skipMask, uint64_t frame,
                                              const PSSG::PVector4& cameraPosition, double time, float lodScale)
{
    if (node == nullptr || (node->getNodeMask() & skipMask) != 0)
        return false;
    for (uint32_t v = 0; v < job.m_viewCount; ++v)
    {
        if (!seenBy(*node, job.m_viewProjections[v]))
            continue;
        // The old stamp tells whether the node was already seen this frame. In frame 42 a first
        // visit gets back an older number and selects the level; a second visit gets 42 and uses
        // the level as it is.
        const uint64_t previous = node->exchangeFrameStamp(frame);
        if (!node->isTypeOf(&PSSG::PLODRenderNode::s_element))
        {
            view.addRenderNode(node, 1);
            // Leaving at the first view that sees the node keeps it from being listed once per
            // view.
            return true;
        }
        auto* lod = static_cast<PSSG::PLODRenderNode*>(node);
        if (previous != frame)
            lod->updateLod((node->getNodeMask() & c_nearestPointBit) != 0, cameraPosition, time, lodScale);
        const int32_t level = s_drawnLevel(*lod);
        if (level >= 0)
        {
            const PSSG::PLODLevel& drawn = lod->getLevel(uint32_t(level));
            // The children are classified on the strength of the LOD node's own test; they get no
            // mask or box test here. The second bound keeps the index inside the vector should
            // m_visibleCount be larger.
            for (uint32_t i = 0; i < drawn.m_visibleCount && i < drawn.m_renderNodes.size(); ++i)
                view.addRenderNode(drawn.m_renderNodes[i], 1);
        }
        // Also true for a LOD node with no level to draw: the result says that a view saw the
        // node, not that something was listed.
        return true;
    }
    return false;
}

float dreCollectVisibleObjectsTask::s_lodScale()
{
    const dreGraphicOptions* options = dreGraphicOptions::s_instance;
    const float factor = options != nullptr ? options->getLodDistanceFactor() : 1.0f;
    return factor * factor;
}

void dreCollectVisibleObjectsTask::doWork(uthTaskWorker*)
{
    if (m_list == nullptr)
        return;
    dreRenderListView view(m_list, m_camera, false);
    s_setUpView(view, m_extraPassBits, m_limits);
    const double time = PSSG::PSSGOS::getElapsedTime();
    const PSSG::PVector4& position = m_camera.getWorldMatrix().m_rows[3];
    const float lodScale = s_lodScale();
    for (uint32_t j = 0; j < m_jobCount; ++j)
    {
        const dreCullingJob& job = m_jobs[j];
        for (uint32_t i = 0; i < job.m_nodeCount; ++i)
        {
            // The check keeps the read inside the job's array. The pointer may be null, which a
            // prefetch tolerates.
            if (i + 1 < job.m_nodeCount)
                __builtin_prefetch(job.m_nodes[i + 1]);
            (void)s_testNode(view, job.m_nodes[i], job, dreOcclusionCulling::c_objectSkipMask, m_frame, position, time,
                             lodScale);
        }
    }
}

// ---- dreMergeRenderListsTask -------------------------------------------------------

dreMergeRenderListsTask::dreMergeRenderListsTask(dreRenderList& target, uint32_t chunkSize,
                                                 const CommonCore::tvVector<dreCullingBatch>& batches, bool addOccluded,
                                                 const dreRenderNodeCollection* collection, const PSSG::PCamera& camera,
                                                 bool shadows, uint64_t frame)
    : uthTask("dreMergeRenderListsTask", 0xFF9159,
              shadows ? "Merge Shadow Render Lists Task" : "Merge Render Lists Task"),
      m_target(target), m_chunkSize(chunkSize), m_batches(batches), m_addOccluded(addOccluded),
      m_collection(collection), m_camera(camera), m_frame(frame)
{
    setPriority(shadows ? c_dreSpawnerPriority : c_dreBarrierPriority);
}

void dreMergeRenderListsTask::doWork(uthTaskWorker*)
{
    for (const dreCullingBatch& batch : m_batches)
    {
        dreRenderList* list = batch.m_renderList;
        if (list == nullptr)
            continue;
        // Flattening turns each tree into a chain, the form the merges below work on. The real
        // chunk size is applied to the target at the end, once the lists are joined.
        list->setChunkSize(0);
        for (int32_t l = 0; l < dreRenderList::kListCount; ++l)
            list->setChunkHead(l, list->getList(l).flattenIntoChunks(0));
    }
    for (const dreCullingBatch& batch : m_batches)
    {
        if (batch.m_renderList == nullptr)
            continue;
        // Batches are joined in their own order and not in the order their tasks finished, so
        // thread timing does not change the join order.
        for (int32_t l = 0; l < dreRenderList::kListCount; ++l)
            m_target.getList(l).mergeFrom(batch.m_renderList->getList(l));
    }
    // Runs after the merges, since the test for new nodes reads the merged lists, and before the
    // final cut, so the chunks also cover the added nodes.
    if (m_addOccluded && m_collection != nullptr)
        addOccludedNodes();
    const int32_t chunk = int32_t(m_chunkSize);
    m_target.setChunkSize(chunk);
    for (int32_t l = 0; l < dreRenderList::kListCount; ++l)
        m_target.setChunkHead(l, m_target.getList(l).flattenIntoChunks(chunk));
}

void dreMergeRenderListsTask::addOccludedNodes()
{
    // Every instance the batches listed, for the "not yet in the target"
    // test of each node.
    CommonCore::tvVector<const PSSG::PRenderInstance*> listed;
    for (int32_t l = 0; l < dreRenderList::kListCount; ++l)
    {
        const dreRenderListTree& tree = m_target.getList(l);
        // After the merges every list is a chain on its right links.
        for (const PBTreeNodeForRenderList* node = tree.getRoot(); node != nullptr; node = node->m_right)
            listed.push_back(node->m_renderInstance);
    }
    std::sort(listed.begin(), listed.end());
    auto isListed = [&](const PSSG::PRenderInstance* instance)
    { return std::binary_search(listed.begin(), listed.end(), instance); };

    // Classified into lists of their own and merged in: the target's lists
    // are chains by now, into which a tree insertion cannot go.
    dreRenderList occluded;
    dreRenderListView view(&occluded, m_camera, false);
    const uint32_t skip =
        c_occludedSkipMask |
        (CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor ? c_occludedEditorSkipMask : 0u);
    const PSSG::PMatrix4& viewProjection = m_camera.getViewProjectionMatrix();
    auto addIfNew = [&](PSSG::PRenderNode* node)
    {
        // The first render instance stands for the whole node: if it is listed, the node counts as
        // drawn. A node without instances is passed over.
        const PSSG::PRenderInstance* first = node->getFirstRenderInstance();
        if (first != nullptr && !isListed(first))
            view.addRenderNode(node, 1);
    };
    for (uint32_t i = 0; i < m_collection->getRenderNodeArraySize(); ++i)
    {
        PSSG::PRenderNode* node = m_collection->getRenderNodeArray()[i];
        if (node == nullptr || (node->getNodeMask() & skip) != 0 || !seenBy(*node, viewProjection))
            continue;
        node->setFrameStamp(m_frame);
        if (!node->isTypeOf(&PSSG::PLODRenderNode::s_element))
        {
            addIfNew(node);
            continue;
        }
        // No LOD selection is made here; the level is the one the node already has, which may date
        // from an earlier frame if no object task saw it.
        const int32_t level = dreCollectVisibleObjectsTask::s_drawnLevel(*node);
        if (level < 0)
            continue;
        const PSSG::PLODLevel& drawn = static_cast<PSSG::PLODRenderNode*>(node)->getLevel(uint32_t(level));
        for (uint32_t k = 0; k < drawn.m_visibleCount && k < drawn.m_renderNodes.size(); ++k)
            addIfNew(drawn.m_renderNodes[k]);
    }
    for (int32_t l = 0; l < dreRenderList::kListCount; ++l)
    {
        dreRenderListTree& extra = occluded.getList(l);
        // Empty lists are skipped; the others are flattened first, because the merge works on
        // chains.
        if (extra.getRoot() == nullptr)
            continue;
        (void)extra.flattenIntoChunks(0);
        m_target.getList(l).mergeFrom(extra);
    }
}

} // namespace Tarvel
