// dnoVisibilityProbeTest.cpp
// Visibility probes: the box they are made with and the one a file gives
// them, their clones, the editor's pin and selected box (nothing off the
// main thread), and the picker's portal filter that takes them.
#include "engine/display/displaynodes/dnoVisibilityProbe.h"

#include "engine/appli/amaMainObjects.h"
#include "engine/appli/amaPickerManager.h"
#include "engine/display/displaynodes/dnoPortal.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace Tarvel;

namespace
{
// Adds probes to the fixture's test database and checks them from three sides: as nodes that are
// saved, loaded and cloned, as objects the editor draws, and as something the picker accepts or
// turns away. Bounds and matrices are set on the node first and then read back from a copy or from
// the primitives that reach the debug draw manager. That manager is a shared instance, so its
// frame is cleared before each step whose primitives are counted.
class dnoVisibilityProbeTest : public wgaTest::StreamingFixture
{
};

TEST_F(dnoVisibilityProbeTest, AProbeHasItsFixedBoxUntilAFileGivesItOneAndClonesCopyTheNode)
{
    auto* probe = add<dnoVisibilityProbe>(&dnoVisibilityProbe::s_element, "probe", sceneRoot());
    EXPECT_EQ(-180.0f, probe->getBoundsMin().z);
    EXPECT_EQ(20.0f, probe->getBoundsMax().x);
    EXPECT_EQ(PSSG::PNode::c_reflectedTypeId, probe->getReflectedTypeId());
    // Box and matrix both leave their defaults here, so the file and the clone match only if they
    // carry the node's own values.
    probe->setBounds(PSSG::PVector4{-1, -1, -1, 0}, PSSG::PVector4{1, 1, 1, 0});
    probe->setLocalMatrix(PSSG::PMatrix4::translation(5, 6, 7));

    PSSG::PMemoryStream out(4096, PSSG::PSTREAM_OUTPUT);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PDatabaseReadWrite::save(m_database, &out, true, nullptr, nullptr, -1));
    // Reads the very bytes just written, so the load depends on nothing but the saved form.
    PSSG::PMemoryStream in(const_cast<void*>(out.getBuffer()), out.getSize(), false, PSSG::PSTREAM_INPUT);
    PSSG::PDatabase copy("copy", nullptr);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PDatabaseReadWrite::load(&copy, &in, nullptr, false));
    auto* loaded = static_cast<PSSG::PNode*>(copy.link("probe"));
    ASSERT_NE(nullptr, loaded);
    EXPECT_TRUE(loaded->isTypeOf(&dnoVisibilityProbe::s_element));
    EXPECT_EQ(-1.0f, loaded->getBoundsMin().z) << "the saved box replaces the fixed one";

    PSSG::PNode* clone = probe->clone(m_database);
    ASSERT_NE(nullptr, clone);
    EXPECT_TRUE(clone->isTypeOf(&dnoVisibilityProbe::s_element));
    EXPECT_EQ(1.0f, clone->getBoundsMax().y);
    // A translation sits in row 3, so the 7 given as its z comes back from there.
    EXPECT_EQ(7.0f, clone->getLocalMatrix().m_rows[3].z);
}

TEST_F(dnoVisibilityProbeTest, TheEditorDrawsAPinAndTheSelectedBoxOnTheMainThreadOnly)
{
    auto* probe = add<dnoVisibilityProbe>(&dnoVisibilityProbe::s_element, "probe", sceneRoot());
    probe->setLocalMatrix(PSSG::PMatrix4::translation(100, 0, 0));
    // Runs after the local matrix is set, because the pin is checked in world space: 100 from the
    // node plus 20 to the side gives the 120 expected below.
    probe->updateGlobalMatrix();
    const amaMainObjectDefinition* hooks = amaMainObjects::s_getMainObjectDefinition(&dnoVisibilityProbe::s_element);
    ASSERT_NE(nullptr, hooks);
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    ASSERT_NE(nullptr, draw);
    draw->clearFrame();
    EXPECT_FALSE(hooks->m_callbacks[0](probe, nullptr));
    EXPECT_TRUE(hooks->m_callbacks[1](probe, nullptr));
    ASSERT_EQ(12u, draw->getPrimitiveCount());
    const dtoDebugDrawPrimitive* first = draw->getPrimitive(0);
    EXPECT_EQ(dtoDebugDrawPrimitive::KIND_LINE, first->m_kind);
    EXPECT_EQ(2, first->m_flag);
    EXPECT_EQ(200.0f, first->m_colour[2]);
    EXPECT_EQ(255.0f, first->m_colour[3]);
    EXPECT_EQ(20.0f, first->m_points[0].y) << "N";
    EXPECT_EQ(120.0f, first->m_points[1].x) << "E";
    EXPECT_EQ(-180.0f, draw->getPrimitive(11)->m_points[1].z) << "the long pyramid below";

    draw->clearFrame();
    EXPECT_TRUE(hooks->m_callbacks[2](probe, nullptr));
    // The selected form is the pin's 12 lines followed by one box, which is why the box is looked
    // up at index 12.
    ASSERT_EQ(13u, draw->getPrimitiveCount());
    EXPECT_EQ(3, draw->getPrimitive(0)->m_flag) << "selected";
    EXPECT_EQ(200.0f, draw->getPrimitive(0)->m_colour[0]);
    EXPECT_EQ(dtoDebugDrawPrimitive::KIND_BOX, draw->getPrimitive(12)->m_kind);
    EXPECT_EQ(3, draw->getPrimitive(12)->m_flag);

    draw->clearFrame();
    // The join comes before the count, so a worker still running can't make the zero come out by
    // chance.
    std::thread worker([probe] { probe->drawEditorSelected(); });
    worker.join();
    EXPECT_EQ(0u, draw->getPrimitiveCount()) << "no drawing off the main thread";
}

TEST_F(dnoVisibilityProbeTest, ThePortalFilterPicksProbesAndPortals)
{
    auto* probe = add<dnoVisibilityProbe>(&dnoVisibilityProbe::s_element, "probe", sceneRoot());
    auto* door = add<dnoPortal>(&dnoPortal::s_element, "door", sceneRoot());
    auto* node = add<PSSG::PNode>(&PSSG::PNode::s_element, "node", sceneRoot());
    EXPECT_TRUE(amaPickerManager::s_acceptsUnderFilter(probe, amaPickerManager::c_portalFilter));
    EXPECT_TRUE(amaPickerManager::s_acceptsUnderFilter(door, 0x41));
    EXPECT_FALSE(amaPickerManager::s_acceptsUnderFilter(node, amaPickerManager::c_portalFilter));
    // The low bit alone isn't enough for a probe; the portal above passes with 0x40 set as well.
    EXPECT_FALSE(amaPickerManager::s_acceptsUnderFilter(probe, 0x1));
    EXPECT_FALSE(amaPickerManager::s_acceptsUnderFilter(nullptr, amaPickerManager::c_portalFilter));
}
} // namespace
