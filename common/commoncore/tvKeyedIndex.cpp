/*
 * Sorts library records by a text or integer key through tree nodes that the records themselves
 * carry, so nothing is allocated here for an entry. Both builds share one template: it resets the
 * tree, fetches the key node of each element in turn and links it with the insert for its key
 * type. A lookup walks the tree by the same order the insert used, and a removal is a lookup
 * followed by an erase. Linked nodes are reached by address, so the elements must stay where they
 * are while the index is in use.
 */
#include "common/commoncore/tvKeyedIndex.h"

#include "common/commoncore/tvHashedName.h"

namespace CommonCore
{
void* tvKeyedIndexElements::element(uint32_t index) const
{
    // The index is not compared with m_count here; the caller keeps it in range.
    if (m_stride == 0)
        return static_cast<void* const*>(m_data)[index];
    // Widened before the multiplication: index 70000 with stride 65536 gives 4587520000, which 32
    // bits cannot hold.
    return static_cast<uint8_t*>(m_data) + static_cast<uint64_t>(index) * m_stride;
}

namespace
{
// Records the three links of a node as pointer slots of the loaded image.
void recordNode(tvIntrusiveRBNode* node, tvLibPointerSlots* slots)
{
    if (slots == nullptr)
        return;
    slots->addPointerSlot(&node->m_first);
    slots->addPointerSlot(&node->m_second);
    slots->addPointerSlot(&node->m_parentAndColour);
}

// Records the sentinel and root holder of the index.
void recordHeader(tvIntrusiveRBTree& index, tvLibPointerSlots* slots)
{
    if (slots == nullptr)
        return;
    recordNode(index.getSentinel(), slots);
    recordNode(index.getRootHolder(), slots);
}

// Builds an index from the key of every element, then records the nodes'
// links as pointer slots. Shared by the text and the integer keys.
template <typename Key, typename KeyFunction, typename Insert>
bool buildIndex(tvIntrusiveRBTree& index, const tvKeyedIndexElements& elements, KeyFunction keyOf,
                tvLibPointerSlots* slots, Insert insert)
{
    recordHeader(index, slots);
    index.init();
    // Without a key function only an empty vector counts as built.
    if (keyOf == nullptr)
        return elements.m_count == 0;
    for (uint32_t i = 0; i < elements.m_count; ++i)
    {
        void* element = elements.element(i);
        Key* key = element != nullptr ? keyOf(element) : nullptr;
        if (key == nullptr)
            return false;
        key->unlink();
        if (!insert(index, key))
            return false;
    }
    // Nodes are recorded in a second pass, once every insert has succeeded. A failed build has
    // therefore recorded just the header's links, and no element or key needs a null check here.
    for (uint32_t i = 0; i < elements.m_count && slots != nullptr; ++i)
        recordNode(keyOf(elements.element(i)), slots);
    return true;
}
} // namespace

bool tvKeyedIndex::buildText(tvIntrusiveRBTree& index, const tvKeyedIndexElements& elements,
                             tvKeyedIndexTextKeyFunction keyOf, tvLibPointerSlots* slots)
{
    return buildIndex<tvLibTextKey>(index, elements, keyOf, slots, &tvKeyedIndex::insertText);
}

bool tvKeyedIndex::buildInteger(tvIntrusiveRBTree& index, const tvKeyedIndexElements& elements,
                                tvKeyedIndexIntegerKeyFunction keyOf, tvLibPointerSlots* slots)
{
    return buildIndex<tvLibIntegerKey>(index, elements, keyOf, slots, &tvKeyedIndex::insertInteger);
}

bool tvKeyedIndex::insertText(tvIntrusiveRBTree& index, tvLibTextKey* key)
{
    if (key == nullptr || key->m_text == nullptr || key->m_text[0] == 0)
        return false;
    return index.insert(key, [key](const tvIntrusiveRBNode* node)
                        { return tvCompareHashedKeys(*key, *static_cast<const tvLibTextKey*>(node)); });
}

bool tvKeyedIndex::insertInteger(tvIntrusiveRBTree& index, tvLibIntegerKey* key)
{
    if (key == nullptr)
        return false;
    // Compared rather than subtracted, since INT32_MIN minus 1 would overflow. Key -5 against a
    // node holding 3 gives -1, so it sorts before that node.
    const int32_t value = key->m_key;
    return index.insert(key,
                        [value](const tvIntrusiveRBNode* node)
                        {
                            const int32_t other = static_cast<const tvLibIntegerKey*>(node)->m_key;
                            return value < other ? -1 : (value > other ? 1 : 0);
                        });
}

tvLibTextKey* tvKeyedIndex::findText(const tvIntrusiveRBTree& index, const char* text)
{
    if (text == nullptr)
        return nullptr;
    // The query must order exactly as insertText ordered the nodes, or the walk could turn away
    // from the branch that holds the key.
    const tvHashedCStr query(text);
    tvIntrusiveRBNode* node =
        index.find([&query](const tvIntrusiveRBNode* other)
                   { return tvCompareHashedKeys(query, *static_cast<const tvLibTextKey*>(other)); });
    return static_cast<tvLibTextKey*>(node);
}

tvLibIntegerKey* tvKeyedIndex::findInteger(const tvIntrusiveRBTree& index, int32_t key)
{
    tvIntrusiveRBNode* node = index.find(
        [key](const tvIntrusiveRBNode* other)
        {
            const int32_t value = static_cast<const tvLibIntegerKey*>(other)->m_key;
            return key < value ? -1 : (key > value ? 1 : 0);
        });
    return static_cast<tvLibIntegerKey*>(node);
}

bool tvKeyedIndex::removeText(tvIntrusiveRBTree& index, const char* text)
{
    tvLibTextKey* key = findText(index, text);
    if (key == nullptr)
        return false;
    index.erase(key);
    return true;
}

} // namespace CommonCore
