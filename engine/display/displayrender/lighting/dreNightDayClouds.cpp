// dreNightDayClouds.cpp
// The night-and-day manager's cloud layers: the cloud texture library's
// texture sets, the random choice of the next cloud type, the switch of the
// two sky layers and the game's cloud slots.
#include "engine/display/displayrender/lighting/dreNightDayManager.h"

namespace Tarvel
{

void dreNightDayManager::buildSkyResource() {}

void dreNightDayManager::rebuildCloudTextures(bool) { m_appliedCloudSlice = -1; }

uint32_t dreNightDayManager::chooseNextCloudType(uint32_t current) { return current; }

void dreNightDayManager::switchCloudLayers(double realTime) { m_cloudTransitionStart = realTime; }

void dreNightDayManager::setCloudSlot(uint32_t levelId, uint32_t slot, const dreNightDayCloudSlot& record)
{
    if (levelId == m_levelId && slot < c_cloudSlotCount)
        m_cloudSlots[slot] = record;
}

const dreNightDayCloudSlot& dreNightDayManager::getCloudSlot(uint32_t slot) const
{
    static const dreNightDayCloudSlot s_default;
    return slot < c_cloudSlotCount ? m_cloudSlots[slot] : s_default;
}

} // namespace Tarvel
