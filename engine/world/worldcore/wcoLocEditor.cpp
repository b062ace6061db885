// wcoLocEditor.cpp
// The localisation manager's editing side: pending changes and their
// application, saving, key renumbering, file cloning and the translation
// export and import. Everything here runs on the editor's main thread.
#include "engine/world/worldcore/wcoLocManager.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "common/commoncore/tvStringUtil.h"
#include "engine/world/worldcore/wcoLocFileData.h"
#include "engine/world/worldcore/wcoLocHashEntry.h"
#include "engine/world/worldcore/wcoLocParser.h"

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
// Stands for the source name while keys are renamed, so that a new name that
// contains the old one is not renamed twice.
constexpr const char* c_renameMark = "@%_$";

// Guards the methods that read or write translation files or ask for the user's folder. Queuing
// and applying changes do not depend on it.
bool isEditor() { return CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor; }

// Compares with a small 'f' only, which fits because keys are lowered when entries are created.
// "#dlg_intro_3_f" matches.
bool endsWithFemaleSuffix(const char* key)
{
    const uint32_t length = tvStringUtil::length(key);
    return length >= 2 && key[length - 2] == '_' && key[length - 1] == 'f';
}

const char* textOf(const tvString& text) { return text.c_str() != nullptr ? text.c_str() : ""; }

// The folder of a language's written files, with its closing separator.
void textFolderOf(const char* languageCode, tvString& out)
{
    // For the code "eng" this gives "loc\eng\data\text\". The path is relative, so the environment
    // decides what it is relative to.
    out = "loc\\";
    out += languageCode;
    out += "\\data\\text\\";
}

// Replaces each occurrence of the source name. With "intro" and "intro2", the key "#dlg_intro_4"
// becomes "#dlg_@%_$_4" and then "#dlg_intro2_4". An empty source name leaves the key as it is.
void renameKey(const char* key, const char* sourceName, const char* newName, tvString& out)
{
    out = key != nullptr ? key : "";
    if (sourceName == nullptr || *sourceName == 0)
        return;
    tvStringUtil::replaceAll(out, sourceName, c_renameMark);
    tvStringUtil::replaceAll(out, c_renameMark, newName != nullptr ? newName : "");
}

// An entry noted by an apply, with the language it was noted in.
struct NotedEntry
{
    // Borrowed from the language table. A note must be dropped before its entry is deleted,
    // because the version pass of applyPendingChanges follows these pointers.
    wcoLocHashEntry* m_entry;
    int32_t m_languageIndex;
};

void forget(tvVector<NotedEntry>& notes, const wcoLocHashEntry* entry)
{
    // Goes backwards so that removing a note does not shift one that is still to be visited.
    for (uint32_t i = notes.size(); i-- > 0;)
    {
        if (notes[i].m_entry == entry)
            notes.remove(i);
    }
}

// Keeps an entry from being noted twice, so several changes to one text in a single apply raise
// its version once.
bool isNoted(const tvVector<NotedEntry>& notes, const wcoLocHashEntry* entry)
{
    for (const NotedEntry& note : notes)
    {
        if (note.m_entry == entry)
            return true;
    }
    return false;
}

// Collects an import's texts into pending changes of the records.
class ImportVisitor : public wcoLocExportVisitor
{
public:
    explicit ImportVisitor(wcoLocManager& manager) : m_manager(manager) {}

    bool onFile(const char* fileName) override
    {
        // The record stays current for the keys that follow. A new file does not reset the
        // language, which holds until the next call of onLanguage.
        m_record = m_manager.findFileData(fileName);
        if (m_record == nullptr)
            TV_LOG_MSG("Localization import: unknown file \"%s\"", fileName);
        return m_record != nullptr;
    }

    bool onLanguage(const char* languageCode) override
    {
        m_languageIndex = m_manager.getLanguageIndex(languageCode);
        if (m_languageIndex == -1)
            TV_LOG_MSG("Localization import: unknown language \"%s\"", languageCode);
        return m_languageIndex != -1;
    }

