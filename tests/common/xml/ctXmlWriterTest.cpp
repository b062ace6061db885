/*
 * Tests how ctXmlWriter turns a tvXmlNode tree into bytes. The plain tests send single elements
 * through written(), which collects writeElement's output from a memory stream, and compare the
 * exact string. The fixture tests build m_document, save it with writeDocument into a fresh
 * scratch folder and compare the file on disk; some then parse those bytes again with ctXmlParser
 * to see that values survive. Nodes added with appendChild come from new and are left to their
 * tree, so the tests delete only whole documents.
 */
#include "common/xml/ctXmlWriter.h"

#include "common/utility/uio/uioFileSystem.h"
#include "common/xml/ctXmlParser.h"
#include "platform/win32/plFile.h"
#include "scenegraph/io/PSSGMemoryStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace CommonCore;

namespace
{
// Holds 43 characters of declaration and two CR LF pairs, 47 bytes without the terminating zero.
// Element lines, in contrast, end in a bare LF.
const char c_declaration[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n\r\n";

// The bytes that writeElement gives for node at depth; result receives its answer.
std::string written(const tvXmlNode* node, int32_t depth, bool* result = nullptr)
{
    PSSG::PMemoryStream stream(uint64_t(0), PSSG::PSTREAM_OUTPUT);
    const bool ok = ctXmlWriter::writeElement(node, stream, depth);
    if (result != nullptr)
        *result = ok;
    // A node that cannot be written leaves the stream empty. Returning here keeps the string
    // constructor away from a buffer that may not have been allocated.
    if (stream.getSize() == 0)
        return std::string();
    // The explicit size matters because the stream's bytes are not known to end in a zero.
    return std::string(static_cast<const char*>(stream.getBuffer()), stream.getSize());
}

// A scratch folder with an operating-system file system rooted in it.
class ctXmlWriterFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal. If it fails, the assertion leaves SetUp and the test body is
        // skipped, but TearDown still runs; the null member pointers make its deletes harmless.
        char pattern[] = "/tmp/ctXmlWriterTestXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        // Widens char by char, which is right only while the path is plain ASCII, as the pattern
        // above is.
        const std::u16string root16(m_root.begin(), m_root.end());
        m_fileSystem = new Tarvel::uioFileSystem(nullptr, root16.c_str());
        // The name given here does not decide where a save goes: the tests pass writeDocument
        // other names, such as two.xml, and find the file there.
        m_document = new tvXmlDocument(tvFileName("out.xml"));
    }
    void TearDown() override
    {
        delete m_document;
        delete m_fileSystem;
        std::filesystem::remove_all(m_root);
        // Checked after every fixture test, so a handle left open on any path through the writer,
        // failed saves included, shows up here.
        EXPECT_EQ(Platform::plGetOpenFileCount(), 0u);
    }
    std::string path(const std::string& relative) const { return m_root + "/" + relative; }
    std::string read(const std::string& relative) const
    {
        // Binary mode keeps CR LF pairs intact for the byte comparisons. A file that cannot be
        // opened gives an empty string, so the comparison fails instead of throwing.
        std::ifstream in(path(relative), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void write(const std::string& relative, const std::string& text) const
    {
        // The temporary stream closes at the end of the statement, so the contents are on disk
        // before the writer is called.
        std::ofstream(path(relative), std::ios::binary) << text;
    }

    std::string m_root;
    Tarvel::uioFileSystem* m_fileSystem = nullptr;
    tvXmlDocument* m_document = nullptr;
};
} // namespace

TEST(ctXmlWriterTest, ElementLines)
{
    // The depth is the number of leading tabs, and an element without children or text closes
    // itself.
    tvXmlElement empty("Empty");
    EXPECT_EQ(written(&empty, 2), "\t\t<Empty />\n");

    tvXmlElement parent("Parent");
    parent.addAttribute("a", "1");
    parent.addAttribute("B", "two");
    tvXmlElement* child = new tvXmlElement("Child");
    child->addAttribute("c", "");
    parent.appendChild(child);
    EXPECT_EQ(written(&parent, 0), "<Parent a=\"1\" B=\"two\">\n\t<Child c=\"\" />\n</Parent>\n");

    // Text is kept: on the start tag's line, or alone between the tags.
    tvXmlElement text("Text");
    text.addText("hello");
    EXPECT_EQ(written(&text, 1), "\t<Text>hello</Text>\n");
    // The same element now has text and a child: the text stays on the start tag's line, while the
    // child and the end tag move to lines of their own.
    text.appendChild(new tvXmlElement("In"));
    EXPECT_EQ(written(&text, 0), "<Text>hello\n\t<In />\n</Text>\n");

    // A child that is not an element: false, the rest still written.
    tvXmlElement mixed("Mixed");
    mixed.appendChild(new tvXmlNode("plain"));
    mixed.appendChild(new tvXmlElement("After"));
    // Starts as true so that the false checked below must come from the writer.
    bool result = true;
    EXPECT_EQ(written(&mixed, 0, &result), "<Mixed>\n\t<After />\n</Mixed>\n");
    EXPECT_FALSE(result);
    tvXmlNode plain("plain");
    EXPECT_EQ(written(&plain, 0, &result), "");
    EXPECT_FALSE(result);
}

TEST(ctXmlWriterTest, ValueEncoding)
{
    struct Case
    {
        const char* stored;
        const char* expected;
    };
    // The references carry the decoded code point in decimal. For E2 82 AC the payload bits are 2,
    // 2 and 44, and 2 * 4096 + 2 * 64 + 44 = 8364. C3 A9 gives 3 * 64 + 41 = 233, which fits in
    // one byte and is written as E9.
    const Case cases[] = {
        {"\xC3\xA9", "\xE9"},                           // e acute: one Latin-1 byte
        {"\xE2\x82\xAC", "&#8364;"},                    // the euro sign is above 255
        {"\xF0\x9F\x98\x80", "&#128512;"},              // four-byte sequence
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f"}, // entities again; the apostrophe stays
        {"&#38;", "&amp;#38;"},                         // a stored reference is plain text
        {"\xE9t\xE9", "\xE9t\xE9"},                     // already Latin-1: kept
        {"\xC3", "\xC3"},                               // truncated sequence: kept
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.expected);
        tvXmlElement element("e");
        // Each value is stored both as attribute and as text, since these cases must encode alike
        // in both places.
        element.addAttribute("v", test.stored);
        element.addText(test.stored);
        EXPECT_EQ(written(&element, 0), std::string("<e v=\"") + test.expected + "\">" + test.expected + "</e>\n");
    }

