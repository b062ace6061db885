// The built-in shapes: the counts, primitive and streams of every builder,
// the exact vertices and indices the renderer and the debug drawing rely on
// (face order of the cube, the mirrored full-screen triangle, the box's
// first edge, the arrow's uneven base, seams that close bit for bit), and
// counts that cannot be drawn with 16-bit indices refused before anything
// is made.
#include "scenegraph/extra/PSSGExtraShapes.h"
#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"

#include "tests/scenegraph/PSSGRenderDataTestSupport.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace PSSG;

namespace
{
// What a shape is made of, read back from its set.
struct Shape
{
    // Stays null when the set has no source. The accessors below use it unchecked, so a test has
    // to be sure of a source before it reads any data.
    PRenderDataSource* m_source = nullptr;
    uint32_t m_vertices = 0;
    uint32_t m_indexCount = 0;
    uint8_t m_primitive = PE_PRIMITIVE_NONE;

    // The cast is unchecked and holds for float streams alone, which is what the shapes in these
    // tests are built from.
    const float* stream(uint32_t k) const { return static_cast<const float*>(Extra::getStreamData(m_source, k)); }
    // Reads the indices as 16-bit values, which is right only for the ushort format that the
    // builder table checks for each indexed shape.
    const uint16_t* indices() const { return static_cast<const uint16_t*>(Extra::getIndexData(m_source)); }
    // Copies count indices from first onwards, so that a whole run can be compared with a literal
    // list in one expectation. The range is not checked against m_indexCount.
    std::vector<uint16_t> indexRange(uint32_t first, uint32_t count) const
    {
        return std::vector<uint16_t>(indices() + first, indices() + first + count);
    }
    // Component c of element i of a stream of width components.
    float at(uint32_t k, uint32_t width, uint32_t i, uint32_t c) const { return stream(k)[width * i + c]; }
};

// The tests turn a built set into a Shape with make or read and then compare its raw vertex and
// index data. The helpers hold no state of their own; the sets live in the fixture's database.
class PExtraShapesTest : public RenderDataTest::RenderDataFixture
{
protected:
    // Flattens a set into a Shape. A set without a source gives the default Shape, with zero
    // counts and no primitive, which a caller can detect by its null m_source.
    static Shape read(PSegmentSet* set)
    {
        Shape shape;
        shape.m_source = Extra::getFirstSource(set);
        if (shape.m_source == nullptr)
            return shape;
        // The vertex count is taken from stream 0 alone, the positions in these shapes.
        shape.m_vertices = shape.m_source->getStream(0)->getDataBlock()->getElementCount();
        const PRenderIndexSource* indices = shape.m_source->getIndexSource();
        shape.m_indexCount = indices != nullptr ? indices->getCount() : 0;
        // An indexed shape keeps its primitive on the index source and an unindexed one on the
        // source itself, so the place to read it depends on which kind was built.
        shape.m_primitive = indices != nullptr ? indices->getPrimitive() : shape.m_source->getPrimitive();
        return shape;
    }
    // Uses EXPECT because the fatal ASSERT macros return without a value and so cannot stand in a
    // function that returns a Shape.
    Shape make(PSegmentSet* set)
    {
        EXPECT_NE(nullptr, set);
        return read(set);
    }
    // Compares as many components as expected holds, with width giving the stride from one element
    // to the next. EXPECT_FLOAT_EQ allows 4 units in the last place, which is almost nothing near
    // 0; a component that comes out as a tiny rounding remainder must therefore be given by the
    // same formula, not by a literal 0.
    static void expectPoint(const Shape& shape, uint32_t k, uint32_t width, uint32_t i, std::vector<float> expected)
    {
        for (uint32_t c = 0; c < expected.size(); ++c)
            EXPECT_FLOAT_EQ(expected[c], shape.at(k, width, i, c)) << "element " << i << " component " << c;
    }
};

using Builder = std::function<PSegmentSet*(PDatabase*, PResult*)>;

// One row of the builder table. The lambdas in m_build hide the differing parameter lists of the
// builders behind a single signature, so one loop can run them all.
struct Expected
{
    const char* m_what;
    Builder m_build;
    uint32_t m_vertices;
    uint32_t m_indices;
    uint8_t m_primitive;
    // Pairs of data type code and render type, in stream order.
    std::vector<std::pair<uint8_t, PRenderDataType*>> m_streams;
    // Compared as a prefix, since a builder may add a suffix to keep names unique when several
    // shapes use the same base name.
    const char* m_baseName;
};

TEST_F(PExtraShapesTest, EveryBuilderMakesItsCountsPrimitiveAndStreams)
{
    using namespace Extra;
    PRenderDataType* v = &PRenderDataType::s_vertex;
    PRenderDataType* n = &PRenderDataType::s_normal;
    PRenderDataType* st = &PRenderDataType::s_st;
    // A single float4 position stream, shared by the line shapes and the simple solids.
    const std::vector<std::pair<uint8_t, PRenderDataType*>> point4 = {{PDATATYPE_FLOAT4, v}};
    // Position, normal and texture coordinates, shared by the cube, cylinder and sphere rows.
    const std::vector<std::pair<uint8_t, PRenderDataType*>> mesh = {
        {PDATATYPE_FLOAT3, v}, {PDATATYPE_FLOAT3, n}, {PDATATYPE_FLOAT2, st}};
    // The counts follow from the subdivisions. A cube with n = 2 has 6 faces of 3 x 3 vertices,
    // 54, and 6 x 2 x 2 quads of 6 indices, 144. A sphere of 10 stacks and 12 slices has 11 rings
    // of 13 vertices, 143, and 12 x (2 x 10 - 2) triangles, 648 indices, because the stacks at the
    // poles have one triangle a slice. A hemisphere halves the stacks rounding down, so 10 and 11
    // both give 6 rings, 78 vertices.
    const Expected table[] = {
        {"camera-space quad",
         [](PDatabase* d, PResult* r) { return createCameraSpaceSegmentSet(d, 0, 1, 1, 0, r); },
         4,
         0,
         PE_PRIMITIVE_TRIANGLESTRIP,
         {{PDATATYPE_FLOAT4, v}, {PDATATYPE_FLOAT2, st}},
         "cameraSpaceSegmentSet"},
        {"full-screen triangle",
         [](PDatabase* d, PResult* r) { return createFullscreenSegmentSet(d, 1, 1, r); },
         3,
         0,
         PE_PRIMITIVE_TRIANGLES,
         {{PDATATYPE_FLOAT4, v}, {PDATATYPE_FLOAT2, st}},
         "fullscreenSegmentSet"},
        {"floor",
         [](PDatabase* d, PResult* r) { return createFloorSegmentSet(d, 2, 3, 4, 5, r); },
         4,
         6,
         PE_PRIMITIVE_TRIANGLES,
         {{PDATATYPE_FLOAT3, v}, {PDATATYPE_FLOAT2, st}, {PDATATYPE_FLOAT4, &PRenderDataType::s_color}},
         "floorSegmentSet"},
        {"skybox",
         [](PDatabase* d, PResult* r) { return createSkyboxSegmentSet(d, 10, r); },
         8,
         36,
         PE_PRIMITIVE_TRIANGLES,
         {{PDATATYPE_FLOAT3, v}, {PDATATYPE_FLOAT3, n}, {PDATATYPE_FLOAT3, st}},
         "skyboxSegmentSet"},
        {"cube n=2", [](PDatabase* d, PResult* r) { return createCubeSegmentSet(d, 1, 1, 1, 2, r); }, 54, 144,
         PE_PRIMITIVE_TRIANGLES, mesh, "cubeSegmentSet"},
        {"box lines", [](PDatabase* d, PResult* r) { return createCubeWireframeSegmentSet(d, 1, 1, 1, r); }, 8, 24,
         PE_PRIMITIVE_LINES, point4, "cubeWireframeSegmentSet"},
        {"octahedron", [](PDatabase* d, PResult* r) { return createOctahedronSegmentSet(d, 1, 1, 1, r); }, 6, 24,
         PE_PRIMITIVE_TRIANGLES, point4, "cubeWireframeSegmentSet"},
        {"octahedron lines",
         [](PDatabase* d, PResult* r) { return createOctahedronWireframeSegmentSet(d, 1, 1, 1, r); }, 6, 24,
         PE_PRIMITIVE_LINES, point4, "cubeWireframeSegmentSet"},
        {"arrow", [](PDatabase* d, PResult* r) { return createArrowSegmentSet(d, 1, 1, 1, r); }, 6, 24,
         PE_PRIMITIVE_TRIANGLES, point4, "cubeWireframeSegmentSet"},
        {"arrow lines", [](PDatabase* d, PResult* r) { return createArrowWireframeSegmentSet(d, 1, 1, 1, r); }, 6, 24,
         PE_PRIMITIVE_LINES, point4, "cubeWireframeSegmentSet"},
        {"circle", [](PDatabase* d, PResult* r) { return createCircleSegmentSet(d, 0, 0, 0, 20, r); }, 20, 40,
         PE_PRIMITIVE_LINES, point4, "wireframeSphereSegmentSet"},
        {"disk", [](PDatabase* d, PResult* r) { return createDiskSegmentSet(d, 0, 0, 0, 20, r); }, 21, 60,
         PE_PRIMITIVE_TRIANGLES, point4, "wireframeSphereSegmentSet"},
        {"wireframe sphere",
         [](PDatabase* d, PResult* r) { return createSphereWireframeSegmentSet(d, 0, 0, 0, 20, r); }, 60, 120,
         PE_PRIMITIVE_LINES, point4, "wireframeSphereSegmentSet"},
        {"cone", [](PDatabase* d, PResult* r) { return createConeSegmentSet(d, 12, r); }, 14, 72,
         PE_PRIMITIVE_TRIANGLES, point4, "coneSegmentSet"},
        {"capped cylinder",
         [](PDatabase* d, PResult* r) { return createCylinderSegmentSet(d, true, false, 1, 1, 1, 4, 10, false, r); },
         57, 300, PE_PRIMITIVE_TRIANGLES, mesh, "cylinderSegmentSet"},
        {"cylinder with cap rings",
         [](PDatabase* d, PResult* r) { return createCylinderSegmentSet(d, true, true, 1, 1, 1, 4, 10, false, r); }, 79,
         300, PE_PRIMITIVE_TRIANGLES, mesh, "cylinderSegmentSet"},
        {"open cylinder",
         [](PDatabase* d, PResult* r) { return createCylinderSegmentSet(d, false, true, 1, 1, 1, 4, 12, false, r); },
         65, 288, PE_PRIMITIVE_TRIANGLES, mesh, "cylinderSegmentSet"},
        {"open cylinder lines",
         [](PDatabase* d, PResult* r) { return createCylinderWireframeSegmentSet(d, false, false, 1, 1, 1, 4, 10, r); },
         55, 320, PE_PRIMITIVE_LINES, mesh, "cylinderSegmentSet"},
        {"capped cylinder lines",
         [](PDatabase* d, PResult* r) { return createCylinderWireframeSegmentSet(d, true, false, 1, 1, 1, 4, 10, r); },
         57, 360, PE_PRIMITIVE_LINES, mesh, "cylinderSegmentSet"},
        {"sphere", [](PDatabase* d, PResult* r) { return createSphereSegmentSet(d, 1, 1, 1, 10, 12, r); }, 143, 648,
         PE_PRIMITIVE_TRIANGLES, mesh, "sphereSegmentSet"},
        {"hemisphere", [](PDatabase* d, PResult* r) { return createHemisphereSegmentSet(d, 1, 1, 1, 10, 12, r); }, 78,
         324, PE_PRIMITIVE_TRIANGLES, mesh, "sphereSegmentSet"},
        {"hemisphere of 11 stacks",
         [](PDatabase* d, PResult* r) { return createHemisphereSegmentSet(d, 1, 1, 1, 11, 12, r); }, 78, 324,
         PE_PRIMITIVE_TRIANGLES, mesh, "sphereSegmentSet"},
    };
    // The rows share one database and the shapes are not removed in between, so rows with the same
    // base name also exercise the unique naming.
    for (const Expected& e : table)
    {
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        PSegmentSet* set = e.m_build(m_database, &result);
        // Fatal, because the name and the source are read from the set next.
        ASSERT_NE(nullptr, set) << e.m_what;
        EXPECT_EQ(PE_RESULT_NO_ERROR, result) << e.m_what;
        EXPECT_EQ(0, std::strncmp(e.m_baseName, set->getName(), std::strlen(e.m_baseName))) << e.m_what;
        const Shape shape = read(set);
        ASSERT_NE(nullptr, shape.m_source) << e.m_what;
        // For the cylinders of 4 stacks and 10 slices, 5 rings of 11 vertices give 55. Caps add 2
        // centres, 57, and separate cap rings add 2 x 11 more, 79. The open cylinder of 12 slices
        // has 5 x 13 = 65, so its cap ring flag has no effect without caps.
        EXPECT_EQ(e.m_vertices, shape.m_vertices) << e.m_what;
        // The solid cylinder of 4 x 10 cells has 240 side indices and 2 x 10 x 3 for its caps, 300
        // in all. Its line form takes 8 indices a cell, 320, and 4 more a slice when capped, 360.
        EXPECT_EQ(e.m_indices, shape.m_indexCount) << e.m_what;
        EXPECT_EQ(e.m_primitive, shape.m_primitive) << e.m_what;
        // Fatal, since the loop below reads as many streams from the source as the row lists.
        ASSERT_EQ(e.m_streams.size(), shape.m_source->getStreamCount()) << e.m_what;
        for (uint32_t k = 0; k < e.m_streams.size(); ++k)
        {
            EXPECT_EQ(e.m_streams[k].first, shape.m_source->getStream(k)->getDataType()->m_code) << e.m_what;
            EXPECT_EQ(e.m_streams[k].second, shape.m_source->getStream(k)->getRenderType()) << e.m_what;
        }
        // The screen quad and the full-screen triangle have no index source, so there is no index
        // data to look at.
        if (shape.m_indexCount != 0)
        {
            const uint16_t* indices = shape.indices();
            // The largest index must stay below the vertex count, or a draw would fetch past the
            // end of the streams.
            EXPECT_LT(*std::max_element(indices, indices + shape.m_indexCount), shape.m_vertices) << e.m_what;
            EXPECT_EQ(PDATATYPE_USHORT, shape.m_source->getIndexSource()->getFormat()->m_code) << e.m_what;
        }
        // Float4 positions have w = 1.
        if (e.m_streams[0].first == PDATATYPE_FLOAT4)
        {
            // Compared exactly: w is a stored constant, not the outcome of a calculation.
            for (uint32_t i = 0; i < shape.m_vertices; ++i)
                EXPECT_EQ(1.0f, shape.at(0, 4, i, 3)) << e.m_what << " vertex " << i;
        }
    }
}

TEST_F(PExtraShapesTest, ScreenQuadAndTriangleCoverTheClipSquare)
{
    // The vertices come as left bottom, left top, right bottom, right top. That is strip order, so
    // triangles 0 1 2 and 1 2 3 fill the square without indices.
    const Shape quad = make(Extra::createCameraSpaceSegmentSet(m_database, -1, 1, 1, -1));
    expectPoint(quad, 0, 4, 0, {-1, -1, 0, 1});
    expectPoint(quad, 0, 4, 1, {-1, 1, 0, 1});
    expectPoint(quad, 0, 4, 2, {1, -1, 0, 1});
    expectPoint(quad, 0, 4, 3, {1, 1, 0, 1});
    // The left top corner has texture coordinate (0, 0) and the right bottom one (1, 1), so v
    // grows downwards while clip-space y grows upwards.
    expectPoint(quad, 1, 2, 1, {0, 0});
    expectPoint(quad, 1, 2, 2, {1, 1});

    // The legs are 4 long, twice the side of the clip square, and the long edge from (3, 1) to
    // (-1, -3) passes exactly through the corner (1, -1). One triangle therefore covers the whole
    // square. Texture coordinates reach 2 at the far ends, which gives 1 at the edge of the
    // square.
    const Shape up = make(Extra::createFullscreenSegmentSet(m_database, 1, 1, nullptr, true));
    expectPoint(up, 0, 4, 0, {-1, 1, 0, 1});
    expectPoint(up, 0, 4, 1, {3, 1, 0, 1});
    expectPoint(up, 0, 4, 2, {-1, -3, 0, 1});
    expectPoint(up, 1, 2, 1, {2, 0});
    expectPoint(up, 1, 2, 2, {0, 2});
    // With the upward flag clear the triangle is mirrored vertically.
    const Shape down = make(Extra::createFullscreenSegmentSet(m_database, 0.5f, 0.25f, nullptr, false, 2, 3, 4, 5));
    // The mirrored corners (-1, -1), (3, -1) and (-1, 3) are moved by the offset (2, 3), giving
    // (1, 2), (5, 2) and (1, 6).
    expectPoint(down, 0, 4, 0, {1, 2, 0, 1});
    expectPoint(down, 0, 4, 1, {5, 2, 0, 1});
    expectPoint(down, 0, 4, 2, {1, 6, 0, 1});
    // Texture coordinates are scaled first and then moved by (4, 5). The far u is 2 x 0.5 + 4 = 5
    // and the far v is 2 x 0.25 + 5 = 5.5.
    expectPoint(down, 1, 2, 0, {4, 5});
    expectPoint(down, 1, 2, 1, {5, 5});
    expectPoint(down, 1, 2, 2, {4, 5.5f});
}

TEST_F(PExtraShapesTest, CubeFacesFollowTheirAxisAndSignOrder)
{
    // Half sizes of 0 take the first one: the unit cube.
    const Shape cube = make(Extra::createCubeSegmentSet(m_database, 0.5f, 0, 0, 1));
    // Fatal, because the loops below read vertices 0 to 23. One subdivision gives 4 vertices and 6
    // indices for each of the 6 faces.
    ASSERT_EQ(24u, cube.m_vertices);
    ASSERT_EQ(36u, cube.m_indexCount);
    // Face f: axis f / 2, sign - for even f; vertex (i, j) with j inner.
    const float expected[6][4][3] = {
        {{-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, 0.5f}},
        {{0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}},
        {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}},
        {{-0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {{-0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}},
        {{-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}},
    };
    for (uint32_t f = 0; f < 6; ++f)
    {
        for (uint32_t v = 0; v < 4; ++v)
        {
            expectPoint(cube, 0, 3, 4 * f + v, {expected[f][v][0], expected[f][v][1], expected[f][v][2]});
            std::vector<float> normal = {0, 0, 0};
            // Face 3, for example, has axis 3 / 2 = 1 and an odd number, so its normal is +y.
            normal[f / 2] = f % 2 == 0 ? -1.0f : 1.0f;
            expectPoint(cube, 1, 3, 4 * f + v, normal);
        }
        // Vertex 1 is (i, j) = (0, 1) and vertex 2 is (1, 0), so u follows i and v follows j.
        expectPoint(cube, 2, 2, 4 * f + 1, {0, 1});
        expectPoint(cube, 2, 2, 4 * f + 2, {1, 0});
    }
    // Both faces use the same index pattern. The winding still points outwards on each, because
    // the axes that i and j run along are swapped between the negative and the positive face: j
    // runs along z on face 0 and along y on face 1.
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6}), cube.indexRange(0, 12));

    // Two subdivisions: nine vertices and eight triangles a face.
    const Shape fine = make(Extra::createCubeSegmentSet(m_database, 1, 2, 3, 2));
    // Face 0 uses indices 0 to 23, that is 4 quads of 6, and vertices 0 to 8.
    EXPECT_EQ(9u, fine.indices()[24]); // the second face's first index
    // Vertex 4 is (i, j) = (1, 1) of a 3 x 3 grid, the middle of the -x face. It lies at the half
    // size 1 on x and at 0 on the other axes.
    expectPoint(fine, 0, 3, 4, {-1, 0, 0});
    // Vertex 5 is (i, j) = (1, 2), so its texture coordinate is (1/2, 2/2).
    expectPoint(fine, 2, 2, 5, {0.5f, 1});
}

