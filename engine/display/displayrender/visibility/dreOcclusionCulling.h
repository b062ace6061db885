// dreOcclusionCulling.h
// The object that finds, each frame, what the camera can see: it wires the
// zone collection, the zones' occlusion culling and the visible-object
// collection into the frame's task graph and keeps what those tasks share
// (the culling camera of the object tasks, the limits, the visible zones,
// the per-worker collection lists, the batches and jobs of the object
// collection). It also holds the camera-side culling helpers that the
// zones' octree walks use: the slab between the camera and its near plane
// (a box that meets it holds the camera's eye side, so it is visible
// whatever its projection), the reprojection of the previous frame's
// downscaled depth into the occlusion buffer, and the conservative
// occlusion test of a box against that buffer. The box test and the near
// box are pure readers of their inputs: culling tasks call them on any
// thread. The object itself is changed on the main thread while no task of
// its frame runs; its tasks then share it as the task edges order them.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthTask.h"
#include "engine/display/displaynodes/dnoPartitioningZoneOctree.h"
#include "engine/display/displayrender/visibility/dreShadowCasterCollector.h"
#include "engine/display/displayrender/visibility/dreVisibleZones.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PLightNode;
class PNode;
class PRenderContext;
class PRenderNode;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class dreDeferredRenderer;
class dreRenderList;
class dreRenderNodeCollection;
class dreRenderObjectCollection;
class wgaOcclusionManager;

// An oriented box: minimum..maximum in its own space, placed in the world
// by an affine matrix (rows 0 to 2 the axes, row 3 the position).
struct dreCameraNearBox
{
    PSSG::PVector4 m_minimum;
    PSSG::PVector4 m_maximum;
    PSSG::PMatrix4 m_placement = PSSG::PMatrix4::identity();
};

// Reversed depth of a buffer of texels: 1 is the near plane, 0 the far
// plane, and 0 also marks a texel without information (larger is nearer).
// Texel (0, 0) is the top-left of the screen; rows follow each other
// m_rowPitch floats apart (0: m_width). Owned by the caller.
struct dreOcclusionBuffer
{
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    const float* m_depths = nullptr;
    uint32_t m_rowPitch = 0;

    uint32_t pitch() const { return m_rowPitch != 0 ? m_rowPitch : m_width; }
    float at(uint32_t x, uint32_t y) const { return m_depths[y * pitch() + x]; }
};

// A run of render nodes that one object task tests against views: plain
// pointers into a render-node collection's array, nothing copied.
struct dreCullingJob
{
    PSSG::PRenderNode* const* m_nodes = nullptr;
    uint32_t m_nodeCount = 0;
    // Row-vector view-projections (depth -w..w), m_viewCount of them.
    const PSSG::PMatrix4* m_viewProjections = nullptr;
    uint32_t m_viewCount = 0;
};

// The work of one object task: jobs m_firstJob.. of the job vector, worth
// m_cost cost units, classified into a render list of the batch's own. A
// null list (the process-wide pool ran dry) means the batch is skipped.
struct dreCullingBatch
{
    uint32_t m_cost = 0;
    uint32_t m_firstJob = 0;
    uint32_t m_jobCount = 0;
    dreRenderList* m_renderList = nullptr;
};

// What every object task limits its classification with.
struct dreCullingLimits
{
    float m_farLimitSquared = 0.0f;
    float m_lodThresholdsSquared[4] = {};
    float m_distanceFactor = 1.0f;
    bool m_lodLimits = true;
};

class TV_EXPORT dreOcclusionCulling
{
public:
    // Batches are cut at this many node tests unless the debug setting
    // changes it.
    static constexpr uint32_t c_defaultObjectCullingBatchSize = 256;
    // A node whose mask has one of these bits is never tested: bit 0 (drawn
    // in shadow passes only) and bit 20 (hidden by the game).
    static constexpr uint32_t c_objectSkipMask = 0x100001;
    // Views a node test costs one unit for.
    static constexpr uint32_t c_viewsPerCostUnit = 12;
    // The zone walk lists at most this many camera zones.
    static constexpr uint32_t c_maxCameraZones = 32;
    // The shadow-caster volumes: views and planes per view.
    static constexpr uint32_t c_shadowViewCount = 9;
    static constexpr uint32_t c_shadowPlaneCount = 18;

