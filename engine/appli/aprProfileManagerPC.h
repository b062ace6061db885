// aprProfileManagerPC.h
// The PC's profile, statistics and achievement managers. Each forwards to the
// store-profile object of the environment (tviProfileAPI, reached by the
// position of its operations) and answers fixed defaults without one ("PC
// User", true, nothing), so the game runs without a store. The statistics
// and achievement managers come in one variant per store type, chosen when
// they are created: no store, "PIS" (store type 0) and "PIM" (store type 1).
// Main thread only.
#pragma once

#include "common/commoncore/tvEnumDesc.h"
#include "common/commoncore/tvExport.h"
#include "engine/appli/aprPlayerProfile.h"
#include "engine/appli/aprProfileManager.h"

#include <cstddef>
#include <cstdint>

namespace Tarvel
{
class tviProfileAPI;

// The store-profile object of the environment, or null.
TV_EXPORT tviProfileAPI* aprGetStoreProfile();

class TV_EXPORT aprPlayerProfilePC : public aprPlayerProfile
{
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // The store's user name; "PC User" without a store.
    const char16_t* getUserName() override;
    // The store's answer; true without a store.
    bool isStoreReady(int32_t first, int32_t second, int32_t third) override;
    // Handed to the store; nothing without one.
    void noteStoreValues(int32_t first, int32_t second, int32_t third) override;

protected:
    ~aprPlayerProfilePC() override = default;
};

class TV_EXPORT aprProfileManagerPC : public aprProfileManager
{
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Makes the manager the process's (aprProfileManager::s_instance).
    static aprProfileManagerPC* s_create();

    ~aprProfileManagerPC() override;

    bool createActiveProfile() override;
    aprPlayerProfile* getActiveProfile() const override { return m_activeProfile; }
    int32_t getStoreUserValue(int32_t first, int32_t second) override;
    void update(const wcoClock& clock) override;

    // Asks the next update to notify the achievement manager.
    void requestAchievementNotify() { m_notifyAchievements = true; }
    bool isAchievementNotifyPending() const { return m_notifyAchievements; }

private:
    aprPlayerProfile* m_activeProfile = nullptr; // one reference held
    bool m_notifyAchievements = false;
};

// ---- Statistics ------------------------------------------------------------------------

// No store: everything is the base's (nothing).
class TV_EXPORT aprStatsManagerPC : public aprStatsManager
{
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Makes the variant of the environment's store type the process's
    // (aprStatsManager::s_instance).
    static aprStatsManager* s_create();
};

// "PIS": telemetry values and the usage record go to the store.
class TV_EXPORT aprStatsManagerPIS : public aprStatsManagerPC
{
public:
    // The telemetry event (event number and two values) to the store.
    void sendTelemetry(int32_t event, int32_t first, int32_t second) override;
    void sendUsageRecord() override;

    // The usage record's four values (also for tests): the reduced
    // controller type, the language's number, the reduced display mode and
    // the video memory in MB.
    static void s_buildUsageRecord(int32_t controllerType, const char* languageCode, int32_t displayMode,
                                   int32_t videoMemoryMB, int32_t record[4]);
};

// "PIM": statistics stored at most every 300 s of game time, events as
// telemetry, the completion percentage whenever the store reports a change.
class TV_EXPORT aprStatsManagerPIM : public aprStatsManagerPC
{
public:
    // Game seconds between two stores of the statistics.
    static constexpr double c_storeInterval = 300.0;
    // Telemetry events of the three game events and of the completion.
    static constexpr int32_t c_firstEvent = 5;
    static constexpr int32_t c_completionEvent = 10;

    void update(const wcoClock& clock) override;
    void startStats() override;
    void stopStats() override;
    void onEvent0(int32_t value) override;
    void onEvent1(int32_t value) override;
    void onEvent2(int32_t value) override;

    bool isRunning() const { return m_running; }
    double getNextStoreTime() const { return m_nextStoreTime; }

private:
    bool m_running = false;
    double m_nextStoreTime = 0.0;
    int64_t m_statisticsState = 0;
};

// ---- Achievements ------------------------------------------------------------------------

// No store: the base's answers.
class TV_EXPORT aprAchievementManagerPC : public aprAchievementManager
{
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Makes the variant of the environment's store type the process's
    // (aprAchievementManager::s_instance).
    static aprAchievementManager* s_create();
};

// "PIS": the store's achievements, named by the game's achievement table.
class TV_EXPORT aprAchievementManagerPIS : public aprAchievementManagerPC
{
public:
    bool startAchievements(int32_t first, int32_t second, int32_t third) override;
    // Runs the store's callbacks.
    void update(const wcoClock& clock) override;
    void unlock(int32_t identifier) override;
};

// "PIM": as "PIS", named by the engine's own table, with a progress value.
class TV_EXPORT aprAchievementManagerPIM : public aprAchievementManagerPIS
{
public:
    // The progress reported with an unlock: complete.
    static constexpr double c_unlockProgress = 100.0;

    // The engine's achievement names for this store (not owned; ended by a
    // null name). The store's names are content, given with the product;
    // none is built in.
    static void s_setNameTable(const CommonCore::tvEnumDesc<int32_t>* table) { s_nameTable = table; }
    void unlock(int32_t identifier) override;

private:
    static inline const CommonCore::tvEnumDesc<int32_t>* s_nameTable = nullptr;
};
} // namespace Tarvel
