/*
 * Checks the runtime replacements for random numbers, printf-style formatting and UTF-16 text
 * handling, which have to give the same results on every platform. Format cases go through the
 * narrow and wide helpers, which pass their arguments on as a va_list and compare the returned
 * length with the text written. Cases about truncation and null input call the functions directly,
 * as there the two differ. Random state is kept per thread, so each sequence test seeds before it
 * draws.
 */
#include "common/commoncore/tvCrt.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace CommonCore;

namespace
{
// For results under 256 characters only: a longer one is cut, while the returned value is the full
// length, so the comparison with strlen would fail.
std::string narrow(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int32_t result = tvVsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    EXPECT_GE(result, 0);
    EXPECT_EQ(static_cast<size_t>(result), std::strlen(buffer));
    return buffer;
}

// The size is given in char16_t units, not bytes. A failed call returns -1, which becomes a huge
// size_t and cannot match the length.
std::u16string wide(const char16_t* format, ...)
{
    char16_t buffer[256];
    va_list args;
    va_start(args, format);
    const int32_t result = tvVsnwprintf(buffer, 256, format, args);
    va_end(args);
    EXPECT_EQ(static_cast<size_t>(result), tvWcslen(buffer));
    return buffer;
}

std::vector<int32_t> firstValues(int count)
{
    std::vector<int32_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(tvRand());
    return values;
}
} // namespace

TEST(tvCrt, RandReproducesTheClassicSequence)
{
    const std::vector<int32_t> expected = {41, 18467, 6334, 26500, 19169};
    tvSRand(1);
    EXPECT_EQ(firstValues(5), expected);
    tvSRand(1);
    EXPECT_EQ(firstValues(5), expected);

    tvSRand(12345);
    for (int i = 0; i < 1000; ++i)
    {
        const int32_t value = tvRand();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, TV_RAND_MAX);
    }
}

TEST(tvCrt, RandomUnitStaysBelowOne)
{
    // The input is treated as a fraction of 2^32, so 0x80000000, which is 2^31, gives exactly 0.5.
    EXPECT_EQ(0.0f, tvRandomUnit(0));
    EXPECT_EQ(0.5f, tvRandomUnit(0x80000000u));
    // The float quotient of 2^32 - 1 would be 1.0.
    EXPECT_EQ(std::nextafter(1.0f, 0.0f), tvRandomUnit(0xFFFFFFFFu));
}

TEST(tvCrt, EachThreadHasItsOwnState)
{
    tvSRand(777);
    const int32_t mainFirst = tvRand();

    std::vector<int32_t> fresh;
    std::vector<int32_t> seeded;
    std::thread first([&] { fresh = firstValues(5); }); // never seeded: starts as seed 1
    first.join();
    std::thread second(
        [&]
        {
            tvSRand(99);
            seeded = firstValues(1);
        });
    // The join comes before the results are read, so no lock is needed.
    second.join();

    EXPECT_EQ(fresh, (std::vector<int32_t>{41, 18467, 6334, 26500, 19169}));
    // Seeding this thread with 99 has to repeat what the other thread drew after the same seed.
    tvSRand(99);
    EXPECT_EQ(seeded, firstValues(1));
    tvSRand(777);
    EXPECT_EQ(tvRand(), mainFirst); // the other threads did not disturb this one
}

