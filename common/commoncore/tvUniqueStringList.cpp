/*
 * Keeps a list of distinct texts by searching it linearly before each append, so adding costs more
 * as the list grows.
 */
#include "common/commoncore/tvUniqueStringList.h"

namespace CommonCore
{
void tvUniqueStringList::addUnique(const char* text)
{
    if (text == nullptr || text[0] == 0 || contains(text))
        return;
    m_texts.push_back(tvString(text));
}

void tvUniqueStringList::addUnique(const tvUniqueStringList& other)
{
    if (&other == this)
        return; // every text is already listed
    // Each text passes the single-text filter: adding {b, c} to {a, b} gives {a, b, c}.
    for (const tvString& text : other.m_texts)
        addUnique(text.c_str());
}

bool tvUniqueStringList::contains(const char* text) const
{
    if (text == nullptr)
        return false;
    for (const tvString& listed : m_texts)
    {
        if (listed.equals(text))
            return true;
    }
    return false;
}

} // namespace CommonCore
