// PSSGAnimationSampling.cpp
#include "scenegraph/animation/PSSGAnimationSampling.h"

#include "scenegraph/animation/PSSGAnimation.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/animation/danQuaternion.h"

#include <cmath>
#include <cstring>

namespace PSSG
{
namespace
{
// Below this dot product two rotations are far enough apart (about 90
// degrees) that a normalised lerp would visibly bend the speed: slerp them.
constexpr float c_nlerpDotLimit = 0.7f;
// quatSlerp falls back to linear weights from here on, where sin(theta)
// is too small to divide by.
constexpr float c_slerpThreshold = 0.999f;
// Re-bias between the half and float exponents (127 - 15).
constexpr uint32_t c_exponentRebias = 112;

// Gives how far time lies from key index towards the next key, without clamping: keys at 0 and 2
// give 0.25 for time 0.5 and -0.5 for time -1. The searches below pass the raw number on, and
// sampleChannel clamps it.
float fractionBetween(const float* times, uint32_t count, int32_t index, float time)
{
    // The last key has no successor to read, so its fraction is 0 and times[index + 1] stays
    // inside the array.
    if (uint32_t(index) + 1 >= count)
        return 0.0f;
    const float span = times[index + 1] - times[index];
    // Two keys at the same time: the later one holds from that time on.
    if (span == 0.0f)
        return 0.0f;
    return (time - times[index]) / span;
}

// Two halves share a word with the lower position in the low 16 bits, the packing encodeKey
// writes: position 3 is the upper half of key[1].
uint16_t halfAt(const uint32_t* key, uint32_t position)
{
    return uint16_t((key[position / 2] >> (16 * (position % 2))) & 0xFFFFu);
}

// 1/sqrt(s) refined by two Newton-Raphson steps.
float reciprocalSqrt(float s)
{
    // s must be above zero, which interpolateKeys checks before it calls.
    float y = 1.0f / std::sqrt(s);
    y = y * 0.5f * (3.0f - s * y * y);
    y = y * 0.5f * (3.0f - s * y * y);
    return y;
}

void zero(float value[4]) { value[0] = value[1] = value[2] = value[3] = 0.0f; }
} // namespace

// Narrows [lo, hi] until they meet. The wanted key stays within [lo - 1, hi], because lo moves one
// past a key that still qualifies. With times 0, 1, 2, 3 and time 1.5, lo and hi meet at 2 and the
// step back gives 1, fraction 0.5.
int32_t findKeyBinary(const float* times, uint32_t count, float time, float* fraction)
{
    if (count == 0 || times == nullptr)
        return -1;
    int32_t lo = 0;
    int32_t hi = int32_t(count) - 1;
    int32_t mid = (lo + hi) / 2;
    while (lo != hi)
    {
        // The bounds are held at lo and hi so they cannot cross; the loop ends only when they are
        // equal.
        if (time < times[mid])
            hi = mid - 1 > lo ? mid - 1 : lo;
        else
            lo = mid + 1 < hi ? mid + 1 : hi;
        mid = (lo + hi) / 2;
    }
    // One step back is enough, as the wanted key is mid or its predecessor. At key 0 an earlier
    // time stays there and gets a negative fraction.
    if (mid > 0 && time < times[mid])
        --mid;
    if (fraction != nullptr)
        *fraction = fractionBetween(times, count, mid, time);
    return mid;
}

int32_t findKeyFromHint(const float* times, uint32_t count, float time, uint32_t hint, float* fraction)
{
    if (count == 0 || times == nullptr)
        return -1;
    uint32_t i = hint < count - 1 ? hint : count - 1;
    // The comparison is strict, so a time equal to the next key's stays on the lower key with
    // fraction 1: times 0, 1, 2 with hint 0 and time 1 give index 0.
    while (i + 1 < count && time > times[i + 1])
        ++i;
    while (i > 0 && time < times[i])
        --i;
    if (fraction != nullptr)
        *fraction = fractionBetween(times, count, int32_t(i), time);
    return int32_t(i);
}

float decodeHalf(uint16_t half)
{
    const uint32_t h = half;
    // 0x1C000 is 112 shifted to the half's exponent position. 0x3C00 has exponent 15, which
    // becomes 127, so it decodes to 1.0.
    const uint32_t bits = ((h & 0x8000u) << 16) | ((h & 0x3FFu) << 13) | (((h & 0x7C00u) + 0x1C000u) << 13);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint16_t encodeHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    const uint32_t mantissa = bits & 0x7FFFFFu;
    // Every half decodes to a magnitude of at least 2^-15: smaller values
    // (zero included) take that one.
    if (exponent < c_exponentRebias)
        return sign;
    // Too large (or not a number): the largest magnitude there is.
    if (exponent > c_exponentRebias + 31)
        return uint16_t(sign | 0x7FFFu);
    // 1.0f has exponent 127 and no mantissa: 127 - 112 = 15 gives 0x3C00, the inverse of
    // decodeHalf.
    uint32_t magnitude = ((exponent - c_exponentRebias) << 10) | (mantissa >> 13);
    magnitude += (mantissa >> 12) & 1u; // round to nearest; a carry moves into the exponent
    // Rounding up 0x7FFF would carry into bit 15 and turn the sign around, so the magnitude stops
    // there.
    if (magnitude > 0x7FFFu)
        magnitude = 0x7FFFu;
    return uint16_t(sign | magnitude);
}

void decodeKey(uint32_t keyFlags, const uint32_t* key, float value[4])
{
    if (key == nullptr)
    {
        zero(value);
        return;
    }
    if ((keyFlags & PANIMKEY_HALF) != 0)
    {
        const bool rotation = (keyFlags & PANIMKEY_ROTATION) != 0;
        value[0] = decodeHalf(halfAt(key, 0));
        value[1] = decodeHalf(halfAt(key, 1));
        value[2] = decodeHalf(halfAt(key, 2));
        // Without the rotation flag the fourth half carries no component; encodeKey stores 0
        // there.
        value[3] = rotation ? decodeHalf(halfAt(key, 3)) : 0.0f;
        return;
    }
    std::memcpy(value, key, 4 * sizeof(float));
}

void encodeKey(uint32_t keyFlags, uint32_t width, const float value[4], uint32_t* key)
{
    if (key == nullptr)
        return;
    if ((keyFlags & PANIMKEY_HALF) != 0)
    {
        const bool rotation = (keyFlags & PANIMKEY_ROTATION) != 0;
        const uint32_t h0 = encodeHalf(value[0]);
        const uint32_t h1 = encodeHalf(value[1]);
        const uint32_t h2 = encodeHalf(value[2]);
        const uint32_t h3 = rotation ? encodeHalf(value[3]) : 0u;
        const uint32_t words[2] = {h0 | (h1 << 16), h2 | (h3 << 16)};
        // Copies no more words than the key is wide, so that a narrow key does not overwrite the
        // one after it.
        std::memcpy(key, words, sizeof(uint32_t) * (width < 2 ? width : 2));
        return;
    }
    std::memcpy(key, value, sizeof(uint32_t) * (width < 4 ? width : 4));
}

void interpolateKeys(uint32_t keyFlags, const uint32_t* a, const uint32_t* b, float fraction, float value[4])
{
    if (a == nullptr || b == nullptr)
    {
        decodeKey(keyFlags, a != nullptr ? a : b, value);
        return;
    }
    float first[4];
    float second[4];
    decodeKey(keyFlags, a, first);
    decodeKey(keyFlags, b, second);
    if ((keyFlags & PANIMKEY_ROTATION) == 0)
    {
        for (int32_t i = 0; i < 4; ++i)
            value[i] = first[i] + (second[i] - first[i]) * fraction;
        return;
    }
    float dot = first[0] * second[0] + first[1] * second[1] + first[2] * second[2] + first[3] * second[3];
    // q and -q are the same rotation. Negating one end makes the dot product positive, so the
    // blend takes the shorter arc.
    if (dot < 0.0f)
    {
        for (float& component : first)
            component = -component;
        dot = -dot;
    }
    if (dot > c_nlerpDotLimit)
    {
        float squared = 0.0f;
        for (int32_t i = 0; i < 4; ++i)
        {
            value[i] = first[i] + (second[i] - first[i]) * fraction;
            squared += value[i] * value[i];
        }
        // A blend of length zero cannot be normalised and is left as it is.
        if (squared > 0.0f)
        {
            const float scale = reciprocalSqrt(squared);
            for (int32_t i = 0; i < 4; ++i)
                value[i] *= scale;
        }
        return;
    }
    Tarvel::quatSlerp(fraction, first, second, c_slerpThreshold, value);
}

void sampleChannel(const PAnimationChannelInfo& info, float time, float value[4])
{
    // With these checks passed findKeyBinary cannot return -1, so the index below is usable as an
    // offset.
    if (info.m_keyCount == 0 || info.m_times == nullptr || info.m_values == nullptr || info.m_keyType == nullptr)
    {
        zero(value);
        return;
    }
    float fraction = 0.0f;
    const int32_t index = findKeyBinary(info.m_times, info.m_keyCount, time, &fraction);
    if (fraction < 0.0f)
        fraction = 0.0f;
    else if (fraction > 1.0f)
        fraction = 1.0f;
    const uint32_t width = uint32_t(info.m_keyType->getSize());
    // The width counts 32-bit words: key 2 of a four-word type starts at word 8. On the last key b
    // repeats a, which keeps the read within the keys.
    const uint32_t* a = info.m_values + size_t(index) * width;
    const uint32_t* b = uint32_t(index) + 1 < info.m_keyCount ? a + width : a;
    interpolateKeys(info.m_keyType->getFlags(), a, b, fraction, value);
}

} // namespace PSSG
