// wacPrefabLevelInstanceTest.cpp
// Prefabs placed in a level: naming and boxes of new instances, two
// instances of one prefab made side by side (transient direct children of
// their nodes, entities with their parts and game objects), the rollback of
// an instance whose element fails, changes on the made objects captured as
// patches and pushed into the prefab for every instance, the prefab's files
// written by the transfer (and its failure told), cubemaps scaled into their
// placement, the ownership queries on what an instance made, and the shape
// description a rigid body refreshes before a prefab captures it.
#include "tests/engine/world/worldactor/wacPrefabTestSupport.h"

#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "engine/physic/phActorComponentRigidBody.h"
#include "engine/world/worldactor/wacPrefabUtils.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "game/gamecore/ginGameObjectHandle.h"
#include "platform/win32/plDebug.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

using namespace Tarvel;
using namespace PrefabTest;

namespace
{
// Gives each test a compiled "rock" prefab and a way from an instance's element tree to the live
// objects made from it. The usual path is place(), instantiate(), made() to reach an object, a
// direct change on that object, and then a capture, push or save whose effect is read from the
// elements' patches or from another instance. Pointers from made() are good only as long as the
// instance keeps its objects, so they are fetched again after it is switched off or rebuilt.
class wacPrefabLevelInstanceTest : public PrefabFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, since the prefab is built with its means.
        PrefabFixture::SetUp();
        makeRockPrefab();
    }

    // The made object of the instance element whose ancestor is named name.
    template <typename T>
    T* made(const wacPrefabLevelInstance& instance, const char* name)
    {
        wacPrefabElement* found = element(instance, name);
        EXPECT_NE(nullptr, found) << name;
        // A missing element is recorded as a failure above, but an element without a made object
        // just gives null, so callers check the result. The cast is not checked either: T must fit
        // what the element makes.
        return found != nullptr ? static_cast<T*>(found->getObject()) : nullptr;
    }
    // The level's objects whose type is type.
    uint32_t count(const PSSG::PElement* type) const { return m_database->getObjectCount(type); }
};
} // namespace

TEST_F(wacPrefabLevelInstanceTest, NewInstancesAreNamedAfterTheirPrefabAndBoxed)
{
    wacPrefabLevelInstance* first = place("rock");
    wacPrefabLevelInstance* second = place("rock");
    wacPrefabLevelInstance* named = place("rock", "Boulder");
    ASSERT_TRUE(first != nullptr && second != nullptr && named != nullptr);
    EXPECT_STREQ("Prefab_rock", first->getName());
    EXPECT_NE(std::string("Prefab_rock"), second->getName());
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // second name begins with "Prefab_rock$"; what follows the "$" is left open.
    EXPECT_EQ(0u, std::string(second->getName()).rfind("Prefab_rock$", 0)) << second->getName();
    EXPECT_STREQ("Boulder", named->getName());
    EXPECT_STREQ("Boulder", named->getRoot()->getId());
    EXPECT_STREQ("rock.kpf", first->getAncestorName());
    EXPECT_EQ(m_level->getSceneRoot(), first->getParent());
    // A fresh placement already has a box, with 20 as its largest x. updateBounds() then replaces
    // it with the one used while no objects are made, which reaches down to -50.
    EXPECT_EQ(20.0f, first->getBoundsMax().x);
    first->updateBounds();
    EXPECT_EQ(-50.0f, first->getBoundsMin().y) << "not instantiated";
}

