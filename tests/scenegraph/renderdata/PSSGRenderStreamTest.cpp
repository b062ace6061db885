/*
 * Checks that a render stream is a view of one sub-stream of a data block: it holds the block and
 * an index, and its types and data address follow from the two. The fixture builds a block with
 * positions at index 0 and normals at index 1, and the tests bind streams to it with setDataBlock.
 * Saving, loading and cloning must keep both the link and the index, and files lacking either are
 * refused.
 */
#include "scenegraph/renderdata/PSSGRenderStream.h"

#include "tests/scenegraph/PSSGRenderDataTestSupport.h"

namespace
{
using namespace RenderDataTest;

class PSSGRenderStreamTest : public RenderDataFixture
{
protected:
    // Vertex float3 and Normal float3 over four elements.
    PDataBlock* makeBlock(const char* name, PDatabase* database = nullptr)
    {
        PDataBlock* block = make<PDataBlock>(name, database);
        // The order here decides the sub-stream numbers that the tests use: 0 for the vertex
        // stream, 1 for the normal stream.
        const PDataBlockStreamType streams[] = {{&PRenderDataType::s_vertex, type(PDATATYPE_FLOAT3)},
                                                {&PRenderDataType::s_normal, type(PDATATYPE_FLOAT3)}};
        EXPECT_EQ(PE_RESULT_NO_ERROR, block->initStreams(4, 2, streams));
        return block;
    }
};

TEST_F(PSSGRenderStreamTest, TypesFollowTheBlockStream)
{
    PDataBlock* block = makeBlock("block");
    PRenderStream* stream = make<PRenderStream>("stream");
    // An unbound stream answers with the address of the null type and not with a null pointer, so
    // the result can be compared with other types directly.
    EXPECT_EQ(&PRenderDataType::s_null, stream->getRenderType()) << "no block yet";
    EXPECT_EQ(-1, stream->getSubStream());
    struct Case
    {
        int32_t m_subStream;
        PRenderDataType* m_renderType;
        PDataTypeCode m_dataType;
    };
    // An index outside the block, whether 2 or -1, is still accepted by setDataBlock; it shows
    // only later, when the types come back as the null ones.
    const Case cases[] = {
        {0, &PRenderDataType::s_vertex, PDATATYPE_FLOAT3},
        {1, &PRenderDataType::s_normal, PDATATYPE_FLOAT3},
        {2, &PRenderDataType::s_null, PDATATYPE_NULL},
        {-1, &PRenderDataType::s_null, PDATATYPE_NULL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_subStream);
        // The same stream is bound again on each pass, so a type remembered from the previous
        // binding would fail the next row.
        ASSERT_EQ(PE_RESULT_NO_ERROR, stream->setDataBlock(block, c.m_subStream, nullptr));
        EXPECT_EQ(block, stream->getDataBlock());
        EXPECT_EQ(c.m_renderType, stream->getRenderType());
        EXPECT_EQ(type(c.m_dataType), stream->getDataType());
    }

    // The data address: the block's data plus the sub-stream's offset.
    ASSERT_EQ(PE_RESULT_NO_ERROR, stream->setDataBlock(block, 1, nullptr));
    // Offsets count bytes, and a void pointer allows no arithmetic, hence the cast.
    EXPECT_EQ(static_cast<uint8_t*>(block->getData()) + block->getStream(1)->m_offset, stream->getDataAddress());
    ASSERT_EQ(PE_RESULT_NO_ERROR, stream->setDataBlock(block, 2, nullptr));
    EXPECT_EQ(nullptr, stream->getDataAddress()) << "an index past the block's streams";
    EXPECT_EQ(nullptr, make<PRenderStream>("unbound")->getDataAddress());

    PRenderStream* other = make<PRenderStream>("other");
    // The stream still has index 2 from above, which has no type. Binding it to 1 again gives the
    // copy a real type to take over.
    ASSERT_EQ(PE_RESULT_NO_ERROR, stream->setDataBlock(block, 1, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, stream->copyTo(other, nullptr));
    EXPECT_EQ(block, other->getDataBlock());
    EXPECT_EQ(&PRenderDataType::s_normal, other->getRenderType());
    // Removing the user data also drops the link to the block.
    other->removeAllUserData();
    EXPECT_EQ(nullptr, other->getDataBlock());
}

TEST_F(PSSGRenderStreamTest, RoundTripsWithItsBlockInBothForms)
{
    PDatabase* source = makeDatabase("streams.pssg");
    PDataBlock* block = makeBlock("block", source);
    PRenderStream* stream = make<PRenderStream>("normals", source);
    // Index 1 rather than 0, so that a load which lost the index and fell back to zero would not
    // pass.
    ASSERT_EQ(PE_RESULT_NO_ERROR, stream->setDataBlock(block, 1, nullptr));
    for (bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        PDatabase* copy = roundTrip(source, binary, binary ? "streams.bin.pssg" : "streams.xml.pssg");
        ASSERT_NE(nullptr, copy);
        auto* loaded = static_cast<PRenderStream*>(copy->link("normals"));
        ASSERT_NE(nullptr, loaded);
        // The loaded stream must point at the block of its own database. Comparing it with the
        // block it was saved from would be wrong, as that one belongs to the source.
        EXPECT_EQ(copy->link("block"), loaded->getDataBlock());
        EXPECT_EQ(1, loaded->getSubStream());
        EXPECT_EQ(&PRenderDataType::s_normal, loaded->getRenderType());
    }
}

TEST_F(PSSGRenderStreamTest, MalformedStreamsAreRefused)
{
    // The last element names a block that the document declares, which leaves the missing
    // sub-stream as the reason for refusing it.
    const char* elements[] = {
        "<RENDERSTREAM subStream=\"0\" id=\"s\" >\n",
        "<RENDERSTREAM dataBlock=\"\" subStream=\"0\" id=\"s\" >\n",
        "<RENDERSTREAM dataBlock=\"#b\" id=\"s\" >\n",
    };
    for (const char* element : elements)
    {
        SCOPED_TRACE(element);
        // The library with the block comes before the stream, so the reference has something to
        // find. The first part is made a std::string because two character pointers cannot be
        // added.
        EXPECT_EQ(nullptr, loadXml(std::string("<LIBRARY type=\"RENDERINTERFACEBOUND\" >\n"
                                               "<DATABLOCK streamCount=\"0\" size=\"0\" elementCount=\"0\" id=\"b\" >\n"
                                               "</DATABLOCK>\n</LIBRARY>\n<LIBRARY type=\"XXX\" >\n") +
                                   element + "</RENDERSTREAM>\n</LIBRARY>\n"));
    }
}

TEST_F(PSSGRenderStreamTest, CloneLinksTheCopyToTheSameBlock)
{
    PDataBlock* block = makeBlock("block");
    PRenderStream* stream = make<PRenderStream>("stream");
    ASSERT_EQ(PE_RESULT_NO_ERROR, stream->setDataBlock(block, 0, nullptr));
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto* copy = static_cast<PRenderStream*>(stream->cloneObject(nullptr, nullptr, &result, "copy"));
    ASSERT_NE(nullptr, copy) << result;
    // Unlike the clone of an index source, which gets its own buffer, this copy shares the block,
    // so changes to the block's data reach both streams.
    EXPECT_EQ(block, copy->getDataBlock());
    EXPECT_EQ(0, copy->getSubStream());
}

} // namespace
