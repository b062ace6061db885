// pdxFormats.cpp
// Format facts of the graphics stand-in: texel sizes, block compression,
// the typeless group of each format, and how a clear writes a texel.
#include "platform/d3d11/pdxInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Platform
{
namespace
{
using K = pdxChannelKind;

// Pairs a format code with its facts. Rows exist only to fill pdxFormatTable, which looks them up
// by code.
struct pdxFormatRow
{
    DXGI_FORMAT m_code;
    pdxFormatInfo m_info;
};

// Builds the facts for a format that can be written channel by channel. The braces are positional,
// so they must follow the member order of pdxFormatInfo. Channels left out get 0 bits, which makes
// packChannels write nothing for them: R16G16 is 16, 16, 0, 0.
constexpr pdxFormatInfo fmt(uint32_t bits, DXGI_FORMAT family, K kind, uint8_t r, uint8_t g = 0, uint8_t b = 0,
                            uint8_t a = 0, bool swap = false)
{
    return pdxFormatInfo{bits, false, family, kind, {r, g, b, a}, swap};
}
// Leaves the kind at None and all channel widths at 0, so the colour and raw encoders refuse the
// format. The stencil-only views X24_TYPELESS_G8 and X32_TYPELESS_G8X24 use it too, with the
// family of their group.
constexpr pdxFormatInfo typeless(uint32_t bits, DXGI_FORMAT family) { return pdxFormatInfo{bits, false, family}; }
// Here bits counts one texel's share of a block, not the block itself. The kind stays None even
// for the UNORM and float variants, because a single texel cannot be written on its own.
constexpr pdxFormatInfo block(uint32_t bits, DXGI_FORMAT family) { return pdxFormatInfo{bits, true, family}; }

// Row order does not matter, since the table places each row by its code. R11G11B10 and the two
// B8G8R8 formats name themselves as family but have a real kind, so pdxFormatsCompatible lets them
// be viewed only as themselves.
const pdxFormatRow kFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_TYPELESS, typeless(128, DXGI_FORMAT_R32G32B32A32_TYPELESS)},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, fmt(128, DXGI_FORMAT_R32G32B32A32_TYPELESS, K::Float, 32, 32, 32, 32)},
    {DXGI_FORMAT_R32G32B32A32_UINT, fmt(128, DXGI_FORMAT_R32G32B32A32_TYPELESS, K::Uint, 32, 32, 32, 32)},
    {DXGI_FORMAT_R32G32B32A32_SINT, fmt(128, DXGI_FORMAT_R32G32B32A32_TYPELESS, K::Sint, 32, 32, 32, 32)},
    {DXGI_FORMAT_R32G32B32_TYPELESS, typeless(96, DXGI_FORMAT_R32G32B32_TYPELESS)},
    {DXGI_FORMAT_R32G32B32_FLOAT, fmt(96, DXGI_FORMAT_R32G32B32_TYPELESS, K::Float, 32, 32, 32)},
    {DXGI_FORMAT_R32G32B32_UINT, fmt(96, DXGI_FORMAT_R32G32B32_TYPELESS, K::Uint, 32, 32, 32)},
    {DXGI_FORMAT_R32G32B32_SINT, fmt(96, DXGI_FORMAT_R32G32B32_TYPELESS, K::Sint, 32, 32, 32)},
    {DXGI_FORMAT_R16G16B16A16_TYPELESS, typeless(64, DXGI_FORMAT_R16G16B16A16_TYPELESS)},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, fmt(64, DXGI_FORMAT_R16G16B16A16_TYPELESS, K::Float, 16, 16, 16, 16)},
    {DXGI_FORMAT_R16G16B16A16_UNORM, fmt(64, DXGI_FORMAT_R16G16B16A16_TYPELESS, K::Unorm, 16, 16, 16, 16)},
    {DXGI_FORMAT_R16G16B16A16_UINT, fmt(64, DXGI_FORMAT_R16G16B16A16_TYPELESS, K::Uint, 16, 16, 16, 16)},
    {DXGI_FORMAT_R16G16B16A16_SNORM, fmt(64, DXGI_FORMAT_R16G16B16A16_TYPELESS, K::Snorm, 16, 16, 16, 16)},
    {DXGI_FORMAT_R16G16B16A16_SINT, fmt(64, DXGI_FORMAT_R16G16B16A16_TYPELESS, K::Sint, 16, 16, 16, 16)},
    {DXGI_FORMAT_R32G32_TYPELESS, typeless(64, DXGI_FORMAT_R32G32_TYPELESS)},
    {DXGI_FORMAT_R32G32_FLOAT, fmt(64, DXGI_FORMAT_R32G32_TYPELESS, K::Float, 32, 32)},
    {DXGI_FORMAT_R32G32_UINT, fmt(64, DXGI_FORMAT_R32G32_TYPELESS, K::Uint, 32, 32)},
    {DXGI_FORMAT_R32G32_SINT, fmt(64, DXGI_FORMAT_R32G32_TYPELESS, K::Sint, 32, 32)},
    {DXGI_FORMAT_R32G8X24_TYPELESS, typeless(64, DXGI_FORMAT_R32G8X24_TYPELESS)},
    {DXGI_FORMAT_D32_FLOAT_S8X24_UINT, fmt(64, DXGI_FORMAT_R32G8X24_TYPELESS, K::Depth, 32, 8)},
    {DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, fmt(64, DXGI_FORMAT_R32G8X24_TYPELESS, K::Float, 32)},
    {DXGI_FORMAT_X32_TYPELESS_G8X24_UINT, typeless(64, DXGI_FORMAT_R32G8X24_TYPELESS)},
    {DXGI_FORMAT_R10G10B10A2_TYPELESS, typeless(32, DXGI_FORMAT_R10G10B10A2_TYPELESS)},
    {DXGI_FORMAT_R10G10B10A2_UNORM, fmt(32, DXGI_FORMAT_R10G10B10A2_TYPELESS, K::Unorm, 10, 10, 10, 2)},
    {DXGI_FORMAT_R10G10B10A2_UINT, fmt(32, DXGI_FORMAT_R10G10B10A2_TYPELESS, K::Uint, 10, 10, 10, 2)},
    {DXGI_FORMAT_R11G11B10_FLOAT, fmt(32, DXGI_FORMAT_R11G11B10_FLOAT, K::Float, 11, 11, 10)},
    {DXGI_FORMAT_R8G8B8A8_TYPELESS, typeless(32, DXGI_FORMAT_R8G8B8A8_TYPELESS)},
    {DXGI_FORMAT_R8G8B8A8_UNORM, fmt(32, DXGI_FORMAT_R8G8B8A8_TYPELESS, K::Unorm, 8, 8, 8, 8)},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, fmt(32, DXGI_FORMAT_R8G8B8A8_TYPELESS, K::Unorm, 8, 8, 8, 8)},
    {DXGI_FORMAT_R8G8B8A8_UINT, fmt(32, DXGI_FORMAT_R8G8B8A8_TYPELESS, K::Uint, 8, 8, 8, 8)},
    {DXGI_FORMAT_R8G8B8A8_SNORM, fmt(32, DXGI_FORMAT_R8G8B8A8_TYPELESS, K::Snorm, 8, 8, 8, 8)},
    {DXGI_FORMAT_R8G8B8A8_SINT, fmt(32, DXGI_FORMAT_R8G8B8A8_TYPELESS, K::Sint, 8, 8, 8, 8)},
    {DXGI_FORMAT_R16G16_TYPELESS, typeless(32, DXGI_FORMAT_R16G16_TYPELESS)},
    {DXGI_FORMAT_R16G16_FLOAT, fmt(32, DXGI_FORMAT_R16G16_TYPELESS, K::Float, 16, 16)},
    {DXGI_FORMAT_R16G16_UNORM, fmt(32, DXGI_FORMAT_R16G16_TYPELESS, K::Unorm, 16, 16)},
    {DXGI_FORMAT_R16G16_UINT, fmt(32, DXGI_FORMAT_R16G16_TYPELESS, K::Uint, 16, 16)},
    {DXGI_FORMAT_R16G16_SNORM, fmt(32, DXGI_FORMAT_R16G16_TYPELESS, K::Snorm, 16, 16)},
    {DXGI_FORMAT_R16G16_SINT, fmt(32, DXGI_FORMAT_R16G16_TYPELESS, K::Sint, 16, 16)},
    {DXGI_FORMAT_R32_TYPELESS, typeless(32, DXGI_FORMAT_R32_TYPELESS)},
    {DXGI_FORMAT_D32_FLOAT, fmt(32, DXGI_FORMAT_R32_TYPELESS, K::Depth, 32)},
    {DXGI_FORMAT_R32_FLOAT, fmt(32, DXGI_FORMAT_R32_TYPELESS, K::Float, 32)},
    {DXGI_FORMAT_R32_UINT, fmt(32, DXGI_FORMAT_R32_TYPELESS, K::Uint, 32)},
    {DXGI_FORMAT_R32_SINT, fmt(32, DXGI_FORMAT_R32_TYPELESS, K::Sint, 32)},
    {DXGI_FORMAT_R24G8_TYPELESS, typeless(32, DXGI_FORMAT_R24G8_TYPELESS)},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, fmt(32, DXGI_FORMAT_R24G8_TYPELESS, K::Depth, 24, 8)},
    {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, fmt(32, DXGI_FORMAT_R24G8_TYPELESS, K::Unorm, 24)},
    {DXGI_FORMAT_X24_TYPELESS_G8_UINT, typeless(32, DXGI_FORMAT_R24G8_TYPELESS)},
    {DXGI_FORMAT_R8G8_TYPELESS, typeless(16, DXGI_FORMAT_R8G8_TYPELESS)},
    {DXGI_FORMAT_R8G8_UNORM, fmt(16, DXGI_FORMAT_R8G8_TYPELESS, K::Unorm, 8, 8)},
    {DXGI_FORMAT_R8G8_UINT, fmt(16, DXGI_FORMAT_R8G8_TYPELESS, K::Uint, 8, 8)},
    {DXGI_FORMAT_R8G8_SNORM, fmt(16, DXGI_FORMAT_R8G8_TYPELESS, K::Snorm, 8, 8)},
    {DXGI_FORMAT_R8G8_SINT, fmt(16, DXGI_FORMAT_R8G8_TYPELESS, K::Sint, 8, 8)},
    {DXGI_FORMAT_R16_TYPELESS, typeless(16, DXGI_FORMAT_R16_TYPELESS)},
    {DXGI_FORMAT_R16_FLOAT, fmt(16, DXGI_FORMAT_R16_TYPELESS, K::Float, 16)},
    {DXGI_FORMAT_D16_UNORM, fmt(16, DXGI_FORMAT_R16_TYPELESS, K::Depth, 16)},
    {DXGI_FORMAT_R16_UNORM, fmt(16, DXGI_FORMAT_R16_TYPELESS, K::Unorm, 16)},
    {DXGI_FORMAT_R16_UINT, fmt(16, DXGI_FORMAT_R16_TYPELESS, K::Uint, 16)},
    {DXGI_FORMAT_R16_SNORM, fmt(16, DXGI_FORMAT_R16_TYPELESS, K::Snorm, 16)},
    {DXGI_FORMAT_R16_SINT, fmt(16, DXGI_FORMAT_R16_TYPELESS, K::Sint, 16)},
    {DXGI_FORMAT_R8_TYPELESS, typeless(8, DXGI_FORMAT_R8_TYPELESS)},
    {DXGI_FORMAT_R8_UNORM, fmt(8, DXGI_FORMAT_R8_TYPELESS, K::Unorm, 8)},
    {DXGI_FORMAT_R8_UINT, fmt(8, DXGI_FORMAT_R8_TYPELESS, K::Uint, 8)},
    {DXGI_FORMAT_R8_SNORM, fmt(8, DXGI_FORMAT_R8_TYPELESS, K::Snorm, 8)},
    {DXGI_FORMAT_R8_SINT, fmt(8, DXGI_FORMAT_R8_TYPELESS, K::Sint, 8)},
    {DXGI_FORMAT_BC1_TYPELESS, block(4, DXGI_FORMAT_BC1_TYPELESS)},
    {DXGI_FORMAT_BC1_UNORM, block(4, DXGI_FORMAT_BC1_TYPELESS)},
    {DXGI_FORMAT_BC2_TYPELESS, block(8, DXGI_FORMAT_BC2_TYPELESS)},
    {DXGI_FORMAT_BC2_UNORM, block(8, DXGI_FORMAT_BC2_TYPELESS)},
    {DXGI_FORMAT_BC3_TYPELESS, block(8, DXGI_FORMAT_BC3_TYPELESS)},
    {DXGI_FORMAT_BC3_UNORM, block(8, DXGI_FORMAT_BC3_TYPELESS)},
    {DXGI_FORMAT_BC4_TYPELESS, block(4, DXGI_FORMAT_BC4_TYPELESS)},
    {DXGI_FORMAT_BC4_UNORM, block(4, DXGI_FORMAT_BC4_TYPELESS)},
    {DXGI_FORMAT_BC5_TYPELESS, block(8, DXGI_FORMAT_BC5_TYPELESS)},
    {DXGI_FORMAT_BC5_UNORM, block(8, DXGI_FORMAT_BC5_TYPELESS)},
    {DXGI_FORMAT_B8G8R8A8_UNORM, fmt(32, DXGI_FORMAT_B8G8R8A8_UNORM, K::Unorm, 8, 8, 8, 8, true)},
    {DXGI_FORMAT_B8G8R8X8_UNORM, fmt(32, DXGI_FORMAT_B8G8R8X8_UNORM, K::Unorm, 8, 8, 8, 8, true)},
    {DXGI_FORMAT_BC6H_TYPELESS, block(8, DXGI_FORMAT_BC6H_TYPELESS)},
    {DXGI_FORMAT_BC6H_UF16, block(8, DXGI_FORMAT_BC6H_TYPELESS)},
    {DXGI_FORMAT_BC6H_SF16, block(8, DXGI_FORMAT_BC6H_TYPELESS)},
    {DXGI_FORMAT_BC7_TYPELESS, block(8, DXGI_FORMAT_BC7_TYPELESS)},
    {DXGI_FORMAT_BC7_UNORM, block(8, DXGI_FORMAT_BC7_TYPELESS)},
};

