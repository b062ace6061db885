// tvStringUtil.cpp
// Comparison, case conversion, searching and in-place editing of tvStringUtil.
#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvStringUtil.h"

#include <cstring>

namespace CommonCore
{
namespace tvStringUtil
{
namespace
{
// The pair lists end with the lower-case variants whose capital is an
// ordinary letter (micro sign, dotless i, ...); everything before them is in
// ascending order of the lower-case character, so it can be searched by
// halves.
constexpr uint32_t CASE_PAIR_VARIANT_COUNT = 7;
constexpr uint32_t CASE_PAIR_SORTED_COUNT = CASE_PAIR_COUNT - CASE_PAIR_VARIANT_COUNT;

unsigned char lowerByte(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + 32) : u;
}

bool isEmptyText(const char* text) { return text == nullptr || text[0] == 0; }
bool isEmptyText(const char16_t* text) { return text == nullptr || text[0] == 0; }

uint32_t textLength(const char* text) { return text ? static_cast<uint32_t>(std::strlen(text)) : 0; }
uint32_t textLength(const char16_t* text) { return static_cast<uint32_t>(tvWcslen(text)); }

// Position of the lower-case character in the pair lists, or -1.
int32_t findLowerPair(char16_t c)
{
    uint32_t low = 0;
    uint32_t high = CASE_PAIR_SORTED_COUNT;
    while (low < high)
    {
        const uint32_t middle = (low + high) / 2;
        if (c_casePairLower[middle] < c)
            low = middle + 1;
        else
            high = middle;
    }
    if (low < CASE_PAIR_SORTED_COUNT && c_casePairLower[low] == c)
        return static_cast<int32_t>(low);
    for (uint32_t i = CASE_PAIR_SORTED_COUNT; i < CASE_PAIR_COUNT; ++i)
    {
        if (c_casePairLower[i] == c)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Generic searches over 8-bit and 16-bit texts.
template <typename C>
int32_t indexOfChar(const C* text, C c)
{
    if (text == nullptr || c == 0)
        return -1;
    for (int32_t i = 0; text[i] != 0; ++i)
    {
        if (text[i] == c)
            return i;
    }
    return -1;
}

template <typename C>
bool matchesAt(const C* text, const C* pattern, uint32_t patternLength)
{
    for (uint32_t i = 0; i < patternLength; ++i)
    {
        if (text[i] != pattern[i])
            return false;
    }
    return true;
}

template <typename C>
int32_t indexOfText(const C* text, const C* pattern)
{
    if (isEmptyText(text))
        return -1;
    if (isEmptyText(pattern))
        return 0;
    const uint32_t length = textLength(text);
    const uint32_t patternLength = textLength(pattern);
    if (patternLength > length)
        return -1;
    for (uint32_t i = 0; i + patternLength <= length; ++i)
    {
        if (matchesAt(text + i, pattern, patternLength))
            return static_cast<int32_t>(i);
    }
    return -1;
}

template <typename C>
bool inSet(C c, const C* set)
{
    for (; *set != 0; ++set)
    {
        if (*set == c)
            return true;
    }
    return false;
}

template <typename C>
int32_t indexOfAnyOf(const C* text, const C* set)
{
    if (text == nullptr || isEmptyText(set))
        return -1;
    for (int32_t i = 0; text[i] != 0; ++i)
    {
        if (inSet(text[i], set))
            return i;
    }
    return -1;
}

template <typename C>
int32_t lastIndexOfChar(const C* text, C c)
{
    if (text == nullptr || c == 0)
        return -1;
    int32_t found = -1;
    for (int32_t i = 0; text[i] != 0; ++i)
    {
        if (text[i] == c)
            found = i;
    }
    return found;
}

template <typename C>
int32_t lastIndexOfText(const C* text, const C* pattern)
{
    if (isEmptyText(text))
        return -1;
    const uint32_t length = textLength(text);
    if (isEmptyText(pattern))
        return static_cast<int32_t>(length) - 1;
    const uint32_t patternLength = textLength(pattern);
    if (patternLength > length)
        return -1;
    for (uint32_t i = length - patternLength + 1; i-- > 0;)
    {
        if (matchesAt(text + i, pattern, patternLength))
            return static_cast<int32_t>(i);
    }
    return -1;
}

template <typename C>
int32_t lastIndexOfAnyOf(const C* text, const C* set)
{
    if (text == nullptr || isEmptyText(set))
        return -1;
    int32_t found = -1;
    for (int32_t i = 0; text[i] != 0; ++i)
    {
        if (inSet(text[i], set))
            found = i;
    }
    return found;
}

template <typename C>
int32_t countText(const C* text, const C* pattern)
{
    if (text == nullptr || isEmptyText(pattern))
        return 0;
    const uint32_t length = textLength(text);
    const uint32_t patternLength = textLength(pattern);
    int32_t count = 0;
    for (uint32_t i = 0; i + patternLength <= length;)
    {
        if (matchesAt(text + i, pattern, patternLength))
        {
            ++count;
            i += patternLength;
        }
        else
            ++i;
    }
    return count;
}

template <typename C>
int32_t removeAllChars(C* text, C c)
{
    if (text == nullptr || c == 0)
        return 0;
    C* write = text;
    int32_t count = 0;
    for (C* read = text; *read != 0; ++read)
    {
        if (*read == c)
            ++count;
        else
            *write++ = *read;
    }
    *write = 0;
    return count;
}

// Removes every occurrence of pattern from a terminated text in place;
// answers the count and the new length.
template <typename C>
int32_t removeAllPattern(C* text, uint32_t length, const C* pattern, uint32_t& newLength)
{
    newLength = length;
    if (text == nullptr || isEmptyText(pattern))
        return 0;
    const uint32_t patternLength = textLength(pattern);
    uint32_t write = 0;
    int32_t count = 0;
    for (uint32_t read = 0; read < length;)
    {
        if (read + patternLength <= length && matchesAt(text + read, pattern, patternLength))
        {
            ++count;
            read += patternLength;
        }
        else
            text[write++] = text[read++];
    }
    text[write] = 0;
    newLength = write;
    return count;
}
} // namespace

// ---------------------------------------------------------------------------
// Comparison

bool isEqual(const char* a, const char* b)
{
    if (a == b)
        return true;
    const bool emptyA = isEmptyText(a);
    const bool emptyB = isEmptyText(b);
    if (emptyA || emptyB)
        return emptyA && emptyB;
    return std::strcmp(a, b) == 0;
}

bool isEqual(const char16_t* a, const char16_t* b)
{
    if (a == b)
        return true;
    const bool emptyA = isEmptyText(a);
    const bool emptyB = isEmptyText(b);
    if (emptyA || emptyB)
        return emptyA && emptyB;
    return tvWcscmp(a, b) == 0;
}

bool isEqualI(const char* a, const char* b)
{
    if (a == b)
        return true;
    const bool emptyA = isEmptyText(a);
    const bool emptyB = isEmptyText(b);
    if (emptyA || emptyB)
        return emptyA && emptyB;
    return compareI(a, b) == 0;
}

bool isEqualN(const char* a, const char* b, uint32_t n)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    return std::strncmp(a, b, n) == 0;
}

bool isEqualIgnoringSuffixTag(const char* a, const char* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    const int32_t tagA = findSuffixTag(a);
    const int32_t tagB = findSuffixTag(b);
    if (tagA >= 1 && tagB >= 1 && tagA != tagB)
        return false;
    if (tagA >= 0 || tagB >= 0)
    {
        const int32_t count = tagA > tagB ? tagA : tagB;
        return std::strncmp(a, b, static_cast<size_t>(count)) == 0;
    }
    return isEqual(a, b);
}

int32_t compare(const char* a, const char* b)
{
    if (a == b)
        return 0;
    const bool emptyA = isEmptyText(a);
    const bool emptyB = isEmptyText(b);
    if (emptyA || emptyB)
        return emptyA == emptyB ? 0 : (emptyA ? -1 : 1);
    const int32_t result = std::strcmp(a, b); // strcmp compares as unsigned char
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int32_t compare(const char16_t* a, const char16_t* b)
{
    if (a == b)
        return 0;
    const bool emptyA = isEmptyText(a);
    const bool emptyB = isEmptyText(b);
    if (emptyA || emptyB)
        return emptyA == emptyB ? 0 : (emptyA ? -1 : 1);
    return tvWcscmp(a, b);
}

int32_t compareI(const char* a, const char* b)
{
    if (a == b)
        return 0;
    const bool emptyA = isEmptyText(a);
    const bool emptyB = isEmptyText(b);
    if (emptyA || emptyB)
        return emptyA == emptyB ? 0 : (emptyA ? -1 : 1);
    for (;; ++a, ++b)
    {
        const int32_t ca = lowerByte(*a);
        const int32_t cb = lowerByte(*b);
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

int32_t lowerComparePrefix(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return 0;
    for (; *a != 0 && *b != 0; ++a, ++b)
    {
        const unsigned char ca = lowerByte(*a);
        const unsigned char cb = lowerByte(*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

bool startWith(const tvString& text, const char* prefix) { return startWith(text.c_str(), prefix); }

bool startWith(const char* text, const char* prefix)
{
    if (prefix == nullptr)
        return true;
    if (text == nullptr)
        return false;
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool startWith(const char16_t* text, const char16_t* prefix)
{
    if (prefix == nullptr)
        return true;
    if (text == nullptr)
        return false;
    return tvWcsncmp(text, prefix, tvWcslen(prefix)) == 0;
}

bool endWith(const char* text, const char* suffix)
{
    if (text == nullptr)
        return false;
    const size_t length = std::strlen(text);
    const size_t suffixLength = suffix != nullptr ? std::strlen(suffix) : 0;
    if (length < suffixLength)
        return false;
    return suffixLength == 0 || std::memcmp(text + length - suffixLength, suffix, suffixLength) == 0;
}

bool endWith(const char16_t* text, const char16_t* suffix)
{
    if (text == nullptr)
        return false;
    const size_t length = tvWcslen(text);
    const size_t suffixLength = tvWcslen(suffix);
    if (length < suffixLength)
        return false;
    return suffixLength == 0 || std::memcmp(text + length - suffixLength, suffix, suffixLength * sizeof(char16_t)) == 0;
}

// ---------------------------------------------------------------------------
// Case conversion

char toLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char toUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

void toLower(char* text)
{
    for (; text != nullptr && *text != 0; ++text)
        *text = toLower(*text);
}

void toUpper(char* text)
{
    for (; text != nullptr && *text != 0; ++text)
        *text = toUpper(*text);
}

void toLower(tvString& text) { toLower(text.getBuffer()); }
void toUpper(tvString& text) { toUpper(text.getBuffer()); }

char16_t toLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }
char16_t toUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

void toLower(char16_t* text)
{
    for (; text != nullptr && *text != 0; ++text)
        *text = toLower(*text);
}

void toUpper(char16_t* text)
{
    for (; text != nullptr && *text != 0; ++text)
        *text = toUpper(*text);
}

void toLower(tvUniString& text) { toLower(text.getBuffer()); }
void toUpper(tvUniString& text) { toUpper(text.getBuffer()); }

char16_t toUpperLatin(char16_t c)
{
    // Each step answers on its own, so a character changed by one step is
    // never looked up again by a later one.
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - 32);
    if (c >= 224 && c <= 253 && c != 247)
        return static_cast<char16_t>(c - 32);
    if (c >= 256 && c <= 382)
        return c_latinExtendedAUpper[c - 256];
    return c;
}

char16_t toUpperExtended(char16_t c)
{
    if (c <= 382)
        return toUpperLatin(c);
    const int32_t position = findLowerPair(c);
    return position >= 0 ? c_casePairUpper[position] : c;
}

void toUpperExtended(char16_t* text)
{
    for (; text != nullptr && *text != 0; ++text)
        *text = toUpperExtended(*text);
}

char16_t toLowerExtended(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(c + 32);
    if (c >= 192 && c <= 221 && c != 215)
        return static_cast<char16_t>(c + 32);
    return c;
}

void toLowerExtended(char16_t* text, uint32_t skip)
{
    if (text == nullptr)
        return;
    for (uint32_t i = 0; i < skip; ++i, ++text)
    {
        if (*text == 0)
            return;
    }
    for (; *text != 0; ++text)
        *text = toLowerExtended(*text);
}

char16_t toLowerPaired(char16_t c)
{
    // The upper list is not sorted (and may name a capital twice): the first
    // entry wins, which is the ordinary letter rather than a variant.
    for (uint32_t i = 0; i < CASE_PAIR_COUNT; ++i)
    {
        if (c_casePairUpper[i] == c)
            return c_casePairLower[i];
    }
    return c;
}

char16_t toUpperPaired(char16_t c)
{
    const int32_t position = findLowerPair(c);
    return position >= 0 ? c_casePairUpper[position] : c;
}

char16_t shiftRange(char16_t c, char16_t first, char16_t last, char16_t newFirst)
{
    if (c >= first && c <= last)
        return static_cast<char16_t>(c + (newFirst - first));
    return c;
}

// ---------------------------------------------------------------------------
// Searching

int32_t indexOf(const char* text, char c) { return indexOfChar(text, c); }
int32_t indexOf(const char* text, const char* pattern) { return indexOfText(text, pattern); }
int32_t indexOf(const char16_t* text, char16_t c) { return indexOfChar(text, c); }
int32_t indexOf(const char16_t* text, const char16_t* pattern) { return indexOfText(text, pattern); }
int32_t indexOfAny(const char* text, const char* set) { return indexOfAnyOf(text, set); }
int32_t indexOfAny(const char16_t* text, const char16_t* set) { return indexOfAnyOf(text, set); }
int32_t lastIndexOf(const char* text, char c) { return lastIndexOfChar(text, c); }
int32_t lastIndexOf(const char* text, const char* pattern) { return lastIndexOfText(text, pattern); }
int32_t lastIndexOf(const char16_t* text, char16_t c) { return lastIndexOfChar(text, c); }
int32_t lastIndexOf(const char16_t* text, const char16_t* pattern) { return lastIndexOfText(text, pattern); }
int32_t lastIndexOfAny(const char* text, const char* set) { return lastIndexOfAnyOf(text, set); }
int32_t lastIndexOfAny(const char16_t* text, const char16_t* set) { return lastIndexOfAnyOf(text, set); }

bool contains(const char* text, const char* pattern)
{
    return text != nullptr && pattern != nullptr && std::strstr(text, pattern) != nullptr;
}

bool containsW(const char16_t* text, const char16_t* pattern)
{
    return !isEmptyText(text) && indexOfText(text, pattern) >= 0;
}

int32_t countOccurrences(const char* text, const char* pattern) { return countText(text, pattern); }
int32_t countOccurrences(const char16_t* text, const char16_t* pattern) { return countText(text, pattern); }

int32_t findDelimited(const char* text, int32_t start, int32_t& innerStart, int32_t& innerEnd, const char* open,
                      const char* close)
{
    const int32_t length = static_cast<int32_t>(textLength(text));
    if (start < 0)
        start = 0;
    const int32_t openAt = (isEmptyText(open) || start >= length) ? -1 : indexOfText(text + start, open);
    if (openAt < 0)
    {
        innerStart = 0;
        innerEnd = -1;
        return -1;
    }
    innerStart = start + openAt + static_cast<int32_t>(std::strlen(open));
    const char* closer = isEmptyText(close) ? open : close;
    const int32_t closeAt = indexOfText(text + innerStart, closer);
    if (closeAt < 0)
    {
        innerEnd = length;
        return -1;
    }
    innerEnd = innerStart + closeAt - 1;
    return innerStart + closeAt + static_cast<int32_t>(std::strlen(closer)) - 1;
}

// ---------------------------------------------------------------------------
// Editing in place

bool truncateAfter(tvString& text, char c)
{
    const int32_t position = text.empty() ? -1 : indexOf(text.c_str(), c);
    if (position < 0)
        return false;
    text.forceLen(static_cast<uint32_t>(position) + 1);
    return true;
}

bool truncateAfterText(tvString& text, const char* pattern)
{
    if (text.empty() || isEmptyText(pattern))
        return false;
    const int32_t position = indexOf(text.c_str(), pattern);
    if (position < 0)
        return false;
    text.forceLen(static_cast<uint32_t>(position) + static_cast<uint32_t>(std::strlen(pattern)));
    return true;
}

bool truncateAt(tvString& text, char c)
{
    const int32_t position = text.empty() ? -1 : indexOf(text.c_str(), c);
    if (position < 0)
        return false;
    text.forceLen(static_cast<uint32_t>(position));
    return true;
}

bool truncateAtLast(tvString& text, char c)
{
    const int32_t position = text.empty() ? -1 : lastIndexOf(text.c_str(), c);
    if (position < 0)
        return false;
    text.forceLen(static_cast<uint32_t>(position));
    return true;
}

void truncate(tvString& text, uint32_t n)
{
    if (text.len() > n)
        text.forceLen(n);
}

void truncate(tvUniString& text, uint32_t n)
{
    if (text.len() > n)
        text.forceLen(n);
}

bool keepAfter(tvString& text, char c)
{
    const int32_t position = text.empty() ? -1 : indexOf(text.c_str(), c);
    if (position < 0)
        return false;
    // Assigning a text from inside the string's own buffer is safe: the copy
    // is made before the old buffer goes. Nothing after c gives a null string.
    text = text.c_str() + position + 1;
    return true;
}

int32_t removeAllOf(tvString& text, char c)
{
    if (text.empty())
        return 0;
    const int32_t count = removeAllChars(text.getBuffer(), c);
    if (count != 0)
        text.forceLen(text.len() - static_cast<uint32_t>(count));
    return count;
}

int32_t removeAllOf(char* text, char c) { return removeAllChars(text, c); }
int32_t removeAllOf(char16_t* text, char16_t c) { return removeAllChars(text, c); }

int32_t removeAllText(tvString& text, const char* pattern)
{
    if (text.empty())
        return 0;
    uint32_t newLength = 0;
    const int32_t count = removeAllPattern(text.getBuffer(), text.len(), pattern, newLength);
    if (count != 0)
        text.forceLen(newLength);
    return count;
}

int32_t removeAllText(tvUniString& text, const char16_t* pattern)
{
    if (text.empty())
        return 0;
    uint32_t newLength = 0;
    const int32_t count = removeAllPattern(text.getBuffer(), text.len(), pattern, newLength);
    if (count != 0)
        text.forceLen(newLength);
    return count;
}

void replace(tvString& text, char from, char to)
{
    if (text.empty() || from == 0)
        return;
    char* buffer = text.getBuffer();
    for (uint32_t i = 0; i < text.len(); ++i)
    {
        if (buffer[i] == from)
            buffer[i] = to;
    }
}

void replace(tvUniString& text, char16_t from, char16_t to)
{
    if (text.empty() || from == 0)
        return;
    char16_t* buffer = text.getBuffer();
    for (uint32_t i = 0; i < text.len(); ++i)
    {
        if (buffer[i] == from)
            buffer[i] = to;
    }
}

void replaceAll(tvString& text, const char* pattern, const char* replacement)
{
    if (text.empty() || isEmptyText(pattern))
        return;
    text.replace(pattern, replacement);
}

void replaceAll(tvUniString& text, const char16_t* pattern, const char16_t* replacement)
{
    if (text.empty() || isEmptyText(pattern))
        return;
    const char16_t* source = text.c_str();
    const uint32_t length = text.len();
    const uint32_t patternLength = textLength(pattern);
    const uint32_t replacementLength = textLength(replacement);
    // Built into a new string from left to right, so inserted text is never
    // searched again.
    tvUniString result;
    bool replaced = false;
    uint32_t runStart = 0;
    for (uint32_t i = 0; i + patternLength <= length;)
    {
        if (matchesAt(source + i, pattern, patternLength))
        {
            result.peq(source + runStart, i - runStart);
            result.peq(replacement, replacementLength);
            i += patternLength;
            runStart = i;
            replaced = true;
        }
        else
            ++i;
    }
    if (!replaced)
        return;
    result.peq(source + runStart, length - runStart);
    if (result.c_str() == nullptr)
        text = u"";
    else
        text = static_cast<tvUniString&&>(result);
}

void escapePercent(tvString& text)
{
    if (!text.empty())
        text.replace("%", "%%");
}

void removeQuotes(tvString& text) { removeAllOf(text, '"'); }

bool removeSuffix(char* text, const char* suffix)
{
    if (text == nullptr || isEmptyText(suffix))
        return false;
    const size_t length = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    if (suffixLength > length || std::memcmp(text + length - suffixLength, suffix, suffixLength) != 0)
        return false;
    text[length - suffixLength] = 0;
    return true;
}

void removeTrailingDigits(tvString& text)
{
    if (text.empty())
        return;
    uint32_t length = text.len();
    while (length > 0 && text[length - 1] >= '0' && text[length - 1] <= '9')
        --length;
    if (length != text.len())
        text.forceLen(length);
}

int32_t findSuffixTag(const char* text)
{
    const int32_t dollar = lastIndexOf(text, '$');
    if (dollar < 0)
        return -1;
    for (const char* p = text + dollar + 1; *p != 0; ++p)
    {
        const bool digit = *p >= '0' && *p <= '9';
        const bool capital = *p >= 'A' && *p <= 'Z';
        if (!digit && !capital)
            return -1;
    }
    return dollar;
}

bool removeSuffixTag(tvString& text)
{
    const int32_t position = findSuffixTag(text.c_str());
    if (position < 0)
        return false;
    text.forceLen(static_cast<uint32_t>(position));
    return true;
}

bool removeSuffixTag(char* text)
{
    const int32_t position = findSuffixTag(text);
    if (position < 0)
        return false;
    text[position] = 0;
    return true;
}

void assignWithoutSuffixTag(tvString& text, const char* source)
{
    if (source == nullptr)
    {
        text.clear();
        return;
    }
    const int32_t position = findSuffixTag(source);
    if (position < 0)
        text = source;
    else
        text.copy(source, static_cast<uint32_t>(position));
}

void assignSubstring(tvString& text, const char* source, uint32_t start, uint32_t count)
{
    const uint32_t length = textLength(source);
    if (start >= length || count == 0)
    {
        // An allocated-empty string: a buffer holding a lone terminator.
        text.destroy();
        text.resize(0);
        return;
    }
    const uint32_t available = length - start;
    text.copy(source + start, count < available ? count : available);
}

void assignSubstring(tvUniString& text, const char16_t* source, uint32_t start, uint32_t count)
{
    const uint32_t length = textLength(source);
    if (start >= length)
    {
        text.copy(u"", 0);
        return;
    }
    const uint32_t available = length - start;
    text.copy(source + start, count < available ? count : available);
}

void assignSubstringNarrow(tvString& text, const char16_t* source, uint32_t start, uint32_t count)
{
    const uint32_t length = textLength(source);
    const uint32_t available = start < length ? length - start : 0;
    const uint32_t n = count < available ? count : available;
    text.destroy();
    if (!text.resize(n))
        return;
    char* buffer = text.getBuffer();
    for (uint32_t i = 0; i < n; ++i)
    {
        const char16_t unit = source[start + i];
        buffer[i] = unit > 255 ? '?' : static_cast<char>(unit);
    }
}

void trim(tvString& text)
{
    if (text.empty())
        return;
    char* buffer = text.getBuffer();
    uint32_t begin = 0;
    uint32_t end = text.len();
    while (begin < end && isBlankByte(buffer[begin]))
        ++begin;
    while (end > begin && isBlankByte(buffer[end - 1]))
        --end;
    if (begin == 0 && end == text.len())
        return;
    if (begin != 0)
        std::memmove(buffer, buffer + begin, end - begin);
    text.forceLen(end - begin);
}

void makeAscii(tvString& text)
{
    if (text.empty())
        return;
    char* buffer = text.getBuffer();
    for (uint32_t i = 0; i < text.len(); ++i)
    {
        if (static_cast<unsigned char>(buffer[i]) >= 128 || buffer[i] == '"')
            buffer[i] = '?';
    }
}

uint32_t utf8SequenceLength(unsigned char leadByte)
{
    if ((leadByte & 0x80) == 0)
        return 1;
    if ((leadByte & 0x20) == 0)
        return 2;
    if ((leadByte & 0x10) == 0)
        return 3;
    if ((leadByte & 0x08) == 0)
        return 4;
    return (leadByte & 0x04) != 0 ? 6 : 5;
}

void utf8ToLatin1(tvString& text)
{
    if (text.empty())
        return;
    char* buffer = text.getBuffer();
    const uint32_t length = text.len();
    uint32_t write = 0;
    for (uint32_t read = 0; read < length;)
    {
        const unsigned char lead = static_cast<unsigned char>(buffer[read]);
        const uint32_t sequence = utf8SequenceLength(lead);
        // Only a real lead byte (11xxxxxx) starts a sequence, and only when all
        // its continuation bytes are there: a stray or cut sequence is kept
        // byte by byte rather than read past the end.
        bool decoded = false;
        uint32_t codePoint = 0;
        if (sequence > 1 && lead >= 0xC0 && read + sequence <= length)
        {
            codePoint = lead & (0x7Fu >> sequence);
            decoded = true;
            for (uint32_t i = 1; i < sequence; ++i)
            {
                const unsigned char next = static_cast<unsigned char>(buffer[read + i]);
                if ((next & 0xC0) != 0x80)
                {
                    decoded = false;
                    break;
                }
                codePoint = (codePoint << 6) | (next & 0x3Fu);
            }
        }
        if (decoded && codePoint < 256)
        {
            buffer[write++] = static_cast<char>(codePoint);
            read += sequence;
        }
        else if (decoded)
        {
            for (uint32_t i = 0; i < sequence; ++i)
                buffer[write++] = buffer[read++];
        }
        else
            buffer[write++] = buffer[read++];
    }
    if (write != length)
        text.forceLen(write);
}

} // namespace tvStringUtil
} // namespace CommonCore
