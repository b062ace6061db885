// ctXmlParserTest.cpp
#include "common/commoncore/tvXmlDocument.h"
#include "common/utility/upr/uprDirectory.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/uprTestFolder.h"
#include "common/xml/ctXmlFileOpener.h"
#include "common/xml/ctXmlParser.h"
#include "engine/world/worldcore/wcoXmlUtil.h"
#include "tests/engine/world/worldcore/wcoReportCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace CommonCore;
using namespace Tarvel;

namespace
{
// Serves files through the path resolver and records every name asked for.
class ctXmlRecordingOpener : public ctXmlFileOpener
{
public:
    // The name is stored before the resolver is asked, so a file that can't be opened still
    // appears in the list. The inner scope releases the lock before the open, which means a slow
    // open doesn't hold up names().
    PSSG::PStream* open(tvFileNameRef fileName) override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // A std::string can't be built from a null pointer, so a file name without text is
            // recorded as an empty string.
            m_names.emplace_back(fileName.c_str() != nullptr ? fileName.c_str() : "");
        }
        return m_resolver.open(fileName);
    }
    // Returns a copy made under the lock, so a caller can loop over the result while another read
    // is still adding names.
    std::vector<std::string> names()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_names;
    }

private:
    wcoPathResolverOpener m_resolver;
    // Guards m_names only; calls into m_resolver are made without it.
    std::mutex m_mutex;
    std::vector<std::string> m_names;
};

// The tree in one line: name{attributes}'text'[children], siblings joined by
// commas; a document gives its top-level elements.
std::string dump(const tvXmlNode* node)
{
    // Works by recursion: each node writes its own name, attributes and first text, then the dumps
    // of its children. A document whose root r holds a with k="v" and an empty b gives
    // "r[a{k=v},b]". The Xml_Valid_Root wrapper is not in the tree, so its children come out as
    // top-level elements.
    std::string out;
    if (!node->isDocument())
    {
        out = node->getNameText() != nullptr ? node->getNameText() : "";
        // A node that is not an element contributes its name and children but no attributes or
        // text.
        if (const tvXmlElement* element = node->asElement())
        {
            if (element->firstAttribute() != nullptr)
            {
                out += "{";
                for (const tvXmlAttribute* attribute = element->firstAttribute(); attribute != nullptr;
                     attribute = attribute->getNextAttribute())
                {
                    if (attribute != element->firstAttribute())
                        out += " ";
                    // An attribute without a value prints as "name=", because a null value can't
                    // be appended to a string.
                    out += std::string(attribute->getNameText()) + "=" +
                           (attribute->c_str() != nullptr ? attribute->c_str() : "");
                }
                out += "}";
            }
            if (element->firstText() != nullptr)
                out += "'" + std::string(element->firstText()->c_str()) + "'";
        }
        // A leaf returns here, so it prints as "a" and not "a[]". The closing bracket further down
        // relies on this: a node that is not a document gets there only after opening one.
        if (node->getFirstChild() == nullptr)
            return out;
        out += "[";
    }
    for (const tvXmlNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
    {
        if (child != node->getFirstChild())
            out += ",";
        out += dump(child);
    }
    if (!node->isDocument())
        out += "]";
    return out;
}

// Fixture that mounts a temporary "data" folder in the path resolver. A test writes XML files into
// it, reads one through m_opener and compares the one-line dump. The captured output of the base
// class lets tests check the reported messages too.
class ctXmlParserTest : public wcoTest::ReportCapture
{
protected:
    // The order matters: the resolver must be initialized before an entry is added, and the "data"
    // folder must exist before it becomes a root. A failed ASSERT leaves SetUp at once, so the
    // later steps don't run on a half-built setup.
    void SetUp() override
    {
        ReportCapture::SetUp();
        ASSERT_EQ(uprPathResolver::initialize(), PSSG::PE_RESULT_NO_ERROR);
        m_folder.makeFolder("data");
        auto* directory = new uprDirectory(3000, m_folder.fileSystem(), "<xml test data>");
        ASSERT_EQ(directory->addRoot("data"), PSSG::PE_RESULT_NO_ERROR);
        uprPathResolver::addEntry(directory);
    }
    void TearDown() override
    {
        // The steps of SetUp are undone in reverse. m_folder is a member and is destroyed after
        // TearDown, so the resolver is shut down while the folder it serves still exists.
        uprPathResolver::terminate();
        ReportCapture::TearDown();
    }

    // Files are written before the read, which rescans the mounted folder.
    void write(const std::string& name, const std::string& text) { m_folder.write("data/" + name, text); }

    // The caller owns the returned document and deletes it; null means the read failed. The
    // refresh is checked with EXPECT because ASSERT can't be used in a function that returns a
    // value.
    tvXmlDocument* read(const char* name)
    {
        EXPECT_EQ(uprPathResolver::refresh(), PSSG::PE_RESULT_NO_ERROR);
        return ctXmlParser::readDocument(&m_opener, tvFileName(name));
    }

    // The dump of the read, or "<null>" when it failed.
    std::string readDump(const char* name)
    {
        tvXmlDocument* document = read(name);
        if (document == nullptr)
            return "<null>";
        // The dump is a string of its own, so the document can be deleted before it is returned.
        std::string out = dump(document);
        delete document;
        return out;
    }

    uprTestFolder m_folder;
    // The list of names grows over a whole test and is never cleared. Each TEST_F gets a new
    // fixture, so counts and exact lists of names start from nothing.
    ctXmlRecordingOpener m_opener;
};
} // namespace