// Must stay the highest code in kFormats: it sizes the lookup array and bounds pdxGetFormatInfo. A
// row with a larger code would be written past the end of m_rows.
constexpr uint32_t kMaxCode = DXGI_FORMAT_BC7_UNORM;

// Spreads the compact list into an array indexed directly by format code, so a lookup needs no
// search.
struct pdxFormatTable
{
    // Codes without a row, such as 0 or 72, keep the default member values: 0 bits, kind None,
    // family UNKNOWN.
    pdxFormatInfo m_rows[kMaxCode + 1];
    pdxFormatTable()
    {
        for (const pdxFormatRow& row : kFormats)
            m_rows[row.m_code] = row.m_info;
    }
};

const pdxFormatTable& table()
{
    // Built on the first call, and the language makes that initialisation thread-safe. Afterwards
    // it is only read, so callers need no lock.
    static const pdxFormatTable s_table;
    return s_table;
}

// IEEE half from a float, rounding to nearest; enough for clear values.
uint32_t toHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    // Moves the exponent from the float bias of 127 to the half bias of 15. For 1.0 the stored 127
    // becomes 15, which gives 0x3C00.
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = bits & 0x7FFFFFu;
    // Infinity and NaN share the all-ones exponent. A NaN must keep a nonzero mantissa or it would
    // turn into infinity, so one mantissa bit is set and the rest of the payload is dropped.
    if (((bits >> 23) & 0xFF) == 0xFF)
        return sign | 0x7C00u | (mantissa ? 0x200u : 0u);
    // Magnitudes of 65536 and up do not fit a half's exponent and become infinity.
    if (exponent >= 31)
        return sign | 0x7C00u;
    // Too small for a normal half, so the result is a subnormal counted in steps of 2^-24, or a
    // signed zero.
    if (exponent <= 0)
    {
        // Below 2^-25 the value is less than half of the smallest step. Returning here also keeps
        // the shift below at 24 or less.
        if (exponent < -10)
            return sign;
        // Subnormals have no implied leading 1, so it is made explicit before shifting. For 2^-15
        // the exponent is 0 and the shift 14, and 0x800000 becomes 0x200, which is 512 steps of
        // 2^-24.
        mantissa |= 0x800000u;
        const uint32_t shift = static_cast<uint32_t>(14 - exponent);
        return sign | ((mantissa + (1u << (shift - 1))) >> shift);
    }
    // Adds the highest dropped bit after the fields are joined, so that a carry out of the
    // mantissa runs into the exponent. Just below 2.0, 0x3FFF becomes 0x4000, exactly 2.0; 65520
    // goes from 0x7BFF to 0x7C00, infinity.
    return (sign | (static_cast<uint32_t>(exponent) << 10) | (mantissa >> 13)) + ((mantissa >> 12) & 1u);
}

