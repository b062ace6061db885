// Stream conversion: packing floats into smaller types, unpacking them,
// de-indexing and interleaving, each refused input leaving the data as it
// was.
#include "scenegraph/extra/PSSGExtraStreamConversion.h"

#include "tests/scenegraph/PSSGRenderDataTestSupport.h"

#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/modifiers/PSSGStreamCompression.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace RenderDataTest;

// Runs the conversions on small sources built in the fixture's database and compares the raw bytes
// that come out with values worked out by hand. makeSource allocates and fills streams and
// indices, floatStream narrows that to one float stream, and bytesOfStream reads a stream back
// tightly packed, however its block stores it. A conversion works in place: the PRenderStream
// stays while its data block changes, so the tests keep the stream and fetch the block anew after
// the call. Refusals are checked by the same block pointer, the same bytes and an unchanged number
// of PDataBlock objects.
class PSSGExtraStreamConversionTest : public RenderDataFixture
{
protected:
    // A source named name with one stream per (code, render type) of n
    // elements, filled from values (floats or bytes, stream by stream), and
    // indices of primitive when given.
    PRenderDataSource* makeSource(const char* name, std::vector<Extra::PStreamDescriptor> streams, uint32_t n,
                                  const std::vector<std::vector<uint8_t>>& data, std::vector<uint32_t> indices = {},
                                  uint8_t primitive = PE_PRIMITIVE_TRIANGLES)
    {
        // Starts as an error, so the message below cannot report success for a source that was not
        // made.
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        PRenderDataSource* source =
            Extra::createRenderDataSource(m_database, name, n, uint32_t(indices.size()), PDATATYPE_USHORT, primitive,
                                          uint32_t(streams.size()), streams.data(), &result);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
        // method returns a pointer.
        EXPECT_NE(nullptr, source) << result;
        // Copies whatever data holds without a length check, so data[s] must not be longer than n
        // elements of stream s, and data must not have more entries than streams. Fewer entries
        // leave the later streams unfilled.
        for (uint32_t s = 0; s < data.size(); ++s)
            std::memcpy(Extra::getStreamData(source, s), data[s].data(), data[s].size());
        // The cast matches the PDATATYPE_USHORT asked for above; an index above 65535 would wrap.
        for (uint32_t i = 0; i < indices.size(); ++i)
            static_cast<uint16_t*>(Extra::getIndexData(source))[i] = uint16_t(indices[i]);
        return source;
    }
    // Gives the floats in the machine's own byte order, so the same helper serves for the input
    // and for the expected bytes.
    static std::vector<uint8_t> floats(std::initializer_list<float> values)
    {
        std::vector<uint8_t> bytes(values.size() * 4);
        std::memcpy(bytes.data(), values.begin(), bytes.size());
        return bytes;
    }
    // The size is element size times element count and leaves the stride out: the 3-byte colours
    // of the interleaved source come back as 6 bytes for 2 elements although they lie 23 bytes
    // apart. The copy belongs to the caller and goes back through PFree.
    static std::vector<uint8_t> bytesOfStream(const PRenderStream* stream)
    {
        void* copy = Extra::copyStreamData(stream);
        const uint32_t size = stream->getDataType()->m_elementSize * stream->getDataBlock()->getElementCount();
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(copy), static_cast<uint8_t*>(copy) + size);
        PFree(copy);
        return bytes;
    }
    // The float stream of one source, of code and render type.
    PRenderStream* floatStream(const char* name, uint32_t code, std::initializer_list<float> values,
                               PRenderDataType* renderType = &PRenderDataType::s_vertex)
    {
        // Six values of a float3 make 2 elements. The division rounds down while makeSource copies
        // every value, so values must hold whole elements.
        const uint32_t n = uint32_t(values.size()) / type(PDataTypeCode(code))->m_componentCount;
        return makeSource(name, {{code, renderType}}, n, {floats(values)})->getStream(0);
    }
};

