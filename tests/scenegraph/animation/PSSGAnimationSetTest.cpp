// PSSGAnimationSetTest.cpp
#include "scenegraph/animation/PSSGAnimationSet.h"

#include "scenegraph/os/PSSGError.h"
#include "tests/scenegraph/animation/PSSGAnimationTestSupport.h"

#include "tests/scenegraph/PSSGResolverTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace PSSG;

// The registry with the animation and set records in place of the
// catalogue's class-less ones (and back afterwards), the key data types, the
// channel registry, the request pools and the link resolver.
inline PElement* const s_setRecords[] = {
    &PAnimationHierarchyNode::s_element,
    &PAnimationBase::s_element,
    &PAnimation::s_element,
    &PAnimation::s_channelRefElement,
    &PAnimation::s_constantChannelElement,
    &PAnimation::s_keysElement,
    &PAnimationChannelDataBlock::s_element,
    &PAnimationChannel::s_element,
    &PAnimationSet::s_element,
    &PAnimationSet::s_animationRefElement,
    &PAnimationSet::s_nodeRefElement,
    &PAnimationSet::s_serializableAnimationElement,
    &PAnimationSet::s_slotListElement,
    &PAnimationSet::s_slotListKeyTypeElement,
    &PAnimationSet::s_slotListSlotElement,
};

