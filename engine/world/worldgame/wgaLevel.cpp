// wgaLevel.cpp
// The level, its lock and game context, and the level manager's registry.
#include "engine/world/worldgame/wgaLevel.h"

#include "engine/world/worldgame/wgaLevelManager.h"

#include <mutex>
#include <thread>
#include <vector>

namespace Tarvel
{
std::atomic<uint32_t> wgaLevelManager::s_currentLevelId{0};
std::atomic<uint32_t> wgaLevelManager::s_secondaryLevelId{0};
std::atomic<uint32_t> wgaLevelManager::s_pendingLevelId{0};

namespace
{
// The registered levels; identifiers are never reused within a run, so a
// stale identifier finds nothing rather than another level.
struct wgaLevelRegistry
{
    std::mutex m_mutex;
    std::vector<wgaLevel*> m_levels;
    uint32_t m_nextId = 1;
};

wgaLevelRegistry& registry()
{
    static wgaLevelRegistry s_registry;
    return s_registry;
}

thread_local wgaLevel* t_contextLevel = nullptr;
thread_local bool t_contextGame = false;

void clearIdentifier(std::atomic<uint32_t>& slot, uint32_t levelId)
{
    uint32_t expected = levelId;
    slot.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}
} // namespace

// ---- wgaLevel ---------------------------------------------------------------

wgaLevel::wgaLevel(const char* name) : m_name(name != nullptr ? name : "") {}

void wgaLevel::spawnTriggerTasks(uthTask*, PSSG::PDatabase*) {}

void wgaLevel::updateProperties(const wcoClock&) {}

void wgaLevel::insertDetectionTasks(uthTask*) {}

// ---- wgaLevelLock ------------------------------------------------------------

wgaLevelLock::wgaLevelLock(uint32_t levelId) : m_level(wgaLevelManager::s_acquireLevel(levelId)) {}

wgaLevelLock::~wgaLevelLock() { wgaLevelManager::s_releaseLevel(m_level); }

// ---- wgaGameContextBase -------------------------------------------------------

wgaGameContextBase::wgaGameContextBase(wgaLevel* level, bool game)
    : m_previousLevel(t_contextLevel), m_previousGame(t_contextGame)
{
    t_contextLevel = level;
    t_contextGame = game;
}

wgaGameContextBase::wgaGameContextBase(uint32_t levelId, bool game) : wgaGameContextBase(nullptr, game)
{
    // The context does not keep the level alive: the caller holds its lock.
    wgaLevelLock lock(levelId);
    t_contextLevel = lock.getLevel();
}

wgaGameContextBase::~wgaGameContextBase()
{
    t_contextLevel = m_previousLevel;
    t_contextGame = m_previousGame;
}

wgaLevel* wgaGameContextBase::s_getCurrentLevel() { return t_contextLevel; }

bool wgaGameContextBase::s_isGameContext() { return t_contextGame; }

// ---- wgaLevelManager: levels ----------------------------------------------------

uint32_t wgaLevelManager::s_createLevel(const char* name, uint32_t) { return s_addLevel(new wgaLevel(name)); }

uint32_t wgaLevelManager::s_addLevel(wgaLevel* level)
{
    if (level == nullptr)
        return 0;
    wgaLevelRegistry& levels = registry();
    std::lock_guard<std::mutex> guard(levels.m_mutex);
    level->m_id = levels.m_nextId++;
    levels.m_levels.push_back(level);
    return level->m_id;
}

bool wgaLevelManager::s_destroyLevel(uint32_t levelId)
{
    wgaLevel* level = nullptr;
    {
        wgaLevelRegistry& levels = registry();
        std::lock_guard<std::mutex> guard(levels.m_mutex);
        for (size_t i = 0; i < levels.m_levels.size(); ++i)
        {
            if (levels.m_levels[i]->m_id == levelId)
            {
                level = levels.m_levels[i];
                levels.m_levels.erase(levels.m_levels.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    if (level == nullptr)
        return false;
    clearIdentifier(s_currentLevelId, levelId);
    clearIdentifier(s_secondaryLevelId, levelId);
    clearIdentifier(s_pendingLevelId, levelId);
    // No new lock can reach the level now; the ones held end soon.
    while (level->m_lockCount.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
    delete level;
    return true;
}

void wgaLevelManager::s_destroyAllLevels()
{
    for (;;)
    {
        uint32_t levelId = 0;
        {
            wgaLevelRegistry& levels = registry();
            std::lock_guard<std::mutex> guard(levels.m_mutex);
            if (levels.m_levels.empty())
                return;
            levelId = levels.m_levels.back()->m_id;
        }
        s_destroyLevel(levelId);
    }
}

bool wgaLevelManager::s_isRegistered(uint32_t levelId)
{
    wgaLevelRegistry& levels = registry();
    std::lock_guard<std::mutex> guard(levels.m_mutex);
    for (wgaLevel* level : levels.m_levels)
    {
        if (level->m_id == levelId)
            return true;
    }
    return false;
}

bool wgaLevelManager::s_makeCurrent(uint32_t levelId)
{
    if (!s_isRegistered(levelId))
        return false;
    s_currentLevelId.store(levelId, std::memory_order_release);
    clearIdentifier(s_pendingLevelId, levelId);
    return true;
}

bool wgaLevelManager::s_setSecondaryLevelId(uint32_t levelId)
{
    if (levelId != 0 && !s_isRegistered(levelId))
        return false;
    s_secondaryLevelId.store(levelId, std::memory_order_release);
    return true;
}

bool wgaLevelManager::s_setPendingLevelId(uint32_t levelId)
{
    if (levelId != 0 && !s_isRegistered(levelId))
        return false;
    s_pendingLevelId.store(levelId, std::memory_order_release);
    return true;
}

int32_t wgaLevelManager::s_getLoadingState()
{
    if (s_getPendingLevelId() != 0)
        return 1;
    return s_getCurrentLevelId() != 0 ? 2 : 0;
}

wgaLevel* wgaLevelManager::s_acquireLevel(uint32_t levelId)
{
    if (levelId == 0)
        return nullptr;
    wgaLevelRegistry& levels = registry();
    std::lock_guard<std::mutex> guard(levels.m_mutex);
    for (wgaLevel* level : levels.m_levels)
    {
        if (level->m_id == levelId)
        {
            level->m_lockCount.fetch_add(1, std::memory_order_acq_rel);
            return level;
        }
    }
    return nullptr;
}

void wgaLevelManager::s_releaseLevel(wgaLevel* level)
{
    if (level != nullptr)
        level->m_lockCount.fetch_sub(1, std::memory_order_acq_rel);
}

} // namespace Tarvel
