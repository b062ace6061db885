// PSampleApplicationInit.cpp
// Start-up of the application object. InitApplication (main thread) makes
// what the splash screen needs and starts "AsyncInitApplication", which
// creates the managers in a fixed order and loads the engine's resources,
// the data libraries and the gameplay library; the completion then finishes
// the set-up on the main thread and loads the start level.
// Start-up never ends the process itself: an early stop (exit after
// initialisation, the localisation check) or a failure sets the exit status
// and asks the main routine to shut down normally, so logs are flushed.
#include "engine/appli/PSampleApplication.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "common/commoncore/tvFileName.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/urm/urmLevelFilesList.h"
#include "common/utility/urm/urmResourceContext.h"
#include "common/utility/urm/urmResourceManager.h"
#include "common/utilitythreading/uthAsyncOperation.h"
#include "engine/appli/FWPlatform.h"
#include "engine/appli/amaApplicationConfig.h"
#include "engine/appli/amaApplicationManager.h"
#include "engine/appli/amaCameraManager.h"
#include "engine/appli/amaDatabaseCallbacks.h"
#include "engine/appli/amaDebugManager.h"
#include "engine/appli/amaEnvironment.h"
#include "engine/appli/amaPickerManager.h"
#include "engine/appli/amaThreads.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/appli/aprProfileManager.h"
#include "engine/appli/aprProfileManagerPC.h"
#include "engine/appli/aprSaveManagerPC.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayparticle/dpaParticleManager.h"
#include "engine/display/displayrender/frame/cdCommonDisplay.h"
#include "engine/display/displayrender/frame/dreGraphicOptions.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/display/displayrender/frame/dreShaderDebugPass.h"
#include "engine/display/displayrender/frame/dreThumbnailManager.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/display/displaytool/dtoRenderDocManager.h"
#include "engine/display/displayvideo/dviVideoPlayerManager.h"
#include "engine/gui/gumGuiManager.h"
#include "engine/physic/phPhysicsManager.h"
#include "engine/sound/smaSoundManager.h"
#include "engine/world/worldactor/wacEntityManager.h"
#include "engine/world/worldactor/wacPrefabElement.h"
#include "engine/world/worldcore/wcoContextLoadingProxy.h"
#include "engine/world/worldcore/wcoLocManager.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldcore/wcoReflectionManager.h"
#include "engine/world/worldeditor/wedStatsManager.h"
#include "engine/world/worldgame/wgaAnimationLoader.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaFrameManager.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldgame/wgaLibraryManager.h"
#include "engine/world/worldinput/winpCommandManager.h"
#include "engine/world/worldinput/winpInputManager.h"
#include "engine/world/worldinput/winpInputManagerPC.h"
#include "engine/world/worldpath/wpaPathManager.h"
#include "game/gamecore/gcoGameInterface.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGTextureStreamingManager.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{
// The engine's default resources, loaded into the "engine" context.
constexpr const char* c_engineResources[] = {"engine_texture_empty.pgz", "default_gray.pgz", "default_normal.pgz",
                                             "default_black.pgz", "default_white.pgz"};
// The global data libraries.
constexpr const char* c_globalLibraries[] = {"globalsettings.kli", "streaming_library.kli",
                                             "morphers_lookat_library.kli"};
// The value the physics manager is initialised with.
constexpr int32_t c_physicsSetting = 5;

// The task that runs the asynchronous initialisation.
class amaAsyncInitOperation final : public Tarvel::uthAsyncOperation
{
public:
    explicit amaAsyncInitOperation(PSampleApplication* application)
        : uthAsyncOperation("AsyncInitApplication"), m_application(application)
    {
    }
    int32_t run() override
    {
        m_application->asyncInitApplication();
        return 1;
    }

private:
    PSampleApplication* m_application;
};

template <typename T>
T* createInstance()
{
    if (T::s_instance == nullptr)
        T::s_instance = new T();
    return T::s_instance;
}

// The platform's manager unless one exists, initialised.
template <typename T, typename Create>
void initialiseService(Create create)
{
    if (T::s_instance == nullptr)
        create();
    T::s_instance->initialise();
}

