// wgaFrameManager.cpp
#include "engine/world/worldgame/wgaFrameManager.h"

#include "common/commoncore/tvMemory.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/physic/phLevel.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/os/PSSGSpinLock.h"

#include <new>

uint64_t engineFrameCounter = 0;

namespace Tarvel
{
wgaFrameManager* wgaFrameManager::s_instance = nullptr;

PSSG::PElement wgaFrameManager::s_element("FrameManager", nullptr, &PSSG::PBase::s_element, nullptr, 0, 0);

namespace
{
// The mode of phLevel::waitResults that waits for the scene's pending step
// task and for its simulation.
constexpr int32_t c_waitStepAndSimulation = 2;
} // namespace

wgaFrameWaitTask::wgaFrameWaitTask(const char* name, int32_t affinity) : uthTask(name)
{
    setPriority(UTH_PRIORITY_HIGHEST);
    setAffinity(affinity);
    hold();
}

wgaFrameManager* wgaFrameManager::s_create()
{
    if (s_instance == nullptr)
    {
        void* block = CommonCore::memoryAlloc(sizeof(wgaFrameManager), __FILE__, __LINE__, "wgaFrameManager");
        if (block != nullptr)
            s_instance = new (block) wgaFrameManager();
    }
    return s_instance;
}

void wgaFrameManager::s_destroy()
{
    wgaFrameManager* instance = s_instance;
    if (instance == nullptr)
        return;
    // The destructor completes the frame: the instance stays reachable
    // until it has.
    instance->~wgaFrameManager();
    s_instance = nullptr;
    CommonCore::memoryFree(instance, __FILE__, __LINE__);
}

wgaFrameManager::~wgaFrameManager()
{
    waitFrameCompletion();
    s_releaseAndWorkSlot(m_safeGuardFrameCompletion);
    // No held anchor may outlive the manager: nothing would release it.
    s_releaseSlot(m_clothTasksBarrier);
    s_releaseSlot(m_fogOfWarUpdated);
}

const PSSG::PElement* wgaFrameManager::getElement() const { return &s_element; }

bool wgaFrameManager::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

void wgaFrameManager::s_releaseSlot(uthTask*& slot)
{
    uthTask* task = slot;
    slot = nullptr;
    if (task != nullptr)
        task->release();
}

void wgaFrameManager::s_releaseAndWorkSlot(uthTask*& slot)
{
    uthTask* task = slot;
    slot = nullptr;
    uthTaskManager* manager = uthTaskManager::s_get();
    if (task != nullptr && manager != nullptr)
        (void)manager->releaseAndWork(task);
}

// ---- Render anchors ---------------------------------------------------------------

void wgaFrameManager::waitRenderTaskGraph() { s_releaseAndWorkSlot(m_waitRenderTaskGraph); }

void wgaFrameManager::waitAfterAnimate() { s_releaseAndWorkSlot(m_waitAfterAnimate); }

void wgaFrameManager::releaseRenderAnchors()
{
    s_releaseSlot(m_startAll3DBarrier);
    releaseRenderGates();
    if (m_waitUpdateMatrices == nullptr)
        return;
    s_releaseSlot(m_hlodBarrier);
    s_releaseSlot(m_compileNodeBarrier);
    s_releaseSlot(m_updateParticlesBarrier);
    s_releaseAndWorkSlot(m_waitUpdateMatrices);
}

void wgaFrameManager::releaseRenderGates()
{
    s_releaseSlot(m_shadowSelectionGate);
    s_releaseSlot(m_occlusionGateB);
    s_releaseSlot(m_occlusionGateA);
    s_releaseSlot(m_shadowRenderingFollower);
}

// ---- The blocking-physics barrier ------------------------------------------------------

void wgaFrameManager::lockBlockingPhysic() { PSSG::spinLock(m_blockingPhysicLock); }

void wgaFrameManager::unlockBlockingPhysic() { PSSG::spinUnlock(m_blockingPhysicLock); }

void wgaFrameManager::releaseBlockingPhysicBarrier()
{
    lockBlockingPhysic();
    s_releaseSlot(m_blockingPhysicBarrier);
    unlockBlockingPhysic();
}

void wgaFrameManager::addTaskAfterBlockingPhysicBarrier(uthTask* task)
{
    lockBlockingPhysic();
    if (m_blockingPhysicBarrier != nullptr && task != nullptr)
        m_blockingPhysicBarrier->addSuccessor(task);
    unlockBlockingPhysic();
}

void wgaFrameManager::addTaskBeforeBlockingPhysicBarrier(uthTask* task)
{
    lockBlockingPhysic();
    if (m_blockingPhysicBarrier != nullptr && task != nullptr)
        task->addSuccessor(m_blockingPhysicBarrier);
    unlockBlockingPhysic();
}

void wgaFrameManager::renewBlockingPhysicBarrier()
{
    lockBlockingPhysic();
    s_releaseSlot(m_blockingPhysicBarrier);
    unlockBlockingPhysic();
    lockBlockingPhysic();
    m_blockingPhysicBarrier = new wgaFrameWaitTask("barrierBlockingPhysicSimulate", UTH_AFFINITY_ANY);
    unlockBlockingPhysic();
}

uthTask* wgaFrameManager::releaseBarrierBehindWait(uthTask* barrier, const char* waitName)
{
    if (barrier == nullptr)
        return nullptr;
    // The successors cannot run before the barrier is released: the wait
    // joins them first, so that none can be gone when it does.
    uthTask* wait = new wgaFrameWaitTask(waitName, UTH_AFFINITY_ANY);
    for (uint32_t i = 0; i < barrier->getSuccessorCount() && wait != nullptr; ++i)
        barrier->getSuccessor(i)->addSuccessor(wait);
    barrier->release();
    return wait;
}

void wgaFrameManager::waitBlockingPhysicSimulate()
{
    // The barrier leaves its slot under the flag, but the flag is not held
    // during the wait: a task run meanwhile on this thread (the shadow
    // renderer's release, physics' add) takes it and finds no barrier,
    // instead of spinning for ever on a flag its own thread holds.
    lockBlockingPhysic();
    uthTask* wait = releaseBarrierBehindWait(m_blockingPhysicBarrier, "waitBlockingPhysicSimulate");
    m_blockingPhysicBarrier = nullptr;
    unlockBlockingPhysic();
    s_releaseAndWorkSlot(wait);

    wgaLevelLock lock(wgaLevelManager::s_getCurrentLevelId());
    if (wgaLevel* level = lock.getLevel())
        if (phLevel* physics = level->getPhysics())
            physics->waitResults(c_waitStepAndSimulation);
}

void wgaFrameManager::waitOGGClose()
{
    uthTask* wait = releaseBarrierBehindWait(m_oggCloseBarrier, "waitOGGClose");
    m_oggCloseBarrier = nullptr;
    s_releaseAndWorkSlot(wait);
}

// ---- The frame ------------------------------------------------------------------------------

void wgaFrameManager::waitFrameCompletion()
{
    s_releaseAndWorkSlot(m_waitAfterAnimate);
    waitBlockingPhysicSimulate();
    s_releaseAndWorkSlot(m_waitAfterTriggers);
    s_releaseAndWorkSlot(m_waitCamera);
    s_releaseSlot(m_startAll3DBarrier);
    releaseRenderGates();
    if (m_waitUpdateMatrices != nullptr)
    {
        s_releaseSlot(m_hlodBarrier);
        s_releaseSlot(m_compileNodeBarrier);
        s_releaseSlot(m_updateParticlesBarrier);
        s_releaseAndWorkSlot(m_waitUpdateMatrices);
    }
    s_releaseAndWorkSlot(m_waitRenderTaskGraph);
    waitOGGClose();
}

} // namespace Tarvel
