// wcoLocManager.h
// The localisation manager: the game's languages, one table of texts per
// loaded language and one record per localisation source file. Every shown
// text is asked for here by key; a key without text answers with the key
// itself. One instance (s_instance), used from the main thread only.
#pragma once

#include "common/commoncore/tvDate.h"
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvUniString.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldcore/wcoLocDataSet.h"

#include <cstddef>
#include <cstdint>

namespace Tarvel
{
class wcoLocHashEntry;
class wcoLocTable;
struct wcoLocFileData;
struct wcoLocPendingChange;

// A language code: at most three characters and a terminating zero ("eng").
struct wcoLangID
{
    // The empty code.
    wcoLangID() { m_code[0] = 0; }
    // The first three characters of text at most; null gives the empty code.
    explicit wcoLangID(const char* text) { set(text); }
    void set(const char* text);

    const char* c_str() const { return m_code; }
    bool isEmpty() const { return m_code[0] == 0; }
    // Byte by byte up to the terminator.
    bool operator==(const wcoLangID& other) const;
    bool equalsI(const wcoLangID& other) const;

    char m_code[4];
};

class wcoLocManager
{
public:
    // The language whose texts carry versions; translations refer to them.
    static constexpr const char* c_referenceLanguage = "fra";
    // A key is looked up by this many characters at most.
    static constexpr uint32_t c_maxKeyLength = 64;
    // Missing-text answers that stay valid at the same time.
    static constexpr uint32_t c_missingTextCount = 10;
    static constexpr uint32_t c_formatCount = 7;

    struct wcoLangFormat
    {
        wcoLangID m_code;
        CommonCore::tvDateTimeFormat m_format;
    };

    // The instance, or null before s_create / after s_destroy.
    TV_EXPORT static wcoLocManager* s_instance;
    // Makes the instance (null when memory runs out); an existing one stays.
    static wcoLocManager* s_create();
    static void s_destroy();

