// PSSGStreamCompression.h
// Stream compressors and expanders: modifiers with one input, one output
// and a conversion between floats and a compact form (half, signed and
// unsigned 16-bit, unsigned 8-bit, packed 11/11/10). The arithmetic is
// fixed bit for bit: data compressed by one side is expanded identically by
// the other. The conversions are also usable on their own (the vertex
// buffer upload expands 11/11/10 data with them, since no device format
// reads that signed packing).
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/modifiers/PSSGModifier.h"

#include <cstdint>

namespace PSSG
{
class PStreamCompressionModifier;

// Converts count elements of c components (c fixed by the modifier) from
// input to output, both densely packed. count 0 does nothing.
using PStreamConversionFunction = void (*)(const PStreamCompressionModifier* modifier, uint32_t count,
                                           const void* input, void* output);

// A modifier whose one input and one output carry no render type of their
// own (the output takes the input's), converting through one function.
class TV_EXPORT PStreamCompressionModifier : public PModifier
{
public:
    // Selects the conversion at compile time: the process function the
    // network calls is made for it (the network hands process functions no
    // modifier, so the conversion then receives null for its modifier).
    template <PStreamConversionFunction Conversion>
    struct PConversion
    {
    };

    template <PStreamConversionFunction Conversion>
    PStreamCompressionModifier(const char* name, PConversion<Conversion> /*conversion*/, uint32_t inputDataType,
                               uint32_t outputDataType)
        : PStreamCompressionModifier(name, Conversion, &processWith<Conversion>, inputDataType, outputDataType)
    {
    }
    // Leaves its list (the registry is left by the base).
    ~PStreamCompressionModifier();

    PStreamConversionFunction getConversion() const { return m_conversion; }
    // Number of floats per element on the float side (1 to 4; 3 for
    // 11/11/10).
    uint32_t getComponentCount() const { return m_componentCount; }
    bool isCompressor() const { return m_isCompressor; }

    // Link of the compressor or decompressor list.
    PStreamCompressionModifier* getNextInList() const { return m_nextInList; }
    // The lists registerBuiltInModifiers builds beside the registry, newest
    // first (the float-to-compact modifiers and the others).
    static PStreamCompressionModifier* getFirstCompressor() { return s_compressors; }
    static PStreamCompressionModifier* getFirstDecompressor() { return s_decompressors; }
    // Links at the head of its list unless it is there already.
    void linkIntoList();
    // Unlinks from its list when it is there.
    void unlinkFromList();

private:
    PStreamCompressionModifier(const char* name, PStreamConversionFunction conversion, PModifierProcessFunction process,
                               uint32_t inputDataType, uint32_t outputDataType);

    template <PStreamConversionFunction Conversion>
    static uint64_t processWith(const void* /*constants*/, uint32_t count, const void* const* inputs,
                                void* const* outputs, PModifierProcessContext* /*context*/)
    {
        Conversion(nullptr, count, inputs[0], outputs[0]);
        return 0;
    }

    PModifierStreamDefinition m_streams[2]; // input, output
    PStreamConversionFunction m_conversion;
    uint32_t m_componentCount;
    bool m_isCompressor;
    PStreamCompressionModifier* m_nextInList;

    static PStreamCompressionModifier* s_compressors;
    static PStreamCompressionModifier* s_decompressors;
};

// ---- Single values -----------------------------------------------------------
namespace PStreamConversion
{
// x * 32768, clamped to [-32768, 32767], truncated toward zero; NaN gives
// -32768.
TV_EXPORT int16_t floatToShort(float x);
// x * 255, clamped to [0, 255], truncated; NaN gives 0.
TV_EXPORT uint8_t floatToUByte(float x);
// x * 65535, clamped to [0, 65535], truncated; NaN gives 0.
TV_EXPORT uint16_t floatToUShort(float x);
TV_EXPORT float shortToFloat(int16_t x);
TV_EXPORT float ubyteToFloat(uint8_t x);
TV_EXPORT float ushortToFloat(uint16_t x);
// Half precision with truncated mantissas; float subnormals flush to zero,
// overflow gives infinity, NaN keeps a mantissa of 1.
TV_EXPORT uint16_t floatToHalf(float x);
TV_EXPORT float halfToFloat(uint16_t half);
// Each component clamped to [-1, 1] (NaN counts as 0); x and y times 1023
// into signed 11-bit fields (bits 0-10, 11-21), z times 511 into a signed
// 10-bit field (bits 22-31), all truncated toward zero.
TV_EXPORT uint32_t pack11_11_10(float x, float y, float z);
TV_EXPORT void unpack11_11_10(uint32_t packed, float* xyz);
// Expands count packed 11/11/10 words (4 bytes each, any alignment) into
// count float3 elements: what an upload does with such a stream, since no
// vertex format reads the signed packing.
TV_EXPORT void expand11_11_10(uint32_t count, const void* input, void* output);
} // namespace PStreamConversion

// Four values at a time, the way the vector units convert them.
class TV_EXPORT PHalf
{
public:
    // A zero exponent gives a signed zero (subnormal halves are flushed),
    // exponent 31 infinity or a quiet NaN with the sign cleared.
    static void toFloat4(const uint16_t* halves, float* floats);
    // Truncated mantissas: NaN gives 0x7E00, float exponents below 112 a
    // signed zero (no subnormal halves), above 143 a signed infinity.
    static void fromFloat4(const float* floats, uint16_t* halves);
};

// The float-to-compact modifiers that other code names directly.
TV_EXPORT extern PStreamCompressionModifier float1ToHalf1Modifier;
TV_EXPORT extern PStreamCompressionModifier float2ToHalf2Modifier;
TV_EXPORT extern PStreamCompressionModifier float3ToHalf3Modifier;
TV_EXPORT extern PStreamCompressionModifier float4ToHalf4Modifier;
TV_EXPORT extern PStreamCompressionModifier float1ToShort1Modifier;
TV_EXPORT extern PStreamCompressionModifier float2ToShort2Modifier;
TV_EXPORT extern PStreamCompressionModifier float3ToShort3Modifier;
TV_EXPORT extern PStreamCompressionModifier float4ToShort4Modifier;
TV_EXPORT extern PStreamCompressionModifier float1ToUByte1Modifier;
TV_EXPORT extern PStreamCompressionModifier float2ToUByte2Modifier;
TV_EXPORT extern PStreamCompressionModifier float3ToUByte3Modifier;
TV_EXPORT extern PStreamCompressionModifier float4ToUByte4Modifier;
TV_EXPORT extern PStreamCompressionModifier float1ToUShort1Modifier;
TV_EXPORT extern PStreamCompressionModifier float2ToUShort2Modifier;
TV_EXPORT extern PStreamCompressionModifier float3ToUShort3Modifier;
TV_EXPORT extern PStreamCompressionModifier float4ToUShort4Modifier;
TV_EXPORT extern PStreamCompressionModifier float3To11_11_10Modifier;

// The compact-to-float modifiers, in the order their families are listed:
// "Half1ToFloat1".."Half4ToFloat4", "Short1ToFloat1".., "UByte1ToFloat1"..,
// "UShort1ToFloat1".., then "11_11_10ToFloat3" (17 entries).
constexpr uint32_t c_decompressorCount = 17;
TV_EXPORT PStreamCompressionModifier* getDecompressor(uint32_t position);

} // namespace PSSG
