// dnoHierarchicalLOD.cpp
#include "engine/display/displaynodes/dnoHierarchicalLOD.h"

#include "engine/display/displaynodes/dnoGraphicModel.h"
#include "engine/display/displaynodes/dnoProbes.h"
#include "scenegraph/nodes/PSSGLightNode.h"

namespace Tarvel
{
PSSG::PElement dnoHierarchicalLOD::s_element("HIERARCHICALLOD", &PSSG::PObject::s_create<dnoHierarchicalLOD>,
                                             &PSSG::PNode::s_element, nullptr, 0, 0);

dnoHierarchicalLOD::dnoHierarchicalLOD(PSSG::PDatabase* database, const char* name)
    : PSSG::PNode(database, name), m_members("HierarchicalLOD")
{
}

dnoHierarchicalLOD* dnoHierarchicalLOD::s_findGroup(const PSSG::PNode* node)
{
    for (const PSSG::PNode* walk = node; walk != nullptr; walk = walk->getParent())
        if (walk->isTypeOf(&s_element))
            return static_cast<dnoHierarchicalLOD*>(const_cast<PSSG::PNode*>(walk));
    return nullptr;
}

bool dnoHierarchicalLOD::s_isManagedObject(const PSSG::PObject* object)
{
    if (object == nullptr || !object->isTypeOf(&PSSG::PNode::s_element))
        return false;
    const bool member = object->isTypeOf(&dnoGraphicModel::s_element) || object->isTypeOf(&dnoCubemap::s_element) ||
                        object->isTypeOf(&dnoLightProbeVolume::s_element) ||
                        object->isTypeOf(&PSSG::PLightNode::s_element) || object->isTypeOf(&s_element);
    return member && s_findGroup(static_cast<const PSSG::PNode*>(object)) != nullptr;
}

dnoHierarchicalLOD* dnoHierarchicalLOD::groupOf(const PSSG::PNode* node)
{
    dnoHierarchicalLOD* above = node->isTypeOf(&s_element) ? s_findGroup(node->getParent()) : nullptr;
    return above != nullptr ? above : s_findGroup(node);
}

void dnoHierarchicalLOD::s_registerObject(PSSG::PNode* node)
{
    if (dnoHierarchicalLOD* group = node != nullptr ? groupOf(node) : nullptr)
        (void)group->m_members.add(node);
}

void dnoHierarchicalLOD::s_unregisterObject(PSSG::PNode* node)
{
    if (dnoHierarchicalLOD* group = node != nullptr ? groupOf(node) : nullptr)
        (void)group->m_members.remove(node);
}

} // namespace Tarvel
