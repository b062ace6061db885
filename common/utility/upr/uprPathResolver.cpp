// uprPathResolver.cpp
#include "common/utility/upr/uprPathResolver.h"

#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvStringUtil.h"
#include "common/commoncore/tvVector.h"
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/upr/uprFileInfo.h"
#include "common/utility/upr/uprPathEntry.h"
#include "scenegraph/os/PSSGFreeList.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGUtilityRegistration.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <unordered_set>

namespace Tarvel
{
namespace
{
// Runs of file records: a scan of a large data folder meets tens of
// thousands of files, so the pool grows in big steps.
constexpr int32_t c_fileInfoGrowth = 5333;
constexpr uint32_t c_readerBitCount = 32;

// The entry list's reader/writer lock. Readers first take one of 32 reader
// bits (waiting for a free one when all are out), then read while no other
// thread writes. The writer is re-entrant, may also read, and waits until no
// reader bit is reading.
class uprEntryListLock
{
public:
    // Returns a mask with one bit set, which must go back through endRead exactly once. The bit is
    // taken before the wait for the writer, so at most 32 reads are running or queued behind a
    // writer, and further ones wait for a free bit.
    uint32_t beginRead()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_changed.wait(guard, [this] { return m_handedOut != ~uint32_t(0); });
        uint32_t bit = 1;
        // Finds the lowest clear bit: with m_handedOut at 0b0111 the loop shifts three times and
        // bit becomes 0b1000. The wait above guarantees a clear bit, so the shift cannot run off
        // the end.
        for (uint32_t i = 0; i < c_readerBitCount && (m_handedOut & bit) != 0; ++i)
            bit <<= 1;
        m_handedOut |= bit;
        const std::thread::id self = std::this_thread::get_id();
        // The writing thread passes at once, so code under a write scope may still call the
        // lookups. A reader held here has its bit in m_handedOut but not yet in m_reading, so
        // another writer can still get in ahead of it.
        m_changed.wait(guard, [this, self] { return m_writerDepth == 0 || m_writer == self; });
        m_reading |= bit;
        return bit;
    }

    // One condition variable serves three waits: for a free bit, for the writer to leave and for
    // the readers to leave. Hence notify_all: waking a single thread could pick one whose
    // condition still fails while the right one sleeps on.
    void endRead(uint32_t bit)
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_reading &= ~bit;
            m_handedOut &= ~bit;
        }
        m_changed.notify_all();
    }

    // A thread must not start writing while it holds a reader bit: the wait for m_reading to reach
    // 0 would include its own bit and never end. The reverse nesting, reading inside a write,
    // works.
    void beginWrite()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        const std::thread::id self = std::this_thread::get_id();
        if (m_writerDepth != 0 && m_writer == self)
        {
            ++m_writerDepth;
            return;
        }
        m_changed.wait(guard, [this] { return m_writerDepth == 0 && m_reading == 0; });
        m_writer = self;
        m_writerDepth = 1;
    }

    void endWrite()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // The outermost endWrite gives the lock up. After two nested beginWrite calls the
            // depth goes 2, 1, 0, and waiters are woken only at 0, since nothing changes for them
            // earlier.
            if (--m_writerDepth != 0)
                return;
            m_writer = std::thread::id();
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint32_t m_handedOut = 0; // reader bits given to threads
    uint32_t m_reading = 0;   // reader bits that hold the read side
    std::thread::id m_writer;
    uint32_t m_writerDepth = 0;
};

// Not copyable, because a second destructor would return the same bit again, by then perhaps given
// to another thread.
class uprReadScope
{
public:
    explicit uprReadScope(uprEntryListLock& lock) : m_lock(lock), m_bit(lock.beginRead()) {}
    ~uprReadScope() { m_lock.endRead(m_bit); }
    uprReadScope(const uprReadScope&) = delete;
    uprReadScope& operator=(const uprReadScope&) = delete;

private:
    uprEntryListLock& m_lock;
    uint32_t m_bit;
};

