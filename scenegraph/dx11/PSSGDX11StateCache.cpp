// PSSGDX11StateCache.cpp
#include "scenegraph/dx11/PSSGDX11StateCache.h"

#include "scenegraph/os/PSSGError.h"

#include <algorithm>

namespace PSSG
{
namespace
{
// The stage's own call for each kind of slot.
void sendConstantBuffers(ID3D11DeviceContext* context, uint32_t stage, UINT start, UINT count,
                         ID3D11Buffer* const* buffers)
{
    // Callers loop over the stages below PDX11_STAGE_COUNT, so default stands for compute. Each
    // case returns a void call, which ends it without a break.
    switch (stage)
    {
    case PDX11_STAGE_VERTEX:
        return context->VSSetConstantBuffers(start, count, buffers);
    case PDX11_STAGE_PIXEL:
        return context->PSSetConstantBuffers(start, count, buffers);
    case PDX11_STAGE_HULL:
        return context->HSSetConstantBuffers(start, count, buffers);
    case PDX11_STAGE_DOMAIN:
        return context->DSSetConstantBuffers(start, count, buffers);
    case PDX11_STAGE_GEOMETRY:
        return context->GSSetConstantBuffers(start, count, buffers);
    default:
        return context->CSSetConstantBuffers(start, count, buffers);
    }
}

// Same layout as the constant-buffer helper. The array passed in already starts at the first slot
// to send, so views[0] goes to slot start.
void sendShaderResources(ID3D11DeviceContext* context, uint32_t stage, UINT start, UINT count,
                         ID3D11ShaderResourceView* const* views)
{
    switch (stage)
    {
    case PDX11_STAGE_VERTEX:
        return context->VSSetShaderResources(start, count, views);
    case PDX11_STAGE_PIXEL:
        return context->PSSetShaderResources(start, count, views);
    case PDX11_STAGE_HULL:
        return context->HSSetShaderResources(start, count, views);
    case PDX11_STAGE_DOMAIN:
        return context->DSSetShaderResources(start, count, views);
    case PDX11_STAGE_GEOMETRY:
        return context->GSSetShaderResources(start, count, views);
    default:
        return context->CSSetShaderResources(start, count, views);
    }
}

// Compute samplers are never sent: the five drawing stages only.
void sendSamplers(ID3D11DeviceContext* context, uint32_t stage, UINT start, UINT count,
                  ID3D11SamplerState* const* samplers)
{
    switch (stage)
    {
    case PDX11_STAGE_VERTEX:
        return context->VSSetSamplers(start, count, samplers);
    case PDX11_STAGE_PIXEL:
        return context->PSSetSamplers(start, count, samplers);
    case PDX11_STAGE_HULL:
        return context->HSSetSamplers(start, count, samplers);
    case PDX11_STAGE_DOMAIN:
        return context->DSSetSamplers(start, count, samplers);
    case PDX11_STAGE_GEOMETRY:
        return context->GSSetSamplers(start, count, samplers);
    // Returning here leaves a compute request without effect. flushSamplers ends its loop before
    // the compute stage, so it does not come this way.
    default:
        return;
    }
}

// Sends the slots below `count` that differ (all of them with `all`) in
// runs of consecutive slots, one call a run, and records them as sent.
template <class T, class Send>
void sendRuns(const T* wanted, T* sent, uint32_t count, bool all, Send send)
{
    // For example, with six slots of which 1, 2 and 4 differ, send is called with (1, 2) and then
    // (4, 1). With all set there is a single call (0, 6), and with a count of zero there is none.
    uint32_t slot = 0;
    while (slot < count)
    {
        if (!all && wanted[slot] == sent[slot])
        {
            ++slot;
            continue;
        }
        uint32_t end = slot + 1;
        // The run stops at the first slot that already matches, so an unchanged slot between two
        // changed ones splits them into two calls.
        while (end < count && (all || !(wanted[end] == sent[end])))
            ++end;
        // The callback gets a first slot and a length, not an end slot.
        send(slot, end - slot);
        // Recording happens here for the whole run, so the callbacks only have to talk to the
        // context.
        std::copy(wanted + slot, wanted + end, sent + slot);
        slot = end;
    }
}

// The extent of the non-null slots of an array.
template <class T>
uint32_t usedSlots(const T* slots, uint32_t limit)
{
    // Null slots below the last used one count too: with only slots 0 and 3 filled the result is
    // 4, and with none filled it is 0.
    uint32_t used = 0;
    for (uint32_t slot = 0; slot < limit; ++slot)
        if (slots[slot] != nullptr)
            used = slot + 1;
    return used;
}

// Turns a slot index into an extent and never lowers it: slot 5 followed by slot 2 leaves 6.
// Setting a slot to null raises it as well, which is how an unbinding gets looked at by the next
// flush.
void raise(uint32_t& count, uint32_t slot) { count = std::max(count, slot + 1); }

// Every object of a record, null ones left out.
template <typename State, typename Visit>
void forEachObject(const State& state, Visit visit)
{
    // Takes the common COM base, so one visitor serves every interface type in the record. An
    // object bound in several places is visited once for each place.
    auto one = [&visit](IUnknown* object)
    {
        if (object != nullptr)
            visit(object);
    };
    auto each = [&one](const auto& objects)
    {
        for (auto* object : objects)
            one(object);
    };
    each(state.m_renderTargets);
    one(state.m_depthStencil);
    for (const auto& stage : state.m_stages)
    {
        one(stage.m_shader);
        each(stage.m_shaderResources);
        each(stage.m_constantBuffers);
        each(stage.m_unorderedAccess);
        each(stage.m_samplers);
    }
    one(state.m_inputLayout);
    one(state.m_indexBuffer);
    for (const auto& buffer : state.m_vertexBuffers)
        one(buffer.m_buffer);
    one(state.m_rasterizerState);
    one(state.m_blendState);
    one(state.m_depthStencilState);
}

} // namespace

// The records hold plain pointers: the setters take no references, so an object has to stay alive
// until a flush has handed it to the context, unless pinWanted holds it.
PDX11StateCache::PDX11StateCache(ID3D11DeviceContext* context, int32_t listIndex, int32_t listKind, uint8_t deferred,
                                 uint8_t flag)
    : m_context(context), m_listIndex(listIndex), m_listKind(listKind), m_deferred(deferred), m_flag(flag)
{
    // Sets every dirty bit, so the first flush does not rely on what the context held before the
    // cache was made.
    reset();
}

// Needed when the cache goes away between pinWanted and the next flush; otherwise the pinned
// objects would keep a reference for good.
PDX11StateCache::~PDX11StateCache() { releasePins(); }

void PDX11StateCache::pinWanted()
{
    forEachObject(m_wanted,
                  [this](IUnknown* object)
                  {
                      // One reference is taken per visit and one entry stored with it, so an
                      // object bound twice, or pinned by two calls in a row, is released exactly
                      // as often as it was added.
                      object->AddRef();
                      m_pinned.push_back(object);
                  });
}

void PDX11StateCache::releasePins()
{
    for (IUnknown* object : m_pinned)
        object->Release();
    // Emptying the list keeps a later call from releasing the same references again.
    m_pinned.clear();
}

void PDX11StateCache::setViewport(const PDX11Viewport& viewport)
{
    m_wanted.m_viewport = viewport;
    // The viewport is compared at a flush only when this flag is up, and each flush lowers it
    // again.
    m_counts.m_viewportSet = true;
}

void PDX11StateCache::setRenderTarget(uint32_t slot, ID3D11RenderTargetView* view)
{
    // The check comes before the write because the slot indexes a fixed array. Unlike the other
    // slot setters, which drop a bad slot silently, this one also records an error.
    if (slot >= s_renderTargetSlots)
    {
        PError::setLastError("Render-target slot %u is beyond the %u slots of a command list", slot,
                             s_renderTargetSlots);
        return;
    }
    m_wanted.m_renderTargets[slot] = view;
    raise(m_counts.m_renderTargets, slot);
}

// No count is kept for this view: flushTargets compares it at every flush.
void PDX11StateCache::setDepthStencilView(ID3D11DepthStencilView* view) { m_wanted.m_depthStencil = view; }

// The shader is stored as the common base type. The public setters pair each shader interface with
// its own stage, and the casts in flushShaders depend on that pairing.
void PDX11StateCache::setShader(PDX11ShaderStage stage, ID3D11DeviceChild* shader)
{
    m_wanted.m_stages[stage].m_shader = shader;
}

void PDX11StateCache::setPrimitiveTopology(uint32_t topology) { m_wanted.m_topology = topology; }

void PDX11StateCache::setInputLayout(ID3D11InputLayout* layout) { m_wanted.m_inputLayout = layout; }

// Buffer, format and offset travel in one context call, so a change in one of them resends all
// three.
void PDX11StateCache::setIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, uint32_t offset, bool force)
{
    m_wanted.m_indexBuffer = buffer;
    m_wanted.m_indexFormat = format;
    m_wanted.m_indexOffset = offset;
    // Force works by making the records differ: with null noted as sent, a non-null wanted buffer
    // compares as changed.
    if (force)
        m_sent.m_indexBuffer = nullptr;
}

