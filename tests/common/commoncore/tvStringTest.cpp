/*
 * Pins down a heap-allocated string that distinguishes a null string, a cleared one that keeps its
 * buffer, and one holding text. Helpers make these states visible, and the tests then go through
 * comparison, copying, moving, editing, searching and formatting, often with arguments that point
 * into the string's own buffer. Buffer sizes are checked exactly, because growth adds no slack and
 * the size decides which of two heaps serves the buffer. The last test relies on those heaps
 * existing, so it makes a string first if they do not.
 */
#include "common/commoncore/tvString.h"

#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStringHeap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using CommonCore::tvString;

namespace
{
// The text as a std::string, with null shown as "<null>" so that a null
// string and an empty one never compare equal by accident.
std::string textOf(const tvString& s) { return s.c_str() != nullptr ? std::string(s.c_str()) : "<null>"; }

// A null string has no buffer at all, so both sizes are 0, unlike a cleared string, which keeps
// its buffer size.
void expectNull(const tvString& s)
{
    EXPECT_EQ(s.c_str(), nullptr);
    EXPECT_EQ(s.len(), 0u);
    EXPECT_EQ(s.getLength(), 0u);
    EXPECT_EQ(s.getBufsize(), 0u);
    EXPECT_TRUE(s.empty());
}

// Builds the state between null and text: the buffer is still there but the length is 0. Returning
// the string by value must preserve that buffer.
tvString cleared(const char* text)
{
    tvString s(text);
    s.clear();
    return s;
}

bool inStringHeap(const void* p)
{
    PSSG::PStringHeap2* heap = PSSG::PStringHeap2::s_get();
    // Rounds the address down to the start of its page, which is what ownsPage is asked about. The
    // mask works only if kPageSize is a power of two.
    const uintptr_t page = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(PSSG::PStringHeap2::kPageSize - 1);
    return heap != nullptr && heap->ownsPage(reinterpret_cast<const void*>(page));
}
} // namespace

TEST(tvString, EmptyArgumentsGiveANullString)
{
    expectNull(tvString());
    expectNull(tvString(nullptr));
    expectNull(tvString(""));
    // A count of 0 gives a null string even though the source has text.
    expectNull(tvString("abc", 0));
    expectNull(tvString(nullptr, 3));

    tvString s("abc");
    s = "";
    expectNull(s);
    s = "abc";
    s.destroy();
    expectNull(s);
}

TEST(tvString, ConstructionAllocatesExactly)
{
    tvString s("hello");
    EXPECT_EQ(textOf(s), "hello");
    EXPECT_EQ(s.len(), 5u);
    // getLength counts the terminator and len does not: 5 letters give 6.
    EXPECT_EQ(s.getLength(), 6u);
    EXPECT_EQ(s.getBufsize(), 6u);
}

TEST(tvString, ClearKeepsTheBufferAndIsEmpty)
{
    tvString s = cleared("abc");
    ASSERT_NE(s.c_str(), nullptr);
    EXPECT_STREQ(s.c_str(), "");
    // Clearing sets the length to 0, not to 1 for the terminator, although the buffer still reads
    // as an empty text.
    EXPECT_EQ(s.getLength(), 0u);
    EXPECT_EQ(s.getBufsize(), 4u);
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(s.isEmpty());
}

TEST(tvString, ComparisonsOfTheEmptyStates)
{
    const tvString null;
    const tvString otherNull;
    const tvString clear = cleared("abc");

    // Null and "" are both empty() but do not compare equal; a cleared string equals "" and not
    // null.
    EXPECT_FALSE(null == "");
    EXPECT_TRUE(null == static_cast<const char*>(nullptr));
    EXPECT_TRUE(null == otherNull);
    EXPECT_FALSE(clear == null);
    EXPECT_TRUE(clear == "");
    EXPECT_FALSE(clear == static_cast<const char*>(nullptr));
    EXPECT_TRUE(clear != static_cast<const char*>(nullptr));
    EXPECT_TRUE("" != null);

    // Pointer order when a side is null: null is below every text.
    EXPECT_TRUE(null < "");
    EXPECT_FALSE(tvString("a") < static_cast<const char*>(nullptr));
    EXPECT_FALSE(null < static_cast<const char*>(nullptr));
}

