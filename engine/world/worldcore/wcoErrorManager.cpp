// wcoErrorManager.cpp
#include "engine/world/worldcore/wcoErrorManager.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "common/commoncore/tvMemory.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "platform/win32/plDebug.h"
#include "scenegraph/os/PSSGError.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Tarvel
{
namespace
{
// Turns a report into log text and, when its site is active, into a dialog, a callback or nothing
// more. reportError and reportAssertion take the same path: logReport first, then handleReport,
// whose answer becomes the site's new value. Both the log text and the dialog list the calling
// thread's contexts, which sit in a thread-local stack that pushContext makes on demand and
// popContext empties, with or without a manager. The manager pointer, the callback and the crash
// target are atomics that any thread may read, while s_create checks and then stores, so creation
// and destruction belong on one thread.
constexpr const char* c_allocationTag = "World/WorldCore/wcoErrorManager";
// Shown where a report names no source file or function.
constexpr const char* c_unknown = "(unknown)";

// Message-box style bits beyond the button set and the icon: Retry is the
// default button, the box is modal to the task and comes to the foreground.
constexpr uint32_t c_mbDefaultButton2 = 0x100;
constexpr uint32_t c_mbTaskModal = 0x2000;
constexpr uint32_t c_mbSetForeground = 0x10000;

// A null pointer given to %s is undefined in C, so the optional names of a report pass through
// here first.
const char* orUnknown(const char* text) { return text != nullptr ? text : c_unknown; }

// Appends formatted pieces to a fixed buffer; what does not fit is cut and
// the text stays terminated.
class wcoTextBuilder
{
public:
    // The size must be at least 1, as the terminator is written at once.
    wcoTextBuilder(char* buffer, size_t size) : m_buffer(buffer), m_size(size) { m_buffer[0] = '\0'; }

    void append(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // Full when only the terminator's place is left: in a buffer of 9216 bytes that is a
        // length of 9215, and later appends do nothing.
        if (m_length + 1 >= m_size)
            return;
        va_list args;
        va_start(args, format);
        const int32_t written = CommonCore::tvVsnprintf(m_buffer + m_length, m_size - m_length, format, args);
        va_end(args);
        // A failed format puts the terminator back at the old length, so the earlier text
        // survives. A result as large as the room left means the piece was cut: with 10 bytes
        // left, 9 characters fit beside the terminator and 10 do not.
        if (written < 0)
            m_buffer[m_length] = '\0';
        else if (static_cast<size_t>(written) >= m_size - m_length)
            m_length = m_size - 1;
        else
            m_length += static_cast<size_t>(written);
    }

    const char* text() const { return m_buffer; }

private:
    char* m_buffer;
    size_t m_size;
    size_t m_length = 0;
};

// Each thread's stack of contexts. It is large (20 texts of 8 KB), so it is
// made on the thread's first push instead of sitting in every thread's
// storage, and freed when the thread ends.
struct wcoContextStack
{
    wcoErrorContext entries[wcoErrorManager::c_maxContexts];
    int32_t top;   // newest held entry, -1 when none
    int32_t depth; // pushes not yet popped, the dropped ones included
};

struct wcoContextStackHolder
{
    wcoContextStack* stack = nullptr;
    // Runs when the thread ends; for a thread that never pushed, free gets null and does nothing.
    ~wcoContextStackHolder() { std::free(stack); }
};

thread_local wcoContextStackHolder t_contexts;

// The calling thread's stack; null when none was made (create false) or
// memory ran out. Taken from the C heap: the thread may end after the engine
// heap has shut down.
wcoContextStack* threadContexts(bool create)
{
    if (t_contexts.stack == nullptr && create)
    {
        void* memory = std::calloc(1, sizeof(wcoContextStack));
        if (memory != nullptr)
        {
            t_contexts.stack = new (memory) wcoContextStack();
            // Index 0 is a real entry, so empty has to be -1; a top of 0 would claim one held
            // context.
            t_contexts.stack->top = -1;
            t_contexts.stack->depth = 0;
        }
    }
    return t_contexts.stack;
}

// All-empty entries for a thread without a stack of its own.
const wcoErrorContext s_noContexts[wcoErrorManager::c_maxContexts] = {};

const char* reportTitle(int32_t type)
{
    switch (type)
    {
    case CommonCore::tvErrorType_Warning:
        return "Warning";
    case CommonCore::tvErrorType_Assertion:
        return "Assertion Failed";
    default:
        return "ERROR";
    }
}

const char* reportMarker(int32_t type)
{
    switch (type)
    {
    case CommonCore::tvErrorType_Warning:
        return "[WARNING] ";
    case CommonCore::tvErrorType_Assertion:
        return "[ASSERT] ";
    default:
        return "[ERROR] ";
    }
}

// Same choice as reportTitle except for the default, which here is worded for the user.
const char* dialogCaption(int32_t type)
{
    switch (type)
    {
    case CommonCore::tvErrorType_Warning:
        return "Warning";
    case CommonCore::tvErrorType_Assertion:
        return "Assertion Failed";
    default:
        return "Application Error";
    }
}
} // namespace

std::atomic<wcoErrorManager*> wcoErrorManager::s_instance{nullptr};
std::atomic<bool> wcoErrorManager::s_initUseErrorMessageBox{false};
std::atomic<wcoLogMessageCallback> wcoErrorManager::s_logMessageCallback{nullptr};
std::atomic<wcoCrashInfoTarget*> wcoErrorManager::s_crashInfoTarget{nullptr};

// The seed is read once, here; changing it later leaves this manager's own switch alone.
wcoErrorManager::wcoErrorManager() : m_useMessageBox(s_getInitUseErrorMessageBox()) {}

wcoErrorManager* wcoErrorManager::s_create()
{
    if (wcoErrorManager* existing = s_getInstance())
        return existing;
    void* memory = CommonCore::memoryAlloc(sizeof(wcoErrorManager), __FILE__, __LINE__, c_allocationTag);
    if (memory == nullptr)
        return nullptr;
    wcoErrorManager* manager = new (memory) wcoErrorManager();
    // The release store comes after construction, so a thread that gets the pointer through the
    // acquire load also sees the members set up.
    s_instance.store(manager, std::memory_order_release);
    PSSG::PError::setCallback(&wcoErrorManager::s_pssgErrorCallback);
    return manager;
}

void wcoErrorManager::s_destroy()
{
    // The pointer is cleared before the destructor runs, so new reports find no manager and a
    // second call returns at once. Threads that loaded the pointer earlier must be done with it by
    // now.
    wcoErrorManager* manager = s_instance.exchange(nullptr, std::memory_order_acq_rel);
    if (manager == nullptr)
        return;
    manager->~wcoErrorManager();
    CommonCore::memoryFree(manager, __FILE__, __LINE__);
}

wcoErrorManager::~wcoErrorManager()
{
    // Unhooks only its own callback; one that other code has installed since then stays in place.
    if (PSSG::PError::getCallback() == &wcoErrorManager::s_pssgErrorCallback)
        PSSG::PError::setCallback(nullptr);
}

void wcoErrorManager::setUseDebuggerBreak(bool use)
{
    m_useDebuggerBreak.store(use, std::memory_order_relaxed);
    PSSG::setAssertionBreak(use);
}

void wcoErrorManager::s_registerLogMessageCallBack(wcoLogMessageCallback callback)
{
    s_logMessageCallback.store(callback, std::memory_order_release);
}

bool wcoErrorManager::s_unregisterLogMessageCallBack(wcoLogMessageCallback)
{
    s_logMessageCallback.store(nullptr, std::memory_order_release);
    return true;
}

// ---- Reports -------------------------------------------------------------------

bool wcoErrorManager::reportError(const wcoErrorInfo& info, bool siteActive)
{
    // Logged before the flag is looked at, so a site silenced by Ignore still leaves its reports
    // in the log.
    logReport(info);
    if (!siteActive)
        return false;
    return handleReport(info);
}

bool wcoErrorManager::reportAssertion(const wcoErrorInfo& info, bool siteActive)
{
    logReport(info);
    if (!siteActive)
        return false;
    return handleReport(info);
}

void wcoErrorManager::logReport(const wcoErrorInfo& info)
{
    // The prefix is made afresh here, not taken from info.prefix. Without a log manager it stays
    // empty and the text starts with the line break.
    char prefix[wcoLogManager::c_prefixSize];
    prefix[0] = '\0';
    wcoLogManager* log = wcoLogManager::s_getInstance();
    if (log != nullptr)
        log->formatLinePrefix(prefix, sizeof(prefix), false);

    // All parts share 9215 characters. A full message of 8191 leaves 1024 for everything else, and
    // what is appended last, the contexts, is cut first.
    char buffer[c_reportTextSize];
    wcoTextBuilder text(buffer, sizeof(buffer));
    text.append("%s\n%s(%d) : ", prefix, orUnknown(info.file), static_cast<int>(info.line));
    text.append("%s in function %s()\n\n", reportTitle(info.type), orUnknown(info.function));
    if (info.expression != nullptr)
        text.append("Expression: %s\n", info.expression);
    text.append("%s%s\n", reportMarker(info.type), info.message);
    // Asks without creating: a thread that never pushed a context should not get a large stack
    // just for reporting.
    const wcoContextStack* contexts = threadContexts(false);
    if (contexts != nullptr && contexts->top >= 0)
    {
        text.append("Context:\n");
        // Walks from the highest slot down, so the newest context comes first; free slots have
        // empty text and are skipped.
        for (int32_t index = c_maxContexts - 1; index >= 0; --index)
        {
            if (contexts->entries[index].isValid())
                text.append("%s\n", contexts->entries[index].text);
        }
    }
    text.append("\n");

    if (log != nullptr)
    {
        log->logErrorText(text.text());
        log->logText(text.text(), 0);
    }
    else
    {
        // Before the log manager exists or after it is gone, a report still
        // reaches the debugger output rather than vanishing.
        Platform::plOutputDebugString(text.text());
    }
}

bool wcoErrorManager::handleReport(const wcoErrorInfo& info)
{
    // True rather than false, so the site is still active when errors are enabled again.
    if (!m_errorsEnabled.load(std::memory_order_relaxed))
        return true;
    const bool useMessageBox = m_useMessageBox.load(std::memory_order_relaxed);
    // Outside the editor only the message-box switch counts: forceDialog is not read and the
    // callback is not called.
    if (wcoPlatform::getApplicationType() != CommonCore::tvApplicationType_Editor)
        return useMessageBox ? showReportDialog(info) : true;
    if (useMessageBox || (info.forceDialog != nullptr && *info.forceDialog))
        return showReportDialog(info);
    notifyLogMessage(info);
    return true;
}

bool wcoErrorManager::showReportDialog(const wcoErrorInfo& info)
{
    char caption[c_captionSize];
    CommonCore::tvSnprintf(caption, sizeof(caption), "%s", dialogCaption(info.type));

    char buffer[c_reportTextSize];
    wcoTextBuilder body(buffer, sizeof(buffer));
    body.append("Description: ");
    body.append("\n************");
    body.append("\n%s", info.message);
    const wcoContextStack* contexts = threadContexts(false);
    if (contexts != nullptr && contexts->top >= 0)
    {
        body.append("\n\n");
        body.append("\nContext Information:");
        body.append("\n*********************");
        for (int32_t index = c_maxContexts - 1; index >= 0; --index)
        {
            if (contexts->entries[index].isValid())
                body.append("\n%s", contexts->entries[index].text);
        }
    }
    body.append("\n\n\nTechnical Details:");
    body.append("\n*****************");
    // The dialog shows the bare file name, while the log keeps the path as the site gave it.
    const char* fileName = s_getFileName(info.file);
    body.append("\n%s(%d)\n%s()", orUnknown(fileName), static_cast<int>(info.line), orUnknown(info.function));
    if (info.expression != nullptr)
        body.append("\n\nExpression: %s", info.expression);
    body.append("\n\n");
    body.append("\n\nAbort to exit, Retry to continue, Ignore to skip similar messages.");

    // Only errors get the error icon; assertions share the warning one.
    const uint32_t icon =
        info.type == CommonCore::tvErrorType_Error ? Platform::plMbIconError : Platform::plMbIconWarning;
    // Raised before the blocking call and lowered after it, so other threads can tell that this
    // one is waiting for an answer. On Abort the count is already lowered when the process exits.
    m_openDialogs.fetch_add(1, std::memory_order_acq_rel);
    const Platform::plMbResult answer = Platform::plMessageBox(
        nullptr, body.text(), caption,
        Platform::plMbAbortRetryIgnore | icon | c_mbDefaultButton2 | c_mbTaskModal | c_mbSetForeground);
    m_openDialogs.fetch_sub(1, std::memory_order_acq_rel);

    if (answer == Platform::plMbResult::Abort)
        std::exit(1); // exit routines still run; the application's shut-down does not
    // Retry, or a box that could not be shown, keeps the site active.
    return answer != Platform::plMbResult::Ignore;
}

void wcoErrorManager::notifyLogMessage(const wcoErrorInfo& info)
{
    if (!m_useNotification.load(std::memory_order_relaxed))
        return;
    // Loaded once into a local, so unregistering between the test and the call cannot turn it
    // null. A callback may therefore still run just after it was unregistered, and its code must
    // remain valid for that.
    if (wcoLogMessageCallback callback = s_logMessageCallback.load(std::memory_order_acquire))
        callback(info);
}

// ---- Contexts ---------------------------------------------------------------------

void wcoErrorManager::pushContext(const wcoErrorContext& context)
{
    wcoContextStack* stack = threadContexts(true);
    if (stack == nullptr)
        return;
    // The depth counts dropped pushes too, so that their pops drop nothing.
    ++stack->depth;
    // With 20 contexts held, top is 19; a 21st push raises depth to 21 and stores nothing.
    if (stack->top >= c_maxContexts - 1)
        return;
    ++stack->top;
    wcoErrorContext& entry = stack->entries[stack->top];
    // Only the pointers of file and function are copied, unlike the text, so both must stay valid
    // until the pop, as string literals do.
    entry.file = context.file;
    entry.line = context.line;
    entry.function = context.function;
    // Looks at no more than 8191 characters, which leaves room for the terminator, and copies just
    // the used part instead of the whole 8 KB.
    const size_t length = strnlen(context.text, wcoErrorContext::c_textSize - 1);
    std::memcpy(entry.text, context.text, length);
    entry.text[length] = '\0';
}

void wcoErrorManager::popContext()
{
    wcoContextStack* stack = threadContexts(false);
    if (stack == nullptr || stack->depth <= 0)
        return;
    --stack->depth;
    // After 21 pushes depth is 21 and top 19. The first pop lowers depth to 20 and stops here; the
    // second lowers it to 19 and frees entry 19.
    if (stack->depth >= c_maxContexts)
        return; // the matching push was dropped
    if (stack->top < 0)
        return;
    wcoErrorContext& entry = stack->entries[stack->top];
    entry.file = nullptr;
    entry.line = 0;
    entry.function = nullptr;
    // The empty text is what marks the entry free; the characters behind it may stay, since
    // readers stop at the terminator.
    entry.text[0] = '\0';
    --stack->top;
}

const wcoErrorContext* wcoErrorManager::getErrorContextsArr(int32_t& count)
{
    count = c_maxContexts;
    const wcoContextStack* stack = threadContexts(false);
    // Points into the thread's own stack, so later pushes and pops change what the caller sees,
    // and it must not be used after the thread ends. A thread without a stack gets the shared
    // empty entries, never null.
    return stack != nullptr ? stack->entries : s_noContexts;
}

int32_t wcoErrorManager::s_getContextTop()
{
    const wcoContextStack* stack = threadContexts(false);
    return stack != nullptr ? stack->top : -1;
}

// ---- Scene graph and helpers ----------------------------------------------------------

bool wcoErrorManager::s_pssgErrorCallback(const char* message, const char*, uint32_t, const char*, bool*, bool*)
{
    wcoCrashInfoTarget* target = s_crashInfoTarget.load(std::memory_order_acquire);
    // With no target installed the text is not kept. A null message is stored as empty text, and
    // the other arguments are not read.
    if (target != nullptr)
        target->setCrashInfo(c_crashInfoErrorSlot,
                             CommonCore::formatErrorMessage("%s", message != nullptr ? message : ""));
    return true;
}

void wcoErrorManager::s_setCrashInfoTarget(wcoCrashInfoTarget* target)
{
    s_crashInfoTarget.store(target, std::memory_order_release);
}

const char* wcoErrorManager::s_getFileName(const char* path)
{
    if (path == nullptr)
        return nullptr;
    // A backslash wins even when a slash follows it: "a\b/c.cpp" gives "b/c.cpp". A path that ends
    // in its separator gives an empty name. The result points into path and lives only as long as
    // it does.
    if (const char* backslash = std::strrchr(path, '\\'))
        return backslash + 1;
    if (const char* slash = std::strrchr(path, '/'))
        return slash + 1;
    return path;
}

} // namespace Tarvel
