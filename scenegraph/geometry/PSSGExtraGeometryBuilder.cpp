// PSSGExtraGeometryBuilder.cpp
#include "scenegraph/geometry/PSSGExtraGeometryBuilder.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace PSSG
{
namespace Extra
{
namespace
{
// Keeps a welded triangle mesh editable together with the data derived from it: weld map,
// triangles per vertex, normals, centroids, edge records, octree and box. rebuild derives all of
// that from the vertex and triangle arrays. clear, setGeometry and removeTriangles change the
// arrays and end in rebuild, while addTriangle extends the derived data by one triangle in place.
// Mesh, normals, centroids and edge records share the triangle index, so they must grow in step.
// updateTriangles follows moved vertices, and rayCast and getTrianglesInSphere put their questions
// to the octree.
void growAll(PVector4& min, PVector4& max, const PVector4& p)
{
    min = PVector4{std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z), std::min(min.w, p.w)};
    max = PVector4{std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z), std::max(max.w, p.w)};
}
} // namespace

// The box starts inverted, so the first point grown into it sets both ends. The edges table holds
// the address of this builder's own m_geometry.
PGeometryBuilder::PGeometryBuilder()
    : m_edgesTable(&m_geometry), m_mapVertices("PGeometryBuilder::m_mapVertices"), m_attributes(0),
      m_boundsMin{FLT_MAX, FLT_MAX, FLT_MAX, 0}, m_boundsMax{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0}
{
}

PGeometryBuilder::~PGeometryBuilder() = default;

// Slot t of the normal and centroid arrays must exist already. The normal is (p1 - p0) x (p2 - p0)
// at unit length: corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1), so reversing the winding flips
// it.
void PGeometryBuilder::computeTriangleData(uint32_t t)
{
    const PTriangleHelper& triangle = m_geometry.m_triangles[t];
    const PVector4& p0 = m_geometry.m_vertices[triangle.m_indices[0]].m_position;
    const PVector4& p1 = m_geometry.m_vertices[triangle.m_indices[1]].m_position;
    const PVector4& p2 = m_geometry.m_vertices[triangle.m_indices[2]].m_position;
    const float ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
    const float bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
    const float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    const float scale = 1.0f / std::sqrt(nx * nx + ny * ny + nz * nz);
    m_triangleNormals[t] = PVector4{nx * scale, ny * scale, nz * scale, 0.0f};
    constexpr float c_third = 1.0f / 3.0f;
    m_triangleCentroids[t] =
        PVector4{(p0.x + p1.x + p2.x) * c_third, (p0.y + p1.y + p2.y) * c_third, (p0.z + p1.z + p2.z) * c_third, 0.0f};
}

void PGeometryBuilder::applyFlatAxisRule()
{
    const float ex = m_boundsMax.x - m_boundsMin.x;
    const float ey = m_boundsMax.y - m_boundsMin.y;
    const float ez = m_boundsMax.z - m_boundsMin.z;
    const float h = 0.5f * std::max(std::max(ex, ey), ez);
    // A single point has no extent to borrow from, and the inverted box of a new builder has a
    // negative one; both stay as they are.
    if (!(h > 0.0f))
        return;
    for (float* axis : {&m_boundsMin.x, &m_boundsMin.y, &m_boundsMin.z})
    {
        // Steps from a minimum component to the maximum of the same axis, which relies on x, y and
        // z lying next to each other in PVector4.
        float* maxAxis = &m_boundsMax.x + (axis - &m_boundsMin.x);
        // Extents 4, 2, 0 give h = 2, so a mesh flat at z = 5 gets z from 3 to 7. The maximum is
        // set first because it needs the minimum before that moves.
        if (*axis == *maxAxis)
        {
            *maxAxis = *axis + h;
            *axis = *axis - h;
        }
    }
}

