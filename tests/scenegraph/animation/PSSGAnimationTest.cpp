// PSSGAnimationTest.cpp
#include "tests/scenegraph/animation/PSSGAnimationTestSupport.h"

#include "common/commoncore/tvHashedName.h"

#include <cfloat>

namespace
{
using namespace AnimationTest;

// The tests in this class start from small animations built in the fixture's m_database. makeWalk
// derives its object names from its argument, so two walks in one database get separate names,
// such as "walkHips" and "namedHips" for their first channels.
class PSSGAnimationTest : public AnimationFixture
{
protected:
    // An animation with a Translation channel "hips" (keys at 0, 1, 2), a
    // Rotation channel "Move_Track-node", a translation constant on
    // "Move_Track-node" and a move-track name.
    PAnimation* makeWalk(const char* name = "walk")
    {
        PAnimation* animation = make<PAnimation>(name);
        // makeTranslationChannel expands the three values to x, 2x and 3x, so the keys are (1, 2,
        // 3), (2, 4, 6) and (3, 6, 9). This channel gets index 0, which later tests rely on.
        EXPECT_EQ(
            PE_RESULT_NO_ERROR,
            animation->addChannel(makeTranslationChannel(std::string(name) + "Hips", {0, 1, 2}, {1, 2, 3}), "hips"));
        // Two rotation keys of four floats, both of unit length (0.36 + 0.64 = 1 for the second).
        // They are copied into 32-bit words because makeBlock takes raw words whatever the key
        // type.
        const float rotation[] = {0, 0, 0, 1, 0, 0, 0.6f, 0.8f};
        std::vector<uint32_t> words(8);
        std::memcpy(words.data(), rotation, sizeof(rotation));
        // The times overlap those of the hips channel without matching them: this one starts
        // later, at 0.5, and ends later, at 3. A range over both channels therefore has to take
        // its start from one and its end from the other.
        PAnimationChannel* turn = makeChannel(
            (std::string(name) + "Turn").c_str(), makeTimes((std::string(name) + "TurnT").c_str(), {0.5f, 3.0f}),
            makeBlock((std::string(name) + "TurnV").c_str(), "Rotation", 2, words.data()));
        EXPECT_EQ(PE_RESULT_NO_ERROR, animation->addChannel(turn, "Move_Track-node"));
        // The count comes first so that slot 0 exists when the calls below fill it by index.
        EXPECT_EQ(PE_RESULT_NO_ERROR, animation->setConstantChannelCount(1));
        // A constant takes four floats here although a Translation uses three; the last one is
        // filler.
        const float value[4] = {7, 8, 9, 0};
        EXPECT_EQ(PE_RESULT_NO_ERROR, animation->setConstantChannelValue(0, value));
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  animation->setConstantChannelKeyType(0, PAnimationKeyDataType::findByName("Translation")));
        // The constant shares its target with the rotation channel. Lookups have to tell the two
        // apart by key type, and the move track can take its translation from one and its rotation
        // from the other.
        EXPECT_EQ(PE_RESULT_NO_ERROR, animation->setConstantChannelTargetName(0, "Move_Track-node"));
        return animation;
    }
};

// An animation without channels counts as having data once a constant time range is set. The test
// first takes that path, then checks how the same range combines with real channels.
TEST_F(PSSGAnimationTest, ConstantRangeDecidesDataAndTimeRange)
{
    PAnimation* animation = make<PAnimation>("still");
    EXPECT_FALSE(animation->hasData());
    // Both outputs begin at 5, a value no later check expects, so the 0 and 0.5 read below must
    // have been written by getTimeRange.
    float start = 5;
    float end = 5;
    // Before any range is set the two getters fail with different codes: the general one lacks
    // information, the constant one reports uninitialised data.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, animation->getTimeRange(&start, &end));
    EXPECT_EQ(PE_RESULT_UNINITIALIZED_DATA, animation->getConstantChannelTimeRange(&start, &end));
    // A range whose end lies before its start is refused. The valid range set next starts at 0, so
    // the check on start also shows that 1.0 was not kept.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, animation->setConstantChannelTimeRange(1.0f, 0.5f));
    ASSERT_EQ(PE_RESULT_NO_ERROR, animation->setConstantChannelTimeRange(0.0f, 0.5f));
    EXPECT_TRUE(animation->hasData());
    ASSERT_EQ(PE_RESULT_NO_ERROR, animation->getTimeRange(&start, &end));
    EXPECT_EQ(0.0f, start);
    EXPECT_EQ(0.5f, end);

    // With channels the range spans every channel, widened by the constants.
    PAnimation* walk = makeWalk();
    // The hips keys span 0 to 2 and the turn keys 0.5 to 3, which gives 0 to 3. The constant
    // channel adds nothing while its own range is unset.
    ASSERT_EQ(PE_RESULT_NO_ERROR, walk->getTimeRange(&start, &end));
    EXPECT_EQ(0.0f, start);
    EXPECT_EQ(3.0f, end);
    // The constant range -1 to 0 is merged with 0 to 3 and pulls the start back to -1. It widens
    // the result and does not replace the channels' range.
    ASSERT_EQ(PE_RESULT_NO_ERROR, walk->setConstantChannelTimeRange(-1.0f, 0.0f));
    ASSERT_EQ(PE_RESULT_NO_ERROR, walk->getTimeRange(&start, &end));
    EXPECT_EQ(-1.0f, start);
}