void PDX11StateCache::setVertexBuffer(ID3D11Buffer* buffer, bool force, uint32_t stride, uint32_t offset, uint32_t slot)
{
    if (slot >= s_vertexBufferSlots)
        return;
    m_wanted.m_vertexBuffers[slot] = PVertexBuffer{buffer, stride, offset};
    // Clears stride and offset along with the buffer, since the comparison covers all three
    // fields.
    if (force)
        m_sent.m_vertexBuffers[slot] = PVertexBuffer();
    raise(m_counts.m_vertexBuffers, slot);
}

void PDX11StateCache::setVertexBuffers(uint32_t count, ID3D11Buffer* const* buffers, const uint32_t* strides,
                                       const uint32_t* offsets)
{
    // All three arrays must hold at least this many entries. Slots at or above the count keep what
    // they had.
    count = std::min(count, s_vertexBufferSlots);
    for (uint32_t slot = 0; slot < count; ++slot)
        m_wanted.m_vertexBuffers[slot] = PVertexBuffer{buffers[slot], strides[slot], offsets[slot]};
    // The highest slot written is count - 1, so three buffers raise the extent to at least 3.
    if (count > 0)
        raise(m_counts.m_vertexBuffers, count - 1);
}

void PDX11StateCache::setShaderResource(PDX11ShaderStage stage, uint32_t slot, ID3D11ShaderResourceView* view,
                                        bool force)
{
    // Only the slot is checked. The stage indexes the arrays directly and must be below
    // PDX11_STAGE_COUNT, here and in the three setters that follow.
    if (slot >= s_shaderResourceSlots)
        return;
    m_wanted.m_stages[stage].m_shaderResources[slot] = view;
    if (force)
        m_sent.m_stages[stage].m_shaderResources[slot] = nullptr;
    raise(m_counts.m_shaderResources[stage], slot);
}