void PGeometryBuilder::clear()
{
    m_geometry.m_triangles.resize(0);
    m_geometry.m_vertices.resize(0);
    // The box only grows from here, so the origin stays inside it until setGeometry replaces it.
    m_boundsMin = PVector4{0, 0, 0, 0};
    m_boundsMax = PVector4{0, 0, 0, 0};
    rebuild();
}

PResult PGeometryBuilder::setGeometry(const PGeometryHelper& mesh, const PVector4& min, const PVector4& max)
{
    m_geometry.m_triangles = mesh.m_triangles;
    m_geometry.m_vertices = mesh.m_vertices;
    // Only x, y and z are taken over. A box smaller than the mesh does no harm, since rebuild
    // grows it over the vertices.
    m_boundsMin = PVector4{min.x, min.y, min.z, m_boundsMin.w};
    m_boundsMax = PVector4{max.x, max.y, max.z, m_boundsMax.w};
    return rebuild();
}

PResult PGeometryBuilder::rebuild()
{
    const uint32_t vertexCount = m_geometry.m_vertices.size();
    const uint32_t triangleCount = m_geometry.m_triangles.size();
    // The resize below keeps the lists of surviving vertices, so they are emptied first; otherwise
    // they would still name triangles of the earlier state.
    for (uint32_t v = 0; v < m_vertexTriangles.size(); ++v)
        m_vertexTriangles[v].resize(0);
    m_vertexTriangles.resize(vertexCount);
    m_triangleNormals.resize(triangleCount);
    m_triangleCentroids.resize(triangleCount);
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        computeTriangleData(t);
        for (uint32_t corner : m_geometry.m_triangles[t].m_indices)
            m_vertexTriangles[corner].push_back(t);
    }
    m_mapVertices.clear();
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        const PVector4& position = m_geometry.m_vertices[v].m_position;
        // Vertices that share a weld key are not merged here: both stay in the mesh, and the map
        // only decides which one a later corner meets.
        m_mapVertices.insert(position, v);
        growAll(m_boundsMin, m_boundsMax, position);
    }
    // The box must be final before the octree is subdivided over it, and the flat axes are opened
    // first so that a planar mesh still gives a box with volume.
    applyFlatAxisRule();
    m_edgesTable.rebuild();
    // Triangles held by the root itself from an earlier state go too, so
    // that no triangle is held twice.
    m_octree.clear();
    m_octree.subdivide(m_boundsMin, m_boundsMax);
    for (uint32_t t = 0; t < triangleCount; ++t)
        m_octree.insertTriangle(t, m_triangleCentroids.data());
    return PE_RESULT_NO_ERROR;
}

uint32_t PGeometryBuilder::addTriangle(const PVector4& p0, const PVector4& p1, const PVector4& p2, uint32_t* indices)
{
    const PVector4* corners[3] = {&p0, &p1, &p2};
    uint32_t vertex[3];
    bool allExisted = true;
    // The growth is collected in copies and taken over only once it is known that a triangle is
    // added.
    PVector4 boxMin = m_boundsMin;
    PVector4 boxMax = m_boundsMax;
    for (uint32_t k = 0; k < 3; ++k)
    {
        const uint32_t* found = m_mapVertices.find(*corners[k]);
        if (found != nullptr)
        {
            vertex[k] = *found;
        }
        else
        {
            // A new vertex cannot belong to a known triangle, so one new corner is enough to skip
            // the search below. Corners added earlier in this call are already in the map, so
            // later ones can weld to them.
            allExisted = false;
            vertex[k] = m_geometry.m_vertices.size();
            m_geometry.m_vertices.push_back(PVertexHelper::atPosition(*corners[k]));
            m_vertexTriangles.push_back(CommonCore::tvVector<uint32_t>());
            m_mapVertices.insert(*corners[k], vertex[k]);
            growAll(boxMin, boxMax, *corners[k]);
        }
        if (indices != nullptr)
            indices[k] = vertex[k];
    }
    if (allExisted)
    {
        const uint32_t existing = m_edgesTable.findTriangle(vertex[0], vertex[1], vertex[2]);
        if (existing != PGeometryEdgesTable::c_noTriangle)
            return existing;
    }
    m_boundsMin = boxMin;
    m_boundsMax = boxMax;
    const uint32_t t = m_geometry.m_triangles.size();
    m_geometry.m_triangles.push_back(PTriangleHelper(vertex[0], vertex[1], vertex[2]));
    for (uint32_t corner : vertex)
        m_vertexTriangles[corner].push_back(t);
    // These values only make room for slot t; computeTriangleData overwrites them at once. The
    // edges table and the octree come after it, as the octree is handed the centroids.
    m_triangleNormals.push_back(PVector4{0, 0, 1, 0});
    m_triangleCentroids.push_back(PVector4{0, 0, 1, 0});
    computeTriangleData(t);
    m_edgesTable.addTriangle(t);
    m_octree.insertTriangle(t, m_triangleCentroids.data());
    return t;
}

