/*
 * Exercises render data sources: the streams, data blocks, index source and packet lists they
 * hold, from creation through saving, loading and cloning to destruction. Two fixture helpers
 * build an interleaved mesh and an index source that has no owner yet, and the tests then follow
 * ownership through getOwnerObject and lookups by name in the database. Saved sources are compared
 * with the copy roundTrip returns, while hand-written XML goes to loadXml, which has to answer
 * null for broken input. Refused calls are checked by their result code and often by the state
 * they leave behind.
 */
#include "scenegraph/renderdata/PSSGRenderDataSource.h"

#include "tests/scenegraph/PSSGRenderDataTestSupport.h"

#include "scenegraph/renderdata/PSSGRenderDeviceBound.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace RenderDataTest;

class PSSGRenderDataSourceTest : public RenderDataFixture
{
protected:
    // Vertex float3, Normal float3 and ST float2 interleaved over elements.
    PResult makeMesh(PRenderDataSource* source, uint32_t elements = 4)
    {
        // The order here fixes the sub-streams and the layout: Vertex, Normal and ST become 0, 1
        // and 2, and 12 + 12 + 8 bytes give one element of 32 bytes, or 8 floats.
        const PDataBlockStreamCode streams[] = {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex},
                                                {PDATATYPE_FLOAT3, &PRenderDataType::s_normal},
                                                {PDATATYPE_FLOAT2, &PRenderDataType::s_st}};
        return source->createInterleavedStreams(3, streams, elements);
    }

    // An index source of ushort indices, not owned yet.
    PRenderIndexSource* makeIndices(const char* name, std::vector<uint16_t> indices, PDatabase* database = nullptr)
    {
        PRenderIndexSource* indexSource = make<PRenderIndexSource>(name, database);
        // The format comes first because it sets the count and gives the memory that the copy
        // below writes to.
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  indexSource->setFormat(type(PDATATYPE_USHORT), uint32_t(indices.size()), PE_PRIMITIVE_TRIANGLES));
        std::memcpy(indexSource->getData(), indices.data(), indices.size() * sizeof(uint16_t));
        EXPECT_EQ(PE_RESULT_NO_ERROR, indexSource->computeIndexRange());
        return indexSource;
    }

    static std::vector<uint32_t> listOf(const PRenderDataSource* source, uint32_t list)
    {
        // A missing list gives an empty vector, so a comparison fails instead of reading through
        // null.
        const uint32_t* values = source->getPacketList(list);
        return values != nullptr ? std::vector<uint32_t>(values, values + source->getPacketCount())
                                 : std::vector<uint32_t>();
    }
};

TEST_F(PSSGRenderDataSourceTest, SetStreamCountMakesOwnedStreamsWithBlocksOfTheirOwn)
{
    PRenderDataSource* source = make<PRenderDataSource>("source");
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setStreamCount(2, false));
    // Without keep, the first two streams are destroyed and three new ones made, so three streams
    // remain beside 2 + 3 = 5 blocks.
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setStreamCount(3, false));
    EXPECT_EQ(3u, m_database->getObjectCount(&PRenderStream::s_element)) << "streams not kept are destroyed";
    EXPECT_EQ(5u, m_database->getObjectCount(&PDataBlock::s_element)) << "their blocks stay";
    ASSERT_EQ(3u, source->getStreamCount());
    for (uint32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        PRenderStream* stream = source->getStream(i);
        ASSERT_NE(nullptr, stream);
        EXPECT_EQ(source, stream->getOwnerObject());
        EXPECT_EQ(m_database, stream->getDatabase());
        ASSERT_NE(nullptr, stream->getDataBlock());
        EXPECT_EQ(0, stream->getSubStream());
        EXPECT_EQ(1u, stream->getDataBlock()->getStreamCount());
        for (uint32_t j = 0; j < i; ++j)
            EXPECT_NE(source->getStream(j)->getDataBlock(), stream->getDataBlock());
    }

    // Growing with keep adds after the kept streams; shrinking to the
    // inline slot keeps the first and destroys the rest.
    PRenderStream* first = source->getStream(0);
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setStreamCount(4, true));
    EXPECT_EQ(first, source->getStream(0));
    EXPECT_NE(nullptr, source->getStream(3));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->resizeStreams(1, true));
    EXPECT_EQ(first, source->getStream(0));
    EXPECT_EQ(1u, m_database->getObjectCount(&PRenderStream::s_element));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, source->resizeStreams(PRenderDataSource::c_maxStreams + 1, true));
    EXPECT_EQ(1u, source->getStreamCount());
}

