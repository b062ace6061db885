// wgaLevelManager.h
// The level manager owns every level: a table by id (creation order), the
// ids (from 1, never reused; 0 is no level), the current, override and view
// levels, and the long level jobs as asynchronous operations, each on a
// thread of its own named after the operation, whose result the caller
// polls or waits for and then releases.
// Lock order: the table's read access, then a level's lock; nobody asks for
// write access to the table while holding a level lock.
// Beside it, the engine-wide level-loading flag: set while a level's
// resources load and initialise, so that services that must not change data
// under the loader (the path resolver's refresh) can refuse. It counts, so
// two levels initialising at once keep it set until both are done.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvInitialStreamingZones.h"
#include "common/commoncore/tvVector.h"
#include "common/utilitythreading/uthRwLockedPointer.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"

#include <atomic>
#include <cstdint>

namespace Tarvel
{
class uthAsyncResult;
class wgaLevel;

class TV_EXPORT wgaLevelManager : public wgaEngineEventListener
{
public:
    // The manager of the process, made by the start-up after the physics
    // manager; null outside its life.
    static wgaLevelManager* s_instance;
    // Makes the instance on the engine heap unless one exists; null when
    // no memory can be had.
    static wgaLevelManager* s_create();
    // Destroys the instance (its levels are unloaded and deleted before).
    static void s_destroy();

    wgaLevelManager() = default;
    // Waits until no thread writes the table; levels still in it are left.
    ~wgaLevelManager() override;

    // ---- The table (any thread) -----------------------------------------
    // A new level of that file name and flags (nothing is loaded); its id,
    // 0 when it cannot be made. Broadcasts level event 0.
    uint32_t createLevel(const char* fileName, uint32_t flags);
    // Tables a level the caller built (a host's own level class, made with
    // id 0) and gives it the next id; 0 for null.
    uint32_t addLevel(wgaLevel* level);
    // Takes the level out of the table, waits for its lock's other holders
    // and deletes it; false when no level has the id.
    bool deleteLevel(uint32_t levelId);
    // The level, not locked: only the operations, which know no one deletes
    // it meanwhile, may use the pointer.
    wgaLevel* findLevel(uint32_t levelId);
    // Appends the ids of every level in table order.
    void getLevelIDs(CommonCore::tvVector<uint32_t>& ids);
    // The first level whose file name equals fileName; 0 for none.
    uint32_t getLevelIDFromFileName(const char* fileName);
    uint32_t getLevelCount();

    // ---- Current, override and view levels ------------------------------
    // Main thread only (false elsewhere). Deactivates the current level and
    // activates the new one, after the last render task graph; 0 leaves no
    // level current; false (nothing changed) for an id without a level or a
    // level that is not ready. The id that is current already gives true at
    // once. Both clear the view level.
    bool setCurrentLevel(uint32_t levelId);
    // The same for the level shown instead of the current one, without the
    // render wait.
    bool setOverrideLevel(uint32_t levelId);
    uint32_t getCurrentLevelId() const { return m_currentLevelId.load(std::memory_order_acquire); }
    uint32_t getOverrideLevelId() const { return m_overrideLevelId.load(std::memory_order_acquire); }
    // The level shown while none is current (set by the engine service
    // interface).
    uint32_t getViewLevelId() const { return m_viewLevelId.load(std::memory_order_acquire); }
    void setViewLevelId(uint32_t levelId) { m_viewLevelId.store(levelId, std::memory_order_release); }
    // 1 with a view level, else 2 with a current level, else 0.
    int32_t getViewState() const;
    // The instance's current, override and view level ids; 0 without one.
    static uint32_t s_getCurrentLevelId();
    static uint32_t s_getOverrideLevelId();
    static uint32_t s_getViewLevelId();

