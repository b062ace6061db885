// PSSGPlatformData.h
// The device-side object of a device-bound scene-graph object (the texture's
// device texture and views, a data block's vertex buffer ...). The render
// back end makes it on first use and owns its device objects; the
// scene-graph object owns the platform data itself and deletes it through
// the virtual destructor. Only the render interface's kinds derive from it.
//
// Every platform data made by a render interface is linked into one of that
// interface's lists (one per kind), so that the interface can drop all of
// them when the device goes away; each list also sums the GPU memory its
// entries account for. Platform data never outlives its list: the list
// detaches what is still linked when it is destroyed.
#pragma once

#include "common/commoncore/tvExport.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PPlatformData;
class PPlatformDataList;
class PRenderDeviceBound;
class PRenderInterface;

// The lists of a render interface, one per device-bound kind.
enum PPlatformDataListIndex : uint32_t
{
    PPLATFORMDATA_LIST_SHADER_GROUP = 0,
    PPLATFORMDATA_LIST_RENDER_INSTANCE = 1,
    PPLATFORMDATA_LIST_SHADER_INSTANCE = 2,
    PPLATFORMDATA_LIST_TEXTURE = 3,
    PPLATFORMDATA_LIST_SAMPLER = 4,
    PPLATFORMDATA_LIST_INDEX_SOURCE = 5,
    PPLATFORMDATA_LIST_RENDER_TARGET = 6,
    PPLATFORMDATA_LIST_DATA_BLOCK = 7,
    PPLATFORMDATA_LIST_COUNT = 8,
};

// One link of a circular doubly linked list; a list's own link is the
// sentinel (no data).
struct PPlatformDataLink
{
    PPlatformDataLink* m_next;
    PPlatformDataLink* m_previous;
    PPlatformData* m_data; // null for the sentinel
};

// What a preparation asks for: the dirty flags it would redo and the mip
// levels it needs (-1: all of them).
struct PPlatformDataRequest
{
    int32_t m_dirtyMask = -1;
    int32_t m_levelCount = -1;
};

class TV_EXPORT PPlatformData
{
public:
    // Data made outside a render interface (tests, streaming hand-overs):
    // no owner, no resource, on no list.
    PPlatformData();
    // Data of resource made by owner; linked nowhere until setList.
    PPlatformData(PRenderInterface* owner, PRenderDeviceBound* resource);
    PPlatformData(const PPlatformData&) = delete;
    PPlatformData& operator=(const PPlatformData&) = delete;
    // Unlinks from its list (its memory size leaves the list's sum); the
    // kinds release their device objects before.
    virtual ~PPlatformData();

    // For data that texture streaming hands over before the device finished
    // it: false while the device object is still being completed, and
    // hasFailed once completing it failed. Data made directly is ready.
    virtual bool isReady() const { return true; }
    virtual bool hasFailed() const { return false; }

    // Leaves the current list (its size leaves that list's sum) and joins the
    // front of list (its size joins that sum); null only leaves. Takes each
    // list's spin lock in turn, never both at once.
    void setList(PPlatformDataList* list);
    // Records the GPU bytes this object holds; the list it is on, if any,
    // follows the change.
    void setMemorySize(uint64_t bytes);

    PRenderInterface* getOwner() const { return m_owner; }
    PRenderDeviceBound* getResource() const { return m_resource; }
    PPlatformDataList* getList() const { return m_list; }
    uint64_t getMemorySize() const { return m_memorySize; }
    // The next entry of the list it is on (null at the end or when unlinked).
    PPlatformData* getNextInList() const { return m_list != nullptr ? m_link.m_next->m_data : nullptr; }

    // Set while the scene graph runs inside the editor: objects marked
    // keepLocalAfterBindEditor then keep their local data after binding.
    static inline std::atomic<bool> s_editorMode{false};

    // Makes or refreshes the platform data of resource for a command list:
    // under the resource's spin lock, data is made through make when there
    // is none (the resource then gets dirty flags 3 and a new change count),
    // and prepare runs when the dirty flags share a bit with the request.
    // A successful preparation of an object marked discardLocalAfterBind
    // that is now clean frees its local data (unless the editor keeps it).
    // Answers the platform data, or null when make or prepare failed (a
    // failed make leaves the resource as it was).
    using PMakeFunction = PPlatformData* (*)(void* context, PRenderDeviceBound& resource);
    using PPrepareFunction = bool (*)(void* context, PRenderDeviceBound& resource, const PPlatformDataRequest& request);
    static PPlatformData* acquire(PRenderDeviceBound& resource, const PPlatformDataRequest& request, PMakeFunction make,
                                  PPrepareFunction prepare, void* context);

private:
    friend class PPlatformDataList;

    PPlatformDataLink m_link;
    PRenderInterface* m_owner;      // not owned
    PRenderDeviceBound* m_resource; // not owned; owns this
    PPlatformDataList* m_list;      // the list this is linked into, or null
    uint64_t m_memorySize;          // GPU bytes accounted to this object
};

// One list of platform data of a render interface, with its own spin lock,
// the number of entries and the GPU bytes they account for.
class TV_EXPORT PPlatformDataList
{
public:
    PPlatformDataList();
    PPlatformDataList(const PPlatformDataList&) = delete;
    PPlatformDataList& operator=(const PPlatformDataList&) = delete;
    // Entries still linked are detached (left on no list), not deleted.
    ~PPlatformDataList();

    uint32_t getCount() const { return m_count.load(std::memory_order_relaxed); }
    uint64_t getMemorySize() const { return m_memorySize.load(std::memory_order_relaxed); }
    // The first entry, or null; walking with getNextInList is only safe
    // while nothing links or unlinks (under lock/unlock).
    PPlatformData* getFirst() const { return m_head.m_next->m_data; }

    // Drops every entry through its scene-graph object (which is then left
    // with no platform data, dirty flags 3 and a new change count); an entry
    // its object does not hold is deleted directly. Must not race with
    // preparations of the same objects (run under the render-context lock).
    void releaseAll();

    void lock();
    void unlock();

private:
    friend class PPlatformData;

    // Both under the list's lock.
    void linkFront(PPlatformData& data);
    void unlink(PPlatformData& data);

    PPlatformDataLink m_head;
    std::atomic<int32_t> m_lock{0};
    std::atomic<uint32_t> m_count{0};
    std::atomic<uint64_t> m_memorySize{0};
};

} // namespace PSSG