void PDX11StateCache::setConstantBuffer(PDX11ShaderStage stage, ID3D11Buffer* buffer, uint32_t slot)
{
    if (slot >= s_constantBufferSlots)
        return;
    // Flushes compare the pointer alone, so new contents written into the same buffer cause no new
    // binding call.
    m_wanted.m_stages[stage].m_constantBuffers[slot] = buffer;
    raise(m_counts.m_constantBuffers[stage], slot);
}

void PDX11StateCache::setUnorderedAccessView(PDX11ShaderStage stage, ID3D11UnorderedAccessView* view, uint32_t slot)
{
    if (slot >= s_unorderedAccessSlots)
        return;
    m_wanted.m_stages[stage].m_unorderedAccess[slot] = view;
    raise(m_counts.m_unorderedAccess[stage], slot);
}

void PDX11StateCache::setSampler(PDX11ShaderStage stage, ID3D11SamplerState* sampler, uint32_t slot)
{
    if (slot >= s_samplerSlots)
        return;
    m_wanted.m_stages[stage].m_samplers[slot] = sampler;
    raise(m_counts.m_samplers[stage], slot);
}

void PDX11StateCache::setRasterizerState(ID3D11RasterizerState* state) { m_wanted.m_rasterizerState = state; }

void PDX11StateCache::setBlendState(ID3D11BlendState* state, const float factor[4], uint32_t sampleMask)
{
    m_wanted.m_blendState = state;
    // Reads four floats, so factor must not be null. The values are copied, and the caller's array
    // need not outlive the call.
    std::copy(factor, factor + 4, m_wanted.m_blendFactor);
    m_wanted.m_sampleMask = sampleMask;
}

