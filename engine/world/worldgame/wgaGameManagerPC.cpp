// wgaGameManagerPC.cpp
#include "engine/world/worldgame/wgaGameManagerPC.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvMemory.h"
#include "engine/appli/appPluginLibrary.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/world/worldcore/wcoClock.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "game/gamecore/gcoGameInterface.h"

#include <new>

namespace Tarvel
{
// Finds, opens and closes the gameplay library and passes the engine's frame phases and events to
// the game interface that the library returns. The stored configuration and choice select a file
// name, loadGameServerDLL opens it and calls its init function, and the resulting m_gameInterface
// is what the forwarders drive. Two pointers carry the state: m_module says a library is held,
// m_gameInterface says a game can be called, and the first may be set without the second. Ending
// the game comes before unloading, because both exports are looked up in the module that is still
// held.
wgaGameManagerPC* wgaGameManagerPC::s_instance = nullptr;

namespace
{
constexpr const char* c_allocationSource = "world\\worldgame\\wgaGameManagerPC";

// Module names by choice (game, server) and configuration (debug,
// debug-optimised, profile, release).
constexpr const char* c_dllNames[2][4] = {
    {"GameD.dll", "GameDO.dll", "GameP.dll", "Game.dll"},
    {"GameServerD.dll", "GameServerDO.dll", "GameServerP.dll", "GameServer.dll"},
};
constexpr const char* c_clientDllNames[4] = {"GameClientD.dll", "GameClientDO.dll", "GameClientP.dll",
                                             "GameClient.dll"};

// Configurations outside debug..profile count as release.
int32_t configurationIndex(int32_t configuration)
{
    // The result always indexes the name tables within their four entries: 1 stays 1, while -1 or
    // 7 becomes 3, the release name.
    return configuration >= WGA_DLL_CONFIGURATION_DEBUG && configuration <= WGA_DLL_CONFIGURATION_PROFILE
               ? configuration
               : WGA_DLL_CONFIGURATION_RELEASE;
}

// The game's view of the frame-time record, on the caller's stack.
wcoClockState frameState(const wcoClock* frame)
{
    // With a null frame the game receives this default-constructed record instead of a null
    // reference.
    wcoClockState state;
    if (frame != nullptr)
        frame->getState(state);
    return state;
}
} // namespace

wgaGameManagerPC::wgaGameManagerPC() = default;

wgaGameManagerPC::~wgaGameManagerPC()
{
    if (m_module != nullptr)
    {
        // The order matters: unloading clears m_module, and destroyGameServerDLL returns at once
        // without it, so the game would never be ended.
        destroyGameServerDLL();
        unloadGameServerDLL();
    }
    // An object built outside s_create must not clear the registered instance when it dies.
    if (s_instance == this)
        s_instance = nullptr;
}

wgaGameManagerPC* wgaGameManagerPC::s_create()
{
    if (s_instance != nullptr)
        return s_instance;
    void* memory = CommonCore::memoryAlloc(sizeof(wgaGameManagerPC), c_allocationSource, __LINE__, nullptr);
    if (memory == nullptr)
        return nullptr;
    // The object is built in engine heap memory, so it must end through s_destroy, which pairs the
    // destructor call with memoryFree; a plain delete would use the wrong allocator.
    s_instance = new (memory) wgaGameManagerPC();
    return s_instance;
}

void wgaGameManagerPC::s_destroy()
{
    wgaGameManagerPC* manager = s_instance;
    if (manager == nullptr)
        return;
    manager->~wgaGameManagerPC();
    CommonCore::memoryFree(manager, c_allocationSource, __LINE__);
    s_instance = nullptr;
}

const char* wgaGameManagerPC::getGameClientDLLName() const
{
    return c_clientDllNames[configurationIndex(m_dllConfiguration)];
}

const char* wgaGameManagerPC::s_getDLLName(int32_t configuration, int32_t choice)
{
    // An unknown choice opens the release game library.
    if (choice != WGA_DLL_CHOICE_GAME && choice != WGA_DLL_CHOICE_SERVER)
        return c_dllNames[WGA_DLL_CHOICE_GAME][WGA_DLL_CONFIGURATION_RELEASE];
    return c_dllNames[choice][configurationIndex(configuration)];
}

void* wgaGameManagerPC::s_loadDLL(int32_t configuration, int32_t choice)
{
    return appLoadPluginLibrary(s_getDLLName(configuration, choice));
}

void wgaGameManagerPC::loadGameServerDLL()
{
    if (m_module != nullptr)
        return;
    // A failed load leaves m_module null, so a later call tries again, perhaps after a change of
    // configuration.
    m_module = s_loadDLL(m_dllConfiguration, m_dllChoice);
    if (m_module == nullptr)
        return;
    // A library without ginInit stays held (it was loaded) but gives no game.
    if (auto init = reinterpret_cast<gcoGinInitFunction>(appGetPluginSymbol(m_module, GCO_GIN_INIT)))
        m_gameInterface = init(m_engineInterface, &m_gameData);
    TV_LOG_MSG("Gameplay library %s loaded: %s", getGameServerDLLName(),
               m_gameInterface != nullptr ? "game ready" : "no game");
}

void wgaGameManagerPC::unloadGameServerDLL()
{
    if (m_module == nullptr)
        return;
    // Cleared before the library closes, so a forwarder called from here on does nothing instead
    // of reaching a game whose code is going away.
    m_gameInterface = nullptr;
    if (auto close = reinterpret_cast<gcoGinCloseFunction>(appGetPluginSymbol(m_module, GCO_GIN_CLOSE)))
        close();
    appReleasePluginLibrary(m_module);
    m_module = nullptr;
}

void wgaGameManagerPC::destroyGameServerDLL()
{
    // An interface set through setGameInterface has no module behind it, so it passes through here
    // untouched.
    if (m_module == nullptr)
        return;
    if (auto destroy = reinterpret_cast<gcoGinDestroyFunction>(appGetPluginSymbol(m_module, GCO_GIN_DESTROY)))
    {
        destroy();
        // The game interface was the library's game, which is gone now.
        m_gameInterface = nullptr;
    }
}

// ---- Forwarders ------------------------------------------------------------------------

// The game gets the frame's state record; a level-scoped operation runs with
// level as the current game context.
template <typename Call>
void wgaGameManagerPC::forward(bool levelScope, wgaLevel* level, const wcoClock* frame, Call call)
{
    // The one null check for the calls made through forward: their lambdas use m_gameInterface
    // unchecked and rely on it.
    if (m_gameInterface == nullptr)
        return;
    const wcoClockState state = frameState(frame);
    if (!levelScope)
    {
        call(state);
        return;
    }
    // The context is a local object, so it covers the call and ends when this function returns.
    wgaGameContextBase context(level, true);
    call(state);
}

void wgaGameManagerPC::gameFrameOperation0(wgaLevel* level, wcoClock* frame)
{
    forward(true, level, frame, [this](const wcoClockState& state) { m_gameInterface->frameOperation0(state); });
}

void wgaGameManagerPC::gameFrameOperation1(wgaLevel* level, wcoClock* frame)
{
    forward(true, level, frame, [this](const wcoClockState& state) { m_gameInterface->frameOperation1(state); });
}

void wgaGameManagerPC::gameFrameOperation2(wcoClock* frame)
{
    forward(false, nullptr, frame, [this](const wcoClockState& state) { m_gameInterface->frameOperation2(state); });
}

void wgaGameManagerPC::gameFrameOperation3(wgaLevel* level, wcoClock* frame)
{
    forward(true, level, frame,
            [this, level](const wcoClockState& state) { m_gameInterface->frameOperation3(level, state); });
}

void wgaGameManagerPC::gameFrameOperation4(wgaLevel* level, wcoClock* frame)
{
    forward(true, level, frame,
            [this, level](const wcoClockState& state) { m_gameInterface->frameOperation4(level, state); });
}

void wgaGameManagerPC::gameFrameOperation8(uint32_t first, wcoClock* frame, uint32_t third)
{
    // The two plain numbers travel in the capture, because forward hands its callable nothing but
    // the state.
    forward(false, nullptr, frame,
            [this, first, third](const wcoClockState& state)
            { m_gameInterface->frameOperation8(first, state, third); });
}

void wgaGameManagerPC::gameFrameOperation9(wgaLevel* level, wcoClock* frame)
{
    forward(true, level, frame,
            [this, level](const wcoClockState& state) { m_gameInterface->frameOperation9(level, state); });
}

void wgaGameManagerPC::gameFrameOperation10(wcoClock* frame)
{
    forward(false, nullptr, frame, [this](const wcoClockState& state) { m_gameInterface->frameOperation10(state); });
}

void wgaGameManagerPC::computeLookAt(wgaLevel* level, const wcoClock& frame, const apiObjectHandle& object)
{
    if (m_gameInterface == nullptr)
        return;
    m_gameInterface->computeLookAt(level, frameState(&frame), object);
}

void wgaGameManagerPC::startGameSessionEvents()
{
    if (m_gameInterface == nullptr)
        return;
    // Asked before the session starts, so the answer is the one the game gave before
    // startGameSession ran.
    const bool announced = m_gameInterface->hasAnnouncedGameSession();
    m_gameInterface->startGameSession();
    // Read after the start, so a level that startGameSession makes current is counted; 0 means
    // there is none.
    const uint32_t levelId = wgaLevelManager::s_getCurrentLevelId();
    if (announced || levelId == 0)
        return;
    wgaGameContextBase context(levelId, true);
    tviEvent event;
    event.category = WGA_EVENT_CATEGORY_GAME;
    event.id = WGA_EVENT_GAME_SESSION_STARTED;
    // The event goes out by one route only, through the engine interface when there is one and
    // directly to the listeners otherwise.
    if (m_engineInterface != nullptr)
        m_engineInterface->broadcastEvent(event);
    else
        wgaEngineEventListener::s_broadcast(event);
}

void wgaGameManagerPC::onEngineEvent(const tviEvent& event)
{
    if (m_gameInterface == nullptr)
        return;
    // The game gets its own copy: a listener may change the broadcast record.
    const tviEvent copy = event;
    m_gameInterface->onEngineEvent(0, copy);
}

} // namespace Tarvel
