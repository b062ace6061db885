/*
 * Exercises an animation channel that reads key data held elsewhere. readRecord asks a source for
 * one entry of its first or second list, and the getters then answer from the record that was
 * filled in. The fake source hands out addresses of its own members, so the tests can compare
 * pointers, and it has to outlive the channels that read from it.
 */
#include "common/utility/uan/uanAnimChannel.h"

#include "common/commoncore/tvVector.h"

#include <gtest/gtest.h>

using Tarvel::uanAnimChannel;
using Tarvel::uanAnimChannelRecord;
using Tarvel::uanAnimChannelSource;
using Tarvel::uanAnimKeyDataType;

namespace
{
// Two lists: the first holds a rotation channel of two keys, the second a
// translation channel of one key.
class FakeSource : public uanAnimChannelSource
{
public:
    // Returns before touching the record for an index other than 0, which the check on a missing
    // channel depends on.
    bool readFirstListChannel(uint32_t index, uanAnimChannelRecord& record) const override
    {
        if (index != 0)
            return false;
        record.m_keyDataType = &m_rotation;
        record.m_keyCount = 2;
        record.m_keyTimes = m_times;
        record.m_keyValues = m_rotations;
        return true;
    }
    bool readSecondListChannel(uint32_t index, uanAnimChannelRecord& record) const override
    {
        if (index != 0)
            return false;
        record.m_keyDataType = &m_translation;
        record.m_keyCount = 1;
        // Without key times getKeyTime must fail even for key 0, while the value of that key stays
        // readable.
        record.m_keyTimes = nullptr;
        record.m_keyValues = m_translations;
        return true;
    }
    uint32_t getFirstListLength() const override { return 1; }
    uint32_t getSecondListLength() const override { return 1; }

    // Four components per key. The 0x40 lies above the low four bits, so getFlags has to drop it
    // and report 0x1.
    uanAnimKeyDataType m_rotation{4, 0x1 | 0x40};
    uanAnimKeyDataType m_translation{3, 0x4};
    float m_times[2] = {0.0f, 0.5f};
    // Two keys of four floats, x, y, z, w: no rotation, then a quarter turn about y. Key 1 starts
    // at float 4.
    float m_rotations[8] = {0, 0, 0, 1, 0, 0.7071068f, 0, 0.7071068f};
    float m_translations[3] = {1, 2, 3};
};
} // namespace

TEST(uanAnimChannel, FreshChannelIsEmpty)
{
    uanAnimChannel channel;
    EXPECT_EQ(channel.getUserPointer(), nullptr);
    EXPECT_STREQ(channel.getText(), "");
    EXPECT_EQ(channel.getFlags(), 0u);
    EXPECT_EQ(channel.getComponentCount(), 0u);
    EXPECT_EQ(channel.getKeyCount(), 0u);
    // A value no key holds, so a failed read that wrote to it would show.
    float time = -1.0f;
    float value[4] = {};
    EXPECT_FALSE(channel.getKeyTime(0, time));
    EXPECT_FALSE(channel.getKeyValue(0, value));
    EXPECT_EQ(time, -1.0f);
}

TEST(uanAnimChannel, FlagsKeepTheLowFourBitsAndMarkASingleKey)
{
    struct Case
    {
        uint32_t typeFlags;
        uint32_t keyCount;
        uint32_t expected;
    };
    // The result is the low four bits of the type, plus 0x10 when there is exactly one key. So
    // 0xF0 with one key gives 0x10, and 0x10 with two keys gives 0: the type's own bit cannot pass
    // for the single-key mark.
    const Case cases[] = {
        {0x1, 1, 0x11}, {0x1, 2, 0x1},   {0x1, 0, 0x1},         {0x4, 1, 0x14},
        {0xF, 1, 0x1F}, {0xF0, 1, 0x10}, {0xFFFFFFF2u, 3, 0x2}, {0x10, 2, 0x0},
    };
    for (const Case& c : cases)
    {
        uanAnimKeyDataType type{3, c.typeFlags};
        uanAnimChannel channel;
        channel.getRecord().m_keyDataType = &type;
        channel.getRecord().m_keyCount = c.keyCount;
        EXPECT_EQ(channel.getFlags(), c.expected) << std::hex << c.typeFlags << " with " << c.keyCount << " keys";
    }
}

