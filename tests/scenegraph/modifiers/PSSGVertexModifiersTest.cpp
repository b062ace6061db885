/*
 * Runs the CPU vertex modifiers, looked up by name, and checks the numbers they write. A process
 * function takes a constant block, a vertex count, an array of input streams and an array of
 * output streams. The plain tests build that block by hand. The fixture tests let a modifier's
 * parameter function build it from a scene node and a view, which needs the instance-to-node hook
 * installed in SetUp. Matrices work on row vectors throughout, so a translation sits in the fourth
 * row and the matrix applied first stands on the left.
 */
#include "scenegraph/modifiers/PSSGVertexModifiers.h"

#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGGenerationAllocator.h"

#include "tests/scenegraph/PSSGAnimDataTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace AnimDataTest;

// Searches the table in order and compares names exactly, case included. An unknown name records a
// test failure carrying that name and gives null.
PModifier* byName(const char* name)
{
    for (uint32_t i = 0; i < PVertexModifiers::c_count; ++i)
    {
        if (std::strcmp(PVertexModifiers::get(i)->getName(), name) == 0)
            return PVertexModifiers::get(i);
    }
    ADD_FAILURE() << name;
    return nullptr;
}

PMatrix4 translation(float x, float y, float z)
{
    PMatrix4 m = PMatrix4::identity();
    // A point enters as (x, y, z, 1), so its w of 1 adds this row once. A direction enters with w
    // 0 and is not moved.
    m.m_rows[3] = PVector4{x, y, z, 1};
    return m;
}

// 90 degrees about z, then moved by (10, 0, 0): (x, y, z) -> (10 - y, x, z).
PMatrix4 turnAndMove()
{
    PMatrix4 m = translation(10, 0, 0);
    // Row 0 is where the x axis goes, row 1 where the y axis goes. For (1, 2, 3): 1 * (0, 1, 0) +
    // 2 * (-1, 0, 0) + 3 * (0, 0, 1) + (10, 0, 0) = (8, 1, 3), the position many cases below
    // expect.
    m.m_rows[0] = PVector4{0, 1, 0, 0};
    m.m_rows[1] = PVector4{-1, 0, 0, 0};
    return m;
}

// A palette block as the skinning modifiers receive it.
std::vector<uint8_t> palette(const std::vector<PMatrix4>& joints)
{
    // The layout is a header whose first four bytes hold the joint count, then the matrices packed
    // at 64 bytes each. The vector starts zeroed, so header bytes after the count are 0.
    std::vector<uint8_t> block(PVertexModifiers::c_paletteHeaderSize + joints.size() * sizeof(PMatrix4));
    const auto count = uint32_t(joints.size());
    std::memcpy(block.data(), &count, 4);
    if (!joints.empty())
        std::memcpy(block.data() + PVertexModifiers::c_paletteHeaderSize, joints.data(), joints.size() * 64);
    return block;
}

// One test vertex with its four influences: weights[i] belongs to joints[i]. runSkin splits it up,
// because the modifiers read one packed array per attribute.
struct Vertex
{
    float position[3];
    float normal[3];
    float weights[4];
    uint8_t joints[4];
};

// Runs "Skin" over vertices; answers positions and normals, flattened.
void runSkin(const std::vector<uint8_t>& block, const std::vector<Vertex>& vertices, std::vector<float>& positions,
             std::vector<float>& normals)
{
    std::vector<float> p, n, w;
    std::vector<uint8_t> j;
    for (const Vertex& v : vertices)
    {
        p.insert(p.end(), v.position, v.position + 3);
        n.insert(n.end(), v.normal, v.normal + 3);
        w.insert(w.end(), v.weights, v.weights + 4);
        j.insert(j.end(), v.joints, v.joints + 4);
    }
    // The filler differs from all expected results, so a component the modifier fails to write
    // shows up as a mismatch.
    positions.assign(vertices.size() * 3, -99.0f);
    normals.assign(vertices.size() * 3, -99.0f);
    // The streams are untyped pointers, so their order is the whole contract: position, normal,
    // weights, joint indices in; position, normal out. The compiler would not notice a swap.
    const void* inputs[] = {p.data(), n.data(), w.data(), j.data()};
    void* outputs[] = {positions.data(), normals.data()};
    byName("Skin")->getProcessFunction()(block.data(), uint32_t(vertices.size()), inputs, outputs, nullptr);
}