TEST_F(wacPrefabLevelInstanceTest, TwoInstancesMakeTheirObjectsSideBySide)
{
    wacPrefabLevelInstance* instances[2] = {place("rock"), place("rock")};
    // Moves only the second instance node. The loop expects the same local values from both, so
    // what is made must be placed relative to its instance.
    instances[1]->setLocalMatrix(PSSG::PMatrix4::translation(100, 0, 0));
    std::vector<std::string> nodeNames;
    for (wacPrefabLevelInstance* instance : instances)
    {
        ASSERT_TRUE(instance->instantiate());
        EXPECT_TRUE(instance->isInstantiated());
        // A repeated call is refused and leaves the objects of the first one in place, as the
        // checks after it show.
        EXPECT_FALSE(instance->instantiate()) << "a second time makes nothing";
        auto* pebble = made<PSSG::PNode>(*instance, "pebble");
        auto* crate = made<wacEntity>(*instance, "crate");
        ASSERT_TRUE(pebble != nullptr && crate != nullptr);
        nodeNames.push_back(pebble->getName());
        // Every made node is a transient direct child of the instance node.
        EXPECT_EQ(instance, pebble->getParent());
        EXPECT_TRUE(pebble->isTransient());
        // The translation is in the fourth row of the matrix. It is local, so it is 3 for the
        // instance at the origin and for the one at x = 100.
        EXPECT_EQ(3.0f, pebble->getLocalMatrix().m_rows[3].z);
        ASSERT_NE(nullptr, crate->getRootNode());
        // An entity is not a node itself; it appears in the instance's tree through its root node.
        EXPECT_EQ(instance, crate->getRootNode()->getParent());
        EXPECT_EQ(10.0f, crate->getRootNode()->getLocalMatrix().m_rows[3].x);
        EXPECT_TRUE(crate->isTransient());
        EXPECT_TRUE(crate->getRootNode()->isTransient());
        // The game actor was made for the entity, with the prefab's values.
        auto* actor = static_cast<GameObject*>(crate->getGameObject());
        ASSERT_NE(nullptr, actor);
        EXPECT_EQ(42, actor->m_health);
        EXPECT_TRUE(actor->m_active);
        wacComponent* component = crate->getFirstComponent();
        ASSERT_NE(nullptr, component);
        EXPECT_FALSE(component->isTransient()) << "it belongs to its transient entity";
        ASSERT_TRUE(component->isTypeOf(&wacGameComponent::s_element));
        EXPECT_NE(nullptr, static_cast<wacGameComponent*>(component)->getGameComponent());
        // The box holds the objects and the origin.
        EXPECT_EQ(0.0f, instance->getBoundsMin().x);
        EXPECT_GE(instance->getBoundsMax().x, 10.0f);
    }
    // Both pebbles live in the same database, and the lookup by name near the end of this test
    // needs a name that means only one of them.
    EXPECT_NE(nodeNames[0], nodeNames[1]) << "names are unique in the level";

    // Ownership: everything an instance made answers its instance.
    wacPrefabLevelInstance* owner = instances[1];
    auto* crate = made<wacEntity>(*owner, "crate");
    auto* pebble = made<PSSG::PNode>(*owner, "pebble");
    auto* gameComponent = static_cast<wacGameComponent*>(crate->getFirstComponent());
    EXPECT_EQ(owner, wacPrefabUtils::s_getPrefabInstanceOwner(pebble));
    EXPECT_EQ(owner, wacPrefabUtils::s_getPrefabInstanceOwner(crate));
    EXPECT_EQ(owner, wacPrefabUtils::s_getPrefabInstanceOwner(gameComponent));
    EXPECT_EQ(owner, amaMainObjects::s_getAssociatedPrefabInstance(gameComponent));
    // The cast makes the first call go through PObject; the next passes the same object as a node.
    // Both have to agree.
    EXPECT_TRUE(wacPrefabUtils::s_isPrefabOwned(*static_cast<PSSG::PObject*>(pebble)));
    EXPECT_TRUE(wacPrefabUtils::s_isPrefabOwned(*pebble));
    // Game objects are reached through handles. The entity's actor and the object carried by its
    // component must both lead back to the instance, and an empty handle to none.
    const TarvelGame::ginGameObjectHandle actor{crate->getGameObject()};
    const TarvelGame::ginGameObjectHandle carried{gameComponent->getGameComponent()};
    EXPECT_EQ(owner, wacPrefabUtils::s_getPrefabInstanceOwner(actor));
    EXPECT_EQ(owner, wacPrefabUtils::s_getPrefabInstanceOwner(carried));
    EXPECT_EQ(nullptr, wacPrefabUtils::s_getPrefabInstanceOwner(TarvelGame::ginGameObjectHandle{}));
    // A node placed directly in the level is not; one put under an instance
    // node by hand is.
    auto* plain = add<PSSG::PNode>(m_database, &PSSG::PNode::s_element, "plain");
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, m_level->getSceneRoot()->addChild(plain));
    EXPECT_FALSE(wacPrefabUtils::s_isPrefabOwned(*plain));
    EXPECT_EQ(nullptr, wacPrefabUtils::s_getPrefabInstanceOwner(plain));
    EXPECT_EQ(nullptr, wacPrefabUtils::s_getPrefabInstanceOwner(nullptr));
    // The node leaves the scene root before it goes under the instance, so that it has one parent
    // at a time.
    m_level->getSceneRoot()->removeChild(plain);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, owner->addChild(plain));
    // This node was never made by the instance, so ownership follows from the place in the tree
    // and not from a record of what was made.
    EXPECT_EQ(owner, wacPrefabUtils::s_getPrefabInstanceOwner(plain));

    // Undone, the objects are gone with their game objects.
    const uint32_t entities = count(&wacEntity::s_element);
    EXPECT_TRUE(owner->uninstantiate());
    // Only one entity goes: the crate of the first instance is still there.
    EXPECT_EQ(entities - 1, count(&wacEntity::s_element));
    EXPECT_EQ(nullptr, m_database->link(nodeNames[1].c_str()));
    // The element outlives its object, so the instance can make its objects again; only the link
    // to the object is cleared.
    EXPECT_EQ(nullptr, element(*owner, "crate")->getObject());
    EXPECT_EQ(-50.0f, owner->getBoundsMin().x);
}

