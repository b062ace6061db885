// PSSGAnimationSlotTableTest.cpp
#include "scenegraph/animation/PSSGAnimationSet.h"

#include "common/commoncore/tvHashedName.h"
#include "scenegraph/animation/PSSGAnimationKeyDataType.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using namespace PSSG;

// Follows animation data from type-and-node pairs to the lookups and blocks made from them.
// PAnimationSlotTable turns the pairs into sorted slots, or adopts slots that were loaded;
// buildIndex then adds an index that must not change the answers for a valid table.
// buildAnimationBinding uses a table to place channels, so the table has to be filled first. The
// remaining tests cover name splitting, hashing, name indexes and key comparison. Tests share the
// registered key types, which must exist before type() is called.
class AnimationSlotTableTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // "Rotation" is the probe for the whole built-in set. If it is already there, someone else
        // registered the types and this suite must leave them alone.
        s_ownKeyTypes = PAnimationKeyDataType::findByName("Rotation") == nullptr;
        if (s_ownKeyTypes)
        {
            ASSERT_EQ(PE_RESULT_NO_ERROR, PAnimationKeyDataType::registerBuiltInTypes());
        }
    }
    static void TearDownTestSuite()
    {
        // Unregistering types this suite did not register would take them away from whoever did.
        if (s_ownKeyTypes)
            PAnimationKeyDataType::unregisterBuiltInTypes();
    }
    static const PAnimationKeyDataType* type(const char* name) { return PAnimationKeyDataType::findByName(name); }

    // A PMalloc'd copy of slots, as a loader hands it over.
    static PAnimationSlot* copyOf(const std::vector<PAnimationSlot>& slots)
    {
        // An empty list still asks for one element, so the request is never for zero bytes. The
        // tests do not free the copy; it passes to adoptLoaded.
        auto* copy = static_cast<PAnimationSlot*>(PMalloc(sizeof(PAnimationSlot) * (slots.empty() ? 1 : slots.size())));
        if (!slots.empty())
            std::memcpy(copy, slots.data(), sizeof(PAnimationSlot) * slots.size());
        return copy;
    }

    static inline bool s_ownKeyTypes = false;
};

// Nodes: 0 hips, 1 spine. Two animations: hips rotation + translation, spine
// rotation; a third that repeats a pair adds nothing.
TEST_F(AnimationSlotTableTest, SlotsOnePerKeyTypeAndNodeSortedWithNodeCentricReIndex)
{
    const PAnimationKeyDataType* rotation = type("Rotation");
    const PAnimationKeyDataType* translation = type("Translation");
    ASSERT_NE(nullptr, rotation);
    ASSERT_NE(nullptr, translation);
    // Translation comes before rotation here on purpose: the table has to do the sorting. Only the
    // first three entries can become slots.
    std::vector<PAnimationSlotUse> uses = {
        {translation, 0}, {rotation, 0},                 // first animation
        {rotation, 1},                                   // second
        {nullptr, 0},     {rotation, -1}, {rotation, 7}, // no type, no node, node out of range
    };
    PAnimationSlotTable table;
    ASSERT_EQ(PE_RESULT_NO_ERROR, table.rebuild(uses.data(), uint32_t(uses.size()), 2));
    ASSERT_EQ(3u, table.getCount());
    const PAnimationSlot* slots = table.getSlots();
    EXPECT_EQ(rotation, slots[0].m_keyType);
    EXPECT_EQ(0u, slots[0].m_nodeIndex);
    EXPECT_EQ(rotation, slots[1].m_keyType);
    EXPECT_EQ(1u, slots[1].m_nodeIndex);
    EXPECT_EQ(translation, slots[2].m_keyType);
    EXPECT_EQ(0u, slots[2].m_nodeIndex);
    EXPECT_EQ(translation->getFlags(), slots[2].m_flags);
    // Grouped by node: hips has slots 0 and 2, spine slot 1.
    EXPECT_EQ(0u, slots[0].m_nodeCentricReIndex);
    // Slots 0, 1, 2 belong to nodes 0, 1, 0. Taking them as 0, 2, 1 gives nodes 0, 0, 1, so the
    // re-index swaps the last two.
    EXPECT_EQ(2u, slots[1].m_nodeCentricReIndex);
    EXPECT_EQ(1u, slots[2].m_nodeCentricReIndex);
    EXPECT_TRUE(PAnimationSlotTable::isConsistent(slots, 3, 2));

    // The pass without an index has to come first, since buildIndex leaves the table indexed for
    // the rest of the test. Both passes expect the same slots, and -1 for a pair that is absent or
    // has no type.
    for (bool indexed : {false, true})
    {
        if (indexed)
        {
            ASSERT_EQ(PE_RESULT_NO_ERROR, table.buildIndex());
        }
        EXPECT_EQ(0, table.findSlot(rotation, 0)) << indexed;
        EXPECT_EQ(1, table.findSlot(rotation, 1)) << indexed;
        EXPECT_EQ(2, table.findSlot(translation, 0)) << indexed;
        EXPECT_EQ(-1, table.findSlot(translation, 1)) << indexed;
        EXPECT_EQ(-1, table.findSlot(nullptr, 0)) << indexed;
    }

    // This pair is already in the list, so the count stays at 3. The table still carries the index
    // from the loop above, which makes the hasIndex check below meaningful.
    uses.push_back({rotation, 1});
    ASSERT_EQ(PE_RESULT_NO_ERROR, table.rebuild(uses.data(), uint32_t(uses.size()), 2));
    EXPECT_EQ(3u, table.getCount());
    EXPECT_FALSE(table.hasIndex()) << "a rebuilt table drops its stale index";
}

