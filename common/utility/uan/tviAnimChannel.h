// tviAnimChannel.h
// The interface of one animated channel: the keys of one kind of value (a
// rotation, a translation, a scale...) of one target of an animation. The
// animation containers hand channels out through it; a channel never owns
// the key arrays it points into.
#pragma once

#include <cstdint>

namespace Tarvel
{
class tviAnimChannel
{
public:
    tviAnimChannel() = default;
    tviAnimChannel(const tviAnimChannel&) = default;
    // Copies nothing: the interface has no state of its own.
    tviAnimChannel& operator=(const tviAnimChannel&) { return *this; }
    virtual ~tviAnimChannel() = default;

    // A descriptive text; never null.
    virtual const char* getText() const = 0;
    // Bits 0 to 3: the kind of animated value (bit 0 rotation, bit 1 scale,
    // bit 2 translation); bit 4: the channel holds exactly one key.
    virtual uint32_t getFlags() const = 0;
    // Floats per key.
    virtual uint32_t getComponentCount() const = 0;
    virtual uint32_t getKeyCount() const = 0;
    // One time per key (seconds), or null when the channel has no key times.
    virtual const float* getKeyTimes() const = 0;
    // getKeyCount() x getComponentCount() floats, or null when there are none.
    virtual const float* getKeyValues() const = 0;
    // The time of key index into time; false when it is not available (no
    // key times, or an index out of range), time then unchanged.
    virtual bool getKeyTime(uint32_t index, float& time) const = 0;
    // The components of key index into value (at most four, the rest 0);
    // false when not available (index out of range, no values).
    virtual bool getKeyValue(uint32_t index, float (&value)[4]) const = 0;
    // The channel's value at time into value; false when it cannot be
    // evaluated.
    virtual bool evaluate(float time, float (&value)[4]) const = 0;
    // Applies the channel's value at time to a 4x4 column-major transform;
    // false (transform unchanged) when it cannot be applied.
    virtual bool applyToTransform(float time, float (&transform)[16]) const = 0;
};

} // namespace Tarvel
