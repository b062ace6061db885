// dtoRenderDocManagerTest.cpp
// The frame-capture hook: inert without a capture interface (the only case
// on this platform), and with a recording interface attached: keys and
// overlay, capture options, the capture window of two frames, the replay UI
// launch and the capture-file name template.
#include "engine/display/displaytool/dtoRenderDocManager.h"

#include "engine/world/worldcore/wcoLogManager.h"
#include "engine/world/worldgame/wgaFrameManager.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"

#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace Tarvel;
using namespace Platform;

namespace
{
// What the manager asked of the interface, one line per call.
std::vector<std::string> g_calls;
// What the recording interface reports as its connection state; a test sets it to 1 to play a tool
// that is already attached.
uint32_t g_connected = 0;

// Joins the key numbers with commas. A count of zero gives an empty text, so clearing the capture
// keys is recorded as "capture " with its trailing space.
std::string keysText(const prdInputButton* keys, int32_t count)
{
    std::string text;
    for (int32_t i = 0; i < count; ++i)
        text += (i != 0 ? "," : "") + std::to_string(int(keys[i]));
    return text;
}

// Fills the interface table with lambdas that capture nothing, so the only places they can record
// to are the file-level variables. Entries not assigned here stay null through the empty
// initialiser.
prdCaptureApi makeRecordingApi()
{
    prdCaptureApi api{};
    api.SetCaptureOptionU32 = [](prdCaptureOption option, uint32_t value) -> int32_t
    {
        g_calls.push_back("option " + std::to_string(int(option)) + "=" + std::to_string(value));
        return 1;
    };
    api.SetFocusToggleKeys = [](const prdInputButton* keys, int32_t count)
    { g_calls.push_back("toggle " + keysText(keys, count)); };
    api.SetCaptureKeys = [](const prdInputButton* keys, int32_t count)
    { g_calls.push_back("capture " + keysText(keys, count)); };
    api.MaskOverlayBits = [](uint32_t andMask, uint32_t orMask)
    { g_calls.push_back("overlay " + std::to_string(andMask) + "," + std::to_string(orMask)); };
    api.RemoveHooks = [] { g_calls.push_back("remove hooks"); };
    api.UnloadCrashHandler = [] { g_calls.push_back("unload crash handler"); };
    api.SetCaptureFilePathTemplate = [](const char* text) { g_calls.push_back(std::string("template ") + text); };
    api.IsTargetControlConnected = []() -> uint32_t { return g_connected; };
    // Only the presence of a command line is noted, so the record does not depend on its text.
    api.LaunchReplayUI = [](uint32_t connect, const char* commandLine) -> uint32_t
    {
        g_calls.push_back("launch " + std::to_string(connect) + (commandLine == nullptr ? " none" : " line"));
        return 1;
    };
    api.SetActiveWindow = [](void* device, void* window)
    {
        g_calls.push_back(std::string("window ") + (device != nullptr ? "device" : "-") +
                          (window != nullptr ? ",window" : ",-"));
    };
    api.TriggerCapture = [] { g_calls.push_back("trigger"); };
    // Plain "start" or "end" stands for two null handles; one non-null handle is enough to add the
    // suffix, which would break the exact comparison in the test.
    api.StartFrameCapture = [](void* device, void* window)
    { g_calls.push_back(std::string("start") + (device == nullptr && window == nullptr ? "" : " with handles")); };
    api.EndFrameCapture = [](void* device, void* window) -> uint32_t
    {
        g_calls.push_back(std::string("end") + (device == nullptr && window == nullptr ? "" : " with handles"));
        return 1;
    };
    return api;
}

// Gives each test a new manager on top of the level fixture, together with a recording interface
// that the test attaches itself when it wants one. The base is set up first and torn down last, so
// the manager lives entirely inside the level environment.
class dtoRenderDocManagerTest : public wgaTest::LevelFixture
{
protected:
    void SetUp() override
    {
        wgaTest::LevelFixture::SetUp();
        // The record and the connection state are globals and would otherwise carry over from the
        // test before.
        g_calls.clear();
        g_connected = 0;
        // The frame counter belongs to the whole engine and one test overwrites it, so its value
        // is put back in TearDown.
        m_savedFrame = engineFrameCounter;
        m_manager = dtoRenderDocManager::s_create();
    }
    void TearDown() override
    {
        dtoRenderDocManager::s_destroy();
        engineFrameCounter = m_savedFrame;
        wgaTest::LevelFixture::TearDown();
    }