TEST_F(PExtraShapesTest, FlatShapesKeepTheirVertexAndIndexOrder)
{
    // The first two numbers are half sizes along x and z, with y at 0. The last two are the
    // texture coordinates reached at the corner opposite vertex 0, which is vertex 2.
    const Shape floor = make(Extra::createFloorSegmentSet(m_database, 2, 3, 4, 5));
    expectPoint(floor, 0, 3, 0, {-2, 0, 3});
    expectPoint(floor, 0, 3, 2, {2, 0, -3});
    expectPoint(floor, 1, 2, 2, {4, 5});
    expectPoint(floor, 2, 4, 3, {1, 1, 1, 1});
    // The two triangles share the diagonal from vertex 1 to vertex 3.
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 3, 1, 2, 3}), floor.indexRange(0, 6));

    const Shape sky = make(Extra::createSkyboxSegmentSet(m_database, 10));
    expectPoint(sky, 0, 3, 5, {-10, 10, -10});
    // 0.57735026 is 1 / sqrt(3), so the normals and the three-component texture coordinates are
    // unit vectors along the cube's diagonals and do not depend on the size passed.
    expectPoint(sky, 1, 3, 6, {0.57735026f, -0.57735026f, -0.57735026f});
    expectPoint(sky, 2, 3, 4, {-0.57735026f, -0.57735026f, 0.57735026f});
    EXPECT_EQ((std::vector<uint16_t>{2, 4, 0, 1, 0, 4, 7, 6, 3, 3, 5, 7, 5, 3, 0, 0, 1, 5,
                                     6, 7, 2, 4, 2, 7, 7, 5, 1, 1, 4, 7, 3, 6, 0, 2, 0, 6}),
              sky.indexRange(0, 36));

    // The box starts at the corner (-x, -y, +z) and its first edge runs along +x.
    const Shape box = make(Extra::createCubeWireframeSegmentSet(m_database, 1, 2, 3));
    // Bit 0 of the vertex number picks the sign of x, bit 1 that of y and bit 2 that of z, with z
    // starting at its positive side. Vertex 7 has all three bits set and so lies at (1, 2, -3).
    expectPoint(box, 0, 4, 0, {-1, -2, 3, 1});
    expectPoint(box, 0, 4, 1, {1, -2, 3, 1});
    expectPoint(box, 0, 4, 7, {1, 2, -3, 1});
    // The first four pairs run round the +z side, the next four round the -z side, and the last
    // four join the two. The ends of every edge differ in a single bit of the vertex number.
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7, 7, 6, 6, 4, 0, 4, 1, 5, 3, 7, 2, 6}),
              box.indexRange(0, 24));

    // Extents of 0 take x; the arrow's base reaches ex to +x, half as far elsewhere.
    const Shape arrow = make(Extra::createArrowSegmentSet(m_database, 2, 0, 0));
    // With all three extents at 2, vertices 0 to 3 form the base in the plane z = 2. Vertex 4 lies
    // in front of it at 1.3 x 2 = 2.6 and vertex 5 lies at the origin.
    const float arrowPoints[6][3] = {{2, 0, 2}, {-1, 0, 2}, {0, 1, 2}, {0, -1, 2}, {0, 0, 2.6f}, {0, 0, 0}};
    for (uint32_t i = 0; i < 6; ++i)
        expectPoint(arrow, 0, 4, i, {arrowPoints[i][0], arrowPoints[i][1], arrowPoints[i][2], 1});
    // The first four triangles join the base edges to vertex 4, the last four join them to vertex
    // 5. The base corners run in opposite directions in the two halves, which keeps both facing
    // outwards.
    EXPECT_EQ((std::vector<uint16_t>{4, 0, 2, 4, 3, 0, 4, 1, 3, 4, 2, 1, 5, 2, 0, 5, 0, 3, 5, 3, 1, 5, 1, 2}),
              arrow.indexRange(0, 24));
    const Shape octahedron = make(Extra::createOctahedronWireframeSegmentSet(m_database, 1, 2, 3));
    // Vertices come in pairs, plus before minus, for x, y and z in turn. Vertex 3 is therefore -y
    // and vertex 5 is -z, each at the extent of its own axis.
    expectPoint(octahedron, 0, 4, 3, {0, -2, 0, 1});
    expectPoint(octahedron, 0, 4, 5, {0, 0, -3, 1});
    // Opposite vertices such as 0 and 1 are never joined. The ring 0 2 1 3 comes first, then the
    // four edges from vertex 4 and the four from vertex 5.
    EXPECT_EQ((std::vector<uint16_t>{0, 2, 2, 1, 1, 3, 3, 0, 4, 0, 4, 1, 4, 2, 4, 3, 5, 0, 5, 1, 5, 2, 5, 3}),
              octahedron.indexRange(0, 24));
}

