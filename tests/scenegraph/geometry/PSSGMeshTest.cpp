// Meshes welded from segment sets: shared values stored once, vertices by
// position element, segments, edges with their triangle pairs, adjacency,
// grouping by segment, stream removal, clones; and the refusals, after
// which the database holds no mesh and none of its parts.
#include "scenegraph/geometry/PSSGMesh.h"

#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "tests/scenegraph/geometry/PSSGGeometryTestSupport.h"

#include <cstring>
#include <vector>

namespace
{
using namespace GeometryTest;

// The mesh uses this one value for a missing entry: the second side of a border edge and the
// position stream of a mesh that has none.
constexpr uint32_t c_none = PMesh::c_none;

// Copies a raw mesh array into a vector so that a mismatch prints whole. The arrays carry no
// length, so count must not exceed what the mesh holds. Null becomes an empty vector, which fails
// against a non-empty expectation instead of being read; two null arrays would compare equal.
std::vector<uint32_t> entries(const uint32_t* data, uint32_t count)
{
    return data != nullptr ? std::vector<uint32_t>(data, data + count) : std::vector<uint32_t>{};
}

class PSSGMeshTest : public GeometryFixture
{
protected:
    // Two segments sharing the edge P1 P2; the second gives P2 other texture
    // coordinates (a seam), so P2 makes two vertices.
    PSegmentSet* makeSeamedPair()
    {
        // P0, P1 and P2 with coordinates (0, 0), (1, 0) and (0, 1).
        SegmentData first{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1}, {0, 1, 2}};
        // Corner 0 lies at P2 but carries (5, 5) instead of (0, 1); corner 1 repeats P1 with the
        // same (1, 0) and so welds completely. The six corners of the pair give 4 positions, 5
        // texture coordinates and 5 vertices. The shared edge runs P2 to P1 here and P1 to P2 in
        // the first segment, which the edge building needs.
        SegmentData second{{0, 1, 0, 1, 0, 0, 1, 1, 0}, {5, 5, 1, 0, 1, 1}, {0, 1, 2}};
        return makeSet({first, second});
    }
    // The name is fixed because the refusal and save tests look the mesh up as "mesh". With
    // skipTopology true no edges are built, so input that is not manifold is accepted as well.
    PMesh* mesh(PSegmentSet* set, bool skipTopology, PResult* result = nullptr)
    {
        return PMesh::createFromSegmentSet(set, m_database, "mesh", &PRenderDataType::s_vertex, result, skipTopology);
    }
    // Gives the start of the stream's block without stride or offset, so it suits only streams
    // that have a block of their own, as welded ones do. The caller must know the number of
    // floats.
    static const float* floats(const PMesh* mesh, uint32_t stream)
    {
        return static_cast<const float*>(mesh->getStream(stream)->getDataBlock()->getData());
    }
};

