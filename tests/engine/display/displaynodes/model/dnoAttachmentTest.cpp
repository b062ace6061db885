// dnoAttachmentTest.cpp
// The records of the parts a graphic model carries: a node has one carrying
// model (attaching it elsewhere moves it), removal keeps the list compact,
// binding puts the parts on their bones and stops at a missing one, and the
// records' own description.
#include "engine/display/displaynodes/model/dnoAttachment.h"

#include "engine/display/displaynodes/effects/dnoPatch.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "tests/engine/display/displaynodes/model/dnoGraphicModelTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// Checks the records from two sides: the model's own list, read by index, and the parent the
// carried node ends up with. Before each test SetUp builds "hero.pgz" with three joints and a skin
// on the first two, and the tests place models of that file. They add nodes under the scene root
// and hand them over with addAttachment and a bone name. Only the binding test binds its model; in
// the others a carried node hangs directly under the model.
class dnoAttachmentTest : public dnoTest::ModelFixture
{
protected:
    void SetUp() override
    {
        dnoTest::ModelFixture::SetUp();
        PSSG::PDatabase* hero = meshDatabase("hero.pgz");
        // "Hand" is a joint that the skin below does not use, so attaching to it shows that a bone
        // needs only to be in the skeleton.
        skeleton(hero, {"Bip01", "Spine", "Hand"});
        skinNode(hero, rootOf(hero), "body", {"Bip01", "Spine"});
    }
    // Lists the carried nodes in record order, so one comparison with an expected vector checks
    // the count, the order and the absence of holes together.
    std::vector<PSSG::PNode*> attached(const dnoGraphicModel& model)
    {
        std::vector<PSSG::PNode*> nodes;
        for (uint32_t i = 0; i < model.getAttachmentCount(); ++i)
            nodes.push_back(model.getAttachedNode(i));
        return nodes;
    }
};

TEST_F(dnoAttachmentTest, ANodeHasOneCarrierAndMovesWhenAnotherTakesIt)
{
    dnoGraphicModel* first = placeModel("hero.pgz");
    dnoGraphicModel* second = placeModel("hero.pgz");
    auto* lamp = add<dnoPatch>(&dnoPatch::s_element, "lamp", sceneRoot());
    // Switched off before attaching, so that the visibility expected below can only come from the
    // new carrier.
    lamp->setInheritedVisibility(false);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, first->addAttachment(lamp, "Hand"));
    dnoAttachment* record = dnoAttachment::s_getAttachment(lamp);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(first, record->getModel());
    EXPECT_EQ(first, lamp->getParent());
    EXPECT_TRUE(lamp->isInheritedVisible()) << "visible through its carrier";
    EXPECT_FALSE(record->isTransient()) << "as the node it carries";

    // No removeAttachment comes first: adding the lamp to the second model must itself take the
    // record out of the first one's list.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, second->addAttachment(lamp, "Spine"));
    EXPECT_EQ(0u, first->getAttachmentCount()) << "the first model let go";
    ASSERT_EQ(1u, second->getAttachmentCount());
    // Looked up again through the node, so the check does not depend on the earlier record pointer
    // surviving the move.
    EXPECT_EQ(second, dnoAttachment::s_getAttachment(lamp)->getModel());
    EXPECT_STREQ("Spine", dnoAttachment::s_getAttachment(lamp)->getTargetBone());

    // Removal: the node goes under the nearest layer root.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, second->removeAttachment(lamp));
    EXPECT_EQ(nullptr, dnoAttachment::s_getAttachment(lamp));
    EXPECT_EQ(m_level->getMasterLayer()->getRoot(), lamp->getParent());
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, second->removeAttachment(lamp)) << "a node without record: nothing to do";
    // Prepares the counterpart of the call above: the lamp has a record again, but in the first
    // model's list. The second model must answer with an error here, where a node without any
    // record gave success.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, first->addAttachment(lamp, "Hand"));
    EXPECT_EQ(PSSG::PE_RESULT_UNKNOWN_ERROR, second->removeAttachment(lamp)) << "a record of another list";
}

