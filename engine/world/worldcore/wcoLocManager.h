// wcoLocManager.h
// The localisation manager: the game's languages, one table of texts per
// loaded language and one record per localisation source file. Every shown
// text is asked for here by key; a key without text answers with the key
// itself. In the editor, edits wait in the records as pending changes until
// their file is saved (wcoLocEditor.cpp); the language check report for the
// localisation team is wcoLocCheckReport.cpp. One instance (s_instance),
// used from the main thread only.
#pragma once

#include "common/commoncore/tvAtomicFile.h"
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
class wcoLocCheckServices;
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

    // ---- Editing (editor) -------------------------------------------------
    // Edits wait as pending changes in their file's record until the file is
    // saved; a file without record gets one. Unlisted languages make changes
    // that are never applied. Files are written only in the editor.

    // A new key "#dlg_<file>_<n>" (n: the record's next number) created with
    // an empty text; the text is owned by the change and lives as long as
    // it. "" (and nothing added) for an unlisted language.
    TV_EXPORT const char* createLocKey(const char* fileName, const char* languageCode);
    // Creates key + "_f" with an empty text; returns that key, owned as above.
    TV_EXPORT const char* createFemaleLocKey(const char* fileName, const char* key, const char* languageCode);
    // A change of key's text; versionVote (1 or 0) is the editor's say on
    // whether the reference version moves.
    TV_EXPORT void changeLoc(const char* fileName, const char* key, const char16_t* text, const char* languageCode,
                             bool updateVersion, int32_t versionVote);
    // A deletion of key, and of its female variant when that exists.
    TV_EXPORT void deleteLocKey(const char* fileName, const char* key, const char* languageCode);
    // The same in every listed language.
    TV_EXPORT void deleteLocKey(const char* fileName, const char* key);
    // The record's highest key number; 0 without record.
    TV_EXPORT uint32_t getMinimumStartLocKeyIndex(const char* fileName);
    // Raises the record's highest key number to n.
    TV_EXPORT void setMinimumStartLocKeyIndex(const char* fileName, uint32_t n);
    // Renumbers the file's keys 1, 2, 3... in the order of keys; newKeys gets
    // each new key ("" for an old key without any text). False, nothing
    // done, while the file has unsaved changes.
    TV_EXPORT bool regenerateLocKeys(const char* fileName, const CommonCore::tvVector<CommonCore::tvString>& keys,
                                     CommonCore::tvVector<CommonCore::tvString>& newKeys);
    // Empties the record newName (its entries leave the tables) and refills
    // it, as pending creations, with sourceName's texts under renamed keys;
    // sourceName's pending changes move along.
    TV_EXPORT void cloneFile(const char* sourceName, const char* newName);
    // Forgets the record named exactly fileName with its pending changes;
    // its entries stay in the tables.
    TV_EXPORT void releaseFile(const char* fileName);
    TV_EXPORT void createFile(const char* fileName);
    // Applies the editor's changes of one language to its table and writes
    // the file. A language without table is refused with a message.
    TV_EXPORT void saveFile(const char* fileName, const char* languageCode);
    // Writes one record's language file and reads it back to check it.
    TV_EXPORT void writeFile(const char* fileName, wcoLocFileData* fileData, const char* languageCode);
    // Applies the imported changes of a language to every dialog record of
    // records and writes their files.
    TV_EXPORT void writeFiles(const CommonCore::tvVector<wcoLocFileData*>& records, const char* languageCode);
    // writeFiles with every record.
    TV_EXPORT void writeAllFiles(const char* languageCode);
    // Drops the record's pending changes of listed languages; the record, or
    // null without one.
    TV_EXPORT wcoLocFileData* revertFile(const char* fileName);
    // Drops every imported change of the language (all languages for an
    // unlisted code).
    TV_EXPORT void discardImportedChanges(const char* languageCode);
    // Whether the editors voted to move key's reference version.
    TV_EXPORT bool hasReferenceChange(const char* fileName, const char* key);
    // In the editor, the user's folder for exports; else out is left.
    TV_EXPORT void getExportDir(CommonCore::tvUniString& out);
    // Writes the dialog files' texts of a language into one translation file
    // at path (only the files whose language file names are in fileNames,
    // unless it is empty). False, path untouched, outside the editor, for an
    // unlisted language or when the file cannot be written.
    TV_EXPORT bool exportTexts(const char* languageCode, const char* path,
                               const CommonCore::tvVector<CommonCore::tvString>& fileNames);
    // Reads a translation file back as pending changes of the texts that
    // differ. The number of changes added; -1 at the first error (changes
    // added before it stay); 0 outside the editor or for an empty file.
    TV_EXPORT int32_t importTexts(const char* path);
    // Applies record's changes of a batch (0 editor, 1 import) in a language
    // (-1: every language) to the tables and updates versions. True when a
    // table changed.
    bool applyPendingChanges(wcoLocFileData* record, int32_t languageIndex, int32_t batch);

    // ---- Check report ----------------------------------------------------
    // Writes "LocCheck_<date>_<time>.txt" in the current folder: unresolved
    // key references, unfinished texts, input commands that cannot be shown
    // and characters the fonts lack, for the current language.
    void writeCheckReport();
    // The same into path (null: write nothing, checks still run) with the
    // given services (null: the engine's). The number of errors found.
    uint32_t writeCheckReport(const char* path, wcoLocCheckServices* services);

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

    // The record of fileName, made from its language file name in the
    // language when there is none; null when memory runs out.
    wcoLocFileData* takeRecord(const char* fileName, const char* languageCode);
    // Appends a pending change to record; null when memory runs out.
    wcoLocPendingChange* addPendingChange(wcoLocFileData* record, int32_t kind, const char* key, const char16_t* text,
                                          int32_t languageIndex, bool updateVersion, int32_t batch,
                                          int32_t versionVote);
    // Writes record's language file; true when it was written.
    bool writeLanguageFile(wcoLocFileData* record, int32_t languageIndex);
    // Reads record's language file back; false (user told) when it is bad.
    bool checkWrittenFile(wcoLocFileData* record, int32_t languageIndex, const char* shownName);
    // Takes entry out of its table and every record list, then deletes it.
    void destroyEntry(int32_t languageIndex, wcoLocHashEntry* entry);
    // Check report helpers (wcoLocCheckReport.cpp).
    void reportLine(const char16_t* wideTail = nullptr);
    uint32_t checkKeys(wcoLocCheckServices& services);
    void checkFonts(wcoLocCheckServices& services);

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
    CommonCore::tvAtomicFile m_reportFile;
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
