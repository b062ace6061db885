// dreTraversalRefreshHelperVisibility.cpp
#include "engine/display/displayrender/visibility/dreTraversalRefreshHelperVisibility.h"

#include "common/commoncore/tvError.h"
#include "engine/appli/amaApplyNodeMaskTraversal.h"
#include "engine/appli/amaMainObjects.h"
#include "engine/display/displaynodes/model/dnoGraphicModel.h"
#include "engine/display/displayrender/lighting/dreLightHelper.h"
#include "engine/world/worldactor/wacEntity.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstring>

namespace Tarvel
{
namespace
{
// Sets or clears a hide bit on helper models recognised by their name. A walk only chooses the
// candidates: its callback hands root-node objects that are graphic models to the static refresh,
// which matches the name against a prefix table, decides from the flags whether that kind shows,
// and runs a second traversal that writes the bit. The refresh needs no walk and can be called for
// a single node; a walk uses the flags it was constructed with.
struct HelperKind
{
    const char* m_prefix;
    uint32_t m_bit;
};
// Tested in this order; the first prefix the name starts with decides.
constexpr HelperKind c_helperKinds[] = {
    {"hpr_gp_", dreTraversalRefreshHelperVisibility::c_placementHelperBit},
    {"hpr_light_", dreTraversalRefreshHelperVisibility::c_lightHelperBit},
    {"hpr_shd_", dreTraversalRefreshHelperVisibility::c_shadowHelperBit},
    {"plh_", dreTraversalRefreshHelperVisibility::c_placeholderBit},
};

const HelperKind* findHelperKind(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const HelperKind& kind : c_helperKinds)
    {
        // Only the prefix's own length is compared, so hpr_light_01 fails the first entry and
        // matches the second, while a shorter name such as hpr_light matches none.
        if (std::strncmp(name, kind.m_prefix, std::strlen(kind.m_prefix)) == 0)
            return &kind;
    }
    return nullptr;
}

// A light helper the player is meant to see, whatever the debug display.
bool isLitForPlayer(const PSSG::PNode* node)
{
    const wacEntity* entity = wacEntity::s_getAssociatedEntity(node);
    const wacComponent* component = entity != nullptr ? entity->getComponent(&dreLightHelper::s_element) : nullptr;
    return component != nullptr && static_cast<const dreLightHelper*>(component)->m_enableForPlayer;
}
} // namespace

uint32_t dreTraversalRefreshHelperVisibility::s_getHideBit()
{
    return CommonCore::getApplicationType() == CommonCore::tvApplicationType_Game ? c_gameHideBit : c_editorHideBit;
}

bool dreTraversalRefreshHelperVisibility::refreshHelperVisibility(PSSG::PNode* node, bool showAll, uint32_t flags)
{
    if (node == nullptr)
        return false;
    const HelperKind* kind = findHelperKind(node->getName());
    if (kind == nullptr)
        return false;
    bool shown = (flags & kind->m_bit) != 0;
    // Without debug drawing only placeholders may show.
    if (!showAll && kind->m_bit != c_placeholderBit)
        shown = false;
    // Comes after the debug-drawing test so that it can override it: with showAll false and flags
    // 0, a light helper enabled for the player still ends up shown.
    if (kind->m_bit == c_lightHelperBit && isLitForPlayer(node))
        shown = true;
    // The bit hides, so showing a helper means clearing it.
    amaApplyNodeMaskTraversal apply(shown ? amaApplyNodeMaskTraversal::c_clear : amaApplyNodeMaskTraversal::c_set,
                                    s_getHideBit());
    (void)apply.run(node);
    return true;
}

int32_t dreTraversalRefreshHelperVisibility::runDepthFirst(PSSG::PNode* root)
{
    s_runCount.fetch_add(1, std::memory_order_relaxed);
    return traverseDepthFirstRecurse(root, nullptr);
}

int32_t dreTraversalRefreshHelperVisibility::runBreadthFirst(PSSG::PNode* root)
{
    s_runCount.fetch_add(1, std::memory_order_relaxed);
    return traverseBreadthFirstRecurse(root, nullptr);
}

PSSG::PTraversal::PTraversalContinueType
dreTraversalRefreshHelperVisibility::preTraversalCallback(PSSG::PNode* node, PSSG::PTraversalContext*)
{
    // A root-node object of another type is passed as null, which the refresh rejects before it
    // reads a name.
    if (amaMainObjects::s_isRootNodeObject(node))
        (void)refreshHelperVisibility(node->isTypeOf(&dnoGraphicModel::s_element) ? node : nullptr, m_showAll, m_flags);
    return PE_TRAVERSAL_CONTINUE;
}

} // namespace Tarvel