    // Both helpers change the string in place. The ampersands of freshly made references must not
    // be escaped again, or < would end up as &amp;lt; and the way back would not restore the text.
    tvString text("<a & \"b\">");
    ctXmlWriter::s_escapeEntities(text);
    EXPECT_STREQ(text.c_str(), "&lt;a &amp; &quot;b&quot;&gt;");
    ctXmlWriter::s_unescapeEntities(text);
    EXPECT_STREQ(text.c_str(), "<a & \"b\">");
    // Used alone, this conversion leaves a character above 255 as its UTF-8 bytes, whereas
    // writeElement turns the same euro sign into a numeric reference.
    tvString legacy("\xC3\xA9\xE2\x82\xAC");
    ctXmlWriter::s_utf8ToLatin1(legacy);
    EXPECT_STREQ(legacy.c_str(), "\xE9\xE2\x82\xAC");
}

TEST_F(ctXmlWriterFileTest, WritesTheExactBytes)
{
    tvXmlElement* root = new tvXmlElement("Root");
    root->addAttribute("name", "x");
    root->appendChild(new tvXmlElement("Leaf"));
    m_document->appendChild(root);
    // The folder has to exist beforehand, because writeDocument fails on a missing one.
    std::filesystem::create_directory(path("sub"));
    ASSERT_TRUE(ctXmlWriter::writeDocument(m_document, "out.xml", "sub", m_fileSystem));
    const std::string expected = std::string(c_declaration) + "<Root name=\"x\">\n\t<Leaf />\n</Root>\n";
    EXPECT_EQ(sizeof(c_declaration) - 1, 47u);
    EXPECT_EQ(read("sub/out.xml"), expected);
    // The new contents go through a file named after the target plus .tmp, which must be gone once
    // the save succeeds.
    EXPECT_FALSE(std::filesystem::exists(path("sub/out.xml.tmp")));

    // No folder: the name alone, relative to the file system's root.
    ASSERT_TRUE(ctXmlWriter::writeDocument(m_document, "top.xml", nullptr, m_fileSystem));
    EXPECT_EQ(read("top.xml"), expected);
}