// The same info structure is reused for a keyed channel, a constant and a bad index, so values
// left from the previous call would show up as failures.
TEST_F(PSSGAnimationTest, ChannelInfoDescribesChannelsAndConstants)
{
    PAnimation* walk = makeWalk();
    PAnimationChannelInfo info{};
    walk->getChannel(0, info);
    EXPECT_EQ(PAnimationKeyDataType::findByName("Translation"), info.m_keyType);
    EXPECT_STREQ("hips", info.m_targetName);
    EXPECT_EQ(3u, info.m_keyCount);
    float value[4];
    // Time 1.5 lies halfway between the keys at 1 and 2, whose x values are 2 and 3, so linear
    // sampling gives 2 + 0.5 x 1 = 2.5.
    sampleChannel(info, 1.5f, value);
    EXPECT_FLOAT_EQ(2.5f, value[0]);

    // A constant is described with zero keys and no times, yet its values pointer is set. Code
    // that reads an info must use the key count to tell the two kinds apart before it touches
    // m_times.
    walk->getConstantChannel(0, info);
    EXPECT_EQ(0u, info.m_keyCount);
    EXPECT_EQ(nullptr, info.m_times);
    EXPECT_FLOAT_EQ(8.0f, reinterpret_cast<const float*>(info.m_values)[1]);
    // With two channels, index 9 is out of range. The key type comes back null, which is how a
    // caller can recognise that no channel was described.
    walk->getChannel(9, info);
    EXPECT_EQ(nullptr, info.m_keyType);

    // The outputs are seeded with the wrong answers, 9 and true, so the checks for 1 and false
    // prove that the lookup wrote both.
    uint32_t index = 9;
    bool constant = true;
    ASSERT_TRUE(
        walk->findChannelByTarget("Move_Track-node", PAnimationKeyDataType::findByName("Rotation"), &index, &constant));
    EXPECT_EQ(1u, index);
    EXPECT_FALSE(constant);
    // The same target with the other key type leads to the constant. Its index counts within the
    // constants, hence 0 and not 2, and means nothing without the constant flag.
    ASSERT_TRUE(walk->findChannelByTarget("Move_Track-node", PAnimationKeyDataType::findByName("Translation"), &index,
                                          &constant));
    EXPECT_EQ(0u, index);
    EXPECT_TRUE(constant);
    // Target and key type must both match: "hips" exists, but it has no Scale channel.
    EXPECT_FALSE(walk->findChannelByTarget("hips", PAnimationKeyDataType::findByName("Scale"), &index, &constant));
}