TEST_F(PSSGRenderDataSourceTest, InterleavedStreamsShareOneBlock)
{
    PRenderDataSource* source = make<PRenderDataSource>("source");
    const PDataBlockStreamCode two[] = {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex},
                                        {PDATATYPE_FLOAT2, &PRenderDataType::s_st}};
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->createInterleavedStreams(2, two, 4));
    PDataBlock* block = source->getStream(0)->getDataBlock();
    ASSERT_NE(nullptr, block);
    // A float3 and a float2 take 12 + 8 = 20 bytes, and four elements 80.
    EXPECT_EQ(20u, block->getStream(0)->m_stride);
    EXPECT_EQ(80u, block->getSize());
    EXPECT_EQ(block, source->getStream(1)->getDataBlock());
    EXPECT_EQ(0, source->getStream(0)->getSubStream());
    EXPECT_EQ(1, source->getStream(1)->getSubStream());

    // Refused lists leave the source as it was.
    PRenderStream* kept = source->getStream(0);
    // The bad type code follows a valid entry, so the whole list has to be checked before the
    // source is changed; checking entry by entry while building would already have altered the
    // first stream.
    const PDataBlockStreamCode unknown[] = {{PDATATYPE_FLOAT3, &PRenderDataType::s_vertex},
                                            {250, &PRenderDataType::s_st},
                                            {PDATATYPE_FLOAT, &PRenderDataType::s_color}};
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, source->createInterleavedStreams(3, unknown, 4));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, source->createInterleavedStreams(3, nullptr, 4));
    EXPECT_EQ(2u, source->getStreamCount());
    EXPECT_EQ(kept, source->getStream(0));
    EXPECT_EQ(block, kept->getDataBlock());

    // Old streams move to the new block with the new streams.
    ASSERT_EQ(PE_RESULT_NO_ERROR, makeMesh(source));
    // The stream object survives and is pointed at the new block, so a held stream pointer stays
    // good while a held block pointer no longer names its data.
    EXPECT_EQ(kept, source->getStream(0));
    EXPECT_NE(block, kept->getDataBlock());
    struct Case
    {
        PRenderDataType* m_type;
        uint32_t m_start;
        uint32_t m_found;
    };
    // The search runs from the start index and answers the stream's index, or the stream count, 3,
    // when nothing matches. Vertex sits at 0, so a start of 1 misses it; a start of 3 is already
    // past the end; no stream here has the s_color type.
    const Case cases[] = {
        {&PRenderDataType::s_st, 0, 2},     {&PRenderDataType::s_st, 3, 3},    {&PRenderDataType::s_vertex, 1, 3},
        {&PRenderDataType::s_normal, 0, 1}, {&PRenderDataType::s_color, 0, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.m_found, source->findStreamByRenderType(c.m_type, c.m_start)) << c.m_type->getName();
}

