// uanFaceSkinNode.cpp
#include "common/utility/uan/uanFaceSkinNode.h"

#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/os/PSSGMemorySystem.h"

namespace Tarvel
{
PSSG::PElement uanFaceSkinNode::s_element("FACESKINNODE", &PSSG::PObject::s_create<uanFaceSkinNode>,
                                          &PSSG::PSkinNode::s_element, nullptr, 0, 0);

uanFaceSkinNode::~uanFaceSkinNode()
{
    releaseFaceJointLinks();
    PSSG::PFree(m_faceJoints);
}

void uanFaceSkinNode::releaseFaceJointLinks()
{
    for (uint32_t i = 0; i < m_faceJointCount; ++i)
    {
        if (m_faceJoints[i] == nullptr)
            continue;
        PSSG::PLinkProxy<PSSG::PNode> proxy(&m_faceJoints[i]);
        PSSG::PLinkResolver::releaseLink(this, proxy);
        m_faceJoints[i] = nullptr;
    }
}

PSSG::PResult uanFaceSkinNode::setFaceJointCount(uint32_t count)
{
    if (count > c_maxFaceJoints)
        return PSSG::PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    PSSG::PNode** slots = nullptr;
    if (count != 0)
    {
        slots = static_cast<PSSG::PNode**>(PSSG::PMalloc(sizeof(PSSG::PNode*) * count));
        if (slots == nullptr)
            return PSSG::PE_RESULT_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i)
            slots[i] = nullptr;
    }
    releaseFaceJointLinks();
    PSSG::PFree(m_faceJoints);
    m_faceJoints = slots;
    m_faceJointCount = count;
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PResult uanFaceSkinNode::setFaceJoint(uint32_t index, PSSG::PNode* joint, PSSG::PLinkHandler& handler)
{
    if (index >= m_faceJointCount)
        return PSSG::PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    PSSG::PLinkProxy<PSSG::PNode> proxy(&m_faceJoints[index]);
    return handler.link(this, joint, proxy);
}

void uanFaceSkinNode::removeAllUserData()
{
    PSSG::PSkinNode::removeAllUserData();
    releaseFaceJointLinks();
}

PSSG::PResult uanFaceSkinNode::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    PSSG::PResult result = PSSG::PSkinNode::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    auto* copy = static_cast<uanFaceSkinNode*>(clone);
    result = copy->setFaceJointCount(m_faceJointCount);
    for (uint32_t i = 0; i < m_faceJointCount && result == PSSG::PE_RESULT_NO_ERROR; ++i)
        if (m_faceJoints[i] != nullptr)
            result = copy->setFaceJoint(i, m_faceJoints[i], *handler);
    return result;
}

void uanFaceSkinNode::s_registerElementType() { PSSG::PElement::s_register(s_element); }

} // namespace Tarvel
