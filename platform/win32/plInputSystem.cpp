/*
 * Answers system queries from a few process-wide variables: sticky-keys flags, a remote-session
 * flag and a cursor position. Setters change what later queries return, and plResetInputSystem
 * restores the starting values. Client-area queries share clientRect, which works from the
 * window's current outer rectangle and style on each call.
 */
#include "platform/win32/plInputSystem.h"

namespace Platform
{
namespace
{
uint32_t s_stickyKeysFlags = plStickyKeysDefaultFlags;
uint32_t s_stickyKeysWrites = 0;
bool s_remoteSession = false;
plPoint s_cursor{0, 0};

// The client rectangle of window in screen coordinates.
bool clientRect(plWindowHandle window, plRect& client)
{
    plRect outer{};
    if (!plGetWindowRect(window, &outer))
        return false;
    // Adjusting an empty rectangle leaves just the border offsets, which are then taken off the
    // outer edges: frame {-8, -31, 8, 8} and outer {100, 100, 500, 400} give client {108, 131,
    // 492, 392}.
    plRect frame{0, 0, 0, 0};
    plAdjustWindowRect(&frame, plGetWindowStyle(window));
    client = {outer.left - frame.left, outer.top - frame.top, outer.right - frame.right, outer.bottom - frame.bottom};
    return true;
}
} // namespace

bool plSystemParametersInfo(uint32_t action, uint32_t param, void* data, uint32_t)
{
    if (data == nullptr || param != sizeof(plStickyKeys))
        return false;
    plStickyKeys* keys = static_cast<plStickyKeys*>(data);
    // The size must be filled in by the caller even for a get.
    if (keys->size != sizeof(plStickyKeys))
        return false;
    switch (action)
    {
    case plSpiGetStickyKeys:
        keys->flags = s_stickyKeysFlags;
        return true;
    case plSpiSetStickyKeys:
        s_stickyKeysFlags = keys->flags;
        // Counts each accepted set, even one that leaves the flags unchanged.
        ++s_stickyKeysWrites;
        return true;
    default:
        return false;
    }
}

uint32_t plGetStickyKeysWriteCount() { return s_stickyKeysWrites; }

int32_t plGetSystemMetrics(int32_t index) { return index == plSmRemoteSession && s_remoteSession ? 1 : 0; }

void plSetRemoteSession(bool remote) { s_remoteSession = remote; }

bool plGetCursorPos(plPoint* point)
{
    if (point == nullptr)
        return false;
    *point = s_cursor;
    return true;
}

void plSetCursorPos(int32_t x, int32_t y) { s_cursor = {x, y}; }

bool plScreenToClient(plWindowHandle window, plPoint* point)
{
    plRect client{};
    if (point == nullptr || !clientRect(window, client))
        return false;
    // Reached only once both checks pass, so a failed call leaves the point untouched.
    point->x -= client.left;
    point->y -= client.top;
    return true;
}

bool plGetClientRect(plWindowHandle window, plRect* rect)
{
    plRect client{};
    if (rect == nullptr || !clientRect(window, client))
        return false;
    *rect = {0, 0, client.right - client.left, client.bottom - client.top};
    return true;
}

void plResetInputSystem()
{
    s_stickyKeysFlags = plStickyKeysDefaultFlags;
    s_stickyKeysWrites = 0;
    s_remoteSession = false;
    s_cursor = {0, 0};
}

} // namespace Platform
