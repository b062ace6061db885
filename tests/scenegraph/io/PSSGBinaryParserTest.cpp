/*
 * Exercises the binary scene-file parser in both directions: files it writes are read back and
 * compared, and hand-built files, many of them damaged, are fed to its reader. The fixture's
 * writeSample and checkSample form a pair, so a value changed in one has to change in the other. A
 * writer repeats its calls once per pass, counting down to pass 0. A reader goes through open,
 * readHeader and then nextElement, with attribute or data reads on the current element. When
 * nextElement answers false, getReadError tells a clean end from a refused file.
 */
#include "scenegraph/io/PSSGBinaryParser.h"

#include "scenegraph/core/PSSGFakeLinkProxy.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGXmlParser.h"
#include "tests/scenegraph/io/PSSGReadWriteTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace ReadWriteTest;

namespace
{
class PBinaryParserTest : public ReadWriteFixture
{
protected:
    // Opens a reader over bytes (kept alive by the caller).
    void openReader(PBinaryParser& parser, std::vector<unsigned char>& bytes)
    {
        // The parser receives a plain pointer, so the stream is kept in the fixture, where it
        // outlives the call. Opening again replaces the previous stream, and a parser still using
        // that one must be reopened, as happens here.
        m_stream = std::make_unique<PMemoryStream>(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
        parser.open(m_stream.get(), nullptr, nullptr);
    }

    // Writes one RWTESTTHING element (every kind, a data block) and a sibling
    // element in the given mode; answers the file.
    std::vector<unsigned char> writeSample(bool singlePass, bool stringTable)
    {
        PMemoryStream out(0, PSTREAM_OUTPUT);
        PBinaryParser writer;
        writer.open(&out, nullptr, nullptr);
        writer.setStringTableMode(stringTable);
        // Single-pass writing has no earlier pass to learn from, so the element types must be
        // declared between resetSchema and finishSchema before the first header is written.
        if (singlePass)
        {
            writer.setSinglePassMode(true);
            writer.resetSchema();
            writer.addSchemaElement(&Thing::s_element);
            writer.addSchemaElement(&Thing::s_blockElement);
            writer.finishSchema();
        }
        const int32_t count = -7;
        // position carries a fourth value, 99, although it is written as FLOAT3. Should that lane
        // ever reach the file, checkSample would notice.
        const float weight = 1.5f, uv[2] = {2.0f, -3.0f}, position[4] = {4.0f, 5.0f, 6.0f, 99.0f},
                    colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        // Negative and wider than 32 bits, so a lost upper half or a lost sign changes the value
        // read back.
        const int64_t stamp = -0x123456789ABCLL;
        const uint32_t block[3] = {0x01020304u, 0xA0B0C0D0u, 7u};
        // Passes run from the highest number down to 0, and pass 0 is the one that writes. The
        // body must make the same calls in each pass, because the sizes measured in pass 1 are
        // used in pass 0.
        for (int32_t pass = writer.getPassCount() - 1; pass >= 0; --pass)
        {
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer.writeHeader(pass));
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer.beginElement(&Thing::s_element));
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer.writeAttribute(Thing::s_indices[0], PE_ATTRIBUTE_KIND_INT, &count));
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer.writeAttribute(Thing::s_indices[1], PE_ATTRIBUTE_KIND_STRING, "same"));
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer.writeAttribute(Thing::s_indices[2], PE_ATTRIBUTE_KIND_FLOAT, &weight));
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer.writeAttribute(Thing::s_indices[3], PE_ATTRIBUTE_KIND_FLOAT2, uv));
            EXPECT_EQ(PE_RESULT_NO_ERROR,
                      writer.writeAttribute(Thing::s_indices[4], PE_ATTRIBUTE_KIND_FLOAT3, position));
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer.writeAttribute(Thing::s_indices[5], PE_ATTRIBUTE_KIND_FLOAT4, colour));
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer.writeAttribute(Thing::s_indices[6], PE_ATTRIBUTE_KIND_INT64, &stamp));
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer.beginElement(&Thing::s_blockElement));
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer.writeData(Thing::uintType(), block, 3));
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer.endElement(&Thing::s_blockElement));
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer.endElement(&Thing::s_element));
            // The sibling sets the label alone, with the same text as before. checkSample uses it
            // to show that attributes do not leak from one element to the next, and the
            // string-table test to show that equal texts share an entry.
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer.beginElement(&Thing::s_element));
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer.writeAttribute(Thing::s_indices[1], PE_ATTRIBUTE_KIND_STRING, "same"));
            // Closes an element that has neither children nor data, in place of endElement. The
            // reader still reports an end marker for it.
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer.endEmptyElement());
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer.writeFooter());
        }
        writer.close();
        return bytesOf(out);
    }

    // Reads the sample back and checks every value.
    void checkSample(std::vector<unsigned char>& bytes, bool stringTable)
    {
        PBinaryParser reader;
        // The reader is told which mode the file was written in, and this comes before readHeader
        // because the string table is loaded there.
        reader.setStringTableMode(stringTable);
        openReader(reader, bytes);
        ASSERT_EQ(PE_RESULT_NO_ERROR, reader.readHeader());
        // With false, nextElement passes over end markers; with true, as used further down, it
        // stops at each of them and reports PElement::s_endOfElement.
        ASSERT_TRUE(reader.nextElement(false));
        ASSERT_EQ(&Thing::s_element, reader.getCurrentElement());
        int32_t count = 0;
        const char* label = nullptr;
        // position[3] starts at 42, a value found nowhere in the sample, so an untouched lane can
        // be told from one overwritten with 0 or 99.
        float weight = 0, uv[2] = {}, position[4] = {0, 0, 0, 42.0f}, colour[4] = {};
        int64_t stamp = 0;
        EXPECT_TRUE(reader.getAttribute(Thing::s_indices[0], &count));
        EXPECT_TRUE(reader.getAttribute(Thing::s_indices[1], &label));
        EXPECT_TRUE(reader.getAttribute(Thing::s_indices[2], &weight));
        EXPECT_TRUE(reader.getAttribute(Thing::s_indices[3], uv));
        EXPECT_TRUE(reader.getAttribute(Thing::s_indices[4], position));
        EXPECT_TRUE(reader.getAttribute(Thing::s_indices[5], colour));
        EXPECT_TRUE(reader.getAttribute(Thing::s_indices[6], &stamp));
        EXPECT_FALSE(reader.getAttribute(Thing::s_indices[7], &count)) << "not written";
        // Checked after the failed lookup above, which was given the same variable: a missing
        // attribute must leave the caller's value alone.
        EXPECT_EQ(-7, count);
        EXPECT_STREQ("same", label);
        EXPECT_EQ(1.5f, weight);
        EXPECT_EQ(-3.0f, uv[1]);
        EXPECT_EQ(6.0f, position[2]);
        EXPECT_EQ(42.0f, position[3]) << "the fourth lane is not in the file";
        EXPECT_EQ(0.75f, colour[2]);
        EXPECT_EQ(-0x123456789ABCLL, stamp);
        // The data block is a child element, so the reader has to step onto it before readData can
        // fetch the three integers.
        ASSERT_TRUE(reader.nextElement(true));
        ASSERT_EQ(&Thing::s_blockElement, reader.getCurrentElement());
        uint32_t block[3] = {};
        ASSERT_EQ(PE_RESULT_NO_ERROR, reader.readData(Thing::uintType(), block, 3));
        EXPECT_EQ(0x01020304u, block[0]);
        EXPECT_EQ(0xA0B0C0D0u, block[1]);
        // Two end markers follow, first for the block and then for the outer element, before the
        // sibling comes up.
        ASSERT_TRUE(reader.nextElement(true));
        EXPECT_EQ(&PElement::s_endOfElement, reader.getCurrentElement());
        ASSERT_TRUE(reader.nextElement(true));
        EXPECT_EQ(&PElement::s_endOfElement, reader.getCurrentElement());
        ASSERT_TRUE(reader.nextElement(true));
        EXPECT_EQ(&Thing::s_element, reader.getCurrentElement());
        EXPECT_TRUE(reader.getAttribute(Thing::s_indices[1], &label));
        EXPECT_STREQ("same", label);
        EXPECT_FALSE(reader.getAttribute(Thing::s_indices[0], &count)) << "presence is per element";
        // This step lands on the sibling's own end marker. The next one finds no more records and
        // answers false, and the error check then proves that it was a clean end.
        ASSERT_TRUE(reader.nextElement(true));
        EXPECT_FALSE(reader.nextElement(true));
        EXPECT_EQ(PE_RESULT_NO_ERROR, reader.getReadError());
    }

    // Stream behind the most recent openReader call. As a fixture member it outlives the parsers,
    // which are locals of the tests and helpers.
    std::unique_ptr<PMemoryStream> m_stream;
};

