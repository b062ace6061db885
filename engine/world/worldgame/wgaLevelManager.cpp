// wgaLevelManager.cpp
// The level manager's instance, its current, override and view levels, the
// asynchronous level operations and the level-loading flag. Its table of
// levels is in wgaLevel.cpp.
#include "engine/world/worldgame/wgaLevelManager.h"

#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utilitythreading/uthAsyncOperation.h"
#include "engine/appli/amaThreads.h"
#include "engine/world/worldgame/wgaFrameManager.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelPrecachedResources.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "scenegraph/os/PSSGOS.h"

#include <new>
#include <utility>

namespace Tarvel
{
// Switches which level is active and runs the long level jobs in the background. A job method
// packs its arguments into a lambda, startOperation runs that on a thread, and the caller gets the
// operation back without waiting for the work. Jobs know levels by id and look them up with
// findLevel, which takes no lock, so a level must not be deleted elsewhere while a job uses it.
// The two setters refuse other threads than the main one and share setActiveLevel, which holds the
// locks of both levels during the swap. The jobs keep a raw pointer to the manager, so s_destroy
// must wait until the last of them has ended.
wgaLevelManager* wgaLevelManager::s_instance = nullptr;
// A count and not a bool: with two levels loading it goes 0, 1, 2, and the first to finish brings
// it to 1, which still reads as loading.
std::atomic<int32_t> wgaLevelManager::s_levelLoadingCount{0};

namespace
{
// The path resolver lives below the world, so it cannot ask the world
// itself: the world hands it the question at start-up.
struct wgaLevelLoadingHookInstaller
{
    // The query reads only the static counter, so it can be answered while no manager instance
    // exists.
    wgaLevelLoadingHookInstaller() { uprPathResolver::setLevelLoadingQuery(&wgaLevelManager::s_isLevelLoading); }
};
// Exists for its constructor, which runs during static initialisation; nothing reads the object
// afterwards. Without it, nothing here would give the path resolver its query.
const wgaLevelLoadingHookInstaller s_hookInstaller;

bool isMainThread() { return PSSG::PSSGOS::getCurrentThreadID() == g_mainThreadID; }

// One asynchronous level operation: its work runs on a thread named after
// it and gives the operation's result.
template <typename Work>
class wgaLevelOperation final : public uthAsyncOperation
{
public:
    // The work is moved in, so the values its lambda captured come to live in the operation and no
    // longer depend on the starting call's stack.
    wgaLevelOperation(const char* name, Work work) : uthAsyncOperation(name), m_work(std::move(work)) {}
    int32_t run() override { return m_work(); }

private:
    Work m_work;
};

// The caller's reference of a started operation; null without memory.
template <typename Work>
uthAsyncResult* startOperation(const char* name, Work work)
{
    // Every lambda has a type of its own, so each job method gets its own instance of the class
    // template through the deduced Work.
    wgaLevelOperation<Work>* operation = new wgaLevelOperation<Work>(name, std::move(work));
    if (operation == nullptr)
        return nullptr;
    // Normal thread priority.
    (void)uthAsyncOperation::startThread(operation, 0, 1);
    // Handed back while the work may still be running, so the caller has to wait or poll before it
    // reads a result.
    return operation;
}

// Whether two levels are the same level file (the extensions aside).
bool isSameLevelFile(const wgaLevel* level, const wgaLevel* next)
{
    // A missing level is never the same file. unloadLevel relies on this when it is given no next
    // level and passes null here.
    if (level == nullptr || next == nullptr)
        return false;
    // Local strings are needed because removeExtension edits its argument in place. With them
    // "town.a" and "town.b" both become "town" and count as equal, while "town2.a" does not match.
    CommonCore::tvString a(level->getFileName());
    CommonCore::tvString b(next->getFileName());
    CommonCore::tvStringUtil::removeExtension(a);
    CommonCore::tvStringUtil::removeExtension(b);
    return CommonCore::tvStringUtil::isEqual(a.c_str(), b.c_str());
}

// The occlusion manager puts every object of the level in its zones, in
// parallel tasks. The pass takes the level lock itself and gives it back
// while its tasks run, so it must not run under a lock held here; the
// loading operation owns the level, which stays while the pass runs.
void assignObjectsToVisibilityZones(uint32_t levelId)
{
    // Stays null when the id has no level or the level has no occlusion manager; the pass is then
    // skipped without an error.
    wgaOcclusionManager* occlusion = nullptr;
    {
        // The inner braces end the lock's life before the pass below starts; widening this scope
        // would hold the lock across the parallel tasks.
        wgaLevelLock lock(levelId);
        if (wgaLevel* level = lock.getLevel())
            occlusion = level->getOcclusionManager();
    }
    if (occlusion != nullptr)
        occlusion->assignObjectsToZones(true);
}

// The steps after a level's database loaded: its resources registered,
// loaded (taking them) and initialised, its objects in their zones. A level
// whose resources failed is loaded all the same.
void registerAndInitialize(wgaLevel* level, const CommonCore::tvInitialStreamingZones& zones)
{
    (void)level->registerResources(zones);
    (void)level->loadAndInitializeResources(true);
    // Goes by id and not by pointer, because the helper takes the level's lock for itself through
    // wgaLevelLock.
    assignObjectsToVisibilityZones(level->getID());
}
} // namespace

// ---- Instance ------------------------------------------------------------------------

wgaLevelManager* wgaLevelManager::s_create()
{
    // A second call gives back the existing instance. The pointer is neither atomic nor locked, so
    // creation and destruction must not overlap with its use on other threads.
    if (s_instance == nullptr)
    {
        // The block comes from the engine heap and the object is built in it with placement new,
        // so s_destroy has to pair this with an explicit destructor call and memoryFree; a plain
        // delete would not match.
        void* block = CommonCore::memoryAlloc(sizeof(wgaLevelManager), __FILE__, __LINE__, "wgaLevelManager");
        if (block != nullptr)
            s_instance = new (block) wgaLevelManager();
    }
    return s_instance;
}

void wgaLevelManager::s_destroy()
{
    wgaLevelManager* instance = s_instance;
    if (instance == nullptr)
        return;
    // Cleared before the destructor runs, so that the static getters answer 0 from here on and do
    // not reach into an object being torn down.
    s_instance = nullptr;
    instance->~wgaLevelManager();
    CommonCore::memoryFree(instance, __FILE__, __LINE__);
}

// A destructor's body runs before the members are destroyed, so the listener is unregistered while
// the table and the level ids still exist.
wgaLevelManager::~wgaLevelManager() { s_unregister(this); }

// The three static getters give 0, the id that means no level, when there is no manager, so
// callers need no check of their own.
uint32_t wgaLevelManager::s_getCurrentLevelId() { return s_instance != nullptr ? s_instance->getCurrentLevelId() : 0; }

uint32_t wgaLevelManager::s_getOverrideLevelId()
{
    return s_instance != nullptr ? s_instance->getOverrideLevelId() : 0;
}

uint32_t wgaLevelManager::s_getViewLevelId() { return s_instance != nullptr ? s_instance->getViewLevelId() : 0; }

// A view level wins over a current one: view 5 with current 3 gives 1, view 0 with current 3 gives
// 2, and both 0 give 0. The override level has no say in it.
int32_t wgaLevelManager::getViewState() const
{
    if (getViewLevelId() != 0)
        return 1;
    return getCurrentLevelId() != 0 ? 2 : 0;
}

// ---- Current and override levels ------------------------------------------------------------

bool wgaLevelManager::setCurrentLevel(uint32_t levelId)
{
    // Checked before anything is stored, so a call from another thread leaves all three level ids
    // as they were.
    if (!isMainThread())
        return false;
    // Comes before the early return, so asking for the id that is already current still ends the
    // view level. With view 5 and current 3, setCurrentLevel(3) returns true and getViewState goes
    // from 1 to 2.
    m_viewLevelId.store(0, std::memory_order_release);
    if (levelId == getCurrentLevelId())
        return true;
    // No render task may read the levels while they change state.
    if (wgaFrameManager* frames = wgaFrameManager::s_getInstance())
        frames->waitRenderTaskGraph();
    return setActiveLevel(m_currentLevelId, levelId, false);
}

bool wgaLevelManager::setOverrideLevel(uint32_t levelId)
{
    if (!isMainThread())
        return false;
    // Besides saving work, this keeps setActiveLevel from being asked to swap a level with itself,
    // which would lock the same level twice; setCurrentLevel has the same check.
    if (levelId == getOverrideLevelId())
        return true;
    return setActiveLevel(m_overrideLevelId, levelId, true);
}

// Swaps the level in one slot, current or override. The new level is locked and checked before the
// old one is touched, so a refusal leaves the old level active and the slot unchanged.
bool wgaLevelManager::setActiveLevel(std::atomic<uint32_t>& slot, uint32_t levelId, bool override)
{
    wgaLevel* next = lockLevel(levelId);
    // Id 0 passes with a null level, which is how a slot is emptied; any other id needs a level
    // that exists and is ready.
    if (levelId != 0 && (next == nullptr || !next->isReady()))
    {
        unlockLevel(next);
        return false;
    }
    // Null when the slot holds 0 or an id whose level is gone; there is then nothing to switch
    // off.
    wgaLevel* old = lockLevel(slot.load(std::memory_order_acquire));
    if (old != nullptr)
    {
        if (override)
            old->setOverrideActive(false);
        else
            old->setActive(false);
    }
    // Stored between switching the old level off and the new one on, so code that asks for the id
    // during the activation below already gets the new one.
    slot.store(levelId, std::memory_order_release);
    if (next != nullptr)
    {
        // Made for the new level and kept in scope until the activation call returns; it ends
        // before the level is unlocked.
        wgaGameContext context(next);
        if (override)
            next->setOverrideActive(true);
        else
            next->setActive(true);
    }
    // Both locks are held until the slot and the two active states agree again.
    unlockLevel(old);
    unlockLevel(next);
    return true;
}

// ---- Operations ------------------------------------------------------------------------------

bool wgaLevelManager::hasPrecachedResourcesFile(const char* levelFileName)
{
    return wgaLevelPrecachedResourcesManager::s_hasFile(levelFileName);
}

// Runs on the caller's thread, unlike the jobs below. A true result means only that the load has
// begun; waitAndFinishLoadLevelDatabase completes it.
bool wgaLevelManager::startLoadLevelDatabase(uint32_t levelId)
{
    wgaLevel* level = findLevel(levelId);
    return level != nullptr && level->startLoadDatabase();
}

uthAsyncResult* wgaLevelManager::createLevelAndLoadDatabase(const char* fileName, uint32_t flags)
{
    // The name is captured as a string object and not as the caller's pointer, because the lambda
    // may run after this call has returned.
    return startOperation("LoadLevelFileOperation",
                          [this, name = CommonCore::tvString(fileName), flags]() -> int32_t
                          {
                              const uint32_t id = createLevel(name.c_str(), flags);
                              if (wgaLevel* level = id != 0 ? findLevel(id) : nullptr)
                                  (void)level->loadDatabase();
                              // The result of the database load is dropped on purpose: the id
                              // tells the caller that a level was made, not that its database is
                              // loaded.
                              return int32_t(id);
                          });
}

uthAsyncResult* wgaLevelManager::loadAndInitializeLevel(const char* fileName,
                                                        const CommonCore::tvInitialStreamingZones& zones,
                                                        uint32_t flags)
{
    // The zones are captured by value, as the caller's object may be gone by the time the thread
    // reaches them.
    return startOperation("LoadLevelOperation",
                          [this, name = CommonCore::tvString(fileName), zones, flags]() -> int32_t
                          {
                              const uint32_t id = createLevel(name.c_str(), flags);
                              wgaLevel* level = id != 0 ? findLevel(id) : nullptr;
                              if (level == nullptr)
                                  return 0;
                              wgaLevelPrecachedResourcesManager& precached = level->getPrecachedResources();
                              // Asked once and kept, so the steps for precached resources further
                              // down all follow the same answer.
                              const bool hasPrecached = hasPrecachedResourcesFile(name.c_str());
                              if (hasPrecached && precached.setup())
                                  precached.loadPreloadedLayerStreams();
                              // The database load is only started here and finished further down,
                              // which lets the parallel load of the precached resources overlap
                              // with it.
                              if (!level->startLoadDatabase())
                                  return 0;
                              if (hasPrecached)
                                  precached.startParallelLoad();
                              if (!level->waitAndFinishLoadDatabase())
                                  return 0;
                              registerAndInitialize(level, zones);
                              // Joined before the id is returned, so a caller that sees the id
                              // knows the parallel load has ended too.
                              if (hasPrecached)
                                  precached.waitParallelLoad();
                              return int32_t(id);
                          });
}

uthAsyncResult* wgaLevelManager::unloadLevel(uint32_t levelId, bool keepShared, uint32_t nextLevelId)
{
    return startOperation("UnloadLevelOperation",
                          [this, levelId, keepShared, nextLevelId]() -> int32_t
                          {
                              wgaLevel* level = findLevel(levelId);
                              // A level that is still shown is refused with 0; the caller must
                              // first make another level, or 0, current or override in its place.
                              if (level == nullptr || level->isActive())
                                  return 0;
                              // With nextLevelId 0 this is null, and isSameLevelFile then gives
                              // false.
                              wgaLevel* next = findLevel(nextLevelId);
                              if (!level->unload(keepShared, next, isSameLevelFile(level, next)))
                                  return 0;
                              // Deleted only after a successful unload; when the unload fails, the
                              // level stays in the table under its id.
                              return deleteLevel(levelId) ? int32_t(levelId) : 0;
                          });
}

// The order depends on the new level's precached file. With one, the old level is unloaded
// completely before the new database load starts, so nothing is carried over. Without one, the new
// level is loaded and registered first, and the old one then keeps what both share. In both cases
// the old level is deleted last.
uthAsyncResult* wgaLevelManager::changeAndInitializeLevel(uint32_t oldLevelId, const char* fileName,
                                                          const CommonCore::tvInitialStreamingZones& zones,
                                                          uint32_t flags)
{
    return startOperation("ChangeLevelOperation",
                          [this, oldLevelId, name = CommonCore::tvString(fileName), zones, flags]() -> int32_t
                          {
                              const uint32_t id = createLevel(name.c_str(), flags);
                              if (id == 0)
                                  return 0;
                              wgaLevel* level = findLevel(id);
                              wgaLevel* old = findLevel(oldLevelId);
                              if (level == nullptr || old == nullptr)
                                  return 0;
                              // Matters only in the branch without a precached file, where it is
                              // passed to the old level's unload.
                              const bool sameLevel = isSameLevelFile(old, level);
                              if (hasPrecachedResourcesFile(name.c_str()))
                              {
                                  wgaLevelPrecachedResourcesManager& precached = level->getPrecachedResources();
                                  (void)precached.setup();
                                  // Nothing is kept for a next level here, hence the null; the old
                                  // level's content goes before the new level's layer streams come
                                  // in.
                                  if (!old->unload(false, nullptr, false))
                                      return 0;
                                  precached.loadPreloadedLayerStreams();
                                  if (!level->startLoadDatabase())
                                      return 0;
                                  precached.startParallelLoad();
                                  if (!level->waitAndFinishLoadDatabase())
                                      return 0;
                                  registerAndInitialize(level, zones);
                                  precached.waitParallelLoad();
                              }
                              else
                              {
                                  // registerAndInitialize cannot serve here, since it registers
                                  // and initialises in one go and this path has to unload the old
                                  // level between the two steps.
                                  if (!level->loadDatabase() || !level->registerResources(zones))
                                      return 0;
                                  // The new level's files are taken before the old level lets go
                                  // of its own, so that the files both use stay loaded.
                                  if (!old->unload(true, level, sameLevel))
                                      return 0;
                                  (void)level->loadAndInitializeResources(false);
                                  assignObjectsToVisibilityZones(id);
                              }
                              // The new id is reported only if the old level could be taken out of
                              // the table. A change from level 3 to a new level 4 gives 4.
                              return deleteLevel(oldLevelId) ? int32_t(id) : 0;
                          });
}

uthAsyncResult* wgaLevelManager::setupLevelPrecachedResources(uint32_t levelId)
{
    return startOperation("SetupPrecachedResourcesLevelOperation",
                          [this, levelId]() -> int32_t
                          {
                              wgaLevel* level = findLevel(levelId);
                              if (level == nullptr || !hasPrecachedResourcesFile(level->getFileName()))
                                  return 0;
                              if (!level->getPrecachedResources().setup())
                                  return 0;
                              // Reached only once setup has succeeded; the 1 that follows means
                              // success and is not a level id.
                              level->getPrecachedResources().loadPreloadedLayerStreams();
                              return 1;
                          });
}

uthAsyncResult* wgaLevelManager::waitAndFinishLoadLevelDatabase(uint32_t levelId)
{
    return startOperation("WaitAndFinisheLoadLevelOperation",
                          [this, levelId]() -> int32_t
                          {
                              wgaLevel* level = findLevel(levelId);
                              // Meant to follow startLoadLevelDatabase, which begins the load that
                              // is completed here.
                              return level != nullptr && level->waitAndFinishLoadDatabase() ? 1 : 0;
                          });
}

uthAsyncResult* wgaLevelManager::loadLevelDatabase(uint32_t levelId)
{
    return startOperation("LoadLevelDatabaseOperation",
                          [this, levelId]() -> int32_t
                          {
                              wgaLevel* level = findLevel(levelId);
                              // Does the whole database load in a single step, for callers that do
                              // not need other work to overlap with it.
                              return level != nullptr && level->loadDatabase() ? 1 : 0;
                          });
}

uthAsyncResult* wgaLevelManager::loadLevelPrecachedResources(uint32_t levelId)
{
    return startOperation("LoadLevelPrecachedResourcesOperation",
                          [this, levelId]() -> int32_t
                          {
                              wgaLevel* level = findLevel(levelId);
                              if (level == nullptr)
                                  return 0;
                              // Gives no result to test, so the 1 below says only that the level
                              // was found.
                              level->getPrecachedResources().loadContexts();
                              return 1;
                          });
}

uthAsyncResult* wgaLevelManager::registerLevelResources(uint32_t levelId,
                                                        const CommonCore::tvInitialStreamingZones& zones)
{
    return startOperation("RegisterResourcesLevelOperation",
                          [this, levelId, zones]() -> int32_t
                          {
                              wgaLevel* level = findLevel(levelId);
                              return level != nullptr && level->registerResources(zones) ? 1 : 0;
                          });
}

uthAsyncResult* wgaLevelManager::loadAndInitializeLevelResources(uint32_t levelId, bool acquire)
{
    return startOperation("LoadLevelResourcesOperation",
                          [this, levelId, acquire]() -> int32_t
                          {
                              wgaLevel* level = findLevel(levelId);
                              // Success gives the level's id and not 1, unlike the registering
                              // step before it.
                              return level != nullptr && level->loadAndInitializeResources(acquire) ? int32_t(levelId)
                                                                                                    : 0;
                          });
}

uthAsyncResult* wgaLevelManager::assignLevelObjectsToVisibilityZones(uint32_t levelId)
{
    return startOperation("AssignObjectsToVisibilityZonesLevelOperation",
                          [this, levelId]() -> int32_t
                          {
                              // The helper returns nothing and passes silently over an unknown id,
                              // so the level is looked up here first to be able to report 0.
                              if (findLevel(levelId) == nullptr)
                                  return 0;
                              assignObjectsToVisibilityZones(levelId);
                              return int32_t(levelId);
                          });
}

uthAsyncResult* wgaLevelManager::precreateStreamableCharactersAnimTrees(uint32_t levelId)
{
    return startOperation("PrecreateCharactersAnimTreesLevelOperation",
                          [this, levelId]() -> int32_t
                          {
                              if (wgaLevel* level = findLevel(levelId))
                                  level->precreateCharactersAnimTrees();
                              // The result is 0 whether or not the level was found, so it tells
                              // the caller only that the job has ended.
                              return 0;
                          });
}

// ---- Shut-down ------------------------------------------------------------------------------------

void wgaLevelManager::unloadAndDeleteAllLevels()
{
    (void)setOverrideLevel(0);
    (void)setCurrentLevel(0);
    // The ids are gathered before the loop because deleteLevel changes the table. With ids 1, 3
    // and 4, each is looked up afresh, so one that has vanished meanwhile is skipped by the null
    // check.
    CommonCore::tvVector<uint32_t> ids;
    getLevelIDs(ids);
    for (uint32_t i = 0; i < ids.size(); ++i)
    {
        if (wgaLevel* level = findLevel(ids[i]))
        {
            // A level still active here (the main thread was not ours) is
            // switched off first: it must not be unloaded while shown.
            level->m_active.store(0, std::memory_order_release);
            (void)level->unload(false, nullptr, false);
        }
        (void)deleteLevel(ids[i]);
    }
}

} // namespace Tarvel
