// tvStringUtilParse.cpp
// Parsing, paths and file names, narrow/wide conversion, the text forms of
// values, character classes and displayed-text tags of tvStringUtil.
#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/commoncore/tvTag.h"

#include <charconv>
#include <cstring>
#include <utility>

namespace CommonCore
{
namespace tvStringUtil
{
namespace
{
// Characters a value parser reads: the working copy keeps this many.
constexpr uint32_t PARSE_BUFFER_CHARS = 255;
// The matrix form holds sixteen numbers and needs a longer working copy.
constexpr uint32_t PARSE_MATRIX_BUFFER_CHARS = 511;
// Enough for any "%f" of a float (sign, 39 digits, point, 6 decimals).
constexpr uint32_t FLOAT_TEXT_SIZE = 64;

uint32_t textLength(const char* text) { return text ? static_cast<uint32_t>(std::strlen(text)) : 0; }
uint32_t textLength(const char16_t* text) { return static_cast<uint32_t>(tvWcslen(text)); }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Copies at most capacity - 1 characters of text into buffer without the
// blanks (32); the copy is cut, never overflows.
void copyWithoutBlanks(const char* text, char* buffer, uint32_t capacity)
{
    uint32_t write = 0;
    // The limit counts characters read, blanks included, so write can never pass read. With
    // capacity 4, "1 2 3" is read as "1 2" and stored as "12".
    for (uint32_t read = 0; read + 1 < capacity && text[read] != 0; ++read)
    {
        if (text[read] != ' ')
            buffer[write++] = text[read];
    }
    buffer[write] = 0;
}

// Covers the blank and codes 9 to 13 (tab, line feed, vertical tab, form feed, carriage return).
// Bytes from 128 up are not space here, unlike in isBlankByte.
bool isNarrowSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads a number the way "%f" / "%d" do: leading white space and a '+' are
// accepted, the number ends at the first character that cannot continue it.
// The C library's scanf follows the process locale; from_chars never does.
template <typename T>
bool readNumber(const char*& position, T& value)
{
    const char* p = position;
    while (isNarrowSpace(*p))
        ++p;
    // from_chars rejects a leading '+', so one is stepped over here. In "+-5" the '+' is left in
    // place, which makes the conversion fail instead of yielding -5.
    if (*p == '+' && p[1] != '-')
        ++p;
    const char* end = p + std::strlen(p);
    std::from_chars_result result;
    if constexpr (std::is_floating_point_v<T>)
        result = std::from_chars(p, end, value, std::chars_format::general);
    else
        result = std::from_chars(p, end, value, 10);
    // Covers both text that is not a number and a number out of range for T. Neither position nor
    // value has been changed at this point.
    if (result.ec != std::errc())
        return false;
    // Leaves the caller at the first unread character, which is how parseFloats finds the
    // separator after each number.
    position = result.ptr;
    return true;
}

// count floats separated by one of separators; true when all count parse.
bool parseFloats(const char* text, float* out, uint32_t count, const char* separators, uint32_t capacity)
{
    if (text == nullptr)
        return false;
    char buffer[PARSE_MATRIX_BUFFER_CHARS + 1];
    // The extra one is for the terminator, so capacity may be at most PARSE_MATRIX_BUFFER_CHARS.
    // Only blanks are dropped here; a tab survives and is accepted before a number but not before
    // a separator.
    copyWithoutBlanks(text, buffer, capacity + 1);
    const char* p = buffer;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i != 0)
        {
            // The test for 0 must come first, because strchr also finds the terminator of
            // separators and would accept the end of the text as a separator.
            if (*p == 0 || std::strchr(separators, *p) == nullptr)
                return false;
            ++p;
        }
        float value = 0.0f;
        if (!readNumber(p, value))
            return false;
        // Values are stored as they are read, so when a later number fails the earlier elements of
        // out have already been overwritten.
        out[i] = value;
    }
    // Text after the last number is not looked at: "1;2;3;4" read as three floats succeeds with 1,
    // 2 and 3.
    return true;
}

template <typename T>
bool parseInteger(const char* text, T& value)
{
    if (text == nullptr || text[0] == 0)
        return false;
    char buffer[PARSE_BUFFER_CHARS + 1];
    copyWithoutBlanks(text, buffer, sizeof(buffer));
    // A number with a comma or point is refused as a whole; otherwise "1.5" would be read as 1,
    // since readNumber stops at the first character that does not fit. Blanks are already gone, so
    // "12 000" gives 12000.
    if (std::strchr(buffer, ',') != nullptr || std::strchr(buffer, '.') != nullptr)
        return false;
    const char* p = buffer;
    T parsed = 0;
    if (!readNumber(p, parsed))
        return false;
    // Written only after success, so a caller can preset a default and ignore the result.
    value = parsed;
    return true;
}

// Appends "%f" of each value, joined by "; ".
void formatFloats(const float* values, uint32_t count, tvString& out)
{
    // Sized for sixteen values, the matrix being the longest form, each with its "; " joiner.
    char buffer[16 * (FLOAT_TEXT_SIZE + 2)];
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const int32_t written =
            tvSnprintf(buffer + used, sizeof(buffer) - used, i == 0 ? "%f" : "; %f", static_cast<double>(values[i]));
        if (written < 0)
            break;
        used += static_cast<uint32_t>(written);
        // The returned length can exceed the room that was left when the text is cut. Clamping
        // keeps the terminator below inside the buffer and stops the size argument from wrapping
        // on a further round.
        if (used >= sizeof(buffer))
        {
            used = sizeof(buffer) - 1;
            break;
        }
    }
    buffer[used] = 0;
    out = buffer;
}

