// PSampleApplication.h
// The engine's one application object, on top of the scene graph's
// application frame. It owns the start-up (InitApplication, the asynchronous
// initialisation and its completion), the per-frame sequence and its task
// graph, the splash screen, the start level and camera controls, the
// shut-down and the services the engine service interface reaches through
// it. One instance per process, created by tviInitEngine and deleted by
// tviTerminateEngine; created, driven and destroyed on the main thread.
//
// The members are implemented in several units:
//   PSampleApplication.cpp         construction, state switch, window events,
//                                  displays, entry export, window title
//   PSampleApplicationInit.cpp     InitApplication, asynchronous
//                                  initialisation, completion, resources
//   PSampleApplicationFrame.cpp    per-frame operation, HandleInputs, Animate,
//                                  Render, frame graph and frame tasks
//   PSampleApplicationLevel.cpp    start level, viewer level, game start,
//                                  camera controls, teleports
//   PSampleApplicationShutdown.cpp onShutdown, ExitScene, ExitApplication
//   PSampleApplicationServices.cpp debug view flags and small services
//   PSampleApplicationSplash.cpp   splash resources, sequence and render
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "engine/appli/PSSGApplication.h"
#include "engine/world/worldcore/wcoClock.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PCameraNode;
} // namespace PSSG

namespace Tarvel
{
class amaDebugManager;
class amaSplashStep;
class dpaParticleManager;
class dreRender2D;
class dreRenderManager;
class uthAsyncResult;
class wgaGameManagerPC;
class wgaLevel;

// The application's state (getApplicationState).
enum amaEApplicationState : int32_t
{
    AMA_STATE_INITIALISING = 0,
    // The splash screen shows while the asynchronous initialisation runs.
    AMA_STATE_SPLASH = 1,
    AMA_STATE_RUNNING = 2,
};

// Camera-control modes of amaControlMode::m_cameraMode and m_secondMode.
enum amaECameraControl : int32_t
{
    AMA_CAMERA_CONTROL_NONE = 0,
    AMA_CAMERA_CONTROL_FREE = 1,
    AMA_CAMERA_CONTROL_GAME = 2,
};

// The control-mode record shared with the camera manager and the engine
// service interface (which copies it whole): four 32-bit words.
struct amaControlMode
{
    int32_t m_flags = 3;
    int32_t m_secondMode = AMA_CAMERA_CONTROL_NONE;
    int32_t m_moreFlags = 3;
    // The camera manager acts on several inputs only while this is free.
    int32_t m_cameraMode = AMA_CAMERA_CONTROL_FREE;
};
static_assert(sizeof(amaControlMode) == 16, "the control-mode record is copied as 16 bytes");

// Payload of the window-size-changed engine event.
struct amaDisplaySize
{
    int32_t m_width = 0;
    int32_t m_height = 0;
};
} // namespace Tarvel

class TV_EXPORT PSampleApplication : public PSSG::PApplication
{
public:
    // The product name the window title is made of.
    static constexpr const char* c_productName = "Quenmoor";
    // Size of the buffer the title is formatted into.
    static constexpr uint32_t c_titleBufferSize = 512;
    // Longest window title kept in the framework's parameters.
    static constexpr uint32_t c_maxWindowTitle = 255;
    // The window size asked for before any graphics configuration is read.
    static constexpr uint32_t c_defaultWidth = 1280;
    static constexpr uint32_t c_defaultHeight = 720;
    // The application configuration file, read at construction.
    static constexpr const char* c_configPath = "boot/appconfig.txt";

    // ---- Construction (PSampleApplication.cpp) ------------------------------
    PSampleApplication();
    ~PSampleApplication() override;

    // ---- Framework slots ----------------------------------------------------
    // The frame's shut-down, then the environment's (Shutdown.cpp). With the
    // terminate-at-shut-down flag set, logs are flushed and the profile
    // closed before the process ends.
    void onShutdown() override;
    // One frame: time, HandleInputs, Animate, Resize when pending, Render
    // (Frame.cpp).
    void updateFrame() override;
    // Window events (PSampleApplication.cpp): each only sets a flag that the
    // next render consumes, or feeds the keyboard device.
    void onVisibilityChanged(bool visible) override;
    void setHasFocus(bool focus) override;
    void onHIDDeviceEvent() override;
    void onKeyDown(uint32_t key) override;
    void onInputLanguageChanged() override;

