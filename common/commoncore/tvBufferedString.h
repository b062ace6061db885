// tvBufferedString.h
// tvBufferedString<N> is an 8-bit string that keeps texts of up to N bytes
// (terminator included) in an inline buffer and only longer ones on the heap,
// chosen as tvString chooses. Everything else behaves as tvString. Moving a
// string whose text is inline copies the characters, so the pointer of a
// moved-to string never aims into another object.
#pragma once

#include "common/commoncore/tvString.h"

namespace CommonCore
{
template <uint32_t N>
class tvBufferedString : public tvStringBase<tvBufferedString<N>>
{
    static_assert(N > 0, "a buffered string needs an inline buffer");
    using Base = tvStringBase<tvBufferedString<N>>;

public:
    // Texts of up to this many bytes, terminator included, stay inline.
    static constexpr uint32_t c_inlineSize = N;

    tvBufferedString() = default;
    tvBufferedString(const char* text) { this->initFromText(text); }
    tvBufferedString(const char* text, uint32_t count) { this->copy(text, count); }
    tvBufferedString(const tvBufferedString& other) { this->copyFrom(other); }
    tvBufferedString(tvBufferedString&& other) noexcept { this->moveFrom(other); }
    explicit tvBufferedString(const tvString& other) { this->copyFrom(other); }
    ~tvBufferedString() { this->destroy(); }

    tvBufferedString& operator=(const tvBufferedString& other)
    {
        if (this->m_text == other.m_text)
            return *this;
        this->destroy();
        this->copyFrom(other);
        return *this;
    }
    tvBufferedString& operator=(tvBufferedString&& other) noexcept
    {
        if (this == &other)
            return *this;
        this->destroy();
        this->moveFrom(other);
        return *this;
    }
    tvBufferedString& operator=(const char* text)
    {
        this->assignText(text);
        return *this;
    }

    // True while the text lives in the inline buffer.
    bool isInline() const { return this->m_text == m_inlineBuffer; }

private:
    friend Base;
    char* inlineStorage() { return m_inlineBuffer; }

    char m_inlineBuffer[N];
};

} // namespace CommonCore
