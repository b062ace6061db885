// PSSGError.h
// How the scene-graph kit reports trouble beyond a PResult code: the last
// error message with its source location and the application's callback,
// the assertion helpers, the replaceable debug output and the kit's version.
// There is one last message for the whole process: a message recorded on
// one thread can be replaced by another thread's before anyone reads it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
// The application's error callback: (message, file, line, function, the
// interactive flag, the break-on-error flag) -> the answer setLastError
// gives. The texts may be null; the message is valid only during the call.
using PErrorCallback = bool (*)(const char* message, const char* file, uint32_t line, const char* function,
                                bool* interactive, bool* breakOnError);

// Static state only. Every member may be called from any thread; the shared
// state is kept under one lock, and the callback is called outside it (it
// may record a message of its own).
class TV_EXPORT PError
{
public:
    PError() = delete;

    // Size of the last-error buffer; a stored message holds at most one byte
    // less.
    static constexpr size_t c_lastErrorSize = 8192;
    // Number of result codes with a text (0 to 26).
    static constexpr int32_t c_resultStringCount = PE_RESULT_COUNT;

    // Records the location printed in front of the next messages. It is not
    // cleared by setLastError: later messages carry it until it is set
    // again. A line of 0 means no location header. The texts are not copied
    // and must outlive their use (string literals in practice).
    static void setFileAndLineAndFunction(const char* file, uint32_t line, const char* function);
    // Formats the message (tvSnprintf conversions) behind the location
    // header, truncated to the buffer, stores it as the last error and hands
    // it to the callback. The callback's answer, or true without a callback.
    static bool setLastError(const char* format, ...);
    // A copy of the last message, taken under the lock into a buffer of the
    // calling thread: stable until this thread calls getLastError again.
    static const char* getLastError();
    // Copies the last message into buffer (cut to size, always terminated
    // when size > 0); returns the length of the whole message.
    static size_t copyLastError(char* buffer, size_t size);
    // The text of a result code; the out-of-range text for any other value.
    static const char* getErrorString(int32_t code);

    // Null removes the callback.
    static void setCallback(PErrorCallback callback);
    static PErrorCallback getCallback();
    // Caller-owned flags handed to the callback (may be null).
    static void setInteractivePointer(bool* interactive);
    static void setBreakOnErrorPointer(bool* breakOnError);
};

// ---- Assertions ---------------------------------------------------------

// What an assertion break does when the break flag is set.
using PAssertionBreakHook = void (*)();

// The assertion-break flag. On at start (the default break traps only under
// a debugger, so unattended runs never stop); the engine's error manager
// sets it from its debugger-break switch.
TV_EXPORT void setAssertionBreak(bool enabled);
TV_EXPORT bool getAssertionBreak();
// Replaces the break; null restores the default, which raises a breakpoint
// trap only when a debugger is attached (and does nothing otherwise).
TV_EXPORT void setAssertionBreakHook(PAssertionBreakHook hook);

// Formats "\n<file>(<line>) :\nAssertion failed : " for the debug print.
TV_EXPORT void PSSGAssertLocation(const char* file, uint32_t line);
// Formats the assertion message for the debug print, breaks when the flag
// is set, and answers 1 so that the asserting code carries on.
TV_EXPORT int32_t PSSGAssertFailed(const char* format, ...);
// The kit's formatted debug print (stream packet warnings, hierarchy
// prints, render-instance listings): the text is discarded unless a hook
// is set, which receives it formatted (cut to 1023 characters).
TV_EXPORT void debugPrint(const char* format, ...);
using PDebugPrintHook = void (*)(const char* text);
// Null (the default) discards again. For tests and tools.
TV_EXPORT void setDebugPrintHook(PDebugPrintHook hook);

// ---- Debug output ---------------------------------------------------------

// Where the kit's diagnostic text goes (the debugger, or the engine's log).
class TV_EXPORT PDebugOutput
{
public:
    virtual ~PDebugOutput() = default;
    // Writes text unchanged; null is ignored by the default output.
    virtual void write(const char* text) = 0;
};

// The process-wide default output, which passes text to the debugger output.
// It is never destroyed, so it stays usable during process exit.
TV_EXPORT PDebugOutput* getDefaultDebugOutput();
// The current output (the default one until setDebugOutput).
TV_EXPORT PDebugOutput* getDebugOutput();
// Makes output current; the caller keeps ownership and must call
// resetDebugOutput before destroying it. Null is the same as a reset.
TV_EXPORT void setDebugOutput(PDebugOutput* output);
TV_EXPORT void resetDebugOutput();
// Writes text through the current output.
TV_EXPORT void debugWrite(const char* text);

// ---- Version --------------------------------------------------------------

// The kit's version, "2.3.0.0" followed by a blank and the quoted code name.
TV_EXPORT const char* getVersionString();

} // namespace PSSG