TEST_F(dnoAttachmentTest, RemovingAMiddleRecordKeepsTheOthersInOrder)
{
    dnoGraphicModel* model = placeModel("hero.pgz");
    std::vector<PSSG::PNode*> parts;
    for (const char* name : {"first", "middle", "third"})
    {
        parts.push_back(add<PSSG::PNode>(&PSSG::PNode::s_element, name, sceneRoot()));
        // All three parts name the same bone, so records are told apart by their node and not by
        // their bone.
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, model->addAttachment(parts.back(), "Hand"));
    }
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, model->removeAttachment(parts[1]));
    EXPECT_EQ((std::vector<PSSG::PNode*>{parts[0], parts[2]}), attached(*model));
}

TEST_F(dnoAttachmentTest, BindingStopsAtTheFirstMissingBone)
{
    dnoGraphicModel* model = placeModel("hero.pgz");
    std::vector<PSSG::PNode*> parts;
    // "Tail" is not in the skeleton and stands in the middle, which leaves one part before the
    // failure and one after it.
    for (const char* bone : {"Hand", "Tail", "Spine"})
    {
        const std::string name = std::string("partOn") + bone;
        parts.push_back(add<PSSG::PNode>(&PSSG::PNode::s_element, name.c_str(), sceneRoot()));
        // An unbound model takes any bone name: "Tail" is accepted here and found missing only
        // when the model is bound.
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, model->addAttachment(parts.back(), bone));
    }
    ASSERT_TRUE(model->bindResources(false)) << "a missing bone does not fail the binding";
    EXPECT_EQ(dnoGraphicModel::s_findNodeByNodeName(model->getRoot(), "Hand"), parts[0]->getParent());
    EXPECT_TRUE(model->getAttachments().get(0)->isAttached());
    EXPECT_EQ(model, parts[1]->getParent());
    EXPECT_EQ(model, parts[2]->getParent()) << "the records after the missing bone stay with the model";
    // bindAll reports the missing bone that bindResources passes over.
    EXPECT_EQ(PSSG::PE_RESULT_UNKNOWN_ERROR, model->getAttachments().bindAll());

    // Added to a bound model, a part goes to its bone at once.
    PSSG::PNode* late = add<PSSG::PNode>(&PSSG::PNode::s_element, "late", sceneRoot());
    // The unresolved "Tail" record does not hold this one up: the new part is put on its own bone
    // without waiting for the records before it.
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, model->addAttachment(late, "Spine"));
    EXPECT_EQ(dnoGraphicModel::s_findNodeByNodeName(model->getRoot(), "Spine"), late->getParent());
    // Unbinding brings the first part back from its bone; the other two never left the model, so
    // one expectation fits all three.
    model->unbindResources(false, false);
    for (PSSG::PNode* part : parts)
        EXPECT_EQ(model, part->getParent());
}

TEST_F(dnoAttachmentTest, TheRecordDescribesItselfInThreeReadOnlyEntries)
{
    const PSSG::PPropertyDefinition& definition = dnoAttachment::s_getPropertyDefinition();
    EXPECT_STREQ("Attachment", definition.m_description);
    ASSERT_EQ(3u, definition.m_propertyCount);
    const char* names[] = {"AttachedNode", "TargetBone", "IsAttached"};
    for (uint32_t i = 0; i < 3; ++i)
    {
        // Name, getter and setter are reached through the accessor type; a null setter is what
        // makes an entry read-only.
        const auto* accessor = static_cast<const PSSG::PPropertyAccessor*>(definition.m_properties[i]);
        EXPECT_STREQ(names[i], accessor->m_name);
        EXPECT_EQ(nullptr, accessor->m_setter) << names[i];
    }
    dnoGraphicModel* model = placeModel("hero.pgz");
    PSSG::PNode* part = add<PSSG::PNode>(&PSSG::PNode::s_element, "part", sceneRoot());
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, model->addAttachment(part, "Hand"));
    const char* bone = nullptr;
    // Entry 1 is "TargetBone" in the order checked above. The getter writes through its first
    // argument, so a string entry needs the address of a const char pointer; it returns 0 on
    // success.
    ASSERT_EQ(0, static_cast<const PSSG::PPropertyAccessor*>(definition.m_properties[1])
                     ->m_getter(&bone, dnoAttachment::s_getAttachment(part), 0));
    EXPECT_STREQ("Hand", bone);
}
} // namespace
