// uanAnimChannel.h
// The engine's animation channel: a record that points into the key arrays of
// an animation source, kept by value in the animation containers' vectors.
// The channel owns nothing; the source's arrays must outlive every copy of
// it, and copying a channel copies the pointers as they are.
#pragma once

#include "common/utility/uan/tviAnimChannel.h"

#include <cstdint>

namespace Tarvel
{
// The layout of a channel's keys, owned by the animation source.
struct uanAnimKeyDataType
{
    // Floats per key.
    uint32_t m_componentCount = 0;
    // Low four bits: the kind of animated value; the upper bits are the
    // source's own and never leave the channel.
    uint32_t m_flags = 0;
};

// The scene graph's 8-byte name value of the animated target: a text or,
// when the scene graph keeps hashed names, a hash of it. The container
// compares it with its targets' names; the channel never reads it.
union uanAnimTargetName
{
    const char* m_text;
    uint32_t m_hash;
    uint64_t m_value;
};

// What the animation source fills for one channel. Every pointer points into
// the source's data.
struct uanAnimChannelRecord
{
    // Null until the source has filled the record.
    const uanAnimKeyDataType* m_keyDataType = nullptr;
    uanAnimTargetName m_targetName = {nullptr};
    uint32_t m_keyCount = 0;
    // One time per key, or null for a channel without key times.
    const float* m_keyTimes = nullptr;
    // m_keyCount x component count floats.
    const float* m_keyValues = nullptr;
};

// The animation source as the channel sees it: two lists of channels that it
// can describe by index.
class uanAnimChannelSource
{
public:
    virtual ~uanAnimChannelSource() = default;
    // Fills record with the channel of index in the first list; false when
    // there is no such channel (record unchanged).
    virtual bool readFirstListChannel(uint32_t index, uanAnimChannelRecord& record) const = 0;
    // The same for the second list.
    virtual bool readSecondListChannel(uint32_t index, uanAnimChannelRecord& record) const = 0;
    virtual uint32_t getFirstListLength() const = 0;
    virtual uint32_t getSecondListLength() const = 0;
};

class uanAnimChannel : public tviAnimChannel
{
public:
    // Flag added by getFlags for a channel of exactly one key.
    static constexpr uint32_t FLAG_SINGLE_KEY = 16;
    // The bits of the key-data type's flags that getFlags passes on.
    static constexpr uint32_t FLAG_KIND_MASK = 0xF;

    // The record stays empty until readRecord fills it.
    uanAnimChannel() = default;
    uanAnimChannel(const uanAnimChannel&) = default;
    uanAnimChannel& operator=(const uanAnimChannel&) = default;
    ~uanAnimChannel() override = default;

    // Always "".
    const char* getText() const override;
    // The key-data type's bits 0 to 3, plus FLAG_SINGLE_KEY when the channel
    // has exactly one key; 0 for a record without a key-data type.
    uint32_t getFlags() const override;
    // 0 for a record without a key-data type.
    uint32_t getComponentCount() const override;
    uint32_t getKeyCount() const override;
    const float* getKeyTimes() const override;
    const float* getKeyValues() const override;
    bool getKeyTime(uint32_t index, float& time) const override;
    // Component i of the key comes from the values at index x component count
    // + i; components beyond four are not copied.
    bool getKeyValue(uint32_t index, float (&value)[4]) const override;
    // Not available yet: always false, value unchanged. The interpolation
    // through the key times belongs to the animation containers.
    bool evaluate(float time, float (&value)[4]) const override;
    // Not available yet: always false, transform unchanged.
    bool applyToTransform(float time, float (&transform)[16]) const override;

    // Has source fill this channel's record from the channel of index in its
    // first list (fromFirstList) or its second list. Returns the source's
    // answer; false for a null source.
    bool readRecord(const uanAnimChannelSource* source, uint32_t index, bool fromFirstList);

    const uanAnimChannelRecord& getRecord() const { return m_record; }
    uanAnimChannelRecord& getRecord() { return m_record; }
    const void* getUserPointer() const { return m_userPointer; }

private:
    // Null at construction and copied with the channel; no operation of the
    // channel reads it.
    const void* m_userPointer = nullptr;
    uanAnimChannelRecord m_record;
};

} // namespace Tarvel
