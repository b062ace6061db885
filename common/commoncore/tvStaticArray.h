// tvStaticArray.h
// A fixed array of N elements held in place: no count, no heap, nothing
// beyond the elements themselves. Indexing is not checked.
#pragma once

#include <cstdint>

namespace CommonCore
{
template <typename T, uint32_t N>
class tvStaticArray
{
    static_assert(N > 0, "a static array holds at least one element");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    // Public so that an array can be brace-initialised like a C array.
    T m_elements[N];

    T& operator[](uint32_t index) { return m_elements[index]; }
    const T& operator[](uint32_t index) const { return m_elements[index]; }
    T* data() { return m_elements; }
    const T* data() const { return m_elements; }
    T* begin() { return m_elements; }
    T* end() { return m_elements + N; }
    const T* begin() const { return m_elements; }
    const T* end() const { return m_elements + N; }

    static constexpr uint32_t size() { return N; }
    static constexpr uint32_t getSize() { return N; }
};

} // namespace CommonCore
