// wedStatsTest.cpp
// The statistics sets and the collector: exact-name lookup with case-blind
// ranking, tag masks, the collector's type naming and mask filter, the
// 32-tag limit, refreshing a view's sets by name, and the type-tested casts.
#include "engine/world/worldeditor/wedStats.h"

#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldeditor/wedStatsView.h"
#include "tests/engine/appli/PSampleApplicationTestSupport.h"
#include "wedStatsTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tarvel;

namespace
{
// Checks the name sets, the sample collector and the view refresh on objects that each test builds
// for itself. A set turns a name into its index in the list, samples carry such indexes, and the
// helper here turns an index back into text, giving "" for a null name because a std::string can't
// be built from null. The element types are registered once for the suite and removed after it, as
// the casts and type tests depend on them.
std::string nameAt(const wedStatsOrderedStringSet& set, uint32_t i)
{
    const char* name = set.m_list[i].m_name.c_str();
    return name != nullptr ? name : "";
}

class wedStatsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { wedStatsTestSupport::registerTypes(); }
    static void TearDownTestSuite() { wedStatsTestSupport::unregisterTypes(); }
};
} // namespace

TEST_F(wedStatsTest, NamesAreExactButRankedCaseBlind)
{
    wedStatsOrderedStringSet set;
    // Indexes follow the order of adding, and adding "apple" again below returns its old index 1.
    EXPECT_EQ(0u, set.findOrAdd("cherry"));
    EXPECT_EQ(1u, set.findOrAdd("apple"));
    EXPECT_EQ(2u, set.findOrAdd("Banana"));
    EXPECT_EQ(1u, set.findOrAdd("apple"));
    // Ranking moves no entry; it only writes each one's place into m_order, so indexes already
    // handed out stay valid. Lowercased, the order is apple 0, banana 1, cherry 2, whereas a
    // comparison by character code would put "Banana" first.
    set.rankByName();
    EXPECT_EQ(2u, set.m_list[0].m_order);
    EXPECT_EQ(0u, set.m_list[1].m_order);
    EXPECT_EQ(1u, set.m_list[2].m_order);
    EXPECT_STREQ("banana", set.m_list[2].m_lowerName.c_str());

    // Letter case makes a different name; find never adds.
    EXPECT_EQ(-1, set.find("Apple"));
    // Index 3 also proves that the failed find above added nothing.
    EXPECT_EQ(3u, set.findOrAdd("Apple"));
    EXPECT_EQ(4u, set.m_list.size());
    // A newly added entry starts with state 1.
    EXPECT_EQ(1, set.m_list[3].m_state);
}

TEST_F(wedStatsTest, TagMasks)
{
    struct Case
    {
        std::initializer_list<int32_t> modes;
        uint32_t accepted;
        uint32_t excluded;
    };
    // Bit i stands for the entry at index i. One mandatory tag narrows the accepted mask to
    // mandatory tags alone: in the third case bit 1 is merely included and drops out, leaving 0x4,
    // while excluded bit 0 goes to the other mask.
    const Case cases[] = {
        {{WED_STATS_TAG_INCLUDE, WED_STATS_TAG_INCLUDE}, 0x3, 0x0},
        {{WED_STATS_TAG_MANDATORY, WED_STATS_TAG_INCLUDE}, 0x1, 0x0},
        {{WED_STATS_TAG_EXCLUDE, WED_STATS_TAG_INCLUDE, WED_STATS_TAG_MANDATORY}, 0x4, 0x1},
        {{}, 0x0, 0x0},
    };
    for (const Case& c : cases)
    {
        wedStatsTagSet tags;
        // The current list size serves as the name ("0", "1", "2"), so each mode gets an entry of
        // its own.
        for (int32_t mode : c.modes)
            tags.m_list[tags.findOrAdd(std::to_string(tags.m_list.size()).c_str())].m_state = mode;
        // The filler values reveal a mask that is left unwritten; the empty set must still set
        // both to 0.
        uint32_t accepted = 0xDEAD;
        uint32_t excluded = 0xDEAD;
        tags.getMasks(accepted, excluded);
        EXPECT_EQ(c.accepted, accepted);
        EXPECT_EQ(c.excluded, excluded);
    }
}

TEST_F(wedStatsTest, CollectorFiltersByMasks)
{
    struct Case
    {
        uint32_t tagBits;
        int32_t include;
        int32_t exclude;
        bool kept;
    };
    // A sample is kept if its bits meet the include mask and miss the exclude mask; -1 has all
    // bits set. For 0x3 with masks 0x1 and 0x2, the first test passes (0x3 & 0x1 = 1) but the
    // second finds 0x2, so it is dropped.
    const Case cases[] = {
        {0x1, -1, 0, true},     {0x0, -1, 0, false}, // no tag: never accepted
        {0x3, 0x1, 0x2, false},                      // an excluded tag wins over an accepted one
        {0x2, 0x1, 0x0, false}, {0x1, 0, -1, false}, // the manager's "blocked" masks
    };
    for (const Case& c : cases)
    {
        wedStats stats;
        stats.setMasks(c.include, c.exclude);
        stats.addSample(nullptr, 0, WED_STATS_NO_INDEX, c.tagBits, 0, 5);
        EXPECT_EQ(c.kept ? 1u : 0u, stats.m_samples.size()) << c.tagBits;
    }
}