TEST_F(PSSGMeshTest, SegmentsWeldIntoOneMeshWithEdgesAndAdjacency)
{
    // Starts as an error so that the later check for PE_RESULT_NO_ERROR shows that the call wrote
    // it.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PMesh* welded = mesh(makeSeamedPair(), false, &result);
    ASSERT_NE(nullptr, welded) << result;
    EXPECT_EQ(PE_RESULT_NO_ERROR, result);
    ASSERT_EQ(2u, welded->getStreamCount());
    EXPECT_EQ(0u, welded->getPositionStream());
    EXPECT_EQ(4u, welded->positionElementCount());
    EXPECT_EQ(5u, welded->getStream(1)->getDataBlock()->getElementCount());
    EXPECT_EQ((std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}),
              std::vector<float>(floats(welded, 0), floats(welded, 0) + 12));

    // Vertices by position element; the two at P2 in order of appearance.
    ASSERT_EQ(5u, welded->getVertexCount());
    // A vertex is one combination of elements, one per stream. Vertex 3 reads position 2 and
    // texture coordinate 3, while vertex 2 reads position 2 and texture coordinate 2.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 2, 3}), entries(welded->getVertexMap(0), 5));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4}), entries(welded->getVertexMap(1), 5));
    // The second triangle is P2 with (5, 5), P1 and P3, hence vertices 3, 1 and 4. In the position
    // triangles below, the same corners are 2, 1 and 3.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 1, 4}), entries(welded->getVertexTriangles(), 6));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 2, 1, 3}), entries(welded->getPositionTriangles(), 6));
    // One entry more than there are segments: segment s holds the triangles from entry s up to,
    // but not including, entry s + 1.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), entries(welded->getSegmentStarts(), 3));

    // Five edges numbered by bucket (a + b) & 15: (0,1) in 1, (2,0) in 2,
    // (1,2) in 3 (shared by both triangles), (1,3) in 4, (3,2) in 5.
    ASSERT_EQ(5u, welded->getEdgeCount());
    // Ends are position elements, not vertices, so the seam at P2 does not split edge 1-2. Each
    // edge keeps the direction in which the first triangle runs it, as in (2, 0) and (3, 2).
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 0, 1, 2, 1, 3, 3, 2}), entries(welded->getEdgeVertices(), 10));
    EXPECT_EQ((std::vector<uint32_t>{0, c_none, 0, c_none, 0, 1, 1, c_none, 1, c_none}),
              entries(welded->getEdgeTriangles(), 10));
    // Slot i of a triangle is the edge from corner i to the next corner. Triangle 0 runs 0-1, 1-2,
    // 2-0, which are edges 0, 2 and 1; triangle 1 runs 2-1, 1-3, 3-2, which are edges 2, 3 and 4.
    EXPECT_EQ((std::vector<uint32_t>{0, 2, 1, 2, 3, 4}), entries(welded->getTriangleEdges(), 6));
    // Indexed by position element despite the name: 4 positions give 5 starts. P1 owns list
    // entries 1 and 2, which name triangles 0 and 1.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 3, 5, 6}), entries(welded->getVertexTriangleStarts(), 5));
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 1, 0, 1, 1}), entries(welded->getVertexTriangleList(), 6));
    // Each edge counts at both of its ends, so the last start is twice the edge count: 2 + 3 + 3 +
    // 2 = 10.
    EXPECT_EQ((std::vector<uint32_t>{0, 2, 5, 8, 10}), entries(welded->getVertexEdgeStarts(), 5));

    // A clone holds the same mesh with streams of its own.
    PObject* copy = welded->clone(nullptr, &result);
    ASSERT_NE(nullptr, copy) << result;
    PMesh* clone = static_cast<PMesh*>(copy);
    EXPECT_NE(welded->getStream(0), clone->getStream(0));
    // The clone must own its streams, not merely hold different pointers.
    EXPECT_EQ(clone, clone->getStream(0)->getOwnerObject());
    EXPECT_EQ(entries(welded->getVertexTriangles(), 6), entries(clone->getVertexTriangles(), 6));
    EXPECT_EQ(entries(welded->getEdgeTriangles(), 10), entries(clone->getEdgeTriangles(), 10));
    EXPECT_EQ(entries(welded->getVertexEdgeStarts(), 5), entries(clone->getVertexEdgeStarts(), 5));
    EXPECT_EQ(entries(welded->getVertexMap(1), 5), entries(clone->getVertexMap(1), 5));
}

TEST_F(PSSGMeshTest, SortingBySegmentAndRemovingAStream)
{
    PMesh* welded = mesh(makeSeamedPair(), false);
    ASSERT_NE(nullptr, welded);
    // One segment id per triangle. Id 2 is out of range for two segments, and the call is refused
    // as a whole although the first id is valid.
    const uint32_t outOfRange[2] = {0, 2};
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, welded->sortTrianglesBySegment(outOfRange, 2));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), entries(welded->getSegmentStarts(), 3));
    // Triangle 0 moves to segment 1 and triangle 1 to segment 0, so the corners 2, 1, 3 come
    // first. The starts stay the same because each segment still has one triangle.
    const uint32_t ids[2] = {1, 0};
    ASSERT_EQ(PE_RESULT_NO_ERROR, welded->sortTrianglesBySegment(ids, 2));
    EXPECT_EQ((std::vector<uint32_t>{2, 1, 3, 0, 1, 2}), entries(welded->getPositionTriangles(), 6));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), entries(welded->getSegmentStarts(), 3));

    // Without the texture coordinates the seam's two vertices are one.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, welded->removeStream(0));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, welded->removeStream(2));
    ASSERT_EQ(PE_RESULT_NO_ERROR, welded->removeStream(1));
    EXPECT_EQ(1u, welded->getStreamCount());
    // Vertices 2 and 3 differed only in their texture coordinate and now merge, so vertex and
    // position triangles become equal. The triangle order from the sort is kept.
    EXPECT_EQ(4u, welded->getVertexCount());
    EXPECT_EQ((std::vector<uint32_t>{2, 1, 3, 0, 1, 2}), entries(welded->getVertexTriangles(), 6));
    // The same index was PE_RESULT_INVALID_ARGUMENT while two streams existed; for the last
    // remaining stream the result is a different one.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, welded->removeStream(0));
    welded->destroyStreams();
    delete welded;
}

