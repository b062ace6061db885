// dnoLightShadowCache.cpp
#include "engine/display/displaynodes/dnoLightShadowCache.h"

#include "common/commoncore/tvTag.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/extra/PSSGExtraSegmentSet.h"
#include "scenegraph/geometry/PSSGExtraGeometryOrderedMap.h"
#include "scenegraph/modifiers/PSSGModifierNetworkInstance.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderDataSource.h"
#include "scenegraph/renderdata/PSSGRenderIndexSource.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

#include <cstring>

namespace Tarvel
{
namespace
{
// The elements of one stream as the collection reads them: components
// floats from the element's start, through the stream's own offset and
// stride.
struct StreamView
{
    const uint8_t* m_first = nullptr;
    uint32_t m_stride = 0;
    uint32_t m_count = 0; // elements that lie wholly inside the block

    // Does no range check: index must be below m_count. The size_t cast keeps the byte offset from
    // wrapping in 32 bits on a 64-bit build.
    const float* at(uint32_t index) const { return reinterpret_cast<const float*>(m_first + size_t(index) * m_stride); }
};

// The view of the first stream of source with renderType, when it holds at
// least components floats an element; false when there is none or it has no
// data.
bool viewStream(const PSSG::PRenderDataSource& source, PSSG::PRenderDataType* renderType, uint32_t components,
                StreamView& view)
{
    // Only the first stream of this render type is looked at; if it is unsuitable, a later one of
    // the same type is not tried.
    const uint32_t slot = source.findStreamByRenderType(renderType, 0);
    const PSSG::PRenderStream* stream = source.getStream(slot);
    if (stream == nullptr)
        return false;
    const PSSG::PDataBlock* block = stream->getDataBlock();
    const PSSG::PDataBlockStreamDefinition* definition = stream->getStreamDefinition();
    const void* first = stream->getDataAddress();
    if (block == nullptr || definition == nullptr || first == nullptr)
        return false;
    const PSSG::PDataTypeInfo* type = definition->m_dataType;
    // Components must be four bytes wide, since at() reads them as floats. Extra components are
    // allowed: a stream of four passes a request for three and the fourth is left unread.
    if (type->m_componentSize != sizeof(float) || type->m_componentCount < components)
        return false;
    const uint64_t elementBytes = uint64_t(components) * sizeof(float);
    // A stride of zero stands for tightly packed elements, so the element's own size is used as
    // the step.
    const uint64_t stride = definition->m_stride != 0 ? definition->m_stride : type->m_elementSize;
    // Never past the block's bytes, whatever its element count says.
    uint64_t count = block->getElementCount();
    // The last element needs only its own bytes, not a full stride. With size 100, offset 0,
    // stride 24 and 12 bytes an element, a claimed count of 5 would end at 108, so it becomes (100
    // - 12) / 24 + 1 = 4, whose last element ends at 84. The first test keeps the unsigned
    // subtraction from wrapping, and count > 0 does the same for count - 1.
    const uint64_t size = block->getSize();
    if (definition->m_offset + elementBytes > size)
        count = 0;
    else if (count > 0 && definition->m_offset + (count - 1) * stride + elementBytes > size)
        count = (size - definition->m_offset - elementBytes) / stride + 1;
    // The address is used as it comes from the stream; the definition's offset serves only the
    // bounds check above and is not added again.
    view.m_first = static_cast<const uint8_t*>(first);
    view.m_stride = uint32_t(stride);
    view.m_count = uint32_t(count);
    return true;
}

// (x, y, z, 1) times matrix, all four components.
PSSG::PVector4 transform4(const PSSG::PMatrix4& matrix, const PSSG::PVector4& point)
{
    // Points are row vectors, so the translation sits in row 3. The w of point is not read but
    // taken as 1, which lets a world-space result be passed straight in as the next point.
    const PSSG::PVector4* r = matrix.m_rows;
    return PSSG::PVector4{point.x * r[0].x + point.y * r[1].x + point.z * r[2].x + r[3].x,
                          point.x * r[0].y + point.y * r[1].y + point.z * r[2].y + r[3].y,
                          point.x * r[0].z + point.y * r[1].z + point.z * r[2].z + r[3].z,
                          point.x * r[0].w + point.y * r[1].w + point.z * r[2].w + r[3].w};
}

// True when the triangle of clip-space corners c is of use to the light:
// no corner behind it, not all three beyond one plane, facing it.
bool isUsable(const PSSG::PVector4 c[3])
{
    float d[3][3];
    for (uint32_t k = 0; k < 3; ++k)
    {
        // Tested before the division: a negative w would flip the signs of x and y and make a
        // corner behind the light look as if it were in front.
        if (c[k].w < 0.0f)
            return false;
        d[k][0] = c[k].x / c[k].w;
        d[k][1] = c[k].y / c[k].w;
        d[k][2] = c[k].z / c[k].w;
    }
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        // All three corners must be outside the same plane. With x at 1.2, 1.5 and 3 the triangle
        // goes; with 1.2, 1.5 and 0.9 it stays. A triangle that misses the view but has corners
        // beyond different planes is kept too, which costs space but loses no shadow.
        if ((d[0][axis] > 1.0f && d[1][axis] > 1.0f && d[2][axis] > 1.0f) ||
            (d[0][axis] < -1.0f && d[1][axis] < -1.0f && d[2][axis] < -1.0f))
            return false;
    }
    // Twice the signed area in the projected x, y plane. Corners (0,0), (1,0), (0,1) give 1 and
    // are kept; swapping the last two gives -1 and the triangle is dropped. An area of exactly
    // zero passes.
    const float area = (d[1][0] - d[0][0]) * (d[2][1] - d[0][1]) - (d[2][0] - d[0][0]) * (d[1][1] - d[0][1]);
    return !(area < 0.0f);
}

void collectSource(dnoShadowCachePositions& positions, dnoShadowCacheTexCoords& texCoords,
                   const PSSG::PRenderDataSource& source, const PSSG::PMatrix4& world,
                   const PSSG::PMatrix4& viewProjection)
{
    // Every test up to the loop rejects the source as a whole before anything is appended, so a
    // refused source leaves both arrays as they were.
    const PSSG::PRenderIndexSource* indexSource = source.getIndexSource();
    if (indexSource == nullptr || indexSource->getPrimitive() != PSSG::PE_PRIMITIVE_TRIANGLES ||
        !PSSG::PRenderIndexSource::isIndexFormat(indexSource->getFormat()) || indexSource->getData() == nullptr)
        return;
    // Skinned geometry moves: it is never cached.
    if (source.findStreamByRenderType(&PSSG::PRenderDataType::s_skinWeights, 0) < source.getStreamCount())
        return;
    StreamView vertex;
    StreamView st;
    if (!viewStream(source, &PSSG::PRenderDataType::s_vertex, 3, vertex) ||
        !viewStream(source, &PSSG::PRenderDataType::s_st, 2, st))
        return;

    const uint32_t indexCount = indexSource->getCount();
    CommonCore::tvVector<uint32_t> indices;
    indices.resize(indexCount);
    // The size is compared because a resize that could not get its memory would leave the copy
    // below writing past the array.
    if (indices.size() != indexCount || indexSource->copyIndicesTo32Bit(indices.data()) != PSSG::PE_RESULT_NO_ERROR)
        return;
    // Steps over whole triangles only: with 8 indices it handles those from 0 and 3 and ignores
    // the last two.
    for (uint32_t t = 0; t + 3 <= indexCount; t += 3)
    {
        const uint32_t* corner = &indices[t];
        // Both streams are checked, as they may hold different numbers of elements and at() trusts
        // its index. Only this triangle is skipped; the rest of the source still counts.
        if (corner[0] >= vertex.m_count || corner[1] >= vertex.m_count || corner[2] >= vertex.m_count ||
            corner[0] >= st.m_count || corner[1] >= st.m_count || corner[2] >= st.m_count)
            continue;
        PSSG::PVector4 inWorld[3];
        PSSG::PVector4 clip[3];
        for (uint32_t k = 0; k < 3; ++k)
        {
            const float* p = vertex.at(corner[k]);
            // Two steps instead of one combined matrix, because the world position is what gets
            // stored and the clip position serves only the test.
            inWorld[k] = transform4(world, PSSG::PVector4{p[0], p[1], p[2], 1.0f});
            clip[k] = transform4(viewProjection, inWorld[k]);
        }
        if (!isUsable(clip))
            continue;
        // Appending waits until the whole triangle has passed, so both arrays grow by three
        // together. weldVertices depends on this: it pairs position k with coordinate k and treats
        // each run of three as a triangle.
        for (uint32_t k = 0; k < 3; ++k)
        {
            positions.push_back(inWorld[k]);
            const float* uv = st.at(corner[k]);
            dnoShadowCacheTexCoord coordinate;
            coordinate.m_u = uv[0];
            coordinate.m_v = uv[1];
            texCoords.push_back(coordinate);
        }
    }
}

struct KeyLess
{
    bool operator()(const dnoShadowCacheVertex& a, const dnoShadowCacheVertex& b) const
    {
        // The byte order has no numeric meaning, but the map needs only a consistent one.
        // Comparing bytes also keeps that order total for NaN values, which a comparison of floats
        // would not.
        return std::memcmp(&a, &b, sizeof(dnoShadowCacheVertex)) < 0;
    }
};

// The texture of source's opacity parameter, or null.
PSSG::PObject* opacityTextureOf(const PSSG::PShaderInstance* source)
{
    if (source == nullptr)
        return nullptr;
    // A negative index means the shader has no such parameter, which ends as null just like a
    // parameter without a value.
    const int32_t index = source->getParameterIndex(CommonCore::tvTag(dnoLightShadowCache::c_opacityTextureName));
    const PSSG::PShaderParameterValue* value = index >= 0 ? source->getValue(index) : nullptr;
    return value != nullptr ? value->getResource() : nullptr;
}
} // namespace

