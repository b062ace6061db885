// wgaLevelResourcesTest.cpp
// A loaded level's resources: each context named after the level and filled
// from the objects that need it, loaded, and bound by the objects once they
// initialise; leftovers of old editors removed after loading; two levels
// that initialise at once share the level-loading flag and the loader-task
// limit without losing either.
#include "engine/world/worldgame/wgaLevel.h"

#include "common/commoncore/tvResourceHandler.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/urm/urmLoadingPipeline.h"
#include "common/utility/urm/urmResourceContext.h"
#include "common/utility/urm/urmResourceManager.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displaynodes/terrain/dnoTerrain.h"
#include "engine/display/displayrender/lighting/dreLightHelper.h"
#include "engine/display/displayrender/visibility/dreTraversalRefreshHelperVisibility.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldactor/wacPrefabLevelInstance.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "platform/win32/plDebug.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/nodes/PSSGRootNode.h"

#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Tarvel;

namespace
{
// Calls its function on one level event, on the sender's thread.
class OnLevelEvent : public wgaEngineEventListener
{
public:
    OnLevelEvent(int32_t id, std::function<void(wgaLevel*)> action) : m_id(id), m_action(std::move(action)) {}
    ~OnLevelEvent() override { s_unregister(this); }
    void onEngineEvent(const tviEvent& event) override
    {
        if (event.category == WGA_EVENT_CATEGORY_LEVEL && event.id == m_id)
            m_action(static_cast<wgaLevel*>(event.subject));
    }

private:
    int32_t m_id;
    std::function<void(wgaLevel*)> m_action;
};

class wgaLevelResourcesTest : public wgaTest::LevelFixture
{
protected:
    static std::string contextName(const wgaLevel& level, wgaLevel::eContext context)
    {
        urmResourceManager::ContextLock lock(urmResourceManager::s_utilityResourceManager, level.getContextId(context));
        return lock.get() != nullptr ? lock->getName() : "<none>";
    }
};

// Registration fills each context from the objects that need it: the
// prefab a placed instance names, a terrain's material, a baked cubemap
// (version 3 on the master layer); all of them load, the cubemap finds its
// database, and the game refreshes the level's helper visibility once.
TEST_F(wgaLevelResourcesTest, EachContextLoadsWhatTheLevelsObjectsName)
{
    writeLevel("lvl");
    for (const char* file : {"rock.pgz", "grass.pgz", "default.ktm", "cube-lvl-1-3.pgz"})
        writeResource(file);
    dnoCubemap* cubemap = nullptr;
    // The objects join the database as it loads (under its write access).
    OnLevelEvent placer(
        wgaLevel::EVENT_DATABASE_LOADED,
        [&](wgaLevel* level)
        {
            PSSG::PDatabase* database = level->getDatabase();
            auto* instance = wgaTest::detail::addObject<wacPrefabLevelInstance>(
                *database, &wacPrefabLevelInstance::s_element, "rockInstance");
            ASSERT_NE(nullptr, instance->getRoot());
            instance->getRoot()->setAncestorName("rock.pgz");
            // A terrain whose material is one file.
            auto* terrain = wgaTest::detail::addObject<dnoTerrain>(*database, &dnoTerrain::s_element, "terrain");
            terrain->m_materialFiles.push_back(CommonCore::tvFileName("grass.pgz"));
            cubemap = wgaTest::detail::addObject<dnoCubemap>(*database, &dnoCubemap::s_element, "cubemap");
            cubemap->getEditableResource().setVersion(3);
            for (PSSG::PNode* node : {static_cast<PSSG::PNode*>(instance), static_cast<PSSG::PNode*>(terrain),
                                      static_cast<PSSG::PNode*>(cubemap)})
                level->getSceneRoot()->addChild(node);
        });
    const uint32_t refreshes = dreTraversalRefreshHelperVisibility::s_getRunCount();
    const int32_t id = finish(levels().loadAndInitializeLevel("lvl.kle", CommonCore::tvInitialStreamingZones(), 63));
    ASSERT_GT(id, 0);
    wgaLevel* level = levels().findLevel(uint32_t(id));
    ASSERT_NE(nullptr, cubemap);
    for (const char* file : {"rock.pgz", "grass.pgz", "default.ktm"})
        EXPECT_NE(0u, PSSG::PLinkResolver::findDatabaseIdByName(file)) << file;
    const uint32_t baked = PSSG::PLinkResolver::findDatabaseIdByName("cube-lvl-1-3.pgz");
    EXPECT_NE(0u, baked);
    EXPECT_EQ(baked, cubemap->getEditableResource().getDatabaseId());
    EXPECT_EQ(refreshes + 1, dreTraversalRefreshHelperVisibility::s_getRunCount());

    const struct
    {
        wgaLevel::eContext m_context;
        const char* m_name;
    } contexts[] = {{wgaLevel::CONTEXT_LEVEL_OBJECTS, "lvl.kle - level resources"},
                    {wgaLevel::CONTEXT_PREFABS, "lvl.kle - prefabs"},
                    {wgaLevel::CONTEXT_CUTSCENES, "lvl.kle - cutscenes"},
                    {wgaLevel::CONTEXT_TERRAIN, "lvl.kle - terrain"}};
    for (const auto& context : contexts)
        EXPECT_EQ(context.m_name, contextName(*level, context.m_context));
    EXPECT_EQ(0u, level->getContextId(wgaLevel::CONTEXT_EDITABLES)) << "the game has none";
}

// Once the game's level has initialised, its helpers are hidden with the
// game's bit, but a light helper meant for the player, which is shown; the
// editor's load leaves every helper as it was.
TEST_F(wgaLevelResourcesTest, TheGameHidesTheHelpersOfALevelOnceItHasInitialised)
{
    writeLevel("lvl");
    for (CommonCore::tvEApplicationType type :
         {CommonCore::tvApplicationType_Game, CommonCore::tvApplicationType_Editor})
    {
        SCOPED_TRACE(type);
        wcoPlatform::setApplicationType(type);
        const uint32_t start = 0x2 | dreTraversalRefreshHelperVisibility::c_gameHideBit;
        std::vector<PSSG::PNode*> helpers;
        // Placed as the level becomes ready, right before the refresh.
        OnLevelEvent placer(
            wgaLevel::EVENT_READY,
            [&](wgaLevel* level)
            {
                PSSG::PDatabase& database = *level->getDatabase();
                for (const char* name : {"hpr_gp_marker", "plh_box", "hpr_light_lamp", "house"})
                {
                    auto* model =
                        wgaTest::detail::addObject<dnoGraphicModel>(database, &dnoGraphicModel::s_element, name);
                    level->getSceneRoot()->addChild(model);
                    // Each change must show.
                    model->setNodeMask(helpers.size() < 2 ? 0x2 : start);
                    helpers.push_back(model);
                }
                auto* entity = wgaTest::detail::addObject<wacEntity>(database, &wacEntity::s_element, "lamp");
                (void)entity->setRootNode(helpers[2], true);
                auto* helper =
                    wgaTest::detail::addObject<dreLightHelper>(database, &dreLightHelper::s_element, "lampHelper");
                (void)entity->addComponent(helper);
                helper->m_enableForPlayer = true;
            });
        const int32_t id =
            finish(levels().loadAndInitializeLevel("lvl.kle", CommonCore::tvInitialStreamingZones(), 63));
        ASSERT_GT(id, 0);
        ASSERT_EQ(4u, helpers.size());
        const bool game = type == CommonCore::tvApplicationType_Game;
        EXPECT_EQ(game ? start : 0x2u, helpers[0]->getNodeMask()) << "placement helper";
        EXPECT_EQ(game ? start : 0x2u, helpers[1]->getNodeMask()) << "placeholder";
        EXPECT_EQ(game ? 0x2u : start, helpers[2]->getNodeMask()) << "light helper for the player";
        EXPECT_EQ(start, helpers[3]->getNodeMask()) << "no helper";
        EXPECT_EQ(id, finish(levels().unloadLevel(uint32_t(id), false, 0)));
    }
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
}

// A file of the level-objects context that does not load stops the level's
// initialisation: silently in the game, with the editor's warning there.
TEST_F(wgaLevelResourcesTest, ALevelObjectsContextThatFailsStopsTheInitialisation)
{
    writeLevel("lvl");
    OnLevelEvent adder(wgaLevel::EVENT_LEVEL_OBJECTS_CONTEXT,
                       [](wgaLevel* level)
                       {
                           urmResourceManager::ContextLock context(
                               urmResourceManager::s_utilityResourceManager,
                               level->getContextId(wgaLevel::CONTEXT_LEVEL_OBJECTS));
                           const CommonCore::tvFileName missing("missing.pgz");
                           (void)context->addResource(CommonCore::tvFileNameRef(missing));
                       });
    std::vector<std::string> boxes;
    Platform::plSetMessageBoxHandler(
        [](const char* text, const char*, uint32_t, void* user)
        {
            static_cast<std::vector<std::string>*>(user)->emplace_back(text);
            return Platform::plMbResult::Ok;
        },
        &boxes);
    for (const CommonCore::tvEApplicationType type :
         {CommonCore::tvApplicationType_Game, CommonCore::tvApplicationType_Editor})
    {
        wcoPlatform::setApplicationType(type);
        boxes.clear();
        const uint32_t id = levels().createLevel("lvl.kle", 63);
        ASSERT_EQ(1, finish(levels().loadLevelDatabase(id)));
        ASSERT_EQ(1, finish(levels().registerLevelResources(id, CommonCore::tvInitialStreamingZones())));
        EXPECT_EQ(0, finish(levels().loadAndInitializeLevelResources(id, true))) << type;
        EXPECT_FALSE(wgaLevelManager::s_isLevelLoading());
        if (type == CommonCore::tvApplicationType_Game)
        {
            EXPECT_TRUE(boxes.empty());
        }
        else
        {
            ASSERT_EQ(1u, boxes.size());
            EXPECT_EQ("Level 'lvl.kle' will not load because some files could not be loaded.\n\nPossible causes:\n- "
                      "Missing files that were not added to SVN. Look at the log file and correct all 'File not "
                      "found' errors.\n- Corrupt files errors.\n",
                      boxes[0]);
        }
        EXPECT_EQ(int32_t(id), finish(levels().unloadLevel(id, false, 0)));
    }
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    Platform::plSetMessageBoxHandler(nullptr, nullptr);
}

// The editor initialises what it adds to the running level: entities and
// prefab instances; a plain node does not ask for it, and nothing is done
// in the game or for a level that does not run.
TEST_F(wgaLevelResourcesTest, TheEditorInitialisesWhatItAddsToTheRunningLevel)
{
    const uint32_t id = wgaTest::buildEmptyLevel("edited.kle");
    wgaLevel* level = levels().findLevel(id);
    PSSG::PObject* entity = nullptr;
    PSSG::PObject* instance = nullptr;
    PSSG::PNode* node = nullptr;
    {
        wgaLevelLock lock(id);
        PSSG::PDatabase& database = *level->getDatabase();
        entity = wgaTest::detail::addObject<wacEntity>(database, &wacEntity::s_element, "added");
        instance =
            wgaTest::detail::addObject<wacPrefabLevelInstance>(database, &wacPrefabLevelInstance::s_element, "placed");
        node = wgaTest::detail::addObject<PSSG::PNode>(database, &PSSG::PNode::s_element, "plain");
        level->getSceneRoot()->addChild(node);
    }
    const auto initialise = [&](PSSG::PObject* object)
    {
        wgaLevelLock lock(id);
        return wgaLevel::s_initializeEditorObject(object);
    };
    EXPECT_FALSE(initialise(entity)) << "the game";
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    EXPECT_FALSE(initialise(entity)) << "the level does not run";
    ASSERT_TRUE(levels().setCurrentLevel(id));
    EXPECT_TRUE(initialise(entity));
    EXPECT_TRUE(initialise(instance));
    EXPECT_FALSE(initialise(node));
    EXPECT_FALSE(initialise(nullptr));
    ASSERT_TRUE(levels().setCurrentLevel(0));
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
}

// An entity the editor adds to the running level has its helper model
// shown or hidden by the application's debug-display flags, with the
// editor's bit.
TEST_F(wgaLevelResourcesTest, AHelperTheEditorAddsFollowsTheApplicationsFlags)
{
    const uint32_t id = wgaTest::buildEmptyLevel("edited.kle");
    wgaLevel* level = levels().findLevel(id);
    wacEntity* entities[2] = {};
    dnoGraphicModel* models[2] = {};
    {
        wgaLevelLock lock(id);
        PSSG::PDatabase& database = *level->getDatabase();
        for (uint32_t i = 0; i < 2; ++i)
        {
            const std::string suffix = std::to_string(i);
            entities[i] =
                wgaTest::detail::addObject<wacEntity>(database, &wacEntity::s_element, ("lamp" + suffix).c_str());
            models[i] = wgaTest::detail::addObject<dnoGraphicModel>(database, &dnoGraphicModel::s_element,
                                                                    ("hpr_gp_marker" + suffix).c_str());
            level->getSceneRoot()->addChild(models[i]);
            ASSERT_TRUE(entities[i]->setRootNode(models[i], true));
            models[i]->setNodeMask(i == 0 ? 0u : dreTraversalRefreshHelperVisibility::c_editorHideBit);
        }
    }
    uint32_t flags = 0x400;
    dreTraversalRefreshHelperVisibility::s_setDebugDisplayFlags(&flags);
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    ASSERT_TRUE(levels().setCurrentLevel(id));
    {
        wgaLevelLock lock(id);
        EXPECT_TRUE(wgaLevel::s_initializeEditorObject(entities[0]));
    }
    EXPECT_EQ(dreTraversalRefreshHelperVisibility::c_editorHideBit, models[0]->getNodeMask()) << "debug drawing off";
    flags = 0x401;
    {
        wgaLevelLock lock(id);
        EXPECT_TRUE(wgaLevel::s_initializeEditorObject(entities[1]));
    }
    EXPECT_EQ(0u, models[1]->getNodeMask());
    ASSERT_TRUE(levels().setCurrentLevel(0));
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    dreTraversalRefreshHelperVisibility::s_setDebugDisplayFlags(nullptr);
}

// A name that does not fit its context's bound leaves the context unnamed:
// the terrain's bound is 129 bytes, the others' 257; the prefabs' has none.
TEST_F(wgaLevelResourcesTest, ContextNamesTooLongForTheirBoundStayEmpty)
{
    const std::string stem(120, 'l');
    writeLevel(stem);
    const std::string file = stem + ".kle";
    const uint32_t id = levels().createLevel(file.c_str(), 63);
    ASSERT_EQ(1, finish(levels().loadLevelDatabase(id)));
    ASSERT_EQ(1, finish(levels().registerLevelResources(id, CommonCore::tvInitialStreamingZones())));
    const wgaLevel& level = *levels().findLevel(id);
    EXPECT_EQ("", contextName(level, wgaLevel::CONTEXT_TERRAIN)) << file.size() + 10 << " bytes";
    EXPECT_EQ(file + " - level resources", contextName(level, wgaLevel::CONTEXT_LEVEL_OBJECTS));
    EXPECT_EQ(file + " - cutscenes", contextName(level, wgaLevel::CONTEXT_CUTSCENES));
    EXPECT_EQ(file + " - prefabs", contextName(level, wgaLevel::CONTEXT_PREFABS));
}

// Entities with nothing in them are leftovers of editors up to file version
// 33: such a level queues them for deletion; a later one keeps them.
TEST_F(wgaLevelResourcesTest, OldFilesLoseTheirEmptyEntities)
{
    const struct
    {
        const char* m_version;
        bool m_queued;
    } cases[] = {{"33", true}, {"34", false}};
    for (const auto& test : cases)
    {
        const std::string name = std::string("v") + test.m_version;
        writeLevel(name, test.m_version);
        const uint32_t id = levels().createLevel((name + ".kle").c_str(), 0);
        ASSERT_EQ(1, finish(levels().loadLevelDatabase(id)));
        wgaLevelLock lock(id);
        PSSG::PObject* leftover = lock.getLevel()->getDatabase()->link("leftover");
        ASSERT_NE(nullptr, leftover);
        EXPECT_EQ(test.m_queued, lock.getLevel()->isDeleteRequested(leftover)) << test.m_version;
    }
}

// Two levels initialising at once, the first finishing while the second
// still runs: the level-loading flag stays set and the loader-task limit
// stays lowered by the second's share until it ends; then both are as they
// were.
TEST_F(wgaLevelResourcesTest, OverlappingInitialisationsGiveBackExactlyWhatTheyTook)
{
    const uint32_t limit = urmLinkResolver::getLoaderTaskLimit();
    urmLinkResolver::setLoaderTaskLimit(4);
    writeLevel("first");
    writeLevel("second");
    const uint32_t first = levels().createLevel("first.kle", 63);
    const uint32_t second = levels().createLevel("second.kle", 63);
    for (uint32_t id : {first, second})
        ASSERT_EQ(1, finish(levels().loadLevelDatabase(id)));

    std::atomic<bool> secondInside{false};
    std::atomic<bool> firstDone{false};
    {
        // Each level holds its share of the limit while it says it initialised.
        OnLevelEvent overlap(wgaLevel::EVENT_RESOURCES_INITIALISED,
                             [&](wgaLevel* level)
                             {
                                 if (level->getID() == first)
                                 {
                                     while (!secondInside.load())
                                         std::this_thread::yield();
                                     return;
                                 }
                                 secondInside = true;
                                 while (!firstDone.load())
                                     std::this_thread::yield();
                             });
        uthAsyncResult* secondLoad = levels().loadAndInitializeLevelResources(second, true);
        EXPECT_EQ(int32_t(first), finish(levels().loadAndInitializeLevelResources(first, true)));
        EXPECT_TRUE(wgaLevelManager::s_isLevelLoading()) << "the second level still initialises";
        EXPECT_EQ(PSSG::PE_RESULT_UNKNOWN_ERROR, uprPathResolver::refresh());
        EXPECT_EQ(3u, urmLinkResolver::getLoaderTaskLimit()) << "the second level's share is still out";
        firstDone = true;
        EXPECT_EQ(int32_t(second), finish(secondLoad));
        EXPECT_FALSE(wgaLevelManager::s_isLevelLoading());
        EXPECT_EQ(4u, urmLinkResolver::getLoaderTaskLimit());
    }

    // A limit of 1 is never lowered.
    urmLinkResolver::setLoaderTaskLimit(1);
    uint32_t seen = 0;
    OnLevelEvent probe(wgaLevel::EVENT_RESOURCES_INITIALISED,
                       [&](wgaLevel*) { seen = urmLinkResolver::getLoaderTaskLimit(); });
    writeLevel("third");
    const uint32_t third = levels().createLevel("third.kle", 63);
    ASSERT_EQ(1, finish(levels().loadLevelDatabase(third)));
    EXPECT_EQ(int32_t(third), finish(levels().loadAndInitializeLevelResources(third, true)));
    EXPECT_EQ(1u, seen);
    EXPECT_EQ(1u, urmLinkResolver::getLoaderTaskLimit());
    urmLinkResolver::setLoaderTaskLimit(limit);
}
} // namespace
