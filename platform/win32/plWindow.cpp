/*
 * Keeps window records and one first-in, first-out message queue in memory, and runs window
 * procedures without a real desktop. plCreateWindow copies a registered class's procedure into a
 * new record; posted messages wait in s_queue until a loop peeks, takes and dispatches them, while
 * sent ones call the procedure at once. Handles are plain pointers, looked up in s_windows before
 * they are followed. Signals, plRequestClose and the frame limit all end in plWmClose messages,
 * which the default procedure turns into plDestroyWindow. Shared state is read and changed under
 * s_lock, apart from the atomic close flag.
 */
#include "platform/win32/plWindow.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

struct Platform::plWindowObject
{
    std::u16string m_className;
    std::u16string m_title;
    // Copied from the class at creation, so the window still works after its class is
    // unregistered. plRegisterClass refuses null, hence no check before the call in
    // plDestroyWindow.
    plWindowProc m_procedure = nullptr;
    uint32_t m_style = 0;
    plRect m_rect{};
    plRect m_normalRect{};
    plWindowHandle m_parent = nullptr;
    bool m_visible = false;
    bool m_minimised = false;
    // WM_DESTROY has been sent: a second destroy (from the procedure itself
    // or from another thread) must not send it again.
    bool m_destroying = false;
};

namespace Platform
{
namespace
{
// Borders that plAdjustWindowRect adds for a captioned window; any fixed
// numbers do, as nothing is drawn.
constexpr int32_t c_frameBorder = 8;
constexpr int32_t c_captionHeight = 31;

struct plWindowClass
{
    std::u16string m_name;
    plWindowProc m_procedure;
};

// Everything below is guarded by s_lock; procedures are always called
// outside it, since they post and send messages themselves.
std::recursive_mutex s_lock;
std::vector<plWindowClass> s_classes;
std::vector<plWindowObject*> s_windows;
std::deque<plMessage> s_queue;
plWindowHandle s_active = nullptr;
plRect s_primaryMonitor{0, 0, 1920, 1080};
uint32_t s_frameLimit = 0;
// True once the limit is settled by the program or by the first look at the environment, even if
// the result is 0; the environment is then ignored until plResetWindows.
bool s_frameLimitSet = false;
uint32_t s_frameCount = 0;
uint32_t s_systemMenuOpens = 0;

// Set from a signal handler: only a lock-free flag may be touched there.
std::atomic<bool> s_closeRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
bool s_signalsInstalled = false;
struct sigaction s_previousInt;
struct sigaction s_previousTerm;

void onCloseSignal(int) { s_closeRequested.store(true, std::memory_order_relaxed); }

void installSignals()
{
    // A second pass would save onCloseSignal itself as the previous handler, and restoreSignals
    // could then not bring back the program's own.
    if (s_signalsInstalled)
        return;
    struct sigaction action = {};
    action.sa_handler = &onCloseSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &s_previousInt);
    sigaction(SIGTERM, &action, &s_previousTerm);
    s_signalsInstalled = true;
}

void restoreSignals()
{
    if (!s_signalsInstalled)
        return;
    sigaction(SIGINT, &s_previousInt, nullptr);
    sigaction(SIGTERM, &s_previousTerm, nullptr);
    s_signalsInstalled = false;
}

// The limit from the environment, when the program set none: a decimal
// number of frames; anything else leaves the run unlimited.
void readFrameLimitFromEnvironment()
{
    if (s_frameLimitSet)
        return;
    // Set before parsing, so an absent or malformed value also counts as settled and later windows
    // do not read it again.
    s_frameLimitSet = true;
    s_frameCount = 0;
    const char* text = std::getenv("OMBRAL_HEADLESS_FRAMES");
    if (text == nullptr || *text == '\0')
        return;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // The parse must reach the terminator: "600" gives 600, while "600x" stops at the x and
    // changes nothing.
    if (*end == '\0' && value <= UINT32_MAX)
        s_frameLimit = uint32_t(value);
}

// Compares addresses without following the pointer, so a handle to a destroyed window can be
// tested. The caller holds s_lock, as for the other functions ending in Locked.
bool isWindowLocked(plWindowHandle window)
{
    return window != nullptr && std::find(s_windows.begin(), s_windows.end(), window) != s_windows.end();
}

plWindowProc procedureOf(plWindowHandle window)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    return isWindowLocked(window) ? window->m_procedure : nullptr;
}

void postCloseToAllLocked()
{
    for (plWindowObject* window : s_windows)
        s_queue.push_back(plMessage{window, plWmClose, 0, 0});
}

