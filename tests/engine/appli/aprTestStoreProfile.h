// aprTestStoreProfile.h
// A store-profile object for tests: every operation does nothing and
// answers the neutral value; a test derives from it and overrides only what
// it watches.
#pragma once

#include "common/commoncore/tviProfileAPI.h"

namespace Tarvel
{
// Holds no state, so calls can come in any order and none affects a later answer. Together the
// answers describe a store that is running but has no achievements and refuses every unlock,
// update and dump.
class aprTestStoreProfile : public tviProfileAPI
{
public:
    // The number in a reserved name is its zero-based place in this list: start is 1, shutdown 2,
    // then reserved3.
    void reserved0() override {}
    bool start(int32_t) override { return true; }
    void shutdown() override {}
    void reserved3() override {}
    void startAchievements(int32_t, int32_t, int32_t) override {}
    void runCallbacks() override {}
    // -1 can't be mistaken for an index into the caller's list, where 0 would pick the first
    // entry.
    int32_t findCurrentLanguage(const char* const*, uint32_t) override { return -1; }
    bool hasStarted(int32_t, int32_t, int32_t) override { return true; }
    int32_t getUserValue(int32_t, int32_t) override { return 0; }
    void reserved9() override {}
    // A literal, never null, so the pointer stays valid after this object is gone.
    const char16_t* getUserName() override { return u""; }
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
    void setMemoryStatistics(void*) override {}
    void setCrashDumpComment(int32_t, const char*) override {}
    void reserved27() override {}
    void reserved28() override {}
    bool writeMiniDump(void*) override { return false; }

protected:
    // Protected, so code outside derived classes can't delete through a pointer to this type.
    ~aprTestStoreProfile() = default;
};
} // namespace Tarvel
