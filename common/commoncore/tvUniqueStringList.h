// tvUniqueStringList.h
// A list of texts without duplicates, in the order they were first added
// (file lists, resource names). Texts are compared whole and case-sensitive;
// each addition scans the list, so it suits short lists.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace CommonCore
{
class tvUniqueStringList
{
public:
    // Appends a copy of text unless it is null, empty or already listed.
    void addUnique(const char* text);
    // addUnique of each text of other, in its order.
    void addUnique(const tvUniqueStringList& other);

    // True when text is listed (case-sensitive); false for null.
    bool contains(const char* text) const;
    uint32_t size() const { return m_texts.size(); }
    bool empty() const { return m_texts.empty(); }
    // The text at index, unchecked: the index must be below size().
    const tvString& operator[](uint32_t index) const { return m_texts[index]; }
    void clear() { m_texts.clear(); }

private:
    tvVector<tvString> m_texts;
};

} // namespace CommonCore
