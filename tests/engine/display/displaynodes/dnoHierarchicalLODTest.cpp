// dnoHierarchicalLODTest.cpp
// Hierarchical LODs in a test level: the entries found among the first two
// children, registration into the near and far lists (and what happens to
// an object under no entry), the far-always-active switch, the selection
// at the switch distance, the bounds, the stored form, the editor's
// creation, description and editing.
#include "engine/display/displaynodes/dnoHierarchicalLOD.h"

#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tarvel;

namespace
{
// The tests build small node trees under the scene root, register lights and nested groups, and
// compare the resulting lists, active list and bounds with hand-computed values. A group starts
// with its two entry nodes, members are hung below an entry, and registration then walks up from
// the member to find the owning group and the list to join. Registration is a separate call:
// parenting a light below an entry is followed by registerMember wherever the lists are checked.
// World placement matters to selection and bounds, so a changed local matrix is followed by
// updateGlobalMatrix before either is checked.
PSSG::PVector4 v(float x, float y, float z) { return PSSG::PVector4{x, y, z, 0}; }

// The helpers put their nodes into the fixture's m_database through add, so a test can reach them
// by name after a save and can run steps that visit the whole database.
class dnoHierarchicalLODTest : public wgaTest::StreamingFixture
{
protected:
    // A node at the origin with a box of half-edge 100 and its two entries.
    dnoHierarchicalLOD* group(const char* name, PSSG::PNode* parent = nullptr)
    {
        // A null parent means the scene root here, whereas light() hands its parent on unchanged,
        // so a null there stays null.
        auto* node =
            add<dnoHierarchicalLOD>(&dnoHierarchicalLOD::s_element, name, parent != nullptr ? parent : sceneRoot());
        // The entries have to exist before a test hangs anything below getNearEntry() or
        // getFarEntry().
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, node->createEntries(m_database));
        // The distance cases rely on this box: its +x face at 100 plus the default switch distance
        // of 10000 puts the limit at x = 10100.
        node->setBounds(v(-100, -100, -100), v(100, 100, 100));
        node->updateGlobalMatrix();
        return node;
    }
    PSSG::PLightNode* light(const char* name, PSSG::PNode* parent)
    {
        return add<PSSG::PLightNode>(&PSSG::PLightNode::s_element, name, parent);
    }
};

TEST_F(dnoHierarchicalLODTest, TheEntriesAreTheFirstTwoChildrenByTheirNames)
{
    // Built with add instead of group(), because createEntries would supply entries of its own and
    // the test wants to choose their names and order.
    auto* node = add<dnoHierarchicalLOD>(&dnoHierarchicalLOD::s_element, "node", sceneRoot());
    // Children come first in the order they were added last.
    add<dnoHierarchicalLODEntry>(&dnoHierarchicalLODEntry::s_element, "third", node);
    // Added second of three, this one ends up second in the child list: the order is HLODEntry,
    // HLODEntryFarther, third. The entry named "third" is therefore outside the first two and is
    // not considered.
    auto* far = add<dnoHierarchicalLODEntry>(&dnoHierarchicalLODEntry::s_element, "HLODEntryFarther", node);
    auto* near = add<dnoHierarchicalLODEntry>(&dnoHierarchicalLODEntry::s_element, "HLODEntry", node);
    node->findEntries();
    EXPECT_EQ(near, node->getNearEntry()) << "a name under 12 characters is the near entry";
    EXPECT_EQ(far, node->getFarEntry()) << "\"HLODEntryFar\" and more is the far entry";

    // Children that are not entries leave the node without entries: every
    // member then counts as far.
    auto* plain = add<dnoHierarchicalLOD>(&dnoHierarchicalLOD::s_element, "plain", sceneRoot());
    // The holder has the entry type and a fitting name, but it is added first and so ends up
    // third, behind b and a. Only position keeps it from being found.
    auto* holder = add<dnoHierarchicalLODEntry>(&dnoHierarchicalLODEntry::s_element, "HLODEntryNear", plain);
    add<PSSG::PNode>(&PSSG::PNode::s_element, "a", plain);
    add<PSSG::PNode>(&PSSG::PNode::s_element, "b", plain);
    plain->findEntries();
    EXPECT_EQ(nullptr, plain->getNearEntry());
    EXPECT_EQ(nullptr, plain->getFarEntry());
    // The lamp sits below an entry that the node did not pick up. Registration still succeeds,
    // because the entry above the lamp leads to its owner, and with no near entry to match the
    // lamp goes to the far list.
    PSSG::PLightNode* lamp = light("lamp", holder);
    EXPECT_TRUE(dnoHierarchicalLOD::registerMember(lamp));
    EXPECT_TRUE(plain->getFarList().contains(lamp));
    EXPECT_TRUE(plain->getNearList().contains(lamp)) << "far is always active";
}

