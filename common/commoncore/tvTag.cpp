/*
 * Pairs a text with a checksum of it, so that comparisons can test one number before the
 * characters. Assigning raw text, copy and format store the text first and then call updateCRC;
 * copying and moving a tag carry the stored value along. The two must always change together, or
 * equal texts would compare as different.
 */
#include "common/commoncore/tvTag.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvStringUtil.h"

#include <cstdarg>
#include <cstring>

namespace CommonCore
{
tvTag& tvTag::operator=(const tvTag& other)
{
    if (this != &other)
    {
        m_text = other.m_text;
        m_crc = other.m_crc;
    }
    return *this;
}

tvTag& tvTag::operator=(tvTag&& other) noexcept
{
    if (this != &other)
    {
        m_text = static_cast<tvString&&>(other.m_text);
        m_crc = other.m_crc;
        // The source ends with the same checksum that clear sets.
        other.m_crc = 0;
    }
    return *this;
}

tvTag& tvTag::operator=(const char* text)
{
    m_text = text;
    updateCRC();
    return *this;
}

void tvTag::clear()
{
    m_text.clear();
    m_crc = 0;
}

void tvTag::copy(const char* text, uint32_t count)
{
    m_text.copy(text, count);
    updateCRC();
}

uint32_t tvTag::format(const char* pattern, ...)
{
    char buffer[TV_STRING_FORMAT_BUFFER];
    va_list args;
    va_start(args, pattern);
    tvVsnprintf(buffer, sizeof(buffer), pattern, args);
    va_end(args);
    m_text = buffer;
    updateCRC();
    return m_crc;
}

bool tvTag::isEqual(const tvTag& other) const
{
    if (m_crc != other.m_crc)
        return false;
    return m_text == other.m_text;
}

bool tvTag::operator<(const tvTag& other) const
{
    // Orders by checksum, then length, then characters, which is quick but not alphabetical;
    // compareAlphabetically gives that order.
    if (m_crc != other.m_crc)
        return m_crc < other.m_crc;
    if (len() != other.len())
        return len() < other.len();
    const char* a = c_str();
    const char* b = other.c_str();
    // A null text sorts before any other and two nulls are equal, which keeps the order
    // consistent.
    if (a == nullptr || b == nullptr)
        return a == nullptr && b != nullptr;
    return std::strcmp(a, b) < 0;
}

bool tvTag::compareAlphabetically(const tvTag& other) const
{
    const char* a = c_str();
    const char* b = other.c_str();
    if (a == nullptr || b == nullptr)
        return a == nullptr && b != nullptr;
    return std::strcmp(a, b) < 0;
}

bool tvTagReference::equals(const char* text, uint32_t crc) const
{
    return m_crc == crc && tvStringUtil::isEqual(m_text, text);
}

bool tvLibTag::operator==(const tvTag& tag) const
{
    return m_crc == tag.getCRC() && tvStringUtil::isEqual(m_text, tag.c_str());
}
} // namespace CommonCore
