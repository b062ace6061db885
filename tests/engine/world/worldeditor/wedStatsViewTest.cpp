// wedStatsViewTest.cpp
// Statistics views end to end: samples grouped into levels and drawn as
// report lines (labels, counts, totals, header), filtering that leaves
// nothing, presets, budget colours, field rows with budget percentages,
// scrolling, forgetting deleted objects, the "Sort" enumeration and filling
// from the statistics library.
#include "engine/world/worldeditor/wedStatsView.h"

#include "engine/display/displayinterface/dinTextManager.h"
#include "engine/world/worldeditor/wedLibStats.h"
#include "engine/world/worldeditor/wedStats.h"
#include "wedStatsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
constexpr int32_t c_lineHeight = 10;

struct Line
{
    std::string text;
    float x;
    float y;
    float colour[4];
};

std::vector<Line> linesOf(const dinTextPrinter& printer)
{
    std::vector<Line> lines;
    for (const dinTextItem& item : printer.getItems())
        lines.push_back({item.m_text.c_str(),
                         item.m_x,
                         item.m_y,
                         {item.m_colour[0], item.m_colour[1], item.m_colour[2], item.m_colour[3]}});
    return lines;
}

std::vector<std::string> textsOf(const dinTextPrinter& printer)
{
    std::vector<std::string> texts;
    for (const Line& line : linesOf(printer))
        texts.push_back(line.text);
    return texts;
}

std::string padded(const char* number) { return std::string(10 - std::string(number).size(), ' ') + number; }

wedLibStatsBudgetRange band(uint32_t min, uint32_t max, std::initializer_list<float> atMin,
                            std::initializer_list<float> atMax)
{
    wedLibStatsBudgetRange range;
    range.m_min = min;
    range.m_max = max;
    std::copy(atMin.begin(), atMin.end(), range.m_colorMin);
    std::copy(atMax.begin(), atMax.end(), range.m_colorMax);
    return range;
}

class wedStatsViewTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { wedStatsTestSupport::registerTypes(); }
    static void TearDownTestSuite() { wedStatsTestSupport::unregisterTypes(); }
    void TearDown() override { wedLibStats::s_setLoaded(nullptr); }

    // Two objects of type A with an "hp" and a "mana" sample each, one of
    // type B with an "hp" sample.
    void collectThreeObjects()
    {
        m_hp = m_stats.getFieldIndex("hp");
        m_mana = m_stats.getFieldIndex("mana");
        const uint32_t tag = m_stats.getTagBit("npc");
        const uint32_t a = m_stats.getTypeIndex("A");
        const uint32_t b = m_stats.getTypeIndex("B");
        m_stats.addSample(&m_a1, a, WED_STATS_NO_INDEX, tag, m_hp, 10);
        m_stats.addSample(&m_a1, a, WED_STATS_NO_INDEX, tag, m_mana, 1);
        m_stats.addSample(&m_a2, a, WED_STATS_NO_INDEX, tag, m_hp, 20);
        m_stats.addSample(&m_a2, a, WED_STATS_NO_INDEX, tag, m_mana, 2);
        m_stats.addSample(&m_b1, b, WED_STATS_NO_INDEX, tag, m_hp, 1000);
    }
    void addTotalTypeObjectLevels()
    {
        m_view.addLevel(WED_STATS_KIND_TOTAL, WED_STATS_ASCENDING, 0);
        m_view.addLevel(WED_STATS_KIND_TYPE, WED_STATS_ASCENDING, 0);
        m_view.addLevel(WED_STATS_KIND_OBJECT, WED_STATS_ASCENDING, 1);
        m_view.addLevel(WED_STATS_KIND_SAMPLE, WED_STATS_ASCENDING, 1);
    }
    std::vector<std::string> draw(int32_t firstLine = 0, int32_t lastLine = 100)
    {
        m_printer.clearFrame();
        int32_t y = 0;
        int32_t line = firstLine;
        m_view.drawReport(&m_printer, 0, y, line, 0, lastLine, WED_STATS_NO_INDEX);
        return textsOf(m_printer);
    }

    PSSG::PObject m_a1{nullptr, "a1"};
    PSSG::PObject m_a2{nullptr, "a2"};
    PSSG::PObject m_b1{nullptr, "b1"};
    uint32_t m_hp = 0;
    uint32_t m_mana = 0;
    wedStats m_stats;
    wedStatsView m_view;
    dinTextPrinter m_printer{c_lineHeight};
};
} // namespace

