// wacPrefabTreeTest.cpp
// The prefab data model: element ids and the tree's registry, instance trees
// without ids, the element pools; and ancestors and patches: what
// synchronisation shares or merges, the object-name rules, capture with its
// tolerance and filters, and the moves of patches into the ancestor.
#include "tests/engine/world/worldactor/wacPrefabTestSupport.h"

#include "engine/physic/phActorComponentRigidBody.h"

#include <gtest/gtest.h>

using namespace Tarvel;
using namespace PrefabTest;

namespace
{
// Adds a shortcut for bare asset trees, so that a test can drive the registry and the name rules
// without the file, scene objects and compile that makeRockPrefab brings along.
class wacPrefabTreeTest : public PrefabFixture
{
protected:
    // The asset lives in the scratch database, which TearDown unloads, so it is not entered in
    // m_prefabs and has no file of its own.
    wacPrefabAsset* newAsset(const char* name)
    {
        return add<wacPrefabAsset>(m_scratch, &wacPrefabAsset::s_element, name);
    }
};
} // namespace

TEST_F(wacPrefabTreeTest, ElementIdsAreNeverGivenTwiceInATree)
{
    wacPrefabAsset* tree = newAsset("ids");
    ASSERT_NE(nullptr, tree->getRoot());
    // Cleared here so that the dirty flag checked below can only come from createElement.
    tree->setDirty(false);
    // One counter serves the whole tree, whatever the names: a suffix already in the given name is
    // dropped and the tree's own number put in its place. "Tree$4" therefore becomes "Tree$1", the
    // second number handed out, and not "Tree$4" or "Tree$4$1".
    const struct
    {
        const char* m_name;
        const char* m_id;
    } cases[] = {{"Tree", "Tree$0"}, {"Tree$4", "Tree$1"}, {"Tree", "Tree$2"}};
    for (const auto& entry : cases)
    {
        wacPrefabElement* element = tree->createElement(entry.m_name, WAC_PREFAB_ELEMENT_NODE, true);
        ASSERT_NE(nullptr, element);
        EXPECT_STREQ(entry.m_id, element->getId());
        EXPECT_EQ(tree, element->getTree());
    }
    EXPECT_EQ(3u, tree->getNextIdIndex());
    EXPECT_TRUE(tree->isDirty());

    // A number in use is passed over.
    wacPrefabAsset* rocks = newAsset("rocks");
    // With false as last argument the test sets the id itself. "Rock$0" is then taken when the
    // second element asks for an id, so that one gets "Rock$1" and the next index ends at 2.
    wacPrefabElement* first = rocks->createElement(nullptr, WAC_PREFAB_ELEMENT_OBJECT, false);
    first->setId("Rock$0");
    wacPrefabElement* second = rocks->createElement("Rock", WAC_PREFAB_ELEMENT_ENTITY, true);
    EXPECT_STREQ("Rock$1", second->getId());
    EXPECT_EQ(2u, rocks->getNextIdIndex());
    EXPECT_EQ(first, rocks->findElementById("Rock$0"));
    // The root is not part of the registry: the first created element has index 0 and this one
    // index 1, though getRoot() is already there. For the same reason the count of a tree with a
    // root can be 0 below.
    EXPECT_EQ(1u, rocks->indexOfElement(second));
    EXPECT_EQ(nullptr, rocks->createElement("Bad", wacEPrefabElementKind(7), true));

    // Destroying the only element empties the registry and dirties the tree.
    wacPrefabAsset* single = newAsset("single");
    wacPrefabElement* only = single->createElement("Only", WAC_PREFAB_ELEMENT_OBJECT, true);
    single->setDirty(false);
    EXPECT_TRUE(single->destroyElement(only));
    EXPECT_EQ(0u, single->getElementCount());
    EXPECT_TRUE(single->isDirty());
    EXPECT_EQ(wacPrefabTree::c_notFound, single->indexOfElement(only));
    // An element the (non-empty) registry lacks is left alone.
    wacPrefabElement* kept = single->createElement("Kept", WAC_PREFAB_ELEMENT_OBJECT, true);
    // This element belongs to the tree "rocks". The call must report false and leave "kept" at its
    // index, so ownership is decided by the registry asked and not by the element alone.
    EXPECT_FALSE(single->destroyElement(second));
    EXPECT_EQ(kept, single->getRegisteredElement(0));
}

