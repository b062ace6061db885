// Comparison, case tables, searching and in-place editing of tvStringUtil.
#include "common/commoncore/tvStringUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace CommonCore;
namespace su = CommonCore::tvStringUtil;

namespace
{
// Since a null c_str() reads as "<null>", every check against "" also proves that a buffer exists,
// for example after trimming a text made of spaces.
std::string textOf(const tvString& s) { return s.c_str() != nullptr ? std::string(s.c_str()) : "<null>"; }
std::u16string textOf(const tvUniString& s) { return s.c_str() != nullptr ? std::u16string(s.c_str()) : u"<null>"; }
} // namespace

// ---------------------------------------------------------------------------
// Comparison

TEST(tvStringUtilCompare, EmptyAndNullRules)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool equal;
        // The exact result, -1, 0 or 1, and not just its sign.
        int32_t order;
    };
    // Null and "" are the same value and sort before any other text. A text that is the beginning
    // of another comes first, so "ab" precedes "abc".
    const Case cases[] = {
        {nullptr, nullptr, true, 0}, {nullptr, "", true, 0},  {"", nullptr, true, 0},    {nullptr, "a", false, -1},
        {"a", "", false, 1},         {"abc", "abc", true, 0}, {"abc", "abd", false, -1}, {"abd", "abc", false, 1},
        {"ab", "abc", false, -1},    {"\xE9", "z", false, 1}, // unsigned order: 233 after 'z'
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.a ? c.a : "<null>") + " / " + (c.b ? c.b : "<null>"));
        EXPECT_EQ(su::isEqual(c.a, c.b), c.equal);
        EXPECT_EQ(su::compare(c.a, c.b), c.order);
    }
    const char* same = "x";
    EXPECT_TRUE(su::isEqual(same, same));
    EXPECT_TRUE(su::isEqual(u"", static_cast<const char16_t*>(nullptr)));
    EXPECT_FALSE(su::isEqual(u"a", u"b"));
    EXPECT_EQ(su::compare(static_cast<const char16_t*>(nullptr), u"a"), -1);
    // Wide characters are ordered by their code, so U+4E00 follows 'a'.
    EXPECT_EQ(su::compare(u"\u4E00", u"a"), 1);
}

TEST(tvStringUtilCompare, CaseInsensitiveAndPrefixes)
{
    EXPECT_TRUE(su::isEqualI("Hello", "hELLO"));
    EXPECT_TRUE(su::isEqualI(nullptr, ""));
    EXPECT_FALSE(su::isEqualI("a", nullptr));
    EXPECT_EQ(su::compareI("ABC", "abc"), 0);
    // Without case folding 'a' (97) would sort after 'A' (65) and the result would be positive.
    // With folding, the third letter decides.
    EXPECT_LT(su::compareI("abc", "ABD"), 0);
    EXPECT_GT(su::compareI("b", "A"), 0);
    EXPECT_EQ(su::compareI(nullptr, "a"), -1);

    // The comparison ends with the first argument, so swapping the two arguments is not the same
    // test.
    EXPECT_EQ(su::lowerComparePrefix("Abc", "aBcdef"), 0); // a prefix compares equal
    EXPECT_EQ(su::lowerComparePrefix("abc", "abd"), -1);
    EXPECT_EQ(su::lowerComparePrefix("B", "a"), 1);

    EXPECT_TRUE(su::isEqualN("abcx", "abcy", 3));
    EXPECT_FALSE(su::isEqualN("abcx", "abcy", 4));
    // A count of zero does not make everything equal: null against text fails even with no
    // character to compare.
    EXPECT_FALSE(su::isEqualN("a", nullptr, 0));

    // A null prefix matches, while a null text does not start with "a".
    EXPECT_TRUE(su::startWith("abc", nullptr));
    EXPECT_FALSE(su::startWith(static_cast<const char*>(nullptr), "a"));
    EXPECT_TRUE(su::startWith(tvString("abcdef"), "abc"));
    EXPECT_FALSE(su::startWith(tvString("ab"), "abc"));
    EXPECT_TRUE(su::startWith(u"wide", u"wi"));
    EXPECT_TRUE(su::endWith("file.kli", ".kli"));
    // The suffix is longer than the text. The lengths have to be compared before stepping back
    // from the end, or the read would begin before the text.
    EXPECT_FALSE(su::endWith("kli", ".kli"));
    // A null text ends with nothing, not even the empty suffix.
    EXPECT_FALSE(su::endWith(static_cast<const char*>(nullptr), ""));
    EXPECT_TRUE(su::endWith(u"name_f", u"_f"));
    EXPECT_FALSE(su::endWith(u"f", u"_f"));
}

