// wgaStreamingZoneTest.cpp
// Streamable objects and their walk, streaming zones (manual objects,
// shapes, clones, files) and zone tag lists.
#include "engine/world/worldgame/wgaStreamingZone.h"

#include "engine/display/displaynodes/effects/dnoDecal.h"
#include "engine/display/displaynodes/effects/dnoDynamicWeather.h"
#include "engine/display/displaynodes/effects/dnoFxLightning.h"
#include "engine/world/worldgame/wgaStreamableObject.h"
#include "engine/world/worldgame/wgaStreamingZoneList.h"

#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
class wgaStreamingZoneTest : public wgaTest::StreamingFixture
{
};

TEST_F(wgaStreamingZoneTest, ObjectsStreamOutsideTheTransientPartAndAreWalkedEntitiesFirst)
{
    wgaTest::StreamingGame game;
    dnoGraphicModel* placed = addModel("placed", 0, 0, 0, nullptr);
    auto* transient = add<dnoGraphicModel>(&dnoGraphicModel::s_element, "transient", transientRoot());
    auto* plain = add<PSSG::PNode>(&PSSG::PNode::s_element, "plain", sceneRoot());
    // An entity without a game object stands for its root node.
    dnoGraphicModel* body = addModel("body", 0, 0, 0, nullptr);
    auto* statue = add<wacEntity>(&wacEntity::s_element, "statue");
    statue->setRootNode(body);
    auto* guardRoot = add<PSSG::PNode>(&PSSG::PNode::s_element, "guardRoot", sceneRoot());
    auto* guard = add<wacEntity>(&wacEntity::s_element, "guard");
    guard->setRootNode(guardRoot);
    guard->attachGameObject(&game);
    auto* lightning = add<dnoFxLightning>(&dnoFxLightning::s_element, "lightning", sceneRoot());
    auto* decal = add<dnoDecal>(&dnoDecal::s_element, "decal", sceneRoot());
    auto* weather = add<dnoDynamicWeather>(&dnoDynamicWeather::s_element, "weather", sceneRoot());

    PSSG::PObject* owner = nullptr;
    EXPECT_EQ(placed->getStreamable(), wgaStreamableObject::s_getStreamableObject(*placed, &owner));
    EXPECT_EQ(placed, owner);
    EXPECT_EQ(nullptr, wgaStreamableObject::s_getStreamableObject(*transient));
    EXPECT_EQ(nullptr, wgaStreamableObject::s_getStreamableObject(*plain)) << "no streamable kind";
    EXPECT_EQ(body->getStreamable(), wgaStreamableObject::s_getStreamableObject(*statue, &owner));
    EXPECT_EQ(body, owner);
    EXPECT_EQ(guard->getStreamable(), wgaStreamableObject::s_getStreamableObject(*guardRoot, &owner));
    EXPECT_EQ(guard, owner) << "the node carries its entity";

    std::vector<PSSG::PObject*> walked;
    for (wgaStreamableIterator walk(m_database); walk.isValid(); ++walk)
        walked.push_back(walk.getObject());
    // Entities, then the kinds in their table's order, each in database order.
    std::vector<PSSG::PObject*> expected = {guard, decal, weather};
    PSSG::forEachListed<dnoGraphicModel>(m_database, &dnoGraphicModel::s_element,
                                         [&](dnoGraphicModel* model)
                                         {
                                             if (model != transient)
                                                 expected.push_back(model);
                                         });
    expected.push_back(lightning);
    EXPECT_EQ(expected, walked);
}

TEST_F(wgaStreamingZoneTest, ManualObjectsAreListedOnceAndOnlyWhenStreamable)
{
    wgaStreamingZone* zone = addZone("zone", "north", 0, 0, 0);
    dnoGraphicModel* model = addModel("model", 0, 0, 0, nullptr);
    auto* plain = add<PSSG::PNode>(&PSSG::PNode::s_element, "plain", sceneRoot());
    EXPECT_TRUE(zone->addManualObject(*model));
    EXPECT_TRUE(zone->addManualObject(*model));
    EXPECT_FALSE(zone->addManualObject(*plain));
    ASSERT_EQ(1u, zone->getManualObjectCount());

    // A listed object that no longer streams still leaves the list.
    model->setIsTransient(true);
    zone->removeManualObject(*model);
    EXPECT_EQ(0u, zone->getManualObjectCount());
}