// Removal fills the gap with the last channel and does not shift the rest down, so an index held
// across a removal may name another channel afterwards.
TEST_F(PSSGAnimationTest, RemovingAChannelMovesTheLastIntoTheHole)
{
    PAnimation* animation = make<PAnimation>("three");
    PAnimationChannel* channels[3];
    for (int i = 0; i < 3; ++i)
    {
        channels[i] = makeTranslationChannel("c" + std::to_string(i), {0, 1}, {1, 2});
        ASSERT_EQ(PE_RESULT_NO_ERROR, animation->addChannel(channels[i], ("t" + std::to_string(i)).c_str()));
    }
    // The list c0, c1, c2 becomes c2, c1. The target name has to travel with its channel, which is
    // why "t2" is expected at index 0 together with channels[2].
    ASSERT_EQ(PE_RESULT_NO_ERROR, animation->removeChannel(0));
    ASSERT_EQ(2u, animation->getChannelCount());
    EXPECT_EQ(channels[2], animation->getChannelObject(0));
    EXPECT_STREQ("t2", animation->getChannelEntry(0)->m_targetName);
    EXPECT_EQ(channels[1], animation->getChannelObject(1));
    // Two channels are left, so index 2 is past the end. The code here is object-not-found,
    // whereas removeConstantChannel reports a bad index as out of range.
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, animation->removeChannel(2));
    // Removal by pointer looks the channel up in the list, and channels[0] has already left it.
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, animation->removeChannelObject(channels[0]));
    ASSERT_EQ(PE_RESULT_NO_ERROR, animation->removeChannelObject(channels[1]));
    EXPECT_EQ(1u, animation->getChannelCount());

    // The cursor walks channels, then constants, and removes either.
    PAnimation* walk = makeWalk("cursor");
    // The cursor starts on the first channel. The walk has two channels, so two steps put it on
    // the constant, where the group index starts again from 0.
    PAnimationChannelCursor cursor(walk);
    cursor.next();
    cursor.next();
    ASSERT_TRUE(cursor.isConstant());
    EXPECT_EQ(0u, cursor.getGroupIndex());
    // Removing through the cursor shrinks the constant list from one to none. No entry is left at
    // or after the cursor's place, so it turns invalid.
    EXPECT_EQ(PE_RESULT_NO_ERROR, cursor.removeCurrent());
    EXPECT_EQ(0u, walk->getConstantChannelCount());
    EXPECT_FALSE(cursor.isValid());
}

// The animation is empty throughout, so index 0 is already out of range for channels and constants
// alike. Several calls are wrong in two ways at once and so pin down which error is reported.
TEST_F(PSSGAnimationTest, ArgumentErrors)
{
    PAnimation* animation = make<PAnimation>("args");
    PAnimationChannel* channel = makeTranslationChannel("argsC", {0}, {1});
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, animation->addChannel(nullptr, "x"));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, animation->addChannel(channel, nullptr));
    // The target name is null as well, but the result is the range error.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, animation->setChannel(0, channel, nullptr));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, animation->setChannelTargetName(0, "x"));
    // Here it is the other way round: there is no constant 0, yet the null value pointer is what
    // gets reported.
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, animation->setConstantChannelValue(0, nullptr));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, animation->removeConstantChannel(0));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, animation->setChannelCount(PAnimation::c_maxChannels + 1));
    // With no channels to work on, cut reports that it lacks information, while crop over the same
    // range succeeds.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, animation->cut(0, 1));
    EXPECT_EQ(PE_RESULT_NO_ERROR, animation->crop(0, 1));
}

// The move track is a pair of references, one for translation and one for rotation. Each has a
// type, which tells the list it points into, and an index within that list.
TEST_F(PSSGAnimationTest, MoveTrackIsFoundByName)
{
    PAnimation* walk = makeWalk();
    EXPECT_EQ(PANIM_MOVETRACK_UNDEFINED, walk->getMoveTrackTranslationType());
    // Adding channels does not set the move track; it stays undefined until this call. No target
    // name is set on this walk, so the channels are found through the "Move_Track-node" target.
    walk->resolveMoveTrack();
    EXPECT_EQ(PANIM_MOVETRACK_CONSTANT, walk->getMoveTrackTranslationType());
    // Index 0 belongs to the constant list because the type is CONSTANT, and index 1 below belongs
    // to the keyed channels because the type is LINEAR.
    EXPECT_EQ(0, walk->getMoveTrackTranslationIndex());
    EXPECT_EQ(PANIM_MOVETRACK_LINEAR, walk->getMoveTrackRotationType());
    EXPECT_EQ(1, walk->getMoveTrackRotationIndex());
    PAnimationChannelInfo translation{};
    PAnimationChannelInfo rotation{};
    // One call follows both references, whichever list they point into. The two rotation keys are
    // those of the turn channel.
    walk->getMoveTrackChannels(translation, rotation);
    EXPECT_EQ(PAnimationKeyDataType::findByName("Translation"), translation.m_keyType);
    EXPECT_EQ(2u, rotation.m_keyCount);

    // A named target that lacks one of the two leaves the move track alone.
    PAnimation* named = makeWalk("named");
    // "hips" has a translation but no rotation. This walk also has a complete "Move_Track-node"
    // pair, so the undefined result shows that an explicit name is not replaced by that default.
    ASSERT_EQ(PE_RESULT_NO_ERROR, named->setMoveTrackTargetName("hips"));
    named->resolveMoveTrack();
    EXPECT_EQ(PANIM_MOVETRACK_UNDEFINED, named->getMoveTrackRotationType());
    // The two conversions handle unknown input differently: a name gives -1, a number gives the
    // text "UNKNOWN".
    EXPECT_EQ(-1, PAnimationBase::moveTrackTypeFromName("SIDEWAYS"));
    EXPECT_STREQ("UNKNOWN", PAnimationBase::moveTrackTypeName(42));
}

