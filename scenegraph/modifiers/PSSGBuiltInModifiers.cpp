// PSSGBuiltInModifiers.cpp
#include "scenegraph/modifiers/PSSGBuiltInModifiers.h"

#include "scenegraph/modifiers/PSSGModifier.h"
#include "scenegraph/modifiers/PSSGStreamCompression.h"
#include "scenegraph/modifiers/PSSGTriangleCulling.h"
#include "scenegraph/modifiers/PSSGVertexModifiers.h"

namespace PSSG
{
namespace PBuiltInModifiers
{
namespace
{
// Entries from this position on are stream-compression modifiers until the
// triangle cullers.
constexpr uint32_t c_firstCompression = PVertexModifiers::c_count;
constexpr uint32_t c_firstCuller = c_count - PTriangleCulling::c_count;

bool isCompression(uint32_t position) { return position >= c_firstCompression && position < c_firstCuller; }

// The one registration order. The registry lists newest first, so lookups
// by name meet the last of these first.
PModifier* entryAt(uint32_t position)
{
    // Vertex modifiers (11).
    if (position < PVertexModifiers::c_count)
        return PVertexModifiers::get(position);
    position -= PVertexModifiers::c_count;
    // Compressors: half, unsigned byte, unsigned short, signed short (16).
    static PStreamCompressionModifier* const compressors[] = {
        &float1ToHalf1Modifier,   &float2ToHalf2Modifier,   &float3ToHalf3Modifier,   &float4ToHalf4Modifier,
        &float1ToUByte1Modifier,  &float2ToUByte2Modifier,  &float3ToUByte3Modifier,  &float4ToUByte4Modifier,
        &float1ToUShort1Modifier, &float2ToUShort2Modifier, &float3ToUShort3Modifier, &float4ToUShort4Modifier,
        &float1ToShort1Modifier,  &float2ToShort2Modifier,  &float3ToShort3Modifier,  &float4ToShort4Modifier,
    };
    constexpr uint32_t compressorCount = sizeof(compressors) / sizeof(compressors[0]);
    if (position < compressorCount)
        return compressors[position];
    position -= compressorCount;
    // Expanders: unsigned byte, unsigned short, signed short, half (16), then
    // the 11/11/10 pair (2). Positions into getDecompressor's order.
    static const uint32_t expanders[] = {8, 9, 10, 11, 12, 13, 14, 15, 4, 5, 6, 7, 0, 1, 2, 3};
    constexpr uint32_t expanderCount = sizeof(expanders) / sizeof(expanders[0]);
    if (position < expanderCount)
        return getDecompressor(expanders[position]);
    position -= expanderCount;
    if (position == 0)
        return &float3To11_11_10Modifier;
    if (position == 1)
        return getDecompressor(16);
    position -= 2;
    // Triangle cullers (8), added last so the positions before stay.
    return PTriangleCulling::get(position);
}
} // namespace

PModifier* get(uint32_t position) { return position < c_count ? entryAt(position) : nullptr; }

PResult registerAll()
{
    PVertexModifiers::resolveRenderTypes();
    PTriangleCulling::resolveRenderTypes();
    for (uint32_t i = 0; i < c_count; ++i)
    {
        PModifier* modifier = entryAt(i);
        if (isCompression(i))
            static_cast<PStreamCompressionModifier*>(modifier)->linkIntoList();
        (void)modifier->registerObject();
    }
    return PE_RESULT_NO_ERROR;
}

PResult unregisterAll()
{
    for (uint32_t i = 0; i < c_count; ++i)
    {
        PModifier* modifier = entryAt(i);
        if (isCompression(i))
            static_cast<PStreamCompressionModifier*>(modifier)->unlinkFromList();
        PNamedSemantic<PModifier>::unregisterObject(modifier);
    }
    return PE_RESULT_NO_ERROR;
}
} // namespace PBuiltInModifiers

} // namespace PSSG