// The punctuation that ends a tag in displayed text and also must not begin
// a line.
bool isTagStopPunctuation(char16_t c)
{
    switch (c)
    {
    case u'!':
    case u'"':
    case u'%':
    case u'\'':
    case u'(':
    case u')':
    case u',':
    case u'.':
    case u'/':
    case u':':
    case u';':
    case u'=':
    case u'?':
    case u'[':
    case u']':
        return true;
    default:
        return false;
    }
}

// The right double angle quotation mark.
constexpr char16_t RIGHT_GUILLEMET = 187;

// Units that end a tag: white space, the tag-stop punctuation and the tag
// syntax characters, and everything outside Latin-1.
bool isTagStop(char16_t c)
{
    // The test for c > 255 also guarantees that whatever extractHashTag collects fits in one byte
    // per character.
    return isTagStopPunctuation(c) || c == u'#' || c == u'@' || c == u'{' || c == u'|' || c == u'}' ||
           c == RIGHT_GUILLEMET || c > 255 || isWhitespaceW(c);
}

// Characters that must not begin a displayed line, beyond the tag-stop
// punctuation: closing marks, CJK full stops, small kana and full-width forms.
constexpr char16_t c_lineStartForbidden[] =
    u"!),.:;=>?\\]}"
    u"‐―’”‥…″∥─　、。〃々〉》」』】〕〜ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ・ー！），．／：；？］＿｝";
// 68 units plus the terminator. The build stops if the literal is decoded with another source
// encoding and yields a different number of units, or if it is edited without updating the count.
static_assert(sizeof(c_lineStartForbidden) / sizeof(char16_t) == 68 + 1);
} // namespace

// ---------------------------------------------------------------------------
// Parsing

bool isBlankByte(char c)
{
    // Read as a signed byte, 128-255 are below 32: the parsers have always
    // treated them as blanks and stored texts rely on it. Written out on the
    // unsigned value so it does not depend on whether char is signed.
    const unsigned char u = static_cast<unsigned char>(c);
    // Zero is excluded so that loops such as the one in skipBlanks stop at the terminator without
    // testing for it. Code 127 is not a blank.
    return u != 0 && (u <= 32 || u >= 128);
}

// Only the blank (32) counts, so a text holding a tab is not blank; isWhitespace accepts that one.
// Null and empty texts are blank.
bool isBlank(const char* text)
{
    for (; text != nullptr && *text != 0; ++text)
    {
        if (*text != ' ')
            return false;
    }
    return true;
}

bool isBlank(const char16_t* text)
{
    for (; text != nullptr && *text != 0; ++text)
    {
        if (*text != u' ')
            return false;
    }
    return true;
}

// Null and empty texts count as white space. Bytes from 128 up do not, although isBlankByte treats
// them as blanks.
bool isWhitespace(const char* text)
{
    for (; text != nullptr && *text != 0; ++text)
    {
        if (!isNarrowSpace(*text))
            return false;
    }
    return true;
}

bool isWhitespace(const char16_t* text)
{
    for (; text != nullptr && *text != 0; ++text)
    {
        if (!isWhitespaceW(*text))
            return false;
    }
    return true;
}

bool isWhitespaceW(char16_t c)
{
    if (c == 32 || (c >= 9 && c <= 13))
        return true;
    // Quick exit for ordinary text: past the first test, no unit below 133 is white space.
    if (c < 133)
        return false;
    // The Unicode spaces, among them the no-break space (160), the line and paragraph separators
    // (8232, 8233) and the ideographic space (12288). The zero width space (8203) is not one of
    // them.
    return c == 133 || c == 160 || c == 5760 || (c >= 8192 && c <= 8202) || c == 8232 || c == 8233 || c == 8239 ||
           c == 8287 || c == 12288;
}

const char* skipBlanks(const char* text)
{
    if (text == nullptr)
        return nullptr;
    while (isBlankByte(*text))
        ++text;
    return text;
}