// Events are kept in time order as they are added, and a range whose start is greater than its end
// is read as running past the end and on from the beginning.
TEST_F(PSSGAnimationTest, EventsStaySortedAndRangesWrap)
{
    PAnimationEventList* events = make<PAnimationEventList>("events");
    // The times are added out of order on purpose. No sortEvents call precedes the checks, so the
    // order 0.05, 0.5, 0.95 must come from addEvent itself.
    for (float time : {0.95f, 0.05f, 0.5f})
        ASSERT_EQ(PE_RESULT_NO_ERROR, events->addEvent(PAnimationEvent{time, uint32_t(time * 100)}));
    ASSERT_EQ(3u, events->getEventCount());
    EXPECT_EQ(0.05f, events->getEvent(0)->m_time);
    EXPECT_EQ(0.95f, events->getEvent(2)->m_time);

    struct Case
    {
        float m_from;
        float m_to;
        std::vector<float> m_times;
    };
    // From 0.9 to 0.1 the range wraps and delivers 0.95 before 0.05, in playing order. From 0 to
    // 0.5 the event at 0.5 is included, so the end is inclusive. Equal ends give nothing, and 0.96
    // to 0.01 wraps but passes no event.
    const Case cases[] = {
        {0.9f, 0.1f, {0.95f, 0.05f}}, {0.0f, 0.5f, {0.05f, 0.5f}}, {0.3f, 0.3f, {}}, {0.96f, 0.01f, {}}};
    for (const Case& c : cases)
    {
        std::vector<float> seen;
        // The callback is a plain function, so the lambda captures nothing and the vector reaches
        // it through the user pointer.
        ASSERT_EQ(PE_RESULT_NO_ERROR, events->forEachEventInRange(
                                          c.m_from, c.m_to,
                                          [](const PAnimationEvent& event, void* user)
                                          { static_cast<std::vector<float>*>(user)->push_back(event.m_time); },
                                          &seen));
        EXPECT_EQ(c.m_times, seen) << c.m_from << " " << c.m_to;
    }
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, events->forEachEventInRange(0, 1, nullptr, nullptr));
    // Slot 0 held 0.05 and now holds 2.0, which breaks the order until sortEvents restores it as
    // 0.5, 0.95, 2.0.
    ASSERT_EQ(PE_RESULT_NO_ERROR, events->setEvent(0, PAnimationEvent{2.0f, 1}));
    ASSERT_EQ(PE_RESULT_NO_ERROR, events->sortEvents());
    EXPECT_EQ(2.0f, events->getEvent(2)->m_time);
    // Three events occupy slots 0 to 2, so setEvent cannot be used to append at index 3.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, events->setEvent(3, PAnimationEvent{}));
}

