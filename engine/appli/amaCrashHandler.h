// amaCrashHandler.h
// What happens when the engine faults: the process's unhandled-exception
// filter writes a mini dump into the log folder ("<user data>\ombral_logs\")
// and starts the crash-report sender with the dump and a description of the
// fault, or, when the configuration asks for it ("-steamdumps", on by
// default) and a store-profile object exists, lets the store write the dump.
// Also the names of the memory-report files and two ways to force a crash.
//
// The filter runs inside a signal handler on the faulting thread: it takes
// the crash lock (recursive, so a fault inside the filter does not deadlock
// it), flushes the logs only when no lock of the engine heap is held, and
// never waits on another lock the faulting thread may hold.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>
#include <cstdio>

namespace Platform
{
struct plExceptionPointers;
}

namespace Tarvel
{
// The process's modules whose data sections a dump keeps (file names that
// begin with one of these, ignoring case).
inline constexpr const char* c_crashOwnModules[] = {"Quenmoor", "Game", "OmbralEditor", "TarvelWrapper"};
// The sender's program, beside the running executable.
inline constexpr const char* c_crashSenderProgram = "CrashSender";
// The product named to the sender.
inline constexpr const char* c_crashProductName = "Quenmoor";

// Installs the filter and the pure-virtual handler and loads the dump
// writer (from the engine's folder only). Application construction.
TV_EXPORT void amaInstallCrashHandling();
// Removes them again; the signals get their previous handling back.
TV_EXPORT void amaRemoveCrashHandling();

// The process's filter: one dump per call; answers "continue search", so
// the fault then ends the process.
TV_EXPORT int32_t crashExceptionFilter(Platform::plExceptionPointers* pointers);
// Writes the dump (pointers may be null) and starts the sender; its own
// failures are shown in message boxes. Always true.
TV_EXPORT bool writeMiniDump(Platform::plExceptionPointers* pointers);
// Starts the sender for a written dump when there is an environment and
// its configuration asks for reports ("-crashreport", off by default).
TV_EXPORT bool startCrashReportSender(const char16_t* dumpPath, Platform::plExceptionPointers* pointers);
// New memory-report files in the log folder, opened "wb"; null when they
// cannot be made.
TV_EXPORT std::FILE* openMemoryStatsFile();
TV_EXPORT std::FILE* openSnapshotFile();
// Forces a crash with a full-memory dump (a breakpoint exception).
TV_EXPORT void raiseCrash();
// An access violation; also what a pure-virtual call runs.
[[noreturn]] TV_EXPORT void raiseAccessViolation();
TV_EXPORT void setFullMemoryDump(bool full);
// Set while the out-of-memory report runs: a dump then leaves the logs.
TV_EXPORT void setMemoryReportRunning(bool running);
// Copies an 8-bit text byte by byte into UTF-16. False for no text or when
// it does not fit with its terminator.
TV_EXPORT bool widenText(const char* text, char16_t* buffer, uint32_t capacity);

// ---- Parts of the filter (tests) ----------------------------------------------------
// "<log folder>" with its trailing backslash, folders made; false when it
// does not fit.
TV_EXPORT bool amaGetCrashLogFolder(char16_t* buffer, uint32_t capacity);
// The file name of a report kind ("dump", "memory_stats", "pssg_snapshot")
// at the local time for the calling thread.
TV_EXPORT bool amaFormatCrashFileName(const char* kind, const char* extension, char* buffer, uint32_t capacity);
// Whether a module's data sections go into a dump: its file name, without
// folder, extension and a shared library's "lib", begins with one of
// c_crashOwnModules.
TV_EXPORT bool amaIsOwnModule(const char16_t* modulePath);
} // namespace Tarvel
