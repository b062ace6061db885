// PSSGTraversal.h
// PTraversal, the base of every walk over a node tree: derived walks override
// the pre and post callbacks and start a depth-first or breadth-first walk
// from a node. The depth-first walk covers only the start node's subtree;
// the breadth-first walk also covers the start node's following siblings.
// Neither allocates for ordinary trees; recursion goes as deep as the tree.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace PSSG
{
class PNode;
class PTraversalContext;

class TV_EXPORT PTraversal
{
public:
    // What a pre callback asks of the walk.
    enum PTraversalContinueType : int32_t
    {
        PE_TRAVERSAL_STOP = 0,                // end the whole walk now (no post callback for this node)
        PE_TRAVERSAL_CONTINUE = 1,            // visit the children, then the following siblings
        PE_TRAVERSAL_SKIP_CHILDREN = 2,       // do not visit this node's children
        PE_TRAVERSAL_STOP_AFTER_THIS_NODE = 3 // depth-first only: end the walk after this node's post callback
    };

    // Takes the next traversal id.
    PTraversal();
    virtual ~PTraversal();
    PTraversal(const PTraversal&) = delete;
    PTraversal& operator=(const PTraversal&) = delete;

    // Called before a node's children; the base continues (1).
    virtual PTraversalContinueType preTraversalCallback(PNode* node, PTraversalContext* context);
    // Called after a node's children; false ends the walk. The base: true.
    virtual bool postTraversalCallback(PNode* node, PTraversalContext* context);

    uint32_t getTraversalID() const { return m_traversalID; }
    // Levels below the walk's start node while a callback runs (0 at the
    // start node).
    int32_t getDepth() const { return m_depth; }

    // The id the next traversal takes; starts at 1 and wraps.
    static uint32_t s_nextTraversalID;

protected:
    // Walk from node with context: 1 when the walk completed, 0 when a
    // callback stopped it. A null node completes at once (1).
    int32_t traverseDepthFirstRecurse(PNode* node, PTraversalContext* context);
    int32_t traverseBreadthFirstRecurse(PNode* node, PTraversalContext* context);

    uint32_t m_traversalID;
    int32_t m_depth;

private:
    // One breadth-first level record per sibling.
    struct SiblingRecord
    {
        PNode* m_node;
        PTraversalContext* m_childContext;
        PTraversalContinueType m_continue;
    };
    // Sibling records a breadth-first level keeps on the stack; a longer
    // chain takes its records from the heap (null stops the walk: 0) rather
    // than risk the stack.
    static constexpr int32_t c_siblingBatch = 64;
};

} // namespace PSSG
