// PSampleApplicationFrame.cpp
// The per-frame sequence of the application object and its frame graph.
// Each frame: HandleInputs (input, streaming, the frame-time record), Animate
// (the frame graph, whose main-thread phase tasks run while the main thread
// waits at the camera wait point), Render (the render graph of the level).
// Work that can overlap is left running between frames: the next frame's
// HandleInputs waits for the previous frame's safeguard task and the next
// in-game render for its render task.
#include "engine/appli/PSampleApplication.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tviProfileAPI.h"
#include "common/utility/urm/urmResourceManager.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/FWPlatform.h"
#include "engine/appli/FWWinDX11Window.h"
#include "engine/appli/amaCameraManager.h"
#include "engine/appli/amaDebugManager.h"
#include "engine/appli/amaEnvironment.h"
#include "engine/appli/amaThreads.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/appli/aprProfileManager.h"
#include "engine/appli/awiFrameTasks.h"
#include "engine/appli/awiFrameTiming.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displaynodes/dnoShaderClocks.h"
#include "engine/display/displayparticle/dpaParticleManager.h"
#include "engine/display/displayrender/draw/dreRenderList.h"
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/frame/dreRenderFrameData.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/frame/dreThumbnailManager.h"
#include "engine/display/displayrender/lighting/dreShadowRenderer.h"
#include "engine/display/displayvideo/dviVideoPlayerManager.h"
#include "engine/gui/gumGuiManager.h"
#include "engine/physic/phLevel.h"
#include "engine/sound/smaSoundManager.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaFrameManager.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "engine/world/worldinput/winpCommandManager.h"
#include "engine/world/worldinput/winpInputManager.h"
#include "engine/world/worldpath/wpaPathManager.h"
#include "game/gamecore/gcoGameInterface.h"
#include "platform/win32/plHandle.h"
#include "platform/win32/plWindow.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/os/PSSGOS.h"

#include <algorithm>

using namespace Tarvel;

namespace
{
// The command manager's input owner that every game frame sets with (1, 0).
constexpr int32_t c_frameInputOwner = 9;
// Main-thread work budgets before the render graph is built: short while a
// level runs, longer while a level is loading and the workers are busy.
constexpr double c_workBudgetRunningMs = 1.0;
constexpr double c_workBudgetLoadingMs = 10.0;
// Debug view flag that turns on the debug drawing.
constexpr uint32_t c_debugViewDrawFlag = 1u << 0;

bool isGame() { return CommonCore::getApplicationType() != CommonCore::tvApplicationType_Editor; }

double engineSeconds()
{
    FWProcessClock& clock = FWProcessClock::get();
    clock.sample();
    return clock.seconds();
}

wgaFrameManager* frameManager()
{
    // The start-up creates it; a frame run without one (a host that skipped
    // the start-up) makes its own rather than losing its wait points.
    wgaFrameManager* frames = wgaFrameManager::s_getInstance();
    return frames != nullptr ? frames : wgaFrameManager::s_create();
}

void updateProfileServices(const wcoClock& clock)
{
    if (aprProfileManager::s_instance != nullptr)
        aprProfileManager::s_instance->update(clock);
    if (!amaIsMainThread())
        return;
    if (aprSaveManager::s_instance != nullptr)
        aprSaveManager::s_instance->update(clock);
    if (aprStatsManager::s_instance != nullptr)
        aprStatsManager::s_instance->update(clock);
    if (aprAchievementManager::s_instance != nullptr)
        aprAchievementManager::s_instance->update(clock);
}

// The level's frame-time record for a level that the frame graph does not
// animate: the application's game time as both times, its real frame time as
// both frame times, neutral scales, 30 frames per second, no pause.
wcoClock secondaryLevelClock(const wcoClock& clock)
{
    wcoClockState state;
    state.realTime = clock.getGameTime();
    state.gameTime = clock.getGameTime();
    state.realDelta = float(clock.getRealDelta());
    state.gameDelta = float(clock.getRealDelta());
    return wcoClock(state);
}

// Graphics-option change events: category 7, id = position in the list.
void broadcastGraphicOptionChanges(uint32_t changed)
{
    int32_t ids[dreGraphicOptions::c_changeBitCount];
    const uint32_t count = dreGraphicOptions::s_getChangeEvents(changed, ids);
    for (uint32_t i = 0; i < count; ++i)
        wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_GRAPHIC_OPTIONS, ids[i]);
}

