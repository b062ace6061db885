// tvEnumDesc.cpp
#include "common/commoncore/tvEnumDesc.h"

#include "common/commoncore/tvStringUtil.h"

#include <cstring>

namespace CommonCore
{
namespace
{
// Stands for "a number follows" in an entry name.
constexpr char c_numberMarker[] = "[0-9]+";

// The same six characters that isspace accepts in the C locale, tested directly so that the
// program's locale cannot change the answer.
bool isScanBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a "%f" scan of text would read a number: blanks, an optional sign,
// then a digit, or a '.' followed by a digit.
bool startsWithNumber(const char* text)
{
    while (isScanBlank(*text))
        ++text;
    // At most one sign and one '.' are stepped over, so "-.5" passes while "+-5", "." and an empty
    // text fail at the digit test.
    if (*text == '+' || *text == '-')
        ++text;
    if (*text == '.')
        ++text;
    return isDigit(*text);
}

// Used when the text has run out: the rest of a pattern can then match only if each character left
// may stand for nothing. A '?' still needs a character and so fails.
bool onlyStarsLeft(const char* pattern)
{
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

// The glob test reads "[0-9]+" as plain characters. An entry "Level[0-9]+" therefore matches
// "Level12" through the first test and its own stored name through the second, which is how a name
// returned by findName can be looked up again.
bool matchesEntryName(const char* entryName, const char* text)
{
    return matchesNumberedName(entryName, text) || matchesWildcard(entryName, text);
}

// Which entries may take part in the flag decomposition of appendName: a
// signed table's zero and negative entries are not flags.
bool isFlagValue(int32_t value) { return value > 0; }
// A zero entry must stay out: it is contained in any bits and clears none of them, so once picked
// it would keep the loop in appendNameImpl running forever.
bool isFlagValue(uint32_t value) { return value != 0; }
bool isFlagValue(uint64_t value) { return value != 0; }

// Linear scan in table order. The entry's name is returned as stored, pointing into the table, so
// for a pattern entry the caller gets the pattern itself.
template <typename T>
const char* findNameImpl(const tvEnumDesc<T>* table, T value, bool* found)
{
    if (table != nullptr)
    {
        for (const tvEnumDesc<T>* entry = table; entry->m_name != nullptr; ++entry)
        {
            if (entry->m_value == value)
            {
                if (found != nullptr)
                    *found = true;
                return entry->m_name;
            }
        }
    }
    if (found != nullptr)
        *found = false;
    return TV_ENUM_UNKNOWN_NAME;
}

template <typename T>
const T* findValueImpl(const tvEnumDesc<T>* table, const char* name, bool* found)
{
    // Static because its address is returned and has to outlive the call; there is one zero for
    // each T.
    static const T s_noTableValue{};
    if (table == nullptr)
    {
        if (found != nullptr)
            *found = false;
        return &s_noTableValue;
    }
    // found is not written on this path, so a caller that reads it must give it a value
    // beforehand.
    if (name == nullptr)
        return &table->m_value;
    // Declared outside the loop because the entry it stops on is the result: either the first
    // match or the end entry, whose value is the fallback.
    const tvEnumDesc<T>* entry = table;
    for (; entry->m_name != nullptr; ++entry)
    {
        if (matchesEntryName(entry->m_name, name))
            break;
    }
    if (found != nullptr)
        *found = entry->m_name != nullptr;
    return &entry->m_value;
}

template <typename T>
void appendNameImpl(tvString& string, const tvEnumDesc<T>* table, T value, bool flagMode)
{
    bool found = false;
    const char* name = findNameImpl(table, value, &found);
    // An exact entry wins in flag mode too, so a value of 0 is written by name if the table has an
    // entry for it. Without one, flag mode appends nothing for 0.
    if (found || !flagMode)
    {
        string += name;
        return;
    }
    // Decompose, largest contained flag first, so a union entry (AB = A | B)
    // is written in place of its parts.
    bool separatorDue = !string.empty();
    T bits = value;
    // With A = 1, B = 2, AB = 3 and C = 4, the value 7 first yields C, leaving 3, and then AB,
    // leaving 0: the text is "C | AB".
    while (bits != 0 && table != nullptr)
    {
        const tvEnumDesc<T>* best = nullptr;
        for (const tvEnumDesc<T>* entry = table; entry->m_name != nullptr; ++entry)
        {
            const T flag = entry->m_value;
            // All bits of the flag must still be present, so a flag that overlaps one already
            // written is not used. The strict comparison keeps the first of several entries with
            // equal values, the same one that findName picks.
            if (isFlagValue(flag) && (bits & flag) == flag && (best == nullptr || flag > best->m_value))
                best = entry;
        }
        // The bits left belong to no usable entry. Leaving here drops them and also ends the loop
        // for a negative value, whose sign bit no positive flag can clear.
        if (best == nullptr)
            break;
        if (separatorDue)
            string += " | ";
        string += best->m_name;
        separatorDue = true;
        // The chosen flag is nonzero and fully contained, so each pass clears at least one bit and
        // the loop must end.
        bits &= ~best->m_value;
    }
}

// Splits the text at each '|' and joins the matches with OR. With A = 1 and B = 2, "A | B |" gives
// the tokens "A" and "B" and the result 3. An empty text has no tokens and returns 0 with success
// true, unlike a null text.
template <typename T>
T parseFlagsImpl(const tvEnumDesc<T>* table, const char* text, bool* success)
{
    if (text == nullptr)
    {
        if (success != nullptr)
            *success = false;
        return 0;
    }
    bool allMatched = true;
    T result = 0;
    const char* cursor = text;
    while (*cursor != 0)
    {
        // One name without its blanks; a longer name is cut, never overflows.
        char token[TV_ENUM_MAX_FLAG_NAME + 1];
        uint32_t length = 0;
        // The scan runs on to the '|' even when the token is full, so the tail of a cut name is
        // not taken for another name. Only the space character is removed; a tab stays in the
        // token.
        for (; *cursor != 0 && *cursor != '|'; ++cursor)
        {
            if (*cursor != ' ' && length < TV_ENUM_MAX_FLAG_NAME)
                token[length++] = *cursor;
        }
        token[length] = 0;
        // Stepping over the '|' here means that a trailing one leaves the cursor on the terminator
        // and adds no empty token, whereas "A||B" does produce one between its bars.
        if (*cursor == '|')
            ++cursor;

        bool matched = false;
        if (table != nullptr)
        {
            for (const tvEnumDesc<T>* entry = table; entry->m_name != nullptr; ++entry)
            {
                if (matchesEntryName(entry->m_name, token))
                {
                    result |= entry->m_value;
                    matched = true;
                    // Only the first matching entry counts, so a broad pattern placed early in the
                    // table hides the entries after it.
                    break;
                }
            }
        }
        if (!matched)
            allMatched = false;
    }
    if (success != nullptr)
        *success = allMatched;
    return result;
}

// A value missing from source is looked up in destination as the text "UNKNOWN". It normally ends
// in the fallback, but a destination entry that matches this text, such as "*", is taken and
// reported as found.
template <typename T>
const T* convertValueImpl(const tvEnumDesc<T>* destination, const tvEnumDesc<T>* source, T value, bool* found)
{
    return findValueImpl(destination, findNameImpl(source, value, nullptr), found);
}

template <typename T>
void getMinMaxImpl(const tvEnumDesc<T>* table, T& minimum, T& maximum)
{
    if (table == nullptr)
    {
        minimum = maximum = T{};
        return;
    }
    // Starting from a real entry keeps the end entry's value out of the range: {A, 5}, {B, -2},
    // {null, 100} gives -2 and 5.
    minimum = maximum = table->m_value;
    for (const tvEnumDesc<T>* entry = table; entry->m_name != nullptr; ++entry)
    {
        if (entry->m_value > maximum)
            maximum = entry->m_value;
        if (entry->m_value < minimum)
            minimum = entry->m_value;
    }
}

// A capacity of 4 takes three entries. Capacity 0 is tested on its own because capacity - 1 would
// wrap to the largest unsigned value and let the write through.
template <typename T>
bool addEntryImpl(tvEnumDesc<T>* array, uint32_t capacity, const char* name, T value, uint32_t& count)
{
    // One slot always stays free for the end entry.
    if (array == nullptr || capacity == 0 || count >= capacity - 1)
        return false;
    array[count].m_name = name;
    array[count].m_value = value;
    ++count;
    // The new count is at most capacity - 1, so this slot exists. After a null name the entry just
    // stored is itself the end, and anything added later lies beyond the reach of the lookups.
    if (name != nullptr)
        array[count].m_name = nullptr;
    return true;
}
} // namespace

// Only the part before the marker and the start of a number are checked, so "Level[0-9]+" accepts
// "level 12" and "Level12abc" but not "Level" or "Levelx".
bool matchesNumberedName(const char* entryName, const char* text)
{
    if (entryName == nullptr || text == nullptr)
        return false;
    const char* marker = std::strstr(entryName, c_numberMarker);
    if (marker == nullptr)
        return false;
    const size_t prefixLength = static_cast<size_t>(marker - entryName);
    // This also keeps the prefix loop below inside the text.
    if (std::strlen(text) <= prefixLength)
        return false;
    for (size_t i = 0; i < prefixLength; ++i)
    {
        if (tvStringUtil::toLower(text[i]) != tvStringUtil::toLower(entryName[i]))
            return false;
    }
    return startsWithNumber(text + prefixLength);
}

// Walks both strings together and calls itself only for the pattern left after a run of stars.
// That rest is shorter each time, so the recursion goes no deeper than the number of star runs in
// the pattern.
bool matchesWildcard(const char* pattern, const char* text)
{
    if (pattern == nullptr || text == nullptr)
        return false;
    while (*pattern != 0 && *text != 0)
    {
        if (*pattern == '?')
        {
            ++pattern;
            ++text;
        }
        else if (*pattern == '*')
        {
            // Stars collapse; each '?' among them takes one character.
            while (*pattern == '*' || *pattern == '?')
            {
                if (*pattern == '?')
                    ++text;
                ++pattern;
                if (*text == 0)
                    return onlyStarsLeft(pattern);
            }
            // Try the rest of the pattern at each place where the text holds
            // the character that the rest begins with.
            const char next = *pattern;
            for (;;)
            {
                if (matchesWildcard(pattern, text))
                    return true;
                ++text;
                while (*text != 0 && *text != next)
                    ++text;
                // A next of 0 means that the pattern ended with the star run, which accepts
                // whatever text was left. Otherwise the character needed does not occur again and
                // no later start can match.
                if (*text == 0)
                    return next == 0;
                if (matchesWildcard(pattern, text))
                    return true;
            }
        }
        else
        {
            if (tvStringUtil::toLower(*pattern) != tvStringUtil::toLower(*text))
                return false;
            ++pattern;
            ++text;
        }
    }
    // One side has run out. "ab*" still matches "ab", while "ab" does not match "abc".
    return onlyStarsLeft(pattern) && *text == 0;
}

// The templates above are private to this source file, so these overloads fix the value types that
// callers can use. The same holds for each group of overloads below.
const char* findName(const tvEnumDesc<int32_t>* table, int32_t value, bool* found)
{
    return findNameImpl(table, value, found);
}
const char* findName(const tvEnumDesc<uint32_t>* table, uint32_t value, bool* found)
{
    return findNameImpl(table, value, found);
}
const char* findName(const tvEnumDesc<float>* table, float value, bool* found)
{
    return findNameImpl(table, value, found);
}
const char* findName(const tvEnumDesc<uint64_t>* table, uint64_t value, bool* found)
{
    return findNameImpl(table, value, found);
}

// There is no float overload because splitting a value into flags needs bitwise operators.
void appendName(tvString& string, const tvEnumDesc<int32_t>* table, int32_t value, bool flagMode)
{
    appendNameImpl(string, table, value, flagMode);
}
void appendName(tvString& string, const tvEnumDesc<uint32_t>* table, uint32_t value, bool flagMode)
{
    appendNameImpl(string, table, value, flagMode);
}
void appendName(tvString& string, const tvEnumDesc<uint64_t>* table, uint64_t value, bool flagMode)
{
    appendNameImpl(string, table, value, flagMode);
}

const int32_t* findValue(const tvEnumDesc<int32_t>* table, const char* name, bool* found)
{
    return findValueImpl(table, name, found);
}
const uint32_t* findValue(const tvEnumDesc<uint32_t>* table, const char* name, bool* found)
{
    return findValueImpl(table, name, found);
}
const float* findValue(const tvEnumDesc<float>* table, const char* name, bool* found)
{
    return findValueImpl(table, name, found);
}
const uint64_t* findValue(const tvEnumDesc<uint64_t>* table, const char* name, bool* found)
{
    return findValueImpl(table, name, found);
}

// Negative entries take part here, although appendName leaves them out of its decomposition: an
// entry of -1 sets all bits of the result.
int32_t parseFlags(const tvEnumDesc<int32_t>* table, const char* text, bool* success)
{
    return parseFlagsImpl(table, text, success);
}
uint32_t parseFlags(const tvEnumDesc<uint32_t>* table, const char* text, bool* success)
{
    return parseFlagsImpl(table, text, success);
}
uint64_t parseFlags(const tvEnumDesc<uint64_t>* table, const char* text, bool* success)
{
    return parseFlagsImpl(table, text, success);
}

const int32_t* convertValue(const tvEnumDesc<int32_t>* destination, const tvEnumDesc<int32_t>* source, int32_t value,
                            bool* found)
{
    return convertValueImpl(destination, source, value, found);
}
const uint32_t* convertValue(const tvEnumDesc<uint32_t>* destination, const tvEnumDesc<uint32_t>* source,
                             uint32_t value, bool* found)
{
    return convertValueImpl(destination, source, value, found);
}
const float* convertValue(const tvEnumDesc<float>* destination, const tvEnumDesc<float>* source, float value,
                          bool* found)
{
    return convertValueImpl(destination, source, value, found);
}
const uint64_t* convertValue(const tvEnumDesc<uint64_t>* destination, const tvEnumDesc<uint64_t>* source,
                             uint64_t value, bool* found)
{
    return convertValueImpl(destination, source, value, found);
}

void getMinMax(const tvEnumDesc<int32_t>* table, int32_t& minimum, int32_t& maximum)
{
    getMinMaxImpl(table, minimum, maximum);
}
void getMinMax(const tvEnumDesc<uint32_t>* table, uint32_t& minimum, uint32_t& maximum)
{
    getMinMaxImpl(table, minimum, maximum);
}
void getMinMax(const tvEnumDesc<float>* table, float& minimum, float& maximum)
{
    getMinMaxImpl(table, minimum, maximum);
}
void getMinMax(const tvEnumDesc<uint64_t>* table, uint64_t& minimum, uint64_t& maximum)
{
    getMinMaxImpl(table, minimum, maximum);
}

// count is both the index to write and the running total, so a new table starts with 0 and the
// same variable is passed to each call. Until the first successful call nothing has written an end
// entry, and the array must not be searched.
bool addEntry(tvEnumDesc<int32_t>* array, uint32_t capacity, const char* name, int32_t value, uint32_t& count)
{
    return addEntryImpl(array, capacity, name, value, count);
}
bool addEntry(tvEnumDesc<uint32_t>* array, uint32_t capacity, const char* name, uint32_t value, uint32_t& count)
{
    return addEntryImpl(array, capacity, name, value, count);
}
bool addEntry(tvEnumDesc<float>* array, uint32_t capacity, const char* name, float value, uint32_t& count)
{
    return addEntryImpl(array, capacity, name, value, count);
}
bool addEntry(tvEnumDesc<uint64_t>* array, uint32_t capacity, const char* name, uint64_t value, uint32_t& count)
{
    return addEntryImpl(array, capacity, name, value, count);
}

} // namespace CommonCore