// Loads a resource context and waits for it; true when every file loaded.
bool loadContextAndWait(uint32_t contextId)
{
    Tarvel::uthAsyncResult* result = Tarvel::urmResourceManager::s_utilityResourceManager.loadContext(
        contextId, Tarvel::UIO_PRIORITY_HIGH, true, false);
    if (result == nullptr)
        return false;
    result->wait();
    const bool loaded = result->getResult() == 0;
    result->release();
    return loaded;
}

// Lists the region's languages with the localisation manager, in order, and
// reads the texts of those the start-up needs: the text language, and in
// the editor every language ("alllang") or the two defaults ("defaultlang");
// English also when missing texts are to be fixed from it.
void registerLanguages(bool game)
{
    Tarvel::wcoLocManager* loc = Tarvel::wcoLocManager::s_instance;
    Tarvel::amaEnvironment* environment = Tarvel::amaEnvironment::s_instance;
    if (loc == nullptr || environment == nullptr)
        return;
    const Tarvel::amaApplicationConfig& config = Tarvel::amaApplicationConfig::s_get();
    const std::vector<Tarvel::amaLanguageEntry>& languages = environment->getLanguages();
    const char* textLanguage = environment->getTextLanguage();
    loc->setLanguageCount(uint32_t(languages.size()));
    for (const Tarvel::amaLanguageEntry& language : languages)
    {
        const bool current = std::strcmp(language.m_code, textLanguage) == 0;
        const bool english = std::strcmp(language.m_code, "eng") == 0;
        const bool french = std::strcmp(language.m_code, "fra") == 0;
        const bool load = current || (!game && config.getLanguageMode() == Tarvel::AMA_LANGUAGE_ALL) ||
                          (english && config.isSet(Tarvel::AMA_SWITCH_AUTO_FIX_LOC)) ||
                          (!game && config.getLanguageMode() == Tarvel::AMA_LANGUAGE_DEFAULT && (english || french));
        loc->addLanguage(language.m_code, current, load);
    }
}

bool isGame() { return Tarvel::wcoPlatform::getApplicationType() != CommonCore::tvApplicationType_Editor; }
} // namespace