void PGeometryBuilder::removeTriangles(const CommonCore::tvVector<uint32_t>& triangles)
{
    const uint32_t triangleCount = m_geometry.m_triangles.size();
    CommonCore::tvVector<uint32_t> removed;
    for (uint32_t t : triangles)
    {
        // Filtering comes before the sort because the surviving values index gone and m_triangles
        // unchecked.
        if (t < triangleCount)
            removed.push_back(t);
    }
    std::sort(removed.begin(), removed.end());
    removed.resize(uint32_t(std::unique(removed.begin(), removed.end()) - removed.begin()));

    CommonCore::tvVector<uint8_t> gone;
    gone.resize(triangleCount);
    std::fill(gone.begin(), gone.end(), uint8_t(0));
    bool orphans = false;
    CommonCore::tvVector<uint8_t> orphan;
    orphan.resize(m_geometry.m_vertices.size());
    std::fill(orphan.begin(), orphan.end(), uint8_t(0));
    for (uint32_t t : removed)
    {
        gone[t] = 1;
        for (uint32_t v : m_geometry.m_triangles[t].m_indices)
        {
            CommonCore::tvVector<uint32_t>& list = m_vertexTriangles[v];
            for (uint32_t i = 0; i < list.size(); ++i)
            {
                // One entry goes per corner, so a triangle that names a vertex twice, and is
                // listed there twice, loses both entries.
                if (list[i] == t)
                {
                    list.remove(i);
                    break;
                }
            }
            // Only a vertex that loses its last triangle in this call is marked; one that had none
            // before is not visited.
            if (list.empty())
            {
                orphan[v] = 1;
                orphans = true;
            }
        }
    }

    CommonCore::tvVector<uint32_t> remap;
    if (orphans)
    {
        remap.resize(m_geometry.m_vertices.size());
        uint32_t next = 0;
        for (uint32_t v = 0; v < m_geometry.m_vertices.size(); ++v)
        {
            if (orphan[v] != 0)
            {
                remap[v] = 0xFFFFFFFFu;
                continue;
            }
            // Compacts in place: next never passes v, so no vertex is overwritten before it is
            // read. With vertices 1 and 3 of five orphaned, 0, 2 and 4 become 0, 1 and 2.
            m_geometry.m_vertices[next] = m_geometry.m_vertices[v];
            remap[v] = next++;
        }
        m_geometry.m_vertices.resize(next);
    }
    uint32_t kept = 0;
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        if (gone[t] != 0)
            continue;
        PTriangleHelper triangle = m_geometry.m_triangles[t];
        if (orphans)
        {
            for (uint32_t& corner : triangle.m_indices)
                corner = remap[corner];
        }
        m_geometry.m_triangles[kept++] = triangle;
    }
    m_geometry.m_triangles.resize(kept);
    // Triangle and vertex numbers have changed, so everything indexed by them is derived again.
    // The box does not shrink.
    rebuild();
}

