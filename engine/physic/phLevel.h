// phLevel.h
// The physics of one level as the frame drives it: the step of the scene,
// the moves queued by the character controllers, the spawning of pending
// bodies, cloth and the debug view. The base is a level without bodies: every
// operation does nothing. The step runs on the main thread inside the
// controllers phase; spawning and cloth run on the workers.
#pragma once

#include "common/utilitythreading/uthTask.h"
#include "engine/physic/phRaycastBatch.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
struct PMatrix4;
}

namespace Tarvel
{
class wgaLayerEditableResourceType;

// The per-layer editable resource of the level collision,
// "col-<level>-<layer>.pgz".
extern const wgaLayerEditableResourceType LevelCollision_g_EditableResourceType;

class phLevel
{
public:
    virtual ~phLevel() = default;

    // Blocks until the results of the previous step are in.
    virtual void waitForStepResults() {}
    // Start of a frame, before any phase runs: the rays queued for the
    // batch's next run are answered (an override calls this first).
    virtual void frameStart();
    // Steps the scene by seconds of game time.
    virtual void step(float seconds);
    // Applies the moves the controllers queued during the frame; in parallel
    // mode appends them as tasks to tasks (submitted by the caller) instead.
    virtual void applyQueuedMoves(bool parallel, CommonCore::tvBufferedVector<uthTask*, 4>& tasks);
    // Creates the bodies whose creation was requested (worker thread).
    virtual void spawnPending() {}
    // Prepares the scene's cloth for the cloth task of the frame.
    virtual void prepareCloth() {}
    // Simulates the cloth (worker thread).
    virtual void spawnCloth() {}
    // Draws the bodies with the camera's view and projection.
    virtual void drawDebug(const PSSG::PMatrix4& view, const PSSG::PMatrix4& projection);

    // Waits for the scene's work: mode 0 or 2 its pending step task, 1 or 2
    // its simulation.
    virtual void waitResults(int32_t /*mode*/) {}
    // The level is ready (its resources are initialised).
    virtual void onLevelReady() {}
    // Before the level unloads: the bodies whose creation is pending go.
    virtual void dropPendingObjects() {}
    // The collision mesh sets of the level's collision databases: taken
    // when the level initialises, removed when it unloads (kept by the game
    // when the same level loads again).
    virtual void takeCollisionMeshSets(const uint32_t* /*databaseIds*/, uint32_t /*count*/) {}
    virtual void removeCollisionMeshes(uint32_t /*databaseId*/, bool /*sameLevel*/) {}
    // One bit per physical material in use (index modulo 64).
    virtual uint64_t getUsedPhysicalMaterials() const { return 0; }

    // Whether the ray hits something, on the thread that asks (the batch's
    // lock held). Without bodies nothing is hit.
    virtual bool castRay(const phRaycastDesc& /*ray*/) { return false; }
    phRaycastBatch& getRaycastBatch() { return m_raycasts; }

    // The counter of steps since the last clear; cleared under the spin lock
    // each step because workers add to it.
    void clearStepCounter();
    void addToStepCounter(uint32_t amount);
    uint32_t getStepCounter() const { return m_stepCounter; }

private:
    std::atomic<int32_t> m_spinLock{0};
    uint32_t m_stepCounter = 0;
    phRaycastBatch m_raycasts{*this};
};

// The cloth task of the frame: simulates the level's cloth on a worker; the
// frame's cloth barrier waits for it. Without a scene it does nothing.
class phBulletClothSpawningTask : public uthTask
{
public:
    phBulletClothSpawningTask();
    // The scene whose cloth the task simulates (not owned).
    void setScene(phLevel* scene) { m_scene = scene; }
    void doWork(uthTaskWorker* worker) override;

private:
    phLevel* m_scene = nullptr;
};

} // namespace Tarvel
