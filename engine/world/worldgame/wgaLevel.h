// wgaLevel.h
// A level of the game world: a scene-graph database (the level file) with
// its scene root, its layers and its per-level services (occlusion,
// streaming, triggers, detection, level properties), plus the level's
// physics, particle emitters and animation data. The level manager creates,
// tables, locks and deletes levels; a level is built empty or loaded from
// its file step by step on the level manager's operation threads, registers
// and initialises its resources, is made current on the main thread and is
// unloaded step by step.
// Every other subsystem reaches a level through wgaLevelLock. The level
// lock is recursive per thread and includes the write lock of the level
// database, so a thread that holds it may change the level's scene graph;
// long steps give the database (or the whole lock) back around every wait
// for another thread.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvInitialStreamingZones.h"
#include "common/commoncore/tvString.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldgame/wgaLevelPrecachedResources.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PCriticalSectionSemaphore;
class PDatabase;
class PDatabaseWriteLock;
class PNode;
class PObject;
class PRootNode;
class PStream;
} // namespace PSSG

namespace Tarvel
{
class danLevelAnimData;
class danPooledAnimTreeDesc;
class dpaEmitterDatabase;
class dreGlobalTransformTraversal;
class phLevel;
class uthAsyncResult;
class uthTask;
class wacEntity;
class wcoClock;
class wgaDetectionLevel;
class wgaLayer;
class wgaLevelDatabaseListener;
class wgaLevelProperties;
class wgaNightDayChannels;
class wgaOcclusionManager;
class wgaStreamingManager;
class wgaTriggerManager;
class wpaNavMeshLevelContext;
struct urmLoadRecord;

// The level as the gameplay library and the engine service interface see
// it. The order of the operations is shared with the gameplay library.
class TV_EXPORT tviLevel
{
public:
    virtual ~tviLevel() = default;
    virtual const char* getFileName() const = 0;
    virtual uint32_t getID() const = 0;
    virtual PSSG::PDatabase* getDatabase() const = 0;
    virtual PSSG::PRootNode* getRootNode() const = 0;
    // Null when the level has no transient layer.
    virtual PSSG::PNode* getTransientLayerRoot() const = 0;
    virtual bool isActive() const = 0;
    // The two per-level tables of the gameplay library's objects (null
    // without a gameplay library).
    virtual void* getGameObjectTable() const = 0;
    virtual void* getGameObjectTable2() const = 0;
    virtual uint32_t getFlags() const = 0;
    virtual uint64_t getUsedPhysicalMaterials() const = 0;
    // The night-and-day cutscene sets of the level properties.
    virtual int32_t getNightDayCutSceneSetsCount() const = 0;
    virtual int32_t getNightDayCutSceneCount(int32_t setIndex) const = 0;
    virtual const char* getNightDayCutSceneFilename(int32_t cutsceneIndex, int32_t setIndex) const = 0;
    virtual void setNightDayCutSceneFilename(int32_t cutsceneIndex, const char* fileName, int32_t setIndex) = 0;
    virtual int32_t getNightDayActiveCutsceneSet() const = 0;
    virtual void forceNightDayActiveCutsceneSet(int32_t setIndex) = 0;
    virtual int32_t getNightDayCutSceneRequest() const = 0;
    virtual void setNightDayCutSceneChangeRequest(const char* setName) = 0;
    virtual void applyNightDayChangeRequest() = 0;
    // Flushes the streaming unless the level is active.
    virtual void flushStreamingIfInactive() = 0;
    // False without animation data.
    virtual bool precreateAnimTrees(const danPooledAnimTreeDesc& key, int32_t count) = 0;
};

class TV_EXPORT wgaLevel : public tviLevel
{
public:
    // Level flags (the editor's empty level and the viewer's use 63).
    static constexpr uint32_t FLAG_PHYSICS = 0x01;
    static constexpr uint32_t FLAG_TRANSIENT_LAYER = 0x02;
    static constexpr uint32_t FLAG_LEVEL_PROPERTIES = 0x04;
    static constexpr uint32_t FLAG_CONNECT_ANIMATIONS = 0x10;
    static constexpr uint32_t FLAG_WRITE_IO_TRACE = 0x20;

