// awiFrameTasks.cpp
#include "engine/appli/awiFrameTasks.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/PSampleApplication.h"
#include "engine/appli/amaThreads.h"
#include "engine/display/displayparticle/dpaParticleManager.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/frame/dreRenderTargetManager.h"
#include "engine/gui/gumGuiManager.h"
#include "engine/physic/phLevel.h"
#include "engine/physic/phPhysicsManager.h"
#include "engine/sound/smaSoundManager.h"
#include "engine/world/worldeditor/wedStatsManager.h"
#include "engine/world/worldgame/wgaDetection.h"
#include "engine/world/worldgame/wgaFrameManager.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldinput/winpInputManager.h"
#include "scenegraph/nodes/PSSGCameraNode.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGRenderDevice.h"

namespace Tarvel
{
// Does the per-frame work of the application as tasks, from gameplay and sound to GUI and physics.
// A task is built from a Kind that sets its priority, affinity and work function; doWork checks
// for cancellation and then calls work, which runs that function unless a derived class overrides
// it. Work that belongs to the gameplay library passes through this function to the game manager,
// with the application's clock. Managers and levels may be absent, and the steps that need them
// are then skipped. Deleting retired command lists is separate: they collect in a list under a
// mutex until a worker task takes them over.
void awiRunGamePhase(awiEGamePhase phase, wgaLevel* level, wcoClock& frameClock)
{
    wgaGameManagerPC* game = wgaGameManagerPC::s_getInstance();
    if (game == nullptr)
        return;
    wcoClock* clock = &frameClock;
    // The phases that name a level go to the forwarders that take one; the
    // others run with the level as their game context where the forwarder
    // has one.
    switch (phase)
    {
    case AWI_PHASE_FRAME_BEGIN:
        game->gameFrameOperation0(level, clock);
        break;
    case AWI_PHASE_GAMEPLAY:
        // The operation numbers do not follow the order of the enum, so they can't be computed
        // from the phase: gameplay has the value 1 but runs operation 3.
        game->gameFrameOperation3(level, clock);
        break;
    case AWI_PHASE_LATE_GAMEPLAY:
        game->gameFrameOperation1(level, clock);
        break;
    case AWI_PHASE_CONTROLLERS:
        game->gameFrameOperation9(level, clock);
        break;
    case AWI_PHASE_CAMERA:
        game->gameFrameOperation4(level, clock);
        break;
    case AWI_PHASE_GUI:
        game->gameFrameOperation2(clock);
        break;
    case AWI_PHASE_PRE_RENDER:
        game->gameFrameOperation10(clock);
        break;
    }
}

namespace
{
// Releases a held task and runs queued tasks until it has run.
void releaseAndWorkOn(uthTask* task)
{
    uthTaskManager* manager = task->getManager();
    // Without a manager, or when releaseAndWork returns false, the task is released through
    // releaseAndWait instead. Either way it is released here, so a caller must have finished
    // setting it up.
    if (manager == nullptr || !manager->releaseAndWork(task))
        task->releaseAndWait();
}
} // namespace

awiFrameTask::awiFrameTask(const Kind& kind, PSampleApplication* application, wgaLevel* level)
    : uthTask(kind.m_name, 0xFFFFFFFFu, kind.m_owner), m_application(application), m_level(level), m_work(kind.m_work)
{
    // Priority and affinity are not arguments of the base constructor and are set here, before
    // anyone can submit the task. The kind itself is not kept, just the values taken from it.
    setPriority(kind.m_priority);
    setAffinity(kind.m_affinity);
}

void awiFrameTask::doWork(uthTaskWorker*)
{
    uthTaskManager* manager = getManager();
    // A task without a manager counts as not cancelled and does its work. Exactly one of cancelled
    // and work runs, so anything the rest of the graph depends on has to happen in both.
    if (manager != nullptr && manager->isCancelRequested())
    {
        cancelled();
        return;
    }
    work();
}

void awiFrameTask::work()
{
    // The start task has no work function and passes through here doing nothing. The kinds of the
    // classes that override work also hold null, since this version is not reached for them.
    if (m_work != nullptr)
        m_work(*this);
}

namespace
{
void gameplayWork(awiFrameTask& task)
{
    wgaLevel* level = task.getLevel();
    // A request is honoured in exactly one frame: taken and cleared here.
    if (task.getApplication()->takeSynchronousTriggerRequest() && level != nullptr && level->hasTriggers())
    {
        // The sync task must stay held until spawnTriggerTasks has tied the trigger tasks to it;
        // released earlier, it could run before they are done. It is not touched after the
        // release.
        uthTask* sync = new wgaFrameWaitTask("syncTask", UTH_AFFINITY_ATTACHED);
        level->spawnTriggerTasks(sync, level->getDatabase());
        releaseAndWorkOn(sync);
    }
    // This comes after the wait, so triggers that were requested synchronously have run before the
    // gameplay phase starts.
    awiRunGamePhase(AWI_PHASE_GAMEPLAY, level, task.getApplication()->getDefaultParams());
}

void lateGameplayWork(awiFrameTask& task)
{
    PSampleApplication* application = task.getApplication();
    awiRunGamePhase(AWI_PHASE_LATE_GAMEPLAY, task.getLevel(), application->getDefaultParams());
    // The gameplay is over: detection tasks it did not launch (no gameplay
    // library) must not hold the frame's deletions and end.
    if (wgaLevel* level = task.getLevel())
        if (wgaDetectionLevel* detection = level->getDetection())
            detection->releaseHeldStartTask();
    if (dpaParticleManager::s_instance != nullptr)
        dpaParticleManager::s_instance->update(application->getDefaultParams());
    // getCameraNode answers null off the main thread.
    if (PSSG::PCameraNode* camera = application->getCameraNode(nullptr))
    {
        // The inverse is updated after the global matrix it belongs to. physicDebugWork reads the
        // inverse from the camera without updating it, so it relies on a refresh such as this one.
        camera->updateGlobalMatrix();
        camera->updateInverseGlobalMatrix();
    }
}

void soundsWork(awiFrameTask& task)
{
    const wcoClock& clock = task.getApplication()->getDefaultParams();
    wgaLevel* level = task.getLevel();
    // Without a level the database is null. The sound manager's level update is then left out,
    // while the vibration update still runs and is given the null.
    PSSG::PDatabase* database = level != nullptr ? level->getDatabase() : nullptr;
    if (smaSoundManager* sound = smaSoundManager::s_instance)
    {
        sound->update(clock);
        if (level != nullptr)
            sound->updateLevel(database);
    }
    if (winpVibrationManager::s_instance != nullptr && amaIsMainThread())
        winpVibrationManager::s_instance->update(clock, database);
}

void updateRenderManagerWork(awiFrameTask& task)
{
    // The debug view's light-helper display drives every light helper in
    // the editor.
    constexpr uint32_t c_lightHelperDisplayBit = 0x800;
    // The mask is compared with zero to get a plain bool: flags of 0xC00 give true, flags of 0x400
    // give false.
    if (dreRenderManager::s_instance != nullptr)
        dreRenderManager::s_instance->update(task.getApplication()->getDefaultParams(), task.getLevel(),
                                             (task.getApplication()->getDebugViewFlags() & c_lightHelperDisplayBit) !=
                                                 0);
}

void cameraWork(awiFrameTask& task)
{
    awiRunGamePhase(AWI_PHASE_CAMERA, task.getLevel(), task.getApplication()->getDefaultParams());
}

void deleteObjectRequestsWork(awiFrameTask& task)
{
    if (task.getLevel() != nullptr)
        task.getLevel()->processDeleteObjectRequests();
}

void guiWork(awiFrameTask& task)
{
    PSampleApplication* application = task.getApplication();
    if (gumGuiManager* gui = gumGuiManager::s_instance)
    {
        float scale[2] = {1.0f, 1.0f};
        int32_t referenceWidth = 0;
        int32_t referenceHeight = 0;
        const uint32_t width = application->getWidth();
        const uint32_t height = application->getHeight();
        // A window of no size (minimised) keeps the neutral scale rather
        // than dividing by zero.
        if (dreRenderTargetManager::s_instance != nullptr &&
            dreRenderTargetManager::s_instance->getReferenceSize(referenceWidth, referenceHeight) && width != 0 &&
            height != 0)
        {
            // Both sides are converted to float first, as an integer division would drop the
            // fraction. A reference width of 1280 in a window 2560 wide gives 0.5.
            scale[0] = float(referenceWidth) / float(width);
            scale[1] = float(referenceHeight) / float(height);
        }
        // The scale is set before the GUI phase below, so that phase already runs with the current
        // window size.
        gui->setGuiScale(scale[0], scale[1]);
    }
    awiRunGamePhase(AWI_PHASE_GUI, task.getLevel(), application->getDefaultParams());
    if (dreRenderManager::s_instance != nullptr && dreRenderManager::s_instance->getPostProcManager() != nullptr)
        dreRenderManager::s_instance->getPostProcManager()->updateGUI(application->getDefaultParams());
}

void physicDebugWork(awiFrameTask& task)
{
    phLevel* physics = task.getLevel() != nullptr ? task.getLevel()->getPhysics() : nullptr;
    // Debug drawing needs the level's physics, the physics manager and its switch; the camera is
    // not looked up until all three are there.
    if (physics == nullptr || phPhysicsManager::s_instance == nullptr ||
        !phPhysicsManager::s_instance->isDebugDrawEnabled())
        return;
    if (PSSG::PCameraNode* camera = task.getApplication()->getCameraNode(nullptr))
        physics->drawDebug(camera->getInverseGlobalMatrix(), camera->getProjection().m_projection);
}

void animateEndWork(awiFrameTask& task)
{
    if (wedStatsManager::s_instance != nullptr && amaIsMainThread())
        wedStatsManager::s_instance->updateLevelStats(task.getLevel());
}
} // namespace

namespace awiFrameTaskKinds
{
// Priority 5 for the controllers, sounds and render-manager update: a
// waiting main thread takes them before the other ready phase tasks.
const awiFrameTask::Kind c_animateBegin = {"animateBegin", nullptr, UTH_PRIORITY_HIGHEST, UTH_AFFINITY_ANY, nullptr};
// The attached affinity keeps this on the main thread, as it does for the other kinds whose work
// reaches main-thread managers or the camera.
const awiFrameTask::Kind c_gameplay = {"awiTaskAnimateGameplay", "TaskGameplay", UTH_PRIORITY_DEFAULT,
                                       UTH_AFFINITY_ATTACHED, &gameplayWork};
const awiFrameTask::Kind c_lateGameplay = {"awiTaskAnimateLateGameplay", "TaskLateGameplay", UTH_PRIORITY_DEFAULT,
                                           UTH_AFFINITY_ATTACHED, &lateGameplayWork};
const awiFrameTask::Kind c_sounds = {"awiTaskAnimateSounds", "TaskSounds", UTH_PRIORITY_HIGHEST, UTH_AFFINITY_ATTACHED,
                                     &soundsWork};
const awiFrameTask::Kind c_updateRenderManager = {"awiTaskUpdateRenderManager", "TaskUpdateRenderManager",
                                                  UTH_PRIORITY_HIGHEST, UTH_AFFINITY_ATTACHED,
                                                  &updateRenderManagerWork};
const awiFrameTask::Kind c_camera = {"awiTaskAnimateCamera", "TaskCamera", UTH_PRIORITY_DEFAULT, UTH_AFFINITY_ATTACHED,
                                     &cameraWork};
const awiFrameTask::Kind c_deleteObjectRequests = {"awiDeleteObjectRequests", "Process Delete Object Requests",
                                                   UTH_PRIORITY_DEFAULT, UTH_AFFINITY_ATTACHED,
                                                   &deleteObjectRequestsWork};
const awiFrameTask::Kind c_gui = {"awiTaskAnimateGUI", "TaskGUI", UTH_PRIORITY_DEFAULT, UTH_AFFINITY_ATTACHED,
                                  &guiWork};
const awiFrameTask::Kind c_physicDebug = {"awiTaskPhysicDebug", "awiTaskPhysicDebug", UTH_PRIORITY_DEFAULT,
                                          UTH_AFFINITY_ATTACHED, &physicDebugWork};
const awiFrameTask::Kind c_animateEnd = {"awiTaskAnimateEnd", "AnimateEnd", UTH_PRIORITY_DEFAULT, UTH_AFFINITY_ATTACHED,
                                         &animateEndWork};
// The work function is null because awiTaskAnimateControllers overrides work. A plain awiFrameTask
// made from this kind would do nothing.
const awiFrameTask::Kind c_controllers = {"awiTaskAnimateControllers", "TaskControllers", UTH_PRIORITY_HIGHEST,
                                          UTH_AFFINITY_ATTACHED, nullptr};
const awiFrameTask::Kind c_triggerSpawner = {"awiTriggerTaskSpawner", "Spawn Trigger Tasks", UTH_PRIORITY_DEFAULT,
                                             UTH_AFFINITY_WORKER, nullptr};
const awiFrameTask::Kind c_physicSpawn = {"awiTaskPhysicSpawn", "awiTaskPhysicSpawn", UTH_PRIORITY_DEFAULT,
                                          UTH_AFFINITY_WORKER, nullptr};
} // namespace awiFrameTaskKinds

awiTaskAnimateControllers::awiTaskAnimateControllers(PSampleApplication* application, wgaLevel* level)
    : awiFrameTask(awiFrameTaskKinds::c_controllers, application, level)
{
}

void awiTaskAnimateControllers::work()
{
    phLevel* physics = m_level != nullptr ? m_level->getPhysics() : nullptr;
    if (physics != nullptr)
    {
        // Physics is stepped by the game time of the frame before the controllers phase, so the
        // controllers see the bodies where this step left them.
        physics->step(float(m_application->getDefaultParams().getGameDelta()));
        physics->clearStepCounter();
    }
    awiRunGamePhase(AWI_PHASE_CONTROLLERS, m_level, m_application->getDefaultParams());
    if (physics != nullptr)
    {
        const bool parallel = phPhysicsManager::s_instance != nullptr && phPhysicsManager::s_instance->isParallelMode();
        // The moves are applied after the controllers phase, so that moves queued during it are
        // included. m_tasks goes along, which is why this must come before submitTasks empties the
        // list. Without a physics manager the moves are not parallel.
        physics->applyQueuedMoves(parallel, m_tasks);
    }
    submitTasks();
}

void awiTaskAnimateControllers::submitTasks()
{
    // Submitting the list is this task's completion for them: they wait for
    // nothing else.
    for (uint32_t i = 0; i < m_tasks.size(); ++i)
        m_tasks[i]->submit();
    // The pointers are dropped without a delete, because the task manager frees the tasks. After
    // submit they may already have run, so they must not be used again, and clearing keeps them
    // from being submitted twice.
    m_tasks.clear();
}

awiTriggerTaskSpawner::awiTriggerTaskSpawner(PSampleApplication* application, wgaLevel* level, uthTask* waitTask,
                                             PSSG::PDatabase* database)
    : awiFrameTask(awiFrameTaskKinds::c_triggerSpawner, application, level), m_waitTask(waitTask), m_database(database)
{
}

void awiTriggerTaskSpawner::work()
{
    // The database is the one handed over at construction, as this runs on a worker. The wait task
    // is passed on but not released here, with or without triggers, so its release is up to
    // whoever holds it.
    if (m_level != nullptr && m_level->hasTriggers())
        m_level->spawnTriggerTasks(m_waitTask, m_database);
}

awiTaskPhysicSpawn::awiTaskPhysicSpawn(PSampleApplication* application, wgaLevel* level)
    : awiFrameTask(awiFrameTaskKinds::c_physicSpawn, application, level),
      m_spawning(phPhysicsManager::s_instance != nullptr && phPhysicsManager::s_instance->isSpawningEnabled())
{
}

void awiTaskPhysicSpawn::work()
{
    phLevel* physics = m_level != nullptr ? m_level->getPhysics() : nullptr;
    // m_spawning is the switch as it stood when the task was made; changing it later affects tasks
    // made after that, not this one.
    if (physics != nullptr && m_spawning)
        physics->spawnPending();
}

} // namespace Tarvel

