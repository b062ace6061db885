// aprProfileManager.h
// The profile services of the player: the profile manager (the player's
// profile and its store binding) and the save, statistics and achievement
// managers. The start-up creates and initialises them on the main thread;
// each frame they update with the frame-time record; the shut-down destroys
// them, the profile manager last. Without a store they answer fixed
// defaults.
#pragma once

namespace Tarvel
{
class wcoClock;

// What the four services share.
class aprProfileService
{
public:
    virtual ~aprProfileService() = default;
    // False when the service cannot work; the engine runs on without it.
    virtual bool initialise() { return true; }
    virtual void update(const wcoClock&) {}
};

class aprProfileManager : public aprProfileService
{
public:
    // The manager of the process (not owned: its creator deletes it and
    // clears this), or null. Same for the three below.
    static inline aprProfileManager* s_instance = nullptr;
};

class aprSaveManager : public aprProfileService
{
public:
    static inline aprSaveManager* s_instance = nullptr;
};

class aprStatsManager : public aprProfileService
{
public:
    static inline aprStatsManager* s_instance = nullptr;
};

class aprAchievementManager : public aprProfileService
{
public:
    static inline aprAchievementManager* s_instance = nullptr;
};

} // namespace Tarvel
