// phRaycastBatch.cpp
#include "engine/physic/phRaycastBatch.h"

#include "engine/physic/phLevel.h"

namespace Tarvel
{
// Queues rays in a linked list and has the level answer them, either while they are added or in
// the next run. A released ray is only marked, and the run unlinks and deletes it later. The
// constructor just stores the level's reference, which matters because the level creates its batch
// while it is itself still being constructed.
phRaycastBatch::phRaycastBatch(phLevel& level) : m_level(level) { (void)m_lock.initialize(); }

phRaycastBatch::~phRaycastBatch()
{
    while (m_first != nullptr)
    {
        phRaycast* next = m_first->m_next;
        delete m_first;
        m_first = next;
    }
    m_lock.terminate();
}

phRaycast* phRaycastBatch::addRay(const phRaycastDesc& desc, phRaycast* after, phRaycast** first, phRaycast** last)
{
    phRaycast* ray = new phRaycast(desc);
    if (after == nullptr)
        after = m_last;
    if (after == nullptr)
    {
        m_first = ray;
    }
    else
    {
        // Inserting C after A in the list A, B gives A, C, B. The last ray changes only when the
        // new one has no successor, so here it stays B.
        ray->m_next = after->m_next;
        after->m_next = ray;
    }
    if (ray->m_next == nullptr)
        m_last = ray;
    ++m_count;
    if (first != nullptr && *first == nullptr)
        *first = ray;
    if (last != nullptr)
        *last = ray;
    if (desc.m_scheduling == phRaycast::SCHEDULE_NOW)
        answer(*ray);
    return ray;
}

void phRaycastBatch::release(phRaycast* ray)
{
    if (ray != nullptr)
        ray->m_state.store(phRaycast::STATE_RELEASED, std::memory_order_release);
}

void phRaycastBatch::answer(phRaycast& ray)
{
    // The release store pairs with the acquire load in getState, so a thread that sees the answer
    // also sees what was written before it.
    ray.m_state.store(m_level.castRay(ray.m_desc) ? phRaycast::STATE_HIT : phRaycast::STATE_NO_HIT,
                      std::memory_order_release);
}

void phRaycastBatch::run()
{
    PSSG::PCriticalSectionSemaphoreLock guard(&m_lock);
    phRaycast* previous = nullptr;
    phRaycast* ray = m_first;
    while (ray != nullptr)
    {
        // The successor is read first because the ray may be deleted below. A ray released while
        // still pending is deleted without being cast.
        phRaycast* next = ray->m_next;
        const int32_t state = ray->getState();
        if (state == phRaycast::STATE_RELEASED)
        {
            (previous != nullptr ? previous->m_next : m_first) = next;
            if (m_last == ray)
                m_last = previous;
            --m_count;
            delete ray;
        }
        else
        {
            if (state == phRaycast::STATE_PENDING)
                answer(*ray);
            previous = ray;
        }
        ray = next;
    }
}

} // namespace Tarvel
