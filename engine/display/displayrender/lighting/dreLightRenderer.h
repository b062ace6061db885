// dreLightRenderer.h
// The lighting side of the deferred renderer: the resources of the lighting
// passes ("pp_lighting.pgz" and the black default cube and volume), the two
// full-screen passes of "pp_blit.pgz" that frame the light passes, the
// parameter data bound to them, its part in the hot reload of shader
// databases and its per-frame light lists. The deferred renderer creates
// and owns one and installs it in s_instance; without one nothing is
// refreshed. Main thread.
#pragma once

#include <cstdint>

namespace PSSG
{
class PDX11RenderDevice;
class PTexture;
} // namespace PSSG

namespace Tarvel
{
class dreFullscreenPass;
class dreProbeCollector;
class urmResourceContext;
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
    const dreProbeCollector* m_frameProbes = nullptr;
    uint32_t m_lightingMask = c_defaultLightingMask;
    PSSG::PTexture* m_defaultBlackCube = nullptr;
    PSSG::PTexture* m_defaultBlackVolume = nullptr;
    dreFullscreenPass* m_blitStencilOutSky = nullptr;     // "StencilOutSky"
    dreFullscreenPass* m_blitClearAfterCubemap = nullptr; // "BlitClearAfterCubemap"
};

} // namespace Tarvel
