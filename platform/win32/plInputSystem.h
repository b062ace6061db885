// plInputSystem.h
// System-wide input settings and state of the Win32 stand-in: the StickyKeys
// accessibility settings (SystemParametersInfoA), the remote-session flag
// (GetSystemMetrics) and the cursor (GetCursorPos, ScreenToClient). The
// settings are one process-wide record, as Windows keeps them for the user
// session; tests steer and read them and put them back with
// plResetInputSystem. Main thread only.
#pragma once

#include "platform/win32/plWindow.h"

#include <cstdint>

namespace Platform
{
// STICKYKEYS: size of the record, then its flags.
struct plStickyKeys
{
    uint32_t size;
    uint32_t flags;
};

// StickyKeys flags with the Win32 values.
enum : uint32_t
{
    plSkfStickyKeysOn = 0x00000001,
    plSkfAvailable = 0x00000002,
    plSkfHotKeyActive = 0x00000004,
    plSkfConfirmHotKey = 0x00000008,
    plSkfHotKeySound = 0x00000010,
    plSkfIndicator = 0x00000020,
};

// The flags of a fresh user session: StickyKeys off, its hot key (Shift
// pressed five times) on with confirmation and sound.
inline constexpr uint32_t plStickyKeysDefaultFlags =
    plSkfAvailable | plSkfHotKeyActive | plSkfConfirmHotKey | plSkfHotKeySound | plSkfIndicator;

// Actions of plSystemParametersInfo.
enum : uint32_t
{
    plSpiGetStickyKeys = 0x003A,
    plSpiSetStickyKeys = 0x003B,
};

// Metrics of plGetSystemMetrics.
enum : int32_t
{
    plSmRemoteSession = 0x1000,
};

// SystemParametersInfoA for the StickyKeys actions: param is the record's
// size, data the record. False for another action, a null record or a size
// that is not the record's.
bool plSystemParametersInfo(uint32_t action, uint32_t param, void* data, uint32_t winIni);
// Times the StickyKeys settings were written (tests).
uint32_t plGetStickyKeysWriteCount();

// GetSystemMetrics: 1 or 0 for plSmRemoteSession; 0 for any other metric.
int32_t plGetSystemMetrics(int32_t index);
// Whether the process runs in a remote desktop session (tests).
void plSetRemoteSession(bool remote);

struct plPoint
{
    int32_t x;
    int32_t y;
};

// The cursor in screen coordinates.
bool plGetCursorPos(plPoint* point);
void plSetCursorPos(int32_t x, int32_t y);
// Screen to client coordinates of window (its outer rectangle less the frame
// of its style); false for an unknown window or a null point.
bool plScreenToClient(plWindowHandle window, plPoint* point);
// The client rectangle (origin 0, 0); false for an unknown window.
bool plGetClientRect(plWindowHandle window, plRect* rect);

// Default StickyKeys settings, no remote session, cursor at 0, 0 (tests).
void plResetInputSystem();

} // namespace Platform
