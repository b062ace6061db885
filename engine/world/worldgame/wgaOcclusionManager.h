// wgaOcclusionManager.h
// A level's occlusion manager: it assigns the level's objects to visibility
// zones, connects portals and switches occlusion culling. Here a level has
// no visibility zones yet: assigning and connecting find nothing to do; the
// culling switch is kept, and in the standalone game it turns on once its
// level is ready.
#pragma once

#include "engine/world/worldgame/wgaEngineEventListener.h"

namespace Tarvel
{
class wgaLevel;

class wgaOcclusionManager : public wgaEngineEventListener
{
public:
    explicit wgaOcclusionManager(wgaLevel* level) : wgaEngineEventListener(REGISTER_LATER), m_level(level)
    {
        s_register(this);
    }
    ~wgaOcclusionManager() override { s_unregister(this); }

    // Level event 6 of its own level turns culling on in the standalone game.
    void onEngineEvent(const tviEvent& event) override;

    void buildPortalConnections() {}
    // Puts every object of the level in the visibility zones that hold it.
    void assignAllObjects() {}
    bool isCullingEnabled() const { return m_cullingEnabled; }
    void enableCulling(bool enabled) { m_cullingEnabled = enabled; }

private:
    wgaLevel* m_level;
    bool m_cullingEnabled = false;
};

} // namespace Tarvel
