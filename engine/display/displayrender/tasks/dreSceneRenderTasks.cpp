// dreSceneRenderTasks.cpp
#include "engine/display/displayrender/tasks/dreSceneRenderTasks.h"

#include "engine/display/displayrender/frame/dreDeferredRenderer.h"

namespace Tarvel
{
dreRenderTask::dreRenderTask(const char* name, uint32_t colour, const char* label) : uthTask(name, colour, label)
{
    setAffinity(UTH_AFFINITY_ATTACHED);
}
void dreRenderTask::doWork(uthTaskWorker*) {}

dreRenderGBufferTask::dreRenderGBufferTask(const dreViewSet&, const dreRenderList*, float, drePostProcManager*,
                                           dreDeferredRenderer&)
    : dreRenderTask("dreRenderGBufferTask", 0xFF0000, "Render GBuffer Task")
{
}
void dreRenderGBufferTask::render(uthTaskWorker*, PSSG::PRenderContext*) {}

dreRenderDeferredSSAOTask::dreRenderDeferredSSAOTask(const dreViewSet&, float, drePostProcManager*)
    : dreRenderTask("dreRenderDeferredSSAOTask", 0xFFB977, "SSAO Task")
{
}
void dreRenderDeferredSSAOTask::render(uthTaskWorker*, PSSG::PRenderContext*) {}

dreRenderDeferredLightsTask::dreRenderDeferredLightsTask(const dreViewSet&, const dreRenderList*, float, float,
                                                         const CommonCore::tvVector<PSSG::PLightNode*>&,
                                                         wgaOcclusionManager*, dreOcclusionCulling*, bool, bool,
                                                         const uint32_t*, drePostProcManager*, dreDeferredRenderer&)
    : dreRenderTask("dreRenderDeferredLightsTask", 0xFFFC19, "Render Deferred Lights Task")
{
}
void dreRenderDeferredLightsTask::render(uthTaskWorker*, PSSG::PRenderContext*) {}

dreRenderForwardOpaqueTask::dreRenderForwardOpaqueTask(const dreViewSet&, const dreRenderList*, float, bool,
                                                       drePostProcManager*, dreDeferredRenderer&)
    : dreRenderTask("dreRenderForwardOpaqueTask", 0xFFFFFFFFu, nullptr)
{
}
void dreRenderForwardOpaqueTask::render(uthTaskWorker*, PSSG::PRenderContext*) {}

dreRenderRefractiveTask::dreRenderRefractiveTask(const dreViewSet&, float, dreDeferredRenderer&)
    : dreRenderTask("dreRenderRefractiveTask", 0xFFFFFFFFu, nullptr)
{
}
void dreRenderRefractiveTask::render(uthTaskWorker*, PSSG::PRenderContext*) {}

dreRenderForwardAlphaTask::dreRenderForwardAlphaTask(float, dreDeferredRenderer&)
    : dreRenderTask("dreRenderForwardAlphaTask", 0x3EF2C2, "Render Forward Alpha Objects")
{
}
void dreRenderForwardAlphaTask::render(uthTaskWorker*, PSSG::PRenderContext*) {}

} // namespace Tarvel
