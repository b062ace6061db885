// The geometry builder with its edges table and octree: welding by the
// tolerance order, boxes and the flat-axis rule, edits that keep every
// derived table in step, and the ray and sphere queries.
#include "scenegraph/geometry/PSSGExtraGeometryBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace PSSG;
using namespace PSSG::Extra;
using CommonCore::tvVector;

// Marks both an edge without a neighbour and a lookup that finds no triangle.
constexpr uint32_t c_none = PGeometryEdgesTable::c_noTriangle;

// Vertex i sits at (i, i * i), on a parabola, so no three different vertices are collinear and no
// test triangle is degenerate. vertexCount must exceed the largest index used in the triangles.
PGeometryHelper meshOf(std::initializer_list<PTriangleHelper> triangles, uint32_t vertexCount)
{
    PGeometryHelper mesh;
    for (uint32_t i = 0; i < vertexCount; ++i)
        mesh.m_vertices.push_back(PVertexHelper::atPosition(PVector4{float(i), float(i * i), 0, 0}));
    for (const PTriangleHelper& triangle : triangles)
        mesh.m_triangles.push_back(triangle);
    return mesh;
}

// Counts the node's own list as well as its children's. It adds up the stored lists instead of
// reading m_count, which makes it an independent check on where triangles really are.
uint32_t heldBelow(const PGeometryOctreeNode* node)
{
    uint32_t held = node->m_triangles.size();
    for (uint32_t i = 0; i < node->m_childCount; ++i)
        held += heldBelow(node->m_children[i]);
    return held;
}

// The invariants every public operation keeps.
void expectConsistent(const PGeometryBuilder& builder)
{
    const uint32_t vertices = builder.m_geometry.m_vertices.size();
    const uint32_t triangles = builder.m_geometry.m_triangles.size();
    // The sizes are asserted before the loops because those index the per-vertex and per-triangle
    // tables directly. A failed ASSERT leaves only this helper, so the calling test carries on.
    ASSERT_EQ(vertices, builder.m_vertexTriangles.size());
    ASSERT_EQ(triangles, builder.m_triangleNormals.size());
    ASSERT_EQ(triangles, builder.m_triangleCentroids.size());
    ASSERT_EQ(triangles, builder.m_edgesTable.getRecordCount());
    for (uint32_t t = 0; t < triangles; ++t)
    {
        for (uint32_t v : builder.m_geometry.m_triangles[t].m_indices)
        {
            // Has to hold before the vertex number is used to index m_vertexTriangles on the next
            // line.
            ASSERT_LT(v, vertices);
            const tvVector<uint32_t>& list = builder.m_vertexTriangles[v];
            EXPECT_NE(list.end(), std::find(list.begin(), list.end(), t));
        }
    }
    for (const PVertexHelper& vertex : builder.m_geometry.m_vertices)
    {
        // Inequalities rather than equality, since the box may be larger than the vertices need,
        // as it is after clear or with a flat axis.
        EXPECT_LE(builder.m_boundsMin.x, vertex.m_position.x);
        EXPECT_GE(builder.m_boundsMax.z, vertex.m_position.z);
    }
}

TEST(PSSGExtraGeometryEdgesTableTest, NeighboursThroughReversedEdges)
{
    PGeometryHelper mesh = meshOf({PTriangleHelper(0, 1, 2), PTriangleHelper(2, 1, 3)}, 4);
    PGeometryEdgesTable table(&mesh);
    table.rebuild();
    ASSERT_EQ(2u, table.getRecordCount());
    // Slot k of a record is the edge from corner k to the next corner. Triangle 1 starts with the
    // edge 2 to 1, the reverse of triangle 0's slot 1, which runs from 1 to 2, so each names the
    // other there.
    EXPECT_EQ(0u, table.getRecord(1).m_neighbours[0]);
    EXPECT_EQ(1u, table.getRecord(0).m_neighbours[1]);
    EXPECT_EQ(c_none, table.getRecord(0).m_neighbours[0]);
    EXPECT_EQ(c_none, table.getRecord(1).m_neighbours[2]);
    EXPECT_EQ(0u, table.findTriangle(0, 1, 2));
    // The lookup respects winding: the same three vertices in reverse order are a different
    // triangle.
    EXPECT_EQ(c_none, table.findTriangle(0, 2, 1));

    // The same winding over one edge: no neighbours, the edge stays with 0.
    PGeometryHelper twisted = meshOf({PTriangleHelper(0, 1, 2), PTriangleHelper(0, 1, 3)}, 4);
    PGeometryEdgesTable other(&twisted);
    other.rebuild();
    EXPECT_EQ(c_none, other.getRecord(1).m_neighbours[0]);
    EXPECT_EQ(c_none, other.getRecord(0).m_neighbours[0]);
    EXPECT_EQ(0u, other.findTriangle(0, 1, 2));
    // Edges are counted by direction. The two triangles have six, but 0 to 1 occurs in both with
    // the same direction and is stored once, leaving five.
    EXPECT_EQ(5u, other.getEdgeCount());

    PGeometryHelper empty;
    PGeometryEdgesTable none(&empty);
    none.rebuild();
    EXPECT_EQ(0u, none.getRecordCount());
    EXPECT_EQ(0u, none.getEdgeCount());
}