TEST_F(PSSGExtraStreamConversionTest, FloatsPackIntoTheTargetsAsWorkedOut)
{
    // Already of the target's kind: nothing to do.
    PRenderStream* halves =
        makeSource("halves", {{PDATATYPE_HALF3, &PRenderDataType::s_vertex}}, 1, {std::vector<uint8_t>(6, 0)})
            ->getStream(0);
    // Kept to show that nothing was converted: the target HALF names the kind, HALF3 is already of
    // it, and the stream must still be on this very block.
    const PDataBlock* before = halves->getDataBlock();
    EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::compressStream(halves, PDATATYPE_HALF));
    EXPECT_EQ(before, halves->getDataBlock());

    // The render type decides the scaling. As "SkinnableNormal" the range -1..1 is spread over
    // 0..255, so 0 gives 127.5, cut to 0x7F; the same values as s_vertex below are taken as 0..1,
    // and 0 gives 0x00. Both get 0xFF as the fourth byte.
    PRenderStream* normal =
        floatStream("normal", PDATATYPE_FLOAT3, {0, 0, 1}, PRenderDataType::find("SkinnableNormal"));
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::compressStream(normal, PDATATYPE_UCHAR4PACKEDNORM));
    EXPECT_EQ((std::vector<uint8_t>{0x7F, 0x7F, 0xFF, 0xFF}), bytesOfStream(normal));
    EXPECT_STREQ("compressedBlock", normal->getDataBlock()->getName());
    PRenderStream* vertex = floatStream("vertex", PDATATYPE_FLOAT3, {0, 0, 1});
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::compressStream(vertex, PDATATYPE_UCHAR4PACKEDNORM));
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF}), bytesOfStream(vertex));
    // The default block name was taken by the normal's block just before, so this one gets a
    // number. Swapping the two conversions would swap the names.
    EXPECT_STREQ("compressedBlock0", vertex->getDataBlock()->getName());

    PRenderStream* packed = floatStream("packed", PDATATYPE_FLOAT3, {1, -1, 0.5f});
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::compressStream(packed, PDATATYPE_11_11_10, "packedBlock"));
    uint32_t value = 0;
    // The vector is a temporary that lives until the end of this statement, so its bytes have to
    // be copied out here and no pointer to them kept.
    std::memcpy(&value, bytesOfStream(packed).data(), 4);
    // x = 1 gives 1023, 0x3FF in the low 11 bits; y = -1 gives -1023, 0x401 in the next 11; z =
    // 0.5 gives 255.5, cut to 0xFF in the top 10. 0x3FF + (0x401 << 11) + (0xFF << 22) is
    // 0x3FE00BFF.
    EXPECT_EQ(0x3FE00BFFu, value);
    EXPECT_STREQ("packedBlock", packed->getDataBlock()->getName());

    // One value per component: a float3 stream becomes "ushort3".
    PRenderStream* wide = floatStream("wide", PDATATYPE_FLOAT3, {0, 0.5f, 1, 1, 1, 1});
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::compressStream(wide, PDATATYPE_USHORT));
    EXPECT_EQ(PDATATYPE_USHORT3, wide->getDataType()->m_code);
    EXPECT_EQ(2u, wide->getDataBlock()->getElementCount());
    uint16_t shorts[6];
    std::memcpy(shorts, bytesOfStream(wide).data(), sizeof(shorts));
    // 0.5 x 65535 is 32767.5 and is cut, not rounded up.
    EXPECT_EQ(32767u, shorts[1]);
    EXPECT_EQ(65535u, shorts[5]);

    // Targets of a fixed number of values take element i's values at i x c:
    // x and y of each float3, x, y, z and w = 1 of each float4, and a float2
    // packed into the first two bytes of each four.
    struct Stepped
    {
        const char* m_name;
        uint32_t m_code;
        // Only a view of the braced list in the table below. The lists live as long as the table,
        // so a copy of an entry must not outlast it.
        std::initializer_list<float> m_values;
        uint32_t m_target;
        std::vector<uint8_t> m_bytes;
    };
    // Halves are stored low byte first: 1 is 0x3C00, 2 is 0x4000, -1 is 0xBC00 and 0.5 is 0x3800.
    // The 9s and the 7 are components that must not reach the output: a 9 would show as another
    // half, and the 7 would set the top two bits of the 10_10_10_2 value, which stay 0 in
    // 0x1FF003FF.
    const Stepped stepped[] = {
        {"half2 of float3",
         PDATATYPE_FLOAT3,
         {1, 2, 9, -1, 0.5f, 9},
         PDATATYPE_HALF2,
         {0x00, 0x3C, 0x00, 0x40, 0x00, 0xBC, 0x00, 0x38}},
        {"half4 of float4",
         PDATATYPE_FLOAT4,
         {1, 2, -1, 9, 0, 0.5f, 2, 9},
         PDATATYPE_HALF4,
         {0x00, 0x3C, 0x00, 0x40, 0x00, 0xBC, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x38, 0x00, 0x40, 0x00, 0x3C}},
        {"packed norm of float2",
         PDATATYPE_FLOAT2,
         {1, 0, 0, 1},
         PDATATYPE_UCHAR4PACKEDNORM,
         {0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00}},
        // x 1 -> 1023, y -1 -> 0, z 0 -> 511.
        {"10_10_10_2 of float4", PDATATYPE_FLOAT4, {1, -1, 0, 7}, PDATATYPE_10_10_10_2, {0xFF, 0x03, 0xF0, 0x1F}},
    };
    for (const Stepped& c : stepped)
    {
        SCOPED_TRACE(c.m_name);
        PRenderStream* stream = floatStream(c.m_name, c.m_code, c.m_values);
        // Read before the call, since the stream's block is another one afterwards. The number of
        // elements must survive even where the number of components changes, as from float3 to
        // half2.
        const uint32_t n = stream->getDataBlock()->getElementCount();
        ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::compressStream(stream, c.m_target));
        EXPECT_EQ(c.m_target, stream->getDataType()->m_code);
        EXPECT_EQ(n, stream->getDataBlock()->getElementCount());
        EXPECT_EQ(c.m_bytes, bytesOfStream(stream));
    }

    // The half limits: +-1023.5 accepted, 1024 refused.
    PRenderStream* edge = floatStream("edge", PDATATYPE_FLOAT, {-1023.5f, 1023.5f});
    // These two values sit just inside the limit; the table of refused cases holds 1024 from the
    // other side.
    EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::compressStreamToHalf(edge));
    EXPECT_EQ(PDATATYPE_HALF, edge->getDataType()->m_code);
}

