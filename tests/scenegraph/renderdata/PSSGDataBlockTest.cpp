/*
 * Tests how a data block lays out its vertex streams, owns its buffer, and travels through binary
 * and XML files. The fixture builds two kinds of block: hand-placed streams over counting bytes,
 * where a moved byte shows up by its value, and a mesh laid out by initStreams with real component
 * values. The tests then compare raw bytes before and after saving, loading, cloning or swapping.
 * The recurring rule is that a layout is checked as a whole first, so a refused call leaves the
 * streams, sizes and bytes as they were.
 */
#include "scenegraph/renderdata/PSSGDataBlock.h"

#include "tests/scenegraph/PSSGRenderDataTestSupport.h"

#include <cstring>
#include <numeric>

namespace
{
using namespace RenderDataTest;

class PSSGDataBlockTest : public RenderDataFixture
{
protected:
    // A block of elementCount elements with the given streams (data type,
    // stride, offset) over size bytes, its buffer filled with 0, 1, 2 ...
    PDataBlock* makeLayout(const char* name, uint32_t elementCount, uint32_t size,
                           const std::vector<PDataBlockStreamDefinition>& streams)
    {
        // The order matters: setSize provides the buffer that is filled below, and the stream
        // count makes room before setStream fills the slots. The streams go in before the element
        // count, so setStream accepts even a layout that runs past the end. The test of an outside
        // stream relies on that.
        PDataBlock* block = make<PDataBlock>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR, block->setSize(size));
        block->setStreamCount(uint32_t(streams.size()));
        uint32_t index = 0;
        for (const PDataBlockStreamDefinition& stream : streams)
            EXPECT_EQ(PE_RESULT_NO_ERROR, block->setStream(index++, stream));
        block->setElementCount(elementCount);
        unsigned char* bytes = static_cast<unsigned char*>(block->getData());
        // The counter wraps after 255, so byte values equal their offsets only for blocks of up to
        // 256 bytes. The expected arrays in the swap test read as source offsets for that reason.
        std::iota(bytes, bytes + size, 0);
        return block;
    }

    // Copies the bytes out, so a later change to the block cannot alter the snapshot. It needs a
    // block with local data, because getData gives null without it.
    static std::vector<unsigned char> bytesOf(const PDataBlock* block)
    {
        const unsigned char* data = static_cast<const unsigned char*>(block->getData());
        return std::vector<unsigned char>(data, data + block->getSize());
    }

    // Vertex float3, Color uchar4 and ST ushort2 over three elements, with
    // values whose bytes all differ.
    PDataBlock* makeMesh(const char* name, PDatabase* database)
    {
        PDataBlock* block = make<PDataBlock>(name, database);
        const PDataBlockStreamType streams[] = {{&PRenderDataType::s_vertex, type(PDATATYPE_FLOAT3)},
                                                {&PRenderDataType::s_color, type(PDATATYPE_UCHAR4)},
                                                {&PRenderDataType::s_st, type(PDATATYPE_USHORT2)}};
        // The stride comes out as 12 + 4 + 4 = 20 bytes, and the copies below hard-code it along
        // with the offsets 0, 12 and 16. A change to the stream list must change those numbers
        // too.
        EXPECT_EQ(PE_RESULT_NO_ERROR, block->initStreams(3, 3, streams));
        unsigned char* bytes = static_cast<unsigned char*>(block->getData());
        for (uint32_t i = 0; i < 3; ++i)
        {
            const float position[3] = {1.5f * float(i), -2.0f, 1e-3f};
            const unsigned char colour[4] = {1, 2, 3, uint8_t(i)};
            const uint16_t st[2] = {uint16_t(0x1234 + i), 0xFFFE};
            // memcpy writes the components in the machine's own byte order, which is the order a
            // loaded block must show again.
            std::memcpy(bytes + i * 20, position, 12);
            std::memcpy(bytes + i * 20 + 12, colour, 4);
            std::memcpy(bytes + i * 20 + 16, st, 4);
        }
        return block;
    }
};