// Fixture that runs the set tests against the real global registries. The suite set-up swaps the
// element records in and starts the pools once, and the tear-down puts the old state back for
// other suites in the process. Each test gets a fresh database and a running link resolver. The
// make helpers build a key block, then a channel from two blocks, then an animation from channels,
// while save and load carry a database through memory.
class AnimationSetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PSSGStartupRegistration::registerAll());
        // Both records answer to the same name, so the catalogue's one is unregistered before its
        // replacement goes in. A record that is its own catalogue entry is already in place and is
        // skipped.
        for (PElement* record : s_setRecords)
        {
            PElement* catalogue = PElementCatalogue::getElement(record->getName());
            if (catalogue == record)
                continue;
            if (catalogue != nullptr)
                PElementRegistry::s_get().unregisterElement(*catalogue);
            PElement::s_register(*record);
        }
        // Catalogue types derived from a swapped-out record (compact
        // animations, time controllers, data sources) derive from its
        // replacement meanwhile.
        s_reparented.clear();
        for (PElement* type = PElement::getFirstType(); type != nullptr; type = type->m_next)
        {
            for (PElement* record : s_setRecords)
            {
                PElement* catalogue = PElementCatalogue::getElement(record->getName());
                // Only direct children of a swapped-out record need a new parent; deeper types
                // reach the replacement through them.
                if (catalogue != nullptr && catalogue != record && type->m_parent == catalogue)
                {
                    // The old parent is kept beside the type so that the tear-down can restore
                    // exactly the links changed here.
                    s_reparented.push_back({type, catalogue});
                    type->m_parent = record;
                }
            }
        }
        ASSERT_TRUE(PAnimation::registerSerialization());
        ASSERT_TRUE(PAnimationSet::registerSerialization());
        // The tables are set up after the records and parents have changed, and the tear-down does
        // it again once they are back.
        AnimationTest::initialiseTables();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialise());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PObject::initialiseUserDataPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PAnimationChannel::initialiseRegistry());
        // Another suite may have registered the built-in key types already. The flag notes whether
        // this suite did it, because only then may the tear-down remove them.
        s_ownKeyTypes = PAnimationKeyDataType::findByName("Rotation") == nullptr;
        if (s_ownKeyTypes)
        {
            ASSERT_EQ(PE_RESULT_NO_ERROR, PAnimationKeyDataType::registerBuiltInTypes());
        }
        PDatabaseReadWrite::setXmlParserFactory(&PXMLParser::s_create);
    }
    static void TearDownTestSuite()
    {
        if (s_ownKeyTypes)
            PAnimationKeyDataType::unregisterBuiltInTypes();
        PObjectSerialization::unregisterType(&PAnimationSet::s_element);
        PObjectSerialization::unregisterType(&PAnimation::s_element);
        PObjectSerialization::unregisterType(&PAnimationChannel::s_element);
        PObjectSerialization::unregisterType(&PAnimationChannelDataBlock::s_element);
        PObjectSerialization::unregisterType(&PAnimationEventList::s_element);
        // Parents go back before the replacement records are unregistered, so no catalogue type is
        // left deriving from a record that is no longer registered.
        for (const auto& [type, parent] : s_reparented)
            type->m_parent = parent;
        // Walks the records backwards, undoing the registration order. Testing i before the
        // decrement lets an unsigned index stop at 0 without wrapping.
        for (size_t i = std::size(s_setRecords); i-- > 0;)
        {
            PElement* record = s_setRecords[i];
            PElement* catalogue = PElementCatalogue::getElement(record->getName());
            if (catalogue == record)
                continue;
            // The same swap as in the set-up, the other way round: the name must be free before
            // the catalogue's record can take it again.
            PElementRegistry::s_get().unregisterElement(*record);
            if (catalogue != nullptr)
                PElement::s_register(*catalogue);
        }
        AnimationTest::initialiseTables();
        // The pools and registries end in the reverse of the order in which they were started,
        // with the database last.
        PAnimationChannel::terminateRegistry();
        PObject::terminateUserDataPool();
        PDatabase::terminateSentinelPool();
        PDatabase::terminate();
    }
    void SetUp() override
    {
        // Linking is started before the first database is made, and is stopped in TearDown.
        PSSGResolverTest::startLinking();
        m_database = makeDatabase("animation.pssg");
    }
    void TearDown() override
    {
        PSSGResolverTest::stopLinking();
        // The mode is static and outlives the fixture. Resetting it here also covers a test that
        // an ASSERT leaves early, which would otherwise hand hashed names to the next one.
        PAnimationBase::setHashedNames(false);
    }

    static PDatabase* makeDatabase(const char* name) { return PSSGResolverTest::makeDatabase(name); }
    // Without a database the object is made in the test's own m_database.
    template <typename T>
    T* make(const char* name, PDatabase* database = nullptr)
    {
        return PSSGResolverTest::makeObject<T>(database != nullptr ? database : m_database, name);
    }
    // Allocates count keys of the named type and copies the raw words in. The caller must supply
    // count * getKeyWidth() words; null words or a count of 0 skip the copy. Failures are reported
    // with EXPECT, since ASSERT cannot be used in a function that returns a value.
    PAnimationChannelDataBlock* makeBlock(const char* name, const char* typeName, uint32_t count, const uint32_t* words)
    {
        PAnimationChannelDataBlock* block = make<PAnimationChannelDataBlock>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR, block->allocateKeys(type(typeName), count));
        if (words != nullptr && count != 0)
            std::memcpy(block->getKeys(), words, sizeof(uint32_t) * count * block->getKeyWidth());
        return block;
    }
    // Times are ordinary key blocks of type "Time" with one word per key, so the floats are copied
    // over as bits.
    PAnimationChannelDataBlock* makeTimes(const char* name, const std::vector<float>& times)
    {
        std::vector<uint32_t> words(times.size());
        std::memcpy(words.data(), times.data(), sizeof(float) * times.size());
        return makeBlock(name, "Time", uint32_t(times.size()), words.data());
    }
    // The two blocks may be shared with other channels; the channel is only pointed at them. Their
    // key counts should agree, as each time belongs to one value.
    PAnimationChannel* makeChannel(const char* name, PAnimationChannelDataBlock* times,
                                   PAnimationChannelDataBlock* values)
    {
        PAnimationChannel* channel = make<PAnimationChannel>(name);
        EXPECT_EQ(PE_RESULT_NO_ERROR, channel->setTimeBlock(times));
        EXPECT_EQ(PE_RESULT_NO_ERROR, channel->setValueBlock(values));
        return channel;
    }
    // Copies the bytes out before the local stream, which holds the buffer, is destroyed. They are
    // copied even when the save fails, so the returned result has to be checked first.
    static PResult save(PDatabase* database, bool binary, std::vector<char>* bytes)
    {
        PMemoryStream stream(0, PSTREAM_OUTPUT);
        const PResult result = PDatabaseReadWrite::save(database, &stream, binary, nullptr, nullptr, -1);
        const char* data = static_cast<const char*>(stream.getBuffer());
        bytes->assign(data, data + stream.getSize());
        return result;
    }
    // Loads bytes as a database of that name through the resolver (links
    // resolved, objects fixed up); null when the load fails.
    static PDatabase* load(const char* name, std::vector<char> bytes)
    {
        // The stream reads straight from the by-value parameter, so the vector must live until the
        // link requests below are done, and the caller's copy stays intact.
        PMemoryStream stream(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
        const uint32_t id = PDatabaseReadWrite::loadFromFile(name, nullptr, &stream);
        // Loading queues link requests, and each pass handles one until the resolver returns 1.
        // The bound turns a request that never finishes into a failed test instead of a hang.
        for (int32_t i = 0; i < 100000 && PLinkResolver::processNextLinkRequest(false) != 1; ++i)
        {
        }
        // An id of 0 means that the load was refused at once. Otherwise the lookup by id decides,
        // so a database dropped while its links were processed also comes back as null.
        return id != 0 ? PLinkResolver::findDatabase(id) : nullptr;
    }
    static std::vector<char> bytesOf(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }

    // An animation with one channel per (target, key type) pair; every
    // channel holds three keys.
    PAnimation* makeAnimation(const std::string& name, const std::vector<std::pair<const char*, const char*>>& targets)
    {
        PAnimation* animation = make<PAnimation>(name.c_str());
        int n = 0;
        for (const auto& [target, typeName] : targets)
        {
            // The running number keeps names unique within a database: the first channel of "walk"
            // is walk_0, with blocks walk_0T and walk_0V.
            const std::string base = name + "_" + std::to_string(n++);
            // Twelve zero words are enough for three keys of up to four words each; narrower types
            // use fewer of them.
            const uint32_t words[12] = {};
            PAnimationChannel* channel = makeChannel(base.c_str(), makeTimes((base + "T").c_str(), {0, 1, 2}),
                                                     makeBlock((base + "V").c_str(), typeName, 3, words));
            EXPECT_EQ(PE_RESULT_NO_ERROR, animation->addChannel(channel, target));
        }
        return animation;
    }
    static const PAnimationKeyDataType* type(const char* name) { return PAnimationKeyDataType::findByName(name); }

    PDatabase* m_database = nullptr;
    static inline bool s_ownKeyTypes = false;
    static inline std::vector<std::pair<PElement*, PElement*>> s_reparented;
};

