// dreRainTracker.h
// Follows the rain object of the active level and advances its drop
// animation once a frame, so that the rain shading reads a phase that loops
// smoothly. The deferred renderer owns one; it listens to the engine's level
// events while it exists. Main thread.
#pragma once

#include "engine/world/worldgame/wgaEngineEventListener.h"

namespace Tarvel
{
class wcoClock;
class wgaRain;

class dreRainTracker : public wgaEngineEventListener
{
public:
    dreRainTracker() = default;
    ~dreRainTracker() override { s_unregister(this); }

    // Level activated (level event 7): takes the level's rain, or none.
    // That level deactivated (8) or about to unload (11): drops it.
    void onEngineEvent(const tviEvent& event) override;
    // Advances the rain's drop animation with the frame's game step
    // (nothing without rain).
    void update(const wcoClock& clock);
    wgaRain* getRain() const { return m_rain; }

private:
    wgaRain* m_rain = nullptr;
    const void* m_level = nullptr;
};

} // namespace Tarvel
