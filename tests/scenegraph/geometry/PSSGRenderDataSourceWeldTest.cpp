// Welding the vertices of a render data source: a cube's corners merge, per
// face attributes keep them apart, degenerate primitives go, and refused
// sources stay as they were.
#include "scenegraph/renderdata/PSSGRenderDataSource.h"

#include "tests/scenegraph/geometry/PSSGGeometryTestSupport.h"

#include <vector>

namespace
{
using namespace GeometryTest;

// A unit cube as 6 faces of 4 corners each (24 vertices), two triangles per
// face; st numbers each face corner so that none repeats.
SegmentData cube(bool withSt)
{
    // Filled face by face and corner by corner, so corner c of face f becomes vertex 4 * f + c,
    // and the positions, st values and indices all follow that numbering.
    SegmentData data;
    // Each corner of the cube turns up in three of the six faces, so the 24 vertices hold just 8
    // different positions.
    const int faces[6][4][3] = {
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
        {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}},
    };
    for (uint32_t f = 0; f < 6; ++f)
    {
        for (uint32_t c = 0; c < 4; ++c)
        {
            for (uint32_t a = 0; a < 3; ++a)
                data.m_positions.push_back(float(faces[f][c][a]));
            if (withSt)
                data.m_st.insert(data.m_st.end(), {float(f), float(c)});
        }
        // Face 2 starts at vertex 8 and writes the indices 8, 9, 10, 8, 10, 11; its two triangles
        // share the edge between corners 0 and 2.
        const uint32_t b = 4 * f;
        data.m_indices.insert(data.m_indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    return data;
}

class PSSGRenderDataSourceWeldTest : public GeometryFixture
{
protected:
    static std::vector<uint32_t> indicesOf(const PRenderIndexSource* indices)
    {
        // Goes through readIndex rather than the raw data, so lists compare as 32-bit values
        // whatever format the source stores.
        std::vector<uint32_t> values;
        for (uint32_t i = 0; i < indices->getCount(); ++i)
            values.push_back(indices->readIndex(i));
        return values;
    }
};

TEST_F(PSSGRenderDataSourceWeldTest, ACubesCornersMergeUnlessTheirAttributesDiffer)
{
    PRenderDataSource* plain = makeSegment(cube(false));
    ASSERT_EQ(PE_RESULT_NO_ERROR, plain->weldVertices());
    EXPECT_EQ(8u, plain->getStream(0)->getDataBlock()->getElementCount());
    const PRenderIndexSource* indices = plain->getIndexSource();
    // Eight vertices need no index above 7, which fits a byte. The count stays at 36 because no
    // triangle of the cube loses a corner in the merge.
    EXPECT_EQ(PDATATYPE_UCHAR, indices->getFormat()->m_code);
    ASSERT_EQ(36u, indices->getCount());
    // Each index names the position the old vertex had.
    const SegmentData original = cube(false);
    const auto* positions = static_cast<const float*>(plain->getStream(0)->getDataBlock()->getData());
    for (uint32_t i = 0; i < 36; ++i)
    {
        // Compares positions, not index values, so the order of the welded vertices is left open.
        // Entry 12, for example, was vertex 8 at (0, 0, 0) and has to lead to that point again.
        const uint32_t was = original.m_indices[i];
        for (uint32_t a = 0; a < 3; ++a)
            ASSERT_EQ(original.m_positions[3 * was + a], positions[3 * indices->readIndex(i) + a]) << i;
    }

    PRenderDataSource* faces = makeSegment(cube(true));
    ASSERT_EQ(PE_RESULT_NO_ERROR, faces->weldVertices());
    EXPECT_EQ(24u, faces->getStream(0)->getDataBlock()->getElementCount());
    // With nothing to merge, the index values themselves must come back as they were, not just the
    // same shape.
    EXPECT_EQ(cube(true).m_indices, indicesOf(faces->getIndexSource()));
}

TEST_F(PSSGRenderDataSourceWeldTest, DegeneratePrimitivesAreDroppedByKind)
{
    // Vertices 0 and 1 are the same point.
    const std::vector<float> positions = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    struct Case
    {
        uint8_t m_primitive;
        std::vector<uint32_t> m_indices;
        std::vector<uint32_t> m_welded;
    };
    // Points 0 and 1 merge, so the triangles {0, 1, 2, 0, 2, 3} turn into {0, 0, 1, 0, 1, 2} and
    // the first one goes. The triangle strip keeps its repeated index, since removing an entry
    // would shift the winding of the triangles after it.
    const Case cases[] = {
        {PE_PRIMITIVE_TRIANGLES, {0, 1, 2, 0, 2, 3}, {0, 1, 2}},  {PE_PRIMITIVE_LINES, {0, 1, 1, 2}, {0, 1}},
        {PE_PRIMITIVE_LINESTRIP, {0, 1, 2, 3}, {0, 1, 2}},        {PE_PRIMITIVE_POINTS, {3, 1, 0, 2}, {0, 1, 2}},
        {PE_PRIMITIVE_TRIANGLESTRIP, {0, 1, 2, 3}, {0, 0, 1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.m_primitive));
        SegmentData data;
        data.m_positions = positions;
        data.m_indices = c.m_indices;
        data.m_primitive = c.m_primitive;
        data.m_format = PDATATYPE_USHORT;
        PRenderDataSource* source = makeSegment(data);
        ASSERT_EQ(PE_RESULT_NO_ERROR, source->weldVertices());
        EXPECT_EQ(3u, source->getStream(0)->getDataBlock()->getElementCount());
        EXPECT_EQ(c.m_welded, indicesOf(source->getIndexSource()));
        EXPECT_EQ(c.m_primitive, source->getIndexSource()->getPrimitive());
    }
}

TEST_F(PSSGRenderDataSourceWeldTest, RefusedSourcesAreLeftAsTheyWere)
{
    SegmentData data = cube(false);
    data.m_indices[5] = 24; // one past the vertices
    PRenderDataSource* outOfRange = makeSegment(data);
    // Taken before the call: the same pointer afterwards shows that no new block was put in place,
    // and the checks after it that the old contents were not changed either.
    const PDataBlock* block = outOfRange->getStream(0)->getDataBlock();
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, outOfRange->weldVertices());
    EXPECT_EQ(block, outOfRange->getStream(0)->getDataBlock());
    EXPECT_EQ(24u, block->getElementCount());
    EXPECT_EQ(data.m_indices, indicesOf(outOfRange->getIndexSource()));

    PRenderDataSource* packets = makeSegment(cube(false));
    // The packets are the one difference from the cube that welds to 8 vertices above, so the
    // refusal is due to them and not to the data.
    ASSERT_EQ(PE_RESULT_NO_ERROR, packets->setPackets(1, 1));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, packets->weldVertices());
    EXPECT_EQ(24u, packets->getStream(0)->getDataBlock()->getElementCount());

    PRenderDataSource* noIndices = make<PRenderDataSource>("noIndices");
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, noIndices->weldVertices());
}

} // namespace