// The frame's game split distances of the shadow cascades: the level's five,
// the near three scaled by the graphic options' cascade distance factor and
// the far two by at least 1. (The night-day light channels reach the light
// renderer with the level's properties at the frame's start.)
void updateShadowSplits(const wgaLevel& level, dreRenderManager* renderManager)
{
    dreDeferredRenderer* deferred = renderManager != nullptr ? renderManager->getRenderer() : nullptr;
    dreShadowRenderer* shadows = deferred != nullptr ? deferred->getShadowRenderer() : nullptr;
    const wgaLevelProperties* properties = level.getLevelProperties();
    if (shadows == nullptr || properties == nullptr)
        return;
    const dreGraphicOptions* options = dreGraphicOptions::s_instance;
    shadows->setGameSplits(properties->m_splitDistances,
                           options != nullptr ? options->getShadowCascadeDistanceFactor() : 1.0f);
}

} // namespace

// ---- Per-frame operation ------------------------------------------------------

void PSampleApplication::updateFrame()
{
    FWWindow* window = FWWindow::getCurrent();
    if (window == nullptr || !window->isInitialised())
        return;
    window->setRunning(window->isRunning() && !m_exitRequested);
    if (!window->isRunning())
    {
        if (isGame())
            window->close();
        return;
    }
    FWProcessClock::get().sample();
    if (isGame())
    {
        if (FWWinDX11Window* dx11Window = FWWinDX11Window::getWindow())
            dx11Window->applyPendingDisplaySettings();
    }
    window->associateWithDXGI();
    ++m_frameCounter;
    ++engineFrameCounter;
    updateFrameTime();

    // The hand-over from the splash state to the running state (which runs
    // the start-up's completion) waits for the asynchronous initialisation;
    // it is polled once a frame.
    if (m_applicationState == AMA_STATE_SPLASH)
        updateAsyncInitialisation();

    HandleInputs();
    Animate();
    if (m_resizePending)
    {
        Resize();
        m_resizePending = false;
    }
    Render();
}

bool PSampleApplication::isWindowInputActive() const
{
    FWWindow* window = FWWindow::getCurrent();
    if (window == nullptr || !m_hasFocus)
        return false;
    const Platform::plWindowHandle handle = Platform::plWindowHandle(window->getWindowHandle());
    const Platform::plWindowHandle focus = Platform::plGetActiveWindow();
    if (focus == nullptr || handle == nullptr)
        return false;
    return focus == handle || focus == Platform::plGetParent(handle);
}

void PSampleApplication::WaitFrameCompletion()
{
    if (wgaFrameManager* frames = wgaFrameManager::s_getInstance())
        frames->waitFrameCompletion();
}

// ---- HandleInputs ------------------------------------------------------------------

void PSampleApplication::HandleInputs()
{
    if (wcoLogManager* log = wcoLogManager::s_getInstance())
        log->incrementFrameNumber();
    // While the start-up thread runs it creates the frame manager and every
    // other manager: a splash frame leaves them to it. No frame graph has run
    // yet, so there is no safeguard to wait for.
    if (m_asyncInitResult != nullptr)
        return;
    wgaFrameManager* frames = frameManager();
    // The safeguard follows the whole animation part. A render that did not
    // run (rendering switched off during the frame) left the 3-D start and
    // the after-animation wait held: they open now rather than stall the
    // wait below.
    wgaFrameManager::s_releaseSlot(frames->m_startAll3DBarrier);
    wgaFrameManager::s_releaseSlot(frames->m_waitAfterAnimate);
    wgaFrameManager::s_releaseAndWorkSlot(frames->m_safeGuardFrameCompletion);
    if (m_applicationState != AMA_STATE_RUNNING)
        return;

    bool zoneMissing = false;
    bool allZonesLoaded = true;
    {
        wgaLevelLock lock(wgaLevelManager::s_getCurrentLevelId());
        if (wgaLevel* level = lock.getLevel())
        {
            frames->releaseBlockingPhysicBarrier();
            if (phLevel* physics = level->getPhysics())
                physics->waitForStepResults();
            wgaGameContext context(level);
            zoneMissing = level->updateStreaming();
            allZonesLoaded = level->areAllStreamingZonesLoaded();
        }
    }
    amaProfilerMenu* profiler = m_debugManager != nullptr ? m_debugManager->getProfilerMenu() : nullptr;
    if (profiler != nullptr && profiler->isContinuousCapture() && profiler->isStreamingCapture() && allZonesLoaded)
        profiler->setContinuousCapture(false);
    // Game time stands still while a zone the game needs is loading.
    m_defaultParams.setPausedByApplication(zoneMissing);

    m_defaultParams.update(getFrameDelta());
    if (profiler != nullptr)
        profiler->accountFrameTime(getFrameDelta());

    if (winpInputManager::s_instance != nullptr)
        winpInputManager::s_instance->update(m_defaultParams);
    winpCommandManager* commands = winpCommandManager::s_instance;
    if (commands != nullptr)
    {
        commands->update(m_defaultParams);
        if (isGame())
            commands->getInputOwner(c_frameInputOwner)->set(1, 0);
    }
    const bool inputActive = isWindowInputActive();
    if (commands != nullptr)
        commands->setWindowInput(inputActive);
    if (inputActive && amaCameraManager::s_instance != nullptr)
        amaCameraManager::s_instance->update(m_defaultParams.getRealDelta());
}

