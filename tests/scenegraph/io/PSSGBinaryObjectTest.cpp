/*
 * Tests objects that carry a block of raw bytes, which they may own or merely borrow. Blocks are
 * saved in binary form, inspected with a bare parser and loaded into a second database; cloning
 * and deletion then show who owns the bytes. The last test builds small binary files by hand, with
 * sizes or children that do not fit, and expects the load to fail with a particular code.
 */
#include "scenegraph/io/PSSGBinaryObject.h"

#include "tests/scenegraph/io/PSSGReadWriteTestSupport.h"

#include "scenegraph/core/PSSGCloneLinkHandler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace ReadWriteTest;

namespace
{
class PBinaryObjectTest : public ReadWriteFixture
{
protected:
    // Uses EXPECT rather than ASSERT because ASSERT can return from void functions alone. The cast
    // holds since the object is created from PBinaryObject's own element.
    static PBinaryObject* addBinary(PDatabase& database, const char* name)
    {
        PObject* object = database.createObject(&PBinaryObject::s_element, name, nullptr);
        EXPECT_NE(nullptr, object);
        EXPECT_EQ(PE_RESULT_NO_ERROR, database.addObject(object));
        return static_cast<PBinaryObject*>(object);
    }
};

TEST_F(PBinaryObjectTest, BytesRoundTripAndAnEmptyBlockWritesNoData)
{
    for (uint32_t size : {0u, 5u})
    {
        SCOPED_TRACE(size);
        PDatabase source("binary", nullptr);
        PBinaryObject* object = addBinary(source, "blob");
        // Null bytes with ownership make the object provide its own block, which is filled
        // afterwards. Size 5 gets F0 to F4; at size 0 the loop never runs, so getData is not
        // touched.
        ASSERT_EQ(PE_RESULT_NO_ERROR, object->setData(size, nullptr, true));
        for (uint32_t i = 0; i < size; ++i)
            static_cast<unsigned char*>(object->getData())[i] = static_cast<unsigned char>(0xF0 + i);
        PMemoryStream out(0, PSTREAM_OUTPUT);
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(&source, &out, true, nullptr, nullptr, -1));
        std::vector<unsigned char> bytes = bytesOf(out);

        // BINARYDATA follows only for a non-empty block.
        PBinaryParser reader;
        // Walks the saved elements without building objects, so that the presence of the data
        // element can be seen directly.
        PMemoryStream in(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
        reader.open(&in, nullptr, nullptr);
        ASSERT_EQ(PE_RESULT_NO_ERROR, reader.readHeader());
        bool sawData = false;
        while (reader.nextElement(false))
            sawData = sawData || reader.getCurrentElement() == PBinaryObject::getDataElement();
        EXPECT_EQ(size != 0, sawData);

        PDatabase copy("binary", nullptr);
        // The walk above has consumed the first stream, so the load gets a new one over the same
        // bytes.
        PMemoryStream again(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::load(&copy, &again, nullptr, true));
        PObject* loaded = copy.link("blob");
        ASSERT_NE(nullptr, loaded);
        ASSERT_EQ(&PBinaryObject::s_element, loaded->getElement());
        PBinaryObject* binary = static_cast<PBinaryObject*>(loaded);
        ASSERT_EQ(size, binary->getSize());
        // memcmp must not be given a null pointer even for a length of 0, so an empty block skips
        // the call.
        EXPECT_EQ(0, size == 0 ? 0 : std::memcmp(object->getData(), binary->getData(), size));
        EXPECT_STREQ("PBinaryObject", binary->getTypeText());
    }
}

TEST_F(PBinaryObjectTest, CloneOwnsItsBytesAndCallerBytesStayTheCallers)
{
    PDatabase database("clone", nullptr);
    PBinaryObject* source = addBinary(database, "source");
    PBinaryObject* clone = addBinary(database, "clone");
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->setData(3, nullptr, true));
    std::memcpy(source->getData(), "abc", 3);
    // Through the object's own clone operation, as a database copy runs it.
    struct CopyNothing : PCloneLinkHandler
    {
        using PCloneLinkHandler::PCloneLinkHandler;
        // Refuses every element type, so the handler approves no further objects for cloning.
        bool shouldClone(const PElement*) override { return false; }
    } handler(&database, &database);
    ASSERT_EQ(PE_RESULT_NO_ERROR, static_cast<PObject*>(source)->cloneData(clone, &handler));
    // The source goes before the clone is looked at: a clone that shared its block would now point
    // at freed memory.
    delete source;
    ASSERT_EQ(3u, clone->getSize());
    EXPECT_TRUE(clone->ownsData());
    EXPECT_EQ(0, std::memcmp("abc", clone->getData(), 3));

    // Not owned: destroying the object must leave the caller's bytes alone
    // (the sanitizer build would report freeing a stack buffer).
    unsigned char callers[4] = {1, 2, 3, 4};
    PBinaryObject* borrowing = addBinary(database, "borrowing");
    // The false leaves ownership with the caller, so the array has to outlive the object's use of
    // it; the object is deleted while the array is still in scope.
    ASSERT_EQ(PE_RESULT_NO_ERROR, borrowing->setData(sizeof(callers), callers, false));
    EXPECT_FALSE(borrowing->ownsData());
    delete borrowing;
    EXPECT_EQ(4, callers[3]);
}

TEST_F(PBinaryObjectTest, CorruptSizesAndChildrenAreRefused)
{
    struct Case
    {
        const char* what;
        int32_t size;
        bool withData;
        PResult expected;
    };
    // The last two cases each isolate one fault. Size 4 matches the four bytes supplied, so just
    // the child's name is wrong; size 8 has a proper BINARYDATA child, but it holds only 4 bytes.
    const Case cases[] = {
        {"size far beyond the element", 0x40000000, false, PE_RESULT_CORRUPT_DATA_SOURCE},
        {"negative size", -1, false, PE_RESULT_CORRUPT_DATA_SOURCE},
        {"first child not BINARYDATA", 4, false, PE_RESULT_CORRUPT_DATA_SOURCE},
        {"block shorter than the size", 8, true, PE_RESULT_INSUFFICIENT_DATA},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ByteBuilder file;
        // One layout serves all cases: the declared size and the name given to element 3 vary,
        // while the child's content stays "abcd". The id "blob" is what the lookup at the end
        // searches for.
        file.header(2, 3)
            .schemaElement(1, "BINARYOBJECT", {{1, "binaryDataSize"}})
            .schemaElement(2, "XXX", {{2, "id"}})
            .schemaElement(3, c.withData ? "BINARYDATA" : "RWTESTBLOCK");
        file.element(1).attributeInt(1, c.size).attributeText(2, "blob").content();
        file.element(3).content().raw("abcd", 4).end();
        file.end();
        file.end();
        PDatabase database("corrupt", nullptr);
        PMemoryStream in(file.bytes().data(), file.bytes().size(), false, PSTREAM_INPUT);
        EXPECT_EQ(c.expected, PDatabaseReadWrite::load(&database, &in, nullptr, false));
        EXPECT_EQ(nullptr, database.link("blob")) << "a failed object is not kept";
    }
}

} // namespace
