// urmStreamingContext.h
// A set of streaming items that must be resident together (a zone, the
// global set). While the context is active it loads the databases its items
// name through load operations, then lets each item stream in step by step
// within a time budget; when it turns inactive it streams them out and
// unloads in reverse. Members may be added, switched and removed at any
// time; changes are applied when the context is ready again. One thread
// drives a context (update or flush); its operations run on threads of
// their own.
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvStreamingItem.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "common/utility/urm/urmResourceOperations.h"

#include <atomic>
#include <cstdint>

namespace Tarvel
{
class urmDatabaseProxy;
class urmResourceManager;

// A resource entry as streaming items hold it: one reference of the entry
// per reference of this holder. Made by urmStreamingContext::acquireEntryInterface.
class urmStreamingEntry : public CommonCore::tvStreamingEntry
{
public:
    // Takes over one reference of proxy (not null).
    explicit urmStreamingEntry(urmDatabaseProxy* proxy);
    const char* getName() const override;
    CommonCore::tvStreamingEntry* addReference() override;
    // The last release frees the holder.
    void releaseReference() override;
    urmDatabaseProxy* getProxy() const { return m_proxy; }

private:
    ~urmStreamingEntry() override = default;
    urmDatabaseProxy* m_proxy;
    std::atomic<int32_t> m_count{1};
};

// The state a list of items steps through: which item is next, and whether
// the last step finished (the next call is then the item's first).
struct urmStreamingSteps
{
    CommonCore::tvVector<CommonCore::tvStreamingItem*> m_streamables;
    uint32_t m_cursor = 0;
    uint32_t m_lastStep = 2;
};

class urmStreamingLoadOperation : public urmLoadOperation, public urmStreamingSteps
{
public:
    explicit urmStreamingLoadOperation(urmResourceManager& manager) : urmLoadOperation(manager, 0) {}
};

class urmStreamingUnloadOperation : public urmUnloadOperation, public urmStreamingSteps
{
public:
    explicit urmStreamingUnloadOperation(urmResourceManager& manager) : urmUnloadOperation(manager, 0) {}
    // Releases the references of m_entries that completion did not drop.
    ~urmStreamingUnloadOperation() override;
    // Entries whose reference is dropped when the unload completes (one
    // reference each).
    CommonCore::tvVector<urmStreamingEntry*> m_entries;
};

class urmStreamingContext final : public CommonCore::tvStreamingOwner
{
public:
    enum State : uint32_t
    {
        STATE_IDLE = 0,
        STATE_LOADING = 1,
        STATE_STREAMING_IN = 2,
        STATE_STREAMING_OUT_REMOVED = 3,
        STATE_UNLOADING_REMOVED = 4,
        STATE_READY = 5,
        STATE_STREAMING_OUT_ALL = 6,
        STATE_UNLOADING_ALL = 7,
    };
    // Load priority of streamed databases.
    static constexpr int32_t c_loadPriority = 1;
    // Most items one preload operation takes before a second is opened.
    static constexpr uint32_t c_preloadSplit = 2000000;

    // manager must outlive the context.
    urmStreamingContext(urmResourceManager& manager, const char* name);
    // Waits for a running operation and drops what the context still holds;
    // the members are not unloaded (unloadNow first).
    ~urmStreamingContext();
    urmStreamingContext(const urmStreamingContext&) = delete;
    urmStreamingContext& operator=(const urmStreamingContext&) = delete;

    const char* getName() const { return m_name.c_str(); }
    uint32_t getNameHash() const { return m_nameHash; }
    uint32_t getState() const { return m_state.load(std::memory_order_acquire); }
    bool isActive() const { return m_active; }
    bool isLoadedActive() const { return m_loadedActive; }
    bool isIdle() const { return m_idle; }

    void setActive(bool active);

    // Membership. Items are not owned; each must stay alive while it is a
    // member (its removal tells the context).
    void addMember(CommonCore::tvStreamingItem* item);
    void addMembers(const CommonCore::tvVector<CommonCore::tvStreamingItem*>& items);
    void removeMember(CommonCore::tvStreamingItem* item);
    void removeFromChildren(CommonCore::tvStreamingItem* item);
    uint32_t getMemberCount() const { return m_members.size(); }
    uint32_t getPendingAddCount() const { return m_pendingAdds.size(); }
    uint32_t getPendingRemoveCount() const { return m_pendingRemoves.size(); }
    // tvStreamingOwner: an item was switched on or off / goes away.
    void onStreamableChanged(CommonCore::tvStreamingItem* item) override;
    void onStreamableRemoved(CommonCore::tvStreamingItem* item) override;

