// appEnvironmentInterface.cpp
// The service interface's operations on a level's environment: screen
// fades, water ripples, the night-and-day ambience the sound zones blend, the clouds
// of the sky and the night-and-day groups the game reads and writes.
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvVector.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayrender/frame/drePostProcManager.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/lighting/dreNightDayManager.h"
#include "engine/display/displayrender/lighting/dreWaterSimulation.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelProperties.h"

#include <algorithm>

namespace Tarvel
{
// Passes the game's environment requests on to the renderer's managers, which are looked up again
// on each call, so a call made while a manager is absent is dropped or answers with a fallback.
// Fades go to the post-process manager's fade controller. The night-and-day groups are copied
// field by field between a property record and plain structs: getters read the record the manager
// returns without naming a level, setters write the one picked by level ID. Ambience takes another
// path, from the database to its level's render data.
void appTarvelInterface::addWaterRipple(const float* position)
{
    const dreRenderManager* render = dreRenderManager::s_instance;
    if (dreWaterSimulation* water = render != nullptr ? render->getWaterSimulation() : nullptr)
        water->addRipple(position);
}

// Returns false with the three outputs untouched when the database yields no channels, so a caller
// must test the result or set its outputs beforehand. On success both channels and the coefficient
// come from the same record.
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

// ---- Night and day ------------------------------------------------------------------

namespace
{
// Null when there is no render manager or when it has no night-and-day manager. The pointer is
// fetched for each call and not kept, so the functions below test it every time.
dreNightDayManager* nightDayManager()
{
    const dreRenderManager* render = dreRenderManager::s_instance;
    return render != nullptr ? render->getNightDayManager() : nullptr;
}

// Read access names no level: the record is whichever one getProperties returns. It is const, so a
// getter cannot change it by mistake.
const wgaNightDayProperties* readableNightDay()
{
    const dreNightDayManager* manager = nightDayManager();
    return manager != nullptr ? manager->getProperties() : nullptr;
}

// Write access picks the record by level ID. A null level is turned into ID 0 instead of being
// refused, whereas setCloudSlot ignores a null level. The result can be null and each setter tests
// it.
wgaNightDayProperties* writableNightDay(const tviLevel* level)
{
    dreNightDayManager* manager = nightDayManager();
    return manager != nullptr ? manager->getPropertiesOfLevel(level != nullptr ? level->getID() : 0) : nullptr;
}

// The source comes first: getters pass the record and then the group, setters the other way round.
// Four floats are copied, so both arrays must hold at least four.
void copyColour(const float* from, float* to) { std::copy_n(from, 4, to); }
} // namespace

// ---- Screen fades -------------------------------------------------------------------

namespace
{
// The controller lives inside the post-process manager and this is its address, so it must not be
// held beyond that manager's life. Null means one of the two managers is absent.
dreFadeController* fadeController()
{
    const dreRenderManager* render = dreRenderManager::s_instance;
    drePostProcManager* post = render != nullptr ? render->getPostProcManager() : nullptr;
    return post != nullptr ? &post->getFadeController() : nullptr;
}
} // namespace

// Without a controller the request is dropped, not kept for later. The other overload differs only
// in taking the colour as a vector.
void appRenderInterface::startFade(float fadeIn, float hold, float fadeOut, bool continueFade, int32_t priority,
                                   int32_t red, int32_t green, int32_t blue)
{
    if (dreFadeController* fades = fadeController())
        fades->startFade(fadeIn, hold, fadeOut, continueFade, priority, red, green, blue);
}

void appRenderInterface::startFade(float fadeIn, float hold, float fadeOut, bool continueFade, int32_t priority,
                                   const PSSG::PVector4& colour)
{
    if (dreFadeController* fades = fadeController())
        fades->startFade(fadeIn, hold, fadeOut, continueFade, priority, colour);
}

// A missing controller reads as opacity 0, so the caller cannot tell it from a fade that is fully
// transparent.
float appRenderInterface::getFadeOpacity(int32_t priority)
{
    const dreFadeController* fades = fadeController();
    return fades != nullptr ? fades->getOpacity(priority) : 0.0f;
}

// Needs a real level, since its ID selects where the record goes; with a null level nothing is
// written.
void appRenderInterface::setCloudSlot(const tviLevel* level, uint32_t slot, const dreNightDayCloudSlot& record)
{
    if (dreNightDayManager* manager = nightDayManager(); manager != nullptr && level != nullptr)
        manager->setCloudSlot(level->getID(), slot, record);
}

// The record is overwritten in either case: without a manager it becomes a default-constructed
// slot, so old contents never survive the call.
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
    // Cleared first, so that without a sky resource the caller gets an empty list and not the
    // names left from an earlier call.
    files.clear();
    if (const dreNightDayManagerSkyResource* sky = dreNightDayManagerSkyResource::s_instance)
        files = sky->getCloudFiles(type, slice, allInEditor);
}

