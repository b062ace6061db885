// danAnimTreesPoolTest.cpp
// A level with an animation library of our own (one body-part tree
// description), a skeleton database and animation-set databases made in
// memory; the pool making, handing out and taking back trees of a key, its
// limits and its resource context, and the manager's set lookups and tree
// creation that the pool relies on.
#include "engine/display/displayanim/danAnimTreesPool.h"

#include "common/utility/urm/urmResourceManager.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/display/displayanim/danLevelAnimData.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationSet.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/shading/PSSGCompileNode.h"

#include "tests/engine/display/displayanim/danAnimationTestSupport.h"
#include "tests/engine/display/displayanim/danTestAnimLibrary.h"
#include "tests/engine/display/displayanim/danTestBlendTree.h"
#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
const char* const c_skeleton = "hero_skel.pgz";
const char* const c_sets = "walks.kas";  // three sets, the first without animation
const char* const c_props = "props.pgz"; // one set with an animation
const char* const c_tree = "walker";     // a body-part tree description
const char* const c_plainTree = "plain"; // a description without element type

danPooledAnimTreeDesc key(const char* tree = c_tree, tviEAnimTimeControllerType type = TVI_ANIM_TIME_GAME,
                          const char* sets = c_sets)
{
    return danPooledAnimTreeDesc(tree, sets, nullptr, c_skeleton, type);
}

class danAnimTreesPoolTest : public wgaTest::LevelFixture
{
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        ASSERT_TRUE(danRegisterLibraryTypes());
        m_library = new danTest::TestAnimLibrary;
        ASSERT_NE(nullptr, m_library->addTree(dliBodyPartDesc::s_type(), c_tree));
        ASSERT_NE(nullptr, m_library->addTree(dliAnimTreeDesc::s_type(), c_plainTree));
        m_library->makeCurrent();

        m_levelId = wgaTest::buildEmptyLevel("data/pool.kle");
        m_level = levels().findLevel(m_levelId);
        ASSERT_NE(nullptr, m_level);
        ASSERT_NE(nullptr, m_level->getAnimationData());

        // The skeleton: a root moved up by 2 holding a hip.
        PSSG::PDatabase* skeleton = makeDatabase(c_skeleton);
        ASSERT_NE(nullptr, skeleton);
        auto* root = add<PSSG::PRootNode>(skeleton, &PSSG::PRootNode::s_element, "root");
        auto* hip = add<PSSG::PNode>(skeleton, &PSSG::PNode::s_element, "hip");
        root->setLocalMatrix(PSSG::PMatrix4::translation(0, 0, 2));
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, root->addChildLast(hip));
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PRootNode::addRootNode(root));

        PSSG::PDatabase* sets = makeDatabase(c_sets);
        ASSERT_NE(nullptr, sets);
        m_sets[0] = add<PSSG::PAnimationSet>(sets, &PSSG::PAnimationSet::s_element, "first");
        m_sets[1] = add<PSSG::PAnimationSet>(sets, &PSSG::PAnimationSet::s_element, "second");
        m_sets[2] = add<PSSG::PAnimationSet>(sets, &PSSG::PAnimationSet::s_element, "third");
        m_run = add<PSSG::PAnimation>(sets, &PSSG::PAnimation::s_element, "run");
        ASSERT_NE(nullptr, m_run);

        PSSG::PDatabase* props = makeDatabase(c_props);
        ASSERT_NE(nullptr, props);
        m_propsSet = add<PSSG::PAnimationSet>(props, &PSSG::PAnimationSet::s_element, "props");
        auto* spin = add<PSSG::PAnimation>(props, &PSSG::PAnimation::s_element, "spin");
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_propsSet->addAnimation(spin, "spin", 0));
    }
    void TearDown() override
    {
        if (m_level != nullptr && m_level->getAnimationData() != nullptr)
            m_level->getAnimationData()->getTreesPool().clear(true);
        for (uint32_t id : m_databases)
            (void)PSSG::PLinkResolver::unload(id);
        delete m_library;
        LevelFixture::TearDown();
    }

    // Registered under the file name, loaded, as the link resolver finds it.
    PSSG::PDatabase* makeDatabase(const char* name)
    {
        const uint32_t id = PSSG::PLinkResolver::createDatabase(name, name);
        PSSG::PDatabase* database = id != 0 ? PSSG::PLinkResolver::findDatabase(id) : nullptr;
        if (database != nullptr)
        {
            m_databases.push_back(id);
            database->markLoaded();
        }
        return database;
    }
    template <typename T>
    static T* add(PSSG::PDatabase* database, const PSSG::PElement* type, const char* name)
    {
        return static_cast<T*>(database->createAndAddObject(type, name));
    }
    danAnimTreesPool& pool() { return m_level->getAnimationData()->getTreesPool(); }
    PSSG::PDatabase* levelDatabase() { return m_level->getDatabase(); }
    uint32_t treesInLevel() { return levelDatabase()->getObjectCount(&danBodyPartAnimTree::s_element); }
    // The name the pool gives its context after a context of id previous.
    std::string contextName(uint32_t previous)
    {
        char name[512];
        std::snprintf(name, sizeof(name), "%s#danAnimTreesPool#%p#%u", levelDatabase()->getName(),
                      static_cast<const void*>(&pool()), previous);
        return name;
    }

    danTest::TestAnimLibrary* m_library = nullptr;
    uint32_t m_levelId = 0;
    wgaLevel* m_level = nullptr;
    PSSG::PAnimationSet* m_sets[3] = {};
    PSSG::PAnimation* m_run = nullptr;
    PSSG::PAnimationSet* m_propsSet = nullptr;
    std::vector<uint32_t> m_databases;
};
} // namespace

