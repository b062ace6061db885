// Levels through the level manager: identifiers, the current, secondary and
// pending roles, locks that keep a level alive across threads, the game
// context.
#include "engine/world/worldgame/wgaLevel.h"

#include "engine/world/worldgame/wgaLevelManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Tarvel;

namespace
{
class CountedLevel : public wgaLevel
{
public:
    explicit CountedLevel(std::atomic<int32_t>* deletions) : wgaLevel("counted"), m_deletions(deletions) {}
    ~CountedLevel() override { m_deletions->fetch_add(1); }

private:
    std::atomic<int32_t>* m_deletions;
};

class wgaLevelTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        wgaLevelManager::s_destroyAllLevels();
        EXPECT_EQ(0u, wgaLevelManager::s_getCurrentLevelId());
    }
};

TEST_F(wgaLevelTest, RolesFollowRegisteredLevelsAndClearWhenTheyGo)
{
    const uint32_t first = wgaLevelManager::s_createLevel("first", 63);
    const uint32_t second = wgaLevelManager::s_createLevel("second", 63);
    ASSERT_NE(0u, first);
    ASSERT_NE(first, second);
    EXPECT_EQ(0, wgaLevelManager::s_getLoadingState());

    EXPECT_TRUE(wgaLevelManager::s_setPendingLevelId(first));
    EXPECT_EQ(1, wgaLevelManager::s_getLoadingState());
    EXPECT_TRUE(wgaLevelManager::s_makeCurrent(first));
    EXPECT_EQ(0u, wgaLevelManager::s_getPendingLevelId()) << "the pending level became current";
    EXPECT_EQ(2, wgaLevelManager::s_getLoadingState());
    EXPECT_TRUE(wgaLevelManager::s_setSecondaryLevelId(second));

    // Unknown identifiers are refused and change nothing.
    EXPECT_FALSE(wgaLevelManager::s_makeCurrent(second + 100));
    EXPECT_FALSE(wgaLevelManager::s_setSecondaryLevelId(second + 100));
    EXPECT_EQ(first, wgaLevelManager::s_getCurrentLevelId());

    {
        wgaLevelLock lock(first);
        ASSERT_NE(nullptr, lock.getLevel());
        EXPECT_STREQ("first", lock.getLevel()->getName());
        EXPECT_EQ(first, lock.getLevel()->getId());
    }
    EXPECT_TRUE(wgaLevelManager::s_destroyLevel(first));
    EXPECT_EQ(0u, wgaLevelManager::s_getCurrentLevelId());
    EXPECT_EQ(second, wgaLevelManager::s_getSecondaryLevelId());
    EXPECT_FALSE(wgaLevelManager::s_destroyLevel(first));
    wgaLevelLock stale(first);
    EXPECT_EQ(nullptr, stale.getLevel()) << "a stale identifier finds no level";
    EXPECT_EQ(0u, wgaLevelManager::s_addLevel(nullptr));
}

// A level destroyed while another thread holds its lock lives until the
// lock ends.
TEST_F(wgaLevelTest, DestructionWaitsForLocksHeldOnOtherThreads)
{
    std::atomic<int32_t> deletions{0};
    const uint32_t id = wgaLevelManager::s_addLevel(new CountedLevel(&deletions));
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    std::atomic<bool> sawDeletion{false};
    std::thread holder(
        [&]
        {
            wgaLevelLock lock(id);
            locked = true;
            while (!release.load())
                std::this_thread::yield();
            // Still ours to read while the lock is held.
            sawDeletion = deletions.load() != 0 || lock.getLevel()->getId() != id;
        });
    while (!locked.load())
        std::this_thread::yield();
    std::thread destroyer([&] { EXPECT_TRUE(wgaLevelManager::s_destroyLevel(id)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(0, deletions.load());
    release = true;
    holder.join();
    destroyer.join();
    EXPECT_FALSE(sawDeletion.load());
    EXPECT_EQ(1, deletions.load());
}

TEST_F(wgaLevelTest, GameContextNestsAndRestores)
{
    const uint32_t id = wgaLevelManager::s_createLevel("context", 63);
    wgaLevelLock lock(id);
    EXPECT_EQ(nullptr, wgaGameContextBase::s_getCurrentLevel());
    {
        wgaGameContextBase outer(lock.getLevel(), true);
        EXPECT_EQ(lock.getLevel(), wgaGameContextBase::s_getCurrentLevel());
        {
            wgaGameContextBase inner(uint32_t(0), false);
            EXPECT_EQ(nullptr, wgaGameContextBase::s_getCurrentLevel());
            EXPECT_FALSE(wgaGameContextBase::s_isGameContext());
        }
        EXPECT_EQ(lock.getLevel(), wgaGameContextBase::s_getCurrentLevel());
        EXPECT_TRUE(wgaGameContextBase::s_isGameContext());
    }
    EXPECT_EQ(nullptr, wgaGameContextBase::s_getCurrentLevel());
}

} // namespace