TEST(tvCrt, NarrowFormatReadsThePlatformSizeForms)
{
    EXPECT_EQ(narrow("%I64d", INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(narrow("%I64u", UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(narrow("%I64x|%I64X", uint64_t(0xABCDEF0123ull), uint64_t(0xabcull)), "abcdef0123|ABC");
    EXPECT_EQ(narrow("%Id %Iu %Ix", ptrdiff_t(-5), size_t(1) << 40, size_t(255)), "-5 1099511627776 ff");
    EXPECT_EQ(narrow("%I32d", -7), "-7");
    // The short forms keep just the low bits of the promoted int: 300 - 256 = 44 for one byte and
    // 70000 - 65536 = 4464 for two.
    EXPECT_EQ(narrow("%lld %zu %hhd %hu", -1ll, size_t(3), 300, 70000), "-1 3 44 4464");
    // A 64-bit value between two ints must not shift the ones after it.
    EXPECT_EQ(narrow("%d %I64d %d", 1, int64_t(1) << 33, 3), "1 8589934592 3");
}

TEST(tvCrt, NarrowFormatFlagsAndText)
{
    EXPECT_EQ(narrow("100%% %d%%", 5), "100% 5%");
    EXPECT_EQ(narrow("[%5d|%-5d|%05d|%+d]", 42, 42, 42, 42), "[   42|42   |00042|+42]");
    // Each star takes an int from the arguments ahead of the value: widths 4 and 3 for the two
    // sevens, then a precision of 2.
    EXPECT_EQ(narrow("[%*d|%-*d|%.*f]", 4, 7, 3, 7, 2, 3.14159), "[   7|7  |3.14]");
    EXPECT_EQ(narrow("%#x %o %e", 255u, 8u, 1500.0), "0xff 10 1.500000e+03");
    EXPECT_EQ(narrow("[%5s|%-4s|%.2s]", "ab", "ab", "abcdef"), "[   ab|ab  |ab]");
    EXPECT_EQ(narrow("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(narrow("%c%C", 'a', int(u'\u00E9')), "a\xE9");
    // U+4E2D has no single-byte form in narrow output and becomes a question mark, while U+00E9
    // above fits into the byte E9.
    EXPECT_EQ(narrow("%S|%ls", u"wide", u"\u4E2Dx"), "wide|?x");
    EXPECT_EQ(narrow("%y and %"), "%y and %"); // unknown and cut conversions stay as written
    // 2.25 is exact in binary, so this is a true tie and goes to the even digit, 2.2.
    EXPECT_EQ(narrow("%5.1f", 2.25), "  2.2");
}

TEST(tvCrt, NarrowFormatTruncates)
{
    char buffer[8];
    // Returns the length the whole text needs, 10, although 7 characters and the terminator were
    // stored. A caller detects a cut by a result not below the size.
    EXPECT_EQ(tvSnprintf(buffer, sizeof(buffer), "%s", "abcdefghij"), 10);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(tvSnprintf(buffer, sizeof(buffer), "%d", 1234567), 7);
    EXPECT_STREQ(buffer, "1234567");
    buffer[0] = 'z';
    // With size 0 not even a terminator is written, so the call can be used to measure.
    EXPECT_EQ(tvSnprintf(buffer, 0, "%s", "abc"), 3);
    EXPECT_EQ(buffer[0], 'z');
    EXPECT_EQ(tvSnprintf(nullptr, 0, "%d", 12345), 5);
    EXPECT_EQ(tvSnprintf(buffer, sizeof(buffer), nullptr), -1);
    EXPECT_STREQ(buffer, "");
}

TEST(tvCrt, WideFormatReadsWideAndNarrowArguments)
{
    EXPECT_EQ(wide(u"%s|%ls|%ws", u"a\u4E2D", u"b", u"c"), u"a\u4E2D|b|c");
    EXPECT_EQ(wide(u"%S|%hs", "narrow\xE9", "h"), u"narrow\u00E9|h");
    // In a wide format %c takes a wide character and %C a narrow one, the reverse of the narrow
    // functions.
    EXPECT_EQ(wide(u"%c%lc%C%hc", int(u'\u263A'), int(u'w'), 'n', 'h'), u"\u263Awnh");
    EXPECT_EQ(wide(u"%d %I64d %Iu %x", -3, INT64_MAX, size_t(9), 255u), u"-3 9223372036854775807 9 ff");
    EXPECT_EQ(wide(u"[%5s|%-4s|%.2s|%3c]", u"ab", u"ab", u"\u4E2D\u4E2D\u4E2D", int(u'x')),
              u"[   ab|ab  |\u4E2D\u4E2D|  x]");
    EXPECT_EQ(wide(u"%.3f%%", 0.5), u"0.500%");
    EXPECT_EQ(wide(u"%s|%S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
              u"(null)|(null)");
    EXPECT_EQ(wide(u"\u4E2D%"), u"\u4E2D%");
}

TEST(tvCrt, WideFormatTruncatesAndReportsIt)
{
    char16_t buffer[5];
    EXPECT_EQ(tvSnwprintf(buffer, 5, u"%s", u"abcd"), 4); // exactly fits
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    // Unlike the narrow version, a cut gives -1 instead of the needed length; the buffer still
    // holds the first 4 units and a terminator.
    EXPECT_EQ(tvSnwprintf(buffer, 5, u"%s", u"abcdef"), -1);
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    EXPECT_EQ(tvSnwprintf(buffer, 5, u"%d", 123456), -1);
    EXPECT_EQ(std::u16string(buffer), u"1234");
    EXPECT_EQ(tvSnwprintf(buffer, 0, u"x"), -1);
    EXPECT_EQ(tvSnwprintf(buffer, 5, nullptr), -1);
    EXPECT_EQ(buffer[0], 0);
}

TEST(tvCrt, FormattingIgnoresTheProcessLocale)
{
    const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
    // Copied into a string because a later setlocale call may overwrite the text it returned.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* chosen = nullptr;
    for (const char* name : locales)
    {
        // A null result means the locale is not installed and leaves the current one in place, so
        // the skip below has nothing to restore.
        if (std::setlocale(LC_NUMERIC, name) != nullptr)
        {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    const std::string n = narrow("%.1f", 1.5);
    const std::u16string w = wide(u"%.1f", 1.5);
    // Restored before the checks, so that later tests do not run under the foreign locale.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(n, "1.5");
    EXPECT_EQ(w, u"1.5");
}

TEST(tvCrt, WideTextHelpers)
{
    EXPECT_EQ(tvWcslen(nullptr), 0u);
    EXPECT_EQ(tvWcslen(u"abc"), 3u);
    EXPECT_EQ(tvWcsnlen(u"abc", 2), 2u);

    char16_t buffer[4];
    EXPECT_TRUE(tvWcscpy(buffer, 4, u"abc"));
    EXPECT_EQ(std::u16string(buffer), u"abc");
    // Four units and a terminator do not fit into 4, so the copy is cut to "abc", still
    // terminated, and reported as false.
    EXPECT_FALSE(tvWcscpy(buffer, 4, u"abcd"));
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_TRUE(tvWcscpy(buffer, 4, nullptr));
    EXPECT_EQ(buffer[0], 0);

    EXPECT_EQ(tvWcscmp(u"abc", u"abc"), 0);
    EXPECT_EQ(tvWcscmp(u"abc", u"abd"), -1);
    EXPECT_EQ(tvWcscmp(u"\u4E2D", u"a"), 1); // units compare unsigned
    EXPECT_EQ(tvWcscmp(u"ab", u"abc"), -1);
    // Null sorts before an empty text, and two nulls are equal.
    EXPECT_EQ(tvWcscmp(nullptr, u""), -1);
    EXPECT_EQ(tvWcscmp(nullptr, nullptr), 0);
    EXPECT_EQ(tvWcsncmp(u"abX", u"abY", 2), 0);
}
