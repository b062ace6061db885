/*
 * Moves a set of streaming items between unloaded and ready through a state machine that update
 * advances on the calling thread. Going in, the entries are loaded by an operation and then the
 * items are streamed in within a time budget; going out, the items are streamed out first and
 * their entries unloaded after. Changes made to a loaded context are queued and applied from the
 * ready state. The preload path and unloadNow do the same work outside the machine and set the
 * state directly at the end. Wanted counts taken for a load must be given back by the matching
 * unload.
 */
#include "common/utility/urm/urmStreamingContext.h"

#include "common/commoncore/tvCRC32.h"
#include "common/utility/urm/urmDatabaseProxy.h"
#include "common/utility/urm/urmResourceManager.h"
#include "scenegraph/os/PSSGOS.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

namespace Tarvel
{
using CommonCore::tvStreamingItem;
using CommonCore::tvVector;

namespace
{
// Subtracting elapsed time from infinity leaves infinity, so with this budget a pass over a list
// stops early only when an item itself reports that it is out of time.
constexpr double c_unlimitedBudget = std::numeric_limits<double>::infinity();

// Seconds, the unit in which budgets are charged. The steady clock keeps a change of the system
// time from stretching or cutting a budget.
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

bool containsItem(const tvVector<tvStreamingItem*>& list, const tvStreamingItem* item)
{
    for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i] == item)
            return true;
    return false;
}

// Removes the first match only. That is enough for the pending queues, as queueAdd and queueRemove
// do not insert an item that is already there.
bool removeItem(tvVector<tvStreamingItem*>& list, const tvStreamingItem* item)
{
    for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i] == item)
        {
            list.remove(i);
            return true;
        }
    return false;
}

// How often item occurs below root (root itself not counted). Depth is
// bounded so that a cyclic child list cannot recurse forever.
uint32_t countDescendants(const tvStreamingItem* root, const tvStreamingItem* item, uint32_t depth = 0)
{
    constexpr uint32_t c_maxDepth = 64;
    if (depth >= c_maxDepth)
        return 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < root->getChildCount(); ++i)
    {
        const tvStreamingItem* child = root->getChild(i);
        if (child == item)
            ++count;
        count += countDescendants(child, item, depth + 1);
    }
    return count;
}

// Order for streaming in: an item P with children A and B gives A, B, P, so the children are in
// before their parent. An item reachable by two paths is listed twice and takes two wanted counts
// per entry.
void appendChildrenFirst(tvVector<tvStreamingItem*>& out, tvStreamingItem* item, uint32_t depth = 0)
{
    if (depth < 64)
        for (uint32_t i = 0; i < item->getChildCount(); ++i)
            appendChildrenFirst(out, item->getChild(i), depth + 1);
    out.push_back(item);
}

// Order for streaming out, parent before children: P, A, B for the same tree. It visits the same
// occurrences as appendChildrenFirst, which keeps the wanted counts balanced.
void appendChildrenAfter(tvVector<tvStreamingItem*>& out, tvStreamingItem* item, uint32_t depth = 0)
{
    out.push_back(item);
    if (depth < 64)
        for (uint32_t i = 0; i < item->getChildCount(); ++i)
            appendChildrenAfter(out, item->getChild(i), depth + 1);
}

// The item is taken out of a child list before that list is descended into.
void removeFromChildList(tvStreamingItem* root, tvStreamingItem* item, uint32_t depth = 0)
{
    root->removeChild(item);
    if (depth < 64)
        for (uint32_t i = 0; i < root->getChildCount(); ++i)
            removeFromChildList(root->getChild(i), item, depth + 1);
}

void collectNames(const tvStreamingItem* item, tvVector<CommonCore::tvFileName>& out, uint32_t depth = 0)
{
    for (uint32_t i = 0; i < item->getEntryCount(); ++i)
        out.push_back(CommonCore::tvFileName(item->getEntry(i)->getName()));
    if (depth < 64)
        for (uint32_t i = 0; i < item->getChildCount(); ++i)
            collectNames(item->getChild(i), out, depth + 1);
}

