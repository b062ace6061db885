/*
 * Checks that the scheduler places nodes after their inputs, shares output buffers between them
 * and refuses graphs it cannot order. The calls go in a fixed order: prepare with the node count,
 * addNode once for each index, then schedule, after which the results are read by position in the
 * schedule and not by node index.
 */
#include "scenegraph/os/PSSGDependencyScheduler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace PSSG;

namespace
{
struct Graph
{
    const char* m_name;
    std::vector<std::vector<uint32_t>> m_dependencies; // per node
    bool m_release;
    std::vector<uint32_t> m_order;   // node per position
    std::vector<uint32_t> m_buffers; // buffer per position
    uint32_t m_bufferCount;
};

// Describes the nodes in index order and stops at the first error, which it returns. The list at
// index i names the nodes whose output node i reads.
PResult build(PDependencyScheduler& scheduler, const std::vector<std::vector<uint32_t>>& dependencies)
{
    PResult result = scheduler.prepare(uint32_t(dependencies.size()));
    for (uint32_t i = 0; i < dependencies.size() && result == PE_RESULT_NO_ERROR; ++i)
        result = scheduler.addNode(i, "node", dependencies[i].data(), uint32_t(dependencies[i].size()), 48);
    return result;
}
} // namespace

TEST(PSSGDependencySchedulerTest, OrdersInputsFirstAndReusesReleasedBuffers)
{
    // In "chain released" node 2 writes buffer 0, node 1 writes buffer 1 while still reading 0,
    // and then 0 is free for node 0, so two buffers serve three nodes. "chain kept" has the same
    // order without release and needs three.
    const Graph graphs[] = {
        {"single", {{}}, true, {0}, {0}, 1},
        // The blender's output is given before its inputs' buffers are freed.
        {"two into blender", {{1, 2}, {}, {}}, true, {1, 2, 0}, {0, 1, 2}, 3},
        // The second filter reuses the controller's buffer.
        {"chain released", {{1}, {2}, {}}, true, {2, 1, 0}, {0, 1, 0}, 2},
        {"chain kept", {{1}, {2}, {}}, false, {2, 1, 0}, {0, 1, 2}, 3},
        // A source read twice keeps its buffer until its last reader runs.
        {"shared source", {{1, 2}, {3}, {3}, {}}, true, {3, 1, 2, 0}, {0, 1, 2, 0}, 3},
    };
    for (const Graph& graph : graphs)
    {
        SCOPED_TRACE(graph.m_name);
        PDependencyScheduler scheduler;
        ASSERT_EQ(PE_RESULT_NO_ERROR, build(scheduler, graph.m_dependencies));
        ASSERT_EQ(PE_RESULT_NO_ERROR, scheduler.schedule(false, graph.m_release));
        ASSERT_EQ(graph.m_order.size(), scheduler.getScheduledCount());
        for (uint32_t p = 0; p < graph.m_order.size(); ++p)
        {
            EXPECT_EQ(graph.m_order[p], scheduler.getNodeAt(p)) << p;
            EXPECT_EQ(graph.m_buffers[p], scheduler.getOutputBuffer(p)) << p;
        }
        EXPECT_EQ(graph.m_bufferCount, scheduler.getBufferCount());
    }
}

TEST(PSSGDependencySchedulerTest, InputPositionsFollowTheSchedule)
{
    PDependencyScheduler scheduler;
    ASSERT_EQ(PE_RESULT_NO_ERROR, build(scheduler, {{2, 1}, {}, {}}));
    ASSERT_EQ(PE_RESULT_NO_ERROR, scheduler.schedule(false, true));
    ASSERT_EQ(0u, scheduler.getNodeAt(2));
    EXPECT_EQ(2u, scheduler.getInputCount(2));
    // Inputs keep the order given to addNode, here 2 then 1, while the schedule is 1, 2, 0. Input
    // 0 is therefore node 2 at position 1, and input 1 is node 1 at position 0.
    EXPECT_EQ(1u, scheduler.getInputPosition(2, 0)); // node 2 ran second
    EXPECT_EQ(0u, scheduler.getInputPosition(2, 1));
    EXPECT_EQ(PDependencyScheduler::c_invalid, scheduler.getInputPosition(2, 2));
    EXPECT_EQ(PDependencyScheduler::c_invalid, scheduler.getNodeAt(3));
}

TEST(PSSGDependencySchedulerTest, RefusesBadGraphs)
{
    PDependencyScheduler scheduler;
    ASSERT_EQ(PE_RESULT_NO_ERROR, scheduler.prepare(2));
    const uint32_t outOfRange = 2;
    const uint32_t self = 0;
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, scheduler.addNode(0, "a", &outOfRange, 1, 0));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, scheduler.addNode(0, "a", &self, 1, 0));
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, scheduler.addNode(2, "c", nullptr, 0, 0));
    // Succeeds because the refused calls above did not mark node 0 as described. The same call
    // again is then refused as a duplicate.
    ASSERT_EQ(PE_RESULT_NO_ERROR, scheduler.addNode(0, "a", nullptr, 0, 0));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, scheduler.addNode(0, "a", nullptr, 0, 0));
    // Node 1 was never described.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, scheduler.schedule(false, true));

    // Two nodes reading each other never become ready.
    PDependencyScheduler cyclic;
    // addNode accepts both halves of the cycle, as each is valid by itself. Only schedule sees
    // that neither node can go first, and it leaves nothing scheduled.
    ASSERT_EQ(PE_RESULT_NO_ERROR, build(cyclic, {{1}, {0}}));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, cyclic.schedule(false, true));
    EXPECT_EQ(0u, cyclic.getScheduledCount());
}
