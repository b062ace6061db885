// danPoseDataGeneration.h
// Generation of the pose data library from the pose library: for every
// skeleton, the poses of each of its animations, sampled from the animation
// databases and reduced to the keys that their neighbours do not reproduce.
// The animation manager saves the result only when the generation succeeds.
// Main thread (it locks the model and animation databases it reads).
#pragma once

namespace Tarvel
{
struct dliPoseDataLibrary;
struct dliPoseLibrary;

// Fills data (an empty library object) from poses; true when every pose
// animation of poses produced its entry.
bool generatePoseData(const dliPoseLibrary& poses, dliPoseDataLibrary& data);

} // namespace Tarvel
