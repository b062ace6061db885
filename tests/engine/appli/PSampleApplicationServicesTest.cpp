// The engine settings and services the engine service interface reaches
// through the application: the debug view flags and the visibility refresh,
// the option languages, the debug fast mode, logs, wait flags, the deliberate
// debug faults (through the test hook), display settings, safe areas, and
// the hand-over of loaded databases to their one owner.
#include "engine/appli/PSampleApplication.h"

#include "engine/appli/FWWinDX11Window.h"
#include "engine/appli/amaApplicationConfig.h"
#include "engine/appli/amaCameraManager.h"
#include "engine/appli/amaDatabaseCallbacks.h"
#include "engine/appli/amaEnvironment.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/visibility/dreTraversalRefreshHelperVisibility.h"
#include "engine/display/displayrender/visibility/dreTraversalRefreshObjectVisibility.h"
#include "engine/display/displayvideo/dviVideoPlayer.h"
#include "engine/gui/gumGuiManager.h"
#include "engine/physic/phPhysicsManager.h"
#include "engine/world/worldcore/wcoErrorManager.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"

#include "PSampleApplicationTestSupport.h"
#include "tests/engine/world/wgaLevelTestSupport.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// What the language change calls, in order.
std::vector<std::string> s_calls;

// Writes to the same list as RefreshingGui, so the order between the game's two calls and the
// GUI's refresh can be checked in one comparison.
class LanguageGame : public AppTest::RecordingGame
{
public:
    void beforeLanguageChange() override { s_calls.push_back("game before"); }
    void afterLanguageChange() override { s_calls.push_back("game after"); }
};

// Replaces the refresh by a note in the shared list; its place there shows whether the texts are
// refreshed between the game's two calls.
class RefreshingGui : public Tarvel::gumGuiManager
{
public:
    void refreshTexts() override { s_calls.push_back("gui refresh"); }
};

// Collects application events in the order they arrive. The test only constructs it, so being
// alive is enough to receive them. Events of other categories are dropped, which lets the tests
// compare exact counts.
class EventRecorder : public Tarvel::wgaEngineEventListener
{
public:
    void onEngineEvent(const Tarvel::tviEvent& event) override
    {
        if (event.category == Tarvel::WGA_EVENT_CATEGORY_APPLICATION)
            m_events.push_back(event);
    }
    std::vector<Tarvel::tviEvent> m_events;
};

// At namespace scope because the hook below is a lambda without captures and can reach only static
// data.
std::vector<int32_t> s_faults;

// Reaches the application mostly as the engine service interface does: a property is set by its
// name through m_engine, and the effect is read from the application, a manager or the level. Many
// targets are process-wide instances which a test creates, publishes and takes back itself; the
// fixture handles only the application, the level manager, the configuration, the database owners
// and the fault hook.
class PSampleApplicationServicesTest : public InitialiseTest::KitFixture
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        Tarvel::wgaLevelManager::s_create();
        Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        m_application = std::make_unique<PSampleApplication>();
        m_engine = std::make_unique<Tarvel::appTarvelInterface>(m_application.get());
        wgaTest::startWorkers();
        // The two lists are outside the fixture and keep their contents from one test to the next
        // unless cleared.
        s_calls.clear();
        s_faults.clear();
    }
    // The interface was built on the application's raw pointer and so goes before it, and the
    // application before the level manager. The owner table and the fault hook are static: left
    // alone, they would still lead to a finished test's callbacks.
    void TearDown() override
    {
        m_engine.reset();
        m_application.reset();
        wgaTest::destroyLevelManager();
        Tarvel::amaApplicationConfig::s_get().reset();
        Tarvel::amaDatabaseCallbacks::s_resetOwners();
        PSampleApplication::s_setDebugFaultHook(nullptr);
        KitFixture::TearDown();
    }

    // An unknown name would leave the value false, so the call itself is checked too; otherwise a
    // misspelt property would pass as switched off.
    bool readBool(const char* name)
    {
        bool value = false;
        EXPECT_TRUE(m_engine->getBoolProperty(name, value)) << name;
        return value;
    }

    std::unique_ptr<PSampleApplication> m_application;
    std::unique_ptr<Tarvel::appTarvelInterface> m_engine;
};

