// pdxContext.cpp
// Immediate and deferred contexts of the graphics stand-in. Each keeps the
// full pipeline state and a log of every call. A deferred context applies
// state changes to itself and records every call as a command; executing
// the finished command list replays them on the immediate context, which
// is where bytes move and draws are validated.
#include "platform/d3d11/pdxInternal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <strings.h>
#include <type_traits>
#include <utility>

namespace Platform
{
namespace
{
// Runs a Direct3D 11 context in memory: calls are logged, their arguments checked, and their
// effect packed into a function object that takes the context to act on. The immediate context
// runs that object at once; a deferred one stores it, and finishing turns the stored objects into
// a command list. Argument errors therefore land on the context that was called, while errors that
// depend on maps or bound state land on the one that replays. Pipeline state holds counted
// references, which binds, copies and resets have to keep in balance.
class pdxContext;
using pdxCommand = std::function<void(pdxContext&)>;

// One switch for the whole process, read by ExecuteCommandList on whichever context runs. Relaxed
// order is enough because the flag guards no other data.
std::atomic<bool> s_traceReplays{false};

// Holds the commands as function objects, which keep counted references to the objects they use,
// so a list can outlive the caller's own references. Execution only reads them, so the same list
// can be executed again.
class pdxCommandList final : public pdxChild<ID3D11CommandList>
{
public:
    pdxCommandList(const pdxDeviceCorePtr& core, std::vector<pdxCommand>&& commands, std::vector<std::string>&& log)
        : pdxChild(pdxKind::CommandList, core), m_commands(std::move(commands)), m_log(std::move(log))
    {
    }
    std::vector<pdxCommand> m_commands;
    // The calls recorded into it, as the recording context logged them.
    std::vector<std::string> m_log;
};

// Patch-list topologies are the consecutive values from 33, one control point, to 64, thirty-two
// of them; the upper bound is written as a number.
bool isPatchList(D3D11_PRIMITIVE_TOPOLOGY topology)
{
    return topology >= D3D11_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST && topology <= 64;
}

// Accepts points, lines, line strips, triangles and triangle strips, plus the patch lists. The
// undefined topology and the ones with adjacency lie outside both ranges, so validateDraw refuses
// a draw that uses them.
bool isKnownTopology(D3D11_PRIMITIVE_TOPOLOGY topology)
{
    return (topology >= D3D11_PRIMITIVE_TOPOLOGY_POINTLIST && topology <= D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP) ||
           isPatchList(topology);
}

// Inputs with these semantics get their values from the pipeline, so validateDraw does not look
// for them in the input layout. Semantic names compare without regard to case, as in Direct3D.
bool isSystemGenerated(const std::string& semantic)
{
    return strcasecmp(semantic.c_str(), "SV_VertexID") == 0 || strcasecmp(semantic.c_str(), "SV_InstanceID") == 0;
}

// A region of a sub-resource in texels; converted to rows of blocks and
// byte columns for copies.
struct pdxRegion
{
    // Left, top and front are inside the region; right, bottom and back are one past it, so a size
    // is a plain difference and equal ends mean an empty region. For buffers the x range counts
    // bytes.
    UINT m_left, m_top, m_front, m_right, m_bottom, m_back;
};

pdxRegion wholeOf(const pdxSubresource& sub) { return pdxRegion{0, 0, 0, sub.m_width, sub.m_height, sub.m_depth}; }

// The order tests matter as much as the bounds: with left <= right <= width, the unsigned
// differences taken later cannot wrap. An empty region passes, so a caller that cares tests for it
// itself.
bool regionInside(const pdxRegion& r, const pdxSubresource& sub)
{
    return r.m_left <= r.m_right && r.m_top <= r.m_bottom && r.m_front <= r.m_back && r.m_right <= sub.m_width &&
           r.m_bottom <= sub.m_height && r.m_back <= sub.m_depth;
}

// Block-compressed regions start on a block and end on a block or at the
// edge of the level.
bool regionAligned(const pdxRegion& r, const pdxSubresource& sub, bool blocks)
{
    if (!blocks)
        return true;
    // Odd-sized levels need the edge case: on a level 10 texels wide a region from 8 to 10 is
    // accepted, because 10 is the edge, while 8 to 9 is refused. Left and top have no such
    // exception.
    return r.m_left % 4 == 0 && r.m_top % 4 == 0 && (r.m_right % 4 == 0 || r.m_right == sub.m_width) &&
           (r.m_bottom % 4 == 0 || r.m_bottom == sub.m_height);
}

// The recording methods follow one pattern: log, validate, then hand an operation to record. The
// operation must work on the context it is given, not on the one that recorded it, and must own
// copies of what the caller passed, since it may run long after the call has returned.
class pdxContext final : public pdxChild<ID3D11DeviceContext>
{
public:
    pdxContext(const pdxDeviceCorePtr& core, bool deferred) : pdxChild(pdxKind::Context, core), m_deferred(deferred) {}
    // The pipeline state stores raw pointers with a reference each, so they have to be released by
    // hand before the members go.
    ~pdxContext() override { resetState(); }

