// PSSGDX11PassProgram.cpp
#include "scenegraph/dx11/PSSGDX11PassProgram.h"

#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11ConstantBuffer.h"
#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/dx11/PSSGDX11StateCache.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGConstantBuffer.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/shading/PSSGShaderProgram.h"

#include <new>

namespace PSSG
{
namespace
{
// Indexed by the PShaderGroupPass stage constants, so the order has to follow them. createShader
// uses it to word its error report.
const char* const s_stageNames[PShaderGroupPass::c_stageCount] = {"vertex", "pixel",    "hull",
                                                                  "domain", "geometry", "compute"};

// Gives up the one reference held and nulls the pointer, so a repeated call finds nothing to
// release.
template <typename T>
void releaseShader(T*& shader)
{
    if (shader != nullptr)
        shader->Release();
    shader = nullptr;
}
} // namespace

// Each shader pointer owns one reference, and a stage without a program is null, which
// releaseShader accepts. That lets createPassProgram delete an object whose shaders were only
// partly made.
PDX11PassProgram::~PDX11PassProgram()
{
    releaseShader(m_vertex);
    releaseShader(m_pixel);
    releaseShader(m_hull);
    releaseShader(m_domain);
    releaseShader(m_geometry);
    releaseShader(m_compute);
    m_stateBlock.release();
    clearBuffers(m_materialBuffers);
    clearBuffers(m_objectBuffers);
}

// The set owns its buffers. Clearing it after the deletes brings the size to 0, so the getters
// answer null instead of a dangling pointer.
void PDX11PassProgram::clearBuffers(BufferSet& buffers)
{
    for (PConstantBuffer* buffer : buffers)
        delete buffer;
    buffers.clear();
}

bool PDX11PassProgram::fillBuffers(BufferSet& buffers, ID3D11Device* device, int32_t kind, uint32_t size,
                                   uint32_t listCount)
{
    // A later definition of the same kind replaces the set rather than
    // leaking the buffers of the earlier one.
    clearBuffers(buffers);
    buffers.reserve(listCount);
    for (uint32_t i = 0; i < listCount; ++i)
    {
        // The nothrow form returns null when memory runs out; plain new would throw and the test
        // below would never see it.
        PConstantBuffer* buffer = new (std::nothrow) PDX11ConstantBuffer(device, kind, size);
        if (buffer == nullptr)
        {
            // Drops the buffers already made, so a set holds either one buffer for each list or
            // none at all.
            clearBuffers(buffers);
            return false;
        }
        buffers.push_back(buffer);
    }
    return true;
}

// Sorts the pass's definitions by bind id into the two sets. With three deferred lists, listCount
// is 4: entry 0 for the immediate list and 1 to 3 for the deferred ones. Definitions are taken in
// stored order, so an instancing or structured one drops object buffers that an earlier definition
// made.
bool PDX11PassProgram::layOutConstantBuffers(PDX11RenderDevice& device, const PShaderGroupPass& pass)
{
    // Every deferred list records on its own thread, so each gets its own
    // buffer; the immediate list takes entry 0.
    const uint32_t listCount = device.getDeferredCommandListCount() + 1;
    for (const PShaderConstantBufferDefinition& definition : pass.m_constantBuffers)
    {
        const uint32_t kind = definition.m_bindId;
        if (definition.m_isStructured || kind == PCONSTANTBUFFER_INSTANCING)
        {
            // Instanced passes take their per-object data from the
            // instancing buffer instead.
            clearBuffers(m_objectBuffers);
            continue;
        }
        // Kinds other than material and object get no target. They are passed over without a
        // buffer and without counting as a failure.
        BufferSet* target = kind == PCONSTANTBUFFER_MATERIAL ? &m_materialBuffers
                            : kind == PCONSTANTBUFFER_OBJECT ? &m_objectBuffers
                                                             : nullptr;
        if (target != nullptr &&
            !fillBuffers(*target, device.getDevice(), int32_t(kind), definition.m_cbSize, listCount))
        {
            PError::setLastError("Pass \"%s\": no memory for its constant buffers", pass.m_name.c_str());
            return false;
        }
    }
    return true;
}

// One body serves all six stages: T is the shader interface and create the matching device method.
// A pass without a program for the stage leaves shader null and still succeeds, since most stages
// are optional.
template <typename T>
bool PDX11PassProgram::createShader(PDX11RenderDevice& device, const PShaderGroupPass& pass, uint32_t stage, T*& shader,
                                    T* (PDX11RenderDevice::*create)(const void*, size_t))
{
    const PShaderProgram* program = pass.getProgram(stage);
    if (program == nullptr)
        return true;
    shader = (device.*create)(program->getCode(), program->getCodeSize());
    if (shader != nullptr)
        return true;
    // The program's name may be null, which must not reach %s, so an empty string stands in for
    // it.
    PError::setLastError("Pass \"%s\": the device refused the %s program \"%s\"", pass.m_name.c_str(),
                         s_stageNames[stage], program->getName() != nullptr ? program->getName() : "");
    return false;
}

// The chain stops at the first refused stage. Shaders made before it stay in their members until
// the caller deletes the object.
bool PDX11PassProgram::createShaders(PDX11RenderDevice& device, const PShaderGroupPass& pass)
{
    using Pass = PShaderGroupPass;
    using Device = PDX11RenderDevice;
    return createShader(device, pass, Pass::c_vertex, m_vertex, &Device::createVertexShader) &&
           createShader(device, pass, Pass::c_pixel, m_pixel, &Device::createPixelShader) &&
           createShader(device, pass, Pass::c_hull, m_hull, &Device::createHullShader) &&
           createShader(device, pass, Pass::c_domain, m_domain, &Device::createDomainShader) &&
           createShader(device, pass, Pass::c_geometry, m_geometry, &Device::createGeometryShader) &&
           createShader(device, pass, Pass::c_compute, m_compute, &Device::createComputeShader);
}

// Works in two steps, buffers before shaders, and a failure in either one deletes the half-built
// object with all it had gathered.
PDX11PassProgram* PDX11PassProgram::createPassProgram(PDX11RenderDevice& device, PShaderGroupPass& pass)
{
    PDX11PassProgram* program = new (std::nothrow) PDX11PassProgram();
    if (program == nullptr)
    {
        PError::setLastError("Pass \"%s\": no memory for its program object", pass.m_name.c_str());
    }
    else if (!program->layOutConstantBuffers(device, pass) || !program->createShaders(device, pass))
    {
        delete program;
        program = nullptr;
    }
    // Reached on every path, so a null program also replaces what the pass held. A pointer got
    // earlier from fromPass must not be used after this call.
    pass.setPlatformConstantBuffers(program);
    return program;
}

PDX11PassProgram* PDX11PassProgram::fromPass(const PShaderGroupPass& pass)
{
    // The cast is unchecked: it holds as long as the pass is given nothing but PDX11PassProgram
    // objects or null.
    return static_cast<PDX11PassProgram*>(pass.getPlatformConstantBuffers());
}

PDX11PassProgram* PDX11PassProgram::preparePass(PDX11RenderDevice& device, PShaderGroupPass& pass)
{
    // An existing object is reused without comparing its shaders with the pass's programs. A
    // caller whose programs changed has to clear it first, as prepareGroupData does; only the
    // state block is renewed each time.
    PDX11PassProgram* program = fromPass(pass);
    if (program == nullptr)
        program = createPassProgram(device, pass);
    if (program != nullptr)
        program->rebuildState(device, pass);
    return program;
}

bool PDX11PassProgram::rebuildState(PDX11RenderDevice& device, const PShaderGroupPass& pass)
{
    return m_stateBlock.createFromPass(pass, device);
}

ID3D11DeviceChild* PDX11PassProgram::getShader(uint32_t stage) const
{
    // Listed in the order of the stage constants, because stage is used directly as the index. The
    // range test below runs before the read, so a stage past the last gives null.
    ID3D11DeviceChild* const shaders[PShaderGroupPass::c_stageCount] = {m_vertex, m_pixel,    m_hull,
                                                                        m_domain, m_geometry, m_compute};
    return stage < PShaderGroupPass::c_stageCount ? shaders[stage] : nullptr;
}

// Stages without a shader are set as well, so a hull or geometry shader of the pass drawn before
// does not stay bound.
void PDX11PassProgram::bindShaders(PDX11StateCache& cache) const
{
    cache.setVertexShader(m_vertex);
    cache.setPixelShader(m_pixel);
    cache.setHullShader(m_hull);
    cache.setDomainShader(m_domain);
    cache.setGeometryShader(m_geometry);
    cache.setComputeShader(m_compute);
}

void PDX11PassProgram::applyState(PDX11CommandList& list) const { m_stateBlock.apply(list.getStateCache()); }

bool PDX11PassProgram::bindStreams(PDX11StateCache& cache, const PPassStreamBinding& binding) const
{
    PDX11RenderInstanceData* data = binding.m_instanceData;
    if (data == nullptr || binding.m_instanceDirty)
        return false;
    ID3D11InputLayout* layout = data->getInputLayout(binding.m_passIndex);
    if (layout == nullptr)
        return false;
    // The layout enters the cache before the streams are checked, so after a later false return it
    // can be set while the vertex buffers are still the previous ones.
    cache.setInputLayout(layout);

    constexpr uint32_t c_slotCount = D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT;
    // Must come before the loop, which writes arrays of c_slotCount entries. A missing map is
    // accepted only with zero inputs, and that case still ends in false below because no buffer is
    // found.
    if (binding.m_inputCount > c_slotCount || (binding.m_inputCount != 0 && binding.m_streamMap == nullptr))
        return false;
    // Zero-filled so that an input without a stream hands over a null buffer with stride and
    // offset 0.
    ID3D11Buffer* buffers[c_slotCount] = {};
    uint32_t strides[c_slotCount] = {};
    uint32_t offsets[c_slotCount] = {};
    bool anyBuffer = false;
    // With three streams, the map {0, -1, 2} fills slots 0 and 2 and leaves slot 1 null, while the
    // map {0, 3} returns false at its second input.
    for (uint32_t input = 0; input < binding.m_inputCount; ++input)
    {
        const int32_t streamIndex = binding.m_streamMap[input];
        // The sign is tested before the cast below: -1 as uint32_t is 4294967295 and would be
        // refused as out of range instead of skipped.
        if (streamIndex < 0)
            continue;
        if (uint32_t(streamIndex) >= binding.m_streamCount)
            return false;
        if (!data->resolveStream(uint32_t(streamIndex), &buffers[input], &strides[input], &offsets[input]))
            return false;
        anyBuffer = true;
    }
    if (!anyBuffer)
        return false;
    cache.setVertexBuffers(binding.m_inputCount, buffers, strides, offsets);
    return true;
}

PConstantBuffer* PDX11PassProgram::getMaterialBuffer(uint32_t list) const
{
    // A pass without a material definition has an empty set, so the bounds test also answers null
    // for it.
    return list < m_materialBuffers.size() ? m_materialBuffers[list] : nullptr;
}

PConstantBuffer* PDX11PassProgram::getObjectBuffer(uint32_t list) const
{
    // Null for any list when the set is empty, as after an instancing definition cleared it.
    return list < m_objectBuffers.size() ? m_objectBuffers[list] : nullptr;
}

} // namespace PSSG
