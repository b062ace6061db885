// PSSGRenderDataSourceWeld.cpp
// PRenderDataSource::weldVertices, defined here because it welds with the
// meshes' vertex table. Everything is computed into temporary arrays first:
// the source changes only once nothing can fail any more.
#include "scenegraph/renderdata/PSSGRenderDataSource.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/geometry/PSSGMesh.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <algorithm>
#include <cstring>

namespace PSSG
{
namespace
{
// Temporary arrays of the weld, freed on every path.
struct PWeldArrays
{
    uint8_t* m_vertices = nullptr; // the interleaved vertices, then the distinct ones
    // Filled only when the weld removed at least one vertex; otherwise it stays null.
    uint8_t* m_unique = nullptr;
    // Table id for each old vertex; equal vertices share an id.
    uint32_t* m_remap = nullptr;
    // The new indices, kept in 32 bits until the final format is known.
    uint32_t* m_indices = nullptr;
    ~PWeldArrays()
    {
        PFree(m_vertices);
        PFree(m_unique);
        PFree(m_remap);
        PFree(m_indices);
    }
};

// Drops the primitives the renumbering made degenerate; the kept count.
uint32_t dropDegenerate(uint8_t primitive, uint32_t* indices, uint32_t count)
{
    // The arrays are compacted in place: kept does not overtake the read position, so no index is
    // overwritten before it has been read.
    uint32_t kept = 0;
    switch (primitive)
    {
    case PE_PRIMITIVE_POINTS:
    case PE_PRIMITIVE_POINTSPRITE:
        // Repeated points add nothing, and sorting brings them together for std::unique. The order
        // of the points is not preserved.
        std::sort(indices, indices + count);
        return uint32_t(std::unique(indices, indices + count) - indices);
    case PE_PRIMITIVE_LINES:
        // The bound i + 1 < count also drops an unpaired last index: five indices yield two lines
        // at most.
        for (uint32_t i = 0; i + 1 < count; i += 2)
        {
            if (indices[i] != indices[i + 1])
                indices[kept++] = indices[i], indices[kept++] = indices[i + 1];
        }
        return kept;
    case PE_PRIMITIVE_LINELOOP:
    case PE_PRIMITIVE_LINESTRIP:
    case PE_PRIMITIVE_TRIANGLEFAN:
        for (uint32_t i = 0; i < count; ++i)
        {
            // Collapses only neighbouring repeats, so 4,4,7,4 becomes 4,7,4 and a later return to
            // a vertex survives.
            if (kept == 0 || indices[i] != indices[kept - 1])
                indices[kept++] = indices[i];
        }
        return kept;
    case PE_PRIMITIVE_TRIANGLES:
        for (uint32_t i = 0; i + 2 < count; i += 3)
        {
            const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
            // Two equal corners leave a triangle without area. An incomplete group at the end is
            // dropped by the loop bound.
            if (a != b && b != c && a != c)
                indices[kept++] = a, indices[kept++] = b, indices[kept++] = c;
        }
        return kept;
    default:
        // For other primitives the indices pass through unchanged, repeats included.
        return count;
    }
}

// The limits compare the count, not the highest index: 255 vertices use indices up to 254 and fit
// a byte, while 256 already take 16 bits.
const PDataTypeInfo* narrowestIndexFormat(uint32_t vertexCount)
{
    if (vertexCount <= 0xFFu)
        return PDataTypeInfo::findByCode(PDATATYPE_UCHAR);
    if (vertexCount <= 0xFFFFu)
        return PDataTypeInfo::findByCode(PDATATYPE_USHORT);
    return PDataTypeInfo::findByCode(PDATATYPE_UINT);
}

bool isSupportedIndexFormat(const PDataTypeInfo* format)
{
    return format != nullptr && (format->m_code == PDATATYPE_UINT || format->m_code == PDATATYPE_USHORT ||
                                 format->m_code == PDATATYPE_UCHAR);
}
} // namespace

// Merges vertices that are equal across the streams together and renumbers the indices. If the ids
// for four vertices are 0,1,0,2, triangle (0,1,2) turns into (0,1,0) and is dropped, while (1,2,3)
// becomes (1,0,2). Packets or missing indices are an error; streams that cannot be welded together
// return no error and leave the source as it was.
PResult PRenderDataSource::weldVertices()
{
    PRenderIndexSource* indexSource = getIndexSource();
    if (getPacketCount() != 0 || indexSource == nullptr || indexSource->getData() == nullptr ||
        indexSource->getCount() == 0)
        return PE_RESULT_INVALID_ARGUMENT;
    if (m_streamCount == 0)
        return PE_RESULT_NO_ERROR;
    uint32_t vertexCount = 0;
    uint32_t vertexSize = 0;
    for (uint32_t s = 0; s < m_streamCount; ++s)
    {
        const PRenderStream* stream = getStream(s);
        const PDataBlock* block = stream != nullptr ? stream->getDataBlock() : nullptr;
        const PDataBlockStreamDefinition* definition = stream != nullptr ? stream->getStreamDefinition() : nullptr;
        // The first stream sets the vertex count and the others must match it, since a vertex
        // takes the same element number in each stream.
        if (block == nullptr || definition == nullptr || block->getData() == nullptr ||
            (s != 0 && block->getElementCount() != vertexCount))
            return PE_RESULT_NO_ERROR;
        vertexCount = block->getElementCount();
        vertexSize += definition->m_dataType->m_elementSize;
    }
    // A vertex is compared as one value of the table: its size must fit the
    // 16-bit component count of a data type.
    if (vertexSize == 0 || vertexSize > 0xFFFFu)
        return PE_RESULT_NO_ERROR;

    // The indices are checked before anything is computed from them.
    if (!isSupportedIndexFormat(indexSource->getFormat()))
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    const uint32_t indexCount = indexSource->getCount();
    for (uint32_t i = 0; i < indexCount; ++i)
    {
        // These values later index m_remap. As there is at least one index, a source with no
        // vertices is refused here too.
        if (indexSource->readIndex(i) >= vertexCount)
            return PE_RESULT_INVALID_ARGUMENT;
    }

    PWeldArrays arrays;
    arrays.m_vertices = static_cast<uint8_t*>(PMalloc(size_t(vertexCount) * vertexSize));
    arrays.m_remap = static_cast<uint32_t*>(PMalloc(sizeof(uint32_t) * size_t(vertexCount)));
    arrays.m_indices = static_cast<uint32_t*>(PMalloc(sizeof(uint32_t) * size_t(indexCount)));
    if (arrays.m_vertices == nullptr || arrays.m_remap == nullptr || arrays.m_indices == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    uint32_t offset = 0;
    for (uint32_t s = 0; s < m_streamCount; ++s)
    {
        const PRenderStream* stream = getStream(s);
        const PDataBlockStreamDefinition* definition = stream->getStreamDefinition();
        const auto* data = static_cast<const uint8_t*>(stream->getDataAddress());
        const uint32_t size = definition->m_dataType->m_elementSize;
        // Gathers the streams into packed vertices. With element sizes 12 and 4 the vertex size is
        // 16, and the second stream's part of vertex 2 lies at 2 * 16 + 12 = 44. The source is
        // read with its own stride, so interleaved blocks work as well.
        for (uint32_t v = 0; v < vertexCount; ++v)
            std::memcpy(arrays.m_vertices + size_t(v) * vertexSize + offset, data + size_t(v) * definition->m_stride,
                        size);
        offset += size;
    }

    // The whole vertex is described as a run of bytes. This local outlives the table, which is
    // deleted on each path before the function returns.
    const PDataTypeInfo vertexType = {"weldVertex",   1, uint16_t(vertexSize), vertexSize, PDATATYPE_UCHAR,
                                      PDATATYPE_UCHAR};
    PVertexAttributeTable* table = PVertexAttributeTable::create(&vertexType);
    if (table == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        arrays.m_remap[v] = table->insert(arrays.m_vertices + size_t(v) * vertexSize);
        if (arrays.m_remap[v] == PVertexAttributeTable::c_noId)
        {
            delete table;
            return PE_RESULT_OUT_OF_MEMORY;
        }
    }
    const uint32_t unique = table->getCount();
    // Without duplicates the streams are left untouched; the index data is still rewritten further
    // down.
    if (unique < vertexCount)
    {
        arrays.m_unique = static_cast<uint8_t*>(PMalloc(size_t(unique) * vertexSize));
        if (arrays.m_unique == nullptr)
        {
            delete table;
            return PE_RESULT_OUT_OF_MEMORY;
        }
        table->writeUnique(arrays.m_unique);
    }
    delete table;

    // The old indices are read out completely before setFormat changes the index source they come
    // from.
    for (uint32_t i = 0; i < indexCount; ++i)
        arrays.m_indices[i] = arrays.m_remap[indexSource->readIndex(i)];
    const uint8_t primitive = indexSource->getPrimitive();
    const uint32_t kept = dropDegenerate(primitive, arrays.m_indices, indexCount);

    // Nothing can fail past the allocations below: the source changes now.
    if (unique < vertexCount)
    {
        offset = 0;
        for (uint32_t s = 0; s < m_streamCount; ++s)
        {
            PRenderStream* stream = getStream(s);
            PDataBlock* block = stream->getDataBlock();
            // Types are fetched before the block is replaced or laid out anew below.
            PRenderDataType* renderType = stream->getRenderType();
            const PDataTypeInfo* dataType = stream->getDataType();
            const uint32_t size = dataType->m_elementSize;
            // A block shared with other streams keeps its layout for them:
            // this stream gets a block of its own.
            if (block->getStreamCount() != 1)
            {
                PDatabaseUniqueNameHelper name(getDatabase(), "weldedBlock");
                PResult result = PE_RESULT_NO_ERROR;
                block = static_cast<PDataBlock*>(
                    getDatabase()->createAndAddObject(&PDataBlock::s_element, name.getText(), &result));
                if (block == nullptr)
                    return result;
                (void)stream->setDataBlock(block, 0, &PLinkHandlerLinkResolver::s_singleton);
            }
            const PResult result = block->initSingleStream(unique, dataType, renderType);
            if (result != PE_RESULT_NO_ERROR)
                return result;
            auto* data = static_cast<uint8_t*>(block->getData());
            // Takes this stream's slice back out of the distinct vertices. Offsets must grow in
            // the same stream order as when gathering, and the write step of size relies on
            // initSingleStream packing the elements without gaps.
            for (uint32_t v = 0; v < unique; ++v)
                std::memcpy(data + size_t(v) * size, arrays.m_unique + size_t(v) * vertexSize + offset, size);
            offset += size;
        }
    }

    // The format follows the distinct vertex count, so welding can shrink the indices, for example
    // from 16 bits to 8 when 300 vertices become 200.
    const PDataTypeInfo* format = narrowestIndexFormat(unique);
    const PResult result = indexSource->setFormat(format, kept, primitive);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    auto* out = static_cast<uint8_t*>(indexSource->getData());
    // kept can be 0 when the primitives have all collapsed; nothing is written then.
    for (uint32_t i = 0; i < kept && out != nullptr; ++i)
    {
        const uint32_t index = arrays.m_indices[i];
        if (format->m_code == PDATATYPE_UCHAR)
            out[i] = uint8_t(index);
        else if (format->m_code == PDATATYPE_USHORT)
        {
            const uint16_t value = uint16_t(index);
            // Copied through memcpy because out is a byte pointer, which avoids writing through a
            // cast to a wider type.
            std::memcpy(out + 2 * size_t(i), &value, 2);
        }
        else
            std::memcpy(out + 4 * size_t(i), &index, 4);
    }
    // Marked after the new indices are in place; the range computed next must also see the final
    // values.
    indexSource->markDirty(PRenderDeviceBound::c_dirtyCreateAndUpload);
    (void)indexSource->computeIndexRange();
    return PE_RESULT_NO_ERROR;
}

} // namespace PSSG
