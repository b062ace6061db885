// uthBatchTaskTest.cpp
#include "common/utilitythreading/uthBatchTask.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "scenegraph/os/PSSGOS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace Tarvel;

namespace
{
// A link in the chain that batch groups walk. The counter is atomic because groups run on several
// threads, and a final value of 1 shows that an item was neither skipped nor processed twice.
struct Item
{
    Item* m_next; // the link batch groups follow
    int32_t m_value;
    std::atomic<int32_t> m_processed{0};
};

// Totals shared by all groups of one batch; it has to outlive them, since each group's destructor
// still writes to it.
struct Context
{
    std::atomic<int32_t> m_prepared{0};
    std::atomic<int32_t> m_destroyed{0};
};

// Refuses an item of value -1 (it starts the next group instead).
class SumGroup : public uthBatchGroupTask
{
public:
    explicit SumGroup(Context* context) : uthBatchGroupTask("SumGroup"), m_context(context) {}
    ~SumGroup() override { m_context->m_destroyed.fetch_add(1); }
    bool add(void* item) override { return static_cast<Item*>(item)->m_value != -1; }
    void prepare(uthTaskWorker*) override { m_context->m_prepared.fetch_add(1); }
    void process(uthTaskWorker*, void* item) override { static_cast<Item*>(item)->m_processed.fetch_add(1); }

private:
    Context* m_context;
};

class uthBatchTaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved so that TearDown can put back whatever manager was global before.
        m_previous = uthTaskManager::s_get();
        // launchBatchGroups takes no manager, so the global one has to be the one the tests wait
        // on.
        uthTaskManager::s_set(&m_manager);
        m_main = uthAttachedThreadDesc{PSSG::PSSGOS::getCurrentThreadID(), "main thread", nullptr, nullptr, nullptr};
        // Two worker threads plus the attached test thread give the active count of 3. Being
        // attached is what lets the test thread help in releaseAndWork.
        const uthTaskManagerDesc desc{2, nullptr, 1, &m_main, 3};
        m_manager.initialize(desc);
    }
    void TearDown() override
    {
        // The workers end while the global pointer still names their manager; only then is the
        // previous one restored.
        m_manager.stopWorkers();
        uthTaskManager::s_set(m_previous);
    }

    // Links count items with the given values (0 for the rest).
    void makeItems(uint32_t count, const std::vector<int32_t>& values = {})
    {
        // A fresh vector rather than a resize: Item holds an atomic and can be neither copied nor
        // moved. This also sets every processed count back to 0.
        m_items = std::vector<Item>(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            m_items[i].m_next = i + 1 < count ? &m_items[i + 1] : nullptr;
            m_items[i].m_value = i < values.size() ? values[i] : 0;
        }
    }

    uthTaskManager m_manager;
    uthTaskManager* m_previous = nullptr;
    uthAttachedThreadDesc m_main{};
    std::vector<Item> m_items;
};

TEST_F(uthBatchTaskTest, SplitsIntoGroupsThatStopAtRefusedItems)
{
    struct Case
    {
        uint32_t items;
        uint32_t groupSize;
        std::vector<int32_t> values;
        std::vector<uint32_t> sizes;
    };
    // With 7 items, size 4 and -1 at index 2, the first group ends after items 0 and 1. The
    // refused item heads the next group, which takes 2 to 5 and leaves 6 alone. A group size of 0
    // acts as 1.
    const Case cases[] = {
        {10, 3, {}, {3, 3, 3, 1}},
        {6, 6, {}, {6}},
        {4, 0, {}, {1, 1, 1, 1}},
        {7, 4, {0, 0, -1, 0, 0, 0, 0}, {2, 4, 1}},
        {0, 3, {}, {}},
    };
    for (const Case& c : cases)
    {
        makeItems(c.items, c.values);
        Context context;
        uthBatchGroupList groups;
        // The context goes in twice: first as the value getContext returns, last as SumGroup's
        // constructor argument. An empty batch passes null because there is no element 0 to point
        // at.
        const uint32_t made = createBatchGroups<SumGroup>(c.items ? &m_items[0] : nullptr, c.groupSize, nullptr,
                                                          UTH_AFFINITY_WORKER, 4, &context, groups, &context);
        ASSERT_EQ(made, c.sizes.size());
        ASSERT_EQ(groups.size(), made);
        uint32_t position = 0;
        for (uint32_t g = 0; g < made; ++g)
        {
            SumGroup* group = static_cast<SumGroup*>(groups[g]);
            // The one wait is a hold that keeps the group from running until it is launched, so
            // join can be linked to it first.
            EXPECT_EQ(group->getWaitCount(), 1);
            EXPECT_EQ(group->getPriority(), 4);
            EXPECT_EQ(group->getAffinity(), UTH_AFFINITY_WORKER);
            EXPECT_EQ(group->getContext(), &context);
            EXPECT_EQ(group->getFirstItem(), &m_items[position]);
            position += c.sizes[g];
            // The end item is exclusive, and null for the last group. For sizes 2, 4, 1 the ends
            // are item 2, item 6 and null.
            EXPECT_EQ(group->getEndItem(), position < c.items ? &m_items[position] : nullptr);
        }
        uthWaitableTask* join = new uthWaitableTask();
        for (uint32_t g = 0; g < made; ++g)
            uthTask::addDependency(join, groups[g]);
        // From here on the workers may run and destroy the groups, so their pointers must not be
        // used again; the list comes back empty.
        launchBatchGroups(groups);
        EXPECT_EQ(groups.size(), 0u);
        EXPECT_TRUE(m_manager.releaseAndWork(join));
        for (const Item& item : m_items)
            EXPECT_EQ(item.m_processed.load(), 1);
        // prepare runs once per group, not once per item.
        EXPECT_EQ(context.m_prepared.load(), static_cast<int32_t>(made));
        EXPECT_EQ(context.m_destroyed.load(), static_cast<int32_t>(made));
    }
}

TEST_F(uthBatchTaskTest, PooledGroupsReturnToThePool)
{
    uthTaskPool pool(sizeof(SumGroup));
    Context context;
    for (int32_t round = 0; round < 3; ++round)
    {
        makeItems(20);
        uthBatchGroupList groups;
        // Here the group context is null, yet the counting still works because SumGroup uses its
        // own constructor argument.
        createBatchGroups<SumGroup>(&m_items[0], 5, &pool, UTH_AFFINITY_ANY, 3, nullptr, groups, &context);
        ASSERT_EQ(groups.size(), 4u);
        EXPECT_EQ(pool.getBlocksInUse(), 4u);
        // The disposer is where the block goes back after the run, so the pool must outlive its
        // groups.
        EXPECT_EQ(groups[0]->getDisposer(), &pool);
        uthWaitableTask* join = new uthWaitableTask();
        for (uint32_t g = 0; g < groups.size(); ++g)
            uthTask::addDependency(join, groups[g]);
        launchBatchGroups(groups);
        EXPECT_TRUE(m_manager.releaseAndWork(join));
        EXPECT_EQ(pool.getBlocksInUse(), 0u);
        for (const Item& item : m_items)
            EXPECT_EQ(item.m_processed.load(), 1);
    }
    // Three rounds of 20 / 5 = 4 groups each.
    EXPECT_EQ(context.m_destroyed.load(), 12);
    // A pool too small for the task: the group comes from the heap instead.
    uthTaskPool small(8);
    EXPECT_EQ(small.allocateBlock(sizeof(SumGroup)), nullptr);
}

} // namespace
