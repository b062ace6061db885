/*
 * Drives a list that owns its items through virtual create and release hooks and that starts and
 * stops in steps as users come and go. The test subclass records each hook call and lets a test
 * choose how many calls a start or stop takes. Acquiring or releasing with true changes the user
 * count, while false only carries on a transition already begun. A separate set of secondary
 * pointers is held without being owned.
 */
#include "common/commoncore/tvStagedItemList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using CommonCore::tvStagedItemList;

namespace
{
// Items are heap copies of their names; each step finishes after a set
// number of calls.
class TestList : public tvStagedItemList
{
public:
    // Has to happen in this destructor: once the base destructor runs, virtual calls no longer
    // reach the releaseItem below and the strings would leak.
    ~TestList() override { releaseAll(); }

    void onReset(bool released) override { m_resets.push_back(released); }
    void process() override {}
    void* createItem(const char* name) override { return new std::string(name); }
    void releaseItem(void* item) override
    {
        m_released.push_back(*static_cast<std::string*>(item));
        delete static_cast<std::string*>(item);
    }
    // With 3 steps, calls one and two return 1 and the third finishes. The counter is never reset,
    // so a later start carries on from the old count.
    int32_t startStep(bool) override { return ++m_startCalls >= m_stepsToStart ? STEP_FINISHED : 1; }
    int32_t stopStep(bool) override { return ++m_stopCalls >= m_stepsToStop ? STEP_FINISHED : 1; }

    std::string itemName(uint32_t index) const { return *static_cast<std::string*>(getItem(index)); }

    int32_t m_stepsToStart = 1;
    int32_t m_stepsToStop = 1;
    int32_t m_startCalls = 0;
    int32_t m_stopCalls = 0;
    std::vector<bool> m_resets;
    std::vector<std::string> m_released;
};
} // namespace

TEST(tvStagedItemList, ItemsAreCreatedReplacedAndReleased)
{
    TestList list;
    EXPECT_TRUE(list.isReady());
    list.addItem("a");
    list.addItem("");
    list.addItem(nullptr);
    list.addItem("b");
    ASSERT_EQ(list.getItemCount(), 2u);

    EXPECT_TRUE(list.replaceItem(0, "c"));
    EXPECT_FALSE(list.replaceItem(5, "d"));
    // An empty name is refused even at a valid index, so "b" stays and only "a" has been released.
    EXPECT_FALSE(list.replaceItem(1, ""));
    EXPECT_EQ(list.itemName(0), "c");
    EXPECT_EQ(list.m_released, (std::vector<std::string>{"a"}));

    list.removeLast();
    EXPECT_EQ(list.getItemCount(), 1u);
    EXPECT_EQ(list.m_released.back(), "b");

    int marker = 0;
    // The address of a local variable: releaseAll must forget it without passing it to
    // releaseItem, which would delete it.
    list.addSecondary(&marker);
    list.releaseAll();
    EXPECT_EQ(list.getItemCount(), 0u);
    EXPECT_EQ(list.getSecondaryCount(), 0u);
    EXPECT_EQ(list.m_resets, (std::vector<bool>{true}));
    list.removeLast(); // nothing left: ignored
}

TEST(tvStagedItemList, AcquireTwiceReleaseOnceStaysStarted)
{
    TestList list;
    EXPECT_EQ(list.acquire(true), tvStagedItemList::STEP_FINISHED);
    EXPECT_EQ(list.getState(), tvStagedItemList::STATE_STARTED);
    EXPECT_EQ(list.acquire(true), tvStagedItemList::STEP_FINISHED);
    EXPECT_EQ(list.m_startCalls, 1); // already started: no step
    EXPECT_EQ(list.getUserCount(), 2);

    // Two users are counted, so the first release takes no stop step. The second returns 1 and the
    // polling call finishes, which makes the two stop calls checked below.
    list.m_stepsToStop = 2;
    EXPECT_EQ(list.release(true), tvStagedItemList::STEP_FINISHED);
    EXPECT_EQ(list.getState(), tvStagedItemList::STATE_STARTED);
    EXPECT_EQ(list.release(true), 1); // the last user begins the stop
    EXPECT_EQ(list.getState(), tvStagedItemList::STATE_STOPPING);
    EXPECT_EQ(list.release(false), tvStagedItemList::STEP_FINISHED);
    EXPECT_EQ(list.getState(), tvStagedItemList::STATE_STOPPED);
    EXPECT_EQ(list.release(false), tvStagedItemList::STEP_FINISHED); // not stopping: no step
    EXPECT_EQ(list.m_stopCalls, 2);
}

TEST(tvStagedItemList, StartTakesStepsAndAStopInterruptsIt)
{
    TestList list;
    list.m_stepsToStart = 3;
    EXPECT_EQ(list.acquire(true), 1);
    EXPECT_EQ(list.getState(), tvStagedItemList::STATE_STARTING);
    // Passing false continues the start without counting a second user.
    EXPECT_EQ(list.acquire(false), 1);
    EXPECT_EQ(list.getUserCount(), 1);

    // The only user leaves before the start finished: the list stops.
    EXPECT_EQ(list.release(true), tvStagedItemList::STEP_FINISHED);
    EXPECT_EQ(list.getState(), tvStagedItemList::STATE_STOPPED);

    // A release without a user never takes the count below 0.
    list.release(true);
    EXPECT_EQ(list.getUserCount(), 0);
    // Finishes at once because the two earlier acquires already brought m_startCalls to 2 and this
    // one makes it 3.
    EXPECT_EQ(list.acquire(true), tvStagedItemList::STEP_FINISHED);
    EXPECT_EQ(list.getState(), tvStagedItemList::STATE_STARTED);

    list.resetState();
    EXPECT_EQ(list.getState(), tvStagedItemList::STATE_STOPPED);
    EXPECT_TRUE(list.isReady());
}

TEST(tvStagedItemList, SecondaryPointers)
{
    TestList a;
    TestList b;
    int values[4] = {};
    a.addSecondary(&values[0]);
    a.addSecondary(&values[1]);
    b.addSecondary(&values[2]);
    // Appends after b's own pointer, giving values 2, 0, 1.
    b.addSecondaryFrom(a);
    ASSERT_EQ(b.getSecondaryCount(), 3u);
    EXPECT_EQ(b.getSecondary(2), &values[1]);

    // The rest slide down, leaving values 0 and 1, so index 2 is now out of range.
    EXPECT_TRUE(b.removeSecondary(0));
    EXPECT_FALSE(b.removeSecondary(2));
    EXPECT_EQ(b.getSecondary(0), &values[0]);
    EXPECT_EQ(b.getSecondary(5), nullptr);

    // The list grows while it is its own source, so only the two pointers present at the start may
    // be copied: 0, 1, 0, 1.
    b.addSecondaryFrom(b);
    ASSERT_EQ(b.getSecondaryCount(), 4u);
    EXPECT_EQ(b.getSecondary(3), &values[1]);
}
