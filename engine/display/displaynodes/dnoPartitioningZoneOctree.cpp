// dnoPartitioningZoneOctree.cpp
#include "engine/display/displaynodes/dnoPartitioningZoneOctree.h"

#include "engine/display/displaytool/dtoDebugDrawManager.h"
#include "scenegraph/os/PSSGFreeList.h"

#include <new>

namespace Tarvel
{
namespace
{
// Whether centre +- extent lies inside the cell box (touching counts).
bool holds(const PSSG::PVector4& cellCentre, const PSSG::PVector4& cellHalf, const PSSG::PVector4& centre,
           const PSSG::PVector4& extent)
{
    return centre.x - extent.x >= cellCentre.x - cellHalf.x && centre.x + extent.x <= cellCentre.x + cellHalf.x &&
           centre.y - extent.y >= cellCentre.y - cellHalf.y && centre.y + extent.y <= cellCentre.y + cellHalf.y &&
           centre.z - extent.z >= cellCentre.z - cellHalf.z && centre.z + extent.z <= cellCentre.z + cellHalf.z;
}
} // namespace

void dnoPartitioningZoneOctree::init(const PSSG::PVector4& centre, const PSSG::PVector4& halfExtent)
{
    m_centre = centre;
    m_halfExtent = halfExtent;
}

dnoPartitioningZoneCell* dnoPartitioningZoneOctree::newCell(PSSG::PFreeList& pool, dnoPartitioningZoneCell* parent,
                                                            const PSSG::PVector4& centre,
                                                            const PSSG::PVector4& halfExtent)
{
    void* block = pool.allocate();
    if (block == nullptr)
        return nullptr;
    dnoPartitioningZoneCell* cell = new (block) dnoPartitioningZoneCell();
    cell->m_parent = parent;
    cell->m_centre = centre;
    cell->m_halfExtent = halfExtent;
    cell->m_depth = parent != nullptr ? parent->m_depth + 1 : 0;
    return cell;
}

void dnoPartitioningZoneOctree::freeTree(dnoPartitioningZoneCell* cell, PSSG::PFreeList& pool)
{
    if (cell == nullptr)
        return;
    for (dnoPartitioningZoneCell* child : cell->m_children)
        freeTree(child, pool);
    cell->~dnoPartitioningZoneCell();
    pool.free(cell);
}

void dnoPartitioningZoneOctree::clear(PSSG::PFreeList& pool)
{
    freeTree(m_root, pool);
    m_root = nullptr;
}

dnoPartitioningZoneCell* dnoPartitioningZoneOctree::insert(PSSG::PNode* node, const PSSG::PVector4& centre,
                                                           const PSSG::PVector4& extent, uint32_t depth,
                                                           PSSG::PFreeList& pool)
{
    if (m_root == nullptr)
        m_root = newCell(pool, nullptr, m_centre, m_halfExtent);
    dnoPartitioningZoneCell* cell = m_root;
    if (cell == nullptr)
        return nullptr;
    while (cell->m_depth < depth)
    {
        const PSSG::PVector4 half{cell->m_halfExtent.x * 0.5f, cell->m_halfExtent.y * 0.5f, cell->m_halfExtent.z * 0.5f,
                                  0.0f};
        const uint32_t octant = (centre.x > cell->m_centre.x ? 1u : 0u) | (centre.y > cell->m_centre.y ? 2u : 0u) |
                                (centre.z > cell->m_centre.z ? 4u : 0u);
        const PSSG::PVector4 childCentre{cell->m_centre.x + ((octant & 1) != 0 ? half.x : -half.x),
                                         cell->m_centre.y + ((octant & 2) != 0 ? half.y : -half.y),
                                         cell->m_centre.z + ((octant & 4) != 0 ? half.z : -half.z), 0.0f};
        if (!holds(childCentre, half, centre, extent))
            break;
        dnoPartitioningZoneCell*& child = cell->m_children[octant];
        if (child == nullptr)
            child = newCell(pool, cell, childCentre, half);
        if (child == nullptr)
            break;
        cell = child;
    }
    (void)cell->m_meshes.add(node);
    return cell;
}

void dnoPartitioningZoneOctree::remove(dnoPartitioningZoneCell* cell, const PSSG::PNode* node, PSSG::PFreeList& pool)
{
    if (cell == nullptr || !cell->m_meshes.remove(node))
        return;
    // Empty leaves go, up to the first cell that still serves something.
    while (cell != nullptr && cell->m_meshes.size() == 0)
    {
        for (const dnoPartitioningZoneCell* child : cell->m_children)
            if (child != nullptr)
                return;
        dnoPartitioningZoneCell* parent = cell->m_parent;
        if (parent != nullptr)
        {
            for (dnoPartitioningZoneCell*& slot : parent->m_children)
                if (slot == cell)
                    slot = nullptr;
        }
        else
            m_root = nullptr;
        cell->~dnoPartitioningZoneCell();
        pool.free(cell);
        cell = parent;
    }
}

uint32_t dnoPartitioningZoneOctree::getCellCount() const
{
    uint32_t count = 0;
    forEachCell([&count](const dnoPartitioningZoneCell*) { ++count; });
    return count;
}

uint32_t dnoPartitioningZoneOctree::getNodeCount() const
{
    uint32_t count = 0;
    forEachCell([&count](const dnoPartitioningZoneCell* cell) { count += cell->m_meshes.size(); });
    return count;
}

bool dnoPartitioningZoneOctree::s_isBoxOutside(const PSSG::PVector4& minimum, const PSSG::PVector4& maximum,
                                               const PSSG::PMatrix4& view)
{
    // One bit per clip plane: set while every corner so far lies beyond it.
    uint32_t beyond = 0x3F;
    const PSSG::PVector4* r = view.m_rows;
    for (uint32_t k = 0; k < 8 && beyond != 0; ++k)
    {
        const PSSG::PVector4 p = PSSG::boxCorner(minimum, maximum, k);
        const float x = p.x * r[0].x + p.y * r[1].x + p.z * r[2].x + r[3].x;
        const float y = p.x * r[0].y + p.y * r[1].y + p.z * r[2].y + r[3].y;
        const float z = p.x * r[0].z + p.y * r[1].z + p.z * r[2].z + r[3].z;
        const float w = p.x * r[0].w + p.y * r[1].w + p.z * r[2].w + r[3].w;
        const uint32_t corner = (x < -w ? 0x1u : 0u) | (x > w ? 0x2u : 0u) | (y < -w ? 0x4u : 0u) |
                                (y > w ? 0x8u : 0u) | (z < 0.0f ? 0x10u : 0u) | (z > w ? 0x20u : 0u);
        beyond &= corner;
    }
    return beyond != 0;
}

void dnoPartitioningZoneOctree::collectVisible(const PSSG::PMatrix4* views, uint32_t viewCount, uint32_t mask,
                                               dreRenderedObjectList& out) const
{
    if (m_root == nullptr || views == nullptr)
        return;
    CommonCore::tvVector<const dnoPartitioningZoneCell*> stack;
    stack.push_back(m_root);
    while (stack.size() > 0)
    {
        const dnoPartitioningZoneCell* cell = stack.back();
        stack.pop_back();
        const PSSG::PVector4 lo{cell->m_centre.x - cell->m_halfExtent.x, cell->m_centre.y - cell->m_halfExtent.y,
                                cell->m_centre.z - cell->m_halfExtent.z, 0.0f};
        const PSSG::PVector4 hi{cell->m_centre.x + cell->m_halfExtent.x, cell->m_centre.y + cell->m_halfExtent.y,
                                cell->m_centre.z + cell->m_halfExtent.z, 0.0f};
        bool seen = false;
        for (uint32_t v = 0; v < viewCount && !seen; ++v)
            seen = (mask & (1u << (v & 31))) != 0 && !s_isBoxOutside(lo, hi, views[v]);
        if (!seen)
            continue;
        for (uint32_t i = 0; i < cell->m_meshes.size(); ++i)
            (void)out.add(cell->m_meshes.get(i));
        for (const dnoPartitioningZoneCell* child : cell->m_children)
            if (child != nullptr)
                stack.push_back(child);
    }
}

uint32_t dnoPartitioningZoneOctree::debugDraw(const PSSG::PMatrix4& shapeWorld, const float colour[4]) const
{
    dtoDebugDrawManager* draw = dtoDebugDrawManager::s_getInstance();
    if (draw == nullptr)
        return 0;
    uint32_t queued = 0;
    forEachCell(
        [&](const dnoPartitioningZoneCell* cell)
        {
            const PSSG::PVector4 lo{cell->m_centre.x - cell->m_halfExtent.x, cell->m_centre.y - cell->m_halfExtent.y,
                                    cell->m_centre.z - cell->m_halfExtent.z, 0.0f};
            const PSSG::PVector4 hi{cell->m_centre.x + cell->m_halfExtent.x, cell->m_centre.y + cell->m_halfExtent.y,
                                    cell->m_centre.z + cell->m_halfExtent.z, 0.0f};
            if (draw->drawBox(shapeWorld, lo, hi, colour, 0))
                ++queued;
        });
    return queued;
}

} // namespace Tarvel
