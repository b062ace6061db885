// wgaGameParserTest.cpp
// Game-parser streams written and read back in both database forms, inside
// an enclosing element as the entity and level-state elements hold them:
// every value kind, blocks skipped and resynchronised, the state rules, the
// version queries and the reads of corrupt or oversized values.
#include "engine/world/worldgame/wgaGameParser.h"

#include "engine/world/worldgame/wgaLevelState.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/init/PSSGInitialise.h"
#include "scenegraph/io/PSSGBinaryObject.h"
#include "scenegraph/io/PSSGBinaryParser.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGXmlParser.h"
#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Tarvel;
using namespace PSSG;

using Writing = std::function<void(wgaGameParser&, PParser&)>;

// The null name ends the table. The values are separate bits, so one table serves both uses: as an
// enumeration 2 is GREEN, as flags 5 is RED and BLUE (1 + 4).
const CommonCore::tvEnumDesc<uint32_t> c_colours[] = {{"RED", 1}, {"GREEN", 2}, {"BLUE", 4}, {nullptr, 0}};

// Holds the two halves of a round trip: write() turns a callback into the bytes of a complete
// stream, and openReader() leaves a low-level reader where wgaGameParser::begin() can take over.
// The wgaGameParser itself is made by each test, because the tests differ in the version values
// they pass.
class wgaGameParserTest : public InitialiseTest::KitFixture
{
protected:
    // A failed ASSERT in SetUp keeps googletest from running the test body, so no test goes on
    // without an initialised library.
    void SetUp() override { ASSERT_EQ(PE_RESULT_NO_ERROR, PSSG::initialize()); }

    // A stream in the given form: the writing inside one enclosing element.
    static std::vector<unsigned char> write(bool binary, const Writing& writing)
    {
        PMemoryStream out(0, PSTREAM_OUTPUT);
        std::unique_ptr<PParser> writer;
        if (binary)
            writer = std::make_unique<PBinaryParser>();
        else
            writer = std::make_unique<PXMLParser>();
        writer->open(&out, nullptr, nullptr);
        // The passes count down to 0 and the callback runs once in each of them. A callback must
        // therefore produce the same content every time it is called, which is why the tests set
        // their changing locals inside the lambda.
        for (int32_t pass = writer->getPassCount() - 1; pass >= 0; --pass)
        {
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer->writeHeader(pass));
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer->beginElement(&wgaLevelState::s_internalElement));
            // A new game parser for each pass starts with a fresh state and block depth. One kept
            // over the passes would already have ended when the callback calls begin() again.
            wgaGameParser parser(writer.get(), wgaGameParser::c_writing);
            writing(parser, *writer);
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer->endElement(&wgaLevelState::s_internalElement));
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer->writeFooter());
        }
        // The writer is closed before the buffer is taken, and the bytes are copied because the
        // stream goes out of scope with this function.
        writer->close();
        const auto* bytes = static_cast<const unsigned char*>(out.getBuffer());
        return std::vector<unsigned char>(bytes, bytes + out.getSize());
    }

    // A reader standing on the first element inside the enclosing one.
    std::unique_ptr<PParser> openReader(bool binary, std::vector<unsigned char>& bytes, PDatabase* database = nullptr)
    {
        // The stream is kept in the fixture because the returned reader goes on reading from it
        // after this function has returned. The caller likewise keeps the byte vector alive for as
        // long as it reads.
        m_stream = std::make_unique<PMemoryStream>(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
        std::unique_ptr<PParser> reader;
        if (binary)
            reader = std::make_unique<PBinaryParser>();
        else
            reader = std::make_unique<PXMLParser>();
        reader->open(m_stream.get(), database, nullptr);
        EXPECT_EQ(PE_RESULT_NO_ERROR, reader->readHeader());
        // The first step reaches the enclosing element, the second enters it. The reader then
        // stands on what the callback wrote first, the start of the game-parser stream.
        EXPECT_TRUE(reader->nextElement(true));
        EXPECT_EQ(&wgaLevelState::s_internalElement, reader->getCurrentElement());
        EXPECT_TRUE(reader->nextElement(true));
        return reader;
    }

    // Replaced by each openReader() call, so a reader from an earlier call must not be used
    // afterwards. The loops over both forms keep to this, since their reader ends with each
    // iteration.
    std::unique_ptr<PMemoryStream> m_stream;
};

