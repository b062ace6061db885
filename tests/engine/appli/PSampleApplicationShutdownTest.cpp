// The application's shut-down: the scene's exit, the tear-down of the
// engine, the report of leaked databases and the end of the process when the
// configuration asks for it.
#include "engine/appli/PSampleApplication.h"

#include "common/utility/urm/urmBindTasks.h"
#include "common/utility/urm/urmLoadingPipeline.h"
#include "common/utilitythreading/uthAsyncOperation.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/amaApplicationConfig.h"
#include "engine/appli/amaCameraManager.h"
#include "engine/appli/amaThreads.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/sound/smaSoundManager.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldinput/winpInputManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/renderdata/PSSGRefCountedObject.h"

#include "PSampleApplicationTestSupport.h"
#include "tests/engine/world/wgaLevelTestSupport.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Records the calls the shut-down makes of the application's own steps.
class ShutdownApplication : public PSampleApplication
{
public:
    // The name is recorded before the base method runs, so m_steps holds the order in which the
    // steps were entered. The override is reached from onShutdown by virtual dispatch;
    // ExitApplication below does the same.
    bool ExitScene() override
    {
        m_steps.push_back("ExitScene");
        return PSampleApplication::ExitScene();
    }
    bool ExitApplication() override
    {
        m_steps.push_back("ExitApplication");
        return PSampleApplication::ExitApplication();
    }
    bool hardExitFlag() const { return m_hardExit; }
    // Puts a running operation where the application keeps its start-up result. The tests neither
    // wait for the operation nor delete it afterwards; that is left to the application.
    void setAsyncInitResult(Tarvel::uthAsyncResult* result) { m_asyncInitResult = result; }
    void failAsyncInit() { m_asyncInitFailed = true; }
    // Sets the pointer and the ownership flag together, so that ExitApplication treats the device
    // as its own to release. The caller must not delete it.
    void ownDevice(PSSG::PDX11RenderDevice* device)
    {
        m_renderDevice = device;
        m_ownsRenderDevice = true;
    }
    std::vector<std::string> m_steps;
};

// Thrown by the process-end hook in place of ending the process. The exception unwinds out of
// onShutdown and brings the exit code, and the log state at that moment, back to the test.
struct ProcessEnded
{
    uint32_t m_code;
    bool m_fileLogsOn;
};

// The configuration and the process-end hook are static and outlive a test. The configuration is
// reset on both sides, and the hook is removed afterwards so that a later shut-down does not throw
// ProcessEnded.
class PSampleApplicationShutdownTest : public InitialiseTest::KitFixture
{
protected:
    void SetUp() override { Tarvel::amaApplicationConfig::s_get().reset(); }
    void TearDown() override
    {
        PSampleApplication::s_setProcessEndHook(nullptr);
        Tarvel::amaApplicationConfig::s_get().reset();
        KitFixture::TearDown();
    }
};

TEST_F(PSampleApplicationShutdownTest, TerminateFlagClosesTheLogsBeforeTheProcessEndsAndSkipsTheScene)
{
    ShutdownApplication application;
    ASSERT_TRUE(application.hardExitFlag()) << "the configuration ends the process by default";
    // File logs are switched on first; otherwise finding them off in the hook would prove nothing.
    Tarvel::wcoLogManager::s_getInstance()->setFileLogsEnabled(true);
    PSampleApplication::s_setProcessEndHook(
        [](uint32_t code)
        {
            // The state has to be sampled inside the hook, since afterwards it would no longer
            // show what came first. A log manager that is already gone counts as logs off.
            const Tarvel::wcoLogManager* log = Tarvel::wcoLogManager::s_getInstance();
            throw ProcessEnded{code, log != nullptr && log->getFileLogsEnabled()};
        });
    try
    {
        application.onShutdown();
        ADD_FAILURE() << "the process should have ended";
    }
    catch (const ProcessEnded& ended)
    {
        EXPECT_EQ(0u, ended.m_code);
        EXPECT_FALSE(ended.m_fileLogsOn) << "the logs close before the process ends";
    }
    // An empty list means that neither ExitScene nor ExitApplication was entered on the way to the
    // hook.
    EXPECT_TRUE(application.m_steps.empty());

    // A start-up that failed ends with its own status, not with success.
    application.requestExitWithCode(-1);
    try
    {
        application.onShutdown();
    }
    catch (const ProcessEnded& ended)
    {
        // The hook takes an unsigned code, so the requested -1 arrives as 4294967295.
        EXPECT_EQ(uint32_t(-1), ended.m_code);
    }
}