TEST_F(PSSGDataBlockTest, InitialisationLaysStreamsOutInterleaved)
{
    PDataBlock* single = make<PDataBlock>("single");
    // One float3 stream is 12 bytes per element, so 100 elements take 1200 bytes, and the stride
    // equals the element size because nothing else is interleaved.
    ASSERT_EQ(PE_RESULT_NO_ERROR, single->initSingleStream(100, type(PDATATYPE_FLOAT3), &PRenderDataType::s_vertex));
    ASSERT_EQ(1u, single->getStreamCount());
    EXPECT_EQ(0u, single->getStream(0)->m_offset);
    EXPECT_EQ(12u, single->getStream(0)->m_stride);
    EXPECT_EQ(1200u, single->getSize());
    EXPECT_EQ(100u, single->getElementCount());
    EXPECT_EQ(100u, single->getLayoutElementCount());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(single->getData()) % PDataBlock::c_dataAlignment);

    PDataBlock* block = make<PDataBlock>("three");
    const PDataBlockStreamType streams[] = {{&PRenderDataType::s_vertex, type(PDATATYPE_FLOAT3)},
                                            {&PRenderDataType::s_normal, type(PDATATYPE_FLOAT3)},
                                            {&PRenderDataType::s_st, type(PDATATYPE_FLOAT2)}};
    ASSERT_EQ(PE_RESULT_NO_ERROR, block->initStreams(10, 3, streams));
    for (uint32_t i = 0; i < 3; ++i)
    {
        // Offsets are the running sum of the earlier element sizes: 0, 12 and 24. The formula 12 *
        // i holds only because the first two streams are both float3; the float2 at the end brings
        // the stride to 32.
        EXPECT_EQ(12u * i, block->getStream(i)->m_offset);
        EXPECT_EQ(32u, block->getStream(i)->m_stride);
        EXPECT_EQ(streams[i].m_renderType, block->getStream(i)->m_renderType);
    }
    EXPECT_EQ(320u, block->getSize());

    // Refusals happen before anything changes.
    const PDataBlockStreamCode unknownCode[] = {{PDATATYPE_UCHAR4, &PRenderDataType::s_color},
                                                {PDATATYPE_NONE, &PRenderDataType::s_vertex}};
    const PDataBlockStreamCode noRenderType[] = {{PDATATYPE_UCHAR4, nullptr}};
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, block->initStreamsByCode(4, 2, unknownCode));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, block->initStreamsByCode(4, 1, noRenderType));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, block->initStreams(4, 1, nullptr));
    // 2^29 elements of 16 bytes: 8 GiB, which a 32-bit size would wrap to 0.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE,
              block->initSingleStream(1u << 29, type(PDATATYPE_FLOAT4), &PRenderDataType::s_vertex));
    // After four refused calls the block still has the layout of the earlier success: three
    // streams and 10 elements of 32 bytes.
    EXPECT_EQ(3u, block->getStreamCount());
    EXPECT_EQ(320u, block->getSize());
    EXPECT_EQ(10u, block->getElementCount());

    const PDataBlockStreamCode byCode[] = {{PDATATYPE_UCHAR4, &PRenderDataType::s_color},
                                           {PDATATYPE_FLOAT, &PRenderDataType::s_vertex}};
    // A successful call replaces the old layout entirely. The uchar4 and the float make a stride
    // of 8, so the float starts at 4 and four elements take 32 bytes.
    ASSERT_EQ(PE_RESULT_NO_ERROR, block->initStreamsByCode(4, 2, byCode));
    EXPECT_EQ(4u, block->getStream(1)->m_offset);
    EXPECT_EQ(type(PDATATYPE_FLOAT), block->getStream(1)->m_dataType);
    EXPECT_EQ(32u, block->getSize());
}

