// PSSGExtraTexture.cpp
// Texel format conversion to BGRA, block decoding, resize and channel swap.
#include "scenegraph/extra/PSSGExtraTexture.h"

#include "scenegraph/render/PSSGTexture.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace PSSG
{
namespace Extra
{
namespace
{
// Texels and bytes of one compressed block.
constexpr uint32_t c_blockSide = 4;
constexpr uint32_t c_blockTexels = 16;
constexpr uint32_t c_halfBlockBytes = 8; // BC1, BC4, and each half of BC3 and BC5
// Alpha 255 in the top byte. Texels are handled as 32-bit values with blue in the low 8 bits, then
// green, red and alpha, which gives the byte order B, G, R, A in little-endian memory.
constexpr uint32_t c_opaque = 0xFF000000u;

// Goes through memcpy because a texel or index word may start at any byte address; a cast to a
// uint32_t pointer would need alignment. store32 is its counterpart for writing.
uint32_t load32(const uint8_t* bytes)
{
    uint32_t value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

void store32(uint8_t* bytes, uint32_t value) { std::memcpy(bytes, &value, sizeof(value)); }

// Bytes 1 and 3 stay, bytes 0 and 2 trade places: 0x11223344 becomes 0x11443322. Applying it twice
// gives the first value back.
uint32_t swapRedBlue(uint32_t texel)
{
    return (texel & 0xFF00FF00u) | ((texel >> 16) & 0xFFu) | ((texel & 0xFFu) << 16);
}

// count texels from source to destination with bytes 0 and 2 exchanged; the
// two may be the same row. Eight texels per step with 4-lane integer vectors,
// the rest one by one; both give swapRedBlue exactly.
void swapRedBlueRow(const uint8_t* source, uint8_t* destination, uint32_t count)
{
    uint32_t done = 0;
#if defined(__SSE2__)
    const __m128i keep = _mm_set1_epi32(int32_t(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; done + 8 <= count; done += 8)
    {
        // Both halves are loaded before either is stored, and the stores cover exactly the bytes
        // just read, so source and destination may be the same row. The unaligned forms are needed
        // because neither the row address nor the pitch has to be a multiple of 16.
        __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * done));
        __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * done + 16));
        first = _mm_or_si128(_mm_or_si128(_mm_and_si128(first, keep), _mm_and_si128(_mm_srli_epi32(first, 16), low)),
                             _mm_slli_epi32(_mm_and_si128(first, low), 16));
        second = _mm_or_si128(_mm_or_si128(_mm_and_si128(second, keep), _mm_and_si128(_mm_srli_epi32(second, 16), low)),
                              _mm_slli_epi32(_mm_and_si128(second, low), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * done), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * done + 16), second);
    }
#endif
    // Takes up to seven texels left by the vector loop, or the whole row when SSE2 is not compiled
    // in.
    for (; done < count; ++done)
        store32(destination + 4 * done, swapRedBlue(load32(source + 4 * done)));
}

// A 5-6-5 colour as BGRA: the high bits shifted into place, the low bits
// left 0 (no replication), alpha 255.
uint32_t expand565(uint32_t colour)
{
    // As the low bits stay 0, full white 0xFFFF gives 0xFFF8FCF8, not 0xFFFFFFFF.
    const uint32_t red = ((colour >> 11) & 0x1F) << 3;
    const uint32_t green = ((colour >> 5) & 0x3F) << 2;
    const uint32_t blue = (colour & 0x1F) << 3;
    return c_opaque | red << 16 | green << 8 | blue;
}

// (a x first + b x second) / divisor for each byte, truncating.
uint32_t blendBytes(uint32_t first, uint32_t second, uint32_t a, uint32_t b, uint32_t divisor)
{
    // The callers pass weights that add up to the divisor, so each result stays within 255 and
    // cannot spill into the next byte. Bytes 248 and 0 with weights 2 and 1 over 3 give 496 / 3 =
    // 165. The alpha byte is blended too: two opaque colours stay at 255.
    uint32_t result = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8)
    {
        const uint32_t value = (a * ((first >> shift) & 0xFF) + b * ((second >> shift) & 0xFF)) / divisor;
        result |= value << shift;
    }
    return result;
}

// The decoded texels of one block, 16 in row-major order.
struct DecodedBlock
{
    uint32_t m_texels[c_blockTexels];

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(m_texels); }
};
constexpr uint32_t c_scratchPitch = c_blockSide * 4;

