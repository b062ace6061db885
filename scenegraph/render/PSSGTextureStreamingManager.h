// PSSGTextureStreamingManager.h
// Texture streaming: textures are kept at a reduced size and raised to their
// full data only when the camera comes near and the memory budget allows.
// Each streamed texture owns one PTextureStreaming entry; the one manager
// keeps every entry, sorts resident entries into five priority lists (4 the
// nearest), counts the memory in use against a budget and, once per frame,
// starts loads and releases through the registered PTextureStreamingLoader.
//
// Locks are 32-bit spin words and are always taken in the order: the
// manager's update lock (B), an entry's lock, the manager's list lock (A).
// An entry must not be destroyed from inside the loader's callbacks (they
// run under the update lock).
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvVector.h"
#include "scenegraph/renderdata/PSSGRefCountedObject.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PPlatformData;
class PTexture;
class PTextureStreaming;
class PTextureStreamingManager;

// The answer of a loader to a start load: the data of every texture of the
// request, delivered when it is finished. The manager deletes a request once
// it is finished and no longer needed; device data it still holds (not
// taken) is its own to free then.
class TV_EXPORT PTextureStreamingRequest
{
public:
    virtual ~PTextureStreamingRequest() = default;
    // True once the loader is done with the request (loaded, failed or
    // cancelled). Read from the render thread while loader threads work.
    virtual bool isFinished() const = 0;
    // The device object loaded for texture slice index (the order of the
    // textures given to startLoad); the caller takes it over. Null when that
    // slice brought nothing.
    virtual PPlatformData* takePlatformData(uint32_t index) = 0;
};

// The external loader that reads streamed texture data. One is registered
// with the manager; without one nothing loads (entries fail). Its operations
// run with the entry's lock held: they must not change the texture
// (markDirty tells the entry) nor call the entry or the manager, except the
// entry's bind and unbind.
class TV_EXPORT PTextureStreamingLoader
{
public:
    virtual ~PTextureStreamingLoader() = default;
    // Starts loading the full data of count textures (the slices of an array
    // texture, else the one texture) at a quality level 0 to 3. Null when
    // nothing could start.
    virtual PTextureStreamingRequest* startLoad(PTexture* const* textures, uint32_t count, int32_t qualityLevel) = 0;
    // The manager no longer wants what request brings (or holds); the loader
    // finishes it as soon as it can.
    virtual void cancel(PTextureStreamingRequest* request) = 0;
    // The loaded data was handed to entry's texture but its device object is
    // not ready yet: the loader completes it.
    virtual void finish(PTextureStreaming* entry) = 0;
    // entry gives its full data back.
    virtual void release(PTextureStreaming* entry) = 0;
};

// Memory figures from which a budget is derived.
struct PTextureStreamingMemoryStats
{
    int64_t m_total;             // bytes the device offers
    int64_t m_otherConsumers[6]; // bytes reported in use by the other consumers
};

// What getStatistics reports, per priority 0 to 4 where indexed.
struct PTextureStreamingStatistics
{
    int64_t m_usedThisFrame[5]; // sizes of resident entries drawn in the frame asked about
    int64_t m_notUsed[5];       // sizes of the other resident entries
    int64_t m_unmetDemand[5];   // bytes that wanted to load in the last update and found no room
    int64_t m_loadsInFlight;
    int64_t m_memoryBeingReleased;
    int64_t m_pendingSize; // total size of the entries waiting to be stepped
};

// Intrusive link of an entry in one of the manager's lists.
struct PTextureStreamingLink
{
    PTextureStreaming* m_prev = nullptr;
    PTextureStreaming* m_next = nullptr;
};

// Head and tail of an intrusive list; the head is the most recently used.
struct PTextureStreamingList
{
    PTextureStreaming* m_head = nullptr;
    PTextureStreaming* m_tail = nullptr;
    uint32_t m_count = 0;
};

