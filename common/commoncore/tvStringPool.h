// tvStringPool.h
// Interns 8-bit texts: each distinct text is stored once, owned by the pool,
// and known by a stable pointer and a dense index (the n-th distinct text
// added gets index n - 1). Pointers handed out stay valid and unmoved until
// clear or destruction; one thread at a time may use a pool.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvHashedName.h"
#include "common/commoncore/tvIntrusiveRBTree.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace CommonCore
{
// One interned text: its tree links, its key and its index. Entries live in
// the pool's fixed blocks and never move.
struct tvStringPoolEntry : tvIntrusiveRBNode
{
    // Hash of the text and the pool's copy of it.
    tvHashedCStr m_key;
    // Block number x 100 + slot in the block.
    int32_t m_index;
};

class TV_EXPORT tvStringPool
{
public:
    // Entries per block. Blocks are never resized, so tree links and text
    // pointers stay put while the pool grows.
    static constexpr uint32_t BLOCK_CAPACITY = 100;

    // A fixed array of entries; block k holds the indexes 100k to 100k + 99.
    struct tvSStringPoolBlock
    {
        // BLOCK_CAPACITY entries from memoryAlloc, owned by the pool.
        tvStringPoolEntry* m_entries;
        // Entries in use, from the start of the array.
        uint32_t m_used;
        // Always BLOCK_CAPACITY.
        uint32_t m_capacity;
    };

    tvStringPool() = default;
    // Clears the pool, freeing every text through this class's freeText. A
    // derived pool that overrides freeText must clear in its own destructor,
    // while its override can still be called.
    virtual ~tvStringPool();
    // Entries point into the pool's own tree: no copies.
    tvStringPool(const tvStringPool&) = delete;
    tvStringPool& operator=(const tvStringPool&) = delete;

    // Storage for one text of size bytes (terminator included); null when
    // none can be had.
    virtual char* allocateText(uint32_t size);
    // Gives back storage from allocateText; null is ignored.
    virtual void freeText(char* text);

    // The pool's copy of text, interned on first sight; writes its index to
    // index when given. Null, adding nothing and leaving index untouched, for
    // a null text or when allocateText fails.
    const char* addString(const char* text, int32_t* index = nullptr);
    // Index of text, or -1 when text is null or not in the pool.
    int32_t getIndex(const char* text) const;
    // The text with that index, or null when no entry has it.
    const char* getString(uint32_t index) const;
    // Number of entries: one more than the highest index.
    uint32_t getCount() const;
    // Empties the pool and frees every text; the next text added gets index 0.
    void clear();

    // Makes an entry for text, which must come from allocateText; the pool
    // takes it over. An entry whose key the tree already holds keeps its slot
    // and index but cannot be found by text (addString never makes one).
    tvStringPoolEntry* insertEntry(char* text);

    static uint32_t s_makeIndex(uint32_t block, uint32_t slot) { return block * BLOCK_CAPACITY + slot; }
    static void s_splitIndex(uint32_t index, uint32_t& block, uint32_t& slot)
    {
        block = index / BLOCK_CAPACITY;
        slot = index % BLOCK_CAPACITY;
    }

private:
    // The entry whose text equals text, or null.
    tvStringPoolEntry* findEntry(const char* text) const;

    // All entries, ordered by hash and then text.
    tvIntrusiveRBTree m_tree;
    // The entry blocks in creation order; only the last may be partly used.
    tvVector<tvSStringPoolBlock> m_blocks;
};
} // namespace CommonCore
