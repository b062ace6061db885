// dreTraversalRefreshObjectVisibility.cpp
#include "engine/display/displayrender/visibility/dreTraversalRefreshObjectVisibility.h"

#include "engine/appli/amaApplyNodeMaskTraversal.h"
#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaynodes/effects/dnoParticleSystem.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displayparticle/dpaEmitter.h"
#include "engine/display/displayrender/visibility/dreTraversalRefreshHelperVisibility.h"
#include "scenegraph/shading/PSSGRenderNode.h"

namespace Tarvel
{
namespace
{
// Brings the hide bits of a level's main objects into line with the debug-display flags. For a
// root-node object with a definition, the walk first tries the shared helper refresh; an object
// that is not a helper gets the editor bit if its definition asks for that, and a particle system
// has the bit written on its separate render node as well. Each write is a nested traversal
// started at the node concerned.
void applyEditorBit(PSSG::PNode* node, bool hide)
{
    amaApplyNodeMaskTraversal apply(hide ? amaApplyNodeMaskTraversal::c_set : amaApplyNodeMaskTraversal::c_clear,
                                    dreTraversalRefreshHelperVisibility::c_editorHideBit);
    (void)apply.run(node);
}
} // namespace

int32_t dreTraversalRefreshObjectVisibility::run(PSSG::PNode* root)
{
    ++s_runCount;
    return traverseBreadthFirstRecurse(root, nullptr);
}

PSSG::PTraversal::PTraversalContinueType
dreTraversalRefreshObjectVisibility::preTraversalCallback(PSSG::PNode* node, PSSG::PTraversalContext*)
{
    if (!amaMainObjects::s_isRootNodeObject(node))
        return PE_TRAVERSAL_CONTINUE;
    const amaMainRootNodeDefinition* definition = amaMainObjects::s_getRootNodeDefinition(node);
    if (definition == nullptr)
        return PE_TRAVERSAL_CONTINUE;
    // Read now: the flags may have changed since the walk began.
    const uint32_t flags = m_debugDisplayFlags != nullptr ? *m_debugDisplayFlags : 0u;
    const bool helper = dreTraversalRefreshHelperVisibility::refreshHelperVisibility(
        node->isTypeOf(&dnoGraphicModel::s_element) ? node : nullptr,
        (flags & dreTraversalRefreshHelperVisibility::c_debugDrawBit) != 0, flags);
    // A helper is left out because the refresh above has already decided its bit; outside the game
    // that is this same editor bit, and a second write could undo it.
    if (!helper && definition->m_hideRenderNode != 0)
        applyEditorBit(node, amaMainObjects::s_shouldHideMainObjectRenderNode(definition, node));
    // The particle render node lives outside the scene tree; helpers too.
    if (node->isTypeOf(&dnoParticleSystem::s_element))
    {
        const dpaEmitter* emitter = static_cast<dnoParticleSystem*>(node)->getEmitter();
        // A system without an emitter, or an emitter without a render node, is skipped; a filter
        // of 0 hides the particles.
        if (PSSG::PRenderNode* particles = emitter != nullptr ? emitter->getRenderNode() : nullptr)
            applyEditorBit(particles, definition->m_visibilityFilter == 0);
    }
    return PE_TRAVERSAL_CONTINUE;
}

} // namespace Tarvel
