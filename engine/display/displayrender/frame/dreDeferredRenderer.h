// dreDeferredRenderer.h
// The renderer of the frame graph's 3-D part, which the render manager owns
// and every per-frame render task reads: it owns the shadow renderer, the
// light renderer, the light-behaviour listener, the occlusion-culling object
// and the rain tracker, the 32 command-list sets of the mesh passes, the
// frame's cameras, the full-screen passes of the deferred pipeline, the 21
// global shader parameters that bind the G-buffer and the default textures,
// the particle geometry buffers, the queue of terrain-blend requests and the
// double-buffered occlusion read-back. Main thread, apart from the render
// tasks' reads and getOcclusionReadback (the occlusion task, while the main
// thread waits in the frame graph).
#pragma once

#include "common/commoncore/tvVector.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/frame/dreFrameRenderStatistics.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "engine/display/displayrender/visibility/dreGlobalTransformTraversal.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PCamera;
class PCameraNode;
class PDX11DynamicGeometryBuffer;
class PDX11RenderDevice;
class PLightNode;
class PReadBackRequest;
class PRenderContext;
class PDatabase;
class PShaderParameterGlobal;
class PTexture;
struct PVector4;
} // namespace PSSG

namespace Tarvel
{
class amaDebugManager;
struct dreCameraData;
struct dreDebugVisibilityPath;
struct dreFrameData;
class dreFrameGraphBuilder;
struct dreFrameGraphRecord;
struct dreFrameRenderRequest;
class dnoParticleSystem;
class dreFullscreenPass;
class dreLightBehaviorListener;
class dreLightRenderer;
class dreOcclusionCulling;
class dreRainTracker;
class dreRenderList;
class dreRenderObjectCollection;
class dreRenderedMeshListManager;
class dreParticleStatistics;
class dreShadowRenderer;
class dreTerrainInstances;
class dnoTerrain;
struct tviEvent;
class urmResourceContext;
class uthTask;
class wcoClock;
class wgaLevel;
class wgaRain;

class dreDeferredRenderer
{
public:
    // ---- Tables -------------------------------------------------------------
    // The command-list sets, by owner and list group.
    enum CommandListSet : uint32_t
    {
        CLS_GBUFFER = 0,
        CLS_GBUFFER_DYNAMIC = 1,
        CLS_TERRAIN = 2,
        CLS_DECAL = 3,
        CLS_ZPASS = 4,
        CLS_LEAVES_AND_GRASS = 5,
        CLS_TERRAIN_ZPASS = 6,
        CLS_UNUSED = 7, // prepared each frame, never filled
        CLS_ZPASS_DYNAMIC = 8,
        CLS_FORWARD_ZPASS = 9,
        CLS_FORWARD_ZPASS_DYNAMIC = 10,
        CLS_FORWARD_LIT_OPAQUE = 11,
        CLS_FORWARD_UNLIT_OPAQUE = 12,
        CLS_ALPHA_LIT = 13,
        CLS_EYELASH = 14,
        CLS_CORNEA = 15,
        CLS_ALPHA_LIT_DEPTH0 = 16,
        CLS_ALPHA_LIT_DEPTH1 = 17,
        CLS_ALPHA_UNLIT = 18,
        CLS_ALPHA_UNLIT_DEPTH = 19,
        CLS_OPAQUE_PARTICLES = 20,
        CLS_PARTICLES0 = 21, // the seven transparent particle sets: 21, 22, 26 to 30
        CLS_PARTICLES1 = 22,
        CLS_WATER_OCCLUDERS = 23,
        CLS_REFRACTION_LIT = 24,
        CLS_REFRACTION = 25,
        CLS_PARTICLES2 = 26,
        CLS_PARTICLES3 = 27,
        CLS_PARTICLES4 = 28,
        CLS_PARTICLES5 = 29,
        CLS_PARTICLES6 = 30,
        CLS_ALPHA_LDR = 31, // always command lists
        CLS_COUNT = 32,
    };
    // The global shader parameters, in registration order.
    enum GlobalParameter : uint32_t
    {
        GP_BACKBUFFER_TEXTURE = 0, // "refraction"
        GP_BACKBUFFER_DEPTH,       // "refractionDepth"
        GP_GBUFFER_DIFFUSE,        // "gb_diff"
        GP_GBUFFER_MATERIAL,       // "gb_material"
        GP_GBUFFER_DEPTH,          // "gb_depth"
        GP_FINAL_DEPTH,            // "lighted_scene_depth"
        GP_GBUFFER_NORMAL,         // "gb_normal"
        GP_SSAO_TEXTURE,           // "ssao"
        GP_CELL_SHADING_LOOKUP,
        GP_INTEGRATE_BRDF,
        GP_BLUE_NOISE,
        GP_CLOUD_SHADOW_MASK,
        GP_DEBUG_AO,
        GP_DEBUG_AO_BLIZZARD,
        GP_DEBUG_BENT_NORMAL,
        GP_DEBUG_DISABLE_SSS,
        GP_DEBUG_VARIANCE_MIN,
        GP_DEBUG_BLUR_SHADER_SIZE,
        GP_DEBUG_BLEEDING_REDUCTION,
        GP_CLOUD_SHADOW_MASK_SETTINGS,
        GP_CLOUD_SHADOW_MASK_UV_BIAS,
        GP_COUNT,
    };
    static const char* const c_globalParameterNames[GP_COUNT];
    // The full-screen passes: file and technique of each.
    enum FullscreenPass : uint32_t
    {
        FP_BLIT_COLOR_RENDER_RATIO = 0, // "pp_blit.pgz"
        FP_DOWNSCALE_DEPTH,             // "pp_upscale_particles.pgz"
        FP_UPSCALE_PARTICLES,
        FP_UPSCALE_PARTICLES_LOW,
        FP_FILL_BACKGROUND, // "pp_background.pgz"
        FP_FILL_BACKGROUND_VELOCITY,
        FP_COUNT,
    };
    static const char* const c_passFiles[FP_COUNT];
    static const char* const c_passTechniques[FP_COUNT];