TEST_F(PSampleApplicationServicesTest, EachDebugViewPropertySetsAndClearsItsOwnBit)
{
    // Each entry holds a bit's position, not its mask: position 4 stands for the value 16. The
    // positions have gaps, so they cannot be derived from the order of the table.
    const struct
    {
        const char* name;
        uint32_t bit;
    } cases[] = {{"VIEWDEBUG\\DebugDrawEnable", 0},
                 {"VIEWDEBUG\\DebugDrawText", 2},
                 {"VIEWDEBUG\\DebugDrawInFrontOfEverything", 3},
                 {"VIEWDEBUG\\LightRange", 4},
                 {"VIEWDEBUG\\ShadowCastingLights", 5},
                 {"PHYSICDEBUG\\PhysicCapsules", 6},
                 {"VIEWDEBUG\\LinkStreamingZonesToTriggers", 7},
                 {"VIEWDEBUG\\LinkStreamingZonesToObjects", 8},
                 {"VIEWDEBUG\\AllShadowCastingLights", 9},
                 {"VIEWDEBUG\\DrawPolygonShapeParts", 14},
                 {"VIEWDEBUG\\ShowVisibleLights", 15},
                 {"VIEWDEBUG\\ShowVisibleParticles", 17}};
    EXPECT_EQ(0u, m_application->getDebugViewFlags());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(readBool(c.name));
        ASSERT_TRUE(m_engine->setBoolProperty(c.name, true));
        // Compares the whole word and not just the one bit, so a property that also touched a
        // neighbour would fail. For ShowVisibleParticles the word must be 1 << 17 = 131072.
        EXPECT_EQ(1u << c.bit, m_application->getDebugViewFlags());
        EXPECT_TRUE(readBool(c.name));
        // Cleared again before the next case, which relies on starting from 0.
        ASSERT_TRUE(m_engine->setBoolProperty(c.name, false));
        EXPECT_EQ(0u, m_application->getDebugViewFlags());
    }
    // Unknown names and other types are refused, the value untouched.
    bool value = true;
    // The value starts as true, so a getter that wrote a default before refusing would be noticed
    // below.
    EXPECT_FALSE(m_engine->getBoolProperty("VIEWDEBUG\\Nothing", value));
    EXPECT_FALSE(m_engine->setBoolProperty("VIEW\\FOV", true));
    EXPECT_FALSE(m_engine->getBoolProperty(nullptr, value));
    EXPECT_TRUE(value);
    int32_t index = 7;
    // The property exists but is a bool; asking for it as an integer is refused and the 7 stays.
    EXPECT_FALSE(m_engine->getIntProperty("VIEWDEBUG\\DebugDrawEnable", index));
    EXPECT_EQ(7, index);
}

