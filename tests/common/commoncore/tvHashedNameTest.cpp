#include "common/commoncore/tvHashedName.h"

#include <gtest/gtest.h>

using CommonCore::tvCompareHashedKeys;
using CommonCore::tvHashedCStr;
using CommonCore::tvHashedKeysMatch;
using CommonCore::tvHashedName;
using CommonCore::tvNameHash;

TEST(tvHashedNameTest, HashValues)
{
    EXPECT_EQ(tvNameHash(""), 1973u);
    EXPECT_EQ(tvNameHash(nullptr), 1973u);
    EXPECT_EQ(tvNameHash("abc"), 0x0439EC1Bu);
    EXPECT_EQ(tvNameHash("ABC"), 0x0439EC1Bu);
    EXPECT_EQ(tvNameHash("Hello_World"), 0xD846A910u);
    // Only the low five bits count: 'A' (0x41) and '!' (0x21) hash alike.
    EXPECT_EQ(tvNameHash("A"), tvNameHash("!"));
    // A length covers a prefix; the 32-bit arithmetic wraps.
    EXPECT_EQ(tvNameHash("abcdef", 3), tvNameHash("abc"));
    static_assert(tvNameHash("abc") == 0x0439EC1Bu);
    const unsigned char high[] = {0xE1, 0};
    EXPECT_EQ(tvNameHash(reinterpret_cast<const char*>(high)), 1973u * 33u + 1u);
}

TEST(tvHashedNameTest, DefaultsAndSet)
{
    tvHashedName name;
    EXPECT_EQ(name.getHash(), 0u);
    EXPECT_EQ(name.c_str(), nullptr);
    EXPECT_EQ(name.getLength(), 0u);
    tvHashedCStr stored;
    EXPECT_EQ(stored.getHash(), 0u);
    EXPECT_EQ(stored.c_str(), nullptr);

    const char* text = "abcdef";
    name.set(text, 3);
    EXPECT_EQ(name.c_str(), text);
    EXPECT_EQ(name.getLength(), 3u);
    EXPECT_EQ(name.getHash(), 0x0439EC1Bu);
    stored.set(text);
    EXPECT_EQ(stored.c_str(), text);
    EXPECT_EQ(stored.getLength(), 0u);
    EXPECT_EQ(stored.getHash(), tvNameHash(text));
}

TEST(tvHashedNameTest, MatchingIsCaseSensitiveAfterTheHash)
{
    const tvHashedCStr abc("abc");
    EXPECT_TRUE(tvHashedKeysMatch(tvHashedName("abc"), abc));
    EXPECT_FALSE(tvHashedKeysMatch(tvHashedName("ABC"), abc));
    EXPECT_NE(tvCompareHashedKeys(tvHashedName("ABC"), abc), 0);
}

TEST(tvHashedNameTest, PrefixQueryFindsExactlyThePrefix)
{
    const tvHashedName query("abcdef", 3);
    EXPECT_TRUE(tvHashedKeysMatch(query, tvHashedCStr("abc")));
    EXPECT_FALSE(tvHashedKeysMatch(query, tvHashedCStr("abcdef")));
    EXPECT_TRUE(tvHashedKeysMatch(tvHashedName("abcdef"), tvHashedCStr("abcdef")));
}

TEST(tvHashedNameTest, PrefixQueryDoesNotMatchALongerTextOfTheSameHash)
{
    // Collisions between texts of different lengths are rare, so a stand-in
    // key type forces equal hashes: the query covers "abc" and must not take
    // a stored "abcx" for it, although their first three characters agree.
    struct Key
    {
        uint32_t hash;
        const char* text;
        uint32_t length;
        uint32_t getHash() const { return hash; }
        const char* c_str() const { return text; }
        uint32_t getLength() const { return length; }
    };
    const Key query{7, "abcdef", 3};
    const Key longer{7, "abcx", 0};
    const Key exact{7, "abc", 0};
    EXPECT_EQ(tvCompareHashedKeys(query, exact), 0);
    EXPECT_NE(tvCompareHashedKeys(query, longer), 0);
    // The longer stored text is the greater one and so comes first.
    EXPECT_GT(tvCompareHashedKeys(query, longer), 0);
    EXPECT_LT(tvCompareHashedKeys(longer, query), 0);
}

TEST(tvHashedNameTest, KeyOrderIsHashThenDescendingText)
{
    EXPECT_LT(tvCompareHashedKeys(tvHashedCStr("a"), tvHashedCStr("b")), 0); // hashes 1973*33+1 < +2
    // "a" and "A" share a hash; the greater text ('a' > 'A') comes first.
    EXPECT_LT(tvCompareHashedKeys(tvHashedCStr("a"), tvHashedCStr("A")), 0);
    EXPECT_GT(tvCompareHashedKeys(tvHashedCStr("A"), tvHashedCStr("a")), 0);
    EXPECT_EQ(tvCompareHashedKeys(tvHashedCStr("abc"), tvHashedCStr("abc")), 0);
    // A null text reads as the empty text.
    EXPECT_EQ(tvCompareHashedKeys(tvHashedName(nullptr), tvHashedCStr("")), 0);
}
