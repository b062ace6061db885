/*
 * Pins down the exact numbers that the stream conversions produce, first value by value and then
 * through the modifiers that run them over whole streams. Scalar functions cover 8-bit and 16-bit
 * integers, half floats and the packed 11-11-10 format; a separate four-lane half conversion
 * follows different rules for subnormals and NaN. The last test calls process functions with
 * arrays of input and output pointers, where the count is in elements and not in floats.
 */
#include "scenegraph/modifiers/PSSGStreamCompression.h"

#include "scenegraph/core/PSSGRenderDataType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using namespace PSSG;
using namespace PSSG::PStreamConversion;

constexpr float c_nan = std::numeric_limits<float>::quiet_NaN();
constexpr float c_inf = std::numeric_limits<float>::infinity();

// Comparing floats can't tell -0 from 0, and a NaN is unequal to itself, so such results are
// compared by their bits.
uint32_t bitsOf(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    return bits;
}

TEST(PSSGStreamCompressionTest, FloatToIntegerClampsAndTruncates)
{
    struct Case
    {
        float x;
        int32_t toShort;
        int32_t toUByte;
        int32_t toUShort;
    };
    // Shorts scale by 32768, so 0.5 gives 16384, and 1.0 would give 32768, which clamps to 32767.
    // The unsigned forms scale by 255 and 65535 and drop the fraction: 0.99999 gives 254.997 and
    // so 254. A NaN lands on the lower limit of each type.
    const Case cases[] = {
        {1.0f, 32767, 255, 65535}, {-1.0f, -32768, 0, 0},      {0.99999f, 32767, 254, 65534}, {-0.00002f, 0, 0, 0},
        {0.5f, 16384, 127, 32767}, {1.5f, 32767, 255, 65535},  {-0.5f, -16384, 0, 0},         {0.0f, 0, 0, 0},
        {c_nan, -32768, 0, 0},     {c_inf, 32767, 255, 65535}, {-c_inf, -32768, 0, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.toShort, floatToShort(c.x)) << c.x;
        EXPECT_EQ(c.toUByte, floatToUByte(c.x)) << c.x;
        EXPECT_EQ(c.toUShort, floatToUShort(c.x)) << c.x;
    }
}

TEST(PSSGStreamCompressionTest, IntegerToFloatScales)
{
    // The value is 32767 / 32768, so 1.0 comes back from a short slightly smaller, while -1.0 is
    // exact.
    EXPECT_EQ(0.999969482421875f, shortToFloat(32767)) << "not 1";
    EXPECT_EQ(-1.0f, shortToFloat(-32768));
    EXPECT_EQ(1.0f, ubyteToFloat(255));
    EXPECT_EQ(127.0f / 255.0f, ubyteToFloat(127));
    EXPECT_EQ(1.0f, ushortToFloat(65535));
    EXPECT_EQ(0.0f, ushortToFloat(0));
}

TEST(PSSGStreamCompressionTest, FloatToHalfBitPatterns)
{
    struct Case
    {
        float x;
        uint16_t half;
    };
    // A subnormal half counts steps of 2^-24: 2^-15 is 512 steps, or 0x0200, and 2^-25 is half a
    // step, which truncates to 0 but keeps its sign. From 65536 up the result is infinity, yet
    // 65520 still drops to 65504, which is 0x7BFF.
    const Case cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7BFF}, // truncated, not rounded up to infinity
        {65536.0f, 0x7C00},
        {1e30f, 0x7C00},
        {-c_inf, 0xFC00},
        {c_nan, 0x7C01},
        {0.333333343f, 0x3555},          // mantissa truncated
        {std::ldexp(1.0f, -14), 0x0400}, // smallest normal half
        {std::ldexp(1.0f, -15), 0x0200}, // subnormal
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000},
        {-std::ldexp(1.0f, -25), 0x8000},
        {-0.0f, 0x8000},
        {std::numeric_limits<float>::denorm_min(), 0x0000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.half, floatToHalf(c.x)) << c.x;
}