    // --- Shaders ---------------------------------------------------------
#define PDX_SHADER_SETTER(PREFIX, SHADER, STAGE)                                                                       \
    void PREFIX##SetShader(SHADER* shader, ID3D11ClassInstance* const*, UINT) override                                 \
    {                                                                                                                  \
        setShader(#PREFIX "SetShader", STAGE, shader);                                                                 \
    }
    // Each line makes one stage's override, which only adds the call name and the stage index to
    // the shared setShader. Class instances are ignored.
    PDX_SHADER_SETTER(VS, ID3D11VertexShader, PDX_STAGE_VERTEX)
    PDX_SHADER_SETTER(PS, ID3D11PixelShader, PDX_STAGE_PIXEL)
    PDX_SHADER_SETTER(HS, ID3D11HullShader, PDX_STAGE_HULL)
    PDX_SHADER_SETTER(DS, ID3D11DomainShader, PDX_STAGE_DOMAIN)
    PDX_SHADER_SETTER(GS, ID3D11GeometryShader, PDX_STAGE_GEOMETRY)
    PDX_SHADER_SETTER(CS, ID3D11ComputeShader, PDX_STAGE_COMPUTE)
#undef PDX_SHADER_SETTER

#define PDX_STAGE_SETTERS(PREFIX, STAGE)                                                                               \
    void PREFIX##SetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override                     \
    {                                                                                                                  \
        setConstantBuffers(#PREFIX "SetConstantBuffers", STAGE, start, count, buffers);                                \
    }                                                                                                                  \
    void PREFIX##SetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override           \
    {                                                                                                                  \
        setShaderResources(#PREFIX "SetShaderResources", STAGE, start, count, views);                                  \
    }                                                                                                                  \
    void PREFIX##SetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override                     \
    {                                                                                                                  \
        setSamplers(#PREFIX "SetSamplers", STAGE, start, count, samplers);                                             \
    }
    PDX_STAGE_SETTERS(VS, PDX_STAGE_VERTEX)
    PDX_STAGE_SETTERS(PS, PDX_STAGE_PIXEL)
    PDX_STAGE_SETTERS(HS, PDX_STAGE_HULL)
    PDX_STAGE_SETTERS(DS, PDX_STAGE_DOMAIN)
    PDX_STAGE_SETTERS(GS, PDX_STAGE_GEOMETRY)
    PDX_STAGE_SETTERS(CS, PDX_STAGE_COMPUTE)
#undef PDX_STAGE_SETTERS

    void CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views,
                                   const UINT*) override
    {
        // Reuses the slot logic of the other bindings with the compute stage's array of unordered
        // access views. The initial counts are ignored, and with no accept function any view is
        // taken.
        setSlots(
            "CSSetUnorderedAccessViews", D3D11_PS_CS_UAV_REGISTER_COUNT, start, count, views,
            [](pdxPipelineState& s) { return s.m_stages[PDX_STAGE_COMPUTE].m_unorderedAccess; }, nullptr);
    }

    // --- Input assembler -------------------------------------------------
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override
    {
        // The log comes before the checks, here as in the other logged calls, so a refused call
        // still shows up in the call log.
        log("IASetPrimitiveTopology", {topology});
        // No check is made here: a topology that cannot be drawn is reported by the draw that uses
        // it.
        record([topology](pdxContext& c) { c.m_state.m_topology = topology; }, true);
    }
    void IASetInputLayout(ID3D11InputLayout* layout) override
    {
        log("IASetInputLayout", {layout != nullptr});
        // The counted reference travels inside the recorded command, so the layout stays alive as
        // long as the list does, even if the caller releases it first.
        pdxRef<ID3D11InputLayout> ref(layout);
        record([ref](pdxContext& c) { pdxRebind(c.m_state.m_inputLayout, ref.get()); }, true);
    }
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override
    {
        log("IASetIndexBuffer", {format, offset});
        // Both checks apply only to a real buffer: unbinding with null is accepted whatever the
        // format.
        if (buffer && format != DXGI_FORMAT_R16_UINT && format != DXGI_FORMAT_R32_UINT)
            return error("IASetIndexBuffer: format %u is not an index format", format);
        if (buffer && !hasBind(buffer, D3D11_BIND_INDEX_BUFFER))
            return error("IASetIndexBuffer: the buffer was not made for indices");
        pdxRef<ID3D11Buffer> ref(buffer);
        record(
            [ref, format, offset](pdxContext& c)
            {
                pdxRebind(c.m_state.m_indexBuffer, ref.get());
                c.m_state.m_indexFormat = format;
                c.m_state.m_indexOffset = offset;
            },
            true);
    }
    void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                            const UINT* offsets) override
    {
        log("IASetVertexBuffers", {start, count});
        // Has to pass first, because the command below writes m_vertexBuffers[start + i] without a
        // test of its own.
        if (!slotsFit("IASetVertexBuffers", D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT, start, count))
            return;
        // A count of zero may come with null arrays; the copies below are then empty.
        if (count > 0 && (buffers == nullptr || strides == nullptr || offsets == nullptr))
            return error("IASetVertexBuffers: missing arrays");
        // All slots are checked and held before anything is recorded, so one bad buffer leaves the
        // whole binding unchanged. A null entry is valid and empties its slot.
        std::vector<pdxRef<ID3D11Buffer>> refs(count);
        std::vector<UINT> s(strides, strides + count), o(offsets, offsets + count);
        for (UINT i = 0; i < count; ++i)
        {
            if (buffers[i] && !hasBind(buffers[i], D3D11_BIND_VERTEX_BUFFER))
                return error("IASetVertexBuffers: slot %u was not made for vertices", start + i);
            refs[i].reset(buffers[i]);
        }
        record(
            [refs, s, o, start](pdxContext& c)
            {
                for (size_t i = 0; i < refs.size(); ++i)
                {
                    pdxVertexBufferSlot& slot = c.m_state.m_vertexBuffers[start + i];
                    pdxRebind(slot.m_buffer, refs[i].get());
                    slot.m_stride = s[i];
                    slot.m_offset = o[i];
                }
            },
            true);
    }

    // --- Rasterizer and output merger ------------------------------------
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override
    {
        log("RSSetViewports", {count});
        // The command copies into an array of set size, so the count has to be bounded here.
        if (count > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE || (count > 0 && viewports == nullptr))
            return error("RSSetViewports: %u viewports", count);
        std::vector<D3D11_VIEWPORT> v(viewports, viewports + count);
        record(
            [v](pdxContext& c)
            {
                // Entries past the new count keep their old contents; m_viewportCount alone tells
                // how many are in force.
                c.m_state.m_viewportCount = static_cast<UINT>(v.size());
                std::copy(v.begin(), v.end(), c.m_state.m_viewports);
            },
            true);
    }
    void RSSetState(ID3D11RasterizerState* state) override
    {
        log("RSSetState", {state != nullptr});
        pdxRef<ID3D11RasterizerState> ref(state);
        record([ref](pdxContext& c) { pdxRebind(c.m_state.m_rasterizerState, ref.get()); }, true);
    }
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                            ID3D11DepthStencilView* depthStencil) override
    {
        log("OMSetRenderTargets", {count, depthStencil != nullptr});
        if (count > D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT || (count > 0 && views == nullptr))
            return error("OMSetRenderTargets: %u targets", count);
        std::vector<pdxRef<ID3D11RenderTargetView>> refs(count);
        UINT width = 0, height = 0;
        // The first view that is not null sets the size, and later ones, the depth-stencil view
        // included, must equal it; a width of 0 means none has been seen yet. With targets of
        // 256x256 and 256x128 the second is refused.
        auto sizeOf = [&](ID3D11View* view) -> bool
        {
            const pdxViewRange& r = pdxViewOf(view)->m_range;
            // The mip index alone finds a sub-resource of array slice 0, which is enough because
            // the slices of a level share one size.
            const pdxSubresource& sub = r.m_holder->m_data.m_subresources[r.m_firstMip];
            if (width == 0)
            {
                width = sub.m_width;
                height = sub.m_height;
                return true;
            }
            return width == sub.m_width && height == sub.m_height;
        };
        for (UINT i = 0; i < count; ++i)
        {
            if (views[i] && !sizeOf(views[i]))
                return error("OMSetRenderTargets: target %u differs in size", i);
            refs[i].reset(views[i]);
        }
        if (depthStencil && !sizeOf(depthStencil))
            return error("OMSetRenderTargets: the depth-stencil view differs in size");
        pdxRef<ID3D11DepthStencilView> dsv(depthStencil);
        record(
            [refs, dsv](pdxContext& c)
            {
                // Writes all the slots and not just the given ones: binding one target after four
                // must empty the other three, or later inspection would still see them.
                for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i)
                    pdxRebind(c.m_state.m_renderTargets[i], i < refs.size() ? refs[i].get() : nullptr);
                c.m_state.m_renderTargetCount = static_cast<UINT>(refs.size());
                pdxRebind(c.m_state.m_depthStencil, dsv.get());
            },
            true);
    }
    void OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT sampleMask) override
    {
        log("OMSetBlendState", {state != nullptr, sampleMask});
        pdxRef<ID3D11BlendState> ref(state);
        // A null factor means all ones, as in Direct3D. The values are copied into an array
        // because the caller's memory may be gone when the command is replayed.
        std::array<FLOAT, 4> f{1.0f, 1.0f, 1.0f, 1.0f};
        if (factor)
            std::copy(factor, factor + 4, f.begin());
        record(
            [ref, f, sampleMask](pdxContext& c)
            {
                pdxRebind(c.m_state.m_blendState, ref.get());
                std::copy(f.begin(), f.end(), c.m_state.m_blendFactor);
                c.m_state.m_sampleMask = sampleMask;
            },
            true);
    }
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override
    {
        log("OMSetDepthStencilState", {state != nullptr, stencilRef});
        pdxRef<ID3D11DepthStencilState> ref(state);
        record(
            [ref, stencilRef](pdxContext& c)
            {
                pdxRebind(c.m_state.m_depthStencilState, ref.get());
                c.m_state.m_stencilRef = stencilRef;
            },
            true);
    }

    // --- Draws -----------------------------------------------------------
    void Draw(UINT vertexCount, UINT startVertex) override
    {
        log("Draw", {vertexCount, startVertex});
        // The four draw calls share one description: what a call lacks is set to zero, and the
        // instance count to 1, so that validateDraw needs no special case for plain draws.
        recordDraw(pdxDraw{vertexCount, startVertex, 0, 0, 0, 1, 0, false, false});
    }
    void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override
    {
        log("DrawIndexed", {indexCount, startIndex, baseVertex});
        recordDraw(pdxDraw{0, 0, indexCount, startIndex, baseVertex, 1, 0, true, false});
    }
    void DrawInstanced(UINT vertexCount, UINT instanceCount, UINT startVertex, UINT startInstance) override
    {
        log("DrawInstanced", {vertexCount, instanceCount, startVertex, startInstance});
        recordDraw(pdxDraw{vertexCount, startVertex, 0, 0, 0, instanceCount, startInstance, false, true});
    }
    void DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT startIndex, INT baseVertex,
                              UINT startInstance) override
    {
        log("DrawIndexedInstanced", {indexCount, instanceCount, startIndex, baseVertex, startInstance});
        recordDraw(pdxDraw{0, 0, indexCount, startIndex, baseVertex, instanceCount, startInstance, true, true});
    }
    void Dispatch(UINT x, UINT y, UINT z) override
    {
        log("Dispatch", {x, y, z});
        record(
            [x, y, z](pdxContext& c)
            {
                // On a removed device the dispatch is dropped without an error and without being
                // counted; recordDraw does the same.
                if (c.m_core->removed())
                    return;
                const UINT limit = D3D11_CS_DISPATCH_MAX_THREAD_GROUPS_PER_DIMENSION;
                // The shader is looked up when the command runs, so in a list it is the one bound
                // by the list's own earlier commands.
                if (c.m_state.m_stages[PDX_STAGE_COMPUTE].m_shader == nullptr)
                    return c.error("Dispatch: no compute shader");
                // Each dimension may reach the limit itself. A zero passes and is still counted as
                // a dispatch.
                if (x > limit || y > limit || z > limit)
                    return c.error("Dispatch: %u x %u x %u groups exceed the limit", x, y, z);
                ++c.m_stats.m_dispatches;
            },
            false);
    }

