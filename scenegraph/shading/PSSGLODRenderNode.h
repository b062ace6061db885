// PSSGLODRenderNode.h
// PLODRenderNode, a render node that owns up to four alternative sets of
// render nodes, one per level of detail (0 the most detailed), and decides
// each frame which set is drawn from the camera's distance to its box. A
// model that leaves or enters the hidden state beyond its last level fades
// out or in over 0.3 seconds; changes between two real levels switch at
// once. Each level lists its nodes in three sections: visible only, visible
// and casting shadows, shadow only; visible passes draw the first
// getVisibleCount() entries, shadow passes the last getShadowCount().
//
// A run-time object: the graphic model and the terrain instances build it
// from loaded render nodes (named by the rules of s_parseLodName), the render
// collection updates it at most once per frame; it is never loaded, saved
// or cloned (those answer 24). It has no lock of its own.
#pragma once

#include "common/commoncore/tvBufferedVector.h"
#include "common/commoncore/tvExport.h"
#include "scenegraph/shading/PSSGRenderNode.h"

#include <cfloat>
#include <cstdint>

namespace PSSG
{
// One level of detail: its render nodes (not owned) and its threshold.
struct PLODLevel
{
    // Visible-only nodes first, then nodes both visible and casting
    // shadows, then shadow-only nodes.
    CommonCore::tvBufferedVector<PRenderNode*, 4> m_renderNodes;
    // Entries at the front drawn in visible passes.
    uint16_t m_visibleCount = 0;
    // Entries at the back drawn in shadow passes; the two counts overlap on
    // the nodes that are both.
    uint16_t m_shadowCount = 0;
    // Squared distance below which the level is chosen; thresholds ascend
    // with the level.
    float m_threshold = FLT_MAX;
};

class TV_EXPORT PLODRenderNode : public PRenderNode
{
public:
    static constexpr uint32_t c_levelCount = 4;
    // Added to the squared distance of a hidden node: it comes back only
    // 150 units inside the distance at which it went, so that it does not
    // flicker at the border.
    static constexpr float c_hiddenBias = 22500.0f;
    static constexpr float c_fadeSeconds = 0.3f;

    // Node-mask bits read here.
    static constexpr uint32_t c_maskShadowOnly = 0x1;      // drawn in shadow passes only
    static constexpr uint32_t c_maskNoShadow = 0x400;      // casts no shadow
    static constexpr uint32_t c_maskNearestPoint = 0x8000; // distance to the box, not its centre
    // Also skipped in shadow passes by the render collection.
    static constexpr uint32_t c_maskShadowSkip = 0x100000;
    // s_parseLodName's mask of a shadow proxy for every level.
    static constexpr uint32_t c_proxyAllLevels = 0x8000000Fu;

    // Empty levels, current level 0, no fade, bounds empty.
    PLODRenderNode(PDatabase* database, const char* name);

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // The render node's operation first (its failure is answered), then 24:
    // the node exists only at run time.
    PResult load(PParser& parser) override;
    PResult save(PParser& parser) override;
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    // ---- Building ------------------------------------------------------------
    // Puts node into its section of level (0 to 3; another level is
    // refused), disables it (it is drawn through this node), makes it a
    // child with addAsChild, grows the bounds and the used level count. A
    // node that is shadow-only and casts no shadow is ignored.
    void addRenderNode(uint32_t level, PRenderNode* node, bool addAsChild);
    // Merges node's box, taken into this node's space (node's global matrix,
    // then this node's inverse global matrix), into the bounds.
    void growBounds(const PRenderNode& node);
    // Puts every node of every level under parent, enabled, then resets.
    void releaseRenderNodes(PNode* parent);
    // Empty levels (their buffers kept), thresholds unset, level 0, no fade,
    // no world scaling, bounds empty.
    void reset();

    void setThreshold(uint32_t level, float distanceSquared);
    // Divide distances by the squared world scale before comparing them.
    void setScaleByWorldScale(bool scale) { m_scaleByWorldScale = scale; }
    bool isScaleByWorldScale() const { return m_scaleByWorldScale; }

    // ---- Each frame ---------------------------------------------------------
    // The squared distance from cameraPosition to the nearest point of the
    // box (nearestPoint) or to its centre, then selectLevel with the hidden
    // bias. time is in seconds; distanceScale divides the distance.
    void updateLod(bool nearestPoint, const PVector4& cameraPosition, double time, float distanceScale);
    // Chooses the level whose threshold is the first strictly above the
    // (scaled) distance, or the hidden state, and applies the fade.
    void selectLevel(float distanceSquared, double time, float hiddenBias, float distanceScale);
    // Pushes value to the render instances of the drawn level (1 - value
    // while fading out into the hidden state); nothing when value is the one
    // last applied.
    void applyFade(float value);

    // ---- State ---------------------------------------------------------------
    // Consecutive levels from 0 that hold a node (at most 4).
    uint32_t getLevelCount() const;
    // One more than the highest level that received a node since the reset.
    uint32_t getUsedLevelCount() const { return m_levelCount; }
    // A value equal to getUsedLevelCount() is the hidden state.
    uint32_t getCurrentLevel() const { return m_currentLevel; }
    bool isHidden() const { return m_currentLevel >= m_levelCount; }
    // The fade last applied (0 to 1), -1 since the last change or reset.
    float getFade() const { return m_fade; }
    double getFadeStartTime() const { return m_fadeStartTime; }
    const PLODLevel& getLevel(uint32_t level) const { return m_levels[level < c_levelCount ? level : 0]; }

    // ---- Names and masks ---------------------------------------------------------
    // The levels node belongs to, through its nearest level-of-detail
    // ancestor (the node itself when it is one): bit i for each level, among
    // the first getLevelCount(), whose visible entries (shadow entries for a
    // shadow-only node) hold the ancestor's child on the way; negated for a
    // shadow-only node. 0 without such an ancestor.
    static int32_t s_getLodFromRenderNode(const PNode* node);
    // Classifies a render node of a model by its name: "_lodN-node" (N 0 to
    // 3) gives true and the mask 1 << N; "_shd" with digits 0 to 3 and
    // "-node" gives false (a shadow proxy) and the digits' bits, or
    // c_proxyAllLevels without digits; any other name gives true and 1.
    static bool s_parseLodName(const char* name, uint32_t* mask);

    // Set by the render manager for a frame after its targets were rebuilt:
    // every level change shows at once.
    static bool s_noFadeThisFrame;

    // "LODRENDERNODE" (parent "RENDERNODE"), no attributes of its own.
    static PElement s_element;

private:
    PLODLevel m_levels[c_levelCount];
    uint32_t m_levelCount;
    uint32_t m_currentLevel;
    double m_fadeStartTime;
    float m_fade;
    bool m_scaleByWorldScale;
};

} // namespace PSSG