    bool onKey(const char* key, const char16_t* begin, const char16_t* end) override
    {
        // A key needs both a known file and a known language. Either one is also unset when the
        // last name given for it was unknown.
        if (m_record == nullptr || m_languageIndex == -1)
        {
            TV_LOG_MSG("Localization import: key \"%s\" comes before its file and language", key);
            return false;
        }
        // Only this file's own list is searched, so a key that exists in another file is refused
        // rather than changed there. An import can change existing keys but never adds one.
        const wcoLocHashEntry* entry = nullptr;
        for (const wcoLocHashEntry* listed : *m_record->getList(m_languageIndex))
        {
            if (tvStringUtil::isEqualI(listed->getKey(), key))
            {
                entry = listed;
                break;
            }
        }
        if (entry == nullptr)
        {
            TV_LOG_MSG("Localization import: file \"%s\" has no key \"%s\"", textOf(m_record->m_name), key);
            return false;
        }
        const uint32_t length = static_cast<uint32_t>(end - begin);
        const char16_t* current = entry->m_text.c_str() != nullptr ? entry->m_text.c_str() : u"";
        // A text equal to the current one counts as handled but queues nothing. Comparing the
        // lengths first keeps memcmp inside both texts.
        if (CommonCore::tvWcslen(current) == length && std::memcmp(current, begin, length * sizeof(char16_t)) == 0)
            return true;
        // begin and end mark a range inside the parser's buffer, which importTexts frees after
        // parsing, so the text is copied.
        tvUniString text;
        text.copy(begin, length);
        if (text.c_str() == nullptr)
            text = u"";
        wcoLocPendingChange* change = new wcoLocPendingChange();
        if (change == nullptr)
            return false;
        change->m_kind = wcoLocPendingChange::eKind_Change;
        change->m_key = key;
        change->m_text = text;
        change->m_languageIndex = m_languageIndex;
        // An import leaves the version as it is when it changes an existing entry.
        change->m_updateVersion = false;
        // Batch 1 marks imported changes. writeFiles applies this batch and discardImportedChanges
        // removes it, while saveFile applies batch 0, which holds the edits made by hand.
        change->m_batch = 1;
        change->m_versionVote = 2;
        m_record->m_pendingChanges.push_back(change);
        ++m_added;
        return true;
    }

    // Counts queued changes only, not keys whose text was already the same. importTexts returns
    // it.
    int32_t m_added = 0;

private:
    wcoLocManager& m_manager;
    wcoLocFileData* m_record = nullptr;
    int32_t m_languageIndex = -1;
};
} // namespace

// ---------------------------------------------------------------------------
// Pending changes

wcoLocPendingChange* wcoLocManager::addPendingChange(wcoLocFileData* record, int32_t kind, const char* key,
                                                     const char16_t* text, int32_t languageIndex, bool updateVersion,
                                                     int32_t batch, int32_t versionVote)
{
    // Accepting null here lets callers pass on the result of a record lookup without testing it.
    if (record == nullptr)
        return nullptr;
    wcoLocPendingChange* change = new wcoLocPendingChange();
    if (change == nullptr)
        return nullptr;
    change->m_kind = kind;
    change->m_key = key != nullptr ? key : "";
    change->m_text = text != nullptr ? text : u"";
    change->m_languageIndex = languageIndex;
    change->m_updateVersion = updateVersion;
    change->m_batch = batch;
    change->m_versionVote = versionVote;
    // The record's list now holds the change until an apply, a revert or a discard deletes it. The
    // returned pointer is only borrowed.
    record->m_pendingChanges.push_back(change);
    return change;
}

void wcoLocManager::destroyEntry(int32_t languageIndex, wcoLocHashEntry* entry)
{
    // The entry leaves the table and all the lists before it is deleted, so no lookup can reach
    // freed memory.
    if (wcoLocTable* table = getTable(languageIndex))
        table->remove(entry);
    // Any record may list it (a key found through another file's name):
    // none may keep pointing at it.
    for (wcoLocFileData* record : m_files)
        record->removeEntry(languageIndex, entry);
    delete entry;
}

