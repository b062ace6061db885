// urmLoadingPipeline.cpp
#include "common/utility/urm/urmLoadingPipeline.h"

#include "common/utility/urm/urmPipelineLoader.h"

#include "common/commoncore/tvError.h"
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/uio/uioIOBuffer.h"
#include "common/utility/urm/urmBindTasks.h"
#include "common/utility/urm/urmLinkResolution.h"
#include "common/utility/urm/urmLoader.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <optional>

using PSSG::PCriticalSectionSemaphore;
using PSSG::PCriticalSectionSemaphoreLock;
using PSSG::PDatabase;
using PSSG::PDatabaseWriteLock;
using PSSG::PLinkRequestBase;
using PSSG::PLinkResolver;
using PSSG::PResult;

namespace Tarvel
{
namespace
{
enum urmJobKind : int32_t
{
    URM_JOB_DECOMPRESSION = 0,
    URM_JOB_DESERIALIZATION = 1,
    URM_JOB_FULLY_LINKED = 2,
    URM_JOB_UNLOAD = 3, // the fourth list of a slot holds unloads queued behind a load
    URM_JOB_KIND_COUNT = 4,
};

// The dependent id under which top-level loads hold a database: no database
// has id 0, so the hold counts in the database's link count (which keeps
// the link resolver from unloading it) without naming a database.
constexpr uint32_t c_topLevelHolder = 0;

struct urmJob
{
    urmJob* m_next = nullptr;
    urmJobKind m_kind = URM_JOB_DESERIALIZATION;
    urmLoadRecord* m_record = nullptr;
    void* m_buffer = nullptr; // read (or inflated) bytes; owner below
    uint64_t m_size = 0;
    void* m_output = nullptr; // inflate target, reserved when the job is taken
    uint64_t m_outputSize = 0;
    bool m_bufferFromHeap = false; // PMalloc rather than the I/O allocator
    bool m_outputFromHeap = false;
    CommonCore::tvString m_path;
    uint32_t m_databaseId = 0;
    int32_t m_priority = 1;
    urmUnloadRecord* m_unload = nullptr;
};

using urmRecordTable = std::map<uint32_t, urmLoadRecord*>;

bool s_initialized = false;
PCriticalSectionSemaphore s_loadingLock;
PCriticalSectionSemaphore s_linkedLock;
PCriticalSectionSemaphore s_cancelledLock;
PCriticalSectionSemaphore s_requesterLock;
PCriticalSectionSemaphore s_incomingLock;
PCriticalSectionSemaphore s_queueLock;
urmRecordTable s_loading;
urmRecordTable s_linked;
urmRecordTable s_cancelled;
// The unloading table; its lock also guards the unload records' counts and
// waiters.
PCriticalSectionSemaphore s_unloadingLock;
std::map<uint32_t, urmUnloadRecord*> s_unloading;
// Unload jobs whose unbind has finished: taken before anything else.
urmJob* s_frontList = nullptr;

urmJob* s_queues[urmLinkResolver::c_priorityCount][URM_JOB_KIND_COUNT] = {};
uint32_t s_loaderTaskLimit = 1;
std::atomic<uint64_t> s_maxFileBytes{urmLinkResolver::c_defaultMaxFileBytes};
uint32_t s_runningLoaderTasks = 0;
std::atomic<uint32_t> s_startedLoaderTasks{0};
bool s_singleTaskBinding = true;
urmDatabaseHook s_loadedHook = nullptr;
urmDatabaseHook s_unloadingHook = nullptr;
urmLoadStatistics s_statistics[urmLinkResolver::c_statisticsCount];
// Guards s_statistics: workers add a job's figures at its end, while any
// thread may read or reset them.
PCriticalSectionSemaphore s_statisticsLock;

void addStatistics(urmLoadStatistics& to, const urmLoadStatistics& from)
{
    to.m_unused += from.m_unused;
    to.m_inflateSeconds += from.m_inflateSeconds;
    to.m_compressedBytes += from.m_compressedBytes;
    to.m_inflatedBytes += from.m_inflatedBytes;
    to.m_deserializationSeconds += from.m_deserializationSeconds;
    to.m_parseSeconds += from.m_parseSeconds;
    to.m_linkSeconds += from.m_linkSeconds;
    to.m_fullyLinkedSeconds += from.m_fullyLinkedSeconds;
}

// A priority picks its job slot; anything outside 0..3 is clamped.
int32_t slotOf(int32_t priority) { return std::clamp(priority, 0, urmLinkResolver::c_priorityCount - 1); }

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void freeBuffer(void* buffer, bool fromHeap)
{
    if (buffer == nullptr)
        return;
    if (fromHeap)
        PSSG::PFree(buffer);
    else if (uioAllocator::s_instance != nullptr)
        uioAllocator::s_instance->free(buffer);
}

// Wakes the threads that sleep in waitDone or waitUnloadDone: a record that
// becomes done notifies them all and each looks at its own flag (few threads
// wait on records at once, so one signal for all costs little). Never
// destroyed: a load may still finish while the process exits.
struct urmDoneSignal
{
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

urmDoneSignal& doneSignal()
{
    static urmDoneSignal* s_signal = new urmDoneSignal();
    return *s_signal;
}

// After the flag is stored. Passing through the mutex orders the store
// before any waiter's check under it, so no wake is lost; the record itself
// is not touched, since a woken waiter may free it at once.
void notifyDone()
{
    urmDoneSignal& signal = doneSignal();
    {
        std::lock_guard<std::mutex> lock(signal.m_mutex);
    }
    signal.m_changed.notify_all();
}

// At most milliseconds for done: a thread of the task manager runs tasks
// meanwhile, any other sleeps until a record becomes done.
bool waitFlag(const std::atomic<bool>& done, uint32_t milliseconds)
{
    if (done.load(std::memory_order_acquire))
        return true;
    uthTaskManager* manager = uthTaskManager::s_get();
    if (manager != nullptr && manager->isCurrentThreadWorker())
        return manager->workUntil(done, double(milliseconds));
    urmDoneSignal& signal = doneSignal();
    std::unique_lock<std::mutex> lock(signal.m_mutex);
    return signal.m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                     [&done] { return done.load(std::memory_order_acquire); });
}

// A sequentially consistent store is a full fence: everything the load did
// is visible to a poller that sees the flag.
void setDone(urmLoadRecord* record)
{
    record->m_done.store(true, std::memory_order_seq_cst);
    notifyDone();
}

// ---- Records ----------------------------------------------------------------

// The file a record loads, for messages: where it was found and its name.
CommonCore::tvString describeFile(const urmLoadRecord* record)
{
    CommonCore::tvString text(record->m_path.c_str() != nullptr ? record->m_path.c_str() : "");
    if (record->m_fileName.c_str() != nullptr)
        text += record->m_fileName.c_str();
    return text;
}

urmLoadRecord* newRecord()
{
    void* block = PSSG::PMalloc(sizeof(urmLoadRecord));
    return block != nullptr ? new (block) urmLoadRecord() : nullptr;
}

// Under the requester lock, when the last reference went.
void freeRecord(urmLoadRecord* record)
{
    while (urmLoadRequesterEntry* entry = record->m_requesters)
    {
        record->m_requesters = entry->m_next;
        PSSG::PFree(entry);
    }
    while (urmLoadDependency* dependency = record->m_dependencies)
    {
        record->m_dependencies = dependency->m_next;
        PSSG::PFree(dependency);
    }
    urmLinkResolution::destroyList(&record->m_internalLinks);
    urmLinkResolution::destroyList(&record->m_outgoingLinks);
    urmLinkResolution::destroyList(&record->m_unresolvedLinks);
    urmLinkResolution::destroyList(&record->m_incomingLinks);
    record->~urmLoadRecord();
    PSSG::PFree(record);
}

void dropReference(urmLoadRecord* record)
{
    PCriticalSectionSemaphoreLock lock(&s_requesterLock);
    if (--record->m_referenceCount == 0)
        freeRecord(record);
}

int32_t maxRequesterPriority(const urmLoadRecord* record)
{
    int32_t priority = 0;
    for (const urmLoadRequesterEntry* entry = record->m_requesters; entry != nullptr; entry = entry->m_next)
        priority = std::max(priority, entry->m_priority);
    return priority;
}

void propagatePriority(urmLoadRecord* record, int32_t depth);

// Sets requester's entry in child to priority and follows the change down.
// The depth bound stops a walk round a cycle of databases that link to each
// other.
void setEntryPriority(urmLoadRecord* child, const void* requester, int32_t priority, int32_t depth)
{
    for (urmLoadRequesterEntry* entry = child->m_requesters; entry != nullptr; entry = entry->m_next)
    {
        if (entry->m_requester != requester)
            continue;
        entry->m_priority = priority;
        const int32_t effective = maxRequesterPriority(child);
        if (effective != child->m_priority)
        {
            child->m_priority = effective;
            propagatePriority(child, depth + 1);
        }
        return;
    }
}

void propagatePriority(urmLoadRecord* record, int32_t depth)
{
    if (depth > 64)
        return;
    for (urmLoadDependency* dependency = record->m_dependencies; dependency != nullptr; dependency = dependency->m_next)
        setEntryPriority(dependency->m_record, record, record->m_priority, depth);
}

// ---- Job queues ---------------------------------------------------------------

class urmFileLoaderTask : public uthTask
{
public:
    urmFileLoaderTask() : uthTask("urmFileLoaderTask", 0xFFFFFFFFu, "File Loader Task")
    {
        setPriority(2);
        setAffinity(UTH_AFFINITY_WORKER);
    }
    void doWork(uthTaskWorker* worker) override;
};

void startLoaderTask()
{
    uthTaskManager* manager = uthTaskManager::s_get();
    if (manager == nullptr)
        return;
    urmFileLoaderTask* task = new urmFileLoaderTask();
    task->setManager(manager);
    s_startedLoaderTasks.fetch_add(1);
    task->submit();
}

// Pushes job on list (a queue list; null: the front list).
void pushJob(urmJob* job, urmJob** list)
{
    bool start = false;
    {
        PCriticalSectionSemaphoreLock lock(&s_queueLock);
        if (list == nullptr)
            list = &s_frontList;
        job->m_next = *list;
        *list = job; // last in, first out
        if (s_runningLoaderTasks < s_loaderTaskLimit && uthTaskManager::s_get() != nullptr)
        {
            ++s_runningLoaderTasks;
            start = true;
        }
    }
    if (start)
        startLoaderTask();
}

void queueJob(urmJob* job, int32_t slot, urmJobKind kind) { pushJob(job, &s_queues[slot][kind]); }

urmJob* popJob(urmJob** list)
{
    urmJob* job = *list;
    if (job != nullptr)
    {
        *list = job->m_next;
        job->m_next = nullptr;
    }
    return job;
}

// Reserves the inflate target of a decompression job. A size larger than
// the work-buffer budget could never be granted there, so it comes from the
// heap instead of stalling the slot for ever.
bool reserveOutput(urmJob* job)
{
    uioAllocator* allocator = uioAllocator::s_instance;
    if (allocator == nullptr || job->m_outputSize > allocator->getBudget(1))
    {
        job->m_output = PSSG::PMalloc(static_cast<size_t>(std::max<uint64_t>(job->m_outputSize, 1)));
        job->m_outputFromHeap = true;
        return job->m_output != nullptr;
    }
    job->m_output = allocator->allocate(job->m_outputSize, false, 1);
    job->m_outputFromHeap = false;
    return job->m_output != nullptr;
}

urmJob* nextJob()
{
    PCriticalSectionSemaphoreLock lock(&s_queueLock);
    if (urmJob* job = popJob(&s_frontList))
        return job;
    for (int32_t slot = urmLinkResolver::c_priorityCount - 1; slot >= 0; --slot)
    {
        urmJob** lists = s_queues[slot];
        if (urmJob* job = popJob(&lists[URM_JOB_FULLY_LINKED]))
            return job;
        if (urmJob* job = lists[URM_JOB_DECOMPRESSION])
        {
            if (reserveOutput(job))
                return popJob(&lists[URM_JOB_DECOMPRESSION]);
            if (urmJob* other = popJob(&lists[URM_JOB_DESERIALIZATION]))
                return other;
        }
        if (urmJob* job = popJob(&lists[URM_JOB_DESERIALIZATION]))
            return job;
        if (urmJob* job = popJob(&lists[URM_JOB_UNLOAD]))
            return job;
    }
    --s_runningLoaderTasks;
    return nullptr;
}

void deleteJob(urmJob* job)
{
    job->~urmJob();
    PSSG::PFree(job);
}

urmJob* newJob(urmJobKind kind)
{
    void* block = PSSG::PMalloc(sizeof(urmJob));
    if (block == nullptr)
        return nullptr;
    urmJob* job = new (block) urmJob();
    job->m_kind = kind;
    return job;
}

// ---- Loading steps -------------------------------------------------------------

void failLoad(urmLoadRecord* record);
bool runUnloadJob(urmJob* job);

// Reads the stream into the record's database and runs the three link
// steps: 0 done, 1 failed, 2 cancelled.
int32_t deserialize(urmLoadRecord* record, PSSG::PStream* stream, urmLoadStatistics& statistics)
{
    if (stream == nullptr)
        return URM_LINK_FAILED;
    const auto parseStart = std::chrono::steady_clock::now();
    std::optional<PDatabaseWriteLock> lock;
    lock.emplace(record->m_databaseId, false);
    PDatabase* database = lock->getDatabase();
    if (database == nullptr)
        return URM_LINK_CANCELLED;
    (void)database->setSourcePath(stream->getPath() != nullptr ? stream->getPath() : "");
    // The pipeline's own pending use keeps the database from counting as
    // linked until the incoming links are settled.
    (void)database->addUse();
    urmLinkHandler handler(record);
    const PResult loaded = PSSG::PDatabaseReadWrite::load(database, stream, &handler, true);
    if (loaded != PSSG::PE_RESULT_NO_ERROR)
    {
        TV_WARNING_MSG("Database %.511s could not be read (result %d)", describeFile(record).c_str(), int32_t(loaded));
        return URM_LINK_FAILED;
    }
    database->markLoaded();
    statistics.m_parseSeconds += secondsSince(parseStart);

    const auto linkStart = std::chrono::steady_clock::now();
    int32_t result = urmLinkResolution::resolveInternalLinks(record);
    lock.reset();
    if (result == URM_LINK_DONE)
        result = urmLinkResolution::resolveOutgoingLinks(record);
    if (result == URM_LINK_DONE)
    {
        lock.emplace(record->m_databaseId, false);
        result = urmLinkResolution::resolveIncomingLinks(record, lock);
        lock.reset();
    }
    statistics.m_linkSeconds += secondsSince(linkStart);
    return result;
}

void runDeserializationJob(urmJob* job, urmLoadStatistics& statistics)
{
    const auto start = std::chrono::steady_clock::now();
    urmLoadRecord* record = job->m_record;
    PSSG::PMemoryStream* stream = nullptr;
    // Named after the file, so that what the readers report names it.
    if (job->m_buffer != nullptr)
        stream = new PSSG::PMemoryStream(record->m_fileName.c_str() != nullptr ? record->m_fileName.c_str() : "",
                                         job->m_path.c_str() != nullptr ? job->m_path.c_str() : "", job->m_buffer,
                                         job->m_size, false, PSSG::PSTREAM_INPUT);
    const int32_t result = deserialize(record, stream, statistics);
    if (result == URM_LINK_FAILED)
        failLoad(record);
    else if (result == URM_LINK_CANCELLED)
    {
        PCriticalSectionSemaphoreLock loading(&s_loadingLock);
        PCriticalSectionSemaphoreLock cancelled(&s_cancelledLock);
        s_loading.erase(record->m_databaseId);
        s_cancelled[record->m_databaseId] = record;
    }
    delete stream;
    freeBuffer(job->m_buffer, job->m_bufferFromHeap);
    job->m_buffer = nullptr;
    statistics.m_deserializationSeconds += secondsSince(start);
}

void runDecompressionJob(urmJob* job, urmLoadStatistics& statistics)
{
    const auto start = std::chrono::steady_clock::now();
    const bool inflated = uioFileReader::inflateBuffer(job->m_buffer, job->m_size, job->m_output, job->m_outputSize);
    statistics.m_inflateSeconds += secondsSince(start);
    statistics.m_compressedBytes += job->m_size;
    statistics.m_inflatedBytes += job->m_outputSize;
    freeBuffer(job->m_buffer, job->m_bufferFromHeap);
    job->m_buffer = nullptr;
    urmJob* next = newJob(URM_JOB_DESERIALIZATION);
    if (!inflated)
    {
        // A corrupt image must not be parsed: the load fails as an unread
        // file does.
        TV_WARNING_MSG("Database %.511s is not a valid gzip image", describeFile(job->m_record).c_str());
        freeBuffer(job->m_output, job->m_outputFromHeap);
        job->m_output = nullptr;
    }
    if (next == nullptr)
    {
        freeBuffer(job->m_output, job->m_outputFromHeap);
        failLoad(job->m_record);
        return;
    }
    next->m_record = job->m_record;
    next->m_buffer = job->m_output;
    next->m_bufferFromHeap = job->m_outputFromHeap;
    next->m_size = job->m_output != nullptr ? job->m_outputSize : 0;
    next->m_path = job->m_path;
    job->m_output = nullptr;
    queueJob(next, slotOf(urmLinkResolver::getPriority(job->m_record)), URM_JOB_DESERIALIZATION);
}

void runFullyLinkedJob(urmJob* job, urmLoadStatistics& statistics)
{
    const auto start = std::chrono::steady_clock::now();
    urmLoadRecord* record = nullptr;
    {
        PCriticalSectionSemaphoreLock lock(&s_linkedLock);
        auto found = s_linked.find(job->m_databaseId);
        if (found != s_linked.end())
        {
            record = found->second;
            s_linked.erase(found);
        }
    }
    if (record != nullptr)
    {
        if (s_loadedHook != nullptr)
        {
            PDatabaseWriteLock lock(record->m_databaseId, false);
            if (lock.getDatabase() != nullptr)
                s_loadedHook(lock.getDatabase());
        }
        if (record->m_bindWhenLinked)
        {
            // Task priorities 0, 2, 3, 4 for load priorities 0 to 3: binding
            // of anything but streamed textures goes ahead of plain work.
            static constexpr int32_t c_bindPriorities[urmLinkResolver::c_priorityCount] = {0, 2, 3, 4};
            urmBindRequest* request = new urmBindRequest(record->m_databaseId, true);
            request->addRef();
            urmBindTasks::startBindTasks(request, c_bindPriorities[slotOf(urmLinkResolver::getPriority(record))],
                                         nullptr);
            request->release();
        }
        {
            PCriticalSectionSemaphoreLock lock(&s_requesterLock);
            while (urmLoadDependency* dependency = record->m_dependencies)
            {
                record->m_dependencies = dependency->m_next;
                urmLoadRecord* child = dependency->m_record;
                PSSG::PFree(dependency);
                urmLinkResolver::removeRequester(child, record);
            }
        }
        setDone(record);
        dropReference(record);
    }
    statistics.m_fullyLinkedSeconds += secondsSince(start);
}

void urmFileLoaderTask::doWork(uthTaskWorker* worker)
{
    constexpr uint32_t c_last = urmLinkResolver::c_statisticsCount - 1;
    const uint32_t index = worker == nullptr ? 0 : (worker->m_index + 1 < c_last ? worker->m_index + 1 : c_last);
    const auto start = std::chrono::steady_clock::now();
    while (urmJob* job = nextJob())
    {
        urmLoadStatistics statistics;
        switch (job->m_kind)
        {
        case URM_JOB_DECOMPRESSION:
            runDecompressionJob(job, statistics);
            break;
        case URM_JOB_DESERIALIZATION:
            runDeserializationJob(job, statistics);
            break;
        case URM_JOB_FULLY_LINKED:
            runFullyLinkedJob(job, statistics);
            break;
        case URM_JOB_UNLOAD:
            if (!runUnloadJob(job))
                job = nullptr; // queued again behind the database's load
            break;
        default:
            break;
        }
        if (job != nullptr)
        {
            freeBuffer(job->m_buffer, job->m_bufferFromHeap);
            freeBuffer(job->m_output, job->m_outputFromHeap);
            deleteJob(job);
        }
        {
            PCriticalSectionSemaphoreLock lock(&s_statisticsLock);
            addStatistics(s_statistics[index], statistics);
        }
        // A loader hands over to a fresh task after about 2 ms so that it
        // never holds a worker for long; the running count carries over.
        if (secondsSince(start) > 0.002)
        {
            startLoaderTask();
            return;
        }
    }
}

// The whole-file read's completion, on the reader's thread.
void onFileRead(void* buffer, uint64_t size, const char* location, void* userData)
{
    urmLoadRecord* record = static_cast<urmLoadRecord*>(userData);
    record->m_path = location != nullptr ? location : "";
    if (buffer == nullptr)
        TV_WARNING_MSG("Database %.511s could not be read", describeFile(record).c_str());
    // A gzip image whose size is refused is no plain data either: the load
    // fails rather than taking the compressed bytes for a database.
    const uint64_t budget = s_maxFileBytes.load(std::memory_order_relaxed);
    uint64_t inflatedSize = 0;
    const bool gzip = uioFileReader::isGzipImage(buffer, size);
    if (gzip && !uioFileReader::getGzipSize(buffer, size, budget, &inflatedSize))
    {
        TV_WARNING_MSG("Database %.511s is refused: its gzip trailer gives an inflated size past the limit of %llu "
                       "bytes or past what %llu compressed bytes can hold",
                       describeFile(record).c_str(), static_cast<unsigned long long>(budget),
                       static_cast<unsigned long long>(size));
        freeBuffer(buffer, false);
        failLoad(record);
        return;
    }
    urmJob* job = newJob(gzip ? URM_JOB_DECOMPRESSION : URM_JOB_DESERIALIZATION);
    if (job == nullptr)
    {
        freeBuffer(buffer, false);
        failLoad(record);
        return;
    }
    job->m_record = record;
    job->m_buffer = buffer;
    job->m_size = buffer != nullptr ? size : 0;
    job->m_outputSize = inflatedSize;
    job->m_path = record->m_path;
    queueJob(job, slotOf(urmLinkResolver::getPriority(record)), gzip ? URM_JOB_DECOMPRESSION : URM_JOB_DESERIALIZATION);
}

void onDatabaseFullyLinked(PDatabase* database)
{
    uthTaskManager* manager = uthTaskManager::s_get();
    if (database == nullptr || manager == nullptr || manager->getThreadCount() == 0)
        return;
    int32_t priority = 1;
    {
        PCriticalSectionSemaphoreLock lock(&s_linkedLock);
        auto found = s_linked.find(database->getID());
        if (found == s_linked.end())
            return; // not one of ours
        priority = urmLinkResolver::getPriority(found->second);
    }
    urmJob* job = newJob(URM_JOB_FULLY_LINKED);
    if (job == nullptr)
        return;
    job->m_databaseId = database->getID();
    job->m_priority = priority;
    queueJob(job, slotOf(priority), URM_JOB_FULLY_LINKED);
}

// Pending link requests that other databases parked in a record, counted by
// their source database.
using urmParkedCounts = std::map<uint32_t, uint32_t>;

// Takes the requests that other databases parked in record (nothing parks
// there any more once it failed or left the loading table), reports them
// while their sources are still held by them, and counts them by source.
urmParkedCounts dropIncoming(urmLoadRecord* record)
{
    urmParkedCounts parked;
    {
        PCriticalSectionSemaphoreLock incoming(&s_incomingLock);
        while (PLinkRequestBase* request = record->m_incomingLinks)
        {
            record->m_incomingLinks = request->getNext();
            ++parked[request->m_sourceDatabaseId];
            request->addElementToList(&record->m_unresolvedLinks);
        }
    }
    if (record->m_unresolvedLinks != nullptr)
        urmLinkResolution::reportLinks(record, "incoming links");
    return parked;
}

// Every record that waits for record stops waiting for it, and gets back the
// pending uses that its parked requests held on its database.
void releaseDependents(urmLoadRecord* record, const urmParkedCounts& parked)
{
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        for (;;)
        {
            uint32_t dependentId = 0;
            bool found = false;
            {
                PCriticalSectionSemaphoreLock table(pass == 0 ? &s_loadingLock : &s_linkedLock);
                PCriticalSectionSemaphoreLock requesters(&s_requesterLock);
                urmLoadRecord* dependent = nullptr;
                for (auto& entry : pass == 0 ? s_loading : s_linked)
                {
                    for (urmLoadDependency** link = &entry.second->m_dependencies; *link != nullptr;
                         link = &(*link)->m_next)
                    {
                        if ((*link)->m_record != record)
                            continue;
                        urmLoadDependency* dependency = *link;
                        *link = dependency->m_next;
                        PSSG::PFree(dependency);
                        dependent = entry.second;
                        break;
                    }
                    if (dependent != nullptr)
                        break;
                }
                if (dependent == nullptr)
                    break;
                found = true;
                dependentId = dependent->m_databaseId;
                urmLinkResolver::removeRequester(record, dependent);
            }
            auto count = parked.find(dependentId);
            if (!found || count == parked.end())
                continue;
            PDatabaseWriteLock lock(dependentId, false);
            if (lock.getDatabase() != nullptr)
            {
                for (uint32_t i = 0; i < count->second; ++i)
                    (void)lock.getDatabase()->releaseUse();
            }
        }
    }
}

void failLoad(urmLoadRecord* record)
{
    {
        // Under the table lock: nothing parks a link here from now on.
        PCriticalSectionSemaphoreLock loading(&s_loadingLock);
        record->m_failed.store(true, std::memory_order_release);
    }
    PDatabase* database = nullptr;
    if (PSSG::PDatabaseRegistry* registry = PLinkResolver::lockRegistryForWrite())
    {
        // Null when an unload took the database first: its unload job
        // deletes it once the record has left the loading table.
        database = registry->findById(record->m_databaseId);
        if (database != nullptr)
            registry->remove(database);
        PLinkResolver::unlockRegistryForWrite();
    }
    // Reported while the waiting databases are still held by these requests.
    const urmParkedCounts parked = dropIncoming(record);
    releaseDependents(record, parked);
    // Requests made while reading point into the database: they go first,
    // and before the record leaves the loading table (an unload job waiting
    // for it deletes the database then).
    urmLinkResolution::destroyList(&record->m_internalLinks);
    urmLinkResolution::destroyList(&record->m_outgoingLinks);
    (void)PLinkResolver::destroyDatabase(database);
    {
        PCriticalSectionSemaphoreLock loading(&s_loadingLock);
        s_loading.erase(record->m_databaseId);
    }
    // The id named a database that no longer exists: nobody may keep it.
    record->m_databaseId = 0;
    setDone(record);
    dropReference(record);
}

// ---- Unloading ------------------------------------------------------------------

urmUnloadRecord* newUnloadRecord(PDatabase* database)
{
    void* block = PSSG::PMalloc(sizeof(urmUnloadRecord));
    if (block == nullptr)
        return nullptr;
    urmUnloadRecord* record = new (block) urmUnloadRecord();
    record->m_database = database;
    record->m_databaseId = database->getID();
    return record;
}

// Under the unloading lock. False without memory (nothing changed).
bool addWaiterLocked(urmUnloadRecord* record, urmUnloadRecord* waiter)
{
    auto* entry = static_cast<urmUnloadWaiter*>(PSSG::PMalloc(sizeof(urmUnloadWaiter)));
    if (entry == nullptr)
        return false;
    *entry = urmUnloadWaiter{record->m_waiters, waiter};
    record->m_waiters = entry;
    ++waiter->m_pendingCount;
    ++waiter->m_referenceCount;
    return true;
}

// One step of record is over; the last one makes it done and finishes a
// step of each of its waiters.
void finishStep(urmUnloadRecord* record)
{
    urmUnloadWaiter* waiters = nullptr;
    {
        PCriticalSectionSemaphoreLock lock(&s_unloadingLock);
        if (--record->m_pendingCount > 0)
            return;
        waiters = record->m_waiters;
        record->m_waiters = nullptr;
        record->m_done.store(true, std::memory_order_seq_cst);
    }
    notifyDone();
    while (urmUnloadWaiter* entry = waiters)
    {
        waiters = entry->m_next;
        finishStep(entry->m_record);
        urmLinkResolver::releaseUnloadRecord(entry->m_record);
        PSSG::PFree(entry);
    }
}

// The unbind of a database has finished: its unload job goes first in line
// (or runs here when there are no loader tasks).
void onUnbound(void* userData)
{
    urmJob* job = static_cast<urmJob*>(userData);
    if (uthTaskManager::s_get() == nullptr)
    {
        if (runUnloadJob(job))
            deleteJob(job);
        return;
    }
    pushJob(job, nullptr);
}

// Takes every link that record's database parked in child out again.
void dropRequestsFrom(urmLoadRecord* child, uint32_t sourceId)
{
    PCriticalSectionSemaphoreLock incoming(&s_incomingLock);
    PLinkRequestBase* previous = nullptr;
    PLinkRequestBase* request = child->m_incomingLinks;
    while (request != nullptr)
    {
        PLinkRequestBase* next = request->getNext();
        if (request->m_sourceDatabaseId != sourceId)
            previous = request;
        else
        {
            if (previous != nullptr)
                previous->setNext(next);
            else
                child->m_incomingLinks = next;
            delete request;
        }
        request = next;
    }
}

// Separates the load record of the unloading database from it: false when
// the load still runs (the unload job is queued again behind it); true when
// there was no record or it was detached, its requests deleted and the
// databases it waited for released with unload as their waiter.
bool detachLoadRecord(urmUnloadRecord* unload, urmJob* job)
{
    const uint32_t id = unload->m_databaseId;
    urmLoadRecord* record = nullptr;
    int32_t requeueSlot = -1;
    {
        PCriticalSectionSemaphoreLock loading(&s_loadingLock);
        auto found = s_loading.find(id);
        if (found != s_loading.end())
        {
            found->second->m_cancelled.store(true, std::memory_order_seq_cst);
            requeueSlot = slotOf(urmLinkResolver::getPriority(found->second));
        }
        PCriticalSectionSemaphoreLock linked(&s_linkedLock);
        auto inLinked = s_linked.find(id);
        if (inLinked != s_linked.end())
        {
            record = inLinked->second;
            s_linked.erase(inLinked);
        }
    }
    if (requeueSlot >= 0)
    {
        // The file read may take a while: the job does not spin meanwhile.
        // Without loader tasks it waits in the queue like the load.
        if (uthTaskManager::s_get() != nullptr)
            PSSG::PSSGOS::sleep(1);
        queueJob(job, requeueSlot, URM_JOB_UNLOAD);
        return false;
    }
    if (record == nullptr)
    {
        PCriticalSectionSemaphoreLock cancelled(&s_cancelledLock);
        auto found = s_cancelled.find(id);
        if (found != s_cancelled.end())
        {
            record = found->second;
            s_cancelled.erase(found);
        }
    }
    if (record == nullptr)
        return true;

    urmLinkResolution::destroyList(&record->m_internalLinks);
    urmLinkResolution::destroyList(&record->m_outgoingLinks);
    urmLinkResolution::destroyList(&record->m_unresolvedLinks);
    const urmParkedCounts parked = dropIncoming(record);
    releaseDependents(record, parked);
    for (;;)
    {
        urmLoadRecord* child = nullptr;
        {
            PCriticalSectionSemaphoreLock lock(&s_requesterLock);
            urmLoadDependency* dependency = record->m_dependencies;
            if (dependency == nullptr)
                break;
            record->m_dependencies = dependency->m_next;
            child = dependency->m_record;
            PSSG::PFree(dependency);
        }
        dropRequestsFrom(child, id);
        const uint32_t childId = child->m_databaseId;
        urmLinkResolver::removeRequester(child, record);
        urmUnloadRecord* out = nullptr;
        if (childId != 0)
            (void)urmLinkResolver::releaseDatabase(&out, childId, unload);
        if (out != nullptr)
            urmLinkResolver::releaseUnloadRecord(out);
    }
    // Whoever still waits for the load must not take the id of a database
    // that is going away.
    record->m_databaseId = 0;
    record->m_failed.store(true, std::memory_order_release);
    setDone(record);
    dropReference(record);
    return true;
}

// Deletes the database of the job's unload record and releases what it
// linked to. False when the job was queued again behind the database's load
// (the caller keeps the job alive).
bool runUnloadJob(urmJob* job)
{
    urmUnloadRecord* unload = job->m_unload;
    PDatabase* database = unload->m_database;
    if (s_unloadingHook != nullptr && job->m_databaseId == 0)
    {
        job->m_databaseId = unload->m_databaseId; // the hook runs once
        s_unloadingHook(database);
    }
    if (!detachLoadRecord(unload, job))
        return false;

    constexpr uint32_t c_stackIds = 1024;
    uint32_t stackIds[c_stackIds];
    uint32_t* ids = stackIds;
    uint32_t count = database->getDependencyCount();
    if (count > c_stackIds)
    {
        ids = static_cast<uint32_t*>(PSSG::PMalloc(sizeof(uint32_t) * count));
        if (ids == nullptr)
        {
            ids = stackIds;
            count = c_stackIds;
        }
    }
    uint32_t copied = 0;
    if (database->getDependencies(ids, count, &copied) != PSSG::PE_RESULT_NO_ERROR)
        copied = 0;
    (void)PLinkResolver::destroyDatabase(database);
    unload->m_database = nullptr;
    for (uint32_t i = 0; i < copied; ++i)
    {
        // Deleting the objects does not take their links out of the targets'
        // counts: what is left of them goes now, so that the target can be
        // let go.
        if (PDatabase* target = PLinkResolver::findDatabase(ids[i]))
        {
            while (target->removeDependent(unload->m_databaseId) == PSSG::PE_RESULT_NO_ERROR)
            {
            }
        }
        urmUnloadRecord* out = nullptr;
        (void)urmLinkResolver::releaseDatabase(&out, ids[i], unload);
        if (out != nullptr)
            urmLinkResolver::releaseUnloadRecord(out);
    }
    if (ids != stackIds)
        PSSG::PFree(ids);
    finishStep(unload);
    urmLinkResolver::releaseUnloadRecord(unload);
    return true;
}
} // namespace