    // Level events (engine events of category 2, subject: the level; 3 and
    // 4 carry the resource context being filled as data).
    enum eEvent : int32_t
    {
        EVENT_CREATED = 0,
        EVENT_DATABASE_LOADED = 1,
        EVENT_DATABASE_INITIALISED = 2,
        EVENT_CUTSCENES_CONTEXT = 3,
        EVENT_LEVEL_OBJECTS_CONTEXT = 4,
        EVENT_RESOURCES_INITIALISED = 5,
        EVENT_READY = 6,
        EVENT_ACTIVATED = 7,
        EVENT_DEACTIVATED = 8,
        EVENT_OVERRIDE_ACTIVATED = 9,
        EVENT_OVERRIDE_DEACTIVATED = 10,
        EVENT_PRE_UNLOAD = 11,
        EVENT_POST_UNLOAD = 12,
        EVENT_DESTROYED = 13,
    };

    // The resource contexts of a level, in the order of their ids.
    enum eContext : int32_t
    {
        CONTEXT_LEVEL_OBJECTS = 0,
        CONTEXT_PREFABS,
        CONTEXT_CUTSCENES,
        CONTEXT_TERRAIN,
        CONTEXT_EDITABLES,
        CONTEXT_COUNT
    };

    // File version up to which entities without node, component or game
    // object are leftovers of older editors, removed after loading.
    static constexpr int32_t c_lastVersionWithOrphanEntities = 33;
    // The steps in which loading and unloading wait for a request (ms); a
    // step ends as soon as the request is done.
    static constexpr uint32_t c_waitStepMs = 100;
    // The I/O trace kind of the level's loading and unloading steps.
    static constexpr int32_t c_traceKindSteps = 11;

    // Only the level manager makes levels (and hosts that hand it one of
    // their own through wgaLevelManager::addLevel, with id 0).
    wgaLevel(const char* fileName, uint32_t id, uint32_t flags);
    // Level event 13, then the per-level services, the animation data and
    // the lock go and the game-object tables go back to the gameplay
    // library. Only wgaLevelManager::deleteLevel destroys levels.
    ~wgaLevel() override;
    wgaLevel(const wgaLevel&) = delete;
    wgaLevel& operator=(const wgaLevel&) = delete;

    // ---- tviLevel -----------------------------------------------------------
    const char* getFileName() const override;
    uint32_t getID() const override { return m_id; }
    PSSG::PDatabase* getDatabase() const override { return m_database; }
    // The scene root while the level is locked; null otherwise.
    PSSG::PRootNode* getRootNode() const override { return m_sceneRoot; }
    PSSG::PNode* getTransientLayerRoot() const override;
    bool isActive() const override { return m_active.load(std::memory_order_acquire) != 0; }
    void* getGameObjectTable() const override { return m_gameObjectTables[0]; }
    void* getGameObjectTable2() const override { return m_gameObjectTables[1]; }
    uint32_t getFlags() const override { return m_flags; }
    uint64_t getUsedPhysicalMaterials() const override { return m_usedPhysicalMaterials; }
    // Forwarded to the level properties (no sets without them).
    int32_t getNightDayCutSceneSetsCount() const override;
    int32_t getNightDayCutSceneCount(int32_t setIndex) const override;
    const char* getNightDayCutSceneFilename(int32_t cutsceneIndex, int32_t setIndex) const override;
    void setNightDayCutSceneFilename(int32_t cutsceneIndex, const char* fileName, int32_t setIndex) override;
    int32_t getNightDayActiveCutsceneSet() const override;
    void forceNightDayActiveCutsceneSet(int32_t setIndex) override;
    int32_t getNightDayCutSceneRequest() const override;
    void setNightDayCutSceneChangeRequest(const char* setName) override;
    void applyNightDayChangeRequest() override;
    void flushStreamingIfInactive() override;
    bool precreateAnimTrees(const danPooledAnimTreeDesc& key, int32_t count) override;