TEST_F(wedStatsViewTest, GroupsSamplesIntoCountedRows)
{
    collectThreeObjects();
    addTotalTypeObjectLevels();
    m_view.rebuild(m_stats, -1);

    ASSERT_EQ(4u, m_view.m_groups.size());
    const wedStatsRowEntry& total = m_view.m_groups[0].m_entries[0];
    EXPECT_EQ(3u, total.m_count);
    EXPECT_EQ(1030u, total.getTotal(m_hp));
    EXPECT_EQ(3u, total.getTotal(m_mana));
    ASSERT_EQ(2u, m_view.m_groups[1].m_entries.size());
    const wedStatsRowEntry& typeA = m_view.m_groups[1].m_entries[0];
    EXPECT_EQ(2u, typeA.m_count);
    EXPECT_EQ(30u, typeA.getTotal(m_hp));
    EXPECT_EQ(0u, typeA.m_firstChild);
    EXPECT_EQ(1u, typeA.m_lastChild);
    EXPECT_EQ(3u, m_view.m_groups[2].m_entries.size());
    EXPECT_EQ(5u, m_view.m_groups[3].m_entries.size());

    // Header, then each row's numbers before its label; objects of one type
    // are ordered by address, so compare them as a set.
    const std::vector<std::string> texts = draw();
    const std::vector<std::string> expected = {"hp",
                                               "mana", // header
                                               padded("1 030"),
                                               padded("3"),
                                               "TOTAL - 3", // all objects
                                               padded("30"),
                                               padded("3"),
                                               "A - 2", // type A
                                               "",
                                               "",
                                               "", // its two objects (below)
                                               "",
                                               "",
                                               "", //
                                               padded("1 000"),
                                               "B", // type B, one object
                                               padded("1 000"),
                                               "b1"};
    ASSERT_EQ(expected.size(), texts.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        if (!expected[i].empty())
        {
            EXPECT_EQ(expected[i], texts[i]) << i;
        }
    }
    const std::string first = texts[10];
    const std::string second = texts[13];
    EXPECT_TRUE((first == "a1" && second == "a2") || (first == "a2" && second == "a1"));

    // Depth indents the labels; the header takes two lines and each level
    // of children is framed by 5-unit gaps.
    const std::vector<Line> lines = linesOf(m_printer);
    EXPECT_EQ(350.0f, lines[0].x);
    EXPECT_EQ(470.0f, lines[1].x);
    EXPECT_EQ(0.0f, lines[4].x);
    EXPECT_EQ(20.0f, lines[4].y);
    EXPECT_EQ(10.0f, lines[7].x);
    EXPECT_EQ(35.0f, lines[7].y);
    EXPECT_EQ(20.0f, lines[10].x);
    EXPECT_EQ(50.0f, lines[10].y);
}

TEST_F(wedStatsViewTest, NothingPassingLeavesABareTotal)
{
    collectThreeObjects();
    // Hiding every type filters all samples out.
    m_view.m_types.findOrAdd("A");
    m_view.m_types.findOrAdd("B");
    m_view.m_types.m_list[0].m_state = 0;
    m_view.m_types.m_list[1].m_state = 0;
    addTotalTypeObjectLevels();
    m_view.rebuild(m_stats, -1);
    EXPECT_EQ((std::vector<std::string>{"hp", "mana", "TOTAL"}), draw());

    // Field rows without totals draw nothing, not even a header.
    m_view.m_levels.resize(0);
    m_view.addLevel(WED_STATS_KIND_FIELD, WED_STATS_ASCENDING, 0);
    m_view.addLevel(WED_STATS_KIND_SAMPLE, WED_STATS_ASCENDING, 1);
    m_view.rebuild(m_stats, -1);
    EXPECT_TRUE(draw().empty());

    // No sample at all: no groups, the header alone.
    wedStats empty;
    wedStatsView view;
    view.addLevel(WED_STATS_KIND_TOTAL, WED_STATS_ASCENDING, 0);
    view.m_fields.findOrAdd("hp");
    view.rebuild(empty, -1);
    EXPECT_TRUE(view.m_groups.empty());
    int32_t y = 0;
    int32_t line = 0;
    view.drawReport(&m_printer, 0, y, line, 0, 100, WED_STATS_NO_INDEX);
    EXPECT_EQ((std::vector<std::string>{"hp"}), textsOf(m_printer));
}

