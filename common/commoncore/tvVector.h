// tvVector.h
// The growable array of every library: elements live in one array from the
// tagged memory interface, so a vector made in one library may be freed in
// another. Appending to a full vector grows it to max(8, 2 x capacity);
// reserve and resize allocate exactly what is asked. Growth moves elements
// into the new array by move-construction (plain data is copied as bytes), so
// pointers and references to elements do not survive a reallocation.
#pragma once

#include "common/commoncore/tvMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

namespace CommonCore
{
namespace tvVectorDetail
{
// Longest element type name kept by s_findTypeName; longer names are cut,
// which still leaves a stable text per type.
constexpr size_t TYPE_NAME_CAPACITY = 256;

// The per-type name text, built once and never freed (trivial destructor, so
// it stays valid during static destruction too).
struct TypeNameText
{
    char m_text[TYPE_NAME_CAPACITY];

    // signature: the compiler's decorated signature of name_tvVector<T>.
    explicit TypeNameText(const char* signature)
    {
        size_t length = 0;
        auto append = [&](const char* from, size_t count)
        {
            for (size_t i = 0; i < count && length + 1 < TYPE_NAME_CAPACITY; ++i)
                m_text[length++] = from[i];
        };
        const char* afterName = std::strstr(signature, "name_");
        afterName = afterName ? afterName + 5 : signature;
        // GCC and Clang spell the template argument after the signature
        // ("... name_tvVector() [with T = int]"); rebuild "tvVector<int>" from
        // it, as other compilers write it in place.
        const char* argument = std::strstr(afterName, "T = ");
        const char* open = std::strchr(afterName, '(');
        if (argument && open)
        {
            argument += 4;
            const char* end = std::strrchr(argument, ']');
            if (!end)
                end = argument + std::strlen(argument);
            append(afterName, static_cast<size_t>(open - afterName));
            append("<", 1);
            append(argument, static_cast<size_t>(end - argument));
            append(">", 1);
        }
        else
        {
            append(afterName, open ? static_cast<size_t>(open - afterName) : std::strlen(afterName));
        }
        m_text[length] = '\0';
    }
};

// Inline element slots of a buffered vector; none for N = 0.
template <typename T, uint32_t N>
struct InlineSlots
{
    alignas(T) unsigned char m_bytes[N * sizeof(T)];

    T* get() { return reinterpret_cast<T*>(m_bytes); }
    const T* get() const { return reinterpret_cast<const T*>(m_bytes); }
};

template <typename T>
struct InlineSlots<T, 0>
{
    T* get() { return nullptr; }
    const T* get() const { return nullptr; }
};
} // namespace tvVectorDetail

// Its decorated signature names the element type (see s_findTypeName).
template <typename T>
const char* name_tvVector()
{
    return __PRETTY_FUNCTION__;
}

// The implementation shared by tvVector (N = 0) and tvBufferedVector (N
// inline slots). Fields are laid out as element pointer, capacity, size, then
// the inline slots. Positions and counts are not checked by the accessors;
// the removals ignore positions past the end.
template <typename T, uint32_t N>
class tvVectorBase
{
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    // The element array: null, a heap array, or the inline slots.
    T* m_data;
    // Element slots behind m_data.
    uint32_t m_capacity;
    // Live elements, at most m_capacity.
    uint32_t m_size;

private:
    [[no_unique_address]] tvVectorDetail::InlineSlots<T, N> m_inlineElements;

public:
    tvVectorBase() : m_data(nullptr), m_capacity(0), m_size(0) { (void)s_findTypeName(); }
    // The name is for the caller's reading only; it is not stored.
    explicit tvVectorBase(const char* /*name*/) : tvVectorBase() {}
    tvVectorBase(std::initializer_list<T> list, const char* /*name*/ = nullptr) : tvVectorBase()
    {
        reserve(static_cast<uint32_t>(list.size()));
        for (const T& value : list)
            push_back(value);
    }
    // The copy gets the source's capacity, not just its size.
    tvVectorBase(const tvVectorBase& other) : tvVectorBase() { copyFrom(other); }
    // The source is left empty with no array.
    tvVectorBase(tvVectorBase&& other) noexcept : tvVectorBase() { takeFrom(other); }
    ~tvVectorBase()
    {
        destroyElements(0, m_size);
        freeSlots(m_data);
    }

