// PSSGCompileNode.h
// PCompileNode flattens the model below it into a table of (node, parent)
// entries, parents first, so that the world matrices of a whole model are
// recomputed in one loop, and indexes the model's node names for lookups in
// logarithmic time. Subtrees attached after compilation (equipment) are
// kept in a list and updated by an ordinary walk. Call compile again after
// changing the compiled hierarchy; detaching a compiled node recompiles by
// itself, so the table never holds a node that has left the model.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PVisibleRenderNode;

class TV_EXPORT PCompileNode : public PNode
{
public:
    PCompileNode(PDatabase* database, const char* name);
    // Frees the tables and both lists.
    ~PCompileNode() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // Rebuilds the table, the visible render node list and the name index
    // from the current subtree (a nested compile node and what is below it
    // are left to that node). The attached list is emptied: its subtrees are
    // part of the table now. 0, or 13 out of memory (the tables are then
    // empty).
    PResult compile();
    // The node named name (its first length characters when length is not
    // 0): the name index first, then the visible render nodes, then each
    // attached subtree depth first (a compile node there searching its own
    // model). Null when none; breadth-first order decides between equal
    // names of the table.
    PNode* findNode(const char* name, uint32_t length = 0) const;
    // World matrices of the table (the compile node's own is used as it
    // is), then of the attached subtrees, then the skin bounds.
    void updateTransforms();

    // ---- Accessors ---------------------------------------------------------
    uint32_t getCompiledNodeCount() const { return m_tableCount; }
    // What updateTransforms costs, in the units the renderer batches its
    // compile tasks by: one per node of the table.
    uint32_t getCompileCost() const { return m_tableCount; }
    // The node and its parent at a table position; null out of range.
    PNode* getCompiledNode(uint32_t index) const { return index < m_tableCount ? m_table[index].m_node : nullptr; }
    PNode* getCompiledParent(uint32_t index) const { return index < m_tableCount ? m_table[index].m_parent : nullptr; }
    uint32_t getVisibleRenderNodeCount() const { return m_visibleRenderNodes.size(); }
    PVisibleRenderNode* getVisibleRenderNode(uint32_t index) const;
    uint32_t getAttachedCount() const { return m_attached.size(); }
    PNode* getAttached(uint32_t index) const { return index < m_attached.size() ? m_attached[index] : nullptr; }
    // Searched from the end; -1 when absent.
    int32_t findVisibleRenderNode(const PVisibleRenderNode* node) const;
    int32_t findAttached(const PNode* node) const;
    bool isTracking() const { return m_tracking; }
    // Whether nodes attached below after compilation are registered.
    void setTracking(bool tracking) { m_tracking = tracking; }

    // ---- Node operations ---------------------------------------------------
    // The node's load, then compile.
    PResult load(PParser& parser) override;
    // Registers a subtree attached below the compiled model.
    void childAdded(PNode* parent, PNode* child) override;
    // Drops a registered subtree (the last entry moves into its place), or
    // recompiles when a compiled node left.
    void childRemoved(PNode* parent, PNode* child) override;
    // Compiles the copy once it is linked.
    PResult fixup() override;

    // "COMPILENODE" (parent "NODE"), no attributes.
    static PElement s_element;

private:
    struct TableEntry
    {
        PNode* m_node;
        PNode* m_parent;
    };
    // One name of the index: the node is kept, not its name's address, so a
    // renamed node never leaves a dangling text behind.
    struct NameEntry
    {
        uint32_t m_hash;
        PNode* m_node;
    };

    void clearTables();
    // True when this is the nearest compile node at or above node.
    bool isNearestCompileNode(const PNode* node) const;
    // True when node is in an attached subtree (node included).
    bool isInAttachedSubtree(const PNode* node) const;
    bool isCompiled(const PNode* node) const;
    void updateAttachedSubtree(PNode* root);

    CommonCore::tvVector<PNode*> m_attached;
    CommonCore::tvVector<PVisibleRenderNode*> m_visibleRenderNodes;
    NameEntry* m_names; // engine heap, sorted by (hash, name)
    uint32_t m_nameCount;
    TableEntry* m_table; // engine heap, parents before children
    uint32_t m_tableCount;
    bool m_tracking;
    bool m_compiled; // attachments count only once a table exists
};

} // namespace PSSG