TEST_F(wacPrefabTreeTest, InstanceTreesGiveNoIds)
{
    // Made in the level's database, unlike the assets, which these tests keep in the scratch one.
    auto* instance = add<wacPrefabLevelInstance>(m_database, &wacPrefabLevelInstance::s_element, "placed");
    ASSERT_NE(nullptr, instance->getRoot());
    EXPECT_TRUE(instance->isInstanceMode());
    EXPECT_TRUE(instance->getRoot()->isInInstanceTree());
    EXPECT_EQ(instance, instance->getRoot()->getOwnerNode());
    EXPECT_TRUE(instance->isEditorActivated());
    EXPECT_NE(0u, instance->getNodeMask() & PSSG::PNode::c_nodeMaskDoNotCloneChildren);
    wacPrefabElement* element = instance->createElement("Tree", WAC_PREFAB_ELEMENT_NODE, true);
    ASSERT_NE(nullptr, element);
    // An id is asked for with true and a name is given, yet the instance tree hands out none and
    // its counter stays at 0. Elements of an instance are tied to the prefab by their ancestor's
    // id instead, see getAncestorId() in the name tests.
    EXPECT_STREQ("", element->getId());
    EXPECT_TRUE(element->isInInstanceTree());
    EXPECT_EQ(0u, instance->getNextIdIndex());
}

TEST_F(wacPrefabTreeTest, ThePoolsExistOnceMadeAndStayWhileElementsLive)
{
    EXPECT_TRUE(wacPrefabElement::s_havePools());
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, wacPrefabElement::s_createPools()) << "a second call makes nothing new";
    wacPrefabAsset* tree = newAsset("pooled");
    // One live element of each kind, so that no pool is empty when s_destroyPools() is called
    // below.
    for (uint32_t kind = 0; kind < WAC_PREFAB_ELEMENT_KIND_COUNT; ++kind)
    {
        wacPrefabElement* element = tree->createElement("e", wacEPrefabElementKind(kind), true);
        ASSERT_NE(nullptr, element) << kind;
        EXPECT_EQ(wacEPrefabElementKind(kind), element->kind());
    }
    // Destroyed while every kind has a live element, the pools stay, and a
    // new start finds them.
    wacPrefabElement::s_destroyPools();
    EXPECT_TRUE(wacPrefabElement::s_havePools());
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, wacPrefabElement::s_createPools());
    // Having pools is not enough: they must still serve new elements after the refused
    // destruction.
    EXPECT_NE(nullptr, tree->createElement("after", WAC_PREFAB_ELEMENT_NODE, true));
}

// ---- Ancestors and patches --------------------------------------------------------------

