// pdxD3D11.h
// The Direct3D 11 side of the graphics stand-in: the device, its immediate
// and deferred contexts, resources holding real bytes, views, state objects,
// shaders kept as bytecode and input layouts checked against the vertex
// shader's input signature. Nothing is rasterised: draws are validated and
// counted, clears and copies move bytes, so uploads read back end to end.
// Every context keeps its full pipeline state and a call log that tests read
// through pdxStandIn.h.
#pragma once

#include "platform/d3d11/pdxDXGI.h"

// The caller passes this as sdkVersion to D3D11CreateDeviceAndSwapChain, so that a header and
// runtime from different interface generations can be told apart at device creation.
inline constexpr UINT D3D11_SDK_VERSION = 7;
// A marker for AlignedByteOffset, not a real offset: the element starts right after the previous
// one in the same input slot, aligned if needed. After a 12-byte float3 at offset 0, an appended
// element lands at 12. It shares its bit pattern with the default sample mask, but the two have
// nothing else in common.
inline constexpr UINT D3D11_APPEND_ALIGNED_ELEMENT = 0xFFFFFFFFu;
// One bit per sample with all 32 bits set, so the mask passed to OMSetBlendState discards no
// sample.
inline constexpr UINT D3D11_DEFAULT_SAMPLE_MASK = 0xFFFFFFFFu;
// The largest finite float. As a sampler's MaxLOD it leaves the mip chain without an upper clamp.
inline constexpr FLOAT D3D11_FLOAT32_MAX = 3.402823466e+38f;

// Limits of the pipeline the engine relies on.
inline constexpr UINT D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT = 32;
inline constexpr UINT D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT = 128;
// The slots a caller can reach in the constant buffer calls. A range is start plus count, so start
// 12 with count 2 just fits, while start 13 with count 2 runs past the end.
inline constexpr UINT D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT = 14;
inline constexpr UINT D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT = 16;
inline constexpr UINT D3D11_PS_CS_UAV_REGISTER_COUNT = 8;
inline constexpr UINT D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT = 8;
inline constexpr UINT D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE = 16;
// Counted in shader constants of four 32-bit components, not in bytes: 4096 x 16 = 65536 bytes is
// the largest range one shader can see in a constant buffer.
inline constexpr UINT D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT = 4096;
inline constexpr UINT D3D11_CS_DISPATCH_MAX_THREAD_GROUPS_PER_DIMENSION = 65535;
inline constexpr UINT D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION = 16384;
inline constexpr UINT D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION = 2048;
// Counts slices, so cube faces use it up six at a time: 341 whole cubes take 2046 slices, and 342
// would need 2052.
inline constexpr UINT D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION = 2048;

enum D3D_DRIVER_TYPE : uint32_t
{
    D3D_DRIVER_TYPE_UNKNOWN = 0,
    D3D_DRIVER_TYPE_HARDWARE = 1,
};

// The major version sits in the top hex digit and the minor in the next, so 0xb100 is 11.1. The
// values rise with capability, which lets callers test for a minimum with a plain >= comparison.
enum D3D_FEATURE_LEVEL : uint32_t
{
    D3D_FEATURE_LEVEL_10_0 = 0xa000,
    D3D_FEATURE_LEVEL_10_1 = 0xa100,
    D3D_FEATURE_LEVEL_11_0 = 0xb000,
    D3D_FEATURE_LEVEL_11_1 = 0xb100,
};

// Decides who may touch the bytes after creation: DEFAULT is for GPU access plus
// UpdateSubresource, IMMUTABLE takes its contents at creation, DYNAMIC is rewritten by the CPU
// through Map, and STAGING serves copies and CPU reads but cannot be bound to the pipeline.
enum D3D11_USAGE : uint32_t
{
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3,
};

// Single bits that are combined with |, so a texture that is both rendered to and sampled carries
// 0x20 | 0x8 = 0x28. In Direct3D 11 the constant buffer flag is the exception and may not be
// joined with other bind flags.
enum D3D11_BIND_FLAG : uint32_t
{
    D3D11_BIND_VERTEX_BUFFER = 0x1,
    D3D11_BIND_INDEX_BUFFER = 0x2,
    D3D11_BIND_CONSTANT_BUFFER = 0x4,
    D3D11_BIND_SHADER_RESOURCE = 0x8,
    D3D11_BIND_STREAM_OUTPUT = 0x10,
    D3D11_BIND_RENDER_TARGET = 0x20,
    D3D11_BIND_DEPTH_STENCIL = 0x40,
    D3D11_BIND_UNORDERED_ACCESS = 0x80,
};

