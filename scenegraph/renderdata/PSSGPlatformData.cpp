// PSSGPlatformData.cpp
#include "scenegraph/renderdata/PSSGPlatformData.h"

#include "scenegraph/os/PSSGSpinLock.h"
#include "scenegraph/renderdata/PSSGRenderDeviceBound.h"

namespace PSSG
{
namespace
{
// A link outside any list is a ring of one, so unlink needs no null tests and does no harm to the
// pointers of a lone link. m_data leads from the link back to its object; the list head carries
// null.
void selfLink(PPlatformDataLink& link, PPlatformData* data)
{
    link.m_next = &link;
    link.m_previous = &link;
    link.m_data = data;
}

// Clean after the preparation, marked to drop its copy once on the device,
// and not kept for the editor: the local data is no longer needed.
bool shouldDiscardLocalData(const PRenderDeviceBound& resource)
{
    const uint8_t flags = resource.getBindFlags();
    if ((flags & PRenderDeviceBound::c_bindDiscardLocalAfterBind) == 0 || resource.getDirtyFlags() != 0 ||
        (flags & PRenderDeviceBound::c_bindLocalData) == 0)
        return false;
    // The keep flag counts in editor mode alone; elsewhere the local data goes in spite of it.
    return (flags & PRenderDeviceBound::c_bindKeepLocalAfterBindEditor) == 0 ||
           !PPlatformData::s_editorMode.load(std::memory_order_relaxed);
}
} // namespace

PPlatformData::PPlatformData() : PPlatformData(nullptr, nullptr) {}

PPlatformData::PPlatformData(PRenderInterface* owner, PRenderDeviceBound* resource)
    : m_owner(owner), m_resource(resource), m_list(nullptr), m_memorySize(0)
{
    selfLink(m_link, this);
}

// Leaves the list first, so that the ring keeps no pointer to a dead object and the list's totals
// shrink.
PPlatformData::~PPlatformData() { setList(nullptr); }

// The old list's lock is released before the new one is taken. Holding one at a time means that
// two moves in opposite directions cannot block each other.
void PPlatformData::setList(PPlatformDataList* list)
{
    if (m_list != nullptr)
    {
        m_list->lock();
        m_list->unlink(*this);
        m_list->unlock();
    }
    m_list = list;
    if (list != nullptr)
    {
        list->lock();
        list->linkFront(*this);
        list->unlock();
    }
}

void PPlatformData::setMemorySize(uint64_t bytes)
{
    // Without a list the size is just stored, and linkFront adds it on joining. Going from 100 to
    // 40 adds 2^64 - 60, which takes 60 off the total.
    if (m_list != nullptr)
    {
        // Unsigned wrap-around makes the subtraction exact for shrinking too.
        m_list->m_memorySize.fetch_add(bytes - m_memorySize, std::memory_order_relaxed);
    }
    m_memorySize = bytes;
}

// Runs under the resource's object lock, so two threads cannot both make the data. A failed
// preparation returns null but leaves the data attached for a later call.
PPlatformData* PPlatformData::acquire(PRenderDeviceBound& resource, const PPlatformDataRequest& request,
                                      PMakeFunction make, PPrepareFunction prepare, void* context)
{
    resource.lockObject();
    PPlatformData* data = resource.getPlatformData();
    if (data == nullptr)
    {
        data = make != nullptr ? make(context, resource) : nullptr;
        if (data == nullptr)
        {
            resource.unlockObject();
            return nullptr;
        }
        resource.setPlatformData(data);
        // New data has nothing on the device yet, so it starts out needing both creation and
        // upload.
        resource.setDirtyFlags(PRenderDeviceBound::c_dirtyCreateAndUpload);
        resource.advanceChangeCounter();
    }
    bool ok = true;
    if ((resource.getDirtyFlags() & request.m_dirtyMask) != 0)
    {
        // A missing prepare function counts as failure when work is due.
        ok = prepare != nullptr && prepare(context, resource, request);
        if (ok && shouldDiscardLocalData(resource))
        {
            resource.freeData();
            // Clearing the flag records that the copy is gone and keeps the next call from
            // discarding it again.
            resource.setBindFlags(uint8_t(resource.getBindFlags() & ~PRenderDeviceBound::c_bindLocalData));
        }
    }
    resource.unlockObject();
    return ok ? data : nullptr;
}

PPlatformDataList::PPlatformDataList() { selfLink(m_head, nullptr); }

PPlatformDataList::~PPlatformDataList()
{
    lock();
    while (m_head.m_next != &m_head)
    {
        PPlatformData& data = *m_head.m_next->m_data;
        // The entries outlive the list and are not deleted; their pointer is cleared so that their
        // destructors do not lock a dead list.
        unlink(data);
        data.m_list = nullptr;
    }
    unlock();
}

void PPlatformDataList::releaseAll()
{
    for (;;)
    {
        lock();
        if (m_head.m_next == &m_head)
        {
            unlock();
            return;
        }
        // Taken off the list here, so the deletion below finds no list and
        // the loop cannot meet the same entry twice.
        PPlatformData* data = m_head.m_next->m_data;
        unlink(*data);
        data->m_list = nullptr;
        unlock();
        // Runs without the lock, as the release code may take time or use the list. An entry its
        // resource no longer points to is deleted directly.
        PRenderDeviceBound* resource = data->getResource();
        if (resource != nullptr && resource->getPlatformData() == data)
            resource->releasePlatformData();
        else
            delete data;
    }
}

void PPlatformDataList::lock() { spinLock(m_lock); }

void PPlatformDataList::unlock() { spinUnlock(m_lock); }

// The caller holds the lock. The old first link is updated before m_head.m_next is overwritten; in
// an empty list that link is the head itself.
void PPlatformDataList::linkFront(PPlatformData& data)
{
    PPlatformDataLink& link = data.m_link;
    link.m_next = m_head.m_next;
    link.m_previous = &m_head;
    m_head.m_next->m_previous = &link;
    m_head.m_next = &link;
    m_count.fetch_add(1, std::memory_order_relaxed);
    m_memorySize.fetch_add(data.m_memorySize, std::memory_order_relaxed);
}

void PPlatformDataList::unlink(PPlatformData& data)
{
    PPlatformDataLink& link = data.m_link;
    link.m_previous->m_next = link.m_next;
    link.m_next->m_previous = link.m_previous;
    // Back to a ring of one, ready to be linked again.
    link.m_next = &link;
    link.m_previous = &link;
    m_count.fetch_sub(1, std::memory_order_relaxed);
    m_memorySize.fetch_sub(data.m_memorySize, std::memory_order_relaxed);
}

} // namespace PSSG
