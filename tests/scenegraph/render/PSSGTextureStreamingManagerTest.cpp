/*
 * Drives the texture streaming manager against a fake loader, so that a test decides when a
 * request finishes and whether it brings data. A reported use gives an entry its priority and
 * queues it; an update then starts loads within the budget and the limits of the mode, and later
 * updates carry the entry on to resident or failed. Resident entries sit in one list per priority,
 * from which memory is taken back by marking entries for release. Finishing a request changes no
 * state by itself: the next update has to pick it up. The last test does the same with reporting
 * threads running beside the updates.
 */
#include "scenegraph/render/PSSGTextureStreamingManager.h"

#include "tests/scenegraph/render/PSSGTextureStreamingTestSupport.h"

#include "scenegraph/render/PSSGTextureStreaming.h"

#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace TextureStreamingTest;
using State = PTextureStreaming::EState;

// The 64-bit type is needed: the budget cases go up to 2060 of these, which is 2160066560 and past
// the range of a 32-bit int.
constexpr int64_t c_megabyte = int64_t(1) << 20;

class PSSGTextureStreamingManagerTest : public TextureFixture
{
protected:
    void SetUp() override
    {
        TextureFixture::SetUp();
        // This has to come before a test makes a streamed texture: setStreaming takes no manager,
        // and the entry it makes belongs to the installed one.
        PTextureStreamingManager::s_install(&m_manager);
        m_manager.setLoader(&m_loader);
    }
    void TearDown() override
    {
        // The textures (and their entries) go before the manager.
        TextureFixture::TearDown();
        // The manager is a member of the fixture, so its counters can still be read once it is no
        // longer installed. With the textures gone each must be back at zero; a remainder means
        // that some path added bytes it did not take off again.
        PTextureStreamingManager::s_install(nullptr);
        EXPECT_EQ(0u, m_manager.getEntryCount());
        EXPECT_EQ(0, m_manager.getMemoryInUse());
        EXPECT_EQ(0, m_manager.getMemoryBeingReleased());
        EXPECT_TRUE(m_loader.m_live.empty()) << "requests leaked";
    }

    // A streamed texture of the given variant sizes, clean as the back end
    // leaves it.
    PTexture* streamed(const char* name, uint32_t normal = 1000, uint32_t high = 2000, uint32_t ultra = 0)
    {
        PTexture* texture = make<PTexture>(name);
        texture->setVariantSizes(normal, high, ultra);
        EXPECT_EQ(PE_RESULT_NO_ERROR, texture->setStreaming(true));
        texture->PRenderDeviceBound::clearDirty(0xFF);
        return texture;
    }
    // Dereferences the item directly, so the texture must have streaming switched on.
    static PTextureStreaming& entry(PTexture* texture) { return *texture->getStreamingItem(); }

    void use(PTexture* texture, int64_t frame, float distanceSquared)
    {
        entry(texture).reportUse(frame, m_camera, distanceSquared);
    }
    void update(int64_t frame) { m_manager.update(frame, m_camera); }
    // Updates with every request finished until nothing is pending.
    void settle(int64_t& frame)
    {
        // The limit of 16 rounds turns a request that never completes into a failed expectation in
        // the caller instead of an endless loop. The frame is advanced by reference, so the caller
        // goes on with a number no update has used yet.
        for (int32_t i = 0; i < 16 && m_manager.getPendingCount() > 0; ++i)
        {
            // Requests finish before the update, because the update is what notices them; the
            // other way round each round would lag one step behind.
            m_loader.finishAll();
            update(frame++);
        }
    }
    // Used at distanceSquared in frame and streamed in.
    void makeResident(PTexture* texture, int64_t& frame, float distanceSquared)
    {
        use(texture, frame, distanceSquared);
        update(frame++);
        settle(frame);
        // A fatal assertion leaves only this helper, so after a failure here the calling test
        // still runs on with a texture that is not resident.
        ASSERT_EQ(State::c_resident, entry(texture).getState()) << texture->getName();
    }

    PTextureStreamingManager m_manager;
    FakeLoader m_loader;
    // Goes into both uses and updates. Moving it between updates changes the estimated distance of
    // entries for which no new use is reported.
    float m_camera[3] = {0.0f, 0.0f, 0.0f};
};

