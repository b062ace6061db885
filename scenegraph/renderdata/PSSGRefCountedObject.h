// PSSGRefCountedObject.h
// The reference-counted base of work requests that several tasks share (the
// bind and unbind requests of the resource manager). Holders call addRef and
// release; the release that takes the count to 0 calls destroy, so a request
// must be made on the heap and never touched after the holder's release.
// An object that its owner destroys instead overrides destroy to do nothing
// and has its destructor wait with waitForRelease.
#pragma once

#include "common/commoncore/tvExport.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PRenderContext;

// Which step of a bind a call belongs to, and its step parameter.
struct PBindPhase
{
    // 1 main-thread part of a split bind, 2 worker part (parameter: the
    // sub-image count of a texture chunk, else -1), 3 whole bind in one
    // worker task, 4 after the command lists ran on the main thread.
    int32_t m_phase;
    int32_t m_parameter;
};

class PRefCountedObject
{
public:
    // setting: a per-request flag that the derived class interprets.
    explicit PRefCountedObject(int32_t setting) : m_setting(setting) {}
    PRefCountedObject(const PRefCountedObject&) = delete;
    PRefCountedObject& operator=(const PRefCountedObject&) = delete;
    virtual ~PRefCountedObject() = default;

    // A label for traces; never null.
    virtual const char* getName() const = 0;
    // Ends the object's life; called by the last release.
    virtual void destroy() { delete this; }
    // The work of a bind step on the running thread's render context (which
    // may be null where no device exists). The base does nothing.
    virtual void bind(PRenderContext* context, const PBindPhase& phase)
    {
        (void)context;
        (void)phase;
    }
    // The work of an unbind on the running thread's render context.
    virtual void unbind(PRenderContext* context) { (void)context; }

    void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one destroys the object, unless its
    // owner destroys it: then the object is not touched after the count
    // drops, since the owner may free it at once.
    void release()
    {
        const bool byOwner = m_destroyedByOwner;
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1 && !byOwner)
            destroy();
    }
    int64_t getRefCount() const { return m_refCount.load(std::memory_order_acquire); }
    // Waits until no user holds the object (the count is 0), letting the
    // task manager's queued work run meanwhile on a worker thread. Owners
    // that destroy the object themselves call it first.
    TV_EXPORT void waitForRelease();
    int32_t getSetting() const { return m_setting; }

protected:
    // For objects whose owner deletes them after waitForRelease; set at
    // construction, before any reference is taken.
    void setDestroyedByOwner() { m_destroyedByOwner = true; }

private:
    bool m_destroyedByOwner = false;
    std::atomic<int64_t> m_refCount{0};
    int32_t m_setting;
};

} // namespace PSSG
