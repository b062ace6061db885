// dreTraversalRefreshHelperVisibility.cpp
#include "engine/display/displayrender/visibility/dreTraversalRefreshHelperVisibility.h"

namespace Tarvel
{
int32_t dreTraversalRefreshHelperVisibility::run(PSSG::PNode* root)
{
    s_runCount.fetch_add(1, std::memory_order_relaxed);
    return traverseDepthFirstRecurse(root, nullptr);
}

// The nodes keep no visibility data of their own yet: the walk only visits.
PSSG::PTraversal::PTraversalContinueType
dreTraversalRefreshHelperVisibility::preTraversalCallback(PSSG::PNode*, PSSG::PTraversalContext*)
{
    ++m_visited;
    return PE_TRAVERSAL_CONTINUE;
}

} // namespace Tarvel
