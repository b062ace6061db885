/*
 * Drives the XML parser in both directions over memory streams. On the writing side, elements,
 * attributes and data blocks go into an output stream, and the text is compared byte for byte. On
 * the reading side, literal text is opened, then readHeader, nextElement, getAttribute and
 * readData are called in that order. The fixture registers three test element types once for the
 * suite, along with load and save functions for one of them, so the later tests can send whole
 * databases through save and load. Shared state is the static attribute ids, the element registry
 * and the database pools, so setup and teardown have to mirror each other.
 */
#include "scenegraph/io/PSSGXmlParser.h"

#include "common/commoncore/tvCrt.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/core/PSSGFakeLinkProxy.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace PSSG;

namespace
{
// Attribute ids, passed by address in the definition tables below. They start at 0, and
// writeAttribute refuses id 0, so they are usable only after the fixture has registered the types.
int32_t s_count = 0, s_label = 0, s_weight = 0, s_uv = 0, s_position = 0, s_colour = 0, s_stamp = 0, s_target = 0,
        s_linkKind = 0;
// The order here is also the order in which saveTestObject writes. "target" is declared as a
// string although it is written with the link kind, because a start tag with a link-kind property
// is refused on reading.
PAttributeDefinition s_objectAttributes[] = {
    {"count", &s_count, PE_ATTRIBUTE_KIND_INT},          {"label", &s_label, PE_ATTRIBUTE_KIND_STRING},
    {"weight", &s_weight, PE_ATTRIBUTE_KIND_FLOAT},      {"uv", &s_uv, PE_ATTRIBUTE_KIND_FLOAT2},
    {"position", &s_position, PE_ATTRIBUTE_KIND_FLOAT3}, {"colour", &s_colour, PE_ATTRIBUTE_KIND_FLOAT4},
    {"stamp", &s_stamp, PE_ATTRIBUTE_KIND_INT64},        {"target", &s_target, PE_ATTRIBUTE_KIND_STRING},
};
PAttributeDefinition s_linkKindAttributes[] = {{"direct", &s_linkKind, PE_ATTRIBUTE_KIND_LINK}};

// An object type carrying one attribute of every readable kind; links are
// text properties, as in the catalogue.
class XmlTestObject : public PObject
{
public:
    // This constructor signature is what PObject::s_create needs to make the object from a
    // database and a name.
    XmlTestObject(PDatabase* database, const char* name) : PObject(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    static PElement s_element;

    int32_t m_count = 0;
    std::string m_label;
    float m_weight = 0;
    float m_uv[2] = {};
    // One float more than the FLOAT3 kind fills; the fourth stays 0 through load and save.
    float m_position[4] = {};
    float m_colour[4] = {};
    int64_t m_stamp = 0;
    // A plain pointer that owns nothing. Loading fills only m_targetText, so this stays null until
    // a test sets it.
    PObject* m_target = nullptr;
    std::string m_targetText; // as read, linked by the test
    std::vector<float> m_data;
};
// The 8 must match the number of entries in s_objectAttributes. The create function lets
// createObject make instances; the two elements below pass null there and serve only as tags.
PElement XmlTestObject::s_element("XMLTESTOBJECT", &PObject::s_create<XmlTestObject>, &PObject::s_element,
                                  s_objectAttributes, 8, 0);
// A child element holding a data block.
PElement s_dataElement("XMLTESTDATA", nullptr, nullptr, nullptr, 0, 0);
// A type whose link property is registered with the link kind itself.
PElement s_linkKindElement("XMLTESTLINKKIND", nullptr, nullptr, s_linkKindAttributes, 1, 0);

// Setup and teardown both walk this list, so a type added here is registered and unregistered
// without further edits.
PElement* const s_testTypes[] = {&XmlTestObject::s_element, &s_dataElement, &s_linkKindElement};

const char c_header[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n";

// The load and save of XmlTestObject, as an element type's own code would
// use the parser: attributes, the object base, then an optional data block.
PResult loadTestObject(PObject& object, PParser& parser)
{
    // The cast is unchecked. It holds because this function is registered for XmlTestObject's
    // element alone.
    XmlTestObject& test = static_cast<XmlTestObject&>(object);
    const char* text = nullptr;
    // The return value is ignored because an absent attribute is no error. All attributes are
    // fetched before loadBase, since that call moves the parser on from this start tag.
    parser.getAttribute(s_count, &test.m_count);
    // The parser hands out a character pointer, so the text is copied into the object's own string
    // before the parser moves on.
    if (parser.getAttribute(s_label, &text))
        test.m_label = text;
    parser.getAttribute(s_weight, &test.m_weight);
    parser.getAttribute(s_uv, test.m_uv);
    parser.getAttribute(s_position, test.m_position);
    parser.getAttribute(s_colour, test.m_colour);
    parser.getAttribute(s_stamp, &test.m_stamp);
    if (parser.getAttribute(s_target, &text))
        test.m_targetText = text;
    // Advances the parser past the start tag. What it stopped at decides below whether a data
    // block follows.
    PResult result = PObjectSerialization::loadBase(object, parser);
    // An object saved without data has no XMLTESTDATA child, so loading ends here with whatever
    // loadBase returned.
    if (result != PE_RESULT_NO_ERROR || parser.getCurrentElement() != &s_dataElement)
        return result;
    // Room for 5 FLOAT2 elements, which is 5 * 2 = 10 floats. The size is fixed, so a test that
    // saves data must store exactly ten values.
    test.m_data.resize(10);
    result = parser.readData(PDataTypeInfo::findByCode(PDATATYPE_FLOAT2), test.m_data.data(), 5);
    // The first step reaches the end tag of XMLTESTDATA and the second moves past it to the end of
    // the object. The caller then finds the parser where it would be for an object without data.
    if (result == PE_RESULT_NO_ERROR && (!parser.nextElement(true) || !parser.nextElement(true)))
        result = PE_RESULT_CORRUPT_DATA_SOURCE;
    return result;
}

PResult saveTestObject(PObject& object, PParser& parser)
{
    XmlTestObject& test = static_cast<XmlTestObject&>(object);
    // The proxy wraps the address of the member, and the writer derives the link text from what
    // that slot holds.
    PLinkProxy<PObject> target(&test.m_target);
    // Each write runs only while the result is still good, so the first failure is the one
    // returned and nothing more is added after it.
    PResult result = parser.writeAttribute(s_count, PE_ATTRIBUTE_KIND_INT, &test.m_count);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_label, PE_ATTRIBUTE_KIND_STRING, test.m_label.c_str());
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_weight, PE_ATTRIBUTE_KIND_FLOAT, &test.m_weight);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_uv, PE_ATTRIBUTE_KIND_FLOAT2, test.m_uv);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_position, PE_ATTRIBUTE_KIND_FLOAT3, test.m_position);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_colour, PE_ATTRIBUTE_KIND_FLOAT4, test.m_colour);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeAttribute(s_stamp, PE_ATTRIBUTE_KIND_INT64, &test.m_stamp);
    // The link kind is required here even though the property is registered as a string;
    // writeLinkAttribute refuses the string kind.
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeLinkAttribute(s_target, PE_ATTRIBUTE_KIND_LINK, &target);
    // Comes after the attributes and before the child block. A start tag stays open for attributes
    // only until the next element begins, so starting the data block earlier would leave no place
    // for them.
    if (result == PE_RESULT_NO_ERROR)
        result = PObjectSerialization::saveBase(object, parser);
    // Empty data writes no child element at all, which is the case loadTestObject recognises by
    // not finding XMLTESTDATA.
    if (result != PE_RESULT_NO_ERROR || test.m_data.empty())
        return result;
    result = parser.beginElement(&s_dataElement);
    // The count is in FLOAT2 elements rather than floats: ten stored floats give 10 / 2 = 5, the
    // same 5 that loadTestObject asks for.
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeData(PDataTypeInfo::findByCode(PDATATYPE_FLOAT2), test.m_data.data(),
                                  uint32_t(test.m_data.size() / 2));
    if (result == PE_RESULT_NO_ERROR)
        result = parser.endElement(&s_dataElement);
    return result;
}