TEST(PSSGStreamCompressionTest, HalfToFloatBitPatterns)
{
    // The exponent field is 13, meaning 2^-2, and the mantissa is 341, so the value is (1 +
    // 341/1024) / 4.
    EXPECT_EQ(0.333251953125f, halfToFloat(0x3555));
    EXPECT_EQ(1.0f, halfToFloat(0x3C00));
    EXPECT_EQ(65504.0f, halfToFloat(0x7BFF));
    EXPECT_EQ(std::ldexp(1.0f, -24), halfToFloat(0x0001));
    EXPECT_EQ(-std::ldexp(3.0f, -24), halfToFloat(0x8003));
    EXPECT_EQ(0x80000000u, bitsOf(halfToFloat(0x8000))) << "signed zero";
    EXPECT_EQ(0xFF800000u, bitsOf(halfToFloat(0xFC00)));
    EXPECT_EQ(0x7F800001u, bitsOf(halfToFloat(0x7C01)));
    EXPECT_EQ(0x7F800001u, bitsOf(halfToFloat(0x7E00))) << "every NaN keeps mantissa 1";
    // Every finite half survives the round trip.
    for (uint32_t h = 0; h < 0x10000; ++h)
    {
        // An exponent field of all ones marks infinities and NaNs. NaNs can't make the round trip
        // because their mantissa is lost: 0x7E00 would come back as 0x7C01.
        if ((h & 0x7C00) == 0x7C00)
            continue;
        ASSERT_EQ(h, floatToHalf(halfToFloat(uint16_t(h)))) << std::hex << h;
    }
}

// The four-lane forms: no subnormal halves either way, NaN as one quiet
// pattern.
TEST(PSSGStreamCompressionTest, FourLaneHalvesFlushSubnormals)
{
    struct Case
    {
        float x;
        uint16_t half;
    };
    const Case toHalf[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.333333343f, 0x3555}, // mantissa truncated
        {65520.0f, 0x7BFF},
        {65536.0f, 0x7C00},
        {-c_inf, 0xFC00},
        {c_nan, 0x7E00},
        {-c_nan, 0x7E00},                // without its sign
        {std::ldexp(1.0f, -14), 0x0400}, // smallest normal half
        {std::ldexp(1.0f, -15), 0x0000}, // would be subnormal
        {-std::ldexp(1.0f, -15), 0x8000},
    };
    for (const Case& c : toHalf)
    {
        // The value sits in lanes 0 and 2 with 1.0 between them, so a result that leaks into a
        // neighbouring lane is seen.
        const float lanes[4] = {c.x, 1.0f, c.x, 0.0f};
        uint16_t halves[4] = {};
        PHalf::fromFloat4(lanes, halves);
        EXPECT_EQ(c.half, halves[0]) << c.x;
        EXPECT_EQ(c.half, halves[2]) << c.x;
        EXPECT_EQ(0x3C00, halves[1]);
    }

    // The scalar function turns 0x8001 into -2^-24; here it becomes -0.
    const uint16_t halves[4] = {0x3555, 0x8001, 0xFC00, 0x7E01};
    float floats[4] = {};
    PHalf::toFloat4(halves, floats);
    EXPECT_EQ(0.333251953125f, floats[0]);
    EXPECT_EQ(0x80000000u, bitsOf(floats[1])) << "a subnormal half flushed to a signed zero";
    EXPECT_EQ(0xFF800000u, bitsOf(floats[2]));
    EXPECT_EQ(0x7FC00000u, bitsOf(floats[3])) << "a quiet NaN without sign";
}

