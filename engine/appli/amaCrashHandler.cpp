// amaCrashHandler.cpp
#include "engine/appli/amaCrashHandler.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tviProfileAPI.h"
#include "engine/appli/amaApplicationConfig.h"
#include "engine/appli/amaEnvironmentPC.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "engine/world/worldgame/wgaLibraryManager.h"
#include "platform/dbghelp/pdbDbgHelp.h"
#include "platform/win32/plCrash.h"
#include "platform/win32/plDebug.h"
#include "platform/win32/plDebugger.h"
#include "platform/win32/plFile.h"
#include "platform/win32/plHandle.h"
#include "platform/win32/plLibrary.h"
#include "platform/win32/plModule.h"
#include "platform/win32/plShell.h"
#include "platform/win32/plSystem.h"
#include "scenegraph/os/PSSGMemorySystem.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace Tarvel
{
namespace
{
// Room of the paths the filter builds, in UTF-16 units.
constexpr uint32_t c_pathUnits = 520;
// Room of a report file's name (8-bit, widened byte by byte).
constexpr uint32_t c_fileNameSize = 256;
// The sender's limits: the description and the whole argument text.
constexpr size_t c_maxDescription = 512;
constexpr size_t c_maxCommandLine = 4096;

// Atomic because the thread that crashes need not be the one that set the flag.
std::atomic<bool> s_fullMemoryDump{false};
std::atomic<bool> s_memoryReport{false};
// Module handle of the dump library; null until installation or a first dump has loaded it.
std::atomic<void*> s_dbgHelp{nullptr};

// The crash lock: recursive for the thread that holds it (a fault inside the
// filter), and a thread that waits for it sleeps rather than taking a lock
// the faulting thread may hold.
std::atomic<uint32_t> s_lockOwner{0};
// Needs no atomic: it is touched only by the thread whose id stands in s_lockOwner.
uint32_t s_lockDepth = 0;

void enterCrashLock()
{
    const uint32_t self = Platform::plGetCurrentThreadId();
    // Only this thread stores its own id, so a match means it already holds the lock: a nested
    // fault takes the depth from 1 to 2 instead of waiting for itself.
    if (s_lockOwner.load(std::memory_order_acquire) == self)
    {
        ++s_lockDepth;
        return;
    }
    uint32_t expected = 0;
    while (!s_lockOwner.compare_exchange_weak(expected, self, std::memory_order_acq_rel))
    {
        // A failed exchange writes the owner it found into expected. Without the reset the next
        // try would match that owner and take the lock away from it.
        expected = 0;
        Platform::plSleep(5);
    }
    s_lockDepth = 1;
}

// Must be called by the owner, once per enterCrashLock. The owner is cleared only when the
// outermost call leaves, after the last use of s_lockDepth.
void leaveCrashLock()
{
    if (--s_lockDepth == 0)
        s_lockOwner.store(0, std::memory_order_release);
}

// Serves as title of the message boxes and as one of the sender's arguments; the fallback keeps it
// from being empty.
const char* crashCaption()
{
    const char* caption = wcoLogManager::s_getLogBaseName();
    return caption != nullptr && caption[0] != 0 ? caption : "Crash";
}

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The buffer must already hold a terminated text, because its end is searched first. On false part
// of the text may have been copied without a terminator, so callers give the whole path up.
bool append(char16_t* buffer, uint32_t capacity, const char16_t* text)
{
    size_t length = CommonCore::tvWcslen(buffer);
    for (; *text != 0; ++text)
    {
        // One unit stays reserved for the terminator: a capacity of 520 holds 519 units of text.
        if (length + 1 >= capacity)
            return false;
        buffer[length++] = *text;
    }
    buffer[length] = 0;
    return true;
}

void narrowPath(const char16_t* path, char* buffer, size_t size) { Platform::plUtf16ToUtf8(path, buffer, size); }

// The path as this system's own calls take it: without the long-path prefix,
// with '/' between folders.
void systemPath(const char16_t* path, char* buffer, size_t size)
{
    // For example "\\?\C:\logs\a.dmp" comes out as "C:/logs/a.dmp".
    if (CommonCore::tvWcsncmp(path, u"\\\\?\\", 4) == 0)
        path += 4;
    narrowPath(path, buffer, size);
    for (char* c = buffer; *c != 0; ++c)
        if (*c == '\\')
            *c = '/';
}

// A full path in the log folder for a report kind; false when it does not fit.
bool reportPath(const char* format, const char* kind, char16_t* path)
{
    char name[c_fileNameSize];
    char16_t wide[c_fileNameSize];
    // The order matters: the folder call starts the path afresh and leaves a separator at its end,
    // so the file name can be appended directly. On failure the path is unusable.
    return amaGetCrashLogFolder(path, c_pathUnits) && amaFormatCrashFileName(kind, format, name, sizeof(name)) &&
           widenText(name, wide, c_fileNameSize) && append(path, c_pathUnits, wide);
}

// The caller owns the stream and closes it. Null means that the path did not fit or the file could
// not be opened.
std::FILE* openReport(const char* kind)
{
    char16_t path[c_pathUnits];
    if (!reportPath("%s_%s_%s_%Iu.memdmp.txt", kind, path))
        return nullptr;
    // One UTF-16 unit needs at most three bytes in UTF-8, so three times the units is enough for
    // any path.
    char narrow[c_pathUnits * 3];
    systemPath(path, narrow, sizeof(narrow));
    return std::fopen(narrow, "wb");
}

// The dump writer calls this for the parts it is about to store; a non-zero answer accepts the
// part, with the flags as left in output.
int32_t moduleCallback(void*, const Platform::pdbCallbackInput* input, Platform::pdbCallbackOutput* output)
{
    if (input == nullptr || output == nullptr)
        return 0;
    switch (input->callbackType)
    {
    case Platform::pdbModuleCallback:
        // Global data is kept for the engine's own modules only, which holds down the size of the
        // dump. Clearing this one bit and answering 1 keeps the module itself listed. A null path
        // counts as foreign.
        if ((output->moduleWriteFlags & Platform::pdbModuleWriteDataSeg) != 0 && !amaIsOwnModule(input->modulePath))
        {
            output->moduleWriteFlags &= ~uint32_t(Platform::pdbModuleWriteDataSeg);
            char path[c_pathUnits * 3];
            narrowPath(input->modulePath != nullptr ? input->modulePath : u"", path, sizeof(path));
            char line[sizeof(path) + 64];
            CommonCore::tvSnprintf(line, sizeof(line), "Excluding module data sections: %s \n", path);
            Platform::plWriteStandardOutput(line);
        }
        return 1;
    case Platform::pdbThreadCallback:
    case Platform::pdbThreadExCallback:
    case Platform::pdbIncludeThreadCallback:
    case Platform::pdbIncludeModuleCallback:
        return 1;
    default:
        return 0;
    }
}

// Flushes the logs when that cannot wait on a lock this thread holds.
void flushLogs()
{
    wcoLogManager* logs = wcoLogManager::s_getInstance();
    PSSG::PMemorySystem* heap = PSSG::PMemorySystem::s_get();
    // Each early return only skips the flush; the dump is written regardless.
    if (logs == nullptr || s_memoryReport.load(std::memory_order_acquire))
        return;
    if (heap != nullptr && heap->isAnyLockHeld())
        return;
    logs->setAsyncFileLogs(false);
}
} // namespace

// ---- Installation -------------------------------------------------------------------

void amaInstallCrashHandling()
{
    // Loaded now, from the engine's folder only, so that the filter need not
    // open a library while the process is failing.
    if (s_dbgHelp.load(std::memory_order_acquire) == nullptr)
        s_dbgHelp.store(Platform::plLoadLibrary(Platform::c_dbgHelpModuleName), std::memory_order_release);
    // Pure virtual calls are turned into an access violation, so they reach the same filter as
    // other faults and leave a dump too.
    Platform::plSetUnhandledExceptionFilter(crashExceptionFilter);
    Platform::plSetPurecallHandler(raiseAccessViolation);
}

// Null gives both hooks back to the system's defaults. The dump library stays loaded, and a later
// installation reuses its handle.
void amaRemoveCrashHandling()
{
    Platform::plSetUnhandledExceptionFilter(nullptr);
    Platform::plSetPurecallHandler(nullptr);
}

// ---- The filter --------------------------------------------------------------------------

int32_t crashExceptionFilter(Platform::plExceptionPointers* pointers)
{
    // A second thread that crashes meanwhile waits here and then writes its own dump. A fault of
    // the same thread passes through with depth 2 and skips the work below, which prevents endless
    // recursion.
    enterCrashLock();
    // A fault inside the filter: the first call's dump is under way.
    if (s_lockDepth == 1)
    {
        // The hang watchdog would be stopped here; this engine starts none.
        amaEnvironment* environment = amaEnvironment::s_instance;
        // Without an environment the store is null as well, so the test of store below also
        // protects the use of environment.
        tviProfileAPI* store = environment != nullptr ? environment->getProfile() : nullptr;
        // A store that cannot write the dump leaves it to us rather than
        // losing it.
        const bool storeWrote =
            store != nullptr && environment->getApplicationConfig().getSteamDumps() && store->writeMiniDump(pointers);
        if (!storeWrote)
            writeMiniDump(pointers);
    }
    leaveCrashLock();
    // The exception is not swallowed: the system goes on with its normal handling of an unhandled
    // fault.
    return Platform::plExceptionContinueSearch;
}

// Has to run on the faulting thread, whose id goes into the dump. The result is true on every
// path; failures are told to the user in a message box, not to the caller.
bool writeMiniDump(Platform::plExceptionPointers* pointers)
{
    const char* message = nullptr;
    // Declared at this level because message may point into it after the block that fills it has
    // ended.
    char failure[c_pathUnits * 3 + 256];
    void* module = s_dbgHelp.load(std::memory_order_acquire);
    if (module == nullptr)
    {
        // Second chance for a dump asked for without installation, or after the load there failed.
        module = Platform::plLoadLibrary(Platform::c_dbgHelpModuleName);
        s_dbgHelp.store(module, std::memory_order_release);
    }
    auto write = module != nullptr ? reinterpret_cast<Platform::pdbMiniDumpWriteDump>(
                                         Platform::plGetProcAddress(module, Platform::c_miniDumpWriteDumpName))
                                   : nullptr;
    if (module == nullptr)
        message = "DBGHELP.DLL not found";
    else if (write == nullptr)
        message = "DBGHELP.DLL too old";

    // Comes before the dump and does not depend on the writer having been found, so the logs get
    // their chance even when no dump can be made.
    flushLogs();

    if (write != nullptr)
    {
        char16_t path[c_pathUnits];
        char narrow[c_pathUnits * 3];
        if (!reportPath("%s_%s_%s_%Iu.dmp", "dump", path))
        {
            Platform::plMessageBox(nullptr, "Failed to create file '' (error 206)", crashCaption(), Platform::plMbOk);
            return true;
        }
        // This form only feeds the messages; the file is created from the UTF-16 path.
        narrowPath(path, narrow, sizeof(narrow));
        Platform::plFileHandle file =
            Platform::plCreateFileW(path, Platform::plFileAccessRead | Platform::plFileAccessWrite, 2,
                                    Platform::plFileCreation::CreateAlways, 0);
        if (file == nullptr)
        {
            char box[sizeof(narrow) + 64];
            CommonCore::tvSnprintf(box, sizeof(box), "Failed to create file '%s' (error %d)", narrow,
                                   int32_t(Platform::plGetLastFileError()));
            Platform::plMessageBox(nullptr, box, crashCaption(), Platform::plMbOk);
            return true;
        }
        // The final 0 says that the exception pointers are addresses in this process, not in
        // another one.
        Platform::pdbExceptionInformation exception{Platform::plGetCurrentThreadId(), pointers, 0};
        Platform::pdbCallbackInformation callback{moduleCallback, nullptr};
        const uint32_t type =
            s_fullMemoryDump.load(std::memory_order_acquire)
                ? uint32_t(Platform::MiniDumpWithFullMemory)
                : uint32_t(Platform::MiniDumpWithDataSegs | Platform::MiniDumpWithIndirectlyReferencedMemory);
        // Cleared so that an error left by an earlier call is not reported as the writer's.
        Platform::plSetLastFileError(0);
        // Without exception pointers the dump is still written, just with no exception record in
        // it.
        const bool written = write(nullptr, Platform::plGetCurrentProcessId(), file, type,
                                   pointers != nullptr ? &exception : nullptr, nullptr, &callback) != 0;
        if (!written)
        {
            // The writer keeps its own error; a write fault when none came back.
            uint32_t error = Platform::plGetLastFileError();
            if (error == 0)
                error = Platform::plErrorWriteFault;
            char text[256];
            Platform::plFormatMessage(error, text, sizeof(text));
            CommonCore::tvSnprintf(failure, sizeof(failure),
                                   "MiniDumpWriteDump failed - file: '%s' - error: 0x%8x - message: %s", narrow, error,
                                   text);
            message = failure;
        }
        // Closed before the sender starts, so that the sender finds a finished file, and closed on
        // failure as well.
        Platform::plCloseFile(file);
        if (written)
            startCrashReportSender(path, pointers);
    }
    if (message != nullptr)
        Platform::plMessageBox(nullptr, message, crashCaption(), Platform::plMbOk);
    return true;
}

// Does nothing unless the crash report switch is on. True means that the process was started, not
// that a report was delivered.
bool startCrashReportSender(const char16_t* dumpPath, Platform::plExceptionPointers* pointers)
{
    amaEnvironment* environment = amaEnvironment::s_instance;
    if (environment == nullptr || !environment->getApplicationConfig().isSet(AMA_SWITCH_CRASH_REPORT) ||
        dumpPath == nullptr)
        return false;

    // The sender by absolute path beside the executable, with its fields as
    // separate arguments: nothing of a path can become an option or a second
    // program.
    char sender[c_pathUnits * 3];
    // A length that fills the buffer may be a path cut short, so it is refused like a failed call.
    const size_t length = Platform::plGetModuleFileName(nullptr, sender, sizeof(sender));
    if (length == 0 || length + 1 >= sizeof(sender))
        return false;
    char* slash = std::strrchr(sender, '/');
    // The 2 stands for the slash and the terminator: with the slash at index 10 and a program name
    // of 12 characters, 24 bytes are needed.
    if (slash == nullptr || size_t(slash - sender) + 2 + std::strlen(c_crashSenderProgram) > sizeof(sender))
        return false;
    std::strcpy(slash + 1, c_crashSenderProgram);

    char dump[c_pathUnits * 3];
    systemPath(dumpPath, dump, sizeof(dump));
    // Without a record the code and flags are sent as "0" and the address as a null pointer, so
    // the number of arguments does not change.
    const Platform::plExceptionRecord* record = pointers != nullptr ? pointers->record : nullptr;
    char code[16];
    char flags[16];
    char address[32];
    CommonCore::tvSnprintf(code, sizeof(code), "%x", record != nullptr ? record->code : 0u);
    CommonCore::tvSnprintf(flags, sizeof(flags), "%x", record != nullptr ? record->flags : 0u);
    CommonCore::tvSnprintf(address, sizeof(address), "%p", record != nullptr ? record->address : nullptr);
    const char* version = wgaLibraryManager::s_instance != nullptr ? wgaLibraryManager::s_instance->versionText()
                                                                   : wgaLibraryManager::c_defaultVersionText;
    const char* started = wcoLogManager::s_getLogStartStamp();
    // Null ends this list. A missing start stamp is therefore passed as "", since a null there
    // would cut off the code, flags and address behind it.
    const char* arguments[] = {
        sender,  dump,   c_crashProductName, crashCaption(), version, started != nullptr ? started : "", code, flags,
        address, nullptr};
    // The limits of the sender's command line stay.
    size_t description = 0;
    // Starts behind the sender and the dump path. Each field counts three characters extra, so one
    // of 6 letters adds 9.
    for (size_t index = 2; arguments[index] != nullptr; ++index)
        description += std::strlen(arguments[index]) + 3;
    // The description may reach 511 characters; the dump path joins it only for the second, larger
    // limit.
    if (description + 1 > c_maxDescription || description + std::strlen(dump) + 4 > c_maxCommandLine)
        return false;
    return Platform::plCreateProcess(sender, arguments, nullptr);
}

// ---- Report files, flags, forced crashes -----------------------------------------------

std::FILE* openMemoryStatsFile() { return openReport("memory_stats"); }
std::FILE* openSnapshotFile() { return openReport("pssg_snapshot"); }

// The flag is set first because the filter reads it when it chooses the dump type. It stays set
// for later dumps until setFullMemoryDump(false).
void raiseCrash()
{
    setFullMemoryDump(true);
    Platform::plDebugBreak();
}

// A deliberate fault: the undefined-behaviour checks must let it happen.
__attribute__((no_sanitize("undefined"))) void raiseAccessViolation()
{
    // Volatile keeps the compiler from dropping the null write or reasoning from it.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 0;
    // Reached only if the write did not fault; either way control does not return to the caller.
    std::abort();
}

void setFullMemoryDump(bool full) { s_fullMemoryDump.store(full, std::memory_order_release); }
void setMemoryReportRunning(bool running) { s_memoryReport.store(running, std::memory_order_release); }

// Maps each byte to one unit without decoding, so only ASCII text keeps its meaning. Text that
// does not fit is refused before anything is written.
bool widenText(const char* text, char16_t* buffer, uint32_t capacity)
{
    if (text == nullptr || buffer == nullptr)
        return false;
    const size_t length = std::strlen(text);
    if (length + 1 > capacity)
        return false;
    // The loop includes the terminator. Going through uint8_t keeps a byte such as 0xE9 at 0x00E9;
    // as a negative char it would become 0xFFE9.
    for (size_t index = 0; index <= length; ++index)
        buffer[index] = char16_t(uint8_t(text[index]));
    return true;
}

// ---- Parts of the filter --------------------------------------------------------------

bool amaGetCrashLogFolder(char16_t* buffer, uint32_t capacity)
{
    if (buffer == nullptr || capacity == 0)
        return false;
    // append needs a terminated buffer to start from.
    buffer[0] = 0;
    // The cast gives null both for no environment and for one of another type; either case leads
    // to the documents folder below.
    const auto* environment = dynamic_cast<const amaEnvironmentPC*>(amaEnvironment::s_instance);
    const char16_t* userData = environment != nullptr ? environment->getUserDataFolder() : nullptr;
    if (userData != nullptr && userData[0] != 0)
    {
        if (CommonCore::tvWcsncmp(userData, u"\\\\?\\", 4) == 0)
            userData += 4;
        if (!append(buffer, capacity, userData))
            return false;
    }
    else
    {
        // Second choice is the game's folder under the documents, and the last is the current
        // folder, so a crash early in the start-up still has a place for its files.
        char16_t documents[amaEnvironmentPC::c_maxPath];
        if (Platform::plGetDocumentsFolderW(documents, amaEnvironmentPC::c_maxPath))
        {
            if (!append(buffer, capacity, documents) ||
                (!isSeparator(documents[CommonCore::tvWcslen(documents) - 1]) && !append(buffer, capacity, u"\\")) ||
                !append(buffer, capacity, amaEnvironmentPC::c_gameFolderName))
                return false;
        }
        else if (!append(buffer, capacity, u"."))
        {
            return false;
        }
    }
    // The length test comes first so that an empty buffer is not indexed at -1.
    const size_t length = CommonCore::tvWcslen(buffer);
    if ((length == 0 || !isSeparator(buffer[length - 1])) && !append(buffer, capacity, u"\\"))
        return false;
    if (!append(buffer, capacity, u"ombral_logs\\"))
        return false;
    // Failures show when the file is created.
    (void)amaEnvironmentPC::s_createFolderChain(buffer);
    // True means that the path fitted, not that the folder exists.
    return true;
}

// The format must take three strings and one size_t, in the order run name, kind, time, thread id.
bool amaFormatCrashFileName(const char* kind, const char* format, char* buffer, uint32_t capacity)
{
    if (kind == nullptr || format == nullptr || buffer == nullptr || capacity == 0)
        return false;
    Platform::plSystemTime now{};
    Platform::plGetLocalTime(&now);
    char time[16];
    // Dashes are used since a colon is not allowed in a Windows file name.
    CommonCore::tvSnprintf(time, sizeof(time), "%02d-%02d-%02d", int(now.hour), int(now.minute), int(now.second));
    const char* prefix = wcoLogManager::s_getLogRunName();
    // With run name "run", kind "dump", 14:05:09 and thread 1234, "%s_%s_%s_%Iu.dmp" gives
    // "run_dump_14-05-09_1234.dmp". The thread id keeps apart two threads that report within the
    // same second.
    const int32_t written = CommonCore::tvSnprintf(buffer, capacity, format, prefix != nullptr ? prefix : "", kind,
                                                   time, size_t(Platform::plGetCurrentThreadId()));
    // A length equal to the capacity is refused too, as the terminator would have had no room.
    return written >= 0 && uint32_t(written) < capacity;
}

bool amaIsOwnModule(const char16_t* modulePath)
{
    if (modulePath == nullptr)
        return false;
    const char16_t* name = modulePath;
    // Leaves name behind the last separator: "C:\game\core.dll" is compared as "core.dll".
    for (const char16_t* p = modulePath; *p != 0; ++p)
        if (isSeparator(*p))
            name = p + 1;
    // A shared library's "lib" is not part of its module name.
    bool sharedObject = false;
    // The ending must close the name or be followed by a dot: "libcore.so.1" counts, while
    // "my.sound.dll" does not, because a 'u' follows its ".so".
    for (const char16_t* p = name; *p != 0; ++p)
        if (CommonCore::tvWcsncmp(p, u".so", 3) == 0 && (p[3] == 0 || p[3] == u'.'))
            sharedObject = true;
    if (sharedObject && CommonCore::tvWcsncmp(name, u"lib", 3) == 0)
        name += 3;
    // Matches by prefix, ignoring the case of ASCII letters: an entry "core" would accept
    // "Core_x64.dll". A shorter module name stops the inner loop at its terminator, before
    // anything beyond it is read.
    for (const char* own : c_crashOwnModules)
    {
        size_t index = 0;
        for (; own[index] != 0; ++index)
        {
            char16_t c = name[index];
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c - u'A' + u'a');
            char o = own[index];
            if (o >= 'A' && o <= 'Z')
                o = char(o - 'A' + 'a');
            if (c != char16_t(o))
                break;
        }
        if (own[index] == 0)
            return true;
    }
    return false;
}
} // namespace Tarvel