enum D3D11_CPU_ACCESS_FLAG : uint32_t
{
    D3D11_CPU_ACCESS_WRITE = 0x10000,
    D3D11_CPU_ACCESS_READ = 0x20000,
};

enum D3D11_RESOURCE_MISC_FLAG : uint32_t
{
    // Marks a 2D texture array whose slices are cube faces, which is what a TEXTURECUBE shader
    // view requires. The array then needs six slices per cube.
    D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4,
};

enum D3D11_RESOURCE_DIMENSION : uint32_t
{
    D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
    D3D11_RESOURCE_DIMENSION_BUFFER = 1,
    D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
    D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
    D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4,
};

// These are plain numbers, not flags, although READ_WRITE happens to equal READ | WRITE.
// WRITE_NO_OVERWRITE is 5, so testing it with & D3D11_MAP_READ would wrongly report a read;
// compare with == instead.
enum D3D11_MAP : uint32_t
{
    D3D11_MAP_READ = 1,
    D3D11_MAP_WRITE = 2,
    D3D11_MAP_READ_WRITE = 3,
    D3D11_MAP_WRITE_DISCARD = 4,
    D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};

// Patch lists are numbered 32 plus the control point count, so three control points give 35.
// Values outside the patch range describe how ordinary vertices are joined into points, lines or
// triangles.
enum D3D11_PRIMITIVE_TOPOLOGY : uint32_t
{
    D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
    D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
    D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
    D3D11_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST = 33,
    D3D11_PRIMITIVE_TOPOLOGY_2_CONTROL_POINT_PATCHLIST = 34,
    D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST = 35,
    D3D11_PRIMITIVE_TOPOLOGY_4_CONTROL_POINT_PATCHLIST = 36,
    D3D11_PRIMITIVE_TOPOLOGY_5_CONTROL_POINT_PATCHLIST = 37,
};

enum D3D11_INPUT_CLASSIFICATION : uint32_t
{
    D3D11_INPUT_PER_VERTEX_DATA = 0,
    D3D11_INPUT_PER_INSTANCE_DATA = 1,
};

enum D3D11_FEATURE : uint32_t
{
    D3D11_FEATURE_THREADING = 0,
    D3D11_FEATURE_D3D11_OPTIONS3 = 15,
};

enum D3D11_DEVICE_CONTEXT_TYPE : uint32_t
{
    D3D11_DEVICE_CONTEXT_IMMEDIATE = 0,
    D3D11_DEVICE_CONTEXT_DEFERRED = 1,
};

// Bits that choose which planes ClearDepthStencilView touches. A plane whose bit is missing keeps
// its contents, so clearing both takes 0x1 | 0x2 = 3.
enum D3D11_CLEAR_FLAG : uint32_t
{
    D3D11_CLEAR_DEPTH = 0x1,
    D3D11_CLEAR_STENCIL = 0x2,
};

// Factors that scale the source and destination before the blend operation joins them. The
// numbering starts at 1 and skips 12 and 13, so a zero-filled description holds no valid factor
// and a table indexed by these values needs room for the gap.
enum D3D11_BLEND : uint32_t
{
    D3D11_BLEND_ZERO = 1,
    D3D11_BLEND_ONE = 2,
    D3D11_BLEND_SRC_COLOR = 3,
    D3D11_BLEND_INV_SRC_COLOR = 4,
    D3D11_BLEND_SRC_ALPHA = 5,
    D3D11_BLEND_INV_SRC_ALPHA = 6,
    D3D11_BLEND_DEST_ALPHA = 7,
    D3D11_BLEND_INV_DEST_ALPHA = 8,
    D3D11_BLEND_DEST_COLOR = 9,
    D3D11_BLEND_INV_DEST_COLOR = 10,
    D3D11_BLEND_SRC_ALPHA_SAT = 11,
    D3D11_BLEND_BLEND_FACTOR = 14,
    D3D11_BLEND_INV_BLEND_FACTOR = 15,
};

