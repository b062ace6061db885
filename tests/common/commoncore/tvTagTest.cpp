/*
 * Pins down how the tag classes keep a text and its checksum together. A tvTag owns its buffer and
 * stores the checksum beside it, a tvTagReference borrows both, and a tvLibTag is a plain record
 * whose checksum follows a direct write to the text once updateCRC runs. Equality and operator<
 * take the checksum into account before the text, so the tests pass explicit checksums such as 5
 * or 9 to force ties and reach the text comparison. Null and empty text share checksum 0 but are
 * distinct for tvTag.
 */
#include "common/commoncore/tvTag.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

using CommonCore::tvLibTag;
using CommonCore::tvString;
using CommonCore::tvTag;
using CommonCore::tvTagReference;
namespace CRC = CommonCore::tvCRC32;

namespace
{
constexpr uint32_t c_crcAbc = 0x648CBB73u;

// Returns a tag whose buffer is still there but holds an empty text with checksum 0, a state the
// default constructor does not give because its text pointer is null.
tvTag clearedTag(const char* text)
{
    tvTag tag(text);
    tag.clear();
    return tag;
}
} // namespace

TEST(tvTagTest, ConstructionComputesTheChecksum)
{
    const tvTag fromText("abc");
    EXPECT_STREQ(fromText.c_str(), "abc");
    EXPECT_EQ(fromText.len(), 3u);
    EXPECT_EQ(fromText.getCRC(), c_crcAbc);

    const tvTag fromString(tvString("abc"));
    EXPECT_EQ(fromString.getCRC(), c_crcAbc);
    EXPECT_EQ(fromString, fromText);

    const tvTag copy(fromText);
    EXPECT_EQ(copy, fromText);
    // On two char pointers this compares addresses: the copy has a buffer of its own, so
    // destroying one tag leaves the other's text intact.
    EXPECT_NE(copy.c_str(), fromText.c_str());

    const tvTag none;
    EXPECT_EQ(none.c_str(), nullptr);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.getCRC(), 0u);
    EXPECT_EQ(tvTag(static_cast<const char*>(nullptr)).getCRC(), 0u);
}

TEST(tvTagTest, ExplicitChecksumIsKept)
{
    const tvTag given("abc", 1234u);
    EXPECT_EQ(given.getCRC(), 1234u);
    // The text is the same, but 1234 is not the checksum of abc, and a checksum mismatch alone
    // makes two tags unequal.
    EXPECT_NE(given, tvTag("abc"));
    EXPECT_EQ(given, tvTag("abc", 1234u));
}

TEST(tvTagTest, MoveTakesTheBufferAndEmptiesTheSource)
{
    tvTag source("abc");
    const char* buffer = source.c_str();
    tvTag moved(std::move(source));
    EXPECT_EQ(moved.c_str(), buffer);
    EXPECT_EQ(moved.getCRC(), c_crcAbc);
    // Reading the source after the move is intended: it must be left with null text and checksum
    // 0, or two tags would own one buffer.
    EXPECT_EQ(source.c_str(), nullptr);
    EXPECT_EQ(source.getCRC(), 0u);

    tvTag target("xyz");
    target = std::move(moved);
    EXPECT_EQ(target.c_str(), buffer);
    EXPECT_EQ(target.getCRC(), c_crcAbc);
    EXPECT_EQ(moved.c_str(), nullptr);
    EXPECT_EQ(moved.getCRC(), 0u);
}

TEST(tvTagTest, ChangesOfTheTextRecomputeTheChecksum)
{
    tvTag tag("xyz");
    tag = "abc";
    EXPECT_EQ(tag.getCRC(), c_crcAbc);

    tag.copy("abcdef", 3);
    EXPECT_STREQ(tag.c_str(), "abc");
    EXPECT_EQ(tag.getCRC(), c_crcAbc);
    tag.copy(nullptr, 3);
    EXPECT_EQ(tag.c_str(), nullptr);
    EXPECT_EQ(tag.getCRC(), 0u);

    EXPECT_EQ(tag.format("%s%d", "abc", 123), CRC::computeString("abc123"));
    EXPECT_STREQ(tag.c_str(), "abc123");

    tvTag copy;
    copy = tag;
    EXPECT_EQ(copy, tag);
}

TEST(tvTagTest, FormatCutsLongOutputTo1023Characters)
{
    const std::string longText(2000, 'q');
    tvTag tag;
    const uint32_t crc = tag.format("%s", longText.c_str());
    EXPECT_EQ(tag.len(), 1023u);
    EXPECT_EQ(std::string(tag.c_str()), longText.substr(0, 1023));
    // The checksum covers the 1023 characters kept, not the 2000 given, so it still matches the
    // stored text.
    EXPECT_EQ(crc, CRC::compute(longText.data(), 1023));
    EXPECT_EQ(tag.getCRC(), crc);
}

TEST(tvTagTest, ClearedTagDiffersFromATagThatNeverHadText)
{
    const tvTag cleared = clearedTag("abc");
    const tvTag none;
    EXPECT_TRUE(cleared.empty());
    EXPECT_EQ(cleared.getCRC(), 0u);
    EXPECT_NE(cleared.c_str(), nullptr);
    // Both are empty with checksum 0; null against non-null text is what tells them apart.
    EXPECT_NE(cleared, none);
    EXPECT_EQ(cleared, clearedTag("xy"));
    EXPECT_EQ(none, tvTag());
}