    // The camera defaults, the limits of a fresh classification view, all
    // vectors empty.
    dreOcclusionCulling();
    // Gives every batch's render list back to the pool.
    ~dreOcclusionCulling();
    dreOcclusionCulling(const dreOcclusionCulling&) = delete;
    dreOcclusionCulling& operator=(const dreOcclusionCulling&) = delete;

    // The texels of level 0 of a 32-bit float texture (a read-back copy or
    // the occlusion buffer), rows at the level's pitch. Null depths for a
    // null texture, another format or data too short: such a buffer
    // occludes nothing.
    static dreOcclusionBuffer viewTexture(const PSSG::PTexture* texture);
    // The same texels for writing when the rows follow each other without
    // a gap, else null.
    static float* writableTexels(PSSG::PTexture* texture);

    // The texel value below which the hole fill counts a texel as empty,
    // from the camera the buffer is reprojected to.
    static float emptyThreshold(const PSSG::PCamera& current);

    // Rebuilds the occlusion buffer (occlusion, width x height floats, row
    // by row) for the camera current: cleared to 0, then, when source is
    // not null, source (rendered with previous, of the same size) is
    // scattered into it and its small holes are filled (work: the same
    // size, the fill's intermediate). Without a source nothing will be
    // occluded. The caller skips this altogether while the culling camera
    // is a frozen capture, so that the buffer keeps its last contents.
    static void reproject(const dreOcclusionBuffer* source, const PSSG::PCamera& previous, const PSSG::PCamera& current,
                          float* occlusion, float* work, uint32_t width, uint32_t height);
    // The same on textures, the reprojection task's body once the renderer
    // has handed over its read-back (null for none) and that copy's camera:
    // occlusion and work are float textures of one size without row gaps.
    // False, with nothing written, when occlusion or work is not such a
    // texture; true otherwise (occlusion all 0 when source is null or of
    // another size).
    static bool reproject(const PSSG::PTexture* source, const PSSG::PCamera& previous, const PSSG::PCamera& current,
                          PSSG::PTexture* occlusion, PSSG::PTexture* work);
    // The scatter alone: every texel of source taken through previous to
    // current, the largest value per destination texel kept one float
    // step toward 0. occlusion must hold source's size and start cleared.
    static void scatter(const dreOcclusionBuffer& source, const PSSG::PCamera& previous, const PSSG::PCamera& current,
                        float* occlusion);
    // The fill alone: holes of up to two texels across in occlusion are
    // given the farthest value of their neighbours above threshold, where
    // the filled neighbourhood is solid; work receives the intermediate.
    static void fillHoles(float* occlusion, float* work, uint32_t width, uint32_t height, float threshold);

    // True when the box minimum..maximum, taken through clip (the
    // view-projection from the box's space, row vectors, depth -w..w),
    // is certainly hidden behind occlusion; false when it is visible or
    // the test cannot decide. A null buffer answers false.
    static bool isBoxOccluded(const PSSG::PMatrix4& clip, const PSSG::PVector4& minimum, const PSSG::PVector4& maximum,
                              const dreOcclusionBuffer* occlusion);

    // The slab from the camera to its near plane, as wide and high as the
    // near plane's rectangle.
    static dreCameraNearBox makeCameraNearBox(const PSSG::PCamera& camera);
    // Whether the near box and the box minimum..maximum placed by placement
    // overlap (touching counts).
    static bool intersectsCameraNearBox(const dreCameraNearBox& nearBox, const PSSG::PVector4& minimum,
                                        const PSSG::PVector4& maximum, const PSSG::PMatrix4& placement);