char* skipBlanks(char* text) { return const_cast<char*>(skipBlanks(static_cast<const char*>(text))); }

// Without a match the result points at the terminator, not null, so it can be read or passed on
// directly. For "a=b" and '=' it points at "b".
const char* skipPast(const char* text, char c)
{
    if (text == nullptr)
        return nullptr;
    while (*text != 0 && *text != c)
        ++text;
    return *text != 0 ? text + 1 : text;
}

char* skipPast(char* text, char c) { return const_cast<char*>(skipPast(static_cast<const char*>(text), c)); }

// Skips the rest of the current word and then the blanks behind it. If text already starts on a
// blank, only the blanks are skipped.
const char* nextWord(const char* text)
{
    if (text == nullptr)
        return nullptr;
    while (*text != 0 && !isBlankByte(*text))
        ++text;
    return skipBlanks(text);
}

char* nextWord(char* text) { return const_cast<char*>(nextWord(static_cast<const char*>(text))); }

const char16_t* skipWhitespaceW(const char16_t* text)
{
    if (text == nullptr)
        return nullptr;
    while (*text != 0 && isWhitespaceW(*text))
        ++text;
    return text;
}

const char16_t* nextWordW(const char16_t* text)
{
    if (text == nullptr)
        return nullptr;
    while (*text != 0 && !isWhitespaceW(*text))
        ++text;
    return skipWhitespaceW(text);
}

// Narrows the half-open range [begin, end) without touching the characters. An all-blank range
// collapses to begin == end, and the comparison in the second loop keeps end[-1] from being read
// before begin.
void trimRange(const char*& begin, const char*& end)
{
    if (begin == nullptr || end == nullptr)
        return;
    while (begin < end && isBlankByte(*begin))
        ++begin;
    while (end > begin && isBlankByte(end[-1]))
        --end;
}

// Sets [begin, end) to the piece before the delimiter and returns where the next one starts. For
// "a;b" the range is "a" and the result points at "b". At the end the result points at the
// terminator, so callers must test that character; "a" and "a;" look the same to them.
const char* tokenRange(const char* text, char delimiter, const char*& begin, const char*& end)
{
    begin = text;
    if (text == nullptr)
    {
        end = nullptr;
        return nullptr;
    }
    const char* p = text;
    while (*p != 0 && *p != delimiter)
        ++p;
    end = p;
    return *p != 0 ? p + 1 : p;
}

const char16_t* tokenRange(const char16_t* text, char16_t delimiter, const char16_t*& begin, const char16_t*& end)
{
    begin = text;
    if (text == nullptr)
    {
        end = nullptr;
        return nullptr;
    }
    const char16_t* p = text;
    while (*p != 0 && *p != delimiter)
        ++p;
    end = p;
    return *p != 0 ? p + 1 : p;
}

// Returns the start of the word, not its end; the caller steps on with nextWord. When nothing but
// blanks is left, word becomes empty and the result points at the terminator.
const char* readWord(const char* text, tvString& word)
{
    if (text == nullptr)
    {
        word.clear();
        return nullptr;
    }
    const char* start = skipBlanks(text);
    const char* end = start;
    while (*end != 0 && !isBlankByte(*end))
        ++end;
    word.copy(start, static_cast<uint32_t>(end - start));
    return start;
}

// Unlike readWord, this returns the place to continue from and gives null when no word is left,
// leaving word as it was. That lets a loop run until null.
const char16_t* readWordW(const char16_t* text, tvUniString& word)
{
    const char16_t* start = skipWhitespaceW(text);
    if (start == nullptr || *start == 0)
        return nullptr;
    const char16_t* end = start;
    while (*end != 0 && !isWhitespaceW(*end))
        ++end;
    word.copy(start, static_cast<uint32_t>(end - start));
    // Steps over one white space unit after the word; any further ones are skipped at the start of
    // the next call.
    return *end != 0 ? end + 1 : end;
}

const char* readField(const char* text, tvString& field, char delimiter)
{
    if (text == nullptr)
    {
        field.clear();
        return nullptr;
    }
    // The field read is the one after the next delimiter, not the one text points at. For "a;b;c"
    // the first call gives "b" and returns its start, and a call from there gives "c". Without a
    // delimiter the field is empty.
    const char* start = skipPast(text, delimiter);
    const char* end = start;
    while (*end != 0 && *end != delimiter)
        ++end;
    field.copy(start, static_cast<uint32_t>(end - start));
    return start;
}

const char* readLineUntil(const char* text, tvString& line, char delimiter)
{
    // Null marks the end of the text and leaves line unchanged. "a\n" therefore gives one line,
    // with no empty line after the break.
    if (text == nullptr || text[0] == 0)
        return nullptr;
    const char* end = text;
    // A line feed ends the piece whatever the delimiter is. A carriage return is ordinary text
    // here and stays in the line.
    while (*end != 0 && *end != '\n' && *end != delimiter)
        ++end;
    line.copy(text, static_cast<uint32_t>(end - text));
    return *end != 0 ? end + 1 : end;
}