TEST_F(PSampleApplicationShutdownTest, CommandLineTurnsTheTerminateFlagOffForACleanShutDown)
{
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
    ShutdownApplication application;
    // The command line is applied after construction.
    ASSERT_TRUE(Tarvel::amaApplicationConfig::s_get().applyArgument("-terminate=0"));
    // No try block surrounds onShutdown here: if the process end were still requested, the
    // exception would leave the test body and fail it.
    PSampleApplication::s_setProcessEndHook([](uint32_t code) { throw ProcessEnded{code, false}; });
    AppTest::RecordingGame game;
    application.onShutdown();
    // Comparing the whole list checks the order and also that each step ran exactly once.
    EXPECT_EQ((std::vector<std::string>{"ExitScene", "ExitApplication"}), application.m_steps);
    EXPECT_EQ((std::vector<std::string>{"exitScene"}), game.m_calls);
}

// A start-up thread still loading when the window closes.
std::atomic<bool> s_startUpEnded{false};
// The flag is set last, after the 20 ms sleep, so reading true means the work was done and not
// merely begun. It is shared by several tests, so each clears it before starting the thread.
class SlowStartUp : public Tarvel::uthAsyncOperation
{
public:
    SlowStartUp() : uthAsyncOperation("slow start-up") {}
    int32_t run() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s_startUpEnded = true;
        return 1;
    }
};

// Samples the flag on entry, before the base ExitScene runs. That method waits for the thread too,
// so a later sample would be true even if onShutdown had not waited beforehand.
class StartUpCheckingApplication : public ShutdownApplication
{
public:
    bool ExitScene() override
    {
        m_startUpEndedFirst = s_startUpEnded.load();
        return ShutdownApplication::ExitScene();
    }
    bool m_startUpEndedFirst = false;
};

TEST_F(PSampleApplicationShutdownTest, ShutDownDuringTheSplashWaitsForTheStartUpThread)
{
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
    StartUpCheckingApplication application;
    // With the default setting the process would end without ExitScene being called, and the check
    // in the override would not run.
    application.setHardExit(false);
    s_startUpEnded = false;
    auto* startUp = new SlowStartUp();
    ASSERT_EQ(0, Tarvel::uthAsyncOperation::startThread(startUp, 0, 1));
    application.setAsyncInitResult(startUp);
    application.onShutdown();
    EXPECT_TRUE(application.m_startUpEndedFirst);
    // The global id must name the thread that carries out the shut-down, not the start-up thread
    // that has just ended.
    EXPECT_EQ(PSSG::PSSGOS::getCurrentThreadID(), g_mainThreadID);
}

// A start-up that fails after the window closed (the frame limit of a
// headless run, the user) ends the run with a failure all the same, whether
// the process ends at once or shuts down cleanly.
class FailingStartUp : public Tarvel::uthAsyncOperation
{
public:
    explicit FailingStartUp(ShutdownApplication* application)
        : uthAsyncOperation("failing start-up"), m_application(application)
    {
    }
    // The sleep lets onShutdown begin before the failure is reported. The flag is set before run
    // returns, so whoever waits for the operation to end can then see it.
    int32_t run() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_application->failAsyncInit();
        return 1;
    }
    ShutdownApplication* m_application;
};

