// dreTraversalRefreshHelperVisibility.h
// The walk that refreshes the visibility data of the nodes under a root. A
// level runs it depth-first from its scene root once it has initialised in
// the game, so that what its objects computed while they initialised
// reaches the renderer before the level is first drawn. Under the level's
// lock.
#pragma once

#include "scenegraph/nodes/PSSGTraversal.h"

#include <atomic>
#include <cstdint>

namespace Tarvel
{
class dreTraversalRefreshHelperVisibility : public PSSG::PTraversal
{
public:
    // Walks from root (null: nothing); 1 when the walk completed.
    int32_t run(PSSG::PNode* root);
    PTraversalContinueType preTraversalCallback(PSSG::PNode* node, PSSG::PTraversalContext* context) override;

    uint32_t getVisitedCount() const { return m_visited; }
    // Walks run so far in the process (diagnostics and tests; any thread).
    static uint32_t s_getRunCount() { return s_runCount.load(std::memory_order_relaxed); }

private:
    uint32_t m_visited = 0;
    static inline std::atomic<uint32_t> s_runCount{0};
};

} // namespace Tarvel