TEST_F(PBinaryParserTest, ValuesOfEveryKindRoundTripInEveryWritingMode)
{
    struct Mode
    {
        bool singlePass, stringTable;
    };
    // Both switches are combined freely, giving four files, because the way sizes are found and
    // the way texts are stored are independent choices.
    for (const Mode mode : {Mode{false, false}, Mode{true, false}, Mode{false, true}, Mode{true, true}})
    {
        SCOPED_TRACE(testing::Message() << "singlePass " << mode.singlePass << " stringTable " << mode.stringTable);
        std::vector<unsigned char> bytes = writeSample(mode.singlePass, mode.stringTable);
        // A header takes at least 16 bytes: the magic, the length and two counts of 4 bytes each.
        // Stopping here also keeps the comparison below inside the vector.
        ASSERT_GE(bytes.size(), 16u);
        EXPECT_EQ(0, std::memcmp(bytes.data(), "PSSG", 4));
        checkSample(bytes, mode.stringTable);
    }
}

// A file cut anywhere, the string table included, is refused without
// touching memory it does not own (a text cut short used to be freed by the
// length of bytes never read).
TEST_F(PBinaryParserTest, AFileCutAnywhereIsRefusedCleanly)
{
    // A text longer than the small-block heap serves, in the string table.
    PMemoryStream out(0, PSTREAM_OUTPUT);
    {
        PBinaryParser writer;
        writer.open(&out, nullptr, nullptr);
        writer.setStringTableMode(true);
        const std::string longText(1100, 'x');
        for (int32_t pass = writer.getPassCount() - 1; pass >= 0; --pass)
        {
            ASSERT_EQ(PE_RESULT_NO_ERROR, writer.writeHeader(pass));
            ASSERT_EQ(PE_RESULT_NO_ERROR, writer.beginElement(&Thing::s_element));
            ASSERT_EQ(PE_RESULT_NO_ERROR,
                      writer.writeAttribute(Thing::s_indices[1], PE_ATTRIBUTE_KIND_STRING, longText.c_str()));
            ASSERT_EQ(PE_RESULT_NO_ERROR, writer.endEmptyElement());
            ASSERT_EQ(PE_RESULT_NO_ERROR, writer.writeFooter());
        }
        writer.close();
    }
    std::vector<unsigned char> whole = bytesOf(out);
    // Runs from the empty file up to one byte short of the whole, so the complete file, which
    // would be accepted, is never tried.
    for (size_t cut = 0; cut < whole.size(); ++cut)
    {
        std::vector<unsigned char> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        PBinaryParser reader;
        reader.setStringTableMode(true);
        openReader(reader, bytes);
        // A cut may be noticed as early as the header, and that counts as refused. If the header
        // is accepted, the error has to appear while the records are walked.
        if (reader.readHeader() != PE_RESULT_NO_ERROR)
            continue;
        int32_t steps = 0;
        // The file holds one element, so walking it takes two steps. The limit of 16 only stops a
        // reader that would otherwise go on forever.
        while (reader.nextElement(true) && steps < 16)
            ++steps;
        EXPECT_NE(PE_RESULT_NO_ERROR, reader.getReadError()) << "cut at " << cut;
    }
}