TEST_F(PSSGExtraStreamConversionTest, RefusedCompressionsLeaveTheStreamAsItWas)
{
    struct Case
    {
        const char* m_name;
        uint32_t m_code;
        std::initializer_list<float> m_values;
        uint32_t m_target;
        PResult m_result;
    };
    // In both out-of-range cases a value that fits comes before the one that does not, so a
    // conversion that wrote as it went would already have changed something when it fails.
    const Case cases[] = {
        {"half out of range", PDATATYPE_FLOAT, {1.0f, 1024.0f}, PDATATYPE_HALF, PE_RESULT_ARGUMENT_OUT_OF_RANGE},
        {"half2 out of range",
         PDATATYPE_FLOAT2,
         {1.0f, 2.0f, 2000.0f, 0.0f},
         PDATATYPE_HALF2,
         PE_RESULT_ARGUMENT_OUT_OF_RANGE},
        {"half2 of one component", PDATATYPE_FLOAT, {1.0f, 2.0f}, PDATATYPE_HALF2, PE_RESULT_INVALID_ARGUMENT},
        {"10_10_10_2 of two", PDATATYPE_FLOAT2, {1.0f, 2.0f}, PDATATYPE_10_10_10_2, PE_RESULT_INVALID_ARGUMENT},
        {"uchar3", PDATATYPE_FLOAT3, {1, 2, 3}, PDATATYPE_UCHAR3, PE_RESULT_INVALID_ARGUMENT},
        {"no such target", PDATATYPE_FLOAT, {1.0f}, PDATATYPE_INT, PE_RESULT_INVALID_ARGUMENT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        PRenderStream* stream = floatStream(c.m_name, c.m_code, c.m_values);
        const PDataBlock* block = stream->getDataBlock();
        // A copy of the contents, because an unchanged block pointer alone would not show that the
        // data was overwritten in place.
        const std::vector<uint8_t> bytes = bytesOfStream(stream);
        // Counted after the source is built, so a higher count below can only be a block the
        // refused call left behind.
        const uint32_t blocks = m_database->getObjectCount(&PDataBlock::s_element);
        EXPECT_EQ(c.m_result, Extra::compressStream(stream, c.m_target));
        EXPECT_EQ(block, stream->getDataBlock());
        EXPECT_EQ(bytes, bytesOfStream(stream));
        EXPECT_EQ(blocks, m_database->getObjectCount(&PDataBlock::s_element));
    }
    // Not a float stream at all.
    PRenderStream* bytes =
        makeSource("bytes", {{PDATATYPE_UCHAR4, &PRenderDataType::s_color}}, 1, {{1, 2, 3, 4}})->getStream(0);
    // HALF is an accepted target for floats, so it is the UCHAR4 source that is refused here.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::compressStream(bytes, PDATATYPE_HALF));
}

TEST_F(PSSGExtraStreamConversionTest, ExpansionDecodesEachElementAndRefusesWhatItCannotRead)
{
    // Packed with the library's own function; the layout of its bits is pinned down by the
    // compression test.
    const uint32_t values[2] = {PStreamConversion::pack11_11_10(1, -1, 0.5f),
                                PStreamConversion::pack11_11_10(0, 0.5f, -1)};
    std::vector<uint8_t> bytes(sizeof(values));
    std::memcpy(bytes.data(), values, sizeof(values));
    PRenderStream* packed =
        makeSource("packed", {{PDATATYPE_11_11_10, &PRenderDataType::s_normal}}, 2, {bytes})->getStream(0);
    uint32_t components = 0;
    float* floats = Extra::expandStreamToFloat(packed, &components);
    ASSERT_NE(nullptr, floats);
    EXPECT_EQ(3u, components);
    // Packing cuts 0.5 to a whole step, so it does not come back exactly: z has 511 steps and
    // returns 255/511, y has 1023 and returns 511/1023. 1, 0 and -1 survive.
    const float expected[6] = {1, -1, 255.0f / 511.0f, 0, 511.0f / 1023.0f, -1};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_NEAR(expected[i], floats[i], 1e-6f) << i;
    // The expanded array belongs to the caller, who frees it with PFree; the stream is left as it
    // was.
    PFree(floats);

    // The shorts are 0x4000 and 0xC000, that is 16384 and -16384. The exact comparison below holds
    // only for a divisor of 32768; with 32767 the first would come out slightly above 0.5.
    PRenderStream* shorts =
        makeSource("shorts", {{PDATATYPE_SHORT2, &PRenderDataType::s_st}}, 1, {{0x00, 0x40, 0x00, 0xC0}})->getStream(0);
    floats = Extra::expandStreamToFloat(shorts, &components);
    ASSERT_NE(nullptr, floats);
    EXPECT_EQ(2u, components);
    EXPECT_EQ(0.5f, floats[0]);
    EXPECT_EQ(-0.5f, floats[1]);
    PFree(floats);

    PRenderStream* unreadable =
        makeSource("unreadable", {{PDATATYPE_10_10_10_2, &PRenderDataType::s_normal}}, 1, {{0, 0, 0, 0}})->getStream(0);
    // 10_10_10_2 is a format compressStream can write but the expansion does not read, so the
    // answer is null and there is nothing to free.
    EXPECT_EQ(nullptr, Extra::expandStreamToFloat(unreadable, &components));

    // Positions as float3 from "half4", the fourth half dropped.
    PRenderStream* half4 = makeSource("half4", {{PDATATYPE_HALF4, &PRenderDataType::s_vertex}}, 1,
                                      {{0x00, 0x3C, 0x00, 0x40, 0x00, 0xBC, 0x00, 0x3C}})
                               ->getStream(0);
    float* positions = Extra::getStreamAsFloat3(half4);
    ASSERT_NE(nullptr, positions);
    EXPECT_EQ(1.0f, positions[0]);
    EXPECT_EQ(2.0f, positions[1]);
    EXPECT_EQ(-1.0f, positions[2]);
    PFree(positions);
    // The same two-component stream expanded without trouble above; as a float3 it is refused.
    EXPECT_EQ(nullptr, Extra::getStreamAsFloat3(shorts));
}

TEST_F(PSSGExtraStreamConversionTest, DeindexingExpandsTheIndicesOrLeavesEverythingAsItWas)
{
    // A strip 0, 1, 2 gives e0 e0 e0 e1 e2 e2 e2.
    PRenderDataSource* strip = makeSource("strip", {{PDATATYPE_FLOAT, &PRenderDataType::s_vertex}}, 3,
                                          {floats({10, 11, 12})}, {0, 1, 2}, PE_PRIMITIVE_TRIANGLESTRIP);
    // Three indices become 3 + 2 x 2 = 7 elements, the first and the last being repeated twice
    // more so that strips can be joined. The primitive stays a strip, but the index source goes,
    // as the elements now lie in drawing order.
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::deindexDataSource(strip));
    EXPECT_EQ(nullptr, strip->getIndexSource());
    EXPECT_EQ(PE_PRIMITIVE_TRIANGLESTRIP, strip->getPrimitive());
    EXPECT_EQ(floats({10, 10, 10, 11, 12, 12, 12}), bytesOfStream(strip->getStream(0)));

    // The second stream is shorter than an index: both streams stay on
    // their blocks, no new block is left and the indices stay.
    PRenderDataSource* source = makeSource(
        "source", {{PDATATYPE_FLOAT, &PRenderDataType::s_vertex}, {PDATATYPE_FLOAT, &PRenderDataType::s_normal}}, 3,
        {floats({1, 2, 3}), floats({4, 5, 6})}, {2, 1, 0});
    // Cuts the second stream to 2 elements while the indices still reach 2. The first stream keeps
    // its 3 and could be converted, so the failure comes only after a usable stream.
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->getStream(1)->getDataBlock()->initSingleStream(2, type(PDATATYPE_FLOAT),
                                                                                         &PRenderDataType::s_normal));
    const PDataBlock* first = source->getStream(0)->getDataBlock();
    const uint32_t blocks = m_database->getObjectCount(&PDataBlock::s_element);
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, Extra::deindexDataSource(source));
    EXPECT_EQ(first, source->getStream(0)->getDataBlock());
    EXPECT_EQ(floats({1, 2, 3}), bytesOfStream(source->getStream(0)));
    EXPECT_EQ(blocks, m_database->getObjectCount(&PDataBlock::s_element));
    ASSERT_NE(nullptr, source->getIndexSource());

    // Gathering a strip join from no indices is refused.
    const uint16_t none[1] = {0};
    const float element = 1.0f;
    float out[4];
    // With a join the first and last elements are repeated, and a count of 0 has neither. The
    // index pointer is valid, so the count alone is the reason.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::gatherByIndices16(out, none, 0, &element, 4, true));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, Extra::gatherByIndices8(out, nullptr, 1, &element, 4, false));

    // A set reports its first failure, and still de-indexes the rest.
    PSegmentSet* set = make<PSegmentSet>("set");
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegmentCount(2));
    // This source failed above and still has its indices, so it fails again. It stands first to
    // show that the set goes on to the next segment after a failure.
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegment(0, source));
    PRenderDataSource* good =
        makeSource("good", {{PDATATYPE_FLOAT, &PRenderDataType::s_vertex}}, 2, {floats({7, 8})}, {1, 1, 0});
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegment(1, good));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, Extra::deindexSegmentSet(set));
    EXPECT_EQ(nullptr, good->getIndexSource());
    // Indices 1, 1, 0 into {7, 8}. These are triangles, so no element is repeated for a join.
    EXPECT_EQ(floats({8, 8, 7}), bytesOfStream(good->getStream(0)));
}