    // ---- Lock and database access ---------------------------------------------
    // Enters the level lock (recursive per thread) and, while the level has
    // a database, acquires write access to it.
    void lock();
    void unlock();
    // Whether any thread holds the level lock.
    bool isLocked() const;
    // The database is loaded and the level built or initialised.
    bool isReady() const { return m_databaseId.load(std::memory_order_acquire) != 0 && m_initialised != 0; }
    uint32_t getDatabaseId() const { return m_databaseId.load(std::memory_order_acquire); }
    // Meaningful while the level is locked.
    PSSG::PRootNode* getSceneRoot() const { return m_sceneRoot; }
    PSSG::PNode* getTransientRoot() const { return m_transientRoot; }
    // Whether the level was built empty rather than loaded.
    bool isNewLevel() const { return m_newLevel != 0; }
    bool isInitialised() const { return m_initialised != 0; }
    // The database's generated-name prefix: two base-36 digits of value
    // followed by number, cut to 7 characters.
    void setUniqueNameCode(int32_t value, int32_t number);
    // The ready level's database and everything it links into are loaded
    // and linked.
    bool isDatabaseResolved() const;

    // ---- Building and loading ------------------------------------------------
    // A new empty database for a level that has none; true when made.
    bool buildNew();
    // Loads the level file now and processes it; false for a level without
    // file name or with a database, and when the load fails.
    bool loadDatabase();
    // The same in two halves: start the load without waiting, then wait for
    // it and process the database.
    bool startLoadDatabase();
    bool waitAndFinishLoadDatabase();
    // The level database from a save-game stream, and back.
    bool loadDatabaseFromStream(PSSG::PStream* stream, const char* fileName);
    bool saveDatabaseToStream(PSSG::PStream* stream, bool binary);

    // ---- Resources -------------------------------------------------------------
    // Registers the level's resources in its contexts (on a worker task;
    // waits for it). False without database or when already initialised.
    bool registerResources(const CommonCore::tvInitialStreamingZones& zones);
    bool doRegisterResources(const CommonCore::tvInitialStreamingZones& zones);
    // Loads and initialises the registered resources, acquiring them when
    // acquire is set (else a previous level's unload took them already);
    // true when every step succeeded.
    bool loadAndInitializeResources(bool acquire);
    // The work of the two initialisation tasks.
    void initializeLayerEditableResources();
    bool initializeLevelObjectsResources();
    // An object added to an active level in the editor initialises its
    // resources at once (editorActivateObject of its level); false in the
    // game and for other objects.
    static bool s_initializeEditorObject(PSSG::PObject* object);
    uint32_t getContextId(eContext context) const { return m_contextIds[context]; }

    // ---- Layers -----------------------------------------------------------------
    wgaLayer* getLayer(uint32_t layerId) const;
    wgaLayer* getMasterLayer() const;
    wgaLayer* getTransientLayer() const;
    // With a null array: count := the number of layers (locked ones for the
    // second), transient ones only when asked. With an array: at most count
    // ids in database order, count unchanged.
    void getLayerIDs(uint32_t* ids, uint32_t& count, bool withTransient) const;
    void getLockedLayerIDs(uint32_t* ids, uint32_t& count, bool withTransient) const;
    // A new ordinary layer "layer<id>"; its id, 0 on failure.
    uint32_t createLayer(const char* displayName);
    // Deletes the layer and its sub-layers; the master layer and a layer
    // whose root still holds a node stay (then false).
    bool deleteLayer(uint32_t layerId);

    // ---- Activation and unloading -----------------------------------------------------
    // Main thread. Activation gives false for a level that is not ready.
    bool setActive(bool active);
    bool setOverrideActive(bool active);
    // Unloads the level step by step; the level keeping what next shares
    // when keepShared. True when every step succeeded.
    bool unload(bool keepShared, wgaLevel* next, bool sameLevel);

    // ---- Animation trees ---------------------------------------------------------------
    // Prepares the animation trees the level's characters need (on a worker
    // task; waits for it).
    void precreateCharactersAnimTrees();
    void deleteAllPrecreatedAnimTrees();