TEST_F(dnoHierarchicalLODTest, MembersJoinTheListsOfTheirEntryAndTheSwitchMovesTheFarChildren)
{
    dnoHierarchicalLOD* node = group("node");
    PSSG::PLightNode* near = light("nearLight", node->getNearEntry());
    PSSG::PLightNode* far = light("farLight", node->getFarEntry());
    // A plain node between the entry and a light, so that deepLight is a grandchild of the far
    // entry. It separates what follows the whole ancestor chain from what looks at direct children
    // only.
    auto* folder = add<PSSG::PNode>(&PSSG::PNode::s_element, "folder", node->getFarEntry());
    PSSG::PLightNode* deep = light("deepLight", folder);
    EXPECT_TRUE(dnoHierarchicalLOD::isMember(near));
    EXPECT_FALSE(dnoHierarchicalLOD::isMember(folder)) << "not a member type";
    // Being under a group and being a member are separate questions: the folder answers yes to the
    // first and no to the second, since membership also depends on the node's type.
    EXPECT_TRUE(dnoHierarchicalLOD::isUnderHierarchicalLOD(folder));
    for (PSSG::PNode* member :
         {static_cast<PSSG::PNode*>(near), static_cast<PSSG::PNode*>(far), static_cast<PSSG::PNode*>(deep)})
        EXPECT_TRUE(dnoHierarchicalLOD::registerMember(member));
    EXPECT_TRUE(node->getNearList().contains(near));
    EXPECT_FALSE(node->getFarList().contains(near));
    // With the switch on, a far member is held by both lists, so it remains active whichever list
    // is selected. Near members are in the near list alone.
    EXPECT_TRUE(node->getNearList().contains(far)) << "far is always active";
    EXPECT_TRUE(node->getFarList().contains(far));
    EXPECT_TRUE(node->getNearList().contains(deep));

    bool inNear = false;
    // The owner is found from two levels down, and the flag tells which entry the path went
    // through. The second call, on the near light, turns the same variable to true.
    EXPECT_EQ(node, dnoHierarchicalLOD::getOwner(deep, &inNear));
    EXPECT_FALSE(inNear);
    EXPECT_EQ(node, dnoHierarchicalLOD::getOwner(near, &inNear));
    EXPECT_TRUE(inNear);

    // Off: the far entry's direct children leave the near list; a member
    // deeper down stays.
    node->setFarIsAlwaysActive(false);
    EXPECT_FALSE(node->getNearList().contains(far));
    EXPECT_TRUE(node->getFarList().contains(far));
    EXPECT_TRUE(node->getNearList().contains(deep));
    // Switching back on puts the far entry's direct children into the near list again, without a
    // new registerMember call.
    node->setFarIsAlwaysActive(true);
    EXPECT_TRUE(node->getNearList().contains(far));

    // Leaving takes the member out of both lists, which matters for a far member because the
    // switch had put it into the near list as well.
    dnoHierarchicalLOD::unregisterMember(far);
    EXPECT_FALSE(node->getNearList().contains(far));
    EXPECT_FALSE(node->getFarList().contains(far));
}