TEST_F(PExtraShapesTest, CurvedShapesStepTheirAnglesInSinglePrecision)
{
    const Shape circle = make(Extra::createCircleSegmentSet(m_database, 0, 0, 0, 20));
    // The step of 20 points is 2 pi / 20 in single precision. The comparisons below are exact, so
    // the builder has to multiply the step by the point number; adding it up point by point could
    // differ in the last bits.
    const float theta = 5.0f * 0.31415927f;
    EXPECT_EQ(std::cos(theta), circle.at(0, 4, 5, 0));
    EXPECT_EQ(std::sin(theta), circle.at(0, 4, 5, 1));
    // Pair k starts at index 2k, so 36 is where pair 18 begins. The last pair goes back to point 0
    // because the circle has no duplicate closing vertex.
    EXPECT_EQ((std::vector<uint16_t>{18, 19, 19, 0}), circle.indexRange(36, 4));

    const Shape disk = make(Extra::createDiskSegmentSet(m_database, 0, 0, 0, 4));
    expectPoint(disk, 0, 4, 0, {0, 0, 0, 1});
    // Vertex 0 is the centre and the rim is 1 to 4, so the last triangle has to wrap to vertex 1
    // and not to the centre.
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1}), disk.indexRange(0, 12));

    const Shape wire = make(Extra::createSphereWireframeSegmentSet(m_database, 0, 0, 0, 4));
    // With 4 points a circle, vertex 5 is point 1 of circle 1, a quarter turn on. The cosine is
    // computed here because in single precision it is a tiny value and not 0.
    expectPoint(wire, 0, 4, 5, {std::cos(1.5707964f), 0, std::sin(1.5707964f), 1}); // circle 1, xz
    expectPoint(wire, 0, 4, 8, {0, 1, 0, 1});                                       // circle 2, yz
    // The two circles before it take 2 x 4 pairs, so circle 2 starts at index 16. Its vertices are
    // 8 to 11 and its last pair closes on 8, not on vertex 0.
    EXPECT_EQ((std::vector<uint16_t>{8, 9, 9, 10, 10, 11, 11, 8}), wire.indexRange(16, 8));

    const Shape cone = make(Extra::createConeSegmentSet(m_database, 12));
    // Vertex 0 is the tip, vertex 1 the centre of the base, and the rim starts at vertex 2.
    expectPoint(cone, 0, 4, 0, {0, 0, 1, 1});
    expectPoint(cone, 0, 4, 1, {0, 0, -1, 1});
    expectPoint(cone, 0, 4, 2, {1, 0, -1, 1});
    EXPECT_EQ((std::vector<uint16_t>{2, 3, 0, 2, 3, 1}), cone.indexRange(0, 6));
    // Each segment has 6 indices, a side triangle and a base triangle on the same rim edge.
    // Segment 11 starts at 66, and its edge runs from the last rim vertex, 13, back to the first,
    // 2.
    EXPECT_EQ((std::vector<uint16_t>{13, 2, 0, 13, 2, 1}), cone.indexRange(66, 6));
}