void dnoLightShadowCache::collectTriangles(dnoShadowCachePositions& positions, dnoShadowCacheTexCoords& texCoords,
                                           const PSSG::PRenderInstance* instance, const PSSG::PMatrix4& world,
                                           const PSSG::PMatrix4& viewProjection)
{
    // The modifier network test stands apart from the stream test, so such an instance is refused
    // even if it also counts as a stream instance.
    if (instance == nullptr || instance->isTypeOf(&PSSG::PModifierNetworkInstance::s_element) ||
        !instance->isTypeOf(&PSSG::PRenderStreamInstance::s_element))
        return;
    const auto* streams = static_cast<const PSSG::PRenderStreamInstance*>(instance);
    for (uint32_t i = 0; i < streams->getSourceCount(); ++i)
    {
        const PSSG::PRenderDataSource* source = streams->getSource(i);
        if (source != nullptr)
            collectSource(positions, texCoords, *source, world, viewProjection);
    }
}

bool dnoLightShadowCache::weldVertices(dnoShadowCacheVertices& vertices, dnoShadowCacheIndices& indices,
                                       const dnoShadowCachePositions& positions,
                                       const dnoShadowCacheTexCoords& texCoords, uint32_t count, bool alphaTested)
{
    // A count larger than the arrays returns false before anything is appended. Opaque sets never
    // read the coordinates, so those may be shorter.
    if (count > positions.size() || (alphaTested && count > texCoords.size()))
        return false;
    // The map lives for this call alone: vertices already in the output from an earlier call are
    // not matched, though new indices continue after them. Corners A B C A C D welded into empty
    // arrays give vertices A B C D and indices 0 1 2 0 2 3.
    PSSG::Extra::PGeometryOrderedMap<dnoShadowCacheVertex, uint32_t, KeyLess> welded("dnoLightShadowCache weld");
    indices.reserve(indices.size() + count);
    for (uint32_t k = 0; k < count; ++k)
    {
        const PSSG::PVector4& p = positions[k];
        // For opaque sets u and v are forced to 0, so corners that differ only in their texture
        // coordinates merge.
        const dnoShadowCacheVertex key{p.x, p.y, p.z, alphaTested ? texCoords[k].m_u : 0.0f,
                                       alphaTested ? texCoords[k].m_v : 0.0f};
        const uint32_t* found = welded.find(key);
        if (found != nullptr)
        {
            indices.push_back(*found);
            continue;
        }
        // Taken before the push, so it is the place the new vertex will get. With 4 vertices
        // already present, the first new one is 4.
        const uint32_t index = vertices.size();
        // The map is filled first; if that fails, neither array has gained an entry for this
        // corner, and the indices still name existing vertices.
        if (!welded.insert(key, index))
            return false;
        vertices.push_back(key);
        indices.push_back(index);
    }
    return true;
}