// One value of every kind, with the values to be written as defaults. The same exchange() serves
// writing and reading, so both sides follow one order of keys; the parser's mode decides which way
// the data goes.
struct Values
{
    int32_t m_int = -123456;
    uint32_t m_unsigned = 0xF00DF00Du;
    uint16_t m_short = 0xBEEF;
    float m_float = 2.5f;
    float m_vector3[3] = {1, 2, 3};
    // Four floats are passed but three are stored. The 99 in the last lane would show up on the
    // reading side if it reached the stream.
    float m_aligned[4] = {4, 5, 6, 99};
    float m_vector4[4] = {7, 8, 9, 10};
    float m_colour[3] = {0.25f, 0.5f, 0.75f};
    float m_matrix[16] = {};
    bool m_bool = true;
    int8_t m_char = -5;
    uint32_t m_enum = 2;
    uint32_t m_flags = 5;
    CommonCore::tvString m_string = "a string";
    // Left default-constructed, so that writing a string that was not set is covered too.
    CommonCore::tvString m_empty;
    CommonCore::tvBufferedString<64> m_buffered64 = "sixty-four";
    CommonCore::tvBufferedString<32> m_buffered32 = "thirty-two";
    CommonCore::tvFileName m_file = "data/level/city.kle";
    CommonCore::tvUniString m_uni = u"\u00e9t\u00e9 \u4e2d";
    // Room for 64 characters and the terminator, the size exchangeName65 works with.
    char m_name[65] = "name sixty-five";
    char m_text[16] = "text";
    unsigned char m_bytes[5] = {1, 2, 3, 254, 255};

    Values()
    {
        // Gives every element its own value, so a shifted or transposed matrix would differ;
        // element 15 becomes 7.5.
        for (int i = 0; i < 16; ++i)
            m_matrix[i] = float(i) * 0.5f;
    }

    // One exchange of every kind, in a block holding a nested block.
    bool exchange(wgaGameParser& parser)
    {
        // The name goes both ways: writing stores it with the block, reading overwrites the
        // pointer with the stored name.
        const char* name = "values";
        bool ok = parser.beginBlock(&name);
        // The call stands left of "&& ok" so that it runs even after an earlier failure. With the
        // operands swapped, the first failure would skip the remaining calls, and a stream being
        // written would lack their values.
        ok = parser.exchangeInt("int", m_int) && ok;
        ok = parser.exchangeUnsignedInt("unsigned", m_unsigned) && ok;
        ok = parser.exchangeUnsignedShort("short", m_short) && ok;
        ok = parser.exchangeFloat("float", m_float) && ok;
        ok = parser.exchangeVector3("vector3", m_vector3) && ok;
        ok = parser.exchangeVector3Aligned("aligned", m_aligned) && ok;
        ok = parser.exchangeVector4("vector4", m_vector4) && ok;
        ok = parser.exchangeColor("colour", m_colour) && ok;
        ok = parser.exchangeMatrix4("matrix", m_matrix) && ok;
        ok = parser.exchangeBool("bool", m_bool) && ok;
        ok = parser.exchangeChar("char", m_char) && ok;
        ok = parser.exchangeEnum("enum", m_enum, c_colours) && ok;
        ok = parser.exchangeFlags("flags", m_flags, c_colours) && ok;
        // An unnamed block inside the first one, so the strings are exchanged at depth 1 and the
        // buffer after it shows that reading goes on in the outer block.
        ok = parser.beginBlock(nullptr) && ok;
        ok = parser.exchangeString("string", m_string) && ok;
        ok = parser.exchangeString("empty", m_empty) && ok;
        ok = parser.exchangeBufferedString64("buffered64", m_buffered64) && ok;
        ok = parser.exchangeBufferedString32("buffered32", m_buffered32) && ok;
        ok = parser.exchangeFileName("file", m_file) && ok;
        ok = parser.exchangeUniString("uni", m_uni) && ok;
        ok = parser.exchangeName65("name", m_name) && ok;
        ok = parser.exchangeText("text", m_text, sizeof(m_text)) && ok;
        ok = parser.endBlock() && ok;
        // Buffers are exchanged through separate write and read calls, so the direction is chosen
        // here.
        ok = (parser.isWriting() ? parser.writeBuffer("bytes", m_bytes, sizeof(m_bytes))
                                 : parser.readBuffer("bytes", m_bytes, sizeof(m_bytes))) &&
             ok;
        // The block is ended first and the result combined afterwards, so a failed value does not
        // leave out the endBlock() call.
        return parser.endBlock() && ok;
    }
};

