// PSSGExtraTexture.h
// Texel data of one mip level of a texture turned into a plain BGRA image in
// memory, whatever its stored format (block-compressed levels are decoded in
// software), and the operations on such images: a bilinear resize between
// two 32-bit buffers, the red/blue exchange and the channel getters.
//
// A BGRA buffer is caller-owned: rows top to bottom, an explicit row pitch
// in bytes, texel (x, y) at y x pitch + 4 x x, bytes B, G, R, A (read as a
// little-endian 32-bit value: A in bits 24-31, R 16-23, G 8-15, B 0-7).
// The bitmap and PNG writers and the thumbnails read textures through it.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace PSSG
{
class PTexture;

namespace Extra
{
// Writes level `level` of texture as BGRA rows into destination (at least
// height-of-level x pitch bytes; pitch at least 4 x width-of-level). The
// formats read: R8_UNORM, R8G8B8A8_UNORM, B8G8R8A8_UNORM, R10G10B10A2_UNORM,
// BC1, BC3, BC4 and BC5. A block-compressed level narrower or lower than
// one block (stored as one padded block) gives the texels inside the level;
// columns or rows that a level of a width or height not a multiple of 4
// has beyond its last whole block are written as 0 (the level holds no
// data for them). False, writing nothing, for a null texture or
// destination, a level at or past the mip count, a level without data or
// another format.
TV_EXPORT bool convertTextureToBGRABuffer(PTexture* texture, uint32_t level, uint8_t* destination, uint32_t pitch);

// Fills the whole destination image from the source with bilinear
// filtering of each of the four bytes of a texel: source position = the
// destination position / destination size x source size (single precision,
// no half-texel offset), the next sample clamped to the last row or column,
// rounded with + 0.5. Pitches in bytes, sizes in texels. Nothing happens
// when a size is 0.
TV_EXPORT void resize32bitsBuffer(const uint8_t* source, uint32_t sourcePitch, uint32_t sourceWidth,
                                  uint32_t sourceHeight, uint8_t* destination, uint32_t destinationPitch,
                                  uint32_t destinationWidth, uint32_t destinationHeight);

// Exchanges bytes 0 and 2 of every texel of a width x height image in place
// (BGRA to RGBA and back).
void swapRedAndBlue(uint8_t* buffer, uint32_t pitch, uint32_t width, uint32_t height);

// The channels of a BGRA texel read as a 32-bit value.
inline uint32_t getAlpha(uint32_t value) { return value >> 24; }
inline uint32_t getRed(uint32_t value) { return (value >> 16) & 255u; }
inline uint32_t getGreen(uint32_t value) { return (value >> 8) & 255u; }
inline uint32_t getBlue(uint32_t value) { return value & 255u; }

// ---- Block decoders (texel j of a block at destination + pitch x (j / 4) + 4 x (j % 4)) ----

// The 16 texels of an 8-byte colour block (two 5-6-5 colours expanded by
// shifting alone, white giving F8 FC F8). fourColour: the block of a BC3
// block, always four colours; a BC1 block with c0 <= c1 has three colours
// and transparent black.
void decodeColourBlock(const uint8_t* block, uint8_t* destination, uint32_t pitch, bool fourColour);
// The 16 values of an 8-byte alpha block as grey BGRA texels (B = G = R =
// the value, A = 255).
void decodeAlphaBlock(const uint8_t* block, uint8_t* destination, uint32_t pitch);
} // namespace Extra
} // namespace PSSG