// ---- urmLinkResolver --------------------------------------------------------------

PResult urmLinkResolver::initialize()
{
    if (s_initialized)
        return PSSG::PE_RESULT_NO_ERROR;
    for (PCriticalSectionSemaphore* lock : {&s_loadingLock, &s_linkedLock, &s_cancelledLock, &s_requesterLock,
                                            &s_incomingLock, &s_queueLock, &s_statisticsLock, &s_unloadingLock})
    {
        const PResult result = lock->initialize();
        if (result != PSSG::PE_RESULT_NO_ERROR)
            return result;
    }
    PDatabase::setPostLinkCallback(&onDatabaseFullyLinked);
    s_startedLoaderTasks = 0;
    s_initialized = true;
    return PSSG::PE_RESULT_NO_ERROR;
}

void urmLinkResolver::terminate()
{
    if (!s_initialized)
        return;
    // A record is done before the job that finished it has left the
    // pipeline's tables and locks: whoever saw it done may be the one
    // tearing the pipeline down. The loader tasks still running end first
    // (bounded: a task that no worker can take never would).
    constexpr auto c_longestTaskWait = std::chrono::seconds(10);
    const auto waitStart = std::chrono::steady_clock::now();
    while (getRunningLoaderTasks() != 0 && std::chrono::steady_clock::now() - waitStart < c_longestTaskWait)
    {
        const uthTaskManager* manager = uthTaskManager::s_get();
        if (manager == nullptr || manager->getThreadCount() == 0)
            break;
        PSSG::PSSGOS::sleep(1);
    }
    PDatabase::setPostLinkCallback(nullptr);
    s_initialized = false;
    {
        PCriticalSectionSemaphoreLock lock(&s_queueLock);
        // Unloads that never ran leave their databases out of the registry:
        // the records go, the databases with them.
        while (urmJob* job = popJob(&s_frontList))
        {
            (void)PLinkResolver::destroyDatabase(job->m_unload->m_database);
            deleteJob(job);
        }
        for (auto& slot : s_queues)
        {
            for (urmJob*& list : slot)
            {
                while (urmJob* job = popJob(&list))
                {
                    if (job->m_unload != nullptr)
                        (void)PLinkResolver::destroyDatabase(job->m_unload->m_database);
                    freeBuffer(job->m_buffer, job->m_bufferFromHeap);
                    freeBuffer(job->m_output, job->m_outputFromHeap);
                    deleteJob(job);
                }
            }
        }
    }
    s_loading.clear();
    s_linked.clear();
    s_cancelled.clear();
    for (auto& entry : s_unloading)
    {
        entry.second->~urmUnloadRecord();
        PSSG::PFree(entry.second);
    }
    s_unloading.clear();
    for (PCriticalSectionSemaphore* lock : {&s_loadingLock, &s_linkedLock, &s_cancelledLock, &s_requesterLock,
                                            &s_incomingLock, &s_queueLock, &s_statisticsLock, &s_unloadingLock})
        lock->terminate();
}

