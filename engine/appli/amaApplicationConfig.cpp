// amaApplicationConfig.cpp
#include "engine/appli/amaApplicationConfig.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvStringUtil.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace Tarvel
{
namespace
{
// Turns configuration text or a command line into stored settings. readFile loads a bounded block
// and passes it to applyText, which cuts it into arguments; applyArguments walks a list that is
// already cut. Both hand each argument to applyArgument, which looks the name up in its tables and
// writes the matching member. An argument takes effect at once, so a later one replaces an earlier
// one, while a refused one leaves the earlier value standing.
struct SwitchName
{
    const char* m_name;
    amaEConfigSwitch m_switch;
};

// One entry per switch, in the order of amaEConfigSwitch.
constexpr SwitchName c_switchNames[] = {
    {"stereo", AMA_SWITCH_STEREO},
    {"surround", AMA_SWITCH_SURROUND},
    {"nocmdlist", AMA_SWITCH_NO_COMMAND_LIST},
    {"nortindexinvs", AMA_SWITCH_NO_RT_INDEX},
    {"nostreamingtexture", AMA_SWITCH_NO_STREAMING_TEX},
    {"quickboot", AMA_SWITCH_QUICK_BOOT},
    {"nomusic", AMA_SWITCH_NO_MUSIC},
    {"novibrations", AMA_SWITCH_NO_VIBRATIONS},
    {"nofontmip", AMA_SWITCH_NO_FONT_MIP},
    {"autofixloc", AMA_SWITCH_AUTO_FIX_LOC},
    {"loccheck", AMA_SWITCH_LOC_CHECK},
    {"exitafterinit", AMA_SWITCH_EXIT_AFTER_INIT},
    {"gamesetup", AMA_SWITCH_GAME_SETUP},
    {"directload", AMA_SWITCH_DIRECT_LOAD},
    {"forcelipsync", AMA_SWITCH_FORCE_LIPSYNC},
    {"crashreport", AMA_SWITCH_CRASH_REPORT},
    {"borderless", AMA_SWITCH_BORDERLESS},
    {"msgtrace", AMA_SWITCH_MESSAGE_TRACE},
    {"debugfast", AMA_SWITCH_DEBUG_FAST},
    {"nopoststart", AMA_SWITCH_NO_POST_START},
    {"forcexmllibraries", AMA_SWITCH_FORCE_XML_LIBS},
    {"shortintro", AMA_SWITCH_SHORT_INTRO},
};
// An enumerator added without a row stops the build. Only the number of rows is compared, so a row
// listed twice could hide a missing one.
static_assert(sizeof(c_switchNames) / sizeof(c_switchNames[0]) == AMA_SWITCH_COUNT, "every switch has a name");

// "0" or "1" into value; false otherwise.
bool parseFlag(const char* text, bool& value)
{
    // The whole text must match: "01", "true" and "" are refused, and value then keeps what the
    // caller put there.
    if (std::strcmp(text, "0") == 0 || std::strcmp(text, "1") == 0)
    {
        value = text[0] == '1';
        return true;
    }
    return false;
}

bool copyBounded(char* target, size_t capacity, const char* text)
{
    const size_t length = std::strlen(text);
    // The terminator needs a place too, so a capacity of 16 takes at most 15 characters. Longer
    // text is refused, not cut, and target stays unchanged.
    if (length >= capacity)
        return false;
    std::memcpy(target, text, length + 1);
    return true;
}

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
} // namespace

amaApplicationConfig& amaApplicationConfig::s_get()
{
    static amaApplicationConfig s_config;
    return s_config;
}

bool amaApplicationConfig::isSet(amaEConfigSwitch which) const
{
    // The enumeration is a plain int32_t underneath, so the range is checked before indexing; a
    // value outside it reads as off.
    return which >= 0 && which < AMA_SWITCH_COUNT && m_switches[which];
}

void amaApplicationConfig::set(amaEConfigSwitch which, bool on)
{
    if (which >= 0 && which < AMA_SWITCH_COUNT)
        m_switches[which] = on;
}

bool amaApplicationConfig::readFile(const char* path)
{
    if (path == nullptr)
        return false;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    // A configuration file is a few lines; anything past this is not one.
    constexpr size_t c_maxFileSize = 64 * 1024;
    std::vector<char> text(c_maxFileSize);
    const size_t size = std::fread(text.data(), 1, c_maxFileSize, file);
    // A full buffer alone does not prove a cut: a file of exactly 65536 bytes fills it too. Only
    // one more readable byte does.
    const bool truncated = size == c_maxFileSize && std::fgetc(file) != EOF;
    std::fclose(file);
    if (truncated)
        TV_WARNING_MSG("%s is larger than %u bytes; the rest is ignored", path, uint32_t(c_maxFileSize));
    // The buffer has no terminator, so the length travels with it. An empty file applies nothing
    // and still counts as read.
    applyText(text.data(), size);
    return true;
}

void amaApplicationConfig::applyText(const char* text, size_t size)
{
    if (text == nullptr)
        return;
    char argument[c_maxArgument + 1];
    size_t position = 0;
    // Stays true across leading blanks, so an indented '#' still opens a comment. After an
    // argument it is false: in "-nomusic #x" the "#x" becomes an argument of its own.
    bool lineStart = true;
    while (position < size)
    {
        const char c = text[position];
        if (c == '\n')
            lineStart = true;
        if (isSeparator(c))
        {
            ++position;
            continue;
        }
        if (lineStart && (c == '#' || c == ';'))
        {
            // Stops on the line break without consuming it, so that the next turn of the loop sets
            // lineStart again.
            while (position < size && text[position] != '\n')
                ++position;
            continue;
        }
        lineStart = false;
        // One argument: up to the next separator outside quotes.
        size_t length = 0;
        bool quoted = false;
        bool tooLong = false;
        // Quotes may open anywhere and are dropped: -lang="fra" yields -lang=fra. An unclosed
        // quote runs on over line breaks until a zero byte or the end of the text.
        while (position < size && text[position] != '\0' && (quoted || !isSeparator(text[position])))
        {
            const char d = text[position++];
            if (d == '"')
            {
                quoted = !quoted;
                continue;
            }
            // Characters past the limit are consumed but not stored, so the tail of a long
            // argument is not taken for a new one.
            if (length < c_maxArgument)
                argument[length++] = d;
            else
                tooLong = true;
        }
        // A zero byte ends an argument even inside quotes. It is no separator, so without this
        // step the outer loop would stay on it forever.
        if (position < size && text[position] == '\0')
            ++position;
        argument[length] = '\0';
        if (tooLong)
            TV_WARNING_MSG("Configuration argument longer than %u characters ignored: %.40s...", c_maxArgument,
                           argument);
        else if (length > 0)
            applyArgument(argument);
    }
}

void amaApplicationConfig::applyArguments(int32_t count, const char* const* arguments)
{
    if (arguments == nullptr)
        return;
    // Entries are taken whole: quotes, blanks and '#' have no special meaning here, unlike in
    // applyText.
    for (int32_t i = 0; i < count; ++i)
        if (arguments[i] != nullptr && arguments[i][0] != '\0')
            applyArgument(arguments[i]);
}

bool amaApplicationConfig::applyArgument(const char* argument)
{
    if (argument == nullptr || argument[0] == '\0')
        return false;
    if (argument[0] != '-')
    {
        if (!copyBounded(m_levelName, sizeof(m_levelName), argument))
        {
            TV_WARNING_MSG("Level name longer than %u characters ignored", c_maxLevelName);
            return false;
        }
        return true;
    }

    // "-name" or "-name=value".
    const char* option = argument + 1;
    // The first '=' splits the option, so a value may contain more of them. "-lang=" gives an
    // empty value, which is not the same as the null of "-lang".
    const char* equals = std::strchr(option, '=');
    char name[64];
    const size_t nameLength = equals ? size_t(equals - option) : std::strlen(option);
    if (nameLength == 0 || nameLength >= sizeof(name))
    {
        TV_WARNING_MSG("Unknown option %s", argument);
        return false;
    }
    std::memcpy(name, option, nameLength);
    name[nameLength] = '\0';
    const char* value = equals ? equals + 1 : nullptr;

    for (const SwitchName& entry : c_switchNames)
    {
        if (strcasecmp(name, entry.m_name) != 0)
            continue;
        // A bare "-nomusic" switches on; "-nomusic=0" switches off again what an earlier argument
        // switched on.
        bool on = true;
        if (value != nullptr && !parseFlag(value, on))
        {
            TV_WARNING_MSG("Option %s: expected 0 or 1", argument);
            return false;
        }
        m_switches[entry.m_switch] = on;
        return true;
    }

    if (strcasecmp(name, "onelang") == 0 || strcasecmp(name, "alllang") == 0 || strcasecmp(name, "defaultlang") == 0)
    {
        if (value != nullptr)
        {
            TV_WARNING_MSG("Option %s takes no value", argument);
            return false;
        }
        // Three names reach this point and their first letters differ, so one letter decides. Both
        // cases are tested because the comparison above ignores case.
        m_languageMode = name[0] == 'o' || name[0] == 'O'   ? AMA_LANGUAGE_ONE
                         : name[0] == 'a' || name[0] == 'A' ? AMA_LANGUAGE_ALL
                                                            : AMA_LANGUAGE_DEFAULT;
        return true;
    }

    // Options with a value: a whole number, 0 or 1, or a language code.
    enum ValueKind
    {
        VALUE_INTEGER,
        VALUE_FLAG,
        VALUE_LANGUAGE,
    };
    // m_target has lost its type, so m_kind must agree with the member: int32_t for an integer,
    // bool for a flag, an array of c_maxLanguage + 1 characters for a language. The compiler does
    // not catch a wrong pair.
    struct ValueOption
    {
        const char* m_name;
        ValueKind m_kind;
        void* m_target;
    };
    const ValueOption options[] = {
        {"sounddev", VALUE_INTEGER, &m_soundDevice},       {"devicesetting", VALUE_INTEGER, &m_deviceSetting},
        {"dllconfig", VALUE_INTEGER, &m_dllConfiguration}, {"dllchoice", VALUE_INTEGER, &m_dllChoice},
        {"steamdumps", VALUE_FLAG, &m_steamDumps},         {"terminate", VALUE_FLAG, &m_terminateAtShutdown},
        {"lang", VALUE_LANGUAGE, m_textLanguage},          {"voice", VALUE_LANGUAGE, m_voiceLanguage},
    };
    for (const ValueOption& entry : options)
    {
        if (strcasecmp(name, entry.m_name) != 0)
            continue;
        // Values are parsed into these locals first, so a refused option leaves its member as it
        // was.
        int32_t number = 0;
        bool flag = false;
        switch (entry.m_kind)
        {
        case VALUE_INTEGER:
            if (value == nullptr || !CommonCore::tvStringUtil::readInteger(value, number))
            {
                TV_WARNING_MSG("Option %s: expected a whole number", argument);
                return false;
            }
            *static_cast<int32_t*>(entry.m_target) = number;
            return true;
        case VALUE_FLAG:
            if (value == nullptr || !parseFlag(value, flag))
            {
                TV_WARNING_MSG("Option %s: expected 0 or 1", argument);
                return false;
            }
            *static_cast<bool*>(entry.m_target) = flag;
            return true;
        case VALUE_LANGUAGE:
            // An empty value passes the copy, so "-lang=" clears a language set earlier.
            if (value == nullptr || !copyBounded(static_cast<char*>(entry.m_target), c_maxLanguage + 1, value))
            {
                TV_WARNING_MSG("Option %s: expected a language code of at most %u characters", argument, c_maxLanguage);
                return false;
            }
            return true;
        }
    }

    TV_WARNING_MSG("Unknown option %s", argument);
    return false;
}

} // namespace Tarvel