TEST_F(AnimationSetTest, SlotsAndBindingsFromEntries)
{
    PAnimationSet* set = make<PAnimationSet>("set");
    ASSERT_NE(nullptr, set);
    ASSERT_NE(nullptr, set->getDefaultAnimation());
    EXPECT_TRUE(set->getDefaultAnimation()->isTransient());
    // Together the two animations ask for Rotation and Translation on hips and Rotation on spine
    // and tail. The node list set below has no tail, so three slots are left.
    PAnimation* first = makeAnimation("first", {{"hips", "Rotation"}, {"hips", "Translation"}});
    PAnimation* second = makeAnimation("second", {{"spine", "Rotation"}, {"tail", "Rotation"}});
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->addAnimation(first, nullptr, PStreamableAnimation::c_linked));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->addAnimation(second, nullptr, PStreamableAnimation::c_linked));
    // The count makes room for the names, so it has to be set before setNodeName can fill indices
    // 0 and 1.
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setNodeCount(2));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setNodeName(0, "hips"));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setNodeName(1, "spine"));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->rebuild(true));

    ASSERT_EQ(3u, set->getSlotCount());
    // Slots are grouped by key type first and ordered by node within a type. Rotation of spine
    // therefore comes before Translation of hips, although the latter was added earlier.
    EXPECT_EQ(0, set->findSlot(type("Rotation"), 0));
    EXPECT_EQ(1, set->findSlot(type("Rotation"), 1));
    EXPECT_EQ(2, set->findSlot(type("Translation"), 0));

    // "tail" is no node of the set: left out without failure.
    PAnimationSetBinding* binding = set->getBinding(second, nullptr);
    ASSERT_NE(nullptr, binding);
    // Of the two channels only the one for spine has a slot, which leaves one channel in one run.
    EXPECT_EQ(1u, binding->m_channelCount);
    EXPECT_EQ(1u, binding->m_runCount);
    EXPECT_EQ(binding, set->getBinding(second, nullptr)) << "cached";

    // A third animation that adds nothing new changes nothing.
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->addAnimation(makeAnimation("third", {{"hips", "Rotation"}}), nullptr,
                                                    PStreamableAnimation::c_linked));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->rebuild(true));
    // The slot for Rotation on hips exists already, and a duplicate (key type, node) pair shares
    // it.
    EXPECT_EQ(3u, set->getSlotCount());

    // Bound against a set without its (key type, node), a constant channel
    // makes the binding unusable.
    PAnimation* constant = make<PAnimation>("constant");
    ASSERT_EQ(PE_RESULT_NO_ERROR, constant->setConstantChannelCount(1));
    ASSERT_EQ(PE_RESULT_NO_ERROR, constant->setConstantChannelTargetName(0, "hips"));
    ASSERT_EQ(PE_RESULT_NO_ERROR, constant->setConstantChannelKeyType(0, type("Scale")));
    // An animation need not be an entry of the set to be bound. The set knows hips but has no
    // Scale slot, so the constant channel finds no place.
    PAnimationSetBinding* unusable = set->getBinding(constant, nullptr);
    ASSERT_NE(nullptr, unusable);
    // The failure shows in an empty run list and not in a null binding, so callers have to look at
    // m_runCount as well.
    EXPECT_EQ(0u, unusable->m_runCount);

    // Outputs are the entries in the order they were added. An index past the end gives null here,
    // while getOutputName reports it with a result code.
    EXPECT_EQ(3, set->getOutputCount());
    EXPECT_EQ(first, set->getOutput(0));
    EXPECT_EQ(nullptr, set->getOutput(3));
    char small[4];
    char name[16];
    // "second" needs seven bytes with its terminator, so a buffer of four is refused with an error
    // of its own.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, set->getOutputName(1, small, sizeof(small)));
    EXPECT_EQ(PE_RESULT_NO_ERROR, set->getOutputName(1, name, sizeof(name)));
    EXPECT_STREQ("second", name);
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, set->getOutputName(5, name, sizeof(name)));

    ASSERT_EQ(PE_RESULT_NO_ERROR, set->removeAnimation(first));
    EXPECT_EQ(2u, set->getAnimationCount());
    // Removing the same animation twice is reported as an error, so a caller can tell that nothing
    // was taken out.
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, set->removeAnimation(first));
    // The default animation belongs to the set but is not in the entry list, so it has no index.
    EXPECT_EQ(-1, set->indexOfAnimation(set->getDefaultAnimation()));
}

