// The game manager opens the gameplay library chosen by configuration from
// the engine's folder, hands its ginInit the engine service interface and
// drives the game through the game interface; without a library it does
// nothing. Stand-in libraries (tests/plugins) record what reaches the game.
#include "engine/world/worldgame/wgaGameManagerPC.h"

#include "engine/appli/appTarvelInterface.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "game/gamecore/gcoGameInterface.h"
#include "platform/win32/plLibrary.h"
#include "plugins/RecordingGame.h"
#include "tests/engine/world/wgaLevelTestSupport.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Tarvel
{
namespace
{
// Records the events that reach every listener.
class EventRecorder : public wgaEngineEventListener
{
public:
    void onEngineEvent(const tviEvent& event) override { m_events.push_back(event); }
    std::vector<tviEvent> m_events;
};

class wgaGameManagerPCTest : public InitialiseTest::KitFixture
{
protected:
    void SetUp() override
    {
        // The session is announced with a current level: a database.
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
        wgaLevelManager::s_create();
        wgaTest::startWorkers();
        m_manager = wgaGameManagerPC::s_create();
    }
    void TearDown() override
    {
        wgaTest::destroyLevelManager();
        wgaGameManagerPC::s_destroy();
        Platform::plSetLibraryFolder(nullptr);
        KitFixture::TearDown();
    }

    // Opens the library of (configuration, choice) from folder.
    void load(const char* folder, int32_t configuration, int32_t choice)
    {
        Platform::plSetLibraryFolder(folder);
        m_manager->changeDLLConfiguration(configuration, choice);
        m_manager->setEngineInterface(&m_engine);
        m_manager->loadGameServerDLL();
    }
    RecordingGameLog* log() const { return static_cast<RecordingGameLog*>(m_manager->getGameData()); }

    wgaGameManagerPC* m_manager = nullptr;
    appTarvelInterface m_engine{nullptr};
};
} // namespace

TEST(GameManagerNames, ChoiceAndConfigurationPickTheFile)
{
    struct Case
    {
        int32_t configuration;
        int32_t choice;
        const char* name;
    };
    const Case cases[] = {
        {3, 0, "Game.dll"},        {7, 0, "Game.dll"},       {-1, 0, "Game.dll"},       {0, 0, "GameD.dll"},
        {1, 0, "GameDO.dll"},      {2, 0, "GameP.dll"},      {0, 1, "GameServerD.dll"}, {1, 1, "GameServerDO.dll"},
        {2, 1, "GameServerP.dll"}, {3, 1, "GameServer.dll"}, {9, 1, "GameServer.dll"},  {0, 2, "Game.dll"},
        {1, -1, "Game.dll"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(wgaGameManagerPC::s_getDLLName(c.configuration, c.choice), c.name)
            << c.configuration << "/" << c.choice;

    wgaGameManagerPC manager;
    EXPECT_EQ(manager.getDLLConfig(), 3);
    EXPECT_EQ(manager.getDLLChoice(), 0);
    EXPECT_STREQ(manager.getGameServerDLLName(), "Game.dll");
    EXPECT_STREQ(manager.getGameClientDLLName(), "GameClient.dll");
    manager.changeDLLConfiguration(1, 1);
    EXPECT_STREQ(manager.getGameServerDLLName(), "GameServerDO.dll");
    EXPECT_STREQ(manager.getGameClientDLLName(), "GameClientDO.dll");
    manager.changeDLLConfiguration(5);
    EXPECT_STREQ(manager.getGameClientDLLName(), "GameClient.dll");
    EXPECT_FALSE(manager.isClientDLLLoaded());
}

TEST_F(wgaGameManagerPCTest, WithoutALibraryEveryCallDoesNothing)
{
    // A folder without any gameplay library.
    load(OMBRAL_TEST_PLUGIN_FOLDER "/none", 3, 0);
    EXPECT_FALSE(m_manager->isServerDLLLoaded());
    EXPECT_EQ(m_manager->getGameInterface(), nullptr);

    ASSERT_NE(0u, wgaTest::makeCurrentEmptyLevel("level.kle"));
    EventRecorder recorder;
    wcoClock clock;
    wgaLevel level("loose.kle", 0, 0);
    m_manager->gameFrameOperation0(&level, &clock);
    m_manager->gameFrameOperation2(&clock);
    m_manager->gameFrameOperation8(1, &clock, 2);
    m_manager->onEngineEvent(tviEvent());
    m_manager->startGameSessionEvents();
    EXPECT_TRUE(recorder.m_events.empty());
    // Closing without a library is harmless too.
    m_manager->destroyGameServerDLL();
    m_manager->unloadGameServerDLL();
}

TEST_F(wgaGameManagerPCTest, TheRealGameplayLibraryStartsAndEnds)
{
    load(OMBRAL_GAME_LIBRARY_FOLDER, 3, 0);
    ASSERT_TRUE(m_manager->isServerDLLLoaded());
    gcoGameInterface* game = m_manager->getGameInterface();
    ASSERT_NE(game, nullptr);
    // The engine service interface hands out the process's game.
    EXPECT_EQ(m_engine.getGameInterface(), game);

    // Loading again keeps the library and the game.
    m_manager->loadGameServerDLL();
    EXPECT_EQ(m_manager->getGameInterface(), game);

    wcoClock clock;
    wgaLevel level("level.kle", 0, 0);
    m_manager->gameFrameOperation3(&level, &clock);
    m_manager->gameFrameOperation10(&clock);

    // Ended and started again: the library may be loaded once more.
    m_manager->unloadGameServerDLL();
    EXPECT_FALSE(m_manager->isServerDLLLoaded());
    EXPECT_EQ(m_manager->getGameInterface(), nullptr);
    m_manager->loadGameServerDLL();
    EXPECT_NE(m_manager->getGameInterface(), nullptr);
    // s_destroy (TearDown) ends the game: the sanitizer sees no leak.
}

TEST_F(wgaGameManagerPCTest, ForwardersReachTheGameWithTheFrameAndTheLevel)
{
    load(OMBRAL_TEST_PLUGIN_FOLDER, 1, 1); // GameServerDO
    ASSERT_NE(m_manager->getGameInterface(), nullptr);
    RecordingGameLog* record = log();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_engine, &m_engine);

    wcoClock clock;
    clock.setGameTime(12.5);
    wgaLevel level("level.kle", 0, 0);
    m_manager->gameFrameOperation0(&level, &clock);
    m_manager->gameFrameOperation1(&level, &clock);
    m_manager->gameFrameOperation2(&clock);
    m_manager->gameFrameOperation3(&level, &clock);
    EXPECT_EQ(record->m_lastLevel, &level);
    m_manager->gameFrameOperation4(&level, &clock);
    m_manager->gameFrameOperation8(1, &clock, 2);
    m_manager->gameFrameOperation9(&level, &clock);
    m_manager->gameFrameOperation10(&clock);
    for (int32_t operation : {0, 1, 2, 3, 4, 8, 9, 10})
        EXPECT_EQ(record->m_frameCalls[operation], 1) << operation;
    EXPECT_EQ(record->m_lastGameTime, 12.5);
    // The level scope ends with the call.
    EXPECT_EQ(wgaGameContextBase::s_getCurrentLevel(), nullptr);

    // Every broadcast reaches the game as a copy, first argument 0.
    wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_APPLICATION, WGA_EVENT_MANAGERS_CREATED);
    EXPECT_EQ(record->m_events, 1);
    EXPECT_EQ(record->m_lastEventFirst, 0);
    EXPECT_EQ(record->m_lastEventCategory, WGA_EVENT_CATEGORY_APPLICATION);
}

TEST_F(wgaGameManagerPCTest, GameSessionIsAnnouncedOnlyWhenTheGameDoesNotWithALevel)
{
    load(OMBRAL_TEST_PLUGIN_FOLDER, 1, 1);
    RecordingGameLog* record = log();
    ASSERT_NE(record, nullptr);
    EventRecorder recorder;

    // No current level: the session starts, nothing is announced.
    m_manager->startGameSessionEvents();
    EXPECT_EQ(record->m_sessionStarts, 1);
    EXPECT_TRUE(recorder.m_events.empty());

    ASSERT_NE(0u, wgaTest::makeCurrentEmptyLevel("level.kle"));
    recorder.m_events.clear(); // the level's own events
    m_manager->startGameSessionEvents();
    ASSERT_EQ(recorder.m_events.size(), 1u);
    EXPECT_EQ(recorder.m_events[0].category, WGA_EVENT_CATEGORY_GAME);
    EXPECT_EQ(recorder.m_events[0].id, WGA_EVENT_GAME_SESSION_STARTED);
    EXPECT_EQ(record->m_lastEventId, WGA_EVENT_GAME_SESSION_STARTED) << "the game hears it too";

    record->m_announcesSession = true;
    m_manager->startGameSessionEvents();
    EXPECT_EQ(recorder.m_events.size(), 1u);
    EXPECT_EQ(record->m_sessionStarts, 3);
}

// A level asks the game for its two object tables and gives them back when
// it goes; preparing its animation trees asks the game what its characters
// need.
TEST_F(wgaGameManagerPCTest, LevelsTakeTheirObjectTablesAndTreeCountsFromTheGame)
{
    load(OMBRAL_TEST_PLUGIN_FOLDER, 1, 1);
    RecordingGameLog* record = log();
    ASSERT_NE(record, nullptr);
    const uint32_t id = wgaTest::buildEmptyLevel("tables.kle");
    wgaLevel* level = wgaLevelManager::s_instance->findLevel(id);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(record->m_tablesCreated, 2);
    EXPECT_EQ(level->getGameObjectTable(), record);
    EXPECT_EQ(level->getGameObjectTable2(), record);
    level->precreateCharactersAnimTrees();
    EXPECT_EQ(record->m_counterFills, 1);
    EXPECT_TRUE(wgaLevelManager::s_instance->deleteLevel(id));
    EXPECT_EQ(record->m_tablesDestroyed, 2);
}

TEST_F(wgaGameManagerPCTest, EndingCallsDestroyThenCloseAndForgetsTheGame)
{
    load(OMBRAL_TEST_PLUGIN_FOLDER, 1, 1);
    RecordingGameLog* record = log();
    ASSERT_NE(record, nullptr);

    // ginDestroy ends the game: the manager must not call it any more.
    m_manager->destroyGameServerDLL();
    EXPECT_EQ(record->m_destroys, 1);
    EXPECT_EQ(m_manager->getGameInterface(), nullptr);
    EXPECT_TRUE(m_manager->isServerDLLLoaded());
    wcoClock clock;
    m_manager->gameFrameOperation2(&clock);
    EXPECT_EQ(record->m_frameCalls[2], 0);

    // The destructor: ginDestroy again (the library may end twice), ginClose.
    wgaGameManagerPC::s_destroy();
    EXPECT_EQ(record->m_destroys, 2);
    EXPECT_EQ(record->m_closes, 1);
    EXPECT_EQ(wgaGameManagerPC::s_getInstance(), nullptr);
}

TEST_F(wgaGameManagerPCTest, ALibraryWithoutGinInitIsHeldButGivesNoGame)
{
    load(OMBRAL_TEST_PLUGIN_FOLDER, 2, 0); // GameP
    EXPECT_TRUE(m_manager->isServerDLLLoaded());
    EXPECT_EQ(m_manager->getGameInterface(), nullptr);
    wcoClock clock;
    m_manager->gameFrameOperation2(&clock);
}

} // namespace Tarvel
