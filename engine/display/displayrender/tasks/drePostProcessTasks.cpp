// drePostProcessTasks.cpp
#include "engine/display/displayrender/tasks/drePostProcessTasks.h"

namespace Tarvel
{
dreSetupUberPostProcess::dreSetupUberPostProcess(drePostProcManager*, wgaLevel*, const float[4], dreRenderConstants*)
    : uthTask("dreSetupUberPostProcess", 0x68D4FF, "Setup UberPostProcess")
{
}
void dreSetupUberPostProcess::doWork(uthTaskWorker*) {}

dreRenderGuiTask::dreRenderGuiTask(dreRenderManager*, dreRenderTargetManager*, gumGuiManager*, float, bool)
    : uthTask("dreRenderGuiTask", 0xFFFFFF, "Render Gui Task")
{
    setAffinity(UTH_AFFINITY_WORKER);
}
void dreRenderGuiTask::doWork(uthTaskWorker*) {}

dreRenderTonemapHDRTask::dreRenderTonemapHDRTask(drePostProcManager*, dreRenderTargetManager*, const dreViewSet&, float)
    : uthTask("dreRenderTonemapHDRTask")
{
    setAffinity(UTH_AFFINITY_WORKER);
}
void dreRenderTonemapHDRTask::doWork(uthTaskWorker*) {}

dreRenderAlphaLDRTask::dreRenderAlphaLDRTask(dreCommandListSet*, dreFrameRenderStatistics*, dreRenderTargetManager*,
                                             float)
    : uthTask("dreRenderAlphaLDRTask")
{
    setAffinity(UTH_AFFINITY_WORKER);
}
void dreRenderAlphaLDRTask::doWork(uthTaskWorker*) {}

drePostProcessTask::drePostProcessTask(drePostProcManager*, dreRenderManager*, dreRenderTargetManager*, gumGuiManager*,
                                       const dreViewSet*, float, bool)
    : uthTask("drePostProcessTask")
{
    setAffinity(UTH_AFFINITY_WORKER);
}
void drePostProcessTask::doWork(uthTaskWorker*) {}

dreRenderDebugDraw2DTask::dreRenderDebugDraw2DTask() : uthTask("dreRenderDebugDraw2DTask")
{
    setAffinity(UTH_AFFINITY_WORKER);
}
void dreRenderDebugDraw2DTask::doWork(uthTaskWorker*) {}

drePresentTask::drePresentTask() : uthTask("drePresentTask") { setAffinity(UTH_AFFINITY_WORKER); }
void drePresentTask::doWork(uthTaskWorker*) {}

} // namespace Tarvel