TEST(tvStringUtilCompare, SuffixTags)
{
    // The result is the index of the '$', which is also the length of the name before the tag.
    // With several '$' the last one counts, so "a$b$12" gives 3.
    EXPECT_EQ(su::findSuffixTag("name$0A"), 4);
    EXPECT_EQ(su::findSuffixTag("name$0a"), -1); // lower case is not a tag
    EXPECT_EQ(su::findSuffixTag("a$b$12"), 3);
    EXPECT_EQ(su::findSuffixTag("name"), -1);
    EXPECT_EQ(su::findSuffixTag(nullptr), -1);

    EXPECT_TRUE(su::isEqualIgnoringSuffixTag("name$01", "name$02"));
    // A tag on one side only is ignored as well: "name$01" is cut at index 4 and equals "name".
    // Two tags have to stand at the same index.
    EXPECT_TRUE(su::isEqualIgnoringSuffixTag("name$01", "name"));
    EXPECT_FALSE(su::isEqualIgnoringSuffixTag("name$01", "nam$02")); // tags at different positions
    EXPECT_FALSE(su::isEqualIgnoringSuffixTag("name$01", "other"));
    EXPECT_TRUE(su::isEqualIgnoringSuffixTag("plain", "plain"));
    EXPECT_FALSE(su::isEqualIgnoringSuffixTag("plain", nullptr));
    EXPECT_TRUE(su::isEqualIgnoringSuffix("a$1", "a$2"));
}

// ---------------------------------------------------------------------------
// Case tables

TEST(tvStringUtilCase, PairTableShapeAndExceptions)
{
    // a-z <-> A-Z come first.
    for (uint32_t i = 0; i < 26; ++i)
    {
        // The first 26 slots follow the alphabet, so slot i pairs 'a' + i with 'A' + i.
        EXPECT_EQ(su::c_casePairLower[i], char16_t(u'a' + i));
        EXPECT_EQ(su::c_casePairUpper[i], char16_t(u'A' + i));
    }
    uint32_t georgian = 0;
    bool hasDotlessE = false;
    for (uint32_t i = 0; i < su::CASE_PAIR_COUNT; ++i)
    {
        const char16_t lower = su::c_casePairLower[i];
        const char16_t upper = su::c_casePairUpper[i];
        EXPECT_NE(lower, upper) << i;
        // Each lower-case character is listed once.
        for (uint32_t j = i + 1; j < su::CASE_PAIR_COUNT; ++j)
            EXPECT_NE(lower, su::c_casePairLower[j]) << i << " " << j;
        // The range from 0x10D0 to 0x10F5 holds 38 codes with both ends included. As each
        // lower-case code is listed once, the count of 38 checked below means that none is
        // missing.
        if (lower >= 0x10D0 && lower <= 0x10F5)
        {
            ++georgian;
            EXPECT_EQ(upper, lower - 0x10D0 + 0x10A0); // Mkhedruli with Asomtavruli
        }
        if (lower == 600)
        {
            hasDotlessE = true;
            // 398 is shared: 600 maps up to it, but lowering 398 gives 0x01DD, as the next test
            // checks.
            EXPECT_EQ(upper, 398);
        }
    }
    EXPECT_EQ(georgian, 38u);
    // Every entry is found by the lookups, in both directions.
    for (uint32_t i = 0; i < su::CASE_PAIR_COUNT; ++i)
    {
        EXPECT_EQ(su::toUpperPaired(su::c_casePairLower[i]), su::c_casePairUpper[i]) << i;
        // The round trip starts from the capital, because the other direction would not hold:
        // final sigma 0x03C2 goes up to 0x03A3, which lowers to 0x03C3 and not back to 0x03C2.
        EXPECT_EQ(su::toUpperPaired(su::toLowerPaired(su::c_casePairUpper[i])), su::c_casePairUpper[i]) << i;
    }
    EXPECT_TRUE(hasDotlessE);
    EXPECT_EQ(su::toUpperPaired(600), 398);
    EXPECT_EQ(su::toUpperPaired(0x10D0), 0x10A0);
    EXPECT_EQ(su::toLowerPaired(0x10A0), 0x10D0);
    EXPECT_EQ(su::toUpperPaired(0x24D0), 0x24B6); // circled a
    EXPECT_EQ(su::toUpperPaired(0xFF41), 0xFF21); // full-width a
    // A character without a pair is returned unchanged, so callers need no check of their own
    // beforehand.
    EXPECT_EQ(su::toUpperPaired(0x4E00), 0x4E00);
}

