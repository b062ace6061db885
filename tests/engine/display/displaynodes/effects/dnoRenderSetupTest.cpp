// dnoRenderSetupTest.cpp
// The render set-up of a render node (made, kept, listed, copied and taken
// apart), the shader-group lookup by file, the subtree search and the
// projection matrices (compared with tolerances: the reciprocals are
// refined estimates).
#include "engine/display/displaynodes/effects/dnoRenderSetup.h"

#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/modifiers/PSSGModifier.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "scenegraph/nodes/PSSGLightNode.h"

#include "tests/engine/display/displaynodes/model/dnoGraphicModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Tarvel;

namespace
{
// Gives the test modifier a function to point at. It reads and writes none of its arguments, so
// the tests depend only on how the objects are linked.
uint64_t noProcess(const void*, uint32_t, const void* const*, void* const*, PSSG::PModifierProcessContext*)
{
    return 0;
}

// The point (x, y, z, 1) times m, divided by its w.
PSSG::PVector4 project(const PSSG::PMatrix4& m, float x, float y, float z)
{
    // The point is a row vector, so its coordinates weight the rows and row 3 adds the
    // translation. The w before the division is handed back as the fourth component; it must not
    // be zero, which holds for the points used here.
    const PSSG::PVector4* r = m.m_rows;
    const float w = x * r[0].w + y * r[1].w + z * r[2].w + r[3].w;
    return PSSG::PVector4{(x * r[0].x + y * r[1].x + z * r[2].x + r[3].x) / w,
                          (x * r[0].y + y * r[1].y + z * r[2].y + r[3].y) / w,
                          (x * r[0].z + y * r[1].z + z * r[2].z + r[3].z) / w, w};
}

void expectNear(const PSSG::PMatrix4& expected, const PSSG::PMatrix4& actual, const char* what)
{
    for (int i = 0; i < 4; ++i)
    {
        // Steps through a row as four floats from x, which relies on x, y, z and w lying next to
        // each other.
        const float* e = &expected.m_rows[i].x;
        const float* a = &actual.m_rows[i].x;
        // The tolerance is absolute near zero and grows with the value: 1e-5 for an expected 0,
        // about 1e-3 for an expected 100. A fixed one would be too strict for large entries or too
        // loose for small ones.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(e[k], a[k], 1e-5f * (1.0f + std::fabs(e[k]))) << what << " row " << i << " column " << k;
    }
}

TEST(dnoRenderSetupMatrices, PerspectiveAndOrthographicMatchTheOpenGLLayoutsForRowVectors)
{
    // The last case has its near plane at 300 and its far plane at 3, so the function must take
    // the planes in either order without sorting them.
    const struct
    {
        float fov, aspect, n, f;
    } perspectives[] = {{1.0f, 1.0f, 0.1f, 1000.0f}, {0.5f, 16.0f / 9.0f, 2.0f, 50.0f}, {2.0f, 0.75f, 300.0f, 3.0f}};
    for (const auto& c : perspectives)
    {
        // The angle is the full vertical one in radians: for 1.0 this is 1 / tan(0.5), about 1.83.
        // Only x is divided by the aspect.
        const float k = 1.0f / std::tan(c.fov / 2.0f);
        // The -1 in the last column makes w = -z, as the view looks down -z. A point at z = -n
        // comes out as -n / n = -1, and one at z = -f as +1.
        const PSSG::PMatrix4 expected{{{k / c.aspect, 0, 0, 0},
                                       {0, k, 0, 0},
                                       {0, 0, (c.n + c.f) / (c.n - c.f), -1},
                                       {0, 0, 2 * c.n * c.f / (c.n - c.f), 0}}};
        expectNear(expected, perspectiveMatrix(c.fov, c.aspect, c.n, c.f), "perspective");
    }
    // The second case has its bottom at 480 and its top at 0, which turns y over: y = 0 gives 1
    // and y = 480 gives -1. The third is off centre, so its offsets are not zero: x = -3 gives
    // -0.6 - 0.4 = -1.
    const struct
    {
        float l, r, b, t, n, f;
    } orthographics[] = {{-0.5f, 0.5f, -0.5f, 0.5f, 0.0f, 1.0f},
                         {0.0f, 640.0f, 480.0f, 0.0f, -1.0f, 1.0f},
                         {-3.0f, 7.0f, 2.0f, 9.0f, 5.0f, 105.0f}};
    for (const auto& c : orthographics)
    {
        const PSSG::PMatrix4 expected{
            {{2 / (c.r - c.l), 0, 0, 0},
             {0, 2 / (c.t - c.b), 0, 0},
             {0, 0, 2 / (c.n - c.f), 0},
             {-(c.r + c.l) / (c.r - c.l), -(c.t + c.b) / (c.t - c.b), (c.n + c.f) / (c.n - c.f), 1}}};
        expectNear(expected, orthographicMatrix(c.l, c.r, c.b, c.t, c.n, c.f), "orthographic");
    }
    // The decal's unit box: x and y of [-0.5, 0.5] fill [-1, 1].
    const PSSG::PMatrix4 box = orthographicMatrix(-0.5f, 0.5f, -0.5f, 0.5f, 0.0f, 1.0f);
    EXPECT_NEAR(-1.0f, project(box, -0.5f, -0.5f, 0.0f).x, 1e-6f);
    EXPECT_NEAR(1.0f, project(box, 0.5f, 0.5f, 0.0f).y, 1e-6f);
}

// The depth runs the other way from perspectiveMatrix(fov, aspect, n, f), where the near plane
// lands on -1. Code that compares depths from this matrix must expect larger values nearer to the
// light.
TEST(dnoRenderSetupMatrices, TheLightProjectionMapsTheNearPlaneToPlusOne)
{
    // A plane of 0 counts as not given. The far plane then falls back to the attenuation, and the
    // near plane to a thousandth of the far one: 80 gives 0.08, and 500 gives 0.5. The far plane
    // has to be settled first, because the near one is taken from it.
    const struct
    {
        float nearPlane, farPlane, attenuation, expectedNear, expectedFar;
    } cases[] = {
        {2.0f, 80.0f, 500.0f, 2.0f, 80.0f},  // both planes given
        {0.0f, 80.0f, 500.0f, 0.08f, 80.0f}, // near from the far plane
        {0.0f, 0.0f, 500.0f, 0.5f, 500.0f},  // both from the attenuation
        {3.0f, 0.0f, 500.0f, 3.0f, 500.0f},  // far from the attenuation
    };
    PSSG::PLightNode light(nullptr, nullptr);
    // The cone angle is the full opening in degrees, so the edge lies 30 degrees from the axis.
    light.m_outerConeAngle = 60.0f;
    for (const auto& c : cases)
    {
        light.m_shadowNearPlane = c.nearPlane;
        light.m_shadowFarPlane = c.farPlane;
        light.m_attenuation = c.attenuation;
        // Starts as zeros, so an entry the function leaves unwritten is not hidden by a fitting
        // old value.
        PSSG::PMatrix4 out{};
        s_lightProjection(out, light);
        // Looking down -z: the near plane at depth +1, the far one at -1.
        EXPECT_NEAR(1.0f, project(out, 0.0f, 0.0f, -c.expectedNear).z, 1e-4f) << c.nearPlane << " " << c.farPlane;
        EXPECT_NEAR(-1.0f, project(out, 0.0f, 0.0f, -c.expectedFar).z, 1e-4f) << c.nearPlane << " " << c.farPlane;
        // The cone edge at 30 degrees reaches the side of the view.
        const float y = c.expectedFar * std::tan(30.0f * 3.14159265f / 180.0f);
        // At the far plane the edge is at y = far * tan(30 degrees), about 46.2 for 80, and must
        // land on 1. A cone angle taken as the half angle would give a smaller value.
        EXPECT_NEAR(1.0f, project(out, 0.0f, y, -c.expectedFar).y, 1e-4f);
    }
}

TEST(dnoRenderSetupMatrices, TheInverseAsLocalMatrixKeepsAnAffineFourthColumn)
{
    PSSG::PNode node(nullptr, nullptr);
    PSSG::PMatrix4 global = PSSG::PMatrix4::translation(10.0f, -4.0f, 2.0f);
    // With x doubled and then moved by 10, the local point (1, 0, 0) lies at (12, -4, 2) in the
    // world. The inverse has to undo the move before the scale to get back to 1; a pure
    // translation would not show a wrong order.
    global.m_rows[0].x = 2.0f;
    node.setGlobalMatrix(global);
    PSSG::PMatrix4 inverse{};
    s_inverseAsLocalMatrix(inverse, node);
    const PSSG::PVector4 back = inverse.transformPoint(12.0f, -4.0f, 2.0f);
    EXPECT_NEAR(1.0f, back.x, 1e-5f);
    EXPECT_NEAR(0.0f, back.y, 1e-5f);
    EXPECT_FLOAT_EQ(0.0f, inverse.m_rows[0].w);
    // A fourth column of 0, 0, 0, 1 keeps w at 1 for transformed points, so no division is needed
    // afterwards.
    EXPECT_FLOAT_EQ(1.0f, inverse.m_rows[3].w);
}

// The set-up tests run on render nodes under the scene root and share one modifier, whose address
// the networks are expected to hold.
class dnoRenderSetupTest : public dnoTest::ModelFixture
{
protected:
    PSSG::PRenderNode* renderNode(const char* name)
    {
        return add<PSSG::PRenderNode>(&PSSG::PRenderNode::s_element, name, sceneRoot());
    }
    // Counts the whole database, so objects that were unlinked but not deleted still show.
    uint32_t countOf(const PSSG::PElement* type) const { return m_database->getObjectCount(type); }