    tvVectorBase& operator=(const tvVectorBase& other)
    {
        if (this != &other)
        {
            destroy();
            copyFrom(other);
        }
        return *this;
    }
    tvVectorBase& operator=(tvVectorBase&& other) noexcept
    {
        if (this != &other)
        {
            destroy();
            takeFrom(other);
        }
        return *this;
    }

    // Element type name of this instantiation ("tvVector<int>"): built on
    // first use (thread-safe) and kept for the life of the process.
    static const char* s_findTypeName()
    {
        static const tvVectorDetail::TypeNameText s_name(name_tvVector<T>());
        return s_name.m_text;
    }
    // Vectors carry no name of their own: always null.
    static const char* getTypeName() { return nullptr; }

    // Destroys the elements and releases the array: capacity 0, no array.
    void destroy()
    {
        destroyElements(0, m_size);
        m_size = 0;
        if (m_capacity != 0)
        {
            freeSlots(m_data);
            m_data = nullptr;
            m_capacity = 0;
        }
    }
    // Destroys the elements; the array stays.
    void clear()
    {
        destroyElements(0, m_size);
        m_size = 0;
    }

    // Makes room for n elements; nothing when the capacity is already n.
    void reserve(uint32_t n)
    {
        if (m_capacity >= n)
            return;
        moveToSlots(n);
    }

    T& push_back(const T& value)
    {
        if (m_size == m_capacity)
        {
            if (isElement(&value))
            {
                T copy(value);
                return push_back(std::move(copy));
            }
            grow();
        }
        T* slot = new (m_data + m_size) T(value);
        ++m_size;
        return *slot;
    }
    T& push_back(T&& value)
    {
        if (m_size == m_capacity)
        {
            if (isElement(&value))
            {
                T moved(std::move(value));
                return push_back(std::move(moved));
            }
            grow();
        }
        T* slot = new (m_data + m_size) T(std::move(value));
        ++m_size;
        return *slot;
    }
    T& push_front(const T& value) { return insert(0, value); }
    T& push_front(T&& value) { return insert(0, std::move(value)); }

    // Inserts before position; the elements from there on shift up by
    // assignment. A position past the end appends.
    T& insert(uint32_t position, const T& value)
    {
        if (position >= m_size)
            return push_back(value);
        if (isElement(&value))
        {
            T copy(value);
            return insert(position, std::move(copy));
        }
        openSlot(position);
        m_data[position] = value;
        return m_data[position];
    }
    T& insert(uint32_t position, T&& value)
    {
        if (position >= m_size)
            return push_back(std::move(value));
        if (isElement(&value))
        {
            T moved(std::move(value));
            return insert(position, std::move(moved));
        }
        openSlot(position);
        m_data[position] = std::move(value);
        return m_data[position];
    }
    // Inserts the list's elements at consecutive positions from position on.
    void insert(uint32_t position, std::initializer_list<T> list)
    {
        for (const T& value : list)
        {
            insert(position, value);
            ++position;
        }
    }

    // Both do nothing on an empty vector.
    void pop_back()
    {
        if (m_size == 0)
            return;
        --m_size;
        m_data[m_size].~T();
    }
    void pop_front() { remove(0); }

    // Removes one element and keeps the order of the rest.
    void remove(uint32_t index)
    {
        if (index >= m_size)
            return;
        for (uint32_t i = index; i + 1 < m_size; ++i)
            m_data[i] = std::move(m_data[i + 1]);
        pop_back();
    }
    // Removes [first, last) and keeps the order of the rest.
    void remove(uint32_t first, uint32_t last)
    {
        if (last > m_size)
            last = m_size;
        if (first >= last)
            return;
        uint32_t to = first;
        for (uint32_t from = last; from < m_size; ++from, ++to)
            m_data[to] = std::move(m_data[from]);
        destroyElements(to, m_size);
        m_size = to;
    }
    // Constant-time removal: the last element takes the index's place.
    void removeDontPreserveOrder(uint32_t index)
    {
        if (index >= m_size)
            return;
        uint32_t last = m_size - 1;
        if (index != last)
            m_data[index] = std::move(m_data[last]);
        pop_back();
    }

