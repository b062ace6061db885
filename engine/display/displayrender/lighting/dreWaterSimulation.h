// dreWaterSimulation.h
// The water ripple simulation the render manager owns: a full-screen pass
// advances the water heights over a ring of three 256 x 256 targets, each
// step reading the two previous states, and the ripples gameplay queued at
// world positions since the last step are drawn into the new state as small
// quads. The level switches it on and sets its speed and damping every frame
// (the "WaterSim", "WaterVelocity" and "WaterDamping" level properties).
// Ripples are queued only while it is enabled, and every step empties the
// queue, enabled or not: the render manager steps it once a frame while a
// level is loaded and empties the queue itself otherwise. Main thread only
// (simulate and drawDebug under the render-context lock).
#pragma once

#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PDX11RenderDevice;
class PRenderTarget;
class PTexture;
struct PViewRecord;
} // namespace PSSG

namespace Tarvel
{
class dreFullscreenPass;
class dreRender2D;
class urmResourceContext;

// A queued ripple: u and v of the ripple texture in [0, 1), the caller's
// third coordinate (kept, the step does not read it) and 0.
struct dreWaterRipple
{
    float m_values[4] = {};
};

class dreWaterSimulation
{
public:
    static constexpr const char* c_passFile = "pp_water_sim.pgz";
    static constexpr const char* c_passTechnique = "WaterSim";
    // The quad renderer's instance name, over the 2-D shader file.
    static constexpr const char* c_debugQuadsName = "waterSimDebug";
    static constexpr const char* c_whiteTextureFile = "default_white.pgz";
    // World units of one repetition of the ripple texture.
    static constexpr float c_tileSize = 3000.0f;
    static constexpr uint32_t c_ringSize = 3;
    // Texels of a ring target along each side; also the coordinate space of
    // the ripple quads.
    static constexpr uint32_t c_textureSize = 256;
    // A ripple covers 2 x 2 texels.
    static constexpr float c_rippleSize = 2.0f;
    // The debug view's side, in pixels.
    static constexpr float c_debugViewSize = 512.0f;
    // The targets the simulation makes in the post-process internal
    // database (ring targets first, then the output target).
    static const char* const c_targetNames[c_ringSize + 1];

    dreWaterSimulation();
    virtual ~dreWaterSimulation();
    dreWaterSimulation(const dreWaterSimulation&) = delete;
    dreWaterSimulation& operator=(const dreWaterSimulation&) = delete;

    // Adds the pass's shader file, the 2-D shader file and the white
    // texture's file to the "engine" resource context (each once).
    void bindResources(urmResourceContext* context);
    // On the main thread once start-up has loaded the shaders: the quad
    // renderer, the white texture (none when its file is not loaded), the
    // pass, the ring and output targets, then the settings upload. The quad
    // renderer's or the pass's error, 13 when a target cannot be made, 14
    // without the internal database; 0 otherwise. 5 for a null device.
    int32_t init(PSSG::PDX11RenderDevice* device);

    // The level's "WaterSim" switch; ripples are queued only while it is on.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    // Store a changed value and upload "WaterSettings" (velocity, damping,
    // 0, 0); an unchanged value uploads nothing.
    void setVelocity(float value);
    void setDamping(float value);
    float getVelocity() const { return m_velocity; }
    float getDamping() const { return m_damping; }

    // While enabled, queues a ripple at the world position (x, y, z):
    // (frac(x / 3000), frac(y / 3000), z, 0), a negative remainder wrapped
    // into [0, 1). Nothing for a null position.
    void addRipple(const float* position);
    uint32_t getRippleCount() const { return m_ripples.size(); }
    // Drops the queued ripples (the frames the simulation does not step).
    void clearRipples() { m_ripples.clear(); }
    const dreWaterRipple& getRipple(uint32_t index) const { return m_ripples[index]; }

    // One step on the device's immediate context: the viewport of the
    // output target; on this simulation's first step with targets the three
    // ring targets cleared to 0.5; while enabled the ring advanced, the pass
    // drawn (with view, may be null) into the new current state reading the
    // two previous ones, and each queued ripple drawn over it. The queue is
    // emptied in every case.
    void simulate(PSSG::PDX11RenderDevice* device, const PSSG::PViewRecord* view);
    // Draws the current state as a 512 x 512 quad at the top-left corner.
    void drawDebug(PSSG::PDX11RenderDevice* device);

    uint32_t getCurrentIndex() const { return m_current; }
    uint32_t getPreviousIndex() const { return m_previous; }
    uint32_t getPreviousPreviousIndex() const { return m_previousPrevious; }
    PSSG::PRenderTarget* getRingTarget(uint32_t index) const { return index < c_ringSize ? m_ring[index] : nullptr; }
    PSSG::PRenderTarget* getOutputTarget() const { return m_output; }
    dreFullscreenPass* getPass() const { return m_pass; }
    dreRender2D* getDebugQuads() const { return m_debugQuads; }
    bool isFirstStepPending() const { return m_firstStep; }

private:
    void uploadSettings();
    // The ring and output targets with their device views.
    int32_t makeTargets(PSSG::PDX11RenderDevice* device);
    int32_t createTargets();
    void destroyTargets();
    // Under the write lock of the targets' database.
    void destroyTargetsIn(PSSG::PDatabase& database);

    CommonCore::tvVector<dreWaterRipple> m_ripples;
    dreFullscreenPass* m_pass = nullptr;      // owned
    dreRender2D* m_debugQuads = nullptr;      // owned
    PSSG::PTexture* m_whiteTexture = nullptr; // not owned
    uint32_t m_current = 2;
    uint32_t m_previous = 1;
    uint32_t m_previousPrevious = 0;
    bool m_enabled = false;
    float m_damping = 0.98f;
    float m_velocity = 0.5f;
    // Owned, in the internal database m_targetDatabaseId.
    PSSG::PRenderTarget* m_ring[c_ringSize] = {};
    PSSG::PRenderTarget* m_output = nullptr;
    uint32_t m_targetDatabaseId = 0;
    // Cleared by the first step that finds the ring targets: they start
    // with undefined contents and the pass reads two of them.
    bool m_firstStep = true;
};

} // namespace Tarvel
