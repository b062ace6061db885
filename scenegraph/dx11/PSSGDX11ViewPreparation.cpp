// PSSGDX11ViewPreparation.cpp
#include "scenegraph/dx11/PSSGDX11ViewPreparation.h"

#include "scenegraph/dx11/PSSGDX11BufferPreparation.h"
#include "scenegraph/dx11/PSSGDX11CommandList.h"
#include "scenegraph/dx11/PSSGDX11Formats.h"
#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/dx11/PSSGDX11Sampler.h"
#include "scenegraph/dx11/PSSGDX11Texture.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGSampler.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/render/PSSGTextureStreamingManager.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

namespace PSSG
{
namespace
{
using Bound = PRenderDeviceBound;
using TextureData = PDX11TextureData;

// Array views of a depth target cover at most the 32 slices of a mask.
constexpr uint32_t c_maskSlices = 32;
// The longest name formatDX11SliceViewName builds is 29 characters of prefix, 8 hex digits and the
// terminator, 38 bytes, so 64 never cuts one short.
constexpr size_t c_debugNameBytes = 64;

// Gives an empty string for a null object as well as for a null name, because the result goes
// straight into %s, where a null pointer is undefined behaviour.
const char* nameOf(const PObject* object)
{
    return object != nullptr && object->getName() != nullptr ? object->getName() : "";
}

// Clears flags without the counter and raises it once, whatever was set.
void clearAndCount(Bound& object, uint32_t flags)
{
    // The complement is computed in 32 bits, hence the cast back to the 8 bits the flags are
    // stored in.
    object.setDirtyFlags(uint8_t(object.getDirtyFlags() & ~flags));
    object.advanceChangeCounter();
}

// The three bind methods test this before anything else, so an out-of-range stage is reported and
// never reaches the state cache.
bool isStageValid(PDX11ShaderStage stage) { return stage < PDX11_STAGE_COUNT; }

// The texture level that device level 0 holds.
uint32_t firstDeviceLevel(const PTexture& texture, uint32_t levels)
{
    // Example: a texture with 10 levels of which 7 are on the device gives 3, so device level 0
    // holds texture level 3. A mip count of 0 counts as 1. levels must not exceed the mip count,
    // or the unsigned subtraction wraps.
    return std::max(1u, texture.getMipCount()) - levels;
}

// A depth-stencil view over one slice range (or the whole 2D texture).
D3D11_DEPTH_STENCIL_VIEW_DESC depthViewDesc(uint32_t format, uint32_t flags, uint32_t slices, uint32_t firstSlice,
                                            uint32_t sliceCount)
{
    D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT(format);
    desc.Flags = flags;
    // An array size of 0 means a plain 2D texture. A size of 1 is still an array and needs the
    // array view shape, though it has a single slice.
    if (slices == 0)
    {
        desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        desc.Texture2D.MipSlice = 0;
    }
    else
    {
        desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DARRAY;
        desc.Texture2DArray = {0, firstSlice, sliceCount};
    }
    return desc;
}

// Makes the views of a render target on resource; false (reported) when
// the device refuses one (the views made so far stay in data).
bool createTargetViews(PDX11RenderDevice& device, PRenderTarget& target, PDX11RenderTargetData& data,
                       ID3D11Resource* resource)
{
    const uint32_t format = getDXGITexelFormats(target.getTexelFormat()).m_targetView;
    const uint32_t slices = target.getArraySize();
    // 0 is DXGI_FORMAT_UNKNOWN; here it marks a texel format that has no target view, so the
    // target is rejected before the device is asked.
    if (format == 0)
    {
        PError::setLastError("Render target \"%s\": texel format %d cannot be drawn into", nameOf(&target),
                             int32_t(target.getTexelFormat()));
        return false;
    }
    // Returns false every time, so a caller can report the refusal and leave in one return
    // statement.
    auto refused = [&](const char* view)
    {
        PError::setLastError("Render target \"%s\": the device refused its %s", nameOf(&target), view);
        return false;
    };
    if (!data.isDepth())
    {
        D3D11_RENDER_TARGET_VIEW_DESC desc{};
        desc.Format = DXGI_FORMAT(format);
        if (slices == 0)
        {
            desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
            desc.Texture2D.MipSlice = 0;
        }
        else
        {
            desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
            desc.Texture2DArray = {0, 0, slices};
        }
        ID3D11RenderTargetView* view = device.createRenderTargetView(resource, &desc, "RenderTargetView");
        if (view == nullptr)
            return refused("RenderTargetView");
        setDX11DebugName(view, "RenderTargetView");
        // From here data holds the view. The caller drops it, along with the others, through
        // releaseViews.
        data.setView(view);
        return true;
    }

    // Read-only depth-stencil views need feature level 11_0; below it the
    // three variants are plain views.
    const bool readOnly = device.getFeatureLevel() >= D3D_FEATURE_LEVEL_11_0;
    // The read-only stencil flag is set only for formats that have a stencil part. For a
    // depth-only format the full read-only view therefore carries just the depth flag, and the
    // stencil read-only view is a plain one.
    const bool stencil = hasDX11StencilFormat(target.getTexelFormat());
    const uint32_t readOnlyDepth = readOnly ? uint32_t(D3D11_DSV_READ_ONLY_DEPTH) : 0u;
    const uint32_t readOnlyStencil = readOnly && stencil ? uint32_t(D3D11_DSV_READ_ONLY_STENCIL) : 0u;
    const uint32_t allSlices = 0xFFFFFFFFu;
    // The trailing zero count of a full mask is 0, so the main view and its read-only variants
    // start at slice 0.
    const uint32_t firstSlice = uint32_t(std::countr_zero(allSlices));
    // With 48 slices these views cover slices 0 to 31; the later ones are reached only through the
    // single-slice views made below. For a plain 2D target this is 0, which depthViewDesc ignores.
    const uint32_t sliceCount = std::min(c_maskSlices, slices);
    struct PViewKind
    {
        const char* m_name;
        uint32_t m_flags;
        int32_t m_readOnly; // PDX11RenderTargetData::PReadOnlyView, or -1 for the main view
    };
    // The four views share format and slice range and differ only in flags. A read-only view lets
    // the same depth texture be bound for drawing and sampled by a shader at the same time.
    const PViewKind kinds[] = {
        {"DepthStencilView", 0, -1},
        {"DepthStencilViewFullReadOnly", readOnlyDepth | readOnlyStencil,
         PDX11RenderTargetData::PREADONLY_DEPTH_STENCIL},
        {"DepthStencilViewDepthReadOnly", readOnlyDepth, PDX11RenderTargetData::PREADONLY_DEPTH},
        {"DepthStencilViewStencilReadOnly", readOnlyStencil, PDX11RenderTargetData::PREADONLY_STENCIL},
    };
    // A refusal part way leaves the earlier views in data; prepareRenderTarget then releases the
    // whole set, so a target is not left with some of its views.
    for (const PViewKind& kind : kinds)
    {
        const D3D11_DEPTH_STENCIL_VIEW_DESC desc = depthViewDesc(format, kind.m_flags, slices, firstSlice, sliceCount);
        ID3D11DepthStencilView* view = device.createDepthStencilView(resource, &desc, kind.m_name);
        if (view == nullptr)
            return refused(kind.m_name);
        setDX11DebugName(view, kind.m_name);
        if (kind.m_readOnly < 0)
            data.setView(view);
        else
            data.setReadOnlyView(PDX11RenderTargetData::PReadOnlyView(kind.m_readOnly), view);
    }
    // A single slice needs no view of its own, since the main views already cover exactly that
    // slice.
    if (slices > 1)
    {
        for (uint32_t k = 0; k < slices; ++k)
        {
            // One bit per slice, starting again after 32: slice 4 gets 0x10, while slice 35 gets
            // 0x8, the same mask as slice 3.
            const uint32_t mask = std::rotl(1u, int(k % c_maskSlices));
            // The per-slice views write depth but treat stencil as read-only where the format and
            // feature level allow it. Each covers one slice, starting at k.
            const D3D11_DEPTH_STENCIL_VIEW_DESC desc = depthViewDesc(format, readOnlyStencil, slices, k, 1);
            char name[c_debugNameBytes];
            formatDX11SliceViewName(mask, name, sizeof(name));
            ID3D11DepthStencilView* view = device.createDepthStencilView(resource, &desc, name);
            if (view == nullptr)
                return refused(name);
            setDX11DebugName(view, name);
            data.addSlice(view, mask);
        }
    }
    return true;
}

// The shader-resource and unordered-access views the texture's usage asks
// for; false (reported) when the device refuses one.
bool createTextureViews(PDX11RenderDevice& device, PTexture& texture, TextureData& data)
{
    ID3D11Resource* resource = data.getResource();
    const uint32_t dimension = data.getDimension();
    // Works from the usage stored in data, not from the texture's bind flags, so prepareTexture
    // has to store the usage and the resource before it calls this.
    if ((data.getUsage() & TextureData::c_usageShaderResource) != 0)
    {
        const D3D11_SHADER_RESOURCE_VIEW_DESC desc = describeShaderResourceView(texture, dimension);
        ID3D11ShaderResourceView* view = device.createShaderResourceView(resource, &desc);
        if (view == nullptr)
        {
            PError::setLastError("Texture \"%s\": the device refused its shader-resource view", nameOf(&texture));
            return false;
        }
        setDX11DebugName(view, "ShaderResourceView");
        data.setShaderResourceView(view);
    }
    // No unordered-access view shape covers a whole volume or cube map.
    if ((data.getUsage() & TextureData::c_usageUnorderedAccess) != 0 && dimension != TextureData::PDIMENSION_VOLUME &&
        dimension != TextureData::PDIMENSION_CUBE)
    {
        const D3D11_UNORDERED_ACCESS_VIEW_DESC desc = describeUnorderedAccessView(texture, dimension);
        ID3D11UnorderedAccessView* view = device.createUnorderedAccessView(resource, &desc);
        if (view == nullptr)
        {
            PError::setLastError("Texture \"%s\": the device refused its unordered-access view", nameOf(&texture));
            return false;
        }
        setDX11DebugName(view, "UnorderedAccessView");
        data.setUnorderedAccessView(view);
    }
    return true;
}

// Whether slice, a texture of an array, can be copied level by level into
// the array's face: it is on the device, clean and of the array's shape.
bool canCopySlice(const PTexture& array, PTexture& slice, uint32_t levels)
{
    // Platform data of another type casts to null, which makes the slice count as not copyable
    // instead of being misread.
    const auto* data = dynamic_cast<const TextureData*>(slice.getPlatformData());
    // Any dirty flag means the device copy may lag behind the slice's data, so such a slice is
    // written from memory instead. Level counts are compared as they are on the device, because
    // the copy works on device levels, and the source must be plain 2D because it is read at face
    // 0.
    return slice.getDirtyFlags() == 0 && data != nullptr && data->getResource() != nullptr &&
           slice.getWidth() == array.getWidth() && slice.getHeight() == array.getHeight() &&
           slice.getTexelFormat() == array.getTexelFormat() && getDeviceLevelCount(slice) == levels &&
           data->getDimension() == TextureData::PDIMENSION_2D;
}
// Writes the dirty levels of face from the slice texture's own data: what
// an array without data of its own uploads for a slice not yet on the
// device (setSlice keeps every slice of the array's shape).
PResult uploadSliceData(ID3D11DeviceContext* context, ID3D11Resource* resource, const PTexture& array, PTexture& slice,
                        uint32_t face, uint32_t levels, uint32_t budget, bool runtimeOffset)
{
    // The slice's levels are read with the array's pitches and level count:
    // an array reshaped after its slices were set would read past the end
    // of a smaller slice.
    if (slice.getWidth() != array.getWidth() || slice.getHeight() != array.getHeight() ||
        slice.getTexelFormat() != array.getTexelFormat() || slice.getMipCount() != array.getMipCount())
    {
        PError::setLastError(
            "Array texture \"%s\": slice %u (\"%s\", %ux%u, %u levels) has another shape than the array "
            "(%ux%u, %u levels)",
            nameOf(&array), face, nameOf(&slice), slice.getWidth(), slice.getHeight(), slice.getMipCount(),
            array.getWidth(), array.getHeight(), array.getMipCount());
        return PE_RESULT_INVALID_ARGUMENT;
    }
    // low and high bound a half-open range of device levels. The range comes from the array's
    // dirty state, not the slice's, since it is the array's resource that is being brought up to
    // date.
    uint32_t low = 0;
    uint32_t high = 0;
    getDirtyLevels(array, face, levels, budget, low, high);
    const uint32_t first = firstDeviceLevel(array, levels);
    const PDX11SubresourceWriter writer(context, resource, getDXGITexelFormats(array.getTexelFormat()).m_resource,
                                        runtimeOffset);
    for (uint32_t l = low; l < high; ++l)
    {
        // Device level l holds texture level first + l, so the source pointer, row pitch and slice
        // pitch all take the offset level, while the destination takes l.
        const uint8_t* source = slice.getLevelData(first + l);
        if (source == nullptr)
            break;
        const PResult result =
            writer.writeSubresource(l, face, levels, source, uint32_t(getLevelRowBytes(array, first + l)),
                                    uint32_t(getLevelSliceBytes(array, first + l)), nullptr);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}
} // namespace

// ---- Helpers ----------------------------------------------------------------------

bool hasDX11StencilFormat(int32_t texelFormat)
{
    // Despite its name, the DEPTH24 format counts as having stencil. The answer decides whether
    // createTargetViews may ask for read-only stencil.
    return texelFormat == PTexture::PE_TEXEL_FORMAT_DEPTH24 ||
           texelFormat == PTexture::PE_TEXEL_FORMAT_DEPTH32_STENCIL8;
}

int32_t formatDX11SliceViewName(uint32_t sliceMask, char* out, size_t size)
{
    // The mask is printed in hex without padding: slice 4, mask 0x10, ends in "_10". Returns what
    // snprintf returns, the length the full name needs, even when the buffer is too small.
    return std::snprintf(out, size, "DepthStencilViewStencilSlice_%x", sliceMask);
}

uint32_t getDX11TextureFaceCount(const PTexture& texture)
{
    // Works the dimension out from the texture itself, so the count is available before any device
    // resource exists.
    return getDeviceSliceCount(texture, TextureData::computeDimension(texture));
}

PDX11FaceRange getDX11UploadFaces(const PTexture& texture, uint32_t budget)
{
    // getDeviceLevelCount keeps the first level below the mip count, so
    // there is always at least one level per face to divide by.
    const uint32_t levels = std::max(1u, getDeviceLevelCount(texture));
    const PDX11DirtySlices slices = getDirtySlices(texture, levels, budget);
    const uint32_t faces = getDX11TextureFaceCount(texture);
    PDX11FaceRange range;
    // Both ends are clamped, so the range never passes the last face: a dirty range of 4 to 9 on 6
    // faces becomes 4 to 6, and one of 8 to 9 becomes 6 to 6, which is empty and uploads nothing.
    range.m_first = std::min(slices.m_first, faces);
    range.m_end = std::min(slices.m_end, faces);
    return range;
}

// ---- Render targets ---------------------------------------------------------------

bool PDX11CommandList::prepareRenderTarget(PRenderTarget* target, const PPlatformDataRequest& request)
{
    // On failure the method returns false without clearing the create flag, so the target still
    // counts as not created.
    auto* data = getDX11PlatformData<PDX11RenderTargetData>(target);
    if (data == nullptr)
        return false;
    if (isDX11Requested(request, *target, Bound::c_dirtyCreate))
    {
        // The old views refer to the previous device texture, so they go first. A target of zero
        // size then ends up with no views and is still reported as prepared.
        data->releaseViews();
        if (target->getWidth() == 0 || target->getHeight() == 0)
        {
            target->clearDirty(Bound::c_dirtyCreateAndUpload);
        }
        else
        {
            // The views are made on the target's device texture, which is
            // made first when it is not there yet.
            PTexture* texture = target->getTexture();
            // Asks for creation and upload with -1 levels, which prepareTexture reads as no limit,
            // so the texture is complete before views are made on it.
            const PPlatformDataRequest full{Bound::c_dirtyCreateAndUpload, -1};
            auto* textureData =
                texture != nullptr ? dynamic_cast<TextureData*>(getPlatformData(texture, full)) : nullptr;
            ID3D11Resource* resource = textureData != nullptr ? textureData->getResource() : nullptr;
            if (resource == nullptr || m_device == nullptr)
            {
                PError::setLastError("Render target \"%s\": its texture has no device texture to view", nameOf(target));
                return false;
            }
            if (!createTargetViews(*m_device, *target, *data, resource))
            {
                data->releaseViews();
                return false;
            }
            target->clearDirty(Bound::c_dirtyCreate);
        }
    }
    // Runs on each successful call, even when no views were rebuilt. The target has nothing of its
    // own to upload, so both flags are simply dropped.
    clearAndCount(*target, Bound::c_dirtyUpload | Bound::c_dirtyRebind);
    return true;
}

// ---- Samplers -----------------------------------------------------------------------

bool PDX11CommandList::prepareSampler(PSampler* sampler, const PPlatformDataRequest& request)
{
    auto* data = getDX11PlatformData<PDX11SamplerData>(sampler);
    if (data == nullptr)
        return false;
    if (isDX11Requested(request, *sampler, Bound::c_dirtyCreate))
    {
        // The old state is dropped before the new one is requested, so a refusal leaves the
        // sampler without a state rather than with an outdated one. The create flag then stays
        // set.
        data->setSamplerState(nullptr);
        // Unknown filters and address modes fall back to point sampling and
        // wrapping rather than making no sampler.
        const D3D11_SAMPLER_DESC desc = describeSampler(*sampler);
        ID3D11SamplerState* state = m_device != nullptr ? m_device->createSamplerState(&desc) : nullptr;
        if (state == nullptr)
        {
            PError::setLastError("Sampler \"%s\": the device refused its sampler state", nameOf(sampler));
            return false;
        }
        data->setSamplerState(state);
        clearAndCount(*sampler, Bound::c_dirtyCreate);
    }
    clearAndCount(*sampler, Bound::c_dirtyUpload | Bound::c_dirtyRebind);
    return true;
}

// ---- Textures -----------------------------------------------------------------------

bool PDX11CommandList::prepareTexture(PTexture* texture, const PPlatformDataRequest& request)
{
    // Works in three stages: decide whether the resource must be made again, make it with its
    // views, then upload the dirty levels face by face. A false return leaves the flags of the
    // unfinished stage set.
    auto* data = getDX11PlatformData<TextureData>(texture);
    if (data == nullptr)
        return false;
    if (m_device == nullptr)
        return false;
    const uint32_t mask = uint32_t(request.m_dirtyMask);
    // A negative level count means no limit. The same budget goes to the uploads and to the final
    // clearDirty, and the two have to agree on which levels are done.
    const uint32_t budget = request.m_levelCount < 0 ? PTextureDirtyRange::c_all : uint32_t(request.m_levelCount);
    const uint8_t bindFlags = texture->getBindFlags();
    const bool unorderedAccess = (bindFlags & Bound::c_bindUnorderedAccess) != 0;
    const bool dynamic = (bindFlags & Bound::c_bindDynamic) != 0;
    const bool renderTarget = texture->isRenderTargetTexture();
    const int32_t uploadMode = m_device->getTextureUploadMode();
    // Creating the texture with its contents replaces the separate upload, so it is allowed only
    // when the request covers exactly creation and upload, and only for plain textures in upload
    // mode 0.
    const bool allowInitial =
        mask == Bound::c_dirtyCreateAndUpload && !unorderedAccess && !dynamic && !renderTarget && uploadMode == 0;

    if ((mask & Bound::c_dirtyCreate) != 0)
    {
        // Usage is fixed when a D3D11 resource is created. If the bind flags have changed since
        // the usage was recorded, the resource has to be made again.
        const bool usageUnordered = (data->getUsage() & TextureData::c_usageUnorderedAccess) != 0;
        const bool usageDynamic = (data->getUsage() & TextureData::c_usageDynamic) != 0;
        // The second case covers a texture whose only pending work is an upload: when initial data
        // is allowed, it is recreated with its contents instead of being written level by level.
        if (unorderedAccess != usageUnordered || dynamic != usageDynamic ||
            (texture->getDirtyFlags() == Bound::c_dirtyUpload && allowInitial))
            texture->markDirty(Bound::c_dirtyCreate);
    }

    const uint32_t levels = std::max(1u, getDeviceLevelCount(*texture));
    const uint32_t faces = getDeviceSliceCount(*texture, data->getDimension());

    if (isDX11Requested(request, *texture, Bound::c_dirtyCreate))
    {
        // A new resource starts without the old contents, so everything has to be uploaded again,
        // even if only creation was pending.
        texture->markDirty(Bound::c_dirtyUpload);
        data->releaseResources();
        // Only the two bits taken from the bind flags are rebuilt; the others, such as
        // shader-resource usage, carry over and still decide which views are made.
        uint8_t usage =
            uint8_t(data->getUsage() & ~(TextureData::c_usageUnorderedAccess | TextureData::c_usageDynamic));
        usage |= unorderedAccess ? TextureData::c_usageUnorderedAccess : 0;
        usage |= dynamic ? TextureData::c_usageDynamic : 0;
        data->setUsage(usage);
        if (texture->getWidth() == 0 || texture->getHeight() == 0)
        {
            // D3D11 cannot make a texture of zero size. Such a texture counts as prepared without
            // a resource, and the early return keeps it out of the upload stage, which would fail
            // for want of one.
            texture->clearDirty(Bound::c_dirtyCreateAndUpload);
            return true;
        }
        D3D11_SUBRESOURCE_DATA* initial = nullptr;
        if (allowInitial && texture->hasLocalData())
        {
            // One entry per level of each face, so 6 faces with 7 levels need 42. If the
            // allocation fails, the texture is made empty and its upload flag sends it through the
            // upload stage.
            initial = new (std::nothrow) D3D11_SUBRESOURCE_DATA[size_t(faces) * levels];
            if (initial != nullptr && !buildInitialData(*texture, faces, levels, initial))
            {
                // Levels missing from memory: made empty, written later.
                delete[] initial;
                initial = nullptr;
            }
        }
        ID3D11Resource* resource =
            createTextureResource(m_device->getDevice(), *texture, *data, initial, PDX11ACCESS_DEFAULT);
        // Remembered before the array is freed, because the choice of flags below depends on it.
        // The array itself is needed only while the resource is created, as D3D11 copies the data
        // during the call.
        const bool withInitial = initial != nullptr;
        delete[] initial;
        if (resource == nullptr)
            return false;
        data->setResource(resource);
        if (!createTextureViews(*m_device, *texture, *data))
        {
            data->releaseResources();
            return false;
        }
        // True for an unordered-access texture, a render target, or one created with its contents;
        // none of these goes on to the upload stage. Other textures keep the upload flag and are
        // filled there.
        if (unorderedAccess || renderTarget != unorderedAccess || withInitial)
            texture->clearDirty(Bound::c_dirtyCreateAndUpload);
        else
            texture->clearDirty(Bound::c_dirtyCreate);
    }

    // Nothing is uploaded while creation is still pending, because the present resource may not
    // match the texture; the upload flag then stays set.
    if (isDX11Requested(request, *texture, Bound::c_dirtyUpload) &&
        (texture->getDirtyFlags() & Bound::c_dirtyCreate) == 0)
    {
        // Until this flag is cleared again, bindTexture refuses the texture unless a streamed
        // replacement stands in for it.
        if (isDeferred())
            texture->markDirty(Bound::c_dirtyRebind);
        ID3D11Resource* resource = data->getResource();
        if (resource == nullptr)
            return false;
        ID3D11Resource* staging = nullptr;
        // In this mode the CPU writes to a staging copy and the GPU copies from it. One staging
        // texture serves all the faces and is released once after the loop, whether or not an
        // upload failed.
        if (uploadMode == 2)
        {
            staging = createTextureResource(m_device->getDevice(), *texture, *data, nullptr, PDX11ACCESS_STAGING_WRITE);
            if (staging == nullptr)
                return false;
        }
        ID3D11DeviceContext* context = getContext();
        // On a deferred context without driver command lists, the D3D11 runtime offsets the source
        // pointer of a boxed UpdateSubresource itself, so the writer has to know to make up for
        // it. The answer is the same for all faces, so it is asked for once.
        const bool runtimeOffset =
            PDX11SubresourceWriter::runtimeAppliesBoxOffset(context, m_device->hasDriverCommandLists());
        const PDX11FaceRange range = getDX11UploadFaces(*texture, budget);
        PResult result = PE_RESULT_NO_ERROR;
        // The first failure ends the loop through result rather than a return, so the slice is
        // still unlocked and the staging texture still released.
        for (uint32_t face = range.m_first; face < range.m_end && result == PE_RESULT_NO_ERROR; ++face)
        {
            // The cast relies on the recorded dimension: only a 2D array is treated as a
            // PArrayTexture. Cube faces and volumes take the paths below.
            PTexture* slice = data->getDimension() == TextureData::PDIMENSION_2D_ARRAY
                                  ? static_cast<PArrayTexture*>(texture)->getSlice(face)
                                  : nullptr;
            if (slice != nullptr)
            {
                // A slice already on the device is copied there; else the
                // array's own data is written, or the slice's when the
                // array keeps none (the slice would be lost otherwise).
                slice->lockObject();
                if (canCopySlice(*texture, *slice, levels))
                    copyLevels(context, resource, face,
                               static_cast<TextureData*>(slice->getPlatformData())->getResource(), 0, *texture, levels,
                               budget);
                else if (texture->getLevelData(firstDeviceLevel(*texture, levels)) != nullptr)
                    result = uploadByUpdate(context, resource, *texture, face, levels, budget, runtimeOffset);
                else
                    result = uploadSliceData(context, resource, *texture, *slice, face, levels, budget, runtimeOffset);
                slice->unlockObject();
            }
            else if (staging != nullptr)
            {
                // Face and level positions match between the staging texture and the resource, so
                // the copy uses the same face on both sides, unlike a slice texture, which is read
                // at face 0.
                result = uploadByMapping(context, staging, *texture, face, levels, budget);
                if (result == PE_RESULT_NO_ERROR)
                    copyLevels(context, resource, face, staging, face, *texture, levels, budget);
            }
            else
            {
                result = uploadByUpdate(context, resource, *texture, face, levels, budget, runtimeOffset);
            }
        }
        if (staging != nullptr)
            staging->Release();
        // The upload flag stays set for the whole texture, so a later upload also writes again the
        // faces that had succeeded.
        if (result != PE_RESULT_NO_ERROR)
            return false;
        texture->clearDirty(Bound::c_dirtyUpload, budget);
    }

    if (isDX11Requested(request, *texture, Bound::c_dirtyRebind))
        texture->clearDirty(Bound::c_dirtyRebind);
    return true;
}

// ---- Binding ------------------------------------------------------------------------

bool PDX11CommandList::bindTexture(PDX11ShaderStage stage, uint32_t slot, PTexture* texture)
{
    if (!isStageValid(stage))
    {
        PError::setLastError("bindTexture: stage %u is not a shader stage", uint32_t(stage));
        return false;
    }
    if (texture == nullptr)
    {
        // A null texture empties the slot and counts as success. A texture that is not ready
        // returns false instead and leaves the slot as it was.
        m_cache.setShaderResource(stage, slot, nullptr, false);
        return true;
    }
    // Reported before the readiness checks, so a texture that cannot be bound yet still counts as
    // used for streaming.
    if (PTextureStreaming* item = texture->getStreamingItem())
        item->reportUse(int64_t(m_frame), m_streamingCamera, m_streamingDistanceSquared);

    ID3D11ShaderResourceView* view = nullptr;
    // A replacement is taken only when it is clean and has device data; the texture's own dirty
    // flags are then not looked at. Otherwise the texture itself must be clean.
    PTexture* replacement = texture->getStreamedReplacement();
    const auto* replacementData = replacement != nullptr && replacement->getDirtyFlags() == 0
                                      ? dynamic_cast<const TextureData*>(replacement->getPlatformData())
                                      : nullptr;
    if (replacementData != nullptr)
    {
        view = replacementData->getShaderResourceView();
    }
    else
    {
        const auto* data = dynamic_cast<const TextureData*>(texture->getPlatformData());
        if (texture->getDirtyFlags() != 0 || data == nullptr)
            return false;
        view = data->getShaderResourceView();
    }
    // A texture the GPU also writes is sent again even when unchanged, so
    // the device sees the read after the write.
    const bool force =
        texture->isRenderTargetTexture() || (texture->getBindFlags() & Bound::c_bindUnorderedAccess) != 0;
    m_cache.setShaderResource(stage, slot, view, force);
    return true;
}

bool PDX11CommandList::bindUnorderedAccess(PDX11ShaderStage stage, uint32_t slot, PTexture* texture)
{
    if (!isStageValid(stage))
    {
        PError::setLastError("bindUnorderedAccess: stage %u is not a shader stage", uint32_t(stage));
        return false;
    }
    ID3D11UnorderedAccessView* view = nullptr;
    if (texture != nullptr)
    {
        // Follows bindTexture's rule: a dirty texture, or one without device data, returns false
        // and leaves the slot alone, while a null texture clears it. Streamed replacements are not
        // considered here.
        const auto* data = dynamic_cast<const TextureData*>(texture->getPlatformData());
        if (texture->getDirtyFlags() != 0 || data == nullptr)
            return false;
        view = data->getUnorderedAccessView();
    }
    m_cache.setUnorderedAccessView(stage, view, slot);
    return true;
}

void PDX11CommandList::bindSampler(PDX11ShaderStage stage, uint32_t slot, PSampler* sampler)
{
    if (!isStageValid(stage))
    {
        PError::setLastError("bindSampler: stage %u is not a shader stage", uint32_t(stage));
        return;
    }
    // Unlike the texture bindings, a sampler that is null, dirty or without device data is not
    // refused: the slot is set to null, which D3D11 treats as its default sampler state.
    ID3D11SamplerState* state = nullptr;
    if (sampler != nullptr && sampler->getDirtyFlags() == 0)
        if (const auto* data = dynamic_cast<const PDX11SamplerData*>(sampler->getPlatformData()))
            state = data->getSamplerState();
    m_cache.setSampler(stage, state, slot);
}

} // namespace PSSG