TEST(uanAnimChannel, ReadsItsRecordFromEitherListOfTheSource)
{
    FakeSource source;
    uanAnimChannel rotation;
    // The last argument picks the list: true for the first, false for the second.
    ASSERT_TRUE(rotation.readRecord(&source, 0, true));
    EXPECT_EQ(rotation.getFlags(), 0x1u);
    EXPECT_EQ(rotation.getComponentCount(), 4u);
    EXPECT_EQ(rotation.getKeyCount(), 2u);
    EXPECT_EQ(rotation.getKeyTimes(), source.m_times);
    EXPECT_EQ(rotation.getKeyValues(), source.m_rotations);
    float time = 0.0f;
    EXPECT_TRUE(rotation.getKeyTime(1, time));
    EXPECT_EQ(time, 0.5f);
    EXPECT_FALSE(rotation.getKeyTime(2, time));
    float value[4] = {};
    EXPECT_TRUE(rotation.getKeyValue(1, value));
    EXPECT_EQ(value[1], 0.7071068f);
    EXPECT_EQ(value[3], 0.7071068f);
    EXPECT_FALSE(rotation.getKeyValue(2, value));

    uanAnimChannel translation;
    ASSERT_TRUE(translation.readRecord(&source, 0, false));
    // 0x4 from the type and 0x10 for the single key.
    EXPECT_EQ(translation.getFlags(), 0x14u);
    EXPECT_EQ(translation.getKeyTimes(), nullptr);
    EXPECT_FALSE(translation.getKeyTime(0, time));
    EXPECT_TRUE(translation.getKeyValue(0, value));
    EXPECT_EQ(value[0], 1.0f);
    EXPECT_EQ(value[2], 3.0f);
    // Only three components are written, so the fourth keeps its initial zero.
    EXPECT_EQ(value[3], 0.0f);

    // A missing channel or a null source leaves the record as it was.
    EXPECT_FALSE(translation.readRecord(&source, 1, true));
    EXPECT_FALSE(translation.readRecord(nullptr, 0, true));
    EXPECT_EQ(translation.getKeyCount(), 1u);
}

TEST(uanAnimChannel, EvaluationIsNotAvailableYet)
{
    FakeSource source;
    uanAnimChannel channel;
    ASSERT_TRUE(channel.readRecord(&source, 0, true));
    // The record is valid here, so the refusal does not come from missing data. The nines and the
    // 2 show that the outputs are left alone.
    float value[4] = {9, 9, 9, 9};
    float transform[16] = {};
    transform[0] = 2.0f;
    EXPECT_FALSE(channel.evaluate(0.25f, value));
    EXPECT_FALSE(channel.applyToTransform(0.25f, transform));
    EXPECT_EQ(value[0], 9.0f);
    EXPECT_EQ(transform[0], 2.0f);
}

TEST(uanAnimChannel, CopiesKeepTheRecordWhenTheContainerGrows)
{
    FakeSource source;
    CommonCore::tvVector<uanAnimChannel> channels;
    // Even indices read the rotation and odd ones the translation, so a record lost or mixed up
    // while the elements move would show.
    for (uint32_t i = 0; i < 20; ++i)
    {
        channels.push_back(uanAnimChannel());
        ASSERT_TRUE(channels.back().readRecord(&source, 0, i % 2 == 0));
    }
    for (uint32_t i = 0; i < channels.size(); ++i)
    {
        const Tarvel::tviAnimChannel& channel = channels[i];
        EXPECT_EQ(channel.getComponentCount(), i % 2 == 0 ? 4u : 3u) << i;
        // Copies share the source's key arrays; the keys themselves are not duplicated.
        EXPECT_EQ(channel.getKeyValues(), i % 2 == 0 ? source.m_rotations : source.m_translations) << i;
    }
}
