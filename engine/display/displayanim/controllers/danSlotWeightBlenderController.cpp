// danSlotWeightBlenderController.cpp
#include "engine/display/displayanim/controllers/danSlotWeightBlenderController.h"

namespace Tarvel
{
// Defines the type element that ties a name to the factory of this class and to the weighted
// blender's element as its parent; getElement and isTypeOf answer from it.
PSSG::PElement danSlotWeightBlenderController::s_element("DAN_SLOT_WEIGHT_BLENDER_CONTROLLER",
                                                         &PSSG::PObject::s_create<danSlotWeightBlenderController>,
                                                         &PSSG::PAnimationWeightedBlenderController::s_element, nullptr,
                                                         0, 0);

} // namespace Tarvel
