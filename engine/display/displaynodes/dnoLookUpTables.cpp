// dnoLookUpTables.cpp
#include "engine/display/displaynodes/dnoLookUpTables.h"

#include "scenegraph/render/PSSGTexture.h"

#include <cmath>

namespace Tarvel
{
namespace
{
using Format = PSSG::PTexture::PTexelFormatType;

// All three formats have a four-byte texel, so the blend can step through either source with one
// stride and vary only the channel order.
bool isFourByteFormat(Format format)
{
    return format == Format::PE_TEXEL_FORMAT_R8G8B8A8_UNORM || format == Format::PE_TEXEL_FORMAT_B8G8R8X8_UNORM ||
           format == Format::PE_TEXEL_FORMAT_B8G8R8A8_UNORM;
}

// Whether texels of format store blue first.
bool isBlueFirst(Format format)
{
    return format == Format::PE_TEXEL_FORMAT_B8G8R8X8_UNORM || format == Format::PE_TEXEL_FORMAT_B8G8R8A8_UNORM;
}

// The bytes of level 0, or null when the texture holds fewer than bytes.
const uint8_t* levelTexels(const PSSG::PTexture3D& texture, uint64_t bytes)
{
    // The size is checked before any pointer is handed out, so a texture without enough data for
    // its stated dimensions ends as c_lookUpBlendMissing.
    if (uint64_t(texture.getLevelSize(0)) < bytes)
        return nullptr;
    // The cast only gets past a non-const accessor; the bytes come back as const and are only
    // read.
    return const_cast<PSSG::PTexture3D&>(texture).getLevelData(0);
}

} // namespace

int32_t blendLookUpTables(PSSG::PTexture3D* target, const PSSG::PTexture3D* first, const PSSG::PTexture3D* second,
                          float t)
{
    if (target == nullptr || first == nullptr || second == nullptr)
        return c_lookUpBlendMissing;
    const uint32_t width = first->getWidth();
    const uint32_t height = first->getHeight();
    const uint32_t depth = first->getVolumeDepth();
    if (width != second->getWidth() || height != second->getHeight() || depth != second->getVolumeDepth() ||
        !isFourByteFormat(first->getTexelFormat()) || !isFourByteFormat(second->getTexelFormat()))
        return c_lookUpBlendMismatch;
    // Widening the first factor makes the whole product 64-bit: 2048 x 2048 x 1024 texels is 2^32,
    // which would wrap to 0 in 32 bits.
    const uint64_t texels = uint64_t(width) * height * depth;
    const uint8_t* a = levelTexels(*first, texels * 4);
    const uint8_t* b = levelTexels(*second, texels * 4);
    if (a == nullptr || b == nullptr)
        return c_lookUpBlendMissing;
    // A target that already has the right shape keeps its storage, so blending into it again on a
    // later call does not set it up anew.
    if (target->getWidth() != width || target->getHeight() != height || target->getVolumeDepth() != depth ||
        target->getTexelFormat() != Format::PE_TEXEL_FORMAT_R8G8B8A8_UNORM || target->getMipCount() != 1)
    {
        if (target->setSizeAndFormat3D(width, height, depth, Format::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1) !=
            PSSG::PE_RESULT_NO_ERROR)
            return c_lookUpBlendMismatch;
    }
    if (target->getLevelData(0) == nullptr && target->allocateData() != PSSG::PE_RESULT_NO_ERROR)
        return c_lookUpBlendMismatch;
    uint8_t* out = target->getLevelData(0);
    // The loop below writes exactly texels * 4 bytes, so the target must hold at least that many.
    if (out == nullptr || uint64_t(target->getLevelSize(0)) < texels * 4)
        return c_lookUpBlendMismatch;

    // Channel c of the output reads channel order[c] of a source.
    static constexpr uint32_t c_rgba[4] = {0, 1, 2, 3};
    // Only the sources need an order, as the output is written as red, green, blue, alpha.
    static constexpr uint32_t c_bgra[4] = {2, 1, 0, 3};
    const uint32_t* orderA = isBlueFirst(first->getTexelFormat()) ? c_bgra : c_rgba;
    const uint32_t* orderB = isBlueFirst(second->getTexelFormat()) ? c_bgra : c_rgba;
    for (uint64_t i = 0; i < texels; ++i)
        for (uint32_t c = 0; c < 4; ++c)
        {
            const float from = float(a[i * 4 + orderA[c]]);
            const float to = float(b[i * 4 + orderB[c]]);
            // With from 10, to 20 and t 0.25 the sum is 12.5, which rounds to 13. A t outside 0..1
            // extrapolates: from 200, to 250 and t 1.5 give 275, which the next line clamps to 255
            // before the cast.
            const float value = std::round(from + (to - from) * t);
            out[i * 4 + c] = uint8_t(value < 0.0f ? 0.0f : (value > 255.0f ? 255.0f : value));
        }
    target->markDirty(PSSG::PRenderDeviceBound::c_dirtyUpload);
    return c_lookUpBlendDone;
}

} // namespace Tarvel