TEST_F(PBinaryParserTest, TwoPassWritingIsRepeatableAndListsOnlyWhatWasWritten)
{
    std::vector<unsigned char> first = writeSample(false, false);
    EXPECT_EQ(first, writeSample(false, false));
    // The file length excludes nothing but the magic and itself here.
    const uint32_t length =
        (uint32_t(first[4]) << 24) | (uint32_t(first[5]) << 16) | (uint32_t(first[6]) << 8) | first[7];
    EXPECT_EQ(first.size() - 8, length);
    PBinaryParser reader;
    openReader(reader, first);
    ASSERT_EQ(PE_RESULT_NO_ERROR, reader.readHeader());
    EXPECT_EQ(2u, reader.getSchemaElementCount());
    // Properties 0 to 6 were written and property 7 was not. The label occurs on both elements but
    // is listed once, which makes 7.
    EXPECT_EQ(7u, reader.getSchemaAttributeCount());
}

TEST_F(PBinaryParserTest, StringTableSharesEntriesAndIsNotCarriedIntoTheNextFile)
{
    std::vector<unsigned char> bytes = writeSample(false, true);
    PBinaryParser reader;
    reader.setStringTableMode(true);
    openReader(reader, bytes);
    ASSERT_EQ(PE_RESULT_NO_ERROR, reader.readHeader());
    EXPECT_EQ(1u, reader.getStringCount()) << "two attributes, one text";
    // Reused for a second file: its table must start again at index 0.
    openReader(reader, bytes);
    ASSERT_EQ(PE_RESULT_NO_ERROR, reader.readHeader());
    EXPECT_EQ(1u, reader.getStringCount());
}