// Writes one set of values and reads it into a second set whose contents were changed beforehand,
// then uses the same stream to show what reading refuses outside a block.
TEST_F(wgaGameParserTest, EveryValueKindRoundTripsInBothForms)
{
    for (const bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        Values written;
        std::vector<unsigned char> bytes = write(binary,
                                                 [&](wgaGameParser& parser, PParser&)
                                                 {
                                                     EXPECT_TRUE(parser.begin());
                                                     EXPECT_TRUE(written.exchange(parser));
                                                     // Written after the block has ended, so the reading
                                                     // side can try to fetch a value that does exist but
                                                     // lies outside any block.
                                                     EXPECT_TRUE(parser.writeText("note", "plain"));
                                                     EXPECT_TRUE(parser.end());
                                                 });
        std::unique_ptr<PParser> reader = openReader(binary, bytes);
        // The reader was opened without a database, so the version values are handed over
        // directly.
        wgaGameParser parser(reader.get(), wgaGameParser::c_reading, "1.0.77", 6, "35");
        EXPECT_TRUE(parser.isReading());
        ASSERT_TRUE(parser.begin());
        Values read;
        // The defaults are the expected values, so they are cleared first; otherwise an exchange
        // that stored nothing would pass unnoticed. The string expected to be empty is filled
        // instead, for the same reason.
        read.m_int = 0, read.m_unsigned = 0, read.m_short = 0, read.m_float = 0, read.m_bool = false, read.m_char = 0;
        read.m_enum = 0, read.m_flags = 0, read.m_string = "x", read.m_empty = "not empty", read.m_buffered64 = "",
        read.m_buffered32 = "", read.m_file = "", read.m_uni = u"", read.m_name[0] = 0, read.m_text[0] = 0;
        std::memset(read.m_matrix, 0, sizeof(read.m_matrix));
        std::memset(read.m_bytes, 0, sizeof(read.m_bytes));
        // Differs from the written 99, which tells an untouched lane apart from one that was read.
        read.m_aligned[3] = 42.0f;
        ASSERT_TRUE(read.exchange(parser));
        EXPECT_EQ(-123456, read.m_int);
        EXPECT_EQ(0xF00DF00Du, read.m_unsigned);
        EXPECT_EQ(0xBEEF, read.m_short);
        EXPECT_EQ(2.5f, read.m_float);
        EXPECT_EQ(3.0f, read.m_vector3[2]);
        EXPECT_EQ(6.0f, read.m_aligned[2]);
        EXPECT_EQ(42.0f, read.m_aligned[3]) << "the fourth lane is not stored";
        EXPECT_EQ(10.0f, read.m_vector4[3]);
        EXPECT_EQ(0.75f, read.m_colour[2]);
        EXPECT_EQ(7.5f, read.m_matrix[15]);
        EXPECT_TRUE(read.m_bool);
        EXPECT_EQ(-5, read.m_char);
        EXPECT_EQ(2u, read.m_enum);
        EXPECT_EQ(5u, read.m_flags);
        EXPECT_STREQ("a string", read.m_string.c_str());
        // An empty string may be represented by a null pointer or by a terminator alone; both
        // count as empty.
        EXPECT_TRUE(read.m_empty.c_str() == nullptr || read.m_empty.c_str()[0] == 0);
        EXPECT_STREQ("sixty-four", read.m_buffered64.c_str());
        EXPECT_STREQ("thirty-two", read.m_buffered32.c_str());
        EXPECT_STREQ("data/level/city.kle", read.m_file.c_str());
        EXPECT_EQ(0, std::u16string(written.m_uni.c_str()).compare(read.m_uni.c_str()));
        EXPECT_STREQ("name sixty-five", read.m_name);
        EXPECT_STREQ("text", read.m_text);
        EXPECT_EQ(0, std::memcmp(written.m_bytes, read.m_bytes, sizeof(read.m_bytes)));
        char note[8] = {};
        EXPECT_FALSE(parser.writeText("note", "x")) << "reading writes nothing";
        // The failed read also changes the parser's state, and that state is what makes the end()
        // below refuse.
        EXPECT_TRUE(parser.exchangeText("note", note, sizeof(note)) == false) << "outside a block";
        EXPECT_EQ(wgaGameParser::c_failedOutsideBlock, parser.getState());
        EXPECT_FALSE(parser.end()) << "a failed stream does not end";
    }
}

