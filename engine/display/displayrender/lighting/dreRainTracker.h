// dreRainTracker.h
// Follows the rain object of the active level and advances its drop
// animation once a frame with the game step, so that the rain shading reads
// a phase that loops smoothly and stands still while the game is paused.
// The deferred renderer owns one and updates it after the shadow renderer;
// it listens to the engine's level events while it exists. Main thread.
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

    // Level activated (level event 7, subject the level): takes the first
    // rain object of the level's database, or none. Level deactivated (8):
    // drops it. The tracked level about to unload (11) drops it too, so the
    // link never outlives its database.
    void onEngineEvent(const tviEvent& event) override;
    // With a rain: phase = fmod(game delta x drop speed + phase, 8).
    void update(const wcoClock& clock);
    wgaRain* getRain() const { return m_rain; }

private:
    wgaRain* m_rain = nullptr;
    const void* m_level = nullptr;
};

} // namespace Tarvel
