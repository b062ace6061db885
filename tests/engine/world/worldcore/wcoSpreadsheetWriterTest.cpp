/*
 * Runs the spreadsheet writer on memory streams and checks the bytes in two ways. Exact string
 * comparisons pin down layout, attribute order and number format, while a pass through expat shows
 * that a document is well-formed and that its texts survive escaping and encoding. One templated
 * sample report feeds both the 8-bit and the UTF-16 writer, so the two are held to the same
 * structure. A finished document ends in a zero character, which has to be cut off before parsing.
 */
#include "engine/world/worldcore/wcoSpreadsheetWriter.h"

#include "scenegraph/io/PSSGMemoryStream.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// The output of an 8-bit writer as a string (the final zero byte included).
std::string textOf(PSSG::PMemoryStream& stream)
{
    // The explicit size keeps the final zero byte; building the string from the pointer alone
    // would stop in front of it.
    return std::string(static_cast<const char*>(stream.getBuffer()), stream.getSize());
}

std::u16string textOfW(PSSG::PMemoryStream& stream)
{
    // The stream counts bytes and the string counts 16-bit units, hence the halving. An odd size
    // would be rounded down unnoticed here, so the UTF-16 test checks for it separately.
    return std::u16string(static_cast<const char16_t*>(stream.getBuffer()), stream.getSize() / 2);
}

// What expat made of a document: whether it was well-formed, the texts of
// the Data elements and the attributes of each element, in order.
struct Parsed
{
    bool wellFormed = false;
    std::string error;
    std::vector<std::string> data;
    // Entry i belongs to elements[i]: the start handler adds to both lists in the same call.
    std::vector<std::map<std::string, std::string>> attributes;
    std::vector<std::string> elements;
    // True from the start tag of a Data element to the next tag of whatever kind.
    bool inData = false;
};

// Feeds the whole buffer to expat in one call and gathers the results through the user pointer,
// since handlers passed as C function pointers cannot capture. No encoding is named when the
// parser is created, so expat works it out from the document itself, and the same function serves
// 8-bit and UTF-16 output.
Parsed parse(const void* bytes, size_t size)
{
    Parsed parsed;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &parsed);
    XML_SetElementHandler(
        parser,
        [](void* user, const XML_Char* name, const XML_Char** attributes)
        {
            Parsed& p = *static_cast<Parsed*>(user);
            p.elements.push_back(name);
            std::map<std::string, std::string> map;
            // expat passes names and values alternately in one array that ends with a null
            // pointer.
            for (int i = 0; attributes[i] != nullptr; i += 2)
                map[attributes[i]] = attributes[i + 1];
            p.attributes.push_back(map);
            p.inData = std::string(name) == "Data";
            // The entry is made at the start tag, so a Data element without text still counts as
            // an empty string and later indexes stay in step with the cells.
            if (p.inData)
                p.data.emplace_back();
        },
        [](void* user, const XML_Char*) { static_cast<Parsed*>(user)->inData = false; });
    XML_SetCharacterDataHandler(parser,
                                [](void* user, const XML_Char* text, int length)
                                {
                                    Parsed& p = *static_cast<Parsed*>(user);
                                    // expat may hand over one text in several pieces, for instance
                                    // around an escaped character or a line break, so pieces are
                                    // appended to the current entry. Indentation between elements
                                    // arrives here too and is dropped.
                                    if (p.inData)
                                        p.data.back().append(text, static_cast<size_t>(length));
                                });
    // The final 1 marks the end of the input; without it, elements left open would not count as an
    // error.
    parsed.wellFormed = XML_Parse(parser, static_cast<const char*>(bytes), static_cast<int>(size), 1) == XML_STATUS_OK;
    // The error code and line number belong to the parser, so they must be read before it is
    // freed.
    if (!parsed.wellFormed)
        parsed.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                       std::to_string(XML_GetCurrentLineNumber(parser));
    XML_ParserFree(parser);
    return parsed;
}

