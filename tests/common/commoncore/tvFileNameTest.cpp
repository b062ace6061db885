/*
 * Exercises file names that are lowered as they are stored, up to the first character that is not
 * allowed in them. One class owns its text, one reference type borrows text from the other forms
 * without changing it, and a library field lowers the caller's buffer in place and points to it.
 * Throughout, a name without a buffer (null) is kept apart from an empty one.
 */
#include "common/commoncore/tvFileName.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using CommonCore::tvFileName;
using CommonCore::tvFileNameRef;
using CommonCore::tvLibFileName;
using CommonCore::tvString;

namespace
{
// Gives null a visible spelling, so that the tables can tell it from empty text.
std::string textOf(const char* text) { return text != nullptr ? std::string(text) : "<null>"; }

struct FormattingCase
{
    const char* input;
    const char* lowered; // the text after s_enforceFormatting
    bool enforceResult;
    // Differs from enforceResult where capitals are the one problem: "ROCK.DDS" can be lowered,
    // but does not pass as it is.
    bool checkResult; // s_checkFormatting of the original input
};

// Lowering stops right after the first forbidden character; the rest keeps
// its case, so no information beyond what was lowered is lost.
const FormattingCase c_formattingCases[] = {
    {"ROCK.DDS", "rock.dds", true, false},
    {"rock.dds", "rock.dds", true, true},
    {"", "", true, true},
    {"Textures/Rock.DDS", "textures/Rock.DDS", false, false},
    {"C:Rock", "c:Rock", false, false},
    {"Data\\Rock", "data\\Rock", false, false},
    {"a/B/C", "a/B/C", false, false},
    {"/ROCK", "/ROCK", false, false},
    {"rock_01-\xC9.dds", "rock_01-\xC9.dds", true, true}, // only ASCII letters change
    {"AZ@[`{", "az@[`{", true, false},
};
} // namespace

// '/', ':' and '\\' are the characters that stop the lowering. In "Textures/Rock.DDS" the T is
// lowered, the slash ends the work and "Rock" keeps its capital. The row "AZ@[`{" holds the direct
// neighbours of the letter ranges in ASCII, which must stay as they are.
TEST(tvFileNameFormatting, EnforceAndCheckTable)
{
    for (const FormattingCase& c : c_formattingCases)
    {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(tvFileName::s_checkFormatting(c.input), c.checkResult);

        // A writable copy, because s_enforceFormatting changes the text where it lies.
        std::string buffer(c.input);
        EXPECT_EQ(tvFileName::s_enforceFormatting(buffer.data()), c.enforceResult);
        EXPECT_EQ(buffer, c.lowered);

        // Constructor and set keep the same text and ignore the result.
        tvFileName constructed(c.input);
        // An empty input gives the constructor no buffer, so null is expected, while set on a name
        // that has a buffer leaves "".
        EXPECT_EQ(textOf(constructed), c.input[0] != 0 ? c.lowered : "<null>");
        tvFileName assigned("previous");
        assigned.set(c.input);
        EXPECT_EQ(textOf(assigned), c.lowered);
        // After lowering, the text passes the check exactly when no forbidden character was met.
        EXPECT_EQ(tvFileName::s_checkFormatting(assigned), c.enforceResult);
    }
}

TEST(tvFileNameFormatting, NullIsAcceptedAndCheckDoesNotWrite)
{
    EXPECT_TRUE(tvFileName::s_enforceFormatting(nullptr));
    EXPECT_TRUE(tvFileName::s_checkFormatting(nullptr));

    const char constant[] = "ROCK.DDS";
    EXPECT_FALSE(tvFileName::s_checkFormatting(constant));
    EXPECT_STREQ(constant, "ROCK.DDS");
}

TEST(tvFileName, EmptyAndNullNames)
{
    tvFileName empty;
    EXPECT_EQ(empty.c_str(), nullptr);
    EXPECT_EQ(tvFileName(nullptr).c_str(), nullptr);
    EXPECT_EQ(tvFileName("").c_str(), nullptr);
    EXPECT_EQ(tvFileName::emptyFileName.c_str(), nullptr);
    EXPECT_FALSE(tvFileName::skipReportIncorrectFormat_forTools);

    // An empty name equals a null text but not "" with a buffer.
    EXPECT_TRUE(empty == static_cast<const char*>(nullptr));
    EXPECT_FALSE(empty == "");
    EXPECT_TRUE(empty != "");

    // set keeps the buffer: a name set to null is cleared, not null.
    tvFileName reused("rock.dds");
    reused.set(nullptr);
    ASSERT_NE(reused.c_str(), nullptr);
    EXPECT_TRUE(reused == "");
    EXPECT_FALSE(reused == static_cast<const char*>(nullptr));
}

// The name was lowered when stored, but the other side of a comparison is not, so "ROCK.DDS"
// differs from a name built out of the same letters.
TEST(tvFileName, ComparisonsAreByteWise)
{
    const tvFileName name("ROCK.dds");
    EXPECT_TRUE(name == "rock.dds");
    EXPECT_FALSE(name == "ROCK.DDS");
    EXPECT_TRUE(name != "ROCK.DDS");
    EXPECT_FALSE(name == static_cast<const char*>(nullptr));

    EXPECT_TRUE(name == tvFileName("rock.dds"));
    EXPECT_TRUE(name != tvFileName("rock.png"));
    EXPECT_TRUE(name == tvString("rock.dds"));
    EXPECT_TRUE(name != tvString("ROCK.DDS"));
    EXPECT_TRUE(tvFileName() == tvFileName());
    EXPECT_TRUE(tvFileName() == tvString());
    EXPECT_TRUE(name != tvFileName());
}

