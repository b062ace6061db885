// tvStringPool.cpp
#include "common/commoncore/tvStringPool.h"

#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvString.h"

#include <cstring>
#include <new>

namespace CommonCore
{
namespace
{
const tvStringPoolEntry* entryOf(const tvIntrusiveRBNode* node) { return static_cast<const tvStringPoolEntry*>(node); }
} // namespace

tvStringPool::~tvStringPool() { clear(); }

char* tvStringPool::allocateText(uint32_t size)
{
    // The string heap serves only small blocks; longer texts go to the
    // general heap, and freeText tells them apart by their length.
    if (size < TV_STRING_HEAP_LIMIT)
        return memoryStringAlloc(size, __FILE__, __LINE__, "String");
    return static_cast<char*>(memoryAlloc(size, __FILE__, __LINE__, "String"));
}

void tvStringPool::freeText(char* text)
{
    if (text == nullptr)
        return;
    if (std::strlen(text) + 1 < TV_STRING_HEAP_LIMIT)
        memoryStringFree(text, __FILE__, __LINE__);
    else
        memoryFree(text, __FILE__, __LINE__);
}

tvStringPoolEntry* tvStringPool::findEntry(const char* text) const
{
    const tvHashedName key(text);
    tvIntrusiveRBNode* node =
        m_tree.find([&key](const tvIntrusiveRBNode* other) { return tvCompareHashedKeys(key, entryOf(other)->m_key); });
    return static_cast<tvStringPoolEntry*>(node);
}

const char* tvStringPool::addString(const char* text, int32_t* index)
{
    if (text == nullptr)
        return nullptr;
    const tvStringPoolEntry* entry = findEntry(text);
    if (entry == nullptr)
    {
        const size_t length = std::strlen(text);
        if (length >= UINT32_MAX)
            return nullptr;
        char* copy = allocateText(static_cast<uint32_t>(length + 1));
        if (copy == nullptr)
            return nullptr;
        std::memcpy(copy, text, length + 1);
        entry = insertEntry(copy);
    }
    if (index != nullptr)
        *index = entry->m_index;
    return entry->m_key.c_str();
}

int32_t tvStringPool::getIndex(const char* text) const
{
    if (text == nullptr)
        return -1;
    const tvStringPoolEntry* entry = findEntry(text);
    return entry != nullptr ? entry->m_index : -1;
}

const char* tvStringPool::getString(uint32_t index) const
{
    uint32_t block = 0;
    uint32_t slot = 0;
    s_splitIndex(index, block, slot);
    if (block >= m_blocks.size() || slot >= m_blocks[block].m_used)
        return nullptr;
    return m_blocks[block].m_entries[slot].m_key.c_str();
}

uint32_t tvStringPool::getCount() const
{
    uint32_t count = 0;
    for (const tvSStringPoolBlock& block : m_blocks)
        count += block.m_used;
    return count;
}

void tvStringPool::clear()
{
    m_tree.clear();
    for (tvSStringPoolBlock& block : m_blocks)
    {
        for (uint32_t slot = 0; slot < block.m_used; ++slot)
            freeText(const_cast<char*>(block.m_entries[slot].m_key.c_str()));
        // Entries are trivially destructible apart from their links, which
        // the tree has just reset.
        memoryFree(block.m_entries, __FILE__, __LINE__);
    }
    m_blocks.destroy();
}

tvStringPoolEntry* tvStringPool::insertEntry(char* text)
{
    if (m_blocks.empty() || m_blocks.back().m_used == m_blocks.back().m_capacity)
    {
        void* entries = memoryAlloc(uint64_t(BLOCK_CAPACITY) * sizeof(tvStringPoolEntry), __FILE__, __LINE__, nullptr);
        m_blocks.push_back({static_cast<tvStringPoolEntry*>(entries), 0, BLOCK_CAPACITY});
    }
    tvSStringPoolBlock& block = m_blocks.back();
    const uint32_t slot = block.m_used++;
    tvStringPoolEntry* entry = new (&block.m_entries[slot]) tvStringPoolEntry;
    entry->m_index = static_cast<int32_t>(s_makeIndex(m_blocks.size() - 1, slot));
    entry->m_key.set(text);
    const tvHashedCStr& key = entry->m_key;
    m_tree.insert(entry,
                  [&key](const tvIntrusiveRBNode* other) { return tvCompareHashedKeys(key, entryOf(other)->m_key); });
    return entry;
}
} // namespace CommonCore