// ---- The manager's lookups -------------------------------------------------------------------

TEST_F(danAnimTreesPoolTest, SetsAreFoundLastInAFileFirstInAModelFile)
{
    // The sets in the database's element order.
    std::vector<PSSG::PAnimationSet*> listed;
    PSSG::forEachListed<PSSG::PAnimationSet>(PSSG::PLinkResolver::findDatabase(m_databases[1]),
                                             &PSSG::PAnimationSet::s_element,
                                             [&](PSSG::PAnimationSet* set) { listed.push_back(set); });
    ASSERT_EQ(3u, listed.size());
    // Only a later set holds an animation.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, listed[1]->addAnimation(m_run, "run", 0));

    EXPECT_EQ(listed[2], danAnimationManager::findAnimationSet(c_sets)) << "the last of three";
    EXPECT_EQ(nullptr, danAnimationManager::findAnimationSet("missing.kas"));
    EXPECT_EQ(nullptr, danAnimationManager::findAnimationSet(nullptr));
    EXPECT_EQ(nullptr, danAnimationManager::getFirstAnimationSetInGraphicModelFile(c_sets))
        << "the first set is empty; a later one does not count";
    EXPECT_EQ(m_propsSet, danAnimationManager::getFirstAnimationSetInGraphicModelFile(c_props));
    EXPECT_EQ(nullptr, danAnimationManager::getFirstAnimationSetInGraphicModelFile("missing.pgz"));

    // "embedded" anywhere in the name, in that case, means the model's file.
    struct Case
    {
        const char* name;
        PSSG::PAnimationSet* expected;
    } const cases[] = {
        {"embedded", m_propsSet}, {"hero_embedded_set", m_propsSet},
        {"Embedded", nullptr},    {"EMBEDDED", nullptr},
        {c_sets, listed[2]},      {nullptr, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, danAnimationManager::findAnimSet(c.name, c_props)) << (c.name ? c.name : "(null)");
}

TEST_F(danAnimTreesPoolTest, TreesByDescriptionNeedADescriptionWithElementAndALevel)
{
    PSSG::PAnimationSet* set = m_sets[2];
    EXPECT_EQ(nullptr, danAnimationManager::createAnimTree(nullptr, set, c_tree, nullptr, TVI_ANIM_TIME_GAME));
    EXPECT_EQ(nullptr, danAnimationManager::createAnimTree(levelDatabase(), set, "ghost", nullptr, TVI_ANIM_TIME_GAME));
    EXPECT_EQ(nullptr, danAnimationManager::createAnimTree(levelDatabase(), set, nullptr, nullptr, TVI_ANIM_TIME_GAME));
    EXPECT_EQ(nullptr,
              danAnimationManager::createAnimTree(levelDatabase(), set, c_plainTree, nullptr, TVI_ANIM_TIME_GAME))
        << "no element type";
    PSSG::PDatabase* loose = PSSG::PLinkResolver::findDatabase(m_databases[0]);
    EXPECT_EQ(nullptr, danAnimationManager::createAnimTree(loose, set, c_tree, nullptr, TVI_ANIM_TIME_GAME))
        << "a database of no level";
    EXPECT_EQ(0u, treesInLevel());

    danBlendTree* tree =
        danAnimationManager::createAnimTree(levelDatabase(), set, c_tree, "armsIk", TVI_ANIM_TIME_GAME);
    ASSERT_NE(nullptr, tree);
    ASSERT_TRUE(tree->isTypeOf(&danBodyPartAnimTree::s_element));
    EXPECT_STREQ(c_tree, tree->getAnimTreeId());
    EXPECT_STREQ(c_sets, tree->getAnimSetName());
    EXPECT_STREQ("armsIk", tree->getIKDescId());
    EXPECT_EQ(TVI_ANIM_TIME_GAME, tree->getTimeControllerType());
    EXPECT_EQ(0, std::strncmp("animTree_walker", tree->getName(), 15)) << tree->getName();
    delete tree;
}

// ---- Pool ---------------------------------------------------------------------------------------

TEST_F(danAnimTreesPoolTest, TreesAreMadeBoundAndHandedOutLastInFirstOut)
{
    const danPooledAnimTreeDesc walker = key();
    ASSERT_TRUE(pool().precreate(walker, 2));
    EXPECT_EQ(2u, pool().getCount(walker));
    EXPECT_EQ(1u, pool().getKeyCount());
    const danAnimTreesPool::Entry* entry = pool().findEntry(walker);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(2.0f, entry->m_referenceTransform.m_rows[3].z) << "the skeleton root's transform";
    danBlendTree* second = entry->m_trees[1];

    danBlendTree* first = pool().take(walker);
    EXPECT_EQ(second, first) << "the last made goes first";
    ASSERT_NE(nullptr, first->getNode());
    EXPECT_TRUE(first->getNode()->isTypeOf(&PSSG::PCompileNode::s_element)) << "bound to a skeleton instance";
    EXPECT_TRUE(danPooledAnimTreeDesc(*first) == walker) << "the tree names its own key";
    danBlendTree* other = pool().take(walker);
    EXPECT_NE(first, other);
    EXPECT_EQ(0u, pool().getCount(walker));

    // An empty key makes exactly one and hands it out.
    danBlendTree* made = pool().take(walker);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(0u, pool().getCount(walker));
    EXPECT_EQ(3u, treesInLevel());

    // Given back, the last one back is the first one out.
    first->getNode()->setLocalMatrix(PSSG::PMatrix4::translation(5, 5, 5));
    ASSERT_TRUE(pool().giveBack(other));
    ASSERT_TRUE(pool().giveBack(first));
    ASSERT_TRUE(pool().giveBack(made));
    EXPECT_EQ(2.0f, first->getNode()->getLocalMatrix().m_rows[3].z) << "the instance reset";
    EXPECT_EQ(0.0f, first->getNode()->getLocalMatrix().m_rows[3].x);
    EXPECT_EQ(made, pool().take(walker));
    EXPECT_EQ(first, pool().take(walker));
    EXPECT_EQ(other, pool().take(walker));

    ASSERT_TRUE(pool().giveBack(first));
    m_level->deleteAllPrecreatedAnimTrees();
    EXPECT_EQ(0u, pool().getKeyCount());
    EXPECT_EQ(2u, treesInLevel()) << "the pool's tree destroyed, the handed-out ones not";
    delete other;
    delete made;
}

// Keys on another clock than the game's, or naming no tree or set, are
// never pooled; asking for nothing is always granted.
TEST_F(danAnimTreesPoolTest, InvalidKeysAreNeverPooled)
{
    for (const danPooledAnimTreeDesc& invalid : {key(c_tree, TVI_ANIM_TIME_SYSTEM), key(c_tree, TVI_ANIM_TIME_OTHER),
                                                 key("NoNe"), key(c_tree, TVI_ANIM_TIME_GAME, "NONE")})
    {
        EXPECT_FALSE(pool().precreate(invalid, 1));
        EXPECT_EQ(nullptr, pool().take(invalid));
        EXPECT_TRUE(pool().precreate(invalid, 0));
    }
    EXPECT_EQ(0u, pool().getKeyCount());
    EXPECT_EQ(0u, pool().getResourceContextId());

    // A tree on the system clock builds an invalid key: refused, untouched.
    danBlendTree* tree =
        danAnimationManager::createAnimTree(levelDatabase(), m_sets[2], c_tree, nullptr, TVI_ANIM_TIME_SYSTEM);
    ASSERT_NE(nullptr, tree);
    auto* node = add<PSSG::PNode>(levelDatabase(), &PSSG::PNode::s_element, "someNode");
    tree->setNode(c_skeleton, node, true);
    EXPECT_FALSE(pool().giveBack(tree));
    // A tree on the game clock without a node is refused as well.
    danBlendTree* unbound =
        danAnimationManager::createAnimTree(levelDatabase(), m_sets[2], c_tree, nullptr, TVI_ANIM_TIME_GAME);
    ASSERT_NE(nullptr, unbound);
    EXPECT_FALSE(pool().giveBack(unbound));
    EXPECT_EQ(0u, pool().getKeyCount());
    delete tree;
    delete unbound;
}

TEST_F(danAnimTreesPoolTest, LimitsAreOwnOrDefaultAndBoundGivingBack)
{
    const danPooledAnimTreeDesc walker = key();
    const danPooledAnimTreeDesc runner = key("runner");
    EXPECT_EQ(2147483647u, pool().getDefaultLimit());
    EXPECT_EQ(2147483647u, pool().getLimit(walker));
    EXPECT_TRUE(pool().usesDefaultLimit(walker));

    pool().setLimit(runner, 0);
    EXPECT_EQ(0u, pool().getKeyCount()) << "0 for a key without entry does nothing";
    EXPECT_FALSE(pool().resetLimit(runner));
    pool().setLimit(runner, 3);
    EXPECT_EQ(1u, pool().getKeyCount()) << "an entry without trees";
    EXPECT_EQ(0u, pool().getCount(runner));
    EXPECT_EQ(3u, pool().getLimit(runner));
    EXPECT_FALSE(pool().usesDefaultLimit(runner));
    EXPECT_TRUE(pool().resetLimit(runner));
    EXPECT_EQ(2147483647u, pool().getLimit(runner));
    pool().setLimit(runner, 3);
    pool().setLimit(runner, 0);
    EXPECT_TRUE(pool().usesDefaultLimit(runner));

    // The own limit bounds giving back; pre-creation ignores it.
    pool().setLimit(walker, 1);
    ASSERT_TRUE(pool().precreate(walker, 2));
    EXPECT_EQ(2u, pool().getCount(walker));
    danBlendTree* a = pool().take(walker);
    danBlendTree* b = pool().take(walker);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(pool().giveBack(a));
    EXPECT_FALSE(pool().giveBack(b)) << "full";
    EXPECT_EQ(1u, pool().getCount(walker));
    PSSG::PNode* bNode = b->getNode();
    EXPECT_NE(nullptr, bNode) << "a refused tree keeps its instance";
    pool().setDefaultLimit(2);
    pool().resetLimit(walker);
    EXPECT_TRUE(pool().giveBack(b)) << "the default limit again";

    // Pairs in key order, with their counts and limits.
    ASSERT_EQ(2u, pool().getKeyCount());
    for (uint32_t i = 0; i < pool().getKeyCount(); ++i)
    {
        const danPooledAnimTreeDesc& pairKey = pool().getPair(i).first;
        EXPECT_EQ(pool().getCount(pairKey), pool().getPairTreeCount(i));
        EXPECT_EQ(2u, pool().getPairLimit(i));
    }
    EXPECT_TRUE(pool().getPair(0).first < pool().getPair(1).first);
}

// The level's pre-creation sets the default limit to 5 and each counted
// key's own to its count + 5, which is how many it then takes back.
TEST_F(danAnimTreesPoolTest, ALevelPreCreationKeyAcceptsItsCountPlusFive)
{
    const danPooledAnimTreeDesc walker = key();
    pool().setDefaultLimit(5);
    const uint32_t count = 1;
    pool().setLimit(walker, count + 5);
    ASSERT_TRUE(pool().precreate(walker, count));
    std::vector<danBlendTree*> taken;
    for (uint32_t i = 0; i < count + 6; ++i)
        taken.push_back(pool().take(walker));
    uint32_t accepted = 0;
    for (danBlendTree* tree : taken)
    {
        ASSERT_NE(nullptr, tree);
        if (pool().giveBack(tree))
            ++accepted;
        else
            delete tree;
    }
    EXPECT_EQ(count + 5, accepted);
}

// Every new key rebuilds the context under a new name that holds the old
// id; no keys, no context.
TEST_F(danAnimTreesPoolTest, TheResourceContextFollowsTheKeys)
{
    urmResourceManager& resources = urmResourceManager::s_utilityResourceManager;
    EXPECT_EQ(0u, pool().getResourceContextId());
    pool().setLimit(key(), 2);
    const uint32_t first = pool().getResourceContextId();
    ASSERT_NE(0u, first);
    uint32_t found = 0;
    EXPECT_TRUE(resources.findContext(contextName(0).c_str(), found));
    EXPECT_EQ(first, found);
    {
        urmResourceManager::ContextLock context(resources, first);
        ASSERT_NE(nullptr, context.get());
        ASSERT_EQ(2u, context->getResourcesCount());
        EXPECT_STREQ(c_sets, context->getResourceByIndex(0));
        EXPECT_STREQ(c_skeleton, context->getResourceByIndex(1));
    }

    pool().setLimit(key(), 3);
    EXPECT_EQ(first, pool().getResourceContextId()) << "no new key";
    pool().setLimit(key("runner"), 3);
    const uint32_t second = pool().getResourceContextId();
    EXPECT_NE(first, second);
    EXPECT_TRUE(resources.findContext(contextName(first).c_str(), found));
    EXPECT_EQ(second, found);
    EXPECT_FALSE(resources.findContext(contextName(0).c_str(), found)) << "the old one is gone";

    pool().clear(false);
    EXPECT_EQ(0u, pool().getKeyCount());
    EXPECT_EQ(0u, pool().getResourceContextId());
    EXPECT_FALSE(resources.findContext(contextName(first).c_str(), found));
}

// A key whose trees cannot be made still joins the pool (and its files the
// context); the instances made for it go to the level's deletion queue.
TEST_F(danAnimTreesPoolTest, AFailedPreCreationQueuesTheInstancesLeftForDeletion)
{
    const danPooledAnimTreeDesc noSet = key(c_tree, TVI_ANIM_TIME_GAME, "missing.kas");
    EXPECT_FALSE(pool().precreate(noSet, 2));
    EXPECT_EQ(1u, pool().getKeyCount());
    EXPECT_EQ(0u, pool().getCount(noSet));

    EXPECT_FALSE(pool().precreate(key(), 0x80000000u)) << "a bad count, not a level's";
    EXPECT_EQ(nullptr, pool().findEntry(key()));

    const danPooledAnimTreeDesc ghost = key("ghost");
    const uint32_t queued = m_level->getDeleteRequestCount();
    EXPECT_FALSE(pool().precreate(ghost, 3));
    EXPECT_EQ(2u, pool().getKeyCount());
    EXPECT_EQ(0u, pool().getCount(ghost));
    // Each instance's emptied clone is queued when it is made; the three
    // instances left without a tree are queued after them.
    EXPECT_EQ(queued + 6u, m_level->getDeleteRequestCount());
    EXPECT_EQ(nullptr, pool().take(ghost));
}

// A tree given back leaves the entity that used it.
TEST_F(danAnimTreesPoolTest, AGivenBackTreeLeavesItsEntity)
{
    const danPooledAnimTreeDesc walker = key();
    danBlendTree* tree = pool().take(walker);
    ASSERT_NE(nullptr, tree);
    EXPECT_EQ(nullptr, tree->getEntity()) << "handed out in no entity";
    auto* entity = add<wacEntity>(levelDatabase(), &wacEntity::s_element, "walkerEntity");
    ASSERT_NE(nullptr, entity);
    ASSERT_TRUE(entity->addComponent(tree));
    ASSERT_EQ(entity, tree->getEntity());
    ASSERT_TRUE(pool().giveBack(tree));
    EXPECT_EQ(nullptr, tree->getEntity());
    EXPECT_EQ(tree, pool().take(walker));
    delete tree;
}

// The gameplay library's forwards: names meaning "no tree" in any case
// yield nothing; a body-part tree takes the set of a file.
TEST_F(danAnimTreesPoolTest, TheAnimationInterfaceResolvesTheSetFirst)
{
    appAnimationInterface animation;
    struct Case
    {
        const char* set;
        const char* tree;
        bool made;
    } const cases[] = {
        {"none", c_tree, false},  {"NoNe", c_tree, false},  {c_sets, "NONE", false}, {c_sets, "none", false},
        {nullptr, c_tree, false}, {c_sets, "ghost", false}, {c_sets, c_tree, true},
    };
    for (const Case& c : cases)
    {
        danBlendTree* tree =
            animation.createAnimTreeByDesc(levelDatabase(), nullptr, c.set, c.tree, nullptr, TVI_ANIM_TIME_GAME);
        EXPECT_EQ(c.made, tree != nullptr) << (c.set ? c.set : "(null)") << " " << c.tree;
        delete tree;
    }

    danBlendTree* tree =
        danAnimationManager::createAnimTree(levelDatabase(), nullptr, c_tree, nullptr, TVI_ANIM_TIME_GAME);
    ASSERT_NE(nullptr, tree);
    EXPECT_EQ(nullptr, tree->getAnimSetName());
    EXPECT_FALSE(animation.setBodyPartTreeAnimSet(tree, "missing.kas"));
    EXPECT_TRUE(animation.setBodyPartTreeAnimSet(tree, c_props));
    EXPECT_EQ(m_propsSet, static_cast<danBodyPartAnimTree*>(tree)->getAnimationSet());
    EXPECT_FALSE(animation.setBodyPartTreeAnimSet(m_propsSet, c_props)) << "no tree";
    delete tree;
}

namespace
{
// A tree that counts the animation databases it is told about.
class NoticedTree final : public danTestBlendTree
{
public:
    using danTestBlendTree::danTestBlendTree;
    void onAnimationDatabaseChanged(PSSG::PDatabase* database) override { m_noticed.push_back(database); }
    std::vector<PSSG::PDatabase*> m_noticed;
};
} // namespace

// A streamed entry follows the loaded database its "file#animation" text
// names, and empties when that text names no loaded database; the users of
// a changed animation database hear of it.
TEST_F(danAnimTreesPoolTest, RelinkingFollowsTheLoadedAnimationDatabases)
{
    PSSG::PAnimationSet* set = m_sets[0];
    const uint32_t walkEntry = danAnimTest::addStreamedEntry(set, "anim_walk.pgz", "walk");
    const uint32_t lostEntry = danAnimTest::addStreamedEntry(set, "anim_lost.pgz", "lost");
    EXPECT_EQ(nullptr, set->getEntry(walkEntry)->m_animation);

    PSSG::PDatabase* walks = makeDatabase("anim_walk.pgz");
    ASSERT_NE(nullptr, walks);
    auto* walk = add<PSSG::PAnimation>(walks, &PSSG::PAnimation::s_element, "walk");
    danAnimationManager::relinkAnimationSet(set);
    EXPECT_EQ(walk, set->getEntry(walkEntry)->m_animation);
    EXPECT_EQ(nullptr, set->getEntry(lostEntry)->m_animation) << "not loaded";
    danAnimationManager::relinkAnimationSet(nullptr);

    auto* tree = new NoticedTree(levelDatabase(), "noticed");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, levelDatabase()->addObject(tree));
    danAnimationManager::relinkAnimationUsers(levelDatabase(), walks);
    ASSERT_EQ(1u, tree->m_noticed.size());
    EXPECT_EQ(walks, tree->m_noticed[0]);
    danAnimationManager::relinkAnimationUsers(nullptr, walks);
    EXPECT_EQ(1u, tree->m_noticed.size());
    delete tree;
}