// Global and own listeners should hear the same messages in the same order, and unloading has to
// let go of the animation's own listeners and bindings.
TEST_F(PSSGAnimationTest, ListenersHearFixupAndUnload)
{
    // The messages are joined into one string, so a single comparison checks their order and their
    // number.
    struct Recorder : PAnimationListener
    {
        void animationFixedUp(PAnimationBase*) override { m_log += "fixed "; }
        void animationGoingAway(PAnimationBase*) override { m_log += "away "; }
        std::string m_log;
    };
    // The binding deletes itself in destroy, so it counts through a pointer to an integer in the
    // test, which can still be read once the binding has gone.
    struct Binding : PAnimationBinding
    {
        void removeAnimation(PAnimationBase*) override { *m_removed += 1; }
        void destroy() override { delete this; }
        int* m_removed = nullptr;
    };
    PAnimation* animation = make<PAnimation>("heard");
    Recorder global;
    Recorder own;
    // This list is shared by all animations and outlives the test, while the recorder is a local
    // variable. It must be taken off again before the test ends, or the list would keep a dangling
    // pointer.
    PAnimationBase::addGlobalListener(&global);
    animation->addListener(&own);
    EXPECT_EQ(PE_RESULT_NO_ERROR, animation->fixup());
    int removed = 0;
    // It has to come from new, because destroy ends with delete this.
    Binding* binding = new Binding;
    binding->m_removed = &removed;
    animation->addBinding(binding);
    // Both recorders hear "away", the binding is told once that the animation goes, and the
    // binding list ends up empty.
    animation->notifyUnload();
    PAnimationBase::removeGlobalListener(&global);
    EXPECT_EQ("fixed away ", global.m_log);
    EXPECT_EQ("fixed away ", own.m_log);
    EXPECT_EQ(1, removed);
    EXPECT_EQ(nullptr, animation->getFirstBinding());
    // Detached: later fix-ups are not heard.
    animation->fixup();
    // The own recorder was not removed by hand, so an unchanged log after the second fix-up shows
    // that notifyUnload dropped it.
    EXPECT_EQ("fixed away ", own.m_log);
}

// Saves a database with a keyed animation, its channels and blocks, and an
// event list, loads it back and compares.
TEST_F(PSSGAnimationTest, RoundTripsThroughBothForms)
{
    PAnimation* walk = makeWalk();
    // The range, the move track and the extra channel are set so that the file carries the
    // optional parts too, which a plain walk would leave unset.
    ASSERT_EQ(PE_RESULT_NO_ERROR, walk->setConstantChannelTimeRange(0.25f, 4.0f));
    ASSERT_EQ(PE_RESULT_NO_ERROR, walk->setMoveTrackTargetName("Move_Track-node"));
    // The references are given directly, without resolveMoveTrack: constant 0 for translation and
    // channel 1 for rotation.
    walk->setMoveTrack(PANIM_MOVETRACK_CONSTANT, 0, PANIM_MOVETRACK_LINEAR, 1);
    const uint32_t halfWords[] = {0x40003C00u, 0x0000C000u};
    // One key of a further type, with its two words given as raw bits. It is added last and
    // becomes channel 2, which leaves the move-track index 1 pointing at the turn channel.
    ASSERT_EQ(PE_RESULT_NO_ERROR, walk->addChannel(makeChannel("halfC", makeTimes("halfT", {1.0f}),
                                                               makeBlock("halfV", "RotationHalfBlendPi", 1, halfWords)),
                                                   "arm"));
    PAnimationEventList* events = make<PAnimationEventList>("steps");
    ASSERT_EQ(PE_RESULT_NO_ERROR, events->addEvent(PAnimationEvent{0.5f, 7}));
    ASSERT_EQ(PE_RESULT_NO_ERROR, events->addEvent(PAnimationEvent{1.5f, 9}));

    for (bool binary : {true, false})
    {
        std::vector<char> bytes;
        ASSERT_EQ(PE_RESULT_NO_ERROR, save(m_database, binary, &bytes));
        // The two passes load under different names, so the second copy does not take the name of
        // the first.
        PDatabase* copy = load(binary ? "walk.bin.pssg" : "walk.xml.pssg", bytes);
        ASSERT_NE(nullptr, copy) << binary;
        auto* loaded = static_cast<PAnimation*>(copy->link("walk"));
        ASSERT_NE(nullptr, loaded);
        ASSERT_TRUE(loaded->isTypeOf(&PAnimationBase::s_element));
        ASSERT_EQ(3u, loaded->getChannelCount());
        ASSERT_EQ(1u, loaded->getConstantChannelCount());
        for (uint32_t i = 0; i < 3; ++i)
        {
            PAnimationChannelInfo before{};
            PAnimationChannelInfo after{};
            walk->getChannel(i, before);
            loaded->getChannel(i, after);
            ASSERT_EQ(before.m_keyCount, after.m_keyCount) << i;
            // Key types are compared by pointer, since the loaded file refers to the same
            // registered type objects as the animation that was saved.
            EXPECT_EQ(before.m_keyType, after.m_keyType) << i;
            EXPECT_STREQ(before.m_targetName, after.m_targetName) << i;
            // Times and values are compared bit by bit in both passes, so the XML text must give
            // back the exact floats and not just close ones.
            EXPECT_EQ(0, std::memcmp(before.m_times, after.m_times, sizeof(float) * before.m_keyCount)) << i;
            // Keys times words per key: the hips channel has 3 keys of 3 words, so 9 words are
            // compared.
            const uint32_t words = before.m_keyCount * uint32_t(before.m_keyType->getSize());
            EXPECT_EQ(0, std::memcmp(before.m_values, after.m_values, sizeof(uint32_t) * words)) << i;
        }
        // The loaded animation must refer to the channels that were loaded with it. A link
        // resolved back to the source database would pass the comparisons above but fail here.
        EXPECT_NE(walk->getChannelObject(0), loaded->getChannelObject(0));
        EXPECT_EQ(copy, loaded->getChannelObject(0)->getDatabase());
        const PAnimationConstantChannel* constant = loaded->getConstantChannelEntry(0);
        EXPECT_EQ(9.0f, constant->m_value[2]);
        EXPECT_STREQ("Move_Track-node", constant->m_targetName);
        EXPECT_EQ(PAnimationKeyDataType::findByName("Translation"), constant->m_keyType);
        float start = 0;
        float end = 0;
        ASSERT_EQ(PE_RESULT_NO_ERROR, loaded->getConstantChannelTimeRange(&start, &end));
        EXPECT_EQ(0.25f, start);
        EXPECT_EQ(4.0f, end);
        EXPECT_STREQ("Move_Track-node", loaded->getMoveTrackTargetName());
        EXPECT_EQ(PANIM_MOVETRACK_CONSTANT, loaded->getMoveTrackTranslationType());
        EXPECT_EQ(1, loaded->getMoveTrackRotationIndex());

        auto* steps = static_cast<PAnimationEventList*>(copy->link("steps"));
        ASSERT_NE(nullptr, steps);
        ASSERT_EQ(2u, steps->getEventCount());
        EXPECT_EQ(1.5f, steps->getEvent(1)->m_time);
        EXPECT_EQ(9u, steps->getEvent(1)->m_id);
    }
}