TEST_F(PSSGDataBlockTest, SizeMarksDirtyAndFollowsLocalData)
{
    PDataBlock* block = make<PDataBlock>("sized");
    ASSERT_EQ(PE_RESULT_NO_ERROR, block->setSize(64));
    // Clearing all flags first means the next check sees only what the following setSize raised,
    // not what was left from creating the block.
    block->clearDirty(0xFF);
    ASSERT_EQ(PE_RESULT_NO_ERROR, block->setSize(64));
    EXPECT_EQ(PRenderDeviceBound::c_dirtyUpload, block->getDirtyFlags()) << "same size: data only";
    block->clearDirty(0xFF);
    // Going from 64 to 32 bytes changes the size, so the device-side buffer has to be created
    // again as well as filled. Shrinking counts just as growing would.
    ASSERT_EQ(PE_RESULT_NO_ERROR, block->setSize(32));
    EXPECT_EQ(PRenderDeviceBound::c_dirtyCreateAndUpload, block->getDirtyFlags());

    // Turning local data off drops the buffer at once. After that, setSize only records the
    // number, and turning local data on again takes a buffer of the recorded 128 bytes, not the
    // earlier 32.
    ASSERT_EQ(PE_RESULT_NO_ERROR, block->setLocalData(false));
    EXPECT_EQ(nullptr, block->getData());
    ASSERT_EQ(PE_RESULT_NO_ERROR, block->setSize(128));
    EXPECT_EQ(nullptr, block->getData()) << "without local data no buffer is taken";
    EXPECT_EQ(128u, block->getSize());
    ASSERT_EQ(PE_RESULT_NO_ERROR, block->setLocalData(true));
    EXPECT_NE(nullptr, block->getData());
    EXPECT_EQ(128u, block->getDataSize());
}

TEST_F(PSSGDataBlockTest, RoundTripsThroughBothFormsByteIdentically)
{
    PDatabase* source = makeDatabase("blocks.pssg");
    PDataBlock* mesh = makeMesh("mesh", source);
    // A block whose data lives only on the device keeps its layout.
    PDataBlock* bare = make<PDataBlock>("bare", source);
    // Local data goes off before the streams are set, so the layout of 8 half4 elements, 8 * 8 =
    // 64 bytes, is recorded without a buffer behind it.
    ASSERT_EQ(PE_RESULT_NO_ERROR, bare->setLocalData(false));
    ASSERT_EQ(PE_RESULT_NO_ERROR, bare->initSingleStream(8, type(PDATATYPE_HALF4), &PRenderDataType::s_bonesWeights));
    // Both forms are written from the same source block, so the second pass would also show if the
    // first save had altered it.
    for (bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        PDatabase* copy = roundTrip(source, binary, binary ? "blocks.bin.pssg" : "blocks.xml.pssg");
        ASSERT_NE(nullptr, copy);
        auto* loaded = static_cast<PDataBlock*>(copy->link("mesh"));
        ASSERT_NE(nullptr, loaded);
        ASSERT_EQ(3u, loaded->getStreamCount());
        for (uint32_t i = 0; i < 3; ++i)
        {
            // Comparing pointers is enough for the render types: a loaded stream must refer to the
            // same static object as the source stream, not to a copy with an equal name.
            EXPECT_EQ(mesh->getStream(i)->m_renderType, loaded->getStream(i)->m_renderType);
            EXPECT_EQ(mesh->getStream(i)->m_dataType, loaded->getStream(i)->m_dataType);
            EXPECT_EQ(mesh->getStream(i)->m_offset, loaded->getStream(i)->m_offset);
            EXPECT_EQ(20u, loaded->getStream(i)->m_stride);
        }
        EXPECT_EQ(3u, loaded->getElementCount());
        EXPECT_EQ(bytesOf(mesh), bytesOf(loaded)) << "memory order again after the file's big-endian";

        auto* loadedBare = static_cast<PDataBlock*>(copy->link("bare"));
        ASSERT_NE(nullptr, loadedBare);
        // The missing buffer must survive the trip as a state of its own. The block still reports
        // 64 bytes and its stream, while getData stays null.
        EXPECT_FALSE(loadedBare->hasLocalData());
        EXPECT_EQ(nullptr, loadedBare->getData());
        EXPECT_EQ(64u, loadedBare->getSize());
        EXPECT_EQ(&PRenderDataType::s_bonesWeights, loadedBare->getStream(0)->m_renderType);
    }
}

