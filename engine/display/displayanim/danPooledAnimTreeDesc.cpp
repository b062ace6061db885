// danPooledAnimTreeDesc.cpp
#include "engine/display/displayanim/danPooledAnimTreeDesc.h"

#include "common/commoncore/tvStringUtil.h"
#include "engine/display/displayanim/danBlendTree.h"

namespace Tarvel
{
// Builds, checks, hashes and orders the keys by which animation trees are pooled. Two constructors
// read the five parts from another description or from a live tree and pass them to the third,
// which stores them. The order starts from the hash of those same parts, so texts are compared
// only when two hashes are equal.
danPooledAnimTreeDesc::danPooledAnimTreeDesc(const tviPooledAnimTreeDesc& desc)
    : danPooledAnimTreeDesc(desc.getAnimTreeId(), desc.getAnimSetName(), desc.getIKDescId(), desc.getSkeletonName(),
                            desc.getTimeControllerType())
{
}

danPooledAnimTreeDesc::danPooledAnimTreeDesc(const danBlendTree& tree)
    : danPooledAnimTreeDesc(tree.getAnimTreeId(), tree.getAnimSetName(), tree.getIKDescId(), tree.getSkeletonName(),
                            tree.getTimeControllerType())
{
}

danPooledAnimTreeDesc::danPooledAnimTreeDesc(const char* animTreeId, const char* animSetName, const char* ikDescId,
                                             const char* skeletonName, tviEAnimTimeControllerType timeControllerType)
    : m_animTreeId(animTreeId), m_animSetName(animSetName), m_ikDescId(ikDescId), m_skeletonName(skeletonName),
      m_timeControllerType(timeControllerType)
{
}

bool danPooledAnimTreeDesc::isValid() const
{
    // The empty test has to come first, because the text of an empty tag is null and must not
    // reach the comparison.
    if (m_animTreeId.empty() || CommonCore::tvStringUtil::isEqualI(m_animTreeId.c_str(), "NONE"))
        return false;
    if (m_animSetName.empty() || CommonCore::tvStringUtil::isEqualI(m_animSetName.c_str(), "none"))
        return false;
    return !m_skeletonName.empty() && m_timeControllerType == TVI_ANIM_TIME_GAME;
}

uint32_t danPooledAnimTreeDesc::getHashCode() const
{
    // A sum takes no account of position: swapping the texts of two tags gives the same hash.
    // Equal hashes therefore do not prove equal keys, and operator< still compares the tags.
    return static_cast<uint32_t>(m_timeControllerType) + m_animTreeId.getCRC() + m_animSetName.getCRC() +
           m_ikDescId.getCRC() + m_skeletonName.getCRC();
}

bool danPooledAnimTreeDesc::operator==(const danPooledAnimTreeDesc& other) const
{
    return m_animTreeId == other.m_animTreeId && m_animSetName == other.m_animSetName &&
           m_skeletonName == other.m_skeletonName && m_ikDescId == other.m_ikDescId &&
           m_timeControllerType == other.m_timeControllerType;
}

bool danPooledAnimTreeDesc::operator<(const danPooledAnimTreeDesc& other) const
{
    const uint32_t hash = getHashCode();
    const uint32_t otherHash = other.getHashCode();
    if (hash != otherHash)
        return hash < otherHash;
    // This order decides ties, so changing it changes how a sorted map places keys with equal
    // hashes. With equal tree ids and different set names, the second entry settles it.
    const CommonCore::tvTag danPooledAnimTreeDesc::*const order[] = {
        &danPooledAnimTreeDesc::m_animTreeId, &danPooledAnimTreeDesc::m_animSetName,
        &danPooledAnimTreeDesc::m_skeletonName, &danPooledAnimTreeDesc::m_ikDescId};
    for (const auto member : order)
    {
        if (!((this->*member) == (other.*member)))
            return (this->*member) < (other.*member);
    }
    return static_cast<int32_t>(m_timeControllerType) < static_cast<int32_t>(other.m_timeControllerType);
}

} // namespace Tarvel
