// wgaEngineEventListener.cpp
#include "engine/world/worldgame/wgaEngineEventListener.h"

namespace Tarvel
{
wgaEngineEventListener* wgaEngineEventListener::s_first = nullptr;

namespace
{
// The listener a broadcast calls next, one record per broadcast in progress
// (a listener may broadcast in turn): a listener that goes away during a
// broadcast moves every cursor that points at it on to its successor, so a
// receiver may destroy itself or any other listener.
struct wgaBroadcastCursor
{
    wgaEngineEventListener* m_next;
    wgaBroadcastCursor* m_outer;
};
wgaBroadcastCursor* s_cursors = nullptr;
} // namespace

wgaEngineEventListener::wgaEngineEventListener() : m_next(s_first) { s_first = this; }

wgaEngineEventListener::~wgaEngineEventListener()
{
    for (wgaBroadcastCursor* cursor = s_cursors; cursor != nullptr; cursor = cursor->m_outer)
        if (cursor->m_next == this)
            cursor->m_next = m_next;
    for (wgaEngineEventListener** link = &s_first; *link != nullptr; link = &(*link)->m_next)
    {
        if (*link == this)
        {
            *link = m_next;
            break;
        }
    }
}

void wgaEngineEventListener::s_broadcast(const wgaEngineEvent& event)
{
    wgaBroadcastCursor cursor{s_first, s_cursors};
    s_cursors = &cursor;
    while (wgaEngineEventListener* listener = cursor.m_next)
    {
        cursor.m_next = listener->m_next;
        listener->receiveEvent(event);
    }
    s_cursors = cursor.m_outer;
}

void wgaEngineEventListener::s_broadcast(int32_t category, int32_t id, void* payload, int32_t value, int64_t value64)
{
    wgaEngineEvent event;
    event.m_category = category;
    event.m_id = id;
    event.m_payload = payload;
    event.m_value = value;
    event.m_value64 = value64;
    s_broadcast(event);
}

} // namespace Tarvel