// On false the group keeps what the caller had in it. The same holds for the moon, sky and cloud
// shadow getters.
bool appRenderInterface::getNightDaySun(appNightDaySun& group)
{
    const wgaNightDayProperties* p = readableNightDay();
    if (p == nullptr)
        return false;
    copyColour(p->m_sunLightColour, group.m_lightColor);
    copyColour(p->m_sunCoronaColour, group.m_coronaColor);
    group.m_coronaAngle = p->m_sunCoronaAngle;
    group.m_coronaMultiplier = p->m_sunCoronaMultiplier;
    return true;
}

// Replaces the whole group, so to change one field the caller must fill in the others too, for
// instance from getNightDaySun. That getter takes no level, so its values need not belong to the
// level written here.
void appRenderInterface::setNightDaySun(const tviLevel* level, const appNightDaySun& group)
{
    wgaNightDayProperties* p = writableNightDay(level);
    if (p == nullptr)
        return;
    copyColour(group.m_lightColor, p->m_sunLightColour);
    copyColour(group.m_coronaColor, p->m_sunCoronaColour);
    p->m_sunCoronaAngle = group.m_coronaAngle;
    p->m_sunCoronaMultiplier = group.m_coronaMultiplier;
}

bool appRenderInterface::getNightDayMoon(appNightDayMoon& group)
{
    const wgaNightDayProperties* p = readableNightDay();
    if (p == nullptr)
        return false;
    copyColour(p->m_moonLightColour, group.m_lightColor);
    copyColour(p->m_moonColour, group.m_color);
    group.m_luminance = p->m_moonLuminance;
    group.m_size = p->m_moonSize;
    copyColour(p->m_moonCoronaColour, group.m_coronaColor);
    group.m_coronaAngle = p->m_moonCoronaAngle;
    group.m_coronaMultiplier = p->m_moonCoronaMultiplier;
    return true;
}

void appRenderInterface::setNightDayMoon(const tviLevel* level, const appNightDayMoon& group)
{
    wgaNightDayProperties* p = writableNightDay(level);
    if (p == nullptr)
        return;
    copyColour(group.m_lightColor, p->m_moonLightColour);
    copyColour(group.m_color, p->m_moonColour);
    p->m_moonLuminance = group.m_luminance;
    p->m_moonSize = group.m_size;
    copyColour(group.m_coronaColor, p->m_moonCoronaColour);
    p->m_moonCoronaAngle = group.m_coronaAngle;
    p->m_moonCoronaMultiplier = group.m_coronaMultiplier;
}

bool appRenderInterface::getNightDaySky(appNightDaySky& group)
{
    const wgaNightDayProperties* p = readableNightDay();
    if (p == nullptr)
        return false;
    group.m_skyLuminanceMultiplier = p->m_skyLuminanceMultiplier;
    group.m_starsLuminance = p->m_starsLuminance;
    group.m_sunAngleAtNoon = p->m_sunAngleAtNoon;
    group.m_moonAngleAtMidnight = p->m_moonAngleAtMidnight;
    return true;
}

void appRenderInterface::setNightDaySky(const tviLevel* level, const appNightDaySky& group)
{
    wgaNightDayProperties* p = writableNightDay(level);
    if (p == nullptr)
        return;
    p->m_skyLuminanceMultiplier = group.m_skyLuminanceMultiplier;
    p->m_starsLuminance = group.m_starsLuminance;
    p->m_sunAngleAtNoon = group.m_sunAngleAtNoon;
    p->m_moonAngleAtMidnight = group.m_moonAngleAtMidnight;
}

bool appRenderInterface::getNightDayCloudShadows(appNightDayCloudShadows& group)
{
    const wgaNightDayProperties* p = readableNightDay();
    if (p == nullptr)
        return false;
    group.m_tiling = p->m_cloudShadowTiling;
    group.m_speed = p->m_cloudShadowSpeed;
    group.m_min = p->m_cloudShadowMin;
    group.m_max = p->m_cloudShadowMax;
    group.m_value = p->m_cloudShadowValue;
    return true;
}

// The values are stored as given, with no clamping and no check of the minimum against the
// maximum; keeping them in order is up to the caller.
void appRenderInterface::setNightDayCloudShadows(const tviLevel* level, const appNightDayCloudShadows& group)
{
    wgaNightDayProperties* p = writableNightDay(level);
    if (p == nullptr)
        return;
    p->m_cloudShadowTiling = group.m_tiling;
    p->m_cloudShadowSpeed = group.m_speed;
    p->m_cloudShadowMin = group.m_min;
    p->m_cloudShadowMax = group.m_max;
    p->m_cloudShadowValue = group.m_value;
}

void appRenderInterface::setSteppedLightAngle(bool stepped)
{
    if (dreNightDayManager* manager = nightDayManager())
        manager->setSteppedLightAngle(stepped);
}

} // namespace Tarvel
