// pisSteamProfile.h
// The Steam store's profile object. No Steam client exists on the machines
// this engine runs on, so the object is the store's offline form: it starts
// for any application identifier, knows no achievements or statistics,
// names the user "PC User", leaves the language to the engine and keeps the
// crash-dump comments it is given. What the engine sees of it is the
// tviProfileAPI table; the library exports createProfileAPI and
// closeProfileAPI, which make and destroy the one object.
#pragma once

#include "common/commoncore/tviProfileAPI.h"

#include <cstdint>

namespace Tarvel
{
class pisSteamProfile final : public tviProfileAPI
{
public:
    // Crash-dump comment keys kept (0 to 15); others are ignored.
    static constexpr int32_t c_commentKeys = 16;
    // Longest comment kept, without the terminator.
    static constexpr uint32_t c_maxComment = 127;

    pisSteamProfile() = default;
    ~pisSteamProfile() = default;

    void reserved0() override {}
    bool start(int32_t applicationId) override;
    void shutdown() override { m_started = false; }
    void reserved3() override {}
    void startAchievements(int32_t, int32_t, int32_t) override {}
    void runCallbacks() override {}
    int32_t findCurrentLanguage(const char* const*, uint32_t) override { return -1; }
    bool hasStarted(int32_t, int32_t, int32_t) override { return m_started; }
    int32_t getUserValue(int32_t, int32_t) override { return 0; }
    void reserved9() override {}
    const char16_t* getUserName() override { return u"PC User"; }
    void noteValues(int32_t, int32_t, int32_t) override {}
    bool unlockAchievement(const char*, double) override { return false; }
    void storeStatistics(const void*, int32_t, int32_t) override {}
    bool updateStatisticsState(int64_t) override { return false; }
    uint32_t getAchievementCount() override { return 0; }
    void reserved16() override {}
    void reserved17() override {}
    void reserved18() override {}
    uint32_t getUnlockedAchievementCount() override { return 0; }
    void reserved20() override {}
    void reserved21() override {}
    void reserved22() override {}
    void sendTelemetryEvent(int32_t, int32_t, int32_t, int32_t) override {}
    void setUsageRecord(const int32_t*) override {}
    void setMemoryStatistics(void* statistics) override { m_memoryStatistics = statistics; }
    void setCrashDumpComment(int32_t key, const char* text) override;
    void reserved27() override {}
    void reserved28() override {}
    bool writeMiniDump(void*) override { return false; }

    int32_t getApplicationId() const { return m_applicationId; }
    void* getMemoryStatistics() const { return m_memoryStatistics; }
    // The comment of a key, "" when none or out of range.
    const char* getCrashDumpComment(int32_t key) const;

private:
    bool m_started = false;
    int32_t m_applicationId = -1;
    void* m_memoryStatistics = nullptr;
    char m_comments[c_commentKeys][c_maxComment + 1] = {};
};
} // namespace Tarvel
