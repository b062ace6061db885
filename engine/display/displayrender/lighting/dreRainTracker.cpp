// dreRainTracker.cpp
#include "engine/display/displayrender/lighting/dreRainTracker.h"

#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaNightDayProperties.h"
#include "scenegraph/core/PSSGDatabase.h"

namespace Tarvel
{
namespace
{
// The first rain object of database, in listing order, or null.
wgaRain* firstRainOf(PSSG::PDatabase* database)
{
    // Returning false from visit ends the walk, so m_found keeps the first match instead of being
    // overwritten by later ones; with a null or rainless database it stays null.
    struct FirstRain final : PSSG::PDatabaseObjectVisitor
    {
        wgaRain* m_found = nullptr;
        bool visit(PSSG::PObject* object) override
        {
            m_found = static_cast<wgaRain*>(object);
            return false;
        }
    } visitor;
    if (database != nullptr)
        database->forEachObjectOfType(&wgaRain::s_element, visitor);
    return visitor.m_found;
}
} // namespace

void dreRainTracker::onEngineEvent(const tviEvent& event)
{
    if (event.category != WGA_EVENT_CATEGORY_LEVEL)
        return;
    if (event.id == wgaLevel::EVENT_ACTIVATED)
    {
        const auto* level = static_cast<const wgaLevel*>(event.subject);
        m_rain = level != nullptr ? firstRainOf(level->getDatabase()) : nullptr;
        // The level is remembered only when it has a rain, so m_rain and m_level are either both
        // set or both null.
        m_level = m_rain != nullptr ? event.subject : nullptr;
    }
    else if (event.id == wgaLevel::EVENT_DEACTIVATED ||
             (event.id == wgaLevel::EVENT_PRE_UNLOAD && event.subject != nullptr && event.subject == m_level))
    {
        // A deactivation clears the link whatever its subject is, while a pre-unload must name the
        // tracked level: another level being unloaded leaves the current rain in place.
        m_rain = nullptr;
        m_level = nullptr;
    }
}

void dreRainTracker::update(const wcoClock& clock)
{
    if (m_rain != nullptr)
        (void)m_rain->advanceDropAnimation(float(clock.getGameDelta()));
}

} // namespace Tarvel