TEST(tvString, ComparisonsOfTexts)
{
    const tvString abc("abc");
    EXPECT_TRUE(abc == "abc");
    EXPECT_TRUE("abc" == abc);
    EXPECT_TRUE(abc == tvString("abc"));
    EXPECT_FALSE(abc == tvString("abd"));
    EXPECT_FALSE(abc == "ab");
    EXPECT_TRUE(abc < "abd");
    // The byte 0xE9 is 233, above 'a' at 97. Compared as signed char it would be negative and sort
    // first.
    EXPECT_TRUE(abc < "\xE9"); // bytes compare unsigned
    EXPECT_FALSE(abc < "abc");

    EXPECT_TRUE(abc.equalsI("ABC"));
    EXPECT_TRUE(abc.equalsI(tvString("aBc")));
    EXPECT_FALSE(abc.equalsI("ABCD"));
    EXPECT_FALSE(abc.equalsI(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(tvString().equalsI(tvString()));
}

TEST(tvString, CopyCopiesOnlyANonEmptyText)
{
    const tvString text("abc");
    tvString copy(text);
    EXPECT_EQ(textOf(copy), "abc");
    EXPECT_NE(copy.c_str(), text.c_str());
    // Three letters and the terminator, in a buffer of the copy's own.
    EXPECT_EQ(copy.getBufsize(), 4u);

    const tvString clear = cleared("abc");
    expectNull(tvString(clear));
    tvString allocatedEmpty("x");
    // Removing the only character leaves the terminator counted, so the length is 1 rather than
    // the 0 of a cleared string. A copy of either one is null.
    allocatedEmpty.remove(0, 1);
    ASSERT_EQ(allocatedEmpty.getLength(), 1u);
    expectNull(tvString(allocatedEmpty));

    tvString assigned("old");
    assigned = text;
    EXPECT_EQ(textOf(assigned), "abc");
    // Self-assignment through a reference: the text must survive, so the buffer cannot be freed
    // before it has been read.
    const tvString& same = assigned;
    assigned = same;
    EXPECT_EQ(textOf(assigned), "abc");
}

TEST(tvString, MoveTakesTheBuffer)
{
    tvString source("abc");
    // Kept to prove that the same buffer travels through both moves and that no text is copied.
    const char* buffer = source.c_str();
    tvString target(std::move(source));
    EXPECT_EQ(target.c_str(), buffer);
    expectNull(source);

    tvString assigned("x");
    assigned = std::move(target);
    EXPECT_EQ(assigned.c_str(), buffer);
    expectNull(target);
}

TEST(tvString, AssignFromOwnText)
{
    tvString s("abcdef");
    s = s.c_str();
    EXPECT_EQ(textOf(s), "abcdef");
    // The source lies in the buffer being replaced, so it has to be read before that buffer goes.
    // "cdef" then gets a new buffer of 4 + 1 bytes.
    s = s.c_str() + 2;
    EXPECT_EQ(textOf(s), "cdef");
    EXPECT_EQ(s.getBufsize(), 5u);
    // Starts at "def" inside "cdef" and takes two characters.
    s.copy(s.c_str() + 1, 2);
    EXPECT_EQ(textOf(s), "de");
}

TEST(tvString, CopyWithCount)
{
    tvString s;
    s.copy("abcdef", 3);
    EXPECT_EQ(textOf(s), "abc");
    EXPECT_EQ(s.getBufsize(), 4u);
    // A count of 0 drops the old text and its buffer as well.
    s.copy("xy", 0);
    expectNull(s);
    // A count beyond the source's end stops at its terminator.
    s.copy("xy", 10);
    EXPECT_EQ(textOf(s), "xy");
    EXPECT_EQ(s.len(), 2u);
}

TEST(tvString, AppendGrowsExactly)
{
    tvString s;
    s += "abc";
    EXPECT_EQ(s.len(), 3u);
    EXPECT_EQ(s.getLength(), 4u);
    EXPECT_EQ(s.getBufsize(), 4u);
    s += "d";
    EXPECT_EQ(s.getBufsize(), 5u);
    // Appending null or a null string leaves the text as it was.
    s += static_cast<const char*>(nullptr);
    s += tvString();
    EXPECT_EQ(textOf(s), "abcd");
    // An integer is appended as decimal text, sign included.
    s += -12;
    EXPECT_EQ(textOf(s), "abcd-12");
    s.append(s.c_str(), s.c_str() + 2); // a piece of itself, while it reallocates
    EXPECT_EQ(textOf(s), "abcd-12ab");
    // The 9 characters double to 18, with source and target being the same string.
    s += s;
    EXPECT_EQ(textOf(s), "abcd-12ababcd-12ab");
    EXPECT_EQ(s.getBufsize(), s.getLength());

    tvString fromCleared = cleared("xyz");
    // "ab" needs 3 bytes and the cleared buffer still has 4. The append starts at the front, so
    // nothing of "xyz" returns.
    fromCleared += "ab";
    EXPECT_EQ(textOf(fromCleared), "ab");
    EXPECT_EQ(fromCleared.getBufsize(), 4u); // fitted: no reallocation
}

TEST(tvString, Insert)
{
    struct Case
    {
        const char* text;
        uint32_t position;
        const char* inserted;
        const char* expected;
    };
    // A position past the end is treated as the end, so 99 appends. Null or empty insertions
    // change nothing, and a null string simply becomes the inserted text.
    const Case cases[] = {
        {nullptr, 0, "ab", "ab"},   {"abc", 1, "xy", "axybc"},  {"abc", 0, "xy", "xyabc"}, {"abc", 3, "xy", "abcxy"},
        {"abc", 99, "xy", "abcxy"}, {"abc", 1, nullptr, "abc"}, {"abc", 1, "", "abc"},
    };
    for (const Case& c : cases)
    {
        tvString s(c.text);
        s.insert(c.position, c.inserted);
        EXPECT_EQ(textOf(s), c.expected) << c.text << " @" << c.position;
        EXPECT_EQ(s.getBufsize(), s.getLength());
    }
    tvString self("abc");
    // The whole old text goes in after its first letter: "a" + "abc" + "bc".
    self.insert(1, self.c_str());
    EXPECT_EQ(textOf(self), "aabcbc");
}

TEST(tvString, RemoveClampsAndKeepsTheBuffer)
{
    struct Case
    {
        uint32_t position, count;
        const char* expected;
    };
    // The count is cut to what remains: from position 1 only 5 characters are left of the 100
    // asked for. Position 6 is the end, so nothing is removed there.
    const Case cases[] = {{1, 100, "a"}, {2, 2, "abef"}, {0, 6, ""}, {6, 1, "abcdef"}, {3, 0, "abcdef"}};
    for (const Case& c : cases)
    {
        tvString s("abcdef");
        s.remove(c.position, c.count);
        EXPECT_EQ(textOf(s), c.expected) << c.position << "," << c.count;
        EXPECT_EQ(s.len(), std::strlen(c.expected));
        // Six letters plus the terminator: removal never shrinks the buffer, not even when all the
        // text goes.
        EXPECT_EQ(s.getBufsize(), 7u);
    }
}

TEST(tvString, ReplaceText)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* expected;
    };
    // The scan runs left to right and skips what it has just inserted, so "a" by "aa" ends, and
    // "xxx" gives "y" plus the leftover "x". An empty or null pattern matches nothing, while a
    // null replacement deletes the match. Deleting everything leaves an empty text, not a null
    // string.
    const Case cases[] = {
        {"aXa", "a", "aa", "aaXaa"},  {"abc", "", "z", "abc"},
        {"abc", nullptr, "z", "abc"}, {"hello world", "o", "0", "hell0 w0rld"},
        {"abab", "ab", "", ""},       {"abab", "ab", nullptr, ""},
        {"xxx", "xx", "y", "yx"},     {"abc", "c", "cc", "abcc"},
    };
    for (const Case& c : cases)
    {
        tvString s(c.text);
        s.replace(c.pattern, c.replacement);
        EXPECT_EQ(textOf(s), c.expected) << c.text;
    }
    tvString null;
    null.replace("a", "b");
    expectNull(null);

    // Arguments that point into the string itself.
    tvString self("aXa");
    // Both arguments must keep their old contents until the last match is done: "aXa", then the
    // old "X", then "aXa".
    self.replace(self.c_str() + 2, self.c_str()); // "a" by "aXa"
    EXPECT_EQ(textOf(self), "aXaXaXa");

    tvString chars("a.b.c");
    chars.replace('.', '/');
    EXPECT_EQ(textOf(chars), "a/b/c");
}

