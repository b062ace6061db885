// tvString.h
// tvString is the engine's 8-bit text type (names, paths, keys, messages); it
// never shares its buffer, and buffers below 1024 bytes come from the string
// heap ("String"), larger ones from the general heap ("StringLarge"). Growth
// is exact, and an empty string is usually null: c_str() may return null, so
// callers that pass it on must test for that.
#pragma once

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvMemory.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace CommonCore
{
// Buffers of fewer bytes than this come from the string heap; the string
// heap's small blocks are only meant for short names.
constexpr uint32_t TV_STRING_HEAP_LIMIT = 1024;

// The size of the buffer that format() writes into (at most one less than
// this many characters are kept).
constexpr uint32_t TV_STRING_FORMAT_BUFFER = 1024;

// The 8-bit string algorithms, written once for tvString and for
// tvBufferedString<N>. Derived names its inline buffer (c_inlineSize bytes
// at inlineStorage(), 0 and null for none); the fields are those of tvString:
// the text (or null), the length including the terminator (0 for no text) and
// the size of the buffer, which also decides the heap it goes back to.
//
// Empty states: null (no buffer), cleared (buffer kept, length 0) and
// allocated empty (a lone terminator, length 1); empty() is true for all.
template <typename Derived>
class tvStringBase
{
public:
    // Buffer of size bytes from the heap that the size selects; null on failure.
    static char* s_internalAllocate(uint32_t size);
    // Returns a buffer to the heap that its size selects; null is ignored.
    static void s_internalFree(char* buffer, uint32_t size);

    // The text, or null for a null string.
    const char* c_str() const { return m_text; }
    operator const char*() const { return m_text; }
    char* getBuffer() { return m_text; }
    // No range check: the index must lie inside the buffer.
    char& operator[](uint32_t index) { return m_text[index]; }
    const char& operator[](uint32_t index) const { return m_text[index]; }

    // Characters without the terminator.
    uint32_t len() const { return m_length != 0 ? m_length - 1 : 0; }
    // Characters including the terminator; 0 when the string holds no text.
    uint32_t getLength() const { return m_length; }
    uint32_t getBufsize() const { return m_bufferSize; }
    bool empty() const { return m_length <= 1; }
    bool isEmpty() const { return m_length <= 1; }

    // Frees the buffer and makes the string null.
    void destroy();
    // Keeps the buffer and empties the text.
    void clear();
    void reset() { clear(); }
    // Replaces the text with count characters of text (fewer when text ends
    // sooner); a null text or a count of 0 gives a null string.
    void copy(const char* text, uint32_t count);
    // Sets the length to n characters and terminates there. Ignored when the
    // buffer has no room for n + 1 bytes.
    void forceLen(uint32_t n);
    // Moves the text into a buffer of exactly n bytes unless n equals the
    // current buffer size. False when the allocation failed (string unchanged).
    bool reserve(uint32_t n);
    // Makes the string n characters long; the characters past the old end are
    // left as the buffer held them. False when the buffer could not grow.
    bool resize(uint32_t n);

    // Appends count characters of text, growing the buffer to the exact size.
    void peq(const char* text, uint32_t count);
    template <typename Other>
    Derived& operator+=(const tvStringBase<Other>& other)
    {
        peq(other.m_text, other.len());
        return derived();
    }
    // A null text appends nothing.
    Derived& operator+=(const char* text);
    // Appends the decimal form of value.
    Derived& operator+=(int32_t value);
    // A char would silently append its decimal code: append a text instead.
    template <typename T>
    requires std::is_same_v<T, char> Derived& operator+=(T) = delete;
    // Appends the characters from first up to, not including, last.
    void append(const char* first, const char* last);
    // Inserts text before position (clamped to the end); a null text inserts
    // nothing.
    void insert(uint32_t position, const char* text);
    // Removes count characters at position; the count is clamped to the end.
    void remove(uint32_t position, uint32_t count);
    void replace(char from, char to);
    // Replaces every occurrence of pattern; inserted text is not searched
    // again. An empty pattern changes nothing; a null replacement removes.
    void replace(const char* pattern, const char* replacement);
    // printf-style (see tvVsnprintf); the result is cut at 1023 characters.
    Derived& format(const char* formatText, ...);
    Derived& formatV(const char* formatText, va_list args);

    // Searches answer -1 when nothing is found, the string is empty or start
    // is not below len().
    int32_t indexOf(char c, int32_t start = 0) const;
    int32_t indexOf(const char* text, int32_t start = 0) const;
    int32_t indexOfAny(const char* set, int32_t start = 0) const;
    int32_t lastIndexOf(char c) const;
    // Occurrences may overlap: "aa" in "aaa" is found at 1.
    int32_t lastIndexOf(const char* text) const;
    int32_t lastIndexOfAny(const char* set) const;

    // With buffers on both sides: equal lengths and bytes. Otherwise equal
    // only when neither has a buffer.
    template <typename Other>
    bool operator==(const tvStringBase<Other>& other) const
    {
        if (m_text != nullptr && other.m_text != nullptr)
            return m_length == other.m_length && std::memcmp(m_text, other.m_text, m_length) == 0;
        return m_text == nullptr && other.m_text == nullptr;
    }
    // Byte-wise when both are non-null; otherwise equal only when both are
    // null (a null string differs from "", a cleared one equals it).
    bool operator==(const char* text) const { return equals(text); }
    bool equals(const char* text) const;
    // Unsigned byte order; a null string is less than every non-null text.
    bool operator<(const char* text) const;
    // The comparisons above, ignoring ASCII case.
    template <typename Other>
    bool equalsI(const tvStringBase<Other>& other) const
    {
        if (m_text != nullptr && other.m_text != nullptr)
            return m_length == other.m_length && s_equalBytesI(m_text, other.m_text, m_length);
        return m_text == nullptr && other.m_text == nullptr;
    }
    bool equalsI(const char* text) const;

    // False when either side is null.
    bool startWith(const char* prefix) const;
    bool startWithI(const char* prefix) const;
    // Compares the first min(len(), strlen(text)) characters, so a string
    // that is itself a prefix of text also matches. False when either is null.
    bool prefixEquals(const char* text) const;
    bool prefixEqualsI(const char* text) const;
    // False when either is null or the suffix is longer than the string.
    bool endWith(const char* suffix) const;
    bool endWithI(const char* suffix) const;

protected:
    template <typename>
    friend class tvStringBase;

    tvStringBase() = default;
    ~tvStringBase() = default;

    // When length already reaches n: true, nothing changes. Otherwise moves the
    // text into a buffer of exactly n bytes (which may be smaller than the
    // current one); false when the allocation failed (string unchanged).
    bool internalReserve(uint32_t n);

    // Construction and assignment, shared by the derived classes.
    void initFromText(const char* text);
    void assignText(const char* text);
    template <typename Other>
    void copyFrom(const tvStringBase<Other>& other);
    void moveFrom(Derived& other);

    static bool s_equalBytesI(const char* a, const char* b, uint32_t count);

    char* m_text = nullptr;
    uint32_t m_length = 0;
    uint32_t m_bufferSize = 0;

private:
    Derived& derived() { return static_cast<Derived&>(*this); }
    bool isInlineBuffer(const char* buffer) { return buffer != nullptr && buffer == derived().inlineStorage(); }
    // The inline buffer when size fits there, else a heap buffer.
    char* allocateBuffer(uint32_t size);
    void releaseBuffer(char* buffer, uint32_t size);
    // Frees the old buffer unless it is newBuffer, and takes newBuffer.
    void adoptBuffer(char* newBuffer, uint32_t newSize);
    void makeNull();
    bool contains(const char* pointer) const;
};

// The heap-only 8-bit string.
class tvString : public tvStringBase<tvString>
{
public:
    // No inline buffer: every text lives on a heap.
    static constexpr uint32_t c_inlineSize = 0;

    tvString() = default;
    // Null when text is null or "", else a buffer of exactly strlen + 1 bytes.
    tvString(const char* text) { initFromText(text); }
    tvString(const char* text, uint32_t count) { copy(text, count); }
    // A source without a non-empty text gives a null copy.
    tvString(const tvString& other) { copyFrom(other); }
    tvString(tvString&& other) noexcept { moveFrom(other); }
    ~tvString() { destroy(); }

    tvString& operator=(const tvString& other);
    tvString& operator=(tvString&& other) noexcept;
    tvString& operator=(const char* text)
    {
        assignText(text);
        return *this;
    }

private:
    friend class tvStringBase<tvString>;
    static char* inlineStorage() { return nullptr; }
};

// ---------------------------------------------------------------------------

template <typename Derived>
char* tvStringBase<Derived>::s_internalAllocate(uint32_t size)
{
    if (size < TV_STRING_HEAP_LIMIT)
        return memoryStringAlloc(size, __FILE__, __LINE__, "String");
    return static_cast<char*>(memoryAlloc(size, __FILE__, __LINE__, "StringLarge"));
}

template <typename Derived>
void tvStringBase<Derived>::s_internalFree(char* buffer, uint32_t size)
{
    if (buffer == nullptr)
        return;
    if (size < TV_STRING_HEAP_LIMIT)
        memoryStringFree(buffer, __FILE__, __LINE__);
    else
        memoryFree(buffer, __FILE__, __LINE__);
}

template <typename Derived>
char* tvStringBase<Derived>::allocateBuffer(uint32_t size)
{
    if (size != 0 && size <= Derived::c_inlineSize)
        return derived().inlineStorage();
    return s_internalAllocate(size);
}

template <typename Derived>
void tvStringBase<Derived>::releaseBuffer(char* buffer, uint32_t size)
{
    if (buffer != nullptr && !isInlineBuffer(buffer))
        s_internalFree(buffer, size);
}

template <typename Derived>
void tvStringBase<Derived>::adoptBuffer(char* newBuffer, uint32_t newSize)
{
    if (m_text != newBuffer)
        releaseBuffer(m_text, m_bufferSize);
    m_text = newBuffer;
    m_bufferSize = newSize;
}

template <typename Derived>
void tvStringBase<Derived>::makeNull()
{
    m_text = nullptr;
    m_length = 0;
    m_bufferSize = 0;
}

template <typename Derived>
bool tvStringBase<Derived>::contains(const char* pointer) const
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(m_text);
    return m_text != nullptr && p >= begin && p < begin + m_bufferSize;
}

