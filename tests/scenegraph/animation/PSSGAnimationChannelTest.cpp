// PSSGAnimationChannelTest.cpp
#include "tests/scenegraph/animation/PSSGAnimationTestSupport.h"

#include <cmath>

namespace
{
using namespace AnimationTest;

// Tests the keys of animation channels, where a channel pairs a block of key times with a block of
// key values. Most tests build a channel with the fixture's helpers, run one operation such as
// sampling, crop, cut or key removal, and then read both blocks back, because times and values
// must stay matched key by key. Blocks store raw 32-bit words, so expected floats are copied, cast
// or decoded out of them. Edits change a channel in place, which is why a second case starts from
// a newly made channel.
class PSSGAnimationChannelTest : public AnimationFixture
{
};

TEST_F(PSSGAnimationChannelTest, GrowingABlockKeepsKeysAndZeroesTheNewOnes)
{
    // Four Translation keys of three words each. The words run from 1 to 12, so a lost or moved
    // word shows by its value.
    std::vector<uint32_t> words(12);
    for (uint32_t i = 0; i < 12; ++i)
        words[i] = i + 1;
    PAnimationChannelDataBlock* block = makeBlock("grow", "Translation", 4, words.data());
    // A null type keeps the type the block already has. That works here because makeBlock gave it
    // one, and fails for the untyped block below.
    ASSERT_EQ(PE_RESULT_NO_ERROR, block->allocateKeys(nullptr, 6));
    ASSERT_EQ(6u, block->getKeyCount());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block->getKeys()) % 16);
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(i + 1, block->getKeys()[i]) << i;
    // Keys 4 and 5 and the slack words after them are zero.
    for (uint32_t i = 12; i < 6 * 3 + 4; ++i)
        EXPECT_EQ(0u, block->getKeys()[i]) << i;
    // Six keys have the indices 0 to 5, so 6 is the first one past the end and must give null.
    EXPECT_EQ(nullptr, block->getKey(6));

    PAnimationChannelDataBlock* untyped = make<PAnimationChannelDataBlock>("untyped");
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, untyped->allocateKeys(nullptr, 3));
    // The type is valid here, so the refusal comes from the count, one above the maximum.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, untyped->allocateKeys(PAnimationKeyDataType::findByName("Time"),
                                                                     PAnimationChannelDataBlock::c_maxKeyCount + 1));
}