bool urmLinkResolver::isInitialized() { return s_initialized; }

urmLoader* urmLinkResolver::getLoader() { return &urmPipelineLoader::s_instance; }

PResult urmLinkResolver::startLoad(const urmLoadRequest& request)
{
    if (request.m_outRecord != nullptr)
        *request.m_outRecord = nullptr;
    if (request.m_fileName == nullptr || !s_initialized)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    if (request.m_outDatabaseId != nullptr)
        *request.m_outDatabaseId = 0;
    const int32_t priority = request.m_priority != nullptr ? *request.m_priority : 1;

    PSSG::PDatabaseRegistry* registry = PLinkResolver::lockRegistryForWrite();
    if (registry == nullptr)
        return PSSG::PE_RESULT_UNKNOWN_ERROR;
    PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    const char* databaseName = request.m_databaseName != nullptr ? request.m_databaseName : request.m_fileName;
    PDatabase* database = PLinkResolver::createDatabase(registry, databaseName, "", &result);
    if (result == PSSG::PE_RESULT_NO_ERROR && database != nullptr)
    {
        database->setPinned(false);
        // A load of its own (no parent) holds the database until it is
        // released; a database loaded for a link is held by that link.
        const bool held = request.m_parent == nullptr;
        if (request.m_outDatabaseId != nullptr)
            *request.m_outDatabaseId = database->getID();
        urmLoadRecord* record = newRecord();
        urmLoadRequesterEntry* entry =
            static_cast<urmLoadRequesterEntry*>(PSSG::PMalloc(sizeof(urmLoadRequesterEntry)));
        if (record == nullptr || entry == nullptr ||
            (held && database->addDependent(c_topLevelHolder) != PSSG::PE_RESULT_NO_ERROR))
        {
            PSSG::PFree(entry);
            if (record != nullptr)
                freeRecord(record);
            registry->remove(database);
            PLinkResolver::unlockRegistryForWrite();
            delete database;
            if (request.m_outDatabaseId != nullptr)
                *request.m_outDatabaseId = 0;
            return PSSG::PE_RESULT_OUT_OF_MEMORY;
        }
        record->m_databaseId = database->getID();
        record->m_bindWhenLinked = request.m_bindWhenLinked;
        record->m_priority = priority;
        *entry = urmLoadRequesterEntry{nullptr, request.m_requester, priority, 1};
        record->m_requesters = entry;
        {
            PCriticalSectionSemaphoreLock lock(&s_loadingLock);
            s_loading.emplace(record->m_databaseId, record);
        }
        if (request.m_parent != nullptr)
            addDependency(request.m_parent, record, false);
        PLinkResolver::unlockRegistryForWrite();
        if (request.m_outRecord != nullptr)
            *request.m_outRecord = record;
        const CommonCore::tvFileName file =
            request.m_file != nullptr ? *request.m_file : CommonCore::tvFileName(request.m_fileName);
        const uioEPriority ioPriority = priority <= 0   ? UIO_PRIORITY_LOW
                                        : priority == 1 ? UIO_PRIORITY_NORMAL
                                                        : UIO_PRIORITY_HIGH;
        record->m_fileName = file.c_str();
        uioFileReader::loadFileAsync(file, s_maxFileBytes.load(std::memory_order_relaxed), ioPriority, record,
                                     &onFileRead);
        return PSSG::PE_RESULT_NO_ERROR;
    }
    if (result != PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS || database == nullptr)
    {
        PLinkResolver::unlockRegistryForWrite();
        return result == PSSG::PE_RESULT_NO_ERROR ? PSSG::PE_RESULT_OUT_OF_MEMORY : result;
    }

    if (request.m_outDatabaseId != nullptr)
        *request.m_outDatabaseId = database->getID();
    if (request.m_parent == nullptr && database->addDependent(c_topLevelHolder) != PSSG::PE_RESULT_NO_ERROR)
    {
        PLinkResolver::unlockRegistryForWrite();
        return PSSG::PE_RESULT_OUT_OF_MEMORY;
    }
    urmLoadRecord* record = nullptr;
    {
        PCriticalSectionSemaphoreLock loading(&s_loadingLock);
        auto found = s_loading.find(database->getID());
        if (found != s_loading.end())
            record = found->second;
        else
        {
            PCriticalSectionSemaphoreLock linked(&s_linkedLock);
            auto inLinked = s_linked.find(database->getID());
            if (inLinked != s_linked.end())
                record = inLinked->second;
        }
        if (record != nullptr)
        {
            addRequester(record, request.m_requester, priority);
            if (request.m_parent != nullptr)
                addDependency(request.m_parent, record, false);
            if (request.m_outRecord != nullptr)
                *request.m_outRecord = record;
        }
    }
    PLinkResolver::unlockRegistryForWrite();
    return record != nullptr ? PSSG::PE_RESULT_NO_ERROR : PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS;
}