// The small unsigned floats of R11G11B10 share the half's exponent.
uint32_t toSmallFloat(float value, uint32_t bits)
{
    // These formats have no sign bit, so negative values become 0. Writing the test as a negation
    // sends NaN to 0 as well.
    if (!(value > 0.0f))
        return 0;
    const uint32_t half = toHalf(value) & 0x7FFFu;
    // Drops low mantissa bits without rounding: 4 for an 11-bit channel, 5 for a 10-bit one. For
    // 1.0, 0x3C00 becomes 0x3C0 or 0x1E0.
    return half >> (15 - bits);
}

// Turns one float into the raw bits of a channel, right-aligned, for packChannels to place. Depth
// and None give 0; pdxEncodeDepthStencil passes Unorm for its fixed-point depths instead.
uint32_t encodeChannel(K kind, uint32_t bits, float value)
{
    const uint64_t maxUnsigned = bits >= 32 ? 0xFFFFFFFFull : ((1ull << bits) - 1);
    switch (kind)
    {
    case K::Unorm:
    {
        const double v = std::clamp(static_cast<double>(value), 0.0, 1.0);
        // Rounds to nearest: 0.5 in 8 bits is 127.5 + 0.5, so 128. The double matters for 24-bit
        // depth, where 16777215.5 would round up to 16777216 in a float and overflow the channel.
        return static_cast<uint32_t>(std::floor(v * static_cast<double>(maxUnsigned) + 0.5));
    }
    case K::Snorm:
    {
        const double v = std::clamp(static_cast<double>(value), -1.0, 1.0);
        // The scale is symmetric, 127 for 8 bits, so -1.0 gives -127 (0x81 after masking) and the
        // code for -128 is not produced.
        const double scale = static_cast<double>((1ull << (bits - 1)) - 1);
        return static_cast<uint32_t>(static_cast<int64_t>(std::llround(v * scale))) &
               static_cast<uint32_t>(maxUnsigned);
    }
    case K::Uint:
        // Clamps to the channel's range, then drops the fraction: in 8 bits 3.7 becomes 3 and 300
        // becomes 255.
        return static_cast<uint32_t>(std::clamp(static_cast<double>(value), 0.0, static_cast<double>(maxUnsigned)));
    case K::Sint:
        return static_cast<uint32_t>(static_cast<int32_t>(value)) & static_cast<uint32_t>(maxUnsigned);
    case K::Float:
        if (bits == 32)
        {
            uint32_t raw;
            std::memcpy(&raw, &value, 4);
            return raw;
        }
        if (bits == 16)
            return toHalf(value);
        return toSmallFloat(value, bits);
    default:
        return 0;
    }
}

