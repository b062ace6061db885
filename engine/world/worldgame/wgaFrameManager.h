// wgaFrameManager.h
// The frame manager holds the anchor tasks of the current frame's task
// graph and makes the main thread wait until the frame is complete. It owns
// no work: every slot holds a task that another subsystem made while it
// built its share of the frame (the application frame, the renderer,
// physics, sound, the GUI map) and wired to that anchor. The manager only
// releases those anchors and waits for them, in a fixed order, when the
// frame has to be finished: after rendering, before a level is made current,
// and whenever the gameplay library asks.
// The slots are plain data of the main thread; only the blocking-physics
// barrier is also reached from worker tasks, through the operations below,
// under its spin flag. The manager does not own the tasks in its slots: the
// task manager frees a task once it has run, so every operation clears the
// slot it released or waited for.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/utilitythreading/uthTask.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "scenegraph/core/PSSGObject.h"

#include <atomic>
#include <cstdint>

// The engine's frame counter, advanced once per frame by the application.
extern uint64_t engineFrameCounter;

namespace Tarvel
{
// An empty task made held with priority 5 that orders others: a barrier
// (any thread) or a wait (affinity 1: the main thread).
class TV_EXPORT wgaFrameWaitTask : public uthTask
{
public:
    wgaFrameWaitTask(const char* name, int32_t affinity);
    void doWork(uthTaskWorker*) override {}
};

class TV_EXPORT wgaFrameManager : public wgaEngineEventListener, public PSSG::PBase
{
public:
    // The manager of the process (made by the start-up), or null.
    static wgaFrameManager* s_getInstance() { return s_instance; }
    static wgaFrameManager* s_create();
    static void s_destroy();

    wgaFrameManager() = default;
    // Completes the frame, then waits for the safeguard of the frame graph.
    ~wgaFrameManager() override;
    wgaFrameManager(const wgaFrameManager&) = delete;
    wgaFrameManager& operator=(const wgaFrameManager&) = delete;

    const PSSG::PElement* getElement() const override;
    bool isTypeOf(const PSSG::PElement* type) const override;

    // ---- Completing the frame (main thread) ------------------------------
    // In this order: the after-animation wait; the blocking-physics barrier
    // and the current level's physics results; the after-triggers and the
    // camera waits; the 3-D start barrier; the render barriers (only when
    // the matrices wait exists); the render task graph; the Ogg stream-close
    // barrier. Afterwards every slot is empty but the cloth barrier, the
    // safeguard and the fog-of-war wait, which their owners handle.
    void waitFrameCompletion();
    // The task that ends this frame's render task graph (null: nothing was
    // rendered).
    void setRenderTaskGraphWait(uthTask* task) { m_waitRenderTaskGraph = task; }
    // Releases and works the render task graph's end, when there is one.
    void waitRenderTaskGraph();
    // When the window cannot render: the 3-D start opens, and the render
    // barriers with the matrices wait when that wait exists.
    void releaseRenderAnchors();
    // Releases the renderer's gates still held (a frame that built no 3-D
    // part) and clears their slots.
    void releaseRenderGates();
    // Releases and works the after-animation wait, when there is one.
    void waitAfterAnimate();

    // ---- The blocking-physics barrier (any thread, under the spin flag) ----
    void releaseBlockingPhysicBarrier();
    // task follows the barrier (physics' simulation).
    void addTaskAfterBlockingPhysicBarrier(uthTask* task);
    // The barrier follows task (the frame's physics spawn, the shadow
    // batching).
    void addTaskBeforeBlockingPhysicBarrier(uthTask* task);
    // Releases the current barrier and holds a new "barrierBlockingPhysicSimulate".
    void renewBlockingPhysicBarrier();
    // The steps of waitFrameCompletion that wait for what follows a barrier.
    void waitBlockingPhysicSimulate();
    void waitOGGClose();

    // ---- Slot helpers ------------------------------------------------------------
    // Releases the slot's task (when there is one) and clears the slot.
    static void s_releaseSlot(uthTask*& slot);
    // Releases the slot's task and runs queued tasks on this thread until it
    // has run (nothing on a thread that is not the task manager's), and
    // clears the slot.
    static void s_releaseAndWorkSlot(uthTask*& slot);

    // ---- The slots ----------------------------------------------------------------
    uthTask* m_clothTasksBarrier = nullptr;        // "barrierStartingAfterClothTasks"
    uthTask* m_oggCloseBarrier = nullptr;          // the Ogg decoder's stream-close barrier
    uthTask* m_waitAfterTriggers = nullptr;        // "waitTaskAfterTriggers"
    uthTask* m_waitCamera = nullptr;               // "waitTaskCamera"
    uthTask* m_waitAfterAnimate = nullptr;         // "waitTaskAfterAnimate"
    uthTask* m_safeGuardFrameCompletion = nullptr; // "SafeGuardFrameCompletion"
    uthTask* m_fogOfWarUpdated = nullptr;          // "FogOfWarUpdated"
    uthTask* m_startAll3DBarrier = nullptr;        // "barrierStartAllTask3D"
    uthTask* m_hlodBarrier = nullptr;              // "barrierHLODTask"
    uthTask* m_updateParticlesBarrier = nullptr;   // "barrierUpdateParticlesFinished"
    uthTask* m_compileNodeBarrier = nullptr;       // "CompileNodeTaskFinished"
    uthTask* m_waitUpdateMatrices = nullptr;       // "WaitUpdateMatricesTasks"
    // Optional held tasks that the renderer's 3-D part orders itself with
    // and releases: the occlusion gates before the end of occlusion
    // culling (B also before the end of the 3-D part), the gate before the
    // shadow-light selection ends and the G-buffer starts, and the task
    // that follows the shadow maps.
    uthTask* m_occlusionGateA = nullptr;
    uthTask* m_occlusionGateB = nullptr;
    uthTask* m_shadowSelectionGate = nullptr;
    uthTask* m_shadowRenderingFollower = nullptr;
    uthTask* m_blockingPhysicBarrier = nullptr;    // "barrierBlockingPhysicSimulate", under m_blockingPhysicLock
    uthTask* m_waitRenderTaskGraph = nullptr;      // the render graph's end task
    std::atomic<int32_t> m_blockingPhysicLock{0};  // 0 free, 1 taken

    // Element "FrameManager" (parent "PBase", no factory).
    static PSSG::PElement s_element;

private:
    // A new held wait that follows every task following barrier, which is
    // released; null for a null barrier. Release and work the wait next.
    static uthTask* releaseBarrierBehindWait(uthTask* barrier, const char* waitName);
    void lockBlockingPhysic();
    void unlockBlockingPhysic();

    static wgaFrameManager* s_instance;
};

} // namespace Tarvel