// Drops the owner's reference of a finished operation once its runner has
// dropped its own (just after signalling the end), so that the operation is
// destroyed here, on the driving thread, and never outlives its manager on
// a thread of its own.
void releaseFinished(uthAsyncOperation* operation)
{
    while (operation->getRefCount() > 1)
        std::this_thread::yield();
    operation->release();
}

urmDatabaseProxy* proxyOf(CommonCore::tvStreamingEntry* entry)
{
    // Items hold only holders made by acquireEntryInterface.
    return static_cast<urmStreamingEntry*>(entry)->getProxy();
}

} // namespace

// ---- Entry holder ----------------------------------------------------------

urmStreamingEntry::urmStreamingEntry(urmDatabaseProxy* proxy) : m_proxy(proxy) {}

// The name belongs to the proxy, so the pointer is good only while the proxy lives.
const char* urmStreamingEntry::getName() const { return m_proxy->getName(); }

// Each reference to the holder also takes one on the proxy, and releaseReference undoes both.
CommonCore::tvStreamingEntry* urmStreamingEntry::addReference()
{
    m_proxy->addReference();
    m_count.fetch_add(1, std::memory_order_relaxed);
    return this;
}

void urmStreamingEntry::releaseReference()
{
    // The proxy is released first because m_proxy may not be read after the count is dropped:
    // another thread's release could then delete this holder.
    m_proxy->releaseReference();
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// Entries are still here only if the unload did not go through finishUnload, which empties the
// list after releasing them.
urmStreamingUnloadOperation::~urmStreamingUnloadOperation()
{
    for (uint32_t i = 0; i < m_entries.size(); ++i)
        m_entries[i]->releaseReference();
}

// ---- Context ---------------------------------------------------------------

urmStreamingContext::urmStreamingContext(urmResourceManager& manager, const char* name)
    : m_manager(manager), m_name(name ? name : ""),
      m_nameHash(CommonCore::tvCRC32::compute(name ? name : "", name ? static_cast<uint32_t>(std::strlen(name)) : 0))
{
}

urmStreamingContext::~urmStreamingContext()
{
    // Running operations must end before they are released. An unload that is still streaming out
    // was not started, so it has no runner to wait for.
    waitOperation();
    if (m_load != nullptr)
        releaseFinished(m_load);
    if (m_unload != nullptr)
        releaseFinished(m_unload);
    for (uint32_t i = 0; i < m_preloadOperations.size(); ++i)
    {
        urmStreamingLoadOperation* operation = m_preloadOperations[i];
        if (m_preloadStarted)
        {
            operation->wait();
            releaseFinished(operation);
            continue;
        }
        // Prepared and never started: nothing runs, but the wanted counts it
        // took must be given back.
        for (uint32_t s = 0; s < operation->m_streamables.size(); ++s)
        {
            tvStreamingItem* item = operation->m_streamables[s];
            for (uint32_t e = 0; e < item->getEntryCount(); ++e)
                proxyOf(item->getEntry(e))->releaseWanted();
        }
        operation->release();
    }
    for (uint32_t i = 0; i < m_entriesToRelease.size(); ++i)
        m_entriesToRelease[i]->releaseReference();
}

// Records the wish and adjusts the flags; the loading or unloading itself is begun by a later
// update. Clearing m_idle at once also shuts out the preload methods, which require it. If the
// context is deactivated again before any load began, the state is still idle and the flag comes
// back.
void urmStreamingContext::setActive(bool active)
{
    m_active = active;
    const uint32_t state = getState();
    if (active)
    {
        m_idle = false;
        if (state == STATE_READY)
            m_loadedActive = true;
    }
    else
    {
        m_loadedActive = false;
        if (state == STATE_IDLE)
            m_idle = true;
    }
}

// ---- Operations ------------------------------------------------------------

urmStreamingLoadOperation* urmStreamingContext::makeLoadOperation(const tvVector<tvStreamingItem*>& list)
{
    urmStreamingLoadOperation* operation = new urmStreamingLoadOperation(m_manager);
    for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i]->isEnabled())
            appendChildrenFirst(operation->m_streamables, list[i]);
    return operation;
}