TEST_F(wacPrefabLevelInstanceTest, AnElementThatFailsRollsTheWholeInstanceBack)
{
    wacPrefabLevelInstance* instance = place("rock");
    ASSERT_NE(nullptr, instance);
    // A game object placed on its own, without entity or component to carry
    // it: it cannot be made.
    const auto* type = CommonCore::findType(wcoReflectionManager::s_instance->getRegistry(), c_actorType)->asClass();
    GameObject loose;
    // The orphan is added to this instance's tree and not to the prefab, so "rock" itself stays
    // whole.
    wacPrefabElement* orphan = instance->createElement(nullptr, WAC_PREFAB_ELEMENT_OBJECT, false);
    orphan->setPatch(Prototype::fromObject(&loose, *type));
    ASSERT_TRUE(instance->getRoot()->addChild(orphan));
    // The changed tree compiles without complaint, so the faulty element only shows when the
    // objects are made.
    ASSERT_TRUE(instance->compile(false));
    // Counted just before the attempt. Equal numbers afterwards mean that a pebble, crate or root
    // node made before the failure has been removed again.
    const uint32_t nodes = count(&PSSG::PNode::s_element);
    const uint32_t entities = count(&wacEntity::s_element);
    EXPECT_FALSE(instance->instantiate());
    EXPECT_FALSE(instance->isInstantiated());
    EXPECT_EQ(nodes, count(&PSSG::PNode::s_element));
    EXPECT_EQ(entities, count(&wacEntity::s_element));
    EXPECT_EQ(nullptr, instance->getFirstChild());
    EXPECT_EQ(50.0f, instance->getBoundsMax().z);
    // Without it the instance is made.
    ASSERT_TRUE(instance->getRoot()->removeChild(orphan));
    EXPECT_TRUE(instance->instantiate());
}

