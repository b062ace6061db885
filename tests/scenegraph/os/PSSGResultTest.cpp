/*
 * Checks the tables behind the result codes. Each code from 0 up to PE_RESULT_COUNT must have a
 * name and a text that no other code shares, and a selection of codes is pinned to its number and
 * exact wording. Codes outside that range give null.
 */
#include "scenegraph/os/PSSGResult.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace PSSG;

namespace
{
TEST(PSSGResultTest, EveryCodeHasADistinctNameAndText)
{
    std::set<std::string> names;
    std::set<std::string> texts;
    for (int32_t code = 0; code < PE_RESULT_COUNT; ++code)
    {
        // Fatal on null, because building a std::string from a null pointer in the inserts below
        // is undefined.
        ASSERT_NE(nullptr, getResultName(code)) << code;
        ASSERT_NE(nullptr, getResultText(code)) << code;
        names.insert(getResultName(code));
        texts.insert(getResultText(code));
    }
    // A set drops duplicates, so its size reaches the code count only if no two codes share an
    // entry.
    EXPECT_EQ(size_t(PE_RESULT_COUNT), names.size());
    EXPECT_EQ(size_t(PE_RESULT_COUNT), texts.size());
    // The two values just outside the range, one at each end.
    EXPECT_EQ(nullptr, getResultName(-1));
    EXPECT_EQ(nullptr, getResultText(PE_RESULT_COUNT));
}

TEST(PSSGResultTest, CodesNamesAndTexts)
{
    struct Case
    {
        PResult code;
        int32_t value;
        const char* name;
        const char* text;
    };
    // The numbers are written out, so a code inserted earlier in the enumeration shows up here as
    // a shift of those after it.
    const Case cases[] = {
        {PE_RESULT_NO_ERROR, 0, "NO_ERROR", "No Error"},
        {PE_RESULT_OUT_OF_MEMORY, 13, "OUT_OF_MEMORY", "Application is out of memory"},
        {PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, 18, "OBJECT_OF_SAME_NAME_EXISTS",
         "An object with the same name already exists in this database"},
        {PE_RESULT_UNINITIALIZED_DATA, 21, "UNINITIALIZED_DATA",
         "Some data required has not been correctly initialized before use"},
        {PE_RESULT_INVALID_LINK, 22, "INVALID_LINK",
         "An object that has been linked to, has been externally modified and is no longer valid"},
        {PE_RESULT_VALUE_ALREADY_SET, 23, "VALUE_ALREADY_SET",
         "The function is trying to update a value that can only be set once"},
        {PE_RESULT_FEATURE_NOT_AVAILABLE, 24, "FEATURE_NOT_AVAILABLE",
         "The function could not complete because it tries to use a feature (or set of features) not currently "
         "supported."},
        {PE_RESULT_LINK_RESOLUTION_FAILED, 25, "LINK_RESOLUTION_FAILED", "The link resolution process failed."},
        {PE_RESULT_STRAVANEDLL_CMD_ERROR, 26, "STRAVANEDLL_CMD_ERROR",
         "A StravaneDLL command has failed to carry out its task. (Database lock, PSSG function, NULL pointers)."},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.value, static_cast<int32_t>(c.code));
        EXPECT_STREQ(c.name, getResultName(c.code));
        EXPECT_STREQ(c.text, getResultText(c.code));
    }
}

} // namespace