// A clone shares the channel objects but holds its own copies of the target names, so the strings
// compare equal while their pointers differ.
TEST_F(PSSGAnimationTest, ClonesCopyChannelsNamesAndConstants)
{
    PAnimation* walk = makeWalk();
    ASSERT_EQ(PE_RESULT_NO_ERROR, walk->setMoveTrackTargetName("root"));
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto* copy = static_cast<PAnimation*>(walk->clone(nullptr, &result));
    ASSERT_NE(nullptr, copy) << result;
    EXPECT_EQ(walk->getChannelObject(1), copy->getChannelObject(1));
    EXPECT_STREQ("Move_Track-node", copy->getChannelEntry(1)->m_targetName);
    EXPECT_NE(walk->getChannelEntry(1)->m_targetName, copy->getChannelEntry(1)->m_targetName);
    EXPECT_EQ(7.0f, copy->getConstantChannelEntry(0)->m_value[0]);
    EXPECT_STREQ("root", copy->getMoveTrackTargetName());
}

TEST_F(PSSGAnimationTest, HashedNamesKeepHashesAndRefuseSaving)
{
    // The switch is static and acts when a target name is stored, so it has to be on before
    // makeWalk runs. TearDown turns it off again, even if the test stops early.
    PAnimationBase::setHashedNames(true);
    PAnimation* walk = makeWalk();
    const PAnimationChannelEntry* entry = walk->getChannelEntry(0);
    EXPECT_EQ(nullptr, entry->m_targetName);
    EXPECT_EQ(CommonCore::tvNameHash("hips"), entry->m_targetHash);
    uint32_t index = 9;
    bool constant = true;
    // The caller still passes plain text; the match works although the entry holds no string, just
    // the hash.
    EXPECT_TRUE(walk->findChannelByTarget("hips", PAnimationKeyDataType::findByName("Translation"), &index, &constant));
    walk->resolveMoveTrack();
    EXPECT_EQ(PANIM_MOVETRACK_LINEAR, walk->getMoveTrackRotationType());

    std::vector<char> bytes;
    // Both forms refuse to save, because the target names needed for the file are no longer held
    // as text.
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, save(m_database, true, &bytes));
    PMemoryStream stream(0, PSTREAM_OUTPUT);
    PResult result = PDatabaseReadWrite::save(m_database, &stream, false, nullptr, nullptr, -1);
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, result);
}

