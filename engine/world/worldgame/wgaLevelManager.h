// wgaLevelManager.h
// The level manager's level-loading flag: set while a level's resources are
// being loaded, so that services that must not change the data under the
// loader (the path resolver's refresh) can refuse. Only the level's loading
// step changes it, through wgaLevelLoadingScope, which clears it also when
// the step is left by an exception. The manager also keeps the levels and
// which of them is current, secondary (shown beside the current one) or
// pending (being loaded).
#pragma once

#include <atomic>
#include <cstdint>

namespace Tarvel
{
class wgaLevel;

class wgaLevelManager
{
public:
    wgaLevelManager() = delete;

    // Any thread.
    static bool s_isLevelLoading() { return s_levelLoading.load(std::memory_order_acquire); }
    static void s_setLevelLoading(bool loading) { s_levelLoading.store(loading, std::memory_order_release); }

    // ---- Levels: identifiers from 1 (0 = none). The manager owns the
    // levels; wgaLevelLock reaches them from any thread. Changes are made on
    // the main thread.
    // Registers a new empty level; flags select the services its loading
    // creates (63: all of them). Returns its identifier.
    static uint32_t s_createLevel(const char* name, uint32_t flags);
    // Registers level, taking ownership; 0 (nothing registered) for null.
    static uint32_t s_addLevel(wgaLevel* level);
    // Unregisters the level, clears the current, secondary or pending
    // identifier that names it and deletes it once no lock holds it (so the
    // calling thread must hold none on it). False for an unknown identifier.
    static bool s_destroyLevel(uint32_t levelId);
    static void s_destroyAllLevels();
    // False, and the current level kept, for an unknown identifier.
    static bool s_makeCurrent(uint32_t levelId);
    static uint32_t s_getCurrentLevelId() { return s_currentLevelId.load(std::memory_order_acquire); }
    // A second level that the engine service interface can activate beside
    // the current one; 0 for none. Unknown identifiers are refused.
    static uint32_t s_getSecondaryLevelId() { return s_secondaryLevelId.load(std::memory_order_acquire); }
    static bool s_setSecondaryLevelId(uint32_t levelId);
    // The level being loaded to become current; 0 for none.
    static uint32_t s_getPendingLevelId() { return s_pendingLevelId.load(std::memory_order_acquire); }
    static bool s_setPendingLevelId(uint32_t levelId);
    // 1 while a level is pending, else 2 with a current level, else 0.
    static int32_t s_getLoadingState();

private:
    friend class wgaLevelLock;
    // The level with a lock count taken, or null.
    static wgaLevel* s_acquireLevel(uint32_t levelId);
    static void s_releaseLevel(wgaLevel* level);
    static bool s_isRegistered(uint32_t levelId);

    static std::atomic<bool> s_levelLoading;
    static std::atomic<uint32_t> s_currentLevelId;
    static std::atomic<uint32_t> s_secondaryLevelId;
    static std::atomic<uint32_t> s_pendingLevelId;
};

// Sets the level-loading flag for its lifetime.
class wgaLevelLoadingScope
{
public:
    wgaLevelLoadingScope() { wgaLevelManager::s_setLevelLoading(true); }
    ~wgaLevelLoadingScope() { wgaLevelManager::s_setLevelLoading(false); }
    wgaLevelLoadingScope(const wgaLevelLoadingScope&) = delete;
    wgaLevelLoadingScope& operator=(const wgaLevelLoadingScope&) = delete;
};

} // namespace Tarvel
