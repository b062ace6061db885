// The application object itself: what construction sets up and destruction
// takes down, the window title, the window-event handlers, the state switch
// and the display queries.
#include "engine/appli/PSampleApplication.h"

#include "engine/appli/FWPlatform.h"
#include "engine/appli/amaApplicationConfig.h"
#include "engine/appli/amaEnvironmentPC.h"
#include "engine/appli/amaThreads.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/world/worldcore/wcoErrorManager.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldinput/winpInputManager.h"
#include "platform/d3d11/pdxStandIn.h"
#include "platform/win32/plWindow.h"
#include "scenegraph/os/PSSGOS.h"

#include "tests/platform/d3d11/pdxTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Nothing in these tests registers the recorder, so constructing one is enough to receive events.
// It copies each event it is handed, in order of arrival, and the tests can check the count as
// well as the contents.
class EventRecorder : public Tarvel::wgaEngineEventListener
{
public:
    void onEngineEvent(const Tarvel::tviEvent& event) override { m_events.push_back(event); }
    std::vector<Tarvel::tviEvent> m_events;
};

// The application type and the configuration are process-wide, so a test that switches to the
// editor or loads options would otherwise affect the next one. Each test therefore starts as a
// game with an empty configuration.
class PSampleApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        Tarvel::amaApplicationConfig::s_get().reset();
    }
    // TearDown also runs when an ASSERT leaves the test early, so the editor type set halfway
    // through a test never outlives it.
    void TearDown() override { Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game); }
};

TEST_F(PSampleApplicationTest, ConstructionSetsTheDefaultsAndDestructionTakesTheManagersDown)
{
    {
        // The inner scope makes the destructor run before the null checks further down, while the
        // test is still going.
        PSampleApplication application;
        EXPECT_EQ(&application, FWApplication::getApplication());
        EXPECT_EQ(Tarvel::AMA_STATE_INITIALISING, application.getApplicationState());
        EXPECT_EQ(1280u, application.getWindowSettings().m_width);
        EXPECT_EQ(720u, application.getWindowSettings().m_height);
        EXPECT_EQ(0, application.getWindowSettings().m_windowMode);

        const Tarvel::amaControlMode& mode = application.getControlMode();
        EXPECT_EQ(3, mode.m_flags);
        EXPECT_EQ(0, mode.m_secondMode);
        EXPECT_EQ(3, mode.m_moreFlags);
        EXPECT_EQ(Tarvel::AMA_CAMERA_CONTROL_FREE, mode.m_cameraMode);
        EXPECT_TRUE(application.isFreeCam());
        EXPECT_EQ(0u, application.getDebugViewFlags());
        EXPECT_TRUE(application.isRenderEnabled());
        EXPECT_FALSE(application.isForceWindowed()) << "only the editor forces a window";

        EXPECT_STREQ("Quenmoor", application.getWindowTitle());
        EXPECT_STREQ("Quenmoor", application.getStartupParameters().m_title);

        // The calling thread is the main, render and audio thread.
        EXPECT_EQ(PSSG::PSSGOS::getCurrentThreadID(), g_mainThreadID);
        EXPECT_EQ(g_mainThreadID, g_renderThreadID);
        EXPECT_EQ(g_mainThreadID, g_audioThreadID);

        EXPECT_NE(nullptr, Tarvel::wcoLogManager::s_getInstance());
        EXPECT_NE(nullptr, Tarvel::wcoErrorManager::s_getInstance());

        // The window's parameters: the configuration's flag and the user's
        // configuration folder.
        const auto* environment = dynamic_cast<Tarvel::amaEnvironmentPC*>(Tarvel::amaEnvironment::s_instance);
        // A dynamic_cast of null gives null, so this one check covers both a missing environment
        // and one of another type. It has to be an ASSERT because the pointer is dereferenced
        // below.
        ASSERT_NE(nullptr, environment);
        EXPECT_TRUE(application.getStartupParameters().m_terminateAtShutdown);
        // Wrapping both sides in strings compares the text. Comparing the raw pointers would
        // compare addresses.
        EXPECT_EQ(std::u16string(environment->getConfigurationFolder()),
                  std::u16string(application.getStartupParameters().m_configurationFolder));
    }
    EXPECT_EQ(nullptr, Tarvel::amaEnvironment::s_instance) << "the environment closes with the application";
    EXPECT_EQ(nullptr, FWApplication::getApplication());
    EXPECT_EQ(nullptr, Tarvel::wcoLogManager::s_getInstance());
    EXPECT_EQ(nullptr, Tarvel::wcoErrorManager::s_getInstance());

    // Hosted in the editor the window keeps its own mode.
    Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    // The first application is already destroyed here and the type is set before construction, so
    // this instance spends its whole life as the hosted one.
    PSampleApplication hosted;
    EXPECT_TRUE(hosted.isForceWindowed());
}

