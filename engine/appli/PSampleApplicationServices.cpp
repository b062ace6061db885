// PSampleApplicationServices.cpp
// The debug view flags and the engine settings and services the engine
// service interface reaches through the application: debug views, levels'
// streaming and occlusion, the debug fast mode, logs, the option languages,
// display settings and outputs, the GUI's safe areas, and the debug faults
// that the debug settings cause on purpose. Main thread.
#include "engine/appli/PSampleApplication.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tviProfileAPI.h"
#include "engine/appli/FWWinDX11Window.h"
#include "engine/appli/amaCameraManager.h"
#include "engine/appli/amaCrashHandler.h"
#include "engine/appli/amaEnvironment.h"
#include "engine/appli/amaThreads.h"
#include "engine/display/displayanim/danAnimationManager.h"
#include "engine/display/displayrender/frame/dreRenderManager.h"
#include "engine/display/displayrender/visibility/dreTraversalRefreshObjectVisibility.h"
#include "engine/gui/gumGuiManager.h"
#include "engine/physic/phPhysicsManager.h"
#include "engine/sound/smaSoundManager.h"
#include "engine/world/worldcore/wcoErrorManager.h"
#include "engine/world/worldcore/wcoLocManager.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaFrameManager.h"
#include "engine/world/worldgame/wgaGameManagerPC.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldgame/wgaOcclusionManager.h"
#include "engine/world/worldgame/wgaStreaming.h"
#include "game/gamecore/gcoGameInterface.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/nodes/PSSGRootNode.h"
#include "scenegraph/os/PSSGOS.h"

#include <cstring>

namespace
{
// Bit 0 is the one flag whose change re-runs the object visibility pass; setDebugViewFlag hands it
// to setDebugDrawEnabled for that reason.
constexpr uint32_t c_debugDrawBit = 1u << 0;
// The post-process debug view that shows the shadow split distances.
constexpr int32_t c_splitDistancesView = 20;
// Animation level-of-detail modes of the debug fast mode and of the normal game.
constexpr int32_t c_fastAnimationLodMode = 0;
constexpr int32_t c_fullAnimationLodMode = 2;
// Fifteen seconds, during which the thread that called forceDebugFault is blocked.
constexpr uint32_t c_forcedSleepMs = 15000;
// The block size of the forced out-of-memory crash (10 MiB).
constexpr uint64_t c_forcedMemoryBlock = 0xA00000;
// The option languages, by index.
constexpr const char* c_optionLanguages[PSampleApplication::c_optionLanguageCount] = {"eng", "fra", "ger",
                                                                                      "ita", "spa", "usa"};
// What a language outside the table reads as.
constexpr int32_t c_unknownTextLanguage = 1;
// Index 0 is "eng", whereas an unknown text language reads as index 1, "fra". The two fallbacks
// differ, so they stay separate constants.
constexpr int32_t c_unknownVoiceLanguage = 0;
// The title-safe area keeps 95 % of each side; the margin is 1 - 0.95
// computed in single precision (0.050000012), as the GUI expects it.
constexpr float c_safeShare = 0.95f;
// The GUI's reference safe area: that of a 1920x1080 screen.
constexpr int32_t c_referenceSafeArea[4] = {48, 27, 1824, 1026};

// While set, it receives the fault number in place of the built-in faults; null, the initial
// value, lets the real ones run.
PSampleApplication::PDebugFaultHook s_debugFaultHook = nullptr;

// The match is exact and case-sensitive: "ger" gives 2, while "GER" or a null code gives missing.
// The null test sits in the loop condition, so strcmp is not reached with a null code.
int32_t optionLanguageIndex(const char* code, int32_t missing)
{
    for (uint32_t i = 0; code != nullptr && i < PSampleApplication::c_optionLanguageCount; ++i)
    {
        if (std::strcmp(code, c_optionLanguages[i]) == 0)
            return int32_t(i);
    }
    return missing;
}

// Null when there is no render manager or it has no post-process manager, so callers test the
// result before use.
Tarvel::drePostProcManager* postProcManager()
{
    Tarvel::dreRenderManager* renderer = Tarvel::dreRenderManager::s_instance;
    return renderer != nullptr ? renderer->getPostProcManager() : nullptr;
}
} // namespace

// ---- Debug view flags -------------------------------------------------------------