    // ---- Deleted objects (processed at fixed points of the frame) ---------------
    // The queue has a lock of its own: gameplay code may queue from a task
    // while the frame's deletion step runs on another thread.
    // Queues object (once) for deletion.
    void requestDeleteObject(PSSG::PObject* object);
    bool isDeleteRequested(const PSSG::PObject* object) const;
    uint32_t getDeleteRequestCount() const;
    // Deletes the queued objects in queue order (objects queued meanwhile
    // too), broadcasting 3/3 for each non-node when notify; then the emitter
    // database's and the detection's end of frame. How many went.
    uint32_t processDeleteObjectRequests(bool notify);
    // When object is queued: out of the queue and deleted now (true).
    bool processDeleteObject(PSSG::PObject* object, bool notify);
    // Every service of the level drops object, then it is deleted.
    void deleteObject(PSSG::PObject* object, bool notify);
    // The editor's activation of an object added while the level runs:
    // false outside the editor, while the level is not active, or for an
    // object whose class does not ask for it. A scene object is placed,
    // a graphic model or particle system streams its resources through the
    // global context, and the object joins the level's visibility zones; a
    // node the occlusion manager tracks joins them too; an entity loads its
    // files at once and joins the streaming's global context; a prefab
    // instance refreshes its placement.
    bool editorActivateObject(PSSG::PObject* object);

    // ---- Dirty global transforms ---------------------------------------------------
    // Any thread: queues node (once, by its queued mark) for the next update.
    void addDirtyGlobalTransform(PSSG::PNode* node);
    uint32_t getDirtyGlobalTransformCount() const { return m_dirtyNodes.size(); }
    PSSG::PNode* getDirtyGlobalTransform(uint32_t index) const { return m_dirtyNodes[index]; }
    // The dirty nodes, the animated static objects and the transient root
    // through traversal, in one call (phases 0 to 3); the list stays.
    void updateGlobalTransforms(dreGlobalTransformTraversal& traversal);
    // The same as three tasks of the caller's graph ("Update dirty static
    // objects", "Update static animated objects", "Update transients
    // objects"), each after predecessor; afterDirty waits for the first,
    // afterAll for the other two (each when given). Not submitted: they start
    // when the graph releases the predecessor.
    void createGlobalTransformTasks(dreGlobalTransformTraversal* dirty, dreGlobalTransformTraversal* animated,
                                    dreGlobalTransformTraversal* transient, int32_t priority, uthTask* predecessor,
                                    uthTask* afterDirty, uthTask* afterAll);
    // Clears the queued marks and empties the list.
    void clearDirtyGlobalTransforms();
    // The dirty nodes are also the components moved this frame that the
    // renderer's "Reassign to zones" hands to the zones again, once their
    // world transforms are up to date; it tells the level when it is done
    // (any thread). Frames whose reassignment finished since the level was
    // made.
    void onReassignToZonesFinished() { m_zoneReassignments.fetch_add(1, std::memory_order_relaxed); }
    uint32_t getZoneReassignmentCount() const { return m_zoneReassignments.load(std::memory_order_relaxed); }

    // ---- Per-level services -------------------------------------------------------------
    phLevel* getPhysics() const { return m_physics; }
    // The physics manager's (not owned).
    void setPhysics(phLevel* physics) { m_physics = physics; }
    dpaEmitterDatabase* getEmitterDatabase() const { return m_emitterDatabase; }
    // Replaces the level's own emitter database (a host's, not owned).
    void setEmitterDatabase(dpaEmitterDatabase* database);
    wgaOcclusionManager* getOcclusionManager() const { return m_occlusionManager; }
    wgaStreamingManager* getStreamingManager() const { return m_streamingManager; }
    wgaTriggerManager* getTriggerManager() const { return m_triggerManager; }
    wgaDetectionLevel* getDetection() const { return m_detection; }
    wgaLevelProperties* getLevelProperties() const { return m_levelProperties; }
    wgaNightDayChannels* getNightDayChannels() const { return m_nightDayChannels; }
    danLevelAnimData* getAnimationData() const { return m_animationData; }
    wgaLevelPrecachedResourcesManager& getPrecachedResources() { return m_precachedResources; }
    // Whether the path resolver knows the level's ".klr" file.
    bool hasPrecachedResourcesFile() const { return wgaLevelPrecachedResourcesManager::s_hasFile(getFileName()); }
    // Editor: writes the level's ".klr" and ".klrtxt" files from what it has
    // loaded (call without the level lock held).
    PSSG::PResult buildLevelResourcesFile(uioFileSystemInterface* fileSystem = nullptr)
    {
        return m_precachedResources.buildLevelResourcesFile(fileSystem);
    }
    // Whether rendering culls this level's objects against its occluders.
    bool isOcclusionEnabled() const;
    void getStreamingResourceNames(CommonCore::tvVector<CommonCore::tvFileName>& names) const;
    // The navigation-mesh context of the level properties (the navigation
    // asks it of levels that have them); null without level properties.
    wpaNavMeshLevelContext* getNavMeshContext() const;
    // Does nothing: the materials in use are taken once, when the level
    // registers its resources.
    void regeneratePhysicalMaterials() {}

