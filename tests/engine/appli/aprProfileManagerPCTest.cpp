// The PC profile, statistics and achievement managers: each variant reaches
// the store's profile object by the position of its operations and answers
// its defaults without one; statistics are stored at most every 300 s of
// game time; the usage record's tables.
#include "engine/appli/aprProfileManagerPC.h"

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/commoncore/tviProfileAPI.h"
#include "common/utility/uio/uioUtilityFileIO.h"
#include "engine/appli/amaEnvironment.h"
#include "engine/appli/amaEnvironmentPC.h"
#include "engine/world/worldcore/wcoClock.h"
#include "platform/win32/plLibrary.h"
#include "tests/engine/appli/appScratchDocuments.h"
#include "tests/engine/appli/aprTestStoreProfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// A store that records every operation the managers call.
class RecordingStore final : public aprTestStoreProfile
{
public:
    void startAchievements(int32_t a, int32_t b, int32_t c) override { log("start", a, b, c); }
    void runCallbacks() override { log("callbacks"); }
    bool hasStarted(int32_t a, int32_t b, int32_t c) override
    {
        log("started", a, b, c);
        return m_started;
    }
    // Packs both arguments into one number so that a swapped order shows: (3, 4) gives 304.
    int32_t getUserValue(int32_t a, int32_t b) override { return a * 100 + b; }
    const char16_t* getUserName() override { return u"Ada"; }
    void noteValues(int32_t a, int32_t b, int32_t c) override { log("note", a, b, c); }
    bool unlockAchievement(const char* name, double progress) override
    {
        log(std::string("unlock ") + name, int32_t(progress));
        return true;
    }
    void storeStatistics(const void* frame, int32_t, int32_t) override
    {
        // The frame arrives untyped and is read as a wcoClockState, so the caller must pass
        // exactly that. Only the game time is logged, cut to a whole number.
        log("store", int32_t(static_cast<const wcoClockState*>(frame)->gameTime));
    }
    // Not logged. It only steers whether an update goes on to send the completion event.
    bool updateStatisticsState(int64_t) override { return m_changed; }
    uint32_t getAchievementCount() override { return m_count; }
    uint32_t getUnlockedAchievementCount() override { return m_unlocked; }
    void sendTelemetryEvent(int32_t event, int32_t a, int32_t b, int32_t c) override
    {
        log("event " + std::to_string(event), a, b, c);
    }
    void setUsageRecord(const int32_t record[4]) override { log("usage", record[0], record[1], record[2], record[3]); }

    // Each entry ends in four numbers, with zeros for those not given, so a call without arguments
    // reads "callbacks 0 0 0 0" in the expected lists.
    void log(const std::string& what, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0)
    {
        m_calls.push_back(what + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                          std::to_string(d));
    }

    std::vector<std::string> m_calls;
    bool m_started = false;
    bool m_changed = false;
    uint32_t m_count = 0;
    uint32_t m_unlocked = 0;
};

// An environment holding the recording store (or none) for a store type.
class StoreEnvironment final : public amaEnvironment
{
public:
    // Installs itself as the one environment, so it must exist before the managers are created:
    // s_create picks their variant by the store type. Two must not overlap, since the destructor
    // clears the pointer whichever environment it holds.
    StoreEnvironment(tviProfileAPI* store, int32_t storeType)
    {
        m_profile = store;
        m_storeType = storeType;
        s_instance = this;
    }
    ~StoreEnvironment() override { s_instance = nullptr; }
};

wcoClock clockAt(double gameTime)
{
    wcoClock clock;
    clock.setGameTime(gameTime);
    return clock;
}

// Deletes the managers the test made and clears the singletons.
void destroyManagers()
{
    // Deleting null does nothing, so a test that made only some of the managers can call this too.
    // The pointers are cleared afterwards so that the next test doesn't find dead managers.
    delete aprAchievementManager::s_instance;
    delete aprStatsManager::s_instance;
    delete aprProfileManager::s_instance;
    aprProfileManager::s_instance = nullptr;
    aprStatsManager::s_instance = nullptr;
    aprAchievementManager::s_instance = nullptr;
}

// The null name ends the table. Achievements are looked up by value: 1 finds "FinishPrologue", and
// 5 finds nothing.
const CommonCore::tvEnumDesc<int32_t> c_engineNames[] = {{"0PLATINUM", 0}, {"FinishPrologue", 1}, {nullptr, -1}};
} // namespace

