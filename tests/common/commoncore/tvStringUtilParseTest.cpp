// Parsing, paths, conversion, value text forms, character classes and tags
// of tvStringUtil.
#include "common/commoncore/tvStringUtil.h"
#include "common/commoncore/tvTag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace CommonCore;
namespace su = CommonCore::tvStringUtil;

namespace
{
// Keeps a string that has no buffer apart from an allocated empty one: a null c_str() becomes
// "<null>" and an empty buffer becomes "". The check has to come first, because building a
// std::string from a null pointer is undefined.
std::string textOf(const tvString& s) { return s.c_str() != nullptr ? std::string(s.c_str()) : "<null>"; }
std::u16string textOf(const tvUniString& s) { return s.c_str() != nullptr ? std::u16string(s.c_str()) : u"<null>"; }
} // namespace

// ---------------------------------------------------------------------------
// Words, fields and lines

TEST(tvStringUtilParse, BlanksAndWords)
{
    // The cast selects the narrow overload, since a bare nullptr would fit both the char and the
    // char16_t forms. Null counts as blank.
    EXPECT_TRUE(su::isBlank(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(su::isBlank("   "));
    // isBlank accepts spaces but not a tab, whereas isWhitespace below also takes tab, carriage
    // return and line feed.
    EXPECT_FALSE(su::isBlank(" \t"));
    EXPECT_TRUE(su::isBlank(u""));
    EXPECT_TRUE(su::isWhitespace(" \t\r\n"));
    EXPECT_FALSE(su::isWhitespace(" \xA0")); // narrow: the C locale's classes
    // The wide form goes beyond ASCII: the no-break space U+00A0 and the ideographic space U+3000
    // both count as whitespace, although the narrow form rejects byte 0xA0.
    EXPECT_TRUE(su::isWhitespace(u" \u00A0\u3000"));

    const char* text = "  one\xE9two  three";
    EXPECT_STREQ(su::skipBlanks(text), "one\xE9two  three");
    // nextWord leaves the current word and then the blanks behind it. From "one", byte 233 acts as
    // the blank, so the result points at "two" and the double space further on is not reached.
    EXPECT_STREQ(su::nextWord(su::skipBlanks(text)), "two  three"); // 233 ends the word
    EXPECT_EQ(su::skipBlanks(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_STREQ(su::skipPast("a=b", '='), "b");
    // When the character is missing, skipPast returns the address of the terminator and not null,
    // so the result can still be read as an empty string.
    EXPECT_STREQ(su::skipPast("ab", '='), "");

    tvString word;
    // readWord returns the start of the word it copied, not the position after it. The leading
    // blanks and byte 0xE9 are skipped, the word becomes "hello", and the pointer still shows
    // "hello world".
    const char* start = su::readWord("  \xE9hello world", word);
    EXPECT_STREQ(start, "hello world");
    EXPECT_EQ(textOf(word), "hello");
    // A null source empties the output, so no word from an earlier call is left behind.
    su::readWord(nullptr, word);
    EXPECT_TRUE(word.empty());

    const char* begin = " \xFF value \x80";
    const char* end = begin + std::strlen(begin);
    // trimRange moves both pointers inward and writes no terminator, which is why it can work on a
    // literal. The bytes 0xFF and 0x80 are trimmed along with the spaces, and the result has to be
    // read as the half-open range from begin to end.
    su::trimRange(begin, end);
    EXPECT_EQ(std::string(begin, end), "value");

    tvUniString wide;
    // Unlike readWord, the wide form returns the position of the following word: it copies "abc",
    // passes the space and points at "def". With nothing but blanks to read it returns null, as
    // checked below.
    const char16_t* after = su::readWordW(u" \u3000abc def", wide);
    EXPECT_EQ(textOf(wide), u"abc");
    EXPECT_EQ(std::u16string(after), u"def");
    EXPECT_EQ(su::readWordW(u"   ", wide), nullptr);
    EXPECT_EQ(std::u16string(su::nextWordW(u"ab  cd")), u"cd");
    EXPECT_EQ(std::u16string(su::skipWhitespaceW(u"\u00A0x")), u"x");
}

TEST(tvStringUtilParse, TokensFieldsAndLines)
{
    const char* begin = nullptr;
    const char* end = nullptr;
    // tokenRange reports the token through begin and end without copying it, and returns the
    // position after the separator, so the result can be passed straight back in. On the last
    // token it returns the terminator, which ends such a loop.
    const char* next = su::tokenRange("ab;cd", ';', begin, end);
    EXPECT_EQ(std::string(begin, end), "ab");
    EXPECT_STREQ(next, "cd");
    next = su::tokenRange(next, ';', begin, end);
    EXPECT_EQ(std::string(begin, end), "cd");
    EXPECT_EQ(*next, 0);
    const char16_t* wbegin = nullptr;
    const char16_t* wend = nullptr;
    EXPECT_EQ(std::u16string(su::tokenRange(u"x|y", u'|', wbegin, wend)), u"y");
    EXPECT_EQ(std::u16string(wbegin, wend), u"x");

    tvString field;
    // readField skips the field it is given and copies the one after it, returning where that
    // field starts. From "id,name,rest" it copies "name" and returns "name,rest", so passing the
    // result back in moves on by one field.
    EXPECT_STREQ(su::readField("id,name,rest", field, ','), "name,rest");
    EXPECT_EQ(textOf(field), "name");
    su::readField(nullptr, field, ',');
    EXPECT_TRUE(field.empty());

    tvString line;
    // readLine returns the start of the following line, or the terminator after the last line. One
    // more call on that empty rest returns null, so a loop has to test for null to know that no
    // line was read.
    const char* rest = su::readLine("first\nsecond", line);
    EXPECT_EQ(textOf(line), "first");
    EXPECT_STREQ(rest, "second");
    rest = su::readLine(rest, line);
    EXPECT_EQ(textOf(line), "second");
    EXPECT_EQ(*rest, 0);
    EXPECT_EQ(su::readLine(rest, line), nullptr); // empty: line unchanged
    EXPECT_EQ(textOf(line), "second");
    // The given character ends the piece in place of the newline: "a" is copied, and the newline
    // further on stays in the returned rest.
    EXPECT_STREQ(su::readLineUntil("a|b\nc", line, '|'), "b\nc");
    EXPECT_EQ(textOf(line), "a");

    tvUniString wline;
    EXPECT_EQ(std::u16string(su::readLine(u"x\ny", wline)), u"y");
    EXPECT_EQ(textOf(wline), u"x");
    EXPECT_EQ(std::u16string(su::readLineUntil(u"k=v", wline, u'=')), u"v");

    EXPECT_EQ(su::countLines(nullptr), 0);
    // The narrow count is the number of newlines plus one, so an empty text has one line and
    // "a\nb\n" has three. The wide count differs for empty text, where it gives 0.
    EXPECT_EQ(su::countLines(""), 1);
    EXPECT_EQ(su::countLines("a\nb\n"), 3);
    EXPECT_EQ(su::countLinesW(u""), 0);
    EXPECT_EQ(su::countLinesW(u"a\nb"), 2);
    EXPECT_EQ(su::length(nullptr), 0u);
    EXPECT_EQ(su::length("abc"), 3u);
}

TEST(tvStringUtilParse, Split)
{
    tvVector<tvString> pieces;
    // Each separator closes a piece, and text after the last separator is added only if there is
    // some. ",a,,b," therefore gives empty, "a", empty, "b" and no fifth piece. Empty pieces are
    // strings without a buffer.
    su::split(",a,,b,", ',', pieces);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].c_str(), nullptr);
    EXPECT_EQ(textOf(pieces[1]), "a");
    EXPECT_EQ(pieces[2].c_str(), nullptr);
    EXPECT_EQ(textOf(pieces[3]), "b");
    // Empty and null sources add nothing and do not clear the vector either, so the four earlier
    // pieces remain.
    su::split("", ',', pieces);
    su::split(nullptr, ',', pieces);
    EXPECT_EQ(pieces.size(), 4u);

    tvVector<tvUniString> wide;
    su::splitW(u"x;;y", u';', wide);
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(textOf(wide[0]), u"x");
    // getLength counts the terminator, so 1 means an allocated empty string. This differs from the
    // narrow split, whose empty pieces have a null c_str().
    EXPECT_EQ(wide[1].getLength(), 1u); // allocated empty
    EXPECT_EQ(textOf(wide[2]), u"y");

    // Tags come in the same pieces, each with its checksum.
    tvVector<tvTag> tags;
    // The empty piece in the middle is kept as an empty tag with checksum 0, so positions still
    // match the source. The separator at the end adds no fourth tag.
    su::splitTags("walk,,run,", ',', tags);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0], tvTag("walk"));
    EXPECT_EQ(tags[0].getCRC(), tvCRC32::computeString("walk"));
    EXPECT_TRUE(tags[1].empty());
    EXPECT_EQ(tags[1].getCRC(), 0u);
    EXPECT_EQ(tags[2], tvTag("run"));
    su::splitTags(nullptr, ',', tags);
    EXPECT_EQ(tags.size(), 3u);
}

