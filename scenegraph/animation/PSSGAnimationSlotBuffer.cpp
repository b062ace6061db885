// PSSGAnimationSlotBuffer.cpp
#include "scenegraph/animation/PSSGAnimationSlotBuffer.h"

#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/animation/danQuaternion.h"

#include <cmath>
#include <cstring>

namespace PSSG
{
namespace PAnimationSlotKernels
{
namespace
{
// Id of the one key data type ("Rotation") that noise perturbs instead of
// replacing.
constexpr int32_t c_rotationKeyId = 1;
// Cosine above which blending two rotations takes the normalised linear
// path: close enough that nlerp's speed error is invisible.
constexpr float c_nlerpCosine = 0.7f;
// Cosine at and above which slerp's weights fall back to linear ones, where
// sin(theta) is too small to divide by.
constexpr float c_slerpLinearCosine = 0.999f;
// Noise inputs of consecutive components lie this far apart, so that they
// look unrelated.
constexpr float c_noiseComponentStep = 100.0f;

const float c_identity[4] = {0.0f, 0.0f, 0.0f, 1.0f};

float dot4(const float a[4], const float b[4]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// The integer hash of the noise: a value in (-1, 1], all arithmetic in 32
// bits with wrap-around.
float noiseHash(int32_t n)
{
    const uint32_t m = uint32_t(n) ^ (uint32_t(n) << 13);
    const uint32_t mixed = (m * (m * m * 15731u + 789221u) - 771171059u) & 0x7fffffffu;
    return 1.0f - float(mixed) / 1073741824.0f;
}

float smoothNoise(int32_t n)
{
    // n +/- 1 wrap like the hash does, so the ends of the range stay defined.
    return 0.25f * noiseHash(int32_t(uint32_t(n) - 1u)) + 0.5f * noiseHash(n) +
           0.25f * noiseHash(int32_t(uint32_t(n) + 1u));
}

// y truncated towards zero, kept inside int32 so that the conversion stays
// defined for any time (a far-out time gives a constant, not a crash).
int32_t truncateToInt(float y)
{
    if (!(y > -2147483648.0f))
        return INT32_MIN;
    if (!(y < 2147483520.0f))
        return INT32_MAX;
    return int32_t(y);
}

struct BlendPayload
{
    const float* m_weights;
    uint32_t m_count;
};

// The weights that prepare copied after the header; none without a block.
BlendPayload blendWeights(const void* parameterBlock, uint32_t inputCount)
{
    if (parameterBlock == nullptr)
        return BlendPayload{nullptr, 0};
    uint64_t offset = 0;
    std::memcpy(&offset, parameterBlock, sizeof(offset));
    return BlendPayload{reinterpret_cast<const float*>(static_cast<const char*>(parameterBlock) + offset), inputCount};
}

// Slot i of the table (null past its end).
const PAnimationSlot* tableSlot(const PAnimationSlotTableRef* table, uint32_t i)
{
    return table != nullptr && table->m_slots != nullptr && i < table->m_count ? &table->m_slots[i] : nullptr;
}

// Writes a produced value and the set's descriptor of slot i.
void produce(PAnimationSlotValue& out, const float value[4], const PAnimationSlot* descriptor)
{
    std::memcpy(out.m_value, value, sizeof(out.m_value));
    if (descriptor != nullptr)
        out.m_descriptor = *descriptor;
}

// The flags that decide how slot i blends: those of the last input that
// presents it. False when no input does.
bool slotFlags(PAnimationSlotValue* const* const* inputs, uint32_t inputCount, uint32_t i, uint32_t* flags)
{
    bool present = false;
    for (uint32_t j = 0; j < inputCount; ++j)
    {
        const PAnimationSlotValue* buffer = inputBuffer(inputs, j);
        if (buffer != nullptr && buffer[i].m_descriptor.m_keyType != nullptr)
        {
            *flags = buffer[i].m_descriptor.m_keyType->getFlags();
            present = true;
        }
    }
    return present;
}

// Of q and q turned half-way about x, y or z (q x (1,0,0,0) ...), the one
// whose dot product with v has the largest magnitude, earliest on ties.
void nearestHalfTurn(const float v[4], const float q[4], float out[4])
{
    static const float c_axes[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    std::memcpy(out, q, 4 * sizeof(float));
    float best = std::fabs(dot4(v, q));
    for (const float* axis : c_axes)
    {
        float candidate[4];
        quatMultiply(q, axis, candidate);
        const float score = std::fabs(dot4(v, candidate));
        if (score > best)
        {
            best = score;
            std::memcpy(out, candidate, sizeof(candidate));
        }
    }
}

uint32_t slotCount(const PAnimationSlotTableRef* table) { return table != nullptr ? table->m_count : 0; }
} // namespace

void quatMultiply(const float a[4], const float b[4], float out[4])
{
    const float x = a[3] * b[0] + b[3] * a[0] + (a[1] * b[2] - a[2] * b[1]);
    const float y = a[3] * b[1] + b[3] * a[1] + (a[2] * b[0] - a[0] * b[2]);
    const float z = a[3] * b[2] + b[3] * a[2] + (a[0] * b[1] - a[1] * b[0]);
    const float w = a[3] * b[3] - (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

void quatNormalise(float value[4])
{
    const float lengthSquared = dot4(value, value);
    if (!(lengthSquared > 0.0f))
        return;
    float r = 1.0f / std::sqrt(lengthSquared);
    for (int step = 0; step < 2; ++step)
        r = r * 0.5f * (3.0f - lengthSquared * r * r);
    for (int k = 0; k < 4; ++k)
        value[k] *= r;
}

void quatBlendTowards(float value[4], const float q[4], float fraction)
{
    float cosine = dot4(value, q);
    if (cosine < 0.0f)
    {
        for (int k = 0; k < 4; ++k)
            value[k] = -value[k];
        cosine = -cosine;
    }
    if (cosine > c_nlerpCosine)
    {
        for (int k = 0; k < 4; ++k)
            value[k] += (q[k] - value[k]) * fraction;
        quatNormalise(value);
        return;
    }
    // value is already on q's side, so the slerp takes no further turn.
    float out[4];
    Tarvel::quatSlerp(fraction, value, q, c_slerpLinearCosine, out);
    std::memcpy(value, out, sizeof(out));
}

float perlinNoise(float x)
{
    float sum = 0.0f;
    float amplitude = 1.0f;
    float frequency = 1.0f;
    for (int octave = 0; octave < 4; ++octave)
    {
        const float y = frequency * x;
        const int32_t n = truncateToInt(y);
        const float a = smoothNoise(n);
        const float b = smoothNoise(int32_t(uint32_t(n) + 1u));
        const float fraction = y - float(n);
        sum += amplitude * (a + (b - a) * fraction);
        amplitude *= 0.5f;
        frequency *= 2.0f;
    }
    return sum;
}

int32_t evaluatePerlinNoise(PAnimationSlotValue** output, PAnimationSlotValue* const* const* inputs,
                            uint32_t inputCount, void* parameterBlock, void*, const PAnimationSlotTableRef* table,
                            PAnimationDataSource*, PAnimationNetworkInstance*)
{
    PAnimationSlotValue* out = output != nullptr ? *output : nullptr;
    const PAnimationSlotValue* in = inputCount > 0 ? inputBuffer(inputs, 0) : nullptr;
    if (out == nullptr || in == nullptr)
        return 0;
    float x = 0.0f;
    if (parameterBlock != nullptr)
    {
        uint64_t offset = 0;
        std::memcpy(&offset, parameterBlock, sizeof(offset));
        std::memcpy(&x, static_cast<const char*>(parameterBlock) + offset, sizeof(x));
    }
    const uint32_t count = slotCount(table);
    for (uint32_t i = 0; i < count; ++i)
    {
        out[i].m_descriptor = in[i].m_descriptor;
        const PAnimationKeyDataType* keyType = in[i].m_descriptor.m_keyType;
        if (keyType != nullptr && keyType->getIndex() == c_rotationKeyId)
        {
            float value[4];
            std::memcpy(value, in[i].m_value, sizeof(value));
            value[3] += perlinNoise(x);
            quatNormalise(value);
            // Only w changes sign: the perturbed rotation stays on the
            // input's side of the sphere.
            if (dot4(value, in[i].m_value) < 0.0f)
                value[3] = -value[3];
            std::memcpy(out[i].m_value, value, sizeof(value));
            x += c_noiseComponentStep;
            continue;
        }
        for (int k = 0; k < 4; ++k)
        {
            out[i].m_value[k] = perlinNoise(x);
            x += c_noiseComponentStep;
        }
    }
    return 0;
}

int32_t evaluateWeightedBlend(PAnimationSlotValue** output, PAnimationSlotValue* const* const* inputs,
                              uint32_t inputCount, void* parameterBlock, void*, const PAnimationSlotTableRef* table,
                              PAnimationDataSource*, PAnimationNetworkInstance*)
{
    PAnimationSlotValue* out = output != nullptr ? *output : nullptr;
    const BlendPayload weights = blendWeights(parameterBlock, inputCount);
    if (out == nullptr || weights.m_weights == nullptr)
        return 0;
    const uint32_t count = slotCount(table);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t flags = 0;
        if (!slotFlags(inputs, inputCount, i, &flags))
            continue;
        // The heaviest present input is the base; the earliest on a tie.
        int32_t base = -1;
        for (uint32_t j = 0; j < inputCount; ++j)
        {
            const PAnimationSlotValue* buffer = inputBuffer(inputs, j);
            const float weight = weights.m_weights[j];
            if (buffer == nullptr || buffer[i].m_descriptor.m_keyType == nullptr || weight == 0.0f)
                continue;
            if (base < 0 || weight > weights.m_weights[base])
                base = int32_t(j);
        }
        if (base < 0)
            continue;
        float value[4];
        std::memcpy(value, inputBuffer(inputs, uint32_t(base))[i].m_value, sizeof(value));
        float total = weights.m_weights[base];
        for (uint32_t j = 0; j < inputCount; ++j)
        {
            const PAnimationSlotValue* buffer = inputBuffer(inputs, j);
            const float weight = weights.m_weights[j];
            if (int32_t(j) == base || buffer == nullptr || buffer[i].m_descriptor.m_keyType == nullptr ||
                weight == 0.0f)
                continue;
            total += weight;
            // Each step gives this input weight / total of the result, which
            // adds up to every input's share of the weight sum.
            const float fraction = weight / total;
            const float* q = buffer[i].m_value;
            if ((flags & PANIMKEY_ROTATION) != 0)
            {
                float target[4];
                if ((flags & PANIMKEY_BLEND_PI) != 0)
                    nearestHalfTurn(value, q, target);
                else
                    std::memcpy(target, q, sizeof(target));
                quatBlendTowards(value, target, fraction);
            }
            else
            {
                for (int k = 0; k < 4; ++k)
                    value[k] += (q[k] - value[k]) * fraction;
            }
        }
        produce(out[i], value, tableSlot(table, i));
    }
    return 0;
}

int32_t evaluateAdditiveBlend(PAnimationSlotValue** output, PAnimationSlotValue* const* const* inputs,
                              uint32_t inputCount, void* parameterBlock, void*, const PAnimationSlotTableRef* table,
                              PAnimationDataSource*, PAnimationNetworkInstance*)
{
    PAnimationSlotValue* out = output != nullptr ? *output : nullptr;
    const BlendPayload weights = blendWeights(parameterBlock, inputCount);
    if (out == nullptr || weights.m_weights == nullptr)
        return 0;
    const uint32_t count = slotCount(table);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t flags = 0;
        if (!slotFlags(inputs, inputCount, i, &flags))
            continue;
        bool haveBase = false;
        float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (uint32_t j = 0; j < inputCount; ++j)
        {
            const PAnimationSlotValue* buffer = inputBuffer(inputs, j);
            const float weight = weights.m_weights[j];
            if (buffer == nullptr || buffer[i].m_descriptor.m_keyType == nullptr || weight == 0.0f)
                continue;
            const float* q = buffer[i].m_value;
            if (!haveBase)
            {
                // The base layer counts whole, whatever its weight.
                std::memcpy(value, q, sizeof(value));
                haveBase = true;
                continue;
            }
            if ((flags & PANIMKEY_ROTATION) != 0)
            {
                // The layer's rotation scaled by its weight: from the
                // identity (on q's side of the sphere) towards q.
                float scaled[4];
                std::memcpy(scaled, c_identity, sizeof(scaled));
                if (q[3] < 0.0f)
                    scaled[3] = -1.0f;
                quatBlendTowards(scaled, q, weight);
                quatNormalise(scaled);
                float product[4];
                quatMultiply(value, scaled, product);
                std::memcpy(value, product, sizeof(value));
            }
            else if ((flags & PANIMKEY_SCALE) != 0)
            {
                for (int k = 0; k < 4; ++k)
                    value[k] *= (q[k] - 1.0f) * weight + 1.0f;
            }
            else
            {
                for (int k = 0; k < 4; ++k)
                    value[k] += q[k] * weight;
            }
        }
        if (haveBase)
            produce(out[i], value, tableSlot(table, i));
    }
    return 0;
}

int32_t evaluateSlotFilter(PAnimationSlotValue** output, PAnimationSlotValue* const* const* inputs, uint32_t inputCount,
                           void* parameterBlock, void*, const PAnimationSlotTableRef* table, PAnimationDataSource*,
                           PAnimationNetworkInstance*)
{
    PAnimationSlotValue* out = output != nullptr ? *output : nullptr;
    const PAnimationSlotValue* in = inputCount > 0 ? inputBuffer(inputs, 0) : nullptr;
    if (out == nullptr || in == nullptr)
        return 0;
    uint32_t filteredCount = 0;
    const uint32_t* filtered = nullptr;
    if (parameterBlock != nullptr)
    {
        uint64_t offset = 0;
        std::memcpy(&offset, parameterBlock, sizeof(offset));
        const char* payload = static_cast<const char*>(parameterBlock) + offset;
        std::memcpy(&filteredCount, payload, sizeof(filteredCount));
        filtered = reinterpret_cast<const uint32_t*>(payload + sizeof(uint32_t));
    }
    const uint32_t count = slotCount(table);
    uint32_t next = 0; // the list is ascending: walk it alongside the slots
    for (uint32_t i = 0; i < count; ++i)
    {
        while (next < filteredCount && filtered[next] < i)
            ++next;
        if (next < filteredCount && filtered[next] == i)
            continue;
        out[i] = in[i];
    }
    return 0;
}

int32_t evaluatePassThrough(PAnimationSlotValue** output, PAnimationSlotValue* const* const* inputs,
                            uint32_t inputCount, void*, void*, const PAnimationSlotTableRef* table,
                            PAnimationDataSource*, PAnimationNetworkInstance*)
{
    PAnimationSlotValue* out = output != nullptr ? *output : nullptr;
    const PAnimationSlotValue* in = inputCount > 0 ? inputBuffer(inputs, 0) : nullptr;
    if (out == nullptr || in == nullptr || out == in)
        return 0;
    std::memcpy(out, in, size_t(slotCount(table)) * sizeof(PAnimationSlotValue));
    return 0;
}

int32_t evaluateNothing(PAnimationSlotValue**, PAnimationSlotValue* const* const*, uint32_t, void*, void*,
                        const PAnimationSlotTableRef*, PAnimationDataSource*, PAnimationNetworkInstance*)
{
    return 0;
}

uint32_t findKeyNear(const float* times, uint32_t count, float time, uint32_t hint)
{
    if (count == 0 || !(time >= times[0]))
        return 0;
    // How far the scan walks before a binary search is cheaper: a frame
    // rarely moves more than a key or two.
    constexpr uint32_t c_scanLimit = 4;
    uint32_t i = hint < count ? hint : count - 1;
    if (times[i] <= time)
    {
        for (uint32_t steps = 0; steps < c_scanLimit; ++steps)
        {
            if (i + 1 >= count || times[i + 1] > time)
                return i;
            ++i;
        }
    }
    else
    {
        for (uint32_t steps = 0; steps < c_scanLimit && i > 0; ++steps)
        {
            --i;
            if (times[i] <= time)
                return i;
        }
    }
    // Binary search: the last key at or before time (times[0] <= time).
    uint32_t lo = 0;
    uint32_t hi = count - 1;
    while (lo < hi)
    {
        const uint32_t mid = lo + (hi - lo + 1) / 2;
        if (times[mid] <= time)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

} // namespace PAnimationSlotKernels
} // namespace PSSG
