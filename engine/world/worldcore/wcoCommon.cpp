// wcoCommon.cpp
// The engine's implementation of the core library's memory and error hooks.
// Memory: general blocks from the engine heap, short texts from the string
// heap, page-level memory from the engine heap's system memory manager; the
// caller's file, line and tag are accepted for the other libraries' reports
// and ignored. Errors: see the second half of this file.
#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvMemory.h"
#include "engine/world/worldcore/wcoErrorManager.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "platform/win32/plDebug.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStringHeap.h"

#include <cstdarg>
#include <cstring>

namespace CommonCore
{
// Blocks from here must go back through memoryFree or memoryRealloc, which use the matching PFree
// and PRealloc. Short texts have a heap of their own, so the two pairs of functions must not be
// mixed.
void* memoryAlloc(uint64_t size, const char*, uint32_t, const char*) { return PSSG::PMalloc(size, 16); }

void* memoryRealloc(void* block, uint64_t size, const char*, uint32_t, const char*)
{
    return PSSG::PRealloc(block, size);
}

void memoryFree(void* block, const char*, uint32_t) { PSSG::PFree(block); }

// Texts from here must be released with memoryStringFree, not memoryFree. Unlike memoryAlloc, this
// passes the caller's file and line on to the heap and drops just the tag.
char* memoryStringAlloc(uint64_t size, const char* file, uint32_t line, const char*)
{
    // The core's strings may be built before the executable pre-initialises
    // the engine (static constructors): bring up the heaps on first use.
    if (!PSSG::PStringHeap2::s_get())
        Tarvel::tviPreInitEngine();
    return static_cast<char*>(PSSG::PStringHeap2::s_allocate(size, file, line));
}

// Never brings up the heap as memoryStringAlloc does. With a null text or with no string heap the
// call does nothing.
void memoryStringFree(char* text, const char*, uint32_t)
{
    PSSG::PStringHeap2* heap = PSSG::PStringHeap2::s_get();
    if (text && heap)
        heap->free(text);
}

// The handle comes first and the address last here, while memorySystemFree takes the address first
// and the handle second. Both are untyped pointers, so the compiler will not notice swapped
// arguments.
void* memorySystemAlloc(void* handle, uint64_t size, uint64_t alignment, uint32_t allocationType, uint32_t protection,
                        void* address)
{
    return PSSG::PMemorySystem::systemAlloc(handle, size, alignment, allocationType, protection, address);
}

void memorySystemFree(void* address, void* handle, uint64_t size, uint32_t freeType)
{
    PSSG::PMemorySystem::systemFree(address, handle, size, freeType);
}

bool memoryIsValidAllocatedMemory(const void* block)
{
    return PSSG::PMemorySystem::memoryIsValidAllocatedMemory(block);
}

bool memoryIsValidAddress(const void* address) { return PSSG::PMemorySystem::memoryIsValidAddress(address); }
} // namespace CommonCore

// ---- Errors, contexts and message boxes ------------------------------------------
// Reports are routed by type: log messages and warnings to the log manager,
// assertions and errors to the error manager, which may ask the user and
// silence the report site. The gameplay and store-profile libraries reach
// the same functions through tvErrorInterface.