bool PSampleApplication::getDebugDrawEnabled() const { return (*m_debugViewFlags & c_debugDrawBit) != 0; }

// The refresh follows even when the bit already had the requested value, so each call costs a
// traversal of the current level's scene.
void PSampleApplication::setDebugDrawEnabled(bool enabled)
{
    *m_debugViewFlags = enabled ? (*m_debugViewFlags | c_debugDrawBit) : (*m_debugViewFlags & ~c_debugDrawBit);
    // The flag has to be written first, because the traversal works from m_debugViewFlags.
    refreshObjectVisibility();
}

void PSampleApplication::setDebugViewFlag(uint32_t bit, bool on)
{
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such bits are ignored.
    if (bit >= 32)
        return;
    // Bit 0 needs the visibility refresh and goes through its own setter. The other bits are just
    // stored: bit 5 sets or clears 0x20 and nothing is traversed.
    if (bit == 0)
    {
        setDebugDrawEnabled(on);
        return;
    }
    *m_debugViewFlags = on ? (*m_debugViewFlags | (1u << bit)) : (*m_debugViewFlags & ~(1u << bit));
}

void PSampleApplication::refreshObjectVisibility()
{
    // Main thread, between frames: the collection tasks read the masks it
    // writes without a lock.
    Tarvel::wgaLevelLock lock(Tarvel::wgaLevelManager::s_getCurrentLevelId());
    // Without a current level there is no scene to walk; the flags keep their new value all the
    // same.
    if (lock.getLevel() == nullptr)
        return;
    Tarvel::dreTraversalRefreshObjectVisibility traversal(m_debugViewFlags);
    (void)traversal.run(lock.getLevel()->getSceneRoot());
}

// True for that one debug view; any other view, or no renderer, reads as false.
bool PSampleApplication::getSplitDistances() const
{
    const Tarvel::drePostProcManager* postProc = postProcManager();
    return postProc != nullptr && postProc->getVisualizeDebug() == c_splitDistancesView;
}

// Switching off selects view 0 whatever was shown, so it also ends a different debug view that was
// active.
void PSampleApplication::setSplitDistances(bool on)
{
    if (Tarvel::drePostProcManager* postProc = postProcManager())
        postProc->setVisualizeDebug(on ? c_splitDistancesView : 0, 0);
}

// ---- Levels ---------------------------------------------------------------------------

bool PSampleApplication::getStreamingEnabled() const
{
    // The lock lives until the function returns, so the level and its streaming manager are used
    // entirely under it.
    Tarvel::wgaLevelLock lock(Tarvel::wgaLevelManager::s_getCurrentLevelId());
    const Tarvel::wgaStreamingManager* streaming =
        lock.getLevel() != nullptr ? lock.getLevel()->getStreamingManager() : nullptr;
    return streaming != nullptr && streaming->isEnabled();
}

// The value goes straight to the current level's manager and is not remembered here. With no level
// or no manager the call has no effect, and getStreamingEnabled then reads false.
void PSampleApplication::setStreamingEnabled(bool enabled)
{
    Tarvel::wgaLevelLock lock(Tarvel::wgaLevelManager::s_getCurrentLevelId());
    if (Tarvel::wgaStreamingManager* streaming =
            lock.getLevel() != nullptr ? lock.getLevel()->getStreamingManager() : nullptr)
        streaming->setEnabled(enabled);
}

bool PSampleApplication::getOcclusionCullingEnabled() const
{
    Tarvel::wgaLevelLock lock(Tarvel::wgaLevelManager::s_getCurrentLevelId());
    return lock.getLevel() != nullptr && lock.getLevel()->isOcclusionEnabled();
}

// The getter asks the level, but the change goes through the level's occlusion manager; a level
// without one is left as it is.
void PSampleApplication::setOcclusionCullingEnabled(bool enabled)
{
    Tarvel::wgaLevelLock lock(Tarvel::wgaLevelManager::s_getCurrentLevelId());
    if (Tarvel::wgaOcclusionManager* occlusion =
            lock.getLevel() != nullptr ? lock.getLevel()->getOcclusionManager() : nullptr)
        occlusion->enableCulling(enabled);
}

