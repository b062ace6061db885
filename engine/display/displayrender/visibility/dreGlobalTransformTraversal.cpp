// dreGlobalTransformTraversal.cpp
#include "engine/display/displayrender/visibility/dreGlobalTransformTraversal.h"

#include "scenegraph/nodes/PSSGNode.h"

namespace Tarvel
{
PSSG::PTraversal::PTraversalContinueType dreGlobalTransformTraversal::preTraversalCallback(PSSG::PNode* node,
                                                                                           PSSG::PTraversalContext*)
{
    const PSSG::PNode* parent = node->getParent();
    node->setGlobalMatrix(parent != nullptr ? PSSG::PMatrix4::compose(parent->getGlobalMatrix(), node->getLocalMatrix())
                                            : node->getLocalMatrix());
    ++m_visits;
    return PE_TRAVERSAL_CONTINUE;
}

void dreGlobalTransformTraversal::traverse(PSSG::PNode* node)
{
    m_depth = 0;
    (void)traverseDepthFirstRecurse(node, nullptr);
}

} // namespace Tarvel
