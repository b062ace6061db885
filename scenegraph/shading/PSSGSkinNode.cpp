// PSSGSkinNode.cpp
#include "scenegraph/shading/PSSGSkinNode.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGParser.h"
#include "scenegraph/nodes/PSSGSkeleton.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStream.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>

namespace PSSG
{
namespace
{
// The smallest a SKINJOINT element can be in either file form.
constexpr uint64_t c_minJointElementBytes = 8;

// Returns null both for a count of 0 and for a failed allocation, so the caller has to check the
// count to tell them apart.
PMatrix4* allocateMatrices(uint32_t count)
{
    if (count == 0)
        return nullptr;
    PMatrix4* matrices = static_cast<PMatrix4*>(PMalloc(sizeof(PMatrix4) * size_t(count)));
    if (matrices != nullptr)
    {
        // Identity is what a joint slot without a link keeps, because updateJointMatrices skips
        // such slots.
        for (uint32_t i = 0; i < count; ++i)
            matrices[i] = PMatrix4::identity();
    }
    return matrices;
}

PAttributeDefinition s_attributes[] = {
    {"jointCount", &PSkinNode::s_jointCountIndex, PE_ATTRIBUTE_KIND_INT},
    {"skeleton", &PSkinNode::s_skeletonIndex, PE_ATTRIBUTE_KIND_STRING},
    {"updateBounds", &PSkinNode::s_updateBoundsIndex, PE_ATTRIBUTE_KIND_INT},
};
// The joint element has an attribute table of its own, as each joint link is stored in a separate
// child element.
PAttributeDefinition s_jointAttributes[] = {
    {"joint", &PSkinNode::s_jointIndex, PE_ATTRIBUTE_KIND_STRING},
};
} // namespace

int32_t PSkinNode::s_jointCountIndex = 0;
int32_t PSkinNode::s_skeletonIndex = 0;
int32_t PSkinNode::s_updateBoundsIndex = 0;
int32_t PSkinNode::s_jointIndex = 0;
PElement PSkinNode::s_element("SKINNODE", &PObject::s_create<PSkinNode>, &PRenderNode::s_element, s_attributes,
                              int32_t(sizeof(s_attributes) / sizeof(s_attributes[0])), 0);
// No create function is given: a joint entry is not an object but a link that loadJoints reads
// into a slot.
PElement PSkinNode::s_jointElement("SKINJOINT", nullptr, nullptr, s_jointAttributes,
                                   int32_t(sizeof(s_jointAttributes) / sizeof(s_jointAttributes[0])), 0);

// A new skin has no joints and no matrices. The previous matrices start as outdated, so the first
// joint update fills them from the current ones.
PSkinNode::PSkinNode(PDatabase* database, const char* name)
    : PRenderNode(database, name), m_jointCount(0), m_inlineJoint(nullptr), m_heapJoints(nullptr),
      m_currentMatrices(nullptr), m_previousMatrices(nullptr), m_skeleton(nullptr),
      m_skinningReference(PMatrix4::identity()), m_skinFlags(0), m_updateBounds(true), m_previousOutdated(true)
{
}

PSkinNode::~PSkinNode()
{
    // Links go before the arrays: releasing a joint link needs the slot it is stored in and the
    // joint count, and freeArrays discards both.
    releaseSkeletonLink();
    releaseJointLinks();
    freeArrays();
}

const PElement* PSkinNode::getElement() const { return &s_element; }

bool PSkinNode::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Frees memory only and does not release links, so releaseJointLinks has to run first. Afterwards
// the skin is in the state of zero joints and can be filled again.
void PSkinNode::freeArrays()
{
    PFree(m_currentMatrices);
    PFree(m_previousMatrices);
    PFree(m_heapJoints);
    m_currentMatrices = nullptr;
    m_previousMatrices = nullptr;
    m_heapJoints = nullptr;
    m_inlineJoint = nullptr;
    m_jointCount = 0;
}

// Empties the slots but keeps the count and the matrices, so the skin can be linked again without
// a new setJointCount. Empty slots are skipped, which makes a second call harmless.
void PSkinNode::releaseJointLinks()
{
    PJointNode** slots = jointSlots();
    for (uint32_t i = 0; i < m_jointCount; ++i)
    {
        if (slots[i] == nullptr)
            continue;
        PLinkProxy<PJointNode> proxy(&slots[i]);
        PLinkResolver::releaseLink(this, proxy);
        slots[i] = nullptr;
    }
}

void PSkinNode::releaseSkeletonLink()
{
    if (m_skeleton == nullptr)
        return;
    PLinkProxy<PSkeleton> proxy(&m_skeleton);
    PLinkResolver::releaseLink(this, proxy);
    m_skeleton = nullptr;
}

// Gives the skin count empty slots and identity matrices, even when the count is the same as
// before, so existing joint links are lost. The skeleton link is not touched; fixup reports a
// skeleton that no longer fits.
PResult PSkinNode::setJointCount(uint32_t count)
{
    if (count > c_maxJoints)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // Everything is allocated before anything changes, so a failure leaves
    // the skin as it was.
    PJointNode** heapJoints = nullptr;
    // Only two or more joints need a slot array on the heap.
    if (count >= 2)
    {
        heapJoints = static_cast<PJointNode**>(PMalloc(sizeof(PJointNode*) * size_t(count)));
        if (heapJoints == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        // A null slot means no joint is linked, and the loops over the slots depend on that.
        std::memset(heapJoints, 0, sizeof(PJointNode*) * size_t(count));
    }
    PMatrix4* current = allocateMatrices(count);
    PMatrix4* previous = allocateMatrices(count);
    // For a count of 0 both pointers are null by design, so null alone is not a failure. If only
    // one of the blocks could be had, it is freed here with the slots.
    if (count != 0 && (current == nullptr || previous == nullptr))
    {
        PFree(heapJoints);
        PFree(current);
        PFree(previous);
        return PE_RESULT_OUT_OF_MEMORY;
    }
    // This has to come before freeArrays, which frees the slots and sets the count to 0, and
    // before the new pointers are stored.
    releaseJointLinks();
    freeArrays();
    m_heapJoints = heapJoints;
    m_currentMatrices = current;
    m_previousMatrices = previous;
    m_jointCount = count;
    return PE_RESULT_NO_ERROR;
}

PJointNode* PSkinNode::getJoint(uint32_t index) const { return index < m_jointCount ? jointSlots()[index] : nullptr; }

// The proxy carries the address of the slot, so setJointCount must come before any linking. The
// handler makes the link, and its result is passed on.
PResult PSkinNode::setJoint(uint32_t index, PJointNode* joint, PLinkHandler& handler)
{
    if (index >= m_jointCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    PLinkProxy<PJointNode> proxy(&jointSlots()[index]);
    return handler.link(this, joint, proxy);
}

PResult PSkinNode::setSkeleton(PSkeleton* skeleton, PLinkHandler& handler)
{
    // The joint count must be set first: a skeleton of 40 matrices is refused while the skin still
    // has 0 joints. A null skeleton passes this test whatever the count.
    if (skeleton != nullptr && skeleton->getMatrixCount() != m_jointCount)
        return PE_RESULT_INVALID_ARGUMENT;
    PLinkProxy<PSkeleton> proxy(&m_skeleton);
    return handler.link(this, skeleton, proxy);
}

// Refreshes the node's own global matrix and then the joint matrices. updateJointMatrices can be
// called alone when the first is not needed.
void PSkinNode::updateMatrices()
{
    if (m_jointCount == 0)
        return;
    updateGlobalMatrix();
    updateJointMatrices();
}

void PSkinNode::updateJointMatrices()
{
    if (m_jointCount == 0)
        return;
    PJointNode* const* slots = jointSlots();
    for (uint32_t i = 0; i < m_jointCount; ++i)
    {
        // The joint nodes themselves are not updated here, so their global matrices should be
        // current before this call. An unlinked slot keeps whatever its matrix held.
        if (slots[i] != nullptr)
            m_currentMatrices[i] = PMatrix4::compose(m_skinningReference, slots[i]->getGlobalMatrix());
    }
    // The bounds are computed from the current matrices, so this must follow the loop above.
    refreshSkinBounds();
    // On the first update the previous set still holds identity matrices. Copying the current set
    // makes both agree, so the first pair shows no movement.
    if (m_previousOutdated)
    {
        copyCurrentToPrevious();
        m_previousOutdated = false;
    }
}

void PSkinNode::refreshSkinBounds()
{
    // The limits start inverted, so the first point added replaces both of them.
    PVector4 minimum{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    PVector4 maximum{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    bool any = false;
    PJointNode* const* slots = jointSlots();
    for (uint32_t i = 0; i < m_jointCount; ++i)
    {
        const PJointNode* joint = slots[i];
        if (joint == nullptr)
            continue;
        any = true;
        const PMatrix4& matrix = m_currentMatrices[i];
        // With the flag set, all eight corners of the joint's box are transformed, because after a
        // rotation a different corner can be the outermost. Otherwise only the matrix's
        // translation row counts, so the box encloses the joint positions and not the extent
        // around them.
        if ((m_skinFlags & c_flagJointBoxBounds) != 0)
        {
            const PVector4& low = joint->getBoundsMin();
            const PVector4& high = joint->getBoundsMax();
            for (uint32_t corner = 0; corner < 8; ++corner)
                growBounds(minimum, maximum, matrix.transformPoint(boxCorner(low, high, corner)));
        }
        else
            growBounds(minimum, maximum, matrix.m_rows[3]);
    }
    // Without a linked joint there is nothing to bound: the largest floats
    // would make the box useless to every culling test.
    if (!any)
        return;
    // The margin widens the box on each side. A single joint at (1, 2, 3) without box bounds would
    // otherwise give a box with no volume.
    setBounds(PVector4{minimum.x - c_boundsMargin, minimum.y - c_boundsMargin, minimum.z - c_boundsMargin, 0.0f},
              PVector4{maximum.x + c_boundsMargin, maximum.y + c_boundsMargin, maximum.z + c_boundsMargin, 0.0f});
}

void PSkinNode::copyCurrentToPrevious()
{
    // With no joints both arrays are null, and memcpy must not be given null pointers even for
    // zero bytes.
    if (m_jointCount != 0)
        std::memcpy(m_previousMatrices, m_currentMatrices, sizeof(PMatrix4) * size_t(m_jointCount));
}

// Only the pointers change places; no matrix is copied. Afterwards the current set holds the older
// values until updateJointMatrices writes the linked entries again, so swap before updating to
// keep the last result as the previous one.
void PSkinNode::swapMatrices() { std::swap(m_currentMatrices, m_previousMatrices); }

// Checks after linking what load cannot check while the skeleton is still only a link request.
// Without a skeleton 0 joints are expected, so a skin with 3 joints and no skeleton is reported as
// an invalid link.
PResult PSkinNode::fixup()
{
    const uint32_t expected = m_skeleton != nullptr ? m_skeleton->getMatrixCount() : 0;
    if (m_jointCount == expected)
        return PE_RESULT_NO_ERROR;
    PError::setLastError("Skin node %s has %u joints but its skeleton has %u", getName() != nullptr ? getName() : "",
                         m_jointCount, expected);
    return PE_RESULT_INVALID_LINK;
}

// The joint count and matrices stay; only the links to the skeleton and the joints are dropped
// after the base class has done its part.
void PSkinNode::removeAllUserData()
{
    PRenderNode::removeAllUserData();
    releaseSkeletonLink();
    releaseJointLinks();
}

// Besides attaching the node, this places it last among the parent's children. The result returned
// is that of the move.
PResult PSkinNode::setParent(PNode* parent)
{
    PNode::setParent(parent);
    return moveToLastChild();
}

// The order matters: the count creates the slots that the joint links are written to, and the
// attributes of this element are read before the base load moves the parser on to the children.
PResult PSkinNode::load(PParser& parser)
{
    int32_t jointCount = 0;
    if (!parser.getAttribute(s_jointCountIndex, &jointCount))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // Every joint is an element of its own further on: a count the rest of
    // the file cannot hold is corrupt, and must not size the matrices.
    if (jointCount < 0 || uint32_t(jointCount) > c_maxJoints ||
        uint64_t(jointCount) * c_minJointElementBytes > remainingBytes(parser))
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // At this point the count fits the file: 100 joints, for example, were accepted only with at
    // least 800 bytes left.
    PResult result = setJointCount(uint32_t(jointCount));
    if (result != PE_RESULT_NO_ERROR)
        return result;
    // The attribute is required even for a skin without joints.
    const char* skeletonText = getTextAttribute(parser, s_skeletonIndex);
    if (skeletonText == nullptr)
        return PE_RESULT_CORRUPT_DATA_SOURCE;
    // A missing attribute means on, which matches save: it writes the attribute only when the
    // setting is off.
    int32_t updateBounds = 1;
    parser.getAttribute(s_updateBoundsIndex, &updateBounds);
    m_updateBounds = updateBounds != 0;
    PLinkProxy<PSkeleton> skeleton(&m_skeleton);
    result = parser.requestLink(this, skeletonText, skeleton);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    result = PRenderNode::load(parser);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return loadJoints(parser);
}

// Expects one joint element per slot, in slot order, with the parser on the first. Too few of them
// count as corrupt data; elements after the last slot are left to the caller.
PResult PSkinNode::loadJoints(PParser& parser)
{
    for (uint32_t i = 0; i < m_jointCount; ++i)
    {
        if (parser.getCurrentElement() != &s_jointElement)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        const char* text = getTextAttribute(parser, s_jointIndex);
        if (text == nullptr)
            return PE_RESULT_CORRUPT_DATA_SOURCE;
        PLinkProxy<PJointNode> proxy(&jointSlots()[i]);
        const PResult result = parser.requestLink(this, text, proxy);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        // Onto the joint's end tag, then onto what follows it.
        if (!parser.nextElement(true) || !parser.nextElement(true))
            return readFailure(parser);
    }
    return PE_RESULT_NO_ERROR;
}

PResult PSkinNode::save(PParser& parser)
{
    const int32_t jointCount = int32_t(m_jointCount);
    PResult result = parser.writeAttribute(s_jointCountIndex, PE_ATTRIBUTE_KIND_INT, &jointCount);
    PLinkProxy<PSkeleton> skeleton(&m_skeleton);
    if (result == PE_RESULT_NO_ERROR)
        result = parser.writeLinkAttribute(s_skeletonIndex, PE_ATTRIBUTE_KIND_LINK, &skeleton);
    if (result == PE_RESULT_NO_ERROR && !m_updateBounds)
    {
        const int32_t off = 0;
        result = parser.writeAttribute(s_updateBoundsIndex, PE_ATTRIBUTE_KIND_INT, &off);
    }
    if (result == PE_RESULT_NO_ERROR)
        result = PRenderNode::save(parser);
    // Unlinked slots get an element too, so the number of joint elements equals the jointCount
    // written above, as loadJoints requires.
    for (uint32_t i = 0; i < m_jointCount && result == PE_RESULT_NO_ERROR; ++i)
    {
        PLinkProxy<PJointNode> joint(&jointSlots()[i]);
        result = parser.beginElement(&s_jointElement);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.writeLinkAttribute(s_jointIndex, PE_ATTRIBUTE_KIND_LINK, &joint);
        if (result == PE_RESULT_NO_ERROR)
            result = parser.endEmptyElement();
    }
    return result;
}

// The matrices are not copied: the clone gets identity ones from setJointCount and fills them at
// its next update. An error leaves the clone partly linked.
PResult PSkinNode::cloneData(PObject* clone, PLinkHandler* handler)
{
    if (clone == nullptr || handler == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PRenderNode::cloneData(clone, handler);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PSkinNode* copy = static_cast<PSkinNode*>(clone);
    // The slots must exist before the links below are made, since each proxy points into the
    // clone's own slot array.
    result = copy->setJointCount(m_jointCount);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    copy->m_updateBounds = m_updateBounds;
    copy->m_skinFlags = m_skinFlags;
    copy->m_skinningReference = m_skinningReference;
    PJointNode* const* slots = jointSlots();
    for (uint32_t i = 0; i < m_jointCount; ++i)
    {
        if (slots[i] == nullptr)
            continue;
        PLinkProxy<PJointNode> proxy(&copy->jointSlots()[i]);
        // The handler receives the original's joint and makes the link on the clone's side.
        result = handler->link(copy, slots[i], proxy);
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    // Applies the same rule as setSkeleton: a skeleton whose matrix count differs from the joint
    // count is not linked to the clone.
    if (m_skeleton != nullptr && m_skeleton->getMatrixCount() == copy->m_jointCount)
    {
        PLinkProxy<PSkeleton> proxy(&copy->m_skeleton);
        result = handler->link(copy, m_skeleton, proxy);
    }
    return result;
}

} // namespace PSSG
