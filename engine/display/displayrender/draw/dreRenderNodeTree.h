// dreRenderNodeTree.h
// A stand-alone chain of render-list nodes with its own pool ("PBTreeNode",
// grown 100 at a time), filled by appending and drawn as one chain (text,
// GUI map and level-view renderers). Nodes are never freed one by one.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/display/displayrender/draw/dreRenderList.h"

namespace Tarvel
{
class TV_EXPORT dreRenderNodeTree
{
public:
    static constexpr int32_t kNodeBlock = 100;

    dreRenderNodeTree();
    ~dreRenderNodeTree();
    dreRenderNodeTree(const dreRenderNodeTree&) = delete;
    dreRenderNodeTree& operator=(const dreRenderNodeTree&) = delete;

    // Appends a node for instance and for every instance after it in its
    // node's chain, in chain order (view bits 1). A node the pool cannot
    // supply ends the append.
    void appendRenderInstances(PSSG::PRenderInstance* instance);
    // Appends a node for instance alone (view bits 1); false when the pool
    // cannot supply one or instance is null.
    bool appendRenderInstance(PSSG::PRenderInstance* instance);
    // Releases every node block; the list stays usable.
    void clear();

    PBTreeNodeForRenderList* getFirst() const { return m_first; }
    PBTreeNodeForRenderList* getLast() const { return m_last; }
    uint32_t getNodeCount() const { return m_nodeCount; }

private:
    PSSG::PFreeList m_pool;
    PBTreeNodeForRenderList* m_first = nullptr;
    PBTreeNodeForRenderList* m_last = nullptr;
    uint32_t m_nodeCount = 0;
};

} // namespace Tarvel
