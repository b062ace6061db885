/*
 * Checks how the user-interface language is derived from the locale and how paths are
 * canonicalized. The language test changes LC_ALL for the whole process and puts it back at the
 * end.
 */
#include "platform/win32/plShell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace Platform;

TEST(plShell, LanguageComesFromTheLocaleVariables)
{
    const char* saved = std::getenv("LC_ALL");
    // Copied because the setenv calls below may invalidate the pointer from getenv.
    const std::string kept = saved != nullptr ? saved : "";
    // Only the part before the underscore decides, as "de" alone suffices. C and POSIX count as
    // English, 0x09, while an unknown code or a full word gives 0.
    const struct
    {
        const char* locale;
        uint16_t language;
    } cases[] = {{"fr_FR.UTF-8", 0x0C}, {"de", 0x07}, {"C.UTF-8", 0x09}, {"POSIX", 0x09}, {"xx_YY", 0}, {"english", 0}};
    for (const auto& entry : cases)
    {
        setenv("LC_ALL", entry.locale, 1);
        EXPECT_EQ(plGetUserDefaultUILanguage(), entry.language) << entry.locale;
    }
    if (saved != nullptr)
        setenv("LC_ALL", kept.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST(plShell, CanonicalPathsDropDotsAndClimbOnlyBelowTheRoot)
{
    // Both slashes separate components, and those that remain keep their own. In the first row the
    // two climbs remove bin and then work, leaving the root slash.
    const struct
    {
        const char16_t* path;
        const char16_t* canonical; // null: refused
    } cases[] = {
        {u"/work/bin\\..\\..\\Data\\DataSource", u"/Data\\DataSource"},
        {u"C:\\a\\.\\b\\..\\c", u"C:\\a\\c"},
        {u"/a/..", u"/"},
        {u"/..", nullptr},
    };
    for (const auto& entry : cases)
    {
        char16_t out[64] = {};
        const bool done = plPathCanonicalizeW(out, 64, entry.path);
        EXPECT_EQ(done, entry.canonical != nullptr);
        if (entry.canonical != nullptr)
        {
            EXPECT_EQ(std::u16string(out), std::u16string(entry.canonical));
        }
    }
    char16_t small[4] = {};
    EXPECT_FALSE(plPathCanonicalizeW(small, 4, u"/long/path"));
}
