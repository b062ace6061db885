// PSSGAnimationSamplingTest.cpp
#include "scenegraph/animation/PSSGAnimationSampling.h"

#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/animation/danQuaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace PSSG;

// Copying the bytes with memcpy avoids reading a float through an integer pointer, which the
// language does not allow. Comparing bits rather than values pins the exact encoding.
uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Packs floats bit for bit into the 32-bit words that key data is made of. The vector owns the
// words, so a pointer from data() is good only while the vector lives.
std::vector<uint32_t> wordsOf(const std::vector<float>& values)
{
    std::vector<uint32_t> words(values.size() + 4, 0u); // the slack readers rely on
    std::memcpy(words.data(), values.data(), sizeof(float) * values.size());
    return words;
}

float length(const float q[4]) { return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]); }

// Exact spherical interpolation of unit quaternions, the reference for the
// polynomial one.
void referenceSlerp(const float a[4], const float b[4], float t, float out[4])
{
    const double dot = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2] + double(a[3]) * b[3];
    const double theta = std::acos(dot);
    // Both weights divide by sin(theta), so equal or opposite inputs would give 0/0; callers must
    // pass quaternions that are clearly apart. For dot 0.5, theta is 60 degrees, and t = 0.25
    // gives weights sin(45)/sin(60) = 0.816 and sin(15)/sin(60) = 0.299.
    const double w0 = std::sin((1 - t) * theta) / std::sin(theta);
    const double w1 = std::sin(t * theta) / std::sin(theta);
    for (int i = 0; i < 4; ++i)
        out[i] = float(a[i] * w0 + b[i] * w1);
}

TEST(PSSGAnimationSamplingTest, BinarySearchFindsLastKeyAtOrBeforeTime)
{
    const float times[] = {0.0f, 1.0f, 2.0f};
    struct Case
    {
        float m_time;
        int32_t m_index;
        float m_fraction;
    };
    // The fraction is (time - key) / (next - key), so 1.5 gives key 1 and 0.5. On or past the last
    // key there is no next key and it is 0. Before the first key it is not clamped: -1 gives key 0
    // and fraction -1.
    const Case cases[] = {{1.0f, 1, 0.0f},   {2.0f, 2, 0.0f},   {5.0f, 2, 0.0f},
                          {-1.0f, 0, -1.0f}, {0.25f, 0, 0.25f}, {1.5f, 1, 0.5f}};
    for (const Case& c : cases)
    {
        // 99 matches no expected fraction, so a search that forgets to write its result fails the
        // check.
        float fraction = 99.0f;
        EXPECT_EQ(c.m_index, findKeyBinary(times, 3, c.m_time, &fraction)) << c.m_time;
        EXPECT_FLOAT_EQ(c.m_fraction, fraction) << c.m_time;
    }
    // With no keys the search returns -1 and must leave the caller's fraction as it was.
    float untouched = 99.0f;
    EXPECT_EQ(-1, findKeyBinary(times, 0, 1.0f, &untouched));
    EXPECT_EQ(99.0f, untouched);
}

TEST(PSSGAnimationSamplingTest, HintedSearchWalksFromTheHint)
{
    const float times[] = {0.0f, 1.0f, 2.0f};
    struct Case
    {
        float m_time;
        uint32_t m_hint;
        int32_t m_index;
        float m_fraction;
    };
    // A time equal to the next key stops before it with fraction 1; hints
    // past the end are clamped; searches also walk back.
    const Case cases[] = {
        {1.5f, 0, 1, 0.5f}, {1.0f, 0, 0, 1.0f}, {0.5f, 2, 0, 0.5f}, {1.5f, 77, 1, 0.5f}, {9.0f, 0, 2, 0.0f}};
    for (const Case& c : cases)
    {
        float fraction = 99.0f;
        EXPECT_EQ(c.m_index, findKeyFromHint(times, 3, c.m_time, c.m_hint, &fraction)) << c.m_time;
        EXPECT_FLOAT_EQ(c.m_fraction, fraction) << c.m_time;
    }
    float untouched = 99.0f;
    EXPECT_EQ(-1, findKeyFromHint(times, 0, 1.0f, 0, &untouched));
    EXPECT_EQ(99.0f, untouched);
}

