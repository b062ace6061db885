/*
 * Checks index buffers from allocation through range computation, file loading and saving to
 * cloning. The fixture formats a 16-bit source, copies indices into its buffer and sets the
 * restart index in one step; a second helper reads them back as a vector, so that two sources can
 * be compared by value. The order is fixed: the format comes first because it provides the buffer,
 * then the indices, and only then can a range be computed from them. Dynamic sources break this
 * pattern, since their data comes from the caller.
 */
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"

#include "tests/scenegraph/PSSGRenderDataTestSupport.h"

#include <cstring>

namespace
{
using namespace RenderDataTest;

class PSSGRenderIndexSourceTest : public RenderDataFixture
{
protected:
    // A "ushort" source holding indices, restart index 0xFFFF when restart.
    PRenderIndexSource* makeShorts(const char* name, std::initializer_list<uint16_t> indices, bool restart,
                                   PDatabase* database = nullptr)
    {
        PRenderIndexSource* source = make<PRenderIndexSource>(name, database);
        // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function
        // returning void. After a failure here the code below still runs.
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  source->setFormat(type(PDATATYPE_USHORT), uint32_t(indices.size()), PE_PRIMITIVE_TRIANGLES));
        // The buffer exists only once setFormat has succeeded. The copy takes two bytes an index,
        // so five indices fill 10 bytes.
        std::memcpy(source->getData(), indices.begin(), indices.size() * sizeof(uint16_t));
        // The restart index is set even when restart is off, so that two sources with the same
        // indices differ in the flag alone.
        source->setPrimitiveRestart(restart, 0xFFFF);
        return source;
    }

    // Valid only for a "ushort" source that has data: the count is taken as a number of 16-bit
    // values, whatever the real format is.
    static std::vector<uint16_t> shortsOf(const PRenderIndexSource* source)
    {
        const uint16_t* data = static_cast<const uint16_t*>(source->getData());
        return std::vector<uint16_t>(data, data + source->getCount());
    }
};

TEST_F(PSSGRenderIndexSourceTest, FormatsAndBuffers)
{
    PRenderIndexSource* source = make<PRenderIndexSource>("indices");
    // A type that exists but cannot hold indices and a missing type give the same error.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, source->setFormat(type(PDATATYPE_FLOAT), 6, PE_PRIMITIVE_TRIANGLES));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, source->setFormat(nullptr, 6, PE_PRIMITIVE_TRIANGLES));
    // The same source is formatted again on each pass, so every format after the first has to
    // replace a buffer. Six indices take 24 bytes as "uint" and 12 as "ushort". The last pass
    // leaves six "uchar" indices, which the refused call further down must not disturb.
    for (PDataTypeCode code : {PDATATYPE_UINT, PDATATYPE_USHORT, PDATATYPE_UCHAR})
    {
        SCOPED_TRACE(int32_t(code));
        ASSERT_EQ(PE_RESULT_NO_ERROR, source->setFormat(type(code), 6, PE_PRIMITIVE_TRIANGLESTRIP));
        EXPECT_EQ(type(code), source->getFormat());
        EXPECT_EQ(6u, source->getAllocatedCount());
        EXPECT_TRUE(source->ownsData());
        EXPECT_EQ(6u * type(code)->m_elementSize, source->getDataSize());
        // The address is turned into an integer because a pointer has no remainder; zero means
        // that the buffer starts on the required boundary.
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(source->getData()) % PRenderIndexSource::c_dataAlignment);
    }
    // 2^30 "uint" indices take 4 GiB: refused before anything is allocated,
    // where a 32-bit size would have wrapped to a 16-byte buffer.
    void* kept = source->getData();
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, source->setFormat(type(PDATATYPE_UINT), 1u << 30, PE_PRIMITIVE_POINTS));
    // The same address and the count of 6 show that a refused format leaves the earlier one whole.
    EXPECT_EQ(kept, source->getData());
    EXPECT_EQ(6u, source->getCount());

    // Without local data the format is recorded over null external data.
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setLocalData(false));
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setFormat(type(PDATATYPE_USHORT), 9, PE_PRIMITIVE_LINES));
    EXPECT_EQ(nullptr, source->getData());
    // The count comes from the format and not from a buffer, so a count above zero does not
    // promise readable data.
    EXPECT_EQ(9u, source->getCount());
    source->clear();
    EXPECT_EQ(nullptr, source->getFormat());
    EXPECT_EQ(0u, source->getCount());
}