TEST_F(wacPrefabTreeTest, SynchronisationSharesTheAncestorsPrototypeOrMergesThePatch)
{
    makeRockPrefab();
    wacPrefabLevelInstance* instance = place("rock");
    ASSERT_NE(nullptr, instance);
    wacPrefabAsset* asset = wacPrefabAsset::s_getAsset("rock");
    wacPrefabElement* pebble = element(*instance, "pebble");
    ASSERT_NE(nullptr, pebble);
    ASSERT_NE(nullptr, pebble->getAncestor());
    // A comparison of pointers: the ancestor is the very element of the asset's tree, so a change
    // to it is seen by the instances linked to it.
    EXPECT_EQ(element(*asset, "pebble"), pebble->getAncestor());
    // Also the same pointer, not an equal copy. While ownsEffective() is false, writing to this
    // prototype through the instance would change the prefab's.
    EXPECT_EQ(pebble->getAncestor()->getEffective(), pebble->getEffective());
    EXPECT_FALSE(pebble->ownsEffective());
    EXPECT_TRUE(instance->getRoot()->isUpToDate(true));

    // A patch makes a merge of its own; removing its last field shares again.
    wacPrefabNode* node = static_cast<wacPrefabNode*>(pebble);
    // The probe stands in for an edited pebble. It gets the bounds makeRockPrefab gives the
    // pebble, so that these make no difference and only the cleared enabled flag survives the
    // filter.
    auto* made = add<PSSG::PNode>(m_scratch, &PSSG::PNode::s_element, "probe");
    made->setEnabled(false);
    made->setBounds(PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0});
    // Captured with the type of the pebble's effective prototype, so that both sides of the
    // difference describe the same class.
    CommonCore::tvUniquePtr<Prototype> captured = Prototype::fromObject(made, pebble->getEffective()->type());
    ASSERT_TRUE(captured);
    CommonCore::tvUniquePtr<Prototype> difference = PrototypeDiff(*captured, *pebble->getEffective()).compute();
    ASSERT_TRUE(difference);
    EXPECT_EQ(1u, wacPrefabElement::s_filterCapturedPatch(difference.get())) << "isEnabled is left";
    // The cast does the work of std::move: the element takes over the patch, and "difference" must
    // not be used afterwards.
    pebble->setPatch(static_cast<CommonCore::tvUniquePtr<Prototype>&&>(difference));
    // The test marks the element stale itself after setPatch(). The root's recursive check then
    // fails, and compile() makes the merged prototype.
    pebble->setStale(true);
    EXPECT_FALSE(instance->getRoot()->isUpToDate(true));
    EXPECT_TRUE(instance->compile(false));
    EXPECT_TRUE(pebble->ownsEffective());
    EXPECT_TRUE(pebble->hasPatch("isEnabled", false));
    EXPECT_FALSE(pebble->patchEqualsAncestor("isEnabled"));
    // Taking out the last field drops the patch object as a whole, so getPatch() gives null and
    // not an empty prototype.
    EXPECT_TRUE(pebble->removePatch("isEnabled", false));
    EXPECT_EQ(nullptr, pebble->getPatch());
    EXPECT_TRUE(instance->compile(false));
    EXPECT_FALSE(pebble->ownsEffective());
    EXPECT_EQ(pebble->getAncestor()->getEffective(), pebble->getEffective());
    // The matrices follow the ancestor while not patched.
    EXPECT_EQ(3.0f, node->getLocalMatrix().m_rows[3].z);
    EXPECT_EQ(3.0f, node->getPlacementMatrix().m_rows[3].z);
}

TEST_F(wacPrefabTreeTest, ObjectNamesFollowTheirRules)
{
    // Without ancestor and name, the id without its suffix names the object.
    wacPrefabAsset* tree = newAsset("names");
    // There is no ancestor to inherit from, so the name derived from "Tree$3" counts as the
    // element's own, hence as patched.
    wacPrefabElement* alone = tree->createElement(nullptr, WAC_PREFAB_ELEMENT_OBJECT, false);
    alone->setId("Tree$3");
    EXPECT_TRUE(alone->synchronize(false));
    EXPECT_STREQ("Tree", alone->getObjectName());
    EXPECT_TRUE(alone->isObjectNamePatched());

    // An instance element keeps a name that differs only by its suffix.
    auto* instance = add<wacPrefabLevelInstance>(m_database, &wacPrefabLevelInstance::s_element, "named");
    // Each case is compared with an ancestor named "Crate". "Crate$2" without its suffix is
    // "Crate" and stays; "Box" is another name without being a patch, so synchronisation clears
    // it; an empty name stays empty and is not filled from the ancestor.
    const struct
    {
        const char* m_own;
        const char* m_expected;
    } cases[] = {{"Crate$2", "Crate$2"}, {"Box", ""}, {"", ""}};
    for (const auto& entry : cases)
    {
        // A new ancestor each round, with an id of its own, so the check of getAncestorId() cannot
        // pass on a link left from the round before.
        wacPrefabElement* ancestor = tree->createElement("Crate", WAC_PREFAB_ELEMENT_OBJECT, true);
        ancestor->setObjectName("Crate", false);
        wacPrefabElement* own = instance->createElement(nullptr, WAC_PREFAB_ELEMENT_OBJECT, false);
        own->setObjectName(entry.m_own, false);
        own->takeAncestorOf(ancestor);
        EXPECT_TRUE(own->synchronize(false)) << entry.m_own;
        EXPECT_STREQ(entry.m_expected, own->getObjectName()) << entry.m_own;
        EXPECT_EQ(ancestor->getVersion(), own->getAncestorVersion());
        EXPECT_STREQ(ancestor->getId(), own->getAncestorId());
    }
    // In an asset tree an unpatched name is the ancestor's without suffix.
    wacPrefabElement* ancestor = tree->createElement("Stone", WAC_PREFAB_ELEMENT_OBJECT, true);
    ancestor->setObjectName("Stone$7", false);
    // The element has a generated id starting with "Nested", but with an ancestor the id no longer
    // supplies the name: "Stone$7" gives "Stone".
    wacPrefabElement* nested = tree->createElement("Nested", WAC_PREFAB_ELEMENT_OBJECT, true);
    nested->takeAncestorOf(ancestor);
    EXPECT_TRUE(nested->synchronize(false));
    EXPECT_STREQ("Stone", nested->getObjectName());
}

