/*
 * Exercises the triangle culling modifiers at three levels. Most tests build a small mesh and a
 * parameter block by hand, then run a modifier's packet size and process functions on them and
 * compare the surviving indices and vertices. A second group has the modifiers build that block
 * from a node and a view, in object or world space, and feeds some of the blocks into the same
 * kind of run. The last test sends a mesh through a complete network instance, from data source to
 * dynamic streams, and needs the built-in modifiers registered first.
 */
#include "scenegraph/modifiers/PSSGTriangleCulling.h"

#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGGenerationAllocator.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"

#include "scenegraph/modifiers/PSSGBuiltInModifiers.h"
#include "scenegraph/modifiers/PSSGModifierNetwork.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"

#include "tests/scenegraph/PSSGAnimDataTestSupport.h"
#include "tests/scenegraph/PSSGMaterialTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace AnimDataTest;

// Searches the culling table directly, so it works without the built-in modifiers being
// registered. An unknown name records a failure and gives null; callers use the result at once, so
// the name has to match exactly.
PModifier* culler(const char* name)
{
    for (uint32_t i = 0; i < PTriangleCulling::c_count; ++i)
    {
        if (std::strcmp(PTriangleCulling::get(i)->getName(), name) == 0)
            return PTriangleCulling::get(i);
    }
    ADD_FAILURE() << name;
    return nullptr;
}

// Identity clip space: the frustum is the cube -1..1; the eye looks down -z.
PCullTriangleParameters parameters(PVector4 eye = {0, 0, 5, 1}, uint32_t flip = 0, bool boxInside = true)
{
    PCullTriangleParameters p;
    // Clears padding as well as members, so the block holds no stray bytes.
    std::memset(&p, 0, sizeof(p));
    p.m_eye = eye;
    PCullTriangleParameters::planesFromMatrix(PMatrix4::identity(), p.m_planes);
    p.m_matrix = PMatrix4::identity();
    // A box that reaches outside makes every triangle meet the plane tests.
    const float reach = boxInside ? 0.5f : 10.0f;
    // The planes lie at distance 1 from the origin. A half extent of 0.5 is inside all six, and
    // one of 10 crosses them all.
    p.m_boxA = PVector4{-reach, -reach, -reach, 1};
    p.m_boxB = PVector4{reach, reach, reach, 1};
    p.m_flip = flip;
    return p;
}

// A mesh in the culling modifiers' stream layout.
struct Mesh
{
    // Positions and normals take three floats a vertex and st takes two; the vertex count is
    // derived from the positions, so the arrays must grow together.
    std::vector<float> positions, normals, st;
    std::vector<uint32_t> indices;

    void addVertex(float x, float y, float z)
    {
        // The new vertex's number, read before the insertion changes it. It is worked into the
        // normal and st so that a copy from the wrong vertex can be told apart: vertex 2 gets the
        // normal (2, -2, 0.5) and st (0.5, -1).
        const auto n = float(positions.size() / 3);
        positions.insert(positions.end(), {x, y, z});
        normals.insert(normals.end(), {n, -n, 0.5f});
        st.insert(st.end(), {n * 0.25f, 1.0f - n});
    }
    void addTriangle(const float (&p)[3], const float (&q)[3], const float (&r)[3])
    {
        // Taken before the vertices are added. Triangles share no vertices here, so triangle t
        // owns vertices 3t to 3t + 2, and the tests below rely on that.
        const auto base = uint32_t(positions.size() / 3);
        addVertex(p[0], p[1], p[2]);
        addVertex(q[0], q[1], q[2]);
        addVertex(r[0], r[1], r[2]);
        indices.insert(indices.end(), {base, base + 1, base + 2});
    }
    uint32_t vertexCount() const { return uint32_t(positions.size() / 3); }
};

// One run of a culling modifier through its packet size and process
// functions, outputs pre-filled with a marker.
struct CullRun
{
    // The meshes' positions stay between -2 and 3, so this value in the position output means that
    // nothing was written there.
    static constexpr float c_marker = -7.0f;