// Packs channel values little-endian, channel 0 in the lowest bits.
void packChannels(const pdxFormatInfo& info, const uint32_t values[4], uint8_t* texel)
{
    // The texel is cleared first because the loop only sets bits. The caller must supply m_bits /
    // 8 writable bytes.
    std::memset(texel, 0, info.m_bits / 8);
    uint32_t bit = 0;
    for (int c = 0; c < 4; ++c)
    {
        // For blue-first formats positions 0 and 2 trade sources while green and alpha stay, so
        // byte 0 of B8G8R8A8 receives values[2], the blue.
        const int source = info.m_swapRedBlue && c != 1 && c != 3 ? 2 - c : c;
        const uint32_t bits = info.m_channelBits[c];
        // Copies bit by bit because channels may straddle bytes: in R10G10B10A2 green covers bits
        // 10 to 19. Value bits above the channel's width are ignored.
        for (uint32_t i = 0; i < bits; ++i, ++bit)
        {
            if ((values[source] >> i) & 1u)
                texel[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
        }
    }
}

} // namespace

// The reference stays valid for the rest of the program. The enum is unsigned, so one upper bound
// covers every out-of-range code.
const pdxFormatInfo& pdxGetFormatInfo(DXGI_FORMAT format)
{
    static const pdxFormatInfo s_none;
    return format <= kMaxCode ? table().m_rows[format] : s_none;
}

