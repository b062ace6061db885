// dnoPartitioningZoneOctree.h
// The loose octree of a visibility zone, made of dnoPartitioningZoneOctreeCell:
// each cell carries a render object collection ("PartitioningZoneCell") of
// the objects inserted at it, its nominal box and two content boxes (its own and
// its subtree's), so that culling accepts or rejects whole subtrees at once.
// An object goes to the cell at the depth the zone asks for along the octants
// of its centre, whatever its size: the content boxes, not the nominal ones,
// bound what a cell holds. Boxes are in the zone's local space.
// The octree takes no lock: the thread that changes the zone inserts and
// removes, and the culling passes only read the tree, each task writing to
// its own worker's output. Cells other than the root come from the zone's
// pool.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PFreeList;
}

namespace Tarvel
{
struct dreCameraNearBox;
class dreShadowCasterCollector;
class dtoDebugDrawManager;
class uthTask;
struct dreOcclusionBuffer;

// The sets a camera pass found visible, one vector per worker.
using dnoOctreeVisibleSets = CommonCore::tvVector<const dreRenderObjectCollection*>;

// What every task of one camera pass reads. The caller keeps it, and all it
// points to, alive and unchanged until the join task has run.
struct dnoOctreeCameraPass
{
    // The camera's view-projection times the zone's global matrix.
    PSSG::PMatrix4 m_clip;
    // Places the zone's local space in the world.
    PSSG::PMatrix4 m_zoneMatrix;
    // Null: the camera's near box meets no cell.
    const dreCameraNearBox* m_nearBox = nullptr;
    // Null: nothing is occluded.
    const dreOcclusionBuffer* m_occlusion = nullptr;
    // One vector per worker of the task manager, indexed by worker number.
    dnoOctreeVisibleSets* m_outputs = nullptr;
    uint32_t m_outputCount = 0;
    // Waits for every task of the pass.
    uthTask* m_join = nullptr;
};

// What every task of one shadow pass reads; kept alive as the camera pass.
struct dnoOctreeShadowPass
{
    // Per view: the matrix from the zone's local space to the view's clip
    // space, and the planes (n, d) of its convex volume in the zone's local
    // space; a point p is inside a plane when dot(n, p) - d < 0.
    const PSSG::PMatrix4* m_views = nullptr;
    const PSSG::PVector4* const* m_planes = nullptr;
    const uint32_t* m_planeCounts = nullptr;
    uint32_t m_viewCount = 0;
    // One collector per worker, indexed by worker number.
    dreShadowCasterCollector* m_collectors = nullptr;
    uint32_t m_collectorCount = 0;
    uthTask* m_join = nullptr;
};

class TV_EXPORT dnoPartitioningZoneOctreeCell
{
public:
    // Smallest object size per axis, so that flat objects keep a box.
    static constexpr float c_minObjectSize = 0.001f;
    // A cell whose box covers at least this much of the screen (squared
    // clip-space distance; the whole screen's diagonal is 8) spreads its
    // children over tasks.
    static constexpr float c_splitSize = 3.5f;
    // Shadow subtrees of 50 to 500 cells make one task each: smaller ones
    // are not worth a task, larger ones are split further down.
    static constexpr int32_t c_shadowTaskMinCells = 50;
    static constexpr uint32_t c_shadowTaskCellRange = 450;
    static constexpr int32_t c_cameraTaskPriority = 5;
    static constexpr int32_t c_shadowTaskPriority = 4;
    // Answers of testForCamera; bit 0 means visible.
    static constexpr uint32_t c_visible = 1;
    static constexpr uint32_t c_visibleUnsized = 3;
    static constexpr uint32_t c_outside = 4;
    static constexpr uint32_t c_occluded = 12;

    // No children, an empty set, a subtree count of 0, the nominal box
    // minimum..maximum and empty content boxes.
    dnoPartitioningZoneOctreeCell(dnoPartitioningZoneOctreeCell* parent, int32_t indexInParent,
                                  const PSSG::PVector4& minimum, const PSSG::PVector4& maximum);
    ~dnoPartitioningZoneOctreeCell() = default;
    dnoPartitioningZoneOctreeCell(const dnoPartitioningZoneOctreeCell&) = delete;
    dnoPartitioningZoneOctreeCell& operator=(const dnoPartitioningZoneOctreeCell&) = delete;

    // object's centre and size (extent per axis, at least c_minObjectSize)
    // in the space of the zone placed by zoneMatrix, from the renderer's
    // culling bounds of the object.
    static void s_computeObjectBounds(const PSSG::PMatrix4& zoneMatrix, const PSSG::PNode* object,
                                      PSSG::PVector4& centre, PSSG::PVector4& size);
    // Puts object (centre +- size / 2, clamped to zoneMin..zoneMax) into the
    // cell depth levels below this one along the octants of centre, making
    // missing cells from pool. The cell that holds it now.
    dnoPartitioningZoneOctreeCell* insert(PSSG::PNode* object, const PSSG::PVector4& centre, const PSSG::PVector4& size,
                                          uint32_t depth, PSSG::PFreeList& pool, const PSSG::PVector4& zoneMin,
                                          const PSSG::PVector4& zoneMax);
    // Takes object out of this cell (the one insert gave); cells left empty
    // go back to pool up to the first that is not, and the boxes shrink up
    // to the root. This cell may be gone afterwards.
    void remove(const PSSG::PMatrix4& zoneMatrix, const PSSG::PNode* object, PSSG::PFreeList& pool,
                const PSSG::PVector4& zoneMin, const PSSG::PVector4& zoneMax);
    // Every cell below goes back to pool; this cell's set is emptied.
    void clearSubtree(PSSG::PFreeList& pool);
    // Every cell below goes back to pool; this cell's set stays.
    void freeChildren(PSSG::PFreeList& pool);
    // The content box around the objects of this cell's set.
    void updateContentBounds(const PSSG::PMatrix4& zoneMatrix);
    // The subtree box: the content box joined with the children's.
    void updateSubtreeBounds();
    bool isEmpty() const;
    // No content of its own and exactly one child.
    bool isPassThrough() const;

