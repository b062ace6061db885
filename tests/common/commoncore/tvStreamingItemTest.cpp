/*
 * Checks how a streaming item counts its users while it loads and unloads in steps, and how it
 * gives back the entries it holds. Passing true adds or removes a user, and false continues the
 * step in progress. Only the departure of the last user starts an unload.
 */
#include "common/commoncore/tvStreamingItem.h"

#include <gtest/gtest.h>

using namespace CommonCore;

namespace
{
// Counts references the way a resource entry does.
class CountedEntry : public tvStreamingEntry
{
public:
    const char* getName() const override { return "entry"; }
    tvStreamingEntry* addReference() override
    {
        ++m_references;
        return this;
    }
    // Only counts and never deletes, since the entry lives on the test's stack.
    void releaseReference() override { --m_references; }
    int m_references = 1;
};

class SlowItem : public tvStreamingItem
{
protected:
    // Two calls per step.
    tvStreamStepResult loadStep() override { return (++m_calls % 2) ? tvStreamStep_Again : tvStreamStep_Finished; }
    // Shares m_calls with loadStep: odd calls ask for another and even calls finish, so each load
    // or unload must run to its end to keep the next one in phase.
    tvStreamStepResult unloadStep() override { return (++m_calls % 2) ? tvStreamStep_Again : tvStreamStep_Finished; }

private:
    int m_calls = 0;
};

TEST(tvStreamingItem, StreamsOutOnlyWhenTheLastUserLeaves)
{
    SlowItem item;
    EXPECT_EQ(item.streamIn(true), tvStreamStep_Again);
    EXPECT_EQ(item.getStreamState(), tvStreamingItem::STATE_LOADING);
    EXPECT_EQ(item.streamIn(false), tvStreamStep_Finished);
    EXPECT_EQ(item.getStreamState(), tvStreamingItem::STATE_LOADED);
    // A second user finds it loaded.
    EXPECT_EQ(item.streamIn(true), tvStreamStep_Finished);
    EXPECT_EQ(item.getUserCount(), 2);

    EXPECT_EQ(item.streamOut(true), tvStreamStep_Finished);
    EXPECT_EQ(item.getStreamState(), tvStreamingItem::STATE_LOADED);
    EXPECT_EQ(item.streamOut(true), tvStreamStep_Again);
    EXPECT_EQ(item.getStreamState(), tvStreamingItem::STATE_UNLOADING);
    EXPECT_EQ(item.streamOut(false), tvStreamStep_Finished);
    EXPECT_EQ(item.getStreamState(), tvStreamingItem::STATE_UNLOADED);
    // A stream-out without a user changes nothing and never goes negative.
    EXPECT_EQ(item.streamOut(true), tvStreamStep_Finished);
    EXPECT_EQ(item.getUserCount(), 0);
}

TEST(tvStreamingItem, DestructionReleasesItsEntries)
{
    CountedEntry entry;
    {
        tvStreamingItem item;
        // The item takes over the reference added here, raising the count from 1 to 2, and its
        // destructor at the end of the scope gives it back.
        item.addEntry(entry.addReference());
        item.addEntry(nullptr);
        EXPECT_EQ(item.getEntryCount(), 1u);
        EXPECT_EQ(entry.m_references, 2);
    }
    EXPECT_EQ(entry.m_references, 1);
}

} // namespace