const char16_t* readLineUntil(const char16_t* text, tvUniString& line, char16_t delimiter)
{
    if (text == nullptr || text[0] == 0)
        return nullptr;
    const char16_t* end = text;
    while (*end != 0 && *end != u'\n' && *end != delimiter)
        ++end;
    line.copy(text, static_cast<uint32_t>(end - text));
    return *end != 0 ? end + 1 : end;
}

const char* readLine(const char* text, tvString& line) { return readLineUntil(text, line, '\n'); }
const char16_t* readLine(const char16_t* text, tvUniString& line) { return readLineUntil(text, line, u'\n'); }

int32_t countLines(const char* text)
{
    if (text == nullptr)
        return 0;
    // Line breaks plus one, so an empty text is one line and "a\n" is two. countLinesW differs in
    // returning 0 for an empty text.
    int32_t lines = 1;
    for (; *text != 0; ++text)
    {
        if (*text == '\n')
            ++lines;
    }
    return lines;
}

int32_t countLinesW(const char16_t* text)
{
    if (text == nullptr || text[0] == 0)
        return 0;
    int32_t lines = 1;
    for (; *text != 0; ++text)
    {
        if (*text == u'\n')
            ++lines;
    }
    return lines;
}

uint32_t length(const char* text) { return textLength(text); }

// Appends to pieces without clearing it. Empty pieces between delimiters are kept, but a delimiter
// at the very end adds none: "a;;b;" gives "a", "" and "b".
void split(const char* text, char delimiter, tvVector<tvString>& pieces)
{
    if (text == nullptr || text[0] == 0)
        return;
    const char* p = text;
    for (;;)
    {
        const char* start = p;
        while (*p != 0 && *p != delimiter)
            ++p;
        pieces.push_back(tvString(start, static_cast<uint32_t>(p - start)));
        // Looking one character ahead drops the empty piece after a trailing delimiter. Reading
        // p[1] is fine because *p is not the terminator.
        if (*p == 0 || p[1] == 0)
            return;
        ++p;
    }
}

// Goes through split, so the rules for empty pieces and a trailing delimiter are the same, and
// tags is likewise appended to.
void splitTags(const char* text, char delimiter, tvVector<tvTag>& tags)
{
    tvVector<tvString> pieces;
    split(text, delimiter, pieces);
    for (const tvString& piece : pieces)
        tags.push_back(tvTag(piece));
}

void splitW(const char16_t* text, char16_t delimiter, tvVector<tvUniString>& pieces)
{
    if (text == nullptr || text[0] == 0)
        return;
    const char16_t* p = text;
    for (;;)
    {
        const char16_t* start = p;
        while (*p != 0 && *p != delimiter)
            ++p;
        tvUniString piece;
        piece.copy(start, static_cast<uint32_t>(p - start));
        pieces.push_back(std::move(piece));
        if (*p == 0 || p[1] == 0)
            return;
        ++p;
    }
}

// The result says whether count fits, not whether the source did. With size 4, count 3 returns
// true, while count 4 copies at most 3 characters and returns false even if the source is shorter.
bool copyLimited(char* destination, uint32_t size, const char* source, uint32_t count)
{
    if (destination == nullptr || size == 0)
        return false;
    uint32_t n = count < size - 1 ? count : size - 1;
    // Never reads past the source's terminator, whatever count says.
    n = source != nullptr ? static_cast<uint32_t>(strnlen(source, n)) : 0;
    // memmove allows the two ranges to overlap. The test keeps a null source, for which n is 0,
    // away from it.
    if (n != 0)
        std::memmove(destination, source, n);
    destination[n] = 0;
    return count < size;
}

bool copyLimited(char16_t* destination, uint32_t size, const char16_t* source, uint32_t count)
{
    if (destination == nullptr || size == 0)
        return false;
    uint32_t n = count < size - 1 ? count : size - 1;
    n = static_cast<uint32_t>(tvWcsnlen(source, n));
    if (n != 0)
        std::memmove(destination, source, n * sizeof(char16_t));
    destination[n] = 0;
    return count < size;
}

// ---------------------------------------------------------------------------
// Paths and file names

void normalizeSeparators(char* text)
{
    for (; text != nullptr && *text != 0; ++text)
    {
        if (*text == '\\')
            *text = '/';
    }
}

// Returns the terminator of the text, so the caller gets its end without a second pass. The text
// pointer itself is not moved.
char* normalizeSeparators(char** text)
{
    if (text == nullptr || *text == nullptr)
        return nullptr;
    char* p = *text;
    for (; *p != 0; ++p)
    {
        if (*p == '\\')
            *p = '/';
    }
    return p;
}