// A table read from a file is kept only when later lookups can trust it.
TEST_F(AnimationSlotTableTest, LoadedTableThatWouldMisleadLookupsIsThrownAway)
{
    const PAnimationKeyDataType* rotation = type("Rotation");
    const PAnimationKeyDataType* translation = type("Translation");
    const std::vector<PAnimationSlot> good = {
        {rotation, 0, 1, 0, 0}, {rotation, 1, 1, 2, 0}, {translation, 0, 4, 1, 0}};
    struct Case
    {
        const char* what;
        std::vector<PAnimationSlot> slots;
        uint32_t nodeCount;
        bool kept;
    };
    // The edits below pick rows by position, so a row added in the middle would shift them. Two
    // bad rows need no edit: a node count of 1 puts node 1 out of range, and the last row lists
    // translation ahead of rotation.
    std::vector<Case> cases = {
        {"good", good, 2, true},
        {"empty", {}, 0, true},
        {"null key type", good, 2, false},
        {"node beyond the names", good, 1, false},
        {"re-index out of range", good, 2, false},
        {"re-index twice the same slot", good, 2, false},
        {"re-index not grouped by node", good, 2, false},
        {"keys not ascending", {good[2], good[0], good[1]}, 2, false},
    };
    cases[2].slots[1].m_keyType = nullptr;
    // With three slots the valid values are 0 to 2, so 3 is the first one out of range.
    cases[4].slots[0].m_nodeCentricReIndex = 3;
    // The re-index becomes 0, 0, 1: slot 0 appears twice and slot 2 never.
    cases[5].slots[1].m_nodeCentricReIndex = 0;
    // 1, 0, 2 still names each slot once, but it visits nodes 1, 0, 0 where ascending order needs
    // 0, 0, 1.
    cases[6].slots[0].m_nodeCentricReIndex = 1;
    cases[6].slots[1].m_nodeCentricReIndex = 0;
    cases[6].slots[2].m_nodeCentricReIndex = 2;
    for (const Case& c : cases)
    {
        PAnimationSlotTable table;
        EXPECT_EQ(c.kept, table.adoptLoaded(copyOf(c.slots), uint32_t(c.slots.size()), c.nodeCount)) << c.what;
        // A rejected table ends up empty, while the "empty" row is kept and has no slots either.
        // Only the return value tells the two apart.
        EXPECT_EQ(c.kept ? c.slots.size() : 0u, table.getCount()) << c.what;
        // Whatever came in, lookups stay safe.
        EXPECT_EQ(c.kept && !c.slots.empty() ? 0 : -1, table.findSlot(rotation, 0)) << c.what;
        // Building an index must also succeed on an empty table. The lookup is then repeated
        // because it may now go through the index.
        ASSERT_EQ(PE_RESULT_NO_ERROR, table.buildIndex());
        EXPECT_EQ(c.kept && !c.slots.empty() ? 0 : -1, table.findSlot(rotation, 0)) << c.what;
    }
}