TEST(tvTagTest, EqualityNeedsChecksumAndText)
{
    EXPECT_EQ(tvTag("abc"), tvTag("abc"));
    EXPECT_FALSE(tvTag("abc") != tvTag("abc"));
    EXPECT_NE(tvTag("abc"), tvTag("ABC"));
    // Same checksum, different text.
    EXPECT_NE(tvTag("abc", 5u), tvTag("xyz", 5u));
    // abc is a prefix of abcd, so a comparison over the first three bytes alone would call these
    // equal.
    EXPECT_NE(tvTag("abc", 5u), tvTag("abcd", 5u));
    EXPECT_TRUE(tvTag("abc").isEqual(tvTag("abc")));
}

TEST(tvTagTest, OrderIsChecksumThenLengthThenBytes)
{
    // crc("zebra") = 0x41AEECEC < crc("apple") = 0x7DFE3625.
    const tvTag apple("apple");
    const tvTag zebra("zebra");
    EXPECT_TRUE(zebra < apple);
    EXPECT_FALSE(apple < zebra);
    EXPECT_TRUE(apple.compareAlphabetically(zebra));
    EXPECT_FALSE(zebra.compareAlphabetically(apple));

    // Equal checksums: the shorter text, then the smaller unsigned byte.
    EXPECT_FALSE(tvTag("abcd", 9u) < tvTag("abc", 9u));
    EXPECT_TRUE(tvTag("abc", 9u) < tvTag("abcd", 9u));
    EXPECT_TRUE(tvTag("abc", 9u) < tvTag("abd", 9u));
    // As signed chars 0x80 would be -128 and sort before 0x7F (127); as unsigned bytes it is 128
    // and sorts after.
    EXPECT_TRUE(tvTag("ab\x7f", 9u) < tvTag("ab\x80", 9u));
    EXPECT_FALSE(tvTag("abc", 9u) < tvTag("abc", 9u));

    // Null text first; two nulls: neither is less.
    const tvTag none;
    const tvTag cleared = clearedTag("x");
    EXPECT_TRUE(none < cleared);
    EXPECT_FALSE(cleared < none);
    EXPECT_FALSE(none < tvTag());
    EXPECT_TRUE(none.compareAlphabetically(tvTag("a")));
    EXPECT_FALSE(tvTag("a").compareAlphabetically(none));
    EXPECT_FALSE(none.compareAlphabetically(tvTag()));
}

TEST(tvTagTest, ReferenceBorrowsAndCompares)
{
    const char* text = "abc";
    const tvTagReference fromText(text);
    EXPECT_EQ(fromText.c_str(), text);
    EXPECT_EQ(fromText.getCRC(), c_crcAbc);

    const tvTag tag("abc");
    const tvTagReference fromTag(tag);
    EXPECT_EQ(fromTag.c_str(), tag.c_str());
    EXPECT_EQ(fromTag, fromText);
    EXPECT_EQ(fromText, tag);
    EXPECT_EQ(tag, fromText);
    EXPECT_NE(tvTagReference("ABC"), tag);

    // The checksum is copied, never recomputed.
    const tvTag given("abc", 77u);
    const tvTagReference borrowed(given);
    EXPECT_EQ(borrowed.getCRC(), 77u);
    EXPECT_NE(borrowed, fromText);
    const tvTag back = borrowed.toTag();
    EXPECT_EQ(back.getCRC(), 77u);
    EXPECT_STREQ(back.c_str(), "abc");
    // toTag carries checksum 77 along but copies the text, so the new tag does not depend on the
    // borrowed buffer.
    EXPECT_NE(back.c_str(), given.c_str());

    tvTagReference assigned;
    assigned = fromText;
    EXPECT_EQ(assigned.c_str(), text);
}

TEST(tvTagTest, EmptyReferences)
{
    const tvTagReference none;
    const tvTagReference blank("");
    const tvTagReference fromNull(static_cast<const char*>(nullptr));
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(blank.empty());
    EXPECT_EQ(none.getCRC(), 0u);
    EXPECT_EQ(blank.getCRC(), 0u);
    EXPECT_EQ(fromNull.getCRC(), 0u);
    EXPECT_EQ(none, blank);
    EXPECT_EQ(none, tvTag());
    // A reference treats null and empty text alike, so it equals both kinds of empty tag, though
    // those two differ from each other.
    EXPECT_EQ(none, clearedTag("x"));
    EXPECT_TRUE(none.toTag().empty());
}

TEST(tvTagTest, LibTagChecksumAndEquality)
{
    tvLibTag lib;
    EXPECT_EQ(lib.c_str(), nullptr);
    EXPECT_EQ(lib.getCRC(), 0u);
    lib.updateCRC();
    EXPECT_EQ(lib.getCRC(), 0u);

    lib.setText("abc");
    EXPECT_EQ(lib.getCRC(), c_crcAbc);
    EXPECT_EQ(lib, tvTag("abc"));
    EXPECT_FALSE(lib == tvTag("abd"));

    lib.m_text = "xyz"; // written directly, as record readers do, then updated
    // The text is already xyz, but the stored checksum is still that of abc, so the comparison
    // fails until updateCRC runs.
    EXPECT_FALSE(lib == tvTag("xyz"));
    lib.updateCRC();
    EXPECT_EQ(lib, tvTag("xyz"));

    const tvTagReference ref(lib);
    EXPECT_EQ(ref.c_str(), lib.m_text);
    EXPECT_EQ(ref.getCRC(), lib.m_crc);
    EXPECT_EQ(ref, lib);
    tvLibTag none;
    EXPECT_EQ(tvTagReference(""), none);

    // The record layout: text pointer, then the 32-bit checksum.
    static_assert(std::is_standard_layout_v<tvLibTag> && std::is_trivially_copyable_v<tvLibTag>);
    static_assert(offsetof(tvLibTag, m_crc) == sizeof(void*));
}
