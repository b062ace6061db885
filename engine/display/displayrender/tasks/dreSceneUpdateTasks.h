// dreSceneUpdateTasks.h
// The update part of the frame graph and the bookkeeping at the start of
// its 3-D part: compile-node batches, hierarchical LOD values, the level's
// emitter processing, particle-system batches, the reassignment of moved
// components to their zones, the debug and text step into the next frame
// and texture streaming's next frame.
//
// Every task copies what it reads of the renderer (cameras, wind) when it is
// made: the renderer moves on to the next frame's values while the tasks of
// this one still run. Pointers a task keeps (lists, databases, the clock)
// must outlive the frame graph.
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
class PTextureStreamingManager;
} // namespace PSSG

namespace Tarvel
{
class appDebugObject;
class dnoParticleSystem;
class dpaEmitterDatabase;
class dreUpdateParticlesBatchTask;
class wgaLevel;

// Walks the level database's compile nodes and gathers those of shown,
// animated scene objects into batches of dreCompileNodeTask by cost. The
// batches wait for transformsFinished (which waits for this spawner), so
// they start only once the frame's world transforms are done;
// compileFinished waits for every batch.
class TV_EXPORT dreCompileNodeTaskSpawner : public uthTask
{
public:
    // Cost units one batch takes at most; a node that costs more on its
    // own forms a batch alone.
    static constexpr uint32_t c_maxBatchCost = 1024;

    dreCompileNodeTaskSpawner(PSSG::PDatabase* database, uthTask* transformsFinished, uthTask* compileFinished);
    void doWork(uthTaskWorker* worker) override;
    // Batches the last run made.
    uint32_t getBatchCount() const { return m_batchCount; }

private:
    PSSG::PDatabase* m_database;
    uthTask* m_transformsFinished;
    uthTask* m_compileFinished;
    uint32_t m_batchCount = 0;
};

// One batch of compile nodes, compiled in order: each recomputes the world
// matrices of its model from the model root's.
class TV_EXPORT dreCompileNodeTask : public uthTask
{
public:
    // Nodes a batch holds before its vector grows.
    static constexpr uint32_t c_reservedNodes = 60;

    dreCompileNodeTask();
    void doWork(uthTaskWorker* worker) override;
    // Appends node and its cost.
    void addNode(PSSG::PCompileNode* node, uint32_t cost);
    uint32_t getCost() const { return m_cost; }
    uint32_t getNodeCount() const { return m_nodes.size(); }
    PSSG::PCompileNode* getNode(uint32_t index) const { return m_nodes[index]; }

private:
    CommonCore::tvVector<PSSG::PCompileNode*> m_nodes;
    uint32_t m_cost = 0;
};

// Every hierarchical LOD of the database chooses its list for the camera
// copy.
class TV_EXPORT dreComputeHierarchicalLODTask : public uthTask
{
public:
    dreComputeHierarchicalLODTask(PSSG::PDatabase* database, const PSSG::PCamera& camera);
    void doWork(uthTaskWorker* worker) override;

private:
    PSSG::PDatabase* m_database;
    PSSG::PCamera m_camera;
};

// The level's emitter processing with the running worker's render context
// (started workers only).
class TV_EXPORT dreProcessEmitterTask : public uthTask
{
public:
    explicit dreProcessEmitterTask(dpaEmitterDatabase* emitters);
    void doWork(uthTaskWorker* worker) override;

private:
    dpaEmitterDatabase* m_emitters;
};

// Refills the renderer's particle-system list from the database (database
// order), submits one dreUpdateParticlesBatchTask per c_batchSize systems,
// each before finished, and updates the database's lightning effects on its
// own thread. The list must stay until finished has run.
class TV_EXPORT dreUpdateParticlesTaskSpawner : public uthTask
{
public:
    // Particle systems one batch updates.
    static constexpr uint32_t c_batchSize = 128;

    dreUpdateParticlesTaskSpawner(CommonCore::tvVector<dnoParticleSystem*>* systems, uthTask* finished,
                                  PSSG::PDatabase* database, const PSSG::PCamera& camera, const float wind[4],
                                  const wcoClock& clock, const float* levelParticleParams,
                                  uint32_t levelParticleParamCount);
    void doWork(uthTaskWorker* worker) override;

protected:
    // Hands a batch, already before finished, to the task manager.
    virtual void submitBatch(dreUpdateParticlesBatchTask* batch);

private:
    CommonCore::tvVector<dnoParticleSystem*>* m_systems;
    uthTask* m_finished;
    PSSG::PDatabase* m_database;
    PSSG::PCamera m_camera;
    float m_wind[4];
    const wcoClock* m_clock;
    const float* m_levelParticleParams;
    uint32_t m_levelParticleParamCount;
};

// Systems [first, end) of the list, each updated for drawing with the
// camera's position, the wind, the level's particle parameters and the
// frame's game step.
class TV_EXPORT dreUpdateParticlesBatchTask : public uthTask
{
public:
    // The label names the missing fast reject: the editor shows every
    // system, so its batches update all of them.
    static constexpr const char* c_label = "Update Particles Batch Task";
    static constexpr const char* c_editorLabel = "Update Particles Batch Task (no fast reject in Editor)";

    dreUpdateParticlesBatchTask(const CommonCore::tvVector<dnoParticleSystem*>* systems, uint32_t first, uint32_t end,
                                const PSSG::PCamera& camera, const float wind[4], const float* levelParticleParams,
                                uint32_t levelParticleParamCount, const wcoClock& clock);
    void doWork(uthTaskWorker* worker) override;
    uint32_t getFirst() const { return m_first; }
    uint32_t getEnd() const { return m_end; }

private:
    const CommonCore::tvVector<dnoParticleSystem*>* m_systems;
    uint32_t m_first;
    uint32_t m_end;
    PSSG::PCamera m_camera;
    float m_wind[4];
    const float* m_levelParticleParams;
    uint32_t m_levelParticleParamCount;
    const wcoClock* m_clock;
};

// "Reassign to zones": the level's components moved this frame, their
// world transforms brought up to date, take their places in the zones
// again. Components with occlusion culling off (node-mask bit 0x4000) and
// those under transientRoot keep their registration. Tells the level when
// it is done.
class TV_EXPORT dreReassignToZonesTask : public uthTask
{
public:
    // The node-mask bit of components the reassignment leaves alone.
    static constexpr uint32_t c_skipFlag = 0x4000;

    dreReassignToZonesTask(wgaLevel* level, PSSG::PNode* transientRoot);
    void doWork(uthTaskWorker* worker) override;
    // Components the last run reassigned.
    uint32_t getReassignedCount() const { return m_reassigned; }

private:
    wgaLevel* m_level;
    PSSG::PNode* m_transientRoot;
    uint32_t m_reassigned = 0;
};

// The text manager's and the engine service interface's debug object's
// step into the next frame (the debug object as it stands when the task is
// made; none without an interface).
class TV_EXPORT dreDebugNextFrameTask : public uthTask
{
public:
    dreDebugNextFrameTask();
    void doWork(uthTaskWorker* worker) override;

private:
    appDebugObject* m_debugObject;
};

// Texture streaming's next frame for the culling camera's position.
class TV_EXPORT dreTextureStreamingNextFrameTask : public uthTask
{
public:
    // The installed texture-streaming manager is taken when the task is
    // made.
    dreTextureStreamingNextFrameTask(const float cameraPosition[4], uint64_t frameCounter);
    void doWork(uthTaskWorker* worker) override;

private:
    PSSG::PTextureStreamingManager* m_manager;
    float m_cameraPosition[4];
    uint64_t m_frameCounter;
};

} // namespace Tarvel
