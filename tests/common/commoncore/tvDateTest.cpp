/*
 * Checks dates against fixed calendar values: day numbers, weekdays, the way back from a day
 * number, comparison and text output. A date is judged mainly by two numbers, the days counted
 * with 1 January 2000 as day 1 and the seconds of the day. The text functions append to a string
 * and use delimiters shared by the whole process, so the tests that change these run in a fixture
 * that puts them back.
 */
#include "common/commoncore/tvDate.h"

#include <gtest/gtest.h>

#include <string>

using CommonCore::tvDate;
using CommonCore::tvDateTimeFormat;
using CommonCore::tvUniString;

namespace
{
// Building a std::u16string from a null pointer is undefined, so a null text is turned into a
// visible marker that makes the comparison fail readably.
std::u16string textOf(const tvUniString& s) { return s.c_str() != nullptr ? std::u16string(s.c_str()) : u"<null>"; }

// The delimiters are process-wide: every test starts and ends with the
// initial ones.
class tvDateDisplay : public ::testing::Test
{
protected:
    void SetUp() override { restoreDefaults(); }
    // TearDown also runs after a failed assertion, so changed delimiters do not leak into later
    // tests.
    void TearDown() override { restoreDefaults(); }
    static void restoreDefaults()
    {
        tvDate::s_setDateDelimiter(u'/');
        tvDate::s_setTimeDelimiter(u':');
        tvDate::s_setDelimiterSpace(false);
    }
};
} // namespace

TEST(tvDate, DefaultIsAllZero)
{
    // The default is not a calendar date: month and day are 0, and day number 0 is also what 31
    // December 1999 yields.
    const tvDate date;
    EXPECT_EQ(date.getYear(), 0u);
    EXPECT_EQ(date.getMonth(), 0u);
    EXPECT_EQ(date.getDay(), 0u);
    EXPECT_EQ(date.getHour(), 0u);
    EXPECT_EQ(date.getMinute(), 0u);
    EXPECT_EQ(date.getSecond(), 0u);
    EXPECT_EQ(date.getDayNumber(), 0u);
    EXPECT_EQ(date.getSecondsOfDay(), 0u);
}

TEST(tvDate, DayNumbersAndWeekdays)
{
    struct Case
    {
        uint32_t year, month, day;
        uint32_t dayNumber;
        uint32_t weekday; // 0 Monday .. 6 Sunday
    };
    // For 29 February 2024, 24 years of 365 days plus 6 earlier leap days make 8766, and 31 + 29
    // days more give 8826. The weekdays follow (number + 4) % 7: day 1 gives 5, a Saturday.
    const Case cases[] = {
        {2000, 1, 1, 1, 5},   // a Saturday
        {2000, 2, 29, 60, 1}, // 2000 is a leap year
        {2000, 3, 1, 61, 2},
        {2000, 12, 31, 366, 6},
        {2001, 1, 1, 367, 0},
        {2024, 2, 29, 8826, 3},         // Thursday
        {2024, 3, 5, 8831, 1},          // Tuesday
        {2100, 3, 1, 36585, 0},         // 2100 is not a leap year: 28 February is the day before
        {1999, 12, 31, 0, 4},           // Friday
        {1999, 12, 30, 0xFFFFFFFFu, 3}, // wraps below zero
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(tvDate::computeNumber(c.year, c.month, c.day), c.dayNumber);
        const tvDate date(c.year, c.month, c.day, 0, 0, 0);
        EXPECT_EQ(date.getDayNumber(), c.dayNumber);
        // Numbers from 0x80000000 up are wrapped dates before 31 December 1999, for which no
        // weekday is checked.
        if (c.dayNumber < 0x80000000u)
        {
            EXPECT_EQ(date.getDayOfTheWeek(), c.weekday);
        }
    }
    EXPECT_EQ(tvDate::computeNumber(2100, 2, 28) + 1, tvDate::computeNumber(2100, 3, 1));
    EXPECT_EQ(tvDate::computeNbSeconds(14, 7, 30), 14u * 3600 + 7 * 60 + 30);
}

TEST(tvDate, ComputeYMDHMSInvertsTheDayNumber)
{
    struct Case
    {
        uint32_t year, month, day;
    };
    const Case cases[] = {{2000, 1, 1}, {2000, 12, 31}, {2024, 2, 29}, {2024, 3, 1}, {2099, 12, 31}, {9999, 12, 31}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        tvDate date;
        // 3723 seconds are 1 * 3600 + 2 * 60 + 3, so hour, minute and second come out as three
        // different values and a mix-up would show.
        date.computeYMDHMS(tvDate::computeNumber(c.year, c.month, c.day), 3723);
        EXPECT_EQ(date.getYear(), c.year);
        EXPECT_EQ(date.getMonth(), c.month);
        EXPECT_EQ(date.getDay(), c.day);
        EXPECT_EQ(date.getHour(), 1u);
        EXPECT_EQ(date.getMinute(), 2u);
        EXPECT_EQ(date.getSecond(), 3u);
        EXPECT_EQ(date.getSecondsOfDay(), 3723u);
    }
}

