// Meshes giving back render data: tangents from positions and texture
// coordinates, segment sets with segment-local vertices, and packet segment
// sets with padding, packet lists and adjacency streams; and the refusals,
// after which nothing of the export is left in the database.
#include "scenegraph/geometry/PSSGMesh.h"

#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "tests/scenegraph/geometry/PSSGGeometryTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace GeometryTest;

class PSSGMeshExportTest : public GeometryFixture
{
protected:
    PMesh* mesh(const std::vector<SegmentData>& segments, bool skipTopology = false)
    {
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        const std::string name = "mesh" + std::to_string(m_meshes++);
        PMesh* made = PMesh::createFromSegmentSet(makeSet(segments), m_database, name.c_str(),
                                                  &PRenderDataType::s_vertex, &result, skipTopology);
        EXPECT_NE(nullptr, made) << result;
        return made;
    }
    template <typename T>
    static std::vector<T> values(const PRenderStream* stream)
    {
        const PDataBlock* block = stream->getDataBlock();
        const uint32_t count = block->getElementCount() * stream->getDataType()->m_componentCount;
        const T* data = static_cast<const T*>(block->getData());
        return std::vector<T>(data, data + count);
    }
    uint32_t count(const PElement& type) const { return m_database->getObjectCount(&type); }
    int32_t m_meshes = 0;

    // Replaces a mesh stream's layout (its data is rewritten from values).
    static void relayout(PRenderStream* stream, PDataTypeCode code, PRenderDataType* renderType,
                         const std::vector<float>& data)
    {
        PDataBlock* block = stream->getDataBlock();
        const uint32_t elements = block->getElementCount();
        ASSERT_EQ(PE_RESULT_NO_ERROR, block->initSingleStream(elements, &PDataTypeInfo::s_builtIn[code], renderType));
        if (!data.empty())
            std::memcpy(block->getData(), data.data(), data.size() * sizeof(float));
    }
};

// The quad whose u follows x: every tangent is (0, -1, 0), and the stream
// joins the mesh with the identity map.
TEST_F(PSSGMeshExportTest, TangentsOfTheQuadAndTheSkinnedKind)
{
    const SegmentData quad{{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2, 0, 2, 3}};
    PMesh* plain = mesh({quad});
    ASSERT_NE(nullptr, plain);
    const uint32_t streams = plain->getStreamCount();
    ASSERT_EQ(PE_RESULT_NO_ERROR, plain->generateTangents());
    ASSERT_EQ(streams + 1, plain->getStreamCount());
    const PRenderStream* tangents = plain->getStream(streams);
    EXPECT_STREQ("Tangent", tangents->getRenderType()->getName());
    EXPECT_EQ(PDATATYPE_FLOAT3, tangents->getDataType()->m_code);
    const std::vector<float> written = values<float>(tangents);
    ASSERT_EQ(3u * plain->getVertexCount(), written.size());
    for (uint32_t v = 0; v < plain->getVertexCount(); ++v)
    {
        EXPECT_EQ(v, plain->getVertexMap(streams)[v]);
        EXPECT_NEAR(0.0f, written[3 * v], 1e-6f);
        EXPECT_NEAR(-1.0f, written[3 * v + 1], 1e-6f);
        EXPECT_NEAR(0.0f, written[3 * v + 2], 1e-6f);
    }

    // Positions of the skinnable kind give a skinnable tangent.
    PMesh* skinned = mesh({quad});
    ASSERT_NE(nullptr, skinned);
    const std::vector<float> positions = values<float>(skinned->getStream(skinned->getPositionStream()));
    relayout(skinned->getStream(skinned->getPositionStream()), PDATATYPE_FLOAT3,
             PRenderDataType::find("SkinnableVertex"), positions);
    ASSERT_EQ(PE_RESULT_NO_ERROR, skinned->generateTangents());
    EXPECT_STREQ("SkinnableTangent", skinned->getStream(skinned->getStreamCount() - 1)->getRenderType()->getName());
}