// Keys, enumeration names and the prefix rule of finding a value.
TEST_F(wgaGameParserTest, FindingAValueFollowsTheStateAndThePrefixRule)
{
    std::vector<unsigned char> bytes = write(true,
                                             [](wgaGameParser& parser, PParser&)
                                             {
                                                 int32_t value = 7;
                                                 uint32_t colour = 99; // no name: "UNKNOWN"
                                                 float position[3] = {1, 2, 3};
                                                 EXPECT_TRUE(parser.begin());
                                                 // Writing accepts a value outside a block although
                                                 // reading will refuse it, so a successful write does
                                                 // not prove that the value can be read back.
                                                 EXPECT_TRUE(parser.exchangeInt("outside", value));
                                                 EXPECT_TRUE(parser.beginBlock(nullptr));
                                                 EXPECT_TRUE(parser.exchangeVector3("position", position));
                                                 EXPECT_TRUE(parser.exchangeEnum("colour", colour, c_colours));
                                                 EXPECT_TRUE(parser.exchangeInt("after", value));
                                                 EXPECT_TRUE(parser.endBlock());
                                                 EXPECT_TRUE(parser.end());
                                             });
    std::unique_ptr<PParser> reader = openReader(true, bytes);
    wgaGameParser parser(reader.get(), wgaGameParser::c_reading, nullptr, -1, "35");
    int32_t value = 0;
    // Refused before the stream has begun, and without harm to it: the begin() that follows still
    // succeeds.
    EXPECT_FALSE(parser.endBlock()) << "not in a block";
    ASSERT_TRUE(parser.begin());
    EXPECT_FALSE(parser.begin());
    EXPECT_FALSE(parser.exchangeInt("outside", value)) << "values are read inside blocks only";
    EXPECT_EQ(wgaGameParser::c_failedOutsideBlock, parser.getState());
    EXPECT_TRUE(parser.hasFailed());
    EXPECT_FALSE(parser.beginBlock(nullptr)) << "a failed stream starts no block";
    // Clearing the failure returns the parser to the state it failed from, here started and
    // outside any block. It does not move the reader, so nextBlock() is still needed to get past
    // the value.
    parser.setFailed(false);
    EXPECT_EQ(wgaGameParser::c_started, parser.getState());
    // Stops in front of the block start without entering it; beginBlock() has to follow.
    EXPECT_TRUE(parser.nextBlock()) << "on to the next block start";
    ASSERT_TRUE(parser.beginBlock(nullptr));
    // Depth counts from 0 for the outermost block; outside any block it is -1.
    EXPECT_EQ(0, parser.getBlockDepth());
    float position[3] = {};
    // The asked key may be shorter than the stored name: "pos" finds "position". When adding
    // values, a key that begins its neighbour's name can therefore pick up that neighbour.
    EXPECT_TRUE(parser.exchangeVector3("pos", position)) << "a key that begins the stored name matches";
    EXPECT_EQ(3.0f, position[2]);
    uint32_t colour = 0;
    // The refusal for a missing table leaves the value unread, so the next call still finds
    // "colour".
    EXPECT_FALSE(parser.exchangeEnum("colour", colour, nullptr)) << "no table";
    EXPECT_FALSE(parser.exchangeEnum("colour", colour, c_colours)) << "UNKNOWN is not in the table";
    // A name that is not in the table overwrites the output with UINT32_MAX, so a caller that
    // wants to keep its default has to look at the result first.
    EXPECT_EQ(UINT32_MAX, colour);
    EXPECT_EQ(wgaGameParser::c_inBlock, parser.getState()) << "a found value does not fail the block";
    // The next stored value is "after". A key that does not match fails the whole block, and the
    // correct key asked for next cannot recover it.
    EXPECT_FALSE(parser.exchangeInt("other", value));
    EXPECT_EQ(wgaGameParser::c_failedInBlock, parser.getState());
    EXPECT_FALSE(parser.exchangeInt("after", value)) << "a failed block reads nothing";
    EXPECT_FALSE(parser.endBlock());
    // Clears the failure and moves to the end of this block, which lets the endBlock() that was
    // refused a moment ago succeed.
    EXPECT_TRUE(parser.skipBlock());
    EXPECT_TRUE(parser.endBlock());
    EXPECT_EQ(wgaGameParser::c_started, parser.getState());
    EXPECT_TRUE(parser.isAtEnd());
    EXPECT_TRUE(parser.end());
    EXPECT_EQ(wgaGameParser::c_ended, parser.getState());
}