    // ---- What the frame calls on the current level --------------------------------------
    // True while a zone the game needs is not loaded yet.
    virtual bool updateStreaming();
    virtual bool areAllStreamingZonesLoaded() const;
    virtual bool hasTriggers() const;
    virtual void spawnTriggerTasks(uthTask* waitTask, PSSG::PDatabase* database);
    // The environment step: the level properties' update, the water switch,
    // the light and particle channels and the wind handed to the renderer.
    virtual void updateProperties(const wcoClock& clock);
    // The start of the frame: detection results computed last frame are
    // finalised.
    virtual void startDetectionTasks();
    // The frame's detection tasks run before the task before.
    virtual void insertDetectionTasks(uthTask* before);
    // The frame's deletion step: the queued objects go, with notification.
    virtual void processDeleteObjectRequests() { processDeleteObjectRequests(true); }
    virtual void drawDebug() {}

    // ---- Lookups ------------------------------------------------------------------------------
    // The level that owns object's database, or null.
    static wgaLevel* s_getLevelFromObject(const PSSG::PObject* object);
    static wgaLevel* s_getLevelFromDatabase(const PSSG::PDatabase* database);
    // The night-and-day channels of the level that owns database, or null.
    static wgaNightDayChannels* s_getLevelRenderData(const PSSG::PDatabase* database);

private:
    friend class wgaLevelManager;
    friend class wgaLevelDatabaseListener;

    // Write access to the database, counted (callers hold the level lock).
    void acquireWriteAccess();
    void releaseWriteAccess();
    // The database pointer from the database id, through a passing read lock.
    void refreshDatabasePointer();
    void createPerLevelManagers();
    // Deactivation: the render data of the level's instances go (made again
    // when it is shown next) and its emitters stop.
    void stopRendering();
    void deletePerLevelManagers();
    // Creates and attaches (flag 0x04) the level properties.
    void attachLevelProperties(wgaLevelProperties* properties);
    // Layer of element type (one of the three layer classes); its id, 0 on
    // failure.
    uint32_t createLayerOfType(int32_t kind, const char* name, const char* displayName);
    bool deleteLayerTree(wgaLayer* layer);
    bool postLoadDatabase();
    void initializeDatabase();
    // Unique name of a level database: the file name, else the name
    // followed by 1, 2, ... while a database of that name is loaded.
    static void s_makeUniqueDatabaseName(const char* fileName, CommonCore::tvString& out);
    bool waitForLoad(urmLoadRecord* record);
    bool unloadSteps(bool keepShared, wgaLevel* next, bool sameLevel);
    // Unloads, waits for and destroys one context (keeping what keepFor's
    // context of the same kind holds); true when there was none.
    bool unloadContext(eContext context, wgaLevel* keepFor);
    // Context loads while write access is given back.
    bool loadContextAndWait(eContext context, int32_t priority, bool acquire);
    // Takes out of the delete requests what deleting object frees with it:
    // object, the nodes of subtree (may be null) and object's components.
    void forgetDeleteRequests(const PSSG::PObject* object, const PSSG::PNode* subtree);
    // The entity's part of editorActivateObject.
    void editorActivateEntity(wacEntity* entity);
    // Step 9 of registration: the level-objects and editables contexts.
    void fillLevelObjectsContexts();