TEST_F(PSampleApplicationTest, ConstructionReadsTheBootConfigurationFile)
{
    // A working folder of our own with "boot/appconfig.txt" in it.
    char folder[] = "/tmp/ombral_appconfig_XXXXXX";
    // mkdtemp writes the generated name over the X characters, which is why the template is a
    // writable array and not a string literal.
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string boot = std::string(folder) + "/boot";
    ASSERT_EQ(0, mkdir(boot.c_str(), 0700));
    const std::string file = boot + "/appconfig.txt";
    {
        // The stream is closed at the end of this scope, so the text is on disk before the
        // application opens the file.
        std::ofstream out(file);
        // One line of each form: a switch with a value, a bare switch, and a word without a dash,
        // which is taken as the level name.
        out << "-terminate=0\n-nomusic\nscene.pgz\n";
    }
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof(previous)));
    // The configuration file is looked up relative to the working folder. That folder belongs to
    // the whole process, so it is saved first and restored before the second half of the test.
    ASSERT_EQ(0, chdir(folder));
    {
        PSampleApplication application;
        EXPECT_FALSE(application.isTerminateAtShutdown());
        EXPECT_TRUE(Tarvel::amaApplicationConfig::s_get().isSet(Tarvel::AMA_SWITCH_NO_MUSIC));
        EXPECT_STREQ("scene.pgz", Tarvel::amaApplicationConfig::s_get().getLevelName());
    }
    EXPECT_EQ(0, chdir(previous));
    // rmdir removes only empty folders, so the order is the file, then its folder, then the
    // parent.
    std::remove(file.c_str());
    rmdir(boot.c_str());
    rmdir(folder);

    // Without the file the process ends at shut-down, and nothing is left
    // of an earlier start-up's options.
    PSampleApplication application;
    EXPECT_TRUE(application.isTerminateAtShutdown());
    EXPECT_FALSE(Tarvel::amaApplicationConfig::s_get().isSet(Tarvel::AMA_SWITCH_NO_MUSIC));
}

TEST_F(PSampleApplicationTest, StartExportMakesTheGameApplicationWithItsTitle)
{
    // Starting from the editor type makes the check below meaningful: the game type can then only
    // come from the start function, not from SetUp.
    Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    PSampleApplicationStart();
    EXPECT_EQ(CommonCore::tvApplicationType_Game, CommonCore::getApplicationType());
    auto* application = static_cast<PSampleApplication*>(FWApplication::getApplication());
    ASSERT_NE(nullptr, application);
    EXPECT_STREQ("Quenmoor", application->getStartupParameters().m_title);
    // The test does not own the application it fetched. This call takes it down, and the pointer
    // must not be used afterwards.
    tviTerminateEngine();
    EXPECT_EQ(nullptr, FWApplication::getApplication());
}

TEST_F(PSampleApplicationTest, WindowTitleKeepsAtMost255Characters)
{
    PSampleApplication application;
    const std::string longTitle(300, 't');
    application.setWindowTitle(longTitle.c_str());
    // The 300 characters are cut to the first 255. With a string on one side this compares text.
    EXPECT_EQ(std::string(255, 't'), application.getWindowTitle());
    // Here both sides are plain character pointers, so the check is on addresses: the start-up
    // parameters refer to the title buffer itself and follow later title changes without a copy.
    EXPECT_EQ(application.getWindowTitle(), application.getStartupParameters().m_title);

    // A null title is accepted and clears the text.
    application.setWindowTitle(nullptr);
    EXPECT_STREQ("", application.getWindowTitle());

    // The title buffer is always terminated, however small.
    char tiny[4];
    PSampleApplication::s_buildWindowTitle(tiny, sizeof(tiny));
    // Four bytes hold three characters and the terminator, so the title is cut to "Que".
    EXPECT_STREQ("Que", tiny);
}