TEST_F(PSampleApplicationServicesTest, DebugDrawingRefreshesTheCurrentLevelsVisibilityOnce)
{
    // The counter belongs to the class and keeps running across tests, so only the difference from
    // this start value means anything.
    const uint32_t before = Tarvel::dreTraversalRefreshObjectVisibility::s_getRunCount();
    // Without a level nothing is walked.
    m_application->setDebugDrawEnabled(true);
    EXPECT_EQ(before, Tarvel::dreTraversalRefreshObjectVisibility::s_getRunCount());
    // Back to off, so that the switch with a level loaded starts from cleared flags.
    m_application->setDebugDrawEnabled(false);

    AppTest::RecordingGame game;
    ASSERT_TRUE(Tarvel::amaApplicationConfig::s_get().applyArgument("data/scene.pgz"));
    ASSERT_TRUE(m_application->startLevel());
    // startLevel also returns true when it makes no level, so the current level is checked
    // separately.
    ASSERT_NE(0u, Tarvel::wgaLevelManager::s_getCurrentLevelId());
    ASSERT_TRUE(m_engine->setBoolProperty("VIEWDEBUG\\DebugDrawEnable", true));
    EXPECT_EQ(before + 1, Tarvel::dreTraversalRefreshObjectVisibility::s_getRunCount());
    EXPECT_EQ(1u, m_application->getDebugViewFlags());
    ASSERT_TRUE(m_engine->setBoolProperty("VIEWDEBUG\\ShowVisibleParticles", true));
    // Not every debug view flag causes a walk: this one is only stored, and the count stays where
    // debug drawing left it.
    EXPECT_EQ(before + 1, Tarvel::dreTraversalRefreshObjectVisibility::s_getRunCount()) << "bit 17 only";
    EXPECT_EQ(1u | (1u << 17), m_application->getDebugViewFlags());

    // The walk reads the application's flags: with the placement helpers'
    // bit, debug drawing shows them and switching it off hides them again.
    Tarvel::dnoGraphicModel* marker = nullptr;
    {
        Tarvel::wgaLevelLock lock(Tarvel::wgaLevelManager::s_getCurrentLevelId());
        ASSERT_NE(nullptr, lock.getLevel());
        marker = wgaTest::detail::addObject<Tarvel::dnoGraphicModel>(
            *lock.getLevel()->getDatabase(), &Tarvel::dnoGraphicModel::s_element, "hpr_gp_marker");
        ASSERT_NE(nullptr, marker);
        // Hung under the scene root so that the walk over the level's tree reaches it.
        lock.getLevel()->getSceneRoot()->addChild(marker);
    }
    constexpr uint32_t c_gameHideBit = Tarvel::dreTraversalRefreshHelperVisibility::c_gameHideBit;
    // Starts hidden with exactly this bit, so the whole mask can be compared: 0 when shown, the
    // bit when hidden.
    marker->setNodeMask(c_gameHideBit);
    // Setting bit 10 directly only stores it. The marker changes no sooner than the next walk,
    // which switching debug drawing starts.
    m_application->setDebugViewFlag(10, true);
    EXPECT_EQ(c_gameHideBit, marker->getNodeMask()) << "no refresh of its own";
    m_application->setDebugDrawEnabled(true);
    EXPECT_EQ(0u, marker->getNodeMask());
    // Bit 10 is still set here and the marker is hidden all the same: it shows only while both
    // flags are on.
    m_application->setDebugDrawEnabled(false);
    EXPECT_EQ(c_gameHideBit, marker->getNodeMask());
}

TEST_F(PSampleApplicationServicesTest, OptionLanguagesAreIndicesIntoTheSixLanguageTable)
{
    Tarvel::amaEnvironment* environment = Tarvel::amaEnvironment::s_instance;
    ASSERT_NE(nullptr, environment);
    int32_t index = -1;
    // The environment accepts a language that the option table lacks. Reading the option then
    // falls back to a fixed index, which differs between text (1) and voice (0).
    ASSERT_TRUE(environment->setTextLanguage("jpn"));
    ASSERT_TRUE(environment->setVoiceLanguage("jpn"));
    ASSERT_TRUE(m_engine->getIntProperty("OPTION\\TextLanguage", index));
    EXPECT_EQ(1, index) << "a text language outside the table";
    ASSERT_TRUE(m_engine->getIntProperty("OPTION\\VoiceLanguage", index));
    EXPECT_EQ(0, index) << "a voice language outside the table";
    ASSERT_TRUE(environment->setTextLanguage("usa"));
    ASSERT_TRUE(m_engine->getIntProperty("OPTION\\TextLanguage", index));
    EXPECT_EQ(5, index);

    LanguageGame game;
    auto* gui = new RefreshingGui();
    Tarvel::gumGuiManager::s_instance = gui;
    // Made after the direct changes above, so only changes made through the options are counted.
    EventRecorder events;
    ASSERT_TRUE(m_engine->setIntProperty("OPTION\\TextLanguage", 2));
    EXPECT_STREQ("ger", environment->getTextLanguage());
    ASSERT_EQ(1u, events.m_events.size());
    EXPECT_EQ(Tarvel::WGA_EVENT_TEXT_LANGUAGE_CHANGED, events.m_events[0].id);
    // The event carries the option index, 2, and not the language code "ger".
    EXPECT_EQ(2, events.m_events[0].value);
    // The game is told before and after, with the GUI's refresh between, so that the second call
    // finds the texts already refreshed.
    EXPECT_EQ((std::vector<std::string>{"game before", "gui refresh", "game after"}), s_calls);

    // The current language again, or an index outside 0..5: nothing.
    for (int32_t same : {2, 6, -1})
        m_engine->setIntProperty("OPTION\\TextLanguage", same);
    // Both counts are running totals: one event and three calls are still those of the change to
    // index 2.
    EXPECT_EQ(1u, events.m_events.size());
    EXPECT_EQ(3u, s_calls.size());
    EXPECT_STREQ("ger", environment->getTextLanguage());

    ASSERT_TRUE(m_engine->setIntProperty("OPTION\\VoiceLanguage", 4));
    EXPECT_STREQ("spa", environment->getVoiceLanguage());
    // The second event in total, so the voice change sent exactly one. An index past the table's
    // end, 6, adds none below.
    ASSERT_EQ(2u, events.m_events.size());
    EXPECT_EQ(Tarvel::WGA_EVENT_VOICE_LANGUAGE_CHANGED, events.m_events[1].id);
    EXPECT_EQ(4, events.m_events[1].value);
    m_engine->setIntProperty("OPTION\\VoiceLanguage", 6);
    EXPECT_STREQ("spa", environment->getVoiceLanguage());
    EXPECT_EQ(2u, events.m_events.size());

    // Unpublished before it is deleted, so that nothing can reach the GUI through the pointer in
    // between.
    Tarvel::gumGuiManager::s_instance = nullptr;
    delete gui;
}