TEST_F(wacPrefabLevelInstanceTest, ChangesOnMadeObjectsBecomePatchesAndReachEveryInstance)
{
    wacPrefabLevelInstance* edited = place("rock");
    wacPrefabLevelInstance* other = place("rock");
    ASSERT_TRUE(edited->instantiate() && other->instantiate());
    // The return value is the number of instances rebuilt. Both were made from the current prefab,
    // so it is 0.
    EXPECT_EQ(0u, wacPrefabLevelInstance::s_rebuildAll(m_database)) << "everything is up to date";

    auto* pebble = made<PSSG::PNode>(*edited, "pebble");
    // The changes are made on the live objects themselves, with no word to the prefab system;
    // finding them is the work of the capture.
    pebble->setLocalMatrix(PSSG::PMatrix4::translation(1, 2, 9));
    pebble->setEnabled(false);
    auto* actor = static_cast<GameObject*>(made<wacEntity>(*edited, "crate")->getGameObject());
    actor->m_health = 7;
    // Switched off, the instance keeps the changes as patches.
    edited->setInstantiated(false);
    EXPECT_FALSE(edited->isInstantiated());
    // The local variable hides the fixture's element() from here on, hence the qualified calls.
    wacPrefabElement* element = PrefabFixture::element(*edited, "pebble");
    EXPECT_TRUE(element->hasPatch(wacPrefabElement::c_matrixField, false));
    EXPECT_TRUE(element->hasPatch("isEnabled", false));
    // Only what differs from the prefab is captured: the node mask was not touched and so gets no
    // patch.
    EXPECT_FALSE(element->hasPatch("nodeMask", false));
    auto* crate = static_cast<wacPrefabEntity*>(PrefabFixture::element(*edited, "crate"));
    // The health belongs to the game actor, which has an element of its own below the entity; the
    // patch is found there.
    EXPECT_TRUE(crate->getGameActor()->hasPatch("health", false));
    // With no field named, a patch on any field counts, and true takes in the elements below. The
    // root so answers for the whole tree.
    EXPECT_TRUE(edited->getRoot()->hasPatch(nullptr, true));

    // Made again, the patches apply.
    ASSERT_TRUE(edited->instantiate());
    pebble = made<PSSG::PNode>(*edited, "pebble");
    EXPECT_EQ(9.0f, pebble->getLocalMatrix().m_rows[3].z);
    EXPECT_FALSE(pebble->isEnabled());
    EXPECT_EQ(7, static_cast<GameObject*>(made<wacEntity>(*edited, "crate")->getGameObject())->m_health);

    // Pushed into the prefab, they reach the other instance once rebuilt.
    EXPECT_TRUE(edited->pushPatchesToAsset(true));
    // The values are now the prefab's own, so the instance no longer differs from it and has
    // nothing left to patch.
    EXPECT_FALSE(edited->getRoot()->hasPatch(nullptr, true));
    EXPECT_TRUE(edited->isInstantiated());
    // The instance that pushed is already up to date, so 1 is the other one alone.
    EXPECT_EQ(1u, wacPrefabLevelInstance::s_rebuildAll(m_database)) << "the other one was out of date";
    auto* rebuilt = made<PSSG::PNode>(*other, "pebble");
    ASSERT_NE(nullptr, rebuilt);
    EXPECT_EQ(9.0f, rebuilt->getLocalMatrix().m_rows[3].z);
    EXPECT_FALSE(rebuilt->isEnabled());
    EXPECT_EQ(7, static_cast<GameObject*>(made<wacEntity>(*other, "crate")->getGameObject())->m_health);

    // Clearing the patches and rebuilding (operation 20) gives the prefab's
    // objects again.
    made<PSSG::PNode>(*other, "pebble")->setEnabled(true);
    other->setInstantiated(false);
    EXPECT_TRUE(PrefabFixture::element(*other, "pebble")->hasPatch("isEnabled", false));
    // Clearing drops the enabled state captured just before, so no element of the tree keeps a
    // patch.
    EXPECT_TRUE(other->clearPatchesAndRebuild());
    EXPECT_FALSE(other->getRoot()->hasPatch(nullptr, true));
}

