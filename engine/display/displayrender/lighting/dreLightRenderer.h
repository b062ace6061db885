// dreLightRenderer.h
// The lighting side of the deferred renderer: the resources of the lighting
// passes ("pp_lighting.pgz" and the black default cube and volume), the two
// full-screen passes of "pp_blit.pgz" that frame the light passes, the
// parameter data bound to them, its part in the hot reload of shader
// databases and its per-frame light lists. The deferred renderer creates
// and owns one and installs it in s_instance; without one nothing is
// refreshed. Main thread.
#pragma once

#include "common/commoncore/tvVector.h"
#include "engine/display/displayrender/draw/dreCommandListTask.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "engine/display/displayrender/lighting/dreLightParams.h"
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace PSSG
{
class PCamera;
class PDX11RenderDevice;
class PLightNode;
class PNode;
class PRenderContext;
class PRenderStreamInstance;
class PSegmentSet;
class PShaderInstance;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class dnoCubemap;
class dnoLightProbeVolume;
class dnoProbeEntry;
class dreForwardLightLists;
class dreFullscreenPass;
class dreProbeCollector;
class dreRenderList;
class dreShadowRenderer;
class urmResourceContext;
class uthTask;
struct tviEvent;

// One visible cubemap: its fade-widened box and the squared length of its
// world diagonal.
struct dreCubemapParams
{
    PSSG::Extra::POrientedBox bounds;
    float weight;
};

// One visible probe volume: its unit cube under the world matrix and the
// sum of the squared probe densities along its axes.
struct dreLightProbeVolumeParams
{
    PSSG::Extra::POrientedBox bounds;
    float weight;
};

// One deferred lighting technique: per worker a stream instance over its
// volume geometry and a shader instance, and its parameter indices.
struct dreLightTechnique
{
    enum EParam : uint32_t
    {
        P_STENCIL_POS_SCALE,
        P_STENCIL_SPOT_INV_MATRIX,
        P_STENCIL_ENVIRO_MATRIX,
        P_STENCIL_ENVIRO_NO_FADE_MATRIX,
        P_LIGHT_POS,
        P_LIGHT_COLOR,
        P_LIGHT_ATTN,
        P_LIGHT_DIR,
        P_LIGHT_TUBE,
        P_ENVIRO_CUBE_TEXTURE0,
        P_ENVIRO_CUBE_TEXTURE1,
        P_POS_ENVIRO_CUBEMAP,
        P_WORLD_TO_LOCAL_ENVIRO_CUBEMAP,
        P_PARAMS_ENVIRO_CUBEMAP,
        P_FADE_ENVIRO_CUBEMAP,
        P_PROBE_SH_TEXTURES0,                            // three
        P_PROBE_SH_TEXTURES1 = P_PROBE_SH_TEXTURES0 + 3, // three
        P_TO_LOCAL_PROBE_VOLUME = P_PROBE_SH_TEXTURES1 + 3,
        P_LERP_FACTOR_PROBE_VOLUME,
        P_FADE_MIN_PROBE_VOLUME,
        P_FADE_MAX_PROBE_VOLUME,
        P_COUNT,
    };
    PSSG::PSegmentSet* m_geometry = nullptr;
    PSSG::PRenderStreamInstance** m_streamInstances = nullptr;
    PSSG::PShaderInstance** m_shaderInstances = nullptr;
    uint32_t m_instanceCount = 0;
    uint32_t m_paramIds[P_COUNT];
    dreShadowRenderer::SParamIdCache m_shadowParams;
};

// A command-list task that draws one batch of the visible lights, cubemaps
// or probe volumes.
class dreLightBatchTask : public dreCommandListTask
{
public:
    dreLightBatchTask(const char* name, uint32_t colour, PSSG::PCommandList* list, uint32_t count)
        : dreCommandListTask(name, colour, 0, list), m_count(count)
    {
    }
    uint32_t getItemCount() const { return m_count; }

protected:
    uint32_t m_count;
};

// The lighting contributions ("VIEWDEBUG\RenderTypeLighting").
enum dreRenderTypeLighting : uint32_t
{
    DRE_LIGHTING_DIRECT = 1,
    DRE_LIGHTING_CUBEMAPS = 2,
    DRE_LIGHTING_PROBE_VOLUMES = 4,
    DRE_LIGHTING_BAKED = 8,
};

class dreLightRenderer
{
public:
    static constexpr uint32_t c_techniqueCount = 26;
    struct STechniqueDesc
    {
        const char* m_name;
        bool m_shadow; // reads the shadow parameters
    };
    // The techniques of "pp_lighting.pgz", in table order.
    static const STechniqueDesc c_techniqueTable[c_techniqueCount];
    // The names of the lighting mask's values, as the debug menu shows them.
    struct SLightingMaskName
    {
        const char* m_name;
        uint32_t m_value;
    };
    static const SLightingMaskName c_lightingMaskNames[10];
    static constexpr const char* c_internalDatabaseName = "dreLightRenderer_internalDB";
    // The volume a technique draws, chosen by its name.
    enum EVolume : int32_t
    {
        VOLUME_FULLSCREEN_QUAD,
        VOLUME_UNIT_CUBE,
        VOLUME_CYLINDER,
        VOLUME_SPHERE,
    };
    static EVolume s_volumeOf(const char* techniqueName);
    // The technique of a light: the complexity one of its type in the
    // "Light Complexity" view (12), else by its shadow; types outside 0..3
    // take technique 0.
    static uint32_t s_lightTechnique(int32_t type, bool hasShadow, bool cascaded, int32_t debugView);
    // 16..21: the complexity, cylinder or cube variant, without fade when
    // the fade ratio is at least 1.
    static uint32_t s_cubemapTechnique(bool complexity, bool cylindric, float fadeRatio);
    // 22..25 likewise.
    static uint32_t s_probeVolumeTechnique(bool complexity, float fadeRatio);
    // The halvings of width down to 1 (1 -> 0, 256 -> 8).
    static uint32_t s_mipCount(uint32_t width);
    // The batches of count items; a batch size below 1 counts as 1.
    static uint32_t s_batchCount(uint32_t count, int32_t batchSize);

    static constexpr const char* c_lightingFile = "pp_lighting.pgz";
    static constexpr const char* c_blackCubeFile = "default_3dsmax_cube_black.pgz";
    static constexpr const char* c_blackVolumeFile = "default_black_volume.pgz";
    static constexpr const char* c_blitFile = "pp_blit.pgz";
    // Every contribution: direct lights, cubemaps and probe volumes.
    static constexpr uint32_t c_defaultLightingMask = 7;

    // The private database, the blit passes (allocation failures leave a
    // pass null) and the settings' defaults.
    dreLightRenderer();
    virtual ~dreLightRenderer();
    dreLightRenderer(const dreLightRenderer&) = delete;
    dreLightRenderer& operator=(const dreLightRenderer&) = delete;

    // Adds the lighting file, the two black defaults and the blit passes'
    // file to context.
    void collectResources(urmResourceContext* context);
    // Looks the two default textures up (null when not loaded).
    void onResourcesLoaded();
    // Initialises both blit passes on the device (a pass whose technique is
    // missing draws nothing).
    void initTechniques(PSSG::PDX11RenderDevice* device, urmResourceContext* context);
    // Drops the resources bound to the passes' parameters (before a resize
    // and when a level goes).
    void releaseParameterData();
    // Level events 8 and 10 release the parameter data; graphic option 2
    // (shadow quality) makes the shader instances again.
    void onEngineEvent(const tviEvent& event);

    // Releases the textures, samplers and views that pass's shader instance
    // holds of its own; shared global values stay (nothing for a null pass
    // or one without an instance).
    static void s_releasePassTextures(dreFullscreenPass* pass);

    // The current level's four light channels for the frame.
    void setLightChannels(const float channels[4])
    {
        for (int i = 0; i < 4; ++i)
            m_lightChannels[i] = channels[i];
        setNightDayChannels(m_lightChannels, 4);
    }
    const float* getLightChannels() const { return m_lightChannels; }
    // The intensity factor of each night-day light channel (not owned; kept
    // until the next call).
    void setNightDayChannels(const float* factors, uint32_t count)
    {
        m_nightDayChannelFactors = factors;
        m_nightDayChannelCount = factors != nullptr ? count : 0;
    }
    // The factor of channel, 1 for a channel past the count.
    float getNightDayFactor(uint32_t channel) const
    {
        return channel < m_nightDayChannelCount ? m_nightDayChannelFactors[channel] : 1.0f;
    }
    // Makes every technique's shader instances again and looks their
    // parameters up.
    void buildShaderInstances(urmResourceContext* context);
    // The parameters of the visible lights, cubemaps and probe volumes, index
    // for index; the frame's forward lists start unregistered.
    void prepareFrameParams();
    const CommonCore::tvVector<dreLightParams>& getLightParams() const { return m_lightParams; }
    const CommonCore::tvVector<dreCubemapParams>& getCubemapParams() const { return m_cubemapParams; }
    const CommonCore::tvVector<dreLightProbeVolumeParams>& getProbeVolumeParams() const { return m_probeVolumeParams; }
    const dreLightTechnique& getTechnique(uint32_t index) const { return m_techniques[index]; }
    uint32_t getDatabaseId() const { return m_databaseId; }
    // ---- The frame's light tasks ------------------------------------------------
    // The lights, cubemaps and light-probe volumes visible this frame, filled
    // by the frame's collection tasks (nodes not owned).
    CommonCore::tvVector<PSSG::PLightNode*>& getVisibleLights() { return m_visibleLights; }
    CommonCore::tvVector<PSSG::PNode*>& getVisibleCubemaps() { return m_visibleCubemaps; }
    CommonCore::tvVector<PSSG::PNode*>& getVisibleLightProbeVolumes() { return m_visibleLightProbeVolumes; }
    // Empties the three vectors.
    void clearVisibleVectors();
    // The frame's tasks; each is made, not submitted: the caller orders it.
    // "Sort and Cull Cubemaps", "Sort and Cull Light Probe Volumes": fade,
    // cull and sort the visible cubemaps (probe volumes) for camera;
    // fadeStep is the fade change of this frame (negative: fades jump).
    uthTask* createSortAndCullCubemapsTask(const PSSG::PCamera& camera, uint64_t frameCounter, float fadeStep);
    uthTask* createSortAndCullLightProbeVolumesTask(const PSSG::PCamera& camera, uint64_t frameCounter, float fadeStep);
    // Forgets the spawners of the previous light batch.
    void resetSpawners();
    // "dreDeferredLightsCommandListTaskSpawner" and the cubemap and probe
    // volume spawners of the lights in the visible vectors (priority 4).
    uthTask* createDeferredLightsSpawner(const dreRenderList* lists, const dreViewSet* views, float renderScale,
                                         int32_t debugView);
    uthTask* createCubemapsSpawner(const dreRenderList* lists, const dreViewSet* views, float renderScale,
                                   float timeOfDay, int32_t debugView);
    uthTask* createLightProbeVolumesSpawner(const dreRenderList* lists, const dreViewSet* views, float renderScale,
                                            float timeOfDay, int32_t debugView);
    // Executes what the three spawners recorded on context; clearBehindCubemaps
    // adds the clear of the area behind the cubemaps.
    void finishSpawners(PSSG::PRenderContext* context, dreShadowRenderer* shadows, bool clearBehindCubemaps);
    dreCommandListSet& getLightsSet() { return m_lightsSet; }
    dreCommandListSet& getCubemapsSet() { return m_cubemapsSet; }
    dreCommandListSet& getProbeVolumesSet() { return m_probeVolumesSet; }
    // "dreForwardLightSelectionTaskSpawner" (priority 4, affinity 1): the
    // forward light, cubemap and probe-volume selection of the lists, from
    // the lights visible when it runs, the forced shadow light of shadows
    // (null: none) first; nothing in a G-buffer view.
    uthTask* createForwardLightSelectionSpawner(const dreRenderList* lists, const dreShadowRenderer* shadows,
                                                bool gBufferView);
    // The forward-lit lights of one list kind (both variants) as shader
    // parameters, before its draws are recorded on worker workerIndex.
    void uploadForwardListParams(const dreRenderList* lists, int32_t listKind, dreShadowRenderer* shadows,
                                 float timeOfDay, uint32_t workerIndex);
    uint32_t getForwardUploadCount() const { return m_forwardUploadCount; }
    // The forward lists' selections and parameter-index caches.
    dreForwardLightLists& getForwardLists() { return *m_forwardLists; }

    // The cubemaps and probe volumes collected for the frame (not owned; the
    // collecting task's, valid for the frame), or null.
    void setFrameProbes(const dreProbeCollector* probes) { m_frameProbes = probes; }
    const dreProbeCollector* getFrameProbes() const { return m_frameProbes; }

    uint32_t getLightingMask() const { return m_lightingMask; }
    void setLightingMask(uint32_t mask) { m_lightingMask = mask; }
    bool isDirectLighting() const { return (m_lightingMask & DRE_LIGHTING_DIRECT) != 0; }
    bool isCubemapLighting() const { return (m_lightingMask & DRE_LIGHTING_CUBEMAPS) != 0; }
    bool isProbeVolumeLighting() const { return (m_lightingMask & DRE_LIGHTING_PROBE_VOLUMES) != 0; }
    bool isBakedLighting() const { return (m_lightingMask & DRE_LIGHTING_BAKED) != 0; }
    // The statistics overlay's line for a mask other than the default
    // ("Debug type lighting : %s"); false for the default mask.
    bool formatLightingDebugLine(char* text, uint32_t size) const;
    // "RENDER\IBLOcclusionEnabled": the threshold's sign.
    bool isIblOcclusionEnabled() const { return !(m_iblOcclusionThreshold < 0.0f); }
    void setIblOcclusionEnabled(bool enabled)
    {
        const float magnitude = m_iblOcclusionThreshold < 0.0f ? -m_iblOcclusionThreshold : m_iblOcclusionThreshold;
        m_iblOcclusionThreshold = enabled ? magnitude : -magnitude;
    }

    // The light renderer's named switches ("RENDERTASKS\DefLightBatchSize"
    // and the other two batch sizes, also under "MT\";
    // "RENDER\CubeMapIntensityMultiplier", "RENDER\IBLOcclusionThreshold",
    // "RENDER\IBLOcclusionEnabled", "VIEWDEBUG\RenderTypeLighting"); false
    // for another name.
    bool setIntSwitch(const char* name, int32_t value);
    bool getIntSwitch(const char* name, int32_t& value) const;
    bool setFloatSwitch(const char* name, float value);
    bool getFloatSwitch(const char* name, float& value) const;
    bool setBoolSwitch(const char* name, bool value);
    bool getBoolSwitch(const char* name, bool& value) const;

    // ---- Settings (their "RENDER\" and "RENDERTASKS\" switches) ----------
    float m_cubemapIntensityMultiplier = 1.0f;  // CubeMapIntensityMultiplier
    int32_t m_defLightBatchSize = 32;           // DefLightBatchSize
    int32_t m_defCubemapBatchSize = 8;          // DefCubemapBatchSize
    int32_t m_defLightProbeVolumeBatchSize = 8; // DefLightProbeVolumeBatchSize
    float m_iblOcclusionThreshold = 0.75f;      // IBLOcclusionThreshold
    // More than one of the selected shadow lights is cascaded.
    uint32_t m_multipleCascadedLights = 0;
    PSSG::PTexture* getDefaultBlackCube() const { return m_defaultBlackCube; }
    PSSG::PTexture* getDefaultBlackVolume() const { return m_defaultBlackVolume; }
    dreFullscreenPass* getStencilOutSkyPass() const { return m_blitStencilOutSky; }
    dreFullscreenPass* getClearAfterCubemapPass() const { return m_blitClearAfterCubemap; }

    // The light renderer of the render manager (not owned), or null.
    static inline dreLightRenderer* s_instance = nullptr;

private:
    // Frees every technique's instances and geometry.
    void destroyTechniques();

    float m_lightChannels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float* m_nightDayChannelFactors = m_lightChannels;
    uint32_t m_nightDayChannelCount = 4;
    dreLightTechnique m_techniques[c_techniqueCount];
    uint32_t m_databaseId = 0;
    bool m_ownsDatabase = false;
    CommonCore::tvVector<dreLightParams> m_lightParams;
    CommonCore::tvVector<dreCubemapParams> m_cubemapParams;
    CommonCore::tvVector<dreLightProbeVolumeParams> m_probeVolumeParams;
    dreCommandListSet m_lightsSet;
    dreCommandListSet m_cubemapsSet;
    dreCommandListSet m_probeVolumesSet;
    CommonCore::tvVector<PSSG::PLightNode*> m_visibleLights;
    CommonCore::tvVector<PSSG::PNode*> m_visibleCubemaps;
    CommonCore::tvVector<PSSG::PNode*> m_visibleLightProbeVolumes;
    std::atomic<uint32_t> m_forwardUploadCount{0};
    std::unique_ptr<dreForwardLightLists> m_forwardLists;
    const dreProbeCollector* m_frameProbes = nullptr;
    uint32_t m_lightingMask = c_defaultLightingMask;
    PSSG::PTexture* m_defaultBlackCube = nullptr;
    PSSG::PTexture* m_defaultBlackVolume = nullptr;
    dreFullscreenPass* m_blitStencilOutSky = nullptr;     // "StencilOutSky"
    dreFullscreenPass* m_blitClearAfterCubemap = nullptr; // "BlitClearAfterCubemap"
};

} // namespace Tarvel
