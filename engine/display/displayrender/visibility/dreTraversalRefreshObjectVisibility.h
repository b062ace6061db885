// dreTraversalRefreshObjectVisibility.h
// The walk that sets the visibility of a level's scene objects from the
// debug view flags (the debug drawing shows or hides helper objects). Run
// breadth-first from the level's scene root under the level's lock, each
// run with a fresh traversal id. Main thread.
#pragma once

#include "scenegraph/nodes/PSSGTraversal.h"

#include <cstdint>

namespace Tarvel
{
class dreTraversalRefreshObjectVisibility : public PSSG::PTraversal
{
public:
    explicit dreTraversalRefreshObjectVisibility(uint32_t debugViewFlags) : m_debugViewFlags(debugViewFlags) {}

    // Walks from root (null: nothing); 1 when the walk completed.
    int32_t run(PSSG::PNode* root);
    PTraversalContinueType preTraversalCallback(PSSG::PNode* node, PSSG::PTraversalContext* context) override;

    uint32_t getDebugViewFlags() const { return m_debugViewFlags; }
    uint32_t getVisitedCount() const { return m_visited; }
    // Walks run so far in the process (diagnostics and tests).
    static uint32_t s_getRunCount() { return s_runCount; }

private:
    uint32_t m_debugViewFlags;
    uint32_t m_visited = 0;
    static inline uint32_t s_runCount = 0;
};

} // namespace Tarvel
