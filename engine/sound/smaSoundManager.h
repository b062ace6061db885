// smaSoundManager.h
// The sound manager's part in the hot reload of a scene file: taking the
// audio of a reloaded database into the loaded one, then binding it again on
// the current level. The sound layer installs its manager in s_instance;
// without one the reload leaves audio alone. Main thread only.
#pragma once

namespace PSSG
{
class PDatabase;
}

namespace Tarvel
{
class smaSoundManager
{
public:
    virtual ~smaSoundManager() = default;

    // True when reloaded holds audio data that can be taken over (audio data
    // and no audio-data proxy).
    virtual bool hasReloadableAudio(PSSG::PDatabase* reloaded) = 0;
    // Takes the reloaded audio data into the loaded database; runs under both
    // databases' write locks.
    virtual void reloadAudio(PSSG::PDatabase* loaded, PSSG::PDatabase* reloaded) = 0;
    // Binds the reloaded audio again on the current level, after the locks.
    virtual void finishReload() = 0;

    // The manager of the process (not owned), or null.
    static inline smaSoundManager* s_instance = nullptr;
};

} // namespace Tarvel