TEST_F(PSampleApplicationServicesTest, DebugSwitchesReachTheManagers)
{
    auto* renderer = new Tarvel::dreRenderManager();
    ASSERT_NE(nullptr, renderer->getPostProcManager());
    // Belongs to the render manager and is valid only until that is deleted at the end of the
    // test.
    Tarvel::drePostProcManager& postProc = *renderer->getPostProcManager();
    auto* animation = new Tarvel::danAnimationManager();
    auto* physics = new Tarvel::phPhysicsManager();
    Tarvel::dreRenderManager::s_instance = renderer;
    Tarvel::danAnimationManager::s_instance = animation;
    Tarvel::phPhysicsManager::s_instance = physics;

    // One property reaches three managers: it switches off the 3D effects (in the manager and in
    // its renderer, which is also asked to refresh) and the clothing, and puts the animation's
    // level of detail at mode 0 with a radius of 1.
    ASSERT_TRUE(m_engine->setBoolProperty("DEBUG\\DebugFastMode", true));
    EXPECT_TRUE(readBool("DEBUG\\DebugFastMode"));
    EXPECT_FALSE(renderer->is3DEffectsEnabled());
    EXPECT_FALSE(renderer->getRenderer()->is3DEffectsEnabled());
    EXPECT_TRUE(renderer->getRenderer()->isRefreshRequested());
    EXPECT_EQ(0, animation->getLodMode());
    EXPECT_EQ(1.0f, Tarvel::danAnimationManager::s_lodHighRadius);
    EXPECT_FALSE(physics->isClothingEnabled());
    ASSERT_TRUE(m_engine->setBoolProperty("DEBUG\\DebugFastMode", false));
    EXPECT_TRUE(renderer->is3DEffectsEnabled());
    EXPECT_EQ(2, animation->getLodMode());
    // Switching fast mode off writes fixed values and does not bring back earlier ones: the radius
    // becomes 1000, not the 15000 put back at the end of this test.
    EXPECT_EQ(1000.0f, Tarvel::danAnimationManager::s_lodHighRadius);
    EXPECT_TRUE(physics->isClothingEnabled());

    ASSERT_TRUE(m_engine->setBoolProperty("VIEWDEBUG\\SplitDistances", true));
    // The property has no flag of its own to check here: it shows up as value 20 in the
    // post-processing debug view, and switching it off returns that to 0.
    EXPECT_EQ(20, postProc.getVisualizeDebug());
    EXPECT_TRUE(readBool("VIEWDEBUG\\SplitDistances"));
    ASSERT_TRUE(m_engine->setBoolProperty("VIEWDEBUG\\SplitDistances", false));
    EXPECT_EQ(0, postProc.getVisualizeDebug());

    for (const char* name : {"RENDER\\WaitRenderToEndFrame", "RENDER\\WaitFullAnimateBeforeRender"})
    {
        ASSERT_TRUE(m_engine->setBoolProperty(name, true));
        EXPECT_TRUE(readBool(name));
    }
    // Read from the application as well, which shows that the names lead to these two flags. They
    // are left on because the application is discarded after the test.
    EXPECT_TRUE(m_application->getWaitRenderToEndFrame());
    EXPECT_TRUE(m_application->getWaitFullAnimateBeforeRender());

    ASSERT_TRUE(m_engine->setBoolProperty("DEBUG\\EnableLogsAndErrors", false));
    EXPECT_FALSE(readBool("DEBUG\\EnableLogsAndErrors"));
    EXPECT_FALSE(Tarvel::wcoErrorManager::s_getInstance()->getErrorsEnabled());
    // Both managers are reached through their own instances and not made by this test, so the
    // switch is left on for whatever runs next.
    ASSERT_TRUE(m_engine->setBoolProperty("DEBUG\\EnableLogsAndErrors", true));
    EXPECT_TRUE(Tarvel::wcoLogManager::s_getInstance()->getLogsEnabled());
    EXPECT_TRUE(Tarvel::wcoErrorManager::s_getInstance()->getErrorsEnabled());

    // Without a level the level switches read false and change nothing.
    for (const char* name : {"GAME\\EnableStreaming", "RENDER\\EnableOcclusionCulling"})
    {
        // The setter still returns true: that tells that the name is known, not that anything
        // changed. Reading back is the only way to see the difference.
        ASSERT_TRUE(m_engine->setBoolProperty(name, true));
        EXPECT_FALSE(readBool(name));
    }
    // Without a camera manager the view properties answer nothing.
    float value = 3.0f;
    // Here the getter itself refuses, unlike the level switches above, and the 3 shows that the
    // output is not written.
    EXPECT_FALSE(m_engine->getFloatProperty("VIEW\\FOV", value));
    EXPECT_EQ(3.0f, value);

    Tarvel::dreRenderManager::s_instance = nullptr;
    Tarvel::danAnimationManager::s_instance = nullptr;
    // A static member: deleting the manager does not reset it, so it is set by hand.
    Tarvel::danAnimationManager::s_lodHighRadius = 15000.0f;
    Tarvel::phPhysicsManager::s_instance = nullptr;
    delete renderer;
    delete animation;
    delete physics;
}

