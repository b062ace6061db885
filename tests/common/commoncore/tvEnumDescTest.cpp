/*
 * Exercises templated name/value tables that end at an entry with a null name, whose value doubles
 * as the fallback for names that are not found. The text matchers come first, since name lookup
 * accepts the same patterns. Lookup in both directions follows, then conversion between two
 * tables, which chains the two lookups. After that come parsing and writing of '|'-separated
 * flags, the value range, and filling a table at run time. Null tables and null texts are part of
 * the contract and must give a defined result.
 */
#include "common/commoncore/tvEnumDesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace CommonCore;

namespace
{
// Low is the fallback: an unreadable quality reads as Low.
const tvEnumDesc<uint32_t> c_quality[] = {{"Low", 1}, {"Normal", 2}, {"High", 3}, {"Ultra", 4}, {nullptr, 1}};
// AB is the union of A and B, so 3 has a name of its own and also turns up as one part of 7. No
// entry holds 8, which leaves a bit that cannot be named.
const tvEnumDesc<uint32_t> c_flags[] = {{"A", 1}, {"B", 2}, {"AB", 3}, {"C", 4}, {nullptr, 0}};
// Holds nothing but the end entry. The 77 shows where the fallback comes through, as in findValue
// and getMinMax, and where it must not, as in parseFlags, which gives 0.
const tvEnumDesc<uint32_t> c_emptyTable[] = {{nullptr, 77}};
// Zero and negative entries never take part in a signed decomposition.
const tvEnumDesc<int32_t> c_signedFlags[] = {{"NONE", 0}, {"ALL", -1}, {"A", 1}, {"B", 2}, {nullptr, 0}};
// Bits 40 and 63 lie beyond 32 bits, so a value narrowed on its way through a lookup, a parse or a
// write would lose its name.
const tvEnumDesc<uint64_t> c_wideFlags[] = {
    {"LOW", 1}, {"HIGH", uint64_t(1) << 40}, {"TOP", uint64_t(1) << 63}, {nullptr, 0}};
// The fallback -1 lies below the named values, so a range that took it in would show it.
const tvEnumDesc<float> c_scales[] = {{"Half", 0.5f}, {"One", 1.0f}, {"Double", 2.0f}, {nullptr, -1.0f}};
// Pattern entries; the first match in table order wins.
const tvEnumDesc<int32_t> c_patterns[] = {{"Foo", 1}, {"Layer[0-9]+", 2}, {"F*", 3},
                                          {"?x?", 4}, {"*", 5},           {nullptr, -9}};

// A string that got no text has a null c_str(), and building a std::string from null is undefined,
// so null is read as empty here.
std::string appended(const tvString& s) { return s.c_str() != nullptr ? s.c_str() : ""; }
} // namespace

TEST(tvEnumDescMatching, WildcardTable)
{
    struct Case
    {
        const char* pattern;
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"a?c", "ABC", true},
        {"a?c", "ac", false},
        {"a*c", "abxc", true},
        {"a*c", "abxcd", false},
        {"*", "", true},
        {"*", "anything", true},
        {"*b", "xb", true},
        {"*b", "xB", false},
        {"*b", "B", true},
        {"", "", true},
        {"", "a", false},
        {"a", "", false},
        {"a*", "a", true},
        {"a**", "A", true},
        {"*?", "x", true},
        {"*?", "", false},
        {"*??", "x", false},
        {"a*b*c", "aXbYc", true},
        {"*.dds", "ROCK.DDS", true},
        {"*.dds", "rock.dds.bak", false},
        {"?", "", false},
        {"Ultra", "uLTRA", true},
        {"ultra", "ultra ", false},
        {"*a*", "bab", true},
        {"*X", "aXbX", true},
        {"*ab", "aab", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(matchesWildcard(c.pattern, c.text), c.expected);
    }
    // Null is no match on either side, unlike empty text, which still fits "*" and the empty
    // pattern.
    EXPECT_FALSE(matchesWildcard(nullptr, "a"));
    EXPECT_FALSE(matchesWildcard("a", nullptr));
}

