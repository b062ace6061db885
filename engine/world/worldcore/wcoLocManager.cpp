// wcoLocManager.cpp
#include "engine/world/worldcore/wcoLocManager.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvMemory.h"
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

// Serves localised texts per language and tracks, per source file, which entries belong to it and
// which edits are pending. m_languages and m_tables run in parallel by language index; a table
// owns its entries, while the records in m_files only hold lists of pointers into them. A lookup
// can consult pending changes in the records first, then the table, and falls back to the key
// itself as text. Whenever a table is replaced, rebuildFileLists has to follow for that language
// before its lists are read again.
wcoLocManager* wcoLocManager::s_instance = nullptr;

// Literals, so that the message box's format checking sees them.
#define LOC_LOAD_FAILED_MESSAGE                                                                                        \
    "Lang \"%s\" could not load properly, check your log file to find how to correct the errors."
#define LOC_RELOAD_FAILED_MESSAGE LOC_LOAD_FAILED_MESSAGE "\nChanges were not saved, but are kept for current session."

namespace
{
// Date and time order per language; the first row (no code) serves every
// language without a row of its own.
const struct
{
    const char* m_code;
    uint32_t m_dateFormat;
    uint32_t m_timeFormat;
} c_formatRows[wcoLocManager::c_formatCount] = {
    {"", 0, 1}, {"eng", 1, 0}, {"fra", 0, 1}, {"ger", 0, 1}, {"ita", 0, 1}, {"spa", 0, 1}, {"jpn", 2, 1},
};

bool hasExtensionI(const char* name, const char* extension)
{
    const char* found = tvStringUtil::getExtension(name);
    return found != nullptr && tvStringUtil::isEqualI(found, extension);
}

bool endsWithFemaleSuffix(const char* key)
{
    // The length test comes first because the length is unsigned: for a one-letter key, length - 2
    // would wrap to a huge index. The match is case-sensitive, so "#hello_f" counts and "#hello_F"
    // does not.
    const uint32_t length = tvStringUtil::length(key);
    return length >= 2 && key[length - 2] == '_' && key[length - 1] == 'f';
}

// The language file name of a file that has no record yet: dialog graphs
// (".kdg") write theirs with the dialog prefix.
void languageFileNameOf(const char* fileName, const char* languageCode, tvString& out)
{
    wcoLocFileData::s_makeLanguageFileName(hasExtensionI(fileName, "kdg") ? "dlg" : "", fileName, languageCode, out);
}
} // namespace

// ---------------------------------------------------------------------------
// wcoLangID

void wcoLangID::set(const char* text)
{
    // i runs on from the first loop into the second, which zeroes the rest, so m_code is
    // terminated whatever comes in. "en" gives e, n, 0, 0; a longer text keeps its first three
    // letters; null gives an empty code.
    uint32_t i = 0;
    for (; text != nullptr && i < 3 && text[i] != 0; ++i)
        m_code[i] = text[i];
    for (; i < 4; ++i)
        m_code[i] = 0;
}

bool wcoLangID::operator==(const wcoLangID& other) const { return std::strcmp(m_code, other.m_code) == 0; }

bool wcoLangID::equalsI(const wcoLangID& other) const { return tvStringUtil::isEqualI(m_code, other.m_code); }

// ---------------------------------------------------------------------------
// Life cycle

wcoLocManager* wcoLocManager::s_create()
{
    // operator new is noexcept, so a failed allocation leaves s_instance null and the caller gets
    // null; a later call tries again. Once an instance exists, further calls return the same one.
    if (s_instance == nullptr)
        s_instance = new wcoLocManager();
    return s_instance;
}

void wcoLocManager::s_destroy()
{
    delete s_instance;
    s_instance = nullptr;
}

void* wcoLocManager::operator new(size_t size) noexcept { return TV_ALLOC(size, "wcoLocManager"); }

void wcoLocManager::operator delete(void* block) noexcept
{
    if (block != nullptr)
        TV_FREE(block);
}