TEST_F(PSSGMeshTest, EqualSegmentsGiveOnePositionSetAndBitwiseValues)
{
    SegmentData triangle{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 1, 2}};
    PMesh* welded = mesh(makeSet({triangle, triangle}), true);
    ASSERT_NE(nullptr, welded);
    EXPECT_EQ(3u, welded->positionElementCount());
    EXPECT_EQ(2u, welded->getTriangleCount());
    EXPECT_EQ(3u, welded->getVertexCount());
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), entries(welded->getSegmentStarts(), 3));
    // No edges, because the topology was skipped, not because the triangles have none.
    EXPECT_EQ(0u, welded->getEdgeCount());

    // The same two triangles run their edges the same way: not manifold.
    PResult result = PE_RESULT_NO_ERROR;
    // Building edges needs the two triangles of an edge to run it in opposite directions. Here
    // both run 0 to 1, so the set accepted above without topology is refused with it.
    EXPECT_EQ(nullptr, PMesh::createFromSegmentSet(makeSet({triangle, triangle}), m_database, "twice",
                                                   &PRenderDataType::s_vertex, &result, false));
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, result);

    // 0.0 and -0.0 are two values; a 5-index ushort strip is 3 triangles.
    SegmentData signedZero{{0, 0, 0, -0.0f, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0},
                           {},
                           {0, 2, 3, 4, 1},
                           PE_PRIMITIVE_TRIANGLESTRIP,
                           PDATATYPE_USHORT};
    PMesh* strip = PMesh::createFromSegmentSet(makeSet({signedZero}), m_database, "strip",
                                               &PRenderDataType::s_vertex, &result, true);
    ASSERT_NE(nullptr, strip) << result;
    EXPECT_EQ(3u, strip->getTriangleCount());
    // Comparing as floats would merge the first two positions and give 4.
    EXPECT_EQ(5u, strip->positionElementCount());
}

TEST_F(PSSGMeshTest, StreamsThatDifferAreLeftOut)
{
    // The mesh takes only streams that both segments have, so the texture coordinates of this one
    // are dropped.
    SegmentData textured{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1}, {0, 1, 2}};
    SegmentData bare{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 1, 2}};
    PMesh* welded = mesh(makeSet({textured, bare}), true);
    ASSERT_NE(nullptr, welded);
    EXPECT_EQ(1u, welded->getStreamCount());
    EXPECT_EQ(&PRenderDataType::s_vertex, welded->getStream(0)->getRenderType());

    // Positions only in the first segment: no shared position stream.
    PSegmentSet* set = makeSet({textured, bare});
    PRenderDataSource* second = static_cast<PRenderDataSource*>(set->getSegment(1));
    // The render type still matches; only the data type differs from the first segment's float3.
    // That is enough for the position stream not to be shared, and a mesh cannot be made without
    // it.
    second->getStream(0)->getDataBlock()->initSingleStream(3, type(PDATATYPE_FLOAT4), &PRenderDataType::s_vertex);
    PResult result = PE_RESULT_NO_ERROR;
    EXPECT_EQ(nullptr, PMesh::createFromSegmentSet(set, m_database, "other", &PRenderDataType::s_vertex, &result, true));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, result);
}

