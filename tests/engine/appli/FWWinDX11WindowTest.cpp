// The PC window and main routine on the stand-ins: argument splitting, the
// arguments file, the display settings chosen from the graphics
// configuration and the adapters, the window procedure, and the message
// loop's three endings (a closed window, a stopping application, a failed
// initialisation).
#include "engine/appli/FWMainPC.h"
#include "engine/appli/FWWinDX11Window.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "platform/d3d11/pdxStandIn.h"
#include "platform/win32/plWindow.h"
#include "tests/common/utility/uprTestFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Records what the window and the loop ask of the application.
class RecordingApplication : public FWApplication
{
public:
    // The count is carried in the pointer value itself and is not an address to read from. The
    // strings are copied, so they can be checked after the window and its argument list are gone.
    // They are appended: a second start on the same object adds to the first one's list unless the
    // test clears it.
    bool onInit(const void*, void* count, void* arguments) override
    {
        ++m_inits;
        auto** list = static_cast<char**>(arguments);
        for (intptr_t i = 0; i < reinterpret_cast<intptr_t>(count); ++i)
            m_arguments.emplace_back(list[i]);
        return m_initResult;
    }
    void onShutdown() override { ++m_shutdowns; }
    void updateFrame() override
    {
        ++m_frames;
        // The count is at least 1 here, so the default of -1 never matches and the application
        // runs until something else ends the loop.
        if (m_frames == m_stopAfter)
        {
            FWWindow::getCurrent()->setRunning(false);
            FWWindow::getCurrent()->close();
        }
    }
    void onDisplaySettingsChanged(const PSSG::PRenderDisplaySettings& settings) override
    {
        ++m_displayChanges;
        m_lastSettings = settings;
    }
    void setHasFocus(bool focus) override { m_focus = focus; }
    void onKeyDown(uint32_t key) override { m_keys.push_back(key); }

    bool m_initResult = true;
    // The frames before this one are start-up frames, which a headless
    // frame limit does not count.
    bool hasStarted() const override { return m_frames > m_startUpFrames; }
    int32_t m_startUpFrames = 0;
    int32_t m_stopAfter = -1;
    int32_t m_inits = 0;
    int32_t m_shutdowns = 0;
    int32_t m_frames = 0;
    int32_t m_displayChanges = 0;
    bool m_focus = false;
    PSSG::PRenderDisplaySettings m_lastSettings;
    std::vector<std::string> m_arguments;
    std::vector<uint32_t> m_keys;
};

class FWWinDX11WindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Platform::pdxResetStandIn();
        Platform::plResetWindows();
        m_root = m_folder.root();
        const std::u16string folder(m_root.begin(), m_root.end());
        FWApplication::FWStartupParameters& parameters = m_application.getStartupParameters();
        // The extra character is the terminator, and the size is in bytes, hence the factor for
        // char16_t. The folder path must fit the parameter's array.
        std::memcpy(parameters.m_configurationFolder, folder.c_str(), (folder.size() + 1) * sizeof(char16_t));
        // No arguments file unless a test writes one.
        m_application.setArgumentsFileName((m_root + "/sampleArg.txt").c_str());
    }
    void TearDown() override
    {
        Platform::plResetWindows();
        EXPECT_EQ(Platform::pdxLiveObjectCount(), 0u) << Platform::pdxLiveObjectReport();
        Platform::pdxResetStandIn();
    }

    void writeFile(const std::string& name, const std::string& text) const
    {
        std::ofstream(m_root + "/" + name) << text;
    }
    std::string readFile(const std::string& name) const
    {
        std::ifstream in(m_root + "/" + name);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The caller owns the window. Its constructor already runs the application's onInit, so the
    // arguments can be checked as soon as this returns. The pointer array ends with this call,
    // which is why tests look at the copies in m_application.
    FWWinDX11Window* makeWindow(std::vector<char*> arguments = {})
    {
        return new FWWinDX11Window(int32_t(arguments.size()), arguments.data(), &m_application.getStartupParameters(),
                                   nullptr);
    }

    Tarvel::uprTestFolder m_folder;
    std::string m_root;
    RecordingApplication m_application;
};

