// danAnimationBlender.cpp
#include "engine/display/displayanim/controllers/danAnimationBlender.h"

namespace Tarvel
{
// Defines the element that ties "DAN_ANIMATION_BLENDER" to a factory for this class, under the
// transition controller's element.
PSSG::PElement danAnimationBlender::s_element("DAN_ANIMATION_BLENDER", &PSSG::PObject::s_create<danAnimationBlender>,
                                              &PSSG::PAnimationTransitionController::s_element, nullptr, 0, 0);

} // namespace Tarvel