TEST_F(dnoHierarchicalLODTest, AnObjectUnderNoEntryIsNotTakenAndGoesToTheZonesInstead)
{
    dnoHierarchicalLOD* outer = group("outer");
    // A direct child of the group, beside the entries and not below one. It has a member type, so
    // isMember is true, yet registerMember returns false and the caller has to place the object
    // elsewhere.
    PSSG::PLightNode* loose = light("loose", outer);
    EXPECT_TRUE(dnoHierarchicalLOD::isMember(loose));
    EXPECT_FALSE(dnoHierarchicalLOD::registerMember(loose));
    EXPECT_FALSE(dnoHierarchicalLOD::registerMember(outer)) << "a top-level node is its own member";
    // A refused registration must leave no trace: neither the loose light nor the group itself may
    // appear in a list.
    EXPECT_TRUE(outer->getNearList().isEmpty());
    EXPECT_TRUE(outer->getFarList().isEmpty());
    dnoHierarchicalLOD::unregisterMember(loose); // nothing to leave
    // Unregistering has to cope with a node that has no group above it, just as registering copes
    // with null.
    dnoHierarchicalLOD::unregisterMember(light("orphan", nullptr));
    EXPECT_FALSE(dnoHierarchicalLOD::registerMember(nullptr));
    // A nested node registers with the node whose entry holds it.
    dnoHierarchicalLOD* inner = group("inner", outer->getNearEntry());
    // The inner group has entries of its own, but as a member it belongs to the group above it: it
    // joins outer's near list because its parent is outer's near entry.
    EXPECT_TRUE(dnoHierarchicalLOD::registerMember(inner));
    EXPECT_TRUE(outer->getNearList().contains(inner));
    // The occlusion manager tracks the loose light and the top-level node
    // like any other object, and leaves the nested one to its group.
    EXPECT_TRUE(wgaOcclusionManager::s_isTrackedObject(loose));
    EXPECT_TRUE(wgaOcclusionManager::s_isTrackedObject(outer));
    EXPECT_FALSE(wgaOcclusionManager::s_isTrackedObject(inner));
}

TEST_F(dnoHierarchicalLODTest, TheNearListStaysActiveUpToTheSwitchDistance)
{
    dnoHierarchicalLOD* node = group("node");
    // No list is active until the first selection, so a reader of getActiveList() has to allow for
    // null.
    EXPECT_EQ(nullptr, node->getActiveList());
    EXPECT_EQ(10000.0f, node->getSwitchDistance());
    const struct
    {
        PSSG::PVector4 camera;
        bool far;
    } cases[] = {{v(10100, 0, 0), false}, {v(10100.5f, 0, 0), true}, {v(50, -20, 30), false}, {v(0, 0, -10101), true}};
    for (const auto& c : cases)
    {
        node->selectActiveList(c.camera);
        EXPECT_EQ(c.far ? &node->getFarList() : &node->getNearList(), node->getActiveList()) << c.camera.x;
    }
    // The box is the node's own: a moved node moves it.
    node->setLocalMatrix(PSSG::PMatrix4::translation(20000, 0, 0));
    node->updateGlobalMatrix();
    node->selectActiveList(v(10100, 0, 0));
    EXPECT_EQ(&node->getNearList(), node->getActiveList());

    // The renderer's step selects for every node of the level's database.
    dnoHierarchicalLOD* other = group("other");
    // Seen from x = -50000 the moved node's box is 69900 away and the other one's 49900, both
    // beyond 10000. The test makes no selectActiveList call of its own for either.
    dreDeferredRenderer::s_selectHierarchicalLODs(m_database, v(-50000, 0, 0));
    EXPECT_EQ(&node->getFarList(), node->getActiveList());
    EXPECT_EQ(&other->getFarList(), other->getActiveList());
}