TEST_F(ctXmlWriterFileTest, KeepsEveryTopLevelElement)
{
    m_document->appendChild(new tvXmlElement("First"));
    m_document->appendChild(new tvXmlElement("Second"));
    ASSERT_TRUE(ctXmlWriter::writeDocument(m_document, "two.xml", nullptr, m_fileSystem));
    // XML allows a single root element, so two top-level elements get a wrapper and move one level
    // deeper. A lone root is written without it.
    EXPECT_EQ(read("two.xml"),
              std::string(c_declaration) + "<Xml_Valid_Root>\n\t<First />\n\t<Second />\n</Xml_Valid_Root>\n");
}

TEST_F(ctXmlWriterFileTest, FailedSaveKeepsTheOldFile)
{
    const std::string old = "old contents that must survive";
    write("keep.xml", old);

    // A document without an element: nothing replaces the file.
    EXPECT_FALSE(ctXmlWriter::writeDocument(m_document, "keep.xml", nullptr, m_fileSystem));
    EXPECT_EQ(read("keep.xml"), old);
    EXPECT_FALSE(std::filesystem::exists(path("keep.xml.tmp")));

    // The new file cannot be made beside the old one (its temporary name is
    // taken by a folder): the save fails and the old file stays.
    m_document->appendChild(new tvXmlElement("Root"));
    std::filesystem::create_directory(path("keep.xml.tmp"));
    EXPECT_FALSE(ctXmlWriter::writeDocument(m_document, "keep.xml", nullptr, m_fileSystem));
    EXPECT_EQ(read("keep.xml"), old);
    // With the blocking folder gone, the failures below can only stem from their own bad argument.
    std::filesystem::remove(path("keep.xml.tmp"));

    // A folder that does not exist, and missing arguments.
    EXPECT_FALSE(ctXmlWriter::writeDocument(m_document, "keep.xml", "missing", m_fileSystem));
    EXPECT_FALSE(ctXmlWriter::writeDocument(m_document, "keep.xml", nullptr, nullptr));
    EXPECT_FALSE(ctXmlWriter::writeDocument(nullptr, "keep.xml", nullptr, m_fileSystem));
    EXPECT_EQ(read("keep.xml"), old);

    // A save that succeeds replaces the old file, whatever case it has on disk.
    write("Case.xml", old);
    ASSERT_TRUE(ctXmlWriter::writeDocument(m_document, "case.xml", nullptr, m_fileSystem));
    EXPECT_EQ(read("Case.xml"), std::string(c_declaration) + "<Root />\n");
    // Fails only if both spellings exist as two different files. On a case-insensitive disk both
    // names reach one file, which is fine; equivalent is asked last because it needs existing
    // paths.
    EXPECT_FALSE(std::filesystem::exists(path("case.xml")) && std::filesystem::exists(path("Case.xml")) &&
                 !std::filesystem::equivalent(path("case.xml"), path("Case.xml")));
}

