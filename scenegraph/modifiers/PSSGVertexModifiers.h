// PSSGVertexModifiers.h
// The engine's own vertex modifiers: transforms between object, world and
// screen space and skinning on the processor. Each maps N input elements to
// N output elements; the constants they need (a matrix or a joint palette)
// come from the node of the network instance being drawn.
//
// A joint palette block starts with a 16-byte header holding the joint
// count, followed by one 4 x 4 matrix per joint: skinning checks every
// joint index against that count, so an index read from a file can never
// reach past the palette (an influence with a bad index is dropped).
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/modifiers/PSSGModifier.h"

#include <cstdint>

namespace PSSG
{
class PRenderDataType;
class PSkinNode;

namespace PVertexModifiers
{
// Number of built-in vertex modifiers.
constexpr uint32_t c_count = 11;
// Bytes before the first palette matrix.
constexpr uint32_t c_paletteHeaderSize = 16;

// The modifiers in registration order: "ScreenTransform",
// "ScreenTransform4f", "objectToWorldNormals", "WorldScreenTransform",
// "Skin", "SkinLocal", "SkinLocalTangent", "SkinLocalTangentComp",
// "SkinVertex", "SkinVertexLocal", "SkinToScreenTransform"; null past them.
TV_EXPORT PModifier* get(uint32_t position);
// Points the stream definitions at the registered render types they name
// (ScreenVertex, WorldVertex ... live with the render type registry); run
// before the modifiers are registered. Idempotent.
TV_EXPORT void resolveRenderTypes();
// The built-in render type named name (registered or not); null for none.
TV_EXPORT const PRenderDataType* findBuiltInRenderType(const char* name);

// Joint palettes of a skin node, allocated from allocator (null when it
// refuses): the header, then for each joint the inverse bind matrix of the
// skeleton times the joint's world matrix (world) or the skin's current
// matrix (local). Without a skeleton, or past its matrices, the inverse
// bind counts as the identity; an unlinked joint contributes the identity.
TV_EXPORT void* buildWorldPalette(const PSkinNode& skin, PGenerationAllocator& allocator, uint32_t* size);
TV_EXPORT void* buildLocalPalette(const PSkinNode& skin, PGenerationAllocator& allocator, uint32_t* size);

// Checks count joint-index quadruples (4 bytes each) against jointCount:
// 0, or 6 with the first offending element recorded as the last error.
TV_EXPORT PResult checkJointIndices(const uint8_t* indices, uint32_t count, uint32_t jointCount);
} // namespace PVertexModifiers

} // namespace PSSG
