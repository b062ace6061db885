// wcoLocParser.h
// Reader and writer of the localisation text files: UTF-16 little-endian
// files (byte-order mark optional) with a "Localization" header and
// "<Key id=... ver=...>" lines, each followed by its text. A reader lives for
// one load; a failed parse leaves its wording, with the line it happened on,
// in getErrors() and in the log. Texts keep "<<" and ">>" doubled as written.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvUniString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace Tarvel
{
class wcoLocEnvironment;
class wcoLocHashEntry;
class wcoLocTable;

// Receives the parts of a translation export file in file order; each call
// returns false to stop the read as an error.
class wcoLocExportVisitor
{
public:
    virtual ~wcoLocExportVisitor() = default;
    virtual bool onFile(const char* fileName) = 0;
    virtual bool onLanguage(const char* languageCode) = 0;
    // key as written; the text is [begin, end), not terminated.
    virtual bool onKey(const char* key, const char16_t* begin, const char16_t* end) = 0;
};

class wcoLocParser
{
public:
    // Only the reference language's files carry "ver"; the others "ref".
    static constexpr const char* c_referenceLanguage = "fra";
    // Initial room of a written language file and of an export file, in
    // units: the largest dialog files fit without growing.
    static constexpr uint32_t c_languageTextReserve = 0x200000;
    static constexpr uint32_t c_exportTextReserve = 0xA00000;

    // environment is borrowed; it gives the language folders for the loads
    // (parseFileText and the writers do not need one).
    explicit wcoLocParser(wcoLocEnvironment* environment = nullptr) : m_environment(environment) {}

    // Loads every file of a language, and the files they include, into table.
    // False at the first file that cannot be read or parsed, or when the
    // language has no folder name or data set; entries read before stay in
    // the table. A file already parsed in this load is not parsed again.
    bool loadLanguage(int32_t languageIndex, wcoLocTable* table);
    // Parses one file of the language's data set; a null table only checks
    // it. Includes are queued but not followed.
    bool loadFile(const char* path, int32_t languageIndex, wcoLocTable* table);
    // Parses a zero-terminated text already in memory; fileName names the
    // entries' source and suffix ("_<code>.txt") cuts its base name. New keys
    // go into table (when not null); a key already there keeps its first text.
    bool parseFileText(const char* fileName, const char16_t* text, wcoLocTable* table, const char* suffix);

    // Reads a zero-terminated translation export file: File, Language and
    // Key lines go to visitor; white space before a markup, Include lines
    // and anything else are passed over. False at the first parse error
    // (getErrors() tells it) or when visitor refuses a part.
    bool parseExportText(const char* fileName, const char16_t* text, wcoLocExportVisitor& visitor);

    // Appends the header and the key lines of entries (one source file's
    // entries in one language, sorted by key) to out. Empty female variants
    // (key ending in "_f", blank text) are left out.
    static void writeLanguageText(const CommonCore::tvVector<wcoLocHashEntry*>& entries, const char* languageCode,
                                  CommonCore::tvUniString& out);
    // Appends the File and Language lines that open a source file's part of
    // a translation export file.
    static void writeExportHeader(const char* fileName, const char* languageCode, CommonCore::tvUniString& out);

    // The base name of a language file: the name up to the last occurrence of
    // suffix (all of it without one), less a leading "dlg_".
    static void s_getBaseName(const char* fileName, const char* suffix, CommonCore::tvString& out);

    // Each message of the last parse followed by its line reference, every
    // line ended by "\n"; empty after a success or a silent failure.
    const CommonCore::tvString& getErrors() const { return m_errors; }
    // Files still to parse; the front one is being parsed.
    const CommonCore::tvVector<CommonCore::tvString>& getQueue() const { return m_queue; }

private:
    enum eMarkup
    {
        eMarkup_None,
        eMarkup_Include,
        eMarkup_Key,
        eMarkup_File,
        eMarkup_Language,
    };

    // Reads a file of the data set into memory; false when it cannot.
    bool readFileText(int32_t languageIndex, const char* name, char16_t** text);
    // The folder suffix "_<code>.txt" of a language; false without one.
    bool getSuffix(int32_t languageIndex, CommonCore::tvString& suffix) const;
    // Writes the reader's messages (or, for an unsupported format version,
    // a line saying so) to the log after a failed parse.
    void logErrors() const;

    // position is just after a '<': which word starts there and its length.
    static eMarkup recognise(const char16_t* position, uint32_t& length);
    bool readHeader(const char16_t*& position, CommonCore::tvString& version);
    // Reads the attributes of a markup line and its '>', then skips to the
    // next line. The attribute called wanted is copied narrowed into value
    // and must not be empty (lineName names the line in the message); with a
    // version, "ver" and "ref" are read into it too.
    bool readLine(const char16_t*& position, const char* wanted, const char* lineName, CommonCore::tvString& value,
                  int32_t* version);
    // Reads the text of a key up to the markup that ends it.
    bool readText(const char16_t*& position, const char16_t*& begin, const char16_t*& end);
    // Reads one attribute: name and value ranges. False after an error.
    bool readAttribute(const char16_t*& position, const char16_t*& nameBegin, const char16_t*& nameEnd,
                       const char16_t*& valueBegin, const char16_t*& valueEnd);
    void insertEntry(wcoLocTable* table, const CommonCore::tvString& key, const char16_t* textBegin,
                     const char16_t* textEnd, const CommonCore::tvString& baseName, int32_t version);
    // Appends message and its line reference to m_errors; false for chaining.
    bool fail(const char16_t* position, const char* message);

    wcoLocEnvironment* m_environment;

    // Name of the file being parsed.
    CommonCore::tvString m_fileName;
    CommonCore::tvString m_errors;
    // Bytes of the text that was read, its terminating zero included.
    uint32_t m_textSize = 0;
    // Start of the text being parsed; line numbers count from here.
    const char16_t* m_text = nullptr;
    CommonCore::tvVector<CommonCore::tvString> m_queue;
    // Lowered names of the files parsed by this load, so that a file that
    // includes itself, or a cycle of includes, ends.
    CommonCore::tvVector<CommonCore::tvString> m_parsed;
};

} // namespace Tarvel