void PDX11StateCache::setDepthStencilState(ID3D11DepthStencilState* state, uint32_t stencilRef)
{
    m_wanted.m_depthStencilState = state;
    // The reference value belongs to the binding call and not to the state object, so changing it
    // alone is enough to resend the pair.
    m_wanted.m_stencilRef = stencilRef;
}

void PDX11StateCache::reset()
{
    // The wanted record has to be emptied first, because invalidate derives its slot counts from
    // it. The pins go last, when neither record points at the pinned objects any more.
    m_wanted = PState();
    invalidate();
    releasePins();
}

void PDX11StateCache::invalidate()
{
    m_sent = PState();
    m_counts = PCounts();
    // The viewport and all four target slots are marked as set, null targets included, so the next
    // flush sends the complete output binding.
    m_counts.m_viewportSet = true;
    m_counts.m_renderTargets = s_renderTargetSlots;
    // The context lost everything: whatever is still wanted must go out
    // again, not only what is set anew before the next flush.
    for (uint32_t stage = 0; stage < PDX11_STAGE_COUNT; ++stage)
    {
        const PStage& wanted = m_wanted.m_stages[stage];
        // The counts were just cleared, and a flush looks only at slots below them. Without these
        // extents, a resource bound earlier and not set again would be left out of the resend.
        m_counts.m_shaderResources[stage] = usedSlots(wanted.m_shaderResources, s_shaderResourceSlots);
        m_counts.m_constantBuffers[stage] = usedSlots(wanted.m_constantBuffers, s_constantBufferSlots);
        m_counts.m_unorderedAccess[stage] = usedSlots(wanted.m_unorderedAccess, s_unorderedAccessSlots);
        m_counts.m_samplers[stage] = usedSlots(wanted.m_samplers, s_samplerSlots);
    }
    // Vertex-buffer slots are structs and cannot be compared with null directly, so usedSlots is
    // repeated here on the buffer field.
    uint32_t buffers = 0;
    for (uint32_t slot = 0; slot < s_vertexBufferSlots; ++slot)
        if (m_wanted.m_vertexBuffers[slot].m_buffer != nullptr)
            buffers = slot + 1;
    m_counts.m_vertexBuffers = buffers;
    // s_dirtyAll by itself forces every step of a flush. The other two bits are tested next to it,
    // by flushTargets and flushShaders.
    m_dirty = s_dirtyTargets | s_dirtyShaders | s_dirtyAll;
}

void PDX11StateCache::flush()
{
    // Outputs go before shader resources on purpose. Direct3D 11 does not let a resource be read
    // while it is bound for writing and puts null in the reading slot. A texture that was a render
    // target must therefore leave the output side before it is bound as a shader resource, and the
    // same holds for unordered access views in compute.
    flushTargets();
    flushShaders();
    flushInputAssembler();
    flushConstantBuffers();
    flushUnorderedAccess();
    flushShaderResources();
    flushSamplers();
    flushOutputState();
    // Cleared only after the last step, since the steps read both the dirty bits and the counts.
    m_dirty = 0;
    m_counts = PCounts();
    // The context holds what it was sent.
    releasePins();
}

