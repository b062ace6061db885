// appTarvelInterface.h
// The engine service interface: the one object through which the gameplay
// library reaches the engine. ginInit receives it; the library only calls its
// virtual operations, so this header, compiled on both sides of the library
// boundary, fixes their order. Add operations at the end only.
// The object is created by tviInitEngine together with the application
// object and destroyed exactly once, by whichever of ExitApplication and
// tviTerminateEngine comes first (s_destroy). Main thread, except that the
// gameplay library may call it from the start-up thread while it loads.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

class PSampleApplication;

namespace Tarvel
{
class gcoGameInterface;
class wgaLevel;
struct tviEvent;

class TV_EXPORT appTarvelInterface
{
public:
    // The object of application (kept, not owned; may be null).
    explicit appTarvelInterface(PSampleApplication* application);
    virtual ~appTarvelInterface();
    appTarvelInterface(const appTarvelInterface&) = delete;
    appTarvelInterface& operator=(const appTarvelInterface&) = delete;

    // ---- Root operations (the gameplay library's view) ------------------------
    // Calls every engine-event listener with event (this includes the game
    // manager, which hands the event to the game).
    virtual void broadcastEvent(const tviEvent& event);
    // The game interface the game manager holds, or null.
    virtual gcoGameInterface* getGameInterface();
    // Resolve the level triggers synchronously in the next frame.
    virtual void requestSynchronousTriggers();
    // The flag copied into the frame-time record at each frame's start.
    virtual void setFrameRequest(bool request);
    // The level of the calling thread's game context, or null.
    virtual wgaLevel* getContextLevel();

    // The calling thread's game-context slot: null, or the address of the
    // level member of the context that entered it. Any thread.
    void setThreadContext(wgaLevel** slot);
    wgaLevel** getThreadContext() const;

    PSampleApplication* getApplication() const { return m_application; }

    // ---- The process's instance -----------------------------------------------
    // The instance, or null.
    static appTarvelInterface* s_getInstance() { return s_instance; }
    // Creates the instance for application; an existing one is kept and
    // returned.
    static appTarvelInterface* s_create(PSampleApplication* application);
    // Destroys the instance; does nothing when there is none, so the two
    // shut-down paths that end it may both call it.
    static void s_destroy();

private:
    PSampleApplication* m_application;
    static appTarvelInterface* s_instance;
};

} // namespace Tarvel

// The engine's entry: makes the engine heap exist, creates the application
// object when application is null (the engine then owns it) and the engine
// service interface. hostWindow is the editor's window, or null when the
// engine opens its own. argc and argv are kept for the caller's use; the
// command line reaches InitApplication through the main routine. Returns the
// engine service interface; a second call returns the existing one.
extern "C" TV_EXPORT Tarvel::appTarvelInterface* tviInitEngine(PSampleApplication* application, void* hostWindow,
                                                               int32_t argc, char** argv);
// Ends what tviInitEngine began: the application object it created (before
// the interface), then the interface unless ExitApplication already ended it.
// Safe to call twice, or without tviInitEngine.
extern "C" TV_EXPORT void tviTerminateEngine();
// The engine service interface, or null.
extern "C" TV_EXPORT Tarvel::appTarvelInterface* tviGetTarvelInterface();
