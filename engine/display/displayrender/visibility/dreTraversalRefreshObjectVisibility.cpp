// dreTraversalRefreshObjectVisibility.cpp
#include "engine/display/displayrender/visibility/dreTraversalRefreshObjectVisibility.h"

namespace Tarvel
{
int32_t dreTraversalRefreshObjectVisibility::run(PSSG::PNode* root)
{
    ++s_runCount;
    return traverseBreadthFirstRecurse(root, nullptr);
}

// The scene objects decide their own visibility from the flags once they
// carry debug-only parts; until then every node keeps what it loaded with.
PSSG::PTraversal::PTraversalContinueType
dreTraversalRefreshObjectVisibility::preTraversalCallback(PSSG::PNode*, PSSG::PTraversalContext*)
{
    ++m_visited;
    return PE_TRAVERSAL_CONTINUE;
}

} // namespace Tarvel