TEST_F(PBinaryParserTest, EmptyFileAndUnknownRecordsAreReadPast)
{
    ByteBuilder empty;
    // header takes the attribute count first and the element count second, in the order the file
    // stores them.
    empty.header(0, 0).end();
    PBinaryParser reader;
    openReader(reader, empty.bytes());
    ASSERT_EQ(PE_RESULT_NO_ERROR, reader.readHeader());
    EXPECT_FALSE(reader.nextElement(false));
    EXPECT_EQ(PE_RESULT_NO_ERROR, reader.getReadError());

    // An unknown element (with a child) is skipped whole; an unknown
    // attribute is skipped and the one after it still read.
    ByteBuilder file;
    file.header(3, 2)
        .schemaElement(1, "NOSUCHELEMENT", {{1, "x"}})
        .schemaElement(2, "RWTESTTHING", {{2, "nosuchattribute"}, {3, "count"}});
    // The unknown element carries an attribute and a child of its own type, so skipping it must
    // cover the nested record as well as its own fields.
    file.element(1).attributeInt(1, 5).content();
    file.element(1).content().end();
    file.end();
    // Attribute 2 is named in the schema but RWTESTTHING has no such property. Its value has to be
    // stepped over by its stored size for the count of 12 behind it to be found.
    file.element(2).attributeText(2, "ignored").attributeInt(3, 12).content().end();
    file.end();
    openReader(reader, file.bytes());
    ASSERT_EQ(PE_RESULT_NO_ERROR, reader.readHeader());
    // The first element reported is already the known one: neither the unknown parent nor its
    // child shows up, and neither counts as an error.
    ASSERT_TRUE(reader.nextElement(false));
    EXPECT_EQ(&Thing::s_element, reader.getCurrentElement());
    int32_t count = 0;
    EXPECT_TRUE(reader.getAttribute(Thing::s_indices[0], &count));
    EXPECT_EQ(12, count);
    EXPECT_FALSE(reader.nextElement(false));
    EXPECT_EQ(PE_RESULT_NO_ERROR, reader.getReadError());
}

TEST_F(PBinaryParserTest, SkipElementMovesToTheNextSibling)
{
    ByteBuilder file;
    file.header(1, 2).schemaElement(1, "RWTESTTHING", {{1, "count"}}).schemaElement(2, "RWTESTBLOCK");
    file.element(1).attributeInt(1, 1).content();
    file.element(2).content().end();
    file.element(2).content().end();
    file.end();
    file.element(1).attributeInt(1, 2).content().end();
    file.end();
    PBinaryParser reader;
    openReader(reader, file.bytes());
    ASSERT_EQ(PE_RESULT_NO_ERROR, reader.readHeader());
    ASSERT_TRUE(reader.nextElement(false));
    // Called while standing on the first element, before its two children were visited. Both are
    // passed over together with the parent's end.
    ASSERT_TRUE(reader.skipElement());
    ASSERT_EQ(&Thing::s_element, reader.getCurrentElement());
    int32_t count = 0;
    EXPECT_TRUE(reader.getAttribute(Thing::s_indices[0], &count));
    // The two siblings have the same type, so the count is what tells them apart: 1 would mean
    // that the reader had not moved.
    EXPECT_EQ(2, count);
}