// Decides whether a resource may be seen through a view format. Equal codes pass at once, even
// ones without a table row. Otherwise R8G8B8A8_TYPELESS accepts R8G8B8A8_UNORM, but R8G8B8A8_UNORM
// does not accept R8G8B8A8_UINT.
bool pdxFormatsCompatible(DXGI_FORMAT resource, DXGI_FORMAT view)
{
    if (resource == view)
        return true;
    const pdxFormatInfo& r = pdxGetFormatInfo(resource);
    const pdxFormatInfo& v = pdxGetFormatInfo(view);
    // Only a typeless resource may be viewed in another format of its group.
    return r.m_bits != 0 && r.m_kind == K::None && !r.m_blockCompressed == !v.m_blockCompressed &&
           resource == r.m_family && v.m_family == r.m_family;
}

uint32_t pdxElementBytes(DXGI_FORMAT format)
{
    const pdxFormatInfo& info = pdxGetFormatInfo(format);
    // A block holds 16 texels, so BC1 gives 4 * 16 / 8 = 8 bytes and BC3 gives 16. Unknown codes
    // give 0.
    return info.m_blockCompressed ? info.m_bits * 16 / 8 : info.m_bits / 8;
}

bool pdxEncodeColour(DXGI_FORMAT format, const float values[4], uint8_t* texel)
{
    const pdxFormatInfo& info = pdxGetFormatInfo(format);
    // Refused before anything is written, so on false the texel is unchanged.
    if (info.m_kind == K::None || info.m_kind == K::Depth || info.m_blockCompressed)
        return false;
    uint32_t raw[4] = {};
    for (int c = 0; c < 4; ++c)
        raw[c] = encodeChannel(info.m_kind, info.m_channelBits[c] ? info.m_channelBits[c] : 8, values[c]);
    packChannels(info, raw, texel);
    return true;
}