    // ---- The frame's visibility tasks ----------------------------------------
    // Zone collection and occlusion culling between start and zonesFinished
    // ("visibleZonesCollectFinished"); answers the first task of the
    // visibility part (the zones task, or hlodBarrier when culling is off).
    // Culling off: visibleCollections gets "Global", "Transients" (with
    // renderTransient) and "NoOcclusion" at once. On: the zones task walks
    // the zones of database and the merge fills visibleCollections before
    // zonesFinished; the read-back of renderer is reprojected first unless
    // capturedCamera (a frozen culling camera keeps the last buffer), and
    // the buffer is uploaded on the main thread with uploadOcclusionBuffer.
    // debugPaths (may be null) receives the paths seen from the camera zones.
    uthTask* addZoneAndOcclusionTasks(uthTask* start, uthTask* hlodBarrier, uthTask* zonesFinished,
                                      dreDeferredRenderer* renderer, PSSG::PRenderContext* context,
                                      CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections,
                                      CommonCore::tvVector<dreDebugVisibilityPath>* debugPaths,
                                      PSSG::PDatabase* database, wgaOcclusionManager* occlusion,
                                      const PSSG::PCamera& camera, bool renderTransient, bool culling,
                                      bool uploadOcclusionBuffer, bool capturedCamera);
    // The visible-object collection into lists between startAfter and
    // finishBefore: the render nodes of visibleCollections (and of their
    // hierarchical LODs' current collections) tested in parallel batches
    // and merged into lists, cut into chunks of chunkSize; with the
    // debug-occluded flag the nodes of global that passed the view test
    // but were occluded are added too. extraPassBits joins the main view's
    // pass mask.
    void addCollectVisibleObjectsTasks(uthTask* startAfter, uthTask* finishBefore, dreRenderList& lists,
                                       CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections,
                                       const dreRenderNodeCollection* global, uint32_t chunkSize,
                                       const PSSG::PCamera& camera, uint64_t extraPassBits);
    // The light, cubemap and light-probe-volume collection: each made task
    // waits for start, and finish (when not null) waits for it.
    uthTask* addCollectVisibleLightsTask(uthTask* start, uthTask* finish,
                                         CommonCore::tvVector<PSSG::PLightNode*>& visibleLights,
                                         const CommonCore::tvVector<PSSG::PLightNode*>& addedLights,
                                         const CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections,
                                         const PSSG::PCamera& camera, uint64_t frameCounter, bool directLights,
                                         bool bakedLights, const float* channelFactors, uint32_t channelCount,
                                         float screenArea, float minDistance);
    uthTask* addCollectVisibleCubemapsTask(uthTask* start, CommonCore::tvVector<PSSG::PNode*>& visibleCubemaps,
                                           const CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections,
                                           const PSSG::PCamera& camera);
    uthTask* addCollectVisibleLightProbeVolumesTask(
        uthTask* start, CommonCore::tvVector<PSSG::PNode*>& visibleVolumes,
        const CommonCore::tvVector<dreRenderObjectCollection*>& visibleCollections, const PSSG::PCamera& camera);

