// wcoLocParser.cpp
#include "engine/world/worldcore/wcoLocParser.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvStringUtil.h"
#include "engine/world/worldcore/wcoLocDataSet.h"
#include "engine/world/worldcore/wcoLocHashEntry.h"

namespace Tarvel
{
using CommonCore::tvString;
using CommonCore::tvUniString;
namespace tvStringUtil = CommonCore::tvStringUtil;

namespace
{
// A mark at the very start of a file is stepped over once by parseFileText; in a translation file
// it falls under the stray text that parseExportText skips.
constexpr char16_t c_byteOrderMark = 0xFEFF;

// Zero is excluded explicitly, so a loop over spaces stops at the terminator and cannot run past
// the end of the text.
bool isSpace(char16_t c) { return c != 0 && tvStringUtil::isWhitespaceW(c); }

// The C library's isalpha in the "C" locale: ASCII letters only.
bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool isLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

// Line breaks count as whitespace too. At the end of the text it returns the terminator's
// position, which callers can still read.
const char16_t* skipSpaces(const char16_t* position)
{
    while (isSpace(*position))
        ++position;
    return position;
}

// True when the range holds exactly the ASCII word.
bool rangeEquals(const char16_t* begin, const char16_t* end, const char* word)
{
    for (; begin < end; ++begin, ++word)
    {
        // The test for the end of word comes first, so a range longer than the word fails before
        // anything beyond the word is read. The comparison is case-sensitive.
        if (*word == 0 || *begin != static_cast<char16_t>(static_cast<unsigned char>(*word)))
            return false;
    }
    // A range that is only a beginning of the word fails here: "re" against "ref" leaves the 'f'
    // unread.
    return *word == 0;
}

// A text shorter than the prefix differs from it at its terminator, so the loop never reads beyond
// the text.
bool startsWith(const char16_t* text, const char16_t* prefix)
{
    for (; *prefix != 0; ++text, ++prefix)
    {
        if (*text != *prefix)
            return false;
    }
    return true;
}

// Narrows a range; units above 255 become '?'.
void narrowRange(const char16_t* begin, const char16_t* end, tvString& out)
{
    out.clear();
    // An empty or reversed range gives an empty string and never reaches the conversion, which
    // would otherwise get a length of zero or less.
    if (end <= begin)
    {
        out = "";
        return;
    }
    tvStringUtil::uniToString(begin, out, 0, static_cast<int32_t>(end - begin));
}

void appendAscii(tvUniString& out, const char* text)
{
    tvUniString wide;
    tvStringUtil::stringToUni(text, wide);
    out += wide;
}

// Only a lower-case "_f" counts. That suits keys loaded from files, because insertEntry lowers
// them before they are stored.
bool endsWithFemaleSuffix(const char* key)
{
    const uint32_t length = tvStringUtil::length(key);
    return length >= 2 && key[length - 2] == '_' && key[length - 1] == 'f';
}
} // namespace

// ---------------------------------------------------------------------------
// Loading

bool wcoLocParser::getSuffix(int32_t languageIndex, tvString& suffix) const
{
    // The folder name tells the languages' files apart: folder "eng" gives the suffix "_eng.txt".
    // Without an environment or a folder name the result is false and suffix keeps its value.
    const char* folder = m_environment != nullptr ? m_environment->getLanguageFolderName(languageIndex) : nullptr;
    if (folder == nullptr || *folder == 0)
        return false;
    suffix = "_";
    suffix += folder;
    suffix += ".txt";
    return true;
}

// On success the caller owns the buffer and must release it with TV_FREE; on failure text is null
// and there is nothing to free.
bool wcoLocParser::readFileText(int32_t languageIndex, const char* name, char16_t** text)
{
    *text = nullptr;
    wcoLocDataSet* dataSet = m_environment != nullptr ? m_environment->getDataSet(languageIndex) : nullptr;
    if (dataSet == nullptr)
        return false;
    uint32_t byteSize = 0;
    // A read that reports success but delivers no buffer is treated as a failure too, so callers
    // may use the text without a null check.
    if (!dataSet->readFile(name, text, &byteSize) || *text == nullptr)
    {
        TV_LOG_MSG("Localization file \"%s\" could not be read", name);
        *text = nullptr;
        return false;
    }
    m_textSize = byteSize;
    return true;
}

void wcoLocParser::logErrors() const
{
    if (!m_errors.empty())
        TV_LOG_MSG("Localization file \"%s\" contains errors:\n%s", m_fileName.c_str(), m_errors.c_str());
    else // the only silent parse failure: the user is still sent to the log
        TV_LOG_MSG("Localization file \"%s\" is not in format version 4", m_fileName.c_str());
}

// Works through m_queue from the front: the files listed for the suffix come first, and each
// Include line met while parsing appends another name. The first file that cannot be read or
// parsed ends the load with false; entries inserted until then stay in the table, so the caller
// has to discard it.
bool wcoLocParser::loadLanguage(int32_t languageIndex, wcoLocTable* table)
{
    tvString suffix;
    if (!getSuffix(languageIndex, suffix))
        return false;
    // m_environment needs no null check here, since getSuffix has already failed without one.
    wcoLocDataSet* dataSet = m_environment->getDataSet(languageIndex);
    if (dataSet == nullptr)
        return false;
    dataSet->listFiles(suffix.c_str(), m_queue);

    while (!m_queue.empty())
    {
        // Names are compared in lower case, so a file that is both listed and included, or spelled
        // in two ways, is parsed once. This also ends the loop when files include each other.
        tvString lowered(m_queue[0]);
        tvStringUtil::toLower(lowered);
        bool parsed = false;
        for (const tvString& done : m_parsed)
            parsed = parsed || done == lowered;
        if (parsed)
        {
            m_queue.remove(0);
            continue;
        }

        // Copied: parsing may grow the queue and move its strings.
        const tvString name(m_queue[0]);
        char16_t* text = nullptr;
        if (!readFileText(languageIndex, name.c_str(), &text))
            return false;
        m_fileName = name;
        const bool ok = parseFileText(name.c_str(), text, table, suffix.c_str());
        TV_FREE(text);
        // fail() uses m_text as the start of the text, so the pointer must not outlive the freed
        // buffer. The messages were copied into m_errors and can still be logged below.
        m_text = nullptr;
        if (!ok)
        {
            logErrors();
            return false;
        }
        // The name is recorded only after a successful parse. Includes were added at the back of
        // the queue, so the front element is still this file and can be removed.
        m_parsed.push_back(lowered);
        m_queue.remove(0);
    }
    return true;
}

// Reads just the one file: names from its Include lines enter m_queue but are not loaded here. The
// suffix serves only to derive the base name.
bool wcoLocParser::loadFile(const char* path, int32_t languageIndex, wcoLocTable* table)
{
    tvString suffix;
    if (path == nullptr || !getSuffix(languageIndex, suffix))
        return false;
    char16_t* text = nullptr;
    if (!readFileText(languageIndex, path, &text))
        return false;
    m_fileName = path;
    const bool ok = parseFileText(path, text, table, suffix.c_str());
    TV_FREE(text);
    m_text = nullptr;
    if (!ok)
        logErrors();
    return ok;
}

// ---------------------------------------------------------------------------
// Parsing

void wcoLocParser::s_getBaseName(const char* fileName, const char* suffix, tvString& out)
{
    out = fileName != nullptr ? fileName : "";
    // With the suffix "_eng.txt", "dlg_intro_eng.txt" is cut at index 9 to "dlg_intro", and losing
    // "dlg_" leaves "intro". The cut is made at the last occurrence of the suffix and also drops
    // whatever follows it. Without a suffix the name keeps its ending.
    const int32_t at = (suffix != nullptr && *suffix != 0) ? out.lastIndexOf(suffix) : -1;
    if (at >= 0)
        tvStringUtil::truncate(out, static_cast<uint32_t>(at));
    if (out.startWith("dlg_"))
        out.remove(0, 4);
    if (out.c_str() == nullptr)
        out = "";
}

// position points just after the '<'. length receives the number of units matched, which the
// caller adds to step over the word. What follows the word is not examined, so a longer word
// beginning with "Key" is taken as Key and its remaining letters are read as an attribute name.
wcoLocParser::eMarkup wcoLocParser::recognise(const char16_t* position, uint32_t& length)
{
    static const struct
    {
        const char16_t* m_word;
        eMarkup m_markup;
    } s_words[] = {
        {u"Include", eMarkup_Include},
        {u"Key", eMarkup_Key},
        {u"File", eMarkup_File},
        {u"Language", eMarkup_Language},
    };
    for (const auto& word : s_words)
    {
        uint32_t i = 0;
        while (word.m_word[i] != 0 && position[i] == word.m_word[i])
            ++i;
        // A text that ends inside the word matches it: the line then fails on
        // its missing attribute or '>'.
        if (word.m_word[i] == 0 || position[i] == 0)
        {
            length = i;
            return word.m_markup;
        }
    }
    length = 0;
    return eMarkup_None;
}

// Adds the message and the offending line to m_errors. It always returns false, so that a parsing
// method can report and leave in one statement.
bool wcoLocParser::fail(const char16_t* position, const char* message)
{
    m_errors += message;
    m_errors += "\n";

    const char16_t* text = m_text != nullptr ? m_text : position;
    // At the terminator there is no character to point at, so an error at the end of the text is
    // reported without a line number, though the last line is still quoted.
    const bool inside = position != nullptr && position >= text && *position != 0;
    const char16_t* lineBegin = position;
    while (lineBegin > text && !isLineBreak(lineBegin[-1]))
        --lineBegin;
    const char16_t* lineEnd = position;
    while (*lineEnd != 0 && !isLineBreak(*lineEnd))
        ++lineEnd;

    tvString line;
    if (inside)
    {
        uint32_t number = 1;
        for (const char16_t* c = text; c < position; ++c)
            number += *c == u'\n' ? 1 : 0;
        line.format("Line %u : '", number);
    }
    else
    {
        line = "Line (index not found) : '";
    }
    tvString content;
    narrowRange(lineBegin, lineEnd, content);
    line += content;
    line += "'\n";
    m_errors += line;
    return false;
}

// The ranges point into the text and are valid only while its buffer lives. On success position is
// past the closing quote and any spaces, on the next attribute name or the '>', which is what the
// callers' loops test for.
bool wcoLocParser::readAttribute(const char16_t*& position, const char16_t*& nameBegin, const char16_t*& nameEnd,
                                 const char16_t*& valueBegin, const char16_t*& valueEnd)
{
    nameBegin = position;
    while (isLetter(*position))
        ++position;
    nameEnd = position;
    position = skipSpaces(position);
    if (*position != u'=')
        return fail(position, "Expected '=' character");
    position = skipSpaces(position + 1);
    if (*position != u'"')
        return fail(position, "Expected double-quote character");
    ++position;
    valueBegin = position;
    // A value may not contain a line break or an angle bracket. A forgotten closing quote is
    // therefore reported on its own line instead of swallowing the texts that follow.
    while (*position != 0 && *position != u'"' && *position != u'\n' && *position != u'<' && *position != u'>')
        ++position;
    valueEnd = position;
    if (*position != u'"')
        return fail(position, "Expected closing double-quote character");
    position = skipSpaces(position + 1);
    return true;
}

bool wcoLocParser::readHeader(const char16_t*& position, tvString& version)
{
    if (*position != u'<')
        return fail(position, "Missing markup-start character '<'");
    ++position;
    static const char16_t s_headerWord[] = u"Localization";
    uint32_t i = 0;
    while (s_headerWord[i] != 0 && position[i] == s_headerWord[i])
        ++i;
    // A text that ends inside the word passes this test and fails below on its missing language
    // attribute.
    if (s_headerWord[i] != 0 && position[i] != 0)
        return fail(position, tvString().format("Cannot find \"%s\" markup", "Localization").c_str());
    position += i;

    tvString language;
    position = skipSpaces(position);
    // Each round either consumes an attribute or fails, so the loop ends. Unlike readLine, the
    // header accepts no attribute beyond these two.
    while (*position != 0 && *position != u'>')
    {
        const char16_t *nameBegin, *nameEnd, *valueBegin, *valueEnd;
        if (!readAttribute(position, nameBegin, nameEnd, valueBegin, valueEnd))
            return false;
        if (rangeEquals(nameBegin, nameEnd, "fileversion"))
            narrowRange(valueBegin, valueEnd, version);
        else if (rangeEquals(nameBegin, nameEnd, "language"))
            narrowRange(valueBegin, valueEnd, language);
        else
            return fail(nameBegin, "Unrecognized attribute");
    }
    // The language only has to be present; its value is not compared with the language being
    // loaded.
    if (language.empty())
        return fail(position, tvString().format("Missing \"%s\" attribute in file header", "language").c_str());
    if (version.empty())
        return fail(position, tvString().format("Missing \"%s\" attribute in file header", "fileversion").c_str());
    position = skipSpaces(position);
    if (*position != u'>')
        return fail(position, "Missing markup-end character '>'");
    position = skipSpaces(position + 1);
    return true;
}

// Reads the rest of a markup line, from just after its word. Attributes may come in any order, and
// unknown ones are ignored. Without a ver or ref attribute, version keeps the value the caller
// passed in.
bool wcoLocParser::readLine(const char16_t*& position, const char* wanted, const char* lineName, tvString& value,
                            int32_t* version)
{
    value = "";
    position = skipSpaces(position);
    while (*position != 0 && *position != u'>')
    {
        const char16_t *nameBegin, *nameEnd, *valueBegin, *valueEnd;
        if (!readAttribute(position, nameBegin, nameEnd, valueBegin, valueEnd))
            return false;
        if (rangeEquals(nameBegin, nameEnd, wanted))
        {
            narrowRange(valueBegin, valueEnd, value);
        }
        else if (version != nullptr &&
                 (rangeEquals(nameBegin, nameEnd, "ver") || rangeEquals(nameBegin, nameEnd, "ref")))
        {
            // A value that does not read as a whole number keeps the
            // version of the line before.
            tvString number;
            narrowRange(valueBegin, valueEnd, number);
            tvStringUtil::parseInt(number.c_str(), *version);
        }
    }
    // An attribute that is present but has an empty value counts as missing.
    if (value.empty())
        return fail(position,
                    tvString().format("Missing \"%s\" attribute in %s line header", wanted, lineName).c_str());
    if (*position != u'>')
        return fail(position, "Missing markup-end character '>'");
    // Anything after the '>' on the same line is dropped, so a text has to start on the next line.
    // All line breaks in a row are skipped, which means blank lines before a text are not part of
    // it, while leading spaces are.
    ++position;
    while (*position != 0 && !isLineBreak(*position))
        ++position;
    while (isLineBreak(*position))
        ++position;
    return true;
}

// The text runs to the next known markup or to the end of the file, and position is left on that
// '<' for the caller's loop. Doubled angle brackets stand for literal ones and stay doubled in the
// range, so they can be written back unchanged.
bool wcoLocParser::readText(const char16_t*& position, const char16_t*& begin, const char16_t*& end)
{
    begin = position;
    for (;;)
    {
        const char16_t c = *position;
        if (c == 0)
            break;
        if (c == u'>')
        {
            // The unit after a bracket can always be read, because at worst it is the terminator.
            if (position[1] != u'>')
                return fail(position, "Unexpected markup-end character '>'");
            position += 2;
            continue;
        }
        if (c == u'<')
        {
            if (position[1] == u'<')
            {
                position += 2;
                continue;
            }
            // A single '<' is accepted only before one of the known words; any other tag inside a
            // text is an error.
            uint32_t length = 0;
            if (recognise(position + 1, length) == eMarkup_None)
                return fail(position, "Unrecognized markup");
            break;
        }
        ++position;
    }
    end = position;
    // Drops the blank line that the writer puts after each text, so loading and saving does not
    // lengthen it: "Hello" followed by two "\r\n" pairs loses four units. Trailing spaces stay.
    while (end > begin && isLineBreak(end[-1]))
        --end;
    return true;
}

void wcoLocParser::insertEntry(wcoLocTable* table, const tvString& key, const char16_t* textBegin,
                               const char16_t* textEnd, const tvString& baseName, int32_t version)
{
    // Without a table the file is still parsed in full, which makes a pure syntax check possible.
    if (table == nullptr)
        return;
    // Keys are stored in lower case, whatever case the file uses.
    tvString lowered(key);
    tvStringUtil::toLower(lowered);
    wcoLocHashEntry* entry =
        new wcoLocHashEntry(lowered.c_str(), textBegin, static_cast<uint32_t>(textEnd - textBegin),
                            m_fileName.c_str() != nullptr ? m_fileName.c_str() : "", baseName.c_str(), version, -1);
    if (entry == nullptr)
        return;
    // The first text of a key wins; later duplicates go without a word.
    if (!table->insert(entry))
        delete entry;
}

// Entries inserted before an error stay in the table, since nothing is taken back here. The text
// must stay alive for the whole call, but the caller may free it afterwards.
bool wcoLocParser::parseFileText(const char* fileName, const char16_t* text, wcoLocTable* table, const char* suffix)
{
    m_errors.clear();
    if (text == nullptr)
        return false;
    m_fileName = fileName != nullptr ? fileName : "";
    m_text = text;

    const char16_t* position = text;
    if (*position == c_byteOrderMark)
        ++position;
    position = skipSpaces(position);

    tvString version;
    // This older marker stands in place of a header, so no header is read and the version test
    // below refuses the file.
    if (startsWith(position, u"#FILE_VERSION"))
        version = "3";
    else if (!readHeader(position, version))
        return false;
    // Older formats are not read at all: no message, the load just fails.
    if (!(version == "4"))
        return false;

    tvString baseName;
    s_getBaseName(m_fileName.c_str(), suffix, baseName);

    // Declared outside the loop so that a key without a usable version takes over that of the key
    // before it; the first one falls back to 0.
    int32_t keyVersion = 0;
    tvString value;
    position = skipSpaces(position);
    while (*position != 0)
    {
        uint32_t length = 0;
        const eMarkup markup = *position == u'<' ? recognise(position + 1, length) : eMarkup_None;
        // Every round must start on a '<'. Stray text or indentation after an Include, File or
        // Language line therefore fails here, whereas parseExportText skips it.
        if (markup == eMarkup_None)
            return fail(position, "Unrecognized markup");
        // One unit for the '<' plus the word: a Key markup moves position by four.
        position += 1 + length;
        switch (markup)
        {
        case eMarkup_Key:
        {
            if (!readLine(position, "id", "key", value, &keyVersion))
                return false;
            const char16_t *textBegin, *textEnd;
            if (!readText(position, textBegin, textEnd))
                return false;
            insertEntry(table, value, textBegin, textEnd, baseName, keyVersion);
            break;
        }
        case eMarkup_Include:
            if (!readLine(position, "file", "include", value, nullptr))
                return false;
            // Only queued here; loadLanguage opens the file once the current one is finished.
            m_queue.push_back(value);
            break;
        case eMarkup_File:
            // File and Language lines matter only in translation files; here they are checked for
            // form and otherwise ignored.
            if (!readLine(position, "filename", "file", value, nullptr))
                return false;
            break;
        case eMarkup_Language:
            if (!readLine(position, "language", "language", value, nullptr))
                return false;
            break;
        case eMarkup_None:
            break;
        }
    }
    return true;
}

// Reports files, languages and keys to the visitor in the order they stand in the text, so a
// visitor must remember the last file and language to place a key. There is no header or version
// check. A visitor that answers false stops the parse without adding anything to m_errors.
bool wcoLocParser::parseExportText(const char* fileName, const char16_t* text, wcoLocExportVisitor& visitor)
{
    m_errors.clear();
    if (text == nullptr)
        return false;
    m_fileName = fileName != nullptr ? fileName : "";
    m_text = text;

    int32_t keyVersion = 0;
    tvString value;
    const char16_t* position = text;
    for (;;)
    {
        position = skipSpaces(position);
        if (*position == 0)
            break;
        uint32_t length = 0;
        const eMarkup markup = *position == u'<' ? recognise(position + 1, length) : eMarkup_None;
        if (markup == eMarkup_None)
        {
            // The byte-order mark, the "Localization" headers and stray text.
            ++position;
            continue;
        }
        position += 1 + length;
        switch (markup)
        {
        case eMarkup_Key:
        {
            if (!readLine(position, "id", "key", value, &keyVersion))
                return false;
            const char16_t *textBegin, *textEnd;
            if (!readText(position, textBegin, textEnd))
                return false;
            // The key is passed as written, not lowered, and its version is not handed over. The
            // text range points into the caller's buffer, so the visitor must copy what it wants
            // to keep.
            if (!visitor.onKey(value.c_str(), textBegin, textEnd))
                return false;
            break;
        }
        case eMarkup_Include:
            if (!readLine(position, "file", "include", value, nullptr))
                return false;
            // Includes are checked for form but not followed.
            break;
        case eMarkup_File:
            if (!readLine(position, "filename", "file", value, nullptr) || !visitor.onFile(value.c_str()))
                return false;
            break;
        case eMarkup_Language:
            if (!readLine(position, "language", "language", value, nullptr) || !visitor.onLanguage(value.c_str()))
                return false;
            break;
        case eMarkup_None:
            break;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Writing

void wcoLocParser::writeLanguageText(const CommonCore::tvVector<wcoLocHashEntry*>& entries, const char* languageCode,
                                     tvUniString& out)
{
    // Reserving up front avoids repeated growth while thousands of small pieces are appended. The
    // output is added to what out already holds.
    if (out.getBufsize() < c_languageTextReserve)
        out.reserve(c_languageTextReserve);
    const char* code = languageCode != nullptr ? languageCode : "";
    out += u"<Localization fileversion=\"4\" language=\"";
    appendAscii(out, code);
    out += u"\">\r\n\r\n";

    const bool reference = tvStringUtil::isEqual(code, c_referenceLanguage);
    for (const wcoLocHashEntry* entry : entries)
    {
        if (entry == nullptr)
            continue;
        // A female variant with a blank text is left out and will be gone after the next load.
        // Other keys are written even when their text is blank.
        if (endsWithFemaleSuffix(entry->getKey()) && tvStringUtil::isWhitespace(entry->m_text.c_str()))
            continue;
        // A key "#dlg_intro_1" at version 3 gets the id "#DLG_INTRO_1", with ver="3" in the
        // reference language and ref="3" in the others. readLine accepts either attribute, and
        // insertEntry lowers the key again on loading.
        out += u"<Key id=\"";
        tvUniString key;
        tvStringUtil::stringToUni(entry->getKey(), key);
        tvStringUtil::toUpper(key);
        out += key;
        out += reference ? u"\" ver=\"" : u"\" ref=\"";
        // Sixteen units are enough for the longest 32-bit number: -2147483648 takes eleven plus
        // the terminator.
        char16_t number[16];
        if (tvStringUtil::intToWide(entry->m_version, number, sizeof(number)))
            out += number;
        out += u"\">\r\n";
        out += entry->m_text;
        out += u"\r\n\r\n";
    }
}

// Starts one file's section of a translation file in the order parseExportText reports it, the
// file before the language. It appends, so several sections can follow each other in out. A null
// name or code is written as an empty value, which readLine refuses when the file is read back.
void wcoLocParser::writeExportHeader(const char* fileName, const char* languageCode, tvUniString& out)
{
    if (out.getBufsize() < c_exportTextReserve)
        out.reserve(c_exportTextReserve);
    out += u"<File filename=\"";
    appendAscii(out, fileName != nullptr ? fileName : "");
    out += u"\">\r\n\r\n<Language language=\"";
    appendAscii(out, languageCode != nullptr ? languageCode : "");
    out += u"\">\r\n\r\n";
}

} // namespace Tarvel