enum D3D11_BLEND_OP : uint32_t
{
    D3D11_BLEND_OP_ADD = 1,
    D3D11_BLEND_OP_SUBTRACT = 2,
    D3D11_BLEND_OP_REV_SUBTRACT = 3,
    D3D11_BLEND_OP_MIN = 4,
    D3D11_BLEND_OP_MAX = 5,
};

// Channel bits for RenderTargetWriteMask; ALL is 1 | 2 | 4 | 8 = 15. A mask of 0 writes no colour
// at all, which is what a zero-filled blend description asks for.
enum D3D11_COLOR_WRITE_ENABLE : uint32_t
{
    D3D11_COLOR_WRITE_ENABLE_RED = 1,
    D3D11_COLOR_WRITE_ENABLE_GREEN = 2,
    D3D11_COLOR_WRITE_ENABLE_BLUE = 4,
    D3D11_COLOR_WRITE_ENABLE_ALPHA = 8,
    D3D11_COLOR_WRITE_ENABLE_ALL = 15,
};

enum D3D11_COMPARISON_FUNC : uint32_t
{
    D3D11_COMPARISON_NEVER = 1,
    D3D11_COMPARISON_LESS = 2,
    D3D11_COMPARISON_EQUAL = 3,
    D3D11_COMPARISON_LESS_EQUAL = 4,
    D3D11_COMPARISON_GREATER = 5,
    D3D11_COMPARISON_NOT_EQUAL = 6,
    D3D11_COMPARISON_GREATER_EQUAL = 7,
    D3D11_COMPARISON_ALWAYS = 8,
};

enum D3D11_DEPTH_WRITE_MASK : uint32_t
{
    D3D11_DEPTH_WRITE_MASK_ZERO = 0,
    D3D11_DEPTH_WRITE_MASK_ALL = 1,
};

// The SAT forms clamp and the plain forms wrap in the 8-bit stencil value: from 255, INCR_SAT
// stays at 255 while INCR goes to 0; from 0, DECR_SAT stays at 0 while DECR goes to 255.
enum D3D11_STENCIL_OP : uint32_t
{
    D3D11_STENCIL_OP_KEEP = 1,
    D3D11_STENCIL_OP_ZERO = 2,
    D3D11_STENCIL_OP_REPLACE = 3,
    D3D11_STENCIL_OP_INCR_SAT = 4,
    D3D11_STENCIL_OP_DECR_SAT = 5,
    D3D11_STENCIL_OP_INVERT = 6,
    D3D11_STENCIL_OP_INCR = 7,
    D3D11_STENCIL_OP_DECR = 8,
};

enum D3D11_FILL_MODE : uint32_t
{
    D3D11_FILL_WIREFRAME = 2,
    D3D11_FILL_SOLID = 3,
};

enum D3D11_CULL_MODE : uint32_t
{
    D3D11_CULL_NONE = 1,
    D3D11_CULL_FRONT = 2,
    D3D11_CULL_BACK = 3,
};

// The values are built from bits: 0x1 makes the mip filter linear, 0x4 the magnification filter
// and 0x10 the minification filter. All three give 0x15, and anisotropic filtering adds 0x40 to
// reach 0x55.
enum D3D11_FILTER : uint32_t
{
    D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
    D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x1,
    D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x4,
    D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x5,
    D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
    D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
    D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
    D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
    D3D11_FILTER_ANISOTROPIC = 0x55,
};

enum D3D11_TEXTURE_ADDRESS_MODE : uint32_t
{
    D3D11_TEXTURE_ADDRESS_WRAP = 1,
    D3D11_TEXTURE_ADDRESS_MIRROR = 2,
    D3D11_TEXTURE_ADDRESS_CLAMP = 3,
    D3D11_TEXTURE_ADDRESS_BORDER = 4,
    D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5,
};

enum D3D11_RTV_DIMENSION : uint32_t
{
    D3D11_RTV_DIMENSION_UNKNOWN = 0,
    D3D11_RTV_DIMENSION_TEXTURE2D = 4,
    D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D11_RTV_DIMENSION_TEXTURE3D = 8,
};

// The numbering differs from the other view kinds: TEXTURE2D is 3 here but 4 for render target,
// shader and unordered access views, and 4 here means an array. Translate by name when moving
// between view kinds, not by casting the number.
enum D3D11_DSV_DIMENSION : uint32_t
{
    D3D11_DSV_DIMENSION_UNKNOWN = 0,
    D3D11_DSV_DIMENSION_TEXTURE2D = 3,
    D3D11_DSV_DIMENSION_TEXTURE2DARRAY = 4,
};