TEST(tvString, Searches)
{
    const tvString abc("abc");
    // Position 3 is the terminator, so there is nothing left to search; a negative start finds
    // nothing either.
    EXPECT_EQ(abc.indexOf('c', 3), -1);
    EXPECT_EQ(abc.indexOf('c', 2), 2);
    EXPECT_EQ(abc.indexOf('c', -1), -1);
    EXPECT_EQ(abc.indexOf('z'), -1);
    EXPECT_EQ(abc.indexOf("bc"), 1);
    EXPECT_EQ(abc.indexOf("bc", 2), -1);
    EXPECT_EQ(abc.indexOf(static_cast<const char*>(nullptr)), -1);
    // The argument is a set of characters, not a sequence: 'c' at 2 is the first character that
    // belongs to it.
    EXPECT_EQ(abc.indexOfAny("xc"), 2);
    EXPECT_EQ(abc.indexOfAny("xy"), -1);
    EXPECT_EQ(abc.lastIndexOfAny("ab"), 1);
    // Occurrences may overlap: "aa" starts at 0 and at 1, and the later start wins.
    EXPECT_EQ(tvString("aaa").lastIndexOf("aa"), 1);
    EXPECT_EQ(tvString("aXa").lastIndexOf('a'), 2);
    EXPECT_EQ(abc.lastIndexOf("x"), -1);

    const tvString null;
    // Every search on a null string reports -1 rather than reading through the null pointer.
    EXPECT_EQ(null.indexOf('a'), -1);
    EXPECT_EQ(null.indexOf("a"), -1);
    EXPECT_EQ(null.indexOfAny("a"), -1);
    EXPECT_EQ(null.lastIndexOf('a'), -1);
    EXPECT_EQ(null.lastIndexOf("a"), -1);
    EXPECT_EQ(null.lastIndexOfAny("a"), -1);
}