// Applies the record's queued changes of one batch in the order they were added, then sets
// versions in a second pass. A language index of -1 takes all languages. Returns true when at
// least one change took effect, which saveFile uses to decide whether to write.
bool wcoLocManager::applyPendingChanges(wcoLocFileData* record, int32_t languageIndex, int32_t batch)
{
    if (record == nullptr)
        return false;
    checkFileLists(languageIndex, "ApplyPendingChanges (START)");

    const uint32_t listed = m_languages.size();
    const uint32_t recordLanguages = record->m_entries.size();
    tvVector<NotedEntry> created;
    tvVector<NotedEntry> changed;
    bool applied = false;
    tvVector<wcoLocPendingChange*> kept;

    for (wcoLocPendingChange* change : record->m_pendingChanges)
    {
        const int32_t index = change->m_languageIndex;
        // The index must be inside both the manager's languages and the record's lists, as either
        // may be shorter. Changes of another batch or language stay queued: a save with batch 0
        // leaves imported changes waiting.
        const bool taken = change->m_batch == batch && index >= 0 && static_cast<uint32_t>(index) < listed &&
                           static_cast<uint32_t>(index) < recordLanguages &&
                           (languageIndex == -1 || index == languageIndex);
        if (!taken)
        {
            kept.push_back(change);
            continue;
        }

        wcoLocTable* table = getTable(index);
        const char* key = textOf(change->m_key);
        int32_t kind = change->m_kind;
        // Looked up when the change's turn comes, so it sees what earlier changes in the queue
        // did. A delete followed by a create of the same key works for this reason.
        wcoLocHashEntry* entry = table != nullptr ? findEntry(index, key) : nullptr;
        // Changing a key that the language lacks creates it. regenerateLocKeys relies on this for
        // the languages in which it did not call createLocKey.
        if (kind == wcoLocPendingChange::eKind_Change && entry == nullptr)
            kind = wcoLocPendingChange::eKind_Create;

        if (table == nullptr)
        {
            // A language listed but not loaded has nowhere to take the edit.
        }
        else if (kind == wcoLocPendingChange::eKind_Create)
        {
            // Tables hold lowered keys and lookups lower the asked key: a key
            // kept as the caller spelt it could never be found again.
            tvString lowered(key);
            tvStringUtil::toLower(lowered);
            const char* name = textOf(record->m_name);
            const char16_t* text = change->m_text.c_str();
            wcoLocHashEntry* made = new wcoLocHashEntry(
                textOf(lowered), text, text != nullptr ? change->m_text.len() : 0, name, name, 0, index);
            // The entry is listed and noted only once the table has accepted it. If the table
            // refuses it, it is still owned here and is deleted.
            if (made != nullptr && table->insert(made))
            {
                insertIntoFileList(record, index, made);
                created.push_back({made, index});
                applied = true;
            }
            else
            {
                delete made;
            }
        }
        else if (kind == wcoLocPendingChange::eKind_Delete)
        {
            if (entry != nullptr)
            {
                // The notes must go first: the version pass below would otherwise read a deleted
                // entry.
                forget(created, entry);
                forget(changed, entry);
                destroyEntry(index, entry);
                applied = true;
            }
        }
        else if (kind == wcoLocPendingChange::eKind_Change)
        {
            // The entry cannot be null here, since a change without one was turned into a create
            // above.
            entry->m_text = change->m_text.c_str() != nullptr ? change->m_text.c_str() : u"";
            if (change->m_updateVersion && !isNoted(changed, entry))
                changed.push_back({entry, index});
            applied = true;
        }
        // A taken change is used up even when it had no effect, such as deleting a key that does
        // not exist. Pointers into it, like the key returned by createLocKey, end here.
        delete change;
    }
    // Replaced only after the walk, because the loop runs over this very list. Changes that were
    // kept stay in their order.
    record->m_pendingChanges = kept;

    const int32_t reference = getReferenceLanguageIndex();
    // True only when the caller names the reference language. With -1 it is false, even for
    // entries of that language.
    const bool namedReference = languageIndex != -1 && languageIndex == reference;
    for (const NotedEntry& note : created)
    {
        // A new base key in the reference language keeps the version it was made with. Other new
        // entries, female variants included, take the version of their reference entry, or 0
        // without one.
        if (namedReference && !endsWithFemaleSuffix(note.m_entry->getKey()))
            continue;
        const wcoLocHashEntry* referenceEntry = findReferenceEntry(note.m_entry->getKey());
        note.m_entry->m_version = referenceEntry != nullptr ? referenceEntry->m_version : 0;
    }
    for (const NotedEntry& note : changed)
    {
        // An entry both created and changed in this apply already got its version above. Raising
        // it here would count its first text as an edit.
        if (isNoted(created, note.m_entry))
            continue;
        if (namedReference && !endsWithFemaleSuffix(note.m_entry->getKey()))
        {
            // Editing a reference text at version 3 makes it 4. A translation edited afterwards
            // with a version update takes over the 4 in the branch below.
            ++note.m_entry->m_version;
            continue;
        }
        const wcoLocHashEntry* referenceEntry = findReferenceEntry(note.m_entry->getKey());
        note.m_entry->m_version = referenceEntry != nullptr ? referenceEntry->m_version : 0;
    }

    checkFileLists(languageIndex, "ApplyPendingChanges (END)");
    return applied;
}