TEST_F(PSSGAnimationTest, AliasKeyTypesLoadAsTheirTarget)
{
    // The first block names an alias as its key type. The second claims five keys but gives
    // neither a type nor data.
    const std::string text =
        xmlFile("<LIBRARY type=\"ANIMATIONCHANNELDATABLOCK\" >\n"
                "<ANIMATIONCHANNELDATABLOCK id=\"b\" keyCount=\"1\" keyType=\"RotationPi\" >\n"
                "<KEYS >\n0 0 0 1\n</KEYS>\n</ANIMATIONCHANNELDATABLOCK>\n"
                "<ANIMATIONCHANNELDATABLOCK id=\"untyped\" keyCount=\"5\" >\n</ANIMATIONCHANNELDATABLOCK>\n"
                "</LIBRARY>\n");
    PDatabase* copy = load("alias.pssg", bytesOf(text));
    ASSERT_NE(nullptr, copy);
    auto* block = static_cast<PAnimationChannelDataBlock*>(copy->link("b"));
    ASSERT_NE(nullptr, block);
    // The block reports the target of the alias, so code that compares key types does not need to
    // know the alias.
    EXPECT_EQ(PAnimationKeyDataType::findByName("RotationBlendPi"), block->getKeyType());
    EXPECT_EQ(1.0f, block->getKeysAsFloats()[3]);
    auto* untyped = static_cast<PAnimationChannelDataBlock*>(copy->link("untyped"));
    ASSERT_NE(nullptr, untyped);
    // Without a key type the claimed count of 5 is dropped and the block loads empty, where an
    // unknown type name makes the load fail.
    EXPECT_EQ(0u, untyped->getKeyCount());
}