TEST(aprProfileManagerPCTest, WithoutAStoreEveryVariantAnswersItsDefaults)
{
    for (int32_t storeType : {int32_t(AMA_STORE_NONE), int32_t(AMA_STORE_STEAM), int32_t(AMA_STORE_OTHER)})
    {
        StoreEnvironment environment(nullptr, storeType);
        aprProfileManagerPC* profiles = aprProfileManagerPC::s_create();
        ASSERT_TRUE(profiles->createActiveProfile());
        aprPlayerProfile* profile = profiles->getActiveProfile();
        EXPECT_EQ(std::u16string(profile->getUserName()), u"PC User");
        // Without a store the answer is true for these arguments; a store that reports not started
        // turns it to false, as the next test shows.
        EXPECT_TRUE(profile->isStoreReady(1, 2, 3));
        profile->noteStoreValues(1, 2, 3);
        EXPECT_EQ(profiles->getStoreUserValue(1, 2), 0);

        aprStatsManager* stats = aprStatsManagerPC::s_create();
        aprAchievementManager* achievements = aprAchievementManagerPC::s_create();
        EXPECT_EQ(aprStatsManager::s_instance, stats);
        EXPECT_EQ(aprAchievementManager::s_instance, achievements);
        EXPECT_TRUE(stats->initialise());
        EXPECT_TRUE(achievements->initialise());
        // From here to the unlock the calls return nothing to compare; the test is that they run
        // without a store to reach.
        stats->startStats();
        stats->update(clockAt(1000.0));
        stats->onEvent0(1);
        stats->sendTelemetry(1, 2, 3);
        stats->sendUsageRecord();
        achievements->update(clockAt(0.0));
        achievements->unlock(1);
        EXPECT_FALSE(achievements->isUnlocked(1));
        // Ends this pass's managers while their environment still stands, and empties the
        // singletons for the next store type.
        destroyManagers();
    }
}

TEST(aprProfileManagerPCTest, ProfileForwardsToTheStoreAndANewProfileReplacesTheOld)
{
    RecordingStore store;
    StoreEnvironment environment(&store, AMA_STORE_STEAM);
    aprProfileManagerPC* profiles = aprProfileManagerPC::s_create();
    EXPECT_EQ(profiles->getActiveProfile(), nullptr);
    ASSERT_TRUE(profiles->createActiveProfile());
    aprPlayerProfile* first = profiles->getActiveProfile();
    // The extra reference also keeps the old object's address taken, so the new profile can't be
    // placed there and make the pointer comparison below fail by chance.
    first->addReference(); // kept alive past its replacement
    ASSERT_TRUE(profiles->createActiveProfile());
    EXPECT_NE(profiles->getActiveProfile(), first);
    first->release();

    aprPlayerProfile* profile = profiles->getActiveProfile();
    EXPECT_EQ(std::u16string(profile->getUserName()), u"Ada");
    EXPECT_FALSE(profile->isStoreReady(1, 2, 3));
    profile->noteStoreValues(4, 5, 6);
    EXPECT_EQ(profiles->getStoreUserValue(3, 4), 304);
    // The request stays pending until the next update, which takes it.
    profiles->requestAchievementNotify();
    profiles->update(clockAt(0.0));
    EXPECT_FALSE(profiles->isAchievementNotifyPending());
    // The user name and user value were asked for as well, but the store doesn't log those two.
    EXPECT_EQ(store.m_calls, (std::vector<std::string>{"started 1 2 3 0", "note 4 5 6 0"}));
    destroyManagers();
}

