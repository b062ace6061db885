// dreShadowCasterCollector.h
// The shadow casters of a frame. A collector is one worker's list of
// candidate render nodes, each with a flag word that says in which shadow
// views it must still be tested and in which it is already known to be
// visible: the fixed collections and the zones' shadow walks fill them, one
// collector per worker, so a pass never shares one between threads. The
// caster volumes bound, per shadow view, every point whose shadow can fall
// into what the camera sees; the collect tasks test each candidate once
// against all views and classify it into their batch's render list with one
// view bit per view that takes it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthTask.h"
#include "engine/display/displayrender/visibility/dreVisibleZones.h"
#include "scenegraph/nodes/PSSGCamera.h"

#include <cstdint>

namespace PSSG
{
class PNode;
class PRenderInstance;
class PRenderNode;
} // namespace PSSG

namespace Tarvel
{
class dreRenderList;
class dreRenderObjectCollection;
struct dreCullingBatch;

// The flag word of a candidate: bits 0 to 11 the views that must test it,
// bits 12 to 23 the views that already know it visible.
using dreCullingShadowFlags = uint32_t;

class TV_EXPORT dreShadowCasterCollector
{
public:
    // The views are limited to twelve: the masks share one word.
    static constexpr uint32_t c_maxViews = 12;
    static constexpr uint32_t c_viewMask = (1u << c_maxViews) - 1;

    // The word of view mask a and known-visible mask b.
    static dreCullingShadowFlags s_flags(uint32_t a, uint32_t b)
    {
        return ((b << c_maxViews) & 0xFFFFFFu) | (a & c_viewMask);
    }

    struct Caster
    {
        PSSG::PRenderNode* m_node;
        dreCullingShadowFlags m_masks;
    };

    // The render passes that draw into shadow maps (5, 6 and 42): the one
    // mask of the shadow collections and the shadow-caster classification.
    static constexpr uint64_t c_shadowCasterPassMask = (uint64_t(1) << 5) | (uint64_t(1) << 6) | (uint64_t(1) << 42);
    // True when the instance's shader group has a pass among them; false
    // without instance, shader instance or group.
    static bool s_isShadowCaster(const PSSG::PRenderInstance* instance);
    // A render node casts shadows unless its mask has bit 10
    // (PLODRenderNode::c_maskNoShadow): when
    // one of its render instances does, or, for a level-of-detail node, when
    // a node of one of its levels does (the same test). False for null.
    static bool s_isRenderNodeShadowCaster(const PSSG::PRenderNode* node);

    // Appends every node of the collection's shadow render nodes, in order,
    // with the flag word of a and b.
    void appendShadowCandidates(const dreRenderObjectCollection& set, uint32_t a, uint32_t b);
    void clear()
    {
        m_nodes.clear();
        m_flags.clear();
    }
    uint32_t getCount() const { return m_nodes.size(); }
    Caster getCaster(uint32_t index) const { return Caster{m_nodes[index], m_flags[index]}; }
    PSSG::PRenderNode* const* getNodes() const { return m_nodes.data(); }
    const dreCullingShadowFlags* getFlags() const { return m_flags.data(); }

private:
    CommonCore::tvVector<PSSG::PRenderNode*> m_nodes;
    CommonCore::tvVector<dreCullingShadowFlags> m_flags;
};

// The shadow views of a frame as the caster collection reads them: the
// split cameras and, per view, the smallest size class it takes (a node
// is taken when its class is above it) and whether it collects nothing.
struct dreShadowCasterViews
{
    static constexpr uint32_t c_maxViews = 9;
    uint32_t m_count = 0;
    PSSG::PCamera m_cameras[c_maxViews];
    uint8_t m_minSizeClass[c_maxViews] = {};
    bool m_skip[c_maxViews] = {};
};

// A run of one collector's candidates.
struct dreShadowCullingJob
{
    PSSG::PRenderNode* const* m_nodes = nullptr;
    const dreCullingShadowFlags* m_flags = nullptr;
    uint32_t m_count = 0;
};

// The caster volumes of up to nine views, at most eighteen planes each: a
// plane (a, b, c, d) has its unit normal pointing out of the volume, and a
// point p lies outside when a px + b py + c pz - d > 0.
struct dreShadowCasterVolumes
{
    static constexpr uint32_t c_maxPlanes = 18;
    PSSG::PVector4 m_planes[dreShadowCasterViews::c_maxViews][c_maxPlanes] = {};
    const PSSG::PVector4* m_pointers[dreShadowCasterViews::c_maxViews] = {};
    uint32_t m_counts[dreShadowCasterViews::c_maxViews] = {};

