// wgaSkeletonsPoolTest.cpp
// A skeleton database made in memory, copied into a level's database and
// into a database without a level, and the pool handing copies out and
// taking them back.
#include "engine/world/worldgame/wgaSkeletonsPool.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/shading/PSSGCompileNode.h"

#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Tarvel;

namespace
{
class wgaSkeletonsPoolTest : public wgaTest::LevelFixture
{
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        m_levelId = wgaTest::buildEmptyLevel("data/skeletons.kle");
        ASSERT_NE(0u, m_levelId);
        // The skeleton: a root moved up by 2 holding a hip with a spine.
        m_skeleton = makeDatabase("hero_skel.pgz");
        ASSERT_NE(0u, m_skeleton);
        PSSG::PDatabaseWriteLock lock(m_skeleton, false);
        PSSG::PDatabase* database = lock.getDatabase();
        auto* root = static_cast<PSSG::PRootNode*>(database->createAndAddObject(&PSSG::PRootNode::s_element, "root"));
        auto* hip = static_cast<PSSG::PNode*>(database->createAndAddObject(&PSSG::PNode::s_element, "hip"));
        auto* spine = static_cast<PSSG::PNode*>(database->createAndAddObject(&PSSG::PNode::s_element, "spine"));
        auto* hand = static_cast<PSSG::PNode*>(database->createAndAddObject(&PSSG::PNode::s_element, "hand"));
        ASSERT_TRUE(root && hip && spine && hand);
        root->setLocalMatrix(PSSG::PMatrix4::translation(0, 0, 2));
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, root->addChildLast(hip));
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, root->addChildLast(hand));
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, hip->addChild(spine));
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PRootNode::addRootNode(root));
    }
    void TearDown() override
    {
        for (uint32_t id : m_databases)
            (void)PSSG::PLinkResolver::unload(id);
        LevelFixture::TearDown();
    }

    // Registered under the file name alone, as the link resolver finds it.
    uint32_t makeDatabase(const char* name)
    {
        const uint32_t id = PSSG::PLinkResolver::createDatabase(name, name);
        if (id != 0)
        {
            m_databases.push_back(id);
            if (PSSG::PDatabase* database = PSSG::PLinkResolver::findDatabase(id))
                database->markLoaded();
        }
        return id;
    }

    uint32_t m_levelId = 0;
    uint32_t m_skeleton = 0;
    std::vector<uint32_t> m_databases;
};

const char* const c_skeleton = "chars/hero_skel.pgz";

bool isIdentity(const PSSG::PMatrix4& matrix)
{
    const PSSG::PMatrix4 identity = PSSG::PMatrix4::identity();
    return std::memcmp(&matrix, &identity, sizeof(identity)) == 0;
}
} // namespace

// What makes a copy fail, and what a copy is: a transient compiled node
// named after the file, holding the whole hierarchy under the root's
// transform, its emptied clone handed to the level for deletion.
TEST_F(wgaSkeletonsPoolTest, CopiesIntoALevelDatabase)
{
    wgaLevelLock lock(m_levelId);
    wgaLevel* level = lock.getLevel();
    ASSERT_NE(nullptr, level);
    PSSG::PDatabase* target = level->getDatabase();
    PSSG::PCompileNode* out[2] = {nullptr, nullptr};

    EXPECT_TRUE(wgaSkeletonsPool::instantiate(target, nullptr, 0, out)) << "nothing to make";
    EXPECT_FALSE(wgaSkeletonsPool::instantiate(target, nullptr, 1, out));
    EXPECT_FALSE(wgaSkeletonsPool::instantiate(target, "chars/missing.pgz", 1, out));
    ASSERT_NE(0u, makeDatabase("rootless.pgz"));
    EXPECT_FALSE(wgaSkeletonsPool::instantiate(target, "chars/rootless.pgz", 1, out)) << "no root node";
    EXPECT_EQ(nullptr, out[0]);

    const uint32_t requests = level->getDeleteRequestCount();
    ASSERT_TRUE(wgaSkeletonsPool::instantiate(target, c_skeleton, 2, out));
    EXPECT_EQ(requests + 2, level->getDeleteRequestCount()) << "each emptied clone";
    ASSERT_TRUE(out[0] != nullptr && out[1] != nullptr && out[0] != out[1]);
    EXPECT_STREQ("hero_skel-root", out[0]->getName());
    EXPECT_STRNE("hero_skel-root", out[1]->getName()) << "the second name is made unique";
    for (PSSG::PCompileNode* copy : out)
    {
        EXPECT_EQ(target, copy->getDatabase());
        EXPECT_TRUE(copy->isTransient());
        EXPECT_TRUE(copy->isTracking());
        EXPECT_EQ(2.0f, copy->getLocalMatrix().m_rows[3].z);
        EXPECT_EQ(4u, copy->getCompiledNodeCount()) << "itself, hip, spine, hand";
        // The children keep their order.
        ASSERT_NE(nullptr, copy->getFirstChild());
        EXPECT_NE(nullptr, copy->getFirstChild()->getFirstChild()) << "the hip first, with its spine";
        ASSERT_NE(nullptr, copy->getFirstChild()->getNextSibling());
        EXPECT_EQ(nullptr, copy->getFirstChild()->getNextSibling()->getFirstChild());
    }
    EXPECT_NE(nullptr, out[0]->findNode("spine"));
    EXPECT_EQ(requests + 2, level->processDeleteObjectRequests(false));
    delete out[0];
    delete out[1];
}

