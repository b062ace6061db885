// tvUniString.h
// tvUniString is the text shown to the player (localisation, dates, GUI):
// 16-bit units (char16_t, never the platform's wchar_t), with tvString's
// fields and exact growth, lengths and sizes counted in units. Its buffers
// always come from the general heap (tag "W_String"). Unlike tvString, a
// string built from an empty wide text holds a lone terminator (length 1):
// only a null argument gives a null string.
#pragma once

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvMemory.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace CommonCore
{
// The size in units of the buffer that tvUniString::format writes into.
constexpr uint32_t TV_UNISTRING_FORMAT_BUFFER = 1024;

class tvUniString
{
public:
    tvUniString() = default;
    // A null text gives a null string; any other, wcslen + 1 units.
    tvUniString(const char16_t* text) { assignText(text); }
    // Copies length and buffer size as they are (a buffer whenever the source
    // has one, even a cleared one).
    tvUniString(const tvUniString& other) { copyFrom(other); }
    tvUniString(tvUniString&& other) noexcept
        : m_text(other.m_text), m_length(other.m_length), m_bufferSize(other.m_bufferSize)
    {
        other.makeNull();
    }
    ~tvUniString() { destroy(); }

    tvUniString& operator=(const tvUniString& other)
    {
        if (m_text != other.m_text)
        {
            destroy();
            copyFrom(other);
        }
        return *this;
    }
    tvUniString& operator=(tvUniString&& other) noexcept
    {
        if (this != &other)
        {
            destroy();
            m_text = other.m_text;
            m_length = other.m_length;
            m_bufferSize = other.m_bufferSize;
            other.makeNull();
        }
        return *this;
    }
    tvUniString& operator=(const char16_t* text)
    {
        if (text != m_text)
            assignText(text);
        return *this;
    }

    // Buffer of units 16-bit units from the general heap; null on failure.
    static char16_t* s_internalAllocate(uint32_t units)
    {
        return static_cast<char16_t*>(memoryAlloc(uint64_t(units) * sizeof(char16_t), __FILE__, __LINE__, "W_String"));
    }
    // Null is ignored.
    static void s_internalFree(char16_t* buffer)
    {
        if (buffer != nullptr)
            memoryFree(buffer, __FILE__, __LINE__);
    }

    // The text, or null for a null string.
    const char16_t* c_str() const { return m_text; }
    char16_t* getBuffer() { return m_text; }
    // No range check: the index must lie inside the buffer.
    char16_t& operator[](uint32_t index) { return m_text[index]; }
    const char16_t& operator[](uint32_t index) const { return m_text[index]; }
    // Units without the terminator.
    uint32_t len() const { return m_length != 0 ? m_length - 1 : 0; }
    // Units including the terminator; 0 when the string holds no text.
    uint32_t getLength() const { return m_length; }
    uint32_t getBufsize() const { return m_bufferSize; }
    bool empty() const { return m_length <= 1; }
    bool isEmpty() const { return m_length <= 1; }

    // Frees the buffer and makes the string null.
    void destroy()
    {
        s_internalFree(m_text);
        makeNull();
    }
    // Keeps the buffer and empties the text.
    void clear()
    {
        m_length = 0;
        if (m_text != nullptr)
            m_text[0] = 0;
    }
    void reset() { clear(); }

    // count units of text (fewer when text ends sooner) in a buffer of
    // count + 1 units, also for a count of 0; a null text gives a null string.
    void copy(const char16_t* text, uint32_t count)
    {
        if (text == nullptr)
        {
            destroy();
            return;
        }
        const uint32_t copied = static_cast<uint32_t>(tvWcsnlen(text, count));
        char16_t* buffer = s_internalAllocate(count + 1);
        if (buffer == nullptr)
            return;
        std::memmove(buffer, text, copied * sizeof(char16_t));
        buffer[copied] = 0;
        adoptBuffer(buffer, count + 1);
        m_length = copied + 1;
    }

    // When length already reaches n: true, nothing changes. Otherwise moves the
    // text into a buffer of exactly n units; false when the allocation failed
    // (string unchanged).
    bool internalReserve(uint32_t n)
    {
        if (m_length >= n)
            return true;
        char16_t* buffer = s_internalAllocate(n);
        if (buffer == nullptr)
            return false;
        if (m_length != 0)
            std::memcpy(buffer, m_text, m_length * sizeof(char16_t));
        else
            buffer[0] = 0; // a cleared text must stay a valid empty text
        adoptBuffer(buffer, n);
        return true;
    }
    // internalReserve unless n already is the buffer size.
    bool reserve(uint32_t n) { return n == m_bufferSize || internalReserve(n); }
    // Makes the string n units long; units past the old end are left as the
    // buffer held them. False when the buffer could not grow.
    bool resize(uint32_t n)
    {
        if (n + 1 > m_bufferSize && !internalReserve(n + 1))
            return false;
        m_length = n + 1;
        m_text[n] = 0;
        return true;
    }
    // Sets the length to n units and terminates there; ignored when the
    // buffer has no room for n + 1 units.
    void forceLen(uint32_t n)
    {
        if (m_text == nullptr || n >= m_bufferSize)
            return;
        m_length = n + 1;
        m_text[n] = 0;
    }

    // Appends count units of text, growing the buffer to the exact size.
    void peq(const char16_t* text, uint32_t count)
    {
        if (count == 0 || text == nullptr)
            return;
        const uint32_t needed = m_length + count + (m_length == 0 ? 1 : 0);
        if (m_bufferSize < needed)
        {
            // Appending a piece of this very string: find it again after the move.
            const bool ownText = contains(text);
            const size_t offset = ownText ? static_cast<size_t>(text - m_text) : 0;
            if (!internalReserve(needed))
                return;
            if (ownText)
                text = m_text + offset;
        }
        const uint32_t position = m_length != 0 ? m_length - 1 : 0;
        std::memmove(m_text + position, text, count * sizeof(char16_t));
        m_text[position + count] = 0;
        m_length = position + count + 1;
    }
    // A null text appends the 12 characters "NULL Pointer", so a missing text
    // shows up on screen instead of vanishing.
    tvUniString& operator+=(const char16_t* text)
    {
        if (text == nullptr)
            text = u"NULL Pointer";
        peq(text, static_cast<uint32_t>(tvWcslen(text)));
        return *this;
    }
    tvUniString& operator+=(const tvUniString& other)
    {
        peq(other.m_text, other.len());
        return *this;
    }

    // Inserts text before position (clamped to the end) into a new buffer of
    // exactly the new length; a null text inserts nothing.
    void insert(uint32_t position, const char16_t* text)
    {
        if (text == nullptr)
            return;
        const uint32_t count = static_cast<uint32_t>(tvWcslen(text));
        if (count == 0)
            return;
        const uint32_t oldLength = len();
        if (position > oldLength)
            position = oldLength;
        const uint32_t newSize = oldLength + count + 1;
        char16_t* buffer = s_internalAllocate(newSize);
        if (buffer == nullptr)
            return;
        if (position != 0)
            std::memcpy(buffer, m_text, position * sizeof(char16_t));
        std::memcpy(buffer + position, text, count * sizeof(char16_t));
        if (oldLength != position)
            std::memcpy(buffer + position + count, m_text + position, (oldLength - position) * sizeof(char16_t));
        buffer[newSize - 1] = 0;
        adoptBuffer(buffer, newSize);
        m_length = newSize;
    }
    // Removes count units at position; the count is clamped to the end.
    void remove(uint32_t position, uint32_t count)
    {
        const uint32_t length = len();
        if (position >= length || count == 0)
            return;
        if (count > length - position)
            count = length - position;
        std::memmove(m_text + position, m_text + position + count, (m_length - position - count) * sizeof(char16_t));
        m_length -= count;
    }

    // printf-style wide formatting (see tvVsnwprintf); the result is cut at
    // 1023 units.
    tvUniString& format(const char16_t* formatText, ...)
    {
        va_list args;
        va_start(args, formatText);
        formatV(formatText, args);
        va_end(args);
        return *this;
    }
    tvUniString& formatV(const char16_t* formatText, va_list args)
    {
        char16_t buffer[TV_UNISTRING_FORMAT_BUFFER];
        tvVsnwprintf(buffer, TV_UNISTRING_FORMAT_BUFFER, formatText, args);
        assignText(buffer);
        return *this;
    }

    // With buffers on both sides: equal lengths and units. Otherwise equal
    // only when neither has a buffer.
    bool operator==(const tvUniString& other) const
    {
        if (m_text != nullptr && other.m_text != nullptr)
            return m_length == other.m_length && std::memcmp(m_text, other.m_text, m_length * sizeof(char16_t)) == 0;
        return m_text == nullptr && other.m_text == nullptr;
    }
    // Unit-wise when both are non-null; otherwise equal only when both are null.
    bool operator==(const char16_t* text) const
    {
        if (m_text != nullptr && text != nullptr)
            return tvWcscmp(m_text, text) == 0;
        return m_text == nullptr && text == nullptr;
    }

private:
    void makeNull()
    {
        m_text = nullptr;
        m_length = 0;
        m_bufferSize = 0;
    }
    void adoptBuffer(char16_t* buffer, uint32_t size)
    {
        s_internalFree(m_text);
        m_text = buffer;
        m_bufferSize = size;
    }
    bool contains(const char16_t* pointer) const
    {
        const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
        const uintptr_t begin = reinterpret_cast<uintptr_t>(m_text);
        return m_text != nullptr && p >= begin && p < begin + uintptr_t(m_bufferSize) * sizeof(char16_t);
    }
    // The text's buffer is filled before the old one goes, so a text inside
    // this string's own buffer is still readable while it is copied.
    void assignText(const char16_t* text)
    {
        if (text == nullptr)
        {
            destroy();
            return;
        }
        const uint32_t size = static_cast<uint32_t>(tvWcslen(text)) + 1;
        char16_t* buffer = s_internalAllocate(size);
        if (buffer == nullptr)
            return;
        std::memmove(buffer, text, size * sizeof(char16_t));
        adoptBuffer(buffer, size);
        m_length = size;
    }
    void copyFrom(const tvUniString& other)
    {
        makeNull();
        if (other.m_bufferSize == 0 || other.m_text == nullptr)
            return;
        m_text = s_internalAllocate(other.m_bufferSize);
        if (m_text == nullptr)
            return;
        const uint32_t units = other.m_length != 0 ? other.m_length : 1;
        std::memcpy(m_text, other.m_text, units * sizeof(char16_t));
        m_length = other.m_length;
        m_bufferSize = other.m_bufferSize;
    }

    char16_t* m_text = nullptr;
    uint32_t m_length = 0;
    uint32_t m_bufferSize = 0;
};

// Three fields in this order: text, length, buffer size (in units).
static_assert(sizeof(tvUniString) == sizeof(char16_t*) + 2 * sizeof(uint32_t));

} // namespace CommonCore
