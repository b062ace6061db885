/*
 * Checks a model root that flattens its subtree into a table, which then serves name lookup,
 * transform updates and the list of render nodes. Nodes present when compile runs enter the table;
 * nodes added afterwards are tracked as attachments, which are still found by name and updated.
 * Removing nodes has to keep both lists in step with the tree. Loading and cloning must give a
 * compiled model without a separate call.
 */
#include "scenegraph/shading/PSSGCompileNode.h"

#include "tests/scenegraph/PSSGAnimDataTestSupport.h"

#include <string>

namespace
{
using namespace AnimDataTest;

class PSSGCompileNodeTest : public AnimDataFixture
{
protected:
    PMatrix4 translation(float x, float y, float z)
    {
        PMatrix4 matrix = PMatrix4::identity();
        // The translation sits in the last row, so the tests can read a node's position from row 3
        // of its global matrix.
        matrix.m_rows[3] = PVector4{x, y, z, 1};
        return matrix;
    }
    // Makes a node moved along x only and adds it to the parent. Since there is no rotation or
    // scale, the expected global positions are plain sums of the x values on the way down.
    template <typename T = PNode>
    T* child(PNode* parent, const char* name, float x = 0)
    {
        T* node = make<T>(name);
        node->setLocalMatrix(translation(x, 0, 0));
        EXPECT_EQ(PE_RESULT_NO_ERROR, parent->addChild(node));
        return node;
    }
};

TEST_F(PSSGCompileNodeTest, TableIsBreadthFirstAndIndexesNames)
{
    // model -> arm -> hand -> "tip"
    //       -> "tip2"
    //       -> mesh (render node), skin
    PCompileNode* model = make<PCompileNode>("model");
    PNode* arm = child(model, "arm", 1);
    PNode* hand = child(arm, "hand", 2);
    PNode* deepTip = child(hand, "tip", 4);
    PNode* nearTip = make<PNode>("tip2");
    ASSERT_EQ(PE_RESULT_NO_ERROR, model->addChild(nearTip));
    PRenderNode* mesh = child<PRenderNode>(model, "mesh");
    PSkinNode* skin = child<PSkinNode>(model, "skin");
    ASSERT_EQ(PE_RESULT_NO_ERROR, model->compile());

    // The seven are the model itself, arm, hand, both tips, mesh and skin.
    EXPECT_EQ(7u, model->getCompiledNodeCount());
    // Entry 0 is left out because nothing is listed before it. The check pins parents before
    // children, which the transform update depends on, but not the exact order of siblings.
    for (uint32_t i = 1; i < model->getCompiledNodeCount(); ++i)
    {
        // Every parent is listed before its children.
        bool parentFirst = false;
        for (uint32_t j = 0; j < i; ++j)
            parentFirst = parentFirst || model->getCompiledNode(j) == model->getCompiledParent(i);
        EXPECT_TRUE(parentFirst) << i;
    }
    EXPECT_EQ(hand, model->findNode("hand"));
    // The name "tip2" begins with the same letters, so this passes only if whole names are
    // compared.
    EXPECT_EQ(deepTip, model->findNode("tip"));
    EXPECT_EQ(nearTip, model->findNode("tip2x", 4)) << "a length takes the first characters only";
    EXPECT_EQ(nullptr, model->findNode("nothing"));
    EXPECT_EQ(skin, model->findNode("skin")) << "skins are found through the render nodes";
    // The skin node counts as a render node too, next to the mesh.
    EXPECT_EQ(2u, model->getVisibleRenderNodeCount());
    EXPECT_GE(model->findVisibleRenderNode(mesh), 0);
    EXPECT_EQ(-1, model->findVisibleRenderNode(nullptr));
}

TEST_F(PSSGCompileNodeTest, UpdateTransformsComposesParentsFirst)
{
    PCompileNode* model = make<PCompileNode>("model");
    PNode* arm = child(model, "arm", 1);
    PNode* hand = child(arm, "hand", 2);
    ASSERT_EQ(PE_RESULT_NO_ERROR, model->compile());
    model->setGlobalMatrix(translation(100, 0, 0));
    model->updateTransforms();
    // The root's global matrix is set by hand and the update carries it down: 100 + 1 for the arm,
    // then 101 + 2 for the hand. Updating the hand first would combine it with an arm matrix not
    // yet updated.
    EXPECT_FLOAT_EQ(101.0f, arm->getGlobalMatrix().m_rows[3].x);
    EXPECT_FLOAT_EQ(103.0f, hand->getGlobalMatrix().m_rows[3].x);
}

TEST_F(PSSGCompileNodeTest, AttachedSubtreesAreTrackedUpdatedAndFound)
{
    PCompileNode* model = make<PCompileNode>("model");
    PNode* hand = child(model, "hand", 1);
    ASSERT_EQ(PE_RESULT_NO_ERROR, model->compile());

    PNode* sword = make<PNode>("sword");
    sword->setLocalMatrix(translation(5, 0, 0));
    PNode* blade = make<PNode>("blade");
    blade->setLocalMatrix(translation(0.5f, 0, 0));
    // The blade joins the sword before the sword joins the model, so the two arrive as one
    // subtree.
    ASSERT_EQ(PE_RESULT_NO_ERROR, sword->addChild(blade));
    ASSERT_EQ(PE_RESULT_NO_ERROR, hand->addChild(sword));
    PNode* shield = child(hand, "shield");
    PNode* helmet = child(model, "helmet");
    // The three are sword, shield and helmet. The blade is not counted, as it belongs to the
    // sword's subtree.
    ASSERT_EQ(3u, model->getAttachedCount());
    EXPECT_EQ(2u, model->getCompiledNodeCount()) << "attachments stay out of the table";
    EXPECT_EQ(blade, model->findNode("blade"));

    model->setGlobalMatrix(translation(10, 0, 0));
    model->updateTransforms();
    // The sum runs through a compiled node into an attached subtree: 10 for the model, 1 for the
    // hand, 5 for the sword and 0.5 for the blade.
    EXPECT_FLOAT_EQ(16.5f, blade->getGlobalMatrix().m_rows[3].x);

    // Detaching the middle one moves the last into its place.
    ASSERT_TRUE(hand->removeChild(shield));
    ASSERT_EQ(2u, model->getAttachedCount());
    EXPECT_EQ(sword, model->getAttached(0));
    EXPECT_EQ(helmet, model->getAttached(1));
    // The helmet was third and is now at 1, so an attachment's index must not be kept across a
    // removal.
    EXPECT_EQ(1, model->findAttached(helmet));
    EXPECT_EQ(-1, model->findAttached(shield));

    // A compiled node leaving the model leaves the table with it.
    ASSERT_TRUE(model->removeChild(hand));
    for (uint32_t i = 0; i < model->getCompiledNodeCount(); ++i)
        EXPECT_NE(hand, model->getCompiledNode(i));
    // The sword hung from the hand, so its blade can no longer be found once the hand is gone.
    EXPECT_EQ(nullptr, model->findNode("blade"));
    // There is nothing to compare here: the update only has to run through the shortened lists
    // without touching the removed nodes.
    model->updateTransforms();
}

TEST_F(PSSGCompileNodeTest, LoadAndCloneCompile)
{
    PCompileNode* model = make<PCompileNode>("model");
    // The model is never compiled here, so the tables checked below must come from loading and
    // cloning. The inner call returns the arm, which becomes the parent of the hand.
    child(child(model, "arm", 1), "hand", 2);
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        PDatabase* copy = load(binary ? "model.bin.pssg" : "model.xml.pssg", save(m_database, binary));
        ASSERT_NE(nullptr, copy);
        auto* loaded = static_cast<PCompileNode*>(copy->link("model"));
        ASSERT_NE(nullptr, loaded);
        EXPECT_EQ(3u, loaded->getCompiledNodeCount());
        EXPECT_EQ(copy->link("hand"), loaded->findNode("hand"));
        EXPECT_EQ(0u, loaded->getAttachedCount()) << "the load's own children are not attachments";
    }
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto* clone = static_cast<PCompileNode*>(model->clone(nullptr, &result));
    ASSERT_NE(nullptr, clone) << result;
    EXPECT_EQ(3u, clone->getCompiledNodeCount());
    // The name is read from the cloned node itself, so the lookup works whether or not a clone
    // keeps the original's names.
    PNode* hand = clone->findNode(clone->getFirstChild()->getFirstChild()->getName());
    EXPECT_EQ(clone->getFirstChild()->getFirstChild(), hand);
}

} // namespace
