// awiFrameTasks.h
// The tasks of the frame graph that the application builds each frame (see
// PSampleApplication::buildFrameGraph): the gameplay library's phases, the
// controllers, sounds, render-manager update, camera, GUI and deletions on
// the main thread (affinity 1, so the main-thread-only managers answer inside
// them), and the trigger, physics-spawn and command-list release work on the
// workers (affinity 2). Each task holds the application and the level it was
// made for (which may be null, then level work is skipped); a worker task
// reaches only what it was given. Every task first checks the task manager's
// cancel flag and then does its work; it runs once and is freed by the task
// manager.
#pragma once

#include "common/commoncore/tvBufferedVector.h"
#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthTask.h"

#include <cstdint>
#include <mutex>

class PSampleApplication;

namespace PSSG
{
class PCommandList;
class PDatabase;
} // namespace PSSG

namespace Tarvel
{
class wcoClock;
class wgaLevel;

// Which gameplay-library forwarder runs which phase of the frame.
enum awiEGamePhase : int32_t
{
    AWI_PHASE_FRAME_BEGIN = 0,
    AWI_PHASE_GAMEPLAY,
    AWI_PHASE_LATE_GAMEPLAY,
    AWI_PHASE_CONTROLLERS,
    AWI_PHASE_CAMERA,
    AWI_PHASE_GUI,
    AWI_PHASE_PRE_RENDER,
};
// Runs a phase through the game manager with the frame-time record
// (nothing without a game manager).
void awiRunGamePhase(awiEGamePhase phase, wgaLevel* level, wcoClock& clock);

class awiFrameTask : public uthTask
{
public:
    using Work = void (*)(awiFrameTask& task);
    // What a kind of frame task is: its name, owner text, priority,
    // affinity and work.
    struct Kind
    {
        const char* m_name;
        const char* m_owner;
        int32_t m_priority;
        int32_t m_affinity;
        Work m_work;
    };

    awiFrameTask(const Kind& kind, PSampleApplication* application, wgaLevel* level);
    // The cancel check, then work.
    void doWork(uthTaskWorker* worker) final;

    PSampleApplication* getApplication() const { return m_application; }
    wgaLevel* getLevel() const { return m_level; }

protected:
    // The kind's work; tasks with state of their own override it.
    virtual void work();
    // Instead of the work while the run is cancelled: what must still happen
    // for the rest of the graph to complete.
    virtual void cancelled() {}

    PSampleApplication* m_application;
    wgaLevel* m_level;

private:
    Work m_work;
};

// The kinds of the frame graph's tasks.
namespace awiFrameTaskKinds
{
// The start point of the frame graph; does nothing.
extern const awiFrameTask::Kind c_animateBegin;
// Synchronous triggers when requested, then the gameplay phase.
extern const awiFrameTask::Kind c_gameplay;
// Late-gameplay phase, particle update, the current camera's matrices.
extern const awiFrameTask::Kind c_lateGameplay;
// Sound update and vibration update.
extern const awiFrameTask::Kind c_sounds;
extern const awiFrameTask::Kind c_updateRenderManager;
// The gameplay library's camera phase.
extern const awiFrameTask::Kind c_camera;
// The level's requested object deletions (twice in the graph).
extern const awiFrameTask::Kind c_deleteObjectRequests;
// GUI scale and GUI phase, post-process GUI update.
extern const awiFrameTask::Kind c_gui;
extern const awiFrameTask::Kind c_physicDebug;
// Per-level statistics.
extern const awiFrameTask::Kind c_animateEnd;
} // namespace awiFrameTaskKinds

// Physics step, controllers phase, queued moves; then submits its task list.
class awiTaskAnimateControllers : public awiFrameTask
{
public:
    awiTaskAnimateControllers(PSampleApplication* application, wgaLevel* level);
    // Submitted when the work is done; the task must not be submitted or
    // made a successor of anything else.
    void addTask(uthTask* task) { m_tasks.push_back(task); }
    uint32_t getTaskCount() const { return m_tasks.size(); }

protected:
    void work() override;
    // The listed tasks wait for nothing else: they are submitted even so,
    // to complete (skipping their own work) and free their successors.
    void cancelled() override { submitTasks(); }

private:
    void submitTasks();

    CommonCore::tvBufferedVector<uthTask*, 4> m_tasks;
};

// Spawns the level's trigger tasks; waitTask (held) waits for them.
class awiTriggerTaskSpawner : public awiFrameTask
{
public:
    awiTriggerTaskSpawner(PSampleApplication* application, wgaLevel* level, uthTask* waitTask,
                          PSSG::PDatabase* database);

protected:
    void work() override;

private:
    uthTask* m_waitTask;
    PSSG::PDatabase* m_database;
};

// Spawns the level physics' pending bodies; the physics manager's spawning
// switch is read when the task is made, on the main thread.
class awiTaskPhysicSpawn : public awiFrameTask
{
public:
    awiTaskPhysicSpawn(PSampleApplication* application, wgaLevel* level);

protected:
    void work() override;

private:
    bool m_spawning;
};

} // namespace Tarvel

namespace PSSG
{
// Deletes the command lists the render device has finished with. The device
// (or the renderer) retires a list once its recording has run; the task takes
// over every retired list when it is made and deletes them on a worker.
class PTaskDestroyCmdListDx11 : public Tarvel::uthTask
{
public:
    PTaskDestroyCmdListDx11();
    ~PTaskDestroyCmdListDx11() override;
    void doWork(Tarvel::uthTaskWorker* worker) override;

    // Any thread: hands a finished list over for deletion (null ignored).
    static void s_retire(PCommandList* list);
    static uint32_t s_getRetiredCount();
    uint32_t getListCount() const { return m_lists.size(); }

private:
    void deleteLists();

    CommonCore::tvVector<PCommandList*> m_lists;
    static std::mutex s_mutex;
    static CommonCore::tvVector<PCommandList*> s_retired;
};
} // namespace PSSG
