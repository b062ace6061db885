// wcoXmlUtilTest.cpp
#include "common/commoncore/tvSerializeContext.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/utility/upr/uprDirectory.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/uprTestFolder.h"
#include "engine/world/worldcore/wcoXmlUtil.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace Tarvel;

namespace
{
// Runs XML loading, serialize contexts and saving against files written to a scratch folder. SetUp
// writes the files and registers their directory with the path resolver, and TearDown shuts the
// resolver down, so lookups by bare name work only between the two. A loaded document either stays
// with the test, which deletes it, or goes into a context that deletes it when destroyed. The save
// test also sets the static file system of wcoXmlUtil and puts it back to null at its end.
class wcoXmlUtilTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(uprPathResolver::initialize(), PSSG::PE_RESULT_NO_ERROR);
        m_folder.write("data/config.xml", "<config classId=\"c\"><value>12</value></config>");
        m_folder.write("data/part.xml", "<part/>");
        m_folder.write("data/withpart.xml", "<r><include>part.xml</include></r>");
        m_folder.write("data/upper.xml", "<config CLASSID=\"Upper\"/>");
        m_folder.write("data/plain.xml", "<config><value>3</value></config>");
        auto* directory = new uprDirectory(3000, m_folder.fileSystem(), "<xml util data>");
        // The root is the data folder itself, so tests ask for "part.xml" and not "data/part.xml".
        ASSERT_EQ(directory->addRoot("data"), PSSG::PE_RESULT_NO_ERROR);
        uprPathResolver::addEntry(directory);
    }
    void TearDown() override { uprPathResolver::terminate(); }

    uprTestFolder m_folder;
};
} // namespace

TEST_F(wcoXmlUtilTest, LoadsThroughThePathResolver)
{
    // The file was written as config.xml, so asking in capitals passes only if the lookup ignores
    // letter case.
    CommonCore::tvXmlDocument* document = wcoXmlUtil::s_loadXml("CONFIG.xml");
    ASSERT_NE(document, nullptr);
    const CommonCore::tvXmlElement* config = document->firstChildElement();
    ASSERT_NE(config, nullptr);
    int32_t value = 0;
    ASSERT_NE(config->findChildElement("value"), nullptr);
    EXPECT_EQ(config->findChildElement("value")->getText(value), CommonCore::TV_XML_SUCCESS);
    EXPECT_EQ(value, 12);
    delete document;

    document = wcoXmlUtil::s_loadXml("withpart.xml");
    ASSERT_NE(document, nullptr);
    // The file has only an include element under <r>. Finding <part> there shows that the include
    // was resolved during the load, with the included file's root element put into the tree.
    EXPECT_NE(document->firstChildElement()->findChildElement("part"), nullptr);
    delete document;

    EXPECT_EQ(wcoXmlUtil::s_loadXml("missing.xml"), nullptr);
}

TEST_F(wcoXmlUtilTest, OpenerGivesWholeStreams)
{
    wcoPathResolverOpener opener;
    EXPECT_EQ(opener.open("missing.xml"), nullptr);
    // Only bare names are served: a path never reaches the file system.
    EXPECT_EQ(opener.open(m_folder.path("data/part.xml").c_str()), nullptr);

    PSSG::PStream* stream = opener.open("part.xml");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->isOpen());
    // Seven is the length of "<part/>".
    EXPECT_EQ(stream->getSize(), 7u);
    // Two bytes are peeked; the zeroed third one ends the string for the comparison below.
    char peeked[3] = {};
    EXPECT_EQ(stream->peek(peeked, 2, nullptr), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_STREQ(peeked, "<p");
    // Peeking must not move the position: after a peek of 2 and a skip of 1 the stream stands at
    // 1, not 3.
    EXPECT_TRUE(stream->skip(1));
    EXPECT_EQ(stream->tell(), 1u);
    uint32_t size = 0;
    // Reading starts at the current position, so the text lacks the leading "<". The size still
    // comes back as 7, although only 6 characters were left; don't take it for the length of the
    // text.
    void* text = stream->readAll(&size, true, false);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(size, 7u);
    EXPECT_STREQ(static_cast<const char*>(text), "part/>");
    // The buffer belongs to the caller and goes back through PSSG's own allocator, not through
    // delete.
    PSSG::PFree(text);
    // readAll left the stream at its end, so skipping even one more byte fails.
    EXPECT_FALSE(stream->skip(1));
    EXPECT_TRUE(stream->close());
    EXPECT_FALSE(stream->isOpen());
    // Closing does not free the stream object; whoever called open deletes it.
    delete stream;
}