// Builds the list but unloads none of the listed items yet; startUnloadOperation does that after
// they have streamed out. enabledOnly suits a full unload, where disabled members were not loaded.
// It must be false for pending removals, since an item is usually queued there because it has just
// been disabled.
urmStreamingUnloadOperation* urmStreamingContext::makeUnloadOperation(const tvVector<tvStreamingItem*>& list,
                                                                      bool enabledOnly,
                                                                      const tvVector<urmStreamingEntry*>* entries)
{
    urmStreamingUnloadOperation* operation = new urmStreamingUnloadOperation(m_manager);
    for (uint32_t i = 0; i < list.size(); ++i)
        if (!enabledOnly || list[i]->isEnabled())
            appendChildrenAfter(operation->m_streamables, list[i]);
    if (entries != nullptr)
        for (uint32_t i = 0; i < entries->size(); ++i)
        {
            // These entries come from removeMember, which has already streamed their item out, so
            // their wanted counts can go back now. The references stay with the operation until
            // its unload is done.
            urmDatabaseProxy* proxy = (*entries)[i]->getProxy();
            proxy->releaseWanted();
            proxy->startUnload(operation);
            operation->m_entries.push_back((*entries)[i]); // the context's reference moves here
        }
    return operation;
}

// An operation without records has nothing to wait for, so it runs on the caller's thread and is
// finished on return. That spares a thread and lets update pass straight on to the next state.
void urmStreamingContext::runOperation(uthAsyncOperation* operation, bool hasItems, int32_t priority)
{
    if (hasItems)
        uthAsyncOperation::startThread(operation, 0, priority);
    else
        uthAsyncOperation::runInline(operation);
}

// An entry is counted as wanted before its load is requested, once per occurrence of its item in
// the list.
void urmStreamingContext::beginLoad(urmStreamingLoadOperation* operation)
{
    for (uint32_t i = 0; i < operation->m_streamables.size(); ++i)
    {
        tvStreamingItem* item = operation->m_streamables[i];
        for (uint32_t e = 0; e < item->getEntryCount(); ++e)
        {
            urmDatabaseProxy* proxy = proxyOf(item->getEntry(e));
            proxy->addWanted();
            proxy->startLoad(operation, c_loadPriority, false);
        }
    }
}

void urmStreamingContext::startLoadOperation(urmStreamingLoadOperation* operation)
{
    beginLoad(operation);
    // The item count is read after beginLoad, because it is startLoad that adds records to the
    // operation.
    runOperation(operation, operation->getItemCount() != 0, PSSG::PTHREAD_PRIORITY_NORMAL);
}

// Call this only after the whole list has streamed out, as it withdraws the wanted counts of the
// data the items were using.
void urmStreamingContext::startUnloadOperation(urmStreamingUnloadOperation* operation)
{
    for (uint32_t i = 0; i < operation->m_streamables.size(); ++i)
    {
        tvStreamingItem* item = operation->m_streamables[i];
        for (uint32_t e = 0; e < item->getEntryCount(); ++e)
        {
            urmDatabaseProxy* proxy = proxyOf(item->getEntry(e));
            proxy->releaseWanted();
            proxy->startUnload(operation);
        }
    }
    runOperation(operation, operation->getItemCount() != 0, PSSG::PTHREAD_PRIORITY_NORMAL);
}

// Steps the items in order and returns true when the list is through. Cursor and last step live in
// steps, so the next call resumes at the same item. An empty list is finished even with no budget.
// The budget is a reference, so what one state spends is missing for the next state within the
// same update.
bool urmStreamingContext::stepList(urmStreamingSteps& steps, double& budget, int32_t mode, bool streamIn)
{
    while (steps.m_cursor < steps.m_streamables.size() && budget > 0.0)
    {
        tvStreamingItem* item = steps.m_streamables[steps.m_cursor];
        const double start = now();
        item->setStepMode(mode);
        // first tells the item to begin anew rather than continue. It is true when the stored step
        // is 2, the value also put back once the list is through.
        const bool first = steps.m_lastStep == 2;
        const CommonCore::tvStreamStepResult result = streamIn ? item->streamIn(first) : item->streamOut(first);
        item->setStepMode(0);
        steps.m_lastStep = static_cast<uint32_t>(result);
        // The cursor stays put, so this item is tried again in the next call; a zero budget ends
        // the loop here.
        if (result == CommonCore::tvStreamStep_OutOfTime)
            budget = 0.0;
        else if (result == CommonCore::tvStreamStep_Finished)
            ++steps.m_cursor;
        budget -= now() - start;
    }
    if (steps.m_cursor < steps.m_streamables.size())
        return false;
    steps.m_cursor = 0;
    steps.m_lastStep = 2;
    return true;
}

