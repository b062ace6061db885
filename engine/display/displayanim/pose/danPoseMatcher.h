// danPoseMatcher.h
// The pose queries of the animation trees: the best place to enter one of
// several animations from the pose an animation shows at a time, the
// distance between two sampled poses and an image of those distances. They
// read the pose data that the animation manager builds from the pose
// libraries on the main thread, without a lock. Without pose data for a set
// every query answers false and leaves its outputs untouched.
#pragma once

#include <cstdint>

namespace PSSG
{
class PAnimationSet;
}

namespace Tarvel
{
class danPoseMatcher
{
public:
    // The best of count candidates to go to from source at sourceTime: its
    // index and entry time. False when none can be chosen.
    static bool findBestTransition(const PSSG::PAnimationSet* set, const char* source, float sourceTime,
                                   const char* const* candidates, int32_t count, int32_t& bestIndex, float& bestTime);
    // The distance between the pose of animationA at timeA and that of
    // animationB at timeB. False when either pose is unknown.
    static bool getPoseDistance(const PSSG::PAnimationSet* set, const char* animationA, const char* animationB,
                                float timeA, float timeB, float& distance);
    // columns x rows colours (0xAARRGGBB) of the distances between the keys
    // of source and target. False when the poses are unknown.
    static bool buildPoseDistanceImage(const PSSG::PAnimationSet* set, const char* source, const char* target,
                                       uint32_t* colours, int32_t columns, int32_t rows);
};

} // namespace Tarvel