// ---------------------------------------------------------------------------
// Editing operations

const char* wcoLocManager::createLocKey(const char* fileName, const char* languageCode)
{
    const int32_t index = getLanguageIndex(languageCode);
    if (index == -1 || fileName == nullptr)
        return "";
    // The record is made on demand, so the first key of a new dialog needs no earlier call to set
    // up its file.
    wcoLocFileData* record = findFileData(fileName);
    if (record == nullptr)
    {
        // New keys belong to dialogs: the record takes the dialog prefix.
        tvString languageFile;
        wcoLocFileData::s_makeLanguageFileName("", fileName, languageCode, languageFile);
        languageFile.insert(0, "dlg_");
        record = createFileData(languageFile.c_str(), fileName);
    }
    if (record == nullptr)
        return "";
    tvString key;
    // With a record named "intro" whose m_nextKeyIndex is 4, the key is "#dlg_intro_5". The
    // counter holds the last number used, and a fresh record starts with 1.
    key.format("#dlg_%s_%u", textOf(record->m_name), record->m_nextKeyIndex + 1);
    tvStringUtil::toLower(key);
    // The key exists only as a queued change until the file is saved. Until then a table lookup
    // does not find it.
    wcoLocPendingChange* change =
        addPendingChange(record, wcoLocPendingChange::eKind_Create, key.c_str(), u"", index, false, 0, 2);
    if (change == nullptr)
        return "";
    // Raised only after the change was queued, so a failure uses up no number.
    ++record->m_nextKeyIndex;
    // The text belongs to the queued change and is valid only until that change is applied or
    // dropped. A caller that needs it longer must copy it.
    return textOf(change->m_key);
}

const char* wcoLocManager::createFemaleLocKey(const char* fileName, const char* key, const char* languageCode)
{
    if (fileName == nullptr || key == nullptr)
        return "";
    wcoLocFileData* record = findFileData(fileName);
    if (record == nullptr)
    {
        tvString languageFile;
        wcoLocFileData::s_makeLanguageFileName("", fileName, languageCode, languageFile);
        languageFile.insert(0, "dlg_");
        record = createFileData(languageFile.c_str(), fileName);
    }
    tvString female;
    // The name is derived from the given key, so no number is taken from the record's counter.
    s_getFormatedFemaleLocKey(key, female);
    wcoLocPendingChange* change = addPendingChange(record, wcoLocPendingChange::eKind_Create, female.c_str(), u"",
                                                   getLanguageIndex(languageCode), false, 0, 2);
    return change != nullptr ? textOf(change->m_key) : "";
}

void wcoLocManager::changeLoc(const char* fileName, const char* key, const char16_t* text, const char* languageCode,
                              bool updateVersion, int32_t versionVote)
{
    if (key == nullptr)
        return;
    // This only queues the edit. Nothing reaches the table or the disk before saveFile.
    addPendingChange(takeRecord(fileName, languageCode), wcoLocPendingChange::eKind_Change, key, text,
                     getLanguageIndex(languageCode), updateVersion, 0, versionVote);
}

void wcoLocManager::deleteLocKey(const char* fileName, const char* key, const char* languageCode)
{
    if (key == nullptr)
        return;
    wcoLocFileData* record = takeRecord(fileName, languageCode);
    const int32_t index = getLanguageIndex(languageCode);
    // When the deletion of the key itself cannot be queued, its female variant is left alone too.
    if (addPendingChange(record, wcoLocPendingChange::eKind_Delete, key, nullptr, index, false, 0, 2) == nullptr)
        return;
    tvString female;
    s_getFormatedFemaleLocKey(key, female);
    // Tested first so that keys without a female variant do not queue a deletion that does
    // nothing.
    if (isExistingId(female.c_str(), false, fileName, languageCode, false))
        addPendingChange(record, wcoLocPendingChange::eKind_Delete, female.c_str(), nullptr, index, false, 0, 2);
}

