// dreRenderManager.h
// The render manager as the frame sequence drives it: its render resolution,
// its per-frame update, and the building of each frame's render task graph,
// for a level (through the render manager) or without a scene (through the
// deferred renderer). A render graph starts the 3-D work of the frame: it
// releases the frame manager's 3-D start barrier, which the frame graph's
// GUI may wait for. The returned render task is held; the frame manager
// releases it when it waits for the frame's rendering. Main thread only.
#pragma once

#include "common/commoncore/tvVector.h"
#include "engine/display/displayrender/dreDeferredRenderer.h"
#include "engine/display/displayrender/drePostProcManager.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"

#include <cstdint>

namespace PSSG
{
class PCameraNode;
class PDatabase;
class PLightNode;
class PNode;
struct PMatrix4;
struct PVector4;
} // namespace PSSG

namespace Tarvel
{
class dnoSceneObject;
struct dreCameraData;
struct dreFrameData;
class drePostProcManager;
class dreRenderManager;
class uthTask;
class wgaRain;
class wgaUberPostProcessZoneComponent;
class wcoClock;
class wgaLevel;

// The water impulses of a frame: four-float records the water simulation
// reads. Adding does nothing while the list is disabled (the level's
// "WaterSim" switch publishes the enabled flag each frame).
class dreWaterImpulseList
{
public:
    struct Impulse
    {
        float m_values[4];
    };

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    void add(const float impulse[4])
    {
        if (m_enabled)
            m_impulses.push_back(Impulse{{impulse[0], impulse[1], impulse[2], impulse[3]}});
    }
    uint32_t size() const { return m_impulses.size(); }
    const float* get(uint32_t index) const { return m_impulses[index].m_values; }
    void clear() { m_impulses.clear(); }

private:
    CommonCore::tvVector<Impulse> m_impulses;
    bool m_enabled = false;
};

// Copies the shader level-of-detail distances again when
// "globalsettings.kli" has been reloaded (library event, state 1).
class dreGlobalSettingsListener : public wgaEngineEventListener
{
public:
    explicit dreGlobalSettingsListener(dreRenderManager* manager) : m_manager(manager) {}
    ~dreGlobalSettingsListener() override { s_unregister(this); }
    void onEngineEvent(const tviEvent& event) override;

private:
    dreRenderManager* m_manager;
};

// Refreshes every graphic model of the current level from the libraries
// after "lod_library.kli", "split_shadow_library.kli" or
// "texture_streaming_library.kli" has been reloaded (library event, state 1).
class dreModelLibrariesListener : public wgaEngineEventListener
{
public:
    ~dreModelLibrariesListener() override { s_unregister(this); }
    void onEngineEvent(const tviEvent& event) override;
};

// Tells every terrain of the current level that data libraries were
// reloaded (library event, state 1), so that changed trees and materials
// regrow what depends on them.
class dreTerrainLibrariesListener : public wgaEngineEventListener
{
public:
    ~dreTerrainLibrariesListener() override { s_unregister(this); }
    void onEngineEvent(const tviEvent& event) override;
};

class dreRenderManager
{
public:
    // The shadow splits whose widths the graphic models compare their size
    // with.
    static constexpr uint32_t c_shadowSplitCount = 4;
    // The manager of the process (not owned), or null.
    static inline dreRenderManager* s_instance = nullptr;

    virtual ~dreRenderManager() = default;

    // What loadLibraries answers when a library did not load.
    static constexpr int32_t c_libraryLoadError = 9;
    // The render-side libraries in load order: the light behaviours'
    // effects first, then the terrains' default materials, the three
    // graphic-model libraries and the cloud textures.
    static const char* const c_libraryFiles[6];
    // Loads every render-side library through the world's library manager,
    // each one even when an earlier one failed; 0 when all loaded, else
    // c_libraryLoadError (also without a library manager).
    static int32_t s_loadLibraries();
    // The start-up's library step: s_loadLibraries' answer.
    int32_t loadLibraries() { return s_loadLibraries(); }
    // Calls refreshFromLibraries on every graphic model of database (the
    // caller holds its write lock).
    static void s_refreshModelsFromLibraries(PSSG::PDatabase* database);
    // The game's node masking of a freshly bound graphic model: helpers and
    // placeholders ("hpr_gp_", "hpr_light_", "hpr_shd_", "plh_") are edit-time
    // aids that the game does not draw, so they are switched invisible.
    static void s_applyNodeMasking(dnoSceneObject* model);
    static bool s_isMaskedModelName(const char* name);
    // The width of a shadow split at its far distance (twice the distance:
    // a 90-degree view), from the renderer's split distances; 0 without a
    // manager or for a split past the last.
    static float s_getShadowSplitWidth(uint32_t split);

    // The box that culling tests for node (local minimum and maximum) and
    // the matrix that places it in the world: a light's own bounds and its
    // global matrix; a particle system's world box and the identity; a large
    // graphic model's (node flag 0x8000) cube of half-side 0.75 times its
    // largest extent around its box centre, with its global matrix; any
    // other node's bounding box and global matrix.
    static void s_getNodeBounds(const PSSG::PNode* node, PSSG::PVector4& minimum, PSSG::PVector4& maximum,
                                PSSG::PMatrix4& world);