TEST_F(wedStatsViewTest, MandatoryAndExcludedTagsFilterRows)
{
    const uint32_t hp = m_stats.getFieldIndex("hp");
    const uint32_t boss = m_stats.getTagBit("boss");
    const uint32_t npc = m_stats.getTagBit("npc");
    m_stats.addSample(&m_a1, 0, WED_STATS_NO_INDEX, boss | npc, hp, 1);
    m_stats.addSample(&m_a2, 0, WED_STATS_NO_INDEX, npc, hp, 2);
    m_stats.getTypeIndex("A");
    m_view.addLevel(WED_STATS_KIND_TOTAL, WED_STATS_ASCENDING, 0);
    m_view.addLevel(WED_STATS_KIND_SAMPLE, WED_STATS_ASCENDING, 1);

    struct Case
    {
        int32_t bossMode;
        int32_t npcMode;
        uint32_t total;
    };
    const Case cases[] = {
        {WED_STATS_TAG_INCLUDE, WED_STATS_TAG_INCLUDE, 3},
        {WED_STATS_TAG_MANDATORY, WED_STATS_TAG_INCLUDE, 1},
        {WED_STATS_TAG_EXCLUDE, WED_STATS_TAG_MANDATORY, 2},
    };
    for (const Case& c : cases)
    {
        m_view.m_tags.m_list.resize(0);
        m_view.m_tags.m_list[m_view.m_tags.findOrAdd("boss")].m_state = c.bossMode;
        m_view.m_tags.m_list[m_view.m_tags.findOrAdd("npc")].m_state = c.npcMode;
        m_view.rebuild(m_stats, -1);
        EXPECT_EQ(c.total, m_view.m_groups[0].m_entries[0].getTotal(hp)) << c.bossMode << c.npcMode;
    }
}

TEST_F(wedStatsViewTest, PresetShowsOneFieldAndSortsByIt)
{
    wedLibStats library;
    library.m_presets.push_back("mana");
    library.m_presets.push_back("missing");
    wedLibStats::s_setLoaded(&library);
    collectThreeObjects();
    m_view.addLevel(WED_STATS_KIND_TOTAL, WED_STATS_ASCENDING, 0);
    m_view.addLevel(WED_STATS_KIND_OBJECT, WED_STATS_ASCENDING, 1);
    m_view.addLevel(WED_STATS_KIND_SAMPLE, WED_STATS_ASCENDING, 1);
    m_view.addSortKey(WED_STATS_KIND_FIELD_TOTAL, WED_STATS_DESCENDING, -1);

    m_view.rebuild(m_stats, 0);
    EXPECT_EQ(0, m_view.m_selectedPreset);
    EXPECT_EQ(int64_t(m_mana), m_view.m_sortKeys[0].m_field);
    // Objects by their mana, descending; b1 has no mana sample left.
    EXPECT_EQ((std::vector<std::string>{"mana", padded("3"), "TOTAL - 2", padded("2"), "a2", padded("1"), "a1"}),
              draw());

    // An unknown preset and -1 both show every field and sort by none.
    for (int32_t preset : {1, -1})
    {
        m_view.rebuild(m_stats, preset);
        EXPECT_EQ(-1, m_view.m_sortKeys[0].m_field);
        EXPECT_EQ(1, m_view.m_fields.m_list[m_hp].m_state);
        EXPECT_EQ(1, m_view.m_fields.m_list[m_mana].m_state);
    }
}