TEST(PSSGAnimationSamplingTest, EqualKeyTimesGiveAFiniteFraction)
{
    // Two keys at the same time would make the fraction 0/0 (or x/0).
    const float times[] = {1.0f, 1.0f, 1.0f, 2.0f};
    float fraction = 99.0f;
    // The search starts on key 1, and key 2 has the same time, so the span is zero long. The
    // result must stay at key 1 with a fraction of exactly 0.
    EXPECT_EQ(1, findKeyFromHint(times, 4, 1.0f, 1, &fraction));
    EXPECT_EQ(0.0f, fraction);
    const float pair[] = {1.0f, 1.0f};
    // Time 0 lies before both keys, where the plain formula gives (0 - 1) / (1 - 1), an infinity.
    // The check asks for a finite number, not for a certain one.
    EXPECT_EQ(0, findKeyBinary(pair, 2, 0.0f, &fraction));
    EXPECT_TRUE(std::isfinite(fraction));
}

TEST(PSSGAnimationSamplingTest, HalvesDecodeWithoutSpecialCases)
{
    struct Case
    {
        uint16_t m_half;
        uint32_t m_bits;
    };
    // Decoding just rebiases the exponent by 127 - 15 = 112, with no branch for zero. Half 0x0000
    // therefore becomes 112 << 23 = 0x38000000, which is 2^-15 and not 0.
    const Case cases[] = {{0x3C00, bitsOf(1.0f)},
                          {0x0000, 0x38000000u},
                          {0xC000, bitsOf(-2.0f)},
                          {0x3800, bitsOf(0.5f)},
                          {0x3E00, bitsOf(1.5f)}};
    for (const Case& c : cases)
        EXPECT_EQ(c.m_bits, bitsOf(decodeHalf(c.m_half))) << std::hex << c.m_half;
    // Encoding is the inverse over the representable values, and rounds.
    for (float value : {1.0f, -2.0f, 0.5f, 1.5f, 100.25f, -0.125f})
        EXPECT_EQ(value, decodeHalf(encodeHalf(value))) << value;
    // Halves near 0.1 are 2^-14, about 0.00006, apart, so the rounding error stays below the
    // tolerance.
    EXPECT_NEAR(0.1f, decodeHalf(encodeHalf(0.1f)), 1e-4f);
    // Zero encodes to 0x0000 although that pattern decodes to 2^-15, so zero does not survive a
    // round trip and is missing from the loop above.
    EXPECT_EQ(0x0000, encodeHalf(0.0f));
    // Values too large for a half saturate to the largest positive pattern instead of wrapping
    // into the sign bit.
    EXPECT_EQ(0x7FFF, encodeHalf(1e9f));
}

TEST(PSSGAnimationSamplingTest, LinearBlendsAndMissingKeys)
{
    const std::vector<uint32_t> a = wordsOf({1.0f, 2.0f, 3.0f, 4.0f});
    const std::vector<uint32_t> b = wordsOf({3.0f, 6.0f, 9.0f, 12.0f});
    float value[4];
    interpolateKeys(PANIMKEY_TRANSLATION, a.data(), b.data(), 0.5f, value);
    EXPECT_FLOAT_EQ(2.0f, value[0]);
    EXPECT_FLOAT_EQ(4.0f, value[1]);
    EXPECT_FLOAT_EQ(6.0f, value[2]);
    // With one key missing the other is taken whole, whatever the fraction: x is 3, not half of
    // it.
    interpolateKeys(PANIMKEY_TRANSLATION, nullptr, b.data(), 0.5f, value);
    EXPECT_FLOAT_EQ(3.0f, value[0]);
    // The buffer still holds the last result, so zeros here show that the call writes it even with
    // no keys at all.
    interpolateKeys(PANIMKEY_TRANSLATION, nullptr, nullptr, 0.5f, value);
    EXPECT_EQ(0.0f, value[0] + value[1] + value[2] + value[3]);

    // Half translations carry three halves and read w as 0.
    const uint32_t half[2] = {0x40003C00u, 0x0000C000u}; // 1, 2, -2
    // Passing the same key twice takes the fraction out of the result, which leaves only the
    // decoding to check. The low 16 bits of each word come first.
    interpolateKeys(PANIMKEY_TRANSLATION | PANIMKEY_HALF, half, half, 0.3f, value);
    EXPECT_FLOAT_EQ(1.0f, value[0]);
    EXPECT_FLOAT_EQ(2.0f, value[1]);
    EXPECT_FLOAT_EQ(-2.0f, value[2]);
    // The fourth half in the data is 0x0000, which would decode to 2^-15. An exact 0 shows that w
    // is not read from it.
    EXPECT_EQ(0.0f, value[3]);
}

