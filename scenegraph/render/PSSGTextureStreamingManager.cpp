/*
 * Decides which textures hold their streamed data, under a memory budget. Each use of a texture
 * reaches reportUse, which raises the entry's priority and queues it for sorting. Once a frame,
 * update steps the pending entries through their load or release states, lowers those the camera
 * has left, starts loads by priority and evicts the least recently used entries to make room.
 * Locks nest in one order: the manager's lock B, then an entry's lock, then the manager's lock A,
 * which guards the lists. Holding lock B also keeps entries alive, because their destructor takes
 * it before it unlists them.
 */
#include "scenegraph/render/PSSGTextureStreamingManager.h"

#include "common/utilitythreading/uthTaskManager.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGSpinLock.h"
#include "scenegraph/render/PSSGRenderDevice.h"
#include "scenegraph/render/PSSGTexture.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"

#include <algorithm>
#include <climits>
#include <thread>

namespace PSSG
{
namespace
{
// How long isAllResident lets waiting tasks run before it answers false.
constexpr double c_residentWaitMs = 10.0;

// Null means that the process-wide manager below is in force.
std::atomic<PTextureStreamingManager*> s_installed{nullptr};

PTextureStreamingManager& processManager()
{
    // Never destroyed: textures of databases still loaded at exit keep
    // their entries in it.
    static PTextureStreamingManager* const manager = new PTextureStreamingManager();
    return *manager;
}

bool isArrayTexture(const PTexture* texture)
{
    // The type test decides whether slices are streamed one by one or the texture itself as a
    // single item.
    return texture != nullptr && texture->isTypeOf(&PArrayTexture::s_element);
}

// ---- Intrusive lists ----------------------------------------------------------

void pushFront(PTextureStreamingList& list, PTextureStreaming* entry, PTextureStreamingLink PTextureStreaming::*link)
{
    // The member pointer selects which of an entry's links is used, so one entry can sit in the
    // list of all entries and in a priority list at once. New entries go to the head, which leaves
    // the least recently linked one at the tail.
    PTextureStreamingLink& node = entry->*link;
    node.m_prev = nullptr;
    node.m_next = list.m_head;
    if (list.m_head != nullptr)
        (list.m_head->*link).m_prev = entry;
    else
        list.m_tail = entry;
    list.m_head = entry;
    ++list.m_count;
}

void unlinkFrom(PTextureStreamingList& list, PTextureStreaming* entry, PTextureStreamingLink PTextureStreaming::*link)
{
    // The entry must be in this very list: nothing checks it, and with another list the head, tail
    // and count would go wrong.
    PTextureStreamingLink& node = entry->*link;
    if (node.m_prev != nullptr)
        (node.m_prev->*link).m_next = node.m_next;
    else
        list.m_head = node.m_next;
    if (node.m_next != nullptr)
        (node.m_next->*link).m_prev = node.m_prev;
    else
        list.m_tail = node.m_prev;
    node.m_prev = nullptr;
    node.m_next = nullptr;
    --list.m_count;
}

void removePointer(CommonCore::tvVector<PTextureStreaming*>& vector, PTextureStreaming* entry)
{
    for (uint32_t i = 0; i < vector.size(); ++i)
    {
        if (vector[i] == entry)
        {
            vector.remove(i);
            return;
        }
    }
}
} // namespace

// ---- PTextureStreaming --------------------------------------------------------

PTextureStreaming::PTextureStreaming(PTextureStreamingManager& manager, PTexture* texture)
    : PRefCountedObject(0), m_manager(manager), m_texture(texture)
{
    // Set before add, because from then on other threads can find the entry through the manager's
    // list.
    m_qualityLevel = manager.getQualityLevel();
    manager.add(this);
}

PTextureStreaming::~PTextureStreaming()
{
    // The wait comes before any lock is taken, so whoever still needs this entry's lock can get
    // it.
    waitForRelease();
    // Lock B keeps out update and the other walks that work on a snapshot of entry pointers. They
    // hold it for the whole walk, so no snapshot outlives an entry it names.
    m_manager.lockB();
    lock();
    destroyRequest();
    setState(c_failed);
    if (m_texture != nullptr)
        m_texture->releasePlatformData();
    // Takes this entry's size back out of the being-released total, which would otherwise stay too
    // high for good.
    setReleaseMark(false);
    unlock();
    m_manager.remove(this);
    m_manager.unlockB();
}

PTextureStreaming* PTextureStreaming::create(PTexture* texture)
{
    return new PTextureStreaming(PTextureStreamingManager::s_get(), texture);
}

void PTextureStreaming::destroy(PTextureStreaming* entry) { delete entry; }

// Paired with the PFree in operator delete, so entries must be made with create and ended with
// destroy or delete.
void* PTextureStreaming::operator new(size_t size) { return PMalloc(size); }

void PTextureStreaming::operator delete(void* memory) { PFree(memory); }

const char* PTextureStreaming::getName() const
{
    const char* name = m_texture != nullptr ? m_texture->getName() : nullptr;
    return name != nullptr ? name : "";
}

void PTextureStreaming::bind(PRenderContext* context, const PBindPhase& phase)
{
    if (m_texture != nullptr && m_texture->getPlatformData() != nullptr &&
        PRenderInterface::s_renderInterface != nullptr)
        PRenderInterface::s_renderInterface->createPlatformData(context, m_texture, phase);
}

void PTextureStreaming::unbind(PRenderContext* context)
{
    (void)context;
    if (m_texture != nullptr)
        m_texture->releasePlatformData();
}

void PTextureStreaming::lock() { spinLock(m_lock); }
void PTextureStreaming::unlock() { spinUnlock(m_lock); }

bool PTextureStreaming::isCounted() const
{
    // Relies on the order of the enum: all states from c_loadRequested to c_releaseRequested count
    // towards the memory in use. An excluded entry counts for nothing, whatever its state.
    const uint8_t state = m_state.load(std::memory_order_relaxed);
    return !m_excluded && state >= c_loadRequested && state <= c_releaseRequested;
}

void PTextureStreaming::setState(EState state)
{
    // The caller holds the entry's lock but not lock A, which is taken here. Every state change
    // goes through this method, since it keeps the memory total and the priority lists in step
    // with the state.
    const EState old = getState();
    if (old == state)
        return;
    const bool wasCounted = isCounted();
    // Only resident entries are in the priority lists, so the entry leaves its list before the new
    // state is visible.
    if (old == c_resident && m_inPriorityList)
    {
        m_manager.lockA();
        m_manager.unlinkPriority(this);
        m_manager.unlockA();
    }
    m_state.store(state, std::memory_order_release);
    const bool counted = isCounted();
    // Only crossing the border of the counted states changes the total. An entry of 8 MB adds 8 MB
    // when its load is requested, nothing on its way to resident, and takes 8 MB off when it is
    // reduced.
    if (counted != wasCounted)
        m_manager.m_memoryInUse.fetch_add(counted ? int64_t(m_size) : -int64_t(m_size), std::memory_order_relaxed);
    if (state == c_resident && !m_excluded && !m_manager.m_suspended)
    {
        m_manager.lockA();
        m_manager.linkPriority(this);
        m_manager.unlockA();
    }
}

void PTextureStreaming::setReleaseMark(bool mark)
{
    // The early return makes repeated marking harmless: a size enters the being-released total
    // once and leaves it once.
    if (m_releaseMark == mark)
        return;
    m_releaseMark = mark;
    m_manager.m_memoryBeingReleased.fetch_add(mark ? int64_t(m_size) : -int64_t(m_size), std::memory_order_relaxed);
}

void PTextureStreaming::setPending(bool pending)
{
    // The flag mirrors membership of the pending list, so an entry is never listed twice. It
    // changes under the entry's lock, the list itself under lock A.
    if (m_pending == pending)
        return;
    m_manager.lockA();
    if (pending)
        m_manager.appendPending(this);
    else
        m_manager.removePending(this);
    m_manager.unlockA();
    m_pending = pending;
}

void PTextureStreaming::destroyRequest()
{
    if (m_request == nullptr)
        return;
    // Cancelling does not end the request at once, so the thread yields until the request reports
    // that it has finished. The entry's lock stays held meanwhile.
    if (!m_request->isFinished())
    {
        // The loader may still write into it: have it stop first.
        if (m_manager.m_loader != nullptr)
            m_manager.m_loader->cancel(m_request);
        while (!m_request->isFinished())
            std::this_thread::yield();
    }
    delete m_request;
    m_request = nullptr;
}

bool PTextureStreaming::setPriorityLocked(uint8_t priority)
{
    // Too high a priority is cut to the top one, so it can be used as an index into the priority
    // lists.
    priority = std::min<uint8_t>(priority, c_priorityCount - 1);
    if (priority == m_priority)
        return false;
    m_manager.lockA();
    const bool linked = m_inPriorityList;
    // The entry has to leave under its old priority, because unlinkPriority finds the list through
    // m_priority. Relinking puts it at the head of the new list, as if it had just been used.
    if (linked)
        m_manager.unlinkPriority(this);
    m_priority = priority;
    if (linked)
        m_manager.linkPriority(this);
    m_manager.unlockA();
    return true;
}

bool PTextureStreaming::setPriority(uint8_t priority)
{
    lock();
    const bool changed = setPriorityLocked(priority);
    unlock();
    return changed;
}

void PTextureStreaming::requestLoadLocked()
{
    // Must come before m_size changes: the mark added the old size to the being-released total,
    // and the same amount has to come off.
    setReleaseMark(false);
    m_residentAtLowPriority = false;
    // The size changes only outside the counted states, so the counters
    // stay true.
    const uint32_t size = PTextureStreamingManager::s_sizeForQuality(m_texture, m_manager.getQualityLevel());
    const int32_t quality = m_manager.getQualityLevel();
    if (!isCounted())
    {
        m_size = size;
        m_qualityLevel = quality;
    }
    // Only asks for the load. The next step, from update through the pending list or from a caller
    // that steps right away, starts it.
    setPending(true);
    setState(c_loadRequested);
}

void PTextureStreaming::requestLoad()
{
    lock();
    requestLoadLocked();
    unlock();
}

void PTextureStreaming::markForReleaseLocked()
{
    // Remembers that a texture of some importance was dropped, which makes isAllResident ask for
    // it again even when it is excluded. The next load request clears this.
    if (getState() == c_resident && m_priority > 1)
        m_residentAtLowPriority = true;
    setReleaseMark(true);
    // At priority 0 the entry is among the first to be evicted. With the stored distance set to
    // far away, the next reported use replaces the stored camera position.
    setPriorityLocked(0);
    m_nearestUse[3] = c_farAway;
    // Keeps update stepping the entry until the release has run its course.
    setPending(true);
}

void PTextureStreaming::markForRelease()
{
    lock();
    markForReleaseLocked();
    unlock();
}

void PTextureStreaming::releaseLocked()
{
    // Has three ways out. With a request, the loader is told to cancel it and c_releasing waits
    // for it to finish. With neither request nor data, the entry is reduced at once. With data
    // alone, the loader is asked to release it and c_releaseRequested waits for the references to
    // go.
    PTextureStreamingLoader* loader = m_manager.m_loader;
    if (m_request != nullptr)
    {
        setState(c_releasing);
        if (loader != nullptr)
            loader->cancel(m_request);
    }
    else if (m_texture == nullptr || m_texture->getPlatformData() == nullptr)
        setState(c_reduced);
    else
    {
        setState(c_releaseRequested);
        if (loader != nullptr)
            loader->release(this);
    }
}

void PTextureStreaming::step()
{
    lock();
    stepLocked();
    unlock();
}

void PTextureStreaming::startLoadLocked()
{
    PTextureStreamingLoader* loader = m_manager.m_loader;
    // A request left from an earlier round would be lost otherwise.
    destroyRequest();
    CommonCore::tvVector<PTexture*> textures;
    if (isArrayTexture(m_texture))
    {
        const PArrayTexture* array = static_cast<const PArrayTexture*>(m_texture);
        // Empty slots are pushed as null rather than skipped, so that item i of the request stays
        // slice i when takeLoadedData hands the data out.
        for (uint32_t i = 0; i < array->getSliceCount(); ++i)
            textures.push_back(array->getSlice(i));
    }
    else if (m_texture != nullptr)
        textures.push_back(m_texture);
    if (loader != nullptr && textures.size() > 0)
        m_request = loader->startLoad(textures.data(), textures.size(), m_qualityLevel);
    // No loader, nothing to load or a refusal by the loader all leave the request null and end in
    // c_failed.
    setState(m_request != nullptr ? c_loading : c_failed);
}

bool PTextureStreaming::takeLoadedData()
{
    // One slice with data is enough for success. Of three slices where only the second arrived,
    // the second gets its data, the others keep what they have, and the result is true.
    bool anything = false;
    if (isArrayTexture(m_texture))
    {
        PArrayTexture* array = static_cast<PArrayTexture*>(m_texture);
        for (uint32_t i = 0; i < array->getSliceCount(); ++i)
        {
            PPlatformData* data = m_request->takePlatformData(i);
            PTexture* slice = array->getSlice(i);
            if (data == nullptr)
                continue;
            if (slice == nullptr)
            {
                delete data; // the slot was emptied while loading
                continue;
            }
            // The texture's own lock covers the swap of its data; the entry's lock does not
            // protect the texture object.
            slice->lockObject();
            slice->setPlatformData(data);
            slice->unlockObject();
            anything = true;
        }
    }
    else if (PPlatformData* data = m_request->takePlatformData(0))
    {
        m_texture->lockObject();
        m_texture->setPlatformData(data);
        m_texture->unlockObject();
        anything = true;
    }
    return anything;
}

void PTextureStreaming::applyLoadLocked()
{
    if (m_request == nullptr || !takeLoadedData())
    {
        m_texture->releasePlatformData();
        // A request that brought nothing holds nothing worth giving back.
        destroyRequest();
        setState(c_failed);
        return;
    }
    // Data that is ready, or an array without data of its own, makes the entry resident now.
    // Otherwise it waits in c_loaded for the loader to finish it. In both cases the request is
    // kept and is given back only on release.
    const PPlatformData* data = m_texture->getPlatformData();
    if (data == nullptr || data->isReady())
    {
        setPending(false);
        setState(c_resident);
        return;
    }
    setState(c_loaded);
    if (m_manager.m_loader != nullptr)
        m_manager.m_loader->finish(this);
}

void PTextureStreaming::stepLocked()
{
    // Makes at most one move per call and never waits for a load, so an entry needs several steps.
    // A plain load runs from c_loadRequested through c_loading, and c_loaded if its data is not
    // ready yet, to c_resident. A release runs from c_resident through c_releasing or
    // c_releaseRequested to c_reduced. The caller holds the entry's lock.
    PTextureStreamingLoader* loader = m_manager.m_loader;
    switch (getState())
    {
    case c_reduced:
        setReleaseMark(false);
        setPending(false);
        break;

    case c_loadRequested:
        if (m_releaseMark)
        {
            // The load never began, so there is nothing to cancel. The entry stays pending, and
            // its next step in c_reduced takes it off the list.
            setReleaseMark(false);
            setState(c_reduced);
        }
        else
            startLoadLocked();
        break;

    case c_loading:
        if (m_request != nullptr && !m_request->isFinished())
            break;
        if (m_releaseMark)
        {
            // Cancelled on arrival: what came is dropped with the request.
            if (m_texture != nullptr)
                m_texture->releasePlatformData();
            setState(c_releasing);
            if (loader != nullptr && m_request != nullptr)
                loader->cancel(m_request);
        }
        else
            applyLoadLocked();
        break;

    case c_loaded:
    {
        // While anyone holds a reference the data may still be in use, so the entry stays as it is
        // and is looked at again on the next step.
        if (getRefCount() > 0)
            break;
        if (m_releaseMark)
        {
            releaseLocked();
            break;
        }
        setPending(false);
        const PPlatformData* data = m_texture != nullptr ? m_texture->getPlatformData() : nullptr;
        if (data == nullptr || data->hasFailed())
        {
            if (m_texture != nullptr)
                m_texture->releasePlatformData();
            destroyRequest();
            setState(c_failed);
        }
        else if (isArrayTexture(m_texture))
        {
            // The array's own device object is rebuilt from its slices:
            // give the slices back and load again when next used.
            PArrayTexture* array = static_cast<PArrayTexture*>(m_texture);
            for (uint32_t i = 0; i < array->getSliceCount(); ++i)
                if (PTexture* slice = array->getSlice(i))
                    slice->releasePlatformData();
            setState(c_releasing);
            if (loader != nullptr && m_request != nullptr)
                loader->cancel(m_request);
        }
        else
            setState(c_resident);
        break;
    }

    case c_resident:
        if (m_releaseMark)
            releaseLocked();
        else
            setPending(false); // nothing to do until it is marked again
        break;

    // If the texture still has its data once the request is gone, the entry goes back to resident
    // with its mark set. The next step then finds no request and takes the c_releaseRequested way,
    // which ends in c_reduced.
    case c_releasing:
        if (m_request != nullptr && !m_request->isFinished())
            break;
        if (m_request != nullptr)
        {
            delete m_request;
            m_request = nullptr;
        }
        if (m_texture != nullptr && m_texture->getPlatformData() != nullptr)
            setState(c_resident);
        else
        {
            setReleaseMark(false);
            setState(c_reduced);
        }
        break;

    case c_releaseRequested:
        // Becoming reduced takes the size off the memory in use, so it has to wait until the last
        // reference is gone.
        if (getRefCount() > 0)
            break;
        setReleaseMark(false);
        setPending(false);
        setState(c_reduced);
        break;

    case c_failed:
        if (m_releaseMark)
        {
            setReleaseMark(false);
            setState(c_reduced);
        }
        else
            setPending(false);
        break;
    }
}

void PTextureStreaming::reportUse(int64_t frame, const float camera[3], float distanceSquared)
{
    // A reference of 0 sets no limit. With a reference of 400, a use at squared distance 441 is
    // dropped here and does not even count as a use.
    const float reference = m_manager.m_referenceDistanceSquared;
    if (reference != 0.0f && distanceSquared > reference)
        return;
    const uint8_t band = PTextureStreamingManager::s_band(distanceSquared);

    lock();
    // Queues a texture without data on its first use in a frame, for update to consider. Textures
    // with dirty flags set are left out.
    if (getState() == c_reduced && m_lastUse != frame && m_texture != nullptr && m_texture->getDirtyFlags() == 0)
    {
        m_manager.lockA();
        m_manager.appendSort(this);
        m_manager.unlockA();
    }
    // A use can only raise the priority: band 3 lifts an entry from 1 to 3, while band 0 leaves an
    // entry at 2. Lowering is the work of reprioritise.
    const bool changed = setPriorityLocked(std::max(band, m_priority));
    // Moves the entry to the head of its list even when its priority stays the same. This keeps
    // the lists in order of use, and eviction relies on finding the least recently used entry at
    // the tail.
    if (!changed && m_inPriorityList)
    {
        m_manager.lockA();
        m_manager.unlinkPriority(this);
        m_manager.linkPriority(this);
        m_manager.unlockA();
    }
    // Keeps the camera position and squared distance of the nearest use since the priority last
    // changed; reprioritise estimates the present distance from them.
    if (changed || distanceSquared < m_nearestUse[3])
    {
        m_nearestUse[0] = camera[0];
        m_nearestUse[1] = camera[1];
        m_nearestUse[2] = camera[2];
        m_nearestUse[3] = distanceSquared;
    }
    m_lastUse = frame;
    unlock();
}

void PTextureStreaming::notifyTextureChanged()
{
    lock();
    const EState state = getState();
    if (state == c_failed)
    {
        // The new data may stream where the old one failed.
        setReleaseMark(false);
        setState(c_reduced);
        setPending(false);
    }
    else if (state != c_reduced)
        markForReleaseLocked();
    unlock();
}

void PTextureStreaming::setExcluded(bool excluded)
{
    lock();
    if (excluded != m_excluded)
    {
        // Read before m_excluded changes, since isCounted depends on it; comparing the two answers
        // shows whether the size has to enter or leave the total.
        const bool wasCounted = isCounted();
        if (excluded && m_inPriorityList)
        {
            m_manager.lockA();
            m_manager.unlinkPriority(this);
            m_manager.unlockA();
        }
        m_excluded = excluded;
        const bool counted = isCounted();
        if (counted != wasCounted)
            m_manager.m_memoryInUse.fetch_add(counted ? int64_t(m_size) : -int64_t(m_size), std::memory_order_relaxed);
        if (!excluded && getState() == c_resident && !m_manager.m_suspended)
        {
            m_manager.lockA();
            m_manager.linkPriority(this);
            m_manager.unlockA();
        }
    }
    unlock();
}

// ---- PTextureStreamingManager -------------------------------------------------

PTextureStreamingManager::PTextureStreamingManager() = default;

PTextureStreamingManager::~PTextureStreamingManager()
{
    // Entries left behind would point at a dead manager; detach what the
    // lists still hold so that at least nothing here is touched again.
    while (m_all.m_head != nullptr)
        unlinkFrom(m_all, m_all.m_head, &PTextureStreaming::m_allLink);
}

PTextureStreamingManager& PTextureStreamingManager::s_get()
{
    PTextureStreamingManager* installed = s_installed.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : processManager();
}

PTextureStreamingManager* PTextureStreamingManager::s_install(PTextureStreamingManager* manager)
{
    // Passing null puts the process-wide manager back in force. Entries made earlier keep the
    // manager they were created with, since each holds a reference to it.
    PTextureStreamingManager* previous = s_installed.exchange(manager, std::memory_order_acq_rel);
    return previous != nullptr ? previous : &processManager();
}

int32_t PTextureStreamingManager::s_getTextureQualityLevel() { return s_get().getQualityLevel(); }

uint8_t PTextureStreamingManager::s_band(float distanceSquared)
{
    // Limits belong to the nearer band, so a squared distance equal to c_band3 gives 3. The tests
    // run from near to far, and the first that holds wins.
    if (distanceSquared <= c_band3)
        return 3;
    if (distanceSquared <= c_band2)
        return 2;
    if (distanceSquared <= c_band1)
        return 1;
    return 0;
}

uint32_t PTextureStreamingManager::s_sizeForQuality(const PTexture* texture, int32_t level)
{
    if (texture == nullptr)
        return 0;
    // Levels 0 and 1 share the normal size. Level 3 uses the ultra size, or the high one when the
    // texture has no ultra size.
    if (level <= 1)
        return texture->getSizeNormal();
    if (level == 2 || texture->getSizeUltra() == 0)
        return texture->getSizeHigh();
    return texture->getSizeUltra();
}

void PTextureStreamingManager::lockA() { spinLock(m_lockA); }
void PTextureStreamingManager::unlockA() { spinUnlock(m_lockA); }
void PTextureStreamingManager::lockB() { spinLock(m_lockB); }
void PTextureStreamingManager::unlockB() { spinUnlock(m_lockB); }

void PTextureStreamingManager::linkPriority(PTextureStreaming* entry)
{
    if (entry->m_inPriorityList)
        return;
    pushFront(m_priorityLists[entry->m_priority], entry, &PTextureStreaming::m_priorityLink);
    entry->m_inPriorityList = true;
}

void PTextureStreamingManager::unlinkPriority(PTextureStreaming* entry)
{
    // The flag makes a second call harmless. Callers hold lock A here and in the other list
    // helpers that do not lock for themselves.
    if (!entry->m_inPriorityList)
        return;
    unlinkFrom(m_priorityLists[entry->m_priority], entry, &PTextureStreaming::m_priorityLink);
    entry->m_inPriorityList = false;
}

void PTextureStreamingManager::appendPending(PTextureStreaming* entry)
{
    entry->m_pendingIndex = m_pending.size();
    PKeptMemoryScope kept("the manager's pending list lives as long as the manager");
    m_pending.push_back(entry);
}

void PTextureStreamingManager::removePending(PTextureStreaming* entry)
{
    // The order of the pending list carries no meaning: the last entry
    // takes the place of the one that leaves, so leaving costs no search.
    const uint32_t index = entry->m_pendingIndex;
    // Guards against an index that no longer belongs to this entry. With A, B and C listed,
    // removing A moves C to index 0 and leaves C, B; removing the last entry copies it onto itself
    // before it is popped.
    if (index >= m_pending.size() || m_pending[index] != entry)
        return;
    m_pending[index] = m_pending.back();
    m_pending[index]->m_pendingIndex = index;
    m_pending.pop_back();
}

void PTextureStreamingManager::appendSort(PTextureStreaming* entry)
{
    if (entry->m_queuedForSorting)
        return;
    PKeptMemoryScope kept("the manager's sort list lives as long as the manager");
    m_sortList.push_back(entry);
    entry->m_queuedForSorting = true;
}

void PTextureStreamingManager::removeSort(PTextureStreaming* entry)
{
    if (!entry->m_queuedForSorting)
        return;
    removePointer(m_sortList, entry);
    entry->m_queuedForSorting = false;
}

void PTextureStreamingManager::add(PTextureStreaming* entry)
{
    lockA();
    pushFront(m_all, entry, &PTextureStreaming::m_allLink);
    unlockA();
}

void PTextureStreamingManager::remove(PTextureStreaming* entry)
{
    lockA();
    unlinkFrom(m_all, entry, &PTextureStreaming::m_allLink);
    unlinkPriority(entry);
    if (entry->m_pending)
    {
        removePending(entry);
        entry->m_pending = false;
    }
    removeSort(entry);
    unlockA();
}

CommonCore::tvVector<PTextureStreaming*> PTextureStreamingManager::snapshotAll()
{
    CommonCore::tvVector<PTextureStreaming*> entries;
    lockA();
    // The copy lets callers lock entries one by one without holding lock A, which has to be taken
    // after an entry's lock. They hold lock B so that the pointers stay valid.
    entries.reserve(m_all.m_count);
    for (PTextureStreaming* entry = m_all.m_head; entry != nullptr; entry = entry->m_allLink.m_next)
        entries.push_back(entry);
    unlockA();
    return entries;
}

CommonCore::tvVector<PTextureStreaming*> PTextureStreamingManager::getPriorityList(uint8_t priority)
{
    CommonCore::tvVector<PTextureStreaming*> entries;
    if (priority >= PTextureStreaming::c_priorityCount)
        return entries;
    lockA();
    for (PTextureStreaming* entry = m_priorityLists[priority].m_head; entry != nullptr;
         entry = entry->m_priorityLink.m_next)
        entries.push_back(entry);
    unlockA();
    return entries;
}

uint32_t PTextureStreamingManager::getPendingCount()
{
    lockA();
    const uint32_t count = m_pending.size();
    unlockA();
    return count;
}

uint32_t PTextureStreamingManager::getSortListCount()
{
    lockA();
    const uint32_t count = m_sortList.size();
    unlockA();
    return count;
}

// ---- Settings -------------------------------------------------------------------

void PTextureStreamingManager::setBudget(int32_t megabytes)
{
    // Zero or less means no fixed budget: loading is unlimited until setBudgetFromMemory works one
    // out.
    m_budgetMegabytes = std::max(megabytes, 0);
    // Widened before the shift, since 2048 MB already exceeds a signed 32-bit number of bytes.
    m_budget = int64_t(m_budgetMegabytes) << 20;
}

void PTextureStreamingManager::setBudgetFromMemory(const PTextureStreamingMemoryStats& stats)
{
    // A budget set by hand takes precedence over the computed one.
    if (m_budgetMegabytes != 0)
        return;
    int64_t remainder = stats.m_total;
    for (int64_t used : stats.m_otherConsumers)
        remainder -= used;
    // Keeps a tenth in reserve: of 1000 MB with 400 MB used elsewhere, 600 remain and 540 become
    // the budget. A negative remainder gives way to the minimum for the quality level.
    remainder -= remainder / 10;
    const int64_t minimum = int64_t(c_minimumBudgetMegabytes[getQualityLevel()]) << 20;
    // No memory left must not read as "unlimited" (0).
    m_budget = std::max<int64_t>({remainder, minimum, 1});
}

void PTextureStreamingManager::setQualityLevel(int32_t level)
{
    level = std::clamp(level, 0, c_qualityLevelCount - 1);
    if (level == m_qualityLevel.load(std::memory_order_relaxed))
        return;
    // Stored before the entries are marked, so that loads requested from now on take the new size.
    // The marking only begins the refresh; later updates complete it by requesting the reloads.
    m_qualityLevel.store(level, std::memory_order_relaxed);
    lockB();
    markAndStepAll();
    m_refreshInProgress = true;
    unlockB();
}

void PTextureStreamingManager::setNormalMode()
{
    m_maxLoads = c_normalMaxLoads;
    m_minimumPriority = 0;
}

void PTextureStreamingManager::setUnlimitedMode()
{
    // Lifts the limit on parallel loads, but update then passes over queued entries below priority
    // 3.
    m_maxLoads = INT32_MAX;
    m_minimumPriority = 3;
}

void PTextureStreamingManager::setSuspended(bool suspended)
{
    lockB();
    CommonCore::tvVector<PTextureStreaming*> entries = snapshotAll();
    // Emptying the priority lists leaves eviction and reprioritise nothing to work on. On
    // resuming, resident entries are linked again in snapshot order, so their earlier order of use
    // is not restored.
    for (PTextureStreaming* entry : entries)
    {
        entry->lock();
        lockA();
        if (suspended)
            unlinkPriority(entry);
        else if (entry->getState() == PTextureStreaming::c_resident && !entry->m_excluded)
            linkPriority(entry);
        unlockA();
        entry->unlock();
    }
    m_suspended = suspended;
    unlockB();
}

void PTextureStreamingManager::markAndStepAll()
{
    CommonCore::tvVector<PTextureStreaming*> entries = snapshotAll();
    for (PTextureStreaming* entry : entries)
    {
        entry->lock();
        entry->markForReleaseLocked();
        entry->stepLocked();
        entry->unlock();
    }
}

// ---- Frame work -------------------------------------------------------------------

void PTextureStreamingManager::update(int64_t frame, const float camera[3])
{
    lockB();
    // Unmet demand and the eviction position hold for one update only.
    std::fill(std::begin(m_unmetDemand), std::end(m_unmetDemand), 0);
    m_evictionList = 0;

    // 1. Step what waits for it.
    lockA();
    // Works on a copy, because stepping an entry can take it off the pending list and move another
    // into its place.
    CommonCore::tvVector<PTextureStreaming*> pending = m_pending;
    unlockA();
    for (PTextureStreaming* entry : pending)
        entry->step();

    // 2. A refresh steps everything until every release it caused is done,
    // then asks for every texture again at the new size.
    if (m_refreshInProgress)
    {
        CommonCore::tvVector<PTextureStreaming*> entries = snapshotAll();
        bool anyMarked = false;
        for (PTextureStreaming* entry : entries)
        {
            entry->lock();
            // Steps entries that are not pending as well. As long as one entry is still marked,
            // the update ends early and no reload is requested.
            entry->stepLocked();
            anyMarked = anyMarked || entry->m_releaseMark;
            entry->unlock();
        }
        if (!anyMarked)
        {
            for (PTextureStreaming* entry : entries)
            {
                entry->lock();
                if (entry->getState() == PTextureStreaming::c_reduced && !entry->m_excluded)
                    entry->requestLoadLocked();
                entry->unlock();
            }
            m_refreshInProgress = false;
        }
        else
        {
            lockA();
            // Uses queued during a refresh are dropped, since the refresh asks for the textures
            // itself. removeSort also clears the flag, without which the entries could not be
            // queued again.
            while (m_sortList.size() > 0)
                removeSort(m_sortList.back());
            unlockA();
            unlockB();
            return;
        }
    }

    // 3. Entries the camera has left drop to a lower priority.
    reprioritise(frame, camera);

    // 4. Take the entries used since the last update, by priority.
    CommonCore::tvVector<PTextureStreaming*> byPriority[PTextureStreaming::c_priorityCount];
    lockA();
    for (PTextureStreaming* entry : m_sortList)
    {
        // Cleared for entries below the minimum priority too. They are dropped for this update and
        // come back with their next reported use.
        entry->m_queuedForSorting = false;
        const uint8_t priority = entry->m_priority;
        if (priority >= m_minimumPriority)
            byPriority[priority].push_back(entry);
    }
    m_sortList.clear();
    unlockA();

    // 5. Start loads, nearest first, as the limits and the budget allow.
    const int64_t inFlight = s_loadsInFlight.load(std::memory_order_relaxed);
    // May be negative: with a limit of 4 and 6 loads in flight it is -2, and no load below the top
    // priority starts.
    const int64_t maxStarts = int64_t(m_maxLoads) - inFlight;
    int64_t started = 0;
    bool stop = false;
    const int32_t quality = getQualityLevel();
    for (int32_t priority = PTextureStreaming::c_priorityCount - 1; priority >= 0; --priority)
    {
        for (uint32_t i = 0; i < byPriority[priority].size(); ++i)
        {
            PTextureStreaming* entry = byPriority[priority][i];
            entry->lock();
            const bool candidate = entry->getState() == PTextureStreaming::c_reduced && !entry->m_excluded;
            // Top priority entries are requested whatever the load limit and the budget say. They
            // are not stepped here, so the pending list starts them in the next update.
            if (candidate && priority == PTextureStreaming::c_priorityCount - 1)
                entry->requestLoadLocked();
            entry->unlock();
            if (!candidate || priority == PTextureStreaming::c_priorityCount - 1)
                continue;

            const uint32_t size = s_sizeForQuality(entry->m_texture, quality);
            if (stop)
            {
                // Below the priority that stopped, only the first entry's
                // size tells the demand.
                m_unmetDemand[priority] += size;
                break;
            }
            // The limit is tested first, so nothing is evicted for a load that could not start
            // anyway.
            if (started < maxStarts && findRoom(size, uint8_t(priority), frame))
            {
                // findRoom counts memory being released as free, but here it must really be gone.
                // With a budget of 100, 95 in use and 20 of it being released, a texture of 20
                // passes findRoom (95 + 20 - 20), yet 115 is over the budget, so it only counts as
                // unmet demand.
                if (m_budget == 0 || getMemoryInUse() + int64_t(size) <= m_budget)
                {
                    entry->lock();
                    // Looked at again because the entry was unlocked in between and may have been
                    // requested elsewhere.
                    if (entry->getState() == PTextureStreaming::c_reduced)
                    {
                        entry->requestLoadLocked();
                        entry->stepLocked();
                        ++started;
                    }
                    entry->unlock();
                }
                else
                    m_unmetDemand[priority] += size;
                continue;
            }
            m_unmetDemand[priority] += size;
            stop = true;
            break;
        }
    }

    // 6. Give back what is over the budget.
    if (m_budget != 0)
        releaseOverBudget(frame);
    unlockB();
}

void PTextureStreamingManager::reprioritise(int64_t frame, const float camera[3])
{
    const float reference = m_referenceDistanceSquared;
    uint8_t first = 1;
    if (reference <= c_band3)
        first = 4;
    else if (reference <= c_band2)
        first = 3;
    else if (reference <= c_band1)
        first = 2;
    // List 4 is walked too: an entry drawn close by must fall back once the
    // camera has gone.
    for (uint8_t list = first; list < PTextureStreaming::c_priorityCount; ++list)
    {
        // Each pass either moves the least recently used entry down (out of
        // this list) or stops; a concurrent reorder costs a pass, bounded.
        lockA();
        // A list of 3 entries gets at most 8 passes, so other threads that keep reordering it
        // cannot hold up the update.
        uint32_t passes = m_priorityLists[list].m_count * 2 + 2;
        unlockA();
        while (passes-- > 0)
        {
            lockA();
            PTextureStreaming* entry = m_priorityLists[list].m_tail;
            unlockA();
            if (entry == nullptr)
                break;
            entry->lock();
            // Lock A had to be dropped before the entry's lock was taken, so the entry may have
            // moved since it was read as the tail.
            if (!entry->m_inPriorityList || entry->m_priority != list)
            {
                entry->unlock();
                continue;
            }
            // Used in this frame or the last one: in frame 100, a last use in 99 stops the walk
            // and one in 98 does not. The entries ahead of the tail were linked later, so the walk
            // ends here.
            if (entry->m_lastUse >= frame - 1)
            {
                entry->unlock();
                break;
            }
            const float dx = entry->m_nearestUse[0] - camera[0];
            const float dy = entry->m_nearestUse[1] - camera[1];
            const float dz = entry->m_nearestUse[2] - camera[2];
            // Adds the square of the camera's own movement to the stored squared distance. A use
            // at 100 followed by a camera move of (3, 4, 0) gives 125. This is an estimate, not
            // the true distance.
            const float estimate = entry->m_nearestUse[3] + dx * dx + dy * dy + dz * dz;
            const uint8_t band = s_band(estimate);
            const bool moved = band < entry->m_priority;
            if (moved)
                entry->setPriorityLocked(band);
            entry->unlock();
            if (!moved)
                break;
        }
    }
}

bool PTextureStreamingManager::findRoom(uint32_t size, uint8_t priority, int64_t frame)
{
    for (;;)
    {
        // A budget of 0 is unlimited. Memory already on its way out counts as free, so no more is
        // evicted than this load needs.
        if (m_budget == 0 || m_budget >= getMemoryInUse() + int64_t(size) - getMemoryBeingReleased())
            return true;
        // m_evictionList keeps its value between calls in one update, so lists found exhausted are
        // not searched again. Lists above the asking priority are never touched, and this test
        // also keeps the index in range.
        if (m_evictionList > priority)
            return false;
        lockA();
        PTextureStreaming* entry = m_priorityLists[m_evictionList].m_tail;
        unlockA();
        if (entry == nullptr)
        {
            ++m_evictionList;
            continue;
        }
        entry->lock();
        const uint8_t entryPriority = entry->m_priority;
        // A lower priority can always be evicted, an equal one only when it was not used in this
        // or the last frame. Otherwise textures of the same priority on screen would push each
        // other out in turn.
        const bool releasable =
            entry->m_inPriorityList &&
            (entryPriority < priority || (entryPriority == priority && entry->m_lastUse < frame - 1));
        if (releasable)
        {
            entry->markForReleaseLocked();
            entry->stepLocked();
        }
        // A successful release takes the entry out of the lists, and the same list is tried again
        // with its new tail. In any other case the next list follows, so the loop always ends.
        const bool stillHere = entry->m_inPriorityList;
        entry->unlock();
        if (!releasable || stillHere)
            ++m_evictionList;
    }
}

void PTextureStreamingManager::releaseOverBudget(int64_t frame)
{
    for (uint8_t list = 0; list < PTextureStreaming::c_priorityCount; ++list)
    {
        CommonCore::tvVector<PTextureStreaming*> entries = getPriorityList(list);
        // Walks from the tail of the list, least recently used first. It uses a copy, because
        // marking an entry moves it to list 0.
        for (uint32_t i = entries.size(); i-- > 0;)
        {
            if (getMemoryInUse() - getMemoryBeingReleased() <= m_budget)
                return;
            PTextureStreaming* entry = entries[i];
            entry->lock();
            const uint8_t priority = entry->m_priority;
            // Entries already marked are counted as leaving. Top priority entries stay while they
            // were used in this or the last frame, even if the budget remains exceeded.
            if (entry->m_inPriorityList && !entry->m_releaseMark &&
                (priority < PTextureStreaming::c_priorityCount - 1 || entry->m_lastUse < frame - 1))
            {
                entry->markForReleaseLocked();
                entry->stepLocked();
            }
            entry->unlock();
        }
    }
}

void PTextureStreamingManager::requestAll()
{
    lockB();
    CommonCore::tvVector<PTextureStreaming*> entries = snapshotAll();
    for (PTextureStreaming* entry : entries)
    {
        entry->lock();
        // Only makes the requests, with no regard to budget or load limit; the next update steps
        // them.
        if (entry->getState() == PTextureStreaming::c_reduced && !entry->m_excluded)
            entry->requestLoadLocked();
        entry->unlock();
    }
    unlockB();
}

bool PTextureStreamingManager::isAllResident()
{
    bool allResident = false;
    if (!m_refreshInProgress)
    {
        allResident = true;
        lockB();
        CommonCore::tvVector<PTextureStreaming*> entries = snapshotAll();
        for (PTextureStreaming* entry : entries)
        {
            entry->lock();
            if (!entry->m_excluded || entry->m_residentAtLowPriority)
            {
                if (entry->getState() == PTextureStreaming::c_reduced)
                    entry->requestLoadLocked();
                // Tested before the step, so a texture that becomes resident in this very call is
                // reported by the next one. The comparison relies on the order of the states.
                allResident = allResident && entry->getState() > PTextureStreaming::c_loaded;
                entry->stepLocked();
            }
            entry->unlock();
        }
        unlockB();
    }
    if (!allResident)
    {
        // Lends the calling thread to waiting tasks, so that a caller polling in a loop helps the
        // work along instead of only spinning.
        if (Tarvel::uthTaskManager* tasks = Tarvel::uthTaskManager::s_get())
            tasks->workFor(c_residentWaitMs, false);
    }
    return allResident;
}

void PTextureStreamingManager::getStatistics(int64_t frame, PTextureStreamingStatistics& statistics)
{
    statistics = PTextureStreamingStatistics{};
    lockB();
    lockA();
    for (uint8_t list = 0; list < PTextureStreaming::c_priorityCount; ++list)
    {
        for (PTextureStreaming* entry = m_priorityLists[list].m_head; entry != nullptr;
             entry = entry->m_priorityLink.m_next)
        {
            // The lists hold resident entries that are not excluded, so these sums leave out
            // textures that are loading, being released or excluded.
            if (entry->m_lastUse == frame)
                statistics.m_usedThisFrame[list] += entry->m_size;
            else
                statistics.m_notUsed[list] += entry->m_size;
        }
        statistics.m_unmetDemand[list] = m_unmetDemand[list];
    }
    statistics.m_loadsInFlight = s_loadsInFlight.load(std::memory_order_relaxed);
    statistics.m_memoryBeingReleased = getMemoryBeingReleased();
    for (PTextureStreaming* entry : m_pending)
        statistics.m_pendingSize += entry->m_size;
    unlockA();
    unlockB();
}

} // namespace PSSG