// Checks where included elements land and what the tree remembers about their origin. The include
// is written as INCLUDE and names "Inc.xml", yet it finds inc.xml: neither the tag nor the file
// name depends on case.
TEST_F(ctXmlParserTest, ValidRootAndIncludes)
{
    write("main.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<Xml_Valid_Root>\n"
                      "  <a/>\n"
                      "  <b>\n"
                      "    <own/>\n"
                      "    <INCLUDE>Inc.xml</INCLUDE>\n"
                      "    <after/>\n"
                      "  </b>\n"
                      "  <c/>\n"
                      "</Xml_Valid_Root>\n");
    // An included file is an external parsed entity: several top-level
    // elements and a text declaration are allowed.
    write("inc.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><i1 k=\"v\"/>\n<i2><deep/></i2>");

    tvXmlDocument* document = read("main.xml");
    ASSERT_NE(document, nullptr);
    // The include element is replaced in place by the top-level elements of its file, so i1 and i2
    // stand between own and after.
    EXPECT_EQ(dump(document), "a,b[own,i1{k=v},i2[deep],after],c");
    const tvVector<tvFileName>& files = document->getFiles();
    // The main file comes first, then the file it includes, and the second name is recorded in
    // lower case although the text says "Inc.xml".
    ASSERT_EQ(files.size(), 2u);
    EXPECT_STREQ(files[0].c_str(), "main.xml");
    EXPECT_STREQ(files[1].c_str(), "inc.xml");

    const tvXmlElement* b = document->findChildElement("b");
    ASSERT_NE(b, nullptr);
    // Lines count from 1 and include the XML declaration: declaration 1, wrapper 2, a 3, b 4.
    EXPECT_EQ(b->getSourceLine(), 4);
    EXPECT_STREQ(b->getSourceFile().c_str(), "main.xml");
    const tvXmlElement* i2 = b->findChildElement("i2");
    ASSERT_NE(i2, nullptr);
    EXPECT_STREQ(i2->getSourceFile().c_str(), "inc.xml");
    EXPECT_EQ(i2->getSourceLine(), 2);
    // Elements after an include are recorded in their own file.
    const tvXmlElement* after = b->findChildElement("after");
    ASSERT_NE(after, nullptr);
    EXPECT_STREQ(after->getSourceFile().c_str(), "main.xml");
    EXPECT_EQ(after->getSourceLine(), 7);
    delete document;
}

// The text of r is cut at line feeds and stripped of its indenting tabs, then the pieces are
// joined by single line feeds. Spaces inside a piece stay, as in "first line". The text of e is
// nothing but spaces and leaves no text at all, so e prints bare.
TEST_F(ctXmlParserTest, TextPiecesAreJoinedWithoutTabsOrLineFeeds)
{
    write("text.xml", "<r>\n\t\tfirst line\n\t\tsecond&amp;line\n\t<e>  </e></r>");
    // The entity starts a piece of its own: a line feed on each side.
    EXPECT_EQ(readDump("text.xml"), "r'first line\nsecond\n&\nline'[e]");
}

