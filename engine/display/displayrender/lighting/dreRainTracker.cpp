// dreRainTracker.cpp
#include "engine/display/displayrender/lighting/dreRainTracker.h"

#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelProperties.h"

namespace Tarvel
{
void dreRainTracker::onEngineEvent(const tviEvent& event)
{
    if (event.category != WGA_EVENT_CATEGORY_LEVEL || event.subject == nullptr)
        return;
    if (event.id == wgaLevel::EVENT_ACTIVATED)
    {
        const wgaLevelProperties* properties = static_cast<wgaLevel*>(event.subject)->getLevelProperties();
        m_rain = properties != nullptr ? properties->getRain() : nullptr;
        m_level = event.subject;
    }
    else if ((event.id == wgaLevel::EVENT_DEACTIVATED || event.id == wgaLevel::EVENT_PRE_UNLOAD) &&
             event.subject == m_level)
    {
        m_rain = nullptr;
        m_level = nullptr;
    }
}

void dreRainTracker::update(const wcoClock& clock)
{
    if (m_rain != nullptr)
        (void)m_rain->advanceDropAnimation(clock);
}

} // namespace Tarvel