TEST_F(PSSGRenderIndexSourceTest, IndexRangeLeavesOutRestartIndices)
{
    // An initializer_list only views its values. Brace initialisation of the array below keeps
    // them alive as long as the array itself; passing the list through a constructor of Case would
    // not.
    struct Case
    {
        const char* m_name;
        std::initializer_list<uint16_t> m_indices;
        bool m_restart;
        PResult m_result;
        uint32_t m_minimum;
        uint32_t m_maximum;
    };
    const Case cases[] = {
        {"with restart", {0xFFFF, 3, 7, 0xFFFF, 5}, true, PE_RESULT_NO_ERROR, 3, 7},
        {"without restart", {0xFFFF, 3, 7, 0xFFFF, 5}, false, PE_RESULT_NO_ERROR, 3, 65535},
        // Nothing left to measure: the range stays as it was.
        {"only restart indices", {0xFFFF, 0xFFFF}, true, PE_RESULT_INVALID_ARGUMENT, 1, 2},
    };
    int32_t number = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // Each case gets a name of its own, from "range0" to "range2". The string is a local
        // because makeShorts takes a plain character pointer, which must stay valid during the
        // call.
        const std::string name = "range" + std::to_string(number++);
        PRenderIndexSource* source = makeShorts(name.c_str(), c.m_indices, c.m_restart);
        // No case computes the range 1 to 2, so a range left untouched can be told from a computed
        // one. The last case expects just these numbers back.
        source->setIndexRange(1, 2);
        EXPECT_EQ(c.m_result, source->computeIndexRange());
        EXPECT_EQ(c.m_minimum, source->getMinimumIndex());
        EXPECT_EQ(c.m_maximum, source->getMaximumIndex());
    }

    PRenderIndexSource* source = makeShorts("checked", {0xFFFF, 3, 7, 5}, true);
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->computeIndexRange());
    // The computed range is 3 to 7, which lies within 0 to 7. Had the restart index been counted,
    // the maximum would be 65535 and the check would fail.
    EXPECT_TRUE(source->checkIndexRange(0, 7));
    EXPECT_FALSE(source->checkIndexRange(4, 100)) << "the range reaches below low";
    // The range is narrowed by hand while the data still holds 3. Since 4 to 7 fits into 0 to 100,
    // only a look at the indices themselves can make the check fail.
    source->setIndexRange(4, 7);
    EXPECT_FALSE(source->checkIndexRange(0, 100)) << "an index lies below the range";

    PRenderIndexSource* empty = make<PRenderIndexSource>("empty");
    // Without a format the error differs from the one for a buffer of nothing but restart indices,
    // so a caller can tell the two apart.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, empty->computeIndexRange());
    EXPECT_FALSE(empty->checkIndexRange(0, 100));
}