bool urmStreamingContext::operationFinished(uthAsyncOperation* operation, bool wait)
{
    if (operation == nullptr)
        return true;
    if (wait)
        operation->wait();
    return operation->isDone();
}

// The entries were held so that they outlive their unload. Clearing the list keeps the operation's
// destructor from releasing them again.
void urmStreamingContext::finishUnload()
{
    for (uint32_t i = 0; i < m_unload->m_entries.size(); ++i)
        m_unload->m_entries[i]->releaseReference();
    m_unload->m_entries.clear();
    releaseFinished(m_unload);
    m_unload = nullptr;
}

void urmStreamingContext::waitOperation()
{
    if (m_load != nullptr)
        m_load->wait();
    // An unload operation starts only once its items have streamed out;
    // before that there is nothing to wait for.
    const uint32_t state = getState();
    if (m_unload != nullptr && (state == STATE_UNLOADING_REMOVED || state == STATE_UNLOADING_ALL))
        m_unload->wait();
}

// ---- State machine ---------------------------------------------------------

void urmStreamingContext::update(double budget, bool allowStart, bool wait)
{
    // Repeats as long as the state changes, so one call can cross several states. If nothing has
    // to be loaded, a context can go from idle to ready in a single update.
    for (;;)
    {
        const uint32_t state = getState();
        uint32_t next = state;
        switch (state)
        {
        case STATE_IDLE:
            if (m_active && allowStart)
            {
                // The whole member list is loaded here, with the enabled flags as they are now.
                // This is why changes made while idle need no queue.
                m_load = makeLoadOperation(m_members);
                startLoadOperation(m_load);
                next = STATE_LOADING;
                m_idle = false;
            }
            break;
        case STATE_LOADING:
            if (operationFinished(m_load, wait))
                next = STATE_STREAMING_IN;
            break;
        case STATE_STREAMING_IN:
            if (stepList(*m_load, budget, 0, true))
            {
                releaseFinished(m_load);
                m_load = nullptr;
                // The context may have been deactivated during the load. It still becomes ready,
                // and the ready state then starts the full unload.
                m_loadedActive = m_active;
                next = STATE_READY;
            }
            break;
        case STATE_READY:
            // Removals go before additions, and both before a full unload. With one of each
            // pending, the context streams out and unloads the first, returns to ready and only
            // then loads the second.
            if (m_pendingRemoves.size() != 0 || m_entriesToRelease.size() != 0)
            {
                m_unload = makeUnloadOperation(m_pendingRemoves, false, &m_entriesToRelease);
                m_pendingRemoves.clear();
                m_entriesToRelease.clear();
                next = STATE_STREAMING_OUT_REMOVED;
            }
            else if (m_pendingAdds.size() != 0)
            {
                m_load = makeLoadOperation(m_pendingAdds);
                m_pendingAdds.clear();
                startLoadOperation(m_load);
                next = STATE_LOADING;
            }
            else if (!m_active)
            {
                m_pendingAdds.clear();
                m_pendingRemoves.clear();
                m_unload = makeUnloadOperation(m_members, true, nullptr);
                next = STATE_STREAMING_OUT_ALL;
            }
            break;
        case STATE_STREAMING_OUT_REMOVED:
        case STATE_STREAMING_OUT_ALL:
            if (stepList(*m_unload, budget, 0, false))
            {
                startUnloadOperation(m_unload);
                // Relies on each unloading state directly following its streaming-out state in the
                // enumeration.
                next = state + 1;
            }
            break;
        case STATE_UNLOADING_REMOVED:
        case STATE_UNLOADING_ALL:
            if (operationFinished(m_unload, wait))
            {
                finishUnload();
                if (state == STATE_UNLOADING_ALL)
                {
                    next = STATE_IDLE;
                    // If the context was activated again meanwhile, the loop goes on into the idle
                    // state and reloads it, provided allowStart permits.
                    m_idle = true;
                }
                else
                    next = STATE_READY;
            }
            break;
        default:
            break;
        }
        if (next == state)
            return;
        m_state.store(next, std::memory_order_release);
    }
}

