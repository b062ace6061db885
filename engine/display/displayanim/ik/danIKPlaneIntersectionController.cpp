// danIKPlaneIntersectionController.cpp
#include "engine/display/displayanim/ik/danIKPlaneIntersectionController.h"

namespace Tarvel
{
// The parent is the effector controller's element, not PObject's, matching the C++ base class;
// this type adds no fields or property table.
PSSG::PElement danIKPlaneIntersectionController::s_element("IK_PLANE_INTERSECTION_CONTROLLER",
                                                           &PSSG::PObject::s_create<danIKPlaneIntersectionController>,
                                                           &danIKEffectorController::s_element, nullptr, 0, 0);

} // namespace Tarvel