TEST(tvDate, ComputeYMDHMSStaysWithinItsYears)
{
    tvDate before2000;
    // The wrapped number lies near 2^32, far more days than the supported years hold, so the year
    // stops at 9999 instead of running on.
    before2000.computeYMDHMS(tvDate::computeNumber(1999, 6, 1), 0); // a huge unsigned number
    EXPECT_EQ(before2000.getYear(), 9999u);

    tvDate zero;
    zero.computeYMDHMS(0, 0); // the day before the first: still year 2000
    EXPECT_EQ(zero.getYear(), 2000u);
    EXPECT_EQ(zero.getMonth(), 1u);

    // Hours are not reduced modulo 24.
    tvDate late;
    // The total is 90061 seconds; the surplus hour stays in the hour field and is not carried into
    // the day.
    late.computeYMDHMS(1, 25 * 3600 + 61);
    EXPECT_EQ(late.getHour(), 25u);
    EXPECT_EQ(late.getMinute(), 1u);
    EXPECT_EQ(late.getSecond(), 1u);
}

TEST(tvDate, ComparisonUsesTheTwoNumbersOnly)
{
    const tvDate early(2024, 3, 5, 10, 0, 0);
    const tvDate later(2024, 3, 5, 10, 0, 1);
    const tvDate nextDay(2024, 3, 6, 0, 0, 0);
    EXPECT_TRUE(early < later);
    EXPECT_FALSE(later < early);
    EXPECT_TRUE(later < nextDay);
    EXPECT_FALSE(early < early);
    EXPECT_TRUE(early != later);

    // Hour 25 of one day is 1 o'clock of the next: equal though the fields differ.
    const tvDate overflowing(2024, 3, 5, 25, 0, 0);
    const tvDate secondsOnly(2024, 3, 5, 0, 0, 25 * 3600);
    EXPECT_TRUE(overflowing == secondsOnly);
    EXPECT_NE(overflowing.getHour(), secondsOnly.getHour());
    // Nothing is carried when comparing: 5 March with 90000 seconds and 6 March with 3600 seconds
    // name the same moment but differ in both numbers.
    EXPECT_FALSE(overflowing == tvDate(2024, 3, 6, 1, 0, 0));
}

TEST_F(tvDateDisplay, DateAndTimeFormats)
{
    struct Case
    {
        uint32_t hour, minute;
        tvDateTimeFormat format;
        bool spaced;
        const char16_t* expected;
    };
    // Date formats 0, 1 and 2 put day, month or year first; time format 0 is the 12-hour clock and
    // 1 the 24-hour clock. Hours 0 and 12 both print as 12, with am and pm, and only the 24-hour
    // clock pads the hour. The space between date and time stays even if one of them is missing.
    const Case cases[] = {
        {14, 7, {0, 0}, false, u"05/03/2024 2:07pm"},   {14, 7, {1, 0}, false, u"03/05/2024 2:07pm"},
        {14, 7, {2, 1}, false, u"2024/03/05 14:07"},    {14, 7, {2, 1}, true, u"2024 / 03 / 05 14 : 07"},
        {0, 30, {0, 0}, false, u"05/03/2024 12:30am"},  {12, 5, {0, 0}, false, u"05/03/2024 12:05pm"},
        {11, 59, {0, 0}, false, u"05/03/2024 11:59am"}, {23, 0, {0, 0}, false, u"05/03/2024 11:00pm"},
        {9, 5, {0, 1}, false, u"05/03/2024 09:05"},     {9, 5, {3, 1}, false, u" 09:05"}, // unknown date order: no date
        {9, 5, {0, 2}, false, u"05/03/2024 "}, // unknown clock style: no time
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.format.m_dateFormat << "," << c.format.m_timeFormat << " " << c.hour);
        tvDate::s_setDelimiterSpace(c.spaced);
        const tvDate date(2024, 3, 5, c.hour, c.minute, 42);
        tvUniString text;
        date.getDateTimeString(text, c.format);
        EXPECT_EQ(textOf(text), c.expected);
    }
}

TEST_F(tvDateDisplay, AppendsAndUsesTheDelimiters)
{
    tvDate::s_setDateDelimiter(u'.');
    tvDate::s_setTimeDelimiter(u'h');
    EXPECT_EQ(tvDate::s_getDateDelimiter(), u'.');
    EXPECT_EQ(tvDate::s_getTimeDelimiter(), u'h');

    const tvDate date(987, 12, 1, 8, 9, 0); // the year takes no leading zeros
    tvUniString text(u"On ");
    date.getDateString(text, {0, 1});
    text += u", ";
    date.getTimeString(text, {0, 1});
    EXPECT_EQ(textOf(text), u"On 01.12.987, 08h09");
}

TEST(tvDate, DurationTexts)
{
    struct Case
    {
        uint32_t seconds;
        const char16_t* expected;
    };
    // 90061 is 86400 + 3600 + 60 + 1, one of each unit. Units that are zero are left out, except
    // that a total of 0 prints 00s. Minutes and seconds take two digits, days and hours do not,
    // and the space after a day, hour or minute remains at the end of the text.
    const Case cases[] = {
        {90061, u"1d 1h 01m 01s"},
        {3600, u"1h "},
        {0, u"00s"},
        {59, u"59s"},
        {60, u"01m "},
        {61, u"01m 01s"},
        {86400, u"1d "},
        {86399, u"23h 59m 59s"},
        {90000, u"1d 1h "},
        {864000, u"10d "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.seconds);
        tvUniString text;
        tvDate::s_convertSecondsToString(c.seconds, text, u"d", u"h", u"m", u"s");
        EXPECT_EQ(textOf(text), c.expected);
    }

    // Missing units write nothing; the text is appended to.
    tvUniString text(u"Played: ");
    // 3661 seconds are 1 hour, 1 minute and 1 second; with null units the numbers, their padding
    // and the spaces between them stay.
    tvDate::s_convertSecondsToString(3661, text, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(textOf(text), u"Played: 1 01 01");
}
