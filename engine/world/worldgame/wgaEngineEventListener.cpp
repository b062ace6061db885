// wgaEngineEventListener.cpp
#include "engine/world/worldgame/wgaEngineEventListener.h"

#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/os/PSSGSpinLock.h"

#include <atomic>
#include <thread>

namespace Tarvel
{
namespace
{
// One record per broadcast in progress, on the broadcasting thread's stack
// (a handler may broadcast in turn): the listener being called and the one
// to call next. All of them, the list and every link are changed under
// s_lock only.
struct wgaBroadcastCursor
{
    wgaEngineEventListener* m_current;
    wgaEngineEventListener* m_next;
    uint32_t m_threadId;
    wgaBroadcastCursor* m_nextCursor;
};

std::atomic<int32_t> s_lock{0};
wgaEngineEventListener* s_first = nullptr;
wgaBroadcastCursor* s_cursors = nullptr;

class ListLock
{
public:
    ListLock() { PSSG::spinLock(s_lock); }
    ~ListLock() { PSSG::spinUnlock(s_lock); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
};
} // namespace

// The list walks below run under ListLock; the class reaches its own links
// through these.
struct wgaEngineEventListenerAccess
{
    static wgaEngineEventListener*& next(wgaEngineEventListener* listener) { return listener->m_next; }

    static bool isLinked(const wgaEngineEventListener* listener)
    {
        for (const wgaEngineEventListener* walk = s_first; walk != nullptr; walk = walk->m_next)
            if (walk == listener)
                return true;
        return false;
    }

    static void linkAtHead(wgaEngineEventListener* listener)
    {
        listener->m_next = s_first;
        s_first = listener;
    }

    // True when listener was linked.
    static bool unlink(wgaEngineEventListener* listener)
    {
        for (wgaEngineEventListener** link = &s_first; *link != nullptr; link = &(*link)->m_next)
        {
            if (*link == listener)
            {
                // A walk that would call it next calls its successor instead.
                for (wgaBroadcastCursor* cursor = s_cursors; cursor != nullptr; cursor = cursor->m_nextCursor)
                    if (cursor->m_next == listener)
                        cursor->m_next = listener->m_next;
                *link = listener->m_next;
                listener->m_next = nullptr;
                return true;
            }
        }
        return false;
    }

    // Whether a broadcast on another thread is inside listener's handler.
    static bool isCalledElsewhere(const wgaEngineEventListener* listener, uint32_t threadId)
    {
        for (const wgaBroadcastCursor* cursor = s_cursors; cursor != nullptr; cursor = cursor->m_nextCursor)
            if (cursor->m_current == listener && cursor->m_threadId != threadId)
                return true;
        return false;
    }
};

wgaEngineEventListener::wgaEngineEventListener()
{
    ListLock lock;
    wgaEngineEventListenerAccess::linkAtHead(this);
}

wgaEngineEventListener::~wgaEngineEventListener() { s_unregister(this); }

void wgaEngineEventListener::onEngineEvent(const tviEvent&) {}

void wgaEngineEventListener::s_register(wgaEngineEventListener* listener)
{
    if (listener == nullptr)
        return;
    ListLock lock;
    if (!wgaEngineEventListenerAccess::isLinked(listener))
        wgaEngineEventListenerAccess::linkAtHead(listener);
}

void wgaEngineEventListener::s_unregister(wgaEngineEventListener* listener)
{
    if (listener == nullptr)
        return;
    const uint32_t threadId = PSSG::PSSGOS::getCurrentThreadID();
    for (;;)
    {
        {
            ListLock lock;
            wgaEngineEventListenerAccess::unlink(listener);
            // A handler of this very thread may end its own listener: its
            // broadcast no longer touches it once the handler returns.
            if (!wgaEngineEventListenerAccess::isCalledElsewhere(listener, threadId))
                return;
        }
        std::this_thread::yield();
    }
}

void wgaEngineEventListener::s_moveBefore(wgaEngineEventListener* listener, wgaEngineEventListener* other)
{
    if (listener == nullptr || listener == other)
        return;
    ListLock lock;
    if (!wgaEngineEventListenerAccess::unlink(listener))
        return;
    if (other == s_first)
    {
        wgaEngineEventListenerAccess::linkAtHead(listener);
        return;
    }
    for (wgaEngineEventListener** link = &s_first;; link = &wgaEngineEventListenerAccess::next(*link))
    {
        // The end is reached for a null other, or for one that is not linked
        // (the listener then stays out).
        if (*link == nullptr)
        {
            if (other == nullptr)
                *link = listener;
            return;
        }
        if (*link == other)
        {
            wgaEngineEventListenerAccess::next(listener) = other;
            *link = listener;
            return;
        }
    }
}

void wgaEngineEventListener::s_broadcast(const tviEvent& event)
{
    wgaBroadcastCursor cursor{nullptr, nullptr, PSSG::PSSGOS::getCurrentThreadID(), nullptr};
    {
        ListLock lock;
        cursor.m_next = s_first;
        cursor.m_nextCursor = s_cursors;
        s_cursors = &cursor;
    }
    for (;;)
    {
        wgaEngineEventListener* listener = nullptr;
        {
            ListLock lock;
            listener = cursor.m_next;
            cursor.m_current = listener;
            if (listener != nullptr)
                cursor.m_next = listener->m_next;
            else
            {
                for (wgaBroadcastCursor** link = &s_cursors; *link != nullptr; link = &(*link)->m_nextCursor)
                {
                    if (*link == &cursor)
                    {
                        *link = cursor.m_nextCursor;
                        break;
                    }
                }
            }
        }
        if (listener == nullptr)
            return;
        listener->onEngineEvent(event);
    }
}

void wgaEngineEventListener::s_broadcast(int32_t category, int32_t id, void* subject, int32_t value, void* data)
{
    tviEvent event;
    event.category = category;
    event.id = id;
    event.subject = subject;
    event.value = value;
    event.data = data;
    s_broadcast(event);
}

uint32_t wgaEngineEventListener::s_getListenerCount()
{
    ListLock lock;
    uint32_t count = 0;
    for (const wgaEngineEventListener* walk = s_first; walk != nullptr; walk = walk->m_next)
        ++count;
    return count;
}

} // namespace Tarvel