// Every key type sampled at both keys and halfway between them: rotations
// turn 0 to 60 degrees about z, other types go from (1, 2, 3, 4) to
// (3, 6, 9, 12) in their first width components.
TEST_F(PSSGAnimationChannelTest, EveryKeyTypeSamplesAtAndBetweenKeys)
{
    const float pi = 3.14159265f;
    for (uint32_t position = 0; position < PAnimationKeyDataType::c_builtInCount; ++position)
    {
        const PAnimationKeyDataType* type = PAnimationKeyDataType::getBuiltIn(position);
        ASSERT_NE(nullptr, type);
        const uint32_t flags = type->getFlags();
        const bool rotation = (flags & PANIMKEY_ROTATION) != 0;
        // The size counts 32-bit words, not bytes: it sizes the buffer below and places the second
        // key at word width.
        const uint32_t width = uint32_t(type->getSize());
        float keys[2][4] = {{1, 2, 3, 4}, {3, 6, 9, 12}};
        float middle[4] = {2, 4, 6, 8};
        if (rotation)
        {
            const float first[4] = {0, 0, 0, 1};
            // A quaternion holds the sine and cosine of half the angle, so 60 degrees uses pi/6
            // and the halfway turn of 30 degrees uses pi/12. A plain average would give 0.25 and
            // 0.933 instead of 0.2588 and 0.9659, so the sampler has to return a unit rotation.
            const float second[4] = {0, 0, std::sin(pi / 6), std::cos(pi / 6)};
            const float half[4] = {0, 0, std::sin(pi / 12), std::cos(pi / 12)};
            std::memcpy(keys[0], first, sizeof(first));
            std::memcpy(keys[1], second, sizeof(second));
            std::memcpy(middle, half, sizeof(half));
        }
        std::vector<uint32_t> words(2 * width);
        encodeKey(flags, width, keys[0], &words[0]);
        encodeKey(flags, width, keys[1], &words[width]);

        const std::string name = std::string("k") + type->getName();
        PAnimationChannelDataBlock* values = make<PAnimationChannelDataBlock>((name + "V").c_str());
        // Alias types stand for their target type in blocks.
        ASSERT_EQ(PE_RESULT_NO_ERROR, values->allocateKeys(type, 2));
        std::memcpy(values->getKeys(), words.data(), sizeof(uint32_t) * words.size());
        PAnimationChannel* channel = makeChannel(name.c_str(), makeTimes((name + "T").c_str(), {0.0f, 2.0f}), values);

        // Halves carry about three decimal digits.
        const float tolerance = (flags & PANIMKEY_HALF) != 0 ? 2e-3f : 1e-5f;
        // Rotations sample to four floats however they are packed. For other half types the width
        // counts packed words, not components, so three components are compared; the rest have one
        // component per word.
        const uint32_t compared = rotation ? 4 : (flags & PANIMKEY_HALF) != 0 ? 3 : width;
        const struct
        {
            float m_time;
            const float* m_expected;
        } samples[] = {{0.0f, keys[0]}, {1.0f, middle}, {2.0f, keys[1]}};
        for (const auto& sample : samples)
        {
            float value[4];
            channel->evaluate(sample.m_time, value);
            for (uint32_t i = 0; i < compared; ++i)
                EXPECT_NEAR(sample.m_expected[i], value[i], tolerance)
                    << type->getName() << " t=" << sample.m_time << " component " << i;
        }
        // Time 1.0 lies in the gap that begins at key 0, so the hint must still be 0 after the
        // call.
        uint32_t hint = 0;
        float value[4];
        channel->evaluateFromHint(1.0f, value, &hint);
        EXPECT_EQ(0u, hint) << type->getName();
        EXPECT_NEAR(middle[0], value[0], tolerance) << type->getName();
    }
}

// Covers two ways of having no keys: blocks with zero keys, and no blocks at all. Sampling still
// writes zeros in both, while calls that need a key range report an error.
TEST_F(PSSGAnimationChannelTest, ChannelsWithoutKeysSampleAsZeros)
{
    PAnimationChannel* channel =
        makeChannel("empty", makeTimes("emptyT", {}), makeBlock("emptyV", "Translation", 0, nullptr));
    // Starts from 5 so that an evaluate which left the output untouched would fail the check.
    float value[4] = {5, 5, 5, 5};
    channel->evaluate(0.5f, value);
    EXPECT_EQ(0.0f, value[0] + value[1] + value[2] + value[3]);
    PAnimationChannel* bare = make<PAnimationChannel>("bare");
    value[0] = 5;
    bare->evaluate(0.5f, value);
    EXPECT_EQ(0.0f, value[0]);
    EXPECT_EQ(-1, bare->findKey(0.5f, nullptr));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, bare->getTimeRange(nullptr, nullptr));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, bare->crop(0, 1));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, bare->cut(0, 1));
}