// The result points into s_classes, so it holds only while s_lock is held and no class is added or
// removed.
const plWindowClass* findClassLocked(const char16_t* name)
{
    if (name == nullptr)
        return nullptr;
    for (const plWindowClass& entry : s_classes)
    {
        if (entry.m_name == name)
            return &entry;
    }
    return nullptr;
}

// Rectangle edges from a corner and a size that may come from a user's file:
// saturated instead of overflowing.
int32_t saturate(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// A negative size counts as 0, so right is never below left. With x 2147483600 and width 100 the
// sum 2147483700 is cut to 2147483647.
plRect rectOf(int32_t x, int32_t y, int32_t width, int32_t height)
{
    return plRect{x, y, saturate(int64_t(x) + std::max(width, 0)), saturate(int64_t(y) + std::max(height, 0))};
}

plRect clientRectOf(const plWindowObject& window)
{
    plRect client = window.m_rect;
    // plWsCaption is two bits, and both must be set; a plain non-zero test would accept either one
    // alone. An outer 816 by 639 at 0, 0 gives left 8, top 31, right 808, bottom 631, a client
    // area of 800 by 600.
    if ((window.m_style & plWsCaption) == plWsCaption)
    {
        client.left = saturate(int64_t(client.left) + c_frameBorder);
        client.right = saturate(int64_t(client.right) - c_frameBorder);
        client.top = saturate(int64_t(client.top) + c_captionHeight);
        client.bottom = saturate(int64_t(client.bottom) - c_frameBorder);
    }
    return client;
}

// Width in the low 16 bits and height in the high 16, the lParam layout of WM_SIZE: 800 by 600 is
// 0x0320 and 0x0258, packed as 0x02580320. Negative sizes become 0 first.
intptr_t packSize(int32_t width, int32_t height)
{
    return intptr_t((uint32_t(std::max(width, 0)) & 0xFFFF) | ((uint32_t(std::max(height, 0)) & 0xFFFF) << 16));
}
} // namespace

bool plRegisterClass(const char16_t* name, plWindowProc procedure, uint32_t)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    if (name == nullptr || procedure == nullptr || findClassLocked(name) != nullptr)
        return false;
    s_classes.push_back(plWindowClass{name, procedure});
    return true;
}

bool plUnregisterClass(const char16_t* name)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    const plWindowClass* entry = findClassLocked(name);
    if (entry == nullptr)
        return false;
    s_classes.erase(s_classes.begin() + (entry - s_classes.data()));
    return true;
}

bool plIsClassRegistered(const char16_t* name)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    return findClassLocked(name) != nullptr;
}

// Sends nothing to the procedure: the first message a window sees is one sent or posted later. A
// new window becomes active even without plWsVisible.
plWindowHandle plCreateWindow(const char16_t* className, const char16_t* title, uint32_t style, int32_t x, int32_t y,
                              int32_t width, int32_t height, plWindowHandle parent)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    const plWindowClass* entry = findClassLocked(className);
    if (entry == nullptr)
        return nullptr;
    auto* window = new plWindowObject;
    window->m_className = entry->m_name;
    window->m_title = title != nullptr ? title : u"";
    window->m_procedure = entry->m_procedure;
    window->m_style = style;
    const int32_t left = x == plCwUseDefault ? 0 : x;
    const int32_t top = y == plCwUseDefault ? 0 : y;
    window->m_rect = rectOf(left, top, width, height);
    window->m_normalRect = window->m_rect;
    window->m_parent = isWindowLocked(parent) ? parent : nullptr;
    window->m_visible = (style & plWsVisible) != 0;
    s_windows.push_back(window);
    s_active = window;
    readFrameLimitFromEnvironment();
    installSignals();
    return window;
}

// Works in two locked steps with the procedure called between them. During plWmDestroy the record
// is still in s_windows, so the procedure can query its window; only afterwards is it removed and
// freed.
bool plDestroyWindow(plWindowHandle window)
{
    plWindowProc procedure = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(s_lock);
        if (!isWindowLocked(window) || window->m_destroying)
            return false;
        window->m_destroying = true;
        procedure = window->m_procedure;
    }
    procedure(window, plWmDestroy, 0, 0);
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    // The procedure may have destroyed the window itself.
    auto found = std::find(s_windows.begin(), s_windows.end(), window);
    if (found == s_windows.end())
        return true;
    s_windows.erase(found);
    // Freed memory may be reused for a new window with the same address, which would then receive
    // these old messages. A queued plWmQuit has a null window and stays.
    s_queue.erase(std::remove_if(s_queue.begin(), s_queue.end(),
                                 [window](const plMessage& message) { return message.window == window; }),
                  s_queue.end());
    // Children outlive their parent here and merely lose the link.
    for (plWindowObject* other : s_windows)
    {
        if (other->m_parent == window)
            other->m_parent = nullptr;
    }
    if (s_active == window)
        s_active = nullptr;
    delete window;
    if (s_windows.empty())
        restoreSignals();
    return true;
}

