// PSSGExtraGeometryOctree.h
// The geometry builder's octree of triangles by centroid: a leaf holds
// triangle indices, and a leaf that holds six splits into eight equal
// children when the next triangle arrives (down to c_maxDepth, where leaves
// keep whatever arrives). Ray and sphere queries test only the leaves whose
// boxes the ray or sphere meets. The root lives in the builder; every other
// node comes from the engine heap.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/geometry/PSSGExtraBoundingVolumes.h"

#include <cstdint>

namespace PSSG
{
namespace Extra
{
class PGeometryHelper;
class PGeometryOctreeNode;

// One hit of a query: the triangle, the ray parameter (unset by sphere
// queries) and the node that holds the triangle.
struct PGeometryIntersectionData
{
    uint32_t m_triangle;
    float m_parameter;
    PGeometryOctreeNode* m_node;
};

class TV_EXPORT PGeometryOctreeNode
{
public:
    // Leaves at this depth take every triangle that reaches them: without a
    // limit, seven triangles with one centroid would split forever.
    static constexpr uint32_t c_maxDepth = 16;
    // A leaf splits when it already holds this many and another arrives.
    static constexpr uint32_t c_leafCapacity = 6;
    // How far the box tests of contains reach past the box.
    static constexpr float c_containsMargin = 0.0001f;

    PGeometryOctreeNode();
    ~PGeometryOctreeNode();
    PGeometryOctreeNode(const PGeometryOctreeNode&) = delete;
    PGeometryOctreeNode& operator=(const PGeometryOctreeNode&) = delete;

    // The point (x, y, z) in the box grown by c_containsMargin.
    bool contains(const PVector4& point) const;
    // The box becomes min..max and the children eight new empty octants
    // (old ones freed). False, leaving the node a leaf, when a child cannot
    // be had.
    bool subdivide(const PVector4& min, const PVector4& max);
    // Places triangle t by centroids[t]: false when it lies outside.
    bool insertTriangle(uint32_t t, const PVector4* centroids);
    // Removes the listed triangles from the subtree (each from the first
    // leaf that holds it; found ones leave list) and answers how many.
    uint32_t removeTriangles(CommonCore::tvVector<uint32_t>& list);
    // Frees every child and empties the node.
    void clear();
    bool collectRayHits(const PRay& ray, const PGeometryHelper& mesh,
                        CommonCore::tvVector<PGeometryIntersectionData>& out);
    // Mode 0 takes triangles with all corners inside the sphere, 1 those
    // with any, other modes every triangle of the leaves the sphere reaches.
    bool collectSphereHits(const PVector4& centre, float radius, const PGeometryHelper& mesh,
                           CommonCore::tvVector<PGeometryIntersectionData>& out, uint32_t mode);

    uint32_t m_count; // triangles passed on to the children
    uint32_t m_depth;
    CommonCore::tvVector<uint32_t> m_triangles;
    PGeometryOctreeNode* m_children[8]; // bit 0 upper x, bit 1 upper y, bit 2 upper z
    PGeometryOctreeNode* m_parent;
    PVector4 m_boundsMin;
    PVector4 m_boundsMax;
    uint32_t m_childCount; // 0 or 8

private:
    // Frees the children (recursively).
    void freeChildren();
};

} // namespace Extra
} // namespace PSSG
