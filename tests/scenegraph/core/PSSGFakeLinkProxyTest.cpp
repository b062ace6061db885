#include "scenegraph/core/PSSGFakeLinkProxy.h"

#include "tests/scenegraph/PSSGLinkTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace PSSG;
using namespace LinkTest;

namespace
{
class PSSGFakeLinkProxyTest : public LinkFixture
{
};

TEST_F(PSSGFakeLinkProxyTest, KeepsBothNamesOfAnUnresolvedLink)
{
    PDatabase* database = makeDatabase("fakeProxies");
    PFakeLinkProxy* proxy = make<PFakeLinkProxy>(database, "fake");
    ASSERT_NE(nullptr, proxy);
    // Never written as an element of its own; empty names to start with.
    EXPECT_TRUE(proxy->isTransient());
    EXPECT_STREQ("", proxy->getDatabaseName());
    EXPECT_STREQ("", proxy->getObjectName());
    EXPECT_TRUE(proxy->isTypeOf(&PObject::s_element));
    EXPECT_FALSE(proxy->isTypeOf(&Target::s_element));
    EXPECT_STREQ("PFAKELINKPROXY", proxy->getElement()->getName());

    // The database name is kept in lower case, the object name as it is.
    proxy->setDatabaseName("Levels/Town.PSSG");
    proxy->setObjectName("Gate_North");
    EXPECT_STREQ("levels/town.pssg", proxy->getDatabaseName());
    EXPECT_STREQ("Gate_North", proxy->getObjectName());

    // Long texts keep their first 255 characters; null empties.
    const std::string longText(300, 'Q');
    proxy->setDatabaseName(longText.c_str());
    proxy->setObjectName(longText.c_str());
    EXPECT_EQ(std::string(255, 'q'), proxy->getDatabaseName());
    EXPECT_EQ(std::string(255, 'Q'), proxy->getObjectName());
    proxy->setDatabaseName(nullptr);
    proxy->setObjectName(nullptr);
    EXPECT_STREQ("", proxy->getDatabaseName());
    EXPECT_STREQ("", proxy->getObjectName());
}

} // namespace
