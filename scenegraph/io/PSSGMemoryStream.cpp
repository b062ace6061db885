/*
 * Keeps a byte stream in one contiguous block, tracked by a position, a size (the end of the data)
 * and a capacity (the end of the block). Reads, skips and peeks stop at the size, while writes may
 * run on to the capacity and pull the size up behind them. When the block is owned, write, reserve
 * and resize change its length through reallocate, which may move it, so a pointer taken earlier
 * from getBuffer must be fetched again afterwards.
 */
#include "scenegraph/io/PSSGMemoryStream.h"

#include "scenegraph/os/PSSGMemorySystem.h"

#include <cstring>

namespace PSSG
{
namespace
{
// The engine heap's default block alignment.
constexpr size_t c_bufferAlignment = 16;
} // namespace

PMemoryStream::PMemoryStream(void* buffer, uint64_t capacity, bool ownsBuffer, int32_t direction)
    : PMemoryStream(nullptr, nullptr, buffer, capacity, ownsBuffer, direction)
{
}

PMemoryStream::PMemoryStream(const char* name, const char* path, void* buffer, uint64_t capacity, bool ownsBuffer,
                             int32_t direction)
    : PStream(name, path, direction), m_buffer(static_cast<unsigned char*>(buffer)),
      m_capacity(buffer != nullptr ? capacity : 0), m_ownsBuffer(ownsBuffer),
      m_size(direction == PSTREAM_INPUT ? m_capacity : 0)
{
}

PMemoryStream::PMemoryStream(uint64_t initialCapacity, int32_t direction)
    : PStream(nullptr, nullptr, direction), m_buffer(nullptr), m_capacity(0), m_ownsBuffer(true), m_size(0)
{
    if (initialCapacity != 0)
    {
        m_buffer = static_cast<unsigned char*>(
            PMemorySystem::allocate(static_cast<size_t>(initialCapacity), c_bufferAlignment));
        // Capacity stays 0 when the allocation fails, so the stream is merely empty and a later
        // write tries to allocate again.
        if (m_buffer != nullptr)
            m_capacity = initialCapacity;
    }
}

PMemoryStream::~PMemoryStream()
{
    if (m_ownsBuffer)
        PFree(m_buffer);
}

uint64_t PMemoryStream::read(void* buffer, uint64_t count)
{
    if (m_position >= m_size || buffer == nullptr)
        return 0;
    uint64_t available = m_size - m_position;
    uint64_t copied = count < available ? count : available;
    std::memcpy(buffer, m_buffer + m_position, static_cast<size_t>(copied));
    m_position += copied;
    return copied;
}

bool PMemoryStream::skip(uint64_t count)
{
    if (count > c_maxSkip || m_position >= m_size)
        return false;
    uint64_t available = m_size - m_position;
    // A skip past the end still moves: with 3 bytes left, skip(5) leaves the position at the size
    // and returns false.
    if (count > available)
    {
        m_position = m_size;
        return false;
    }
    m_position += count;
    return true;
}

bool PMemoryStream::write(const void* data, uint64_t count)
{
    if (count == 0)
        return true;
    if (data == nullptr)
        return false;
    // Compared by subtraction because position + count could wrap around; this relies on the
    // position not lying beyond the capacity.
    if (count > m_capacity - m_position)
    {
        if (!m_ownsBuffer)
            return false;
        if (count > UINT64_MAX - m_position)
            return false;
        uint64_t needed = m_position + count;
        uint64_t doubled = m_capacity > UINT64_MAX / 2 ? UINT64_MAX : 2 * m_capacity;
        // With capacity 16 and position 10, writing 8 bytes needs 18 and grows to 32; writing 40
        // needs 50, more than the doubled 32, and grows to exactly 50.
        if (!reallocate(needed > doubled ? needed : doubled))
            return false;
    }
    std::memcpy(m_buffer + m_position, data, static_cast<size_t>(count));
    m_position += count;
    // Overwriting earlier bytes after a seek back leaves the size alone; only a write ending
    // beyond it extends the data.
    if (m_position > m_size)
        m_size = m_position;
    return true;
}

PResult PMemoryStream::peek(void* buffer, uint64_t count, uint64_t* copied)
{
    uint64_t available = m_position < m_size ? m_size - m_position : 0;
    uint64_t taken = count < available ? count : available;
    if (buffer == nullptr)
        taken = 0;
    if (taken != 0)
        std::memcpy(buffer, m_buffer + m_position, static_cast<size_t>(taken));
    if (copied != nullptr)
        *copied = taken;
    // A short peek still delivers what there is: 5 bytes asked with 3 left copies 3 and reports
    // insufficient data.
    return taken == count ? PE_RESULT_NO_ERROR : PE_RESULT_INSUFFICIENT_DATA;
}

bool PMemoryStream::seek(int64_t offset, uint64_t* position, int32_t origin)
{
    uint64_t target;
    if (!s_seekTarget(m_position, m_size, offset, origin, &target))
        return false;
    m_position = target;
    if (position != nullptr)
        *position = target;
    return true;
}

void PMemoryStream::reserve(uint64_t capacity)
{
    if (m_ownsBuffer && m_capacity < capacity)
        reallocate(capacity);
}

void PMemoryStream::resize(uint64_t size)
{
    if (!m_ownsBuffer)
        return;
    if (size == 0)
    {
        PFree(m_buffer);
        m_buffer = nullptr;
        m_capacity = 0;
    }
    else if (!reallocate(size))
    {
        return;
    }
    // Bytes that become data without having been written are cleared, so
    // that whatever is saved from the stream is deterministic.
    if (size > m_size)
        std::memset(m_buffer + m_size, 0, static_cast<size_t>(size - m_size));
    m_size = size;
    if (m_position > size)
        m_position = size;
}

bool PMemoryStream::writeAt(uint64_t offset, const void* data, uint64_t count)
{
    // Checking offset first keeps the subtraction from wrapping.
    if (offset > m_capacity || count > m_capacity - offset)
        return false;
    if (count == 0)
        return true;
    if (data == nullptr)
        return false;
    std::memcpy(m_buffer + offset, data, static_cast<size_t>(count));
    return true;
}

void* PMemoryStream::detachBuffer()
{
    void* buffer = m_buffer;
    m_buffer = nullptr;
    m_capacity = 0;
    m_size = 0;
    m_position = 0;
    return buffer;
}

bool PMemoryStream::reallocate(uint64_t capacity)
{
    if (capacity > SIZE_MAX)
        return false;
    void* grown = PRealloc(m_buffer, static_cast<size_t>(capacity));
    // The members change only after success, so a refused request leaves the old pointer and
    // capacity in place.
    if (grown == nullptr)
        return false;
    m_buffer = static_cast<unsigned char*>(grown);
    m_capacity = capacity;
    return true;
}

} // namespace PSSG