TEST(PSSGStreamCompressionTest, Pack11_11_10Fields)
{
    struct Case
    {
        float x, y, z;
        uint32_t packed;
    };
    // x takes the low 11 bits, y the next 11 and z the top 10, each in two's complement. A y of
    // -1.0 is -1023, stored as 2048 - 1023 = 0x401; a z of 0.5 is 255.5, cut to 255. NaN packs as
    // 0.
    const Case cases[] = {
        {1.0f, -1.0f, 0.5f, 1023u | (0x401u << 11) | (255u << 22)},
        {2.0f, -3.0f, -1.0f, 1023u | (0x401u << 11) | (0x201u << 22)}, // clamped
        {0.0f, 0.0f, 0.0f, 0u},
        {-0.0005f, 0.0009f, -0.001f, 0u}, // truncation toward zero
        {-0.5f, 0.25f, 1.0f, (0x7FFu & uint32_t(-511)) | (255u << 11) | (511u << 22)},
        {c_nan, c_nan, c_nan, 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.packed, pack11_11_10(c.x, c.y, c.z)) << c.x << " " << c.y << " " << c.z;

    float xyz[3];
    unpack11_11_10(pack11_11_10(1.0f, -1.0f, 0.5f), xyz);
    EXPECT_EQ(1.0f, xyz[0]);
    EXPECT_EQ(-1.0f, xyz[1]);
    EXPECT_EQ(255.0f / 511.0f, xyz[2]);
    // Packing stops at -1023, so it never yields 0x400, which is -1024. Unpacking doesn't clamp
    // and gives slightly less than -1.
    unpack11_11_10(0x400u | (0x3FFu << 11) | (0x200u << 22), xyz);
    EXPECT_EQ(-1024.0f / 1023.0f, xyz[0]) << "the lowest 11-bit field";
    EXPECT_EQ(1.0f, xyz[1]);
    EXPECT_EQ(-512.0f / 511.0f, xyz[2]);
}

// The modifiers run their conversion over n elements of c components.
TEST(PSSGStreamCompressionTest, ModifiersConvertWholeStreams)
{
    const float in[6] = {1.0f, -1.0f, 0.5f, 0.25f, 2.0f, -0.5f};
    // Two elements of three components fill six values; the seventh is a guard that has to keep
    // its pattern.
    int16_t shorts[7] = {0, 0, 0, 0, 0, 0, 0x5A5A};
    const void* inputs[1] = {in};
    void* outputs[1] = {shorts};
    const PModifier& toShort3 = float3ToShort3Modifier;
    toShort3.getProcessFunction()(nullptr, 2, inputs, outputs, nullptr);
    const int16_t expected[7] = {32767, -32768, 16384, 8192, 32767, -16384, 0x5A5A};
    EXPECT_EQ(0, std::memcmp(expected, shorts, sizeof(shorts))) << "six values, nothing past them";

    float back[6] = {};
    const void* shortIn[1] = {shorts};
    void* floatOut[1] = {back};
    // The name check ties index 6 to this conversion, so a reordered table fails here and not in
    // the numbers below.
    PStreamCompressionModifier* short3ToFloat3 = getDecompressor(6);
    ASSERT_STREQ("Short3ToFloat3", short3ToFloat3->getName());
    short3ToFloat3->getProcessFunction()(nullptr, 2, shortIn, floatOut, nullptr);
    EXPECT_EQ(0.999969482421875f, back[0]);
    EXPECT_EQ(-0.5f, back[5]);

    std::memset(back, 0x7F, sizeof(back));
    short3ToFloat3->getProcessFunction()(nullptr, 0, shortIn, floatOut, nullptr);
    EXPECT_EQ(0x7F7F7F7Fu, bitsOf(back[0])) << "zero elements write nothing";

    uint32_t packed[2] = {};
    void* packedOut[1] = {packed};
    float3To11_11_10Modifier.getProcessFunction()(nullptr, 2, inputs, packedOut, nullptr);
    EXPECT_EQ(pack11_11_10(0.25f, 2.0f, -0.5f), packed[1]);
    const void* packedIn[1] = {packed};
    getDecompressor(16)->getProcessFunction()(nullptr, 2, packedIn, floatOut, nullptr);
    EXPECT_EQ(1.0f, back[4]) << "y of the second element, clamped";

    // Stream definitions: one input, one output, render types from the
    // connections.
    EXPECT_EQ(1u, float4ToHalf4Modifier.getInputCount());
    EXPECT_EQ(nullptr, float4ToHalf4Modifier.getOutputs()[0].m_renderType);
    EXPECT_EQ(PDATATYPE_HALF4, float4ToHalf4Modifier.getOutputs()[0].m_dataType);
    EXPECT_EQ(4u, float4ToHalf4Modifier.getComponentCount());
    EXPECT_TRUE(float4ToHalf4Modifier.isCompressor());
    EXPECT_EQ(3u, getDecompressor(16)->getComponentCount());
    EXPECT_FALSE(getDecompressor(16)->isCompressor());
    // The count itself is the first index past the table, and it answers null.
    EXPECT_EQ(nullptr, getDecompressor(c_decompressorCount));
}
} // namespace