// Decodes the block of format at source into block.
void decodeBlock(PTexture::PTexelFormatType format, const uint8_t* source, DecodedBlock& block)
{
    switch (format)
    {
    case PTexture::PE_TEXEL_FORMAT_BC1:
        // With false, the order of the block's two endpoint colours chooses between the
        // four-colour palette and the one with transparent black.
        decodeColourBlock(source, block.bytes(), c_scratchPitch, false);
        break;
    case PTexture::PE_TEXEL_FORMAT_BC3:
    {
        // The first 8 bytes hold alpha, the next 8 colour. The colour half is decoded with
        // fourColour set, so its endpoint order has no effect. decodeAlphaBlock repeats its value
        // in the three low bytes, so the low byte is taken and put in place of the colour's alpha
        // of 255.
        DecodedBlock alpha;
        decodeAlphaBlock(source, alpha.bytes(), c_scratchPitch);
        decodeColourBlock(source + c_halfBlockBytes, block.bytes(), c_scratchPitch, true);
        for (uint32_t j = 0; j < c_blockTexels; ++j)
            block.m_texels[j] = (alpha.m_texels[j] & 0xFF) << 24 | (block.m_texels[j] & 0x00FFFFFFu);
        break;
    }
    case PTexture::PE_TEXEL_FORMAT_BC4:
        decodeAlphaBlock(source, block.bytes(), c_scratchPitch);
        break;
    default: // BC5
    {
        // Two independent single-channel halves: the first becomes red, the second green. Blue is
        // 0 and alpha 255.
        DecodedBlock red;
        DecodedBlock green;
        decodeAlphaBlock(source, red.bytes(), c_scratchPitch);
        decodeAlphaBlock(source + c_halfBlockBytes, green.bytes(), c_scratchPitch);
        for (uint32_t j = 0; j < c_blockTexels; ++j)
            block.m_texels[j] = c_opaque | (red.m_texels[j] & 0xFF) << 16 | (green.m_texels[j] & 0xFF) << 8;
        break;
    }
    }
}

// A block-compressed level: the whole blocks it holds, and for a level
// smaller than one block the single padded block, each written clipped to
// the level. Texels of a partial block past the whole ones are not in the
// data (the texture lays such levels out without them) and are cleared.
void convertBlocks(PTexture::PTexelFormatType format, const uint8_t* source, uint32_t width, uint32_t height,
                   uint8_t* destination, uint32_t pitch)
{
    const uint32_t blockBytes =
        format == PTexture::PE_TEXEL_FORMAT_BC1 || format == PTexture::PE_TEXEL_FORMAT_BC4 ? 8 : 16;
    // Rounds down to whole blocks but takes at least one. A width of 10 gives 2 blocks, leaving
    // columns 8 and 9 cleared; a width of 2 gives one block, of which 2 columns are copied.
    const uint32_t blocksAcross = std::max(1u, width / c_blockSide);
    const uint32_t blocksDown = std::max(1u, height / c_blockSide);
    // Clears the complete level first, and the block loop then overwrites what the data covers.
    // Only width * 4 bytes of each row are touched, so padding up to the pitch keeps its content.
    if ((width >= c_blockSide && width % c_blockSide != 0) || (height >= c_blockSide && height % c_blockSide != 0))
    {
        for (uint32_t y = 0; y < height; ++y)
            std::memset(destination + size_t(y) * pitch, 0, size_t(width) * 4);
    }
    DecodedBlock block;
    for (uint32_t by = 0; by < blocksDown; ++by)
    {
        // Clips only when the level is less than 4 high; otherwise the rows counted by blocksDown
        // are all full. The subtraction cannot wrap, since by * 4 is below height for every block
        // row.
        const uint32_t rows = std::min(c_blockSide, height - by * c_blockSide);
        // Blocks lie back to back in the source, row after row without padding, so the pointer
        // simply runs on across block rows.
        for (uint32_t bx = 0; bx < blocksAcross; ++bx, source += blockBytes)
        {
            decodeBlock(format, source, block);
            const uint32_t columns = std::min(c_blockSide, width - bx * c_blockSide);
            uint8_t* target = destination + size_t(by) * c_blockSide * pitch + size_t(bx) * c_blockSide * 4;
            for (uint32_t row = 0; row < rows; ++row)
                std::memcpy(target + size_t(row) * pitch, &block.m_texels[row * c_blockSide], size_t(columns) * 4);
        }
    }
}
} // namespace

