// wedLibStats.cpp
#include "engine/world/worldeditor/wedLibStats.h"

#include "common/commoncore/tvStringUtil.h"

#include <cmath>

namespace Tarvel
{
namespace
{
// Finds statistics fields and views by name, mixes budget band colours, and holds the one library
// pointer that s_setLoaded replaces and s_getLoaded hands out. Replacing it is a plain assignment:
// nothing is freed, and pointers obtained from the previous library are not updated.
const wedLibStats* s_loaded = nullptr;
} // namespace

const wedLibStatsField* wedLibStats::findField(const char* name) const
{
    // Linear search in list order. The result points at the element inside m_fields, so it holds
    // only while that element stays where it is.
    for (const wedLibStatsField& field : m_fields)
    {
        if (CommonCore::tvStringUtil::isEqual(field.m_name.c_str(), name))
            return &field;
    }
    return nullptr;
}

const wedLibStatsView* wedLibStats::findView(const char* name) const
{
    for (const wedLibStatsView& view : m_views)
    {
        if (CommonCore::tvStringUtil::isEqual(view.m_name.c_str(), name))
            return &view;
    }
    return nullptr;
}

const wedLibStats* wedLibStats::s_getLoaded() { return s_loaded; }

void wedLibStats::s_setLoaded(const wedLibStats* library) { s_loaded = library; }

void blendRangeColour(const wedLibStatsBudgetRange* above, const wedLibStatsBudgetRange* below, float factor,
                      float outColour[4])
{
    if (above != nullptr && below != nullptr)
    {
        for (int i = 0; i < 4; ++i)
        {
            const float from = above->m_colorMin[i];
            // From 100 towards 201 with factor 0.5 gives 150.5: red, green and blue store 150,
            // alpha keeps 150.5. The factor is not clamped, so values outside 0 to 1 run past the
            // two colours.
            const float blended = from + (below->m_colorMax[i] - from) * factor;
            // Bands are authored as whole 0-255 values; keep the blend on that grid.
            outColour[i] = i < 3 ? std::trunc(blended) : blended;
        }
        return;
    }
    const float* source = nullptr;
    if (below != nullptr)
        source = below->m_colorMax;
    else if (above != nullptr)
        source = above->m_colorMin;
    if (source == nullptr)
    {
        outColour[0] = outColour[1] = outColour[2] = 200.0f;
        outColour[3] = 0.0f;
        return;
    }
    for (int i = 0; i < 4; ++i)
        outColour[i] = source[i];
}

} // namespace Tarvel
