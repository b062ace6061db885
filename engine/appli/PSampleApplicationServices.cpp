// PSampleApplicationServices.cpp
// The debug view flags and the small services the engine service interface
// reaches through the application.
#include "engine/appli/PSampleApplication.h"

#include "engine/appli/amaCameraManager.h"
#include "engine/appli/amaThreads.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "scenegraph/os/PSSGOS.h"

namespace
{
constexpr uint32_t c_debugDrawBit = 1u << 0;
} // namespace

bool PSampleApplication::getDebugDrawEnabled() const { return (*m_debugViewFlags & c_debugDrawBit) != 0; }

void PSampleApplication::setDebugDrawEnabled(bool enabled)
{
    *m_debugViewFlags = enabled ? (*m_debugViewFlags | c_debugDrawBit) : (*m_debugViewFlags & ~c_debugDrawBit);
    refreshObjectVisibility();
}

// Object visibility follows the debug view flags once the renderer's
// visibility traversal exists; until then every object stays as loaded.
void PSampleApplication::refreshObjectVisibility() {}

PSSG::PCameraNode* PSampleApplication::getCameraNode(Tarvel::wgaLevel* level) const
{
    Tarvel::amaCameraManager* cameras = Tarvel::amaCameraManager::s_instance;
    if (cameras == nullptr || !Tarvel::amaIsMainThread())
        return nullptr;
    if (level != nullptr)
        cameras->setLevel(level);
    return cameras->getCurrentCamera();
}

Tarvel::wgaGameManagerPC* PSampleApplication::getGameManager() const
{
    return Tarvel::wgaGameManagerPC::s_getInstance();
}