// A plane marked read-only cannot be written through the view, which allows the same texture to
// stay bound as a shader resource while it is still used for depth or stencil tests.
enum D3D11_DSV_FLAG : uint32_t
{
    D3D11_DSV_READ_ONLY_DEPTH = 0x1,
    D3D11_DSV_READ_ONLY_STENCIL = 0x2,
};

enum D3D11_SRV_DIMENSION : uint32_t
{
    D3D11_SRV_DIMENSION_UNKNOWN = 0,
    D3D11_SRV_DIMENSION_TEXTURE2D = 4,
    D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D11_SRV_DIMENSION_TEXTURE3D = 8,
    D3D11_SRV_DIMENSION_TEXTURECUBE = 9,
};

enum D3D11_UAV_DIMENSION : uint32_t
{
    D3D11_UAV_DIMENSION_UNKNOWN = 0,
    D3D11_UAV_DIMENSION_TEXTURE2D = 4,
    D3D11_UAV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D11_UAV_DIMENSION_TEXTURE3D = 8,
};

// For a constant buffer, Direct3D 11 requires ByteWidth to be a multiple of 16, so 20 bytes of
// data need a 32-byte buffer.
struct D3D11_BUFFER_DESC
{
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
};

struct D3D11_TEXTURE2D_DESC
{
    UINT Width;
    UINT Height;
    // In Direct3D 11, 0 asks for the full chain down to 1x1. A 256x64 texture has 9 levels, since
    // the larger side sets the count: 256, 128, 64, 32, 16, 8, 4, 2, 1.
    UINT MipLevels;
    // Subresources are numbered mip + slice x MipLevels, so with 4 mips, mip 2 of slice 3 is
    // subresource 2 + 3 x 4 = 14. Map, copies and updates take this index.
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D11_TEXTURE3D_DESC
{
    UINT Width;
    UINT Height;
    // Depth shrinks with each mip just as width and height do, and depth slices are not separate
    // subresources: the subresource index of a volume is simply its mip level.
    UINT Depth;
    UINT MipLevels;
    DXGI_FORMAT Format;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D11_SUBRESOURCE_DATA
{
    const void* pSysMem;
    // Distance in bytes from one row to the next. For block-compressed formats a row is a row of
    // 4x4 blocks: 256 texels at 8 bytes per block give 64 x 8 = 512. Buffers have no rows and do
    // not use it.
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};

// Row y of depth slice z starts at pData + z x DepthPitch + y x RowPitch. RowPitch may exceed the
// bytes a row needs, so copy textures row by row. The pointer must not be used after the matching
// Unmap.
struct D3D11_MAPPED_SUBRESOURCE
{
    void* pData;
    UINT RowPitch;
    UINT DepthPitch;
};

// Half-open ranges: left, top and front are included, while right, bottom and back are not. Left 4
// and right 12 cover 8 texels. For a buffer, left and right are byte offsets, and the other axes
// must span 0 to 1.
struct D3D11_BOX
{
    UINT left;
    UINT top;
    UINT front;
    UINT right;
    UINT bottom;
    UINT back;
};

struct D3D11_VIEWPORT
{
    FLOAT TopLeftX;
    FLOAT TopLeftY;
    FLOAT Width;
    FLOAT Height;
    // MinDepth and MaxDepth are the range that normalised depth is mapped onto, both within 0 to
    // 1. A zero-filled viewport has no area and flattens depth to 0.
    FLOAT MinDepth;
    FLOAT MaxDepth;
};

// 32 bytes on the 64-bit target: the input-layout cache hashes them raw.
struct D3D11_INPUT_ELEMENT_DESC
{
    LPCSTR SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    UINT AlignedByteOffset;
    D3D11_INPUT_CLASSIFICATION InputSlotClass;
    UINT InstanceDataStepRate;
};
// An 8-byte pointer plus six 4-byte fields make 32 bytes without padding, so a raw hash meets no
// undefined bytes. The hash sees the address in SemanticName, not the characters. With 4-byte
// pointers the size would be 28 and the build stops here.
static_assert(sizeof(D3D11_INPUT_ELEMENT_DESC) == 32);

struct D3D11_TEX2D_RTV
{
    UINT MipSlice;
};
struct D3D11_TEX2D_ARRAY_RTV
{
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
};
struct D3D11_TEX3D_RTV
{
    UINT MipSlice;
    UINT FirstWSlice;
    // Counted at the chosen mip, not at the top level: a volume 64 slices deep has 16 at mip 2, so
    // FirstWSlice + WSize may not pass 16 there.
    UINT WSize;
};
struct D3D11_RENDER_TARGET_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D11_RTV_DIMENSION ViewDimension;
    // ViewDimension says which member is meant; fill in that one. The members share storage, so
    // FirstArraySlice of the array form occupies the same bytes as FirstWSlice of the volume form.
    union
    {
        D3D11_TEX2D_RTV Texture2D;
        D3D11_TEX2D_ARRAY_RTV Texture2DArray;
        D3D11_TEX3D_RTV Texture3D;
    };
};

struct D3D11_TEX2D_DSV
{
    UINT MipSlice;
};
struct D3D11_TEX2D_ARRAY_DSV
{
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
};
struct D3D11_DEPTH_STENCIL_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D11_DSV_DIMENSION ViewDimension;
    UINT Flags;
    union
    {
        D3D11_TEX2D_DSV Texture2D;
        D3D11_TEX2D_ARRAY_DSV Texture2DArray;
    };
};

