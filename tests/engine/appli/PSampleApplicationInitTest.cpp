// The application's start-up: InitApplication, the asynchronous
// initialisation and its completion, entered as the window enters them
// (onInit) and left through the normal shut-down. A start-up that cannot get
// what the game needs, or that is asked to stop early, never ends the process
// itself: it asks for the exit with the status the main routine ends on and
// loads no level.
#include "engine/appli/PSampleApplication.h"

#include "common/utility/urm/urmLevelFilesList.h"
#include "common/utility/urm/urmResourceManager.h"
#include "common/utilitythreading/uthAsyncResult.h"
#include "engine/appli/FWPlatform.h"
#include "engine/appli/amaApplicationConfig.h"
#include "engine/appli/amaCameraManager.h"
#include "engine/appli/amaEnvironment.h"
#include "engine/appli/amaSplashStep.h"
#include "engine/appli/amaThreads.h"
#include "engine/appli/aprProfileManager.h"
#include "engine/sound/smaSoundManager.h"
#include "engine/world/worldcore/wcoLocManager.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "platform/win32/plLibrary.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/os/PSSGOS.h"

#include "tests/common/utility/uprTestFolder.h"
#include "tests/engine/appli/PSampleApplicationTestSupport.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include "appScratchDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
class StartupApplication : public PSampleApplication
{
public:
    // The start-up thread's result while the splash shows.
    Tarvel::uthAsyncResult* asyncResult() const { return m_asyncInitResult; }
    const CommonCore::tvVector<uint32_t>& levelContexts() const { return m_levelContexts; }
    CommonCore::tvVector<Tarvel::amaSplashStep*>& splashSteps() { return m_splashSteps; }
};

class PSampleApplicationInitTest : public InitialiseTest::KitFixture
{
protected:
    void SetUp() override
    {
        Tarvel::amaApplicationConfig::s_get().reset();
        // The headless window the device is made for.
        m_window = std::make_unique<FWWinDX11Window>(reinterpret_cast<void*>(0x1234), PSSG::PRenderDisplaySettings());
        ASSERT_TRUE(m_window->detectAdapters());
    }
    void TearDown() override
    {
        Tarvel::amaApplicationConfig::s_get().reset();
        Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        KitFixture::TearDown();
        m_window.reset();
    }

    // The window's start of the application with these options (and the
    // terminate flag off, so that the shut-down stays in the process).
    static bool start(PSampleApplication& application, std::initializer_list<const char*> options)
    {
        std::vector<char*> arguments;
        for (const char* option : options)
            arguments.push_back(const_cast<char*>(option));
        arguments.push_back(const_cast<char*>("-terminate=0"));
        const PSSG::PRenderDisplaySettings settings;
        return application.onInit(&settings, reinterpret_cast<void*>(intptr_t(arguments.size())), arguments.data());
    }

    appScratchDocuments m_documents;
    std::unique_ptr<FWWinDX11Window> m_window;
};

// A working folder holding the engine's default resources (empty databases
// written by our own writer) under "data", and the real gameplay library's
// folder as the plug-in folder: what a start-up needs to succeed.
class PSampleApplicationStartTest : public PSampleApplicationInitTest
{
protected:
    void SetUp() override
    {
        PSampleApplicationInitTest::SetUp();
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        for (const char* name : AppTest::c_engineResourceFiles)
            m_folder.write(std::string("data/") + name, emptyDatabase(name));
        PSSG::terminate();
        m_previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.root());
        Platform::plSetLibraryFolder(OMBRAL_GAME_LIBRARY_FOLDER);
    }
    void TearDown() override
    {
        PSampleApplicationInitTest::TearDown();
        Platform::plSetLibraryFolder(nullptr);
        std::filesystem::current_path(m_previousFolder);
    }

    static std::string emptyDatabase(const char* name) { return databaseBytes(new PSSG::PDatabase(name, nullptr)); }

    // Saves database with the binary writer and deletes it.
    static std::string databaseBytes(PSSG::PDatabase* database)
    {
        PSSG::PMemoryStream out(0, PSSG::PSTREAM_OUTPUT);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PDatabaseReadWrite::save(database, &out, true, nullptr, nullptr, -1));
        std::string bytes(static_cast<const char*>(out.getBuffer()), static_cast<size_t>(out.getSize()));
        delete database;
        return bytes;
    }

    Tarvel::uprTestFolder m_folder;
    std::filesystem::path m_previousFolder;
};

