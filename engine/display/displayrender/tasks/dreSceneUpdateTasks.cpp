// dreSceneUpdateTasks.cpp
#include "engine/display/displayrender/tasks/dreSceneUpdateTasks.h"

namespace Tarvel
{
dreCompileNodeTaskSpawner::dreCompileNodeTaskSpawner(PSSG::PDatabase*, uthTask*, uthTask*)
    : uthTask("dreCompileNodeTaskSpawner", 0x9042FF)
{
    setPriority(4);
}
void dreCompileNodeTaskSpawner::doWork(uthTaskWorker*) {}

dreCompileNodeTask::dreCompileNodeTask() : uthTask("dreCompileNodeTask", 0x7C19FF, "dreCompileNodeTask::doWork")
{
    setPriority(4);
}
void dreCompileNodeTask::doWork(uthTaskWorker*) {}

dreComputeHierarchicalLODTask::dreComputeHierarchicalLODTask(PSSG::PDatabase*, const PSSG::PCamera&)
    : uthTask("dreComputeHierarchicalLODTask", 0x1C5CFF, "Compute LOD Values Task")
{
    setPriority(5);
}
void dreComputeHierarchicalLODTask::doWork(uthTaskWorker*) {}

dreProcessEmitterTask::dreProcessEmitterTask(dpaEmitterDatabase*)
    : uthTask("dreProcessEmitterTask", 0x72E9FF, "Process Emitter Level")
{
    setAffinity(UTH_AFFINITY_WORKER);
}
void dreProcessEmitterTask::doWork(uthTaskWorker*) {}

dreUpdateParticlesTaskSpawner::dreUpdateParticlesTaskSpawner(CommonCore::tvVector<dnoParticleSystem*>*, uthTask*,
                                                             PSSG::PDatabase*, const PSSG::PCamera&, const float[4],
                                                             const wcoClock&, const float*, uint32_t)
    : uthTask("dreUpdateParticlesTaskSpawner", 0x00FFBF, "Update Particles Task Spawner")
{
    setPriority(4);
    setAffinity(UTH_AFFINITY_WORKER);
}
void dreUpdateParticlesTaskSpawner::doWork(uthTaskWorker*) {}

dreReassignToZonesTask::dreReassignToZonesTask(wgaLevel*, PSSG::PNode*) : uthTask("Reassign to zones")
{
    setPriority(5);
}
void dreReassignToZonesTask::doWork(uthTaskWorker*) {}

dreDebugNextFrameTask::dreDebugNextFrameTask() : uthTask("dreDebugNextFrameTask") {}
void dreDebugNextFrameTask::doWork(uthTaskWorker*) {}

dreTextureStreamingNextFrameTask::dreTextureStreamingNextFrameTask(const float[4], uint64_t)
    : uthTask("dreTextureStreamingNextFrameTask")
{
}
void dreTextureStreamingNextFrameTask::doWork(uthTaskWorker*) {}

} // namespace Tarvel

#include "engine/display/displayrender/frame/dreDeferredRenderer.h"

namespace Tarvel
{
void dreDeferredRenderer::addGlobalTransformTasks(wgaLevel*, uthTask* first, uthTask* last)
{
    if (first != nullptr && last != nullptr)
        first->addSuccessor(last);
}

void dreDeferredRenderer::addSaveTransformTasks(wgaLevel*, uthTask* first, uthTask* last)
{
    if (first != nullptr && last != nullptr)
        first->addSuccessor(last);
}
} // namespace Tarvel