// The streaming state of one texture. Its reference count is the use count:
// while above 0 (the renderer draws with the streamed data) the entry does
// not leave the states c_loaded and c_releaseRequested. The texture owns its
// entry; the count reaching 0 never destroys it.
class TV_EXPORT PTextureStreaming : public PRefCountedObject
{
public:
    enum EState : uint8_t
    {
        c_reduced = 0,          // full data not present
        c_loadRequested = 1,    // waits for the next step to start the load
        c_loading = 2,          // request in flight
        c_loaded = 3,           // the loader finishes the device object
        c_resident = 4,         // full data present
        c_releasing = 5,        // request in flight, being cancelled
        c_releaseRequested = 6, // the loader gives the data back
        c_failed = 7,           // no data came
    };
    static constexpr uint8_t c_priorityCount = 5;
    // The squared distance of a use that counts as far away.
    static constexpr float c_farAway = 3.4028235e38f;

    // Makes the entry of texture in manager (state reduced, priority 0) and
    // links it into the manager's list of all entries.
    PTextureStreaming(PTextureStreamingManager& manager, PTexture* texture);
    // Waits until the use count is 0, destroys a request still held, drops
    // the texture's streamed device object and leaves the manager.
    ~PTextureStreaming() override;

    // The texture's entry in the process's manager (what the texture's
    // `streaming` attribute makes), and its destruction (null accepted).
    static PTextureStreaming* create(PTexture* texture);
    static void destroy(PTextureStreaming* entry);
    // Entries live on the engine heap.
    static void* operator new(size_t size);
    static void operator delete(void* memory);

    // The texture's name, or "" without texture.
    const char* getName() const override;
    // The texture owns the entry: the last user letting go changes nothing.
    void destroy() override {}
    // Creates or refreshes the texture's device object when it has one.
    void bind(PRenderContext* context, const PBindPhase& phase) override;
    // Deletes the texture's device object and marks the texture changed.
    void unbind(PRenderContext* context) override;

    // ---- Used by the renderer and the texture ------------------------------
    // A use in frame with the camera at camera[3], squared distance
    // distanceSquared from it. Uses beyond the manager's reference distance
    // are ignored.
    void reportUse(int64_t frame, const float camera[3], float distanceSquared);
    // The texture's own data changed: full data already loaded or on its way
    // no longer matches it, so it is given back (and loads again when next
    // used); a failed entry may try again.
    void notifyTextureChanged();
    // Keeps the texture out of streaming (its memory is not counted and it
    // is in no priority list) or lets it take part again.
    void setExcluded(bool excluded);

    // ---- Steps (the manager calls them; public for the loader and tests) ---
    // Moves the entry to priority list p; true when the priority changed.
    bool setPriority(uint8_t priority);
    // Clears the release mark, takes the size for the current quality level,
    // joins the pending list and asks for a load.
    void requestLoad();
    // Asks for the memory back: release mark, priority 0, far away, pending.
    void markForRelease();
    // Advances the state machine by one step.
    void step();

    PTexture* getTexture() const { return m_texture; }
    EState getState() const { return static_cast<EState>(m_state.load(std::memory_order_acquire)); }
    uint8_t getPriority() const { return m_priority; }
    uint32_t getSize() const { return m_size; }
    int32_t getQualityLevel() const { return m_qualityLevel; }
    int64_t getLastUse() const { return m_lastUse.load(std::memory_order_relaxed); }
    float getNearestDistanceSquared() const { return m_nearestUse[3]; }
    bool hasReleaseMark() const { return m_releaseMark; }
    bool isPending() const { return m_pending; }
    bool isQueuedForSorting() const { return m_queuedForSorting; }
    bool isResidentAtLowPriority() const { return m_residentAtLowPriority; }
    bool isExcluded() const { return m_excluded; }
    bool isInPriorityList() const { return m_inPriorityList; }
    PTextureStreamingRequest* getRequest() const { return m_request; }
    PTextureStreamingManager& getManager() const { return m_manager; }

private:
    friend class PTextureStreamingManager;

    void lock();
    void unlock();
    // The following run with the entry lock held.
    void setState(EState state);
    // Joins or leaves the manager's pending list.
    void setPending(bool pending);
    void setReleaseMark(bool mark);
    void requestLoadLocked();
    void markForReleaseLocked();
    void stepLocked();
    // State 1: hands the texture (or an array's slices) to the loader.
    void startLoadLocked();
    // State 2 once the request finished: the data goes to the texture.
    void applyLoadLocked();
    // Moves the request's device data to the texture or the array's slices;
    // false when nothing came.
    bool takeLoadedData();
    void releaseLocked();
    bool setPriorityLocked(uint8_t priority);
    bool isCounted() const;
    void destroyRequest();

