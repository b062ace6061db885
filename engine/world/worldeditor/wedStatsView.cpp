// wedStatsView.cpp
#include "engine/world/worldeditor/wedStatsView.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvStringUtil.h"
#include "engine/display/displayinterface/dinTextManager.h"
#include "engine/world/worldeditor/wedLibStats.h"
#include "engine/world/worldeditor/wedStats.h"
#include "engine/world/worldeditor/wedStatsFold.h"

#include <cstdint>
#include <cstring>

namespace Tarvel
{
// Builds and draws one statistics report from the samples of a collecting object. rebuild first
// brings the view's own sets in line with the collector's, so that sample indices fit them, then
// applies a changed preset, filters the samples into rows of the last level and folds those
// upwards to level 0. drawReport picks the value columns and drawRows walks back down from level 0
// through the child ranges stored in the rows. Drawing reads the rows left by the last rebuild,
// and one position and one line counter run through the whole walk.
PSSG::PElement wedStatsView::s_element(&wedStatsBase::s_element);

namespace
{
// Digits of a 32-bit number with a blank every three, plus sign and end.
constexpr uint32_t c_readableNumberSize = 20;

const float c_white[4] = {255.0f, 255.0f, 255.0f, 255.0f};
const float c_shadow[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const float c_identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void drawText(dinTextPrinter* printer, int32_t x, int32_t y, const char* text, const float colour[4])
{
    dinTextManager::addText(printer, static_cast<float>(x), static_cast<float>(y), text, colour, 1, c_shadow, 0,
                            c_identity);
}

// "%10s" of the value in its readable form. The readable form takes a signed
// number; totals above its range are split at the last group of three digits
// so that they do not show as negative.
void formatTotal(char* buffer, uint32_t size, uint32_t value)
{
    char readable[c_readableNumberSize];
    if (value <= uint32_t(INT32_MAX))
    {
        CommonCore::tvStringUtil::formatToReadableNumber(readable, c_readableNumberSize, static_cast<int32_t>(value));
        CommonCore::tvSnprintf(buffer, size, "%10s", readable);
        return;
    }
    // The largest value, 4294967295, is split into 4294967 and 295 and shows as "4 294 967 295".
    // The last group is padded with zeros, so a remainder of 7 is written as 007. The width of 10
    // is a minimum and does not cut longer text.
    CommonCore::tvStringUtil::formatToReadableNumber(readable, c_readableNumberSize,
                                                     static_cast<int32_t>(value / 1000));
    char full[c_readableNumberSize + 4];
    CommonCore::tvSnprintf(full, sizeof(full), "%s %03u", readable, value % 1000);
    CommonCore::tvSnprintf(buffer, size, "%10s", full);
}

wedStatsOrderedString makeLibraryEntry(const wedLibStatsField& field, uint32_t order)
{
    // The entry keeps a pointer to field, so the library's field must stay in place for as long as
    // the entry is used.
    wedStatsOrderedString entry(field.m_name.c_str(), &field);
    entry.m_order = order;
    entry.m_state = 1;
    return entry;
}

// Room for the leading "NONE", up to c_maxSortFields fields and the closing null entry. The table
// is shared by all views.
wedStatsEnumEntry s_sortEnumeration[wedStatsView::c_maxSortFields + 2];
} // namespace

const PSSG::PElement* wedStatsView::getElement() const { return &s_element; }
bool wedStatsView::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

// The rows follow a new level only after the next rebuild, which gives each group its own copy of
// its level.
void wedStatsView::addLevel(uint32_t kind, uint32_t mode, uint32_t collapsed)
{
    wedStatsLevel level;
    level.m_sort.m_kind = kind;
    level.m_sort.m_mode = mode;
    level.m_collapsed = collapsed;
    m_levels.push_back(level);
}

void wedStatsView::addSortKey(uint32_t kind, uint32_t mode, int64_t field)
{
    wedStatsSort key;
    key.m_kind = kind;
    key.m_mode = mode;
    key.m_field = field;
    m_sortKeys.push_back(key);
}

void wedStatsView::getTagMasks(uint32_t& acceptedBits, uint32_t& excludedBits) const
{
    m_tags.getMasks(acceptedBits, excludedBits);
}

// Clears the pointer so that a later label does not reach through it to an object that is gone.
// Such a row keeps its place and its totals and is labelled "NONE" where the object is shown.
void wedStatsView::forgetObject(const PSSG::PBase* object)
{
    for (wedStatsGroup& group : m_groups)
    {
        for (wedStatsRowEntry& row : group.m_entries)
        {
            if (row.m_key.m_object == object)
                row.m_key.m_object = nullptr;
        }
        // Nothing below a collapsed level is drawn, so its rows are never read.
        if (group.m_level.m_collapsed != 0)
            break;
    }
}

// Searches the columns chosen by the last drawReport, so the answer depends on the skip and column
// limit used there.
int32_t wedStatsView::findColumn(uint32_t fieldIndex) const
{
    for (uint32_t i = 0; i < m_columns.size(); ++i)
    {
        if (m_columns[i].m_fieldIndex == fieldIndex)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// The returned text belongs to the field list and must not be kept across a change of that list,
// such as a rebuild.
const char* wedStatsView::getFieldName(uint32_t index) const
{
    if (index >= m_fields.m_list.size())
        return "NONE";
    const char* name = m_fields.m_list[index].m_name.c_str();
    return name != nullptr ? name : "";
}

uint32_t wedStatsView::getTypeOrder(uint32_t index) const
{
    // An index outside the set gets the largest 32-bit value as its rank, so its rows come last in
    // ascending order and first in descending order. The other two order lookups follow the same
    // rule.
    return index < m_types.m_list.size() ? m_types.m_list[index].m_order : WED_STATS_NO_INDEX;
}

uint32_t wedStatsView::getSubTypeOrder(uint32_t index) const
{
    return index < m_subTypes.m_list.size() ? m_subTypes.m_list[index].m_order : WED_STATS_NO_INDEX;
}

uint32_t wedStatsView::getFieldOrder(uint32_t index) const
{
    return index < m_fields.m_list.size() ? m_fields.m_list[index].m_order : WED_STATS_NO_INDEX;
}

// Finds the band that holds the value, or else the nearest bands on either side, and lets
// blendRangeColour mix their colours. With bands 0 to 100 and 200 to 300, a value of 50 lies in
// the first and gives factor 0.5. A value of 125 lies 25 past the first and 75 before the second,
// giving 75 / (25 + 75) = 0.75.
void wedStatsView::getBudgetColour(uint32_t fieldIndex, uint32_t value, float outColour[4]) const
{
    const wedLibStatsBudget* budget = nullptr;
    if (fieldIndex < m_fields.m_list.size() && m_fields.m_list[fieldIndex].m_object != nullptr)
        budget = m_fields.m_list[fieldIndex].m_object->getBudget();

    const wedLibStatsBudgetRange* above = nullptr;
    const wedLibStatsBudgetRange* below = nullptr;
    float factor = 0.0f;
    if (budget != nullptr)
    {
        uint32_t distanceAbove = 0;
        uint32_t distanceBelow = 0;
        for (const wedLibStatsBudgetRange& range : budget->m_ranges)
        {
            // The upper end is exclusive. Passing this test also means that m_max is greater than
            // m_min, so the division below cannot be by zero.
            if (range.m_min <= value && value < range.m_max)
            {
                // Pointing both at the same band marks a direct hit, and the test after the loop
                // then leaves this factor alone, whatever distances earlier bands have set.
                above = below = &range;
                factor = static_cast<float>(value - range.m_min) / static_cast<float>(range.m_max - range.m_min);
                break;
            }
            // A later band replaces an earlier one only when strictly nearer.
            if (range.m_max < value && (below == nullptr || value - range.m_max < distanceBelow))
            {
                below = &range;
                distanceBelow = value - range.m_max;
            }
            if (value < range.m_min && (above == nullptr || range.m_min - value < distanceAbove))
            {
                above = &range;
                distanceAbove = range.m_min - value;
            }
        }
        // Both distances are at least 1 here because the comparisons that set them are strict, so
        // the sum is not zero. The factor nears 1 close to the lower band and 0 close to the upper
        // one.
        if (above != nullptr && below != nullptr && above != below)
            factor = static_cast<float>(distanceAbove) / static_cast<float>(distanceBelow + distanceAbove);
    }
    float colour[4];
    blendRangeColour(above, below, factor, colour);
    // The blended colour is on a scale up to 255 and the result on one up to 1. Alpha is fixed at
    // 1, whatever the blend put in its fourth component.
    outColour[0] = colour[0] / 255.0f;
    outColour[1] = colour[1] / 255.0f;
    outColour[2] = colour[2] / 255.0f;
    outColour[3] = 1.0f;
}

// ---------------------------------------------------------------------------

void wedStatsView::fillFromLibrary(wedStatsBase& target, const char* viewName)
{
    // Without a loaded library the target stays as it is. A null or unknown view name selects the
    // library's whole field list and leaves the tags alone, while a known view replaces only the
    // lists for which it has names.
    const wedLibStats* library = wedLibStats::s_getLoaded();
    if (library == nullptr)
        return;
    const wedLibStatsView* view = viewName != nullptr ? library->findView(viewName) : nullptr;
    if (view == nullptr)
    {
        target.m_fields.m_list.clear();
        for (uint32_t i = 0; i < library->m_fields.size(); ++i)
            target.m_fields.m_list.push_back(makeLibraryEntry(library->m_fields[i], i));
        return;
    }
    if (!view->m_fieldNames.empty())
    {
        // Clearing renumbers the fields, so field indices taken from the old list no longer fit
        // this one.
        target.m_fields.m_list.clear();
        for (uint32_t i = 0; i < view->m_fieldNames.size(); ++i)
        {
            const wedLibStatsField* field = library->findField(view->m_fieldNames[i].c_str());
            // Names the library lacks are skipped, but the order still counts them: for A, X, B
            // with X unknown, A gets order 0 and B gets order 2. Only the comparison of orders
            // matters, so the gap does no harm.
            if (field != nullptr)
                target.m_fields.m_list.push_back(makeLibraryEntry(*field, i));
        }
    }
    if (!view->m_tagNames.empty())
    {
        target.m_tags.m_list.clear();
        for (const CommonCore::tvString& tag : view->m_tagNames)
        {
            wedStatsOrderedString entry(tag.c_str(), nullptr);
            // Mandatory tags make getMasks accept their bits alone, so a sample needs at least one
            // of the view's tags to be counted, though not all of them.
            entry.m_state = WED_STATS_TAG_MANDATORY;
            target.m_tags.m_list.push_back(std::move(entry));
        }
    }
}

void wedStatsView::refreshFrom(wedStatsBase& target, const wedStatsBase& source)
{
    if (&target == &source)
        return;
    // These must be copies, since the lists are overwritten next and the target's own states are
    // needed after that.
    const wedStatsStringList types = target.m_types.m_list;
    const wedStatsStringList subTypes = target.m_subTypes.m_list;
    const wedStatsStringList fields = target.m_fields.m_list;
    const wedStatsStringList tags = target.m_tags.m_list;
    // Taking over the source's lists first gives each name the same index as in the source's
    // samples; entries only the target knows are then appended behind them. With source A, B and
    // target B (hidden), C, the result is A, B (hidden), C, and sample index 1 still means B.
    target.m_types.m_list = source.m_types.m_list;
    target.m_subTypes.m_list = source.m_subTypes.m_list;
    target.m_fields.m_list = source.m_fields.m_list;
    target.m_tags.m_list = source.m_tags.m_list;
    target.m_fields.copyStatesFrom(fields);
    target.m_subTypes.copyStatesFrom(subTypes);
    target.m_tags.copyStatesFrom(tags);
    target.m_types.copyStatesFrom(types);
}

void wedStatsView::rebuild(const wedStats& stats, int32_t presetIndex)
{
    refreshFrom(*this, stats);
    // Returning here skips the preset step and leaves m_selectedPreset unchanged, so a preset
    // chosen while there are no samples still takes effect once some arrive.
    if (stats.m_samples.empty())
    {
        m_groups.destroy();
        return;
    }
    // Ranks must be renewed after the refresh, which brought in the source's orders, and before
    // folding, which compares them. Fields are not ranked by name and keep the order they came
    // with.
    m_subTypes.rankByName();
    m_types.rankByName();

    // Applied only when the preset changes, so shown flags and a first sort key set by hand
    // afterwards survive later rebuilds.
    if (presetIndex != m_selectedPreset)
    {
        int32_t shownField = -1;
        const wedLibStats* library = wedLibStats::s_getLoaded();
        if (library != nullptr && presetIndex >= 0 && static_cast<uint32_t>(presetIndex) < library->m_presets.size())
            shownField = m_fields.find(library->m_presets[static_cast<uint32_t>(presetIndex)].c_str());
        // A preset that is out of range or names an unknown field leaves shownField at -1, which
        // shows every field. Otherwise just the one field stays shown.
        for (uint32_t i = 0; i < m_fields.m_list.size(); ++i)
            m_fields.m_list[i].m_state = (shownField < 0 || static_cast<uint32_t>(shownField) == i) ? 1 : 0;
        if (!m_sortKeys.empty())
        {
            m_sortKeys[0].m_kind = WED_STATS_KIND_FIELD_TOTAL;
            m_sortKeys[0].m_mode = WED_STATS_DESCENDING;
            // With -1 the totals of any two rows compare as equal, so the order falls to the
            // remaining sort keys.
            m_sortKeys[0].m_field = shownField;
        }
        m_selectedPreset = presetIndex;
    }

    const CommonCore::tvVector<wedStatsLevel> levels = m_levels;
    uint32_t accepted = 0;
    uint32_t excluded = 0;
    getTagMasks(accepted, excluded);

    const uint32_t levelCount = levels.size();
    m_groups.resize(levelCount);
    for (uint32_t k = 0; k < levelCount; ++k)
    {
        wedStatsGroup& group = m_groups[k];
        group.m_levelIndex = k;
        group.m_level = levels[k];
        // Groups are reused between rebuilds, so rows of the last one must go first. Levels above
        // the last start with one fresh row, which foldGroup fills with its first run; if the
        // filters drop all samples, that row remains without children.
        group.m_entries.clear();
        if (k + 1 < levelCount)
            group.m_entries.push_back(wedStatsRowEntry());
    }
    // Must come before the last group is fetched, because levelCount - 1 would wrap around for 0.
    if (levelCount == 0)
        return;

    // Indices outside a set never filter: a name the view lacks is shown.
    auto hidden = [](const wedStatsOrderedStringSet& set, uint32_t index)
    { return index < set.m_list.size() && set.m_list[index].m_state == 0; };
    wedStatsGroup& last = m_groups[levelCount - 1];
    last.m_entries.reserve(stats.m_samples.size());
    for (const wedStatsSample& sample : stats.m_samples)
    {
        const wedStatsKey& key = sample.m_key;
        if (hidden(m_fields, key.m_fieldIndex) || hidden(m_subTypes, key.m_subTypeIndex) ||
            hidden(m_types, key.m_typeIndex))
            continue;
        // An accepted mask of 0 sets no condition; otherwise the sample must share a bit with it,
        // so one without tags is dropped. Exclusion wins over acceptance: with accepted 011,
        // excluded 100 and sample bits 110, the shared bit 010 is not enough and the sample is
        // dropped.
        if ((accepted != 0 && (accepted & key.m_tagBits) == 0) || (excluded & key.m_tagBits) != 0)
            continue;
        // There is no level below, so child 0 names no real row. It gives the row a valid child
        // range, without which foldGroup would take it for an empty row and skip it.
        last.m_entries.push_back(wedStatsRowEntry()).accumulate(sample, 0);
    }
    // With a single level nothing is folded, so its rows stay in sample order and the sort keys
    // have no effect.
    for (uint32_t j = levelCount - 1; j >= 1; --j)
        foldGroup(*this, m_groups[j], m_groups[j - 1], levels, m_sortKeys);
}

// ---------------------------------------------------------------------------

void wedStatsView::drawReport(dinTextPrinter* printer, int32_t x0, int32_t& y, int32_t& line, uint32_t skip,
                              int32_t lastLine, uint32_t maxColumns)
{
    m_columns.clear();
    if (maxColumns != 0)
    {
        uint32_t skipped = 0;
        int32_t x = c_firstColumnX;
        // Hidden fields do not count towards skip. With fields 0, 2, 5 and 7 shown, a skip of 1
        // and room for 2 columns, fields 2 and 5 are chosen, at c_firstColumnX and one
        // c_columnStep further right.
        for (uint32_t i = 0; i < m_fields.m_list.size(); ++i)
        {
            if (m_fields.m_list[i].m_state == 0)
                continue;
            if (skipped < skip)
            {
                ++skipped;
                continue;
            }
            wedStatsColumn column;
            column.m_fieldIndex = i;
            column.m_x = x;
            m_columns.push_back(column);
            x += c_columnStep;
            if (m_columns.size() >= maxColumns)
                break;
        }
    }
    if (m_levels.empty())
        return;
    const int32_t lineHeight = printer != nullptr ? printer->getLineHeight() : 0;
    // Field rows name their field themselves, so they need no header.
    if (m_levels[0].m_sort.m_kind != WED_STATS_KIND_FIELD)
    {
        // The header does not advance the line counter, so it is drawn even when the first rows
        // are scrolled past.
        for (const wedStatsColumn& column : m_columns)
            drawText(printer, x0 + column.m_x, y, m_fields.m_list[column.m_fieldIndex].getDisplayText(), c_white);
        y += 2 * lineHeight;
    }
    // The test for an empty group also keeps size() - 1 from wrapping, as the last row is passed
    // inclusively.
    if (!m_groups.empty() && !m_groups[0].m_entries.empty())
        drawRows(printer, 0, 0, 0, m_groups[0].m_entries.size() - 1, x0, y, line, lastLine);
}

void wedStatsView::drawRows(dinTextPrinter* printer, uint32_t level, uint32_t depth, uint32_t first, uint32_t last,
                            int32_t x0, int32_t& y, int32_t& line, int32_t lastLine)
{
    if (level >= m_groups.size())
        return;
    const wedStatsGroup& group = m_groups[level];
    // A fresh row has first > last and therefore no children to draw.
    for (uint32_t i = first; i <= last && i < group.m_entries.size(); ++i)
    {
        const wedStatsRowEntry& row = group.m_entries[i];
        drawRow(printer, group, row, depth, x0, y, line);
        if (line > lastLine)
            return;
        if (group.m_level.m_collapsed == 0)
        {
            y += c_childGap;
            // On the last level this call returns at once, because no group exists at level + 1.
            drawRows(printer, level + 1, depth + 1, row.m_firstChild, row.m_lastChild, x0, y, line, lastLine);
            y += c_childGap;
            // The counter is shared with the deeper calls, so this second test ends the outer
            // levels too once the report is full.
            if (line > lastLine)
                return;
        }
    }
}

// Writes the row's label and returns false only for a field row without totals, which has no field
// to name. drawRow then leaves the row out without using up a line.
bool wedStatsView::buildLabel(uint32_t kind, const wedStatsRowEntry& row, char* buffer, uint32_t size) const
{
    const wedStatsKey& key = row.m_key;
    switch (kind)
    {
    case WED_STATS_KIND_SAMPLE:
    case WED_STATS_KIND_OBJECT:
    case WED_STATS_KIND_FIELD_TOTAL:
        // Names go through "%s" so that a percent sign in a name is printed and not read as a
        // format.
        CommonCore::tvSnprintf(buffer, size, "%s", wedStatsGetObjectName(key.m_object));
        return true;
    case WED_STATS_KIND_TYPE:
        CommonCore::tvSnprintf(
            buffer, size, "%s",
            key.m_typeIndex < m_types.m_list.size() ? m_types.m_list[key.m_typeIndex].getDisplayText() : "NONE");
        return true;
    case WED_STATS_KIND_SUBTYPE:
        CommonCore::tvSnprintf(buffer, size, "%s",
                               key.m_subTypeIndex < m_subTypes.m_list.size()
                                   ? m_subTypes.m_list[key.m_subTypeIndex].getDisplayText()
                                   : "NONE");
        return true;
    case WED_STATS_KIND_TAGS:
    {
        // Only the first 32 tags own a bit of their own.
        CommonCore::tvString list;
        // The limit also keeps the shift below 32, beyond which it would be undefined. Tag bits
        // 101 with tags A, B, C give "A | C".
        const uint32_t tagCount = m_tags.m_list.size() < 32 ? m_tags.m_list.size() : 32;
        for (uint32_t i = 0; i < tagCount; ++i)
        {
            if ((key.m_tagBits & (1u << i)) == 0)
                continue;
            if (!list.empty())
                list += " | ";
            list += m_tags.m_list[i].getDisplayText();
        }
        CommonCore::tvSnprintf(buffer, size, "%s", list.c_str() != nullptr ? list.c_str() : "");
        return true;
    }
    case WED_STATS_KIND_FIELD:
    {
        if (row.m_totals.empty())
            return false;
        // The field is taken from the first total, the same one whose value drawRow prints, so
        // name and number agree.
        const uint32_t field = row.m_totals[0].m_fieldIndex;
        CommonCore::tvSnprintf(buffer, size, "%s",
                               field < m_fields.m_list.size() ? m_fields.m_list[field].getDisplayText() : "NONE");
        return true;
    }
    case WED_STATS_KIND_TOTAL:
        CommonCore::tvSnprintf(buffer, size, "%s", "TOTAL");
        return true;
    default:
        CommonCore::tvSnprintf(buffer, size, "%s", "NONE");
        return true;
    }
}

void wedStatsView::drawRow(dinTextPrinter* printer, const wedStatsGroup& group, const wedStatsRowEntry& row,
                           uint32_t depth, int32_t x0, int32_t& y, int32_t& line)
{
    // Rows scrolled past above the report are counted, not drawn.
    if (line < 0)
    {
        // Scrolling up starts with a negative counter: at -3, three rows are passed over before
        // one is drawn, and y does not move for them here.
        ++line;
        return;
    }
    const uint32_t kind = group.m_level.m_sort.m_kind;
    char label[c_textBufferSize];
    if (!buildLabel(kind, row, label, c_textBufferSize))
        return;

    char text[c_textBufferSize];
    float colour[4];
    if (kind == WED_STATS_KIND_FIELD)
    {
        // Field rows use the columns merely as positions, the first for the total and the second
        // for the budget, whichever fields those columns stand for. Without a column the whole row
        // is left out, label included.
        if (m_columns.empty())
            return;
        // The first total exists, because buildLabel has already turned away field rows without
        // one.
        const wedStatsFieldTotal& total = row.m_totals[0];
        getBudgetColour(total.m_fieldIndex, total.m_total, colour);
        formatTotal(text, c_textBufferSize, total.m_total);
        drawText(printer, x0 + m_columns[0].m_x, y, text, colour);

        const wedLibStatsBudget* budget = nullptr;
        if (total.m_fieldIndex < m_fields.m_list.size() && m_fields.m_list[total.m_fieldIndex].m_object != nullptr)
            budget = m_fields.m_list[total.m_fieldIndex].m_object->getBudget();
        if (budget != nullptr && m_columns.size() >= 2)
        {
            char readable[c_readableNumberSize];
            CommonCore::tvStringUtil::formatToReadableNumber(readable, c_readableNumberSize, budget->m_max);
            // A budget of 0 has no meaningful share: show the budget alone
            // rather than divide by zero.
            if (budget->m_max != 0)
            {
                // Converting to float before multiplying keeps large totals from wrapping. A total
                // of 1500 against a budget of 2000 shows as 75%.
                const float percent = static_cast<float>(total.m_total) * 100.0f / static_cast<float>(budget->m_max);
                CommonCore::tvSnprintf(text, c_textBufferSize, "%10s (%0.0f%%)", readable,
                                       static_cast<double>(percent));
            }
            else
            {
                CommonCore::tvSnprintf(text, c_textBufferSize, "%10s", readable);
            }
            drawText(printer, x0 + m_columns[1].m_x, y, text, colour);
        }
    }
    else
    {
        for (const wedStatsColumn& column : m_columns)
        {
            if (static_cast<int32_t>(column.m_fieldIndex) < 0)
                continue;
            // Totals are stored in their own order, so the field index must be looked up first. A
            // field the row has no total for leaves its column blank, whereas a stored total of 0
            // is drawn.
            const int32_t position = row.findTotal(column.m_fieldIndex);
            if (position < 0)
                continue;
            const uint32_t total = row.m_totals[static_cast<uint32_t>(position)].m_total;
            getBudgetColour(column.m_fieldIndex, total, colour);
            formatTotal(text, c_textBufferSize, total);
            drawText(printer, x0 + column.m_x, y, text, colour);
        }
    }

    // The count is added only when the row stands for more than one object, as in "Crate - 12".
    if (row.m_count > 1)
        CommonCore::tvSnprintf(text, c_textBufferSize, "%s - %d", label, static_cast<int32_t>(row.m_count));
    else
        CommonCore::tvSnprintf(text, c_textBufferSize, "%s", label);
    drawText(printer, x0 + c_depthIndent * static_cast<int32_t>(depth), y, text, c_white);
    // y and line move on together, and only after something was drawn, so a row left out earlier
    // leaves no gap.
    y += printer != nullptr ? printer->getLineHeight() : 0;
    ++line;
}

// ---------------------------------------------------------------------------

const wedStatsEnumEntry* wedStatsView::buildSortEnumeration(const PSSG::PBase* object)
{
    uint32_t count = 0;
    // The value -1 matches the "no field" value of a sort key; the other entries carry the index
    // of their field.
    s_sortEnumeration[count++] = {"NONE", -1};
    if (object != nullptr && object->isTypeOf(&s_element))
    {
        const wedStatsView* view = static_cast<const wedStatsView*>(object);
        const uint32_t fieldCount = view->m_fields.m_list.size();
        // Fields past c_maxSortFields are left out, which keeps the last slot free for the closing
        // null entry.
        for (uint32_t i = 0; i < fieldCount && i < c_maxSortFields; ++i)
            s_sortEnumeration[count++] = {view->getFieldName(i), static_cast<int32_t>(i)};
    }
    s_sortEnumeration[count] = {nullptr, 0};
    // The next call overwrites this table, and its names point into the view's field list, so the
    // result should be used before either changes.
    return s_sortEnumeration;
}

wedStatsView* wedStatsCastToView(PSSG::PBase* object)
{
    return object != nullptr && object->isTypeOf(&wedStatsView::s_element) ? static_cast<wedStatsView*>(object)
                                                                           : nullptr;
}

} // namespace Tarvel
