// wgaLevelTest.cpp
// The level object and its table: ids, locks, building empty, layers,
// activation, unloading, the current and override levels, game contexts.
#include "engine/world/worldgame/wgaLevel.h"

#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayparticle/dpaParticleManager.h"

#include "engine/world/worldgame/wgaFrameManager.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/nodes/PSSGRootNode.h"

#include "tests/engine/appli/PSampleApplicationTestSupport.h"
#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace Tarvel;

namespace
{
class wgaLevelTest : public wgaTest::LevelFixture
{
};

// Ids start at 1 and are never handed out again; a lock on 0, on an id that
// never existed or on a deleted level holds nothing.
TEST_F(wgaLevelTest, IdsAreNeverReusedAndLocksOfMissingLevelsHoldNothing)
{
    const uint32_t first = levels().createLevel("first.kle", 0);
    const uint32_t second = levels().createLevel("second.kle", 0);
    EXPECT_EQ(1u, first);
    EXPECT_EQ(2u, second);
    EXPECT_EQ(second, levels().getLevelIDFromFileName("SECOND.kle")) << "file names compare in their form";
    EXPECT_TRUE(levels().deleteLevel(first));
    EXPECT_FALSE(levels().deleteLevel(first));
    EXPECT_EQ(3u, levels().createLevel("third.kle", 0));
    for (uint32_t id : {0u, first, 77u})
    {
        wgaLevelLock lock(id);
        EXPECT_EQ(nullptr, lock.getLevel()) << id;
    }
    CommonCore::tvVector<uint32_t> ids;
    levels().getLevelIDs(ids);
    ASSERT_EQ(2u, ids.size());
    EXPECT_EQ(second, ids[0]) << "table order is creation order";
    wgaLevelLock lock(second);
    ASSERT_NE(nullptr, lock.getLevel());
    EXPECT_TRUE(lock.getLevel()->isLocked());
    lock.unlock();
    lock.unlock();
    EXPECT_EQ(nullptr, lock.getLevel());
}

// Deleting a level waits for the lock another thread holds on it.
TEST_F(wgaLevelTest, DeletionWaitsForALockHeldOnAnotherThread)
{
    const uint32_t id = levels().createLevel("held.kle", 0);
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    std::thread holder(
        [&]
        {
            wgaLevelLock lock(id);
            locked = true;
            while (!release.load())
                std::this_thread::yield();
        });
    while (!locked.load())
        std::this_thread::yield();
    std::atomic<bool> deleted{false};
    std::thread deleter(
        [&]
        {
            EXPECT_TRUE(levels().deleteLevel(id));
            deleted = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(deleted.load());
    release = true;
    holder.join();
    deleter.join();
    EXPECT_TRUE(deleted.load());
}

// Threads look levels up and lock them while others create and delete.
TEST_F(wgaLevelTest, TheTableServesReadersWhileLevelsComeAndGo)
{
    std::vector<uint32_t> kept;
    for (int32_t i = 0; i < 4; ++i)
        kept.push_back(levels().createLevel("kept.kle", 0));
    std::atomic<bool> stop{false};
    std::atomic<int32_t> found{0};
    std::vector<std::thread> readers;
    for (int32_t t = 0; t < 6; ++t)
        readers.emplace_back(
            [&, t]
            {
                while (!stop.load())
                {
                    wgaLevelLock lock(kept[size_t(t) % kept.size()]);
                    found += lock.getLevel() != nullptr ? 1 : 0;
                }
            });
    for (int32_t i = 0; i < 50 || found.load() < 100; ++i)
        EXPECT_TRUE(levels().deleteLevel(levels().createLevel("passing.kle", 0)));
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_GT(found.load(), 0);
    EXPECT_EQ(4u, levels().getLevelCount());
}

// An empty level: its database, scene root and layers; without flag 0x02
// no transient layer, and the scene root stands for it.
TEST_F(wgaLevelTest, BuildNewMakesTheDatabaseRootAndLayersOnce)
{
    const uint32_t full = wgaTest::buildEmptyLevel("full.kle");
    const uint32_t plain = wgaTest::buildEmptyLevel("plain.pgz", wgaLevel::FLAG_PHYSICS);
    {
        wgaLevelLock lock(full);
        wgaLevel* level = lock.getLevel();
        ASSERT_NE(nullptr, level);
        EXPECT_TRUE(level->isNewLevel());
        EXPECT_TRUE(level->isReady());
        EXPECT_FALSE(level->buildNew()) << "it has a database already";
        ASSERT_NE(nullptr, level->getSceneRoot());
        EXPECT_STREQ("root", level->getSceneRoot()->getName());
        EXPECT_FLOAT_EQ(1.0f, level->getDatabase()->getUp()[2]);
        wgaLayer* master = level->getMasterLayer();
        wgaLayer* transient = level->getTransientLayer();
        ASSERT_NE(nullptr, master);
        ASSERT_NE(nullptr, transient);
        EXPECT_EQ(1, master->getID());
        EXPECT_STREQ("Master Layer", master->getDisplayName());
        EXPECT_EQ(level->getSceneRoot(), master->getRoot());
        EXPECT_EQ(10001, transient->getID()) << "transient layers count apart";
        EXPECT_TRUE(transient->getRoot()->isTransient());
        EXPECT_EQ(transient->getRoot(), level->getTransientRoot());
        EXPECT_EQ(transient->getRoot(), level->getTransientLayerRoot());
        EXPECT_NE(nullptr, level->getLevelProperties());
    }
    wgaLevelLock lock(plain);
    wgaLevel* level = lock.getLevel();
    ASSERT_NE(nullptr, level);
    EXPECT_STREQ("plain.kle", level->getDatabase()->getName()) << "named with the level extension";
    EXPECT_EQ(nullptr, level->getTransientLayer());
    EXPECT_EQ(nullptr, level->getTransientLayerRoot());
    EXPECT_EQ(level->getSceneRoot(), level->getTransientRoot());
    EXPECT_EQ(nullptr, level->getLevelProperties());
}

// Ordinary layers: named after their id, rooted under the scene, counted
// and listed; deleting keeps the master, a layer that holds objects, and a
// parent whose sub-layer holds objects.
TEST_F(wgaLevelTest, LayersAreCreatedListedAndDeletedOnlyWhenEmpty)
{
    wgaLevelLock lock(wgaTest::buildEmptyLevel("layers.kle"));
    wgaLevel* level = lock.getLevel();
    ASSERT_NE(nullptr, level);
    const uint32_t second = level->createLayer("Second");
    const uint32_t third = level->createLayer("Third");
    EXPECT_EQ(2u, second);
    EXPECT_EQ(3u, third);
    wgaLayer* layer = level->getLayer(second);
    ASSERT_NE(nullptr, layer);
    EXPECT_STREQ("layer2", layer->getName());
    EXPECT_STREQ("layerRoot_layer2", layer->getRoot()->getName());
    EXPECT_EQ(level->getSceneRoot(), layer->getRoot()->getParent());

    uint32_t count = 0;
    level->getLayerIDs(nullptr, count, false);
    EXPECT_EQ(3u, count) << "master, second, third";
    level->getLayerIDs(nullptr, count, true);
    EXPECT_EQ(4u, count);
    uint32_t ids[4] = {};
    count = 2;
    level->getLayerIDs(ids, count, true);
    EXPECT_EQ(2u, count);
    EXPECT_NE(0u, ids[1]);
    EXPECT_EQ(0u, ids[2]) << "at most count ids";
    level->getLockedLayerIDs(nullptr, count, true);
    EXPECT_EQ(0u, count);
    EXPECT_FALSE(wgaLayerIteratorBase(*level, true, true)) << "no locked layer";

    EXPECT_FALSE(level->deleteLayer(1)) << "the master stays";
    wgaLayer* parent = level->getLayer(third);
    parent->appendChild(layer);
    PSSG::PNode* item =
        static_cast<PSSG::PNode*>(level->getDatabase()->createObject(&PSSG::PNode::s_element, "item", nullptr));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, level->getDatabase()->addObject(item));
    layer->getRoot()->addChild(item);
    EXPECT_FALSE(level->deleteLayer(third)) << "its sub-layer holds an item";
    EXPECT_NE(nullptr, level->getLayer(third));
    EXPECT_NE(nullptr, level->getLayer(second));
    delete item;
    EXPECT_TRUE(level->deleteLayer(third));
    EXPECT_EQ(nullptr, level->getLayer(second)) << "the sub-layer went first";
    EXPECT_EQ(nullptr, level->getDatabase()->link("layerRoot_layer2"));
}

// The current level: the same id is true at once and still clears the view
// level; 0 leaves none; a level that is not ready, an unknown id or another
// thread change nothing. Activation events come once per change, override
// events every time.
TEST_F(wgaLevelTest, CurrentAndOverrideLevelsChangeOnlyForReadyLevelsOnTheMainThread)
{
    wgaTest::LevelEventLog events;
    const uint32_t ready = wgaTest::buildEmptyLevel("ready.kle");
    const uint32_t bare = levels().createLevel("bare.kle", 0);
    EXPECT_FALSE(levels().setCurrentLevel(bare)) << "not ready";
    EXPECT_FALSE(levels().setCurrentLevel(99));
    bool elsewhere = true;
    std::thread([&] { elsewhere = levels().setCurrentLevel(ready); }).join();
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(0u, levels().getCurrentLevelId());

    ASSERT_TRUE(levels().setCurrentLevel(ready));
    levels().setViewLevelId(bare);
    EXPECT_EQ(1, levels().getViewState()) << "a view level counts first";
    EXPECT_TRUE(levels().setCurrentLevel(ready));
    EXPECT_EQ(0u, levels().getViewLevelId());
    EXPECT_EQ(2, levels().getViewState());

    wgaLevel* level = levels().findLevel(ready);
    {
        wgaLevelLock lock(ready);
        EXPECT_TRUE(level->setActive(true)) << "already active: nothing happens";
        EXPECT_FALSE(level->unload(false, nullptr, false)) << "an active level is not unloaded";
        EXPECT_TRUE(level->setOverrideActive(true));
        EXPECT_TRUE(level->setOverrideActive(true));
    }
    struct StopCounter : dpaEmitterDatabase
    {
        void stopEmitters() override { ++m_stops; }
        int32_t m_stops = 0;
    } emitters;
    level->setEmitterDatabase(&emitters);
    ASSERT_TRUE(levels().setCurrentLevel(0));
    EXPECT_FALSE(level->isActive());
    EXPECT_EQ(0, levels().getViewState());
    EXPECT_EQ(1, emitters.m_stops);
    {
        // An override that goes stops the emitters even of an inactive level.
        wgaLevelLock lock(ready);
        EXPECT_TRUE(level->setOverrideActive(false));
    }
    EXPECT_EQ(2, emitters.m_stops);
    EXPECT_EQ((std::vector<int32_t>{0, 6, 7, 9, 9, 8, 10}), events.of(level));
    level->setEmitterDatabase(nullptr);

    wgaLevelLock lock(bare);
    EXPECT_TRUE(lock.getLevel()->unload(false, nullptr, false)) << "no database: nothing to unload";
}

// Making another level current waits for the last render task graph and
// for nothing else of the frame; the level already current waits for none.
TEST_F(wgaLevelTest, MakingALevelCurrentWaitsOnlyForTheLastRenderGraph)
{
    wgaFrameManager* frames = wgaFrameManager::s_create();
    ASSERT_NE(nullptr, frames);
    const uint32_t id = wgaTest::buildEmptyLevel("shown.kle");
    const auto anchor = [](const char* name) { return new wgaFrameWaitTask(name, UTH_AFFINITY_ATTACHED); };
    frames->setRenderTaskGraphWait(anchor("render"));
    frames->m_waitCamera = anchor("camera");
    ASSERT_TRUE(levels().setCurrentLevel(id));
    EXPECT_EQ(nullptr, frames->m_waitRenderTaskGraph) << "waited for";
    EXPECT_NE(nullptr, frames->m_waitCamera) << "the frame is not completed";
    frames->setRenderTaskGraphWait(anchor("render"));
    ASSERT_TRUE(levels().setCurrentLevel(id));
    EXPECT_NE(nullptr, frames->m_waitRenderTaskGraph) << "the same level: no wait";
    ASSERT_TRUE(levels().setCurrentLevel(0));
    wgaFrameManager::s_destroy();
}

// The database's generated-name prefix: two base-36 digits of the value and
// the number, cut to seven characters.
TEST_F(wgaLevelTest, UniqueNameCodeIsTwoBase36DigitsAndTheNumberCut)
{
    wgaLevelLock lock(wgaTest::buildEmptyLevel("names.kle"));
    wgaLevel* level = lock.getLevel();
    ASSERT_NE(nullptr, level);
    struct Case
    {
        int32_t m_value;
        int32_t m_number;
        const char* m_code;
    };
    const Case cases[] = {
        {0, 0, "000"}, {36 + 10, 5, "1A5"}, {35 * 36 + 35, 12345, "ZZ12345"}, {37, 123456789, "1112345"}};
    for (const Case& test : cases)
    {
        level->setUniqueNameCode(test.m_value, test.m_number);
        EXPECT_STREQ(test.m_code, level->getDatabase()->getUniqueNamePrefix()) << test.m_value;
    }
}

// Game contexts: a forcing context takes the thread over and leaves it
// empty; an editor context adopts an outer one; a context by id locks its
// level, and one for a missing id has none.
TEST_F(wgaLevelTest, GameContextsMakeALevelCurrentForTheirThread)
{
    const uint32_t id = wgaTest::buildEmptyLevel("context.kle");
    wgaLevel* level = levels().findLevel(id);
    EXPECT_EQ(nullptr, wgaGameContextBase::s_getCurrentLevel());
    {
        wgaGameContext outer(id);
        EXPECT_EQ(level, wgaGameContextBase::s_getCurrentLevel());
        EXPECT_TRUE(level->isLocked());
        {
            wgaGameContextEditor adopting(uint32_t(12345));
            EXPECT_EQ(level, adopting.getLevel());
        }
        EXPECT_EQ(level, wgaGameContextBase::s_getCurrentLevel()) << "the editor context left the slot";
        {
            wgaGameContext missing(uint32_t(12345));
            EXPECT_EQ(nullptr, missing.getLevel());
            EXPECT_EQ(nullptr, wgaGameContextBase::s_getCurrentLevel());
        }
        EXPECT_EQ(nullptr, wgaGameContextBase::s_getCurrentLevel()) << "the outer context is not restored";
        std::thread([&] { EXPECT_EQ(nullptr, wgaGameContextBase::s_getCurrentLevel()); }).join();
    }
    EXPECT_FALSE(level->isLocked());
}
// The level gives every counted key room for its count and five more, and
// every other key five; the trees themselves need the key's files, which
// this level does not have, so none is made.
TEST_F(wgaLevelTest, CharactersTreesGetTheGamesCountsAsLimits)
{
    AppTest::RecordingGame game;
    const danPooledAnimTreeDesc soldier("soldier", "set", "ik", "skeleton", Tarvel::TVI_ANIM_TIME_GAME);
    const danPooledAnimTreeDesc wolf("wolf", "set", nullptr, "skeleton", Tarvel::TVI_ANIM_TIME_GAME);
    const danPooledAnimTreeDesc other("other", "set", nullptr, "skeleton", Tarvel::TVI_ANIM_TIME_GAME);
    game.m_treeCounts = {{soldier, 3}, {wolf, 1}};
    const uint32_t id = wgaTest::buildEmptyLevel("trees.kle");
    wgaLevel* level = levels().findLevel(id);
    ASSERT_NE(nullptr, level->getAnimationData());
    EXPECT_TRUE(level->precreateAnimTrees(soldier, 0)) << "nothing asked";
    EXPECT_FALSE(level->precreateAnimTrees(soldier, 1)) << "no set to play";
    level->precreateCharactersAnimTrees();
    const Tarvel::danAnimTreesPool& pool = level->getAnimationData()->getTreesPool();
    EXPECT_EQ(5u, pool.getDefaultLimit());
    EXPECT_EQ(8u, pool.getLimit(soldier));
    EXPECT_EQ(6u, pool.getLimit(wolf));
    EXPECT_EQ(5u, pool.getLimit(other));
    EXPECT_EQ(0u, pool.getCount(soldier));
    level->deleteAllPrecreatedAnimTrees();
    EXPECT_EQ(0u, pool.getKeyCount());
    EXPECT_EQ(0u, pool.getResourceContextId());
    // The levels go while the game is there to take their tables back.
    wgaTest::destroyLevelManager();
}
} // namespace
