// dreRenderManager.h
// The render manager: the singleton through which the application frame and
// the engine service interface reach the renderer. It owns what renders a
// frame (the deferred renderer, the post-process manager, the cubemap
// capture renderer, the night-and-day object, the water simulation, the
// screenshot request and the capture helper), loads the render-side data
// libraries, keeps the render ratio and the render constants that shaders
// and debug views read, reacts to engine events and carries the debug and
// option switches of the property table and the player's settings. It has
// no thread of its own: its steps run on the main thread, and the frame's
// tasks read the constants through their global pointer. Main thread only.
// Exported from the engine library: programs around it (the run
// executable) request screenshots through it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/drePostProcManager.h"
#include "engine/display/displayrender/lighting/dreWaterSimulation.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "platform/win32/plHandle.h"
#include "platform/win32/plSystem.h"

#include <cstdint>

namespace PSSG
{
class PRenderInterface;
class PCameraNode;
class PObject;
class PTexture;
class PDatabase;
class PLightNode;
class PNode;
struct PMatrix4;
struct PVector4;
} // namespace PSSG

namespace Tarvel
{
class dnoTerrain;
class dreCubemapRenderer;
struct dreCameraData;
struct dreFrameData;
struct dreFrameRenderRequest;
class dreNightDayManager;
class drePostProcManager;
class dreRenderManager;
class dreScreenshotHelper;
class dreScreenshotRequest;
class urmResourceContext;
class uthTask;
class wgaRain;
class wgaUberPostProcessZoneComponent;
class wcoClock;
class wgaLevel;

// The constants that shaders and debug views read: one record, the render
// manager's, designated by s_current so that the frame's tasks reach it
// without the manager.
// The levels of detail of one model as its mesh names sort them: per
// level, the visible meshes and the shadow-only meshes found.
struct dreLODClassification
{
    static constexpr uint32_t c_levels = 4;
    uint32_t m_visible[c_levels] = {};
    uint32_t m_shadow[c_levels] = {};
};

struct dreRenderConstants
{
    // The frame's four time values (real time, game time, real and game
    // step) and the previous frame's.
    float time[4] = {};
    float previousTime[4] = {};
    // Towards the sun (or the moon when it casts the cascaded shadow), and
    // the day's cycle position; written by the night-and-day update.
    float sunDirectionAndCycle[4] = {};
    // The level properties' two vectors (w of the first: 2 pi times the
    // level's phase value), passed through unchanged.
    float levelVector0[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float levelVector1[4] = {};
    float renderScale = 1.0f;
    // The third value of the global settings' four-value block.
    float globalSettingsValue = 0.0f;
    // 1 for a perspective frame camera, else 0.
    float perspectiveCamera = 1.0f;
    // "VIEWDEBUG\ShaderDebug" (-1 = off).
    float shaderDebug = -1.0f;
    float uberPostProcessVectors[5][4] = {};
    // 4 with TAA on, else 1.
    float taaSampleWeight = 1.0f;
    // The undergrowth distance product times 100, less 800.
    float undergrowthValue = 0.0f;
    // The shader debug pass in use, 0 = none.
    uint32_t shaderDebugPassIndex = 0;
    int32_t frameNumber = 0;
    float levelValue = 1000.0f;
    // True while cutscene shadow splits are in use.
    bool cutsceneShadows = false;
    // "VIEWDEBUG\WireframeColor" (alpha always 1).
    float wireframeColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // "VIEWDEBUG\SelectionColor" and "VIEWDEBUG\SelectionAlpha".
    float selectionColor[4] = {0.5f, 0.3f, 0.9f, 0.4f};
    float pixelByMeter = 512.0f;
    float shaderDebugPC[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    static inline dreRenderConstants* s_current = nullptr;
};

// The fraction of the back buffer the 3-D scene renders at: the current
// pair and the previous one, all 1 at first. A change of either value keeps
// the current pair as the previous one and marks the render targets for a
// resize; setting the current values changes nothing.
class dreRenderRatio
{
public:
    // True when the pair changed.
    bool set(float ratio) { return set(ratio, ratio); }
    bool set(float x, float y);
    // Copies the previous pair back (and marks the resize) when they differ.
    bool restore();
    float getX() const { return m_x; }
    float getY() const { return m_y; }
    float getPreviousX() const { return m_previousX; }
    float getPreviousY() const { return m_previousY; }

private:
    float m_x = 1.0f;
    float m_y = 1.0f;
    float m_previousX = 1.0f;
    float m_previousY = 1.0f;
};

// The G-buffer values under one pixel, read for the debug view.
struct dreDebugPicker
{
    float m_diffuse[4] = {};
    // Decoded from [0, 1] to [-1, 1].
    float m_normal[4] = {};
    float m_material[4] = {};
    float m_footprint[9][9] = {};
    float m_motion[4] = {};
    float m_depth = 0.0f;
    // The pixel's position divided by the target size.
    float m_position[2] = {};
};

class TV_EXPORT dreRenderManager : public wgaEngineEventListener
{
public:
    // The shadow splits whose widths the graphic models compare their size
    // with.
    static constexpr uint32_t c_shadowSplitCount = 4;
    // The manager of the process, or null.
    static inline dreRenderManager* s_instance = nullptr;
    // Makes the manager (null when the allocation fails); an existing one is
    // kept. The graphic options and the render-target manager exist first.
    static dreRenderManager* s_create();
    static void s_destroy();

    // Joins the engine's listeners, then makes the constants (designated
    // from here on), the ratio, the render list, the picker record and the
    // flags; then the post-process internal database, the deferred renderer,
    // the post-process manager, the cubemap renderer, the screenshot
    // request, the capture helper, the water simulation (each null when it
    // cannot be made) and the "nightDayManager" object in the engine's
    // internal database.
    dreRenderManager();
    // Closes the capture event, deletes the night-day object, frees the
    // water simulation, the screenshot request, the capture helper, the
    // cubemap renderer, the post-process manager and the deferred renderer
    // in that order, unloads the post-process internal database and leaves
    // the listeners.
    ~dreRenderManager() override;
    dreRenderManager(const dreRenderManager&) = delete;
    dreRenderManager& operator=(const dreRenderManager&) = delete;

    // What loadLibraries answers when a library did not load.
    static constexpr int32_t c_libraryLoadError = 9;
    // The render-side libraries in load order: the light behaviours'
    // effects first, then the terrains' default materials, the three
    // graphic-model libraries and the cloud textures.
    static const char* const c_libraryFiles[6];
    // Loads every render-side library through the world's library manager,
    // each one even when an earlier one failed, and sets the texture
    // streaming level from the texture quality after the first; 0 when all
    // loaded, else c_libraryLoadError (also without a library manager).
    static int32_t s_loadLibraries();

    // ---- Start-up, in the order the application calls them -------------------
    // The post-process initialisation (its error is answered at once), then
    // s_loadLibraries.
    int32_t loadLibraries();
    // The common display data, the deferred renderer, the night-day object,
    // the post-process manager, the water simulation and the capture helper
    // add their files to the "engine" context.
    void bindResources(urmResourceContext* context);
    // After the context has loaded: the common display data first (its error
    // is answered unchanged), then the deferred renderer, the post-process
    // manager and the night-day object.
    int32_t initResources();
    // On the main thread once start-up has completed.
    void initOnMainThread(PSSG::PDX11RenderDevice* device, const wcoClock& frameInfo);
    // The multithreading switches from the device's capabilities.
    void setDeviceCapabilities(PSSG::PRenderInterface* device, bool useCommandLists, bool useVertexRtIndex);

    // ---- Per frame -----------------------------------------------------------
    // Shifts the frame times into the constants and updates the post-process
    // manager, the deferred renderer and the night-day object; then, when
    // level holds light-helper channels, every light helper of its database
    // is driven by its channel's value (forced, in the editor, with
    // forceLightHelpers: the light-helper display).
    void update(const wcoClock& clock, wgaLevel* level, bool forceLightHelpers = false);
    void getRenderRatio(float& x, float& y) const
    {
        x = m_renderRatio.getX();
        y = m_renderRatio.getY();
    }
    // Releases the size-dependent resources, resizes the render targets,
    // makes the resources again and, when the size or the ratio changed,
    // invalidates the post-process history; then resetHistory. The render
    // targets' result (0 or the first failure).
    int32_t resize(PSSG::PDX11RenderDevice* device, uint32_t width, uint32_t height, float ratioX, float ratioY);
    // Completes the request and builds the frame; the frame graph's root
    // task (held), or null.
    uthTask* render(PSSG::PDX11RenderDevice* device, dreFrameRenderRequest& request, void* output);

    // ---- History and parameters ------------------------------------------------
    void resetHistory();
    void markPostProcessDirty();
    // Set by resetHistory until the next frame graph is built; the level of
    // detail fade jumps to its end while it is set.
    static inline bool s_historyReset = false;

    // ---- Asynchronous capture ----------------------------------------------
    // Arms the capture helper with texture; eventOut receives the manual
    // reset event (made on first use, reset here) signalled when the
    // capture has finished. 0, or 13 when the event cannot be made.
    int32_t requestAsyncCapture(PSSG::PTexture* texture, Platform::plHandle& eventOut);
    Platform::plHandle getCaptureEvent() const { return m_captureEvent; }

    // ---- Levels ------------------------------------------------------------
    // Runs the LOD validation of every graphic model of level that is not
    // transient, then of every terrain's undergrowth parameter models and
    // tree models, labelled with their indices; the problems reported.
    uint32_t validateLOD(wgaLevel* level);
    // The labels of validateLOD ("n" and the Windows-1252 degree sign).
    static void s_undergrowthLabel(char* out, uint32_t size, int32_t index);
    static void s_treeModelLabel(char* out, uint32_t size, int32_t index);
    // The LOD validation of one terrain's undergrowth parameters (numbered
    // across its materials in slot order) and tree models, each through the
    // zones' model check; the problems reported.
    static uint32_t s_validateTerrainLOD(const dnoTerrain& terrain, const char* levelName);
    // The validation report of one model's levels, whoever sorted them: a
    // level without visible meshes before one with some, a shadow mesh on a
    // level without visible meshes and, for a level-of-detail system, a
    // switch distance (distances: four, may be null without one) that does
    // not grow from one used level to the next. Each problem is a warning
    // naming the level file, the label, the kind ("model", "terrain") and
    // the mesh; the number of problems.
    static uint32_t s_reportLODValidation(const dreLODClassification& levels, const char* levelName,
                                          const char* meshName, const char* kind, const char* label, bool isLODSystem,
                                          const float* distances);
    // A waiter on the terrains of a level (null when the level is not
    // there): ready once every terrain is ready and no texture streaming is
    // pending. The caller deletes it.
    class TerrainReadyWaiter
    {
    public:
        virtual ~TerrainReadyWaiter() = default;
        bool isReady() const;
        // Asks the link resolver to release the pending loads.
        void release();

    private:
        friend class dreRenderManager;
        uint32_t m_levelId = 0;
        CommonCore::tvVector<PSSG::PObject*> m_terrains;
    };
    TerrainReadyWaiter* createTerrainReadyWaiter(uint32_t levelId);

    // ---- Engine events -----------------------------------------------------
    void onEngineEvent(const tviEvent& event) override;

    // ---- Options -------------------------------------------------------------
    // The texture-streaming level of a texture quality: below 0 -> 2, 0 and
    // 1 -> 0, 2 -> 1, 4 -> 3, anything else 2.
    static int32_t s_textureStreamingLevel(int32_t textureQuality);
    // The anisotropic quality's samples to the device's samplers.
    static void s_applyAnisotropy(PSSG::PDX11RenderDevice* device);
    // The player's settings: ratio 0.7 + 0.3 r for r in [0, 1], the
    // brightness, the device's HDR output switch.
    void applyPlayerGraphicSettings(float renderRatioSetting, float brightness, bool hdr);
    // The profiler's "ReduceRenderRatio" switch: on keeps the current x ratio
    // and renders at 0.3; off sets the kept ratio back.
    void setReduceRenderRatio(bool on);

    // The switches of the property table (group, backslash, name), by value
    // type: the manager's own, then its deferred renderer's; false for a
    // name that is neither's.
    bool setBoolSwitch(const char* name, bool value);
    bool getBoolSwitch(const char* name, bool& value) const;
    bool setFloatSwitch(const char* name, float value);
    bool getFloatSwitch(const char* name, float& value) const;
    bool setIntSwitch(const char* name, int32_t value);
    bool getIntSwitch(const char* name, int32_t& value) const;
    bool setVectorSwitch(const char* name, const float value[4]);
    bool getVectorSwitch(const char* name, float value[4]) const;

    dreRenderRatio& getRatio() { return m_renderRatio; }
    dreRenderConstants& getRenderConstants() { return m_renderConstants; }
    dreRenderList& getRenderList() { return m_renderList; }
    const float* getClearColour() const { return m_clearColour; }
    float getBrightness() const { return m_brightness; }
    bool isUsingCommandLists() const { return m_useCommandLists; }
    bool isUsingVertexForRenderTargetIndex() const { return m_useVertexForRenderTargetIndex; }
    bool isBindingMultithreadAllowed() const { return m_allowBindingMultithread; }
    void setUpdateParticles(bool update) { m_updateParticles = update; }
    bool isUpdatingParticles() const { return m_updateParticles; }

    // ---- Screenshot requests -------------------------------------------------
    // One request at a time: recorded on the main thread, served at the
    // start of the first render step after its frame was presented (the
    // frame graph of that frame has finished by then), by a copy of the
    // current LDR scene target written as a PNG file through the atomic
    // writer into the folder, which is made when missing.
    static constexpr const char* c_screenshotFolder = "Screenshots";
    static constexpr const char* c_screenshotBaseName = "screenshot";
    // Limits of the name parts, terminator included.
    static constexpr uint32_t c_screenshotSuffixSize = 32;
    static constexpr uint32_t c_screenshotFileNameSize = 1024;
    // Frames a 3-D buffer request waits with TAA on: the history settles.
    static constexpr uint32_t c_screenshotTAADelay = 16;
    // Results: 5 a folder or base name that is missing or holds a path
    // separator or ".."; 9 a request is already pending (it stays as it
    // was); 24 (when served) no encoder for the format.
    static constexpr int32_t c_screenshotBadName = 5;
    static constexpr int32_t c_screenshotBusy = 9;
    static constexpr int32_t c_screenshotUnsupported = 24;

    // The render manager of the process, for callers outside the engine
    // library (the run executable), or null.
    static dreRenderManager* s_get();
    // Records a PNG request for the image frameDelay frames from now, named
    // base name + date and time suffixes (as asked) + ".png", in the game
    // folder's subfolder folderName; buffer3D marks the resized 3-D buffer
    // kind. 0, 5 or 9 (see above).
    int32_t setRequestScreenshotAsPNG(const char* folderName, const char* baseName, bool withDate,
                                                bool withTime, uint32_t frameDelay, bool buffer3D);
    // The same for an EXR file (no encoder exists: served with 24).
    int32_t setRequestScreenshotAsEXR(const char* folderName, const char* baseName, bool withDate, bool withTime,
                                      uint32_t frameDelay);
    // Folder "Screenshots", base name "screenshot", date and time, the next
    // frame; the argument is not used.
    int32_t setRequestScreenshotAsPNG(bool unused);
    int32_t setRequestScreenshotAsEXR(bool unused);
    // A PNG of the 3-D buffer rendered at width x height: nothing (0) when
    // either is 0. Once recorded, the render ratio becomes width and height
    // over the back buffer's and comes back to the previous ratio when the
    // request has been served; a refused request (9) changes nothing.
    int32_t setRequestScreenshotToBuffer3D(uint32_t width, uint32_t height);
    void setResolutionForScreenshotBuffer3D(uint32_t width, uint32_t height)
    {
        m_screenshotBufferWidth = width;
        m_screenshotBufferHeight = height;
    }
    void getResolutionForScreenshotBuffer3D(uint32_t& width, uint32_t& height) const
    {
        width = m_screenshotBufferWidth;
        height = m_screenshotBufferHeight;
    }
    // True while a screenshot request is pending.
    bool isSavingScreenshot() const;
    // The file name of a request into out (size bytes): "%s%s%s.<extension>"
    // of the base name, "_%04d-%02d-%02d" (year, month, day) and
    // "_%02d-%02d-%02d" (hours, minutes, seconds), each suffix as asked.
    static void s_formatScreenshotFileName(char* out, uint32_t size, const char* baseName, bool withDate, bool withTime,
                                           const char* extension, const Platform::plSystemTime& time);
    // The game folder (8-bit), "/" and folderName.
    static CommonCore::tvString s_getScreenshotFolder(const char* folderName);
    // Serves the request when its frame has been presented (see above):
    // writes the file, clears the request, calls its callback once and
    // restores a ratio it changed. Main thread, outside a frame's tasks.
    void serveScreenshotRequest(PSSG::PRenderInterface* device);
    // The result of the last served request (0 written, 24 no encoder,
    // else the failure of the copy or the write); -1 before any.
    int32_t getLastScreenshotResult() const { return m_lastScreenshotResult; }
    // The path of the last file written, "" before any.
    const char* getLastScreenshotPath() const;

    // The owned objects (each may be null).
    dreDeferredRenderer* getRenderer() const { return m_deferredRenderer; }
    drePostProcManager* getPostProcManager() const { return m_postProcManager; }
    // Replaces the post-process manager (the manager owns the new one).
    void setPostProcManager(drePostProcManager* manager);
    dreCubemapRenderer* getCubemapRenderer() const { return m_cubemapRenderer; }
    dreNightDayManager* getNightDayManager() const { return m_nightDayManager; }
    dreWaterSimulation* getWaterSimulation() const { return m_waterSimulation; }
    dreScreenshotRequest* getScreenshotRequest() const { return m_screenshotRequest; }
    dreScreenshotHelper* getScreenshotHelper() const { return m_screenshotHelper; }

    // Calls refreshFromLibraries on every graphic model of database (the
    // caller holds its write lock).
    static void s_refreshModelsFromLibraries(PSSG::PDatabase* database);
    // Binds the shader instance of every render instance of database to its
    // group again (the caller holds the level lock).
    static void s_relinkShaderInstances(PSSG::PDatabase* database);
    // The width of a shadow split at its far distance (twice the distance:
    // a 90-degree view), from the renderer's split distances; 0 without a
    // manager or for a split past the last.
    static float s_getShadowSplitWidth(uint32_t split);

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

    // The 3-D effects switch (off in the debug fast mode).
    void set3DEffectsEnabled(bool enabled) { m_3dEffects = enabled; }
    bool is3DEffectsEnabled() const { return m_3dEffects; }
    // The current level's particle channels for the frame (not owned; the
    // level's channels object keeps them), or null; forgotten when a level
    // starts unloading.
    void setParticleChannels(const float* channels, uint32_t count)
    {
        m_levelParticleParams = channels;
        m_levelParticleParamCount = count;
    }
    const float* getParticleChannels() const { return m_levelParticleParams; }
    uint32_t getParticleChannelCount() const { return m_levelParticleParamCount; }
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
    // The game time of the frame, as the last update saw it.
    float getFrameTime() const { return m_frameTime; }

    // The global settings' four-value block ("cornea", "eyelash", "skin" and
    // "hair" of the shader level-of-detail distances) into the renderer's
    // parameters, its third value also into the constants and the second
    // skin distance; without loaded settings the values stay.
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

    // The TAA settings the frame reads: on with the TAA option, and the mip
    // bias that the device's sampler variants take.
    struct TAASettings
    {
        bool m_enabled = true;
        bool m_forceNoMipBias = false;
        float m_mipBias = 0.0f;
    };
    const TAASettings& getTAASettings() const { return m_taaSettings; }
    // "TAA\TAAMipBias": stored, and sent to the device under the
    // render-context lock.
    void setTAAMipBias(float bias);
    void setTAAForceNoMipBias(bool force) { m_taaSettings.m_forceNoMipBias = force; }
    // "RENDER\ForceUseLod0", read by the level-of-detail code.
    static inline int32_t s_forceUseLod0 = 0;

    // The switches the property table reads and writes directly.
    float m_pickerPosition[4] = {};
    bool m_pickerEveryFrame = false;
    int32_t m_waitEveryFrame = 0;
    bool m_forceRunOnMainThread = false;
    bool m_showLoadingState = false;
    bool m_disableRenderTransient = false;
    bool m_disableUndergrowth = false;
    bool m_disableTrees = false;
    bool m_forceAllObjectsInAllSplits = false;

    // "VIEWDEBUG\\PickerInfosUpdate": reads the G-buffer values at
    // m_pickerPosition into the picker record.
    void readPicker();
    const dreDebugPicker& getDebugPicker() const { return m_debugPicker; }
    // "RENDER\\AllowBindingMultithread" off.
    void setBindingMultithread(bool allowed) { m_allowBindingMultithread = allowed && m_allowBindingMultithread; }

private:
    // The four-value block's copy after "globalsettings.kli" reloaded and
    // the graphic models' refresh after their libraries reloaded.
    void onLibraryReloaded(const char* file, int32_t kind);

    float m_clearColour[4] = {};
    TAASettings m_taaSettings;
    dreScreenshotRequest* m_screenshotRequest = nullptr;
    dreScreenshotHelper* m_screenshotHelper = nullptr;
    Platform::plHandle m_captureEvent = nullptr;
    const float* m_levelParticleParams = nullptr;
    uint32_t m_levelParticleParamCount = 0;
    dreCubemapRenderer* m_cubemapRenderer = nullptr;
    dreDeferredRenderer* m_deferredRenderer = nullptr;
    drePostProcManager* m_postProcManager = nullptr;
    dreNightDayManager* m_nightDayManager = nullptr;
    dreWaterSimulation* m_waterSimulation = nullptr;
    dreRenderConstants m_renderConstants;
    dreRenderRatio m_renderRatio;
    dreRenderList m_renderList;
    dreDebugPicker m_debugPicker;
    uint32_t m_screenshotBufferWidth = 3840;
    uint32_t m_screenshotBufferHeight = 2160;
    int32_t recordScreenshotRequest(const char* folderName, const char* baseName, bool withDate, bool withTime,
                                    uint32_t frameDelay, int32_t kind);
    int32_t m_lastScreenshotResult = -1;
    CommonCore::tvString m_lastScreenshotPath;
    float m_brightness = 1.0f;
    bool m_useCommandLists = false;
    bool m_useVertexForRenderTargetIndex = false;
    bool m_allowBindingMultithread = true;
    bool m_updateParticles = true;

    // The post-process internal database ("drePostProc_internalDB"), 0 when
    // it could not be made.
    uint32_t m_postProcDatabaseId = 0;
    // The internal database that holds the night-day object.
    uint32_t m_nightDayDatabaseId = 0;
    // The device the picker reads from (not owned).
    PSSG::PDX11RenderDevice* m_device = nullptr;
    // "ReduceRenderRatio": the x ratio kept while it is on, or below 0.
    float m_keptRatio = -1.0f;
    bool m_3dEffects = true;
    float m_wind[4] = {};
    float m_shaderLODDistances[4] = {};
    float m_skinDistance2 = 0.0f;
    // The game time of the frame, as the last update saw it.
    float m_frameTime = 0.0f;
    // Its game step, in seconds.
    double m_frameTimeStep = 0.0;
    // The frame's time record as the last update saw it.
    wcoClock m_clock;
    PSSG::PLightNode* m_shadowLights[c_maxShadowLights] = {};
    uint32_t m_shadowLightCount = 0;
};

} // namespace Tarvel
