// dreNightDayManager.cpp
#include "engine/display/displayrender/dreNightDayManager.h"

#include "engine/world/worldactor/wacEntity.h"
#include "engine/world/worldgame/wgaNightDayProperties.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/nodes/PSSGLightNode.h"

namespace Tarvel
{
namespace
{
// Tells the night-and-day properties of a level database which of the three sky nodes exist there.
// Each node is looked up by name and must also have the expected type, so a "sun" that is not a
// light node counts as missing.
bool hasObject(const PSSG::PDatabase& database, const char* name, const PSSG::PElement* type)
{
    const PSSG::PObject* object = database.link(name);
    return object != nullptr && object->isTypeOf(type);
}
} // namespace

void dreNightDayManager::s_onNewGraphicModel(PSSG::PDatabase* database)
{
    if (database == nullptr)
        return;
    // The lookups do not depend on the properties object, so they are made once before the walk.
    const bool worldCenter = hasObject(*database, c_worldCenterName, &wacEntity::s_element);
    const bool sun = hasObject(*database, c_sunName, &PSSG::PLightNode::s_element);
    const bool moon = hasObject(*database, c_moonName, &PSSG::PLightNode::s_element);
    PSSG::forEachListed<wgaNightDayProperties>(database, &wgaNightDayProperties::s_element,
                                               [&](wgaNightDayProperties* properties)
                                               {
                                                   // The flags are written whether true or false, so
                                                   // binding again also clears a flag whose node has
                                                   // gone.
                                                   properties->m_worldCenterFound = worldCenter;
                                                   properties->m_sunFound = sun;
                                                   properties->m_moonFound = moon;
                                               });
}

} // namespace Tarvel