    static constexpr const char* c_integrateBRDFFile = "engine_default_integrate_brdf.pgz";
    static constexpr const char* c_blueNoiseFile = "engine_default_blue_noise_rgb.pgz";
    static constexpr const char* c_cloudShadowMaskFile = "engine_default_cloud_shadow_mask.pgz";
    static constexpr const char* c_backgroundFile = "img_craft_background.pgz";
    // Where the editor writes a missing BRDF table.
    static constexpr const char* c_engineDataLocation = "file:datapc/engine";
    // The BRDF table: roughness across, view cosine down, (A, B) as r16g16.
    static constexpr uint32_t c_brdfWidth = 128;
    static constexpr uint32_t c_brdfHeight = 32;
    static constexpr uint32_t c_brdfSamples = 64; // per axis of the sample grid
    // Vertex bytes of the particle geometry buffers.
    static constexpr uint32_t c_particleGeometryBytes = 0x800000;
    static constexpr uint32_t c_opaqueParticleGeometryBytes = 0x200000;
    static constexpr uint32_t c_defaultJitterCount = 8;
    static constexpr int32_t c_defaultGBufferBatchSize = 256;
    // Terrain-blend requests per frame with the cap on: below undergrowth
    // distance quality 3, else.
    static constexpr uint32_t c_cappedBlendRequestsLow = 6;
    static constexpr uint32_t c_cappedBlendRequestsHigh = 16;
    // The priorities of the level's world-transform and transform-saving
    // tasks (the fan-out the frame graph hands the level).
    static constexpr int32_t c_transformTaskPriority = 4;
    static constexpr int32_t c_saveTaskPriority = 3;

    // One terrain-blend request of the frame.
    struct TTerrainBlendParam
    {
        dreTerrainInstances* m_requester = nullptr;
        // The terrain whose blend node is drawn.
        dnoTerrain* m_terrain = nullptr;
        PSSG::PCamera m_camera;
        // Receives the copy of the drawn target (may be null).
        PSSG::PReadBackRequest** m_result = nullptr;
        PSSG::PTexture* m_texture = nullptr;
        // The position in the queue: the terrain-blend target drawn into.
        uint32_t m_targetIndex = 0;
    };

