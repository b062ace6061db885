// tvDate.cpp
#include "common/commoncore/tvDate.h"

#include "common/commoncore/tvCrt.h"

namespace CommonCore
{
// These three statics are shared by all dates and read at the moment a string is built, so
// changing one alters the strings built afterwards, with nothing stored per date.
char16_t tvDate::s_dateDelimiter = u'/';
char16_t tvDate::s_timeDelimiter = u':';
bool tvDate::s_delimiterHasSpace = false;

namespace
{
// The Fliegel-Van Flandern formula gives the Julian day number with its
// constant -32075; -2483619 moves day 1 to 1 January 2000.
constexpr int64_t c_dayNumberOffset = -2483619;
constexpr uint32_t c_firstYear = 2000;
constexpr uint32_t c_lastYear = 9999;
constexpr uint32_t c_secondsPerMinute = 60;
constexpr uint32_t c_secondsPerHour = 3600;
constexpr uint32_t c_secondsPerDay = 86400;

// Appends one number; the fields are written as signed "%d" values.
void appendNumber(tvUniString& text, const char16_t* format, uint32_t value)
{
    char16_t buffer[16];
    tvSnwprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), format, static_cast<int32_t>(value));
    text += buffer;
}

// A null unit writes nothing (tvUniString would show "NULL Pointer").
void appendUnit(tvUniString& text, const char16_t* unit)
{
    if (unit != nullptr)
        text += unit;
}
} // namespace

tvDate::tvDate(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second)
{
    setYMDHMS(year, month, day, hour, minute, second);
}

// Stores the fields unchecked, then derives the day number and the seconds of the day from them.
// The comparisons read only those two derived values, so code that changes a field must go through
// here to keep them in step.
void tvDate::setYMDHMS(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second)
{
    m_year = year;
    m_month = month;
    m_day = day;
    m_hour = hour;
    m_minute = minute;
    m_second = second;
    m_dayNumber = computeNumber(year, month, day);
    m_secondsOfDay = computeNbSeconds(hour, minute, second);
}

// Worked example for 1 March 2000: k = 0 and a = 6900, so the terms are 2483700 + 30 - 51 + 1 =
// 2483680, and the offset leaves 61, the day after 31 + 29 days.
uint32_t tvDate::computeNumber(uint32_t year, uint32_t month, uint32_t day)
{
    // Signed 64-bit so that any field values give a defined result; the
    // divisions truncate as the formula requires.
    const int64_t k = (month == 1 || month == 2) ? 1 : 0;
    // January and February count as months 11 and 12 of the year before, which puts the leap day
    // at the end of the counted year.
    const int64_t a = int64_t(year) + 4900 - k;
    const int64_t number = (1461 * (a - 100)) / 4 + (367 * (int64_t(month) - 2 + 12 * k)) / 12 - (3 * (a / 100)) / 4 +
                           int64_t(day) + c_dayNumberOffset;
    return static_cast<uint32_t>(number);
}

uint32_t tvDate::computeNbSeconds(uint32_t hour, uint32_t minute, uint32_t second)
{
    return hour * c_secondsPerHour + minute * c_secondsPerMinute + second;
}

// Inverts computeNumber by search: the last year, then the last month, whose first day is not
// after dayNumber. Day 61 stops at March 2000, whose first day is 61, giving day 61 - 61 + 1 = 1.
// Seconds of 86400 or more are not carried into the day; they give an hour of 24 or above.
void tvDate::computeYMDHMS(uint32_t dayNumber, uint32_t seconds)
{
    uint32_t year = c_firstYear;
    // The bound on the year ends the search for very large day numbers.
    while (year < c_lastYear && computeNumber(year + 1, 1, 1) <= dayNumber)
        ++year;
    uint32_t month = 1;
    while (month < 12 && computeNumber(year, month + 1, 1) <= dayNumber)
        ++month;
    const uint32_t day = dayNumber - computeNumber(year, month, 1) + 1;
    setYMDHMS(year, month, day, seconds / c_secondsPerHour, seconds % c_secondsPerHour / c_secondsPerMinute,
              seconds % c_secondsPerMinute);
}

// The day decides first; the seconds matter only within the same day.
bool tvDate::operator<(const tvDate& other) const
{
    if (m_dayNumber != other.m_dayNumber)
        return m_dayNumber < other.m_dayNumber;
    return m_secondsOfDay < other.m_secondsOfDay;
}