// With the list of level-wide resources: "forest" lists two of the defaults.
class PSampleApplicationLevelResourcesTest : public PSampleApplicationStartTest
{
protected:
    static void SetUpTestSuite()
    {
        PSampleApplicationStartTest::SetUpTestSuite();
        ASSERT_TRUE(Tarvel::urmLevelFilesList::registerElementTypes());
    }
    static void TearDownTestSuite()
    {
        PSSG::PObjectSerialization::unregisterType(&Tarvel::urmLevelFilesList::s_element);
        PSSG::PElementRegistry::s_get().unregisterElement(Tarvel::urmLevelFilesList::s_element);
        PSSG::PElementRegistry::s_get().unregisterElement(Tarvel::urmLevelFilesList::s_resourceElement);
        PSampleApplicationStartTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        PSampleApplicationStartTest::SetUp();
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        auto* database = new PSSG::PDatabase("common_level_resources.klrt", nullptr);
        auto* list = static_cast<Tarvel::urmLevelFilesList*>(
            Tarvel::urmLevelFilesList::s_element.createObject(database, "forest"));
        ASSERT_NE(nullptr, list);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, database->addObject(list));
        CommonCore::tvVector<CommonCore::tvFileName> files;
        files.push_back(CommonCore::tvFileName("default_gray.pgz"));
        files.push_back(CommonCore::tvFileName("default_white.pgz"));
        list->addFiles(files, false);
        files.destroy();
        m_folder.write("data/common_level_resources.klrt", databaseBytes(database));
        PSSG::terminate();
    }
};
} // namespace

TEST_F(PSampleApplicationInitTest, MissingEngineResourcesFailTheStartUpWithoutALevel)
{
    // This test's working folder holds none of the engine's default
    // resources, so the renderer has nothing to work with.
    StartupApplication application;
    ASSERT_TRUE(start(application, {"-exitafterinit", "levels/start.pgz"}));
    EXPECT_TRUE(application.isExitRequested());
    ASSERT_TRUE(application.hasExitCode());
    EXPECT_EQ(-1, application.getExitCode());
    EXPECT_EQ(0u, Tarvel::wgaLevelManager::s_getCurrentLevelId());
    // The initialisation stopped before the gameplay library.
    ASSERT_NE(nullptr, Tarvel::wgaGameManagerPC::s_getInstance());
    EXPECT_FALSE(Tarvel::wgaGameManagerPC::s_getInstance()->isServerDLLLoaded());
    // What InitApplication itself makes is there.
    EXPECT_NE(nullptr, application.getRenderDevice());
    EXPECT_NE(nullptr, Tarvel::aprProfileManager::s_instance);
    EXPECT_NE(nullptr, Tarvel::aprAchievementManager::s_instance);
    // The main thread is the main thread again.
    EXPECT_EQ(PSSG::PSSGOS::getCurrentThreadID(), g_mainThreadID);
    application.onShutdown();
}

TEST_F(PSampleApplicationInitTest, AFailedInitialisationThreadFailsTheCompletion)
{
    StartupApplication application;
    ASSERT_TRUE(start(application, {"levels/start.pgz"}));
    EXPECT_EQ(Tarvel::AMA_STATE_SPLASH, application.getApplicationState());
    ASSERT_NE(nullptr, application.asyncResult());
    application.asyncResult()->wait();
    EXPECT_FALSE(application.isExitRequested()) << "the splash decides when the completion runs";

    // The splash's end runs the completion.
    application.setApplicationState(Tarvel::AMA_STATE_RUNNING);
    EXPECT_EQ(nullptr, application.asyncResult());
    ASSERT_TRUE(application.hasExitCode());
    EXPECT_EQ(-1, application.getExitCode());
    EXPECT_EQ(0u, Tarvel::wgaLevelManager::s_getCurrentLevelId());
    EXPECT_EQ(PSSG::PSSGOS::getCurrentThreadID(), g_mainThreadID);
    application.onShutdown();
}

TEST_F(PSampleApplicationInitTest, TheLocalisationCheckEndsAfterTheInitialisationWithoutALevel)
{
    StartupApplication application;
    // As the command line leaves it after the initialisation ran the check.
    Tarvel::amaApplicationConfig::s_get().set(Tarvel::AMA_SWITCH_LOC_CHECK, true);
    Tarvel::amaApplicationConfig::s_get().applyArgument("levels/start.pgz");
    application.completeInitialisation();
    ASSERT_TRUE(application.hasExitCode());
    EXPECT_EQ(0, application.getExitCode());
    EXPECT_TRUE(application.isExitRequested());
    EXPECT_EQ(0u, Tarvel::wgaLevelManager::s_getCurrentLevelId());
}