TEST_F(PSampleApplicationTest, WindowEventsSetFlagsAndFeedTheKeyboardOnTheMainThreadOnly)
{
    PSampleApplication application;
    application.setHasFocus(true);
    // The flag records that visibility changed, not the new value, so passing false still sets it.
    application.onVisibilityChanged(false);
    application.onHIDDeviceEvent();
    EXPECT_TRUE(application.hasFocus());
    EXPECT_TRUE(application.isVisibilityChanged());
    EXPECT_TRUE(application.isInputDeviceChanged());

    // Without an input manager the key and language events only broadcast.
    EventRecorder events;
    application.onKeyDown('a');
    application.onInputLanguageChanged();
    // The single event comes from the language change; the key press adds none.
    ASSERT_EQ(1u, events.m_events.size());
    EXPECT_EQ(3, events.m_events[0].category);
    EXPECT_EQ(13, events.m_events[0].id);
    EXPECT_EQ(nullptr, events.m_events[0].subject);

    Tarvel::winpInputManager input;
    Tarvel::winpKeyboardDevice keyboard;
    input.setKeyboardDevice(&keyboard);
    // The handlers find the keyboard through this global pointer, so the manager and its device
    // are connected before the next calls.
    Tarvel::winpInputManager::s_instance = &input;
    application.onKeyDown('a');
    // Construction made the test's thread the main one, so this key arrives from a foreign thread.
    // Joining at once keeps the calls strictly one after another, so the recorder and keyboard are
    // never touched by two threads together.
    std::thread([&] { application.onKeyDown('b'); }).join();
    application.onInputLanguageChanged();
    std::thread([&] { application.onInputLanguageChanged(); }).join();
    // The manager is a local declared after the application and is destroyed before it. Clearing
    // the pointer keeps the application's destructor from seeing a dead object.
    Tarvel::winpInputManager::s_instance = nullptr;

    uint32_t character = 0;
    // Of three key presses only the second counts: the first came before the keyboard was
    // connected, the third from another thread.
    ASSERT_EQ(1u, keyboard.getCharacterCount()) << "the other thread's key is dropped";
    EXPECT_TRUE(keyboard.popCharacter(character));
    EXPECT_EQ(uint32_t('a'), character);
    // Two language changes were sent with the keyboard connected, but only the one from the main
    // thread refreshed the key names.
    EXPECT_EQ(1u, keyboard.getKeyNameRefreshCount());
    // One event from before the manager existed plus one from each thread makes three.
    EXPECT_EQ(3u, events.m_events.size()) << "the language event is broadcast from any thread";
}

// What matters for the cursor is the state being left, not the one being entered, so each step
// below starts from a known state.
TEST_F(PSampleApplicationTest, StateSwitchShowsTheCursorOnlyWhenLeavingTheRunningState)
{
    PSampleApplication application;
    application.setApplicationState(Tarvel::AMA_STATE_RUNNING);
    EXPECT_FALSE(application.isCursorVisible()) << "left the initialising state";
    EXPECT_EQ(Tarvel::AMA_STATE_RUNNING, application.getApplicationState());
    application.setApplicationState(Tarvel::AMA_STATE_INITIALISING);
    EXPECT_TRUE(application.isCursorVisible()) << "left the running state";

    // Leaving the splash runs the completion and keeps the cursor as it is.
    application.setApplicationState(Tarvel::AMA_STATE_SPLASH);
    application.setApplicationState(Tarvel::AMA_STATE_RUNNING);
    EXPECT_EQ(Tarvel::AMA_STATE_RUNNING, application.getApplicationState());
}

// ---- Displays -------------------------------------------------------------------

Platform::pdxOutputConfig output(const char16_t* name, int32_t left, int32_t top, int32_t width, int32_t height)
{
    Platform::pdxOutputConfig config;
    config.m_deviceName = name;
    // The rectangle holds edges, not a size: 1280 by 720 at 1920, 200 becomes 1920, 200, 3200,
    // 920.
    config.m_desktop = {left, top, left + width, top + height};
    return config;
}

// Index 0 asks for all outputs merged and 1 upwards for a single one. Cases that find nothing
// expect -1 throughout, the value the test puts in beforehand, which shows that a failed query
// writes nothing.
struct DisplayCase
{
    const char* m_name;
    std::vector<Platform::pdxOutputConfig> m_outputs;
    uint32_t m_index;
    bool m_found;
    int32_t m_width, m_height, m_x, m_y;
};