// ---- Animate ---------------------------------------------------------------------------

bool PSampleApplication::Animate()
{
    if (m_defaultParams.isClampedAtFixedFps())
    {
        const int32_t sleepMs =
            awiFrameLimitSleepMs(m_defaultParams.getFixedFps(), engineSeconds(), m_previousAnimateTime);
        if (sleepMs > 0)
            Platform::plSleep(uint32_t(sleepMs));
    }
    m_previousAnimateTime = engineSeconds();

    if (m_applicationState != AMA_STATE_RUNNING)
    {
        updateProfileServices(m_defaultParams);
        // The start-up thread may still be setting the sound manager up, or
        // destroying it after a failed stage.
        if (m_asyncInitResult == nullptr && smaSoundManager::s_instance != nullptr)
            smaSoundManager::s_instance->update(m_defaultParams);
        return true;
    }
    if (appTarvelInterface::s_getInstance() == nullptr)
        return true;

    if (amaEnvironment::s_instance != nullptr)
        amaEnvironment::s_instance->update();
    buildFrameGraph();

    wgaLevelLock lock(wgaLevelManager::s_getOverrideLevelId());
    if (wgaLevel* level = lock.getLevel())
    {
        const wcoClock clock = secondaryLevelClock(m_defaultParams);
        if (dpaParticleManager::s_instance != nullptr)
            dpaParticleManager::s_instance->update(clock);
        if (danAnimationManager::s_instance != nullptr)
            danAnimationManager::s_instance->animateLevelNow(clock, level->getDatabase());
        if (dpaEmitterDatabase* emitters = level->getEmitterDatabase())
            emitters->update(clock);
        level->processDeleteObjectRequests();
    }
    return true;
}

void PSampleApplication::frameBegin(wgaLevel* level)
{
    updateProfileServices(m_defaultParams);
    if (dreThumbnailManager::s_instance != nullptr)
        dreThumbnailManager::s_instance->update();
    wgaFrameManager* frames = frameManager();
    if (level != nullptr)
    {
        frames->releaseBlockingPhysicBarrier();
        if (phLevel* physics = level->getPhysics())
            physics->frameStart();
        level->updateProperties(m_defaultParams);
        level->startDetectionTasks();
    }
    wgaFrameManager::s_releaseAndWorkSlot(frames->m_waitAfterTriggers);
}

