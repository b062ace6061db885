// PSSGLinkResolver.h
// The owner of every scene-graph database of the process: the registry by
// id and by name, the read and write locks through which threads use a
// database, the walk of the cross-database dependency graph those locks
// follow, the queues of links that wait for their targets with the loading
// threads that work them off, and the loading of databases that links name
// (found through the search folders). A read lock on a database also covers
// everything it links into, so a thread that holds one must not take the
// write lock of any database it covers (the write lock refuses, answering
// null, rather than waiting for itself).
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvIntrusiveRBTree.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PDatabase;
class PDatabaseObjectVisitor;
class PLinkProxyBase;
class PLinkRequestBase;
class PObject;
class PStream;

// The registry's node of a database in the id tree; a member of the
// database, pointing back at it.
struct PDatabaseIdNode : public CommonCore::tvIntrusiveRBNode
{
    PDatabase* m_database = nullptr;
};

// The registry's node of a database in the name tree, with the name hash
// (tvNameHash of the name).
struct PDatabaseNameNode : public CommonCore::tvIntrusiveRBNode
{
    PDatabase* m_database = nullptr;
    uint32_t m_hash = 0;
};

// All registered databases by id (unsigned order) and by name (hash, then
// the bytes, case-sensitive). Use only under the registry lock: readers
// under a read bit, changes under the write lock.
struct PDatabaseRegistry
{
    CommonCore::tvIntrusiveRBTree m_idTree;
    CommonCore::tvIntrusiveRBTree m_nameTree;
    uint32_t m_databaseCount = 0; // registrations minus removals

    // Null when not registered.
    TV_EXPORT PDatabase* findById(uint32_t id) const;
    // Null for null or an unregistered name.
    TV_EXPORT PDatabase* findByName(const char* name) const;
    // The registered database with the smallest id above id, or null.
    TV_EXPORT PDatabase* findNext(uint32_t id) const;
    // Takes database out of both trees (count lowered once); it stays alive
    // but no lookup finds it. Nothing for a database in neither tree.
    TV_EXPORT void remove(PDatabase* database);
};

// A 32-bit mask of bits in use with the lock that guards it.
struct PReadLockMaskAllocator
{
    uint32_t m_mask = 0;
    PCriticalSectionSemaphore m_lock;

    // The lowest clear bit, set; 0 when all 32 are in use.
    TV_EXPORT uint32_t allocate();
    TV_EXPORT void free(uint32_t bit);
};

// Handed each database of a walk; false stops the walk.
using PDatabaseVisitCallback = bool (*)(PDatabase* database, void* userData);

// Sees queued link requests; false ends the visit of that queue.
class PLinkRequestVisitor
{
public:
    enum Queue : int32_t
    {
        c_pending = 0,
        c_failed = 1,
        c_inProgress = 2,
        c_resolvedRecords = 3,
    };
    virtual bool visit(PLinkRequestBase* request, Queue queue) = 0;

protected:
    ~PLinkRequestVisitor() = default;
};

// Static class; every member may be called from any thread unless it says
// otherwise.
class TV_EXPORT PLinkResolver
{
public:
    PLinkResolver() = delete;

    // ---- Start-up and shut-down ------------------------------------------
    // Creates the work semaphore and the locks, empties the queues and hooks
    // the database code up to the resolver. Repeated calls do nothing. 9
    // when the semaphore or a lock cannot be made.
    static PResult initialize();
    // Stops and joins the loading threads, unloads every database the
    // resolver made (reporting those still linked), drops every queued
    // request (reporting the unresolved ones), the search folders and the
    // semaphore. Databases made elsewhere (on a stack, by a tool) are never
    // deleted here: they stay registered.
    static void terminate();

    // ---- Loading threads ---------------------------------------------------
    // Most loading threads: each has a running flag that shut-down waits on.
    static constexpr int32_t c_maxLoadingThreads = 8;
    // Starts threads that work off the pending queue (below-normal
    // priority), up to c_maxLoadingThreads: a larger count is cut to it. 9
    // when threads are already running (nothing started); a count below 1
    // starts nothing and gives 0; else the code of a failed thread start
    // (threads started before it keep running).
    static PResult startLoadingThreads(int32_t count);
    // Stops the loading threads and joins every one of them, then lets new
    // ones start. A thread finishes the request it is resolving first.
    static void waitForLoadingThreads();
    // The flag the threads poll; clearing it makes them finish.
    static void setRunFlag(bool run);
    static bool getRunFlag();
    static int32_t getLoadingThreadCount();