// Blocks until the context is settled in idle or ready. Starting is allowed here, so an active
// context that is idle gets loaded by this call.
uint32_t urmStreamingContext::flush()
{
    // A pass stops only where nothing changes: ready with nothing to apply,
    // idle, or an item that ran out of time (tried again).
    for (;;)
    {
        update(c_unlimitedBudget, true, true);
        const uint32_t state = getState();
        if (state == STATE_IDLE || state == STATE_READY)
            return state;
    }
}

// ---- Membership ------------------------------------------------------------

bool urmStreamingContext::isInContext(const tvStreamingItem* item) const
{
    for (uint32_t i = 0; i < m_members.size(); ++i)
        if (m_members[i] == item || countDescendants(m_members[i], item) != 0)
            return true;
    return false;
}

// An item still waiting to be removed is loaded, so dropping that request is enough. Disabling and
// re-enabling it before the next ready step therefore leaves both queues empty. A real addition
// clears m_loadedActive until it has been streamed in.
void urmStreamingContext::queueAdd(tvStreamingItem* item)
{
    if (removeItem(m_pendingRemoves, item))
        return;
    if (!containsItem(m_pendingAdds, item))
        m_pendingAdds.push_back(item);
    m_loadedActive = false;
}

// The mirror case: an item still waiting to be added was not loaded for that request, so there is
// nothing to unload.
void urmStreamingContext::queueRemove(tvStreamingItem* item)
{
    if (removeItem(m_pendingAdds, item))
        return;
    if (!containsItem(m_pendingRemoves, item))
        m_pendingRemoves.push_back(item);
}

// Duplicates are not filtered, and an item added twice is listed twice. In the idle state nothing
// is queued, since the next load reads the member list.
void urmStreamingContext::addMember(tvStreamingItem* item)
{
    if (item == nullptr)
        return;
    m_members.push_back(item);
    const uint32_t state = getState();
    if (item->isEnabled() && state >= STATE_LOADING && state <= STATE_READY)
        queueAdd(item);
}

void urmStreamingContext::addMembers(const tvVector<tvStreamingItem*>& items)
{
    for (uint32_t i = 0; i < items.size(); ++i)
        addMember(items[i]);
}

void urmStreamingContext::onStreamableChanged(tvStreamingItem* item)
{
    // The range test depends on loading, streaming in and ready being neighbours in the
    // enumeration.
    const uint32_t state = getState();
    if (item == nullptr || state < STATE_LOADING || state > STATE_READY || !isInContext(item))
        return;
    if (item->isEnabled())
        queueAdd(item);
    else
        queueRemove(item);
}

void urmStreamingContext::onStreamableRemoved(tvStreamingItem* item)
{
    // The order matters: removeMember counts the item's occurrences in the child lists, which
    // removeFromChildren then erases.
    removeMember(item);
    removeFromChildren(item);
}

void urmStreamingContext::removeMember(tvStreamingItem* item)
{
    if (item == nullptr || !isInContext(item))
        return;
    // Settles running work first, so that the item is not left in an operation's list while it is
    // being taken out.
    flush();
    // Walks backwards because removing a member shifts those behind it.
    for (uint32_t i = m_members.size(); i-- > 0;)
    {
        tvStreamingItem* member = m_members[i];
        uint32_t occurrences = 0;
        tvStreamingItem* holder = nullptr;
        if (member == item)
        {
            m_members.remove(i);
            occurrences = 1;
            holder = item;
        }
        else
        {
            occurrences = countDescendants(member, item);
            holder = member;
        }
        // Nothing has to be streamed out if the context is idle or the member holding the item was
        // disabled and so not loaded.
        if (occurrences == 0 || getState() != STATE_READY || !holder->isEnabled())
            continue;
        // The load counted the item once per occurrence, and the removal must match. An item found
        // twice below a member is streamed out twice, and its entries are queued twice to give
        // back two wanted counts.
        for (uint32_t k = 0; k < occurrences; ++k)
        {
            bool first = true;
            while (item->streamOut(first) != CommonCore::tvStreamStep_Finished)
                first = false;
            // The extra reference lets the entry outlive the item until a later update unloads it.
            for (uint32_t e = 0; e < item->getEntryCount(); ++e)
                m_entriesToRelease.push_back(static_cast<urmStreamingEntry*>(item->getEntry(e)->addReference()));
            for (uint32_t c = 0; c < item->getChildCount(); ++c)
                queueRemove(item->getChild(c));
        }
    }
    // The item may be destroyed once it has left: no queue may keep it.
    removeItem(m_pendingAdds, item);
    removeItem(m_pendingRemoves, item);
}