bool plIsWindow(plWindowHandle window)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    return isWindowLocked(window);
}

uint32_t plGetWindowCount()
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    return uint32_t(s_windows.size());
}

intptr_t plDefWindowProc(plWindowHandle window, uint32_t message, uintptr_t wParam, intptr_t)
{
    if (message == plWmClose)
    {
        // The window may be freed by the time this returns, so a procedure that passes plWmClose
        // on must not rely on the handle afterwards.
        plDestroyWindow(window);
    }
    else if (message == plWmSysKeyUp && (wParam == plVkMenu || wParam == plVkF10))
    {
        std::lock_guard<std::recursive_mutex> lock(s_lock);
        ++s_systemMenuOpens;
    }
    return 0;
}

uint32_t plGetSystemMenuOpenCount()
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    return s_systemMenuOpens;
}

intptr_t plSendMessage(plWindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    plWindowProc procedure = procedureOf(window);
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

bool plPostMessage(plWindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    if (!isWindowLocked(window))
        return false;
    s_queue.push_back(plMessage{window, message, wParam, lParam});
    return true;
}

void plPostQuitMessage(int32_t exitCode)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    // Going through uint32_t keeps the code to 32 bits: -1 is stored as 0xFFFFFFFF, not
    // sign-extended to 64 bits.
    s_queue.push_back(plMessage{nullptr, plWmQuit, uintptr_t(uint32_t(exitCode)), 0});
}

bool plPeekMessage(plMessage* message)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    // Exchange reads and clears in one step, so several requests before one peek give a single
    // round of closes. They queue behind messages already waiting. plGetMessage does not look at
    // the flag, so a loop has to peek for a close request to take effect.
    if (s_closeRequested.exchange(false, std::memory_order_relaxed))
        postCloseToAllLocked();
    if (s_queue.empty())
        return false;
    if (message != nullptr)
        *message = s_queue.front();
    return true;
}

int32_t plGetMessage(plMessage* message)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    if (s_queue.empty())
        return -1;
    const plMessage front = s_queue.front();
    s_queue.pop_front();
    if (message != nullptr)
        *message = front;
    return front.message == plWmQuit ? 0 : 1;
}

bool plTranslateMessage(const plMessage*) { return false; }

intptr_t plDispatchMessage(const plMessage* message)
{
    if (message == nullptr)
        return 0;
    return plSendMessage(message->window, message->message, message->wParam, message->lParam);
}

// Answers whether the window was visible before, not whether the call worked. A minimised window
// still counts as visible, hiding also clears the minimised state, and neither command changes
// s_active.
bool plShowWindow(plWindowHandle window, int32_t command)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    if (!isWindowLocked(window))
        return false;
    const bool wasVisible = window->m_visible;
    window->m_visible = command != plSwHide;
    window->m_minimised = command == plSwShowMinimized;
    if (command != plSwHide && command != plSwShowMinimized)
        s_active = window;
    return wasVisible;
}

bool plIsIconic(plWindowHandle window)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    return isWindowLocked(window) && window->m_minimised;
}

bool plIsWindowVisible(plWindowHandle window)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    return isWindowLocked(window) && window->m_visible;
}

bool plUpdateWindow(plWindowHandle window) { return plIsWindow(window); }

plWindowHandle plGetActiveWindow()
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    return s_active;
}

plWindowHandle plGetParent(plWindowHandle window)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    return isWindowLocked(window) ? window->m_parent : nullptr;
}

bool plSetWindowText(plWindowHandle window, const char* text)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    if (!isWindowLocked(window) || text == nullptr)
        return false;
    window->m_title.clear();
    // The cast to unsigned char keeps bytes from 0x80 up positive: 0xE9 becomes 0x00E9, where a
    // signed char would widen to 0xFFE9.
    for (const char* c = text; *c != '\0'; ++c)
        window->m_title.push_back(char16_t(static_cast<unsigned char>(*c)));
    return true;
}

std::u16string plGetWindowText(plWindowHandle window)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    return isWindowLocked(window) ? window->m_title : std::u16string();
}

