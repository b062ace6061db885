/*
 * Keeps items created by name and a user count that decides when they start and stop. acquire and
 * release each run at most one startStep or stopStep and return its status, so a caller can repeat
 * the call, uncounted, until STEP_FINISHED; repeating it counted would add or drop another user.
 * acquire turns an unfinished stop back into a start, and a release that leaves no users does the
 * reverse.
 */
#include "common/commoncore/tvStagedItemList.h"

namespace CommonCore
{
void tvStagedItemList::addItem(const char* name)
{
    if (name == nullptr || name[0] == 0)
        return;
    m_items.push_back(createItem(name));
}

bool tvStagedItemList::replaceItem(uint32_t index, const char* name)
{
    if (name == nullptr || name[0] == 0 || index >= m_items.size())
        return false;
    // The old item is released before createItem runs, so the slot briefly holds a released
    // pointer.
    releaseItem(m_items[index]);
    m_items[index] = createItem(name);
    return true;
}

void tvStagedItemList::removeLast()
{
    if (m_items.empty())
        return;
    releaseItem(m_items.back());
    m_items.pop_back();
}

void tvStagedItemList::releaseAll()
{
    for (void* item : m_items)
        releaseItem(item);
    m_items.clear();
    m_secondary.clear();
    onReset(true);
}

int32_t tvStagedItemList::acquire(bool counted)
{
    if (counted)
        ++m_userCount;
    if (m_state != STATE_STARTED)
        m_state = STATE_STARTING;
    if (m_state != STATE_STARTING)
        return STEP_FINISHED;
    const int32_t status = startStep(counted);
    if (status == STEP_FINISHED)
        m_state = STATE_STARTED;
    return status;
}

int32_t tvStagedItemList::release(bool counted)
{
    // An unbalanced release must not drive the count negative: the list
    // could then never reach 0 users again and would never stop.
    if (counted && m_userCount > 0)
        --m_userCount;
    // With two users, one release leaves a count of 1, so a started list stays started and
    // STEP_FINISHED returns without a step.
    if (m_userCount == 0 && m_state != STATE_STOPPED)
        m_state = STATE_STOPPING;
    if (m_state != STATE_STOPPING)
        return STEP_FINISHED;
    const int32_t status = stopStep(counted);
    if (status == STEP_FINISHED)
        m_state = STATE_STOPPED;
    return status;
}

void tvStagedItemList::addSecondaryFrom(const tvStagedItemList& other)
{
    if (&other == this)
    {
        // Appending a vector to itself would read slots that the growth moves.
        const uint32_t count = m_secondary.size();
        // Reserved up front so that no push_back moves the slot being read; count is fixed because
        // size() grows in the loop.
        m_secondary.reserve(count * 2);
        for (uint32_t i = 0; i < count; ++i)
            m_secondary.push_back(m_secondary[i]);
        return;
    }
    m_secondary.reserve(m_secondary.size() + other.m_secondary.size());
    for (void* pointer : other.m_secondary)
        m_secondary.push_back(pointer);
}

bool tvStagedItemList::removeSecondary(uint32_t index)
{
    if (index >= m_secondary.size())
        return false;
    m_secondary.remove(index);
    return true;
}

void tvStagedItemList::resetState()
{
    // The user count is left as it is.
    m_ready = true;
    m_state = STATE_STOPPED;
}

} // namespace CommonCore