// includeNode copies the named element itself, includeChildNodes only what is inside it, so user
// gets holder[proto] from the first and a bare proto from the second. HOLDER matches holder
// whatever its case. Naming an element without children adds nothing and is no error. The variable
// blocks leave no element in the tree.
TEST_F(ctXmlParserTest, IncludeNodeAndChildNodes)
{
    write("nodes.xml", "<Xml_Valid_Root>\n"
                       "<holder>\n"
                       "  <XmlVariables><XmlVariable name=\"colour\" value=\"old\"/></XmlVariables>\n"
                       "  <proto v=\"%colour%\"><p1/><p2/></proto>\n"
                       "</holder>\n"
                       "<empty/>\n"
                       "<user>\n"
                       "  <XmlVariables><XmlVariable name=\"colour\" value=\"new\"/></XmlVariables>\n"
                       "  <mine/>\n"
                       "  <includeNode>HOLDER</includeNode>\n"
                       "  <includeChildNodes>holder</includeChildNodes>\n"
                       "  <includeChildNodes>empty</includeChildNodes>\n"
                       "</user>\n"
                       "</Xml_Valid_Root>\n");
    // Copies are resolved where they land: the user's definition is nearer
    // the root there than the holder's.
    EXPECT_EQ(readDump("nodes.xml"), "holder[proto{v=old}[p1,p2]],empty,"
                                     "user[mine,holder[proto{v=new}[p1,p2]],proto{v=new}[p1,p2]]");
}

// A value is a reference only if the whole of it is a name between percent signs: "%v%" is
// replaced, while "%%", "%" and "5%v%" stay as written. An unknown name fails the read, and so
// does a variable whose value is VAR_NOT_DEFINED.
TEST_F(ctXmlParserTest, VariablesAndTheirLookupOrder)
{
    struct Case
    {
        const char* body;
        const char* expected;
    } cases[] = {
        // The definition nearest the root wins.
        {"<g><XmlVariables><XmlVariable name=\"v\" value=\"grand\"/></XmlVariables>"
         "<p><XmlVariables><XmlVariable name=\"v\" value=\"parent\"/></XmlVariables><c a=\"%v%\"/></p></g>",
         "g[p[c{a=grand}]]"},
        // Only whole-value references are replaced; texts never.
        {"<g><XmlVariables><XmlVariable name=\"v\" value=\"x\"/></XmlVariables>"
         "<c a=\"%%\" b=\"%\" d=\"5%v%\">%v%</c></g>",
         "g[c{a=%% b=% d=5%v%}'%v%']"},
        {"<g><XmlVariables><XmlVariable name=\"v\" value=\"VAR_NOT_DEFINED\"/></XmlVariables><c a=\"%v%\"/></g>",
         "<null>"},
        {"<g><c a=\"%undefined%\"/></g>", "<null>"},
        // A variable without a value is no variable, and no error.
        {"<g><XmlVariables><XmlVariable name=\"v\"/></XmlVariables><c/></g>", "g[c]"},
        // An XmlVariable outside a block still lets its element end.
        {"<g><p><XmlVariable name=\"v\" value=\"1\"/></p><c/></g>", "g[p,c]"},
        {"<g><XmlVariable name=\"v\" value=\"1\"/><p/><c a=\"%v%\"/></g>", "g[p,c{a=1}]"},
        {"<g><XmlVariables>text</XmlVariables></g>", "<null>"},
        // Outside any element, variables belong to the document.
        {"<Xml_Valid_Root><XmlVariables><XmlVariable name=\"v\" value=\"d\"/></XmlVariables>"
         "<c a=\"%v%\"/></Xml_Valid_Root>",
         "c{a=d}"},
    };
    for (const Case& item : cases)
    {
        // Names the body in the failure message, since every case uses the same file name.
        SCOPED_TRACE(item.body);
        // Each case overwrites the same file; the refresh inside readDump picks up the new
        // content.
        write("vars.xml", item.body);
        EXPECT_EQ(readDump("vars.xml"), item.expected);
    }
}