    // ---- Registry --------------------------------------------------------
    // A free registry read bit; waits (1 ms polls) while all 32 are in use.
    static uint32_t allocateRegistryReadBit();
    static void freeRegistryReadBit(uint32_t bit);
    // Blocks the registry lock with bit (waits while a writer holds it).
    static PDatabaseRegistry* lockRegistryForRead(uint32_t bit);
    static void unlockRegistryForRead(uint32_t bit);
    // Exclusive and recursive for the owner. Null (nothing taken) when the
    // calling thread holds a registry read bit: it would wait for itself.
    static PDatabaseRegistry* lockRegistryForWrite();
    static void unlockRegistryForWrite();
    // For the owner that holds the write lock once with no read bit set:
    // releases it and blocks with bit in one step. Null (no change) otherwise.
    static PDatabaseRegistry* downgradeRegistryLock(uint32_t bit);

    // A new database registered under name: its id, or the existing id with
    // 18 when the name is registered, 0 with 13 when no memory can be had.
    // result may be null.
    static uint32_t createDatabase(const char* name, const char* sourcePath, PResult* result = nullptr);
    // The same for a caller that holds the registry write lock.
    static PDatabase* createDatabase(PDatabaseRegistry* registry, const char* name, const char* sourcePath,
                                     PResult* result);
    // Called by the database constructor: 1 for null; otherwise 0 even when
    // the id or the name was taken (then the database is reachable by id
    // only, or not at all).
    static PResult registerDatabase(PDatabase* database);
    // Called by the database destructor: takes a database that is still
    // registered out of the registry.
    static void unregisterDatabase(PDatabase* database);
    // Renames a registered database: 1 for null, 18 when the name is in use,
    // 13 when the copy cannot be made.
    static PResult changeDatabaseName(PDatabase* database, const char* name);
    // The registered database of id, or null. Not protected once returned:
    // lock it next.
    static PDatabase* findDatabase(uint32_t id);
    // The id of a registered name, or 0 (registry: caller holds the lock).
    static uint32_t findDatabaseIdByName(PDatabaseRegistry* registry, const char* name);
    static uint32_t findDatabaseIdByName(const char* name);
    // The smallest registered id above id, 0 after the last.
    static uint32_t nextDatabaseId(uint32_t id);
    static uint32_t getDatabaseCount();
    // A free database name in buffer: name itself, else name followed by the
    // process-wide counter in decimal. 1 for null arguments, 17 when name
    // does not fit, 14 when attempts run out.
    static PResult makeUniqueDatabaseName(char* buffer, const char* name, size_t size, uint32_t attempts);
    // Hands every database in id order to its object walk, under the
    // registry write lock.
    static void forEachDatabase(PDatabaseObjectVisitor& visitor);
    // The counter behind makeUniqueDatabaseName (tests reset it).
    static uint32_t getUniqueNameCounter();
    static void setUniqueNameCounter(uint32_t counter);

    // ---- Dependency walks --------------------------------------------------
    // Calls callback for database (or the registered database of id when
    // database is null) and then every database it links into, directly or
    // not, depth-first, each once. wait: first wait until the start database
    // is loaded. check: a given pointer must be the registered one. 5 for id
    // 0 without a pointer, 19 when the start is not registered.
    static PResult visitDependencies(PDatabase* database, uint32_t id, PDatabaseVisitCallback callback, void* userData,
                                     bool wait, bool check);
    // The same over the databases that link into it (a pointer is always
    // checked).
    static PResult visitDependents(PDatabase* database, uint32_t id, PDatabaseVisitCallback callback, void* userData,
                                   bool wait);

    // ---- Locks -----------------------------------------------------------
    // The database of id when its write lock could be taken at once; null
    // otherwise. exists (may be null) tells whether id is registered.
    static PDatabase* tryWriteLock(uint32_t id, bool* exists);
    // Read-lock bits the calling thread holds through PDatabaseReadLock.
    static uint32_t getThreadReadLockBits();

