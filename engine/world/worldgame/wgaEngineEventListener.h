// wgaEngineEventListener.h
// Engine events: small records (category, id, payload) that the application
// frame broadcasts to whoever registered for them (window resizes, focus,
// language and graphics-option changes, exit). Listeners link themselves into
// one global list at construction and unlink at destruction; a broadcast
// calls them in list order, newest first. Main thread only: broadcasts are
// not reentrant with listener creation or destruction on other threads.
#pragma once

#include <cstdint>

namespace Tarvel
{
// Categories and ids the application frame sends.
constexpr int32_t WGA_EVENT_CATEGORY_APPLICATION = 3;
constexpr int32_t WGA_EVENT_MANAGERS_CREATED = 0;
constexpr int32_t WGA_EVENT_APPLICATION_EXIT = 1;
constexpr int32_t WGA_EVENT_WINDOW_SIZE_CHANGED = 7; // payload: int32_t[2] width, height
constexpr int32_t WGA_EVENT_VISIBILITY_CHANGED = 8;  // payload: the foreground flag (bool*)
constexpr int32_t WGA_EVENT_CONTROLLER_FAMILY_CHANGED = 12;
constexpr int32_t WGA_EVENT_INPUT_LANGUAGE_CHANGED = 13;
constexpr int32_t WGA_EVENT_TEXT_LANGUAGE_CHANGED = 16;   // value: language index
constexpr int32_t WGA_EVENT_VOICE_LANGUAGE_CHANGED = 17;  // value: language index
constexpr int32_t WGA_EVENT_CATEGORY_GRAPHIC_OPTIONS = 7; // ids 0..9

// The record every listener receives; layout exchanged with the gameplay
// library, so fixed-width fields only.
struct wgaEngineEvent
{
    int32_t m_category = 0;
    int32_t m_id = 0;
    void* m_payload = nullptr;
    int32_t m_value = 0;
    int64_t m_value64 = 0;
};

class wgaEngineEventListener
{
public:
    // Links the listener at the head of the global list.
    wgaEngineEventListener();
    // Unlinks it.
    virtual ~wgaEngineEventListener();
    wgaEngineEventListener(const wgaEngineEventListener&) = delete;
    wgaEngineEventListener& operator=(const wgaEngineEventListener&) = delete;

    virtual void receiveEvent(const wgaEngineEvent& event) = 0;

    // Calls receiveEvent of every registered listener in list order.
    static void s_broadcast(const wgaEngineEvent& event);
    // Shorthand for a record with the given fields.
    static void s_broadcast(int32_t category, int32_t id, void* payload = nullptr, int32_t value = 0,
                            int64_t value64 = 0);

private:
    wgaEngineEventListener* m_next = nullptr;
    static wgaEngineEventListener* s_first;
};

} // namespace Tarvel
