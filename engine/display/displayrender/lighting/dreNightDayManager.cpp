// dreNightDayManager.cpp
#include "engine/display/displayrender/lighting/dreNightDayManager.h"

#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaNightDayProperties.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/nodes/PSSGLightNode.h"

namespace Tarvel
{
namespace
{
bool hasObject(const PSSG::PDatabase& database, const char* name, const PSSG::PElement* type)
{
    const PSSG::PObject* object = database.link(name);
    return object != nullptr && object->isTypeOf(type);
}
} // namespace

PSSG::PElement dreNightDayManager::s_element("dreNightDayManager", &PSSG::PObject::s_create<dreNightDayManager>,
                                             &PSSG::PObject::s_element, nullptr, 0, 0);

void dreNightDayManager::s_registerElementType() { PSSG::PElement::s_register(s_element); }

dreNightDayManager::dreNightDayManager(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name)
{
    s_createSkyResource();
}

const PSSG::PElement* dreNightDayManager::getElement() const { return &s_element; }

bool dreNightDayManager::isTypeOf(const PSSG::PElement* type) const { return s_element.isTypeOf(type); }

void dreNightDayManager::addResources(urmResourceContext*) {}

void dreNightDayManager::onResourcesLoaded() {}

void dreNightDayManager::initOnMainThread(PSSG::PRenderInterface*) {}

void dreNightDayManager::update(const wcoClock&) {}

void dreNightDayManager::updateForView(const dreCameraData&) { m_dirty = false; }

void dreNightDayManager::onEngineEvent(const tviEvent&) {}

void dreNightDayManager::renderSky(PSSG::PRenderContext*, const PSSG::PCameraSet&, float) {}

void dreNightDayManager::s_onNewGraphicModel(PSSG::PDatabase* database)
{
    if (database == nullptr)
        return;
    const bool worldCenter = hasObject(*database, c_worldCenterName, &wacEntity::s_element);
    const bool sun = hasObject(*database, c_sunName, &PSSG::PLightNode::s_element);
    const bool moon = hasObject(*database, c_moonName, &PSSG::PLightNode::s_element);
    PSSG::forEachListed<wgaNightDayProperties>(database, &wgaNightDayProperties::s_element,
                                               [&](wgaNightDayProperties* properties)
                                               {
                                                   properties->m_worldCenterFound = worldCenter;
                                                   properties->m_sunFound = sun;
                                                   properties->m_moonFound = moon;
                                               });
}

} // namespace Tarvel
