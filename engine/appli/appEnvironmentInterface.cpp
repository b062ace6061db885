// appEnvironmentInterface.cpp
// The service interface's operations on a level's environment: water
// impulses and the night-and-day ambience the sound zones blend.
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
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

} // namespace Tarvel