// Writes a report the way the statistics reports do: styles, one worksheet
// with a header row and data rows, and the worksheet options.
template <typename TChar>
void writeSampleReport(wcoSpreadsheetWriterT<TChar>& writer, const TChar* headerText, const TChar* cellText,
                       const TChar* sheetName)
{
    // Spelled out character by character with a closing zero, because a string literal has a fixed
    // character type and could not serve both values of TChar.
    static const TChar s_header[] = {'h', 'e', 'a', 'd', 0};
    // Fits the table below, which has three rows and at most two cells in a row.
    static const TChar s_range[] = {'R', '1', 'C', '1', ':', 'R', '3', 'C', '2', 0};
    writer.beginDocument();
    writer.startElement(wcoSsStylesT<TChar>());
    {
        wcoSsStyleT<TChar> style(s_header);
        writer.startElement(style);
        wcoSsFontT<TChar> font;
        font.m_bold.set(true);
        font.m_size.set(10.5);
        writer.writeElement(font);
        wcoSsAlignmentT<TChar> alignment;
        alignment.m_horizontal.set(WCO_SS_HORIZONTAL_CENTER_ACROSS_SELECTION);
        alignment.m_vertical.set(WCO_SS_VERTICAL_BOTTOM);
        writer.writeElement(alignment);
        wcoSsInteriorT<TChar> interior;
        interior.m_pattern.set(WCO_SS_PATTERN_SOLID);
        writer.writeElement(interior);
        writer.endElement();
    }
    writer.endElement();
    writer.startElement(wcoSsWorksheetT<TChar>(sheetName));
    wcoSsTableT<TChar> table;
    table.m_expandedColumnCount.set(2);
    table.m_fullRows.set(false);
    writer.startElement(table);
    wcoSsColumnT<TChar> column;
    column.m_width.set(120.0);
    writer.writeElement(column);
    // The cells give five Data elements in the order header text, cell text, -42, 4000000000 and
    // 1.5. The tests index the parsed texts by this order, so a new cell shifts their
    // expectations.
    writer.startElement(wcoSsRowT<TChar>());
    writer.writeTextCell(headerText, s_header);
    writer.writeTextCell(cellText, nullptr);
    writer.endElement();
    writer.startElement(wcoSsRowT<TChar>());
    writer.writeIntCell(-42, nullptr);
    // Too large for a signed 32-bit integer, where the same bits would read -294967296, so this
    // shows that the value is not sent through the signed path.
    writer.writeUnsignedCell(4000000000u, s_header);
    writer.endElement();
    writer.startElement(wcoSsRowT<TChar>());
    writer.writeFloatCell(1.5f, nullptr);
    writer.endElement();
    // Closes the table, the row having been closed just before, so that the filter and the options
    // become children of the worksheet.
    writer.endElement();
    writer.writeElement(wcoSsAutoFilterT<TChar>(s_range));
    writer.startElement(wcoSsWorksheetOptionsT<TChar>());
    writer.writeElement(wcoSsFreezePanesT<TChar>());
    writer.endElement();
    writer.endElement();
    writer.endDocument();
}
} // namespace

TEST(wcoSpreadsheetWriter, StyleWithFontPutsOnlySetAttributesInOrder)
{
    PSSG::PMemoryStream stream(0, PSSG::PSTREAM_OUTPUT);
    wcoSpreadsheetWriter writer(stream);
    ASSERT_TRUE(writer.beginDocument());
    // Marks where the XML declaration and the root's start tag end, so that the comparison covers
    // only what follows. The root is still open, which is why Styles is indented by one tab.
    const size_t prologue = stream.getSize();
    writer.startElement(wcoSsStyles());
    wcoSsStyle style("styleHeader");
    writer.startElement(style);
    wcoSsFont font;
    font.m_color.set("#FF0000"); // set before bold: the output order is fixed
    font.m_bold.set(true);
    writer.writeElement(font);
    writer.endElement();
    // The style is closed by now, so this element lands beside it at two tabs.
    writer.writeElement(wcoSsAlignment()); // nothing set: no attributes
    writer.endElement();
    EXPECT_EQ(textOf(stream).substr(prologue), "\r\n\t<Styles>"
                                               "\r\n\t\t<Style ss:ID=\"styleHeader\">"
                                               "\r\n\t\t\t<Font ss:Bold=\"1\" ss:Color=\"#FF0000\"/>"
                                               "\r\n\t\t</Style>"
                                               "\r\n\t\t<Alignment/>"
                                               "\r\n\t</Styles>");
}

