// appEnvironmentInterface.cpp
// The service interface's operations on a level's environment: water
// impulses, the night-and-day ambience the sound zones blend and the clouds
// of the sky.
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvVector.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/lighting/dreNightDayManager.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldgame/wgaLevelProperties.h"

namespace Tarvel
{
void appTarvelInterface::addWaterImpulse(const float* position)
{
    dreRenderManager* render = dreRenderManager::s_instance;
    dreWaterImpulseList* ripples = render != nullptr ? render->getWaterImpulses() : nullptr;
    if (position == nullptr || ripples == nullptr)
        return;
    wgaLevelLock lock(wgaLevelManager::s_getCurrentLevelId());
    wgaLevel* level = lock.getLevel();
    wgaLevelProperties* properties = level != nullptr ? level->getLevelProperties() : nullptr;
    if (properties != nullptr)
        properties->getWaterSwitch().addImpulse(position, *ripples);
}

bool appTarvelInterface::getNightDayAmbience(PSSG::PDatabase* database, int32_t& ambient, int32_t& previous,
                                             float& coefficient)
{
    const wgaNightDayChannels* channels = wgaLevel::s_getLevelRenderData(database);
    if (channels == nullptr)
        return false;
    ambient = channels->m_ambientChannel;
    previous = channels->m_previousAmbientChannel;
    coefficient = channels->m_ambientTransitionCoefficient;
    return true;
}

namespace
{
dreNightDayManager* nightDayManager()
{
    const dreRenderManager* render = dreRenderManager::s_instance;
    return render != nullptr ? render->getNightDayManager() : nullptr;
}
} // namespace

void appRenderInterface::setCloudSlot(wgaLevel* level, uint32_t slot, const dreNightDayCloudSlot& record)
{
    if (dreNightDayManager* manager = nightDayManager(); manager != nullptr && level != nullptr)
        manager->setCloudSlot(level->getID(), slot, record);
}

void appRenderInterface::getCloudSlot(uint32_t slot, dreNightDayCloudSlot& record)
{
    const dreNightDayManager* manager = nightDayManager();
    record = manager != nullptr ? manager->getCloudSlot(slot) : dreNightDayCloudSlot();
}

void appRenderInterface::rebuildCloudTextures()
{
    if (dreNightDayManager* manager = nightDayManager())
        manager->rebuildCloudTextures(false);
}

void appRenderInterface::getCloudFiles(uint32_t type, uint32_t slice, bool allInEditor,
                                       CommonCore::tvVector<CommonCore::tvFileName>& files)
{
    files.clear();
    if (const dreNightDayManagerSkyResource* sky = dreNightDayManagerSkyResource::s_instance)
        files = sky->getCloudFiles(type, slice, allInEditor);
}

} // namespace Tarvel
