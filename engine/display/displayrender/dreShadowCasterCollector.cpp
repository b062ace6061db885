// dreShadowCasterCollector.cpp
#include "engine/display/displayrender/dreShadowCasterCollector.h"

#include "engine/display/displayrender/dreRenderedMeshList.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

namespace Tarvel
{
// Collects the shadow casters of visible sets, tagging every node of a set's shadow list with the
// same packed view masks, and tests whether a render instance draws in a shadow pass. Sets are
// appended without a duplicate check, so a set added twice yields its casters twice until clear.
void dreShadowCasterCollector::addSet(const dreRenderedMeshListSet& set, uint32_t visibleMask, uint32_t insideMask)
{
    const dreRenderedMeshList& list = set.getShadowMeshList();
    // visibleMask 0x005 with insideMask 0x001 packs to 0x1005. Masking first keeps stray high bits
    // of one mask out of the other's half.
    const uint32_t masks = (visibleMask & c_viewMask) | ((insideMask & c_viewMask) << c_maxViews);
    for (uint32_t i = 0; i < list.getRenderNodeCount(); ++i)
        m_casters.push_back(Caster{list.getRenderNode(i), masks});
}

bool dreShadowCasterCollector::s_isShadowCaster(const PSSG::PRenderInstance* instance)
{
    const PSSG::PShaderInstance* shader = instance != nullptr ? instance->getShader() : nullptr;
    const PSSG::PShaderGroup* group = shader != nullptr ? shader->getShaderGroup() : nullptr;
    return group != nullptr && (group->getUnionMask() & c_shadowCasterPassMask) != 0;
}

} // namespace Tarvel