// Writes all 16 texels, four rows of 16 bytes spaced by pitch, so the destination needs room for a
// full block. convertBlocks therefore decodes into a scratch block and clips afterwards.
void decodeColourBlock(const uint8_t* block, uint8_t* destination, uint32_t pitch, bool fourColour)
{
    const uint32_t c0 = uint32_t(block[0]) | uint32_t(block[1]) << 8;
    const uint32_t c1 = uint32_t(block[2]) | uint32_t(block[3]) << 8;
    const uint32_t indices = load32(block + 4);
    uint32_t palette[4];
    palette[0] = expand565(c0);
    palette[1] = expand565(c1);
    // The raw 16-bit endpoints are compared, not the expanded colours. Equal endpoints count as
    // the three-colour case unless fourColour is set.
    if (c0 > c1 || fourColour)
    {
        palette[2] = blendBytes(palette[0], palette[1], 2, 1, 3);
        palette[3] = blendBytes(palette[0], palette[1], 1, 2, 3);
    }
    else
    {
        palette[2] = blendBytes(palette[0], palette[1], 1, 1, 2);
        palette[3] = 0; // transparent black
    }
    // Two bits per texel, lowest bits first: texel 6 uses bits 12 and 13 and lands in row 1,
    // column 2.
    for (uint32_t j = 0; j < c_blockTexels; ++j)
        store32(destination + size_t(pitch) * (j / 4) + 4 * (j % 4), palette[(indices >> (2 * j)) & 3]);
}

