// dliPose.h
// The pose-matching libraries: "anim_pose_library.kli" (skeletons, the
// animations that take part, the transition rules and the compression
// thresholds), and the two libraries the engine generates from it,
// "anim_pose_data_library.kli" (sampled poses) and
// "anim_pose_transitions_library.kli" (the entry points of each allowed
// transition). Mask texts resolve against `animTypeFlags`
// (dliPoseLibrary::resolveAnimTypeMask). Records belong to the loaded library.
#pragma once

#include "common/commoncore/tvLibKeyedVectorValueType.h"
#include "common/commoncore/tvLibRecordValueType.h"
#include "common/commoncore/tvLibValueType.h"
#include "engine/display/displayanim/library/danLibraryEnums.h"
#include "engine/display/displayanim/library/danMaskText.h"

#include <cstdint>

namespace CommonCore
{
class tvTypeRegistration;
}

namespace Tarvel
{
// An animation-type flag name; position i gives it the value 1 << i.
struct dliAnimTypeFlag : dliMaskFlag
{
    static CommonCore::tvTypeRegistration& s_type();
};

struct dliSkeleton_Bone
{
    CommonCore::tvLibString m_name;
    danEAxis m_axis; // NONE compares only position and speed
    float m_weight;
    float m_posWeight;
    float m_quatWeight;
    float m_speedWeight;

    static CommonCore::tvTypeRegistration& s_type();
};

struct dliSkeleton
{
    CommonCore::tvLibTextKey m_id;
    CommonCore::tvLibArrayValue m_bones; // dliSkeleton_Bone

    static CommonCore::tvTypeRegistration& s_type();
};

struct dliPose_Bone
{
    CommonCore::tvLibString m_name;
    float m_position[4];    // model space
    float m_speed[4];       // per second
    float m_orientation[4]; // x, y, z, w; identity when absent

    static CommonCore::tvTypeRegistration& s_type();
};

struct dliPose
{
    float m_frame;                       // key time times 30
    CommonCore::tvLibArrayValue m_bones; // dliPose_Bone

    static CommonCore::tvTypeRegistration& s_type();
};

struct dliPoseTransitionAnimRange
{
    float m_minTime; // 0 when absent
    float m_maxTime; // largest float when absent

    static CommonCore::tvTypeRegistration& s_type();
};

struct dliPoseAnim
{
    CommonCore::tvLibTextKey m_id;
    CommonCore::tvLibArrayValue m_poses;           // dliPose
    CommonCore::tvLibString m_animTypeMask;        // "" when absent
    dliPoseTransitionAnimRange* m_transitionRange; // null when absent

    static CommonCore::tvTypeRegistration& s_type();
};

struct dliPoseAnimData
{
    CommonCore::tvLibTextKey m_id;
    CommonCore::tvLibArrayValue m_poses; // dliPose

    static CommonCore::tvTypeRegistration& s_type();
};

struct dliPoseCompression
{
    float m_posDist;
    float m_quatAngle; // degrees
    float m_speedDist;
    int32_t m_transitionFromStep;

    static CommonCore::tvTypeRegistration& s_type();
};

struct dliPoseTransitionAnimSelector
{
    CommonCore::tvLibString m_includeMask; // "" when absent
    CommonCore::tvLibString m_excludeMask; // "" when absent

    static CommonCore::tvTypeRegistration& s_type();
};

struct dliPoseTransitionSelector
{
    dliPoseTransitionAnimSelector m_from;
    dliPoseTransitionAnimSelector m_to;
    CommonCore::tvLibString m_sameIncludeMask; // "" when absent
    CommonCore::tvLibString m_sameExcludeMask; // "" when absent

    static CommonCore::tvTypeRegistration& s_type();
};

struct dliPoseLibrary
{
    static constexpr const char* c_fileName = "anim_pose_library.kli";

    CommonCore::tvLibKeyedArrayValue m_animTypeFlags; // dliAnimTypeFlag
    CommonCore::tvLibKeyedArrayValue m_skeletons;     // dliSkeleton
    CommonCore::tvLibKeyedArrayValue m_animations;    // dliPoseAnim
    CommonCore::tvLibArrayValue m_transitions;        // dliPoseTransitionSelector
    dliPoseCompression m_compression;

    const dliSkeleton* findSkeleton(const char* id) const;
    const dliPoseAnim* findAnimation(const char* id) const;
    // A pose mask text against `animTypeFlags`.
    uint32_t resolveAnimTypeMask(const char* text) const;

    static const dliPoseLibrary* s_get();
    static CommonCore::tvTypeRegistration& s_type();
};

struct dliPoseDataLibrary
{
    static constexpr const char* c_fileName = "anim_pose_data_library.kli";

    CommonCore::tvLibKeyedArrayValue m_animations; // dliPoseAnimData

    const dliPoseAnimData* findAnimation(const char* id) const;

    static const dliPoseDataLibrary* s_get();
    static CommonCore::tvTypeRegistration& s_type();
};

struct dliPoseTransitionPair
{
    float m_fromTime; // seconds in the source animation
    int32_t m_toKey;  // key segment of the target animation

    static CommonCore::tvTypeRegistration& s_type();
};

struct dliPoseTransition
{
    CommonCore::tvLibString m_from;
    CommonCore::tvLibString m_to;
    CommonCore::tvLibArrayValue m_pairs; // dliPoseTransitionPair

    static CommonCore::tvTypeRegistration& s_type();
};

struct dliPoseTransitionsLibrary
{
    static constexpr const char* c_fileName = "anim_pose_transitions_library.kli";

    CommonCore::tvLibArrayValue m_transitions; // dliPoseTransition

    static const dliPoseTransitionsLibrary* s_get();
    static CommonCore::tvTypeRegistration& s_type();
};

} // namespace Tarvel
