// danLibraryTypes.cpp
// The one ordered list of the animation libraries' record types: per
// library, the records before the types that hold them and every base
// before the types derived from it.
#include "engine/display/displayanim/library/danLibraryTypes.h"

#include "common/commoncore/tvTypeRegistration.h"
#include "common/utility/uan/uanMorpherLookAtLibrary.h"
#include "engine/display/displayanim/library/danAnimBudgetLibrary.h"
#include "engine/display/displayanim/library/danAnimLibrary.h"
#include "engine/display/displayanim/library/dliPose.h"

namespace Tarvel
{
namespace
{
using Registration = CommonCore::tvTypeRegistration& (*)();

// Holds accessor functions instead of registration objects: their addresses are constants, so the
// list needs no start-up code and touches no registration of another file before it is walked. A
// new record type needs a row here, placed after its base and the records it holds. For example,
// dliBodyPartBlenderDesc precedes dliBaseBlenderDesc, whose array holds it, and that precedes the
// derived dliAnimBlenderDesc.
constexpr Registration c_libraryTypes[] = {
    // anim_library.kli: slots, blenders, trees.
    &dliSlotDesc::s_type,
    &dliBodyPartBlenderDesc::s_type,
    &dliBaseBlenderDesc::s_type,
    &dliAnimBlenderDesc::s_type,
    &dliLipSyncBlenderDesc::s_type,
    &dliAnimTreeDesc::s_type,
    &dliSimpleAnimTreeDesc::s_type,
    &dliBodyPartDesc::s_type,
    // Lip sync.
    &dliAnimLipSyncFlag::s_type,
    &dliAnimLipSyncMorpheme::s_type,
    &dliAnimLipSyncMorphemeSelector::s_type,
    &dliAnimLipSyncMorphemeTransitionBlend::s_type,
    &dliAnimLipSyncMorphemeTransitionOperation::s_type,
    &dliAnimLipSyncMorphemeTransition::s_type,
    &dliAnimLipSyncLangPhoneme::s_type,
    &dliAnimLipSyncLang::s_type,
    &dliAnimLipSyncColor::s_type,
    &dliAnimLipSyncDebugDraw::s_type,
    &dliAnimLipSyncParameters::s_type,
    // Inverse kinematics.
    &dliIKSkeletonJointInfo::s_type,
    &dliIKConstraintInfo::s_type,
    &dliIKEffectorProcessInfo::s_type,
    &dliIKEffectorProcessInfo_ANGLE::s_type,
    &dliIKEffectorProcessInfo_ORIENT::s_type,
    &dliIKEffectorProcessInfo_PLACE::s_type,
    &dliIKEffectorProcessInfo_PLACE_ORIENT::s_type,
    &dliIKEffectorProcessInfo_TRIANGLE::s_type,
    &dliIKEffectorInfo::s_type,
    &dliIKRayCastEffectorInfo::s_type,
    &dliIKTargetEffectorInfo::s_type,
    &dliIKPlaneIntersectionEffectorInfo_JointPoint::s_type,
    &dliIKPlaneIntersectionEffectorInfo::s_type,
    &dliIKDescription::s_type,
    &danAnimLibrary::s_type,
    // anim_lipsync_pass_library.kli.
    &dliLipsyncPass::s_type,
    &dliLipsyncPassLibrary::s_type,
    // anim_pose_library.kli, anim_pose_data_library.kli,
    // anim_pose_transitions_library.kli.
    &dliAnimTypeFlag::s_type,
    &dliSkeleton_Bone::s_type,
    &dliSkeleton::s_type,
    &dliPose_Bone::s_type,
    &dliPose::s_type,
    &dliPoseTransitionAnimRange::s_type,
    &dliPoseAnim::s_type,
    &dliPoseAnimData::s_type,
    &dliPoseCompression::s_type,
    &dliPoseTransitionAnimSelector::s_type,
    &dliPoseTransitionSelector::s_type,
    &dliPoseLibrary::s_type,
    &dliPoseDataLibrary::s_type,
    &dliPoseTransitionPair::s_type,
    &dliPoseTransition::s_type,
    &dliPoseTransitionsLibrary::s_type,
    // anim_budgets.kli.
    &dliAnimBudgetCategory::s_type,
    &danAnimBudgetLibrary::s_type,
    // morphers_lookat_library.kli.
    &uanMorpherLookAt::s_type,
    &uanMorpherCalibration::s_type,
    &uanMorpherLookAtLibrary::s_type,
};
} // namespace

// Walks the list once, adding each type that has no registry yet, then links the hierarchy. Call
// it after static initialisation, because the accessors return static objects that other files
// construct.
bool danRegisterLibraryTypes(CommonCore::tvTypeRegistry* registry)
{
    CommonCore::tvTypeRegistry& target = registry != nullptr ? *registry : CommonCore::tvTypeRegistry::global();
    bool registered = true;
    for (Registration type : c_libraryTypes)
    {
        // A type that already has a registry is not added to target, even when target is a
        // different one; its stored result still counts towards the answer.
        CommonCore::tvTypeRegistration& registration = type();
        // A type registered before (in any registry) keeps its first result.
        const CommonCore::tvTypeRegisterResult result =
            registration.getRegistry() != nullptr ? registration.getRegisterResult() : target.add(registration);
        // One failure makes the answer false for good but does not end the loop, so the later
        // types are still added. Results of success, failure, success give true, false, false.
        registered = result == CommonCore::tvTypeRegisterResult::Registered && registered;
    }
    // Linking waits until the whole list has been offered to the registry, and it also runs after
    // a failure or on a repeated call.
    target.linkHierarchy();
    return registered;
}

} // namespace Tarvel
