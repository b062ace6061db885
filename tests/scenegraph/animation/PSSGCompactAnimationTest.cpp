/*
 * Checks animations that keep their key times and values in a single block of 32-bit words, with
 * channel records that point into it by start index. The fixture's makeAnimation passes two
 * channels and a constant to fill, and the tests then look at the resulting layout, save and
 * reload it, clone it and gather statistics. Other tests load hand-written XML to see which faults
 * make a load fail and which are tolerated. Hashed target names are a static setting and must be
 * switched on before an animation is filled.
 */
#include "scenegraph/animation/PSSGCompactAnimation.h"

#include "tests/scenegraph/PSSGAnimDataTestSupport.h"

#include "common/commoncore/tvHashedName.h"
#include "scenegraph/os/PSSGError.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace AnimDataTest;

// The source arrays are members so that they outlive makeAnimation, whose channel infos merely
// point at them.
class PSSGCompactAnimationTest : public AnimDataFixture
{
protected:
    // Two channels (3 rotation keys of 4 words, 5 translation keys of 3
    // words) and one constant channel; every key word distinct.
    PAnimationCompact* makeAnimation(const char* name)
    {
        PAnimationCompact* animation = make<PAnimationCompact>(name);
        const PAnimationKeyDataType* rotation = PAnimationKeyDataType::findByName("Rotation");
        const PAnimationKeyDataType* translation = PAnimationKeyDataType::findByName("Translation");
        EXPECT_NE(nullptr, rotation);
        EXPECT_NE(nullptr, translation);
        // The failed expectations above do not stop the function, so it leaves here before a null
        // key type is used. The caller then gets an animation that was not filled.
        if (rotation == nullptr || translation == nullptr)
            return animation;
        EXPECT_EQ(4, rotation->getSize());
        EXPECT_EQ(3, translation->getSize());
        // Rotation words run from 100 to 111 and translation words from 200 to 214, so a word
        // copied to the wrong place can be traced to its source.
        for (uint32_t i = 0; i < 12; ++i)
            m_rotationValues[i] = 100 + i;
        for (uint32_t i = 0; i < 15; ++i)
            m_translationValues[i] = 200 + i;
        const PAnimationCompactChannelInfo channels[2] = {
            {rotation, "hips", 0, 3, m_rotationTimes, m_rotationValues},
            {translation, "spine", 0, 5, m_translationTimes, m_translationValues},
        };
        const uint32_t constant[4] = {7, 8, 9, 10};
        // A constant is described as one key without times. Four words are supplied although a
        // Translation key has three.
        const PAnimationCompactChannelInfo constants[1] = {{translation, "root", 0, 1, nullptr, constant}};
        // The range is passed in and not worked out from the keys; 1.25 matches the last
        // translation time.
        EXPECT_EQ(PE_RESULT_NO_ERROR, animation->fill(channels, 2, constants, 1, 0.0f, 1.25f));
        return animation;
    }

    float m_rotationTimes[3] = {0.0f, 0.5f, 1.0f};
    float m_translationTimes[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.25f};
    uint32_t m_rotationValues[12] = {};
    uint32_t m_translationValues[15] = {};
};

// Start indices are rounded up to a multiple of four words. Anything that writes the key block has
// to keep this spacing, since the records store plain indices.
TEST_F(PSSGCompactAnimationTest, LayoutAlignsTimesAndValues)
{
    PAnimationCompact* animation = makeAnimation("walk");
    ASSERT_EQ(2u, animation->getChannelCount());
    const PAnimationCompactChannel* first = animation->getChannelRecord(0);
    const PAnimationCompactChannel* second = animation->getChannelRecord(1);
    // Three times fill words 0 to 2, so the values start at 4. Their 3 x 4 = 12 words end at 15
    // and the next times start at 16. Those five end at 20, and 21 is rounded up to 24.
    EXPECT_EQ(0u, first->m_timeStartIndex);
    EXPECT_EQ(4u, first->m_valueStartIndex);
    EXPECT_EQ(16u, second->m_timeStartIndex);
    EXPECT_EQ(24u, second->m_valueStartIndex);
    // The last 15 values fill words 24 to 38, which makes 39 words, and the four words of the
    // constant bring the total to 43.
    EXPECT_EQ(43u, animation->getKeyWordCount());

    PAnimationCompactChannelInfo info{};
    ASSERT_TRUE(animation->getChannel(1, info));
    EXPECT_STREQ("spine", info.m_targetName);
    EXPECT_EQ(5u, info.m_keyCount);
    // The last time and the last value are read, so a block cut short or shifted would show. The
    // value is 200 + 14.
    EXPECT_FLOAT_EQ(1.25f, info.m_times[4]);
    EXPECT_EQ(214u, info.m_values[14]);
    // Index 2 equals the channel count, so the call returns false.
    EXPECT_FALSE(animation->getChannel(2, info));
    ASSERT_TRUE(animation->getConstantChannel(0, info));
    EXPECT_EQ(1u, info.m_keyCount);
    EXPECT_EQ(nullptr, info.m_times);
    EXPECT_EQ(10u, info.m_values[3]);
    EXPECT_TRUE(animation->hasValidRange());

    // A reset drops the keys and the range together; a range left behind would still look valid.
    animation->reset();
    EXPECT_EQ(0u, animation->getKeyWordCount());
    EXPECT_FALSE(animation->hasValidRange());
}