struct D3D11_TEX2D_SRV
{
    UINT MostDetailedMip;
    // A count starting at MostDetailedMip, not the index of the last level. With 10 levels and
    // MostDetailedMip 3, at most 7 remain. In Direct3D 11 the value -1 takes all the levels that
    // are left.
    UINT MipLevels;
};
struct D3D11_TEX2D_ARRAY_SRV
{
    UINT MostDetailedMip;
    UINT MipLevels;
    UINT FirstArraySlice;
    UINT ArraySize;
};
struct D3D11_TEX3D_SRV
{
    UINT MostDetailedMip;
    UINT MipLevels;
};
// There is no slice range here: the view covers the first six slices of the array as the faces of
// one cube.
struct D3D11_TEXCUBE_SRV
{
    UINT MostDetailedMip;
    UINT MipLevels;
};
struct D3D11_SHADER_RESOURCE_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D11_SRV_DIMENSION ViewDimension;
    union
    {
        D3D11_TEX2D_SRV Texture2D;
        D3D11_TEX2D_ARRAY_SRV Texture2DArray;
        D3D11_TEX3D_SRV Texture3D;
        D3D11_TEXCUBE_SRV TextureCube;
    };
};

struct D3D11_TEX2D_UAV
{
    UINT MipSlice;
};
struct D3D11_TEX2D_ARRAY_UAV
{
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
};
struct D3D11_TEX3D_UAV
{
    UINT MipSlice;
    UINT FirstWSlice;
    UINT WSize;
};
struct D3D11_UNORDERED_ACCESS_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D11_UAV_DIMENSION ViewDimension;
    union
    {
        D3D11_TEX2D_UAV Texture2D;
        D3D11_TEX2D_ARRAY_UAV Texture2DArray;
        D3D11_TEX3D_UAV Texture3D;
    };
};