    // --- Resources -------------------------------------------------------
    HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                D3D11_MAPPED_SUBRESOURCE* mapped) override
    {
        log("Map", {subresource, type});
        // Cleared first, so each failing return leaves a null data pointer in the caller's struct.
        if (mapped)
            *mapped = D3D11_MAPPED_SUBRESOURCE{};
        pdxResourceHolder* holder = resource ? pdxHolderOf(resource) : nullptr;
        if (holder == nullptr || mapped == nullptr || subresource >= holder->m_data.m_subresources.size())
            return E_INVALIDARG;
        // Do-not-wait is the one flag accepted, and it changes nothing, as a map here has nothing
        // to wait for.
        constexpr UINT kDoNotWait = 0x100000;
        if ((flags & ~kDoNotWait) != 0)
            return E_INVALIDARG;
        if (m_core->removed())
            return DXGI_ERROR_DEVICE_REMOVED;
        pdxResourceData& data = holder->m_data;
        pdxSubresource& sub = data.m_subresources[subresource];
        const bool buffer = data.m_dimension == D3D11_RESOURCE_DIMENSION_BUFFER;
        const bool staging = data.m_usage == D3D11_USAGE_STAGING;
        const bool dynamic = data.m_usage == D3D11_USAGE_DYNAMIC;
        const bool canRead = (data.m_cpuAccess & D3D11_CPU_ACCESS_READ) != 0;
        const bool canWrite = (data.m_cpuAccess & D3D11_CPU_ACCESS_WRITE) != 0;
        // Starts as refused, so a map type that the switch does not list ends in the error as
        // well.
        bool allowed = false;
        // Reading goes by CPU access alone, plain writing needs a staging resource, and the
        // discard and no-overwrite modes go by dynamic usage. A deferred context narrows this
        // further in mapDeferred.
        switch (type)
        {
        case D3D11_MAP_READ:
            allowed = canRead;
            break;
        case D3D11_MAP_WRITE:
            allowed = staging && canWrite;
            break;
        case D3D11_MAP_READ_WRITE:
            allowed = staging && canRead && canWrite;
            break;
        case D3D11_MAP_WRITE_DISCARD:
            allowed = dynamic;
            break;
        // Leaves the present bytes in place, and is granted to dynamic buffers but not to dynamic
        // textures.
        case D3D11_MAP_WRITE_NO_OVERWRITE:
            allowed = dynamic && buffer;
            break;
        }
        if (!allowed)
            return errorResult(E_INVALIDARG, "Map: map type %u does not fit the resource's usage", type);
        // Branches off before the m_mapped test, because a deferred map writes to memory of its
        // own and must not touch the resource's map state.
        if (m_deferred)
            return mapDeferred(resource, subresource, type, sub, mapped);
        if (sub.m_mapped)
            return errorResult(E_INVALIDARG, "Map: sub-resource %u is already mapped", subresource);
        // Asked for only once the request is known to be valid; a failing result is returned
        // before the bytes or the map flag change.
        HRESULT hr = pdxTakeFault(PDX_FAULT_MAP);
        if (FAILED(hr))
            return hr;
        // A discard hands out memory whose old contents are gone.
        if (type == D3D11_MAP_WRITE_DISCARD)
            std::fill(sub.m_bytes.begin(), sub.m_bytes.end(), 0xCD);
        // Marks the sub-resource busy until Unmap: copies, updates and clears of it, and draws
        // that read it as vertices or indices, report an error meanwhile. The pointer handed out
        // is the storage itself, so writes land at once and Unmap has nothing to copy.
        sub.m_mapped = true;
        *mapped = D3D11_MAPPED_SUBRESOURCE{sub.m_bytes.data(), sub.m_rowPitch, sub.m_depthPitch};
        return S_OK;
    }

    void Unmap(ID3D11Resource* resource, UINT subresource) override
    {
        log("Unmap", {subresource});
        pdxResourceHolder* holder = resource ? pdxHolderOf(resource) : nullptr;
        if (holder == nullptr || subresource >= holder->m_data.m_subresources.size())
            return error("Unmap: not a mapped sub-resource");
        // For a deferred context the unmap is the moment when the written bytes become a command,
        // so it goes its own way.
        if (m_deferred)
            return unmapDeferred(resource, subresource);
        pdxSubresource& sub = holder->m_data.m_subresources[subresource];
        if (!sub.m_mapped)
            return error("Unmap: sub-resource %u is not mapped", subresource);
        sub.m_mapped = false;
    }

    void UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* source,
                           UINT rowPitch, UINT depthPitch) override
    {
        log("UpdateSubresource", {subresource, box != nullptr});
        pdxResourceHolder* holder = resource ? pdxHolderOf(resource) : nullptr;
        if (holder == nullptr || source == nullptr || subresource >= holder->m_data.m_subresources.size())
            return error("UpdateSubresource: bad resource, source or sub-resource");
        const pdxResourceData& data = holder->m_data;
        // Only default usage is let through, so immutable, dynamic and staging resources are all
        // refused here, at the call and not at replay.
        if (data.m_usage != D3D11_USAGE_DEFAULT || (data.m_bindFlags & D3D11_BIND_DEPTH_STENCIL) != 0)
            return error("UpdateSubresource: only default-usage resources that are not depth-stencil");
        const bool buffer = data.m_dimension == D3D11_RESOURCE_DIMENSION_BUFFER;
        // A null box is the only form accepted for a constant buffer; even a box that spans all of
        // it is refused.
        if (buffer && box && (data.m_bindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0)
            return error("UpdateSubresource: constant buffers are updated whole");
        const pdxSubresource& sub = data.m_subresources[subresource];
        pdxRegion region = wholeOf(sub);
        if (box)
            region = pdxRegion{box->left, box->top, box->front, box->right, box->bottom, box->back};
        // A buffer is one row of bytes, so just the x range of the box counts and the rest is set
        // to a single row and slice.
        if (buffer)
            region = pdxRegion{region.m_left, 0, 0, region.m_right, 1, 1};
        const bool blocks = pdxGetFormatInfo(data.m_format).m_blockCompressed;
        if (!regionInside(region, sub) || !regionAligned(region, sub, blocks))
            return error("UpdateSubresource: the box lies outside sub-resource %u", subresource);
        // Tested after the bounds, so an empty box that lies outside the resource is still an
        // error, while one inside it quietly does nothing.
        if (region.m_left == region.m_right || region.m_top == region.m_bottom || region.m_front == region.m_back)
            return;
        // Take the caller's bytes now: it may reuse its memory as soon as we return.
        const uint32_t element = buffer ? 1 : pdxElementBytes(data.m_format);
        // Sizes are in cells, a cell being a 4x4 block for compressed formats, a byte for buffers
        // and a texel otherwise. A region 10 texels wide rounds up to (10 + 3) / 4 = 3 blocks, 24
        // bytes at 8 bytes each.
        const uint32_t rowBytes =
            (blocks ? (region.m_right - region.m_left + 3) / 4 : region.m_right - region.m_left) * element;
        const uint32_t rows = blocks ? (region.m_bottom - region.m_top + 3) / 4 : region.m_bottom - region.m_top;
        const uint32_t slices = region.m_back - region.m_front;
        // Packed without padding between rows, so the command needs only rowBytes and rows to find
        // a row again, and not the caller's pitches.
        std::vector<uint8_t> bytes(static_cast<size_t>(rowBytes) * rows * slices);
        // With a box at left 8, top 4, front 0, a row pitch of 256 and 4-byte texels, the emulated
        // case below starts 4 * 256 + 8 * 4 = 1056 bytes further on. In the other cases source
        // already points at the first texel of the box.
        const uint8_t* from = static_cast<const uint8_t*>(source);
        // Without driver command lists the runtime emulates deferred
        // contexts, and that emulation applies the box origin to the source
        // address itself: callers pass the start of the whole image.
        if (m_deferred && box && !m_core->m_adapter.m_driverCommandLists)
            from += static_cast<size_t>(region.m_front) * depthPitch +
                    static_cast<size_t>(blocks ? region.m_top / 4 : region.m_top) * rowPitch +
                    static_cast<size_t>(blocks ? region.m_left / 4 : region.m_left) * element;
        for (uint32_t z = 0; z < slices; ++z)
            for (uint32_t y = 0; y < rows; ++y)
                std::memcpy(bytes.data() + (static_cast<size_t>(z) * rows + y) * rowBytes,
                            from + static_cast<size_t>(z) * depthPitch + static_cast<size_t>(y) * rowPitch, rowBytes);
        pdxRef<ID3D11Resource> ref(resource);
        record(
            [ref, subresource, region, bytes, rowBytes, rows](pdxContext& c)
            {
                pdxSubresource& target = pdxHolderOf(ref.get())->m_data.m_subresources[subresource];
                // Map state is checked when the command runs, because the resource may have been
                // mapped or unmapped since the recording.
                if (target.m_mapped)
                    return c.error("UpdateSubresource: sub-resource %u is mapped", subresource);
                const pdxFormatInfo& info = pdxGetFormatInfo(pdxHolderOf(ref.get())->m_data.m_format);
                // The box origin, turned into cells, places the data in the target: for a
                // compressed format, left 8 and top 4 mean column 2 and row 1.
                const uint32_t column = info.m_blockCompressed ? region.m_left / 4 : region.m_left;
                const uint32_t row = info.m_blockCompressed ? region.m_top / 4 : region.m_top;
                const uint32_t element = info.m_bits ? pdxElementBytes(pdxHolderOf(ref.get())->m_data.m_format) : 1;
                for (uint32_t z = 0; z < region.m_back - region.m_front; ++z)
                    for (uint32_t y = 0; y < rows; ++y)
                        std::memcpy(target.m_bytes.data() + (region.m_front + z) * target.m_depthPitch +
                                        (row + y) * target.m_rowPitch + column * element,
                                    bytes.data() + (static_cast<size_t>(z) * rows + y) * rowBytes, rowBytes);
            },
            false);
    }

    void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override
    {
        log("CopyResource", {});
        pdxResourceHolder* to = destination ? pdxHolderOf(destination) : nullptr;
        pdxResourceHolder* from = source ? pdxHolderOf(source) : nullptr;
        if (to == nullptr || from == nullptr || to == from)
            return error("CopyResource: two different resources are needed");
        const pdxResourceData& d = to->m_data;
        const pdxResourceData& s = from->m_data;
        if (d.m_usage == D3D11_USAGE_IMMUTABLE)
            return error("CopyResource: the destination is immutable");
        // Formats need only share a family, since the copy moves raw bytes. Equal dimensions, mips
        // and slices make the two sub-resource lists match entry by entry, which the loop in the
        // command relies on.
        if (d.m_dimension != s.m_dimension || d.m_width != s.m_width || d.m_height != s.m_height ||
            d.m_depth != s.m_depth || d.m_mipLevels != s.m_mipLevels || d.m_arraySize != s.m_arraySize ||
            pdxGetFormatInfo(d.m_format).m_family != pdxGetFormatInfo(s.m_format).m_family)
            return error("CopyResource: the resources differ in type, size or format group");
        pdxRef<ID3D11Resource> dst(destination), src(source);
        record(
            [dst, src](pdxContext& c)
            {
                pdxResourceData& to = pdxHolderOf(dst.get())->m_data;
                const pdxResourceData& from = pdxHolderOf(src.get())->m_data;
                // Both sides are checked whole, so one mapped level anywhere stops the copy before
                // a byte has moved.
                if (to.anyMapped() || from.anyMapped())
                    return c.error("CopyResource: a resource is mapped");
                for (size_t i = 0; i < to.m_subresources.size(); ++i)
                    to.m_subresources[i].m_bytes = from.m_subresources[i].m_bytes;
            },
            false);
    }

    void CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSub, UINT x, UINT y, UINT z,
                               ID3D11Resource* source, UINT sourceSub, const D3D11_BOX* box) override
    {
        log("CopySubresourceRegion", {destinationSub, x, y, z, sourceSub, box != nullptr});
        pdxResourceHolder* to = destination ? pdxHolderOf(destination) : nullptr;
        pdxResourceHolder* from = source ? pdxHolderOf(source) : nullptr;
        // The same resource may be both source and target as long as the sub-resources differ, for
        // example to copy one array slice into another.
        if (to == nullptr || from == nullptr || destinationSub >= to->m_data.m_subresources.size() ||
            sourceSub >= from->m_data.m_subresources.size() || (to == from && destinationSub == sourceSub))
            return error("CopySubresourceRegion: bad resources or sub-resources");
        const pdxResourceData& d = to->m_data;
        const pdxResourceData& s = from->m_data;
        if (d.m_usage == D3D11_USAGE_IMMUTABLE)
            return error("CopySubresourceRegion: the destination is immutable");
        if (d.m_dimension != s.m_dimension ||
            pdxGetFormatInfo(d.m_format).m_family != pdxGetFormatInfo(s.m_format).m_family)
            return error("CopySubresourceRegion: the resources differ in type or format group");
        const pdxSubresource& sourceLevel = s.m_subresources[sourceSub];
        const pdxSubresource& targetLevel = d.m_subresources[destinationSub];
        pdxRegion region = wholeOf(sourceLevel);
        if (box)
            region = pdxRegion{box->left, box->top, box->front, box->right, box->bottom, box->back};
        const bool blocks = pdxGetFormatInfo(s.m_format).m_blockCompressed;
        // The target takes the source's size at x, y, z. If a sum wraps, as with x = 0xFFFFFFF0
        // and a width of 32, right becomes 16 and lies below left, which regionInside refuses.
        const pdxRegion target{x,
                               y,
                               z,
                               x + region.m_right - region.m_left,
                               y + region.m_bottom - region.m_top,
                               z + region.m_back - region.m_front};
        // Both places must be block aligned, because copyRegion divides their corners by 4 and
        // would lose a remainder.
        if (!regionInside(region, sourceLevel) || !regionAligned(region, sourceLevel, blocks) ||
            !regionInside(target, targetLevel) || !regionAligned(target, targetLevel, blocks))
            return error("CopySubresourceRegion: the region does not fit");
        pdxRef<ID3D11Resource> dst(destination), src(source);
        record(
            [dst, src, destinationSub, sourceSub, region, target](pdxContext& c)
            {
                // The holders are looked up again from the captured references; the pointers found
                // at the call are not kept in the command.
                const pdxResourceData& fromData = pdxHolderOf(src.get())->m_data;
                pdxSubresource& to = pdxHolderOf(dst.get())->m_data.m_subresources[destinationSub];
                const pdxSubresource& from = fromData.m_subresources[sourceSub];
                if (to.m_mapped || from.m_mapped)
                    return c.error("CopySubresourceRegion: a sub-resource is mapped");
                copyRegion(fromData.m_dimension == D3D11_RESOURCE_DIMENSION_BUFFER, fromData.m_format, to, target, from,
                           region);
            },
            false);
    }

    void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT colour[4]) override
    {
        log("ClearRenderTargetView", {});
        if (view == nullptr || colour == nullptr)
            return error("ClearRenderTargetView: no view or colour");
        // Sixteen bytes hold the widest texel format, four channels of 32 bits.
        uint8_t texel[16] = {};
        // The colour is encoded at the call, so a format that cannot be cleared is reported on the
        // calling context and the command carries ready bytes.
        if (!pdxEncodeColour(pdxViewOf(view)->m_range.m_format, colour, texel))
            return error("ClearRenderTargetView: format %u cannot be cleared", pdxViewOf(view)->m_range.m_format);
        recordFill(view, texel);
    }

    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil) override
    {
        log("ClearDepthStencilView", {flags, stencil});
        // The depth test is written as a negated range so that NaN, for which both comparisons are
        // false, is refused too.
        if (view == nullptr || flags == 0 || (flags & ~(D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL)) != 0 ||
            !(depth >= 0.0f && depth <= 1.0f))
            return error("ClearDepthStencilView: bad view, flags or depth");
        pdxRef<ID3D11View> ref(view);
        record(
            [ref, flags, depth, stencil](pdxContext& c)
            {
                // Encodes into each texel in place, with the flags, since clearing depth alone or
                // stencil alone must leave the other part; recordFill with one ready texel would
                // overwrite both.
                const pdxViewRange& range = pdxViewOf(ref.get())->m_range;
                c.forEachTexel(range, [&](uint8_t* texel)
                               { pdxEncodeDepthStencil(range.m_format, flags, depth, stencil, texel); });
            },
            false);
    }

    // The integer and float versions differ only in the encoder; both end in recordFill with one
    // ready texel.
    void ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView* view, const UINT values[4]) override
    {
        log("ClearUnorderedAccessViewUint", {});
        uint8_t texel[16] = {};
        if (view == nullptr || values == nullptr || !pdxEncodeRaw(pdxViewOf(view)->m_range.m_format, values, texel))
            return error("ClearUnorderedAccessViewUint: bad view or format");
        recordFill(view, texel);
    }

    void ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView* view, const FLOAT values[4]) override
    {
        log("ClearUnorderedAccessViewFloat", {});
        uint8_t texel[16] = {};
        if (view == nullptr || values == nullptr || !pdxEncodeColour(pdxViewOf(view)->m_range.m_format, values, texel))
            return error("ClearUnorderedAccessViewFloat: bad view or format");
        recordFill(view, texel);
    }

    void ClearState() override
    {
        log("ClearState", {});
        // Recorded like the other state changes, so a ClearState inside a list resets the
        // immediate context at that point of the replay.
        record([](pdxContext& c) { c.resetState(); }, true);
    }

    void ExecuteCommandList(ID3D11CommandList* list, BOOL restoreState) override
    {
        log("ExecuteCommandList", {restoreState != 0});
        // Null and lists from another implementation both come out as null here and are refused
        // together.
        auto* commands = dynamic_cast<pdxCommandList*>(list);
        if (m_deferred || commands == nullptr)
            return error("ExecuteCommandList: needs a command list on the immediate context");
        // Traced, the entry names the list (when it has a debug name) and
        // the list's own calls follow it, indented.
        if (s_traceReplays.load(std::memory_order_relaxed))
        {
            // log has just pushed this call's entry, so back() is the line to extend. The list's
            // calls have to be copied in from its own log, because the replay below runs the
            // operations directly and bypasses the public methods that log.
            const std::string name = pdxGetDebugName(list);
            if (!name.empty())
                m_log.back() += " " + name;
            for (const std::string& entry : commands->m_log)
                m_log.push_back("  " + entry);
        }
        // The saved copy holds its own references, so that the reset below cannot destroy an
        // object the caller expects to find bound again.
        pdxPipelineState saved;
        if (restoreState)
            copyState(saved, m_state);
        // A command list starts from the default state, whatever was bound.
        resetState();
        // Commands run in recorded order with this context as their target; an error in one goes
        // to m_errors and the rest still run.
        for (const pdxCommand& command : commands->m_commands)
            command(*this);
        // Drops whatever the list left bound. It must come before the copy below, which overwrites
        // m_state without releasing what is in it.
        resetState();
        if (restoreState)
        {
            copyState(m_state, saved);
            releaseState(saved);
        }
        ++m_stats.m_executed;
    }

    HRESULT FinishCommandList(BOOL restoreState, ID3D11CommandList** list) override
    {
        // Taken before this call logs itself, so the list's log ends with the last call recorded
        // into it.
        std::vector<std::string> recorded = std::move(m_recordingLog);
        // A moved-from vector has no guaranteed contents, so it is emptied before it is used
        // again. The second clear, after the log call, drops the entry for this finish, which
        // belongs to neither the finished list nor the next.
        m_recordingLog.clear();
        log("FinishCommandList", {restoreState != 0});
        m_recordingLog.clear();
        if (list)
            *list = nullptr;
        if (!m_deferred || list == nullptr)
            return DXGI_ERROR_INVALID_CALL;
        // The bytes of an open map are not in the recording yet; they become a command only at
        // Unmap.
        if (std::any_of(m_deferredMaps.begin(), m_deferredMaps.end(), [](const pdxDeferredMap& m) { return m.m_open; }))
            return errorResult(DXGI_ERROR_INVALID_CALL, "FinishCommandList: a sub-resource is still mapped");
        // A removed device takes precedence over a planted fault. On either failure the recording
        // is still dropped below and *list stays null.
        HRESULT hr = m_core->removed() ? DXGI_ERROR_DEVICE_REMOVED : pdxTakeFault(PDX_FAULT_COMMAND_LIST);
        if (SUCCEEDED(hr))
            *list = new pdxCommandList(m_core, std::move(m_recording), std::move(recorded));
        // Forgetting the maps means that the next recording has to discard a sub-resource before
        // it may map it without overwriting.
        m_recording.clear();
        m_deferredMaps.clear();
        // m_recording is empty by now, so a kept state becomes the first command of the next list.
        // It has to be first, as each replay starts from the default state.
        if (!restoreState)
            resetState();
        else
            replayStateInto(m_recording);
        return hr;
    }

    D3D11_DEVICE_CONTEXT_TYPE GetType() override
    {
        return m_deferred ? D3D11_DEVICE_CONTEXT_DEFERRED : D3D11_DEVICE_CONTEXT_IMMEDIATE;
    }

    // --- Inspection ------------------------------------------------------
    pdxPipelineState m_state;
    // Calls made on this context, accepted or refused. A deferred context fills m_recordingLog as
    // well, which starts anew at each finish.
    std::vector<std::string> m_log;
    // Messages from calls made on this context and from commands that run on it; what goes wrong
    // in a replayed list is found on the immediate context, not on the recorder.
    std::vector<std::string> m_errors;
    // Draws, dispatches and lists are counted when they run, so nothing here advances on a
    // deferred context.
    pdxContextStats m_stats;

