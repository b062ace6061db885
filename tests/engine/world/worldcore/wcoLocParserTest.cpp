// wcoLocParserTest.cpp
#include "engine/world/worldcore/wcoLocParser.h"
#include "engine/world/worldcore/wcoLocHashEntry.h"
#include "wcoLocTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Tarvel;
using wcoLocTest::header;
using wcoLocTest::narrow;

namespace
{
// Checks the parser and writer of the language text format, from single malformed lines up to
// whole language loads with includes. Tests either hand a text straight to parseFileText or write
// files into a test environment and call loadLanguage, which fills a table. Since a table is
// walked in no useful order, sortedEntries and contents turn it into a sorted list of plain values
// such as this one, which can be compared in one step. Writer tests build their entries by hand or
// take them from a table that was just read.
struct ReadEntry
{
    std::string key;
    std::string text;
    int32_t version;
};

// The table's entries sorted by key, as a file record lists them.
std::vector<wcoLocHashEntry*> sortedEntries(const wcoLocTable& table)
{
    std::vector<wcoLocHashEntry*> entries;
    // The pointers collected here still belong to the table and are valid only as long as it
    // lives.
    for (wcoLocHashEntry* entry = table.first(); entry != nullptr; entry = table.next(entry))
        entries.push_back(entry);
    // strcmp compares bytes, so digits come before letters and "_1" before "_1_f".
    std::sort(entries.begin(), entries.end(),
              [](const wcoLocHashEntry* a, const wcoLocHashEntry* b)
              { return std::strcmp(a->getKey(), b->getKey()) < 0; });
    return entries;
}

// Copies key, text and version out of the entries, so the result no longer depends on the table
// and two tables can be compared by value.
std::vector<ReadEntry> contents(const wcoLocTable& table)
{
    std::vector<ReadEntry> out;
    for (const wcoLocHashEntry* entry : sortedEntries(table))
        out.push_back({entry->getKey(), narrow(entry->m_text.c_str()), entry->m_version});
    return out;
}

// Comparing two vectors of ReadEntry needs this operator. It stands in the same namespace as the
// type so that the standard library's comparison can find it.
bool operator==(const ReadEntry& a, const ReadEntry& b)
{
    return a.key == b.key && a.text == b.text && a.version == b.version;
}
} // namespace

// One file exercises the text rules: attribute order, extra attributes,
// inherited versions, doubled brackets, blank lines, trimming and duplicates.
// The same bytes load with and without a byte-order mark.
TEST(wcoLocParserTest, ReadsKeysTextsAndVersionsWithOrWithoutByteOrderMark)
{
    // The header may be indented, and its attributes may come in either order. The last text ends
    // without a line break, which is accepted as well.
    const std::u16string text = u"  <Localization language=\"eng\" fileversion=\"4\">\r\n\r\n"
                                u"<Key id=\"#DLG_INTRO_1\" ver=\"3\">\r\n"
                                u"Hello <<you>> and >>them<<\r\n\r\n"
                                u"<Key id=\"#dlg_intro_2\" other=\"x\" ref=\"5\">  ignored\r\n\r\n\r\n"
                                u" two lines\r\nsecond line \r\n\r\n\r\n"
                                u"<Key id=\"#dlg_intro_3\">\r\n"
                                u"<Keyid=\"#dlg_intro_4\" ver=\"1,5\">\r\n"
                                u"inherits\r\n"
                                u"<Key id=\"#DLG_INTRO_1\" ver=\"9\">\r\n"
                                u"duplicate";
    for (const bool byteOrderMark : {true, false})
    {
        SCOPED_TRACE(byteOrderMark ? "with mark" : "without mark");
        // The list gives the languages by index, so "eng" is language 0 in the load below.
        wcoLocTest::TestEnvironment environment({"eng"});
        environment.write("eng", "dlg_intro_eng.txt", text, byteOrderMark);
        wcoLocTable table;
        wcoLocParser parser(&environment);
        ASSERT_TRUE(parser.loadLanguage(0, &table)) << parser.getErrors().c_str();
        EXPECT_TRUE(parser.getErrors().empty());

        // Key 1 appears twice and the first one stays: version 3, not 9. Key 2 loses the words
        // behind its '>' and the blank lines around its text, but keeps the spaces within the
        // lines. Key 3 has no version and takes the 5 of the key before; key 4 also ends up with
        // 5, as "1,5" is not accepted as a number. Doubled brackets stay doubled in the stored
        // text.
        const std::vector<ReadEntry> expected = {
            {"#dlg_intro_1", "Hello <<you>> and >>them<<", 3},
            {"#dlg_intro_2", " two lines\r\nsecond line ", 5},
            {"#dlg_intro_3", "", 5},
            {"#dlg_intro_4", "inherits", 5},
        };
        EXPECT_EQ(contents(table), expected);
        const wcoLocHashEntry* entry = table.find("#dlg_intro_2");
        ASSERT_NE(entry, nullptr);
        // The base name drops the "dlg_" prefix and the "_eng.txt" ending, whereas the file name
        // is kept whole.
        EXPECT_STREQ(entry->m_baseName.c_str(), "intro");
        EXPECT_STREQ(entry->m_fileName.c_str(), "dlg_intro_eng.txt");
        // The parser leaves the language index at -1 even though it was asked to load language 0.
        EXPECT_EQ(entry->m_languageIndex, -1);
    }
}