// Unknown data inside a block is skipped over nested blocks, in both forms,
// and reading goes on at the next block.
TEST_F(wgaGameParserTest, SkipBlockStopsAtTheOuterEndOverNestedBlocks)
{
    for (const bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        std::vector<unsigned char> bytes = write(binary,
                                                 [](wgaGameParser& parser, PParser&)
                                                 {
                                                     int32_t value = 1;
                                                     const char* outer = "outer";
                                                     EXPECT_TRUE(parser.begin());
                                                     EXPECT_TRUE(parser.beginBlock(&outer));
                                                     EXPECT_TRUE(parser.exchangeInt("unknown", value));
                                                     // Two nested pairs, each two blocks deep. A skip
                                                     // that stopped at the first block end it met would
                                                     // land inside the outer block instead of at its end.
                                                     for (int i = 0; i < 2; ++i)
                                                     {
                                                         EXPECT_TRUE(parser.beginBlock(nullptr));
                                                         EXPECT_TRUE(parser.beginBlock(nullptr));
                                                         EXPECT_TRUE(parser.exchangeInt("deep", value));
                                                         EXPECT_TRUE(parser.endBlock());
                                                         EXPECT_TRUE(parser.endBlock());
                                                     }
                                                     EXPECT_TRUE(parser.endBlock());
                                                     // The two following blocks hold 2 and 3, so the
                                                     // value read later tells which block the reader
                                                     // resumed at.
                                                     value = 2;
                                                     for (int i = 0; i < 2; ++i)
                                                     {
                                                         EXPECT_TRUE(parser.beginBlock(nullptr));
                                                         EXPECT_TRUE(parser.exchangeInt("known", value));
                                                         EXPECT_TRUE(parser.endBlock());
                                                         ++value;
                                                     }
                                                     EXPECT_TRUE(parser.end());
                                                 });
        std::unique_ptr<PParser> reader = openReader(binary, bytes);
        wgaGameParser parser(reader.get(), wgaGameParser::c_reading, nullptr, -1, "35");
        ASSERT_TRUE(parser.begin());
        const char* name = nullptr;
        ASSERT_TRUE(parser.beginBlock(&name));
        EXPECT_STREQ("outer", name);
        float unexpected = 0;
        // The key matches but the kind does not, and both must. This failure is what skipBlock()
        // then has to recover from.
        EXPECT_FALSE(parser.exchangeFloat("unknown", unexpected)) << "an Int is not a Float";
        EXPECT_TRUE(parser.skipBlock());
        EXPECT_EQ(wgaGameParser::c_inBlock, parser.getState());
        // The skip stands at the end of the outer block without leaving it, so endBlock() is still
        // the caller's to make.
        EXPECT_EQ(0, parser.getBlockDepth());
        ASSERT_TRUE(parser.endBlock());
        int32_t value = 0;
        ASSERT_TRUE(parser.beginBlock(&name));
        // The pointer still held "outer" from the first block; an unnamed block resets it to null.
        EXPECT_EQ(nullptr, name);
        EXPECT_TRUE(parser.exchangeInt("known", value));
        EXPECT_EQ(2, value);
        EXPECT_TRUE(parser.endBlock());
        // Inside a block nextBlock passes over the rest of it.
        ASSERT_TRUE(parser.beginBlock(nullptr));
        // The block holding 3 is left unread. Success here means that the rest of the block was
        // passed over and the parser is outside it again, not that another block follows: this was
        // the last one.
        EXPECT_TRUE(parser.nextBlock());
        EXPECT_EQ(wgaGameParser::c_started, parser.getState());
        EXPECT_FALSE(parser.nextBlock()) << "no block is left";
        EXPECT_TRUE(parser.isAtEnd()) << "the stream's end stops the search";
        EXPECT_TRUE(parser.end());
    }
}