std::string textOf(PMemoryStream& stream)
{
    // The length is taken from the stream, so the buffer needs no terminator and zero bytes inside
    // it are kept.
    return std::string(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
}

// An input stream over a copy of text (the parser reads from it directly).
struct InputText
{
    explicit InputText(const std::string& text)
        : m_bytes(text.begin(), text.end()), m_stream(m_bytes.data(), m_bytes.size(), false, PSTREAM_INPUT)
    {
    }
    // Must stay declared before m_stream. Members are built in declaration order, and the stream
    // is given the address of these bytes. An InputText also has to outlive any reading done
    // through it.
    std::vector<char> m_bytes;
    PMemoryStream m_stream;
};

const PDataTypeInfo* dataType(PDataTypeCode code) { return PDataTypeInfo::findByCode(code); }

class PSSGXmlParserTest : public ::testing::Test
{
protected:
    // The order matters: built-in types and test types are registered first, the registry tables
    // are built over all of them, then the database and its pools come up. Handlers for
    // XmlTestObject and the parser factory come last, and PDatabaseReadWrite needs both to load
    // and save it as XML.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, registerBuiltInElementTypes());
        for (PElement* type : s_testTypes)
            PElement::s_register(*type);
        initialiseRegistry();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialise());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PObject::initialiseUserDataPool());
        ASSERT_TRUE(PObjectSerialization::registerType(&XmlTestObject::s_element, &loadTestObject, &saveTestObject));
        PDatabaseReadWrite::setXmlParserFactory(&PXMLParser::s_create);
    }
    // Takes the handlers away first, then the types, and rebuilds the registry tables so that they
    // no longer cover the test elements. The pools and the database go down in the reverse order
    // of setup.
    static void TearDownTestSuite()
    {
        PObjectSerialization::unregisterType(&XmlTestObject::s_element);
        for (PElement* type : s_testTypes)
            PElementRegistry::s_get().unregisterElement(*type);
        initialiseRegistry();
        PObject::terminateUserDataPool();
        PDatabase::terminateSentinelPool();
        PDatabase::terminate();
    }
    // Builds the lookup tables from the types registered at that moment. It has to run again after
    // every change to the set of types, which is why setup and teardown both call it. The function
    // returns void because the ASSERT macros need that.
    static void initialiseRegistry()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialisePrimes());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseListableTypes());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseAttributeIndexTable());
    }

    // No database is passed. Plain attributes and data blocks do not need one; the link tests pass
    // theirs so the writer can tell local targets from foreign ones.
    void openForWriting() { m_parser.open(&m_output, nullptr, nullptr); }

    // The text between the start tag of XMLTESTDATA and its end tag.
    std::string writeBlock(PDataTypeCode code, const void* values, uint32_t count)
    {
        // An output stream made with size 0 grows as bytes arrive, unlike the fixed 8-byte one in
        // WriterErrors.
        PMemoryStream stream(0, PSTREAM_OUTPUT);
        PXMLParser parser;
        parser.open(&stream, nullptr, nullptr);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(PE_RESULT_NO_ERROR, parser.beginElement(&s_dataElement));
        EXPECT_EQ(PE_RESULT_NO_ERROR, parser.writeData(dataType(code), values, count));
        EXPECT_EQ(PE_RESULT_NO_ERROR, parser.endElement(&s_dataElement));
        const std::string text = textOf(stream);
        // A start tag ends with ">" and a newline, while the end tag follows the last value
        // directly. Cutting both off leaves exactly what writeData produced, including its
        // trailing space.
        const std::string start = "<XMLTESTDATA >\n", end = "</XMLTESTDATA>\n";
        EXPECT_EQ(0u, text.find(start));
        EXPECT_EQ(text.size() - end.size(), text.rfind(end));
        return text.substr(start.size(), text.size() - start.size() - end.size());
    }

    // Parses a whole file holding one XMLTESTDATA block into out.
    PResult readBlock(const std::string& block, PDataTypeCode code, void* out, uint32_t count)
    {
        // The block goes in unchanged, with no newline added before the end tag, so a caller can
        // test a value that touches "</XMLTESTDATA>". The buffer behind out must hold count
        // elements of the given type.
        InputText input(std::string(c_header) + "<PSSGFILE version=\"2.3.0.0\" >\n<XMLTESTDATA >\n" + block +
                        "</XMLTESTDATA>\n</PSSGFILE>\n");
        PXMLParser parser;
        parser.open(&input.m_stream, nullptr, nullptr);
        EXPECT_EQ(PE_RESULT_NO_ERROR, parser.readHeader());
        EXPECT_TRUE(parser.nextElement(false));
        EXPECT_EQ(&s_dataElement, parser.getCurrentElement());
        const PResult result = parser.readData(dataType(code), out, count);
        // The end tag is looked for only after a full read. When a block is too short, readData
        // has already stopped on that tag, and another step would go past it.
        if (result == PE_RESULT_NO_ERROR)
        {
            EXPECT_TRUE(parser.nextElement(true));
            EXPECT_EQ(&PElement::s_endOfElement, parser.getCurrentElement());
        }
        return result;
    }

    // Declared before m_parser so that it is destroyed after it. Google Test builds a new fixture
    // object for each test, so every test starts with an empty stream and an unopened parser.
    PMemoryStream m_output{0, PSTREAM_OUTPUT};
    PXMLParser m_parser;
};

