// Queries over node trees: the world box of a subtree's render nodes (its
// global matrices recomputed on the way), the first usable camera in
// pre-order, and the nodes holding the centre of a camera's near plane.
#include "scenegraph/extra/PSSGExtraNodeQueries.h"

#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGTraversal.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include "tests/scenegraph/PSSGRenderDataTestSupport.h"

using namespace PSSG;

namespace
{
class PExtraNodeQueriesTest : public RenderDataTest::RenderDataFixture
{
protected:
    static PMatrix4 placed(float scaleX, float x, float y, float z)
    {
        PMatrix4 matrix = PMatrix4::identity();
        matrix.m_rows[0].x = scaleX;
        matrix.m_rows[3] = PVector4{x, y, z, 1.0f};
        return matrix;
    }
    static void expectVector(float x, float y, float z, const PVector4& actual)
    {
        EXPECT_FLOAT_EQ(x, actual.x);
        EXPECT_FLOAT_EQ(y, actual.y);
        EXPECT_FLOAT_EQ(z, actual.z);
    }
    PCameraNode* camera(const char* name, bool perspective, PNode* parent)
    {
        PCameraNode* node = make<PCameraNode>(name);
        node->getProjection().m_isPerspective = perspective;
        if (parent != nullptr)
        {
            EXPECT_EQ(PE_RESULT_NO_ERROR, parent->addChildLast(node));
        }
        return node;
    }
};

TEST_F(PExtraNodeQueriesTest, TreeBoundsCoverTheRenderNodesInWorldSpace)
{
    PRenderNode* node = make<PRenderNode>("box");
    node->setBounds(PVector4{-1, -1, -1, 0}, PVector4{1, 1, 1, 0});
    node->setLocalMatrix(placed(2, 10, 0, 0));
    const uint32_t ids = PTraversal::s_nextTraversalID;
    PVector4 minimum;
    PVector4 maximum;
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::computeTreeBounds(node, &minimum, &maximum));
    EXPECT_EQ(ids + 2, PTraversal::s_nextTraversalID);
    expectVector(8, -1, -1, minimum);
    expectVector(12, 1, 1, maximum);

    // Below a plain node the child's global matrix is recomputed from both
    // locals, and the plain node adds nothing to the box.
    PNode* parent = make<PNode>("parent");
    parent->setLocalMatrix(placed(1, 0, 5, 0));
    ASSERT_EQ(PE_RESULT_NO_ERROR, parent->addChild(node));
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::computeTreeBounds(parent, &minimum, &maximum));
    expectVector(8, 4, -1, minimum);
    expectVector(12, 6, 1, maximum);
    expectVector(10, 5, 0, node->getGlobalMatrix().m_rows[3]);

    // No render node: zeros.
    PNode* lone = make<PNode>("lone");
    lone->setBounds(PVector4{-3, -3, -3, 0}, PVector4{3, 3, 3, 0});
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::computeTreeBounds(lone, &minimum, &maximum));
    expectVector(0, 0, 0, minimum);
    expectVector(0, 0, 0, maximum);
}

TEST_F(PExtraNodeQueriesTest, TheFirstUsableCameraInPreOrder)
{
    PNode* root = make<PNode>("root");
    PNode* branch = make<PNode>("branch");
    ASSERT_EQ(PE_RESULT_NO_ERROR, root->addChildLast(branch));
    PCameraNode* disabled = camera("disabled", true, branch);
    disabled->setEnabled(false);
    PCameraNode* orthographic = camera("orthographic", false, branch);
    PCameraNode* perspective = camera("perspective", true, root);
    perspective->setLocalMatrix(placed(1, 0, 0, 4));
    root->setLocalMatrix(placed(1, 1, 0, 0));

    EXPECT_EQ(perspective, Extra::findCamera(root, false));
    // Its global matrix and view follow the chain of parents.
    expectVector(1, 0, 4, perspective->getGlobalMatrix().m_rows[3]);
    expectVector(-1, 0, -4, perspective->getInverseGlobalMatrix().m_rows[3]);
    EXPECT_EQ(1.0f, perspective->getInverseGlobalMatrix().m_rows[3].w);
    EXPECT_EQ(0.0f, perspective->getInverseGlobalMatrix().m_rows[0].w);

    EXPECT_EQ(orthographic, Extra::findCamera(root, true));
    EXPECT_EQ(perspective, Extra::findCamera(perspective, false)) << "the root itself";
    // The walk stays inside the subtree: a sibling of the start is not seen.
    EXPECT_EQ(nullptr, Extra::findCamera(orthographic, false));
    EXPECT_EQ(nullptr, Extra::findCamera(branch, false));
}

TEST_F(PExtraNodeQueriesTest, NodesHoldingTheNearPlaneCentre)
{
    PNode* root = make<PNode>("root");
    PCameraNode* eye = camera("eye", true, root);
    eye->getProjection().m_nearPlane = 2.0f;
    eye->setGlobalMatrix(placed(1, 0, 0, 10)); // looks along -z: the centre is (0, 0, 8)

    // Touching the centre exactly on a face counts.
    PNode* touching = make<PNode>("touching");
    touching->setBounds(PVector4{-1, -1, 8, 0}, PVector4{1, 1, 9, 0});
    PNode* beyond = make<PNode>("beyond");
    beyond->setBounds(PVector4{-1, -1, 8.5f, 0}, PVector4{1, 1, 9, 0});
    PNode* moved = make<PNode>("moved");
    moved->setBounds(PVector4{-1, -1, -1, 0}, PVector4{1, 1, 1, 0});
    moved->setGlobalMatrix(placed(1, 0, 0, 7.5f));
    for (PNode* node : {touching, beyond, moved})
        ASSERT_EQ(PE_RESULT_NO_ERROR, root->addChildLast(node));

    CommonCore::tvVector<PNode*> found;
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::collectNodesAtNearPlane(eye, found, nullptr));
    // The camera's own box (20 each way) holds the point too.
    ASSERT_EQ(3u, found.size());
    EXPECT_EQ(eye, found[0]);
    EXPECT_EQ(touching, found[1]);
    EXPECT_EQ(moved, found[2]);

    found.clear();
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::collectNodesAtNearPlane(eye, found, beyond));
    EXPECT_EQ(0u, found.size());
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, Extra::collectNodesAtNearPlane(nullptr, found, root));
}

} // namespace
