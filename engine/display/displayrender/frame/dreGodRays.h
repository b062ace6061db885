// dreGodRays.h
// The god rays' radial blur that the post-process manager runs inside its
// tone mapping: four passes of one technique, each blurring the result of
// the one before towards the sun's screen position with twice the reach,
// ping-ponging between "GodRaysBlurred" and "GodRaysBlurred2" so that the
// result lands in "GodRaysBlurred2". The blur settings are sent to the
// passes only when they change; the cache starts at -1 so that the first
// settings always reach them. The tone mapping draws the passes on a
// worker: their parameters are set under the render-context lock.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"

#include <cstdint>

namespace PSSG
{
class PDX11RenderDevice;
class PRenderContext;
} // namespace PSSG

namespace Tarvel
{
class dreFullscreenPass;
class dreNightDayManager;
class dreRenderTargetManager;
class urmResourceContext;

class TV_EXPORT dreGodRays
{
public:
    static constexpr uint32_t c_passCount = 4;
    static constexpr const char* c_shaderFile = "pp_godrays.pgz";
    static constexpr const char* c_technique = "tGodRaysRadialBlur";

    // Makes the four passes (a pass that cannot be allocated stays null and
    // is skipped everywhere).
    dreGodRays();
    ~dreGodRays();
    dreGodRays(const dreGodRays&) = delete;
    dreGodRays& operator=(const dreGodRays&) = delete;

    // Lists the passes' shader file in context.
    void addResources(urmResourceContext& context);
    // Initialises the passes (main thread, shader file loaded), then looks
    // up the settings and sun parameters in the first pass (-1 when its
    // technique lacks them, or it has no shader instance).
    void init(PSSG::PDX11RenderDevice* device);

    // The sun's screen position of nightDay into every pass; nothing
    // without a manager or while the parameter is unknown.
    void setSunScreenPos(const dreNightDayManager* nightDay);
    // The blur's density x and decay y: pass i gets (2^i x, y, 0, 0). The
    // same pair as the last one sends nothing.
    void setSettings(float x, float y);
    // Each pass reads the target the pass before wrote: the downscaled
    // bloom, then "GodRaysBlurred", "GodRaysBlurred2", "GodRaysBlurred".
    // Called whenever the render targets were (re)made; nothing without
    // targets.
    void bindTextures(const dreRenderTargetManager* targets);
    // Draws the four blurs on context (the caller holds the render-context
    // lock). Disabled: both targets are cleared to black instead, so the
    // tone mapping adds no rays. Nothing without targets or a list.
    void render(PSSG::PRenderContext* context, const dreRenderTargetManager* targets, const dreViewSet& views,
                bool disabled);

    dreFullscreenPass* getPass(uint32_t index) const { return index < c_passCount ? m_passes[index] : nullptr; }
    float getCachedX() const { return m_cachedX; }
    float getCachedY() const { return m_cachedY; }
    int32_t getSettingsIndex() const { return m_settingsIndex; }
    int32_t getSunScreenPosIndex() const { return m_sunScreenPosIndex; }

private:
    dreFullscreenPass* m_passes[c_passCount] = {};
    float m_cachedY = -1.0f;
    float m_cachedX = -1.0f;
    int32_t m_settingsIndex = -1;
    int32_t m_sunScreenPosIndex = -1;
};

} // namespace Tarvel
