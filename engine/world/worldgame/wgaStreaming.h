// wgaStreaming.h
// A level's streaming manager: the global, zone and custom streaming
// contexts that load and unload the level's zones by tag. A level makes it
// with its other per-level managers, hands it the initial zones when it
// registers its resources, lets it load them while the level initialises,
// updates it every frame while the level is current and unloads everything
// when the level goes. Here a level has no zones yet: every zone counts as
// loaded and every step completes at once.
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvInitialStreamingZones.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"

namespace Tarvel
{
class wgaLevel;

class wgaStreamingManager : public wgaEngineEventListener
{
public:
    explicit wgaStreamingManager(wgaLevel* level) : wgaEngineEventListener(REGISTER_LATER), m_level(level)
    {
        s_register(this);
    }
    ~wgaStreamingManager() override { s_unregister(this); }

    // Level event 6 of its own level switches the streaming triggers on.
    void onEngineEvent(const tviEvent& event) override;

    // The zones the level starts with (copied).
    void initialize(const CommonCore::tvInitialStreamingZones& zones) { m_initialZones = zones; }
    // The initial zones' loads: bind what arrived, wait for the rest.
    void continueInitialLoad() {}
    void waitInitialLoad() {}
    // Tells the streamed objects that their resources are there.
    void notifyStreamingResources() {}
    // Unloads every context at once (the level unloads).
    void unloadAll() {}
    // Runs every context to a settled state (the level deactivates).
    void flush() {}
    // Once a frame for the current level: true while a zone the game needs
    // is not loaded yet.
    bool update() { return false; }
    bool areAllZonesLoaded() const { return true; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool areTriggersEnabled() const { return m_triggersEnabled; }
    // Appends the files of every streaming context.
    void appendResourceFileNames(CommonCore::tvVector<CommonCore::tvFileName>&) const {}
    const CommonCore::tvInitialStreamingZones& getInitialZones() const { return m_initialZones; }

private:
    wgaLevel* m_level;
    CommonCore::tvInitialStreamingZones m_initialZones;
    bool m_enabled = true;
    bool m_triggersEnabled = false;
};

} // namespace Tarvel