    uint64_t m_result = 0;
    PResult m_sizeResult = PE_RESULT_NO_ERROR;
    std::vector<float> m_positions, m_normals, m_st;
    std::vector<uint32_t> m_indices;

    // The process function packs both counts into one number, indices in the upper 32 bits and
    // vertices in the lower: 6 and 6 arrive as 0x0000000600000006.
    uint32_t indexCount() const { return uint32_t(m_result >> 32); }
    uint32_t vertexCount() const { return uint32_t(m_result); }

    // Runs the size function and then the process function, even if the first reports an error, so
    // a test can look at both answers to the same bad input. baseVertex is passed on to be added
    // to the output indices. stCount shortens only the reported length of the st stream; its data
    // stays complete.
    CullRun(const char* name, const PCullTriangleParameters& p, const Mesh& mesh, uint32_t baseVertex = 0,
            uint32_t stCount = UINT32_MAX)
    {
        PModifier* modifier = culler(name);
        // The textured modifiers take positions, normals, st and indices; the others leave out st
        // and so have three inputs.
        const bool textured = modifier->getInputCount() == 4;
        const bool wide = modifier->getIndexOutput()->m_dataType == PDATATYPE_UINT;
        const uint32_t n = mesh.vertexCount();
        // Filled in either case but used only by the 16-bit modifiers. Narrowing would turn 69999
        // into 4463, so meshes with more than 65536 vertices need a modifier with 32-bit indices.
        std::vector<uint16_t> shortIndices(mesh.indices.begin(), mesh.indices.end());
        std::vector<uint16_t> shortOut(mesh.indices.size(), 0xABCD);
        // Culling only removes triangles, so the input's index count is enough room for the
        // output. The same holds for the vertex streams below.
        m_indices.assign(mesh.indices.size(), 0xABCDu);
        m_positions.assign(size_t(n) * 3, c_marker);
        m_normals.assign(size_t(n) * 3, c_marker);
        m_st.assign(size_t(n) * 2, c_marker);

        const void* indexInput = wide ? static_cast<const void*>(mesh.indices.data()) : shortIndices.data();
        void* indexOutput = wide ? static_cast<void*>(m_indices.data()) : shortOut.data();
        std::vector<const void*> inputs{mesh.positions.data(), mesh.normals.data()};
        std::vector<void*> outputs{m_positions.data(), m_normals.data()};
        // These lengths run parallel to the inputs: the vertex streams first and the index count
        // last.
        std::vector<uint32_t> sizes{n, n};
        if (textured)
        {
            inputs.push_back(mesh.st.data());
            outputs.push_back(m_st.data());
            sizes.push_back(std::min(n, stCount));
        }
        inputs.push_back(indexInput);
        outputs.push_back(indexOutput);
        sizes.push_back(uint32_t(mesh.indices.size()));

        PModifierPacketSizes packet{};
        m_sizeResult = modifier->getPacketSizeFunction()(nullptr, inputs.data(), sizes.data(), &packet);
        // Sized for the whole mesh and not for what survives, because the indices can name any of
        // its vertices.
        std::vector<uint8_t> work(PTriangleCulling::workMemorySize(n));
        PModifierProcessContext context{nullptr, baseVertex, sizes.data(), work.data()};
        m_result = modifier->getProcessFunction()(&p, sizes[0], inputs.data(), outputs.data(), &context);
        // Short results are widened so that the tests can compare a single index type.
        if (!wide)
            m_indices.assign(shortOut.begin(), shortOut.end());
        // Cuts the marker values off the end; if nothing survived, the vector is empty.
        m_indices.resize(indexCount());
    }
};

const float c_origin[3] = {0, 0, 0};
const float c_right[3] = {0.5f, 0, 0};
const float c_up[3] = {0, 0.5f, 0};
const float c_towardsEye[3] = {0, 0, 0.5f};