    // The volumes of the views' first count views (at most nine) for
    // camera, in the space placed in the world by space: the camera's
    // frustum (far plane cut to 300000) extended toward each view's light.
    void compute(const PSSG::PMatrix4& space, const PSSG::PCamera& camera, const dreShadowCasterViews& views,
                 uint32_t count);
    // Whether the box minimum..maximum placed by world lies wholly outside
    // one plane of view's volume (a volume without planes excludes nothing).
    bool excludes(uint32_t view, const PSSG::PVector4& minimum, const PSSG::PVector4& maximum,
                  const PSSG::PMatrix4& world) const;
};

// "dreZoneCullingForShadowsTask": asks every visible zone in order to start
// its shadow culling into the collectors; finish waits for each zone task.
class TV_EXPORT dreZoneCullingForShadowsTask final : public uthTask
{
public:
    dreZoneCullingForShadowsTask(const CommonCore::tvVector<dreVisibleZone>& zones,
                                 CommonCore::tvVector<dreShadowCasterCollector>& entries, const PSSG::PCamera& camera,
                                 const dreShadowCasterViews& views, uthTask* finish);
    void doWork(uthTaskWorker* worker) override;

private:
    const CommonCore::tvVector<dreVisibleZone>& m_zones;
    CommonCore::tvVector<dreShadowCasterCollector>& m_entries;
    PSSG::PCamera m_camera;
    const dreShadowCasterViews& m_views;
    uthTask* m_finish;
};

// Where the split task leaves its work: the caster batches and their jobs,
// and the render list the merge fills (the shadow renderer's).
struct dreShadowCasterTargets
{
    CommonCore::tvVector<dreCullingBatch>* m_batches = nullptr;
    CommonCore::tvVector<dreShadowCullingJob>* m_jobs = nullptr;
    dreRenderList* m_casterList = nullptr;
};

// "dreSplitRenderNodesIntoShadowBatches": the caster volumes, the jobs and
// batches of every collector's candidates, one collect task per batch and
// the merge task between itself and its first successor.
class TV_EXPORT dreSplitRenderNodesIntoShadowBatches final : public uthTask
{
public:
    dreSplitRenderNodesIntoShadowBatches(dreShadowCasterVolumes& volumes, const PSSG::PCamera& camera,
                                         const dreShadowCasterViews& views,
                                         const CommonCore::tvVector<dreShadowCasterCollector>& entries,
                                         const dreShadowCasterTargets& targets, uint32_t batchSize, uint32_t chunkSize,
                                         uint32_t viewFilter);
    void doWork(uthTaskWorker* worker) override;

    // Cuts count candidates into jobs of batches of at most capacity nodes:
    // the last batch is filled first, each new batch takes a render list
    // from the pool (null when it ran dry). Capacity 0 is taken as 1.
    static void s_addJobs(CommonCore::tvVector<dreCullingBatch>& batches,
                          CommonCore::tvVector<dreShadowCullingJob>& jobs, PSSG::PRenderNode* const* nodes,
                          const dreCullingShadowFlags* flags, uint32_t count, uint32_t capacity);

private:
    dreShadowCasterVolumes& m_volumes;
    PSSG::PCamera m_camera;
    const dreShadowCasterViews& m_views;
    const CommonCore::tvVector<dreShadowCasterCollector>& m_entries;
    dreShadowCasterTargets m_targets;
    uint32_t m_batchSize;
    uint32_t m_chunkSize;
    uint32_t m_viewFilter;
};

// "dreCollectShadowCastersTask": the caster test of every candidate of one
// batch into the batch's render list.
class TV_EXPORT dreCollectShadowCastersTask final : public uthTask
{
public:
    // The node-mask bits that keep a node out: not a caster (10) and the
    // game's hide bit (20).
    static constexpr uint32_t c_skipMask = (1u << 10) | (1u << 20);
    // The node's size class: its split-shadow level, bits 7 to 9 of its
    // mask.
    static uint32_t s_sizeClass(const PSSG::PNode& node) { return (node.getNodeMask() >> 7) & 7u; }

    // Per view: the view-projection and the size-class threshold.
    struct SView
    {
        PSSG::PMatrix4 m_viewProjection;
        uint32_t m_threshold;
    };

    dreCollectShadowCastersTask(dreRenderList* list, const dreShadowCullingJob* jobs, uint32_t jobCount,
                                const PSSG::PCamera& camera, const dreShadowCasterViews& views,
                                const dreShadowCasterVolumes& volumes, uint64_t frame, uint32_t viewFilter);
    void doWork(uthTaskWorker* worker) override;

    // The view bits in which node casts, given its flag word (0: none).
    static uint32_t s_casterViews(const PSSG::PRenderNode& node, dreCullingShadowFlags flags, const SView* views,
                                  uint32_t viewCount, const dreShadowCasterVolumes& volumes);

private:
    dreRenderList* m_list;
    const dreShadowCullingJob* m_jobs;
    uint32_t m_jobCount;
    PSSG::PCamera m_camera;
    const dreShadowCasterViews& m_views;
    const dreShadowCasterVolumes& m_volumes;
    uint64_t m_frame;
    uint32_t m_viewFilter;
};

} // namespace Tarvel