    // Creates the owned renderers, listeners, passes and parameters
    // (allocation failures leave the member null) and installs the light
    // renderer as dreLightRenderer::s_instance.
    dreDeferredRenderer();
    virtual ~dreDeferredRenderer();
    dreDeferredRenderer(const dreDeferredRenderer&) = delete;
    dreDeferredRenderer& operator=(const dreDeferredRenderer&) = delete;

    // ---- Resources and render targets (the render manager's steps) ----------
    // Declares the scene-graph files the renderer needs in the "engine"
    // resource context: the passes' shader files, the shadow and light
    // renderers' files, then the default textures. The editor first writes
    // a BRDF table the path resolver cannot find.
    void addResources(urmResourceContext* context);
    // After the context has loaded: the background texture, the shadow and
    // light renderers' look-ups and the default textures of the globals.
    void onResourcesLoaded();
    // On the main thread once start-up has completed: initialises the
    // passes on the device, the shadow renderer and the light techniques,
    // hands the light behaviours the frame clock and makes the two particle
    // geometry buffers (none without a render interface).
    void initOnMainThread(PSSG::PRenderContext* context, const wcoClock& clock);
    // Around a resize of the render targets, in this order: release the
    // bindings (the passes' own textures, the light renderer's data), the
    // targets are resized, targets resized (the shadow map is taken again,
    // pending terrain-blend requests dropped), bind (globals and passes to
    // the new targets).
    void releaseRenderTargetBindings();
    void onTargetsResized();
    void bindRenderTargets();
    // Once a frame from the render manager's update: the shadow fade steps
    // (real seconds) and the rain.
    void update(const wcoClock& clock);
    // The render manager forwards every engine event first: the light
    // renderer and the light-behaviour listener take each; level event 7
    // binds the default textures again, 8 resets the level's globals,
    // empties the added lights and forgets the captured camera.
    void onEngineEvent(const tviEvent& event);

    // ---- The frame graph ----------------------------------------------------
    // Builds and runs the frame's 3-D part (when the request's draw-3D flag is
    // set) and builds its post-process and 2-D part; answers the held end
    // task the frame manager waits for, or null when the request has no
    // post-process and 2-D part.
    uthTask* buildRenderTasks(PSSG::PDX11RenderDevice* device, dreRenderList& lists, const PSSG::PCamera& camera,
                              float timeOfDay, dreFrameRenderRequest& request, const wcoClock& clock);
    // The frame graph's update part after start: world transforms and the
    // reassignment to zones, hierarchical LOD, compile nodes, the level's
    // emitters and particle systems. Its four barriers wait, held, in the
    // frame manager's slots until the 3-D part is built.
    void buildUpdateTasks(wgaLevel* level, uthTask* start, bool updateParticles, const wcoClock& clock);
    // The same into the four slots given (HLOD, compile-node, particles,
    // matrices end); a task already in a slot is released first.
    void buildUpdatePart(wgaLevel* level, uthTask* start, bool updateParticles, const wcoClock& clock,
                         uthTask** const slots[4]);
    // The world-transform update of level between first and last: at once
    // on this thread with "RENDER\UpdateAllGlobalTransforms" on, else
    // "Reassign to zones" and the level's parallel transform tasks.
    void addGlobalTransformTasks(wgaLevel* level, uthTask* first, uthTask* last);
    // The saving of the previous frame's transforms between first and last:
    // the level's three tasks with the saving walks, then the emptying of the
    // level's dirty list (its last reader in the frame).
    void addSaveTransformTasks(wgaLevel* level, uthTask* first, uthTask* last);

    // While set (not owned), the builders describe the graphs they build in
    // record (tests, the task-graph dump).
    void setGraphRecord(dreFrameGraphRecord* record) { m_graphRecord = record; }
    // The zone walk's debug record of the frame, or null (not owned).
    void setDebugVisibilityPaths(CommonCore::tvVector<dreDebugVisibilityPath>* paths)
    {
        m_debugVisibilityPaths = paths;
    }
    // Null when it could not be made.
    dreRainTracker* getRainTracker() const { return m_rainTracker; }
    // The frame's hierarchical-LOD step: every hierarchical LOD of database
    // picks its near or far list for a camera at cameraPosition (world).
    // Nothing for a null database.
    static void s_selectHierarchicalLODs(PSSG::PDatabase* database, const PSSG::PVector4& cameraPosition);
    // The per-frame update of every lightning bolt of a level's database
    // (dnoFxLightning::updateLightning), once a frame before the level's
    // render graph; nothing for a null database.
    static void s_updateLightnings(PSSG::PDatabase* database);