template <typename Derived>
void tvStringBase<Derived>::initFromText(const char* text)
{
    if (text == nullptr || text[0] == 0)
        return;
    const uint32_t size = static_cast<uint32_t>(std::strlen(text)) + 1;
    m_text = allocateBuffer(size);
    if (m_text == nullptr)
        return;
    std::memcpy(m_text, text, size);
    m_length = size;
    m_bufferSize = size;
}

template <typename Derived>
void tvStringBase<Derived>::assignText(const char* text)
{
    if (text == m_text)
        return;
    if (text == nullptr || text[0] == 0)
    {
        destroy();
        return;
    }
    // The new buffer is filled before the old one goes, so a text that lies
    // inside this string's own buffer is still readable while it is copied.
    const uint32_t size = static_cast<uint32_t>(std::strlen(text)) + 1;
    char* buffer = allocateBuffer(size);
    if (buffer == nullptr)
        return;
    std::memmove(buffer, text, size);
    adoptBuffer(buffer, size);
    m_length = size;
}

template <typename Derived>
template <typename Other>
void tvStringBase<Derived>::copyFrom(const tvStringBase<Other>& other)
{
    if (other.m_text == nullptr || other.m_length == 0 || other.m_text[0] == 0)
    {
        makeNull();
        return;
    }
    m_text = allocateBuffer(other.m_length);
    if (m_text == nullptr)
    {
        makeNull();
        return;
    }
    std::memcpy(m_text, other.m_text, other.m_length);
    m_length = other.m_length;
    m_bufferSize = other.m_length;
}

