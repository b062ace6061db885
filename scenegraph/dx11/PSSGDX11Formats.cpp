// PSSGDX11Formats.cpp
#include "scenegraph/dx11/PSSGDX11Formats.h"

#include "scenegraph/core/PSSGRenderDataType.h"
#include "scenegraph/render/PSSGTexture.h"

#include <iterator>

namespace PSSG
{
namespace
{
// In texel-format order; the last row is UNKNOWN. Depth formats keep a
// typeless resource so that one texture has both a depth view and a
// shader view.
constexpr PDX11TexelFormats c_texelFormats[] = {
    {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_UNORM},                   // R8_UNORM
    {DXGI_FORMAT_R8_UINT, DXGI_FORMAT_R8_UINT, DXGI_FORMAT_R8_UINT},                      // R8_UINT
    {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_UNKNOWN},                // R8G8_UNORM
    {DXGI_FORMAT_R16_UINT, DXGI_FORMAT_R16_UINT, DXGI_FORMAT_UNKNOWN},                    // R16_UINT
    {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_UNKNOWN},                  // R16_UNORM
    {DXGI_FORMAT_R32_UINT, DXGI_FORMAT_R32_UINT, DXGI_FORMAT_UNKNOWN},                    // R32_UINT
    {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_UNKNOWN},            // R16G16_UNORM
    {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, // R8G8B8A8_UNORM
    {DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_UNKNOWN},        // B8G8R8X8_UNORM
    {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_UNKNOWN},        // B8G8R8A8_UNORM
    {DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_UNKNOWN},
    {DXGI_FORMAT_R10G10B10A2_TYPELESS, DXGI_FORMAT_R10G10B10A2_UNORM, DXGI_FORMAT_R10G10B10A2_UNORM},
    {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_UNKNOWN},
    {DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_UNKNOWN},
    {DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_UNKNOWN},
    {DXGI_FORMAT_BC4_UNORM, DXGI_FORMAT_BC4_UNORM, DXGI_FORMAT_UNKNOWN},
    {DXGI_FORMAT_BC5_UNORM, DXGI_FORMAT_BC5_UNORM, DXGI_FORMAT_UNKNOWN},
    {DXGI_FORMAT_BC6H_SF16, DXGI_FORMAT_BC6H_SF16, DXGI_FORMAT_UNKNOWN},
    {DXGI_FORMAT_BC6H_UF16, DXGI_FORMAT_BC6H_UF16, DXGI_FORMAT_UNKNOWN},
    {DXGI_FORMAT_BC7_UNORM, DXGI_FORMAT_BC7_UNORM, DXGI_FORMAT_UNKNOWN},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
    {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_UNKNOWN},
    {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT},
    {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16_FLOAT},
    {DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32_FLOAT},
    {DXGI_FORMAT_R32G32B32_FLOAT, DXGI_FORMAT_R32G32B32_FLOAT, DXGI_FORMAT_UNKNOWN},
    {DXGI_FORMAT_R11G11B10_FLOAT, DXGI_FORMAT_R11G11B10_FLOAT, DXGI_FORMAT_R11G11B10_FLOAT},
    // A 16-bit depth buffer is read as normalised integers, never as floats.
    {DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_D16_UNORM},                       // DEPTH16
    {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT}, // DEPTH24
    {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_D32_FLOAT},                       // DEPTH32
    {DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, DXGI_FORMAT_D32_FLOAT_S8X24_UINT},
    {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_UNORM},                   // LIN_R8_UNORM
    {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8_UNORM},             // LIN_R8G8_UNORM
    {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, // LIN_R8G8B8A8_UNORM
    {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT},                // LIN_R32_FLOAT
    {DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN},                      // UNKNOWN
};
static_assert(std::size(c_texelFormats) == size_t(PTexture::PE_TEXEL_FORMAT_UNKNOWN) + 1);

// In data-type code order. Three-component types of 8- and 16-bit
// components have no DXGI format; matrices take several elements.
constexpr uint32_t c_vertexFormats[] = {
    DXGI_FORMAT_R32_FLOAT,          // float
    DXGI_FORMAT_R32G32_FLOAT,       // float2
    DXGI_FORMAT_R32G32B32_FLOAT,    // float3
    DXGI_FORMAT_R32G32B32A32_FLOAT, // float4
    DXGI_FORMAT_R32_UINT,           // uint
    DXGI_FORMAT_R32G32_UINT,        // uint2
    DXGI_FORMAT_R32G32B32_UINT,     // uint3
    DXGI_FORMAT_R32G32B32A32_UINT,  // uint4
    DXGI_FORMAT_R16_SNORM,          // short
    DXGI_FORMAT_R16G16_SNORM,       // short2
    DXGI_FORMAT_UNKNOWN,            // short3
    DXGI_FORMAT_R16G16B16A16_SNORM, // short4
    DXGI_FORMAT_R16_UINT,           // ushort
    DXGI_FORMAT_R16G16_UINT,        // ushort2
    DXGI_FORMAT_UNKNOWN,            // ushort3
    DXGI_FORMAT_R16G16B16A16_UINT,  // ushort4
    DXGI_FORMAT_R8_UINT,            // uchar
    DXGI_FORMAT_R8G8_UINT,          // uchar2
    DXGI_FORMAT_UNKNOWN,            // uchar3
    DXGI_FORMAT_R8G8B8A8_UINT,      // uchar4
    DXGI_FORMAT_R32_SINT,           // int
    DXGI_FORMAT_R32G32_SINT,        // int2
    // Three 32-bit components are readable whatever their kind, as float3
    // and uint3 are.
    DXGI_FORMAT_R32G32B32_SINT,     // int3
    DXGI_FORMAT_R32G32B32A32_SINT,  // int4
    DXGI_FORMAT_R16_FLOAT,          // half
    DXGI_FORMAT_R16G16_FLOAT,       // half2
    DXGI_FORMAT_UNKNOWN,            // half3
    DXGI_FORMAT_R16G16B16A16_FLOAT, // half4
    DXGI_FORMAT_UNKNOWN,            // char
    DXGI_FORMAT_UNKNOWN,            // float3x4
    DXGI_FORMAT_UNKNOWN,            // float4x4
    DXGI_FORMAT_R11G11B10_FLOAT,    // 11_11_10
    DXGI_FORMAT_R16_UNORM,          // shortun
    DXGI_FORMAT_R16G16_UNORM,       // shortun2
    DXGI_FORMAT_UNKNOWN,            // shortun3
    DXGI_FORMAT_R16G16B16A16_UNORM, // shortun4
    DXGI_FORMAT_R8G8B8A8_UINT,      // uchar4packed
    DXGI_FORMAT_R8G8B8A8_UNORM,     // uchar4packednorm
    DXGI_FORMAT_R10G10B10A2_UNORM,  // 10_10_10_2
    DXGI_FORMAT_UNKNOWN,            // NULL
};
static_assert(std::size(c_vertexFormats) == size_t(PDATATYPE_NULL) + 1);

// The last codes of format families the stand-in enumeration leaves out.
constexpr uint32_t c_a8Unorm = 65;
constexpr uint32_t c_bc1UnormSrgb = 72;
constexpr uint32_t c_bc4Snorm = 81;
constexpr uint32_t c_bc5Snorm = 84;
constexpr uint32_t c_b8g8r8x8UnormSrgb = 93;
// The first code after the BC7 family; codes from here on (video and
// palette formats) are not used by the back end.
constexpr uint32_t c_firstUnusedFormat = 100;
} // namespace

const PDX11TexelFormats& getDXGITexelFormats(int32_t texelFormat)
{
    if (texelFormat < 0 || texelFormat >= int32_t(PTexture::PE_TEXEL_FORMAT_UNKNOWN))
        return c_texelFormats[PTexture::PE_TEXEL_FORMAT_UNKNOWN];
    return c_texelFormats[texelFormat];
}

uint32_t getDXGIVertexFormat(uint32_t dataTypeCode)
{
    return dataTypeCode < std::size(c_vertexFormats) ? c_vertexFormats[dataTypeCode] : 0;
}

bool isDXGIBlockCompressed(uint32_t format)
{
    return (format >= DXGI_FORMAT_BC1_TYPELESS && format <= c_bc5Snorm) ||
           (format >= DXGI_FORMAT_BC6H_TYPELESS && format < c_firstUnusedFormat);
}

uint32_t getDXGIBitsPerPixel(uint32_t format)
{
    // Every format of the table's families, typeless, sRGB and depth forms
    // included: an upload of any of them must know its pitch.
    if (format == DXGI_FORMAT_UNKNOWN || format >= c_firstUnusedFormat)
        return 0;
    if (format <= DXGI_FORMAT_R32G32B32A32_SINT)
        return 128;
    if (format <= DXGI_FORMAT_R32G32B32_SINT)
        return 96;
    if (format <= DXGI_FORMAT_X32_TYPELESS_G8X24_UINT)
        return 64;
    if (format <= DXGI_FORMAT_X24_TYPELESS_G8_UINT)
        return 32;
    if (format <= DXGI_FORMAT_R16_SINT)
        return 16;
    if (format <= c_a8Unorm)
        return 8;
    switch (format)
    {
    case 67: // R9G9B9E5_SHAREDEXP
        return 32;
    case 68: // R8G8_B8G8_UNORM: two texels per 32 bits
    case 69: // G8R8_G8B8_UNORM
    case 85: // B5G6R5_UNORM
    case 86: // B5G5R5A1_UNORM
        return 16;
    default:
        break;
    }
    if (format >= DXGI_FORMAT_BC1_TYPELESS && format <= c_bc5Snorm)
    {
        // BC1 and BC4 keep 8 bytes per block, BC2, BC3 and BC5 16.
        const bool eightByteBlocks =
            format <= c_bc1UnormSrgb || (format >= DXGI_FORMAT_BC4_TYPELESS && format <= c_bc4Snorm);
        return eightByteBlocks ? 4 : 8;
    }
    if (format >= DXGI_FORMAT_B8G8R8A8_UNORM && format <= c_b8g8r8x8UnormSrgb)
        return 32;
    if (format >= DXGI_FORMAT_BC6H_TYPELESS)
        return 8; // BC6H and BC7
    return 0;     // R1_UNORM: not byte-addressable
}

uint32_t getDXGIElementBytes(uint32_t format)
{
    const uint32_t bits = getDXGIBitsPerPixel(format);
    return isDXGIBlockCompressed(format) ? bits * 16 / 8 : bits / 8;
}

// ---------------------------------------------------------------------------

PDX11SubresourceWriter::PDX11SubresourceWriter(ID3D11DeviceContext* context, ID3D11Resource* resource, uint32_t format,
                                               bool runtimeAppliesBoxOffset)
    : m_context(context), m_resource(resource), m_format(format), m_bitsPerPixel(getDXGIBitsPerPixel(format)),
      m_runtimeAppliesBoxOffset(runtimeAppliesBoxOffset)
{
}

uint64_t PDX11SubresourceWriter::getBoxOffset(uint32_t format, const D3D11_BOX& box, uint32_t rowPitch,
                                              uint32_t depthPitch)
{
    uint64_t offset = uint64_t(box.front) * depthPitch;
    if (isDXGIBlockCompressed(format))
    {
        // The row pitch covers a row of 4x4 blocks: counting texel rows and
        // texel bytes would land four block rows too far and inside a block.
        constexpr uint32_t blockSide = 4;
        offset += uint64_t(box.top / blockSide) * rowPitch;
        offset += uint64_t(box.left / blockSide) * getDXGIElementBytes(format);
        return offset;
    }
    offset += uint64_t(box.top) * rowPitch;
    offset += uint64_t(box.left) * getDXGIBitsPerPixel(format) / 8;
    return offset;
}

bool PDX11SubresourceWriter::runtimeAppliesBoxOffset(ID3D11DeviceContext* context, bool driverCommandLists)
{
    return context != nullptr && !driverCommandLists && context->GetType() == D3D11_DEVICE_CONTEXT_DEFERRED;
}

PResult PDX11SubresourceWriter::writeSubresource(uint32_t level, uint32_t slice, uint32_t levelCount,
                                                 const void* source, uint32_t rowPitch, uint32_t depthPitch,
                                                 const D3D11_BOX* box) const
{
    if (m_context == nullptr || m_resource == nullptr || source == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const uint32_t subresource = level + slice * levelCount;
    if (box == nullptr)
    {
        m_context->UpdateSubresource(m_resource, subresource, nullptr, source, rowPitch, depthPitch);
        return PE_RESULT_NO_ERROR;
    }
    const D3D11_BOX copy = *box;
    const unsigned char* origin = static_cast<const unsigned char*>(source);
    if (!m_runtimeAppliesBoxOffset)
        origin += getBoxOffset(m_format, copy, rowPitch, depthPitch);
    m_context->UpdateSubresource(m_resource, subresource, &copy, origin, rowPitch, depthPitch);
    return PE_RESULT_NO_ERROR;
}

} // namespace PSSG
