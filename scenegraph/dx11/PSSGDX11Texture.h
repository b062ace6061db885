// PSSGDX11Texture.h
// How a PTexture becomes a Direct3D 11 texture and its views, how its texel
// data reaches the device (with its data at creation, by mapping a staging
// copy, by sub-resource writes or by copying levels from another resource),
// the copies between device textures and the read-back of a render target
// into a texture's memory two frames after it was asked for.
//
// Levels below the texture's first level are never given to the device:
// every size here is taken at the first level. Block-compressed formats
// count in 4x4 blocks, so even a 2x2 texture has one block per level. Row
// pitches of mapped memory are always taken from the mapping.
#pragma once

#include "common/commoncore/tvExport.h"
#include "platform/d3d11/pdxD3D11.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDX11TextureData;
class PRenderInterface;
class PRenderTarget;
class PTexture;

// What the texture operations run on: the render interface that owns the
// platform data (its lists, its render-context lock and frame counter; may
// be null in tools), the device, and the immediate context copies and
// read-backs go through.
struct PDX11DeviceAccess
{
    PRenderInterface* m_owner = nullptr;
    ID3D11Device* m_device = nullptr;
    ID3D11DeviceContext* m_context = nullptr;
};

// Access kinds of a device texture: how the CPU reaches it.
enum PDX11TextureAccess : uint8_t
{
    PDX11ACCESS_DEFAULT = 0,
    PDX11ACCESS_IMMUTABLE = 1,
    PDX11ACCESS_STAGING_READ = 2,
    PDX11ACCESS_STAGING_WRITE = 3,
    PDX11ACCESS_STAGING_READ_WRITE = 4,
};

// ---- Descriptions ---------------------------------------------------------
// dimension is a PDX11TextureData::PDimension; usage its usage bits.
TV_EXPORT D3D11_TEXTURE2D_DESC describeTexture2D(const PTexture& texture, uint32_t dimension, uint8_t usage,
                                                 uint8_t access);
// A volume never gets the unordered-access bind flag.
TV_EXPORT D3D11_TEXTURE3D_DESC describeTexture3D(const PTexture& texture, uint8_t usage, uint8_t access);
TV_EXPORT D3D11_SHADER_RESOURCE_VIEW_DESC describeShaderResourceView(const PTexture& texture, uint32_t dimension);
// For a cube map only the format is set (no unordered-access view shape
// fits it).
TV_EXPORT D3D11_UNORDERED_ACCESS_VIEW_DESC describeUnorderedAccessView(const PTexture& texture, uint32_t dimension);
// The depth of a volume at the first level: the `depth` attribute when set,
// else a volume texture's depth, else 1; halved per level, at least 1.
TV_EXPORT uint32_t getDeviceDepth(const PTexture& texture);
// Levels the device texture gets: mip count - first level, at least 1.
TV_EXPORT uint32_t getDeviceLevelCount(const PTexture& texture);
// Slices of the device texture of that dimension: 6 for a cube, the slice
// count for an array, else 1.
TV_EXPORT uint32_t getDeviceSliceCount(const PTexture& texture, uint32_t dimension);

// Row pitch (one row of blocks for block-compressed formats) and slice
// pitch of texture level level, in bytes.
TV_EXPORT uint64_t getLevelRowBytes(const PTexture& texture, uint32_t level);
TV_EXPORT uint64_t getLevelSliceBytes(const PTexture& texture, uint32_t level);

// ---- Creation ---------------------------------------------------------------
// The device texture for data's dimension and usage (null for the 1D
// dimension, a refused creation or a missing device; the failure is
// recorded). initial goes to the device unchanged.
TV_EXPORT ID3D11Resource* createTextureResource(ID3D11Device* device, const PTexture& texture,
                                                const PDX11TextureData& data, const D3D11_SUBRESOURCE_DATA* initial,
                                                uint8_t access);
// Fills out[slice x levelCount + j] for the levels from the first level on.
// False (out partly written) when a level has no data in memory.
TV_EXPORT bool buildInitialData(PTexture& texture, uint32_t sliceCount, uint32_t levelCount,
                                D3D11_SUBRESOURCE_DATA* out);

// ---- Dirty range ------------------------------------------------------------
// The slices the texture's dirty range touches, [first, end), with c levels
// per slice and at most n sub-resources taken at once.
struct PDX11DirtySlices
{
    uint32_t m_first;
    uint32_t m_end;
};
TV_EXPORT PDX11DirtySlices getDirtySlices(const PTexture& texture, uint32_t levelCount, uint32_t maximum);
// The dirty levels [low, high) of slice; both 0 outside the touched slices.
TV_EXPORT void getDirtyLevels(const PTexture& texture, uint32_t slice, uint32_t levelCount, uint32_t maximum,
                              uint32_t& low, uint32_t& high);