// Expands one 8-byte single-channel block to 16 opaque grey texels. The value sits in all three
// colour bytes, so BC4 can use the result directly while BC3 and BC5 pick out the low byte.
void decodeAlphaBlock(const uint8_t* block, uint8_t* destination, uint32_t pitch)
{
    const uint32_t a0 = block[0];
    const uint32_t a1 = block[1];
    uint32_t palette[8] = {a0, a1};
    // The endpoint order selects the palette. With 200 and 60 there are six steps between them,
    // from (6 * 200 + 60) / 7 = 180 down to 80. With 60 and 200 there are four, from 88 to 172,
    // and the last two entries are fixed at 0 and 255.
    if (a0 > a1)
    {
        for (uint32_t k = 1; k <= 6; ++k)
            palette[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    }
    else
    {
        for (uint32_t k = 1; k <= 4; ++k)
            palette[k + 1] = ((5 - k) * a0 + k * a1) / 5;
        palette[6] = 0;
        palette[7] = 255;
    }
    // The 16 indices of 3 bits fill 48 bits and cross byte borders (texel 2 uses bits 6 to 8), so
    // the six bytes are joined into one integer first.
    uint64_t indices = 0;
    for (uint32_t i = 0; i < 6; ++i)
        indices |= uint64_t(block[2 + i]) << (8 * i);
    for (uint32_t j = 0; j < c_blockTexels; ++j)
    {
        const uint32_t value = palette[(indices >> (3 * j)) & 7];
        store32(destination + size_t(pitch) * (j / 4) + 4 * (j % 4), c_opaque | value << 16 | value << 8 | value);
    }
}

// Returns false before writing anything when an argument is null, the level does not exist or has
// no data, or the format is not handled. The destination must hold one row of pitch bytes per
// texel row, with pitch at least width * 4 for the converting cases.
bool convertTextureToBGRABuffer(PTexture* texture, uint32_t level, uint8_t* destination, uint32_t pitch)
{
    if (texture == nullptr || destination == nullptr || level >= texture->getMipCount())
        return false;
    // Each level halves the size but never drops below 1: a 256 x 4 texture has 32 x 1 texels at
    // level 3.
    const uint32_t width = std::max(1u, texture->getWidth() >> level);
    const uint32_t height = std::max(1u, texture->getHeight() >> level);
    const uint8_t* source = texture->getLevelData(level);
    if (source == nullptr)
        return false;

    const PTexture::PTexelFormatType format = texture->getTexelFormat();
    switch (format)
    {
    case PTexture::PE_TEXEL_FORMAT_R8_UNORM:
        for (uint32_t y = 0; y < height; ++y, source += width)
        {
            uint8_t* row = destination + size_t(y) * pitch;
            // The multiplication copies the byte into blue, green and red: 0x80 becomes 0x808080.
            for (uint32_t x = 0; x < width; ++x)
                store32(row + 4 * x, c_opaque | uint32_t(source[x]) * 0x010101u);
        }
        return true;
    case PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM:
        for (uint32_t y = 0; y < height; ++y, source += size_t(width) * 4)
            swapRedBlueRow(source, destination + size_t(y) * pitch, width);
        return true;
    case PTexture::PE_TEXEL_FORMAT_B8G8R8A8_UNORM:
        // No conversion is needed here. The copy is limited to pitch, so a narrower destination
        // gets cropped rows instead of rows running into each other.
        for (uint32_t y = 0; y < height; ++y, source += size_t(width) * 4)
            std::memcpy(destination + size_t(y) * pitch, source, std::min<size_t>(size_t(width) * 4, pitch));
        return true;
    case PTexture::PE_TEXEL_FORMAT_R10G10B10A2_UNORM:
        for (uint32_t y = 0; y < height; ++y, source += size_t(width) * 4)
        {
            uint8_t* row = destination + size_t(y) * pitch;
            for (uint32_t x = 0; x < width; ++x)
            {
                // The top 8 bits of each 10-bit field; the 2-bit alpha
                // spread over 0..255.
                const uint32_t value = load32(source + 4 * x);
                // Red occupies bits 0 to 9, green 10 to 19 and blue 20 to 29; each shift also
                // skips the field's two lowest bits. An alpha of 2 becomes 170.
                const uint32_t red = (value >> 2) & 0xFF;
                const uint32_t green = (value >> 12) & 0xFF;
                const uint32_t blue = (value >> 22) & 0xFF;
                const uint32_t alpha = (value >> 30) * 85;
                store32(row + 4 * x, alpha << 24 | red << 16 | green << 8 | blue);
            }
        }
        return true;
    case PTexture::PE_TEXEL_FORMAT_BC1:
    case PTexture::PE_TEXEL_FORMAT_BC3:
    case PTexture::PE_TEXEL_FORMAT_BC4:
    case PTexture::PE_TEXEL_FORMAT_BC5:
        convertBlocks(format, source, width, height, destination, pitch);
        return true;
    default:
        return false;
    }
}

// Bilinear resize of four-byte texels. Each target texel blends at most four source texels, so a
// strong reduction skips the rest. The source is read while the target is written, so the two
// buffers must not overlap.
void resize32bitsBuffer(const uint8_t* source, uint32_t sourcePitch, uint32_t sourceWidth, uint32_t sourceHeight,
                        uint8_t* destination, uint32_t destinationPitch, uint32_t destinationWidth,
                        uint32_t destinationHeight)
{
    if (source == nullptr || destination == nullptr || sourceWidth == 0 || sourceHeight == 0 || destinationWidth == 0 ||
        destinationHeight == 0)
        return;
    for (uint32_t i = 0; i < destinationHeight; ++i)
    {
        // Divide first, then multiply, in single precision. The clamp of y0
        // only matters where the quotient rounds up to 1 (sizes past 2^24).
        const float sy = float(i) / float(destinationHeight) * float(sourceHeight);
        const uint32_t y0 = std::min(uint32_t(sy), sourceHeight - 1);
        // The last row has no successor and is blended with itself. Going from 2 to 4 rows samples
        // positions 0, 0.5, 1 and 1.5, and the last of these uses row 1 twice.
        const uint32_t y1 = std::min(y0 + 1, sourceHeight - 1);
        const float fy = sy - float(uint32_t(sy));
        const uint8_t* row0 = source + size_t(y0) * sourcePitch;
        const uint8_t* row1 = source + size_t(y1) * sourcePitch;
        uint8_t* target = destination + size_t(i) * destinationPitch;
        for (uint32_t j = 0; j < destinationWidth; ++j)
        {
            const float sx = float(j) / float(destinationWidth) * float(sourceWidth);
            const uint32_t x0 = std::min(uint32_t(sx), sourceWidth - 1);
            const uint32_t x1 = std::min(x0 + 1, sourceWidth - 1);
            const float fx = sx - float(uint32_t(sx));
            // The four bytes are filtered independently and alike, so the channel order does not
            // matter and colour is not weighted by alpha.
            for (uint32_t byte = 0; byte < 4; ++byte)
            {
                const float c00 = row0[4 * x0 + byte];
                const float c10 = row0[4 * x1 + byte];
                const float c01 = row1[4 * x0 + byte];
                const float c11 = row1[4 * x1 + byte];
                const float top = c00 + (c10 - c00) * fx;
                const float bottom = c01 + (c11 - c01) * fx;
                // Adding 0.5 before the truncation rounds to nearest: 10 and 20 at a fraction of
                // 0.25 give 12.5, stored as 13.
                target[4 * j + byte] = uint8_t(uint32_t(top + (bottom - top) * fy + 0.5f));
            }
        }
    }
}

// Works in place and touches only width * 4 bytes of each row. It turns RGBA into BGRA and back,
// and a null buffer is ignored.
void swapRedAndBlue(uint8_t* buffer, uint32_t pitch, uint32_t width, uint32_t height)
{
    if (buffer == nullptr)
        return;
    for (uint32_t y = 0; y < height; ++y)
    {
        uint8_t* row = buffer + size_t(y) * pitch;
        swapRedBlueRow(row, row, width);
    }
}
} // namespace Extra
} // namespace PSSG
