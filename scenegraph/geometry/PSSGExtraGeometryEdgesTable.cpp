// PSSGExtraGeometryEdgesTable.cpp
#include "scenegraph/geometry/PSSGExtraGeometryEdgesTable.h"

#include "scenegraph/geometry/PSSGExtraGeometryHelper.h"

namespace PSSG
{
namespace Extra
{
// Maps each directed edge to the first triangle that recorded it and keeps one record per triangle
// with its neighbours. addTriangle enters a triangle's edges and links both sides where the
// reverse edge is known; rebuild does so for the whole mesh in index order.
PGeometryEdgesTable::PGeometryEdgesTable(PGeometryHelper* geometry)
    : m_geometry(geometry), m_mapEdges("PGeometryEdgesTable::m_mapEdges")
{
}

PGeometryEdgesTable::~PGeometryEdgesTable() = default;

uint32_t PGeometryEdgesTable::addEdge(uint32_t a, uint32_t b, uint32_t t)
{
    m_mapEdges.insert(PGeometryEdge{a, b}, t);
    const uint32_t* across = m_mapEdges.find(PGeometryEdge{b, a});
    if (across == nullptr)
        return c_noTriangle;
    const uint32_t n = *across;
    // The record of t is appended only after its edges, so a triangle that meets itself, such as
    // (0, 1, 0), is not looked up here.
    if (n < m_triangleEdges.size())
    {
        PTriangleEdges& record = m_triangleEdges[n];
        for (uint32_t k = 0; k < 3; ++k)
        {
            if (record.m_edges[k][0] == b && record.m_edges[k][1] == a)
            {
                record.m_neighbours[k] = t;
                break;
            }
        }
    }
    return n;
}

void PGeometryEdgesTable::addTriangle(uint32_t t)
{
    const PTriangleHelper& triangle = m_geometry->m_triangles[t];
    PTriangleEdges record;
    for (uint32_t k = 0; k < 3; ++k)
    {
        record.m_edges[k][0] = triangle.m_indices[k];
        record.m_edges[k][1] = triangle.m_indices[(k + 1) % 3];
    }
    for (uint32_t k = 0; k < 3; ++k)
        record.m_neighbours[k] = addEdge(record.m_edges[k][0], record.m_edges[k][1], t);
    m_triangleEdges.push_back(record);
}

void PGeometryEdgesTable::rebuild()
{
    m_triangleEdges.resize(0);
    m_triangleEdges.reserve(m_geometry->m_triangles.size());
    m_mapEdges.clear();
    for (uint32_t t = 0; t < m_geometry->m_triangles.size(); ++t)
        addTriangle(t);
}

uint32_t PGeometryEdgesTable::findTriangle(uint32_t a, uint32_t b, uint32_t c) const
{
    // Any rotation of the corners asks for the same three edges, but the reversed (0, 2, 1) is not
    // found through triangle (0, 1, 2) alone.
    const uint32_t* last = m_mapEdges.find(PGeometryEdge{c, a});
    if (!hasEdge(a, b) || !hasEdge(b, c) || last == nullptr)
        return c_noTriangle;
    return *last;
}

} // namespace Extra
} // namespace PSSG
