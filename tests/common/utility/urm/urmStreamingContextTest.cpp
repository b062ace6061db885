/*
 * Checks a streaming context that loads and unloads the files of its member items in steps.
 * setActive and the enabled state of the items say what is wanted; update, updateAll and flush
 * carry it out through idle, loading, ready and unloading states. The items use entries of the
 * manager under test, so loads show up as wanted counts and releases in the test loader. Names
 * under loaded/ complete on their own, while those under zone/ stay pending until finishAll.
 */
#include "common/utility/urm/urmStreamingContext.h"

#include "common/commoncore/tvCRC32.h"
#include "common/utility/urm/urmDatabaseProxy.h"
#include "common/utility/urm/urmResourceManager.h"
#include "tests/common/utility/urmManagerTestSupport.h"
#include "tests/common/utility/urmTestLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Tarvel;
using CommonCore::tvStreamingItem;
using CommonCore::tvStreamStepResult;

namespace
{
// Generous bound on polling loops: a failing test ends instead of hanging.
constexpr int c_patience = 20000;

// An item that counts its steps and needs a given number of calls per step.
class TestItem : public tvStreamingItem
{
public:
    explicit TestItem(int callsPerStep = 1) : m_callsPerStep(callsPerStep) {}
    // Called from this destructor because getOwner and getOwnerCount still reach the overrides
    // here, which they would no longer do in the base destructor. An owner set on the item must
    // therefore still exist or have been cleared by now.
    ~TestItem() override { notifyRemoved(); }

    void setOwner(urmStreamingContext* owner) { m_owner = owner; }
    uint32_t getOwnerCount() const override { return m_owner ? 1 : 0; }
    CommonCore::tvStreamingOwner* getOwner(uint32_t) const override { return m_owner; }

    int m_loads = 0;
    int m_unloads = 0;

protected:
    tvStreamStepResult loadStep() override { return step(m_loads); }
    tvStreamStepResult unloadStep() override { return step(m_unloads); }

private:
    // Finishes once m_callsPerStep calls have been made: with 3, the first two return Again and
    // the third Finished. Loading and unloading share m_calls, so it has to be back at 0 before
    // the next step starts.
    tvStreamStepResult step(int& counter)
    {
        if (++m_calls < m_callsPerStep)
            return CommonCore::tvStreamStep_Again;
        m_calls = 0;
        ++counter;
        return CommonCore::tvStreamStep_Finished;
    }
    int m_callsPerStep;
    int m_calls = 0;
    urmStreamingContext* m_owner = nullptr;
};

class urmStreamingContextTest : public urmTest::RunningManagerFixture
{
protected:
    // Items and contexts are locals of the test body and are gone by now, so an entry that
    // survives the purge points to a reference that was not given back.
    void TearDown() override
    {
        // Entries left by the items are forgotten at the next purge.
        m_manager.destroyContext(m_manager.createContext("purge"));
        EXPECT_EQ(m_manager.getProxyCount(), 0u);
        urmTest::RunningManagerFixture::TearDown();
    }

