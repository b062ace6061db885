// The start level, the viewer level of a scene database, the game start,
// the camera controls and the teleports.
#include "engine/appli/PSampleApplication.h"

#include "engine/appli/amaApplicationConfig.h"
#include "engine/appli/amaCameraManager.h"
#include "engine/appli/amaPickerManager.h"
#include "engine/gui/gumGuiManager.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "engine/world/worldinput/winpCommandManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/nodes/PSSGRootNode.h"

#include "PSampleApplicationTestSupport.h"
#include "tests/engine/world/wgaLevelTestSupport.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Runs the application's level, camera and teleport functions against a real level manager, with a
// recording game noting what would reach the gameplay library. A test names a level in the
// configuration, calls the application, then checks the recorded calls and the level found through
// its lock. The configuration, the application type and the managers' instance pointers are
// process-wide, so whatever a test sets there has to be put back before the next one runs.
class PSampleApplicationLevelTest : public InitialiseTest::KitFixture
{
protected:
    // A failed initialisation ends the set-up here and gtest skips the test body, but TearDown
    // still runs, so it has to cope with an application that was not made.
    void SetUp() override
    {
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        Tarvel::wgaLevelManager::s_create();
        Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        m_application = std::make_unique<PSampleApplication>();
        wgaTest::startWorkers();
    }
    // The application goes first, while the level manager it works with still exists, and the
    // kit's own tear-down comes last. The configuration and application type would otherwise leak
    // into the next test.
    void TearDown() override
    {
        m_application.reset();
        wgaTest::destroyLevelManager();
        Tarvel::amaApplicationConfig::s_get().reset();
        Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        KitFixture::TearDown();
    }

    // The command line's level, applied after construction as the start-up
    // does.
    void nameLevel(const char* name) { ASSERT_TRUE(Tarvel::amaApplicationConfig::s_get().applyArgument(name)); }

    // Held by pointer so that TearDown can destroy it before the level manager; a plain member
    // would live until after KitFixture::TearDown.
    std::unique_ptr<PSampleApplication> m_application;
};

