// wgaGameManagerPC.h
// The engine's owner of the gameplay library. It picks the library's file
// from a build configuration and a library choice, opens it (by absolute
// path next to the engine), hands the engine service interface to its
// ginInit and keeps the game interface that comes back. Its forwarders run
// the game's per-frame phases for the frame sequence and it hands every
// engine event to the game. Without a gameplay library (none found, or none
// giving a game interface) every forwarder does nothing, so the engine runs
// on its own. One instance per process (s_create / s_destroy); main thread,
// except that the start-up thread configures and loads it while the main
// thread shows the splash screen and leaves it alone.
#pragma once

#include "common/commoncore/apiObjectHandle.h"
#include "common/commoncore/tvExport.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"

#include <cstdint>

namespace Tarvel
{
class appTarvelInterface;
class gcoGameInterface;
class wcoClock;
class wgaLevel;

// Which gameplay library to open. Other values open the release game
// library.
enum wgaEDllChoice : int32_t
{
    WGA_DLL_CHOICE_GAME = 0,
    WGA_DLL_CHOICE_SERVER = 1,
};

// The gameplay library's build. Values outside 0..2 count as release.
enum wgaEDLLConfiguration : int32_t
{
    WGA_DLL_CONFIGURATION_DEBUG = 0,
    WGA_DLL_CONFIGURATION_DEBUG_OPTIMISED = 1,
    WGA_DLL_CONFIGURATION_PROFILE = 2,
    WGA_DLL_CONFIGURATION_RELEASE = 3,
};

// What the engine asks of whichever game manager the platform has.
class TV_EXPORT wgaGameManager : public wgaEngineEventListener
{
public:
    // The engine service interface handed to the gameplay library.
    virtual void setEngineInterface(appTarvelInterface* engineInterface) = 0;
};

class TV_EXPORT wgaGameManagerPC : public wgaGameManager
{
public:
    static constexpr wgaEDLLConfiguration c_defaultConfiguration = WGA_DLL_CONFIGURATION_RELEASE;
    static constexpr wgaEDllChoice c_defaultChoice = WGA_DLL_CHOICE_GAME;

    wgaGameManagerPC();
    // Ends the gameplay library when one is held: ginDestroy, then ginClose;
    // the library's code stays mapped.
    ~wgaGameManagerPC() override;

    // ---- The instance -----------------------------------------------------------
    static wgaGameManagerPC* s_getInstance() { return s_instance; }
    // Creates the instance on the engine heap; an existing one is returned.
    // Null when no memory.
    static wgaGameManagerPC* s_create();
    // Destroys the instance; nothing when there is none.
    static void s_destroy();

    // ---- Library choice ---------------------------------------------------------
    void changeDLLConfiguration(int32_t configuration) { m_dllConfiguration = configuration; }
    void changeDLLConfiguration(int32_t configuration, int32_t choice)
    {
        m_dllConfiguration = configuration;
        m_dllChoice = choice;
    }
    int32_t getDLLConfig() const { return m_dllConfiguration; }
    int32_t getDLLChoice() const { return m_dllChoice; }
    // The module name of the stored choice and configuration.
    const char* getGameServerDLLName() const { return s_getDLLName(m_dllConfiguration, m_dllChoice); }
    // The client library's name for the stored configuration; never opened.
    const char* getGameClientDLLName() const;
    // "Game.dll", "GameServerDO.dll"... for a configuration and a choice.
    static const char* s_getDLLName(int32_t configuration, int32_t choice);
    // Opens that library; its handle, or null.
    static void* s_loadDLL(int32_t configuration, int32_t choice);

    // ---- Library lifetime ---------------------------------------------------------
    void setEngineInterface(appTarvelInterface* engineInterface) override { m_engineInterface = engineInterface; }
    appTarvelInterface* getEngineInterface() const { return m_engineInterface; }
    // Opens the library of the stored choice and configuration unless one is
    // held, then gives the game interface its ginInit returns (when it
    // exports one). A library that cannot be opened leaves the engine
    // without a game.
    void loadGameServerDLL();
    // Forgets the game interface, calls ginClose and releases the library;
    // a later loadGameServerDLL may open it again.
    void unloadGameServerDLL();
    // Calls ginDestroy, which ends the game: the game interface is forgotten,
    // the library stays held.
    void destroyGameServerDLL();
    bool isServerDLLLoaded() const { return m_module != nullptr; }
    bool isClientDLLLoaded() const { return false; }
    gcoGameInterface* getGameInterface() const { return m_gameInterface; }
    // A game interface that did not come from a library (tests): the
    // forwarders drive it; nothing is closed or destroyed for it.
    void setGameInterface(gcoGameInterface* game) { m_gameInterface = game; }
    // What the gameplay library's ginInit was handed to fill or adopt.
    void* getGameData() const { return m_gameData; }

    // ---- Game forwarders ------------------------------------------------------------
    // Each does nothing without a game interface. The frame-time record is
    // handed over as its state record; those taking a level make it the
    // current game context around the call.
    void gameFrameOperation0(wgaLevel* level, wcoClock* frame);
    void gameFrameOperation1(wgaLevel* level, wcoClock* frame);
    void gameFrameOperation2(wcoClock* frame);
    void gameFrameOperation3(wgaLevel* level, wcoClock* frame);
    void gameFrameOperation4(wgaLevel* level, wcoClock* frame);
    // Called by the animation system.
    void gameFrameOperation8(uint32_t first, wcoClock* frame, uint32_t third);
    void gameFrameOperation9(wgaLevel* level, wcoClock* frame);
    void gameFrameOperation10(wcoClock* frame);
    // The look-at of object for the frame, through the game interface;
    // nothing while no gameplay library is loaded. Any thread.
    void computeLookAt(wgaLevel* level, const wcoClock& frame, const apiObjectHandle& object);
    // The game session begins: asks the game whether it announced the start
    // itself, starts the session, and otherwise announces it (event 6/5 to
    // every listener) when there is a current level.
    void startGameSessionEvents();

    // Hands a copy of event to the game.
    void onEngineEvent(const tviEvent& event) override;

private:
    template <typename Call>
    void forward(bool levelScope, wgaLevel* level, const wcoClock* frame, Call call);

    appTarvelInterface* m_engineInterface = nullptr;
    gcoGameInterface* m_gameInterface = nullptr;
    void* m_gameData = nullptr;
    void* m_module = nullptr;
    int32_t m_dllChoice = c_defaultChoice;
    int32_t m_dllConfiguration = c_defaultConfiguration;

    static wgaGameManagerPC* s_instance;
};

// The game-session event the game manager sends when the game does not.
constexpr int32_t WGA_EVENT_CATEGORY_GAME = 6;
constexpr int32_t WGA_EVENT_GAME_SESSION_STARTED = 5;

} // namespace Tarvel
