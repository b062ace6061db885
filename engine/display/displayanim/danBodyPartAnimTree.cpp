// danBodyPartAnimTree.cpp
#include "engine/display/displayanim/danBodyPartAnimTree.h"

#include "scenegraph/nodes/PSSGNode.h"

namespace Tarvel
{
PSSG::PElement danBodyPartAnimTree::s_element("BODYPART_ANIMTREE", &PSSG::PObject::s_create<danBodyPartAnimTree>,
                                              &danBlendTree::s_element, nullptr, 0, 0);

danBodyPartAnimTree::~danBodyPartAnimTree()
{
    if (m_root != nullptr && m_root->getParent() == nullptr)
        delete m_root;
}

void danBodyPartAnimTree::setRoot(const char* baseMesh, PSSG::PNode* node, bool resetPose)
{
    m_root = node;
    m_baseMesh = baseMesh != nullptr ? baseMesh : "";
    if (resetPose)
        reset();
}

void danBodyPartAnimTree::reloadAnimSet(PSSG::PAnimationSet* set)
{
    m_animSet = set;
    reset();
}

bool danBodyPartAnimTree::refresh(const danPooledAnimTreeDesc& desc, const char* baseMesh)
{
    if (!(desc.m_animTreeId == m_desc.m_animTreeId))
        return false;
    if (!(desc.m_animSetName == m_desc.m_animSetName))
    {
        m_desc.m_animSetName = desc.m_animSetName;
        reset();
    }
    if (!(desc.m_ikDescId == m_desc.m_ikDescId))
        changeIKDesc(desc.m_ikDescId);
    m_desc.m_skeletonName = desc.m_skeletonName;
    m_desc.m_timeControllerType = desc.m_timeControllerType;
    m_baseMesh = baseMesh != nullptr ? baseMesh : "";
    return true;
}

void danBodyPartAnimTree::s_registerElementType() { PSSG::PElement::s_register(s_element); }

} // namespace Tarvel