TEST_F(PSSGRenderIndexSourceTest, DynamicSourcesTakeOnlyExternalData)
{
    PDynamicIndexSource* source = make<PDynamicIndexSource>("dynamic");
    // With the local data flag set, an ordinary source would allocate in setFormat. The null data
    // below therefore comes from the class and not from the flag.
    ASSERT_TRUE(source->hasLocalData());
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setFormat(type(PDATATYPE_USHORT), 3, PE_PRIMITIVE_TRIANGLES));
    EXPECT_EQ(nullptr, source->getData());
    EXPECT_EQ(3u, source->getCount());
    EXPECT_EQ(PE_PRIMITIVE_TRIANGLES, source->getPrimitive());

    // The source takes the addresses of these two locals, not copies of them, so they have to stay
    // alive while it uses them.
    uint16_t indices[3] = {0, 1, 2};
    int handle = 0;
    // The answer is 0 because no handle was bound before this call.
    EXPECT_EQ(0u, source->setExternalData(3, type(PDATATYPE_USHORT), indices, &handle, 77));
    EXPECT_EQ(indices, source->getData());
    EXPECT_EQ(&handle, source->getExternalHandle());
    EXPECT_EQ(77u, source->getExternalValue());
    EXPECT_NE(0, source->getBindFlags() & PRenderIndexSource::c_bindExternalHandle);
    EXPECT_FALSE(source->ownsData());
    // The answer tells that the data replaced came with a handle.
    EXPECT_EQ(1u, source->setExternalData(2, type(PDATATYPE_USHORT), indices));
    // Leaving out the handle drops the earlier one together with its flag; it is not carried over
    // to the new data.
    EXPECT_EQ(0, source->getBindFlags() & PRenderIndexSource::c_bindExternalHandle);
    EXPECT_EQ(nullptr, source->getExternalHandle());
}

TEST_F(PSSGRenderIndexSourceTest, RoundTripsThroughBothFormsByteIdentically)
{
    PDatabase* source = makeDatabase("indices.pssg");
    // The two bytes of 0x1234 differ, so an index read in the wrong byte order would come back as
    // 0x3412.
    PRenderIndexSource* strip = makeShorts("strip", {0, 1, 2, 0xFFFF, 3, 4, 0x1234}, true, source);
    ASSERT_EQ(PE_RESULT_NO_ERROR, strip->computeIndexRange());
    PRenderIndexSource* words = make<PRenderIndexSource>("words", source);
    ASSERT_EQ(PE_RESULT_NO_ERROR, words->setFormat(type(PDATATYPE_UINT), 3, PE_PRIMITIVE_POINTS));
    // Four different bytes in the first value expose a wrong byte order or element size in the
    // comparison below.
    const uint32_t values[3] = {0x01020304, 9, 0x7FFFFFFF};
    std::memcpy(words->getData(), values, sizeof(values));
    // The smallest value is 9, so a minimum of 5 can survive only if loading trusts a well-ordered
    // range and does not measure the data again.
    words->setIndexRange(5, 0x7FFFFFFF); // kept as the file gives it
    make<PDynamicIndexSource>("dynamic", source);

    for (bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        PDatabase* copy = roundTrip(source, binary, binary ? "indices.bin.pssg" : "indices.xml.pssg");
        ASSERT_NE(nullptr, copy);
        auto* loaded = static_cast<PRenderIndexSource*>(copy->link("strip"));
        ASSERT_NE(nullptr, loaded);
        EXPECT_EQ(shortsOf(strip), shortsOf(loaded));
        EXPECT_EQ(PE_PRIMITIVE_TRIANGLES, loaded->getPrimitive());
        EXPECT_TRUE(loaded->isPrimitiveRestart());
        EXPECT_EQ(0xFFFFu, loaded->getRestartIndex());
        EXPECT_EQ(0u, loaded->getMinimumIndex()) << "a file without minimum gives 0";
        EXPECT_EQ(0x1234u, loaded->getMaximumIndex());

        auto* loadedWords = static_cast<PRenderIndexSource*>(copy->link("words"));
        ASSERT_NE(nullptr, loadedWords);
        EXPECT_EQ(0, std::memcmp(values, loadedWords->getData(), sizeof(values)));
        EXPECT_FALSE(loadedWords->isPrimitiveRestart());
        EXPECT_EQ(5u, loadedWords->getMinimumIndex());
        EXPECT_EQ(PE_PRIMITIVE_POINTS, loadedWords->getPrimitive());

        const PObject* dynamic = copy->link("dynamic");
        ASSERT_NE(nullptr, dynamic);
        // A cast would hide an object of the wrong class, so the element descriptor is compared by
        // address.
        EXPECT_EQ(&PDynamicIndexSource::s_element, dynamic->getElement());
    }
}

