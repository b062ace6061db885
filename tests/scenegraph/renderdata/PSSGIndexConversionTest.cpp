// Index conversion: the conversion table case by case, the stitched strip
// of a triangle list (equivalent to the list, not a particular order), the
// restart-marker removal, and the refusals that must leave the source as it
// was.
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"

#include "tests/scenegraph/PSSGRenderDataTestSupport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace
{
using namespace RenderDataTest;

// The restart marker as a 32-bit value. Written into a narrower source it is cut to all ones of
// that width, such as 0xFFFF for ushort.
constexpr uint32_t R = 0xFFFFFFFFu;

// Builds index sources from plain 32-bit lists and reads them back the same way, so the tests can
// state expected indices without regard to the stored format.
class PSSGIndexConversionTest : public RenderDataFixture
{
protected:
    // setFormat has to come first, since it sizes the buffer that write then fills. An empty list
    // gives a source with a format and a primitive but no indices. The marker is passed as the
    // 32-bit value whatever the format.
    PRenderIndexSource* makeSource(PDataTypeCode code, uint8_t primitive, const std::vector<uint32_t>& values,
                                   bool restart = false)
    {
        PRenderIndexSource* source = make<PRenderIndexSource>(nextName());
        EXPECT_EQ(PE_RESULT_NO_ERROR, source->setFormat(type(code), uint32_t(values.size()), primitive));
        for (uint32_t i = 0; i < values.size(); ++i)
            write(source, i, values[i]);
        source->setPrimitiveRestart(restart, R);
        return source;
    }
    // Stores through the raw buffer in the source's own width. Values too large for it are cut
    // without notice, which the marker in a ushort source depends on. Any format other than uint
    // and ushort is treated as single bytes.
    static void write(PRenderIndexSource* source, uint32_t i, uint32_t value)
    {
        switch (source->getFormat()->m_code)
        {
        case PDATATYPE_UINT:
            static_cast<uint32_t*>(source->getData())[i] = value;
            break;
        case PDATATYPE_USHORT:
            static_cast<uint16_t*>(source->getData())[i] = uint16_t(value);
            break;
        default:
            static_cast<uint8_t*>(source->getData())[i] = uint8_t(value);
            break;
        }
    }
    static std::vector<uint32_t> valuesOf(const PRenderIndexSource* source)
    {
        std::vector<uint32_t> values;
        for (uint32_t i = 0; i < source->getCount(); ++i)
            values.push_back(source->readIndex(i));
        return values;
    }
    // Numbers the names by how many exist, so they stay unique within a test. The returned pointer
    // holds only until a later call makes the vector grow, so it must be used at once.
    const char* nextName()
    {
        m_names.push_back("indices" + std::to_string(m_names.size()));
        return m_names.back().c_str();
    }
    std::vector<std::string> m_names;
};

TEST_F(PSSGIndexConversionTest, ConversionTable)
{
    struct Case
    {
        const char* m_what;
        uint8_t m_from;
        uint8_t m_to;
        std::vector<uint32_t> m_in;
        bool m_restart;
        std::vector<uint32_t> m_out;
    };
    const uint8_t lines = PE_PRIMITIVE_LINES;
    const uint8_t triangles = PE_PRIMITIVE_TRIANGLES;
    // Strips swap the first two indices of every odd triangle to keep the winding, hence 2 1 3
    // after 0 1 2; the count restarts after a marker. A triangle with a repeated index is dropped
    // but still counts: in 0 1 1 2 3 the third triangle stays even and gives 1 2 3. Fans and
    // strips turned to lines write a shared edge once, so the four-index fan gives five lines, not
    // six. In the quad outline 0 1 1 3 only the edge 1-1 disappears.
    const Case cases[] = {
        {"strip to triangles", PE_PRIMITIVE_TRIANGLESTRIP, triangles, {0, 1, 2, 3, 4, 5}, false,
         {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}},
        {"restarted strip: both even", PE_PRIMITIVE_TRIANGLESTRIP, triangles, {0, 1, 2, R, 3, 4, 5}, true,
         {0, 1, 2, 3, 4, 5}},
        {"degenerates still flip the parity", PE_PRIMITIVE_TRIANGLESTRIP, triangles, {0, 1, 1, 2, 3}, false,
         {1, 2, 3}},
        {"fan to lines", PE_PRIMITIVE_TRIANGLEFAN, lines, {0, 1, 2, 3}, false, {0, 1, 2, 0, 2, 1, 3, 0, 3, 2}},
        {"restarted fan moves its centre", PE_PRIMITIVE_TRIANGLEFAN, triangles, {0, 1, 2, R, 5, 6, 7}, true,
         {0, 1, 2, 5, 6, 7}},
        {"restarted strip to lines", PE_PRIMITIVE_TRIANGLESTRIP, lines, {0, 1, 2, R, 3, 4}, true,
         {0, 1, 2, 0, 2, 1, 4, 3}},
        {"line loop to lines", PE_PRIMITIVE_LINELOOP, lines, {0, 1, 2}, false, {0, 1, 1, 2, 2, 0}},
        {"line loop to line strip", PE_PRIMITIVE_LINELOOP, PE_PRIMITIVE_LINESTRIP, {0, 1, 2}, false, {0, 1, 2, 0}},
        {"one-index loop", PE_PRIMITIVE_LINELOOP, lines, {4}, false, {}},
        {"line strip to lines", PE_PRIMITIVE_LINESTRIP, lines, {0, 1, 1, 2}, false, {0, 1, 1, 2}},
        {"triangle outlines", triangles, lines, {0, 1, 2, 3, 3, 4}, false, {0, 1, 1, 2, 2, 0}},
        {"quads to triangles", PE_PRIMITIVE_QUADS, triangles, {0, 1, 2, 3}, false, {0, 1, 2, 0, 2, 3}},
        {"quad outlines", PE_PRIMITIVE_QUADS, lines, {0, 1, 1, 3}, false, {0, 1, 1, 3, 3, 0}},
        {"quad strip to triangles", PE_PRIMITIVE_QUADSTRIP, triangles, {0, 1, 2, 3}, false, {0, 1, 2, 1, 2, 3}},
        {"quad strip to quads", PE_PRIMITIVE_QUADSTRIP, PE_PRIMITIVE_QUADS, {0, 1, 2, 3, 4, 5}, false,
         {0, 1, 2, 3, 2, 3, 4, 5}},
        {"quad strip outlines", PE_PRIMITIVE_QUADSTRIP, lines, {0, 1, 2, 3}, false, {0, 1, 1, 2, 2, 3, 3, 0}},
        {"same kind, other format", triangles, triangles, {0, 1, 2}, false, {0, 1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        PRenderIndexSource* source = makeSource(PDATATYPE_UINT, c.m_from, c.m_in, c.m_restart);
        // A null target keeps the source's format. For the case with equal primitives a ushort
        // target is passed, so that there is still something to convert.
        const PDataTypeInfo* target = c.m_from == c.m_to ? type(PDATATYPE_USHORT) : nullptr;
        ASSERT_EQ(PE_RESULT_NO_ERROR, source->convertPrimitive(c.m_to, target));
        EXPECT_EQ(c.m_to, source->getPrimitive());
        EXPECT_EQ(target != nullptr ? target : type(PDATATYPE_UINT), source->getFormat());
        EXPECT_EQ(c.m_out, valuesOf(source));
        EXPECT_EQ(c.m_restart, source->isPrimitiveRestart());
        // The one-index loop converts successfully to nothing, and min_element on an empty list
        // would give an end iterator that must not be dereferenced.
        if (!c.m_out.empty())
        {
            EXPECT_EQ(*std::min_element(c.m_out.begin(), c.m_out.end()), source->getMinimumIndex());
            EXPECT_EQ(*std::max_element(c.m_out.begin(), c.m_out.end()), source->getMaximumIndex());
        }
    }
}

TEST_F(PSSGIndexConversionTest, RefusalsLeaveTheSourceAsItWas)
{
    struct Case
    {
        const char* m_what;
        uint8_t m_from;
        uint8_t m_to;
        PDataTypeCode m_target;
        std::vector<uint32_t> m_in;
    };
    // The sources are uint, so the wide values are valid where they are and fail only against the
    // target: 70000 exceeds 65535, and 300 exceeds 255.
    const Case cases[] = {
        {"points do not make lines", PE_PRIMITIVE_POINTS, PE_PRIMITIVE_LINES, PDATATYPE_UINT, {0, 1}},
        {"lines do not make triangles", PE_PRIMITIVE_LINES, PE_PRIMITIVE_TRIANGLES, PDATATYPE_UINT, {0, 1}},
        {"an index too wide for the target", PE_PRIMITIVE_TRIANGLESTRIP, PE_PRIMITIVE_TRIANGLES, PDATATYPE_USHORT,
         {0, 1, 70000}},
        {"a target that is no index format", PE_PRIMITIVE_TRIANGLESTRIP, PE_PRIMITIVE_TRIANGLES, PDATATYPE_FLOAT,
         {0, 1, 2}},
        {"a strip too wide for bytes", PE_PRIMITIVE_TRIANGLES, PE_PRIMITIVE_TRIANGLESTRIP, PDATATYPE_UCHAR,
         {0, 1, 300}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        PRenderIndexSource* source = makeSource(PDATATYPE_UINT, c.m_from, c.m_in);
        const void* data = source->getData();
        EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, source->convertPrimitive(c.m_to, type(c.m_target)));
        EXPECT_EQ(c.m_from, source->getPrimitive());
        EXPECT_EQ(type(PDATATYPE_UINT), source->getFormat());
        // An unchanged pointer shows that the buffer was not replaced, which equal values alone
        // would not prove.
        EXPECT_EQ(data, source->getData());
        EXPECT_EQ(c.m_in, valuesOf(source));
    }

    // Indices a format that is not an index format: no marker removal, no
    // optimisation.
    PRenderIndexSource* floats = make<PRenderIndexSource>("floats");
    float values[3] = {0, 1, 2};
    floats->setExternalData(3, type(PDATATYPE_FLOAT), values);
    floats->setPrimitive(PE_PRIMITIVE_TRIANGLES);
    // Restart is on so that the conversion to points would have markers to look for. Floats cannot
    // be read as indices, so it is refused, and neither the flag nor the primitive may change.
    floats->setPrimitiveRestart(true, R);
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, floats->convertPrimitive(PE_PRIMITIVE_POINTS, nullptr));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, floats->optimiseVertexCache());
    EXPECT_TRUE(floats->isPrimitiveRestart());
    EXPECT_EQ(PE_PRIMITIVE_TRIANGLES, floats->getPrimitive());
    // The source was given a local array, so it is cleared while that array still exists.
    floats->clear();
}

TEST_F(PSSGIndexConversionTest, EmptySourcesOnlyTakeThePrimitive)
{
    PRenderIndexSource* source = makeSource(PDATATYPE_USHORT, PE_PRIMITIVE_POINTS, {});
    // With no indices there is nothing to convert: the call succeeds, and the uint target is
    // ignored, leaving the format ushort.
    EXPECT_EQ(PE_RESULT_NO_ERROR, source->convertPrimitive(PE_PRIMITIVE_TRIANGLES, type(PDATATYPE_UINT)));
    EXPECT_EQ(PE_PRIMITIVE_TRIANGLES, source->getPrimitive());
    EXPECT_EQ(type(PDATATYPE_USHORT), source->getFormat());
}

TEST_F(PSSGIndexConversionTest, PointsInTheSameFormatRemoveRestartMarkers)
{
    PRenderIndexSource* source = makeSource(PDATATYPE_UINT, PE_PRIMITIVE_TRIANGLESTRIP, {5, R, 6}, true);
    // A range other than zero is set first, so the checks below can show that removing markers
    // resets it to 0, 0. The range is not worked out again from the remaining 5 and 6.
    source->setIndexRange(5, 6);
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->convertPrimitive(PE_PRIMITIVE_POINTS, nullptr));
    EXPECT_EQ((std::vector<uint32_t>{5, 6}), valuesOf(source));
    EXPECT_FALSE(source->isPrimitiveRestart());
    EXPECT_EQ(R, source->getRestartIndex());
    EXPECT_EQ(0u, source->getMinimumIndex());
    EXPECT_EQ(0u, source->getMaximumIndex());
    EXPECT_EQ(PE_PRIMITIVE_POINTS, source->getPrimitive());

    // Restart off: only the primitive changes. A "ushort" marker is 0xFFFF.
    PRenderIndexSource* plain = makeSource(PDATATYPE_UINT, PE_PRIMITIVE_TRIANGLESTRIP, {5, R, 6});
    ASSERT_EQ(PE_RESULT_NO_ERROR, plain->convertPrimitive(PE_PRIMITIVE_POINTS, nullptr));
    EXPECT_EQ((std::vector<uint32_t>{5, R, 6}), valuesOf(plain));
    // Restart was set with the 32-bit marker, yet the stored 0xFFFF is recognised, so the
    // comparison goes by the width of the format.
    PRenderIndexSource* shorts = makeSource(PDATATYPE_USHORT, PE_PRIMITIVE_TRIANGLESTRIP, {0xFFFF, 3}, true);
    ASSERT_EQ(PE_RESULT_NO_ERROR, shorts->convertPrimitive(PE_PRIMITIVE_POINTS, nullptr));
    EXPECT_EQ((std::vector<uint32_t>{3}), valuesOf(shorts));
}

