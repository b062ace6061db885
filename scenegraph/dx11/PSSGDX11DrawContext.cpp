// PSSGDX11DrawContext.cpp
// The draw context's pass-by-pass operations: a pass list made current,
// one of its passes selected, a shader instance's material constants and
// resources bound, a render instance's streams bound and its per-draw
// constants filled, and the instance batch of instanced passes. Everything
// goes through the list's state cache, so what did not change never reaches
// the device context.
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11ConstantBuffer.h"
#include "scenegraph/dx11/PSSGDX11ConstantContents.h"
#include "scenegraph/dx11/PSSGDX11PassProgram.h"
#include "scenegraph/dx11/PSSGDX11PassResources.h"
#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/render/PSSGConstantBuffer.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGShaderDefinitions.h"
#include "scenegraph/shading/PSSGShaderInstance.h"
#include "scenegraph/shading/PSSGShaderPass.h"

namespace PSSG
{
namespace
{
// The current pass's record and program; false when either is missing.
bool currentPass(const PDrawContext& context, const PShaderPass*& pass, const PDX11PassProgram*& program)
{
    // On this early exit the two output pointers are left as the callers set them, which is why
    // each caller starts them at null. Later they may hold one valid and one null pointer, so they
    // count only when the answer is true.
    if (context.m_list == nullptr || context.m_passList == nullptr || context.m_pass == nullptr)
        return false;
    pass = context.m_passList->getPass(context.m_passIndex);
    program = PDX11PassProgram::fromPass(*context.m_pass);
    return pass != nullptr && program != nullptr;
}
} // namespace

void PDrawContext::setPassList(const PShaderGroupData* passList)
{
    // The pass is ended first because m_pass was taken from the old list. Until selectPass
    // succeeds on the new list, currentPass answers false and the bind and prepare calls do
    // nothing.
    endPass();
    m_passList = passList;
}

bool PDrawContext::selectPass(uint32_t index)
{
    // Ending the old pass before trying the new one means that a failed selection leaves no pass
    // current, not the previous one.
    endPass();
    if (m_list == nullptr || m_passList == nullptr || !m_passList->bindPass(*m_list, index))
        return false;
    m_pass = m_passList->getPass(index)->getGroupPass();
    // prepareDraw, bindShaderInstance and bindInstanceStreams look the pass record up again by
    // this index, so it must change together with m_pass.
    m_passIndex = index;
    return true;
}

void PDrawContext::endPass()
{
    m_pass = nullptr;
    m_shaderInstance = nullptr;
}

bool PDrawContext::bindShaderInstance(const PShaderInstance& instance)
{
    const PShaderPass* pass = nullptr;
    const PDX11PassProgram* program = nullptr;
    if (!currentPass(*this, pass, program))
        return false;
    for (uint32_t b = 0; b < m_pass->m_constantBuffers.size(); ++b)
    {
        const PShaderConstantBufferDefinition& layout = m_pass->m_constantBuffers[b];
        // Object and dynamic-parameter buffers change per draw and are left to prepareDraw; the
        // instancing buffer is filled by appendToInstanceBatch.
        if (getConstantBufferKind(layout) != PCONSTANTBUFFER_MATERIAL)
            continue;
        const int32_t* table = nullptr;
        uint32_t count = 0;
        // The parameter table is found by the buffer's position b in the pass, so skipped buffers
        // must still be counted.
        if (!getLayoutParameterTable(*pass, b, &table, &count) ||
            !setMaterialConstants(*this, *program, layout, instance, table))
            return false;
    }
    if (!bindPassResources(*this, *m_pass, instance, pass->getResourceTable()))
        return false;
    // Recorded only once the material constants and the resources have all been set; the pointer
    // is not owned and is dropped by endPass.
    m_shaderInstance = &instance;
    return true;
}

bool PDrawContext::bindInstanceStreams(const PRenderInstance& instance)
{
    const PShaderPass* pass = nullptr;
    const PDX11PassProgram* program = nullptr;
    if (!currentPass(*this, pass, program))
        return false;
    // The cast gives null when the instance has no platform data or data of another type; that
    // null is passed on in the binding, not rejected here.
    auto* data = dynamic_cast<PDX11RenderInstanceData*>(instance.getPlatformData());
    const CommonCore::tvVector<int32_t>& streams = pass->getStreamTable();
    const PPassStreamBinding binding{data,           instance.getDirtyFlags() != 0, m_passIndex, streams.data(),
                                     streams.size(), instance.getStreamCount()};
    return program->bindStreams(m_list->getStateCache(), binding);
}

bool PDrawContext::prepareDraw(const PRenderInstance& instance)
{
    const PShaderPass* pass = nullptr;
    const PDX11PassProgram* program = nullptr;
    if (!currentPass(*this, pass, program))
        return false;
    // Stops at the first buffer that fails, and buffers handled before it stay set. Kinds other
    // than object and dynamic parameters are passed over without an error.
    for (const PShaderConstantBufferDefinition& layout : m_pass->m_constantBuffers)
    {
        const uint32_t kind = getConstantBufferKind(layout);
        if (kind == PCONSTANTBUFFER_OBJECT && !setObjectConstants(*this, *program, layout, instance, m_instanceIndex))
            return false;
        if (kind == PCONSTANTBUFFER_DYNAMIC_PARAMETERS && !setDynamicConstants(*this, layout, instance))
            return false;
    }
    return true;
}

PInstanceBatchStatus PDrawContext::appendToInstanceBatch(const PRenderInstance& instance, uint32_t pending,
                                                         uint32_t* progress)
{
    PDX11ConstantBufferPool* buffer = m_list != nullptr ? m_list->getInstancingConstants() : nullptr;
    const PShaderConstantBufferDefinition* layout = nullptr;
    if (m_pass != nullptr)
    {
        for (const PShaderConstantBufferDefinition& candidate : m_pass->m_constantBuffers)
        {
            // The loop does not stop at a match, so with several instancing buffers the last one
            // is used.
            if (getConstantBufferKind(candidate) == PCONSTANTBUFFER_INSTANCING)
                layout = &candidate;
        }
    }
    if (buffer == nullptr || layout == nullptr || progress == nullptr)
        return PINSTANCE_BATCH_UNAVAILABLE;
    // The pending blocks lie at the start of the buffer, one per entry.
    m_instanceBatch.m_layout = layout;
    // Computed in 64 bits so that a large count cannot wrap past the size test: 3 pending blocks
    // of 256 bytes start at 768, while 16777216 of them would come out as 0 in 32 bits.
    const uint64_t start = uint64_t(pending) * layout->m_cbSize;
    if (start > buffer->getSize())
        return PINSTANCE_BATCH_FULL;
    // The fill gets the address of m_bytesUsed, the count that uploadInstanceBatch later sends.
    // Any result other than done or full is reported as unavailable.
    switch (fillInstancingConstants(*this, *buffer, *layout, instance, 0, uint32_t(start), progress,
                                    &m_instanceBatch.m_bytesUsed))
    {
    case PINSTANCING_FILL_DONE:
        return PINSTANCE_BATCH_APPENDED;
    case PINSTANCING_FILL_FULL:
        return PINSTANCE_BATCH_FULL;
    default:
        return PINSTANCE_BATCH_UNAVAILABLE;
    }
}

bool PDrawContext::uploadInstanceBatch()
{
    PDX11ConstantBufferPool* buffer = m_list != nullptr ? m_list->getInstancingConstants() : nullptr;
    const PShaderConstantBufferDefinition* layout = m_instanceBatch.m_layout;
    // Sends only the first m_bytesUsed bytes, using the layout remembered by the last append. An
    // empty batch answers false, and nothing is bound unless the upload succeeded.
    if (buffer == nullptr || layout == nullptr || m_instanceBatch.m_bytesUsed == 0 ||
        !m_list->uploadConstants(buffer, 0, m_instanceBatch.m_bytesUsed))
        return false;
    for (uint32_t stage = 0; stage < PDX11_STAGE_COUNT; ++stage)
    {
        if (layout->m_usedBy[stage])
            m_list->bindConstants(PDX11ShaderStage(stage), buffer);
    }
    return true;
}

void PDrawContext::markParametersDirty(PShaderParameterBlock& block) { block.markChanged(); }

} // namespace PSSG