// An element's own attributes win: child keeps b=own and only gains a=1, placed after it. Children
// are matched by name. With inheritFrom, child's own x blocks the copy of base's x and stays
// x[mine]; with mergeFrom, the two are combined into x[mine,x1]. y and z have no counterpart and
// are copied whole, text included. The controlling attributes don't show up in the result.
TEST_F(ctXmlParserTest, InheritAndMergeFromSiblings)
{
    write("inherit.xml", "<Xml_Valid_Root>\n"
                         "<base a=\"1\" b=\"2\"><x><x1/></x><y/><z>text</z></base>\n"
                         "<child inheritFrom=\"BASE\" b=\"own\"><own/><x><mine/></x></child>\n"
                         "<merged mergeFrom=\"base\"><x><mine/></x></merged>\n"
                         "</Xml_Valid_Root>\n");
    // Inherited content comes after the element's own; the source's own
    // text is not inherited; merge also fills the counterpart.
    EXPECT_EQ(readDump("inherit.xml"), "base{a=1 b=2}[x[x1],y,z'text'],"
                                       "child{b=own a=1}[own,x[mine],y,z'text'],"
                                       "merged{a=1 b=2}[x[mine,x1],y,z'text']");

    write("compared.xml", "<Xml_Valid_Root>\n"
                          "<base><s id=\"1\" v=\"b1\"/><s id=\"2\" v=\"b2\"/><s v=\"none\"/></base>\n"
                          "<child inheritFrom=\"base\" inheritFromComparedAttribute=\"id\"><s id=\"2\"/></child>\n"
                          "</Xml_Valid_Root>\n");
    // With a compared attribute, children are matched by its value as well, not by name alone. The
    // s with id 2 has its counterpart in child, so it is not copied and v=b2 is not taken over.
    // The s with id 1 and the one without an id match nothing and are appended.
    EXPECT_EQ(readDump("compared.xml"), "base[s{id=1 v=b1},s{id=2 v=b2},s{v=none}],"
                                        "child[s{id=2},s{id=1 v=b1},s{v=none}]");
}

// base1 and base2 both define shared, and main.xml names both files, so the result shows which one
// is searched first: a takes from=base2. only1 exists just in base1 and is still found for b. For
// d, the top-level top wins over the sibling of the same name beside it.
TEST_F(ctXmlParserTest, InheritedFilesAndTheLookupOrder)
{
    write("base1.xml", "<Xml_Valid_Root><shared from=\"base1\"/><only1/></Xml_Valid_Root>");
    write("base2.xml", "<Xml_Valid_Root><inheritFrom>base1.xml</inheritFrom>"
                       "<shared from=\"base2\"/></Xml_Valid_Root>");
    write("main.xml", "<Xml_Valid_Root>\n"
                      "<inheritFrom>base2.xml</inheritFrom>\n"
                      "<inheritFrom>BASE1.xml</inheritFrom>\n"
                      "<top from=\"top\"/>\n"
                      "<a inheritFrom=\"shared\"/>\n"
                      "<b inheritFrom=\"only1\"/>\n"
                      "<c><top from=\"sibling\"/><d inheritFrom=\"top\"/></c>\n"
                      "</Xml_Valid_Root>\n");
    tvXmlDocument* document = read("main.xml");
    ASSERT_NE(document, nullptr);
    // The directly inherited file is searched before the one it inherits,
    // top-level elements before siblings.
    EXPECT_EQ(dump(document), "top{from=top},a{from=base2},b,c[top{from=sibling},d{from=top}]");
    // base1 was named twice (directly and by base2) and read once.
    int32_t base1Reads = 0;
    // main.xml writes the name as BASE1.xml, but the opener is asked for it in lower case, so one
    // comparison covers both references.
    for (const std::string& name : m_opener.names())
        base1Reads += name == "base1.xml" ? 1 : 0;
    EXPECT_EQ(base1Reads, 1);
    // The list runs from the innermost file outwards, base1 before base2, which is the reverse of
    // the order in which elements are looked up.
    ASSERT_EQ(document->getInheritedDocuments().size(), 2u);
    EXPECT_STREQ(document->getInheritedDocuments()[0]->getFileName().c_str(), "base1.xml");
    EXPECT_STREQ(document->getInheritedDocuments()[1]->getFileName().c_str(), "base2.xml");
    delete document;

    // A reference ahead of the inheritFrom that brings its element fails.
    write("early.xml", "<Xml_Valid_Root><a inheritFrom=\"only1\"/><inheritFrom>base1.xml</inheritFrom>"
                       "</Xml_Valid_Root>");
    EXPECT_EQ(readDump("early.xml"), "<null>");
}