// Markers written by hand: a depth that differs, no depth, another version.
TEST_F(wgaGameParserTest, BlockStartsAreCheckedForDepthAndVersion)
{
    // Writes a marker element directly through the low-level writer, past the game parser's own
    // checks and depth counter. Attribute 0 is the version and attribute 1 the depth, which is
    // left out when the pointer is null.
    auto marker = [](PParser& writer, const PElement& type, int32_t version, const int32_t* depth)
    {
        const PAttributeDefinition* attributes = type.getAttributes();
        EXPECT_EQ(PE_RESULT_NO_ERROR, writer.beginElement(&type));
        EXPECT_EQ(PE_RESULT_NO_ERROR, writer.writeAttribute(*attributes[0].m_index, PE_ATTRIBUTE_KIND_INT, &version));
        if (depth != nullptr)
        {
            EXPECT_EQ(PE_RESULT_NO_ERROR, writer.writeAttribute(*attributes[1].m_index, PE_ATTRIBUTE_KIND_INT, depth));
        }
        EXPECT_EQ(PE_RESULT_NO_ERROR, writer.endEmptyElement());
    };
    const int32_t wrongDepth = 3;
    std::vector<unsigned char> bytes = write(true,
                                             [&](wgaGameParser& parser, PParser& writer)
                                             {
                                                 EXPECT_TRUE(parser.begin());
                                                 marker(writer, wgaGameParser::s_blockStartElement, 1, &wrongDepth);
                                                 marker(writer, wgaGameParser::s_blockStartElement, 1, nullptr);
                                                 marker(writer, wgaGameParser::s_blockEndElement, 2, nullptr);
                                                 marker(writer, wgaGameParser::s_blockEndElement, 1, nullptr);
                                             });
    std::unique_ptr<PParser> reader = openReader(true, bytes);
    wgaGameParser parser(reader.get(), wgaGameParser::c_reading, nullptr, -1, "35");
    ASSERT_TRUE(parser.begin());
    EXPECT_FALSE(parser.beginBlock(nullptr)) << "depth 3 where 0 is expected";
    // A refused start does not count as entered, so the depth stays where it was.
    EXPECT_EQ(-1, parser.getBlockDepth());
    // Leaves the failed marker behind and goes on to the second block start, the one without a
    // depth.
    parser.nextBlock();
    EXPECT_TRUE(parser.beginBlock(nullptr)) << "no depth stored";
    // A refused end leaves the parser in the block, as the depth of 0 below shows.
    EXPECT_FALSE(parser.endBlock()) << "marker version 2";
    EXPECT_EQ(0, parser.getBlockDepth());
}

// Three sources of version values are kept apart by different numbers: the process-wide ones (35,
// 2417, 6), those the database took when it was made (33, 2301, 9) and the overrides passed to the
// parser.
TEST_F(wgaGameParserTest, VersionQueriesComeFromTheOverridesOrTheDatabase)
{
    PDatabase::setCurrentVersion("1.4.2301", 9, "33");
    PDatabase database("versions", nullptr); // takes the process-wide values
    // Changed after the database was made, so a query that asked the wrong source would return a
    // visibly different number.
    PDatabase::setCurrentVersion("1.4.2417", 6, "35");
    PBinaryParser binary;
    // No stream is needed, since the queries use only the database the parser was opened with.
    binary.open(nullptr, &database, nullptr);

    // Overrides are passed on purpose: while writing they have no effect, and neither have the
    // database's values, because the stream is produced by the running build.
    wgaGameParser writing(&binary, wgaGameParser::c_writing, "9.9.9", 1, "12");
    EXPECT_TRUE(writing.isWriting());
    EXPECT_EQ(35, writing.getFileVersion());
    EXPECT_EQ(2417, writing.getBuildNumber()) << "the running build";
    EXPECT_EQ(6, writing.getMinorVersion());

    wgaGameParser fromDatabase(&binary, wgaGameParser::c_reading);
    EXPECT_EQ(33, fromDatabase.getFileVersion());
    EXPECT_EQ(2301, fromDatabase.getBuildNumber());
    EXPECT_EQ(9, fromDatabase.getMinorVersion());

    // Overrides win over the database when reading. The build number is the closing part of the
    // version string, so "2.0.15" gives 15, and a string without a point gives 0.
    wgaGameParser overridden(&binary, wgaGameParser::c_reading, "2.0.15", 0, "17");
    EXPECT_EQ(17, overridden.getFileVersion());
    EXPECT_EQ(15, overridden.getBuildNumber());
    // Because 0 is a valid minor version, it cannot stand for "not given"; the other tests pass -1
    // for that.
    EXPECT_EQ(0, overridden.getMinorVersion()) << "0 is an override";
    EXPECT_EQ(0, wgaGameParser::s_getBuildNumber("nopoint"));
    EXPECT_EQ(33, wgaGameParser::s_getFileVersion(&database));
    EXPECT_EQ(0, wgaGameParser::s_getFileVersion(nullptr));
    EXPECT_TRUE(overridden.getUserFlag());
    overridden.setUserFlag(false);
    EXPECT_FALSE(overridden.getUserFlag());
    binary.close();
}