TEST_F(PSampleApplicationServicesTest, DebugFaultsAreCausedOnPurposeAndTheWatchdogNeverRuns)
{
    // The hook receives the fault's code in place of the fault, which is why the process survives
    // all four requests.
    PSampleApplication::s_setDebugFaultHook([](int32_t fault) { s_faults.push_back(fault); });
    for (const char* name :
         {"DEBUG\\ForceSleep", "DEBUG\\ForceMemoryCrash", "DEBUG\\ForceCrash", "DEBUG\\ForceCrashFullDump"})
        ASSERT_TRUE(m_engine->setBoolProperty(name, true));
    // Each property causes exactly one fault with a code of its own, in the order requested.
    EXPECT_EQ(
        (std::vector<int32_t>{PSampleApplication::DEBUG_FAULT_SLEEP, PSampleApplication::DEBUG_FAULT_MEMORY,
                              PSampleApplication::DEBUG_FAULT_CRASH, PSampleApplication::DEBUG_FAULT_CRASH_FULL_DUMP}),
        s_faults);

    EXPECT_FALSE(readBool("DEBUG\\WatchdogStarted"));
    // Accepted as a known property, yet it reads false afterwards; a caller must not take the true
    // result as a running watchdog.
    ASSERT_TRUE(m_engine->setBoolProperty("DEBUG\\WatchdogStarted", true));
    EXPECT_FALSE(readBool("DEBUG\\WatchdogStarted")) << "nothing starts the watchdog";

    // The debug video plays "video_01" with its sound track; the engine's
    // player cannot play it, and nothing is kept.
    EXPECT_FALSE(m_engine->playVideo("video_01", "video_01"));
    // The setter succeeds although the playback fails. Reading gives false because no video is
    // being held.
    ASSERT_TRUE(m_engine->setBoolProperty("RENDER\\DebugVideo", true));
    EXPECT_FALSE(readBool("RENDER\\DebugVideo"));
}