TEST(PSSGTextureStreamingRules, BandsAndSizesPerQualityLevel)
{
    // The limits are the squares of 600, 2000 and 6000 units, and each limit still belongs to the
    // nearer band. The value past the last one is 36000004 because floats of that size are 4
    // apart, so 36000001 would round back to 36000000 and land in band 1.
    const struct
    {
        float m_distanceSquared;
        uint8_t m_band;
    } bands[] = {{0.0f, 3},       {360000.0f, 3}, {360001.0f, 2},   {4000000.0f, 2},
                 {4000001.0f, 1}, {36e6f, 1},     {36000004.0f, 0}, {PTextureStreaming::c_farAway, 0}};
    for (const auto& c : bands)
        EXPECT_EQ(c.m_band, PTextureStreamingManager::s_band(c.m_distanceSquared)) << c.m_distanceSquared;
    EXPECT_EQ(0u, PTextureStreamingManager::s_sizeForQuality(nullptr, 2));
}

TEST_F(PSSGTextureStreamingManagerTest, SizePerQualityLevelFallsBackToHigh)
{
    PTexture* withUltra = streamed("withUltra", 100, 200, 300);
    PTexture* withoutUltra = streamed("withoutUltra", 100, 200, 0);
    // Levels 0 and 1 both take the normal size, level 2 the high one and level 3 the ultra one. An
    // ultra size of 0 means there is no such variant, so level 3 then gives 200, the high size.
    const uint32_t expected[2][4] = {{100, 100, 200, 300}, {100, 100, 200, 200}};
    for (int32_t level = 0; level < 4; ++level)
    {
        EXPECT_EQ(expected[0][level], PTextureStreamingManager::s_sizeForQuality(withUltra, level)) << level;
        EXPECT_EQ(expected[1][level], PTextureStreamingManager::s_sizeForQuality(withoutUltra, level)) << level;
    }
}

TEST_F(PSSGTextureStreamingManagerTest, StreamedTextureGoesUpAndDownItsBands)
{
    PTexture* texture = streamed("rock");
    PTextureStreaming& item = entry(texture);
    EXPECT_EQ(&item.getManager(), &m_manager);
    EXPECT_EQ(State::c_reduced, item.getState());

    // Near: queued for sorting at priority 3, loaded by the next update.
    use(texture, 10, 250000.0f);
    EXPECT_EQ(3, item.getPriority());
    EXPECT_EQ(1u, m_manager.getSortListCount());
    update(10);
    EXPECT_EQ(State::c_loading, item.getState());
    // The bytes count from the moment the load starts, not when the data arrives, so loads in
    // flight already use up budget. 1000 is the normal size, which the manager's starting quality
    // level selects.
    EXPECT_EQ(1000, m_manager.getMemoryInUse());
    update(11);
    EXPECT_EQ(State::c_loading, item.getState()) << "the request is still in flight";
    m_loader.finishAll();
    update(12);
    EXPECT_EQ(State::c_resident, item.getState());
    ASSERT_EQ(1u, m_manager.getPriorityListCount(3));
    EXPECT_NE(nullptr, texture->getPlatformData());
    EXPECT_FALSE(item.isPending());

    // The camera leaves: 5000 units away the estimate falls in band 1, 7000
    // units away in band 0.
    m_camera[0] = 5000.0f;
    // The last use was 500 units from a camera at the origin. After a move of 5000 the texture is
    // 4500 to 5500 units away, inside band 1 (2000 to 6000); after 7000 it is at least 6500 away,
    // in band 0. No use is reported here, so the update alone has to lower the priority.
    update(20);
    EXPECT_EQ(1, item.getPriority());
    EXPECT_EQ(1u, m_manager.getPriorityListCount(1));
    m_camera[0] = 7000.0f;
    update(21);
    EXPECT_EQ(0, item.getPriority());
    EXPECT_EQ(1u, m_manager.getPriorityListCount(0));
    EXPECT_EQ(State::c_resident, item.getState()) << "without a budget nothing is released";

    // And back: a close use raises it at once.
    use(texture, 22, 100.0f);
    // Checked without an update in between: the use itself moves the resident entry to its new
    // list, while going down was left to the updates.
    EXPECT_EQ(3, item.getPriority());
    EXPECT_EQ(1u, m_manager.getPriorityListCount(3));
    EXPECT_EQ(0u, m_manager.getSortListCount()) << "a resident entry is not sorted again";
}

