// PSSGExtraShapeWriter.cpp
#include "scenegraph/extra/PSSGExtraShapeWriter.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/extra/PSSGExtraShapes.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"

#include <cstring>

namespace PSSG
{
namespace Extra
{
// A stream's type has to match the writer used on it: FLOAT4 goes with putPoint, FLOAT3 with put3
// and FLOAT2 with put2, whose cursors advance by 4, 3 and 2 floats unchecked.
PStreamDescriptor vertex4Stream() { return {PDATATYPE_FLOAT4, &PRenderDataType::s_vertex}; }
PStreamDescriptor vertex3Stream() { return {PDATATYPE_FLOAT3, &PRenderDataType::s_vertex}; }
PStreamDescriptor normalStream() { return {PDATATYPE_FLOAT3, &PRenderDataType::s_normal}; }
PStreamDescriptor stStream() { return {PDATATYPE_FLOAT2, &PRenderDataType::s_st}; }

PShapeLayout meshLayout(const char* baseName, uint64_t vertexCount, uint64_t indexCount, uint8_t primitive)
{
    // The order here fixes the cursor slots: 0 for positions, 1 for normals, 2 for texture
    // coordinates.
    return PShapeLayout{baseName, vertexCount, indexCount, primitive, 3, {vertex3Stream(), normalStream(), stStream()}};
}

PSegmentSet* refuseShape(PResult* result)
{
    if (result != nullptr)
        *result = PE_RESULT_INVALID_ARGUMENT;
    return nullptr;
}

PSegmentSet* beginShape(PDatabase* database, const PShapeLayout& layout, bool indexed, PResult* result,
                        PShapeCursors& cursors)
{
    // The vertex count is tested while still 64 bits wide. After the narrowing below, 4294967297
    // would pass as 1.
    if (layout.m_vertexCount == 0 || layout.m_vertexCount > c_maxShapeVertices || (indexed && layout.m_indexCount == 0))
        return refuseShape(result);
    if (database == nullptr)
    {
        if (result != nullptr)
            *result = PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    const PDatabaseUniqueNameHelper name(database, layout.m_baseName);
    PSegmentSet* set =
        createSegmentSet(database, name.getText(), uint32_t(layout.m_vertexCount), uint32_t(layout.m_indexCount),
                         PDATATYPE_USHORT, layout.m_primitive, layout.m_streamCount, layout.m_streams, result);
    if (set == nullptr)
        return nullptr;
    const PRenderDataSource* source = getFirstSource(set);
    // Slots beyond the layout's stream count are not written and keep what the caller's cursors
    // held.
    for (uint32_t k = 0; k < layout.m_streamCount; ++k)
        cursors.m_streams[k] = static_cast<float*>(getStreamData(source, k));
    cursors.m_indices = static_cast<uint16_t*>(getIndexData(source));
    return set;
}

void putIndices(uint16_t*& cursor, const uint16_t* indices, uint32_t count)
{
    // Nothing checks the space left, so the index count given in the layout must cover everything
    // written.
    std::memcpy(cursor, indices, sizeof(uint16_t) * count);
    cursor += count;
}

} // namespace Extra
} // namespace PSSG
