// danLipSyncPhonemController.cpp
#include "engine/display/displayanim/controllers/danLipSyncPhonemController.h"

namespace Tarvel
{
// Defines the run-time type of danLipSyncPhonemController: a named element with a factory, placed
// directly under PAnimationController's element, not under danAnimationController's.
PSSG::PElement danLipSyncPhonemController::s_element("LIPSYNC_PHONEM_CONTROLLER",
                                                     &PSSG::PObject::s_create<danLipSyncPhonemController>,
                                                     &PSSG::PAnimationController::s_element, nullptr, 0, 0);

} // namespace Tarvel