TEST_F(PSampleApplicationServicesTest, ViewPropertiesReadAndWriteTheCurrentCamera)
{
    auto* cameras = new Tarvel::amaCameraManager();
    Tarvel::amaCameraManager::s_instance = cameras;
    // Made without a database, which is enough because the properties touch only its projection.
    // It outlives the camera manager, deleted at the end, so the manager never holds a dead
    // camera.
    PSSG::PCameraNode camera(nullptr, "camera");
    cameras->setCurrentCamera(&camera);
    ASSERT_TRUE(m_engine->setFloatProperty("VIEW\\NearPlane", 0.5f));
    ASSERT_TRUE(m_engine->setFloatProperty("VIEW\\FarPlane", 900.0f));
    ASSERT_TRUE(m_engine->setFloatProperty("VIEW\\FOV", 60.0f));
    // The aspect can be read, as below, but a write is refused.
    EXPECT_FALSE(m_engine->setFloatProperty("VIEW\\Aspect", 2.0f)) << "read-only";
    // Read straight from the camera and not through the property, so a setter and getter that
    // shared one mistake would not hide it.
    EXPECT_EQ(0.5f, camera.getProjection().m_nearPlane);
    EXPECT_EQ(900.0f, camera.getProjection().m_farPlane);
    float value = 0.0f;
    ASSERT_TRUE(m_engine->getFloatProperty("VIEW\\FOV", value));
    EXPECT_EQ(60.0f, value);
    ASSERT_TRUE(m_engine->getFloatProperty("VIEW\\Aspect", value));
    EXPECT_EQ(camera.getProjection().m_parameters[PSSG::PCameraProjection::c_aspect], value);
    Tarvel::amaCameraManager::s_instance = nullptr;
    delete cameras;
}

TEST_F(PSampleApplicationServicesTest, SafeAreasKeepNinetyFivePercentTruncated)
{
    int32_t area[4] = {};
    PSampleApplication::s_titleSafeArea(2560, 1440, area);
    // The values are left, top, width and height: 2560 * 0.95 = 2432 leaves 128, or 64 on each
    // side, and 1440 * 0.95 = 1368 leaves 72, or 36 each.
    EXPECT_EQ((std::vector<int32_t>{64, 36, 2432, 1368}), std::vector<int32_t>(area, area + 4));
    PSampleApplication::s_titleSafeArea(1920, 1080, area);
    EXPECT_EQ((std::vector<int32_t>{48, 27, 1824, 1026}), std::vector<int32_t>(area, area + 4));
    PSampleApplication::s_titleSafeArea(1366, 768, area);
    // A size that does not divide evenly: 1366 * 0.95 = 1297.7 becomes 1297 and 768 * 0.95 = 729.6
    // becomes 729. The margins are cut as well, so 34 + 1297 + 34 = 1365 falls one short of the
    // full width.
    EXPECT_EQ((std::vector<int32_t>{34, 19, 1297, 729}), std::vector<int32_t>(area, area + 4));
    // Without a device the outputs stay as they were.
    int32_t left = -5, top = -5, right = -5, bottom = -5;
    EXPECT_FALSE(m_application->getSafeArea(0, &left, &top, &right, &bottom));
    // Four untouched values add up to -20, and adding 15 gives -5 again.
    EXPECT_EQ(-5, left + top + right + bottom + 15);
}

TEST_F(PSampleApplicationServicesTest, DisplaySettingsGoToTheWindow)
{
    int32_t width = 0, height = 0, monitor = 0, mode = 0, swap = 0;
    EXPECT_FALSE(m_application->isWindowed()) << "no window";
    EXPECT_FALSE(m_application->getWindowDisplaySettings(&width, &height, &monitor, &mode, &swap));
    // Constructing the window is enough for the application to find it; it is never handed over.
    // The handle is a made-up value, as in the start-up tests.
    FWWinDX11Window window(reinterpret_cast<void*>(0x1234), PSSG::PRenderDisplaySettings());
    EXPECT_TRUE(m_application->isWindowed());
    m_application->changeWindowDisplaySettings(1600, 900, 0, FW_DISPLAY_WINDOWED, 1);
    ASSERT_TRUE(m_application->getWindowDisplaySettings(&width, &height, &monitor, &mode, &swap));
    EXPECT_EQ(1600, width);
    EXPECT_EQ(900, height);
    EXPECT_EQ(FW_DISPLAY_WINDOWED, mode);
    EXPECT_EQ(1, swap);
    EXPECT_TRUE(m_application->isWindowed());
    // Changed on the window itself, past the application, whose answer still follows: it asks the
    // window each time and keeps no copy.
    window.setClientSize(1600, 900, 0, FW_DISPLAY_EXCLUSIVE_FULLSCREEN);
    EXPECT_FALSE(m_application->isWindowed());
}