TEST_F(AnimationSetTest, IndexOfNameLooseForOneEntryExactForMore)
{
    PAnimationSet* set = make<PAnimationSet>("set");
    PAnimation* walk = makeAnimation("walk", {{"hips", "Rotation"}});
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->addAnimation(walk, nullptr, PStreamableAnimation::c_linked));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->rebuild(true));
    // An entry's name is the database name, a '#' and the animation's name. The lookups below give
    // just the last part.
    EXPECT_STREQ("animation.pssg#walk", set->getEntry(0)->m_name);
    // While the set has a single entry, a different case still finds it.
    EXPECT_EQ(0, set->indexOfName("Walk"));
    EXPECT_EQ(walk, set->getAnimationByName("WALK"));

    ASSERT_EQ(PE_RESULT_NO_ERROR,
              set->addAnimation(makeAnimation("run", {{"hips", "Rotation"}}), nullptr, PStreamableAnimation::c_linked));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->rebuild(true));
    // The second entry ends the loose matching, so the same query that succeeded above now fails.
    // Code that relies on it breaks as soon as a set grows.
    EXPECT_EQ(-1, set->indexOfName("Walk"));
    EXPECT_EQ(0, set->indexOfName("walk"));
    EXPECT_EQ(1, set->indexOfName("run"));
}

TEST_F(AnimationSetTest, RoundTripsThroughBothForms)
{
    PAnimationSet* set = make<PAnimationSet>("set");
    PAnimation* walk = makeAnimation("walk", {{"hips", "Rotation"}, {"spine", "Translation"}});
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->addAnimation(walk, nullptr, PStreamableAnimation::c_linked));
    // Raising the count keeps entry 0 and adds an empty entry 1 for setAnimation to fill.
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setAnimationCount(2));
    // The entry is stored by name: "stream" replaces the animation's own name behind the '#',
    // while the part before it still comes from the database.
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setAnimation(1, walk, "stream", PStreamableAnimation::c_byName, nullptr));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->rebuild(true));
    // No node was named beforehand, so the rebuild collected hips and spine from the channel
    // targets. When names are set first, as in SlotsAndBindingsFromEntries, an unknown target is
    // left out instead.
    ASSERT_EQ(2u, set->getNodeCount());
    ASSERT_EQ(2u, set->getSlotCount());

    // Runs the same checks on the text and the binary form, so a field that only one of them
    // writes or reads shows up.
    for (bool binary : {false, true})
    {
        std::vector<char> bytes;
        ASSERT_EQ(PE_RESULT_NO_ERROR, save(m_database, binary, &bytes));
        // The copy gets a database name of its own, because the original is still alive during the
        // load.
        PDatabase* loaded = load(binary ? "copy.pssg" : "copy.xml", bytes);
        ASSERT_NE(nullptr, loaded) << binary;
        auto* copy = static_cast<PAnimationSet*>(loaded->link("set"));
        ASSERT_NE(nullptr, copy) << binary;
        ASSERT_EQ(2u, copy->getAnimationCount()) << binary;
        ASSERT_NE(nullptr, copy->getEntry(0)->m_animation) << binary;
        EXPECT_STREQ("walk", copy->getEntry(0)->m_animation->getName()) << binary;
        EXPECT_EQ(PStreamableAnimation::c_byName, copy->getEntry(1)->m_referenceType) << binary;
        EXPECT_STREQ("animation.pssg#stream", copy->getEntry(1)->m_name) << binary;
        EXPECT_EQ(nullptr, copy->getEntry(1)->m_animation) << binary << ": resolved only when streamed in";
        ASSERT_EQ(2u, copy->getNodeCount()) << binary;
        EXPECT_STREQ("hips", copy->getNodeName(0)) << binary;
        EXPECT_STREQ("spine", copy->getNodeName(1)) << binary;
        ASSERT_EQ(2u, copy->getSlotCount()) << binary;
        for (uint32_t i = 0; i < 2; ++i)
        {
            // Key types are compared by address. That works because the loaded set looks its types
            // up in the same registry as the original.
            EXPECT_EQ(set->getSlots()[i].m_keyType, copy->getSlots()[i].m_keyType) << binary << i;
            EXPECT_EQ(set->getSlots()[i].m_nodeIndex, copy->getSlots()[i].m_nodeIndex) << binary << i;
            EXPECT_EQ(set->getSlots()[i].m_nodeCentricReIndex, copy->getSlots()[i].m_nodeCentricReIndex) << binary;
        }
    }
}

