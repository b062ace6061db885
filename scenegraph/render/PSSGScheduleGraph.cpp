// PSSGScheduleGraph.cpp
#include "scenegraph/render/PSSGScheduleGraph.h"

#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstring>

namespace PSSG
{
namespace
{
// Slots the array grows by at least: schedules are short, and doubling from
// a handful would regrow several times for a typical network.
constexpr uint32_t c_slotGrowth = 16;

// The filter of an output allocation: a free slot that still holds the
// value of one of the node's inputs may only be reused when that value is
// not larger than the new output, so that writing in place never overruns
// what the input's buffer was sized for.
class InputSizeFilter : public PScheduleSlotFilter
{
public:
    // Holds the node by reference, so the filter must not outlive it; allocateOutputs builds one
    // on the stack for each output it allocates.
    InputSizeFilter(const PScheduleNode& node, uint32_t size) : m_node(node), m_size(size) {}

    // Looks the slot up among the node's inputs and stops at the first match; a slot that feeds
    // none of them is accepted whatever its size. For an output of size 64, a freed input slot
    // whose value had size 48 passes, and one whose value had size 100 is refused.
    bool accepts(int32_t slot) const override
    {
        for (uint32_t i = 0; i < m_node.getInputCount(); ++i)
        {
            // The size compared is that of the producer's output, not that of the slot, which may
            // have been raised for a larger value earlier in the run.
            if (m_node.getInputSlot(i) == slot)
                return m_node.getInputSize(i) <= m_size;
        }
        return true;
    }

private:
    const PScheduleNode& m_node;
    uint32_t m_size;
};
} // namespace

// ---- Slot allocator ---------------------------------------------------------

PScheduleSlotAllocator::~PScheduleSlotAllocator() { PFree(m_slots); }

bool PScheduleSlotAllocator::isInUse(int32_t slot) const
{
    // A slot outside the array counts as not in use, so the -1 that stands for no slot can be
    // passed in.
    return slot >= 0 && uint32_t(slot) < m_length && m_slots[slot].m_inUse != 0;
}

uint32_t PScheduleSlotAllocator::getSize(int32_t slot) const
{
    return slot >= 0 && uint32_t(slot) < m_length ? m_slots[slot].m_size : 0;
}

// Only the mark is cleared. The size stays, because find ranks free slots by it when a later
// output needs one.
void PScheduleSlotAllocator::release(int32_t slot)
{
    if (slot >= 0 && uint32_t(slot) < m_length)
        m_slots[slot].m_inUse = 0;
}

// Goes over the free slots once and remembers three candidates: the tightest one that is large
// enough, the largest one of all, and the first fresh one. With free slots of 4, 10 and 20, a
// request for 8 gets the 10.
int32_t PScheduleSlotAllocator::find(uint32_t size, const PScheduleSlotFilter* filter) const
{
    int32_t bestFit = -1;
    int32_t largest = -1;
    int32_t fresh = -1;
    for (uint32_t i = 0; i < m_length; ++i)
    {
        const Slot& slot = m_slots[i];
        if (slot.m_inUse != 0)
            continue;
        // Size 0 marks a fresh slot. It holds no value that could be overwritten, so the filter is
        // not asked about it.
        if (slot.m_size == 0)
        {
            if (fresh < 0)
                fresh = int32_t(i);
            continue;
        }
        if (filter != nullptr && !filter->accepts(int32_t(i)))
            continue;
        // Strict comparisons keep the lowest slot among equal sizes.
        if (slot.m_size >= size && (bestFit < 0 || slot.m_size < m_slots[bestFit].m_size))
            bestFit = int32_t(i);
        if (largest < 0 || slot.m_size > m_slots[largest].m_size)
            largest = int32_t(i);
    }
    // Raising the largest slot adds less to the pool than opening a fresh one: with 10 and 20
    // free, a request for 30 turns the 20 into 30 instead of adding another 30. The result is -1
    // when every slot is in use or refused and none is fresh.
    return bestFit >= 0 ? bestFit : largest >= 0 ? largest : fresh;
}

bool PScheduleSlotAllocator::grow()
{
    // The larger of doubling and adding c_slotGrowth, so the length goes 0, 16, 32, 64.
    const uint32_t length = m_length * 2 > m_length + c_slotGrowth ? m_length * 2 : m_length + c_slotGrowth;
    // A slot per output of a graph fits easily; this only guards the sum.
    if (length > uint32_t(INT32_MAX))
        return false;
    // The old slots stay where they are; the new ones start fresh.
    Slot* slots = static_cast<Slot*>(PRealloc(m_slots, sizeof(Slot) * length));
    // m_slots and m_length are assigned only after this test, so a failed growth leaves them as
    // they were.
    if (slots == nullptr)
        return false;
    // Zero bytes make a slot both free and of size 0, which is what find takes for fresh.
    std::memset(slots + m_length, 0, sizeof(Slot) * (length - m_length));
    m_slots = slots;
    m_length = length;
    return true;
}

int32_t PScheduleSlotAllocator::allocate(uint32_t size, const PScheduleSlotFilter* filter)
{
    int32_t slot = find(size, filter);
    // Nothing could be reused, so the array grows. The old length is read before grow changes it,
    // since it is the index of the first new slot.
    if (slot < 0)
    {
        // The first slot of the grown part is fresh.
        const uint32_t first = m_length;
        if (!grow())
            return -1;
        slot = int32_t(first);
    }
    m_slots[slot].m_inUse = 1;
    // The size is only ever raised, so at the end of a run it is the largest output the slot has
    // served.
    if (m_slots[slot].m_size < size)
        m_slots[slot].m_size = size;
    return slot;
}

// ---- Nodes --------------------------------------------------------------------

void PScheduleNode::clear()
{
    // Clearing the bytes sets the link counts to 0 and the name to an empty string; entries beyond
    // the counts are not read.
    std::memset(this, 0, sizeof(*this));
    // Position 0 is a real place in the schedule, so "not scheduled" needs a value of its own.
    m_order = -1;
}

// A node that reads its own output waits for itself here and so is never ready, like the nodes of
// any longer cycle.
bool PScheduleNode::areProducersScheduled() const
{
    for (uint32_t i = 0; i < m_inputCount; ++i)
    {
        if (!m_inputs[i].m_producer->isScheduled())
            return false;
    }
    return true;
}

// The consumer list covers all outputs of this node, so each entry is asked whether it reads
// output k. An output without readers passes at once, which lets releasePass free its slot at the
// next chance.
bool PScheduleNode::areConsumersScheduled(uint32_t k) const
{
    for (uint32_t c = 0; c < m_consumerCount; ++c)
    {
        const PScheduleNode* consumer = m_consumers[c];
        if (consumer->isReading(this, k) && !consumer->isScheduled())
            return false;
    }
    return true;
}

bool PScheduleNode::isReading(const PScheduleNode* producer, uint32_t k) const
{
    for (uint32_t i = 0; i < m_inputCount; ++i)
    {
        if (m_inputs[i].m_producer == producer && m_inputs[i].m_output == k)
            return true;
    }
    return false;
}

int32_t PScheduleNode::getInputSlot(uint32_t i) const
{
    // Asks the producer each time instead of keeping a copy, so the answer follows the latest run.
    // It is -1 as well when the producer has no such output, which defineNode does not check.
    return i < m_inputCount ? m_inputs[i].m_producer->getOutputSlot(m_inputs[i].m_output) : -1;
}

int32_t PScheduleNode::getOutputSlot(uint32_t k) const { return k < m_outputCount ? m_outputs[k].m_slot : -1; }

uint32_t PScheduleNode::getOutputSize(uint32_t k) const { return k < m_outputCount ? m_outputs[k].m_size : 0; }

uint32_t PScheduleNode::getInputSize(uint32_t i) const
{
    return i < m_inputCount ? m_inputs[i].m_producer->getOutputSize(m_inputs[i].m_output) : 0;
}

// ---- Graph ----------------------------------------------------------------------

PScheduleGraph::~PScheduleGraph() { PFree(m_nodes); }

bool PScheduleGraph::setNodeCount(uint32_t count)
{
    // The nodes and the position table share this block, so both pointers are dropped together.
    // Links are pointers into it as well, and node pointers handed out by getNode end here.
    PFree(m_nodes);
    m_nodes = nullptr;
    m_positions = nullptr;
    m_nodeCount = 0;
    m_scheduledCount = 0;
    if (count == 0)
        return true;
    if (count > c_maxNodeCount)
    {
        PError::setLastError("A schedule graph of %u nodes is refused (at most %u)", count, c_maxNodeCount);
        return false;
    }
    // Nodes and the position table in one block; the table's 4-byte entries
    // follow the nodes, whose size is a multiple of 8.
    static_assert(sizeof(PScheduleNode) % alignof(uint32_t) == 0);
    void* block = PMalloc(sizeof(PScheduleNode) * count + sizeof(uint32_t) * count);
    if (block == nullptr)
        return false;
    m_nodes = static_cast<PScheduleNode*>(block);
    m_positions = reinterpret_cast<uint32_t*>(m_nodes + count);
    for (uint32_t i = 0; i < count; ++i)
        m_nodes[i].clear();
    m_nodeCount = count;
    return true;
}

bool PScheduleGraph::defineNode(uint32_t index, const char* name, uint32_t inputCount, const PScheduleInputDesc* inputs,
                                uint32_t outputCount, const uint32_t* outputSizes)
{
    if (index >= m_nodeCount)
    {
        PError::setLastError("Schedule node %u does not exist (%u nodes)", index, m_nodeCount);
        return false;
    }
    PScheduleNode& node = m_nodes[index];
    // The stored counts never pass c_scheduleMaxLinks, so the subtractions cannot wrap, while
    // adding the caller's count to them could.
    if ((inputs == nullptr && inputCount != 0) || inputCount > c_scheduleMaxLinks - node.m_inputCount ||
        outputCount > c_scheduleMaxLinks - node.m_outputCount)
    {
        PError::setLastError("Schedule node %u: %u inputs and %u outputs do not fit %u links", index, inputCount,
                             outputCount, c_scheduleMaxLinks);
        return false;
    }
    // Everything is checked before anything changes, so a refused node
    // leaves the graph as it was. Each input adds one consumer entry to its
    // producer: count them per producer first.
    for (uint32_t i = 0; i < inputCount; ++i)
    {
        const PScheduleInputDesc& input = inputs[i];
        // Only the limit on outputs is checked, not the producer's present output count, so a node
        // may be defined before the nodes it reads.
        if (input.m_node >= m_nodeCount || input.m_output >= c_scheduleMaxLinks)
        {
            PError::setLastError("Schedule node %u: input %u names output %u of node %u, which cannot exist", index, i,
                                 input.m_output, input.m_node);
            return false;
        }
        // Counts the inputs up to this one that name the same producer. With 30 readers there
        // already and three inputs from it, the third gives 33 and the node is refused.
        uint32_t added = 0;
        for (uint32_t j = 0; j <= i; ++j)
            added += inputs[j].m_node == input.m_node ? 1 : 0;
        if (m_nodes[input.m_node].m_consumerCount + added > c_scheduleMaxLinks)
        {
            PError::setLastError("Schedule node %u would be the reader number %u of node %u (at most %u)", index,
                                 m_nodes[input.m_node].m_consumerCount + added, input.m_node, c_scheduleMaxLinks);
            return false;
        }
    }

    size_t length = 0;
    if (name != nullptr)
    {
        while (length < c_scheduleMaxNameLength && name[length] != 0)
            ++length;
        std::memcpy(node.m_name, name, length);
    }
    // At most 255 characters were copied, so the terminator still fits the array; a null name ends
    // up empty.
    node.m_name[length] = 0;
    for (uint32_t i = 0; i < inputCount; ++i)
    {
        PScheduleNode& producer = m_nodes[inputs[i].m_node];
        // Both directions are recorded together: the input decides when this node is ready, the
        // consumer entry decides when the producer's slot may be given back.
        node.m_inputs[node.m_inputCount++] = {&producer, inputs[i].m_output};
        producer.m_consumers[producer.m_consumerCount++] = &node;
    }
    for (uint32_t k = 0; k < outputCount; ++k)
        node.m_outputs[node.m_outputCount++] = {outputSizes != nullptr ? outputSizes[k] : 1u,
                                                PScheduleNode::OUTPUT_NONE, -1};
    return true;
}

// Gives each output of the node a slot. The outputs stay marked in use while the next ones are
// allocated, so two outputs of a node do not share a slot.
void PScheduleGraph::allocateOutputs(PScheduleNode& node, PScheduleSlotAllocator& slots)
{
    for (uint32_t k = 0; k < node.m_outputCount; ++k)
    {
        PScheduleNode::Output& output = node.m_outputs[k];
        const InputSizeFilter filter(node, output.m_size);
        output.m_slot = slots.allocate(output.m_size, &filter);
        // Set even when no slot could be had; releasePass leaves out outputs whose slot is -1.
        output.m_state = PScheduleNode::OUTPUT_HOLDING;
    }
}

// Gives back the slots of all held outputs whose readers are scheduled. It scans the whole graph,
// since scheduling one node can finish the reading of several producers.
void PScheduleGraph::releasePass(PScheduleSlotAllocator& slots)
{
    for (uint32_t n = 0; n < m_nodeCount; ++n)
    {
        PScheduleNode& node = m_nodes[n];
        for (uint32_t k = 0; k < node.m_outputCount; ++k)
        {
            PScheduleNode::Output& output = node.m_outputs[k];
            if (output.m_state != PScheduleNode::OUTPUT_HOLDING || !node.areConsumersScheduled(k))
                continue;
            if (output.m_slot < 0 || output.m_size == c_scheduleKeepSlotSize)
                continue;
            slots.release(output.m_slot);
            // The state keeps a later pass from releasing the number again, when the slot may
            // already belong to another output. The number itself stays, as readers still look it
            // up.
            output.m_state = PScheduleNode::OUTPUT_RELEASED;
        }
    }
}

// Three nodes in a chain with equal, non-zero output sizes show the modes: with releaseFirst all
// use slot 0; with releaseAfter alone they get 0, 1, 0; with neither they get 0, 1, 2.
bool PScheduleGraph::schedule(bool releaseFirst, bool releaseAfter)
{
    // The allocator lives for this run only. What remains of it are the slot numbers stored in the
    // outputs.
    PScheduleSlotAllocator slots;
    m_scheduledCount = 0;
    for (uint32_t n = 0; n < m_nodeCount; ++n)
    {
        m_nodes[n].m_order = -1;
        for (uint32_t k = 0; k < m_nodes[n].m_outputCount; ++k)
        {
            m_nodes[n].m_outputs[k].m_state = PScheduleNode::OUTPUT_NONE;
            m_nodes[n].m_outputs[k].m_slot = -1;
        }
    }
    for (;;)
    {
        // m_nodeCount stands for "none found". The scan starts at node 0 each time, so among ready
        // nodes the lowest index goes first and the order is the same on every run.
        uint32_t ready = m_nodeCount;
        for (uint32_t n = 0; n < m_nodeCount && ready == m_nodeCount; ++n)
        {
            if (!m_nodes[n].isScheduled() && m_nodes[n].areProducersScheduled())
                ready = n;
        }
        if (ready == m_nodeCount)
            break;
        PScheduleNode& node = m_nodes[ready];
        // The position is set before any release pass, so the pass already counts this node as
        // having read its inputs. With releaseFirst that is what frees an input's slot for the
        // node's own output.
        node.m_order = int32_t(m_scheduledCount);
        m_positions[m_scheduledCount++] = ready;
        if (releaseFirst)
        {
            releasePass(slots);
            allocateOutputs(node, slots);
        }
        else
        {
            allocateOutputs(node, slots);
            if (releaseAfter)
                releasePass(slots);
        }
    }
    return true;
}

const PScheduleNode* PScheduleGraph::getNode(uint32_t index) const
{
    return index < m_nodeCount ? &m_nodes[index] : nullptr;
}

uint32_t PScheduleGraph::getSlotCount() const
{
    int32_t highest = -1;
    for (uint32_t n = 0; n < m_nodeCount; ++n)
    {
        for (uint32_t k = 0; k < m_nodes[n].m_outputCount; ++k)
        {
            if (m_nodes[n].m_outputs[k].m_slot > highest)
                highest = m_nodes[n].m_outputs[k].m_slot;
        }
    }
    // The highest slot used, not the allocator's length, which grows in steps: three slots in use
    // give 3 although the array holds 16. Without any slot -1 + 1 gives 0.
    return uint32_t(highest + 1);
}

const PScheduleNode* PScheduleGraph::nodeAt(int32_t position) const
{
    // Bounded by the scheduled count rather than the node count, because entries of m_positions
    // beyond it are not written when a cycle leaves nodes out.
    return position >= 0 && uint32_t(position) < m_scheduledCount ? &m_nodes[m_positions[position]] : nullptr;
}

int32_t PScheduleGraph::getNodeIndex(int32_t position) const
{
    return position >= 0 && uint32_t(position) < m_scheduledCount ? int32_t(m_positions[position]) : -1;
}

uint32_t PScheduleGraph::getInputCount(int32_t position) const
{
    const PScheduleNode* node = nodeAt(position);
    return node != nullptr ? node->getInputCount() : 0;
}

int32_t PScheduleGraph::getInputSlot(int32_t position, uint32_t i) const
{
    const PScheduleNode* node = nodeAt(position);
    return node != nullptr ? node->getInputSlot(i) : -1;
}

int32_t PScheduleGraph::getOutputSlot(int32_t position, uint32_t k) const
{
    const PScheduleNode* node = nodeAt(position);
    return node != nullptr ? node->getOutputSlot(k) : -1;
}

} // namespace PSSG
