// PSSGStreamCompression.cpp
#include "scenegraph/modifiers/PSSGStreamCompression.h"

#include "scenegraph/core/PSSGRenderDataType.h"

#include <cmath>
#include <cstring>

namespace PSSG
{
// Converts vertex streams between floats and compact half, integer or packed 11/11/10 values. Each
// conversion is a plain function over count elements, built at compile time from a single-value
// rule and a component count, and wrapped in a static modifier object. Constructing such an object
// only records its types, direction and function; it joins one of the two lists below when
// linkIntoList is called. The list heads are shared state without a lock, and destroying a
// modifier takes it off its list. PHalf is a separate four-lane route whose edge cases differ from
// the single-value half rules.
PStreamCompressionModifier* PStreamCompressionModifier::s_compressors = nullptr;
PStreamCompressionModifier* PStreamCompressionModifier::s_decompressors = nullptr;

// The base is constructed before m_streams is filled, so at that moment the two stream arguments
// are good only as addresses. Types not up to PDATATYPE_FLOAT4 count as compact, which relies on
// the float types having the lowest values.
PStreamCompressionModifier::PStreamCompressionModifier(const char* name, PStreamConversionFunction conversion,
                                                       PModifierProcessFunction process, uint32_t inputDataType,
                                                       uint32_t outputDataType)
    : PModifier(name, nullptr, process, 1, 1, m_streams, m_streams + 1, 0, nullptr, nullptr, 0),
      m_streams{{nullptr, inputDataType, 0}, {nullptr, outputDataType, 0}}, m_conversion(conversion),
      m_componentCount(0), m_isCompressor(false), m_nextInList(nullptr)
{
    // The float side decides the component count and the direction.
    const uint32_t floatSide = inputDataType <= PDATATYPE_FLOAT4 ? inputDataType : outputDataType;
    m_isCompressor = inputDataType <= PDATATYPE_FLOAT4;
    // Relies on the float types being consecutive: PDATATYPE_FLOAT3 lies two above
    // PDATATYPE_FLOAT, which gives 2 + 1 = 3 components.
    m_componentCount = floatSide - PDATATYPE_FLOAT + 1;
}

// Without this a list would keep a pointer to a dead object. The heads are plain static pointers,
// so they are still usable while static modifiers are destroyed at exit.
PStreamCompressionModifier::~PStreamCompressionModifier() { unlinkFromList(); }

void PStreamCompressionModifier::linkIntoList()
{
    // The direction is fixed at construction, so linking and unlinking pick the same list.
    PStreamCompressionModifier** head = m_isCompressor ? &s_compressors : &s_decompressors;
    // Linking an entry twice would close the list into a ring: with B -> A, putting A at the head
    // again gives A -> B -> A, and a walk would not end.
    for (PStreamCompressionModifier* entry = *head; entry != nullptr; entry = entry->m_nextInList)
    {
        if (entry == this)
            return;
    }
    m_nextInList = *head;
    *head = this;
}

void PStreamCompressionModifier::unlinkFromList()
{
    // Walks the links rather than the entries, so that removing the head and removing a later
    // entry are the same assignment. An object that is in no list falls through unchanged.
    PStreamCompressionModifier** link = m_isCompressor ? &s_compressors : &s_decompressors;
    while (*link != nullptr)
    {
        if (*link == this)
        {
            *link = m_nextInList;
            // The entry no longer points into the list, which may change or shrink after it has
            // left.
            m_nextInList = nullptr;
            return;
        }
        link = &(*link)->m_nextInList;
    }
}

// ---- Single values -----------------------------------------------------------
namespace PStreamConversion
{
namespace
{
// Clamps y to [low, high] with NaN going to low, then truncates toward zero.
inline int32_t clampTruncate(float y, float low, float high)
{
    // Written as a negated test because comparisons with NaN are false; y < low would let NaN
    // through to the cast, where the result is undefined.
    if (!(y >= low))
        y = low;
    else if (y > high)
        y = high;
    // The clamp has brought y into the int32_t range, which the cast needs. Truncation turns 127.5
    // into 127 and -0.5 into 0.
    return static_cast<int32_t>(y);
}

inline uint32_t bitsOf(float x)
{
    uint32_t bits;
    // Copying the bytes is the defined way to reinterpret a float; a pointer cast would break the
    // aliasing rules.
    std::memcpy(&bits, &x, sizeof(bits));
    return bits;
}

inline float floatOf(uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof(x));
    return x;
}

inline int32_t signExtend(uint32_t field, uint32_t width)
{
    // Flipping the sign bit and subtracting its weight maps the field to its signed value. For
    // width 11 the sign is 1024: 0x7FF becomes 1023 - 1024 = -1, and 1 becomes 1025 - 1024 = 1.
    // The field must have no bits set above its width.
    const uint32_t sign = 1u << (width - 1);
    return static_cast<int32_t>((field ^ sign)) - static_cast<int32_t>(sign);
}
} // namespace

// The range is lopsided: -1.0 reaches -32768 exactly, while 1.0 scales to 32768 and is clamped to
// 32767.
int16_t floatToShort(float x) { return static_cast<int16_t>(clampTruncate(x * 32768.0f, -32768.0f, 32767.0f)); }

uint8_t floatToUByte(float x) { return static_cast<uint8_t>(clampTruncate(x * 255.0f, 0.0f, 255.0f)); }

uint16_t floatToUShort(float x) { return static_cast<uint16_t>(clampTruncate(x * 65535.0f, 0.0f, 65535.0f)); }

// Scaling by a power of two is exact, so floatToShort gives the same integer back. A compressed
// 1.0 returns as 32767/32768, just below 1.
float shortToFloat(int16_t x) { return static_cast<float>(x) * (1.0f / 32768.0f); }

// Dividing by 255 makes the top value exactly 1.0, unlike the signed 16-bit form.
float ubyteToFloat(uint8_t x) { return static_cast<float>(x) / 255.0f; }

float ushortToFloat(uint16_t x) { return static_cast<float>(x) / 65535.0f; }

uint16_t floatToHalf(float x)
{
    const uint32_t bits = bitsOf(x);
    // Moves the float's sign from bit 31 to bit 15, where a half keeps it; the branches below put
    // it back, so negative zero survives.
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    const uint32_t mantissa = bits & 0x7FFFFFu;
    // Infinity and NaN share exponent 255 and must be told apart by the mantissa. A NaN payload is
    // reduced to 1, since shifting it by 13 could leave zero and turn the NaN into an infinity.
    if (exponent == 255)
        return static_cast<uint16_t>(sign | 0x7C00u | (mantissa != 0 ? 1u : 0u));
    // The biases are 127 and 15, so subtracting 112 rebiases: exponents 113 to 142 become 1 to 30.
    // For 1.0f, 127 becomes 15 and the result is 0x3C00. Dropping 13 mantissa bits truncates, so
    // values just under 65536 give 0x7BFF and not infinity.
    if (exponent > 112 && exponent < 143)
        return static_cast<uint16_t>(sign | ((exponent - 112) << 10) | (mantissa >> 13));
    if (exponent >= 143)
        return static_cast<uint16_t>(sign | 0x7C00u);
    // Half subnormals count in steps of 2^-24. The implicit leading one is made explicit and the
    // whole mantissa shifted: for 2^-15 the exponent is 112, and 2^23 >> 14 = 512 steps. At
    // exponent 103 the shift is 23, which leaves the single lowest step.
    if (exponent >= 103) // 103..112: a half subnormal
        return static_cast<uint16_t>(sign | ((mantissa + (1u << 23)) >> (126 - exponent)));
    return static_cast<uint16_t>(sign); // float zero, subnormal or too small
}

float halfToFloat(uint16_t half)
{
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    // Zero and subnormal halves have no implicit one, so the value is simply mantissa * 2^-24,
    // exact in a float. Negating the magnitude, even when it is 0, keeps negative zero.
    if (exponent == 0)
    {
        const float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
        return sign != 0 ? -magnitude : magnitude;
    }
    if (exponent == 31)
        return floatOf(sign | 0x7F800000u | (mantissa != 0 ? 1u : 0u));
    // The inverse rebias: 0x3C00 has exponent 15, and 15 + 112 = 127 gives 1.0f. Widening the
    // mantissa loses nothing.
    return floatOf(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

uint32_t pack11_11_10(float x, float y, float z)
{
    auto unit = [](float v)
    {
        // NaN fails both comparisons of the clamp below and would reach the integer cast, where it
        // is undefined.
        if (std::isnan(v))
            return 0.0f;
        return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
    };
    // The mask strips the sign-extension bits of a negative number, which would otherwise spill
    // into the neighbouring fields: -1023 is 0xFFFFFC01 and is stored as 0x401.
    const auto X = static_cast<uint32_t>(static_cast<int32_t>(unit(x) * 1023.0f)) & 0x7FFu;
    const auto Y = static_cast<uint32_t>(static_cast<int32_t>(unit(y) * 1023.0f)) & 0x7FFu;
    const auto Z = static_cast<uint32_t>(static_cast<int32_t>(unit(z) * 511.0f)) & 0x3FFu;
    // Packing (1, 0, -1) gives X = 0x3FF, Y = 0 and Z = 0x201, so the word is 0x804003FF.
    return X | (Y << 11) | (Z << 22);
}

void unpack11_11_10(uint32_t packed, float* xyz)
{
    // The divisors match pack11_11_10, so 1 and -1 return exactly. The field 0x400, which packing
    // does not produce, gives -1024/1023, slightly below -1.
    xyz[0] = static_cast<float>(signExtend(packed & 0x7FFu, 11)) / 1023.0f;
    xyz[1] = static_cast<float>(signExtend((packed >> 11) & 0x7FFu, 11)) / 1023.0f;
    xyz[2] = static_cast<float>(signExtend(packed >> 22, 10)) / 511.0f;
}

void expand11_11_10(uint32_t count, const void* input, void* output)
{
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    // Each 4-byte word grows to 12 bytes, so the buffers must not overlap: in place, the first
    // result would overwrite the next two words before they are read.
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t packed;
        std::memcpy(&packed, in + size_t(i) * 4, 4);
        float xyz[3];
        unpack11_11_10(packed, xyz);
        std::memcpy(out + size_t(i) * 12, xyz, 12);
    }
}
} // namespace PStreamConversion

// ---- Four lanes ------------------------------------------------------------------
void PHalf::toFloat4(const uint16_t* halves, float* floats)
{
    for (uint32_t i = 0; i < 4; ++i)
    {
        const uint16_t half = halves[i];
        const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
        const uint32_t exponent = (half >> 10) & 0x1Fu;
        const uint32_t mantissa = half & 0x3FFu;
        // Unlike halfToFloat, a subnormal half is flushed here: 0x0001 gives 0 and not 2^-24. The
        // two routes are therefore not interchangeable where results must match bit for bit.
        if (exponent == 0)
            floats[i] = PStreamConversion::floatOf(sign);
        else if (exponent == 31)
            floats[i] = PStreamConversion::floatOf(mantissa != 0 ? 0x7FC00000u : sign | 0x7F800000u);
        else
            floats[i] = PStreamConversion::halfToFloat(half);
    }
}

void PHalf::fromFloat4(const float* floats, uint16_t* halves)
{
    for (uint32_t i = 0; i < 4; ++i)
    {
        const uint32_t bits = PStreamConversion::bitsOf(floats[i]);
        const uint32_t exponent = (bits >> 23) & 0xFFu;
        const uint32_t mantissa = bits & 0x7FFFFFu;
        const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
        // NaN has to be singled out first, because its exponent 255 also satisfies the infinity
        // test below. The result carries no sign, whereas floatToHalf keeps it.
        if (exponent == 255 && mantissa != 0)
            halves[i] = 0x7E00;
        else if (exponent < 112)
            halves[i] = sign;
        else if (exponent > 143)
            halves[i] = static_cast<uint16_t>(sign | 0x7C00u);
        else
            halves[i] = static_cast<uint16_t>(sign | ((exponent - 112) << 10) | (mantissa >> 13));
    }
}

// ---- Stream conversions ------------------------------------------------------
namespace
{
// Component-wise conversions over count * C values. The element types are
// read and written through memcpy: streams are packed, not aligned.
template <typename From, typename To, To (*Rule)(From), uint32_t C>
void convert(const PStreamCompressionModifier* /*modifier*/, uint32_t count, const void* input, void* output)
{
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    // Widened before multiplying, so that a large count times C does not wrap at 32 bits.
    const size_t values = size_t(count) * C;
    // When To is wider than From, input and output must be separate buffers, since writing value i
    // would run over inputs not yet read.
    for (size_t i = 0; i < values; ++i)
    {
        From from;
        std::memcpy(&from, in + i * sizeof(From), sizeof(From));
        const To to = Rule(from);
        std::memcpy(out + i * sizeof(To), &to, sizeof(To));
    }
}

// Each element shrinks from three floats (12 bytes) to one 32-bit word, so this cannot go through
// the component-wise template, which writes one value per value read.
void pack11_11_10Stream(const PStreamCompressionModifier* /*modifier*/, uint32_t count, const void* input, void* output)
{
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    for (uint32_t i = 0; i < count; ++i)
    {
        float xyz[3];
        std::memcpy(xyz, in + size_t(i) * 12, 12);
        const uint32_t packed = PStreamConversion::pack11_11_10(xyz[0], xyz[1], xyz[2]);
        std::memcpy(out + size_t(i) * 4, &packed, 4);
    }
}

// Adapts expand11_11_10 to the signature of a conversion function; the modifier argument is not
// needed.
void unpack11_11_10Stream(const PStreamCompressionModifier* /*modifier*/, uint32_t count, const void* input,
                          void* output)
{
    PStreamConversion::expand11_11_10(count, input, output);
}

using namespace PStreamConversion;

// These aliases are empty tag types that carry a conversion function in their type. Passing one as
// an argument lets the constructor template deduce the function, as constructor template arguments
// cannot be written out explicitly.
template <uint32_t C>
using ToHalf = PStreamCompressionModifier::PConversion<convert<float, uint16_t, floatToHalf, C>>;
template <uint32_t C>
using ToShort = PStreamCompressionModifier::PConversion<convert<float, int16_t, floatToShort, C>>;
template <uint32_t C>
using ToUByte = PStreamCompressionModifier::PConversion<convert<float, uint8_t, floatToUByte, C>>;
template <uint32_t C>
using ToUShort = PStreamCompressionModifier::PConversion<convert<float, uint16_t, floatToUShort, C>>;
template <uint32_t C>
using FromHalf = PStreamCompressionModifier::PConversion<convert<uint16_t, float, halfToFloat, C>>;
template <uint32_t C>
using FromShort = PStreamCompressionModifier::PConversion<convert<int16_t, float, shortToFloat, C>>;
template <uint32_t C>
using FromUByte = PStreamCompressionModifier::PConversion<convert<uint8_t, float, ubyteToFloat, C>>;
template <uint32_t C>
using FromUShort = PStreamCompressionModifier::PConversion<convert<uint16_t, float, ushortToFloat, C>>;

// The component count in the tag drives the loop, while the data types describe the streams, and
// nothing compares the two. They have to agree in each definition: FromHalf<3> belongs with
// PDATATYPE_HALF3 and PDATATYPE_FLOAT3.
PStreamCompressionModifier s_half1ToFloat1("Half1ToFloat1", FromHalf<1>{}, PDATATYPE_HALF, PDATATYPE_FLOAT);
PStreamCompressionModifier s_half2ToFloat2("Half2ToFloat2", FromHalf<2>{}, PDATATYPE_HALF2, PDATATYPE_FLOAT2);
PStreamCompressionModifier s_half3ToFloat3("Half3ToFloat3", FromHalf<3>{}, PDATATYPE_HALF3, PDATATYPE_FLOAT3);
PStreamCompressionModifier s_half4ToFloat4("Half4ToFloat4", FromHalf<4>{}, PDATATYPE_HALF4, PDATATYPE_FLOAT4);
PStreamCompressionModifier s_short1ToFloat1("Short1ToFloat1", FromShort<1>{}, PDATATYPE_SHORT, PDATATYPE_FLOAT);
PStreamCompressionModifier s_short2ToFloat2("Short2ToFloat2", FromShort<2>{}, PDATATYPE_SHORT2, PDATATYPE_FLOAT2);
PStreamCompressionModifier s_short3ToFloat3("Short3ToFloat3", FromShort<3>{}, PDATATYPE_SHORT3, PDATATYPE_FLOAT3);
PStreamCompressionModifier s_short4ToFloat4("Short4ToFloat4", FromShort<4>{}, PDATATYPE_SHORT4, PDATATYPE_FLOAT4);
PStreamCompressionModifier s_ubyte1ToFloat1("UByte1ToFloat1", FromUByte<1>{}, PDATATYPE_UCHAR, PDATATYPE_FLOAT);
PStreamCompressionModifier s_ubyte2ToFloat2("UByte2ToFloat2", FromUByte<2>{}, PDATATYPE_UCHAR2, PDATATYPE_FLOAT2);
PStreamCompressionModifier s_ubyte3ToFloat3("UByte3ToFloat3", FromUByte<3>{}, PDATATYPE_UCHAR3, PDATATYPE_FLOAT3);
PStreamCompressionModifier s_ubyte4ToFloat4("UByte4ToFloat4", FromUByte<4>{}, PDATATYPE_UCHAR4, PDATATYPE_FLOAT4);
PStreamCompressionModifier s_ushort1ToFloat1("UShort1ToFloat1", FromUShort<1>{}, PDATATYPE_USHORT, PDATATYPE_FLOAT);
PStreamCompressionModifier s_ushort2ToFloat2("UShort2ToFloat2", FromUShort<2>{}, PDATATYPE_USHORT2, PDATATYPE_FLOAT2);
PStreamCompressionModifier s_ushort3ToFloat3("UShort3ToFloat3", FromUShort<3>{}, PDATATYPE_USHORT3, PDATATYPE_FLOAT3);
PStreamCompressionModifier s_ushort4ToFloat4("UShort4ToFloat4", FromUShort<4>{}, PDATATYPE_USHORT4, PDATATYPE_FLOAT4);
PStreamCompressionModifier s_11_11_10ToFloat3("11_11_10ToFloat3",
                                              PStreamCompressionModifier::PConversion<unpack11_11_10Stream>{},
                                              PDATATYPE_11_11_10, PDATATYPE_FLOAT3);

// These positions are what getDecompressor answers by, so reordering changes its results. If
// c_decompressorCount grew without a new entry here, the last position would be null.
PStreamCompressionModifier* const s_decompressorOrder[c_decompressorCount] = {
    &s_half1ToFloat1,   &s_half2ToFloat2,    &s_half3ToFloat3,   &s_half4ToFloat4,   &s_short1ToFloat1,
    &s_short2ToFloat2,  &s_short3ToFloat3,   &s_short4ToFloat4,  &s_ubyte1ToFloat1,  &s_ubyte2ToFloat2,
    &s_ubyte3ToFloat3,  &s_ubyte4ToFloat4,   &s_ushort1ToFloat1, &s_ushort2ToFloat2, &s_ushort3ToFloat3,
    &s_ushort4ToFloat4, &s_11_11_10ToFloat3,
};
} // namespace

// These have external linkage because the header declares them for direct use; the expanders above
// are local and handed out through getDecompressor.
PStreamCompressionModifier float1ToHalf1Modifier("Float1ToHalf1", ToHalf<1>{}, PDATATYPE_FLOAT, PDATATYPE_HALF);
PStreamCompressionModifier float2ToHalf2Modifier("Float2ToHalf2", ToHalf<2>{}, PDATATYPE_FLOAT2, PDATATYPE_HALF2);
PStreamCompressionModifier float3ToHalf3Modifier("Float3ToHalf3", ToHalf<3>{}, PDATATYPE_FLOAT3, PDATATYPE_HALF3);
PStreamCompressionModifier float4ToHalf4Modifier("Float4ToHalf4", ToHalf<4>{}, PDATATYPE_FLOAT4, PDATATYPE_HALF4);
PStreamCompressionModifier float1ToShort1Modifier("Float1ToShort1", ToShort<1>{}, PDATATYPE_FLOAT, PDATATYPE_SHORT);
PStreamCompressionModifier float2ToShort2Modifier("Float2ToShort2", ToShort<2>{}, PDATATYPE_FLOAT2, PDATATYPE_SHORT2);
PStreamCompressionModifier float3ToShort3Modifier("Float3ToShort3", ToShort<3>{}, PDATATYPE_FLOAT3, PDATATYPE_SHORT3);
PStreamCompressionModifier float4ToShort4Modifier("Float4ToShort4", ToShort<4>{}, PDATATYPE_FLOAT4, PDATATYPE_SHORT4);
PStreamCompressionModifier float1ToUByte1Modifier("Float1ToUByte1", ToUByte<1>{}, PDATATYPE_FLOAT, PDATATYPE_UCHAR);
PStreamCompressionModifier float2ToUByte2Modifier("Float2ToUByte2", ToUByte<2>{}, PDATATYPE_FLOAT2, PDATATYPE_UCHAR2);
PStreamCompressionModifier float3ToUByte3Modifier("Float3ToUByte3", ToUByte<3>{}, PDATATYPE_FLOAT3, PDATATYPE_UCHAR3);
PStreamCompressionModifier float4ToUByte4Modifier("Float4ToUByte4", ToUByte<4>{}, PDATATYPE_FLOAT4, PDATATYPE_UCHAR4);
PStreamCompressionModifier float1ToUShort1Modifier("Float1ToUShort1", ToUShort<1>{}, PDATATYPE_FLOAT, PDATATYPE_USHORT);
PStreamCompressionModifier float2ToUShort2Modifier("Float2ToUShort2", ToUShort<2>{}, PDATATYPE_FLOAT2,
                                                   PDATATYPE_USHORT2);
PStreamCompressionModifier float3ToUShort3Modifier("Float3ToUShort3", ToUShort<3>{}, PDATATYPE_FLOAT3,
                                                   PDATATYPE_USHORT3);
PStreamCompressionModifier float4ToUShort4Modifier("Float4ToUShort4", ToUShort<4>{}, PDATATYPE_FLOAT4,
                                                   PDATATYPE_USHORT4);
PStreamCompressionModifier float3To11_11_10Modifier("Float3To11_11_10",
                                                    PStreamCompressionModifier::PConversion<pack11_11_10Stream>{},
                                                    PDATATYPE_FLOAT3, PDATATYPE_11_11_10);

PStreamCompressionModifier* getDecompressor(uint32_t position)
{
    // Position 16 is the last entry, the 11/11/10 expander; from 17 on the answer is null, so a
    // caller can loop until null.
    return position < c_decompressorCount ? s_decompressorOrder[position] : nullptr;
}

} // namespace PSSG
