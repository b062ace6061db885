// wgaLayerTest.cpp
// Layers of a level database: their file names, their files (display
// names, editable-resource records), which layer holds an object, and the
// iterators.
#include "engine/world/worldgame/wgaLayer.h"

#include "engine/display/displaynodes/dnoShape.h"
#include "engine/physic/phLevel.h"
#include "engine/world/worldactor/wacComponent.h"
#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldactor/wacGroupObject.h"
#include "engine/world/worldgame/wgaEditableObject.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelProperties.h"
#include "engine/world/worldgame/wgaStreamingZone.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/nodes/PSSGRootNode.h"

#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tarvel;

namespace
{
// Builds an empty level for each test and checks how its layers name their files, survive saving
// and loading, claim objects and are iterated. SetUp takes the level through a lock once the base
// fixture is up, and TearDown deletes the lock before the base is taken down, so the level pointer
// is good only in between. Tests create layers by display name, turn the returned id into a layer,
// and hang objects made in the level's database under a layer's root or the scene root. The saving
// test writes that database to memory, edits the text and loads it into a second database.
class wgaLayerTest : public wgaTest::LevelFixture
{
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        m_lock = new wgaLevelLock(wgaTest::buildEmptyLevel("city.kle"));
        m_level = m_lock->getLevel();
        ASSERT_NE(nullptr, m_level);
    }
    void TearDown() override
    {
        delete m_lock;
        LevelFixture::TearDown();
    }

    // The C++ type and its element are passed on separately, so a caller has to name a matching
    // pair.
    template <typename T>
    T* add(const PSSG::PElement* type, const char* name)
    {
        return wgaTest::detail::addObject<T>(*m_level->getDatabase(), type, name);
    }

    // Owned by the fixture, while m_level is only borrowed from it.
    wgaLevelLock* m_lock = nullptr;
    wgaLevel* m_level = nullptr;
};

TEST_F(wgaLayerTest, FileNamesFollowTheLevelFile)
{
    wgaLayer* master = m_level->getMasterLayer();
    // The first layer created in an empty level gets id 2, which the expected names below rely on.
    wgaLayer* layer = m_level->getLayer(m_level->createLayer("Second"));
    ASSERT_NE(nullptr, layer);
    struct Case
    {
        const wgaLayer* m_layer;
        const char* m_level;
        int32_t m_id; // 0: the layer's own name
        const char* m_file;
    };
    // The master's own file is the level file itself, and other layers put their id before the
    // extension. An extension starting with kle becomes kla (city.kle1 with id 4 gives
    // city-4.kla), pgz stays, and a name without an extension gets none. Master and layer give the
    // same name for id 4, so there the id counts and not the layer asked.
    const Case cases[] = {
        {master, "city.kle", 0, "city.kle"},   {master, "city.kle", 4, "city-4.kla"},
        {layer, "city.kle", 0, "city-2.kla"},  {layer, "city.pgz", 4, "city-4.pgz"},
        {layer, "city.kle1", 4, "city-4.kla"}, {layer, "data/city", 3, "data/city-3"},
    };
    for (const Case& test : cases)
    {
        char name[64] = {};
        const bool made = test.m_id == 0
                              ? test.m_layer->getLayerFileName(test.m_level, name, sizeof(name))
                              : test.m_layer->getLayerFileNameForId(test.m_level, test.m_id, name, sizeof(name));
        EXPECT_TRUE(made) << test.m_file;
        EXPECT_STREQ(test.m_file, name);
    }
    // city-2.kla needs 11 bytes with its end mark, so six cannot hold it and the call must report
    // failure.
    char small[6] = {};
    EXPECT_FALSE(layer->getLayerFileName("city.kle", small, sizeof(small))) << "a cut name names another file";
    char own[64] = {};
    EXPECT_TRUE(layer->getFileName(own, sizeof(own)));
    EXPECT_STREQ("city-2.kla", own) << "from its database's name";
    EXPECT_TRUE(layer->isExcluded() == false && m_level->getTransientLayer()->isExcluded());

    // One string serves both calls, so the second must replace the first result and not add to it.
    CommonCore::tvString folder;
    master->getLayerFilesFolder("city.kle", folder);
    EXPECT_STREQ("city_files", folder.c_str());
    layer->getLayerFilesFolder("city.kle", folder);
    EXPECT_STREQ("city-2_files", folder.c_str());
}