TEST(PSSGExtraGeometryOctreeTest, SplittingPlacesAndRemoval)
{
    PGeometryOctreeNode root;
    root.m_boundsMin = PVector4{0, 0, 0, 0};
    root.m_boundsMax = PVector4{2, 2, 2, 0};
    PVector4 centroids[9];
    for (uint32_t i = 0; i < 7; ++i)
        centroids[i] = PVector4{0.5f + 0.1f * float(i), 0.5f, 0.5f, 0};
    centroids[7] = PVector4{1, 0.5f, 0.5f, 0};   // on the face between slots 0 and 1
    centroids[8] = PVector4{2.00005f, 2, 2, 0}; // just outside
    // Six triangles fit in a leaf; the seventh, inserted below, makes it split into eight children
    // and hand its whole list down.
    for (uint32_t t = 0; t < 6; ++t)
        ASSERT_TRUE(root.insertTriangle(t, centroids));
    EXPECT_EQ(0u, root.m_childCount);
    EXPECT_EQ(6u, root.m_triangles.size());
    ASSERT_TRUE(root.insertTriangle(6, centroids));
    ASSERT_EQ(8u, root.m_childCount);
    EXPECT_TRUE(root.m_triangles.empty());
    // m_count covers the whole subtree, so it stays at 7 although the root's own list is now
    // empty.
    EXPECT_EQ(7u, root.m_count);
    // Centroid 5 (x = 1) and 7 lie on the face between slots 0 and 1: the
    // lower slot takes them.
    ASSERT_TRUE(root.insertTriangle(7, centroids));
    EXPECT_EQ(7u, heldBelow(root.m_children[0]));
    EXPECT_EQ(1u, heldBelow(root.m_children[1]));
    ASSERT_TRUE(root.insertTriangle(8, centroids));
    // The centroid is 0.00005 outside the box and is still accepted, going to slot 7, the high
    // side of all three axes. At 2.001 it is beyond the slack and the insertion is refused.
    EXPECT_EQ(1u, root.m_children[7]->m_triangles.size());
    centroids[8].x = 2.001f;
    EXPECT_FALSE(root.insertTriangle(8, centroids));

    tvVector<uint32_t> list;
    for (uint32_t t = 0; t < 9; ++t)
        list.push_back(t);
    // Triangle 42 was never inserted. removeTriangles takes the numbers it finds out of the list,
    // so this one is left over and the count returned is 9.
    list.push_back(42);
    EXPECT_EQ(9u, root.removeTriangles(list));
    EXPECT_EQ(1u, list.size());
    EXPECT_EQ(0u, root.m_childCount) << "an empty subtree collapses into a leaf";
}

TEST(PSSGExtraGeometryOctreeTest, OneCentroidForManyTrianglesStopsAtTheDepthLimit)
{
    PGeometryOctreeNode root;
    root.m_boundsMin = PVector4{0, 0, 0, 0};
    root.m_boundsMax = PVector4{1, 1, 1, 0};
    PVector4 centroids[40];
    // Equal centroids cannot be separated by splitting: every split sends them all to the same
    // child, so only the depth limit ends the subdivision.
    for (PVector4& centroid : centroids)
        centroid = PVector4{0.25f, 0.25f, 0.25f, 0};
    for (uint32_t t = 0; t < 40; ++t)
        ASSERT_TRUE(root.insertTriangle(t, centroids));
    const PGeometryOctreeNode* node = &root;
    // Follows the one child that holds anything, down to the leaf. The walk ends because a split
    // node here always has such a child.
    while (node->m_childCount != 0)
    {
        for (uint32_t i = 0; i < 8; ++i)
        {
            if (heldBelow(node->m_children[i]) != 0)
            {
                node = node->m_children[i];
                break;
            }
        }
    }
    EXPECT_EQ(PGeometryOctreeNode::c_maxDepth, node->m_depth);
    // At the depth limit a leaf keeps everything it is given, far beyond the six triangles that
    // would otherwise be its limit.
    EXPECT_EQ(40u, node->m_triangles.size());
}