void urmStreamingContext::removeFromChildren(tvStreamingItem* item)
{
    for (uint32_t i = 0; i < m_members.size(); ++i)
        removeFromChildList(m_members[i], item);
}

// ---- Preloading ------------------------------------------------------------

void urmStreamingContext::preparePreload()
{
    // Needs an idle context and no earlier set still waiting to be finished.
    if (m_preloading || !m_idle || m_preloadOperations.size() != 0)
        return;
    m_preloading = true;
    urmStreamingLoadOperation* operation = nullptr;
    for (uint32_t i = 0; i < m_members.size(); ++i)
    {
        if (!m_members[i]->isEnabled())
            continue;
        // Members are spread over at most two operations. The size is tested before a member is
        // appended, so a member's tree is not split: if the third member takes the list past
        // c_preloadSplit, the fourth opens the second operation and the rest follow it there.
        if (operation == nullptr ||
            (operation->m_streamables.size() > c_preloadSplit && m_preloadOperations.size() < 2))
        {
            operation = new urmStreamingLoadOperation(m_manager);
            m_preloadOperations.push_back(operation);
        }
        appendChildrenFirst(operation->m_streamables, m_members[i]);
    }
    // The entries are marked as wanted now, although their loads are requested later by
    // startPreload. Until then the destructor has to give these counts back.
    for (uint32_t i = 0; i < m_preloadOperations.size(); ++i)
        for (uint32_t s = 0; s < m_preloadOperations[i]->m_streamables.size(); ++s)
        {
            tvStreamingItem* item = m_preloadOperations[i]->m_streamables[s];
            for (uint32_t e = 0; e < item->getEntryCount(); ++e)
                proxyOf(item->getEntry(e))->addWanted();
        }
}

void urmStreamingContext::startPreload()
{
    // Each prepared operation starts once.
    if (!m_idle || m_preloadStarted)
        return;
    for (uint32_t i = 0; i < m_preloadOperations.size(); ++i)
    {
        urmStreamingLoadOperation* operation = m_preloadOperations[i];
        for (uint32_t s = 0; s < operation->m_streamables.size(); ++s)
        {
            tvStreamingItem* item = operation->m_streamables[s];
            // Only the load is requested; going through beginLoad would count the entries as
            // wanted twice.
            for (uint32_t e = 0; e < item->getEntryCount(); ++e)
                proxyOf(item->getEntry(e))->startLoad(operation, c_loadPriority, false);
        }
        runOperation(operation, operation->getItemCount() != 0,
                     m_highPriorityPreload ? PSSG::PTHREAD_PRIORITY_ABOVE_NORMAL : PSSG::PTHREAD_PRIORITY_NORMAL);
    }
    if (m_preloadOperations.size() != 0)
        m_preloadStarted = true;
    // The raised priority holds for one start and has to be set again for the next.
    m_highPriorityPreload = false;
}

void urmStreamingContext::waitPreload()
{
    for (uint32_t i = 0; i < m_preloadOperations.size(); ++i)
        m_preloadOperations[i]->wait();
}