void wcoLocManager::deleteLocKey(const char* fileName, const char* key)
{
    for (uint32_t i = 0; i < m_languages.size(); ++i)
    {
        const wcoLangID code = m_languages[i];
        deleteLocKey(fileName, key, code.c_str());
    }
}

uint32_t wcoLocManager::getMinimumStartLocKeyIndex(const char* fileName)
{
    const wcoLocFileData* record = findFileData(fileName);
    return record != nullptr ? record->m_nextKeyIndex : 0;
}

void wcoLocManager::setMinimumStartLocKeyIndex(const char* fileName, uint32_t n)
{
    wcoLocFileData* record = findFileData(fileName);
    // The counter is only ever raised, since lowering it could hand out a number already in use.
    // At 7, a request for 5 changes nothing, and one for 10 makes the next key end in 11.
    if (record != nullptr && n > record->m_nextKeyIndex)
        record->m_nextKeyIndex = n;
}

// Renumbers a file's keys from 1 in the order given by keys. Everything is queued as batch 0, so
// tables and files stay unchanged until each language is saved. The new keys are appended to
// newKeys without clearing it first.
bool wcoLocManager::regenerateLocKeys(const char* fileName, const tvVector<tvString>& keys, tvVector<tvString>& newKeys)
{
    wcoLocFileData* record = takeRecord(fileName, getLangByIndex(m_currentIndex));
    if (record == nullptr)
        return false;
    for (const wcoLocPendingChange* change : record->m_pendingChanges)
    {
        // Refused before anything is queued. The work below copies texts from the tables, so edits
        // still waiting would be missed.
        if (change->m_languageIndex >= 0 && static_cast<uint32_t>(change->m_languageIndex) < m_languages.size())
            return false;
    }
    // The record's name, not the caller's spelling, finds it again below.
    const tvString name(textOf(record->m_name));

    for (uint32_t i = 0; i < m_languages.size() && i < record->m_entries.size(); ++i)
    {
        // A copy: the walk must not depend on what the deletions touch.
        const tvVector<wcoLocHashEntry*> entries = record->m_entries[i];
        const wcoLangID code = m_languages[i];
        // The deletions are only queued, so findEntry below still finds the old texts. They must
        // come before the new keys in the queue: when an old "_1" is reused, it is first deleted
        // and then created again.
        for (const wcoLocHashEntry* entry : entries)
            deleteLocKey(name.c_str(), entry->getKey(), code.c_str());
    }
    // Numbering restarts, so old keys ending in 3 and 7 become 1 and 2.
    record->m_nextKeyIndex = 0;

    for (const tvString& oldKey : keys)
    {
        tvString newKey;
        tvString oldFemale;
        s_getFormatedFemaleLocKey(textOf(oldKey), oldFemale);
        for (uint32_t i = 0; i < m_languages.size(); ++i)
        {
            const int32_t index = static_cast<int32_t>(i);
            const wcoLangID code = m_languages[i];
            const wcoLocHashEntry* entry = findEntry(index, textOf(oldKey));
            if (entry == nullptr)
                continue;
            // Made once, in the first language that has the old key, then shared by the others so
            // that a text keeps one key across languages.
            if (newKey.empty())
                newKey = createLocKey(name.c_str(), code.c_str());
            // In the first language this fills the empty text queued by createLocKey. In the
            // others it becomes a create when applied.
            changeLoc(name.c_str(), newKey.c_str(), entry->m_text.c_str(), code.c_str(), false, 1);
            // The female text moves under the new key's own female form, so the pair stays
            // together.
            const wcoLocHashEntry* female = findEntry(index, oldFemale.c_str());
            if (female != nullptr && !newKey.empty())
            {
                tvString newFemale;
                s_getFormatedFemaleLocKey(newKey.c_str(), newFemale);
                changeLoc(name.c_str(), newFemale.c_str(), female->m_text.c_str(), code.c_str(), false, 1);
            }
        }
        // A key found in no language adds an empty string, so newKeys gains one item for each item
        // of keys, in the same order.
        newKeys.push_back(newKey.empty() ? tvString("") : newKey);
    }
    return true;
}

