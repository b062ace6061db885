// PSSGDX11Texture.cpp
#include "scenegraph/dx11/PSSGDX11Texture.h"

#include "scenegraph/dx11/PSSGDX11Formats.h"
#include "scenegraph/dx11/PSSGDX11PlatformData.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/render/PSSGRenderInterface.h"
#include "scenegraph/render/PSSGRenderTarget.h"
#include "scenegraph/render/PSSGTexture.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace PSSG
{
namespace
{
using Data = PDX11TextureData;

// Edge length in texels of one block of the texture's format. The size helpers below use it both
// as the smallest level size and as a divisor, so it must not be 0; a value of 1 leaves plain
// texel sizes unchanged.
uint32_t blockOf(const PTexture& texture) { return PTexture::getBlockSize(texture.getTexelFormat()); }

// Halves the width once per level but never goes below one block. With a width of 64 and a block
// of 4, level 3 is 8 wide, and level 5 would be 2 and is raised to 4.
uint32_t levelWidth(const PTexture& texture, uint32_t level)
{
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such levels count as 0 and the
    // maximum then lifts them to one block.
    return std::max(blockOf(texture), level < 32 ? texture.getWidth() >> level : 0u);
}

// Same rule as levelWidth, applied to the height; row counts and slice sizes rely on both being at
// least one block.
uint32_t levelHeight(const PTexture& texture, uint32_t level)
{
    return std::max(blockOf(texture), level < 32 ? texture.getHeight() >> level : 0u);
}

// The volume depth every level of the texture's data holds.
uint32_t volumeDepth(const PTexture& texture)
{
    // A positive depth attribute wins over the volume texture's own depth, and it applies to
    // textures of other types as well.
    if (texture.getDepthAttribute() > 0)
        return uint32_t(texture.getDepthAttribute());
    // The type test must come before the cast, since only a PTexture3D has a volume depth. A depth
    // of 0 is raised to 1.
    if (texture.isTypeOf(&PTexture3D::s_element))
        return std::max(1u, static_cast<const PTexture3D&>(texture).getVolumeDepth());
    return 1;
}

// Takes the depth at level 0 and an absolute texture level. A depth of 16 gives 4 at level 2 and
// stays at 1 from level 4 on.
uint32_t depthAtLevel(uint32_t depth, uint32_t level) { return std::max(1u, level < 32 ? depth >> level : 0u); }

// The first level the device sees, kept below the mip count so that the
// level count never reaches 0 (a texture clamps it too; a device texture
// without levels cannot exist).
uint32_t firstLevelOf(const PTexture& texture)
{
    // A mip count of 0 is treated as one level, which also keeps mips - 1 from wrapping around.
    const uint32_t mips = std::max(1u, texture.getMipCount());
    // With 5 mips and a first level of 7 this gives 4, so the device still gets the last level.
    return std::min(texture.getFirstLevel(), mips - 1);
}

// Translates one of the PDX11TextureAccess values into the Direct3D usage and the CPU access bits
// that go with it. Both outputs are written on each path.
void setUsage(uint8_t access, D3D11_USAGE& usage, UINT& cpuAccess)
{
    // Default and immutable resources take no CPU access, so only the staging cases change this.
    cpuAccess = 0;
    switch (access)
    {
    case PDX11ACCESS_IMMUTABLE:
        usage = D3D11_USAGE_IMMUTABLE;
        break;
    case PDX11ACCESS_STAGING_READ:
        usage = D3D11_USAGE_STAGING;
        cpuAccess = D3D11_CPU_ACCESS_READ;
        break;
    case PDX11ACCESS_STAGING_WRITE:
        usage = D3D11_USAGE_STAGING;
        cpuAccess = D3D11_CPU_ACCESS_WRITE;
        break;
    case PDX11ACCESS_STAGING_READ_WRITE:
        usage = D3D11_USAGE_STAGING;
        cpuAccess = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
        break;
    // Any value outside the enum is also treated as the default access.
    default:
        usage = D3D11_USAGE_DEFAULT;
        break;
    }
}

// Builds the Direct3D bind flags from the texture data's usage bits. Several bits may be set
// together, for instance a render target that is also read by shaders.
UINT bindFlags(uint8_t usage, bool allowUnorderedAccess)
{
    UINT flags = 0;
    if ((usage & Data::c_usageShaderResource) != 0)
        flags |= D3D11_BIND_SHADER_RESOURCE;
    if ((usage & Data::c_usageRenderTarget) != 0)
        flags |= D3D11_BIND_RENDER_TARGET;
    if ((usage & Data::c_usageDepthStencil) != 0)
        flags |= D3D11_BIND_DEPTH_STENCIL;
    // Volumes pass false here, so a requested unordered-access bit is dropped for them without an
    // error.
    if (allowUnorderedAccess && (usage & Data::c_usageUnorderedAccess) != 0)
        flags |= D3D11_BIND_UNORDERED_ACCESS;
    return flags;
}

// The level data of one slice: a cube map's face, else the texture's own.
uint8_t* sliceLevelData(PTexture& texture, uint32_t slice, uint32_t level)
{
    if (texture.isTypeOf(&PCubeMapTexture::s_element))
        return texture.getFaceLevelData(slice, level);
    return texture.getLevelData(level);
}

// The division comes out even for heights that are multiples of the block: a height of 64 at level
// 2 is 16 texels, which is 4 rows of 4x4 blocks.
uint32_t rowsOf(const PTexture& texture, uint32_t level)
{
    // Block rows for block-compressed formats: a level smaller than one
    // block still has one row of blocks.
    return levelHeight(texture, level) / blockOf(texture);
}

// Finds the resource behind a render target's view. The result carries a reference of its own that
// the caller must release, unlike the borrowed pointer preparedResource returns.
ID3D11Resource* mainResource(PRenderTarget* target)
{
    if (target == nullptr)
        return nullptr;
    // The dynamic cast gives null both for a target without platform data and for data of another
    // type, so one test covers the two.
    auto* data = dynamic_cast<PDX11RenderTargetData*>(target->getPlatformData());
    if (data == nullptr || data->getView() == nullptr)
        return nullptr;
    ID3D11Resource* resource = nullptr;
    // GetResource adds a reference to what it returns; copyRenderTarget gives it back through
    // releaseAndClear.
    data->getView()->GetResource(&resource);
    return resource;
}

// Creation callback handed to PPlatformData::acquire by prepareTextureData. The context is the
// PDX11DeviceAccess and the resource must be a PTexture, because both casts are unchecked.
PPlatformData* makeTextureData(void* context, PRenderDeviceBound& resource)
{
    const auto& access = *static_cast<const PDX11DeviceAccess*>(context);
    auto* data = new (std::nothrow) PDX11TextureData(access.m_owner, &static_cast<PTexture&>(resource));
    // Without an owner there is no list to join, so the data is left without one. A failed
    // allocation is returned as null.
    if (data != nullptr && access.m_owner != nullptr)
        data->setList(&access.m_owner->getPlatformDataList(PPLATFORMDATA_LIST_TEXTURE));
    return data;
}

// Makes one view through create and gives it to keep; false with the error
// recorded when the device refuses.
template <class TView, class TCreate, class TKeep>
bool makeView(const PTexture& texture, const char* kind, TCreate create, TKeep keep)
{
    TView* view = nullptr;
    if (FAILED(create(&view)))
    {
        PError::setLastError("Texture \"%s\": the %s view cannot be made", texture.getName(), kind);
        return false;
    }
    // Nothing here releases the view afterwards, so its reference passes to whatever keep stores
    // it in.
    keep(view);
    return true;
}

// Makes the views that the usage bits ask for and stores them in data, whose resource must be set
// already. On failure a view made earlier stays in data; prepareTexture then releases everything
// together.
bool createViews(const PDX11DeviceAccess& access, PTexture& texture, PDX11TextureData& data)
{
    ID3D11Resource* resource = data.getResource();
    const uint32_t dimension = data.getDimension();
    if ((data.getUsage() & Data::c_usageShaderResource) != 0)
    {
        const D3D11_SHADER_RESOURCE_VIEW_DESC desc = describeShaderResourceView(texture, dimension);
        if (!makeView<ID3D11ShaderResourceView>(
                texture, "shader-resource",
                [&](ID3D11ShaderResourceView** view)
                { return access.m_device->CreateShaderResourceView(resource, &desc, view); },
                [&](ID3D11ShaderResourceView* view) { data.setShaderResourceView(view); }))
            return false;
    }
    // Volumes and cube maps get no unordered-access view: no view shape
    // covers them whole.
    if ((data.getUsage() & Data::c_usageUnorderedAccess) != 0 && dimension != Data::PDIMENSION_VOLUME &&
        dimension != Data::PDIMENSION_CUBE)
    {
        const D3D11_UNORDERED_ACCESS_VIEW_DESC desc = describeUnorderedAccessView(texture, dimension);
        if (!makeView<ID3D11UnorderedAccessView>(
                texture, "unordered-access",
                [&](ID3D11UnorderedAccessView** view)
                { return access.m_device->CreateUnorderedAccessView(resource, &desc, view); },
                [&](ID3D11UnorderedAccessView* view) { data.setUnorderedAccessView(view); }))
            return false;
    }
    return true;
}

// Preparation callback for PPlatformData::acquire. It either makes the resource and its views from
// scratch or writes the dirty sub-resources into the existing one. The texture must already hold
// its platform data, which is read without a null test.
bool prepareTexture(void* context, PRenderDeviceBound& resource, const PPlatformDataRequest&)
{
    const auto& access = *static_cast<const PDX11DeviceAccess*>(context);
    auto& texture = static_cast<PTexture&>(resource);
    auto* data = static_cast<PDX11TextureData*>(texture.getPlatformData());
    const uint32_t levels = getDeviceLevelCount(texture);
    const uint32_t slices = getDeviceSliceCount(texture, data->getDimension());
    // A missing resource forces creation even when no flag asks for it, for example after an
    // earlier attempt failed and released everything.
    if ((texture.getDirtyFlags() & PRenderDeviceBound::c_dirtyCreate) != 0 || data->getResource() == nullptr)
    {
        // The old resource and views go first, so that no view of the previous texture can outlive
        // its replacement.
        data->releaseResources();
        // Direct3D wants one entry per sub-resource: a cube map with 5 levels needs 6 x 5 = 30.
        // The product is taken in 64 bits so that it cannot wrap.
        const uint64_t entries = uint64_t(levels) * slices;
        D3D11_SUBRESOURCE_DATA* initial = nullptr;
        if (texture.hasLocalData() && entries != 0)
        {
            initial = new (std::nothrow) D3D11_SUBRESOURCE_DATA[entries];
            // The device reads every entry of the array, so a partly filled one cannot be passed
            // on. When a level has no memory the array is dropped and the texture is made without
            // initial data.
            if (initial != nullptr && !buildInitialData(texture, slices, levels, initial))
            {
                delete[] initial;
                initial = nullptr;
            }
        }
        ID3D11Resource* made = createTextureResource(access.m_device, texture, *data, initial, PDX11ACCESS_DEFAULT);
        // The device has copied the texels by the time creation returns, so the array can go at
        // once. Deleting null is harmless.
        delete[] initial;
        if (made == nullptr)
            return false;
        // The resource has to be stored before createViews runs, which reads it back from data.
        data->setResource(made);
        if (!createViews(access, texture, *data))
        {
            // Dropping the resource as well makes the next call start over, since a null resource
            // leads into the creation branch again.
            data->releaseResources();
            return false;
        }
        texture.clearDirty(PRenderDeviceBound::c_dirtyCreateAndUpload);
        return true;
    }
    if ((texture.getDirtyFlags() & PRenderDeviceBound::c_dirtyUpload) != 0)
    {
        // The range is not capped, so one pass covers all dirty sub-resources and the whole range
        // can be cleared afterwards.
        const PDX11DirtySlices range = getDirtySlices(texture, levels, PTextureDirtyRange::c_all);
        // The second test keeps the loop within the device texture should the dirty range reach
        // further than its slices.
        for (uint32_t slice = range.m_first; slice < range.m_end && slice < slices; ++slice)
        {
            const PResult result = uploadByUpdate(access.m_context, data->getResource(), texture, slice, levels,
                                                  PTextureDirtyRange::c_all, false);
            // Returning before clearDirty keeps the upload flag and the range, so the next
            // preparation writes them again.
            if (result != PE_RESULT_NO_ERROR)
                return false;
        }
        texture.clearDirty(PRenderDeviceBound::c_dirtyUpload, texture.getDirtySubResourceCount());
    }
    texture.clearDirty(PRenderDeviceBound::c_dirtyRebind);
    return true;
}

// Prepares the texture and gives its device resource, or null for a null texture or a failed
// preparation. The pointer is borrowed from the texture's platform data and must not be released
// by the caller.
ID3D11Resource* preparedResource(const PDX11DeviceAccess& access, PTexture* texture)
{
    if (texture == nullptr)
        return nullptr;
    PDX11TextureData* data = prepareTextureData(access, *texture);
    return data != nullptr ? data->getResource() : nullptr;
}

// Compares two formats after mapping each to its linear variant, so formats that differ only in
// that respect count as equal and their bytes can be copied unchanged.
bool sameLinearFormat(int32_t a, int32_t b)
{
    return PTexture::getLinearFormat(PTexture::PTexelFormatType(a)) ==
           PTexture::getLinearFormat(PTexture::PTexelFormatType(b));
}

// Releases a COM reference and nulls the caller's pointer, so calling it twice on the same pointer
// gives up only one reference.
template <class T>
void releaseAndClear(T*& object)
{
    if (object != nullptr)
        object->Release();
    object = nullptr;
}
} // namespace

// ---- Descriptions -----------------------------------------------------------

uint32_t getDeviceLevelCount(const PTexture& texture)
{
    const uint32_t mips = std::max(1u, texture.getMipCount());
    // firstLevelOf is at most mips - 1, so this is at least 1. With 5 mips and a first level of 2
    // the device gets 3 levels.
    return mips - firstLevelOf(texture);
}

// A volume 16 deep whose first level is 2 is made 4 deep on the device.
uint32_t getDeviceDepth(const PTexture& texture) { return depthAtLevel(volumeDepth(texture), firstLevelOf(texture)); }

// Decides how many slices the upload and copy loops may address. It goes by the dimension of the
// platform data, not by the texture's class.
uint32_t getDeviceSliceCount(const PTexture& texture, uint32_t dimension)
{
    if (dimension == Data::PDIMENSION_CUBE)
        return PCubeMapTexture::c_faceCount;
    if (dimension == Data::PDIMENSION_2D_ARRAY)
        return std::max(1u, texture.getFaceCount());
    return 1;
}

// Bytes across one row of texels, times the rows in a block. At 4 bits per texel, a width of 64
// and a block of 4, this is 4 x 64 / 8 x 4 = 128 bytes, or 16 blocks of 8 bytes.
uint64_t getLevelRowBytes(const PTexture& texture, uint32_t level)
{
    return uint64_t(texture.getBitsPerTexel()) * levelWidth(texture, level) / 8 * blockOf(texture);
}

// The same texture at 64 x 64 gives 4 x 64 x 64 / 8 = 2048 bytes, which is 16 block rows of 128.
// For a volume this is one depth slice of the level, not the whole level.
uint64_t getLevelSliceBytes(const PTexture& texture, uint32_t level)
{
    return uint64_t(texture.getBitsPerTexel()) * levelWidth(texture, level) * levelHeight(texture, level) / 8;
}

// Describes the device texture for the 2D, cube and array dimensions. Creation and the staging
// copy of a read-back both use it, which keeps the two shapes equal as CopyResource requires.
D3D11_TEXTURE2D_DESC describeTexture2D(const PTexture& texture, uint32_t dimension, uint8_t usage, uint8_t access)
{
    D3D11_TEXTURE2D_DESC desc{};
    const uint32_t first = firstLevelOf(texture);
    desc.Width = levelWidth(texture, first);
    desc.Height = levelHeight(texture, first);
    desc.MipLevels = getDeviceLevelCount(texture);
    // Direct3D stores a cube map as an array of six 2D faces; the misc flag set below is what lets
    // it be viewed as a cube.
    desc.ArraySize = dimension == Data::PDIMENSION_2D_ARRAY ? texture.getFaceCount()
                     : dimension == Data::PDIMENSION_CUBE   ? PCubeMapTexture::c_faceCount
                                                            : 1;
    desc.Format = DXGI_FORMAT(getDXGITexelFormats(texture.getTexelFormat()).m_resource);
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    setUsage(access, desc.Usage, desc.CPUAccessFlags);
    // Direct3D refuses bind flags on staging resources, so the usage bits are ignored for them.
    desc.BindFlags = desc.Usage == D3D11_USAGE_STAGING ? 0 : bindFlags(usage, true);
    desc.MiscFlags = dimension == Data::PDIMENSION_CUBE ? UINT(D3D11_RESOURCE_MISC_TEXTURECUBE) : 0u;
    return desc;
}

// The volume counterpart of describeTexture2D. It has no array size or sample count, and its depth
// is halved down to the first level just as width and height are.
D3D11_TEXTURE3D_DESC describeTexture3D(const PTexture& texture, uint8_t usage, uint8_t access)
{
    D3D11_TEXTURE3D_DESC desc{};
    const uint32_t first = firstLevelOf(texture);
    desc.Width = levelWidth(texture, first);
    desc.Height = levelHeight(texture, first);
    desc.Depth = getDeviceDepth(texture);
    desc.MipLevels = getDeviceLevelCount(texture);
    desc.Format = DXGI_FORMAT(getDXGITexelFormats(texture.getTexelFormat()).m_resource);
    setUsage(access, desc.Usage, desc.CPUAccessFlags);
    desc.BindFlags = desc.Usage == D3D11_USAGE_STAGING ? 0 : bindFlags(usage, false);
    desc.MiscFlags = 0;
    return desc;
}

D3D11_SHADER_RESOURCE_VIEW_DESC describeShaderResourceView(const PTexture& texture, uint32_t dimension)
{
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    // The view format is looked up separately from the resource format, since Direct3D lets a view
    // read a resource through another format of the same family.
    desc.Format = DXGI_FORMAT(getDXGITexelFormats(texture.getTexelFormat()).m_shaderView);
    // Every view starts at the device texture's first level and covers all
    // of its levels, whatever its shape.
    D3D11_TEX2D_SRV levels{0, getDeviceLevelCount(texture)};
    switch (dimension)
    {
    case Data::PDIMENSION_2D:
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        desc.Texture2D = levels;
        break;
    case Data::PDIMENSION_VOLUME:
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
        desc.Texture3D = {levels.MostDetailedMip, levels.MipLevels};
        break;
    case Data::PDIMENSION_CUBE:
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
        desc.TextureCube = {levels.MostDetailedMip, levels.MipLevels};
        break;
    case Data::PDIMENSION_2D_ARRAY:
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
        // Covers the whole array, from slice 0 through the last.
        desc.Texture2DArray = {levels.MostDetailedMip, levels.MipLevels, 0, texture.getFaceCount()};
        break;
    // For any other dimension the view dimension keeps its zero value,
    // D3D11_SRV_DIMENSION_UNKNOWN.
    default:
        break;
    }
    return desc;
}

D3D11_UNORDERED_ACCESS_VIEW_DESC describeUnorderedAccessView(const PTexture& texture, uint32_t dimension)
{
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT(getDXGITexelFormats(texture.getTexelFormat()).m_shaderView);
    switch (dimension)
    {
    case Data::PDIMENSION_2D:
        desc.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
        // An unordered-access view covers a single level. Level 0 here is the device texture's
        // first level, not necessarily level 0 of the PTexture.
        desc.Texture2D.MipSlice = 0;
        break;
    case Data::PDIMENSION_VOLUME:
        desc.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE3D;
        desc.Texture3D.MipSlice = 0;
        desc.Texture3D.FirstWSlice = 0;
        // Level 0 of the view is the device's first level, so its full depth is the one
        // describeTexture3D asked for.
        desc.Texture3D.WSize = getDeviceDepth(texture);
        break;
    case Data::PDIMENSION_2D_ARRAY:
        desc.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2DARRAY;
        desc.Texture2DArray.MipSlice = 0;
        desc.Texture2DArray.FirstArraySlice = 0;
        desc.Texture2DArray.ArraySize = texture.getFaceCount();
        break;
    default:
        break;
    }
    return desc;
}

// ---- Creation -----------------------------------------------------------------

ID3D11Resource* createTextureResource(ID3D11Device* device, const PTexture& texture, const PDX11TextureData& data,
                                      const D3D11_SUBRESOURCE_DATA* initial, uint8_t access)
{
    if (device == nullptr)
    {
        PError::setLastError("Texture \"%s\": no device to make it on", texture.getName());
        return nullptr;
    }
    // Replaced by the device's answer in the cases that try a creation.
    HRESULT result = E_INVALIDARG;
    ID3D11Resource* resource = nullptr;
    switch (data.getDimension())
    {
    case Data::PDIMENSION_2D:
    case Data::PDIMENSION_CUBE:
    case Data::PDIMENSION_2D_ARRAY:
    {
        const D3D11_TEXTURE2D_DESC desc = describeTexture2D(texture, data.getDimension(), data.getUsage(), access);
        ID3D11Texture2D* made = nullptr;
        result = device->CreateTexture2D(&desc, initial, &made);
        resource = made;
        break;
    }
    case Data::PDIMENSION_VOLUME:
    {
        const D3D11_TEXTURE3D_DESC desc = describeTexture3D(texture, data.getUsage(), access);
        ID3D11Texture3D* made = nullptr;
        result = device->CreateTexture3D(&desc, initial, &made);
        resource = made;
        break;
    }
    default:
        return nullptr;
    }
    // A success code without a resource is treated as a failure too, so a caller can rely on the
    // returned pointer alone. The caller owns the reference it gets.
    if (FAILED(result) || resource == nullptr)
    {
        PError::setLastError("Texture \"%s\": the device texture cannot be made (0x%08x)", texture.getName(),
                             uint32_t(result));
        if (resource != nullptr)
            resource->Release();
        return nullptr;
    }
    return resource;
}

bool buildInitialData(PTexture& texture, uint32_t sliceCount, uint32_t levelCount, D3D11_SUBRESOURCE_DATA* out)
{
    if (out == nullptr)
        return false;
    const uint32_t first = firstLevelOf(texture);
    for (uint32_t slice = 0; slice < sliceCount; ++slice)
    {
        for (uint32_t j = 0; j < levelCount; ++j)
        {
            // The device counts levels from 0 while the texture's memory counts from its own level
            // 0, so the first level is added only when reading memory.
            const uint32_t level = first + j;
            const uint8_t* memory = sliceLevelData(texture, slice, level);
            if (memory == nullptr)
                return false;
            // This is Direct3D's sub-resource order, all levels of a slice before the next slice.
            // With 5 levels, level 2 of slice 1 is entry 7.
            D3D11_SUBRESOURCE_DATA& entry = out[slice * levelCount + j];
            // The entry points straight into the texture's memory. That memory must stay in place
            // until the device texture has been created.
            entry.pSysMem = memory;
            entry.SysMemPitch = UINT(getLevelRowBytes(texture, level));
            entry.SysMemSlicePitch = UINT(getLevelSliceBytes(texture, level));
        }
    }
    return true;
}

// ---- Dirty range --------------------------------------------------------------

PDX11DirtySlices getDirtySlices(const PTexture& texture, uint32_t levelCount, uint32_t maximum)
{
    // Guards the divisions below; without levels nothing can be dirty.
    if (levelCount == 0)
        return {0, 0};
    const uint64_t first = texture.getFirstDirtySubResource();
    // The cap shortens the range from its end, so the first dirty sub-resource is always included.
    const uint64_t count = std::min(maximum, texture.getDirtySubResourceCount());
    if (count == 0)
        return {0, 0};
    // The end is rounded up to a whole slice. With 5 levels, first 3 and count 4, sub-resources 3
    // to 6 are dirty: 3 / 5 = 0 and (5 + 4 + 3 - 1) / 5 = 2, giving slices [0, 2).
    return {uint32_t(first / levelCount), uint32_t((levelCount + count + first - 1) / levelCount)};
}

// Cuts the dirty range down to one slice. The levels are device levels, counted from the first
// level. Callers must pass the same levelCount and maximum for each slice, or the pieces will not
// add up to the range.
void getDirtyLevels(const PTexture& texture, uint32_t slice, uint32_t levelCount, uint32_t maximum, uint32_t& low,
                    uint32_t& high)
{
    low = high = 0;
    const PDX11DirtySlices slices = getDirtySlices(texture, levelCount, maximum);
    // Leaves low and high at 0, so the callers' loops do nothing for an untouched slice.
    if (slice < slices.m_first || slice >= slices.m_end)
        return;
    const uint64_t first = texture.getFirstDirtySubResource();
    const uint64_t count = std::min(maximum, texture.getDirtySubResourceCount());
    // Only the first touched slice can start partway through its levels. With 5 levels, first 3
    // and count 4, slice 0 starts at level 3 and slice 1 at level 0.
    low = slice == slices.m_first ? uint32_t(first % levelCount) : 0;
    // Only the last touched slice can end early. In the same example slice 0 runs to 5, and slice
    // 1 ends at (3 + 4 - 1) % 5 + 1 = 2, which makes 2 + 2 = 4 levels in all.
    high = slice + 1 == slices.m_end ? uint32_t((first + count - 1) % levelCount) + 1 : levelCount;
}

// ---- Uploads ------------------------------------------------------------------

PResult uploadByMapping(ID3D11DeviceContext* context, ID3D11Resource* staging, PTexture& texture, uint32_t slice,
                        uint32_t levelCount, uint32_t maximum)
{
    if (context == nullptr || staging == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    uint32_t low = 0;
    uint32_t high = 0;
    getDirtyLevels(texture, slice, levelCount, maximum, low, high);
    const uint32_t first = firstLevelOf(texture);
    // This is the depth at texture level 0, so it is halved below by the absolute level and not by
    // the device level.
    const uint32_t depth = volumeDepth(texture);
    for (uint32_t l = low; l < high; ++l)
    {
        // l addresses the staging resource, level the texture's memory; they differ whenever the
        // first level is not 0.
        const uint32_t level = l + first;
        const uint8_t* source = sliceLevelData(texture, slice, level);
        if (source == nullptr)
            break;
        const uint64_t rowBytes = getLevelRowBytes(texture, level);
        const uint64_t sliceBytes = getLevelSliceBytes(texture, level);
        const uint32_t rows = rowsOf(texture, level);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        const HRESULT result = context->Map(staging, l + slice * levelCount, D3D11_MAP_WRITE, 0, &mapped);
        if (FAILED(result))
        {
            PError::setLastError("Texture \"%s\": level %u cannot be mapped (0x%08x)", texture.getName(), level,
                                 uint32_t(result));
            return PE_RESULT_UNKNOWN_ERROR;
        }
        // Copying rows longer than the mapped pitch would run each row into the next and the last
        // one past the mapping. The level is unmapped before leaving, as on the normal path.
        if (mapped.RowPitch < rowBytes)
        {
            context->Unmap(staging, l + slice * levelCount);
            PError::setLastError("Texture \"%s\": level %u maps with a row pitch below its rows", texture.getName(),
                                 level);
            return PE_RESULT_INVALID_ARGUMENT;
        }
        auto* target = static_cast<uint8_t*>(mapped.pData);
        const uint32_t depthSlices = depthAtLevel(depth, level);
        for (uint32_t z = 0; z < depthSlices; ++z)
        {
            // Source rows are tightly packed while mapped rows may be padded, so each row is
            // copied on its own with its own pitch on either side.
            for (uint32_t row = 0; row < rows; ++row)
                std::memcpy(target + uint64_t(row) * mapped.RowPitch, source + row * rowBytes, rowBytes);
            // The next depth slice lies DepthPitch further in the mapping but only sliceBytes
            // further in the texture's memory.
            target += mapped.DepthPitch;
            source += sliceBytes;
        }
        context->Unmap(staging, l + slice * levelCount);
    }
    return PE_RESULT_NO_ERROR;
}

// Sends the dirty levels of one slice through a PDX11SubresourceWriter instead of a mapping, so no
// staging resource is needed. Levels written before a failure stay written, and the writer's
// result is handed on.
PResult uploadByUpdate(ID3D11DeviceContext* context, ID3D11Resource* resource, PTexture& texture, uint32_t slice,
                       uint32_t levelCount, uint32_t maximum, bool runtimeAppliesBoxOffset)
{
    if (context == nullptr || resource == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    uint32_t low = 0;
    uint32_t high = 0;
    getDirtyLevels(texture, slice, levelCount, maximum, low, high);
    const uint32_t first = firstLevelOf(texture);
    // The writer gets the format the resource was created with, not the view format.
    const PDX11SubresourceWriter writer(context, resource, getDXGITexelFormats(texture.getTexelFormat()).m_resource,
                                        runtimeAppliesBoxOffset);
    for (uint32_t l = low; l < high; ++l)
    {
        const uint32_t level = l + first;
        const uint8_t* source = sliceLevelData(texture, slice, level);
        if (source == nullptr)
            break;
        // The writer takes the device level l, while pointer and pitches belong to the texture
        // level. The null box asks for the whole sub-resource.
        const PResult result =
            writer.writeSubresource(l, slice, levelCount, source, uint32_t(getLevelRowBytes(texture, level)),
                                    uint32_t(getLevelSliceBytes(texture, level)), nullptr);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

// The dirty range belongs to the destination slice, and the same levels are taken from the source
// slice. Both resources must have levelCount levels per slice, since that number is used for both
// indices.
void copyLevels(ID3D11DeviceContext* context, ID3D11Resource* destination, uint32_t slice, ID3D11Resource* source,
                uint32_t sourceSlice, const PTexture& texture, uint32_t levelCount, uint32_t maximum)
{
    if (context == nullptr || destination == nullptr || source == nullptr)
        return;
    uint32_t low = 0;
    uint32_t high = 0;
    getDirtyLevels(texture, slice, levelCount, maximum, low, high);
    for (uint32_t l = low; l < high; ++l)
    {
        const uint32_t index = l + slice * levelCount;
        const uint32_t sourceIndex = l + sourceSlice * levelCount;
        // A null box copies the entire level, at offset 0 in the destination.
        context->CopySubresourceRegion(destination, index, 0, 0, 0, source, sourceIndex, nullptr);
    }
}

uint64_t computeMemorySize(const PDX11TextureData& data)
{
    return PDX11TextureData::computeResourceSize(data.getResource());
}

PDX11TextureData* prepareTextureData(const PDX11DeviceAccess& access, PTexture& texture)
{
    if (access.m_device == nullptr)
    {
        PError::setLastError("Texture \"%s\": no device to prepare it on", texture.getName());
        return nullptr;
    }
    const PPlatformDataRequest request{PRenderDeviceBound::c_dirtyCreateAndUpload | PRenderDeviceBound::c_dirtyRebind,
                                       -1};
    // The access travels to both callbacks as an untyped pointer, which is why const is cast away;
    // they turn it back into a const reference and only read it.
    return static_cast<PDX11TextureData*>(PPlatformData::acquire(texture, request, &makeTextureData, &prepareTexture,
                                                                 const_cast<PDX11DeviceAccess*>(&access)));
}

// ---- Copies -------------------------------------------------------------------

bool copyTexture(const PDX11DeviceAccess& access, PTexture* destination, PTexture* source)
{
    // Preparing both sides first also writes their pending uploads, so the copy reads current
    // texels.
    ID3D11Resource* from = preparedResource(access, source);
    ID3D11Resource* to = preparedResource(access, destination);
    if (from == nullptr || to == nullptr || access.m_context == nullptr)
    {
        PError::setLastError("copyTexture: a side has no device texture");
        return false;
    }
    access.m_context->CopyResource(to, from);
    return true;
}

bool copyRenderTarget(const PDX11DeviceAccess& access, PRenderTarget* destination, PRenderTarget* source)
{
    ID3D11Resource* to = mainResource(destination);
    ID3D11Resource* from = mainResource(source);
    // Everything is tested before the copy, so that both references can be given back in one place
    // whatever the outcome.
    const bool ok = to != nullptr && from != nullptr && access.m_context != nullptr;
    if (ok)
        access.m_context->CopyResource(to, from);
    else
        PError::setLastError("copyRenderTarget: a render target has no device view");
    releaseAndClear(to);
    releaseAndClear(from);
    return ok;
}

// Prepares both textures and then copies a single sub-resource. The two may differ in slice count
// and level count, since each index is worked out from its own texture.
bool copyTextureSlice(const PDX11DeviceAccess& access, PTexture* destination, uint32_t destinationSlice,
                      PTexture* source, uint32_t sourceSlice)
{
    ID3D11Resource* from = preparedResource(access, source);
    ID3D11Resource* to = preparedResource(access, destination);
    if (from == nullptr || to == nullptr || access.m_context == nullptr)
    {
        PError::setLastError("copyTextureSlice: a side has no device texture");
        return false;
    }
    const auto* toData = static_cast<PDX11TextureData*>(destination->getPlatformData());
    const auto* fromData = static_cast<PDX11TextureData*>(source->getPlatformData());
    // Both textures are known to be non-null and prepared here, because preparedResource returned
    // a resource for each.
    if (destinationSlice >= getDeviceSliceCount(*destination, toData->getDimension()) ||
        sourceSlice >= getDeviceSliceCount(*source, fromData->getDimension()))
    {
        PError::setLastError("copyTextureSlice: slice %u or %u is out of range", destinationSlice, sourceSlice);
        return false;
    }
    // Multiplying by the level count lands on the first level of the slice: slice 2 of a texture
    // with 5 device levels is sub-resource 10.
    access.m_context->CopySubresourceRegion(to, destinationSlice * getDeviceLevelCount(*destination), 0, 0, 0, from,
                                            sourceSlice * getDeviceLevelCount(*source), nullptr);
    return true;
}

// ---- Read-back ----------------------------------------------------------------

bool canReadBack(int32_t targetFormat, int32_t textureFormat)
{
    // The one pair that needs converting. It works in this direction only, matching the conversion
    // in convertRow.
    if (targetFormat == PTexture::PE_TEXEL_FORMAT_R10G10B10A2_UNORM &&
        textureFormat == PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM)
        return true;
    return sameLinearFormat(targetFormat, textureFormat);
}

// The caller must provide at least bytes bytes on both sides. A result of 0 means that nothing was
// written.
uint32_t convertRow(int32_t destinationFormat, int32_t sourceFormat, void* destination, const void* source,
                    uint32_t bytes)
{
    if (destination == nullptr || source == nullptr)
        return 0;
    if (sameLinearFormat(destinationFormat, sourceFormat))
    {
        std::memcpy(destination, source, bytes);
        return bytes;
    }
    if (destinationFormat != PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM ||
        sourceFormat != PTexture::PE_TEXEL_FORMAT_R10G10B10A2_UNORM)
        return 0;
    // Only whole texels: a partial one would read and write past the row.
    const uint32_t texels = bytes / 4;
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < texels; ++i)
    {
        uint32_t packed = 0;
        // Copying through memcpy avoids any demand on the alignment of the row pointers.
        std::memcpy(&packed, in + i * 4, 4);
        // Scales 0..1023 to 0..255, rounding down: 1023 gives 255 and 512 gives 127. The product
        // is at most 260865, well within 32 bits.
        const uint32_t r = (packed & 0x3FFu) * 255u / 1023u;
        const uint32_t g = ((packed >> 10) & 0x3FFu) * 255u / 1023u;
        const uint32_t b = ((packed >> 20) & 0x3FFu) * 255u / 1023u;
        // Two bits of alpha spread evenly over a byte: 0, 85, 170 and 255.
        const uint32_t a = (packed >> 30) * 85u;
        const uint32_t result = r | (g << 8) | (b << 16) | (a << 24);
        std::memcpy(out + i * 4, &result, 4);
    }
    return texels * 4;
}

// Takes over the caller's reference to the staging copy. The texture is only pointed to, so it
// must live until the request is completed or destroyed.
PReadBackRequest::PReadBackRequest(const PDX11DeviceAccess& access, PTexture* texture, int32_t targetFormat,
                                   uint64_t frame, ID3D11Resource* staging)
    : m_access(access), m_texture(texture), m_targetFormat(targetFormat), m_frame(frame), m_staging(staging)
{
}

PReadBackRequest::~PReadBackRequest() { releaseAndClear(m_staging); }

void PReadBackRequest::answerFailed(PReadBackRequest** slot)
{
    if (slot == nullptr)
        return;
    // The new request has no texture, no staging copy and no device; marked as done below, it
    // never tries to use them.
    if (*slot == nullptr)
        *slot = new PReadBackRequest(PDX11DeviceAccess{}, nullptr, 0, 0, nullptr);
    (*slot)->m_done = true;
    (*slot)->m_failed = true;
}

// Once done it keeps answering true without touching the texture again, so the copy is read at
// most once.
bool PReadBackRequest::poll(bool force)
{
    if (m_done)
        return true;
    if (!force)
    {
        // A request asked for in frame 10 is read from frame 12 on. Without an owner the counter
        // counts as 0, so a request made that way waits until it is forced.
        const uint64_t now = m_access.m_owner != nullptr ? m_access.m_owner->getFrameCounter() : 0;
        if (now < m_frame + c_frameDelay)
            return false;
    }
    complete();
    return true;
}

// Maps the staging copy, writes its rows into the texture's level 0 and gives the copy back. Every
// way out leaves the request done and the staging reference released.
void PReadBackRequest::complete()
{
    m_done = true;
    uint8_t* level = m_texture != nullptr ? m_texture->getLevelData(0) : nullptr;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    HRESULT result = E_FAIL;
    // Without the do-not-wait flag Map blocks until the GPU has finished the copy, which is what
    // makes a forced poll give complete data.
    if (level != nullptr && m_staging != nullptr && m_access.m_context != nullptr)
        result = m_access.m_context->Map(m_staging, 0, D3D11_MAP_READ, 0, &mapped);
    // Also reached with the initial E_FAIL when the texture, its level data, the staging copy or
    // the context is missing.
    if (FAILED(result))
    {
        m_failed = true;
        PError::setLastError("Read-back into \"%s\": the copy cannot be read (0x%08x)",
                             m_texture != nullptr ? m_texture->getName() : "", uint32_t(result));
        releaseAndClear(m_staging);
        return;
    }
    const uint32_t rowBytes = uint32_t(getLevelRowBytes(*m_texture, 0));
    // The smaller of the two pitches keeps each row inside both the texture's memory and the
    // mapping.
    const uint32_t readable = std::min<uint32_t>(rowBytes, mapped.RowPitch);
    const auto* source = static_cast<const uint8_t*>(mapped.pData);
    for (uint32_t row = 0; row < m_texture->getHeight(); ++row)
        convertRow(m_texture->getTexelFormat(), m_targetFormat, level + uint64_t(row) * rowBytes,
                   source + uint64_t(row) * mapped.RowPitch, readable);
    m_access.m_context->Unmap(m_staging, 0);
    // Only the copy in memory has changed so far; the flag makes the next preparation send the new
    // texels to the device.
    m_texture->markDirty(PRenderDeviceBound::c_dirtyUpload);
    releaseAndClear(m_staging);
}

// Takes the staging copy now and returns a request that will read it later; the caller deletes it.
// The target must have a texture, as the pixels are copied from that texture's resource.
PReadBackRequest* createReadBackRequest(const PDX11DeviceAccess& access, PRenderTarget* target, PTexture* texture)
{
    if (target == nullptr || texture == nullptr || target->getTexture() == nullptr)
        return nullptr;
    if (target->getWidth() != texture->getWidth() || target->getHeight() != texture->getHeight() ||
        !canReadBack(target->getTexelFormat(), texture->getTexelFormat()))
        return nullptr;
    // The lock covers preparing the source, the copy on the shared context and reading the frame
    // counter. No path returns before the unlock below.
    if (access.m_owner != nullptr)
        access.m_owner->lock();
    PTexture& source = *target->getTexture();
    ID3D11Resource* staging = nullptr;
    ID3D11Resource* from = preparedResource(access, &source);
    if (from != nullptr)
    {
        const auto* data = static_cast<PDX11TextureData*>(source.getPlatformData());
        // Described from the source itself, so size, levels, slices and format match it and the
        // whole resource can be copied.
        const D3D11_TEXTURE2D_DESC desc = describeTexture2D(source, data->getDimension(), 0, PDX11ACCESS_STAGING_READ);
        ID3D11Texture2D* made = nullptr;
        const HRESULT result = access.m_device->CreateTexture2D(&desc, nullptr, &made);
        if (FAILED(result))
        {
            // A removed device makes creation fail as well, so its reason is recorded next to the
            // result to tell the two cases apart.
            const HRESULT reason = access.m_device->GetDeviceRemovedReason();
            PError::setLastError("Read-back of \"%s\": the staging copy cannot be made (0x%08x, device 0x%08x)",
                                 target->getName(), uint32_t(result), uint32_t(reason));
        }
        else
        {
            staging = made;
            // This only queues the copy on the GPU; the frame delay in poll gives it time to
            // finish.
            access.m_context->CopyResource(staging, from);
        }
    }
    const uint64_t frame = access.m_owner != nullptr ? access.m_owner->getFrameCounter() : 0;
    if (access.m_owner != nullptr)
        access.m_owner->unlock();
    if (staging == nullptr)
        return nullptr;
    // The memory must exist before the request is read, because complete fails without level data.
    // If it cannot be made, the staging copy has no owner yet and is released here.
    if (!texture->hasLocalData() && texture->setLocalData(true) != PE_RESULT_NO_ERROR)
    {
        staging->Release();
        return nullptr;
    }
    auto* request = new (std::nothrow) PReadBackRequest(access, texture, target->getTexelFormat(), frame, staging);
    // Without a request there is no destructor to release the staging copy.
    if (request == nullptr)
        staging->Release();
    return request;
}

bool readBack(const PDX11DeviceAccess& access, PRenderTarget* target, PTexture* texture)
{
    PReadBackRequest* request = createReadBackRequest(access, target, texture);
    if (request == nullptr)
        return false;
    // Forcing skips the frame delay, so the request is finished and can be deleted straight away.
    request->poll(true);
    delete request;
    return true;
}

} // namespace PSSG
