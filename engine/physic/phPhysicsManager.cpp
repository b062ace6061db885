// phPhysicsManager.cpp
// The physics manager and the level physics as far as the frame uses them.
#include "engine/physic/phPhysicsManager.h"

#include "engine/physic/phLevel.h"
#include "engine/world/worldgame/wgaEditableObject.h"
#include "engine/world/worldgame/wgaSettingsLibraries.h"

namespace Tarvel
{
// Supplies the base behaviour of a level without bodies, the cloth task and the choice of cloth
// detail. Starting a frame runs the level's ray batch, while stepping, queued moves and debug
// drawing do nothing until a derived level overrides them. The step counter is shared between
// threads, so both of its writers take the same spin lock.
const wgaLayerEditableResourceType LevelCollision_g_EditableResourceType("LevelCollision", "col-%s-%u%s");

int32_t phPhysicsManager::initialise(int32_t) { return 0; }

void phLevel::frameStart() { m_raycasts.run(); }

void phLevel::step(float) {}

void phLevel::applyQueuedMoves(bool, CommonCore::tvBufferedVector<uthTask*, 4>&) {}

void phLevel::drawDebug(const PSSG::PMatrix4&, const PSSG::PMatrix4&) {}

void phLevel::clearStepCounter()
{
    int32_t expected = 0;
    // A failed exchange writes the lock's current value into expected. Without the reset to 0, the
    // next try would compare 1 with 1 and enter while another thread holds the lock.
    while (!m_spinLock.compare_exchange_weak(expected, 1, std::memory_order_acquire))
        expected = 0;
    m_stepCounter = 0;
    m_spinLock.store(0, std::memory_order_release);
}

void phLevel::addToStepCounter(uint32_t amount)
{
    int32_t expected = 0;
    while (!m_spinLock.compare_exchange_weak(expected, 1, std::memory_order_acquire))
        expected = 0;
    m_stepCounter += amount;
    m_spinLock.store(0, std::memory_order_release);
}

phBulletClothSpawningTask::phBulletClothSpawningTask()
    : uthTask("phBulletClothSpawningTask", 0xFFFFFFFFu, "phBulletClothSpawningTask::doWork")
{
    setAffinity(UTH_AFFINITY_WORKER);
}

void phBulletClothSpawningTask::doWork(uthTaskWorker*)
{
    if (m_scene != nullptr)
        m_scene->spawnCloth();
}

int32_t phPhysicsManager::s_clothLODChange(float distance, float& blendTime)
{
    const wgaGlobalSettingsLibrary* settings = wgaGlobalSettingsLibrary::s_get();
    if (settings == nullptr)
        return 0;
    const wgaClothLODSettings& lod = settings->m_clothLODSettings;
    // The gap between the two lengths stops a cloth from flickering at one border. With lengths 10
    // and 15, a distance of 8 gives 1, 12 gives 0 and exactly 15 gives -1.
    if (distance < lod.m_lengthIn)
    {
        blendTime = lod.m_timeBlendIn;
        return 1;
    }
    if (distance >= lod.m_lengthOut)
    {
        blendTime = lod.m_timeBlendOut;
        return -1;
    }
    return 0;
}

} // namespace Tarvel