    // ---- Terrains -------------------------------------------------------------
    // True when every terrain of database is ready: its last per-frame
    // update found no render task holding it and its undergrowth idle
    // (true for a null database).
    static bool s_areTerrainsReady(PSSG::PDatabase* database);
    // onLibrariesReloaded on every terrain of database (the caller holds the
    // level lock).
    static void s_reloadTerrainLibraries(PSSG::PDatabase* database);
    // The node update's per-frame call of every terrain of database.
    static void s_updateTerrainsForCamera(PSSG::PDatabase* database, const dreCameraData& view, float time);

    // The size the 3-D scene renders at.
    virtual void getRenderResolution(int32_t& width, int32_t& height) const;
    virtual void update(const wcoClock& clock, wgaLevel* level);
    // Builds and starts the level's render graph seen from camera; returns
    // its held end task, or null.
    virtual uthTask* buildLevelRenderTaskGraph(PSSG::PCameraNode* camera, wgaLevel* level, bool occlusion);
    // Adapts the render targets to a new window size.
    virtual void adaptToSize(int32_t width, int32_t height);

    void setRenderResolution(int32_t width, int32_t height)
    {
        m_renderWidth = width;
        m_renderHeight = height;
    }
    // Not owned; may be null.
    drePostProcManager* getPostProcManager() const { return m_postProcManager; }
    void setPostProcManager(drePostProcManager* manager) { m_postProcManager = manager; }
    dreDeferredRenderer* getRenderer() { return &m_renderer; }
    // The 3-D effects switch (off in the debug fast mode).
    void set3DEffectsEnabled(bool enabled) { m_3dEffects = enabled; }
    bool is3DEffectsEnabled() const { return m_3dEffects; }
    dreWaterImpulseList& getWaterImpulses() { return m_waterImpulses; }
    // The current level's particle channels for the frame (not owned; the
    // level's channels object keeps them), or null.
    void setParticleChannels(const float* channels, uint32_t count)
    {
        m_particleChannels = channels;
        m_particleChannelCount = count;
    }
    const float* getParticleChannels() const { return m_particleChannels; }
    uint32_t getParticleChannelCount() const { return m_particleChannelCount; }
    // The wind vector of the frame's render parameters.
    void setWind(const float wind[4])
    {
        for (uint32_t i = 0; i < 4; ++i)
            m_wind[i] = wind[i];
    }
    const float* getWind() const { return m_wind; }
    // The frame data the node updates receive: the game step of the last
    // update, the wind and the particle channels as the level last set them.
    dreFrameData getFrameData() const;

    // Copies "cornea", "eyelash", "skin" and "hair" of the loaded global
    // settings into the shader level-of-detail distances, and "skin" into the
    // second skin distance; without loaded settings the distances stay.
    void applyShaderLODSettings();
    // cornea, eyelash, skin, hair.
    const float* getShaderLODDistances() const { return m_shaderLODDistances; }
    float getSkinDistance2() const { return m_skinDistance2; }

    // ---- The frame's shadow lights ----------------------------------------------
    // The lights whose shadows the current frame draws, as the frame's
    // shadow-light selection chose them (not owned; only compared, never
    // read through, so a light deleted since is harmless): the first count
    // of lights, at most c_maxShadowLights.
    static constexpr uint32_t c_maxShadowLights = 5;
    void setShadowLights(PSSG::PLightNode* const* lights, uint32_t count)
    {
        m_shadowLightCount = count < c_maxShadowLights ? count : c_maxShadowLights;
        for (uint32_t i = 0; i < c_maxShadowLights; ++i)
            m_shadowLights[i] = i < m_shadowLightCount ? lights[i] : nullptr;
    }
    uint32_t getShadowLightCount() const { return m_shadowLightCount; }
    // Null outside 0..count-1.
    PSSG::PLightNode* getShadowLight(uint32_t index) const
    {
        return index < m_shadowLightCount ? m_shadowLights[index] : nullptr;
    }
    bool isShadowLight(const PSSG::PLightNode* light) const
    {
        for (uint32_t i = 0; i < m_shadowLightCount; ++i)
            if (light != nullptr && m_shadowLights[i] == light)
                return true;
        return false;
    }

protected:
    int32_t m_renderWidth = 0;
    int32_t m_renderHeight = 0;
    drePostProcManager* m_postProcManager = nullptr;
    dreDeferredRenderer m_renderer;
    bool m_3dEffects = true;
    dreWaterImpulseList m_waterImpulses;
    const float* m_particleChannels = nullptr;
    uint32_t m_particleChannelCount = 0;
    float m_wind[4] = {};
    float m_shaderLODDistances[4] = {};
    float m_skinDistance2 = 0.0f;
    // The game time of the frame, as the last update saw it.
    float m_frameTime = 0.0f;
    // Its game step, in seconds.
    double m_frameTimeStep = 0.0;
    dreGlobalSettingsListener m_globalSettingsListener{this};
    dreModelLibrariesListener m_modelLibrariesListener;
    dreTerrainLibrariesListener m_terrainLibrariesListener;
    PSSG::PLightNode* m_shadowLights[c_maxShadowLights] = {};
    uint32_t m_shadowLightCount = 0;
};

} // namespace Tarvel
