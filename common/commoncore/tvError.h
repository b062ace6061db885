// tvError.h
// The error interface of the common core: failure reports, error contexts,
// editor message boxes and the kind of application. The core declares these
// functions and never implements them: every library that links the core
// supplies its own. The engine's go to its log and error managers; the
// gameplay and store-profile libraries forward each call to the engine
// through tvErrorInterface.
//
// A message is copied as it is, never used as a format: format outside texts
// with formatErrorMessage("%s", text) or the TV_*_MSG macros below.
#pragma once

#include <cstdint>

namespace CommonCore
{
// Kind of a report. Any other value is accepted and goes nowhere.
enum tvEErrorType : int32_t
{
    tvErrorType_Log = 0,        // log message
    tvErrorType_LogVerbose = 1, // log message, second level
    tvErrorType_Warning = 2,    // logged only; never shows a dialog
    tvErrorType_Assertion = 3,  // error manager, "Assertion Failed"
    tvErrorType_Error = 4,      // error manager, "Application Error"
};

// Passed to validationMsg; has no effect in the engine.
enum tvEValidationType : int32_t
{
    tvValidationType_Info = 0,
    tvValidationType_Warning = 1,
    tvValidationType_Error = 2,
};

// Buttons of an editor message box; any other value shows OK only.
enum tvMessageBoxButtons : int32_t
{
    tvMessageBoxButtons_Ok = 0,
    tvMessageBoxButtons_OkCancel = 1,
    tvMessageBoxButtons_AbortRetryIgnore = 2,
    tvMessageBoxButtons_YesNoCancel = 3,
    tvMessageBoxButtons_YesNo = 4,
    tvMessageBoxButtons_RetryCancel = 5,
};

// Icon of an editor message box; any other value shows none.
enum tvMessageBoxIcon : int32_t
{
    tvMessageBoxIcon_None = 0,
    tvMessageBoxIcon_Warning = 1,
    tvMessageBoxIcon_Error = 2,
    tvMessageBoxIcon_Information = 3,
};

// The user's answer; OK also stands for any answer not listed.
enum tvDialogResult : int32_t
{
    tvDialogResult_Ok = 0,
    tvDialogResult_Cancel = 1,
    tvDialogResult_Abort = 2,
    tvDialogResult_Retry = 3,
    tvDialogResult_Ignore = 4,
    tvDialogResult_Yes = 5,
    tvDialogResult_No = 6,
};

enum tvEApplicationType : int32_t
{
    tvApplicationType_Editor = 0, // the engine hosted by the editor
    tvApplicationType_Game = 1,   // the standalone game (the default)
};

// Region tag of the build, read from the region configuration; 0 by default.
enum tvEApplicationTag : int32_t
{
    tvApplicationTag_Default = 0,
};

// Reports a failure or a log message. reportFlag belongs to the report site
// (a static bool, true at first) and lives as long as the site: the error
// manager reads it for assertions and errors and writes back false when the
// user chose Ignore, which silences the site for the rest of the run.
// forceDialog (may be null) pointing at true shows the dialog in the editor
// even while message boxes are off. expression may be null. message is
// copied verbatim (cut at 8191 characters). Any thread may call.
void errorMsg(tvEErrorType type, const char* file, uint32_t line, const char* function, const char* expression,
              const char* message, bool& reportFlag, bool* forceDialog);

// Names what the calling thread is busy with in its later reports, until the
// matching pop. At most 20 per thread: deeper pushes are dropped, and their
// pops drop nothing. The text is copied (cut at 8191 characters).
void errorPushContext(const char* file, uint32_t line, const char* function, const char* text);
void errorPopContext();

// Does nothing in the engine.
void validationMsg(tvEValidationType type, const char* text);

// Logs the text, then asks the user in a modal box captioned "Ombral Editor"
// and returns the answer. Blocks the calling thread until answered.
tvDialogResult editorMessageBox(const char* text, tvMessageBoxButtons buttons, tvMessageBoxIcon icon);

// printf-style formatting into the calling thread's 4096-character buffer
// (cut at 4095 characters). The returned text stays valid only until the
// next formatErrorMessage or TV_EDITOR_MESSAGE_BOX on the same thread.
const char* formatErrorMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats like formatErrorMessage, then shows the text with editorMessageBox.
tvDialogResult TV_EDITOR_MESSAGE_BOX(tvMessageBoxButtons buttons, tvMessageBoxIcon icon, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

tvEApplicationType getApplicationType();
tvEApplicationTag getApplicationTag();

// Profiling hooks of the core; they do nothing.
void startProfileSection(void*& section, void*& subSection, const char* name, uint32_t line);
void stopProfileSection(void* section, void* subSection);

// The engine's error services as a virtual table: the one form in which they
// cross a library boundary. Both sides build from this header; slots may only
// be appended.
class tvErrorInterface
{
public:
    virtual void errorMsg(tvEErrorType type, const char* file, uint32_t line, const char* function,
                          const char* expression, const char* message, bool& reportFlag, bool* forceDialog) = 0;
    virtual void pushContext(const char* file, uint32_t line, const char* function, const char* text) = 0;
    virtual void popContext() = 0;
    virtual void validationMsg(tvEValidationType type, const char* text) = 0;
    virtual tvDialogResult editorMessageBox(const char* text, tvMessageBoxButtons buttons, tvMessageBoxIcon icon) = 0;
    virtual tvEApplicationType getApplicationType() = 0;
    virtual tvEApplicationTag getApplicationTag() = 0;

protected:
    ~tvErrorInterface() = default;
};

} // namespace CommonCore

// Report helpers: each expansion is its own report site with its own flag, so
// Ignore silences only that site. The format must be a literal; pass outside
// texts as "%s" arguments.
#define TV_REPORT_MSG(type, expression, ...)                                                                           \
    do                                                                                                                 \
    {                                                                                                                  \
        static bool s_tvReportActive = true;                                                                           \
        ::CommonCore::errorMsg((type), __FILE__, __LINE__, __func__, (expression),                                     \
                               ::CommonCore::formatErrorMessage(__VA_ARGS__), s_tvReportActive, nullptr);              \
    } while (0)
#define TV_LOG_MSG(...) TV_REPORT_MSG(::CommonCore::tvErrorType_Log, nullptr, __VA_ARGS__)
#define TV_WARNING_MSG(...) TV_REPORT_MSG(::CommonCore::tvErrorType_Warning, nullptr, __VA_ARGS__)
#define TV_ERROR_MSG(...) TV_REPORT_MSG(::CommonCore::tvErrorType_Error, nullptr, __VA_ARGS__)
// Reports an assertion when the condition is false; the condition is evaluated once.
#define TV_ASSERT_MSG(condition, ...)                                                                                  \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(condition))                                                                                              \
            TV_REPORT_MSG(::CommonCore::tvErrorType_Assertion, #condition, __VA_ARGS__);                               \
    } while (0)
