// wcoLocHashEntry.cpp
#include "engine/world/worldcore/wcoLocHashEntry.h"

#include "common/commoncore/tvMemory.h"
#include "scenegraph/os/PSSGFreeList.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <new>

namespace Tarvel
{
namespace
{
// Keeps localised texts in blocks of one shared pool and orders them in a red-black tree per
// table. The first operator new makes the pool, and s_destroyPool frees it once s_liveCount, moved
// by the constructor and destructor, is back at 0. Tables link entries through the node inside
// each entry, so a pointer from find or first stays usable until that entry is deleted.
PSSG::PFreeList* s_pool = nullptr;
// Entries alive; the pool may only go once this is 0.
uint32_t s_liveCount = 0;
} // namespace

wcoLocHashEntry::wcoLocHashEntry(const char* key, const char16_t* text, uint32_t textLength, const char* fileName,
                                 const char* baseName, int32_t version, int32_t languageIndex)
    : m_key(key), m_baseName(baseName), m_fileName(fileName), m_version(version), m_languageIndex(languageIndex)
{
    // An empty text is still a text: keep a lone terminator rather than null.
    if (text != nullptr)
        m_text.copy(text, textLength);
    else
        m_text = u"";
    // m_hashedKey borrows the text of m_key and is declared before it, so it cannot be set in the
    // initialiser list; it is hashed here, once m_key holds its copy.
    rehashKey();
    ++s_liveCount;
}

wcoLocHashEntry::~wcoLocHashEntry() { --s_liveCount; }

void* wcoLocHashEntry::operator new(size_t size) noexcept
{
    // Blocks are sized for wcoLocHashEntry itself, so a larger derived class gets null instead of
    // writing past its block.
    if (size > sizeof(wcoLocHashEntry))
        return nullptr;
    if (s_pool == nullptr)
    {
        const char* const why = "the pool of localisation entries lives until it is released empty";
        PSSG::PKeptMemoryScope kept(why);
        void* memory = TV_ALLOC(sizeof(PSSG::PFreeList), "wcoLocHashEntryPool");
        if (memory == nullptr)
            return nullptr;
        s_pool =
            ::new (memory) PSSG::PFreeList(static_cast<int32_t>(sizeof(wcoLocHashEntry)), c_poolGrowth, c_poolName, 0);
        s_pool->keepRunsFor(why);
    }
    return s_pool->allocate();
}

void wcoLocHashEntry::operator delete(void* block) noexcept
{
    if (block != nullptr && s_pool != nullptr)
        s_pool->free(block);
}

void wcoLocHashEntry::s_destroyPool()
{
    // Another owner's entries (a second manager, a caller's own table) would
    // be left pointing into freed runs: keep the pool until they are gone.
    if (s_pool == nullptr || s_liveCount != 0)
        return;
    // Placement new built the pool in raw memory, so its destructor and the release of that memory
    // are separate steps. Clearing s_pool lets the next operator new build a fresh one.
    s_pool->~PFreeList();
    TV_FREE(s_pool);
    s_pool = nullptr;
}

// ---------------------------------------------------------------------------

void* wcoLocTable::operator new(size_t size) noexcept { return TV_ALLOC(size, "wcoLocTable"); }

void wcoLocTable::operator delete(void* block) noexcept
{
    if (block != nullptr)
        TV_FREE(block);
}

bool wcoLocTable::insert(wcoLocHashEntry* entry)
{
    if (entry == nullptr)
        return false;
    const CommonCore::tvHashedCStr& key = entry->m_hashedKey;
    const bool inserted = m_tree.insert(
        entry, [&key](const CommonCore::tvIntrusiveRBNode* node)
        { return CommonCore::tvCompareHashedKeys(key, static_cast<const wcoLocHashEntry*>(node)->m_hashedKey); });
    if (inserted)
        ++m_count;
    return inserted;
}

wcoLocHashEntry* wcoLocTable::find(const CommonCore::tvHashedName& key) const
{
    return toEntry(m_tree.find(
        [&key](const CommonCore::tvIntrusiveRBNode* node)
        { return CommonCore::tvCompareHashedKeys(key, static_cast<const wcoLocHashEntry*>(node)->m_hashedKey); }));
}

wcoLocHashEntry* wcoLocTable::find(const char* key) const
{
    if (key == nullptr)
        return nullptr;
    return find(CommonCore::tvHashedName(key));
}

void wcoLocTable::remove(wcoLocHashEntry* entry)
{
    // An entry in no tree is ignored, so m_count drops only when a node is really erased.
    if (entry == nullptr || !entry->isLinked())
        return;
    m_tree.erase(entry);
    --m_count;
}

void wcoLocTable::deleteAll()
{
    while (!m_tree.empty())
    {
        // The tree node is part of the entry, so it must be unlinked before the delete frees it.
        // Taking the root each time avoids keeping a next pointer across the erase.
        wcoLocHashEntry* entry = static_cast<wcoLocHashEntry*>(m_tree.getRoot());
        m_tree.erase(entry);
        delete entry;
    }
    m_count = 0;
}

wcoLocHashEntry* wcoLocTable::first() const { return toEntry(m_tree.first()); }

wcoLocHashEntry* wcoLocTable::next(const wcoLocHashEntry* entry) const
{
    if (entry == nullptr)
        return nullptr;
    return toEntry(m_tree.next(const_cast<wcoLocHashEntry*>(entry)));
}

} // namespace Tarvel