TEST(PSSGTriangleCullingTest, CullingRemovesBackFacesAndFlipReversesTheTest)
{
    // Seen from the eye at +z: counter-clockwise faces it, clockwise faces
    // away, and a triangle in a plane through the eye is edge-on.
    Mesh mesh;
    mesh.addTriangle(c_origin, c_right, c_up);      // front
    mesh.addTriangle(c_origin, c_up, c_right);      // back
    mesh.addTriangle(c_origin, c_up, c_towardsEye); // edge-on (plane x = 0)

    struct Case
    {
        const char* name;
        uint32_t flip;
        std::vector<uint32_t> keptTriangles;
    };
    // With the eye at (0, 0, 5), the cross product of a triangle's edges, dotted with the
    // direction to the eye, gives 1.25 for the first triangle, -1.25 for the second and 0 for the
    // third. Flip swaps which sign is dropped, and 0 is kept either way.
    const Case cases[] = {
        {"CullTriUShortWSUntex", 0, {0, 2}}, {"CullTriUIntWSUntex", 0, {0, 2}}, {"CullTriUShortLSTex", 0, {0, 2}},
        {"CullTriUShortWSUntex", 1, {1, 2}}, {"CullTriUIntLSUntex", 1, {1, 2}},
    };
    for (const Case& c : cases)
    {
        const CullRun run(c.name, parameters({0, 0, 5, 1}, c.flip), mesh);
        // Kept vertices are renumbered from 0, so keeping triangles {0, 2} gives the indices 0 to
        // 5, just as {1, 2} does.
        std::vector<uint32_t> expected;
        for (uint32_t t = 0; t < c.keptTriangles.size(); ++t)
            expected.insert(expected.end(), {3 * t, 3 * t + 1, 3 * t + 2});
        EXPECT_EQ(expected, run.m_indices) << c.name << " flip " << c.flip;
        ASSERT_EQ(6u, run.vertexCount()) << c.name;
        // The kept vertices are copied in first-use order.
        for (uint32_t t = 0; t < c.keptTriangles.size(); ++t)
        {
            // Kept triangle 2 starts at source vertex 6 and, as the second one written, at output
            // float 9. The 36 bytes compared are three vertices of three floats.
            const uint32_t source = 3 * c.keptTriangles[t];
            EXPECT_EQ(0, std::memcmp(&mesh.positions[source * 3], &run.m_positions[t * 9], 36)) << c.name;
            EXPECT_EQ(0, std::memcmp(&mesh.normals[source * 3], &run.m_normals[t * 9], 36)) << c.name;
        }
    }
}

TEST(PSSGTriangleCullingTest, FrustumDropsOnlyTrianglesWhollyOutsideOnePlane)
{
    // left is beyond x = -1, right beyond x = 1 and top beyond y = 1, so no single plane has all
    // three corners outside and the triangle may still cross the view. The second triangle has x
    // values of 2, 3 and 2, all beyond the same plane.
    const float left[3] = {-2, -0.5f, 0}, right[3] = {2, -0.5f, 0}, top[3] = {0, 2, 0};
    const float outA[3] = {2, 0, 0}, outB[3] = {3, 0, 0}, outC[3] = {2, 1, 0};
    Mesh mesh;
    mesh.addTriangle(left, right, top); // outside three different planes: kept
    mesh.addTriangle(outA, outB, outC); // wholly beyond x = 1: dropped

    const CullRun tested("CullTriUIntWSUntex", parameters({0, 0, 5, 1}, 0, false), mesh);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), tested.m_indices);
    EXPECT_EQ(3u, tested.vertexCount());

    // A box inside every plane vouches for all its triangles.
    const CullRun trusted("CullTriUIntWSUntex", parameters({0, 0, 5, 1}, 0, true), mesh);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5}), trusted.m_indices);
}

TEST(PSSGTriangleCullingTest, NothingSurvivingAnswersZeroAndLeavesTheOutputsAlone)
{
    Mesh mesh;
    // The only triangle is a back face.
    mesh.addTriangle(c_origin, c_up, c_right);
    const CullRun run("CullTriUShortLSTex", parameters(), mesh);
    EXPECT_EQ(0u, run.m_result);
    // Comparing whole streams with the marker finds even a single stray write.
    for (const std::vector<float>* out : {&run.m_positions, &run.m_normals, &run.m_st})
        EXPECT_EQ(std::vector<float>(out->size(), CullRun::c_marker), *out);
}