void urmLinkResolver::addRequester(urmLoadRecord* record, const void* requester, int32_t priority)
{
    PCriticalSectionSemaphoreLock lock(&s_requesterLock);
    urmLoadRequesterEntry* entry = record->m_requesters;
    while (entry != nullptr && entry->m_requester != requester)
        entry = entry->m_next;
    if (entry != nullptr)
        ++entry->m_count;
    else if (void* block = PSSG::PMalloc(sizeof(urmLoadRequesterEntry)))
    {
        entry = static_cast<urmLoadRequesterEntry*>(block);
        *entry = urmLoadRequesterEntry{record->m_requesters, requester, priority, 1};
        record->m_requesters = entry;
        if (priority > record->m_priority)
        {
            record->m_priority = priority;
            propagatePriority(record, 0);
        }
    }
    ++record->m_referenceCount;
}

void urmLinkResolver::removeRequester(urmLoadRecord* record, const void* requester)
{
    PCriticalSectionSemaphoreLock lock(&s_requesterLock);
    if (requester != nullptr)
    {
        for (urmLoadRequesterEntry** link = &record->m_requesters; *link != nullptr; link = &(*link)->m_next)
        {
            if ((*link)->m_requester != requester)
                continue;
            urmLoadRequesterEntry* entry = *link;
            if (--entry->m_count == 0)
            {
                *link = entry->m_next;
                PSSG::PFree(entry);
            }
            const int32_t effective = maxRequesterPriority(record);
            if (effective != record->m_priority)
            {
                record->m_priority = effective;
                propagatePriority(record, 0);
            }
            break;
        }
    }
    if (--record->m_referenceCount == 0)
        freeRecord(record);
}