// Edits the characters in place. One character replaces another, so the stored length stays right.
void normalizePathNoLowercase(tvString& path) { normalizeSeparators(path.getBuffer()); }

void normalizePath(tvString& path)
{
    toLower(path);
    normalizePathNoLowercase(path);
}

void normalizeDirectoryNoLowercase(tvString& path)
{
    normalizePathNoLowercase(path);
    // The empty test comes first, since len() - 1 would wrap for an empty path. An empty path
    // becomes "/", and "a\b" becomes "a/b/".
    if (path.empty() || path[path.len() - 1] != '/')
        path += "/";
}

void normalizeDirectory(tvString& path)
{
    toLower(path);
    normalizeDirectoryNoLowercase(path);
}

// Normalizes first, so the name also comes back in lower case: "Data\Map.TXT" gives "map.txt". A
// path ending in a separator gives an empty name.
void getFileName(tvString& path)
{
    normalizePath(path);
    const int32_t slash = lastIndexOf(path.c_str(), '/');
    if (slash >= 0)
        path = path.c_str() + slash + 1;
}

void getDirectory(tvString& path)
{
    normalizePath(path);
    if (path.empty())
        return;
    const int32_t slash = lastIndexOf(path.c_str(), '/');
    // The slash is kept, so a file name can be appended directly: "a/b.txt" gives "a/". A path
    // without a slash becomes empty.
    path.forceLen(slash >= 0 ? static_cast<uint32_t>(slash) + 1 : 0);
}

// Keeps the case and accepts both separators, unlike getFileName. The cut is at the last point, so
// "a/b.tar.gz" gives "b.tar".
void getFileNameWithoutExtension(tvString& path)
{
    if (path.empty())
        return;
    const int32_t dot = lastIndexOf(path.c_str(), '.');
    if (dot >= 0)
        path.forceLen(static_cast<uint32_t>(dot));
    const int32_t separator = lastIndexOfAny(path.c_str(), "/\\");
    if (separator >= 0)
        path = path.c_str() + separator + 1;
}

void getFileNameWithoutExtension(tvUniString& path)
{
    if (path.empty())
        return;
    const int32_t dot = lastIndexOf(path.c_str(), u'.');
    if (dot >= 0)
        path.forceLen(static_cast<uint32_t>(dot));
    const int32_t separator = lastIndexOfAny(path.c_str(), u"/\\");
    if (separator >= 0)
        path = path.c_str() + separator + 1;
}

// The cut is at the first point of the name, so "a/b.tar.gz" gives "b", where the string forms
// give "b.tar".
bool getFileNameWithoutExtension(const char* path, char* buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return false;
    buffer[0] = 0;
    if (path == nullptr)
        return false;
    const char* start = path;
    for (const char* p = path; *p != 0; ++p)
    {
        if (isSeparator(*p))
            start = p + 1;
    }
    const char* end = start;
    while (*end != 0 && *end != '.')
        ++end;
    const uint32_t n = static_cast<uint32_t>(end - start);
    // A name such as ".cfg" has nothing before its point and counts as a failure, with buffer left
    // empty.
    if (n == 0)
        return false;
    // If the name is too long, buffer holds the cut name and the result is false.
    return copyLimited(buffer, size, start, n);
}

// Points into path behind the last point, so it lives only as long as path does. For "a.txt" this
// is "txt", while the string form below keeps the point and gives ".txt".
const char* getExtension(const char* path)
{
    if (path == nullptr || path[0] == 0)
        return nullptr;
    const char* dot = std::strrchr(path, '.');
    return dot != nullptr ? dot + 1 : nullptr;
}

void getExtension(tvString& path)
{
    const int32_t dot = lastIndexOf(path.c_str(), '.');
    if (dot >= 0)
        path = path.c_str() + dot;
}

// The extension is appended as given and has to bring its own point: "a.txt" with ".bin" gives
// "a.bin". Null only removes the old extension.
void changeExtension(tvString& path, const char* extension)
{
    removeExtension(path);
    if (extension != nullptr)
        path += extension;
}

void changeExtension(tvUniString& path, const char16_t* extension)
{
    removeExtension(path);
    // A null extension must not reach operator+=, which appends a marker text.
    if (extension != nullptr)
        path += extension;
}

void removeExtension(tvString& path)
{
    const int32_t dot = lastIndexOf(path.c_str(), '.');
    if (dot >= 0)
        path.forceLen(static_cast<uint32_t>(dot));
}

void removeExtension(tvUniString& path)
{
    const int32_t dot = lastIndexOf(path.c_str(), u'.');
    if (dot >= 0)
        path.forceLen(static_cast<uint32_t>(dot));
}