void PSampleApplication::buildFrameGraph()
{
    wgaFrameManager* frames = frameManager();
    const uint32_t levelId = wgaLevelManager::s_getCurrentLevelId();
    {
        wgaLevelLock lock(levelId);
        frameBegin(lock.getLevel());
    }
    wgaLevelLock lock(levelId);
    wgaLevel* level = lock.getLevel();
    awiRunGamePhase(AWI_PHASE_FRAME_BEGIN, level, m_defaultParams);
    m_defaultParams.setStateFlag(m_frameRequest.exchange(false));

    // ---- Wait points of this frame ----
    // A barrier still held from an earlier frame is released, not dropped:
    // what waits for it must still run.
    wgaFrameManager::s_releaseSlot(frames->m_startAll3DBarrier);
    if (m_renderEnabled)
        frames->m_startAll3DBarrier = new wgaFrameWaitTask("barrierStartAllTask3D", UTH_AFFINITY_ANY);
    wgaFrameManager::s_releaseSlot(frames->m_waitAfterTriggers);
    frames->m_waitAfterTriggers = new wgaFrameWaitTask("waitTaskAfterTriggers", UTH_AFFINITY_ATTACHED);
    wgaFrameManager::s_releaseSlot(frames->m_waitCamera);
    frames->m_waitCamera = new wgaFrameWaitTask("waitTaskCamera", UTH_AFFINITY_ATTACHED);
    wgaFrameManager::s_releaseSlot(frames->m_waitAfterAnimate);
    frames->m_waitAfterAnimate = new wgaFrameWaitTask("waitTaskAfterAnimate", UTH_AFFINITY_ATTACHED);
    wgaFrameManager::s_releaseSlot(frames->m_clothTasksBarrier);
    frames->m_clothTasksBarrier = new wgaFrameWaitTask("barrierStartingAfterClothTasks", UTH_AFFINITY_ANY);
    frames->renewBlockingPhysicBarrier();
    uthTask* afterTriggers = frames->m_waitAfterTriggers;
    uthTask* cameraWait = frames->m_waitCamera;
    uthTask* afterAnimate = frames->m_waitAfterAnimate;
    uthTask* clothBarrier = frames->m_clothTasksBarrier;
    uthTask* start3D = frames->m_startAll3DBarrier;

    // ---- Tasks ----
    PSSG::PDatabase* database = level != nullptr ? level->getDatabase() : nullptr;
    uthTask* begin = new awiFrameTask(awiFrameTaskKinds::c_animateBegin, this, level);
    uthTask* gameplay = new awiFrameTask(awiFrameTaskKinds::c_gameplay, this, level);
    uthTask* lateGameplay = new awiFrameTask(awiFrameTaskKinds::c_lateGameplay, this, level);
    awiTaskAnimateControllers* controllers = new awiTaskAnimateControllers(this, level);
    uthTask* sounds = new awiFrameTask(awiFrameTaskKinds::c_sounds, this, level);
    uthTask* renderManager = new awiFrameTask(awiFrameTaskKinds::c_updateRenderManager, this, level);
    uthTask* camera = new awiFrameTask(awiFrameTaskKinds::c_camera, this, level);
    uthTask* deletion1 = new awiFrameTask(awiFrameTaskKinds::c_deleteObjectRequests, this, level);
    uthTask* deletion2 = new awiFrameTask(awiFrameTaskKinds::c_deleteObjectRequests, this, level);
    uthTask* gui = new awiFrameTask(awiFrameTaskKinds::c_gui, this, level);
    uthTask* physicDebug = new awiFrameTask(awiFrameTaskKinds::c_physicDebug, this, level);
    uthTask* animateEnd = new awiFrameTask(awiFrameTaskKinds::c_animateEnd, this, level);
    uthTask* triggerSpawner = new awiTriggerTaskSpawner(this, level, afterTriggers, database);
    phBulletClothSpawningTask* cloth = new phBulletClothSpawningTask();
    uthTask* physicSpawn = new awiTaskPhysicSpawn(this, level);
    if (frames->m_safeGuardFrameCompletion == nullptr)
        frames->m_safeGuardFrameCompletion = new wgaFrameWaitTask("SafeGuardFrameCompletion", UTH_AFFINITY_ATTACHED);
    uthTask* safeGuard = frames->m_safeGuardFrameCompletion;

    // ---- Edges ----
    physicSpawn->addSuccessor(safeGuard);
    bool guiRemembered = false;
    if (level != nullptr)
    {
        wgaGameManagerPC* game = wgaGameManagerPC::s_getInstance();
        gcoGameInterface* gameInterface = game != nullptr ? game->getGameInterface() : nullptr;
        // Without a gameplay library the GUI overlaps the rendering.
        if (gameInterface != nullptr && gameInterface->isGuiBeforeDeletions(level))
        {
            deletion2->addSuccessor(cameraWait);
        }
        else
        {
            deletion1->addSuccessor(cameraWait);
            guiRemembered = true;
        }
        if (phLevel* physics = level->getPhysics())
        {
            physics->prepareCloth();
            cloth->setScene(physics);
        }
    }
    begin->addSuccessor(gameplay);
    gameplay->addSuccessor(lateGameplay);
    lateGameplay->addSuccessor(controllers);
    controllers->addTask(sounds);
    sounds->addSuccessor(renderManager);
    renderManager->addSuccessor(camera);
    controllers->addSuccessor(camera);
    camera->addSuccessor(deletion1);
    deletion1->addSuccessor(gui);
    gui->addSuccessor(deletion2);
    deletion2->addSuccessor(animateEnd);
    deletion1->addSuccessor(animateEnd);
    deletion1->addSuccessor(physicDebug);
    physicDebug->addSuccessor(animateEnd);
    animateEnd->addSuccessor(afterAnimate);
    afterAnimate->addSuccessor(triggerSpawner);
    gui->addSuccessor(cloth);
    afterAnimate->addSuccessor(physicSpawn);
    frames->addTaskBeforeBlockingPhysicBarrier(physicSpawn);
    triggerSpawner->addSuccessor(afterTriggers);
    cloth->addSuccessor(clothBarrier);

    // ---- The managers' own tasks ----
    if (danAnimationManager::s_instance != nullptr)
    {
        const wcoClock clock = m_defaultParams;
        danAnimationManager::s_instance->spawnFrameTasks(clock, level, gameplay, lateGameplay, controllers, camera, gui,
                                                         deletion1, getCameraNode(level));
    }
    if (wpaPathManager::s_instance != nullptr)
        wpaPathManager::s_instance->insertFrameTasks(renderManager, begin, deletion1);
    if (level != nullptr)
    {
        if (dpaEmitterDatabase* emitters = level->getEmitterDatabase())
            emitters->insertFrameTasks(camera, deletion1);
        level->insertDetectionTasks(deletion1);
        if (m_renderEnabled && wgaLevelManager::s_getOverrideLevelId() == 0 && dreRenderManager::s_instance != nullptr)
            dreRenderManager::s_instance->getRenderer()->buildUpdateTasks(
                level, guiRemembered ? deletion1 : deletion2, dreRenderManager::s_instance->isUpdatingParticles(),
                m_defaultParams);
    }
    if (smaSoundManager::s_instance != nullptr)
        smaSoundManager::s_instance->addOggDecodingTasks(camera, lateGameplay);

    const bool waitFullAnimation = m_waitFullAnimateBeforeRender || !m_renderEnabled;
    // The GUI of a frame whose camera wait comes first also waits for the 3-D
    // work to start. The edge goes in before the graph is submitted, while
    // nothing of it can run.
    if (!waitFullAnimation && guiRemembered && start3D != nullptr)
        start3D->addSuccessor(gui);

    begin->submit();

    if (waitFullAnimation)
        wgaFrameManager::s_releaseAndWorkSlot(frames->m_waitAfterAnimate);
    else
        wgaFrameManager::s_releaseAndWorkSlot(frames->m_waitCamera);
}