    wgaLevel* m_nextLevel = nullptr;
    CommonCore::tvFileName m_fileName;
    uint32_t m_id;
    std::atomic<uint32_t> m_databaseId{0};
    uint32_t m_flags;
    uint8_t m_newLevel = 0;
    uint8_t m_initialised = 0;
    std::atomic<uint8_t> m_active{0};
    wgaLevelPrecachedResourcesManager m_precachedResources;
    urmLoadRecord* m_pendingLoad = nullptr;
    uint32_t m_contextIds[CONTEXT_COUNT] = {};
    uthAsyncResult* m_connectAnimations = nullptr;
    phLevel* m_physics = nullptr;
    wgaOcclusionManager* m_occlusionManager = nullptr;
    wgaStreamingManager* m_streamingManager = nullptr;
    wgaTriggerManager* m_triggerManager = nullptr;
    wgaNightDayChannels* m_nightDayChannels = nullptr;
    danLevelAnimData* m_animationData = nullptr;
    dpaEmitterDatabase* m_emitterDatabase = nullptr;
    bool m_ownsEmitterDatabase = false;
    wgaDetectionLevel* m_detection = nullptr;
    void* m_gameObjectTables[2] = {};
    PSSG::PCriticalSectionSemaphore* m_lock = nullptr;
    PSSG::PDatabaseWriteLock* m_writeLock = nullptr; // held while m_writeAccessCount > 0
    int32_t m_writeAccessCount = 0;
    PSSG::PDatabase* m_database = nullptr;
    PSSG::PRootNode* m_sceneRoot = nullptr;
    PSSG::PNode* m_transientRoot = nullptr;
    wgaLevelProperties* m_levelProperties = nullptr;
    wgaLevelDatabaseListener* m_databaseListener = nullptr;
    CommonCore::tvVector<PSSG::PObject*> m_deleteRequests;
    mutable std::atomic<uint32_t> m_deleteRequestLock{0};
    std::atomic<uint32_t> m_dirtyLock{0};
    CommonCore::tvVector<PSSG::PNode*> m_dirtyNodes;
    std::atomic<uint32_t> m_zoneReassignments{0};
    uint64_t m_usedPhysicalMaterials = 0;
};

// The scoped lock through which every subsystem reaches a level: looks the
// level up in the level manager's table and locks it; holds null when no
// level has the id.
class TV_EXPORT wgaLevelLock
{
public:
    explicit wgaLevelLock(uint32_t levelId);
    // The level's own id (the reference only supplies it).
    explicit wgaLevelLock(const wgaLevel& level);
    // The level whose database has the id databaseId (0 or no such level:
    // null).
    struct ByDatabaseId
    {
        uint32_t m_databaseId;
    };
    explicit wgaLevelLock(ByDatabaseId database);
    ~wgaLevelLock() { unlock(); }
    wgaLevelLock(const wgaLevelLock&) = delete;
    wgaLevelLock& operator=(const wgaLevelLock&) = delete;

    wgaLevel* getLevel() const { return m_level; }
    // Unlocks early; a second call does nothing.
    void unlock();

private:
    wgaLevel* m_level;
};

// Makes one level the current level of the calling thread for a scope, so
// that gameplay code asks the engine service interface for it instead of
// receiving it. A context given a level id also holds that level's lock for
// its whole scope. A forcing context takes the thread's slot over even
// inside another one; the slot is empty after it ends (the outer context is
// not restored). A non-forcing context inside another adopts the outer
// level and leaves the slot alone.
class TV_EXPORT wgaGameContextBase
{
public:
    wgaGameContextBase(uint32_t levelId, bool force);
    wgaGameContextBase(wgaLevel* level, bool force);
    virtual ~wgaGameContextBase();
    wgaGameContextBase(const wgaGameContextBase&) = delete;
    wgaGameContextBase& operator=(const wgaGameContextBase&) = delete;

    wgaLevel* getLevel() const { return m_level; }
    // The calling thread's current context level, or null.
    static wgaLevel* s_getCurrentLevel();

private:
    void enter(bool byId, uint32_t levelId, wgaLevel* level);

    wgaLevelLock* m_ownedLock = nullptr;
    wgaLevel* m_level = nullptr;
    uint8_t m_entered = 0;
    uint8_t m_force;
};

// The engine's context: always takes the thread over.
class TV_EXPORT wgaGameContext : public wgaGameContextBase
{
public:
    explicit wgaGameContext(uint32_t levelId) : wgaGameContextBase(levelId, true) {}
    explicit wgaGameContext(wgaLevel* level) : wgaGameContextBase(level, true) {}
};

// The editor's context: adopts an outer context when there is one.
class TV_EXPORT wgaGameContextEditor : public wgaGameContextBase
{
public:
    explicit wgaGameContextEditor(uint32_t levelId) : wgaGameContextBase(levelId, false) {}
    explicit wgaGameContextEditor(wgaLevel* level) : wgaGameContextBase(level, false) {}
};

} // namespace Tarvel