TEST(tvStringUtilCase, PairedLoweringFindsTheOrdinaryLetter)
{
    // Capitals shared by a variant lower case (final sigma, micro sign,
    // dotless i, long s) lower to the ordinary letter.
    EXPECT_EQ(su::toLowerPaired(0x03A3), 0x03C3);
    EXPECT_EQ(su::toLowerPaired(0x039C), 0x03BC);
    EXPECT_EQ(su::toLowerPaired(u'I'), u'i');
    EXPECT_EQ(su::toLowerPaired(u'S'), u's');
    EXPECT_EQ(su::toLowerPaired(0x018E), 0x01DD);
    // Going up there is no ambiguity: the variant forms reach the same capital as the ordinary
    // letter.
    EXPECT_EQ(su::toUpperPaired(0x03C2), 0x03A3);
    EXPECT_EQ(su::toUpperPaired(0x00B5), 0x039C);
}

TEST(tvStringUtilCase, LatinExtendedATable)
{
    // The table starts at code 256, so the index is the code minus 256, here 49.
    EXPECT_EQ(su::c_latinExtendedAUpper[305 - 256], 304);
    EXPECT_EQ(su::toUpperExtended(0x0101), 0x0100);
    // A capital maps to itself, so converting a text a second time changes nothing.
    EXPECT_EQ(su::toUpperExtended(0x0100), 0x0100);
    EXPECT_EQ(su::toUpperExtended(0x017E), 0x017D);
    EXPECT_EQ(su::toUpperExtended(0x0138), 0x0138); // kra has no capital
}