TEST_F(wacPrefabTreeTest, APatchTheAncestorRefusesStaysWithTheElement)
{
    makeRockPrefab();
    wacPrefabLevelInstance* instance = place("rock");
    ASSERT_NE(nullptr, instance);
    wacPrefabElement* pebble = element(*instance, "pebble");
    ASSERT_NE(nullptr, pebble);
    pebble->setObjectNamePatch("renamed");
    // The ancestor never takes a name alone: the push keeps the patch.
    EXPECT_FALSE(pebble->getAncestor()->takePatchFrom(*pebble, wacPrefabElement::c_nameField));
    EXPECT_FALSE(pebble->pushPatchesToAncestor(wacPrefabElement::c_nameField, false));
    EXPECT_TRUE(pebble->isObjectNamePatched());
    EXPECT_STREQ("renamed", pebble->getObjectName());
    // Pushing everything moves the name too.
    EXPECT_TRUE(pebble->pushPatchesToAncestor(nullptr, false));
    EXPECT_FALSE(pebble->isObjectNamePatched());
    EXPECT_STREQ("renamed", pebble->getAncestor()->getObjectName());
    // A pushed matrix moves into the ancestor's local matrix.
    const PSSG::PMatrix4 moved = PSSG::PMatrix4::translation(5, 5, 5);
    // Setting the matrix on the element records it as a patch at once, without a capture from a
    // scene object.
    pebble->setLocalMatrix(moved);
    EXPECT_TRUE(pebble->hasPatch(wacPrefabElement::c_matrixField, false));
    EXPECT_TRUE(pebble->pushPatchesToAncestor(wacPrefabElement::c_matrixField, false));
    EXPECT_FALSE(pebble->hasPatch(nullptr, false));
    // The prefab had y = 2 from makeRockPrefab; 5 shows that the asset's own element was changed.
    EXPECT_EQ(5.0f, static_cast<wacPrefabNode*>(pebble->getAncestor())->getLocalMatrix().m_rows[3].y);
    // The push above has already taken the matrix out of the pebble's patch, so there is nothing
    // left to take.
    EXPECT_FALSE(pebble->getAncestor()->takePatchFrom(*pebble, wacPrefabElement::c_matrixField))
        << "a matrix the descendant does not patch";
}

TEST_F(wacPrefabTreeTest, RemovingAFieldRecursivelyReachesEveryPart)
{
    makeRockPrefab();
    wacPrefabLevelInstance* instance = place("rock");
    ASSERT_NE(nullptr, instance);
    auto* crate = static_cast<wacPrefabEntity*>(element(*instance, "crate"));
    // The root node, the game actor and the component are elements of their own below the entity,
    // each with its own patch; the recursive flag decides whether they are visited.
    ASSERT_NE(nullptr, crate);
    ASSERT_NE(nullptr, crate->getRootNode());
    ASSERT_NE(nullptr, crate->getGameActor());
    ASSERT_EQ(1u, crate->getComponentCount());
    // A patch of "health" on the game actor.
    ASSERT_TRUE(crate->getGameActor()->ensurePatch());
    Prototype* patch = crate->getGameActor()->getPatch();
    ASSERT_NE(nullptr, patch->getRoot()->getOrCreateValue("health"));
    // The value is copied from the ancestor, so the patch overrides "health" with what is
    // inherited anyway. It still counts: hasPatch() asks whether the field is present, not whether
    // it differs.
    ASSERT_TRUE(patch->getRoot()->getValue("health")->copyFrom(
        *crate->getGameActor()->getAncestor()->getEffective()->getRoot()->getValue("health")));
    EXPECT_TRUE(crate->hasPatch("health", true));
    // The same question without recursion looks at the entity's own patch alone, and "health" sits
    // on the actor.
    EXPECT_FALSE(crate->hasPatch("health", false));
    EXPECT_TRUE(crate->removePatch("health", true));
    EXPECT_FALSE(crate->hasPatch("health", true));
    EXPECT_EQ(nullptr, crate->getGameActor()->getPatch());
}