TEST(wcoSpreadsheetWriter, CellValuesStayOnTheLineOfTheirStartTag)
{
    PSSG::PMemoryStream stream(0, PSSG::PSTREAM_OUTPUT);
    wcoSpreadsheetWriter writer(stream);
    writer.beginDocument();
    writer.startElement(wcoSsWorksheet("Stats"));
    writer.startElement(wcoSsTable());
    writer.startElement(wcoSsRow());
    // Workbook, Worksheet, Table and Row are open. That gives four tabs before each Cell and five
    // before its Data.
    ASSERT_EQ(writer.getDepth(), 4u);
    const size_t before = stream.getSize();
    writer.writeIntCell(7, "styleNumber");
    writer.writeFloatCell(1.5f, nullptr);
    writer.writeTextCell("x", ""); // an empty style is no style
    EXPECT_EQ(textOf(stream).substr(before), "\r\n\t\t\t\t<Cell ss:StyleID=\"styleNumber\">"
                                             "\r\n\t\t\t\t\t<Data ss:Type=\"Number\">7</Data>"
                                             "\r\n\t\t\t\t</Cell>"
                                             "\r\n\t\t\t\t<Cell>"
                                             "\r\n\t\t\t\t\t<Data ss:Type=\"Number\">1.500000</Data>"
                                             "\r\n\t\t\t\t</Cell>"
                                             "\r\n\t\t\t\t<Cell>"
                                             "\r\n\t\t\t\t\t<Data ss:Type=\"String\">x</Data>"
                                             "\r\n\t\t\t\t</Cell>");
    // Each cell call closes both elements it opens, so the depth is back at the row and the next
    // cell becomes a sibling.
    EXPECT_EQ(writer.getDepth(), 4u);
}

TEST(wcoSpreadsheetWriter, AttributeKindsFormatTheirValues)
{
    PSSG::PMemoryStream stream(0, PSSG::PSTREAM_OUTPUT);
    wcoSpreadsheetWriter writer(stream);
    wcoSsTable table;
    table.m_defaultColumnWidth.set(48.0);
    // The largest 32-bit unsigned value, which would come out as -1 if it were formatted as
    // signed.
    table.m_expandedRowCount.set(4294967295u);
    table.m_styleId.set("s1");
    table.m_fullColumns.set(false);
    table.m_fullRows.set(true);
    // No document was begun, so elements are written at depth zero without tabs and the stream
    // holds nothing but them.
    writer.writeElement(table);
    wcoSsData data(static_cast<wcoSsDataType>(9)); // outside the list: empty value
    data.m_ticked.set(true);
    writer.writeElement(data);
    wcoSsAlignment alignment;
    alignment.m_horizontal.set(WCO_SS_HORIZONTAL_JUSTIFY_DISTRIBUTED);
    alignment.m_rotate.set(-90.0);
    // A negative value is treated like the 9 above: the attribute is still written, with an empty
    // value.
    alignment.m_vertical.set(static_cast<wcoSsVertical>(-1));
    writer.writeElement(alignment);
    EXPECT_EQ(textOf(stream), "\r\n<Table ss:DefaultColumnWidth=\"48.000000\" ss:ExpandedRowCount=\"4294967295\""
                              " ss:StyleID=\"s1\" x:FullColumns=\"0\" x:FullRows=\"1\"/>"
                              "\r\n<Data ss:Type=\"\" x:Ticked=\"1\"/>"
                              "\r\n<Alignment ss:Horizontal=\"JustifyDistributed\" ss:Rotate=\"-90.000000\""
                              " ss:Vertical=\"\"/>");
    // Writing an element does not reset its attributes; what was set can still be read afterwards.
    EXPECT_TRUE(table.m_fullRows.isSet());
    EXPECT_FALSE(table.m_topCell.isSet());
    EXPECT_EQ(table.m_expandedRowCount.get(), 4294967295u);
}