    // ---- Asynchronous operations ------------------------------------------
    // Each gives a result holding one reference for the caller (release it
    // when done), or null when the operation cannot be made.
    // "LoadLevelFileOperation": a new level with its database loaded; the
    // id also when the database did not load, 0 when no level was made.
    uthAsyncResult* createLevelAndLoadDatabase(const char* fileName, uint32_t flags);
    // "LoadLevelOperation": a new level loaded, registered and initialised;
    // its id (also when its resources failed), 0 when no database loaded.
    uthAsyncResult* loadAndInitializeLevel(const char* fileName, const CommonCore::tvInitialStreamingZones& zones,
                                           uint32_t flags);
    // "UnloadLevelOperation": unloads and deletes an inactive level,
    // keeping what the next level shares when keepShared; the id or 0.
    uthAsyncResult* unloadLevel(uint32_t levelId, bool keepShared, uint32_t nextLevelId);
    // "ChangeLevelOperation": replaces the (inactive) old level by a new
    // one, keeping the resources both share loaded; the new id or 0 (the new
    // level stays in the table when the change fails after making it). The
    // caller makes it current.
    uthAsyncResult* changeAndInitializeLevel(uint32_t oldLevelId, const char* fileName,
                                             const CommonCore::tvInitialStreamingZones& zones, uint32_t flags);
    // The single steps of "LoadLevelOperation", for callers that drive a
    // load themselves.
    uthAsyncResult* setupLevelPrecachedResources(uint32_t levelId);
    uthAsyncResult* waitAndFinishLoadLevelDatabase(uint32_t levelId);
    uthAsyncResult* loadLevelDatabase(uint32_t levelId);
    uthAsyncResult* loadLevelPrecachedResources(uint32_t levelId);
    uthAsyncResult* registerLevelResources(uint32_t levelId, const CommonCore::tvInitialStreamingZones& zones);
    uthAsyncResult* loadAndInitializeLevelResources(uint32_t levelId, bool acquire);
    uthAsyncResult* assignLevelObjectsToVisibilityZones(uint32_t levelId);
    uthAsyncResult* precreateStreamableCharactersAnimTrees(uint32_t levelId);

    // Whether the path resolver knows the level's precached-resources file.
    static bool hasPrecachedResourcesFile(const char* levelFileName);
    // Starts the level's database load without waiting; false for an id
    // without a level or a load that does not start.
    bool startLoadLevelDatabase(uint32_t levelId);

    // Shut-down: no level current, every level unloaded and deleted. Main
    // thread, while no operation runs.
    void unloadAndDeleteAllLevels();

    // ---- The level-loading flag (any thread) -------------------------------
    static bool s_isLevelLoading() { return s_levelLoadingCount.load(std::memory_order_acquire) > 0; }
    static void s_beginLevelLoading() { s_levelLoadingCount.fetch_add(1, std::memory_order_acq_rel); }
    static void s_endLevelLoading() { s_levelLoadingCount.fetch_sub(1, std::memory_order_release); }

private:
    friend class wgaLevelLock;

    // The level, locked; null for an id without a level.
    wgaLevel* lockLevel(uint32_t levelId);
    void unlockLevel(wgaLevel* level);
    // The level whose database has that id, locked; null for none.
    wgaLevel* lockLevelFromDatabaseId(uint32_t databaseId);
    bool setActiveLevel(std::atomic<uint32_t>& slot, uint32_t levelId, bool override);
    // The table's chain.
    static wgaLevel* s_nextLevel(const wgaLevel* level);

    uthRwLockedPointer<wgaLevel> m_levels;
    std::atomic<uint32_t> m_currentLevelId{0};
    std::atomic<uint32_t> m_overrideLevelId{0};
    std::atomic<uint32_t> m_viewLevelId{0};
    std::atomic<uint32_t> m_lastLevelId{0};

    static std::atomic<int32_t> s_levelLoadingCount;
};

// Keeps the level-loading flag set for its scope (also when the scope is
// left by an exception).
class wgaLevelLoadingScope
{
public:
    wgaLevelLoadingScope() { wgaLevelManager::s_beginLevelLoading(); }
    ~wgaLevelLoadingScope() { wgaLevelManager::s_endLevelLoading(); }
    wgaLevelLoadingScope(const wgaLevelLoadingScope&) = delete;
    wgaLevelLoadingScope& operator=(const wgaLevelLoadingScope&) = delete;
};

} // namespace Tarvel