TEST_F(wedStatsViewTest, BudgetColours)
{
    wedLibStats library;
    wedLibStatsField& field = library.m_fields.push_back(wedLibStatsField());
    field.m_name = "hp";
    field.m_hasBudget = true;
    field.m_budget.m_ranges.push_back(band(0, 100, {0, 255, 0, 255}, {254, 255, 0, 255}));
    field.m_budget.m_ranges.push_back(band(200, 300, {255, 0, 0, 255}, {128, 0, 0, 255}));
    wedLibStats::s_setLoaded(&library);
    wedStatsView::fillFromLibrary(m_view, nullptr);
    m_view.m_fields.findOrAdd("plain");

    struct Case
    {
        uint32_t field;
        uint32_t value;
        float rgb[3];
    };
    const Case cases[] = {
        {0, 0, {0, 255, 0}},      // at a band's min: its min colour
        {0, 50, {127, 255, 0}},   // inside: blended, truncated
        {0, 150, {254, 127, 0}},  // between: upper min towards lower max
        {0, 100, {255, 0, 0}},    // at a max: only the band above counts
        {0, 400, {128, 0, 0}},    // above every band: the top's max colour
        {1, 50, {200, 200, 200}}, // no budget
        {9, 50, {200, 200, 200}}, // outside the set
    };
    for (const Case& c : cases)
    {
        float colour[4];
        m_view.getBudgetColour(c.field, c.value, colour);
        EXPECT_FLOAT_EQ(c.rgb[0] / 255.0f, colour[0]) << c.value;
        EXPECT_FLOAT_EQ(c.rgb[1] / 255.0f, colour[1]) << c.value;
        EXPECT_FLOAT_EQ(c.rgb[2] / 255.0f, colour[2]) << c.value;
        EXPECT_FLOAT_EQ(1.0f, colour[3]);
    }
}

TEST_F(wedStatsViewTest, FieldRowsShowBudgetShare)
{
    wedLibStats library;
    for (const char* name : {"hp", "mana", "gold"})
    {
        wedLibStatsField& field = library.m_fields.push_back(wedLibStatsField());
        field.m_name = name;
    }
    library.m_fields[0].m_displayName = "Health";
    library.m_fields[0].m_hasBudget = true;
    library.m_fields[0].m_budget.m_max = 2000;
    // A budget of 0 must not divide by zero: the maximum is shown alone.
    library.m_fields[1].m_hasBudget = true;
    library.m_fields[1].m_budget.m_max = 0;
    wedLibStats::s_setLoaded(&library);
    wedStatsView::fillFromLibrary(m_stats, nullptr);
    collectThreeObjects();
    m_stats.addSample(&m_b1, 1, WED_STATS_NO_INDEX, 1, m_stats.getFieldIndex("gold"), 7);

    // Totals wrap at 32 bits and stay positive in the report.
    m_stats.addSample(&m_b1, 1, WED_STATS_NO_INDEX, 1, m_stats.getFieldIndex("big"), 0xFFFFFFFFu);
    m_view.addLevel(WED_STATS_KIND_FIELD, WED_STATS_ASCENDING, 1);
    m_view.addLevel(WED_STATS_KIND_SAMPLE, WED_STATS_ASCENDING, 1);
    m_view.rebuild(m_stats, -1);
    const std::vector<std::string> texts = draw();
    // A field row counts its samples' objects as one; fields without a
    // display name have an empty label, which queues no text.
    EXPECT_EQ((std::vector<std::string>{padded("1 030"), padded("2 000") + " (52%)", "Health", padded("3"), padded("0"),
                                        padded("7")}),
              texts);
}