void removeExtension(char* path)
{
    const int32_t dot = lastIndexOf(path, '.');
    if (dot >= 0)
        path[dot] = 0;
}

int32_t countSeparators(const char* path)
{
    int32_t count = 0;
    for (; path != nullptr && *path != 0; ++path)
    {
        if (isSeparator(*path))
            ++count;
    }
    return count;
}

// The test is for a colon anywhere in the text, as in "c:/data". A path that merely starts with a
// slash is not absolute here.
bool isAbsolutePath(const char* path) { return path != nullptr && path[0] != 0 && std::strchr(path, ':') != nullptr; }

bool isAbsolutePath(const char* const* path) { return path != nullptr && isAbsolutePath(*path); }

// Matches regardless of case and separator style by normalizing both sides. The caller's path is
// changed by this: it stays in lower case with forward slashes.
bool containsPath(tvString& path, const char* part)
{
    if (part == nullptr || path.c_str() == nullptr)
        return false;
    normalizePath(path);
    tvString normalizedPart(part);
    normalizePath(normalizedPart);
    return contains(path.c_str(), normalizedPart.c_str() != nullptr ? normalizedPart.c_str() : "");
}

bool isValidFileName(const char* name)
{
    if (name == nullptr)
        return true;
    // Checking starts behind the first colon, so a drive prefix passes: "c:/a.txt" is valid and
    // "c:/a:b" is not. Separators are not rejected, so whole paths can be tested.
    const char* colon = std::strchr(name, ':');
    const char* p = colon != nullptr ? colon + 1 : name;
    for (; *p != 0; ++p)
    {
        if (std::strchr(":*?\"<>|", *p) != nullptr)
            return false;
    }
    return true;
}

bool isValidFileName(const tvString& name) { return isValidFileName(name.c_str()); }

// ---------------------------------------------------------------------------
// Narrow and wide conversion

bool stringToUni(const char* text, tvUniString& out)
{
    if (text == nullptr)
        return false;
    const uint32_t n = textLength(text);
    if (out.getBufsize() != n + 1 && !out.internalReserve(n + 1))
        return false;
    if (out.getBufsize() < n + 1)
        return false;
    char16_t* buffer = out.getBuffer();
    // Each byte becomes the unit with the same value. The cast keeps 0xE9 at 0x00E9; with a signed
    // char it would be extended to 0xFFE9.
    for (uint32_t i = 0; i < n; ++i)
        buffer[i] = static_cast<unsigned char>(text[i]);
    out.forceLen(n);
    return true;
}

bool stringToUni(const char* text, char16_t* buffer, uint32_t byteSize)
{
    if (text == nullptr || buffer == nullptr)
        return false;
    const uint32_t n = textLength(text);
    // byteSize is in bytes and the terminator needs a unit too: "abc" takes 8. A text that does
    // not fit is refused whole and buffer stays untouched.
    if (byteSize / sizeof(char16_t) < n + 1)
        return false;
    for (uint32_t i = 0; i < n; ++i)
        buffer[i] = static_cast<unsigned char>(text[i]);
    buffer[n] = 0;
    return true;
}

namespace
{
// Units to convert, or -1 when strict mode meets a unit above 255.
int32_t narrowCount(const char16_t* text, int32_t mode, int32_t maxLength)
{
    uint32_t n = textLength(text);
    // A maxLength of 0 or less means no limit. The strict check below covers only the units within
    // the limit, so a wide unit behind it does no harm.
    if (maxLength > 0 && static_cast<uint32_t>(maxLength) < n)
        n = static_cast<uint32_t>(maxLength);
    if (mode == UNI_TO_STRING_STRICT)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            if (text[i] > 255)
                return -1;
        }
    }
    return static_cast<int32_t>(n);
}

// Writes n + 1 characters, so buffer must have room for the terminator. Units above 255 become
// '?', which strict mode has already ruled out.
void narrowUnits(const char16_t* text, char* buffer, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        buffer[i] = text[i] > 255 ? '?' : static_cast<char>(text[i]);
    buffer[n] = 0;
}
} // namespace

bool uniToString(const char16_t* text, tvString& out, int32_t mode, int32_t maxLength)
{
    if (text == nullptr)
        return false;
    const int32_t count = narrowCount(text, mode, maxLength);
    if (count < 0)
        return false;
    const uint32_t n = static_cast<uint32_t>(count);
    // The space is needed before narrowUnits writes straight into the buffer, and forceLen then
    // has to set the length to match.
    if (!out.reserve(n + 1) || out.getBufsize() < n + 1)
        return false;
    narrowUnits(text, out.getBuffer(), n);
    out.forceLen(n);
    return true;
}