// Each malformed file is refused, by readHeader or by nextElement with a
// read error, and never read out of bounds (the sanitizer build checks).
TEST_F(PBinaryParserTest, MalformedFilesAreRefused)
{
    // One damaged file and the answer expected for it. If header is PE_RESULT_NO_ERROR, the damage
    // lies in the records and must surface from nextElement instead.
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
        PResult header; // expected from readHeader
    };
    std::vector<Case> cases;
    // The bytes are copied into the case, so each builder can go out of scope at the end of its
    // block.
    auto add = [&](const char* what, ByteBuilder& builder, PResult header) {
        cases.push_back({what, builder.bytes(), header});
    };
    {
        ByteBuilder b;
        // Written field by field: magic, length, attribute count, element count. The length of 8
        // covers the two counts, so nothing but the magic is wrong.
        b.raw("PSSX", 4).u32(8).u32(0).u32(0);
        add("wrong magic", b, PE_RESULT_CORRUPT_DATA_SOURCE);
    }
    {
        ByteBuilder b;
        // Ends after 8 bytes, before either count, hence insufficient rather than corrupt data.
        b.raw("PSSG", 4).u32(8);
        add("header cut short", b, PE_RESULT_INSUFFICIENT_DATA);
    }
    {
        ByteBuilder b;
        // About two billion entries of each sort are claimed by a file of 16 bytes. The expected
        // answer is corrupt data, not the insufficient data a reader would report after simply
        // running off the end.
        b.raw("PSSG", 4).u32(0xFFFFFFFFu).u32(0x7FFFFFFFu).u32(0x7FFFFFFFu);
        add("counts far beyond the file", b, PE_RESULT_CORRUPT_DATA_SOURCE);
    }
    {
        ByteBuilder b;
        // A schema entry is its index, its name and its attribute count. Indices start at 1, so
        // with a single element declared, 5 has no slot.
        b.raw("PSSG", 4).u32(100).u32(0).u32(1).u32(5).text("RWTESTTHING").u32(0);
        add("schema index beyond the count", b, PE_RESULT_CORRUPT_DATA_SOURCE);
    }
    {
        ByteBuilder b;
        b.raw("PSSG", 4).u32(5000).u32(0).u32(1).u32(1).u32(2000);
        // The 2000 bytes of the name are really present, so its length is the reason for the
        // refusal and not a file that ends too early.
        b.bytes().resize(b.bytes().size() + 2000, 'A');
        b.u32(0);
        add("schema name longer than 1023 bytes", b, PE_RESULT_CORRUPT_DATA_SOURCE);
    }
    {
        ByteBuilder b;
        b.raw("PSSG", 4).u32(100).u32(1).u32(1).schemaElement(1, "RWTESTTHING", {{2, "count"}});
        add("schema attribute index beyond the count", b, PE_RESULT_CORRUPT_DATA_SOURCE);
    }
    {
        ByteBuilder b;
        // Stops after the name, where the entry's attribute count should follow.
        b.raw("PSSG", 4).u32(40).u32(0).u32(1).u32(1).text("RWTESTTHING");
        add("schema cut short", b, PE_RESULT_INSUFFICIENT_DATA);
    }
    // Supplies a valid header and schema with one element and two attributes, so the cases below
    // differ only in their records. It returns the builder so that calls can be chained onto it.
    auto body = [](ByteBuilder& b) -> ByteBuilder& {
        return b.header(2, 1).schemaElement(1, "RWTESTTHING", {{1, "count"}, {2, "label"}});
    };
    {
        ByteBuilder b;
        body(b).element(7).content().end();
        b.end();
        add("record index beyond the schema", b, PE_RESULT_NO_ERROR);
    }
    {
        ByteBuilder b;
        // A record starts with its schema index, its size and the size of its attribute block. A
        // size this close to the 32-bit limit also catches end positions computed in 32 bits:
        // 0xFFFFFFF0 + 0x20 wraps round to 0x10 and would look harmless.
        body(b).u32(1).u32(0xFFFFFFF0u).u32(0);
        b.end();
        add("element size beyond the file", b, PE_RESULT_NO_ERROR);
    }
    {
        ByteBuilder b;
        // The element claims 8 bytes in total but 100 bytes of attributes inside them.
        body(b).u32(1).u32(8).u32(100).u32(0);
        b.end();
        add("attribute block beyond the element", b, PE_RESULT_NO_ERROR);
    }
    {
        ByteBuilder b;
        // An attribute is its index, its value size and then the value. An integer needs 4 bytes,
        // and reading that many here would run 2 bytes into whatever follows.
        body(b).element(1).u32(1).u32(2).raw("ab", 2).content().end();
        b.end();
        add("integer with a 2-byte value", b, PE_RESULT_NO_ERROR);
    }
    {
        ByteBuilder b;
        // A text value is a 4-byte length followed by the characters. The value size of 8 leaves
        // room for 4 characters, while the length claims 9.
        body(b).element(1).u32(2).u32(8).u32(9).raw("abcd", 4).content().end();
        b.end();
        add("text length disagreeing with the value size", b, PE_RESULT_NO_ERROR);
    }
    {
        ByteBuilder b;
        std::string longText(5000, 'x');
        // The sizes agree with each other here; the text is refused for its length alone.
        body(b).element(1).attributeText(2, longText.c_str()).content().end();
        b.end();
        add("text longer than 4095 bytes", b, PE_RESULT_NO_ERROR);
    }
    {
        ByteBuilder b;
        // The attribute is well formed, with 4 bytes of value, but the schema ends at index 2.
        body(b).element(1).u32(9).u32(4).u32(1).content().end();
        b.end();
        add("attribute index beyond the schema", b, PE_RESULT_NO_ERROR);
    }
    {
        ByteBuilder b;
        body(b).element(1).attributeInt(1, 3).content().end();
        b.end();
        // The file is finished first and shortened afterwards. The last 6 bytes belong to the
        // element's integer attribute, so the cut falls inside a record and not between two.
        b.bytes().resize(b.bytes().size() - 6);
        add("file cut inside a record", b, PE_RESULT_NO_ERROR);
    }
    {
        // Nesting deeper than any real database: refused, not recursed into.
        ByteBuilder b;
        body(b);
        // Each element is opened inside the one before, ten levels past the limit. The second loop
        // closes them again, and the extra end() after it closes the file itself.
        for (int32_t i = 0; i < PDatabaseReadWrite::c_maxElementDepth + 10; ++i)
            b.element(1).content();
        for (int32_t i = 0; i < PDatabaseReadWrite::c_maxElementDepth + 10; ++i)
            b.end();
        b.end();
        add("nesting too deep", b, PE_RESULT_NO_ERROR);
    }
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PBinaryParser reader;
        openReader(reader, c.bytes);
        ASSERT_EQ(c.header, reader.readHeader());
        if (c.header != PE_RESULT_NO_ERROR)
            continue;
        int32_t guard = 0;
        // The bound keeps a reader that never stops from hanging the test; the checks below then
        // fail instead.
        while (reader.nextElement(true) && ++guard < 1000)
        {
        }
        // A false from nextElement is not enough, since a complete file ends that way too. The
        // recorded error is what makes it a refusal.
        EXPECT_NE(PE_RESULT_NO_ERROR, reader.getReadError());
        EXPECT_FALSE(reader.nextElement(true)) << "a corrupt file stays refused";
    }
}

