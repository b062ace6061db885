// Schedule graphs: order, slot reuse with either release mode, the slot
// allocator's choice, and the definitions a node's fixed arrays cannot hold.
#include "scenegraph/render/PSSGScheduleGraph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace PSSG;

// A graph of nodes given as their producers (output 0 of each, size 1).
void build(PScheduleGraph& graph, const std::vector<std::vector<uint32_t>>& producers)
{
    ASSERT_TRUE(graph.setNodeCount(uint32_t(producers.size())));
    for (uint32_t n = 0; n < producers.size(); ++n)
    {
        std::vector<PScheduleInputDesc> inputs;
        for (uint32_t p : producers[n])
            inputs.push_back({p, 0});
        ASSERT_TRUE(
            graph.defineNode(n, ("n" + std::to_string(n)).c_str(), uint32_t(inputs.size()), inputs.data(), 1, nullptr));
    }
}

// Output 0's slot per node, in node order.
std::vector<int32_t> slotsOf(const PScheduleGraph& graph)
{
    std::vector<int32_t> slots;
    for (uint32_t n = 0; n < graph.getNodeCount(); ++n)
        slots.push_back(graph.getNode(n)->getOutputSlot(0));
    return slots;
}

TEST(PScheduleGraphTest, ReleaseModesDecideSlotReuse)
{
    struct Case
    {
        const char* m_name;
        std::vector<std::vector<uint32_t>> m_producers;
        bool m_releaseFirst;
        bool m_releaseAfter;
        std::vector<int32_t> m_slots;
    };
    const Case cases[] = {
        // A -> B -> C: in place, every output takes the slot just freed.
        {"chain, release first", {{}, {0}, {1}}, true, false, {0, 0, 0}},
        // Outputs never share with their own inputs.
        {"chain, release after", {{}, {0}, {1}}, false, true, {0, 1, 0}},
        {"chain, no release", {{}, {0}, {1}}, false, false, {0, 1, 2}},
        // Node 0 has no reader: its slot is free for node 1 at once.
        {"unread output", {{}, {}, {1}}, false, true, {0, 0, 1}},
        // Node 2 reads node 0 twice and node 1: 0 stays held until 2 runs.
        {"fan in", {{}, {}, {0, 0, 1}, {2}}, false, true, {0, 1, 2, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        PScheduleGraph graph;
        build(graph, c.m_producers);
        EXPECT_TRUE(graph.schedule(c.m_releaseFirst, c.m_releaseAfter));
        EXPECT_EQ(c.m_slots, slotsOf(graph));
    }
}

TEST(PScheduleGraphTest, OrdersProducersFirstAndAnswersByPosition)
{
    // Node 0 reads 2, which reads 1.
    PScheduleGraph graph;
    build(graph, {{2}, {}, {1}});
    graph.schedule(false, true);
    EXPECT_EQ(1, graph.getNodeIndex(0));
    EXPECT_EQ(2, graph.getNodeIndex(1));
    EXPECT_EQ(0, graph.getNodeIndex(2));
    EXPECT_EQ(1u, graph.getInputCount(2));
    EXPECT_EQ(graph.getOutputSlot(1, 0), graph.getInputSlot(2, 0));
    EXPECT_EQ(2u, graph.getSlotCount());
    // Positions, inputs and outputs that do not exist.
    EXPECT_EQ(-1, graph.getNodeIndex(3));
    EXPECT_EQ(-1, graph.getNodeIndex(-1));
    EXPECT_EQ(0u, graph.getInputCount(3));
    EXPECT_EQ(-1, graph.getInputSlot(2, 1));
    EXPECT_EQ(-1, graph.getOutputSlot(0, 1));
}

TEST(PScheduleGraphTest, CyclesStayUnscheduled)
{
    // 1 and 2 read each other; 3 is fed by the cycle; 0 is free.
    PScheduleGraph graph;
    build(graph, {{}, {2}, {1}, {1}});
    EXPECT_TRUE(graph.schedule(true, false));
    EXPECT_TRUE(graph.getNode(0)->isScheduled());
    for (uint32_t n = 1; n < 4; ++n)
        EXPECT_EQ(-1, graph.getNode(n)->getOrder()) << n;
    EXPECT_EQ(-1, graph.getNodeIndex(1));
}

TEST(PScheduleGraphTest, AllocatorTakesBestFitThenLargestThenFresh)
{
    PScheduleSlotAllocator slots;
    const int32_t four = slots.allocate(4, nullptr);
    const int32_t sixteen = slots.allocate(16, nullptr);
    const int32_t blocker = slots.allocate(2, nullptr);
    slots.release(four);
    slots.release(sixteen);
    // 8 fits the 16-slot only.
    EXPECT_EQ(sixteen, slots.allocate(8, nullptr));
    // Only the 4-slot is free: it serves 8 and grows.
    EXPECT_EQ(four, slots.allocate(8, nullptr));
    EXPECT_EQ(8u, slots.getSize(four));

    // A filter that refuses every used slot leaves the fresh one.
    struct RefuseAll : PScheduleSlotFilter
    {
        bool accepts(int32_t) const override { return false; }
    } refuseAll;
    slots.release(blocker);
    const int32_t fresh = slots.allocate(1, &refuseAll);
    EXPECT_NE(blocker, fresh);
    EXPECT_EQ(3, fresh);
    // Growth past the first sixteen slots keeps the old ones.
    for (int32_t i = 0; i < 20; ++i)
        EXPECT_GE(slots.allocate(1, &refuseAll), 0);
    EXPECT_GE(slots.getLength(), 24u);
    EXPECT_EQ(16u, slots.getSize(sixteen));
    EXPECT_TRUE(slots.isInUse(sixteen));
}

TEST(PScheduleGraphTest, InPlaceNeverTakesALargerInputsSlot)
{
    // Node 0 writes 16, node 1 reads it and writes 4: with release first the
    // freed 16-slot holds node 1's own input, which is larger, so node 1 gets
    // a slot of its own.
    PScheduleGraph graph;
    ASSERT_TRUE(graph.setNodeCount(2));
    const uint32_t big = 16;
    const uint32_t small = 4;
    const PScheduleInputDesc input{0, 0};
    ASSERT_TRUE(graph.defineNode(0, "big", 0, nullptr, 1, &big));
    ASSERT_TRUE(graph.defineNode(1, "small", 1, &input, 1, &small));
    graph.schedule(true, false);
    EXPECT_EQ(0, graph.getNode(0)->getOutputSlot(0));
    EXPECT_EQ(1, graph.getNode(1)->getOutputSlot(0));
    // The other way round the input's slot is reused in place.
    ASSERT_TRUE(graph.setNodeCount(2));
    ASSERT_TRUE(graph.defineNode(0, "small", 0, nullptr, 1, &small));
    ASSERT_TRUE(graph.defineNode(1, "big", 1, &input, 1, &big));
    graph.schedule(true, false);
    EXPECT_EQ(0, graph.getNode(1)->getOutputSlot(0));
}

TEST(PScheduleGraphTest, KeepSizedOutputsHoldTheirSlots)
{
    PScheduleGraph graph;
    ASSERT_TRUE(graph.setNodeCount(2));
    ASSERT_TRUE(graph.defineNode(0, "kept", 0, nullptr, 1, &c_scheduleKeepSlotSize));
    ASSERT_TRUE(graph.defineNode(1, "next", 0, nullptr, 1, nullptr));
    graph.schedule(true, false);
    EXPECT_EQ(0, graph.getNode(0)->getOutputSlot(0));
    EXPECT_EQ(1, graph.getNode(1)->getOutputSlot(0));
}

TEST(PScheduleGraphTest, DefinitionsThatDoNotFitAreRefusedWhole)
{
    PScheduleGraph graph;
    ASSERT_TRUE(graph.setNodeCount(40));
    const std::string longName(300, 'x');
    ASSERT_TRUE(graph.defineNode(0, longName.c_str(), 0, nullptr, 2, nullptr));
    EXPECT_EQ(std::string(255, 'x'), graph.getNode(0)->getName());

    // 32 readers of node 0 fit; the 33rd would leave a reader unknown to the
    // release pass, so its slot could be reused while still read.
    const PScheduleInputDesc fromZero{0, 0};
    for (uint32_t n = 1; n <= 32; ++n)
        ASSERT_TRUE(graph.defineNode(n, "reader", 1, &fromZero, 1, nullptr)) << n;
    EXPECT_FALSE(graph.defineNode(33, "reader", 1, &fromZero, 1, nullptr));
    EXPECT_EQ(0u, graph.getNode(33)->getInputCount());
    EXPECT_STREQ("", graph.getNode(33)->getName());

    std::vector<PScheduleInputDesc> many(33, PScheduleInputDesc{34, 0});
    const PScheduleInputDesc badNode{40, 0};
    const PScheduleInputDesc badOutput{34, 32};
    struct Case
    {
        const char* m_name;
        uint32_t m_index;
        uint32_t m_inputCount;
        const PScheduleInputDesc* m_inputs;
        uint32_t m_outputCount;
    };
    const Case cases[] = {
        {"node index out of range", 40, 0, nullptr, 1},
        {"producer out of range", 35, 1, &badNode, 1},
        {"output index beyond any node's outputs", 35, 1, &badOutput, 1},
        {"33 inputs", 35, 33, many.data(), 1},
        {"33 outputs", 35, 0, nullptr, 33},
        {"inputs missing", 35, 1, nullptr, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        EXPECT_FALSE(graph.defineNode(c.m_index, "refused", c.m_inputCount, c.m_inputs, c.m_outputCount, nullptr));
    }
    EXPECT_EQ(0u, graph.getNode(34)->getConsumerCount());
    EXPECT_EQ(0u, graph.getNode(35)->getOutputCount());

    // The graph as defined still schedules: every reader after node 0.
    graph.schedule(false, true);
    for (uint32_t n = 1; n <= 32; ++n)
        EXPECT_GT(graph.getNode(n)->getOrder(), graph.getNode(0)->getOrder());
}

TEST(PScheduleGraphTest, NodeCountBeyondTheLimitIsRefused)
{
    PScheduleGraph graph;
    ASSERT_TRUE(graph.setNodeCount(3));
    EXPECT_FALSE(graph.setNodeCount(PScheduleGraph::c_maxNodeCount + 1));
    EXPECT_EQ(0u, graph.getNodeCount());
    EXPECT_FALSE(graph.defineNode(0, "none", 0, nullptr, 1, nullptr));
    EXPECT_TRUE(graph.schedule(true, true));
}

} // namespace