TEST(aprProfileManagerPCTest, StatisticsAreStoredEveryThreeHundredGameSecondsAndCompletionFollowsChanges)
{
    RecordingStore store;
    StoreEnvironment environment(&store, AMA_STORE_OTHER);
    aprStatsManager* stats = aprStatsManagerPC::s_create();
    auto* pim = dynamic_cast<aprStatsManagerPIM*>(stats);
    ASSERT_NE(pim, nullptr);
    // Not running: nothing.
    pim->update(clockAt(10.0));
    EXPECT_TRUE(store.m_calls.empty());

    pim->startStats();
    // Stored when the game time has passed the next store time (310 has not).
    for (double time : {10.0, 200.0, 310.0, 311.0, 700.0})
        pim->update(clockAt(time));
    // The next store time is counted from the time of the store, not from the time it was due: 10
    // sets 310, 311 sets 611, and 700 sets 1000 rather than 911. The comparison is strict, so 310
    // itself stores nothing.
    EXPECT_EQ(store.m_calls, (std::vector<std::string>{"store 10 0 0 0", "store 311 0 0 0", "store 700 0 0 0"}));
    EXPECT_DOUBLE_EQ(pim->getNextStoreTime(), 1000.0);

    // A reported change sends the completion: 2 of 3 is 66 percent; no
    // achievements send nothing.
    store.m_calls.clear();
    // The flag stays set for both updates. 701 and 702 lie before the next store time of 1000, so
    // no store entry mixes with the events.
    store.m_changed = true;
    store.m_count = 3;
    store.m_unlocked = 2;
    pim->update(clockAt(701.0));
    // With no achievements there is no percentage to work out, and the update must not divide by
    // this count.
    store.m_count = 0;
    pim->update(clockAt(702.0));
    // The three events go out as telemetry events 5, 6 and 7, each with its argument as the first
    // value.
    pim->onEvent0(7);
    pim->onEvent1(8);
    pim->onEvent2(9);
    pim->stopStats();
    // 2000 is past the store time of 1000, so a manager still running would log a store here.
    pim->update(clockAt(2000.0));
    EXPECT_EQ(store.m_calls,
              (std::vector<std::string>{"event 10 66 0 0 0", "event 5 7 0 0 0", "event 6 8 0 0 0", "event 7 9 0 0 0"}));
    destroyManagers();
}

TEST(aprProfileManagerPCTest, UsageRecordAndTelemetryOfTheSteamVariant)
{
    int32_t record[4] = {};
    const struct
    {
        // Becomes the first entry, in three groups: 0, 7 and 8 give 0; 1, 3 and 5 give 1; 2, 4 and
        // 6 give 2.
        int32_t controller;
        // Becomes the second entry. The code must match whole: "en", "engx" and the empty string
        // all give 9, the value for an unknown language.
        const char* language;
        // Becomes the third entry: 1 and 2 stay as they are, 3 also gives 2, and 0, 4 and -1 give
        // 0.
        int32_t mode;
        // Holds three values only, because the fourth entry is the 2048 passed in, unchanged for
        // each row.
        int32_t expected[3];
    } cases[] = {
        {0, "eng", 0, {0, 0, 0}},  {7, "fra", 1, {0, 1, 1}}, {2, "ger", 2, {2, 2, 2}},
        {4, "rus", 3, {2, 8, 2}},  {6, "chn", 4, {2, 6, 0}}, {1, "en", 0, {1, 9, 0}},
        {3, "engx", 0, {1, 9, 0}}, {5, "", 0, {1, 9, 0}},    {8, "ptb", -1, {0, 5, 0}},
    };
    for (const auto& entry : cases)
    {
        // One array serves all rows, so an entry left unwritten would still hold the previous
        // row's value.
        aprStatsManagerPIS::s_buildUsageRecord(entry.controller, entry.language, entry.mode, 2048, record);
        EXPECT_EQ(record[0], entry.expected[0]) << entry.controller;
        EXPECT_EQ(record[1], entry.expected[1]) << entry.language;
        EXPECT_EQ(record[2], entry.expected[2]) << entry.mode;
        EXPECT_EQ(record[3], 2048);
    }

    RecordingStore store;
    StoreEnvironment environment(&store, AMA_STORE_STEAM);
    // Set before the record is sent, because the language is read from the environment; "pol"
    // gives the 7 in the expected entry.
    environment.setTextLanguage("pol");
    aprStatsManager* stats = aprStatsManagerPC::s_create();
    ASSERT_NE(dynamic_cast<aprStatsManagerPIS*>(stats), nullptr);
    stats->sendTelemetry(3, 4, 5);
    stats->sendUsageRecord();
    stats->onEvent0(1);
    // The event call has no entry: this variant sends nothing for it, unlike the other one, which
    // sends event 5.
    EXPECT_EQ(store.m_calls, (std::vector<std::string>{"event 3 4 5 0 0", "usage 0 7 0 0"}));
    destroyManagers();
}