TEST_F(PSSGXmlParserTest, WritesHeaderTagsAndAttributesByteExact)
{
    openForWriting();
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_parser.writeHeader(0));
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_parser.beginElement(&XmlTestObject::s_element));
    const int32_t count = -7;
    // The 99 in position must not appear in the output, since FLOAT3 takes three values. The
    // nearest float to 0.1 prints as 1.000000015e-01; ten significant digits are enough to read
    // any float back exactly.
    const float weight = 0.5f, uv[2] = {1.0f, -2.0f}, position[4] = {0.1f, 0.0f, 1e10f, 99.0f},
                colour[4] = {1.0f, 0.25f, 0.0f, -1.0f};
    // Beyond the 32-bit range, so a value narrowed on the way would show in the text.
    const int64_t stamp = -5000000000LL;
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_parser.writeAttribute(s_count, PE_ATTRIBUTE_KIND_INT, &count));
    // The ampersand is expected unchanged: attribute text is written raw, without XML escapes.
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_parser.writeAttribute(s_label, PE_ATTRIBUTE_KIND_STRING, "a b&c"));
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_parser.writeAttribute(s_weight, PE_ATTRIBUTE_KIND_FLOAT, &weight));
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_parser.writeAttribute(s_uv, PE_ATTRIBUTE_KIND_FLOAT2, uv));
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_parser.writeAttribute(s_position, PE_ATTRIBUTE_KIND_FLOAT3, position));
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_parser.writeAttribute(s_colour, PE_ATTRIBUTE_KIND_FLOAT4, colour));
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_parser.writeAttribute(s_stamp, PE_ATTRIBUTE_KIND_INT64, &stamp));
    // A child that carries only attributes, then one without any content.
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_parser.beginElement(&XmlTestObject::s_element));
    // Each attribute leaves a space behind it and the empty-element ending brings its own, hence
    // the two spaces in the expected label=""  />.
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_parser.writeAttribute(s_label, PE_ATTRIBUTE_KIND_STRING, ""));
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_parser.endEmptyElement());
    // endElement writes a full pair of tags even when nothing came between them; only
    // endEmptyElement gives the short form.
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_parser.beginElement(&XmlTestObject::s_element));
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_parser.endElement(&XmlTestObject::s_element));
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_parser.endElement(&XmlTestObject::s_element));
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_parser.writeFooter());

    // Checks the constant itself, as the expectation below is built from it: 61 characters and the
    // newline.
    EXPECT_EQ(61u, std::strlen(c_header) - 1);
    EXPECT_EQ(std::string(c_header) + "<PSSGFILE version=\"2.3.0.0\" >\n"
                                      "<XMLTESTOBJECT count=\"-7\" label=\"a b&c\" weight=\"5.000000000e-01\" "
                                      "uv=\"1.000000000e+00 -2.000000000e+00\" "
                                      "position=\"1.000000015e-01 0.000000000e+00 1.000000000e+10\" "
                                      "colour=\"1.000000000e+00 2.500000000e-01 0.000000000e+00 -1.000000000e+00\" "
                                      "stamp=\"-5000000000\" >\n"
                                      "<XMLTESTOBJECT label=\"\"  />\n"
                                      "<XMLTESTOBJECT >\n"
                                      "</XMLTESTOBJECT>\n"
                                      "</XMLTESTOBJECT>\n"
                                      "</PSSGFILE>\n",
              textOf(m_output));
}

TEST_F(PSSGXmlParserTest, AttributesReadBackAsWritten)
{
    // Varies the layout from what the writer produces: short exponents, a tab inside a value, two
    // numbers for a three-number property, an empty count, and a start tag without the space
    // before ">".
    InputText input(std::string(c_header) +
                    "<PSSGFILE version=\"2.3.0.0\" >\n"
                    "<XMLTESTOBJECT count=\"-1\" label=\"a b\tc\" weight=\"2.5e-1\" uv=\"1 2\" position=\"1 2\" "
                    "colour=\"1 2 3 4\" stamp=\"-5000000000\" >\n"
                    "<XMLTESTOBJECT count=\"\" label=\"\"  />\n"
                    "<XMLTESTOBJECT>\n"
                    "</XMLTESTOBJECT>\n"
                    "</XMLTESTOBJECT>\n</PSSGFILE>\n");
    m_parser.open(&input.m_stream, nullptr, nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_parser.readHeader());
    ASSERT_TRUE(m_parser.nextElement(false));
    ASSERT_EQ(&XmlTestObject::s_element, m_parser.getCurrentElement());
    int32_t count = 0;
    const char* label = nullptr;
    float weight = 0, uv[2] = {}, colour[4] = {};
    float position[4] = {7, 7, 7, 7};
    int64_t stamp = 0;
    EXPECT_TRUE(m_parser.getAttribute(s_count, &count));
    EXPECT_EQ(-1, count);
    EXPECT_TRUE(m_parser.getAttribute(s_label, &label));
    EXPECT_STREQ("a b\tc", label); // inside quotes every character is kept
    EXPECT_TRUE(m_parser.getAttribute(s_weight, &weight));
    EXPECT_EQ(0.25f, weight);
    EXPECT_TRUE(m_parser.getAttribute(s_uv, uv));
    EXPECT_EQ(2.0f, uv[1]);
    EXPECT_TRUE(m_parser.getAttribute(s_colour, colour));
    EXPECT_EQ(4.0f, colour[3]);
    EXPECT_TRUE(m_parser.getAttribute(s_stamp, &stamp));
    EXPECT_EQ(-5000000000LL, stamp);
    // Fewer numbers than the kind holds: the slot keeps the rest.
    EXPECT_TRUE(m_parser.getAttribute(s_position, position));
    EXPECT_EQ(1.0f, position[0]);
    EXPECT_EQ(2.0f, position[1]);
    // The start tag has no target, so the answer is false; label only serves as somewhere to put a
    // result.
    EXPECT_FALSE(m_parser.getAttribute(s_target, &label));

    // Empty values read as 0 and "", attributes not given are absent; the
    // empty element reports its end at once.
    ASSERT_TRUE(m_parser.nextElement(true));
    ASSERT_EQ(&XmlTestObject::s_element, m_parser.getCurrentElement());
    EXPECT_TRUE(m_parser.getAttribute(s_count, &count));
    EXPECT_EQ(0, count);
    EXPECT_TRUE(m_parser.getAttribute(s_label, &label));
    EXPECT_STREQ("", label);
    EXPECT_FALSE(m_parser.getAttribute(s_weight, &weight));
    ASSERT_TRUE(m_parser.nextElement(true));
    EXPECT_EQ(&PElement::s_endOfElement, m_parser.getCurrentElement());
    // A start tag without attributes, closed directly by ">".
    ASSERT_TRUE(m_parser.nextElement(true));
    EXPECT_EQ(&XmlTestObject::s_element, m_parser.getCurrentElement());
    EXPECT_FALSE(m_parser.getAttribute(s_count, &count));
    // The three ends belong to the inner object, the outer object and the PSSGFILE root. After the
    // root has closed there is nothing left, and nextElement answers false.
    for (int32_t i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(m_parser.nextElement(true)) << i;
        EXPECT_EQ(&PElement::s_endOfElement, m_parser.getCurrentElement());
    }
    EXPECT_FALSE(m_parser.nextElement(true));
}