uint32_t plGetWindowStyle(plWindowHandle window)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    return isWindowLocked(window) ? window->m_style : 0;
}

uint32_t plSetWindowStyle(plWindowHandle window, uint32_t style)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    if (!isWindowLocked(window))
        return 0;
    const uint32_t previous = window->m_style;
    window->m_style = style;
    return previous;
}

bool plGetWindowRect(plWindowHandle window, plRect* rect)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    if (!isWindowLocked(window) || rect == nullptr)
        return false;
    *rect = window->m_rect;
    return true;
}

bool plGetWindowNormalRect(plWindowHandle window, plRect* rect)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    if (!isWindowLocked(window) || rect == nullptr)
        return false;
    *rect = window->m_normalRect;
    return true;
}

// Changes the record under the lock, then sends from copies after releasing it, since the
// procedure may itself move or destroy the window. plSendMessage looks the handle up again, so a
// window destroyed while handling plWmSize gets no plWmMove.
bool plSetWindowPos(plWindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height)
{
    plRect before{};
    plRect after{};
    plRect client{};
    {
        std::lock_guard<std::recursive_mutex> lock(s_lock);
        if (!isWindowLocked(window))
            return false;
        before = window->m_rect;
        window->m_rect = rectOf(x, y, width, height);
        window->m_normalRect = window->m_rect;
        after = window->m_rect;
        client = clientRectOf(*window);
    }
    const auto extent = [](int32_t low, int32_t high) { return int64_t(high) - low; };
    // The outer size decides whether plWmSize is sent, while the client size is what it carries.
    // An outer width of 10 with a caption gives a client extent of -6, which packSize turns into
    // 0.
    if (extent(after.left, after.right) != extent(before.left, before.right) ||
        extent(after.top, after.bottom) != extent(before.top, before.bottom))
        plSendMessage(
            window, plWmSize, 0,
            packSize(saturate(extent(client.left, client.right)), saturate(extent(client.top, client.bottom))));
    if (after.left != before.left || after.top != before.top)
        plSendMessage(window, plWmMove, 0, 0);
    return true;
}

bool plAdjustWindowRect(plRect* rect, uint32_t style)
{
    if (rect == nullptr)
        return false;
    if ((style & plWsCaption) == plWsCaption)
    {
        // The reverse of clientRectOf: 0, 0, 800, 600 becomes -8, -31, 808, 608, which is 816 by
        // 639 outside.
        rect->left = saturate(int64_t(rect->left) - c_frameBorder);
        rect->right = saturate(int64_t(rect->right) + c_frameBorder);
        rect->top = saturate(int64_t(rect->top) - c_captionHeight);
        rect->bottom = saturate(int64_t(rect->bottom) + c_frameBorder);
    }
    return true;
}

plRect plGetPrimaryMonitorRect()
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    return s_primaryMonitor;
}

void plSetPrimaryMonitorSize(int32_t width, int32_t height)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    s_primaryMonitor = plRect{0, 0, width, height};
}

void plSetHeadlessFrameLimit(uint32_t frames)
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    s_frameLimit = frames;
    s_frameLimitSet = true;
    s_frameCount = 0;
}

uint32_t plGetHeadlessFrameLimit()
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    return s_frameLimit;
}

void plCountHeadlessFrame()
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    ++s_frameCount;
    // With a limit of 3 the first two calls only count and the third posts the closes. Frames go
    // on being counted afterwards, but plGetHeadlessFrameLimit then answers 0.
    if (s_frameLimit != 0 && s_frameCount >= s_frameLimit)
    {
        // Once only: the loop ends after this close.
        s_frameLimit = 0;
        postCloseToAllLocked();
    }
}

uint32_t plGetHeadlessFrameCount()
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    return s_frameCount;
}

void plRequestClose() { s_closeRequested.store(true, std::memory_order_relaxed); }

// Frees windows without sending plWmDestroy, so procedures get no chance to clean up, and handles
// still held become unknown.
void plResetWindows()
{
    std::lock_guard<std::recursive_mutex> lock(s_lock);
    for (plWindowObject* window : s_windows)
        delete window;
    s_windows.clear();
    s_classes.clear();
    s_queue.clear();
    s_active = nullptr;
    s_primaryMonitor = plRect{0, 0, 1920, 1080};
    s_frameLimit = 0;
    s_frameLimitSet = false;
    s_frameCount = 0;
    s_systemMenuOpens = 0;
    s_closeRequested.store(false, std::memory_order_relaxed);
    restoreSignals();
}

} // namespace Platform
