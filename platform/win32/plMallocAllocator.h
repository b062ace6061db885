// plMallocAllocator.h
// A standard-library allocator over malloc/free for the platform layer's own
// containers. The platform sits below the engine heap, so its bookkeeping
// must never reach operator new, which the engine may route to that heap.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace Platform
{
template <typename T>
class plMallocAllocator
{
public:
    using value_type = T;

    plMallocAllocator() noexcept = default;
    template <typename U>
    plMallocAllocator(const plMallocAllocator<U>&) noexcept
    {
    }

    // Throws std::bad_alloc when malloc fails, as the containers expect.
    T* allocate(size_t count)
    {
        void* memory = std::malloc(count * sizeof(T));
        if (memory == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, size_t) noexcept { std::free(memory); }

    template <typename U>
    bool operator==(const plMallocAllocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace Platform