// The distance bands only give 0 to 3, so priority 4 has to be set by hand. Once the uses stop it
// must not stick, but drop to what the nearest distance gives: 500 units is band 3, 5000 units
// band 1.
TEST_F(PSSGTextureStreamingManagerTest, PriorityFourFallsToTheBandOfItsNearestUse)
{
    const struct
    {
        float m_distanceSquared;
        uint8_t m_priority;
    } cases[] = {{250000.0f, 3}, {25000000.0f, 1}};
    int64_t frame = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_distanceSquared);
        PTexture* texture = streamed(c.m_distanceSquared < 1e6f ? "near" : "far");
        makeResident(texture, frame, c.m_distanceSquared);
        EXPECT_TRUE(entry(texture).setPriority(4));
        EXPECT_EQ(1u, m_manager.getPriorityListCount(4));
        // Skips some frames without a use, so that the entry no longer counts as recently used
        // when the update looks at it.
        frame += 5;
        update(frame++);
        EXPECT_EQ(c.m_priority, entry(texture).getPriority());
        EXPECT_EQ(0u, m_manager.getPriorityListCount(4));
    }
}

TEST_F(PSSGTextureStreamingManagerTest, UseBeyondTheReferenceDistanceChangesNothing)
{
    PTexture* texture = streamed("distant");
    // This is about 12250 units, beyond the default reference distance. The use is dropped
    // entirely: the last use stays at -1, the value of an entry never used, and nothing is queued.
    use(texture, 5, 1.5e8f);
    EXPECT_EQ(0, entry(texture).getPriority());
    EXPECT_EQ(-1, entry(texture).getLastUse());
    EXPECT_EQ(0u, m_manager.getSortListCount());

    // Without a reference distance every use counts.
    m_manager.setReferenceDistanceSquared(0.0f);
    use(texture, 5, 1.5e8f);
    EXPECT_EQ(5, entry(texture).getLastUse());
    EXPECT_EQ(1u, m_manager.getSortListCount());
}

// 1e6 is 1000 units and falls in band 2; 1e5 is about 316 units and falls in band 3. The 25
// textures exceed the normal limit of 20 by five, while unlimited mode starts all 25 of the top
// band and none of the band below.
TEST_F(PSSGTextureStreamingManagerTest, LoadLimitsPerMode)
{
    const struct
    {
        const char* m_name;
        bool m_unlimited;
        float m_distanceSquared;
        int32_t m_starts;
    } cases[] = {
        {"normal: 20 per update", false, 1e6f, 20},
        {"unlimited ignores priority 2", true, 1e6f, 0},
        {"unlimited loads every priority 3", true, 1e5f, 25},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // Replacing the database destroys the textures of the case before, so their entries cannot
        // take part in this one. Manager and loader live on, which is why the start count is reset
        // and the mode set each time.
        m_database = std::make_unique<PDatabase>("scene.pssg", "scene.pssg");
        m_loader.m_starts = 0;
        if (c.m_unlimited)
            m_manager.setUnlimitedMode();
        else
            m_manager.setNormalMode();
        for (int32_t i = 0; i < 25; ++i)
            use(streamed(("t" + std::to_string(i)).c_str()), 1, c.m_distanceSquared);
        update(1);
        EXPECT_EQ(c.m_starts, m_loader.m_starts);
        // The first entry that found no load is the demand left.
        const int64_t unmet = c.m_starts == 20 ? 1000 : 0;
        // Five textures stay without a load, but only the 21st is counted: the demand is 1000
        // bytes, not 5000.
        EXPECT_EQ(unmet, m_manager.getUnmetDemand(2));
        m_loader.finishAll();
    }
}

