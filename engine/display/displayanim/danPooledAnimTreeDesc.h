// danPooledAnimTreeDesc.h
// The description that identifies a pooled animation tree: trees built from
// equal descriptions are interchangeable, so the tree pool and the world's
// counters key their sorted maps by it. Its operator< is a fast strict weak
// order (checksums first), not an alphabetical one.
#pragma once

#include "common/commoncore/tvTag.h"
#include "common/utility/uan/tviPooledAnimTreeDesc.h"

#include <cstdint>

namespace Tarvel
{
class danPooledAnimTreeDesc
{
public:
    danPooledAnimTreeDesc() = default;
    danPooledAnimTreeDesc(const CommonCore::tvTag& animTreeId, const CommonCore::tvTag& animSetName,
                          const CommonCore::tvTag& ikDescId, const CommonCore::tvTag& skeletonName,
                          int32_t timeControllerType)
        : m_animTreeId(animTreeId), m_animSetName(animSetName), m_ikDescId(ikDescId), m_skeletonName(skeletonName),
          m_timeControllerType(timeControllerType)
    {
    }
    // The engine's key of the gameplay library's description.
    explicit danPooledAnimTreeDesc(const tviPooledAnimTreeDesc& desc)
        : danPooledAnimTreeDesc(desc.m_animTreeId, desc.m_animSetName, desc.m_ikDescId, desc.m_skeletonName,
                                desc.m_timeControllerType)
    {
    }

    // A description names a tree: without a tree name it describes none.
    bool isValid() const { return m_animTreeId.c_str() != nullptr && *m_animTreeId.c_str() != '\0'; }

    // First the unsigned 32-bit sums of the four checksums plus the
    // time-controller type; on equal sums the tags in the order tree id, set
    // name, skeleton name, inverse-kinematics id (the first that differs
    // decides, by tvTag's order); then the time-controller types, signed.
    bool operator<(const danPooledAnimTreeDesc& other) const
    {
        const uint32_t sum = checksumSum();
        const uint32_t otherSum = other.checksumSum();
        if (sum != otherSum)
            return sum < otherSum;
        const CommonCore::tvTag danPooledAnimTreeDesc::*const order[] = {
            &danPooledAnimTreeDesc::m_animTreeId, &danPooledAnimTreeDesc::m_animSetName,
            &danPooledAnimTreeDesc::m_skeletonName, &danPooledAnimTreeDesc::m_ikDescId};
        for (const auto member : order)
        {
            if (this->*member < other.*member)
                return true;
            if (other.*member < this->*member)
                return false;
        }
        return m_timeControllerType < other.m_timeControllerType;
    }

    CommonCore::tvTag m_animTreeId;
    CommonCore::tvTag m_animSetName;
    // The inverse-kinematics description's id; empty for a tree without one.
    CommonCore::tvTag m_ikDescId;
    CommonCore::tvTag m_skeletonName;
    // The kind of time controller that drives the tree (the animation
    // system's enumeration, stored as its 32-bit value).
    int32_t m_timeControllerType = 0;

private:
    uint32_t checksumSum() const
    {
        return m_animTreeId.getCRC() + m_animSetName.getCRC() + m_ikDescId.getCRC() + m_skeletonName.getCRC() +
               static_cast<uint32_t>(m_timeControllerType);
    }
};

} // namespace Tarvel
