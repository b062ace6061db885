// wedStatsFold.cpp
#include "engine/world/worldeditor/wedStatsFold.h"

#include "engine/world/worldeditor/wedStatsView.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace Tarvel
{
namespace
{
// Turns the rows of one level into the rows of the level above by sorting and then merging
// neighbours. foldGroup sorts positions with compareStatsRows, first on the kinds of the levels
// down to the parent and then on the extra sort keys, so rows that belong together end up side by
// side. It then walks the sorted rows once, and equalOnLevels decides between neighbours whether a
// new parent row starts. Child ranges stored in the parent are positions in this sorted order, so
// the child group must not be reordered afterwards.
template <typename T>
int32_t threeWay(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The level-kind comparison that decides whether two rows share a parent.
bool equalOnLevels(const wedStatsView& view, const CommonCore::tvVector<wedStatsLevel>& levels, uint32_t parentLevel,
                   const wedStatsRowEntry& a, uint32_t positionA, const wedStatsRowEntry& b, uint32_t positionB)
{
    for (uint32_t k = 0; k <= parentLevel && k < levels.size(); ++k)
    {
        wedStatsSort key = levels[k].m_sort;
        // Only a result of 0 matters here and reversing keeps 0 as 0, so one fixed direction
        // serves for both modes.
        key.m_mode = WED_STATS_ASCENDING;
        if (compareStatsRows(view, key, a, positionA, b, positionB) != 0)
            return false;
    }
    return true;
}

wedStatsRowEntry& appendFreshRow(wedStatsGroup& group) { return group.m_entries.push_back(wedStatsRowEntry()); }
} // namespace

int32_t compareStatsRows(const wedStatsView& view, const wedStatsSort& key, const wedStatsRowEntry& a,
                         uint32_t positionA, const wedStatsRowEntry& b, uint32_t positionB)
{
    int32_t result = 0;
    switch (key.m_kind)
    {
    case WED_STATS_KIND_SAMPLE:
        result = threeWay(positionA, positionB);
        break;
    case WED_STATS_KIND_OBJECT:
        // Addresses give a consistent order that brings the rows of one object together; the order
        // between objects carries no meaning.
        result = threeWay(reinterpret_cast<uintptr_t>(a.m_key.m_object), reinterpret_cast<uintptr_t>(b.m_key.m_object));
        break;
    case WED_STATS_KIND_TYPE:
        result = threeWay(view.getTypeOrder(a.m_key.m_typeIndex), view.getTypeOrder(b.m_key.m_typeIndex));
        break;
    case WED_STATS_KIND_SUBTYPE:
        result = threeWay(view.getSubTypeOrder(a.m_key.m_subTypeIndex), view.getSubTypeOrder(b.m_key.m_subTypeIndex));
        break;
    case WED_STATS_KIND_TAGS:
        result = threeWay(a.m_key.m_tagBits, b.m_key.m_tagBits);
        break;
    case WED_STATS_KIND_FIELD:
        result = threeWay(view.getFieldOrder(a.m_key.m_fieldIndex), view.getFieldOrder(b.m_key.m_fieldIndex));
        break;
    case WED_STATS_KIND_FIELD_TOTAL:
    {
        // No field (-1 or beyond 32 bits) compares as a total of 0 everywhere.
        const bool hasField = key.m_field >= 0 && key.m_field <= int64_t(UINT32_MAX);
        const uint32_t field = static_cast<uint32_t>(key.m_field);
        result = threeWay(hasField ? a.getTotal(field) : 0u, hasField ? b.getTotal(field) : 0u);
        break;
    }
    // An unknown kind, like the kind for totals, leaves the result at 0, so a level of that kind
    // puts no boundary between rows.
    default:
        break;
    }
    return key.m_mode == WED_STATS_DESCENDING ? -result : result;
}

void foldGroup(const wedStatsView& view, wedStatsGroup& child, wedStatsGroup& parent,
               const CommonCore::tvVector<wedStatsLevel>& levels, const CommonCore::tvVector<wedStatsSort>& sortKeys)
{
    const uint32_t parentLevel = parent.m_levelIndex;
    const uint32_t count = child.m_entries.size();
    CommonCore::tvVector<wedStatsRowEntry>& rows = child.m_entries;

    // Sort positions, then move the rows once into their new order.
    CommonCore::tvVector<uint32_t> order;
    order.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b)
                     {
                         // Level kinds must come before the sort keys: a sort key applied first
                         // could split the rows of one parent into several runs. With type ranks
                         // 1, 0, 1 under a type level, the sorted ranks 0, 1, 1 give two parents
                         // with child ranges 0 to 0 and 1 to 2.
                         for (uint32_t k = 0; k <= parentLevel && k < levels.size(); ++k)
                         {
                             const int32_t c = compareStatsRows(view, levels[k].m_sort, rows[a], a, rows[b], b);
                             if (c != 0)
                                 return c < 0;
                         }
                         for (const wedStatsSort& key : sortKeys)
                         {
                             const int32_t c = compareStatsRows(view, key, rows[a], a, rows[b], b);
                             if (c != 0)
                                 return c < 0;
                         }
                         return false;
                     });
    // Rows are moved only once sorting is over, because the comparison reads them through their
    // old positions.
    CommonCore::tvVector<wedStatsRowEntry> sorted;
    sorted.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        sorted.push_back(std::move(rows[order[i]]));
    rows = std::move(sorted);

    const uint32_t childKind = child.m_level.m_sort.m_kind;
    wedStatsRowEntry* target = nullptr;
    bool first = true;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        // A row that nothing was merged into stands for an empty level (all
        // samples filtered out); merging it would give its parent a phantom
        // child drawn as "NONE".
        if (rows[i].m_firstChild > rows[i].m_lastChild)
            continue;
        // Growing the parent's list may move its rows, so target is taken anew from each append
        // and no older row pointer is used after it.
        if (first)
            target = parent.m_entries.empty() ? &appendFreshRow(parent) : &parent.m_entries[0];
        else if (!equalOnLevels(view, levels, parentLevel, rows[previous], previous, rows[i], i))
            target = &appendFreshRow(parent);
        // The position stored is the one after sorting, which is what drawing later uses to find
        // the children.
        target->merge(childKind, rows[i], i);
        first = false;
        // x
        previous = i;
    }
}

} // namespace Tarvel
