// PSSGDX11DebugDraw.cpp
#include "scenegraph/dx11/PSSGDX11DebugDraw.h"

#include "common/commoncore/tvCRC32.h"
#include "common/commoncore/tvStringUtil.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11ConstantBuffer.h"
#include "scenegraph/dx11/PSSGDX11PassProgram.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/nodes/PSSGCamera.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGSampler.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderGroupPass.h"
#include "scenegraph/shading/PSSGShaderProgram.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PSSG
{
namespace
{
// The 32-bit constants the sphere is built with.
constexpr float c_pi = 3.1415927f;
// Divided by the segment count this gives the step around a ring; c_pi divided by the ring count
// gives the step from pole to pole.
constexpr float c_twoPi = 6.2831855f;

// Default samplers of the debug views.
constexpr uint32_t c_pointClampSampler = 0;
constexpr uint32_t c_linearClampSampler = 2;
constexpr uint32_t c_envMapSampler = 19;

// Map type index of a discarding write (PDX11CommandList::mapResource).
constexpr uint32_t c_mapWriteDiscard = 2;

// Depth from -1..1 to the device's 0..1, applied after the view-projection.
const PMatrix4 c_depthRemap = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0.5f, 1}}};

// Semantic names are compared by address in the input-layout key: one
// string each.
const char c_position[] = "SV_Position";
const char c_normal[] = "NORMAL";
const char c_colour[] = "COLOR";
const char c_texcoord[] = "TEXCOORD";