TEST_F(PSSGRenderDataSourceTest, PacketListsAndSources)
{
    PRenderDataSource* source = make<PRenderDataSource>("source");
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setStreamCount(1, false));
    // The arguments are the packet count and the list count. Zero for either is refused, and so is
    // UINT32_MAX packets in four lists, whose total no longer fits in 32 bits.
    EXPECT_EQ(PE_RESULT_EMPTY_ARGUMENT, source->setPackets(0, 2));
    EXPECT_EQ(PE_RESULT_EMPTY_ARGUMENT, source->setPackets(5, 0));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, source->setPackets(UINT32_MAX, 4));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPackets(5, 2));

    // Two zeroed lists with room for eight entries each, 128-byte aligned.
    EXPECT_EQ(8, source->getPacketList(1) - source->getPacketList(0));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(source->getPacketList(0)) % PRenderDataSource::c_packetAlignment);
    EXPECT_EQ(std::vector<uint32_t>(5, 0), listOf(source, 0));
    EXPECT_EQ(PRenderDataSource::c_noPacketSource, source->getPacketSource(0));

    const uint32_t values[] = {3, 9, 1, 0, 2};
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPacketList(0, values));
    // The largest value is worked out when the list is set: of 3, 9, 1, 0 and 2 it is 9.
    EXPECT_EQ(9u, source->getMaxElementCount(0));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->fillPacketList(1, 7));
    EXPECT_EQ(std::vector<uint32_t>(5, 7), listOf(source, 1));
    EXPECT_EQ(7u, source->getMaxElementCount(1));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, source->setPacketList(0, nullptr));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, source->setPacketList(2, values));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, source->fillPacketList(2, 1));

    // Packet sources follow the stream slots when they grow.
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPacketSource(0, 1));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, source->setPacketSource(2, 0));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, source->setPacketSource(0, 2));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setStreamCount(3, true));
    // The kept slot still names list 1, while a slot added by growing starts with no packet
    // source.
    EXPECT_EQ(1u, source->getPacketSource(0));
    EXPECT_EQ(PRenderDataSource::c_noPacketSource, source->getPacketSource(2));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPacketSource(2, 0));
    EXPECT_EQ(0u, source->getPacketSource(2));
}

TEST_F(PSSGRenderDataSourceTest, RoundTripsWithIndicesStreamsAndPacketsInBothForms)
{
    PDatabase* database = makeDatabase("mesh.pssg");
    PRenderDataSource* source = make<PRenderDataSource>("segment", database);
    ASSERT_EQ(PE_RESULT_NO_ERROR, makeMesh(source));
    // The index source is made in the same database as the mesh, so that the source owns it and it
    // is saved along with it.
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setIndexSource(makeIndices("indices", {0, 1, 2, 2, 1, 3}, database)));
    source->setPrimitive(PE_PRIMITIVE_TRIANGLES);
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPackets(3, 2));
    const uint32_t values[] = {4, 1, 6};
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPacketList(1, values));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPacketSource(2, 1));
    float* data = static_cast<float*>(source->getStream(0)->getDataBlock()->getData());
    // Four elements of eight floats fill the block. Multiples of 0.5 are exact in binary and short
    // in decimal, so the XML form can carry them without rounding and memcmp is a fair check.
    for (uint32_t i = 0; i < 4 * 8; ++i)
        data[i] = float(i) * 0.5f;

    for (bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        PDatabase* copy = roundTrip(database, binary, binary ? "mesh.bin.pssg" : "mesh.xml.pssg");
        ASSERT_NE(nullptr, copy);
        auto* loaded = dynamic_cast<PRenderDataSource*>(copy->link("segment"));
        ASSERT_NE(nullptr, loaded);
        EXPECT_EQ(PE_PRIMITIVE_TRIANGLES, loaded->getPrimitive());
        ASSERT_NE(nullptr, loaded->getIndexSource());
        EXPECT_EQ(loaded, loaded->getIndexSource()->getOwnerObject());
        EXPECT_EQ(6u, loaded->getIndexSource()->getCount());
        ASSERT_EQ(3u, loaded->getStreamCount());
        for (uint32_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(source->getStream(i)->getRenderType(), loaded->getStream(i)->getRenderType());
            EXPECT_EQ(loaded, loaded->getStream(i)->getOwnerObject());
            // Pointers differ between databases, so the block is looked up in the copy by its
            // name; the three streams have to share that one block there as well.
            EXPECT_EQ(copy->link(source->getStream(0)->getDataBlock()->getName()),
                      loaded->getStream(i)->getDataBlock());
        }
        EXPECT_EQ(0, std::memcmp(data, loaded->getStream(2)->getDataBlock()->getData(), 4 * 8 * sizeof(float)));
        EXPECT_EQ(std::vector<uint32_t>(values, values + 3), listOf(loaded, 1));
        EXPECT_EQ(6u, loaded->getMaxElementCount(1));
        EXPECT_EQ(1u, loaded->getPacketSource(2));
        EXPECT_EQ(PRenderDataSource::c_noPacketSource, loaded->getPacketSource(0));

        // The source takes what it owns with it.
        const std::string streamName = loaded->getStream(1)->getName();
        delete loaded;
        EXPECT_EQ(nullptr, copy->link(streamName.c_str()));
        EXPECT_EQ(nullptr, copy->link("indices"));
    }
}

