// danAnimFrameTasks.h
// The tasks of a level's animation in the frame graph. The collect task
// puts the level's trees into batches (simple trees into node batches,
// body-part trees into body batches), the spawn task builds for every phase
// group tasks over runs of consecutive batches and orders them by the
// batches they share, and the sync task gives the batches back once every
// group has run. Each batch belongs to exactly one group of each phase, so
// a batch's phases run in order while different batches run in parallel.
#pragma once

#include "common/commoncore/apiObjectHandle.h"
#include "common/commoncore/tvBufferedVector.h"
#include "common/utilitythreading/uthBatchTask.h"
#include "engine/display/displayanim/tasks/danAnimTaskPool.h"
#include "engine/world/worldcore/wcoClock.h"

#include <cstdint>

namespace PSSG
{
class PNode;
}

namespace Tarvel
{
class danBodyPartAnimTree;
class dnoSceneObject;
struct danBodyBatch;
class danLevelAnimData;
struct danNodeBatch;
class wgaLevel;

// Task flags of a body-part tree: its network must be evaluated before the
// frame's controllers task; its look-at before the GUI task; its
// post-controllers step before the camera task.
constexpr uint32_t c_danTaskFlagPreController = 1u;
constexpr uint32_t c_danTaskFlagPreGui = 2u;
constexpr uint32_t c_danTaskFlagPreCamera = 4u;
// The body-part bit that the level-of-detail test sets in a tree's
// blockMask when the tree is too far or behind the camera (LOD_HIGH).
constexpr uint32_t c_danBlockMaskLodHigh = 64u;

// ---- Task lists ----------------------------------------------------------------------

// Tasks made with a creation count of 1 that start together: start drops
// each creation count and queues the ready ones with one enqueueMany. A
// list destroyed while it still holds tasks starts them, so no task is
// left waiting for ever.
class danAnimTaskList
{
public:
    danAnimTaskList() = default;
    ~danAnimTaskList() { start(); }
    danAnimTaskList(const danAnimTaskList&) = delete;
    danAnimTaskList& operator=(const danAnimTaskList&) = delete;

