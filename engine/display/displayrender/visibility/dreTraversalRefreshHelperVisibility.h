// dreTraversalRefreshHelperVisibility.h
// The walk that shows or hides a level's helper geometry: graphic models
// that only the level designers need to see, told apart by the prefix of
// their name ("hpr_gp_" placement, "hpr_light_" light, "hpr_shd_" shadow,
// "plh_" placeholder; case-sensitive, the first match decides). A helper's
// whole subtree takes or loses a hide bit of the node mask: the game's
// (0x100000) in the standalone game, the editor's (0x40000) otherwise.
// The bits are read without a lock by a frame's collection tasks: run it on
// the main thread only, outside a frame's 3-D part.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGTraversal.h"

#include <atomic>
#include <cstdint>

namespace Tarvel
{
class TV_EXPORT dreTraversalRefreshHelperVisibility : public PSSG::PTraversal
{
public:
    // Debug-display bits of the helper kinds, and bit 0, the debug drawing.
    static constexpr uint32_t c_debugDrawBit = 0x1;
    static constexpr uint32_t c_placementHelperBit = 0x400;
    static constexpr uint32_t c_lightHelperBit = 0x800;
    static constexpr uint32_t c_shadowHelperBit = 0x1000;
    static constexpr uint32_t c_placeholderBit = 0x2000;
    // The node-mask hide bits: the standalone game's (skipped by the
    // visible-object collection) and the editor's.
    static constexpr uint32_t c_gameHideBit = 0x100000;
    static constexpr uint32_t c_editorHideBit = 0x40000;

    // flags: the debug-display bits to apply; showAll: helpers other than
    // placeholders may be shown at all (debug drawing on).
    dreTraversalRefreshHelperVisibility(uint32_t flags, bool showAll) : m_flags(flags), m_showAll(showAll) {}

    // Walks from root (null: nothing), depth first over root's subtree or
    // breadth first (which also takes root's following siblings); 1 when the
    // walk completed.
    int32_t runDepthFirst(PSSG::PNode* root);
    int32_t runBreadthFirst(PSSG::PNode* root);
    // Refreshes every root-node object that is a graphic model; always
    // continues, so the walk reaches every node.
    PTraversalContinueType preTraversalCallback(PSSG::PNode* node, PSSG::PTraversalContext* context) override;

    // Shows or hides the helper node (its subtree with it): shown when its
    // kind's bit is in flags and, but for a placeholder, showAll is set; a
    // light helper whose entity's light-helper component is enabled for the
    // player is always shown. True when node is a helper (its subtree was
    // updated); false for null or a name with none of the prefixes.
    static bool refreshHelperVisibility(PSSG::PNode* node, bool showAll, uint32_t flags);
    // The hide bit that refreshHelperVisibility writes for the running
    // application type.
    static uint32_t s_getHideBit();

    // The application's debug-display flags word, for the users that are
    // not handed one (a level that becomes active, an object the editor
    // adds). The application sets it at start-up and clears it at exit;
    // null reads as 0. Main thread.
    static void s_setDebugDisplayFlags(const uint32_t* flags) { s_debugDisplayFlags = flags; }
    static uint32_t s_getDebugDisplayFlags() { return s_debugDisplayFlags != nullptr ? *s_debugDisplayFlags : 0u; }
    static const uint32_t* s_getDebugDisplayFlagsWord() { return s_debugDisplayFlags; }

    uint32_t getFlags() const { return m_flags; }
    bool getShowAll() const { return m_showAll; }
    // Walks run so far in the process (diagnostics and tests; any thread).
    static uint32_t s_getRunCount() { return s_runCount.load(std::memory_order_relaxed); }

private:
    uint32_t m_flags;
    bool m_showAll;
    static inline std::atomic<uint32_t> s_runCount{0};
    static inline const uint32_t* s_debugDisplayFlags = nullptr;
};

} // namespace Tarvel