TEST(PSSGExtraGeometryBuilderTest, CornersWeldByXAndYWithinTheTolerance)
{
    PGeometryBuilder builder;
    uint32_t first[3], second[3];
    const uint32_t t = builder.addTriangle(PVector4{0, 0, 0, 0}, PVector4{1, 0, 0, 0}, PVector4{0, 1, 0, 0}, first);
    EXPECT_EQ(0u, t);
    // The box is the three corners' after the first triangle.
    EXPECT_EQ(1.0f, builder.m_boundsMax.x);
    EXPECT_EQ(0.0f, builder.m_boundsMin.y);
    // The first corner differs by 5 in z and still welds, because z plays no part in the match;
    // 1.005 and 0.004 are within the tolerance. All three corners resolve to existing vertices, so
    // the existing triangle's number comes back and nothing is added.
    EXPECT_EQ(0u, builder.addTriangle(PVector4{0, 0, 5, 0}, PVector4{1.005f, 0.004f, 0, 0}, PVector4{0, 1, 0, 0},
                                      second));
    EXPECT_EQ(3u, builder.m_geometry.m_vertices.size());
    EXPECT_EQ(1u, builder.m_geometry.m_triangles.size());
    EXPECT_EQ(first[1], second[1]);
    // A distance of 0.02 is outside the tolerance, so this corner becomes a fourth vertex and the
    // triangle is a new one.
    EXPECT_EQ(1u, builder.addTriangle(PVector4{0.02f, 0, 0, 0}, PVector4{1, 0, 0, 0}, PVector4{0, 1, 0, 0}, second));
    EXPECT_EQ(4u, builder.m_geometry.m_vertices.size());
    expectConsistent(builder);

    // Never rebuilt: the octree's root box is empty and holds nothing.
    PVector4 hit;
    uint32_t triangle = 77;
    EXPECT_FALSE(builder.rayCast(PVector4{0.2f, 0.2f, 1, 0}, PVector4{0, 0, -1, 0}, &hit, &triangle, nullptr));
    // A miss leaves the output as it was.
    EXPECT_EQ(77u, triangle);
    // addTriangle does not feed the octree, so ray queries see new triangles only after a rebuild.
    builder.rebuild();
    ASSERT_TRUE(builder.rayCast(PVector4{0.2f, 0.2f, 1, 0}, PVector4{0, 0, -1, 0}, &hit, &triangle, nullptr));
    // Both triangles cover (0.2, 0.2) at the same depth, and the tie goes to the lower number.
    EXPECT_EQ(0u, triangle);
    EXPECT_FLOAT_EQ(0.0f, hit.z);
}

TEST(PSSGExtraGeometryBuilderTest, BoxesFromClearAndSetGeometry)
{
    PGeometryHelper mesh;
    for (const PVector4& p : {PVector4{0, 0, 2, 0}, PVector4{4, 0, 2, 0}, PVector4{0, 2, 2, 0}})
        mesh.m_vertices.push_back(PVertexHelper::atPosition(p));
    mesh.m_triangles.push_back(PTriangleHelper(0, 1, 2));

    PGeometryBuilder cleared;
    cleared.clear();
    cleared.m_geometry = mesh;
    cleared.rebuild();
    // Every vertex has z = 2, yet the minimum is 0: the box left by clear includes the origin, and
    // the rebuild extends that box instead of starting afresh.
    EXPECT_EQ(0.0f, cleared.m_boundsMin.z);
    EXPECT_EQ(2.0f, cleared.m_boundsMax.z);
    EXPECT_EQ(4.0f, cleared.m_boundsMax.x);

    PGeometryBuilder set;
    ASSERT_EQ(PE_RESULT_NO_ERROR, set.setGeometry(mesh, PVector4{0, 0, 2, 0}, PVector4{4, 2, 2, 0}));
    // The box passed in is flat in z at 2, and setGeometry widens that axis by 2 to each side,
    // giving 0 to 4.
    EXPECT_EQ(0.0f, set.m_boundsMin.z);
    EXPECT_EQ(4.0f, set.m_boundsMax.z);
    expectConsistent(set);
    CommonCore::tvVector<uint32_t> found;
    EXPECT_TRUE(set.getTrianglesInSphere(PVector4{0, 0, 2, 0}, 0.5f, found, 1));
    EXPECT_EQ(1u, found.size());
    // The last argument selects the criterion. This sphere contains one corner, but the other two
    // and the centroid, about 1.49 away, are outside: mode 1 accepts that and mode 0 does not.
    EXPECT_FALSE(set.getTrianglesInSphere(PVector4{0, 0, 2, 0}, 0.5f, found, 0));
    // The point lies inside the triangle with no corner or centroid within 0.01, so mode 2 must
    // react to the surface itself.
    EXPECT_TRUE(set.getTrianglesInSphere(PVector4{1, 0.5f, 2, 0}, 0.01f, found, 2));
}