// Two adapters: the second one's two outputs sit side by side.
std::vector<Platform::pdxAdapterConfig> twoAdapters()
{
    Platform::pdxAdapterConfig first = Platform::pdxDefaultAdapter();
    Platform::pdxAdapterConfig second = Platform::pdxDefaultAdapter();
    second.m_vendorId = 0x1002;
    // 4 << 30 bytes is 4 GiB, which the settings later report as 4096 MB.
    second.m_dedicatedVideoMemory = 4ull << 30;
    second.m_outputs[0].m_desktop = {0, 0, 1920, 1080};
    Platform::pdxOutputConfig right = second.m_outputs[0];
    right.m_deviceName = u"\\\\.\\DISPLAY2";
    // The corners are left, top, right, bottom: this output starts where the first ends, at x =
    // 1920, and is 4480 - 1920 = 2560 wide and 1440 high. As a copy of the first output it offers
    // the same modes.
    right.m_desktop = {1920, 0, 4480, 1440};
    second.m_outputs.push_back(right);
    return {first, second};
}
} // namespace

TEST(FWSplitArgumentsTest, SplitsAtEveryBlankAndGroupsQuotedWords)
{
    // A quote ends the word before it even without a blank, so one word with two quoted parts
    // gives four arguments. A quoted group may be empty and still counts, while blanks alone give
    // nothing. A group left open runs to the end of the text.
    const struct
    {
        const char* text;
        std::vector<std::string> arguments;
    } cases[] = {
        {"", {}},
        {" \t\n", {}},
        {"one \"two words\" three", {"one", "two words", "three"}},
        {"word\"two words\"", {"word", "two words"}},
        // Tabs and line feeds separate as spaces do: nothing is lost.
        {"-quickboot\t-nomusic\t-lang=fra", {"-quickboot", "-nomusic", "-lang=fra"}},
        {"-quickboot\r\n-nomusic\n", {"-quickboot", "-nomusic"}},
        {"a\"b\"c\"d\"", {"a", "b", "c", "d"}},
        {"\"unclosed group", {"unclosed group"}},
        {"x\"\"", {"x", ""}},
    };
    for (const auto& entry : cases)
    {
        // The splitter takes a writable buffer, so the literal is copied, with one more character
        // for its terminator.
        std::vector<char> text(entry.text, entry.text + std::strlen(entry.text) + 1);
        const std::vector<char*> arguments = FWSplitArguments(text.data());
        std::vector<std::string> got(arguments.begin(), arguments.end());
        EXPECT_EQ(got, entry.arguments) << entry.text;
    }
    EXPECT_TRUE(FWSplitArguments(nullptr).empty());
}

TEST_F(FWWinDX11WindowTest, ArgumentsFileReplacesTheCommandLine)
{
    // An array rather than a literal, because the argument list holds pointers to writable
    // characters.
    char first[] = "-fromcommandline";
    {
        std::unique_ptr<FWWinDX11Window> window(makeWindow({first}));
        EXPECT_EQ(m_application.m_arguments, std::vector<std::string>{"-fromcommandline"});
        EXPECT_TRUE(window->isInitialised());
        EXPECT_TRUE(window->isRunning());
    }
    writeFile("sampleArg.txt", "-quickboot\n-level=\"start level\"\n");
    // onInit appends, so the first window's argument would otherwise still be in the list.
    m_application.m_arguments.clear();
    std::unique_ptr<FWWinDX11Window> window(makeWindow({first}));
    // The file's arguments replace the command line instead of joining it. The quote splits the
    // second line in two, which makes three arguments.
    EXPECT_EQ(m_application.m_arguments, (std::vector<std::string>{"-quickboot", "-level=", "start level"}));
    EXPECT_EQ(window->getArgumentCount(), 3);
}

