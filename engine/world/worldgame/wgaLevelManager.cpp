// wgaLevelManager.cpp
#include "engine/world/worldgame/wgaLevelManager.h"

#include "common/utility/upr/uprPathResolver.h"

namespace Tarvel
{
std::atomic<bool> wgaLevelManager::s_levelLoading{false};

namespace
{
// The path resolver lives in the common core, below the world, so it cannot
// ask the world itself: the world hands it the question at start-up.
struct wgaLevelLoadingHookInstaller
{
    wgaLevelLoadingHookInstaller() { uprPathResolver::setLevelLoadingQuery(&wgaLevelManager::s_isLevelLoading); }
};
const wgaLevelLoadingHookInstaller s_hookInstaller;
} // namespace

} // namespace Tarvel
