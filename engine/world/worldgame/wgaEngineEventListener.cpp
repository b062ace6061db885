// wgaEngineEventListener.cpp
#include "engine/world/worldgame/wgaEngineEventListener.h"

namespace Tarvel
{
wgaEngineEventListener* wgaEngineEventListener::s_first = nullptr;

wgaEngineEventListener::wgaEngineEventListener() : m_next(s_first) { s_first = this; }

wgaEngineEventListener::~wgaEngineEventListener()
{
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
    // The next link is read before the call so that a listener may destroy
    // itself while it receives the event.
    for (wgaEngineEventListener* listener = s_first; listener != nullptr;)
    {
        wgaEngineEventListener* next = listener->m_next;
        listener->receiveEvent(event);
        listener = next;
    }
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
