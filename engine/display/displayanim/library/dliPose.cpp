/*
 * Registers the records of three separately loaded pose libraries: the pose library with its
 * flags, skeletons, animations and selectors, the pose data library, and the transitions library.
 * Nested records are registered before the lists that hold them, from bones through poses and
 * animations up to each library root. A caller obtains a root with s_get, which can be null, and
 * then searches its keyed lists by id. The libraries are linked by texts such as animation ids,
 * not by pointers, so every link needs a lookup.
 */
#include "engine/display/displayanim/library/dliPose.h"

#include "common/commoncore/tvLibEnumValueType.h"
#include "engine/display/displayanim/library/danLibraryFieldHelpers.h"

namespace Tarvel
{
namespace
{
using namespace danLibraryFields;

// Animation type flags have their own list, apart from the lip-sync flags; resolveAnimTypeMask
// turns mask texts into bits against this one.
Type<dliAnimTypeFlag> s_flagType("dliAnimTypeFlag", "flag");
Id s_flagId("id", &s_flagType, &dliAnimTypeFlag::m_id);

using SkeletonBone = dliSkeleton_Bone;
// Two types in this file use the element name "bone", this one and dliPose_Bone; "animation" and
// "transition" are shared in the same way. The element type given to the enclosing list decides
// which record is meant, so that argument must match the member's records.
Type<SkeletonBone> s_skeletonBoneType("dliSkeleton_Bone", "bone");
Required s_skeletonBoneName("name", &s_skeletonBoneType, &SkeletonBone::m_name, c_string);
// The axis has no default here, unlike the axis fields of the inverse-kinematics records, so each
// skeleton bone has to state it.
Required s_skeletonBoneAxis("axis", &s_skeletonBoneType, &SkeletonBone::m_axis, &c_danEAxisType);
Required s_skeletonBoneWeight("weight", &s_skeletonBoneType, &SkeletonBone::m_weight, c_float);
Required s_skeletonBonePos("posWeight", &s_skeletonBoneType, &SkeletonBone::m_posWeight, c_float);
Required s_skeletonBoneQuat("quatWeight", &s_skeletonBoneType, &SkeletonBone::m_quatWeight, c_float);
Required s_skeletonBoneSpeed("speedWeight", &s_skeletonBoneType, &SkeletonBone::m_speedWeight, c_float);

Type<dliSkeleton> s_skeletonType("dliSkeleton", "skeleton");
Id s_skeletonId("id", &s_skeletonType, &dliSkeleton::m_id);
Required s_skeletonBones("bones", &s_skeletonType, &dliSkeleton::m_bones, c_array, &s_skeletonBoneType);

using PoseBone = dliPose_Bone;
Type<PoseBone> s_poseBoneType("dliPose_Bone", "bone");
Required s_poseBoneName("name", &s_poseBoneType, &PoseBone::m_name, c_string);
Required s_poseBonePosition("position", &s_poseBoneType, &PoseBone::m_position, c_vector3);
Required s_poseBoneSpeed("speed", &s_poseBoneType, &PoseBone::m_speed, c_vector3);
// Without an orientation the bone gets the identity quaternion, which means no rotation. A zero
// vector would not do as the default, because four zeros do not describe a rotation.
Optional s_poseBoneOrientation("orientation", &s_poseBoneType, &PoseBone::m_orientation, c_quaternion,
                               &identityQuaternion);

Type<dliPose> s_poseType("dliPose", "pose");
Required s_poseFrame("frame", &s_poseType, &dliPose::m_frame, c_float);
Required s_poseBones("bones", &s_poseType, &dliPose::m_bones, c_array, &s_poseBoneType);

using Range = dliPoseTransitionAnimRange;
Type<Range> s_rangeType("dliPoseTransitionAnimRange", "dliPoseTransitionAnimRange");
// An empty range record means 0 up to the largest float, so it excludes no time from 0 upwards.
// Giving only maxTime as 2 makes it 0 to 2.
Optional s_rangeMin("minTime", &s_rangeType, &Range::m_minTime, c_float, &floatDefault<0>);
Optional s_rangeMax("maxTime", &s_rangeType, &Range::m_maxTime, c_float, &largestFloat);

Type<dliPoseAnim> s_animType("dliPoseAnim", "animation");
Id s_animId("id", &s_animType, &dliPoseAnim::m_id);
Required s_animPoses("poses", &s_animType, &dliPoseAnim::m_poses, c_array, &s_poseType);
Optional s_animMask("animTypeMask", &s_animType, &dliPoseAnim::m_animTypeMask, c_string, &emptyText);
// There are two kinds of absence. Without the record the pointer is null; with an empty record it
// points to a range holding the defaults. Readers have to test the pointer before using the
// bounds.
Optional s_animRange("transitionRange", &s_animType, &dliPoseAnim::m_transitionRange, c_optionalRecord, nullptr,
                     &s_rangeType);

// Has the same element name, id and pose list as dliPoseAnim but neither mask nor range. It is a
// distinct class held by a different library, so a pointer to one must not be cast to the other.
Type<dliPoseAnimData> s_animDataType("dliPoseAnimData", "animation");
Id s_animDataId("id", &s_animDataType, &dliPoseAnimData::m_id);
Required s_animDataPoses("poses", &s_animDataType, &dliPoseAnimData::m_poses, c_array, &s_poseType);

using Compression = dliPoseCompression;
Type<Compression> s_compressionType("dliPoseCompression", "compression");
// The compression settings have no defaults. Three are floats, while transitionFromStep is a whole
// number.
Required s_posDist("posDist", &s_compressionType, &Compression::m_posDist, c_float);
Required s_quatAngle("quatAngle", &s_compressionType, &Compression::m_quatAngle, c_float);
Required s_speedDist("speedDist", &s_compressionType, &Compression::m_speedDist, c_float);
Required s_fromStep("transitionFromStep", &s_compressionType, &Compression::m_transitionFromStep, c_int32);

using AnimSelector = dliPoseTransitionAnimSelector;
Type<AnimSelector> s_animSelectorType("dliPoseTransitionAnimSelector", "dliPoseTransitionAnimSelector");
// Both masks may be left out here, unlike in the lip-sync selector, where the include mask is
// required. An empty selector record is therefore complete.
Optional s_animSelectorInclude("includeMask", &s_animSelectorType, &AnimSelector::m_includeMask, c_string, &emptyText);
Optional s_animSelectorExclude("excludeMask", &s_animSelectorType, &AnimSelector::m_excludeMask, c_string, &emptyText);

using Selector = dliPoseTransitionSelector;
Type<Selector> s_selectorType("dliPoseTransitionSelector", "transition");
// The from and to records must be present even when both of their masks are left out, because only
// the masks inside them have defaults.
Required s_selectorFrom("from", &s_selectorType, &Selector::m_from, c_record, &s_animSelectorType);
Required s_selectorTo("to", &s_selectorType, &Selector::m_to, c_record, &s_animSelectorType);
// These two masks sit directly in the transition as texts, so there is no pointer to test, unlike
// the optional "same" record of a lip-sync transition.
Optional s_selectorSameInclude("sameIncludeMask", &s_selectorType, &Selector::m_sameIncludeMask, c_string, &emptyText);
Optional s_selectorSameExclude("sameExcludeMask", &s_selectorType, &Selector::m_sameExcludeMask, c_string, &emptyText);

Type<dliPoseLibrary> s_libraryType("dliPoseLibrary", "dliPoseLibrary");
// Flags, skeletons and animations are keyed lists, each with the id function of its own record
// type. The find methods below have to name the same element type and function as these lines.
Required s_libraryFlags("animTypeFlags", &s_libraryType, &dliPoseLibrary::m_animTypeFlags, c_keyedArray, &s_flagType,
                        &idOf<dliAnimTypeFlag>);
Required s_librarySkeletons("skeletons", &s_libraryType, &dliPoseLibrary::m_skeletons, c_keyedArray, &s_skeletonType,
                            &idOf<dliSkeleton>);
Required s_libraryAnimations("animations", &s_libraryType, &dliPoseLibrary::m_animations, c_keyedArray, &s_animType,
                             &idOf<dliPoseAnim>);
// Transitions have no id, so this is a plain array that can only be walked by index.
Required s_libraryTransitions("transitions", &s_libraryType, &dliPoseLibrary::m_transitions, c_array, &s_selectorType);
Required s_libraryCompression("compression", &s_libraryType, &dliPoseLibrary::m_compression, c_record,
                              &s_compressionType);

Type<dliPoseDataLibrary> s_dataLibraryType("dliPoseDataLibrary", "dliPoseDataLibrary");
Required s_dataAnimations("animations", &s_dataLibraryType, &dliPoseDataLibrary::m_animations, c_keyedArray,
                          &s_animDataType, &idOf<dliPoseAnimData>);

Type<dliPoseTransitionPair> s_pairType("dliPoseTransitionPair", "pair");
// The two ends of a pair are measured differently: the start is a time held as a float, the end an
// integer key.
Required s_pairFromTime("fromTime", &s_pairType, &dliPoseTransitionPair::m_fromTime, c_float);
Required s_pairToKey("toKey", &s_pairType, &dliPoseTransitionPair::m_toKey, c_int32);

Type<dliPoseTransition> s_transitionType("dliPoseTransition", "transition");
// Source and target are named by text, and the record has no id. The library below accordingly
// keeps its transitions in a plain array, with no lookup by key.
Required s_transitionFrom("from", &s_transitionType, &dliPoseTransition::m_from, c_string);
Required s_transitionTo("to", &s_transitionType, &dliPoseTransition::m_to, c_string);
Required s_transitionPairs("pairs", &s_transitionType, &dliPoseTransition::m_pairs, c_array, &s_pairType);

Type<dliPoseTransitionsLibrary> s_transitionsLibraryType("dliPoseTransitionsLibrary", "dliPoseTransitionsLibrary");
Required s_transitions("transitions", &s_transitionsLibraryType, &dliPoseTransitionsLibrary::m_transitions, c_array,
                       &s_transitionType);
} // namespace

// The registrations are private to this source file, so other code passes through these accessors
// to refer to a record type.
CommonCore::tvTypeRegistration& dliAnimTypeFlag::s_type() { return s_flagType; }
CommonCore::tvTypeRegistration& dliSkeleton_Bone::s_type() { return s_skeletonBoneType; }
CommonCore::tvTypeRegistration& dliSkeleton::s_type() { return s_skeletonType; }
CommonCore::tvTypeRegistration& dliPose_Bone::s_type() { return s_poseBoneType; }
CommonCore::tvTypeRegistration& dliPose::s_type() { return s_poseType; }
CommonCore::tvTypeRegistration& dliPoseTransitionAnimRange::s_type() { return s_rangeType; }
CommonCore::tvTypeRegistration& dliPoseAnim::s_type() { return s_animType; }
CommonCore::tvTypeRegistration& dliPoseAnimData::s_type() { return s_animDataType; }
CommonCore::tvTypeRegistration& dliPoseCompression::s_type() { return s_compressionType; }
CommonCore::tvTypeRegistration& dliPoseTransitionAnimSelector::s_type() { return s_animSelectorType; }
CommonCore::tvTypeRegistration& dliPoseTransitionSelector::s_type() { return s_selectorType; }
CommonCore::tvTypeRegistration& dliPoseLibrary::s_type() { return s_libraryType; }
CommonCore::tvTypeRegistration& dliPoseDataLibrary::s_type() { return s_dataLibraryType; }
CommonCore::tvTypeRegistration& dliPoseTransitionPair::s_type() { return s_pairType; }
CommonCore::tvTypeRegistration& dliPoseTransition::s_type() { return s_transitionType; }
CommonCore::tvTypeRegistration& dliPoseTransitionsLibrary::s_type() { return s_transitionsLibraryType; }

// Finds a skeleton by its id. The element type and key function passed on have to match the
// registration of "skeletons", because the search gets at the records only through them.
const dliSkeleton* dliPoseLibrary::findSkeleton(const char* id) const
{
    // Returns early on a null id, so the text search is never given a null key.
    if (id == nullptr)
        return nullptr;
    return static_cast<const dliSkeleton*>(
        CommonCore::tvLibKeyedVectorType::s_findText(m_skeletons, s_skeletonType, false, &idOf<dliSkeleton>, id));
}

// Searches the animations of the pose library, which carry the type mask and the transition range.
// The method of the same name in dliPoseDataLibrary searches another list and returns another
// record type, so finding an id in one says nothing about the other.
const dliPoseAnim* dliPoseLibrary::findAnimation(const char* id) const
{
    if (id == nullptr)
        return nullptr;
    return static_cast<const dliPoseAnim*>(
        CommonCore::tvLibKeyedVectorType::s_findText(m_animations, s_animType, false, &idOf<dliPoseAnim>, id));
}

// Resolves against the flag list of this library instance, so the resulting bits have a meaning
// only together with that list. Masks resolved from different flag lists must not be compared or
// combined.
uint32_t dliPoseLibrary::resolveAnimTypeMask(const char* text) const
{
    return danResolveMaskText(text, m_animTypeFlags, false);
}

// The counterpart for the data library: it takes an id in the same way, but the record found holds
// only the id and the poses.
const dliPoseAnimData* dliPoseDataLibrary::findAnimation(const char* id) const
{
    if (id == nullptr)
        return nullptr;
    return static_cast<const dliPoseAnimData*>(
        CommonCore::tvLibKeyedVectorType::s_findText(m_animations, s_animDataType, false, &idOf<dliPoseAnimData>, id));
}

// Each of the three s_get methods asks its own registration for the loaded root, so one library
// can be available while another is not. The cast keeps a null result null, and each must be
// checked separately.
const dliPoseLibrary* dliPoseLibrary::s_get()
{
    return static_cast<const dliPoseLibrary*>(s_libraryType.getLoadedData());
}
const dliPoseDataLibrary* dliPoseDataLibrary::s_get()
{
    return static_cast<const dliPoseDataLibrary*>(s_dataLibraryType.getLoadedData());
}
const dliPoseTransitionsLibrary* dliPoseTransitionsLibrary::s_get()
{
    // The registration has to be the one for the class named in the cast; static_cast does not
    // check this at run time, so a mix-up would compile unnoticed.
    return static_cast<const dliPoseTransitionsLibrary*>(s_transitionsLibraryType.getLoadedData());
}

} // namespace Tarvel
