#include "scenegraph/os/PSSGTextUtil.h"

#include <gtest/gtest.h>

using namespace PSSG;

namespace
{
TEST(PSSGTextUtil, CopiesLiveInTheStringHeapAndAreReplacedWhole)
{
    EXPECT_EQ(copyText(nullptr), nullptr);
    freeText(nullptr);
    const char original[] = "nickname";
    char* copy = copyText(original);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_STREQ(copy, original);

    // Replacing frees the old copy; a null text clears the field.
    EXPECT_EQ(replaceText(copy, "other"), PE_RESULT_NO_ERROR);
    EXPECT_STREQ(copy, "other");
    EXPECT_EQ(replaceText(copy, nullptr), PE_RESULT_NO_ERROR);
    EXPECT_EQ(copy, nullptr);
}
} // namespace
