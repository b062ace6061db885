// PSSGExtraGeometryOctree.cpp
#include "scenegraph/geometry/PSSGExtraGeometryOctree.h"

#include "scenegraph/geometry/PSSGExtraGeometryHelper.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cfloat>
#include <cmath>
#include <new>

namespace PSSG
{
namespace Extra
{
namespace
{
// Squared distances at or below the smallest normal float count as zero.
constexpr float c_tiny = 1.1754944e-38f;

// Only x, y and z enter the distance, so whatever a position holds in w cannot change a sphere
// test.
float distanceTo(const PVector4& a, const PVector4& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    const float squared = dx * dx + dy * dy + dz * dz;
    return squared > c_tiny ? std::sqrt(squared) : 0.0f;
}
} // namespace

// The box starts inside out (minimum above maximum), so contains refuses every point and
// insertTriangle answers false until real bounds are set.
PGeometryOctreeNode::PGeometryOctreeNode()
    : m_count(0), m_depth(0), m_children{}, m_parent(nullptr), m_boundsMin{FLT_MAX, FLT_MAX, FLT_MAX, 0},
      m_boundsMax{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0}, m_childCount(0)
{
}

PGeometryOctreeNode::~PGeometryOctreeNode() { freeChildren(); }

void PGeometryOctreeNode::freeChildren()
{
    for (PGeometryOctreeNode*& child : m_children)
    {
        // A subdivide that fails part way leaves some slots filled while m_childCount is still 0,
        // so the slots decide what to free, not the count.
        if (child != nullptr)
        {
            // Nodes are built by placement new in PMalloc memory, so the destructor is called by
            // hand before PFree; it frees the grandchildren in turn.
            child->~PGeometryOctreeNode();
            PFree(child);
            child = nullptr;
        }
    }
    m_childCount = 0;
}

// Because of the margin neighbouring octants overlap slightly, and a point on a shared face lies
// in more than one. A NaN coordinate fails the comparisons and is outside.
bool PGeometryOctreeNode::contains(const PVector4& p) const
{
    return p.x >= m_boundsMin.x - c_containsMargin && p.x <= m_boundsMax.x + c_containsMargin &&
           p.y >= m_boundsMin.y - c_containsMargin && p.y <= m_boundsMax.y + c_containsMargin &&
           p.z >= m_boundsMin.z - c_containsMargin && p.z <= m_boundsMax.z + c_containsMargin;
}

// Leaves m_triangles alone: handing held triangles down is the caller's job. The arguments may be
// this node's own bounds, as insertTriangle passes them, since nothing here alters them before the
// last child is made.
bool PGeometryOctreeNode::subdivide(const PVector4& min, const PVector4& max)
{
    m_boundsMin = min;
    m_boundsMax = max;
    freeChildren();
    const PVector4 half{(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f, 0.0f};
    for (uint32_t i = 0; i < 8; ++i)
    {
        void* memory = PMalloc(sizeof(PGeometryOctreeNode));
        if (memory == nullptr)
        {
            freeChildren();
            return false;
        }
        PGeometryOctreeNode* child = new (memory) PGeometryOctreeNode();
        child->m_depth = m_depth + 1;
        child->m_parent = this;
        // For a box from 0 to 8 on each axis, child 5 (bits 0 and 2) runs from (4, 0, 4) to (8, 4,
        // 8).
        child->m_boundsMin = PVector4{min.x + ((i & 1) != 0 ? half.x : 0.0f), min.y + ((i & 2) != 0 ? half.y : 0.0f),
                                      min.z + ((i & 4) != 0 ? half.z : 0.0f), min.w};
        child->m_boundsMax = PVector4{child->m_boundsMin.x + half.x, child->m_boundsMin.y + half.y,
                                      child->m_boundsMin.z + half.z, max.w};
        m_children[i] = child;
    }
    // Set only once all eight exist, because the other methods call through every slot without a
    // null check when the count is not 0.
    m_childCount = 8;
    return true;
}

bool PGeometryOctreeNode::insertTriangle(uint32_t t, const PVector4* centroids)
{
    if (!contains(centroids[t]))
        return false;
    // The allocating call stands last, so it runs only for a full leaf above the depth limit. If
    // it fails, the node stays a leaf and grows past its capacity.
    if (m_childCount == 0 && m_triangles.size() >= c_leafCapacity && m_depth < c_maxDepth &&
        subdivide(m_boundsMin, m_boundsMax))
    {
        // The first child to accept a triangle keeps it, so none is stored twice. With six held,
        // m_count reaches 6 here and 7 once the new one is placed below.
        for (uint32_t held : m_triangles)
        {
            for (PGeometryOctreeNode* child : m_children)
            {
                if (child->insertTriangle(held, centroids))
                {
                    ++m_count;
                    break;
                }
            }
        }
        m_triangles.resize(0);
    }
    for (uint32_t i = 0; i < m_childCount; ++i)
    {
        if (m_children[i]->insertTriangle(t, centroids))
        {
            ++m_count;
            return true;
        }
    }
    // A leaf gets here with room to spare, at the depth limit, or after a failed split. m_count
    // stays as it is, since it leaves out a leaf's own triangles.
    m_triangles.push_back(t);
    return true;
}

uint32_t PGeometryOctreeNode::removeTriangles(CommonCore::tvVector<uint32_t>& list)
{
    if (m_childCount != 0)
    {
        uint32_t removed = 0;
        for (PGeometryOctreeNode* child : m_children)
        {
            // Found entries leave list, so later children search only for what is still missing.
            const uint32_t answer = child->removeTriangles(list);
            m_count -= answer <= m_count ? answer : m_count;
            removed += answer;
        }
        // Children have already had their chance to collapse, so one call can fold several emptied
        // levels back into a single leaf.
        bool emptyLeaves = m_count == 0;
        for (const PGeometryOctreeNode* child : m_children)
            emptyLeaves = emptyLeaves && child->m_childCount == 0 && child->m_triangles.empty();
        if (emptyLeaves)
            clear();
        return removed;
    }
    uint32_t removed = 0;
    for (uint32_t i = 0; i < list.size();)
    {
        bool found = false;
        for (uint32_t k = 0; k < m_triangles.size() && !found; ++k)
        {
            if (m_triangles[k] == list[i])
            {
                m_triangles.remove(k);
                found = true;
            }
        }
        if (found)
        {
            // i stays put because an entry not yet looked at now fills this place. An index listed
            // twice but held once leaves its second copy in list.
            list.remove(i);
            ++removed;
        }
        else
        {
            ++i;
        }
    }
    return removed;
}

// Bounds, depth and parent are kept, so the node can take triangles again at once.
void PGeometryOctreeNode::clear()
{
    m_triangles.resize(0);
    freeChildren();
    m_count = 0;
}

// Hits are appended to out in tree order, not by distance, and earlier contents stay. The mesh
// must be the one the stored indices refer to, as they are not range checked.
bool PGeometryOctreeNode::collectRayHits(const PRay& ray, const PGeometryHelper& mesh,
                                         CommonCore::tvVector<PGeometryIntersectionData>& out)
{
    float tNear = 0.0f, tFar = 0.0f;
    if (!intersectPreparedRayBox(ray, m_boundsMin, m_boundsMax, &tNear, &tFar))
        return false;
    bool found = false;
    if (m_childCount != 0)
    {
        for (PGeometryOctreeNode* child : m_children)
            found = child->collectRayHits(ray, mesh, out) || found;
        return found;
    }
    for (uint32_t t : m_triangles)
    {
        const PTriangleHelper& triangle = mesh.m_triangles[t];
        float parameter = 0.0f;
        if (intersectPreparedRayTriangle(ray, mesh.m_vertices[triangle.m_indices[0]].m_position,
                                         mesh.m_vertices[triangle.m_indices[1]].m_position,
                                         mesh.m_vertices[triangle.m_indices[2]].m_position, &parameter))
        {
            // The node pointer is valid only while the leaf lives: a later clear or a collapse in
            // removeTriangles can free it.
            out.push_back(PGeometryIntersectionData{t, parameter, this});
            found = true;
        }
    }
    return found;
}

bool PGeometryOctreeNode::collectSphereHits(const PVector4& centre, float radius, const PGeometryHelper& mesh,
                                            CommonCore::tvVector<PGeometryIntersectionData>& out, uint32_t mode)
{
    if (!sphereIntersectsBox(centre, radius, m_boundsMin, m_boundsMax))
        return false;
    bool found = false;
    if (m_childCount != 0)
    {
        for (PGeometryOctreeNode* child : m_children)
            found = child->collectSphereHits(centre, radius, mesh, out, mode) || found;
        return found;
    }
    for (uint32_t t : m_triangles)
    {
        uint32_t inside = 0;
        for (uint32_t corner : mesh.m_triangles[t].m_indices)
            inside += distanceTo(mesh.m_vertices[corner].m_position, centre) <= radius ? 1 : 0;
        // With two corners inside, mode 0 refuses the triangle while modes 1 and 2 take it. A
        // corner exactly at the radius counts as inside.
        const bool taken = mode == 0 ? inside == 3 : (mode == 1 ? inside > 0 : true);
        if (taken)
        {
            out.push_back(PGeometryIntersectionData{t, 0.0f, this});
            found = true;
        }
    }
    return found;
}

} // namespace Extra
} // namespace PSSG
