// wcoLocFileData.cpp
#include "engine/world/worldcore/wcoLocFileData.h"

#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvStringUtil.h"
#include "engine/world/worldcore/wcoLocHashEntry.h"

#include <cstring>

namespace Tarvel
{
using CommonCore::tvString;
using CommonCore::tvVector;
namespace tvStringUtil = CommonCore::tvStringUtil;

namespace
{
// An empty and a null string compare equal here on both sides, so a null key matches a change
// stored with an empty key.
bool sameKey(const tvString& stored, const char* key)
{
    const char* text = stored.c_str() != nullptr ? stored.c_str() : "";
    return std::strcmp(text, key != nullptr ? key : "") == 0;
}
} // namespace

// Being noexcept, this may return null on failure; the new expression then yields null without
// running the constructor, so callers must check the result.
void* wcoLocPendingChange::operator new(size_t size) noexcept { return TV_ALLOC(size, "wcoLocPendingChange"); }

void wcoLocPendingChange::operator delete(void* block) noexcept
{
    if (block != nullptr)
        TV_FREE(block);
}

void* wcoLocFileData::operator new(size_t size) noexcept { return TV_ALLOC(size, "wcoLocFileData"); }

void wcoLocFileData::operator delete(void* block) noexcept
{
    if (block != nullptr)
        TV_FREE(block);
}

wcoLocFileData::wcoLocFileData(const char* name, const char* prefix, uint32_t languageCount)
    : m_name(name != nullptr ? name : ""), m_prefix(prefix != nullptr ? prefix : "")
{
    // The position in m_entries is the language index, so even a language without entries needs
    // its own empty list.
    m_entries.resize(languageCount);
}

// The vector holds raw pointers and would not free the changes itself.
wcoLocFileData::~wcoLocFileData() { clearPendingChanges(); }

tvVector<wcoLocHashEntry*>* wcoLocFileData::getList(int32_t languageIndex)
{
    if (languageIndex < 0)
        return nullptr;
    // A language added after the configured count still gets its list
    // instead of an index past the end.
    if (static_cast<uint32_t>(languageIndex) >= m_entries.size())
        m_entries.resize(static_cast<uint32_t>(languageIndex) + 1);
    // The pointer leads into m_entries, so don't keep it across a call with a higher index:
    // growing the vector can move the lists.
    return &m_entries[static_cast<uint32_t>(languageIndex)];
}

// Binary search over the half-open range from low to high. With keys A, C, E and key D, middle 1
// (C) sets low to 2, middle 2 (E) sets high to 2, and the result is 2 with found false: the place
// where D keeps the list sorted.
uint32_t wcoLocFileData::s_findPosition(const tvVector<wcoLocHashEntry*>& list, const char* key, bool& found)
{
    found = false;
    uint32_t low = 0;
    uint32_t high = list.size();
    while (low < high)
    {
        // Written this way because low + high could overflow.
        const uint32_t middle = low + (high - low) / 2;
        const int order = std::strcmp(list[middle]->getKey(), key != nullptr ? key : "");
        if (order == 0)
        {
            found = true;
            return middle;
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void wcoLocFileData::insertEntry(int32_t languageIndex, wcoLocHashEntry* entry, bool referenceLanguage)
{
    tvVector<wcoLocHashEntry*>* list = getList(languageIndex);
    if (list == nullptr || entry == nullptr)
        return;
    bool found = false;
    const uint32_t position = s_findPosition(*list, entry->getKey(), found);
    // Keys are unique within a language, so an entry already listed sits
    // exactly where its key is found.
    if (found && (*list)[position] == entry)
        return;
    // If a different entry with the same key is listed, the new one goes in front of it and both
    // stay.
    list->insert(position, entry);

    if (!referenceLanguage)
        return;
    // New keys of the file continue after the highest number in use.
    const char* key = entry->getKey();
    const char* underscore = std::strrchr(key, '_');
    // Only the part after the last underscore counts: "quest_12_3" gives 3, while "quest_",
    // "quest_b7" and "_12" are ignored.
    if (underscore == nullptr || underscore == key || underscore[1] < '0' || underscore[1] > '9')
        return;
    uint32_t number = 0;
    // The counter only rises: at 7, "quest_5" leaves it at 7, and removing entries never lowers
    // it.
    if (tvStringUtil::parseUInt(underscore + 1, number) && number > m_nextKeyIndex)
        m_nextKeyIndex = number;
}

bool wcoLocFileData::removeEntry(int32_t languageIndex, const wcoLocHashEntry* entry)
{
    tvVector<wcoLocHashEntry*>* list = getList(languageIndex);
    if (list == nullptr || entry == nullptr)
        return false;
    bool found = false;
    // Reads the entry's key, so the entry must still be alive when it is removed.
    const uint32_t position = s_findPosition(*list, entry->getKey(), found);
    if (found && (*list)[position] == entry)
    {
        list->remove(position);
        return true;
    }
    // Searches by pointer when the key lookup misses, which still finds an entry that is out of
    // key order or shares its key with another.
    for (uint32_t i = 0; i < list->size(); ++i)
    {
        if ((*list)[i] == entry)
        {
            list->remove(i);
            return true;
        }
    }
    return false;
}

void wcoLocFileData::s_makeLanguageFileName(const char* prefix, const char* name, const char* languageCode,
                                            tvString& out)
{
    // Emptied before the inputs are read, so prefix, name and languageCode must not point into
    // out. Prefix "dlg", name "quest.txt" and code "en" give "dlg_quest_en.txt".
    out = "";
    if (prefix != nullptr && *prefix != 0)
    {
        out += prefix;
        out += "_";
    }
    tvString base(name != nullptr ? name : "");
    tvStringUtil::removeExtension(base);
    if (base.c_str() != nullptr)
        out += base.c_str();
    out += "_";
    out += languageCode != nullptr ? languageCode : "";
    out += ".txt";
}

void wcoLocFileData::getLanguageFileName(const char* languageCode, tvString& out) const
{
    s_makeLanguageFileName(m_prefix.c_str(), m_name.c_str(), languageCode, out);
}

const wcoLocPendingChange* wcoLocFileData::findPendingText(const char* key, int32_t languageIndex) const
{
    // Runs from newest to oldest; testing before the decrement keeps the unsigned index from
    // wrapping, also when there are no changes.
    for (uint32_t i = m_pendingChanges.size(); i-- > 0;)
    {
        const wcoLocPendingChange* change = m_pendingChanges[i];
        // Deletions are skipped, not treated as an end: after a change and then a deletion, the
        // change is still returned. isDeletedPending tells whether the key is gone.
        if (change->m_languageIndex == languageIndex && change->m_kind != wcoLocPendingChange::eKind_Delete &&
            sameKey(change->m_key, key))
            return change;
    }
    return nullptr;
}

bool wcoLocFileData::isDeletedPending(const char* key, int32_t languageIndex) const
{
    for (uint32_t i = m_pendingChanges.size(); i-- > 0;)
    {
        const wcoLocPendingChange* change = m_pendingChanges[i];
        // The newest match decides, so a key created again after its deletion is not deleted. With
        // -2, a later change in another language also outweighs a deletion.
        if ((languageIndex == -2 || change->m_languageIndex == languageIndex) && sameKey(change->m_key, key))
            return change->m_kind == wcoLocPendingChange::eKind_Delete;
    }
    return false;
}

bool wcoLocFileData::hasPendingChanges(int32_t languageIndex) const
{
    for (const wcoLocPendingChange* change : m_pendingChanges)
    {
        if (change->m_languageIndex == languageIndex)
            return true;
    }
    return false;
}

bool wcoLocFileData::hasReferenceChange(const char* key, int32_t languageIndex) const
{
    // Sums the votes of all matching changes, not just the newest: 1, 1, 0 ends at 1 and gives
    // true, while a tie gives false. A vote of 2 counts for neither side.
    int32_t votes = 0;
    for (const wcoLocPendingChange* change : m_pendingChanges)
    {
        if (change->m_kind != wcoLocPendingChange::eKind_Change || !change->m_updateVersion ||
            change->m_languageIndex != languageIndex || !sameKey(change->m_key, key))
            continue;
        if (change->m_versionVote == 1)
            ++votes;
        else if (change->m_versionVote == 0)
            --votes;
    }
    return votes > 0;
}

void wcoLocFileData::clearPendingChanges()
{
    for (wcoLocPendingChange* change : m_pendingChanges)
        delete change;
    // Drops the pointers just freed, so the record can take new changes; results of
    // findPendingText are invalid from here on.
    m_pendingChanges.clear();
}

} // namespace Tarvel
