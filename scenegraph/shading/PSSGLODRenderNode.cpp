// PSSGLODRenderNode.cpp
#include "scenegraph/shading/PSSGLODRenderNode.h"

#include "common/commoncore/tvError.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/shading/PSSGRenderInstance.h"

#include <cstring>
#include <utility>

namespace PSSG
{
namespace
{
constexpr const char* c_detailMarker = "_lod";
constexpr const char* c_shadowMarker = "_shd";
constexpr const char* c_nodeSuffix = "-node";
// The length of both markers above, and below it that of the suffix, without the terminating zero.
// They must change together with the strings, because startsWith compares exactly this many
// characters.
constexpr size_t c_markerLength = 4;
constexpr size_t c_suffixLength = 5;

bool isLevelDigit(char c) { return c >= '0' && c <= '3'; }

// The text may be shorter than the prefix: the comparison stops at its terminating zero.
bool startsWith(const char* text, const char* prefix, size_t length) { return std::strncmp(text, prefix, length) == 0; }

// Index of node among count entries of level from first on; false when absent.
bool holds(const PLODLevel& level, uint32_t first, uint32_t count, const PNode* node)
{
    for (uint32_t i = first; i < first + count && i < level.m_renderNodes.size(); ++i)
    {
        if (level.m_renderNodes[i] == node)
            return true;
    }
    return false;
}
} // namespace

bool PLODRenderNode::s_noFadeThisFrame = false;

PElement PLODRenderNode::s_element("LODRENDERNODE", &PObject::s_create<PLODRenderNode>, &PRenderNode::s_element,
                                   nullptr, 0, 0);

PLODRenderNode::PLODRenderNode(PDatabase* database, const char* name)
    : PRenderNode(database, name), m_levelCount(0), m_currentLevel(0), m_fadeStartTime(0.0), m_fade(-1.0f),
      m_scaleByWorldScale(false)
{
    reset();
}

const PElement* PLODRenderNode::getElement() const { return &s_element; }

bool PLODRenderNode::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

PResult PLODRenderNode::load(PParser& parser)
{
    const PResult result = PRenderNode::load(parser);
    return result != PE_RESULT_NO_ERROR ? result : PE_RESULT_FEATURE_NOT_AVAILABLE;
}

PResult PLODRenderNode::save(PParser& parser)
{
    const PResult result = PRenderNode::save(parser);
    return result != PE_RESULT_NO_ERROR ? result : PE_RESULT_FEATURE_NOT_AVAILABLE;
}

PResult PLODRenderNode::cloneData(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PRenderNode::cloneData(clone, handler);
    return result != PE_RESULT_NO_ERROR ? result : PE_RESULT_FEATURE_NOT_AVAILABLE;
}

// ---- Building -------------------------------------------------------------------------

void PLODRenderNode::addRenderNode(uint32_t level, PRenderNode* node, bool addAsChild)
{
    // Levels are 0 to 3 by construction: the names carry only those digits.
    TV_ASSERT_MSG(level < c_levelCount, "Level-of-detail node %s: level %u", getName(), level);
    if (level >= c_levelCount || node == nullptr)
        return;
    const uint32_t mask = node->getNodeMask();
    const bool shadowOnly = (mask & c_maskShadowOnly) != 0;
    const bool noShadow = (mask & c_maskNoShadow) != 0;
    // Such a node would be drawn in no pass. Leaving it out keeps the rule the sections rest on:
    // visible count plus shadow count is at least the number of entries, and the excess is the
    // number of nodes that are both.
    if (shadowOnly && noShadow)
        return;
    PLODLevel& entries = m_levels[level];
    // The section counts are 16-bit.
    if (entries.m_renderNodes.size() >= UINT16_MAX)
        return;

    // The count before the insertion, which is also the new node's position. The section
    // arithmetic below relies on that.
    const uint32_t n = entries.m_renderNodes.size();
    entries.m_renderNodes.push_back(node);
    // Taken after push_back, which may move the entries to a larger buffer.
    PRenderNode** nodes = entries.m_renderNodes.data();
    if (!shadowOnly && !noShadow)
    {
        // Into the both section: the first shadow-only node moves to the end.
        std::swap(nodes[n], nodes[entries.m_visibleCount]);
        // With V a visible-only, B a both and S a shadow-only node, adding B2 to V B S swaps
        // positions 3 and 2 and gives V B B2 S, with both counts going from 2 to 3. Without a
        // shadow-only node the swap is of the new node with itself.
        ++entries.m_visibleCount;
        ++entries.m_shadowCount;
    }
    else if (shadowOnly)
    {
        // The new node already stands at the end, where the shadow-only section lies.
        ++entries.m_shadowCount;
    }
    else
    {
        // The number of visible-only nodes, and so the position where the shadow section starts.
        // For V B S it is 3 - 2 = 1, and adding V2 shifts B and S up by one: V V2 B S. The shadow
        // count stays 2 and still covers the last two entries.
        const uint32_t visibleOnly = n - entries.m_shadowCount;
        if (entries.m_visibleCount == n)
        {
            // No shadow-only node yet: the first node of the shadow section
            // moves to the end.
            std::swap(nodes[n], nodes[visibleOnly]);
        }
        else
        {
            // Every other node keeps its section and its order.
            for (uint32_t i = n; i > visibleOnly; --i)
                std::swap(nodes[i], nodes[i - 1]);
        }
        ++entries.m_visibleCount;
    }

    node->setEnabled(false);
    if (addAsChild)
        addChild(node);
    // Uses both nodes' global matrices as they stand now, so they must be up to date before the
    // call.
    growBounds(*node);
    // Filling level 2 first makes the used count 3. Levels 0 and 1 then take part in selectLevel
    // although they are empty, each with its threshold, which is FLT_MAX until set.
    if (level + 1 > m_levelCount)
        m_levelCount = level + 1;
}

void PLODRenderNode::growBounds(const PRenderNode& node)
{
    PVector4 minimum = getBoundsMin();
    PVector4 maximum = getBoundsMax();
    // All eight corners are needed because a rotation can make any of them the extreme one. The
    // result is the axis-aligned box around the turned box in this node's space, so it can be
    // larger than the node itself.
    for (uint32_t corner = 0; corner < 8; ++corner)
    {
        const PVector4 world =
            node.getGlobalMatrix().transformPoint(boxCorner(node.getBoundsMin(), node.getBoundsMax(), corner));
        PSSG::growBounds(minimum, maximum, getInverseGlobalMatrix().transformPoint(world));
    }
    setBounds(minimum, maximum);
}

void PLODRenderNode::releaseRenderNodes(PNode* parent)
{
    for (PLODLevel& level : m_levels)
    {
        for (uint32_t i = 0; i < level.m_renderNodes.size(); ++i)
        {
            PRenderNode* node = level.m_renderNodes[i];
            if (parent != nullptr)
                parent->addChild(node);
            // Undoes the disabling done by addRenderNode, also when no parent is given. The nodes
            // are enabled whatever their state was before they were added.
            node->setEnabled(true);
        }
    }
    reset();
}

void PLODRenderNode::reset()
{
    for (PLODLevel& level : m_levels)
    {
        level.m_renderNodes.clear();
        level.m_visibleCount = 0;
        level.m_shadowCount = 0;
        level.m_threshold = FLT_MAX;
    }
    m_levelCount = 0;
    m_currentLevel = 0;
    m_fadeStartTime = 0.0;
    m_fade = -1.0f;
    m_scaleByWorldScale = false;
    // An inverted box: the first point merged by growBounds replaces both ends, so no starting
    // point has to be chosen.
    setBounds(PVector4{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, PVector4{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f});
}

void PLODRenderNode::setThreshold(uint32_t level, float distanceSquared)
{
    // The value is compared with squared distances: a change at 50 units needs 2500.
    if (level < c_levelCount)
        m_levels[level].m_threshold = distanceSquared;
}

// ---- Each frame -----------------------------------------------------------------------------

void PLODRenderNode::updateLod(bool nearestPoint, const PVector4& cameraPosition, double time, float distanceScale)
{
    float distanceSquared = 0.0f;
    if (nearestPoint)
    {
        distanceSquared = nearestBoxPointDistanceSquared(*this, cameraPosition);
    }
    else
    {
        const PVector4& low = getBoundsMin();
        const PVector4& high = getBoundsMax();
        const PVector4 centre =
            getGlobalMatrix().transformPoint((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f);
        const float dx = centre.x - cameraPosition.x;
        const float dy = centre.y - cameraPosition.y;
        const float dz = centre.z - cameraPosition.z;
        distanceSquared = dx * dx + dy * dy + dz * dz;
    }
    selectLevel(distanceSquared, time, c_hiddenBias, distanceScale);
}

void PLODRenderNode::selectLevel(float distanceSquared, double time, float hiddenBias, float distanceScale)
{
    float d = distanceSquared;
    // The distance is squared, so the scale is too: at world scale 2, 100 units count as 10000 / 4
    // = 2500, that is 50 units. distanceScale below divides the squared value directly and must
    // not be 0.
    if (m_scaleByWorldScale)
        d /= getWorldScale() * getWorldScale();
    d /= distanceScale;
    // isHidden still answers for the level chosen last time. With a last threshold of 250000 (500
    // units) and a bias of 22500, a hidden node returns below 227500, about 477 units. The last
    // threshold must exceed the bias for the node to return at all.
    if (isHidden())
        d += hiddenBias;
    // Stays at the hidden value when no threshold lies above d. A distance equal to a threshold
    // already belongs to the next level.
    uint32_t level = m_levelCount;
    for (uint32_t i = 0; i < m_levelCount; ++i)
    {
        if (m_levels[i].m_threshold > d)
        {
            level = i;
            break;
        }
    }
    if (level != m_currentLevel)
    {
        // Only entering or leaving the hidden state fades, and not the first
        // change after a reset.
        const bool hiding = isHidden() || level >= m_levelCount;
        // This reads m_fade and must come before the reset to -1 below. A start time of 0 makes
        // the fade complete at once when time is past c_fadeSeconds. The -1 lies outside the
        // clamped range, so the next applyFade cannot take its early exit.
        m_fadeStartTime = hiding && m_fade >= 0.0f ? time : 0.0;
        m_currentLevel = level;
        m_fade = -1.0f;
    }
    if (s_noFadeThisFrame)
    {
        applyFade(1.0f);
        return;
    }
    // The subtraction is done in double and only the short difference is narrowed, so a large
    // running time does not make the fade jump. 0.15 seconds after the start it is 0.5.
    float fade = float(time - m_fadeStartTime) / c_fadeSeconds;
    fade = fade < 0.0f ? 0.0f : (fade > 1.0f ? 1.0f : fade);
    applyFade(fade);
}

void PLODRenderNode::applyFade(float value)
{
    if (value == m_fade)
        return;
    m_fade = value;
    const bool hidden = isHidden();
    // A fade of 0.25 gives the nodes 0.25 on the way in and 0.75 on the way out.
    const float alpha = hidden ? 1.0f - value : value;
    // Fading out shows the last level until the fade is complete; then no
    // level is drawn and nothing is written (alpha 0 never is).
    const PLODLevel* level = nullptr;
    if (!hidden)
        level = &m_levels[m_currentLevel];
    else if (value < 1.0f && m_levelCount > 0)
        level = &m_levels[m_levelCount - 1];
    if (level == nullptr)
        return;
    // The whole level is written, shadow-only entries included.
    for (uint32_t i = 0; i < level->m_renderNodes.size(); ++i)
    {
        for (PRenderInstance* instance = level->m_renderNodes[i]->getFirstRenderInstance(); instance != nullptr;
             instance = instance->getNextInNode())
            instance->setFade(alpha);
    }
}

// ---- State --------------------------------------------------------------------------------

uint32_t PLODRenderNode::getLevelCount() const
{
    uint32_t count = 0;
    // Stops at the first empty level: with nodes in levels 0 and 2 the answer is 1, while
    // getUsedLevelCount gives 3.
    while (count < c_levelCount && m_levels[count].m_renderNodes.size() != 0)
        ++count;
    return count;
}

int32_t PLODRenderNode::s_getLodFromRenderNode(const PNode* node)
{
    const PNode* child = node;
    const PNode* walk = node;
    // child stays one step behind walk and ends as the direct child of the level-of-detail node,
    // the one the levels can list. Its mask, not node's, decides below which section is searched.
    while (walk != nullptr && !walk->isTypeOf(&s_element))
    {
        child = walk;
        walk = walk->getParent();
    }
    if (walk == nullptr || child == nullptr)
        return 0;
    const auto* lod = static_cast<const PLODRenderNode*>(walk);
    const bool shadowOnly = (child->getNodeMask() & c_maskShadowOnly) != 0;
    int32_t result = 0;
    const uint32_t count = lod->getLevelCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        const PLODLevel& level = lod->m_levels[i];
        const uint32_t entries = level.m_renderNodes.size();
        // The shadow section is counted from the back: with 5 entries and a shadow count of 2 it
        // covers positions 3 and 4.
        const bool found = shadowOnly ? holds(level, entries - level.m_shadowCount, level.m_shadowCount, child)
                                      : holds(level, 0, level.m_visibleCount, child);
        if (found)
            result |= int32_t(1) << i;
    }
    // A child in levels 0 and 2 gives 5, or -5 when it is shadow-only. Not being found stays 0 in
    // both cases.
    return shadowOnly ? -result : result;
}

bool PLODRenderNode::s_parseLodName(const char* name, uint32_t* mask)
{
    uint32_t local = 0;
    // Lets the code below write without testing for a null mask. The value is provisional until a
    // return: a marker without its suffix leaves bits that a later marker or the last lines
    // overwrite.
    uint32_t& out = mask != nullptr ? *mask : local;
    for (const char* at = name; at != nullptr && *at != '\0'; ++at)
    {
        if (startsWith(at, c_detailMarker, c_markerLength))
        {
            const char* next = at + c_markerLength;
            if (!isLevelDigit(*next))
                continue;
            out = 1u << uint32_t(*next - '0');
            // The suffix must follow the digit directly, but text may come after it. In
            // "wall_lod1_shd-node" the first marker fails here, the scan goes on, and the name
            // becomes a shadow proxy for every level.
            if (startsWith(next + 1, c_nodeSuffix, c_suffixLength))
                return true;
        }
        else if (startsWith(at, c_shadowMarker, c_markerLength))
        {
            const char* next = at + c_markerLength;
            out = isLevelDigit(*next) ? 0u : c_proxyAllLevels;
            // "_shd13-node" gives 2 + 8 = 10. Without digits this loop does not run and the
            // all-levels mask stays.
            for (; isLevelDigit(*next); ++next)
                out |= 1u << uint32_t(*next - '0');
            if (startsWith(next, c_nodeSuffix, c_suffixLength))
                return false;
        }
    }
    // Reached by a null or empty name too, which counts as a visible node of level 0.
    out = 1;
    return true;
}

} // namespace PSSG