// For each base type this pins the number format and the row length, then reads the text back and
// compares bytes. Rows break by value, not by element: after 8 floats, 16 ints or 32 bytes.
TEST_F(PSSGXmlParserTest, DataBlocksByBaseType)
{
    const float floats[9] = {1, 2, 3, 4, 5, 6, 7, 8, -0.5f};
    unsigned char bytes[33];
    // The first byte is 10, which prints as "a", and the last is 255, printed as "ff". Bytes are
    // written in hex without leading zeros, and the 33rd forces a second row.
    for (int32_t i = 0; i < 33; ++i)
        bytes[i] = static_cast<unsigned char>(i == 0 ? 10 : i == 32 ? 255 : i);
    // Unsigned 32-bit values are written as signed, so 4294967295 appears as -1 and must come back
    // with the same bits. 16-bit unsigned values are not: 65535 stays 65535.
    const uint32_t uints[2] = {4294967295u, 7};
    const int32_t ints[17] = {-3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const int16_t shorts[2] = {-2, 32767};
    const uint16_t ushorts[1] = {65535};
    const uint16_t halves[2] = {0x3C00, 0xC000}; // 1.0, -2.0
    const uint32_t packed[1] = {0x80000001u};    // a packed type is written as its 32 bits
    // The inner quotes are not escaped. Reading relies on the element count instead of looking for
    // the closing quote.
    const char text[] = "x = \"y\";";

    struct Case
    {
        PDataTypeCode code;
        const void* values;
        // Counted in elements of the type, while the next field is the size in bytes: three FLOAT3
        // are 3 * 3 * 4 = 36 bytes.
        uint32_t count;
        uint32_t bytes;
        std::string expected;
    };
    std::string byteText;
    for (int32_t i = 0; i < 33; ++i)
    {
        // The break goes in front of value 32, giving "1f " then a newline then "ff ". No newline
        // follows the last row, so a block of exactly 32 bytes would have none.
        if (i == 32)
            byteText += "\n";
        char hex[8];
        CommonCore::tvSnprintf(hex, sizeof(hex), "%x ", unsigned(bytes[i]));
        byteText += hex;
    }
    const Case cases[] = {
        {PDATATYPE_FLOAT3, floats, 3, sizeof(floats),
         "1.000000000e+00 2.000000000e+00 3.000000000e+00 4.000000000e+00 5.000000000e+00 6.000000000e+00 "
         "7.000000000e+00 8.000000000e+00 \n-5.000000000e-01 "},
        {PDATATYPE_UCHAR, bytes, 33, sizeof(bytes), byteText},
        {PDATATYPE_UINT2, uints, 1, sizeof(uints), "-1 7 "},
        {PDATATYPE_INT, ints, 17, sizeof(ints), "-3 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 \n16 "},
        {PDATATYPE_SHORT2, shorts, 1, sizeof(shorts), "-2 32767 "},
        {PDATATYPE_USHORT, ushorts, 1, sizeof(ushorts), "65535 "},
        {PDATATYPE_HALF2, halves, 1, sizeof(halves), "1.000000000e+00 -2.000000000e+00 "},
        {PDATATYPE_UCHAR4PACKED, packed, 1, sizeof(packed), "-2147483647 "},
        {PDATATYPE_CHAR, text, uint32_t(std::strlen(text)), uint32_t(std::strlen(text)), "\"x = \"y\";\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(dataType(c.code)->m_name);
        const std::string block = writeBlock(c.code, c.values, c.count);
        EXPECT_EQ(c.expected, block);
        // And back: the same bytes.
        std::vector<unsigned char> back(c.bytes, 0xCD);
        // The buffer was filled with 0xCD, so a byte that readData leaves unwritten shows up as a
        // difference below.
        EXPECT_EQ(PE_RESULT_NO_ERROR, readBlock(block, c.code, back.data(), c.count));
        EXPECT_EQ(0, std::memcmp(back.data(), c.values, c.bytes));
    }

    // Hand-written files may put the end tag right after the last value.
    int32_t tight[2] = {};
    // The "<" of the end tag has to finish the number 16 without being swallowed by it.
    EXPECT_EQ(PE_RESULT_NO_ERROR, readBlock("-3 16", PDATATYPE_INT, tight, 2));
    EXPECT_EQ(-3, tight[0]);
    EXPECT_EQ(16, tight[1]);
}

TEST_F(PSSGXmlParserTest, HalfConversions)
{
    // Narrowing truncates and saturates; widening is exact.
    uint16_t half[3] = {};
    // 70000 is above the largest half, 65504, and becomes infinity (0x7C00). 65519 lies between
    // 65504 and 65536 and is cut down to 65504 (0x7BFF). -1e-9 is too small for a half and keeps
    // only its sign, giving negative zero (0x8000).
    ASSERT_EQ(PE_RESULT_NO_ERROR, readBlock("70000 65519 -1e-9 ", PDATATYPE_HALF3, half, 1));
    EXPECT_EQ(0x7C00, half[0]);
    EXPECT_EQ(0x7BFF, half[1]);
    EXPECT_EQ(0x8000, half[2]);
    struct Case
    {
        float value;
        uint16_t half;
        bool exact; // the half widens back to the same float
    };
    // Covers the edges of the format: 2^-14 is the smallest normal half (0x0400) and 2^-24 the
    // smallest subnormal (0x0001), while 2^-25 drops to zero. For a value in between, 3 * 2^-16 is
    // 768 * 2^-24, so the bits are 768, or 0x0300.
    const Case cases[] = {
        {1.0f, 0x3C00, true},
        {-2.0f, 0xC000, true},
        {65504.0f, 0x7BFF, true},
        {65536.0f, 0x7C00, false},
        {1.0009765625f + 0.0004f, 0x3C01, false}, // truncated, not rounded
        {std::ldexp(1.0f, -24), 0x0001, true},
        {std::ldexp(1.0f, -25), 0x0000, false},
        {std::ldexp(1.0f, -14), 0x0400, true},
        {std::ldexp(3.0f, -16), 0x0300, true},
        {-INFINITY, 0xFC00, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.half, PXMLParser::floatToHalf(c.value)) << c.value;
        if (c.exact)
        {
            EXPECT_EQ(c.value, PXMLParser::halfToFloat(c.half)) << c.value;
        }
    }
    // A NaN must keep a nonzero mantissa, because 0x7C00 with a zero mantissa would mean infinity.
    // The sign is carried over, giving 0xFC01 for the negative one.
    EXPECT_EQ(0x7C01, PXMLParser::floatToHalf(NAN));
    EXPECT_EQ(0xFC01, PXMLParser::floatToHalf(-NAN));
    EXPECT_TRUE(std::isnan(PXMLParser::halfToFloat(0x7E00)));
}

TEST_F(PSSGXmlParserTest, NumbersIgnoreTheProcessLocale)
{
    // Called with null, setlocale only queries. The answer is copied into a string because a later
    // setlocale call may overwrite the returned text.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    // A failed setlocale changes nothing, so skipping here leaves the process locale as it was.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    char probe[32];
    std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
    EXPECT_STREQ("1,5", probe); // the process locale really writes commas

    const float values[2] = {1.5f, -0.125f};
    const std::string block = writeBlock(PDATATYPE_FLOAT2, values, 1);
    float back[2] = {};
    const PResult read = readBlock(block, PDATATYPE_FLOAT2, back, 1);
    // Restored before the results are compared, so the tests that follow do not run under the
    // German locale whatever the checks below say.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ("1.500000000e+00 -1.250000000e-01 ", block);
    EXPECT_EQ(PE_RESULT_NO_ERROR, read);
    EXPECT_EQ(1.5f, back[0]);
    EXPECT_EQ(-0.125f, back[1]);
}

TEST_F(PSSGXmlParserTest, TokenizerSkipsUnknownElementsAndReportsEndTagsOnRequest)
{
    // A byte-order mark first, an unknown element with attributes and known
    // elements inside, data text, and end tags at depth 0.
    InputText input(std::string("\xEF\xBB\xBF") + c_header +
                    "<PSSGFILE version=\"2.3.0.0\" >\n"
                    "<UNKNOWNTHING a=\"1\" b=\"<XMLTESTOBJECT>\" >\n"
                    "<XMLTESTOBJECT count=\"5\" >\n<XMLTESTDATA >\n1 2 </XMLTESTDATA>\n</XMLTESTOBJECT>\n"
                    "<UNKNOWNEMPTY  />\n"
                    "</UNKNOWNTHING>\n"
                    "<UNKNOWNEMPTY x=\"1\"  />\n"
                    "<XMLTESTOBJECT count=\"6\" >\n"
                    "</XMLTESTOBJECT>\n"
                    "loose   text\r\n"
                    "</PSSGFILE>\n");
    m_parser.open(&input.m_stream, nullptr, nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_parser.readHeader());
    // The unknown element is dropped with everything inside it, including the known object with
    // count 5 and the tag-like text in attribute b. The first element reported is therefore the
    // one with count 6.
    ASSERT_TRUE(m_parser.nextElement(true));
    ASSERT_EQ(&XmlTestObject::s_element, m_parser.getCurrentElement());
    int32_t count = 0;
    EXPECT_TRUE(m_parser.getAttribute(s_count, &count));
    EXPECT_EQ(6, count);
    // Without end tags the end of XMLTESTOBJECT is passed over.
    ASSERT_TRUE(m_parser.nextElement(false));
    // Plain text is reported as a step without an element: the current element is null and
    // getToken holds one word. Spaces and line ends only separate words, so "loose   text" takes
    // two steps.
    EXPECT_EQ(nullptr, m_parser.getCurrentElement());
    EXPECT_STREQ("loose", m_parser.getToken());
    ASSERT_TRUE(m_parser.nextElement(true));
    EXPECT_STREQ("text", m_parser.getToken());
    ASSERT_TRUE(m_parser.nextElement(true));
    EXPECT_EQ(&PElement::s_endOfElement, m_parser.getCurrentElement());
    EXPECT_FALSE(m_parser.nextElement(true));
    // nextElement answers false for a good end and for a broken file alike; only getReadError
    // tells them apart, so a caller has to ask it after the last step.
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_parser.getReadError()); // a clean end

    // An end tag that closes nothing marks the file as malformed.
    InputText stray(std::string(c_header) + "<PSSGFILE >\n</PSSGFILE>\n</XMLTESTOBJECT>\n");
    m_parser.open(&stray.m_stream, nullptr, nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_parser.readHeader());
    EXPECT_FALSE(m_parser.nextElement(false));
    EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, m_parser.getReadError());
}

