// dreShadowCasterCollector.cpp
#include "engine/display/displayrender/dreShadowCasterCollector.h"

#include "engine/display/displayrender/dreRenderedMeshList.h"
#include "scenegraph/shading/PSSGRenderNode.h"

namespace Tarvel
{
void dreShadowCasterCollector::addSet(const dreRenderedMeshListSet& set, uint32_t visibleMask, uint32_t insideMask)
{
    const dreRenderedMeshList& list = set.getShadowMeshList();
    const uint32_t masks = (visibleMask & c_viewMask) | ((insideMask & c_viewMask) << c_maxViews);
    for (uint32_t i = 0; i < list.getRenderNodeCount(); ++i)
        m_casters.push_back(Caster{list.getRenderNode(i), masks});
}

} // namespace Tarvel
