// tvStreamingItem.h
// Something that must be resident together with the databases it names: a
// streaming item holds references to resource entries and child items, and
// builds (stream-in) or tears down (stream-out) its run-time state in small
// steps that a streaming context drives within a time budget. Items count
// their users: stream-out tears down only when the last user leaves.
#pragma once

#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"

#include <cstdint>

namespace CommonCore
{
class tvStreamingItem;

// A resource entry as a streaming item holds it. Each holder owns one
// reference, taken with addReference and given back with releaseReference.
class tvStreamingEntry
{
public:
    // The database file name; never null.
    virtual const char* getName() const = 0;
    // One more reference; returns the entry itself.
    virtual tvStreamingEntry* addReference() = 0;
    // Drops one reference; the entry may be gone afterwards.
    virtual void releaseReference() = 0;

protected:
    virtual ~tvStreamingEntry() = default;
};

// What holds an item (a streaming context): told when the item is switched
// on or off and when it goes away.
class tvStreamingOwner
{
public:
    virtual void onStreamableChanged(tvStreamingItem* item) = 0;
    virtual void onStreamableRemoved(tvStreamingItem* item) = 0;

protected:
    ~tvStreamingOwner() = default;
};

// Step results.
enum tvStreamStepResult : int32_t
{
    tvStreamStep_OutOfTime = 0, // stop the pass; call again next time
    tvStreamStep_Again = 1,     // call again in this pass
    tvStreamStep_Finished = 2,
};

class tvStreamingItem
{
public:
    enum StreamState : uint32_t
    {
        STATE_UNLOADED = 0,
        STATE_LOADING = 1,
        STATE_LOADED = 2,
        STATE_UNLOADING = 3,
    };

    tvStreamingItem() = default;
    tvStreamingItem(const tvStreamingItem&) = delete;
    tvStreamingItem& operator=(const tvStreamingItem&) = delete;
    // Releases one reference of each entry; tells the owners that the item
    // goes away first.
    virtual ~tvStreamingItem();

    // Takes over one reference of entry (null is ignored).
    void addEntry(tvStreamingEntry* entry);
    // Gives back the reference of every entry and forgets them.
    void clearEntries();
    uint32_t getEntryCount() const { return m_entries.size(); }
    tvStreamingEntry* getEntry(uint32_t index) const { return m_entries[index]; }
    // Children are not owned; they must outlive their parent's membership.
    void addChild(tvStreamingItem* child);
    void removeChild(tvStreamingItem* child);
    uint32_t getChildCount() const { return m_children.size(); }
    tvStreamingItem* getChild(uint32_t index) const { return m_children[index]; }

    // One step of building the run-time state. first: the first call of
    // this pass (counts a user).
    tvStreamStepResult streamIn(bool first);
    // One step of tearing it down; first drops a user.
    tvStreamStepResult streamOut(bool first);

    uint32_t getStreamState() const { return m_streamState; }
    int32_t getUserCount() const { return m_userCount; }
    int32_t getStepMode() const { return m_stepMode; }
    // Set by the driver around each step (0 normal, 1 immediate unload, 2
    // high detail, plus 1 in the editor).
    void setStepMode(int32_t mode) { m_stepMode = mode; }
    bool isEnabled() const { return m_enabled; }
    // Changes the flag and, when it changed, tells every owner.
    void setEnabled(bool enabled);

    // The contexts that hold the item; none by default.
    virtual uint32_t getOwnerCount() const { return 0; }
    virtual tvStreamingOwner* getOwner(uint32_t index) const
    {
        (void)index;
        return nullptr;
    }

protected:
    // The item's own work; both finish at once by default.
    virtual tvStreamStepResult loadStep() { return tvStreamStep_Finished; }
    virtual tvStreamStepResult unloadStep() { return tvStreamStep_Finished; }
    // Tells the owners that the item goes away; derived destructors call it
    // while the derived part still exists.
    void notifyRemoved();

private:
    tvVector<tvStreamingEntry*> m_entries; // one reference each
    tvVector<tvStreamingItem*> m_children;
    uint32_t m_streamState = STATE_UNLOADED;
    int32_t m_userCount = 0;
    int32_t m_stepMode = 0;
    bool m_enabled = true;
    bool m_removalNotified = false;
};

// A named list of items that a caller fills and frees after use; the items
// themselves are not owned.
struct tvStreamingItemList
{
    tvString m_name;
    tvVector<tvStreamingItem*> m_items;
};

} // namespace CommonCore
