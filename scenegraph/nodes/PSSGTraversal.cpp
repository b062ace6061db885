// PSSGTraversal.cpp
#include "scenegraph/nodes/PSSGTraversal.h"

#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/os/PSSGMemorySystem.h"

namespace PSSG
{
// Starts at 1, and construction is the only place in this file that advances it.
uint32_t PTraversal::s_nextTraversalID = 1;

PTraversal::PTraversal() : m_traversalID(s_nextTraversalID++), m_depth(0) {}

PTraversal::~PTraversal() = default;

PTraversal::PTraversalContinueType PTraversal::preTraversalCallback(PNode*, PTraversalContext*)
{
    return PE_TRAVERSAL_CONTINUE;
}

bool PTraversal::postTraversalCallback(PNode*, PTraversalContext*) { return true; }

// Siblings are followed by the loop and children by recursion, so a long sibling chain costs no
// stack. For A with children B and C the pre callbacks run A, B, C and the post callbacks B, C, A.
int32_t PTraversal::traverseDepthFirstRecurse(PNode* node, PTraversalContext* context)
{
    while (node != nullptr)
    {
        const PTraversalContinueType next = preTraversalCallback(node, context);
        if (next == PE_TRAVERSAL_STOP)
            return 0;
        node->traversalVisit(this, context);
        if (next != PE_TRAVERSAL_SKIP_CHILDREN && node->getFirstChild() != nullptr)
        {
            ++m_depth;
            const int32_t result =
                traverseDepthFirstRecurse(node->getFirstChild(), node->getChildTraversalContext(context));
            // The level is restored before the result is tested, so m_depth is back at its
            // starting value even when a callback ends the walk.
            --m_depth;
            if (result == 0)
                return 0;
        }
        // PE_TRAVERSAL_STOP_AFTER_THIS_NODE is tested only here, so the node's children and post
        // callback still run first. The 0 then ends every calling level too.
        if (!postTraversalCallback(node, context) || next == PE_TRAVERSAL_STOP_AFTER_THIS_NODE)
            return 0;
        // At the start level only the start node is walked, not its siblings.
        node = m_depth != 0 ? node->getNextSibling() : nullptr;
    }
    return 1;
}

// Works on one sibling chain at a time, not on a whole tree level. With A over B and C, B over D,
// D over F and C over E, the pre callbacks run A, B, C, D, F, E: B's subtree is finished before
// C's children begin.
int32_t PTraversal::traverseBreadthFirstRecurse(PNode* node, PTraversalContext* context)
{
    if (node == nullptr)
        return 1;
    int32_t count = 0;
    for (PNode* sibling = node; sibling != nullptr; sibling = sibling->getNextSibling())
        ++count;

    // Ordinary sibling chains fit the stack; a very long one (a corrupt or
    // generated scene) takes its records from the heap rather than
    // overflowing the stack. No memory for them stops the walk.
    SiblingRecord local[c_siblingBatch];
    SiblingRecord* records = local;
    if (count > c_siblingBatch)
    {
        records = static_cast<SiblingRecord*>(PMalloc(sizeof(SiblingRecord) * size_t(count)));
        if (records == nullptr)
            return 0;
    }

    int32_t result = 1;
    int32_t filled = 0;
    // The records were sized by the count above, so the test on filled keeps a chain that a
    // callback lengthens from running past them.
    for (PNode* sibling = node; sibling != nullptr && filled < count; sibling = sibling->getNextSibling())
    {
        const PTraversalContinueType next = preTraversalCallback(sibling, context);
        if (next == PE_TRAVERSAL_STOP)
        {
            // Siblings already recorded get neither their children nor a post callback, because
            // the second pass is skipped.
            result = 0;
            break;
        }
        sibling->traversalVisit(this, context);
        SiblingRecord& record = records[filled++];
        record.m_node = sibling;
        record.m_continue = next;
        record.m_childContext = next != PE_TRAVERSAL_SKIP_CHILDREN && sibling->getFirstChild() != nullptr
                                    ? sibling->getChildTraversalContext(context)
                                    : nullptr;
    }

    if (result != 0)
    {
        ++m_depth;
        for (int32_t i = 0; i < filled; ++i)
        {
            const SiblingRecord& record = records[i];
            if (record.m_node->getFirstChild() != nullptr && record.m_continue != PE_TRAVERSAL_SKIP_CHILDREN)
            {
                result = traverseBreadthFirstRecurse(record.m_node->getFirstChild(), record.m_childContext);
                if (result == 0)
                    break;
            }
            // Post callbacks see the level of the node they are called for.
            --m_depth;
            const bool goOn = postTraversalCallback(record.m_node, context);
            ++m_depth;
            if (!goOn)
            {
                result = 0;
                break;
            }
        }
        --m_depth;
    }

    // The stops inside the loops leave by break, not return, so that heap records are freed here.
    if (records != local)
        PFree(records);
    return result;
}

} // namespace PSSG