TEST_F(PSSGTextureStreamingManagerTest, BudgetMakesRoomFromOlderLowerEntries)
{
    m_manager.setBudget(1); // 1 MiB: room for one texture of 600000 bytes
    PTexture* old = streamed("old", 600000);
    PTexture* wanted = streamed("wanted", 600000);
    int64_t frame = 1;
    makeResident(old, frame, 25e6f); // priority 1
    EXPECT_EQ(600000, m_manager.getMemoryInUse());

    // The jump makes the old entry's last use several frames older than the use reported next; it
    // also has the lower priority, 1 against 3.
    frame = 10;
    use(wanted, frame, 100.0f);
    update(frame++);
    // The old entry gives its memory back; the wanted one waits for it.
    EXPECT_TRUE(entry(old).hasReleaseMark());
    // Both textures would need 1200000 bytes and the budget is 1048576. Marking does not free
    // anything yet, so the load cannot start in the same update and its full size is reported as
    // unmet.
    EXPECT_EQ(600000, m_manager.getMemoryBeingReleased());
    EXPECT_EQ(600000, m_manager.getUnmetDemand(3));
    EXPECT_EQ(State::c_reduced, entry(wanted).getState());

    // The release has to run through its steps before the load can start, hence several rounds.
    // Unlike settle, this loop reports the use again each time, so the wanted texture stays a
    // current candidate.
    for (int32_t i = 0; i < 6; ++i)
    {
        use(wanted, frame, 100.0f);
        m_loader.finishAll();
        update(frame++);
    }
    EXPECT_EQ(State::c_reduced, entry(old).getState());
    EXPECT_EQ(nullptr, old->getPlatformData());
    EXPECT_EQ(State::c_resident, entry(wanted).getState());
    EXPECT_EQ(600000, m_manager.getMemoryInUse());
    EXPECT_EQ(0, m_manager.getMemoryBeingReleased());
}

TEST_F(PSSGTextureStreamingManagerTest, RecentEntryOfTheSamePriorityKeepsItsMemory)
{
    m_manager.setBudget(1);
    PTexture* keeper = streamed("keeper", 600000);
    PTexture* wanted = streamed("wanted", 600000);
    int64_t frame = 1;
    makeResident(keeper, frame, 1e6f); // priority 2
    // Used in the same frame and at the same distance as the wanted texture, the keeper is neither
    // older nor lower. Without this rule two equal textures could keep evicting each other.
    use(keeper, frame, 1e6f);
    use(wanted, frame, 1e6f);
    update(frame);
    EXPECT_FALSE(entry(keeper).hasReleaseMark());
    EXPECT_EQ(State::c_reduced, entry(wanted).getState());
    EXPECT_EQ(600000, m_manager.getUnmetDemand(2));
}

TEST_F(PSSGTextureStreamingManagerTest, ReleaseMarkCountsUntilALoadIsAskedFor)
{
    PTexture* texture = streamed("marked");
    PTextureStreaming& item = entry(texture);
    int64_t frame = 1;
    makeResident(texture, frame, 100.0f);
    item.markForRelease();
    settle(frame);
    ASSERT_EQ(State::c_reduced, item.getState());

    // The entry is already reduced and holds no streamed data, yet a mark still counts its 1000
    // bytes. Marking twice must not add them twice, because the mark is taken off only once.
    item.markForRelease();
    item.markForRelease();
    EXPECT_EQ(1000, m_manager.getMemoryBeingReleased()) << "marked once";
    item.requestLoad();
    EXPECT_FALSE(item.hasReleaseMark());
    EXPECT_EQ(0, m_manager.getMemoryBeingReleased());
    EXPECT_EQ(State::c_loadRequested, item.getState());
    // Memory counts as in use from the load request on, before the loader has been asked to start.
    EXPECT_EQ(1000, m_manager.getMemoryInUse());
    settle(frame);
    EXPECT_EQ(State::c_resident, item.getState());
}

TEST_F(PSSGTextureStreamingManagerTest, OverBudgetReleaseSparesRecentPriorityFour)
{
    PTexture* low = streamed("low", 600000);
    PTexture* recent = streamed("recent", 600000);
    PTexture* stale = streamed("stale", 600000);
    int64_t frame = 1;
    makeResident(low, frame, 25e6f);
    makeResident(stale, frame, 100.0f);
    makeResident(recent, frame, 100.0f);
    entry(stale).setPriority(4);
    entry(recent).setPriority(4);

    // The three load without a budget and hold 1800000 bytes. Under 1048576 one release is not
    // enough, since 1200000 would remain, so two must go. The low entry goes, and of the two at
    // priority 4 the one used in this frame stays.
    m_manager.setBudget(1);
    frame += 10;
    use(recent, frame, 100.0f);
    update(frame);
    EXPECT_TRUE(entry(low).hasReleaseMark());
    EXPECT_TRUE(entry(stale).hasReleaseMark());
    EXPECT_FALSE(entry(recent).hasReleaseMark());
    // Marked memory stays in use until its release is through, so only the difference, 1800000 -
    // 1200000 = 600000, can be held against the budget here.
    EXPECT_LE(m_manager.getMemoryInUse() - m_manager.getMemoryBeingReleased(), m_manager.getBudget());
}