// A face whose u is the same at its three corners has no direction: it adds
// nothing, and the vertex it alone reaches gets a zero tangent.
TEST_F(PSSGMeshExportTest, FacesWithoutDirectionAddNothing)
{
    const SegmentData data{
        {0, 0, 0, 1, 0, 0, 1, 1, 0, 5, 5, 0}, {0, 0, 1, 0, 1, 1, 1, 0}, {0, 1, 2, 1, 3, 2}}; // u = 1 at 1, 3 and 2
    PMesh* made = mesh({data}, true);
    ASSERT_NE(nullptr, made);
    ASSERT_EQ(PE_RESULT_NO_ERROR, made->generateTangents());
    const std::vector<float> written = values<float>(made->getStream(made->getStreamCount() - 1));
    for (float value : written)
        EXPECT_TRUE(std::isfinite(value));
    // The vertex at (5, 5, 0) lies only in the flat face.
    const uint32_t* positionMap = made->getVertexMap(made->getPositionStream());
    for (uint32_t v = 0; v < made->getVertexCount(); ++v)
    {
        const float length = std::sqrt(written[3 * v] * written[3 * v] + written[3 * v + 1] * written[3 * v + 1] +
                                       written[3 * v + 2] * written[3 * v + 2]);
        EXPECT_NEAR(positionMap[v] == 3 ? 0.0f : 1.0f, length, 1e-5f) << v;
    }
}

TEST_F(PSSGMeshExportTest, TangentsNeedFloatPositionsAndCoordinates)
{
    const SegmentData quad{{0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 1, 0, 1, 1}, {0, 1, 2}};
    PMesh* halfST = mesh({quad});
    ASSERT_NE(nullptr, halfST);
    const uint32_t stIndex = halfST->findStream(&PRenderDataType::s_st, 0);
    relayout(halfST->getStream(stIndex), PDATATYPE_HALF2, &PRenderDataType::s_st, {});
    const uint32_t streams = count(PRenderStream::s_element);
    const uint32_t blocks = count(PDataBlock::s_element);
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, halfST->generateTangents());
    EXPECT_EQ(streams, count(PRenderStream::s_element));
    EXPECT_EQ(blocks, count(PDataBlock::s_element));

    PMesh* withoutST = mesh({{{0, 0, 0, 1, 0, 0, 1, 1, 0}, {}, {0, 1, 2}}});
    ASSERT_NE(nullptr, withoutST);
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, withoutST->generateTangents());
}

// Two segments sharing vertex 2: each source holds only the vertices its
// triangles use, numbered in increasing mesh-vertex order.
TEST_F(PSSGMeshExportTest, SegmentSetsHoldTheirSegmentsVertices)
{
    const SegmentData first{{0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 1, 0, 1, 1}, {0, 1, 2}};
    const SegmentData second{{1, 1, 0, 2, 1, 0, 2, 2, 0}, {1, 1, 2, 1, 2, 2}, {0, 1, 2}};
    PMesh* made = mesh({first, second});
    ASSERT_NE(nullptr, made);
    ASSERT_EQ(5u, made->getVertexCount());

    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PSegmentSet* set = made->createSegmentSet(m_database, "exported", &result);
    ASSERT_NE(nullptr, set) << result;
    EXPECT_EQ(PE_RESULT_NO_ERROR, result);
    ASSERT_EQ(2u, set->getSegmentCount());
    for (uint32_t s = 0; s < 2; ++s)
    {
        SCOPED_TRACE(s);
        auto* source = static_cast<PRenderDataSource*>(set->getSegments()[s]);
        EXPECT_STREQ(s == 0 ? "exported/segment0" : "exported/segment1", source->getName());
        ASSERT_EQ(made->getStreamCount(), source->getStreamCount());
        PRenderIndexSource* indices = source->getIndexSource();
        ASSERT_NE(nullptr, indices);
        EXPECT_EQ(0, std::strncmp("meshIndexSource", indices->getName(), 15));
        EXPECT_EQ(PE_PRIMITIVE_TRIANGLES, indices->getPrimitive());
        ASSERT_EQ(3u, indices->getCount());
        const auto* local = static_cast<const uint16_t*>(indices->getData());
        EXPECT_EQ((std::vector<uint16_t>{0, 1, 2}), std::vector<uint16_t>(local, local + 3));
        const PRenderStream* positions = source->getStream(made->getPositionStream());
        EXPECT_EQ(3u, positions->getDataBlock()->getElementCount());
        EXPECT_EQ(&PRenderDataType::s_vertex, positions->getRenderType());
        // Local vertex 0 of the second source is the shared mesh vertex 2.
        const std::vector<float> xyz = values<float>(positions);
        const std::vector<float> expected =
            s == 0 ? std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0} : std::vector<float>{1, 1, 0, 2, 1, 0, 2, 2, 0};
        EXPECT_EQ(expected, xyz);
    }
}