TEST(tvStringUtilCase, ExtendedUpperAndLower)
{
    // One input and its result from three functions, which differ in how far beyond ASCII they
    // reach.
    struct Case
    {
        char16_t in;
        char16_t upperExtended;
        // This function leaves Greek and Cyrillic alone, although it does convert 233 and 305.
        char16_t upperLatin;
        // Lowering changes 'Z' and 201 but, unlike the upper-case conversion, has no Greek,
        // Cyrillic or Latin Extended-A row that changes.
        char16_t lowerExtended;
    };
    // Accented Latin-1 letters lie 32 apart, as 233 and 201 do. The signs 215 and 247 are also 32
    // apart and lie among the letters, so the range has to leave them out. 222, 254 and 255 stay
    // unchanged too.
    const Case cases[] = {
        {u'a', u'A', u'A', u'a'},
        {u'Z', u'Z', u'Z', u'z'},
        {233, 201, 201, 233},
        {201, 201, 201, 233},
        {247, 247, 247, 247},
        {215, 215, 215, 215},
        {254, 254, 254, 254},
        {222, 222, 222, 222},
        {255, 255, 255, 255},
        {305, 304, 304, 305},
        {0x03B1, 0x0391, 0x03B1, 0x03B1}, // Greek alpha: the pair table only
        {0x0430, 0x0410, 0x0430, 0x0430}, // Cyrillic a
        {0x0180, 0x0180, 0x0180, 0x0180}, // no capital in the table
        {0x1F00, 0x1F08, 0x1F00, 0x1F00}, // Greek Extended
    };
    for (const Case& c : cases)
    {
        // The cast makes the trace show the character's number and not a symbol that may not
        // print.
        SCOPED_TRACE(int(c.in));
        EXPECT_EQ(su::toUpperExtended(c.in), c.upperExtended);
        EXPECT_EQ(su::toUpperLatin(c.in), c.upperLatin);
        EXPECT_EQ(su::toLowerExtended(c.in), c.lowerExtended);
    }

    char16_t text[] = u"Ab\u00C9\u00E9\u03B1!";
    su::toUpperExtended(text);
    EXPECT_EQ(std::u16string(text), u"AB\u00C9\u00C9\u0391!");

    char16_t skipped[] = u"ABCDEFGHIJ\u00C9";
    // The second argument is the number of leading characters to leave alone: A to G stay capital,
    // and lowering begins at 'H'.
    su::toLowerExtended(skipped, 7);
    EXPECT_EQ(std::u16string(skipped), u"ABCDEFGhij\u00E9");
    char16_t shortText[] = u"AB";
    // The text ends before the seven characters to skip are used up, so the skip has to stop at
    // the terminator and not jump over it.
    su::toLowerExtended(shortText, 7);
    EXPECT_EQ(std::u16string(shortText), u"AB");
    su::toLowerExtended(static_cast<char16_t*>(nullptr), 0);

    // A character within the range keeps its distance from the start: 'c' is 2 after 'a' and
    // becomes 'C', 2 after 'A'. Outside the range it is returned as it is.
    EXPECT_EQ(su::shiftRange(u'c', u'a', u'z', u'A'), u'C');
    EXPECT_EQ(su::shiftRange(u'1', u'a', u'z', u'A'), u'1');
}

TEST(tvStringUtilCase, AsciiRuleOnly)
{
    // Byte 0xC9 stays the same in both directions, because these functions convert A to Z and a to
    // z only.
    tvString s("MiXeD \xC9");
    su::toLower(s);
    EXPECT_EQ(textOf(s), "mixed \xC9");
    su::toUpper(s);
    EXPECT_EQ(textOf(s), "MIXED \xC9");
    tvString null;
    // A string without a buffer stays that way, with no empty buffer allocated for it.
    su::toLower(null);
    EXPECT_EQ(null.c_str(), nullptr);
    EXPECT_EQ(su::toUpper('q'), 'Q');
    // The cast selects the wide overload. Even there 201 is kept, where toLowerExtended would
    // return 233.
    EXPECT_EQ(su::toLower(char16_t(201)), char16_t(201));
    tvUniString w(u"Abc\u00C9");
    su::toUpper(w);
    EXPECT_EQ(textOf(w), u"ABC\u00C9");
    su::toLower(w);
    EXPECT_EQ(textOf(w), u"abc\u00C9");
}

// ---------------------------------------------------------------------------
// Searching

