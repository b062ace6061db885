// PSSGAnimationSlotBuffer.h
// The slot buffer that animation data sources exchange each frame, and the
// per-frame evaluation kernels of the sources that compute on it (noise,
// blends, slot filter, pass-through, key sampling, event windows). A slot
// whose key data type is null was not produced and every consumer skips it;
// buffers are cleared to zero before a source runs, so an unproduced slot is
// simply one nobody wrote.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/animation/PSSGAnimationSet.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PAnimationDataSource;
class PAnimationNetworkInstance;

// One record of a slot buffer: the value and the slot's descriptor. Records
// are 48 bytes and 16-byte aligned so that values load as one vector.
struct alignas(16) PAnimationSlotValue
{
    float m_value[4];
    PAnimationSlot m_descriptor; // the slot's entry of the set's table
};
static_assert(sizeof(PAnimationSlotValue) == 48, "a slot buffer holds 48 bytes per slot");

// The slot table of the network's animation set, as evaluation receives it.
struct PAnimationSlotTableRef
{
    const PAnimationSlot* m_slots; // slot count entries; may be null when the count is 0
    uint32_t m_count;
};

// The evaluation function of a data source, called once per frame by the
// network instance: *output is the source's cleared output buffer; inputs
// holds, in input order, the addresses of the input buffers' pointers (an
// entry, or the buffer it points to, may be null: that input is absent);
// parameterBlock is what the source's prepare filled (may be null); state is
// its persistent per-instance state. Answers 0.
using PAnimationEvaluateFunction = int32_t (*)(PAnimationSlotValue** output, PAnimationSlotValue* const* const* inputs,
                                               uint32_t inputCount, void* parameterBlock, void* state,
                                               const PAnimationSlotTableRef* table, PAnimationDataSource* source,
                                               PAnimationNetworkInstance* instance);

namespace PAnimationSlotKernels
{
// Every parameter block begins with the 64-bit offset of its payload; all
// kinds but the animation controller put the payload right after a 16-byte
// header.
constexpr uint64_t c_payloadOffset = 16;

// ---- Quaternions (x, y, z, w) ----------------------------------------------
// a x b: (a.w b.xyz + b.w a.xyz + cross(a.xyz, b.xyz), a.w b.w - dot(a.xyz, b.xyz)).
TV_EXPORT void quatMultiply(const float a[4], const float b[4], float out[4]);
// value scaled to unit length (reciprocal square root with two Newton
// steps); a zero quaternion stays zero.
TV_EXPORT void quatNormalise(float value[4]);
// Blends value towards q by fraction in place: value is negated first when
// it points away from q; then normalised linear interpolation while the
// cosine exceeds 0.7, else slerp (linear weights at a cosine of 0.999 and
// above, not normalised again).
TV_EXPORT void quatBlendTowards(float value[4], const float q[4], float fraction);

// ---- Noise -------------------------------------------------------------------
// Four octaves of smoothed value noise (amplitude 0.5^k, frequency 2^k);
// lies within -1.875 .. 1.875 for x >= 0. The lattice index is x truncated
// towards zero, so negative times extrapolate past that bound. The same x
// always gives the same value.
TV_EXPORT float perlinNoise(float x);

// ---- Evaluation functions (PAnimationEvaluateFunction) ---------------------
// Noise: parameter block payload is the time (float). See the noise
// controller.
TV_EXPORT int32_t evaluatePerlinNoise(PAnimationSlotValue** output, PAnimationSlotValue* const* const* inputs,
                                      uint32_t inputCount, void* parameterBlock, void* state,
                                      const PAnimationSlotTableRef* table, PAnimationDataSource* source,
                                      PAnimationNetworkInstance* instance);
// Weighted average per slot; payload: one float weight per input.
TV_EXPORT int32_t evaluateWeightedBlend(PAnimationSlotValue** output, PAnimationSlotValue* const* const* inputs,
                                        uint32_t inputCount, void* parameterBlock, void* state,
                                        const PAnimationSlotTableRef* table, PAnimationDataSource* source,
                                        PAnimationNetworkInstance* instance);
// Base input plus weighted additive layers; payload as the weighted blend.
TV_EXPORT int32_t evaluateAdditiveBlend(PAnimationSlotValue** output, PAnimationSlotValue* const* const* inputs,
                                        uint32_t inputCount, void* parameterBlock, void* state,
                                        const PAnimationSlotTableRef* table, PAnimationDataSource* source,
                                        PAnimationNetworkInstance* instance);
// Copies the input except the listed slots; payload: count (uint32) then
// that many ascending slot indices.
TV_EXPORT int32_t evaluateSlotFilter(PAnimationSlotValue** output, PAnimationSlotValue* const* const* inputs,
                                     uint32_t inputCount, void* parameterBlock, void* state,
                                     const PAnimationSlotTableRef* table, PAnimationDataSource* source,
                                     PAnimationNetworkInstance* instance);
// Copies the whole input buffer.
TV_EXPORT int32_t evaluatePassThrough(PAnimationSlotValue** output, PAnimationSlotValue* const* const* inputs,
                                      uint32_t inputCount, void* parameterBlock, void* state,
                                      const PAnimationSlotTableRef* table, PAnimationDataSource* source,
                                      PAnimationNetworkInstance* instance);
// Computes nothing (the event controller's function).
TV_EXPORT int32_t evaluateNothing(PAnimationSlotValue** output, PAnimationSlotValue* const* const* inputs,
                                  uint32_t inputCount, void* parameterBlock, void* state,
                                  const PAnimationSlotTableRef* table, PAnimationDataSource* source,
                                  PAnimationNetworkInstance* instance);

// The input buffer of entry index, or null when the entry or the buffer is
// missing.
inline PAnimationSlotValue* inputBuffer(PAnimationSlotValue* const* const* inputs, uint32_t index)
{
    return inputs != nullptr && inputs[index] != nullptr ? *inputs[index] : nullptr;
}

// ---- Event windows -------------------------------------------------------------
// Which events of an ascending list fire when time moves from previous to
// current. Each event fires once: normally those in (previous, current];
// on the first frame (firstFrame) those in [previous, current]; when
// current < previous the cycle wrapped: those after previous to the end of
// the list, then from the first on those at or before current (so an event
// at the cycle's start still fires). Nothing when previous == current,
// except on the first frame, and nothing on a first frame that starts after
// current. Calls fire(index) in firing order.
template <typename TimeOf, typename Fire>
void forEachFiredEvent(uint32_t count, TimeOf&& timeOf, float previous, float current, bool firstFrame, Fire&& fire)
{
    if (count == 0)
        return;
    if (previous == current && !firstFrame)
        return;
    if (firstFrame && current < previous)
        return;
    if (current >= previous)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const float time = timeOf(i);
            if (time > current)
                break;
            if (time > previous || (firstFrame && time == previous))
                fire(i);
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        if (timeOf(i) > previous)
            fire(i);
    }
    for (uint32_t i = 0; i < count && timeOf(i) <= current; ++i)
        fire(i);
}

// ---- Key sampling for the animation controller ---------------------------------
// The last key at or before time (0 when time precedes the first key),
// searched from hint (a short scan around it, a binary search beyond).
TV_EXPORT uint32_t findKeyNear(const float* times, uint32_t count, float time, uint32_t hint);
} // namespace PAnimationSlotKernels

} // namespace PSSG
