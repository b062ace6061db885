// wcoLocFileData.h
// The localisation manager's record of one source file (wcoLocFileData):
// for each language, the file's entries in that language's table, sorted by
// key, and the edits made in the editor that are not saved yet
// (wcoLocPendingChange). The lists only point at entries the tables own; a
// record owns its pending changes.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvUniString.h"
#include "common/commoncore/tvVector.h"

#include <cstddef>
#include <cstdint>

namespace Tarvel
{
class wcoLocHashEntry;

// An edit waiting in its record until the file is saved.
struct wcoLocPendingChange
{
    enum eKind : int32_t
    {
        eKind_Create = 1,
        eKind_Delete = 2,
        eKind_Change = 3,
    };

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    int32_t m_kind = eKind_Change;
    // The key as the caller gave it; matched exactly.
    CommonCore::tvString m_key;
    // The new text; empty for deletions and for keys created without text.
    CommonCore::tvUniString m_text;
    // Index in the manager's language list; -1 for an unlisted language
    // (such a change is never applied).
    int32_t m_languageIndex = -1;
    // Whether applying a change updates the entry's version.
    bool m_updateVersion = false;
    // 0 for edits made in the editor, 1 for changes from a translation import.
    int32_t m_batch = 0;
    // 1 or 0 as the editor voted on the reference change, 2 when it did not.
    int32_t m_versionVote = 2;
};

struct wcoLocFileData
{
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // languageCount empty lists.
    wcoLocFileData(const char* name, const char* prefix, uint32_t languageCount);
    // Frees the pending changes; the entries stay with their tables.
    ~wcoLocFileData();
    wcoLocFileData(const wcoLocFileData&) = delete;
    wcoLocFileData& operator=(const wcoLocFileData&) = delete;

    // The list of a language, made (empty) when the record has none yet;
    // null for a negative index.
    CommonCore::tvVector<wcoLocHashEntry*>* getList(int32_t languageIndex);
    // Inserts entry in key order unless it is already in the list. For the
    // reference language a key ending in "_<number>" raises m_nextKeyIndex
    // to that number.
    void insertEntry(int32_t languageIndex, wcoLocHashEntry* entry, bool referenceLanguage);
    // Removes entry from the language's list; false when it is not there.
    bool removeEntry(int32_t languageIndex, const wcoLocHashEntry* entry);
    // Position of key in a sorted list (byte order), or where it would go;
    // found tells which.
    static uint32_t s_findPosition(const CommonCore::tvVector<wcoLocHashEntry*>& list, const char* key, bool& found);

    // The language file name: "<prefix>_" when there is a prefix, the name
    // without extension, "_", the code and ".txt".
    void getLanguageFileName(const char* languageCode, CommonCore::tvString& out) const;
    static void s_makeLanguageFileName(const char* prefix, const char* name, const char* languageCode,
                                       CommonCore::tvString& out);

    // The newest creation or change of key in the language; null without.
    const wcoLocPendingChange* findPendingText(const char* key, int32_t languageIndex) const;
    // True when the newest change of key in the language is a deletion; a
    // languageIndex of -2 looks at the changes of every language.
    bool isDeletedPending(const char* key, int32_t languageIndex) const;
    // True when some change waits for the language.
    bool hasPendingChanges(int32_t languageIndex) const;
    // The editors' votes on key's updating changes in the language: true
    // when more voted for a new reference version than against.
    bool hasReferenceChange(const char* key, int32_t languageIndex) const;
    // Frees every pending change.
    void clearPendingChanges();

    // Base name of the file, lowercase, without extension.
    CommonCore::tvString m_name;
    // "dlg" for dialog files, else empty.
    CommonCore::tvString m_prefix;
    // Per language index: the file's entries in that language, by key.
    CommonCore::tvVector<CommonCore::tvVector<wcoLocHashEntry*>> m_entries;
    // Oldest first; owned.
    CommonCore::tvVector<wcoLocPendingChange*> m_pendingChanges;
    // Highest number ending a reference-language key of the file.
    uint32_t m_nextKeyIndex = 0;
};

} // namespace Tarvel