TEST(PSSGVertexModifiersTest, SkinBlendsPositionsAndTakesDirectionsFromTheFirstJoint)
{
    // Joint 0 leaves points alone, joint 1 adds 10 to y, joint 2 turns and moves. With three
    // joints, the indices 3 and 200 used below are out of range.
    const auto block = palette({PMatrix4::identity(), translation(0, 10, 0), turnAndMove()});
    struct Case
    {
        const char* what;
        Vertex vertex;
        float position[3];
        float normal[3];
    };
    // Two joints: 0.5 * (8, 1, 3) + 0.5 * (1, 12, 3) = (4.5, 6.5, 3), while the normal is turned
    // by joint 2 alone; a blend would give (0.5, 0.5, 0). A weight of 2 doubles the result, as
    // weights are not normalised. A bad index loses its share without the others being scaled up:
    // 0.5 * (8, 1, 3) = (4, 0.5, 1.5). With a bad first index the normal passes through unturned,
    // though the second joint still places the position.
    const Case cases[] = {
        {"one joint", {{1, 2, 3}, {1, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}}, {8, 1, 3}, {0, 1, 0}},
        {"two joints", {{1, 2, 3}, {1, 0, 0}, {0.5f, 0.5f, 0, 0}, {2, 1, 0, 0}}, {4.5f, 6.5f, 3}, {0, 1, 0}},
        {"weights kept as they are", {{1, 2, 3}, {0, 0, 2}, {2, 0, 0, 0}, {1, 0, 0, 0}}, {2, 24, 6}, {0, 0, 2}},
        {"bad index dropped", {{1, 2, 3}, {1, 0, 0}, {0.5f, 0.5f, 0, 0}, {2, 200, 0, 0}}, {4, 0.5f, 1.5f}, {0, 1, 0}},
        {"bad first index", {{1, 2, 3}, {1, 0, 0}, {0, 1, 0, 0}, {3, 1, 0, 0}}, {1, 12, 3}, {1, 0, 0}},
    };
    std::vector<Vertex> vertices;
    for (const Case& c : cases)
        vertices.push_back(c.vertex);
    std::vector<float> positions, normals;
    // All cases go through in one call, so a wrong step from one vertex to the next in any stream
    // would also fail here.
    runSkin(block, vertices, positions, normals);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_FLOAT_EQ(cases[i].position[k], positions[i * 3 + k]) << cases[i].what << " " << k;
            EXPECT_FLOAT_EQ(cases[i].normal[k], normals[i * 3 + k]) << cases[i].what << " " << k;
        }
    }

    runSkin(block, {}, positions, normals);
    EXPECT_TRUE(positions.empty());
    // No joints at all: nothing is read from the palette.
    runSkin(palette({}), {cases[0].vertex}, positions, normals);
    // With a count of 0 even index 2 is out of range. The position is then a sum of nothing, which
    // is zero, and the normal is copied as it came in.
    EXPECT_EQ((std::vector<float>{0, 0, 0}), positions);
    EXPECT_EQ((std::vector<float>{1, 0, 0}), normals);
}

TEST(PSSGVertexModifiersTest, PackedNormalsAndTangentsAreUnpackedBeforeSkinning)
{
    const auto block = palette({turnAndMove()});
    const float position[3] = {1, 2, 3};
    // A byte of 0 stands for -1 and 255 for 1. The 17 in the last byte must have no effect on the
    // output.
    const uint8_t normal[4] = {255, 0, 255, 17}; // (1, -1, 1), w unused
    const uint8_t tangent[4] = {0, 255, 0, 0};   // (-1, 1, -1)
    const float weights[4] = {1, 0, 0, 0};
    const uint8_t joints[4] = {0, 0, 0, 0};
    float out[3][3] = {};
    // The tangent stream comes between the normals and the weights, so weights and joints move up
    // one place compared with "Skin".
    const void* inputs[] = {position, normal, tangent, weights, joints};
    void* outputs[] = {out[0], out[1], out[2]};
    PModifier* comp = byName("SkinLocalTangentComp");
    // Input 1 is the normal stream; the packed form must declare it as four bytes, or callers
    // would supply data of the wrong size.
    EXPECT_EQ(PDATATYPE_UCHAR4, comp->getInputs()[1].m_dataType);
    comp->getProcessFunction()(block.data(), 1, inputs, outputs, nullptr);
    // Directions take the turn without the move, (x, y, z) -> (-y, x, z). The normal (1, -1, 1)
    // becomes (1, 1, 1) and the tangent (-1, 1, -1) becomes (-1, -1, -1). Their length stays the
    // square root of 3, so nothing is normalised.
    const float expected[3][3] = {{8, 1, 3}, {1, 1, 1}, {-1, -1, -1}};
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(expected[s][k], out[s][k], 1e-6f) << s << " " << k;

    // The float form reads three floats per direction.
    const float floatNormal[3] = {1, -1, 1};
    const float floatTangent[3] = {-1, 1, -1};
    float again[3][3] = {};
    const void* floatInputs[] = {position, floatNormal, floatTangent, weights, joints};
    void* againOutputs[] = {again[0], again[1], again[2]};
    byName("SkinLocalTangent")->getProcessFunction()(block.data(), 1, floatInputs, againOutputs, nullptr);
    // No unpacking is involved here and these small whole numbers are exact in floats, so the
    // result must match bit for bit, where the packed form is given a tolerance.
    EXPECT_EQ(0, std::memcmp(expected, again, sizeof(again)));
}

