// The ray test and the picking walk, moving and collapsing children, the
// hierarchy print, and the camera and light walks with a recording drawer.
#include "scenegraph/extra/PSSGExtraVisitors.h"

#include "tests/scenegraph/PSSGRenderDataTestSupport.h"

#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/nodes/PSSGLightNode.h"
#include "scenegraph/nodes/PSSGSkeleton.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

namespace
{
using namespace RenderDataTest;

// Global because the print hook is a plain function, which has no object to store the lines in. A
// test clears it before it installs the hook.
std::vector<std::string> g_trace;
void recordTrace(const char* text) { g_trace.emplace_back(text); }

// Keeps what each drawLines call was given.
class RecordingDrawer : public Extra::PDebugLineDrawer
{
public:
    // Holds copies of the arrays, since the pointers given to drawLines need not outlive the call.
    struct Call
    {
        std::vector<PVector4> m_points;
        std::vector<PVector4> m_colours;
        std::vector<uint16_t> m_indices;
        bool m_transformed;
    };
    // Checks the two fixed arguments, then stores the rest for the test to examine afterwards. An
    // indexed call needs a count of at least 1, because the largest index is looked up in the
    // list.
    void drawLines(uint32_t flag, const PVector4* points, const PVector4* colours, const uint16_t* indices,
                   uint32_t count, const PMatrix4* transform, uint32_t reserved) override
    {
        EXPECT_EQ(1u, flag);
        EXPECT_EQ(0u, reserved);
        Call call;
        for (uint32_t i = 0; i < count && indices != nullptr; ++i)
            call.m_indices.push_back(indices[i]);
        // With indices, the points are those the indices name.
        const uint32_t used = indices != nullptr ? uint32_t(*std::max_element(indices, indices + count)) + 1 : count;
        // For an indexed call count is the number of indices, not of points. If the largest index
        // is 8, nine points and nine colours are copied.
        call.m_points.assign(points, points + used);
        call.m_colours.assign(colours, colours + used);
        // Records only whether a matrix was given, not its values.
        call.m_transformed = transform != nullptr;
        m_calls.push_back(call);
    }
    // In the order of drawing, which the tests use to tell the calls apart.
    std::vector<Call> m_calls;
};

class PSSGExtraVisitorsTest : public RenderDataFixture
{
protected:
    // Makes a node with a local transform and appends it, so siblings stand in the order of the
    // calls. A null parent leaves the node as a root.
    template <typename T>
    T* child(const char* name, PNode* parent, const PMatrix4& local = PMatrix4::identity())
    {
        T* node = make<T>(name);
        node->setLocalMatrix(local);
        if (parent != nullptr)
        {
            EXPECT_EQ(PE_RESULT_NO_ERROR, parent->addChildLast(node));
        }
        return node;
    }
    // Follows the sibling links from the first child. Only direct children are listed, so a
    // grandchild appears here only after it has moved up.
    static std::vector<std::string> childNames(const PNode* node)
    {
        std::vector<std::string> names;
        for (const PNode* c = node->getFirstChild(); c != nullptr; c = c->getNextSibling())
            names.emplace_back(c->getName());
        return names;
    }
};

TEST_F(PSSGExtraVisitorsTest, TheRayTestFindsEntryExitAndMisses)
{
    const PMatrix4 identity = PMatrix4::identity();
    const PVector4 minimum = {-1, -1, -1, 0};
    const PVector4 maximum = {1, 1, 1, 0};
    float distance = 0.0f;
    struct Case
    {
        const char* m_name;
        PVector4 m_origin;
        PVector4 m_direction;
        bool m_hit;
        float m_distance;
    };
    // The distance counts in lengths of the direction, not in units of space: from y = -10 to the
    // face at -1 is 9, and a direction of length 3 gives 3. From inside the box the result is the
    // exit, 1 - 0.5 = 0.5.
    const Case cases[] = {
        {"from outside", {-5, 0, 0, 1}, {1, 0, 0, 0}, true, 4.0f},
        {"inside, away from the centre", {0.5f, 0, 0, 1}, {1, 0, 0, 0}, true, 0.5f},
        {"parallel beside", {-5, 2, 0, 1}, {1, 0, 0, 0}, false, 0.0f},
        {"pointing away", {-5, 0, 0, 1}, {-1, 0, 0, 0}, false, 0.0f},
        {"a longer direction", {0, -10, 0, 1}, {0, 3, 0, 0}, true, 3.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        EXPECT_EQ(c.m_hit, Extra::rayHitsBox(identity, minimum, maximum, c.m_origin, c.m_direction, &distance));
        // The distance is compared for hits only; a miss makes no promise about it.
        if (c.m_hit)
        {
            EXPECT_FLOAT_EQ(c.m_distance, distance);
        }
    }
    // The box of a node in its own space: moved by 10 along x.
    auto* node = child<PRenderNode>("node", nullptr, PMatrix4::translation(10, 0, 0));
    node->setBounds(minimum, maximum);
    // Brings the global matrix in line with the translation before the ray is tested against the
    // node.
    node->updateGlobalMatrix();
    EXPECT_TRUE(Extra::rayHitsNode(node, PVector4{0, 0, 0, 1}, PVector4{1, 0, 0, 0}, &distance));
    // Moved by 10, the box spans x from 9 to 11, and the ray from the origin enters at 9.
    EXPECT_FLOAT_EQ(9.0f, distance);
}

TEST_F(PSSGExtraVisitorsTest, ThePickFindsTheNearestVisibleNodeThroughNestedNodes)
{
    auto* root = child<PNode>("root", nullptr);
    auto* group = child<PNode>("group", root, PMatrix4::translation(0, 0, -10));
    // Added before the nearer node, so a walk that kept its first hit would pick the wrong one.
    auto* far = child<PRenderNode>("far", group, PMatrix4::translation(0, 0, -10));
    auto* near = child<PVisibleRenderNode>("near", group, PMatrix4::translation(0, 0, 5));
    auto* beside = child<PRenderNode>("beside", group, PMatrix4::translation(50, 0, 0));
    // The casts give the list one element type, as the three nodes are of different classes.
    for (PNode* n : {static_cast<PNode*>(far), static_cast<PNode*>(near), static_cast<PNode*>(beside)})
        n->setBounds(PVector4{-1, -1, -1, 0}, PVector4{1, 1, 1, 0});
    // Plain nodes have no box to hit, whatever their bounds.
    group->setBounds(PVector4{-100, -100, -100, 0}, PVector4{100, 100, 100, 0});

    Extra::PPickVisitor pick(PVector4{0, 0, 0, 1}, PVector4{0, 0, -1, 0});
    // The caller sets the starting limit. At FLT_MAX any hit is nearer, and from then on a hit has
    // to beat the best so far.
    pick.m_nearest = FLT_MAX;
    pick.traverse(root);
    EXPECT_EQ(near, pick.m_picked);
    // The transforms add up: near stands at z = -10 + 5 = -5 with its front face at -4, so the
    // distance is 4. The front face of far is at -19, and beside spans x from 49 to 51, away from
    // the ray.
    EXPECT_FLOAT_EQ(4.0f, pick.m_nearest);
}

TEST_F(PSSGExtraVisitorsTest, CollapsingMovesGrandchildrenUpWithTheirTransformsAndPrintsShowTheTree)
{
    auto* root = child<PNode>("root", nullptr);
    auto* keep = child<PNode>("keep", root);
    auto* bundle = child<PBundleNode>("bundle", root, PMatrix4::translation(0, 5, 0));
    child<PNode>("a", bundle, PMatrix4::translation(1, 0, 0));
    child<PNode>("b", bundle);
    EXPECT_EQ((std::vector<std::string>{"keep", "bundle"}), childNames(root));

    // Nodes are chosen by their type element, so only the bundle is dissolved; keep is a plain
    // node and stays.
    Extra::PCollapseVisitor collapse(&PBundleNode::s_element);
    collapse.traverse(root);
    // The grandchildren keep their own order but move in front of the remaining child, although
    // the bundle stood behind it.
    EXPECT_EQ((std::vector<std::string>{"a", "b", "keep"}), childNames(root));
    EXPECT_EQ(nullptr, m_database->link("bundle"));
    const PNode* a = static_cast<const PNode*>(m_database->link("a"));
    EXPECT_EQ(root, a->getParent());
    // The bundle's transform has gone into the child's own: x = 1 from the child and y = 5 from
    // the bundle. The translation is in row 3 of the matrix.
    EXPECT_EQ(1.0f, a->getLocalMatrix().m_rows[3].x);
    EXPECT_EQ(5.0f, a->getLocalMatrix().m_rows[3].y);
    // The end of the sibling list is checked as well, since removing the bundle took away the
    // former last child.
    EXPECT_EQ(keep, root->getLastChild());

    g_trace.clear();
    setDebugPrintHook(&recordTrace);
    Extra::PPrintVisitor print;
    print.traverse(root);
    // The hook is removed before the assertions, because a failing ASSERT leaves the test at once
    // and would keep it installed for later tests.
    setDebugPrintHook(nullptr);
    // One line per node, parents before children: root, a, b, keep. A node without a parent prints
    // ROOT in its place.
    ASSERT_EQ(4u, g_trace.size());
    EXPECT_EQ("NODE: root (Parent: ROOT)\n", g_trace[0]);
    EXPECT_EQ("NODE: a (Parent: root)\n", g_trace[1]);
}

TEST_F(PSSGExtraVisitorsTest, CamerasAndLightsAreDrawnAsLines)
{
    auto* root = child<PNode>("root", nullptr);
    auto* viewer = child<PCameraNode>("viewer", root);
    child<PCameraNode>("perspective", root, PMatrix4::translation(0, 0, 3));
    auto* ortho = child<PCameraNode>("ortho", root);
    // A reference to the camera's own projection, so the values set below go straight into the
    // node.
    PCameraProjection& box = ortho->getProjection();
    box.m_isPerspective = false;
    box.m_top = 1.0f;
    box.m_parameters[PCameraProjection::c_bottom] = -1.0f;
    box.m_parameters[PCameraProjection::c_left] = -2.0f;
    box.m_parameters[PCameraProjection::c_right] = 2.0f;
    box.m_nearPlane = 1.0f;
    box.m_farPlane = 10.0f;
    // Follows the changes to the projection, so that what is derived from it matches the new
    // planes.
    ortho->updateProjection();
    // The viewer's global matrix is updated first, then its inverse.
    viewer->updateGlobalMatrix();
    viewer->updateInverseGlobalMatrix();

    RecordingDrawer drawer;
    Extra::PCameraVisitor cameras(&drawer, viewer);
    cameras.traverse(root);
    // There are three cameras under the root but two calls: the viewer itself is not drawn. The
    // calls follow the order of the children.
    ASSERT_EQ(2u, drawer.m_calls.size());
    const RecordingDrawer::Call& frustum = drawer.m_calls[0];
    EXPECT_TRUE(frustum.m_transformed);
    // Two indices make a line, so this is twelve lines over nine points.
    ASSERT_EQ(24u, frustum.m_indices.size());
    EXPECT_EQ(9u, frustum.m_points.size());
    EXPECT_EQ(3.0f, frustum.m_points[0].z); // the camera's position first
    EXPECT_EQ(1.0f, frustum.m_colours[4].x);
    // Drawn without a matrix, so its corner points are compared directly with the planes set
    // above. Its 24 indices are the twelve edges of a box.
    const RecordingDrawer::Call& orthographic = drawer.m_calls[1];
    EXPECT_FALSE(orthographic.m_transformed);
    EXPECT_EQ(24u, orthographic.m_indices.size());
    // Point 7: right, bottom, far.
    EXPECT_EQ(2.0f, orthographic.m_points[7].x);
    EXPECT_EQ(-1.0f, orthographic.m_points[7].y);
    EXPECT_EQ(10.0f, orthographic.m_points[7].z);
    EXPECT_EQ(-2.0f, orthographic.m_points[0].x);

    auto* light = child<PLightNode>("light", root, PMatrix4::translation(1, 2, 3));
    light->m_color[0] = 0.5f;
    light->m_color[1] = 0.25f;
    light->m_color[2] = 0.0f;
    // The fourth component is 0 on purpose: the lines must still be drawn with a w of 1, as
    // checked at the end.
    light->m_color[3] = 0.0f;
    RecordingDrawer lights;
    // Length L = 2: a line reaches 2 units from the light to both sides along its axis.
    Extra::PLightVisitor axes(&lights, viewer, 2.0f);
    axes.traverse(root);
    // The three cameras under the same root cause no calls in the light walk.
    ASSERT_EQ(1u, lights.m_calls.size());
    const RecordingDrawer::Call& call = lights.m_calls[0];
    // Three lines of two points, in the order X, Y, Z, plus end before minus end. For the light at
    // (1, 2, 3) that gives x = 3 and -1, y = 2 - 2 = 0 for point 3 and z = 3 + 2 = 5 for point 4.
    ASSERT_EQ(6u, call.m_points.size());
    EXPECT_TRUE(call.m_indices.empty());
    EXPECT_EQ(3.0f, call.m_points[0].x); // P + L X
    EXPECT_EQ(-1.0f, call.m_points[1].x);
    EXPECT_EQ(0.0f, call.m_points[3].y); // P - L Y
    EXPECT_EQ(5.0f, call.m_points[4].z);
    EXPECT_EQ(0.25f, call.m_colours[5].y);
    EXPECT_EQ(1.0f, call.m_colours[5].w);
}

} // namespace
