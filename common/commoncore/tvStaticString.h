// tvStaticString.h
// tvStaticString<N> is a fixed array of N characters and a terminator, for
// fixed-width identifiers inside records: no heap, no length field. Longer
// texts are cut to N characters; its text is always a valid, possibly empty,
// C string (never null).
#pragma once

#include <cstdint>
#include <cstring>

namespace CommonCore
{
template <uint32_t N>
class tvStaticString
{
    static_assert(N > 0, "a static string needs room for at least one character");

public:
    tvStaticString() { m_text[0] = 0; }
    tvStaticString(const char* text) { assign(text); }
    tvStaticString& operator=(const char* text)
    {
        assign(text);
        return *this;
    }

    // Copies at most N characters and terminates; null stores the empty text.
    void assign(const char* text)
    {
        if (text == nullptr)
        {
            m_text[0] = 0;
            return;
        }
        const size_t count = strnlen(text, N);
        std::memmove(m_text, text, count);
        m_text[count] = 0;
    }
    void clear() { m_text[0] = 0; }

    const char* c_str() const { return m_text; }
    operator const char*() const { return m_text; }
    char* getBuffer() { return m_text; }
    // The fixed capacity in characters, without the terminator.
    static constexpr uint32_t capacity() { return N; }
    uint32_t len() const { return static_cast<uint32_t>(strnlen(m_text, N)); }
    bool empty() const { return m_text[0] == 0; }
    bool isEmpty() const { return m_text[0] == 0; }

    // Byte-wise equality; a null text equals only the empty text.
    bool operator==(const char* text) const { return std::strcmp(m_text, text != nullptr ? text : "") == 0; }
    template <uint32_t M>
    bool operator==(const tvStaticString<M>& other) const
    {
        return std::strcmp(m_text, other.c_str()) == 0;
    }
    // Unsigned byte order.
    bool operator<(const char* text) const { return std::strcmp(m_text, text != nullptr ? text : "") < 0; }

private:
    char m_text[N + 1];
};

} // namespace CommonCore