// An entry matches by the text before its "[0-9]+" marker, ignoring case, and then a number must
// be readable in the rest of the name. A leading blank, minus sign or point is accepted, so
// "layer-2" and "layer.5" pass, while "layer." has no digit and fails. What comes after the number
// is ignored, as in "LAYER3abc". An entry without the marker is no match here, even for "layer3",
// and the marker is not a number itself: "La[0-9]+" does not match its own spelling.
TEST(tvEnumDescMatching, NumberedNameTable)
{
    struct Case
    {
        const char* entry;
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"Layer[0-9]+", "layer3", true},
        {"Layer[0-9]+", "Layer 12", true},
        {"Layer[0-9]+", "LAYER3abc", true},
        {"Layer[0-9]+", "layer", false},
        {"Layer[0-9]+", "xlayer3", false},
        {"Layer[0-9]+", "layerX", false},
        {"Layer[0-9]+", "layer ", false},
        {"Layer[0-9]+", "layer-2", true},
        {"Layer[0-9]+", "layer.5", true},
        {"Layer[0-9]+", "layer\t4", true},
        {"Layer[0-9]+", "layer.", false},
        {"[0-9]+", "42", true},
        {"[0-9]+", "", false},
        {"Gem[0-9]+x", "GEM25", true}, // only the prefix counts
        {"Layer", "layer3", false},
        {"La[0-9]+", "La[0-9]+", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.entry) + " ~ " + c.text);
        EXPECT_EQ(matchesNumberedName(c.entry, c.text), c.expected);
    }
    EXPECT_FALSE(matchesNumberedName(nullptr, "a1"));
    EXPECT_FALSE(matchesNumberedName("a[0-9]+", nullptr));
}

TEST(tvEnumDescLookup, FindNameAndFoundFlag)
{
    bool found = false;
    EXPECT_STREQ(findName(c_quality, 3u, &found), "High");
    EXPECT_TRUE(found);
    // No entry holds 7, so a fixed placeholder comes back, and the found flag is what tells it
    // from a real name.
    EXPECT_STREQ(findName(c_quality, 7u, &found), "UNKNOWN");
    EXPECT_FALSE(found);
    // Set to true first, so that the check below proves the call cleared it.
    found = true;
    EXPECT_STREQ(findName(c_emptyTable, 77u, &found), "UNKNOWN"); // the fallback has no name
    EXPECT_FALSE(found);
    EXPECT_STREQ(findName(static_cast<const tvEnumDesc<uint32_t>*>(nullptr), 1u, &found), "UNKNOWN");
    EXPECT_STREQ(findName(c_quality, 1u), "Low");

    // Shared values: the first entry names the value.
    const tvEnumDesc<uint32_t> shared[] = {{"XuiControl", 4}, {"XuiOmbralControl", 4}, {nullptr, 0}};
    EXPECT_STREQ(findName(shared, 4u), "XuiControl");

    EXPECT_STREQ(findName(c_signedFlags, -1), "ALL");
    EXPECT_STREQ(findName(c_wideFlags, uint64_t(1) << 63), "TOP");
    EXPECT_STREQ(findName(c_scales, 2.0f, &found), "Double");
    EXPECT_STREQ(findName(c_scales, std::numeric_limits<float>::quiet_NaN(), &found), "UNKNOWN");
    EXPECT_FALSE(found);
    // NaN compares unequal to everything, itself included, so even an entry that holds it cannot
    // be found by value.
    const tvEnumDesc<float> withNaN[] = {{"NaN", std::numeric_limits<float>::quiet_NaN()}, {nullptr, 0.0f}};
    EXPECT_STREQ(findName(withNaN, std::numeric_limits<float>::quiet_NaN()), "UNKNOWN");
}

TEST(tvEnumDescLookup, FindValueMatchesIgnoringCase)
{
    // The flag starts false on each pass, so each spelling has to set it by itself.
    for (const char* name : {"ultra", "ULTRA", "Ultra"})
    {
        bool found = false;
        EXPECT_EQ(*findValue(c_quality, name, &found), 4u) << name;
        EXPECT_TRUE(found);
    }

    // No match: the end entry's value, by address.
    bool found = true;
    const uint32_t* fallback = findValue(c_quality, "Extreme", &found);
    // The address settles it, because the fallback 1 is also the value of Low and could not show a
    // miss by itself.
    EXPECT_EQ(fallback, &c_quality[4].m_value);
    EXPECT_EQ(*fallback, 1u);
    EXPECT_FALSE(found);
    EXPECT_EQ(*findValue(c_emptyTable, "Low", &found), 77u);
    EXPECT_FALSE(found);

    // A null name: the first entry's value, found flag left alone.
    const tvEnumDesc<uint32_t> filter[] = {{"All", 65535}, {"None", 0}, {nullptr, 65535}};
    bool untouched = true;
    // The first and the end entry both hold 65535, so comparing addresses is what shows that the
    // first one was returned.
    EXPECT_EQ(findValue(filter, nullptr, &untouched), &filter[0].m_value);
    EXPECT_TRUE(untouched);
    // A second run from false: with the run from true alone, a call that sets the flag would go
    // unnoticed.
    untouched = false;
    findValue(filter, nullptr, &untouched);
    EXPECT_FALSE(untouched);

    // A null table never crashes.
    EXPECT_EQ(*findValue(static_cast<const tvEnumDesc<uint32_t>*>(nullptr), "Low", &found), 0u);
    EXPECT_FALSE(found);

    EXPECT_EQ(*findValue(c_scales, "HALF"), 0.5f);
    EXPECT_EQ(*findValue(c_scales, "Triple"), -1.0f);
    EXPECT_EQ(*findValue(c_wideFlags, "top"), uint64_t(1) << 63);
}

