// drePostProcManager.h
// The post-process manager as far as the render manager drives it: its life
// cycle (initialisation, resources, main-thread set-up, the per-frame
// update, the release and re-creation around a resize), the invalidation of
// its history and parameters, the engine events, and the state the frame
// reads (the visualize-debug mode, the hide-scene condition, the texture
// viewer's values). Main thread only, apart from the frame's reads. It owns
// the uber post-process blender, the passes that receive its parameters and
// the god rays' radial blur; the frame's sources are gathered early in the
// 3-D part and the blended parameters uploaded before the chain draws.
#pragma once

#include "common/commoncore/tvVector.h"
#include "engine/display/displayrender/frame/dreFadeController.h"
#include "engine/display/displayrender/frame/dreGodRays.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "engine/display/displayrender/frame/dreUberPostProcessBlender.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PRenderContext;
class PRenderInterface;
struct PVector4;
} // namespace PSSG

namespace Tarvel
{
class dreFullscreenPass;
class dreNightDayManager;
class dreRenderTargetManager;
class wgaLevelProperties;
class urmResourceContext;
class wcoClock;
class wgaUberPostProcessZoneComponent;
struct tviEvent;

class drePostProcManager
{
public:
    // The shader file whose techniques are the post-process passes.
    static constexpr const char* c_passFile = "pp_postprocess.pgz";
    // The passes that receive the uber post-process parameters, each named
    // by its technique (c_passTechniques).
    enum ePass : uint32_t
    {
        PASS_FINAL = 0,
        PASS_ADAPT_LUMINANCE,
        PASS_SHOW_HISTOGRAM,
        PASS_FIRST_BLOOM, // thirteen bloom passes from here
        PASS_SHARPEN_DEBUG_DIST = PASS_FIRST_BLOOM + dreUberPostProcessUploadRequest::c_bloomPassCount,
        PASS_OIL_PAINT_AKF,
        PASS_OIL_PAINT_SHARP,
        PASS_OIL_PAINT_DEBUG_Z,
        PASS_SSAO_LOW,
        PASS_SSAO,
        PASS_TONE_MAPPER,
        PASS_SSAO_BLUR_H,
        PASS_SSAO_BLUR_V,
        PASS_COMPUTE_HISTOGRAM,
        PASS_COUNT
    };
    static const char* const c_passTechniques[PASS_COUNT];
    // The objects of a level database the manager links by name.
    static constexpr const char* c_cutsceneSettingsName = "PostProcess_Cutscene";
    static constexpr const char* c_nightDaySettingsName = "PostProcess_NightDay";

    drePostProcManager();
    virtual ~drePostProcManager();
    drePostProcManager(const drePostProcManager&) = delete;
    drePostProcManager& operator=(const drePostProcManager&) = delete;

    // ---- Life cycle (the render manager's steps) ----------------------------
    // The start-up's first render step; 0, or the error that stops it.
    int32_t init();
    // Declares its scene-graph files in the "engine" resource context.
    void bindResources(urmResourceContext* context);
    // After the context has loaded.
    void onResourcesLoaded();
    // On the main thread once start-up has completed.
    void initOnMainThread(PSSG::PRenderInterface* device);
    // Once a frame from the render manager's update (also advances the
    // fades).
    virtual void update(const wcoClock& clock);
    // The screen fades the gameplay library starts and the chain draws.
    dreFadeController& getFadeController() { return m_fades; }
    // Copies the fades' colours for the frame being built (main thread, when
    // the frame's post-process task is made): the chain draws on a worker
    // while the next frame's update may already advance the fades.
    void latchFrameFades();
    // The real time of the last update (main thread). The frame's post-process
    // task takes it when the frame is built and hands it over with
    // setFrameTime before the upload, as the next frame's update may already
    // run while this frame renders.
    double getUpdateTime() const { return m_time; }
    void setFrameTime(double time) { m_frameTime = time; }
    // Around a resize of the render targets: the size-dependent resources
    // go before, and come back after.
    void releaseResources();
    void createResources(PSSG::PRenderInterface* device);
    // The temporal history (eye adaptation, TAA) starts again next frame.
    void invalidateHistory() { ++m_historyInvalidations; }
    // The uploaded parameters are computed again next frame.
    void invalidateParameters() { ++m_parameterInvalidations; }
    uint32_t getHistoryInvalidations() const { return m_historyInvalidations; }
    uint32_t getParameterInvalidations() const { return m_parameterInvalidations; }
    // The frame's night-and-day state, after the night-and-day update.
    void updateFromNightDay(const dreNightDayManager* nightDay);
    // The render manager forwards every engine event first.
    void onEngineEvent(const tviEvent& event);

    // The post-process part of the GUI, once a frame in the GUI task.
    virtual void updateGUI(const wcoClock& clock);

    // ---- Visualize-debug mode ----------------------------------------------
    // The mode (3 to 9 the G-buffer channel views, 20 the shadow split
    // distances, ...); a change selects the shader debug pass's index of the
    // mode.
    void setVisualizeDebug(int32_t mode, int32_t force);
    int32_t getVisualizeDebug() const { return m_visualizeDebug; }
    // The shader debug pass's index of a visualize-debug mode (0 for modes
    // without one).
    static uint32_t s_debugIndexOfMode(int32_t mode);