    // ---- Removal ---------------------------------------------------------
    // 19 when not registered, 7 while other databases link into it (its
    // pinned flag unchanged); else removed and destroyed, 0.
    static PResult unload(uint32_t id);
    // Unloads the first database (id order) that is not pinned, not linked
    // into and not the internal one: true when there was one.
    static bool unloadUnreferenced();
    // Drops the database's queued requests, waits for its lock holders to
    // leave and deletes it. Always 0.
    static PResult destroyDatabase(PDatabase* database);

    // ---- Loading by name ---------------------------------------------------
    // The database a link's database part names (folders and a '#' part
    // allowed; it is found by its file part): out = its id. Not registered
    // and load set: opened through the search folders and loaded on this
    // thread. 1 for null arguments, 22 for an absolute path or "..", 19 when
    // unknown and not to be loaded, 10 when no file opens, 18 (with the id)
    // when the whole name is registered already, else the load's result
    // (the failed database is unloaded again, releasing its waiters).
    static PResult getDatabase(uint32_t* out, const char* name, PDatabase* requester, bool load);
    // A valid stream for the database file name, or null. A name with ':' is
    // a full path opened as it is; otherwise the first search folders, the
    // requester's source folder (requester may be null) and the last search
    // folders are tried in order, joined to the name's own folder part.
    // flags bit 0: wrap the stream through the stream filters, unless bit 1
    // (raw open only) is set. The caller closes and deletes the stream.
    static PStream* openDatabaseFile(const char* name, uint32_t flags, PDatabase* requester);
    // A new database name (source path: the stream's folder) read from
    // stream: out = its id. 1 for null arguments, 18 (with the existing id)
    // when the name is registered, 13 without memory, else loadDatabase's
    // result.
    static PResult createAndLoadDatabase(uint32_t* out, const char* name, PStream* stream);
    // Reads stream into database id under its write lock, then marks it
    // loaded and unpins it. 14 when id is not registered; on a failed read
    // the database is unloaded and the read's result returned.
    static PResult loadDatabase(uint32_t id, PStream* stream);
    // Appends a folder ("mount:" or "mount:./sub") to the first or the last
    // search list. 1 for null, 13 without memory.
    static PResult addSearchFolder(const char* folder, bool first);
    // The shared copy of text in the source-path pool (made on first use);
    // null for null text or without memory. Valid until terminate.
    static const char* internFolder(const char* text);

    // ---- Links -----------------------------------------------------------
    // 0 for a link text whose database part is relative and has no ".."
    // part, 22 otherwise (with the error recorded), 1 for null.
    static PResult checkLinkText(const char* linkText);

    // A link read as text while source's database is read: made at once for
    // a '#' link to an object of the own database, else queued (the source's
    // database then counts one more use until it is resolved or fails).
    static PResult requestLink(PObject* source, const char* linkText, PLinkProxyBase& proxy);
    // A link to an object at hand, with its record when tracking is on.
    static PResult makeLink(PLinkProxyBase& proxy, PObject* source, PObject* target);
    // Sets proxy to target, keeping the cross-database counts (none for a
    // null source): 20 for a target of the wrong type, 13 when a count
    // cannot be kept (the member is then left null).
    static PResult setLink(PObject* source, PLinkProxyBase& proxy, PObject* target);
    // Unmakes the link of proxy and cancels its pending request. 1 for a
    // null source, 19 when tracking is on and it has no record.
    static PResult releaseLink(PObject* source, PLinkProxyBase& proxy);
    // The link of from moves to the member of to (same source): 19 when
    // tracking is on and from has no record.
    static PResult moveLink(PLinkProxyBase& from, PLinkProxyBase& to);
    // Resolves a link text now (loading its database on this thread when
    // needed, or waiting until a load under way has finished). 1 for null arguments, 22 for a refused path, 19 when the
    // database cannot be had, 5 when the object is missing or the link
    // cannot be set (the error is recorded).
    static PResult resolveLinkRequest(PObject* source, const char* linkText, PLinkProxyBase& proxy, bool keep);
    // Works off the newest pending request: 1 nothing to do, 0 resolved, 2
    // failed (reported, moved to the failed queue, its use released).
    static int32_t processNextLinkRequest(bool wait);
    // Runs when a database's last pending use is released: fixes up every
    // database whose whole dependency closure is fully linked.
    static PResult onLinksResolved(PDatabase* database);
    // True when the database and everything it links into have no pending
    // links.
    static bool isFullyLinked(PDatabase* database);
    // Requests of database id in the pending and in-progress queues.
    static uint32_t countPendingLinks(uint32_t id);
    // True when no request waits in the pending queue.
    static bool isPendingQueueEmpty();
    // Resolved records (tracking on) whose target is target. Always 0.
    static PResult countLinksTo(uint32_t* count, const PObject* target);
    // The text of the queued request or record of proxy's member, copied
    // into buffer: 0, 5 when its request has no text, 19 when no queue
    // holds it, 17 when the text does not fit (buffer holds ""), 1 for null
    // arguments. Writers save links that are still pending with it.
    static PResult getLinkText(const PLinkProxyBase& proxy, char* buffer, size_t size);
    static uint32_t countFailedLinks();
    // Requests in one queue, counted under that queue's lock only.
    static uint32_t countLinkRequests(PLinkRequestVisitor::Queue queue);
    // Visits the pending, failed, in-progress and resolved-record queues in
    // this order, with the four queue locks held for the whole walk (taken
    // pending, in-progress, failed, resolved records); a visitor must not
    // call back into the resolver's queues.
    static void visitLinkRequests(PLinkRequestVisitor& visitor);
    // Keeps resolved links as records while on. Switching it off deletes
    // every record and marks the records incomplete.
    static void setLinkTracking(bool tracking);
    static bool getLinkTracking();
    // False once a link was made or resolved without leaving a record.
    static bool areLinkRecordsComplete();

