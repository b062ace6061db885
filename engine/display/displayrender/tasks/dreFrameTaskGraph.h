// dreFrameTaskGraph.h
// What the frame graph builder can tell about the graph it built: the tasks
// it made or was handed, in creation order, with their names, priorities,
// affinities, held flags and the names of their successors, and its
// closing steps in the order it took them. The builder fills a record only
// while one is installed (tests, the task-graph dump); the successor lists
// are read before the start barrier opens, while no task of the graph can
// have run.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace Tarvel
{
class uthTask;

struct TV_EXPORT dreFrameGraphRecord
{
    struct Node
    {
        const uthTask* m_task = nullptr;
        CommonCore::tvString m_name;
        int32_t m_priority = 0;
        int32_t m_affinity = 0;
        bool m_held = false;
        CommonCore::tvVector<CommonCore::tvString> m_successors;
    };
    CommonCore::tvVector<Node> m_nodes;
    // "release <name>", "wait <waiter> <task>", "work <name>", "return
    // <name>" in the order the closing steps took them.
    CommonCore::tvVector<CommonCore::tvString> m_steps;

    void clear()
    {
        m_nodes.clear();
        m_steps.clear();
    }
    // The first node of that name, or null.
    const Node* find(const char* name) const;
    // The number of nodes of that name.
    uint32_t count(const char* name) const;
    // Whether the first task named waiter follows the first task named
    // prerequisite directly.
    bool waitsFor(const char* waiter, const char* prerequisite) const;
    // The index of the first node of that name, or -1.
    int32_t indexOf(const char* name) const;
};

} // namespace Tarvel
