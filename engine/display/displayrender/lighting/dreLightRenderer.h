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
#include "engine/display/displayrender/frame/dreRenderFrameData.h"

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
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class dreForwardLightLists;
class dreFullscreenPass;
class dreProbeCollector;
class dreRenderList;
class dreShadowRenderer;
class urmResourceContext;
class uthTask;
class wgaLevel;
struct tviEvent;

class dreLightRenderer
{
public:
    static constexpr const char* c_lightingFile = "pp_lighting.pgz";
    static constexpr const char* c_blackCubeFile = "default_3dsmax_cube_black.pgz";
    static constexpr const char* c_blackVolumeFile = "default_black_volume.pgz";
    static constexpr const char* c_blitFile = "pp_blit.pgz";
    // Every contribution: direct lights, cubemaps and probe volumes.
    static constexpr uint32_t c_defaultLightingMask = 7;

    // Both blit passes; allocation failures leave a pass null.
    dreLightRenderer();
    virtual ~dreLightRenderer();
    dreLightRenderer(const dreLightRenderer&) = delete;
    dreLightRenderer& operator=(const dreLightRenderer&) = delete;

    // After shader databases changed: the shader instances are made again.
    virtual void refresh() {}
    // Empties the per-frame light lists before a frame renders.
    virtual void resetFrameLights() {}
    // Takes the lights of level for the frame.
    virtual void updateLights(wgaLevel*) {}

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
    }
    const float* getLightChannels() const { return m_lightChannels; }
    // ---- The frame's light tasks ------------------------------------------------
    // The lights, cubemaps and light-probe volumes visible this frame, filled
    // by the frame's collection tasks (nodes not owned).
    CommonCore::tvVector<PSSG::PLightNode*>& getVisibleLights() { return m_visibleLights; }
    CommonCore::tvVector<PSSG::PNode*>& getVisibleCubemaps() { return m_visibleCubemaps; }
    CommonCore::tvVector<PSSG::PNode*>& getVisibleLightProbeVolumes() { return m_visibleLightProbeVolumes; }
    // Empties the three vectors.
    void clearVisibleVectors();
    // The frame's tasks; each is made, not submitted: the caller orders it.
    // "Sort and Cull Cubemaps", "Sort and Cull Light Probe Volumes".
    uthTask* createSortAndCullCubemapsTask(const PSSG::PCamera& camera, uint64_t frameCounter, float time);
    uthTask* createSortAndCullLightProbeVolumesTask(const PSSG::PCamera& camera, uint64_t frameCounter, float time);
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
    // "dreForwardLightSelectionTaskSpawner" (priority 4, affinity 1): the
    // forward light, cubemap and probe-volume selection of the lists.
    uthTask* createForwardLightSelectionSpawner(const dreRenderList* lists);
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
    PSSG::PTexture* getDefaultBlackCube() const { return m_defaultBlackCube; }
    PSSG::PTexture* getDefaultBlackVolume() const { return m_defaultBlackVolume; }
    dreFullscreenPass* getStencilOutSkyPass() const { return m_blitStencilOutSky; }
    dreFullscreenPass* getClearAfterCubemapPass() const { return m_blitClearAfterCubemap; }

    // The light renderer of the render manager (not owned), or null.
    static inline dreLightRenderer* s_instance = nullptr;

private:
    float m_lightChannels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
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
