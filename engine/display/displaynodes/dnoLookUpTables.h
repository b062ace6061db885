// dnoLookUpTables.h
// Colour-grading lookup tables are 3-D textures of 8-bit texels: the colour
// (r, g, b) is looked up at texel (r, g, b) of the cube. Two tables of one
// size blend texel by texel into a third, which is how a fade between two
// gradings reaches the screen.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace PSSG
{
class PTexture3D;
}

namespace Tarvel
{
// blendLookUpTables answers these.
constexpr int32_t c_lookUpBlendDone = 0;
constexpr int32_t c_lookUpBlendMissing = 1;
constexpr int32_t c_lookUpBlendMismatch = 5;

// Gives target the size of first and second (texel format 7,
// "R8G8B8A8_UNORM", one level) and sets each texel to first + (second -
// first) x t per channel, rounded to the nearest step; sources of format 9
// ("B8G8R8A8_UNORM") are read with red and blue swapped. Marks the
// target's texels as changed and answers c_lookUpBlendDone;
// c_lookUpBlendMissing when any of the three is null or a source holds no
// texels; c_lookUpBlendMismatch when the sources differ in width, height or
// depth, when either is not of an 8-bit four-channel format (7, 8 or 9) or
// the target cannot take the size. The target is left alone on failure.
TV_EXPORT int32_t blendLookUpTables(PSSG::PTexture3D* target, const PSSG::PTexture3D* first,
                                    const PSSG::PTexture3D* second, float t);

} // namespace Tarvel
