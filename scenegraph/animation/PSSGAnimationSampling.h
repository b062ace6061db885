// PSSGAnimationSampling.h
// Turns a channel's keys into one value at a time: key searches over the time
// keys, decoding of the stored value words (full or half precision) and
// linear or spherical blending. Pure computation: nothing allocates or locks.
// Value keys are read four words at a time, so the value storage must keep
// the max(width, 4) slack words that PAnimationChannelDataBlock guarantees.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace PSSG
{
struct PAnimationChannelInfo;

// The last key whose time is <= time, and in fraction the way to the next
// key. A time before the first key gives 0 with a negative fraction; at or
// after the last key the last index with fraction 0. -1 for count 0
// (fraction untouched).
TV_EXPORT int32_t findKeyBinary(const float* times, uint32_t count, float time, float* fraction);

// Searches from hint (clamped to the last key) up, then down: constant time
// for forward playback. Equal key times give fraction 0 instead of 0/0. -1
// for count 0 (fraction untouched).
TV_EXPORT int32_t findKeyFromHint(const float* times, uint32_t count, float time, uint32_t hint, float* fraction);

// The float a 16-bit half decodes to: sign, exponent re-biased by 112 and
// mantissa shifted, with no special cases (0 decodes to 2^-15).
TV_EXPORT float decodeHalf(uint16_t half);
// The half whose decodeHalf is nearest to value (within the range decodeHalf
// can produce: magnitudes from 2^-15 to 131008).
TV_EXPORT uint16_t encodeHalf(float value);

// Decodes one key of a type with flags into four floats (see the key data
// types): half rotations give four halves, other half types three and w = 0,
// full-precision keys their four words.
TV_EXPORT void decodeKey(uint32_t keyFlags, const uint32_t* key, float value[4]);
// Stores the first width words of value into key, re-encoding halves for
// half-precision types (width in words).
TV_EXPORT void encodeKey(uint32_t keyFlags, uint32_t width, const float value[4], uint32_t* key);

// Blends keys a and b (either may be null: the other one is used, zeros when
// both are) by fraction: linearly, or for rotations along the shorter arc
// (normalised lerp when the keys are within about 45 degrees, else slerp).
TV_EXPORT void interpolateKeys(uint32_t keyFlags, const uint32_t* a, const uint32_t* b, float fraction, float value[4]);

// Samples the channel an animation describes at time, the fraction clamped
// to [0, 1]: before the first key the first key, after the last the last.
// Zeros for a record without keys, times, values or key type.
TV_EXPORT void sampleChannel(const PAnimationChannelInfo& info, float time, float value[4]);

} // namespace PSSG
