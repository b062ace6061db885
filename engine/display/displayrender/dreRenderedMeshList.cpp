// dreRenderedMeshList.cpp
#include "engine/display/displayrender/dreRenderedMeshList.h"

namespace Tarvel
{
dreRenderedMeshList::dreRenderedMeshList(const char* name) : m_name(name != nullptr ? name : "") {}

dreRenderedMeshList::~dreRenderedMeshList() { delete m_index; }

int64_t dreRenderedMeshList::find(const PSSG::PNode* node) const
{
    if (m_index != nullptr)
    {
        const auto found = m_index->find(node);
        return found != m_index->end() ? int64_t(found->second) : -1;
    }
    for (uint32_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i] == node)
            return i;
    return -1;
}

bool dreRenderedMeshList::contains(const PSSG::PNode* node) const { return find(node) >= 0; }

bool dreRenderedMeshList::add(PSSG::PNode* node)
{
    if (node == nullptr || find(node) >= 0)
        return false;
    m_nodes.push_back(node);
    if (m_index != nullptr)
        (*m_index)[node] = m_nodes.size() - 1;
    else if (m_nodes.size() > c_indexFrom)
    {
        m_index = new std::unordered_map<const PSSG::PNode*, uint32_t>();
        for (uint32_t i = 0; i < m_nodes.size(); ++i)
            (*m_index)[m_nodes[i]] = i;
    }
    return true;
}

bool dreRenderedMeshList::remove(const PSSG::PNode* node)
{
    const int64_t position = find(node);
    if (position < 0)
        return false;
    const uint32_t last = m_nodes.size() - 1;
    if (uint32_t(position) != last)
    {
        m_nodes[uint32_t(position)] = m_nodes[last];
        if (m_index != nullptr)
            (*m_index)[m_nodes[last]] = uint32_t(position);
    }
    m_nodes.pop_back();
    if (m_index != nullptr)
        m_index->erase(node);
    return true;
}

void dreRenderedMeshList::clear()
{
    m_nodes.clear();
    delete m_index;
    m_index = nullptr;
}

} // namespace Tarvel