bool PSampleApplication::InitApplication(void* first, void* second)
{
    char** arguments = static_cast<char**>(first);
    const int32_t argumentCount = int32_t(reinterpret_cast<intptr_t>(second));
    Tarvel::amaApplicationConfig& config = Tarvel::amaApplicationConfig::s_get();
    Tarvel::amaEnvironment* environment = Tarvel::amaEnvironment::s_instance;
    if (environment != nullptr && !environment->isProfileReady())
    {
        TV_ERROR_MSG("Start-up: the store profile is not ready");
        return false;
    }

    // The command line after the file read by the constructor: it overrides.
    config.applyArguments(argumentCount, arguments);
    CommonCore::tvSRand(uint32_t(std::time(nullptr)));

    // The render interface.
    if (m_renderDevice == nullptr)
    {
        m_renderDevice = createRenderDevice();
        if (m_renderDevice == nullptr)
        {
            TV_ERROR_MSG("Start-up: the render device cannot be created");
            return false;
        }
        m_ownsRenderDevice = true;
        PSSG::PRenderDisplaySettings settings;
        void* windowHandle = m_windowHandle;
        if (const FWWinDX11Window* window = FWWinDX11Window::getWindow())
        {
            settings = window->getDisplayArgs();
            if (windowHandle == nullptr)
                windowHandle = window->getHandle();
        }
        PSSG::PRenderCreationOptions options;
        options.m_contextParameter = config.getDeviceSetting();
        if (!m_renderDevice->init(windowHandle, settings, options))
        {
            TV_ERROR_MSG("Start-up: the render device cannot be initialised");
            return false;
        }
    }
    // The frame-capture hook binds to the device and the window once both
    // exist; on this platform it finds no capture tool.
    if (Tarvel::dtoRenderDocManager* capture = Tarvel::dtoRenderDocManager::s_getInstance())
    {
        capture->attach();
        void* windowHandle = m_windowHandle;
        if (const FWWinDX11Window* window = FWWinDX11Window::getWindow(); window != nullptr && windowHandle == nullptr)
            windowHandle = window->getHandle();
        capture->setActiveWindow(m_renderDevice->getDevice(), windowHandle);
    }
    // Freshly linked databases go to the engine layer that owns them.
    Tarvel::amaDatabaseCallbacks::s_install();
    setDebugFastMode(config.isSet(Tarvel::AMA_SWITCH_DEBUG_FAST));

    // Game or editor defaults by application type, then the configured vsync.
    Tarvel::dreGraphicOptions* graphicOptions = Tarvel::dreGraphicOptions::s_create();
    if (const FWWinDX11Window* window = FWWinDX11Window::getWindow())
        graphicOptions->loadVsync(window->getGraphicConfig().m_swapInterval);
    // The render-target manager with the splash's target at the window's
    // size, then the render manager over both.
    Tarvel::dreRenderTargetManager* targets = createInstance<Tarvel::dreRenderTargetManager>();
    if (m_renderDevice->getWidth() != 0 && m_renderDevice->getHeight() != 0)
        (void)targets->createSplashTarget(m_renderDevice->getWidth(), m_renderDevice->getHeight());
    Tarvel::dreRenderManager* renderManager = Tarvel::dreRenderManager::s_create();
    if (renderManager == nullptr)
    {
        TV_ERROR_MSG("Start-up: the render manager cannot be created");
        return false;
    }
    // The debug fast mode was set before the manager existed.
    renderManager->set3DEffectsEnabled(!m_debugFastMode);
    renderManager->setUpdateParticles(!m_debugFastMode);

    // The task manager: the main thread is its one attached thread.
    Tarvel::uthTaskManager* tasks = Tarvel::uthTaskManager::s_get();
    if (tasks != nullptr && tasks->getWorkerCount() == 0)
        Tarvel::amaInitializeTaskManager(tasks, 0, nullptr, nullptr, nullptr, nullptr);

    // Profile services, the profile manager first.
    // The statistics and achievement variants follow the store type.
    initialiseService<Tarvel::aprProfileManager>(Tarvel::aprProfileManagerPC::s_create);
    initialiseService<Tarvel::aprSaveManager>(Tarvel::aprSaveManagerPC::s_create);
    initialiseService<Tarvel::aprStatsManager>(Tarvel::aprStatsManagerPC::s_create);
    initialiseService<Tarvel::aprAchievementManager>(Tarvel::aprAchievementManagerPC::s_create);

    if (isGame())
        applyWindowTitle();
    // Without streaming every texture loads whole.
    if (config.isSet(Tarvel::AMA_SWITCH_NO_STREAMING_TEX))
        PSSG::PTextureStreamingManager::s_get().setUnlimitedMode();

    // A sound device that cannot start leaves the engine without sound.
    Tarvel::smaSoundManager* sound = createInstance<Tarvel::smaSoundManager>();
    if (!sound->initialiseDevice(config.getSoundDevice(), config.isSet(Tarvel::AMA_SWITCH_STEREO),
                                 config.isSet(Tarvel::AMA_SWITCH_SURROUND)))
    {
        TV_WARNING_MSG("Start-up: no sound device; the engine runs without sound");
        delete sound;
        Tarvel::smaSoundManager::s_instance = nullptr;
    }

    loadSplashResources();

    amaAsyncInitOperation* operation = new amaAsyncInitOperation(this);
    if (config.isSet(Tarvel::AMA_SWITCH_EXIT_AFTER_INIT) || !isGame())
    {
        // The whole start-up on this thread.
        Tarvel::uthAsyncOperation::runInline(operation);
        operation->release();
        if (config.isSet(Tarvel::AMA_SWITCH_EXIT_AFTER_INIT))
        {
            Tarvel::amaMakeCurrentThreadMain();
            if (m_asyncInitFailed)
                TV_ERROR_MSG("Start-up failed; the application ends");
            // Ended by the main routine after the normal shut-down.
            requestExitWithCode(m_asyncInitFailed ? -1 : 0);
            return true;
        }
        completeInitialisation();
        setApplicationState(Tarvel::AMA_STATE_RUNNING);
        return true;
    }

    setApplicationState(Tarvel::AMA_STATE_SPLASH);
    m_asyncInitResult = operation;
    if (Tarvel::uthAsyncOperation::startThread(operation, 0, 1) != 0)
    {
        TV_ERROR_MSG("Start-up: the initialisation thread cannot start");
        m_asyncInitResult = nullptr;
        operation->release();
        return false;
    }
    if (environment != nullptr && !config.isSet(Tarvel::AMA_SWITCH_NO_POST_START))
        environment->postStart();
    return true;
}