TEST(PSSGTriangleCullingTest, CompactionKeepsFirstUseOrderAndAddsTheBaseVertex)
{
    // Vertices on one line: every triangle is degenerate (facing 0) and kept.
    struct Case
    {
        const char* name;
        uint32_t vertexCount;
        std::vector<uint32_t> indices;
        std::vector<uint32_t> used;
    };
    // In the last case 4463 equals 69999 - 65536, and 0 equals 65536 - 65536. A table of 16-bit
    // entries would mix up each pair.
    const Case cases[] = {
        {"CullTriUShortWSTex", 10, {7, 3, 7, 9, 3, 1}, {7, 3, 9, 1}},
        {"CullTriUIntLSTex", 10, {7, 3, 7, 9, 3, 1}, {7, 3, 9, 1}},
        // Past 65535 vertices the renumbering table is 32-bit: indices that
        // share their low 16 bits stay apart.
        {"CullTriUIntWSTex", 70000, {69999, 65536, 69999, 4463, 65536, 0}, {69999, 65536, 4463, 0}},
    };
    for (const Case& c : cases)
    {
        Mesh mesh;
        // Each vertex gets its own x, so one matching coordinate identifies the source vertex.
        for (uint32_t i = 0; i < c.vertexCount; ++i)
            mesh.addVertex(float(i) / float(c.vertexCount), 0, 0);
        mesh.indices = c.indices;
        const CullRun run(c.name, parameters(), mesh, 100);
        EXPECT_EQ(PE_RESULT_NO_ERROR, run.m_sizeResult) << c.name;
        // Vertices are numbered as they first appear: 7 becomes 0, 3 becomes 1, 9 becomes 2 and 1
        // becomes 3. The list 7, 3, 7, 9, 3, 1 therefore turns into 0, 1, 0, 2, 1, 3, and the base
        // vertex of 100 is added to each.
        EXPECT_EQ((std::vector<uint32_t>{100, 101, 100, 102, 101, 103}), run.m_indices) << c.name;
        ASSERT_EQ(4u, run.vertexCount()) << c.name;
        for (uint32_t k = 0; k < 4; ++k)
        {
            const uint32_t v = c.used[k];
            EXPECT_EQ(mesh.positions[v * 3], run.m_positions[k * 3]) << c.name << k;
            EXPECT_EQ(mesh.normals[v * 3], run.m_normals[k * 3]) << c.name << k;
            EXPECT_EQ(mesh.st[v * 2 + 1], run.m_st[k * 2 + 1]) << c.name << k;
        }
        // Four vertices fill floats 0 to 11, so float 12 is the first that must stay untouched.
        EXPECT_EQ(CullRun::c_marker, run.m_positions[12]) << "nothing written past the kept vertices";
    }
}

TEST(PSSGTriangleCullingTest, IndicesFromFilesAreChecked)
{
    Mesh mesh;
    mesh.addTriangle(c_origin, c_right, c_up);
    mesh.addTriangle(c_origin, c_right, c_up);
    // Position 4 is the middle index of the second triangle, so the first triangle stays valid.
    mesh.indices[4] = 6; // one past the last vertex

    const CullRun bad("CullTriUShortWSTex", parameters(), mesh);
    EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, bad.m_sizeResult);
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "index 6 at position 4"));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), bad.m_indices) << "the bad triangle is dropped when processed";

    // Streams of different lengths: indices must stay within the shortest.
    mesh.indices[4] = 4;
    // Index 4 exists in the six positions but not in an st stream of four, whose last index is 3.
    // The second triangle uses 3, 4 and 5 and is dropped, which leaves three indices. The run
    // after it has the full st stream and keeps both triangles.
    const CullRun shortSt("CullTriUIntWSTex", parameters(), mesh, 0, 4);
    EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, shortSt.m_sizeResult);
    EXPECT_EQ(3u, shortSt.indexCount());
    const CullRun fine("CullTriUIntWSTex", parameters(), mesh);
    EXPECT_EQ(PE_RESULT_NO_ERROR, fine.m_sizeResult);
    EXPECT_EQ(6u, fine.indexCount());
}

