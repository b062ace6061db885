// tvEnumDesc.h
// Name tables of enumerations: the only link between an enumerated value and
// its text in data files, XML and scene-graph properties. A table is an array
// of {name, value} ended by the first entry whose name is null; that end
// entry's value is the fallback that a lookup by an unknown name yields, so a
// table must always carry one. Names match without regard to ASCII case and
// may be patterns ('*', '?', and "[0-9]+" for a number).
#pragma once

#include "common/commoncore/tvString.h"

#include <cstdint>

namespace CommonCore
{
// One entry of a name table, T being int32_t, uint32_t, float or uint64_t.
// Several entries may share a value: the first one names it.
template <typename T>
struct tvEnumDesc
{
    // Null only in the end entry.
    const char* m_name;
    T m_value;
};

// The name written for a value that no entry holds.
constexpr const char* TV_ENUM_UNKNOWN_NAME = "UNKNOWN";

// Name of the first entry holding value, or "UNKNOWN" (also for a null
// table); found, when given, tells whether an entry matched. Floats compare
// numerically, so NaN never matches.
const char* findName(const tvEnumDesc<int32_t>* table, int32_t value, bool* found = nullptr);
const char* findName(const tvEnumDesc<uint32_t>* table, uint32_t value, bool* found = nullptr);
const char* findName(const tvEnumDesc<float>* table, float value, bool* found = nullptr);
const char* findName(const tvEnumDesc<uint64_t>* table, uint64_t value, bool* found = nullptr);

// Appends the name of value (or "UNKNOWN") to string. In flag mode a value
// without an entry of its own is written as the names of the largest
// contained flags, joined by " | " (preceded by " | " too when the string was
// not empty); bits no entry covers are dropped, and for int32 tables only
// entries above 0 count as flags.
void appendName(tvString& string, const tvEnumDesc<int32_t>* table, int32_t value, bool flagMode);
void appendName(tvString& string, const tvEnumDesc<uint32_t>* table, uint32_t value, bool flagMode);
void appendName(tvString& string, const tvEnumDesc<uint64_t>* table, uint64_t value, bool flagMode);

// The value of the first entry whose name matches name (see matches* below),
// else the end entry's fallback value; found, when given, tells which. A null
// name yields the first entry's value and leaves found unwritten. A null
// table yields a pointer to a constant 0 and found false. The pointer is into
// the table (or static data): never null.
const int32_t* findValue(const tvEnumDesc<int32_t>* table, const char* name, bool* found = nullptr);
const uint32_t* findValue(const tvEnumDesc<uint32_t>* table, const char* name, bool* found = nullptr);
const float* findValue(const tvEnumDesc<float>* table, const char* name, bool* found = nullptr);
const uint64_t* findValue(const tvEnumDesc<uint64_t>* table, const char* name, bool* found = nullptr);

// Union of the values named in a '|'-separated list; blanks anywhere in a
// name are ignored and a trailing '|' ends the list. success, when given, is
// false for a null text or when any name (an empty one included) matched no
// entry; the other names are still added and the union is returned anyway.
// Names are cut at TV_ENUM_MAX_FLAG_NAME characters.
constexpr uint32_t TV_ENUM_MAX_FLAG_NAME = 255;
int32_t parseFlags(const tvEnumDesc<int32_t>* table, const char* text, bool* success = nullptr);
uint32_t parseFlags(const tvEnumDesc<uint32_t>* table, const char* text, bool* success = nullptr);
uint64_t parseFlags(const tvEnumDesc<uint64_t>* table, const char* text, bool* success = nullptr);

// Looks value's name up in source (findName) and that name in destination
// (findValue); found tells whether the destination lookup matched.
const int32_t* convertValue(const tvEnumDesc<int32_t>* destination, const tvEnumDesc<int32_t>* source, int32_t value,
                            bool* found = nullptr);
const uint32_t* convertValue(const tvEnumDesc<uint32_t>* destination, const tvEnumDesc<uint32_t>* source,
                             uint32_t value, bool* found = nullptr);
const float* convertValue(const tvEnumDesc<float>* destination, const tvEnumDesc<float>* source, float value,
                          bool* found = nullptr);
const uint64_t* convertValue(const tvEnumDesc<uint64_t>* destination, const tvEnumDesc<uint64_t>* source,
                             uint64_t value, bool* found = nullptr);

// Smallest and largest value over the named entries, starting from the first
// entry's value (the fallback of an empty table, 0 for a null table). int32
// compares signed, uint32 and uint64 unsigned.
void getMinMax(const tvEnumDesc<int32_t>* table, int32_t& minimum, int32_t& maximum);
void getMinMax(const tvEnumDesc<uint32_t>* table, uint32_t& minimum, uint32_t& maximum);
void getMinMax(const tvEnumDesc<float>* table, float& minimum, float& maximum);
void getMinMax(const tvEnumDesc<uint64_t>* table, uint64_t& minimum, uint64_t& maximum);

// Appends {name, value} at index count of a table being built in array
// (capacity entries, the end entry's slot included) and keeps the array
// ended: a non-null name gets a null name stored after it (that slot's value
// untouched); a null name makes this entry the end entry. False, with nothing
// changed, when count is at least capacity - 1 or array is null.
bool addEntry(tvEnumDesc<int32_t>* array, uint32_t capacity, const char* name, int32_t value, uint32_t& count);
bool addEntry(tvEnumDesc<uint32_t>* array, uint32_t capacity, const char* name, uint32_t value, uint32_t& count);
bool addEntry(tvEnumDesc<float>* array, uint32_t capacity, const char* name, float value, uint32_t& count);
bool addEntry(tvEnumDesc<uint64_t>* array, uint32_t capacity, const char* name, uint64_t value, uint32_t& count);

// True when entryName holds the marker "[0-9]+", text starts with the part of
// entryName before it (ASCII case ignored), is longer than that part, and
// continues with a number (blanks before it allowed). The number itself is
// not used. False for a null argument.
bool matchesNumberedName(const char* entryName, const char* text);
// Glob match of text against pattern: '?' is any one character, '*' any run
// (also empty), other characters compare with ASCII case ignored. One
// exception: when a '*' has to skip text, the character after it is searched
// for case-sensitively, so "*b" matches "xb" and "B" but not "xB". An empty
// pattern matches only "". False for a null argument.
bool matchesWildcard(const char* pattern, const char* text);

} // namespace CommonCore
