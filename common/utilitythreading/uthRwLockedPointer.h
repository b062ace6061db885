// uthRwLockedPointer.h
// A pointer guarded by a reader/writer lock for data that many threads read
// and few change (the level manager's table of levels). A reader takes one
// bit of a 32-bit mask, so at most 32 threads read at once; a 33rd waits
// until a bit is free. A writer waits until no other writer and no reader
// bit is left; write access is recursive for its thread, and the writing
// thread may also read. Readers must never ask for write access while they
// hold their bit (they would wait for themselves).
#pragma once

#include "scenegraph/os/PSSGOS.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Tarvel
{
template <typename T>
class uthRwLockedPointer
{
public:
    static constexpr uint32_t c_readerCount = 32;

    explicit uthRwLockedPointer(T* pointer = nullptr) : m_pointer(pointer) {}
    // Waits until no thread writes.
    ~uthRwLockedPointer()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_changed.wait(guard, [this] { return m_writeDepth == 0; });
    }
    uthRwLockedPointer(const uthRwLockedPointer&) = delete;
    uthRwLockedPointer& operator=(const uthRwLockedPointer&) = delete;

    // Takes a reader bit, waiting for a free one and for any other thread's
    // writing to end; the bit to hand back to unlockRead.
    uint32_t lockRead()
    {
        const uint32_t thread = PSSG::PSSGOS::getCurrentThreadID();
        std::unique_lock<std::mutex> guard(m_mutex);
        m_changed.wait(guard, [this, thread]
                       { return m_readers != 0xFFFFFFFFu && (m_writeDepth == 0 || m_writer == thread); });
        uint32_t bit = 0;
        while ((m_readers & (1u << bit)) != 0)
            ++bit;
        m_readers |= 1u << bit;
        return bit;
    }
    void unlockRead(uint32_t bit)
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_readers &= ~(1u << bit);
        }
        m_changed.notify_all();
    }

    void lockWrite()
    {
        const uint32_t thread = PSSG::PSSGOS::getCurrentThreadID();
        std::unique_lock<std::mutex> guard(m_mutex);
        if (m_writeDepth > 0 && m_writer == thread)
        {
            ++m_writeDepth;
            return;
        }
        m_changed.wait(guard, [this] { return m_writeDepth == 0 && m_readers == 0; });
        m_writer = thread;
        m_writeDepth = 1;
    }
    void unlockWrite()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (--m_writeDepth == 0)
                m_writer = 0;
        }
        m_changed.notify_all();
    }

    // Read or change only with read or write access held.
    T* get() const { return m_pointer; }
    void set(T* pointer) { m_pointer = pointer; }
    // Reader bits in use (diagnostics and tests).
    uint32_t getReaderMask()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_readers;
    }

private:
    T* m_pointer;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint32_t m_readers = 0;
    uint32_t m_writer = 0;
    int32_t m_writeDepth = 0;
};

// Scoped read and write access.
template <typename T>
class uthRwReadAccess
{
public:
    explicit uthRwReadAccess(uthRwLockedPointer<T>& pointer) : m_pointer(pointer), m_bit(pointer.lockRead()) {}
    ~uthRwReadAccess() { m_pointer.unlockRead(m_bit); }
    uthRwReadAccess(const uthRwReadAccess&) = delete;
    uthRwReadAccess& operator=(const uthRwReadAccess&) = delete;
    T* get() const { return m_pointer.get(); }

private:
    uthRwLockedPointer<T>& m_pointer;
    uint32_t m_bit;
};

template <typename T>
class uthRwWriteAccess
{
public:
    explicit uthRwWriteAccess(uthRwLockedPointer<T>& pointer) : m_pointer(pointer) { m_pointer.lockWrite(); }
    ~uthRwWriteAccess() { m_pointer.unlockWrite(); }
    uthRwWriteAccess(const uthRwWriteAccess&) = delete;
    uthRwWriteAccess& operator=(const uthRwWriteAccess&) = delete;
    T* get() const { return m_pointer.get(); }
    void set(T* pointer) { m_pointer.set(pointer); }

private:
    uthRwLockedPointer<T>& m_pointer;
};

} // namespace Tarvel
