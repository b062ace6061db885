// PSSGDependencyScheduler.cpp
#include "scenegraph/os/PSSGDependencyScheduler.h"

#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstring>

namespace PSSG
{
PDependencyScheduler::PDependencyScheduler()
    : m_nodes(nullptr), m_nodeCount(0), m_order(nullptr), m_scheduledCount(0), m_bufferSizes(nullptr),
      m_bufferFree(nullptr), m_bufferCount(0)
{
}

PDependencyScheduler::~PDependencyScheduler() { clear(); }

// Leaves the object as newly constructed, so it can be prepared again. The dependency copies go
// first because they are reached through m_nodes.
void PDependencyScheduler::clear()
{
    for (uint32_t i = 0; i < m_nodeCount; ++i)
        PFree(m_nodes[i].m_dependencies);
    PFree(m_nodes);
    PFree(m_order);
    PFree(m_bufferSizes);
    PFree(m_bufferFree);
    m_nodes = nullptr;
    m_order = nullptr;
    m_bufferSizes = nullptr;
    m_bufferFree = nullptr;
    m_nodeCount = 0;
    m_scheduledCount = 0;
    m_bufferCount = 0;
}

PResult PDependencyScheduler::prepare(uint32_t nodeCount)
{
    clear();
    if (nodeCount == 0)
        return PE_RESULT_NO_ERROR;
    m_nodes = static_cast<Node*>(PMalloc(sizeof(Node) * nodeCount));
    m_order = static_cast<uint32_t*>(PMalloc(sizeof(uint32_t) * nodeCount));
    // At most one buffer per node is ever live, so the buffer records never
    // need to grow.
    m_bufferSizes = static_cast<uint32_t*>(PMalloc(sizeof(uint32_t) * nodeCount));
    m_bufferFree = static_cast<bool*>(PMalloc(sizeof(bool) * nodeCount));
    // One test covers all four arrays. m_nodeCount is still 0 here, so clear frees whichever
    // arrays were obtained without walking the uninitialised node records.
    if (m_nodes == nullptr || m_order == nullptr || m_bufferSizes == nullptr || m_bufferFree == nullptr)
    {
        clear();
        return PE_RESULT_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < nodeCount; ++i)
        m_nodes[i] = Node{nullptr, nullptr, 0, 0, 0, c_invalid, c_invalid, false};
    m_nodeCount = nodeCount;
    return PE_RESULT_NO_ERROR;
}

PResult PDependencyScheduler::addNode(uint32_t index, const char* name, const uint32_t* dependencies,
                                      uint32_t dependencyCount, uint32_t outputSize)
{
    if (index >= m_nodeCount)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (dependencyCount != 0 && dependencies == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    Node& node = m_nodes[index];
    if (node.m_added)
        return PE_RESULT_INVALID_ARGUMENT;
    // Every dependency is checked before anything is allocated or stored, so a refused call leaves
    // the node free to be added again. Only the range is checked, not whether the other node was
    // added yet, so nodes may be added in any order.
    for (uint32_t k = 0; k < dependencyCount; ++k)
    {
        if (dependencies[k] >= m_nodeCount)
            return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
        if (dependencies[k] == index)
            return PE_RESULT_INVALID_ARGUMENT;
    }
    uint32_t* copy = nullptr;
    if (dependencyCount != 0)
    {
        copy = static_cast<uint32_t*>(PMalloc(sizeof(uint32_t) * dependencyCount));
        if (copy == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        // The list is copied, so the caller's array is not needed after the call.
        memcpy(copy, dependencies, sizeof(uint32_t) * dependencyCount);
    }
    node.m_name = name;
    node.m_dependencies = copy;
    node.m_dependencyCount = dependencyCount;
    node.m_outputSize = outputSize;
    node.m_added = true;
    return PE_RESULT_NO_ERROR;
}

// With free buffers of 100, 300 and 200 bytes, a request for 150 takes the 200 one; a request for
// 400 fits none, so the 300 one is taken and its record raised to 400. On equal sizes the lowest
// number wins, because both comparisons are strict.
uint32_t PDependencyScheduler::takeBuffer(uint32_t size)
{
    uint32_t bestFit = c_invalid;
    uint32_t largest = c_invalid;
    for (uint32_t b = 0; b < m_bufferCount; ++b)
    {
        if (!m_bufferFree[b])
            continue;
        if (m_bufferSizes[b] >= size && (bestFit == c_invalid || m_bufferSizes[b] < m_bufferSizes[bestFit]))
            bestFit = b;
        if (largest == c_invalid || m_bufferSizes[b] > m_bufferSizes[largest])
            largest = b;
    }
    uint32_t chosen = bestFit != c_invalid ? bestFit : largest;
    if (chosen == c_invalid)
    {
        // The record arrays are not initialised by prepare, so a new number's size is set here and
        // its free flag just below. schedule takes one buffer per node, which keeps this index
        // below the prepared node count.
        chosen = m_bufferCount++;
        m_bufferSizes[chosen] = 0;
    }
    m_bufferFree[chosen] = false;
    if (m_bufferSizes[chosen] < size)
        m_bufferSizes[chosen] = size;
    return chosen;
}

void PDependencyScheduler::releaseBuffer(uint32_t buffer) { m_bufferFree[buffer] = true; }

// Results of an earlier run are dropped first, so the same nodes can be scheduled again with other
// flags. Take a chain of nodes 0, 1, 2 with equal sizes and releaseAfterUse. Without inPlace they
// get buffers 0, 1, 0, as each output is placed before its input is freed; with inPlace all three
// share buffer 0. Without releaseAfterUse every node has a buffer of its own.
PResult PDependencyScheduler::schedule(bool inPlace, bool releaseAfterUse)
{
    m_scheduledCount = 0;
    m_bufferCount = 0;
    for (uint32_t i = 0; i < m_nodeCount; ++i)
    {
        if (!m_nodes[i].m_added)
            return PE_RESULT_INSUFFICIENT_INFORMATION;
        m_nodes[i].m_pendingReaders = 0;
        m_nodes[i].m_position = c_invalid;
        m_nodes[i].m_buffer = c_invalid;
    }
    // An input named twice by one node counts as two readers here and is taken off twice when that
    // node is scheduled, so the count still ends at 0.
    for (uint32_t i = 0; i < m_nodeCount; ++i)
        for (uint32_t k = 0; k < m_nodes[i].m_dependencyCount; ++k)
            ++m_nodes[m_nodes[i].m_dependencies[k]].m_pendingReaders;

    while (m_scheduledCount < m_nodeCount)
    {
        // The search restarts at index 0 for each position. If node 0 reads node 2 and nodes 1 and
        // 2 read nothing, the order is 1, 2, 0. The cost grows with the square of the node count,
        // times the inputs tested.
        uint32_t ready = c_invalid;
        for (uint32_t i = 0; i < m_nodeCount && ready == c_invalid; ++i)
        {
            const Node& node = m_nodes[i];
            if (node.m_position != c_invalid)
                continue;
            bool inputsDone = true;
            for (uint32_t k = 0; k < node.m_dependencyCount && inputsDone; ++k)
                inputsDone = m_nodes[node.m_dependencies[k]].m_position != c_invalid;
            if (inputsDone)
                ready = i;
        }
        if (ready == c_invalid)
        {
            // Nothing is ready though nodes remain: they wait on each other.
            m_scheduledCount = 0;
            m_bufferCount = 0;
            return PE_RESULT_INVALID_ARGUMENT;
        }

        Node& node = m_nodes[ready];
        node.m_position = m_scheduledCount;
        m_order[m_scheduledCount++] = ready;
        for (uint32_t k = 0; k < node.m_dependencyCount; ++k)
            --m_nodes[node.m_dependencies[k]].m_pendingReaders;

        // The output normally takes its buffer while the inputs still hold
        // theirs, since an evaluation clears its output before reading.
        if (!inPlace)
            node.m_buffer = takeBuffer(node.m_outputSize);
        if (releaseAfterUse)
        {
            // Only inputs are released, so an output that no node reads keeps its buffer to the
            // end of the plan.
            for (uint32_t k = 0; k < node.m_dependencyCount; ++k)
            {
                Node& input = m_nodes[node.m_dependencies[k]];
                // The test of m_bufferFree passes over an input named twice, whose buffer was
                // released on its first mention.
                if (input.m_pendingReaders == 0 && !m_bufferFree[input.m_buffer])
                    releaseBuffer(input.m_buffer);
            }
        }
        if (inPlace)
            node.m_buffer = takeBuffer(node.m_outputSize);
    }
    return PE_RESULT_NO_ERROR;
}

uint32_t PDependencyScheduler::getNodeAt(uint32_t position) const
{
    return position < m_scheduledCount ? m_order[position] : c_invalid;
}

uint32_t PDependencyScheduler::getOutputBuffer(uint32_t position) const
{
    return position < m_scheduledCount ? m_nodes[m_order[position]].m_buffer : c_invalid;
}

uint32_t PDependencyScheduler::getInputCount(uint32_t position) const
{
    // 0 stands both for a position out of range and for a node without inputs.
    return position < m_scheduledCount ? m_nodes[m_order[position]].m_dependencyCount : 0;
}

uint32_t PDependencyScheduler::getInputPosition(uint32_t position, uint32_t k) const
{
    if (position >= m_scheduledCount)
        return c_invalid;
    const Node& node = m_nodes[m_order[position]];
    // After a successful schedule this is smaller than position, since a node is placed only when
    // its inputs have been.
    return k < node.m_dependencyCount ? m_nodes[node.m_dependencies[k]].m_position : c_invalid;
}

} // namespace PSSG