struct D3D11_RENDER_TARGET_BLEND_DESC
{
    BOOL BlendEnable;
    D3D11_BLEND SrcBlend;
    D3D11_BLEND DestBlend;
    D3D11_BLEND_OP BlendOp;
    D3D11_BLEND SrcBlendAlpha;
    D3D11_BLEND DestBlendAlpha;
    D3D11_BLEND_OP BlendOpAlpha;
    // One byte behind 4-byte fields, so padding follows it in each array entry. Zero the whole
    // description before filling it if it will be hashed or compared as raw bytes.
    UINT8 RenderTargetWriteMask;
};
struct D3D11_BLEND_DESC
{
    BOOL AlphaToCoverageEnable;
    // When false, RenderTarget[0] applies to all eight targets and the other entries are ignored.
    // Set it to true before giving targets different blending or write masks.
    BOOL IndependentBlendEnable;
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

struct D3D11_DEPTH_STENCILOP_DESC
{
    D3D11_STENCIL_OP StencilFailOp;
    D3D11_STENCIL_OP StencilDepthFailOp;
    D3D11_STENCIL_OP StencilPassOp;
    D3D11_COMPARISON_FUNC StencilFunc;
};
struct D3D11_DEPTH_STENCIL_DESC
{
    BOOL DepthEnable;
    D3D11_DEPTH_WRITE_MASK DepthWriteMask;
    D3D11_COMPARISON_FUNC DepthFunc;
    BOOL StencilEnable;
    // The read mask is applied to both the reference and the stored value before they are
    // compared, and the write mask limits which bits change. With a read mask of 0x0F, 0x13 and
    // 0x23 count as equal.
    UINT8 StencilReadMask;
    UINT8 StencilWriteMask;
    D3D11_DEPTH_STENCILOP_DESC FrontFace;
    D3D11_DEPTH_STENCILOP_DESC BackFace;
};

struct D3D11_RASTERIZER_DESC
{
    D3D11_FILL_MODE FillMode;
    D3D11_CULL_MODE CullMode;
    BOOL FrontCounterClockwise;
    INT DepthBias;
    FLOAT DepthBiasClamp;
    FLOAT SlopeScaledDepthBias;
    // A zero-filled description turns depth clipping off, whereas the Direct3D 11 default state
    // has it on, so set this explicitly.
    BOOL DepthClipEnable;
    BOOL ScissorEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
};

struct D3D11_SAMPLER_DESC
{
    D3D11_FILTER Filter;
    D3D11_TEXTURE_ADDRESS_MODE AddressU;
    D3D11_TEXTURE_ADDRESS_MODE AddressV;
    D3D11_TEXTURE_ADDRESS_MODE AddressW;
    FLOAT MipLODBias;
    UINT MaxAnisotropy;
    D3D11_COMPARISON_FUNC ComparisonFunc;
    FLOAT BorderColor[4];
    // MinLOD and MaxLOD clamp the computed mip level after the bias is added. If both are left at
    // 0, sampling stays on the most detailed mip of the view.
    FLOAT MinLOD;
    FLOAT MaxLOD;
};

struct D3D11_FEATURE_DATA_THREADING
{
    BOOL DriverConcurrentCreates;
    BOOL DriverCommandLists;
};

struct D3D11_FEATURE_DATA_D3D11_OPTIONS3
{
    BOOL VPAndRTArrayIndexFromAnyShaderFeedingRasterizer;
};

struct ID3D11Device;

struct ID3D11DeviceChild : IUnknown
{
    // A new reference to the device that made this object.
    virtual void GetDevice(ID3D11Device** device) = 0;
    // Only WKPDID_D3DDebugObjectName is kept: the object's debug name.
    virtual HRESULT SetPrivateData(REFGUID guid, UINT size, const void* data) = 0;
    // With data null, *size receives the stored size.
    virtual HRESULT GetPrivateData(REFGUID guid, UINT* size, void* data) = 0;
};

struct ID3D11Resource : ID3D11DeviceChild
{
    // Tells which derived interface a resource pointer really has. Check it before downcasting,
    // because buffers and textures come through the same base pointer and their GetDesc calls fill
    // different structures.
    virtual void GetType(D3D11_RESOURCE_DIMENSION* dimension) = 0;
};

struct ID3D11Buffer : ID3D11Resource
{
    virtual void GetDesc(D3D11_BUFFER_DESC* desc) = 0;
};

struct ID3D11Texture2D : ID3D11Resource
{
    virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};

struct ID3D11Texture3D : ID3D11Resource
{
    virtual void GetDesc(D3D11_TEXTURE3D_DESC* desc) = 0;
};

struct ID3D11View : ID3D11DeviceChild
{
    // A new reference to the viewed resource.
    virtual void GetResource(ID3D11Resource** resource) = 0;
};

struct ID3D11RenderTargetView : ID3D11View
{
    virtual void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) = 0;
};

struct ID3D11DepthStencilView : ID3D11View
{
    virtual void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) = 0;
};

struct ID3D11ShaderResourceView : ID3D11View
{
    virtual void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) = 0;
};

struct ID3D11UnorderedAccessView : ID3D11View
{
    virtual void GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* desc) = 0;
};

struct ID3D11VertexShader : ID3D11DeviceChild
{
};
struct ID3D11PixelShader : ID3D11DeviceChild
{
};
struct ID3D11HullShader : ID3D11DeviceChild
{
};
struct ID3D11DomainShader : ID3D11DeviceChild
{
};
struct ID3D11GeometryShader : ID3D11DeviceChild
{
};
struct ID3D11ComputeShader : ID3D11DeviceChild
{
};
// Never created by the stand-in; present because the set-shader calls take
// class instances.
struct ID3D11ClassInstance : ID3D11DeviceChild
{
};
struct ID3D11ClassLinkage : ID3D11DeviceChild
{
};