TEST_F(wacPrefabLevelInstanceTest, ASavedLevelKeepsItsInstancesPatches)
{
    wacPrefabLevelInstance* instance = place("rock", "saved");
    ASSERT_TRUE(instance->instantiate());
    // No capture is called before the save below. The save has to pick up the move from the live
    // node itself.
    made<PSSG::PNode>(*instance, "pebble")->setLocalMatrix(PSSG::PMatrix4::translation(0, 6, 0));
    PSSG::PMemoryStream stream(8192, PSSG::PSTREAM_OUTPUT);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, WorldExtra::saveToStream(m_database, &stream, false, nullptr, -1));
    const std::string xml(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
    EXPECT_NE(std::string::npos, xml.find("<PrefabTransform")) << "the move was captured by the save";
    // The leading space keeps the search from matching attributes whose names merely end in "id".
    EXPECT_EQ(std::string::npos, xml.find(" id=\"pebble\"")) << "made objects are transient";
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    std::unique_ptr<PSSG::PDatabase> loaded(PSSG::PDatabaseReadWrite::loadFromMemory(xml.data(), xml.size(), &result));
    ASSERT_NE(nullptr, loaded);
    auto* copy = static_cast<wacPrefabLevelInstance*>(loaded->link("saved"));
    ASSERT_NE(nullptr, copy);
    // The loaded instance brings its elements and patches but no objects; those are made only by
    // the relink.
    EXPECT_FALSE(copy->isInstantiated());
    // Relinked to the loaded prefab, it makes its objects with the move.
    EXPECT_TRUE(copy->relinkAndInstantiate());
    auto* node = made<PSSG::PNode>(*copy, "pebble");
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(6.0f, node->getLocalMatrix().m_rows[3].y);
    // The objects are taken down while the loaded database that holds them still exists.
    EXPECT_TRUE(copy->uninstantiate());
}

TEST_F(wacPrefabLevelInstanceTest, TheTransferWritesThePrefabOrSaysItFailed)
{
    std::vector<std::string> messages;
    // The handler is a lambda without captures, so the vector reaches it through the user pointer
    // given at registration.
    Platform::plSetMessageBoxHandler(
        [](const char* text, const char*, uint32_t, void* user)
        {
            static_cast<std::vector<std::string>*>(user)->push_back(text);
            return Platform::plMbResult::Ok;
        },
        &messages);
    wacPrefabLevelInstance* instance = place("rock");
    ASSERT_TRUE(instance->instantiate());
    made<PSSG::PNode>(*instance, "pebble")->setEnabled(false);
    EXPECT_TRUE(instance->transferPatchesToPrefab());
    EXPECT_TRUE(messages.empty());
    const std::string kpf = m_folder.path("level/rock.kpf");
    const std::string kpftxt = m_folder.path("level/rock.kpftxt");
    struct stat info;
    ASSERT_EQ(0, ::stat(kpf.c_str(), &info));
    ASSERT_EQ(0, ::stat(kpftxt.c_str(), &info));
    // After a successful transfer the change is part of the prefab, and the instance's own patch
    // is gone.
    EXPECT_FALSE(PrefabFixture::element(*instance, "pebble")->hasPatch(nullptr, false));

    // A prefab whose text file cannot be written: the transfer fails, and
    // the binary file keeps being written.
    ASSERT_EQ(0, chmod(kpftxt.c_str(), 0444));
    made<PSSG::PNode>(*instance, "pebble")->setEnabled(true);
    EXPECT_FALSE(instance->transferPatchesToPrefab());
    // The failure concerns the files alone. The prefab in memory has taken the change, and the
    // instance is made from it again.
    EXPECT_TRUE(instance->isInstantiated()) << "rebuilt from the prefab in memory";
    ASSERT_EQ(0, chmod(kpf.c_str(), 0444));
    EXPECT_FALSE(instance->transferPatchesToPrefab());
    // Two transfers have failed by now, yet there is one message, so a false return does not
    // always come with a message box.
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(0u, messages[0].find("Failed to save level/rock.kpf")) << messages[0];
    // The handler holds the address of a local vector and must be taken off before the test
    // returns.
    Platform::plSetMessageBoxHandler(nullptr, nullptr);
}