int32_t urmLinkResolver::getPriority(const urmLoadRecord* record)
{
    PCriticalSectionSemaphoreLock lock(&s_requesterLock);
    return record->m_priority;
}

void urmLinkResolver::addDependency(urmLoadRecord* record, urmLoadRecord* child, bool asRequester)
{
    PCriticalSectionSemaphoreLock lock(&s_requesterLock);
    urmLoadDependency** link = &record->m_dependencies;
    while (*link != nullptr && (*link)->m_record < child)
        link = &(*link)->m_next;
    const bool present = *link != nullptr && (*link)->m_record == child;
    if (!present)
    {
        urmLoadDependency* dependency = static_cast<urmLoadDependency*>(PSSG::PMalloc(sizeof(urmLoadDependency)));
        if (dependency == nullptr)
            return;
        *dependency = urmLoadDependency{*link, child};
        *link = dependency;
        if (asRequester)
            addRequester(child, record, record->m_priority);
    }
    if (!asRequester || present)
    {
        if (child->m_priority < record->m_priority)
            setEntryPriority(child, record, record->m_priority, 0);
    }
}

void urmLinkResolver::workWhileWaiting(double milliseconds)
{
    uthTaskManager* manager = uthTaskManager::s_get();
    if (manager != nullptr && manager->isCurrentThreadWorker())
        manager->workFor(milliseconds, true);
}

