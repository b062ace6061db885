#include "engine/display/displayanim/danPooledAnimTreeDesc.h"

#include <gtest/gtest.h>

#include <vector>

using CommonCore::tvTag;
using Tarvel::danPooledAnimTreeDesc;

namespace
{
// Tags with chosen checksums, so that sums can be made equal on purpose.
danPooledAnimTreeDesc desc(uint32_t treeCrc, uint32_t setCrc, uint32_t ikCrc, uint32_t skeletonCrc,
                           int32_t controller = 0, const char* text = "t")
{
    return danPooledAnimTreeDesc(tvTag(text, treeCrc), tvTag(text, setCrc), tvTag(text, ikCrc),
                                 tvTag(text, skeletonCrc), controller);
}

bool equivalent(const danPooledAnimTreeDesc& a, const danPooledAnimTreeDesc& b) { return !(a < b) && !(b < a); }
} // namespace

TEST(danPooledAnimTreeDesc, ChecksumSumDecidesFirst)
{
    // The tree id of a is the smaller tag, but b's sum is smaller.
    const danPooledAnimTreeDesc a = desc(1, 0, 0, 10);
    const danPooledAnimTreeDesc b = desc(5, 0, 0, 1);
    EXPECT_TRUE(b < a);
    EXPECT_FALSE(a < b);
    // The controller type is part of the sum, added unsigned: -1 wraps to the
    // largest sum.
    EXPECT_TRUE(desc(0, 0, 0, 0, 3) < desc(0, 0, 0, 0, -1));
}

TEST(danPooledAnimTreeDesc, EqualSumsCompareTagsTreeSetSkeletonIk)
{
    struct Case
    {
        danPooledAnimTreeDesc lower;
        danPooledAnimTreeDesc higher;
        const char* what;
    };
    // Each pair has equal sums (12); the named tag is the first that differs.
    const Case cases[] = {
        {desc(1, 5, 5, 1), desc(2, 1, 1, 8), "tree id"},
        {desc(3, 1, 4, 4), desc(3, 2, 1, 6), "set name"},
        {desc(3, 3, 5, 1), desc(3, 3, 4, 2), "skeleton before ik (the ik id orders the other way)"},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(c.lower < c.higher) << c.what;
        EXPECT_FALSE(c.higher < c.lower) << c.what;
    }
    // The controller type only counts through the sum here: tree id 3 < 4.
    EXPECT_TRUE(desc(3, 0, 0, 0, 1) < desc(4, 0, 0, 0, 0));
    // Tags of equal checksums order by text length.
    const danPooledAnimTreeDesc sameTags1 = desc(2, 2, 2, 2, 0, "x");
    const danPooledAnimTreeDesc sameTags2 = desc(2, 2, 2, 2, 0, "xy");
    EXPECT_TRUE(sameTags1 < sameTags2); // equal checksums: the shorter text first
}

TEST(danPooledAnimTreeDesc, CopiesAreEquivalentAndOwnTheirTexts)
{
    danPooledAnimTreeDesc original(tvTag("tree"), tvTag("set"), tvTag("ik"), tvTag("skeleton"), 2);
    danPooledAnimTreeDesc copy(original);
    EXPECT_TRUE(equivalent(original, copy));
    original.m_animTreeId = "other";
    EXPECT_STREQ(copy.m_animTreeId.c_str(), "tree");
    EXPECT_FALSE(equivalent(original, copy));
}

TEST(danPooledAnimTreeDesc, IsAStrictWeakOrder)
{
    std::vector<danPooledAnimTreeDesc> all;
    const char* names[] = {"a", "b", "walk", "run"};
    for (const char* tree : names)
        for (const char* skeleton : names)
            for (int32_t controller : {-1, 0, 2})
                all.emplace_back(tvTag(tree), tvTag("set"), tvTag(), tvTag(skeleton), controller);
    for (const auto& a : all)
    {
        EXPECT_FALSE(a < a);
        for (const auto& b : all)
        {
            if (a < b)
            {
                EXPECT_FALSE(b < a);
            }
            for (const auto& c : all)
            {
                if (a < b && b < c)
                {
                    EXPECT_TRUE(a < c);
                }
            }
        }
    }
}