    // ---- Camera culling ------------------------------------------------------------
    // c_outside, c_visibleUnsized (the near rectangle meets the subtree box,
    // or a pass-through cell: size is 0), c_occluded or c_visible with size,
    // the largest squared screen distance of four diagonals of the box.
    uint32_t testForCamera(const dnoOctreeCameraPass& pass, float& size) const;
    // The pass over this subtree: visible sets go to output (the calling
    // worker's vector); children of cells large on screen, or of cells the
    // camera is in while split holds, go to tasks "TraverseOctreeTask" that
    // the join task waits for.
    void traverseForCamera(dnoOctreeVisibleSets& output, const dnoOctreeCameraPass& pass, bool split) const;
    // The same walk on this thread alone.
    void traverseSerial(dnoOctreeVisibleSets& output, const dnoOctreeCameraPass& pass) const;
    // Submits a "TraverseOctreeTask" for this cell; the join task waits.
    void submitCameraTask(const dnoOctreeCameraPass& pass, bool split) const;

    // ---- Shadow culling ------------------------------------------------------------
    // The views of active that see the subtree box (visible) and those that
    // hold it wholly inside; views in inside are not tested again.
    void testForShadow(const dnoOctreeShadowPass& pass, uint32_t active, uint32_t inside, uint32_t& visibleOut,
                       uint32_t& insideOut) const;
    // The pass over this subtree; subtrees of 50 to 500 cells go to tasks
    // "TraverseOctreeShadowTaskRecursive" that the join task waits for.
    void traverseShadow(dreShadowCasterCollector& collector, const dnoOctreeShadowPass& pass, uint32_t active,
                        uint32_t inside) const;
    // The same walk on this thread alone.
    void traverseShadowSerial(dreShadowCasterCollector& collector, const dnoOctreeShadowPass& pass, uint32_t active,
                              uint32_t inside) const;

    // Draws the subtree boxes as outlines placed by zoneMatrix (main thread):
    // green where a cell holds something, orange where neither it nor a
    // cell below does; cells with nothing of their own above content are
    // skipped. Whether this cell or one below holds content.
    bool debugDraw(dtoDebugDrawManager& draw, const PSSG::PMatrix4& zoneMatrix) const;

    // Calls visit(cell) on this cell and every cell below, parents first.
    template <typename Visit>
    void forEachCell(Visit&& visit) const
    {
        visit(this);
        for (const dnoPartitioningZoneOctreeCell* child : m_children)
            if (child != nullptr)
                child->forEachCell(visit);
    }

    dnoPartitioningZoneOctreeCell* getChild(uint32_t octant) const { return m_children[octant]; }
    dnoPartitioningZoneOctreeCell* getParent() const { return m_parent; }
    int32_t getIndexInParent() const { return m_indexInParent; }
    int32_t getSubtreeCellCount() const { return m_subtreeCellCount; }
    dreRenderObjectCollection& getObjectCollection() { return m_collection; }
    const dreRenderObjectCollection& getObjectCollection() const { return m_collection; }
    const PSSG::PVector4& getCellMin() const { return m_cellMin; }
    const PSSG::PVector4& getCellMax() const { return m_cellMax; }
    const PSSG::PVector4& getSubtreeMin() const { return m_subtreeMin; }
    const PSSG::PVector4& getSubtreeMax() const { return m_subtreeMax; }
    const PSSG::PVector4& getContentMin() const { return m_contentMin; }
    const PSSG::PVector4& getContentMax() const { return m_contentMax; }
    // Octant of point: bit 0 x, bit 1 y, bit 2 z at or above the centre's.
    uint32_t getOctant(const PSSG::PVector4& point) const;

private:
    friend class dnoOctreeShadowTask;

    // The empty content box: minimum at cellMax + h, maximum at cellMin - h,
    // h half the cell's extent.
    void resetContentBounds();
    // Tests the children with visible and inside, hands the visible ones'
    // sets to collector, then walks each visible child's children likewise.
    void serialShadowChildren(dreShadowCasterCollector& collector, const dnoOctreeShadowPass& pass, uint32_t visible,
                              uint32_t inside) const;
    static void s_release(dnoPartitioningZoneOctreeCell* cell, PSSG::PFreeList& pool);

    dnoPartitioningZoneOctreeCell* m_children[8] = {};
    dreRenderObjectCollection m_collection;
    dnoPartitioningZoneOctreeCell* m_parent;
    int32_t m_indexInParent;
    int32_t m_subtreeCellCount = 0;
    PSSG::PVector4 m_cellMin;
    PSSG::PVector4 m_cellMax;
    PSSG::PVector4 m_subtreeMin;
    PSSG::PVector4 m_subtreeMax;
    PSSG::PVector4 m_contentMin;
    PSSG::PVector4 m_contentMax;
};

} // namespace Tarvel