    wcoLocManager();
    // Deletes the tables with their entries, the records and the entry pool.
    virtual ~wcoLocManager();
    wcoLocManager(const wcoLocManager&) = delete;
    wcoLocManager& operator=(const wcoLocManager&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Engine events concern the manager only through reloadLanguages.
    virtual void onEvent(int32_t kind, const char* name);

    // Where files are read from and written to; borrowed, null restores the
    // path-resolver default. Set it before adding languages.
    void setEnvironment(wcoLocEnvironment* environment);
    wcoLocEnvironment* getEnvironment() const { return m_environment; }

    // ---- Languages -------------------------------------------------------
    // The environment's language count: every record gets this many lists.
    void setLanguageCount(uint32_t count) { m_languageCount = count; }
    uint32_t getLanguageCount() const { return m_languageCount; }
    // Lists a language and, with load, reads its files. False (nothing
    // changes) for a null, over-long or already listed code. A load that fails
    // leaves the language listed without a table and tells the user.
    bool addLanguage(const char* code, bool makeCurrent, bool load);
    // False for an unlisted code.
    bool setCurrentLanguage(const char* code);
    // The empty code when there is none.
    wcoLangID getCurrentLanguage() const;
    int32_t getCurrentLanguageIndex() const { return m_currentIndex; }
    // Null beyond the list.
    TV_EXPORT const char* getLangByIndex(int32_t index) const;
    void getLanguageCodes(CommonCore::tvVector<CommonCore::tvString>& out) const;
    uint32_t getLanguageListSize() const { return m_languages.size(); }
    // -1 when not listed.
    int32_t getLanguageIndex(const wcoLangID& code) const;
    int32_t getLanguageIndex(const char* code) const;
    static const char* getReferenceLanguage() { return c_referenceLanguage; }
    int32_t getReferenceLanguageIndex() const { return getLanguageIndex(c_referenceLanguage); }
    // The current language's row (case ignored), else the default row.
    CommonCore::tvDateTimeFormat getDateTimeFormat() const;
    // The table of a language; null when unlisted or not loaded.
    wcoLocTable* getTable(int32_t languageIndex) const;

    // ---- Lookups ---------------------------------------------------------
    // The entry of key in a language (first 64 characters, lowered), or of
    // key + "_V2"; null when neither exists or the language has no table.
    wcoLocHashEntry* findEntry(int32_t languageIndex, const char* key) const;
    // The reference-language entry; "_f" keys share their base key's.
    wcoLocHashEntry* findReferenceEntry(const char* key) const;
    // -1 without a reference entry.
    int32_t getReferenceVersion(const char* key) const;
    // The text of key in a language, pending edits first when asked. Never
    // null: a missing text answers with the key itself (found false), kept in
    // one of ten slots, so it stays valid for ten more missing answers.
    const CommonCore::tvUniString* getText(const char* key, bool* found, bool usePending, const char* fileName,
                                           int32_t languageIndex);
    // In the current language.
    const CommonCore::tvUniString* getText(const char* key, bool* found = nullptr, bool usePending = false,
                                           const char* fileName = nullptr);
    // In the language of a code; an unknown code means the current language.
    const CommonCore::tvUniString* getText(const char* key, const char* languageCode, bool* found,
                                           bool usePending = false, const char* fileName = nullptr);
    // Whether key has a text in the language (null: current), pending edits
    // included when asked; a pending deletion hides it unless ignored.
    TV_EXPORT bool isExistingId(const char* key, bool searchPending, const char* fileName, const char* languageCode,
                                bool ignoreDeletion);
    // The note of a "#" key ("#note_" + key without "#"). False, out made
    // null, when there is none or the language is not listed.
    bool getNoteText(const char* key, const char* languageCode, CommonCore::tvUniString& out) const;
    // The keys of a file in a language, in key order, less the keys whose
    // newest pending change is a deletion.
    void getKeys(const char* fileName, const char* languageCode, CommonCore::tvVector<CommonCore::tvString>& out);
    // For each index whose wanted flag is set: text, version (-1 without)
    // and reference-changed flag of key; the outputs get wanted's length.
    void getTextsOfAllLanguages(const char* key, const CommonCore::tvVector<bool>& wanted,
                                CommonCore::tvVector<CommonCore::tvUniString>& texts,
                                CommonCore::tvVector<int32_t>& versions, CommonCore::tvVector<bool>& changed,
                                bool usePending, const char* fileName);
    // out = key + "_f".
    TV_EXPORT static void s_getFormatedFemaleLocKey(const char* key, CommonCore::tvString& out);
    // out = key less "_f" when it ends so, else empty.
    TV_EXPORT static void s_getFormatedMaleLocKey(const char* key, CommonCore::tvString& out);

    // ---- Records ---------------------------------------------------------
    // The record named name lowered and cut at its last '.', or null.
    wcoLocFileData* findFileData(const char* name);
    // A new record (see wcoLocFileData), appended to the list; null when
    // memory runs out. The manager owns it.
    wcoLocFileData* createFileData(const char* fileName, const char* baseName);
    wcoLocFileData* findOrCreateFileData(const char* fileName, const char* baseName);
    const CommonCore::tvVector<wcoLocFileData*>& getFiles() const { return m_files; }
    // Inserts an entry into a record's sorted list of a language.
    void insertIntoFileList(wcoLocFileData* record, int32_t languageIndex, wcoLocHashEntry* entry);

    // ---- Maintenance -----------------------------------------------------
    // Reloads every listed language from its files; a failed language keeps
    // its previous table. Requests caused by the manager's own writes are
    // skipped (m_reloadSkips).
    void reloadLanguages();
    // Rebuilds every record's list of a language from its table.
    void rebuildFileLists(int32_t languageIndex);
    // Compares the record lists with the tables (all languages for -1) and
    // rebuilds a language whose lists disagree, telling the user; step names
    // the operation in that message.
    void checkFileLists(int32_t languageIndex, const char* step);
    // Coming reload requests to ignore (they follow the manager's own saves).
    void addReloadSkip() { ++m_reloadSkips; }
    int32_t getReloadSkips() const { return m_reloadSkips; }

private:
    // Loads a language into a new table; null (table freed) on failure.
    wcoLocTable* loadTable(int32_t languageIndex);
    static void s_deleteTable(wcoLocTable* table);
    // The record of fileName, made from the key's entry in the language or
    // else from fileName's language file name.
    wcoLocFileData* takeRecordForKey(const char* fileName, const char* key, int32_t languageIndex);
    // The newest pending creation or change of key in any record.
    const wcoLocPendingChange* findPendingTextInAll(const char* key, int32_t languageIndex,
                                                    wcoLocFileData** record) const;
    const CommonCore::tvUniString* missingText(const char* key);

    uint32_t m_languageCount = 0;
    CommonCore::tvVector<wcoLangID> m_languages;
    // Same index as m_languages; null for a language not loaded. Owned.
    CommonCore::tvVector<wcoLocTable*> m_tables;
    wcoLocTable* m_currentTable = nullptr;
    int32_t m_currentIndex = -1;
    wcoLangID m_currentCode;
    wcoLangFormat m_formats[c_formatCount];
    // Line buffer and file of the check report.
    CommonCore::tvString m_reportLine;
    void* m_reportFile = nullptr;
    // Owned, in order of creation.
    CommonCore::tvVector<wcoLocFileData*> m_files;
    int32_t m_reloadSkips = 0;
    CommonCore::tvUniString m_missingTexts[c_missingTextCount];
    // The slot used last; the first answer takes slot 1.
    uint32_t m_missingIndex = c_missingTextCount;

    wcoLocResolverEnvironment m_defaultEnvironment;
    // Borrowed, or &m_defaultEnvironment.
    wcoLocEnvironment* m_environment;
};

} // namespace Tarvel