struct ID3D11InputLayout : ID3D11DeviceChild
{
};

struct ID3D11BlendState : ID3D11DeviceChild
{
    virtual void GetDesc(D3D11_BLEND_DESC* desc) = 0;
};

struct ID3D11DepthStencilState : ID3D11DeviceChild
{
    virtual void GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) = 0;
};

struct ID3D11RasterizerState : ID3D11DeviceChild
{
    virtual void GetDesc(D3D11_RASTERIZER_DESC* desc) = 0;
};

struct ID3D11SamplerState : ID3D11DeviceChild
{
    virtual void GetDesc(D3D11_SAMPLER_DESC* desc) = 0;
};

// The commands recorded by a deferred context, replayed on execution.
struct ID3D11CommandList : ID3D11DeviceChild
{
};

// Calls without a result that break a usage rule do nothing and leave an
// entry in the context's error list (pdxStandIn.h).
struct ID3D11DeviceContext : ID3D11DeviceChild
{
    // The order of these virtual functions differs from the system's own interface, so code must
    // be compiled against this header; an object from the system runtime cannot be called through
    // it. A null shader unbinds the stage.
    virtual void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;

    virtual void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void HSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void DSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void GSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void CSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;

    // Binds count views to consecutive slots from start, leaving slots outside the range alone.
    // Null entries unbind. A texture about to become a render target must first leave its shader
    // slots, since it cannot be read and written in the same draw.
    virtual void VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
    virtual void PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
    virtual void HSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
    virtual void DSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
    virtual void GSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
    virtual void CSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;

    virtual void VSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void HSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void DSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void GSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void CSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;

    // initialCounts resets the hidden counters of append and consume buffers, with -1 keeping the
    // current value. The view descriptions declared here cover textures, which have no such
    // counter.
    virtual void CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views,
                                           const UINT* initialCounts) = 0;

    virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
    virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
    virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
    // The three arrays run in parallel, one entry per slot. Strides and offsets are in bytes, and
    // vertex i of a slot is read at offset + i x stride, plus the element's own offset from the
    // input layout.
    virtual void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                    const UINT* offsets) = 0;

    // Replaces the whole set: viewports beyond count are disabled rather than kept from the
    // previous call.
    virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
    virtual void RSSetState(ID3D11RasterizerState* state) = 0;

    // Sets the colour targets and the depth view together. Slots at or beyond count are unbound,
    // and a null depthStencil drops the old depth view, so pass it again when changing just the
    // colour targets.
    virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                    ID3D11DepthStencilView* depthStencil) = 0;
    // A null factor means 1 in all four channels, and a null state selects the default of blending
    // off.
    virtual void OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT sampleMask) = 0;
    virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) = 0;

    virtual void Draw(UINT vertexCount, UINT startVertex) = 0;
    // baseVertex is added to each index after it is read from the index buffer, so index 5 with
    // base 100 fetches vertex 105. It is signed, which lets meshes share one vertex buffer without
    // rewriting their indices.
    virtual void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) = 0;
    virtual void DrawInstanced(UINT vertexCountPerInstance, UINT instanceCount, UINT startVertex,
                               UINT startInstance) = 0;
    virtual void DrawIndexedInstanced(UINT indexCountPerInstance, UINT instanceCount, UINT startIndex, INT baseVertex,
                                      UINT startInstance) = 0;
    // Counts thread groups, not threads: with 8x8 groups, a 1920x1080 image needs 240 x 135
    // groups. Round up when the size does not divide evenly, and keep each dimension within 65535.
    virtual void Dispatch(UINT x, UINT y, UINT z) = 0;

    // READ needs CPU read access; WRITE and READ_WRITE staging write access;
    // WRITE_DISCARD and WRITE_NO_OVERWRITE a dynamic resource. A deferred
    // context maps only with discard (or no-overwrite after a discard of the
    // same resource in the same recording).
    virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                        D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
    // Default-usage resources only; constant buffers take no box.
    virtual void UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                                   UINT rowPitch, UINT depthPitch) = 0;
    // Copies whole resources, so both must be distinct, of the same type and of matching
    // dimensions, with compatible formats. An immutable resource cannot be the destination.
    virtual void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
    // x, y and z give the destination corner, while box selects the source region; there is no
    // scaling. A null box takes the entire source subresource. A 16-texel-wide box copied to x =
    // 32 fills columns 32 to 47.
    virtual void CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                                       ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) = 0;

    virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT colour[4]) = 0;
    virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil) = 0;
    // Writes the low bits of the integers as they are, without format conversion, whereas the
    // Float form converts its values to the view's format.
    virtual void ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView* view, const UINT values[4]) = 0;
    virtual void ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView* view, const FLOAT values[4]) = 0;

    // Unbinds everything and restores the default state.
    virtual void ClearState() = 0;
    // Immediate context only.
    virtual void ExecuteCommandList(ID3D11CommandList* list, BOOL restoreState) = 0;
    // Deferred context only; DXGI_ERROR_INVALID_CALL on the immediate one.
    virtual HRESULT FinishCommandList(BOOL restoreState, ID3D11CommandList** list) = 0;
    virtual D3D11_DEVICE_CONTEXT_TYPE GetType() = 0;
};