TEST(wcoSpreadsheetWriter, DocumentIsWellFormedAndEndsWithOneZeroByte)
{
    PSSG::PMemoryStream stream(0, PSSG::PSTREAM_OUTPUT);
    wcoSpreadsheetWriter writer(stream);
    // Markup characters, a line break, a control character (which XML cannot
    // carry), valid UTF-8 and a Latin-1 byte that is not UTF-8.
    writeSampleReport<char>(writer, "Mesh <LOD0> & \"shadow\" 'x'", "line1\nline2\x01 caf\xC3\xA9 \xE9t\xE9",
                            "Render & <Stats>");
    EXPECT_TRUE(writer.isGood());
    const std::string text = textOf(stream);
    // The tail compared next is 14 characters long: two for the line break, eleven for the end tag
    // and one for the zero byte. On a shorter text the subtraction would wrap around and substr
    // would throw.
    ASSERT_GE(text.size(), 14u);
    EXPECT_EQ(text.substr(text.size() - 14), std::string("\r\n</Workbook>") + '\0');
    EXPECT_EQ(text.find('\0'), text.size() - 1);
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\r\n<?mso-application progid=\"Excel.Sheet\"?>\r\n<Workbook ", 0), 0u);

    // The last byte is left out because expat would reject a zero after the root element.
    const Parsed parsed = parse(text.data(), text.size() - 1);
    ASSERT_TRUE(parsed.wellFormed) << parsed.error << "\n" << text;
    ASSERT_EQ(parsed.data.size(), 5u);
    EXPECT_EQ(parsed.data[0], "Mesh <LOD0> & \"shadow\" 'x'");
    // The control character turns into '?', the valid pair C3 A9 passes unchanged, and each lone
    // E9 byte is taken as Latin-1 and written as C3 A9.
    EXPECT_EQ(parsed.data[1], "line1\nline2? caf\xC3\xA9 \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(parsed.data[2], "-42");
    EXPECT_EQ(parsed.data[3], "4000000000");
    EXPECT_EQ(parsed.data[4], "1.500000");
    EXPECT_EQ(parsed.elements[0], "Workbook");
    EXPECT_EQ(parsed.attributes[0].at("xmlns:ss"), "urn:schemas-microsoft-com:office:spreadsheet");
    bool sawSheet = false;
    for (size_t i = 0; i < parsed.elements.size(); ++i)
    {
        if (parsed.elements[i] == "Worksheet")
        {
            EXPECT_EQ(parsed.attributes[i].at("ss:Name"), "Render & <Stats>");
            sawSheet = true;
        }
    }
    EXPECT_TRUE(sawSheet);
}