TEST_F(PSampleApplicationShutdownTest, AStartUpThatFailsAfterTheWindowClosedFailsTheRun)
{
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
    PSampleApplication::s_setProcessEndHook([](uint32_t code) { throw ProcessEnded{code, false}; });
    // The clean pass comes last because both share the one initialize above: the pass that ends in
    // the hook leaves the engine up, while the clean one tears it down. Each pass has its own
    // application, so no failure flag or exit code carries over.
    for (const bool hardExit : {true, false})
    {
        SCOPED_TRACE(hardExit ? "the process ends at once" : "clean shut-down");
        ShutdownApplication application;
        application.setHardExit(hardExit);
        auto* startUp = new FailingStartUp(&application);
        ASSERT_EQ(0, Tarvel::uthAsyncOperation::startThread(startUp, 0, 1));
        application.setAsyncInitResult(startUp);
        try
        {
            application.onShutdown();
            // Reached only when onShutdown returns, which is right for the clean pass alone; the
            // handler below checks the opposite case.
            EXPECT_FALSE(hardExit);
        }
        catch (const ProcessEnded& ended)
        {
            EXPECT_TRUE(hardExit);
            EXPECT_EQ(uint32_t(-1), ended.m_code);
        }
        // Checked first so that the -1 below is known to be a code that was set. It must be stored
        // on the application in both modes, not just passed to the hook.
        ASSERT_TRUE(application.hasExitCode());
        EXPECT_EQ(-1, application.getLoopExitCode());
    }
}

// A start that fails after the start-up thread began ends the scene
// directly, without onShutdown: the scene's end still waits for the thread.
TEST_F(PSampleApplicationShutdownTest, SceneEndWithoutTheShutDownWaitsForTheStartUpThread)
{
    {
        ShutdownApplication application;
        s_startUpEnded = false;
        auto* startUp = new SlowStartUp();
        ASSERT_EQ(0, Tarvel::uthAsyncOperation::startThread(startUp, 0, 1));
        application.setAsyncInitResult(startUp);
        EXPECT_TRUE(application.ExitScene());
        EXPECT_TRUE(s_startUpEnded.load());
        EXPECT_EQ(PSSG::PSSGOS::getCurrentThreadID(), g_mainThreadID);
    }

    // Nor does the object go while the thread still works on it.
    s_startUpEnded = false;
    {
        // No exit method is called on this object, so only its destructor can wait. The flag is
        // therefore read after the scope has closed.
        ShutdownApplication destroyed;
        auto* startUp = new SlowStartUp();
        ASSERT_EQ(0, Tarvel::uthAsyncOperation::startThread(startUp, 0, 1));
        destroyed.setAsyncInitResult(startUp);
    }
    EXPECT_TRUE(s_startUpEnded.load());
}

// A database's binding may still run on a worker when its context reports
// done: the render device it records on goes only after it has ended.
TEST_F(PSampleApplicationShutdownTest, TheRenderDeviceOutlivesBindingWorkStillRunning)
{
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
    // Stands for binding work that takes 200 ms and sets its flag at the very end. It ignores the
    // context and phase it is given, as only its duration matters.
    struct SlowBind : PSSG::PRefCountedObject
    {
        explicit SlowBind(std::atomic<bool>* ended) : PRefCountedObject(0), m_ended(ended) {}
        const char* getName() const override { return "slow bind"; }
        void bind(PSSG::PRenderContext*, const PSSG::PBindPhase&) override
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            m_ended->store(true);
        }
        // Not owned: it points to the test's local flag, which is declared outside the
        // application's scope and so outlives the work.
        std::atomic<bool>* m_ended;
    };
    Tarvel::uthTaskManager manager;
    Tarvel::uthAttachedThreadDesc mainThread{g_mainThreadID, "main thread", nullptr, nullptr, nullptr};
    manager.initialize(Tarvel::uthTaskManagerDesc{2, nullptr, 1, &mainThread, 100});
    // The manager is local to this test, so the previous pointer is kept and put back at the end;
    // otherwise the global one would dangle.
    Tarvel::uthTaskManager* previous = Tarvel::uthTaskManager::s_get();
    Tarvel::uthTaskManager::s_set(&manager);
    const bool singleTask = Tarvel::urmLinkResolver::isSingleTaskBinding();
    Tarvel::urmLinkResolver::setSingleTaskBinding(true);

    std::atomic<bool> ended{false};
    {
        ShutdownApplication application;
        application.ownDevice(new PSSG::PDX11RenderDevice());
        // Handed over at count 0: the bind task owns it.
        Tarvel::urmBindTasks::startBindTasks(new SlowBind(&ended), Tarvel::UTH_PRIORITY_DEFAULT, nullptr);
        EXPECT_TRUE(application.ExitApplication());
        // Read straight after ExitApplication with no wait in between, so true can only mean that
        // the call itself held on until the binding ended.
        EXPECT_TRUE(ended.load()) << "the device went while the binding still ran";
        EXPECT_EQ(nullptr, application.getRenderDevice());
    }

    Tarvel::urmLinkResolver::setSingleTaskBinding(singleTask);
    Tarvel::uthTaskManager::s_set(previous);
}