void PSampleApplication::asyncInitApplication()
{
    Tarvel::amaMakeCurrentThreadMain();
    Tarvel::amaApplicationConfig& config = Tarvel::amaApplicationConfig::s_get();
    const bool game = isGame();

    // The data folders and the languages (the command line's, else the
    // system's; the voice follows the text unless given).
    if (Tarvel::amaEnvironment* environment = Tarvel::amaEnvironment::s_instance)
    {
        if (!environment->mountDataSources())
            TV_WARNING_MSG("Start-up: no data folder found");
        char language[Tarvel::amaApplicationConfig::c_maxLanguage + 1] = {};
        if (config.getTextLanguage()[0] != '\0')
            environment->setTextLanguage(config.getTextLanguage());
        else
        {
            environment->selectLanguage(language, sizeof(language));
            environment->setTextLanguage(language);
        }
        environment->setVoiceLanguage(config.getVoiceLanguage()[0] != '\0'
                                          ? config.getVoiceLanguage()
                                          : environment->getVoiceLanguageFor(environment->getTextLanguage()));
        loadSplashLoadingText(environment->getTextLanguage());
        environment->mountLocalisation();
    }
    m_hasFocus = true;

    // The managers, in the order their users need them.
    createInstance<Tarvel::amaApplicationManager>();
    {
        Tarvel::amaEnvironment* environment = Tarvel::amaEnvironment::s_instance;
        Tarvel::wgaLibraryManager::s_create(environment ? environment->getFileSystem(0) : nullptr);
    }
    if (config.isSet(Tarvel::AMA_SWITCH_FORCE_XML_LIBS))
        Tarvel::wgaLibraryManager::s_setUseBinaryLibraries(false);
    Tarvel::winpInputManagerPC::createInputManagerPC();
    createInstance<Tarvel::winpCommandManager>();
    createInstance<Tarvel::winpVibrationManager>();
    createInstance<Tarvel::phPhysicsManager>();
    Tarvel::wgaLevelManager::s_create();
    Tarvel::wacEntityManager::s_create();
    (void)Tarvel::wacPrefabElement::s_createPools();
    Tarvel::wgaGameManagerPC::s_create();
    Tarvel::wgaFrameManager::s_create();
    createInstance<Tarvel::wpaPathManager>();
    createInstance<Tarvel::amaCameraManager>();
    createInstance<Tarvel::dpaParticleManager>();
    Tarvel::wgaAnimationLoader::s_create();
    Tarvel::danAnimationManager::s_create();
    Tarvel::wcoLocManager::s_create();
    createInstance<Tarvel::dviVideoPlayerManager>();
    createInstance<Tarvel::gumGuiManager>();
    createInstance<Tarvel::amaPickerManager>();
    Tarvel::dreThumbnailManager::s_create();
    Tarvel::dtoDebugDrawManager::s_create();
    createInstance<Tarvel::wedStatsManager>();
    Tarvel::cdCommonDisplay::s_create();
    Tarvel::dreShaderDebugPass::s_create();

    m_renderManager = Tarvel::dreRenderManager::s_instance;

    // The render-side libraries: one that does not load leaves its readers
    // to their own rules.
    if (m_renderManager != nullptr && m_renderManager->loadLibraries() != 0)
        TV_WARNING_MSG("Start-up: a render-side data library did not load");
    m_particleManager = Tarvel::dpaParticleManager::s_instance;

    // The engine's default resources. Without them nothing renders.
    Tarvel::urmResourceManager& resources = Tarvel::urmResourceManager::s_utilityResourceManager;
    m_engineContextID = resources.createContext("engine");
    bool listed = false;
    if (Tarvel::urmResourceContext* context = resources.lockContext(m_engineContextID))
    {
        listed = true;
        for (const char* name : c_engineResources)
            listed = context->addResource(CommonCore::tvFileNameRef(name)) == PSSG::PE_RESULT_NO_ERROR && listed;
        Tarvel::wcoContextLoadingProxy animSets(*context);
        Tarvel::wgaAnimationLoader::s_instance->registerAnimSetFiles(animSets);
        if (m_renderManager != nullptr)
            m_renderManager->bindResources(context);
        resources.unlockContext(context);
    }
    if (!listed || !loadContextAndWait(m_engineContextID))
    {
        TV_ERROR_MSG("Start-up: the engine's default resources did not load; the renderer cannot work");
        m_asyncInitFailed = true;
        return;
    }
    if (m_renderManager != nullptr)
    {
        if (const int32_t error = m_renderManager->initResources(); error != 0)
        {
            TV_ERROR_MSG("Start-up: the renderer's resources cannot be initialised (error %d)", int(error));
            m_asyncInitFailed = true;
            return;
        }
    }

    // A data library that does not load leaves its settings at their defaults.
    for (const char* name : c_globalLibraries)
    {
        bool binaryWritten = false;
        if (!Tarvel::wgaLibraryManager::s_instance->loadLibrary(name, binaryWritten, 0))
            TV_WARNING_MSG("Start-up: data library %s did not load", name);
    }
    // Camera control: the game camera in the game, the free camera in the
    // editor.
    if (m_controlMode != nullptr)
    {
        if (game)
        {
            m_controlMode->m_flags = 3;
            m_controlMode->m_secondMode = Tarvel::AMA_CAMERA_CONTROL_GAME;
            m_controlMode->m_moreFlags = 3;
            m_controlMode->m_cameraMode = Tarvel::AMA_CAMERA_CONTROL_GAME;
        }
        else
        {
            m_controlMode->m_cameraMode = Tarvel::AMA_CAMERA_CONTROL_FREE;
            m_controlMode->m_secondMode = Tarvel::AMA_CAMERA_CONTROL_FREE;
        }
    }

    if (Tarvel::phPhysicsManager::s_instance->initialise(c_physicsSetting) != 0)
    {
        TV_ERROR_MSG("Start-up: the physics manager cannot be initialised");
        m_asyncInitFailed = true;
        return;
    }

    Tarvel::wgaGameManagerPC* gameManager = Tarvel::wgaGameManagerPC::s_getInstance();
    gameManager->changeDLLConfiguration(config.getDLLConfiguration(), config.getDLLChoice());
    // The animation libraries, once the global ones have loaded, physics has
    // started and the gameplay library is configured; a missing one leaves
    // what depends on it unbuilt.
    if (Tarvel::danAnimationManager* animation = Tarvel::danAnimationManager::s_instance)
        animation->loadLibraries();
    if (game)
        Tarvel::amaCameraManager::s_instance->setCameraMode(Tarvel::AMA_CAMERA_MODE_GAME);

    if (Tarvel::smaSoundManager* sound = Tarvel::smaSoundManager::s_instance)
    {
        if (!sound->initialiseSecondStage())
        {
            TV_WARNING_MSG("Start-up: the sound device failed; the engine runs without sound");
            delete sound;
            Tarvel::smaSoundManager::s_instance = nullptr;
        }
        else
        {
            sound->applyListenerSettings();
        }
    }

    registerLanguages(game);

    Tarvel::wedStatsManager::s_instance->initialise();
    Tarvel::wgaEngineEventListener::s_broadcast(Tarvel::WGA_EVENT_CATEGORY_APPLICATION,
                                                Tarvel::WGA_EVENT_MANAGERS_CREATED);
    if (m_debugManager == nullptr)
        m_debugManager = new Tarvel::amaDebugManager();

    // The gameplay library. Without one the engine runs on its own.
    gameManager->setEngineInterface(Tarvel::appTarvelInterface::s_getInstance());
    gameManager->loadGameServerDLL();
    if (Tarvel::gcoGameInterface* gameInterface = gameManager->getGameInterface())
    {
        if (config.isSet(Tarvel::AMA_SWITCH_GAME_SETUP))
            gameInterface->setUpConfiguration();
        gameInterface->setDirectLoad(config.isSet(Tarvel::AMA_SWITCH_DIRECT_LOAD));
    }

    if (config.isSet(Tarvel::AMA_SWITCH_LOC_CHECK))
        if (Tarvel::wcoLocManager* loc = Tarvel::wcoLocManager::s_instance)
            loc->writeCheckReport();

    // Files the start-up wrote or unpacked become visible.
    Tarvel::uprPathResolver::refresh();
    if (Tarvel::wcoReflectionManager* reflection = Tarvel::wcoReflectionManager::s_create())
        reflection->initialise();

    if (loadGlobalResources())
        if (!loadContextAndWait(m_globalContextID))
            TV_WARNING_MSG("Start-up: some global resources did not load");
    if (game)
        loadLevelResources();
}