TEST(tvStringUtilSearch, NarrowAndWide)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        int32_t first;
        int32_t last;
    };
    // Matches may overlap for the last index: "aa" in "aaa" is found at 0 and at 1. An empty or
    // null pattern is found at the first and at the last character, 2 in "abc" and not the length
    // 3. In an empty text it is not found at all.
    const Case cases[] = {
        {"abcabc", "bc", 1, 4}, {"aaa", "aa", 0, 1}, {"abc", "x", -1, -1},   {"abc", "", 0, 2},
        {"abc", nullptr, 0, 2}, {"", "", -1, -1},    {nullptr, "a", -1, -1}, {"ab", "abc", -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.text ? c.text : "<null>") + " / " + (c.pattern ? c.pattern : "<null>"));
        EXPECT_EQ(su::indexOf(c.text, c.pattern), c.first);
        EXPECT_EQ(su::lastIndexOf(c.text, c.pattern), c.last);
        std::u16string wideText, widePattern;
        // The texts are ASCII, so widening each char gives the same text. The test of p lets a
        // null pattern become an empty one, for which the table expects the same positions.
        for (const char* p = c.text; p && *p; ++p)
            wideText += char16_t(*p);
        for (const char* p = c.pattern; p && *p; ++p)
            widePattern += char16_t(*p);
        if (c.text != nullptr)
        {
            EXPECT_EQ(su::indexOf(wideText.c_str(), widePattern.c_str()), c.first);
            EXPECT_EQ(su::lastIndexOf(wideText.c_str(), widePattern.c_str()), c.last);
        }
    }
    EXPECT_EQ(su::indexOf("a.b.c", '.'), 1);
    EXPECT_EQ(su::lastIndexOf("a.b.c", '.'), 3);
    EXPECT_EQ(su::indexOf(static_cast<const char*>(nullptr), 'a'), -1);
    EXPECT_EQ(su::indexOfAny("path\\to/x", "/\\"), 4);
    EXPECT_EQ(su::lastIndexOfAny("path\\to/x", "/\\"), 7);
    // An empty set contains no character to find and gives -1, unlike an empty pattern in indexOf,
    // which gives 0.
    EXPECT_EQ(su::indexOfAny("abc", ""), -1);
    EXPECT_EQ(su::lastIndexOf(u"a.b.c", u'.'), 3);
    // The position in the text decides, not the order within the set: 'y' at 1 comes before 'z' at
    // 2.
    EXPECT_EQ(su::indexOfAny(u"xyz", u"zy"), 1);

    EXPECT_TRUE(su::contains("hello", "ll"));
    EXPECT_FALSE(su::contains(nullptr, "ll"));
    // A null pattern is not contained, although indexOf reports position 0 for it. The two cannot
    // replace each other when the pattern may be null.
    EXPECT_FALSE(su::contains("hello", nullptr));
    EXPECT_TRUE(su::containsW(u"hello", u"lo"));
    EXPECT_FALSE(su::containsW(u"", u""));

    EXPECT_EQ(su::countOccurrences("aaaa", "aa"), 2); // non-overlapping
    EXPECT_EQ(su::countOccurrences(nullptr, "a"), 0);
    EXPECT_EQ(su::countOccurrences("abc", ""), 0);
    EXPECT_EQ(su::countOccurrences(u"a-b-c", u"-"), 2);
}

TEST(tvStringUtilSearch, FindDelimited)
{
    // The start value 99 fits none of the results below, so the first checks prove that the call
    // wrote both outputs.
    int32_t innerStart = 99, innerEnd = 99;
    // "x%name%y": open at 1, inner 2..5, close at 6.
    EXPECT_EQ(su::findDelimited("x%name%y", 0, innerStart, innerEnd, "%", nullptr), 6);
    // Both inner positions are inclusive. A null closing mark means that the opening mark also
    // closes.
    EXPECT_EQ(innerStart, 2);
    EXPECT_EQ(innerEnd, 5);
    // With a two-character closing mark the result is the index of its last character: ">>" covers
    // 4 and 5, so 5 is returned and a further search can go on at 6.
    EXPECT_EQ(su::findDelimited("a<<b>>c", 0, innerStart, innerEnd, "<<", ">>"), 5);
    EXPECT_EQ(innerStart, 3);
    EXPECT_EQ(innerEnd, 3);
    // Without a closing mark the inner end is the text length, one past the last character, and no
    // longer an inclusive index. The result of -1 tells the two cases apart.
    EXPECT_EQ(su::findDelimited("a[b", 0, innerStart, innerEnd, "[", "]"), -1);
    EXPECT_EQ(innerStart, 2);
    EXPECT_EQ(innerEnd, 3); // the text length
    EXPECT_EQ(su::findDelimited("abc", 0, innerStart, innerEnd, "[", "]"), -1);
    // With no opening mark the inner range is 0 to -1, which is empty when read as inclusive
    // positions.
    EXPECT_EQ(innerStart, 0);
    EXPECT_EQ(innerEnd, -1);
    // The search starts at index 3, so the first pair is passed over, but the positions still
    // count from the start of the text.
    EXPECT_EQ(su::findDelimited("[a][b]", 3, innerStart, innerEnd, "[", "]"), 5);
    EXPECT_EQ(innerStart, 4);
    EXPECT_EQ(su::findDelimited(nullptr, 0, innerStart, innerEnd, "[", "]"), -1);
    // A start beyond the end has to be refused against the length, since reading at offset 50 of a
    // three-character text would leave the buffer.
    EXPECT_EQ(su::findDelimited("[a]", 50, innerStart, innerEnd, "[", "]"), -1);
}