using Triangle = std::array<uint32_t, 3>;

// Rotates a triangle so that its smallest index leads, without changing the winding: 7 1 6 becomes
// 1 6 7. Two triangles then compare equal only if they face the same way. The form is unique only
// when the three indices differ.
Triangle turned(uint32_t a, uint32_t b, uint32_t c)
{
    if (b < a && b < c)
        return {b, c, a};
    if (c < a && c < b)
        return {c, a, b};
    return {a, b, c};
}

// Puts a list into an order that ignores where a triangle stands and which corner it starts from.
// Duplicates are kept, so a lost or doubled triangle makes two results differ. Adding 2 to i,
// rather than subtracting it from the size, keeps short lists from wrapping below zero.
std::vector<Triangle> sortedTriangles(const std::vector<uint32_t>& list)
{
    std::vector<Triangle> triangles;
    for (size_t i = 0; i + 2 < list.size(); i += 3)
        triangles.push_back(turned(list[i], list[i + 1], list[i + 2]));
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

TEST_F(PSSGIndexConversionTest, TriangleListsBecomeOneStitchedStripOfTheSameTriangles)
{
    std::vector<uint32_t> list;
    for (uint32_t y = 0; y < 4; ++y)
    {
        for (uint32_t x = 0; x < 5; ++x)
        {
            // The grid is 5 by 4 cells with six vertices to a row, so v + 6 lies one row on. Its
            // 40 triangles use vertices 0 to 29 and share edges with a consistent winding.
            const uint32_t v = y * 6 + x;
            list.insert(list.end(), {v, v + 1, v + 6, v + 1, v + 7, v + 6});
        }
    }
    // This triangle touches nothing in the grid, so it can join the single strip only through
    // stitching. It brings the list to 123 indices.
    list.insert(list.end(), {40, 41, 42});
    PRenderIndexSource* source = makeSource(PDATATYPE_UINT, PE_PRIMITIVE_TRIANGLES, list);
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->convertPrimitive(PE_PRIMITIVE_TRIANGLESTRIP, type(PDATATYPE_USHORT)));
    EXPECT_EQ(PE_PRIMITIVE_TRIANGLESTRIP, source->getPrimitive());
    EXPECT_EQ(type(PDATATYPE_USHORT), source->getFormat());
    // The pieces are joined by repeated indices rather than by markers, so restart stays off.
    EXPECT_FALSE(source->isPrimitiveRestart());
    EXPECT_EQ(0u, source->getMinimumIndex());
    EXPECT_EQ(42u, source->getMaximumIndex());
    EXPECT_LT(source->getCount(), list.size());
    // Read back through the strip conversion, which drops the stitching.
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->convertPrimitive(PE_PRIMITIVE_TRIANGLES, nullptr));
    EXPECT_EQ(sortedTriangles(list), sortedTriangles(valuesOf(source)));
}