void PSampleApplication::completeInitialisation()
{
    Tarvel::amaMakeCurrentThreadMain();
    // The initialisation has ended when the completion runs; in the game its
    // thread may still be finishing.
    if (m_asyncInitResult != nullptr)
        m_asyncInitResult->wait();
    const Tarvel::amaApplicationConfig& config = Tarvel::amaApplicationConfig::s_get();

    const bool failed = m_asyncInitFailed;
    const bool locCheck = config.isSet(Tarvel::AMA_SWITCH_LOC_CHECK);
    if (failed || locCheck)
    {
        // No level without the managers, the resources and the gameplay
        // library the initialisation did not get to.
        if (failed)
            TV_ERROR_MSG("Start-up failed; the application ends");
        if (m_asyncInitResult != nullptr)
            m_asyncInitResult->release();
        m_asyncInitResult = nullptr;
        requestExitWithCode(failed ? -1 : 0);
        return;
    }

    if (Tarvel::smaSoundManager* sound = Tarvel::smaSoundManager::s_instance)
    {
        if (!sound->initialiseThirdStage())
        {
            TV_WARNING_MSG("Start-up: the sound device failed; the engine runs without sound");
            delete sound;
            Tarvel::smaSoundManager::s_instance = nullptr;
        }
    }

    // The renderer's main-thread set-up and the device's capabilities:
    // command lists as the graphics configuration says unless the command
    // line turns them off, and the vertex shader's render-target index
    // (one shadow batch for all splits) unless "-nortindexinvs" does.
    if (Tarvel::dreRenderManager* render = Tarvel::dreRenderManager::s_instance)
    {
        render->initOnMainThread(getRenderDevice(), m_defaultParams);
        const FWWinDX11Window* window = FWWinDX11Window::getWindow();
        const bool commandLists = !config.isSet(Tarvel::AMA_SWITCH_NO_COMMAND_LIST) &&
                                  (window == nullptr || window->getGraphicConfig().m_useCommandLists != 0);
        render->setDeviceCapabilities(getRenderDevice(), commandLists, !config.isSet(Tarvel::AMA_SWITCH_NO_RT_INDEX));
    }
    startLevel();
    TV_LOG_MSG("Start-up complete: the application runs");

    releaseSplash();

    if (m_asyncInitResult != nullptr)
        m_asyncInitResult->release();
    m_asyncInitResult = nullptr;
    if (isGame())
        applyWindowTitle();
}