TEST_F(wedStatsTest, CollectorNamesTypesAfterTheObject)
{
    // The game names its objects' types.
    struct NamingGame final : AppTest::RecordingGame
    {
        const char* getGameObjectTypeName(void* gameObject) override
        {
            return gameObject != nullptr ? "Soldier" : nullptr;
        }
    } game;
    wedStats stats;
    wacEntity named(nullptr, "guard");
    // The override only tests for null, so the entity can serve as its own game object.
    named.attachGameObject(&named);
    PSSG::PObject plain(nullptr, "rock");

    stats.addSample(&named, WED_STATS_NO_INDEX, WED_STATS_NO_INDEX, 1, 0, 1);
    stats.addSample(&plain, WED_STATS_NO_INDEX, WED_STATS_NO_INDEX, 1, 0, 1);
    stats.addSample(nullptr, WED_STATS_NO_INDEX, WED_STATS_NO_INDEX, 1, 0, 1);
    // A given index is kept as it is.
    stats.addSample(&named, 7, WED_STATS_NO_INDEX, 1, 0, 1);
    ASSERT_EQ(4u, stats.m_samples.size());
    EXPECT_EQ("Soldier", nameAt(stats.m_types, stats.m_samples[0].m_key.m_typeIndex));
    // An object without a game object is filed under "XXX", and a sample without any object under
    // "NONE".
    EXPECT_EQ("XXX", nameAt(stats.m_types, stats.m_samples[1].m_key.m_typeIndex));
    EXPECT_EQ("NONE", nameAt(stats.m_types, stats.m_samples[2].m_key.m_typeIndex));
    // Index 7 lies beyond the three stored names, so it is compared directly; nameAt would read
    // past the list.
    EXPECT_EQ(7u, stats.m_samples[3].m_key.m_typeIndex);

    // Clearing keeps the storage and the names.
    stats.clearSamples();
    EXPECT_TRUE(stats.m_samples.empty());
    EXPECT_EQ(3u, stats.m_types.m_list.size());
}

TEST_F(wedStatsTest, TagBitsRunOutAfterThirtyTwoTags)
{
    wedStats stats;
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(1u << i, stats.getTagBit(("tag" + std::to_string(i)).c_str()));
    // Once 32 tags are stored, even "tag0", which got bit 1 in the loop, is answered with 0. A
    // sample with no tag bits never passes the collector's filter.
    EXPECT_EQ(0u, stats.getTagBit("tag0"));
    EXPECT_EQ(0u, stats.getTagBit("tag32"));
    EXPECT_EQ(32u, stats.m_tags.m_list.size());
}

TEST_F(wedStatsTest, RefreshKeepsTheViewsChoicesByName)
{
    wedStats stats;
    stats.getFieldIndex("hp");
    stats.getFieldIndex("mana");
    stats.getTagBit("boss");
    wedStatsView view;
    // The view starts with "old" at 0 and "mana" at 1, an order the refresh has to change.
    view.m_fields.findOrAdd("old");
    view.m_fields.m_list[view.m_fields.findOrAdd("mana")].m_state = 0;
    view.m_tags.m_list[view.m_tags.findOrAdd("boss")].m_state = WED_STATS_TAG_EXCLUDE;

    // The collector's fields come first in its own order, and names known only to the view follow.
    // "hp" is new and starts at 1, while "mana" keeps its 0 although its entry was rebuilt from
    // another set.
    wedStatsView::refreshFrom(view, stats);
    ASSERT_EQ(3u, view.m_fields.m_list.size());
    EXPECT_EQ("hp", nameAt(view.m_fields, 0));
    EXPECT_EQ(1, view.m_fields.m_list[0].m_state);
    EXPECT_EQ("mana", nameAt(view.m_fields, 1));
    EXPECT_EQ(0, view.m_fields.m_list[1].m_state);
    EXPECT_EQ("old", nameAt(view.m_fields, 2));
    ASSERT_EQ(1u, view.m_tags.m_list.size());
    EXPECT_EQ(WED_STATS_TAG_EXCLUDE, view.m_tags.m_list[0].m_state);
}

TEST_F(wedStatsTest, CastsTestTheElementType)
{
    wedStats stats;
    wedStatsView view;
    EXPECT_EQ(&view, wedStatsCastToView(&view));
    EXPECT_EQ(nullptr, wedStatsCastToView(&stats));
    EXPECT_EQ(nullptr, wedStatsCastToView(nullptr));
    EXPECT_EQ(&stats, wedStatsCastToBase(&stats));
    EXPECT_EQ(&view.m_types, wedStatsCastToOrderedStringSet(view.getTypes()));
    // The two set types don't pass for each other, though both offer findOrAdd and m_list.
    EXPECT_EQ(nullptr, wedStatsCastToOrderedStringSet(view.getTags()));
    EXPECT_EQ(&view.m_tags, wedStatsCastToTagSet(view.getTags()));
    // The type test also accepts ancestors, from the direct base up to PBase.
    EXPECT_TRUE(view.isTypeOf(&wedStatsBase::s_element));
    EXPECT_TRUE(view.isTypeOf(&PSSG::PBase::s_element));
}