    // The renderer's 3-D effects; a change marks it for a refresh before
    // its next graph.
    void set3DEffectsEnabled(bool enabled)
    {
        m_3dEffects = enabled;
        m_refreshRequested = true;
    }
    bool is3DEffectsEnabled() const { return m_3dEffects; }
    bool isRefreshRequested() const { return m_refreshRequested; }
    void clearRefreshRequest() { m_refreshRequested = false; }

    // The four shadow split distances.
    void setShadowSplitDistances(const float splits[4])
    {
        for (uint32_t i = 0; i < 4; ++i)
            m_shadowSplits[i] = splits[i];
    }
    const float* getShadowSplitDistances() const { return m_shadowSplits; }
    // The current uber post-process's depth-of-field parameters (coefficient,
    // focus start, end, out, focus and blur cut-offs, and a seventh value);
    // setting them marks the post-process changed.
    void setDepthOfField(const float values[7])
    {
        for (uint32_t i = 0; i < 7; ++i)
            m_depthOfField[i] = values[i];
        m_depthOfFieldChanged = true;
    }
    const float* getDepthOfField() const { return m_depthOfField; }
    bool isDepthOfFieldChanged() const { return m_depthOfFieldChanged; }
    void clearDepthOfFieldChanged() { m_depthOfFieldChanged = false; }

    // The camera data the frame's node updates receive, from camera (its
    // matrices as they stand; the defaults for null).
    static dreCameraData s_cameraDataOf(const PSSG::PCameraNode* camera);
    // The per-frame updates of every decal and every weather node of a
    // level's database with the frame's camera; nothing for a null database.
    static void s_updateDecals(PSSG::PDatabase* database, const dreCameraData& camera);
    static void s_updateWeathers(PSSG::PDatabase* database, const dreCameraData& camera);
    // The per-frame preparation for drawing of every particle system of a
    // level's database (dnoParticleSystem::updateForRendering) with the
    // camera's position and the frame's step, wind and night-and-day values;
    // nothing for a null database.
    static void s_updateParticleSystems(PSSG::PDatabase* database, const dreCameraData& camera,
                                        const dreFrameData& frame);

    // ---- Operations for the engine service interface and the frame ---------
    // Appends a light node to the lights the light collection adds.
    void addLight(PSSG::PLightNode* light);
    // Removes its first occurrence, keeping the order of the rest.
    void removeLight(PSSG::PLightNode* light);
    const CommonCore::tvVector<PSSG::PLightNode*>& getAddedLights() const { return m_addedLights; }
    CommonCore::tvVector<PSSG::PLightNode*>& getForcedShadowLights() { return m_forcedShadowLights; }
    // The next frame selects shadow lights around position instead of the
    // culling camera; the override lasts one frame.
    void setShadowReferenceOverride(const float position[4]);
    bool hasShadowReferenceOverride() const { return m_shadowReferenceOverride; }
    const float* getShadowReferencePosition() const { return m_shadowReference; }
    // The frame's step: the shadow reference takes position unless an
    // override was set, which this clears.
    void updateShadowReference(const float position[4]);

    void setTerrainBlendCap(bool capped) { m_terrainBlendCap = capped; }
    bool isTerrainBlendCapped() const { return m_terrainBlendCap; }
    // Queues a terrain-blend request; its index, or -1 when the queue is not
    // empty and holds the limit or more: the number T of terrain-blend
    // targets, or with the cap on min(T, 6 below undergrowth distance
    // quality 3, else 16). The first request of a frame is taken even with
    // a limit of 0.
    int32_t addTerrainBlendRequest(dreTerrainInstances* requester, const PSSG::PCamera& camera,
                                   PSSG::PReadBackRequest** result, PSSG::PTexture* texture,
                                   dnoTerrain* terrain = nullptr);
    // The limit above for the current options and targets.
    static uint32_t s_terrainBlendLimit(bool capped);
    CommonCore::tvVector<TTerrainBlendParam>& getTerrainBlendRequests() { return m_terrainBlendRequests; }