// Values of older files and values that do not fit.
TEST_F(wgaGameParserTest, OlderFilesAndOversizedValuesReadSafely)
{
    for (const bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        // Longer than both destinations used below, which have capacities of 65 and 8.
        const std::string longText(100, 'x');
        std::vector<unsigned char> bytes = write(
            binary,
            [&](wgaGameParser& parser, PParser& writer)
            {
                EXPECT_TRUE(parser.begin());
                EXPECT_TRUE(parser.beginBlock(nullptr));
                EXPECT_TRUE(parser.writeText("empty", ""));
                uint16_t asBuffer = 0x1234;
                // Stores the number in the older form, as a two-byte buffer, for
                // exchangeUnsignedShort to find.
                EXPECT_TRUE(parser.writeBuffer("short", &asBuffer, sizeof(asBuffer)));
                // Written twice because a successful read moves past its value: the first is for
                // exchangeName65, the second for exchangeText.
                EXPECT_TRUE(parser.writeText("long", longText.c_str()));
                EXPECT_TRUE(parser.writeText("long", longText.c_str()));
                unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
                EXPECT_TRUE(parser.writeBuffer("big", bytes, sizeof(bytes)));
                // A "UniString" whose "Length" asks for far more than it holds.
                const uint32_t length = 0x40000000u;
                // Built by hand, since the parser's own writing would store the true length. The
                // element claims 0x40000000 two-byte units, which is 2 GB, and holds a single one.
                EXPECT_EQ(PE_RESULT_NO_ERROR, writer.beginElement(&wgaGameParser::s_uniStringElement));
                EXPECT_EQ(PE_RESULT_NO_ERROR,
                          writer.writeAttribute(*wgaGameParser::s_uniStringElement.getAttributes()[0].m_index,
                                                PE_ATTRIBUTE_KIND_STRING, "uni"));
                EXPECT_EQ(PE_RESULT_NO_ERROR,
                          writer.writeAttribute(*wgaGameParser::s_uniStringElement.getAttributes()[1].m_index,
                                                PE_ATTRIBUTE_KIND_INT, &length));
                const uint16_t one = 'a';
                EXPECT_EQ(PE_RESULT_NO_ERROR, writer.writeData(&PDataTypeInfo::s_builtIn[PDATATYPE_USHORT], &one, 1));
                EXPECT_EQ(PE_RESULT_NO_ERROR, writer.endElement(&wgaGameParser::s_uniStringElement));
                EXPECT_TRUE(parser.endBlock());
                EXPECT_TRUE(parser.end());
            });
        std::unique_ptr<PParser> reader = openReader(binary, bytes);
        // A file of version 11: strings without "Value" took one step, and
        // unsigned shorts were two-byte buffers.
        wgaGameParser parser(reader.get(), wgaGameParser::c_reading, nullptr, -1, "11");
        ASSERT_TRUE(parser.begin());
        ASSERT_TRUE(parser.beginBlock(nullptr));
        CommonCore::tvString empty = "was set";
        EXPECT_TRUE(parser.exchangeString("empty", empty));
        EXPECT_TRUE(empty.c_str() == nullptr || empty.c_str()[0] == 0);
        uint16_t value = 0;
        EXPECT_TRUE(parser.exchangeUnsignedShort("short", value));
        EXPECT_EQ(0x1234, value);

        // At most capacity - 1 characters, and never past the buffer.
        struct Guarded
        {
            char m_name[65];
            char m_guard[8];
        } guarded;
        // Filled with a known character so that a write past the name shows in the guard, which
        // follows it directly in the struct.
        std::memset(&guarded, '#', sizeof(guarded));
        EXPECT_TRUE(parser.exchangeName65("long", guarded.m_name));
        EXPECT_EQ(64u, std::strlen(guarded.m_name));
        EXPECT_EQ('#', guarded.m_guard[0]);
        char text[12];
        std::memset(text, '#', sizeof(text));
        // The capacity passed is 8 although the array has 12, so index 8 can be checked. Seven
        // characters and the terminator fill indices 0 to 7.
        EXPECT_TRUE(parser.exchangeText("long", text, 8));
        EXPECT_STREQ("xxxxxxx", text);
        EXPECT_EQ('#', text[8]);

        unsigned char small[4] = {};
        // A buffer that does not fit is refused without failing the block and stays the next
        // value, so a caller can come back with more room.
        EXPECT_FALSE(parser.readBuffer("big", small, sizeof(small))) << "larger than the capacity";
        EXPECT_EQ(wgaGameParser::c_inBlock, parser.getState());
        unsigned char big[8] = {};
        EXPECT_TRUE(parser.readBuffer("big", big, sizeof(big))) << "the buffer was not consumed";
        EXPECT_EQ(8, big[7]);

        CommonCore::tvUniString uni = u"kept";
        // The claimed length is checked against the element's data before the destination is
        // changed, so the string keeps its old text.
        EXPECT_FALSE(parser.exchangeUniString("uni", uni)) << "the length exceeds the element";
        EXPECT_EQ(0, std::u16string(u"kept").compare(uni.c_str()));
        // Goes to the end of the block whatever the refused string left unread, so that the stream
        // can be ended normally.
        EXPECT_TRUE(parser.skipBlock());
        EXPECT_TRUE(parser.endBlock());
        EXPECT_TRUE(parser.end());
    }
}

