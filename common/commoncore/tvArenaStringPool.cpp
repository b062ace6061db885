// tvArenaStringPool.cpp
#include "common/commoncore/tvArenaStringPool.h"

#include "common/commoncore/tvMemory.h"
#include "platform/win32/plVirtualMemory.h"

namespace CommonCore
{
tvArenaStringPool::tvArenaStringPool()
{
    m_base = static_cast<uint8_t*>(memorySystemAlloc(&m_systemBlock, m_reservedSize, 0, Platform::plMemReserve,
                                                     Platform::plPageNoAccess, nullptr));
    // Without a range every request fails instead of committing at null.
    if (m_base == nullptr)
        m_pagesLeft = 0;
    // Cursor and committed end start equal, so the first request has to commit pages. With a null
    // base both are null, and the zero page count refuses it.
    m_cursor = m_base;
    m_committedEnd = m_base;
}

tvArenaStringPool::~tvArenaStringPool()
{
    // The base destructor would clear through its own freeText, which must
    // never see texts of the range.
    clear();
    if (m_base != nullptr)
        memorySystemFree(m_base, &m_systemBlock, 0, Platform::plMemRelease);
}

void* tvArenaStringPool::allocate(uint32_t size, bool align16)
{
    if (size == 0)
        return nullptr;
    const uintptr_t misalignment = reinterpret_cast<uintptr_t>(m_cursor) & 15u;
    if (align16 && misalignment != 0)
    {
        // Padding is claimed like any block, so it is committed and counted. A cursor ending in 5
        // needs 16 - 5 = 11 bytes; passing false keeps the recursion one level deep.
        if (allocate(static_cast<uint32_t>(16 - misalignment), false) == nullptr)
            return nullptr;
    }
    const uint32_t committedLeft = static_cast<uint32_t>(m_committedEnd - m_cursor);
    if (committedLeft < size)
    {
        const uint32_t missing = size - committedLeft;
        // Rounds up without adding to missing, which could wrap near the 32-bit limit. With 100
        // bytes left and 5000 asked, 4900 are missing: one page and 804 over, so two pages.
        const uint32_t pages = missing / m_pageSize + (missing % m_pageSize != 0 ? 1 : 0);
        if (pages > m_pagesLeft)
            return nullptr;
        const uint64_t bytes = uint64_t(pages) * m_pageSize;
        if (memorySystemAlloc(&m_systemBlock, bytes, 0, Platform::plMemCommit, Platform::plPageReadWrite,
                              m_committedEnd) == nullptr)
            return nullptr;
        // Updated after the commit succeeded, so a refused one leaves the count and the end
        // matching the pages.
        m_pagesLeft -= pages;
        m_committedEnd += bytes;
    }
    void* block = m_cursor;
    m_cursor += size;
    return block;
}

char* tvArenaStringPool::allocateText(uint32_t size) { return static_cast<char*>(allocate(size, false)); }

void tvArenaStringPool::freeText(char*) {}
} // namespace CommonCore