TEST_F(PSSGIndexConversionTest, StripsNeedSixteenBitIndices)
{
    // The limit applies to the index values, not the format: 65536 is refused although the source
    // is uint, and the refusal has its own result code. 65535 is the largest value accepted, and a
    // null target still leaves the result as uint.
    PRenderIndexSource* wide = makeSource(PDATATYPE_UINT, PE_PRIMITIVE_TRIANGLES, {0, 1, 65536});
    EXPECT_EQ(PE_RESULT_FEATURE_NOT_AVAILABLE, wide->convertPrimitive(PE_PRIMITIVE_TRIANGLESTRIP, nullptr));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 65536}), valuesOf(wide));
    PRenderIndexSource* widest = makeSource(PDATATYPE_UINT, PE_PRIMITIVE_TRIANGLES, {0, 1, 65535});
    ASSERT_EQ(PE_RESULT_NO_ERROR, widest->convertPrimitive(PE_PRIMITIVE_TRIANGLESTRIP, nullptr));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 65535}), valuesOf(widest));
    EXPECT_EQ(type(PDATATYPE_UINT), widest->getFormat());
}

TEST_F(PSSGIndexConversionTest, CacheOptimisationTurnsStripsIntoListsFirst)
{
    PRenderIndexSource* strip = makeSource(PDATATYPE_USHORT, PE_PRIMITIVE_TRIANGLESTRIP, {0, 1, 2, 3});
    // The optimiser works on triangle lists, so the strip is converted first, with the usual swap
    // in its second triangle. The primitive stays a list afterwards, and callers must draw it as
    // one.
    ASSERT_EQ(PE_RESULT_NO_ERROR, strip->optimiseVertexCache());
    EXPECT_EQ(PE_PRIMITIVE_TRIANGLES, strip->getPrimitive());
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 2, 1, 3}), valuesOf(strip));
    PRenderIndexSource* points = makeSource(PDATATYPE_USHORT, PE_PRIMITIVE_POINTS, {0, 1});
    EXPECT_EQ(PE_RESULT_FEATURE_NOT_AVAILABLE, points->optimiseVertexCache());
    // Points with indices are refused, but an empty source succeeds whatever its primitive, so the
    // empty check comes first.
    EXPECT_EQ(PE_RESULT_NO_ERROR, makeSource(PDATATYPE_USHORT, PE_PRIMITIVE_POINTS, {})->optimiseVertexCache());

    uint16_t copy[3] = {};
    PRenderIndexSource* bytes = makeSource(PDATATYPE_UINT, PE_PRIMITIVE_TRIANGLES, {1, 0x12345, 3});
    // The copy keeps the low 16 bits and reports no error for wider values: 0x12345 becomes
    // 0x2345. A caller that needs exact indices must check the range beforehand and provide room
    // for every index.
    ASSERT_EQ(PE_RESULT_NO_ERROR, bytes->copyIndicesTo16Bit(copy));
    EXPECT_EQ(0x2345u, copy[1]);
}
} // namespace
