// tvStringUtil.h
// Free text functions of the core library: comparison, case conversion (ASCII
// and the extended Latin, Greek, Cyrillic, ... tables), searching, in-place
// editing of tvString and tvUniString, word/field/line parsing, paths and file
// names, narrow/wide conversion and the text forms of numbers and vectors.
// All functions are reentrant and keep no state; null texts are accepted
// everywhere (the comment of each function says what a null gives). Indices
// are 32-bit and absence is -1. Wide texts are char16_t, one unit per
// character, with no surrogate handling.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvUniString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace CommonCore
{
class tvTag;

namespace tvStringUtil
{
// ---------------------------------------------------------------------------
// Comparison. An "empty" text is a null pointer or one whose first character
// is zero.

// True for the same pointer or when both are empty; false when exactly one is
// empty; otherwise exact equality.
bool isEqual(const char* a, const char* b);
bool isEqual(const char16_t* a, const char16_t* b);
// As isEqual, ignoring ASCII case.
bool isEqualI(const char* a, const char* b);
// True for the same pointer; false when one is null; otherwise the first n
// characters (or up to a common terminator) are equal.
bool isEqualN(const char* a, const char* b, uint32_t n);
// Equality that ignores a suffix tag ("name$0A"): two different tags at
// positions >= 1 differ; otherwise, when either has a tag, the first p
// characters are compared, p being the larger tag position. False when one
// is null.
bool isEqualIgnoringSuffixTag(const char* a, const char* b);
// 0 for the same pointer or both empty; -1 when only a is empty, 1 when only
// b is; otherwise -1/0/1 from the first differing unsigned character.
int32_t compare(const char* a, const char* b);
int32_t compare(const char16_t* a, const char16_t* b);
// As compare for empty texts; otherwise the difference of the first pair of
// ASCII-lowered characters that differ (a negative, zero or positive value).
int32_t compareI(const char* a, const char* b);
// Compares ASCII-lowered characters while neither text has ended: -1 or 1 at
// the first difference, 0 when one ends first (a prefix compares equal).
int32_t lowerComparePrefix(const char* a, const char* b);
// A null prefix always matches; a null text never matches a non-null prefix.
bool startWith(const tvString& text, const char* prefix);
bool startWith(const char* text, const char* prefix);
bool startWith(const char16_t* text, const char16_t* prefix);
// False when the text is shorter than the suffix (or null); a null suffix
// matches any non-null text.
bool endWith(const char* text, const char* suffix);
bool endWith(const char16_t* text, const char16_t* suffix);

// ---------------------------------------------------------------------------
// Case conversion. The narrow functions and toLower/toUpper use the ASCII rule
// alone (A-Z <-> a-z), whatever the C library's locale is. In-place forms
// accept null.

char toLower(char c);
char toUpper(char c);
void toLower(char* text);
void toUpper(char* text);
void toLower(tvString& text);
void toUpper(tvString& text);
char16_t toLower(char16_t c);
char16_t toUpper(char16_t c);
void toLower(char16_t* text);
void toUpper(char16_t* text);
void toLower(tvUniString& text);
void toUpper(tvUniString& text);

// ASCII, then Latin-1 (224-253 except 247, minus 32), then the Latin
// Extended-A table for 256-382 (305, the dotless i, gives 304), then for
// characters above 382 the lower/upper pair table. Unknown characters stay.
char16_t toUpperExtended(char16_t c);
void toUpperExtended(char16_t* text);
// The first three steps of toUpperExtended, without the pair table.
char16_t toUpperLatin(char16_t c);
// ASCII, then the Latin-1 capitals 192-221 except 215 plus 32.
char16_t toLowerExtended(char16_t c);
// Leaves the first skip characters (all of a shorter text) as they are and
// lowers the rest by the character rule above.
void toLowerExtended(char16_t* text, uint32_t skip);
// The pair table alone: unchanged when the character is not listed.
char16_t toLowerPaired(char16_t c);
char16_t toUpperPaired(char16_t c);
// A character in first..last moves by newFirst - first; others stay.
char16_t shiftRange(char16_t c, char16_t first, char16_t last, char16_t newFirst);

// ---------------------------------------------------------------------------
// Searching. All answer -1 when absent; the narrow ones -1 for a null text. A
// null or empty pattern matches at every position of a non-empty text
// (indexOf 0, lastIndexOf the last index). A null or empty set matches nothing.

int32_t indexOf(const char* text, char c);
int32_t indexOf(const char* text, const char* pattern);
int32_t indexOf(const char16_t* text, char16_t c);
int32_t indexOf(const char16_t* text, const char16_t* pattern);
int32_t indexOfAny(const char* text, const char* set);
int32_t indexOfAny(const char16_t* text, const char16_t* set);
// Pattern occurrences may overlap: "aa" in "aaa" is found at 1.
int32_t lastIndexOf(const char* text, char c);
int32_t lastIndexOf(const char* text, const char* pattern);
int32_t lastIndexOf(const char16_t* text, char16_t c);
int32_t lastIndexOf(const char16_t* text, const char16_t* pattern);
int32_t lastIndexOfAny(const char* text, const char* set);
int32_t lastIndexOfAny(const char16_t* text, const char16_t* set);
// True when both are non-null and the pattern occurs.
bool contains(const char* text, const char* pattern);
// True when the text is non-empty and the pattern occurs.
bool containsW(const char16_t* text, const char16_t* pattern);
// Non-overlapping occurrences; 0 for a null text or an empty pattern.
int32_t countOccurrences(const char* text, const char* pattern);
int32_t countOccurrences(const char16_t* text, const char16_t* pattern);
// Finds open at or after start, then close after it (open again when close
// is null). innerStart is the index just after open, innerEnd the index of the
// last character before close; returns the index of close's last character.
// No close: innerEnd = the text length, -1. No open: innerStart 0,
// innerEnd -1, -1.
int32_t findDelimited(const char* text, int32_t start, int32_t& innerStart, int32_t& innerEnd, const char* open,
                      const char* close);

// ---------------------------------------------------------------------------
// Editing in place.

// Cuts just after the first c (c stays); false when absent or empty.
bool truncateAfter(tvString& text, char c);
// Cuts just after the first occurrence of pattern; false when absent or empty.
bool truncateAfterText(tvString& text, const char* pattern);
// Cuts at the first c (c goes); false when absent or empty.
bool truncateAt(tvString& text, char c);
// Cuts at the last c (c goes); false when absent or empty.
bool truncateAtLast(tvString& text, char c);
// Keeps the first n characters when the text is longer.
void truncate(tvString& text, uint32_t n);
void truncate(tvUniString& text, uint32_t n);
// The text after the first c; a null string when nothing follows. False and
// unchanged when c is absent.
bool keepAfter(tvString& text, char c);
// Removes every c; returns how many were removed.
int32_t removeAllOf(tvString& text, char c);
int32_t removeAllOf(char* text, char c);
int32_t removeAllOf(char16_t* text, char16_t c);
// Removes every occurrence of pattern; returns the count. An empty pattern
// removes nothing.
int32_t removeAllText(tvString& text, const char* pattern);
int32_t removeAllText(tvUniString& text, const char16_t* pattern);
void replace(tvString& text, char from, char to);
void replace(tvUniString& text, char16_t from, char16_t to);
// Replaces every occurrence; the scan goes on after each inserted replacement,
// so it is never searched again. An empty pattern changes nothing; a null
// replacement removes.
void replaceAll(tvString& text, const char* pattern, const char* replacement);
void replaceAll(tvUniString& text, const char16_t* pattern, const char16_t* replacement);
// Every "%" becomes "%%", so the text can be passed as a format.
void escapePercent(tvString& text);
// Removes every double quote.
void removeQuotes(tvString& text);
// Cuts text in place when it ends with suffix (e.g. "_ps4"); true when cut.
bool removeSuffix(char* text, const char* suffix);
// Removes the decimal digits at the end (digits only: the text becomes empty).
void removeTrailingDigits(tvString& text);
// Index of the suffix tag's '$' (a '$' followed only by 0-9 and A-Z up to the
// end, e.g. "name$0A"), or -1.
int32_t findSuffixTag(const char* text);
// Cuts at the suffix tag's '$' when there is one; true when cut.
bool removeSuffixTag(tvString& text);
bool removeSuffixTag(char* text);
// Assigns source without its suffix tag; a null source clears text.
void assignWithoutSuffixTag(tvString& text, const char* source);
// At most count characters of source from start; an empty string (length 1)
// when start is at or beyond the end (or source is null).
void assignSubstring(tvString& text, const char* source, uint32_t start, uint32_t count);
void assignSubstring(tvUniString& text, const char16_t* source, uint32_t start, uint32_t count);
// As assignSubstring from a wide source; units above 255 become '?'.
void assignSubstringNarrow(tvString& text, const char16_t* source, uint32_t start, uint32_t count);
// Removes the blanks (see isBlankByte) at both ends.
void trim(tvString& text);
// Every byte of 128 or more and every double quote becomes '?'.
void makeAscii(tvString& text);
// Bytes in a UTF-8 sequence starting with leadByte (1 to 6).
uint32_t utf8SequenceLength(unsigned char leadByte);
// Each UTF-8 sequence whose code point is below 256 becomes that byte; other
// bytes and sequences stay.
void utf8ToLatin1(tvString& text);

// ---------------------------------------------------------------------------
// Parsing. Unless said otherwise a null text gives null.

// The blank rule of the narrow parsers (trim, trimRange, skipBlanks,
// nextWord, readWord): a non-zero byte that is at most 32 when read as a
// signed 8-bit value, i.e. 1-32 and also 128-255. Stored texts rely on
// accented letters being dropped by these parsers.
bool isBlankByte(char c);
// True for null or when every character is a space (32).
bool isBlank(const char* text);
bool isBlank(const char16_t* text);
// True for null or when every character is white space (narrow: 9-13 and 32;
// wide: also the Unicode spaces, see isWhitespaceW).
bool isWhitespace(const char* text);
bool isWhitespace(const char16_t* text);
// Unicode white space: 9-13, 32, 133, 160, 5760, 8192-8202, 8232, 8233, 8239,
// 8287, 12288.
bool isWhitespaceW(char16_t c);
// First character that is not a blank.
const char* skipBlanks(const char* text);
char* skipBlanks(char* text);
// Just after the first c, or the terminator.
const char* skipPast(const char* text, char c);
char* skipPast(char* text, char c);
// Skips the current word and the blanks after it: the next word's start or
// the terminator.
const char* nextWord(const char* text);
char* nextWord(char* text);
// The same with wide white space.
const char16_t* skipWhitespaceW(const char16_t* text);
const char16_t* nextWordW(const char16_t* text);
// Moves begin forward over blanks and end (one past the last character)
// backward over them while end is after begin. Null pointers are left alone.
void trimRange(const char*& begin, const char*& end);
// begin = text, end = the first delimiter or the terminator; returns the
// position after the delimiter, or the terminator.
const char* tokenRange(const char* text, char delimiter, const char*& begin, const char*& end);
const char16_t* tokenRange(const char16_t* text, char16_t delimiter, const char16_t*& begin, const char16_t*& end);
// Skips blanks, copies the following word into word and returns the word's
// start; a null text clears word.
const char* readWord(const char* text, tvString& word);
// Skips white space (null when the text ends there), copies the word and
// returns the position after the white space that ends it, or the terminator.
const char16_t* readWordW(const char16_t* text, tvUniString& word);
// Skips past the first delimiter and copies up to the next delimiter or the
// end; returns the position after the first delimiter. A null text clears
// field.
const char* readField(const char* text, tvString& field, char delimiter);
// Copies up to a line feed or the end; returns the position after the line
// feed or the terminator. Null for a null or empty text (line unchanged).
const char* readLine(const char* text, tvString& line);
const char16_t* readLine(const char16_t* text, tvUniString& line);
// As readLine, also stopping at delimiter.
const char* readLineUntil(const char* text, tvString& line, char delimiter);
const char16_t* readLineUntil(const char16_t* text, tvUniString& line, char16_t delimiter);
// 0 for null, else 1 plus the line feeds (1 for "").
int32_t countLines(const char* text);
// 0 for null or "", else 1 plus the line feeds.
int32_t countLinesW(const char16_t* text);
// strlen; 0 for null.
uint32_t length(const char* text);
// Appends each piece between delimiters to pieces; an empty piece is a null
// string and a delimiter at the very end adds no empty last piece. Nothing
// for a null or empty text.
void split(const char* text, char delimiter, tvVector<tvString>& pieces);
// As split; an empty piece is an allocated-empty string (length 1).
void splitW(const char16_t* text, char16_t delimiter, tvVector<tvUniString>& pieces);
// As split, appending each piece as a tag (its text and checksum); an empty
// piece is an empty tag.
void splitTags(const char* text, char delimiter, tvVector<tvTag>& tags);
// Copies min(count, size - 1) characters (fewer when source ends sooner) and
// terminates. True when count < size. Nothing is written when size is 0.
bool copyLimited(char* destination, uint32_t size, const char* source, uint32_t count);
bool copyLimited(char16_t* destination, uint32_t size, const char16_t* source, uint32_t count);

// ---------------------------------------------------------------------------
// Paths and file names. Separators are '/' and '\'; normalising turns every
// '\' into '/'.

// ASCII lower case, then normalised.
void normalizePath(tvString& path);
void normalizePathNoLowercase(tvString& path);
// As normalizePath, then a '/' appended unless already there ("" gives "/").
void normalizeDirectory(tvString& path);
void normalizeDirectoryNoLowercase(tvString& path);
// Normalises a C text in place.
void normalizeSeparators(char* text);
// Normalises *text in place; returns its terminator (null for null).
char* normalizeSeparators(char** text);
// Lower case, normalised, everything up to and including the last '/' removed.
void getFileName(tvString& path);
// Lower case, normalised, cut just after the last '/'; empty without one.
void getDirectory(tvString& path);
// Cuts at the last '.', then removes everything up to the last '/' or '\'.
// No case change.
void getFileNameWithoutExtension(tvString& path);
void getFileNameWithoutExtension(tvUniString& path);
// The part after the last separator up to its first '.', at most size - 1
// characters and a terminator. True when all fitted; false for an empty name
// (empty buffer), a null path or a size of 0.
bool getFileNameWithoutExtension(const char* path, char* buffer, uint32_t size);
// Just after the last '.', or null when there is none or the text is empty.
const char* getExtension(const char* path);
// The string becomes its extension with the '.'; unchanged without one.
void getExtension(tvString& path);
// Cuts at the last '.' and appends extension as it is (it brings its own
// '.'); a null extension only removes the old one.
void changeExtension(tvString& path, const char* extension);
void changeExtension(tvUniString& path, const char16_t* extension);
// Cuts at the last '.'.
void removeExtension(tvString& path);
void removeExtension(tvUniString& path);
void removeExtension(char* path);
// Number of '/' and '\'.
int32_t countSeparators(const char* path);
// True when the text is not empty and contains a ':' (a drive).
bool isAbsolutePath(const char* path);
bool isAbsolutePath(const char* const* path);
// Lower-cases and normalises path in place and a copy of part, then tests
// whether the part occurs. False for a null part or path.
bool containsPath(tvString& path, const char* part);
// False when any of : * ? " < > | occurs after the first ':' (anywhere when
// there is none). A null text is valid.
bool isValidFileName(const char* name);
bool isValidFileName(const tvString& name);

// ---------------------------------------------------------------------------
// Narrow and wide conversion. mode 2 is strict: a unit above 255 fails
// instead of becoming '?'.

constexpr int32_t UNI_TO_STRING_STRICT = 2;

// Each byte becomes the unit of the same value. False for null.
bool stringToUni(const char* text, tvUniString& out);
// False (nothing written) when the buffer holds fewer than length + 1 units.
bool stringToUni(const char* text, char16_t* buffer, uint32_t byteSize);
// min(maxLength, length) units when maxLength > 0, else all; units above 255
// become '?' or, in strict mode, make the call fail. False for null.
bool uniToString(const char16_t* text, tvString& out, int32_t mode = 0, int32_t maxLength = 0);
// The same into a buffer, at most size - 1 characters; true when all fitted.
bool uniToString(const char16_t* text, char* buffer, uint32_t size, int32_t mode = 0, int32_t maxLength = 0);
// "%d" into the buffer (cut to fit); false when cut.
bool intToString(int32_t value, char* buffer, uint32_t size);
// "%d" widened when it fits the byte size, else nothing; false then.
bool intToWide(int32_t value, char16_t* buffer, uint32_t byteSize);

// ---------------------------------------------------------------------------
// Value text forms. The parsers work on a copy of at most 255 characters
// (511 for the matrix) from which every blank (32) is deleted; a longer text
// is cut there.

// Three or four "%f" separated by ';' or ','; true when that many parse
// (more are ignored). out is unchanged past the first failure.
bool parseVector3(const char* text, float (&out)[3]);
bool parseVector4(const char* text, float (&out)[4]);
// Sixteen "%f" separated by ';', column after column; true only when all do.
bool parseMatrix4(const char* text, float (&out)[16]);
// False for an empty text, an unparsable one, or when rejectComma is set and
// the text holds a ','.
bool parseFloat(const char* text, float& value, bool rejectComma = false);
// False for an empty text or one holding ',' or '.'.
bool parseInt(const char* text, int32_t& value);
bool parseUInt(const char* text, uint32_t& value);
bool parseInt64(const char* text, int64_t& value);
// "true"/"false" in any case; false (value unchanged) for anything else.
bool parseBool(const char* text, bool& value);
// "%f; %f; %f", "%f; %f; %f; %f", sixteen "%f" joined by "; ".
void formatVector3(const float (&value)[3], tvString& out);
void formatVector4(const float (&value)[4], tvString& out);
void formatMatrix4(const float (&value)[16], tvString& out);
// "%f", "%d", "%I64d", "true"/"false".
void formatFloat(float value, tvString& out);
void formatInt(int32_t value, tvString& out);
void formatInt64(int64_t value, tvString& out);
void formatBool(bool value, tvString& out);
// The value with a blank between groups of three digits ("1 234 567",
// "-1 000"), cut to the buffer. False when cut or the buffer is null/empty.
bool formatToReadableNumber(char* buffer, uint32_t size, int32_t value);

// ---------------------------------------------------------------------------
// Character classes, independent of the C library's locale. Narrow: ASCII.
// Wide: ASCII digits only for isDigit; letters as listed at isAlpha.

bool isAlpha(char c);
bool isAlnum(char c);
bool isDigit(char c);
// ASCII and Latin-1 letters and the letter blocks Latin Extended-A/B, IPA,
// Greek, Cyrillic, Armenian, Hebrew, Arabic, Thai, Georgian, Hangul,
// Latin Extended Additional, Greek Extended, kana, CJK ideographs and the
// full-width Latin letters.
bool isAlpha(char16_t c);
bool isAlnum(char16_t c);
bool isDigit(char16_t c);
// True for punctuation that must not begin a displayed line (closing marks,
// CJK small kana and full stops, ...).
bool isLineStartForbidden(char16_t c);

// ---------------------------------------------------------------------------
// Tags in displayed text.

// Finds the first '#'; the tag runs up to, not including, white space,
// tag-stop punctuation, '#', '@', '{', '|', '}', 187, a unit above 255 or the
// end. tag receives it with its '#', narrowed; count the characters from the
// text's start through the tag. Returns the position after the tag, or null
// (tag and count unchanged) when there is no '#'.
const char16_t* extractHashTag(const char16_t* text, tvString& tag, uint32_t& count);
// As above, tagStart receiving the position of the '#'.
const char16_t* extractHashTag(const char16_t* text, tvString& tag, const char16_t*& tagStart);

// ---------------------------------------------------------------------------
// Names under which other modules know some of the functions above.

inline int32_t getSuffixPosition(const char* text) { return findSuffixTag(text); }
inline bool removeSuffix(char* text) { return removeSuffixTag(text); }
inline bool isEqualIgnoringSuffix(const char* a, const char* b) { return isEqualIgnoringSuffixTag(a, b); }
// parseInt: at most 255 characters, blanks removed, ',' and '.' refused.
inline bool readInteger(const char* text, int32_t& value) { return parseInt(text, value); }

// ---------------------------------------------------------------------------
// The case tables, exposed for tests and tools.

// Entries of the lower/upper pair lists.
constexpr uint32_t CASE_PAIR_COUNT = 666;
// Entries of the Latin Extended-A upper-case table (characters 256-382).
constexpr uint32_t LATIN_EXTENDED_A_COUNT = 127;
extern const char16_t c_casePairLower[CASE_PAIR_COUNT];
extern const char16_t c_casePairUpper[CASE_PAIR_COUNT];
extern const char16_t c_latinExtendedAUpper[LATIN_EXTENDED_A_COUNT];

} // namespace tvStringUtil
} // namespace CommonCore