TEST_F(FWWinDX11WindowTest, DisplaySettingsFollowTheConfigurationAndFallBackToWhatExists)
{
    Platform::pdxSetAdapters(twoAdapters());
    // These two keys complete each case's text; without them the parse would fail and the defaults
    // would hide what the case is about.
    const char* common = "REFRESHRATE=0\nVSYNC=1\n";
    const struct
    {
        const char* name;
        std::string config;
        // The adapter counts from 1, with 0 for the default adapter, while the monitor counts from
        // 0. Adapter 2 with monitor 1 is therefore the second adapter's right-hand output.
        int32_t adapter;
        int32_t monitor;
        int32_t mode;
        // For a windowed mode the expected rectangle includes the frame, 16 wider and 39 higher
        // than the picture: 800 x 600 gives 816 x 639.
        Platform::plRect rect;
    } cases[] = {
        // Exclusive full screen takes the closest listed mode, at the
        // output's corner.
        {"exclusive on the second output",
         "VIDEOADAPTER=2\nMONITOR=1\nWINDOWED=0\nRESX=2000\nRESY=1100\n",
         2,
         1,
         FW_DISPLAY_EXCLUSIVE_FULLSCREEN,
         {1920, 0, 1920 + 1920, 1080}},
        {"monitor past the outputs",
         "VIDEOADAPTER=2\nMONITOR=7\nWINDOWED=2\nRESX=800\nRESY=600\n",
         2,
         0,
         FW_DISPLAY_BORDERLESS,
         {0, 0, 1920, 1080}},
        {"adapter past the list",
         "VIDEOADAPTER=9\nMONITOR=0\nWINDOWED=1\nRESX=800\nRESY=600\n",
         0,
         0,
         FW_DISPLAY_WINDOWED,
         {0, 0, 800 + 16, 600 + 39}},
        // No back buffer can be that wide: the output's size stands in, and
        // the window's frame does not overflow its rectangle.
        {"width past any back buffer",
         "VIDEOADAPTER=1\nMONITOR=0\nWINDOWED=1\nRESX=2147483647\nRESY=600\n",
         1,
         0,
         FW_DISPLAY_WINDOWED,
         {0, 0, 1920 + 16, 1080 + 39}},
    };
    for (const auto& entry : cases)
    {
        // Rewritten for each case, because the window before it saved its corrected settings to
        // the same file.
        writeFile("graphicconfig.txt", entry.config + common);
        std::unique_ptr<FWWinDX11Window> window(makeWindow());
        const FWDisplaySettings& settings = window->getDisplaySettings();
        EXPECT_EQ(settings.m_adapter, entry.adapter) << entry.name;
        EXPECT_EQ(settings.m_monitor, entry.monitor) << entry.name;
        EXPECT_EQ(settings.m_mode, entry.mode) << entry.name;
        Platform::plRect rect{};
        ASSERT_TRUE(Platform::plGetWindowRect(static_cast<Platform::plWindowHandle>(window->getWindowHandle()), &rect));
        EXPECT_EQ(rect.left, entry.rect.left) << entry.name;
        // Sizes are compared as differences, so they hold wherever the window stands.
        EXPECT_EQ(rect.right - rect.left, entry.rect.right - entry.rect.left) << entry.name;
        EXPECT_EQ(rect.bottom - rect.top, entry.rect.bottom - entry.rect.top) << entry.name;
        // The device sees the same choice, and the file is written back whole.
        EXPECT_EQ(window->getDisplayArgs().m_adapterIndex, entry.adapter) << entry.name;
        EXPECT_EQ(window->getDisplayArgs().m_width, uint32_t(settings.m_width)) << entry.name;
        FWGraphicConfig written;
        const std::u16string folder(m_root.begin(), m_root.end());
        ASSERT_TRUE(readGraphicConfig(written, folder.c_str())) << readFile("graphicconfig.txt");
        // The file now has the monitor really used: the case that asked for 7 reads back 0.
        EXPECT_EQ(written.m_monitor, entry.monitor) << entry.name;
        EXPECT_EQ(written.m_width, settings.m_width) << entry.name;
    }
    // A swap interval Present would refuse takes the default, and the file
    // is mended with it.
    writeFile("graphicconfig.txt", "VIDEOADAPTER=0\nMONITOR=0\nWINDOWED=1\nRESX=800\nRESY=600\n"
                                   "REFRESHRATE=0\nVSYNC=9\n");
    {
        std::unique_ptr<FWWinDX11Window> window(makeWindow());
        // Present accepts intervals from 0 to 4, so the 9 in the file becomes 1 in the settings,
        // in the device's arguments and in the file.
        EXPECT_EQ(window->getDisplaySettings().m_swapInterval, 1);
        EXPECT_EQ(window->getDisplayArgs().m_syncInterval, 1);
        FWGraphicConfig written;
        const std::u16string folder(m_root.begin(), m_root.end());
        ASSERT_TRUE(readGraphicConfig(written, folder.c_str()));
        EXPECT_EQ(written.m_swapInterval, 1);
    }

    // The second adapter's memory was measured; the first exclusive mode
    // found 1920 x 1080.
    writeFile("graphicconfig.txt", std::string(cases[0].config) + common);
    std::unique_ptr<FWWinDX11Window> window(makeWindow());
    EXPECT_EQ(window->getDisplaySettings().m_videoMemoryMB, 4096);
    // The request was 2000 x 1100 at rate 0. The closest listed mode supplies both the size and
    // the 60 checked below.
    EXPECT_EQ(window->getDisplaySettings().m_width, 1920);
    EXPECT_EQ(window->getDisplaySettings().m_refreshRate, 60);
}

