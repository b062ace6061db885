// wgaSkeletonsPool.h
// Characters and animated models each need their own copy of a skeleton
// hierarchy that a scene-graph database stores once. A copy is a compiled
// node in the level's database holding a clone of the source database's
// first root node's children; it is transient, so it is never saved with
// the level. The pool keeps, per source database name, the transform a copy
// goes back to and a stack of free copies. No lock of its own: the owner
// (the animation trees' pool, the graphic models) serialises its calls.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PCompileNode;
class PDatabase;
} // namespace PSSG

namespace Tarvel
{
class wgaLevel;

class TV_EXPORT wgaSkeletonsPool
{
public:
    struct Entry
    {
        CommonCore::tvString m_name; // the source database's name, compared exactly
        PSSG::PMatrix4 m_defaultTransform = PSSG::PMatrix4::identity();
        CommonCore::tvVector<PSSG::PCompileNode*> m_free; // a stack: the last goes out first
    };

    explicit wgaSkeletonsPool(wgaLevel* level) : m_level(level) {}
    // Deletes every free copy.
    ~wgaSkeletonsPool();
    wgaSkeletonsPool(const wgaSkeletonsPool&) = delete;
    wgaSkeletonsPool& operator=(const wgaSkeletonsPool&) = delete;

    // count copies of the hierarchy of the database name into target, one
    // per out[i]. A count of 0 succeeds at once. False when the name is
    // null, the database cannot be had (outside the editor it must be
    // loaded already), or its first root is not a root node; copies made
    // before a failure stay in target. The emptied clones are deleted
    // through target's level, or at once when target has no level.
    static bool instantiate(PSSG::PDatabase* target, const char* name, uint32_t count, PSSG::PCompileNode** out);
    // Makes a used copy reusable: leaves its parent, deletes whatever was
    // attached below it since compilation, takes transform as its local
    // transform and zeroes the bounds and node masks of its subtree.
    static void resetInstance(PSSG::PCompileNode* node, const PSSG::PMatrix4& transform);

    // count new copies onto the entry of name (made when missing); the
    // entry's default transform becomes the first copy's local transform.
    // A count of 0 succeeds; false without a level database or when the
    // copies cannot be made.
    bool prepare(const char* name, uint32_t count);
    // A free copy of name, preparing one when there is none; null when none
    // can be had.
    PSSG::PCompileNode* take(const char* name);
    // Resets node with the entry's default transform and keeps it free;
    // false for a null name or node.
    bool giveBack(const char* name, PSSG::PCompileNode* node);
    // destroy: deletes every free copy first (entries from the last, copies
    // in order). Then forgets every entry.
    void clear(bool destroy);

    // The entry of name (searched from the last), or null.
    const Entry* findEntry(const char* name) const;
    uint32_t getEntryCount() const { return m_entries.size(); }

private:
    Entry* find(const char* name) const;
    Entry& findOrCreate(const char* name);

    wgaLevel* m_level;
    CommonCore::tvVector<Entry*> m_entries; // in creation order
};

} // namespace Tarvel
