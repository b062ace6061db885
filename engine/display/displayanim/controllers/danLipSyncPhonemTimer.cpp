// danLipSyncPhonemTimer.cpp
#include "engine/display/displayanim/controllers/danLipSyncPhonemTimer.h"

namespace Tarvel
{
// Defines the run-time type of danLipSyncPhonemTimer, with a factory, as a kind of
// PTimeController.
PSSG::PElement danLipSyncPhonemTimer::s_element("LIPSYNC_PHONEM_TIMER", &PSSG::PObject::s_create<danLipSyncPhonemTimer>,
                                                &PSSG::PTimeController::s_element, nullptr, 0, 0);

} // namespace Tarvel
