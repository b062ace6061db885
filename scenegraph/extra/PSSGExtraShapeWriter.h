// PSSGExtraShapeWriter.h
// What the built-in shape builders share (not part of the helper library's
// interface): making the segment set of a shape under a unique name after
// checking its counts, the cursors into its new streams and indices, and
// writing vertices through them.
#pragma once

#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PSegmentSet;

namespace Extra
{
// The layout of a shape: counts, primitive and up to three streams.
struct PShapeLayout
{
    const char* m_baseName;
    uint64_t m_vertexCount;
    uint64_t m_indexCount; // 0 for the shapes drawn without indices
    uint8_t m_primitive;
    uint32_t m_streamCount;
    PStreamDescriptor m_streams[3];
};

// A new shape's set with a cursor on the start of each stream and of the
// indices.
struct PShapeCursors
{
    float* m_streams[3] = {};
    uint16_t* m_indices = nullptr;
};

// Stream descriptors of the shapes.
PStreamDescriptor vertex4Stream();
PStreamDescriptor vertex3Stream();
PStreamDescriptor normalStream();
PStreamDescriptor stStream();

// The layout of a solid mesh: float3 positions and normals, float2 texture
// coordinates.
PShapeLayout meshLayout(const char* baseName, uint64_t vertexCount, uint64_t indexCount, uint8_t primitive);

// Makes the set of layout in database under a name unique from its base
// name, with 16-bit indices when it has any. Null with *result (may be
// null) set: 5, before anything is made, for 0 vertices, more than
// c_maxShapeVertices, or no indices for a shape that needs them (indexed).
PSegmentSet* beginShape(PDatabase* database, const PShapeLayout& layout, bool indexed, PResult* result,
                        PShapeCursors& cursors);
// Fails a shape whose counts are refused before anything is made: null
// with 5 in *result (may be null).
PSegmentSet* refuseShape(PResult* result);

inline void put2(float*& cursor, float x, float y)
{
    cursor[0] = x, cursor[1] = y;
    cursor += 2;
}
inline void put3(float*& cursor, float x, float y, float z)
{
    cursor[0] = x, cursor[1] = y, cursor[2] = z;
    cursor += 3;
}
// A float4 position: w = 1.
inline void putPoint(float*& cursor, float x, float y, float z)
{
    cursor[0] = x, cursor[1] = y, cursor[2] = z, cursor[3] = 1.0f;
    cursor += 4;
}
inline void putIndex(uint16_t*& cursor, uint64_t index) { *cursor++ = uint16_t(index); }
// Writes a list of 16-bit indices.
void putIndices(uint16_t*& cursor, const uint16_t* indices, uint32_t count);

} // namespace Extra
} // namespace PSSG