// Position in the table decides, not how specific an entry is. "FOO" fits both "Foo" and "F*" and
// gives 1 because "Foo" stands first. "Layer" has no number, does not start with F and is not
// three characters long, so it falls through to "*" and gives 5. As "*" takes even the empty name,
// the fallback -9 is not reached and the found flag is true in each row.
TEST(tvEnumDescLookup, PatternEntriesInTableOrder)
{
    struct Case
    {
        const char* name;
        int32_t expected;
    };
    const Case cases[] = {
        {"FOO", 1}, {"layer7", 2}, {"Layer 12", 2}, {"Layer", 5}, {"Fab", 3}, {"axe", 4}, {"layerless", 5}, {"", 5},
    };
    for (const Case& c : cases)
    {
        bool found = false;
        EXPECT_EQ(*findValue(c_patterns, c.name, &found), c.expected) << c.name;
        EXPECT_TRUE(found) << c.name;
    }
}

// The source table turns the value into a name, and that name is looked up in the destination: 3
// gives "High", which gives 30. The found flag speaks for the second step, and a miss there ends
// at the destination's fallback, not the source's.
TEST(tvEnumDescLookup, ConvertValue)
{
    const tvEnumDesc<uint32_t> destination[] = {{"High", 30}, {"LOW", 10}, {nullptr, 99}};
    bool found = false;
    EXPECT_EQ(*convertValue(destination, c_quality, 3u, &found), 30u);
    EXPECT_TRUE(found);
    EXPECT_EQ(*convertValue(destination, c_quality, 1u, &found), 10u); // names match ignoring case
    EXPECT_TRUE(found);
    EXPECT_EQ(*convertValue(destination, c_quality, 2u, &found), 99u); // Normal is not in the destination
    EXPECT_FALSE(found);
    EXPECT_EQ(*convertValue(destination, c_quality, 8u, &found), 99u); // looks up "UNKNOWN"
    EXPECT_FALSE(found);

    const tvEnumDesc<uint32_t> catchAll[] = {{"*", 5}, {nullptr, 0}};
    EXPECT_EQ(*convertValue(catchAll, c_quality, 8u, &found), 5u); // even "UNKNOWN" can match
    EXPECT_TRUE(found);
}