TEST_F(wgaStreamingZoneTest, ANewShapeTypeTakesThePlaceOfTheOldShape)
{
    auto* holder = add<PSSG::PNode>(&PSSG::PNode::s_element, "holder", sceneRoot());
    auto* zone = add<wgaStreamingZone>(&wgaStreamingZone::s_element, "zone");
    zone->setShapeType(wgaStreamingZone::BOX);
    PSSG::PNode* box = zone->getRoot();
    ASSERT_NE(nullptr, zone->getShape());
    EXPECT_EQ(zone, box->getUserData(&wgaStreamingZone::s_element)) << "the shape knows its zone";
    (void)holder->addChild(box);
    box->setLocalMatrix(PSSG::PMatrix4::translation(5, 6, 7));
    const std::string boxName = box->getName();

    zone->setShapeType(wgaStreamingZone::NONE);
    PSSG::PNode* node = zone->getRoot();
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(nullptr, zone->getShape());
    EXPECT_EQ(0, std::string(node->getName()).rfind("streamingZoneNode", 0));
    EXPECT_EQ(holder, node->getParent());
    EXPECT_FLOAT_EQ(6.0f, node->getGlobalMatrix().m_rows[3].y);
    EXPECT_FLOAT_EQ(25.0f, node->getBoundsMax().x);
    EXPECT_FLOAT_EQ(-25.0f, node->getBoundsMin().z);
    EXPECT_EQ(nullptr, m_database->link(boxName.c_str())) << "the box is deleted";
}

TEST_F(wgaStreamingZoneTest, ACloneHasTheShapeTypeAndACopyOfTheShapeOnly)
{
    wgaStreamingZone* zone = addZone("zone", "north", 0, 0, 0);
    ASSERT_TRUE(zone->addManualObject(*addModel("model", 0, 0, 0, nullptr)));
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    auto* copy = static_cast<wgaStreamingZone*>(zone->clone(nullptr, &result));
    ASSERT_NE(nullptr, copy) << result;
    EXPECT_EQ(wgaStreamingZone::BOX, copy->getShapeType());
    ASSERT_NE(nullptr, copy->getShape());
    EXPECT_NE(zone->getRoot(), copy->getRoot());
    EXPECT_EQ(copy, copy->getRoot()->getUserData(&wgaStreamingZone::s_element));
    EXPECT_EQ(zone, zone->getRoot()->getUserData(&wgaStreamingZone::s_element));
    EXPECT_TRUE(copy->getTag().empty());
    EXPECT_EQ(0u, copy->getManualObjectCount());
}

TEST_F(wgaStreamingZoneTest, TagListsResolveByExactTagInDatabaseOrder)
{
    wgaStreamingZone* a = addZone("a", "t", 0, 0, 0);
    wgaStreamingZone* b = addZone("b", "t", 0, 0, 0);
    wgaStreamingZone* c = addZone("c", "t", 0, 0, 0);
    wgaStreamingZone* upper = addZone("upper", "T", 0, 0, 0);
    wgaStreamingZoneTagList8 twice;
    twice.setTag(0, "t");
    twice.setTag(3, "t");
    twice.resolve(m_database);
    // Each tag's zones in database order, the tag twice.
    std::vector<const wgaStreamingZone*> tagged;
    PSSG::forEachListed<wgaStreamingZone>(m_database, &wgaStreamingZone::s_element,
                                          [&](wgaStreamingZone* zone)
                                          {
                                              if (zone == a || zone == b || zone == c)
                                                  tagged.push_back(zone);
                                          });
    ASSERT_EQ(3u, tagged.size());
    ASSERT_EQ(6u, twice.count());
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(tagged[i % 3], twice.getZone(i)) << i;

    wgaStreamingZoneTagList3 empty;
    empty.resolve(m_database);
    EXPECT_EQ(0u, empty.count());
    wgaStreamingZoneTagList1 cased;
    cased.setTag(0, "T");
    cased.resolve(m_database);
    ASSERT_EQ(1u, cased.count());
    EXPECT_EQ(upper, cased.getZone(0));

    // Removal by tag: once per equal tag, so a zone listed twice goes twice.
    twice.removeZone(a);
    EXPECT_EQ(4u, twice.count());
    EXPECT_FALSE(twice.contains(a));
    // Empty tags are not skipped when removing: a zone whose tag became
    // empty leaves once for each empty tag of the list.
    wgaStreamingActions actions(m_database);
    actions.getList(WGA_STREAMING_LOAD).setTag(1, "t");
    actions.resolve();
    bool unload = true, load = false, limit = true;
    actions.classifyZone(b, unload, load, limit);
    EXPECT_TRUE(!unload && load && !limit);
    b->setTag("");
    actions.removeZone(b);
    EXPECT_EQ(2u, actions.getList(WGA_STREAMING_LOAD).count());
    EXPECT_FALSE(actions.getList(WGA_STREAMING_LOAD).contains(b));
}