void urmLinkResolver::setMaxFileBytes(uint64_t bytes)
{
    s_maxFileBytes.store(bytes != 0 ? bytes : c_defaultMaxFileBytes, std::memory_order_relaxed);
}

uint64_t urmLinkResolver::getMaxFileBytes() { return s_maxFileBytes.load(std::memory_order_relaxed); }

void urmLinkResolver::setLoaderTaskLimit(uint32_t limit)
{
    PCriticalSectionSemaphoreLock lock(&s_queueLock);
    s_loaderTaskLimit = std::max<uint32_t>(limit, 1);
}

uint32_t urmLinkResolver::getLoaderTaskLimit() { return s_loaderTaskLimit; }

uint32_t urmLinkResolver::getRunningLoaderTasks()
{
    PCriticalSectionSemaphoreLock lock(&s_queueLock);
    return s_runningLoaderTasks;
}

uint32_t urmLinkResolver::getStartedLoaderTasks() { return s_startedLoaderTasks.load(); }

bool urmLinkResolver::isSingleTaskBinding() { return s_singleTaskBinding; }
void urmLinkResolver::setSingleTaskBinding(bool single) { s_singleTaskBinding = single; }

void urmLinkResolver::resetStatistics()
{
    PCriticalSectionSemaphoreLock lock(&s_statisticsLock);
    for (urmLoadStatistics& statistics : s_statistics)
        statistics = urmLoadStatistics();
}

