// danElementTypes.cpp
// The one ordered list of the animation element types. An element type's
// place in the registry decides the indices of its attributes, so the order
// is written here and never left to static initialisation. Each group
// registers its element types, then puts its property tables at the head of
// the global list.
#include "engine/display/displayanim/danElementTypes.h"

#include "common/utility/uan/uanFace.h"
#include "common/utility/uan/uanFaceSkinNode.h"
#include "common/utility/uan/uanMorphTarget.h"
#include "common/utility/uan/uanMorphTargetSet.h"
#include "common/utility/uan/uanMorpherInstance.h"
#include "common/utility/uan/uanShaderInstanceFinder.h"
#include "engine/display/displayanim/base/danElementBindings.h"
#include "engine/display/displayanim/base/danTimeController.h"
#include "engine/display/displayanim/controllers/danAnimationController.h"
#include "engine/display/displayanim/controllers/danAnimationSplit.h"
#include "engine/display/displayanim/controllers/danAnimationSplitter.h"
#include "engine/display/displayanim/controllers/danBodyPartBlender.h"
#include "engine/display/displayanim/controllers/danBodyPartTransition.h"
#include "engine/display/displayanim/controllers/danLipSyncBlender.h"
#include "engine/display/displayanim/controllers/danLipSyncController.h"
#include "engine/display/displayanim/controllers/danLipSyncPhonemController.h"
#include "engine/display/displayanim/controllers/danLipSyncPhonemControllerSet.h"
#include "engine/display/displayanim/controllers/danLipSyncPhonemTimer.h"
#include "engine/display/displayanim/controllers/danPostProcessOrientationController.h"
#include "engine/display/displayanim/controllers/danSlotWeightBlenderController.h"
#include "engine/display/displayanim/controllers/danSplitNetworkInstance.h"
#include "engine/display/displayanim/controllers/danSplittedAnimationSet.h"
#include "engine/display/displayanim/danBodyPartAnimTree.h"
#include "engine/display/displayanim/danNetworkInstance.h"
#include "engine/display/displayanim/danSimpleAnimTree.h"
#include "engine/display/displayanim/ik/danIKController.h"
#include "engine/display/displayanim/ik/danIKEffectorProcess.h"
#include "engine/display/displayanim/ik/danIKPlaneIntersectionController.h"
#include "engine/display/displayanim/ik/danIKRayCastController.h"
#include "engine/display/displayanim/ik/danIKTargetController.h"
#include "engine/display/displayanim/ik/danJoint.h"
#include "engine/display/displayanim/ik/danSkeleton.h"
#include "scenegraph/animation/PSSGAnimationBlender.h"

namespace Tarvel
{
bool danRegisterAnimationElementTypes()
{
    bool registered = true;

    // Network instances and the event controller.
    danEntityNetworkInstance::s_registerElementType();
    danNodeNetworkInstance::s_registerElementType();
    danEventController::s_registerElementType();

    // Trees: the blend tree before the trees that derive from it.

    registered = danBlendTree::s_registerElementType() && registered;
    danSimpleAnimTree::s_registerElementType();
    danBodyPartAnimTree::s_registerElementType();
    danSimpleAnimTree::s_propertyTable.link();
    danBodyPartAnimTree::s_propertyTable.link();

    // Time controllers: the range type before the animation type that
    // derives from it.
    PSSG::PElement::s_register(danMutableTimeController::s_element);
    PSSG::PElement::s_register(danRangeTimeController::s_element);
    PSSG::PElement::s_register(danTimeController::s_element);
    PSSG::PElement::s_register(danAnimationTimeController::s_element);
    for (PSSG::PropertyAccess::PropertyTable* table :
         {&danMutableTimeController::s_propertyTable, &danRangeTimeController::s_propertyTable})
    {
        table->link();
        table->computeEnumRanges();
    }

    // Blenders, controllers, splits, lip sync, inverse kinematics,
    // skeletons, morphers and faces. The face and morph-target sub-elements
    // have no class: their owners read them.

    for (PSSG::PElement* type : {&danLipSyncBlender::s_element,
                                 &danLipSyncController::s_element,
                                 &danLipSyncPhonemController::s_element,
                                 &danLipSyncPhonemControllerSet::s_element,
                                 &danLipSyncPhonemTimer::s_element,
                                 &danAnimationSplit::s_element,
                                 &danAnimationSplitter::s_element,
                                 &danSplitNetworkInstance::s_element,
                                 &danBodyPartBlender::s_element,
                                 &danBodyPartTransition::s_element,
                                 &danAnimationBlender::s_element,
                                 &danAnimationController::s_element,
                                 &danPostProcessOrientationController::s_element,
                                 &danSlotWeightBlenderController::s_element,
                                 &danSplittedAnimationSet::s_element,
                                 &PSSG::PAnimationSwitchBlenderController::s_element,
                                 &PSSG::PAnimationTransitionController::s_element,
                                 &danIKController::s_element,
                                 &danIKEffectorController::s_element,
                                 &danIKEffectorProcess::s_element,
                                 &danIKPlaneIntersectionController::s_element,
                                 &danIKRayCastController::s_element,
                                 &danIKTargetController::s_element,
                                 &danJoint::s_element,
                                 &danSkeleton::s_element,
                                 &uanMorpherInstance::s_element,
                                 &uanShaderInstanceFinder::s_element,
                                 &uanFaceSkinNode::s_element,
                                 &uanFaceSkinNode::s_constraintBoneElement,
                                 &uanFace::s_element,
                                 &uanFace::s_constraintElement,
                                 &uanMorphTargetSet::s_element,
                                 &uanMorphTarget::s_element,
                                 &uanMorphTargetSet::s_boneElement,
                                 &uanMorphTarget::s_boneElement})
        PSSG::PElement::s_register(*type);
    PSSG::PropertyAccess::PropertyTable* const elementTables[] = {
        &danJoint::s_propertyTable,
        &danSkeleton::s_propertyTable,
        &danLipSyncBlender::s_propertyTable,
        &danLipSyncController::s_propertyTable,
        &danAnimationSplit::s_propertyTable,
        &danAnimationSplitter::s_propertyTable,
        &danBodyPartBlender::s_propertyTable,
        &danBodyPartTransition::s_propertyTable,
        &danPostProcessOrientationController::s_propertyTable,
        &danIKController::s_propertyTable,
        &danIKEffectorController::s_propertyTable,
        &danIKEffectorProcess::s_propertyTable,
        &danIKRayCastController::s_propertyTable,
        &danIKTargetController::s_propertyTable,
        &uanMorpherInstance::s_propertyTable,
        &uanFaceSkinNode::s_propertyTable,
        &uanMorphTargetSet::s_propertyTable,
        &uanFace::s_propertyTable,
        &uanMorphTarget::s_propertyTable,
    };
    for (PSSG::PropertyAccess::PropertyTable* table : elementTables)
        table->link();

    // Last: the value ranges of the enumeration properties of every table
    // above.

    // Once: the animation-type table is rebuilt by every library load, and
    // the ranges are those of the table found at start-up.
    static bool s_elementRangesComputed = false;
    if (!s_elementRangesComputed)
    {
        for (PSSG::PropertyAccess::PropertyTable* table : elementTables)
            table->computeEnumRanges();
        danBodyPartAnimTree::s_propertyTable.computeEnumRanges();
        s_elementRangesComputed = true;
    }

    // The library descriptions find the element types that realise them by
    // name, so they are bound once every type above is registered.
    registered = danBindDescriptionElementTypes() && registered;

    return registered;
}

} // namespace Tarvel