TEST(wcoSpreadsheetWriter, NumbersUseADecimalPointUnderAnyLocale)
{
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
    // Copied into a string because a later setlocale call may overwrite the text it returned. A
    // null locale only asks for the current setting.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* chosen = nullptr;
    for (const char* name : locales)
    {
        if (std::setlocale(LC_NUMERIC, name) != nullptr)
        {
            chosen = name;
            break;
        }
    }
    // Nothing needs restoring on this path, since a setlocale call that fails leaves the locale as
    // it was.
    if (chosen == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    char probe[16];
    // Taken while the chosen locale is active. It proves that ordinary formatting really gives a
    // comma here; otherwise the test could pass without testing anything.
    std::snprintf(probe, sizeof(probe), "%.1f", 1.5);

    PSSG::PMemoryStream stream(0, PSSG::PSTREAM_OUTPUT);
    wcoSpreadsheetWriter writer(stream);
    wcoSsColumn column;
    // The attribute and the element text below cover both places where a fractional number can be
    // written.
    column.m_width.set(12.25);
    writer.startElement(column);
    writer.writeFloat(-0.125f);
    writer.endElement();
    // The locale belongs to the whole process, so it is put back before the checks to keep it from
    // reaching later tests.
    std::setlocale(LC_NUMERIC, previous.c_str());

    EXPECT_STREQ(probe, "1,5") << "the locale " << chosen << " does not use a decimal comma";
    EXPECT_EQ(textOf(stream), "\r\n<Column ss:Width=\"12.250000\">-0.125000</Column>");
}

TEST(wcoSpreadsheetWriter, MisuseKeepsTheDocumentWellFormed)
{
    PSSG::PMemoryStream stream(0, PSSG::PSTREAM_OUTPUT);
    wcoSpreadsheetWriter writer(stream);
    EXPECT_FALSE(writer.endDocument()); // nothing begun: nothing written
    EXPECT_EQ(stream.getSize(), 0u);
    ASSERT_TRUE(writer.beginDocument());
    EXPECT_FALSE(writer.beginDocument());
    // Only the root is open at this point, and the call is refused, so content cannot end up after
    // a root that closed too early.
    EXPECT_FALSE(writer.endElement()); // the root closes only with the document
    writer.startElement(wcoSsWorksheet("Open"));
    writer.startElement(wcoSsTable());
    // Null text adds nothing, so the end tag of the table follows directly on its start tag.
    writer.writeText(nullptr);
    // Elements left open are closed by endDocument.
    ASSERT_TRUE(writer.endDocument());
    EXPECT_EQ(writer.getDepth(), 0u);
    // The refused second call also keeps the document from getting another end.
    EXPECT_FALSE(writer.endDocument());
    const std::string text = textOf(stream);
    EXPECT_NE(text.find("<Table></Table>\r\n\t</Worksheet>\r\n</Workbook>"), std::string::npos) << text;
    const Parsed parsed = parse(text.data(), text.size() - 1);
    EXPECT_TRUE(parsed.wellFormed) << parsed.error;
}

TEST(wcoSpreadsheetWriter, FailingStreamIsReported)
{
    char buffer[64];
    // The declaration and the processing instruction with their line breaks already take 21 + 2 +
    // 40 + 2 = 65 bytes, one more than the buffer holds, so the write fails before the root
    // element fits.
    PSSG::PMemoryStream stream(buffer, sizeof(buffer), false, PSSG::PSTREAM_OUTPUT);
    wcoSpreadsheetWriter writer(stream);
    EXPECT_TRUE(writer.isGood());
    writer.beginDocument(); // longer than the buffer
    EXPECT_FALSE(writer.isGood());
    // Calls after the failure must be harmless, and they must not make the writer report success
    // again.
    writer.writeTextCell("more", nullptr);
    writer.endDocument();
    EXPECT_FALSE(writer.isGood());
}

TEST(wcoSpreadsheetWriterW, Utf16DocumentDeclaresItsEncodingAndParses)
{
    PSSG::PMemoryStream stream(0, PSSG::PSTREAM_OUTPUT);
    wcoSpreadsheetWriterW writer(stream);
    // A lone surrogate cannot be written: it becomes '?'.
    writeSampleReport<char16_t>(writer, u"Z\u00FCrich & <\u65E5\u672C>", u"pair \U0001F600 lone \xD800 end", u"Stats");
    EXPECT_TRUE(writer.isGood());
    const std::u16string text = textOfW(stream);
    ASSERT_EQ(stream.getSize() % 2, 0u);
    // The wide form names its encoding, which the 8-bit form leaves out.
    EXPECT_EQ(text.rfind(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<?mso-application", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 12), std::u16string(u"</Workbook>") + u'\0');
    // The closing zero is one 16-bit unit, so the parse below is given two bytes less than the
    // stream holds.
    EXPECT_EQ(text.find(u'\0'), text.size() - 1);
    // Five tabs, as Workbook, Worksheet, Table, Row and Cell are open around the number.
    EXPECT_NE(text.find(u"\r\n\t\t\t\t\t<Data ss:Type=\"Number\">1.500000</Data>"), std::u16string::npos);

    // expat reports UTF-8: the texts come back as the UTF-8 of the input.
    const Parsed parsed = parse(stream.getBuffer(), stream.getSize() - 2);
    ASSERT_TRUE(parsed.wellFormed) << parsed.error;
    ASSERT_EQ(parsed.data.size(), 5u);
    EXPECT_EQ(parsed.data[0], "Z\xC3\xBCrich & <\xE6\x97\xA5\xE6\x9C\xAC>");
    // The emoji is a surrogate pair in the input, two units that come back as four UTF-8 bytes,
    // while the unpaired D800 has become a question mark.
    EXPECT_EQ(parsed.data[1], "pair \xF0\x9F\x98\x80 lone ? end");
    EXPECT_EQ(parsed.data[3], "4000000000");
}