void PDX11StateCache::flushTargets()
{
    const bool forced = (m_dirty & (s_dirtyTargets | s_dirtyAll)) != 0;
    const PDX11Viewport& v = m_wanted.m_viewport;
    const PDX11Viewport& s = m_sent.m_viewport;
    if (m_counts.m_viewportSet &&
        (forced || v.m_x != s.m_x || v.m_y != s.m_y || v.m_width != s.m_width || v.m_height != s.m_height ||
         v.m_minDepth != s.m_minDepth || v.m_maxDepth != s.m_maxDepth))
    {
        // The fields are filled by position: left, top, width, height, then the depth range.
        const D3D11_VIEWPORT viewport{v.m_x, v.m_y, v.m_width, v.m_height, v.m_minDepth, v.m_maxDepth};
        m_context->RSSetViewports(1, &viewport);
        m_sent.m_viewport = v;
    }

    const uint32_t count = std::min(m_counts.m_renderTargets, s_renderTargetSlots);
    // Colour targets and depth-stencil view share one context call, so a difference in either
    // triggers it. The loop stops at the first difference found.
    bool changed = forced || m_wanted.m_depthStencil != m_sent.m_depthStencil;
    for (uint32_t slot = 0; slot < count && !changed; ++slot)
        changed = m_wanted.m_renderTargets[slot] != m_sent.m_renderTargets[slot];
    if (changed)
    {
        m_context->OMSetRenderTargets(count, m_wanted.m_renderTargets, m_wanted.m_depthStencil);
        // The context unbinds the slots above the count it was given.
        for (uint32_t slot = 0; slot < s_renderTargetSlots; ++slot)
            m_sent.m_renderTargets[slot] = slot < count ? m_wanted.m_renderTargets[slot] : nullptr;
        m_sent.m_depthStencil = m_wanted.m_depthStencil;
    }
}

void PDX11StateCache::flushShaders()
{
    const bool forced = (m_dirty & (s_dirtyShaders | s_dirtyAll)) != 0;
    for (uint32_t stage = 0; stage < PDX11_STAGE_COUNT; ++stage)
    {
        // Shaders have no counts: all six stages are compared each time. A null shader is sent
        // like any other and switches the stage off.
        ID3D11DeviceChild* shader = m_wanted.m_stages[stage].m_shader;
        if (!forced && shader == m_sent.m_stages[stage].m_shader)
            continue;
        switch (stage)
        {
        case PDX11_STAGE_VERTEX:
            // The cast is valid because only setVertexShader writes this stage's slot; the other
            // cases rest on their own setters in the same way. The null and zero mean no class
            // instances.
            m_context->VSSetShader(static_cast<ID3D11VertexShader*>(shader), nullptr, 0);
            break;
        case PDX11_STAGE_PIXEL:
            m_context->PSSetShader(static_cast<ID3D11PixelShader*>(shader), nullptr, 0);
            break;
        case PDX11_STAGE_HULL:
            m_context->HSSetShader(static_cast<ID3D11HullShader*>(shader), nullptr, 0);
            break;
        case PDX11_STAGE_DOMAIN:
            m_context->DSSetShader(static_cast<ID3D11DomainShader*>(shader), nullptr, 0);
            break;
        case PDX11_STAGE_GEOMETRY:
            m_context->GSSetShader(static_cast<ID3D11GeometryShader*>(shader), nullptr, 0);
            break;
        default:
            m_context->CSSetShader(static_cast<ID3D11ComputeShader*>(shader), nullptr, 0);
            break;
        }
        m_sent.m_stages[stage].m_shader = shader;
    }
}

