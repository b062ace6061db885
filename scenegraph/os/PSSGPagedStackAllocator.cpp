// PSSGPagedStackAllocator.cpp
#include "scenegraph/os/PSSGPagedStackAllocator.h"

#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstdint>

namespace PSSG
{
void PPagedStackAllocator::initialize(size_t pageSize)
{
    // Runs first because destroy frees the old pages but leaves the generation and the peak as
    // they were; both restart below.
    destroy();
    m_pageSize = pageSize;
    m_generation = 0;
    m_peakUsedBytes = 0;
}

void* PPagedStackAllocator::allocate(size_t size, size_t alignment)
{
    if (alignment == 0)
        alignment = 16;
    if ((alignment & (alignment - 1)) != 0 || alignment > c_maxAlignment)
        return nullptr;
    // Keeps the size + c_pageHeaderSize sums below from wrapping round to a tiny page.
    if (size > SIZE_MAX - c_pageHeaderSize - c_maxAlignment)
        return nullptr;

    // Page data starts 64-byte aligned, so offsets align like addresses.
    size_t start = (m_offset + alignment - 1) & ~(alignment - 1);
    // With m_offset 10 and alignment 16, start is 16. It is compared with the capacity first,
    // since capacity - start would wrap if start were larger.
    if (m_current == nullptr || start > m_current->capacity || size > m_current->capacity - start)
    {
        // The next kept page with room, else a new page after the current one.
        PPage* page = m_current != nullptr ? m_current->next : m_pages;
        // The search only goes forward, so pages passed over here stay unused until reset.
        while (page != nullptr && page->capacity < size)
            page = page->next;
        if (page == nullptr)
        {
            // With 131072-byte pages, a request for 200000 bytes takes 200064.
            const size_t bytes = m_pageSize > size + c_pageHeaderSize ? m_pageSize : size + c_pageHeaderSize;
            page = static_cast<PPage*>(PMemorySystem::allocate(bytes, c_maxAlignment));
            page->capacity = bytes - c_pageHeaderSize;
            if (m_current != nullptr)
            {
                // Kept pages not yet reached stay behind the new one, where later searches find
                // them.
                page->next = m_current->next;
                m_current->next = page;
            }
            else
            {
                page->next = m_pages;
                m_pages = page;
            }
            ++m_pageCount;
            m_pageBytes += bytes;
        }
        m_current = page;
        start = 0;
    }
    m_offset = start + size;
    // Counts requested bytes only, without alignment gaps or abandoned page ends.
    m_usedBytes += size;
    if (m_usedBytes > m_peakUsedBytes)
        m_peakUsedBytes = m_usedBytes;
    return reinterpret_cast<char*>(m_current) + c_pageHeaderSize + start;
}

void PPagedStackAllocator::reset()
{
    ++m_generation;
    // A null current page sends the next allocate back to m_pages.
    m_current = nullptr;
    m_offset = 0;
    m_usedBytes = 0;
}

void PPagedStackAllocator::destroy()
{
    while (m_pages != nullptr)
    {
        PPage* next = m_pages->next;
        PMemorySystem::free(m_pages);
        m_pages = next;
    }
    m_current = nullptr;
    m_offset = 0;
    m_pageCount = 0;
    m_pageBytes = 0;
    m_usedBytes = 0;
}

} // namespace PSSG