    PSSG::PModifier m_modifier{
        "RenderSetupTestModifier", nullptr, noProcess, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, 0};
};

TEST_F(dnoRenderSetupTest, ASetUpIsMadeOnceAndTakenApartWhole)
{
    PSSG::PDatabase* shaders = meshDatabase("fx_setup.pgz");
    PSSG::PShaderGroup* group = groupOf(shaders);
    ASSERT_NE(nullptr, group);
    // The lookup goes by file and object name, so the group needs a known name before it can be
    // found.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, group->setName("TechMain"));
    EXPECT_EQ(group, PSSG::PDatabase::linkShaderGroup("fx_setup.pgz", "TechMain"));
    // "root" is tried as the name of an object of another type: the lookup has to check the type
    // and not just return what the name finds.
    EXPECT_EQ(nullptr, PSSG::PDatabase::linkShaderGroup("fx_setup.pgz", "root")) << "not a shader group";
    EXPECT_EQ(nullptr, PSSG::PDatabase::linkShaderGroup("fx_missing.pgz", "TechMain")) << "never loaded";

    PSSG::PRenderNode* node = renderNode("bolt");
    // The failed lookup comes first, on a node without a set-up, to show that nothing half made is
    // left on it. The same node must then still accept a good one.
    EXPECT_EQ(PSSG::PE_RESULT_OBJECT_NOT_FOUND, setUpNetworkFromFile(node, &m_modifier, "fx_missing.pgz", "TechMain"));
    EXPECT_EQ(nullptr, node->getFirstRenderInstance());
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, setUpNetworkFromFile(node, &m_modifier, "fx_setup.pgz", "TechMain"));