template <typename Derived>
void tvStringBase<Derived>::moveFrom(Derived& other)
{
    if (other.isInlineBuffer(other.m_text))
    {
        // Taking the pointer would leave it aiming into the source's own
        // inline buffer: copy the contents into ours instead.
        m_text = derived().inlineStorage();
        std::memcpy(m_text, other.m_text, other.m_bufferSize);
        if (other.m_length == 0)
            m_text[0] = 0;
    }
    else
        m_text = other.m_text;
    m_length = other.m_length;
    m_bufferSize = other.m_bufferSize;
    other.makeNull();
}

template <typename Derived>
void tvStringBase<Derived>::destroy()
{
    releaseBuffer(m_text, m_bufferSize);
    makeNull();
}

template <typename Derived>
void tvStringBase<Derived>::clear()
{
    m_length = 0;
    if (m_text != nullptr)
        m_text[0] = 0;
}

template <typename Derived>
void tvStringBase<Derived>::copy(const char* text, uint32_t count)
{
    if (text == nullptr || count == 0)
    {
        destroy();
        return;
    }
    // Reads stop at the source's terminator, so a count beyond a short text
    // never reads past it.
    const uint32_t copied = static_cast<uint32_t>(strnlen(text, count));
    char* buffer = allocateBuffer(count + 1);
    if (buffer == nullptr)
        return;
    std::memmove(buffer, text, copied);
    buffer[copied] = 0;
    adoptBuffer(buffer, count + 1);
    m_length = copied + 1;
}

