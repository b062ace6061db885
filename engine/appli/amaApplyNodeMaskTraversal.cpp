// amaApplyNodeMaskTraversal.cpp
#include "engine/appli/amaApplyNodeMaskTraversal.h"

#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displayparticle/dpaEmitter.h"
#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/shading/PSSGRenderNode.h"

namespace Tarvel
{
uint32_t amaApplyNodeMaskTraversal::s_apply(uint8_t operation, uint32_t word, uint32_t mask)
{
    switch (operation)
    {
    case c_set:
        return word | mask;
    case c_clear:
        return word & ~mask;
    default:
        return mask;
    }
}

void amaApplyNodeMaskTraversal::applyTo(PSSG::PNode* node) const
{
    node->setNodeMask(s_apply(m_operation, node->getNodeMask(), m_mask));
}

int32_t amaApplyNodeMaskTraversal::run(PSSG::PNode* node)
{
    if (node == nullptr)
        return 1;
    // The walk from a node also takes the node's following siblings: the
    // node is treated on its own and the walk starts at its first child,
    // whose siblings are all the node's children.
    if (preTraversalCallback(node, nullptr) == PE_TRAVERSAL_STOP)
        return 0;
    return traverseBreadthFirstRecurse(node->getFirstChild(), nullptr);
}

PSSG::PTraversal::PTraversalContinueType amaApplyNodeMaskTraversal::preTraversalCallback(PSSG::PNode* node,
                                                                                         PSSG::PTraversalContext*)
{
    if (node == nullptr)
        return PE_TRAVERSAL_CONTINUE;
    applyTo(node);
    if (node->isTypeOf(&dnoParticleSystem::s_element))
    {
        const dpaEmitter* emitter = static_cast<dnoParticleSystem*>(node)->getEmitter();
        if (PSSG::PRenderNode* particles = emitter != nullptr ? emitter->getRenderNode() : nullptr)
            applyTo(particles);
    }
    return PE_TRAVERSAL_CONTINUE;
}

} // namespace Tarvel