    void give(TestItem& item, const char* file)
    {
        item.addEntry(urmStreamingContext::acquireEntryInterface(m_manager, file));
    }
    // Needs a file that was passed to give before, because the result of findProxy is used without
    // a null check.
    int32_t wanted(const char* file) { return m_manager.findProxy(file)->getWantedCount(); }
    bool released(const char* file)
    {
        const std::vector<uint32_t> ids = m_loader.released();
        return std::find(ids.begin(), ids.end(), m_loader.idOf(file)) != ids.end();
    }
    // Polls without waiting until the context settles in state.
    bool pollUntil(urmStreamingContext& context, uint32_t state)
    {
        for (int i = 0; i < c_patience; ++i)
        {
            context.update(1.0, true, false);
            // The state alone would not do, since a member added during loading may still be
            // waiting in the pending list.
            if (context.getState() == state && context.getPendingAddCount() == 0)
                return true;
            PSSG::PSSGOS::sleep(1);
        }
        return false;
    }
};

// Runs one full cycle through a parent and its child. Only the parent becomes a member; the child
// is loaded, unloaded and listed by collectFileNames through it. The parent needs three calls per
// step, so flush has to keep going until the steps are finished.
TEST_F(urmStreamingContextTest, ActivationLoadsStreamsInAndDeactivationUndoesIt)
{
    TestItem parent(3), child;
    give(parent, "loaded/zone");
    give(child, "loaded/props");
    parent.addChild(&child);
    // Made and destroyed by the manager, as the level streaming does.
    urmStreamingContext* made = m_manager.createStreamingContext("zone");
    ASSERT_NE(made, nullptr);
    urmStreamingContext& context = *made;
    EXPECT_EQ(context.getNameHash(), CommonCore::tvCRC32::computeString("zone"));
    context.addMember(&parent);

    // Inactive and idle: nothing to do.
    EXPECT_EQ(context.flush(), urmStreamingContext::STATE_IDLE);
    EXPECT_EQ(m_loader.startCount(), 0);

    context.setActive(true);
    EXPECT_EQ(context.flush(), urmStreamingContext::STATE_READY);
    EXPECT_TRUE(context.isLoadedActive());
    EXPECT_EQ(parent.getStreamState(), tvStreamingItem::STATE_LOADED);
    EXPECT_EQ(child.getStreamState(), tvStreamingItem::STATE_LOADED);
    EXPECT_EQ(parent.m_loads, 1);
    EXPECT_EQ(wanted("loaded/zone"), 1);
    CommonCore::tvVector<CommonCore::tvFileName> collected;
    context.collectFileNames(collected);
    ASSERT_EQ(collected.size(), 2u);
    EXPECT_STREQ(collected[0].c_str(), "loaded/zone");

    context.setActive(false);
    EXPECT_EQ(context.flush(), urmStreamingContext::STATE_IDLE);
    EXPECT_TRUE(context.isIdle());
    EXPECT_EQ(parent.m_unloads, 1);
    EXPECT_EQ(child.getStreamState(), tvStreamingItem::STATE_UNLOADED);
    EXPECT_EQ(wanted("loaded/zone"), 0);
    EXPECT_TRUE(released("loaded/zone"));
    EXPECT_TRUE(released("loaded/props"));
    m_manager.destroyStreamingContext(made);
    m_manager.destroyStreamingContext(nullptr);
}

// The file zone/first stays pending, which holds the context in its loading state while the second
// item arrives. The late item is queued, and it needs no second finishAll because its own load
// completes by itself.
TEST_F(urmStreamingContextTest, MemberAddedWhileLoadingIsLoadedByASecondOperation)
{
    TestItem first, late;
    give(first, "zone/first");
    give(late, "loaded/late");
    urmStreamingContext context(m_manager, "zone");
    context.addMember(&first);
    context.setActive(true);
    context.update(1.0, true, false);
    ASSERT_EQ(context.getState(), urmStreamingContext::STATE_LOADING);

    context.addMember(&late);
    EXPECT_EQ(context.getPendingAddCount(), 1u);
    m_loader.finishAll();
    ASSERT_TRUE(pollUntil(context, urmStreamingContext::STATE_READY));
    EXPECT_EQ(late.getStreamState(), tvStreamingItem::STATE_LOADED);
    EXPECT_EQ(first.getStreamState(), tvStreamingItem::STATE_LOADED);

    context.setActive(false);
    EXPECT_EQ(context.flush(), urmStreamingContext::STATE_IDLE);
}

TEST_F(urmStreamingContextTest, SwitchingAnItemOffAndOnAgainLoadsNothing)
{
    TestItem item;
    give(item, "loaded/a");
    urmStreamingContext context(m_manager, "zone");
    // The item knows its context only through this owner, so without it setEnabled could not
    // change the pending counts checked below.
    item.setOwner(&context);
    context.addMember(&item);
    context.setActive(true);
    ASSERT_EQ(context.flush(), urmStreamingContext::STATE_READY);
    const int32_t starts = m_loader.startCount();

    item.setEnabled(false);
    EXPECT_EQ(context.getPendingRemoveCount(), 1u);
    item.setEnabled(true);
    EXPECT_EQ(context.getPendingRemoveCount(), 0u);
    EXPECT_EQ(context.getPendingAddCount(), 0u);
    EXPECT_EQ(context.flush(), urmStreamingContext::STATE_READY);
    EXPECT_EQ(m_loader.startCount(), starts);
    EXPECT_EQ(item.m_unloads, 0);

    context.setActive(false);
    context.flush();
    // The context was declared after the item and is destroyed first, so the item must forget its
    // owner or its destructor would be left with a dangling pointer.
    item.setOwner(nullptr);
}

TEST_F(urmStreamingContextTest, RemovedMemberIsStreamedOutAndItsDatabaseReleased)
{
    TestItem kept, removed;
    give(kept, "loaded/kept");
    give(removed, "loaded/removed");
    urmStreamingContext context(m_manager, "zone");
    context.addMember(&kept);
    context.addMember(&removed);
    context.setActive(true);
    ASSERT_EQ(context.flush(), urmStreamingContext::STATE_READY);

    context.removeMember(&removed);
    EXPECT_EQ(context.getMemberCount(), 1u);
    // Checked before the flush: the item is already streamed out when removeMember returns, while
    // the release of its database is only expected after the flush.
    EXPECT_EQ(removed.getStreamState(), tvStreamingItem::STATE_UNLOADED);
    EXPECT_EQ(context.flush(), urmStreamingContext::STATE_READY);
    EXPECT_TRUE(released("loaded/removed"));
    EXPECT_FALSE(released("loaded/kept"));
    EXPECT_EQ(wanted("loaded/removed"), 0);

    context.setActive(false);
    context.flush();
}

TEST_F(urmStreamingContextTest, NoContextStartsWhileAnotherIsOnItsWayOut)
{
    TestItem a, b;
    give(a, "loaded/a");
    give(b, "loaded/b");
    urmStreamingContext leaving(m_manager, "leaving");
    urmStreamingContext coming(m_manager, "coming");
    leaving.addMember(&a);
    coming.addMember(&b);
    leaving.setActive(true);
    ASSERT_EQ(leaving.flush(), urmStreamingContext::STATE_READY);

    // Holding the release keeps the first context in its unloading state for as long as the test
    // needs, so that updateAll has a reason to hold the second one back. Both go through one
    // array, since the rule spans contexts.
    m_loader.m_holdUnloads = true;
    leaving.setActive(false);
    coming.setActive(true);
    urmStreamingContext* set[] = {&leaving, &coming};
    urmStreamingContext::updateAll(set, 2, 1.0);
    EXPECT_EQ(leaving.getState(), urmStreamingContext::STATE_UNLOADING_ALL);
    urmStreamingContext::updateAll(set, 2, 1.0);
    EXPECT_EQ(coming.getState(), urmStreamingContext::STATE_IDLE);

    m_loader.finishUnloads();
    for (int i = 0; i < c_patience && coming.getState() != urmStreamingContext::STATE_READY; ++i)
    {
        urmStreamingContext::updateAll(set, 2, 1.0);
        PSSG::PSSGOS::sleep(1);
    }
    EXPECT_EQ(leaving.getState(), urmStreamingContext::STATE_IDLE);
    EXPECT_EQ(coming.getState(), urmStreamingContext::STATE_READY);
    m_loader.m_holdUnloads = false;
    coming.setActive(false);
    coming.flush();
}

TEST_F(urmStreamingContextTest, PreloadLoadsAtOnceAndUnloadNowUndoesIt)
{
    TestItem item, off;
    give(item, "zone/level");
    give(off, "loaded/off");
    off.setEnabled(false);
    urmStreamingContext context(m_manager, "level");
    context.addMember(&item);
    context.addMember(&off);
    // The steps have to run in this order: preparePreload raises the wanted counts of enabled
    // items, startPreload begins the loads, waitPreload waits for them, and finishPreload leaves
    // the context ready and active without a setActive call.
    context.preparePreload();
    EXPECT_EQ(wanted("zone/level"), 1);
    EXPECT_EQ(wanted("loaded/off"), 0);
    context.startPreload();
    m_loader.finishAll();
    context.waitPreload();
    context.finishPreload(false);
    EXPECT_EQ(context.getState(), urmStreamingContext::STATE_READY);
    EXPECT_TRUE(context.isActive());
    EXPECT_EQ(item.getStreamState(), tvStreamingItem::STATE_LOADED);
    EXPECT_EQ(off.getStreamState(), tvStreamingItem::STATE_UNLOADED);

    EXPECT_TRUE(context.unloadNow());
    EXPECT_EQ(context.getState(), urmStreamingContext::STATE_IDLE);
    EXPECT_EQ(item.getStreamState(), tvStreamingItem::STATE_UNLOADED);
    EXPECT_EQ(wanted("zone/level"), 0);
    EXPECT_TRUE(released("zone/level"));
}

TEST_F(urmStreamingContextTest, PreparedPreloadThatNeverStartsGivesItsCountsBack)
{
    // Declared outside the block so that its entry is still there for wanted to look at after the
    // context is gone.
    TestItem item;
    give(item, "zone/never");
    {
        urmStreamingContext context(m_manager, "level");
        context.addMember(&item);
        context.preparePreload();
        EXPECT_EQ(wanted("zone/never"), 1);
    }
    EXPECT_EQ(wanted("zone/never"), 0);
    EXPECT_EQ(m_loader.startCount(), 0);
}

// Items within reach of a moving viewer are switched on, the others off:
// the context loads what comes near and evicts what falls behind.
TEST_F(urmStreamingContextTest, StreamsByDistance)
{
    // The cells sit at 0, 10, 20 and 30, and the viewer stops at the same four places. A reach of
    // 15 covers cells 0 and 1 at the first stop, 0 to 2 at 10, 1 to 3 at 20, and 2 and 3 at 30.
    constexpr int c_cells = 4;
    constexpr float c_reach = 15.0f;
    const char* files[c_cells] = {"loaded/cell0", "loaded/cell1", "loaded/cell2", "loaded/cell3"};
    urmStreamingContext context(m_manager, "world");
    std::vector<TestItem> cells(c_cells);
    for (int i = 0; i < c_cells; ++i)
    {
        give(cells[i], files[i]);
        cells[i].setOwner(&context);
        cells[i].setEnabled(i == 0); // the viewer starts at cell 0
        context.addMember(&cells[i]);
    }
    context.setActive(true);
    urmStreamingContext* set[] = {&context};
    for (float viewer = 0.0f; viewer <= 30.0f; viewer += 10.0f)
    {
        for (int i = 0; i < c_cells; ++i)
            cells[i].setEnabled(std::fabs(static_cast<float>(i) * 10.0f - viewer) <= c_reach);
        // Fifty passes go through updateAll as frames would; flush then finishes what is left, so
        // that the checks do not depend on timing.
        for (int k = 0; k < 50; ++k)
            urmStreamingContext::updateAll(set, 1, 1.0);
        context.flush();
        for (int i = 0; i < c_cells; ++i)
        {
            const bool near = std::fabs(static_cast<float>(i) * 10.0f - viewer) <= c_reach;
            EXPECT_EQ(wanted(files[i]), near ? 1 : 0) << "viewer " << viewer << " cell " << i;
            EXPECT_EQ(cells[i].getStreamState(), near ? tvStreamingItem::STATE_LOADED : tvStreamingItem::STATE_UNLOADED)
                << "viewer " << viewer << " cell " << i;
        }
    }
    // Cell 0 falls out of reach at 20 and cell 1 at 30, whereas cell 3 comes into reach at 20 and
    // stays there to the end.
    EXPECT_TRUE(released("loaded/cell0"));
    EXPECT_TRUE(released("loaded/cell1"));
    EXPECT_FALSE(released("loaded/cell3"));

    context.setActive(false);
    EXPECT_EQ(context.flush(), urmStreamingContext::STATE_IDLE);
    for (TestItem& cell : cells)
        cell.setOwner(nullptr);
}

} // namespace