void PDX11StateCache::flushInputAssembler()
{
    // Read once for the whole step; it stays constant during a flush because the dirty bits are
    // cleared at the end.
    const bool all = sendAll();
    if (all || m_wanted.m_topology != m_sent.m_topology)
    {
        m_context->IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(m_wanted.m_topology));
        m_sent.m_topology = m_wanted.m_topology;
    }
    if (all || m_wanted.m_inputLayout != m_sent.m_inputLayout)
    {
        m_context->IASetInputLayout(m_wanted.m_inputLayout);
        m_sent.m_inputLayout = m_wanted.m_inputLayout;
    }
    if (all || m_wanted.m_indexBuffer != m_sent.m_indexBuffer || m_wanted.m_indexFormat != m_sent.m_indexFormat ||
        m_wanted.m_indexOffset != m_sent.m_indexOffset)
    {
        m_context->IASetIndexBuffer(m_wanted.m_indexBuffer, m_wanted.m_indexFormat, m_wanted.m_indexOffset);
        m_sent.m_indexBuffer = m_wanted.m_indexBuffer;
        m_sent.m_indexFormat = m_wanted.m_indexFormat;
        m_sent.m_indexOffset = m_wanted.m_indexOffset;
    }
    sendRuns(m_wanted.m_vertexBuffers, m_sent.m_vertexBuffers, m_counts.m_vertexBuffers, all,
             [this](uint32_t start, uint32_t count)
             {
                 // The context wants three parallel arrays while the cache keeps one struct per
                 // slot, so each run is unpacked. Sixteen entries suffice because the setters keep
                 // the count within s_vertexBufferSlots.
                 ID3D11Buffer* buffers[s_vertexBufferSlots];
                 UINT strides[s_vertexBufferSlots];
                 UINT offsets[s_vertexBufferSlots];
                 for (uint32_t i = 0; i < count; ++i)
                 {
                     const PVertexBuffer& slot = m_wanted.m_vertexBuffers[start + i];
                     buffers[i] = slot.m_buffer;
                     strides[i] = slot.m_stride;
                     offsets[i] = slot.m_offset;
                 }
                 m_context->IASetVertexBuffers(start, count, buffers, strides, offsets);
             });
}

void PDX11StateCache::flushConstantBuffers()
{
    for (uint32_t stage = 0; stage < PDX11_STAGE_COUNT; ++stage)
    {
        const PStage& wanted = m_wanted.m_stages[stage];
        PStage& sent = m_sent.m_stages[stage];
        const uint32_t count = m_counts.m_constantBuffers[stage];
        if (wanted.m_shader == nullptr || count == 0)
            continue;
        // The slots up to the count are compared as a block, and a stage without any difference
        // makes no call.
        if (!sendAll() &&
            std::equal(wanted.m_constantBuffers, wanted.m_constantBuffers + count, sent.m_constantBuffers))
            continue;
        // Once one slot differs, every slot below the count is sent, one call each: with three
        // slots in use and only slot 1 changed, there are three calls.
        for (uint32_t slot = 0; slot < count; ++slot)
        {
            sendConstantBuffers(m_context, stage, slot, 1, &wanted.m_constantBuffers[slot]);
            sent.m_constantBuffers[slot] = wanted.m_constantBuffers[slot];
        }
    }
}

void PDX11StateCache::flushUnorderedAccess()
{
    for (uint32_t stage = 0; stage < PDX11_STAGE_COUNT; ++stage)
    {
        const PStage& wanted = m_wanted.m_stages[stage];
        PStage& sent = m_sent.m_stages[stage];
        for (uint32_t slot = 0; slot < m_counts.m_unorderedAccess[stage]; ++slot)
        {
            if (!sendAll() && wanted.m_unorderedAccess[slot] == sent.m_unorderedAccess[slot])
                continue;
            if (stage == PDX11_STAGE_COMPUTE)
                m_context->CSSetUnorderedAccessViews(slot, 1, &wanted.m_unorderedAccess[slot], nullptr);
            // Recorded for the drawing stages as well, although nothing was sent for them, so the
            // same view does not count as a difference again.
            sent.m_unorderedAccess[slot] = wanted.m_unorderedAccess[slot];
        }
    }
}

void PDX11StateCache::flushShaderResources()
{
    for (uint32_t stage = 0; stage < PDX11_STAGE_COUNT; ++stage)
    {
        // No shader is required here, unlike for constant buffers and samplers. A null view
        // therefore reaches the context, and frees the resource there, even in a stage that has no
        // shader.
        ID3D11ShaderResourceView* const* views = m_wanted.m_stages[stage].m_shaderResources;
        sendRuns(views, m_sent.m_stages[stage].m_shaderResources, m_counts.m_shaderResources[stage], sendAll(),
                 [this, stage, views](uint32_t start, uint32_t count)
                 { sendShaderResources(m_context, stage, start, count, views + start); });
    }
}