// Files written by hand: an old entry list, and a slot table that names a
// key type it does not list.
TEST_F(AnimationSetTest, OldFilesAndBadSlotTablesLoad)
{
    // Both files share this animation. It has no keyed channels, just one constant Rotation on
    // hips, which is enough to call for exactly one slot.
    const std::string animation =
        "<ANIMATION id=\"walk\" channelCount=\"0\" constantChannelCount=\"1\" constantChannelStartTime=\"0\" "
        "constantChannelEndTime=\"1\" >\n"
        "<CONSTANTCHANNEL value=\"0 0 0 1\" targetName=\"hips\" keyType=\"Rotation\" />\n</ANIMATION>\n";
    // The set has no version attribute and lists its entry as an ANIMATIONREF link, with no slot
    // table at all.
    const std::string version0 = AnimationTest::xmlFile(
        animation + "<ANIMATIONSET id=\"old\" animationCount=\"1\" nodeCount=\"1\" >\n"
                    "<ANIMATIONREF animation=\"#walk\" />\n<NODEREF node=\"hips\" />\n</ANIMATIONSET>\n");
    PDatabase* loaded = load("old.xml", bytesOf(version0));
    ASSERT_NE(nullptr, loaded);
    auto* old = static_cast<PAnimationSet*>(loaded->link("old"));
    ASSERT_NE(nullptr, old);
    ASSERT_EQ(1u, old->getAnimationCount());
    // An old reference has no type of its own and is read as a linked entry.
    EXPECT_EQ(PStreamableAnimation::c_linked, old->getEntry(0)->m_referenceType);
    ASSERT_NE(nullptr, old->getEntry(0)->m_animation);
    EXPECT_EQ(1u, old->getSlotCount()) << "built by the fix-up";
    std::vector<char> bytes;
    ASSERT_EQ(PE_RESULT_NO_ERROR, save(loaded, false, &bytes));
    const std::string text(bytes.begin(), bytes.end());
    // Saving writes the entry in the newer element, so a file in the old form is upgraded by one
    // load and save.
    EXPECT_NE(std::string::npos, text.find("SERIALIZABLEANIMATION"));
    EXPECT_EQ(std::string::npos, text.find("ANIMATIONREF"));

    // The table lists three key types, one of them unknown, and its only slot asks for index 5,
    // past the end of that list.
    const std::string badSlots = AnimationTest::xmlFile(
        animation + "<ANIMATIONSET id=\"bad\" version=\"1\" animationCount=\"1\" nodeCount=\"1\" >\n"
                    "<SERIALIZABLEANIMATION type=\"0\" name=\"#walk\" />\n<NODEREF node=\"hips\" />\n"
                    "<PAnimationSlotListIndexArray KeyTypesCount=\"3\" SlotsCount=\"1\" >\n"
                    "<PAnimationSlotListIndexArray_KeyType KeyTypeName=\"Rotation\" />\n"
                    "<PAnimationSlotListIndexArray_KeyType KeyTypeName=\"NoSuchType\" />\n"
                    "<PAnimationSlotListIndexArray_KeyType KeyTypeName=\"Scale\" />\n"
                    "<PAnimationSlotListIndexArray_Slot KeyTypeIndex=\"5\" NodeIndex=\"0\" Flags=\"1\" "
                    "NodeCentricReIndex=\"0\" />\n"
                    "</PAnimationSlotListIndexArray>\n</ANIMATIONSET>\n");
    loaded = load("bad.xml", bytesOf(badSlots));
    ASSERT_NE(nullptr, loaded) << "slot-table problems do not fail the load";
    // The problem is reported through the last error text and not through the load result, so this
    // message is the only outside sign of it.
    EXPECT_NE(nullptr, std::strstr(PError::getLastError(), "Can't find a keyTypeIndex"));
    auto* bad = static_cast<PAnimationSet*>(loaded->link("bad"));
    ASSERT_NE(nullptr, bad);
    // The broken table was thrown away and rebuilt from the entries.
    ASSERT_EQ(1u, bad->getSlotCount());
    // The table listed Scale too, but the single slot left is the Rotation that the animation
    // really uses.
    EXPECT_EQ(type("Rotation"), bad->getSlots()[0].m_keyType);
    EXPECT_EQ(0, bad->findSlot(type("Rotation"), 0));
}

