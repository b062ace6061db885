// tvStagedItemList.h
// The base of named item lists that are started and stopped in steps over
// several frames (display nodes, resource link resolution): users acquire
// and release the list, and the derived class does the work of each step.
// acquire and release are to be called again every frame until they answer
// STEP_FINISHED; the list is not thread-safe.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace CommonCore
{
class tvStagedItemList
{
public:
    enum EState : int32_t
    {
        STATE_STOPPED = 0,
        STATE_STARTING = 1,
        STATE_STARTED = 2,
        STATE_STOPPING = 3,
    };
    // The status of startStep and stopStep that ends a start or a stop.
    static constexpr int32_t STEP_FINISHED = 2;

    tvStagedItemList() = default;
    tvStagedItemList(const tvStagedItemList&) = delete;
    tvStagedItemList& operator=(const tvStagedItemList&) = delete;
    // Releases nothing: a derived class that owns its items releases them
    // (releaseAll) in its own destructor, while its releaseItem still exists.
    virtual ~tvStagedItemList() = default;

    // Derived operations, in this order in the dispatch table.

    // Called by releaseAll (with true) once every item is released.
    virtual void onReset(bool released) = 0;
    // The derived list's own per-frame work; the base never calls it.
    virtual void process() = 0;
    // Makes the item of a name; the list stores whatever it returns (null
    // included) and hands it back to releaseItem.
    virtual void* createItem(const char* name) = 0;
    virtual void releaseItem(void* item) = 0;
    // One step of starting or stopping; STEP_FINISHED when done.
    virtual int32_t startStep(bool counted) = 0;
    virtual int32_t stopStep(bool counted) = 0;

    // createItem(name) appended; nothing for a null or empty name.
    void addItem(const char* name);
    // Releases the item at index and stores createItem(name) there. False,
    // nothing changed, for a null or empty name or an index past the end.
    bool replaceItem(uint32_t index, const char* name);
    // Releases and drops the last item, if any.
    void removeLast();
    // Releases every item, empties both lists, then onReset(true).
    void releaseAll();

    // One step of starting the list; a counted call also adds a user. Returns
    // the step's status, STEP_FINISHED when the list is (now) started.
    int32_t acquire(bool counted);
    // One step of stopping the list once it has no user left; a counted call
    // also removes a user (never below 0). Returns the step's status,
    // STEP_FINISHED when the list is not stopping (stopped or still in use).
    int32_t release(bool counted);

    // The secondary list: plain pointers that the derived list keeps beside
    // its items; the list neither creates nor releases them.
    void addSecondary(void* pointer) { m_secondary.push_back(pointer); }
    // Appends all of other's secondary pointers.
    void addSecondaryFrom(const tvStagedItemList& other);
    // Drops the pointer at index (later ones move down); false past the end.
    bool removeSecondary(uint32_t index);

    // Ready again and stopped; items and users are kept.
    void resetState();

    EState getState() const { return m_state; }
    int32_t getUserCount() const { return m_userCount; }
    bool isReady() const { return m_ready; }
    const tvString& getName() const { return m_name; }
    void setName(const char* name) { m_name = name; }
    uint32_t getItemCount() const { return m_items.size(); }
    // The item at index, or null past the end.
    void* getItem(uint32_t index) const { return index < m_items.size() ? m_items[index] : nullptr; }
    uint32_t getSecondaryCount() const { return m_secondary.size(); }
    // The pointer at index, or null past the end.
    void* getSecondary(uint32_t index) const { return index < m_secondary.size() ? m_secondary[index] : nullptr; }

protected:
    // Items made by createItem, released through releaseItem.
    tvVector<void*> m_items;
    tvVector<void*> m_secondary;
    EState m_state = STATE_STOPPED;
    int32_t m_userCount = 0;
    tvString m_name;
    bool m_ready = true;
};

} // namespace CommonCore
