// wedStatsFold.h
// The grouping step of a statistics view rebuild: the rows of one level are
// ordered and each run of rows that agree on every level above is merged into
// one row of the parent level. Child rows are reordered in place, so fold the
// levels from the last up, once each.
#pragma once

#include "engine/world/worldeditor/wedStatsBase.h"

#include <cstdint>

namespace Tarvel
{
class wedStatsView;

// Compares two rows of view by one key: negative, 0 or positive, reversed
// for mode WED_STATS_DESCENDING. Kind 0 compares the positions positionA and
// positionB; kinds 7 and above find every pair equal.
int32_t compareStatsRows(const wedStatsView& view, const wedStatsSort& key, const wedStatsRowEntry& a,
                         uint32_t positionA, const wedStatsRowEntry& b, uint32_t positionB);

// Orders child's rows by the kinds and modes of levels 0 to parent's level,
// then by sortKeys (equal rows keep their order), and merges each run of rows
// equal on those level kinds into one parent row: the first run into the
// parent's existing fresh row, each later one into a new fresh row.
void foldGroup(const wedStatsView& view, wedStatsGroup& child, wedStatsGroup& parent,
               const CommonCore::tvVector<wedStatsLevel>& levels, const CommonCore::tvVector<wedStatsSort>& sortKeys);

} // namespace Tarvel