TEST_F(PSSGTextureStreamingManagerTest, BudgetFromMemory)
{
    const struct
    {
        const char* m_name;
        int32_t m_quality;
        int64_t m_total;
        int32_t m_setMegabytes;
        int64_t m_budget;
    } cases[] = {
        {"100 MB at level 2 keeps the minimum", 2, 100 * c_megabyte, 0, 250 * c_megabyte},
        {"100 MB at level 0 less 10 %", 0, 100 * c_megabyte, 0, 90 * c_megabyte},
        {"2000 MB at level 3", 3, 2000 * c_megabyte, 0, 1800 * c_megabyte},
        {"a set budget wins", 2, 2000 * c_megabyte, 64, 64 * c_megabyte},
        {"nothing left is not unlimited", 0, 0, 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        m_manager.setQualityLevel(c.m_quality);
        // Zero means that no budget is set, which lets the one worked out from memory apply. It
        // also clears the 64 that the case before the last one sets.
        m_manager.setBudget(c.m_setMegabytes);
        // Six other consumers each take 10 MB of the total.
        PTextureStreamingMemoryStats stats{c.m_total + 60 * c_megabyte, {}};
        // The 60 MB taken here were added to the total above, so a case's total is what the
        // consumers leave over. For 100 MB, 160 - 60 = 100, less 10 % gives 90; level 2 raises
        // that to its minimum of 250.
        for (int64_t& used : stats.m_otherConsumers)
            used = 10 * c_megabyte;
        // The total drops to zero while the consumers keep their 60 MB, so what is left is
        // negative. The budget must then become 1 byte, as 0 would read as no limit.
        if (c.m_total == 0)
            stats.m_total = 0;
        m_manager.setBudgetFromMemory(stats);
        EXPECT_EQ(c.m_budget, m_manager.getBudget());
    }
}

TEST_F(PSSGTextureStreamingManagerTest, UseCountHoldsLoadedAndReleaseRequested)
{
    PTexture* texture = streamed("held");
    PTextureStreaming& item = entry(texture);
    // Data arrives but is not ready, which holds the entry in c_loaded long enough to look at it;
    // with ready data it could pass straight through.
    m_loader.m_readyData = false;
    use(texture, 1, 100.0f);
    update(1);
    m_loader.finishAll();
    item.addRef();
    update(2);
    EXPECT_EQ(State::c_loaded, item.getState());
    EXPECT_EQ(1, m_loader.m_finishes);
    static_cast<FakePlatformData*>(texture->getPlatformData())->m_ready = true;
    update(3);
    EXPECT_EQ(State::c_loaded, item.getState()) << "in use";
    item.release(); // the last user: the texture still owns the entry
    update(4);
    EXPECT_EQ(State::c_resident, item.getState());

    // Giving it back: the held request is cancelled first, then the loader
    // releases the data, which waits for the user.
    item.addRef();
    item.markForRelease();
    EXPECT_EQ(1000, m_manager.getMemoryBeingReleased());
    EXPECT_EQ(0, item.getPriority());
    EXPECT_EQ(PTextureStreaming::c_farAway, item.getNearestDistanceSquared());
    // Steps the entry by hand instead of updating, so that each state of the release can be seen.
    // The first step cancels the held request, the next two reach the loader's release, and from
    // there it waits until the use count is given back.
    item.step();
    EXPECT_EQ(State::c_releasing, item.getState());
    EXPECT_EQ(1, m_loader.m_cancels);
    item.step();
    item.step();
    EXPECT_EQ(State::c_releaseRequested, item.getState());
    EXPECT_EQ(1, m_loader.m_releases);
    item.step();
    EXPECT_EQ(State::c_releaseRequested, item.getState()) << "in use";
    item.release();
    item.step();
    EXPECT_EQ(State::c_reduced, item.getState());
    EXPECT_FALSE(item.hasReleaseMark());
    EXPECT_EQ(0, m_manager.getMemoryInUse());
    EXPECT_EQ(0, m_manager.getMemoryBeingReleased());
}

TEST_F(PSSGTextureStreamingManagerTest, FailedLoadsEndInFailedAndMayTryAgain)
{
    const struct
    {
        const char* m_name;
        bool m_refuse;
        bool m_nothingComes;
        bool m_dataFails;
    } cases[] = {
        {"loader refuses", true, false, false},
        {"nothing came", false, true, false},
        {"device data failed", false, false, true},
    };
    int64_t frame = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        m_loader.m_refuse = c.m_refuse;
        m_loader.m_nothingComes = c.m_nothingComes;
        // Only the third case needs data that is not ready, because its failure has to strike
        // after the data has arrived. The first two fail before there is any data.
        m_loader.m_readyData = !c.m_dataFails;
        PTexture* texture = streamed(c.m_name);
        use(texture, frame, 100.0f);
        update(frame++);
        m_loader.finishAll();
        update(frame++);
        // The platform data exists only once the update above has taken over the finished request,
        // so the failure cannot be set earlier. One more update then notices it.
        if (c.m_dataFails)
        {
            static_cast<FakePlatformData*>(texture->getPlatformData())->m_failed = true;
            update(frame++);
        }
        EXPECT_EQ(State::c_failed, entry(texture).getState());
        EXPECT_EQ(nullptr, texture->getPlatformData());
        EXPECT_EQ(0, m_manager.getMemoryInUse());
        // A failed entry may stay pending for one more update; after that it must have left the
        // work list, or it would be stepped forever.
        update(frame++);
        EXPECT_FALSE(entry(texture).isPending());

        // A change to the texture is what leads out of c_failed: back in c_reduced the entry can
        // be asked to load again.
        entry(texture).notifyTextureChanged();
        EXPECT_EQ(State::c_reduced, entry(texture).getState());
    }
}