// The text is cut at the last dot and the extension, with its own dot, is appended: "rock.old.png"
// loses ".png" alone. Without a dot nothing is cut, and a null or empty extension just removes the
// old one.
TEST(tvFileName, ChangeExtensionTable)
{
    struct Case
    {
        const char* name;
        const char* extension;
        const char* expected;
    };
    const Case cases[] = {
        {"rock.png", ".dds", "rock.dds"},
        {"rock", ".dds", "rock.dds"},
        {"rock.png", ".DDS", "rock.DDS"}, // the extension is not lowered
        {"rock.old.png", ".dds", "rock.old.dds"},
        {"rock.png", nullptr, "rock"},
        {"rock.png", "", "rock"},
        {nullptr, ".dds", ".dds"},
        {".png", ".dds", ".dds"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(textOf(c.name) + " + " + textOf(c.extension));
        tvFileName name(c.name);
        name.changeExtension(c.extension);
        EXPECT_EQ(textOf(name), c.expected);
    }
}

TEST(tvFileName, OwnTextAsArgumentSurvives)
{
    tvFileName name("rock.png");
    // The argument points into the buffer that set is about to overwrite, so the text has to
    // survive its own replacement.
    name.set(name.c_str());
    EXPECT_EQ(textOf(name), "rock.png");

    tvFileName tail("rock.tar.gz");
    // Skips the five characters of "rock.", so source and target overlap at different positions.
    tail.set(tail.c_str() + 5); // "tar.gz"
    EXPECT_EQ(textOf(tail), "tar.gz");

    tvFileName own("a.b.c");
    own.changeExtension(own.c_str() + 3); // ".c" from the part that is cut
    EXPECT_EQ(textOf(own), "a.b.c");
}

TEST(tvFileName, CopyAndMove)
{
    tvFileName source("Rock.DDS");
    tvFileName copy(source);
    EXPECT_TRUE(copy == "rock.dds");
    EXPECT_NE(copy.c_str(), source.c_str());

    // The address is followed through both moves, from source to moved to assigned, to show that
    // the buffer changes hands and is not copied.
    const char* buffer = source.c_str();
    tvFileName moved(std::move(source));
    EXPECT_EQ(moved.c_str(), buffer);
    EXPECT_EQ(source.c_str(), nullptr);

    tvFileName assigned;
    assigned = moved;
    EXPECT_TRUE(assigned == "rock.dds");
    assigned = std::move(moved);
    EXPECT_EQ(assigned.c_str(), buffer);
    EXPECT_EQ(moved.c_str(), nullptr);
}

// There is no fixed length limit: 5000 letters are lowered, and the slash then stops the work, so
// "TAIL" keeps its capitals.
TEST(tvFileName, LongNamesAreKeptWhole)
{
    std::string longName(5000, 'A');
    longName += "/TAIL";
    tvFileName name(longName.c_str());
    ASSERT_NE(name.c_str(), nullptr);
    EXPECT_EQ(std::string(name.c_str()), std::string(5000, 'a') + "/TAIL");
}

TEST(tvFileNameRef, BorrowsEveryNameForm)
{
    const tvFileName name("rock.dds");
    const tvString string("rock.png");
    char pooled[] = "Level/ROCK";
    tvLibFileName field;
    EXPECT_EQ(field.c_str(), nullptr);
    // The slash makes the result false, but the field points to the text all the same, as the
    // checks below rely on.
    EXPECT_FALSE(field.setFormattedText(pooled));
    EXPECT_STREQ(pooled, "level/ROCK"); // lowered where it lies

    // Equal addresses prove that nothing is copied, so the borrowed name has to outlive the
    // reference.
    EXPECT_EQ(tvFileNameRef(name).c_str(), name.c_str());
    EXPECT_EQ(tvFileNameRef(string).c_str(), string.c_str());
    EXPECT_EQ(tvFileNameRef(field).c_str(), pooled);
    EXPECT_EQ(tvFileNameRef("Raw").c_str(), std::string("Raw")); // no formatting on a reference
    EXPECT_EQ(tvFileNameRef(static_cast<const char*>(nullptr)).c_str(), nullptr);
    EXPECT_EQ(tvFileNameRef(tvFileName::emptyFileName).c_str(), nullptr);

    tvFileNameRef ref = name;
    // Assignment points the reference at other text; the name it borrowed before is not changed.
    ref = tvFileNameRef(string);
    EXPECT_EQ(static_cast<const char*>(ref), string.c_str());
}

TEST(tvLibFileName, SetFormattedText)
{
    // A writable array, since the field lowers the text in the caller's memory; a string literal
    // must not be written to.
    char capitals[] = "ROCK.DDS";
    tvLibFileName field;
    EXPECT_TRUE(field.setFormattedText(capitals));
    EXPECT_STREQ(field.c_str(), "rock.dds");
    // Null counts as well formed and drops the borrowed text.
    EXPECT_TRUE(field.setFormattedText(nullptr));
    EXPECT_EQ(field.c_str(), nullptr);
}