// A database holding one object of each given type.
PSSG::PDatabase* databaseWith(const char* name, std::initializer_list<const PSSG::PElement*> types)
{
    // Returned to the caller, who has to delete it.
    auto* database = new PSSG::PDatabase(name, nullptr);
    int32_t counter = 0;
    for (const PSSG::PElement* type : types)
    {
        // Objects are named by their position in the list, starting with "object0"; the
        // scene-object lookup at the end finds its node by that name.
        const std::string objectName = "object" + std::to_string(counter++);
        PSSG::PObject* object = database->createObject(type, objectName.c_str(), nullptr);
        EXPECT_NE(nullptr, object);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, database->addObject(object));
    }
    return database;
}

TEST_F(PSampleApplicationServicesTest, ALoadedDatabaseGoesToItsFirstOwnerOnly)
{
    using Tarvel::amaDatabaseCallbacks;
    // Every case but the empty one lists a texture first, so neither the order of the objects nor
    // the mere presence of a texture decides. The first two cases hold the same types and differ
    // only in name: with ".kle" in it, the database goes to the textures and not to the scene.
    const struct
    {
        const char* name;
        std::initializer_list<const PSSG::PElement*> types;
        Tarvel::amaEDatabaseOwner owner;
    } cases[] = {
        {"scene.pgz", {&PSSG::PTexture::s_element, &PSSG::PRootNode::s_element}, Tarvel::AMA_DATABASE_OWNER_SCENE},
        {"state.kle.pgz",
         {&PSSG::PTexture::s_element, &PSSG::PRootNode::s_element},
         Tarvel::AMA_DATABASE_OWNER_TEXTURES},
        {"anims.pgz",
         {&PSSG::PTexture::s_element, &PSSG::PAnimationSet::s_element},
         Tarvel::AMA_DATABASE_OWNER_ANIMATION_SETS},
        {"blocks.pgz",
         {&PSSG::PTexture::s_element, &PSSG::PDataBlock::s_element},
         Tarvel::AMA_DATABASE_OWNER_DATA_BLOCKS},
        {"empty.pgz", {}, Tarvel::AMA_DATABASE_OWNER_NONE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PSSG::PDatabase* database = databaseWith(c.name, c.types);
        // The call only names the owner and leaves the database alive, so it is still the test's
        // to delete.
        EXPECT_EQ(c.owner, amaDatabaseCallbacks::s_onDatabaseLoaded(database));
        delete database;
    }

    // A layer's patch renderers (data blocks stand in for them here) come
    // before the textures of the same database: only that layer hears of it.
    static std::vector<std::string> handed;
    // Static because the callbacks have no captures, and therefore cleared in case the test is
    // repeated in the same process.
    handed.clear();
    // The same type gave the data block owner in the cases above. Registered for the patches as
    // well, it goes to them, so they come before the data blocks too.
    amaDatabaseCallbacks::s_setOwner(Tarvel::AMA_DATABASE_OWNER_PARTICLE_PATCHES, &PSSG::PDataBlock::s_element,
                                     [](PSSG::PDatabase*) { handed.push_back("particles"); });
    amaDatabaseCallbacks::s_setOwner(Tarvel::AMA_DATABASE_OWNER_TEXTURES, &PSSG::PTexture::s_element,
                                     [](PSSG::PDatabase*) { handed.push_back("textures"); });
    PSSG::PDatabase* database = databaseWith("fx.pgz", {&PSSG::PTexture::s_element, &PSSG::PDataBlock::s_element});
    EXPECT_EQ(Tarvel::AMA_DATABASE_OWNER_PARTICLE_PATCHES, amaDatabaseCallbacks::s_onDatabaseLoaded(database));
    // The list shows that one callback ran; the texture owner is registered and the database does
    // hold a texture, but it is not called.
    EXPECT_EQ(std::vector<std::string>{"particles"}, handed);
    delete database;

    // The scene-object lookup walks up to none in a tree without one.
    database = databaseWith("plain.pgz", {&PSSG::PRootNode::s_element});
    // The cast relies on "object0" being the root node, the only object in this database.
    auto* root = static_cast<PSSG::PNode*>(database->link("object0"));
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(nullptr, amaDatabaseCallbacks::s_findSceneObject(root));
    // A null node is accepted and gives the same answer as a tree without a scene object, so
    // callers need not check first.
    EXPECT_EQ(nullptr, amaDatabaseCallbacks::s_findSceneObject(nullptr));
    delete database;
}
} // namespace