namespace
{

// Copies at most size - 1 characters and always ends the buffer with a zero: with a size of 8,
// "assertion" becomes "asserti". A null text gives an empty string. The size must be at least 1,
// because size - 1 would wrap around for 0.
void copyCut(char* buffer, size_t size, const char* text)
{
    // strnlen stops at the limit, so a long text is not scanned to its end.
    const size_t length = text != nullptr ? strnlen(text, size - 1) : 0;
    // A null text has length 0 and so never reaches memcpy.
    if (length != 0)
        std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// A record with no manager to take it still reaches the debugger output.
void writeUnroutedRecord(const Tarvel::wcoErrorInfo& info)
{
    // The extra 64 bytes are for the prefix, the newline and the closing zero around a message
    // that fills its own buffer.
    char line[Tarvel::wcoErrorInfo::c_messageSize + 64];
    // The message goes in as an argument of the format, so percent signs inside it are printed as
    // they are.
    CommonCore::tvSnprintf(line, sizeof(line), "%s%s\n", info.prefix, info.message);
    Platform::plOutputDebugString(line);
}

// The button choice replaces the whole starting value, and the icon is then or-ed onto it: YesNo
// with Warning gives plMbYesNo | plMbIconWarning. An unlisted button set falls back to a plain OK
// box, and an unlisted icon adds nothing.
uint32_t messageBoxFlags(CommonCore::tvMessageBoxButtons buttons, CommonCore::tvMessageBoxIcon icon)
{
    uint32_t flags = Platform::plMbOk;
    switch (buttons)
    {
    case CommonCore::tvMessageBoxButtons_OkCancel:
        flags = Platform::plMbOkCancel;
        break;
    case CommonCore::tvMessageBoxButtons_AbortRetryIgnore:
        flags = Platform::plMbAbortRetryIgnore;
        break;
    case CommonCore::tvMessageBoxButtons_YesNoCancel:
        flags = Platform::plMbYesNoCancel;
        break;
    case CommonCore::tvMessageBoxButtons_YesNo:
        flags = Platform::plMbYesNo;
        break;
    case CommonCore::tvMessageBoxButtons_RetryCancel:
        flags = Platform::plMbRetryCancel;
        break;
    default:
        break;
    }
    switch (icon)
    {
    case CommonCore::tvMessageBoxIcon_Warning:
        flags |= Platform::plMbIconWarning;
        break;
    case CommonCore::tvMessageBoxIcon_Error:
        flags |= Platform::plMbIconError;
        break;
    case CommonCore::tvMessageBoxIcon_Information:
        flags |= Platform::plMbIconInformation;
        break;
    default:
        break;
    }
    return flags;
}

// The reverse direction of messageBoxFlags: turns the platform's answer into the core library's.
// An answer without a case of its own comes back as tvDialogResult_Ok.
CommonCore::tvDialogResult dialogResult(Platform::plMbResult answer)
{
    switch (answer)
    {
    case Platform::plMbResult::Cancel:
        return CommonCore::tvDialogResult_Cancel;
    case Platform::plMbResult::Abort:
        return CommonCore::tvDialogResult_Abort;
    case Platform::plMbResult::Retry:
        return CommonCore::tvDialogResult_Retry;
    case Platform::plMbResult::Ignore:
        return CommonCore::tvDialogResult_Ignore;
    case Platform::plMbResult::Yes:
        return CommonCore::tvDialogResult_Yes;
    case Platform::plMbResult::No:
        return CommonCore::tvDialogResult_No;
    default:
        return CommonCore::tvDialogResult_Ok;
    }
}
} // namespace

namespace CommonCore
{
// Gathers the report into one record, then hands it to the manager that its type selects. The
// caller's reportFlag is passed to the error manager and overwritten with its answer for
// assertions and errors; the other routes do not assign it here. A type without a case is dropped.
void errorMsg(tvEErrorType type, const char* file, uint32_t line, const char* function, const char* expression,
              const char* message, bool& reportFlag, bool* forceDialog)
{
    Tarvel::wcoErrorInfo info;
    info.type = type;
    info.file = file;
    info.line = line;
    info.function = function;
    info.expression = expression;
    // The record holds the address of the caller's flag, not its value, so this pointer is good
    // only as long as the flag at the report site exists. The same goes for forceDialog, which may
    // be null, as editorMessageBox passes it.
    info.reportFlag = &reportFlag;
    info.forceDialog = forceDialog;
    // Fetched before the type is looked at, because the log manager also formats the line prefix
    // for assertions and errors. Without it the prefix stays as the record's constructor left it.
    Tarvel::wcoLogManager* log = Tarvel::wcoLogManager::s_getInstance();
    if (log != nullptr)
        log->formatLinePrefix(info.prefix, sizeof(info.prefix), true);
    // The message is data: copied as it is, never formatted.
    copyCut(info.message, sizeof(info.message), message);

    switch (type)
    {
    case tvErrorType_Log:
    case tvErrorType_LogVerbose:
    case tvErrorType_Warning:
        // Verbose messages are told apart from the rest only by the first argument, 1 instead of
        // 0. With no log manager, both kinds of log message go to the debugger output and a
        // warning is dropped.
        if (log != nullptr)
            log->logRecord(type == tvErrorType_LogVerbose ? 1 : 0, info, 0);
        else if (type != tvErrorType_Warning)
            writeUnroutedRecord(info);
        break;
    case tvErrorType_Assertion:
    case tvErrorType_Error:
        if (Tarvel::wcoErrorManager* errors = Tarvel::wcoErrorManager::s_getInstance())
        {
            // The answer is stored back into the report site's flag, so the site passes the
            // manager's last decision when it reports again. Without an error manager the flag
            // keeps its value.
            reportFlag = type == tvErrorType_Assertion ? errors->reportAssertion(info, reportFlag)
                                                       : errors->reportError(info, reportFlag);
        }
        else
        {
            writeUnroutedRecord(info);
        }
        break;
    default:
        break;
    }
}

// Each push needs its own errorPopContext, since the pop takes no argument that would say which
// context to remove. A text too long for the context's buffer is cut.
void errorPushContext(const char* file, uint32_t line, const char* function, const char* text)
{
    Tarvel::wcoErrorContext context;
    context.file = file;
    context.line = line;
    context.function = function;
    copyCut(context.text, sizeof(context.text), text);
    Tarvel::wcoErrorManager::pushContext(context);
}

void errorPopContext() { Tarvel::wcoErrorManager::popContext(); }

// Validation messages are accepted and dropped, whatever their type.
void validationMsg(tvEValidationType, const char*) {}

// The text is logged before the box opens, so the log call has already been made while the box
// waits for an answer.
tvDialogResult editorMessageBox(const char* text, tvMessageBoxButtons buttons, tvMessageBoxIcon icon)
{
    // errorMsg takes the flag by reference and so needs a variable; its value is not used
    // afterwards.
    bool reportFlag = true;
    errorMsg(tvErrorType_Log, __FILE__, __LINE__, "CommonCore::editorMessageBox", nullptr, text, reportFlag, nullptr);
    // A null text is replaced only for the box. The log call above needs no such step, because
    // copyCut turns null into an empty message.
    return dialogResult(
        Platform::plMessageBox(nullptr, text != nullptr ? text : "", "Ombral Editor", messageBoxFlags(buttons, icon)));
}

tvEApplicationType getApplicationType() { return Tarvel::wcoPlatform::getApplicationType(); }

tvEApplicationTag getApplicationTag() { return Tarvel::wcoPlatform::getApplicationTag(); }

// Both handles are left untouched, so a caller that passes them on to stopProfileSection must have
// given them a value first.
void startProfileSection(void*&, void*&, const char*, uint32_t) {}

void stopProfileSection(void*, void*) {}
} // namespace CommonCore

namespace
{
// Lets a library that holds only a pointer to the interface reach the functions above. It has no
// data of its own, so one shared object serves all callers.
class wcoErrorInterface final : public CommonCore::tvErrorInterface
{
public:
    void errorMsg(CommonCore::tvEErrorType type, const char* file, uint32_t line, const char* function,
                  const char* expression, const char* message, bool& reportFlag, bool* forceDialog) override
    {
        // The namespace must be spelled out: inside the class the bare name finds this member,
        // which would then call itself without end. The same holds for the other overrides.
        CommonCore::errorMsg(type, file, line, function, expression, message, reportFlag, forceDialog);
    }
    void pushContext(const char* file, uint32_t line, const char* function, const char* text) override
    {
        CommonCore::errorPushContext(file, line, function, text);
    }
    void popContext() override { CommonCore::errorPopContext(); }
    void validationMsg(CommonCore::tvEValidationType type, const char* text) override
    {
        CommonCore::validationMsg(type, text);
    }
    CommonCore::tvDialogResult editorMessageBox(const char* text, CommonCore::tvMessageBoxButtons buttons,
                                                CommonCore::tvMessageBoxIcon icon) override
    {
        return CommonCore::editorMessageBox(text, buttons, icon);
    }
    CommonCore::tvEApplicationType getApplicationType() override { return CommonCore::getApplicationType(); }
    CommonCore::tvEApplicationTag getApplicationTag() override { return CommonCore::getApplicationTag(); }
};

wcoErrorInterface s_errorInterface;
} // namespace

// The interface lives in static storage for the whole life of the library.
extern "C" TV_EXPORT CommonCore::tvErrorInterface* tviGetErrorInterface() { return &s_errorInterface; }
