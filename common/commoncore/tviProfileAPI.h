// tviProfileAPI.h
// The store profile object as it crosses from a store-profile library
// (libSteamProfile.so) to the engine: a virtual table that both sides build
// from this one header. The engine calls operations by their position, so
// slots are never reordered or removed; unused positions keep a reserved
// slot. The library makes the object with createProfileAPI, handing it the
// engine's memory and error services, and destroys it with closeProfileAPI.
// Main thread only, unless an operation says otherwise.
#pragma once

#include <cstdint>

namespace CommonCore
{
class tvErrorInterface;
class tvMemoryInterface;
} // namespace CommonCore

namespace Tarvel
{
class tviProfileAPI
{
public:
    // Keys of setCrashDumpComment the engine uses.
    enum ECrashDumpKey : int32_t
    {
        CRASH_DUMP_BUILD_VERSION = 0,
        CRASH_DUMP_VIDEO_MEMORY = 4,
        CRASH_DUMP_DISPLAY_MODE = 5,
        CRASH_DUMP_RESOLUTION = 6,
        CRASH_DUMP_GAME_TIME = 8,
        CRASH_DUMP_REAL_TIME = 9,
        CRASH_DUMP_START_LOADING = 10,
    };

    // 0: the library's own clean-up before closeProfileAPI frees the object.
    virtual void reserved0() = 0;
    // 1: connects to the store for the application identifier (-1 none);
    // true when the store can be used (the profile is then ready).
    virtual bool start(int32_t applicationId) = 0;
    // 2: disconnects; no other operation is called afterwards.
    virtual void shutdown() = 0;
    virtual void reserved3() = 0;
    // 4: prepares the achievements.
    virtual void startAchievements(int32_t first, int32_t second, int32_t third) = 0;
    // 5: runs the store's pending callbacks (once a frame).
    virtual void runCallbacks() = 0;
    // 6: the index in names (count entries, store language names) of the
    // store's current game language, or -1.
    virtual int32_t findCurrentLanguage(const char* const* names, uint32_t count) = 0;
    // 7: whether the store has started.
    virtual bool hasStarted(int32_t first, int32_t second, int32_t third) = 0;
    // 8: a store user value.
    virtual int32_t getUserValue(int32_t first, int32_t second) = 0;
    virtual void reserved9() = 0;
    // 10: the user's name, UTF-16, owned by the object.
    virtual const char16_t* getUserName() = 0;
    // 11: no effect with every store of this engine.
    virtual void noteValues(int32_t first, int32_t second, int32_t third) = 0;
    // 12: unlocks an achievement by name; progress is used by stores that
    // report it. False when the store refused.
    virtual bool unlockAchievement(const char* name, double progress) = 0;
    // 13: stores the statistics of the frame record.
    virtual void storeStatistics(const void* frameRecord, int32_t first, int32_t second) = 0;
    // 14: true when the statistics state changed.
    virtual bool updateStatisticsState(int64_t state) = 0;
    // 15: achievements the store knows.
    virtual uint32_t getAchievementCount() = 0;
    virtual void reserved16() = 0;
    virtual void reserved17() = 0;
    virtual void reserved18() = 0;
    // 19: achievements unlocked.
    virtual uint32_t getUnlockedAchievementCount() = 0;
    virtual void reserved20() = 0;
    virtual void reserved21() = 0;
    virtual void reserved22() = 0;
    // 23: a telemetry event.
    virtual void sendTelemetryEvent(int32_t event, int32_t first, int32_t second, int32_t third) = 0;
    // 24: the usage record (controller kind, language, display mode, video
    // memory in MB).
    virtual void setUsageRecord(const int32_t record[4]) = 0;
    // 25: keeps the engine's memory statistics object (not owned).
    virtual void setMemoryStatistics(void* statistics) = 0;
    // 26: a comment for the store's crash dumps; text is copied.
    virtual void setCrashDumpComment(int32_t key, const char* text) = 0;
    virtual void reserved27() = 0;
    virtual void reserved28() = 0;
    // 29: writes a crash dump for the exception pointers; false when the
    // store cannot.
    virtual bool writeMiniDump(void* exceptionPointers) = 0;

protected:
    // Destroyed only through closeProfileAPI.
    ~tviProfileAPI() = default;
};

// The library's exports, looked up by these names.
using tviCreateProfileAPI = tviProfileAPI* (*)(CommonCore::tvMemoryInterface* memory,
                                               CommonCore::tvErrorInterface* errors);
using tviCloseProfileAPI = void (*)();
inline constexpr const char* c_createProfileAPIName = "createProfileAPI";
inline constexpr const char* c_closeProfileAPIName = "closeProfileAPI";
} // namespace Tarvel