TEST_F(PSampleApplicationStartTest, ExitAfterInitialisationRunsTheWholeStartUpAndEndsWithZero)
{
    StartupApplication application;
    ASSERT_TRUE(start(application, {"-exitafterinit", "-lang=fra"}));
    ASSERT_TRUE(application.hasExitCode());
    EXPECT_EQ(0, application.getExitCode());
    EXPECT_TRUE(application.isExitRequested());
    // The region's languages are listed, the command line's is current.
    Tarvel::wcoLocManager* loc = Tarvel::wcoLocManager::s_instance;
    ASSERT_NE(nullptr, loc);
    ASSERT_NE(nullptr, Tarvel::amaEnvironment::s_instance);
    EXPECT_EQ(Tarvel::amaEnvironment::s_instance->getLanguages().size(), size_t(loc->getLanguageListSize()));
    EXPECT_EQ(loc->getLanguageIndex("fra"), loc->getCurrentLanguageIndex());
    // Everything ran on this thread: no splash, no level.
    EXPECT_EQ(Tarvel::AMA_STATE_INITIALISING, application.getApplicationState());
    EXPECT_EQ(0u, Tarvel::wgaLevelManager::s_getCurrentLevelId());
    EXPECT_NE(0u, application.getEngineContextID());
    // The gameplay library came from the engine's folder and gave its game.
    Tarvel::wgaGameManagerPC* game = Tarvel::wgaGameManagerPC::s_getInstance();
    ASSERT_NE(nullptr, game);
    EXPECT_TRUE(game->isServerDLLLoaded());
    EXPECT_NE(nullptr, game->getGameInterface());
    ASSERT_NE(nullptr, Tarvel::amaCameraManager::s_instance);
    EXPECT_EQ(Tarvel::AMA_CAMERA_MODE_GAME, Tarvel::amaCameraManager::s_instance->getCameraMode());
    EXPECT_EQ(Tarvel::AMA_CAMERA_CONTROL_GAME, application.getControlMode().m_cameraMode);
    EXPECT_EQ(PSSG::PSSGOS::getCurrentThreadID(), g_mainThreadID);
    application.onShutdown();
    EXPECT_EQ(nullptr, Tarvel::wgaGameManagerPC::s_getInstance());
}

TEST_F(PSampleApplicationStartTest, TheGameInitialisesOnItsOwnThreadAndCompletesOnTheMainThread)
{
    StartupApplication application;
    const uint32_t mainThread = PSSG::PSSGOS::getCurrentThreadID();
    ASSERT_TRUE(start(application, {}));
    EXPECT_EQ(Tarvel::AMA_STATE_SPLASH, application.getApplicationState());
    ASSERT_NE(nullptr, application.asyncResult());
    application.asyncResult()->wait();
    // The initialisation thread held the main-thread role until it ended.
    EXPECT_NE(mainThread, g_mainThreadID);

    // The frame's poll waits for the splash to end; a quickboot splash
    // frame ends it and hands over.
    EXPECT_FALSE(application.updateAsyncInitialisation());
    Tarvel::amaApplicationConfig::s_get().set(Tarvel::AMA_SWITCH_QUICK_BOOT, true);
    application.renderSplash();
    EXPECT_FALSE(application.updateAsyncInitialisation()) << "once";
    EXPECT_EQ(Tarvel::AMA_STATE_RUNNING, application.getApplicationState());
    EXPECT_EQ(mainThread, g_mainThreadID);
    EXPECT_TRUE(application.splashSteps().empty()) << "the completion drops the splash";
    EXPECT_EQ(nullptr, application.asyncResult());
    EXPECT_FALSE(application.isExitRequested());
    ASSERT_NE(nullptr, Tarvel::wgaGameManagerPC::s_getInstance());
    EXPECT_TRUE(Tarvel::wgaGameManagerPC::s_getInstance()->isServerDLLLoaded());
    application.onShutdown();
}

TEST_F(PSampleApplicationLevelResourcesTest, TheGameLoadsOneContextPerLevelWideList)
{
    StartupApplication application;
    ASSERT_TRUE(start(application, {}));
    ASSERT_NE(nullptr, application.asyncResult());
    application.asyncResult()->wait();
    ASSERT_EQ(1u, application.levelContexts().size());
    uint32_t forest = 0;
    ASSERT_TRUE(Tarvel::urmResourceManager::s_utilityResourceManager.findContext("forest", forest));
    EXPECT_EQ(forest, application.levelContexts()[0]);
    application.setApplicationState(Tarvel::AMA_STATE_RUNNING);
    EXPECT_FALSE(application.isExitRequested());
    application.onShutdown();
}

TEST_F(PSampleApplicationStartTest, AFailingSoundDeviceLeavesTheEngineWithoutSound)
{
    struct NoSoundDevice : Tarvel::smaSoundManager
    {
        bool initialiseDevice(int32_t, bool, bool) override { return false; }
    };
    StartupApplication application;
    Tarvel::smaSoundManager::s_instance = new NoSoundDevice();
    ASSERT_TRUE(start(application, {"-exitafterinit"}));
    EXPECT_EQ(nullptr, Tarvel::smaSoundManager::s_instance);
    ASSERT_TRUE(application.hasExitCode());
    EXPECT_EQ(0, application.getExitCode());
    application.onShutdown();
}

TEST_F(PSampleApplicationStartTest, TheEditorCompletesInsideInitApplication)
{
    Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    StartupApplication application;
    ASSERT_TRUE(start(application, {}));
    EXPECT_EQ(Tarvel::AMA_STATE_RUNNING, application.getApplicationState());
    EXPECT_EQ(nullptr, application.asyncResult());
    EXPECT_FALSE(application.isExitRequested());
    EXPECT_EQ(Tarvel::AMA_CAMERA_CONTROL_FREE, application.getControlMode().m_cameraMode);
    EXPECT_EQ(PSSG::PSSGOS::getCurrentThreadID(), g_mainThreadID);
    application.onShutdown();
}