TEST_F(PSSGXmlParserTest, LongTextIsCutAndLinkKindIsRefused)
{
    // Longer than the 4095 characters the reader keeps of a value. The rest has to be consumed up
    // to the closing quote, or count would not be found after it.
    const std::string longText(5000, 'q');
    {
        InputText input(std::string(c_header) + "<PSSGFILE version=\"1\" >\n<XMLTESTOBJECT label=\"" + longText +
                        "\" count=\"3\" >\n");
        // m_parser outlives the input of each block here, so it must be opened on a new stream
        // before it is used again.
        m_parser.open(&input.m_stream, nullptr, nullptr);
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_parser.readHeader());
        ASSERT_TRUE(m_parser.nextElement(false));
        const char* label = nullptr;
        int32_t count = 0;
        ASSERT_TRUE(m_parser.getAttribute(s_label, &label));
        EXPECT_EQ(std::string(4095, 'q'), label);
        EXPECT_TRUE(m_parser.getAttribute(s_count, &count));
        EXPECT_EQ(3, count);
        // Truncated inside open elements: the walk ends with an error.
        EXPECT_FALSE(m_parser.nextElement(true));
        EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, m_parser.getReadError());
    }
    {
        InputText input(std::string(c_header) + "<PSSGFILE >\n<XMLTESTLINKKIND direct=\"#a\" >\n");
        m_parser.open(&input.m_stream, nullptr, nullptr);
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_parser.readHeader());
        // The start tag itself is refused, before any attribute can be asked for, because its
        // property is registered with the link kind.
        EXPECT_FALSE(m_parser.nextElement(false));
        EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, m_parser.getReadError());
    }
}