TEST_F(PSampleApplicationTest, DisplayInfoMergesTheOutputsOfTheAdapterInUse)
{
    const std::vector<Platform::pdxOutputConfig> sideBySide = {output(u"A", 0, 0, 1920, 1080),
                                                               output(u"B", 1920, 0, 1920, 1080)};
    const std::vector<Platform::pdxOutputConfig> offset = {output(u"A", 0, 0, 1920, 1080),
                                                           output(u"B", 1920, 200, 1280, 720)};
    // Merging spans the outputs horizontally but keeps only the rows they share. In the offset
    // pair the tops are 0 and 200 and the bottoms 1080 and 920, so y is 200 and the height 920 -
    // 200 = 720, while the width runs from 0 to 3200. Stacked outputs share no row: the lowest top
    // and the highest bottom are both 1080, giving height 0, and the query still succeeds.
    const DisplayCase cases[] = {
        {"all of two side by side", sideBySide, 0, true, 3840, 1080, 0, 0},
        {"all, sharing only the lower height", offset, 0, true, 3200, 720, 0, 200},
        {"the second alone", offset, 2, true, 1280, 720, 1920, 200},
        {"stacked, sharing no height",
         {output(u"A", 0, 0, 1920, 1080), output(u"B", 0, 1080, 1920, 1080)},
         0,
         true,
         1920,
         0,
         0,
         1080},
        {"the first alone", offset, 1, true, 1920, 1080, 0, 0},
        {"one past the count", offset, 3, false, -1, -1, -1, -1},
        {"far past the count", offset, 9, false, -1, -1, -1, -1},
        {"an adapter without outputs", {}, 0, false, -1, -1, -1, -1},
    };
    PSampleApplication application;
    for (const DisplayCase& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        Platform::pdxResetStandIn();
        Platform::pdxAdapterConfig adapter = Platform::pdxDefaultAdapter();
        adapter.m_outputs = test.m_outputs;
        // The adapters must be in place before detectAdapters, which is what picks up their
        // outputs.
        Platform::pdxSetAdapters({adapter});
        {
            // The application is never handed this window, yet its display queries answer through
            // it while it exists. The scope ends the window before the check for live objects.
            FWWinDX11Window window(nullptr, PSSG::PRenderDisplaySettings());
            ASSERT_TRUE(window.detectAdapters());
            // The count covers real outputs only. As index 0 means all of them, a count of 2
            // allows indices 0 to 2, and 3 is the first to fail.
            EXPECT_EQ(test.m_outputs.size(), application.getDisplayCount());
            int32_t width = -1, height = -1, x = -1, y = -1;
            EXPECT_EQ(test.m_found, application.getDisplayInfo(test.m_index, &width, &height, &x, &y));
            EXPECT_EQ(test.m_width, width);
            EXPECT_EQ(test.m_height, height);
            EXPECT_EQ(test.m_x, x);
            EXPECT_EQ(test.m_y, y);
        }
        PlatformTest::expectNoLiveObjects();
    }
    Platform::pdxResetStandIn();

    // Without a window there is nothing to ask.
    int32_t width = 7;
    EXPECT_EQ(0u, application.getDisplayCount());
    EXPECT_FALSE(application.getDisplayInfo(0, &width, nullptr, nullptr, nullptr));
    // The 7 is a marker that must survive the failed query.
    EXPECT_EQ(7, width);
}

TEST_F(PSampleApplicationTest, CurrentDisplayAndTitleGoThroughTheWindow)
{
    Platform::plResetWindows();
    Platform::pdxResetStandIn();
    Platform::pdxAdapterConfig adapter = Platform::pdxDefaultAdapter();
    adapter.m_outputs = {output(u"A", 0, 0, 1920, 1080), output(u"B", 1920, 0, 1920, 1080)};
    Platform::pdxSetAdapters({adapter});
    ASSERT_TRUE(Platform::plRegisterClass(u"test", &Platform::plDefWindowProc, 0));
    Platform::plWindowHandle handle = Platform::plCreateWindow(u"test", u"", 0, 0, 0, 640, 480, nullptr);
    PSampleApplication application;
    {
        FWWinDX11Window window(handle, PSSG::PRenderDisplaySettings());
        ASSERT_TRUE(window.detectAdapters());
        EXPECT_EQ(0u, application.getCurrentDisplayIndex());
        window.setClientSize(1920, 1080, 1, 0);
        // The index follows the window with no call on the application in between, so it is asked
        // for afresh each time.
        EXPECT_EQ(1u, application.getCurrentDisplayIndex());

        application.applyWindowTitle();
        // The window was created with an empty title, so this text can only have come from
        // applyWindowTitle.
        EXPECT_EQ(u"Quenmoor", Platform::plGetWindowText(handle));
        // The editor's window keeps its title.
        Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
        // The application was built as a game, so the type is consulted when the title is applied,
        // not remembered from construction. The stored title changes, but the window's text does
        // not.
        application.setWindowTitle("other");
        application.applyWindowTitle();
        EXPECT_EQ(u"Quenmoor", Platform::plGetWindowText(handle));
    }
    PlatformTest::expectNoLiveObjects();
    Platform::pdxResetStandIn();
    Platform::plResetWindows();
}
} // namespace