// Not a pure getter: a non-null level is first made the camera manager's level, and stays so after
// the call. A null level asks for the camera of whatever level the manager already has. Off the
// main thread the result is null, so callers such as teleportPlayers must handle that.
PSSG::PCameraNode* PSampleApplication::getCameraNode(Tarvel::wgaLevel* level) const
{
    Tarvel::amaCameraManager* cameras = Tarvel::amaCameraManager::s_instance;
    if (cameras == nullptr || !Tarvel::amaIsMainThread())
        return nullptr;
    if (level != nullptr)
        cameras->setLevel(level);
    return cameras->getCurrentCamera();
}

Tarvel::wgaGameManagerPC* PSampleApplication::getGameManager() const
{
    return Tarvel::wgaGameManagerPC::s_getInstance();
}

// ---- Debug settings --------------------------------------------------------------------

void PSampleApplication::setDebugFastMode(bool on)
{
    // The mode is recorded even if some services do not exist yet. Each service present is
    // switched now; one created later is not reached by this call.
    m_debugFastMode = on;
    if (Tarvel::dreRenderManager* renderer = Tarvel::dreRenderManager::s_instance)
    {
        renderer->set3DEffectsEnabled(!on);
        renderer->setUpdateParticles(!on);
        // The manager can exist without its renderer, which carries an effects switch of its own
        // and needs the same value.
        if (renderer->getRenderer() != nullptr)
            renderer->getRenderer()->set3DEffectsEnabled(!on);
    }
    // The level-of-detail mode is a number rather than a switch: 0 in fast mode, 2 when the normal
    // game returns.
    if (Tarvel::danAnimationManager* animation = Tarvel::danAnimationManager::s_instance)
        animation->setLodMode(on ? c_fastAnimationLodMode : c_fullAnimationLodMode);
    if (Tarvel::phPhysicsManager* physics = Tarvel::phPhysicsManager::s_instance)
        physics->setEnableClothing(!on);
}

// Only the log manager is asked, so the result says nothing about the error manager, although the
// setter changes both.
bool PSampleApplication::getLogsAndErrorsEnabled() const
{
    const Tarvel::wcoLogManager* log = Tarvel::wcoLogManager::s_getInstance();
    return log != nullptr && log->getLogsEnabled();
}

void PSampleApplication::setLogsAndErrorsEnabled(bool enabled)
{
    // The two managers are tested separately, so a missing one does not keep the other from being
    // set.
    if (Tarvel::wcoLogManager* log = Tarvel::wcoLogManager::s_getInstance())
        log->setLogsEnabled(enabled);
    if (Tarvel::wcoErrorManager* errors = Tarvel::wcoErrorManager::s_getInstance())
        errors->setErrorsEnabled(enabled);
}

void PSampleApplication::s_setDebugFaultHook(PDebugFaultHook hook) { s_debugFaultHook = hook; }

// Deliberate faults for testing the crash reports and the hang detection.
void PSampleApplication::forceDebugFault(int32_t fault)
{
    // The hook replaces the whole switch, unknown fault numbers included, so no real fault follows
    // once it has been called.
    if (s_debugFaultHook != nullptr)
    {
        s_debugFaultHook(fault);
        return;
    }
    switch (fault)
    {
    case DEBUG_FAULT_SLEEP:
        PSSG::PSSGOS::sleep(c_forcedSleepMs);
        break;
    // The returned blocks are dropped and not freed, so use grows by 10 MiB a pass, about 1000 MiB
    // after 100 passes. The loop has no exit of its own.
    case DEBUG_FAULT_MEMORY:
        // The heap's out-of-memory handling reports and ends the process.
        for (;;)
            (void)TV_ALLOC(c_forcedMemoryBlock, "ForceMemoryCrash");
    case DEBUG_FAULT_CRASH:
        Tarvel::raiseAccessViolation();
    case DEBUG_FAULT_CRASH_FULL_DUMP:
        // The full dump has to be requested before the crash is raised, since the crash is what
        // makes the dump.
        Tarvel::setFullMemoryDump(true);
        Tarvel::raiseCrash();
        break;
    default:
        break;
    }
}

// ---- Languages ----------------------------------------------------------------------------

const char* PSampleApplication::s_getOptionLanguage(int32_t index)
{
    // An index outside the table, such as -1, gives null, which both language setters take as a
    // reason to do nothing.
    return index >= 0 && uint32_t(index) < c_optionLanguageCount ? c_optionLanguages[index] : nullptr;
}

