// wgaOcclusionManager.cpp
#include "engine/world/worldgame/wgaOcclusionManager.h"

#include "common/commoncore/tvError.h"
#include "engine/world/worldgame/wgaLevel.h"

namespace Tarvel
{
void wgaOcclusionManager::onEngineEvent(const tviEvent& event)
{
    if (event.category == WGA_EVENT_CATEGORY_LEVEL && event.id == wgaLevel::EVENT_READY && event.subject == m_level &&
        CommonCore::getApplicationType() == CommonCore::tvApplicationType_Game)
        m_cullingEnabled = true;
}

} // namespace Tarvel
