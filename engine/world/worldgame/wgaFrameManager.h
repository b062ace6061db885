// wgaFrameManager.h
// The frame manager keeps the wait points of the frame's task graph: held
// empty tasks that order the rest (camera wait, after-animation wait...) and
// the barriers that let rendering and physics start as early as their inputs
// allow. A slot holds a task only while the task is held: the task cannot run
// before the manager releases it, and the manager forgets it as soon as it
// releases it, because a task that has run is disposed of by the task
// manager. Main thread only.
#pragma once

#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthTask.h"

#include <cstdint>

// The engine's frame counter, advanced once per frame by the application.
extern uint64_t engineFrameCounter;

namespace Tarvel
{
// A held empty task of priority 5 that only orders others.
class wgaFrameWaitTask : public uthTask
{
public:
    wgaFrameWaitTask(const char* name, int32_t affinity);
    void doWork(uthTaskWorker*) override {}
};

class wgaFrameManager
{
public:
    enum eSlot : int32_t
    {
        eSlot_AfterTriggersWait = 0,
        eSlot_CameraWait,
        eSlot_AfterAnimateWait,
        eSlot_ClothBarrier,
        eSlot_Start3DBarrier,
        eSlot_SafeGuard,
        eSlot_PhysicsBarrier,
        eSlot_RenderEndTask,
        eSlot_RenderTask,
        eSlot_Count
    };

    // The manager of the process (created by the start-up), or null.
    static wgaFrameManager* s_getInstance() { return s_instance; }
    static wgaFrameManager* s_create();
    // Waits for the frame (waitFrameCompletion) before it goes.
    static void s_destroy();

    wgaFrameManager() = default;
    ~wgaFrameManager();
    wgaFrameManager(const wgaFrameManager&) = delete;
    wgaFrameManager& operator=(const wgaFrameManager&) = delete;

    // The held task of a slot, or null.
    uthTask* get(eSlot slot) const { return m_slots[slot]; }
    // Stores a held task (null empties the slot). A task still held in the
    // slot is released first so that what waits for it is not stranded.
    void set(eSlot slot, uthTask* task);
    // Releases the slot's task without waiting and forgets it.
    void release(eSlot slot);
    // Releases the slot's task and runs queued tasks on this thread until it
    // has run; forgets it. Nothing when the slot is empty. On a thread that
    // the task manager does not know, blocks instead (workers must be able
    // to run everything the task waits for); with no thread left in the
    // manager, only releases it.
    void releaseAndWait(eSlot slot);

    // Replaces the physics barrier by a new held "barrierBlockingPhysicSimulate".
    void replacePhysicsBarrier();
    void releasePhysicsBarrier() { release(eSlot_PhysicsBarrier); }
    // The physics barrier waits for task (which must not have run yet).
    void physicsBarrierWaitFor(uthTask* task);

    // Held barriers of the render graph, released together.
    void addRenderBarrier(uthTask* barrier);
    void releaseRenderBarriers();
    uint32_t getRenderBarrierCount() const { return m_renderBarriers.size(); }

    // Waits for every wait point of the frame, in the order of the graph's
    // edges so that no wait point waits for one still held, then the render
    // barriers, the render end task and the render task.
    void waitFrameCompletion();

private:
    uthTask* m_slots[eSlot_Count] = {};
    CommonCore::tvVector<uthTask*> m_renderBarriers;

    static wgaFrameManager* s_instance;
};

} // namespace Tarvel