TEST_F(FWWinDX11WindowTest, NoConfigurationGivesBorderlessOnTheMonitorAndForceWindowedWins)
{
    {
        std::unique_ptr<FWWinDX11Window> window(makeWindow());
        // With no file, the record's default window mode of 2 applies, which is borderless, at the
        // output's own size.
        EXPECT_EQ(window->getDisplaySettings().m_mode, FW_DISPLAY_BORDERLESS);
        EXPECT_EQ(window->getDisplaySettings().m_width, 1920);
    }
    // Makes sure the second window also starts without a configuration, whatever the first one
    // saved.
    std::filesystem::remove(m_root + "/graphicconfig.txt");
    m_application.getStartupParameters().m_forceWindowed = true;
    std::unique_ptr<FWWinDX11Window> window(makeWindow());
    EXPECT_EQ(window->getDisplaySettings().m_mode, FW_DISPLAY_WINDOWED);
    EXPECT_EQ(m_application.getStartupParameters().m_textureQuality, -1);
}

TEST_F(FWWinDX11WindowTest, WindowProcedureHandlesFocusKeysAndDisplayChanges)
{
    writeFile("graphicconfig.txt", "VIDEOADAPTER=0\nMONITOR=0\nWINDOWED=0\nRESX=1280\nRESY=720\n"
                                   "REFRESHRATE=60\nVSYNC=1\n");
    std::unique_ptr<FWWinDX11Window> window(makeWindow());
    auto* handle = static_cast<Platform::plWindowHandle>(window->getWindowHandle());
    // The focus check below depends on this mode, so the test stops here if the window did not get
    // it.
    ASSERT_EQ(window->getDisplaySettings().m_mode, FW_DISPLAY_EXCLUSIVE_FULLSCREEN);

    Platform::plSendMessage(handle, Platform::plWmSetFocus, 0, 0);
    EXPECT_TRUE(m_application.m_focus);
    // Exclusive full screen gives way when the focus goes.
    Platform::plSendMessage(handle, Platform::plWmKillFocus, 0, 0);
    EXPECT_FALSE(m_application.m_focus);
    // Losing the focus minimises the window as well as telling the application.
    EXPECT_TRUE(Platform::plIsIconic(handle));

    // Releasing Alt or F10 would open the system menu under default processing. A result of 0
    // means the procedure handled the message itself, and the counter below confirms that no menu
    // opened.
    EXPECT_EQ(Platform::plSendMessage(handle, Platform::plWmSysKeyUp, Platform::plVkMenu, 0), 0);
    EXPECT_EQ(Platform::plSendMessage(handle, Platform::plWmSysKeyUp, Platform::plVkF10, 0), 0);
    EXPECT_EQ(Platform::plGetSystemMenuOpenCount(), 0u);
    Platform::plSendMessage(handle, Platform::plWmChar, 'q', 0);
    // The typed character reaches the application through onKeyDown.
    EXPECT_EQ(m_application.m_keys, std::vector<uint32_t>{'q'});
    Platform::plMinMaxInfo info{};
    EXPECT_EQ(Platform::plSendMessage(handle, Platform::plWmGetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&info)), 0);
    // The greatest 32-bit value lifts the limit on the window's size, so a window larger than the
    // desktop is possible.
    EXPECT_EQ(info.maxTrackWidth, 0x7FFFFFFF);

    // Unchanged values without force change nothing; a new size reaches the
    // application and the window.
    const FWDisplaySettings before = window->getDisplaySettings();
    window->changeDisplaySettings(before.m_width, before.m_height, before.m_monitor, before.m_mode,
                                  before.m_swapInterval, false);
    EXPECT_EQ(m_application.m_displayChanges, 0);
    window->changeDisplaySettings(1280, 720, 0, FW_DISPLAY_WINDOWED, 1, false);
    // One change may notify the application more than once, so only the fact of a notification is
    // checked.
    EXPECT_GT(m_application.m_displayChanges, 0);
    EXPECT_EQ(m_application.m_lastSettings.m_width, 1280u);
    EXPECT_EQ(m_application.m_lastSettings.m_windowMode, FW_DISPLAY_WINDOWED);
    EXPECT_TRUE(window->isAssociatedWithDXGI());
    // The overlapped style is a group of bits; comparing the masked value with the whole group
    // requires every one of them.
    EXPECT_EQ(Platform::plGetWindowStyle(handle) & Platform::plWsOverlappedWindow, Platform::plWsOverlappedWindow);
}