TEST_F(AnimationSetTest, MergeIdenticalDataBlocks)
{
    // Same three Translation keys, one with -0 where the other has +0.
    const float keysA[9] = {1, 2, 3, 0.0f, 5, 6, 7, 8, 9};
    // The two zeros differ in their sign bit but compare equal as numbers. A merge that compared
    // raw bytes would keep these blocks apart.
    const float keysB[9] = {1, 2, 3, -0.0f, 5, 6, 7, 8, 9};
    uint32_t wordsA[9];
    uint32_t wordsB[9];
    std::memcpy(wordsA, keysA, sizeof(keysA));
    std::memcpy(wordsB, keysB, sizeof(keysB));
    PAnimationChannel* channelA =
        makeChannel("a", makeTimes("aT", {0, 1, 2}), makeBlock("aV", "Translation", 3, wordsA));
    // The last time is 3 instead of 2, so the time blocks must survive as two while the value
    // blocks become one.
    PAnimationChannel* channelB =
        makeChannel("b", makeTimes("bT", {0, 1, 3}), makeBlock("bV", "Translation", 3, wordsB));
    PAnimation* first = make<PAnimation>("first");
    PAnimation* second = make<PAnimation>("second");
    ASSERT_EQ(PE_RESULT_NO_ERROR, first->addChannel(channelA, "hips"));
    ASSERT_EQ(PE_RESULT_NO_ERROR, second->addChannel(channelB, "hips"));
    PAnimationSet* set = make<PAnimationSet>("set");
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->addAnimation(first, nullptr, PStreamableAnimation::c_linked));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->addAnimation(second, nullptr, PStreamableAnimation::c_linked));
    EXPECT_EQ(PE_RESULT_NO_ERROR, set->mergeIdenticalDataBlocks());
    // Merging repoints one of the channels, so both now share a block and a later change to its
    // keys shows in both animations.
    EXPECT_EQ(channelA->getValueBlock(), channelB->getValueBlock());
    EXPECT_NE(channelA->getTimeBlock(), channelB->getTimeBlock()) << "different times stay apart";
}

TEST_F(AnimationSetTest, StreamedEntriesResolveByDatabaseName)
{
    PAnimationSet* set = make<PAnimationSet>("set");
    PAnimation* placeholder = makeAnimation("placeholder", {{"hips", "Rotation"}});
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setAnimationCount(1));
    // The entry becomes "animation.pssg#run": the database part is taken from the placeholder's
    // database and the rest from the given name.
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->setAnimation(0, placeholder, "run", PStreamableAnimation::c_byName, nullptr));
    // Named after this database; make it point at "anims" instead.
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->releaseEntries(m_database));
    // Releasing a database drops the animation pointer but keeps the entry and its name, which is
    // what lets it be resolved again later.
    EXPECT_EQ(nullptr, set->getEntry(0)->m_animation);

    PDatabase* anims = makeDatabase("animsX");
    // This animation has the wanted name but sits in another database, so a match on the name
    // alone would wrongly pick it up.
    PAnimation* run = make<PAnimation>("run", anims);
    // The name begins with the whole of "animation.pssg" and the database is left without
    // animations, ready for the last step.
    PDatabase* empty = makeDatabase("animation.pssgEMPTY");
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->resolveEntries(anims));
    EXPECT_EQ(nullptr, set->getEntry(0)->m_animation) << "animation.pssg#run does not name animsX";

    // Fills the entry again, so that the emptying below has something to clear. The check asks
    // just for some animation, not for a certain one.
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->resolveEntries(m_database));
    EXPECT_NE(nullptr, set->getEntry(0)->m_animation);
    // A longer database name that starts with the entry's part matches, and
    // without an animation it empties the entry.
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->resolveEntries(empty));
    EXPECT_EQ(nullptr, set->getEntry(0)->m_animation);
    (void)run;
}