TEST(PSSGTriangleCullingTest, PacketSizesAndWorkMemory)
{
    // Vertices are rounded up to groups of 8, each taking 32 bytes, plus a fixed 16: 9 vertices
    // make two groups, so 2 * 32 + 16 = 80. From 65536 vertices on a group takes 64 bytes, for the
    // wider renumbering table.
    const std::pair<uint32_t, uint32_t> work[] = {
        {0, 16}, {1, 48}, {8, 48}, {9, 80}, {65535, 8192 * 32 + 16}, {65536, 8192 * 64 + 16},
    };
    for (const auto& [vertices, bytes] : work)
        EXPECT_EQ(bytes, PTriangleCulling::workMemorySize(vertices)) << vertices;

    // The largest vertex stream sizes the outputs; the index count passes.
    const uint32_t sizes[] = {12, 10, 11, 30};
    PModifierPacketSizes packet{};
    // Without input pointers there are no indices to check, and the sizes are still answered.
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              culler("CullTriUShortLSTex")->getPacketSizeFunction()(nullptr, nullptr, sizes, &packet));
    EXPECT_EQ(12u, packet.m_outputElementCount);
    EXPECT_EQ(30u, packet.m_outputIndexCount);
    EXPECT_EQ(PTriangleCulling::workMemorySize(12), packet.m_scratchBytes);
}

TEST(PSSGTriangleCullingTest, ModifiersDeclareTheirStreams)
{
    // The names below are read through the render type pointers, so those are resolved first.
    PTriangleCulling::resolveRenderTypes();
    const PModifier* tex = culler("CullTriUIntWSTex");
    ASSERT_EQ(4u, tex->getInputCount());
    // Inputs and outputs are one and the same array, so each stream leaves with the type it came
    // in with.
    EXPECT_EQ(tex->getInputs(), tex->getOutputs());
    EXPECT_STREQ("WorldVertex", tex->getInputs()[0].m_renderType->getName());
    EXPECT_STREQ("WorldNormal", tex->getInputs()[1].m_renderType->getName());
    EXPECT_STREQ("ST", tex->getInputs()[2].m_renderType->getName());
    EXPECT_STREQ("TriangleVertexIndex", tex->getInputs()[3].m_renderType->getName());
    EXPECT_EQ(uint32_t(PDATATYPE_UINT), tex->getInputs()[3].m_dataType);
    EXPECT_TRUE(tex->isPacketModifier());
    EXPECT_EQ(PE_PRIMITIVE_TRIANGLES, tex->getPrimitiveType());

    const PModifier* untex = culler("CullTriUShortLSUntex");
    ASSERT_EQ(3u, untex->getInputCount());
    EXPECT_STREQ("Vertex", untex->getInputs()[0].m_renderType->getName());
    EXPECT_EQ(uint32_t(PDATATYPE_USHORT), untex->getInputs()[2].m_dataType);
    EXPECT_EQ(uint32_t(PDATATYPE_USHORT), untex->getIndexOutput()->m_dataType);
}

TEST(PSSGTriangleCullingTest, PlanesOfAClipMatrixPointOutwards)
{
    PVector4 planes[6];
    PMatrix4 clip = PMatrix4::identity();
    clip.m_rows[0].x = 2; // x scaled: the side planes meet x = +-0.5
    PCullTriangleParameters::planesFromMatrix(clip, planes);
    // A point is outside a plane when its dot product with the normal plus w is positive. Here 2x
    // = 1 at the edge, so (2, 0, 0, -1) is scaled to unit length as (1, 0, 0, -0.5), and a point
    // at x = 0.75 gives 0.25, which is outside. The order matters as well: the y pair starts with
    // its positive side, the x and z pairs with the negative one.
    const float expected[6][4] = {{-1, 0, 0, -0.5f}, {1, 0, 0, -0.5f}, {0, 1, 0, -1},
                                  {0, -1, 0, -1},    {0, 0, -1, -1},   {0, 0, 1, -1}};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ(expected[i][0], planes[i].x) << i;
        EXPECT_FLOAT_EQ(expected[i][1], planes[i].y) << i;
        EXPECT_FLOAT_EQ(expected[i][2], planes[i].z) << i;
        EXPECT_FLOAT_EQ(expected[i][3], planes[i].w) << i;
    }
}