TEST_F(PExtraShapesTest, SpherePolesAndSeams)
{
    // The second radius is 0 and takes the first, 2. With 12 slices a ring has 13 vertices, the
    // last one repeating the first position so that the texture can run from 0 to 1.
    const Shape sphere = make(Extra::createSphereSegmentSet(m_database, 2, 0, 3, 10, 12));
    for (uint32_t i = 0; i < 13; ++i)
    {
        // The poles are full rings as well, vertices 0 to 12 and 130 to 142, with every vertex at
        // the same point.
        expectPoint(sphere, 0, 3, i, {0, 0, 3});
        expectPoint(sphere, 0, 3, 130 + i, {0, 0, -3});
    }
    // Every ring closes on its first point bit for bit; the normals of the
    // seam come from 2 pi and may differ in the last bits.
    for (uint32_t ring = 0; ring <= 10; ++ring)
        EXPECT_EQ(0, std::memcmp(sphere.stream(0) + 3 * (13 * ring), sphere.stream(0) + 3 * (13 * ring + 12),
                                 3 * sizeof(float)))
            << "ring " << ring;
    const float c = std::cos((3.0f * 3.1415927f) / 10.0f);
    // The ring radius comes from the cosine through the unit circle. Using the sine of the stack
    // angle here could differ in the last bits.
    const float r = std::sqrt(1.0f - c * c);
    // Vertex 13 x 3 + 3 is slice 3 of ring 3. Its slice angle is a quarter turn, so y is a
    // rounding remainder near 0, and the expected value has to follow the builder's order of
    // operations to come within the tolerance.
    expectPoint(sphere, 0, 3, 13 * 3 + 3,
                {std::sin(3 * (6.2831855f / 12)) * r * 2, std::cos(3 * (6.2831855f / 12)) * r * 2, c * 3});
    // Normals leave out the radii 2 and 3 and work out the slice angle in a different order from
    // the positions, so the two expressions must not be merged into one.
    expectPoint(sphere, 1, 3, 13 * 3 + 3,
                {std::sin(3 * 3.1415927f * 2 / 12) * r, std::cos(3 * 3.1415927f * 2 / 12) * r, c});
    // Slice 3 of 12 gives u = 0.25 and ring 3 of 10 gives v = 0.3.
    expectPoint(sphere, 2, 2, 13 * 3 + 3, {0.25f, 0.3f});
    // At the pole the upper corners of a slice coincide, so the first stack has just one triangle
    // a slice: 12 x 3 = 36 indices before the second stack begins.
    EXPECT_EQ((std::vector<uint16_t>{0, 14, 13}), sphere.indexRange(0, 3));
    EXPECT_EQ((std::vector<uint16_t>{14, 27, 13, 13, 27, 26}), sphere.indexRange(36, 6));
    // The last triangle is slice 11 of the last stack. Ring 9 starts at vertex 117, which gives
    // 128 and 129, and ring 10 at 130, which gives 142.
    EXPECT_EQ((std::vector<uint16_t>{129, 142, 128}), sphere.indexRange(645, 3));

    // Same stacks and slices as the sphere above, but the rings stop at number 5. The z of that
    // ring is checked with a tolerance because the cosine of pi / 2 is not exactly 0 in single
    // precision.
    const Shape hemisphere = make(Extra::createHemisphereSegmentSet(m_database, 1, 1, 1, 10, 12));
    // Ring 5 is the equator; its texture v is still divided by 10.
    EXPECT_NEAR(0.0f, hemisphere.at(0, 3, 13 * 5, 2), 1e-6f);
    expectPoint(hemisphere, 2, 2, 13 * 5 + 6, {0.5f, 0.5f});
    // The last stack has two triangles a slice: the hemisphere is open.
    EXPECT_EQ((std::vector<uint16_t>{64, 77, 63, 63, 77, 76}), hemisphere.indexRange(318, 6));

    // One stack gives two side rings and the caps add two rings of their own, 4 rings of 5
    // vertices. Each must end on a bit-for-bit copy of its first point, or a crack could show
    // along the seam.
    const Shape cylinder = make(Extra::createCylinderSegmentSet(m_database, true, true, 2, 0, 0, 1, 4, false));
    for (uint32_t ring = 0; ring < 4; ++ring)
        EXPECT_EQ(0, std::memcmp(cylinder.stream(0) + 3 * (5 * ring), cylinder.stream(0) + 3 * (5 * ring + 4),
                                 3 * sizeof(float)));
}