    // One pass of the state machine (repeated while the state changes).
    // budget in seconds, spent on the items' steps only; allowStart: a new
    // load may begin; wait: block on operations instead of polling them.
    void update(double budget, bool allowStart, bool wait);
    // Runs the state machine with unlimited budget, waiting, until the
    // context is ready (5) or idle (0); returns that state.
    uint32_t flush();

    // Immediate full loads for the editor and level loading.
    void preparePreload();
    void startPreload();
    void waitPreload();
    void finishPreload(bool highDetail);
    void refresh();
    void refreshEditor();
    void setHighPriorityPreload(bool high) { m_highPriorityPreload = high; }
    // Immediate full unload when loaded; returns isIdle.
    bool unloadNow();
    // Waits for the running load or unload, when one has started.
    void waitOperation();

    // The file name of every entry of every member and its descendants.
    void collectFileNames(CommonCore::tvVector<CommonCore::tvFileName>& out) const;

    // The streaming holder of the file's entry (made when missing) with one
    // reference for the caller, or null for an empty name.
    static urmStreamingEntry* acquireEntryInterface(urmResourceManager& manager, CommonCore::tvFileNameRef name);
    static void releaseEntryInterface(CommonCore::tvStreamingEntry* entry);

    // Over a set of contexts: a new load starts only when every context is
    // active or idle (none is on its way out).
    static void updateAll(urmStreamingContext* const* contexts, uint32_t count, double budget);
    static void notifyChanged(urmStreamingContext* const* contexts, uint32_t count, CommonCore::tvStreamingItem* item);
    static void notifyRemoved(urmStreamingContext* const* contexts, uint32_t count, CommonCore::tvStreamingItem* item);

private:
    urmStreamingLoadOperation* makeLoadOperation(const CommonCore::tvVector<CommonCore::tvStreamingItem*>& list);
    urmStreamingUnloadOperation* makeUnloadOperation(const CommonCore::tvVector<CommonCore::tvStreamingItem*>& list,
                                                     bool enabledOnly,
                                                     const CommonCore::tvVector<urmStreamingEntry*>* entries);
    void beginLoad(urmStreamingLoadOperation* operation);
    void runOperation(uthAsyncOperation* operation, bool hasItems, int32_t priority);
    void startLoadOperation(urmStreamingLoadOperation* operation);
    void startUnloadOperation(urmStreamingUnloadOperation* operation);
    // True when the list finished within the budget.
    static bool stepList(urmStreamingSteps& steps, double& budget, int32_t mode, bool streamIn);
    bool operationFinished(uthAsyncOperation* operation, bool wait);
    bool isInContext(const CommonCore::tvStreamingItem* item) const;
    void finishUnload();
    void queueAdd(CommonCore::tvStreamingItem* item);
    void queueRemove(CommonCore::tvStreamingItem* item);

    urmResourceManager& m_manager;
    CommonCore::tvString m_name;
    uint32_t m_nameHash;
    CommonCore::tvVector<CommonCore::tvStreamingItem*> m_members;
    CommonCore::tvVector<CommonCore::tvStreamingItem*> m_pendingAdds;
    CommonCore::tvVector<CommonCore::tvStreamingItem*> m_pendingRemoves;
    CommonCore::tvVector<urmStreamingEntry*> m_entriesToRelease; // one reference each
    bool m_active = false;
    bool m_loadedActive = false;
    bool m_idle = true;
    std::atomic<uint32_t> m_state{STATE_IDLE};
    // The running operation (the creator's reference); at most one is set.
    urmStreamingLoadOperation* m_load = nullptr;
    urmStreamingUnloadOperation* m_unload = nullptr;
    CommonCore::tvVector<urmStreamingLoadOperation*> m_preloadOperations;
    bool m_preloading = false;
    bool m_preloadStarted = false; // the preload operations run (they must be waited for)
    bool m_editorMode = false;
    bool m_highPriorityPreload = false;
};

} // namespace Tarvel