// Every malformed file fails with its own wording and the line it stopped on;
// an old or unknown format version fails without a word.
TEST(wcoLocParserTest, MalformedFilesReportTheirError)
{
    const std::u16string head = u"<Localization fileversion=\"4\" language=\"eng\">\r\n";
    // The errors field is the complete expected message. An empty one means that the file must
    // fail silently.
    struct Case
    {
        const char* name;
        std::u16string text;
        const char* errors;
    };
    const Case cases[] = {
        {"no markup start", u"Localization fileversion=\"4\"",
         "Missing markup-start character '<'\nLine 1 : 'Localization fileversion=\"4\"'\n"},
        {"wrong header word", u"<Localisation fileversion=\"4\" language=\"eng\">",
         "Cannot find \"Localization\" markup\nLine 1 : '<Localisation fileversion=\"4\" language=\"eng\">'\n"},
        {"extra header attribute", u"<Localization fileversion=\"4\" language=\"eng\" author=\"me\">",
         "Unrecognized attribute\nLine 1 : '<Localization fileversion=\"4\" language=\"eng\" author=\"me\">'\n"},
        {"no language", u"<Localization fileversion=\"4\">\r\n",
         "Missing \"language\" attribute in file header\nLine 1 : '<Localization fileversion=\"4\">'\n"},
        {"empty version", u"<Localization fileversion=\"\" language=\"eng\">",
         "Missing \"fileversion\" attribute in file header\nLine 1 : '<Localization fileversion=\"\" "
         "language=\"eng\">'\n"},
        {"header cut short", u"<Localization fileversion=\"4\" language=\"eng\"",
         "Missing markup-end character '>'\nLine (index not found) : '<Localization fileversion=\"4\" "
         "language=\"eng\"'\n"},
        {"key without id", head + u"<Key ver=\"1\">\r\ntext",
         "Missing \"id\" attribute in key line header\nLine 2 : '<Key ver=\"1\">'\n"},
        {"file without name", head + u"<File name=\"x\">\r\n",
         "Missing \"filename\" attribute in file line header\nLine 2 : '<File name=\"x\">'\n"},
        {"language line without code", head + u"<Language code=\"eng\">\r\n",
         "Missing \"language\" attribute in language line header\nLine 2 : '<Language code=\"eng\">'\n"},
        {"include without file", head + u"<Include name=\"x\">\r\n",
         "Missing \"file\" attribute in include line header\nLine 2 : '<Include name=\"x\">'\n"},
        {"lone markup end in text", head + u"<Key id=\"a\" ver=\"1\">\r\nsay > now\r\n",
         "Unexpected markup-end character '>'\nLine 3 : 'say > now'\n"},
        {"unknown markup ends a text", head + u"<Key id=\"a\" ver=\"1\">\r\ntext\r\n<Bad id=\"b\">\r\n",
         "Unrecognized markup\nLine 4 : '<Bad id=\"b\">'\n"},
        {"indented key after include", head + u"<Include file=\"x_eng.txt\">\r\n <Key id=\"a\">\r\ntext",
         "Unrecognized markup\nLine 3 : ' <Key id=\"a\">'\n"},
        {"text outside a key", head + u"plain text\r\n", "Unrecognized markup\nLine 2 : 'plain text'\n"},
        {"no equals sign", head + u"<Key id \"a\">\r\n", "Expected '=' character\nLine 2 : '<Key id \"a\">'\n"},
        {"unquoted value", head + u"<Key id=a>\r\n", "Expected double-quote character\nLine 2 : '<Key id=a>'\n"},
        {"value cut by a line feed", head + u"<Key id=\"a\n\">text",
         "Expected closing double-quote character\nLine 2 : '<Key id=\"a'\n"},
        {"key line cut short", head + u"<Key id=\"a\" ver=\"1\"",
         "Missing markup-end character '>'\nLine (index not found) : '<Key id=\"a\" ver=\"1\"'\n"},
        {"version 3", u"<Localization fileversion=\"3\" language=\"eng\">\r\n", ""},
        {"legacy format", u"#FILE_VERSION 3\r\n", ""},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        wcoLocTable table;
        // Parsing a text that is handed over needs no environment. Parser and table are new for
        // each case, so no message or key carries over from the one before.
        wcoLocParser parser;
        EXPECT_FALSE(parser.parseFileText("bad_eng.txt", test.text.c_str(), &table, "_eng.txt"));
        // An empty error string can return null from c_str(), which EXPECT_STREQ does not treat as
        // equal to "", so null is mapped to an empty text first.
        EXPECT_STREQ(parser.getErrors().c_str() != nullptr ? parser.getErrors().c_str() : "", test.errors);
    }
}