TEST_F(PExtraShapesTest, CylindersRunTheirRingsFromTopToBottom)
{
    // About y: half height ey 2, radii ex 1 and ez 0 (takes ex).
    const Shape y = make(Extra::createCylinderSegmentSet(m_database, true, true, 2, 1, 0, 2, 4, false));
    // 3 side rings and 2 cap rings of 5 vertices, then 2 cap centres: 15 + 10 + 2 = 27.
    ASSERT_EQ(27u, y.m_vertices);
    expectPoint(y, 0, 3, 0, {0, 2, 1});
    // Slice 1 of the middle ring. Its z is computed rather than written as 0, since the cosine of
    // a quarter turn leaves a small remainder.
    expectPoint(y, 0, 3, 5 + 1, {1, 0, std::cos(6.2831855f / 4)});
    expectPoint(y, 0, 3, 10, {0, -2, 1});
    expectPoint(y, 0, 3, 15, {0, 2, 1});  // top cap ring
    expectPoint(y, 0, 3, 20, {0, -2, 1}); // bottom cap ring
    expectPoint(y, 0, 3, 25, {0, 2, 0});
    expectPoint(y, 0, 3, 26, {0, -2, 0});
    // The cap rings repeat the positions of the outer side rings but carry normals along the axis,
    // which gives a hard edge between the side and the cap.
    expectPoint(y, 1, 3, 15, {0, 1, 0});
    expectPoint(y, 1, 3, 20, {0, -1, 0});
    expectPoint(y, 1, 3, 26, {0, -1, 0});
    // Vertex 7 is slice 2 of 4 on ring 1 of 2, hence (0.5, 0.5). The bottom cap ring and its
    // centre both keep v at 1.
    expectPoint(y, 2, 2, 7, {0.5f, 0.5f});
    expectPoint(y, 2, 2, 21, {0.25f, 1});
    expectPoint(y, 2, 2, 26, {0.5f, 1});
    EXPECT_EQ((std::vector<uint16_t>{1, 0, 6, 0, 5, 6}), y.indexRange(0, 6));
    // The side takes 2 stacks x 4 slices x 6 = 48 indices, so the caps start here, with a top and
    // a bottom triangle for each slice. The bottom one lists its rim the other way round so that
    // it faces down.
    EXPECT_EQ((std::vector<uint16_t>{15, 16, 25, 26, 21, 20}), y.indexRange(48, 6));

    // About z: half height ez 3, second radius ey 2.
    const Shape z = make(Extra::createCylinderSegmentSet(m_database, true, false, 2, 1, 3, 1, 4, true));
    // Without cap rings there are 2 side rings of 5 vertices and 2 centres, 12 in all.
    ASSERT_EQ(12u, z.m_vertices);
    expectPoint(z, 0, 3, 0, {0, 2, 3});
    expectPoint(z, 0, 3, 5, {0, 2, -3});
    expectPoint(z, 0, 3, 10, {0, 0, 3});
    // The caps reuse the side rings here, so the rim vertices keep their outward side normals and
    // only the centres, 10 and 11, point along the axis.
    expectPoint(z, 1, 3, 0, {0, 1, 0});
    expectPoint(z, 1, 3, 11, {0, 0, -1});
    // The order is reversed compared with the cylinder about y: there the first side triangle is 1
    // 0 6, here it is 0 1 6. Putting the height on z instead of y mirrors the shape, and without
    // the swap its triangles would face inwards.
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 6, 5, 0, 6}), z.indexRange(0, 6));
    EXPECT_EQ((std::vector<uint16_t>{1, 0, 10, 6, 11, 5}), z.indexRange(24, 6));

    const Shape lines = make(Extra::createCylinderWireframeSegmentSet(m_database, true, false, 1, 1, 1, 1, 4));
    // Four edges outline one side cell: top, near side, far side and bottom. Edges shared with
    // neighbouring cells are listed again by those cells, hence 8 indices a cell.
    EXPECT_EQ((std::vector<uint16_t>{1, 0, 0, 5, 1, 6, 6, 5}), lines.indexRange(0, 8));
    // The side takes 4 cells x 8 = 32 indices. After them each cap adds one rim edge a slice,
    // between ring vertices and not to the centre.
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 6, 5}), lines.indexRange(32, 4));
}

