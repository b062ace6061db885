// pdbDbgHelp.h
// Our stand-in for DbgHelp's mini dumps: the library libDbgHelp.so exports
// MiniDumpWriteDump, which the crash handler looks up by name after loading
// the library from the engine's own folder. The dump is a small file of our
// own format (pdbDumpHeader, then one pdbDumpModule per loaded module, each
// followed by the bytes of its data sections when they are kept):
// the process, the faulting thread and its exception, every loaded module
// (dl_iterate_phdr) with its path, load address and size, and the writable
// data of the modules the callback keeps. The callback is asked once per
// module and once for the faulting thread, as DbgHelp asks it.
#pragma once

#include "platform/win32/plCrash.h"
#include "platform/win32/plFile.h"

#include <cstdint>

namespace Platform
{
// Dump types (bits).
enum : uint32_t
{
    MiniDumpNormal = 0x0,
    MiniDumpWithDataSegs = 0x1,
    MiniDumpWithFullMemory = 0x2,
    MiniDumpWithIndirectlyReferencedMemory = 0x40,
};

// Callback types.
enum : uint32_t
{
    pdbModuleCallback = 0,
    pdbThreadCallback = 1,
    pdbThreadExCallback = 2,
    pdbIncludeThreadCallback = 3,
    pdbIncludeModuleCallback = 4,
    pdbMemoryCallback = 5,
};

// Module write flags of a module callback.
enum : uint32_t
{
    pdbModuleWriteModule = 0x1,
    pdbModuleWriteDataSeg = 0x2,
};

struct pdbExceptionInformation
{
    uint32_t threadId;
    plExceptionPointers* pointers;
    int32_t clientPointers; // 0: the pointers are in this process
};

struct pdbCallbackInput
{
    uint32_t processId;
    uint32_t callbackType;
    // Module callbacks: the module's path (UTF-16), load address and size.
    const char16_t* modulePath;
    uint64_t moduleBase;
    uint64_t moduleSize;
    // Thread callbacks: the thread.
    uint32_t threadId;
};

struct pdbCallbackOutput
{
    uint32_t moduleWriteFlags; // module callbacks: what to write of it
};

// Answers 1 (TRUE) to go on with the item, 0 (FALSE) otherwise.
using pdbCallbackRoutine = int32_t (*)(void* parameter, const pdbCallbackInput* input, pdbCallbackOutput* output);

struct pdbCallbackInformation
{
    pdbCallbackRoutine routine;
    void* parameter;
};

// MiniDumpWriteDump as the library exports it: 1 on success, 0 on failure
// with the error in plGetLastFileError. process is unused (this process).
using pdbMiniDumpWriteDump = int32_t (*)(void* process, uint32_t processId, plFileHandle file, uint32_t dumpType,
                                         const pdbExceptionInformation* exception, const void* userStreams,
                                         const pdbCallbackInformation* callback);
inline constexpr const char* c_miniDumpWriteDumpName = "MiniDumpWriteDump";
// The library's module name for plLoadLibrary.
inline constexpr const char* c_dbgHelpModuleName = "DbgHelp.dll";

// The file format.
struct pdbDumpHeader
{
    static constexpr uint32_t c_magic = 0x504D444Fu; // "ODMP"
    static constexpr uint32_t c_version = 1;
    uint32_t magic;
    uint32_t version;
    uint32_t dumpType;
    uint32_t processId;
    uint32_t threadId;
    uint32_t exceptionCode;
    uint32_t exceptionFlags;
    uint32_t moduleCount;
    uint64_t exceptionAddress;
    uint64_t exceptionInformation[2];
};

struct pdbDumpModule
{
    static constexpr uint32_t c_pathSize = 512;
    uint64_t base;
    uint64_t size;
    uint32_t writeFlags;
    uint32_t dataBytes; // bytes of data sections that follow
    char path[c_pathSize];
};
} // namespace Platform