PSSG::PVisibleRenderNode* dnoLightShadowCache::createCacheNode(PSSG::PDatabase* database,
                                                               const dnoShadowCacheVertices& vertices,
                                                               const dnoShadowCacheIndices& indices,
                                                               PSSG::PShaderInstance* sourceShader)
{
    if (database == nullptr || vertices.size() == 0 || indices.size() == 0)
        return nullptr;
    // The mere presence of a source shader decides this, whether or not it has an opacity texture.
    // It must agree with the flag given to weldVertices, or the coordinates here would be all
    // zero.
    const bool alphaTested = sourceShader != nullptr;
    const uint32_t vertexCount = vertices.size();
    // With 65535 vertices the largest index is 65534 and fits 16 bits; one vertex more switches to
    // 32-bit indices.
    const bool wide = vertexCount > c_maxShortIndexVertices;

    // 1 and 2: the index and data sources, sized and then filled.
    const PSSG::Extra::PStreamDescriptor streams[2] = {{PSSG::PDATATYPE_FLOAT3, &PSSG::PRenderDataType::s_vertex},
                                                       {PSSG::PDATATYPE_FLOAT2, &PSSG::PRenderDataType::s_st}};
    PSSG::PRenderDataSource* source = nullptr;
    {
        const PSSG::PDatabaseUniqueNameHelper name(database, "dataSource");
        if (name.getText() == nullptr)
            return nullptr;
        // An opaque set passes a stream count of 1, so the second descriptor is ignored and there
        // is no stream 1 to fetch below.
        source = PSSG::Extra::createRenderDataSource(database, name.getText(), vertexCount, indices.size(),
                                                     wide ? PSSG::PDATATYPE_UINT : PSSG::PDATATYPE_USHORT,
                                                     PSSG::PE_PRIMITIVE_TRIANGLES, alphaTested ? 2u : 1u, streams);
    }
    if (source == nullptr)
        return nullptr;
    auto* xyz = static_cast<float*>(PSSG::Extra::getStreamData(source, 0));
    auto* uv = alphaTested ? static_cast<float*>(PSSG::Extra::getStreamData(source, 1)) : nullptr;
    void* indexData = PSSG::Extra::getIndexData(source);
    if (xyz == nullptr || indexData == nullptr || (alphaTested && uv == nullptr))
    {
        delete source;
        return nullptr;
    }
    for (uint32_t k = 0; k < vertexCount; ++k)
    {
        // The streams are filled as packed floats: vertex 2 goes to xyz 6, 7 and 8 and to uv 4 and
        // 5.
        xyz[3 * k] = vertices[k].m_x;
        xyz[3 * k + 1] = vertices[k].m_y;
        xyz[3 * k + 2] = vertices[k].m_z;
        if (uv != nullptr)
        {
            uv[2 * k] = vertices[k].m_u;
            uv[2 * k + 1] = vertices[k].m_v;
        }
    }
    if (wide)
        std::memcpy(indexData, indices.data(), size_t(indices.size()) * sizeof(uint32_t));
    else
    {
        auto* narrow = static_cast<uint16_t*>(indexData);
        // The cast loses nothing as long as each index is below the vertex count, which holds for
        // arrays that weldVertices filled together. Indices are not checked against the vertices
        // here.
        for (uint32_t i = 0; i < indices.size(); ++i)
            narrow[i] = uint16_t(indices[i]);
    }
    (void)source->getIndexSource()->computeIndexRange();

    // 3: the node and its one render instance over the source.
    PSSG::PVisibleRenderNode* node = nullptr;
    {
        const PSSG::PDatabaseUniqueNameHelper name(database, "shadowCache");
        PSSG::PObject* object =
            name.getText() != nullptr
                ? PSSG::createListedObject(database, &PSSG::PVisibleRenderNode::s_element, name.getText(), nullptr)
                : nullptr;
        node = static_cast<PSSG::PVisibleRenderNode*>(object);
    }
    PSSG::PRenderStreamInstance* instance = nullptr;
    if (node != nullptr)
    {
        const PSSG::PDatabaseUniqueNameHelper name(database, "rsi");
        instance = name.getText() != nullptr ? static_cast<PSSG::PRenderStreamInstance*>(node->createRenderInstance(
                                                   &PSSG::PRenderStreamInstance::s_element, name.getText()))
                                             : nullptr;
    }
    // The tests run in order: a null instance also covers a node that could not be made. The same
    // source supplies both the streams and the indices, so teardown has two references to clear.
    if (instance == nullptr || instance->addSource(source, nullptr) != PSSG::PE_RESULT_NO_ERROR ||
        instance->setIndices(nullptr, source) != PSSG::PE_RESULT_NO_ERROR)
    {
        // The node takes its instance with it; the source goes on its own.
        delete node;
        delete source;
        return nullptr;
    }

    // 4 and 5: the cache shader, handed the source's opacity texture.
    PSSG::PShaderGroup* group =
        PSSG::PDatabase::linkShaderGroup(alphaTested ? c_alphaShaderFile : c_opaqueShaderFile, c_techniqueName);
    PSSG::PShaderInstance* shader = nullptr;
    {
        const PSSG::PDatabaseUniqueNameHelper name(database, "shaderInstance");
        // Without a loaded group a plain shader instance is still created, only with nothing bound
        // to it.
        if (name.getText() != nullptr && group != nullptr)
            shader = PSSG::PShaderInstance::create(group, database, name.getText(), nullptr);
        else if (name.getText() != nullptr)
            shader = static_cast<PSSG::PShaderInstance*>(
                PSSG::createListedObject(database, &PSSG::PShaderInstance::s_element, name.getText(), nullptr));
    }
    if (shader != nullptr && alphaTested)
    {
        PSSG::PObject* texture = opacityTextureOf(sourceShader);
        // The index is looked up again in the new shader, since the one found in the source shader
        // belongs to a different parameter list. The texture's kind likewise comes from the new
        // shader's definition.
        const int32_t index = shader->getParameterIndex(CommonCore::tvTag(c_opacityTextureName));
        const PSSG::PShaderParameterDefinition* definition = shader->getParameterDefinition(index);
        if (texture != nullptr && definition != nullptr)
            (void)shader->setTexture(index, texture, definition->getKind(), shader, nullptr);
    }
    // 6: a stub shader that declares no streams still leaves a usable node.
    if (shader != nullptr)
        (void)instance->setShader(shader, false);
    // From here on a shader that could not be made is not a failure: the node is returned without
    // one, geometry complete.
    return node;
}