// The writer's exact form: header, upper-case keys, "ver" only in the
// reference language, empty female variants left out.
TEST(wcoLocParserTest, WritesTheLanguageTextForm)
{
    // The number after the text is its length: "Bonjour <<toi>>" has 15 characters with the
    // doubled brackets counted in full, and "Deux\r\nlignes" has 12 with its line break.
    wcoLocHashEntry first("#dlg_a_1", u"Bonjour <<toi>>", 15, "dlg_a_fra.txt", "a", 2, -1);
    // This text is only blanks and a tab, which counts as empty, so the female variant is left out
    // of the output below.
    wcoLocHashEntry female("#dlg_a_1_f", u" \t ", 3, "dlg_a_fra.txt", "a", 2, -1);
    wcoLocHashEntry second("#dlg_a_2", u"Deux\r\nlignes", 12, "dlg_a_fra.txt", "a", 7, -1);
    // The list only points at the three entries, which live on the stack; it must not delete them.
    CommonCore::tvVector<wcoLocHashEntry*> entries;
    entries.push_back(&first);
    entries.push_back(&female);
    entries.push_back(&second);

    CommonCore::tvUniString reference;
    // French is the reference language, so the versions are written as "ver". Keys become upper
    // case, while the texts go out unchanged, doubled brackets included.
    wcoLocParser::writeLanguageText(entries, "fra", reference);
    EXPECT_EQ(narrow(reference.c_str()), "<Localization fileversion=\"4\" language=\"fra\">\r\n\r\n"
                                         "<Key id=\"#DLG_A_1\" ver=\"2\">\r\nBonjour <<toi>>\r\n\r\n"
                                         "<Key id=\"#DLG_A_2\" ver=\"7\">\r\nDeux\r\nlignes\r\n\r\n");

    CommonCore::tvUniString translation;
    wcoLocParser::writeLanguageText(entries, "eng", translation);
    EXPECT_NE(narrow(translation.c_str()).find("<Key id=\"#DLG_A_2\" ref=\"7\">\r\n"), std::string::npos);
    // The header's "fileversion=" does not contain "ver=", so this search can only hit a key's
    // attribute.
    EXPECT_EQ(narrow(translation.c_str()).find("ver="), std::string::npos);

    CommonCore::tvUniString exportText;
    // An export opens with a file line and a language line instead of the usual header, each
    // followed by a blank line.
    wcoLocParser::writeExportHeader("intro", "eng", exportText);
    EXPECT_EQ(narrow(exportText.c_str()), "<File filename=\"intro\">\r\n\r\n<Language language=\"eng\">\r\n\r\n");
}