    // The occlusion read-back (the occlusion task): flips the read-back
    // index; returns the depth texture of the copy the previous index
    // started when it has completed without waiting, else the other copy's
    // after waiting for it (wait set); null when neither exists (the first
    // frame), or when the copy found has not completed or failed. camera
    // receives the returned copy's camera.
    PSSG::PTexture* getOcclusionReadback(bool wait, PSSG::PCamera& camera);
    // The G-buffer's copy of the frame (owned from here on; null for none)
    // with the camera it was drawn with: it goes into the slot that this
    // frame's read-back looked at first, so that the second frame waits for
    // the first copy and later frames find theirs finished.
    void setOcclusionCopy(PSSG::PReadBackRequest* copy, const PSSG::PCamera& camera);
    uint32_t getReadbackIndex() const { return m_readbackIndex; }
    // "OCCLUSIONDEBUG\DownscaledZBufferWidthThreshold": the render-target
    // manager's occlusion-buffer width (0 without one); values below 2 and
    // the current width are ignored, others rebuild the depth chain.
    uint32_t getOcclusionBufferWidth() const;
    void setOcclusionBufferWidth(uint32_t width);

    // ---- Cameras --------------------------------------------------------------
    dreViewSet& getViewSet() { return m_viewSet; }
    const dreViewSet& getViewSet() const { return m_viewSet; }
    // A view set for one camera: views 0, 9, 10 and 11 hold it, the others
    // are default; count 1, jitter scale 1.0, jitter count 8.
    static void s_makeSingleCameraViewSet(const PSSG::PCamera& camera, dreViewSet& views);
    // "TAA\TAAJitterCount": clamped to 1 to 16.
    void setJitterCount(int32_t count);
    PSSG::PCamera& getCullingCamera() { return m_cullingCamera; }
    // The frame's capture step: when a capture is requested
    // ("OCCLUSIONDEBUG\CaptureCamera") or "OCCLUSIONDEBUG\UseCapturedCamera"
    // is on with no camera captured yet, frameCamera becomes the captured
    // camera and the request is cleared.
    void captureCamera(const PSSG::PCamera& frameCamera);
    bool isCameraCaptured() const { return m_cameraCaptured; }
    const PSSG::PCamera& getCapturedCamera() const { return m_capturedCamera; }
    bool usesCapturedCamera() const { return m_useCapturedCamera; }

    // ---- Switches -------------------------------------------------------------
    // The renderer's debug and tuning switches by name (for example
    // "TAA\TAAJitterCount", "RENDER\DisableInstancing"): false for a name
    // the renderer does not have in that type (or, when setting, a read-only
    // one).
    bool setBoolSwitch(const char* name, bool value);
    bool getBoolSwitch(const char* name, bool& value) const;
    bool setIntSwitch(const char* name, int32_t value);
    bool getIntSwitch(const char* name, int32_t& value) const;
    bool setFloatSwitch(const char* name, float value);
    bool getFloatSwitch(const char* name, float& value) const;

