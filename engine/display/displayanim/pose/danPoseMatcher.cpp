// danPoseMatcher.cpp
#include "engine/display/displayanim/pose/danPoseMatcher.h"

namespace Tarvel
{
// No pose data is built yet: every query answers that it knows no pose.

bool danPoseMatcher::findBestTransition(const PSSG::PAnimationSet*, const char*, float, const char* const*, int32_t,
                                        int32_t&, float&)
{
    return false;
}

bool danPoseMatcher::getPoseDistance(const PSSG::PAnimationSet*, const char*, const char*, float, float, float&)
{
    return false;
}

bool danPoseMatcher::buildPoseDistanceImage(const PSSG::PAnimationSet*, const char*, const char*, uint32_t*, int32_t,
                                            int32_t)
{
    return false;
}

} // namespace Tarvel