// Scene objects as their own elements, transient ones included.
TEST_F(wgaGameParserTest, ObjectsAreWrittenAsTheirOwnElement)
{
    PDatabase source("objects", nullptr);
    auto* blob = static_cast<PBinaryObject*>(source.createObject(&PBinaryObject::s_element, "blob", nullptr));
    ASSERT_NE(nullptr, blob);
    ASSERT_EQ(PE_RESULT_NO_ERROR, source.addObject(blob));
    const char bytes[] = "payload";
    // The size includes the terminator, 8 bytes in all, which is what allows the copy to be
    // compared as a C string.
    ASSERT_EQ(PE_RESULT_NO_ERROR, blob->setData(sizeof(bytes), nullptr, true));
    std::memcpy(blob->getData(), bytes, sizeof(bytes));
    // The flag has to be set before the save to show that a transient object is written as well.
    blob->setIsTransient(true);
    std::vector<unsigned char> stream = write(true,
                                              [&](wgaGameParser& parser, PParser&)
                                              {
                                                  EXPECT_TRUE(parser.begin());
                                                  EXPECT_TRUE(parser.beginBlock(nullptr));
                                                  // A null object is refused without disturbing the
                                                  // block: the next object is written and later found
                                                  // as the block's first value.
                                                  EXPECT_FALSE(parser.exchangeObject("none", nullptr));
                                                  EXPECT_TRUE(parser.exchangeObject("blob", blob));
                                                  EXPECT_TRUE(parser.endBlock());
                                                  EXPECT_TRUE(parser.end());
                                              });
    EXPECT_TRUE(blob->isTransient()) << "the flag comes back after the save";

    PDatabase target("target", nullptr);
    // Reading fills an object that already exists. It lives in another database and under another
    // name than the one written, so the key in the stream, not the object's name, is what matches.
    auto* copy = static_cast<PBinaryObject*>(target.createObject(&PBinaryObject::s_element, "copy", nullptr));
    ASSERT_NE(nullptr, copy);
    ASSERT_EQ(PE_RESULT_NO_ERROR, target.addObject(copy));
    // The reader is opened on the target database, where the object to be filled lives.
    std::unique_ptr<PParser> reader = openReader(true, stream, &target);
    wgaGameParser parser(reader.get(), wgaGameParser::c_reading, nullptr, -1, "35");
    ASSERT_TRUE(parser.begin());
    ASSERT_TRUE(parser.beginBlock(nullptr));
    EXPECT_TRUE(parser.exchangeObject("blob", copy));
    ASSERT_EQ(sizeof(bytes), copy->getSize());
    EXPECT_STREQ("payload", static_cast<const char*>(copy->getData()));
    EXPECT_TRUE(parser.endBlock());
    EXPECT_TRUE(parser.end());
}
} // namespace
