// tviPooledAnimTreeDesc.h
// How the gameplay library names a pooled animation tree when it talks to
// the engine: the tree's id, its animation set, its inverse-kinematics
// description (empty for none), the skeleton it drives and the kind of time
// controller that runs it. The engine turns it into its own pool key; the
// record is exchanged between the libraries, so it holds nothing else.
#pragma once

#include "common/commoncore/tvTag.h"

#include <cstdint>

namespace Tarvel
{
struct tviPooledAnimTreeDesc
{
    CommonCore::tvTag m_animTreeId;
    CommonCore::tvTag m_animSetName;
    CommonCore::tvTag m_ikDescId;
    CommonCore::tvTag m_skeletonName;
    // The animation system's time-controller enumeration, as its 32-bit value.
    int32_t m_timeControllerType = 0;
};

} // namespace Tarvel