namespace PSSG
{
// Guards s_retired, which several threads may use at once. A task's own m_lists needs no lock once
// it has been filled.
std::mutex PTaskDestroyCmdListDx11::s_mutex;
CommonCore::tvVector<PCommandList*> PTaskDestroyCmdListDx11::s_retired;

PTaskDestroyCmdListDx11::PTaskDestroyCmdListDx11()
    : uthTask("PTaskDestroyCmdListDx11", 0xFFFFFFFFu, "DestroyCmdListDx11")
{
    setAffinity(Tarvel::UTH_AFFINITY_WORKER);
    std::lock_guard<std::mutex> guard(s_mutex);
    // The lists are taken over under the lock, so one retired at the same moment goes either to
    // this task or to a later one. The deleting happens later without the lock and does not hold
    // up s_retire.
    m_lists = std::move(s_retired);
}

// A task dropped unrun at shut-down still frees what it took over.
PTaskDestroyCmdListDx11::~PTaskDestroyCmdListDx11() { deleteLists(); }

// There is no cancel check here, unlike in awiFrameTask::doWork: the lists are freed even while a
// run is being cancelled.
void PTaskDestroyCmdListDx11::doWork(Tarvel::uthTaskWorker*) { deleteLists(); }

void PTaskDestroyCmdListDx11::deleteLists()
{
    for (uint32_t i = 0; i < m_lists.size(); ++i)
        delete m_lists[i];
    // deleteLists runs a second time from the destructor after a normal run. The cleared list
    // leaves it nothing to do, where the old pointers would be deleted twice.
    m_lists.clear();
}

void PTaskDestroyCmdListDx11::s_retire(PCommandList* list)
{
    if (list == nullptr)
        return;
    std::lock_guard<std::mutex> guard(s_mutex);
    // From here the list belongs to the delete task. The caller must neither use it nor retire it
    // again, as duplicates are not filtered out and each entry is deleted.
    s_retired.push_back(list);
}

uint32_t PTaskDestroyCmdListDx11::s_getRetiredCount()
{
    // Counts just the lists still waiting for a task, not those a task has already taken over. The
    // number can be out of date as soon as the lock is released.
    std::lock_guard<std::mutex> guard(s_mutex);
    return s_retired.size();
}

} // namespace PSSG
