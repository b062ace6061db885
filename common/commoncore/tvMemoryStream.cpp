// tvMemoryStream.cpp
#include "common/commoncore/tvMemoryStream.h"

#include "common/commoncore/tvMemory.h"

#include <algorithm>
#include <cstring>

namespace CommonCore
{
// Keeps one heap block together with a position, a cursor and an end-of-data mark. write grows the
// block through resize before it copies, while read and seek are bounded by the mark. Reads and
// writes share the one position, so data just written is read back after a seek to its start.
tvMemoryStream::~tvMemoryStream() = default;

bool tvMemoryStream::write(const void* data, uint32_t count)
{
    if (data == nullptr)
        return false;
    // Grow in whole steps until position + count is below the size, in one
    // reallocation rather than one per step.
    const uint64_t end = uint64_t(m_position) + count;
    // Reaching the size exactly also grows. With size 500, position 490 and count 10, end is 500
    // and one step makes the size 1000; 1200 bytes into an empty stream take three steps, 1500. An
    // empty write to a new stream still allocates 500 bytes.
    if (end >= m_size)
    {
        const uint64_t steps = (end - m_size) / GROWTH_STEP + 1;
        const uint64_t newSize = m_size + steps * GROWTH_STEP;
        if (newSize > UINT32_MAX)
            return false;
        resize(static_cast<uint32_t>(newSize));
    }
    if (count != 0)
        std::memcpy(m_cursor, data, count);
    m_cursor += count;
    m_position += count;
    m_dataEnd = std::max(m_dataEnd, m_position);
    return true;
}

bool tvMemoryStream::read(void* out, uint32_t count)
{
    if (out == nullptr || m_buffer == nullptr || uint64_t(m_position) + count > m_dataEnd)
        return false;
    if (count != 0)
        std::memcpy(out, m_cursor, count);
    m_cursor += count;
    m_position += count;
    return true;
}

bool tvMemoryStream::seek(uint32_t offset)
{
    if (m_buffer == nullptr || offset > m_dataEnd || offset >= m_size)
        return false;
    m_position = offset;
    m_cursor = m_buffer + offset;
    return true;
}

void tvMemoryStream::resize(uint32_t newSize)
{
    if (newSize == 0)
    {
        freeBuffer();
        return;
    }
    uint8_t* block = static_cast<uint8_t*>(memoryAlloc(newSize, __FILE__, __LINE__, nullptr));
    if (m_buffer != nullptr)
    {
        std::memcpy(block, m_buffer, std::min(newSize, m_size));
        memoryFree(m_buffer, __FILE__, __LINE__);
    }
    m_buffer = block;
    m_size = newSize;
    // Both offsets are clamped before the cursor is rebuilt, because the old cursor points into
    // the block just freed.
    m_position = std::min(m_position, newSize);
    m_dataEnd = std::min(m_dataEnd, newSize);
    m_cursor = m_buffer + m_position;
}

void tvMemoryStream::freeBuffer()
{
    memoryFree(m_buffer, __FILE__, __LINE__);
    m_buffer = nullptr;
    m_size = 0;
    m_cursor = nullptr;
    m_position = 0;
    m_dataEnd = 0;
}
} // namespace CommonCore