// A missing environment is treated like an unknown code, so the result is an index in either case
// and needs no error check.
int32_t PSampleApplication::getTextLanguageIndex() const
{
    const Tarvel::amaEnvironment* environment = Tarvel::amaEnvironment::s_instance;
    return optionLanguageIndex(environment != nullptr ? environment->getTextLanguage() : nullptr,
                               c_unknownTextLanguage);
}

int32_t PSampleApplication::getVoiceLanguageIndex() const
{
    const Tarvel::amaEnvironment* environment = Tarvel::amaEnvironment::s_instance;
    return optionLanguageIndex(environment != nullptr ? environment->getVoiceLanguage() : nullptr,
                               c_unknownVoiceLanguage);
}

// Changes the language in a fixed order: the stored setting, the localisation manager, the event,
// then, once the frame is complete, the game and GUI refresh. An index outside the table, a
// missing environment or the language already in use ends the call early.
void PSampleApplication::setTextLanguageIndex(int32_t index)
{
    const char* code = s_getOptionLanguage(index);
    Tarvel::amaEnvironment* environment = Tarvel::amaEnvironment::s_instance;
    if (code == nullptr || environment == nullptr)
        return;
    Tarvel::wcoLocManager* loc = Tarvel::wcoLocManager::s_instance;
    // With a localisation manager, its own indices decide; a code it does not know gives a
    // negative index and does not count as current. Without one, the code stored in the
    // environment is compared.
    const bool current = loc != nullptr ? loc->getLanguageIndex(code) >= 0 &&
                                              loc->getLanguageIndex(code) == loc->getCurrentLanguageIndex()
                                        : std::strcmp(environment->getTextLanguage(), code) == 0;
    if (current)
        return;
    // Both the environment and the localisation manager are set before the broadcast, so a
    // listener that asks either of them finds the new language.
    environment->setTextLanguage(code);
    if (loc != nullptr)
        loc->setCurrentLanguage(code);
    // The event carries the index in the option table, which need not equal the localisation
    // manager's index for the same language.
    Tarvel::wgaEngineEventListener::s_broadcast(Tarvel::WGA_EVENT_CATEGORY_APPLICATION,
                                                Tarvel::WGA_EVENT_TEXT_LANGUAGE_CHANGED, nullptr, index);
    // No frame task may read a text while the texts change.
    WaitFrameCompletion();
    // The interface is looked up once so that the before and after calls go to the same object.
    Tarvel::wgaGameManagerPC* game = Tarvel::wgaGameManagerPC::s_getInstance();
    Tarvel::gcoGameInterface* gameInterface = game != nullptr ? game->getGameInterface() : nullptr;
    if (gameInterface != nullptr)
        gameInterface->beforeLanguageChange();
    // The GUI refresh sits between the two game calls and runs even when there is no game
    // interface.
    if (Tarvel::gumGuiManager* gui = Tarvel::gumGuiManager::s_instance)
        gui->refreshTexts();
    if (gameInterface != nullptr)
        gameInterface->afterLanguageChange();
}

// Unlike the text setter, this one has no test for the current language, so choosing the same
// voice again broadcasts again. It neither waits for the frame nor refreshes the GUI.
void PSampleApplication::setVoiceLanguageIndex(int32_t index)
{
    const char* code = s_getOptionLanguage(index);
    Tarvel::amaEnvironment* environment = Tarvel::amaEnvironment::s_instance;
    if (code == nullptr || environment == nullptr)
        return;
    environment->setVoiceLanguage(code);
    Tarvel::wgaEngineEventListener::s_broadcast(Tarvel::WGA_EVENT_CATEGORY_APPLICATION,
                                                Tarvel::WGA_EVENT_VOICE_LANGUAGE_CHANGED, nullptr, index);
}

// ---- Sound, window and outputs ---------------------------------------------------------

void PSampleApplication::updateSound()
{
    // Passes the same parameters that enableFreeCamWithPause marks as paused.
    if (Tarvel::smaSoundManager* sound = Tarvel::smaSoundManager::s_instance)
        sound->update(m_defaultParams);
}

// Every mode except exclusive full screen counts as windowed; without a window the answer is
// false.
bool PSampleApplication::isWindowed() const
{
    const FWWinDX11Window* window = FWWinDX11Window::getWindow();
    return window != nullptr && window->getDisplaySettings().m_mode != FW_DISPLAY_EXCLUSIVE_FULLSCREEN;
}