TEST_F(PBinaryParserTest, StringIndexOutsideTheTableIsRefused)
{
    // A text attribute naming entry 5 of a one-entry table.
    PBinaryParser reader;
    reader.setStringTableMode(true);
    ByteBuilder b;
    // The header is spelled out because a file with a string table has further fields after the
    // schema. begin() stands where the length belongs, and the matching end() comes after the
    // record.
    b.raw("PSSG", 4).begin().u32(1).u32(1).schemaElement(1, "RWTESTTHING", {{1, "label"}});
    const size_t tableFields = b.bytes().size();
    // Sixteen bytes are reserved. The first eight receive the table's offset further down, once it
    // is known.
    b.u32(0).u32(0).u32(0).u32(0);
    // In this mode a text attribute holds a 4-byte table index in place of a length and
    // characters.
    b.element(1).u32(1).u32(4).u32(5).content().end();
    b.end();
    // The table follows the records, so its offset is the size of the file so far.
    const uint64_t tableOffset = b.bytes().size();
    b.u32(1).text("only");
    for (int i = 0; i < 8; ++i)
        b.bytes()[tableFields + i] = static_cast<unsigned char>(tableOffset >> (56 - 8 * i));
    openReader(reader, b.bytes());
    ASSERT_EQ(PE_RESULT_NO_ERROR, reader.readHeader());
    // The header and the table are valid, so the bad index comes to light only when the element
    // naming it is read.
    EXPECT_FALSE(reader.nextElement(false));
    EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, reader.getReadError());
}