// Positions and normals are separate streams, so both start at offset 0 of their own slot.
// bindSphere has to put them in slots 0 and 1 with c_float3Stride.
const D3D11_INPUT_ELEMENT_DESC c_sphereElements[] = {
    {c_position, 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {c_normal, 0, DXGI_FORMAT_R32G32B32_FLOAT, 1, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
};
const D3D11_INPUT_ELEMENT_DESC c_colourElements[] = {
    {c_position, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {c_colour, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
};
// One interleaved buffer serves both slots: drawTexturedQuad binds it a second time, shifted past
// the position, which is why the texture coordinate also has offset 0 here.
const D3D11_INPUT_ELEMENT_DESC c_quadElements[] = {
    {c_position, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {c_texcoord, 0, DXGI_FORMAT_R32G32_FLOAT, 1, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
};
constexpr uint32_t c_float4Stride = 16;
constexpr uint32_t c_float3Stride = 12;
// A quad vertex: x, y, z, w, u, v.
constexpr uint32_t c_quadStride = 24;

// Only findPass's error message uses the name; an index outside the cases gives "?".
const char* groupName(uint32_t which)
{
    switch (which)
    {
    case PE_SHADER_SIMPLE_VERTEXCOLOR:
        return "simple_vertexcolor";
    case PE_SHADER_SIMPLE2D_TEXTURE:
        return "simple2D_texture";
    case PE_SHADER_SIMPLE2D_TEXTURE_CHANNEL:
        return "simple2D_texture_channel";
    case PE_SHADER_SIMPLE2D_TEXTURE_SHADOW:
        return "simple2D_texture_shadow";
    case PE_SHADER_DISPLAY_SPHERICAL_HARMONICS:
        return "displaysphericalharmonics";
    case PE_SHADER_DISPLAY_ENVMAP:
        return "displayEnvmap";
    default:
        return "?";
    }
}

// Takes the pointer by reference and clears it, so a repeated call does nothing and the ensure
// functions see the object as not yet made.
template <typename T>
void releaseComObject(T*& object)
{
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

// The offset of the parameter named name in definition (checksum, then
// text); -1 when it has none.
int32_t parameterOffset(const PShaderConstantBufferDefinition& definition, const char* name, uint32_t crc)
{
    for (const PShaderParameterDefinition& parameter : definition.m_parameters)
    {
        // The checksum rejects most names cheaply; the text comparison then rules out two names
        // that share a checksum.
        if (parameter.getName().getCRC() == crc && CommonCore::tvStringUtil::isEqual(parameter.getName().c_str(), name))
            return parameter.getSlotOffset();
    }
    return -1;
}

float length3(const PVector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
} // namespace

// Creates no device objects. The layouts, the sphere and the presets are made by the first draw
// that needs them.
PDX11DebugDraw::PDX11DebugDraw(PDX11RenderDevice& device) : m_device(device) {}

PDX11DebugDraw::~PDX11DebugDraw()
{
    releaseComObject(m_spherePositions);
    releaseComObject(m_sphereNormals);
    releaseComObject(m_sphereIndices);
    releaseComObject(m_sphereLayout);
    releaseComObject(m_colourLayout);
    releaseComObject(m_quadLayout);
    // These two are C++ objects made with new in ensureSphere, not COM references, so they are
    // deleted. Both are still null if no sphere was ever drawn, and delete accepts that.
    delete m_instances;
    delete m_engine;
}

// ---- Geometry --------------------------------------------------------------------

void PDX11DebugDraw::buildCircle(float* points, uint32_t segments, float radiusX, float radiusY, float z)
{
    // Writes segments + 1 points, so the array needs (segments + 1) * 3 floats. The last point
    // uses angle 0 again instead of a full turn, which makes it equal to the first bit for bit and
    // closes the seam. With 4 segments, point 0 is (0, radiusY), point 1 is about (radiusX, 0) and
    // point 4 repeats point 0.
    for (uint32_t k = 0; k <= segments; ++k)
    {
        const float angle = float(k == segments ? 0 : k) * c_twoPi / float(segments);
        points[k * 3] = std::sin(angle) * radiusX;
        points[k * 3 + 1] = std::cos(angle) * radiusY;
        points[k * 3 + 2] = z;
    }
}

// Builds a grid of rings + 1 rows with segments + 1 vertices each, from +z to -z. Positions and
// normals therefore need (rings + 1) * (segments + 1) * 3 floats. With two or more rings the
// indices number 6 * segments * (rings - 1), because the two pole bands have one triangle per
// segment and the others two.
void PDX11DebugDraw::buildSphere(float radius, uint32_t rings, uint32_t segments, float* positions, float* normals,
                                 uint32_t* indices)
{
    const uint32_t s = segments;
    uint32_t* out = indices;
    for (uint32_t i = 0; i < rings; ++i)
    {
        for (uint32_t j = 0; j < s; ++j)
        {
            // a is vertex j + 1 of row i + 1, a - 1 its left neighbour, and a - s - 1 and a - s -
            // 2 the two vertices above them in row i. With s = 4, i = 1 and j = 0, a is 11, and
            // the others are 10, 6 and 5.
            const uint32_t a = (s + 1) * i + s + 2 + j;
            // All vertices of row 0 lie on the pole, so a second triangle using two of them would
            // have no area.
            if (i == 0)
            {
                *out++ = a - s - 2;
                *out++ = a;
                *out++ = a - 1;
                continue;
            }
            *out++ = a - s - 1;
            *out++ = a;
            *out++ = a - s - 2;
            // In the last band the lower row is the other pole, so only the triangle with its edge
            // on row i is kept.
            if (i + 1 == rings)
                continue;
            *out++ = a - s - 2;
            *out++ = a;
            *out++ = a - 1;
        }
    }

    float* p = positions;
    // The pole is repeated s + 1 times so that every row has the same length; the index arithmetic
    // above depends on that.
    for (uint32_t k = 0; k <= s; ++k, p += 3)
    {
        p[0] = 0.0f;
        p[1] = 0.0f;
        p[2] = radius;
    }
    // Only the rows between the poles. buildCircle fills the s + 1 points of a row, and p then
    // moves on by exactly that many.
    for (uint32_t i = 1; i < rings; ++i, p += (s + 1) * 3)
    {
        const float c = std::cos(float(i) * c_pi / float(rings));
        // The sine comes from the cosine; the polar angle stays between 0 and pi, where the sine
        // is not negative, so the positive root is the right one.
        const float sine = std::sqrt(1.0f - c * c);
        buildCircle(p, s, sine * radius, sine * radius, c * radius);
    }
    for (uint32_t k = 0; k <= s; ++k, p += 3)
    {
        p[0] = 0.0f;
        p[1] = 0.0f;
        p[2] = -radius;
    }

    float* n = normals;
    // Walks the rows in the same order as the positions, so entry k of one array belongs to entry
    // k of the other. The normals have unit length whatever the radius.
    for (uint32_t j = 0; j <= rings; ++j)
    {
        const float c = std::cos(float(j) * c_pi / float(rings));
        // Unlike the position loop, this one includes the poles, where 1 - c * c is about zero.
        // The clamp keeps a rounding error from handing the root a negative number and producing
        // NaN.
        const float sine = std::sqrt(std::max(0.0f, 1.0f - c * c));
        for (uint32_t k = 0; k <= s; ++k, n += 3)
        {
            const float angle = float(k) * c_twoPi / float(s);
            n[0] = std::sin(angle) * sine;
            n[1] = std::cos(angle) * sine;
            n[2] = c;
        }
    }
}

// ---- Resources -------------------------------------------------------------------

bool PDX11DebugDraw::findPass(uint32_t which, Pass& pass) const
{
    // Fills pass with pass 0 of an internal shader group and its device program. It runs on every
    // draw and keeps nothing between calls; each operation stops when it returns false.
    PObject* object = m_device.getInternalShaderGroup(which);
    // The device returns a plain PObject, and static_cast checks nothing, so the type is tested
    // first. A wrong type is then reported like a group that is not loaded.
    PShaderGroup* group =
        object != nullptr && object->isTypeOf(&PShaderGroup::s_element) ? static_cast<PShaderGroup*>(object) : nullptr;
    pass.m_pass = group != nullptr ? group->getPass(0) : nullptr;
    if (pass.m_pass == nullptr)
    {
        PError::setLastError("Debug drawing needs the internal shader group \"%s\", which is not loaded",
                             groupName(which));
        return false;
    }
    // A program the pass already has is reused; preparePass runs only when there is none.
    pass.m_program = PDX11PassProgram::fromPass(*pass.m_pass);
    if (pass.m_program == nullptr)
        pass.m_program = PDX11PassProgram::preparePass(m_device, *pass.m_pass);
    return pass.m_program != nullptr;
}

// Creates the layout once and from then on returns it without looking at pass. The two sphere
// displays share m_sphereLayout, made from whichever draws first, so their vertex shaders must
// take the same inputs.
bool PDX11DebugDraw::ensureLayout(ID3D11InputLayout*& layout, const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count,
                                  const Pass& pass)
{
    if (layout != nullptr)
        return true;
    // Direct3D 11 checks the elements against the input signature in the vertex shader's code, so
    // a pass without a vertex program cannot get a layout.
    const PShaderProgram* program = pass.m_pass->getProgram(PShaderGroupPass::c_vertex);
    if (program != nullptr)
        layout = m_device.createInputLayout(elements, count, program->getCode(), program->getCodeSize());
    if (layout == nullptr)
        PError::setLastError("Debug drawing: no input layout for pass \"%s\"", pass.m_pass->m_name.c_str());
    return layout != nullptr;
}

// Makes a dynamic vertex or index buffer and copies bytes bytes of data into it. The caller owns
// the returned reference and must release it; null means that nothing was kept.
ID3D11Buffer* PDX11DebugDraw::makeFilledBuffer(PDX11CommandList& list, bool index, const void* data, uint32_t bytes)
{
    ID3D11Buffer* buffer = index ? m_device.createDynamicIndexBuffer(bytes) : m_device.createDynamicVertexBuffer(bytes);
    if (buffer == nullptr)
        return nullptr;
    PDX11MappedResource mapped;
    if (!list.mapResource(buffer, PDX11Subresource(), c_mapWriteDiscard, &mapped) || mapped.m_address == nullptr)
    {
        buffer->Release();
        return nullptr;
    }
    std::memcpy(mapped.m_address, data, bytes);
    list.unmapResource(buffer, PDX11Subresource());
    return buffer;
}

// Must succeed before bindSphere, writeViewProjection or flushInstances is called, since they use
// the objects made here without testing them.
bool PDX11DebugDraw::ensureSphere(PDX11CommandList& list, const Pass& pass)
{
    // The index buffer stands for the whole set: it is non-null only when all three buffers were
    // filled and the two constant buffers were made.
    if (m_sphereIndices == nullptr)
    {
        float positions[c_sphereVertexCount * 3];
        float normals[c_sphereVertexCount * 3];
        uint32_t indices[c_sphereIndexCount];
        buildSphere(c_sphereRadius, c_sphereRings, c_sphereSegments, positions, normals, indices);
        m_spherePositions = makeFilledBuffer(list, false, positions, sizeof(positions));
        m_sphereNormals = makeFilledBuffer(list, false, normals, sizeof(normals));
        m_sphereIndices = makeFilledBuffer(list, true, indices, sizeof(indices));
        if (m_spherePositions == nullptr || m_sphereNormals == nullptr || m_sphereIndices == nullptr)
        {
            // Whatever was created is dropped and cleared, so the next draw starts over instead of
            // finding half a sphere.
            releaseComObject(m_spherePositions);
            releaseComObject(m_sphereNormals);
            releaseComObject(m_sphereIndices);
            PError::setLastError("Debug drawing: the device refused the sphere's buffers");
            return false;
        }
        m_instances = new PDX11ConstantBufferPool(m_device.getDevice(), PCONSTANTBUFFER_INSTANCING, c_instanceBytes);
        m_engine = new PDX11ConstantBuffer(m_device.getDevice(), PCONSTANTBUFFER_ENGINE, c_engineBytes);
    }
    // Outside the block on purpose: if the layout fails, a later call tries it again while keeping
    // the finished sphere.
    return ensureLayout(m_sphereLayout, c_sphereElements, 2, pass);
}

void PDX11DebugDraw::bindSphere(PDX11CommandList& list, const Pass& pass)
{
    // Slots 0 and 1 here match c_sphereElements. The pass's own render state is applied, whereas
    // the coloured primitives and the quad use presets.
    PDX11StateCache& cache = list.getStateCache();
    cache.setVertexBuffer(m_spherePositions, false, c_float3Stride, 0, 0);
    cache.setVertexBuffer(m_sphereNormals, false, c_float3Stride, 0, 1);
    cache.setInputLayout(m_sphereLayout);
    pass.m_program->bindShaders(cache);
    pass.m_program->applyState(list);
}

bool PDX11DebugDraw::writeViewProjection(PDX11CommandList& list, const PMatrix4& viewProjection)
{
    // The lock covers the map, the write and the unmap, and is released on the failure path as
    // well.
    m_engine->lock();
    const bool mapped = list.mapConstantBuffer(m_engine) && m_engine->getData() != nullptr;
    if (mapped)
    {
        // Vectors are rows multiplied from the left, so the remap as second factor acts last: z
        // becomes 0.5 * z + 0.5 * w. With w = 1, a depth of -1 gives 0, 0 gives 0.5 and 1 gives 1.
        const PMatrix4 device = multiplyMatrices(viewProjection, c_depthRemap);
        std::memcpy(static_cast<uint8_t*>(m_engine->getData()) + c_viewProjectionOffset, &device, sizeof(device));
        list.unmapConstantBuffer(m_engine);
    }
    m_engine->unlock();
    if (!mapped)
        PError::setLastError("Debug drawing: the engine constants could not be mapped");
    return mapped;
}

// Makes a constant buffer for a single draw, writes data at the slot of the definition's first
// parameter and binds it to stage. The caller must unbind it and then delete it. Null means the
// pass has no such parameter, the value does not fit or the map failed; the callers draw all the
// same.
PDX11ConstantBuffer* PDX11DebugDraw::bindParameterBuffer(PDX11CommandList& list, const Pass& pass, int32_t kind,
                                                         uint32_t stage, const void* data, uint32_t size)
{
    const PShaderConstantBufferDefinition* definition = pass.m_pass->findConstantBufferDefinitionByKind(uint32_t(kind));
    if (definition == nullptr || definition->m_parameters.empty())
        return nullptr;
    // The definition comes from a file: a slot that leaves no room for the
    // value is not written into.
    const uint32_t offset = definition->m_parameters[0].getSlotOffset();
    if (uint32_t(offset) + size > PConstantBuffer::roundSize(definition->m_cbSize))
        return nullptr;
    auto* buffer = new PDX11ConstantBuffer(m_device.getDevice(), kind, definition->m_cbSize);
    if (!list.mapConstantBuffer(buffer) || buffer->getData() == nullptr)
    {
        delete buffer;
        return nullptr;
    }
    std::memcpy(static_cast<uint8_t*>(buffer->getData()) + offset, data, size);
    list.unmapConstantBuffer(buffer);
    list.bindConstantBuffer(PDX11ShaderStage(stage), buffer);
    return buffer;
}

// Presets are created the first time they are applied and then kept. The index is not checked
// against the array; the callers here pass 0 to 7.
void PDX11DebugDraw::applyPreset(PDX11CommandList& list, uint32_t index)
{
    if (!m_presetMade[index])
    {
        m_presets[index].createPreset(m_device, index);
        m_presetMade[index] = true;
    }
    m_presets[index].apply(list.getStateCache());
}

// ---- Operations --------------------------------------------------------------------

bool PDX11DebugDraw::drawColouredPrimitives(uint32_t primitive, const float* positions, const float* colours,
                                            uint32_t vertexCount, const uint32_t* indices, uint32_t count,
                                            const PMatrix4* transform, uint32_t flags)
{
    if (positions == nullptr || colours == nullptr)
    {
        PError::setLastError("Coloured primitives need positions and colours");
        return false;
    }
    // The pass is looked up before the count is tested, so even an empty draw fails when the
    // shader group is not loaded.
    Pass pass;
    if (!findPass(PE_SHADER_SIMPLE_VERTEXCOLOR, pass))
        return false;
    if (count == 0)
        return true;
    // The vertices read are those the indices reach: never past the
    // caller's arrays.
    uint32_t used = count;
    // Indices 0, 2, 1, 2 have the maximum 2, so three vertices are uploaded even if the caller has
    // more. An index of UINT32_MAX wraps to 0, which the next test refuses. Without indices, count
    // itself is the number of vertices and is held against vertexCount.
    if (indices != nullptr)
        used = *std::max_element(indices, indices + count) + 1u;
    // Byte sizes stay within 32 bits.
    if (used == 0 || used > vertexCount || used > UINT32_MAX / c_float4Stride || count > UINT32_MAX / 4)
    {
        PError::setLastError("Coloured primitives reach vertex %u of %u", used - 1u, vertexCount);
        return false;
    }
    PDX11CommandList* list = m_device.getImmediateCommandList();
    if (list == nullptr || !ensureLayout(m_colourLayout, c_colourElements, 2, pass))
        return false;
    list->flushState();

    ID3D11Buffer* indexBuffer =
        indices != nullptr ? makeFilledBuffer(*list, true, indices, count * uint32_t(sizeof(uint32_t))) : nullptr;
    ID3D11Buffer* positionBuffer = makeFilledBuffer(*list, false, positions, used * c_float4Stride);
    ID3D11Buffer* colourBuffer = makeFilledBuffer(*list, false, colours, used * c_float4Stride);
    // A null index buffer is an error only if indices were given; without them it selects a plain
    // draw.
    const bool ready =
        (indices == nullptr || indexBuffer != nullptr) && positionBuffer != nullptr && colourBuffer != nullptr;
    if (ready)
    {
        PDX11StateCache& cache = list->getStateCache();
        cache.setVertexBuffer(positionBuffer, false, c_float4Stride, 0, 0);
        cache.setVertexBuffer(colourBuffer, false, c_float4Stride, 0, 1);
        // Without a transform the positions reach the shader's matrix as identity, so they are
        // taken as they are.
        const PMatrix4 matrix = transform != nullptr ? *transform : PMatrix4::identity();
        PDX11ConstantBuffer* object =
            bindParameterBuffer(*list, pass, PCONSTANTBUFFER_OBJECT, PDX11_STAGE_VERTEX, &matrix, sizeof(matrix));
        pass.m_program->bindShaders(cache);
        cache.setInputLayout(m_colourLayout);

        const bool alternate = (flags & c_flagAlternate) != 0;
        // The three-pass form draws the same geometry with preset 0, then 4 (7 for the alternate
        // set), then 1, in that order.
        uint32_t presets[3] = {0, alternate ? 7u : 4u, 1};
        uint32_t passes = 3;
        if ((flags & c_flagThreePasses) == 0)
        {
            // The single pass picks its preset by whether a depth target is bound: 2 without and 3
            // with one, or 5 and 6 for the alternate set.
            presets[0] = (alternate ? 5u : 2u) + (list->getTargets().m_depth != nullptr ? 1u : 0u);
            passes = 1;
        }
        for (uint32_t p = 0; p < passes; ++p)
        {
            applyPreset(*list, presets[p]);
            list->drawGeometry(primitive, used, 0, indexBuffer, DXGI_FORMAT_R32_UINT, count, 0);
        }
        // The slot is cleared before the buffer is deleted, so the state cache does not go on
        // pointing at a destroyed object. The kind serves as the slot number.
        cache.setConstantBuffer(PDX11_STAGE_VERTEX, nullptr, PCONSTANTBUFFER_OBJECT);
        delete object;
    }
    else
    {
        PError::setLastError("Coloured primitives: the device refused a buffer");
    }
    // Both paths arrive here; a buffer that could not be made is null and is skipped.
    releaseComObject(indexBuffer);
    releaseComObject(positionBuffer);
    releaseComObject(colourBuffer);
    return ready;
}

bool PDX11DebugDraw::drawEnvironmentMap(const PMatrix4& world, const PMatrix4& viewProjection, PTexture* texture,
                                        uint32_t value)
{
    Pass pass;
    PDX11CommandList* list = m_device.getImmediateCommandList();
    if (!findPass(PE_SHADER_DISPLAY_ENVMAP, pass) || list == nullptr || !ensureSphere(*list, pass))
        return false;
    bindSphere(*list, pass);
    list->bindTexture(PDX11_STAGE_PIXEL, 0, texture);
    list->bindSampler(PDX11_STAGE_PIXEL, 0, m_device.getDefaultSamplers().get(c_envMapSampler));
    if (!writeViewProjection(*list, viewProjection))
        return false;
    // The view-projection just written is what the shader reads.
    list->bindConstantBuffer(PDX11_STAGE_VERTEX, m_engine);
    // The world matrix goes to the vertex stage and the value below to the pixel stage, each in a
    // buffer that lives for this draw only.
    PDX11ConstantBuffer* object =
        bindParameterBuffer(*list, pass, PCONSTANTBUFFER_OBJECT, PDX11_STAGE_VERTEX, &world, sizeof(world));
    // The value is widened to four integers with zeros behind it, so the parameter's slot must
    // have room for 16 bytes, or no material buffer is bound.
    const uint32_t material[4] = {value, 0, 0, 0};
    PDX11ConstantBuffer* materialBuffer =
        bindParameterBuffer(*list, pass, PCONSTANTBUFFER_MATERIAL, PDX11_STAGE_PIXEL, material, sizeof(material));

    PDX11StateCache& cache = list->getStateCache();
    // With a hull shader still bound, Direct3D 11 accepts only patch topologies, and this triangle
    // list would not be drawn.
    cache.setHullShader(nullptr);
    cache.setDomainShader(nullptr);
    cache.setComputeShader(nullptr);
    list->drawGeometry(PPRIMITIVE_TRIANGLES, c_sphereVertexCount, 0, m_sphereIndices, DXGI_FORMAT_R32_UINT,
                       c_sphereIndexCount, 0);

    cache.setConstantBuffer(PDX11_STAGE_VERTEX, nullptr, PCONSTANTBUFFER_OBJECT);
    cache.setConstantBuffer(PDX11_STAGE_PIXEL, nullptr, PCONSTANTBUFFER_MATERIAL);
    // Direct3D 11 does not allow a texture to be read and rendered to at once, so it is not left
    // bound for later draws.
    list->bindTexture(PDX11_STAGE_PIXEL, 0, nullptr);
    delete object;
    delete materialBuffer;
    return true;
}

// Draws the records collected so far. bytes and instances must describe the same records, starting
// at offset 0 of the pool's memory, which the caller fills again from the start afterwards.
void PDX11DebugDraw::flushInstances(PDX11CommandList& list, uint32_t bytes, uint32_t instances)
{
    list.uploadConstants(m_instances, 0, bytes);
    list.bindConstants(PDX11_STAGE_VERTEX, m_instances);
    list.bindConstantBuffer(PDX11_STAGE_VERTEX, m_engine);
    list.drawGeometryInstanced(PPRIMITIVE_TRIANGLES, c_sphereVertexCount, 0, m_sphereIndices, DXGI_FORMAT_R32_UINT,
                               c_sphereIndexCount, 0, instances);
}

bool PDX11DebugDraw::drawSphericalHarmonicsVolume(const PMatrix4& volume, const PMatrix4& viewProjection,
                                                  PTexture* const* textures, uint32_t textureCount,
                                                  const uint32_t grid[3])
{
    Pass pass;
    PDX11CommandList* list = m_device.getImmediateCommandList();
    if (!findPass(PE_SHADER_DISPLAY_SPHERICAL_HARMONICS, pass) || list == nullptr)
        return false;
    const PShaderConstantBufferDefinition* instance =
        pass.m_pass->findConstantBufferDefinitionByKind(PCONSTANTBUFFER_INSTANCING);
    // One record is as large as the shader's instancing layout; a pass without one gives 0 and is
    // refused below.
    const uint32_t stride = instance != nullptr ? instance->m_cbSize : 0;
    // A stride within c_instanceBytes guarantees that a record fits into an emptied buffer, which
    // the flush in the loop relies on. The grid pointer is tested here too, before its counts are
    // read.
    if (stride == 0 || stride > c_instanceBytes || textureCount > PDX11StateCache::s_samplerSlots ||
        (textureCount != 0 && textures == nullptr) || grid == nullptr)
    {
        PError::setLastError("Probe spheres: instance size %u or texture count %u is out of range", stride,
                             textureCount);
        return false;
    }
    if (grid[0] == 0 || grid[1] == 0 || grid[2] == 0)
        return true;
    if (!ensureSphere(*list, pass))
        return false;
    bindSphere(*list, pass);
    PSampler* pointClamp = m_device.getDefaultSamplers().get(c_pointClampSampler);
    for (uint32_t i = 0; i < textureCount; ++i)
    {
        list->bindTexture(PDX11_STAGE_PIXEL, i, textures[i]);
        list->bindSampler(PDX11_STAGE_PIXEL, i, pointClamp);
    }
    if (!writeViewProjection(*list, viewProjection))
        return false;

    // The checksums are computed on the first call and kept for later ones.
    static const uint32_t s_modelCrc = CommonCore::tvCRC32::computeString("p_Model");
    static const uint32_t s_uvCrc = CommonCore::tvCRC32::computeString("Uv");
    // Offsets from the file: a field that does not fit the stride is not
    // written.
    const int32_t modelAt = parameterOffset(*instance, "p_Model", s_modelCrc);
    const int32_t uvAt = parameterOffset(*instance, "Uv", s_uvCrc);
    const uint32_t model = modelAt < 0 ? 0u : uint32_t(modelAt);
    const uint32_t uv = uvAt < 0 ? 0u : uint32_t(uvAt);
    // A matrix takes 64 bytes and the coordinates 16. With a stride of 80, offsets 0 and 64 both
    // fit; with a stride of 64, coordinates at offset 64 would be left out.
    const bool writeModel = model + sizeof(PMatrix4) <= stride;
    const bool writeUv = uv + 4 * sizeof(float) <= stride;

    // The volume spans -1 to 1 on each axis of its own space. h is the size of a cell and e half
    // of it: four cells give 0.5 and 0.25, with centres at -0.75, -0.25, 0.25 and 0.75.
    const float hx = 2.0f / float(grid[0]), hy = 2.0f / float(grid[1]), hz = 2.0f / float(grid[2]);
    const float ex = hx * 0.5f, ey = hy * 0.5f, ez = hz * 0.5f;
    // The smallest half cell in world units, used on all three axes so that the probes stay round
    // in a stretched volume. For a 4 x 4 x 2 grid and row lengths 10, 10 and 2, the half cells are
    // 2.5, 2.5 and 1, so the scale is 1.
    const float scale =
        std::min({ex * length3(volume.m_rows[0]), ey * length3(volume.m_rows[1]), ez * length3(volume.m_rows[2])});
    auto* data = static_cast<uint8_t*>(m_instances->getData());
    uint32_t bytes = 0;
    uint32_t instances = 0;
    for (uint32_t x = 0; x < grid[0]; ++x)
    {
        for (uint32_t y = 0; y < grid[1]; ++y)
        {
            for (uint32_t z = 0; z < grid[2]; ++z)
            {
                const float p[3] = {float(x) * hx + ex - 1.0f, float(y) * hy + ey - 1.0f, float(z) * hz + ez - 1.0f};
                const PVector4* r = volume.m_rows;
                // The cell centre as a row vector times the volume matrix, whose fourth row is the
                // translation.
                const PVector4 w{p[0] * r[0].x + p[1] * r[1].x + p[2] * r[2].x + r[3].x,
                                 p[0] * r[0].y + p[1] * r[1].y + p[2] * r[2].y + r[3].y,
                                 p[0] * r[0].z + p[1] * r[1].z + p[2] * r[2].z + r[3].z, 1.0f};
                // Flushes before a record that would cross the end. If the buffer held 1000 bytes
                // and the stride were 80, twelve records would take 960 and the thirteenth would
                // start a new batch.
                if (bytes + stride > c_instanceBytes)
                {
                    flushInstances(*list, bytes, instances);
                    bytes = 0;
                    instances = 0;
                }
                uint8_t* record = data + bytes;
                // The memory is reused between batches, so bytes that neither field covers would
                // otherwise keep older data.
                std::memset(record, 0, stride);
                if (writeModel)
                {
                    // Only the position comes from the volume; its rotation and stretching do not
                    // reach the sphere itself.
                    const PMatrix4 placed{{{scale, 0, 0, 0}, {0, scale, 0, 0}, {0, 0, scale, 0}, w}};
                    std::memcpy(record + model, &placed, sizeof(placed));
                }
                if (writeUv)
                {
                    // Moves the centre from -1..1 to 0..1. The first of four cells, at -0.75, gets
                    // 0.125, the middle of the first quarter.
                    const float coordinates[4] = {p[0] * 0.5f + 0.5f, p[1] * 0.5f + 0.5f, p[2] * 0.5f + 0.5f, 0.0f};
                    std::memcpy(record + uv, coordinates, sizeof(coordinates));
                }
                bytes += stride;
                ++instances;
            }
        }
    }
    // The loop flushes only when another record needs the space, so the last batch is still
    // waiting here.
    if (instances != 0)
        flushInstances(*list, bytes, instances);
    for (uint32_t i = 0; i < textureCount; ++i)
        list->bindTexture(PDX11_STAGE_PIXEL, i, nullptr);
    return true;
}

bool PDX11DebugDraw::drawTexturedQuad(PTexture* texture, float x0, float y0, float x1, float y1, uint32_t channel,
                                      bool shadow)
{
    // shadow takes precedence over channel, and channel 0 means the plain texture shader.
    const uint32_t which = shadow         ? PE_SHADER_SIMPLE2D_TEXTURE_SHADOW
                           : channel != 0 ? PE_SHADER_SIMPLE2D_TEXTURE_CHANNEL
                                          : PE_SHADER_SIMPLE2D_TEXTURE;
    Pass pass;
    PDX11CommandList* list = m_device.getImmediateCommandList();
    if (!findPass(which, pass) || list == nullptr || !ensureLayout(m_quadLayout, c_quadElements, 2, pass))
        return false;
    // The corners are given in 0..1 with y pointing up: 0 becomes -1, 0.25 becomes -0.5 and 1
    // becomes 1.
    const float left = 2.0f * x0 - 1.0f, right = 2.0f * x1 - 1.0f;
    const float bottom = 2.0f * y0 - 1.0f, top = 2.0f * y1 - 1.0f;
    // Triangle strip order: left bottom, left top, right bottom, right top. The texture's v is 0
    // at y0 and 1 at y1.
    const float vertices[4][6] = {
        {left, bottom, 0, 1, 0, 0}, {left, top, 0, 1, 0, 1}, {right, bottom, 0, 1, 1, 0}, {right, top, 0, 1, 1, 1}};
    ID3D11Buffer* buffer = makeFilledBuffer(*list, false, vertices, sizeof(vertices));
    if (buffer == nullptr)
    {
        PError::setLastError("Textured quad: the device refused the vertex buffer");
        return false;
    }
    PDX11StateCache& cache = list->getStateCache();
    cache.setVertexBuffer(buffer, false, c_quadStride, 0, 0);
    // The same buffer again, starting 16 bytes in, so that slot 1 reads u and v behind the four
    // position floats. Both slots step by the full 24 bytes.
    cache.setVertexBuffer(buffer, false, c_quadStride, 4 * sizeof(float), 1);
    cache.setInputLayout(m_quadLayout);
    pass.m_program->bindShaders(cache);
    // If the chosen pass has no material parameter, this is null and the quad is drawn without it;
    // deleting null below is harmless.
    PDX11ConstantBuffer* material =
        bindParameterBuffer(*list, pass, PCONSTANTBUFFER_MATERIAL, PDX11_STAGE_PIXEL, &channel, sizeof(channel));
    cache.setHullShader(nullptr);
    cache.setDomainShader(nullptr);
    cache.setComputeShader(nullptr);
    applyPreset(*list, 2);
    list->bindTexture(PDX11_STAGE_PIXEL, 0, texture);
    list->bindSampler(PDX11_STAGE_PIXEL, 0, m_device.getDefaultSamplers().get(c_linearClampSampler));
    // No index buffer: the four vertices are drawn in the order they are stored.
    list->drawGeometry(PPRIMITIVE_TRIANGLESTRIP, 4, 0, nullptr, DXGI_FORMAT_UNKNOWN, 0, 0);

    // Unbound first and deleted second, as in the other draws. The vertex buffer was made for this
    // call, so its reference is given up here too.
    cache.setConstantBuffer(PDX11_STAGE_PIXEL, nullptr, PCONSTANTBUFFER_MATERIAL);
    delete material;
    buffer->Release();
    return true;
}

} // namespace PSSG