// ---------------------------------------------------------------------------
// Editing

TEST(tvStringUtilEdit, Truncations)
{
    tvString s("a.b.c");
    // The character found is kept here, while truncateAt cuts it off too. Both use the first
    // match, and truncateAtLast uses the last.
    EXPECT_TRUE(su::truncateAfter(s, '.'));
    EXPECT_EQ(textOf(s), "a.");
    s = "a.b.c";
    EXPECT_TRUE(su::truncateAt(s, '.'));
    EXPECT_EQ(textOf(s), "a");
    s = "a.b.c";
    EXPECT_TRUE(su::truncateAtLast(s, '.'));
    EXPECT_EQ(textOf(s), "a.b");
    s = "key=value";
    EXPECT_TRUE(su::truncateAfterText(s, "y="));
    EXPECT_EQ(textOf(s), "key=");
    // If the character is missing, the call returns false and the text stays whole.
    EXPECT_FALSE(su::truncateAfter(s, '#'));
    EXPECT_EQ(textOf(s), "key=");
    tvString empty;
    EXPECT_FALSE(su::truncateAt(empty, '.'));
    EXPECT_FALSE(su::truncateAfterText(empty, "a"));

    s = "abcdef";
    su::truncate(s, 3);
    EXPECT_EQ(textOf(s), "abc");
    // A length beyond the end changes nothing, so truncate never makes a string longer.
    su::truncate(s, 10);
    EXPECT_EQ(textOf(s), "abc");
    tvUniString w(u"abcdef");
    su::truncate(w, 2);
    EXPECT_EQ(textOf(w), u"ab");

    s = "key=value";
    EXPECT_TRUE(su::keepAfter(s, '='));
    EXPECT_EQ(textOf(s), "value");
    s = "key=";
    EXPECT_TRUE(su::keepAfter(s, '='));
    EXPECT_EQ(s.c_str(), nullptr); // nothing follows: a null string
    s = "abc";
    EXPECT_FALSE(su::keepAfter(s, '='));
    EXPECT_EQ(textOf(s), "abc");
}