TEST(PSSGVertexModifiersTest, TransformsUseRowVectors)
{
    PMatrix4 m = turnAndMove();
    m.m_rows[3].w = 2; // the fourth column reaches the w output
    const float points3[] = {1, 2, 3};
    // The same point twice, with w 0 and w 7. Were that w used, the first would miss the
    // translation and the second would get it seven times.
    const float points4[] = {1, 2, 3, 0, 1, 2, 3, 7};
    alignas(16) float out[2][4] = {};
    const void* in3[] = {points3};
    const void* in4[] = {points4};
    void* outputs[] = {out};
    byName("ScreenTransform")->getProcessFunction()(&m, 1, in3, outputs, nullptr);
    // The w of 2 is passed on and x, y and z are not divided by it; that division is left to
    // whoever uses the output.
    EXPECT_EQ((std::vector<float>{8, 1, 3, 2}), std::vector<float>(out[0], out[0] + 4));
    byName("ScreenTransform4f")->getProcessFunction()(&m, 2, in4, outputs, nullptr);
    EXPECT_EQ(0, std::memcmp(out[0], out[1], 16)) << "w of the input is ignored";
    EXPECT_EQ(8.0f, out[1][0]);

    float normal[3] = {};
    void* normalOut[] = {normal};
    byName("objectToWorldNormals")->getProcessFunction()(&m, 1, in3, normalOut, nullptr);
    EXPECT_EQ((std::vector<float>{-2, 1, 3}), std::vector<float>(normal, normal + 3)) << "no translation";
}

// Gives the parameter functions what they need without a modifier network: a node passes as its
// own instance, and an allocator supplies the memory for the blocks.
class PSSGVertexModifierParametersTest : public AnimDataFixture
{
protected:
    void SetUp() override
    {
        AnimDataFixture::SetUp();
        // The hook casts the pointer straight back to the node it was made from and never looks
        // inside it, so no real instance has to exist.
        PModifier::setInstanceNodeFunction([](PModifierNetworkInstance* instance)
                                           { return reinterpret_cast<PNode*>(instance); });
        m_allocator.init(4096);
    }
    void TearDown() override
    {
        // The hook is static and outlives the test, so it is cleared before the base fixture is
        // torn down.
        PModifier::setInstanceNodeFunction(nullptr);
        AnimDataFixture::TearDown();
    }

    // A skin of count joints at x = 0, 10, 20 ..., with a skeleton when asked.
    PSkinNode* makeSkin(uint32_t count, bool withSkeleton)
    {
        // One test builds both kinds of skin in turn; the prefix keeps their object names apart.
        const std::string prefix = withSkeleton ? "bound" : "free";
        PNode* root = make<PNode>((prefix + "root").c_str());
        PSkinNode* skin = make<PSkinNode>((prefix + "skin").c_str());
        EXPECT_EQ(PE_RESULT_NO_ERROR, root->addChild(skin));
        EXPECT_EQ(PE_RESULT_NO_ERROR, skin->setJointCount(count));
        for (uint32_t i = 0; i < count; ++i)
        {
            PJointNode* joint = make<PJointNode>((prefix + "joint" + std::to_string(i)).c_str());
            joint->setLocalMatrix(translation(10.0f * float(i), 0, 0));
            EXPECT_EQ(PE_RESULT_NO_ERROR, root->addChild(joint));
            EXPECT_EQ(PE_RESULT_NO_ERROR, skin->setJoint(i, joint, PLinkHandlerLinkResolver::s_singleton));
            // The global matrix comes from the local one and the parent, so this follows both
            // setLocalMatrix and addChild.
            joint->updateGlobalMatrix();
        }
        if (withSkeleton)
        {
            PSkeleton* skeleton = make<PSkeleton>((prefix + "skeleton").c_str());
            // The count comes before the access to matrix 1. Just that matrix is set: moving by
            // -10 cancels joint 1's place at x = 10.
            EXPECT_EQ(PE_RESULT_NO_ERROR, skeleton->setMatrixCount(count));
            *skeleton->getInverseBindMatrix(1) = translation(-10, 0, 0);
            EXPECT_EQ(PE_RESULT_NO_ERROR, skin->setSkeleton(skeleton, PLinkHandlerLinkResolver::s_singleton));
        }
        // Comes last because it draws on the joints' global matrices and on the skeleton, if one
        // is set.
        skin->updateJointMatrices();
        return skin;
    }