// Every failure is a null document; cycles end instead of recursing.
TEST_F(ctXmlParserTest, ErrorsGiveNull)
{
    // These files stay unchanged while bad.xml is rewritten for each case. The cycles among them
    // sit one step away from bad.xml, so the file reported as read again is the one that closes
    // the loop, not bad.xml.
    write("inc2.xml", "<two/><two/>");
    write("self.xml", "<r><include>self.xml</include></r>");
    write("loop_a.xml", "<r><include>loop_b.xml</include></r>");
    write("loop_b.xml", "<x><include>loop_a.xml</include></x>");
    write("inh_a.xml", "<Xml_Valid_Root><inheritFrom>inh_b.xml</inheritFrom><a/></Xml_Valid_Root>");
    write("inh_b.xml", "<Xml_Valid_Root><inheritFrom>inh_a.xml</inheritFrom><b/></Xml_Valid_Root>");
    write("inh_self.xml", "<Xml_Valid_Root><inheritFrom>inh_self.xml</inheritFrom><a/></Xml_Valid_Root>");
    // Each failure is reported once, naming the file at fault and, where the
    // text is at fault, the place and the reason.
    struct Case
    {
        // Becomes the whole content of bad.xml.
        const char* body;
        // Label for the trace only; it is not compared with anything.
        const char* why;
        // Part of the message that must appear in the output. Lines and columns count from 1: in
        // the case of an include without an element, the wrapper tag takes 16 characters and the
        // include tag 9, so the text starts at column 26.
        const char* report;
    } cases[] = {
        {"<r>\n  <unclosed>\n</r>", "malformed", "XML file bad.xml does not parse: line 3, column 3: mismatched tag"},
        {"<a/><b/>", "two roots without the wrapper", "bad.xml does not parse: line 1, column 5: junk after document"},
        {"<r>&undefined;</r>", "undefined entity", "bad.xml does not parse: line 1, column 4: undefined entity"},
        {"<r><include>missing.xml</include></r>", "missing include",
         "XML file missing.xml is not read: cannot be opened"},
        {"<Xml_Valid_Root><include>inc2.xml</include></Xml_Valid_Root>", "include without an element",
         "XML file bad.xml does not parse: line 1, column 26: text outside any element"},
        {"<Xml_Valid_Root>text<a/></Xml_Valid_Root>", "text outside any element", "text outside any element"},
        {"<r a=\"1\" A=\"2\"/>", "duplicate attribute", "line 1, column 1: the attribute A could not be added"},
        {"<r><includeNode>nothing</includeNode></r>", "unknown includeNode",
         "\"nothing\" names no element that can be copied here"},
        {"<r><includeChildNodes>nothing</includeChildNodes></r>", "unknown includeChildNodes", "\"nothing\" names"},
        {"<r><a mergeFrom=\"nothing\"/></r>", "unknown mergeFrom", "\"nothing\" names no element to inherit from"},
        {"<r><include>self.xml</include></r>", "a file including itself", "XML file self.xml is not read: read again"},
        {"<r><include>loop_a.xml</include></r>", "an include cycle", "XML file loop_a.xml is not read: read again"},
        {"<r><inheritFrom>inh_a.xml</inheritFrom></r>", "an inheritance cycle", "inh_a.xml is not read: read again"},
        {"<r><inheritFrom>inh_self.xml</inheritFrom></r>", "a file inheriting itself", "inh_self.xml is not read"},
        {"<r><x/><a inheritFrom=\"a\"><b/></a></r>", "an element inheriting itself", "\"a\" names no element to"},
        {"<r><a><b inheritFrom=\"r\"/></a></r>", "an element inheriting its ancestor", "\"r\" names no element to"},
        {"<Xml_Valid_Root><a><b/><includeChildNodes>a</includeChildNodes></a></Xml_Valid_Root>",
         "an element copying its own children", "\"a\" names no element that can be copied here"},
        {"<r><a><includeNode>r</includeNode></a></r>", "an element copying its ancestor", "\"r\" names no element"},
    };
    for (const Case& item : cases)
    {
        SCOPED_TRACE(item.why);
        // Drops the messages of the previous case, so the checks below see the output of this one
        // alone.
        clearOutput();
        write("bad.xml", item.body);
        EXPECT_EQ(readDump("bad.xml"), "<null>");
        const std::string reported = output();
        EXPECT_NE(reported.find(item.report), std::string::npos) << reported;
        // The first and last positions are equal only if the phrase occurs at most once, so a
        // second report for the same failure is caught here.
        EXPECT_EQ(reported.find("XML file"), reported.rfind("XML file")) << "reported more than once:\n" << reported;
    }
    // A main file that is not there is its caller's to report.
    clearOutput();
    // The result is null as for a missing include, but nothing is reported, because the caller
    // asked for this name itself.
    EXPECT_EQ(readDump("missing.xml"), "<null>");
    EXPECT_EQ(output().find("XML file"), std::string::npos) << output();
    // bad.xml exists at this point, so the null result comes from the missing opener.
    EXPECT_EQ(ctXmlParser::readDocument(nullptr, tvFileName("bad.xml")), nullptr);

    // Hostile nesting is refused before the tree gets too deep to free.
    std::string deep;
    // Running up to and including the limit gives one level more than c_maxElementDepth, the
    // smallest depth that is refused.
    for (int32_t level = 0; level <= ctXmlParser::c_maxElementDepth; ++level)
        deep += "<d>";
    for (int32_t level = 0; level <= ctXmlParser::c_maxElementDepth; ++level)
        deep += "</d>";
    write("deep.xml", deep);
    EXPECT_EQ(readDump("deep.xml"), "<null>");
    EXPECT_NE(output().find("elements nest deeper than the reader accepts"), std::string::npos);

    // A file past the caller's limit is refused before it is read, whether it
    // is the main file or one it names.
    write("big.xml", "<r>" + std::string(1000, 'x') + "</r>");
    // This file is far below the limit of 1000 bytes, so it is read itself and the limit is met
    // only when big.xml is opened for it.
    write("includesbig.xml", "<r><include>big.xml</include></r>");
    for (const char* name : {"big.xml", "includesbig.xml"})
    {
        SCOPED_TRACE(name);
        clearOutput();
        // read() has no parameter for a limit, so the refresh it would do is repeated here.
        EXPECT_EQ(uprPathResolver::refresh(), PSSG::PE_RESULT_NO_ERROR);
        EXPECT_EQ(ctXmlParser::readDocument(&m_opener, tvFileName(name), 1000), nullptr);
        // The size is 3 bytes for the start tag, 1000 for the text and 4 for the end tag. Both
        // rounds expect big.xml to be named, also when it is reached through an include.
        EXPECT_NE(output().find("XML file big.xml is not read: is 1007 bytes, more than the 1000"), std::string::npos)
            << output();
    }
    // A file of exactly the permitted size is accepted: 1007 bytes against a limit of 1007.
    tvXmlDocument* document = ctXmlParser::readDocument(&m_opener, tvFileName("big.xml"), 1007);
    EXPECT_NE(document, nullptr);
    delete document;
    // The limit applies to text in memory too: 4 bytes against 3.
    EXPECT_EQ(ctXmlParser::readDocumentFromMemory(nullptr, tvFileName("memory.xml"), "<r/>", 4, 3), nullptr);
}