void urmLinkResolver::getStatistics(urmLoadStatistics& out)
{
    out = urmLoadStatistics();
    PCriticalSectionSemaphoreLock lock(&s_statisticsLock);
    for (const urmLoadStatistics& statistics : s_statistics)
        addStatistics(out, statistics);
}

void urmLinkResolver::setDatabaseHooks(urmDatabaseHook loaded, urmDatabaseHook unloading)
{
    s_loadedHook = loaded;
    s_unloadingHook = unloading;
}

int32_t urmLinkResolver::findTable(uint32_t databaseId)
{
    {
        PCriticalSectionSemaphoreLock lock(&s_loadingLock);
        if (s_loading.count(databaseId) != 0)
            return 1;
        PCriticalSectionSemaphoreLock linked(&s_linkedLock);
        if (s_linked.count(databaseId) != 0)
            return 2;
    }
    PCriticalSectionSemaphoreLock lock(&s_cancelledLock);
    return s_cancelled.count(databaseId) != 0 ? 3 : 0;
}

urmLoadRecord* urmLinkResolver::findLoading(uint32_t databaseId)
{
    PCriticalSectionSemaphoreLock lock(&s_loadingLock);
    auto found = s_loading.find(databaseId);
    return found != s_loading.end() ? found->second : nullptr;
}

