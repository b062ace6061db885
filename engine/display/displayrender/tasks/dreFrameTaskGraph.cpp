// dreFrameTaskGraph.cpp
// The deferred renderer's frame task graph.
#include "engine/display/displayrender/frame/dreDeferredRenderer.h"

namespace Tarvel
{
void dreDeferredRenderer::buildUpdateTasks(wgaLevel*, uthTask*, bool, const wcoClock&) {}
} // namespace Tarvel