TEST_F(PSSGAnimationChannelTest, CropSamplesTheNewEnds)
{
    PAnimationChannel* channel = makeTranslationChannel("crop", {0, 1, 2}, {10, 20, 40});
    // The keys at 0 and 2 fall outside and are replaced by samples at the new ends: halfway from
    // 10 to 20 is 15, halfway from 20 to 40 is 30. Times then shift so that the start becomes 0.
    ASSERT_EQ(PE_RESULT_NO_ERROR, channel->crop(0.5f, 1.5f));
    EXPECT_EQ((std::vector<float>{0.0f, 0.5f, 1.0f}), timesOf(channel));
    const float expected[] = {15.0f, 20.0f, 30.0f}; // the samples at 0.5, 1 and 1.5
    for (uint32_t i = 0; i < 3; ++i)
    {
        float value[4];
        // A Translation key is three floats, so the fourth element stays unset and is not read.
        std::memcpy(value, channel->getValueKey(i), sizeof(float) * 3);
        EXPECT_FLOAT_EQ(expected[i], value[0]) << i;
        EXPECT_FLOAT_EQ(3 * expected[i], value[2]) << i;
    }

    // A range around every key changes nothing; a range inside one gap keeps
    // two sampled keys.
    PAnimationChannel* wide = makeTranslationChannel("wide", {0, 1, 2}, {10, 20, 40});
    // The range is limited to the existing keys: no keys appear at -1 or 3, and the times are not
    // shifted.
    ASSERT_EQ(PE_RESULT_NO_ERROR, wide->crop(-1.0f, 3.0f));
    EXPECT_EQ((std::vector<float>{0, 1, 2}), timesOf(wide));
    PAnimationChannel* narrow = makeTranslationChannel("narrow", {0, 1, 2}, {10, 20, 40});
    // Both ends lie between the keys at 1 and 2, so no original key survives. The samples are 20 +
    // 0.25 * 20 = 25 and 20 + 0.75 * 20 = 35.
    ASSERT_EQ(PE_RESULT_NO_ERROR, narrow->crop(1.25f, 1.75f));
    EXPECT_EQ((std::vector<float>{0.0f, 0.5f}), timesOf(narrow));
    EXPECT_EQ(2u, narrow->getValueBlock()->getKeyCount());
    EXPECT_FLOAT_EQ(25.0f, reinterpret_cast<const float*>(narrow->getValueKey(0))[0]);
    EXPECT_FLOAT_EQ(35.0f, reinterpret_cast<const float*>(narrow->getValueKey(1))[0]);
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, narrow->crop(1.0f, 0.5f));
}

TEST_F(PSSGAnimationChannelTest, CropReencodesHalfKeys)
{
    // Half keys (1, 2, -2) and (3, 6, -6): the sample at the crop start must
    // be stored as halves, not as raw floats over the packed words.
    const uint32_t words[] = {0x40003C00u, 0x0000C000u, 0x46004200u, 0x0000C600u};
    PAnimationChannel* channel =
        makeChannel("half", makeTimes("halfT", {0, 1}), makeBlock("halfV", "TranslationHalf", 2, words));
    // The start is midway between the keys, so the new first key is (2, 4, -4).
    ASSERT_EQ(PE_RESULT_NO_ERROR, channel->crop(0.5f, 1.0f));
    float value[4];
    decodeKey(PANIMKEY_TRANSLATION | PANIMKEY_HALF, channel->getValueKey(0), value);
    EXPECT_FLOAT_EQ(2.0f, value[0]);
    EXPECT_FLOAT_EQ(4.0f, value[1]);
    EXPECT_FLOAT_EQ(-4.0f, value[2]);
}

TEST_F(PSSGAnimationChannelTest, CutRemovesKeysInTheRangeAndShiftsLaterOnes)
{
    PAnimationChannel* channel = makeTranslationChannel("cut", {0, 1, 5}, {1, 2, 3});
    // The range includes its end, so the key at 1 goes. The key at 5 moves back by the length of
    // the cut, 0.5, to 4.5.
    ASSERT_EQ(PE_RESULT_NO_ERROR, channel->cut(0.5f, 1.0f));
    EXPECT_EQ((std::vector<float>{0.0f, 4.5f}), timesOf(channel));
    EXPECT_FLOAT_EQ(3.0f, reinterpret_cast<const float*>(channel->getValueKey(1))[0]);

    PAnimationChannel* untouched = makeTranslationChannel("uncut", {0, 1, 5}, {1, 2, 3});
    // With no key between 2 and 3 nothing changes, and the later key at 5 is not shifted either.
    ASSERT_EQ(PE_RESULT_NO_ERROR, untouched->cut(2.0f, 3.0f));
    EXPECT_EQ((std::vector<float>{0, 1, 5}), timesOf(untouched));
}