namespace
{
// Reads the child element "value" of the element it is given.
struct ValueReader : CommonCore::tvSerializable
{
    int32_t value = 0;
    bool serialize(CommonCore::tvSerializeContext& context, uint32_t) override
    {
        return context.element("value", value);
    }
};

std::string fileText(const std::string& path)
{
    // Binary mode keeps line endings as they are on disk, so two reads can be compared byte for
    // byte. A file that can't be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

TEST_F(wcoXmlUtilTest, ContextsAreNamedByTheRootsClassIdAndOwnTheirDocument)
{
    struct Case
    {
        const char* file;
        const char* className;
    };
    const Case cases[] = {
        {"config.xml", "c"},
        {"upper.xml", "Upper"}, // the attribute's name in any letter case
        {"plain.xml", ""},      // no classId
    };
    for (const Case& c : cases)
    {
        CommonCore::tvSerializeContext* context = wcoXmlUtil::s_loadXmlContext(c.file);
        ASSERT_NE(context, nullptr) << c.file;
        // A name that was never set may come back as a null pointer, which EXPECT_STREQ treats as
        // different from "", so null is turned into "" first.
        EXPECT_STREQ(context->getClassName().c_str() ? context->getClassName().c_str() : "", c.className) << c.file;
        EXPECT_EQ(context->getDirection(), CommonCore::tvSerializeContext::DIRECTION_READ);
        EXPECT_EQ(context->getFormat(), CommonCore::tvSerializeContext::FORMAT_XML);
        CommonCore::tvSerializeContext::destroy(context); // deletes the document too (ASan checks)
    }

    // The document is current: its root element is read as an object.
    CommonCore::tvSerializeContext* context = wcoXmlUtil::s_loadXmlContext("config.xml");
    ASSERT_NE(context, nullptr);
    ValueReader reader;
    // The reader is called at <config>, not at the document, which is why it finds "value" as a
    // direct child; 12 replaces its initial 0.
    EXPECT_TRUE(context->serializeRoot(&reader, 0));
    EXPECT_EQ(reader.value, 12);
    CommonCore::tvSerializeContext::destroy(context);

    EXPECT_EQ(wcoXmlUtil::s_loadXmlContext("missing.xml"), nullptr);
    // Without a document there is no context to make, and the result is null.
    EXPECT_EQ(wcoXmlUtil::s_createXmlContext(nullptr, "c", 0, 1), nullptr);

    // A context made over a document with the write direction: the caller's
    // direction, format and name are kept.
    CommonCore::tvXmlDocument* document = wcoXmlUtil::s_loadXml("part.xml");
    ASSERT_NE(document, nullptr);
    context = wcoXmlUtil::s_createXmlContext(document, "Part", 1, 1);
    ASSERT_NE(context, nullptr);
    EXPECT_STREQ(context->getClassName().c_str(), "Part");
    EXPECT_EQ(context->getDirection(), 1);
    // The current node starts at the document itself, not at its root element. The cast to the
    // node base gives both sides the same pointer type.
    EXPECT_EQ(context->getCurrent(), static_cast<CommonCore::tvXmlNode*>(document));
    // This frees the document as well, so the test must not delete it.
    CommonCore::tvSerializeContext::destroy(context);
}

TEST_F(wcoXmlUtilTest, SavesThroughTheEnvironmentsFileSystemOnly)
{
    CommonCore::tvXmlDocument* document = wcoXmlUtil::s_loadXml("config.xml");
    ASSERT_NE(document, nullptr);

    // No file system set: nothing is written.
    wcoXmlUtil::s_setFileSystem(nullptr);
    EXPECT_FALSE(wcoXmlUtil::s_saveXml("saved.xml", "out", document));
    EXPECT_FALSE(std::filesystem::exists(m_folder.path("out/saved.xml")));

    wcoXmlUtil::s_setFileSystem(m_folder.fileSystem());
    // The folder is made up front, so the test does not rely on s_saveXml to create it.
    std::filesystem::create_directories(m_folder.path("out"));
    EXPECT_TRUE(wcoXmlUtil::s_saveXml("saved.xml", "out", document));
    const std::string text = fileText(m_folder.path("out/saved.xml"));
    EXPECT_NE(text.find("classId=\"c\""), std::string::npos) << text;
    EXPECT_NE(text.find("<value>12</value>"), std::string::npos) << text;
    // No temporary file may remain beside the saved one after a successful save.
    EXPECT_FALSE(std::filesystem::exists(m_folder.path("out/saved.xml.tmp")));

    // A failed save leaves the file that was there.
    EXPECT_FALSE(wcoXmlUtil::s_saveXml("saved.xml", "out", nullptr));
    EXPECT_EQ(fileText(m_folder.path("out/saved.xml")), text);
    // The file system pointer is static and outlives this test, while m_folder goes away with the
    // fixture, so it must not stay set for later tests.
    wcoXmlUtil::s_setFileSystem(nullptr);
    delete document;
}
