// PSSGLinkResolverLoading.cpp
// The link resolver's loading side: the search folders through which a
// database named by a link is found, the loading of such a database on the
// thread that needs it, and the loading threads that work off the pending
// queue.
#include "scenegraph/core/PSSGLinkResolver.h"

#include "common/commoncore/tvCrt.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/io/PSSGBufferedStream.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStream.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/os/PSSGTextUtil.h"

#include <atomic>
#include <cstring>

namespace PSSG
{
namespace
{
// ---- Text lists -------------------------------------------------------------------

// One folder or source-path text, a string-heap copy owned by its list.
struct TextEntry
{
    TextEntry* m_next;
    char* m_text;
};

// Texts in insertion order. Entries are only ever appended while the
// resolver runs, so readers walk the chain under the lock and use the texts
// afterwards (they live until terminate).
struct TextList
{
    TextEntry* m_head = nullptr;
    TextEntry** m_tail = &m_head;
    PCriticalSectionSemaphore m_lock{};
};

TextList s_firstFolders;
TextList s_lastFolders;
TextList s_pathPool;

// Appends text (taking ownership of it): false without memory.
bool append(TextList& list, char* text)
{
    TextEntry* entry = static_cast<TextEntry*>(PMalloc(sizeof(TextEntry)));
    if (entry == nullptr)
        return false;
    entry->m_next = nullptr;
    entry->m_text = text;
    PCriticalSectionSemaphoreLock lock(&list.m_lock);
    *list.m_tail = entry;
    list.m_tail = &entry->m_next;
    return true;
}

void clear(TextList& list)
{
    TextEntry* head;
    {
        PCriticalSectionSemaphoreLock lock(&list.m_lock);
        head = list.m_head;
        list.m_head = nullptr;
        list.m_tail = &list.m_head;
    }
    while (head != nullptr)
    {
        TextEntry* next = head->m_next;
        freeText(head->m_text);
        PFree(head);
        head = next;
    }
}

// ---- Opening files ----------------------------------------------------------------

// Longest folder path that a search builds (folder, separator, subfolder).
constexpr size_t c_maxSearchPath = 1024;

// A valid stream for file at location, or null (an invalid one is closed
// and deleted).
PStream* openValid(const char* file, const char* location, uint32_t flags)
{
    const bool wrap = (flags & 1u) != 0 && (flags & 2u) == 0;
    PStream* stream = PResourceType::openStream(file, location, wrap, PSTREAM_INPUT);
    if (stream != nullptr && !stream->isOpen())
    {
        stream->close();
        delete stream;
        stream = nullptr;
    }
    return stream;
}

// Opens file in folder joined to subfolder (empty: the folder itself).
PStream* openIn(const char* folder, const char* subfolder, const char* file, uint32_t flags)
{
    if (subfolder[0] == 0)
        return openValid(file, folder, flags);
    char path[c_maxSearchPath];
    const size_t length = strlen(folder);
    const int32_t written = length != 0 && folder[length - 1] == ':'
                                ? CommonCore::tvSnprintf(path, sizeof(path), "%s%s", folder, subfolder)
                                : CommonCore::tvSnprintf(path, sizeof(path), "%s%c%s", folder, '\\', subfolder);
    if (written < 0 || static_cast<size_t>(written) >= sizeof(path))
        return nullptr; // a path this long names no file we could open
    return openValid(file, path, flags);
}

PStream* openInList(TextList& list, const char* subfolder, const char* file, uint32_t flags)
{
    TextEntry* entry;
    {
        PCriticalSectionSemaphoreLock lock(&list.m_lock);
        entry = list.m_head;
    }
    for (; entry != nullptr; entry = entry->m_next)
    {
        if (PStream* stream = openIn(entry->m_text, subfolder, file, flags))
            return stream;
    }
    return nullptr;
}

// ---- Loading threads --------------------------------------------------------------

std::atomic<bool> s_runFlag{true};
// One per slot; a thread clears its own flag as it leaves.
std::atomic<bool> s_running[PLinkResolver::c_maxLoadingThreads] = {};
Platform::plHandle s_threads[PLinkResolver::c_maxLoadingThreads] = {};
std::atomic<int32_t> s_threadCount{0};
// Serialises starting and joining, so that no thread is joined twice.
PCriticalSectionSemaphore s_threadLock{};

uint32_t loadingThreadBody(void* argument)
{
    std::atomic<bool>* running = static_cast<std::atomic<bool>*>(argument);
    while (s_runFlag.load())
    {
        // A failure is reported and kept in the failed queue by the call
        // itself; the thread goes on with the next request.
        (void)PLinkResolver::processNextLinkRequest(false);
        if (PLinkResolver::isPendingQueueEmpty())
            PSSGOS::sleep(1);
    }
    running->store(false);
    return 0;
}
} // namespace

// ---- Start-up and shut-down ---------------------------------------------------------

PResult PLinkResolver::initializeLoading()
{
    for (TextList* list : {&s_firstFolders, &s_lastFolders, &s_pathPool})
    {
        if (list->m_lock.initialize() != PE_RESULT_NO_ERROR)
            return PE_RESULT_UNKNOWN_ERROR;
    }
    if (s_threadLock.initialize() != PE_RESULT_NO_ERROR)
        return PE_RESULT_UNKNOWN_ERROR;
    return PE_RESULT_NO_ERROR;
}

void PLinkResolver::terminateLoading()
{
    clear(s_firstFolders);
    clear(s_lastFolders);
    clear(s_pathPool);
}

// ---- Loading threads ----------------------------------------------------------------

PResult PLinkResolver::startLoadingThreads(int32_t count)
{
    // Only threads with a running flag can be waited for at shut-down.
    if (count > c_maxLoadingThreads)
        count = c_maxLoadingThreads;
    PCriticalSectionSemaphoreLock lock(&s_threadLock);
    if (s_threadCount.load() != 0)
        return PE_RESULT_UNKNOWN_ERROR;
    for (int32_t i = 0; i < count; ++i)
    {
        char name[32];
        CommonCore::tvSnprintf(name, sizeof(name), "%s %i", "PLinkResolver Loading Thread ", i);
        s_running[i].store(true);
        Platform::plHandle thread = nullptr;
        const PResult result = PSSGOS::createThread(&thread, 0, &loadingThreadBody, &s_running[i],
                                                    PTHREAD_PRIORITY_BELOW_NORMAL, 1, name, 5);
        if (result != PE_RESULT_NO_ERROR)
        {
            s_running[i].store(false);
            PError::setLastError("Loading thread %i could not be started (%s)", i, PError::getErrorString(result));
            return result;
        }
        s_threads[i] = thread;
        s_threadCount.fetch_add(1);
    }
    return PE_RESULT_NO_ERROR;
}

void PLinkResolver::waitForLoadingThreads()
{
    PCriticalSectionSemaphoreLock lock(&s_threadLock);
    s_runFlag.store(false);
    // Joined rather than polled: a thread that has cleared its running
    // flag may still be on its way out.
    for (int32_t i = 0; i < c_maxLoadingThreads; ++i)
    {
        if (s_threads[i] == nullptr)
            continue;
        (void)PSSGOS::waitForThread(s_threads[i], nullptr);
        (void)PSSGOS::closeThreadHandle(s_threads[i]);
        s_threads[i] = nullptr;
        s_running[i].store(false);
    }
    s_threadCount.store(0);
    s_runFlag.store(true);
}

void PLinkResolver::setRunFlag(bool run) { s_runFlag.store(run); }

bool PLinkResolver::getRunFlag() { return s_runFlag.load(); }

int32_t PLinkResolver::getLoadingThreadCount() { return s_threadCount.load(); }

// ---- Search folders -------------------------------------------------------------------

PResult PLinkResolver::addSearchFolder(const char* folder, bool first)
{
    if (folder == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    char* copy = copyText(folder);
    if (copy == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    if (!append(first ? s_firstFolders : s_lastFolders, copy))
    {
        freeText(copy);
        return PE_RESULT_OUT_OF_MEMORY;
    }
    return PE_RESULT_NO_ERROR;
}

const char* PLinkResolver::internFolder(const char* text)
{
    if (text == nullptr)
        return nullptr;
    PCriticalSectionSemaphoreLock lock(&s_pathPool.m_lock);
    for (TextEntry* entry = s_pathPool.m_head; entry != nullptr; entry = entry->m_next)
    {
        if (strcmp(entry->m_text, text) == 0)
            return entry->m_text;
    }
    char* copy = copyText(text);
    if (copy == nullptr)
        return nullptr;
    // Without a list entry the copy still serves this caller (it is then
    // never shared nor freed).
    (void)append(s_pathPool, copy);
    return copy;
}

// ---- Loading by name ------------------------------------------------------------------

PStream* PLinkResolver::openDatabaseFile(const char* name, uint32_t flags, PDatabase* requester)
{
    if (name == nullptr || name[0] == 0)
        return nullptr;
    const char* separator = nullptr;
    for (const char* c = name; *c != 0; ++c)
    {
        if (*c == '/' || *c == '\\')
            separator = c;
    }
    char folder[c_maxSearchPath];
    const char* file = name;
    folder[0] = 0;
    if (separator != nullptr)
    {
        const size_t length = static_cast<size_t>(separator - name);
        if (length >= sizeof(folder))
            return nullptr;
        for (size_t i = 0; i < length; ++i)
            folder[i] = name[i] == '\\' ? '/' : name[i];
        folder[length] = 0;
        file = separator + 1;
    }
    if (file[0] == 0)
        return nullptr;

    // A full path is opened as it is, and only there.
    if (strchr(name, ':') != nullptr)
        return separator != nullptr ? openValid(file, folder, flags) : nullptr;

    if (PStream* stream = openInList(s_firstFolders, folder, file, flags))
        return stream;
    if (requester != nullptr && requester->getSourcePath() != nullptr && requester->getSourcePath()[0] != 0)
    {
        if (PStream* stream = openIn(requester->getSourcePath(), folder, file, flags))
            return stream;
    }
    return openInList(s_lastFolders, folder, file, flags);
}

PResult PLinkResolver::createAndLoadDatabase(uint32_t* out, const char* name, PStream* stream)
{
    if (out == nullptr || name == nullptr || stream == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PE_RESULT_NO_ERROR;
    const char* path = stream->getPath();
    *out = createDatabase(name, path[0] != 0 ? path : nullptr, &result);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    result = loadDatabase(*out, stream);
    if (result != PE_RESULT_NO_ERROR)
        *out = 0;
    return result;
}

PResult PLinkResolver::loadDatabase(uint32_t id, PStream* stream)
{
    if (stream == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = PE_RESULT_NO_ERROR;
    {
        // Not waiting for the loaded flag: this is the load that sets it.
        PDatabaseWriteLock lock(id, false);
        PDatabase* database = lock.getDatabase();
        if (database == nullptr)
        {
            (void)unload(id);
            return PE_RESULT_UNABLE_TO_ALLOCATE;
        }
        result = PDatabaseReadWrite::load(database, stream, &PNamedLinkHandlerLinkResolver::s_singleton, true);
        if (result == PE_RESULT_NO_ERROR)
        {
            database->markLoaded();
            database->setPinned(false);
            return PE_RESULT_NO_ERROR;
        }
        PError::setLastError("Database \"%s\" could not be read (%s)", database->getName(),
                             PError::getErrorString(result));
    }
    // Unloading wakes every thread that waits for the database to be
    // loaded: it finds the database gone and fails its link.
    if (unload(id) == PE_RESULT_INSUFFICIENT_INFORMATION)
    {
        // Something linked into the half-read database meanwhile, so it
        // cannot be deleted; it still leaves the registry, or its waiters
        // would wait for a load that never ends. It is kept (not freed).
        if (PDatabaseRegistry* registry = lockRegistryForWrite())
        {
            PDatabase* database = registry->findById(id);
            registry->remove(database);
            unlockRegistryForWrite();
            if (database != nullptr)
                debugPrint("Database \"%s\" failed to load while linked into: kept out of the registry\n",
                           database->getName());
        }
    }
    return result;
}

} // namespace PSSG