    PSSG::PRenderInstance* first = node->getFirstRenderInstance();
    ASSERT_NE(nullptr, first);
    ASSERT_TRUE(first->isTypeOf(&PSSG::PModifierNetworkInstance::s_element));
    auto* instance = static_cast<PSSG::PModifierNetworkInstance*>(first);
    PSSG::PModifierNetwork* network = instance->getNetwork();
    ASSERT_NE(nullptr, network);
    ASSERT_NE(nullptr, instance->getShader());
    EXPECT_EQ(1u, network->getModifierCount());
    // The network refers to the modifier it was given and makes no copy of it.
    EXPECT_EQ(&m_modifier, network->getModifier(0));
    EXPECT_EQ(group, instance->getShader()->getShaderGroup());
    // rfind() with position 0 matches only at the start, so this tests the prefix. The rest of the
    // name is left open, as names must be unique in a database and a second set-up needs another
    // one.
    EXPECT_EQ(0, std::string(instance->getName()).rfind("networkInstance", 0));
    EXPECT_EQ(0, std::string(network->getName()).rfind("network", 0));
    EXPECT_EQ(0, std::string(instance->getShader()->getName()).rfind("shaderInstance", 0));
    EXPECT_TRUE(instance->isTransient() && network->isTransient() && instance->getShader()->isTransient());