TEST_F(PSSGXmlParserTest, MalformedInputIsRefusedWithoutHarm)
{
    struct Case
    {
        const char* text;
        // What readHeader should answer. Seven cases already fail there; the last three have an
        // acceptable header and put their damage in the body.
        PResult header;
    };
    // Two thousand opening brackets in a row, to show that nesting or restarting a tag does not
    // run out of room. The string must live as long as cases, which keeps a pointer into it.
    const std::string deep = std::string(c_header) + "<PSSGFILE >\n" + std::string(2000, '<') + "X>";
    const Case cases[] = {
        {"", PE_RESULT_CORRUPT_DATA_SOURCE},
        {"\xEF\xBB", PE_RESULT_CORRUPT_DATA_SOURCE},
        {"<?xml", PE_RESULT_CORRUPT_DATA_SOURCE},
        {"<PSSGFILE >\n<?xml >", PE_RESULT_CORRUPT_DATA_SOURCE},
        {"<?xml ?>\n<XMLTESTOBJECT >", PE_RESULT_CORRUPT_DATA_SOURCE},
        {"garbage\n", PE_RESULT_CORRUPT_DATA_SOURCE},
        {"<?xml ?><PSSGFILE version=\"unterminated >\n<XMLTESTOBJECT count=\"1\" >", PE_RESULT_CORRUPT_DATA_SOURCE},
        {"<?xml ?>\n<PSSGFILE>\n<XMLTESTOBJECT count=\"1\"\n</XMLTESTOBJECT>>>>==\"\"=\"\n", PE_RESULT_NO_ERROR},
        {"<?xml ?>\n<PSSGFILE>\n</></></>< / >\n<>\n=\n>\n\"", PE_RESULT_NO_ERROR},
        {deep.c_str(), PE_RESULT_NO_ERROR},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        InputText input(c.text);
        m_parser.open(&input.m_stream, nullptr, nullptr);
        EXPECT_EQ(c.header, m_parser.readHeader());
        // Every file ends: nextElement answers false once the bytes are used.
        int32_t steps = 0;
        // Runs even after a refused header, and asks for end tags on every second step so that
        // both modes meet the damage. The limit is far above the length of these inputs, so
        // reaching it means the parser stopped consuming bytes.
        while (m_parser.nextElement(steps % 2 == 0) && steps < 100000)
            ++steps;
        EXPECT_LT(steps, 100000);
    }

    // Data blocks: a tag where a value belongs, and short blocks.
    float floats[4] = {};
    // One FLOAT4 needs four numbers and the block has two, so the reader meets the end tag where
    // the third should be.
    EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, readBlock("1 2 ", PDATATYPE_FLOAT4, floats, 1));
    // A block shorter than asked stops at its own end tag, which stays
    // current, instead of taking the values of the elements after it.
    InputText shortBlock(std::string(c_header) +
                         "<PSSGFILE >\n<XMLTESTDATA >\n1 2 </XMLTESTDATA>\n<XMLTESTDATA >\n3 4 </XMLTESTDATA>\n");
    m_parser.open(&shortBlock.m_stream, nullptr, nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_parser.readHeader());
    ASSERT_TRUE(m_parser.nextElement(false));
    EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, m_parser.readData(dataType(PDATATYPE_FLOAT), floats, 4));
    EXPECT_EQ(&PElement::s_endOfElement, m_parser.getCurrentElement());
    // The next step lands on the second XMLTESTDATA, which proves that its values 3 and 4 were not
    // used to fill the first request.
    ASSERT_TRUE(m_parser.nextElement(true));
    EXPECT_EQ(&s_dataElement, m_parser.getCurrentElement());
    char text[8] = {};
    InputText shortText(std::string(c_header) + "<PSSGFILE >\n<XMLTESTDATA >\n\"abc");
    m_parser.open(&shortText.m_stream, nullptr, nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_parser.readHeader());
    ASSERT_TRUE(m_parser.nextElement(false));
    // Eight characters are asked for, but the input ends after "abc" with no closing quote.
    EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, m_parser.readData(dataType(PDATATYPE_CHAR), text, 8));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, m_parser.readData(nullptr, text, 1));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, m_parser.readData(dataType(PDATATYPE_CHAR), nullptr, 1));
}

TEST_F(PSSGXmlParserTest, ReopeningResetsTheReader)
{
    // Leave the first stream inside an empty element, with a pending end tag
    // and the white-space flag set.
    InputText first(std::string(c_header) + "<PSSGFILE >\n<XMLTESTOBJECT count=\"1\"  />\n   ");
    m_parser.open(&first.m_stream, nullptr, nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_parser.readHeader());
    ASSERT_TRUE(m_parser.nextElement(false));
    // Set by hand on both streams, so that the second open has to cope with state left in the
    // parser and in the stream it is given.
    first.m_stream.setWhiteSpaceFlag(true);

    InputText second(std::string("\xEF\xBB\xBF") + c_header + "<PSSGFILE >\n<XMLTESTOBJECT count=\"2\" >\n");
    second.m_stream.setWhiteSpaceFlag(true);
    m_parser.open(&second.m_stream, nullptr, nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_parser.readHeader());
    // End tags are requested on purpose: an end still pending from the first stream would be
    // reported here in place of the new object.
    ASSERT_TRUE(m_parser.nextElement(true));
    int32_t count = 0;
    EXPECT_TRUE(m_parser.getAttribute(s_count, &count));
    EXPECT_EQ(2, count);
}

TEST_F(PSSGXmlParserTest, WriterErrors)
{
    const int32_t value = 1;
    openForWriting();
    // Attributes need an open start tag, and none has been begun yet. endEmptyElement fails for
    // the same reason.
    EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, m_parser.writeAttribute(s_count, PE_ATTRIBUTE_KIND_INT, &value));
    EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, m_parser.endEmptyElement());
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, m_parser.beginElement(nullptr));
    PElement unnamed(nullptr);
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, m_parser.beginElement(&unnamed));
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_parser.beginElement(&XmlTestObject::s_element));
    EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, m_parser.writeAttribute(0, PE_ATTRIBUTE_KIND_INT, &value));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, m_parser.writeAttribute(s_count, PE_ATTRIBUTE_KIND_INT, nullptr));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, m_parser.writeAttribute(s_count, 9, &value));
    // Values are written without escapes, so a quote inside one would end the attribute early on
    // reading. Such text is refused.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, m_parser.writeAttribute(s_label, PE_ATTRIBUTE_KIND_STRING, "say \"hi\""));
    // Taken after the refused calls above, so the comparison below sees only what the link
    // attribute adds.
    const size_t before = size_t(m_output.getSize());
    PObject* target = nullptr;
    PLinkProxy<PObject> proxy(&target);
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION,
              m_parser.writeLinkAttribute(s_target, PE_ATTRIBUTE_KIND_STRING, &proxy));
    // The name and the opening quote are already out when the kind is refused. After such an error
    // the output holds half an attribute and should not be used as a file.
    EXPECT_EQ("target=\"", textOf(m_output).substr(before));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, m_parser.writeData(nullptr, &value, 1));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, m_parser.writeData(dataType(PDATATYPE_INT), nullptr, 1));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, m_parser.writeData(dataType(PDATATYPE_NULL), &value, 1));

    // A stream that refuses the bytes: 9, and what fitted stays.
    char small[8];
    PMemoryStream full(small, sizeof(small), false, PSTREAM_OUTPUT);
    PXMLParser parser;
    parser.open(&full, nullptr, nullptr);
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, parser.writeHeader(0));
    // The stream is full, so later calls fail as well.
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, parser.endElement(&XmlTestObject::s_element));
}

