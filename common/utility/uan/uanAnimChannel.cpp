/*
 * Answers questions about one channel straight from its record, without copying or owning the key
 * arrays. Until readRecord has filled the record, its null pointers and zero count make the
 * numeric getters return 0 and the key getters false. Those key getters check array and index
 * before they touch their output, so a false result leaves it unchanged.
 */
#include "common/utility/uan/uanAnimChannel.h"

namespace Tarvel
{
const char* uanAnimChannel::getText() const { return ""; }

uint32_t uanAnimChannel::getFlags() const
{
    if (m_record.m_keyDataType == nullptr)
        return 0;
    // Masking keeps a source bit 16 from passing as FLAG_SINGLE_KEY: flags 0x13 give 3 with two
    // keys and 19 with one.
    uint32_t flags = m_record.m_keyDataType->m_flags & FLAG_KIND_MASK;
    if (m_record.m_keyCount == 1)
        flags |= FLAG_SINGLE_KEY;
    return flags;
}

uint32_t uanAnimChannel::getComponentCount() const
{
    return m_record.m_keyDataType != nullptr ? m_record.m_keyDataType->m_componentCount : 0;
}

uint32_t uanAnimChannel::getKeyCount() const { return m_record.m_keyCount; }

const float* uanAnimChannel::getKeyTimes() const { return m_record.m_keyTimes; }

const float* uanAnimChannel::getKeyValues() const { return m_record.m_keyValues; }

bool uanAnimChannel::getKeyTime(uint32_t index, float& time) const
{
    if (m_record.m_keyTimes == nullptr || index >= m_record.m_keyCount)
        return false;
    time = m_record.m_keyTimes[index];
    return true;
}

bool uanAnimChannel::getKeyValue(uint32_t index, float (&value)[4]) const
{
    const uint32_t components = getComponentCount();
    if (m_record.m_keyValues == nullptr || index >= m_record.m_keyCount || components == 0)
        return false;
    // Widened before multiplying so a large index cannot wrap; with 3 components key 2 starts at
    // float 6 and value[3] becomes 0.
    const float* key = m_record.m_keyValues + uint64_t(index) * components;
    for (uint32_t i = 0; i < 4; ++i)
        value[i] = i < components ? key[i] : 0.0f;
    return true;
}

bool uanAnimChannel::evaluate(float /*time*/, float (&/*value*/)[4]) const { return false; }

bool uanAnimChannel::applyToTransform(float /*time*/, float (&/*transform*/)[16]) const { return false; }

bool uanAnimChannel::readRecord(const uanAnimChannelSource* source, uint32_t index, bool fromFirstList)
{
    if (source == nullptr)
        return false;
    return fromFirstList ? source->readFirstListChannel(index, m_record)
                         : source->readSecondListChannel(index, m_record);
}

} // namespace Tarvel