    // ---- The application's steps ----------------------------------------------
    // Start-up on the main thread (Init.cpp); false when start-up cannot go
    // on. first: the argument array (char**), second: the argument count.
    bool InitApplication(void* first, void* second) override;
    bool Animate() override;      // Frame.cpp
    void HandleInputs() override; // Frame.cpp
    void Render() override;       // Frame.cpp
    bool Resize() override { return true; }
    bool ExitScene() override;       // Shutdown.cpp
    bool ExitApplication() override; // Shutdown.cpp

    // ---- Start-up (Init.cpp) --------------------------------------------------
    // The asynchronous initialisation's body: managers, resources, gameplay
    // library. In the game on a thread of its own.
    void asyncInitApplication();
    // On the main thread when the splash ends (at once in the editor):
    // finishes the set-up and loads the start level.
    void completeInitialisation();
    // The "global" resource context, and the level-wide contexts.
    bool loadGlobalResources();
    bool loadLevelResources();
    // Once a frame in the splash state, on the main thread: when the
    // asynchronous initialisation has finished and the splash has ended,
    // switches to the running state (which runs the completion). True when
    // it switched.
    bool updateAsyncInitialisation();

    // ---- Application state (PSampleApplication.cpp) ---------------------------
    int32_t getApplicationState() const { return m_applicationState; }
    // Leaving the splash state runs the completion first; otherwise the
    // cursor is shown in the running state and hidden while initialising.
    void setApplicationState(int32_t state);

    // ---- Frame (Frame.cpp) ------------------------------------------------------
    // Waits for every task of the running frame.
    void WaitFrameCompletion();
    // True when the application window (or its parent) has the keyboard
    // focus and the application is in the foreground.
    bool isWindowInputActive() const;
    // Builds and starts the frame's task graph; returns after the main
    // thread's phase tasks have run.
    void buildFrameGraph();
    void frameBegin(Tarvel::wgaLevel* level);
    // Render's state-2 part: waits for the previous render task, applies size
    // and option changes and starts the frame's render graph.
    void renderInGame();
    // The played game time and real time as last reported ("%02dH%02dM%02dS").
    const char* getPlayedTimeText() const { return m_playedTimeText; }
    const char* getRealTimeText() const { return m_realTimeText; }

    // ---- Start level and controls (Level.cpp) -----------------------------------
    // Loads the level named by the configuration (or the editor's empty
    // level); false when a level could not be created.
    bool startLevel();
    // A level showing the scene database fileName with one light; its
    // identifier, 0 on failure.
    uint32_t createViewerLevel(const char* fileName);
    void startGameSession();
    void enableFreeCam(bool on);
    // As enableFreeCam; the GUI ignores input and game time stands still
    // while the free camera is on.
    void enableFreeCamWithPause(bool on);
    bool isFreeCam() const;
    void setGameControls();
    void setEditorControls();
    void teleportPlayers();
    void teleportKeepingHeroDirection(const PSSG::PVector4& position);
    const Tarvel::amaControlMode& getControlMode() const { return *m_controlMode; }
    void setControlMode(const Tarvel::amaControlMode& mode);
    // The record's values in the game (application type 1).
    static Tarvel::amaControlMode s_gameControlMode();

    // ---- Displays (PSampleApplication.cpp) ---------------------------------------
    // Outputs of the adapter in use, and the index of the one in use.
    uint32_t getDisplayCount() const;
    uint32_t getCurrentDisplayIndex() const;
    // index 0: the union of all outputs (shared height); i: output i - 1.
    // False, outputs untouched, when no output was covered.
    bool getDisplayInfo(uint32_t index, int32_t* width, int32_t* height, int32_t* x, int32_t* y) const;