    PTextureStreamingManager& m_manager;
    PTextureStreamingLink m_allLink;
    PTextureStreamingLink m_priorityLink;
    std::atomic<int32_t> m_lock{0};
    PTexture* m_texture;
    PTextureStreamingRequest* m_request = nullptr;
    std::atomic<int64_t> m_lastUse{-1};
    // Camera x, y, z at the nearest recent use and that use's squared
    // distance.
    float m_nearestUse[4] = {0.0f, 0.0f, 0.0f, c_farAway};
    uint32_t m_size = 0;
    int32_t m_qualityLevel = 0;
    uint32_t m_pendingIndex = 0; // place in the manager's pending list while pending
    std::atomic<uint8_t> m_state{c_reduced};
    uint8_t m_priority = 0;
    bool m_releaseMark = false;
    bool m_pending = false;
    bool m_queuedForSorting = false;
    bool m_residentAtLowPriority = false;
    bool m_excluded = false;
    bool m_inPriorityList = false;
    bool m_inSortList = false;
};

// The one texture-streaming manager of the process (s_get); tests may make
// their own and install it. The renderer drives update on the render thread;
// loads complete on the loader's threads.
class TV_EXPORT PTextureStreamingManager
{
public:
    // Squared distances that bound the bands 3, 2 and 1 (600, 2000 and 6000
    // units); farther is band 0.
    static constexpr float c_band3 = 360000.0f;
    static constexpr float c_band2 = 4000000.0f;
    static constexpr float c_band1 = 36000000.0f;
    // Uses farther than 12000 units are ignored.
    static constexpr float c_defaultReferenceDistanceSquared = 144000000.0f;
    // Loads one update may start in normal mode.
    static constexpr int32_t c_normalMaxLoads = 20;
    static constexpr int32_t c_qualityLevelCount = 4;
    // The least budget derived from memory per quality level, in megabytes.
    static constexpr int32_t c_minimumBudgetMegabytes[c_qualityLevelCount] = {0, 75, 250, 1000};

    PTextureStreamingManager();
    // Entries must be gone (their textures destroyed) first.
    ~PTextureStreamingManager();
    PTextureStreamingManager(const PTextureStreamingManager&) = delete;
    PTextureStreamingManager& operator=(const PTextureStreamingManager&) = delete;

    // The installed manager (a process-wide one unless another is
    // installed); never null.
    static PTextureStreamingManager& s_get();
    // Installs manager (null: the process-wide one) and answers the one
    // installed before. Entries stay with the manager they were made in.
    static PTextureStreamingManager* s_install(PTextureStreamingManager* manager);
    // The installed manager's quality level (0 to 3).
    static int32_t s_getTextureQualityLevel();
    // Texture loads started and not yet taken over by their resource-manager
    // context, over the whole process.
    static inline std::atomic<int64_t> s_loadsInFlight{0};

    // ---- Settings -----------------------------------------------------------
    // The loader (not owned; null: none).
    void setLoader(PTextureStreamingLoader* loader) { m_loader = loader; }
    PTextureStreamingLoader* getLoader() const { return m_loader; }
    // A budget of megabytes (0: unlimited, and budgets come from memory
    // again).
    void setBudget(int32_t megabytes);
    // Unless a budget in megabytes was set: the memory the other consumers
    // leave, less 10 %, and at least the minimum of the quality level. A
    // budget from memory is never 0 (which would mean unlimited).
    void setBudgetFromMemory(const PTextureStreamingMemoryStats& stats);
    int64_t getBudget() const { return m_budget; }
    // Level 0 to 3 (clamped). A change gives every entry's memory back and
    // starts a refresh, so entries reload at the new size.
    void setQualityLevel(int32_t level);
    int32_t getQualityLevel() const { return m_qualityLevel; }
    // At most 20 loads per update, every priority considered.
    void setNormalMode();
    // No limit on loads, only priorities 3 and 4 considered.
    void setUnlimitedMode();
    int32_t getMaxLoads() const { return m_maxLoads; }
    int32_t getMinimumPriority() const { return m_minimumPriority; }
    // Uses farther than the square root of this are ignored (0: none are).
    void setReferenceDistanceSquared(float value) { m_referenceDistanceSquared = value; }
    float getReferenceDistanceSquared() const { return m_referenceDistanceSquared; }
    // Suspending empties the priority lists; resuming links every resident
    // entry back into the list of its priority.
    void setSuspended(bool suspended);
    bool isSuspended() const { return m_suspended; }
    bool isRefreshInProgress() const { return m_refreshInProgress; }