TEST_F(PSSGTextureStreamingManagerTest, ChangedTextureGivesItsStreamedDataBack)
{
    PTexture* texture = streamed("edited");
    int64_t frame = 1;
    makeResident(texture, frame, 100.0f);
    texture->setHasProxy(true); // a change while a proxy stands in
    // A resident entry is not reset at once as a failed one is. It still holds data, so it is
    // marked and goes through the normal release.
    EXPECT_TRUE(entry(texture).hasReleaseMark());
    settle(frame);
    EXPECT_EQ(State::c_reduced, entry(texture).getState());
}

TEST_F(PSSGTextureStreamingManagerTest, QualityChangeReloadsEveryEntryAtTheNewSize)
{
    m_manager.setQualityLevel(2);
    PTexture* withUltra = streamed("withUltra", 1000, 2000, 3000);
    PTexture* withoutUltra = streamed("withoutUltra", 1000, 2000, 0);
    int64_t frame = 1;
    makeResident(withUltra, frame, 100.0f);
    makeResident(withoutUltra, frame, 100.0f);
    // Level 2 takes the high size of both, 2000 + 2000. At level 3 they need 3000 + 2000 = 5000,
    // as the second has no ultra size. That one is released and loaded again too, although its
    // size stays the same.
    EXPECT_EQ(4000, m_manager.getMemoryInUse());

    m_manager.setQualityLevel(3);
    EXPECT_EQ(3, PTextureStreamingManager::s_getTextureQualityLevel());
    EXPECT_TRUE(m_manager.isRefreshInProgress());
    EXPECT_TRUE(entry(withUltra).hasReleaseMark());
    EXPECT_TRUE(entry(withoutUltra).hasReleaseMark());
    EXPECT_FALSE(m_manager.isAllResident()) << "not during a refresh";
    // No use is reported from here on, so the refresh itself has to ask for the new loads after
    // the releases.
    settle(frame);
    EXPECT_FALSE(m_manager.isRefreshInProgress());
    EXPECT_EQ(State::c_resident, entry(withUltra).getState());
    EXPECT_EQ(3000u, entry(withUltra).getSize());
    EXPECT_EQ(2000u, entry(withoutUltra).getSize());
    EXPECT_EQ(3, m_loader.m_lastQuality);
    EXPECT_EQ(5000, m_manager.getMemoryInUse());
}