    void push_back(uthTask* task) { m_tasks.push_back(task); }
    uint32_t size() const { return m_tasks.size(); }
    bool empty() const { return m_tasks.size() == 0; }
    uthTask* operator[](uint32_t index) const { return m_tasks[index]; }
    // Drops the creation count of every task, queues those that became
    // ready in one call and empties the list. The tasks are the task
    // manager's afterwards.
    void start();

private:
    CommonCore::tvBufferedVector<uthTask*, 50> m_tasks;
};

// ---- Group tasks ------------------------------------------------------------------------
// begin, end, add (accept) and process (processBatch) are the batch group's;
// the context is the level's animation data.

class danAnimGroupTask : public uthBatchGroupTask
{
public:
    explicit danAnimGroupTask(const char* name) : uthBatchGroupTask(name) {}
    danLevelAnimData* getLevelAnimData() const { return static_cast<danLevelAnimData*>(getContext()); }
    // The frame time of the level's animation data.
    const wcoClock& getFrameTime() const;
};

// Groups over node batches.
class danNodeUpdateTask final : public danAnimGroupTask
{
public:
    danNodeUpdateTask() : danAnimGroupTask("danNodeUpdateTask") {}
    void process(uthTaskWorker* worker, void* batch) override;
    const char* getProfileName() const override { return "AnimNode-UpdateGroup"; }
};

class danNodeNetworkTask final : public danAnimGroupTask
{
public:
    danNodeNetworkTask() : danAnimGroupTask("danNodeNetworkTask") {}
    void process(uthTaskWorker* worker, void* batch) override;
    const char* getProfileName() const override { return "AnimNode-NetworkGroup"; }
};

class danNodePostControllersTask final : public danAnimGroupTask
{
public:
    danNodePostControllersTask() : danAnimGroupTask("danNodePostControllersTask") {}
    void process(uthTaskWorker* worker, void* batch) override;
    const char* getProfileName() const override { return "AnimNode-PostCtrls"; }
};

// Groups over body batches.
class danBodyUpdateTask final : public danAnimGroupTask
{
public:
    danBodyUpdateTask() : danAnimGroupTask("danBodyUpdateTask") {}
    void process(uthTaskWorker* worker, void* batch) override;
    const char* getProfileName() const override { return "AnimBody-UpdateGroup"; }
};

class danBodyMoveTrackTask final : public danAnimGroupTask
{
public:
    danBodyMoveTrackTask() : danAnimGroupTask("danBodyMoveTrackTask") {}
    void process(uthTaskWorker* worker, void* batch) override;
    const char* getProfileName() const override { return "AnimBody-MoveTrackGroup"; }
};

// Takes only batches whose PRE_CONTROLLER flag matches the first one's, so
// that a group is either ordered before the controllers task or not.
class danBodyNetworkTask final : public danAnimGroupTask
{
public:
    danBodyNetworkTask() : danAnimGroupTask("danBodyNetworkTask") {}
    void begin(void* batch) override;
    bool add(void* batch) override;
    void process(uthTaskWorker* worker, void* batch) override;
    uint32_t m_flags = 0; // the PRE_CONTROLLER flag of its batches
};

class danBodyMorpherTask final : public danAnimGroupTask
{
public:
    danBodyMorpherTask() : danAnimGroupTask("danBodyMorpherTask") {}
    void process(uthTaskWorker* worker, void* batch) override;
    const char* getProfileName() const override { return "AnimBody-MorpherGroup"; }
};

class danBodyPostControllersTask final : public danAnimGroupTask
{
public:
    danBodyPostControllersTask() : danAnimGroupTask("danBodyPostControllersTask") {}
    void process(uthTaskWorker* worker, void* batch) override;
    const char* getProfileName() const override { return "AnimBody-PostControllersGroup"; }
    uint32_t m_flags = 0; // the union of its batches' task flags
};

// Takes only batches whose PRE_GUI flag matches the first one's.
class danBodyPostCameraTask final : public danAnimGroupTask
{
public:
    danBodyPostCameraTask() : danAnimGroupTask("danBodyPostCameraTask") {}
    void begin(void* batch) override;
    bool add(void* batch) override;
    void process(uthTaskWorker* worker, void* batch) override;
    uint32_t m_flags = 0; // the PRE_GUI flag of its batches
};

// ---- The frame's single tasks ----------------------------------------------------------

// Stores the frame time, drives the channel-driven simple trees, collects
// the batches and the camera data. Works only on thread 0 (the main thread).
class danCollectTask final : public uthTask
{
public:
    // cameraNode may be null: no camera data, the level-of-detail test is
    // then skipped.
    danCollectTask(const wcoClock& frameTime, wgaLevel* level, PSSG::PNode* cameraNode);
    void doWork(uthTaskWorker* worker) override;

private:
    wcoClock m_frameTime;
    wgaLevel* m_level;
    PSSG::PNode* m_cameraNode;
};

// Gives every batch of the level back. Held at creation.
class danSyncTask final : public uthTask
{
public:
    explicit danSyncTask(danLevelAnimData* levelAnimData);
    void doWork(uthTaskWorker* worker) override;

private:
    danLevelAnimData* m_levelAnimData;
};

// Runs the level-of-detail test and builds the body and node graphs
// between the frame's controllers, camera and GUI tasks (each may be null).
class danSpawnTask final : public uthTask
{
public:
    danSpawnTask(danLevelAnimData* levelAnimData, danAnimTaskPools* pools, uthTask* sync, uthTask* controllers,
                 uthTask* camera, uthTask* gui, const wcoClock& frameTime, wgaLevel* level);
    void doWork(uthTaskWorker* worker) override;

private:
    danLevelAnimData* m_levelAnimData;
    danAnimTaskPools* m_pools; // may be null: plain heap groups
    uthTask* m_sync;
    uthTask* m_controllers;
    uthTask* m_camera;
    uthTask* m_gui;
    wcoClock m_frameTime;
    wgaLevel* m_level;
};

// One object's look-at, handed to the gameplay library.
class danLookAtTask final : public uthTask
{
public:
    danLookAtTask(wgaLevel* level, const wcoClock& frameTime, const apiObjectHandle& object);
    void doWork(uthTaskWorker* worker) override;

private:
    wgaLevel* m_level;
    wcoClock m_frameTime;
    apiObjectHandle m_object;
};

// ---- Building the graph -----------------------------------------------------------------

// Groups of TGroup over the batches from firstBatch, at most groupSize
// (at least 1) each, from pool (null: the heap), appended to groups.
// Every group starts with a creation count of 1: none runs before its list
// is started.
template <class TGroup>
void danMakeGroups(void* firstBatch, int32_t groupSize, danAnimTaskPool* pool, int32_t affinity, int32_t priority,
                   danLevelAnimData* levelAnimData, danAnimTaskList& groups)
{
    const int32_t size = groupSize < 1 ? 1 : groupSize;
    void* batch = firstBatch;
    while (batch != nullptr)
    {
        TGroup* group = pool != nullptr ? pool->make<TGroup>() : new TGroup();
        group->setAffinity(affinity);
        group->setPriority(priority);
        group->setContext(levelAnimData);
        group->begin(batch);
        void* const first = batch;
        for (int32_t taken = 0; taken < size && batch != nullptr && group->add(batch); ++taken)
            batch = uthBatchGroupTask::s_nextItem(batch);
        // A group that refused its own first batch would never end the walk.
        if (batch == first)
            batch = uthBatchGroupTask::s_nextItem(batch);
        group->end(batch);
        groups.push_back(group);
    }
}

// Every group of a that holds a batch that a group of b holds comes before
// that group of b. Both lists are made over the same batch list.
void danOrderBySharedBatches(const danAnimTaskList& a, const danAnimTaskList& b);

// The node phases; controllers and barrier may be null (no post-controllers
// phase without controllers).
void danBuildNodeGraph(danLevelAnimData& data, danAnimTaskPools* pools, uthTask* sync, uthTask* controllers,
                       uthTask* barrier);
// The body phases; all but sync may be null. Without controllers and camera
// only the update, move-track, network and morpher phases are built.
void danBuildBodyGraph(danLevelAnimData& data, danAnimTaskPools* pools, uthTask* sync, uthTask* controllers,
                       uthTask* camera, uthTask* gui, const wcoClock& frameTime, wgaLevel* level, uthTask* barrier);

// Whether a tree's scene object passes the level-of-detail test against the
// level's camera data: the sphere around its world box lies within the
// level-of-detail radius and not wholly behind the camera. A tree without
// scene object (null) passes.
bool danPassesLevelOfDetail(const dnoSceneObject* object, const danLevelAnimData& data);

} // namespace Tarvel
