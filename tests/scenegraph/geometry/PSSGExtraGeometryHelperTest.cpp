// The geometry helper: loading render data (attributes, offsets of later
// sources, refused index lists), writing it back, the text dump and the
// attribute tables.
#include "scenegraph/geometry/PSSGExtraGeometryHelper.h"

#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "tests/scenegraph/geometry/PSSGGeometryTestSupport.h"

#include <clocale>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
using namespace GeometryTest;
using namespace PSSG::Extra;

// Supplies small render data sources with predictable contents, so the tests can work out each
// loaded value from its position in the stream.
class PSSGExtraGeometryHelperTest : public GeometryFixture
{
protected:
    // A source of three vertices with the given streams (each filled with
    // floats counting up from base) and indices.
    PRenderDataSource* makeSource(std::initializer_list<PStreamDescriptor> streams, std::vector<uint32_t> indices,
                                  float base = 1.0f)
    {
        // The counter keeps names distinct when one test creates several sources in the same
        // database.
        const std::string name = "source" + std::to_string(m_sources++);
        PRenderDataSource* source = createRenderDataSource(m_database, name.c_str(), 3, uint32_t(indices.size()),
                                                           PDATATYPE_USHORT, PE_PRIMITIVE_TRIANGLES,
                                                           uint32_t(streams.size()), streams.begin(), nullptr);
        EXPECT_NE(nullptr, source);
        for (uint32_t k = 0; k < source->getStreamCount(); ++k)
        {
            PDataBlock* block = source->getStream(k)->getDataBlock();
            const uint32_t bytes = block->getSize();
            uint8_t* data = static_cast<uint8_t*>(block->getData());
            // Counting restarts at base for each stream, so with base 1 vertex 1 of a three-float
            // stream reads 4, 5, 6 and of a two-float stream 3, 4. Byte streams receive the raw
            // bits of the same floats.
            for (uint32_t i = 0; i + 4 <= bytes; i += 4)
            {
                const float value = base + float(i / 4);
                std::memcpy(data + i, &value, 4);
            }
        }
        // Indices are written as given, without a check against the three vertices, which lets a
        // test build a source that the loader has to refuse.
        for (uint32_t i = 0; i < indices.size(); ++i)
            static_cast<uint16_t*>(source->getIndexSource()->getData())[i] = uint16_t(indices[i]);
        return source;
    }
    int32_t m_sources = 0;
};

const PStreamDescriptor c_vertex{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex};
const PStreamDescriptor c_normal{PDATATYPE_FLOAT3, &PRenderDataType::s_normal};
const PStreamDescriptor c_st{PDATATYPE_FLOAT2, &PRenderDataType::s_st};
const PStreamDescriptor c_colour3{PDATATYPE_FLOAT3, &PRenderDataType::s_color};
// Four bytes per vertex instead of floats: the loader reports this colour in the mask but does not
// read its values.
const PStreamDescriptor c_colourBytes{PDATATYPE_UCHAR4, &PRenderDataType::s_color};

