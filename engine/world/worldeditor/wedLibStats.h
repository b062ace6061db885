// wedLibStats.h
// The statistics data library as the editor's statistics overlay reads it:
// field descriptions with optional budgets, the named views and the presets.
// Only what the statistics views need is here; one library at a time is
// "loaded" (s_setLoaded), and everything holding a field pointer must be
// refreshed before that library is released.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace Tarvel
{
// One colour band of a budget: it covers m_min <= value < m_max. Colours are
// RGBA on the 0-255 scale.
struct wedLibStatsBudgetRange
{
    uint32_t m_min = 0;
    uint32_t m_max = 0;
    float m_colorMin[4] = {0, 0, 0, 0}; // colour at m_min
    float m_colorMax[4] = {0, 0, 0, 0}; // colour at m_max
};

// The budget of one field: the value it should stay under and its colour bands.
struct wedLibStatsBudget
{
    int32_t m_max = 0; // may be 0 or negative in authored data
    CommonCore::tvVector<wedLibStatsBudgetRange> m_ranges;
};

// One statistics field: the name objects report it under, the text shown for
// it (may be empty) and its budget.
struct wedLibStatsField
{
    CommonCore::tvString m_name;
    CommonCore::tvString m_displayName;
    bool m_hasBudget = false;
    wedLibStatsBudget m_budget; // meaningful only when m_hasBudget

    const wedLibStatsBudget* getBudget() const { return m_hasBudget ? &m_budget : nullptr; }
};

// A named selection of fields and tags ("GENERAL", "DETAIL").
struct wedLibStatsView
{
    CommonCore::tvString m_name;
    CommonCore::tvVector<CommonCore::tvString> m_fieldNames;
    CommonCore::tvVector<CommonCore::tvString> m_tagNames;
};

// The root of the statistics library.
struct wedLibStats
{
    CommonCore::tvVector<wedLibStatsField> m_fields;
    CommonCore::tvVector<wedLibStatsView> m_views;
    CommonCore::tvVector<CommonCore::tvString> m_presets; // each a field name

    // The first field (view) whose name equals name exactly; null when none.
    const wedLibStatsField* findField(const char* name) const;
    const wedLibStatsView* findView(const char* name) const;

    // The library in use, or null while none is loaded. The pointer is not
    // owned; main thread only.
    static const wedLibStats* s_getLoaded();
    static void s_setLoaded(const wedLibStats* library);
};

// The colour of a value between budget bands, RGBA on the 0-255 scale: a
// linear blend by factor from above's colour at its minimum to below's colour
// at its maximum (red, green and blue truncated to whole numbers); with only
// below, its colour at its maximum; with only above, its colour at its
// minimum; with neither, (200, 200, 200, 0).
void blendRangeColour(const wedLibStatsBudgetRange* above, const wedLibStatsBudgetRange* below, float factor,
                      float outColour[4]);

} // namespace Tarvel