bool uniToString(const char16_t* text, char* buffer, uint32_t size, int32_t mode, int32_t maxLength)
{
    if (buffer == nullptr || size == 0)
        return false;
    buffer[0] = 0;
    if (text == nullptr)
        return false;
    const int32_t count = narrowCount(text, mode, maxLength);
    if (count < 0)
        return false;
    const uint32_t n = static_cast<uint32_t>(count);
    // A buffer that is too small receives the cut text and the result is false. A strict mode
    // refusal leaves it empty instead.
    narrowUnits(text, buffer, n < size - 1 ? n : size - 1);
    return n < size;
}

bool intToString(int32_t value, char* buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return false;
    const int32_t written = tvSnprintf(buffer, size, "%d", value);
    return written >= 0 && static_cast<uint32_t>(written) < size;
}

bool intToWide(int32_t value, char16_t* buffer, uint32_t byteSize)
{
    // The longest value, -2147483648, takes 11 characters and the terminator.
    char digits[16];
    tvSnprintf(digits, sizeof(digits), "%d", value);
    return stringToUni(digits, buffer, byteSize);
}

// ---------------------------------------------------------------------------
// Value text forms

bool parseVector3(const char* text, float (&out)[3]) { return parseFloats(text, out, 3, ";,", PARSE_BUFFER_CHARS); }
bool parseVector4(const char* text, float (&out)[4]) { return parseFloats(text, out, 4, ";,", PARSE_BUFFER_CHARS); }

bool parseMatrix4(const char* text, float (&out)[16])
{
    // Only ';' separates here; a comma, which the vector forms accept, makes the parse fail.
    return parseFloats(text, out, 16, ";", PARSE_MATRIX_BUFFER_CHARS);
}

bool parseFloat(const char* text, float& value, bool rejectComma)
{
    if (text == nullptr || text[0] == 0)
        return false;
    // Without this check "1,5" would be read as 1, because the number ends at the comma.
    if (rejectComma && std::strchr(text, ',') != nullptr)
        return false;
    char buffer[PARSE_BUFFER_CHARS + 1];
    copyWithoutBlanks(text, buffer, sizeof(buffer));
    const char* p = buffer;
    float parsed = 0.0f;
    if (!readNumber(p, parsed))
        return false;
    value = parsed;
    return true;
}

bool parseInt(const char* text, int32_t& value) { return parseInteger(text, value); }
// A negative text is refused rather than wrapped to a large value.
bool parseUInt(const char* text, uint32_t& value) { return parseInteger(text, value); }
bool parseInt64(const char* text, int64_t& value) { return parseInteger(text, value); }

bool parseBool(const char* text, bool& value)
{
    if (text == nullptr)
        return false;
    char buffer[PARSE_BUFFER_CHARS + 1];
    copyWithoutBlanks(text, buffer, sizeof(buffer));
    // Case does not matter and blanks are already removed. Any other word, "1" and "0" included,
    // is refused and value stays as it was.
    if (isEqualI(buffer, "true"))
        value = true;
    else if (isEqualI(buffer, "false"))
        value = false;
    else
        return false;
    return true;
}

void formatVector3(const float (&value)[3], tvString& out) { formatFloats(value, 3, out); }
void formatVector4(const float (&value)[4], tvString& out) { formatFloats(value, 4, out); }
void formatMatrix4(const float (&value)[16], tvString& out) { formatFloats(value, 16, out); }
void formatFloat(float value, tvString& out) { formatFloats(&value, 1, out); }

void formatInt(int32_t value, tvString& out)
{
    char buffer[16];
    tvSnprintf(buffer, sizeof(buffer), "%d", value);
    out = buffer;
}

void formatInt64(int64_t value, tvString& out)
{
    // The longest value has 20 characters with its sign.
    char buffer[32];
    tvSnprintf(buffer, sizeof(buffer), "%I64d", value);
    out = buffer;
}

void formatBool(bool value, tvString& out) { out = value ? "true" : "false"; }

bool formatToReadableNumber(char* buffer, uint32_t size, int32_t value)
{
    if (buffer == nullptr || size == 0)
        return false;
    // The magnitude in 64 bits, so that the most negative value has one.
    const int64_t v = value;
    const int64_t magnitude = v < 0 ? -v : v;
    // Splits the magnitude into groups of three digits. 1234567 gives units 567, thousands 234 and
    // millions 1, printed as "1 234 567". Groups after the first are padded with zeros, so 1005
    // becomes "1 005".
    const int32_t units = static_cast<int32_t>(magnitude % 1000);
    const int32_t thousands = static_cast<int32_t>((magnitude / 1000) % 1000);
    const int32_t millions = static_cast<int32_t>((magnitude / 1000000) % 1000);
    int32_t written;
    if (v >= 1000000000)
        written = tvSnprintf(buffer, size, "%d %03d %03d %03d", static_cast<int32_t>(magnitude / 1000000000), millions,
                             thousands, units);
    else if (v >= 1000000)
        written = tvSnprintf(buffer, size, "%d %03d %03d", millions, thousands, units);
    else if (v >= 1000)
        written = tvSnprintf(buffer, size, "%d %03d", thousands, units);
    else if (v >= 0)
        written = tvSnprintf(buffer, size, "%d", units);
    else if (v >= -999)
        written = tvSnprintf(buffer, size, "-%d", units);
    else if (v >= -999999)
        written = tvSnprintf(buffer, size, "-%d %03d", thousands, units);
    else
        written =
            tvSnprintf(buffer, size, "-%d %03d %03d", static_cast<int32_t>(magnitude / 1000000), thousands, units);
    // The length that was needed is compared with size, so a number cut to fit reports false.
    return written >= 0 && static_cast<uint32_t>(written) < size;
}