template <typename Derived>
void tvStringBase<Derived>::forceLen(uint32_t n)
{
    if (m_text == nullptr || n >= m_bufferSize)
        return;
    m_length = n + 1;
    m_text[n] = 0;
}

template <typename Derived>
bool tvStringBase<Derived>::internalReserve(uint32_t n)
{
    if (m_length >= n)
        return true;
    char* buffer = allocateBuffer(n);
    if (buffer == nullptr)
        return false;
    if (buffer != m_text)
    {
        if (m_length != 0)
            std::memcpy(buffer, m_text, m_length);
        else
            buffer[0] = 0; // a cleared text must stay a valid empty text
    }
    adoptBuffer(buffer, n);
    return true;
}

template <typename Derived>
bool tvStringBase<Derived>::reserve(uint32_t n)
{
    if (n == m_bufferSize)
        return true;
    return internalReserve(n);
}

template <typename Derived>
bool tvStringBase<Derived>::resize(uint32_t n)
{
    if (n + 1 > m_bufferSize && !internalReserve(n + 1))
        return false;
    m_length = n + 1;
    m_text[n] = 0;
    return true;
}

template <typename Derived>
void tvStringBase<Derived>::peq(const char* text, uint32_t count)
{
    if (count == 0 || text == nullptr)
        return;
    const uint32_t needed = m_length + count + (m_length == 0 ? 1 : 0);
    if (m_bufferSize < needed)
    {
        // Appending a piece of this very string: find it again after the move.
        const bool ownText = contains(text);
        const uintptr_t offset = ownText ? reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(m_text) : 0;
        if (!internalReserve(needed))
            return;
        if (ownText)
            text = m_text + offset;
    }
    const uint32_t position = m_length != 0 ? m_length - 1 : 0;
    std::memmove(m_text + position, text, count);
    m_text[position + count] = 0;
    m_length = position + count + 1;
}

template <typename Derived>
Derived& tvStringBase<Derived>::operator+=(const char* text)
{
    if (text != nullptr)
        peq(text, static_cast<uint32_t>(std::strlen(text)));
    return derived();
}

template <typename Derived>
Derived& tvStringBase<Derived>::operator+=(int32_t value)
{
    char digits[16];
    const int32_t count = tvSnprintf(digits, sizeof(digits), "%d", value);
    if (count > 0)
        peq(digits, static_cast<uint32_t>(count));
    return derived();
}

template <typename Derived>
void tvStringBase<Derived>::append(const char* first, const char* last)
{
    if (first != nullptr && last > first)
        peq(first, static_cast<uint32_t>(last - first));
}

template <typename Derived>
void tvStringBase<Derived>::insert(uint32_t position, const char* text)
{
    if (text == nullptr || text[0] == 0)
        return;
    const uint32_t count = static_cast<uint32_t>(std::strlen(text));
    const uint32_t oldLength = len();
    if (position > oldLength)
        position = oldLength;
    const uint32_t newSize = oldLength + count + 1;
    char* buffer = allocateBuffer(newSize);
    if (buffer == nullptr)
        return;
    if (buffer == m_text)
    {
        // Growing inside the inline buffer: open the gap in place. A text
        // taken from this buffer is saved first, the gap would move it.
        char saved[Derived::c_inlineSize + 1];
        if (contains(text))
        {
            std::memcpy(saved, text, count);
            text = saved;
        }
        std::memmove(buffer + position + count, buffer + position, oldLength - position + 1);
        std::memcpy(buffer + position, text, count);
    }
    else
    {
        if (position != 0)
            std::memcpy(buffer, m_text, position);
        std::memcpy(buffer + position, text, count);
        if (oldLength != position)
            std::memcpy(buffer + position + count, m_text + position, oldLength - position);
        buffer[newSize - 1] = 0;
    }
    adoptBuffer(buffer, newSize);
    m_length = newSize;
}