TEST(tvStringUtilEdit, RemovalsAndReplacements)
{
    tvString s("a-b-c");
    // The result is the number of characters removed. The length has to follow the shorter text,
    // which the check of len() below covers.
    EXPECT_EQ(su::removeAllOf(s, '-'), 2);
    EXPECT_EQ(textOf(s), "abc");
    EXPECT_EQ(s.len(), 3u);
    char text[] = "x y z";
    EXPECT_EQ(su::removeAllOf(text, ' '), 2);
    EXPECT_STREQ(text, "xyz");
    char16_t wide[] = u"x y";
    EXPECT_EQ(su::removeAllOf(wide, u' '), 1);
    EXPECT_EQ(std::u16string(wide), u"xy");

    s = "abXXcdXX";
    EXPECT_EQ(su::removeAllText(s, "XX"), 2);
    EXPECT_EQ(textOf(s), "abcd");
    // An empty text to remove is refused with 0, since it would match everywhere without
    // shortening anything.
    EXPECT_EQ(su::removeAllText(s, ""), 0);
    tvUniString w(u"--a--");
    EXPECT_EQ(su::removeAllText(w, u"--"), 2);
    EXPECT_EQ(textOf(w), u"a");

    s = "a/b/c";
    su::replace(s, '/', '\\');
    EXPECT_EQ(textOf(s), "a\\b\\c");
    w = u"a/b";
    su::replace(w, u'/', u'.');
    EXPECT_EQ(textOf(w), u"a.b");

    s = "aXa";
    // The search goes on behind the inserted text. If it went on inside it, the "a" in "aa" would
    // be found again and the replacement would not end.
    su::replaceAll(s, "a", "aa");
    EXPECT_EQ(textOf(s), "aaXaa");
    su::replaceAll(s, "", "z");
    EXPECT_EQ(textOf(s), "aaXaa");
    w = u"aXa";
    su::replaceAll(w, u"a", u"aa");
    EXPECT_EQ(textOf(w), u"aaXaa");
    // A null replacement deletes the matches, as an empty one does below. When nothing is left the
    // string keeps a buffer, so its length with the terminator is 1.
    su::replaceAll(w, u"aa", nullptr);
    EXPECT_EQ(textOf(w), u"X");
    su::replaceAll(w, u"X", u"");
    EXPECT_EQ(textOf(w), u"");
    EXPECT_EQ(w.getLength(), 1u);

    s = "100% of %d";
    // Each '%' is doubled, so a printf-style format prints it as a plain percent sign.
    su::escapePercent(s);
    EXPECT_EQ(textOf(s), "100%% of %%d");
    s = "say \"hi\"";
    su::removeQuotes(s);
    EXPECT_EQ(textOf(s), "say hi");

    char platform[] = "texture_ps4";
    EXPECT_TRUE(su::removeSuffix(platform, "_ps4"));
    EXPECT_STREQ(platform, "texture");
    // The suffix was removed by the first call, so the second finds none and reports false.
    EXPECT_FALSE(su::removeSuffix(platform, "_ps4"));

    s = "level12";
    su::removeTrailingDigits(s);
    EXPECT_EQ(textOf(s), "level");
    s = "123";
    // Every character is a digit, so the backward scan has to stop at the start of the text. The
    // result is an empty string with a buffer.
    su::removeTrailingDigits(s);
    EXPECT_EQ(textOf(s), "");

    s = "name$0A";
    EXPECT_TRUE(su::removeSuffixTag(s));
    EXPECT_EQ(textOf(s), "name");
    char tagged[] = "name$9";
    // One digit after the '$' is enough for this form.
    EXPECT_TRUE(su::removeSuffix(tagged));
    EXPECT_STREQ(tagged, "name");
    su::assignWithoutSuffixTag(s, "other$1");
    EXPECT_EQ(textOf(s), "other");
    su::assignWithoutSuffixTag(s, "plain");
    EXPECT_EQ(textOf(s), "plain");
    // A null source clears the target, so the "plain" from the call before is gone.
    su::assignWithoutSuffixTag(s, nullptr);
    EXPECT_TRUE(s.empty());
}

TEST(tvStringUtilEdit, Substrings)
{
    tvString s;
    su::assignSubstring(s, "abcdef", 2, 3);
    EXPECT_EQ(textOf(s), "cde");
    // A count beyond the end is cut to what remains: from index 4, two of the 100 requested
    // characters exist.
    su::assignSubstring(s, "abcdef", 4, 100);
    EXPECT_EQ(textOf(s), "ef");
    // A start at the end, or past it as in the wide case below, gives an allocated empty string,
    // so the length with the terminator is 1.
    su::assignSubstring(s, "abc", 3, 1);
    EXPECT_EQ(textOf(s), "");
    EXPECT_EQ(s.getLength(), 1u);

    tvUniString w;
    su::assignSubstring(w, u"abcdef", 1, 2);
    EXPECT_EQ(textOf(w), u"bc");
    su::assignSubstring(w, u"abc", 9, 2);
    EXPECT_EQ(w.getLength(), 1u);

    // Each wide character becomes exactly one byte, with '?' where it does not fit, so positions
    // in the source and in the result agree.
    su::assignSubstringNarrow(s, u"x\u00E9\u4E00y", 0, 10);
    EXPECT_EQ(textOf(s), "x\xE9?y");
    su::assignSubstringNarrow(s, u"abc", 5, 1);
    EXPECT_EQ(s.getLength(), 1u);
}