// Keys of real channels come from 16-byte aligned blocks.
struct alignas(16) Keys
{
    // With the struct on a 16-byte boundary, m_words[1] lies 4 bytes past one; a later test uses
    // that as a misaligned key pointer.
    float m_words[16] = {};
};

TEST_F(AnimationSlotTableTest, BindingBlockLayout)
{
    const PAnimationKeyDataType* rotation = type("Rotation");
    const PAnimationKeyDataType* translation = type("Translation");
    const PAnimationSlotUse uses[] = {{rotation, 0}, {translation, 0}, {rotation, 1}};
    PAnimationSlotTable table;
    ASSERT_EQ(PE_RESULT_NO_ERROR, table.rebuild(uses, 3, 2));
    ASSERT_EQ(PE_RESULT_NO_ERROR, table.buildIndex());

    Keys times[4];
    Keys values[4];
    // Listed out of slot order, with one entry to be dropped, so that the records show both the
    // sorting and the mapping back to this array.
    const PAnimationBindingChannel channels[] = {
        {translation, 0, 3, &times[0], &values[0]}, // slot 2
        {rotation, 1, 2, &times[1], &values[1]},    // slot 1
        {rotation, -1, 2, &times[2], &values[2]},   // target not a node: left out
        {rotation, 0, 4, &times[3], &values[3]},    // slot 0
    };
    const PAnimationBindingChannel constants[] = {{rotation, 1, 0, nullptr, &values[0]}};
    // Not a real PAnimationSet, only an address to recognise in the binding, so building must not
    // read through it.
    auto* set = reinterpret_cast<PAnimationSet*>(&times[0]);
    PAnimationBindingScratch scratch;
    PAnimationSetBinding* binding = buildAnimationBinding(table, set, channels, 4, constants, 1, &scratch);
    ASSERT_NE(nullptr, binding);
    EXPECT_EQ(set, binding->m_set);
    EXPECT_EQ(nullptr, binding->m_next);
    EXPECT_EQ(3u, binding->m_channelCount);
    EXPECT_EQ(1u, binding->m_constantCount);
    // In slot order the placed channels are rotation, rotation, translation; neighbours of one key
    // type form a run, which makes two.
    EXPECT_EQ(2u, binding->m_runCount);
    EXPECT_EQ(3, binding->m_moveTrackTranslationType);
    EXPECT_EQ(-1, binding->m_moveTrackTranslationIndex);
    EXPECT_EQ(3, binding->m_moveTrackRotationType);
    EXPECT_EQ(-1, binding->m_moveTrackRotationIndex);
    EXPECT_EQ(0u, binding->m_recordOffset % 16);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(binding) % 16);
    EXPECT_GE(getAnimationBindingSize(3, 1, 2), binding->m_recordOffset + 3 * sizeof(PAnimationSetBindingRecord));
    // At least 24 bytes lie between the header and the records: 4 for each of three channels, 4
    // for the constant and 8 for the run lengths.
    EXPECT_GE(binding->m_recordOffset, sizeof(PAnimationSetBinding) + 4 * 3 + 4 * 1 + 2 * 4);

    const uint16_t expectedSlots[] = {0, 1, 2};
    // Indices refer to the caller's array with the dropped entry still counted, so the last
    // channel stays 3 and is not renumbered to 2.
    const uint16_t expectedChannels[] = {3, 1, 0};
    // The top 8 bits hold the floats per key and the low 24 bits the key count. Channel 0, a
    // translation with 3 keys, gives 3 << 24 | 3.
    const uint32_t expectedWidthAndCount[] = {4u << 24 | 4, 4u << 24 | 2, 3u << 24 | 3};
    const PAnimationSetBindingRecord* records = getBindingRecords(binding);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(expectedSlots[i], binding->getChannelSlot(i)) << i;
        EXPECT_EQ(expectedChannels[i], records[i].m_channelIndex) << i;
        EXPECT_EQ(expectedWidthAndCount[i], records[i].m_widthAndCount) << i;
        // Records point at the caller's time keys and do not copy them, so the keys must outlive
        // the binding.
        EXPECT_EQ(&times[expectedChannels[i] == 3 ? 3 : expectedChannels[i]], records[i].m_timeKeys) << i;
    }
    // The constant shares slot 1 with an animated channel; both are kept. Its index is its place
    // in the constants array.
    EXPECT_EQ(1u, binding->getConstantSlot(0));
    EXPECT_EQ(0u, binding->getConstantIndex(0));
    // Two rotations, then one translation, then the closing 0.
    EXPECT_EQ(2u, binding->getRunLength(0));
    EXPECT_EQ(1u, binding->getRunLength(1));
    EXPECT_EQ(0u, binding->getRunLength(2));
    binding->destroy();

    // The same build without a scratch buffer gives the same block.
    binding = buildAnimationBinding(table, set, channels, 4, constants, 1, nullptr);
    ASSERT_NE(nullptr, binding);
    EXPECT_EQ(2u, binding->m_runCount);
    binding->destroy();
}