// Stores the low bits of each integer with no conversion or clamping, whatever the channel kind:
// 0x1FF in an 8-bit channel is stored as 0xFF.
bool pdxEncodeRaw(DXGI_FORMAT format, const uint32_t values[4], uint8_t* texel)
{
    const pdxFormatInfo& info = pdxGetFormatInfo(format);
    if (info.m_kind == K::None || info.m_kind == K::Depth || info.m_blockCompressed)
        return false;
    packChannels(info, values, texel);
    return true;
}

// Only the parts named in flags are written, so the texel must already hold its old contents. The
// true result means the format is a depth-stencil one, even if flags asked for nothing it has,
// such as stencil on D16.
bool pdxEncodeDepthStencil(DXGI_FORMAT format, UINT flags, float depth, uint8_t stencil, uint8_t* texel)
{
    const bool writeDepth = (flags & D3D11_CLEAR_DEPTH) != 0;
    const bool writeStencil = (flags & D3D11_CLEAR_STENCIL) != 0;
    const float d = std::clamp(depth, 0.0f, 1.0f);
    switch (format)
    {
    case DXGI_FORMAT_D16_UNORM:
    {
        if (writeDepth)
        {
            const uint32_t v = encodeChannel(K::Unorm, 16, d);
            texel[0] = static_cast<uint8_t>(v);
            texel[1] = static_cast<uint8_t>(v >> 8);
        }
        return true;
    }
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
    {
        if (writeDepth)
        {
            // Depth fills the low three bytes, lowest first, and leaves the stencil in byte 3
            // alone. A depth of 0.5 becomes 0x800000, stored as 00 00 80.
            const uint32_t v = encodeChannel(K::Unorm, 24, d);
            texel[0] = static_cast<uint8_t>(v);
            texel[1] = static_cast<uint8_t>(v >> 8);
            texel[2] = static_cast<uint8_t>(v >> 16);
        }
        if (writeStencil)
            texel[3] = stencil;
        return true;
    }
    case DXGI_FORMAT_D32_FLOAT:
        if (writeDepth)
            std::memcpy(texel, &d, 4);
        return true;
    case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
        if (writeDepth)
            std::memcpy(texel, &d, 4);
        // The stencil follows the 4-byte float depth. Bytes 5 to 7 are padding and are left as
        // they were.
        if (writeStencil)
            texel[4] = stencil;
        return true;
    // Typeless and colour formats of the same group end here too, so the caller has to pass the
    // view's depth format, not the resource's typeless one.
    default:
        return false;
    }
}

} // namespace Platform