// XML content names files only for the opener: a DOCTYPE's system
// identifier is a bare name looked up in the mounted folders, never a path.
TEST_F(ctXmlParserTest, ExternalEntitiesGoThroughTheOpener)
{
    // The three files form a chain: doc.xml names types.dtd as its DTD, which declares the entity
    // part, whose content is ent.xml. Using the entity in r puts the element fromentity there.
    write("ent.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><fromentity/>");
    write("types.dtd", "<!ENTITY part SYSTEM \"ent.xml\">");
    write("doc.xml", "<!DOCTYPE r SYSTEM \"types.dtd\"><r>&part;</r>");
    tvXmlDocument* document = read("doc.xml");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(dump(document), "r[fromentity]");
    // The DTD and the entity file count as files of the document, just like includes.
    EXPECT_EQ(document->getFiles().size(), 3u);
    delete document;
    // The full list is compared, so it also shows that each file was asked for once and in the
    // order in which the text leads to it.
    EXPECT_EQ(m_opener.names(), (std::vector<std::string>{"doc.xml", "types.dtd", "ent.xml"}));

    // A real file outside the mounted folder, named by its full path.
    m_folder.write("outside.dtd", "<!ENTITY part \"leak\">");
    const std::string outside = m_folder.path("outside.dtd");
    // The root is empty and uses no entity, so this read can fail only over the DTD itself. The
    // file does exist on disk; what is missing is a mounted folder that offers it under this name.
    write("escape.xml", "<!DOCTYPE r SYSTEM \"" + outside + "\"><r/>");
    write("escape2.xml", "<r><include>" + outside + "</include></r>");
    EXPECT_EQ(readDump("escape.xml"), "<null>");
    EXPECT_EQ(readDump("escape2.xml"), "<null>");

    // An entity that names its own file is a cycle.
    write("selfent.xml", "<!DOCTYPE r [<!ENTITY me SYSTEM \"selfent.xml\">]><r>&me;</r>");
    EXPECT_EQ(readDump("selfent.xml"), "<null>");
}