bool PSampleApplication::updateAsyncInitialisation()
{
    if (m_applicationState != Tarvel::AMA_STATE_SPLASH || !m_splashEnded)
        return false;
    if (m_asyncInitResult != nullptr && !m_asyncInitResult->isDone())
        return false;
    setApplicationState(Tarvel::AMA_STATE_RUNNING);
    return true;
}

bool PSampleApplication::loadGlobalResources()
{
    Tarvel::urmResourceManager& resources = Tarvel::urmResourceManager::s_utilityResourceManager;
    if (m_globalContextID == 0)
        m_globalContextID = resources.createContext("global");
    Tarvel::urmResourceContext* context = resources.lockContext(m_globalContextID);
    if (context == nullptr)
        return false;
    if (Tarvel::amaApplicationConfig::s_get().isSet(Tarvel::AMA_SWITCH_FORCE_LIPSYNC))
        context->addResource(CommonCore::tvFileNameRef("bk_voc_force_lipsync.pgz"));
    if (Tarvel::wgaAnimationLoader* animations = Tarvel::wgaAnimationLoader::s_instance)
    {
        Tarvel::wcoContextLoadingProxy lipsync(*context);
        animations->registerLipsyncFiles(lipsync);
    }
    if (Tarvel::wgaGameManagerPC* gameManager = Tarvel::wgaGameManagerPC::s_getInstance())
        if (Tarvel::gcoGameInterface* gameInterface = gameManager->getGameInterface())
            gameInterface->addGlobalResources(context);
    resources.unlockContext(context);
    return true;
}