// Saved and read back: no display name or "NoName" reads as "Master" (and
// is written back so); an empty display name is not written; records of
// registered types come back, unknown types are passed over.
TEST_F(wgaLayerTest, FilesKeepDisplayNamesAndTheRecordsOfKnownTypes)
{
    // The é is two bytes in UTF-8 and each byte becomes its own question mark, as does each quote.
    // That gives two marks after Caf and one on either side of v2.
    wgaLayer* named = m_level->getLayer(m_level->createLayer("Caf\xc3\xa9 \"v2\""));
    wgaLayer* placeholder = m_level->getLayer(m_level->createLayer("NoName"));
    wgaLayer* unnamed = m_level->getLayer(m_level->createLayer(""));
    ASSERT_NE(nullptr, unnamed);
    EXPECT_STREQ("Caf?? ?v2?", named->getDisplayName()) << "the editor's lists show neither";
    wgaLayerEditableResource* collision = wgaLayerEditableResource::s_create(&LevelCollision_g_EditableResourceType);
    named->addEditableResource(collision);
    // Static because records refer to their type by address, so the type has to outlive them.
    static const wgaLayerEditableResourceType s_passing("PassingType", "p-%s-%u%s");
    named->addEditableResource(wgaLayerEditableResource::s_create(&s_passing));
    // The layer keeps the very record it was given, not a copy, and finds it by the address of its
    // type.
    EXPECT_EQ(collision, named->getEditableResource(&LevelCollision_g_EditableResourceType));

    PSSG::PMemoryStream out(4096, PSSG::PSTREAM_OUTPUT);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
              PSSG::PDatabaseReadWrite::save(m_level->getDatabase(), &out, false, nullptr, nullptr, -1));
    // Built from pointer and length, so it does not depend on a terminating zero in the stream's
    // buffer.
    std::string text(static_cast<const char*>(out.getBuffer()), size_t(out.getSize()));
    EXPECT_EQ(std::string::npos, text.find("transientLayer")) << "never saved";
    // A type no part of the engine knows.
    const size_t passing = text.find("PassingType");
    // Stops here if the name is not found, since replace would throw on that position.
    ASSERT_NE(std::string::npos, passing);
    // Both names have 11 characters, so the rest of the text keeps its place.
    text.replace(passing, 11, "UnknownType");

    PSSG::PDatabase copy("copy.kle", nullptr);
    PSSG::PMemoryStream in(text.data(), text.size(), false, PSSG::PSTREAM_INPUT);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PDatabaseReadWrite::load(&copy, &in, nullptr, false));
    // Layers are looked up by object name. Display names would not do, as two of the loaded layers
    // are both called Master.
    auto layerOf = [&](const wgaLayer* layer) { return static_cast<wgaLayer*>(copy.link(layer->getName())); };
    ASSERT_NE(nullptr, layerOf(named));
    EXPECT_STREQ("Caf?? ?v2?", layerOf(named)->getDisplayName());
    EXPECT_STREQ("Master", layerOf(placeholder)->getDisplayName());
    EXPECT_STREQ("Master", layerOf(unnamed)->getDisplayName());
    const wgaLayerEditableResource* record = layerOf(named)->getFirstEditableResource();
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(&LevelCollision_g_EditableResourceType, record->m_type);
    // Two records were added, so an empty next pointer shows that the second was dropped and the
    // first kept.
    EXPECT_EQ(nullptr, record->m_next) << "the unknown type was passed over";

    // Saving the copy shows that Master became the real display name on loading and is not just an
    // answer of getDisplayName.
    PSSG::PMemoryStream again(4096, PSSG::PSTREAM_OUTPUT);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PDatabaseReadWrite::save(&copy, &again, false, nullptr, nullptr, -1));
    const std::string second(static_cast<const char*>(again.getBuffer()), size_t(again.getSize()));
    EXPECT_NE(std::string::npos, second.find("displayName=\"Master\""));
}

