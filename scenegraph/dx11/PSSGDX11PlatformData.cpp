// PSSGDX11PlatformData.cpp
#include "scenegraph/dx11/PSSGDX11PlatformData.h"

#include "scenegraph/dx11/PSSGDX11BufferPreparation.h"
#include "scenegraph/dx11/PSSGDX11Formats.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGFreeList.h"
#include "scenegraph/os/PSSGSpinLock.h"
#include "scenegraph/render/PSSGConstantBuffer.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGDataBlock.h"
#include "scenegraph/renderdata/PSSGRenderStream.h"

namespace PSSG
{
namespace
{
// Takes over the caller's reference without an AddRef. Passing the object already in the slot
// releases nothing, since that would drop the reference the slot still needs.
template <class T>
void replaceReference(T*& slot, T* object)
{
    if (slot != nullptr && slot != object)
        slot->Release();
    slot = object;
}

template <class T>
void releaseReference(T*& slot)
{
    if (slot != nullptr)
        slot->Release();
    slot = nullptr;
}

// Bytes of one mip level of a (block-compressed or plain) format.
uint64_t levelBytes(uint32_t format, uint32_t width, uint32_t height, uint32_t depth)
{
    if (isDXGIBlockCompressed(format))
    {
        // Block formats store 4 by 4 texel blocks, so both sides round up. A 10 by 6 level with
        // 8-byte blocks has 3 by 2 blocks, which is 48 bytes, and a 1 by 1 level still takes one
        // whole block. Widening first keeps the products out of 32-bit overflow.
        const uint64_t blocksWide = (uint64_t(width) + 3) / 4;
        const uint64_t blocksHigh = (uint64_t(height) + 3) / 4;
        return blocksWide * blocksHigh * getDXGIElementBytes(format) * depth;
    }
    // Each row is rounded up to whole bytes before it is multiplied by the height: 3 texels of 32
    // bits give (96 + 7) / 8 = 12 bytes, and 5 texels of 1 bit give 1.
    return (uint64_t(width) * getDXGIBitsPerPixel(format) + 7) / 8 * height * depth;
}

// Follows the D3D mip rule of rounding down but never below 1: 5, 2, 1, 1. A long, thin texture
// keeps a side of 1 until its last level.
uint32_t halve(uint32_t size) { return size > 1 ? size / 2 : 1; }

// The pool grows by this many items at a time: one growth covers the
// render instances of a typical level section.
constexpr int32_t c_renderInstancePoolGrowth = 1122;
} // namespace

// ---- Buffers ------------------------------------------------------------

PDX11BufferData::~PDX11BufferData()
{
    releaseReference(m_buffer);
    setMemorySize(0);
}

// Takes over the caller's reference. The size comes from the buffer's own description, so it is
// what the device really created; null empties the slot and sets the size to 0.
void PDX11BufferData::setBuffer(ID3D11Buffer* buffer)
{
    replaceReference(m_buffer, buffer);
    uint64_t bytes = 0;
    if (buffer != nullptr)
    {
        D3D11_BUFFER_DESC desc{};
        buffer->GetDesc(&desc);
        bytes = desc.ByteWidth;
    }
    setMemorySize(bytes);
}

// ---- Samplers -----------------------------------------------------------

PDX11SamplerData::~PDX11SamplerData() { releaseReference(m_samplerState); }

void PDX11SamplerData::setSamplerState(ID3D11SamplerState* state) { replaceReference(m_samplerState, state); }

// ---- Textures -----------------------------------------------------------

PDX11TextureData::PDX11TextureData(PRenderInterface* owner, PTexture* texture)
    : PPlatformData(owner, texture), m_dimension(PDIMENSION_2D), m_usage(c_usageShaderResource)
{
    // Without a texture, the values from the initializer list stand: a 2D texture read by shaders.
    if (texture != nullptr)
    {
        m_dimension = computeDimension(*texture);
        m_usage = computeUsage(*texture);
    }
}

PDX11TextureData::~PDX11TextureData() { releaseResources(); }

PDX11TextureData::PDimension PDX11TextureData::computeDimension(const PTexture& texture)
{
    // The order decides: array and cube types are recognised before the depth attribute is looked
    // at, so an array texture with a depth above 0 is still an array. A plain texture becomes a
    // volume through its depth attribute alone.
    if (texture.isTypeOf(&PArrayTexture::s_element))
        return PDIMENSION_2D_ARRAY;
    if (texture.isTypeOf(&PCubeMapTexture::s_element))
        return PDIMENSION_CUBE;
    if (texture.isTypeOf(&PTexture3D::s_element) || texture.getDepthAttribute() > 0)
        return PDIMENSION_VOLUME;
    return PDIMENSION_2D;
}

uint8_t PDX11TextureData::computeUsage(const PTexture& texture)
{
    uint8_t usage = c_usageShaderResource;
    // This assigns the whole value, so the bind flags have to be added after it. A colour render
    // target with the unordered-access flag ends with three uses: shader resource, render target
    // and unordered access.
    if (texture.isRenderTargetTexture())
        usage = PDX11RenderTargetData::isDepthFormat(texture.getTexelFormat())
                    ? uint8_t(c_usageShaderResource | c_usageDepthStencil)
                    : uint8_t(c_usageShaderResource | c_usageRenderTarget);
    const uint8_t bind = texture.getBindFlags();
    if ((bind & PRenderDeviceBound::c_bindUnorderedAccess) != 0)
        usage |= c_usageUnorderedAccess;
    if ((bind & PRenderDeviceBound::c_bindDynamic) != 0)
        usage |= c_usageDynamic;
    return usage;
}

uint64_t PDX11TextureData::computeResourceSize(ID3D11Resource* resource)
{
    if (resource == nullptr)
        return 0;
    // The resource is asked for its type before any cast, because the static_casts below are valid
    // only for the matching interface.
    D3D11_RESOURCE_DIMENSION type = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    resource->GetType(&type);
    uint64_t bytes = 0;
    if (type == D3D11_RESOURCE_DIMENSION_BUFFER)
    {
        D3D11_BUFFER_DESC desc{};
        static_cast<ID3D11Buffer*>(resource)->GetDesc(&desc);
        bytes = desc.ByteWidth;
    }
    else if (type == D3D11_RESOURCE_DIMENSION_TEXTURE2D)
    {
        D3D11_TEXTURE2D_DESC desc{};
        static_cast<ID3D11Texture2D*>(resource)->GetDesc(&desc);
        uint32_t width = desc.Width;
        uint32_t height = desc.Height;
        // Adds up one array slice. For 4 by 4 texels of 32 bits with three levels that is 64 + 16
        // + 4 = 84 bytes.
        for (uint32_t level = 0; level < desc.MipLevels; ++level, width = halve(width), height = halve(height))
            bytes += levelBytes(desc.Format, width, height, 1);
        // Every slice has the full mip chain, and D3D11 counts the faces of a cube as slices: 84
        // bytes become 504 for one cube.
        bytes *= desc.ArraySize;
    }
    else if (type == D3D11_RESOURCE_DIMENSION_TEXTURE3D)
    {
        D3D11_TEXTURE3D_DESC desc{};
        static_cast<ID3D11Texture3D*>(resource)->GetDesc(&desc);
        uint32_t width = desc.Width;
        uint32_t height = desc.Height;
        uint32_t depth = desc.Depth;
        // Depth halves with each level too, unlike the slice count of an array. A volume of 4 by 4
        // by 4 texels of 32 bits with three levels takes 256 + 32 + 4 = 292 bytes.
        for (uint32_t level = 0; level < desc.MipLevels;
             ++level, width = halve(width), height = halve(height), depth = halve(depth))
            bytes += levelBytes(desc.Format, width, height, depth);
    }
    // Still 0 for a type not handled above, such as a 1D texture.
    return bytes;
}

// Takes over the caller's reference and measures the new resource. The views are not touched: they
// go on referring to the old resource until they are set again or released.
void PDX11TextureData::setResource(ID3D11Resource* resource)
{
    replaceReference(m_resource, resource);
    setMemorySize(computeResourceSize(resource));
}

ID3D11Resource* PDX11TextureData::getResource() const
{
    // Relies on the order of the PDimension values: a dimension past PDIMENSION_2D_ARRAY gives
    // null even while a resource is held.
    return m_dimension <= PDIMENSION_2D_ARRAY ? m_resource : nullptr;
}

void PDX11TextureData::setShaderResourceView(ID3D11ShaderResourceView* view)
{
    replaceReference(m_shaderResourceView, view);
}

void PDX11TextureData::setUnorderedAccessView(ID3D11UnorderedAccessView* view)
{
    replaceReference(m_unorderedAccessView, view);
}

// Nulls every pointer it releases, so the destructor can run it again after an earlier call
// without releasing twice.
void PDX11TextureData::releaseResources()
{
    releaseReference(m_shaderResourceView);
    releaseReference(m_unorderedAccessView);
    releaseReference(m_resource);
    setMemorySize(0);
}

// ---- Render targets -----------------------------------------------------

PDX11RenderTargetData::PDX11RenderTargetData(PRenderInterface* owner, PRenderTarget* target)
    : PPlatformData(owner, target), m_depthKind(0), m_arrayCount(1)
{
    // A null target leaves the initial values: no depth format and one array slice.
    if (target != nullptr)
    {
        m_depthKind = isDepthFormat(target->getTexelFormat()) ? 1 : 0;
        m_arrayCount = target->getArraySize();
    }
}

PDX11RenderTargetData::~PDX11RenderTargetData() { releaseViews(); }

void PDX11RenderTargetData::setView(ID3D11View* view) { replaceReference(m_view, view); }

void PDX11RenderTargetData::setReadOnlyView(PReadOnlyView which, ID3D11DepthStencilView* view)
{
    // The reference is handed over even when the index is refused, so it is released here. A
    // caller must not release the view itself after either outcome.
    if (which >= PREADONLY_COUNT)
    {
        if (view != nullptr)
            view->Release();
        return;
    }
    replaceReference(m_readOnlyViews[which], view);
}

void PDX11RenderTargetData::addSlice(ID3D11DepthStencilView* view, uint32_t sliceMask)
{
    // Grows ahead of the push: an empty list goes to 8 entries, then 16, then 32, so adding views
    // one at a time seldom reallocates.
    if (m_slices.size() == m_slices.capacity())
        m_slices.reserve(m_slices.capacity() < 4 ? 8 : m_slices.capacity() * 2);
    m_slices.push_back(PDepthStencilViewSlices{view, sliceMask});
}

ID3D11DepthStencilView* PDX11RenderTargetData::findSlice(uint32_t sliceMask) const
{
    // The mask must match exactly: a view added for mask 3 is not found when asking for mask 1.
    // addSlice does not look for duplicates, so of two views with one mask the first added is
    // returned. The list keeps the reference.
    for (const PDepthStencilViewSlices& slice : m_slices)
        if (slice.m_sliceMask == sliceMask)
            return slice.m_view;
    return nullptr;
}

void PDX11RenderTargetData::releaseViews()
{
    releaseReference(m_view);
    for (ID3D11DepthStencilView*& view : m_readOnlyViews)
        releaseReference(view);
    // The entries hold plain pointers, so each view has to be released before the list itself is
    // destroyed.
    for (PDepthStencilViewSlices& slice : m_slices)
        releaseReference(slice.m_view);
    m_slices.destroy();
}

// ---- Shader and render instances ----------------------------------------

PShaderInstancePlatformData::~PShaderInstancePlatformData()
{
    // The instance data owns its constant buffers; unused entries are null, which delete ignores.
    for (PConstantBuffer* buffer : m_constantBuffers)
        delete buffer;
}

void PShaderInstancePlatformData::setConstantBuffer(uint32_t index, PConstantBuffer* buffer)
{
    if (index >= m_constantBuffers.size())
        m_constantBuffers.resize(index + 1);
    // Setting the same buffer again must not delete it, because the entry goes on pointing to it.
    if (m_constantBuffers[index] != buffer)
        delete m_constantBuffers[index];
    m_constantBuffers[index] = buffer;
}

// One pool serves all render instance data. It is made at the first allocation, and s_poolLock
// guards its creation and destruction.
PFreeListThreadSafe* PDX11RenderInstanceData::s_pool = nullptr;
std::atomic<int32_t> PDX11RenderInstanceData::s_poolLock{0};

PDX11RenderInstanceData::~PDX11RenderInstanceData()
{
    // Only the input layouts are owned. The buffers in the stream infos are borrowed pointers for
    // which no reference was taken, so they are not released.
    for (ID3D11InputLayout*& layout : m_inputLayouts)
        releaseReference(layout);
}

// Runs at every allocation and does nothing once the pool exists. Testing under the lock keeps two
// threads from each making a pool, with one of them lost.
bool PDX11RenderInstanceData::createPool()
{
    spinLock(s_poolLock);
    if (s_pool == nullptr)
        s_pool = new PFreeListThreadSafe(int32_t(sizeof(PDX11RenderInstanceData)), c_renderInstancePoolGrowth,
                                         "PDX11RenderInstanceData", 0);
    const bool made = s_pool != nullptr;
    spinUnlock(s_poolLock);
    return made;
}

bool PDX11RenderInstanceData::destroyPool()
{
    spinLock(s_poolLock);
    bool destroyed = true;
    // Items in use live in the pool's memory, and their later delete must still find the pool, so
    // it is kept and false returned. A pool that was never made counts as destroyed.
    if (s_pool != nullptr && s_pool->getInUseCount() != 0)
    {
        PError::setLastError("PDX11RenderInstanceData pool still has %d items in use; it is kept",
                             s_pool->getInUseCount());
        destroyed = false;
    }
    else
    {
        delete s_pool;
        s_pool = nullptr;
    }
    spinUnlock(s_poolLock);
    return destroyed;
}

void* PDX11RenderInstanceData::operator new(size_t size) noexcept
{
    // The pool's items have one fixed size, so a larger derived class gets null. Because this
    // operator is noexcept, a null result makes the new expression yield null without running the
    // constructor; callers have to test for it.
    if (size != sizeof(PDX11RenderInstanceData) || !createPool())
        return nullptr;
    return s_pool->allocate();
}

void PDX11RenderInstanceData::operator delete(void* memory)
{
    if (memory != nullptr && s_pool != nullptr)
        s_pool->free(memory);
}

bool PDX11RenderInstanceData::setPassInputLayout(uint32_t index, ID3D11InputLayout* layout)
{
    // The table does not grow here, unlike the stream infos: resizeInputLayouts fixes the number
    // of passes beforehand. As with the other setters, the layout's reference is taken over, so a
    // refused one is released.
    if (index >= m_inputLayouts.size())
    {
        PError::setLastError("Input layout %u is beyond the %u passes of a render instance", index,
                             m_inputLayouts.size());
        if (layout != nullptr)
            layout->Release();
        return false;
    }
    replaceReference(m_inputLayouts[index], layout);
    return true;
}

void PDX11RenderInstanceData::resizeInputLayouts(uint32_t n)
{
    // All layouts go, even when n is unchanged, so every pass needs its layout set again after
    // this call.
    for (ID3D11InputLayout*& layout : m_inputLayouts)
        releaseReference(layout);
    m_inputLayouts.resize(n);
    // setPassInputLayout releases whatever an entry holds, so each one has to start out null.
    for (ID3D11InputLayout*& layout : m_inputLayouts)
        layout = nullptr;
}

void PDX11RenderInstanceData::setStreamInfo(uint32_t index, const PRenderStream* stream)
{
    if (index >= m_streamInfos.size())
        m_streamInfos.resize(index + 1);
    // A fresh record replaces the old one completely, so a buffer cached for an earlier stream
    // cannot be taken for this one.
    PStreamInfo info;
    if (stream != nullptr)
    {
        info.m_block = stream->getDataBlock();
        PDX11VertexStream layout;
        // The sub-stream is tested for a negative value before the cast, which would turn -1 into
        // a huge index. If the layout cannot be had, the block is still recorded but no stride or
        // offset is taken from it.
        if (info.m_block != nullptr && stream->getSubStream() >= 0 &&
            getDX11VertexStream(*info.m_block, uint32_t(stream->getSubStream()), &layout))
        {
            info.m_stride = uint16_t(layout.m_stride);
            info.m_streamOffset = layout.m_offset;
        }
    }
    m_streamInfos[index] = info;
}

void PDX11RenderInstanceData::updateStreamInfo(uint32_t index, ID3D11Buffer* buffer, uint64_t offset)
{
    spinLock(m_streamLock);
    if (index < m_streamInfos.size() && m_streamInfos[index].m_block != nullptr)
    {
        PStreamInfo& info = m_streamInfos[index];
        info.m_buffer = buffer;
        info.m_offset = offset;
        // Remembers which state of the block the buffer belongs to. If the counter was 7 here and
        // a change makes it 8, resolveStream no longer accepts this buffer and looks at the block
        // again.
        info.m_changeCount = info.m_block->getChangeCounter();
    }
    spinUnlock(m_streamLock);
}

// Answers from the cached buffer when it is current, else from the block's own buffer, which it
// then caches. The lock covers the whole lookup, as lists recording on other threads may resolve
// the same instance. On false the outputs are not written, so the caller's initial values remain.
bool PDX11RenderInstanceData::resolveStream(uint32_t index, ID3D11Buffer** buffer, uint32_t* stride, uint32_t* offset)
{
    spinLock(m_streamLock);
    bool resolved = false;
    if (index < m_streamInfos.size() && m_streamInfos[index].m_block != nullptr)
    {
        PStreamInfo& info = m_streamInfos[index];
        const PDataBlock* block = info.m_block;
        resolved = info.m_buffer != nullptr && info.m_changeCount == block->getChangeCounter();
        if (!resolved)
        {
            const auto* blockData = dynamic_cast<const PDX11DataBlockData*>(block->getPlatformData());
            // A dirty block has changes that its device buffer may not hold yet, so the stream is
            // refused rather than drawn with old contents.
            if (block->getDirtyFlags() == 0 && blockData != nullptr && blockData->getBuffer() != nullptr)
            {
                info.m_buffer = blockData->getBuffer();
                // The cached offset may belong to a buffer given to updateStreamInfo, so the
                // stream's own offset within the block has to come back together with the block's
                // buffer.
                info.m_offset = info.m_streamOffset;
                info.m_changeCount = block->getChangeCounter();
                resolved = true;
            }
        }
        if (resolved)
        {
            *buffer = info.m_buffer;
            *stride = info.m_stride;
            *offset = uint32_t(info.m_offset);
        }
    }
    // The only way out, so the lock is given back whether or not the stream was resolved. A return
    // added above would leave it held.
    spinUnlock(m_streamLock);
    return resolved;
}

} // namespace PSSG
