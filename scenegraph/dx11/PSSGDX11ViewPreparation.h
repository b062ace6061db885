// PSSGDX11ViewPreparation.h
// The device side of render targets, samplers and textures as the command
// lists prepare and bind them (PDX11CommandList::prepareRenderTarget,
// prepareSampler, prepareTexture, bindTexture, bindUnorderedAccess and
// bindSampler): the views of a render target, the sub-resources of a
// texture and which of them one preparation uploads.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PTexture;

// True for the depth formats with a stencil part (DEPTH24 and
// DEPTH32_STENCIL8): only their views may make the stencil read-only.
TV_EXPORT bool hasDX11StencilFormat(int32_t texelFormat);

// The per-slice view name of a depth target: "DepthStencilViewStencilSlice_"
// with the slice mask in hexadecimal. Cut to fit size (which counts the
// terminator); the full length is answered.
TV_EXPORT int32_t formatDX11SliceViewName(uint32_t sliceMask, char* out, size_t size);

// Faces of a texture as its device texture holds them: 6 for a cube map,
// the slice count for an array (at least 1), else 1.
TV_EXPORT uint32_t getDX11TextureFaceCount(const PTexture& texture);

// The faces one upload writes, [first, end): with L levels per face (mip
// count - first level, never 0 since the first level is kept below the mip
// count), first = first dirty / L and end = (L + min(budget, dirty count)
// + first dirty - 1) / L, kept within the faces. Empty when nothing is
// dirty.
struct PDX11FaceRange
{
    uint32_t m_first = 0;
    uint32_t m_end = 0;
};
TV_EXPORT PDX11FaceRange getDX11UploadFaces(const PTexture& texture, uint32_t budget);

} // namespace PSSG
