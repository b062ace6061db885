// danPoseDataGeneration.cpp
#include "engine/display/displayanim/pose/danPoseDataGeneration.h"

#include "engine/display/displayanim/library/dliPose.h"

namespace Tarvel
{
bool generatePoseData(const dliPoseLibrary& poses, dliPoseDataLibrary& data)
{
    (void)data;
    // Every pose animation must produce its entry. The sampling of the
    // animation databases is not available here, so no animation produces
    // one: the result is true only for a library without animations, and the
    // caller keeps the pose data file it has otherwise.
    const uint32_t remaining = poses.m_animations.m_count;
    return remaining == 0;
}

} // namespace Tarvel
