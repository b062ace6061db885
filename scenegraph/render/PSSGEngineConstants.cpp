// PSSGEngineConstants.cpp
#include "scenegraph/render/PSSGEngineConstants.h"

#include <cmath>

namespace PSSG
{
namespace
{
// Keeps the process-wide shadow split tables, chooses split levels from them, and supplies the
// fallback engine constants and per-node answers. setShadowSplits and resetShadowSplits rewrite
// one shared table without a lock, and splitLevel and the getters read it. splitLevelOfNode joins
// the parts: it takes a node's setting from the PNodeRenderState and its scale from the global
// matrix, then passes both to splitLevel.
struct SplitTables
{
    float m_distances[c_splitDistanceCount];
    float m_midpoints[c_splitDistanceCount];
    float m_widths[c_splitWidthCount];
};

// The tables a process starts with: the first distance is the near limit of
// the first split, every midpoint lies halfway between two distances.
constexpr SplitTables c_initialSplits = {{0.1f, 1000.0f, 3000.0f, 9000.0f, 27000.0f, 81000.0f},
                                         {0.0f, 500.0f, 2000.0f, 6000.0f, 19000.0f, 54000.0f},
                                         {2000.0f, 6000.0f, 18000.0f, 54000.0f, 162000.0f}};

SplitTables s_splits = c_initialSplits;

constexpr PVector4 c_zero = {0.0f, 0.0f, 0.0f, 0.0f};
} // namespace

// ---- PEngineConstants ----------------------------------------------------------

PEngineConstants::PEngineConstants(bool makeCurrent)
    : m_register84{c_zero, c_zero}, m_register87{c_zero, c_zero, c_zero}, m_register90{1.0f, 0.0f, -1.0f},
      m_register90Int(0), m_register91{c_zero, c_zero, c_zero, c_zero, c_zero}, m_register96{0.0f, 0.0f},
      m_register96Int(0), m_register96Last(0.0f), m_flag(false), m_register98{c_zero, c_zero},
      m_size(512.0f), m_last{1.0f, 1.0f, 1.0f, 1.0f}
{
    // The newest record wins; the one it displaces is not remembered, so destroying the newer one
    // does not bring it back.
    if (makeCurrent)
        s_current = this;
}

const PEngineConstants& PEngineConstants::getDefaults()
{
    // Passing false keeps this first-use construction from replacing the renderer's current
    // record.
    static const PEngineConstants s_defaults(false);
    return s_defaults;
}

PEngineConstants::~PEngineConstants()
{
    // A record that was already displaced, or the defaults, must not clear the pointer to another
    // live record.
    if (s_current == this)
        s_current = nullptr;
}

// ---- Shadow splits -------------------------------------------------------------

void setShadowSplits(const float distances[c_splitWidthCount])
{
    if (distances == nullptr)
        return;
    // tan(pi / 4) is 1: a 90-degree view is twice the distance wide.
    for (uint32_t k = 0; k < c_splitWidthCount; ++k)
    {
        // Must run before the next line's store, since the following pass reads that distance as
        // its lower bound. Entry 0 of distances and midpoints is never written here, so a first
        // distance of 1000 gives (0.1 + 1000) / 2 = 500.05.
        s_splits.m_midpoints[k + 1] = (s_splits.m_distances[k] + distances[k]) * 0.5f;
        s_splits.m_distances[k + 1] = distances[k];
        s_splits.m_widths[k] = distances[k] * 2.0f;
    }
}

void resetShadowSplits() { s_splits = c_initialSplits; }

float getSplitDistance(uint32_t index) { return index < c_splitDistanceCount ? s_splits.m_distances[index] : 0.0f; }
float getSplitMidpoint(uint32_t index) { return index < c_splitDistanceCount ? s_splits.m_midpoints[index] : 0.0f; }
float getSplitWidth(uint32_t index) { return index < c_splitWidthCount ? s_splits.m_widths[index] : 0.0f; }

uint32_t splitLevel(float x, uint32_t s)
{
    if (s >= c_splitLevelCount)
        return s;
    // With the initial tables, s = 1 and x = 5 give v = 2500; midpoint 2 (2000) is not beyond it
    // but midpoint 3 (6000) is, so the level is 2.
    const float v = x * s_splits.m_midpoints[s];
    if (x > 1.0f)
    {
        // A larger object reaches further: the first later split whose
        // midpoint lies beyond it.
        for (uint32_t i = s; i < c_splitLevelCount - 1; ++i)
        {
            if (s_splits.m_midpoints[i + 1] > v)
                return i;
        }
        return c_splitLevelCount - 1;
    }
    if (s == 0)
        return 0;
    // Shrinking compares with distances, not midpoints: initially s = 2 and x = 0.4 give v = 800,
    // and distance 1 (1000) is the first above it, so the level is 1.
    for (uint32_t i = 0; i < s; ++i)
    {
        if (s_splits.m_distances[i] > v)
            return i;
    }
    return s;
}

float worldScaleOf(const PMatrix4& matrix)
{
    float largest = 0.0f;
    // Row 3 is left out so that it cannot affect the scale; comparing squares needs just one
    // square root at the end.
    for (uint32_t row = 0; row < 3; ++row)
    {
        const PVector4& axis = matrix.m_rows[row];
        const float squared = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
        if (squared > largest)
            largest = squared;
    }
    return std::sqrt(largest);
}

uint32_t splitLevelOfNode(const PNode& node, const PNodeRenderState& state)
{
    // The mask keeps three bits, so 8 would count as 0; settings 5 to 7 return before the matrix
    // is fetched.
    const uint32_t setting = state.getSplitSetting(node) & 7u;
    if (setting >= c_splitLevelCount)
        return setting;
    return splitLevel(worldScaleOf(node.getGlobalMatrix()), setting);
}

// ---- PNodeRenderState ----------------------------------------------------------

PMatrix4 PNodeRenderState::getPreviousWorldMatrix(const PNode& node) const { return node.getGlobalMatrix(); }
uint32_t PNodeRenderState::getSplitSetting(const PNode&) const { return 0; }
int32_t PNodeRenderState::getLevelOfDetail(const PNode&) const { return -1; }
PMatrix4 PNodeRenderState::getInstanceMatrix(const PRenderInstance&, uint32_t) const { return PMatrix4::identity(); }

const PNodeRenderState& PNodeRenderState::getDefault()
{
    static const PNodeRenderState s_default;
    return s_default;
}

} // namespace PSSG