// The instance handed to the parameter builders is the node itself.
class PSSGTriangleCullingParametersTest : public AnimDataFixture
{
protected:
    // Undoes the cast made in build(). The pointer is only carried through as an instance and must
    // not be used as one on the way.
    static PNode* nodeOf(PModifierNetworkInstance* instance) { return reinterpret_cast<PNode*>(instance); }
    void SetUp() override
    {
        AnimDataFixture::SetUp();
        // The hook is static state of PModifier, so TearDown has to remove it or later tests would
        // cast real instances to nodes.
        PModifier::setInstanceNodeFunction(&nodeOf);
        m_allocator.init(4096);
    }
    void TearDown() override
    {
        PModifier::setInstanceNodeFunction(nullptr);
        AnimDataFixture::TearDown();
    }

    // Calls the modifier's parameter function for the node. The block lives in m_allocator and not
    // in the caller, so an earlier block can still be compared with a later one in the same test.
    const PCullTriangleParameters* build(const char* name, PNode* node, const PModifierView& view)
    {
        uint32_t size = 0;
        const void* block = culler(name)->getParameterFunction()(reinterpret_cast<PModifierNetworkInstance*>(node),
                                                                 &view, &m_allocator, &size);
        // The eye, six planes, matrix, two box corners and flip add up to 212 bytes; 224 is the
        // next multiple of 16.
        EXPECT_EQ(224u, size);
        return static_cast<const PCullTriangleParameters*>(block);
    }

    PGenerationAllocator m_allocator;
};

TEST_F(PSSGTriangleCullingParametersTest, LocalAndWorldSpaceBuilders)
{
    PNode* node = make<PNode>("culled");
    PMatrix4 world = PMatrix4::identity();
    // The translation is in the fourth row, so the object sits at z = 10.
    world.m_rows[3] = PVector4{0, 0, 10, 1};
    node->setGlobalMatrix(world);
    node->setBounds(PVector4{-1, -2, -3, 0}, PVector4{1, 2, 3, 0});
    PModifierView view{PMatrix4::identity(), PVector4{0, 0, 15, 1}};

    const PCullTriangleParameters* local = build("CullTriUShortLSTex", node, view);
    ASSERT_NE(nullptr, local);
    // The object-space block holds the inverse of the node's matrix, so +10 becomes -10. The box
    // keeps the node's own bounds, with w set to 1, and the eye stays in world space at 15.
    EXPECT_EQ(-10.0f, local->m_matrix.m_rows[3].z) << "world to object";
    EXPECT_EQ(-3.0f, local->m_boxA.z);
    EXPECT_EQ(1.0f, local->m_boxA.w);
    EXPECT_EQ(15.0f, local->m_eye.z);
    EXPECT_EQ(0u, local->m_flip);

    const PCullTriangleParameters* worldSpace = build("CullTriUIntWSUntex", node, view);
    ASSERT_NE(nullptr, worldSpace);
    const PMatrix4 identity = PMatrix4::identity();
    // World-space streams need no transform, so the matrix is the identity and the box moves
    // instead: -3 + 10 = 7 and 3 + 10 = 13.
    EXPECT_EQ(0, std::memcmp(&worldSpace->m_matrix, &identity, sizeof(PMatrix4)));
    EXPECT_EQ(7.0f, worldSpace->m_boxA.z);
    EXPECT_EQ(13.0f, worldSpace->m_boxB.z);
    // The planes come out the same in either space.
    EXPECT_EQ(0, std::memcmp(local->m_planes, worldSpace->m_planes, sizeof(local->m_planes)));

    uint32_t size = 0;
    // With neither instance nor allocator the function answers null and builds no block.
    EXPECT_EQ(nullptr, culler("CullTriUShortLSTex")->getParameterFunction()(nullptr, &view, nullptr, &size));
}

