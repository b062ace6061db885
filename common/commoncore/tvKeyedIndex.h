// tvKeyedIndex.h
// The key index of a vector of library records: an intrusive red-black tree
// whose header lies in the field's value and whose nodes lie in the elements.
// Text keys order by name hash and then by text; integer keys by value. A
// build fails on an empty or repeated key, so an index never holds two
// elements under one key.
#pragma once

#include "common/commoncore/tvIntrusiveRBTree.h"
#include "common/commoncore/tvLibValueType.h"

#include <cstdint>

namespace CommonCore
{
// The key node of an element indexed by a signed 32-bit key.
struct tvLibIntegerKey : tvIntrusiveRBNode
{
    int32_t m_key = 0;
};

// An element's key node, found from the element's address.
using tvKeyedIndexTextKeyFunction = tvLibTextKey* (*)(void* element);
using tvKeyedIndexIntegerKeyFunction = tvLibIntegerKey* (*)(void* element);

// The elements of a vector: inline records of stride bytes, or (stride 0)
// an array of record pointers, none of them null.
struct tvKeyedIndexElements
{
    void* m_data = nullptr;
    uint32_t m_count = 0;
    uint32_t m_stride = 0;

    void* element(uint32_t index) const;
};

class tvKeyedIndex
{
public:
    // Resets index and inserts every element in vector order. False at the
    // first element with a missing key function, no key node, an empty key
    // text or a key already in the index (the index then holds the elements
    // before it). With slots, the index header's six links and every key
    // node's three links are recorded as pointer slots.
    static bool buildText(tvIntrusiveRBTree& index, const tvKeyedIndexElements& elements,
                          tvKeyedIndexTextKeyFunction keyOf, tvLibPointerSlots* slots);
    static bool buildInteger(tvIntrusiveRBTree& index, const tvKeyedIndexElements& elements,
                             tvKeyedIndexIntegerKeyFunction keyOf, tvLibPointerSlots* slots);

    // Links one key node; false (not linked) for an empty text or a key that
    // is already present.
    static bool insertText(tvIntrusiveRBTree& index, tvLibTextKey* key);
    static bool insertInteger(tvIntrusiveRBTree& index, tvLibIntegerKey* key);

    // The key node of text or of key, or null.
    static tvLibTextKey* findText(const tvIntrusiveRBTree& index, const char* text);
    static tvLibIntegerKey* findInteger(const tvIntrusiveRBTree& index, int32_t key);

    // Unlinks the node whose text is text (its element stays in the vector);
    // false when there is none.
    static bool removeText(tvIntrusiveRBTree& index, const char* text);
};

} // namespace CommonCore