TEST_F(PSSGExtraGeometryHelperTest, LoadingAttributesAndLaterSources)
{
    PGeometryHelper mesh;
    uint32_t mask = 77;
    PRenderDataSource* bare = createRenderDataSource(m_database, "bare", 3, 0, PDATATYPE_USHORT,
                                                     PE_PRIMITIVE_TRIANGLES, 1, &c_vertex, nullptr);
    EXPECT_EQ(PE_RESULT_NO_ERROR, mesh.loadRenderDataSource(bare, &mask));
    // A source without indices is accepted as a success that does nothing: neither the mask nor
    // the mesh is touched.
    EXPECT_EQ(77u, mask);
    EXPECT_TRUE(mesh.m_vertices.empty());

    // Four indices: the incomplete second group adds nothing.
    ASSERT_EQ(PE_RESULT_NO_ERROR, mesh.loadRenderDataSource(makeSource({c_vertex, c_normal, c_st, c_st, c_st, c_colour3},
                                                                       {0, 1, 2, 1}),
                                                            &mask));
    // Three ST streams still give only two mask bits, because a vertex has two ST sets.
    EXPECT_EQ(unsigned(PGA_VERTEX | PGA_NORMAL | PGA_ST0 | PGA_ST1 | PGA_COLOR), mask);
    ASSERT_EQ(3u, mesh.m_vertices.size());
    ASSERT_EQ(1u, mesh.m_triangles.size());
    const PVertexHelper& v1 = mesh.m_vertices[1];
    // Vertex 1 starts at the fourth float of its stream, which is 1 + 3 = 4. Positions and normals
    // have three components in the stream, and w is set to 0.
    EXPECT_EQ(4.0f, v1.m_position.x);
    EXPECT_EQ(0.0f, v1.m_position.w);
    EXPECT_EQ(6.0f, v1.m_normal.z);
    EXPECT_EQ(0.0f, v1.m_normal.w);
    EXPECT_EQ(3.0f, v1.m_st0[0]);
    EXPECT_EQ(3.0f, v1.m_st1[0]) << "the third ST stream writes the second set again";
    EXPECT_EQ((PVector4{4, 5, 6, 1}).z, v1.m_color.z);
    // The stream has only three colour components, so w is filled with 1.
    EXPECT_EQ(1.0f, v1.m_color.w);

    // A second source's triangles name its own vertices; a normal stream
    // before any vertex is read is left out; colours of bytes are not read.
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              mesh.loadRenderDataSource(makeSource({c_normal, c_vertex, c_colourBytes}, {2, 1, 0}, 10.0f), &mask));
    // The mask describes this call alone: the normal bit from the previous source is gone, since
    // this source's normal stream came before its positions.
    EXPECT_EQ(unsigned(PGA_VERTEX | PGA_COLOR), mask);
    ASSERT_EQ(6u, mesh.m_vertices.size());
    // The source's own indices 2, 1, 0 are shifted by the three vertices already in the mesh and
    // become 5, 4, 3.
    EXPECT_EQ(5u, mesh.m_triangles[1].m_indices[0]);
    EXPECT_EQ(3u, mesh.m_triangles[1].m_indices[2]);
    // Skipped attributes keep the defaults of a new vertex, so the normal's z and the colour are 1
    // and not values from the stream.
    EXPECT_EQ(1.0f, mesh.m_vertices[3].m_normal.z);
    EXPECT_EQ(1.0f, mesh.m_vertices[3].m_color.x);

    // An index past its source's vertices: what the call appended goes.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, mesh.loadRenderDataSource(makeSource({c_vertex}, {0, 1, 3}), &mask));
    // Valid indices are 0 to 2, so 3 fails the whole call. The mesh returns to its six vertices
    // and two triangles instead of keeping a partly loaded source.
    EXPECT_EQ(6u, mesh.m_vertices.size());
    EXPECT_EQ(2u, mesh.m_triangles.size());
}

