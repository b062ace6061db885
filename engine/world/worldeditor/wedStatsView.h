// wedStatsView.h
// A view of the gameplay statistics: its own copy of the filter sets, a
// hierarchy of levels (for example total, type, object) into which rebuild
// groups the collected samples, sort keys, and the text report drawn from the
// grouped rows. Rows keep raw pointers to the reporting objects: call
// forgetObject when an object is deleted. Main thread only.
#pragma once

#include "engine/world/worldeditor/wedStatsBase.h"

#include <cstdint>

namespace Tarvel
{
class dinTextPrinter;
class wedStats;

// One (name, value) pair of an editor enumeration; a null name ends a table.
struct wedStatsEnumEntry
{
    const char* m_name;
    int32_t m_value;
};

class wedStatsView : public wedStatsBase
{
public:
    // Report layout: the first value column's offset and the step between
    // columns, wide enough for a ten-character number and its percentage.
    static constexpr int32_t c_firstColumnX = 350;
    static constexpr int32_t c_columnStep = 120;
    // Indentation per level depth and the gap around a row's children.
    static constexpr int32_t c_depthIndent = 10;
    static constexpr int32_t c_childGap = 5;
    // Fields listed by the "Sort" enumeration besides "NONE".
    static constexpr uint32_t c_maxSortFields = 48;
    // Report texts are cut to one less than this.
    static constexpr uint32_t c_textBufferSize = 64;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // Appends a level; empty m_levels first (resize to 0) to replace them.
    void addLevel(uint32_t kind, uint32_t mode, uint32_t collapsed);
    void addSortKey(uint32_t kind, uint32_t mode, int64_t field);
    // getMasks of the view's tags.
    void getTagMasks(uint32_t& acceptedBits, uint32_t& excludedBits) const;
    // Clears every row pointer to object in the levels that are drawn (down
    // to the first collapsed one).
    void forgetObject(const PSSG::PBase* object);

    // Position of the column showing fieldIndex, or -1.
    int32_t findColumn(uint32_t fieldIndex) const;
    // The Fields entry's name, "NONE" outside the set. Never null.
    const char* getFieldName(uint32_t index) const;
    // The entry's rank, WED_STATS_NO_INDEX outside the set.
    uint32_t getTypeOrder(uint32_t index) const;
    uint32_t getSubTypeOrder(uint32_t index) const;
    uint32_t getFieldOrder(uint32_t index) const;
    // The colour of value in field fieldIndex's budget: RGB on the 0-1
    // scale, alpha 1; grey (200/255) without a budget or its bands.
    void getBudgetColour(uint32_t fieldIndex, uint32_t value, float outColour[4]) const;

    // Regroups stats' samples into m_groups, one group per level, after
    // taking stats' names (keeping this view's shown flags and tag modes).
    // presetIndex selects a library preset (-1: none) when it differs from
    // the one selected now.
    void rebuild(const wedStats& stats, int32_t presetIndex);
    // Queues the report's text on printer from (x0, y): a header of field
    // names, then the rows level by level. y advances by the lines drawn.
    // line counts rows; rows are drawn only while it is not negative (start
    // it at minus the rows to scroll past) and drawing stops once it exceeds
    // lastLine. skip shown fields are scrolled past horizontally; at most
    // maxColumns columns (0 none, all bits no limit).
    void drawReport(dinTextPrinter* printer, int32_t x0, int32_t& y, int32_t& line, uint32_t skip, int32_t lastLine,
                    uint32_t maxColumns);

    // Fills target's fields (and tags) from the loaded statistics library:
    // those the named view lists, or every library field when viewName is
    // null or not a library view. Nothing without a loaded library.
    static void fillFromLibrary(wedStatsBase& target, const char* viewName);
    // Gives target the source's four sets, then restores target's previous
    // states by name; names only target had are kept.
    static void refreshFrom(wedStatsBase& target, const wedStatsBase& source);
    // The "Sort" enumeration: "NONE" (-1), then for a view its first
    // c_maxSortFields field names with their positions. One process-wide
    // table rebuilt on every call; its names point into the view's sets and
    // are valid until the next call or a change of those sets.
    static const wedStatsEnumEntry* buildSortEnumeration(const PSSG::PBase* object);

    CommonCore::tvVector<wedStatsLevel> m_levels;
    CommonCore::tvVector<wedStatsSort> m_sortKeys;
    CommonCore::tvVector<wedStatsColumn> m_columns; // filled by drawReport
    CommonCore::tvVector<wedStatsGroup> m_groups;   // one per level after rebuild
    int32_t m_selectedPreset = -1;

    static PSSG::PElement s_element;

private:
    void drawRows(dinTextPrinter* printer, uint32_t level, uint32_t depth, uint32_t first, uint32_t last, int32_t x0,
                  int32_t& y, int32_t& line, int32_t lastLine);
    void drawRow(dinTextPrinter* printer, const wedStatsGroup& group, const wedStatsRowEntry& row, uint32_t depth,
                 int32_t x0, int32_t& y, int32_t& line);
    // The row's label for its level kind; false when the row has no line at
    // all (a field row without totals).
    bool buildLabel(uint32_t kind, const wedStatsRowEntry& row, char* buffer, uint32_t size) const;
};

wedStatsView* wedStatsCastToView(PSSG::PBase* object);

} // namespace Tarvel