    // Hooks the database code calls (through PDatabaseResolverHooks) when
    // its dependency tables change: readers of source come to cover the new
    // dependency; a database that lost a dependent drops reader bits that
    // no longer reach it.
    static void onDependencyAdded(PDatabase* source, uint32_t dependencyId);
    static void onDependentRemoved(PDatabase* database);

private:
    friend class PDatabaseReadLock;
    friend class PDatabaseWriteLock;

    // The search folders and the source-path pool (PSSGLinkResolverLoading).
    static PResult initializeLoading();
    static void terminateLoading();
    // True for databases that createDatabase made (the resolver may delete
    // them).
    static bool isOwnedDatabase(const PDatabase* database);

    static PDatabase* readLock(uint32_t id, bool wait, uint32_t bit);
    static void releaseReadLock(PDatabase* database, uint32_t bit, bool sweep);
    static PDatabase* writeLock(uint32_t id, bool waitUntilLoaded);
    static void releaseWriteLock(PDatabase* database);
};

// A scoped read lock on a database and everything it links into. Other
// readers share it; writers of any covered database wait until it is
// released. getDatabase() is null when the database is not registered or
// no read-lock bit is free (all 32 in use: the error is recorded).
class TV_EXPORT PDatabaseReadLock
{
public:
    PDatabaseReadLock(uint32_t id, bool wait);
    ~PDatabaseReadLock() { release(); }
    PDatabaseReadLock(const PDatabaseReadLock&) = delete;
    PDatabaseReadLock& operator=(const PDatabaseReadLock&) = delete;

    void release();
    PDatabase* getDatabase() const { return m_database; }

    static PReadLockMaskAllocator s_readLockAllocator;

    PDatabase* m_database = nullptr;
    uint32_t m_bit = 0;
    uint32_t m_pruneGeneration = 0; // link removals seen when taken
};

// A scoped write lock: exclusive, recursive for the holder. getDatabase() is
// null when the database is not registered, or when the calling thread
// holds a read lock that covers it (waiting would never end).
class TV_EXPORT PDatabaseWriteLock
{
public:
    // waitUntilLoaded: first wait until the database is marked loaded.
    explicit PDatabaseWriteLock(uint32_t id, bool waitUntilLoaded = true);
    ~PDatabaseWriteLock();
    PDatabaseWriteLock(const PDatabaseWriteLock&) = delete;
    PDatabaseWriteLock& operator=(const PDatabaseWriteLock&) = delete;

    PDatabase* getDatabase() const { return m_database; }

    PDatabase* m_database = nullptr;
};

// Gives "%.3d - %s\n" with the id and the name of every registered database,
// in id order, to the scene graph's debug print, each under a read lock of
// its own; a database that goes away meanwhile is skipped.
TV_EXPORT void printDatabases();

} // namespace PSSG
