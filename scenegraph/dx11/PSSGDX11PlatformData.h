// PSSGDX11PlatformData.h
// The Direct3D 11 platform data of each device-bound kind: the device
// objects a texture, render target, data block, index source, sampler,
// shader instance or render instance is drawn with. The render device makes
// them on first use (linking each into its kind's list) and the command
// list fills them; every device object held here is owned (one reference)
// and released when replaced or when the platform data is deleted. Fields
// change under the scene-graph object's spin lock.
#pragma once

#include "common/commoncore/tvBufferedVector.h"
#include "common/commoncore/tvVector.h"
#include "platform/d3d11/pdxD3D11.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace PSSG
{
class PConstantBuffer;
class PDataBlock;
class PFreeListThreadSafe;
class PRenderStream;
class PRenderTarget;
class PTexture;

// Platform data holding one buffer (the index buffer of an index source,
// the vertex buffer of a data block).
class TV_EXPORT PDX11BufferData : public PPlatformData
{
public:
    using PPlatformData::PPlatformData;
    // Releases the buffer; the memory size drops to 0.
    ~PDX11BufferData() override;

    // Takes over the reference; the old buffer is released. The memory size
    // becomes the buffer's byte width (0 for null).
    void setBuffer(ID3D11Buffer* buffer);
    ID3D11Buffer* getBuffer() const { return m_buffer; }

private:
    ID3D11Buffer* m_buffer = nullptr;
};

class TV_EXPORT PDX11IndexSourceData : public PDX11BufferData
{
public:
    using PDX11BufferData::PDX11BufferData;
};

class TV_EXPORT PDX11DataBlockData : public PDX11BufferData
{
public:
    using PDX11BufferData::PDX11BufferData;
};

class TV_EXPORT PDX11SamplerData : public PPlatformData
{
public:
    using PPlatformData::PPlatformData;
    ~PDX11SamplerData() override;

    // Takes over the reference; the old state is released. Samplers account
    // no GPU memory.
    void setSamplerState(ID3D11SamplerState* state);
    ID3D11SamplerState* getSamplerState() const { return m_samplerState; }

private:
    ID3D11SamplerState* m_samplerState = nullptr;
};

class TV_EXPORT PDX11TextureData : public PPlatformData
{
public:
    enum PDimension : uint8_t
    {
        PDIMENSION_1D = 0,
        PDIMENSION_2D = 1,
        PDIMENSION_VOLUME = 2,
        PDIMENSION_CUBE = 3,
        PDIMENSION_2D_ARRAY = 4,
    };

    // Usage bits; the first four become the device bind flags.
    static constexpr uint8_t c_usageShaderResource = 0x01;
    static constexpr uint8_t c_usageRenderTarget = 0x02;
    static constexpr uint8_t c_usageDepthStencil = 0x04;
    static constexpr uint8_t c_usageUnorderedAccess = 0x08;
    static constexpr uint8_t c_usageDynamic = 0x10;

    // Dimension and usage from the texture (texture may be null for data
    // made around a device texture of no scene-graph texture: 2D, shader
    // resource).
    PDX11TextureData(PRenderInterface* owner, PTexture* texture);
    // releaseResources.
    ~PDX11TextureData() override;

    // Array, else cube, else volume (or any depth above 0), else 2D.
    static PDimension computeDimension(const PTexture& texture);
    // Shader resource; render-target textures also a render target, or a
    // depth-stencil target for the depth formats; unordered access and
    // dynamic from the bind flags.
    static uint8_t computeUsage(const PTexture& texture);
    // Bytes of every sub-resource of a device resource (textures and
    // buffers); 0 for null or an unknown format.
    static uint64_t computeResourceSize(ID3D11Resource* resource);

    PDimension getDimension() const { return m_dimension; }
    uint8_t getUsage() const { return m_usage; }
    void setUsage(uint8_t usage) { m_usage = usage; }

    // Takes over the reference; the old resource is released; the memory
    // size becomes the new resource's size.
    void setResource(ID3D11Resource* resource);
    // The resource for the five known dimensions, else null.
    ID3D11Resource* getResource() const;
    // Take over the reference; the old view is released.
    void setShaderResourceView(ID3D11ShaderResourceView* view);
    void setUnorderedAccessView(ID3D11UnorderedAccessView* view);
    ID3D11ShaderResourceView* getShaderResourceView() const { return m_shaderResourceView; }
    ID3D11UnorderedAccessView* getUnorderedAccessView() const { return m_unorderedAccessView; }
    // Releases both views and the resource; the memory size becomes 0.
    void releaseResources();

private:
    PDimension m_dimension;
    uint8_t m_usage;
    ID3D11Resource* m_resource = nullptr;
    ID3D11ShaderResourceView* m_shaderResourceView = nullptr;
    ID3D11UnorderedAccessView* m_unorderedAccessView = nullptr;
};

class TV_EXPORT PDX11RenderTargetData : public PPlatformData
{
public:
    // One depth-stencil view over some slices of an array target.
    struct PDepthStencilViewSlices
    {
        ID3D11DepthStencilView* m_view;
        uint32_t m_sliceMask;
    };

    // The read-only variants of a depth target's view.
    enum PReadOnlyView : uint32_t
    {
        PREADONLY_DEPTH = 0,
        PREADONLY_STENCIL = 1,
        PREADONLY_DEPTH_STENCIL = 2,
        PREADONLY_COUNT = 3,
    };

    // Depth kind 1 for the depth texel formats, else 0; the array count from
    // the target (target may be null: a colour target of one slice).
    PDX11RenderTargetData(PRenderInterface* owner, PRenderTarget* target);
    // releaseViews.
    ~PDX11RenderTargetData() override;

    // True for DEPTH16, DEPTH24, DEPTH32 and DEPTH32_STENCIL8.
    static bool isDepthFormat(int32_t texelFormat) { return texelFormat >= 28 && texelFormat <= 31; }

    bool isDepth() const { return m_depthKind != 0; }
    int32_t getDepthKind() const { return m_depthKind; }
    uint32_t getArrayCount() const { return m_arrayCount; }

    // The render-target view, or the depth-stencil view of a depth target.
    ID3D11View* getView() const { return m_view; }
    ID3D11RenderTargetView* getRenderTargetView() const
    {
        return m_depthKind == 0 ? static_cast<ID3D11RenderTargetView*>(m_view) : nullptr;
    }
    ID3D11DepthStencilView* getDepthStencilView() const
    {
        return m_depthKind != 0 ? static_cast<ID3D11DepthStencilView*>(m_view) : nullptr;
    }
    // Takes over the reference; the old main view is released.
    void setView(ID3D11View* view);
    ID3D11DepthStencilView* getReadOnlyView(PReadOnlyView which) const
    {
        return which < PREADONLY_COUNT ? m_readOnlyViews[which] : nullptr;
    }
    // Takes over the reference; the old view is released. An unknown index
    // releases the given view and keeps nothing.
    void setReadOnlyView(PReadOnlyView which, ID3D11DepthStencilView* view);

    // Appends a per-slice view (the reference is taken over).
    void addSlice(ID3D11DepthStencilView* view, uint32_t sliceMask);
    uint32_t getSliceCount() const { return m_slices.size(); }
    // The view whose mask equals sliceMask, or null.
    ID3D11DepthStencilView* findSlice(uint32_t sliceMask) const;
    // Releases the main view, the read-only views and every slice view.
    void releaseViews();

private:
    int32_t m_depthKind;
    uint32_t m_arrayCount;
    ID3D11View* m_view = nullptr;
    ID3D11DepthStencilView* m_readOnlyViews[PREADONLY_COUNT] = {};
    CommonCore::tvVector<PDepthStencilViewSlices> m_slices;
};

// The constant buffers of a shader instance, one per pass program and
// command list; owned.
class TV_EXPORT PShaderInstancePlatformData : public PPlatformData
{
public:
    using PPlatformData::PPlatformData;
    // Deletes the constant buffers.
    ~PShaderInstancePlatformData() override;

    // Takes over buffer; the one there before is deleted. The array grows
    // to index + 1 (new entries null).
    void setConstantBuffer(uint32_t index, PConstantBuffer* buffer);
    PConstantBuffer* getConstantBuffer(uint32_t index) const
    {
        return index < m_constantBuffers.size() ? m_constantBuffers[index] : nullptr;
    }
    uint32_t getConstantBufferCount() const { return m_constantBuffers.size(); }

private:
    // Ten cover the passes of nearly every shader without a heap array.
    CommonCore::tvBufferedVector<PConstantBuffer*, 10> m_constantBuffers;
};

class TV_EXPORT PDX11RenderInstanceData : public PShaderInstancePlatformData
{
public:
    // Where one vertex stream of the instance is read from.
    struct PStreamInfo
    {
        ID3D11Buffer* m_buffer = nullptr; // not owned (the block's or a transient buffer)
        uint64_t m_offset = 0;
        PDataBlock* m_block = nullptr; // null: the buffer is set from outside
        // Where the stream starts in its block's own vertex buffer: streams
        // of one block are interleaved, and expanded streams follow the
        // block's bytes (see getDX11VertexStream).
        uint32_t m_streamOffset = 0;
        uint16_t m_stride = 0;
        uint8_t m_changeCount = 0; // the block's change counter at the last update
    };

    using PShaderInstancePlatformData::PShaderInstancePlatformData;
    // Releases the input layouts.
    ~PDX11RenderInstanceData() override;

    // Render instances are many and short-lived: they come from one pool
    // shared by the process (created on first use when the device has not
    // made it); new answers null when the pool cannot grow. destroyPool
    // refuses while items are out (false).
    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return operator new(size); }
    static void operator delete(void* memory);
    static bool createPool();
    static bool destroyPool();
    static PFreeListThreadSafe* getPool() { return s_pool; }

    // Takes over layout; the old one at index is released. An index beyond
    // the array is reported, the layout released, and false answered.
    bool setPassInputLayout(uint32_t index, ID3D11InputLayout* layout);
    // Releases every layout and leaves n null entries.
    void resizeInputLayouts(uint32_t n);
    ID3D11InputLayout* getInputLayout(uint32_t index) const
    {
        return index < m_inputLayouts.size() ? m_inputLayouts[index] : nullptr;
    }
    uint32_t getInputLayoutCount() const { return m_inputLayouts.size(); }

    // Stream infos grow to index + 1. The entry restarts with no buffer,
    // the stream's block and where the stream lies in the block's vertex
    // buffer (stride and offset 0 when the block has no such stream or its
    // layout does not fit it); null clears it.
    void setStreamInfo(uint32_t index, const PRenderStream* stream);
    // For an entry that tracks a block: the buffer, offset and the block's
    // current change counter. Entries without a block are left alone.
    void updateStreamInfo(uint32_t index, ID3D11Buffer* buffer, uint64_t offset);
    // Where a draw reads stream index from now. An entry whose block changed
    // since it was cached takes the block's current buffer first, which
    // exists only once the block is uploaded. Command lists of one frame are
    // recorded on several workers and one instance is drawn by more than one
    // of them (its G-buffer and shadow passes), so the refresh and the read
    // are one section under the instance's lock. False: the entry tracks no
    // block or the block has no buffer yet.
    bool resolveStream(uint32_t index, ID3D11Buffer** buffer, uint32_t* stride, uint32_t* offset);
    const PStreamInfo* getStreamInfo(uint32_t index) const
    {
        return index < m_streamInfos.size() ? &m_streamInfos[index] : nullptr;
    }
    uint32_t getStreamInfoCount() const { return m_streamInfos.size(); }

private:
    // Enough for one block per pass of nearly every shader.
    CommonCore::tvBufferedVector<ID3D11InputLayout*, 10> m_inputLayouts;
    CommonCore::tvBufferedVector<PStreamInfo, 6> m_streamInfos;
    std::atomic<int32_t> m_streamLock{0}; // guards the cached buffers of m_streamInfos while drawing

    static PFreeListThreadSafe* s_pool;
    static std::atomic<int32_t> s_poolLock; // guards making and destroying the pool
};

} // namespace PSSG