TEST_F(PSSGDataBlockTest, FilesHoldComponentsBigEndian)
{
    PDataBlock* block = make<PDataBlock>("order");
    const PDataBlockStreamType streams[] = {{&PRenderDataType::s_st, type(PDATATYPE_USHORT2)},
                                            {&PRenderDataType::s_bonesIndices, type(PDATATYPE_UINT)},
                                            {&PRenderDataType::s_color, type(PDATATYPE_UCHAR4)}};
    // One element holds 4 + 4 + 4 = 12 bytes, with the streams at 0, 4 and 8. Component sizes of
    // two, four and one byte show that the swap goes by component and not by stream: the ushort2
    // becomes 1 2 3 4, not 3 4 1 2.
    ASSERT_EQ(PE_RESULT_NO_ERROR, block->initStreams(1, 3, streams));
    const uint16_t st[2] = {0x0102, 0x0304};
    const uint32_t index = 0x0A0B0C0D;
    const unsigned char colour[4] = {0x11, 0x22, 0x33, 0x44};
    unsigned char* bytes = static_cast<unsigned char*>(block->getData());
    std::memcpy(bytes, st, 4);
    std::memcpy(bytes + 4, &index, 4);
    std::memcpy(bytes + 8, colour, 4);
    // Taken before either save, so the last check covers the binary and the XML writer together.
    const std::vector<unsigned char> before = bytesOf(block);

    EXPECT_TRUE(contains(save(m_database, true), {1, 2, 3, 4, 0xA, 0xB, 0xC, 0xD, 0x11, 0x22, 0x33, 0x44}));
    const std::vector<char> xml = save(m_database, false);
    // The XML form writes bytes as lower-case hex without leading zeros, each followed by a space,
    // so 0x0A appears as "a".
    EXPECT_NE(std::string::npos, std::string(xml.begin(), xml.end()).find("1 2 3 4 a b c d 11 22 33 44 "));
    EXPECT_EQ(before, bytesOf(block)) << "saving converts a copy, not the block";
}

// Swapping must go by bytes covered, not by streams or elements visited, because streams may
// overlap or repeat. Each case fills a block with its own offsets, converts it once against the
// expected order, then converts it again to get the start back.
TEST_F(PSSGDataBlockTest, ByteOrderConversionSwapsEachByteOnce)
{
    const PDataTypeInfo* u16 = type(PDATATYPE_USHORT);
    const PDataTypeInfo* u32 = type(PDATATYPE_UINT);
    PRenderDataType* vertex = &PRenderDataType::s_vertex;
    struct Case
    {
        const char* m_name;
        uint32_t m_elementCount;
        uint32_t m_size;
        std::vector<PDataBlockStreamDefinition> m_streams;
        std::vector<unsigned char> m_expected; // the bytes 0, 1, 2 ... after one conversion
    };
    // A stream reads as render type, data type, stride, offset. In the interleaved case the ushort
    // covers bytes 0-1 and 6-7 and the uint covers 2-5 and 8-11. In the nested view, swapping the
    // ushort at offset 2 again would turn 3 2 1 0 into 3 2 0 1. With stride 0, all 1000 elements
    // share one ushort, and an even number of swaps would cancel out to 0 1 instead of the
    // expected 1 0.
    const Case cases[] = {
        {"interleaved", 2, 12, {{vertex, u16, 6, 0}, {vertex, u32, 6, 2}}, {1, 0, 5, 4, 3, 2, 7, 6, 11, 10, 9, 8}},
        {"two views of the same words",
         2,
         8,
         {{vertex, type(PDATATYPE_FLOAT), 4, 0}, {vertex, u32, 4, 0}},
         {3, 2, 1, 0, 7, 6, 5, 4}},
        {"a view inside another's words", 2, 8, {{vertex, u32, 4, 0}, {vertex, u16, 4, 2}}, {3, 2, 1, 0, 7, 6, 5, 4}},
        {"planar streams", 2, 8, {{vertex, u16, 2, 0}, {vertex, u16, 2, 4}}, {1, 0, 3, 2, 5, 4, 7, 6}},
        {"stride 0 over an even count", 1000, 2, {{vertex, u16, 0, 0}}, {1, 0}},
        {"bytes are left alone", 2, 8, {{vertex, type(PDATATYPE_UCHAR4), 4, 0}}, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    int32_t number = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        const std::string name = "layout" + std::to_string(number++);
        PDataBlock* block = makeLayout(name.c_str(), c.m_elementCount, c.m_size, c.m_streams);
        void* bytes = block->getData();
        const std::vector<unsigned char> original = bytesOf(block);
        ASSERT_EQ(PE_RESULT_NO_ERROR, block->swapByteOrder(bytes));
        EXPECT_EQ(c.m_expected, bytesOf(block));
        // The conversion is its own inverse, so the same call serves for both directions between
        // memory and file order.
        ASSERT_EQ(PE_RESULT_NO_ERROR, block->swapByteOrder(bytes));
        EXPECT_EQ(original, bytesOf(block)) << "twice restores";
    }

    // A stream past the end is refused and nothing is touched.
    PDataBlock* outside = makeLayout("outside", 2, 8, {{vertex, u16, 4, 0}, {vertex, u32, 4, 2}});
    const std::vector<unsigned char> untouched = bytesOf(outside);
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, outside->checkLayout());
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, outside->swapByteOrder(outside->getData()));
    EXPECT_EQ(untouched, bytesOf(outside));
    // This layout is itself invalid, yet the null pointer is what gets reported, so the pointer is
    // checked before the layout.
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, outside->swapByteOrder(nullptr));
    // Nor is it written: the file would not load again.
    PMemoryStream stream(0, PSTREAM_OUTPUT);
    // A single block with a bad layout fails the save of the whole database; it is not skipped.
    EXPECT_NE(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(m_database, &stream, true, nullptr, nullptr, -1));
}