TEST(tvString, PrefixAndSuffixTests)
{
    const tvString abc("abc");
    const tvString null;
    EXPECT_TRUE(abc.startWith("ab"));
    EXPECT_FALSE(abc.startWith("abcd"));
    EXPECT_TRUE(abc.startWithI("AB"));
    EXPECT_FALSE(abc.startWith(nullptr));
    // A null string does not even start with the empty text; endWith below follows the same rule.
    EXPECT_FALSE(null.startWith(""));

    EXPECT_TRUE(abc.prefixEquals("abcdef")); // the string is a prefix of the argument
    // The comparison covers only the shorter of the two texts, so either one may be the prefix.
    // "abd" fails at its third letter.
    EXPECT_TRUE(abc.prefixEquals("ab"));
    EXPECT_FALSE(abc.prefixEquals("abd"));
    EXPECT_TRUE(abc.prefixEqualsI("ABCDEF"));
    EXPECT_FALSE(null.prefixEquals("a"));

    EXPECT_TRUE(abc.endWith("bc"));
    // A suffix longer than the text has to fail before a start position is worked out, as 3 - 4
    // would lie before the buffer.
    EXPECT_FALSE(abc.endWith("abcd"));
    EXPECT_FALSE(abc.endWith("xc"));
    EXPECT_TRUE(abc.endWithI("BC"));
    EXPECT_FALSE(null.endWith(""));
    EXPECT_FALSE(abc.endWith(nullptr));
}

