// dnoPartitioningZoneOctree.cpp
#include "engine/display/displaynodes/dnoPartitioningZoneOctree.h"

#include "common/utilitythreading/uthTask.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/display/displayrender/frame/dreExtra.h"
#include "engine/display/displayrender/visibility/dreOcclusionCulling.h"
#include "engine/display/displayrender/visibility/dreShadowCasterCollector.h"
#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"
#include "scenegraph/os/PSSGFreeList.h"

#include <new>

namespace Tarvel
{
namespace
{
using Cell = dnoPartitioningZoneOctreeCell;

// The direction of each octant's centre from its parent's: x positive with
// bit 0, y with bit 1, z with bit 2.
constexpr float c_octantSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                       {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
// Debug colours on the 0-255 scale: cells with content, empty subtrees.
constexpr float c_contentColour[4] = {77.0f, 255.0f, 77.0f, 30.0f};
constexpr float c_emptyColour[4] = {255.0f, 128.0f, 0.0f, 30.0f};
// Draw mode 2: outlines.
constexpr int32_t c_outlineMode = 2;
// The names of every cell's collection and of its shadow render nodes,
// borrowed by the collections: cells are made and dropped by the thousand while objects are
// captured under a zone's lock, where copying names would mean the heap.
constexpr const char c_cellSetName[] = "PartitioningZoneCell";
constexpr const char c_cellShadowSetName[] = "PartitioningZoneCell_Shadow";

float minOf(float a, float b) { return a < b ? a : b; }
float maxOf(float a, float b) { return a > b ? a : b; }

// Only x, y and z take part; w of target keeps its value, as it does in takeMax.
void takeMin(PSSG::PVector4& target, const PSSG::PVector4& value)
{
    target.x = minOf(target.x, value.x);
    target.y = minOf(target.y, value.y);
    target.z = minOf(target.z, value.z);
}

void takeMax(PSSG::PVector4& target, const PSSG::PVector4& value)
{
    target.x = maxOf(target.x, value.x);
    target.y = maxOf(target.y, value.y);
    target.z = maxOf(target.z, value.z);
}

// Row 3 holds the translation, as testForCamera uses it: points are row vectors multiplied from
// the left.
const float (*rowsOf(const PSSG::PMatrix4& matrix))[4] { return reinterpret_cast<const float(*)[4]>(&matrix); }

// The output of the worker that runs a task: its own entry, so that no two
// threads share one. A task run outside the manager uses the first.
template <typename Output>
Output& outputOf(Output* outputs, uint32_t count, const uthTaskWorker* worker)
{
    // An index past the end falls back to the last entry. The count must be at least 1, since
    // count - 1 would wrap at 0.
    const uint32_t index = worker != nullptr ? worker->m_index : 0;
    return outputs[index < count ? index : count - 1];
}

// The convex-volume test of the box minimum..maximum: false when all
// corners lie outside one plane; inside tells whether every corner lies
// inside every plane.
bool testPlanes(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum, const PSSG::PVector4* planes,
                uint32_t count, bool& inside)
{
    // With no planes at all the box passes and counts as inside, so such a view rests on its
    // frustum test alone.
    inside = true;
    for (uint32_t p = 0; p < count; ++p)
    {
        const PSSG::PVector4& plane = planes[p];
        uint32_t outside = 0;
        for (uint32_t k = 0; k < 8; ++k)
        {
            const PSSG::PVector4 c = PSSG::boxCorner(minimum, maximum, k);
            // The negated comparison counts a corner lying exactly on the plane, or one that is
            // not a number, as outside.
            if (!(plane.x * c.x + plane.y * c.y + plane.z * c.z - plane.w < 0.0f))
                ++outside;
        }
        // Only a single plane with all eight corners outside rejects the box. A box that straddles
        // several planes may pass without touching the volume, which costs extra work but loses no
        // object. After a false answer the value of inside means nothing.
        if (outside == 8)
            return false;
        if (outside != 0)
            inside = false;
    }
    return true;
}

// Carries one cell's camera walk to a worker. It keeps references to the cell and the pass, so
// both must outlive the task.
class dnoOctreeCameraTask final : public uthTask
{
public:
    dnoOctreeCameraTask(const Cell& cell, const dnoOctreeCameraPass& pass, bool split)
        : uthTask("TraverseOctreeTask", 0xFFFFFFFFu, "Occlusion culling task"), m_cell(cell), m_pass(pass),
          m_split(split)
    {
        setPriority(Cell::c_cameraTaskPriority);
    }
    void doWork(uthTaskWorker* worker) override
    {
        m_cell.traverseForCamera(outputOf(m_pass.m_outputs, m_pass.m_outputCount, worker), m_pass, m_split);
    }

private:
    const Cell& m_cell;
    const dnoOctreeCameraPass& m_pass;
    bool m_split;
};

// A camera task for cell that the pass's join task waits for, not queued.
uthTask* newCameraTask(const Cell& cell, const dnoOctreeCameraPass& pass, bool split)
{
    // The join is linked while the task is still unqueued; linked later, the join could run before
    // this task had written its results.
    uthTask* task = new dnoOctreeCameraTask(cell, pass, split);
    if (pass.m_join != nullptr)
        task->addSuccessor(pass.m_join);
    return task;
}
} // namespace

// The shadow task tests the children of its cell and walks the visible
// ones on its own thread.
class dnoOctreeShadowTask final : public uthTask
{
public:
    dnoOctreeShadowTask(const Cell& cell, const dnoOctreeShadowPass& pass, uint32_t visible, uint32_t inside)
        : uthTask("TraverseOctreeShadowTaskRecursive", 0xFFFFFFFFu, "Culling Shadow task rec"), m_cell(cell),
          m_pass(pass), m_visible(visible), m_inside(inside)
    {
        setPriority(Cell::c_shadowTaskPriority);
    }
    void doWork(uthTaskWorker* worker) override
    {
        // The walk starts at the children because traverseShadow has already tested this cell and
        // handed over its own collection.
        m_cell.serialShadowChildren(outputOf(m_pass.m_collectors, m_pass.m_collectorCount, worker), m_pass, m_visible,
                                    m_inside);
    }

private:
    const Cell& m_cell;
    const dnoOctreeShadowPass& m_pass;
    uint32_t m_visible;
    uint32_t m_inside;
};

// ---- Structure ---------------------------------------------------------------------------------

dnoPartitioningZoneOctreeCell::dnoPartitioningZoneOctreeCell(dnoPartitioningZoneOctreeCell* parent,
                                                             int32_t indexInParent, const PSSG::PVector4& minimum,
                                                             const PSSG::PVector4& maximum)
    : m_collection(c_cellSetName, c_cellShadowSetName, dreBorrowedName()), m_parent(parent),
      m_indexInParent(indexInParent), m_cellMin(minimum), m_cellMax(maximum)
{
    // Both boxes start out inverted, so that the first object inserted sets them instead of being
    // joined with the nominal box.
    resetContentBounds();
    m_subtreeMin = m_contentMin;
    m_subtreeMax = m_contentMax;
}

void dnoPartitioningZoneOctreeCell::resetContentBounds()
{
    // A cell from 0 to 10 on x gets minimum 15 and maximum -5. An object spanning 4 to 6 then
    // turns the box into exactly 4 to 6 through takeMin and takeMax.
    const PSSG::PVector4 half{(m_cellMax.x - m_cellMin.x) * 0.5f, (m_cellMax.y - m_cellMin.y) * 0.5f,
                              (m_cellMax.z - m_cellMin.z) * 0.5f, 0.0f};
    m_contentMin = PSSG::PVector4{m_cellMax.x + half.x, m_cellMax.y + half.y, m_cellMax.z + half.z, 0.0f};
    m_contentMax = PSSG::PVector4{m_cellMin.x - half.x, m_cellMin.y - half.y, m_cellMin.z - half.z, 0.0f};
}

// In a cell from 0 to 8 on each axis the point (5, 4, 1) gives 1 | 2 | 0 = 3. A coordinate exactly
// at the centre belongs to the upper half, so each point has one octant.
uint32_t dnoPartitioningZoneOctreeCell::getOctant(const PSSG::PVector4& point) const
{
    const float x = (m_cellMin.x + m_cellMax.x) * 0.5f;
    const float y = (m_cellMin.y + m_cellMax.y) * 0.5f;
    const float z = (m_cellMin.z + m_cellMax.z) * 0.5f;
    return (point.x >= x ? 1u : 0u) | (point.y >= y ? 2u : 0u) | (point.z >= z ? 4u : 0u);
}

// Looking one level down is enough: insert makes cells only on the way to an object, and remove
// prunes the ones left empty.
bool dnoPartitioningZoneOctreeCell::isEmpty() const
{
    if (!m_collection.isEmpty())
        return false;
    for (const Cell* child : m_children)
        if (child != nullptr)
            return false;
    return true;
}

// Such a cell adds nothing to its child's box, so testForCamera skips the occlusion and size tests
// here and leaves them to the child.
bool dnoPartitioningZoneOctreeCell::isPassThrough() const
{
    if (!m_collection.isEmpty())
        return false;
    uint32_t children = 0;
    for (const Cell* child : m_children)
        children += child != nullptr ? 1u : 0u;
    return children == 1;
}

void dnoPartitioningZoneOctreeCell::s_computeObjectBounds(const PSSG::PMatrix4& zoneMatrix, const PSSG::PNode* object,
                                                          PSSG::PVector4& centre, PSSG::PVector4& size)
{
    PSSG::PVector4 boxMin{}, boxMax{};
    PSSG::PMatrix4 world = PSSG::PMatrix4::identity();
    dreExtra::getObjectBounds(object, world, boxMin, boxMax);
    // The box goes from the object's own space to the world and from there into the zone's space.
    const PSSG::PMatrix4 toZone = PSSG::PMatrix4::compose(PSSG::PMatrix4::affineInverse(zoneMatrix), world);
    PSSG::PVector4 lo = toZone.transformPoint(PSSG::boxCorner(boxMin, boxMax, 0));
    PSSG::PVector4 hi = lo;
    // All eight corners are needed: under a rotation the transformed minimum and maximum corners
    // are no longer the extremes of the box.
    for (uint32_t k = 1; k < 8; ++k)
        PSSG::growBounds(lo, hi, toZone.transformPoint(PSSG::boxCorner(boxMin, boxMax, k)));
    centre = PSSG::PVector4{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f, 0.0f};
    size = PSSG::PVector4{maxOf(hi.x - lo.x, c_minObjectSize), maxOf(hi.y - lo.y, c_minObjectSize),
                          maxOf(hi.z - lo.z, c_minObjectSize), 0.0f};
}

Cell* dnoPartitioningZoneOctreeCell::insert(PSSG::PNode* object, const PSSG::PVector4& centre,
                                            const PSSG::PVector4& size, uint32_t depth, PSSG::PFreeList& pool,
                                            const PSSG::PVector4& zoneMin, const PSSG::PVector4& zoneMax)
{
    // Each level down uses up one of depth, and the object lands where depth reaches 0. The size
    // never influences the choice of cell.
    if (depth > 0)
    {
        const uint32_t octant = getOctant(centre);
        Cell* child = m_children[octant];
        if (child == nullptr)
        {
            // The pool hands out raw memory: the cell is built in it by placement new and must
            // leave through s_release.
            void* block = pool.allocate();
            // Without a cell the object stays here: a coarser cell still
            // culls it correctly.
            if (block == nullptr)
                return insert(object, centre, size, 0, pool, zoneMin, zoneMax);
            const float* sign = c_octantSigns[octant];
            // A child has half its parent's extent, so its centre lies a quarter away from the
            // parent's. For a parent from 0 to 8 the quarter is 2, and the upper child on x is
            // centred at 6 and spans 4 to 8.
            const PSSG::PVector4 quarter{(m_cellMax.x - m_cellMin.x) * 0.25f, (m_cellMax.y - m_cellMin.y) * 0.25f,
                                         (m_cellMax.z - m_cellMin.z) * 0.25f, 0.0f};
            const PSSG::PVector4 middle{(m_cellMin.x + m_cellMax.x) * 0.5f + quarter.x * sign[0],
                                        (m_cellMin.y + m_cellMax.y) * 0.5f + quarter.y * sign[1],
                                        (m_cellMin.z + m_cellMax.z) * 0.5f + quarter.z * sign[2], 0.0f};
            child = new (block)
                Cell(this, int32_t(octant),
                     PSSG::PVector4{middle.x - quarter.x, middle.y - quarter.y, middle.z - quarter.z, 0.0f},
                     PSSG::PVector4{middle.x + quarter.x, middle.y + quarter.y, middle.z + quarter.z, 0.0f});
            m_children[octant] = child;
            ++m_subtreeCellCount;
        }
        // The insertion may make further cells below the child, so only the growth is added.
        // Inserting at depth 3 into a bare root adds 1 for the new child and 2 for the cells
        // beneath it.
        const int32_t before = child->m_subtreeCellCount;
        Cell* received = child->insert(object, centre, size, depth - 1, pool, zoneMin, zoneMax);
        m_subtreeCellCount += child->m_subtreeCellCount - before;
        // The receiving cell's box already covers the new object, so joining it at each level as
        // the recursion unwinds keeps every ancestor's subtree box around the object.
        takeMin(m_subtreeMin, received->m_subtreeMin);
        takeMax(m_subtreeMax, received->m_subtreeMax);
        return received;
    }
    (void)m_collection.add(object);
    // The clamp keeps an object that sticks out of the zone from widening the boxes: with a zone
    // from 0 to 100, centre 98 and size 10 the stored range is 93 to 100.
    const PSSG::PVector4 lo{maxOf(zoneMin.x, centre.x - size.x * 0.5f), maxOf(zoneMin.y, centre.y - size.y * 0.5f),
                            maxOf(zoneMin.z, centre.z - size.z * 0.5f), 0.0f};
    const PSSG::PVector4 hi{minOf(zoneMax.x, centre.x + size.x * 0.5f), minOf(zoneMax.y, centre.y + size.y * 0.5f),
                            minOf(zoneMax.z, centre.z + size.z * 0.5f), 0.0f};
    takeMin(m_subtreeMin, lo);
    takeMin(m_contentMin, lo);
    takeMax(m_contentMax, hi);
    takeMax(m_subtreeMax, hi);
    return this;
}

// Destructor and free are separate steps because the cell was built in pool memory. The caller
// must drop every pointer to the cell, including the parent's slot.
void dnoPartitioningZoneOctreeCell::s_release(Cell* cell, PSSG::PFreeList& pool)
{
    cell->~dnoPartitioningZoneOctreeCell();
    pool.free(cell);
}

void dnoPartitioningZoneOctreeCell::remove(const PSSG::PMatrix4& zoneMatrix, const PSSG::PNode* object,
                                           PSSG::PFreeList& pool, const PSSG::PVector4& zoneMin,
                                           const PSSG::PVector4& zoneMax)
{
    (void)m_collection.remove(object);
    // A joined box cannot be shrunk by taking one object away, so it is rebuilt from the objects
    // that remain; the object must therefore leave the collection first.
    updateContentBounds(zoneMatrix);
    // The rebuilt box is not clamped, so the zone limits that insert applies are applied again
    // here.
    takeMax(m_contentMin, zoneMin);
    takeMin(m_contentMax, zoneMax);
    // From here on this cell may be gone.
    Cell* cell = this;
    // The root has no parent and is never released, even when empty. Clearing the parent's slot
    // may leave the parent empty in turn, which the next round checks.
    while (cell->m_parent != nullptr && cell->isEmpty())
    {
        Cell* parent = cell->m_parent;
        parent->m_children[cell->m_indexInParent] = nullptr;
        int32_t count = 0;
        for (const Cell* child : parent->m_children)
            count += child != nullptr ? child->m_subtreeCellCount : 0;
        parent->m_subtreeCellCount = count;
        s_release(cell, pool);
        cell = parent;
    }
    // The climb goes from the lowest surviving cell to the root, because each subtree box is built
    // from the stored boxes of its children.
    for (; cell != nullptr; cell = cell->m_parent)
        cell->updateSubtreeBounds();
}

void dnoPartitioningZoneOctreeCell::clearSubtree(PSSG::PFreeList& pool)
{
    // The loop takes each slot by reference so that it can be nulled. A child is emptied before
    // its release, as its own children could not be reached afterwards.
    for (Cell*& child : m_children)
        if (child != nullptr)
        {
            child->clearSubtree(pool);
            s_release(child, pool);
            child = nullptr;
        }
    m_collection.clear();
}

void dnoPartitioningZoneOctreeCell::freeChildren(PSSG::PFreeList& pool)
{
    // The same order from the bottom up as in clearSubtree, but the collections below end with
    // their cells' destructors and this cell's own is not touched.
    for (Cell*& child : m_children)
        if (child != nullptr)
        {
            child->freeChildren(pool);
            s_release(child, pool);
            child = nullptr;
        }
}

void dnoPartitioningZoneOctreeCell::updateContentBounds(const PSSG::PMatrix4& zoneMatrix)
{
    // Without the reset the joins below could only widen the old box. Each object's bounds are
    // computed afresh, so the cost grows with the number of objects in the cell.
    resetContentBounds();
    for (uint32_t i = 0; i < m_collection.size(); ++i)
    {
        PSSG::PVector4 centre{}, size{};
        s_computeObjectBounds(zoneMatrix, m_collection.get(i), centre, size);
        takeMin(m_contentMin,
                PSSG::PVector4{centre.x - size.x * 0.5f, centre.y - size.y * 0.5f, centre.z - size.z * 0.5f, 0.0f});
        takeMax(m_contentMax,
                PSSG::PVector4{centre.x + size.x * 0.5f, centre.y + size.y * 0.5f, centre.z + size.z * 0.5f, 0.0f});
    }
}

void dnoPartitioningZoneOctreeCell::updateSubtreeBounds()
{
    // Only stored boxes are read here, so this cell's content box and the children's subtree boxes
    // must be up to date before the call.
    m_subtreeMin = m_contentMin;
    m_subtreeMax = m_contentMax;
    for (const Cell* child : m_children)
        if (child != nullptr)
        {
            takeMin(m_subtreeMin, child->m_subtreeMin);
            takeMax(m_subtreeMax, child->m_subtreeMax);
        }
}

// ---- Camera culling ----------------------------------------------------------------------------

uint32_t dnoPartitioningZoneOctreeCell::testForCamera(const dnoOctreeCameraPass& pass, float& size) const
{
    // A size is only measured for answer 1; the others leave 0, so that a
    // cell the camera is in spreads over tasks only while split holds.
    size = 0.0f;
    const PSSG::PVector4& lo = m_subtreeMin;
    const PSSG::PVector4& hi = m_subtreeMax;
    const float(*r)[4] = rowsOf(pass.m_clip);
    // The transformed minimum corner and the three transformed edges; corner
    // k adds edge X with bit 0, Y with bit 1, Z with bit 2.
    float corners[8][4];
    for (int j = 0; j < 4; ++j)
    {
        // The transform is linear up to the division by w, so one transformed corner and three
        // transformed edges give all eight corners by addition.
        const float m = lo.x * r[0][j] + lo.y * r[1][j] + lo.z * r[2][j] + r[3][j];
        const float ex = (hi.x - lo.x) * r[0][j];
        const float ey = (hi.y - lo.y) * r[1][j];
        const float ez = (hi.z - lo.z) * r[2][j];
        for (uint32_t k = 0; k < 8; ++k)
            corners[k][j] = m + ((k & 1) != 0 ? ex : 0.0f) + ((k & 2) != 0 ? ey : 0.0f) + ((k & 4) != 0 ? ez : 0.0f);
    }
    // One bit per clip plane; a bit survives only if every corner lies beyond that plane. A box
    // with corners both left and right of the view keeps neither bit and is not rejected.
    // Comparing against w instead of dividing keeps the test valid for corners behind the camera.
    uint32_t allBeyond = 0x3F;
    for (uint32_t k = 0; k < 8 && allBeyond != 0; ++k)
    {
        const float* c = corners[k];
        allBeyond &= (c[0] < -c[3] ? 0x01u : 0u) | (c[0] > c[3] ? 0x02u : 0u) | (c[1] < -c[3] ? 0x04u : 0u) |
                     (c[1] > c[3] ? 0x08u : 0u) | (c[2] < -c[3] ? 0x10u : 0u) | (c[2] > c[3] ? 0x20u : 0u);
    }
    if (allBeyond != 0)
        return c_outside;
    // This comes before the occlusion test, so a cell that the camera's near box touches is never
    // reported as occluded.
    if ((pass.m_nearBox != nullptr &&
         dreOcclusionCulling::intersectsCameraNearBox(*pass.m_nearBox, lo, hi, pass.m_zoneMatrix)) || isPassThrough())
        return c_visibleUnsized;
    if (dreOcclusionCulling::isBoxOccluded(pass.m_clip, lo, hi, pass.m_occlusion))
        return c_occluded;
    // Four diagonals of the box: (m+Y+Z, m), (m+X+Y+Z, m+X), (m+X+Z, m+Y),
    // (m+Z, m+X+Y).
    static constexpr uint32_t c_pairs[4][2] = {{6, 0}, {7, 1}, {5, 2}, {4, 3}};
    for (const auto& pair : c_pairs)
    {
        const float* a = corners[pair[0]];
        const float* b = corners[pair[1]];
        // A corner at or behind the camera has no usable projection, so its diagonal is left out.
        // If all four are left out, size stays 0 and the children are walked serially.
        if (!(a[3] > 0.0f) || !(b[3] > 0.0f))
            continue;
        // Clamping to the screen limits each difference to 2, so the largest size is 4 + 4 = 8. A
        // box as wide as the screen reaches 4 from its width alone and passes c_splitSize; one
        // spanning half the screen each way gives 1 + 1 = 2 and does not.
        const float dx = maxOf(-1.0f, minOf(1.0f, a[0] / a[3])) - maxOf(-1.0f, minOf(1.0f, b[0] / b[3]));
        const float dy = maxOf(-1.0f, minOf(1.0f, a[1] / a[3])) - maxOf(-1.0f, minOf(1.0f, b[1] / b[3]));
        size = maxOf(size, dx * dx + dy * dy);
    }
    return c_visible;
}

void dnoPartitioningZoneOctreeCell::traverseSerial(dnoOctreeVisibleSets& output, const dnoOctreeCameraPass& pass) const
{
    float size = 0.0f;
    // Both visible answers, 1 and 3, have bit 0 set, while c_outside (4) and c_occluded (12) do
    // not and end the walk for the whole subtree.
    if ((testForCamera(pass, size) & c_visible) == 0)
        return;
    if (!m_collection.isEmpty())
        output.push_back(&m_collection);
    for (const Cell* child : m_children)
        if (child != nullptr && !child->isEmpty())
            child->traverseSerial(output, pass);
}

void dnoPartitioningZoneOctreeCell::submitCameraTask(const dnoOctreeCameraPass& pass, bool split) const
{
    newCameraTask(*this, pass, split)->submit();
}

void dnoPartitioningZoneOctreeCell::traverseForCamera(dnoOctreeVisibleSets& output, const dnoOctreeCameraPass& pass,
                                                      bool split) const
{
    // The last visible child continues on this thread, the others go to
    // tasks.
    for (const Cell* cell = this;;)
    {
        float size = 0.0f;
        const uint32_t answer = cell->testForCamera(pass, size);
        if ((answer & c_visible) == 0)
            return;
        if (!cell->m_collection.isEmpty())
            output.push_back(&cell->m_collection);
        // Once a cell on the way down gives a sized answer, split stays false for everything below
        // it, and only the size can still cause a spread.
        split = answer == c_visibleUnsized && split;
        const Cell* next[8];
        uint32_t count = 0;
        for (const Cell* child : cell->m_children)
            if (child != nullptr && !child->isEmpty())
                next[count++] = child;
        // Unsized cells report size 0, so they reach the task path only through split. Everything
        // on the serial path goes to this worker's output.
        if (size < c_splitSize && !split)
        {
            for (uint32_t i = 0; i < count; ++i)
                next[i]->traverseSerial(output, pass);
            return;
        }
        if (count == 0)
            return;
        // The children's tasks queue together, in octant order: one lock of
        // the queues and at most one wake for the cell rather than one each.
        uthTask* tasks[8];
        // The bound leaves out the last child, which this thread keeps; with a single child no
        // task is made.
        for (uint32_t i = 0; i + 1 < count; ++i)
            tasks[i] = newCameraTask(*next[i], pass, split);
        uthTaskManager* manager = count > 1 ? tasks[0]->getManager() : nullptr;
        if (manager != nullptr)
            manager->enqueueMany(tasks, count - 1);
        // Looping instead of recursing keeps the worker busy on one branch without deepening its
        // stack.
        cell = next[count - 1];
    }
}

// ---- Shadow culling ----------------------------------------------------------------------------

void dnoPartitioningZoneOctreeCell::testForShadow(const dnoOctreeShadowPass& pass, uint32_t active, uint32_t inside,
                                                  uint32_t& visibleOut, uint32_t& insideOut) const
{
    // An empty cell answers 0 even for views that wholly contain its parent, so the callers skip
    // it.
    if (isEmpty())
    {
        visibleOut = insideOut = 0;
        return;
    }
    // Views that hold the parent wholly also hold this cell, so they pass untested. With active
    // 0b111 and inside 0b001, if view 1 sees the box partly and view 2 misses it, visible becomes
    // 0b011 and inside stays 0b001.
    visibleOut = insideOut = inside;
    for (uint32_t i = 0; i < pass.m_viewCount; ++i)
    {
        // Each view owns one bit of a 32-bit mask, so a pass can have at most 32 views.
        const uint32_t bit = 1u << i;
        if ((active & bit) == 0 || (inside & bit) != 0)
            continue;
        bool boxInside = false;
        if (!PSSG::Extra::tvFrustum::testTransformedBox(m_subtreeMin, m_subtreeMax, pass.m_views[i], &boxInside))
            continue;
        bool planesInside = false;
        if (!testPlanes(m_subtreeMin, m_subtreeMax, pass.m_planes[i], pass.m_planeCounts[i], planesInside))
            continue;
        visibleOut |= bit;
        // Both tests must find the box wholly inside; a view marked here is not tested again
        // anywhere below.
        if (boxInside && planesInside)
            insideOut |= bit;
    }
}

void dnoPartitioningZoneOctreeCell::serialShadowChildren(dreShadowCasterCollector& collector,
                                                         const dnoOctreeShadowPass& pass, uint32_t visible,
                                                         uint32_t inside) const
{
    // The masks are kept so that the second loop can descend without testing again. They become
    // the active and inside masks one level down, so a view that misses a cell is not tried on its
    // children.
    uint32_t visibleOf[8], insideOf[8];
    for (uint32_t i = 0; i < 8; ++i)
    {
        visibleOf[i] = insideOf[i] = 0;
        if (m_children[i] == nullptr)
            continue;
        m_children[i]->testForShadow(pass, visible, inside, visibleOf[i], insideOf[i]);
        if (visibleOf[i] != 0)
            collector.appendShadowCandidates(m_children[i]->m_collection, visibleOf[i], insideOf[i]);
    }
    for (uint32_t i = 0; i < 8; ++i)
        if (visibleOf[i] != 0)
            m_children[i]->serialShadowChildren(collector, pass, visibleOf[i], insideOf[i]);
}

void dnoPartitioningZoneOctreeCell::traverseShadowSerial(dreShadowCasterCollector& collector,
                                                         const dnoOctreeShadowPass& pass, uint32_t active,
                                                         uint32_t inside) const
{
    uint32_t visible = 0, within = 0;
    // This cell needs its own test and append here, since serialShadowChildren deals only with the
    // cells beneath the one it is called on.
    testForShadow(pass, active, inside, visible, within);
    if (visible == 0)
        return;
    collector.appendShadowCandidates(m_collection, visible, within);
    serialShadowChildren(collector, pass, visible, within);
}

void dnoPartitioningZoneOctreeCell::traverseShadow(dreShadowCasterCollector& collector, const dnoOctreeShadowPass& pass,
                                                   uint32_t active, uint32_t inside) const
{
    uint32_t visible = 0, within = 0;
    testForShadow(pass, active, inside, visible, within);
    if (visible == 0)
        return;
    collector.appendShadowCandidates(m_collection, visible, within);
    // Below 50 cells a task costs more than the walk; above 500 the subtree
    // is split further down. Taken as unsigned, both ends are one test.
    if (uint32_t(m_subtreeCellCount - c_shadowTaskMinCells) > c_shadowTaskCellRange)
    {
        for (const Cell* child : m_children)
            if (child != nullptr)
                child->traverseShadow(collector, pass, visible, within);
        return;
    }
    uthTask* task = new dnoOctreeShadowTask(*this, pass, visible, within);
    // The link must precede submit, as a submitted task may finish before the next statement runs.
    if (pass.m_join != nullptr)
        task->addSuccessor(pass.m_join);
    task->submit();
}

// ---- Debug drawing -----------------------------------------------------------------------------

bool dnoPartitioningZoneOctreeCell::debugDraw(dtoDebugDrawManager& draw, const PSSG::PMatrix4& zoneMatrix) const
{
    // Every child is visited even after one has reported content, because the call also draws that
    // child's subtree.
    bool childContent = false;
    for (const Cell* child : m_children)
        if (child != nullptr && child->debugDraw(draw, zoneMatrix))
            childContent = true;
    // Content is what the renderer draws or lights: render nodes, hierarchical
    // LODs, lights, cubemaps and probe volumes.
    const dreRenderNodeCollection& meshes = m_collection.getRenderNodes();
    // This is narrower than the collection's own isEmpty: a cell holding only other kinds of
    // object is coloured as empty.
    const bool empty = meshes.getRenderNodeCount() == 0 && meshes.getHierarchicalLODCount() == 0 &&
                       m_collection.getLights().size() == 0 && m_collection.getCubemaps().size() == 0 &&
                       m_collection.getLightProbeVolumes().size() == 0;
    if (childContent && empty)
        return true;
    (void)draw.drawBox(zoneMatrix, m_subtreeMin, m_subtreeMax, empty ? c_emptyColour : c_contentColour, c_outlineMode);
    // An empty cell gets here only when nothing below it has content either, so its own state
    // answers for the whole subtree.
    return !empty;
}

} // namespace Tarvel