// Call it after waitPreload, since the items are streamed in here without checking that their
// loads have ended.
void urmStreamingContext::finishPreload(bool highDetail)
{
    if (!m_idle || m_preloadOperations.size() == 0)
        return;
    // Two flags in one number: 1 for editor mode, 2 for high detail, so both together give 3.
    const int32_t mode = (m_editorMode ? 1 : 0) + (highDetail ? 2 : 0);
    for (uint32_t i = 0; i < m_preloadOperations.size(); ++i)
    {
        double budget = c_unlimitedBudget;
        stepList(*m_preloadOperations[i], budget, mode, true);
        releaseFinished(m_preloadOperations[i]);
    }
    m_preloadOperations.clear();
    m_preloadStarted = false;
    m_preloading = false;
    // The context skips the loading states and must look as if update had brought it to ready.
    // Without m_active set, the next update would unload it all again.
    m_active = true;
    m_loadedActive = true;
    m_idle = false;
    m_state.store(STATE_READY, std::memory_order_release);
}

void urmStreamingContext::refresh()
{
    startPreload();
    // A context that has left idle is driven by update, and its preload must not be finished here.
    if (!m_idle)
        return;
    waitPreload();
    finishPreload(false);
}

void urmStreamingContext::refreshEditor()
{
    // finishPreload reads the flag when it builds the step mode, so it has to stay set through
    // refresh.
    m_editorMode = true;
    preparePreload();
    refresh();
    m_editorMode = false;
}

// Unloads a loaded, active context within this call, blocking until the unload is done. In any
// other case it changes nothing and reports whether the context is idle.
bool urmStreamingContext::unloadNow()
{
    if (!m_loadedActive)
        return m_idle;
    urmStreamingUnloadOperation* operation = makeUnloadOperation(m_members, true, nullptr);
    double budget = c_unlimitedBudget;
    stepList(*operation, budget, 1, false);
    startUnloadOperation(operation);
    operation->wait();
    m_loadedActive = false;
    m_idle = true;
    m_active = false;
    m_state.store(STATE_IDLE, std::memory_order_release);
    releaseFinished(operation);
    return m_idle;
}

// ---- Entries and names -----------------------------------------------------

void urmStreamingContext::collectFileNames(tvVector<CommonCore::tvFileName>& out) const
{
    // Disabled members are included, and a name used by several items appears once for each use.
    for (uint32_t i = 0; i < m_members.size(); ++i)
        collectNames(m_members[i], out);
}

// Every successful call creates a new holder, even for a name already in use. The caller gives it
// back through releaseEntryInterface.
urmStreamingEntry* urmStreamingContext::acquireEntryInterface(urmResourceManager& manager,
                                                              CommonCore::tvFileNameRef name)
{
    const char* text = name.c_str();
    if (text == nullptr || text[0] == '\0')
        return nullptr;
    urmDatabaseProxy* proxy = manager.getOrCreateProxy(text);
    return proxy != nullptr ? new urmStreamingEntry(proxy) : nullptr;
}

void urmStreamingContext::releaseEntryInterface(CommonCore::tvStreamingEntry* entry)
{
    if (entry != nullptr)
        entry->releaseReference();
}

// ---- Context sets ----------------------------------------------------------

void urmStreamingContext::updateAll(urmStreamingContext* const* contexts, uint32_t count, double budget)
{
    // A context that is deactivated but not yet idle keeps the others from starting out of idle,
    // so old data goes before new data comes in. The test precedes the updates: if A becomes idle
    // in this pass, B starts in the next one. Additions to a ready context are not held back.
    bool allowStart = true;
    for (uint32_t i = 0; i < count; ++i)
        if (contexts[i] != nullptr && !contexts[i]->isActive() && !contexts[i]->isIdle())
            allowStart = false;
    for (uint32_t i = 0; i < count; ++i)
        if (contexts[i] != nullptr)
            contexts[i]->update(budget, allowStart, false);
}

void urmStreamingContext::notifyChanged(urmStreamingContext* const* contexts, uint32_t count, tvStreamingItem* item)
{
    for (uint32_t i = 0; i < count; ++i)
        if (contexts[i] != nullptr)
            contexts[i]->onStreamableChanged(item);
}

// This can block, as a context that contains the item is flushed before letting it go.
void urmStreamingContext::notifyRemoved(urmStreamingContext* const* contexts, uint32_t count, tvStreamingItem* item)
{
    for (uint32_t i = 0; i < count; ++i)
        if (contexts[i] != nullptr)
            contexts[i]->onStreamableRemoved(item);
}

} // namespace Tarvel