TEST_F(PSSGRenderDataSourceTest, MalformedSourcesAreRefused)
{
    // This text opens the second library and leaves it open; the file helper adds the source
    // element and the closing tag.
    const std::string block = "<LIBRARY type=\"RENDERINTERFACEBOUND\" >\n"
                              "<DATABLOCK streamCount=\"1\" size=\"4\" elementCount=\"1\" id=\"b\" >\n"
                              "<DATABLOCKSTREAM renderType=\"Vertex\" dataType=\"float\" offset=\"0\" stride=\"4\" />\n"
                              "<DATABLOCKDATA >\n00 00 00 00 </DATABLOCKDATA>\n</DATABLOCK>\n</LIBRARY>\n"
                              "<LIBRARY type=\"RENDERDATASOURCE\" >\n";
    const std::string stream = "<RENDERSTREAM dataBlock=\"#b\" subStream=\"0\" id=\"s\" >\n</RENDERSTREAM>\n";
    const std::string list = "<RENDERDATASOURCEPACKETS maxElementCount=\"2\" >\n2 1 </RENDERDATASOURCEPACKETS>\n";
    auto file = [&](const std::string& start, const std::string& children)
    { return block + "<RENDERDATASOURCE " + start + "id=\"r\" >\n" + children + "</RENDERDATASOURCE>\n</LIBRARY>\n"; };

    // A packet count without a packet-list count loads without packets.
    PDatabase* loaded = loadXml(file("streamCount=\"1\" packetCount=\"2\" primitive=\"lines\" ", stream));
    ASSERT_NE(nullptr, loaded);
    auto* source = dynamic_cast<PRenderDataSource*>(loaded->link("r"));
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(0u, source->getPacketListCount());
    EXPECT_EQ(PE_PRIMITIVE_LINES, source->getPrimitive());
    // The complete form has to load: one list of two packets, values 2 and 1 with a maximum of 2,
    // and packet source 0. This shows that the refusals below come from the part each case breaks.
    ASSERT_NE(nullptr, loadXml(file("streamCount=\"1\" packetCount=\"2\" packetListCount=\"1\" ",
                                    stream + list + "<RENDERDATAPACKETSOURCE packetSource=\"0\" />\n")));

    struct Case
    {
        const char* m_name;
        std::string m_start;
        std::string m_children;
    };
    const std::string packets = "packetCount=\"2\" packetListCount=\"1\" ";
    // The counts catch different slips. A count of -1 read as unsigned would become 4294967295,
    // 60000 streams are far more than a few hundred bytes of XML can describe, and 100000 lists of
    // 100000 packets make ten billion entries, which would wrap in 32 bits. With one packet list,
    // 0 is the only valid packet source, so 3 and -2 both fail.
    const Case cases[] = {
        {"no streamCount", "", stream},
        {"negative streamCount", "streamCount=\"-1\" ", ""},
        {"more streams than present", "streamCount=\"2\" ", stream},
        {"a count the file cannot hold", "streamCount=\"60000\" ", stream},
        {"a block in a stream slot", "streamCount=\"1\" ",
         "<DATABLOCK streamCount=\"0\" size=\"0\" elementCount=\"0\" id=\"x\" >\n</DATABLOCK>\n"},
        {"packet source beyond the lists", "streamCount=\"1\" " + packets,
         stream + list + "<RENDERDATAPACKETSOURCE packetSource=\"3\" />\n"},
        {"negative packet source", "streamCount=\"1\" " + packets,
         stream + list + "<RENDERDATAPACKETSOURCE packetSource=\"-2\" />\n"},
        {"no packet source", "streamCount=\"1\" " + packets, stream + list},
        {"no maxElementCount", "streamCount=\"1\" " + packets,
         stream + "<RENDERDATASOURCEPACKETS >\n2 1 </RENDERDATASOURCEPACKETS>\n"},
        {"short packet list", "streamCount=\"1\" " + packets,
         stream + "<RENDERDATASOURCEPACKETS maxElementCount=\"2\" >\n2 </RENDERDATASOURCEPACKETS>\n"},
        {"packet lists beyond the file", "streamCount=\"1\" packetCount=\"100000\" packetListCount=\"100000\" ",
         stream + list},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        EXPECT_EQ(nullptr, loadXml(file(c.m_start, c.m_children)));
    }
}

