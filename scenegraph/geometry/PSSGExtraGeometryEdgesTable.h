// PSSGExtraGeometryEdgesTable.h
// For every triangle of a geometry helper's mesh, its three directed edges
// and the triangle across each: with a consistent winding two neighbours
// run their shared edge in opposite directions, so the triangle across
// (a, b) is the one that owns (b, a). The geometry builder keeps one over
// its mesh and asks it whether a triangle of three existing vertices exists.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/geometry/PSSGExtraGeometryOrderedMap.h"

#include <cstdint>

namespace PSSG
{
namespace Extra
{
class PGeometryHelper;

struct PTriangleEdges
{
    uint32_t m_edges[3][2];    // (i0, i1), (i1, i2), (i2, i0)
    uint32_t m_neighbours[3];  // across each edge; c_noTriangle for none
};

// A directed edge; ordered by a, then b.
struct PGeometryEdge
{
    uint32_t m_a;
    uint32_t m_b;
};
struct PGeometryEdgeLess
{
    bool operator()(const PGeometryEdge& l, const PGeometryEdge& r) const
    {
        return l.m_a < r.m_a || (l.m_a == r.m_a && l.m_b < r.m_b);
    }
};

class TV_EXPORT PGeometryEdgesTable : public PBase
{
public:
    static constexpr uint32_t c_noTriangle = 0xFFFFFFFFu;

    // geometry is not owned and must outlive the table.
    explicit PGeometryEdgesTable(PGeometryHelper* geometry);
    ~PGeometryEdgesTable() override;

    // Records (a, b) for t unless the edge has a triangle already, and
    // links t with the triangle across: that triangle's index, or
    // c_noTriangle.
    uint32_t addEdge(uint32_t a, uint32_t b, uint32_t t);
    // Appends the record of triangle t (t must be the record count).
    void addTriangle(uint32_t t);
    // Rebuilds records and map from the mesh.
    void rebuild();
    bool hasEdge(uint32_t a, uint32_t b) const { return m_mapEdges.find(PGeometryEdge{a, b}) != nullptr; }
    // The triangle recorded for (c, a) when (a, b), (b, c) and (c, a) are
    // all recorded (by any triangles); else c_noTriangle.
    uint32_t findTriangle(uint32_t a, uint32_t b, uint32_t c) const;

    uint32_t getRecordCount() const { return m_triangleEdges.size(); }
    const PTriangleEdges& getRecord(uint32_t t) const { return m_triangleEdges[t]; }
    uint32_t getEdgeCount() const { return m_mapEdges.size(); }

private:
    PGeometryHelper* m_geometry;
    CommonCore::tvVector<PTriangleEdges> m_triangleEdges;
    PGeometryOrderedMap<PGeometryEdge, uint32_t, PGeometryEdgeLess> m_mapEdges;
};

} // namespace Extra
} // namespace PSSG
