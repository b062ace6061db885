// wgaLevelManagerTest.cpp
// Levels through the level manager's operations, each on a thread of its
// own: a level loaded from its file (with a layer in a file of its own),
// registered, initialised, made current, shown as override, unloaded and
// deleted; a change of level that keeps the files both levels use; the
// failures each operation reports; the level-loading flag.
#include "engine/world/worldgame/wgaLevelManager.h"

#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/urm/urmResourceContext.h"
#include "common/utility/urm/urmResourceManager.h"
#include "common/utilitythreading/uthAsyncOperation.h"
#include "engine/world/worldgame/wgaFrameManager.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/nodes/PSSGRootNode.h"

#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Tarvel;

namespace
{
class wgaLevelManagerTest : public wgaTest::LevelFixture
{
protected:
    // The operation, once it is checked to carry name, whole (the system
    // keeps 15 characters of its thread's name).
    static uthAsyncResult* named(uthAsyncResult* operation, const char* name)
    {
        EXPECT_NE(nullptr, operation);
        if (operation != nullptr)
        {
            EXPECT_STREQ(name, static_cast<uthAsyncOperation*>(operation)->getName());
        }
        return operation;
    }

    // Adds the files of the level's file name's list to its level-objects
    // context, as the gameplay side adds what its objects need.
    class ResourceAdder : public wgaEngineEventListener
    {
    public:
        ~ResourceAdder() override { s_unregister(this); }
        void onEngineEvent(const tviEvent& event) override
        {
            if (event.category != WGA_EVENT_CATEGORY_LEVEL || event.id != wgaLevel::EVENT_LEVEL_OBJECTS_CONTEXT)
                return;
            const std::string level = static_cast<wgaLevel*>(event.subject)->getFileName();
            auto* context = static_cast<urmResourceContext*>(event.data);
            for (const char* file : level == "lvla.kle" ? m_filesOfA : m_filesOfB)
                (void)context->addResource(CommonCore::tvFileNameRef(CommonCore::tvFileName(file)));
        }
        std::vector<const char*> m_filesOfA{"shared.pgz", "aonly.pgz"};
        std::vector<const char*> m_filesOfB{"shared.pgz", "bonly.pgz"};
    };
};

// The main road: a level file with a layer in "lvl-2.kla" loads on its
// operation thread, registers and initialises, becomes current on the main
// thread, is shown as override, unloads and goes; its life is told through
// level events 0 to 13 (the database is initialised before the level says
// it is loaded).
TEST_F(wgaLevelManagerTest, ALevelFileLoadsRunsUnloadsAndGoesThroughItsEvents)
{
    writeLevel("lvl");
    wgaTest::LevelEventLog events;
    const int32_t id = finish(levels().loadAndInitializeLevel("lvl.kle", CommonCore::tvInitialStreamingZones(), 63));
    ASSERT_GT(id, 0);
    wgaLevel* level = levels().findLevel(uint32_t(id));
    ASSERT_NE(nullptr, level);
    EXPECT_TRUE(level->isReady());
    {
        wgaLevelLock lock{uint32_t(id)};
        PSSG::PDatabase* database = level->getDatabase();
        ASSERT_NE(nullptr, database);
        EXPECT_EQ(level, wgaLevel::s_getLevelFromDatabase(database));
        wgaLayer* master = level->getMasterLayer();
        wgaLayer* props = level->getLayer(2);
        ASSERT_NE(nullptr, master);
        ASSERT_NE(nullptr, props);
        EXPECT_STREQ("Master", master->getDisplayName()) << "saved without a display name";
        EXPECT_STREQ("Props", props->getDisplayName());
        EXPECT_EQ(props, master->getFirstChild()) << "layer 2 came from its own file";
        ASSERT_NE(nullptr, props->getRoot());
        EXPECT_EQ(level->getSceneRoot(), props->getRoot()->getParent()) << "the layer's root joins the scene";
        EXPECT_EQ(props, wgaLayer::s_getLayerFromObject(database->link("crate")));
        EXPECT_EQ(master, wgaLayer::s_getLayerFromObject(database->link("statue")));
        EXPECT_EQ(props, wgaLayer::s_getLayerFromObject(database->link("wind"))) << "by its layer id";
        ASSERT_NE(nullptr, level->getTransientLayer()) << "flag 0x02 adds one to a loaded file";
        EXPECT_EQ(level->getTransientLayer()->getRoot(), level->getTransientRoot());
        ASSERT_NE(nullptr, level->getLevelProperties()) << "flag 0x04 makes them";
        auto* spot = static_cast<PSSG::PLightNode*>(database->link("spot"));
        ASSERT_NE(nullptr, spot);
        EXPECT_FLOAT_EQ(30.0f, spot->m_innerConeAngle);
        EXPECT_FLOAT_EQ(31.0f, spot->m_outerConeAngle) << "equal cones get a falloff band";
        EXPECT_NE(0u, level->getContextId(wgaLevel::CONTEXT_LEVEL_OBJECTS));
        EXPECT_EQ(0u, level->getContextId(wgaLevel::CONTEXT_EDITABLES)) << "the game has no editables context";
    }

    ASSERT_TRUE(levels().setCurrentLevel(uint32_t(id)));
    EXPECT_TRUE(level->isActive());
    EXPECT_EQ(2, levels().getViewState());
    EXPECT_EQ(0, finish(levels().unloadLevel(uint32_t(id), false, 0))) << "the current level is never unloaded";
    ASSERT_TRUE(levels().setCurrentLevel(0));
    EXPECT_FALSE(level->isActive());
    ASSERT_TRUE(levels().setOverrideLevel(uint32_t(id)));
    ASSERT_TRUE(levels().setOverrideLevel(0));

    EXPECT_EQ(id, finish(levels().unloadLevel(uint32_t(id), false, 0)));
    EXPECT_EQ(nullptr, levels().findLevel(uint32_t(id)));
    EXPECT_EQ(0u, PSSG::PLinkResolver::findDatabaseIdByName("lvl.kle")) << "the database went with the level";
    const std::vector<int32_t> expected = {0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    EXPECT_EQ(expected, events.of(level));
}

// A level built empty on a thread of its own: every service, a master and a
// transient layer; it runs, unloads and goes.
TEST_F(wgaLevelManagerTest, AnEmptyLevelBuildsOnAnotherThreadAndRunsAsCurrent)
{
    wgaTest::LevelEventLog events;
    const uint32_t id = levels().createLevel("empty.kle", 63);
    bool built = false;
    std::thread builder(
        [&]
        {
            wgaLevelLock lock(id);
            built = lock.getLevel() != nullptr && lock.getLevel()->buildNew();
        });
    builder.join();
    ASSERT_TRUE(built);
    wgaLevel* level = levels().findLevel(id);
    ASSERT_TRUE(levels().setCurrentLevel(id));
    EXPECT_EQ(id, levels().getCurrentLevelId());
    ASSERT_TRUE(levels().setCurrentLevel(0));
    EXPECT_EQ(int32_t(id), finish(levels().unloadLevel(id, false, 0)));
    EXPECT_EQ((std::vector<int32_t>{0, 6, 7, 8, 11, 12, 13}), events.of(level));
}

// The old level goes while the new one keeps what both use: the shared file
// stays loaded (the same database) through the change; the old level's own
// file goes, the new level's own file comes.
TEST_F(wgaLevelManagerTest, AChangeOfLevelKeepsTheFilesBothLevelsUseLoaded)
{
    writeLevel("lvla");
    writeLevel("lvlb");
    for (const char* file : {"shared.pgz", "aonly.pgz", "bonly.pgz"})
        writeResource(file);
    ResourceAdder adder;
    const int32_t first =
        finish(levels().loadAndInitializeLevel("lvla.kle", CommonCore::tvInitialStreamingZones(), 63));
    ASSERT_GT(first, 0);
    const uint32_t shared = PSSG::PLinkResolver::findDatabaseIdByName("shared.pgz");
    ASSERT_NE(0u, shared);
    ASSERT_NE(0u, PSSG::PLinkResolver::findDatabaseIdByName("aonly.pgz"));

    // A database that goes is never made again under the same id.
    const int32_t second = finish(
        levels().changeAndInitializeLevel(uint32_t(first), "lvlb.kle", CommonCore::tvInitialStreamingZones(), 63));
    ASSERT_GT(second, first);
    EXPECT_EQ(nullptr, levels().findLevel(uint32_t(first)));
    EXPECT_EQ(shared, PSSG::PLinkResolver::findDatabaseIdByName("shared.pgz")) << "kept loaded";
    EXPECT_EQ(0u, PSSG::PLinkResolver::findDatabaseIdByName("aonly.pgz"));
    EXPECT_NE(0u, PSSG::PLinkResolver::findDatabaseIdByName("bonly.pgz"));
    wgaLevel* level = levels().findLevel(uint32_t(second));
    ASSERT_NE(nullptr, level);
    EXPECT_TRUE(level->isReady());
    EXPECT_TRUE(levels().setCurrentLevel(uint32_t(second))) << "the caller makes it current";
}

// What each operation answers when it cannot do its work.
TEST_F(wgaLevelManagerTest, OperationsAnswerTheirFailures)
{
    // A file that does not exist: a level all the same, without database.
    const int32_t missing =
        finish(named(levels().createLevelAndLoadDatabase("missing.kle", 63), "LoadLevelFileOperation"));
    ASSERT_GT(missing, 0);
    ASSERT_NE(nullptr, levels().findLevel(uint32_t(missing)));
    EXPECT_EQ(0u, levels().findLevel(uint32_t(missing))->getDatabaseId());
    EXPECT_EQ(0, finish(named(levels().loadAndInitializeLevel("missing.kle", CommonCore::tvInitialStreamingZones(), 63),
                              "LoadLevelOperation")));

    // A change from a level that does not exist leaves its new level behind.
    const uint32_t before = levels().getLevelCount();
    EXPECT_EQ(0, finish(named(
                     levels().changeAndInitializeLevel(9999, "missing.kle", CommonCore::tvInitialStreamingZones(), 63),
                     "ChangeLevelOperation")));
    EXPECT_EQ(before + 1, levels().getLevelCount());

    // Steps on an id without a level give 0.
    for (uthAsyncResult* step :
         {named(levels().loadLevelDatabase(9999), "LoadLevelDatabaseOperation"),
          named(levels().waitAndFinishLoadLevelDatabase(9999), "WaitAndFinisheLoadLevelOperation"),
          named(levels().loadLevelPrecachedResources(9999), "LoadLevelPrecachedResourcesOperation"),
          named(levels().registerLevelResources(9999, {}), "RegisterResourcesLevelOperation"),
          named(levels().loadAndInitializeLevelResources(9999, true), "LoadLevelResourcesOperation"),
          named(levels().assignLevelObjectsToVisibilityZones(9999), "AssignObjectsToVisibilityZonesLevelOperation"),
          named(levels().setupLevelPrecachedResources(9999), "SetupPrecachedResourcesLevelOperation"),
          named(levels().precreateStreamableCharactersAnimTrees(9999), "PrecreateCharactersAnimTreesLevelOperation"),
          named(levels().unloadLevel(9999, false, 0), "UnloadLevelOperation")})
        EXPECT_EQ(0, finish(step));
    EXPECT_FALSE(levels().startLoadLevelDatabase(9999));
    EXPECT_FALSE(wgaLevelManager::hasPrecachedResourcesFile("lvl.kle"));
}

// While a loaded level runs, its objects tell the engine when they leave
// its database (3/3: the name, the object) or get a new name (3/4: the new
// name); an inactive level's objects do not, but the level's deletion
// with notification always does.
TEST_F(wgaLevelManagerTest, ObjectsOfARunningLevelTellWhenTheyGoOrAreRenamed)
{
    struct ObjectEvents : wgaEngineEventListener
    {
        ~ObjectEvents() override { s_unregister(this); }
        void onEngineEvent(const tviEvent& event) override
        {
            if (event.category == WGA_EVENT_CATEGORY_APPLICATION &&
                (event.id == WGA_EVENT_OBJECT_REMOVED || event.id == WGA_EVENT_OBJECT_RENAMED))
                m_events.push_back(std::to_string(event.id) + " " + static_cast<const char*>(event.subject));
        }
        std::vector<std::string> m_events;
    } events;
    writeLevel("lvl");
    const int32_t id = finish(levels().loadAndInitializeLevel("lvl.kle", CommonCore::tvInitialStreamingZones(), 63));
    ASSERT_GT(id, 0);
    wgaLevel* level = levels().findLevel(uint32_t(id));
    const auto change = [&](const char* renamed, const char* deleted, bool notify)
    {
        wgaLevelLock lock{uint32_t(id)};
        PSSG::PDatabase* database = level->getDatabase();
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, database->link(renamed)->setName((std::string(renamed) + "2").c_str()));
        level->deleteObject(database->link(deleted), notify);
    };
    change("crate", "wind", false);
    EXPECT_TRUE(events.m_events.empty()) << "the level does not run";
    change("crate2", "leftover", true);
    EXPECT_EQ((std::vector<std::string>{"3 leftover"}), events.m_events);
    events.m_events.clear();
    ASSERT_TRUE(levels().setCurrentLevel(uint32_t(id)));
    change("statue", "spot", false);
    // The scene graph renames an object by taking it out of the database
    // under its old name and adding it again.
    EXPECT_EQ((std::vector<std::string>{"3 statue", "4 statue2", "3 spot"}), events.m_events);
    ASSERT_TRUE(levels().setCurrentLevel(0));
}

// The single steps drive a load the way the whole operation does; a level
// registers once; while it initialises the path resolver refuses to refresh.
TEST_F(wgaLevelManagerTest, SingleStepsLoadALevelAndTheLoadingFlagHoldsThePathResolver)
{
    writeLevel("lvl");
    const uint32_t id = levels().createLevel("lvl.kle", 63);
    EXPECT_EQ(1, finish(levels().loadLevelDatabase(id)));
    EXPECT_EQ(1, finish(levels().registerLevelResources(id, CommonCore::tvInitialStreamingZones())));
    EXPECT_FALSE(levels().findLevel(id)->doRegisterResources(CommonCore::tvInitialStreamingZones()))
        << "registered once";

    struct RefreshProbe : wgaEngineEventListener
    {
        ~RefreshProbe() override { s_unregister(this); }
        void onEngineEvent(const tviEvent& event) override
        {
            if (event.category == WGA_EVENT_CATEGORY_LEVEL && event.id == wgaLevel::EVENT_RESOURCES_INITIALISED)
                m_result = uprPathResolver::refresh();
        }
        PSSG::PResult m_result = PSSG::PE_RESULT_NO_ERROR;
    } probe;
    EXPECT_EQ(int32_t(id), finish(levels().loadAndInitializeLevelResources(id, true)));
    EXPECT_EQ(PSSG::PE_RESULT_UNKNOWN_ERROR, probe.m_result) << "refused while the level initialises";
    EXPECT_FALSE(wgaLevelManager::s_isLevelLoading());
    EXPECT_EQ(int32_t(id), finish(levels().assignLevelObjectsToVisibilityZones(id)));
    EXPECT_EQ(0, finish(levels().precreateStreamableCharactersAnimTrees(id)));
    EXPECT_TRUE(levels().findLevel(id)->isReady());
}

// Two levels initialising at once keep the flag until both are done.
TEST(wgaLevelLoadingScope, TheFlagCountsOverlappingLoads)
{
    EXPECT_FALSE(wgaLevelManager::s_isLevelLoading());
    auto* first = new wgaLevelLoadingScope();
    {
        wgaLevelLoadingScope second;
        delete first;
        EXPECT_TRUE(wgaLevelManager::s_isLevelLoading()) << "the second load still runs";
    }
    EXPECT_FALSE(wgaLevelManager::s_isLevelLoading());
}
} // namespace