TEST_F(PSSGMeshTest, RefusedSegmentSetsLeaveNothingBehind)
{
    SegmentData triangle{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1}, {0, 1, 2}};
    // Index 3 with elements 0 to 2. In the case below this is the second segment, so the refusal
    // comes after a valid first one.
    SegmentData pastTheEnd{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1}, {0, 1, 3}};
    PSegmentSet* bound = makeSet({triangle});
    // Stream 1 holds the texture coordinates: the positions are still in memory, yet the set is
    // refused.
    static_cast<PRenderDataSource*>(bound->getSegment(0))->getStream(1)->getDataBlock()->setLocalData(false);
    PSegmentSet* withoutIndices = makeSet({triangle});
    static_cast<PRenderDataSource*>(withoutIndices->getSegment(0))->setIndexSource(nullptr);
    PSegmentSet* withHole = makeSet({triangle, triangle});
    // The segment count stays 2, so the set has an empty slot rather than one segment fewer.
    withHole->setSegment(1, nullptr);
    PSegmentSet* empty = make<PSegmentSet>("empty");
    PSegmentSet* points = makeSet({SegmentData{{0, 0, 0}, {}, {0}, PE_PRIMITIVE_POINTS}});

    struct Case
    {
        const char* m_what;
        PSegmentSet* m_set;
        PResult m_expected;
    };
    const Case cases[] = {
        {"a block no longer in memory", bound, PE_RESULT_INSUFFICIENT_DATA},
        {"a corner index past the elements", makeSet({triangle, pastTheEnd}), PE_RESULT_ARGUMENT_OUT_OF_RANGE},
        {"a segment without index source", withoutIndices, PE_RESULT_INSUFFICIENT_INFORMATION},
        {"an empty slot", withHole, PE_RESULT_INSUFFICIENT_INFORMATION},
        {"no segments", empty, PE_RESULT_INSUFFICIENT_INFORMATION},
        {"points make no triangles", points, PE_RESULT_INVALID_ARGUMENT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        // Starts as success, so the expected error must come from the call.
        PResult result = PE_RESULT_NO_ERROR;
        EXPECT_EQ(nullptr, mesh(c.m_set, true, &result));
        EXPECT_EQ(c.m_expected, result);
        EXPECT_EQ(nullptr, m_database->link("mesh"));
        EXPECT_EQ(nullptr, m_database->link("meshStream"));
        EXPECT_EQ(nullptr, m_database->link("meshBlock"));
    }
    PResult result = PE_RESULT_NO_ERROR;
    // This set would give PE_RESULT_INSUFFICIENT_DATA by itself, so the result shows that the null
    // name is reported ahead of the set's contents.
    EXPECT_EQ(nullptr, PMesh::createFromSegmentSet(bound, m_database, nullptr, &PRenderDataType::s_vertex, &result,
                                                   true));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, result);
}

TEST_F(PSSGMeshTest, InterleavedStreamsAreReadAtTheirStride)
{
    // Positions and texture coordinates share one block, 20 bytes apart.
    PRenderDataSource* source = make<PRenderDataSource>("interleaved");
    // The order sets the layout: float3 at byte 0, float2 at byte 12, the next vertex at byte 20.
    const PDataBlockStreamCode streams[] = {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex},
                                            {PDATATYPE_FLOAT2, &PRenderDataType::s_st}};
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->createInterleavedStreams(2, streams, 3));
    const float vertices[15] = {0, 0, 0, 7, 8, 1, 0, 0, 9, 10, 0, 1, 0, 11, 12};
    // Both streams lie in this block, so one copy of x, y, z, u, v per vertex fills them both.
    std::memcpy(source->getStream(0)->getDataBlock()->getData(), vertices, sizeof(vertices));
    PRenderIndexSource* indices = make<PRenderIndexSource>("interleavedIndices");
    ASSERT_EQ(PE_RESULT_NO_ERROR, indices->setFormat(type(PDATATYPE_UINT), 3, PE_PRIMITIVE_TRIANGLES));
    const uint32_t corners[3] = {0, 1, 2};
    std::memcpy(indices->getData(), corners, sizeof(corners));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setIndexSource(indices));
    PSegmentSet* set = make<PSegmentSet>("interleavedSet");
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegmentCount(1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegment(0, source));

    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PMesh* welded = mesh(set, true, &result);
    ASSERT_NE(nullptr, welded) << result;
    ASSERT_EQ(2u, welded->getStreamCount());
    // Reading without the stride would take (7, 8, 1) as the second position. The welded streams
    // are separate and tightly packed again.
    EXPECT_EQ((std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}),
              std::vector<float>(floats(welded, 0), floats(welded, 0) + 9));
    EXPECT_EQ((std::vector<float>{7, 8, 9, 10, 11, 12}), std::vector<float>(floats(welded, 1), floats(welded, 1) + 6));
}

