// dreExtra.h
// Small services that several parts of the renderer share: a texture file
// loaded at once (the post-process look-ups), and the box that occlusion
// and visibility code test for a scene object together with the matrix
// that places it. Lights and particle systems have boxes of their own; a
// graphic model flagged for it is tested as a cube that holds its box
// however the box is turned.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PTexture;
} // namespace PSSG

namespace Tarvel
{
namespace dreExtra
{
// The graphic-model flag (node flag word) that asks for the cube bounds.
constexpr uint32_t c_cubeBoundsFlag = 1u << 2;

// Loads the file part of fileName at once through the utility resource
// manager and answers the first texture of its database: null for an
// empty or null name, or when the database cannot be found (or holds no
// texture). Main thread.
TV_EXPORT PSSG::PTexture* loadTextureSynchronously(const char* fileName);

// The box object is tested with (minimum and maximum) and the matrix that
// places it in the world:
// - a light: its own bounds, with its global matrix (its world position as
//   translation);
// - a particle system: its world box, with the identity;
// - a graphic model with c_cubeBoundsFlag: a cube of half-side 0.75 times
//   the largest extent of its box around the box centre, with its global
//   matrix;
// - any other object: its bounding box and global matrix.
TV_EXPORT void getObjectBounds(const PSSG::PNode* object, PSSG::PMatrix4& world, PSSG::PVector4& minimum,
                               PSSG::PVector4& maximum);
} // namespace dreExtra
} // namespace Tarvel