    // Exactly n elements in an array of exactly n slots (none for 0): it
    // reallocates also when shrinking. New elements are value-initialised.
    void resize(uint32_t n)
    {
        if (n == m_size)
            return;
        if (n == 0)
        {
            destroy();
            return;
        }
        uint32_t newCapacity = 0;
        T* slots = allocateSlots(n, newCapacity);
        if (slots == m_data)
        {
            // Inline slots already hold the elements.
            if (n < m_size)
                destroyElements(n, m_size);
            else
                valueInitialise(slots, m_size, n);
        }
        else
        {
            uint32_t kept = n < m_size ? n : m_size;
            relocate(slots, m_data, kept);
            valueInitialise(slots, kept, n);
            destroyElements(kept, m_size);
            freeSlots(m_data);
            m_data = slots;
        }
        m_capacity = newCapacity;
        m_size = n;
    }
    // As resize, but the array is kept unless it is too small.
    void resizeDontShrink(uint32_t n)
    {
        if (n == m_size)
            return;
        if (n > m_capacity)
        {
            resize(n);
            return;
        }
        if (n < m_size)
            destroyElements(n, m_size);
        else
            valueInitialise(m_data, m_size, n);
        m_size = n;
    }
    // Exactly n elements in an array of exactly n slots, counted from the
    // end: growing puts value-initialised elements in front of the old ones,
    // shrinking keeps the last n.
    void resizeFromEnd(uint32_t n)
    {
        if (n == 0)
        {
            destroy();
            return;
        }
        uint32_t newCapacity = 0;
        T* slots = allocateSlots(n, newCapacity);
        if (slots == m_data)
        {
            shiftInPlaceFromEnd(n);
        }
        else
        {
            if (n >= m_size)
            {
                uint32_t front = n - m_size;
                valueInitialise(slots, 0, front);
                relocate(slots + front, m_data, m_size);
            }
            else
            {
                uint32_t skipped = m_size - n;
                relocate(slots, m_data + skipped, n);
                destroyElements(0, skipped);
            }
            freeSlots(m_data);
            m_data = slots;
        }
        m_capacity = newCapacity;
        m_size = n;
    }
    // Capacity down to the size; an empty vector releases its array.
    void shrink_to_fit()
    {
        if (m_size == m_capacity)
            return;
        if (m_size == 0)
        {
            destroy();
            return;
        }
        moveToSlots(m_size);
    }

    // Assigns value to every live element.
    void assign(const T& value)
    {
        for (uint32_t i = 0; i < m_size; ++i)
            m_data[i] = value;
    }
    void swap(uint32_t i, uint32_t j)
    {
        if (i == j)
            return;
        using std::swap;
        swap(m_data[i], m_data[j]);
    }

    T& operator[](uint32_t index) { return m_data[index]; }
    const T& operator[](uint32_t index) const { return m_data[index]; }
    T& front() { return m_data[0]; }
    const T& front() const { return m_data[0]; }
    T& back() { return m_data[m_size - 1]; }
    const T& back() const { return m_data[m_size - 1]; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    const T* cbegin() const { return m_data; }
    const T* cend() const { return m_data + m_size; }

    uint32_t size() const { return m_size; }
    uint32_t getSize() const { return m_size; }
    uint32_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }

private:
    // Appending to a full vector: 8 slots first (N for a buffered vector),
    // then doubling.
    void grow()
    {
        constexpr uint32_t first = N == 0 ? 8 : N;
        uint32_t doubled = 2 * m_capacity;
        reserve(doubled > first ? doubled : first);
    }

    bool isElement(const T* value) const { return value >= m_data && value < m_data + m_size; }

    // Moves the live elements into slots for n elements (n >= size), unless
    // they already sit in those slots (inline storage).
    void moveToSlots(uint32_t n)
    {
        uint32_t newCapacity = 0;
        T* slots = allocateSlots(n, newCapacity);
        if (slots != m_data)
        {
            relocate(slots, m_data, m_size);
            freeSlots(m_data);
            m_data = slots;
        }
        m_capacity = newCapacity;
    }