// In hashed-names mode channels keep only hashes; the sets that bound an
// animation give the texts back.
TEST_F(AnimationSetTest, HashedTargetsFindTheirTextsThroughBoundSets)
{
    // Switched on before the animation is built, because channels take their target names in when
    // they are added.
    PAnimationBase::setHashedNames(true);
    PAnimationSet* set = make<PAnimationSet>("set");
    PAnimation* walk = makeAnimation("walk", {{"hips", "Rotation"}});
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->addAnimation(walk, nullptr, PStreamableAnimation::c_linked));
    // The animation now holds only a hash for its target, so the set has to be given the text
    // itself. Without it the rebuild would have no readable name for the node.
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->addNodeName("hips"));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->rebuild(true));
    EXPECT_EQ(1u, set->getSlotCount());
    const uint32_t hash = PAnimationBase::hashTargetName("hips");
    EXPECT_EQ(nullptr, PAnimationSet::getTargetText(walk, nullptr, hash)) << "not bound yet";
    // Binding is what ties the animation to a set that knows the names. The same lookup returned
    // null just before this call.
    PAnimationSetBinding* binding = set->getBinding(walk, nullptr);
    ASSERT_NE(nullptr, binding);
    EXPECT_EQ(1u, binding->m_runCount);
    EXPECT_STREQ("hips", PAnimationSet::getTargetText(walk, nullptr, hash));
    // A hash that belongs to no node of the bound set gives null, not some nearby name.
    EXPECT_EQ(nullptr, PAnimationSet::getTargetText(walk, nullptr, hash + 1));
    PAnimationBase::setHashedNames(false);
    // With the mode off the stored text is returned as it is, and the hash, which stands for hips,
    // is not consulted.
    EXPECT_STREQ("text", PAnimationSet::getTargetText(walk, "text", hash));
}

// Malformed sets fail their database's load cleanly.
TEST_F(AnimationSetTest, MalformedSetsFailTheLoad)
{
    // Each text breaks one rule of the set's format. The last mixes both kinds of entry and has
    // two entry elements where animationCount allows one.
    const char* const cases[] = {
        "<ANIMATIONSET id=\"s\" nodeCount=\"0\" />\n",            // no animationCount
        "<ANIMATIONSET id=\"s\" animationCount=\"1000000\" />\n", // more than the file holds
        "<ANIMATIONSET id=\"s\" animationCount=\"-1\" />\n",      // negative
        "<ANIMATIONSET id=\"s\" animationCount=\"1\" >\n<ANIMATIONREF />\n</ANIMATIONSET>\n", // no "animation"
        ("<ANIMATIONSET id=\"s\" version=\"1\" animationCount=\"1\" nodeCount=\"1\" >\n"
         "<SERIALIZABLEANIMATION type=\"1\" name=\"a#b\" />\n<ANIMATIONREF animation=\"x\" />\n</ANIMATIONSET>\n"),
    };
    // The null result means that the whole database is refused, not just the set in it.
    for (const char* set : cases)
        EXPECT_EQ(nullptr, load("bad.xml", bytesOf(AnimationTest::xmlFile(set)))) << set;
}

TEST_F(AnimationSetTest, TruncatedBinaryFilesFailTheLoad)
{
    PAnimationSet* set = make<PAnimationSet>("set");
    PAnimation* walk = makeAnimation("walk", {{"hips", "Rotation"}, {"spine", "Translation"}});
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->addAnimation(walk, nullptr, PStreamableAnimation::c_linked));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->rebuild(true));
    std::vector<char> bytes;
    ASSERT_EQ(PE_RESULT_NO_ERROR, save(m_database, true, &bytes));
    // The cuts start at 8 and move by 7, so they drift over the four-byte boundaries (8, 15, 22,
    // 29) and end inside fields as well as between them. The loop stops short of the full size,
    // which would load.
    for (size_t cut = 8; cut < bytes.size(); cut += 7)
    {
        // Each try gets a vector of exactly the cut length, so a read past the end leaves the
        // allocation instead of finding the rest of the file.
        std::vector<char> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
        EXPECT_EQ(nullptr, load("cut.pssg", part)) << cut << " of " << bytes.size();
    }
}