TEST_F(PSampleApplicationLevelTest, LevelStateFilesGoToTheGameplayLibraryAsGiven)
{
    // One start with the exact list of calls the game must receive, in order.
    struct Case
    {
        const char* m_name;
        CommonCore::tvEApplicationType m_type;
        bool m_directLoad;
        std::vector<std::string> m_calls;
    };
    // A game start without direct load starts with the state; direct load, or the editor, only
    // loads it. The extension is passed with its case kept (".KLE" stays upper case), and
    // levelGiven carries 1 for the game and 0 for the editor.
    const Case cases[] = {
        {"test.KLE", CommonCore::tvApplicationType_Game, false, {"levelGiven 1", "startWithLevelState test.KLE .KLE"}},
        {"maps/a.kletxt",
         CommonCore::tvApplicationType_Game,
         true,
         {"levelGiven 1", "loadLevelState maps/a.kletxt .kletxt"}},
        {"test.kle", CommonCore::tvApplicationType_Editor, false, {"levelGiven 0", "loadLevelState test.kle .kle"}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        // The level name and the direct-load switch of the previous case would otherwise still be
        // set.
        Tarvel::amaApplicationConfig::s_get().reset();
        Tarvel::wcoPlatform::setApplicationType(test.m_type);
        nameLevel(test.m_name);
        Tarvel::amaApplicationConfig::s_get().set(Tarvel::AMA_SWITCH_DIRECT_LOAD, test.m_directLoad);
        // Made anew for each case, so its call list starts empty and can be compared whole.
        AppTest::RecordingGame game;
        EXPECT_TRUE(m_application->startLevel());
        EXPECT_EQ(test.m_calls, game.m_calls);
        EXPECT_EQ(0u, Tarvel::wgaLevelManager::s_getCurrentLevelId()) << "the game loads level states itself";
    }
}

TEST_F(PSampleApplicationLevelTest, SceneDatabaseBecomesAViewerLevelWithOneLight)
{
    nameLevel("data/scene.pgz");
    AppTest::RecordingGame game;
    ASSERT_TRUE(m_application->startLevel());
    // The exact list shows that no level state call follows: for a scene database the application
    // builds the level itself.
    EXPECT_EQ((std::vector<std::string>{"levelGiven 1"}), game.m_calls);

    // Held to the end of the test, because the level, database and node pointers below are all
    // reached through it.
    Tarvel::wgaLevelLock lock(Tarvel::wgaLevelManager::s_getCurrentLevelId());
    Tarvel::wgaLevel* level = lock.getLevel();
    ASSERT_NE(nullptr, level);
    // The level takes the scene's path with the extension replaced: "data/scene.pgz" becomes
    // "data/scene.kle".
    EXPECT_STREQ("data/scene.kle", level->getFileName());
    PSSG::PDatabase* database = level->getDatabase();
    ASSERT_NE(nullptr, database);
    PSSG::PRootNode* root = PSSG::PRootNode::getFirstRootNode(database);
    ASSERT_NE(nullptr, root);

    // The model (named after the file) and the light hang under the scene
    // root; the light lights it.
    PSSG::PObject* model = database->link("scene-graMod");
    ASSERT_NE(nullptr, model);
    EXPECT_EQ(root, static_cast<PSSG::PNode*>(model)->getParent());
    ASSERT_EQ(1u, root->getLightCount());
    PSSG::PLightNode* light = root->getLight(0);
    EXPECT_STREQ("viewerLight", light->getName());
    EXPECT_EQ(root, light->getParent());
    EXPECT_FLOAT_EQ(1.0f, light->m_intensity);
    EXPECT_FLOAT_EQ(1e19f, light->m_attenuation);
    for (float channel : light->m_color)
        EXPECT_FLOAT_EQ(1.0f, channel);
    // Row 3 of the matrix is the translation. The light is a direct child of the root, so its
    // local matrix already gives its place relative to the scene.
    const PSSG::PVector4& position = light->getLocalMatrix().m_rows[3];
    EXPECT_FLOAT_EQ(-1000.0f, position.x);
    EXPECT_FLOAT_EQ(1000.0f, position.y);
    EXPECT_FLOAT_EQ(1000.0f, position.z);
    EXPECT_NE(light->getNodeMask(), static_cast<PSSG::PNode*>(model)->getNodeMask())
        << "only the light is exempt from the level's transform tracking";

    // The same scene again gets a level of its own.
    EXPECT_NE(level->getID(), m_application->createViewerLevel("data/scene.pgz"));
    // An empty name makes no level and gives 0, the same value that stands for "no current level".
    EXPECT_EQ(0u, m_application->createViewerLevel(""));
}

TEST_F(PSampleApplicationLevelTest, WithoutALevelOnlyTheEditorGetsAnEmptyOne)
{
    // A true result does not mean that a level exists: the game start succeeds here and the
    // current level stays 0.
    EXPECT_TRUE(m_application->startLevel());
    EXPECT_EQ(0u, Tarvel::wgaLevelManager::s_getCurrentLevelId()) << "the game waits for the gameplay library";

    // The same application object answers differently from here on, so startLevel reads the type
    // at each call and not once at construction.
    Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    EXPECT_TRUE(m_application->startLevel());
    Tarvel::wgaLevelLock lock(Tarvel::wgaLevelManager::s_getCurrentLevelId());
    ASSERT_NE(nullptr, lock.getLevel());
    EXPECT_STREQ("newlevel.kle", lock.getLevel()->getFileName());
    EXPECT_NE(nullptr, lock.getLevel()->getDatabase());
}

TEST_F(PSampleApplicationLevelTest, CameraControlsSwitchTheControlModeAndTheCommandInput)
{
    // Both managers are locals published through their instance pointers. The checks in this test
    // are all non-fatal, so a failed one does not skip the lines at the end that take the pointers
    // back.
    Tarvel::winpCommandManager commands;
    Tarvel::gumGuiManager gui;
    Tarvel::winpCommandManager::s_instance = &commands;
    Tarvel::gumGuiManager::s_instance = &gui;
    AppTest::RecordingGame game;

    m_application->enableFreeCam(true);
    EXPECT_TRUE(m_application->isFreeCam());
    EXPECT_TRUE(commands.hasFreeCamInput());
    EXPECT_EQ(1, commands.getInputMode(2)->m_first);
    EXPECT_EQ(2, commands.getInputMode(2)->m_second);

    // Called while the free camera is on, so that the switch back to the game's camera and input
    // can be seen.
    m_application->startGameSession();
    EXPECT_FALSE(m_application->isFreeCam());
    EXPECT_EQ(Tarvel::AMA_CAMERA_CONTROL_GAME, m_application->getControlMode().m_secondMode);
    EXPECT_FALSE(commands.hasFreeCamInput());
    EXPECT_EQ(0, commands.getInputMode(2)->m_first);
    EXPECT_EQ((std::vector<std::string>{"startGameSession"}), game.m_calls);

    // The paused free camera also stops game time and the GUI's input.
    m_application->enableFreeCamWithPause(true);
    EXPECT_TRUE(m_application->isFreeCam());
    EXPECT_TRUE(m_application->getDefaultParams().isPaused());
    EXPECT_FALSE(gui.isInputEnabled());
    // Leaving through the same function undoes both side effects, the pause and the blocked GUI
    // input.
    m_application->enableFreeCamWithPause(false);
    EXPECT_FALSE(m_application->getDefaultParams().isPaused());
    EXPECT_TRUE(gui.isInputEnabled());

    m_application->setEditorControls();
    EXPECT_EQ(Tarvel::AMA_CAMERA_CONTROL_FREE, m_application->getControlMode().m_secondMode);
    EXPECT_TRUE(m_application->isFreeCam());
    m_application->setGameControls();
    const Tarvel::amaControlMode& mode = m_application->getControlMode();
    EXPECT_EQ((std::vector<int32_t>{3, 2, 3, 2}),
              (std::vector<int32_t>{mode.m_flags, mode.m_secondMode, mode.m_moreFlags, mode.m_cameraMode}));

    // Values unlike any set before show that the mode is stored as given; with 1 in the last place
    // it counts as a free camera.
    m_application->setControlMode(Tarvel::amaControlMode{7, 8, 9, 1});
    EXPECT_EQ(7, m_application->getControlMode().m_flags);
    EXPECT_TRUE(m_application->isFreeCam());

    // The managers are destroyed when the test returns, so the pointers must not outlive them.
    Tarvel::winpCommandManager::s_instance = nullptr;
    Tarvel::gumGuiManager::s_instance = nullptr;
}

// A picker that hits whatever it is asked about at a fixed point.
class FixedPicker : public Tarvel::amaPickerManager
{
public:
    // Ignores origin, direction and length, so a target with z = 7 can only have come from the
    // picker.
    bool rayCastDirEditor(Tarvel::wgaLevel*, PSSG::PVector4* hit, const PSSG::PVector4&, const PSSG::PVector4&, float,
                          int32_t, int32_t, const uint32_t*) override
    {
        *hit = {5.0f, 6.0f, 7.0f, 1.0f};
        return true;
    }
};

TEST_F(PSampleApplicationLevelTest, TeleportTargetsWhatTheCameraLooksAtOrAThousandUnitsAhead)
{
    // The editor start gives an empty level whose database can take the camera and the hero.
    Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    ASSERT_TRUE(m_application->startLevel());
    AppTest::RecordingGame game;
    m_application->teleportPlayers();
    EXPECT_TRUE(game.m_teleports.empty()) << "without a camera there is no front";

    Tarvel::wgaLevelLock lock(Tarvel::wgaLevelManager::s_getCurrentLevelId());
    PSSG::PDatabase* database = lock.getLevel()->getDatabase();
    PSSG::PCameraNode* camera = nullptr;
    {
        // The write lock covers only the creation and is released before the application is called
        // again.
        PSSG::PDatabaseWriteLock write(database->getID(), false);
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        camera = static_cast<PSSG::PCameraNode*>(database->createObject(&PSSG::PCameraNode::s_element, "cam", &result));
        ASSERT_NE(nullptr, camera);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, database->addObject(camera));
    }
    // Placed at (10, 20, 30), its third axis pointing back along z (scaled:
    // the direction is normalised).
    PSSG::PMatrix4 placement = PSSG::PMatrix4::identity();
    // The axis (0, 0, 2) normalises to (0, 0, 1), and the camera looks the opposite way, along (0,
    // 0, -1).
    placement.m_rows[2] = {0.0f, 0.0f, 2.0f, 0.0f};
    placement.m_rows[3] = {10.0f, 20.0f, 30.0f, 1.0f};
    camera->setLocalMatrix(placement);
    Tarvel::amaCameraManager cameras;
    cameras.setCurrentCamera(camera);
    Tarvel::amaCameraManager::s_instance = &cameras;

    m_application->teleportPlayers();
    ASSERT_EQ(1u, game.m_teleports.size());
    const AppTest::RecordingGame::Teleport& ahead = game.m_teleports[0];
    EXPECT_EQ(lock.getLevel(), ahead.m_level);
    // From z = 30, a thousand units ahead is 30 - 1000 = -970. An axis left at length 2 would have
    // given -1970.
    EXPECT_EQ((std::vector<float>{10.0f, 20.0f, -970.0f}),
              (std::vector<float>{ahead.m_target[0], ahead.m_target[1], ahead.m_target[2]}));
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f, -1.0f}),
              (std::vector<float>{ahead.m_direction[0], ahead.m_direction[1], ahead.m_direction[2]}));
    EXPECT_EQ(lock.getLevel(), cameras.getLevel());

    FixedPicker picker;
    Tarvel::amaPickerManager::s_instance = &picker;
    m_application->teleportPlayers();
    ASSERT_EQ(2u, game.m_teleports.size());
    // With a picker that reports a hit, the hit point replaces the -970 of the call before.
    EXPECT_EQ(7.0f, game.m_teleports[1].m_target[2]);
    // Unpublished here, so the hero teleports below run with neither picker nor camera: their
    // target comes from the argument alone.
    Tarvel::amaPickerManager::s_instance = nullptr;
    Tarvel::amaCameraManager::s_instance = nullptr;

    // Keeping the hero's direction: (1, 0, 0) without a hero, else its first
    // axis, normalised.
    m_application->teleportKeepingHeroDirection({1.0f, 2.0f, 3.0f, 1.0f});
    ASSERT_EQ(3u, game.m_teleports.size());
    EXPECT_EQ(1.0f, game.m_teleports[2].m_direction[0]);
    EXPECT_EQ(2.0f, game.m_teleports[2].m_target[1]);
    {
        PSSG::PDatabaseWriteLock write(database->getID(), false);
        // The next call differs from the one above by this entity in the current level's database,
        // which is what changes the direction.
        auto* hero = new Tarvel::wacEntity(database, "pla_hero");
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, database->addObject(hero));
        auto* root = new PSSG::PNode(database, "pla_hero_root");
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, database->addObject(root));
        hero->setRootNode(root);
        // Turned a quarter about z and scaled: the hero faces +y.
        hero->setScale({3.0f, 3.0f, 3.0f, 0.0f});
        hero->setOrientation({0.0f, 0.0f, 90.0f, 0.0f});
    }
    m_application->teleportKeepingHeroDirection({0.0f, 0.0f, 0.0f, 1.0f});
    ASSERT_EQ(4u, game.m_teleports.size());
    // The quarter turn takes the first axis (1, 0, 0) to (0, 1, 0). Scaled by 3 it would be (0, 3,
    // 0), so the 1 also shows the normalising.
    EXPECT_EQ(1.0f, game.m_teleports[3].m_direction[1]);
}
} // namespace

namespace
{
// The debug switch "GAME\EnableStreaming" reaches the current level's
// streaming.
TEST_F(PSampleApplicationLevelTest, TheStreamingSwitchReachesTheCurrentLevel)
{
    EXPECT_FALSE(m_application->getStreamingEnabled()) << "no current level";
    Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    ASSERT_TRUE(m_application->startLevel());
    EXPECT_TRUE(m_application->getStreamingEnabled());
    m_application->setStreamingEnabled(false);
    EXPECT_FALSE(m_application->getStreamingEnabled());
    Tarvel::wgaLevelLock lock(Tarvel::wgaLevelManager::s_getCurrentLevelId());
    ASSERT_NE(nullptr, lock.getLevel());
    // Read from the level's own streaming manager, which shows that the switch does not stop at a
    // copy kept in the application.
    EXPECT_FALSE(lock.getLevel()->getStreamingManager()->isEnabled());
}
} // namespace