TEST_F(dnoHierarchicalLODTest, TheBoundsHoldTheEntriesChildrenAndAreEmptyWithoutThem)
{
    dnoHierarchicalLOD* node = group("node");
    // With nothing below the entries the box from group() is replaced by an inverted one, minimum
    // 1 and maximum -1. A minimum above the maximum is how an empty box can be told from a small
    // one.
    node->updateBounds();
    EXPECT_EQ(1.0f, node->getBoundsMin().x);
    EXPECT_EQ(-1.0f, node->getBoundsMax().z);
    auto* a = add<PSSG::PNode>(&PSSG::PNode::s_element, "a", sceneRoot());
    a->setBounds(v(-1, -1, -1), v(1, 1, 1));
    a->setLocalMatrix(PSSG::PMatrix4::translation(50, 0, 0));
    a->updateGlobalMatrix();
    auto* b = add<PSSG::PNode>(&PSSG::PNode::s_element, "b", sceneRoot());
    b->setBounds(v(0, 0, 0), v(2, 2, 2));
    b->setLocalMatrix(PSSG::PMatrix4::translation(-10, 0, 5));
    b->updateGlobalMatrix();
    // The node is moved off the origin so that its own space differs from world space; bounds that
    // forgot to convert would be off by 10 on x.
    node->setLocalMatrix(PSSG::PMatrix4::translation(10, 0, 0));
    node->updateGlobalMatrix();
    // Adding reparents the object and refreshes the group's bounds, with no updateBounds call
    // needed. In world space a covers x from 49 to 51 and b from -10 to -8; less the node's 10
    // these are 39 to 41 and -20 to -18. The union runs from -20 to 41, and b's z from 5 to 7
    // gives the maximum of 7.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, node->addToNear(a));
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, node->addToFar(b));
    EXPECT_EQ(node->getNearEntry(), a->getParent());
    EXPECT_FLOAT_EQ(50.0f, a->getGlobalMatrix().m_rows[3].x) << "the world placement is kept";
    EXPECT_FLOAT_EQ(-20.0f, node->getBoundsMin().x);
    EXPECT_FLOAT_EQ(41.0f, node->getBoundsMax().x);
    EXPECT_FLOAT_EQ(7.0f, node->getBoundsMax().z);

    dnoHierarchicalLOD::moveToOtherEntry(a);
    EXPECT_EQ(node->getFarEntry(), a->getParent());
    // Removal hands b to the scene root with its world position kept, and shrinks the box again:
    // the minimum goes from b's -20 to a's 39.
    dnoHierarchicalLOD::removeFromGroup(b);
    EXPECT_EQ(sceneRoot(), b->getParent());
    EXPECT_FLOAT_EQ(-10.0f, b->getGlobalMatrix().m_rows[3].x);
    EXPECT_FLOAT_EQ(39.0f, node->getBoundsMin().x) << "only a is left";
    // Dissolving moves the remaining children out to the scene root but leaves the node and its
    // entries in place, empty, so the pointers can still be used afterwards.
    node->dissolve();
    EXPECT_EQ(sceneRoot(), a->getParent());
    EXPECT_EQ(nullptr, node->getFarEntry()->getFirstChild());
}

TEST_F(dnoHierarchicalLODTest, TheFileKeepsFlagAndDistanceAndTheLoadedNodeFindsItsEntries)
{
    dnoHierarchicalLOD* node = group("node");
    // Both settings differ from the defaults of true and 10000, so a loaded value can only match
    // if it was really stored.
    node->setFarIsAlwaysActive(false);
    node->setSwitchDistance(2500.0f);
    light("farLight", node->getFarEntry());
    // This second node keeps its flag at true, so the only farIsAlwaysActive="0" in the text
    // belongs to "node" and the search below hits the right one.
    group("bare"); // keeps the defaults
    std::string text = saveDatabase(false);
    PSSG::PDatabase copy("copy", nullptr);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, loadDatabase(copy, text));
    auto* loaded = static_cast<dnoHierarchicalLOD*>(copy.link("node"));
    ASSERT_NE(nullptr, loaded);
    EXPECT_FALSE(loaded->getFarIsAlwaysActive());
    EXPECT_EQ(2500.0f, loaded->getSwitchDistance());
    // The entries are there straight after loading; the test does not call findEntries itself.
    ASSERT_NE(nullptr, loaded->getNearEntry());
    ASSERT_NE(nullptr, loaded->getFarEntry());
    EXPECT_STREQ("farLight", loaded->getFarEntry()->getFirstChild()->getName());

    // A file without the flag keeps the constructor's true.
    const std::string::size_type at = text.find("farIsAlwaysActive=\"0\"");
    // The position must be checked before erasing, because std::string::erase throws when given
    // npos.
    ASSERT_NE(std::string::npos, at);
    text.erase(at, std::string("farIsAlwaysActive=\"0\"").size());
    PSSG::PDatabase bare("bare", nullptr);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, loadDatabase(bare, text));
    EXPECT_TRUE(static_cast<dnoHierarchicalLOD*>(bare.link("node"))->getFarIsAlwaysActive());

    // A clone keeps both and finds its own entries.
    auto* clone = static_cast<dnoHierarchicalLOD*>(loaded->clone(&copy));
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(2500.0f, clone->getSwitchDistance());
    ASSERT_NE(nullptr, clone->getFarEntry());
    // The clone has to point at the entries cloned along with it. Sharing the original's would put
    // members of one group into the other.
    EXPECT_NE(loaded->getFarEntry(), clone->getFarEntry());
}