TEST(tvStringUtilParse, CopyLimitedCutsAtTheBuffer)
{
    char buffer[4];
    EXPECT_TRUE(su::copyLimited(buffer, sizeof(buffer), "abcdef", 3));
    EXPECT_STREQ(buffer, "abc");
    // False reports the cut, yet the buffer is still filled and terminated: of six requested
    // characters, three fit in four bytes beside the terminator.
    EXPECT_FALSE(su::copyLimited(buffer, sizeof(buffer), "abcdef", 6));
    EXPECT_STREQ(buffer, "abc");
    // A count beyond the source's end never reads past its terminator.
    EXPECT_TRUE(su::copyLimited(buffer, sizeof(buffer), "a", 2));
    EXPECT_STREQ(buffer, "a");
    // With a size of zero there is no room even for a terminator, so the call has to fail before
    // it writes.
    EXPECT_FALSE(su::copyLimited(buffer, 0, "a", 1));
    char16_t wide[3];
    // The size is given in elements here: 3 units hold "wx" and the terminator. The wide buffer
    // calls in the conversion tests pass sizeof, a size in bytes, so the two must not be mixed up.
    EXPECT_FALSE(su::copyLimited(wide, 3, u"wxyz", 4));
    EXPECT_EQ(std::u16string(wide), u"wx");
}

