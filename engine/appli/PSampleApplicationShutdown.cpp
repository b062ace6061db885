// PSampleApplicationShutdown.cpp
// The shut-down of the application object: the scene's exit, the engine's
// tear-down in roughly the reverse order of the start-up, and the end of the
// process when the configuration asks for it.
#include "engine/appli/PSampleApplication.h"

#include "common/commoncore/tvError.h"
#include "common/utility/urm/urmBindTasks.h"
#include "common/utility/urm/urmResourceManager.h"
#include "common/utilitythreading/uthAsyncResult.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/amaApplicationConfig.h"
#include "engine/appli/amaApplicationManager.h"
#include "engine/appli/amaCameraManager.h"
#include "engine/appli/amaDatabaseCallbacks.h"
#include "engine/appli/amaDebugManager.h"
#include "engine/appli/amaEnvironmentPC.h"
#include "engine/appli/amaPickerManager.h"
#include "engine/appli/amaThreads.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/appli/aprProfileManager.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayinterface/dinTextManager.h"
#include "engine/display/displayparticle/dpaParticleManager.h"
#include "engine/display/displayrender/frame/cdCommonDisplay.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/frame/dreShaderDebugPass.h"
#include "engine/display/displayrender/frame/dreThumbnailManager.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/display/displayvideo/dviVideoPlayerManager.h"
#include "engine/gui/gumGuiManager.h"
#include "engine/physic/phPhysicsManager.h"
#include "engine/sound/smaSoundManager.h"
#include "engine/world/worldactor/wacEntityManager.h"
#include "engine/world/worldactor/wacPrefabElement.h"
#include "engine/world/worldcore/wcoLocManager.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "engine/world/worldcore/wcoReflectionManager.h"
#include "engine/world/worldeditor/wedStatsManager.h"
#include "engine/world/worldgame/wgaAnimationLoader.h"
#include "engine/world/worldgame/wgaDatabaseReport.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaFrameManager.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldgame/wgaLibraryManager.h"
#include "engine/world/worldinput/winpCommandManager.h"
#include "engine/world/worldinput/winpInputManager.h"
#include "engine/world/worldpath/wpaPathManager.h"
#include "game/gamecore/gcoGameInterface.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/os/PSSGOS.h"

#include <chrono>
#include <cstdio>

namespace
{
template <typename T>
void destroyInstance()
{
    delete T::s_instance;
    T::s_instance = nullptr;
}

// Binding work of databases that finished loading may still run on the
// workers after their contexts reported done, recording on the device's
// per-thread contexts: the device goes only once that work has ended. This
// thread runs the main-thread part meanwhile. Bounded, so that work that can
// never run (no task manager thread left) does not keep the process alive.
void waitForBindingWork()
{
    constexpr auto c_limit = std::chrono::seconds(10);
    const auto start = std::chrono::steady_clock::now();
    while (Tarvel::urmBindTasks::getBindTasksInFlight() > 0 || Tarvel::urmBindTasks::getUnbindTasksInFlight() > 0)
    {
        Tarvel::uthTaskManager* tasks = Tarvel::uthTaskManager::s_get();
        if (tasks == nullptr || tasks->getWorkerCount() == 0 || std::chrono::steady_clock::now() - start > c_limit)
        {
            TV_WARNING_MSG("Shut-down: binding work still pending as the render device goes");
            return;
        }
        tasks->workFor(1.0, false);
        PSSG::PSSGOS::sleep(1);
    }
}

// Unloads a resource context at once, waits for the unload and destroys it.
void unloadContext(uint32_t& id)
{
    if (id != 0)
        Tarvel::urmResourceManager::s_synchronousUnloadContext(id);
    id = 0;
}
} // namespace

void PSampleApplication::onShutdown()
{
    // A window closed during the splash leaves the start-up thread working:
    // it must end before anything it uses goes.
    finishAsyncInitialisation();
    // Its failure is the run's, however early the window closed: the
    // completion that would have turned it into an exit status never ran.
    if (m_asyncInitFailed && !m_hasExitCode)
    {
        TV_ERROR_MSG("Start-up failed; the application ends");
        requestExitWithCode(-1);
    }
    // The command line, applied after construction, may have turned the
    // flag off for a clean shut-down.
    if (!Tarvel::amaApplicationConfig::s_get().getTerminateAtShutdown())
        m_hardExit = false;
    if (m_hardExit)
    {
        // Ending the process skips every destructor: what must reach the
        // disk or the store goes first.
        closeBeforeProcessEnd();
        // A start-up that stopped early or failed keeps its status.
        s_endProcess(m_hasExitCode ? m_exitCode : 0);
    }
    PApplication::onShutdown();
    if (Tarvel::amaEnvironment* environment = Tarvel::amaEnvironment::s_instance)
        environment->shutdown();
}

void PSampleApplication::finishAsyncInitialisation()
{
    if (m_asyncInitResult == nullptr)
        return;
    m_asyncInitResult->wait();
    m_asyncInitResult->release();
    m_asyncInitResult = nullptr;
    // The start-up thread had taken the main thread's role.
    Tarvel::amaRecordMainThread();
}