TEST_F(dnoHierarchicalLODTest, TheEditorMakesNodesWithEntriesDescribesAndDrawsThem)
{
    dnoHierarchicalLOD* made = dnoHierarchicalLOD::s_editorCreate(m_database, "HierarchicalLOD");
    ASSERT_NE(nullptr, made);
    ASSERT_NE(nullptr, made->getNearEntry());
    ASSERT_NE(nullptr, made->getFarEntry());
    EXPECT_STREQ("HLODEntryNear", made->getNearEntry()->getName());
    EXPECT_STREQ("HLODEntryFar", made->getFarEntry()->getName());
    EXPECT_EQ(made, made->getFarEntry()->getParent());
    // The same name is asked for twice, and the second node gets a different one, so lookups by
    // name stay unambiguous.
    dnoHierarchicalLOD* second = dnoHierarchicalLOD::s_editorCreate(m_database, "HierarchicalLOD");
    ASSERT_NE(nullptr, second);
    EXPECT_STRNE(made->getName(), second->getName());
    EXPECT_EQ(nullptr, dnoHierarchicalLOD::s_editorCreate(nullptr, "x"));

    const PSSG::PPropertyDefinition* definition =
        PSSG::PPropertyDefinition::s_findDefinition(&dnoHierarchicalLOD::s_element);
    ASSERT_NE(nullptr, definition);
    const auto* distance = static_cast<const PSSG::PPropertyAccessor*>(definition->findOwnProperty("SwitchDistance"));
    ASSERT_NE(nullptr, distance);
    const float negative = -5.0f;
    // The setter takes a pointer to the value and returns 0 on success. A negative distance is no
    // error: it is clamped to 0 and the call still succeeds.
    EXPECT_EQ(0, distance->m_setter(made, &negative, 0));
    EXPECT_EQ(0.0f, made->getSwitchDistance()) << "-5 stores 0";

    // Only the second hook draws: the box, outlined.
    const amaMainObjectDefinition* hooks = amaMainObjects::s_getMainObjectDefinition(&dnoHierarchicalLOD::s_element);
    ASSERT_NE(nullptr, hooks);
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    ASSERT_NE(nullptr, draw);
    // The draw manager is a shared instance, so its queue is emptied first to make the counts
    // below start from zero.
    draw->clearFrame();
    // The hooks at 0 and 2 return false and leave the queue empty. Checking them before the hook
    // at 1 makes the single box attributable to that one.
    EXPECT_FALSE(hooks->m_callbacks[0](made, nullptr));
    EXPECT_FALSE(hooks->m_callbacks[2](made, nullptr));
    EXPECT_EQ(0u, draw->getPrimitiveCount());
    EXPECT_TRUE(hooks->m_callbacks[1](made, nullptr));
    ASSERT_EQ(1u, draw->getPrimitiveCount());
    EXPECT_EQ(dtoDebugDrawPrimitive::KIND_BOX, draw->getPrimitive(0)->m_kind);
    EXPECT_EQ(192.0f, draw->getPrimitive(0)->m_colour[0]);
}
} // namespace