TEST_F(FWWinDX11WindowTest, MainRoutineRunsFramesUntilTheWindowCloses)
{
    Platform::plSetHeadlessFrameLimit(3);
    // The routine finds the fixture's application through the process-wide pointer, splits the
    // command line itself and returns 1 after a normal end.
    EXPECT_EQ(tvMainCallerPC(nullptr, nullptr, "-quickboot \"-lang=fra\"", 1), 1);
    EXPECT_EQ(m_application.m_arguments, (std::vector<std::string>{"-quickboot", "-lang=fra"}));
    EXPECT_EQ(m_application.m_frames, 3);
    EXPECT_EQ(m_application.m_shutdowns, 1);
    // The routine cleans up after itself: the window is gone and its class unregistered, so it can
    // be run again in the same process, as happens below.
    EXPECT_EQ(FWWinDX11Window::getWindow(), nullptr);
    EXPECT_EQ(Platform::plGetWindowCount(), 0u);
    EXPECT_FALSE(Platform::plIsClassRegistered(FWWinDX11Window::c_className));

    // The application may stop by itself; it shuts down once.
    m_application.m_frames = 0;
    m_application.m_shutdowns = 0;
    m_application.m_stopAfter = 2;
    // A limit of 0 means none, which leaves the application's own stop at frame 2 as the only
    // ending.
    Platform::plSetHeadlessFrameLimit(0);
    EXPECT_EQ(tvMainCallerPC(nullptr, nullptr, nullptr, 1), 1);
    EXPECT_EQ(m_application.m_frames, 2);
    EXPECT_EQ(m_application.m_shutdowns, 1);

    // Start-up frames do not count: the limit asks for frames of the started
    // application. (The quit message of the run the application ended is
    // still queued: drop it.)
    Platform::plMessage leftover{};
    // Takes messages until the call returns -1; a quit message left in the queue would end the
    // next run early.
    while (Platform::plGetMessage(&leftover) != -1)
    {
    }
    m_application.m_frames = 0;
    m_application.m_shutdowns = 0;
    // Turns the application's own stop off again, or the run would end at its second frame.
    m_application.m_stopAfter = -1;
    m_application.m_startUpFrames = 4;
    Platform::plSetHeadlessFrameLimit(3);
    EXPECT_EQ(tvMainCallerPC(nullptr, nullptr, nullptr, 1), 1);
    // hasStarted is true once the count exceeds 4, so frames 5, 6 and 7 are the three that count:
    // 4 + 3 = 7.
    EXPECT_EQ(m_application.m_frames, 7);
}

TEST_F(FWWinDX11WindowTest, FailedInitialisationFlushesTheLogsAndReturnsMinusOne)
{
    // The manager must exist beforehand, or finding no instance at the end would prove nothing.
    ASSERT_NE(Tarvel::wcoLogManager::s_create(), nullptr);
    m_application.m_initResult = false;
    EXPECT_EQ(tvMainCallerPC(nullptr, nullptr, "", 1), -1);
    EXPECT_EQ(m_application.m_frames, 0);
    // An application whose onInit failed gets neither a frame nor a shutdown call, so onInit must
    // undo its own partial work.
    EXPECT_EQ(m_application.m_shutdowns, 0);
    EXPECT_EQ(Tarvel::wcoLogManager::s_getInstance(), nullptr);
    // The window was built before the failure and still has to be destroyed on this path.
    EXPECT_EQ(FWWinDX11Window::getWindow(), nullptr);
    EXPECT_EQ(Platform::plGetWindowCount(), 0u);
}