TEST_F(PSSGCompactAnimationTest, RoundTripsInBothForms)
{
    PAnimationCompact* animation = makeAnimation("walk");
    // The arguments after the name are translation type, translation index, rotation type and
    // rotation index. The two pairs differ, so a mix-up between them in the file would be noticed.
    ASSERT_EQ(PE_RESULT_NO_ERROR, animation->setMoveTrack("root", 2, 1, 1, 0));
    // The whole block is kept for comparison, padding words included, so both forms must bring
    // back the same words in the same places.
    const std::vector<uint32_t> keys(animation->getKeys(), animation->getKeys() + animation->getKeyWordCount());
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "xml");
        PDatabase* copy = load(binary ? "walk.bin.pssg" : "walk.xml.pssg", save(m_database, binary));
        ASSERT_NE(nullptr, copy);
        auto* loaded = static_cast<PAnimationCompact*>(copy->link("walk"));
        ASSERT_NE(nullptr, loaded);
        ASSERT_EQ(keys.size(), loaded->getKeyWordCount());
        EXPECT_EQ(keys, std::vector<uint32_t>(loaded->getKeys(), loaded->getKeys() + loaded->getKeyWordCount()));
        ASSERT_EQ(2u, loaded->getChannelCount());
        ASSERT_EQ(1u, loaded->getConstantChannelCount());
        PAnimationCompactChannelInfo info{};
        ASSERT_TRUE(loaded->getChannel(0, info));
        EXPECT_EQ(PAnimationKeyDataType::findByName("Rotation"), info.m_keyType);
        EXPECT_STREQ("hips", info.m_targetName);
        // The start index comes back as 24, so the padding before the values survives the round
        // trip.
        EXPECT_EQ(24u, loaded->getChannelRecord(1)->m_valueStartIndex);
        ASSERT_TRUE(loaded->getConstantChannel(0, info));
        EXPECT_STREQ("root", info.m_targetName);
        EXPECT_EQ(9u, info.m_values[2]);
        // The outputs start at -5 so that the expected minimum of 0 cannot be a leftover.
        float minimum = -5;
        float maximum = -5;
        loaded->getTimeRange(&minimum, &maximum);
        EXPECT_FLOAT_EQ(0.0f, minimum);
        EXPECT_FLOAT_EQ(1.25f, maximum);
        EXPECT_STREQ("root", loaded->getMoveTrackTargetName());
        EXPECT_EQ(2, loaded->getMoveTrackTranslationType());
        EXPECT_EQ(1, loaded->getMoveTrackTranslationIndex());
        EXPECT_EQ(1, loaded->getMoveTrackRotationType());
        EXPECT_EQ(0, loaded->getMoveTrackRotationIndex());
    }
}

TEST_F(PSSGCompactAnimationTest, EmptyAnimationLoadsWithAnEmptyRange)
{
    // The element gives no counts and no time range, so the values checked below are what the
    // loader falls back on.
    const std::string text =
        xmlFile("<LIBRARY type=\"ANIMATIONCOMPACT\" >\n<ANIMATIONCOMPACT id=\"still\" >\n"
                "<ANIMATIONCOMPACT_KEYS >\n</ANIMATIONCOMPACT_KEYS>\n</ANIMATIONCOMPACT>\n</LIBRARY>\n");
    PDatabase* copy = load("still.pssg", bytesOf(text));
    ASSERT_NE(nullptr, copy);
    auto* loaded = static_cast<PAnimationCompact*>(copy->link("still"));
    ASSERT_NE(nullptr, loaded);
    float minimum = 5;
    float maximum = 5;
    loaded->getTimeRange(&minimum, &maximum);
    EXPECT_FLOAT_EQ(0.0f, minimum);
    // A minimum of 0 with a maximum of -1 marks an empty range, because the end lies before the
    // start. hasValidRange reports it as such.
    EXPECT_FLOAT_EQ(-1.0f, maximum);
    EXPECT_FALSE(loaded->hasValidRange());
}