bool PSampleApplication::loadLevelResources()
{
    // Level-wide contexts come from one resource-list database; without it
    // there are none.
    constexpr const char* c_levelResourcesFile = "common_level_resources.klrt";
    if (!Tarvel::uprPathResolver::fileExists(CommonCore::tvFileNameRef(c_levelResourcesFile)))
        return false;
    Tarvel::urmResourceManager& resources = Tarvel::urmResourceManager::s_utilityResourceManager;
    const uint32_t listContextId = resources.createContext("common level resources");
    bool listed = false;
    if (Tarvel::urmResourceContext* context = resources.lockContext(listContextId))
    {
        listed = context->addResource(CommonCore::tvFileNameRef(c_levelResourcesFile)) == PSSG::PE_RESULT_NO_ERROR;
        resources.unlockContext(context);
    }
    if (!listed || !loadContextAndWait(listContextId))
    {
        TV_WARNING_MSG("Start-up: %s did not load", c_levelResourcesFile);
        if (listContextId != 0)
            Tarvel::urmResourceManager::s_synchronousUnloadContext(listContextId);
        return false;
    }

    // One context per list, named after it.
    struct ListVisitor final : PSSG::PDatabaseObjectVisitor
    {
        bool visit(PSSG::PObject* object) override
        {
            auto* list = static_cast<Tarvel::urmLevelFilesList*>(object);
            const uint32_t contextId = m_resources->createContext(list->getName());
            if (contextId == 0)
                return true;
            list->addToContext(contextId, *m_resources);
            m_contexts->push_back(contextId);
            return true;
        }
        Tarvel::urmResourceManager* m_resources;
        CommonCore::tvVector<uint32_t>* m_contexts;
    } visitor;
    visitor.m_resources = &resources;
    visitor.m_contexts = &m_levelContexts;
    uint32_t databaseId = 0;
    if (resources.getDatabase(databaseId, c_levelResourcesFile) == PSSG::PE_RESULT_NO_ERROR && databaseId != 0)
        if (PSSG::PDatabase* database = PSSG::PLinkResolver::findDatabase(databaseId))
            database->forEachObjectOfType(&Tarvel::urmLevelFilesList::s_element, visitor);
    Tarvel::urmResourceManager::s_synchronousUnloadContext(listContextId);

    // All level contexts load together; then each is waited for in turn.
    CommonCore::tvVector<Tarvel::uthAsyncResult*> loads;
    for (uint32_t contextId : m_levelContexts)
        loads.push_back(resources.loadContext(contextId, Tarvel::UIO_PRIORITY_NORMAL, true, false));
    for (Tarvel::uthAsyncResult* load : loads)
    {
        if (load == nullptr)
            continue;
        load->wait();
        if (load->getResult() != 0)
            TV_WARNING_MSG("Start-up: a level-wide resource did not load");
        load->release();
    }
    loads.destroy();
    return true;
}