// Replaces the target's content with that of the source under renamed keys. The target is emptied
// at once, while the copied texts are queued and need a save for each language.
void wcoLocManager::cloneFile(const char* sourceName, const char* newName)
{
    if (newName == nullptr)
        return;
    wcoLocFileData* target = findFileData(newName);
    if (target == nullptr)
    {
        tvString fileName("dlg_");
        fileName += newName;
        target = createFileData(fileName.c_str(), newName);
    }
    if (target == nullptr)
        return;

    target->clearPendingChanges();
    for (uint32_t i = 0; i < target->m_entries.size(); ++i)
    {
        const int32_t index = static_cast<int32_t>(i);
        // destroyEntry takes the entry off this list, which is what ends the loop. Walking by
        // index would skip entries as the list shrinks.
        while (!target->m_entries[i].empty())
            destroyEntry(index, target->m_entries[i].back());
    }
    target->m_nextKeyIndex = 0;

    // Looked up only after the target was cleared, so an unknown source name also leaves the
    // target empty.
    wcoLocFileData* source = findFileData(sourceName);
    // Cloning a file onto itself leaves it cleared: nothing is left to copy.
    if (source == nullptr || source == target)
        return;
    // Keys hold the lowered record names, so rename by those.
    const tvString from(textOf(source->m_name));
    const tvString to(textOf(target->m_name));
    tvString key;
    for (uint32_t i = 0; i < source->m_entries.size(); ++i)
    {
        for (const wcoLocHashEntry* entry : source->m_entries[i])
        {
            renameKey(entry->getKey(), from.c_str(), to.c_str(), key);
            // Queued ahead of the source's own waiting changes, so that those are applied on top
            // of the copied texts.
            addPendingChange(target, wcoLocPendingChange::eKind_Create, key.c_str(), entry->m_text.c_str(),
                             static_cast<int32_t>(i), false, 0, 2);
        }
    }
    // These changes are moved, not copied: the source loses its unsaved edits to the target.
    for (wcoLocPendingChange* change : source->m_pendingChanges)
    {
        renameKey(textOf(change->m_key), from.c_str(), to.c_str(), key);
        change->m_key = key;
        target->m_pendingChanges.push_back(change);
    }
    // Clears the pointers without deleting the changes, because the target's list holds them now.
    source->m_pendingChanges.clear();
}

void wcoLocManager::releaseFile(const char* fileName)
{
    if (fileName == nullptr)
        return;
    for (uint32_t i = 0; i < m_files.size(); ++i)
    {
        // The name is compared exactly, including case.
        if (std::strcmp(textOf(m_files[i]->m_name), fileName) == 0)
        {
            delete m_files[i];
            m_files.remove(i);
            // Returns at once, as the removal has shifted the records behind this index.
            return;
        }
    }
}

void wcoLocManager::createFile(const char* fileName) { (void)fileName; }

void wcoLocManager::saveFile(const char* fileName, const char* languageCode)
{
    const int32_t index = getLanguageIndex(languageCode);
    // Without its table the language's lists may not hold what is on disk, and a save would write
    // the file from them.
    if (index == -1 || getTable(index) == nullptr)
    {
        CommonCore::TV_EDITOR_MESSAGE_BOX(CommonCore::tvMessageBoxButtons_Ok, CommonCore::tvMessageBoxIcon_Warning,
                                          "Didn't save language \"%s\" as the hash map was not loaded",
                                          languageCode != nullptr ? languageCode : "");
        return;
    }
    wcoLocFileData* record = takeRecord(fileName, languageCode);
    if (record == nullptr || !record->hasPendingChanges(index))
        return;
    // Writes only when a hand-made edit took effect. If just imported changes are waiting, this
    // apply returns false and the file stays untouched.
    if (applyPendingChanges(record, index, 0))
        writeFile(fileName, record, languageCode);
}

