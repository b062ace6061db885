// dreVisibleObjectCollection.h
// The object part of the frame's visibility: the spawner cuts the render
// nodes of the frame's visible collections into jobs and batches, one
// object task per batch tests its nodes against the view and classifies
// the visible ones into the batch's own render list, and the merge task
// joins the batch lists, in batch order, into the frame's render lists cut
// into drawing chunks. Each object task writes only its batch's list, the
// merge task alone the frame's lists; the task edges order the rest.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthTask.h"
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"
#include "scenegraph/nodes/PSSGCamera.h"

#include <cstdint>

namespace PSSG
{
class PRenderNode;
}

namespace Tarvel
{
class dreRenderList;
class dreRenderListView;
class dreRenderNodeCollection;
class dreRenderObjectCollection;

// "dreCollectVisibleObjectsTaskSpawner": gives the previous frame's batch
// lists back, builds this frame's jobs and batches, and creates one object
// task per batch and the merge task between itself and its first successor.
// A batch the render-list pool could not serve is skipped (reported once
// until a frame has all its lists again).
class TV_EXPORT dreCollectVisibleObjectsTaskSpawner final : public uthTask
{
public:
    dreCollectVisibleObjectsTaskSpawner(dreRenderList& lists,
                                        CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections,
                                        dreOcclusionCulling& owner, const dreRenderNodeCollection* global,
                                        const dreCullingLimits& limits, uint64_t extraPassBits, uint32_t batchSize,
                                        uint32_t chunkSize, bool debugOccluded);
    void doWork(uthTaskWorker* worker) override;

    // The jobs of collection and, recursively, of its hierarchical LODs'
    // current collections.
    static void s_addCollectionJobs(CommonCore::tvVector<dreCullingBatch>& batches,
                                    CommonCore::tvVector<dreCullingJob>& jobs,
                                    const dreRenderNodeCollection& collection, const PSSG::PMatrix4* viewProjection,
                                    uint32_t capacity);

private:
    dreRenderList& m_lists;
    CommonCore::tvVector<dreRenderObjectCollection*>& m_visibleCollections;
    dreOcclusionCulling& m_owner;
    const dreRenderNodeCollection* m_global;
    dreCullingLimits m_limits;
    uint64_t m_extraPassBits;
    uint32_t m_batchSize;
    uint32_t m_chunkSize;
    bool m_debugOccluded;
};

// "dreCollectVisibleObjectsTask": the node tests of one batch into its
// render list (never null here).
class TV_EXPORT dreCollectVisibleObjectsTask final : public uthTask
{
public:
    dreCollectVisibleObjectsTask(dreRenderList* list, const PSSG::PCamera& camera, uint64_t frame,
                                 uint64_t extraPassBits, const dreCullingLimits& limits, const dreCullingJob* jobs,
                                 uint32_t jobCount);
    void doWork(uthTaskWorker* worker) override;

    // The classification view of an object task on list.
    static void s_setUpView(dreRenderListView& view, uint64_t extraPassBits, const dreCullingLimits& limits);
    // One node against the job's views: skipped when its mask shares a bit
    // with skipMask; at the first view that sees its box it is stamped with
    // frame and classified (a LOD node selects its level first when the
    // stamp changed, then its level's visible children are classified).
    // Whether a view saw it.
    static bool s_testNode(const dreRenderListView& view, PSSG::PRenderNode* node, const dreCullingJob& job,
                           uint32_t skipMask, uint64_t frame, const PSSG::PVector4& cameraPosition, double time,
                           float lodScale);
    // The LOD rule: the node's current level, or its last level while it
    // fades into the hidden state; -1 when neither is a level.
    static int32_t s_drawnLevel(const PSSG::PRenderNode& lodNode);
    // The scale of the squared LOD distances this frame: the graphic
    // options' LOD distance factor squared (1 without options).
    static float s_lodScale();

private:
    dreRenderList* m_list;
    PSSG::PCamera m_camera;
    uint64_t m_frame;
    uint64_t m_extraPassBits;
    dreCullingLimits m_limits;
    const dreCullingJob* m_jobs;
    uint32_t m_jobCount;
};

// "dreMergeRenderListsTask": the batch lists flattened and merged list by
// list in batch order into target; with addOccluded the nodes of
// collection that the camera sees but no batch listed are added; target is
// then cut into chunks of chunkSize.
class TV_EXPORT dreMergeRenderListsTask final : public uthTask
{
public:
    dreMergeRenderListsTask(dreRenderList& target, uint32_t chunkSize,
                            const CommonCore::tvVector<dreCullingBatch>& batches, bool addOccluded,
                            const dreRenderNodeCollection* collection, const PSSG::PCamera& camera, bool shadows,
                            uint64_t frame);
    void doWork(uthTaskWorker* worker) override;

private:
    void addOccludedNodes();

    dreRenderList& m_target;
    uint32_t m_chunkSize;
    const CommonCore::tvVector<dreCullingBatch>& m_batches;
    bool m_addOccluded;
    const dreRenderNodeCollection* m_collection;
    PSSG::PCamera m_camera;
    uint64_t m_frame;
};

} // namespace Tarvel