    // A node with a set-up keeps it.
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, setUpNetworkWithGroup(node, &m_modifier, group));
    EXPECT_EQ(1u, node->getRenderInstanceCount());

    // A second node copies the first one's shader values and its own network.
    PSSG::PRenderNode* copy = renderNode("boltCopy");
    // Here the shader comes from a template instance instead of a group. The copy shares the
    // shader group, but has its own instance, so changing values on one node leaves the other
    // alone.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, setUpNetwork(copy, &m_modifier, instance->getShader(), nullptr));
    auto* copied = static_cast<PSSG::PModifierNetworkInstance*>(copy->getFirstRenderInstance());
    ASSERT_NE(nullptr, copied->getShader());
    EXPECT_NE(instance->getShader(), copied->getShader()) << "a copy of the template";
    EXPECT_EQ(group, copied->getShader()->getShaderGroup());
    PSSG::PModifierNetwork* ownNetwork = copied->getNetwork();
    // The destination comes first and the source second. The copy keeps its render instance and
    // only the network in it is exchanged.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, copyNetwork(copy, node));
    EXPECT_NE(ownNetwork, copied->getNetwork());
    EXPECT_EQ(1u, copied->getNetwork()->getModifierCount());

    CommonCore::tvVector<PSSG::PObject*> listed;
    // The order is checked below as well: the node comes first, then its shader, then its network.
    collectNetworkObjects(node, listed);
    ASSERT_EQ(3u, listed.size()) << "the node, its shader and its network: a network instance has no source";
    EXPECT_EQ(node, listed[0]);
    EXPECT_EQ(instance->getShader(), listed[1]);
    EXPECT_EQ(network, listed[2]);

    // The counts are taken while both nodes have a set-up, so a drop of exactly one shows that the
    // release took this node's objects and left the other node's in place.
    const uint32_t shadersBefore = countOf(&PSSG::PShaderInstance::s_element);
    const uint32_t networksBefore = countOf(&PSSG::PModifierNetwork::s_element);
    const uint32_t instancesBefore = countOf(&PSSG::PModifierNetworkInstance::s_element);
    releaseNetwork(node);
    EXPECT_EQ(instancesBefore - 1, countOf(&PSSG::PModifierNetworkInstance::s_element))
        << "no instance is left behind with links to what went";
    EXPECT_EQ(nullptr, node->getFirstRenderInstance());
    EXPECT_EQ(shadersBefore - 1, countOf(&PSSG::PShaderInstance::s_element));
    EXPECT_EQ(networksBefore - 1, countOf(&PSSG::PModifierNetwork::s_element));
    // A second release finds no render instance and must change nothing, so cleaning up twice does
    // no harm.
    releaseNetwork(node);
    EXPECT_EQ(shadersBefore - 1, countOf(&PSSG::PShaderInstance::s_element)) << "nothing left to release";
}

TEST_F(dnoRenderSetupTest, TheSubtreeSearchIsPreOrderFromTheRoot)
{
    // The tree is searchRoot with the children left and right, and target under left. "right" can
    // be reached only after the search has come back up from target.
    auto* root = renderNode("searchRoot");
    auto* left = add<PSSG::PNode>(&PSSG::PNode::s_element, "left", root);
    auto* deep = add<PSSG::PNode>(&PSSG::PNode::s_element, "target", left);
    auto* right = add<PSSG::PNode>(&PSSG::PNode::s_element, "right", root);
    (void)right;
    ASSERT_NE(nullptr, deep);
    // Names are unique in a database: the search goes by the node name's text.
    EXPECT_EQ(root, findSubtreeNodeByName(root, "searchRoot"));
    EXPECT_EQ(deep, findSubtreeNodeByName(root, "target")) << "a child's subtree before its next sibling";
    EXPECT_EQ(right, findSubtreeNodeByName(root, "right"));
    EXPECT_EQ(nullptr, findSubtreeNodeByName(left, "right")) << "siblings of the root are outside";
    // A null name matches nothing and must not be compared as text.
    EXPECT_EQ(nullptr, findSubtreeNodeByName(root, nullptr));
}

} // namespace
