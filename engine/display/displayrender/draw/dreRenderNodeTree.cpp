// dreRenderNodeTree.cpp
#include "engine/display/displayrender/draw/dreRenderNodeTree.h"

#include "scenegraph/shading/PSSGRenderInstance.h"

#include <cstring>

namespace Tarvel
{
// Builds a chain of render-list nodes that come from a pool and are linked through m_right in the
// order they were appended. Both append methods go through appendRenderInstance, which keeps
// first, last and count in step, and clear resets them together with the pool that owns the nodes.
dreRenderNodeTree::dreRenderNodeTree()
    : m_pool(static_cast<int32_t>(sizeof(PBTreeNodeForRenderList)), kNodeBlock, "PBTreeNode", 0)
{
}

dreRenderNodeTree::~dreRenderNodeTree() { clear(); }

void dreRenderNodeTree::appendRenderInstances(PSSG::PRenderInstance* instance)
{
    for (PSSG::PRenderInstance* it = instance; it; it = it->getNextInNode())
        if (!appendRenderInstance(it))
            return;
}

bool dreRenderNodeTree::appendRenderInstance(PSSG::PRenderInstance* instance)
{
    if (instance == nullptr)
        return false;
    auto* node = static_cast<PBTreeNodeForRenderList*>(m_pool.allocate());
    if (!node)
        return false;
    // Zeroing leaves m_right null, so the chain ends at this node until the next append links on.
    std::memset(node, 0, sizeof *node);
    node->m_renderInstance = instance;
    node->m_shaderInstance = instance->getShader();
    node->m_viewBits = 1;
    if (m_last)
        m_last->m_right = node;
    else
        m_first = node;
    m_last = node;
    ++m_nodeCount;
    return true;
}

void dreRenderNodeTree::clear()
{
    m_pool.releaseAll();
    m_first = nullptr;
    m_last = nullptr;
    m_nodeCount = 0;
}

} // namespace Tarvel