TEST(tvString, ReserveResizeAndForceLen)
{
    tvString s;
    // reserve counts bytes including the terminator, whereas resize below counts characters and
    // adds one: 20 gives 21.
    EXPECT_TRUE(s.reserve(16));
    ASSERT_NE(s.c_str(), nullptr);
    EXPECT_STREQ(s.c_str(), ""); // a reserved buffer holds a valid empty text
    EXPECT_EQ(s.getBufsize(), 16u);
    s = "abc";
    EXPECT_TRUE(s.reserve(100));
    EXPECT_EQ(s.getBufsize(), 100u);
    // The request is compared with the length, so a smaller buffer is taken.
    EXPECT_TRUE(s.reserve(10));
    EXPECT_EQ(s.getBufsize(), 10u);
    // The length with terminator is 4, so a request for 2 is already met and the text is not cut.
    EXPECT_TRUE(s.reserve(2));
    EXPECT_EQ(s.getBufsize(), 10u);
    EXPECT_EQ(textOf(s), "abc");

    // Five characters need 6 bytes, which fit in the 10 present.
    EXPECT_TRUE(s.resize(5));
    EXPECT_EQ(s.len(), 5u);
    EXPECT_EQ(s.getBufsize(), 10u);
    EXPECT_TRUE(s.resize(20));
    EXPECT_EQ(s.getBufsize(), 21u);
    // Only the old text is compared; nothing here depends on what resize leaves in the added
    // characters.
    EXPECT_EQ(std::string(s.c_str(), 3), "abc");
    s.forceLen(2);
    EXPECT_EQ(textOf(s), "ab");
    // The buffer holds 21 bytes, but 21 characters would need 22.
    s.forceLen(21); // no room for the terminator: ignored
    EXPECT_EQ(s.len(), 2u);
}

TEST(tvString, Format)
{
    tvString s;
    // %I64d and %Iu are the Microsoft forms for a 64-bit integer and a size_t, so the arguments
    // have exactly those types. The double dash in the result is the separator followed by the
    // minus sign.
    s.format("%s-%I64d-%Iu", "a", int64_t(-123456789012), size_t(7));
    EXPECT_EQ(textOf(s), "a--123456789012-7");

    const std::string long2000(2000, 'x');
    s.format("%s", long2000.c_str());
    // Formatted text is cut at 1023 characters, which makes 1024 bytes with the terminator.
    EXPECT_EQ(s.len(), 1023u);
    EXPECT_EQ(s.getBufsize(), 1024u);

    s.format("%s", "");
    expectNull(s);
    s = "abc";
    // The argument is the string's own buffer, so the result must be complete before that buffer
    // is replaced.
    s.format("%s!", s.c_str());
    EXPECT_EQ(textOf(s), "abc!");
}

// A buffer below 1024 bytes lives in the string heap, a larger one in the
// general heap, and each goes back where it came from.
TEST(tvString, BufferSizeChoosesTheHeap)
{
    // The heap can still be missing here when this test runs alone, because no string has been
    // allocated yet.
    PSSG::PStringHeap2* heap = PSSG::PStringHeap2::s_get();
    if (heap == nullptr)
    {
        tvString warmUp("x"); // the first string allocation brings the heaps up
        heap = PSSG::PStringHeap2::s_get();
    }
    ASSERT_NE(heap, nullptr);

    tvString small;
    // 1022 characters and the terminator make 1023 bytes, the largest buffer for the string heap;
    // one character more reaches 1024 and moves to the general heap.
    ASSERT_TRUE(small.resize(1022));
    EXPECT_EQ(small.getBufsize(), 1023u);
    EXPECT_TRUE(inStringHeap(small.c_str()));

    tvString large;
    ASSERT_TRUE(large.resize(1023));
    EXPECT_EQ(large.getBufsize(), 1024u);
    EXPECT_FALSE(inStringHeap(large.c_str()));
    EXPECT_GE(PSSG::PMemUsableSize(large.c_str()), 1024u);

    // Enough 1023-byte buffers to need new pages: once they are all freed
    // the string heap is back to its former size, which it only is if every
    // one of them was returned to it.
    const uint64_t usedBefore = heap->getMemoryUsed();
    {
        // The inner scope destroys the vector, and with it all the buffers, before the second
        // reading.
        std::vector<tvString> many(100);
        for (tvString& s : many)
            ASSERT_TRUE(s.resize(1022));
        EXPECT_GT(heap->getMemoryUsed(), usedBefore);
    }
    EXPECT_EQ(heap->getMemoryUsed(), usedBefore);

    PSSG::PMemorySystem* system = PSSG::PMemorySystem::s_get();
    ASSERT_NE(system, nullptr);
    const uint64_t blocksBefore = system->getAllocationCount();
    {
        tvString big;
        // 4001 bytes go to the general heap as exactly one block, and the count must fall back
        // once the string is gone.
        ASSERT_TRUE(big.resize(4000));
        EXPECT_EQ(system->getAllocationCount(), blocksBefore + 1);
    }
    EXPECT_EQ(system->getAllocationCount(), blocksBefore);
}