class PSSGMeshPacketTest : public PSSGMeshExportTest
{
protected:
    // A strip of five triangles over seven positions; positions only.
    PMesh* strip()
    {
        return mesh({{{0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 2, 0, 0, 2, 1, 0, 3, 0, 0},
                      {},
                      {0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4, 4, 5, 6}}});
    }
    static std::vector<uint32_t> list(const PRenderDataSource* source, uint32_t index)
    {
        const uint32_t* values = source->getPacketList(index);
        return std::vector<uint32_t>(values, values + source->getPacketCount());
    }
};

TEST_F(PSSGMeshPacketTest, PacketsOfBoundedTrianglesWithPadding)
{
    PMesh* made = strip();
    ASSERT_NE(nullptr, made);
    struct Case
    {
        uint32_t m_alignment;
        std::vector<uint32_t> m_vertexList;
    };
    // 12-byte positions: 4 vertices fill 48 bytes; the last packet's 3 take
    // one copy for 16; every packet fills up to 7 vertices (84 bytes) for 7;
    // none for 4096 (no p below 128 fits) or 0 (no alignment).
    const Case cases[] = {{16, {4, 4, 4}}, {7, {7, 7, 7}}, {4096, {4, 4, 3}}, {0, {4, 4, 3}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_alignment);
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        const std::string name = "packets" + std::to_string(c.m_alignment);
        PSegmentSet* set = made->createPacketSegmentSet(m_database, name.c_str(), 2, c.m_alignment, false, &result);
        ASSERT_NE(nullptr, set) << result;
        auto* source = static_cast<PRenderDataSource*>(set->getSegments()[0]);
        ASSERT_EQ(2u, source->getStreamCount());
        ASSERT_EQ(3u, source->getPacketCount());
        EXPECT_EQ(2u, source->getPacketListCount());
        EXPECT_EQ(c.m_vertexList, list(source, 0));
        EXPECT_EQ((std::vector<uint32_t>{6, 6, 3}), list(source, 1));
        EXPECT_EQ(0u, source->getPacketSource(0));
        EXPECT_EQ(1u, source->getPacketSource(1));
        const PRenderStream* triangles = source->getStream(1);
        EXPECT_STREQ("TriangleVertexIndex", triangles->getRenderType()->getName());
        // Packet-local corners: (0 1 2)(1 3 2) | (0 1 2)(1 3 2) | (0 1 2).
        EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 1, 3, 2, 0, 1, 2, 1, 3, 2, 0, 1, 2}), values<uint16_t>(triangles));
        // Padding repeats the last used vertex.
        const std::vector<float> xyz = values<float>(source->getStream(0));
        ASSERT_EQ(3u * (c.m_vertexList[0] + c.m_vertexList[1] + c.m_vertexList[2]), xyz.size());
        EXPECT_EQ((std::vector<float>{3, 0, 0}), std::vector<float>(xyz.end() - 3, xyz.end()));
    }
}