template <typename Derived>
void tvStringBase<Derived>::remove(uint32_t position, uint32_t count)
{
    const uint32_t length = len();
    if (position >= length || count == 0)
        return;
    if (count > length - position)
        count = length - position;
    std::memmove(m_text + position, m_text + position + count, m_length - position - count);
    m_length -= count;
}

template <typename Derived>
void tvStringBase<Derived>::replace(char from, char to)
{
    const uint32_t length = len();
    for (uint32_t i = 0; i < length; ++i)
    {
        if (m_text[i] == from)
            m_text[i] = to;
    }
}

template <typename Derived>
void tvStringBase<Derived>::replace(const char* pattern, const char* replacement)
{
    if (pattern == nullptr || pattern[0] == 0 || empty())
        return;
    // Arguments taken from this string would change under the edits: work on
    // private copies of them.
    char* ownPattern = nullptr;
    char* ownReplacement = nullptr;
    const uint32_t patternSize = static_cast<uint32_t>(std::strlen(pattern)) + 1;
    const uint32_t replacementSize = replacement != nullptr ? static_cast<uint32_t>(std::strlen(replacement)) + 1 : 1;
    if (contains(pattern))
    {
        ownPattern = s_internalAllocate(patternSize);
        std::memcpy(ownPattern, pattern, patternSize);
        pattern = ownPattern;
    }
    if (replacement != nullptr && contains(replacement))
    {
        ownReplacement = s_internalAllocate(replacementSize);
        std::memcpy(ownReplacement, replacement, replacementSize);
        replacement = ownReplacement;
    }

    const uint32_t patternLength = patternSize - 1;
    const uint32_t replacementLength = replacementSize - 1;
    int32_t position = 0;
    for (;;)
    {
        const int32_t found = indexOf(pattern, position);
        if (found < 0)
            break;
        remove(static_cast<uint32_t>(found), patternLength);
        insert(static_cast<uint32_t>(found), replacement);
        position = found + static_cast<int32_t>(replacementLength);
        if (position >= static_cast<int32_t>(len()))
            break;
    }
    s_internalFree(ownPattern, patternSize);
    s_internalFree(ownReplacement, replacementSize);
}

template <typename Derived>
Derived& tvStringBase<Derived>::format(const char* formatText, ...)
{
    va_list args;
    va_start(args, formatText);
    formatV(formatText, args);
    va_end(args);
    return derived();
}

template <typename Derived>
Derived& tvStringBase<Derived>::formatV(const char* formatText, va_list args)
{
    char buffer[TV_STRING_FORMAT_BUFFER];
    tvVsnprintf(buffer, sizeof(buffer), formatText, args);
    assignText(buffer);
    return derived();
}

template <typename Derived>
int32_t tvStringBase<Derived>::indexOf(char c, int32_t start) const
{
    const int32_t length = static_cast<int32_t>(len());
    if (start < 0 || start >= length)
        return -1;
    const void* found = std::memchr(m_text + start, c, static_cast<size_t>(length - start));
    return found != nullptr ? static_cast<int32_t>(static_cast<const char*>(found) - m_text) : -1;
}

template <typename Derived>
int32_t tvStringBase<Derived>::indexOf(const char* text, int32_t start) const
{
    if (text == nullptr || start < 0 || start >= static_cast<int32_t>(len()))
        return -1;
    const char* found = std::strstr(m_text + start, text);
    return found != nullptr ? static_cast<int32_t>(found - m_text) : -1;
}

template <typename Derived>
int32_t tvStringBase<Derived>::indexOfAny(const char* set, int32_t start) const
{
    if (set == nullptr || start < 0 || start >= static_cast<int32_t>(len()))
        return -1;
    const char* found = std::strpbrk(m_text + start, set);
    return found != nullptr ? static_cast<int32_t>(found - m_text) : -1;
}

template <typename Derived>
int32_t tvStringBase<Derived>::lastIndexOf(char c) const
{
    for (int32_t i = static_cast<int32_t>(len()) - 1; i >= 0; --i)
    {
        if (m_text[i] == c)
            return i;
    }
    return -1;
}

template <typename Derived>
int32_t tvStringBase<Derived>::lastIndexOf(const char* text) const
{
    if (text == nullptr)
        return -1;
    const int32_t length = static_cast<int32_t>(len());
    int32_t last = -1;
    for (int32_t position = 0; position < length;)
    {
        const char* found = std::strstr(m_text + position, text);
        if (found == nullptr)
            break;
        last = static_cast<int32_t>(found - m_text);
        position = last + 1;
    }
    return last;
}