TEST_F(PSSGCompactAnimationTest, KeyTypeNamesResolveAliasesOrStayNull)
{
    // Both channels use the same words: one time at 0 and one key at 4 to 7, which just fits the 8
    // words. The key type names are then the sole point of interest.
    const std::string text =
        xmlFile("<LIBRARY type=\"ANIMATIONCOMPACT\" >\n<ANIMATIONCOMPACT id=\"a\" channelCount=\"2\" keyCount=\"8\" >\n"
                "<ANIMATIONCOMPACT_KEYS >\n0 0 0 0 0 0 0 0\n</ANIMATIONCOMPACT_KEYS>\n"
                "<ANIMATIONCOMPACT_CHANNELDATA keyTypeName=\"RotationPi\" targetName=\"t\" keyCount=\"1\" "
                "timeStartIndex=\"0\" valueStartIndex=\"4\" />\n"
                "<ANIMATIONCOMPACT_CHANNELDATA keyTypeName=\"NoSuchType\" targetName=\"u\" keyCount=\"1\" "
                "timeStartIndex=\"0\" valueStartIndex=\"4\" />\n"
                "</ANIMATIONCOMPACT>\n</LIBRARY>\n");
    PDatabase* copy = load("alias.pssg", bytesOf(text));
    ASSERT_NE(nullptr, copy);
    auto* loaded = static_cast<PAnimationCompact*>(copy->link("a"));
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(PAnimationKeyDataType::findByName("RotationBlendPi"), loaded->getChannelRecord(0)->m_keyType);
    // An unknown type name does not stop the load. The record keeps a null key type and an error
    // message is left behind, so code that uses a loaded channel must be ready for the null.
    EXPECT_EQ(nullptr, loaded->getChannelRecord(1)->m_keyType);
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "Can't find typeName : NoSuchType"));
}

TEST_F(PSSGCompactAnimationTest, MalformedFilesAreRefused)
{
    const std::string keys4 = "<ANIMATIONCOMPACT_KEYS >\n0 0 0 0\n</ANIMATIONCOMPACT_KEYS>\n";
    // Builds a channel record from texts, which allows values such as "-4". The arguments are the
    // time start, the value start and the key count.
    auto channel = [](const char* time, const char* value, const char* count)
    {
        return std::string("<ANIMATIONCOMPACT_CHANNELDATA keyTypeName=\"Rotation\" targetName=\"t\" keyCount=\"") +
               count + "\" timeStartIndex=\"" + time + "\" valueStartIndex=\"" + value + "\" />\n";
    };
    struct Case
    {
        const char* m_what;
        std::string m_element;
    };
    // The key block has words 0 to 3. A time start of 4 is one past its end, and a value start of
    // 1 needs words 1 to 4 for one Rotation key. The count cases claim more keys or channels than
    // the file holds, or a negative number.
    const Case cases[] = {
        {"times past the keys", "<ANIMATIONCOMPACT id=\"a\" channelCount=\"1\" keyCount=\"4\" >\n" + keys4 +
                                    channel("4", "0", "1") + "</ANIMATIONCOMPACT>\n"},
        {"values past the keys", "<ANIMATIONCOMPACT id=\"a\" channelCount=\"1\" keyCount=\"4\" >\n" + keys4 +
                                     channel("0", "1", "1") + "</ANIMATIONCOMPACT>\n"},
        {"negative index", "<ANIMATIONCOMPACT id=\"a\" channelCount=\"1\" keyCount=\"4\" >\n" + keys4 +
                               channel("-4", "0", "1") + "</ANIMATIONCOMPACT>\n"},
        {"huge key count", "<ANIMATIONCOMPACT id=\"a\" keyCount=\"2000000000\" >\n" + keys4 + "</ANIMATIONCOMPACT>\n"},
        {"count beyond the file",
         "<ANIMATIONCOMPACT id=\"a\" channelCount=\"100000\" keyCount=\"4\" >\n" + keys4 + "</ANIMATIONCOMPACT>\n"},
        {"negative count",
         "<ANIMATIONCOMPACT id=\"a\" constantChannelCount=\"-1\" keyCount=\"4\" >\n" + keys4 + "</ANIMATIONCOMPACT>\n"},
        {"missing channel",
         "<ANIMATIONCOMPACT id=\"a\" channelCount=\"1\" keyCount=\"4\" >\n" + keys4 + "</ANIMATIONCOMPACT>\n"},
        {"missing keys",
         "<ANIMATIONCOMPACT id=\"a\" keyCount=\"4\" >\n" + channel("0", "0", "0") + "</ANIMATIONCOMPACT>\n"},
    };
    int32_t number = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        // The running number gives each case a file name of its own.
        const std::string name = "bad" + std::to_string(number++) + ".pssg";
        EXPECT_EQ(nullptr, load(name.c_str(), bytesOf(xmlFile("<LIBRARY type=\"ANIMATIONCOMPACT\" >\n" + c.m_element +
                                                              "</LIBRARY>\n"))));
    }
}