// Reading a file, writing its entries and reading the result again gives the
// same keys, texts, versions and order.
TEST(wcoLocParserTest, ReadWriteReadRoundTrips)
{
    // The cases most easily lost in writing: padding spaces, a two-line text, a negative version,
    // an empty text, a female variant that does have a text, and characters beyond ASCII.
    const std::u16string text = header("eng") + u"<Key id=\"#DLG_X_2\" ref=\"4\">\r\n  padded  \r\n\r\n"
                                                u"<Key id=\"#dlg_x_1\" ref=\"1\">\r\nline one\r\nline <<two>>\r\n"
                                                u"<Key id=\"#dlg_x_3\" ref=\"-2\">\r\n"
                                                u"<Key id=\"#dlg_x_3_f\" ref=\"3\">\r\nelle\r\n"
                                                u"<Key id=\"plain\" ref=\"0\">\r\n\u00e9t\u00e9 \u65e5\u672c";
    wcoLocTable first;
    wcoLocParser reader;
    ASSERT_TRUE(reader.parseFileText("dlg_x_eng.txt", text.c_str(), &first, "_eng.txt"));
    ASSERT_EQ(first.size(), 5u);

    const std::vector<wcoLocHashEntry*> sorted = sortedEntries(first);
    // The writer takes this vector type, so the sorted pointers are copied over. They still belong
    // to the first table, which must stay alive until the text is written.
    CommonCore::tvVector<wcoLocHashEntry*> entries;
    for (wcoLocHashEntry* entry : sorted)
        entries.push_back(entry);
    CommonCore::tvUniString written(u"\uFEFF");
    wcoLocParser::writeLanguageText(entries, "eng", written);

    // A new table is needed here: in the first one each key would be a duplicate, the old entry
    // would stay and a writing error would go unnoticed.
    wcoLocTable second;
    wcoLocParser rereader;
    ASSERT_TRUE(rereader.parseFileText("dlg_x_eng.txt", written.c_str(), &second, "_eng.txt"))
        << rereader.getErrors().c_str();
    // Both sides are sorted by key first, so the comparison does not depend on how the tables
    // order their entries. The empty #dlg_x_3 has to be there again: only empty female variants
    // are dropped.
    EXPECT_EQ(contents(second), contents(first));
    const wcoLocHashEntry* wide = second.find("plain");
    ASSERT_NE(wide, nullptr);
    // Compared as UTF-16 and not in narrowed form, so the accented and Japanese characters are
    // checked exactly.
    EXPECT_EQ(std::u16string(wide->m_text.c_str()), u"\u00e9t\u00e9 \u65e5\u672c");
}

