// wcoLocCheckReport.cpp
// The localisation check report: a UTF-16 text file for the localisation
// team listing what in the current language's texts cannot be shown as
// meant. Lines are built as 8-bit text and widened unit by unit; texts in
// them keep every '%' doubled, as the team's tools expect, so no line is ever
// used as a format.
#include "engine/world/worldcore/wcoLocCheckReport.h"

#include "common/commoncore/tvStringUtil.h"
#include "engine/world/worldcore/wcoLocHashEntry.h"
#include "engine/world/worldcore/wcoLocManager.h"
#include "engine/world/worldinput/winpCommandManager.h"
#include "platform/win32/plSystem.h"

#include <cstring>

namespace Tarvel
{
using CommonCore::tvString;
using CommonCore::tvUniString;
using CommonCore::tvVector;
namespace tvStringUtil = CommonCore::tvStringUtil;

namespace
{
constexpr char16_t c_byteOrderMark = 0xFEFF;
constexpr const char* c_separator = "---------------------------------";
// One bit per 16-bit character.
constexpr uint32_t c_characterWords = 0x10000 / 32;

// Characters that end a "#key" reference besides white space and anything
// above 255: punctuation that follows a reference in running text.
bool endsReference(char16_t c)
{
    // Zero counts as an end, so a scan that uses this test stops at the end of the text without a
    // check of its own. Letters from 128 to 255 fall through to the last line and continue the
    // reference.
    if (c == 0 || c > 255 || c == 0xBB || tvStringUtil::isWhitespaceW(c))
        return true;
    // The test for c < 128 keeps the cast to char from giving a negative value. Zero must have
    // been handled above, since strchr would find the terminator of the list.
    return c < 128 && std::strchr("!\"#%'(),./:;=?@[]{}|", static_cast<char>(c)) != nullptr;
}

// A tvString may hand out a null pointer, while strstr, += and the lookups here are given a real
// string.
const char* textOf(const tvString& text) { return text.c_str() != nullptr ? text.c_str() : ""; }

// Units above 255 become '?', so a reference that holds one is looked up with the '?' in it. An
// empty range leaves out empty.
void narrowRange(const char16_t* begin, const char16_t* end, tvString& out)
{
    out.clear();
    for (; begin < end; ++begin)
    {
        const char c[2] = {*begin > 255 ? '?' : static_cast<char>(*begin), 0};
        out += c;
    }
}

// The upper bits pick the word and the lower five the bit: 0xE9 (233) is bit 9 of word 7, as 7 *
// 32 + 9 = 233. The vector must already hold c_characterWords words, as nothing is checked here.
bool testBit(const tvVector<uint32_t>& bits, char16_t c) { return (bits[c >> 5] >> (c & 31)) & 1u; }
void setBit(tvVector<uint32_t>& bits, char16_t c) { bits[c >> 5] |= 1u << (c & 31); }
} // namespace

// ---------------------------------------------------------------------------
// Engine services

int32_t wcoLocCheckServices::getCommandIndex(const char* name)
{
    (void)name;
    // checkKeys passes this -1 on to checkCommand, which decides whether it is an error.
    return -1;
}

int32_t wcoLocCheckServices::checkCommand(int32_t command, int32_t preset, int32_t mode)
{
    // Without a command manager the answer is 0, so checkKeys counts no command errors.
    winpCommandManager* commands = winpCommandManager::s_instance;
    return commands != nullptr ? commands->checkCommandForPreset(command, nullptr, preset, mode, false) : 0;
}

// With no fonts, checkFonts skips its loop and ends with the line "0 fonts checked".
uint32_t wcoLocCheckServices::getFontCount() { return 0; }

const char* wcoLocCheckServices::getFontName(uint32_t index)
{
    (void)index;
    return nullptr;
}

int32_t wcoLocCheckServices::getFontIndex(const char* name)
{
    (void)name;
    return -1;
}

bool wcoLocCheckServices::hasGlyph(int32_t fontIndex, char16_t character)
{
    (void)fontIndex;
    (void)character;
    return true;
}

// ---------------------------------------------------------------------------
// The report

void wcoLocManager::reportLine(const char16_t* wideTail)
{
    // Without an open file the line is dropped, so the checks can report without testing and still
    // count their errors.
    if (!m_reportFile.isOpen())
        return;
    tvUniString line;
    const char* text = textOf(m_reportLine);
    const uint32_t length = tvStringUtil::length(text);
    if (!line.resize(length))
        return;
    // The cast through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (uint32_t i = 0; i < length; ++i)
        line[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    // The tail carries characters that have no 8-bit form and so cannot be part of m_reportLine.
    if (wideTail != nullptr)
        line += wideTail;
    // A line that already ends in a newline gets a second one here, which shows as an empty line
    // in the report.
    line += u"\n";
    m_reportFile.write(line.c_str(), uint64_t(line.len()) * sizeof(char16_t));
}

void wcoLocManager::writeCheckReport()
{
    Platform::plSystemTime now{};
    Platform::plGetLocalTime(&now);
    tvString name;
    // Dashes stand between the time fields because Windows allows no colon in a file name. Two
    // reports begun within the same second get the same name.
    name.format("LocCheck_%02d-%02d-%d_%02d-%02d-%02d.txt", now.day, now.month, now.year, now.hour, now.minute,
                now.second);
    writeCheckReport(name.c_str(), nullptr);
}

uint32_t wcoLocManager::writeCheckReport(const char* path, wcoLocCheckServices* services)
{
    wcoLocCheckServices engineServices;
    // engineServices is declared at function level because use may refer to it until the last
    // check is done.
    wcoLocCheckServices& use = services != nullptr ? *services : engineServices;
    // The checks run even when the report cannot be written (the writer
    // says so); a report that fails half-way replaces nothing.
    if (path != nullptr && m_reportFile.open(path))
    {
        // The mark must be the first thing in the file, since readers take the byte order of the
        // 16-bit text from it.
        const char16_t mark = c_byteOrderMark;
        m_reportFile.write(&mark, sizeof(mark));
    }

    // With no current language the report shows an empty code and the key check is skipped below.
    const char* code = m_currentIndex != -1 ? m_currentCode.c_str() : "";
    m_reportLine = c_separator;
    reportLine();
    m_reportLine = "Check Localization Keys... (lang = ";
    m_reportLine += code;
    m_reportLine += ")";
    reportLine();
    m_reportLine = c_separator;
    reportLine();

    uint32_t errors = 0;
    // checkKeys uses the table without testing it, so this test is its precondition. checkFonts
    // accepts a missing table and is called either way.
    if (getTable(m_currentIndex) != nullptr)
    {
        errors = checkKeys(use);
        m_reportLine.format("\nERROR LOC: Total error count : %i (lang = ", static_cast<int32_t>(errors));
        m_reportLine += code;
        m_reportLine += ")\n";
    }
    else
    {
        m_reportLine = "\n !!! Lang doesn't exist !!!\n";
    }
    reportLine();

    m_reportLine = c_separator;
    reportLine();
    m_reportLine = "Check Fonts... (lang = ";
    m_reportLine += code;
    m_reportLine += ")";
    reportLine();
    m_reportLine = c_separator;
    reportLine();
    checkFonts(use);

    // Committing comes last, when both checks have written their lines.
    if (m_reportFile.isOpen())
        m_reportFile.commit();
    m_reportLine.destroy();
    // Only the errors of checkKeys are returned. Missing characters found by checkFonts appear in
    // the report alone.
    return errors;
}

// Walks the current table and makes three checks on each text: "#key" references, marks of
// unfinished work, and "@KEY(...)" markers. One text can add several errors. The caller must have
// made sure that the current language has a table.
uint32_t wcoLocManager::checkKeys(wcoLocCheckServices& services)
{
    const wcoLocTable* table = getTable(m_currentIndex);
    uint32_t errors = 0;
    tvString narrowText;
    tvString shownText;
    tvString upperKey;
    tvString reference;
    tvString command;
    tvString otherKey;
    for (const wcoLocHashEntry* entry = table->first(); entry != nullptr; entry = table->next(entry))
    {
        const char* key = entry->getKey();
        const char16_t* text = entry->m_text.c_str() != nullptr ? entry->m_text.c_str() : u"";
        tvStringUtil::uniToString(text, narrowText);
        // Only this copy gets its '%' doubled. The searches below use narrowText, which stays as
        // the text was.
        shownText = textOf(narrowText);
        tvStringUtil::escapePercent(shownText);
        upperKey = key;
        tvStringUtil::toUpper(upperKey);

        // References to other keys.
        for (const char16_t* c = text; *c != 0;)
        {
            if (*c != u'#')
            {
                ++c;
                continue;
            }
            // In "see #dlg_a_1, then" the scan stops at the comma and the reference is "#dlg_a_1".
            // The '#' is kept because it is part of the key. Starting at c + 1 ensures progress
            // even for a lone '#', which is looked up as the key "#".
            const char16_t* end = c + 1;
            while (!endsReference(*end))
                ++end;
            narrowRange(c, end, reference);
            if (findEntry(m_currentIndex, textOf(reference)) == nullptr)
            {
                m_reportLine = "ERROR LOC: Can't find key '";
                m_reportLine += textOf(reference);
                m_reportLine += "' in '";
                m_reportLine += textOf(upperKey);
                m_reportLine += "'. Text = ";
                m_reportLine += textOf(shownText);
                reportLine();
                ++errors;
            }
            // The walk resumes at the ending character, not after it, because that character may
            // be the '#' of the next reference: "#a#b" gives "#a" and "#b".
            c = end;
        }

        // Texts still marked as unfinished.
        const char* narrow = textOf(narrowText);
        // The search is case-sensitive and also matches inside longer words. However many marks a
        // text holds, it adds one error.
        if (std::strstr(narrow, "TO DO") != nullptr || std::strstr(narrow, "TODO") != nullptr ||
            std::strstr(narrow, "WIP") != nullptr)
        {
            m_reportLine = "ERROR LOC: 'TODO/WIP' found in key '";
            m_reportLine += key;
            m_reportLine += "'. Text = ";
            m_reportLine += textOf(shownText);
            reportLine();
            ++errors;
        }

        // Input-command markers.
        for (const char* marker = std::strstr(narrow, "@KEY("); marker != nullptr;
             marker = std::strstr(marker, "@KEY("))
        {
            // Five is the length of "@KEY(". For "@KEY(jump)" the command becomes "jump".
            const char* nameBegin = marker + 5;
            const char* close = std::strchr(nameBegin, ')');
            // With no ')' after this marker, no later marker in the text can be closed either, so
            // the search ends.
            if (close == nullptr)
                break;
            command.copy(nameBegin, static_cast<uint32_t>(close - nameBegin));
            // "@KEY()" copies no characters, which may leave a null string.
            if (command.c_str() == nullptr)
                command = "";
            const int32_t index = services.getCommandIndex(textOf(command));

            const int32_t first = services.checkCommand(index, 0, winpCommandManager::c_modeKeyboardMouse);
            const int32_t second = services.checkCommand(index, 1, winpCommandManager::c_modeKeyboardMouse);
            // Shown when either keyboard-and-mouse preset can show it.
            const int32_t keyboard = first != 0 && second != 0 ? (first > second ? first : second) : 0;
            // When "#jump" has a companion "#jump_pc", the keyboard answer for "#jump" is ignored,
            // as the companion is the one shown on the PC.
            otherKey = key;
            otherKey += "_pc";
            const bool hasPcVariant = findEntry(m_currentIndex, textOf(otherKey)) != nullptr;
            const int32_t pad =
                services.checkCommand(index, winpCommandManager::c_presetPad, winpCommandManager::c_modePad);
            // A "_pc" key stands in for its base key on the PC only: the pad
            // never shows it.
            bool isPcVariantOfExisting = false;
            // The length test comes first so that the comparison never starts before the key.
            // "#jump_pc" is cut to "#jump", and only if that key exists is the pad answer ignored.
            const uint32_t keyLength = tvStringUtil::length(key);
            if (keyLength >= 3 && std::strcmp(key + keyLength - 3, "_pc") == 0)
            {
                otherKey.copy(key, keyLength - 3);
                isPcVariantOfExisting = findEntry(m_currentIndex, textOf(otherKey)) != nullptr;
            }

            // Each row holds an answer after its exemption, with 0 for nothing to report. One
            // marker can therefore add two errors, one for each device.
            const struct
            {
                int32_t m_answer;
                const char* m_preset;
            } checks[2] = {{keyboard != 0 && !hasPcVariant ? keyboard : 0, "kbm"},
                           {pad != 0 && !isPcVariantOfExisting ? pad : 0, "pad"}};
            for (const auto& check : checks)
            {
                if (check.m_answer == 0)
                    continue;
                // Counted before the answer is examined, so answers without a message of their own
                // still raise the total.
                ++errors;
                if (check.m_answer != winpCommandManager::eCheck_NoCondition &&
                    check.m_answer != winpCommandManager::eCheck_NotACommand)
                    continue;
                m_reportLine = "ERROR INPUT COMMAND LOC: loc key '";
                m_reportLine += key;
                m_reportLine += "' contains @KEY(";
                m_reportLine += textOf(command);
                m_reportLine += ") but '";
                m_reportLine += textOf(command);
                if (check.m_answer == winpCommandManager::eCheck_NoCondition)
                {
                    m_reportLine += "' command has no condition with '";
                    m_reportLine += check.m_preset;
                    m_reportLine += "' preset.";
                }
                else
                {
                    m_reportLine += "' is not a command used in the input library.";
                }
                reportLine();
            }
            // Continues behind the closing bracket so that further markers in the same text are
            // checked.
            marker = close + 1;
        }
    }
    return errors;
}

// For each font, one bit set records the characters already asked about and another those without
// a glyph. Each 16-bit unit is judged alone, so the halves of a surrogate pair are asked about
// separately.
void wcoLocManager::checkFonts(wcoLocCheckServices& services)
{
    const wcoLocTable* table = getTable(m_currentIndex);
    const uint32_t fontCount = services.getFontCount();
    uint32_t total = 0;
    tvVector<uint32_t> asked;
    tvVector<uint32_t> missing;
    tvUniString characters;
    for (uint32_t font = 0; font < fontCount; ++font)
    {
        const char* fontName = services.getFontName(font);
        if (fontName == nullptr)
            fontName = "";
        const int32_t fontIndex = services.getFontIndex(fontName);
        // A skipped font still counts in the number of fonts given in the closing line.
        if (fontIndex == -1)
            continue;
        // The vectors are reused, so both are zeroed for each font. Otherwise the answers for one
        // font would hide or add characters in the next.
        asked.resize(c_characterWords);
        asked.assign(0u);
        missing.resize(c_characterWords);
        missing.assign(0u);
        // If a resize failed, testBit and setBit would index past the end.
        if (asked.size() != c_characterWords || missing.size() != c_characterWords)
            break;
        for (const wcoLocHashEntry* entry = table != nullptr ? table->first() : nullptr; entry != nullptr;
             entry = table->next(entry))
        {
            // An entry without text can give a null pointer, which ends the walk at once.
            for (const char16_t* c = entry->m_text.c_str(); c != nullptr && *c != 0; ++c)
            {
                // Each distinct character is asked about once per font.
                if (testBit(asked, *c))
                    continue;
                setBit(asked, *c);
                if (!tvStringUtil::isWhitespaceW(*c) && !services.hasGlyph(fontIndex, *c))
                    setBit(missing, *c);
            }
        }

        characters.clear();
        // Walking the codes lists missing characters in ascending order, whatever the order of the
        // table. The counter is 32 bits wide because a 16-bit one would wrap to 0 after 0xFFFF and
        // never end the loop.
        for (uint32_t code = 1; code < 0x10000; ++code)
        {
            const char16_t c = static_cast<char16_t>(code);
            if (!testBit(missing, c))
                continue;
            m_reportLine = "ERROR FONT: ";
            m_reportLine += fontName;
            tvString numbers;
            numbers.format(" - Character code not found : 0x%04x (%d) ", code, static_cast<int32_t>(code));
            m_reportLine += textOf(numbers);
            const char16_t shown[2] = {c, 0};
            // The character itself goes through the wide tail, as it may not fit the 8-bit line.
            reportLine(shown);
            characters += shown;
        }
        if (!characters.empty())
        {
            m_reportLine = "Total missing characters in font '";
            m_reportLine += fontName;
            m_reportLine += "' : ";
            reportLine(characters.c_str());
        }
        m_reportLine = "";
        reportLine();
        // A character missing from two fonts counts twice in the total.
        total += characters.len();
    }
    if (total != 0)
        m_reportLine.format("ERROR FONT: %d total missing characters in %d fonts.\n", static_cast<int32_t>(total),
                            static_cast<int32_t>(fontCount));
    else
        m_reportLine.format("%d fonts checked. Everything okay.\n", static_cast<int32_t>(fontCount));
    reportLine();
}

} // namespace Tarvel
