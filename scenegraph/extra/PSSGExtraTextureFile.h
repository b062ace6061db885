// PSSGExtraTextureFile.h
// Texel data moved between textures and the outside world without a
// scene-graph database: PNG and raw float images read into a texture, level
// 0 written as a PNG image or a 32-bit bitmap file, a texture's released texel data
// reloaded from the database file it came from, and its device texture made.
// The stream routines read or write a stream the caller opened; they never
// close it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PStream;
class PTexture;

namespace Extra
{
// Sides above this are refused (the device's largest 2D texture).
constexpr uint32_t c_maxTextureFileSide = 16384;

// Fills level 0 of texture (one mip level) from a PNG image: 16-bit grey
// becomes R16_UINT (samples least significant byte first), 8-bit RGBA
// R8G8B8A8_UNORM; palettes expand to RGB, a tRNS chunk to alpha, grey of
// fewer than 8 bits to 8 bits, interlaced images are put together. 0; 1
// for null arguments; 9 (with the reason in PError) for a missing
// signature, any libpng error (a truncated or damaged file), a side above
// c_maxTextureFileSide or an image larger than its file could ever hold;
// 24 for any other layout (8-bit RGB or grey, grey with alpha, 16-bit
// colour, a palette without tRNS); the shape's result when the texture
// refuses it; 21 when the texture keeps no local data. After a failure
// past the header the texture keeps the size and data it had reached.
PResult readPNGTexture(PStream* stream, PTexture* texture);

// Writes level 0 of texture as a PNG image, without interlacing: R8_UNORM
// and R8_UINT as 8-bit grey (the data as it stands), R16_UINT and R16_UNORM
// as 16-bit grey (each sample most significant byte first), R8G8B8A8_UNORM,
// R10G10B10A2_UNORM, BC1, BC3, BC4 and BC5 as 8-bit RGBA through the BGRA
// conversion. 0; 1 for null arguments; 9 (with the reason in PError) for
// any other format (libpng refuses its header before anything is written),
// a texture without level-0 data, a level the conversion refuses or a
// failed write (the stream keeps what it received before).
PResult saveTextureAsPNG(PStream* stream, PTexture* texture);

// Makes texture a width x height R32_FLOAT texture of one level and reads
// height rows of width floats into it. 0; 1 for null arguments; the shape's
// result when the texture refuses it (5 for a size of 0 ...); 21 when the
// texture keeps no local data; 17 at the first short row (earlier rows stay).
PResult readRawFloatTexture(PStream* stream, uint32_t width, uint32_t height, PTexture* texture);

// Writes level 0 of texture as a 32-bit bitmap: the 54-byte header, then
// the rows bottom-up as B, G, R, A. 0; 1 for null arguments; 9 at the first
// failed write; 5 when the level cannot be converted (the header stays
// written) or when its pixel data would not fit the header's 32-bit sizes
// (nothing written).
PResult writeBMPTexture(PStream* stream, PTexture* texture);

// Brings back the texel data of a texture whose local copy was released:
// the file named like the texture's database is opened through the path
// resolver (a gzip file through the stream filters), loaded as the database
// "reloadDataLocalTexture", and the texture of the same name and kind there
// gives its shape, data and bind flags. Reloads run one at a time, so that
// two never share or unload each other's database; a database of that name
// made by anyone else is left alone (the reload fails). False for null, a
// texture that holds its data, no file, a failed load, no texture of that
// name and kind, or a failed copy; the texture is unchanged then.
TV_EXPORT bool reloadDataLocalTexture(PTexture* texture);

// Makes sure the texture's device texture exists and is up to date (create,
// upload and rebind as its dirty flags ask) on the render interface's
// immediate list, under the render-context lock of the calling thread. The
// device may release the local copy afterwards. Nothing for null or
// without a render interface.
TV_EXPORT void bindTexture(PTexture* texture);
} // namespace Extra
} // namespace PSSG
