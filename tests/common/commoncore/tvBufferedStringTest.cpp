/*
 * Checks a string that keeps short texts in a buffer inside the object and longer ones in the
 * string heap. The tests tell the two apart with isInline and by comparing addresses with the
 * object's own bytes or the heap's pages. They follow a text as it is built, edited, moved and
 * copied, since each of these may have to change the storage. Sizes count the terminator, so a
 * 32-byte buffer holds at most 31 characters.
 */
#include "common/commoncore/tvBufferedString.h"

#include "scenegraph/os/PSSGStringHeap.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using CommonCore::tvBufferedString;

namespace
{
using Buffered32 = tvBufferedString<32>;

// Rounds the address down to the start of its page, because the heap is asked about whole pages.
// The mask works only while kPageSize is a power of two.
bool inStringHeap(const void* p)
{
    PSSG::PStringHeap2* heap = PSSG::PStringHeap2::s_get();
    const uintptr_t page = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(PSSG::PStringHeap2::kPageSize - 1);
    return heap != nullptr && heap->ownsPage(reinterpret_cast<const void*>(page));
}

// True when p points into the object's own bytes (its inline buffer).
template <typename T>
bool insideObject(const T& object, const void* p)
{
    const char* begin = reinterpret_cast<const char*>(&object);
    const char* c = static_cast<const char*>(p);
    return c >= begin && c < begin + sizeof(T);
}
} // namespace

TEST(tvBufferedString, ShortTextsStayInline)
{
    const std::string text31(31, 'a');
    Buffered32 inlineText(text31.c_str());
    EXPECT_TRUE(inlineText.isInline());
    EXPECT_EQ(inlineText.getBufsize(), 32u);
    EXPECT_EQ(std::string(inlineText.c_str()), text31);

    const std::string text32(32, 'b');
    Buffered32 heapText(text32.c_str());
    EXPECT_FALSE(heapText.isInline());
    EXPECT_EQ(heapText.getBufsize(), 33u);
    EXPECT_TRUE(inStringHeap(heapText.c_str()));

    // Constructing from an empty text stores no buffer, so c_str() is null here and must not be
    // passed on as a C string.
    Buffered32 null("");
    EXPECT_EQ(null.c_str(), nullptr);
    EXPECT_TRUE(null.empty());
}

TEST(tvBufferedString, CopyWithCountPicksTheBuffer)
{
    Buffered32 s;
    s.copy("abcdef", 3);
    EXPECT_TRUE(s.isInline());
    EXPECT_EQ(s.getLength(), 4u);
    // The size reported is the 3 characters plus terminator, not the 32 bytes available inline.
    EXPECT_EQ(s.getBufsize(), 4u);
    const std::string text40(40, 'c');
    s.copy(text40.c_str(), 40);
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(s.getBufsize(), 41u);
    s.copy(nullptr, 5);
    EXPECT_EQ(s.c_str(), nullptr);
    EXPECT_EQ(s.getBufsize(), 0u);
}

TEST(tvBufferedString, GrowsFromInlineToHeapAndBack)
{
    Buffered32 s("abc");
    s.insert(1, "xy");
    EXPECT_TRUE(s.isInline());
    EXPECT_STREQ(s.c_str(), "axybc");
    // The source lies in the bytes that the insertion shifts, so it has to survive the move: "bc"
    // at offset 3 goes in front of "axybc".
    s.insert(0, s.c_str() + 3); // a piece of its own inline buffer
    EXPECT_STREQ(s.c_str(), "bcaxybc");

    const std::string tail(30, 't');
    // 7 + 30 characters plus the terminator make 38 bytes, which no longer fit in 32.
    s += tail.c_str();
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(std::string(s.c_str()), "bcaxybc" + tail);
    EXPECT_EQ(s.getBufsize(), s.getLength());

    // The count is cut to what follows position 2, so 100 removes just the remaining 35
    // characters.
    s.remove(2, 100);
    EXPECT_STREQ(s.c_str(), "bc");
    s = "short";
    EXPECT_TRUE(s.isInline());
    EXPECT_EQ(s.getBufsize(), 6u);
}

// Moving must copy inline contents: taking the fields would leave the new
// string pointing into the source's buffer, which dies with the source.
TEST(tvBufferedString, MoveOfAnInlineTextCopiesIt)
{
    // Declared outside the block so that it outlives both strings its text passes through.
    Buffered32 target;
    {
        Buffered32 source("inline text");
        ASSERT_TRUE(source.isInline());
        Buffered32 moved(std::move(source));
        EXPECT_TRUE(moved.isInline());
        EXPECT_TRUE(insideObject(moved, moved.c_str()));
        EXPECT_EQ(source.c_str(), nullptr);
        EXPECT_EQ(source.getBufsize(), 0u);

        target = std::move(moved);
        EXPECT_TRUE(insideObject(target, target.c_str()));
        EXPECT_EQ(moved.c_str(), nullptr);
        // Reuse of the sources must not show through the target.
        source = "overwrite";
        moved = "overwrite";
    }
    EXPECT_STREQ(target.c_str(), "inline text");
    // 11 characters plus the terminator.
    EXPECT_EQ(target.getLength(), 12u);
    target += "!";
    EXPECT_STREQ(target.c_str(), "inline text!");
}

TEST(tvBufferedString, MoveOfAHeapTextTakesTheBuffer)
{
    const std::string text40(40, 'h');
    Buffered32 source(text40.c_str());
    const char* buffer = source.c_str();
    Buffered32 moved(std::move(source));
    EXPECT_EQ(moved.c_str(), buffer);
    EXPECT_EQ(source.c_str(), nullptr);

    Buffered32 cleared("abc");
    // A cleared string differs from one built from "": it keeps a readable empty text with length
    // 0, and the move has to preserve that rather than yield null.
    cleared.clear();
    Buffered32 movedCleared(std::move(cleared));
    EXPECT_TRUE(movedCleared.isInline());
    EXPECT_STREQ(movedCleared.c_str(), "");
    EXPECT_EQ(movedCleared.getLength(), 0u);
}

TEST(tvBufferedString, CopiesNeverShareABuffer)
{
    Buffered32 a("abc");
    Buffered32 b(a);
    EXPECT_TRUE(b.isInline());
    EXPECT_STREQ(b.c_str(), "abc");
    EXPECT_TRUE(a == b);
    b = a;
    // Self-assignment through a second name: the text must not be released before it is read.
    const Buffered32& same = b;
    b = same;
    EXPECT_STREQ(b.c_str(), "abc");
    EXPECT_TRUE(b == "abc");
    EXPECT_TRUE(b.equalsI(CommonCore::tvString("ABC")));
    Buffered32 fromString(CommonCore::tvString("xyz"));
    EXPECT_STREQ(fromString.c_str(), "xyz");
}
