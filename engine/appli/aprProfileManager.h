// aprProfileManager.h
// The profile services of the player: the profile manager (the player's
// profile and its store binding) and the save, statistics and achievement
// managers. The start-up creates and initialises them on the main thread;
// each frame they update with the frame-time record; the shut-down destroys
// them, the profile manager last. Without a store they answer fixed
// defaults. The platform derives each one (aprProfileManagerPC.h,
// aprSaveManagerPC.h).
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>
#include <vector>

namespace CommonCore
{
class tvMemoryStream;
}

namespace PSSG
{
class PDatabase;
}

namespace Tarvel
{
class aprPlayerProfile;
class aprSavedGame;
class uthAsyncResult;
class wcoClock;
class wgaLevel;

// What the four services share.
class aprProfileService
{
public:
    virtual ~aprProfileService() = default;
    // False when the service cannot work; the engine runs on without it.
    virtual bool initialise() { return true; }
    virtual void update(const wcoClock&) {}
};

class TV_EXPORT aprProfileManager : public aprProfileService
{
public:
    // The manager of the process (not owned: its creator deletes it and
    // clears this), or null. Same for the three below.
    static inline aprProfileManager* s_instance = nullptr;

    // Makes a new active profile in place of the previous one.
    virtual bool createActiveProfile() { return false; }
    // The active profile (not counted for the caller), or null.
    virtual aprPlayerProfile* getActiveProfile() const { return nullptr; }
    // A store user value; 0 without a store.
    virtual int32_t getStoreUserValue(int32_t, int32_t) { return 0; }
};

// Where the save manager's files live: the platform's storage. It has no
// state of its own; each operation answers 0 on success and 1 on failure.
class TV_EXPORT aprSaveManagerHelper
{
public:
    virtual ~aprSaveManagerHelper() = default;
    // Writes the stream's data as the save's file.
    virtual int32_t writeSaveFile(aprPlayerProfile* profile, const CommonCore::tvMemoryStream& data,
                                  const aprSavedGame& game) = 0;
    // Reads byteCount bytes of the save's file (0: the whole file) into the
    // stream, replacing what it held.
    virtual int32_t readSaveFile(aprPlayerProfile* profile, CommonCore::tvMemoryStream& data, const aprSavedGame& game,
                                 uint32_t byteCount) = 0;
    // A new entry of the kind (aprESaveKind) named for it, or null.
    virtual aprSavedGame* createSavedGame(uint32_t kind) = 0;
    // Hooks around a write; nothing on the PC.
    virtual void beforeWrite(aprSavedGame*, const void* /*description*/, bool /*isNew*/) {}
    virtual void setScreenshot(void* /*texture*/) {}
    virtual int32_t deleteSaveFile(const aprSavedGame& game) = 0;
    // Appends one entry per readable save file; always 0.
    virtual int32_t enumerateSaveFiles(aprPlayerProfile* profile, std::vector<aprSavedGame*>& games) = 0;
};

class TV_EXPORT aprSaveManager : public aprProfileService
{
public:
    static inline aprSaveManager* s_instance = nullptr;

    // Destroys the listed saves and the storage.
    ~aprSaveManager() override;

    // ---- Settings operations of the platform -------------------------------------
    // Each answers the started operation (one reference for the caller), or
    // null when the platform has none.
    virtual uthAsyncResult* startSaveProfileSettings(aprPlayerProfile*) { return nullptr; }
    virtual uthAsyncResult* startLoadProfileSettings(aprPlayerProfile*) { return nullptr; }
    virtual uthAsyncResult* startSaveGraphicsSettings(int32_t /*width*/, int32_t /*height*/, int32_t /*monitor*/,
                                                      int32_t /*mode*/, int32_t /*textureQuality*/)
    {
        return nullptr;
    }

    // ---- Saved games -------------------------------------------------------------
    // Lists the save files again through the storage (the list is rebuilt).
    void refreshSavedGames(aprPlayerProfile* profile);
    const std::vector<aprSavedGame*>& getSavedGames() const { return m_savedGames; }
    aprSaveManagerHelper* getHelper() const { return m_helper; }

    // ---- Level states --------------------------------------------------------------
    // The gameplay library's state of level kept in database as the level
    // state named after the level's file name without extension, followed
    // by "_pre_resources" for the state before the level's resources (when
    // properState is false). Store creates the object when it is missing;
    // the gameplay library is handed the level as its context and
    // properState as the phase. Results: 0 success; 1 level or database
    // missing; 2 the object cannot be made (store) or is absent (restore);
    // 3 the gameplay library's store or restore failed.
    int32_t storeLevelState(wgaLevel* level, PSSG::PDatabase* database, bool properState);
    int32_t restoreLevelState(wgaLevel* level, PSSG::PDatabase* database, bool properState);

protected:
    void clearSavedGames();

    // Owned; made by the platform's manager.
    aprSaveManagerHelper* m_helper = nullptr;
    std::vector<aprSavedGame*> m_savedGames;
};

class TV_EXPORT aprStatsManager : public aprProfileService
{
public:
    static inline aprStatsManager* s_instance = nullptr;

    // Statistics collection on and off.
    virtual void startStats() {}
    virtual void stopStats() {}
    // Three game events with a value.
    virtual void onEvent0(int32_t) {}
    virtual void onEvent1(int32_t) {}
    virtual void onEvent2(int32_t) {}
    // A telemetry event (event number and two values).
    virtual void sendTelemetry(int32_t /*event*/, int32_t, int32_t) {}
    // The usage record (controller, language, display mode, video memory).
    virtual void sendUsageRecord() {}
};

class TV_EXPORT aprAchievementManager : public aprProfileService
{
public:
    static inline aprAchievementManager* s_instance = nullptr;
    // Room of an achievement's name key, in UTF-16 units with the terminator.
    static constexpr uint32_t c_nameKeySize = 129;

    // The store's achievements start with the engine's three values (none:
    // zeros).
    bool initialise() override { return startAchievements(0, 0, 0); }
    virtual bool startAchievements(int32_t, int32_t, int32_t) { return true; }
    // Unlocks an achievement by its identifier.
    virtual void unlock(int32_t) {}
    // "#SERVICECONFIG_ACH_<NAME>_NAME" for an achievement name, upper-cased,
    // cut to c_nameKeySize - 1 units. False for a null name or buffer.
    virtual bool getNameKey(const char* name, char16_t* buffer, uint32_t size) const;
    virtual bool isUnlocked(int32_t) const { return false; }
};

} // namespace Tarvel
