// PSSGExtraDatabase.cpp
#include "scenegraph/io/PSSGExtraDatabase.h"

#include "common/commoncore/tvCrt.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGBufferedStream.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGFileStream.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/os/PSSGStream.h"

#include <cstring>

namespace PSSG
{
namespace Extra
{
namespace
{
constexpr char c_fileScheme[] = "file:";
constexpr size_t c_fileSchemeLength = sizeof(c_fileScheme) - 1;
// The text brings its own leading separator, since createExamplesDatabase joins scheme, root and
// folder without one: "D:/data" gives "file:D:/data/Scenes/Examples".
constexpr char c_examplesFolder[] = "/Scenes/Examples";

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool hasSeparator(const char* path) { return std::strchr(path, '/') != nullptr || std::strchr(path, '\\') != nullptr; }

// A heap text of exactly the length the format needs (the caller frees it
// with PFree); null without memory.
template <typename... Args>
char* formatText(const char* format, Args... args)
{
    // The first call writes nothing and only measures. The length leaves out the terminator, hence
    // the extra byte below: "file:", "D:/data" and "maps" in "%s%s/%s" measure 5 + 7 + 1 + 4 = 17,
    // so 18 bytes are allocated.
    const int32_t length = CommonCore::tvSnprintf(nullptr, 0, format, args...);
    if (length < 0)
        return nullptr;
    char* text = static_cast<char*>(PMalloc(static_cast<size_t>(length) + 1));
    if (text != nullptr)
        CommonCore::tvSnprintf(text, static_cast<size_t>(length) + 1, format, args...);
    return text;
}

// Opens path through the resolver's database lookup, with the read filters.
PStream* openForReading(const char* path) { return PLinkResolver::openDatabaseFile(path, 1, nullptr); }
} // namespace

PResult addSearchPathFromEnvironment(const char* variable, const char* relative, bool first)
{
    if (relative == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // The buffer starts empty because the lookup is skipped for a null variable: relative "maps"
    // then gives "file:/maps".
    char value[c_environmentBufferSize] = "";
    if (variable != nullptr)
    {
        if (PSSGOS::getEnvironmentVariable(variable, value, sizeof(value)) != PE_RESULT_NO_ERROR)
            return PE_RESULT_INSUFFICIENT_INFORMATION;
        const size_t length = std::strlen(value);
        // The length test keeps an empty value from being indexed at -1. One separator goes
        // because the format adds its own: "D:/data/" and "/maps" end up as "file:D:/data/maps".
        if (length > 0 && isSeparator(value[length - 1]))
            value[length - 1] = 0;
    }
    // An empty relative path holds just its terminator, which is no separator, so the pointer is
    // not moved past the end.
    if (isSeparator(relative[0]))
        ++relative;
    char* location = formatText("%s%s/%s", c_fileScheme, value, relative);
    if (location == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    const PResult result = PLinkResolver::addSearchFolder(location, first);
    PFree(location);
    return result;
}

uint32_t createExamplesDatabase(const char* name, PResult* result)
{
    PResult local = PE_RESULT_NO_ERROR;
    // Binding to the local when the caller passed null lets every path below write a code without
    // testing the pointer again.
    PResult& code = result != nullptr ? *result : local;
    if (name == nullptr)
    {
        code = PE_RESULT_NULL_POINTER_ARGUMENT;
        return 0;
    }
    char root[c_environmentBufferSize];
    code = PSSGOS::getEnvironmentVariable(c_dataRootVariable, root, sizeof(root));
    if (code != PE_RESULT_NO_ERROR)
        return 0;
    char* location = formatText("%s%s%s", c_fileScheme, root, c_examplesFolder);
    if (location == nullptr)
    {
        code = PE_RESULT_OUT_OF_MEMORY;
        return 0;
    }
    const uint32_t id = PLinkResolver::createDatabase(name, location, &code);
    PFree(location);
    // Nothing will read it: it is complete as it is, and whoever waits for
    // it to be loaded must not wait for ever.
    if (code == PE_RESULT_NO_ERROR)
    {
        // Reached for a newly created database only. When the name was taken, the existing
        // database keeps its own loaded state, as a read into it may still be under way.
        if (PDatabase* database = PLinkResolver::findDatabase(id))
            database->markLoaded();
    }
    // The id is passed on even with a non-zero code, so a caller who must tell a new database from
    // an existing one has to look at *result.
    return id;
}

PResult loadDatabase(const char* path, uint32_t* id, bool threaded, bool wait)
{
    if (path == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    uint32_t localId = 0;
    // The returns before createAndLoadDatabase leave the caller's *id as it was, so its value
    // means something only once a load was tried.
    uint32_t& loaded = id != nullptr ? *id : localId;
    // The path is tried as given first, so a search folder wins over a file of that name in the
    // current folder.
    PStream* stream = openForReading(path);
    if (stream == nullptr)
    {
        char* location = nullptr;
        // With the current folder "D:/work", "a.pssg" is retried as "file:D:/work/a.pssg", while
        // "sub/a.pssg" becomes "file:sub/a.pssg".
        if (!hasSeparator(path))
        {
            char directory[c_environmentBufferSize];
            if (PSSGOS::getCurrentDirectory(directory, sizeof(directory)) != PE_RESULT_NO_ERROR)
                return PE_RESULT_INSUFFICIENT_INFORMATION;
            location = formatText("%s%s/%s", c_fileScheme, directory, path);
        }
        else
            location = formatText("%s%s", c_fileScheme, path);
        if (location == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        stream = openForReading(location);
        PFree(location);
        if (stream == nullptr)
        {
            PError::setLastError("Database file \"%s\" cannot be opened", path);
            return PE_RESULT_FILE_DOES_NOT_EXIST;
        }
    }
    // The database is named from what the stream reports, not from path. The stream stays owned
    // here and must outlive this call, which reads both its name and its content; it is then
    // closed and deleted whatever the result.
    PResult result = PLinkResolver::createAndLoadDatabase(&loaded, stream->getName(), stream);
    (void)stream->close();
    delete stream;
    // A taken name counts as success: the id of the existing database is pinned below like that of
    // a new one, and the code is not passed on.
    if (result != PE_RESULT_NO_ERROR && result != PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS)
        return result;
    if (loaded != 0)
    {
        // Only a flag changes: a database that is still being read holds
        // its write lock until the read ends, which is wait enough.
        PDatabaseWriteLock lock(loaded, false);
        // The pin is what unloadDatabase tests before it lets a dependency go. The database can be
        // gone by the time the lock is taken, hence the test.
        if (PDatabase* database = lock.getDatabase())
            database->setPinned(true);
    }
    if (wait)
    {
        bool failed = false;
        // The wait covers the requests of the whole resolver, so a failed link of another database
        // is reported here too. The database itself stays loaded and pinned after such an error,
        // and *id still names it.
        result = waitForLinkResolution(&failed, threaded, nullptr);
        // A link that could not be resolved is told apart from a wait that
        // failed otherwise.
        if (failed)
            return PE_RESULT_OBJECT_NOT_FOUND;
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    return PE_RESULT_NO_ERROR;
}

PResult waitForLinkResolution(bool* failed, bool threaded, PLinkResolutionListener* listener)
{
    bool localFailed = false;
    bool& anyFailed = failed != nullptr ? *failed : localFailed;
    anyFailed = false;
    using Queue = PLinkRequestVisitor;
    bool polled = false;
    // The thread count is read again after the start attempt, and that second answer picks the
    // branch. Polling without a running thread would never end.
    if (PLinkResolver::getLoadingThreadCount() > 0 || threaded)
    {
        // Answers 9 when threads run already: nothing to do then.
        (void)PLinkResolver::startLoadingThreads(1);
        // Without a thread nothing would empty the queues: resolve here.
        polled = PLinkResolver::getLoadingThreadCount() > 0;
    }
    if (polled)
    {
        for (;;)
        {
            // Pending is counted before in progress on purpose. A request that moves on between
            // the two counts is then seen at least once; in the opposite order both counts could
            // be 0 while it is still being worked on.
            const uint32_t pending = PLinkResolver::countLinkRequests(Queue::c_pending);
            const uint32_t inProgress = PLinkResolver::countLinkRequests(Queue::c_inProgress);
            if (pending == 0 && inProgress == 0)
                break;
            PSSGOS::sleep(1);
        }
        if (PLinkResolver::countLinkRequests(Queue::c_failed) != 0)
            anyFailed = true;
    }
    else
    {
        for (;;)
        {
            // 1 means that nothing was left to take and ends the loop, 0 that a request was
            // resolved, and other values that one failed. A failure is only noted, so one bad link
            // does not keep the rest from being resolved. The listener hears nothing of the final
            // empty step.
            const int32_t step = PLinkResolver::processNextLinkRequest(false);
            if (step == 1)
                break;
            if (step != 0)
                anyFailed = true;
            if (listener != nullptr)
            {
                const uint32_t pending = PLinkResolver::countLinkRequests(Queue::c_pending);
                const uint32_t failedCount = PLinkResolver::countLinkRequests(Queue::c_failed);
                const uint32_t inProgress = PLinkResolver::countLinkRequests(Queue::c_inProgress);
                const uint32_t resolved = PLinkResolver::countLinkRequests(Queue::c_resolvedRecords);
                listener->progress(pending, failedCount, inProgress, resolved);
            }
        }
    }
    PLinkRequestBase::purgeMemory();
    return anyFailed ? PE_RESULT_UNKNOWN_ERROR : PE_RESULT_NO_ERROR;
}

PResult saveDatabase(PDatabase* database, bool binary, const char* fileName, const char* location)
{
    if (database == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const char* ownName = database->getName();
    const char* ownLocation = database->getSourcePath();
    if (ownName == nullptr || ownName[0] == 0 || ownLocation == nullptr || ownLocation[0] == 0)
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    const char* name = fileName != nullptr ? fileName : ownName;
    PStream* stream =
        PResourceType::openStream(name, location != nullptr ? location : ownLocation, false, PSTREAM_OUTPUT);
    if (stream == nullptr)
        return PE_RESULT_FILE_ACCESS_DENIED;
    // A stream can exist without being open. s_finishWrite with false drops any started
    // replacement file, closes the stream and deletes it, so nothing may touch it afterwards.
    if (!stream->isOpen())
    {
        (void)PFileStream::s_finishWrite(stream, false);
        return PE_RESULT_UNKNOWN_ERROR;
    }
    PResult result = PDatabaseReadWrite::save(database, stream, binary, nullptr, nullptr, -1);
    // s_finishWrite stands first in the condition so that it runs after a failed save as well. It
    // then answers false, and the second test keeps the writer's code: a save that gave 13 still
    // returns 13, not 9.
    if (!PFileStream::s_finishWrite(stream, result == PE_RESULT_NO_ERROR) && result == PE_RESULT_NO_ERROR)
    {
        PError::setLastError("Database \"%s\" could not be written to \"%s\"", ownName, name);
        result = PE_RESULT_UNKNOWN_ERROR;
    }
    return result;
}

PResult saveDatabase(uint32_t id, bool binary, const char* fileName, const char* location)
{
    // The lock lives until the function returns and so covers the whole write.
    PDatabaseReadLock lock(id, true);
    if (lock.getDatabase() == nullptr)
        return PE_RESULT_UNABLE_TO_ALLOCATE;
    return saveDatabase(lock.getDatabase(), binary, fileName, location);
}

namespace
{
// isExplicit: the caller asked for this database (errors are reported, its
// own pin and links from others do not keep it); else it is a dependency
// that goes only when nothing holds it. withDependencies: the databases it
// linked to follow, each as a dependency.
PResult unloadDatabase(uint32_t id, bool isExplicit, bool withDependencies)
{
    // The facts are gathered under the lock, and the decision is made from these copies after its
    // scope ends, so this function does not hold the lock while it unloads or recurses.
    uint32_t* dependencies = nullptr;
    uint32_t count = 0;
    PResult copied = PE_RESULT_NO_ERROR;
    bool referenced = false;
    bool pinned = false;
    {
        // Not waiting for the loaded mark: a load under way holds the lock.
        PDatabaseWriteLock lock(id, false);
        PDatabase* database = lock.getDatabase();
        if (database == nullptr)
            return PE_RESULT_UNABLE_TO_ALLOCATE;
        const uint32_t capacity = database->getDependencyCount();
        if (capacity != 0)
        {
            dependencies = static_cast<uint32_t*>(PMalloc(sizeof(uint32_t) * capacity));
            if (dependencies == nullptr)
                return PE_RESULT_OUT_OF_MEMORY;
            copied = database->getDependencies(dependencies, capacity, &count);
        }
        // An explicit unload is refused when other databases depend on this one; a dependency is
        // kept when any link still leads into it.
        referenced = isExplicit ? database->getDependentCount() != 0 : database->getLinkCount() != 0;
        pinned = database->isPinned();
    }

    // A dependency that must stay, or whose list could not be copied, matches no branch and gives
    // 0.
    PResult result = PE_RESULT_NO_ERROR;
    if (isExplicit && referenced)
        result = PE_RESULT_INVALID_ARGUMENT;
    else if (isExplicit && copied != PE_RESULT_NO_ERROR)
        result = copied;
    else if (copied == PE_RESULT_NO_ERROR && (isExplicit || (!pinned && !referenced)))
    {
        // The parent goes first, because its links would otherwise still hold its dependencies. If
        // A links to B and C, and B to C, unloading A takes B, which takes C; A's own turn for C
        // then finds no database, and that code is ignored. With C visited first, B still holds
        // it, and it goes with B.
        const PResult unloaded = PLinkResolver::unload(id);
        if (unloaded == PE_RESULT_NO_ERROR)
        {
            // Dependencies that another database still holds stay: that is
            // no failure of this unload.
            for (uint32_t i = 0; withDependencies && i < count; ++i)
                (void)unloadDatabase(dependencies[i], false, true);
        }
        else if (isExplicit)
            result = unloaded;
    }
    PFree(dependencies);
    return result;
}
} // namespace

PResult unloadDatabaseAndDependencies(uint32_t id, bool withDependencies)
{
    return unloadDatabase(id, true, withDependencies);
}
} // namespace Extra
} // namespace PSSG