// Includes join the queue; a file that includes itself, or two files that
// include each other, are parsed once and the load ends.
TEST(wcoLocParserTest, IncludesAreFollowedOnceEach)
{
    wcoLocTest::TestEnvironment environment({"eng"});
    // This file includes itself and names the second one in capitals, which must still match
    // b_eng.txt.
    environment.write("eng", "a_eng.txt",
                      header("eng") + u"<Include file=\"a_eng.txt\">\r\n<Include file=\"B_ENG.TXT\">\r\n"
                                      u"<Key id=\"from_a\" ref=\"1\">\r\nA");
    // The include of a_eng.txt closes the circle. Without a record of files already taken, the two
    // would queue each other forever.
    environment.write("eng", "b_eng.txt",
                      header("eng") + u"<Include file=\"a_eng.txt\">\r\n<Include file=\"extra.txt\">\r\n"
                                      u"<Key id=\"from_b\" ref=\"1\">\r\nB",
                      false);
    environment.write("eng", "extra.txt", header("eng") + u"<Key id=\"from_extra\" ref=\"1\">\r\nE");

    wcoLocTable table;
    wcoLocParser parser(&environment);
    ASSERT_TRUE(parser.loadLanguage(0, &table)) << parser.getErrors().c_str();
    // An empty queue shows that the load ended because no file was left to parse.
    EXPECT_TRUE(parser.getQueue().empty());
    EXPECT_EQ(table.size(), 3u);
    const wcoLocHashEntry* extra = table.find("from_extra");
    ASSERT_NE(extra, nullptr);
    // The name does not end in "_eng.txt", so nothing is cut off and the base name is the whole
    // file name.
    EXPECT_STREQ(extra->m_baseName.c_str(), "extra.txt");
}

// A missing include or a broken file fails the whole load; what was read
// before stays in the table, and a broken file leaves its message.
TEST(wcoLocParserTest, LoadFailsAtTheFirstBadFile)
{
    {
        wcoLocTest::TestEnvironment environment({"eng"});
        environment.write("eng", "a_eng.txt", header("eng") + u"<Include file=\"gone_eng.txt\">\r\n");
        wcoLocTable table;
        wcoLocParser parser(&environment);
        EXPECT_FALSE(parser.loadLanguage(0, &table));
        // A missing include leaves no message, so a caller must go by the return value and not by
        // the error text.
        EXPECT_TRUE(parser.getErrors().empty());
    }
    {
        wcoLocTest::TestEnvironment environment({"eng"});
        environment.write("eng", "a_eng.txt", header("eng") + u"<Key id=\"good\" ref=\"1\">\r\nfine");
        environment.write("eng", "b_eng.txt", header("eng") + u"<Key id=\"bad\" ref=\"1\">\r\n1 > 0");
        wcoLocTable table;
        wcoLocParser parser(&environment);
        EXPECT_FALSE(parser.loadLanguage(0, &table));
        // A failed load does not clear the table: the first file's key is there, the key with the
        // bad text is not. After a failure the table may therefore hold only part of the language.
        EXPECT_NE(table.find("good"), nullptr);
        EXPECT_EQ(table.find("bad"), nullptr);
        EXPECT_STREQ(parser.getErrors().c_str(), "Unexpected markup-end character '>'\nLine 4 : '1 > 0'\n");
    }
    {
        // Checking a single file needs no table; it fails without a folder
        // for the language, for a file that is not UTF-16 at all, or for a
        // name that leaves the folder.
        wcoLocTest::TestEnvironment environment({"eng"});
        environment.write("eng", "ok_eng.txt", header("eng") + u"<Key id=\"k\" ref=\"1\">\r\ntext");
        wcoLocParser parser(&environment);
        // With a null table the file is parsed only to see whether it is valid, and no entries are
        // kept.
        EXPECT_TRUE(parser.loadFile("ok_eng.txt", 0, nullptr));
        wcoLocTable table;
        // The environment knows only "eng" at index 0, so index 1 has no folder to load from.
        EXPECT_FALSE(parser.loadLanguage(1, &table));
        // The same header would be accepted as UTF-16; here it is written with one byte per
        // character and must be refused.
        environment.writeBytes("eng", "a_eng.txt", "<Localization fileversion=\"4\" language=\"eng\">");
        EXPECT_FALSE(parser.loadFile("a_eng.txt", 0, nullptr));
        EXPECT_FALSE(parser.loadFile("../a_eng.txt", 0, nullptr));
    }
}