// Text is split at '|', blanks are dropped, and the values found are combined with OR, so "A|A"
// stays 1 and "C|AB" is 4 | 3 = 7. An unknown or empty name clears the success flag but does not
// stop the parse: "Xyz|C" still gives 4. One '|' at the very end is allowed, whereas "A| " has a
// blank after it and counts as an empty name.
TEST(tvEnumDescFlags, ParseFlagsTable)
{
    struct Case
    {
        const char* text;
        uint32_t expected;
        bool success;
    };
    const Case cases[] = {
        {"A | B", 3, true}, {"A||B", 3, false}, {"A|", 1, true},      {"A|Xyz", 1, false},
        {"|A", 1, false},   {"C|AB", 7, true},  {" a | b ", 3, true}, {"A B", 3, true}, // blanks go everywhere: "AB"
        {"", 0, true},      {"A| ", 1, false},  {"Xyz|C", 4, false},  {"A|A", 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Starts as the opposite of the expected result, so the call has to write it.
        bool success = !c.success;
        EXPECT_EQ(parseFlags(c_flags, c.text, &success), c.expected);
        EXPECT_EQ(success, c.success);
    }

    // Null text is a failure, although empty text is a valid way to write no flags.
    bool success = true;
    EXPECT_EQ(parseFlags(c_flags, nullptr, &success), 0u);
    EXPECT_FALSE(success);
    // The fallback 77 must not leak into the result: an unknown flag adds no bits.
    EXPECT_EQ(parseFlags(c_emptyTable, "A", &success), 0u);
    EXPECT_FALSE(success);
    EXPECT_EQ(parseFlags(c_flags, "A|C"), 5u); // the flag is optional

    // A negative entry can still be parsed by name; it is left out just when a value is split into
    // flags.
    EXPECT_EQ(parseFlags(c_signedFlags, "ALL", &success), -1);
    EXPECT_TRUE(success);
    EXPECT_EQ(parseFlags(c_wideFlags, "LOW|TOP", &success), (uint64_t(1) << 63) | 1);
    EXPECT_TRUE(success);
    // Flags go through the pattern entries too: "Layer 3" loses its blank, fits "Layer[0-9]+" and
    // gives 2, and Foo adds 1.
    EXPECT_EQ(parseFlags(c_patterns, "Layer 3|Foo", &success), 3);
    EXPECT_TRUE(success);
}

TEST(tvEnumDescFlags, LongNamesAreCutNotOverflowed)
{
    // A name far longer than the token buffer: cut at its end, so it matches
    // no entry; the names after it are still read.
    std::string text(4 * TV_ENUM_MAX_FLAG_NAME, 'Q');
    text += "|B";
    bool success = true;
    EXPECT_EQ(parseFlags(c_flags, text.c_str(), &success), 2u);
    EXPECT_FALSE(success);

    // Cut at exactly the buffer's length: the kept part is what matches.
    const tvEnumDesc<uint32_t> prefix[] = {{"Q*", 8}, {nullptr, 0}};
    // The shortened run of Qs still fits "Q*" and gives 8. The failure on "B" then clears the flag
    // without taking the 8 away.
    EXPECT_EQ(parseFlags(prefix, text.c_str(), &success), 8u);
    EXPECT_FALSE(success); // "B" is not in this table
}

// In flag mode an exact entry is tried first; otherwise the largest entry whose bits are all in
// the value is written and its bits are removed, until nothing fits. For 7, C takes 4 and leaves
// 3, AB takes 3, and A and B are not written again. For 9, AB does not fit because bit 2 is
// missing, so A is what remains. Without flag mode, 9 is one unknown value and gives "UNKNOWN".
TEST(tvEnumDescFlags, AppendNameTable)
{
    struct Case
    {
        // What the string holds before the call. Null leaves it without text, so no separator is
        // expected in front.
        const char* prefix;
        uint32_t value;
        bool flagMode;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, 7, true, "C | AB"}, // largest flag first
        {nullptr, 9, true, "A"},      // bit 8 has no name and is dropped
        {nullptr, 3, true, "AB"},     // an exact entry is written alone
        {nullptr, 8, true, ""},       {nullptr, 0, true, ""},       {nullptr, 9, false, "UNKNOWN"},
        {nullptr, 2, false, "B"},     {"x", 7, true, "x | C | AB"}, // a non-empty string gets a separator first
        {"x", 4, true, "xC"},                                       // a found name is appended as it is
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.value << (c.flagMode ? " flags" : ""));
        tvString s(c.prefix);
        appendName(s, c_flags, c.value, c.flagMode);
        EXPECT_EQ(appended(s), c.expected);
    }
}

TEST(tvEnumDescFlags, AppendNameSignedAndWide)
{
    tvString s;
    // In two's complement -2 has every bit but the lowest, so B fits and A does not; the higher
    // bits have no names.
    appendName(s, c_signedFlags, -2, true); // ALL (-1) and NONE (0) are never flags
    EXPECT_EQ(appended(s), "B");
    // Emptied before the next case, because appendName adds to what is there and would put a
    // separator first.
    s.destroy();
    appendName(s, c_signedFlags, 3, true);
    EXPECT_EQ(appended(s), "B | A");
    s.destroy();
    // The exact match comes before splitting, so a negative entry can still be written by name.
    appendName(s, c_signedFlags, -1, true);
    EXPECT_EQ(appended(s), "ALL");

    s.destroy();
    // Bit 50 has no entry and is dropped, while the named bits on both sides of it are still
    // written.
    appendName(s, c_wideFlags, (uint64_t(1) << 40) | (uint64_t(1) << 50) | 1, true);
    EXPECT_EQ(appended(s), "HIGH | LOW");

    const tvEnumDesc<uint32_t> withAll[] = {{"A", 1}, {"B", 2}, {"ALL", 0xFFFFFFFFu}, {nullptr, 0}};
    s.destroy();
    // The value lacks bit 0, which both ALL and A need, so B is the one entry left.
    appendName(s, withAll, 0xFFFFFFFEu, true); // ALL is not contained
    EXPECT_EQ(appended(s), "B");

    s.destroy();
    appendName(s, static_cast<const tvEnumDesc<uint32_t>*>(nullptr), 5u, true);
    EXPECT_EQ(appended(s), "");
}

