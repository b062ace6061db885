// PSSGRootNode.h
// PRootNode, the top node of a database scene. Root nodes are kept in their
// database's root list (in insertion order) and each keeps the list of light
// nodes registered with its scene. A root node leaves the root list when it
// is destroyed, whether or not it has been put under another node meanwhile.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/nodes/PSSGNode.h"

#include <cstdint>

namespace PSSG
{
class PLightNode;

class TV_EXPORT PRootNode : public PNode
{
public:
    PRootNode(PDatabase* database, const char* name);
    // Leaves the root list, frees the light list, destroys the node.
    ~PRootNode() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // The node's load, then the child-added notification with (this, this).
    PResult load(PParser& parser) override;

    // ---- Lights ----------------------------------------------------------
    // Appends light. 5 when it is listed already, 1 for null, 13 when the
    // list cannot grow.
    PResult addLight(PLightNode* light);
    // 5 when light is not listed (1 for null); else 0.
    PResult removeLight(PLightNode* light);
    uint32_t getLightCount() const { return m_lightCount; }
    // Light at position (registration order); null outside the range.
    PLightNode* getLight(uint32_t position) const;

    // ---- The database root list ------------------------------------------
    // The list stands in for the database's own root list. It is
    // process-wide and locked, so databases loading on different threads
    // may use it at once; a database's list is changed under its write lock.
    // Appends node to its database's root list: 5 when node is not a root
    // node or is listed already, 1 for null.
    static PResult addRootNode(PObject* node);
    // 5 when node is not a root node or not listed; 1 for null; else 0.
    static PResult removeRootNode(PObject* node);
    // The root nodes of database in insertion order: the first (null when
    // none) and the next after node (null at the end or when node is not
    // listed).
    static PRootNode* getFirstRootNode(const PDatabase* database);
    // The root node of database: its first listed root, else (a database read
    // from a file lists none) its first object of this type; null when it has
    // none.
    static PRootNode* findRootNode(PDatabase* database);
    static PRootNode* getNextRootNode(const PRootNode* node);
    bool isInRootList() const { return m_inRootList; }

    // Element "ROOTNODE" (parent "NODE").
    static PElement s_element;

private:
    // Heap array of light pointers in registration order.
    PLightNode** m_lights;
    uint32_t m_lightCount;
    uint32_t m_lightCapacity;
    // Links of the root list.
    PRootNode* m_rootPrevious;
    PRootNode* m_rootNext;
    bool m_inRootList;
};

} // namespace PSSG