TEST_F(wgaStreamingZoneTest, ChangingAZoneTagMovesItBetweenTheListsThatNameIt)
{
    wgaStreamingZone* zone = addZone("zone", "old", 0, 0, 0);
    auto* before = add<wgaStreamingZoneListComponent>(&wgaStreamingZoneListComponent::s_element, "before");
    auto* after = add<wgaStreamingZoneListComponent>(&wgaStreamingZoneListComponent::s_element, "after");
    before->setZoneTag(0, "old");
    after->setZoneTag(7, "new");
    EXPECT_TRUE(before->getZones().contains(zone));
    EXPECT_FALSE(after->getZones().contains(zone));

    zone->setTag("new");
    EXPECT_FALSE(before->getZones().contains(zone));
    EXPECT_TRUE(after->getZones().contains(zone));
    EXPECT_STREQ("new", after->getZoneTag(7));
}

// The zone's file form: its tag, shape type, link and manual objects come
// back; a missing shape or too few manual-object children are corrupt.
TEST_F(wgaStreamingZoneTest, FilesKeepTheZoneAndRefuseBrokenOnes)
{
    wgaStreamingZone* zone = addZone("zone", "north", 0, 0, 0);
    ASSERT_TRUE(zone->addManualObject(*addModel("model", 0, 0, 0, nullptr)));
    auto* list = add<wgaStreamingZoneListComponent>(&wgaStreamingZoneListComponent::s_element, "list");
    list->setZoneTag(3, "north");
    const std::string text = saveText();
    ASSERT_NE(std::string::npos, text.find("manualObjectCount=\"1\""));

    {
        PSSG::PDatabase copy("copy.kle", nullptr);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, loadText(copy, text));
        auto* loaded = static_cast<wgaStreamingZone*>(copy.link("zone"));
        ASSERT_NE(nullptr, loaded);
        EXPECT_STREQ("north", loaded->getTag().c_str());
        EXPECT_EQ(wgaStreamingZone::BOX, loaded->getShapeType());
        EXPECT_EQ(1u, loaded->getManualObjectNameCount());
        auto* loadedList = static_cast<wgaStreamingZoneListComponent*>(copy.link("list"));
        ASSERT_NE(nullptr, loadedList);
        EXPECT_STREQ("north", loadedList->getZoneTag(3));
        EXPECT_STREQ("", loadedList->getZoneTag(0));
    }

    // An attribute's text replaced (to an empty text: the attribute goes).
    auto edited = [&text](const char* attribute, const char* value)
    {
        std::string changed = text;
        const size_t at = changed.find(std::string(" ") + attribute + "=\"");
        EXPECT_NE(std::string::npos, at) << attribute;
        const size_t end = changed.find('"', changed.find('"', at) + 1);
        changed.replace(at, end + 1 - at, value);
        return changed;
    };
    const std::string broken[] = {edited("manualObjectCount", " manualObjectCount=\"2\""), edited("shape", "")};
    for (const std::string& changed : broken)
    {
        PSSG::PDatabase copy("broken.kle", nullptr);
        EXPECT_EQ(PSSG::PE_RESULT_CORRUPT_DATA_SOURCE, loadText(copy, changed));
    }
}
} // namespace