// ---------------------------------------------------------------------------
// Paths

TEST(tvStringUtilPath, Normalising)
{
    // Each row gives one input and the result of a different function per column. The expected
    // values go through textOf, so "<null>" stands for a string without a buffer.
    struct Case
    {
        const char* in;
        const char* path;
        // Separators are changed but letter case is kept, while the other result columns are lower
        // case as well.
        const char* pathNoLower;
        const char* directory;
        const char* fileName;
        // The text up to and including the last separator, or an allocated empty string when the
        // input has none.
        const char* folder;
    };
    // "dir/" already ends in a separator, so the directory form adds no second one and the file
    // name is null. "Plain" has no separator, so all of it is the file name and its folder is "".
    const Case cases[] = {
        {"A\\B", "a/b", "A/B", "a/b/", "b", "a/"},
        {"Data/Tex/Rock.DDS", "data/tex/rock.dds", "Data/Tex/Rock.DDS", "data/tex/rock.dds/", "rock.dds", "data/tex/"},
        {"dir/", "dir/", "dir/", "dir/", "<null>", "dir/"},
        {"Plain", "plain", "Plain", "plain/", "plain", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        tvString s(c.in);
        su::normalizePath(s);
        EXPECT_EQ(textOf(s), c.path);
        // The functions edit the string in place, so the input has to be assigned again before
        // each one. Otherwise the lower-casing of one step would carry over into the next.
        s = c.in;
        su::normalizePathNoLowercase(s);
        EXPECT_EQ(textOf(s), c.pathNoLower);
        s = c.in;
        su::normalizeDirectory(s);
        EXPECT_EQ(textOf(s), c.directory);
        s = c.in;
        su::getFileName(s);
        EXPECT_EQ(textOf(s), c.fileName);
        s = c.in;
        su::getDirectory(s);
        EXPECT_EQ(textOf(s), c.folder);
    }
    tvString empty;
    // A string without a buffer also receives the closing separator, so the result is "/" and not
    // an empty string.
    su::normalizeDirectory(empty);
    EXPECT_EQ(textOf(empty), "/");
    tvString mixed("My\\Dir");
    su::normalizeDirectoryNoLowercase(mixed);
    EXPECT_EQ(textOf(mixed), "My/Dir/");

    char text[] = "a\\b\\c";
    char* pointer = text;
    // The function takes the address of the pointer and returns the address of the terminator,
    // here five characters in, which gives the caller the length without another scan.
    char* terminator = su::normalizeSeparators(&pointer);
    EXPECT_STREQ(text, "a/b/c");
    EXPECT_EQ(terminator, text + 5);
}

TEST(tvStringUtilPath, FileNamesAndExtensions)
{
    tvString s("Data\\Maps/Level.Final.kli");
    // Both kinds of separator are recognised, only the last extension is dropped, and letter case
    // stays as it was. getFileName, by contrast, lowers its result.
    su::getFileNameWithoutExtension(s);
    EXPECT_EQ(textOf(s), "Level.Final");
    // The directory holds a '.' and the file name none: the cut lands inside
    // the directory name before the path is removed.
    s = "v1.2/readme";
    su::getFileNameWithoutExtension(s);
    EXPECT_EQ(textOf(s), "v1");
    tvUniString w(u"dir\\name.txt");
    su::getFileNameWithoutExtension(w);
    EXPECT_EQ(textOf(w), u"name");

    char buffer[8];
    // The buffer form cuts at the first '.' of the file name, so "x.y.z" gives "x". The string
    // form above cuts at the last one and would keep "x.y".
    EXPECT_TRUE(su::getFileNameWithoutExtension("d/x.y.z", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "x");
    // Eight bytes hold seven characters and the terminator. The name is cut to "averylo" and false
    // reports it.
    EXPECT_FALSE(su::getFileNameWithoutExtension("d/averylongname.txt", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "averylo");
    // The first '.' opens the name, so nothing stands before it. The buffer is set to an empty
    // string and the call fails.
    EXPECT_FALSE(su::getFileNameWithoutExtension("d/.hidden", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(su::getFileNameWithoutExtension(nullptr, buffer, sizeof(buffer)));

    EXPECT_STREQ(su::getExtension("a/b.tar.gz"), "gz");
    EXPECT_EQ(su::getExtension("noext"), nullptr);
    EXPECT_EQ(su::getExtension(""), nullptr);
    s = "a/b.kli";
    // The in-place form keeps the dot, ".kli", while the pointer form returns the text after it.
    // Without an extension this form leaves the whole text in place, where the pointer form
    // returns null.
    su::getExtension(s);
    EXPECT_EQ(textOf(s), ".kli");
    s = "noext";
    su::getExtension(s);
    EXPECT_EQ(textOf(s), "noext");

    s = "lib.kli";
    su::changeExtension(s, ".klb");
    EXPECT_EQ(textOf(s), "lib.klb");
    // A null extension only removes the old one. The next call finds no extension to replace and
    // appends, so the text passed in has to bring its own dot.
    su::changeExtension(s, nullptr);
    EXPECT_EQ(textOf(s), "lib");
    su::changeExtension(s, ".x");
    EXPECT_EQ(textOf(s), "lib.x");
    w = u"a.txt";
    su::changeExtension(w, nullptr);
    EXPECT_EQ(textOf(w), u"a");
    su::changeExtension(w, u".loc");
    EXPECT_EQ(textOf(w), u"a.loc");
    su::removeExtension(w);
    EXPECT_EQ(textOf(w), u"a");
    char c[] = "f.a.b";
    su::removeExtension(c);
    EXPECT_STREQ(c, "f.a");

    EXPECT_EQ(su::countSeparators("a/b\\c/"), 3);
    EXPECT_TRUE(su::isAbsolutePath("c:/x"));
    EXPECT_FALSE(su::isAbsolutePath("x/y"));
    EXPECT_FALSE(su::isAbsolutePath(static_cast<const char*>(nullptr)));
    const char* drive = "d:";
    // This overload takes the address of a pointer. A drive letter and colon are enough, with no
    // separator behind them.
    EXPECT_TRUE(su::isAbsolutePath(&drive));

    tvString path("Data\\Levels\\Town.kli");
    // The search rewrites its first argument: separators and case are normalised in the string
    // itself, as the next check shows. Pass a copy if the original spelling is still needed.
    EXPECT_TRUE(su::containsPath(path, "LEVELS/town"));
    EXPECT_EQ(textOf(path), "data/levels/town.kli");
    EXPECT_FALSE(su::containsPath(path, "maps"));

    EXPECT_TRUE(su::isValidFileName("c:/dir/file.txt"));
    EXPECT_FALSE(su::isValidFileName("c:/dir/fi?le.txt"));
    // A colon is accepted after the drive letter, as in the first case, but a second one further
    // on makes the name invalid.
    EXPECT_FALSE(su::isValidFileName("c:/a:b"));
    EXPECT_FALSE(su::isValidFileName("a<b"));
    EXPECT_TRUE(su::isValidFileName(tvString("plain")));
}

// ---------------------------------------------------------------------------
// Conversion

TEST(tvStringUtilConvert, NarrowAndWide)
{
    tvUniString w;
    // Bytes widen one to one as Latin-1, so 0xE9 becomes U+00E9. The buffer size of 4 counts three
    // characters and the terminator, in units and not in bytes.
    EXPECT_TRUE(su::stringToUni("ab\xE9", w));
    EXPECT_EQ(textOf(w), u"ab\u00E9");
    EXPECT_EQ(w.getBufsize(), 4u);
    EXPECT_FALSE(su::stringToUni(nullptr, w));

    char16_t small[3];
    // The size is in bytes: three units are 6 bytes, while "abc" with its terminator needs 8. "ab"
    // needs exactly 6 and fits.
    EXPECT_FALSE(su::stringToUni("abc", small, sizeof(small)));
    EXPECT_TRUE(su::stringToUni("ab", small, sizeof(small)));
    EXPECT_EQ(std::u16string(small), u"ab");

    tvString s;
    // A code up to 255 keeps its value as one byte, and U+4E00 has no such byte and becomes '?'.
    // The strict flag turns that substitution into a failure that leaves the output as it was.
    EXPECT_TRUE(su::uniToString(u"a\u00E9\u4E00", s));
    EXPECT_EQ(textOf(s), "a\xE9?");
    EXPECT_FALSE(su::uniToString(u"a\u4E00", s, su::UNI_TO_STRING_STRICT));
    EXPECT_EQ(textOf(s), "a\xE9?"); // unchanged
    EXPECT_TRUE(su::uniToString(u"abcdef", s, 0, 2));
    EXPECT_EQ(textOf(s), "ab");
    EXPECT_FALSE(su::uniToString(nullptr, s));

    char buffer[4];
    EXPECT_TRUE(su::uniToString(u"abc", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "abc");
    EXPECT_FALSE(su::uniToString(u"abcdef", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "abc");
    EXPECT_FALSE(su::uniToString(u"\u4E00", buffer, sizeof(buffer), su::UNI_TO_STRING_STRICT));
    EXPECT_TRUE(su::uniToString(u"\u4E00", buffer, sizeof(buffer), 1));
    EXPECT_STREQ(buffer, "?");

    EXPECT_TRUE(su::intToString(-42, buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "-42");
    // The narrow form fails but still leaves the first three digits, so a caller that ignores the
    // result would show 123 for 12345.
    EXPECT_FALSE(su::intToString(12345, buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "123");
    // The 'x' is a marker: it survives the failed call below, which proves that the wide form
    // writes nothing when the number does not fit.
    char16_t digits[4] = {u'x', 0};
    EXPECT_FALSE(su::intToWide(1234, digits, sizeof(digits)));
    EXPECT_EQ(std::u16string(digits), u"x"); // nothing written
    EXPECT_TRUE(su::intToWide(-12, digits, sizeof(digits)));
    EXPECT_EQ(std::u16string(digits), u"-12");
}

// ---------------------------------------------------------------------------
// Values

TEST(tvStringUtilValue, Numbers)
{
    struct IntCase
    {
        const char* text;
        bool ok;
        int32_t value;
    };
    // Blanks are removed before parsing, so " - 7 " reads as -7. A decimal point or a comma
    // rejects the whole text, while letters after the digits merely end the number, as in "12ab".
    const IntCase ints[] = {
        {"42", true, 42},          {" - 7 ", true, -7}, {"+5", true, 5},
        {"1.5", false, 0},         {"1,000", false, 0}, {"", false, 0},
        {nullptr, false, 0},       {"abc", false, 0},   {"12ab", true, 12},
        {"99999999999", false, 0}, // out of range
    };
    for (const IntCase& c : ints)
    {
        SCOPED_TRACE(c.text ? c.text : "<null>");
        // No row expects -1, so finding it afterwards shows that a failed parse leaves the output
        // untouched.
        int32_t value = -1;
        EXPECT_EQ(su::parseInt(c.text, value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : -1);
    }
    uint32_t u = 0;
    // 4000000000 is above the signed 32-bit maximum of 2147483647 but within the unsigned range. A
    // minus sign is refused and does not wrap to a large value.
    EXPECT_TRUE(su::parseUInt("4000000000", u));
    EXPECT_EQ(u, 4000000000u);
    EXPECT_FALSE(su::parseUInt("-1", u));
    int64_t big = 0;
    EXPECT_TRUE(su::parseInt64("-9000000000", big));
    EXPECT_EQ(big, -9000000000LL);
    int32_t legacy = 0;
    // Blanks between digits are dropped too, so " 1 2" is read as the single number 12.
    EXPECT_TRUE(su::readInteger(" 1 2", legacy));
    EXPECT_EQ(legacy, 12);

    float f = 0;
    EXPECT_TRUE(su::parseFloat(" 1.5", f));
    EXPECT_FLOAT_EQ(f, 1.5f);
    EXPECT_TRUE(su::parseFloat("2,5", f)); // reads up to the comma
    EXPECT_FLOAT_EQ(f, 2.0f);
    // The third argument makes a comma an error, where the default stops at it and returns 2.
    EXPECT_FALSE(su::parseFloat("2,5", f, true));
    EXPECT_FALSE(su::parseFloat("", f));
    EXPECT_FALSE(su::parseFloat("x", f));

    bool b = false;
    EXPECT_TRUE(su::parseBool("TRUE", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(su::parseBool("False", b));
    EXPECT_FALSE(b);
    EXPECT_FALSE(su::parseBool("yes", b));
    EXPECT_FALSE(b);

    tvString s;
    su::formatFloat(1.5f, s);
    EXPECT_EQ(textOf(s), "1.500000");
    su::formatInt(-3, s);
    EXPECT_EQ(textOf(s), "-3");
    su::formatInt64(-9000000000LL, s);
    EXPECT_EQ(textOf(s), "-9000000000");
    su::formatBool(true, s);
    EXPECT_EQ(textOf(s), "true");
}

TEST(tvStringUtilValue, Vectors)
{
    float v3[3] = {};
    // Commas and semicolons may be mixed within one text, and blanks around the values are
    // ignored.
    EXPECT_TRUE(su::parseVector3(" 1.5 , 2 ; -3 ", v3));
    EXPECT_FLOAT_EQ(v3[0], 1.5f);
    EXPECT_FLOAT_EQ(v3[1], 2.0f);
    EXPECT_FLOAT_EQ(v3[2], -3.0f);
    EXPECT_TRUE(su::parseVector3("1;2;3;4", v3)); // extra values ignored
    EXPECT_FALSE(su::parseVector3("1;2", v3));
    EXPECT_FALSE(su::parseVector3("1;x;3", v3));
    EXPECT_FALSE(su::parseVector3(nullptr, v3));
    float v4[4] = {};
    EXPECT_TRUE(su::parseVector4("1,2,3,4", v4));
    EXPECT_FLOAT_EQ(v4[3], 4.0f);

    tvString s;
    // v3 still holds 1, 2, 3 from the text "1;2;3;4", although three failed parses came in
    // between.
    su::formatVector3(v3, s);
    EXPECT_EQ(textOf(s), "1.000000; 2.000000; 3.000000");
    su::formatVector4(v4, s);
    EXPECT_EQ(textOf(s), "1.000000; 2.000000; 3.000000; 4.000000");

    float m[16];
    // The values run from -1 to 2.75 in steps of 0.25. They are exact in binary and need two
    // decimals at most, so the six-decimal text loses nothing on the way back.
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<float>(i) * 0.25f - 1.0f;
    su::formatMatrix4(m, s);
    float back[16] = {};
    EXPECT_TRUE(su::parseMatrix4(s.c_str(), back));
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(back[i], m[i]) << i;
    EXPECT_FALSE(su::parseMatrix4("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", back)); // ';' only

    // The largest floats still format whole and parse back.
    float huge[16];
    for (float& h : huge)
        h = -3.0e38f;
    su::formatMatrix4(huge, s);
    // Each value takes 47 characters: a sign, 39 digits, the point and six decimals. Sixteen of
    // them make 752 before any separator is counted.
    EXPECT_GT(s.len(), 600u);
    EXPECT_FALSE(su::parseMatrix4(s.c_str(), back)); // longer than the 511-character working copy
}

TEST(tvStringUtilValue, LongInputsAreCut)
{
    // A value text far longer than the working copy is cut, never overflows.
    std::string longText(5000, '1');
    int32_t value = 0;
    EXPECT_FALSE(su::parseInt(longText.c_str(), value)); // 255 digits: out of range
    std::string spaced = "7" + std::string(4000, ' ');
    // The cut falls within the blanks after the 7, so the number itself is whole and the parse
    // succeeds.
    EXPECT_TRUE(su::parseInt(spaced.c_str(), value));
    EXPECT_EQ(value, 7);
    float v3[3];
    std::string vector = "1;2;" + std::string(300, ' ') + "3";
    EXPECT_FALSE(su::parseVector3(vector.c_str(), v3)); // the third value lies past the cut
    bool b;
    EXPECT_FALSE(su::parseBool(longText.c_str(), b));

    char buffer[6];
    // "1 234 567" needs ten bytes with its terminator. Six bytes hold "1 234", which is a
    // plausible but wrong number, so the result has to be checked.
    EXPECT_FALSE(su::formatToReadableNumber(buffer, sizeof(buffer), 1234567));
    EXPECT_STREQ(buffer, "1 234");
}

TEST(tvStringUtilValue, ReadableNumbers)
{
    struct Case
    {
        int32_t value;
        const char* text;
    };
    // The rows sit on both sides of each group boundary, such as 999 and 1000. The last value is
    // written as a subtraction because 2147483648 does not fit a 32-bit int.
    const Case cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1 000"},
        {1234567, "1 234 567"},
        {1000000000, "1 000 000 000"},
        {2147483647, "2 147 483 647"},
        {-1, "-1"},
        {-999, "-999"},
        {-1000, "-1 000"},
        {-999999, "-999 999"},
        {-1000000, "-1 000 000"},
        {-2147483647 - 1, "-2147 483 648"}, // no four-group form below zero
    };
    for (const Case& c : cases)
    {
        char buffer[32];
        EXPECT_TRUE(su::formatToReadableNumber(buffer, sizeof(buffer), c.value));
        EXPECT_STREQ(buffer, c.text);
    }
    EXPECT_FALSE(su::formatToReadableNumber(nullptr, 10, 1));
}

// ---------------------------------------------------------------------------
// Character classes and displayed-text tags

TEST(tvStringUtilText, ClassesAndLineStarts)
{
    EXPECT_TRUE(su::isAlpha('a'));
    EXPECT_FALSE(su::isAlpha(char(233)));
    EXPECT_TRUE(su::isDigit('7'));
    EXPECT_TRUE(su::isAlnum('Z'));
    EXPECT_TRUE(su::isAlpha(char16_t(233)));
    // 215 is the multiplication sign, which lies among the accented Latin-1 letters and has to be
    // left out of their range.
    EXPECT_FALSE(su::isAlpha(char16_t(215)));
    EXPECT_TRUE(su::isAlpha(char16_t(0x4E00)));
    EXPECT_TRUE(su::isAlpha(char16_t(0x0416)));
    EXPECT_FALSE(su::isAlpha(char16_t(u'!')));
    EXPECT_FALSE(su::isDigit(char16_t(0xFF11))); // full-width digits are not ASCII digits
    EXPECT_TRUE(su::isAlnum(char16_t(u'5')));

    const char16_t forbidden[] = {u'!',   u'"',   u'%',   u'\'', u')', u',', u'.',   u':',  u';',  u'?',
                                  u']',   u'}',   u'|',   187,   8217, 8221, 8230,   12290, 12289, 0x3063,
                                  0xFF01, 0xFF1F, 0x30FC, u'\\', u'>', u'=', 0x2025, 0xFF3D};
    for (char16_t c : forbidden)
        EXPECT_TRUE(su::isLineStartForbidden(c)) << int(c);
    const char16_t allowed[] = {u'a', u'(', u'#', u'@', u' ', 0x4E00, 0x3042, 0, u'<'};
    // The expected value is computed per character: true for '(' and false for the rest, including
    // the terminator 0.
    for (char16_t c : allowed)
        EXPECT_EQ(su::isLineStartForbidden(c), c == u'(') << int(c); // '(' is tag-stop punctuation
}

TEST(tvStringUtilText, HashTags)
{
    const char16_t* text = u"Go to #quest_1, now";
    tvString tag;
    uint32_t count = 0;
    // The count runs from the start of the text to the end of the tag: six characters before '#'
    // and eight in "#quest_1" make 14, the offset of the returned pointer.
    const char16_t* after = su::extractHashTag(text, tag, count);
    EXPECT_EQ(textOf(tag), "#quest_1");
    EXPECT_EQ(count, 14u);
    EXPECT_EQ(std::u16string(after), u", now");

    const char16_t* tagStart = nullptr;
    // This overload reports where '#' stands in place of a count. U+00E9 is kept as byte 0xE9, but
    // U+4E00 ends the tag even though the wide isAlpha accepts it as a letter.
    after = su::extractHashTag(u"x #t\u00E9st\u4E00y", tag, tagStart);
    EXPECT_EQ(textOf(tag), "#t\xE9st");
    EXPECT_EQ(std::u16string(tagStart), u"#t\u00E9st\u4E00y");
    EXPECT_EQ(std::u16string(after), u"\u4E00y");

    su::extractHashTag(u"#a#b", tag, count);
    EXPECT_EQ(textOf(tag), "#a");
    su::extractHashTag(u"#name\u00BBrest", tag, count);
    EXPECT_EQ(textOf(tag), "#name");

    // Both outputs are preset so that the checks below can show that a text without '#' returns
    // null and changes neither of them.
    tag = "keep";
    count = 7;
    EXPECT_EQ(su::extractHashTag(u"no tag", tag, count), nullptr);
    EXPECT_EQ(textOf(tag), "keep");
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(su::extractHashTag(nullptr, tag, count), nullptr);
}