urmLoadRecord* urmLinkResolver::findCancelled(uint32_t databaseId)
{
    PCriticalSectionSemaphoreLock lock(&s_cancelledLock);
    auto found = s_cancelled.find(databaseId);
    return found != s_cancelled.end() ? found->second : nullptr;
}

PResult urmLinkResolver::releaseDatabase(urmUnloadRecord** out, uint32_t databaseId, urmUnloadRecord* waiter)
{
    if (out != nullptr)
        *out = nullptr;
    if (!s_initialized)
        return PSSG::PE_RESULT_NO_ERROR;
    PSSG::PDatabaseRegistry* registry = PLinkResolver::lockRegistryForWrite();
    if (registry == nullptr)
        return PSSG::PE_RESULT_NO_ERROR; // this thread reads the registry: nothing can go now
    urmJob* job = nullptr;
    PDatabase* database = registry->findById(databaseId);
    if (database != nullptr)
    {
        if (waiter == nullptr)
            (void)database->removeDependent(c_topLevelHolder); // 9: no hold left, nothing to drop
        bool giveUp = database->isInternalDatabase();
        {
            PCriticalSectionSemaphoreLock loading(&s_loadingLock);
            auto found = s_loading.find(databaseId);
            if (found != s_loading.end())
            {
                PCriticalSectionSemaphoreLock incoming(&s_incomingLock);
                giveUp = giveUp || database->getLinkCount() != 0 || found->second->m_incomingLinks != nullptr;
                if (!giveUp)
                    found->second->m_cancelled.store(true, std::memory_order_seq_cst);
            }
            else
                giveUp = giveUp || database->isPinned() || database->getLinkCount() != 0;
        }
        if (!giveUp)
        {
            urmUnloadRecord* unload = newUnloadRecord(database);
            job = unload != nullptr ? newJob(URM_JOB_UNLOAD) : nullptr;
            PCriticalSectionSemaphoreLock lock(&s_unloadingLock);
            if (job == nullptr || (waiter != nullptr && !addWaiterLocked(unload, waiter)))
            {
                // Without memory the database stays loaded (and unheld).
                if (job != nullptr)
                    deleteJob(job);
                job = nullptr;
                if (unload != nullptr)
                {
                    unload->~urmUnloadRecord();
                    PSSG::PFree(unload);
                }
            }
            else
            {
                job->m_unload = unload;
                registry->remove(database);
                s_unloading[databaseId] = unload;
                if (out != nullptr)
                {
                    ++unload->m_referenceCount;
                    *out = unload;
                }
            }
        }
    }
    else if (waiter != nullptr)
    {
        PCriticalSectionSemaphoreLock lock(&s_unloadingLock);
        auto found = s_unloading.find(databaseId);
        if (found != s_unloading.end() && !found->second->m_done.load(std::memory_order_acquire) &&
            addWaiterLocked(found->second, waiter))
        {
            if (out != nullptr)
            {
                ++found->second->m_referenceCount;
                *out = found->second;
            }
        }
    }
    PLinkResolver::unlockRegistryForWrite();
    if (job != nullptr)
    {
        // The unbind runs before the database may go; its end queues the
        // unload job.
        urmUnbindRequest* request = new urmUnbindRequest(database, &onUnbound, job);
        request->addRef();
        urmBindTasks::startUnbindTask(request, 2);
        request->release();
    }
    return PSSG::PE_RESULT_NO_ERROR;
}

bool urmLinkResolver::isUnloadDone(const urmUnloadRecord* record)
{
    return record == nullptr || record->m_done.load(std::memory_order_acquire);
}

bool urmLinkResolver::waitDone(const urmLoadRecord* record, uint32_t milliseconds)
{
    return record == nullptr || waitFlag(record->m_done, milliseconds);
}

bool urmLinkResolver::waitUnloadDone(const urmUnloadRecord* record, uint32_t milliseconds)
{
    return record == nullptr || waitFlag(record->m_done, milliseconds);
}

void urmLinkResolver::releaseUnloadRecord(urmUnloadRecord* record)
{
    if (record == nullptr)
        return;
    PCriticalSectionSemaphoreLock lock(&s_unloadingLock);
    if (--record->m_referenceCount > 0)
        return;
    auto found = s_unloading.find(record->m_databaseId);
    if (found != s_unloading.end() && found->second == record)
        s_unloading.erase(found);
    record->~urmUnloadRecord();
    PSSG::PFree(record);
}

PResult urmLinkResolver::adoptDatabase(PDatabase* database)
{
    if (database == nullptr)
        return PSSG::PE_RESULT_NULL_POINTER_ARGUMENT;
    database->setPinned(false);
    return database->addDependent(c_topLevelHolder);
}

int32_t urmLinkResolver::getHoldCount(const PDatabase* database)
{
    if (database == nullptr)
        return 0;
    PDatabase::lockDependencyTables();
    const PSSG::PDatabaseDependency* record = database->getDependentTable().find(c_topLevelHolder);
    const int32_t count = record != nullptr ? record->m_linkCount : 0;
    PDatabase::unlockDependencyTables();
    return count;
}

bool urmLinkResolver::isUnloading(uint32_t databaseId)
{
    PCriticalSectionSemaphoreLock lock(&s_unloadingLock);
    return s_unloading.count(databaseId) != 0;
}

void urmLinkResolver::lockLoadingTable() { s_loadingLock.lock(); }
void urmLinkResolver::unlockLoadingTable() { s_loadingLock.unlock(); }
void urmLinkResolver::lockIncomingLinks() { s_incomingLock.lock(); }
void urmLinkResolver::unlockIncomingLinks() { s_incomingLock.unlock(); }

void urmLinkResolver::moveToLinked(urmLoadRecord* record)
{
    PCriticalSectionSemaphoreLock lock(&s_linkedLock);
    s_loading.erase(record->m_databaseId);
    s_linked[record->m_databaseId] = record;
}

} // namespace Tarvel