private:
    // One draw of any kind. The draw methods fill it by position, so the field order matters;
    // m_indexed tells which pair, vertices or indices, is in use.
    struct pdxDraw
    {
        UINT m_vertexCount, m_startVertex;
        UINT m_indexCount, m_startIndex;
        INT m_baseVertex;
        UINT m_instanceCount, m_startInstance;
        bool m_indexed, m_instanced;
    };

    // Private memory for a sub-resource mapped on a deferred context. It stays after Unmap, until
    // the finish, so that a no-overwrite map can go on from the bytes written since the last
    // discard.
    struct pdxDeferredMap
    {
        pdxRef<ID3D11Resource> m_resource;
        UINT m_subresource = 0;
        std::vector<uint8_t> m_bytes;
        bool m_open = false;
    };

    // Builds entries such as DrawIndexed(36,0,0), with numbers only: where a pointer is logged,
    // the caller reduces it to 0 or 1, so that no address enters the log and runs can be compared.
    void log(const char* name, std::initializer_list<int64_t> args)
    {
        std::string entry = name;
        entry += '(';
        for (const int64_t* arg = args.begin(); arg != args.end(); ++arg)
        {
            if (arg != args.begin())
                entry += ',';
            entry += std::to_string(*arg);
        }
        entry += ')';
        // Copied here and moved below; the order matters because the move may empty entry.
        if (m_deferred)
            m_recordingLog.push_back(entry);
        m_log.push_back(std::move(entry));
    }

    // Formats into a local buffer; a message over 255 characters is cut.
    void addError(const char* format, va_list args)
    {
        char message[256];
        std::vsnprintf(message, sizeof(message), format, args);
        m_errors.push_back(message);
    }

    // The attribute counts the hidden this as argument 1, so the format string is 2 and the values
    // start at 3; the compiler then checks the arguments against the format.
    __attribute__((format(printf, 2, 3))) void error(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        addError(format, args);
        va_end(args);
    }

    // Notes the message and hands back hr, so that a method can report and return in one
    // statement.
    __attribute__((format(printf, 3, 4))) HRESULT errorResult(HRESULT hr, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        addError(format, args);
        va_end(args);
        return hr;
    }

    // State changes apply to a deferred context too, so that it can be
    // inspected; everything else happens only when the list is executed.
    template <class F>
    void record(F&& op, bool changesState)
    {
        if (!m_deferred)
        {
            op(*this);
            return;
        }
        // A state change runs twice, here and again at replay, so it may touch only m_state: byte
        // writes or counts in it would happen twice. It runs before the forward below, which may
        // move op into the recording.
        if (changesState)
            op(*this);
        m_recording.emplace_back(std::forward<F>(op));
    }

    // False also when there is no holder, so such a buffer is refused like one made for another
    // purpose.
    static bool hasBind(ID3D11Buffer* buffer, UINT bind)
    {
        pdxResourceHolder* holder = pdxHolderOf(buffer);
        return holder && (holder->m_data.m_bindFlags & bind) != 0;
    }

    bool slotsFit(const char* name, UINT limit, UINT start, UINT count)
    {
        // Compares start with limit - count, because start + count could wrap; the first test
        // keeps that subtraction from wrapping in turn. With a limit of 16, start 14 and count 3
        // fail, as 14 > 13.
        if (count > limit || start > limit - count)
        {
            error("%s: slots %u to %u beyond %u", name, start, start + count, limit);
            return false;
        }
        return true;
    }

    // The shader is held as a plain device child, so one setter serves all six stages; the typed
    // overrides are what keep a pixel shader out of the vertex stage. Null unbinds.
    void setShader(const char* name, pdxShaderStage stage, ID3D11DeviceChild* shader)
    {
        log(name, {shader != nullptr});
        pdxRef<ID3D11DeviceChild> ref(shader);
        record([ref, stage](pdxContext& c) { pdxRebind(c.m_state.m_stages[stage].m_shader, ref.get()); }, true);
    }

    // Shared by constant buffers, shader resources, samplers and unordered access views. access
    // picks the slot array out of whichever pipeline state the command runs on, which a pointer
    // taken at the call could not do. accept is kept out of type deduction by type_identity_t, so
    // that nullptr can be passed for no test.
    template <class T, class Access>
    void setSlots(const char* name, UINT limit, UINT start, UINT count, T* const* objects, Access access,
                  std::type_identity_t<bool (*)(T*)> accept)
    {
        log(name, {start, count});
        if (!slotsFit(name, limit, start, count))
            return;
        if (count > 0 && objects == nullptr)
            return error("%s: no array", name);
        // A wrong object in any slot returns before anything is recorded, so a binding is taken
        // whole or not at all.
        std::vector<pdxRef<T>> refs(count);
        for (UINT i = 0; i < count; ++i)
        {
            if (objects[i] && accept && !accept(objects[i]))
                return error("%s: slot %u holds an object of the wrong kind", name, start + i);
            refs[i].reset(objects[i]);
        }
        record(
            [refs, start, access](pdxContext& c)
            {
                // slotsFit has already bounded start + i, so the writes need no test. A null
                // reference empties its slot.
                T** slots = access(c.m_state);
                for (size_t i = 0; i < refs.size(); ++i)
                    pdxRebind(slots[start + i], refs[i].get());
            },
            true);
    }

    void setConstantBuffers(const char* name, pdxShaderStage stage, UINT start, UINT count,
                            ID3D11Buffer* const* buffers)
    {
        // Constant buffers alone bring an accept test: the buffer must have been made with the
        // constant-buffer bind flag.
        setSlots(
            name, D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT, start, count, buffers,
            [stage](pdxPipelineState& s) { return s.m_stages[stage].m_constantBuffers; },
            +[](ID3D11Buffer* b) { return hasBind(b, D3D11_BIND_CONSTANT_BUFFER); });
    }
    void setShaderResources(const char* name, pdxShaderStage stage, UINT start, UINT count,
                            ID3D11ShaderResourceView* const* views)
    {
        setSlots(
            name, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT, start, count, views,
            [stage](pdxPipelineState& s) { return s.m_stages[stage].m_shaderResources; }, nullptr);
    }
    void setSamplers(const char* name, pdxShaderStage stage, UINT start, UINT count,
                     ID3D11SamplerState* const* samplers)
    {
        setSlots(
            name, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT, start, count, samplers,
            [stage](pdxPipelineState& s) { return s.m_stages[stage].m_samplers; }, nullptr);
    }

    void recordDraw(const pdxDraw& draw)
    {
        // Validation waits until the draw runs, since it depends on the bound state, the maps and
        // the index values of that moment. A draw that fails it is not counted.
        record(
            [draw](pdxContext& c)
            {
                if (c.m_core->removed())
                    return;
                if (c.validateDraw(draw))
                {
                    ++c.m_stats.m_draws;
                    // Vertices are not multiplied by instances: 36 indices drawn 10 times add 36
                    // here and 10 below.
                    c.m_stats.m_verticesDrawn += draw.m_indexed ? draw.m_indexCount : draw.m_vertexCount;
                    c.m_stats.m_instancesDrawn += draw.m_instanceCount;
                }
            },
            false);
    }

    // Checks topology, shaders, the input layout against the vertex shader,
    // and that every vertex, instance and index the draw reads lies inside
    // its buffer. False (with an error) when the draw would not be valid.
    bool validateDraw(const pdxDraw& draw)
    {
        const pdxPipelineState& s = m_state;
        if (!isKnownTopology(s.m_topology))
        {
            error("draw: primitive topology %u is not drawable", s.m_topology);
            return false;
        }
        pdxShaderHolder* vertex = pdxShaderOf(s.m_stages[PDX_STAGE_VERTEX].m_shader);
        if (vertex == nullptr)
        {
            error("draw: no vertex shader");
            return false;
        }
        // Hull and domain shader must both be present to count as tessellation; one alone is
        // treated as none.
        const bool tessellated = s.m_stages[PDX_STAGE_HULL].m_shader && s.m_stages[PDX_STAGE_DOMAIN].m_shader;
        if (isPatchList(s.m_topology) != tessellated)
        {
            error("draw: patch lists need hull and domain shaders and nothing else does");
            return false;
        }
        // An empty draw reads nothing, so it passes without a layout or buffers, and recordDraw
        // counts it. Returning here also keeps a zero count from the count - 1 below and from
        // indexRange.
        if (draw.m_instanceCount == 0 || (draw.m_indexed ? draw.m_indexCount : draw.m_vertexCount) == 0)
            return true;

        pdxLayoutHolder* layout = s.m_inputLayout ? pdxLayoutOf(s.m_inputLayout) : nullptr;
        for (const pdxSignatureEntry& input : vertex->m_info.m_inputs)
        {
            if (isSystemGenerated(input.m_semantic))
                continue;
            // Matches by name without case and by index, so an element TEXCOORD1 does not satisfy
            // an input TEXCOORD0. Types and component counts are not compared here.
            const bool found =
                layout && std::any_of(layout->m_elements.begin(), layout->m_elements.end(),
                                      [&](const pdxLayoutElement& e) {
                                          return strcasecmp(e.m_semantic.c_str(), input.m_semantic.c_str()) == 0 &&
                                                 e.m_index == input.m_index;
                                      });
            if (!found)
            {
                error("draw: the input layout lacks %s%u of the vertex shader", input.m_semantic.c_str(),
                      input.m_index);
                return false;
            }
        }

        // Signed 64-bit values, so that start plus count cannot wrap and a negative base vertex
        // shows as a negative number. For an indexed draw both are replaced by indexRange.
        int64_t lowestVertex = draw.m_startVertex;
        int64_t highestVertex = static_cast<int64_t>(draw.m_startVertex) + draw.m_vertexCount - 1;
        if (draw.m_indexed && !indexRange(draw, lowestVertex, highestVertex))
            return false;
        // Index 3 with a base vertex of -5 gives -2; this must be caught before the cast to
        // unsigned further down.
        if (lowestVertex < 0)
        {
            error("draw: index plus base vertex is negative");
            return false;
        }
        // Reached only when the shader takes nothing but system-generated inputs, or none, as any
        // other input would have failed for want of a layout.
        if (layout == nullptr)
            return true;
        // Every element of the layout is checked, even one the vertex shader does not name.
        for (const pdxLayoutElement& e : layout->m_elements)
        {
            const pdxVertexBufferSlot& slot = s.m_vertexBuffers[e.m_slot];
            if (slot.m_buffer == nullptr)
            {
                error("draw: vertex buffer slot %u is empty", e.m_slot);
                return false;
            }
            const pdxResourceData& data = pdxHolderOf(slot.m_buffer)->m_data;
            if (data.anyMapped())
            {
                error("draw: vertex buffer slot %u is mapped", e.m_slot);
                return false;
            }
            uint64_t last = static_cast<uint64_t>(highestVertex);
            // Instance data advances by one element per m_stepRate instances: starting at 2, 10
            // instances at a rate of 4 read up to element 2 + 9 / 4 = 4. A rate of 0 never
            // advances, so only the starting element is read.
            if (e.m_class == D3D11_INPUT_PER_INSTANCE_DATA)
                last = draw.m_startInstance + (e.m_stepRate ? (draw.m_instanceCount - 1) / e.m_stepRate : 0);
            // One past the last byte read, so equality with the buffer's width is allowed. Slot
            // offset 0, stride 20, last vertex 3 and an 8-byte element at offset 12 give 60 + 12 +
            // 8 = 80, which fits an 80-byte buffer.
            const uint64_t end = slot.m_offset + last * slot.m_stride + e.m_offset + pdxElementBytes(e.m_format);
            if (end > data.m_width)
            {
                error("draw: %s%u reads to byte %llu of a %u-byte buffer in slot %u", e.m_semantic.c_str(), e.m_index,
                      static_cast<unsigned long long>(end), data.m_width, e.m_slot);
                return false;
            }
        }
        return true;
    }

    // Reads the indices the draw uses and turns them into the vertex range.
    bool indexRange(const pdxDraw& draw, int64_t& lowest, int64_t& highest)
    {
        const pdxPipelineState& s = m_state;
        if (s.m_indexBuffer == nullptr)
        {
            error("draw: indexed draw without an index buffer");
            return false;
        }
        const pdxResourceData& data = pdxHolderOf(s.m_indexBuffer)->m_data;
        const uint32_t size = s.m_indexFormat == DXGI_FORMAT_R32_UINT ? 4 : 2;
        // Worked out in 64 bits before any index is read: 6 indices of 2 bytes from index 6 at
        // offset 4 end at 4 + 12 * 2 = 28. Passing the test also means that start plus count fits
        // the 32-bit loop counter below.
        const uint64_t end = s.m_indexOffset + (static_cast<uint64_t>(draw.m_startIndex) + draw.m_indexCount) * size;
        if (end > data.m_width)
        {
            error("draw: indices %u to %u run past the %u-byte index buffer", draw.m_startIndex,
                  draw.m_startIndex + draw.m_indexCount, data.m_width);
            return false;
        }
        if (data.anyMapped())
        {
            error("draw: the index buffer is mapped");
            return false;
        }
        const uint8_t* bytes = data.m_subresources[0].m_bytes.data() + s.m_indexOffset;
        // Starts inverted so that the first index sets both; validateDraw has already returned for
        // a count of zero.
        uint32_t low = UINT32_MAX, high = 0;
        for (uint32_t i = draw.m_startIndex; i < draw.m_startIndex + draw.m_indexCount; ++i)
        {
            uint32_t index = 0;
            // memcpy copes with any alignment of the offset, and a 16-bit index fills the low half
            // of the zeroed value on a little-endian host.
            std::memcpy(&index, bytes + static_cast<size_t>(i) * size, size);
            low = std::min(low, index);
            high = std::max(high, index);
        }
        lowest = static_cast<int64_t>(low) + draw.m_baseVertex;
        highest = static_cast<int64_t>(high) + draw.m_baseVertex;
        return true;
    }

    // Gives the caller memory kept in m_deferredMaps instead of the resource's bytes, which must
    // not change before the list is executed. Map has already checked the usage and the
    // sub-resource index.
    HRESULT mapDeferred(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, const pdxSubresource& sub,
                        D3D11_MAPPED_SUBRESOURCE* mapped)
    {
        auto found = std::find_if(m_deferredMaps.begin(), m_deferredMaps.end(),
                                  [&](const pdxDeferredMap& m)
                                  { return m.m_resource.get() == resource && m.m_subresource == subresource; });
        // A no-overwrite map keeps the earlier bytes, and without a discard in this recording
        // there are none to keep. The table is emptied at each finish, so the first map of a
        // sub-resource in a recording has to be a discard.
        if (type == D3D11_MAP_WRITE_NO_OVERWRITE && found == m_deferredMaps.end())
            return errorResult(E_INVALIDARG, "Map: no-overwrite on a deferred context needs an earlier discard");
        if (type != D3D11_MAP_WRITE_DISCARD && type != D3D11_MAP_WRITE_NO_OVERWRITE)
            return errorResult(E_INVALIDARG, "Map: a deferred context maps only for discarding writes");
        if (found != m_deferredMaps.end() && found->m_open)
            return errorResult(E_INVALIDARG, "Map: sub-resource %u is already mapped", subresource);
        HRESULT hr = pdxTakeFault(PDX_FAULT_MAP);
        if (FAILED(hr))
            return hr;
        if (found == m_deferredMaps.end())
        {
            // push_back may reallocate the table, which would leave found dangling, so it is taken
            // anew from the end.
            m_deferredMaps.push_back(pdxDeferredMap{pdxRef<ID3D11Resource>(resource), subresource, {}, false});
            found = m_deferredMaps.end() - 1;
        }
        // Only a discard replaces the bytes; a no-overwrite map goes on with what is there. The
        // size covers all depth slices of the level, since unmapDeferred replaces the
        // sub-resource's bytes whole.
        if (type == D3D11_MAP_WRITE_DISCARD)
            found->m_bytes.assign(static_cast<size_t>(sub.m_depthPitch) * sub.m_depth, 0xCD);
        found->m_open = true;
        *mapped = D3D11_MAPPED_SUBRESOURCE{found->m_bytes.data(), sub.m_rowPitch, sub.m_depthPitch};
        return S_OK;
    }

    void unmapDeferred(ID3D11Resource* resource, UINT subresource)
    {
        auto found =
            std::find_if(m_deferredMaps.begin(), m_deferredMaps.end(),
                         [&](const pdxDeferredMap& m)
                         { return m.m_resource.get() == resource && m.m_subresource == subresource && m.m_open; });
        if (found == m_deferredMaps.end())
            return error("Unmap: sub-resource %u is not mapped", subresource);
        found->m_open = false;
        pdxRef<ID3D11Resource> ref(resource);
        // A snapshot of the whole memory goes into the command, as a later no-overwrite map writes
        // on in the same place. With a draw between two maps, the replay thus gives that draw the
        // bytes of the first map and not of the second.
        std::vector<uint8_t> bytes = found->m_bytes;
        record(
            [ref, subresource, bytes](pdxContext& c)
            {
                pdxSubresource& sub = pdxHolderOf(ref.get())->m_data.m_subresources[subresource];
                // A map held on the immediate context points into m_bytes, and the assignment
                // below would replace what its holder is working on, so the write is refused.
                if (sub.m_mapped)
                    return c.error("Unmap: sub-resource %u is mapped on the immediate context", subresource);
                sub.m_bytes = bytes;
            },
            false);
    }

    // Moves a region row by row in cells, where positions round down and sizes round up: texels 8
    // to 10 of a compressed level are block 2, one block wide. The caller has checked both regions
    // against their levels; nothing is checked here.
    static void copyRegion(bool buffer, DXGI_FORMAT format, pdxSubresource& to, const pdxRegion& target,
                           const pdxSubresource& from, const pdxRegion& region)
    {
        const pdxFormatInfo& info = pdxGetFormatInfo(format);
        const uint32_t element = buffer ? 1 : pdxElementBytes(format);
        auto cell = [&](uint32_t texels) { return info.m_blockCompressed ? texels / 4 : texels; };
        auto span = [&](uint32_t texels) { return info.m_blockCompressed ? (texels + 3) / 4 : texels; };
        const uint32_t rowBytes = span(region.m_right - region.m_left) * element;
        const uint32_t rows = buffer ? 1 : span(region.m_bottom - region.m_top);
        // Source and target rows are each found with their own pitches, so levels of different
        // size can be copied between.
        for (uint32_t z = 0; z < region.m_back - region.m_front; ++z)
            for (uint32_t y = 0; y < rows; ++y)
                std::memmove(to.m_bytes.data() + (target.m_front + z) * to.m_depthPitch +
                                 (cell(target.m_top) + y) * to.m_rowPitch + cell(target.m_left) * element,
                             from.m_bytes.data() + (region.m_front + z) * from.m_depthPitch +
                                 (cell(region.m_top) + y) * from.m_rowPitch + cell(region.m_left) * element,
                             rowBytes);
    }

    void recordFill(ID3D11View* view, const uint8_t* texel)
    {
        // Keeps all 16 bytes, as texel points at a local array of the caller, but the fill writes
        // only as many as the view's format has.
        std::array<uint8_t, 16> value;
        std::copy(texel, texel + 16, value.begin());
        pdxRef<ID3D11View> ref(view);
        record(
            [ref, value](pdxContext& c)
            {
                const pdxViewRange& range = pdxViewOf(ref.get())->m_range;
                const uint32_t bytes = pdxElementBytes(range.m_format);
                c.forEachTexel(range, [&](uint8_t* target) { std::memcpy(target, value.data(), bytes); });
            },
            false);
    }

    // Visits every texel a view covers: one level of its slices, or of its
    // depth slices for a volume.
    template <class F>
    void forEachTexel(const pdxViewRange& range, F&& visit)
    {
        pdxResourceData& data = range.m_holder->m_data;
        // The view's format, and not the resource's, sets the texel size, and with it the number
        // of steps along a row.
        const uint32_t bytes = pdxElementBytes(range.m_format);
        const bool volume = data.m_dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
        // A volume has one sub-resource per level, so its slices are walked as depth inside it; a
        // texture array has a sub-resource for each slice.
        const UINT slices = volume ? 1 : range.m_sliceCount;
        for (UINT slice = 0; slice < slices; ++slice)
        {
            const UINT arraySlice = volume ? 0 : range.m_firstSlice + slice;
            // Sub-resources are ordered by slice and then by mip: with 4 mips, mip 1 of slice 2 is
            // 1 + 2 * 4 = 9.
            pdxSubresource& sub = data.m_subresources[range.m_firstMip + arraySlice * data.m_mipLevels];
            // Stops at the first mapped slice; slices visited before it keep their new value.
            if (sub.m_mapped)
                return error("clear: a cleared sub-resource is mapped");
            const UINT firstDepth = volume ? range.m_firstSlice : 0;
            const UINT depthCount = volume ? range.m_sliceCount : 1;
            for (UINT z = firstDepth; z < firstDepth + depthCount; ++z)
                for (uint32_t y = 0; y < sub.m_rows; ++y)
                    for (uint32_t x = 0; x < sub.m_rowBytes / bytes; ++x)
                        visit(sub.m_bytes.data() + z * sub.m_depthPitch + y * sub.m_rowPitch + x * bytes);
        }
    }

    // Copies the raw pointers and then adds a reference for each. Whatever the target held is
    // overwritten without a release, so it must be empty: callers reset it first or pass a fresh
    // one.
    static void copyState(pdxPipelineState& to, const pdxPipelineState& from)
    {
        to = from;
        forEachObject(to, [](IUnknown* object) { object->AddRef(); });
    }

    // Ends with a default state, so releasing the same state again finds no pointers and does
    // nothing.
    static void releaseState(pdxPipelineState& state)
    {
        forEachObject(state, [](IUnknown* object) { object->Release(); });
        state = pdxPipelineState();
    }

    // Has to name each counted pointer in the pipeline state: one left out here would leak on
    // reset and go without a reference in a saved copy. An object bound in two slots is visited
    // twice, which matches its two references.
    template <class F>
    static void forEachObject(pdxPipelineState& s, F&& visit)
    {
        auto one = [&](IUnknown* object)
        {
            if (object)
                visit(object);
        };
        for (pdxStageState& stage : s.m_stages)
        {
            one(stage.m_shader);
            for (ID3D11Buffer* b : stage.m_constantBuffers)
                one(b);
            for (ID3D11ShaderResourceView* v : stage.m_shaderResources)
                one(v);
            for (ID3D11SamplerState* v : stage.m_samplers)
                one(v);
            for (ID3D11UnorderedAccessView* v : stage.m_unorderedAccess)
                one(v);
        }
        one(s.m_inputLayout);
        one(s.m_indexBuffer);
        for (pdxVertexBufferSlot& slot : s.m_vertexBuffers)
            one(slot.m_buffer);
        one(s.m_rasterizerState);
        for (ID3D11RenderTargetView* v : s.m_renderTargets)
            one(v);
        one(s.m_depthStencil);
        one(s.m_blendState);
        one(s.m_depthStencilState);
    }

    void resetState() { releaseState(m_state); }

    // After a finish that keeps the state, the next recording starts from
    // the state the context holds: record it as the first command.
    void replayStateInto(std::vector<pdxCommand>& commands)
    {
        // The snapshot is shared because std::function requires copyable captures, and the deleter
        // releases its references when the last copy of the command goes. A plain delete would
        // leak them.
        auto shared = std::shared_ptr<pdxPipelineState>(new pdxPipelineState(),
                                                        [](pdxPipelineState* p)
                                                        {
                                                            releaseState(*p);
                                                            delete p;
                                                        });
        copyState(*shared, m_state);
        // Pushed straight onto the vector and not through record, because this context already
        // holds the state.
        commands.push_back(
            [shared](pdxContext& c)
            {
                // The reset has to come first, as copyState does not release what it overwrites.
                c.resetState();
                copyState(c.m_state, *shared);
            });
    }

    bool m_deferred;
    // Operations in call order since the last finish; the immediate context leaves it empty.
    std::vector<pdxCommand> m_recording;
    std::vector<std::string> m_recordingLog; // the log entries of the recording
    // One entry for each sub-resource mapped since the last finish, open or not.
    std::vector<pdxDeferredMap> m_deferredMaps;
};