// ---- Render -----------------------------------------------------------------------------

void PSampleApplication::Render()
{
    if (uthTaskManager* tasks = uthTaskManager::s_get())
        tasks->resetStackAllocators();

    // Played time for the crash reports, once per change of the game time.
    const double gameTime = m_defaultParams.getGameTime();
    if (gameTime != m_lastPlayedTimeReport)
    {
        m_lastPlayedTimeReport = gameTime;
        awiFormatPlayedTime(gameTime, m_playedTimeText, sizeof(m_playedTimeText));
        awiFormatPlayedTime(m_defaultParams.getRealTime(), m_realTimeText, sizeof(m_realTimeText));
        tviProfileAPI* profile =
            amaEnvironment::s_instance != nullptr ? amaEnvironment::s_instance->getProfile() : nullptr;
        if (profile != nullptr)
        {
            profile->setCrashDumpComment(tviProfileAPI::CRASH_DUMP_GAME_TIME, m_playedTimeText);
            profile->setCrashDumpComment(tviProfileAPI::CRASH_DUMP_REAL_TIME, m_realTimeText);
        }
    }

    if (m_applicationState == AMA_STATE_RUNNING)
        renderInGame();
    else if (m_applicationState == AMA_STATE_SPLASH)
        renderSplash();

    // The debug manager is made by the start-up thread; until it has ended
    // the pointer is not this thread's to read.
    amaProfilerMenu* profiler =
        m_asyncInitResult == nullptr && m_debugManager != nullptr ? m_debugManager->getProfilerMenu() : nullptr;
    if (profiler != nullptr && getRenderDevice() != nullptr)
    {
        PSSG::PRenderContextLock context(getRenderDevice(), PSSG::PSSGOS::getCurrentThreadID());
        profiler->draw();
    }
}

