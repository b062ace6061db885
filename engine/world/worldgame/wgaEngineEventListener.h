// wgaEngineEventListener.h
// The engine's broadcast channel. Managers and per-level services derive
// from wgaEngineEventListener, which links each object into one process-wide
// list when it is built; s_broadcast hands an event record to every listener
// in list order, newest first, on the sender's thread. Levels announce their
// life (category 2), the application, the GUI and input their changes
// (category 3), data libraries their reloads (category 4).
// Listeners may join and leave on any thread while another broadcasts (a
// level's services come and go on its operation thread): a short lock
// guards the list and each step of a walk, never a handler. A listener whose
// destructor has run is never called again; its destructor waits until
// broadcasts on other threads have left its handler.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

namespace Tarvel
{
// Categories and ids of the events the application sends.
constexpr int32_t WGA_EVENT_CATEGORY_LEVEL = 2; // ids 0 to 13: see wgaLevel.h
constexpr int32_t WGA_EVENT_CATEGORY_APPLICATION = 3;
constexpr int32_t WGA_EVENT_MANAGERS_CREATED = 0;
constexpr int32_t WGA_EVENT_APPLICATION_EXIT = 1;
constexpr int32_t WGA_EVENT_OBJECT_REMOVED = 3;      // subject: the object's name, data: the object
constexpr int32_t WGA_EVENT_OBJECT_RENAMED = 4;      // subject: the new name, data: the object
constexpr int32_t WGA_EVENT_WINDOW_SIZE_CHANGED = 7; // subject: the size record
constexpr int32_t WGA_EVENT_VISIBILITY_CHANGED = 8;  // subject: the foreground flag (bool*)
constexpr int32_t WGA_EVENT_CONTROLLER_FAMILY_CHANGED = 12;
constexpr int32_t WGA_EVENT_INPUT_LANGUAGE_CHANGED = 13;
constexpr int32_t WGA_EVENT_TEXT_LANGUAGE_CHANGED = 16;   // value: language index
constexpr int32_t WGA_EVENT_VOICE_LANGUAGE_CHANGED = 17;  // value: language index
constexpr int32_t WGA_EVENT_CATEGORY_LIBRARY = 4;         // 0 before, 1 after a reload; subject: the file name
constexpr int32_t WGA_EVENT_CATEGORY_GRAPHIC_OPTIONS = 7; // ids 0..9

// The record every listener receives: owned by the sender, valid only during
// the broadcast. Exchanged with the gameplay library, so its layout is fixed;
// fields an event does not use are zero.
struct tviEvent
{
    int32_t category = 0;
    int32_t id = 0;          // meaning within the category
    void* subject = nullptr; // first payload (a level, a name, a size record...)
    int32_t value = 0;
    void* data = nullptr; // second payload
};

class TV_EXPORT wgaEngineEventListener
{
public:
    // Links the listener at the head of the global list.
    wgaEngineEventListener();
    // Unlinks it, moves every broadcast that was about to call it on to its
    // successor, then waits until no other thread is inside its handler.
    virtual ~wgaEngineEventListener();
    wgaEngineEventListener(const wgaEngineEventListener&) = delete;
    wgaEngineEventListener& operator=(const wgaEngineEventListener&) = delete;

    // The handler; the default does nothing. Runs on the sender's thread.
    virtual void onEngineEvent(const tviEvent& event);

    // Links listener at the head unless it is linked already.
    static void s_register(wgaEngineEventListener* listener);
    // Unlinks listener when it is linked (a broadcast that was about to call
    // it moves on to its successor), then waits until no other thread is
    // inside its handler. A class whose handler reads its own members calls
    // it first in its destructor, before those members go.
    static void s_unregister(wgaEngineEventListener* listener);
    // Unlinks listener (nothing when it is not linked) and links it again
    // just before other: at the head when other is the head, at the end for
    // a null other; when other is not linked the listener stays unlinked.
    static void s_moveBefore(wgaEngineEventListener* listener, wgaEngineEventListener* other);
    // Calls onEngineEvent of every listener in list order with event.
    static void s_broadcast(const tviEvent& event);
    // Shorthand for a record with the given fields.
    static void s_broadcast(int32_t category, int32_t id, void* subject = nullptr, int32_t value = 0,
                            void* data = nullptr);
    // Listeners linked now (diagnostics and tests).
    static uint32_t s_getListenerCount();

protected:
    // For listeners built on a thread other than the broadcasting ones (a
    // level's services, on its operation thread): a listener linked by this
    // base's constructor could be called while its own constructor still
    // runs, so such a class joins the list itself, with s_register at the end
    // of its constructor, once it can be called.
    enum eRegisterLater
    {
        REGISTER_LATER
    };
    explicit wgaEngineEventListener(eRegisterLater) {}

private:
    friend struct wgaEngineEventListenerAccess;

    wgaEngineEventListener* m_next = nullptr;
};

} // namespace Tarvel