    // ---- Owned objects and frame state (read by the render tasks) -----------
    dreShadowRenderer* getShadowRenderer() const { return m_shadowRenderer; }
    dreLightRenderer* getLightRenderer() const { return m_lightRenderer; }
    dreLightBehaviorListener* getLightBehaviorListener() const { return m_lightBehaviorListener; }
    dreOcclusionCulling* getOcclusionCulling() const { return m_occlusionCulling; }
    PSSG::PDX11DynamicGeometryBuffer* getParticleGeometry() const { return m_particleGeometry; }
    PSSG::PDX11DynamicGeometryBuffer* getOpaqueParticleGeometry() const { return m_opaqueParticleGeometry; }
    dreFullscreenPass* getPass(uint32_t pass) const { return pass < FP_COUNT ? m_passes[pass] : nullptr; }
    PSSG::PTexture* getBackgroundTexture() const { return m_backgroundTexture; }
    PSSG::PShaderParameterGlobal* getGlobalParameter(uint32_t index) const
    {
        return index < GP_COUNT ? m_globals[index] : nullptr;
    }
    dreCommandListSet& getCommandListSet(uint32_t index) { return m_commandListSets[index]; }
    // The frame's draw statistics by pass, which the render tasks add to.
    dreFrameRenderStatistics& getFrameStatistics() { return m_frameStatistics; }
    CommonCore::tvVector<dreRenderObjectCollection*>& getVisibleCollections() { return m_visibleCollections; }
    CommonCore::tvVector<dnoParticleSystem*>& getParticleSystems() { return m_particleSystems; }
    void setWind(const float wind[4])
    {
        for (uint32_t i = 0; i < 4; ++i)
            m_wind[i] = wind[i];
    }
    const float* getWind() const { return m_wind; }
    void setLightCulling(uint32_t screenArea, float minDistance)
    {
        m_lightCullingScreenArea = screenArea;
        m_lightCullingMinDistance = minDistance;
    }
    uint32_t getLightCullingScreenArea() const { return m_lightCullingScreenArea; }
    float getLightCullingMinDistance() const { return m_lightCullingMinDistance; }
    void setUndergrowthDistance(float distance) { m_undergrowthDistance = distance; }
    float getUndergrowthDistance() const { return m_undergrowthDistance; }
    // The application's debug manager (not owned), set at start-up.
    void setDebugManager(amaDebugManager* manager) { m_debugManager = manager; }
    amaDebugManager* getDebugManager() const { return m_debugManager; }
    // The mesh-list capture whose frames this renderer opens and closes
    // (not owned; null: none).
    void setMeshStatisticsManager(dreRenderedMeshListManager* manager) { m_meshStatistics = manager; }
    dreRenderedMeshListManager* getMeshStatisticsManager() const { return m_meshStatistics; }
    // "RENDERTASKS\StatisticsReports": on, makes the mesh-list capture and
    // the particle collector that the debug menu's report actions need
    // (owned here; nothing when others exist already); off, destroys them.
    // Main thread, outside a frame.
    void setStatisticsReportsEnabled(bool enabled);
    bool areStatisticsReportsEnabled() const { return m_ownsMeshStatistics; }
    int32_t getGBufferBatchSize() const { return m_gBufferBatchSize; }
    int32_t getDebugMaterialsMode() const { return m_debugMaterialsMode; }
    void setDebugView(bool debugView) { m_debugView = debugView; }
    bool isDebugView() const { return m_debugView; }
    bool isUpdatingAllTransforms() const { return m_updateAllTransforms; }
    // The frame's three transform-update and three saving walks, handed to
    // the level's tasks (prepared anew by each add...TransformTasks; they
    // must not be prepared again while a graph that uses them runs).
    const dreGlobalTransformTraversal& getTransformTraversal(uint32_t index) const
    {
        return m_transformTraversals[index < 3 ? index : 0];
    }
    const dreSaveTransformTraversal& getSaveTraversal(uint32_t index) const
    {
        return m_saveTraversals[index < 3 ? index : 0];
    }
    void setVisualizeDebug24(bool on) { m_visualizeDebug24 = on; }
    bool isVisualizeDebug24() const { return m_visualizeDebug24; }
    // Cleared by the camera manager while it forces a camera mode of its own.
    void setExtraPass(bool on) { m_extraPass = on; }
    bool isExtraPass() const { return m_extraPass; }
    bool isInstancingDisabled() const { return m_disableInstancing; }
    bool isDumpingTaskGraph() const { return m_dumpTaskGraph; }

    // ---- The split-sum BRDF table ---------------------------------------------
    // (A, B) of the split-sum approximation for roughness and view cosine:
    // 64 x 64 GGX importance samples.
    static void s_integrateBRDF(float roughness, float cosine, float& a, float& b);
    // Fills a c_brdfWidth x c_brdfHeight r16g16 texture (roughness j / 127
    // across, cosine i / 31 down). 5 for another size or format, 13 without
    // texel data.
    static PSSG::PResult s_fillIntegrateBRDF(PSSG::PTexture& texture);
    // Makes the table in a new database named fileName under location
    // ("file:datapc/engine"), saves it there through the scene graph's
    // compressed writer, unloads it and refreshes the path resolver. The
    // first failing result (reported through the error interface).
    static PSSG::PResult generateIntegrateBRDF(const char* fileName, const char* location = c_engineDataLocation);

private:
    friend struct dreDeferredRendererSwitches;