wcoLocManager::wcoLocManager() : m_defaultEnvironment(this), m_environment(&m_defaultEnvironment)
{
    // The constant rows are copied into the instance in the same order, so m_formats[0] is the row
    // without a code that getDateTimeFormat falls back to.
    for (uint32_t i = 0; i < c_formatCount; ++i)
    {
        m_formats[i].m_code.set(c_formatRows[i].m_code);
        m_formats[i].m_format.m_dateFormat = c_formatRows[i].m_dateFormat;
        m_formats[i].m_format.m_timeFormat = c_formatRows[i].m_timeFormat;
    }
}

wcoLocManager::~wcoLocManager()
{
    // Records first: their lists point into the tables.
    for (wcoLocFileData* record : m_files)
        delete record;
    m_files.clear();
    for (wcoLocTable* table : m_tables)
        s_deleteTable(table);
    m_tables.clear();
    m_currentTable = nullptr;
    // This must come last: s_destroyPool does nothing while an entry lives, and the tables deleted
    // above own the entries.
    wcoLocHashEntry::s_destroyPool();
}

void wcoLocManager::onEvent(int32_t kind, const char* name)
{
    (void)kind;
    (void)name;
}

void wcoLocManager::setEnvironment(wcoLocEnvironment* environment)
{
    // Null brings back the built-in environment, so m_environment is never null and loadTable and
    // reloadLanguages use it without a test.
    m_environment = environment != nullptr ? environment : &m_defaultEnvironment;
}

void wcoLocManager::s_deleteTable(wcoLocTable* table) { delete table; }

wcoLocTable* wcoLocManager::loadTable(int32_t languageIndex)
{
    wcoLocTable* table = new wcoLocTable();
    if (table == nullptr)
        return nullptr;
    wcoLocParser parser(m_environment);
    // A failed load deletes the new table with whatever entries it had already received. The
    // caller sees either a complete table or null, and the table in m_tables is not touched here.
    if (!parser.loadLanguage(languageIndex, table))
    {
        s_deleteTable(table);
        return nullptr;
    }
    return table;
}

// ---------------------------------------------------------------------------
// Languages

bool wcoLocManager::addLanguage(const char* code, bool makeCurrent, bool load)
{
    // A wcoLangID holds three letters, so a longer code is refused rather than cut to one that
    // might collide with another language. The duplicate test is case-sensitive: "ENG" can be
    // added beside "eng".
    if (code == nullptr || *code == 0 || std::strlen(code) > 3 || getLanguageIndex(code) != -1)
        return false;
    wcoLocTable* table = nullptr;
    if (!load)
    {
        // The empty table is made before the language is registered, so running out of memory here
        // leaves both lists as they were.
        table = new wcoLocTable();
        if (table == nullptr)
            return false;
    }
    m_languages.push_back(wcoLangID(code));
    const int32_t index = static_cast<int32_t>(m_languages.size()) - 1;
    // Fills gaps with null so that the push_back below puts the table at its language's index.
    // With two languages and one table before the call, index is 2: one null goes in at 1 and the
    // new table lands at 2.
    while (m_tables.size() < static_cast<uint32_t>(index))
        m_tables.push_back(nullptr);
    if (load)
    {
        // A failed load is reported but does not undo the language: it stays registered with a
        // null table, the function still returns true, and a later reloadLanguages can fill the
        // table in.
        table = loadTable(index);
        if (table == nullptr)
            CommonCore::TV_EDITOR_MESSAGE_BOX(CommonCore::tvMessageBoxButtons_Ok, CommonCore::tvMessageBoxIcon_Warning,
                                              LOC_LOAD_FAILED_MESSAGE,
                                              m_languages[static_cast<uint32_t>(index)].c_str());
    }
    m_tables.push_back(table);
    // Needs the table already in m_tables, because setCurrentLanguage caches the pointer it gets
    // from getTable.
    if (makeCurrent)
        setCurrentLanguage(code);
    rebuildFileLists(index);
    return true;
}

