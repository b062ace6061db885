// danAnimTreesPool.h
// A level's stock of ready-made animation trees, each already bound to a
// skeleton instance of its own, grouped by key (danPooledAnimTreeDesc). Making
// a tree means finding its set, cloning a skeleton into the level and
// initialising a blend tree, so streamed characters and graphic models take
// trees from here and give them back instead. Trees and instances are
// objects of the level database; the pool destroys them only in
// clear(true) or its destructor. The pool also keeps the set and skeleton
// files of its keys loaded through a resource context of its own.
//
// No lock of its own: used on the main thread, or under the level's lock by
// the level's pre-creation operation. Rebuilding the resource context blocks
// the caller until the files are unloaded and loaded.
#pragma once

#include "common/commoncore/tvSortedMap.h"
#include "common/commoncore/tvVector.h"
#include "engine/display/displayanim/danPooledAnimTreeDesc.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
} // namespace PSSG

namespace Tarvel
{
class danBlendTree;

class danAnimTreesPool
{
public:
    struct Entry
    {
        // The local matrix of the root of the first skeleton instance made
        // for the key; a tree given back has its instance reset to it.
        PSSG::PMatrix4 m_referenceTransform = PSSG::PMatrix4::identity();
        // The ready trees, a stack: the last given back or made goes first.
        CommonCore::tvVector<danBlendTree*> m_trees;
        // The key's own maximum number of ready trees; 0: the default limit.
        int32_t m_limit = 0;
    };
    using Pair = std::pair<danPooledAnimTreeDesc, Entry>;

    // The largest signed 32-bit value: no limit until one is set.
    static constexpr int32_t c_initialDefaultLimit = 2147483647;
    // Each tree clones a skeleton into the level: a count above this is a
    // bad request (refused with an error), far beyond any level's cast.
    static constexpr uint32_t c_maxPrecreateCount = 4096;

    // An empty pool that makes its trees and instances in database.
    explicit danAnimTreesPool(PSSG::PDatabase* database);
    // clear(true).
    virtual ~danAnimTreesPool();
    danAnimTreesPool(const danAnimTreesPool&) = delete;
    danAnimTreesPool& operator=(const danAnimTreesPool&) = delete;

    // count ready trees for key, whatever the limits. true at once for 0;
    // false for an invalid key, a count above c_maxPrecreateCount, without set, when the instances cannot be
    // made or a tree is not made: the trees made before stay in the pool
    // and the instances left without a tree are queued for deletion.
    bool precreate(const danPooledAnimTreeDesc& key, uint32_t count);
    // The last ready tree of key, making one when none is left; null when
    // none can be had. It comes bound to its instance, in no entity.
    danBlendTree* take(const danPooledAnimTreeDesc& key);
    // Takes tree back (out of its entity, instance and state reset). false,
    // tree untouched: its key is invalid, it has no skeleton node or its key
    // is full; the caller keeps it.
    bool giveBack(danBlendTree* tree);
    // Empties the pool; destroyTrees: unbinds and deletes every tree and
    // its skeleton instance, else forgets them (they go with the database).
    void clear(bool destroyTrees);

    // Ready trees of key (0 without entry).
    uint32_t getCount(const danPooledAnimTreeDesc& key) const;
    // The key's own limit, or the default when it has none (or no entry).
    uint32_t getLimit(const danPooledAnimTreeDesc& key) const;
    // limit non-zero: finds or adds the entry and sets its own limit; 0:
    // resets the own limit of an existing entry (adds nothing).
    void setLimit(const danPooledAnimTreeDesc& key, uint32_t limit);
    bool usesDefaultLimit(const danPooledAnimTreeDesc& key) const;
    // Sets an existing entry's own limit to 0; false when key has none.
    bool resetLimit(const danPooledAnimTreeDesc& key);
    uint32_t getDefaultLimit() const { return static_cast<uint32_t>(m_defaultLimit); }
    void setDefaultLimit(uint32_t limit) { m_defaultLimit = static_cast<int32_t>(limit); }

    // Keys in key order; index arguments must be below getKeyCount().
    uint32_t getKeyCount() const { return static_cast<uint32_t>(m_entries.size()); }
    const Pair& getPair(uint32_t index) const { return m_entries.getEntry(index); }
    uint32_t getPairTreeCount(uint32_t index) const { return getPair(index).second.m_trees.size(); }
    uint32_t getPairLimit(uint32_t index) const { return limitOf(getPair(index).second); }

    // The entry of key, or null (adds nothing).
    Entry* findEntry(const danPooledAnimTreeDesc& key);
    const Entry* findEntry(const danPooledAnimTreeDesc& key) const;
    // The entry of key; a new one (identity, no trees, limit 0) rebuilds
    // the resource context. The reference is valid until the next insertion.
    Entry& findOrAddEntry(const danPooledAnimTreeDesc& key);

    // The resource context that keeps the keys' files loaded; 0 without keys.
    uint32_t getResourceContextId() const { return m_resourceContextId; }
    PSSG::PDatabase* getDatabase() const { return m_database; }

    // The pool's loader of a graphic model's base mesh: a copy of the root
    // node of the database named baseMesh in database, or null.
    static PSSG::PNode* loadBaseMesh(PSSG::PDatabase* database, const char* baseMesh);

private:
    uint32_t limitOf(const Entry& entry) const
    {
        return static_cast<uint32_t>(entry.m_limit != 0 ? entry.m_limit : m_defaultLimit);
    }
    // A new context for the current keys' files replaces the old one, the
    // files both need staying loaded; no keys: the old one goes.
    void rebuildResourceContext();

    uint32_t m_resourceContextId = 0;
    PSSG::PDatabase* m_database;
    CommonCore::tvSortedMap<danPooledAnimTreeDesc, Entry> m_entries;
    int32_t m_defaultLimit = c_initialDefaultLimit;
};

} // namespace Tarvel