class uprWriteScope
{
public:
    explicit uprWriteScope(uprEntryListLock& lock) : m_lock(lock) { m_lock.beginWrite(); }
    ~uprWriteScope() { m_lock.endWrite(); }
    uprWriteScope(const uprWriteScope&) = delete;
    uprWriteScope& operator=(const uprWriteScope&) = delete;

private:
    uprEntryListLock& m_lock;
};

// Something whose freeing waits for the last name hold.
struct uprRetired
{
    uprRetired* next;
    void (*release)(void*);
    void* object;
};

uprEntryListLock s_entryLock;
// Head of a singly linked list through m_next, sorted by falling m_priority. Changes to it are
// made under the write side of s_entryLock.
uprPathEntry* s_entries = nullptr;
bool s_initialized = false;
bool (*s_levelLoadingQuery)() = nullptr;

// The pool is reached from lookups' hold releases as well as from fills and
// refreshes, so it gets a lock of its own.
std::mutex s_poolMutex;
PSSG::PFreeList* s_fileInfoPool = nullptr;

// Guards the hold count and the retired queue together; otherwise retire could see a live hold and
// then append to a queue that the last hold has just emptied.
std::mutex s_holdMutex;
uint32_t s_holdCount = 0;
uprRetired* s_retiredHead = nullptr;
uprRetired* s_retiredTail = nullptr;

bool isLevelLoading() { return s_levelLoadingQuery != nullptr && s_levelLoadingQuery(); }

void deleteEntry(void* object) { delete static_cast<uprPathEntry*>(object); }

void releaseRetired(uprRetired* retired)
{
    while (retired != nullptr)
    {
        uprRetired* next = retired->next;
        retired->release(retired->object);
        TV_FREE(retired);
        retired = next;
    }
}

class uprPathResolverRegistration : public PSSG::PUtilityRegistration
{
public:
    uprPathResolverRegistration() : PSSG::PUtilityRegistration("uprPathResolver", 255) {}
    PSSG::PResult start() override { return uprPathResolver::initialize(); }
    PSSG::PResult stop() override { return uprPathResolver::terminate(); }
};
} // namespace

PSSG::PUtilityRegistration& uprPathResolver::s_getModule()
{
    static uprPathResolverRegistration s_registration;
    return s_registration;
}

// ---------------------------------------------------------------------------

uprPathResolver::uprNameHold::uprNameHold()
{
    std::lock_guard<std::mutex> guard(s_holdMutex);
    ++s_holdCount;
}

// The last hold detaches the whole queue inside the lock and frees it outside. With two holds
// alive, the first to go leaves the count at 1 and the queue as it is.
uprPathResolver::uprNameHold::~uprNameHold()
{
    uprRetired* retired = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_holdMutex);
        if (--s_holdCount == 0)
        {
            retired = s_retiredHead;
            s_retiredHead = nullptr;
            s_retiredTail = nullptr;
        }
    }
    releaseRetired(retired);
}

// New lookups must no longer reach the object, since with no hold alive it is released before this
// call returns. removeEntry and terminate therefore unlink an entry first.
void uprPathResolver::retire(void (*release)(void*), void* object)
{
    if (object == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(s_holdMutex);
        if (s_holdCount != 0)
        {
            auto* retired = static_cast<uprRetired*>(TV_ALLOC(sizeof(uprRetired), "uprRetired"));
            if (retired != nullptr)
            {
                retired->next = nullptr;
                retired->release = release;
                retired->object = object;
                if (s_retiredTail != nullptr)
                    s_retiredTail->next = retired;
                else
                    s_retiredHead = retired;
                s_retiredTail = retired;
                return;
            }
            // Without memory for the record the object is leaked rather than
            // freed under a holder.
            return;
        }
    }
    release(object);
}

namespace
{
// Under s_poolMutex: the pool of file records, made when there is none.
void makeFileInfoPool()
{
    // An existing pool is kept, including one that terminate left alive for records still out, so
    // that these can go back to where they came from.
    if (s_fileInfoPool != nullptr)
        return;
    const char* const why = "the pool of file records lives until the path resolver is terminated";
    PSSG::PKeptMemoryScope kept(why);
    s_fileInfoPool = new PSSG::PFreeList(sizeof(uprFileInfo), c_fileInfoGrowth, "uprFileInfo", 0);
    if (s_fileInfoPool != nullptr)
        s_fileInfoPool->keepRunsFor(why);
}
} // namespace