TEST_F(PSSGRenderDataSourceTest, ObjectsDestroyedOnTheirOwnLeaveNoDanglingSlots)
{
    PRenderDataSource* source = make<PRenderDataSource>("source");
    ASSERT_EQ(PE_RESULT_NO_ERROR, makeMesh(source));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setIndexSource(makeIndices("indices", {0, 1, 2})));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPackets(1, 1));
    // Set on the stream after the one about to be deleted, so the file has to move it along with
    // its stream.
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPacketSource(2, 0));
    // Deleting a stream or index source directly has to clear the owner's slot. The slot itself
    // stays, so ST is still found at index 2 and indices held elsewhere do not shift.
    delete source->getStream(1);
    delete source->getIndexSource();
    EXPECT_EQ(nullptr, source->getStream(1));
    EXPECT_EQ(nullptr, source->getIndexSource());
    EXPECT_NE(nullptr, source->getStream(2));

    // The empty slot is left out of the file, with its packet source.
    PDatabase* copy = roundTrip(m_database, true, "holes.pssg");
    ASSERT_NE(nullptr, copy);
    auto* loaded = dynamic_cast<PRenderDataSource*>(copy->link("source"));
    ASSERT_NE(nullptr, loaded);
    // Slots 0 and 2 are written and slot 1 is skipped, so ST loads at index 1 and its packet
    // source, list 0, comes with it.
    ASSERT_EQ(2u, loaded->getStreamCount());
    EXPECT_EQ(&PRenderDataType::s_st, loaded->getStream(1)->getRenderType());
    EXPECT_EQ(0u, loaded->getPacketSource(1));
}

TEST_F(PSSGRenderDataSourceTest, IndexSourcesHaveOneOwner)
{
    PRenderDataSource* first = make<PRenderDataSource>("first");
    PRenderDataSource* second = make<PRenderDataSource>("second");
    PRenderIndexSource* indices = makeIndices("indices", {0, 1, 2});
    ASSERT_EQ(PE_RESULT_NO_ERROR, first->setIndexSource(indices));
    EXPECT_EQ(first, indices->getOwnerObject());
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, second->setIndexSource(indices));
    EXPECT_EQ(nullptr, second->getIndexSource());

    // Replaced, it loses its owner but stays in the database.
    ASSERT_EQ(PE_RESULT_NO_ERROR, first->setIndexSource(nullptr));
    EXPECT_EQ(nullptr, indices->getOwnerObject());
    EXPECT_EQ(indices, m_database->link("indices"));

    // One of another database is used but not owned, nor destroyed.
    PDatabase* other = makeDatabase("other.pssg");
    PRenderIndexSource* foreign = makeIndices("foreign", {0}, other);
    ASSERT_EQ(PE_RESULT_NO_ERROR, second->setIndexSource(foreign));
    // Ownership needs a common database. The source only points at this one, so deleting the
    // source must leave it in place.
    EXPECT_EQ(nullptr, foreign->getOwnerObject());
    delete second;
    EXPECT_EQ(foreign, other->link("foreign"));
}

