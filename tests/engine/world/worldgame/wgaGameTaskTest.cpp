// wgaGameTaskTest.cpp
// Game tasks through the service interface on a task manager of the test's
// own with two workers: their settings, priority and affinity rules, the
// callback's work and release, and ordering between tasks.
#include "engine/world/worldgame/wgaGameTask.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "engine/appli/appTarvelInterface.h"
#include "scenegraph/os/PSSGOS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace Tarvel;

namespace
{
// Records the order of work and counts releases.
struct Journal
{
    std::mutex m_lock;
    std::vector<int> m_order;
    std::atomic<int> m_released{0};
};

class RecordingCallback final : public tviGameTaskCallback
{
public:
    RecordingCallback(Journal& journal, int id) : m_journal(journal), m_id(id) {}
    void work() override
    {
        // Long enough that a successor started early would overtake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(m_id == 1 ? 20 : 0));
        std::lock_guard<std::mutex> guard(m_journal.m_lock);
        m_journal.m_order.push_back(m_id);
    }
    void release() override
    {
        m_journal.m_released.fetch_add(1);
        delete this;
    }

private:
    Journal& m_journal;
    int m_id;
};

class wgaGameTaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = uthTaskManager::s_get();
        m_manager = new uthTaskManager();
        uthTaskManager::s_set(m_manager);
        m_main.threadId = PSSG::PSSGOS::getCurrentThreadID();
        m_main.label = "main thread";
        m_manager->initialize(uthTaskManagerDesc{2, nullptr, 1, &m_main, 100});
    }
    void TearDown() override
    {
        delete m_manager;
        uthTaskManager::s_set(m_previous);
    }
    tviGameTask* create(int id, const tviGameTaskSettings& settings = {})
    {
        return m_service.createGameTask("gameTask", new RecordingCallback(m_journal, id), settings);
    }
    // Waits (bounded) until count callbacks were released.
    bool waitReleased(int count)
    {
        for (int i = 0; i < 2000 && m_journal.m_released.load() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_journal.m_released.load() == count;
    }

    uthTaskManager* m_manager = nullptr;
    uthTaskManager* m_previous = nullptr;
    uthAttachedThreadDesc m_main{};
    appTarvelInterface m_service{nullptr};
    Journal m_journal;
};

TEST_F(wgaGameTaskTest, SettingsAndThePriorityAndAffinityRules)
{
    tviGameTaskSettings settings;
    settings.m_displayValue = 0x00FF00;
    settings.m_description = "Game::Work";
    settings.m_affinity = 2;
    settings.m_priority = TVI_GAME_TASK_PRIORITY_AUTO;
    settings.m_held = true;
    tviGameTask* held = create(0, settings);
    ASSERT_NE(held, nullptr);
    EXPECT_STREQ(held->getName(), "gameTask");
    EXPECT_EQ(held->getDisplayValue(), 0x00FF00);
    EXPECT_STREQ(held->getDescription(), "Game::Work");
    EXPECT_EQ(held->getAffinity(), 2);
    EXPECT_TRUE(held->isHeld());
    EXPECT_EQ(held->getPriority(), 4); // automatic, held

    tviGameTask* free = create(1);
    EXPECT_FALSE(free->isHeld());
    EXPECT_EQ(free->getPriority(), 3); // automatic, not held
    EXPECT_EQ(free->getDisplayValue(), -1);

    // Priorities: 7 by the hold flag, others clamped to 0..6; affinities
    // clamped to 0..3 (the queue index is priority x 4 + affinity).
    struct Case
    {
        int32_t asked;
        int32_t held;
        int32_t free;
    };
    for (const Case& c : {Case{7, 4, 3}, Case{9, 6, 6}, Case{6, 6, 6}, Case{0, 0, 0}, Case{-5, 0, 0}, Case{5, 5, 5}})
    {
        held->setPriority(c.asked);
        free->setPriority(c.asked);
        EXPECT_EQ(held->getPriority(), c.held) << c.asked;
        EXPECT_EQ(free->getPriority(), c.free) << c.asked;
    }
    for (const Case& c : {Case{1, 1, 0}, Case{3, 3, 0}, Case{4, 3, 0}, Case{-1, 0, 0}, Case{100, 3, 0}})
    {
        free->setAffinity(c.asked);
        EXPECT_EQ(free->getAffinity(), c.held) << c.asked;
    }
    free->hold();
    EXPECT_TRUE(free->isHeld());

    // Unsubmitted tasks belong to their owner: destroying them releases the
    // callbacks without running them.
    delete wgaGameTask::s_fromInterface(held);
    delete wgaGameTask::s_fromInterface(free);
    EXPECT_EQ(m_journal.m_released.load(), 2);
    EXPECT_TRUE(m_journal.m_order.empty());
    EXPECT_EQ(m_service.createGameTask("none", nullptr, tviGameTaskSettings{}), nullptr);
}

TEST_F(wgaGameTaskTest, SuccessorsAndDependenciesRunAfterTheirPredecessor)
{
    // 1 -> 2 by addSuccessor, 3 after 2 by addDependency; all submitted at
    // once, the first held until the rest is in place.
    tviGameTaskSettings heldSettings;
    heldSettings.m_held = true;
    tviGameTask* first = create(1, heldSettings);
    tviGameTask* second = create(2);
    tviGameTask* third = create(3);
    first->addSuccessor(second);
    third->addDependency(second);
    third->submit();
    second->submit();
    first->submit();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(m_journal.m_order.empty()); // nothing runs while the first is held
    first->release();
    ASSERT_TRUE(waitReleased(3));
    std::lock_guard<std::mutex> guard(m_journal.m_lock);
    EXPECT_EQ(m_journal.m_order, (std::vector<int>{1, 2, 3}));
}

TEST_F(wgaGameTaskTest, ManyTasksRunOnceEach)
{
    constexpr int c_count = 64;
    for (int i = 0; i < c_count; ++i)
    {
        tviGameTaskSettings settings;
        settings.m_priority = i % 8;
        settings.m_affinity = i % 5 == 0 ? 2 : 3;
        create(i, settings)->submit();
    }
    ASSERT_TRUE(waitReleased(c_count));
    std::lock_guard<std::mutex> guard(m_journal.m_lock);
    EXPECT_EQ(m_journal.m_order.size(), size_t(c_count));
}
} // namespace
