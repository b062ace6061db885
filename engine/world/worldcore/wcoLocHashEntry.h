// wcoLocHashEntry.h
// One localised text (wcoLocHashEntry) and the table of one language that
// orders them by hashed key (wcoLocTable). Entries come from one block pool
// shared by every table; the pool lives until the localisation manager goes,
// so no entry may outlive wcoLocHashEntry::s_destroyPool.
#pragma once

#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvIntrusiveRBTree.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvUniString.h"

#include <cstddef>
#include <cstdint>

namespace Tarvel
{
class wcoLocHashEntry : public CommonCore::tvIntrusiveRBNode
{
public:
    // Name of the block pool of entries, as memory reports show it.
    static constexpr const char* c_poolName = "DynamicallyCreatewcoLocHashEntryBlockTypes";
    // Entries the pool adds each time it runs dry: a prime near the size of
    // a small language file, so a load grows the pool a few times at most.
    static constexpr int32_t c_poolGrowth = 389;

    // Copies everything; key is stored as given (the reader lowers it first).
    // textLength counts units without a terminator. An entry read from a file
    // has languageIndex -1; one made by an edit carries its language.
    wcoLocHashEntry(const char* key, const char16_t* text, uint32_t textLength, const char* fileName,
                    const char* baseName, int32_t version, int32_t languageIndex);
    virtual ~wcoLocHashEntry();
    wcoLocHashEntry(const wcoLocHashEntry&) = delete;
    wcoLocHashEntry& operator=(const wcoLocHashEntry&) = delete;

    // A block of the pool (made on first use); null when it cannot grow, in
    // which case the new-expression yields null and constructs nothing.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    // Frees the pool; nothing while any entry still lives.
    static void s_destroyPool();

    const char* getKey() const { return m_key.c_str() != nullptr ? m_key.c_str() : ""; }
    // Re-hashes after m_key changed; only for an entry in no table.
    void rehashKey() { m_hashedKey.set(getKey()); }

    // Stored key of the table; borrows m_key's text.
    CommonCore::tvHashedCStr m_hashedKey;
    CommonCore::tvUniString m_text;
    CommonCore::tvString m_key;
    // Base name of the source file: the name of its file record.
    CommonCore::tvString m_baseName;
    // Name of the language file the entry was read from.
    CommonCore::tvString m_fileName;
    int32_t m_version;
    int32_t m_languageIndex;
};

// The texts of one language, ordered by the hashed-key order of the core
// (hash first, then text). The table owns its entries. Main thread only.
class wcoLocTable
{
public:
    wcoLocTable() = default;
    // Deletes every entry.
    ~wcoLocTable() { deleteAll(); }
    wcoLocTable(const wcoLocTable&) = delete;
    wcoLocTable& operator=(const wcoLocTable&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Takes ownership and returns true; false when the key is already held:
    // the table keeps the first entry and entry stays the caller's.
    bool insert(wcoLocHashEntry* entry);
    // Exact key (case-sensitive); null when absent.
    wcoLocHashEntry* find(const char* key) const;
    wcoLocHashEntry* find(const CommonCore::tvHashedName& key) const;
    // Unlinks entry, which becomes the caller's again.
    void remove(wcoLocHashEntry* entry);
    // Deletes every entry.
    void deleteAll();

    // Iteration in table order; null after the last entry.
    wcoLocHashEntry* first() const;
    wcoLocHashEntry* next(const wcoLocHashEntry* entry) const;
    uint32_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

private:
    wcoLocHashEntry* toEntry(CommonCore::tvIntrusiveRBNode* node) const
    {
        return node == nullptr || m_tree.isSentinel(node) ? nullptr : static_cast<wcoLocHashEntry*>(node);
    }

    CommonCore::tvIntrusiveRBTree m_tree;
    uint32_t m_count = 0;
};

} // namespace Tarvel