void PSampleApplication::closeBeforeProcessEnd()
{
    if (Tarvel::amaEnvironment* environment = Tarvel::amaEnvironment::s_instance)
        environment->shutdown();
    // Shuts the store's profile down and closes it.
    Tarvel::amaEnvironmentPC::s_destroy();
    if (Tarvel::wcoLogManager* log = Tarvel::wcoLogManager::s_getInstance())
        log->setFileLogsEnabled(false);
    std::fflush(nullptr);
}

bool PSampleApplication::ExitScene()
{
    // The scene frame's own shut-down (a start that failed after this
    // object's start-up began) comes here without onShutdown: the start-up
    // thread must end before its managers are used or go.
    finishAsyncInitialisation();
    if (Tarvel::wgaGameManagerPC* game = Tarvel::wgaGameManagerPC::s_getInstance())
        if (Tarvel::gcoGameInterface* interface = game->getGameInterface())
            interface->exitScene();
    return true;
}

bool PSampleApplication::ExitApplication()
{
    finishAsyncInitialisation();
    Tarvel::wgaEngineEventListener::s_broadcast(Tarvel::WGA_EVENT_CATEGORY_APPLICATION,
                                                Tarvel::WGA_EVENT_APPLICATION_EXIT);

    // No unload may wait for a frame that will not come.
    Tarvel::urmResourceManager& resources = Tarvel::urmResourceManager::s_utilityResourceManager;
    if (resources.isInitialized())
    {
        resources.endDeferredUnloads();
        resources.unloadSynchronousLoadingContext();
    }

    unloadContext(m_globalContextID);
    for (uint32_t& id : m_levelContexts)
        unloadContext(id);
    m_levelContexts.clear();

    delete m_debugManager;
    m_debugManager = nullptr;
    Tarvel::dinTextManager::s_getDebugPrinter().releaseStorage();
    // A splash the completion never ended (a start-up that stopped early).
    releaseSplash();
    Tarvel::amaDatabaseCallbacks::s_uninstall();

    Tarvel::wcoReflectionManager::s_destroy();

    // Each destroy accepts a manager that was never created (a start-up
    // that failed half-way).
    Tarvel::wgaFrameManager::s_destroy();
    // Ends and frees the gameplay library.
    Tarvel::wgaGameManagerPC::s_destroy();
    Tarvel::wacEntityManager::s_destroy();
    Tarvel::dreShaderDebugPass::s_destroy();
    Tarvel::cdCommonDisplay::s_destroy();
    destroyInstance<Tarvel::wedStatsManager>();
    Tarvel::dtoDebugDrawManager::s_destroy();
    Tarvel::dreThumbnailManager::s_destroy();
    destroyInstance<Tarvel::amaPickerManager>();
    destroyInstance<Tarvel::aprAchievementManager>();
    destroyInstance<Tarvel::aprStatsManager>();
    destroyInstance<Tarvel::aprSaveManager>();
    destroyInstance<Tarvel::gumGuiManager>();
    destroyInstance<Tarvel::dviVideoPlayerManager>();
    Tarvel::wcoLocManager::s_destroy();
    destroyInstance<Tarvel::smaSoundManager>();
    Tarvel::danAnimationManager::s_destroy();
    Tarvel::wgaAnimationLoader::s_destroy();
    destroyInstance<Tarvel::dpaParticleManager>();
    m_particleManager = nullptr;
    Tarvel::dreRenderManager::s_destroy();
    m_renderManager = nullptr;
    destroyInstance<Tarvel::dreRenderTargetManager>();
    Tarvel::dreGraphicOptions::s_destroy();
    destroyInstance<Tarvel::amaCameraManager>();
    destroyInstance<Tarvel::wpaPathManager>();
    if (Tarvel::wgaLevelManager* levels = Tarvel::wgaLevelManager::s_instance)
        levels->unloadAndDeleteAllLevels();
    Tarvel::wgaLevelManager::s_destroy();
    destroyInstance<Tarvel::phPhysicsManager>();
    destroyInstance<Tarvel::winpVibrationManager>();
    destroyInstance<Tarvel::winpCommandManager>();
    destroyInstance<Tarvel::winpInputManager>();
    Tarvel::wgaLibraryManager::s_destroy();
    destroyInstance<Tarvel::amaApplicationManager>();

    // The interface dies here, once: tviTerminateEngine finds it gone.
    Tarvel::appTarvelInterface::s_destroy();

    unloadContext(m_engineContextID);

    // The profile goes last: the managers above may still save.
    destroyInstance<Tarvel::aprProfileManager>();

    // The device's own databases go with it, before the report.
    if (m_ownsRenderDevice)
    {
        waitForBindingWork();
        delete m_renderDevice;
        m_renderDevice = nullptr;
        m_ownsRenderDevice = false;
    }

    Tarvel::reportLoadedDatabases();
    // Last: a prefab still loaded above keeps the pool its elements are in.
    Tarvel::wacPrefabElement::s_destroyPools();

    if (Tarvel::wcoLogManager* log = Tarvel::wcoLogManager::s_getInstance())
        log->setFileLogsEnabled(false);
    return true;
}