// Which layer holds an object: its layer root, else the master; the classes
// that carry a layer id name it wherever they hang; objects of no level
// belong to no layer. Layers are never cloned.
TEST_F(wgaLayerTest, ObjectsBelongToTheLayerOfTheirRootOrTheirLayerId)
{
    wgaLayer* master = m_level->getMasterLayer();
    wgaLayer* second = m_level->getLayer(m_level->createLayer("Second"));
    wgaLayer* third = m_level->getLayer(m_level->createLayer("Third"));
    ASSERT_NE(nullptr, third);
    // The three objects cover three ways to a layer: statue will hang under the scene root, crate
    // under a layer's root, and wind nowhere, so only its id can place it.
    auto* statue = add<PSSG::PNode>(&PSSG::PNode::s_element, "statue");
    auto* crate = add<PSSG::PNode>(&PSSG::PNode::s_element, "crate");
    auto* wind = add<wgaWind>(&wgaWind::s_element, "wind");
    m_level->getSceneRoot()->addChild(statue);
    second->getRoot()->addChild(crate);
    // Second has id 2, so 3 names the layer Third.
    wind->setLayerId(3);
    EXPECT_EQ(master, wgaLayer::s_getLayerFromObject(statue));
    EXPECT_EQ(second, wgaLayer::s_getLayerFromObject(crate));
    EXPECT_EQ(third, wgaLayer::s_getLayerFromObject(wind));
    EXPECT_TRUE(third->containsObject(wind));
    EXPECT_FALSE(master->containsObject(crate));
    EXPECT_TRUE(master->containsObject(statue));

    // Objects that are no nodes stand for the node they lead to: an entity
    // its root node, a component its entity's, a zone its shape, a group
    // its first linked object.
    auto* entity = add<wacEntity>(&wacEntity::s_element, "barrel");
    // The component reaches its layer in steps: its entity, the entity's root node barrelNode,
    // then the root of Third above that node.
    auto* component = add<wacComponent>(&wacComponent::s_element, "barrelPart");
    auto* barrelNode = add<PSSG::PNode>(&PSSG::PNode::s_element, "barrelNode");
    third->getRoot()->addChild(barrelNode);
    ASSERT_TRUE(entity->setRootNode(barrelNode));
    ASSERT_TRUE(entity->addComponent(component));
    auto* visibility = add<wgaVisibilityZone>(&wgaVisibilityZone::s_element, "room");
    auto* roomShape = add<dnoBoxShape>(&dnoBoxShape::s_element, "roomShape");
    second->getRoot()->addChild(roomShape);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, visibility->setShape(roomShape));
    auto* streaming = add<wgaStreamingZone>(&wgaStreamingZone::s_element, "district");
    auto* districtShape = add<dnoBoxShape>(&dnoBoxShape::s_element, "districtShape");
    third->getRoot()->addChild(districtShape);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, streaming->setShape(districtShape, nullptr));
    auto* group = add<wacGroupObject>(&wacGroupObject::s_element, "group");
    // The group is not hung anywhere itself. Its first object, crate, lies under the root of
    // Second, so the group counts as part of Second.
    ASSERT_TRUE(group->addObject(crate, &PSSG::PLinkHandlerLinkResolver::s_singleton));
    auto* emptyGroup = add<wacGroupObject>(&wacGroupObject::s_element, "emptyGroup");
    // The empty group leads to no node, yet its database has a level, so it falls back to the
    // master.
    const struct
    {
        const PSSG::PObject* m_object;
        const wgaLayer* m_layer;
    } standIns[] = {{entity, third},    {component, third}, {visibility, second},
                    {streaming, third}, {group, second},    {emptyGroup, master}};
    // Looking up the layer and asking that layer about the object are separate calls and must
    // agree.
    for (const auto& standIn : standIns)
    {
        EXPECT_EQ(standIn.m_layer, wgaLayer::s_getLayerFromObject(standIn.m_object)) << standIn.m_object->getName();
        EXPECT_TRUE(standIn.m_layer->containsObject(standIn.m_object)) << standIn.m_object->getName();
    }

    // This database has no level and so no master to fall back on, which is why the answer is null
    // here.
    PSSG::PDatabase loose("loose.pgz", nullptr);
    auto* stray = wgaTest::detail::addObject<PSSG::PNode>(loose, &PSSG::PNode::s_element, "stray");
    EXPECT_EQ(nullptr, wgaLayer::s_getLayerFromObject(stray));

    // Starts as no error, so the last check can pass only if clone sets it.
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    EXPECT_EQ(nullptr, second->clone(nullptr, &result));
    EXPECT_EQ(PSSG::PE_RESULT_UNKNOWN_ERROR, result);
}

TEST_F(wgaLayerTest, IteratorsWalkLockedLayersAndTheObjectsOfOneLayer)
{
    wgaLayer* second = m_level->getLayer(m_level->createLayer("Second"));
    // No layer is locked yet, so an iterator over locked layers is at its end from the start.
    EXPECT_FALSE(wgaLayerIteratorBase(*m_level, true, false));
    second->setLocked(true);
    wgaLayerIteratorBase locked(*m_level, true, false);
    ASSERT_TRUE(locked);
    EXPECT_EQ(second, *locked);
    // Only Second is locked, so one step reaches the end and the iterator tests false.
    EXPECT_FALSE(++locked);

    // Both nodes have the type asked for below, so only their place in the tree can tell them
    // apart.
    auto* crate = add<PSSG::PNode>(&PSSG::PNode::s_element, "crate");
    auto* statue = add<PSSG::PNode>(&PSSG::PNode::s_element, "statue");
    second->getRoot()->addChild(crate);
    m_level->getSceneRoot()->addChild(statue);
    uint32_t count = 0;
    for (wgaLayerListableIteratorBase object(*second, &PSSG::PNode::s_element); object; ++object)
    {
        // The count could come out right with the wrong node in it, so statue is ruled out by its
        // address.
        EXPECT_NE(statue, *object);
        ++count;
    }
    EXPECT_EQ(2u, count) << "the layer's root and the crate";
}
} // namespace