    // ---- The frame's shadow-caster collection -----------------------------------
    // One candidate collector per worker.
    using dreShadowsOcclusionEntries = dreShadowCasterCollector;
    // The candidates between start and finish: without culling the shadow
    // nodes of "Global", "Transients" (with renderTransient) and
    // "NoOcclusion" at once; with it "Transients", "NoOcclusion" and
    // "OutsidePartitioningZones" at once into the first entry, then the
    // zone task has every visible zone start its shadow culling (finish
    // waits for each). The views are read when the zones run.
    void addShadowZoneCullingTasks(uthTask* start, uthTask* finish,
                                   CommonCore::tvVector<dreShadowCasterCollector>& entries,
                                   wgaOcclusionManager* occlusion, const PSSG::PCamera& camera,
                                   const dreShadowCasterViews& views, bool renderTransient, bool culling);
    // The split of the candidates into batches between start and finish:
    // the caster volumes, batches of at most batchSize candidates, a collect
    // task per batch (views outside viewFilter collect nothing) and the
    // merge into targets' caster list cut into chunks of chunkSize.
    uthTask* addShadowBatchSplitTask(uthTask* start, uthTask* finish, const PSSG::PCamera& camera,
                                     const dreShadowCasterViews& views,
                                     const CommonCore::tvVector<dreShadowCasterCollector>& entries,
                                     const dreShadowCasterTargets& targets, uint32_t batchSize, uint32_t chunkSize,
                                     uint32_t viewFilter);
    // The caster volumes of the views for camera in the space of space.
    static void computeShadowCasterVolumes(const PSSG::PMatrix4& space, const PSSG::PCamera& camera,
                                           const dreShadowCasterViews& views, uint32_t count,
                                           dreShadowCasterVolumes& volumes);
    const dreShadowCasterVolumes& getShadowCasterVolumes() const { return m_shadowVolumes; }

    // ---- Settings (main thread, between frames) ---------------------------------
    // The level's far-limit and distance-factor pairs (four floats each):
    // element 0 serves undergrowth distance quality 1, element 1 the others.
    void setFarLimits(const float limits[4]);
    void setDistanceFactors(const float factors[4]);
    const float* getFarLimits() const { return m_farLimits; }
    const float* getDistanceFactors() const { return m_distanceFactors; }
    // The LOD library's four thresholds (distances, squared when used).
    void setLodThresholds(const float thresholds[4]);
    const float* getLodThresholds() const { return m_lodThresholds; }
    void setLodShaderAllowed(bool allowed) { m_lodShaderAllowed = allowed; }
    // "OCCLUSIONDEBUG\DisableLODShader", "OCCLUSIONDEBUG\DisableLODTransition".
    void setDisableLODShader(bool disable) { m_disableLODShader = disable; }
    void setDisableLODTransition(bool disable) { m_disableLODTransition = disable; }
    bool isLODTransitionDisabled() const { return m_disableLODTransition; }
    // One-shot requests, cleared when the next collection is set up.
    void requestLogNextCollect() { m_logNextCollect = true; }
    void requestLogNextShadowCollect() { m_logNextShadowCollect = true; }
    bool isLogNextCollectRequested() const { return m_logNextCollect; }
    bool isLogNextShadowCollectRequested() const { return m_logNextShadowCollect; }
    // Set while the post-process view "Debug Occluded" is shown.
    void setDebugOccluded(bool on) { m_debugOccluded = on; }
    bool isDebugOccluded() const { return m_debugOccluded; }
    uint64_t getLightCollectionCounter() const { return m_lightCollectionCounter; }
    // Set while a G-buffer channel is viewed: the light, cubemap and probe
    // collections made then leave their outputs empty. The zone set-up takes
    // it from the renderer each frame.
    void setGBufferView(bool on) { m_gBufferView = on; }
    bool isGBufferView() const { return m_gBufferView; }
    // "RENDERTASKS\ObjectCullingBatchSize" (0 is taken as 1).
    void setObjectCullingBatchSize(uint32_t size) { m_objectCullingBatchSize = size != 0 ? size : 1; }
    uint32_t getObjectCullingBatchSize() const { return m_objectCullingBatchSize; }
    // The limits an object task would use now (the current graphic options).
    dreCullingLimits computeLimits() const;

    // ---- What the frame's tasks leave (read after they ran) ------------------------
    const PSSG::PCamera& getCullingCamera() const { return m_cullingCamera; }
    const CommonCore::tvVector<dreCullingBatch>& getObjectBatches() const { return m_objectBatches; }
    const CommonCore::tvVector<dreCullingJob>& getObjectJobs() const { return m_objectJobs; }
    const CommonCore::tvVector<dreVisibleZone>& getVisibleZones() const { return m_visibleZones; }
    const CommonCore::tvVector<dnoOctreeVisibleSets>& getWorkerCollectionLists() const { return m_workerCollections; }