TEST_F(PSSGExtraGeometryHelperTest, WritingRenderDataAndReadingItBack)
{
    PGeometryHelper mesh;
    for (uint32_t i = 0; i < 4; ++i)
    {
        PVertexHelper vertex = PVertexHelper::atPosition(PVector4{float(i), float(i * 2), 0, 0});
        // Quarters are exact in binary, so the value read back can be compared for equality.
        vertex.m_st0[0] = float(i) / 4.0f;
        mesh.m_vertices.push_back(vertex);
    }
    mesh.m_triangles.push_back(PTriangleHelper(0, 1, 2));
    mesh.m_triangles.push_back(PTriangleHelper(2, 1, 3));
    PSegmentSet* set = make<PSegmentSet>("written");
    ASSERT_EQ(PE_RESULT_NO_ERROR, mesh.createSegmentSetData(set, PGA_VERTEX | PGA_NORMAL | PGA_ST0));
    EXPECT_EQ(unsigned(PGA_VERTEX | PGA_NORMAL | PGA_ST0), getSegmentSetAttributes(set));
    // The segment gets its own name below the set's, so it can be found by link.
    EXPECT_NE(nullptr, m_database->link("written/segment"));

    PGeometryHelper copy;
    uint32_t mask = 0;
    ASSERT_EQ(PE_RESULT_NO_ERROR, copy.loadSegmentSet(set, &mask));
    ASSERT_EQ(4u, copy.m_vertices.size());
    EXPECT_EQ(6.0f, copy.m_vertices[3].m_position.y);
    EXPECT_EQ(0.75f, copy.m_vertices[3].m_st0[0]);
    EXPECT_EQ(3u, copy.m_triangles[1].m_indices[2]);

    mesh.m_vertices[3].m_position.y = 9.0f;
    ASSERT_EQ(PE_RESULT_NO_ERROR, mesh.updateSegmentSetData(set, PGA_VERTEX | PGA_NORMAL | PGA_ST0));
    // Loading a segment set replaces the mesh, unlike loadRenderDataSource, which appends. Were it
    // appended, vertex 3 would still show the old y of 6.
    ASSERT_EQ(PE_RESULT_NO_ERROR, copy.loadSegmentSet(set, &mask));
    EXPECT_EQ(9.0f, copy.m_vertices[3].m_position.y);
    // An update only rewrites streams that the set already has. Asking for attributes it was not
    // created with is refused, and so is a set without segments.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, mesh.updateSegmentSetData(set, PGA_ALL));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, mesh.updateSegmentSetData(make<PSegmentSet>("none"), PGA_VERTEX));

    // 16-bit indices up to 65534 vertices.
    PRenderIndexSource* indices = make<PRenderIndexSource>("wide");
    // The vertex count decides the index format, not the indices in use: the triangles still name
    // only vertices 0 to 3. One vertex more switches the same index source to 32 bits.
    mesh.m_vertices.resize(65534);
    ASSERT_EQ(PE_RESULT_NO_ERROR, mesh.writeIndices(indices));
    EXPECT_EQ(type(PDATATYPE_USHORT), indices->getFormat());
    mesh.m_vertices.resize(65535);
    ASSERT_EQ(PE_RESULT_NO_ERROR, mesh.writeIndices(indices));
    EXPECT_EQ(type(PDATATYPE_UINT), indices->getFormat());
    EXPECT_EQ(6u, indices->getCount());

    PMatrix4 moved = PMatrix4::translation(1, 0, 0);
    // Shrinks the mesh to the four vertices the triangles use, so the copy below is made from the
    // original points.
    mesh.m_vertices.resize(4);
    PGeometryHelper* transformed = mesh.createTransformedCopy(moved);
    ASSERT_NE(nullptr, transformed);
    EXPECT_EQ(4.0f, transformed->m_vertices[3].m_position.x);
    // The source position has w = 0, yet it is transformed as a point: the translation applies,
    // taking x from 3 to 4, and w comes out as 1.
    EXPECT_EQ(1.0f, transformed->m_vertices[3].m_position.w);
    EXPECT_EQ(0.0f, transformed->m_vertices[3].m_normal.z);
    EXPECT_EQ(2u, transformed->m_triangles.size());
    // The copy lives in memory from the PSSG allocator, so it is destroyed by hand and then
    // released with PFree; delete would pair it with the wrong allocator. The destructor must run
    // first, while the memory is still held.
    transformed->~PGeometryHelper();
    PFree(transformed);
}