TEST(PSSGAnimationSamplingTest, RotationsTakeTheShortArcAndTheRightPath)
{
    const float pi = 3.14159265f;
    // q and -q are the same rotation: the first key is negated.
    const std::vector<uint32_t> identity = wordsOf({0, 0, 0, 1});
    const std::vector<uint32_t> negated = wordsOf({0, 0, 0, -1});
    for (float fraction : {0.0f, 0.4f, 1.0f})
    {
        float value[4];
        interpolateKeys(PANIMKEY_ROTATION, identity.data(), negated.data(), fraction, value);
        // The result carries the sign of the second key at each fraction, even at 0, where an
        // unflipped blend would return the first key's +1.
        EXPECT_FLOAT_EQ(-1.0f, value[3]) << fraction;
        EXPECT_EQ(0.0f, value[0] * value[0] + value[1] * value[1] + value[2] * value[2]);
    }

    // 90 degrees apart (dot about 0.707): normalised lerp.
    const float a[4] = {0, 0, 0, 1};
    // A quaternion holds half the rotation angle, so 90 degrees is built from pi / 4.
    const float b90[4] = {0, 0, std::sin(pi / 4), std::cos(pi / 4)};
    float value[4];
    // The temporary vectors live until the end of the full expression, so their data pointers stay
    // valid during the call.
    interpolateKeys(PANIMKEY_ROTATION, wordsOf({a[0], a[1], a[2], a[3]}).data(),
                    wordsOf({b90[0], b90[1], b90[2], b90[3]}).data(), 0.25f, value);
    float lerp[4];
    for (int i = 0; i < 4; ++i)
        lerp[i] = a[i] + (b90[i] - a[i]) * 0.25f;
    const float scale = 1.0f / length(lerp);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(lerp[i] * scale, value[i], 1e-6f) << i;

    // 120 degrees apart (dot 0.5): slerp, which keeps constant speed and so
    // differs from the normalised lerp away from the middle.
    const float b120[4] = {0, 0, std::sin(pi / 3), std::cos(pi / 3)};
    interpolateKeys(PANIMKEY_ROTATION, wordsOf({a[0], a[1], a[2], a[3]}).data(),
                    wordsOf({b120[0], b120[1], b120[2], b120[3]}).data(), 0.25f, value);
    float expected[4];
    referenceSlerp(a, b120, 0.25f, expected);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(expected[i], value[i], 2e-5f) << i;
    // A quarter of 120 degrees is 30, whose half angle is 15 degrees or pi / 12, so z is 0.2588. A
    // normalised lerp would give about 0.2402, well outside the tolerance.
    EXPECT_NEAR(std::sin(pi / 12), value[2], 2e-5f);
}

TEST(PSSGAnimationSamplingTest, SlerpUsesLinearWeightsForNearlyEqualRotations)
{
    const float a[4] = {0, 0, 0, 1};
    const float b[4] = {0, 0, 0.02f, 0.9998f}; // dot 0.9998 >= 0.999
    float value[4];
    Tarvel::quatSlerp(0.5f, a, b, 0.999f, value);
    // At or above the threshold the weights are plain 1 - t and t, and the result is not
    // normalised again: z is 0.01 and w is 0.9999.
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(0.5f * a[i] + 0.5f * b[i], value[i]) << i;
    // A threshold above 1 must not divide by sin(0).
    Tarvel::quatSlerp(0.5f, a, a, 2.0f, value);
    EXPECT_FLOAT_EQ(1.0f, value[3]);
}

TEST(PSSGAnimationSamplingTest, SampleChannelClampsToTheEndKeys)
{
    // Each key takes three words, so the nine floats below make three keys.
    const PAnimationKeyDataType translation("TestTranslation", 3, PANIMKEY_TRANSLATION, 7);
    const float times[] = {0.0f, 1.0f, 2.0f};
    const std::vector<uint32_t> values = wordsOf({1, 2, 3, 5, 6, 7, 9, 10, 11});
    PAnimationChannelInfo info{&translation, "t", 0, 3, times, values.data()};
    struct Case
    {
        float m_time;
        float m_x;
    };
    // The ends clamp instead of extrapolating: at -1 the raw fraction of -1 would give 1 + (5 - 1)
    // * -1 = -3, but the first key's 1 is expected. At 0.5 the blend is 1 + (5 - 1) * 0.5 = 3.
    const Case cases[] = {{-1.0f, 1.0f}, {0.0f, 1.0f}, {0.5f, 3.0f}, {1.0f, 5.0f}, {2.0f, 9.0f}, {7.0f, 9.0f}};
    for (const Case& c : cases)
    {
        float value[4];
        sampleChannel(info, c.m_time, value);
        EXPECT_FLOAT_EQ(c.m_x, value[0]) << c.m_time;
    }
    // The fives make sure that the zero expected for a channel without keys was really written.
    float value[4] = {5, 5, 5, 5};
    info.m_keyCount = 0;
    sampleChannel(info, 0.5f, value);
    EXPECT_EQ(0.0f, value[0]);
}

} // namespace