// The end entry's value counts only when the table has no named entry: c_emptyTable gives 77 for
// both ends, while the 3 and -1 that close other tables are left out.
TEST(tvEnumDescRange, GetMinMax)
{
    uint32_t low = 0, high = 0;
    getMinMax(c_quality, low, high);
    EXPECT_EQ(low, 1u);
    EXPECT_EQ(high, 4u);
    getMinMax(c_emptyTable, low, high);
    EXPECT_EQ(low, 77u);
    EXPECT_EQ(high, 77u);
    const tvEnumDesc<uint32_t> wide[] = {{"Mid", 5}, {"Max", 0xFFFFFFFFu}, {"Zero", 0}, {nullptr, 3}};
    getMinMax(wide, low, high);
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(high, 0xFFFFFFFFu);
    // high still holds 0xFFFFFFFF from the call before, so reading 0 proves that a null table
    // writes its results.
    getMinMax(static_cast<const tvEnumDesc<uint32_t>*>(nullptr), low, high);
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(high, 0u);

    int32_t signedLow = 0, signedHigh = 0;
    // Unlike flag splitting, the range does take in zero and negative entries, so ALL sets the low
    // end.
    getMinMax(c_signedFlags, signedLow, signedHigh);
    EXPECT_EQ(signedLow, -1);
    EXPECT_EQ(signedHigh, 2);

    float floatLow = 0, floatHigh = 0;
    getMinMax(c_scales, floatLow, floatHigh); // the fallback -1 is not an entry
    EXPECT_EQ(floatLow, 0.5f);
    EXPECT_EQ(floatHigh, 2.0f);

    uint64_t wideLow = 0, wideHigh = 0;
    getMinMax(c_wideFlags, wideLow, wideHigh);
    EXPECT_EQ(wideLow, 1u);
    EXPECT_EQ(wideHigh, uint64_t(1) << 63);
}

TEST(tvEnumDescBuild, AddEntryKeepsTheTableEnded)
{
    // Filled with junk names, so that a null name after the last entry can come from addEntry
    // alone and not from a zeroed array.
    tvEnumDesc<uint32_t> table[4] = {{"junk", 11}, {"junk", 12}, {"junk", 13}, {"junk", 14}};
    uint32_t count = 0;
    EXPECT_TRUE(addEntry(table, 4, "NONE", 0u, count));
    EXPECT_EQ(table[1].m_name, nullptr);
    EXPECT_EQ(table[1].m_value, 12u); // the end slot's value is not touched
    EXPECT_TRUE(addEntry(table, 4, "L0", 1u, count));
    EXPECT_TRUE(addEntry(table, 4, "ALL", 0xFFFFFFFFu, count));
    EXPECT_EQ(count, 3u);
    // Four slots hold three entries at most. A refused call must leave the count as it was, or
    // later calls would write past the end.
    EXPECT_FALSE(addEntry(table, 4, "L1", 2u, count)); // the last slot stays the end entry
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(table[3].m_name, nullptr);

    EXPECT_STREQ(findName(table, 1u), "L0");
    tvString s;
    appendName(s, table, 1u, true);
    EXPECT_EQ(appended(s), "L0");

    // A null name ends the table here and becomes its fallback.
    tvEnumDesc<int32_t> built[3] = {};
    uint32_t builtCount = 0;
    EXPECT_TRUE(addEntry(built, 3, "One", 1, builtCount));
    EXPECT_TRUE(addEntry(built, 3, nullptr, -4, builtCount));
    // One sits in slot 0 and the null name in slot 1, so a miss on "Two" stops there and gives -4.
    EXPECT_EQ(*findValue(built, "Two"), -4);
    EXPECT_FALSE(addEntry(built, 3, "Two", 2, builtCount));

    // Nothing fits in a table of one slot, or none.
    tvEnumDesc<float> single[1] = {{nullptr, 0.0f}};
    uint32_t none = 0;
    EXPECT_FALSE(addEntry(single, 1, "X", 1.0f, none));
    EXPECT_FALSE(addEntry(single, 0, "X", 1.0f, none));
    EXPECT_FALSE(addEntry(static_cast<tvEnumDesc<uint64_t>*>(nullptr), 8, "X", uint64_t(1), none));
    EXPECT_EQ(none, 0u);
}
