// dnoPortalTest.cpp
// Portals in a test level: the level file form (an absent open state is
// open), the editor's description, relinking on name changes, renames and
// deleted zones, clones, the narrowing of the view, the editor drawing and
// the reflected type.
#include "engine/display/displaynodes/dnoPortal.h"

#include "common/commoncore/tvReflectedType.h"
#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaynodes/dnoShape.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "engine/world/worldcore/wcoReflectionManager.h"
#include "engine/world/worldgame/wgaVisibilityZone.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"

#include "tests/engine/world/wgaPortalTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

using namespace Tarvel;

namespace
{
class dnoPortalTest : public wgaTest::PortalFixture
{
protected:
    static bool holds(const wgaVisibilityZone* zone, const dnoPortal* portal)
    {
        for (uint32_t i = 0; i < zone->getPortalCount(); ++i)
            if (zone->getPortal(i) == portal)
                return true;
        return false;
    }
    static const PSSG::PPropertyAccessor& property(const char* name)
    {
        const PSSG::PPropertyDefinition* definition =
            PSSG::PPropertyDefinition::s_findDefinition(&dnoPortal::s_element);
        EXPECT_NE(nullptr, definition);
        const PSSG::PPropertyRecord* record = definition != nullptr ? definition->findOwnProperty(name) : nullptr;
        EXPECT_NE(nullptr, record) << name;
        return *static_cast<const PSSG::PPropertyAccessor*>(record);
    }
};

TEST_F(dnoPortalTest, TheLevelFileKeepsNamesAndInitialStateAndAnAbsentStateIsOpen)
{
    dnoPortal* door = portal("door", "inner", "outer");
    dnoPortal* gate = portal("gate", "outer", "");
    gate->setInitiallyOpen(false);
    door->setOpen(false); // the current state is not stored
    const std::string text = saveText();

    PSSG::PDatabase copy("copy", nullptr);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, loadText(copy, text));
    auto* doorCopy = static_cast<dnoPortal*>(copy.link("door"));
    auto* gateCopy = static_cast<dnoPortal*>(copy.link("gate"));
    ASSERT_NE(nullptr, doorCopy);
    ASSERT_NE(nullptr, gateCopy);
    EXPECT_STREQ("inner", doorCopy->getZoneName(0));
    EXPECT_STREQ("outer", doorCopy->getZoneName(1));
    EXPECT_TRUE(doorCopy->isOpen());
    EXPECT_FALSE(gateCopy->isOpen());
    EXPECT_FALSE(gateCopy->isInitiallyOpen());
    EXPECT_EQ(nullptr, gateCopy->getZone(0)) << "zones are linked later, by the occlusion manager";