TEST_F(PSSGTextureStreamingManagerTest, SuspendingKeepsPriorities)
{
    PTexture* nearTexture = streamed("near");
    PTexture* farTexture = streamed("far");
    int64_t frame = 1;
    makeResident(nearTexture, frame, 100.0f);
    makeResident(farTexture, frame, 25e6f);
    m_manager.setSuspended(true);
    // Suspending empties the lists but leaves each entry its priority, and that is what puts it
    // back into the right list on resuming.
    for (uint8_t priority = 0; priority < PTextureStreaming::c_priorityCount; ++priority)
        EXPECT_EQ(0u, m_manager.getPriorityListCount(priority));
    m_manager.setSuspended(false);
    EXPECT_EQ(3, entry(nearTexture).getPriority());
    EXPECT_EQ(1u, m_manager.getPriorityListCount(3));
    EXPECT_EQ(1u, m_manager.getPriorityListCount(1));
}

TEST_F(PSSGTextureStreamingManagerTest, AllResidentAfterRequestsComplete)
{
    PTexture* a = streamed("a");
    streamed("b");
    PTexture* excluded = streamed("excluded");
    entry(excluded).setExcluded(true);
    // More than a query: with no use and no update so far, this call starts the two loads itself.
    // The next call takes in the finished requests but still answers for the state it found, and
    // only the third sees everything resident.
    EXPECT_FALSE(m_manager.isAllResident());
    EXPECT_EQ(2, m_loader.m_starts) << "an excluded texture is left alone";
    m_loader.finishAll();
    EXPECT_FALSE(m_manager.isAllResident()) << "resident only after this look";
    EXPECT_TRUE(m_manager.isAllResident());

    PTextureStreamingStatistics statistics;
    use(a, 7, 100.0f);
    m_manager.getStatistics(7, statistics);
    // Texture a was used in frame 7 at 10 units, so its bytes count under priority 3. Texture b
    // was never used and counts under priority 0; the excluded one holds no memory and adds
    // nothing.
    EXPECT_EQ(1000, statistics.m_usedThisFrame[3]);
    EXPECT_EQ(1000, statistics.m_notUsed[0]);
    EXPECT_EQ(2000, m_manager.getMemoryInUse());
}

TEST_F(PSSGTextureStreamingManagerTest, ArrayTextureStreamsEverySlice)
{
    PArrayTexture* array = make<PArrayTexture>("array");
    ASSERT_EQ(PE_RESULT_NO_ERROR, array->setSizeAndFormatArray(2, 4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1));
    PTexture* slices[2] = {make<PTexture>("slice0"), make<PTexture>("slice1")};
    for (uint32_t i = 0; i < 2; ++i)
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR,
                  slices[i]->setSizeAndFormat(4, 4, PTexture::PE_TEXEL_FORMAT_R8G8B8A8_UNORM, 1, false));
        slices[i]->setVariantSizes(500, 500, 0);
        ASSERT_EQ(PE_RESULT_NO_ERROR, array->setSlice(i, slices[i]));
    }
    // Only the array is streamed, not its slices. Its single entry loads both in one request and
    // counts their sizes together, 500 + 500 = 1000.
    ASSERT_EQ(PE_RESULT_NO_ERROR, array->setStreaming(true));
    array->PRenderDeviceBound::clearDirty(0xFF);
    int64_t frame = 1;
    makeResident(array, frame, 100.0f);
    EXPECT_EQ(2u, m_loader.m_lastCount);
    EXPECT_NE(nullptr, slices[0]->getPlatformData());
    EXPECT_NE(nullptr, slices[1]->getPlatformData());
    EXPECT_EQ(1000, m_manager.getMemoryInUse());
}

