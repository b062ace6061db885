// urmLoadingPipeline.h
// The resource manager's loader of scene-graph databases: a file is read
// whole in the background, inflated when it is gzip-compressed, read into a
// new database of the link resolver and linked to its own objects and to
// other databases (loading those too) by small jobs on task-manager worker
// threads. A caller learns of the end only through its load record's done
// flag, which is set last, after a full fence: poll it, then read failed.
// A load of its own holds its database until releaseDatabase lets it go;
// the database is then unbound and deleted, and the databases it linked to
// follow once nothing else holds them, each finishing before the records
// that wait for it.
#pragma once

#include "common/commoncore/tvFileName.h"
#include "common/commoncore/tvString.h"
#include "scenegraph/os/PSSGResult.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PDatabase;
class PLinkRequestBase;
} // namespace PSSG

namespace Tarvel
{
struct urmLoadRecord;
class urmLoader;

// One thing that wants a database (a load operation, a streaming context,
// another load record, a synchronous caller); the same requester may be
// counted more than once.
struct urmLoadRequesterEntry
{
    urmLoadRequesterEntry* m_next;
    const void* m_requester;
    int32_t m_priority;
    int32_t m_count;
};

struct urmLoadDependency
{
    urmLoadDependency* m_next;
    urmLoadRecord* m_record;
};

// The state of one database while it loads. Lists, requesters, priority and
// dependencies change only under the pipeline's locks; other threads read
// m_done (and after it m_failed) without a lock.
struct urmLoadRecord
{
    uint32_t m_databaseId = 0; // 0 once a failed load deleted its database
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_failed{false};
    bool m_bindWhenLinked = false;
    PSSG::PLinkRequestBase* m_internalLinks = nullptr;   // '#' links not found while reading
    PSSG::PLinkRequestBase* m_outgoingLinks = nullptr;   // into other databases, sorted by text
    PSSG::PLinkRequestBase* m_unresolvedLinks = nullptr; // waiting to be reported
    PSSG::PLinkRequestBase* m_incomingLinks = nullptr;   // other databases' links, source id descending
    int32_t m_referenceCount = 2;                        // the pipeline's and the first requester's
    urmLoadRequesterEntry* m_requesters = nullptr;
    int32_t m_priority = 0;                      // the largest requester priority
    urmLoadDependency* m_dependencies = nullptr; // ascending address order
    CommonCore::tvString m_path;                 // where the file was found
    CommonCore::tvString m_fileName;             // the file as it was asked for
};

struct urmUnloadRecord;

// A record that must not finish before the one that lists it.
struct urmUnloadWaiter
{
    urmUnloadWaiter* m_next;
    urmUnloadRecord* m_record;
};

// The state of one database while it unloads: it has left the registry, is
// unbound, then deleted by its unload job, which releases the databases it
// linked to with this record as their waiter. Done once its own step and
// every unload it waits for are done. Counts and waiters change under the
// unloading lock; m_done is read without a lock (written after a fence).
struct urmUnloadRecord
{
    uint32_t m_databaseId = 0;
    std::atomic<bool> m_done{false};
    PSSG::PDatabase* m_database = nullptr;
    int32_t m_referenceCount = 1; // the unload job's
    urmUnloadWaiter* m_waiters = nullptr;
    int32_t m_pendingCount = 1; // its own step plus one per unload it waits for
};

// The arguments of a load. priority is read once; requester and parent may
// be null; file may be null (built from fileName).
struct urmLoadRequest
{
    urmLoadRecord** m_outRecord = nullptr;
    uint32_t* m_outDatabaseId = nullptr;
    const int32_t* m_priority = nullptr;
    const char* m_fileName = nullptr;
    const char* m_databaseName = nullptr; // names the database instead of the file (a unique copy); may be null
    const CommonCore::tvFileName* m_file = nullptr;
    const void* m_requester = nullptr;
    urmLoadRecord* m_parent = nullptr;
    bool m_readFlag = false;
    bool m_bindWhenLinked = false;
};

// Time and bytes per worker; getStatistics sums them.
struct urmLoadStatistics
{
    double m_unused = 0.0;
    double m_inflateSeconds = 0.0;
    uint64_t m_compressedBytes = 0;
    uint64_t m_inflatedBytes = 0;
    double m_deserializationSeconds = 0.0;
    double m_parseSeconds = 0.0;
    double m_linkSeconds = 0.0;
    double m_fullyLinkedSeconds = 0.0;
};

using urmDatabaseHook = void (*)(PSSG::PDatabase* database);

// Static class: one pipeline per process. Loads need the global task
// manager with worker threads: without one, jobs stay queued.
class urmLinkResolver
{
public:
    urmLinkResolver() = delete;

    static constexpr int32_t c_priorityCount = 4; // load priorities 0 to 3
    // One statistics record for loads run outside a worker, one for each
    // worker or attached thread (at most 16 workers plus the attached ones),
    // the last shared by any beyond.
    static constexpr uint32_t c_statisticsCount = 33;
    // Longest database name a link text may carry (the rest of a longer one
    // is refused, not cut).
    static constexpr size_t c_databaseNameSize = 256;
    // Largest database file loaded by default (256 MiB), as stored and, for
    // a gzip image, once inflated: the I/O allocator's whole budget for
    // whole-file loads. A file that alone would take all of it is refused
    // before it is read or inflated.
    static constexpr uint64_t c_defaultMaxFileBytes = uint64_t(256) << 20;