TEST_F(PSSGCompactAnimationTest, HashedNamesCannotBeSaved)
{
    // Set before makeAnimation, since fill is where the target names are taken over, as hashes in
    // this mode.
    PAnimationCompact::setHashedNames(true);
    PAnimationCompact* animation = makeAnimation("hashed");
    PAnimationCompactChannelInfo info{};
    ASSERT_TRUE(animation->getChannel(0, info));
    EXPECT_EQ(nullptr, info.m_targetName);
    EXPECT_EQ(CommonCore::tvNameHash("hips"), info.m_targetHash);
    // The writer is left with the key block written and the save refused.
    PMemoryStream stream(0, PSTREAM_OUTPUT);
    // The save is called directly because the stream is examined after the failure. Key words
    // carry no names and are written first; the refusal comes when the channel records would need
    // their target names.
    EXPECT_NE(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(m_database, &stream, false, nullptr, nullptr, -1));
    const std::string text(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
    EXPECT_NE(std::string::npos, text.find("ANIMATIONCOMPACT_KEYS"));
    EXPECT_EQ(std::string::npos, text.find("ANIMATIONCOMPACT_CHANNELDATA"));
}

// The statistics are reported into a record that starts at zero, with target names handed out
// through a callback.
TEST_F(PSSGCompactAnimationTest, StatisticsAndClone)
{
    PAnimationCompact* animation = makeAnimation("walk");
    PAnimationCompactStatistics record{};
    std::vector<std::string> names;
    record.m_nameContext = &names;
    // The callback is a plain function, so the lambda captures nothing and finds the vector
    // through the context pointer.
    record.m_addName = [](void* context, const char* name)
    { static_cast<std::vector<std::string>*>(context)->push_back(name); };
    animation->gatherStatistics(record);
    EXPECT_EQ(38, record.m_frames) << "1.25 s at 30 per second, 37.5 rounded";
    // Two channels and one constant make three records of 32 bytes, and 43 key words of 4 bytes
    // follow: 96 + 172 = 268.
    EXPECT_EQ(32u * 3 + 4u * 43, record.m_bytes);
    EXPECT_EQ(4u * 43, record.m_keyBytes);
    EXPECT_EQ(1u, record.m_kindChannels[PAnimationCompactStatistics::KIND_ROTATION]);
    // The constant is a Translation too, but it is not counted here, or the result would be 6. Its
    // target "root" is likewise absent from the names below.
    EXPECT_EQ(5u, record.m_kindKeys[PAnimationCompactStatistics::KIND_TRANSLATION]);
    EXPECT_EQ((std::vector<std::string>{"hips", "spine"}), names);

    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto* copy = static_cast<PAnimationCompact*>(animation->clone(nullptr, &result));
    ASSERT_NE(nullptr, copy) << result;
    ASSERT_EQ(animation->getKeyWordCount(), copy->getKeyWordCount());
    // The clone has a key block and target names of its own: the contents match while the pointers
    // differ.
    EXPECT_NE(animation->getKeys(), copy->getKeys());
    EXPECT_EQ(0, std::memcmp(animation->getKeys(), copy->getKeys(), 4 * size_t(copy->getKeyWordCount())));
    EXPECT_STREQ("spine", copy->getChannelRecord(1)->m_targetName);
    EXPECT_NE(animation->getChannelRecord(1)->m_targetName, copy->getChannelRecord(1)->m_targetName);
}

} // namespace