// A target database without a level has no deletion pass: the emptied clone
// goes at once instead of through a missing level.
TEST_F(wgaSkeletonsPoolTest, ATargetWithoutALevelDeletesTheCloneAtOnce)
{
    const uint32_t plain = makeDatabase("plain.pgz");
    ASSERT_NE(0u, plain);
    PSSG::PDatabaseWriteLock lock(plain, false);
    PSSG::PDatabase* target = lock.getDatabase();
    ASSERT_NE(nullptr, target);
    PSSG::PCompileNode* out[1] = {nullptr};
    ASSERT_TRUE(wgaSkeletonsPool::instantiate(target, c_skeleton, 1, out));
    EXPECT_EQ(nullptr, PSSG::PRootNode::getFirstRootNode(target)) << "no clone left in the root list";
    EXPECT_EQ(nullptr, target->link("root")) << "the clone is gone";
    ASSERT_NE(nullptr, out[0]);
    EXPECT_EQ(4u, out[0]->getCompiledNodeCount());
    delete out[0];
}

// The pool prepares on demand, hands the last free copy out first and takes
// copies back clean: no parent, nothing attached, the default transform,
// zero bounds and masks.
TEST_F(wgaSkeletonsPoolTest, PoolHandsOutAndTakesBackCopies)
{
    wgaLevelLock lock(m_levelId);
    ASSERT_NE(nullptr, lock.getLevel());
    wgaSkeletonsPool pool(lock.getLevel());
    EXPECT_TRUE(pool.prepare(c_skeleton, 0));
    EXPECT_FALSE(pool.prepare("chars/missing.pgz", 1));
    EXPECT_EQ(nullptr, pool.take("chars/missing.pgz"));
    EXPECT_EQ(nullptr, pool.findEntry("chars/missing.pgz"));
    EXPECT_FALSE(pool.giveBack(nullptr, nullptr));

    PSSG::PCompileNode* copy = pool.take(c_skeleton);
    ASSERT_NE(nullptr, copy);
    const wgaSkeletonsPool::Entry* entry = pool.findEntry(c_skeleton);
    ASSERT_NE(nullptr, entry);
    EXPECT_TRUE(entry->m_free.empty()) << "the one prepared copy is out";
    EXPECT_EQ(2.0f, entry->m_defaultTransform.m_rows[3].z);

    // In use: placed under the scene, moved, something attached to a bone.
    PSSG::PDatabase* database = lock.getLevel()->getDatabase();
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, lock.getLevel()->getSceneRoot()->addChild(copy));
    copy->setLocalMatrix(PSSG::PMatrix4::translation(5, 6, 7));
    PSSG::PNode* bone = copy->findNode("spine");
    ASSERT_NE(nullptr, bone);
    bone->setNodeMask(0x30);
    bone->setBounds(PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0});
    auto* sword = static_cast<PSSG::PNode*>(database->createAndAddObject(&PSSG::PNode::s_element, "sword"));
    ASSERT_NE(nullptr, sword);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, bone->addChild(sword));
    ASSERT_EQ(1u, copy->getAttachedCount());

    ASSERT_TRUE(pool.giveBack(c_skeleton, copy));
    EXPECT_EQ(nullptr, copy->getParent());
    EXPECT_EQ(0u, copy->getAttachedCount());
    EXPECT_EQ(nullptr, database->link("sword")) << "what was attached is deleted";
    EXPECT_EQ(nullptr, bone->getFirstChild());
    EXPECT_EQ(0, std::memcmp(&entry->m_defaultTransform, &copy->getLocalMatrix(), 64));
    EXPECT_EQ(0u, bone->getNodeMask());
    EXPECT_EQ(0.0f, bone->getBoundsMax().x);
    EXPECT_EQ(1u, entry->m_free.size());

    // Reused, not remade; a batch puts its copies on top.
    EXPECT_EQ(copy, pool.take(c_skeleton));
    ASSERT_TRUE(pool.giveBack(c_skeleton, copy));
    ASSERT_TRUE(pool.prepare(c_skeleton, 2));
    EXPECT_EQ(3u, entry->m_free.size());
    EXPECT_NE(copy, pool.take(c_skeleton));

    // A node given back under a name without an entry makes one with the
    // identity as its default.
    PSSG::PCompileNode* other = pool.take(c_skeleton);
    ASSERT_TRUE(pool.giveBack("chars/other.pgz", other));
    ASSERT_NE(nullptr, pool.findEntry("chars/other.pgz"));
    EXPECT_TRUE(isIdentity(other->getLocalMatrix()));
    EXPECT_EQ(2u, pool.getEntryCount());
    pool.clear(true);
    EXPECT_EQ(0u, pool.getEntryCount());
}