// The text takes the place of the main file, while its include still goes through the opener.
// Variables and includes work as they do for a file.
TEST_F(ctXmlParserTest, ReadFromMemory)
{
    write("inc.xml", "<i/>");
    const char text[] = "<r><XmlVariables><XmlVariable name=\"v\" value=\"7\"/></XmlVariables>"
                        "<a n=\"%v%\"/><include>inc.xml</include></r>";
    // The test calls the parser directly and not through read(), so the folder with the new
    // inc.xml has to be rescanned here.
    ASSERT_EQ(uprPathResolver::refresh(), PSSG::PE_RESULT_NO_ERROR);
    tvXmlDocument* document =
        ctXmlParser::readDocumentFromMemory(&m_opener, tvFileName("Memory.xml"), text, sizeof(text) - 1);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(dump(document), "r[a{n=7},i]");
    // The name passed in serves as the document's first file name, in lower case, though no such
    // file is opened.
    EXPECT_STREQ(document->getFiles()[0].c_str(), "memory.xml");
    delete document;
    // Without an opener nothing else can be read.
    EXPECT_EQ(ctXmlParser::readDocumentFromMemory(nullptr, tvFileName("m.xml"), text, sizeof(text) - 1), nullptr);
    // A null opener is enough for a text that names no other file.
    document = ctXmlParser::readDocumentFromMemory(nullptr, tvFileName("m.xml"), "<r/>", 4);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(dump(document), "r");
    delete document;
}

