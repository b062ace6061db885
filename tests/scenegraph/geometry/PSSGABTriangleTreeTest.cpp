// Triangle trees over meshes: leaves of at most eight triangles, the split
// rule, nearest crossings with exclusions and ties, the plane cases of the
// segment test, half-precision positions, and refused meshes.
#include "scenegraph/geometry/PSSGABTriangleTree.h"

#include "scenegraph/geometry/PSSGMesh.h"
#include "scenegraph/modifiers/PSSGStreamCompression.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "tests/scenegraph/geometry/PSSGGeometryTestSupport.h"

#include <cfloat>

namespace
{
using namespace GeometryTest;

// Sets up the node pool around each test and offers helpers that turn a few triangles into a mesh
// and then a tree.
class PSSGABTriangleTreeTest : public GeometryFixture
{
protected:
    void SetUp() override
    {
        GeometryFixture::SetUp();
        PABTriangleTree::initialiseNodePool();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the pool goes last, so it outlives the objects that the base
        // fixture clears away.
        GeometryFixture::TearDown();
        PABTriangleTree::terminateNodePool();
    }
    // count unit right triangles in the plane z = depth(i), side by side
    // along x.
    SegmentData layers(uint32_t count, float (*depth)(uint32_t))
    {
        // Triangle i spans x from 2i to 2i + 1 and has three vertices of its own, so no two
        // triangles touch. The depth is a plain function pointer, which a lambda without captures
        // converts to.
        SegmentData data;
        for (uint32_t i = 0; i < count; ++i)
        {
            const float x = float(i) * 2.0f;
            const float z = depth(i);
            data.m_positions.insert(data.m_positions.end(), {x, 0, z, x + 1, 0, z, x, 1, z});
            data.m_indices.insert(data.m_indices.end(), {3 * i, 3 * i + 1, 3 * i + 2});
        }
        return data;
    }
    // Builds a tree and throws the mesh away at once. The later queries therefore also show that a
    // tree works from its own copy of the triangles. A failed build is not reported here unless
    // the caller passes result.
    PABTriangleTree* treeOf(const SegmentData& data, PResult* result = nullptr)
    {
        PMesh* mesh = PMesh::createFromRenderDataSource(makeSegment(data), m_database, nextName("mesh"),
                                                        &PRenderDataType::s_vertex, nullptr, true);
        EXPECT_NE(nullptr, mesh);
        PABTriangleTree* tree = make<PABTriangleTree>(nextName("tree"));
        const PResult built = tree->build(mesh);
        if (result != nullptr)
            *result = built;
        // The streams are destroyed before the mesh that refers to them is deleted.
        mesh->destroyStreams();
        delete mesh;
        return tree;
    }
    // The number is the count of names so far, giving mesh0, tree1 and so on. Use the pointer
    // before the next call, since a growing vector may move its strings.
    const char* nextName(const char* base)
    {
        m_names.push_back(base + std::to_string(m_names.size()));
        return m_names.back().c_str();
    }
    std::vector<std::string> m_names;
};

TEST_F(PSSGABTriangleTreeTest, EightTrianglesMakeALeafNineASplit)
{
    PABTriangleTree* eight = treeOf(layers(8, [](uint32_t) { return 0.0f; }));
    // A leaf is marked by a special value in the split axis, so this field has to be read before
    // the children are.
    EXPECT_EQ(PABTriangleTreeNode::c_leaf, eight->getRoot().m_splitAxis);
    EXPECT_EQ(8u, eight->getRoot().m_triangleCount);
    PABTriangleTree* nine = treeOf(layers(9, [](uint32_t) { return 0.0f; }));
    const PABTriangleTreeNode& root = nine->getRoot();
    // Axis 0 is x, along which the row of nine triangles is longest.
    ASSERT_EQ(0u, root.m_splitAxis);
    // Middle x of triangle i is 2i; the split is element 4 of 0, 2, ... 16.
    EXPECT_FLOAT_EQ(8.0f, root.m_rightMin);
    // Middles 0, 2, 4 and 6 lie below the split at 8 and go left. The triangle whose middle is
    // exactly 8 goes right with the four after it.
    EXPECT_EQ(4u, root.m_leftChild->m_triangleCount);
    EXPECT_EQ(5u, root.m_rightChild->m_triangleCount);
    // No triangle straddles the split: both boxes meet at it.
    EXPECT_FLOAT_EQ(8.0f, root.m_leftChild->m_boundsMax[0]);
    EXPECT_FLOAT_EQ(8.0f, root.m_rightChild->m_boundsMin[0]);

    // Every triangle with one middle coordinate: one side takes them all.
    SegmentData stacked = layers(12, [](uint32_t) { return 0.0f; });
    // Every ninth float from 3 on is the x of a triangle's second corner. All twelve triangles
    // thus get the corners x = 0, 1, 0 and lie on top of each other.
    for (size_t i = 0; i < stacked.m_positions.size(); i += 3)
        stacked.m_positions[i] = float(i % 9 == 3 ? 1 : 0);
    PABTriangleTree* flat = treeOf(stacked);
    EXPECT_EQ(PABTriangleTreeNode::c_leaf, flat->getRoot().m_splitAxis);
    // More than eight triangles are allowed in a leaf when a split would leave one side empty;
    // splitting on regardless would not end.
    EXPECT_EQ(12u, flat->getRoot().m_triangleCount);
}

TEST_F(PSSGABTriangleTreeTest, NearestCrossingWithExclusionsAndTies)
{
    // Twelve layers stacked along z (one triangle each, at z = i), with
    // enough triangles to split.
    SegmentData data;
    for (uint32_t i = 0; i < 12; ++i)
    {
        const float z = float(i);
        data.m_positions.insert(data.m_positions.end(), {0, 0, z, 4, 0, z, 0, 4, z});
        data.m_indices.insert(data.m_indices.end(), {3 * i, 3 * i + 1, 3 * i + 2});
    }
    PABTriangleTree* tree = treeOf(data);
    // Makes sure that the queries below really descend through child nodes.
    ASSERT_NE(PABTriangleTreeNode::c_leaf, tree->getRoot().m_splitAxis);
    const float start[3] = {1, 1, 20};
    const float end[3] = {1, 1, -10};
    uint32_t triangle = 0;
    float fraction = 0;
    ASSERT_TRUE(tree->findNearestHit(start, end, nullptr, 0, &triangle, &fraction));
    EXPECT_EQ(11u, triangle);
    // The segment runs 30 units down from z = 20 and meets the top layer at 11 after 9 of them, so
    // the fraction is 0.3.
    EXPECT_NEAR(9.0f / 30.0f, fraction, 1e-6f);
    // With the two top layers left out, the search must go on to the next one and not report a
    // miss. isSegmentFree takes the same list and still finds layer 9 in the way.
    const uint32_t excluded[2] = {11, 10};
    ASSERT_TRUE(tree->findNearestHit(start, end, excluded, 2, &triangle, &fraction));
    EXPECT_EQ(9u, triangle);
    EXPECT_FALSE(tree->isSegmentFree(start, end, excluded, 2));

    // A segment that stops short of every layer, and one beside them.
    const float above[3] = {1, 1, 11.5f};
    EXPECT_FALSE(tree->findNearestHit(start, above, nullptr, 0, &triangle, &fraction));
    EXPECT_TRUE(tree->isSegmentFree(start, above, nullptr, 0));
    const float besideStart[3] = {5, 5, 20};
    const float besideEnd[3] = {5, 5, -10};
    EXPECT_TRUE(tree->isSegmentFree(besideStart, besideEnd, nullptr, 0));

    // Two triangles in one place: the first in run order stays.
    SegmentData twins{{0, 0, 0, 4, 0, 0, 0, 4, 0}, {}, {0, 1, 2, 0, 1, 2}};
    PABTriangleTree* pair = treeOf(twins);
    ASSERT_TRUE(pair->findNearestHit(start, end, nullptr, 0, &triangle, &fraction));
    // An equal fraction does not replace the hit already found. Excluding triangle 0 then uncovers
    // triangle 1, and excluding both leaves nothing.
    EXPECT_EQ(0u, triangle);
    const uint32_t first[1] = {0};
    ASSERT_TRUE(pair->findNearestHit(start, end, first, 1, &triangle, &fraction));
    EXPECT_EQ(1u, triangle);
    const uint32_t both[2] = {0, 1};
    EXPECT_FALSE(pair->findNearestHit(start, end, both, 2, &triangle, &fraction));
}

TEST(PSSGABTriangleTest, SegmentsAgainstOneTrianglesPlanes)
{
    PABTriangle triangle;
    const float v0[3] = {0, 0, 0}, v1[3] = {1, 0, 0}, v2[3] = {0, 1, 0};
    // This order of corners makes the normal point along +z, so "in front" below means z > 0.
    triangle.set(v0, v1, v2);
    struct Case
    {
        const char* m_what;
        float m_p[3];
        float m_q[3];
        bool m_crosses;
        float m_fraction;
    };
    // A start on the plane counts as in front: going on behind is a crossing at fraction 0, going
    // on in front is none. The segment from z = -1 to 3 meets the plane after 1 of 4 units, hence
    // 0.25. The point (1, 1) is outside because x + y exceeds 1.
    const Case cases[] = {
        {"through the inside", {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, true, 0.5f},
        {"from behind", {0.25f, 0.25f, -1}, {0.25f, 0.25f, 3}, true, 0.25f},
        {"all in front", {0.25f, 0.25f, 2}, {0.25f, 0.25f, 1}, false, 0},
        {"all behind", {0.25f, 0.25f, -2}, {0.25f, 0.25f, -1}, false, 0},
        {"outside the edges", {1, 1, 1}, {1, 1, -1}, false, 0},
        {"on the plane, then behind", {0.25f, 0.25f, 0}, {0.25f, 0.25f, -1}, true, 0},
        {"on the plane, then in front", {0.25f, 0.25f, 0}, {0.25f, 0.25f, 1}, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        float fraction = -1, weightV2 = -1, weightV0 = -1;
        ASSERT_EQ(c.m_crosses, triangle.intersectSegment(c.m_p, c.m_q, &fraction, &weightV2, &weightV0));
        // The yes-or-no version has to agree with the full one in every case, the borderline ones
        // included.
        EXPECT_EQ(c.m_crosses, triangle.crossesSegment(c.m_p, c.m_q));
        if (c.m_crosses)
        {
            EXPECT_NEAR(c.m_fraction, fraction, 1e-6f);
            // All crossings are at (0.25, 0.25). There v2 weighs y = 0.25, v0 weighs 1 - 0.25 -
            // 0.25 = 0.5, and v1 has the remaining 0.25.
            EXPECT_NEAR(0.25f, weightV2, 1e-6f);
            EXPECT_NEAR(0.5f, weightV0, 1e-6f);
        }
    }
}

TEST_F(PSSGABTriangleTreeTest, HalfPositionsAndRefusedMeshes)
{
    SegmentData data{{0, 0, 0, 4, 0, 0, 0, 4, 0}, {}, {0, 1, 2}};
    PMesh* mesh = PMesh::createFromRenderDataSource(makeSegment(data), m_database, "halfMesh",
                                                    &PRenderDataType::s_vertex, nullptr, true);
    ASSERT_NE(nullptr, mesh);
    // The block is given a new format underneath the existing mesh, so build has to read the
    // positions in the format that it finds there.
    PDataBlock* block = mesh->getStream(0)->getDataBlock();
    // The same corners as "half4"; the x of the first is a subnormal half,
    // read as zero.
    ASSERT_EQ(PE_RESULT_NO_ERROR, block->initSingleStream(3, type(PDATATYPE_HALF4), &PRenderDataType::s_vertex));
    const float corners[3][4] = {{0, 0, 0, 1}, {4, 0, 0, 1}, {0, 4, 0, 1}};
    uint16_t* halves = static_cast<uint16_t*>(block->getData());
    for (uint32_t v = 0; v < 3; ++v)
        for (uint32_t i = 0; i < 4; ++i)
            halves[4 * v + i] = PStreamConversion::floatToHalf(corners[v][i]);
    // The smallest subnormal half, written after the loop so that it replaces the converted 0.
    halves[0] = 0x0001;
    PABTriangleTree* tree = make<PABTriangleTree>("halfTree");
    ASSERT_EQ(PE_RESULT_NO_ERROR, tree->build(mesh));
    // Compared exactly: a decoder that kept the subnormal would give a tiny positive minimum here.
    // The other corner values, 0, 1 and 4, are exact as halves.
    EXPECT_EQ(0.0f, tree->getRoot().m_boundsMin[0]);
    EXPECT_EQ(4.0f, tree->getRoot().m_boundsMax[1]);
    const float start[3] = {1, 1, 1}, end[3] = {1, 1, -1};
    uint32_t triangle = 9;
    float fraction = 0;
    EXPECT_TRUE(tree->findNearestHit(start, end, nullptr, 0, &triangle, &fraction));

    // The mesh stays the same, but its positions are now in a format that build refuses.
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              block->initSingleStream(3, type(PDATATYPE_10_10_10_2), &PRenderDataType::s_vertex));
    // A refused build leaves the tree built before.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, tree->build(mesh));
    EXPECT_EQ(1u, tree->getTriangleCount());
    // The hit shows that the old nodes and triangles still work, not just the count.
    EXPECT_TRUE(tree->findNearestHit(start, end, nullptr, 0, &triangle, &fraction));
    PABTriangleTree* empty = make<PABTriangleTree>("emptyTree");
    // A tree that was never built answers with no hit.
    EXPECT_FALSE(empty->findNearestHit(start, end, nullptr, 0, &triangle, &fraction));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, tree->build(nullptr));
    mesh->destroyStreams();
    delete mesh;
}

TEST_F(PSSGABTriangleTreeTest, ClonesCopyTheWholeTree)
{
    PABTriangleTree* tree = treeOf(layers(20, [](uint32_t i) { return float(i % 3); }));
    // Starts as an error, so the text printed on a failed clone is never a success by accident.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PABTriangleTree* copy = static_cast<PABTriangleTree*>(tree->clone(nullptr, &result));
    ASSERT_NE(nullptr, copy) << result;
    EXPECT_EQ(tree->getTriangleCount(), copy->getTriangleCount());
    EXPECT_EQ(tree->getRoot().m_splitAxis, copy->getRoot().m_splitAxis);
    // Different child addresses show that the nodes were copied and not shared. This needs a root
    // with children, which 20 triangles give.
    EXPECT_NE(tree->getRoot().m_leftChild, copy->getRoot().m_leftChild);
    for (uint32_t i = 0; i < 20; ++i)
    {
        // The segment passes x = 2i + 0.25 at y = 0.25, inside triangle i and no other, so its
        // index is known beforehand.
        const float start[3] = {float(i) * 2 + 0.25f, 0.25f, 10}, end[3] = {float(i) * 2 + 0.25f, 0.25f, -10};
        // Different start values, so two results that were not written could not pass as equal.
        uint32_t a = 99, b = 98;
        float fa = 0, fb = 0;
        ASSERT_TRUE(tree->findNearestHit(start, end, nullptr, 0, &a, &fa));
        ASSERT_TRUE(copy->findNearestHit(start, end, nullptr, 0, &b, &fb));
        EXPECT_EQ(i, a);
        EXPECT_EQ(a, b);
        // Exact equality is right here: the same coordinates go through the same arithmetic in
        // both trees.
        EXPECT_EQ(fa, fb);
    }
}
} // namespace