TEST_F(PSSGXmlParserTest, LinkTexts)
{
    // The writer below is opened on "own". Targets in that database get only "#" and their name,
    // and targets elsewhere are preceded by their database name.
    PDatabase own("own", "own.pssg");
    PDatabase other("levels/other.pssg", "levels/other.pssg");
    ASSERT_TRUE(own.isValid() && other.isValid());
    PResult result = PE_RESULT_NO_ERROR;
    PObject* local = XmlTestObject::s_element.createObject(&own, "local", &result);
    PObject* remote = XmlTestObject::s_element.createObject(&other, "remote", &result);
    PObject* hidden = XmlTestObject::s_element.createObject(&own, "hidden", &result);
    PObject* placeholder = PFakeLinkProxy::s_element.createObject(&own, "placeholder", &result);
    ASSERT_TRUE(local != nullptr && remote != nullptr && hidden != nullptr && placeholder != nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, own.addObject(local));
    ASSERT_EQ(PE_RESULT_NO_ERROR, other.addObject(remote));
    ASSERT_EQ(PE_RESULT_NO_ERROR, own.addObject(hidden));
    ASSERT_EQ(PE_RESULT_NO_ERROR, own.addObject(placeholder));
    // A transient object is written as an empty link without an error, as the "hidden" case
    // expects.
    hidden->setIsTransient(true);
    // The database part is expected in lower case, "levels/town.pssg", while the object name
    // "Gate" keeps its capital.
    static_cast<PFakeLinkProxy*>(placeholder)->setDatabaseName("Levels/Town.PSSG");
    static_cast<PFakeLinkProxy*>(placeholder)->setObjectName("Gate");

    struct Case
    {
        PObject* target;
        PResult result;
        const char* text;
    };
    const Case cases[] = {
        {local, PE_RESULT_NO_ERROR, "#local"}, {remote, PE_RESULT_NO_ERROR, "levels/other.pssg#remote"},
        {hidden, PE_RESULT_NO_ERROR, ""},      {placeholder, PE_RESULT_NO_ERROR, "levels/town.pssg#Gate"},
        {nullptr, PE_RESULT_NO_ERROR, ""}, // unresolved and never requested
    };
    for (const Case& c : cases)
    {
        PMemoryStream stream(0, PSTREAM_OUTPUT);
        PXMLParser parser;
        parser.open(&stream, &own, nullptr);
        ASSERT_EQ(PE_RESULT_NO_ERROR, parser.beginElement(&XmlTestObject::s_element));
        // The proxy needs the address of a pointer variable, so the target is copied into a local
        // slot that lives as long as the proxy.
        PObject* slot = c.target;
        PLinkProxy<PObject> proxy(&slot);
        EXPECT_EQ(c.result, parser.writeLinkAttribute(s_target, PE_ATTRIBUTE_KIND_LINK, &proxy));
        // The start tag is still open at this point, so the text ends with the space after the
        // attribute and has no ">".
        EXPECT_EQ(std::string("<XMLTESTOBJECT target=\"") + c.text + "\" ", textOf(stream));
    }
    // A placeholder that lost a name cannot be written.
    static_cast<PFakeLinkProxy*>(placeholder)->setObjectName(nullptr);
    PMemoryStream stream(0, PSTREAM_OUTPUT);
    PXMLParser parser;
    parser.open(&stream, &own, nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, parser.beginElement(&XmlTestObject::s_element));
    PObject* slot = placeholder;
    PLinkProxy<PObject> proxy(&slot);
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, parser.writeLinkAttribute(s_target, PE_ATTRIBUTE_KIND_LINK, &proxy));
}

TEST_F(PSSGXmlParserTest, DatabaseRoundTripIsByteIdentical)
{
    // Saves three objects, loads the text into a second database, saves that and compares the two
    // texts. Values that did not survive reading exactly, or a changed order of objects, would
    // make the bytes differ.
    PDatabase source("source", "source.pssg");
    PDatabase other("shared/other.pssg", "shared/other.pssg");
    PResult result = PE_RESULT_NO_ERROR;
    std::vector<XmlTestObject*> objects;
    for (const char* name : {"alpha", "beta", "gamma"})
    {
        XmlTestObject* object =
            static_cast<XmlTestObject*>(XmlTestObject::s_element.createObject(&source, name, &result));
        ASSERT_NE(nullptr, object);
        ASSERT_EQ(PE_RESULT_NO_ERROR, source.addObject(object));
        objects.push_back(object);
    }
    PObject* remote = XmlTestObject::s_element.createObject(&other, "remote", &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, other.addObject(remote));
    objects[0]->m_count = 42;
    objects[0]->m_label = "first one";
    // One third, 1e-30 and 123456.789 have no short decimal form as floats, and the stamp is the
    // lowest 64-bit value. They show up lost digits and overflow in the number code.
    objects[0]->m_weight = 1.0f / 3.0f;
    objects[0]->m_uv[0] = -7.5f;
    objects[0]->m_position[2] = 1e-30f;
    objects[0]->m_colour[3] = 123456.789f;
    objects[0]->m_stamp = INT64_MIN;
    objects[0]->m_target = objects[2];
    // Ten values, the number loadTestObject reads. The other two objects have none, so the load
    // without a data block is covered too.
    objects[0]->m_data = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
    objects[1]->m_target = remote;
    objects[2]->m_label = "";

    PMemoryStream first(0, PSTREAM_OUTPUT);
    ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(&source, &first, false, nullptr, nullptr, -1));
    const std::string firstText = textOf(first);
    EXPECT_NE(std::string::npos, firstText.find("target=\"#gamma\" ")) << firstText;
    EXPECT_NE(std::string::npos, firstText.find("target=\"shared/other.pssg#remote\" ")) << firstText;

    // Reads text into a new database and writes it again. Links are the
    // resolver's business; here they are made by hand.
    auto reload = [&](const std::string& text, PDatabase& copy) -> std::string
    {
        InputText input(text);
        EXPECT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::load(&copy, &input.m_stream, nullptr, true));
        for (const char* name : {"alpha", "beta", "gamma"})
        {
            XmlTestObject* loaded = static_cast<XmlTestObject*>(copy.link(name));
            EXPECT_NE(nullptr, loaded) << name;
            // The lambda returns a value and so cannot use ASSERT; an empty string makes the final
            // comparison fail instead.
            if (loaded == nullptr)
                return std::string();
            // "#gamma" becomes a lookup of "gamma" in the copy. An empty text matches neither
            // branch, so the pointer stays null and is written as an empty link again.
            if (loaded->m_targetText.size() > 1 && loaded->m_targetText[0] == '#')
                loaded->m_target = copy.link(loaded->m_targetText.c_str() + 1);
            else if (loaded->m_targetText == "shared/other.pssg#remote")
                loaded->m_target = remote;
        }
        PMemoryStream out(0, PSTREAM_OUTPUT);
        EXPECT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(&copy, &out, false, nullptr, nullptr, -1));
        return textOf(out);
    };
    // Given the same two names as the source, so that names cannot be the reason for a difference
    // in the text.
    PDatabase copy("source", "source.pssg");
    const std::string secondText = reload(firstText, copy);
    const XmlTestObject* alpha = static_cast<XmlTestObject*>(copy.link("alpha"));
    ASSERT_NE(nullptr, alpha);
    EXPECT_EQ(42, alpha->m_count);
    EXPECT_EQ("first one", alpha->m_label);
    EXPECT_EQ(1.0f / 3.0f, alpha->m_weight);
    EXPECT_EQ(1e-30f, alpha->m_position[2]);
    EXPECT_EQ(123456.789f, alpha->m_colour[3]);
    EXPECT_EQ(INT64_MIN, alpha->m_stamp);
    // Compared exactly, without a tolerance, since the written digits are enough to restore each
    // float.
    EXPECT_EQ(objects[0]->m_data, alpha->m_data);

    // One round trip gives the same bytes.
    EXPECT_EQ(firstText, secondText);
}

