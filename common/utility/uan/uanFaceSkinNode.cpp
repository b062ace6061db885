// uanFaceSkinNode.cpp
#include "common/utility/uan/uanFaceSkinNode.h"

#include "common/utility/uan/uanFace.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <iterator>

namespace Tarvel
{
namespace
{
int32_t s_constraintBoneCountIndex = 0;
int32_t s_faceIndex = 0;
int32_t s_boneIndex = 0;
// The file names the face by a string, while the property table further down shows it as a link to
// the object.
PSSG::PAttributeDefinition s_attributes[] = {
    {"constraintBoneCount", &s_constraintBoneCountIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
    {"face", &s_faceIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};
PSSG::PAttributeDefinition s_constraintBoneAttributes[] = {
    {"bone", &s_boneIndex, PSSG::PE_ATTRIBUTE_KIND_STRING},
};
} // namespace

PSSG::PElement uanFaceSkinNode::s_element("FACESKINNODE", &PSSG::PObject::s_create<uanFaceSkinNode>,
                                          &PSSG::PSkinNode::s_element, s_attributes, int32_t(std::size(s_attributes)),
                                          0);
PSSG::PElement uanFaceSkinNode::s_constraintBoneElement("CONSTRAINTBONE", nullptr, nullptr, s_constraintBoneAttributes,
                                                        int32_t(std::size(s_constraintBoneAttributes)), 0);

namespace
{
using namespace PSSG::PropertyAccess;

// The cast is unchecked. It holds because these accessors are registered only for
// uanFaceSkinNode::s_element, so other types must not be passed in.
const uanFaceSkinNode& nodeOf(const PSSG::PBase* object) { return *static_cast<const uanFaceSkinNode*>(object); }

// The value is stored as a PBase pointer, so the caller must supply room for one and read it back
// as that type.
int32_t getFace(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<const PSSG::PBase**>(value) = nodeOf(object).getFace();
    return PSSG::PE_RESULT_NO_ERROR;
}
int32_t getFaceJointCount(void* value, const PSSG::PBase* object, uint32_t)
{
    *static_cast<uint32_t*>(value) = nodeOf(object).getFaceJointCount();
    return PSSG::PE_RESULT_NO_ERROR;
}
int32_t setFaceJointCount(PSSG::PBase* object, const void* value, uint32_t)
{
    // This goes through the node's own method, so setting the property also drops all joint links,
    // even when the count stays the same.
    return static_cast<uanFaceSkinNode*>(object)->setFaceJointCount(*static_cast<const uint32_t*>(value));
}
int32_t countFaceJoints(uint32_t* count, const PSSG::PBase* object)
{
    *count = nodeOf(object).getFaceJointCount();
    return PSSG::PE_RESULT_NO_ERROR;
}
// 3 past the count, as every indexed property.
int32_t getFaceJoint(void* value, const PSSG::PBase* object, uint32_t index)
{
    const uanFaceSkinNode& node = nodeOf(object);
    if (index >= node.getFaceJointCount())
        return PSSG::PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    *static_cast<const PSSG::PBase**>(value) = node.getFaceJoint(index);
    return PSSG::PE_RESULT_NO_ERROR;
}

// A function builds this accessor because its counter has to be set on the finished accessor
// before it is copied into the static array.
PSSG::PPropertyAccessor makeFaceJoints()
{
    PSSG::PPropertyAccessor accessor =
        makeProperty("ConstraintBone", PSSG::PE_PROPERTY_LINK, uanFaceSkinNode::s_element, &getFaceJoint);
    accessor.m_counter = &countFaceJoints;
    return accessor;
}

// Only ConstraintBoneCount is given a setter. Joints are linked through setFaceJoint, which needs
// a link handler that a plain property write does not carry.
PSSG::PPropertyAccessor s_properties[] = {
    makeProperty("Face", PSSG::PE_PROPERTY_LINK, uanFaceSkinNode::s_element, &getFace),
    makeProperty("ConstraintBoneCount", PSSG::PE_PROPERTY_UNSIGNED, uanFaceSkinNode::s_element, &getFaceJointCount,
                 &setFaceJointCount),
    makeFaceJoints(),
};
PSSG::PPropertyRecord* s_records[std::size(s_properties)];
} // namespace

PSSG::PropertyAccess::PropertyTable uanFaceSkinNode::s_propertyTable(uanFaceSkinNode::s_element, "FaceSkinNode",
                                                                     s_properties, s_records);

uanFaceSkinNode::~uanFaceSkinNode()
{
    // The links must go first: each proxy points at a slot inside the array that is freed next.
    releaseFaceJointLinks();
    PSSG::PFree(m_faceJoints);
}

// Releases each filled slot and sets it to null, so a second call finds nothing to do. That
// matters because removeAllUserData may run before the destructor, which calls this again. The
// array and its count stay.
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

// Prepares the new array completely before touching the old one, so a count that is too large or a
// failed allocation leaves joints and count unchanged. On success all slots are empty, and a count
// of 0 leaves no array at all.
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
        // The slots must be null from the start, because releaseFaceJointLinks treats any other
        // value as a link to release.
        for (uint32_t i = 0; i < count; ++i)
            slots[i] = nullptr;
    }
    // Has to run while m_faceJoints and m_faceJointCount still describe the old array.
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
    // The proxy carries the slot's address, so the handler makes the link in the array itself and
    // its result is passed on.
    PSSG::PLinkProxy<PSSG::PNode> proxy(&m_faceJoints[index]);
    return handler.link(this, joint, proxy);
}

void uanFaceSkinNode::removeAllUserData()
{
    PSSG::PSkinNode::removeAllUserData();
    // The joint count is kept, so afterwards getFaceJointCount still gives the old number while
    // the slots are null.
    releaseFaceJointLinks();
}

PSSG::PResult uanFaceSkinNode::cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler)
{
    // The base part is cloned first, and its failure ends the call before any joint is handled.
    PSSG::PResult result = PSSG::PSkinNode::cloneData(clone, handler);
    if (result != PSSG::PE_RESULT_NO_ERROR)
        return result;
    auto* copy = static_cast<uanFaceSkinNode*>(clone);
    // The copy needs its slots before the loop, since setFaceJoint refuses an index at or past the
    // count. Empty joints are skipped and stay null in the copy. The first error ends the loop and
    // is returned, with the joints linked so far left in place. The handler must not be null once
    // a joint is set.
    result = copy->setFaceJointCount(m_faceJointCount);
    for (uint32_t i = 0; i < m_faceJointCount && result == PSSG::PE_RESULT_NO_ERROR; ++i)
        if (m_faceJoints[i] != nullptr)
            result = copy->setFaceJoint(i, m_faceJoints[i], *handler);
    return result;
}

} // namespace Tarvel