    // ---- Services (Services.cpp) --------------------------------------------------
    uint32_t getDebugViewFlags() const { return *m_debugViewFlags; }
    uint32_t* getDebugViewFlagsWord() { return m_debugViewFlags; }
    bool getDebugDrawEnabled() const;
    void setDebugDrawEnabled(bool enabled);
    // The debug switch "GAME\EnableStreaming": the current level's
    // streaming by triggers (off: the zones that load manually are loaded).
    // False without a current level.
    bool getStreamingEnabled() const;
    void setStreamingEnabled(bool enabled);
    void refreshObjectVisibility();
    // The camera manager's current camera (taking level first when given);
    // null off the main thread or without a camera manager.
    PSSG::PCameraNode* getCameraNode(Tarvel::wgaLevel* level) const;
    Tarvel::wgaGameManagerPC* getGameManager() const;
    // One debug view flag (bit 0 goes through setDebugDrawEnabled).
    bool getDebugViewFlag(uint32_t bit) const { return bit < 32 && (*m_debugViewFlags & (1u << bit)) != 0; }
    void setDebugViewFlag(uint32_t bit, bool on);
    // The post-process debug view of the shadow split distances.
    bool getSplitDistances() const;
    void setSplitDistances(bool on);
    // The current level's occlusion culling; false (nothing) without one.
    bool getOcclusionCullingEnabled() const;
    void setOcclusionCullingEnabled(bool enabled);
    // Cheaper rendering, animation and physics for debugging.
    void setDebugFastMode(bool on);
    // The log manager's logging, and the error manager's reporting with it.
    bool getLogsAndErrorsEnabled() const;
    void setLogsAndErrorsEnabled(bool enabled);
    // The hang watchdog: nothing starts it, so it never runs.
    bool isWatchdogStarted() const { return m_watchdogStarted; }
    void stopWatchdog() { m_watchdogStarted = false; }
    // The languages of the options by index: "eng", "fra", "ger", "ita",
    // "spa", "usa". A language outside the table reads as 1 for the text
    // and 0 for the voice; setting an index outside 0..5 changes nothing.
    static constexpr uint32_t c_optionLanguageCount = 6;
    static const char* s_getOptionLanguage(int32_t index);
    int32_t getTextLanguageIndex() const;
    int32_t getVoiceLanguageIndex() const;
    // A change tells the engine (event 3/16), completes the running frame
    // and lets the gameplay library and the GUI renew their texts.
    void setTextLanguageIndex(int32_t index);
    // A change tells the engine (event 3/17).
    void setVoiceLanguageIndex(int32_t index);
    // The sound manager's update with the frame-time record (nothing
    // without one).
    void updateSound();
    // False in exclusive full screen (and without a window).
    bool isWindowed() const;
    // The window's live size, monitor, display mode and swap interval;
    // false, outputs untouched, without a window.
    bool getWindowDisplaySettings(int32_t* width, int32_t* height, int32_t* monitor, int32_t* mode,
                                  int32_t* swapInterval) const;
    // Applies new display settings and names them in the crash reports.
    void changeWindowDisplaySettings(int32_t width, int32_t height, int32_t monitor, int32_t mode,
                                     int32_t swapInterval);
    // The size of output index (third: always 0); false, outputs untouched,
    // when there is no such output.
    bool getOutputSize(uint32_t index, int32_t* width, int32_t* height, int32_t* third) const;
    // The GUI's safe areas in pixels (left, top, right, bottom): 0 and 2
    // the title-safe area of the output, 1 the reference area of a
    // 1920x1080 screen. False, outputs untouched, without a device and its
    // immediate context.
    bool getSafeArea(uint32_t which, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const;
    // The title-safe area of a width x height output (left, top, right,
    // bottom).
    static void s_titleSafeArea(uint32_t width, uint32_t height, int32_t area[4]);
    // The debug faults that the debug settings force on purpose.
    enum EDebugFault : int32_t
    {
        DEBUG_FAULT_SLEEP = 0,           // the calling thread sleeps 15 s
        DEBUG_FAULT_MEMORY = 1,          // allocates until memory runs out
        DEBUG_FAULT_CRASH = 2,           // an access violation for the crash filter
        DEBUG_FAULT_CRASH_FULL_DUMP = 3, // a crash with a full-memory dump
    };
    // Called instead of causing the fault when set (tests).
    using PDebugFaultHook = void (*)(int32_t fault);
    static void s_setDebugFaultHook(PDebugFaultHook hook);
    void forceDebugFault(int32_t fault);

    // ---- Splash (Splash.cpp) ------------------------------------------------------------
    // The boot databases of the splash screen (InitApplication): the splash
    // renderer from "unl_splash.pgz" (none when it does not load), the
    // loading animation, then the sequence.
    void loadSplashResources();
    // The sequence: the short intro, or the logos and intro videos ending
    // on the loading image.
    void buildSplashSequence();
    // An image of "boot/data/textures"; nothing for an empty name or a
    // database that does not load (a warning names it).
    void addSplashImageStep(const char* name, float fadeIn, float show, float fadeOut);
    // A video of "boot/data/video"; with its sound track, the track and
    // bank databases of that name load too.
    void addSplashVideoStep(const char* name, bool withSoundTrack);
    // The localised loading text of language, when its database exists
    // (the start-up thread).
    void loadSplashLoadingText(const char* language);
    // Render's splash frame: the steps, the loading screen and the final
    // fade-out; when the splash is over the state becomes running.
    void renderSplash();
    // Deletes the steps and the splash renderer and unloads every splash
    // and boot sound database (the completion and the shut-down).
    void releaseSplash();
    // True once the current step is the last one, or when no step can
    // advance (no splash renderer, no step).
    bool isAtLastSplashStep() const;
    bool hasSplashEnded() const { return m_splashEnded; }
    // Engine-clock seconds (the process clock's current sample).
    double getSplashTime() const;
    // The window's client size in pixels (the device's without a window).
    void getSplashWindowSize(float& width, float& height) const;
    Tarvel::dreRender2D* getSplashRenderer() const { return m_splashRenderer; }
    PSSG::PCameraNode* getSplashCamera() const { return m_splashCamera; }
    int32_t getSplashStepIndex() const { return m_splashStepIndex; }
    const CommonCore::tvVector<Tarvel::amaSplashStep*>& getSplashSteps() const { return m_splashSteps; }
    float getLoadingAnimClock() const { return m_loadingAnimClock; }

    // ---- Accessors -------------------------------------------------------------------
    Tarvel::wcoClock& getDefaultParams() { return m_defaultParams; }
    bool hasFocus() const { return m_hasFocus; }
    bool isRenderEnabled() const { return m_renderEnabled; }
    void setRenderEnabled(bool enabled) { m_renderEnabled = enabled; }
    bool isVisibilityChanged() const { return m_visibilityChanged; }
    bool isInputDeviceChanged() const { return m_inputDeviceChanged; }
    // The requests come through the engine service interface from any
    // gameplay thread, while the frame takes them on the main thread: a
    // request made as the frame takes the previous one is not lost.
    void setSynchronousTriggerRequest(bool request) { m_synchronousTriggerRequest.store(request); }
    // Answers the synchronous-trigger request and clears it (the frame's
    // gameplay task honours a request once).
    bool takeSynchronousTriggerRequest() { return m_synchronousTriggerRequest.exchange(false); }
    void setFrameRequest(bool request) { m_frameRequest.store(request); }
    bool getDebugFastMode() const { return m_debugFastMode; }
    bool getWaitRenderToEndFrame() const { return m_waitRenderToEndFrame; }
    void setWaitRenderToEndFrame(bool wait) { m_waitRenderToEndFrame = wait; }
    bool getWaitFullAnimateBeforeRender() const { return m_waitFullAnimateBeforeRender; }
    void setWaitFullAnimateBeforeRender(bool wait) { m_waitFullAnimateBeforeRender = wait; }
    uint32_t getEngineContextID() const { return m_engineContextID; }
    uint32_t getGlobalContextID() const { return m_globalContextID; }
    const char* getWindowTitle() const { return m_windowTitle; }
    uint64_t getFrameCounter() const { return m_frameCounter; }
    void requestExit() { m_exitRequested = true; }
    bool isExitRequested() const { return m_exitRequested; }
    // Requests the exit with the status the main routine then ends on, after
    // the normal shut-down: 0 when start-up was asked to stop early (exit
    // after initialisation, localisation check), -1 when it failed.
    void requestExitWithCode(int32_t code)
    {
        m_exitCode = code;
        m_hasExitCode = true;
        m_exitRequested = true;
    }
    bool hasExitCode() const { return m_hasExitCode; }
    int32_t getExitCode() const { return m_exitCode; }
    int32_t getLoopExitCode() const override { return m_hasExitCode ? m_exitCode : 1; }
    // Past the start-up and the splash screen (state 2).
    bool hasStarted() const override { return m_applicationState == Tarvel::AMA_STATE_RUNNING; }
    bool isResizePending() const { return m_resizePending; }
    bool isCursorVisible() const { return m_cursorVisible; }
    // Whether the shut-down ends the process (the configuration's
    // terminate-at-shut-down flag).
    bool isTerminateAtShutdown() const { return m_hardExit; }
    bool isForceWindowed() const { return m_startup.m_forceWindowed; }
    const PSSG::PRenderDisplaySettings& getWindowSettings() const { return m_windowSettings; }
    void onDisplaySettingsChanged(const PSSG::PRenderDisplaySettings& settings) override;

    // ---- Process ---------------------------------------------------------------------
    // Ends the process at once with exit code 0.
    [[noreturn]] static void hardExit();
    // Called with the exit code instead of ending the process when set
    // (tests): it must not return (it throws or jumps).
    using PProcessEndHook = void (*)(uint32_t exitCode);
    static void s_setProcessEndHook(PProcessEndHook hook);
    // Formats the product name into buffer (size bytes, always terminated).
    static void s_buildWindowTitle(char* buffer, uint32_t size);
    // Copies at most c_maxWindowTitle characters of title into the
    // framework's parameters.
    void setWindowTitle(const char* title);
    // Puts the title on the window when the application type is not 0.
    void applyWindowTitle();

protected:
    // Before the process ends at shut-down: the log files flushed and closed,
    // the store profile closed.
    void closeBeforeProcessEnd();
    // Waits for a start-up thread that is still running and drops its
    // result (the shut-down after a window closed during the splash).
    void finishAsyncInitialisation();
    // Ends the process at once with code (through the hook when one is set).
    [[noreturn]] static void s_endProcess(int32_t code);

    // ---- Framework-side state the base frame does not keep --------------------------
    char m_windowTitle[c_maxWindowTitle + 1] = {};
    uint64_t m_frameCounter = 0;
    bool m_exitRequested = false;
    bool m_hasExitCode = false;
    int32_t m_exitCode = 0;
    // Set by the asynchronous initialisation when a step the game cannot do
    // without failed; the completion then fails the start-up.
    bool m_asyncInitFailed = false;
    bool m_resizePending = false;
    // The window's size and mode asked for before any graphics configuration
    // is read.
    PSSG::PRenderDisplaySettings m_windowSettings;
    // The mouse cursor shows while running and hides while initialising.
    bool m_cursorVisible = true;
    // The two application-frame settings this object fixes at 4 and 5.
    int32_t m_frameSettings[2] = {4, 5};

    // ---- Own members, in declaration order ------------------------------------------
    // The debug menu (with its profiler menu), from the asynchronous
    // initialisation.
    Tarvel::amaDebugManager* m_debugManager = nullptr;
    // Cached from their singletons by the asynchronous initialisation.
    Tarvel::dpaParticleManager* m_particleManager = nullptr;
    Tarvel::dreRenderManager* m_renderManager = nullptr;
    bool m_hasFocus = false;
    // When clear nothing is rendered and the frame graph starts no 3-D work.
    bool m_renderEnabled = true;
    // Owned word read by the renderer and the debug ray casts.
    uint32_t* m_debugViewFlags = nullptr;
    // Handed by address to every manager each frame.
    Tarvel::wcoClock m_defaultParams;
    // Owned; read by the camera manager.
    Tarvel::amaControlMode* m_controlMode = nullptr;
    uint32_t m_engineContextID = 0;
    uint32_t m_globalContextID = 0;
    CommonCore::tvVector<uint32_t> m_levelContexts;
    int32_t m_applicationState = Tarvel::AMA_STATE_INITIALISING;
    // The asynchronous initialisation's result until the completion releases
    // it.
    Tarvel::uthAsyncResult* m_asyncInitResult = nullptr;
    // Boot databases of the splash screen.
    uint32_t m_splashShadersDatabaseID = 0;
    uint32_t m_loadingAnimDatabaseID = 0;
    // Written by the start-up thread while the splash draws.
    std::atomic<uint32_t> m_loadingTextDatabaseID{0};
    Tarvel::dreRender2D* m_splashRenderer = nullptr;
    int32_t m_splashStepIndex = 0;
    CommonCore::tvVector<Tarvel::amaSplashStep*> m_splashSteps;
    PSSG::PCameraNode* m_splashCamera = nullptr;
    CommonCore::tvVector<uint32_t> m_splashDatabases;
    CommonCore::tvVector<uint32_t> m_bootSoundDatabases;
    // Set by the engine service interface: resolve the level triggers
    // synchronously next frame; a flag copied into the frame-time record at
    // the start of each frame graph.
    std::atomic<bool> m_synchronousTriggerRequest{false};
    std::atomic<bool> m_frameRequest{false};
    // Set by window events, consumed by the next render.
    bool m_visibilityChanged = false;
    bool m_inputDeviceChanged = false;
    double m_lastPlayedTimeReport = 0.0;
    bool m_debugFastMode = false;
    Tarvel::amaDisplaySize m_displaySize;
    bool m_waitRenderToEndFrame = false;
    bool m_waitFullAnimateBeforeRender = false;

    // ---- Frame and splash state -------------------------------------------------------
    // Engine-clock seconds of the previous Animate (0 before the first).
    double m_previousAnimateTime = 0.0;
    char m_playedTimeText[16] = {};
    char m_realTimeText[16] = {};
    // The splash's loading-animation clock and its final fade-out.
    float m_loadingAnimClock = 0.0f;
    bool m_splashFadeOutStarted = false;
    double m_splashFadeOutStart = 0.0;
    // Set by the splash frame that ends the splash.
    bool m_splashEnded = false;
    bool m_splashRendered = false;
    double m_previousSplashRender = 0.0;
    bool m_watchdogStarted = false;
};

// The game executable's first call: the standalone application type, the
// engine heap, the application object (through tviInitEngine) and the
// window title.
extern "C" TV_EXPORT void PSampleApplicationStart();