TEST_F(ctXmlWriterFileTest, UnsignedValuesRoundTrip)
{
    tvXmlElement* root = new tvXmlElement("Values");
    // Both numbers lie above the signed maximum of their width. Handled as signed, 3000000000
    // would appear as -1294967296.
    root->setAttribute("u32", uint32_t(3000000000u));
    root->setAttribute("u64", uint64_t(10000000000000000000ull));
    m_document->appendChild(root);
    ASSERT_TRUE(ctXmlWriter::writeDocument(m_document, "values.xml", nullptr, m_fileSystem));
    EXPECT_EQ(read("values.xml"),
              std::string(c_declaration) + "<Values u32=\"3000000000\" u64=\"10000000000000000000\" />\n");

    // The reader takes the file back and the model reads the values unsigned.
    const std::string bytes = read("values.xml");
    tvXmlDocument* back =
        ctXmlParser::readDocumentFromMemory(nullptr, tvFileName("values.xml"), bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(back, nullptr);
    const tvXmlElement* values = back->findChildElement("Values");
    ASSERT_NE(values, nullptr);
    // Starting from zero, a read that stores nothing cannot pass the comparisons below.
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    EXPECT_EQ(values->getAttribute("u32", u32), TV_XML_SUCCESS);
    EXPECT_EQ(values->getAttribute("u64", u64), TV_XML_SUCCESS);
    EXPECT_EQ(u32, 3000000000u);
    EXPECT_EQ(u64, 10000000000000000000ull);
    delete back;
}

TEST_F(ctXmlWriterFileTest, ReaderGetsBackTextsCharactersAndTopLevelElements)
{
    // Mixes a character that fits in one Latin-1 byte, one that needs a numeric reference, and the
    // characters that markup reserves.
    const char* const value = "caf\xC3\xA9 \xE2\x82\xAC & <tag> \"q\" 'a'";
    tvXmlElement* first = new tvXmlElement("First");
    first->addAttribute("v", value);
    first->addText(value);
    tvXmlElement* inner = new tvXmlElement("Inner");
    inner->addText("inner text");
    first->appendChild(inner);
    m_document->appendChild(first);
    m_document->appendChild(new tvXmlElement("Second"));
    ASSERT_TRUE(ctXmlWriter::writeDocument(m_document, "all.xml", nullptr, m_fileSystem));

    const std::string bytes = read("all.xml");
    tvXmlDocument* back =
        ctXmlParser::readDocumentFromMemory(nullptr, tvFileName("all.xml"), bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(back, nullptr);
    // Two children, not one: the reader drops the wrapper that the writer put around the top-level
    // elements.
    ASSERT_EQ(back->getChildCount(), 2);
    const tvXmlElement* readFirst = back->findChildElement("First");
    ASSERT_NE(readFirst, nullptr);
    tvString text;
    EXPECT_EQ(readFirst->getAttribute("v", text), TV_XML_SUCCESS);
    // Unlike the text below, an attribute value comes back byte for byte, in UTF-8 although the
    // file is Latin-1.
    EXPECT_STREQ(text.c_str(), value);
    EXPECT_EQ(readFirst->getText(text), TV_XML_SUCCESS);
    // The reader splits a text at every reference into line-fed pieces; the
    // characters themselves come back.
    const std::string readText = text.c_str();
    // Found at offset 0 because the accented letter is a raw byte in the file, so no reference
    // splits the text before it.
    EXPECT_EQ(readText.find("caf\xC3\xA9"), 0u);
    EXPECT_NE(readText.find("\xE2\x82\xAC"), std::string::npos);
    // The &lt; reference becomes a piece of its own, with a line feed on either side of the
    // character.
    EXPECT_NE(readText.find("\n<\ntag"), std::string::npos);
    const tvXmlElement* readInner = readFirst->findChildElement("Inner");
    ASSERT_NE(readInner, nullptr);
    EXPECT_EQ(readInner->getText(text), TV_XML_SUCCESS);
    EXPECT_STREQ(text.c_str(), "inner text");
    EXPECT_NE(back->findChildElement("Second"), nullptr);
    delete back;
}

// A reader turns raw tabs and line breaks of an attribute value into blanks:
// the writer keeps them as references, so the value survives a save and load.
TEST_F(ctXmlWriterFileTest, LineBreaksAndTabsInAttributeValuesRoundTrip)
{
    // Covers a lone LF, a tab, a CR LF pair and a CR at the very end. Written raw, the pair would
    // also be merged into one line break on reading, so each half needs its own reference.
    const char* const value = "first line\nsecond\tcolumn\r\nthird\r";
    tvXmlElement* root = new tvXmlElement("Root");
    root->addAttribute("v", value);
    root->addText("one\ttwo");
    m_document->appendChild(root);
    ASSERT_TRUE(ctXmlWriter::writeDocument(m_document, "breaks.xml", nullptr, m_fileSystem));
    const std::string bytes = read("breaks.xml");
    EXPECT_EQ(bytes, std::string(c_declaration) +
                         "<Root v=\"first line&#10;second&#9;column&#13;&#10;third&#13;\">one\ttwo</Root>\n")
        << "texts between tags stay as they are";

    tvXmlDocument* back =
        ctXmlParser::readDocumentFromMemory(nullptr, tvFileName("breaks.xml"), bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(back, nullptr);
    const tvXmlElement* readRoot = back->findChildElement("Root");
    ASSERT_NE(readRoot, nullptr);
    tvString text;
    EXPECT_EQ(readRoot->getAttribute("v", text), TV_XML_SUCCESS);
    EXPECT_STREQ(text.c_str(), value);
    delete back;
}