// Only the pool access is locked; the constructor runs afterwards on a block that no other thread
// has been given. The memory belongs to the pool, so a record goes back through freeFileInfo, not
// delete.
uprFileInfo* uprPathResolver::allocateFileInfo()
{
    void* block = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_poolMutex);
        makeFileInfoPool();
        if (s_fileInfoPool != nullptr)
            block = s_fileInfoPool->allocate();
    }
    return block != nullptr ? new (block) uprFileInfo() : nullptr;
}

void uprPathResolver::freeFileInfo(uprFileInfo* info)
{
    if (info == nullptr)
        return;
    // The destructor runs while the block is still ours; once freed, it may be given to another
    // thread. The pool exists here because terminate keeps it as long as its in-use count is above
    // 0.
    info->~uprFileInfo();
    std::lock_guard<std::mutex> guard(s_poolMutex);
    s_fileInfoPool->free(info);
}

// ---------------------------------------------------------------------------

PSSG::PResult uprPathResolver::initialize()
{
    if (s_initialized)
        return PSSG::PE_RESULT_NO_ERROR;
    s_initialized = true;
    std::lock_guard<std::mutex> guard(s_poolMutex);
    makeFileInfoPool();
    return PSSG::PE_RESULT_NO_ERROR;
}

PSSG::PResult uprPathResolver::terminate()
{
    if (!s_initialized)
        return PSSG::PE_RESULT_NO_ERROR;
    s_initialized = false;
    uprPathEntry* unmounted = nullptr;
    {
        // Taking the head unmounts the whole list in one step, and later lookups find it empty.
        // The write lock also waits for lookups that are still walking the entries.
        uprWriteScope write(s_entryLock);
        unmounted = s_entries;
        s_entries = nullptr;
    }
    // Deleted outside the lock: an archive's teardown waits for the file
    // layer, whose callbacks may look names up.
    while (unmounted != nullptr)
    {
        uprPathEntry* entry = unmounted;
        unmounted = entry->m_next;
        entry->m_next = nullptr;
        entry->m_mounted = false;
        retire(&deleteEntry, entry);
    }
    // Records still out (under a name hold, or in unmounted directories)
    // keep the pool alive: they go back to it later.
    std::lock_guard<std::mutex> guard(s_poolMutex);
    // The pool's mutex is locked after the loop, not before it: it is not recursive, and a release
    // that ends in freeFileInfo locks it as well.
    if (s_fileInfoPool != nullptr && s_fileInfoPool->getInUseCount() == 0)
    {
        delete s_fileInfoPool;
        s_fileInfoPool = nullptr;
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

bool uprPathResolver::isInitialized() { return s_initialized; }

void uprPathResolver::setLevelLoadingQuery(bool (*query)()) { s_levelLoadingQuery = query; }

void uprPathResolver::addEntry(uprPathEntry* entry)
{
    // An already linked entry is ignored, because linking it twice would overwrite its m_next and
    // could cut off or loop the list.
    if (entry == nullptr || entry->isLinked())
        return;
    uprWriteScope write(s_entryLock);
    // link points at the pointer to be changed, so the head needs no special case. With priorities
    // 30, 20, 10 mounted, a new 20 stops at the old 20 and goes in front of it: 30, new 20, old
    // 20, 10.
    uprPathEntry** link = &s_entries;
    while (*link != nullptr && (*link)->m_priority > entry->m_priority)
        link = &(*link)->m_next;
    entry->m_next = *link;
    entry->m_mounted = true;
    *link = entry;
}

void uprPathResolver::removeEntry(uprPathEntry* entry)
{
    if (entry == nullptr)
        return;
    {
        uprWriteScope write(s_entryLock);
        uprPathEntry** link = &s_entries;
        while (*link != nullptr && *link != entry)
            link = &(*link)->m_next;
        if (*link == nullptr)
            return;
        *link = entry->m_next;
        entry->m_next = nullptr;
        entry->m_mounted = false;
    }
    // Outside the write lock, as in terminate: with no name hold alive this deletes the entry
    // right here.
    retire(&deleteEntry, entry);
}

PSSG::PResult uprPathResolver::refresh()
{
    if (isLevelLoading())
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    uprWriteScope write(s_entryLock);
    bool allRefreshed = true;
    for (uprPathEntry* entry = s_entries; entry != nullptr; entry = entry->m_next)
    {
        // A failing entry is remembered but does not end the walk, so the entries behind it are
        // still rebuilt.
        if (!entry->refresh())
            allRefreshed = false;
    }
    return allRefreshed ? PSSG::PE_RESULT_NO_ERROR : PSSG::PE_RESULT_UNKNOWN_ERROR;
}

PSSG::PResult uprPathResolver::refreshOneFile(CommonCore::tvFileNameRef name, const char* folder)
{
    if (isLevelLoading())
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    uprWriteScope write(s_entryLock);
    bool allRefreshed = true;
    for (uprPathEntry* entry = s_entries; entry != nullptr; entry = entry->m_next)
    {
        if (entry->m_enabled && entry->m_kind == uprPathEntry::c_kindDirectory && !entry->refreshOneFile(name, folder))
            allRefreshed = false;
    }
    return allRefreshed ? PSSG::PE_RESULT_NO_ERROR : PSSG::PE_RESULT_UNKNOWN_ERROR;
}

// Calls visit(entry) for each enabled entry in list order under a reader
// bit until it answers true.
template <typename Visit>
void uprPathResolver::readEntries(Visit visit)
{
    // The reader bit is held for the whole walk, so visit must not mount, remove or refresh
    // entries: beginWrite would wait for this very bit. Once the walk ends, pointers that visit
    // stored are no longer covered by the lock.
    uprReadScope read(s_entryLock);
    for (uprPathEntry* entry = s_entries; entry != nullptr; entry = entry->m_next)
    {
        if (entry->m_enabled && visit(entry))
            return;
    }
}

bool uprPathResolver::fileExists(CommonCore::tvFileNameRef name)
{
    bool found = false;
    readEntries([&](uprPathEntry* entry) { return found = entry->hasFile(name); });
    return found;
}

const uprFileInfo* uprPathResolver::getFileInfo(CommonCore::tvFileNameRef name)
{
    const uprFileInfo* info = nullptr;
    readEntries(
        [&](uprPathEntry* entry)
        {
            // Other kinds leave info null and the search moves on, so the record can come from a
            // directory that lies behind an archive with the same name.
            if (entry->m_kind == uprPathEntry::c_kindDirectory)
                info = entry->getFileInfo(name);
            return info != nullptr;
        });
    return info;
}

bool uprPathResolver::getFileAttributes(CommonCore::tvFileNameRef name, uprFileAttributes* attributes, bool useCached)
{
    if (attributes == nullptr)
        return false;
    bool found = false;
    readEntries([&](uprPathEntry* entry) { return found = entry->getFileAttributes(name, attributes, useCached); });
    return found;
}

uioFileReader* uprPathResolver::openStream(CommonCore::tvFileNameRef name)
{
    uioFileReader* reader = nullptr;
    readEntries(
        [&](uprPathEntry* entry)
        {
            reader = entry->openStream(name);
            // A reader that failed to open is deleted and the walk goes on, so a later entry with
            // the same name may still serve the call. openFile does not fall through like this.
            if (reader != nullptr && !reader->isOpen())
            {
                delete reader;
                reader = nullptr;
            }
            return reader != nullptr;
        });
    return reader;
}

uioFileReader* uprPathResolver::openStream(const char* text)
{
    const CommonCore::tvFileName name(text);
    return openStream(CommonCore::tvFileNameRef(name));
}

uioFileOperation* uprPathResolver::openFileAsync(const uioOperationOptions* options, CommonCore::tvFileNameRef name,
                                                 CommonCore::tvString* location)
{
    uioFileOperation* operation = nullptr;
    readEntries(
        [&](uprPathEntry* entry)
        {
            operation = entry->openFileAsync(options, name, location);
            return operation != nullptr;
        });
    return operation;
}

uioFileOperation* uioOpenThroughPathResolver(const uioOperationOptions* options, CommonCore::tvFileNameRef name,
                                             CommonCore::tvString* location)
{
    return uprPathResolver::openFileAsync(options, name, location);
}

bool uprPathResolver::openFile(const uioOperationOptions* options, CommonCore::tvFileNameRef name, uioFile** file,
                               CommonCore::tvString* location)
{
    if (file == nullptr)
        return false;
    *file = nullptr;
    bool opened = false;
    readEntries(
        [&](uprPathEntry* entry)
        {
            // The first entry that has the name settles the result, even when its open fails: the
            // walk then stops rather than open another entry's copy, which may differ.
            if (!entry->hasFile(name))
                return false;
            // The answer is the entry's: true only when the file is open.
            opened = entry->openFile(options, name, file, location);
            if (!opened)
                *file = nullptr;
            return true;
        });
    return opened;
}

const char* uprPathResolver::findNameByOffset(const uioFile* file, uint64_t offset)
{
    const char* name = nullptr;
    readEntries(
        [&](uprPathEntry* entry)
        {
            name = entry->findNameByOffset(file, offset);
            return name != nullptr;
        });
    return name;
}

// Serves both public list functions. The names are collected as pointers and their text is not
// copied, so a caller that uses them across a refresh needs a name hold taken before the call.
void uprPathResolver::listMatching(const char* prefix, const char* suffix, bool byPrefix, const char** names,
                                   uint32_t* count)
{
    if (count == nullptr)
        return;
    CommonCore::tvVector<const char*> result;
    {
        CommonCore::tvVector<const char*> found;
        // Duplicates are found by text, not by address: a first entry with x and y and a second
        // with y and z give x, y, z, where y is the first entry's pointer. The views do not own
        // the text.
        std::unordered_set<std::string_view> seen;
        readEntries(
            [&](uprPathEntry* entry)
            {
                found.clear();
                if (byPrefix)
                    entry->listFilesByPrefix(prefix, suffix, found);
                else
                    entry->listFiles(suffix, found);
                for (const char* name : found)
                {
                    if (name != nullptr && seen.insert(std::string_view(name)).second)
                        result.push_back(name);
                }
                return false;
            });
    }
    if (names == nullptr)
    {
        *count = result.size();
        return;
    }
    // A caller that asks for the number first and fetches the names second can end up here when
    // files were added between the two calls.
    if (*count < result.size())
        return;
    for (uint32_t i = 0; i < result.size(); ++i)
        names[i] = result[i];
    *count = result.size();
}

void uprPathResolver::listFiles(const char* suffix, const char** names, uint32_t* count)
{
    listMatching(nullptr, suffix, false, names, count);
}

void uprPathResolver::listFilesByPrefix(const char* prefix, const char* suffix, const char** names, uint32_t* count)
{
    listMatching(prefix, suffix, true, names, count);
}

PSSG::PResult uprPathResolver::checkFileInfoMemory(bool quick)
{
    std::lock_guard<std::mutex> guard(s_poolMutex);
    return s_fileInfoPool != nullptr ? s_fileInfoPool->reportUnfreed(quick) : PSSG::PE_RESULT_NO_ERROR;
}

void uprPathResolver::purgeFileInfoMemory()
{
    std::lock_guard<std::mutex> guard(s_poolMutex);
    if (s_fileInfoPool != nullptr)
        s_fileInfoPool->purgeMemory();
}

// ---------------------------------------------------------------------------

uprPathEntry::uprPathEntry(uint32_t kind, uint32_t priority, uioFileSystemInterface* fileSystem, const char* label)
    : m_kind(kind), m_priority(priority), m_fileSystem(fileSystem), m_label(label)
{
}

uprPathEntry::~uprPathEntry() = default;

const char* uprPathEntry::findNameByOffset(const uioFile*, uint64_t) const { return nullptr; }

// Default for entries with nothing to update: true, so that the resolver's refreshOneFile does not
// count them as failed.
bool uprPathEntry::refreshOneFile(CommonCore::tvFileNameRef, const char*) { return true; }

const uprFileInfo* uprPathEntry::getFileInfo(CommonCore::tvFileNameRef) const { return nullptr; }

} // namespace Tarvel