    // Creates the locks and installs the post-link callback: 0, or 9 when a
    // lock cannot be made.
    static PSSG::PResult initialize();
    static void terminate();
    static bool isInitialized();

    // 1 for a null file name or before initialize; 0 when a record was made
    // or joined (*m_outRecord then holds one reference for the requester,
    // released with removeRequester); 18 with the id when the database exists
    // and no load of it is under way; 13 without memory; other registry
    // errors are passed on.
    static PSSG::PResult startLoad(const urmLoadRequest& request);

    // Requester bookkeeping (any thread). removeRequester may free the
    // record: do not touch it afterwards. A null requester drops only a
    // reference.
    static void addRequester(urmLoadRecord* record, const void* requester, int32_t priority);
    static void removeRequester(urmLoadRecord* record, const void* requester);
    // The record's effective priority, read under the requester lock.
    static int32_t getPriority(const urmLoadRecord* record);
    // record waits for child; asRequester also makes record a requester of
    // child at record's priority.
    static void addDependency(urmLoadRecord* record, urmLoadRecord* child, bool asRequester);

    // Runs queued tasks for the time given when the calling thread belongs
    // to the task manager; nothing otherwise.
    static void workWhileWaiting(double milliseconds);

    // The largest file (and inflated gzip image) a load accepts; 0 restores
    // c_defaultMaxFileBytes. A larger one fails its load with a warning that
    // names the file.
    static void setMaxFileBytes(uint64_t bytes);
    static uint64_t getMaxFileBytes();

    // At least 1.
    static void setLoaderTaskLimit(uint32_t limit);
    static uint32_t getLoaderTaskLimit();
    static uint32_t getRunningLoaderTasks();
    // Loader tasks started since initialize (a hand-over counts as one).
    static uint32_t getStartedLoaderTasks();

    static bool isSingleTaskBinding();
    static void setSingleTaskBinding(bool single);

    static void resetStatistics();
    static void getStatistics(urmLoadStatistics& out);

    // The application's hooks, installed together; loaded runs in the
    // fully-linked job under the database's write lock.
    static void setDatabaseHooks(urmDatabaseHook loaded, urmDatabaseHook unloading);

    // The pipeline as the resource manager's loader (static, never null).
    static urmLoader* getLoader();

    // ---- Unloading ----------------------------------------------------------
    // Drops one top-level hold of the database (only without waiter) and,
    // when nothing holds it any more (no hold, no link from another
    // database, no waiting link, not pinned), takes it out of the registry,
    // unbinds it and queues its unload job, which deletes it and releases the
    // databases it linked to in turn. A database still loading is cancelled
    // and unloaded once its load step ends. *out: the unload record with one
    // reference for the caller, or null when nothing unloads (with a waiter:
    // also the record of a database already unloading, which then waits for
    // nothing more than it did). Always 0. Without a task manager the unbind
    // and the unload job run on the calling thread.
    static PSSG::PResult releaseDatabase(urmUnloadRecord** out, uint32_t databaseId, urmUnloadRecord* waiter);
    static bool isUnloadDone(const urmUnloadRecord* record);
    // Wait at most milliseconds for a record to be done and return as soon
    // as it is: true when done (a null record is). A thread of the task
    // manager runs queued tasks meanwhile, any other sleeps. Callers that
    // poll in fixed steps use these for each step.
    static bool waitDone(const urmLoadRecord* record, uint32_t milliseconds);
    static bool waitUnloadDone(const urmUnloadRecord* record, uint32_t milliseconds);
    // Drops one reference; the last one frees the record.
    static void releaseUnloadRecord(urmUnloadRecord* record);
    // A database built in memory joins the pipeline's bookkeeping: unpinned
    // and held once, to be let go with releaseDatabase.
    static PSSG::PResult adoptDatabase(PSSG::PDatabase* database);
    // Top-level holds on a database (loads without a parent, adoptions).
    static int32_t getHoldCount(const PSSG::PDatabase* database);
    // True while an unload record of the database is in the unloading table.
    static bool isUnloading(uint32_t databaseId);

    // Which table holds the record of a database (for diagnostics and
    // tests): 0 none, 1 loading, 2 linked, 3 cancelled.
    static int32_t findTable(uint32_t databaseId);

    // ---- For the link steps ---------------------------------------------------
    // Table lookups under their locks; null when absent.
    static urmLoadRecord* findLoading(uint32_t databaseId);
    static urmLoadRecord* findCancelled(uint32_t databaseId);
    static void lockLoadingTable();
    static void unlockLoadingTable();
    static void lockIncomingLinks();
    static void unlockIncomingLinks();
    // Moves the record from the loading to the linked table (the caller
    // holds the loading-table lock).
    static void moveToLinked(urmLoadRecord* record);
};

} // namespace Tarvel
