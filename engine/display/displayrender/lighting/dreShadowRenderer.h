// dreShadowRenderer.h
// The shadow side of the deferred renderer: its settings (fade times, split
// distances in game and cutscene mode, the shadow switches and batch
// sizes), the shadow-map target it draws into, the per-frame fade steps and
// the parameter indices through which lit shaders read the shadow splits.
// The deferred renderer creates and owns one; the split computation and the
// shadow render tasks build on it. Main thread, apart from the render
// tasks' reads.
#pragma once

#include "common/commoncore/tvVector.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace PSSG
{
class PCamera;
class PDX11RenderDevice;
class PLightNode;
class PRenderContext;
class PRenderTarget;
class PShaderGroup;
class PShaderInstance;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class dreFullscreenPass;
class dreOcclusionCulling;
class dreRenderedMeshListManager;
class uthTask;
class wgaOcclusionManager;
struct dreFrameRenderStatistics;
class urmResourceContext;

class dreShadowRenderer
{
public:
    static constexpr uint32_t c_maxSplits = 9;
    static constexpr uint32_t c_splitDistanceCount = 5;
    static constexpr uint32_t c_absent = 0xFFFFFFFFu;
    static constexpr const char* c_blurFile = "pp_blur.pgz";
    static constexpr const char* c_defaultWhiteFile = "default_white.pgz";

    // The indices of the shadow parameters in one shader group (c_absent
    // where the group lacks one): nine "g_ShadowMatrix[%d]", nine
    // "g_ShadowParams[%d]", nine "g_ShadowParams2[%d]", nine
    // "g_ShadowParams3[%d]", "g_ShadowMap", five "g_ShadowSplitDistances[%d]".
    struct SParamIdCache
    {
        PSSG::PShaderGroup* shader = nullptr; // the key
        uint32_t shadowMatrix[c_maxSplits];
        uint32_t shadowParams[c_maxSplits];
        uint32_t shadowParams2[c_maxSplits];
        uint32_t shadowParams3[c_maxSplits];
        uint32_t shadowMap;
        uint32_t splitDistances[c_splitDistanceCount];
    };

    // The blur passes on "pp_blur.pgz" and the settings' defaults.
    dreShadowRenderer();
    virtual ~dreShadowRenderer();
    dreShadowRenderer(const dreShadowRenderer&) = delete;
    dreShadowRenderer& operator=(const dreShadowRenderer&) = delete;

    // Adds the blur passes' shader file and "default_white.pgz".
    void collectResources(urmResourceContext* context);
    // Looks "default_white.pgz" up (null when it is not loaded).
    void onResourcesLoaded();
    // Keeps the two statistics objects (either may be null), initialises
    // the blur passes on the device and sizes the per-worker vectors to the
    // task manager's workers (1 without one).
    void init(PSSG::PDX11RenderDevice* device, dreFrameRenderStatistics* statistics,
              dreRenderedMeshListManager* meshStatistics);
    // Takes the shadow-map target and its texture from the render-target
    // manager (null without one); after every re-creation of the targets.
    void bindRenderTargets();
    // Once a frame: the fade steps of this frame's seconds.
    void updateFadeSteps(float frameTime);
    // Looks the shadow parameters up in the instance's group into record
    // (every index c_absent without an instance) and keys it by the group.
    static void fillShadowParamIds(SParamIdCache& record, const PSSG::PShaderInstance* instance);

    // ---- The frame's shadow lights and tasks ---------------------------------
    // One of the frame's shadow-light slots: the light that holds it from
    // frame to frame, its shadow's fade and the splits it got this frame.
    struct SShadowLightSlot
    {
        enum : int32_t
        {
            c_steady = 0,
            c_fadingIn = 1,
            c_fadingOut = 2,
        };
        PSSG::PLightNode* m_light = nullptr;
        int32_t m_state = c_steady;
        float m_fade = 0.0f; // the shadow's strength, 0..1
        // Set when the light produced no split this frame (during the
        // selection: not scored again yet).
        bool m_inactive = false;
        uint32_t m_firstSplit = 0;
        uint32_t m_splitCount = 0; // 5 for the cascaded light, else 1
        float m_score = 0.0f;      // the score with which the light came in
    };
    static constexpr uint32_t c_shadowLightSlots = 5;
    static constexpr uint32_t c_cascadeSplitCount = 5;
    SShadowLightSlot& getShadowLightSlot(uint32_t index) { return m_lightSlots[index]; }
    SShadowLightSlot* getShadowLightSlots() { return m_lightSlots; }
    // Zeroes the five slots.
    void clearShadowSlots();
    // Empties the slots for the frame (the same as clearShadowSlots).
    void resetFrameLights() { clearShadowSlots(); }
    // The slot query: with light in one of the five slots, hasShadow is
    // whether it produced splits this frame, cascaded whether it owns more
    // than one and the answer its first split; otherwise no shadow,
    // cascaded from the light's own flag, and 0.
    static uint32_t findShadowSlot(const PSSG::PLightNode* light, const SShadowLightSlot* slots, bool& hasShadow,
                                   bool& cascaded);
    uint32_t findShadowSlot(const PSSG::PLightNode* light, bool& hasShadow, bool& cascaded) const
    {
        return findShadowSlot(light, m_lightSlots, hasShadow, cascaded);
    }
    // Every frame before the selection: five slots in use.
    void updateMaxShadowLights() { m_maxShadowLights = int32_t(c_shadowLightSlots); }
    // The light preferred by the selection (it owns five splits while it
    // holds a slot); null for none.
    void setForcedShadowLight(PSSG::PLightNode* light) { m_forcedShadowLight = light; }
    PSSG::PLightNode* getForcedShadowLight() const { return m_forcedShadowLight; }
    bool isForcedShadowLight(const PSSG::PLightNode* light) const
    {
        return light != nullptr && light == m_forcedShadowLight;
    }
    // Whether this frame's selection found more than one light that wants
    // cascades (the statistics overlay warns then).
    bool hasMultipleCascadedLights() const { return m_multipleCascadedLights != 0; }
    // The frame's shadow-light selection between start and finish (made,
    // not submitted: it waits for start and finish waits for it). With
    // forceAll set it moves the shadow-casting visible lights to the end of
    // forced. Consumes the reset request.
    uthTask* createShadowLightSelectionTask(uthTask* start, uthTask* finish,
                                            CommonCore::tvVector<PSSG::PLightNode*>& forced,
                                            const float referencePosition[4], uint64_t frameCounter, bool forceAll,
                                            bool disabled);
    // The shadow maps of the frame's shadow lights between start and
    // finish: lightsSpawner waits for the shadow preparation, every shadow
    // spawner precedes spawnerFollower and every shadow render task follows
    // renderPredecessor (each may be null).
    void createShadowRenderTasks(uthTask* start, uthTask* finish, uthTask* lightsSpawner, uthTask* transferTask,
                                 uthTask* spawnerFollower, uthTask* renderPredecessor, const PSSG::PCamera& camera,
                                 wgaOcclusionManager* occlusion, dreOcclusionCulling* culling, int32_t debugSplit,
                                 bool renderTransient, bool cullingOn, bool useCommandLists,
                                 const uint32_t* debugDisplayFlags);

    // ---- The shadow render tasks' data -----------------------------------------
    // One batch of splits, drawn by one spawner and one render task: the
    // batch's split cameras in split order (cameras 9 to 11 as in the
    // renderer's view set), its four command-list sets, its split bits and
    // their number.
    struct dreShadowSplitBatches
    {
        enum : uint32_t
        {
            c_terrain = 0,
            c_opaque = 1,
            c_forward = 2,
            c_leaves = 3,
            c_setCount = 4,
        };
        dreViewSet views;
        dreCommandListSet sets[c_setCount];
        uint32_t splitMask = 0;
        uint32_t splitCount = 0;
    };
    // Kept between frames; the layout changes with the batch count only.
    std::vector<std::unique_ptr<dreShadowSplitBatches>> m_batches;
    // The casters of the frame's splits, a view bit per split.
    dreRenderList m_casterList;
    // Per worker: the caster candidates.
    CommonCore::tvVector<dreShadowCasterCollector> m_casterLists;
    // The caster collection's batches and jobs, and the views it reads
    // (filled by the split computation of the frame's preparation).
    CommonCore::tvVector<dreCullingBatch> m_casterBatches;
    CommonCore::tvVector<dreShadowCullingJob> m_casterJobs;
    dreShadowCasterViews m_casterViews;
    PSSG::PRenderTarget* getShadowTarget(uint32_t index) const { return m_shadowTargets[index & 1]; }
    // ---- Splits -------------------------------------------------------------
    // One shadow-map split: its camera's view-projection taken on to
    // texture space, the caster level, whether its slice misses the
    // light's range, the view-depth range and the sphere around its slice.
    struct SSplit
    {
        PSSG::PMatrix4 m_shadowMatrix = PSSG::PMatrix4::identity();
        uint8_t m_level = 0;
        bool m_noCasters = false;
        float m_near = 0.0f;
        float m_far = 0.0f;
        float m_distance = 0.0f; // view camera to the sphere's centre
        float m_radius = 0.0f;
    };
    // Clip space to texture space: x' = 0.5 x + 0.5 w, y' = -0.5 y + 0.5 w,
    // z' = 0.5 z + 0.5 w.
    static PSSG::PMatrix4 s_textureBias();
    // At the start of the shadow preparation: camera 10 takes the previous
    // view camera, 9 and 11 the current one, in the renderer's view set and
    // in every batch's; no split and no caster; the batches' sets prepared
    // (inline without command lists).
    void resetFrame(const PSSG::PCamera& viewCamera, bool useCommandLists);
    // The splits of one slot light (splitCount 1, or 5 for cascades): one
    // per depth range of the view, each camera fitted around its slice
    // when the light is cascaded. The slot's firstSplit is the first one;
    // it is marked inactive when none is produced (false then).
    bool computeLightSplits(PSSG::PLightNode* light, const PSSG::PCamera& viewCamera, SShadowLightSlot& slot,
                            uint32_t splitCount);
    // Appends a split with camera as its camera, to the view sets of the
    // batches that hold the split too; a tenth is ignored.
    void addSplitCamera(const PSSG::PCamera& camera);
    uint32_t getSplitCount() const { return m_splitCount; }
    const SSplit& getSplit(uint32_t index) const { return m_splits[index]; }
    SSplit& getSplit(uint32_t index) { return m_splits[index]; }
    const dreViewSet& getSplitViews() const { return m_views; }
    dreViewSet& getSplitViews() { return m_views; }
    // The shadow-map width the orthographic splits snap to (1024 without a
    // shadow-map texture).
    uint32_t getShadowMapWidth() const;

    // ---- Shader parameters ------------------------------------------------------
    // The worker's record for the instance's shader group, made and filled
    // on first use (null without an instance or past the workers).
    SParamIdCache* getShadowParamIdCache(const PSSG::PShaderInstance* instance, uint32_t worker);
    // After a shader reload: every worker's records go.
    void resetShadowParamCaches();
    // The number of groups the worker has records of.
    uint32_t getShadowParamIdCacheCount(uint32_t worker) const
    {
        return worker < m_paramIdCaches.size() ? m_paramIdCaches[worker].size() : 0u;
    }
    // The light's shadow splits into shader slots firstSlot .. endSlot - 1
    // of instance (the split distances too when firstSlot is 0); absent
    // indices are skipped. Without a light the slots' views and distances
    // only.
    void uploadShadowParams(const SParamIdCache& record, PSSG::PShaderInstance* instance, const PSSG::PLightNode* light,
                            uint32_t firstSlot, uint32_t endSlot) const;
    // The graphic options' shadow-map scale, taken with the targets (1
    // until then): the shadow blur is scaled by it.
    float m_shadowBlurScale = 1.0f;

    // Once a frame from the current level's "ShadowSplit1" .. "ShadowSplit5"
    // and the graphic options' cascade distance factor: the first three
    // scaled by it, the last two by at least 1, so that the far cascades
    // never come nearer than the level asks.
    void setGameSplits(const float levelSplits[c_splitDistanceCount], float cascadeFactor);

    // The process-wide instance made by s_create (the deferred renderer's
    // own does not go through it); null until then.
    static inline dreShadowRenderer* s_instance = nullptr;
    static dreShadowRenderer* s_create();
    static void s_destroy();

    // "SHADOW\EnableShadows": a change of either value raises the reset
    // request.
    void setShadowsEnabled(bool enabled)
    {
        m_shadowsEnabled = enabled;
        m_resetRequested = true;
    }
    bool areShadowsEnabled() const { return m_shadowsEnabled; }

    // Before the light passes: the shadow map they sample goes to context.
    void bindShadowMap(PSSG::PRenderContext* context) const;
    PSSG::PRenderTarget* getShadowTarget() const { return m_shadowTargets[0]; }
    PSSG::PTexture* getShadowMapTexture() const { return m_shadowMapTexture; }
    PSSG::PTexture* getDefaultWhite() const { return m_defaultWhite; }
    float getFadeInStep() const { return m_fadeInStep; }
    float getFadeOutStep() const { return m_fadeOutStep; }
    uint32_t getWorkerCount() const { return m_paramIdCaches.size(); }
    dreFrameRenderStatistics* getStatistics() const { return m_statistics; }
    dreRenderedMeshListManager* getMeshStatistics() const { return m_meshStatistics; }

    // ---- Settings (their "SHADOW\" and "RENDERTASKS\" switches) ---------------
    float m_fadeInTime = 0.5f;                                                    // ShadowFadeInTime, seconds
    float m_fadeOutTime = 0.3f;                                                   // ShadowFadeOutTime
    float m_gameSplits[c_splitDistanceCount] = {1000, 3000, 9000, 27000, 81000};  // ShadowSplit1Game...
    float m_cutsceneSplits[c_splitDistanceCount] = {150, 500, 1500, 8000, 81000}; // ShadowSplit1CutScene...
    bool m_useGameSplits = true;                                                  // ShadowGameSettings
    bool m_shadowsEnabled = true;                                                 // EnableShadows
    bool m_forceAllShadows = false;                                               // ForceAllShadows
    // Empties the shadow-light slots at the next selection.
    bool m_resetRequested = false;
    bool m_disableCropShadows = false; // DisableCropShadows
    int32_t m_maxShadowLights = 0;     // ShadowCurrentMax: 5 from the first frame
    int32_t m_shadowCullingBatchSize = 1024;
    int32_t m_shadowBatchSize = 512;

private:
    dreFullscreenPass* m_blurH = nullptr; // "tBox_H"; no frame step runs it
    dreFullscreenPass* m_blurV = nullptr; // "tBox_V"
    PSSG::PRenderTarget* m_shadowTargets[2] = {};
    PSSG::PTexture* m_shadowMapTexture = nullptr;
    PSSG::PTexture* m_defaultWhite = nullptr;
    float m_fadeInStep = 0.0f;
    float m_fadeOutStep = 0.0f;
    SShadowLightSlot m_lightSlots[c_shadowLightSlots];
    PSSG::PLightNode* m_forcedShadowLight = nullptr;
    dreViewSet m_views; // 0..8 the split cameras, 9 and 11 the view, 10 the previous view
    SSplit m_splits[c_maxSplits];
    uint32_t m_splitCount = 0;
    uint8_t m_multipleCascadedLights = 0;
    // Per worker: the parameter-index records of the groups seen so far.
    CommonCore::tvVector<CommonCore::tvVector<SParamIdCache>> m_paramIdCaches;
    dreFrameRenderStatistics* m_statistics = nullptr;
    dreRenderedMeshListManager* m_meshStatistics = nullptr;
};

} // namespace Tarvel