TEST_F(PBinaryParserTest, WriterRefusesUnbalancedAndUnknownWrites)
{
    PMemoryStream out(0, PSTREAM_OUTPUT);
    PBinaryParser writer;
    writer.open(&out, nullptr, nullptr);
    const int32_t value = 1;
    ASSERT_EQ(PE_RESULT_NO_ERROR, writer.writeHeader(1));
    EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, writer.writeAttribute(Thing::s_indices[0], PE_ATTRIBUTE_KIND_INT, &value))
        << "no open element";
    ASSERT_EQ(PE_RESULT_NO_ERROR, writer.beginElement(&Thing::s_element));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT,
              writer.writeAttribute(Thing::s_indices[0], PE_ATTRIBUTE_KIND_INT, nullptr));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION,
              writer.writeAttribute(Thing::s_indices[0], PE_ATTRIBUTE_KIND_LINK, &value));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, writer.writeLinkAttribute(Thing::s_indices[1], 2, nullptr));
    // The refused writes above have not closed the element, so the footer is still turned down.
    EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, writer.writeFooter()) << "element still open";

    // Single pass: only declared types can be written, and only into memory.
    PBinaryParser single;
    single.open(&out, nullptr, nullptr);
    single.setSinglePassMode(true);
    single.resetSchema();
    single.addSchemaElement(&Thing::s_blockElement);
    single.finishSchema();
    ASSERT_EQ(PE_RESULT_NO_ERROR, single.writeHeader(0));
    // The schema was declared with the block element alone. Refusing the other type leaves the
    // writer usable, as the next call shows.
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, single.beginElement(&Thing::s_element));
    ASSERT_EQ(PE_RESULT_NO_ERROR, single.beginElement(&Thing::s_blockElement));
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, single.writeAttribute(Thing::s_indices[0], PE_ATTRIBUTE_KIND_INT, &value))
        << "property outside the schema";

    // Passes that disagree are caught before the file is taken as complete.
    const int32_t passValues[2] = {1, 2};
    // The extra attribute goes into the measuring pass first and into the writing pass on the
    // second round, so the mismatch is tried in both directions.
    for (bool extraInWritingPass : {false, true})
    {
        SCOPED_TRACE(extraInWritingPass);
        PMemoryStream file(0, PSTREAM_OUTPUT);
        PBinaryParser twoPass;
        twoPass.open(&file, nullptr, nullptr);
        PResult last = PE_RESULT_NO_ERROR;
        for (int32_t pass = 1; pass >= 0 && last == PE_RESULT_NO_ERROR; --pass)
        {
            ASSERT_EQ(PE_RESULT_NO_ERROR, twoPass.writeHeader(pass));
            ASSERT_EQ(PE_RESULT_NO_ERROR, twoPass.beginElement(&Thing::s_element));
            // With extraInWritingPass false, pass 1 gives (false == false) and gets the extra
            // attribute; with true, pass 0 gives (true == true) and gets it.
            const bool extra = (pass == 0) == extraInWritingPass;
            last = twoPass.writeAttribute(Thing::s_indices[0], PE_ATTRIBUTE_KIND_INT, &passValues[pass]);
            if (last == PE_RESULT_NO_ERROR && extra)
                last = twoPass.writeAttribute(Thing::s_indices[7], PE_ATTRIBUTE_KIND_INT, &value);
            if (last == PE_RESULT_NO_ERROR)
                last = twoPass.endElement(&Thing::s_element);
            if (last == PE_RESULT_NO_ERROR)
                last = twoPass.writeFooter();
        }
        // The test does not fix which call notices the mismatch. The first failure ends the loop
        // and is kept in last.
        EXPECT_NE(PE_RESULT_NO_ERROR, last);
    }

    // A writing pass without its measuring pass has no sizes to write.
    PBinaryParser unmeasured;
    unmeasured.open(&out, nullptr, nullptr);
    EXPECT_NE(PE_RESULT_NO_ERROR, unmeasured.writeHeader(0));
}