TEST_F(PSSGMeshTest, OneRenderDataSourceIsOneSegment)
{
    // The triangles run edge 1-2 in opposite directions, so it is shared: 6 sides make 5 edges.
    SegmentData quad{{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {}, {0, 1, 2, 2, 1, 3}};
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PMesh* single = PMesh::createFromRenderDataSource(makeSegment(quad), m_database, "single",
                                                      &PRenderDataType::s_vertex, &result, false);
    ASSERT_NE(nullptr, single) << result;
    EXPECT_EQ(1u, single->getSegmentCount());
    EXPECT_EQ((std::vector<uint32_t>{0, 2}), entries(single->getSegmentStarts(), 2));
    EXPECT_EQ(5u, single->getEdgeCount());
}

TEST(PSSGVertexAttributeTableTest, IdsInOrderOfFirstInsertionAcrossRebalancing)
{
    PVertexAttributeTable* table = PVertexAttributeTable::create(&PDataTypeInfo::s_builtIn[PDATATYPE_FLOAT2]);
    ASSERT_NE(nullptr, table);
    // Far more values than one bucket's rebalancing interval, each twice.
    std::vector<float> values;
    // The second component is +0.0 in both rounds, since 0 and 1 are each multiplied by 0.0f.
    // Value i + 2500 is therefore bitwise equal to value i.
    for (uint32_t i = 0; i < 5000; ++i)
        values.insert(values.end(), {float(i % 2500), float(i / 2500) * 0.0f});
    // The second round must return the ids of the first, so rebalancing may not renumber values
    // already inserted.
    for (uint32_t i = 0; i < 5000; ++i)
        EXPECT_EQ(i % 2500, table->insert(&values[2 * i]));
    EXPECT_EQ(2500u, table->getCount());
    // 2500 values of two floats. writeUnique gets no size, so the buffer has to hold getCount()
    // elements; they are written in id order.
    std::vector<float> unique(5000);
    table->writeUnique(unique.data());
    EXPECT_EQ(std::vector<float>(values.begin(), values.begin() + 5000), unique);
    delete table;
}
} // namespace

namespace
{
TEST_F(PSSGMeshTest, MeshesAreSavedAsObjectsOnly)
{
    PMesh* welded = mesh(makeSeamedPair(), true);
    ASSERT_NE(nullptr, welded);
    // The mesh's parts are run-time data.
    for (uint32_t k = 0; k < welded->getStreamCount(); ++k)
    {
        // Marks the streams and their blocks to be left out of the saved file, so the loaded mesh
        // has nothing to refer to.
        welded->getStream(k)->setIsTransient(true);
        welded->getStream(k)->getDataBlock()->setIsTransient(true);
    }
    make<PSSG::PObject>("plain");
    for (bool binary : {true, false})
    {
        PDatabase* copy = load(binary ? "meshes.pssg" : "meshes.xml", save(m_database, binary));
        ASSERT_NE(nullptr, copy);
        PObject* loaded = copy->link("mesh");
        ASSERT_NE(nullptr, loaded);
        // Checked before the casts below, which are valid only for a PMesh.
        ASSERT_TRUE(loaded->isTypeOf(&PMesh::s_element));
        // The saved mesh had two triangles; the loaded one is as empty as a mesh that was never
        // filled.
        EXPECT_EQ(0u, static_cast<PMesh*>(loaded)->getTriangleCount());
        EXPECT_EQ(PMesh::c_none, static_cast<PMesh*>(loaded)->getPositionStream());
    }
}
} // namespace