TEST(PSSGExtraGeometryBuilderTest, EditsKeepTheDerivedData)
{
    PGeometryBuilder builder;
    builder.clear();
    // A strip of four triangles, then one far away.
    for (uint32_t i = 0; i < 4; ++i)
    {
        const float x = float(i);
        // Neighbouring triangles share one bottom corner through welding, so the strip has five
        // bottom and four top vertices. The corner output may be null.
        builder.addTriangle(PVector4{x, 0, 0, 0}, PVector4{x + 1, 0, 0, 0}, PVector4{x, 1, 0, 0}, nullptr);
    }
    builder.addTriangle(PVector4{10, 10, 0, 0}, PVector4{11, 10, 0, 0}, PVector4{10, 11, 0, 0}, nullptr);
    builder.rebuild();
    expectConsistent(builder);
    ASSERT_EQ(5u, builder.m_geometry.m_triangles.size());

    // Removing the far triangle twice over removes it once, with its
    // vertices; the rest keep their numbers.
    tvVector<uint32_t> remove;
    remove.push_back(4);
    remove.push_back(4);
    builder.removeTriangles(remove);
    expectConsistent(builder);
    EXPECT_EQ(4u, builder.m_geometry.m_triangles.size());
    // The far triangle's three vertices go with it, leaving the strip's nine out of twelve.
    EXPECT_EQ(9u, builder.m_geometry.m_vertices.size());

    // Lifting one vertex: the triangles' normals and the vertex's move.
    const uint32_t lifted = builder.m_geometry.m_triangles[1].m_indices[2];
    // Writing the position directly leaves the derived tables behind; they catch up only when
    // updateTriangles is given every triangle that uses the vertex.
    builder.m_geometry.m_vertices[lifted].m_position.z = 1.0f;
    tvVector<uint32_t> changed;
    for (uint32_t t : builder.m_vertexTriangles[lifted])
        changed.push_back(t);
    builder.updateTriangles(changed, nullptr);
    expectConsistent(builder);
    // The lifted corner turns the normal from (0, 0, 1) to (0, -0.7071, 0.7071). Triangle 1 is the
    // vertex's only user, so the vertex normal follows it.
    EXPECT_LT(builder.m_triangleNormals[1].z, 1.0f);
    EXPECT_LT(builder.m_geometry.m_vertices[lifted].m_normal.z, 1.0f);
    // A vertex that no triangle uses keeps its normal.
    builder.m_geometry.m_vertices.push_back(PVertexHelper::atPosition(PVector4{2, 2, 0, 0}));
    // The vertex was appended directly, so the rebuild is needed to give it an entry in
    // m_vertexTriangles before updateTriangles names it.
    builder.rebuild();
    tvVector<uint32_t> named;
    named.push_back(lifted);
    named.push_back(builder.m_geometry.m_vertices.size() - 1);
    builder.updateTriangles(changed, &named);
    expectConsistent(builder);
    const PVector4& unused = builder.m_geometry.m_vertices.back().m_normal;
    EXPECT_EQ(0.0f, unused.x);
    EXPECT_EQ(1.0f, unused.z);
    PVector4 hit;
    uint32_t triangle = 0;
    ASSERT_TRUE(builder.rayCast(PVector4{1.1f, 0.2f, 5, 0}, PVector4{0, 0, -1, 0}, &hit, &triangle, nullptr));
    EXPECT_EQ(1u, triangle);
    // Triangle 1 now lies in the plane z = y, so the ray at y = 0.2 meets it at about z = 0.2.
    EXPECT_GT(hit.z, 0.0f);

    // Hits behind the origin win with their negative parameter.
    ASSERT_TRUE(builder.rayCast(PVector4{0.2f, 0.2f, 3, 0}, PVector4{0, 0, 1, 0}, &hit, &triangle, nullptr));
    // The ray starts at z = 3 and points upwards, so it meets triangle 0 at parameter -3.
    EXPECT_FLOAT_EQ(0.0f, hit.z);

    // Removing the only triangle of a builder removes its vertices.
    PGeometryBuilder single;
    single.addTriangle(PVector4{0, 0, 0, 0}, PVector4{1, 0, 0, 0}, PVector4{0, 1, 0, 0}, nullptr);
    tvVector<uint32_t> only;
    only.push_back(0);
    single.removeTriangles(only);
    EXPECT_TRUE(single.m_geometry.m_vertices.empty());
    // With all geometry gone, a query must still be callable and simply miss.
    EXPECT_FALSE(single.rayCast(PVector4{0, 0, 1, 0}, PVector4{0, 0, -1, 0}, &hit, &triangle, nullptr));
}
} // namespace
