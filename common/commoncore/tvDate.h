// tvDate.h
// A calendar date and time of day (save games, profiles, logs, generated file
// names, menu texts). Besides the broken-down fields it keeps a day number
// (1 January 2000 is day 1) and the seconds of the day, so dates compare and
// subtract as two integers. It never reads the clock: the platform layer
// fills it through setYMDHMS, and no field is checked or normalised.
#pragma once

#include "common/commoncore/tvUniString.h"

#include <cstdint>

namespace CommonCore
{
// How getDateString and getTimeString lay a date out; passed by value.
struct tvDateTimeFormat
{
    // 0 day/month/year, 1 month/day/year, 2 year/month/day; others write nothing.
    uint32_t m_dateFormat;
    // 0 12-hour clock with "am"/"pm", 1 24-hour clock; others write nothing.
    uint32_t m_timeFormat;
};

class tvDate
{
public:
    // All eight fields zero.
    tvDate() = default;
    tvDate(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second);

    // Stores the six fields and derives the day number and seconds of day.
    void setYMDHMS(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second);
    // The inverse: years 2000 to 9999 only. The hour is seconds / 3600, not
    // reduced modulo 24.
    void computeYMDHMS(uint32_t dayNumber, uint32_t seconds);

    // Day number of a Gregorian date, 1 for 1 January 2000; earlier dates wrap
    // below zero as unsigned values.
    static uint32_t computeNumber(uint32_t year, uint32_t month, uint32_t day);
    static uint32_t computeNbSeconds(uint32_t hour, uint32_t minute, uint32_t second);

    uint32_t getYear() const { return m_year; }
    uint32_t getMonth() const { return m_month; }
    uint32_t getDay() const { return m_day; }
    uint32_t getHour() const { return m_hour; }
    uint32_t getMinute() const { return m_minute; }
    uint32_t getSecond() const { return m_second; }
    uint32_t getDayNumber() const { return m_dayNumber; }
    uint32_t getSecondsOfDay() const { return m_secondsOfDay; }
    // 0 Monday to 6 Sunday.
    uint32_t getDayOfTheWeek() const { return (m_dayNumber + 4) % 7; }

    // These compare the day number and the seconds of day only, not the
    // stored fields.
    bool operator<(const tvDate& other) const;
    bool operator==(const tvDate& other) const;
    bool operator!=(const tvDate& other) const { return !(*this == other); }

    // Each appends to text without clearing it. Day and month take two
    // digits, the year as many as it has; seconds are never written.
    void getDateString(tvUniString& text, tvDateTimeFormat format) const;
    void getTimeString(tvUniString& text, tvDateTimeFormat format) const;
    // Date, one blank, time.
    void getDateTimeString(tvUniString& text, tvDateTimeFormat format) const;

    // Appends a duration such as "1d 1h 01m 01s": each unit (may be null)
    // follows its number; zero parts are left out, except that a total of 0
    // writes "00" and the second unit. A whole number of minutes ends with
    // the minute unit and a blank.
    static void s_convertSecondsToString(uint32_t seconds, tvUniString& text, const char16_t* dayUnit,
                                         const char16_t* hourUnit, const char16_t* minuteUnit,
                                         const char16_t* secondUnit);

    // Process-wide display settings, not synchronised: set them from the main
    // thread before dates are shown.
    static char16_t s_getDateDelimiter() { return s_dateDelimiter; }
    static void s_setDateDelimiter(char16_t delimiter) { s_dateDelimiter = delimiter; }
    static char16_t s_getTimeDelimiter() { return s_timeDelimiter; }
    static void s_setTimeDelimiter(char16_t delimiter) { s_timeDelimiter = delimiter; }
    // With a space, every delimiter is written with a blank on each side.
    static void s_setDelimiterSpace(bool hasSpace) { s_delimiterHasSpace = hasSpace; }

private:
    // Appends the delimiter, with blanks around it when asked for.
    static void s_appendDelimiter(tvUniString& text, char16_t delimiter);

    static char16_t s_dateDelimiter;
    static char16_t s_timeDelimiter;
    static bool s_delimiterHasSpace;

    uint32_t m_year = 0;
    uint32_t m_month = 0;
    uint32_t m_day = 0;
    uint32_t m_hour = 0;
    uint32_t m_minute = 0;
    uint32_t m_second = 0;
    uint32_t m_dayNumber = 0;
    uint32_t m_secondsOfDay = 0;
};

static_assert(sizeof(tvDate) == 8 * sizeof(uint32_t));

} // namespace CommonCore
