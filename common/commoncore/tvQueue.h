// tvQueue.h
// A first-in first-out ring buffer of plain values whose array comes from
// the tagged memory interface. An empty queue owns no array; a push into a
// full queue grows it to max(8, 2 x capacity), moving the live values to
// the front of the new array.
#pragma once

#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>
#include <type_traits>

namespace CommonCore
{
// Its decorated signature names the element type (see s_findTypeName).
template <typename T>
const char* name_tvQueue()
{
    return __PRETTY_FUNCTION__;
}

template <typename T>
class tvQueue
{
    static_assert(std::is_trivially_copyable_v<T>, "tvQueue holds plain values");

public:
    tvQueue() = default;
    tvQueue(const tvQueue&) = delete;
    tvQueue& operator=(const tvQueue&) = delete;
    ~tvQueue()
    {
        m_head = 0;
        m_count = 0;
        TV_FREE(m_data);
    }

    // "tvQueue<unsigned int>" for T = uint32_t: built on first use and kept
    // for the life of the process.
    static const char* s_findTypeName()
    {
        static const tvVectorDetail::TypeNameText s_name(name_tvQueue<T>());
        return s_name.m_text;
    }

    bool empty() const { return m_count == 0; }
    uint32_t size() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }

    // Nothing when the capacity is at least count; else a new array of
    // exactly count slots holding the live values from its front.
    void reserve(uint32_t count)
    {
        if (m_capacity >= count)
            return;
        T* grown = static_cast<T*>(TV_ALLOC(uint64_t(count) * sizeof(T), "tvQueue"));
        for (uint32_t i = 0; i < m_count; ++i)
            grown[i] = m_data[(m_head + i) % m_capacity];
        TV_FREE(m_data);
        m_data = grown;
        m_capacity = count;
        m_head = 0;
    }

    void push(const T& value)
    {
        if (m_count == m_capacity)
            reserve(m_capacity < 4 ? 8 : 2 * m_capacity);
        m_data[(m_head + m_count) % m_capacity] = value;
        ++m_count;
    }

    // The oldest value; the queue must not be empty.
    const T& front() const { return m_data[m_head]; }
    // Drops the oldest value; the queue must not be empty.
    void pop()
    {
        m_head = (m_head + 1) % m_capacity;
        --m_count;
    }

    // Empties the queue and keeps its array.
    void clear()
    {
        m_head = 0;
        m_count = 0;
    }

private:
    T* m_data = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_head = 0;
    uint32_t m_count = 0;
};
} // namespace CommonCore
