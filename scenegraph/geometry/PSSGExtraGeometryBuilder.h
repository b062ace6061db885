// PSSGExtraGeometryBuilder.h
// PGeometryBuilder keeps an editable triangle mesh with everything needed
// to edit and query it quickly: a map that welds corners whose x and y each
// differ by at most 0.01 (z does not count), the triangles around each
// vertex, a unit normal and a centroid per triangle, the edges table, an
// octree of triangles by centroid and the bounding box. Users that write
// m_geometry directly call rebuild afterwards. Not thread-safe.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/geometry/PSSGExtraGeometryEdgesTable.h"
#include "scenegraph/geometry/PSSGExtraGeometryHelper.h"
#include "scenegraph/geometry/PSSGExtraGeometryOctree.h"
#include "scenegraph/geometry/PSSGExtraGeometryOrderedMap.h"

#include <cstdint>

namespace PSSG
{
namespace Extra
{
// The weld order: x first, then y, each with a tolerance of 0.01; z and w
// take no part. Two positions are one key when neither orders before the
// other. It is not a strict weak ordering (the tolerance does not chain),
// so the map's lookups decide which of several near keys a corner meets.
struct PWeldLess
{
    static constexpr float c_tolerance = 0.01f;
    bool operator()(const PVector4& a, const PVector4& b) const
    {
        const float dx = a.x - b.x;
        if (dx > c_tolerance || dx < -c_tolerance)
            return a.x < b.x;
        const float dy = a.y - b.y;
        return (dy > c_tolerance || dy < -c_tolerance) && a.y < b.y;
    }
};

class TV_EXPORT PGeometryBuilder
{
public:
    PGeometryBuilder();
    virtual ~PGeometryBuilder();
    PGeometryBuilder(const PGeometryBuilder&) = delete;
    PGeometryBuilder& operator=(const PGeometryBuilder&) = delete;

    // Empties the mesh, sets the box to the origin and rebuilds.
    void clear();
    // Copies mesh and takes min..max (x, y, z) as the box, then rebuilds. 0.
    PResult setGeometry(const PGeometryHelper& mesh, const PVector4& min, const PVector4& max);
    // Recomputes everything derived from m_geometry. The box only grows; an
    // axis of zero extent is opened to half the largest extent each way.
    // 0.
    PResult rebuild();
    // Welds the corners to existing vertices or appends vertices, and adds
    // the triangle unless all three corners existed and the edges table
    // knows it: the triangle's index either way. indices (may be null)
    // receives the three vertex indices. The octree keeps its subdivision:
    // a triangle outside its box waits for the next rebuild.
    uint32_t addTriangle(const PVector4& p0, const PVector4& p1, const PVector4& p2, uint32_t* indices);
    // Removes the triangles (duplicates and indices out of range ignored)
    // and the vertices no remaining triangle uses, then rebuilds; the rest
    // are renumbered in order.
    void removeTriangles(const CommonCore::tvVector<uint32_t>& triangles);
    // After vertex positions moved: new triangle data and octree places for
    // triangles, and vertex normals as the mean of their triangles' normals
    // (vertices: those given, else every corner of triangles). A vertex
    // without triangles keeps its normal.
    void updateTriangles(const CommonCore::tvVector<uint32_t>& triangles, const CommonCore::tvVector<uint32_t>* vertices);
    // Grows the box over every vertex and opens flat axes.
    void computeBounds();
    // The nearest hit of the ray (hits behind the origin count, and win
    // with their negative parameter): its point, triangle and octree node
    // (node may be null). False, outputs untouched, without a hit.
    bool rayCast(const PVector4& origin, const PVector4& direction, PVector4* hit, uint32_t* triangle,
                 PGeometryOctreeNode** node);
    // The triangles of the octree that the sphere takes by mode (0 all
    // corners inside, 1 any corner, else every triangle of the leaves it
    // reaches). True when there is at least one.
    bool getTrianglesInSphere(const PVector4& centre, float radius, CommonCore::tvVector<uint32_t>& out,
                              uint32_t mode);

    PGeometryHelper m_geometry;
    PGeometryEdgesTable m_edgesTable;
    PGeometryOctreeNode m_octree;
    CommonCore::tvVector<CommonCore::tvVector<uint32_t>> m_vertexTriangles;
    CommonCore::tvVector<PVector4> m_triangleNormals;
    CommonCore::tvVector<PVector4> m_triangleCentroids;
    PGeometryOrderedMap<PVector4, uint32_t, PWeldLess> m_mapVertices;
    uint32_t m_attributes;
    PVector4 m_boundsMin;
    PVector4 m_boundsMax;

private:
    // Normal and centroid of triangle t from its corner positions.
    void computeTriangleData(uint32_t t);
    void applyFlatAxisRule();
};

} // namespace Extra
} // namespace PSSG
