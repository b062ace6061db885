// dreSceneUpdateTasks.h
// The update part of the frame graph and the bookkeeping at the start of
// its 3-D part: compile-node batches, hierarchical LOD values, the level's
// emitter processing, particle-system batches, the reassignment of moved
// components to their zones, the debug and text step into the next frame
// and texture streaming's next frame.
#pragma once

#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthTask.h"
#include "engine/world/worldcore/wcoClock.h"
#include "scenegraph/nodes/PSSGCamera.h"

namespace PSSG
{
class PCompileNode;
class PDatabase;
class PNode;
} // namespace PSSG

namespace Tarvel
{
class dnoParticleSystem;
class dpaEmitterDatabase;
class wgaLevel;

class TV_EXPORT dreCompileNodeTaskSpawner : public uthTask
{
public:
    dreCompileNodeTaskSpawner(PSSG::PDatabase* database, uthTask* transformsFinished, uthTask* compileFinished);
    void doWork(uthTaskWorker* worker) override;
};

class TV_EXPORT dreCompileNodeTask : public uthTask
{
public:
    dreCompileNodeTask();
    void doWork(uthTaskWorker* worker) override;
};

class TV_EXPORT dreComputeHierarchicalLODTask : public uthTask
{
public:
    dreComputeHierarchicalLODTask(PSSG::PDatabase* database, const PSSG::PCamera& camera);
    void doWork(uthTaskWorker* worker) override;
};

class TV_EXPORT dreProcessEmitterTask : public uthTask
{
public:
    explicit dreProcessEmitterTask(dpaEmitterDatabase* emitters);
    void doWork(uthTaskWorker* worker) override;
};

class TV_EXPORT dreUpdateParticlesTaskSpawner : public uthTask
{
public:
    dreUpdateParticlesTaskSpawner(CommonCore::tvVector<dnoParticleSystem*>* systems, uthTask* finished,
                                  PSSG::PDatabase* database, const PSSG::PCamera& camera, const float wind[4],
                                  const wcoClock& clock, const float* levelParticleParams,
                                  uint32_t levelParticleParamCount);
    void doWork(uthTaskWorker* worker) override;
};

// "Reassign to zones".
class TV_EXPORT dreReassignToZonesTask : public uthTask
{
public:
    dreReassignToZonesTask(wgaLevel* level, PSSG::PNode* transientRoot);
    void doWork(uthTaskWorker* worker) override;
};

class TV_EXPORT dreDebugNextFrameTask : public uthTask
{
public:
    dreDebugNextFrameTask();
    void doWork(uthTaskWorker* worker) override;
};

class TV_EXPORT dreTextureStreamingNextFrameTask : public uthTask
{
public:
    dreTextureStreamingNextFrameTask(const float cameraPosition[4], uint64_t frameCounter);
    void doWork(uthTaskWorker* worker) override;
};

} // namespace Tarvel
