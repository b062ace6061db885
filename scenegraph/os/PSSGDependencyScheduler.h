// PSSGDependencyScheduler.h
// Orders a set of nodes so that every node comes after the nodes whose output
// it reads, and gives each node's output a buffer number, reusing a buffer
// once every reader of its value has been scheduled. Used to plan the
// evaluation of an animation network; the order is deterministic: at each
// step the first ready node in index order is taken.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class TV_EXPORT PDependencyScheduler
{
public:
    // Answered by the position queries for a position or input that does not
    // exist.
    static constexpr uint32_t c_invalid = 0xFFFFFFFFu;

    PDependencyScheduler();
    ~PDependencyScheduler();
    PDependencyScheduler(const PDependencyScheduler&) = delete;
    PDependencyScheduler& operator=(const PDependencyScheduler&) = delete;

    // Forgets everything and makes room for nodeCount nodes (indices 0 to
    // nodeCount - 1). 13 when memory runs out (the scheduler is then empty).
    PResult prepare(uint32_t nodeCount);
    // Describes node index: the nodes whose output it reads (a node may be
    // named twice: it is then read twice) and the byte size of its output.
    // name is kept as a pointer for diagnostics (the caller keeps it alive).
    // 3 for an index or dependency beyond the prepared count, 5 for a node
    // that depends on itself or is added twice, 13 when memory runs out.
    PResult addNode(uint32_t index, const char* name, const uint32_t* dependencies, uint32_t dependencyCount,
                    uint32_t outputSize);
    // Schedules every node. With releaseAfterUse a buffer is freed once all
    // readers of its value are scheduled; a node's output is given its buffer
    // before its inputs' buffers are freed, unless inPlace lets the node
    // write over an input it is the last reader of. A free buffer is taken
    // best-fit by recorded size (the smallest at least as large), else the
    // largest free one, else a new number. 7 when a node was never added, 5
    // when the dependencies form a cycle (nothing is scheduled then), 13 when
    // memory runs out.
    PResult schedule(bool inPlace, bool releaseAfterUse);

    uint32_t getScheduledCount() const { return m_scheduledCount; }
    // Highest buffer number given out plus one.
    uint32_t getBufferCount() const { return m_bufferCount; }
    // The node index scheduled at position; c_invalid when out of range.
    uint32_t getNodeAt(uint32_t position) const;
    // The buffer number of the output of the node at position.
    uint32_t getOutputBuffer(uint32_t position) const;
    uint32_t getInputCount(uint32_t position) const;
    // The scheduled position of the k-th input of the node at position.
    uint32_t getInputPosition(uint32_t position, uint32_t k) const;

private:
    struct Node
    {
        const char* m_name;
        uint32_t* m_dependencies; // PMalloc, or null without dependencies
        uint32_t m_dependencyCount;
        uint32_t m_outputSize;
        uint32_t m_pendingReaders; // reads of this output not yet scheduled
        uint32_t m_position;       // c_invalid until scheduled
        uint32_t m_buffer;
        bool m_added;
    };

    void clear();
    // A free buffer for size, or a new number; c_invalid when the record
    // array cannot grow.
    uint32_t takeBuffer(uint32_t size);
    void releaseBuffer(uint32_t buffer);

    Node* m_nodes;
    uint32_t m_nodeCount;
    uint32_t* m_order; // node index per position
    uint32_t m_scheduledCount;
    // Per buffer number: recorded size and whether it is free.
    uint32_t* m_bufferSizes;
    bool* m_bufferFree;
    uint32_t m_bufferCount;
};

} // namespace PSSG
