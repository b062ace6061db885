// uthAsyncResult.h
// The reference-counted handle through which a caller follows long work that
// it did not want to wait for (loading, saving, start-up): poll it, wait for
// it, read its result code, or give it up. The creator holds the first
// reference; whoever takes the count from 1 to 0 destroys the object, so
// never touch a result after your release.
#pragma once

#include <atomic>
#include <cstdint>

namespace Tarvel
{
class uthAsyncResult
{
public:
    uthAsyncResult() = default;
    uthAsyncResult(const uthAsyncResult&) = delete;
    uthAsyncResult& operator=(const uthAsyncResult&) = delete;

    // The order of these virtual operations is shared with the other
    // libraries: append new ones only.
    virtual ~uthAsyncResult() = default;
    // True once the work has ended; never blocks. Any thread.
    virtual bool isDone() = 0;
    // Returns once the work has ended.
    virtual void wait() = 0;
    // Asks the work to stop early. True when this call was the one that asked
    // (work that cannot be cancelled answers false).
    virtual bool requestCancel();
    // The work's result code; meaningful once isDone is true.
    virtual int32_t getResult() = 0;

    void addRef();
    // Drops one reference; the last one destroys the object.
    void release();
    // For diagnostics and tests: the count may change at any moment.
    int32_t getRefCount() const { return m_refCount.load(std::memory_order_acquire); }

protected:
    std::atomic<int32_t> m_refCount{1}; // the creator's reference
};

} // namespace Tarvel