void PSampleApplication::renderInGame()
{
    wgaFrameManager* frames = frameManager();
    frames->waitRenderTaskGraph();
    if (urmResourceManager::s_utilityResourceManager.isInitialized())
        urmResourceManager::s_utilityResourceManager.processDeferredUnloads();
    if (dreThumbnailManager::s_instance != nullptr)
        dreThumbnailManager::s_instance->update();
    if (dviVideoPlayerManager::s_instance != nullptr && amaIsMainThread())
        dviVideoPlayerManager::s_instance->update();
    if (!m_renderEnabled)
        return;

    PSSG::PTaskDestroyCmdListDx11* release = new PSSG::PTaskDestroyCmdListDx11();

    if (m_visibilityChanged)
    {
        wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_APPLICATION, WGA_EVENT_VISIBILITY_CHANGED, &m_hasFocus);
        m_visibilityChanged = false;
    }
    if (m_inputDeviceChanged)
    {
        if (winpInputManager::s_instance != nullptr)
            winpInputManager::s_instance->reEnumerateDevices();
        m_inputDeviceChanged = false;
    }

    // ---- Sizes and graphics options ----
    const int32_t width = int32_t(getWidth());
    const int32_t height = int32_t(getHeight());
    dreRenderManager* renderManager = dreRenderManager::s_instance;
    float ratioX = 1.0f;
    float ratioY = 1.0f;
    if (renderManager != nullptr)
        renderManager->getRenderRatio(ratioX, ratioY);
    dreRenderTargetManager* targets = dreRenderTargetManager::s_instance;
    const bool sizeChanged =
        targets != nullptr && (targets->isDirty() || targets->getWidth() != width || targets->getHeight() != height ||
                               targets->m_ratioX != ratioX || targets->m_ratioY != ratioY);
    if (sizeChanged)
    {
        m_displaySize.m_width = width;
        m_displaySize.m_height = height;
        wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_APPLICATION, WGA_EVENT_WINDOW_SIZE_CHANGED,
                                            &m_displaySize);
    }
    dreGraphicOptions* options = dreGraphicOptions::s_instance;
    const uint32_t changed = options != nullptr ? options->getChangedFlags() : 0;
    if (changed != 0)
        broadcastGraphicOptionChanges(changed);
    PSSG::PDX11RenderDevice* device = getRenderDevice();
    // A new window size is applied even when no option changed: the swap
    // chain must follow the window.
    if (changed != 0 || sizeChanged)
    {
        if (device != nullptr)
        {
            PSSG::PRenderContextLock context(device, PSSG::PSSGOS::getCurrentThreadID());
            const bool fullScreen = getWindowMode() == FW_DISPLAY_EXCLUSIVE_FULLSCREEN;
            if (sizeChanged || fullScreen != device->isFullScreen())
                device->setMode(uint32_t(width), uint32_t(height), fullScreen);
            if (options != nullptr && options->getVsync() >= 0)
                device->setSyncInterval(uint32_t(options->getVsync()));
        }
        if (renderManager != nullptr && width > 0 && height > 0)
            (void)renderManager->resize(device, uint32_t(width), uint32_t(height), ratioX, ratioY);
        if (gumGuiManager::s_instance != nullptr)
            gumGuiManager::s_instance->onResize(width, height);
        if (options != nullptr)
        {
            options->computeHash();
            options->clearChanged();
        }
    }

    // ---- The render graph ----
    uthTask* renderTask = nullptr;
    if (device != nullptr && device->endFrame())
    {
        uint32_t levelId = wgaLevelManager::s_getOverrideLevelId();
        if (levelId == 0)
            levelId = wgaLevelManager::s_getCurrentLevelId();
        if (levelId == 0)
            levelId = wgaLevelManager::s_getViewLevelId();
        if (m_debugManager != nullptr)
            m_debugManager->prepareFrame();
        if (uthTaskManager* tasks = uthTaskManager::s_get())
        {
            const bool running =
                wgaLevelManager::s_instance != nullptr && wgaLevelManager::s_instance->getViewState() == 2;
            tasks->workFor(running ? c_workBudgetRunningMs : c_workBudgetLoadingMs, true);
        }
        wgaLevelLock lock(levelId);
        wgaLevel* level = lock.getLevel();
        awiRunGamePhase(AWI_PHASE_PRE_RENDER, level, m_defaultParams);
        advanceShaderClocks(float(m_defaultParams.getGameDelta()));
        if (level != nullptr)
        {
            PSSG::PCameraNode* camera = getCameraNode(level);
            if (camera != nullptr)
            {
                int32_t aspectWidth = targets != nullptr ? targets->getWidth() : width;
                int32_t aspectHeight = targets != nullptr ? targets->getHeight() : height;
                PSSG::PCameraProjection& projection = camera->getProjection();
                // Only a symmetric perspective keeps an aspect parameter; an
                // orthographic camera derives its own.
                if (aspectWidth > 0 && aspectHeight > 0 && projection.m_isPerspective && projection.m_isSymmetric)
                {
                    projection.m_parameters[PSSG::PCameraProjection::c_aspect] =
                        float(aspectWidth) / float(aspectHeight);
                    camera->updateProjection();
                }
                camera->updateGlobalMatrix();
                camera->updateInverseGlobalMatrix();
            }
            if (!isGame() && level->getEmitterDatabase() != nullptr)
                level->getEmitterDatabase()->markAllForRendering();
            updateShadowSplits(*level, renderManager);
            if (m_debugViewFlags != nullptr && (*m_debugViewFlags & c_debugViewDrawFlag) != 0)
            {
                if (smaSoundManager::s_instance != nullptr)
                    smaSoundManager::s_instance->drawDebug();
                if (danAnimationManager::s_instance != nullptr)
                    danAnimationManager::s_instance->drawDebug();
                level->drawDebug();
            }
            if (renderManager != nullptr)
            {
                dreFrameRenderRequest request;
                request.m_cameraNode = camera;
                request.m_level = level;
                request.m_postProcManager = renderManager->getPostProcManager();
                request.m_debugDisplayFlags = m_debugViewFlags;
                request.m_culling = level->isOcclusionEnabled();
                if (const wgaLevelProperties* properties = level->getLevelProperties())
                    std::copy_n(properties->getWind(), 4, request.m_wind);
                renderTask = renderManager->render(device, request, nullptr);
            }
        }
        else if (renderManager != nullptr && renderManager->getRenderer() != nullptr)
        {
            // No scene: the frame's part after the 3-D scene only. A
            // screenshot that fell due is served here as in a level's frame.
            renderManager->serveScreenshotRequest(device);
            dreRenderList emptyList;
            const PSSG::PCamera defaultCamera;
            dreFrameRenderRequest request;
            request.m_postProcManager = renderManager->getPostProcManager();
            request.m_debugDisplayFlags = m_debugViewFlags;
            request.m_draw3D = false;
            renderTask = renderManager->getRenderer()->buildRenderTasks(device, emptyList, defaultCamera, 0.0f, request,
                                                                        m_defaultParams);
        }
        // Without a renderer that takes it, the 3-D start must still open so
        // that the GUI waiting for it goes on; and the rest of the animation
        // (physics spawn, triggers) may now run ahead of the next frame.
        wgaFrameManager::s_releaseSlot(frames->m_startAll3DBarrier);
        wgaFrameManager::s_releaseSlot(frames->m_waitAfterAnimate);
    }
    else
    {
        frames->releaseRenderAnchors();
        frames->waitAfterAnimate();
    }

    if (renderTask == nullptr)
        renderTask = new wgaFrameWaitTask("waitRenderTaskGraph", UTH_AFFINITY_ANY);
    release->addSuccessor(renderTask);
    release->submit();
    frames->setRenderTaskGraphWait(renderTask);
    if (m_waitRenderToEndFrame)
        frames->waitRenderTaskGraph();

    if (amaIsMainThread() && amaCameraManager::s_instance != nullptr)
    {
        if (PSSG::PCameraNode* camera = amaCameraManager::s_instance->getCurrentCamera())
            amaCameraManager::s_instance->setPreviousView(PSSG::PMatrix4::affineInverse(camera->getGlobalMatrix()));
    }
}