// ---------------------------------------------------------------------------
// Character classes

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }

bool isAlpha(char16_t c)
{
    if (c < 128)
        return isAlpha(static_cast<char>(c));
    // The Latin-1 letters. 215 and 247 are the multiplication and division signs in the middle of
    // the accented letters; 170, 181 and 186 are the ordinal indicators and the micro sign.
    if (c < 256)
        return c == 170 || c == 181 || c == 186 || (c >= 192 && c != 215 && c != 247);
    struct Range
    {
        char16_t first;
        char16_t last;
    };
    // Both ends of a range are included. Surrogate units lie in none of them, so a character that
    // needs two units is never a letter here.
    static constexpr Range c_letters[] = {
        {0x0100, 0x02AF},                   // Latin Extended-A and -B, IPA
        {0x0386, 0x0386}, {0x0388, 0x03FF}, // Greek
        {0x0400, 0x0481}, {0x048A, 0x052F}, // Cyrillic
        {0x0531, 0x0556}, {0x0561, 0x0587}, // Armenian
        {0x05D0, 0x05EA},                   // Hebrew
        {0x0620, 0x064A},                   // Arabic
        {0x0E01, 0x0E30},                   // Thai
        {0x10A0, 0x10FF},                   // Georgian
        {0x1100, 0x11FF},                   // Hangul Jamo
        {0x1E00, 0x1FFF},                   // Latin Extended Additional, Greek Extended
        {0x3041, 0x3096},                   // hiragana
        {0x30A1, 0x30FA},                   // katakana
        {0x4E00, 0x9FFF},                   // CJK ideographs
        {0xAC00, 0xD7A3},                   // Hangul syllables
        {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}, // full-width Latin
    };
    for (const Range& range : c_letters)
    {
        if (c >= range.first && c <= range.last)
            return true;
    }
    return false;
}

// Only the ASCII digits count; full-width digits do not.
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isAlnum(char16_t c) { return isAlpha(c) || isDigit(c); }

bool isLineStartForbidden(char16_t c)
{
    if (c == 0)
        return false;
    if (isTagStopPunctuation(c) || (c >= u'{' && c <= u'}') || c == RIGHT_GUILLEMET)
        return true;
    // The quotation marks U+2018-U+201F, the ellipsis and the ideographic full stop.
    if ((c >= 8216 && c <= 8223) || c == 8230 || c == 12290)
        return true;
    // The table is searched last, after the cheaper range tests. Its terminator ends the loop, and
    // c == 0 has been answered at the top.
    for (const char16_t* p = c_lineStartForbidden; *p != 0; ++p)
    {
        if (*p == c)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Tags in displayed text

const char16_t* extractHashTag(const char16_t* text, tvString& tag, const char16_t*& tagStart)
{
    const int32_t hash = indexOf(text, u'#');
    if (hash < 0)
        return nullptr;
    const char16_t* start = text + hash;
    // Starts behind the '#', which is itself a tag stop; starting on it would make every tag
    // empty.
    const char16_t* end = start + 1;
    while (*end != 0 && !isTagStop(*end))
        ++end;
    // The tag keeps its '#'. In "see #boss_1, now" it is "#boss_1" and the result points at the
    // comma. A lone '#' is returned as a tag of one character.
    assignSubstringNarrow(tag, start, 0, static_cast<uint32_t>(end - start));
    tagStart = start;
    return end;
}

const char16_t* extractHashTag(const char16_t* text, tvString& tag, uint32_t& count)
{
    const char16_t* tagStart = nullptr;
    const char16_t* end = extractHashTag(text, tag, tagStart);
    // count runs from the start of text to the end of the tag, not over the tag alone: "see #boss"
    // gives 9. Without a tag, both tag and count stay unchanged.
    if (end != nullptr)
        count = static_cast<uint32_t>(end - text);
    return end;
}

} // namespace tvStringUtil
} // namespace CommonCore