template <typename Derived>
int32_t tvStringBase<Derived>::lastIndexOfAny(const char* set) const
{
    if (set == nullptr)
        return -1;
    for (int32_t i = static_cast<int32_t>(len()) - 1; i >= 0; --i)
    {
        if (m_text[i] != 0 && std::strchr(set, m_text[i]) != nullptr)
            return i;
    }
    return -1;
}

template <typename Derived>
bool tvStringBase<Derived>::equals(const char* text) const
{
    if (m_text != nullptr && text != nullptr)
        return std::strcmp(m_text, text) == 0;
    return m_text == nullptr && text == nullptr;
}

template <typename Derived>
bool tvStringBase<Derived>::operator<(const char* text) const
{
    if (m_text != nullptr && text != nullptr)
        return std::strcmp(m_text, text) < 0; // strcmp compares as unsigned char
    return m_text == nullptr && text != nullptr;
}

namespace tvStringDetail
{
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Compares up to count characters ignoring ASCII case, stopping after a
// terminator common to both.
inline bool equalTextI(const char* a, const char* b, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
        if (a[i] == 0)
            return true;
    }
    return true;
}
} // namespace tvStringDetail

template <typename Derived>
bool tvStringBase<Derived>::s_equalBytesI(const char* a, const char* b, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (tvStringDetail::asciiLower(a[i]) != tvStringDetail::asciiLower(b[i]))
            return false;
    }
    return true;
}

template <typename Derived>
bool tvStringBase<Derived>::equalsI(const char* text) const
{
    if (m_text != nullptr && text != nullptr)
        return tvStringDetail::equalTextI(m_text, text, SIZE_MAX);
    return m_text == nullptr && text == nullptr;
}

template <typename Derived>
bool tvStringBase<Derived>::startWith(const char* prefix) const
{
    if (m_text == nullptr || prefix == nullptr)
        return false;
    return std::strncmp(m_text, prefix, std::strlen(prefix)) == 0;
}

template <typename Derived>
bool tvStringBase<Derived>::startWithI(const char* prefix) const
{
    if (m_text == nullptr || prefix == nullptr)
        return false;
    return tvStringDetail::equalTextI(m_text, prefix, std::strlen(prefix));
}

template <typename Derived>
bool tvStringBase<Derived>::prefixEquals(const char* text) const
{
    if (m_text == nullptr || text == nullptr)
        return false;
    const size_t textLength = std::strlen(text);
    const size_t count = len() < textLength ? len() : textLength;
    return std::memcmp(m_text, text, count) == 0;
}

template <typename Derived>
bool tvStringBase<Derived>::prefixEqualsI(const char* text) const
{
    if (m_text == nullptr || text == nullptr)
        return false;
    const size_t textLength = std::strlen(text);
    const size_t count = len() < textLength ? len() : textLength;
    return s_equalBytesI(m_text, text, static_cast<uint32_t>(count));
}

template <typename Derived>
bool tvStringBase<Derived>::endWith(const char* suffix) const
{
    if (m_text == nullptr || suffix == nullptr)
        return false;
    const size_t suffixLength = std::strlen(suffix);
    if (suffixLength > len())
        return false;
    return std::memcmp(m_text + len() - suffixLength, suffix, suffixLength) == 0;
}

template <typename Derived>
bool tvStringBase<Derived>::endWithI(const char* suffix) const
{
    if (m_text == nullptr || suffix == nullptr)
        return false;
    const size_t suffixLength = std::strlen(suffix);
    if (suffixLength > len())
        return false;
    return s_equalBytesI(m_text + len() - suffixLength, suffix, static_cast<uint32_t>(suffixLength));
}

inline tvString& tvString::operator=(const tvString& other)
{
    if (m_text == other.m_text)
        return *this;
    destroy();
    copyFrom(other);
    return *this;
}

inline tvString& tvString::operator=(tvString&& other) noexcept
{
    if (this == &other)
        return *this;
    destroy();
    moveFrom(other);
    return *this;
}

// Three fields in this order: text, length, buffer size.
static_assert(sizeof(tvString) == sizeof(char*) + 2 * sizeof(uint32_t));

// Compiled once in tvString.cpp.
extern template class tvStringBase<tvString>;

} // namespace CommonCore
