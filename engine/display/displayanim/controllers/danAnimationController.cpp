// danAnimationController.cpp
#include "engine/display/displayanim/controllers/danAnimationController.h"

namespace Tarvel
{
// Defines the run-time type of danAnimationController: its element name, the factory that makes
// one, and the base controller's element as parent.
PSSG::PElement danAnimationController::s_element("DAN_ANIMATION_CONTROLLER",
                                                 &PSSG::PObject::s_create<danAnimationController>,
                                                 &PSSG::PAnimationController::s_element, nullptr, 0, 0);

} // namespace Tarvel