TEST_F(PSSGRenderIndexSourceTest, FilesAreCheckedAndTheRangeRecomputed)
{
    const std::string library = "<LIBRARY type=\"RENDERINTERFACEBOUND\" >\n";
    const std::string data = "<INDEXSOURCEDATA >\n4 9 6 </INDEXSOURCEDATA>\n";
    // A range whose maximum is below its minimum is recomputed from the data.
    PDatabase* database = loadXml(library +
                                  "<RENDERINDEXSOURCE primitive=\"lines\" minimumIndex=\"10\" maximumIndex=\"2\" "
                                  "format=\"ushort\" count=\"3\" id=\"i\" >\n" +
                                  data + "</RENDERINDEXSOURCE>\n</LIBRARY>\n");
    ASSERT_NE(nullptr, database);
    auto* source = static_cast<PRenderIndexSource*>(database->link("i"));
    ASSERT_NE(nullptr, source);
    // The indices are 4, 9 and 6, so the maximum is the middle one; taking the first and last
    // would give 6.
    EXPECT_EQ(4u, source->getMinimumIndex());
    EXPECT_EQ(9u, source->getMaximumIndex());
    EXPECT_EQ(PE_PRIMITIVE_LINES, source->getPrimitive());

    struct Case
    {
        const char* m_name;
        // The rows are joined at run time, so the string has to be owned here; a character pointer
        // would outlive its temporary.
        std::string m_element;
    };
    const Case cases[] = {
        {"unknown primitive",
         "<RENDERINDEXSOURCE primitive=\"hexagons\" format=\"ushort\" count=\"3\" id=\"i\" >\n" + data},
        {"no count", "<RENDERINDEXSOURCE format=\"ushort\" id=\"i\" >\n" + data},
        {"no format", "<RENDERINDEXSOURCE count=\"3\" id=\"i\" >\n" + data},
        {"unknown format", "<RENDERINDEXSOURCE format=\"ushort7\" count=\"3\" id=\"i\" >\n" + data},
        {"no index data", "<RENDERINDEXSOURCE format=\"ushort\" count=\"3\" id=\"i\" >\n"},
        {"short index data", "<RENDERINDEXSOURCE format=\"ushort\" count=\"4\" id=\"i\" >\n" + data},
        // 2^29 "uint" indices: 2 GiB the file does not hold.
        {"count beyond the file", "<RENDERINDEXSOURCE format=\"uint\" count=\"536870912\" id=\"i\" >\n" + data},
        {"count that wraps 32 bits", "<RENDERINDEXSOURCE format=\"uint\" count=\"-1\" id=\"i\" >\n" + data},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // One bad element fails the whole load: no database comes back, not even one without the
        // element.
        EXPECT_EQ(nullptr, loadXml(library + c.m_element + "</RENDERINDEXSOURCE>\n</LIBRARY>\n"));
    }
}

TEST_F(PSSGRenderIndexSourceTest, CloneCopiesIndicesAndRange)
{
    // The range is 7 to 9. A restart index treated as an ordinary one would raise the maximum to
    // 65535.
    PRenderIndexSource* source = makeShorts("original", {7, 8, 0xFFFF, 9}, true);
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->computeIndexRange());
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto* copy = static_cast<PRenderIndexSource*>(source->cloneObject(nullptr, nullptr, &result, "copy"));
    ASSERT_NE(nullptr, copy) << result;
    // Different addresses with equal contents show that the copy has a buffer of its own.
    EXPECT_NE(source->getData(), copy->getData());
    EXPECT_EQ(shortsOf(source), shortsOf(copy));
    EXPECT_EQ(7u, copy->getMinimumIndex());
    EXPECT_EQ(9u, copy->getMaximumIndex());
    EXPECT_TRUE(copy->isPrimitiveRestart());
    // The masked flags are compared with the whole constant, so every bit in it must be set; a
    // test for nonzero would accept just one.
    EXPECT_EQ(PRenderDeviceBound::c_dirtyCreateAndUpload,
              copy->getDirtyFlags() & PRenderDeviceBound::c_dirtyCreateAndUpload);
}

} // namespace