TEST_F(PSSGAnimationChannelTest, RemoveKeysCompactsBothBlocks)
{
    PAnimationChannel* channel = makeTranslationChannel("remove", {0, 1, 2, 3}, {1, 2, 3, 4});
    const uint32_t drop[] = {0, 2};
    // The indices refer to the keys as they were before the call: dropping 0 and 2 leaves the
    // times 1 and 3 with the values 2 and 4.
    ASSERT_EQ(PE_RESULT_NO_ERROR, channel->removeKeys(drop, 2, false));
    EXPECT_EQ((std::vector<float>{1, 3}), timesOf(channel));
    EXPECT_FLOAT_EQ(4.0f, reinterpret_cast<const float*>(channel->getValueKey(1))[0]);
    ASSERT_EQ(PE_RESULT_NO_ERROR, channel->removeKey(0));
    EXPECT_EQ((std::vector<float>{3}), timesOf(channel));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, channel->removeKey(1));
    const uint32_t unordered[] = {0, 0};
    // A repeated index is refused, and the count below shows that the refused call removed
    // nothing.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, channel->removeKeys(unordered, 2, true));
    EXPECT_EQ(1u, channel->getValueBlock()->getKeyCount());
}

TEST_F(PSSGAnimationChannelTest, FixupRefusesBlocksOfDifferentLengths)
{
    // Five times against four values: fixup must notice that the counts differ.
    PAnimationChannel* channel =
        makeChannel("mismatch", makeTimes("mismatchT", {0, 1, 2, 3, 4}), makeBlock("mismatchV", "Scale", 4, nullptr));
    EXPECT_EQ(PE_RESULT_INVALID_LINK, channel->fixup());
    PAnimationChannel* fine = makeTranslationChannel("fine", {0, 1}, {1, 2});
    EXPECT_EQ(PE_RESULT_NO_ERROR, fine->fixup());
}

TEST_F(PSSGAnimationChannelTest, SharedBlocksAreCopiedBeforeAnEdit)
{
    PAnimationChannel* first = makeTranslationChannel("first", {0, 1}, {1, 2});
    PAnimationChannel* second = make<PAnimationChannel>("second");
    PAnimationChannelDataBlock* ownTimes = makeTimes("secondT", {0, 1});
    ASSERT_EQ(PE_RESULT_NO_ERROR, second->setTimeBlock(ownTimes));
    // The second channel has its own times but borrows the first one's values, so one of its
    // blocks is private and the other shared.
    ASSERT_EQ(PE_RESULT_NO_ERROR, second->setValueBlock(first->getValueBlock()));
    PAnimationChannelDataBlock* shared = first->getValueBlock();

    ASSERT_EQ(PE_RESULT_NO_ERROR, second->makeDataBlocksPrivate(nullptr));
    EXPECT_EQ(ownTimes, second->getTimeBlock()); // used by this channel alone
    ASSERT_NE(shared, second->getValueBlock());
    EXPECT_EQ(shared, first->getValueBlock());
    EXPECT_EQ(0, std::memcmp(shared->getKeys(), second->getValueBlock()->getKeys(), sizeof(uint32_t) * 6));

    // The key at 1 leaves the second channel. Without the private copy, the first channel would
    // lose a value while keeping both of its times.
    ASSERT_EQ(PE_RESULT_NO_ERROR, second->cut(0.5f, 1.0f));
    EXPECT_EQ(2u, first->getValueBlock()->getKeyCount());
    EXPECT_EQ(1u, second->getValueBlock()->getKeyCount());
}

TEST_F(PSSGAnimationChannelTest, RegistryTracksEveryChannel)
{
    // The count is compared with its starting value, so other channels alive at this point do not
    // matter.
    const uint32_t before = PAnimationChannel::getRegistryCount();
    PAnimationChannel* channel = make<PAnimationChannel>("listed");
    EXPECT_EQ(before + 1, PAnimationChannel::getRegistryCount());
    delete channel;
    EXPECT_EQ(before, PAnimationChannel::getRegistryCount());
}

} // namespace
