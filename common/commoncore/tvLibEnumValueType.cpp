/*
 * Converts 32-bit enumeration and flag values to and from the names in a table that ends with a
 * null name. Reading strips blanks from the text, or from each part between bars, and looks the
 * result up; the output value is written only when the whole text was understood. Writing first
 * seeks an entry equal to the value, and for flag sets then assembles the value from several
 * entries.
 */
#include "common/commoncore/tvLibEnumValueType.h"

#include "common/commoncore/tvStringUtil.h"

#include <cstring>

namespace CommonCore
{
namespace
{
// Copies [begin, end) without its blanks into name; false when the result
// would not fit.
bool copyWithoutBlanks(const char* begin, const char* end, char (&name)[tvLibEnumType::c_maxNameLength + 1])
{
    uint32_t length = 0;
    for (const char* c = begin; c != end; ++c)
    {
        if (tvStringUtil::isBlankByte(*c))
            continue;
        // The limit counts the bytes kept, not the blanks skipped, and leaves the last byte of the
        // buffer for the terminator. On failure name is left unterminated and must not be read.
        if (length == tvLibEnumType::c_maxNameLength)
            return false;
        name[length++] = *c;
    }
    name[length] = '\0';
    return true;
}

uint32_t bitCount(uint32_t value)
{
    uint32_t count = 0;
    // Each step clears the lowest set bit, so 12 (binary 1100) becomes 8, then 0, and counts 2.
    for (; value != 0; value &= value - 1)
        ++count;
    return count;
}
} // namespace

bool tvLibFindEnumValue(const tvEnumDesc<uint32_t>* table, const char* name, uint32_t& value)
{
    if (table == nullptr || name == nullptr)
        return false;
    // The exact pass covers the whole table before case is ignored: with entries "on" and "ON",
    // the name "ON" finds the second one.
    for (const tvEnumDesc<uint32_t>* entry = table; entry->m_name != nullptr; ++entry)
    {
        if (std::strcmp(entry->m_name, name) == 0)
        {
            value = entry->m_value;
            return true;
        }
    }
    for (const tvEnumDesc<uint32_t>* entry = table; entry->m_name != nullptr; ++entry)
    {
        if (tvStringUtil::isEqualI(entry->m_name, name))
        {
            value = entry->m_value;
            return true;
        }
    }
    return false;
}

int32_t tvLibEnumType::parseText(const char* text, void* value) const
{
    if (text == nullptr)
        return TV_LIB_VALUE_NO_TEXT;
    char name[c_maxNameLength + 1];
    uint32_t parsed = 0;
    if (!m_flagSet)
    {
        const char* end = text + std::strlen(text);
        // The && keeps an unterminated name from being looked up when the copy fails. The second
        // lookup serves table names that contain blanks themselves.
        const bool found = (copyWithoutBlanks(text, end, name) && tvLibFindEnumValue(m_table, name, parsed)) ||
                           tvLibFindEnumValue(m_table, text, parsed);
        if (!found)
            return TV_LIB_VALUE_NOT_CONVERTIBLE;
        *static_cast<uint32_t*>(value) = parsed;
        return TV_LIB_VALUE_OK;
    }
    const char* cursor = text;
    while (true)
    {
        const char* end = cursor;
        while (*end != '\0' && *end != '|')
            ++end;
        if (!copyWithoutBlanks(cursor, end, name))
            return TV_LIB_VALUE_NOT_CONVERTIBLE;
        // Skipping empty parts lets "A||B", a trailing bar and a blank text through. With A = 1
        // and B = 4, "A | B" gives 5.
        if (name[0] != '\0')
        {
            uint32_t flag = 0;
            if (!tvLibFindEnumValue(m_table, name, flag))
                return TV_LIB_VALUE_NOT_CONVERTIBLE;
            parsed |= flag;
        }
        if (*end == '\0')
            break;
        cursor = end + 1;
    }
    *static_cast<uint32_t*>(value) = parsed;
    return TV_LIB_VALUE_OK;
}

bool tvLibEnumType::formatText(const void* value, tvString& text) const
{
    const uint32_t stored = *static_cast<const uint32_t*>(value);
    text.clear();
    if (m_table == nullptr)
        return false;
    for (const tvEnumDesc<uint32_t>* entry = m_table; entry->m_name != nullptr; ++entry)
    {
        if (entry->m_value == stored)
        {
            text += entry->m_name;
            return true;
        }
    }
    if (!m_flagSet)
        return false;
    // The widest entry that fits in what is left, until nothing is left.
    uint32_t left = stored;
    // An unnamed 0 skips the loop and is written as an empty text, which parseText reads back as
    // 0. With AB = 3 and C = 4, the value 7 takes AB first, leaves 4, then takes C: "AB|C".
    while (left != 0)
    {
        const tvEnumDesc<uint32_t>* best = nullptr;
        for (const tvEnumDesc<uint32_t>* entry = m_table; entry->m_name != nullptr; ++entry)
        {
            const uint32_t flags = entry->m_value;
            // An entry may not bring in a bit the value lacks, and must cover at least one bit
            // still left. The second condition makes every round clear a bit, so the loop ends.
            if (flags == 0 || (flags & ~stored) != 0 || (flags & left) == 0)
                continue;
            // Only bits still left count towards the width; on a tie the earlier entry stays.
            if (best == nullptr || bitCount(flags & left) > bitCount(best->m_value & left))
                best = entry;
        }
        if (best == nullptr)
        {
            text.clear();
            return false;
        }
        if (left != stored)
            text += "|";
        text += best->m_name;
        left &= ~best->m_value;
    }
    return true;
}

} // namespace CommonCore