TEST_F(PSSGDataBlockTest, FilesAreReadAsTheyStand)
{
    // Two views of one word are converted once; an unregistered render type
    // reads as "NULL"; without local data the size is not bounded by the
    // file (the data is not in it).
    PDatabase* database =
        loadXml("<LIBRARY type=\"RENDERINTERFACEBOUND\" >\n"
                "<DATABLOCK streamCount=\"2\" size=\"4\" elementCount=\"1\" id=\"views\" >\n"
                "<DATABLOCKSTREAM renderType=\"Glow\" dataType=\"uint\" offset=\"0\" stride=\"4\" />\n"
                "<DATABLOCKSTREAM renderType=\"Vertex\" dataType=\"float\" offset=\"0\" stride=\"4\" />\n"
                "<DATABLOCKDATA >\n1 2 3 4 </DATABLOCKDATA>\n</DATABLOCK>\n"
                "<DATABLOCK streamCount=\"1\" size=\"2000000000\" elementCount=\"1\" localData=\"0\" id=\"remote\" >\n"
                "<DATABLOCKSTREAM dataType=\"float4\" offset=\"0\" stride=\"16\" />\n</DATABLOCK>\n"
                "</LIBRARY>\n");
    ASSERT_NE(nullptr, database);
    auto* views = static_cast<PDataBlock*>(database->link("views"));
    ASSERT_NE(nullptr, views);
    uint32_t word = 0;
    // The file bytes 1 2 3 4 are big-endian for 0x01020304. If both views converted the word, a
    // little-endian machine would read 0x04030201.
    std::memcpy(&word, views->getData(), 4);
    EXPECT_EQ(0x01020304u, word);
    EXPECT_EQ(&PRenderDataType::s_null, views->getStream(0)->m_renderType);
    auto* remote = static_cast<PDataBlock*>(database->link("remote"));
    // The second block's stream has no renderType attribute, and the block still loads. Its two
    // billion bytes are only a recorded number here, since no buffer is taken for them.
    ASSERT_NE(nullptr, remote);
    EXPECT_EQ(nullptr, remote->getData());
    EXPECT_EQ(2000000000u, remote->getSize());
}

