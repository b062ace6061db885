// PSSGExtraTextureMask.h
// Single-channel masks made from textures on the CPU, for tools: a colour
// threshold, an inversion, a fill that separates the region connected to
// the top-left texel from everything else, and an exact Euclidean distance
// field. They work in place on level 0.
//
// A mask is an R8_UNORM or R8_UINT texture, one byte per texel, rows
// tightly packed; 0 is clear and 255 set (the fill marks the texels it
// reaches with 1 while it runs).
//
// Every operation refuses (5, texture unchanged) a texture without level-0
// data (a texture whose local copy was released after upload) and returns 1
// for a null argument.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PTexture;

namespace Extra
{
// Turns an R8G8B8A8_UNORM texture into an R8_UNORM mask of the same size and
// one level: 255 where (R + G + B) / 3 (integer division; alpha ignored) is
// at least 128, else 0. 5 for any other format.
TV_EXPORT PResult convertTextureToMask(PTexture* texture);

// Replaces every byte b of a mask by 255 - b. 5 for a texture that is not a
// mask.
TV_EXPORT PResult invertMaskTexture(PTexture* texture);

// Fills from the top-left texel (see floodFill), then rewrites every byte:
// a reached byte (1) becomes 255 when reachedValueSet is true and 0 when
// false, every other byte the opposite. With false this gives the shape with
// its enclosed holes filled; with true the region outside it. A texel that
// already held 1 counts as reached. 5 for a texture that is not a mask.
TV_EXPORT PResult fillMaskFromCorner(PTexture* texture, bool reachedValueSet);

// Breadth-first fill of a width x height byte image: sets to 1 every 0 byte
// 4-connected to the start texel through 0 bytes. Any other value (walls,
// bytes already marked) stops it. Nothing for an empty image or a start
// outside it.
TV_EXPORT void floodFill(uint8_t* bytes, uint32_t startIndex, uint32_t width, uint32_t height);

// Writes into output (width x height floats, row-major) the Euclidean
// distance in texels from every texel of level 0 to the nearest texel whose
// byte is 255 (bytes read at the level's row pitch; meant for one-byte
// formats), computed exactly in single precision (Meijster, Roerdink and
// Hesselink). Without any such texel every distance is at least width +
// height. 0; 5 for a format of fewer than 8 bits per texel, whose rows are
// shorter than width bytes.
TV_EXPORT PResult computeDistanceField(PTexture* texture, float* output);
} // namespace Extra
} // namespace PSSG