TEST_F(wacPrefabTreeTest, CapturesIgnoreMovesWithinTheToleranceAndEditorDefaults)
{
    makeRockPrefab();
    wacPrefabLevelInstance* instance = place("rock");
    ASSERT_NE(nullptr, instance);
    // Captures read the scene objects, and getSceneObject() below needs them made first.
    ASSERT_TRUE(instance->instantiate());
    wacPrefabElement* pebble = element(*instance, "pebble");
    auto* node = static_cast<PSSG::PNode*>(pebble->getSceneObject());
    ASSERT_NE(nullptr, node);
    PSSG::PMatrix4 nudged = node->getLocalMatrix();
    nudged.m_rows[3].x += 0.0004f;
    node->setLocalMatrix(nudged);
    instance->getRoot()->capturePatches(true);
    EXPECT_FALSE(pebble->hasPatch(nullptr, false)) << "moved by less than the tolerance";
    // Added to the first nudge, which left no patch behind: the node is now 0.0104 away from the
    // prefab's place, so the tolerance lies between 0.0004 and that.
    nudged.m_rows[3].x += 0.01f;
    node->setLocalMatrix(nudged);
    instance->getRoot()->capturePatches(true);
    EXPECT_TRUE(pebble->hasPatch(wacPrefabElement::c_matrixField, false));

    // A rigid body's "blockingDynamic" holding false and its empty zone
    // pencil are defaults in the editor only; a body that blocks keeps its
    // flag there.
    wcoReflectionManager* reflection = wcoReflectionManager::s_instance;
    const CommonCore::tvReflectedType* found =
        CommonCore::findType(reflection->getRegistry(), phActorComponentRigidBody::c_reflectedTypeId);
    ASSERT_NE(nullptr, found);
    const CommonCore::tvReflectedClassType* type = found->asClass();
    ASSERT_NE(nullptr, type);
    auto* body = add<phActorComponentRigidBody>(m_scratch, &phActorComponentRigidBody::s_element, "body");
    struct Case
    {
        bool blocking;
        uint32_t inEditor;
        uint32_t inGame;
    };
    // The game keeps both values, the flag and the pencil, so 2 are left in either case. The
    // editor drops the pencil, and the flag only when it is false: 0 are left for false, 1 for
    // true.
    for (const Case& c : {Case{false, 0u, 2u}, Case{true, 1u, 2u}})
    {
        body->setBlockingDynamic(c.blocking);
        CommonCore::tvUniquePtr<Prototype> captured = Prototype::fromObject(body, *type);
        ASSERT_TRUE(captured);
        for (auto application : {CommonCore::tvApplicationType_Editor, CommonCore::tvApplicationType_Game})
        {
            // This setting is global. TearDown puts it back to the game, also when an ASSERT
            // leaves the test early.
            wcoPlatform::setApplicationType(application);
            const bool editor = application == CommonCore::tvApplicationType_Editor;
            // The filters remove values in place, so each application starts from its own clone,
            // while the full capture stays intact for the editor filter to consult.
            CommonCore::tvUniquePtr<Prototype> difference = captured->clone();
            ASSERT_NE(nullptr, difference->getRoot());
            // Same order for both: the general filter first, then in the editor the second one,
            // whose result replaces the count.
            uint32_t count = wacPrefabElement::s_filterCapturedPatch(difference.get());
            if (editor)
                count = wacPrefabElement::s_filterEditorPatch(difference.get(), pebble, captured.get());
            EXPECT_EQ(editor ? c.inEditor : c.inGame, count) << "blocking " << c.blocking << ", editor " << editor;
        }
    }
}
