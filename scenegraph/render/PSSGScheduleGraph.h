// PSSGScheduleGraph.h
// Orders the nodes of a small data-flow graph so that every node comes after
// the nodes it reads from, and gives each node output a temporary slot,
// reusing slots whose values nobody reads any more. A caller sizes its pool
// of temporary buffers by the highest slot and evaluates the nodes in
// schedule order, each writing into the buffer of its output's slot.
// Nodes are fixed-size records with inline arrays of c_maxLinks inputs,
// outputs and consumers, so a graph is one allocation. A definition that
// would not fit (a 33rd input, output or reader of a node) is refused whole:
// a dropped reader would let a slot be reused while it is still read.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace PSSG
{
class PScheduleNode;

// Inputs, outputs and consumers a node holds at most.
constexpr uint32_t c_scheduleMaxLinks = 32;
// Characters of a node name kept (the rest is cut).
constexpr uint32_t c_scheduleMaxNameLength = 255;
// An output of this size keeps its slot to the end of the schedule.
constexpr uint32_t c_scheduleKeepSlotSize = 0xFFFFFFFFu;

// One input as defineNode takes it: output m_output of node m_node.
struct PScheduleInputDesc
{
    uint32_t m_node;
    uint32_t m_output;
};

// Decides whether a free slot may serve an allocation.
class PScheduleSlotFilter
{
public:
    virtual ~PScheduleSlotFilter() = default;
    virtual bool accepts(int32_t slot) const = 0;
};

// The slots of one scheduling run: a growable array of {in use, size}
// records from the engine heap. A slot of size 0 has never served a
// non-empty output.
class TV_EXPORT PScheduleSlotAllocator
{
public:
    PScheduleSlotAllocator() = default;
    ~PScheduleSlotAllocator();
    PScheduleSlotAllocator(const PScheduleSlotAllocator&) = delete;
    PScheduleSlotAllocator& operator=(const PScheduleSlotAllocator&) = delete;

    // A slot for size bytes, marked in use, its size raised to size: the
    // smallest free used slot of at least size, else the largest free used
    // one, else the first fresh one (the filter, when given, may refuse used
    // slots; ties go to the lowest slot). -1 when the array cannot grow.
    int32_t allocate(uint32_t size, const PScheduleSlotFilter* filter);
    // Marks slot free; slots out of range are ignored.
    void release(int32_t slot);

    uint32_t getLength() const { return m_length; }
    bool isInUse(int32_t slot) const;
    // 0 for slots out of range.
    uint32_t getSize(int32_t slot) const;

private:
    struct Slot
    {
        uint8_t m_inUse;
        uint32_t m_size;
    };

    int32_t find(uint32_t size, const PScheduleSlotFilter* filter) const;
    bool grow();

    Slot* m_slots = nullptr;
    uint32_t m_length = 0;
};

// One node of a schedule graph. Read-only outside the graph.
class PScheduleNode
{
public:
    // Output states.
    enum : int32_t
    {
        OUTPUT_NONE = 0,     // not allocated in this run
        OUTPUT_HOLDING = 1,  // its slot is in use
        OUTPUT_RELEASED = 2, // its slot was given back (the number stays)
    };

    struct Input
    {
        PScheduleNode* m_producer;
        uint32_t m_output;
    };
    struct Output
    {
        uint32_t m_size;
        int32_t m_state;
        int32_t m_slot; // -1 for none
    };

    const char* getName() const { return m_name; }
    uint32_t getInputCount() const { return m_inputCount; }
    uint32_t getOutputCount() const { return m_outputCount; }
    uint32_t getConsumerCount() const { return m_consumerCount; }
    // Position in the schedule; -1 while not scheduled.
    int32_t getOrder() const { return m_order; }
    bool isScheduled() const { return m_order != -1; }
    // True when every producer this node reads is scheduled (also with no
    // inputs).
    bool areProducersScheduled() const;
    // True when every consumer that reads output k is scheduled.
    bool areConsumersScheduled(uint32_t k) const;
    // True when one of the inputs is output k of producer.
    bool isReading(const PScheduleNode* producer, uint32_t k) const;
    // The slot of the producer output feeding input i, or of output k; -1
    // out of range.
    int32_t getInputSlot(uint32_t i) const;
    int32_t getOutputSlot(uint32_t k) const;
    // The size of output k, or of the producer output feeding input i; 0
    // out of range.
    uint32_t getOutputSize(uint32_t k) const;
    uint32_t getInputSize(uint32_t i) const;

private:
    friend class PScheduleGraph;

    void clear();

    char m_name[c_scheduleMaxNameLength + 1];
    uint32_t m_inputCount;
    Input m_inputs[c_scheduleMaxLinks];
    uint32_t m_outputCount;
    Output m_outputs[c_scheduleMaxLinks];
    // The nodes reading any output of this node, once per input that does.
    uint32_t m_consumerCount;
    PScheduleNode* m_consumers[c_scheduleMaxLinks];
    int32_t m_order;
};

class TV_EXPORT PScheduleGraph
{
public:
    // Most nodes a graph takes: far beyond any animation network, and the
    // node array stays within 32-bit sizes.
    static constexpr uint32_t c_maxNodeCount = 65536;

    PScheduleGraph() = default;
    ~PScheduleGraph();
    PScheduleGraph(const PScheduleGraph&) = delete;
    PScheduleGraph& operator=(const PScheduleGraph&) = delete;

    // Replaces the nodes by count cleared ones (no links, order -1, empty
    // name). False, with no nodes, when count is above c_maxNodeCount or the
    // memory cannot be had.
    bool setNodeCount(uint32_t count);
    // Names node index (at most 255 characters kept; null is empty) and
    // appends its inputs, outputs (of the given sizes, or size 1 each when
    // sizes is null) and itself to the consumers of each producer. False,
    // with an error message and nothing changed, for an index or producer
    // index not below the node count, an output index not below
    // c_scheduleMaxLinks, null inputs with a count, or when the node's
    // inputs or outputs, or a producer's consumers, would pass
    // c_scheduleMaxLinks.
    bool defineNode(uint32_t index, const char* name, uint32_t inputCount, const PScheduleInputDesc* inputs,
                    uint32_t outputCount, const uint32_t* outputSizes);
    // Computes the order and the slots. With releaseFirst, slots whose
    // readers are all scheduled are given back before a node's outputs are
    // allocated (a node may then write over an input it reads last);
    // otherwise after, when releaseAfter is set (never, when neither is).
    // Nodes on a cycle, or fed by one, stay unscheduled (order -1); an
    // output whose slot cannot be had gets -1. Always true.
    bool schedule(bool releaseFirst, bool releaseAfter);

    uint32_t getNodeCount() const { return m_nodeCount; }
    // The node of index; null out of range.
    const PScheduleNode* getNode(uint32_t index) const;
    // Highest slot given to an output plus one (0 before scheduling).
    uint32_t getSlotCount() const;

    // ---- By schedule position (-1 or 0 when no node has that position) ---
    int32_t getNodeIndex(int32_t position) const;
    uint32_t getInputCount(int32_t position) const;
    int32_t getInputSlot(int32_t position, uint32_t i) const;
    int32_t getOutputSlot(int32_t position, uint32_t k) const;

private:
    const PScheduleNode* nodeAt(int32_t position) const;
    void allocateOutputs(PScheduleNode& node, PScheduleSlotAllocator& slots);
    void releasePass(PScheduleSlotAllocator& slots);

    PScheduleNode* m_nodes = nullptr;
    // Node index per schedule position (m_scheduledCount entries valid).
    uint32_t* m_positions = nullptr;
    uint32_t m_nodeCount = 0;
    uint32_t m_scheduledCount = 0;
};

} // namespace PSSG