    // ---- The frame's passes ---------------------------------------------------
    // Drawn by the frame's render tasks on the screen's context, under its
    // lock, with the frame's view set and render scale. Until the pipeline
    // behind them exists each keeps the targets as they are.
    // The camera motion into "gb_motion", then the depth downscale chain.
    void renderCameraMotion(PSSG::PRenderContext* context, const dreViewSet& views, float renderScale);
    void downscaleDepth(PSSG::PRenderContext* context, float renderScale);
    void renderSSAO(PSSG::PRenderContext* context, const dreViewSet& views, float renderScale);
    // The inputs of the deferred lights.
    void prepareLighting(PSSG::PRenderContext* context, const dreViewSet& views, float renderScale);
    // The fog over "lighted_hdr".
    void renderFog(PSSG::PRenderContext* context, const dreViewSet& views, float renderScale);
    virtual void tonemap(PSSG::PRenderContext* context, const dreViewSet& views, float renderScale,
                         dreRenderTargetManager* targets);
    // The chain from the current LDR scene target to the back buffer.
    virtual void renderPostProcessChain(PSSG::PRenderContext* context, dreRenderTargetManager* targets,
                                        const dreViewSet& views, float renderScale, bool draw3D, float brightness,
                                        bool hdrDisplay, bool gui);
    // The frame's post-process sources around position: the level's
    // settings, the zones holding position, the level's cutscene and
    // day-and-night settings (linked again, with a blender reset, when the
    // level database changes), the GUI's while its post-process is on.
    virtual void gatherFrameSources(const wgaLevelProperties* properties, const PSSG::PVector4& position,
                                    PSSG::PDatabase* database, PSSG::PRenderContext* context);
    // Blends the frame's sources and sets the passes' parameters (under the
    // render-context lock, on context), then clears the instant request and
    // the exposure reset. The sources gathered are used once.
    void uploadUberParameters(PSSG::PDX11CommandList* context);
    // The next winner changes take effect at once, with an exposure reset.
    void requestInstantSwitch();
    // The cutscene's settings stop taking part at once (their fades set to
    // 0, the instant request set).
    void clearCutscene();
    // Every category starts afresh, with an exposure reset unless the
    // exposure is frozen.
    void fullReset();
    bool m_exposureFrozen = false;

    dreUberPostProcessBlender* getBlender() const { return m_blender; }
    dreFullscreenPass* getPass(ePass pass) const { return pass < PASS_COUNT ? m_passes[pass] : nullptr; }
    const dreUberPostProcessSources& getSources() const { return m_sources; }
    dreGodRays& getGodRays() { return m_godRays; }
    // Whether depth of field showed in the last upload.
    bool isDofActive() const { return m_dofActive; }

    // The GUI's settings and the cutscene's, with the switches that let
    // them take part.
    dreUberPostProcess* m_guiSettings = nullptr;
    bool m_guiPostProcess = false;
    bool m_cutscenePostProcess = false;
    // "DOF" in the editor, the vignette switch, the sharpen-distance view.
    bool m_dofEnabled = false;
    bool m_vignetteDisabled = false;
    bool m_showSharpenDistances = false;

    // The uber post-process's fog record of the frame: five vectors,
    // numbered 0 to 4.
    virtual void computeFogVectors(const PSSG::PVector4& position, bool fog, float vectors[5][4]) const;

    // The fog switch, the GUI background with its transition and opacity,
    // and the background-velocity switch.
    bool m_fogEnabled = true;
    bool m_backgroundShown = false;
    float m_backgroundTransition = 0.0f;
    float m_backgroundOpacity = 0.0f;
    bool m_backgroundVelocity = false;

    // ---- The scene hidden behind the post-process --------------------------
    // Hidden while the hide flag is set, the counter is at least 1 and no
    // render is forced.
    bool isSceneHidden() const { return m_hideScene && m_hideSceneCounter >= 1 && !m_forceRender; }
    void setHideScene(bool hide, int32_t counter, bool forceRender)
    {
        m_hideScene = hide;
        m_hideSceneCounter = counter;
        m_forceRender = forceRender;
    }

    // "VIEWDEBUG\TextureViewerMultiplier", "VIEWDEBUG\TextureViewerOffset".
    float m_textureViewerMultiplier = 1.0f;
    float m_textureViewerOffset = 0.0f;
    // The post-process zones of database that are not disabled and whose
    // entity's root shape holds point (global matrices up to date), highest
    // priority first; out is emptied first.
    static void s_collectZones(PSSG::PDatabase* database, const PSSG::PVector4& point,
                               CommonCore::tvVector<wgaUberPostProcessZoneComponent*>& out);

private:
    void linkLevelSettings(PSSG::PDatabase* database);

    dreUberPostProcessBlender* m_blender = nullptr;
    dreFullscreenPass* m_passes[PASS_COUNT] = {};
    dreGodRays m_godRays;
    dreUberPostProcessSources m_sources;
    PSSG::PDatabase* m_linkedDatabase = nullptr;
    dreUberPostProcess* m_cutsceneSettings = nullptr;
    dreUberPostProcess* m_nightDaySettings = nullptr;
    double m_time = 0.0;      // main thread
    double m_frameTime = 0.0; // the rendering frame's
    dreFadeController m_fades;
    float m_frameFadeScene[4] = {}; // the rendering frame's ("g_fadeScene")
    float m_frameFadeGUI[4] = {};   // the rendering frame's ("g_fadeGUI")
    bool m_exposureReset = false;
    bool m_dofActive = false;
    int32_t m_visualizeDebug = 0;
    bool m_hideScene = false;
    int32_t m_hideSceneCounter = 0;
    bool m_forceRender = false;
    uint32_t m_historyInvalidations = 0;
    uint32_t m_parameterInvalidations = 0;
};

} // namespace Tarvel