// Creation calls answer S_OK with a new reference, E_INVALIDARG for a
// description the device refuses, E_OUTOFMEMORY (or an injected code) for
// a failed creation and DXGI_ERROR_DEVICE_REMOVED once the device is gone.
struct ID3D11Device : IUnknown
{
    virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                 ID3D11Buffer** buffer) = 0;
    // When given, initial is an array with one entry per subresource in index order, running
    // through the mips of slice 0 first. A cube with 9 mips needs 6 x 9 = 54 entries. Immutable
    // textures cannot do without it.
    virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                    ID3D11Texture2D** texture) = 0;
    virtual HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                    ID3D11Texture3D** texture) = 0;
    // A null description views the whole resource in its own format.
    virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                             ID3D11ShaderResourceView** view) = 0;
    virtual HRESULT CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                              ID3D11UnorderedAccessView** view) = 0;
    virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                           ID3D11RenderTargetView** view) = 0;
    virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                           ID3D11DepthStencilView** view) = 0;
    // Every input of the vertex shader's signature needs an element of a
    // matching component type.
    virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode,
                                      SIZE_T length, ID3D11InputLayout** layout) = 0;
    virtual HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                       ID3D11VertexShader** shader) = 0;
    virtual HRESULT CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                         ID3D11GeometryShader** shader) = 0;
    virtual HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                      ID3D11PixelShader** shader) = 0;
    virtual HRESULT CreateHullShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                     ID3D11HullShader** shader) = 0;
    virtual HRESULT CreateDomainShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                       ID3D11DomainShader** shader) = 0;
    virtual HRESULT CreateComputeShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                        ID3D11ComputeShader** shader) = 0;
    virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
    virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) = 0;
    virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) = 0;
    virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) = 0;
    // The new context records work instead of running it: FinishCommandList turns the recording
    // into a list, and ExecuteCommandList on the immediate context replays it.
    virtual HRESULT CreateDeferredContext(UINT flags, ID3D11DeviceContext** context) = 0;
    // data points to the structure that belongs to the feature, such as
    // D3D11_FEATURE_DATA_THREADING, and size must be that structure's size.
    virtual HRESULT CheckFeatureSupport(D3D11_FEATURE feature, void* data, UINT size) = 0;
    // S_OK while the device works; the removal reason afterwards.
    virtual HRESULT GetDeviceRemovedReason() = 0;
    // Hands out a new reference to the device's single immediate context, which the caller must
    // release.
    virtual void GetImmediateContext(ID3D11DeviceContext** context) = 0;
    virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
};

// Creates a device on the given adapter (null: the first configured one,
// then the driver type must be HARDWARE; with an adapter it must be
// UNKNOWN) at the first requested feature level the adapter supports, and
// a swap chain when a description is given.
HRESULT D3D11CreateDeviceAndSwapChain(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                                      const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount, UINT sdkVersion,
                                      const DXGI_SWAP_CHAIN_DESC* swapChainDesc, IDXGISwapChain** swapChain,
                                      ID3D11Device** device, D3D_FEATURE_LEVEL* obtainedLevel,
                                      ID3D11DeviceContext** immediateContext);
