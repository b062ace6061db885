// danLipSyncPhonemControllerSet.cpp
#include "engine/display/displayanim/controllers/danLipSyncPhonemControllerSet.h"

namespace Tarvel
{
// Defines the run-time type of danLipSyncPhonemControllerSet, with a factory. Its parent is the
// plain PObject element, so it is no controller itself.
PSSG::PElement danLipSyncPhonemControllerSet::s_element("LIPSYNC_PHONEM_CONTROLLERSET",
                                                        &PSSG::PObject::s_create<danLipSyncPhonemControllerSet>,
                                                        &PSSG::PObject::s_element, nullptr, 0, 0);

} // namespace Tarvel