    // Without the attribute the portal is open; names not read are empty.
    std::string bare = std::regex_replace(text, std::regex(R"(\s*initiallyOpen="[^"]*")"), "");
    bare = std::regex_replace(bare, std::regex(R"(\s*secondZoneName="[^"]*")"), "");
    ASSERT_NE(bare, text);
    PSSG::PDatabase bareCopy("bareCopy", nullptr);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, loadText(bareCopy, bare));
    gateCopy = static_cast<dnoPortal*>(bareCopy.link("gate"));
    ASSERT_NE(nullptr, gateCopy);
    EXPECT_TRUE(gateCopy->isOpen());
    EXPECT_TRUE(gateCopy->isInitiallyOpen());
    EXPECT_STREQ("outer", gateCopy->getZoneName(0));
    const char* unread = static_cast<dnoPortal*>(bareCopy.link("door"))->getZoneName(1);
    EXPECT_STREQ("", unread != nullptr ? unread : "");
}

TEST_F(dnoPortalTest, TheEditorDescriptionSetsStatesAndRelinksZones)
{
    wgaVisibilityZone* inner = zone("inner", 0);
    wgaVisibilityZone* outer = zone("outer", 1000);
    dnoPortal* door = portal("door", "", "");
    const PSSG::PPropertyDefinition* definition = PSSG::PPropertyDefinition::s_findDefinition(&dnoPortal::s_element);
    ASSERT_NE(nullptr, definition);
    EXPECT_STREQ("PObject", definition->m_description);
    ASSERT_EQ(4u, definition->m_propertyCount);

    ASSERT_EQ(0, property("FirstZone").m_setter(door, "inner", 0));
    ASSERT_EQ(0, property("SecondZone").m_setter(door, "outer", 0));
    EXPECT_EQ(inner, door->getZone(0));
    EXPECT_EQ(outer, door->getZone(1));
    const char* name = nullptr;
    ASSERT_EQ(0, property("SecondZone").m_getter(&name, door, 0));
    EXPECT_STREQ("outer", name);

    const bool no = false;
    bool value = true;
    ASSERT_EQ(0, property("InitiallyOpen").m_setter(door, &no, 0));
    EXPECT_FALSE(door->isOpen()) << "closing initially closes now";
    const bool yes = true;
    ASSERT_EQ(0, property("IsOpen").m_setter(door, &yes, 0));
    ASSERT_EQ(0, property("InitiallyOpen").m_getter(&value, door, 0));
    EXPECT_FALSE(value) << "opening leaves the initial state";
    ASSERT_EQ(0, property("IsOpen").m_getter(&value, door, 0));
    EXPECT_TRUE(value);
}

TEST_F(dnoPortalTest, RelinkingFollowsNamesRenamesAndDeletedZones)
{
    wgaVisibilityZone* inner = zone("inner", 0);
    wgaVisibilityZone* outer = zone("outer", 1000);
    auto* notAZone = add<PSSG::PNode>(&PSSG::PNode::s_element, "plainNode", sceneRoot());
    ASSERT_NE(nullptr, notAZone);
    dnoPortal* door = portal("door", "inner", "outer");
    ASSERT_EQ(1u, inner->getPortalCount());

    // The same name again changes no list.
    door->relinkZones();
    door->setZoneName(0, "inner");
    EXPECT_EQ(1u, inner->getPortalCount());
    EXPECT_EQ(1u, outer->getPortalCount());

    // A name that finds nothing, or no zone, unlinks that end.
    door->setZoneName(0, "plainNode");
    EXPECT_EQ(nullptr, door->getZone(0));
    EXPECT_EQ(0u, inner->getPortalCount());
    door->setZoneName(0, "inner");

    // A renamed zone keeps its portal under its new name.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, outer->setName("hall"));
    door->onZoneRenamed("outer", outer);
    EXPECT_STREQ("hall", door->getZoneName(1));
    EXPECT_EQ(outer, door->getZone(1));
    EXPECT_EQ(1u, outer->getPortalCount());

    // A deleted zone is let go by the portal, which stays in the other.
    delete inner;
    EXPECT_EQ(nullptr, door->getZone(0));
    EXPECT_TRUE(holds(outer, door));

    // A clone of a closed portal is open and joins the zones its names find.
    door->setInitiallyOpen(false);
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    auto* copy = static_cast<dnoPortal*>(door->cloneObject(nullptr, nullptr, &result, "doorCopy"));
    ASSERT_NE(nullptr, copy) << result;
    EXPECT_TRUE(copy->isOpen());
    EXPECT_TRUE(copy->isInitiallyOpen());
    EXPECT_STREQ("hall", copy->getZoneName(1));
    EXPECT_TRUE(holds(outer, copy));
    EXPECT_EQ(2u, outer->getPortalCount());

    // Destroyed, the portals leave the zone's list.
    delete copy;
    delete door;
    EXPECT_EQ(0u, outer->getPortalCount());
}

TEST_F(dnoPortalTest, NarrowingMapsThePortalsScreenRectangleOntoTheWholeView)
{
    dnoPortal* door = portal("door", "", "");
    // An orthographic view of x and y in -1000..1000 units; the portal
    // covers x 0..1000 (the right half) and y -100..100.
    const PSSG::PMatrix4 view{{{1e-3f, 0, 0, 0}, {0, 1e-3f, 0, 0}, {0, 0, 1e-4f, 0}, {0, 0, 0.5f, 1}}};
    door->setBounds(PSSG::PVector4{-500, -100, -10, 0}, PSSG::PVector4{500, 100, 10, 0});
    door->setLocalMatrix(PSSG::PMatrix4::translation(500, 0, 0));
    door->updateGlobalMatrix();

    PSSG::PMatrix4 narrowed;
    door->narrowFrustum(view, PSSG::PVector4{0, 0, -3000, 0}, narrowed);
    // M maps x 0..1 to -1..1 (scale 2, shift -1), y -0.1..0.1 (scale 10),
    // applied after the view.
    EXPECT_FLOAT_EQ(2e-3f, narrowed.m_rows[0].x);
    EXPECT_FLOAT_EQ(-1.0f, narrowed.m_rows[3].x);
    EXPECT_FLOAT_EQ(1e-2f, narrowed.m_rows[1].y);
    EXPECT_NEAR(0.0f, narrowed.m_rows[3].y, 1e-6f);
    EXPECT_FLOAT_EQ(1e-4f, narrowed.m_rows[2].z);

    // Inside the box, or with a corner behind the camera, the view stays.
    auto unchanged = [&](const PSSG::PMatrix4& viewProjection, const PSSG::PVector4& camera)
    {
        PSSG::PMatrix4 out;
        door->narrowFrustum(viewProjection, camera, out);
        return std::memcmp(&out, &viewProjection, sizeof(out)) == 0;
    };
    EXPECT_TRUE(unchanged(view, PSSG::PVector4{500, 0, 0, 0}));
    EXPECT_TRUE(unchanged(view, PSSG::PVector4{0, 100, 10, 0})) << "the box's faces count as inside";
    // A perspective-like view whose w is the distance along x from x = 800:
    // the portal's near corners lie behind it.
    const PSSG::PMatrix4 perspective{{{1, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, -800}}};
    EXPECT_TRUE(unchanged(perspective, PSSG::PVector4{0, 0, -3000, 0}));
    EXPECT_FALSE(unchanged(view, PSSG::PVector4{0, 0, -3000, 0}));
}

TEST_F(dnoPortalTest, TheEditorDrawsTheBoxAndTheLinksThenClearsTheOptions)
{
    zone("inner", 0);
    zone("outer", 1000);
    dnoPortal* door = portal("door", "inner", "outer");
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    ASSERT_NE(nullptr, draw);

    struct Case
    {
        uint32_t m_options;
        float m_boxRed;
        float m_portalEndRed;
        float m_zoneEndBlue;
    };
    const Case cases[] = {{0, 255, 150, 140}, {dnoPortal::DEBUG_DIMMED, 25, 0, 25}, {3, 25, 150, 140}};
    for (const Case& c : cases)
    {
        draw->clearFrame();
        door->setDebugDrawOptions(c.m_options);
        // The first hook, whose answer the table gives, draws nothing; the
        // second draws the portal.
        EXPECT_FALSE(amaMainObjects::s_drawVisual(door, nullptr));
        ASSERT_EQ(1u, draw->getPrimitiveCount()) << c.m_options;
        EXPECT_EQ(2, draw->getPrimitive(0)->m_flag) << "outlines";
        EXPECT_EQ(c.m_boxRed, draw->getPrimitive(0)->m_colour[0]);
        ASSERT_EQ(2u, draw->getLineCount());
        EXPECT_EQ(c.m_portalEndRed, draw->getLine(0)->m_fromColour.x);
        EXPECT_EQ(c.m_zoneEndBlue, draw->getLine(0)->m_toColour.z);
        EXPECT_FLOAT_EQ(1000.0f, draw->getLine(1)->m_to.x) << "to the second zone's centre";
        EXPECT_EQ(0u, door->getDebugDrawOptions());
    }

    // Selected: the box filled and the links in one colour.
    draw->clearFrame();
    EXPECT_TRUE(amaMainObjects::s_drawVisualSelected(door, nullptr));
    ASSERT_EQ(1u, draw->getPrimitiveCount());
    EXPECT_EQ(0, draw->getPrimitive(0)->m_flag);
    EXPECT_EQ(30.0f, draw->getPrimitive(0)->m_colour[3]);
    EXPECT_EQ(2u, draw->getLineCount());
    draw->clearFrame();
}

TEST_F(dnoPortalTest, TheReflectedTypeDescribesNothingToStore)
{
    wcoReflectionManager* manager = wcoReflectionManager::s_create();
    ASSERT_NE(nullptr, manager);
    manager->initialise();
    CommonCore::tvReflectedType* type = CommonCore::findType(manager->getRegistry(), dnoPortal::c_reflectedTypeId);
    ASSERT_NE(nullptr, type);
    const CommonCore::tvReflectedClassType* portalType = type->asClass();
    ASSERT_NE(nullptr, portalType);
    EXPECT_STREQ("dnoPortal", portalType->getName());
    ASSERT_NE(nullptr, portalType->getBase());
    EXPECT_STREQ("PNode", portalType->getBase()->getName());
    ASSERT_EQ(5u, portalType->getFieldCount());
    for (const char* name : {"zoneNames0", "zoneNames1", "isOpen", "initiallyOpen", "debugDrawOptions"})
    {
        const CommonCore::tvReflectedField* field = portalType->findField(name, false);
        ASSERT_NE(nullptr, field) << name;
        EXPECT_FALSE(field->isPersistent()) << name;
    }
    dnoPortal* door = portal("door", "left", "right");
    door->setInitiallyOpen(false);
    const CommonCore::tvReflectedField* second = portalType->findField("zoneNames1", false);
    EXPECT_STREQ("right", static_cast<const CommonCore::tvString*>(second->addressIn(door))->c_str());
    EXPECT_FALSE(*static_cast<const bool*>(portalType->findField("isOpen", false)->addressIn(door)));
    manager->shutdown();
    wcoReflectionManager::s_destroy();
}
} // namespace