bool tvDate::operator==(const tvDate& other) const
{
    return m_dayNumber == other.m_dayNumber && m_secondsOfDay == other.m_secondsOfDay;
}

void tvDate::s_appendDelimiter(tvUniString& text, char16_t delimiter)
{
    // Both forms end in a zero because they are appended as strings.
    const char16_t spaced[4] = {u' ', delimiter, u' ', 0};
    const char16_t plain[2] = {delimiter, 0};
    text += s_delimiterHasSpace ? spaced : plain;
}

// Appends to text without clearing it. For 5 March 2024 with the '/' delimiter, format 0 gives
// 05/03/2024, 1 gives 03/05/2024 and 2 gives 2024/03/05.
void tvDate::getDateString(tvUniString& text, tvDateTimeFormat format) const
{
    uint32_t parts[3];
    const char16_t* formats[3];
    switch (format.m_dateFormat)
    {
    case 0:
        parts[0] = m_day, parts[1] = m_month, parts[2] = m_year;
        formats[0] = u"%02d", formats[1] = u"%02d", formats[2] = u"%d";
        break;
    case 1:
        parts[0] = m_month, parts[1] = m_day, parts[2] = m_year;
        formats[0] = u"%02d", formats[1] = u"%02d", formats[2] = u"%d";
        break;
    case 2:
        parts[0] = m_year, parts[1] = m_month, parts[2] = m_day;
        formats[0] = u"%d", formats[1] = u"%02d", formats[2] = u"%02d";
        break;
    default:
        // An unknown format appends nothing.
        return;
    }
    for (int32_t i = 0; i < 3; ++i)
    {
        if (i != 0)
            s_appendDelimiter(text, s_dateDelimiter);
        appendNumber(text, formats[i], parts[i]);
    }
}

void tvDate::getTimeString(tvUniString& text, tvDateTimeFormat format) const
{
    switch (format.m_timeFormat)
    {
    case 0:
    {
        // Twelve-hour clock: hour 0 shows as 12am, 12 as 12pm and 13 as 1pm.
        uint32_t hour = m_hour;
        if (hour == 0)
            hour = 12;
        else if (hour > 12)
            hour -= 12;
        appendNumber(text, u"%d", hour);
        s_appendDelimiter(text, s_timeDelimiter);
        appendNumber(text, u"%02d", m_minute);
        // The suffix must come from m_hour, since the converted hour no longer tells morning from
        // afternoon.
        text += m_hour < 12 ? u"am" : u"pm";
        break;
    }
    case 1:
        appendNumber(text, u"%02d", m_hour);
        s_appendDelimiter(text, s_timeDelimiter);
        appendNumber(text, u"%02d", m_minute);
        break;
    default:
        break;
    }
}

void tvDate::getDateTimeString(tvUniString& text, tvDateTimeFormat format) const
{
    getDateString(text, format);
    // The space is appended even when either format is unknown and adds no text.
    text += u" ";
    getTimeString(text, format);
}

// Splits the duration into units and skips those that are zero. With units d, h, m and s, 90061
// gives "1d 1h 01m 01s", while 3600 gives "1h " with its trailing space.
void tvDate::s_convertSecondsToString(uint32_t seconds, tvUniString& text, const char16_t* dayUnit,
                                      const char16_t* hourUnit, const char16_t* minuteUnit, const char16_t* secondUnit)
{
    const uint32_t days = seconds / c_secondsPerDay;
    const uint32_t hours = seconds / c_secondsPerHour % 24;
    const uint32_t minutes = seconds / c_secondsPerMinute % 60;
    const uint32_t rest = seconds % c_secondsPerMinute;
    if (days != 0)
    {
        appendNumber(text, u"%d", days);
        appendUnit(text, dayUnit);
        text += u" ";
    }
    if (hours != 0)
    {
        appendNumber(text, u"%d", hours);
        appendUnit(text, hourUnit);
        text += u" ";
    }
    if (minutes != 0)
    {
        appendNumber(text, u"%02d", minutes);
        appendUnit(text, minuteUnit);
        text += u" ";
    }
    // A duration of zero still writes "00" and its unit, so the result is not left empty.
    if (rest != 0 || seconds == 0)
    {
        appendNumber(text, u"%02d", rest);
        appendUnit(text, secondUnit);
    }
}

} // namespace CommonCore