// A channel without a target node is merely left out, as the layout test shows. A missing slot or
// misaligned keys instead cost the whole block its runs, so a caller has to check m_runCount as
// well as the pointer.
TEST_F(AnimationSlotTableTest, BindingThatCannotPlaceEverythingHasNoRuns)
{
    const PAnimationKeyDataType* rotation = type("Rotation");
    const PAnimationKeyDataType* translation = type("Translation");
    // The table knows only rotation on node 0, so any translation lacks a slot.
    const PAnimationSlotUse uses[] = {{rotation, 0}};
    PAnimationSlotTable table;
    ASSERT_EQ(PE_RESULT_NO_ERROR, table.rebuild(uses, 1, 1));
    Keys keys[2];
    const PAnimationBindingChannel placed = {rotation, 0, 1, &keys[0], &keys[1]};
    const PAnimationBindingChannel misaligned = {rotation, 0, 1, &keys[0].m_words[1], &keys[1]};
    const PAnimationBindingChannel noSlot = {translation, 0, 1, &keys[0], &keys[1]};
    const PAnimationBindingChannel constantNoSlot = {translation, 0, 0, nullptr, &keys[1]};
    struct Case
    {
        const char* what;
        const PAnimationBindingChannel* channel;
        const PAnimationBindingChannel* constant;
    };
    // The constant row uses a channel that can be placed, so the constant alone must be what
    // removes the runs.
    const Case cases[] = {
        {"channel without a slot", &noSlot, nullptr},
        {"keys off a 16-byte boundary", &misaligned, nullptr},
        {"constant without a slot", &placed, &constantNoSlot},
    };
    for (const Case& c : cases)
    {
        PAnimationSetBinding* binding =
            buildAnimationBinding(table, nullptr, c.channel, 1, c.constant, c.constant != nullptr ? 1 : 0, nullptr);
        ASSERT_NE(nullptr, binding) << c.what << ": the block is still returned";
        EXPECT_EQ(0u, binding->m_runCount) << c.what;
        binding->destroy();
    }

    // Nothing to bind still yields a block, which the caller must destroy like any other.
    PAnimationSetBinding* empty = buildAnimationBinding(table, nullptr, nullptr, 0, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0u, empty->m_channelCount);
    EXPECT_EQ(0u, empty->m_runCount);
    empty->destroy();
}