    // Binds the texture of a default file to a global (none when not loaded).
    void bindDefaultTextures();
    void setGlobalTexture(uint32_t index, PSSG::PTexture* texture);
    void setGlobalScalar(uint32_t index, float value);
    float getGlobalScalar(uint32_t index) const;

    // In the order the frame tasks read them.
    float m_wind[4] = {};
    dreShadowRenderer* m_shadowRenderer = nullptr;
    dreLightRenderer* m_lightRenderer = nullptr;
    dreLightBehaviorListener* m_lightBehaviorListener = nullptr;
    dreOcclusionCulling* m_occlusionCulling = nullptr;
    PSSG::PDX11DynamicGeometryBuffer* m_particleGeometry = nullptr;
    PSSG::PDX11DynamicGeometryBuffer* m_opaqueParticleGeometry = nullptr;
    dreFullscreenPass* m_passes[FP_COUNT] = {};
    PSSG::PTexture* m_backgroundTexture = nullptr;
    dreRainTracker* m_rainTracker = nullptr;
    PSSG::PShaderParameterGlobal* m_globals[GP_COUNT] = {};
    CommonCore::tvVector<PSSG::PLightNode*> m_forcedShadowLights;
    CommonCore::tvVector<PSSG::PLightNode*> m_addedLights;
    float m_shadowReference[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    bool m_shadowReferenceOverride = false;
    bool m_captureRequested = false;
    bool m_cameraCaptured = false;
    bool m_useCapturedCamera = false;
    PSSG::PCamera m_capturedCamera;
    int32_t m_gBufferBatchSize = c_defaultGBufferBatchSize;
    dreCommandListSet m_commandListSets[CLS_COUNT];
    dreFrameRenderStatistics m_frameStatistics;
    CommonCore::tvVector<dreRenderObjectCollection*> m_visibleCollections;
    PSSG::PCamera m_cullingCamera;
    dreViewSet m_viewSet;
    CommonCore::tvVector<dnoParticleSystem*> m_particleSystems;
    CommonCore::tvVector<TTerrainBlendParam> m_terrainBlendRequests;
    bool m_terrainBlendCap = true;
    PSSG::PReadBackRequest* m_occlusionCopies[2] = {};
    PSSG::PCamera m_occlusionCameras[2];
    uint32_t m_readbackIndex = 0;
    uint32_t m_lightCullingScreenArea = 0;
    float m_lightCullingMinDistance = 0.0f;
    float m_undergrowthDistance = 0.0f;
    amaDebugManager* m_debugManager = nullptr;
    dreRenderedMeshListManager* m_meshStatistics = nullptr;
    // Made by setStatisticsReportsEnabled.
    bool m_ownsMeshStatistics = false;
    dreParticleStatistics* m_particleStatistics = nullptr;
    int32_t m_debugMaterialsMode = 0;
    bool m_debugView = false;
    bool m_updateAllTransforms = false;
    dreGlobalTransformTraversal m_transformTraversals[3];
    dreSaveTransformTraversal m_saveTraversals[3];
    bool m_visualizeDebug24 = false;
    bool m_extraPass = true;
    bool m_disableInstancing = false;
    bool m_dumpTaskGraph = false;

    bool m_ownsRenderListPool = false;
    dreFrameGraphRecord* m_graphRecord = nullptr;
    dreFrameGraphBuilder* m_activeGraphBuilder = nullptr;
    CommonCore::tvVector<dreDebugVisibilityPath>* m_debugVisibilityPaths = nullptr;

    bool m_3dEffects = true;
    bool m_refreshRequested = false;
    float m_shadowSplits[4] = {};
    float m_depthOfField[7] = {};
    bool m_depthOfFieldChanged = false;
};

} // namespace Tarvel