// A link is stored as the text that finds its target again; one written
// before it was resolved keeps the text of its request.
TEST_F(PBinaryParserTest, LinksRoundTripAsTheirText)
{
    // The request pool is shared by the whole program. This test tears it down at the end only if
    // it was missing at the start, so that a pool set up elsewhere stays in place.
    const bool ownPool = PLinkRequestBase::s_freeList == nullptr;
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkRequestBase::initialize(16));
    // Links are written from the viewpoint of this database: targets in it are named by "#" and
    // the object name, while others get their database name in front.
    PDatabase own("own", "own.pssg");
    PDatabase other("levels/other.pssg", "levels/other.pssg");
    PResult result = PE_RESULT_NO_ERROR;
    auto make = [&](const PElement& type, PDatabase& database, const char* name)
    {
        PObject* object = type.createObject(&database, name, &result);
        EXPECT_NE(nullptr, object);
        EXPECT_EQ(PE_RESULT_NO_ERROR, database.addObject(object));
        return object;
    };
    PObject* local = make(Thing::s_element, own, "local");
    PObject* remote = make(Thing::s_element, other, "remote");
    PObject* hidden = make(Thing::s_element, own, "hidden");
    PObject* source = make(Thing::s_element, own, "source");
    // The cast is valid because the object was created through PFakeLinkProxy's own element type.
    // A proxy of this kind carries the database and object names from which the link text is made.
    PFakeLinkProxy* placeholder = static_cast<PFakeLinkProxy*>(make(PFakeLinkProxy::s_element, own, "stand-in"));
    PFakeLinkProxy* nameless = static_cast<PFakeLinkProxy*>(make(PFakeLinkProxy::s_element, own, "nameless"));
    hidden->setIsTransient(true);
    placeholder->setDatabaseName("levels/town.pssg");
    placeholder->setObjectName("Gate");
    nameless->setDatabaseName("");
    nameless->setObjectName("");
    PObject* pendingSlot = nullptr;
    PLinkProxy<PObject> pending(&pendingSlot);
    // No database of that name exists here, so the request stays open and the slot stays null.
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::requestLink(source, "levels/far.pssg#gate", pending));
    ASSERT_EQ(nullptr, pendingSlot) << "waits for its database";

    // Writes one element whose label property holds the link (links are
    // text properties) and reads that text back.
    auto roundTrip = [&](PLinkProxyBase& link, std::string& text, size_t& fileSize) -> PResult
    {
        PMemoryStream out(0, PSTREAM_OUTPUT);
        PBinaryParser writer;
        writer.open(&out, &own, nullptr);
        PResult written = PE_RESULT_NO_ERROR;
        for (int32_t pass = writer.getPassCount() - 1; pass >= 0 && written == PE_RESULT_NO_ERROR; --pass)
        {
            written = writer.writeHeader(pass);
            if (written == PE_RESULT_NO_ERROR)
                written = writer.beginElement(&Thing::s_element);
            if (written == PE_RESULT_NO_ERROR)
                written = writer.writeLinkAttribute(Thing::s_indices[1], PE_ATTRIBUTE_KIND_LINK, &link);
            if (written == PE_RESULT_NO_ERROR)
                written = writer.endElement(&Thing::s_element);
            if (written == PE_RESULT_NO_ERROR)
                written = writer.writeFooter();
        }
        writer.close();
        if (written != PE_RESULT_NO_ERROR)
            return written;
        std::vector<unsigned char> bytes = bytesOf(out);
        fileSize = bytes.size();
        PBinaryParser reader;
        openReader(reader, bytes);
        const char* label = nullptr;
        EXPECT_EQ(PE_RESULT_NO_ERROR, reader.readHeader());
        EXPECT_TRUE(reader.nextElement(false));
        EXPECT_TRUE(reader.getAttribute(Thing::s_indices[1], &label));
        // A missing text becomes "(none)", which keeps it distinct from the empty link that two of
        // the cases expect.
        text = label != nullptr ? label : "(none)";
        return PE_RESULT_NO_ERROR;
    };

    struct Case
    {
        PObject* target;
        const char* text;
    };
    // The order matters: the size check after the loop compares entries 3 and 4 by position.
    const Case cases[] = {
        {local, "#local"}, {remote, "levels/other.pssg#remote"}, {placeholder, "levels/town.pssg#Gate"},
        {nullptr, ""}, // no target and no request: an empty link
        {hidden, ""},  // a target that is not saved: one zero byte
    };
    size_t sizes[std::size(cases)] = {};
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].text);
        // The proxy is given the address of the slot, so the slot has to live as long as the proxy
        // does.
        PObject* slot = cases[i].target;
        PLinkProxy<PObject> proxy(&slot);
        std::string text;
        ASSERT_EQ(PE_RESULT_NO_ERROR, roundTrip(proxy, text, sizes[i]));
        EXPECT_EQ(cases[i].text, text);
    }
    // Both links read back as an empty text, so the file size is the one visible difference
    // between no text at all and a text of one zero byte.
    EXPECT_EQ(sizes[3] + 1, sizes[4]) << "the transient target's text holds one byte";

    std::string text;
    size_t size = 0;
    // The slot is still null, as in the empty-link case, but here the waiting request supplies the
    // text.
    ASSERT_EQ(PE_RESULT_NO_ERROR, roundTrip(pending, text, size));
    EXPECT_EQ("levels/far.pssg#gate", text);

    // A placeholder that lost its names: both forms refuse it alike.
    PObject* namelessSlot = nameless;
    PLinkProxy<PObject> namelessLink(&namelessSlot);
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, roundTrip(namelessLink, text, size));
    PMemoryStream xmlOut(0, PSTREAM_OUTPUT);
    PXMLParser xml;
    xml.open(&xmlOut, &own, nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, xml.beginElement(&Thing::s_element));
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND,
              xml.writeLinkAttribute(Thing::s_indices[1], PE_ATTRIBUTE_KIND_LINK, &namelessLink));

    // The request must be given back before the count is checked and before the pool can be torn
    // down.
    PLinkResolver::releaseLink(source, pending);
    EXPECT_EQ(0, PLinkRequestBase::getInUseCount());
    if (ownPool)
        PLinkRequestBase::terminate();
}

} // namespace