TEST_F(wacPrefabLevelInstanceTest, ACubemapCarriesItsSizeInItsPlacement)
{
    const uint32_t id = wacPrefabAsset::s_createFile("cube", "level");
    m_prefabs.push_back(id);
    wacPrefabAsset* asset = wacPrefabAsset::s_getAsset("cube");
    auto* cubemap = add<dnoCubemap>(m_scratch, &dnoCubemap::s_element, "probe");
    // The box reaches 2 to each side of the origin. The placement takes this as a scale of 2 and
    // the box shrinks to 1 to each side, so 2 * 1 gives the old size back.
    cubemap->setBounds(PSSG::PVector4{-2, -2, -2, 0}, PSSG::PVector4{2, 2, 2, 0});
    cubemap->setLocalMatrix(PSSG::PMatrix4::translation(0, 0, 4));
    ASSERT_NE(nullptr, asset->addObject(cubemap));
    ASSERT_TRUE(asset->compile(false));
    wacPrefabLevelInstance* instance = place("cube");
    ASSERT_TRUE(instance->instantiate());
    auto* made = PrefabFixture::element(*instance, "probe")->getSceneObject();
    ASSERT_TRUE(made != nullptr && made->isTypeOf(&dnoCubemap::s_element));
    const auto* node = static_cast<const PSSG::PNode*>(made);
    // Two of the three axes are checked for the scale, while the translation of 4 must not become
    // 8.
    EXPECT_EQ(2.0f, node->getLocalMatrix().m_rows[0].x);
    EXPECT_EQ(2.0f, node->getLocalMatrix().m_rows[2].z);
    EXPECT_EQ(4.0f, node->getLocalMatrix().m_rows[3].z) << "the translation is kept";
    EXPECT_EQ(-1.0f, node->getBoundsMin().x);
    EXPECT_EQ(1.0f, node->getBoundsMax().y);
}

TEST_F(wacPrefabLevelInstanceTest, TheEditorsPropertiesAnswerForTheTree)
{
    const auto accessor = [](const PSSG::PElement* type, const char* name)
    {
        const auto* record =
            static_cast<const PSSG::PPropertyAccessor*>(PSSG::PPropertyDefinition::s_findProperty(type, name));
        // The lambda returns a value, so an ASSERT is not possible here; an unknown name is
        // recorded as a failure and null is returned.
        EXPECT_NE(nullptr, record) << name;
        return record;
    };
    // A tree with 30 elements under its root lists 21 of them, each empty.
    wacPrefabAsset* asset = wacPrefabAsset::s_getAsset("rock");
    // Starts at the children already there, so the root ends up with exactly 30 whatever the rock
    // prefab holds.
    for (uint32_t i = asset->getRoot()->getChildCount(); i < 30; ++i)
        ASSERT_TRUE(asset->getRoot()->addChild(asset->createElement("extra", WAC_PREFAB_ELEMENT_OBJECT, true)));
    const PSSG::PPropertyAccessor* ids = accessor(&wacPrefabAsset::s_element, "ElementIds");
    uint32_t count = 0;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, ids->getElementCount(&count, asset));
    EXPECT_EQ(21u, count);
    const char* text = nullptr;
    // With 21 entries listed, 20 is the last valid index. Its text is empty although the elements
    // added above were given the id "extra".
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, ids->getText(&text, asset, 20));
    EXPECT_STREQ("", text);

    // The transfer's action answers a failed prefab save.
    wacPrefabLevelInstance* instance = place("rock");
    ASSERT_TRUE(instance->instantiate());
    const PSSG::PPropertyAccessor* transfer = accessor(&wacPrefabLevelInstance::s_element, "TransfertPatchsToPrefab");
    const bool on = true;
    // The setter takes the address of a value, here a bool. For this property, setting it to true
    // runs the transfer, and the result tells how that went.
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, transfer->m_setter(instance, &on, 0));
    // Answers the message box at once, so that the failed save below does not wait for a user.
    Platform::plSetMessageBoxHandler([](const char*, const char*, uint32_t, void*) { return Platform::plMbResult::Ok; },
                                     nullptr);
    ASSERT_EQ(0, chmod(m_folder.path("level/rock.kpftxt").c_str(), 0444));
    EXPECT_NE(PSSG::PE_RESULT_NO_ERROR, transfer->m_setter(instance, &on, 0));
    Platform::plSetMessageBoxHandler(nullptr, nullptr);
    // "Instantiated" switches the instance.
    const PSSG::PPropertyAccessor* instantiated = accessor(&wacPrefabLevelInstance::s_element, "Instantiated");
    const bool off = false;
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, instantiated->m_setter(instance, &off, 0));
    EXPECT_FALSE(instance->isInstantiated());
    const PSSG::PPropertyAccessor* version = accessor(&wacPrefabLevelInstance::s_element, "AncestorVersion");
    uint32_t value = 0;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, version->getUnsigned(&value, instance, 0));
    // Read after the instance was switched off, so the version does not depend on made objects. It
    // has to equal the version of the prefab's root.
    EXPECT_EQ(asset->getRoot()->getVersion(), value);
}