TEST_F(PSSGTextureStreamingManagerTest, TextureDestroyedInFlightLeavesNothingBehind)
{
    PTexture* loading = streamed("loading");
    PTexture* marked = streamed("marked");
    use(loading, 1, 100.0f);
    use(marked, 1, 100.0f);
    update(1);
    // This one is in flight and marked at once, so its destruction has to correct both the memory
    // in use and the memory being released.
    entry(marked).markForRelease();
    EXPECT_EQ(2u, m_manager.getEntryCount());
    delete loading;
    delete marked;
    EXPECT_EQ(2, m_loader.m_cancels) << "requests in flight are stopped before they go";
    // TearDown checks the counters and the requests.
}

TEST_F(PSSGTextureStreamingManagerTest, UsesReportedDuringUpdatesKeepTheCountsTrue)
{
    // Renderer threads report uses while the frame update loads, evicts and
    // releases under a tight budget; afterwards every counter must still
    // match the entries.
    constexpr int32_t c_textures = 40;
    constexpr int64_t c_frames = 150;
    m_manager.setBudget(1);
    // Lets requests finish by themselves after two polls, since nothing calls finishAll while the
    // threads run.
    m_loader.m_pollsToFinish = 2;
    std::vector<PTexture*> textures;
    for (int32_t i = 0; i < c_textures; ++i)
        textures.push_back(streamed(("t" + std::to_string(i)).c_str(), 100000));
    std::atomic<int64_t> currentFrame{0};
    // Passes the reporters finished in the current frame: each frame's
    // update starts after both reported once, and runs while they go on.
    std::atomic<int32_t> passes{0};
    auto reporter = [&](int32_t offset)
    {
        for (int64_t frame = currentFrame.load(); frame < c_frames; frame = currentFrame.load())
        {
            // Steps by two from offset 0 or 1, so each texture is reported by one thread only. The
            // contention under test is between the reporters and the update, and inside the
            // manager that they share.
            for (int32_t i = offset; i < c_textures; i += 2)
            {
                // Each texture drifts through every band as the frames go.
                const float distance = float((i * 7 + frame * 13) % 80) * 100.0f;
                // Distances run from 0 to 7900 units. Texture 0 is at 0 in frame 0 (band 3), at
                // 1300 in frame 1 (band 2), at 2600 in frame 2 (band 1) and at 6500 in frame 5
                // (band 0).
                entry(textures[size_t(i)]).reportUse(frame, m_camera, distance * distance);
            }
            if (frame == currentFrame.load())
                passes.fetch_add(1);
        }
    };
    std::thread first(reporter, 0);
    std::thread second(reporter, 1);
    for (int64_t frame = 0; frame < c_frames; ++frame)
    {
        passes.store(0);
        currentFrame.store(frame);
        while (passes.load() < 2)
            std::this_thread::yield();
        update(frame);
    }
    // Ends the loops of the reporters; without it the joins below would never return.
    currentFrame.store(c_frames);
    first.join();
    second.join();

    int64_t frame = c_frames;
    // Runs after the joins, so no use can come in any more and the counters stand still while they
    // are compared.
    settle(frame);
    int64_t inUse = 0;
    int64_t releasing = 0;
    uint32_t resident = 0;
    for (PTexture* texture : textures)
    {
        const PTextureStreaming& item = entry(texture);
        const State state = item.getState();
        // Relies on the order of the states: those from c_loadRequested to c_releaseRequested hold
        // memory, while c_reduced and c_failed lie outside the range.
        if (state >= State::c_loadRequested && state <= State::c_releaseRequested)
            inUse += item.getSize();
        if (item.hasReleaseMark())
            releasing += item.getSize();
        if (state == State::c_resident)
        {
            ++resident;
            EXPECT_TRUE(item.isInPriorityList());
        }
    }
    EXPECT_EQ(inUse, m_manager.getMemoryInUse());
    EXPECT_EQ(releasing, m_manager.getMemoryBeingReleased());
    EXPECT_LE(inUse - releasing, m_manager.getBudget());
    uint32_t listed = 0;
    for (uint8_t priority = 0; priority < PTextureStreaming::c_priorityCount; ++priority)
        listed += m_manager.getPriorityListCount(priority);
    // Equality works both ways: each resident entry is in a list, and no entry in another state
    // was left behind in one.
    EXPECT_EQ(resident, listed);
    // The budget holds ten textures of 100000 bytes, so more than ten starts show that loads went
    // on after it was first filled.
    EXPECT_GT(m_loader.m_starts, c_textures / 4) << "the budget let loads through";
}

} // namespace
