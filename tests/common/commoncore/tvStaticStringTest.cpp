/*
 * Checks that a fixed-capacity string cuts long text, turns null into empty text and stays
 * terminated.
 */
#include "common/commoncore/tvStaticString.h"

#include <gtest/gtest.h>

#include <string>

using CommonCore::tvStaticString;

TEST(tvStaticString, AssignmentCutsAndTerminates)
{
    const std::string text100(100, 'q');
    // The capacity counts characters without the terminator, so 64 of the 100 are kept.
    tvStaticString<64> s(text100.c_str());
    EXPECT_EQ(std::string(s.c_str()), std::string(64, 'q'));
    EXPECT_EQ(s.len(), 64u);

    s = nullptr;
    ASSERT_NE(s.c_str(), nullptr);
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_TRUE(s.empty());

    tvStaticString<3> code("abcdef");
    EXPECT_STREQ(code.c_str(), "abc");
    code = "x";
    EXPECT_STREQ(code.c_str(), "x");
    EXPECT_TRUE(code == "x");
    EXPECT_FALSE(code == "xy");
    EXPECT_TRUE(tvStaticString<3>() == static_cast<const char*>(nullptr));
    // The source lies inside the buffer being overwritten.
    code = code.c_str() + 1; // its own (empty) tail
    EXPECT_STREQ(code.c_str(), "");
}