// ---- Uploads ----------------------------------------------------------------
// Each writes the dirty levels of slice s (levelCount levels per slice, at
// most maximum sub-resources) and answers 0, or the failure recorded.
// Mapping writes through a staging resource of the texture's shape.
TV_EXPORT PResult uploadByMapping(ID3D11DeviceContext* context, ID3D11Resource* staging, PTexture& texture,
                                  uint32_t slice, uint32_t levelCount, uint32_t maximum);
// Stops quietly at the first level without data in memory.
TV_EXPORT PResult uploadByUpdate(ID3D11DeviceContext* context, ID3D11Resource* resource, PTexture& texture,
                                 uint32_t slice, uint32_t levelCount, uint32_t maximum, bool runtimeAppliesBoxOffset);
// Copies the dirty sub-resources of slice s from source slice t.
TV_EXPORT void copyLevels(ID3D11DeviceContext* context, ID3D11Resource* destination, uint32_t slice,
                          ID3D11Resource* source, uint32_t sourceSlice, const PTexture& texture, uint32_t levelCount,
                          uint32_t maximum);
// GPU bytes of data's resource, from the resource's own description.
TV_EXPORT uint64_t computeMemorySize(const PDX11TextureData& data);

// Makes sure texture has its device texture with the request {every dirty
// flag, all levels}: platform data made when missing, the resource made with
// the texture's data, its views made, and a pending upload written. Null
// with the error recorded when that failed.
TV_EXPORT PDX11TextureData* prepareTextureData(const PDX11DeviceAccess& access, PTexture& texture);

// ---- Copies -----------------------------------------------------------------
// Whole resources on the immediate context; false (with the error recorded)
// when either side has no device texture or the shapes differ.
TV_EXPORT bool copyTexture(const PDX11DeviceAccess& access, PTexture* destination, PTexture* source);
TV_EXPORT bool copyRenderTarget(const PDX11DeviceAccess& access, PRenderTarget* destination, PRenderTarget* source);
// Level 0 of one slice into one slice; false also for a slice out of range.
TV_EXPORT bool copyTextureSlice(const PDX11DeviceAccess& access, PTexture* destination, uint32_t destinationSlice,
                                PTexture* source, uint32_t sourceSlice);

// ---- Read-back ----------------------------------------------------------------
// Bytes written into destination: a plain copy for equal formats (up to
// the linear variant); R10G10B10A2_UNORM into R8G8B8A8_UNORM converted per
// texel (a partial last texel counts as one whole texel only when it fits);
// 0 for any other pair.
TV_EXPORT uint32_t convertRow(int32_t destinationFormat, int32_t sourceFormat, void* destination, const void* source,
                              uint32_t bytes);
// Whether a render target of that format may be read into a texture of
// that format.
TV_EXPORT bool canReadBack(int32_t targetFormat, int32_t textureFormat);

// A render target's pixels on their way into a texture: a staging copy
// taken now, read into the texture's level 0 two frames later (when the GPU
// has surely finished). Owned by its caller, which polls once a frame.
class TV_EXPORT PReadBackRequest
{
public:
    PReadBackRequest(const PDX11DeviceAccess& access, PTexture* texture, int32_t targetFormat, uint64_t frame,
                     ID3D11Resource* staging);
    // Releases the staging copy of a request that never completed.
    ~PReadBackRequest();
    PReadBackRequest(const PReadBackRequest&) = delete;
    PReadBackRequest& operator=(const PReadBackRequest&) = delete;

    // True once done. Without force, false until the frame counter is two
    // frames past the request; then the copy is read into the texture.
    bool poll(bool force);
    bool isDone() const { return m_done; }
    // Done but the copy could not be read (mapping refused, no data).
    bool hasFailed() const { return m_failed; }
    uint64_t getFrame() const { return m_frame; }

    // Answers a requester whose copy will never be made: a request already
    // in the slot is marked done and failed, an empty slot gets a new
    // finished, failed request (the requester deletes it as any other). A
    // null slot is left alone.
    static void answerFailed(PReadBackRequest** slot);

    static constexpr uint64_t c_frameDelay = 2;

private:
    void complete();

    PDX11DeviceAccess m_access;
    PTexture* m_texture;
    int32_t m_targetFormat;
    uint64_t m_frame;
    ID3D11Resource* m_staging;
    bool m_done = false;
    bool m_failed = false;
};

// Null unless the sizes are equal and the formats may be read back (see
// canReadBack); also null, with the error recorded, when the staging copy
// cannot be made. Gives the texture local data when it has none.
TV_EXPORT PReadBackRequest* createReadBackRequest(const PDX11DeviceAccess& access, PRenderTarget* target,
                                                  PTexture* texture);
// A request completed at once; false when none could be made.
TV_EXPORT bool readBack(const PDX11DeviceAccess& access, PRenderTarget* target, PTexture* texture);

} // namespace PSSG
