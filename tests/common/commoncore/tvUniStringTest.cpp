/*
 * Pins how tvUniString measures and stores 16-bit text: getLength counts the terminator, len does
 * not, and getBufsize gives the allocated units. A null string has no buffer and length 0, while
 * an empty text has a one-unit buffer; construction, assignment and comparison must keep these two
 * states apart. Whole texts are compared through textOf, and the last test looks at where the
 * buffer lies in memory.
 */
#include "common/commoncore/tvUniString.h"

#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStringHeap.h"

#include <gtest/gtest.h>

#include <string>

using CommonCore::tvUniString;

namespace
{
// A std::u16string cannot be built from a null pointer, so a null string becomes a marker that
// also differs from an empty text.
std::u16string textOf(const tvUniString& s) { return s.c_str() != nullptr ? std::u16string(s.c_str()) : u"<null>"; }
} // namespace

TEST(tvUniString, EmptyWideTextIsAllocatedEmpty)
{
    tvUniString empty(u"");
    ASSERT_NE(empty.c_str(), nullptr);
    EXPECT_EQ(empty.getLength(), 1u);
    EXPECT_EQ(empty.getBufsize(), 1u);
    EXPECT_TRUE(empty.empty());

    tvUniString null(nullptr);
    EXPECT_EQ(null.c_str(), nullptr);
    EXPECT_EQ(null.getLength(), 0u);

    tvUniString s(u"abc");
    s = u"";
    EXPECT_EQ(s.getLength(), 1u);
    s = static_cast<const char16_t*>(nullptr);
    EXPECT_EQ(s.c_str(), nullptr);

    // Copying 0 units still allocates a terminator, so the string leaves the null state with
    // length 1.
    s.copy(u"abc", 0);
    ASSERT_NE(s.c_str(), nullptr);
    EXPECT_EQ(s.getLength(), 1u);
    // Two units are taken and a terminator added: 2 + 1 = 3.
    s.copy(u"abcdef", 2);
    EXPECT_EQ(textOf(s), u"ab");
    EXPECT_EQ(s.getBufsize(), 3u);
}

TEST(tvUniString, AppendingNullShowsIt)
{
    tvUniString s(u"x=");
    s += static_cast<const char16_t*>(nullptr);
    EXPECT_EQ(textOf(s), u"x=NULL Pointer");
    // The 2 units of the old text plus the 12 of the substitute.
    EXPECT_EQ(s.len(), 14u);
}

TEST(tvUniString, GrowthIsExactInUnits)
{
    tvUniString s;
    s += u"abc";
    EXPECT_EQ(s.getLength(), 4u);
    EXPECT_EQ(s.getBufsize(), 4u);
    // Sizes count 16-bit units, not bytes: 3 + 2 + terminator = 6, with no spare room.
    s += u"\u00E9\u4E2D";
    EXPECT_EQ(s.getBufsize(), 6u);
    EXPECT_EQ(textOf(s), u"abc\u00E9\u4E2D");
    // The source is the very buffer that has to grow, so its text must stay readable until it has
    // been copied.
    s += s;
    EXPECT_EQ(textOf(s), u"abc\u00E9\u4E2Dabc\u00E9\u4E2D");

    tvUniString ins(u"abc");
    ins.insert(1, u"xy");
    EXPECT_EQ(textOf(ins), u"axybc");
    EXPECT_EQ(ins.getBufsize(), 6u);
    // The null insert adds nothing, and the count of 100 is cut at the end of the text, leaving
    // only the first unit.
    ins.insert(0, nullptr);
    ins.remove(1, 100);
    EXPECT_EQ(textOf(ins), u"a");

    tvUniString null;
    null.insert(0, u"ab");
    EXPECT_EQ(textOf(null), u"ab");
}

TEST(tvUniString, CopyKeepsLengthAndBufferSize)
{
    tvUniString cleared(u"abcd");
    // A cleared string keeps its 5-unit buffer but has length 0, unlike an empty text, whose
    // length is 1.
    cleared.clear();
    tvUniString copy(cleared);
    ASSERT_NE(copy.c_str(), nullptr);
    EXPECT_NE(copy.c_str(), cleared.c_str());
    EXPECT_EQ(copy.getLength(), 0u);
    EXPECT_EQ(copy.getBufsize(), 5u);
    EXPECT_EQ(copy.c_str()[0], 0);

    tvUniString text(u"abc");
    ASSERT_TRUE(text.internalReserve(10));
    tvUniString copy2(text);
    EXPECT_EQ(copy2.getBufsize(), 10u);
    EXPECT_TRUE(copy2 == text);
    EXPECT_TRUE(copy2 == u"abc");
    EXPECT_FALSE(tvUniString() == u"");
    EXPECT_TRUE(tvUniString() == tvUniString());
}

TEST(tvUniString, FormatUsesWideReadings)
{
    tvUniString s;
    s.format(u"%s|%S|%c|%I64d", u"wide\u4E2D", "narrow", u'\u00E9', int64_t(1) << 40);
    EXPECT_EQ(textOf(s), u"wide\u4E2D|narrow|\u00E9|1099511627776");

    const std::u16string long2000(2000, u'w');
    s.format(u"%s", long2000.c_str());
    // Output is cut to 1023 units, which makes 1024 with the terminator.
    EXPECT_EQ(s.len(), 1023u);
    EXPECT_EQ(textOf(s), long2000.substr(0, 1023));
}

TEST(tvUniString, BuffersComeFromTheGeneralHeap)
{
    tvUniString s(u"short");
    PSSG::PStringHeap2* heap = PSSG::PStringHeap2::s_get();
    if (heap != nullptr)
    {
        // Clearing the low address bits gives the start of the page; this needs kPageSize to be a
        // power of two.
        const uintptr_t page = reinterpret_cast<uintptr_t>(s.c_str()) & ~uintptr_t(PSSG::PStringHeap2::kPageSize - 1);
        EXPECT_FALSE(heap->ownsPage(reinterpret_cast<const void*>(page)));
    }
    EXPECT_GE(PSSG::PMemUsableSize(s.c_str()), 12u); // 6 units of 2 bytes
}
