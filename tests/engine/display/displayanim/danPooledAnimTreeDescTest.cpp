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
    danPooledAnimTreeDesc made;
    made.m_animTreeId = tvTag(text, treeCrc);
    made.m_animSetName = tvTag(text, setCrc);
    made.m_ikDescId = tvTag(text, ikCrc);
    made.m_skeletonName = tvTag(text, skeletonCrc);
    made.m_timeControllerType = Tarvel::tviEAnimTimeControllerType(controller);
    return made;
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
    danPooledAnimTreeDesc original("tree", "set", "ik", "skeleton", Tarvel::TVI_ANIM_TIME_OTHER);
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
                all.emplace_back(tree, "set", nullptr, skeleton, Tarvel::tviEAnimTimeControllerType(controller));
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

// The hash is the wrapping sum of the four checksums and the type, and it
// is what the counters and the pool order by first.
TEST(danPooledAnimTreeDesc, HashIsTheWrappingSumOfChecksumsAndType)
{
    EXPECT_EQ(1u + 2u + 3u + 4u + 1u, desc(1, 2, 3, 4, 1).getHashCode());
    EXPECT_EQ(0u, desc(0xFFFFFFFFu, 0, 0, 0, 1).getHashCode()) << "wraps";
    const danPooledAnimTreeDesc real("walker", "walks.kas", "ik", "hero.pgz", Tarvel::TVI_ANIM_TIME_GAME);
    EXPECT_EQ(real.m_animTreeId.getCRC() + real.m_animSetName.getCRC() + real.m_ikDescId.getCRC() +
                  real.m_skeletonName.getCRC() + 1u,
              real.getHashCode());
}

// Equality compares texts as well as checksums, case-sensitively, and every
// field takes part; the order agrees with it.
TEST(danPooledAnimTreeDesc, EqualityIsExactAndAgreesWithTheOrder)
{
    using Tarvel::TVI_ANIM_TIME_GAME;
    const danPooledAnimTreeDesc base("walker", "walks.kas", "ik", "hero.pgz", TVI_ANIM_TIME_GAME);
    struct Case
    {
        danPooledAnimTreeDesc other;
        bool equal;
        const char* what;
    } const cases[] = {
        {danPooledAnimTreeDesc("walker", "walks.kas", "ik", "hero.pgz", TVI_ANIM_TIME_GAME), true, "same"},
        {danPooledAnimTreeDesc("Walker", "walks.kas", "ik", "hero.pgz", TVI_ANIM_TIME_GAME), false, "tree case"},
        {danPooledAnimTreeDesc("walker", "WALKS.kas", "ik", "hero.pgz", TVI_ANIM_TIME_GAME), false, "set case"},
        {danPooledAnimTreeDesc("walker", "walks.kas", "IK", "hero.pgz", TVI_ANIM_TIME_GAME), false, "ik case"},
        {danPooledAnimTreeDesc("walker", "walks.kas", nullptr, "hero.pgz", TVI_ANIM_TIME_GAME), false, "no ik"},
        {danPooledAnimTreeDesc("walker", "walks.kas", "ik", "Hero.pgz", TVI_ANIM_TIME_GAME), false, "skeleton"},
        {danPooledAnimTreeDesc("walker", "walks.kas", "ik", "hero.pgz", Tarvel::TVI_ANIM_TIME_SYSTEM), false, "type"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.equal, base == c.other) << c.what;
        EXPECT_EQ(!c.equal, base != c.other) << c.what;
        EXPECT_EQ(c.equal, equivalent(base, c.other)) << c.what;
    }
    // Same checksum, different text: not equal, yet ordered.
    const danPooledAnimTreeDesc a = desc(7, 0, 0, 0, 1, "abc");
    const danPooledAnimTreeDesc b = desc(7, 0, 0, 0, 1, "abd");
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a < b || b < a);
}

// Only keys on the game clock with a tree, a set and a skeleton are
// pooled; "NONE" and "none" are refused in any case, the IK id is free.
TEST(danPooledAnimTreeDesc, ValidityTable)
{
    using Tarvel::tviEAnimTimeControllerType;
    struct Case
    {
        const char* tree;
        const char* set;
        const char* ik;
        const char* skeleton;
        int32_t type;
        bool valid;
    } const cases[] = {
        {"walker", "walks.kas", nullptr, "hero.pgz", 1, true},  {"walker", "walks.kas", "anyIk", "hero.pgz", 1, true},
        {"walker", "walks.kas", nullptr, "hero.pgz", 0, false}, {"walker", "walks.kas", nullptr, "hero.pgz", 2, false},
        {nullptr, "walks.kas", nullptr, "hero.pgz", 1, false},  {"", "walks.kas", nullptr, "hero.pgz", 1, false},
        {"walker", nullptr, nullptr, "hero.pgz", 1, false},     {"walker", "walks.kas", nullptr, nullptr, 1, false},
        {"NONE", "walks.kas", nullptr, "hero.pgz", 1, false},   {"none", "walks.kas", nullptr, "hero.pgz", 1, false},
        {"NoNe", "walks.kas", nullptr, "hero.pgz", 1, false},   {"walker", "none", nullptr, "hero.pgz", 1, false},
        {"walker", "NONE", nullptr, "hero.pgz", 1, false},      {"walker", "nonexistent", nullptr, "hero.pgz", 1, true},
        {"walker", "walks.kas", nullptr, "none", 1, true},
    };
    for (const Case& c : cases)
    {
        const danPooledAnimTreeDesc key(c.tree, c.set, c.ik, c.skeleton, tviEAnimTimeControllerType(c.type));
        EXPECT_EQ(c.valid, key.isValid())
            << (c.tree ? c.tree : "(null)") << " " << (c.set ? c.set : "(null)") << " " << c.type;
    }
    EXPECT_FALSE(danPooledAnimTreeDesc().isValid());
    EXPECT_EQ(Tarvel::TVI_ANIM_TIME_OTHER, danPooledAnimTreeDesc().getTimeControllerType()) << "unfilled";
}

// The gameplay library's description is copied through its getters.
TEST(danPooledAnimTreeDesc, CopiesADescriptionThroughItsInterface)
{
    const danPooledAnimTreeDesc source("walker", "walks.kas", "ik", "hero.pgz", Tarvel::TVI_ANIM_TIME_GAME);
    const Tarvel::tviPooledAnimTreeDesc& asInterface = source;
    const danPooledAnimTreeDesc copy(asInterface);
    EXPECT_TRUE(copy == source);
    EXPECT_STREQ("walker", copy.getAnimTreeId());
    EXPECT_STREQ("walks.kas", copy.getAnimSetName());
    EXPECT_STREQ("ik", copy.getIKDescId());
    EXPECT_STREQ("hero.pgz", copy.getSkeletonName());
    EXPECT_EQ(Tarvel::TVI_ANIM_TIME_GAME, copy.getTimeControllerType());
}