void dnoLightShadowCache::destroyCacheRenderData(PSSG::PVisibleRenderNode* node)
{
    if (node == nullptr)
        return;
    // Instances are only emptied during this walk, not destroyed, because each step reads the next
    // link from the current one.
    for (PSSG::PRenderInstance* instance = node->getFirstRenderInstance(); instance != nullptr;
         instance = instance->getNextInNode())
    {
        if (!instance->isTypeOf(&PSSG::PRenderStreamInstance::s_element))
            continue;
        auto* streams = static_cast<PSSG::PRenderStreamInstance*>(instance);
        for (uint32_t i = 0; i < streams->getSourceCount(); ++i)
        {
            PSSG::PRenderDataSource* source = streams->getSource(i);
            if (source == nullptr)
                continue;
            // Device buffers are released while the source still has its streams and blocks; those
            // are taken apart next.
            source->releasePlatformData();
            for (uint32_t k = 0; k < source->getStreamCount(); ++k)
            {
                PSSG::PRenderStream* stream = source->getStream(k);
                PSSG::PDataBlock* block = stream != nullptr ? stream->getDataBlock() : nullptr;
                // The block is detached before it is deleted, so this stream holds no pointer to
                // freed memory when its source is deleted later.
                if (block == nullptr)
                    continue;
                (void)stream->setDataBlock(nullptr, stream->getSubStream(), nullptr);
                delete block;
            }
            (void)streams->setSource(i, nullptr, nullptr);
            // createCacheNode uses one source for data and indices, so the index reference has to
            // be dropped as well before the source is deleted.
            if (streams->getIndices() == source)
                (void)streams->setIndices(nullptr, nullptr);
            delete source;
        }
    }
    // Comes last, once no instance refers to a deleted source. The node itself stays alive, empty,
    // for the caller to delete.
    node->destroyAllRenderInstances();
}

} // namespace Tarvel
