// wcoErrorManager.h
// The engine's single receiver of assertion and error reports. It writes each
// report to the log with the reporting thread's error contexts, then, by its
// switches and the application type, shows a modal Abort / Retry / Ignore
// dialog, passes the record to a registered callback, or does nothing more.
// Ignore silences the report site for the rest of the run; Abort ends the
// process with exit code 1.
//
// One manager per process (s_create / s_destroy on the main thread); reports,
// switches and context pushes may come from any thread.
#pragma once

#include "common/commoncore/tvExport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Tarvel
{
// One report as the core library's errorMsg builds it on its stack. The
// manager reads it during the call and never keeps it.
struct wcoErrorInfo
{
    static constexpr size_t c_prefixSize = 50;
    static constexpr size_t c_messageSize = 8192;

    int32_t type = 0;           // CommonCore::tvEErrorType
    const char* file = nullptr; // as the site gives it (folders allowed); may be null
    uint32_t line = 0;
    const char* function = nullptr;   // may be null
    const char* expression = nullptr; // the failed expression, null when none
    char prefix[c_prefixSize] = {};   // the log line prefix at the moment of the report
    char message[c_messageSize] = {}; // verbatim, cut at 8191 characters
    bool* reportFlag = nullptr;       // the site's flag: true while the site is active
    bool* forceDialog = nullptr;      // may be null; true shows the dialog in the editor regardless
};

// What a thread is busy with, listed after the message of its reports. An
// entry whose text is empty is free.
struct wcoErrorContext
{
    static constexpr size_t c_textSize = 8192;

    const char* file = nullptr;
    uint32_t line = 0;
    const char* function = nullptr;
    char text[c_textSize] = {}; // cut at 8191 characters

    const char* getMessage() const { return text; }
    bool isValid() const { return text[0] != '\0'; }
};

// Where the scene graph's error texts are kept for crash dumps: the store
// profile's crash information. The owner installs it with
// wcoErrorManager::s_setCrashInfoTarget and removes it before destroying it.
class wcoCrashInfoTarget
{
public:
    // Copies the text (as much as the slot holds) into crash-information slot index.
    virtual void setCrashInfo(int32_t index, const char* text) = 0;

protected:
    ~wcoCrashInfoTarget() = default;
};

using wcoLogMessageCallback = void (*)(const wcoErrorInfo& info);

class TV_EXPORT wcoErrorManager
{
public:
    // Contexts each thread can hold; deeper pushes are dropped.
    static constexpr int32_t c_maxContexts = 20;
    // The report's log text and the dialog body are cut at 9215 characters.
    static constexpr size_t c_reportTextSize = 9216;
    static constexpr size_t c_captionSize = 50;
    // Crash-information slot that receives the scene graph's latest error.
    static constexpr int32_t c_crashInfoErrorSlot = 11;

    // Creates the manager and routes the scene graph's errors to it. Null
    // when memory runs out. A second call returns the existing manager.
    static wcoErrorManager* s_create();
    // Destroys the manager when there is one and unhooks the scene graph.
    static void s_destroy();
    // The manager, or null before s_create and after s_destroy.
    static wcoErrorManager* s_getInstance() { return s_instance.load(std::memory_order_acquire); }

    virtual ~wcoErrorManager();
    wcoErrorManager(const wcoErrorManager&) = delete;
    wcoErrorManager& operator=(const wcoErrorManager&) = delete;

    // ---- Switches (any thread) ----------------------------------------------
    void setUseMessageBox(bool use) { m_useMessageBox.store(use, std::memory_order_relaxed); }
    bool getUseMessageBox() const { return m_useMessageBox.load(std::memory_order_relaxed); }
    void setUseNotification(bool use) { m_useNotification.store(use, std::memory_order_relaxed); }
    bool getUseNotification() const { return m_useNotification.load(std::memory_order_relaxed); }
    // Also the scene graph's break-on-assertion switch. No report path reads it.
    void setUseDebuggerBreak(bool use);
    bool getUseDebuggerBreak() const { return m_useDebuggerBreak.load(std::memory_order_relaxed); }
    // While false, reports are logged and nothing else happens.
    void setErrorsEnabled(bool enabled) { m_errorsEnabled.store(enabled, std::memory_order_relaxed); }
    bool getErrorsEnabled() const { return m_errorsEnabled.load(std::memory_order_relaxed); }
    // Report dialogs open right now (read by the frame watchdog).
    int32_t getOpenDialogCount() const { return m_openDialogs.load(std::memory_order_acquire); }

    // Seeds useMessageBox of the next manager created; false at start.
    static bool s_getInitUseErrorMessageBox() { return s_initUseErrorMessageBox.load(std::memory_order_relaxed); }
    static void s_setInitUseErrorMessageBox(bool use)
    {
        s_initUseErrorMessageBox.store(use, std::memory_order_relaxed);
    }

    // One callback at a time: registering replaces the previous one.
    static void s_registerLogMessageCallBack(wcoLogMessageCallback callback);
    // Clears the callback whatever the argument; always true.
    static bool s_unregisterLogMessageCallBack(wcoLogMessageCallback callback);

    // ---- Reports --------------------------------------------------------------
    // Log the report, then, when the site is active (siteActive), decide what
    // else to do. Return the site's new value: false after Ignore.
    bool reportError(const wcoErrorInfo& info, bool siteActive);
    bool reportAssertion(const wcoErrorInfo& info, bool siteActive);
    // Writes the report with the calling thread's contexts to the log manager.
    void logReport(const wcoErrorInfo& info);
    // Dialog, callback or nothing; true keeps the site active.
    bool handleReport(const wcoErrorInfo& info);
    // Shows the Abort / Retry / Ignore dialog through the platform's message
    // box. False for Ignore; Abort ends the process; anything else is true.
    bool showReportDialog(const wcoErrorInfo& info);
    // Calls the callback when notifications are on and one is registered.
    void notifyLogMessage(const wcoErrorInfo& info);

    // ---- Error contexts of the calling thread ---------------------------------
    // The stacks belong to the threads, not to the manager, so these work with
    // or without one. Push copies the context; a push on 20 held contexts is
    // dropped, and so is the pop that matches it, so pops always pair with
    // their own pushes.
    static void pushContext(const wcoErrorContext& context);
    static void popContext();
    // The calling thread's 20 entries (oldest first); count is set to 20, the
    // capacity: take the entries for which isValid holds.
    static const wcoErrorContext* getErrorContextsArr(int32_t& count);
    // Index of the newest held context, -1 when none.
    static int32_t s_getContextTop();

    // ---- Scene graph and helpers ------------------------------------------------
    // The scene graph's error callback: keeps the first text (cut to the
    // formatting buffer) as crash information. Always true.
    static bool s_pssgErrorCallback(const char* message, const char* file, uint32_t line, const char* function,
                                    bool* interactive, bool* breakOnError);
    // The crash-information store, or null; the caller keeps ownership.
    static void s_setCrashInfoTarget(wcoCrashInfoTarget* target);
    // The part of path after its last backslash, else after its last slash,
    // else the whole path; null for null.
    static const char* s_getFileName(const char* path);

private:
    wcoErrorManager();

    static std::atomic<wcoErrorManager*> s_instance;
    static std::atomic<bool> s_initUseErrorMessageBox;
    static std::atomic<wcoLogMessageCallback> s_logMessageCallback;
    static std::atomic<wcoCrashInfoTarget*> s_crashInfoTarget;

    // Switched from other threads while reports run: atomic.
    std::atomic<bool> m_useNotification{true};
    std::atomic<bool> m_useMessageBox{false};
    std::atomic<bool> m_useDebuggerBreak{true};
    std::atomic<bool> m_errorsEnabled{true};
    std::atomic<int32_t> m_openDialogs{0};
};

} // namespace Tarvel