TEST_F(PSSGDataBlockTest, MalformedFilesAreRefused)
{
    // This stream and the eight data bytes below fit a block of two uint elements exactly, so a
    // case that uses them is refused for the one thing it changes.
    const std::string stream = "<DATABLOCKSTREAM dataType=\"uint\" offset=\"0\" stride=\"4\" />\n";
    const std::string data = "<DATABLOCKDATA >\n1 2 3 4 5 6 7 8 </DATABLOCKDATA>\n";
    struct Case
    {
        const char* m_name;
        std::string m_element;
    };
    // The wrapping stride is the subtle case: -1 read as 32 bits is 0xFFFFFFFF, so the third
    // element would end at 2 * 0xFFFFFFFF + 4, which wraps to 2 and seems to fit in 8 bytes. The
    // end of a stream therefore needs wider arithmetic. The oversized size and stream count must
    // be refused against the length of the file, before memory is taken for them.
    const Case cases[] = {
        {"short data", "<DATABLOCK streamCount=\"1\" size=\"12\" elementCount=\"3\" id=\"b\" >\n" + stream +
                           "<DATABLOCKDATA >\n1 2 3 4 </DATABLOCKDATA>\n"},
        {"no data", "<DATABLOCK streamCount=\"1\" size=\"8\" elementCount=\"2\" id=\"b\" >\n" + stream},
        {"size beyond the file",
         "<DATABLOCK streamCount=\"1\" size=\"2000000000\" elementCount=\"2\" id=\"b\" >\n" + stream + data},
        {"stream count beyond the file",
         "<DATABLOCK streamCount=\"100000\" size=\"8\" elementCount=\"2\" id=\"b\" >\n" + stream + data},
        {"fewer streams than counted",
         "<DATABLOCK streamCount=\"2\" size=\"8\" elementCount=\"2\" id=\"b\" >\n" + stream + data},
        {"stream outside the block", "<DATABLOCK streamCount=\"1\" size=\"8\" elementCount=\"2\" id=\"b\" >\n"
                                     "<DATABLOCKSTREAM dataType=\"uint\" offset=\"6\" stride=\"4\" />\n" +
                                         data},
        {"stride that wraps 32 bits", "<DATABLOCK streamCount=\"1\" size=\"8\" elementCount=\"3\" id=\"b\" >\n"
                                      "<DATABLOCKSTREAM dataType=\"uint\" offset=\"0\" stride=\"-1\" />\n" +
                                          data},
        {"unknown data type", "<DATABLOCK streamCount=\"1\" size=\"8\" elementCount=\"2\" id=\"b\" >\n"
                              "<DATABLOCKSTREAM dataType=\"float5\" offset=\"0\" stride=\"4\" />\n" +
                                  data},
        {"stream without stride", "<DATABLOCK streamCount=\"1\" size=\"8\" elementCount=\"2\" id=\"b\" >\n"
                                  "<DATABLOCKSTREAM dataType=\"uint\" offset=\"0\" />\n" +
                                      data},
        {"no size", "<DATABLOCK streamCount=\"1\" elementCount=\"2\" id=\"b\" >\n" + stream + data},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // The strings in the table leave the block element open, and the closing tags are added
        // here. A bad block refuses the whole file, so no database comes back.
        EXPECT_EQ(nullptr,
                  loadXml("<LIBRARY type=\"RENDERINTERFACEBOUND\" >\n" + c.m_element + "</DATABLOCK>\n</LIBRARY>\n"));
    }

    // A binary file cut anywhere is refused without reading past the cut.
    makeMesh("mesh", m_database);
    const std::vector<char> file = save(m_database, true);
    // The loop stops short of the full length, because the complete file is valid and would load.
    // Steps of 5 make the cuts fall at varying places within the four-byte fields.
    for (size_t cut = 8; cut < file.size(); cut += 5)
    {
        SCOPED_TRACE(cut);
        const std::string name = "cut" + std::to_string(cut) + ".pssg";
        // The vector holds exactly the bytes before the cut, so a read beyond it would leave the
        // allocation, where a memory checker can notice it.
        EXPECT_EQ(nullptr, load(name.c_str(), std::vector<char>(file.begin(), file.begin() + std::ptrdiff_t(cut))));
    }
}

TEST_F(PSSGDataBlockTest, CloneCopiesLayoutAndData)
{
    PDataBlock* mesh = makeMesh("mesh", m_database);
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto* copy = static_cast<PDataBlock*>(mesh->cloneObject(nullptr, nullptr, &result, "meshcopy"));
    ASSERT_NE(nullptr, copy) << result;
    ASSERT_EQ(3u, copy->getStreamCount());
    EXPECT_EQ(&PRenderDataType::s_st, copy->getStream(2)->m_renderType);
    EXPECT_EQ(3u, copy->getElementCount());
    // The clone needs its own buffer with equal contents; sharing one would let an edit to either
    // block change both.
    EXPECT_NE(mesh->getData(), copy->getData());
    EXPECT_EQ(bytesOf(mesh), bytesOf(copy));

    PDataBlock* made = PDataBlock::create(m_database, "made", &result);
    ASSERT_NE(nullptr, made) << result;
    EXPECT_EQ(made, m_database->link("made"));
    // With no database there is nothing to hold the block, so create returns null and gives the
    // reason through the result argument, replacing the success left there by the call before.
    EXPECT_EQ(nullptr, PDataBlock::create(nullptr, "none", &result));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, result);
}

} // namespace
