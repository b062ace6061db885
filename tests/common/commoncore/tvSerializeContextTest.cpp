// tvSerializeContextTest.cpp
#include "common/commoncore/tvSerializeContext.h"

#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvMemoryStream.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/xml/ctXmlParser.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace CommonCore;

namespace
{
// The length leaves out the terminating zero. Callers check the result for null and then hand the
// document to a context.
tvXmlDocument* parse(const char* text)
{
    return ctXmlParser::readDocumentFromMemory(nullptr, tvFileName("t.xml"), text,
                                               static_cast<uint32_t>(std::strlen(text)));
}

// Keeps the flag it was given, so a test can see that the context passed it on unchanged.
struct Part : tvSerializable
{
    int32_t size = 0;
    uint32_t seenFlag = 0;
    bool serialize(tvSerializeContext& context, uint32_t flag) override
    {
        seenFlag = flag;
        context.attribute("size", size);
        return false; // the caller's result does not depend on it
    }
};
} // namespace

TEST(tvSerializeContext, XmlReadsAttributesChildTextsAndOwnText)
{
    tvXmlDocument* document = parse(R"(<root n="7" f="1.5"><name>box</name><a><b>3</b></a><part size="4"/></root>)");
    ASSERT_NE(document, nullptr);
    // Allocated with new because tvSerializeContext::destroy ends its life below.
    tvSerializeContext* context =
        new tvSerializeContext(tvSerializeContext::DIRECTION_READ, tvSerializeContext::FORMAT_XML, document, "root",
                               document->firstChildElement());
    int32_t n = 0;
    float f = 0;
    tvString name;
    // Attribute names match without regard to case: "N" finds n.
    EXPECT_TRUE(context->attribute("N", n));
    EXPECT_EQ(n, 7);
    EXPECT_TRUE(context->attribute("f", f));
    EXPECT_FLOAT_EQ(f, 1.5f);
    EXPECT_FALSE(context->attribute("missing", n));
    EXPECT_FALSE(context->attribute(nullptr, n));
    EXPECT_TRUE(context->element("name", name));
    EXPECT_STREQ(name.c_str(), "box");
    // The third argument names the parent element, so b is looked up inside a.
    EXPECT_TRUE(context->element("b", n, "a"));
    EXPECT_EQ(n, 3);
    EXPECT_FALSE(context->element("nothing", name));
    EXPECT_TRUE(context->hasChildElement("part"));

    Part part;
    // True means that the child element was found and Part::serialize was run on it. Without such
    // an element the answer is false.
    EXPECT_TRUE(context->serializeObject("part", &part, 9));
    EXPECT_EQ(part.size, 4);
    EXPECT_EQ(part.seenFlag, 9u);
    EXPECT_FALSE(context->serializeObject("absent", &part, 0));

    // XML is read-only; an enumeration answers true there.
    tvSerializeContext writing(tvSerializeContext::DIRECTION_WRITE, tvSerializeContext::FORMAT_XML, document, "",
                               document->firstChildElement());
    EXPECT_FALSE(writing.attribute("n", n));
    EXPECT_TRUE(writing.attributeEnum("n", nullptr, n));
    EXPECT_FALSE(writing.hasChildElement("part"));
    tvSerializeContext::destroy(context); // deletes the document too
}

TEST(tvSerializeContext, ValueNameReadsTheElementsOwnTextInBothFamilies)
{
    tvXmlDocument* document = parse("<root>12</root>");
    ASSERT_NE(document, nullptr);
    tvSerializeContext* context =
        new tvSerializeContext(tvSerializeContext::DIRECTION_READ, tvSerializeContext::FORMAT_XML, document, "",
                               document->firstChildElement());
    int32_t a = 0;
    int32_t b = 0;
    // "[value]" is not looked up as a name: it stands for the element's own text, so both calls
    // read 12.
    EXPECT_TRUE(context->attribute("[value]", a));
    EXPECT_TRUE(context->element("[value]", b));
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 12);

    // serializeRoot from the document: named after its first element.
    tvSerializeContext fromDocument(tvSerializeContext::DIRECTION_READ, tvSerializeContext::FORMAT_XML, document, "",
                                    nullptr);
    Part part;
    // Must run before destroy, because both contexts share the document that destroy deletes. The
    // root has no size attribute, and the result is still true.
    EXPECT_TRUE(fromDocument.serializeRoot(&part, 1));
    tvSerializeContext::destroy(context);
}

TEST(tvSerializeContext, BinaryRoundTripAndDamagedStrings)
{
    // The contexts only borrow the stream: the data outlives the writing context, and the buffer
    // is freed by hand at the end.
    tvMemoryStream stream;
    {
        // The binary form stores no names, so values are matched by order and type alone. That is
        // why "v" can be written with element and read back with attribute.
        tvSerializeContext out(tvSerializeContext::DIRECTION_WRITE, tvSerializeContext::FORMAT_BINARY, &stream, "");
        tvString empty;
        tvString text("abc");
        int32_t value = -5;
        bool flag = true;
        float vector[3] = {1, 2, 3};
        EXPECT_TRUE(out.attribute("s", empty));
        EXPECT_TRUE(out.element("v", value));
        EXPECT_TRUE(out.attribute("t", text));
        EXPECT_TRUE(out.attribute("b", flag));
        EXPECT_TRUE(out.attribute("x", vector));
    }
    // The other terms are 4 for the int, 8 for "abc" (a four-byte length, three letters and a zero
    // byte), 1 for the bool and 12 for three floats, 30 bytes in all.
    EXPECT_EQ(stream.getDataSize(), 5u + 4u + 8u + 1u + 12u); // an empty text is length 1 and one zero byte

    // Writing leaves the position at the end of the data, where the first read would fail.
    stream.seek(0);
    tvSerializeContext in(tvSerializeContext::DIRECTION_READ, tvSerializeContext::FORMAT_BINARY, &stream, "");
    tvString empty("not yet");
    tvString text;
    int32_t value = 0;
    bool flag = false;
    float vector[3] = {};
    EXPECT_TRUE(in.attribute("s", empty));
    EXPECT_TRUE(in.attribute("v", value));
    EXPECT_TRUE(in.attribute("t", text));
    EXPECT_TRUE(in.attribute("b", flag));
    EXPECT_TRUE(in.attribute("x", vector));
    // An empty string passes whether c_str gives null or an empty text.
    EXPECT_STREQ(empty.c_str() ? empty.c_str() : "", "");
    EXPECT_EQ(value, -5);
    EXPECT_STREQ(text.c_str(), "abc");
    EXPECT_TRUE(flag);
    EXPECT_FLOAT_EQ(vector[2], 3.0f);
    EXPECT_FALSE(in.attribute("past the end", value));

    // A length far beyond the stream, and a zero length.
    for (uint32_t length : {0xFFFFFFF0u, 0u})
    {
        // Only two bytes follow the length, far fewer than 0xFFFFFFF0. Zero is refused because
        // even an empty text is stored with length 1 for its zero byte.
        tvMemoryStream damaged;
        damaged.write(&length, 4);
        damaged.write("xy", 2);
        damaged.seek(0);
        tvSerializeContext reader(tvSerializeContext::DIRECTION_READ, tvSerializeContext::FORMAT_BINARY, &damaged, "");
        tvString result("keep");
        EXPECT_FALSE(reader.attribute("s", result)) << length;
        damaged.freeBuffer();
    }
    stream.freeBuffer();
}