// Each malformed file is refused with an error, without crashing or
// allocating what the counts claim.
TEST_F(PSSGAnimationTest, MalformedFilesAreRefused)
{
    struct Case
    {
        const char* m_name;
        std::string m_objects;
    };
    const std::string channels = "<LIBRARY type=\"ANIMATIONCHANNEL\" >\n";
    // Most cases break one thing. In shortKeys, three Translation keys need 9 numbers and 2 are
    // given. In hugeKeyCount, 2,000,000,000 Rotation keys of 4 words would come to 32 GB, so the
    // count has to be checked before memory is reserved.
    const Case cases[] = {
        {"unknownKeyType",
         "<ANIMATIONCHANNELDATABLOCK id=\"b\" keyCount=\"1\" keyType=\"Wobble\" >\n<KEYS >\n1\n</KEYS>\n"
         "</ANIMATIONCHANNELDATABLOCK>\n"},
        {"hugeKeyCount",
         "<ANIMATIONCHANNELDATABLOCK id=\"b\" keyCount=\"2000000000\" keyType=\"Rotation\" >\n<KEYS >\n1\n</KEYS>\n"
         "</ANIMATIONCHANNELDATABLOCK>\n"},
        {"negativeKeyCount",
         "<ANIMATIONCHANNELDATABLOCK id=\"b\" keyCount=\"-3\" keyType=\"Time\" >\n<KEYS >\n1\n</KEYS>\n"
         "</ANIMATIONCHANNELDATABLOCK>\n"},
        {"missingKeys", "<ANIMATIONCHANNELDATABLOCK id=\"b\" keyCount=\"1\" keyType=\"Time\" >\n"
                        "</ANIMATIONCHANNELDATABLOCK>\n"},
        {"shortKeys", "<ANIMATIONCHANNELDATABLOCK id=\"b\" keyCount=\"3\" keyType=\"Translation\" >\n<KEYS >\n1 2\n"
                      "</KEYS>\n</ANIMATIONCHANNELDATABLOCK>\n"},
        {"missingCount", "<ANIMATIONCHANNELDATABLOCK id=\"b\" keyType=\"Time\" >\n<KEYS >\n1\n</KEYS>\n"
                         "</ANIMATIONCHANNELDATABLOCK>\n"},
        {"channelWithoutValues", "<ANIMATIONCHANNEL id=\"c\" timeBlock=\"#t\" />\n"},
        {"hugeChannelCount", "<ANIMATION id=\"a\" channelCount=\"1000000\" />\n"},
        {"missingChannelCount", "<ANIMATION id=\"a\" />\n"},
        {"missingChannelRef", "<ANIMATION id=\"a\" channelCount=\"1\" constantChannelCount=\"0\" >\n"
                              "<ANIMATIONEVENT animationEventTime=\"1\" animationEventId=\"2\" />\n</ANIMATION>\n"},
        {"channelRefWithoutTarget",
         "<ANIMATION id=\"a\" channelCount=\"1\" >\n<CHANNELREF channel=\"#c\" />\n</ANIMATION>\n"},
        {"unknownConstantType", "<ANIMATION id=\"a\" channelCount=\"0\" constantChannelCount=\"1\" >\n"
                                "<CONSTANTCHANNEL value=\"1 2 3 4\" targetName=\"x\" keyType=\"Wobble\" />\n"
                                "</ANIMATION>\n"},
        {"constantWithoutValue", "<ANIMATION id=\"a\" channelCount=\"0\" constantChannelCount=\"1\" >\n"
                                 "<CONSTANTCHANNEL targetName=\"x\" keyType=\"Scale\" />\n</ANIMATION>\n"},
        {"hugeEventCount", "<ANIMATIONEVENTLIST id=\"e\" eventCount=\"900000\" />\n"},
        {"eventWithoutId", "<ANIMATIONEVENTLIST id=\"e\" eventCount=\"1\" >\n"
                           "<ANIMATIONEVENT animationEventTime=\"1\" />\n</ANIMATIONEVENTLIST>\n"},
    };
    for (const Case& c : cases)
    {
        const std::string file = xmlFile(channels + c.m_objects + "</LIBRARY>\n");
        // The case name also serves as the file name and the failure message, which identifies the
        // case that loaded by mistake.
        EXPECT_EQ(nullptr, load((std::string(c.m_name) + ".pssg").c_str(), bytesOf(file))) << c.m_name;
    }
}

TEST_F(PSSGAnimationTest, FileWithMismatchedBlocksFailsItsFixup)
{
    // Two times are paired with a single value. Both blocks are well formed by themselves, so the
    // conflict appears when the channel ties them together.
    const std::string text =
        xmlFile("<LIBRARY type=\"ANIMATIONCHANNEL\" >\n"
                "<ANIMATIONCHANNELDATABLOCK id=\"t\" keyCount=\"2\" keyType=\"Time\" >\n<KEYS >\n0 1\n</KEYS>\n"
                "</ANIMATIONCHANNELDATABLOCK>\n"
                "<ANIMATIONCHANNELDATABLOCK id=\"v\" keyCount=\"1\" keyType=\"CameraFov\" >\n<KEYS >\n1\n</KEYS>\n"
                "</ANIMATIONCHANNELDATABLOCK>\n"
                "<ANIMATIONCHANNEL id=\"c\" timeBlock=\"#t\" valueBlock=\"#v\" />\n"
                "</LIBRARY>\n");
    PDatabase* copy = load("mismatch.pssg", bytesOf(text));
    ASSERT_NE(nullptr, copy) << "fix-up failures are reported, the database stays";
    {
        auto* channel = static_cast<PAnimationChannel*>(copy->link("c"));
        ASSERT_NE(nullptr, channel);
        // The load does not pass on the fix-up error, so the channel is fixed up again by hand to
        // see the code.
        EXPECT_EQ(PE_RESULT_INVALID_LINK, channel->fixup());
        // Samplers never read past the shorter block.
        PAnimation* animation = make<PAnimation>("mismatched");
        // addChannel accepts the channel although its fix-up failed, so the key count has to be
        // limited when the channel is described: the smaller of 2 and 1 gives 1.
        ASSERT_EQ(PE_RESULT_NO_ERROR, animation->addChannel(channel, "x"));
        PAnimationChannelInfo info{};
        animation->getChannel(0, info);
        EXPECT_EQ(1u, info.m_keyCount);
    }
}

} // namespace
