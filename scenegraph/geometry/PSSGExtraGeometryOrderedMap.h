// PSSGExtraGeometryOrderedMap.h
// The ordered map of the geometry builder and its edges table: a red-black
// tree of key-value nodes from the engine heap. Lookups follow the map's
// order relation as ordered-map lookups do (the first key not ordered before
// the sought one, then an equality test with the same relation), so that a
// relation that is not a strict weak ordering, such as the builder's weld
// tolerance, still gives defined answers: the ones that walk gives.
#pragma once

#include "common/commoncore/tvIntrusiveRBTree.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <new>

namespace PSSG
{
namespace Extra
{
// Less(a, b) is true when a orders before b.
template <typename Key, typename Value, typename Less>
class PGeometryOrderedMap
{
public:
    // name tells the heap reports whose nodes these are.
    explicit PGeometryOrderedMap(const char* name) : m_name(name) {}
    ~PGeometryOrderedMap() { clear(); }
    PGeometryOrderedMap(const PGeometryOrderedMap&) = delete;
    PGeometryOrderedMap& operator=(const PGeometryOrderedMap&) = delete;

    // The value of the key equal to key, or null.
    const Value* find(const Key& key) const
    {
        const PNode* found = lowerBound(key);
        return found != nullptr && !Less()(key, found->m_key) ? &found->m_value : nullptr;
    }
    // Inserts (key, value) unless an equal key is present; false then, or
    // when no node can be had.
    bool insert(const Key& key, const Value& value)
    {
        if (find(key) != nullptr)
            return false;
        void* memory = PMalloc(sizeof(PNode));
        if (memory == nullptr)
            return false;
        PNode* node = new (memory) PNode{};
        node->m_key = key;
        node->m_value = value;
        // Equal keys were handled above: the new node goes after every key
        // it does not order before.
        m_tree.insert(node, [&](const CommonCore::tvIntrusiveRBNode* other)
                      { return Less()(key, static_cast<const PNode*>(other)->m_key) ? -1 : 1; });
        ++m_count;
        return true;
    }
    void clear()
    {
        while (!m_tree.empty())
        {
            CommonCore::tvIntrusiveRBNode* node = m_tree.first();
            m_tree.erase(node);
            static_cast<PNode*>(node)->~PNode();
            PFree(node);
        }
        m_count = 0;
    }
    uint32_t size() const { return m_count; }
    const char* getName() const { return m_name; }

private:
    struct PNode : CommonCore::tvIntrusiveRBNode
    {
        Key m_key;
        Value m_value;
    };

    const PNode* lowerBound(const Key& key) const
    {
        const PNode* result = nullptr;
        const CommonCore::tvIntrusiveRBNode* node = m_tree.getRoot();
        while (!m_tree.isSentinel(node))
        {
            const PNode* entry = static_cast<const PNode*>(node);
            if (!Less()(entry->m_key, key))
            {
                result = entry;
                node = node->m_first;
            }
            else
            {
                node = node->m_second;
            }
        }
        return result;
    }

    CommonCore::tvIntrusiveRBTree m_tree;
    uint32_t m_count = 0;
    const char* m_name;
};

} // namespace Extra
} // namespace PSSG