    // Splits count nodes from nodes into jobs of batches of at most capacity
    // cost units (a node costs one unit per twelve views, rounded up): the
    // last batch is filled first, then new ones follow, each with a render
    // list from the pool (null when it ran dry). Jobs never span batches.
    static void s_addJobs(CommonCore::tvVector<dreCullingBatch>& batches, CommonCore::tvVector<dreCullingJob>& jobs,
                          PSSG::PRenderNode* const* nodes, uint32_t count, const PSSG::PMatrix4* viewProjections,
                          uint32_t viewCount, uint32_t capacity);
    // Gives the batches' render lists back to the pool and empties both.
    static void s_releaseBatches(CommonCore::tvVector<dreCullingBatch>& batches,
                                 CommonCore::tvVector<dreCullingJob>& jobs);

private:
    friend class dreCollectVisibleObjectsTaskSpawner;

    // In the order the frame's tasks read them.
    PSSG::PCamera m_cullingCamera;
    float m_farLimits[4] = {2500.0f, 4000.0f, 0.0f, 0.0f};
    float m_distanceFactors[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    // A fresh classification view's own limits, so that the object tasks
    // limit as such a view does until the LOD library sets them.
    float m_lodThresholds[4] = {1000.0f, 500.0f, 1000.0f, 1500.0f};
    bool m_lodShaderAllowed = true;
    bool m_disableLODShader = false;
    bool m_disableLODTransition = false;
    bool m_logNextCollect = false;
    bool m_logNextShadowCollect = false;
    bool m_debugOccluded = false;
    uint64_t m_lightCollectionCounter = 0;
    bool m_gBufferView = false;
    uint32_t m_objectCullingBatchSize = c_defaultObjectCullingBatchSize;
    CommonCore::tvVector<dreCullingBatch> m_objectBatches;
    CommonCore::tvVector<dreCullingJob> m_objectJobs;
    CommonCore::tvVector<dreVisibleZone> m_visibleZones;
    // One inner list per worker of the task manager, by worker index.
    CommonCore::tvVector<dnoOctreeVisibleSets> m_workerCollections;
    dreShadowCasterVolumes m_shadowVolumes;
    // Set once a frame's batches went without a render list, so that a pool
    // that stays dry is reported once; cleared by a frame that has them all.
    bool m_reportedDryPool = false;
};

// "dreProcessDownscaledZbufferTask": takes the renderer's occlusion
// read-back (waiting for it when the fresher copy has not landed) and
// reprojects it from the camera it was drawn with to camera into the
// render-target manager's occlusion buffer, through its work texture.
// Without a read-back the buffer is cleared: nothing is occluded.
// Affinity 1 (the read-back is mapped where the screen's context lives).
class TV_EXPORT dreProcessDownscaledZbufferTask final : public uthTask
{
public:
    dreProcessDownscaledZbufferTask(dreDeferredRenderer* renderer, PSSG::PRenderContext* context,
                                    const PSSG::PCamera& camera);
    void doWork(uthTaskWorker* worker) override;
    // The body on given textures (null renderer: no read-back).
    static bool s_process(dreDeferredRenderer* renderer, const PSSG::PCamera& camera, PSSG::PTexture* occlusion,
                          PSSG::PTexture* work);

private:
    dreDeferredRenderer* m_renderer;
    PSSG::PRenderContext* m_context;
    PSSG::PCamera m_camera;
};

// "dreBindReprojectedDownscaledZBufferTask": uploads the occlusion buffer's
// texels (marked changed, then its platform data asked for with update
// mask 6) on the screen's context. Affinity 1.
class TV_EXPORT dreBindReprojectedDownscaledZBufferTask final : public uthTask
{
public:
    explicit dreBindReprojectedDownscaledZBufferTask(PSSG::PTexture* texture);
    void doWork(uthTaskWorker* worker) override;

private:
    PSSG::PTexture* m_texture;
};

} // namespace Tarvel