void PDX11StateCache::flushSamplers()
{
    // Compute has the highest stage number, so ending the loop below it leaves exactly the five
    // drawing stages.
    for (uint32_t stage = 0; stage < PDX11_STAGE_COMPUTE; ++stage)
    {
        const PStage& wanted = m_wanted.m_stages[stage];
        if (wanted.m_shader == nullptr)
            continue;
        ID3D11SamplerState* const* samplers = wanted.m_samplers;
        sendRuns(samplers, m_sent.m_stages[stage].m_samplers, m_counts.m_samplers[stage], sendAll(),
                 [this, stage, samplers](uint32_t start, uint32_t count)
                 { sendSamplers(m_context, stage, start, count, samplers + start); });
    }
}

void PDX11StateCache::flushOutputState()
{
    const bool all = sendAll();
    if (all || m_wanted.m_rasterizerState != m_sent.m_rasterizerState)
    {
        m_context->RSSetState(m_wanted.m_rasterizerState);
        m_sent.m_rasterizerState = m_wanted.m_rasterizerState;
    }
    // State, factor and sample mask are arguments of one call, so a new factor or mask is sent
    // even when the state object stays the same.
    if (all || m_wanted.m_blendState != m_sent.m_blendState || m_wanted.m_sampleMask != m_sent.m_sampleMask ||
        !std::equal(m_wanted.m_blendFactor, m_wanted.m_blendFactor + 4, m_sent.m_blendFactor))
    {
        m_context->OMSetBlendState(m_wanted.m_blendState, m_wanted.m_blendFactor, m_wanted.m_sampleMask);
        m_sent.m_blendState = m_wanted.m_blendState;
        std::copy(m_wanted.m_blendFactor, m_wanted.m_blendFactor + 4, m_sent.m_blendFactor);
        m_sent.m_sampleMask = m_wanted.m_sampleMask;
    }
    if (all || m_wanted.m_depthStencilState != m_sent.m_depthStencilState ||
        m_wanted.m_stencilRef != m_sent.m_stencilRef)
    {
        m_context->OMSetDepthStencilState(m_wanted.m_depthStencilState, m_wanted.m_stencilRef);
        m_sent.m_depthStencilState = m_wanted.m_depthStencilState;
        m_sent.m_stencilRef = m_wanted.m_stencilRef;
    }
}

void PDX11StateCache::dispatch(uint32_t x, uint32_t y, uint32_t z)
{
    // The flush covers the drawing state too, so changes meant for a later draw also go out here.
    flush();
    m_context->Dispatch(x, y, z);
}

void PDX11StateCache::draw(uint32_t vertexCount, uint32_t startVertex)
{
    // This changes the wanted record, not just the context: an indexed draw that follows must set
    // its index buffer again.
    setIndexBuffer(nullptr, DXGI_FORMAT_UNKNOWN, 0, false);
    flush();
    m_context->Draw(vertexCount, startVertex);
}

void PDX11StateCache::drawMaybeIndexed(uint32_t vertexCount, uint32_t indexCount, uint32_t base)
{
    flush();
    // The index count picks the kind of draw. In the indexed one, base is added to every index
    // read and reading starts at index 0; in the other, base is the first vertex. With base 100,
    // index 5 fetches vertex 105.
    if (indexCount != 0)
        m_context->DrawIndexed(indexCount, 0, static_cast<INT>(base));
    else
        m_context->Draw(vertexCount, base);
}

void PDX11StateCache::drawMaybeIndexedInstanced(uint32_t vertexCount, uint32_t indexCount, uint32_t base,
                                                uint32_t instances)
{
    flush();
    // Base has the same two meanings as in drawMaybeIndexed. The counts are per instance, and
    // instances are numbered from 0.
    if (indexCount != 0)
        m_context->DrawIndexedInstanced(indexCount, instances, 0, static_cast<INT>(base), 0);
    else
        m_context->DrawInstanced(vertexCount, instances, base, 0);
}

void PDX11StateCache::drawInstanced(uint32_t count, uint32_t start, uint32_t instances)
{
    // Unlike draw, this leaves the wanted index buffer in place, so a later indexed draw can still
    // use it.
    flush();
    m_context->DrawInstanced(count, instances, start, 0);
}

} // namespace PSSG