void PGeometryBuilder::updateTriangles(const CommonCore::tvVector<uint32_t>& triangles,
                                       const CommonCore::tvVector<uint32_t>* vertices)
{
    CommonCore::tvVector<uint32_t> corners;
    // Without a vertex list the corners are gathered once each, so that a shared vertex is not
    // averaged repeatedly.
    if (vertices == nullptr)
    {
        for (uint32_t t : triangles)
        {
            for (uint32_t v : m_geometry.m_triangles[t].m_indices)
                corners.push_back(v);
        }
        std::sort(corners.begin(), corners.end());
        corners.resize(uint32_t(std::unique(corners.begin(), corners.end()) - corners.begin()));
        vertices = &corners;
    }
    CommonCore::tvVector<uint32_t> moved(triangles);
    // The old octree places go before the new ones are entered, so no triangle is held twice. The
    // indices must be in range, as nothing here filters them.
    m_octree.removeTriangles(moved);
    for (uint32_t t : triangles)
    {
        computeTriangleData(t);
        m_octree.insertTriangle(t, m_triangleCentroids.data());
    }
    // Runs after all triangles are recomputed, because a vertex's list may name several of them.
    // Listed triangles outside the given set contribute the normals they already had.
    for (uint32_t v : *vertices)
    {
        const CommonCore::tvVector<uint32_t>& list = m_vertexTriangles[v];
        if (list.empty())
            continue;
        PVector4 sum{0, 0, 0, 0};
        for (uint32_t t : list)
        {
            const PVector4& n = m_triangleNormals[t];
            sum = PVector4{sum.x + n.x, sum.y + n.y, sum.z + n.z, sum.w + n.w};
        }
        const float count = float(list.size());
        PVector4& normal = m_geometry.m_vertices[v].m_normal;
        // The mean is not brought back to unit length: normals (1,0,0) and (0,1,0) give (0.5, 0.5,
        // 0).
        normal = PVector4{sum.x / count, sum.y / count, sum.z / count, sum.w};
    }
}

void PGeometryBuilder::computeBounds()
{
    for (const PVertexHelper& vertex : m_geometry.m_vertices)
        growAll(m_boundsMin, m_boundsMax, vertex.m_position);
    applyFlatAxisRule();
}

bool PGeometryBuilder::rayCast(const PVector4& origin, const PVector4& direction, PVector4* hit, uint32_t* triangle,
                               PGeometryOctreeNode** node)
{
    if (m_geometry.m_triangles.empty())
        return false;
    PRay ray;
    makeRay(&ray, origin, direction);
    CommonCore::tvVector<PGeometryIntersectionData> hits;
    m_octree.collectRayHits(ray, m_geometry, hits);
    if (hits.empty())
        return false;
    const PGeometryIntersectionData* nearest = &hits[0];
    // The comparison is strict, so among equal parameters the first record wins.
    for (const PGeometryIntersectionData& record : hits)
        nearest = record.m_parameter < nearest->m_parameter ? &record : nearest;
    // The parameter counts in lengths of direction, which need not be unit: t = 3 along (0,0,2)
    // lies 6 units from the origin.
    const float t = nearest->m_parameter;
    *hit = PVector4{origin.x + direction.x * t, origin.y + direction.y * t, origin.z + direction.z * t, 0.0f};
    *triangle = nearest->m_triangle;
    if (node != nullptr)
        *node = nearest->m_node;
    return true;
}

bool PGeometryBuilder::getTrianglesInSphere(const PVector4& centre, float radius, CommonCore::tvVector<uint32_t>& out,
                                            uint32_t mode)
{
    // Earlier contents of out are dropped, even when nothing is hit.
    out.resize(0);
    CommonCore::tvVector<PGeometryIntersectionData> hits;
    m_octree.collectSphereHits(centre, radius, m_geometry, hits, mode);
    for (const PGeometryIntersectionData& record : hits)
        out.push_back(record.m_triangle);
    return !out.empty();
}

} // namespace Extra
} // namespace PSSG