// Each read carries its own opener: reads on two threads do not meet.
TEST_F(ctXmlParserTest, TwoThreadsReadAtOnce)
{
    write("base.xml", "<Xml_Valid_Root><proto k=\"%v%\"><p/></proto></Xml_Valid_Root>");
    write("part.xml", "<part/>");
    write("one.xml", "<Xml_Valid_Root><inheritFrom>base.xml</inheritFrom>"
                     "<XmlVariables><XmlVariable name=\"v\" value=\"one\"/></XmlVariables>"
                     "<e inheritFrom=\"proto\"><include>part.xml</include></e></Xml_Valid_Root>");
    write("two.xml", "<Xml_Valid_Root><inheritFrom>base.xml</inheritFrom>"
                     "<XmlVariables><XmlVariable name=\"v\" value=\"two\"/></XmlVariables>"
                     "<f mergeFrom=\"proto\"><p><q/></p></f></Xml_Valid_Root>");
    // The folder is rescanned once, before the threads start, so neither of them changes the
    // resolver's entries while the other is reading.
    ASSERT_EQ(uprPathResolver::refresh(), PSSG::PE_RESULT_NO_ERROR);

    // The threads only count their failures; the result is checked once, after both have ended.
    std::atomic<int32_t> wrong{0};
    std::atomic<bool> go{false};
    auto reader = [&](const char* file, const char* expected)
    {
        // Each thread has an opener of its own and shares only the resolver behind it.
        ctXmlRecordingOpener opener;
        // Both threads wait here until they have been created, so that their reads overlap instead
        // of running one after the other.
        while (!go.load())
            std::this_thread::yield();
        for (int32_t round = 0; round < 100; ++round)
        {
            tvXmlDocument* document = ctXmlParser::readDocument(&opener, tvFileName(file));
            // The null test comes first because dump() uses its argument without checking it.
            // Deleting a null document below does nothing.
            if (document == nullptr || dump(document) != expected)
                ++wrong;
            delete document;
        }
    };
    // base.xml defines no variable v, and its reference is resolved only in the document that
    // takes the copy. That gives k=one here and k=two in the other thread, so a mix-up between the
    // reads would change the dump. The included part is e's own content and therefore precedes the
    // inherited p.
    std::thread first(reader, "one.xml", "e{k=one}[part,p]");
    std::thread second(reader, "two.xml", "f{k=two}[p[q]]");
    go = true;
    // The lambda holds references to wrong and go, so both threads must be joined before this
    // function returns.
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Every element's line is the one expat gives for its start tag, whatever
// ends the lines; a copy made by includeNode keeps its source's line; a
// UTF-16 text is numbered too.
void collectLines(const tvXmlNode* node, std::vector<int32_t>& lines)
{
    // Parents are listed before their children and siblings in document order, which is the order
    // of the start tags in the text except for copies.
    for (const tvXmlNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
    {
        if (const tvXmlElement* element = child->asElement())
        {
            lines.push_back(element->getSourceLine());
            collectLines(element, lines);
        }
    }
}

// Returns an empty list if the read fails, which can't equal the expected lines. The text is
// passed with its size, so the zero bytes of a UTF-16 text don't cut it short.
std::vector<int32_t> readLines(const std::string& text)
{
    std::vector<int32_t> lines;
    tvXmlDocument* document = ctXmlParser::readDocumentFromMemory(nullptr, tvFileName("lines.xml"), text.data(),
                                                                  static_cast<uint32_t>(text.size()));
    if (document == nullptr)
        return lines;
    collectLines(document, lines);
    delete document;
    return lines;
}

TEST(ctXmlParserLines, ElementLinesMatchExpatForEveryLineEnding)
{
    const std::string body = "<r>~<a/>~~<b><c/>~</b><d/>~<f><includeNode>a</includeNode></f>~<e/></r>";
    auto withBreaks = [&](const char* lineBreak)
    {
        std::string text;
        for (char c : body)
        {
            if (c == '~')
                text += lineBreak;
            else
                text += c;
        }
        return text;
    };
    // r a b c d f, the copy of a inside f, e.
    const std::vector<int32_t> expected = {1, 2, 4, 4, 5, 6, 2, 7};
    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"line feeds", withBreaks("\n")},
        {"carriage returns and line feeds", withBreaks("\r\n")},
        {"carriage returns", withBreaks("\r")},
        {"mixed", "<r>\r\n<a/>\r\r\n<b><c/>\n</b><d/>\r<f><includeNode>a</includeNode></f>\n<e/></r>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readLines(c.text), expected) << c.what;

    // UTF-16 (little-endian, with its byte-order mark).
    const std::string narrow = "<r>\n<a/>\n\n<b/></r>";
    // The byte-order mark comes first; each character then follows as its low byte and a zero high
    // byte, which is enough because the text is plain ASCII.
    std::string wide = "\xFF\xFE";
    for (char c : narrow)
    {
        wide += c;
        wide += '\0';
    }
    EXPECT_EQ(readLines(wide), (std::vector<int32_t>{1, 2, 4}));
}
