/*
 * Moves an item between unloaded and loaded one step per call, with a user count deciding when
 * teardown may begin. streamIn and streamOut share the state and the count, and leave the work to
 * the virtual loadStep and unloadStep. Callers repeat a call until it answers finished, passing
 * first only once so that a user counts once.
 */
#include "common/commoncore/tvStreamingItem.h"

namespace CommonCore
{
tvStreamingItem::~tvStreamingItem()
{
    // Virtual calls made here reach only this class's getOwnerCount, which answers 0, so a derived
    // destructor has to notify earlier.
    notifyRemoved();
    for (uint32_t i = 0; i < m_entries.size(); ++i)
        m_entries[i]->releaseReference();
}

void tvStreamingItem::addEntry(tvStreamingEntry* entry)
{
    if (entry != nullptr)
        m_entries.push_back(entry);
}

void tvStreamingItem::clearEntries()
{
    for (uint32_t i = 0; i < m_entries.size(); ++i)
        m_entries[i]->releaseReference();
    m_entries.clear();
}

void tvStreamingItem::addChild(tvStreamingItem* child)
{
    if (child != nullptr && child != this)
        m_children.push_back(child);
}

void tvStreamingItem::removeChild(tvStreamingItem* child)
{
    // Backwards, so a removal never shifts a child still to be visited; duplicates all go.
    for (uint32_t i = m_children.size(); i-- > 0;)
        if (m_children[i] == child)
            m_children.remove(i);
}

tvStreamStepResult tvStreamingItem::streamIn(bool first)
{
    if (first)
        ++m_userCount;
    if (m_streamState == STATE_LOADED)
        return tvStreamStep_Finished;
    if (m_streamState == STATE_UNLOADED)
        m_streamState = STATE_LOADING;
    if (m_streamState != STATE_LOADING)
        return tvStreamStep_Finished;
    tvStreamStepResult result = loadStep();
    if (result == tvStreamStep_Finished)
        m_streamState = STATE_LOADED;
    return result;
}

tvStreamStepResult tvStreamingItem::streamOut(bool first)
{
    if (first && m_userCount > 0)
        --m_userCount;
    // With two users on a loaded item, the first leaver makes the count 1 and finishes at once;
    // the second makes it 0 and starts unloading.
    if (m_userCount == 0 && m_streamState != STATE_UNLOADED)
        m_streamState = STATE_UNLOADING;
    if (m_streamState != STATE_UNLOADING)
        return tvStreamStep_Finished;
    tvStreamStepResult result = unloadStep();
    if (result == tvStreamStep_Finished)
        m_streamState = STATE_UNLOADED;
    return result;
}

void tvStreamingItem::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    for (uint32_t i = 0; i < getOwnerCount(); ++i)
        if (tvStreamingOwner* owner = getOwner(i))
            owner->onStreamableChanged(this);
}

void tvStreamingItem::notifyRemoved()
{
    if (m_removalNotified)
        return;
    // Set before the callbacks, so a repeated call tells nobody twice.
    m_removalNotified = true;
    for (uint32_t i = 0; i < getOwnerCount(); ++i)
        if (tvStreamingOwner* owner = getOwner(i))
            owner->onStreamableRemoved(this);
}

} // namespace CommonCore