    // Builds the constant block of the named modifier for node.
    const uint8_t* parameters(const char* name, PNode* node, uint32_t* size, const PModifierView* view = nullptr)
    {
        // Undone by the hook from SetUp. A null node stays null on the way through.
        auto* instance = reinterpret_cast<PModifierNetworkInstance*>(node);
        return static_cast<const uint8_t*>(byName(name)->getParameterFunction()(instance, view, &m_allocator, size));
    }

    static PMatrix4 matrixAt(const uint8_t* block, uint32_t joint)
    {
        PMatrix4 m;
        // Copying the 64 bytes out means the block needs no particular alignment at this offset.
        std::memcpy(&m, block + PVertexModifiers::c_paletteHeaderSize + joint * 64, 64);
        return m;
    }

    PGenerationAllocator m_allocator;
};

TEST_F(PSSGVertexModifierParametersTest, JointPalettesWithAndWithoutSkeleton)
{
    for (bool withSkeleton : {true, false})
    {
        PSkinNode* skin = makeSkin(3, withSkeleton);
        for (const char* name : {"Skin", "SkinLocal"})
        {
            uint32_t size = 0;
            const uint8_t* block = parameters(name, skin, &size);
            ASSERT_NE(nullptr, block) << name;
            EXPECT_EQ(PVertexModifiers::c_paletteHeaderSize + 3 * 64, size) << name;
            uint32_t count = 0;
            std::memcpy(&count, block, 4);
            EXPECT_EQ(3u, count);
            // Inverse bind (when there is one) applied before the joint.
            EXPECT_EQ(withSkeleton ? 0.0f : 10.0f, matrixAt(block, 1).m_rows[3].x) << name << withSkeleton;
            // Joint 2's inverse bind matrix was left untouched, so it stays at 20 with a skeleton
            // as well as without.
            EXPECT_EQ(20.0f, matrixAt(block, 2).m_rows[3].x) << name << withSkeleton;
        }
    }

    // Starts at a value other than 0 to show that a refused node also sets the size, not just the
    // null result.
    uint32_t size = 99;
    EXPECT_EQ(nullptr, parameters("Skin", make<PNode>("plain"), &size)) << "not a skin node";
    EXPECT_EQ(0u, size);
    EXPECT_EQ(nullptr, parameters("SkinLocal", nullptr, &size));
}

TEST_F(PSSGVertexModifierParametersTest, MatricesComposeWorldBeforeViewProjection)
{
    PNode* node = make<PNode>("node");
    node->setGlobalMatrix(translation(1, 0, 0));
    PModifierView view{PMatrix4::identity()};
    // The view-projection scales by 2, which makes the order of the two matrices visible in the
    // result.
    view.m_viewProjection.m_rows[0].x = 2;
    view.m_viewProjection.m_rows[1].y = 2;
    view.m_viewProjection.m_rows[2].z = 2;

    uint32_t size = 0;
    const uint8_t* objectToClip = parameters("ScreenTransform", node, &size, &view);
    ASSERT_NE(nullptr, objectToClip);
    EXPECT_EQ(64u, size);
    const float point[3] = {1, 2, 3};
    alignas(16) float out[4] = {};
    const void* inputs[] = {point};
    void* outputs[] = {out};
    byName("ScreenTransform")->getProcessFunction()(objectToClip, 1, inputs, outputs, nullptr);
    // Moving first gives x = (1 + 1) * 2 = 4. The other order would give 1 * 2 + 1 = 3.
    EXPECT_EQ((std::vector<float>{4, 4, 6, 1}), std::vector<float>(out, out + 4));

    const uint8_t* world = parameters("objectToWorldNormals", node, &size);
    // The whole world matrix is handed over, translation included; the process function is what
    // leaves the move out. No view is needed for it.
    EXPECT_EQ(1.0f, reinterpret_cast<const PMatrix4*>(world)->m_rows[3].x);
    const uint8_t* viewProjection = parameters("WorldScreenTransform", node, &size, &view);
    // This modifier's points are in world space already, so the node's own move must not appear in
    // the block.
    EXPECT_EQ(0, std::memcmp(&view.m_viewProjection, viewProjection, 64));
}

TEST(PSSGVertexModifiersTest, JointIndicesFromFilesAreChecked)
{
    // Four indices make a vertex: (0, 1, 2, 2), then (1, 0, 3, 0). With three joints the 3 is one
    // too high, so checking one vertex passes and checking two fails. The message counts vertices
    // from 0.
    const uint8_t indices[] = {0, 1, 2, 2, 1, 0, 3, 0};
    EXPECT_EQ(PE_RESULT_NO_ERROR, PVertexModifiers::checkJointIndices(indices, 1, 3));
    EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, PVertexModifiers::checkJointIndices(indices, 2, 3));
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "vertex 1"));
    // With no vertices no index is looked at, so even a joint count of 0 is accepted.
    EXPECT_EQ(PE_RESULT_NO_ERROR, PVertexModifiers::checkJointIndices(indices, 0, 0));
}
} // namespace
