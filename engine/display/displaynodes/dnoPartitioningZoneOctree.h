// dnoPartitioningZoneOctree.h
// The octree of a visibility zone: cells over a box in the zone shape's
// local space, each with up to eight children and one list of the scene
// objects held at that cell. An object goes into the deepest cell (down to
// the depth its caller asks for) whose box still holds the object's box
// whole. Cells come from the caller's pool, so one zone's captures do not
// allocate one by one; the caller serialises every change (the zone's
// capture lock), and the octree takes no lock of its own.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/display/displayrender/dreRenderedMeshList.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PFreeList;
}

namespace Tarvel
{
// One cell; lives in a block of the owner's pool.
struct dnoPartitioningZoneCell
{
    dnoPartitioningZoneCell() : m_meshes("PartitioningZoneCell") {}

    dnoPartitioningZoneCell* m_parent = nullptr;
    // Bit 0 upper x, bit 1 upper y, bit 2 upper z; null where unused.
    dnoPartitioningZoneCell* m_children[8] = {};
    PSSG::PVector4 m_centre{};
    PSSG::PVector4 m_halfExtent{};
    uint32_t m_depth = 0;
    dreRenderedMeshListSet m_meshes;
};

class TV_EXPORT dnoPartitioningZoneOctree
{
public:
    dnoPartitioningZoneOctree() = default;
    // The cells must have gone back to their pool first (clear).
    ~dnoPartitioningZoneOctree() = default;
    dnoPartitioningZoneOctree(const dnoPartitioningZoneOctree&) = delete;
    dnoPartitioningZoneOctree& operator=(const dnoPartitioningZoneOctree&) = delete;

    // The root box; the octree must be empty (cleared).
    void init(const PSSG::PVector4& centre, const PSSG::PVector4& halfExtent);
    // Every cell back to pool; the root box stays.
    void clear(PSSG::PFreeList& pool);
    // Puts node, whose box in the octree's space is centre +- extent, into
    // the deepest cell down to depth that holds the box (the root when none
    // does, or when the box leaves the root). The cell that holds it now;
    // null when a cell cannot be had from pool.
    dnoPartitioningZoneCell* insert(PSSG::PNode* node, const PSSG::PVector4& centre, const PSSG::PVector4& extent,
                                    uint32_t depth, PSSG::PFreeList& pool);
    // Takes node out of cell (which insert gave); cells left empty without
    // children go back to pool.
    void remove(dnoPartitioningZoneCell* cell, const PSSG::PNode* node, PSSG::PFreeList& pool);

    // Appends to out the nodes of every cell that one of the views reaches:
    // views are matrices from the octree's space to clip space (row
    // vectors, clip x and y in -w..w, z in 0..w), used where their bit of
    // mask is set. A cell whose eight corners lie beyond one clip plane of a
    // view is out of that view, with everything below it.
    void collectVisible(const PSSG::PMatrix4* views, uint32_t viewCount, uint32_t mask,
                        dreRenderedObjectList& out) const;
    // Whether the box lies wholly beyond one clip plane of view.
    static bool s_isBoxOutside(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum,
                               const PSSG::PMatrix4& view);

    // Queues every cell's box, placed by the shape's world matrix, on the
    // debug drawing (main thread; nothing elsewhere). How many were queued.
    uint32_t debugDraw(const PSSG::PMatrix4& shapeWorld, const float colour[4]) const;

    dnoPartitioningZoneCell* getRoot() const { return m_root; }
    const PSSG::PVector4& getCentre() const { return m_centre; }
    const PSSG::PVector4& getHalfExtent() const { return m_halfExtent; }
    // Cells in use and nodes held, over the whole tree.
    uint32_t getCellCount() const;
    uint32_t getNodeCount() const;
    // Calls visit(cell) on every cell, parents before children.
    template <typename Visit>
    void forEachCell(Visit visit) const
    {
        forEachCell(m_root, visit);
    }

private:
    template <typename Visit>
    static void forEachCell(dnoPartitioningZoneCell* cell, Visit& visit)
    {
        if (cell == nullptr)
            return;
        visit(cell);
        for (dnoPartitioningZoneCell* child : cell->m_children)
            forEachCell(child, visit);
    }
    static dnoPartitioningZoneCell* newCell(PSSG::PFreeList& pool, dnoPartitioningZoneCell* parent,
                                            const PSSG::PVector4& centre, const PSSG::PVector4& halfExtent);
    static void freeTree(dnoPartitioningZoneCell* cell, PSSG::PFreeList& pool);

    PSSG::PVector4 m_centre{};
    PSSG::PVector4 m_halfExtent{};
    dnoPartitioningZoneCell* m_root = nullptr;
};

} // namespace Tarvel
