// phRaycastBatch.h
// The rays a level's physics answers for the other subsystems. Every ray is
// queued in one singly linked list; a caller keeps its own rays together by
// adding each right after its previous one and walks them from its first to
// its last. A ray is answered at once (when added) or with the batch's next
// run; the caller reads its state, then releases it, and the run after that
// deletes it. Adding and releasing happen under the batch's lock, from any
// thread; the run takes the lock itself.
#pragma once

#include "scenegraph/nodes/PSSGNode.h"
#include "scenegraph/os/PSSGOS.h"

#include <atomic>
#include <cstdint>

namespace Tarvel
{
class phLevel;

// What one ray asks.
struct phRaycastDesc
{
    PSSG::PVector4 m_origin;
    PSSG::PVector4 m_direction; // unit length
    float m_length;
    uint32_t m_filter;     // collision filter
    uint64_t m_userValue;  // the caller's, handed back untouched
    PSSG::PNode* m_ignore; // a node the ray passes through, or null
    int32_t m_mode;        // phRaycast::eMode
    int32_t m_scheduling;  // phRaycast::eScheduling
    const char* m_source;  // static text naming the caller's source location
};

class phRaycast
{
public:
    enum eState : int32_t
    {
        STATE_PENDING = 0,
        STATE_HIT = 3,
        STATE_NO_HIT = 4,
        STATE_RELEASED = 5,
    };
    enum eMode : int32_t
    {
        MODE_CLOSEST_HIT = 0,
        MODE_ANY_HIT = 1,
    };
    enum eScheduling : int32_t
    {
        SCHEDULE_NOW = 0,      // answered before addRay returns
        SCHEDULE_NEXT_RUN = 1, // answered by the batch's next run
    };

    // The ray after this one in the batch (not necessarily the caller's).
    phRaycast* getNext() const { return m_next; }
    const phRaycastDesc& getDesc() const { return m_desc; }
    uint64_t getUserValue() const { return m_desc.m_userValue; }
    int32_t getState() const { return m_state.load(std::memory_order_acquire); }

private:
    friend class phRaycastBatch;
    explicit phRaycast(const phRaycastDesc& desc) : m_desc(desc) {}

    phRaycast* m_next = nullptr;
    phRaycastDesc m_desc;
    std::atomic<int32_t> m_state{STATE_PENDING};
};

class phRaycastBatch
{
public:
    // level answers the rays (phLevel::castRay).
    explicit phRaycastBatch(phLevel& level);
    // Every ray goes, released or not.
    ~phRaycastBatch();
    phRaycastBatch(const phRaycastBatch&) = delete;
    phRaycastBatch& operator=(const phRaycastBatch&) = delete;

    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }

    // Under the lock. Adds a ray right after the ray after (null: after the
    // batch's last ray); *first takes it when null, *last always does. A ray
    // scheduled now is answered before the call returns.
    phRaycast* addRay(const phRaycastDesc& desc, phRaycast* after, phRaycast** first, phRaycast** last);
    // Under the lock: the caller is done with ray; the next run deletes it.
    void release(phRaycast* ray);
    // Answers every pending ray and deletes the released ones.
    void run();

    // Under the lock: the first ray of the list, and how many there are.
    phRaycast* getFirst() const { return m_first; }
    uint32_t getCount() const { return m_count; }

private:
    void answer(phRaycast& ray);

    phLevel& m_level;
    PSSG::PCriticalSectionSemaphore m_lock;
    phRaycast* m_first = nullptr;
    phRaycast* m_last = nullptr;
    uint32_t m_count = 0;
};

} // namespace Tarvel
