// wcoXmlUtilTest.cpp
#include "engine/world/worldcore/wcoXmlUtil.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/utility/uprDirectory.h"
#include "common/utility/uprPathResolver.h"
#include "common/utility/uprTestFolder.h"
#include "scenegraph/PSSGMemorySystem.h"
#include "scenegraph/PSSGStream.h"

#include <gtest/gtest.h>

using namespace Tarvel;

namespace
{
class wcoXmlUtilTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(uprPathResolver::initialize(), PSSG::PE_RESULT_NO_ERROR);
        m_folder.write("data/config.xml", "<config classId=\"c\"><value>12</value></config>");
        m_folder.write("data/part.xml", "<part/>");
        m_folder.write("data/withpart.xml", "<r><include>part.xml</include></r>");
        auto* directory = new uprDirectory(3000, m_folder.fileSystem(), "<xml util data>");
        ASSERT_EQ(directory->addRoot("data"), PSSG::PE_RESULT_NO_ERROR);
        uprPathResolver::addEntry(directory);
    }
    void TearDown() override { uprPathResolver::terminate(); }

    uprTestFolder m_folder;
};
} // namespace

TEST_F(wcoXmlUtilTest, LoadsThroughThePathResolver)
{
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
    EXPECT_EQ(stream->getSize(), 7u);
    char peeked[3] = {};
    EXPECT_EQ(stream->peek(peeked, 2, nullptr), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_STREQ(peeked, "<p");
    EXPECT_TRUE(stream->skip(1));
    EXPECT_EQ(stream->tell(), 1u);
    uint32_t size = 0;
    void* text = stream->readAll(&size, true, false);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(size, 7u);
    EXPECT_STREQ(static_cast<const char*>(text), "part/>");
    PSSG::PFree(text);
    EXPECT_FALSE(stream->skip(1));
    EXPECT_TRUE(stream->close());
    EXPECT_FALSE(stream->isOpen());
    delete stream;
}