TEST_F(PSSGXmlParserTest, AnObjectThatCannotBeMadeIsPassedOverAlone)
{
    PDatabase source("source", "source.pssg");
    PResult result = PE_RESULT_NO_ERROR;
    for (const char* name : {"first", "second"})
    {
        PObject* object = XmlTestObject::s_element.createObject(&source, name, &result);
        ASSERT_NE(nullptr, object);
        ASSERT_EQ(PE_RESULT_NO_ERROR, source.addObject(object));
    }
    PMemoryStream out(0, PSTREAM_OUTPUT);
    ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(&source, &out, false, nullptr, nullptr, -1));
    std::string text = textOf(out);
    // Without its id no object can be made for the first element: only that
    // element is passed over, and the one after it still loads.
    const size_t id = text.find(" id=\"first\"");
    ASSERT_NE(std::string::npos, id) << text;
    // The leading space goes too, so the start tag stays well formed and only the id is gone.
    text.erase(id, std::strlen(" id=\"first\""));
    PDatabase copy("copy", "copy.pssg");
    InputText input(text);
    // The load as a whole still succeeds; the object that could not be made shows only in its
    // absence from the copy.
    EXPECT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::load(&copy, &input.m_stream, nullptr, true));
    EXPECT_EQ(nullptr, copy.link("first"));
    EXPECT_NE(nullptr, copy.link("second")) << text;
}

TEST_F(PSSGXmlParserTest, TruncatedOrDamagedDatabasesAreRefused)
{
    PDatabase source("source", "source.pssg");
    PResult result = PE_RESULT_NO_ERROR;
    XmlTestObject* object =
        static_cast<XmlTestObject*>(XmlTestObject::s_element.createObject(&source, "only", &result));
    ASSERT_NE(nullptr, object);
    ASSERT_EQ(PE_RESULT_NO_ERROR, source.addObject(object));
    object->m_label = "text";
    object->m_data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    PMemoryStream out(0, PSTREAM_OUTPUT);
    ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(&source, &out, false, nullptr, nullptr, -1));
    const std::string file = textOf(out);

    // Each call uses a database of its own, so objects from one damaged text cannot affect the
    // next load.
    auto load = [](const std::string& text) -> PResult
    {
        PDatabase database("copy", "copy.pssg");
        InputText input(text);
        return PDatabaseReadWrite::load(&database, &input.m_stream, nullptr, false);
    };
    // The undamaged text has to load first, otherwise the errors expected below would prove
    // nothing.
    ASSERT_EQ(PE_RESULT_NO_ERROR, load(file));
    // Cut anywhere before the root's end tag is complete: an error.
    const size_t complete = file.rfind('>') + 1;
    // The bound is the position just after the last ">", so losing only the final newline is not
    // counted as truncation. Every shorter length, from the empty text on, must give an error.
    for (size_t length = 0; length < complete; ++length)
        EXPECT_NE(PE_RESULT_NO_ERROR, load(file.substr(0, length))) << length;
    // Damaged bytes: whatever the answer, the load comes back.
    for (size_t position = 0; position < file.size(); position += 4)
    {
        // Replaces every fourth byte in turn with characters that change the structure, plus a
        // zero byte. Both the string and InputText work by length, so text after the zero still
        // reaches the parser.
        for (char damage : {'<', '>', '"', '/', '=', ' ', '\0'})
        {
            std::string damaged = file;
            damaged[position] = damage;
            load(damaged);
        }
    }
}

TEST_F(PSSGXmlParserTest, UnresolvedLinksKeepTheirTextAndUnsafeTextsAreRefused)
{
    // Remembers whether a request pool was already there. Only a pool started by this test is shut
    // down at its end.
    const bool ownPool = PLinkRequestBase::s_freeList == nullptr;
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkRequestBase::initialize(16));
    PDatabase own("own", "own.pssg");
    PResult result = PE_RESULT_NO_ERROR;
    PObject* source = XmlTestObject::s_element.createObject(&own, "source", &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, own.addObject(source));

    // Link texts as a file gives them: a database part that is an absolute
    // path or climbs out of the data folders never reaches a file.
    InputText input(std::string(c_header) +
                    "<PSSGFILE >\n<XMLTESTOBJECT target=\"C:/windows/evil.pssg#x\" >\n</XMLTESTOBJECT>\n"
                    "<XMLTESTOBJECT target=\"../../evil.pssg#x\" >\n</XMLTESTOBJECT>\n"
                    "<XMLTESTOBJECT target=\"levels/far.pssg#gate\" >\n</XMLTESTOBJECT>\n</PSSGFILE>\n");
    m_parser.open(&input.m_stream, &own, nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_parser.readHeader());
    // One result for each object, in file order: an absolute path, a path climbing with "..", and
    // a relative path that is accepted although its database is not loaded.
    const PResult expected[] = {PE_RESULT_INVALID_LINK, PE_RESULT_INVALID_LINK, PE_RESULT_NO_ERROR};
    PObject* slot = nullptr;
    PLinkProxy<PObject> proxy(&slot);
    for (PResult expectedResult : expected)
    {
        // End tags are not requested, so each step goes straight to the next XMLTESTOBJECT.
        ASSERT_TRUE(m_parser.nextElement(false));
        const char* text = nullptr;
        ASSERT_TRUE(m_parser.getAttribute(s_target, &text));
        EXPECT_EQ(expectedResult, PLinkResolver::requestLink(source, text, proxy)) << text;
    }
    // The last one waits for its database; saved now, it keeps its text.
    PMemoryStream out(0, PSTREAM_OUTPUT);
    PXMLParser writer;
    writer.open(&out, &own, nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, writer.beginElement(&XmlTestObject::s_element));
    // The slot is still null, yet the text comes out in full because a request is pending on this
    // proxy. In LinkTexts a null slot without a request gives an empty value.
    EXPECT_EQ(PE_RESULT_NO_ERROR, writer.writeLinkAttribute(s_target, PE_ATTRIBUTE_KIND_LINK, &proxy));
    EXPECT_EQ("<XMLTESTOBJECT target=\"levels/far.pssg#gate\" ", textOf(out));

    // Gives the pending request back to the pool. The count must be 0 before the pool can be
    // terminated below.
    PLinkResolver::releaseLink(source, proxy);
    EXPECT_EQ(0, PLinkRequestBase::getInUseCount());
    if (ownPool)
        PLinkRequestBase::terminate();
}

} // namespace