TEST(aprProfileManagerPCTest, AchievementsStartRunCallbacksAndUnlockByName)
{
    RecordingStore store;
    {
        // The inner scope ends this environment before the next is made; otherwise its destructor
        // would clear the pointer to the new one.
        StoreEnvironment environment(&store, AMA_STORE_OTHER);
        aprAchievementManagerPIM::s_setNameTable(c_engineNames);
        aprAchievementManager* achievements = aprAchievementManagerPC::s_create();
        EXPECT_TRUE(achievements->initialise());
        achievements->update(clockAt(0.0));
        achievements->unlock(1);
        achievements->unlock(5); // not in the table
        EXPECT_EQ(store.m_calls,
                  (std::vector<std::string>{"start 0 0 0 0", "callbacks 0 0 0 0", "unlock FinishPrologue 100 0 0 0"}));
        // The table is static and outlives the manager, so it is reset here for later tests.
        aprAchievementManagerPIM::s_setNameTable(nullptr);
        delete achievements;
    }
    // Without the game's table the Steam variant unlocks nothing.
    store.m_calls.clear();
    StoreEnvironment environment(&store, AMA_STORE_STEAM);
    aprAchievementManager* achievements = aprAchievementManagerPC::s_create();
    ASSERT_NE(dynamic_cast<aprAchievementManagerPIS*>(achievements), nullptr);
    achievements->unlock(0);
    EXPECT_TRUE(store.m_calls.empty());

    char16_t key[aprAchievementManager::c_nameKeySize];
    // The key is the name in upper case between a fixed prefix and suffix.
    ASSERT_TRUE(achievements->getNameKey("firstSkill", key, aprAchievementManager::c_nameKeySize));
    EXPECT_EQ(std::u16string(key), u"#SERVICECONFIG_ACH_FIRSTSKILL_NAME");
    // With 200 letters the key doesn't fit. It is cut to the buffer size less one for the
    // terminator, and the call still answers true.
    const std::string longName(200, 'a');
    ASSERT_TRUE(achievements->getNameKey(longName.c_str(), key, aprAchievementManager::c_nameKeySize));
    EXPECT_EQ(std::u16string(key).size(), aprAchievementManager::c_nameKeySize - 1);
    // A key that is too long is only cut, so the false here comes from the null name and not from
    // the small size.
    EXPECT_FALSE(achievements->getNameKey(nullptr, key, 10));
    destroyManagers();
}

TEST(aprProfileManagerPCTest, SteamLibraryProfileServesTheManagers)
{
    // Declared first so that the scratch folder is in place before the environment is made and is
    // removed only after it has gone.
    appScratchDocuments documents;
    // The file layer is shared by the whole process. It is started only if it isn't running, and
    // stopped at the end only in that case, so other tests find it as it was.
    const bool startFiles = !uioUtilityFileIO::getInstance().isStarted();
    if (startFiles)
    {
        ASSERT_EQ(uioUtilityFileIO::getInstance().start(), 0);
    }
    Platform::plSetLibraryFolder(OMBRAL_GAME_LIBRARY_FOLDER);
    amaEnvironmentPC* environment = amaEnvironmentPC::s_create();
    ASSERT_NE(environment, nullptr);
    // The region settings are built in memory as regionConfigRoot, regionConfigPC, region. The
    // text "PIS" selects the Steam variant, which the cast of the statistics manager below
    // confirms, and it is applied before the profile library is loaded.
    CommonCore::tvXmlDocument document{CommonCore::tvFileName("regionconfig.xml")};
    auto* root = new CommonCore::tvXmlElement("regionConfigRoot");
    auto* section = new CommonCore::tvXmlElement("regionConfigPC");
    auto* region = new CommonCore::tvXmlElement("region");
    region->addText("PIS");
    document.appendChild(root);
    root->appendChild(section);
    section->appendChild(region);
    ASSERT_TRUE(environment->applyRegionConfig(&document));
    environment->loadProfileAPI();
    ASSERT_NE(environment->getProfile(), nullptr);

    aprProfileManagerPC* profiles = aprProfileManagerPC::s_create();
    ASSERT_TRUE(profiles->createActiveProfile());
    // The name and the ready answer equal the defaults without a store, so it is the getProfile
    // check above that shows the library was loaded.
    EXPECT_EQ(std::u16string(profiles->getActiveProfile()->getUserName()), u"PC User");
    EXPECT_TRUE(profiles->getActiveProfile()->isStoreReady(0, 0, 0));
    aprStatsManager* stats = aprStatsManagerPC::s_create();
    aprAchievementManager* achievements = aprAchievementManagerPC::s_create();
    EXPECT_NE(dynamic_cast<aprStatsManagerPIS*>(stats), nullptr);
    EXPECT_TRUE(achievements->initialise());
    achievements->update(clockAt(1.0));
    stats->sendUsageRecord();
    // The managers reach the store through the environment, so they end before it does.
    destroyManagers();

    amaEnvironmentPC::s_destroy();
    Platform::plSetLibraryFolder(nullptr);
    if (startFiles)
        uioUtilityFileIO::getInstance().stop();
}