TEST(tvStringUtilEdit, TrimTreatsHighBytesAsBlanks)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Accented letters are lost at the ends: "caf\xE9" becomes "caf", and both bytes of a UTF-8
    // letter go the same way. Blanks between words stay.
    const Case cases[] = {
        {"  a b  ", "a b"},       {"\t\r\nx\n", "x"}, {"caf\xE9", "caf"}, {"\xC3\xA9t\xC3\xA9", "t"},
        {"\x80word\xFF", "word"}, {"   ", ""},        {"a", "a"},
    };
    for (const Case& c : cases)
    {
        tvString s(c.in);
        su::trim(s);
        EXPECT_EQ(textOf(s), c.out) << c.in;
        // The stored length has to match the terminator after characters are cut from both ends.
        EXPECT_EQ(s.len(), std::strlen(c.out));
    }
    EXPECT_TRUE(su::isBlankByte(char(233)));
    EXPECT_TRUE(su::isBlankByte(char(128)));
    EXPECT_TRUE(su::isBlankByte(' '));
    EXPECT_TRUE(su::isBlankByte(char(1)));
    // Zero is not blank, so a forward scan over blanks stops at the terminator. Control bytes such
    // as 1 are blank, while 127 is not.
    EXPECT_FALSE(su::isBlankByte(0));
    EXPECT_FALSE(su::isBlankByte('!'));
    EXPECT_FALSE(su::isBlankByte(char(127)));
    tvString null;
    su::trim(null);
    EXPECT_EQ(null.c_str(), nullptr);
}

TEST(tvStringUtilEdit, AsciiAndUtf8)
{
    tvString s("a\"\xE9z");
    // The double quote is replaced although it is ASCII. Each replaced byte becomes one '?', so
    // the length stays the same.
    su::makeAscii(s);
    EXPECT_EQ(textOf(s), "a??z");

    // The leading bits of the first byte give the length of the sequence. The 5 and 6 byte forms
    // belong to the older UTF-8 scheme, as current UTF-8 ends at four.
    EXPECT_EQ(su::utf8SequenceLength(0x41), 1u);
    EXPECT_EQ(su::utf8SequenceLength(0xC3), 2u);
    EXPECT_EQ(su::utf8SequenceLength(0xE2), 3u);
    EXPECT_EQ(su::utf8SequenceLength(0xF0), 4u);
    EXPECT_EQ(su::utf8SequenceLength(0xF8), 5u);
    EXPECT_EQ(su::utf8SequenceLength(0xFC), 6u);

    s = "caf\xC3\xA9 \xE2\x82\xAC \xC2\xA0!";
    // Two bytes join into one: 0xC3 0xA9 gives 3 * 64 + 41 = 233, or 0xE9. Both such pairs shrink
    // by a byte and the three-byte sequence stays, so 13 bytes become 11.
    su::utf8ToLatin1(s);
    EXPECT_EQ(textOf(s), "caf\xE9 \xE2\x82\xAC \xA0!"); // the euro sign stays
    EXPECT_EQ(s.len(), 11u);
    // A sequence cut by the end of the text, and stray continuation bytes, stay.
    s = "x\xC3";
    // The byte after 0xC3 is the terminator. Taking it as the second half would consume the end of
    // the text.
    su::utf8ToLatin1(s);
    EXPECT_EQ(textOf(s), "x\xC3");
    s = "\x83\x80";
    su::utf8ToLatin1(s);
    EXPECT_EQ(textOf(s), "\x83\x80");
}
