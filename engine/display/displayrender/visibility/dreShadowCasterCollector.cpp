// dreShadowCasterCollector.cpp
#include "engine/display/displayrender/visibility/dreShadowCasterCollector.h"

#include "engine/display/displayrender/visibility/dreRenderObjectCollection.h"
#include "scenegraph/shading/PSSGLODRenderNode.h"
#include "scenegraph/shading/PSSGRenderInstance.h"
#include "scenegraph/shading/PSSGRenderNode.h"
#include "scenegraph/shading/PSSGShaderGroup.h"
#include "scenegraph/shading/PSSGShaderInstance.h"

namespace Tarvel
{
void dreShadowCasterCollector::addSet(const dreRenderObjectCollection& set, uint32_t visibleMask, uint32_t insideMask)
{
    const dreRenderNodeCollection& list = set.getShadowRenderNodes();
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

bool dreShadowCasterCollector::s_isRenderNodeShadowCaster(const PSSG::PRenderNode* node)
{
    if (node == nullptr || (node->getNodeMask() & PSSG::PLODRenderNode::c_maskNoShadow) != 0)
        return false;
    for (const PSSG::PRenderInstance* instance = node->getFirstRenderInstance(); instance != nullptr;
         instance = instance->getNextInNode())
        if (s_isShadowCaster(instance))
            return true;
    if (!node->isTypeOf(&PSSG::PLODRenderNode::s_element))
        return false;
    const auto* lod = static_cast<const PSSG::PLODRenderNode*>(node);
    for (uint32_t level = 0; level < PSSG::PLODRenderNode::c_levelCount; ++level)
    {
        const PSSG::PLODLevel& entries = lod->getLevel(level);
        for (uint32_t i = 0; i < entries.m_renderNodes.size(); ++i)
            if (s_isRenderNodeShadowCaster(entries.m_renderNodes[i]))
                return true;
    }
    return false;
}

} // namespace Tarvel