TEST_F(PSSGRenderDataSourceTest, CloneOwnsCopiesOfIndicesAndStreams)
{
    PRenderDataSource* source = make<PRenderDataSource>("source");
    ASSERT_EQ(PE_RESULT_NO_ERROR, makeMesh(source));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setIndexSource(makeIndices("indices", {0, 1, 2})));
    source->setPrimitive(PE_PRIMITIVE_POINTS);
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPackets(2, 1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->fillPacketList(0, 5));
    // Just one of the three streams gets a packet source, so the clone is checked for both a set
    // and an unset slot.
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setPacketSource(1, 0));

    // Starts as an error so that the failure message is not misleading if cloning never writes it.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto* copy = dynamic_cast<PRenderDataSource*>(source->cloneObject(nullptr, nullptr, &result, "copy"));
    ASSERT_NE(nullptr, copy) << result;
    EXPECT_EQ(PE_PRIMITIVE_POINTS, copy->getPrimitive());
    ASSERT_NE(nullptr, copy->getIndexSource());
    EXPECT_NE(source->getIndexSource(), copy->getIndexSource());
    EXPECT_EQ(copy, copy->getIndexSource()->getOwnerObject());
    ASSERT_EQ(3u, copy->getStreamCount());
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_NE(source->getStream(i), copy->getStream(i));
        EXPECT_EQ(copy, copy->getStream(i)->getOwnerObject());
        // The streams are new but their data blocks are shared with the original, so writing
        // vertex data through the clone changes both.
        EXPECT_EQ(source->getStream(i)->getDataBlock(), copy->getStream(i)->getDataBlock());
    }
    EXPECT_EQ(std::vector<uint32_t>(2, 5), listOf(copy, 0));
    EXPECT_EQ(PRenderDataSource::c_noPacketSource, copy->getPacketSource(0));
    EXPECT_EQ(0u, copy->getPacketSource(1));
}

TEST_F(PSSGRenderDataSourceTest, PlatformDataOfIndicesAndBlocks)
{
    PRenderDataSource* source = make<PRenderDataSource>("source");
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setStreamCount(2, false));
    PRenderIndexSource* indices = makeIndices("indices", {0, 1, 2});
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setIndexSource(indices));
    const std::vector<PRenderDeviceBound*> expected = {indices, source->getStream(0)->getDataBlock(),
                                                       source->getStream(1)->getDataBlock()};

    // It has no base class, so preparePlatformData must be a template that asks only for a
    // getPlatformData taking an object and a mask. The recorder notes both arguments in call
    // order.
    struct RecordingInterface
    {
        void getPlatformData(PRenderDeviceBound* object, uint32_t dirtyMask)
        {
            m_objects.push_back(object);
            m_masks.push_back(dirtyMask);
        }
        std::vector<PRenderDeviceBound*> m_objects;
        std::vector<uint32_t> m_masks;
    } renderInterface;
    source->preparePlatformData(renderInterface);
    EXPECT_EQ(expected, renderInterface.m_objects);
    EXPECT_EQ(std::vector<uint32_t>(3, 7), renderInterface.m_masks);

    std::vector<uint8_t> counters;
    for (PRenderDeviceBound* object : expected)
    {
        // The flags are cleared and the counter read afterwards, so neither the earlier state nor
        // the clearing itself can pass for the work of releasePlatformData.
        object->setDirtyFlags(0);
        counters.push_back(object->getChangeCounter());
    }
    source->releasePlatformData();
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(3, expected[i]->getDirtyFlags());
        EXPECT_NE(counters[i], expected[i]->getChangeCounter());
    }
}

} // namespace
