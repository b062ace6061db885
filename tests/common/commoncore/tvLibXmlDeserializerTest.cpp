// tvLibXmlDeserializerTest.cpp
#include "common/commoncore/tvLibXmlDeserializer.h"

#include "common/commoncore/tvXmlDocument.h"
#include "common/xml/ctXmlParser.h"

#include <gtest/gtest.h>

using namespace CommonCore;

// Walks one small document in order and checks that the reader steps out of an element only once
// its attributes have been consumed. Names match without regard to case, and a refused leave()
// keeps the reader where it is. The order of calls matters, because each result depends on what
// was read before it.
TEST(tvLibXmlDeserializer, LeaveNeedsEverythingReadAndNamesTheElement)
{
    const char text[] = R"(<root identifier="r1"><a x="1" y="2"/><b/></root>)";
    tvLibXmlDeserializer reader(
        ctXmlParser::readDocumentFromMemory(nullptr, tvFileName("t.kli"), text, sizeof(text) - 1));
    ASSERT_NE(reader.getCurrent(), nullptr);
    EXPECT_STREQ(reader.getIdentifier(), "r1");
    EXPECT_EQ(reader.countChildElements(), 2u);
    ASSERT_TRUE(reader.enterChild("A"));
    int32_t x = 0;
    bool found = false;
    EXPECT_TRUE(reader.read("X", x, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(x, 1);
    EXPECT_FALSE(reader.leave()); // y unread
    EXPECT_STREQ(reader.getName(), "a");
    EXPECT_EQ(reader.getAttributeLength("y"), 1);
    uint32_t y = 0;
    EXPECT_FALSE(reader.read("missing", y, found));
    EXPECT_FALSE(found);
    EXPECT_TRUE(reader.read("y", y, found));
    ASSERT_TRUE(reader.enterNextSibling()); // leaves a, enters b
    EXPECT_STREQ(reader.getName(), "b");
    EXPECT_TRUE(reader.leave());
    EXPECT_STREQ(reader.getName(), "root");
    EXPECT_FALSE(reader.leave()); // identifier unread
    // getIdentifier() near the top did not count as reading the attribute, but this lookup does,
    // so the following leave() succeeds and moves off the root.
    EXPECT_NE(reader.findAttribute("IDENTIFIER"), nullptr);
    EXPECT_TRUE(reader.leave());
    EXPECT_EQ(reader.getCurrent(), nullptr);
}