TEST_F(wacPrefabLevelInstanceTest, ARigidBodyRefreshesItsShapeDescriptionBeforeItIsCaptured)
{
    // Taken into a prefab from the level's objects.
    const uint32_t id = wacPrefabAsset::s_createFile("barrel", "level");
    ASSERT_NE(0u, id);
    m_prefabs.push_back(id);
    wacPrefabAsset* asset = wacPrefabAsset::s_getAsset("barrel");
    ASSERT_NE(nullptr, asset);
    auto* barrel = add<wacEntity>(m_scratch, &wacEntity::s_element, "barrel");
    (void)barrel->setRootNode(add<PSSG::PNode>(m_scratch, &PSSG::PNode::s_element, "barrelRoot"), false);
    auto* body = add<phActorComponentRigidBody>(m_scratch, &phActorComponentRigidBody::s_element, "barrelBody");
    body->setIsTransient(false);
    body->setShapeType(TVI_PHYSIC_SHAPE_BOX);
    ASSERT_TRUE(barrel->addComponent(body));
    // Setting the shape type does not touch the description by itself: the type is already a box
    // while the description still says none.
    EXPECT_EQ(TVI_PHYSIC_SHAPE_NONE, body->getShapeDescriptionType());
    ASSERT_NE(nullptr, asset->addObject(barrel));
    // Nothing but addObject() came between the two checks, so taking the entity into the prefab is
    // what refreshed the description of its component.
    EXPECT_EQ(TVI_PHYSIC_SHAPE_BOX, body->getShapeDescriptionType());
    ASSERT_TRUE(asset->compile(false));

    // Made by an instance, and captured back into its patches.
    wacPrefabLevelInstance* instance = place("barrel");
    ASSERT_NE(nullptr, instance);
    ASSERT_TRUE(instance->instantiate());
    // A component has an element of its own in the tree, so it is found by name just like a node
    // or an entity.
    auto* madeBody = made<phActorComponentRigidBody>(*instance, "barrelBody");
    ASSERT_NE(nullptr, madeBody);
    ASSERT_TRUE(madeBody->isTypeOf(&phActorComponentRigidBody::s_element));
    madeBody->setShapeType(TVI_PHYSIC_SHAPE_SPHERE);
    madeBody->setBlockingDynamic(true);
    // Captures without switching the instance off. The body therefore stays alive, and its
    // refreshed description can be read on the next line.
    instance->getRoot()->capturePatches(true);
    EXPECT_EQ(TVI_PHYSIC_SHAPE_SPHERE, madeBody->getShapeDescriptionType());
    // The changed flag ends up as a patch on the body's own element, so the refresh does not get
    // in the way of the normal capture of fields.
    EXPECT_TRUE(element(*instance, "barrelBody")->hasPatch("blockingDynamic", false));
}
