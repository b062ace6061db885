// plCrash.h
// Unhandled faults, as the Win32 unhandled-exception filter sees them, and
// the process start the crash handler needs. A fault (segmentation fault,
// bus error, arithmetic fault, illegal instruction), an abort and a
// breakpoint run the process's filter once, on an alternate stack, with an
// exception record in Win32 terms; when the filter answers "continue
// search" the signal's previous handling (the system's default: the process
// ends) follows. A pure-virtual call and std::terminate are routed into the
// same filter. A filter that does not finish within c_filterSeconds ends the
// process, so a crash never leaves it hanging.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform
{
// Exception codes of the record (Win32 values).
enum : uint32_t
{
    plExceptionBreakpoint = 0x80000003u,
    plExceptionAccessViolation = 0xC0000005u,
    plExceptionInPageError = 0xC0000006u,
    plExceptionIllegalInstruction = 0xC000001Du,
    plExceptionFloatInvalidOperation = 0xC0000090u,
    plExceptionIntegerDivideByZero = 0xC0000094u,
    plExceptionFatalAppExit = 0x40000015u, // an abort
    plExceptionNoncontinuable = 0x1u,      // flag
};

struct plExceptionRecord
{
    uint32_t code;
    uint32_t flags;
    void* address;           // the faulting instruction, or null
    uint64_t information[2]; // access violation: 0 read/1 write (0: unknown), the address
    int32_t signal;          // the POSIX signal behind it
};

struct plExceptionPointers
{
    plExceptionRecord* record;
    void* context; // the signal's machine context (ucontext_t), or null
};

// Answers of a filter.
enum : int32_t
{
    plExceptionContinueSearch = 0,
    plExceptionExecuteHandler = 1,
};

using plUnhandledExceptionFilter = int32_t (*)(plExceptionPointers* pointers);
using plPurecallHandler = void (*)();

// Seconds a filter may run before the process is ended.
constexpr uint32_t c_filterSeconds = 60;

// Makes filter the process's; the first one installs the signal handlers and
// the calling thread's alternate stack, null removes them and gives the
// signals their previous handling back. Returns the previous filter.
plUnhandledExceptionFilter plSetUnhandledExceptionFilter(plUnhandledExceptionFilter filter);
// What a pure-virtual call runs (null: abort). Returns the previous one.
plPurecallHandler plSetPurecallHandler(plPurecallHandler handler);
// Gives the calling thread an alternate signal stack of its own, so a stack
// overflow on it still reaches the filter. False when it cannot.
bool plInstallThreadCrashStack();

// Starts the program at path (absolute) with the argument vector
// (arguments[0] first, ended by null; no shell, no command-line parsing)
// and does not wait for it. The new process's identifier goes to
// processId when given. False when it cannot be started. Safe in a signal
// handler.
bool plCreateProcess(const char* path, const char* const* arguments, uint32_t* processId);
uint32_t plGetCurrentProcessId();
// Writes text to the standard output without the C library's buffers or
// locks (safe in a signal handler).
void plWriteStandardOutput(const char* text);

// The system's text of an error code of plGetLastFileError (FormatMessage),
// cut to size - 1; "Unknown error" for a code without a text.
size_t plFormatMessage(uint32_t error, char* buffer, size_t size);
} // namespace Platform