    // Slots for n elements (n > 0): the inline slots when they are enough,
    // else a heap array of exactly n. capacity receives the slot count.
    T* allocateSlots(uint32_t n, uint32_t& capacity)
    {
        if constexpr (N > 0)
        {
            if (n <= N)
            {
                capacity = N;
                return m_inlineElements.get();
            }
        }
        // Checked here rather than in the class so that an element type may
        // hold a vector of itself (tree nodes).
        static_assert(alignof(T) <= 16, "the tagged memory interface aligns blocks to 16 bytes");
        capacity = n;
        return static_cast<T*>(memoryAlloc(uint64_t(n) * sizeof(T), __FILE__, __LINE__, nullptr));
    }
    // Frees a heap array; null and the inline slots are ignored.
    void freeSlots(T* slots)
    {
        if (slots == nullptr || slots == m_inlineElements.get())
            return;
        memoryFree(slots, __FILE__, __LINE__);
    }

    // Moves count elements into uninitialised slots and ends the sources.
    static void relocate(T* to, T* from, uint32_t count)
    {
        if (count == 0)
            return;
        if constexpr (std::is_trivially_copyable_v<T>)
        {
            std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), size_t(count) * sizeof(T));
        }
        else
        {
            for (uint32_t i = 0; i < count; ++i)
                new (to + i) T(std::move(from[i]));
            for (uint32_t i = 0; i < count; ++i)
                from[i].~T();
        }
    }
    void destroyElements(uint32_t first, uint32_t last)
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
        {
            for (uint32_t i = first; i < last; ++i)
                m_data[i].~T();
        }
    }
    static void valueInitialise(T* slots, uint32_t first, uint32_t last)
    {
        for (uint32_t i = first; i < last; ++i)
            new (slots + i) T();
    }

    // Makes position a live slot for an insert: a new last element from the
    // current last one, then the rest shift up by assignment.
    void openSlot(uint32_t position)
    {
        if (m_size == m_capacity)
            grow();
        new (m_data + m_size) T(std::move(m_data[m_size - 1]));
        for (uint32_t i = m_size - 1; i > position; --i)
            m_data[i] = std::move(m_data[i - 1]);
        ++m_size;
    }

    // resizeFromEnd within the inline slots that already hold the elements.
    void shiftInPlaceFromEnd(uint32_t n)
    {
        if (n >= m_size)
        {
            uint32_t front = n - m_size;
            if (front == 0)
                return;
            // From the top down, so that no source is overwritten before it
            // is read; slots past the old size hold no object yet.
            for (uint32_t i = n; i-- > front;)
            {
                if (i >= m_size)
                    new (m_data + i) T(std::move(m_data[i - front]));
                else
                    m_data[i] = std::move(m_data[i - front]);
            }
            for (uint32_t i = 0; i < front; ++i)
            {
                if (i < m_size)
                    m_data[i] = T();
                else
                    new (m_data + i) T();
            }
        }
        else
        {
            uint32_t skipped = m_size - n;
            for (uint32_t i = 0; i < n; ++i)
                m_data[i] = std::move(m_data[i + skipped]);
            destroyElements(n, m_size);
        }
    }

    // The copy: nothing for a source without an array, else the source's
    // capacity and a copy of each element.
    void copyFrom(const tvVectorBase& other)
    {
        if (other.m_capacity == 0)
            return;
        reserve(other.m_capacity);
        for (uint32_t i = 0; i < other.m_size; ++i)
            new (m_data + i) T(other.m_data[i]);
        m_size = other.m_size;
    }
    // Takes other's elements (this is empty with no array); other ends empty
    // with no array. Elements in other's inline slots are moved into ours:
    // taking the pointer would leave us pointing into other.
    void takeFrom(tvVectorBase& other)
    {
        if (other.m_data != nullptr && other.m_data == other.m_inlineElements.get())
        {
            T* slots = m_inlineElements.get();
            relocate(slots, other.m_data, other.m_size);
            m_data = slots;
        }
        else
        {
            m_data = other.m_data;
        }
        m_capacity = other.m_capacity;
        m_size = other.m_size;
        other.m_data = nullptr;
        other.m_capacity = 0;
        other.m_size = 0;
    }
};

// The growable array: element pointer, capacity and size (16 bytes).
template <typename T>
class tvVector : public tvVectorBase<T, 0>
{
public:
    using tvVectorBase<T, 0>::tvVectorBase;
};

} // namespace CommonCore