bool wcoLocManager::setCurrentLanguage(const char* code)
{
    const int32_t index = getLanguageIndex(code);
    if (index == -1)
        return false;
    // Index, code and table pointer describe the same language and change together. An unknown
    // code returned above, so the previous language stays current in that case.
    m_currentIndex = index;
    m_currentCode = m_languages[static_cast<uint32_t>(index)];
    m_currentTable = getTable(index);
    return true;
}

wcoLangID wcoLocManager::getCurrentLanguage() const { return m_currentIndex == -1 ? wcoLangID() : m_currentCode; }

const char* wcoLocManager::getLangByIndex(int32_t index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= m_languages.size())
        return nullptr;
    return m_languages[static_cast<uint32_t>(index)].c_str();
}

void wcoLocManager::getLanguageCodes(tvVector<tvString>& out) const
{
    for (const wcoLangID& code : m_languages)
        out.push_back(tvString(code.c_str()));
}

int32_t wcoLocManager::getLanguageIndex(const wcoLangID& code) const
{
    for (uint32_t i = 0; i < m_languages.size(); ++i)
    {
        if (m_languages[i] == code)
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t wcoLocManager::getLanguageIndex(const char* code) const
{
    // Compared as text, so that a longer text does not match its first three
    // letters.
    if (code == nullptr)
        return -1;
    for (uint32_t i = 0; i < m_languages.size(); ++i)
    {
        if (std::strcmp(m_languages[i].c_str(), code) == 0)
            return static_cast<int32_t>(i);
    }
    return -1;
}

CommonCore::tvDateTimeFormat wcoLocManager::getDateTimeFormat() const
{
    const wcoLangID current = getCurrentLanguage();
    // "eng" in any case finds its own row and gets date format 1 and time format 0. A code without
    // a row, such as "pol", leaves the loop and gets row 0, with formats 0 and 1.
    for (const wcoLangFormat& row : m_formats)
    {
        if (row.m_code.equalsI(current))
            return row.m_format;
    }
    return m_formats[0].m_format;
}

wcoLocTable* wcoLocManager::getTable(int32_t languageIndex) const
{
    // Also answers -1, the index of no language, with null. A valid index can give null too, when
    // that language never loaded, so callers must test the result.
    if (languageIndex < 0 || static_cast<uint32_t>(languageIndex) >= m_tables.size())
        return nullptr;
    return m_tables[static_cast<uint32_t>(languageIndex)];
}

// ---------------------------------------------------------------------------
// Lookups

wcoLocHashEntry* wcoLocManager::findEntry(int32_t languageIndex, const char* key) const
{
    const wcoLocTable* table = getTable(languageIndex);
    if (table == nullptr || key == nullptr || *key == 0)
        return nullptr;
    // Stored keys were lowered by the reader and the table compares case-sensitively, so the
    // search uses a lowered copy; the caller's key is left alone. The extra unit of the buffer
    // holds the terminator.
    char lowered[c_maxKeyLength + 1];
    tvStringUtil::copyLimited(lowered, sizeof(lowered), key, c_maxKeyLength);
    tvStringUtil::toLower(lowered);
    if (wcoLocHashEntry* entry = table->find(lowered))
        return entry;
    tvString second;
    second.format("%s_V2", lowered);
    return table->find(second.c_str());
}

wcoLocHashEntry* wcoLocManager::findReferenceEntry(const char* key) const
{
    if (key == nullptr)
        return nullptr;
    const int32_t reference = getReferenceLanguageIndex();
    // A female text has no reference of its own: "#hello_f" is looked up as "#hello" in the
    // reference language, so both forms are measured against the same version.
    if (!endsWithFemaleSuffix(key))
        return findEntry(reference, key);
    tvString male;
    s_getFormatedMaleLocKey(key, male);
    return findEntry(reference, male.c_str());
}

int32_t wcoLocManager::getReferenceVersion(const char* key) const
{
    const wcoLocHashEntry* entry = findReferenceEntry(key);
    return entry != nullptr ? entry->m_version : -1;
}

const wcoLocPendingChange* wcoLocManager::findPendingTextInAll(const char* key, int32_t languageIndex,
                                                               wcoLocFileData** record) const
{
    for (wcoLocFileData* file : m_files)
    {
        // The first record in m_files order that has a pending text wins. *record is written only
        // on a hit, so callers set it to null beforehand.
        if (const wcoLocPendingChange* change = file->findPendingText(key, languageIndex))
        {
            if (record != nullptr)
                *record = file;
            return change;
        }
    }
    return nullptr;
}

wcoLocFileData* wcoLocManager::takeRecordForKey(const char* fileName, const char* key, int32_t languageIndex)
{
    // Tries the record of that name first, then the files the key's own entry was read from, and
    // only then makes up a language file name from fileName. The second step keeps an existing
    // text tied to its real source file. A lookup through here can therefore add a record to
    // m_files.
    if (wcoLocFileData* record = findFileData(fileName))
        return record;
    if (const wcoLocHashEntry* entry = findEntry(languageIndex, key))
        return createFileData(entry->m_fileName.c_str(), entry->m_baseName.c_str());
    tvString languageFile;
    const char* code = getLangByIndex(languageIndex);
    languageFileNameOf(fileName, code != nullptr ? code : "", languageFile);
    return createFileData(languageFile.c_str(), fileName);
}

wcoLocFileData* wcoLocManager::takeRecord(const char* fileName, const char* languageCode)
{
    if (fileName == nullptr)
        return nullptr;
    tvString languageFile;
    languageFileNameOf(fileName, languageCode != nullptr ? languageCode : "", languageFile);
    return findOrCreateFileData(languageFile.c_str(), fileName);
}

const tvUniString* wcoLocManager::missingText(const char* key)
{
    // The slots are used in turn, so a returned pointer keeps its text until c_missingTextCount
    // further misses have come round to the same slot. This lets several missing texts be used
    // side by side, but a caller who wants to keep one must copy it.
    m_missingIndex = (m_missingIndex + 1) % c_missingTextCount;
    tvUniString& slot = m_missingTexts[m_missingIndex];
    // The key itself becomes the visible text, which makes a missing translation easy to spot; a
    // null or unconvertible key shows as empty.
    if (key == nullptr || !tvStringUtil::stringToUni(key, slot))
        slot = u"";
    return &slot;
}

const tvUniString* wcoLocManager::getText(const char* key, bool* found, bool usePending, const char* fileName,
                                          int32_t languageIndex)
{
    if (found != nullptr)
        *found = false;
    if (key != nullptr && languageIndex != -1)
    {
        const wcoLocPendingChange* change = nullptr;
        // The order decides what the caller sees: a pending text of any record, then one of the
        // named file's record, then the loaded text. The named file is consulted even when
        // usePending is false. Results point into a record or a table rather than to a copy, so a
        // table text must not be kept across reloadLanguages, which deletes the old table.
        if (usePending)
            change = findPendingTextInAll(key, languageIndex, nullptr);
        if (change == nullptr && fileName != nullptr)
        {
            if (wcoLocFileData* record = takeRecordForKey(fileName, key, languageIndex))
                change = record->findPendingText(key, languageIndex);
        }
        if (change != nullptr)
        {
            if (found != nullptr)
                *found = true;
            return &change->m_text;
        }
        if (const wcoLocHashEntry* entry = findEntry(languageIndex, key))
        {
            if (found != nullptr)
                *found = true;
            return &entry->m_text;
        }
    }
    // Reached with a null key, with language index -1 and when nothing matched. The result is
    // never null, so callers tell a miss by found, not by the pointer.
    return missingText(key);
}

const tvUniString* wcoLocManager::getText(const char* key, bool* found, bool usePending, const char* fileName)
{
    return getText(key, found, usePending, fileName, m_currentIndex);
}

const tvUniString* wcoLocManager::getText(const char* key, const char* languageCode, bool* found, bool usePending,
                                          const char* fileName)
{
    int32_t index = getLanguageIndex(languageCode);
    // A null or unknown code falls back to the current language here, whereas isExistingId answers
    // false for an unknown code and uses the current language only for null.
    if (index == -1)
        index = m_currentIndex;
    return getText(key, found, usePending, fileName, index);
}

bool wcoLocManager::isExistingId(const char* key, bool searchPending, const char* fileName, const char* languageCode,
                                 bool ignoreDeletion)
{
    const int32_t index = languageCode != nullptr ? getLanguageIndex(languageCode) : m_currentIndex;
    if (key == nullptr || index == -1)
        return false;
    if (searchPending)
    {
        wcoLocFileData* record = nullptr;
        // A hit has set record, so it can be used without a test. Without a hit the loaded table
        // decides at the end.
        if (findPendingTextInAll(key, index, &record) != nullptr)
            return ignoreDeletion || !record->isDeletedPending(key, index);
    }
    else if (fileName != nullptr)
    {
        wcoLocFileData* record = findFileData(fileName);
        if (record == nullptr)
        {
            tvString languageFile;
            languageFileNameOf(fileName, getLangByIndex(index), languageFile);
            record = createFileData(languageFile.c_str(), fileName);
        }
        if (record == nullptr)
            return false;
        // The deletion is tested before the pending text and before the table, since a key marked
        // for deletion may still be present in both.
        if (!ignoreDeletion && record->isDeletedPending(key, index))
            return false;
        if (record->findPendingText(key, index) != nullptr)
            return true;
    }
    return findEntry(index, key) != nullptr;
}

bool wcoLocManager::getNoteText(const char* key, const char* languageCode, tvUniString& out) const
{
    // Cleared before any test, so a false return leaves an empty text rather than the caller's old
    // one.
    out.destroy();
    const int32_t index = languageCode != nullptr ? getLanguageIndex(languageCode) : m_currentIndex;
    if (index == -1 || key == nullptr || key[0] != '#')
        return false;
    tvString noteKey;
    // The note of a text is an entry of its own: key + 1 skips the '#', so "#hello" becomes
    // "#note_hello". Keys without a leading '#' have no note.
    noteKey.format("#%s_%s", "note", key + 1);
    const wcoLocHashEntry* entry = findEntry(index, noteKey.c_str());
    if (entry == nullptr)
        return false;
    out = entry->m_text;
    return true;
}

void wcoLocManager::getKeys(const char* fileName, const char* languageCode, tvVector<tvString>& out)
{
    wcoLocFileData* record = findFileData(fileName);
    const int32_t index = getLanguageIndex(languageCode);
    if (record == nullptr || index == -1)
        return;
    // Keys are appended in the order of the record's list; out is not cleared, so one vector can
    // gather the keys of several files.
    for (const wcoLocHashEntry* entry : *record->getList(index))
    {
        // A deletion in any language hides the key until it is saved.
        if (!record->isDeletedPending(entry->getKey(), -2))
            out.push_back(entry->m_key);
    }
}

void wcoLocManager::getTextsOfAllLanguages(const char* key, const tvVector<bool>& wanted, tvVector<tvUniString>& texts,
                                           tvVector<int32_t>& versions, tvVector<bool>& changed, bool usePending,
                                           const char* fileName)
{
    // The position in wanted is the language index, and the three outputs get the same length.
    // They are filled with defaults first, so a null key, an unwanted language or an early return
    // still leaves a value at each position: empty text, version -1, not changed.
    const uint32_t count = wanted.size();
    texts.resize(count);
    versions.resize(count);
    changed.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        texts[i] = u"";
        versions[i] = -1;
        changed[i] = false;
    }
    if (key == nullptr)
        return;

    for (uint32_t i = 0; i < count; ++i)
    {
        if (!wanted[i])
            continue;
        const int32_t index = static_cast<int32_t>(i);
        wcoLocFileData* record = nullptr;
        const wcoLocPendingChange* change = nullptr;
        if (usePending)
        {
            change = findPendingTextInAll(key, index, &record);
        }
        else if (fileName != nullptr)
        {
            record = takeRecordForKey(fileName, key, index);
            if (record == nullptr)
                return;
            change = record->findPendingText(key, index);
        }
        wcoLocHashEntry* entry = findEntry(index, key);
        if (change != nullptr)
        {
            texts[i] = change->m_text;
            // The text is the pending one but the version is that of the loaded entry, so a key
            // that exists only as a pending change reports -1.
            versions[i] = entry != nullptr ? entry->m_version : -1;
            // record is set here: both branches above that can yield a change also yield the
            // record it belongs to.
            changed[i] = record->hasReferenceChange(key, index);
            continue;
        }
        if (entry == nullptr)
            continue;
        texts[i] = entry->m_text;
        versions[i] = entry->m_version;
        // With usePending, record is still null at this point because no pending text was found,
        // so this step serves only calls that named a file. It makes sure the entry is in that
        // record's list before the change state is read.
        if (record != nullptr)
        {
            insertIntoFileList(record, index, entry);
            changed[i] = record->hasReferenceChange(key, index);
        }
    }
}

void wcoLocManager::s_getFormatedFemaleLocKey(const char* key, tvString& out)
{
    out = key != nullptr ? key : "";
    out += "_f";
}

void wcoLocManager::s_getFormatedMaleLocKey(const char* key, tvString& out)
{
    if (!endsWithFemaleSuffix(key))
    {
        out = "";
        return;
    }
    // Drops the two units of "_f": "#hello_f" has length 8, so the first 6 are copied and give
    // "#hello". A key without the suffix gave an empty text above.
    out.copy(key, tvStringUtil::length(key) - 2);
}

// ---------------------------------------------------------------------------
// Records

wcoLocFileData* wcoLocManager::findFileData(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // createFileData lowers names and strips the extension in the same way, so both sides of the
    // comparison have one form: "Intro.KDG" finds the record "intro". A name compared without
    // these steps would miss it.
    tvString wanted(name);
    tvStringUtil::toLower(wanted);
    tvStringUtil::removeExtension(wanted);
    const char* wantedText = wanted.c_str() != nullptr ? wanted.c_str() : "";
    for (wcoLocFileData* record : m_files)
    {
        const char* recordName = record->m_name.c_str() != nullptr ? record->m_name.c_str() : "";
        if (std::strcmp(recordName, wantedText) != 0)
            continue;
        // The editor names dialog graphs by their file; their texts are
        // dialog texts even when the record came from elsewhere.
        if (CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor && record->m_prefix.empty() &&
            hasExtensionI(name, "kdg"))
            record->m_prefix = "dlg";
        return record;
    }
    return nullptr;
}

wcoLocFileData* wcoLocManager::createFileData(const char* fileName, const char* baseName)
{
    tvString name(baseName != nullptr ? baseName : "");
    tvStringUtil::toLower(name);
    tvStringUtil::removeExtension(name);
    tvString lowerFile(fileName != nullptr ? fileName : "");
    tvStringUtil::toLower(lowerFile);
    // Either sign is enough: a language file whose name starts with "dlg", or a dialog graph as
    // source. The test uses the lowered file name, so "DLG_intro" counts as well.
    const bool dialog = lowerFile.startWith("dlg") || hasExtensionI(baseName, "kdg");
    // The larger number is taken so that the record has a list for each language registered now
    // and for those still expected: with m_languageCount 5 and two languages added, it gets five.
    const uint32_t lists = m_languageCount > m_languages.size() ? m_languageCount : m_languages.size();
    wcoLocFileData* record = new wcoLocFileData(name.c_str(), dialog ? "dlg" : "", lists);
    // No search for an existing record is made here. Since findFileData returns the first match, a
    // second record of the same name would stay hidden behind the first; findOrCreateFileData
    // searches before it creates.
    if (record != nullptr)
        m_files.push_back(record);
    return record;
}

wcoLocFileData* wcoLocManager::findOrCreateFileData(const char* fileName, const char* baseName)
{
    // Only baseName identifies a record; fileName matters just for a new one, where it helps to
    // decide on the dialog prefix.
    if (wcoLocFileData* record = findFileData(baseName))
        return record;
    return createFileData(fileName, baseName);
}

void wcoLocManager::insertIntoFileList(wcoLocFileData* record, int32_t languageIndex, wcoLocHashEntry* entry)
{
    if (record != nullptr)
        record->insertEntry(languageIndex, entry, languageIndex == getReferenceLanguageIndex());
}

// ---------------------------------------------------------------------------
// Maintenance

void wcoLocManager::rebuildFileLists(int32_t languageIndex)
{
    const char* code = getLangByIndex(languageIndex);
    if (code == nullptr)
        return;
    const bool reference = languageIndex == getReferenceLanguageIndex();
    for (wcoLocFileData* record : m_files)
    {
        // The warning does not stop the rebuild. Only the entry list is cleared below; the pending
        // changes are not touched in this function.
        if (record->hasPendingChanges(languageIndex))
        {
            const char* name = record->m_name.c_str() != nullptr ? record->m_name.c_str() : "";
            CommonCore::TV_EDITOR_MESSAGE_BOX(
                CommonCore::tvMessageBoxButtons_Ok, CommonCore::tvMessageBoxIcon_Warning,
                "%s : this file still has pending changes. Save it or you may lose your work.\n\n\t\t\t\tNote that if "
                "the loc file (dlg_%s_%s.txt) was changed outside of the editor while changes were not saved, the "
                "operation can cause unexpected behaviour.",
                name, name, code);
        }
        // Clearing comes before the table is fetched, so a language without a table ends up with
        // empty lists. After a reload these pointers refer to deleted entries and must not be
        // followed, only dropped.
        record->getList(languageIndex)->clear();
        if (reference)
            record->m_nextKeyIndex = 0;
    }

    const wcoLocTable* table = getTable(languageIndex);
    if (table == nullptr)
        return;
    // Entries arrive in hash order, but the files of one language come in
    // runs: remember the last record to spare most of the name searches.
    wcoLocFileData* last = nullptr;
    for (wcoLocHashEntry* entry = table->first(); entry != nullptr; entry = table->next(entry))
    {
        wcoLocFileData* record = last;
        // This quick comparison takes the base name as it stands, while record names are lowered
        // and have no extension. A difference in form only costs a search, because findFileData
        // brings the name into the common form.
        if (record == nullptr || !(record->m_name == entry->m_baseName.c_str()))
            record = findFileData(entry->m_baseName.c_str());
        if (record == nullptr)
            record = createFileData(entry->m_fileName.c_str(), entry->m_baseName.c_str());
        if (record == nullptr)
            continue;
        insertIntoFileList(record, languageIndex, entry);
        last = record;
    }
}

void wcoLocManager::checkFileLists(int32_t languageIndex, const char* step)
{
    // A negative index checks all languages; index 2 gives first 2 and end 3, so just that one.
    // The loop also stops at the number of languages, which covers an index that is too high.
    const uint32_t first = languageIndex < 0 ? 0 : static_cast<uint32_t>(languageIndex);
    const uint32_t end = languageIndex < 0 ? m_languages.size() : first + 1;
    for (uint32_t i = first; i < end && i < m_languages.size(); ++i)
    {
        const int32_t index = static_cast<int32_t>(i);
        const wcoLocTable* table = getTable(index);
        if (table == nullptr)
            continue;
        for (wcoLocFileData* record : m_files)
        {
            // Counts the table entries that name this record and compares the number with its
            // list. Only the numbers are compared, not the pointers. The whole table is walked
            // once per record, so the cost grows with records times entries.
            uint32_t count = 0;
            for (const wcoLocHashEntry* entry = table->first(); entry != nullptr; entry = table->next(entry))
                count += record->m_name == entry->m_baseName.c_str() ? 1 : 0;
            if (count == record->getList(index)->size())
                continue;
            CommonCore::TV_EDITOR_MESSAGE_BOX(
                CommonCore::tvMessageBoxButtons_Ok, CommonCore::tvMessageBoxIcon_Warning,
                "LocManager detected an error\n\t\t\t\t\n\t\t\t\tLanguage : %s\n\t\t\t\tStep : %s\n\t\t\t\t\n\t\t\t\t"
                "Files data are not consistent with current loc database.\n\t\t\t\tA sync operation will be done "
                "immediately.\n\t\t\t\tYour changes will NOT be lost.",
                m_languages[i].c_str(), step != nullptr ? step : "");
            rebuildFileLists(index);
            // One rebuild renews the lists of all records for this language, so the others need no
            // check. Leaving the loop is also required: the rebuild may add records to m_files,
            // which would invalidate the iteration running over it.
            break;
        }
    }
}

void wcoLocManager::reloadLanguages()
{
    // Each skip swallows one call: with m_reloadSkips at 2, the next two calls return at once and
    // the third reloads.
    if (m_reloadSkips > 0)
    {
        --m_reloadSkips;
        return;
    }
    // The language is remembered by code, and m_currentTable is looked up anew at the end, because
    // the table it points to may be deleted in the loop below.
    const wcoLangID remembered = getCurrentLanguage();
    // Brings m_tables to the length of m_languages from either side, deleting surplus tables, so
    // that m_tables[i] exists for every language in the loop.
    while (m_tables.size() > m_languages.size())
    {
        s_deleteTable(m_tables.back());
        m_tables.pop_back();
    }
    while (m_tables.size() < m_languages.size())
        m_tables.push_back(nullptr);
    m_environment->refreshFiles();

    for (uint32_t i = 0; i < m_languages.size(); ++i)
    {
        const int32_t index = static_cast<int32_t>(i);
        // The new table is loaded completely before the old one goes. If loading fails, the old
        // table stays in use, and the message depends on whether there was one to keep.
        wcoLocTable* table = loadTable(index);
        if (table != nullptr)
        {
            // The records still point at the old entries: rebuild below
            // before anything looks at them.
            s_deleteTable(m_tables[i]);
            m_tables[i] = table;
        }
        else
        {
            if (m_tables[i] != nullptr)
                CommonCore::TV_EDITOR_MESSAGE_BOX(CommonCore::tvMessageBoxButtons_Ok,
                                                  CommonCore::tvMessageBoxIcon_Warning, LOC_RELOAD_FAILED_MESSAGE,
                                                  m_languages[i].c_str());
            else
                CommonCore::TV_EDITOR_MESSAGE_BOX(CommonCore::tvMessageBoxButtons_Ok,
                                                  CommonCore::tvMessageBoxIcon_Warning, LOC_LOAD_FAILED_MESSAGE,
                                                  m_languages[i].c_str());
        }
        // Runs after a failed load too, where it refills the lists from the table that was kept,
        // or leaves them empty if there is none.
        rebuildFileLists(index);
    }

    // Setting the language again refreshes m_currentTable with the new pointer. If no language was
    // current, or its code is no longer known, all three fields return to the state of no language
    // together.
    if (remembered.isEmpty() || !setCurrentLanguage(remembered.c_str()))
    {
        m_currentIndex = -1;
        m_currentCode = wcoLangID();
        m_currentTable = nullptr;
    }
}

} // namespace Tarvel