// Builds the whole text in memory and hands it over in one write. It does not make the file
// findable or check it. Callers do both afterwards, so that writeFiles can refresh once for many
// files.
bool wcoLocManager::writeLanguageFile(wcoLocFileData* record, int32_t languageIndex)
{
    const char* code = getLangByIndex(languageIndex);
    if (record == nullptr || code == nullptr || !isEditor())
        return false;
    tvString languageFile;
    record->getLanguageFileName(code, languageFile);
    tvString path;
    textFolderOf(code, path);
    path += textOf(languageFile);

    tvUniString text;
    const char16_t mark[2] = {c_byteOrderMark, 0};
    text += mark;
    wcoLocParser::writeLanguageText(*record->getList(languageIndex), code, text);
    // The size is in bytes, two for each unit, and includes the byte order mark.
    if (!m_environment->writeFile(path.c_str(), text.c_str(), uint64_t(text.len()) * sizeof(char16_t)))
    {
        TV_LOG_MSG("Localization file \"%s\" could not be written", path.c_str());
        return false;
    }
    // The reload that the write triggers brings nothing new.
    ++m_reloadSkips;
    return true;
}

// Reads the file back through the parser by its bare name. The environment must have been
// refreshed first, or the file may not be found.
bool wcoLocManager::checkWrittenFile(wcoLocFileData* record, int32_t languageIndex, const char* shownName)
{
    const char* code = getLangByIndex(languageIndex);
    tvString languageFile;
    record->getLanguageFileName(code, languageFile);
    wcoLocParser parser(m_environment);
    if (parser.loadFile(languageFile.c_str(), languageIndex, nullptr))
        return true;
    CommonCore::TV_EDITOR_MESSAGE_BOX(CommonCore::tvMessageBoxButtons_Ok, CommonCore::tvMessageBoxIcon_Warning,
                                      "File \"%s\" for language \"%s\" contains errors, please check in your log file "
                                      "to correct them, then try to re save the file.",
                                      shownName != nullptr ? shownName : "", code);
    return false;
}

void wcoLocManager::writeFile(const char* fileName, wcoLocFileData* fileData, const char* languageCode)
{
    const int32_t index = getLanguageIndex(languageCode);
    if (index == -1 || fileData == nullptr || !isEditor())
        return;
    if (!writeLanguageFile(fileData, index))
        return;
    tvString languageFile;
    fileData->getLanguageFileName(languageCode, languageFile);
    tvString folder;
    textFolderOf(languageCode, folder);
    // Must come between the write and the check, so that the check finds the file just written.
    m_environment->refreshFile(folder.c_str(), languageFile.c_str());
    checkWrittenFile(fileData, index, fileName);
}

// Applies imported changes and writes the dialog files of one language. Changes made by hand stay
// queued for saveFile.
void wcoLocManager::writeFiles(const tvVector<wcoLocFileData*>& records, const char* languageCode)
{
    const int32_t index = getLanguageIndex(languageCode);
    if (index == -1)
        return;
    tvVector<wcoLocFileData*> written;
    for (wcoLocFileData* record : records)
    {
        if (record == nullptr || !(record->m_prefix == "dlg"))
            continue;
        // The result is not used, so a dialog file is written even when nothing was waiting for
        // it.
        applyPendingChanges(record, index, 1);
        if (writeLanguageFile(record, index))
            written.push_back(record);
    }
    if (written.empty())
        return;
    // One refresh covers all files written above, which is why writing and checking are separate
    // loops.
    m_environment->refreshFiles();
    for (wcoLocFileData* record : written)
    {
        tvString languageFile;
        record->getLanguageFileName(languageCode, languageFile);
        checkWrittenFile(record, index, languageFile.c_str());
    }
}

void wcoLocManager::writeAllFiles(const char* languageCode)
{
    // Copied: a check that rebuilds the lists may add records.
    const tvVector<wcoLocFileData*> records = m_files;
    writeFiles(records, languageCode);
}

wcoLocFileData* wcoLocManager::revertFile(const char* fileName)
{
    wcoLocFileData* record = findFileData(fileName);
    if (record == nullptr)
        return nullptr;
    tvVector<wcoLocPendingChange*> kept;
    for (wcoLocPendingChange* change : record->m_pendingChanges)
    {
        // Drops waiting changes of both batches for the listed languages. Edits already applied to
        // the tables are not undone.
        if (change->m_languageIndex >= 0 && static_cast<uint32_t>(change->m_languageIndex) < m_languages.size())
            delete change;
        else
            kept.push_back(change);
    }
    record->m_pendingChanges = kept;
    return record;
}