// What inspection sees of something that is not a stand-in context: an
// empty context of its own, so that a wrong pointer in a test fails the
// test instead of the process.
struct pdxNoContext
{
    // Names and types match the public fields of pdxContext, as the generic readers passed to
    // inspect are compiled against both.
    pdxPipelineState m_state;
    std::vector<std::string> m_log;
    std::vector<std::string> m_errors;
    pdxContextStats m_stats;
};

// Runs read on the context when it is a pdxContext, and on an empty substitute when it is null or
// another class. The return type is worked out from the substitute, so a reader has to give the
// same type for both.
template <class F>
auto inspect(ID3D11DeviceContext* context, F&& read) -> decltype(read(std::declval<pdxNoContext&>()))
{
    if (pdxContext* ours = context ? dynamic_cast<pdxContext*>(context) : nullptr)
        return read(*ours);
    thread_local pdxNoContext s_none;
    // Reset at each use, so a test cannot see what an earlier call left behind. A reference into
    // it holds good only until the next such call on the same thread.
    s_none = pdxNoContext();
    return read(s_none);
}

} // namespace

ID3D11DeviceContext* pdxCreateContext(const pdxDeviceCorePtr& core, bool deferred)
{
    return new pdxContext(core, deferred);
}

// For a pdxContext this is a live reference: it follows later calls and must not be used once the
// context is destroyed.
const pdxPipelineState& pdxGetPipelineState(ID3D11DeviceContext* context)
{
    return inspect(context, [](auto& c) -> const pdxPipelineState& { return c.m_state; });
}
void pdxSetReplayTrace(bool on) { s_traceReplays.store(on, std::memory_order_relaxed); }

