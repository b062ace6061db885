// PSSGExtraGeometryHelper.cpp
#include "scenegraph/geometry/PSSGExtraGeometryHelper.h"

#include "common/commoncore/tvAtomicFile.h"
#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvString.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/extra/PSSGExtraRenderData.h"
#include "scenegraph/nodes/PSSGSegmentSet.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"

#include <cstring>
#include <new>

namespace PSSG
{
namespace Extra
{
namespace
{
// From this many vertices on, indices no longer fit 16 bits with room to
// spare for the restart value.
constexpr uint32_t c_firstWideVertexCount = 65535;

// One row ties an attribute bit to the type and meaning of its stream and to its place in
// PVertexHelper. writeStreams, getGeometryAttributeLayout and getSegmentSetAttributes all read
// these rows, so what is written and what is reported agree.
struct PAttributeLayout
{
    uint32_t m_bit;
    uint32_t m_dataType;
    PRenderDataType* m_renderType;
    size_t m_field;
    // Also the distance between elements in the streams writeStreams fills. Positions and normals
    // copy 12 bytes, so their w is left behind.
    uint32_t m_size; // bytes copied per vertex
};

// Matches one exact bit: a combined mask or an unknown value gives null.
const PAttributeLayout* layoutOf(uint32_t bit)
{
    // Both texture coordinate rows share s_st, so a stream's type alone cannot tell them apart;
    // the code that reads streams goes by their order.
    static const PAttributeLayout c_layouts[] = {
        {PGA_VERTEX, PDATATYPE_FLOAT3, &PRenderDataType::s_vertex, offsetof(PVertexHelper, m_position), 12},
        {PGA_NORMAL, PDATATYPE_FLOAT3, &PRenderDataType::s_normal, offsetof(PVertexHelper, m_normal), 12},
        {PGA_TANGENT, PDATATYPE_FLOAT3, &PRenderDataType::s_tangent, offsetof(PVertexHelper, m_tangent), 12},
        {PGA_BINORMAL, PDATATYPE_FLOAT3, &PRenderDataType::s_binormal, offsetof(PVertexHelper, m_binormal), 12},
        {PGA_COLOR, PDATATYPE_FLOAT4, &PRenderDataType::s_color, offsetof(PVertexHelper, m_color), 16},
        {PGA_ST0, PDATATYPE_FLOAT2, &PRenderDataType::s_st, offsetof(PVertexHelper, m_st0), 8},
        {PGA_ST1, PDATATYPE_FLOAT2, &PRenderDataType::s_st, offsetof(PVertexHelper, m_st1), 8},
    };
    for (const PAttributeLayout& layout : c_layouts)
    {
        if (layout.m_bit == bit)
            return &layout;
    }
    return nullptr;
}

uint32_t bitCount(uint32_t mask)
{
    uint32_t count = 0;
    // Walks the same range as writeStreams, so bits outside it neither count nor need a stream.
    for (uint32_t bit = PGA_VERTEX; bit <= PGA_ST1; bit <<= 1)
        count += (mask & bit) != 0 ? 1 : 0;
    return count;
}

// One stream as the loader reads it: its meaning, its elements and where
// they lie.
struct PStreamView
{
    // The default meaning matches no branch of the loader, so a view that could not be filled is
    // passed over there.
    const PRenderDataType* m_renderType = &PRenderDataType::s_null;
    const PDataTypeInfo* m_dataType = nullptr;
    const uint8_t* m_data = nullptr;
    uint32_t m_stride = 0;
    uint32_t m_count = 0;
    uint32_t m_size = 0; // bytes from m_data to the end of the block's data
};

// A missing stream, data block or definition gives the default view. With a definition but no
// usable data the meaning is still set and m_data stays null, which the loader checks separately.
PStreamView viewOf(const PRenderStream* stream)
{
    PStreamView view;
    const PDataBlock* block = stream != nullptr ? stream->getDataBlock() : nullptr;
    const PDataBlockStreamDefinition* definition = stream != nullptr ? stream->getStreamDefinition() : nullptr;
    if (block == nullptr || definition == nullptr)
        return view;
    view.m_renderType = definition->m_renderType;
    view.m_dataType = definition->m_dataType;
    view.m_count = block->getElementCount();
    view.m_stride = definition->m_stride;
    // The comparison comes before the subtraction, which would otherwise wrap for an offset beyond
    // the block. An offset equal to the size leaves 0 bytes, and readable then finds no element.
    if (block->getData() != nullptr && definition->m_offset <= block->getSize())
    {
        view.m_data = static_cast<const uint8_t*>(block->getData()) + definition->m_offset;
        view.m_size = block->getSize() - definition->m_offset;
    }
    return view;
}

// How many of the first elements of view have need bytes inside the data.
uint32_t readable(const PStreamView& view, uint32_t need, uint32_t wanted)
{
    // Also keeps the subtraction in the next step from wrapping below zero.
    if (view.m_data == nullptr || need > view.m_size)
        return 0;
    // The last element needs only its own bytes, not a whole stride: 76 bytes with stride 32 and
    // need 12 hold (76 - 12) / 32 + 1 = 3 elements, at 0, 32 and 64. With stride 0 every element
    // lies at the same place, so all wanted ones fit.
    const uint32_t fitting = view.m_stride == 0 ? wanted : (view.m_size - need) / view.m_stride + 1;
    return fitting < wanted ? fitting : wanted;
}

// Copying bytes lets an element start at any address, with no float alignment needed.
void copyFloats(float* to, const uint8_t* from, uint32_t count) { std::memcpy(to, from, count * sizeof(float)); }
} // namespace

// Gives each attribute a usable value, so a vertex whose source lacks a stream still has unit
// axes, white colour and zero texture coordinates. The loader and the geometry builder both create
// their vertices here.
PVertexHelper PVertexHelper::atPosition(const PVector4& position)
{
    PVertexHelper vertex;
    vertex.m_position = position;
    vertex.m_normal = PVector4{0, 0, 1, 0};
    vertex.m_tangent = PVector4{0, 1, 0, 0};
    vertex.m_binormal = PVector4{1, 0, 0, 0};
    vertex.m_color = PVector4{1, 1, 1, 1};
    vertex.m_st0[0] = vertex.m_st0[1] = 0.0f;
    vertex.m_st1[0] = vertex.m_st1[1] = 0.0f;
    return vertex;
}

void PGeometryHelper::append(const PGeometryHelper& other)
{
    // Taken before any vertex is added, as it shifts the other mesh's indices: with 10 vertices
    // here, its triangle (0, 1, 2) becomes (10, 11, 12).
    const uint32_t base = m_vertices.size();
    m_vertices.reserve(base + other.m_vertices.size());
    for (const PVertexHelper& vertex : other.m_vertices)
        m_vertices.push_back(vertex);
    m_triangles.reserve(m_triangles.size() + other.m_triangles.size());
    for (const PTriangleHelper& triangle : other.m_triangles)
        m_triangles.push_back(PTriangleHelper(triangle.m_indices[0] + base, triangle.m_indices[1] + base,
                                              triangle.m_indices[2] + base));
}

PGeometryHelper* PGeometryHelper::createTransformedCopy(const PMatrix4& matrix) const
{
    void* memory = PMalloc(sizeof(PGeometryHelper));
    // Null means the memory could not be had; otherwise the new helper is handed to the caller.
    if (memory == nullptr)
        return nullptr;
    PGeometryHelper* copy = new (memory) PGeometryHelper();
    copy->m_triangles = m_triangles;
    copy->m_vertices.resize(m_vertices.size());
    const PVector4* r = matrix.m_rows;
    for (uint32_t i = 0; i < m_vertices.size(); ++i)
    {
        const PVector4& p = m_vertices[i].m_position;
        PVertexHelper& vertex = copy->m_vertices[i];
        // Only positions and triangles are carried over. Normals, tangents, binormals, colours and
        // texture coordinates are zero in the copy, not the defaults of atPosition.
        std::memset(static_cast<void*>(&vertex), 0, sizeof(vertex));
        // The position counts as a point whatever its w, so the translation row is added in full:
        // (1, 2, 3, 0) under a pure translation by (10, 0, 0) gives (11, 2, 3, 1). There is no
        // division by w.
        vertex.m_position = PVector4{p.x * r[0].x + p.y * r[1].x + p.z * r[2].x + r[3].x,
                                     p.x * r[0].y + p.y * r[1].y + p.z * r[2].y + r[3].y,
                                     p.x * r[0].z + p.y * r[1].z + p.z * r[2].z + r[3].z,
                                     p.x * r[0].w + p.y * r[1].w + p.z * r[2].w + r[3].w};
    }
    return copy;
}

// Appends one source to the mesh: triangles first, then vertices and their attributes stream by
// stream, and last a check of the new indices against the new vertices. A failure leaves the mesh
// at the size it had on entry and mask unwritten.
PResult PGeometryHelper::loadRenderDataSource(PRenderDataSource* source, uint32_t* mask)
{
    const PRenderIndexSource* indices = source != nullptr ? source->getIndexSource() : nullptr;
    // A source without indices counts as nothing to load, not as an error, and mask keeps its
    // value.
    if (indices == nullptr)
        return PE_RESULT_NO_ERROR;
    const uint32_t base = m_vertices.size();
    const uint32_t triangleBase = m_triangles.size();
    const PDataTypeInfo* format = indices->getFormat();
    const uint32_t code = format != nullptr ? format->m_code : uint32_t(PDATATYPE_NONE);
    // Refused before anything is appended, so there is nothing to undo.
    if (code != PDATATYPE_UINT && code != PDATATYPE_USHORT)
        return PE_RESULT_INVALID_ARGUMENT;
    // One or two left-over indices are dropped: 8 indices give 2 triangles.
    const uint32_t triangleCount = indices->getCount() / 3;
    m_triangles.reserve(triangleBase + triangleCount);
    // Without index data no triangles are added, but the streams below are still read.
    if (indices->getData() != nullptr)
    {
        for (uint32_t t = 0; t < triangleCount; ++t)
            m_triangles.push_back(PTriangleHelper(base + indices->readIndex(3 * t), base + indices->readIndex(3 * t + 1),
                                                  base + indices->readIndex(3 * t + 2)));
    }

    uint32_t read = 0;
    uint32_t stCount = 0;
    for (uint32_t k = 0; k < source->getStreamCount(); ++k)
    {
        const PStreamView view = viewOf(source->getStream(k));
        // Counted anew for every stream. It is 0 until positions have been read, and the attribute
        // branches then have no vertices to fill, so the position stream has to come first.
        const uint32_t appended = m_vertices.size() - base;
        if (view.m_renderType == &PRenderDataType::s_vertex)
        {
            if (view.m_data == nullptr)
                continue;
            const uint32_t count = readable(view, 12, view.m_count);
            m_vertices.reserve(m_vertices.size() + count);
            for (uint32_t i = 0; i < count; ++i)
            {
                float xyz[3];
                copyFloats(xyz, view.m_data + size_t(i) * view.m_stride, 3);
                // w is stored as 0, although createTransformedCopy treats the position as a point.
                m_vertices.push_back(PVertexHelper::atPosition(PVector4{xyz[0], xyz[1], xyz[2], 0.0f}));
            }
            read |= PGA_VERTEX;
            continue;
        }
        const bool vectorField = view.m_renderType == &PRenderDataType::s_normal ||
                                 view.m_renderType == &PRenderDataType::s_tangent ||
                                 view.m_renderType == &PRenderDataType::s_binormal;
        if (vectorField || view.m_renderType == &PRenderDataType::s_st)
        {
            if (view.m_data == nullptr || appended == 0)
                continue;
            const bool st = !vectorField;
            // Limited by the stream's elements, the vertices of this source and the bytes present.
            // Vertices beyond a short stream keep their defaults, and surplus elements are
            // ignored.
            const uint32_t count = readable(view, st ? 8 : 12, view.m_count < appended ? view.m_count : appended);
            for (uint32_t i = 0; i < count; ++i)
            {
                PVertexHelper& vertex = m_vertices[base + i];
                const uint8_t* element = view.m_data + size_t(i) * view.m_stride;
                // The first texture coordinate stream fills m_st0 and later ones m_st1. stCount
                // moves on only after the loop, because each element of a stream must choose the
                // same field.
                if (st)
                    copyFloats(stCount == 0 ? vertex.m_st0 : vertex.m_st1, element, 2);
                else
                {
                    PVector4& field = view.m_renderType == &PRenderDataType::s_normal    ? vertex.m_normal
                                      : view.m_renderType == &PRenderDataType::s_tangent ? vertex.m_tangent
                                                                                         : vertex.m_binormal;
                    // Writes x, y and z through the address of x, so w keeps the 0 from
                    // atPosition.
                    copyFloats(&field.x, element, 3);
                }
            }
            if (st)
                read |= stCount++ == 0 ? PGA_ST0 : PGA_ST1;
            else
                read |= view.m_renderType == &PRenderDataType::s_normal    ? PGA_NORMAL
                        : view.m_renderType == &PRenderDataType::s_tangent ? PGA_TANGENT
                                                                           : PGA_BINORMAL;
            continue;
        }
        if (view.m_renderType == &PRenderDataType::s_color)
        {
            // The bit reports that a colour stream is present, even when its format is not one
            // that is copied below.
            read |= PGA_COLOR;
            const uint32_t typeCode = view.m_dataType != nullptr ? uint32_t(view.m_dataType->m_code) : uint32_t(PDATATYPE_NONE);
            // The stride decides how many floats are copied: 12 bytes give 3 and leave alpha at
            // its default of 1, 16 give 4.
            const uint32_t floats = view.m_stride / 4;
            if ((typeCode != PDATATYPE_FLOAT3 && typeCode != PDATATYPE_FLOAT4) || appended == 0 ||
                (floats != 3 && floats != 4))
                continue;
            const uint32_t count = readable(view, floats * 4, view.m_count < appended ? view.m_count : appended);
            for (uint32_t i = 0; i < count; ++i)
                copyFloats(&m_vertices[base + i].m_color.x, view.m_data + size_t(i) * view.m_stride, floats);
        }
    }

    // Every index must name a vertex of this source.
    const uint32_t own = m_vertices.size() - base;
    // Starts at the first new triangle; those loaded earlier were checked against their own
    // source. It has to wait until the streams are read, since only then is the vertex count
    // known.
    for (uint32_t t = triangleBase; t < m_triangles.size(); ++t)
    {
        for (uint32_t corner : m_triangles[t].m_indices)
        {
            // One unsigned comparison covers both ends. With base 10 and 4 own vertices, corner 13
            // gives 3 and passes, 14 gives 4 and fails, and a sum that wrapped to 9 gives
            // 0xFFFFFFFF and fails too.
            if (corner - base >= own)
            {
                m_triangles.resize(triangleBase);
                m_vertices.resize(base);
                return PE_RESULT_INVALID_ARGUMENT;
            }
        }
    }
    if (mask != nullptr)
        *mask = read;
    return PE_RESULT_NO_ERROR;
}

PResult PGeometryHelper::loadSegmentSet(PSegmentSet* set, uint32_t* mask)
{
    // The old mesh is dropped before the argument is checked, so a null set also leaves the helper
    // empty.
    m_triangles.resize(0);
    m_vertices.resize(0);
    if (set == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    for (uint32_t s = 0; s < set->getSegmentCount(); ++s)
    {
        PObject* segment = set->getSegment(s);
        // Segments that are empty or of another type are skipped without an error.
        if (segment == nullptr || !segment->isTypeOf(&PRenderDataSource::s_element))
            continue;
        // Each source appends behind the previous ones. On an error the segments loaded before it
        // stay in the mesh.
        const PResult result = loadRenderDataSource(static_cast<PRenderDataSource*>(segment), mask);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

PResult PGeometryHelper::writeIndices(PRenderIndexSource* indices) const
{
    if (indices == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // 65534 vertices still get 16-bit indices; 65535 switch to 32 bits.
    const bool wide = m_vertices.size() >= c_firstWideVertexCount;
    const PDataTypeInfo* format = &PDataTypeInfo::s_builtIn[wide ? PDATATYPE_UINT : PDATATYPE_USHORT];
    // Multiplied in 64 bits so that the check sees the true count: 1431655765 triangles give
    // exactly 0xFFFFFFFF and pass, while one more would wrap to 2 in 32 bits.
    const uint64_t count = uint64_t(m_triangles.size()) * 3;
    if (count > 0xFFFFFFFFu)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    const PResult result = indices->setFormat(format, uint32_t(count), PE_PRIMITIVE_TRIANGLES);
    // When the format was set but there is no memory to fill, this returns success with nothing
    // written.
    if (result != PE_RESULT_NO_ERROR || indices->getData() == nullptr)
        return result;
    for (uint32_t t = 0; t < m_triangles.size(); ++t)
    {
        for (uint32_t c = 0; c < 3; ++c)
        {
            if (wide)
                static_cast<uint32_t*>(indices->getData())[3 * t + c] = m_triangles[t].m_indices[c];
            else
                static_cast<uint16_t*>(indices->getData())[3 * t + c] = uint16_t(m_triangles[t].m_indices[c]);
        }
    }
    return PE_RESULT_NO_ERROR;
}

PResult PGeometryHelper::writeStreams(PRenderDataSource* source, uint32_t mask) const
{
    if (source == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Checked before the first block is touched, so a source with too few streams is left
    // unchanged. Surplus streams are not written.
    if (source->getStreamCount() < bitCount(mask))
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // Counts the attributes written so far, not bit positions: a mask of PGA_VERTEX and PGA_ST0
    // fills streams 0 and 1. Streams therefore follow the order of the bits.
    uint32_t next = 0;
    for (uint32_t bit = PGA_VERTEX; bit <= PGA_ST1; bit <<= 1)
    {
        if ((mask & bit) == 0)
            continue;
        const PAttributeLayout* layout = layoutOf(bit);
        PRenderStream* stream = source->getStream(next++);
        PDataBlock* block = stream != nullptr ? stream->getDataBlock() : nullptr;
        // Streams filled before this one keep their new contents.
        if (block == nullptr)
            return PE_RESULT_UNINITIALIZED_DATA;
        const PResult result = block->initSingleStream(m_vertices.size(), &PDataTypeInfo::s_builtIn[layout->m_dataType],
                                                       layout->m_renderType);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        uint8_t* out = static_cast<uint8_t*>(block->getData());
        // Elements are packed without gaps, m_size apart. A block without memory is passed over
        // and the next attribute follows.
        for (uint32_t v = 0; out != nullptr && v < m_vertices.size(); ++v)
            std::memcpy(out + size_t(v) * layout->m_size,
                        reinterpret_cast<const uint8_t*>(&m_vertices[v]) + layout->m_field, layout->m_size);
    }
    return PE_RESULT_NO_ERROR;
}


// Builds the set from the outside in: one segment, a data source placed in it, an index source
// filled from the triangles, then the streams. Each step needs the one before it, and the first
// failure ends the work.
PResult PGeometryHelper::createSegmentSetData(PSegmentSet* set, uint32_t mask) const
{
    if (set == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // The segment must exist before the source is placed in it, because
    // setSegmentSetRenderDataSource refuses an index beyond the count.
    PResult result = set->setSegmentCount(1);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PDatabase* database = set->getDatabase();
    PRenderDataSource* source = nullptr;
    {
        // A set without a name gives the base name "/segment".
        PDatabaseUniqueNameHelper name(database, "%s/segment", set->getName() != nullptr ? set->getName() : "");
        source = static_cast<PRenderDataSource*>(
            database->createAndAddObject(&PRenderDataSource::s_element, name.getText(), &result));
    }
    if (source == nullptr)
        return result;
    result = setSegmentSetRenderDataSource(set, 0, source);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PRenderIndexSource* indices = nullptr;
    {
        PDatabaseUniqueNameHelper name(database, "indexSource");
        indices = static_cast<PRenderIndexSource*>(
            database->createAndAddObject(&PRenderIndexSource::s_element, name.getText(), &result));
    }
    if (indices == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    result = writeIndices(indices);
    if (result == PE_RESULT_NO_ERROR)
        result = source->setIndexSource(indices);
    // writeStreams refuses a source with fewer streams than mask has attributes, so the count is
    // set first.
    if (result == PE_RESULT_NO_ERROR)
        result = source->setStreamCount(bitCount(mask), false);
    return result == PE_RESULT_NO_ERROR ? writeStreams(source, mask) : result;
}

// Rewrites the first segment in place, keeping its sources and its stream count. mask may
// therefore ask for no more attributes than the source has streams.
PResult PGeometryHelper::updateSegmentSetData(PSegmentSet* set, uint32_t mask) const
{
    PObject* first = set != nullptr ? set->getSegment(0) : nullptr;
    if (first == nullptr || !first->isTypeOf(&PRenderDataSource::s_element))
        return PE_RESULT_INVALID_ARGUMENT;
    PRenderDataSource* source = static_cast<PRenderDataSource*>(first);
    PRenderIndexSource* indices = source->getIndexSource();
    if (indices == nullptr)
        return PE_RESULT_INVALID_ARGUMENT;
    PResult result = writeIndices(indices);
    if (result == PE_RESULT_NO_ERROR)
        result = writeStreams(source, mask);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // Without a render device (tools, tests) the data waits for the first
    // bind.
    PRenderInterface* device = PRenderInterface::s_renderInterface;
    if (device != nullptr && device->getImmediateCommandList() != nullptr)
    {
        // Lives to the end of this block, so the context is held throughout the bind.
        PRenderContextLock lock(device, PSSGOS::getCurrentThreadID());
        bindSegmentSet(*device->getImmediateCommandList(), set, false, c_refreshRequest);
    }
    return PE_RESULT_NO_ERROR;
}

PResult PGeometryHelper::saveAsText(const char* path, uint32_t mask) const
{
    if (path == nullptr || *path == 0)
        return PE_RESULT_FILE_DOES_NOT_EXIST;
    // Positions and faces are written whatever the mask says; only normals and the first texture
    // coordinates depend on it.
    mask = mask == 0 ? PGA_VERTEX : mask;
    CommonCore::tvString text;
    // Wide enough for the largest floats: with %f each takes at most 47 characters, so a normal
    // line needs 3 + 3 * 47 + 2 = 146 and the terminator.
    char line[160];
    auto add = [&](const char* value)
    {
        text += value;
        text += "\r\n";
    };
    add("# PGeometry helper save");
    add("");
    add("# List of Vertices, with (x,y,z) coordinates.");
    for (const PVertexHelper& vertex : m_vertices)
    {
        // y and z change places: position (1, 2, 3) is written as "v 1.000000 3.000000 2.000000".
        CommonCore::tvSnprintf(line, sizeof(line), "v %f %f %f", double(vertex.m_position.x),
                               double(vertex.m_position.z), double(vertex.m_position.y));
        add(line);
    }
    if ((mask & PGA_NORMAL) != 0)
    {
        add("");
        add("# Normals in (x,y,z) form; normals might not be unit.");
        for (const PVertexHelper& vertex : m_vertices)
        {
            // Swapped in the same way as the positions, so that both stay in one coordinate
            // system.
            CommonCore::tvSnprintf(line, sizeof(line), "vn %f %f %f", double(vertex.m_normal.x),
                                   double(vertex.m_normal.z), double(vertex.m_normal.y));
            add(line);
        }
    }
    if ((mask & PGA_ST0) != 0)
    {
        add("");
        add("# Texture coordinates, in (u,v[,w]) coordinates, w is optional.");
        for (const PVertexHelper& vertex : m_vertices)
        {
            CommonCore::tvSnprintf(line, sizeof(line), "vt %f %f", double(vertex.m_st0[0]), double(vertex.m_st0[1]));
            add(line);
        }
    }
    add("");
    add("# Face Definitions (triangle indices)");
    for (const PTriangleHelper& triangle : m_triangles)
    {
        // Faces count vertices from 1, so triangle (0, 1, 2) becomes "f 1 2 3".
        CommonCore::tvSnprintf(line, sizeof(line), "f %d %d %d", int(triangle.m_indices[0] + 1),
                               int(triangle.m_indices[1] + 1), int(triangle.m_indices[2] + 1));
        add(line);
    }

    // Through the atomic writer: a failed write never leaves half a dump in
    // the target's place.
    CommonCore::tvAtomicFile file;
    if (!file.open(path))
        return PE_RESULT_FILE_DOES_NOT_EXIST;
    // commit runs only after a complete write, and a failure of either gives the same result code.
    if (!file.write(text.c_str(), text.len()) || !file.commit())
        return PE_RESULT_FILE_ACCESS_DENIED;
    return PE_RESULT_NO_ERROR;
}

// Looks at the first segment alone and goes by the streams' declared meanings; whether they hold
// data is not asked. A set without a usable first segment gives 0.
uint32_t getSegmentSetAttributes(const PSegmentSet* set)
{
    const PObject* first = set != nullptr ? set->getSegment(0) : nullptr;
    if (first == nullptr || !first->isTypeOf(&PRenderDataSource::s_element))
        return 0;
    const PRenderDataSource* source = static_cast<const PRenderDataSource*>(first);
    uint32_t mask = 0;
    bool firstSt = true;
    for (uint32_t k = 0; k < source->getStreamCount(); ++k)
    {
        const PRenderStream* stream = source->getStream(k);
        const PRenderDataType* type = stream != nullptr ? stream->getRenderType() : nullptr;
        if (type == &PRenderDataType::s_st)
        {
            // Follows the loader's order rule: the first s_st stream is PGA_ST0 and later ones are
            // PGA_ST1.
            mask |= firstSt ? PGA_ST0 : PGA_ST1;
            firstSt = false;
        }
        // Stops at PGA_COLOR because the two texture coordinate rows share one type, and a single
        // stream would set both bits. A null type matches no row.
        for (uint32_t bit = PGA_VERTEX; bit <= PGA_COLOR; bit <<= 1)
            mask |= type == layoutOf(bit)->m_renderType ? bit : 0;
    }
    return mask;
}

// Each output may be null when it is not wanted. For anything but a single known bit none of them
// is written.
PResult getGeometryAttributeLayout(uint32_t attribute, uint32_t* dataType, PRenderDataType** renderType,
                                   size_t* fieldOffset)
{
    const PAttributeLayout* layout = layoutOf(attribute);
    if (layout == nullptr)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (dataType != nullptr)
        *dataType = layout->m_dataType;
    if (renderType != nullptr)
        *renderType = layout->m_renderType;
    if (fieldOffset != nullptr)
        *fieldOffset = layout->m_field;
    return PE_RESULT_NO_ERROR;
}

PResult setSegmentSetRenderDataSource(PSegmentSet* set, uint32_t index, PRenderDataSource* source)
{
    if (set == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Replaces an existing segment only; it never extends the set, so the caller sets the segment
    // count beforehand.
    if (index >= set->getSegmentCount())
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    return set->setSegment(index, source);
}

} // namespace Extra
} // namespace PSSG