void wcoLocManager::discardImportedChanges(const char* languageCode)
{
    const int32_t index = getLanguageIndex(languageCode);
    for (wcoLocFileData* record : m_files)
    {
        tvVector<wcoLocPendingChange*> kept;
        for (wcoLocPendingChange* change : record->m_pendingChanges)
        {
            // An unknown language code gives -1 and drops the imported changes of all languages.
            // Edits made by hand are kept.
            if (change->m_batch == 1 && (index == -1 || change->m_languageIndex == index))
                delete change;
            else
                kept.push_back(change);
        }
        record->m_pendingChanges = kept;
    }
}

bool wcoLocManager::hasReferenceChange(const char* fileName, const char* key)
{
    const wcoLocFileData* record = findFileData(fileName);
    // A key that the reference language does not have gives false, even when a change for it is
    // waiting.
    if (record == nullptr || findReferenceEntry(key) == nullptr)
        return false;
    return record->hasReferenceChange(key, getReferenceLanguageIndex());
}

void wcoLocManager::getExportDir(tvUniString& out)
{
    // Outside the editor out is left as the caller passed it.
    if (isEditor())
        m_environment->getUserFolder(out);
}

// ---------------------------------------------------------------------------
// Translation export and import

bool wcoLocManager::exportTexts(const char* languageCode, const char* path, const tvVector<tvString>& fileNames)
{
    // Checked before anything is written, so that a bad code leaves an
    // earlier export at path as it was.
    const int32_t index = getLanguageIndex(languageCode);
    if (!isEditor() || index == -1 || path == nullptr)
        return false;

    tvUniString text;
    const char16_t mark[2] = {c_byteOrderMark, 0};
    text += mark;
    tvString languageFile;
    for (wcoLocFileData* record : m_files)
    {
        if (!(record->m_prefix == "dlg"))
            continue;
        // An empty list exports every dialog file. Otherwise the names must be those of the
        // language's files, not the bare record names.
        if (!fileNames.empty())
        {
            record->getLanguageFileName(languageCode, languageFile);
            bool wanted = false;
            for (const tvString& name : fileNames)
                wanted = wanted || tvStringUtil::isEqualI(textOf(name), textOf(languageFile));
            if (!wanted)
                continue;
        }
        // Only applied texts are exported, as waiting changes are not in this list. Files without
        // entries get no header.
        const tvVector<wcoLocHashEntry*>& entries = *record->getList(index);
        if (entries.empty())
            continue;
        // The header carries the record's name and the language code, from which an import finds
        // the record and language for the keys that follow.
        wcoLocParser::writeExportHeader(textOf(record->m_name), languageCode, text);
        wcoLocParser::writeLanguageText(entries, languageCode, text);
    }
    return m_environment->writeFile(path, text.c_str(), uint64_t(text.len()) * sizeof(char16_t));
}

// Returns the number of changes queued, 0 outside the editor or for an empty file, and -1 when the
// file cannot be read or parsed. The texts take effect only when writeFiles applies them.
int32_t wcoLocManager::importTexts(const char* path)
{
    if (!isEditor())
        return 0;
    char16_t* text = nullptr;
    uint32_t units = 0;
    if (path == nullptr || !m_environment->readExternalFile(path, &text, &units))
        return -1;
    if (text == nullptr || units == 0)
    {
        if (text != nullptr)
            TV_FREE(text);
        return 0;
    }
    ImportVisitor visitor(*this);
    wcoLocParser parser(m_environment);
    // The visitor queues changes while the parser runs. Those queued before an error stay in the
    // records until discardImportedChanges removes them.
    const bool ok = parser.parseExportText(path, text, visitor);
    // Freed on both outcomes. The queued changes hold their own copies, so nothing points into the
    // buffer any more.
    TV_FREE(text);
    if (!ok)
    {
        if (!parser.getErrors().empty())
            TV_LOG_MSG("Localization import \"%s\" contains errors:\n%s", path, parser.getErrors().c_str());
        return -1;
    }
    return visitor.m_added;
}

} // namespace Tarvel