TEST_F(AnimationSetTest, UnusedNodeNamesAreReplacedByTheLastUsedOne)
{
    PAnimationSet* set = make<PAnimationSet>("set");
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->addAnimation(makeAnimation("walk", {{"b", "Rotation"}, {"d", "Rotation"}}),
                                                    nullptr, PStreamableAnimation::c_linked));
    for (const char* name : {"a", "b", "c", "d"})
        ASSERT_EQ(PE_RESULT_NO_ERROR, set->addNodeName(name));
    // Only b and d are targets. The unused a at index 0 is overwritten by d, the last used name, b
    // stays where it is, and c is dropped, which leaves d, b.
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->removeUnusedNodeNames());
    ASSERT_EQ(2u, set->getNodeCount());
    // Names can change places, so node indices taken before the clean-up must not be used after
    // it.
    EXPECT_STREQ("d", set->getNodeName(0));
    EXPECT_STREQ("b", set->getNodeName(1));
    // The lookup by name has to agree with the new order.
    EXPECT_EQ(1, set->indexOfNode("b"));
}

TEST_F(AnimationSetTest, CloneCopiesEntriesAndNamesAndRebuildsSlots)
{
    PAnimationSet* set = make<PAnimationSet>("set");
    PAnimation* walk = makeAnimation("walk", {{"hips", "Rotation"}});
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->addAnimation(walk, nullptr, PStreamableAnimation::c_linked));
    ASSERT_EQ(PE_RESULT_NO_ERROR, set->rebuild(true));
    // Starts as an error, so a clone that returns null without setting a result does not print as
    // a success.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    auto* copy = static_cast<PAnimationSet*>(set->clone(nullptr, &result));
    ASSERT_NE(nullptr, copy) << result;
    ASSERT_EQ(1u, copy->getAnimationCount());
    // The clone is shallow: both sets point at the same animation, and only the entry list and the
    // names are copied.
    EXPECT_EQ(walk, copy->getEntry(0)->m_animation);
    EXPECT_STREQ(set->getEntry(0)->m_name, copy->getEntry(0)->m_name);
    ASSERT_EQ(1u, copy->getNodeCount());
    EXPECT_STREQ("hips", copy->getNodeName(0));
    // The test never calls rebuild on the copy, so the slots must have been built by the clone
    // itself.
    EXPECT_EQ(1u, copy->getSlotCount());
    // Each set has its own binding on the animation's cache.
    EXPECT_NE(set->getBinding(walk, nullptr), copy->getBinding(walk, nullptr));
}

TEST_F(AnimationSetTest, CloneAnimationIntoAnotherSet)
{
    PAnimationSet* source = make<PAnimationSet>("source");
    PAnimation* walk = makeAnimation("walk", {{"hips", "Rotation"}, {"spine", "Rotation"}});
    ASSERT_EQ(PE_RESULT_NO_ERROR, source->addAnimation(walk, nullptr, PStreamableAnimation::c_linked));
    PAnimationSet* target = make<PAnimationSet>("target");
    // With spine already at index 0, the order of names at the end shows whether new ones are
    // appended or the list is built afresh.
    ASSERT_EQ(PE_RESULT_NO_ERROR, target->addNodeName("spine"));
    PDatabase* other = makeDatabase("other.pssg");

    // The second argument must be a set that has the animation as an entry. The target does not,
    // so the call returns null and adds nothing, as the entry count of 1 further down confirms.
    EXPECT_EQ(nullptr, target->cloneAnimationInto(walk, target, other)) << "not an entry of that set";
    auto* clone = static_cast<PAnimation*>(target->cloneAnimationInto(walk, source, other));
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(other, clone->getDatabase());
    ASSERT_EQ(2u, clone->getChannelCount());
    EXPECT_NE(walk->getChannelObject(0), clone->getChannelObject(0)) << "channels come along";
    // Channels are cloned into the new database with their animation. Sharing them would leave the
    // clone depending on the database it came from.
    EXPECT_EQ(other, clone->getChannelObject(0)->getDatabase());
    ASSERT_EQ(1u, target->getAnimationCount());
    // The target gets the clone as its entry, not the original, so the two sets no longer share
    // this animation.
    EXPECT_EQ(clone, target->getEntry(0)->m_animation);
    // Spine was known and is not added twice; hips, which only the source animation brought along,
    // goes to the end, so existing node indices stay valid.
    ASSERT_EQ(2u, target->getNodeCount());
    EXPECT_STREQ("spine", target->getNodeName(0));
    EXPECT_STREQ("hips", target->getNodeName(1));
}
} // namespace