    // Made by s_create and released by s_destroy, so it is not deleted here.
    dtoRenderDocManager* m_manager = nullptr;
    // Handed to the manager by address. As a fixture member it outlives TearDown, where the
    // manager is destroyed.
    prdCaptureApi m_api = makeRecordingApi();
    uint64_t m_savedFrame = 0;
};

TEST_F(dtoRenderDocManagerTest, WithoutAnInterfaceEveryOperationReturnsAtOnce)
{
    // On this platform attach finds no interface, so the calls below must each return without one.
    m_manager->attach();
    EXPECT_FALSE(m_manager->isConnected());
    m_manager->captureNextFrame();
    m_manager->launchUI();
    m_manager->startFrameCapture();
    m_manager->showKeysAndOverlay(true, true);
    m_manager->configureCapture(true);
    EXPECT_FALSE(m_manager->isCapturing());
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(m_manager, dtoRenderDocManager::s_create()) << "one instance";
}

TEST_F(dtoRenderDocManagerTest, ConfiguringSetsKeysOverlayOptionsAndTheCaptureFolder)
{
    m_manager->attachInterface(&m_api, nullptr);
    EXPECT_TRUE(m_manager->isConnected());
    m_manager->configureCapture(true);
    // Keys are not wanted yet, so both key lists are cleared and the overlay masks are 0,0, which
    // leaves no overlay bit set. Then come options 0 to 11 in order, with 0, 1, 2 and 11 switched
    // on, and the crash handler is unloaded last. The comparison covers the order as well as the
    // values.
    const std::vector<std::string> expected{"capture ",   "toggle ",     "overlay 0,0", "option 0=1",
                                            "option 1=1", "option 2=1",  "option 3=0",  "option 4=0",
                                            "option 5=0", "option 6=0",  "option 7=0",  "option 8=0",
                                            "option 9=0", "option 10=0", "option 11=1", "unload crash handler"};
    EXPECT_EQ(expected, g_calls);
    // No environment here: the folder stays relative rather than at the root.
    EXPECT_STREQ("ombral_logs", m_manager->getCaptureFolder());

    // With the shortcuts wanted, only keys and overlay are applied.
    g_calls.clear();
    m_manager->setKeysWanted(true);
    m_manager->configureCapture(false);
    // Two capture keys and one toggle key are set this time. An and-mask of 0 drops the old
    // overlay bits and an or-mask of 15 sets the lowest four.
    EXPECT_EQ((std::vector<std::string>{"capture 268,269", "toggle 267", "overlay 0,15"}), g_calls);
}

// The first argument says whether keys and overlay are shown, the second forces them to be applied
// again even when nothing changed.
TEST_F(dtoRenderDocManagerTest, KeysAndOverlayChangeOnlyWhenTheFlagChangesOrForced)
{
    m_manager->attachInterface(&m_api, nullptr);
    m_manager->showKeysAndOverlay(false, false);
    EXPECT_TRUE(g_calls.empty()) << "nothing applied yet and nothing changed";
    m_manager->showKeysAndOverlay(true, false);
    // One change makes three calls: capture keys, toggle keys and overlay. The count therefore
    // stays at 3 for a repeat and reaches 6 when the repeat is forced.
    EXPECT_EQ(3u, g_calls.size());
    m_manager->showKeysAndOverlay(true, false);
    EXPECT_EQ(3u, g_calls.size());
    m_manager->showKeysAndOverlay(true, true);
    EXPECT_EQ(6u, g_calls.size());
}

TEST_F(dtoRenderDocManagerTest, ATriggeredCaptureCountsAsRunningForTwoFrames)
{
    m_manager->attachInterface(&m_api, nullptr);
    engineFrameCounter = 40;
    EXPECT_FALSE(m_manager->isCapturing());
    // Triggered at frame 40, so the window covers the frame of the trigger and the two after it:
    // 40, 41 and 42 count as capturing, 43 does not.
    m_manager->captureNextFrame();
    EXPECT_EQ((std::vector<std::string>{"trigger"}), g_calls) << "naming mode 0 keeps the tool's template";
    for (uint64_t frame : {40, 41, 42})
    {
        engineFrameCounter = frame;
        EXPECT_TRUE(m_manager->isCapturing()) << frame;
    }
    engineFrameCounter = 43;
    EXPECT_FALSE(m_manager->isCapturing());

    // An explicit capture runs from start to end; a second start is ignored.
    g_calls.clear();
    // The counter still stands at 43, past the triggered window, so a true answer from isCapturing
    // can come only from the explicit start. The second end is ignored just like the second start.
    m_manager->startFrameCapture();
    m_manager->startFrameCapture();
    EXPECT_TRUE(m_manager->isCapturing());
    m_manager->endFrameCapture();
    m_manager->endFrameCapture();
    EXPECT_FALSE(m_manager->isCapturing());
    EXPECT_EQ((std::vector<std::string>{"start", "end"}), g_calls);
}

TEST_F(dtoRenderDocManagerTest, TheReplayUIIsLaunchedOnlyWithoutAConnectedTool)
{
    m_manager->attachInterface(&m_api, nullptr);
    g_connected = 1;
    m_manager->launchUI();
    EXPECT_TRUE(g_calls.empty());
    g_connected = 0;
    m_manager->launchUI();
    // The launch asks the UI to connect and passes a null command line.
    EXPECT_EQ((std::vector<std::string>{"launch 1 none"}), g_calls);
}

TEST_F(dtoRenderDocManagerTest, CaptureNamesCarryCaptionTimeAndTheCurrentLevel)
{
    m_manager->attachInterface(&m_api, nullptr);
    m_manager->configureCapture(false);
    m_manager->setCaptureNamingMode(dtoRenderDocManager::c_namingByLevel);
    // The fixed front part of a capture name: folder, a slash, the log's base name and an
    // underscore.
    const std::string prefix =
        std::string(m_manager->getCaptureFolder()) + "/" + wcoLogManager::s_getLogBaseName() + "_";

    char text[1024];
    m_manager->buildCaptureTemplate(text, sizeof(text));
    std::string name = text;
    ASSERT_TRUE(name.starts_with(prefix)) << name;
    // dd-mm-yyyy_hh-mm-ss, then the level.
    EXPECT_EQ(prefix.size() + 19, name.find("_unknown", prefix.size())) << name;

    const uint32_t id = levels().createLevel("levels/forest.kle", 63);
    // The level is built on a second thread that holds the level lock. The lock ends with the
    // lambda, so after join it is free and the level can be made current. A failed ASSERT in the
    // lambda leaves only the lambda, not the test.
    std::thread builder(
        [&]
        {
            wgaLevelLock lock(id);
            ASSERT_TRUE(lock.getLevel() != nullptr && lock.getLevel()->buildNew());
        });
    builder.join();
    ASSERT_TRUE(levels().setCurrentLevel(id));
    g_calls.clear();
    m_manager->captureNextFrame();
    // The template has to reach the interface before the trigger, or the capture would be saved
    // under the earlier name.
    ASSERT_EQ(2u, g_calls.size());
    EXPECT_TRUE(g_calls[0].starts_with("template " + prefix)) << g_calls[0];
    // Only the bare file name of "levels/forest.kle" is used, without folder and extension.
    EXPECT_TRUE(g_calls[0].ends_with("_forest")) << g_calls[0];
    EXPECT_EQ("trigger", g_calls[1]);
    // The level is taken out of use as the current one before it is unloaded; the unload then
    // reports the level's id.
    ASSERT_TRUE(levels().setCurrentLevel(0));
    EXPECT_EQ(int32_t(id), finish(levels().unloadLevel(id, false, 0)));
}

} // namespace