TEST_F(PSSGTriangleCullingParametersTest, LocalSpaceCullingFollowsTheObject)
{
    // The object's own triangle faces +z; its world place decides whether
    // the eye sees its front and whether it lies inside the frustum.
    Mesh mesh;
    mesh.addTriangle(c_origin, c_right, c_up);
    struct Case
    {
        PVector4 translation;
        PVector4 eye;
        uint32_t keptIndices;
    };
    // The third case shows that the object's place counts: the triangle lies at z = -0.9 and the
    // eye at -0.5, which is 0.4 in front of it. Measured against an unmoved triangle at z = 0, the
    // same eye would be behind. In the fourth, x runs from 5 to 5.5, so the facing test passes and
    // the plane at x = 1 drops it.
    const Case cases[] = {
        {{0, 0, 0, 1}, {0, 0, 5, 1}, 3},         // in view, facing the eye
        {{0, 0, 0, 1}, {0, 0, -5, 1}, 0},        // eye behind it
        {{0, 0, -0.9f, 1}, {0, 0, -0.5f, 1}, 3}, // moved: the eye is still on its front side
        {{5, 0, 0, 1}, {5, 0, 5, 1}, 0},         // facing the eye but beyond x = 1
    };
    PNode* node = make<PNode>("moved");
    node->setBounds(PVector4{-1, -1, -1, 0}, PVector4{1, 1, 1, 0});
    for (const Case& c : cases)
    {
        PMatrix4 world = PMatrix4::identity();
        world.m_rows[3] = c.translation;
        node->setGlobalMatrix(world);
        const PCullTriangleParameters* p =
            build("CullTriUIntLSUntex", node, PModifierView{PMatrix4::identity(), c.eye});
        ASSERT_NE(nullptr, p);
        // The mesh stays in object coordinates throughout; only the parameter block differs
        // between cases.
        const CullRun run("CullTriUIntLSUntex", *p, mesh);
        EXPECT_EQ(c.keptIndices, run.indexCount()) << c.translation.x << " " << c.translation.z;
    }
}
} // namespace

namespace
{
// A culler run by a modifier network instance over a source with one packet:
// the instance's dynamic streams and "_RIS" indices hold what survived.
class PSSGTriangleCullingNetworkTest : public MaterialTest::MaterialFixture
{
protected:
    // The built-in modifiers and the work memory of the runs, for one test.
    void SetUp() override
    {
        MaterialFixture::SetUp();
        // The modifiers are registered before the test looks one up by name.
        ASSERT_EQ(PE_RESULT_NO_ERROR, PModifierNetworkInstance::s_initialiseWorkMemory());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PBuiltInModifiers::registerAll());
        m_frameMemory.init(1 << 16);
    }
    void TearDown() override
    {
        PBuiltInModifiers::unregisterAll();
        MaterialFixture::TearDown();
        // Released last, after the base fixture has taken down what the test made through it.
        PModifierNetworkInstance::s_terminateWorkMemory();
    }

    PGenerationAllocator m_frameMemory;
};

