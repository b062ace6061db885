// wgaStreaming.cpp
#include "engine/world/worldgame/wgaStreaming.h"

#include "engine/world/worldgame/wgaLevel.h"

namespace Tarvel
{
void wgaStreamingManager::onEngineEvent(const tviEvent& event)
{
    if (event.category == WGA_EVENT_CATEGORY_LEVEL && event.id == wgaLevel::EVENT_READY && event.subject == m_level)
        m_triggersEnabled = true;
}

} // namespace Tarvel
