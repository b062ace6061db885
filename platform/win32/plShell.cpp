/*
 * Answers questions about the user from environment variables and tidies paths as text, without
 * looking at the file system. The functions are independent of each other and keep no state
 * between calls. Those that write to a buffer empty it before doing any work, so a later failure
 * leaves an empty string rather than a partial result.
 */
#include "platform/win32/plShell.h"

#include "platform/win32/plFile.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Platform
{
namespace
{
// Win32 primary language numbers of the languages a locale may name.
struct plLanguageNumber
{
    const char* code;
    uint16_t number;
};
constexpr plLanguageNumber c_languages[] = {
    {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A},
    {"fi", 0x0B}, {"fr", 0x0C}, {"hu", 0x0E}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13},
    {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ru", 0x19}, {"sv", 0x1D}, {"tr", 0x1F},
};
constexpr uint16_t c_english = 0x09;

// An empty variable counts as unset. The result points into the environment, so it must be used
// before the variable is changed.
const char* firstSetVariable(std::initializer_list<const char*> names)
{
    for (const char* name : names)
    {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return nullptr;
}
} // namespace

bool plGetDocumentsFolderW(char16_t* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return false;
    buffer[0] = u'\0';
    std::string folder;
    if (const char* documents = std::getenv("XDG_DOCUMENTS_DIR"); documents != nullptr && *documents != '\0')
        folder = documents;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        folder = std::string(home) + "/Documents";
    else
        return false;
    // Room check: every byte gives at most one unit.
    if (folder.size() + 1 > size)
        return false;
    plUtf8ToUtf16(folder.c_str(), buffer, size);
    return true;
}

uint16_t plGetUserDefaultUILanguage()
{
    // The first variable that is set decides alone: if LC_ALL names a language missing from the
    // table, the answer is 0 even when LANG names a known one.
    const char* locale = firstSetVariable({"LC_ALL", "LC_MESSAGES", "LANG"});
    if (locale == nullptr || std::strcmp(locale, "C") == 0 || std::strncmp(locale, "C.", 2) == 0 ||
        std::strcmp(locale, "POSIX") == 0)
        return c_english;
    for (const plLanguageNumber& language : c_languages)
    {
        const size_t length = std::strlen(language.code);
        // The code must be followed by the end or a separator: "fi_FI" is Finnish, but "fil_PH" is
        // not, because an 'l' follows "fi".
        if (std::strncmp(locale, language.code, length) == 0 &&
            (locale[length] == '\0' || locale[length] == '_' || locale[length] == '.' || locale[length] == '@'))
            return language.number;
    }
    return 0;
}

// Splits the path into components, drops "." and empty ones, lets ".." remove the component before
// it, and joins the rest. For example, "/a/./b/../c" keeps the prefix "/", pushes a and b, pops b,
// pushes c and gives "/a/c".
bool plPathCanonicalizeW(char16_t* out, size_t size, const char16_t* path)
{
    if (out == nullptr || size == 0 || path == nullptr)
        return false;
    // out is emptied before path is read, so the two must not share storage.
    out[0] = u'\0';
    // Components with the separator that followed each.
    std::vector<std::u16string> parts;
    // Kept the same length as parts; the two are pushed and popped together.
    std::vector<char16_t> separators;
    std::u16string prefix;
    const char16_t* cursor = path;
    if (*cursor == u'/' || *cursor == u'\\')
        prefix.push_back(*cursor++);
    std::u16string part;
    // The terminator is handled like a separator, so the last component is stored before the loop
    // ends.
    for (;; ++cursor)
    {
        const char16_t c = *cursor;
        if (c == u'/' || c == u'\\' || c == u'\0')
        {
            if (part == u"..")
            {
                if (parts.empty())
                    return false;
                parts.pop_back();
                separators.pop_back();
            }
            else if (!part.empty() && part != u".")
            {
                parts.push_back(part);
                separators.push_back(c);
            }
            part.clear();
            if (c == u'\0')
                break;
        }
        else
        {
            part.push_back(c);
        }
    }
    std::u16string result = prefix;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        result += parts[i];
        // The separator after the last component is not written, so "a/b/" gives "a/b".
        if (i + 1 < parts.size())
            result.push_back(separators[i]);
    }
    if (result.size() + 1 > size)
        return false;
    std::memcpy(out, result.c_str(), (result.size() + 1) * sizeof(char16_t));
    return true;
}
} // namespace Platform
