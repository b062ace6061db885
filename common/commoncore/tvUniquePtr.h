// tvUniquePtr.h
// The owning pointer that vectors of owned objects hold. Destroying it (or
// the vector slot that holds it) destroys the object and frees its memory
// with memoryFree, so the object must come from memoryAlloc: make it with
// tvMakeUnique, never with operator new.
#pragma once

#include "common/commoncore/tvMemory.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace CommonCore
{
template <typename T>
class tvUniquePtr
{
public:
    tvUniquePtr() : m_pointer(nullptr) {}
    tvUniquePtr(std::nullptr_t) : m_pointer(nullptr) {}
    // Takes ownership of an object placed in a memoryAlloc block.
    explicit tvUniquePtr(T* pointer) : m_pointer(pointer) {}
    tvUniquePtr(tvUniquePtr&& other) noexcept : m_pointer(other.release()) {}
    // From an owner of a derived type; T needs a virtual destructor then.
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    tvUniquePtr(tvUniquePtr<U>&& other) noexcept : m_pointer(other.release())
    {
    }
    tvUniquePtr(const tvUniquePtr&) = delete;
    tvUniquePtr& operator=(const tvUniquePtr&) = delete;
    ~tvUniquePtr() { reset(); }

    tvUniquePtr& operator=(tvUniquePtr&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    tvUniquePtr& operator=(tvUniquePtr<U>&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    tvUniquePtr& operator=(std::nullptr_t)
    {
        reset();
        return *this;
    }

    // Destroys and frees the owned object (if any), then owns pointer.
    void reset(T* pointer = nullptr)
    {
        T* old = m_pointer;
        m_pointer = pointer;
        if (old == nullptr || old == pointer)
            return;
        // The block starts at the most derived object, which a base pointer
        // of a polymorphic type need not point at.
        void* block;
        if constexpr (std::is_polymorphic_v<T>)
            block = dynamic_cast<void*>(old);
        else
            block = old;
        old->~T();
        memoryFree(block, __FILE__, __LINE__);
    }
    // Gives up ownership; the caller must destroy and free the object.
    T* release()
    {
        T* pointer = m_pointer;
        m_pointer = nullptr;
        return pointer;
    }

    T* get() const { return m_pointer; }
    T& operator*() const { return *m_pointer; }
    T* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }
    bool operator==(std::nullptr_t) const { return m_pointer == nullptr; }

private:
    // The owned object, or null.
    T* m_pointer;
};

// Makes an owned object in a block of the tagged memory interface.
template <typename T, typename... Args>
tvUniquePtr<T> tvMakeUnique(Args&&... args)
{
    static_assert(alignof(T) <= 16, "the tagged memory interface aligns blocks to 16 bytes");
    void* block = memoryAlloc(sizeof(T), __FILE__, __LINE__, nullptr);
    return tvUniquePtr<T>(new (block) T(std::forward<Args>(args)...));
}

} // namespace CommonCore