    // ---- Frame work ---------------------------------------------------------
    // The frame update: steps pending entries, lowers the priority of
    // entries the camera left, starts loads for the entries used since the
    // last update as budget and load limits allow, and releases what is over
    // the budget.
    void update(int64_t frame, const float camera[3]);
    // Every reduced entry that takes part gets a load request.
    void requestAll();
    // True when every entry that takes part is resident (or done trying);
    // otherwise (and during a refresh) lets waiting tasks run for 10 ms and
    // answers false. Callers repeat until true.
    bool isAllResident();
    void getStatistics(int64_t frame, PTextureStreamingStatistics& statistics);

    // ---- Lists --------------------------------------------------------------
    void add(PTextureStreaming* entry);
    void remove(PTextureStreaming* entry);

    // ---- Figures --------------------------------------------------------------
    int64_t getMemoryInUse() const { return m_memoryInUse.load(std::memory_order_relaxed); }
    int64_t getMemoryBeingReleased() const { return m_memoryBeingReleased.load(std::memory_order_relaxed); }
    int64_t getUnmetDemand(uint8_t priority) const { return m_unmetDemand[priority]; }
    uint32_t getEntryCount() const { return m_all.m_count; }
    uint32_t getPriorityListCount(uint8_t priority) const { return m_priorityLists[priority].m_count; }
    // The entries of list priority from most to least recently used.
    CommonCore::tvVector<PTextureStreaming*> getPriorityList(uint8_t priority);
    uint32_t getPendingCount();
    uint32_t getSortListCount();

    // Band 0 to 3 of a squared distance.
    static uint8_t s_band(float distanceSquared);
    // Bytes a texture occupies at a quality level: levels 0 and 1 the normal
    // size, 2 the high one, 3 the ultra one (the high one when that is 0).
    static uint32_t s_sizeForQuality(const PTexture* texture, int32_t level);

private:
    friend class PTextureStreaming;

    void lockA();
    void unlockA();
    void lockB();
    void unlockB();
    // With lock A held.
    void linkPriority(PTextureStreaming* entry);
    void unlinkPriority(PTextureStreaming* entry);
    void appendPending(PTextureStreaming* entry);
    void removePending(PTextureStreaming* entry);
    void appendSort(PTextureStreaming* entry);
    void removeSort(PTextureStreaming* entry);
    // With lock B held.
    void reprioritise(int64_t frame, const float camera[3]);
    bool findRoom(uint32_t size, uint8_t priority, int64_t frame);
    void releaseOverBudget(int64_t frame);
    void markAndStepAll();
    CommonCore::tvVector<PTextureStreaming*> snapshotAll();

    std::atomic<int32_t> m_lockA{0};
    std::atomic<int32_t> m_lockB{0};
    PTextureStreamingList m_all;
    PTextureStreamingList m_priorityLists[PTextureStreaming::c_priorityCount];
    int64_t m_unmetDemand[PTextureStreaming::c_priorityCount] = {};
    CommonCore::tvVector<PTextureStreaming*> m_pending;
    CommonCore::tvVector<PTextureStreaming*> m_sortList;
    int32_t m_maxLoads = c_normalMaxLoads;
    int32_t m_budgetMegabytes = 0;
    int32_t m_minimumPriority = 0;
    float m_referenceDistanceSquared = c_defaultReferenceDistanceSquared;
    int64_t m_budget = 0;
    std::atomic<int64_t> m_memoryInUse{0};
    std::atomic<int64_t> m_memoryBeingReleased{0};
    std::atomic<int32_t> m_qualityLevel{0};
    bool m_suspended = false;
    bool m_refreshInProgress = false;
    PTextureStreamingLoader* m_loader = nullptr;
    // The eviction cursor of the running update: the list it walks.
    uint8_t m_evictionList = 0;
};

} // namespace PSSG
