// plWindow.h
// Windows and the message queue of the Win32 stand-in. There is no desktop:
// a window is a record (class, procedure, style, rectangle, shown state) and
// messages go through one process-wide queue that the engine's main loop
// peeks, takes and dispatches like the Win32 one. Sent messages call the
// window procedure at once.
//
// Headless runs end by themselves: once the application has counted a set
// number of frames (plCountHeadlessFrame), or when SIGINT or SIGTERM arrives
// while a window exists, WM_CLOSE is posted to every window, as a user
// closing the window would. The number comes from plSetHeadlessFrameLimit or,
// when none was set, from the environment variable "OMBRAL_HEADLESS_FRAMES"
// read when the first window is created.
#pragma once

#include <cstdint>
#include <string>

namespace Platform
{
struct plWindowObject;
using plWindowHandle = plWindowObject*;

// Window procedure: answers the message's result.
using plWindowProc = intptr_t (*)(plWindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Messages, with their Win32 numbers (the engine compares them by value).
enum : uint32_t
{
    plWmDestroy = 0x0002,
    plWmMove = 0x0003,
    plWmSize = 0x0005,
    plWmSetFocus = 0x0007,
    plWmKillFocus = 0x0008,
    plWmClose = 0x0010,
    plWmQuit = 0x0012,
    plWmGetMinMaxInfo = 0x0024,
    plWmInputLangChange = 0x0051,
    plWmChar = 0x0102,
    plWmSysKeyUp = 0x0105,
    plWmDeviceChange = 0x0219,
};

// Window styles.
enum : uint32_t
{
    plWsPopup = 0x80000000u,
    plWsChild = 0x40000000u,
    plWsVisible = 0x10000000u,
    plWsClipSiblings = 0x04000000u,
    plWsClipChildren = 0x02000000u,
    plWsOverlappedWindow = 0x00CF0000u, // caption, system menu, sizing frame, boxes
    plWsCaption = 0x00C00000u,
};

// Position that lets the system choose.
inline constexpr int32_t plCwUseDefault = int32_t(0x80000000u);

// plShowWindow commands.
enum : int32_t
{
    plSwHide = 0,
    plSwShowNormal = 1,
    plSwShowMinimized = 2,
    plSwShowMaximized = 3,
};

// Virtual keys the engine's window procedure looks at.
enum : uint32_t
{
    plVkMenu = 0x12,
    plVkF10 = 0x79,
};

// Device-change events.
enum : uint32_t
{
    plDbtDeviceArrival = 0x8000,
    plDbtDeviceRemoveComplete = 0x8004,
};

struct plRect
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct plMessage
{
    plWindowHandle window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// The maximum tracking size of WM_GETMINMAXINFO (lParam points at it).
struct plMinMaxInfo
{
    int32_t maxTrackWidth;
    int32_t maxTrackHeight;
};

// ---- Classes and windows ------------------------------------------------
// False when the name is null or already registered.
bool plRegisterClass(const char16_t* name, plWindowProc procedure, uint32_t style);
// False when no such class is registered.
bool plUnregisterClass(const char16_t* name);
bool plIsClassRegistered(const char16_t* name);

// Null when the class is not registered. The rectangle is the window's outer
// rectangle; plCwUseDefault positions become 0.
plWindowHandle plCreateWindow(const char16_t* className, const char16_t* title, uint32_t style, int32_t x, int32_t y,
                              int32_t width, int32_t height, plWindowHandle parent);
// Sends WM_DESTROY to the window's procedure, then frees the window and
// drops its queued messages. False for an unknown handle or a window whose
// destruction is already under way (WM_DESTROY is sent once).
bool plDestroyWindow(plWindowHandle window);
bool plIsWindow(plWindowHandle window);
// Windows alive now.
uint32_t plGetWindowCount();

// The system's handling of a message: WM_CLOSE destroys the window,
// WM_SYSKEYUP of Alt or F10 would open the system menu (counted, see
// plGetSystemMenuOpenCount); everything else answers 0.
intptr_t plDefWindowProc(plWindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Times the default handling opened the system menu.
uint32_t plGetSystemMenuOpenCount();

// ---- Queue --------------------------------------------------------------
// Calls the procedure now and answers its result; 0 for an unknown window.
intptr_t plSendMessage(plWindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Appends to the queue; false for an unknown window.
bool plPostMessage(plWindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Appends WM_QUIT with the code (no window).
void plPostQuitMessage(int32_t exitCode);
// Copies the first queued message without taking it; false when the queue
// is empty (an idle pass, see the header's note).
bool plPeekMessage(plMessage* message);
// Takes the first queued message; 0 for WM_QUIT, 1 for any other, -1 when
// the queue is empty (a headless queue never blocks).
int32_t plGetMessage(plMessage* message);
// Nothing to translate without a keyboard; answers false.
bool plTranslateMessage(const plMessage* message);
// Calls the procedure of the message's window; 0 without one.
intptr_t plDispatchMessage(const plMessage* message);

// ---- Window state ---------------------------------------------------------
bool plShowWindow(plWindowHandle window, int32_t command);
bool plIsIconic(plWindowHandle window);
bool plIsWindowVisible(plWindowHandle window);
// Nothing to paint headless; false for an unknown window.
bool plUpdateWindow(plWindowHandle window);
// The last window created or shown, or null.
plWindowHandle plGetActiveWindow();
plWindowHandle plGetParent(plWindowHandle window);
// The title from 8-bit text, each byte one character (SetWindowTextA);
// false for an unknown window or a null text.
bool plSetWindowText(plWindowHandle window, const char* text);
// The title; empty for an unknown window.
std::u16string plGetWindowText(plWindowHandle window);
uint32_t plGetWindowStyle(plWindowHandle window);
// Answers the previous style.
uint32_t plSetWindowStyle(plWindowHandle window, uint32_t style);
bool plGetWindowRect(plWindowHandle window, plRect* rect);
// The window's outer rectangle when it is neither minimised nor maximised.
bool plGetWindowNormalRect(plWindowHandle window, plRect* rect);
// Moves and sizes the window; sends WM_SIZE with the new client size when it
// changed and WM_MOVE when the corner moved.
bool plSetWindowPos(plWindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height);
// Grows a client rectangle to the outer rectangle of a window of that style.
bool plAdjustWindowRect(plRect* rect, uint32_t style);
// The primary monitor's rectangle (1920 x 1080 at 0, 0 unless set).
plRect plGetPrimaryMonitorRect();
void plSetPrimaryMonitorSize(int32_t width, int32_t height);

// ---- Headless run -----------------------------------------------------------
// WM_CLOSE is posted to every window when the `frames`-th frame is counted;
// 0 never. Overrides the environment variable.
void plSetHeadlessFrameLimit(uint32_t frames);
uint32_t plGetHeadlessFrameLimit();
// One frame toward the limit. The application's main loop says which of its
// frames count (the engine counts those of the running game, not those of
// its splash screen), so a small limit cannot end a run before it started.
void plCountHeadlessFrame();
// Frames counted since the limit was last set.
uint32_t plGetHeadlessFrameCount();
// As SIGINT or SIGTERM do: the next pass of the loop posts WM_CLOSE.
void plRequestClose();
// Back to no windows, no classes, an empty queue and no limit (tests).
void plResetWindows();

} // namespace Platform
