/*
 * Checks that the list keeps each distinct, non-empty text once, in the order of first addition,
 * whether it comes singly or from another list.
 */
#include "common/commoncore/tvUniqueStringList.h"

#include <gtest/gtest.h>

using CommonCore::tvUniqueStringList;

TEST(tvUniqueStringList, AddsEachTextOnce)
{
    tvUniqueStringList list;
    list.addUnique("abc");
    list.addUnique("abc");
    // Null and empty texts are dropped silently, so six calls leave three entries.
    list.addUnique(nullptr);
    list.addUnique("");
    list.addUnique("ABC"); // case-sensitive: another text
    list.addUnique("ab");  // whole texts: not a duplicate of a prefix
    ASSERT_EQ(list.size(), 3u);
    EXPECT_STREQ(list[0].c_str(), "abc");
    EXPECT_STREQ(list[1].c_str(), "ABC");
    EXPECT_STREQ(list[2].c_str(), "ab");
    EXPECT_FALSE(list.contains(nullptr));
}

TEST(tvUniqueStringList, MergesAnotherListByTheSameRule)
{
    tvUniqueStringList list;
    list.addUnique("a");
    list.addUnique("b");
    tvUniqueStringList other;
    other.addUnique("b");
    other.addUnique("c");
    list.addUnique(other);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_STREQ(list[2].c_str(), "c");
    // Merging a list into itself reads and checks the same entries and must add none.
    list.addUnique(list);
    EXPECT_EQ(list.size(), 3u);
}
