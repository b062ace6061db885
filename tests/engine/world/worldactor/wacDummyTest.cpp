// wacDummyTest.cpp
// The dummy node: its element with a create function, its default box, its
// transient flag (a saved database holds no dummy) and its editor drawing
// through the main-object table.
#include "engine/world/worldactor/wacDummy.h"

#include "engine/appli/amaMainObjects.h"
#include "engine/appli/amaThreads.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Tarvel;

namespace
{
// Brings the scene graph up for each test, since elements must be registered before they can be
// looked up or used to create objects.
class wacDummyTest : public InitialiseTest::KitFixture
{
protected:
    void SetUp() override { ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize()); }
};
} // namespace

TEST_F(wacDummyTest, IsATransientNodeWithABoxThatNoSaveWrites)
{
    EXPECT_EQ(&wacDummy::s_element, PSSG::PElement::tokeniseElement("DUMMY"));
    PSSG::PDatabase database("dummies", nullptr);
    // An ordinary node that serves as the control: it must survive the save that drops its child.
    auto* parent = static_cast<PSSG::PNode*>(database.createAndAddObject(&PSSG::PNode::s_element, "parent"));
    auto* dummy = static_cast<wacDummy*>(database.createAndAddObject(&wacDummy::s_element, "handle"));
    ASSERT_NE(nullptr, parent);
    ASSERT_NE(nullptr, dummy);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, parent->addChild(dummy));
    EXPECT_TRUE(dummy->isTransient());
    EXPECT_TRUE(dummy->isEditorActivated());
    // The default box reaches 5 units from the origin, from -5 to 5 on the axes checked.
    EXPECT_EQ(-5.0f, dummy->getBoundsMin().x);
    EXPECT_EQ(5.0f, dummy->getBoundsMax().z);

    // The two forms are written separately, so each has to leave the transient node out.
    for (bool binary : {true, false})
    {
        PSSG::PMemoryStream stream(4096, PSSG::PSTREAM_OUTPUT);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  PSSG::PDatabaseReadWrite::save(&database, &stream, binary, nullptr, nullptr, -1));
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        std::unique_ptr<PSSG::PDatabase> loaded(
            PSSG::PDatabaseReadWrite::loadFromMemory(stream.getBuffer(), size_t(stream.getSize()), &result));
        ASSERT_NE(nullptr, loaded) << result;
        // Finding the parent shows that the load delivered content, so the missing "handle" below
        // means it was skipped rather than that nothing was read.
        EXPECT_NE(nullptr, loaded->link("parent"));
        EXPECT_EQ(nullptr, loaded->link("handle")) << (binary ? "binary" : "xml");
    }
}

TEST_F(wacDummyTest, TheEditorDrawsItsBoxInGreen)
{
    amaRecordMainThread();
    dtoDebugDrawManager* manager = dtoDebugDrawManager::s_create();
    ASSERT_NE(nullptr, manager);
    // Starts from an empty frame, so the primitive counts below cover only what this test draws.
    manager->clearFrame();
    // Lives on the stack without a database, which is enough for drawing.
    wacDummy dummy(nullptr, "dummy");
    PSSG::PMatrix4 matrix = PSSG::PMatrix4::identity();
    // Row 3 holds the translation, here (4, 5, 6).
    matrix.m_rows[3] = PSSG::PVector4{4, 5, 6, 1};
    dummy.setGlobalMatrix(matrix);

    const amaMainObjectDefinition* definition = amaMainObjects::s_getMainObjectDefinition(&wacDummy::s_element);
    ASSERT_NE(nullptr, definition);
    EXPECT_EQ(&wacDummy::s_element, definition->m_element);
    for (uint8_t flag : definition->m_flags)
        EXPECT_EQ(1, flag);
    EXPECT_TRUE(amaMainObjects::s_drawVisual(&dummy, nullptr));
    // The dummy has no separate drawing for the selected state, so the count below stays at one
    // box.
    EXPECT_FALSE(amaMainObjects::s_drawVisualSelected(&dummy, nullptr));
    ASSERT_EQ(1u, manager->getPrimitiveCount());
    const dtoDebugDrawPrimitive* box = manager->getPrimitive(0);
    EXPECT_EQ(dtoDebugDrawPrimitive::KIND_BOX, box->m_kind);
    // Colour components are floats on a scale of 0 to 255, not 0 to 1.
    const float green[4] = {50, 200, 0, 255};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(green[c], box->m_colour[c]);
    // The position travels in the transform while the corner points stay local: z is centred on 6
    // with a reach of 5, so the box spans 1 to 11 in the world.
    EXPECT_EQ(6.0f, box->m_transform.m_rows[3].z);
    EXPECT_EQ(-5.0f, box->m_points[0].x);
    EXPECT_EQ(5.0f, box->m_points[1].y);
    EXPECT_FALSE(wacDummy::s_drawBox(nullptr, nullptr));
    // A node the visibility check refuses is not drawn at all.
    dummy.setNodeMask(dummy.getNodeMask() | 0x1000u);
    EXPECT_FALSE(amaMainObjects::s_drawVisual(&dummy, nullptr));
    // Still the one box from the first draw, so the refused call added nothing before returning
    // false.
    EXPECT_EQ(1u, manager->getPrimitiveCount());
    // The manager is shared static state, so it is destroyed here; the box pointer taken from it
    // must not be used afterwards.
    dtoDebugDrawManager::s_destroy();
}