TEST_F(PSampleApplicationShutdownTest, ExitSceneWithoutGameplayLibraryCallsNothing)
{
    PSampleApplication application;
    EXPECT_TRUE(application.ExitScene());
}

TEST_F(PSampleApplicationShutdownTest, ExitApplicationEndsEveryManagerAndTheServiceInterfaceOnce)
{
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
    struct ExitListener : Tarvel::wgaEngineEventListener
    {
        // The whole && expression is evaluated before the addition: category 3 with id 1 adds 1,
        // category 3 with id 2 adds 0.
        void onEngineEvent(const Tarvel::tviEvent& event) override { m_exits += event.category == 3 && event.id == 1; }
        int m_exits = 0;
    } listener;

    PSampleApplication application;
    Tarvel::appTarvelInterface::s_create(&application);
    // These managers are stored directly in their static pointers and not deleted by the test.
    // ExitApplication has to destroy them and null the pointers, which the checks below read.
    Tarvel::smaSoundManager::s_instance = new Tarvel::smaSoundManager();
    Tarvel::dreRenderManager::s_instance = new Tarvel::dreRenderManager();
    Tarvel::amaCameraManager::s_instance = new Tarvel::amaCameraManager();
    Tarvel::winpInputManager::s_instance = new Tarvel::winpInputManager();
    Tarvel::wgaLevelManager::s_create();
    wgaTest::startWorkers();
    // Makes a level current, so that the id of 0 expected after the exit is a real change.
    wgaTest::makeCurrentEmptyLevel("level.kle");
    Tarvel::wcoLogManager::s_getInstance()->setFileLogsEnabled(true);

    EXPECT_TRUE(application.ExitApplication());
    // Checked before the second ExitApplication below, so the count covers the first call alone.
    EXPECT_EQ(1, listener.m_exits);
    EXPECT_EQ(nullptr, Tarvel::appTarvelInterface::s_getInstance());
    EXPECT_EQ(nullptr, Tarvel::smaSoundManager::s_instance);
    EXPECT_EQ(nullptr, Tarvel::dreRenderManager::s_instance);
    EXPECT_EQ(nullptr, Tarvel::amaCameraManager::s_instance);
    EXPECT_EQ(nullptr, Tarvel::winpInputManager::s_instance);
    EXPECT_EQ(0u, Tarvel::wgaLevelManager::s_getCurrentLevelId());
    // The log manager itself is still there after the exit; only its file logs are switched off.
    EXPECT_FALSE(Tarvel::wcoLogManager::s_getInstance()->getFileLogsEnabled());

    // A second end of the interface (the engine's terminate) finds nothing.
    Tarvel::appTarvelInterface::s_destroy();
    EXPECT_TRUE(application.ExitApplication()) << "every step accepts what is already gone";
}

} // namespace
