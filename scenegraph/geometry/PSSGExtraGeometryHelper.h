// PSSGExtraGeometryHelper.h
// PGeometryHelper is an editable triangle mesh in plain arrays: vertices
// with a fixed set of attribute fields and triangles of three vertex
// indices. It reads the render data of segment sets (checking that every
// index names a vertex of its own data source), writes its mesh back into
// new or existing render data, appends meshes, makes transformed copies and
// dumps a mesh as OBJ-like text. Not thread-safe: one thread uses a mesh at
// a time.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PRenderDataSource;
class PRenderDataType;
class PRenderIndexSource;
class PSegmentSet;

namespace Extra
{
// Three vertex indices in winding order.
struct PTriangleHelper
{
    uint32_t m_indices[3];

    PTriangleHelper() = default; // indices left unset
    PTriangleHelper(uint32_t a, uint32_t b, uint32_t c) : m_indices{a, b, c} {}
};

struct alignas(16) PVertexHelper
{
    PVector4 m_position;
    PVector4 m_normal;
    PVector4 m_tangent;
    PVector4 m_binormal;
    PVector4 m_color;
    float m_st0[2];
    float m_st1[2];

    // A vertex at position with the default attributes: normal (0, 0, 1),
    // tangent (0, 1, 0), binormal (1, 0, 0), white, texture coordinates 0.
    static PVertexHelper atPosition(const PVector4& position);
};

// Bits naming vertex attributes; bits above 64 are ignored everywhere.
enum PGeometryAttribute : uint32_t
{
    PGA_VERTEX = 1,    // "Vertex", written "float3", m_position
    PGA_NORMAL = 2,    // "Normal", "float3", m_normal
    PGA_TANGENT = 4,   // "Tangent", "float3", m_tangent
    PGA_BINORMAL = 8,  // "Binormal", "float3", m_binormal
    PGA_COLOR = 16,    // "Color", "float4", m_color
    PGA_ST0 = 32,      // "ST", "float2", m_st0
    PGA_ST1 = 64,      // "ST", "float2", m_st1
    PGA_ALL = 127,
};

class TV_EXPORT PGeometryHelper
{
public:
    // Appends other's vertices, then its triangles moved past this mesh's
    // vertices.
    void append(const PGeometryHelper& other);
    // A copy on the engine heap (the owner destroys it and frees it with
    // PFree) whose positions are moved by matrix (all four lanes) and whose
    // other vertex fields are 0; null when the heap has no room.
    PGeometryHelper* createTransformedCopy(const PMatrix4& matrix) const;

    // Appends the triangles and vertices of source. 0 for a source without
    // index source (mask untouched); 5 for indices that are neither "uint"
    // nor "ushort" (nothing appended) or that name a vertex the source does
    // not have (what the call appended is dropped). mask (may be null)
    // receives the attributes read. Streams are read at their stride, and
    // no element past its block's data.
    PResult loadRenderDataSource(PRenderDataSource* source, uint32_t* mask);
    // Empties the mesh, then loads every render data source of set in order;
    // the first failure is returned.
    PResult loadSegmentSet(PSegmentSet* set, uint32_t* mask);

    // The triangles as a "triangles" list: "uint" from 65535 vertices on,
    // else "ushort". The index source's code when it cannot take them.
    PResult writeIndices(PRenderIndexSource* indices) const;
    // One stream per bit of mask, lowest bit first, into the source's
    // streams in order (each block re-made for the vertices). 3 when the
    // source has fewer streams than bits; the block's code on failure.
    PResult writeStreams(PRenderDataSource* source, uint32_t mask) const;
    // New render data under set: one data source named "<set>/segment" with
    // an index source and a stream per bit of mask. The first failing step's
    // code (13 for an object that cannot be made).
    PResult createSegmentSetData(PSegmentSet* set, uint32_t mask) const;
    // Rewrites set's first data source and its index source (5 when either
    // is missing), then binds the set again on the render device, when there
    // is one, under the render-context lock.
    PResult updateSegmentSetData(PSegmentSet* set, uint32_t mask) const;
    // The OBJ-like dump (positions as x, z, y; normals and first texture
    // coordinates when mask asks; 1-based faces; CR LF line ends), written
    // beside path and then renamed over it. 10 when the file cannot be
    // made, 11 when a write or the close fails.
    PResult saveAsText(const char* path, uint32_t mask) const;

    CommonCore::tvVector<PTriangleHelper> m_triangles;
    CommonCore::tvVector<PVertexHelper> m_vertices;
};

// The attribute mask of the streams of set's first data source ("ST"
// first 32, later ones 64); 0 without one.
TV_EXPORT uint32_t getSegmentSetAttributes(const PSegmentSet* set);
// The data type code, render type and vertex field (its byte offset in
// PVertexHelper) of one attribute bit; 3 for anything but the seven bits.
TV_EXPORT PResult getGeometryAttributeLayout(uint32_t attribute, uint32_t* dataType, PRenderDataType** renderType,
                                             size_t* fieldOffset);
// Stores source (or none) in slot index of set and makes set its owner. 3
// for an index at or past the count; 5 for a source that has an owner, is
// set or one of its owners, or lies in another database.
TV_EXPORT PResult setSegmentSetRenderDataSource(PSegmentSet* set, uint32_t index, PRenderDataSource* source);

} // namespace Extra
} // namespace PSSG