TEST_F(wedStatsViewTest, ScrollingSkipsAndStops)
{
    collectThreeObjects();
    addTotalTypeObjectLevels();
    m_view.rebuild(m_stats, -1);

    // Two rows scrolled past, stop after the line counter passes 1.
    const std::vector<std::string> texts = draw(-2, 1);
    ASSERT_EQ(8u, texts.size());
    EXPECT_EQ("hp", texts[0]);
    EXPECT_EQ('a', texts[4][0]); // the first object of A
    EXPECT_EQ('a', texts[7][0]); // then the second, which passes the last line

    // Columns scrolled horizontally and limited.
    m_printer.clearFrame();
    int32_t y = 0;
    int32_t line = 0;
    m_view.drawReport(&m_printer, 0, y, line, 1, 0, 1);
    ASSERT_EQ(1u, m_view.m_columns.size());
    EXPECT_EQ(m_mana, m_view.m_columns[0].m_fieldIndex);
    EXPECT_EQ(350, m_view.m_columns[0].m_x);
}

TEST_F(wedStatsViewTest, ForgetObjectClearsDrawnRows)
{
    collectThreeObjects();
    addTotalTypeObjectLevels();
    m_view.rebuild(m_stats, -1);
    m_view.forgetObject(&m_b1);
    for (uint32_t g = 0; g < 3; ++g)
    {
        for (const wedStatsRowEntry& row : m_view.m_groups[g].m_entries)
            EXPECT_NE(&m_b1, row.m_key.m_object);
    }
    // Rows below the first collapsed level are never drawn and left alone.
    bool kept = false;
    for (const wedStatsRowEntry& row : m_view.m_groups[3].m_entries)
        kept = kept || row.m_key.m_object == &m_b1;
    EXPECT_TRUE(kept);
    // A forgotten object is labelled "NONE".
    const std::vector<std::string> texts = draw();
    EXPECT_EQ("NONE", texts.back());
}

TEST_F(wedStatsViewTest, SortEnumerationListsFields)
{
    for (uint32_t i = 0; i < 60; ++i)
        m_view.m_fields.findOrAdd(("f" + std::to_string(i)).c_str());
    const wedStatsEnumEntry* table = wedStatsView::buildSortEnumeration(&m_view);
    EXPECT_STREQ("NONE", table[0].m_name);
    EXPECT_EQ(-1, table[0].m_value);
    EXPECT_STREQ("f0", table[1].m_name);
    EXPECT_EQ(47, table[48].m_value);
    EXPECT_EQ(nullptr, table[49].m_name);

    table = wedStatsView::buildSortEnumeration(&m_stats);
    EXPECT_STREQ("NONE", table[0].m_name);
    EXPECT_EQ(nullptr, table[1].m_name);
}

TEST_F(wedStatsViewTest, FillFromLibrary)
{
    wedLibStats library;
    for (const char* name : {"hp", "mana", "gold"})
    {
        wedLibStatsField& field = library.m_fields.push_back(wedLibStatsField());
        field.m_name = name;
    }
    wedLibStatsView& general = library.m_views.push_back(wedLibStatsView());
    general.m_name = "GENERAL";
    general.m_fieldNames.push_back("gold");
    general.m_fieldNames.push_back("unknown");
    general.m_fieldNames.push_back("hp");
    general.m_tagNames.push_back("boss");

    // Without a library nothing changes.
    wedStatsBase target;
    target.m_fields.findOrAdd("kept");
    wedStatsView::fillFromLibrary(target, "GENERAL");
    ASSERT_EQ(1u, target.m_fields.m_list.size());

    wedLibStats::s_setLoaded(&library);
    wedStatsView::fillFromLibrary(target, "GENERAL");
    ASSERT_EQ(2u, target.m_fields.m_list.size());
    EXPECT_STREQ("gold", target.m_fields.m_list[0].m_name.c_str());
    EXPECT_EQ(0u, target.m_fields.m_list[0].m_order);
    EXPECT_EQ(&library.m_fields[2], target.m_fields.m_list[0].m_object);
    EXPECT_EQ(2u, target.m_fields.m_list[1].m_order);
    ASSERT_EQ(1u, target.m_tags.m_list.size());
    EXPECT_EQ(WED_STATS_TAG_MANDATORY, target.m_tags.m_list[0].m_state);

    // An unknown view name takes every library field.
    wedStatsView::fillFromLibrary(target, "DETAIL");
    ASSERT_EQ(3u, target.m_fields.m_list.size());
    EXPECT_EQ(1u, target.m_fields.m_list[1].m_order);
}