TEST_F(PExtraShapesTest, CountsThatCannotBeDrawnAreRefusedBeforeAnythingIsMade)
{
    using namespace Extra;
    // The limit is 65536 vertices. A cube of 104 needs 6 x 105 x 105 = 66150, the wire sphere 3 x
    // 21846 = 65538, and the cylinder 256 rings of 257, 65792. With 0xFFFFFFFF the sum n + 1 wraps
    // to 0 in 32 bits, so a count worked out without guarding against overflow would look small
    // enough to pass.
    const std::pair<const char*, Builder> refused[] = {
        {"cube of 0 subdivisions", [](PDatabase* d, PResult* r) { return createCubeSegmentSet(d, 1, 1, 1, 0, r); }},
        {"cube beyond 16-bit indices",
         [](PDatabase* d, PResult* r) { return createCubeSegmentSet(d, 1, 1, 1, 104, r); }},
        {"cube of a huge count",
         [](PDatabase* d, PResult* r) { return createCubeSegmentSet(d, 1, 1, 1, 0xFFFFFFFFu, r); }},
        {"circle of 0 points", [](PDatabase* d, PResult* r) { return createCircleSegmentSet(d, 0, 0, 0, 0, r); }},
        {"disk of 0 points", [](PDatabase* d, PResult* r) { return createDiskSegmentSet(d, 0, 0, 0, 0, r); }},
        {"wire sphere beyond 16-bit indices",
         [](PDatabase* d, PResult* r) { return createSphereWireframeSegmentSet(d, 0, 0, 0, 21846, r); }},
        {"cone of 0 segments", [](PDatabase* d, PResult* r) { return createConeSegmentSet(d, 0, r); }},
        {"cylinder of 0 stacks",
         [](PDatabase* d, PResult* r) { return createCylinderSegmentSet(d, true, false, 1, 1, 1, 0, 4, false, r); }},
        {"cylinder of 0 slices",
         [](PDatabase* d, PResult* r) { return createCylinderSegmentSet(d, true, false, 1, 1, 1, 4, 0, false, r); }},
        {"cylinder lines of 0 stacks",
         [](PDatabase* d, PResult* r) { return createCylinderWireframeSegmentSet(d, true, false, 1, 1, 1, 0, 4, r); }},
        {"cylinder beyond 16-bit indices", [](PDatabase* d, PResult* r)
         { return createCylinderSegmentSet(d, false, false, 1, 1, 1, 255, 256, false, r); }},
        {"sphere of 1 stack", [](PDatabase* d, PResult* r) { return createSphereSegmentSet(d, 1, 1, 1, 1, 12, r); }},
        {"sphere of 0 slices", [](PDatabase* d, PResult* r) { return createSphereSegmentSet(d, 1, 1, 1, 10, 0, r); }},
        {"hemisphere of 1 stack",
         [](PDatabase* d, PResult* r) { return createHemisphereSegmentSet(d, 1, 1, 1, 1, 12, r); }},
        {"sphere of huge counts",
         [](PDatabase* d, PResult* r) { return createSphereSegmentSet(d, 1, 1, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, r); }},
    };
    // Compared once after the loop, so a named object left by any of the refused builders would
    // show up.
    const uint32_t before = m_database->getNamedObjectCount();
    for (const auto& [what, build] : refused)
    {
        // Starts as success, so every refusal has to write its own code.
        PResult result = PE_RESULT_NO_ERROR;
        EXPECT_EQ(nullptr, build(m_database, &result)) << what;
        EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, result) << what;
    }
    EXPECT_EQ(before, m_database->getNamedObjectCount());

    // The largest cube 16-bit indices reach still works.
    const Shape largest = make(Extra::createCubeSegmentSet(m_database, 1, 1, 1, 103));
    // 6 x 104 x 104 = 64896, just below the limit, while the next size up is refused above.
    EXPECT_EQ(64896u, largest.m_vertices);
    // The last vertex is really used, so an index that was cut short or wrapped on the way to 16
    // bits would show here.
    EXPECT_EQ(64895u, *std::max_element(largest.indices(), largest.indices() + largest.m_indexCount));
}

} // namespace