TEST_F(PSSGTriangleCullingNetworkTest, NetworkInstanceDrawsOnlyTheFrontFaces)
{
    const PRenderDataType* worldVertex = PNamedSemantic<PRenderDataType>::find("WorldVertex");
    const PRenderDataType* worldNormal = PNamedSemantic<PRenderDataType>::find("WorldNormal");
    const PRenderDataType* triangles = PNamedSemantic<PRenderDataType>::find("TriangleVertexIndex");
    ASSERT_NE(nullptr, triangles);
    // Two triangles facing the eye at +z with a back face between them.
    Mesh mesh;
    mesh.addTriangle(c_origin, c_right, c_up);
    mesh.addTriangle(c_origin, c_up, c_right);
    // The first triangle's corners, rotated by one. The winding is the same, so it still faces the
    // eye, but it starts at a different corner, which the final check uses.
    mesh.addTriangle(c_right, c_up, c_origin);
    const uint32_t vertices = mesh.vertexCount();
    const auto indexCount = uint32_t(mesh.indices.size());

    PRenderDataSource* source = make<PRenderDataSource>("cullSource");
    const PDataBlockStreamCode codes[] = {{PDATATYPE_FLOAT3, const_cast<PRenderDataType*>(worldVertex)},
                                          {PDATATYPE_FLOAT3, const_cast<PRenderDataType*>(worldNormal)}};
    // Streams 0 and 1 hold the vertices and stream 2 the indices, which has its own length and
    // type and is set up separately.
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setStreamCount(3, false));
    for (uint32_t s = 0; s < 2; ++s)
        ASSERT_EQ(PE_RESULT_NO_ERROR,
                  source->getStream(s)->getDataBlock()->initSingleStream(
                      vertices, type(PDataTypeCode(codes[s].m_dataTypeCode)), codes[s].m_renderType));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->getStream(2)->getDataBlock()->initSingleStream(
                                      indexCount, type(PDATATYPE_USHORT), const_cast<PRenderDataType*>(triangles)));
    std::memcpy(source->getStream(0)->getDataBlock()->getData(), mesh.positions.data(), mesh.positions.size() * 4);
    std::memcpy(source->getStream(1)->getDataBlock()->getData(), mesh.normals.data(), mesh.normals.size() * 4);
    const std::vector<uint16_t> shortIndices(mesh.indices.begin(), mesh.indices.end());
    std::memcpy(source->getStream(2)->getDataBlock()->getData(), shortIndices.data(), shortIndices.size() * 2);
    // One packet described by two lists: list 0 holds the vertex count and list 1 the index count.
    // The loop below points the two vertex streams at list 0 and the index stream at list 1.
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPackets(1, 2));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPacketList(0, &vertices));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPacketList(1, &indexCount));
    for (uint32_t s = 0; s < 3; ++s)
        ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPacketSource(s, s < 2 ? 0 : 1));

    auto* network = make<PModifierNetwork>("cullNetwork");
    ASSERT_EQ(PE_RESULT_NO_ERROR, network->setModifierCount(1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, network->setModifier(0, PNamedSemantic<PModifier>::find("CullTriUShortWSUntex")));
    auto* instance = make<PModifierNetworkInstance>("cullInstance");
    // The setup builds up in order: source, network, bound inputs, dynamic streams, then compile.
    // Each call is asserted because the later ones need its result.
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->addSource(source, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setNetwork(network, true));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->bindNetworkInputs()) << PError::getLastError();
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setDynamicStreamCount(2));
    // The two dynamic streams are the positions and normals. The surviving indices are fetched
    // separately, through the dynamic index source.
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setDynamicStreamId(0, 0));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->setDynamicStreamId(1, 1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, instance->compile()) << PError::getLastError();

    const PModifierView view{PMatrix4::identity(), PVector4{0, 0, 5, 1}};
    ASSERT_TRUE(instance->prepareParameters(&view, &m_frameMemory));
    std::vector<uint8_t> scratch(PModifierNetworkInstance::c_scratchBudget + 128);
    // Rounds the address up to a multiple of 128, for example 0x1001 to 0x1080. At most 127 bytes
    // are lost, and the extra 128 in the buffer keep the full budget available.
    void* aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(scratch.data()) + 127) / 128 * 128);
    bool isPacket = false;
    const int32_t frame = 0;
    ASSERT_TRUE(instance->startProcessing(aligned, &frame, &isPacket));
    EXPECT_TRUE(isPacket);
    ASSERT_TRUE(instance->finishProcessing());
    // Nine indices went in and the back face took three with it. The six vertices left belong to
    // the two front faces, three each.
    EXPECT_EQ(6u, instance->getLastIndexCount());
    EXPECT_EQ(6u, instance->getLastElementCount());
    const PDynamicIndexSource* indices = instance->getDynamicIndexSource();
    ASSERT_NE(nullptr, indices);
    const auto* kept = static_cast<const uint16_t*>(indices->getData());
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 4, 5}), std::vector<uint16_t>(kept, kept + 6));
    // The third triangle's vertices come second, as (R, P, Q) was written.
    const auto* positions = static_cast<const float*>(instance->getDynamicBlock()->getData());
    // Source vertex 6 has x = 0.5, while vertex 3, the start of the dropped back face, has x = 0,
    // so a back face left in place would fail here.
    EXPECT_EQ(mesh.positions[6 * 3], positions[3 * 3]);
}
} // namespace
