// smaSoundManager.h
// The sound manager: its per-frame updates, its debug drawing, the Ogg
// decoder's tasks in the frame graph, and its part in the hot reload of a
// scene file (taking the audio of a reloaded database into the loaded one,
// then binding it again on the current level). The sound layer installs its
// manager in s_instance; without one the frame plays no sound and the reload
// leaves audio alone. Main thread only.
#pragma once

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PNode;
} // namespace PSSG

namespace Tarvel
{
class uthTask;
class wcoClock;

class smaSoundManager
{
public:
    virtual ~smaSoundManager() = default;

    // Start-up: the output device (its index, stereo and surround switches),
    // then the second and third stages. False at a failure; the start-up
    // then destroys the manager.
    virtual bool initialiseDevice(int32_t, bool, bool) { return true; }
    virtual bool initialiseSecondStage() { return true; }
    virtual bool initialiseThirdStage() { return true; }

    // Per-frame update with the frame-time record, then the current level's.
    virtual void update(const wcoClock&) {}
    virtual void updateLevel(PSSG::PDatabase*) {}
    virtual void drawDebug() {}
    // The Ogg decoder's frame tasks: "sfmOggStartDecodingTask" after
    // startAfter and "sfmOggStopDecodingTask" after stopAfter, each of
    // priority 5 with the affinity of the task it follows. The tasks are
    // successors of those tasks and run with them.
    virtual void addOggDecodingTasks(uthTask* startAfter, uthTask* stopAfter);

    // True when reloaded holds audio data that can be taken over (audio data
    // and no audio-data proxy).
    virtual bool hasReloadableAudio(PSSG::PDatabase*) { return false; }
    // Takes the reloaded audio data into the loaded database; runs under both
    // databases' write locks.
    virtual void reloadAudio(PSSG::PDatabase*, PSSG::PDatabase*) {}
    // Binds the reloaded audio again on the current level, after the locks.
    virtual void finishReload() {}
    // Stops the emitters attached to node (a node the level deletes).
    virtual void stopEmittersAttachedTo(PSSG::PNode*) {}

    // The night-and-day sound channel switch: the sound components of
    // database on channel (1 to 15) are switched on or off, and the
    // ambiences are evaluated again.
    virtual void setNightDayChannel(PSSG::PDatabase*, int32_t, bool) { markAmbienceState(); }
    // The ambience state: set when the ambient channels changed, so that the
    // manager evaluates its ambiences again.
    void markAmbienceState() { m_ambienceStateDirty = true; }
    bool isAmbienceStateMarked() const { return m_ambienceStateDirty; }
    void clearAmbienceState() { m_ambienceStateDirty = false; }

    // The manager of the process (not owned), or null.
    static inline smaSoundManager* s_instance = nullptr;

    // Takes the listener distance and the sound zones' detection distance
    // from the loaded global settings' "listener" (0 each without them); the
    // start-up calls it once the sound manager is initialised.
    void applyListenerSettings();
    float getListenerDistance() const { return m_listenerDistance; }
    float getZoneDetectionDistance() const { return m_zoneDetectionDistance; }
    // "listener"/"distance" of the loaded global settings, 0 without them.
    static float s_getSettingsListenerDistance();

private:
    float m_listenerDistance = 0.0f;
    float m_zoneDetectionDistance = 0.0f;
    bool m_ambienceStateDirty = false;
};

} // namespace Tarvel