TEST_F(PSSGExtraStreamConversionTest, InterleavingPutsTheOddStreamLast)
{
    PRenderDataSource* source =
        makeSource("source",
                   {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex},
                    {PDATATYPE_UCHAR3, &PRenderDataType::s_color},
                    {PDATATYPE_FLOAT2, &PRenderDataType::s_st}},
                   2, {floats({1, 2, 3, 4, 5, 6}), {9, 8, 7, 6, 5, 4}, floats({10, 11, 12, 13})});
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::interleaveDataSource(source));
    const PDataBlock* block = source->getStream(0)->getDataBlock();
    EXPECT_STREQ("interleavedBlock", block->getName());
    ASSERT_EQ(3u, block->getStreamCount());
    // 12 bytes of float3, 8 of float2 and 3 of colour. Taken in source order, the colour would
    // push the float2 to offset 15; placed last it leaves the floats at 0 and 12.
    EXPECT_EQ(23u, block->getStream(0)->m_stride);
    EXPECT_EQ(0u, block->getStream(0)->m_offset);
    EXPECT_EQ(12u, block->getStream(1)->m_offset);
    EXPECT_EQ(20u, block->getStream(2)->m_offset);
    EXPECT_EQ(block, source->getStream(1)->getDataBlock());
    // The source keeps its own order of streams and only the sub-stream says where each lies in
    // the shared block: the colour is stream 1 of the source but 2 of the block.
    EXPECT_EQ(2, source->getStream(1)->getSubStream());
    EXPECT_EQ(1, source->getStream(2)->getSubStream());
    EXPECT_EQ((std::vector<uint8_t>{9, 8, 7, 6, 5, 4}), bytesOfStream(source->getStream(1)));
    EXPECT_EQ(floats({10, 11, 12, 13}), bytesOfStream(source->getStream(2)));

    PRenderDataSource* twoOdd = makeSource(
        "twoOdd", {{PDATATYPE_UCHAR3, &PRenderDataType::s_color}, {PDATATYPE_UCHAR, &PRenderDataType::s_normal}}, 1,
        {{1, 2, 3}, {4}});
    // Elements of 3 and 1 bytes: only one odd stream can be last, so two are refused.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::interleaveDataSource(twoOdd));
    EXPECT_EQ(PE_RESULT_UNINITIALIZED_DATA, Extra::interleaveDataSource(make<PRenderDataSource>("empty")));

    // Destroying the set deletes its blocks once, then the set.
    PSegmentSet* set = make<PSegmentSet>("set");
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegmentCount(1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setSegment(0, source));
    EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::destroySegmentSet(set));
    // Looked up by name, since the old pointers must not be used after the destruction. The three
    // streams shared this one block, so deleting it once per stream would have been wrong.
    EXPECT_EQ(nullptr, m_database->link("interleavedBlock"));
    EXPECT_EQ(nullptr, m_database->link("set"));
}

} // namespace
