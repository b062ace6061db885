// tvLibXmlSerializerTest.cpp
#include "common/commoncore/tvLibXmlSerializer.h"

#include "common/commoncore/tvXmlDocument.h"

#include <gtest/gtest.h>

using namespace CommonCore;

// Builds a two-level document through the writer and reads the inner element back. Attributes go
// to the element entered last, so a write before the first enter() fails, and leave() hands back
// the element it closes while its parent becomes current.
TEST(tvLibXmlSerializer, EnterNestsAndLeaveStepsBack)
{
    tvLibXmlSerializer writer(tvFileName("out.kli"));
    EXPECT_FALSE(writer.write("onDocument", int32_t(1)));
    ASSERT_TRUE(writer.enter("outer"));
    ASSERT_TRUE(writer.enter("inner"));
    // Four ints are passed, but just the first three are compared after the round trip.
    const int32_t whole[4] = {1, 2, 3, 0};
    EXPECT_TRUE(writer.writeIntVector3("v", whole));
    EXPECT_TRUE(writer.write("n", int8_t(-3)));
    EXPECT_STREQ(writer.leave()->getNameText(), "inner");
    EXPECT_STREQ(writer.getCurrent()->getNameText(), "outer");
    const tvXmlElement* inner = writer.getDocument()->firstChildElement()->firstChildElement();
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(inner->findAttribute("n")->c_str(), "-3");
    int32_t back[4] = {};
    EXPECT_EQ(inner->getAttributeIntVector3("v", back), TV_XML_SUCCESS);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[1], 2);
    EXPECT_EQ(back[2], 3);
}