// Writes one entry per line, then last if it is given. A null or foreign context has an empty log,
// so the call can succeed and leave an empty file.
bool pdxWriteCallLog(ID3D11DeviceContext* context, const char* path, const char* last)
{
    std::FILE* file = path != nullptr ? std::fopen(path, "w") : nullptr;
    if (file == nullptr)
        return false;
    // Once a write fails the remaining ones are skipped, but the file is still flushed and closed.
    bool written = true;
    for (const std::string& entry : pdxGetCallLog(context))
        written = written && std::fprintf(file, "%s\n", entry.c_str()) >= 0;
    if (last != nullptr)
        written = written && std::fprintf(file, "%s\n", last) >= 0;
    // The library call stands on the left of && so that it runs even after a failure; the other
    // way round, a failed write would skip fclose and leak the file.
    written = std::fflush(file) == 0 && written;
    return std::fclose(file) == 0 && written;
}

const std::vector<std::string>& pdxGetCallLog(ID3D11DeviceContext* context)
{
    return inspect(context, [](auto& c) -> const std::vector<std::string>& { return c.m_log; });
}
const std::vector<std::string>& pdxGetCommandListLog(ID3D11CommandList* list)
{
    // One shared empty log answers for null and foreign lists, so a reference can be returned in
    // that case too.
    static const std::vector<std::string> s_none;
    const auto* ours = list != nullptr ? dynamic_cast<const pdxCommandList*>(list) : nullptr;
    return ours != nullptr ? ours->m_log : s_none;
}
void pdxClearCallLog(ID3D11DeviceContext* context)
{
    // Leaves m_recordingLog alone, so clearing in the middle of a recording takes nothing from the
    // log of the coming list.
    inspect(context, [](auto& c) { c.m_log.clear(); });
}
const std::vector<std::string>& pdxGetErrors(ID3D11DeviceContext* context)
{
    return inspect(context, [](auto& c) -> const std::vector<std::string>& { return c.m_errors; });
}
void pdxClearErrors(ID3D11DeviceContext* context)
{
    inspect(context, [](auto& c) { c.m_errors.clear(); });
}
// Returned by value, unlike the logs and the state, so a caller can keep the figures and compare
// them with later ones.
pdxContextStats pdxGetStats(ID3D11DeviceContext* context)
{
    return inspect(context, [](auto& c) { return c.m_stats; });
}

} // namespace Platform