TEST_F(AnimationSlotTableTest, EntryNameParts)
{
    EXPECT_STREQ("walk", getAnimationNamePart("db#walk"));
    // The split is at the first '#'; later ones belong to the animation name.
    EXPECT_STREQ("a#b", getAnimationNamePart("db#a#b"));
    EXPECT_STREQ("walk", getAnimationNamePart("walk"));
    EXPECT_EQ(nullptr, getAnimationNamePart(nullptr));

    struct Case
    {
        const char* entry;
        const char* database;
        bool matches;
    };
    // The part before '#' sets how many characters are compared, ignoring case. "anims" compares
    // five, so "animsX" matches, while "anim" ends too early.
    const Case cases[] = {
        {"anims#run", "ANIMS", true}, {"anims#run", "animsX", true}, // only the entry's part length counts
        {"anims#run", "anim", false}, {"anims#run", "other", false}, {"anims", "Anims", true}, // no '#': the whole name
        {nullptr, "anims", false},    {"anims#run", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.matches, animationEntryMatchesDatabase(c.entry, c.database))
            << (c.entry ? c.entry : "null") << " / " << (c.database ? c.database : "null");
}

// The hash starts at 1973, and each character multiplies it by 33 and adds its code: "w" gives
// 65109 + 119 = 65228.
TEST_F(AnimationSlotTableTest, AnimationNameHashSeesAllEightBits)
{
    // The core name hash keeps only 5 bits and folds case; this one does not.
    EXPECT_EQ(1973u * 33u + 'w', hashAnimationName("w"));
    EXPECT_NE(hashAnimationName("walk"), hashAnimationName("Walk"));
    // The second argument limits the characters hashed, so four of "walking" hash as "walk".
    EXPECT_EQ(hashAnimationName("walk"), hashAnimationName("walking", 4));
}

TEST_F(AnimationSlotTableTest, IndexOfNameLooseWithoutIndexExactWithIt)
{
    // "Aa" and "B@" share a hash: 65 * 33 + 97 == 66 * 33 + 64.
    ASSERT_EQ(hashAnimationName("Aa"), hashAnimationName("B@"));
    const char* names[] = {"walk", nullptr, "B@", "Aa"};
    PAnimationNameIndex index;
    // Not built (a set of one entry): case ignored, no further characters.
    EXPECT_EQ(0, index.find(names, 1, "Walk", 0));
    // A length of 4 cuts the query to "WALK"; 0 takes the whole string, so "wal" and "walks" both
    // miss below.
    EXPECT_EQ(0, index.find(names, 1, "WALKING", 4));
    EXPECT_EQ(-1, index.find(names, 1, "wal", 0));
    EXPECT_EQ(-1, index.find(names, 1, "walks", 0));

    // From here case counts: "Walk" was found before the build and is not afterwards. The null
    // name must be skipped, without shifting the positions of those after it.
    ASSERT_EQ(PE_RESULT_NO_ERROR, index.build(names, 4));
    EXPECT_EQ(0, index.find(names, 4, "walk", 0));
    EXPECT_EQ(-1, index.find(names, 4, "Walk", 0));
    EXPECT_EQ(3, index.find(names, 4, "Aa", 0)) << "a shared hash is told apart by the bytes";
    EXPECT_EQ(2, index.find(names, 4, "B@", 0));
    EXPECT_EQ(-1, index.find(names, 4, "Ab", 0));
    EXPECT_EQ(-1, index.find(names, 4, nullptr, 0));
}

TEST_F(AnimationSlotTableTest, NodeNameIndex)
{
    // "Hips" and "hips" share the core name hash (it folds case).
    const char* names[] = {"hips", "spine", "Hips", nullptr};
    PAnimationNodeNameIndex index;
    for (bool built : {false, true})
    {
        if (built)
        {
            // With false, names are still compared after the hash, which keeps "hips" and "Hips"
            // apart.
            ASSERT_EQ(PE_RESULT_NO_ERROR, index.build(names, 4, false));
        }
        EXPECT_EQ(0, index.find(names, 4, "hips")) << built;
        EXPECT_EQ(2, index.find(names, 4, "Hips")) << built;
        EXPECT_EQ(1, index.find(names, 4, "spine")) << built;
        EXPECT_EQ(-1, index.find(names, 4, "head")) << built;
        EXPECT_EQ(1, index.findHash(names, 4, CommonCore::tvNameHash("spine"))) << built;
    }
    // Keyed by the hash alone, the first node of that hash answers.
    ASSERT_EQ(PE_RESULT_NO_ERROR, index.build(names, 4, true));
    // No node is spelled this way; it is found because its hash equals that of nodes 0 and 2.
    EXPECT_EQ(0, index.find(names, 4, "HIPS"));
}

TEST_F(AnimationSlotTableTest, KeysCompareAsFloats)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float a[] = {1.0f, 0.0f, 2.0f};
    const float b[] = {1.0f, -0.0f, 2.0f};
    const float c[] = {1.0f, nan, 2.0f};
    // The zeros differ in their bits yet compare equal, so a memcmp would fail here.
    EXPECT_TRUE(animationKeysEqual(a, b, 3));
    // NaN is unequal even to itself, so a shortcut for identical pointers would give the wrong
    // answer.
    EXPECT_FALSE(animationKeysEqual(c, c, 3));
    EXPECT_FALSE(animationKeysEqual(a, c, 3));
    // Only the first key is compared, so the NaN after it is not reached.
    EXPECT_TRUE(animationKeysEqual(a, c, 1));
}

} // namespace