// On false the outputs are left untouched, so callers must not read them. The pointers are written
// unchecked and must all be valid.
bool PSampleApplication::getWindowDisplaySettings(int32_t* width, int32_t* height, int32_t* monitor, int32_t* mode,
                                                  int32_t* swapInterval) const
{
    const FWWinDX11Window* window = FWWinDX11Window::getWindow();
    if (window == nullptr)
        return false;
    const FWDisplaySettings& settings = window->getDisplaySettings();
    *width = settings.m_width;
    *height = settings.m_height;
    *monitor = settings.m_monitor;
    *mode = settings.m_mode;
    *swapInterval = settings.m_swapInterval;
    return true;
}

void PSampleApplication::changeWindowDisplaySettings(int32_t width, int32_t height, int32_t monitor, int32_t mode,
                                                     int32_t swapInterval)
{
    FWWinDX11Window* window = FWWinDX11Window::getWindow();
    if (window == nullptr)
        return;
    window->changeDisplaySettings(width, height, monitor, mode, swapInterval, false);
    Tarvel::tviProfileAPI* profile =
        Tarvel::amaEnvironment::s_instance != nullptr ? Tarvel::amaEnvironment::s_instance->getProfile() : nullptr;
    // The window has already been changed at this point; without a profile just the crash dump
    // comments are skipped.
    if (profile == nullptr)
        return;
    // Two 32-bit numbers take at most 11 characters each, so with the "x" and the terminator 24
    // bytes are enough.
    char resolution[32] = {};
    CommonCore::tvSnprintf(resolution, sizeof(resolution), "%dx%d", width, height);
    // The comments record the mode and size that were requested, for example "1920x1080"; they are
    // not read back from the window.
    profile->setCrashDumpComment(Tarvel::tviProfileAPI::CRASH_DUMP_DISPLAY_MODE, FWGetDisplayModeName(mode));
    profile->setCrashDumpComment(Tarvel::tviProfileAPI::CRASH_DUMP_RESOLUTION, resolution);
}

// Outputs count from 0 here, but getDisplayInfo is asked for index + 1, so output 0 is display 1.
// The x and y it returns are discarded, and third is set to 0 on success.
bool PSampleApplication::getOutputSize(uint32_t index, int32_t* width, int32_t* height, int32_t* third) const
{
    int32_t x = 0;
    int32_t y = 0;
    if (!getDisplayInfo(index + 1, width, height, &x, &y))
        return false;
    *third = 0;
    return true;
}

// Selector 1 gives the fixed reference area, 0 and 2 the area computed from the device size, and
// higher values fail. The device and its context are required even for the fixed area. The last
// two outputs hold the area's width and height, not edge positions: for 1920 pixels left is 48 and
// right is 1824, while the edge lies at 1872.
bool PSampleApplication::getSafeArea(uint32_t which, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const
{
    const PSSG::PDX11RenderDevice* device = getRenderDevice();
    if (device == nullptr || device->getImmediateContext() == nullptr || which > 2)
        return false;
    if (which == 1)
    {
        *left = c_referenceSafeArea[0];
        *top = c_referenceSafeArea[1];
        *right = c_referenceSafeArea[2];
        *bottom = c_referenceSafeArea[3];
        return true;
    }
    int32_t area[4] = {};
    s_titleSafeArea(device->getWidth(), device->getHeight(), area);
    *left = area[0];
    *top = area[1];
    *right = area[2];
    *bottom = area[3];
    return true;
}

void PSampleApplication::s_titleSafeArea(uint32_t width, uint32_t height, int32_t area[4])
{
    // Each product in single precision, then truncated.
    const float margin = 1.0f - c_safeShare;
    // Half the margin goes on each side. The margin lies slightly above 0.05, which keeps
    // truncation from losing a pixel: 1280 gives about 32.00001, hence 32, and a height of 720
    // gives 18.
    area[0] = int32_t(float(width) * margin * 0.5f);
    area[1] = int32_t(float(height) * margin * 0.5f);
    // Single precision matters here: 1280 times the stored share is about 1215.99998, which rounds
    // to 1216 as a float, but would truncate to 1215 if computed in double. A height of 720
    // likewise gives 684.
    area[2] = int32_t(float(width) * c_safeShare);
    area[3] = int32_t(float(height) * c_safeShare);
}
