// danPooledAnimTreeDesc.h
// The key of the animation-tree pool: trees built from equal keys are
// interchangeable, so the pool and the world's counters key their sorted
// maps by it. Each tag owns a copy of its text with its checksum. Equality
// and order are case-sensitive; operator< is a fast strict weak order
// (checksum sum first), not an alphabetical one. Only keys on the game
// clock with a tree, a set and a skeleton are ever pooled (isValid).
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvTag.h"
#include "common/utility/uan/tviPooledAnimTreeDesc.h"

#include <cstdint>

namespace Tarvel
{
class danBlendTree;

class TV_EXPORT danPooledAnimTreeDesc : public tviPooledAnimTreeDesc
{
public:
    // Four empty tags, time-controller type 2 (an unfilled key).
    danPooledAnimTreeDesc() = default;
    danPooledAnimTreeDesc(const danPooledAnimTreeDesc& other) = default;
    danPooledAnimTreeDesc& operator=(const danPooledAnimTreeDesc& other) = default;
    // A copy of what desc answers (the gameplay library's description).
    explicit danPooledAnimTreeDesc(const tviPooledAnimTreeDesc& desc);
    // The key of the kind of tree that tree is: its tree id, the database
    // name of its set, its IK description id, the skeleton it is bound to
    // and its time-controller type.
    explicit danPooledAnimTreeDesc(const danBlendTree& tree);
    // Null texts give empty tags.
    danPooledAnimTreeDesc(const char* animTreeId, const char* animSetName, const char* ikDescId,
                          const char* skeletonName, tviEAnimTimeControllerType timeControllerType);

    // ---- tviPooledAnimTreeDesc (each tag's text, null when empty) -------------------------
    const char* getAnimTreeId() const override { return m_animTreeId.c_str(); }
    const char* getAnimSetName() const override { return m_animSetName.c_str(); }
    const char* getIKDescId() const override { return m_ikDescId.c_str(); }
    tviEAnimTimeControllerType getTimeControllerType() const override { return m_timeControllerType; }
    const char* getSkeletonName() const override { return m_skeletonName.c_str(); }
    virtual ~danPooledAnimTreeDesc() = default;

    // A tree id other than "NONE" and a set name other than "none" (both
    // compared ignoring case), a skeleton name, and the game clock (type 1).
    // The IK description plays no part.
    bool isValid() const;
    // The wrapping unsigned sum of the type and the four checksums.
    uint32_t getHashCode() const;
    // Tree id, set name, skeleton name, IK id, then the type; case matters.
    bool operator==(const danPooledAnimTreeDesc& other) const;
    bool operator!=(const danPooledAnimTreeDesc& other) const { return !(*this == other); }
    // The hashes as unsigned values; on equal hashes the tags in the order
    // tree id, set name, skeleton name, IK id (the first pair that differs
    // decides, by tvTag's order); then the types as signed values.
    bool operator<(const danPooledAnimTreeDesc& other) const;

    CommonCore::tvTag m_animTreeId;
    CommonCore::tvTag m_animSetName;
    // The inverse-kinematics description's id; empty for a tree without one.
    CommonCore::tvTag m_ikDescId;
    CommonCore::tvTag m_skeletonName;
    tviEAnimTimeControllerType m_timeControllerType = TVI_ANIM_TIME_OTHER;
};

} // namespace Tarvel
