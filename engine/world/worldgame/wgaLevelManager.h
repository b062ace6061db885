// wgaLevelManager.h
// The level manager's level-loading flag: set while a level's resources are
// being loaded, so that services that must not change the data under the
// loader (the path resolver's refresh) can refuse. Only the level's loading
// step changes it, through wgaLevelLoadingScope, which clears it also when
// the step is left by an exception.
#pragma once

#include <atomic>

namespace Tarvel
{
class wgaLevelManager
{
public:
    wgaLevelManager() = delete;

    // Any thread.
    static bool s_isLevelLoading() { return s_levelLoading.load(std::memory_order_acquire); }
    static void s_setLevelLoading(bool loading) { s_levelLoading.store(loading, std::memory_order_release); }

private:
    static std::atomic<bool> s_levelLoading;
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