TEST_F(PSSGExtraGeometryHelperTest, TextDumpSwapsYAndZAndCountsFacesFromOne)
{
    PGeometryHelper mesh;
    for (float x : {1.0f, 4.0f, 5.0f})
        mesh.m_vertices.push_back(PVertexHelper::atPosition(PVector4{x, x + 1, x + 2, 0}));
    mesh.m_triangles.push_back(PTriangleHelper(0, 1, 2));
    // The process id keeps test runs in parallel from writing to the same file.
    const std::string path = ::testing::TempDir() + "geometry" + std::to_string(getpid()) + ".obj";
    ASSERT_EQ(PE_RESULT_NO_ERROR, mesh.saveAsText(path.c_str(), 0));
    // Binary mode keeps the carriage returns, which are part of the expected text.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ("# PGeometry helper save\r\n\r\n# List of Vertices, with (x,y,z) coordinates.\r\n"
              "v 1.000000 3.000000 2.000000\r\nv 4.000000 6.000000 5.000000\r\nv 5.000000 7.000000 6.000000\r\n"
              "\r\n# Face Definitions (triangle indices)\r\nf 1 2 3\r\n",
              text.str());
    // Numbers keep their points whatever the process locale.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because the buffer setlocale returns may be overwritten by the next
    // call.
    const std::string saved = previous != nullptr ? previous : "C";
    // Where the German locale is not installed, setlocale returns null and changes nothing, so
    // this part is skipped.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr)
    {
        const PResult localised = mesh.saveAsText(path.c_str(), 0);
        // Restored before the result is asserted, since a failing ASSERT returns at once and would
        // leave the comma locale active for later tests.
        std::setlocale(LC_NUMERIC, saved.c_str());
        ASSERT_EQ(PE_RESULT_NO_ERROR, localised);
        std::ifstream commas(path, std::ios::binary);
        std::stringstream same;
        same << commas.rdbuf();
        EXPECT_EQ(text.str(), same.str());
    }
    ASSERT_EQ(PE_RESULT_NO_ERROR, mesh.saveAsText(path.c_str(), PGA_NORMAL | PGA_ST0));
    std::ifstream again(path, std::ios::binary);
    std::stringstream full;
    full << again.rdbuf();
    // Normals are swapped like positions: the default (0, 0, 1) is written as 0 1 0.
    EXPECT_NE(std::string::npos, full.str().find("vn 0.000000 1.000000 0.000000\r\n"));
    EXPECT_NE(std::string::npos, full.str().find("vt 0.000000 0.000000\r\n"));
    std::remove(path.c_str());
    EXPECT_EQ(PE_RESULT_FILE_DOES_NOT_EXIST, mesh.saveAsText("/nonexistent-folder/dump.obj", 0));
}

TEST_F(PSSGExtraGeometryHelperTest, AttributeLayoutsAndSegmentSlots)
{
    uint32_t dataType = 0;
    PRenderDataType* renderType = nullptr;
    size_t field = 0;
    EXPECT_EQ(PE_RESULT_NO_ERROR, getGeometryAttributeLayout(PGA_COLOR, &dataType, &renderType, &field));
    EXPECT_EQ(unsigned(PDATATYPE_FLOAT4), dataType);
    EXPECT_EQ(&PRenderDataType::s_color, renderType);
    EXPECT_EQ(offsetof(PVertexHelper, m_color), field);
    // The function takes exactly one known attribute: 128 is a single bit with no layout, and 3
    // combines two bits.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, getGeometryAttributeLayout(128, &dataType, &renderType, &field));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, getGeometryAttributeLayout(3, &dataType, &renderType, &field));

    PSegmentSet* set = make<PSegmentSet>("slots");
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegmentCount(1));
    PRenderDataSource* source = makeSource({c_vertex}, {0, 1, 2});
    // The set has one segment, so slot 0 is the only valid one.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, setSegmentSetRenderDataSource(set, 1, source));
    PSegmentSet* other = make<PSegmentSet>("owner");
    ASSERT_EQ(PE_RESULT_NO_ERROR, other->setSegmentCount(1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, setSegmentSetRenderDataSource(other, 0, source));
    // A source belongs to one segment set at a time. The refused call changes neither side: the
    // slot stays empty and the first owner keeps its source.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, setSegmentSetRenderDataSource(set, 0, source));
    EXPECT_EQ(nullptr, set->getSegment(0));
    EXPECT_EQ(other, source->getOwnerObject());
}
} // namespace