// Adjacency: the packet's edges, the triangles across them and the face
// numbers of each edge's two sides.
TEST_F(PSSGMeshPacketTest, AdjacencyStreamsOfTheFirstPacket)
{
    PMesh* made = strip();
    ASSERT_NE(nullptr, made);
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PSegmentSet* set = made->createPacketSegmentSet(m_database, "adjacent", 2, 0, true, &result);
    ASSERT_NE(nullptr, set) << result;
    auto* source = static_cast<PRenderDataSource*>(set->getSegments()[0]);
    ASSERT_EQ(5u, source->getStreamCount());
    ASSERT_EQ(5u, source->getPacketListCount());
    const char* types[] = {"TriangleVertexIndex", "BoundaryTriangleVertexIndex", "EdgeVertexIndex", "EdgeFaceIndex"};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(types[i], source->getStream(1 + i)->getRenderType()->getName());
        EXPECT_EQ(1 + i, source->getPacketSource(1 + i));
    }
    // Packet 0 (triangles 0, 1) has five edges and one neighbour, triangle
    // 2; its vertices and the neighbour's: 0 to 4.
    // The second packet takes triangles 1 and 4 as neighbours, the third
    // triangle 3.
    EXPECT_EQ((std::vector<uint32_t>{5, 6, 4}), list(source, 0));
    EXPECT_EQ((std::vector<uint32_t>{3, 6, 3}), list(source, 2));
    EXPECT_EQ((std::vector<uint32_t>{10, 10, 6}), list(source, 3));
    EXPECT_EQ(list(source, 3), list(source, 4));
    const std::vector<uint16_t> boundary = values<uint16_t>(source->getStream(2));
    EXPECT_EQ((std::vector<uint16_t>{2, 3, 4}), std::vector<uint16_t>(boundary.begin(), boundary.begin() + 3));

    const std::vector<uint16_t> edgeVertices = values<uint16_t>(source->getStream(3));
    const std::vector<uint16_t> edgeFaces = values<uint16_t>(source->getStream(4));
    // Every edge of the first packet: its ends are the local vertices on its
    // position elements, its faces a packet triangle and the other side.
    uint32_t boundaryEdges = 0;
    for (uint32_t e = 0; e < 5; ++e)
    {
        const uint16_t a = edgeVertices[2 * e], b = edgeVertices[2 * e + 1];
        EXPECT_LT(a, 5);
        EXPECT_LT(b, 5);
        EXPECT_NE(a, b);
        EXPECT_TRUE(edgeFaces[2 * e] < 2 || edgeFaces[2 * e + 1] < 2) << "a packet side";
        for (uint32_t side = 0; side < 2; ++side)
        {
            const uint16_t face = edgeFaces[2 * e + side];
            EXPECT_TRUE(face == 0 || face == 1 || face == 2 || face == 0xFFFF) << face;
            boundaryEdges += face == 0xFFFF ? 1 : 0;
        }
    }
    // Edges 0-1, 0-2, 1-3 lie on the strip's border; 2-3 leads to the
    // neighbour (face 2); 1-2 is shared inside the packet.
    EXPECT_EQ(3u, boundaryEdges);
    EXPECT_NE(edgeFaces.begin() + 10, std::find(edgeFaces.begin(), edgeFaces.begin() + 10, uint16_t(2)));
}

TEST_F(PSSGMeshPacketTest, RefusalsLeaveNothingBehind)
{
    PMesh* made = strip();
    ASSERT_NE(nullptr, made);
    const uint32_t sets = count(PSegmentSet::s_element);
    const uint32_t sources = count(PRenderDataSource::s_element);
    const uint32_t blocks = count(PDataBlock::s_element);
    PResult result = PE_RESULT_NO_ERROR;
    EXPECT_EQ(nullptr, made->createPacketSegmentSet(m_database, "none", 0, 16, false, &result));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, result);
    EXPECT_EQ(nullptr, made->createPacketSegmentSet(m_database, nullptr, 2, 16, false, &result));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, result);
    EXPECT_EQ(nullptr, made->createSegmentSet(m_database, nullptr, &result));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, result);

    // More vertices than 16-bit indices address, in one segment.
    SegmentData wide;
    for (uint32_t v = 0; v < 65538; ++v)
    {
        wide.m_positions.insert(wide.m_positions.end(), {float(v), float(v % 7), 0});
        wide.m_indices.push_back(v); // triangles (3i, 3i + 1, 3i + 2)
    }
    PMesh* big = mesh({wide}, true);
    ASSERT_NE(nullptr, big);
    ASSERT_GT(big->getVertexCount(), 65536u);
    const uint32_t bigBlocks = count(PDataBlock::s_element);
    const uint32_t bigSources = count(PRenderDataSource::s_element);
    const uint32_t indexSources = count(PRenderIndexSource::s_element);
    EXPECT_EQ(nullptr, big->createSegmentSet(m_database, "wide", &result));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, result);
    EXPECT_EQ(nullptr, big->createPacketSegmentSet(m_database, "wide", 30000, 0, false, &result));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, result);
    EXPECT_EQ(sets + 1, count(PSegmentSet::s_element)) << "only the big mesh's own segment set";
    EXPECT_EQ(bigBlocks, count(PDataBlock::s_element));
    EXPECT_EQ(bigSources, count(PRenderDataSource::s_element));
    EXPECT_EQ(indexSources, count(PRenderIndexSource::s_element));
    EXPECT_LE(blocks, bigBlocks);
    EXPECT_LE(sources, bigSources);
}

} // namespace
