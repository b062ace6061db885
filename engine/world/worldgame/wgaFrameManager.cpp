// wgaFrameManager.cpp
#include "engine/world/worldgame/wgaFrameManager.h"

#include "common/utilitythreading/uthTaskManager.h"

uint64_t engineFrameCounter = 0;

namespace Tarvel
{
wgaFrameManager* wgaFrameManager::s_instance = nullptr;

wgaFrameWaitTask::wgaFrameWaitTask(const char* name, int32_t affinity) : uthTask(name)
{
    setPriority(UTH_PRIORITY_HIGHEST);
    setAffinity(affinity);
    hold();
}

namespace
{
void releaseAndWaitTask(uthTask* task)
{
    uthTaskManager* manager = task->getManager();
    // A manager whose workers have stopped (late in the shut-down) can run
    // nothing more: the task is released for it to drop, not waited for.
    if (manager == nullptr || manager->getWorkerCount() == 0)
    {
        task->release();
        // Without a manager nothing would ever run or free it.
        if (manager == nullptr && task->getWaitCount() == 0)
            uthTaskManager::destroyTask(task);
        return;
    }
    if (manager->isCurrentThreadWorker())
    {
        manager->releaseAndWork(task);
        return;
    }
    task->releaseAndWait();
}
} // namespace

wgaFrameManager* wgaFrameManager::s_create()
{
    if (s_instance == nullptr)
        s_instance = new wgaFrameManager();
    return s_instance;
}

void wgaFrameManager::s_destroy()
{
    delete s_instance;
    s_instance = nullptr;
}

wgaFrameManager::~wgaFrameManager() { waitFrameCompletion(); }

void wgaFrameManager::set(eSlot slot, uthTask* task)
{
    release(slot);
    m_slots[slot] = task;
}

void wgaFrameManager::release(eSlot slot)
{
    uthTask* task = m_slots[slot];
    m_slots[slot] = nullptr;
    if (task != nullptr)
        task->release();
}

void wgaFrameManager::releaseAndWait(eSlot slot)
{
    uthTask* task = m_slots[slot];
    m_slots[slot] = nullptr;
    if (task != nullptr)
        releaseAndWaitTask(task);
}

void wgaFrameManager::replacePhysicsBarrier()
{
    set(eSlot_PhysicsBarrier, new wgaFrameWaitTask("barrierBlockingPhysicSimulate", UTH_AFFINITY_ANY));
}

void wgaFrameManager::physicsBarrierWaitFor(uthTask* task)
{
    if (task != nullptr && m_slots[eSlot_PhysicsBarrier] != nullptr)
        task->addSuccessor(m_slots[eSlot_PhysicsBarrier]);
}

void wgaFrameManager::addRenderBarrier(uthTask* barrier)
{
    if (barrier != nullptr)
        m_renderBarriers.push_back(barrier);
}

void wgaFrameManager::releaseRenderBarriers()
{
    for (uint32_t i = 0; i < m_renderBarriers.size(); ++i)
        m_renderBarriers[i]->release();
    m_renderBarriers.clear();
}

void wgaFrameManager::waitFrameCompletion()
{
    // Graph order: the 3-D start barrier gates the GUI; the camera wait comes
    // before the after-animation wait, which gates the trigger spawner (before
    // the after-triggers wait) and the physics spawn (before the physics
    // barrier and the safeguard); the cloth barrier follows the GUI.
    static const eSlot c_order[] = {eSlot_Start3DBarrier, eSlot_CameraWait,        eSlot_AfterAnimateWait,
                                    eSlot_ClothBarrier,   eSlot_AfterTriggersWait, eSlot_PhysicsBarrier,
                                    eSlot_SafeGuard};
    for (eSlot slot : c_order)
        releaseAndWait(slot);
    releaseRenderBarriers();
    releaseAndWait(eSlot_RenderEndTask);
    releaseAndWait(eSlot_RenderTask);
}

} // namespace Tarvel
