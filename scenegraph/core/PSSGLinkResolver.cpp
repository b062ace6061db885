// PSSGLinkResolver.cpp
#include "scenegraph/core/PSSGLinkResolver.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvHashedName.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGBlockableLock.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGStream.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/os/PSSGTextUtil.h"

#include <atomic>
#include <cstring>
#include <new>

namespace PSSG
{
namespace
{
// ---- Per-thread lock bookkeeping --------------------------------------------
// What the calling thread holds, so that it is never made to wait for
// itself: a registry writer must not hold a registry read bit, and a
// database writer must not hold a read lock covering the database.
thread_local uint32_t t_registryReadBits = 0;
// How often this thread holds the registry write lock. While it is above 0, RegistryReader takes
// no bit, since blocking the lock would make the thread wait for itself.
thread_local int32_t t_registryWriteDepth = 0;
// The bits of the database read locks this thread holds. writeLock, unload and unloadUnreferenced
// compare them with a database's block mask to see whether they would wait for their own thread.
thread_local uint32_t t_readLockBits = 0;

// ---- Registry -----------------------------------------------------------------
// Made on first use and never destroyed: databases that outlive static
// destruction (the internal one) still find a valid tree to leave.
PDatabaseRegistry& registry()
{
    static PDatabaseRegistry* s_registry = new PDatabaseRegistry;
    return *s_registry;
}

PBlockableLock& registryLock()
{
    static PBlockableLock* s_lock = new PBlockableLock;
    return *s_lock;
}

// Hands out the bits for reading the registry. They are separate from the bits of
// PDatabaseReadLock, which block single databases.
PReadLockMaskAllocator s_registryBits;

// Compares instead of subtracting, because the difference of two unsigned ids would not fit a
// signed result: ids 1 and 4000000000 still order correctly.
int32_t compareIds(uint32_t key, const CommonCore::tvIntrusiveRBNode* node)
{
    const uint32_t id = static_cast<const PDatabaseIdNode*>(node)->m_database->getID();
    return key < id ? -1 : (key > id ? 1 : 0);
}

// Hash first, then the bytes of the key (length bytes) against the node's
// whole name.
int32_t compareNames(uint32_t hash, const char* name, size_t length, const CommonCore::tvIntrusiveRBNode* node)
{
    const PDatabaseNameNode* other = static_cast<const PDatabaseNameNode*>(node);
    if (hash != other->m_hash)
        return hash < other->m_hash ? -1 : 1;
    const char* otherName = other->m_database->getName();
    const int32_t bytes = strncmp(name, otherName, length);
    if (bytes != 0)
        return bytes;
    // The first length bytes agree, so the node's name is equal or longer. For the key "ab"
    // against "abc" the byte at index 2 is 'c', and the key sorts first. A shorter node name has
    // already differed in strncmp at its terminator.
    return otherName[length] == 0 ? 0 : -1;
}

// Takes a length because getDatabase looks up a part of a link text that is not terminated where
// the name ends. Empty names are never in the tree, so they answer null at once.
PDatabase* findByName(const PDatabaseRegistry& reg, const char* name, size_t length)
{
    if (name == nullptr || length == 0)
        return nullptr;
    const uint32_t hash = CommonCore::tvNameHash(name, static_cast<uint32_t>(length));
    CommonCore::tvIntrusiveRBNode* node = reg.m_nameTree.find([&](const CommonCore::tvIntrusiveRBNode* other)
                                                              { return compareNames(hash, name, length, other); });
    return node != nullptr ? static_cast<PDatabaseNameNode*>(node)->m_database : nullptr;
}

// Caller holds the registry write lock. The hash is stored in the node first, because compareNames
// reads it from the nodes when later keys are compared. False means the database did not enter the
// name tree, either unnamed or with a name already taken.
bool insertName(PDatabaseRegistry& reg, PDatabase* database)
{
    const char* name = database->getName();
    const size_t length = strlen(name);
    database->getNameNode().m_hash = CommonCore::tvNameHash(name, static_cast<uint32_t>(length));
    if (length == 0)
        return false; // an unnamed database is found by id only
    const uint32_t hash = database->getNameNode().m_hash;
    return reg.m_nameTree.insert(&database->getNameNode(), [&](const CommonCore::tvIntrusiveRBNode* other)
                                 { return compareNames(hash, name, length, other); });
}

// A registry read bit for a scope. A thread that holds the registry write
// lock reads without a bit (blocking would wait for itself).
class RegistryReader
{
public:
    RegistryReader() { acquire(); }
    ~RegistryReader() { release(); }
    RegistryReader(const RegistryReader&) = delete;
    RegistryReader& operator=(const RegistryReader&) = delete;

    void acquire()
    {
        // m_bit stays 0 here, which tells release that there is nothing to undo.
        if (t_registryWriteDepth > 0)
            return;
        m_bit = PLinkResolver::allocateRegistryReadBit();
        PLinkResolver::lockRegistryForRead(m_bit);
    }
    void release()
    {
        // Makes release repeatable: walk calls it by hand while it waits, and the destructor calls
        // it again.
        if (m_bit == 0)
            return;
        // The lock is unblocked before the bit goes back, or another thread could be given a bit
        // that still blocks the registry.
        PLinkResolver::unlockRegistryForRead(m_bit);
        PLinkResolver::freeRegistryReadBit(m_bit);
        m_bit = 0;
    }

private:
    uint32_t m_bit = 0;
};

// The registry write lock for a scope; isHeld() false when refused.
class RegistryWriter
{
public:
    RegistryWriter() : m_registry(PLinkResolver::lockRegistryForWrite()) {}
    ~RegistryWriter() { release(); }
    RegistryWriter(const RegistryWriter&) = delete;
    RegistryWriter& operator=(const RegistryWriter&) = delete;

    bool isHeld() const { return m_registry != nullptr; }
    PDatabaseRegistry* get() const { return m_registry; }
    // Lets a caller end the hold before the scope does. unload and unloadUnreferenced need that,
    // because they must not keep the registry while they wait for readers.
    void release()
    {
        if (m_registry != nullptr)
            PLinkResolver::unlockRegistryForWrite();
        m_registry = nullptr;
    }

private:
    PDatabaseRegistry* m_registry;
};

// ---- Traversal scratch --------------------------------------------------------
struct WalkEntry
{
    // The id is stored beside the pointer so that isListed can compare ids without touching the
    // databases.
    PDatabase* m_database;
    uint32_t m_id;
};

// Two walks at once run without allocating; more, or larger registries, take
// a private array from the engine heap.
constexpr uint32_t c_scratchEntries = 25000;
// Two arrays also cover one nested walk: pruneCallback starts a walk over dependents while the
// walk that called it still uses its own array.
constexpr int32_t c_scratchCount = 2;
WalkEntry* s_scratch[c_scratchCount] = {};
bool s_scratchInUse[c_scratchCount] = {};
PCriticalSectionSemaphore s_scratchLock;

// Returns an array of at least capacity entries, or null when memory is short. The slot tells
// giveBackScratch where the array came from: 0 or 1 for a shared one, -1 for a private one. The
// two must be passed back together.
WalkEntry* takeScratch(uint32_t capacity, int32_t* slot)
{
    *slot = -1;
    if (capacity <= c_scratchEntries)
    {
        PCriticalSectionSemaphoreLock lock(&s_scratchLock);
        for (int32_t i = 0; i < c_scratchCount; ++i)
        {
            if (s_scratchInUse[i])
                continue;
            // Shared arrays are made at full size on first use and kept for later walks, so the
            // usual walk allocates nothing.
            if (s_scratch[i] == nullptr)
                s_scratch[i] = static_cast<WalkEntry*>(PMalloc(sizeof(WalkEntry) * c_scratchEntries));
            // No memory for a full shared array, so leave the loop and try a private one of just
            // the size needed.
            if (s_scratch[i] == nullptr)
                break;
            s_scratchInUse[i] = true;
            *slot = i;
            return s_scratch[i];
        }
    }
    return static_cast<WalkEntry*>(PMalloc(sizeof(WalkEntry) * capacity));
}

void giveBackScratch(WalkEntry* array, int32_t slot)
{
    if (slot < 0)
    {
        PFree(array);
        return;
    }
    PCriticalSectionSemaphoreLock lock(&s_scratchLock);
    // The array itself stays allocated for the next walk; freeScratch releases it.
    s_scratchInUse[slot] = false;
}

void freeScratch()
{
    PCriticalSectionSemaphoreLock lock(&s_scratchLock);
    for (int32_t i = 0; i < c_scratchCount; ++i)
    {
        // An array still in use belongs to a running walk and is left alone.
        if (!s_scratchInUse[i])
        {
            PFree(s_scratch[i]);
            s_scratch[i] = nullptr;
        }
    }
}

// One array holds two lists. Visited databases fill it from the front, [0, visitCount), and the
// stack of databases still to visit grows down from the back, [stackTop, capacity). An id in
// either list must not be pushed again, which is also what ends a walk over databases that link in
// a circle.
bool isListed(const WalkEntry* array, uint32_t visitCount, uint32_t stackTop, uint32_t capacity, uint32_t id)
{
    for (uint32_t i = 0; i < visitCount; ++i)
    {
        if (array[i].m_id == id)
            return true;
    }
    for (uint32_t i = stackTop; i < capacity; ++i)
    {
        if (array[i].m_id == id)
            return true;
    }
    return false;
}

// Collects the start and everything reachable from it, along dependencies or, with dependents set,
// against them, and then calls back once per database, start first. The start is given by pointer,
// or by id when start is null. The registry stays read-locked during the callbacks, so a callback
// must not ask for the registry write lock. A callback that returns false ends the calls, yet the
// walk still answers 0.
PResult walk(PDatabase* start, uint32_t id, PDatabaseVisitCallback callback, void* userData, bool wait, bool check,
             bool dependents)
{
    RegistryReader reader;
    const PDatabaseRegistry& reg = registry();
    if (start != nullptr)
    {
        // With check set, the pointer must be the database registered under its id. Callers that
        // undo a lock pass false, because their database may have left the registry meanwhile.
        if (check && reg.findById(start->getID()) != start)
            return PE_RESULT_OBJECT_NOT_FOUND;
    }
    else
    {
        // 0 is the id that stands for no database throughout the resolver.
        if (id == 0)
            return PE_RESULT_INVALID_ARGUMENT;
        start = reg.findById(id);
        if (start == nullptr)
            return PE_RESULT_OBJECT_NOT_FOUND;
    }
    while (wait && !start->isLoaded())
    {
        // Let writers in while the database loads.
        const uint32_t startID = start->getID();
        // Once the read bit is gone the database may be destroyed, so only the id saved above is
        // carried over the pause, and the pointer is looked up again afterwards.
        reader.release();
        PSSGOS::sleep(1);
        reader.acquire();
        start = reg.findById(startID);
        if (start == nullptr)
            return PE_RESULT_OBJECT_NOT_FOUND;
    }

    // Every database of the walk is registered, except perhaps an unchecked
    // start: the count bounds visit list and stack together.
    const uint32_t capacity = reg.m_databaseCount + 1;
    int32_t slot = -1;
    WalkEntry* array = takeScratch(capacity, &slot);
    if (array == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;

    // With three databases where A needs B and C, and B needs C, capacity is 4 and A starts at
    // index 3. Popping A makes visitCount 1. If B is reported first, B goes to index 3 and C to 2.
    // C is popped next, then B, whose link to C is already listed. The order is A, C, B.
    uint32_t visitCount = 0;
    uint32_t stackTop = capacity;
    array[--stackTop] = WalkEntry{start, start->getID()};
    // The tables are locked only while the list is built. The callbacks run after the unlock, so
    // they can start walks of their own, which take this lock again.
    PDatabase::lockDependencyTables();
    while (stackTop < capacity)
    {
        const WalkEntry entry = array[stackTop++];
        array[visitCount++] = entry;
        const PDatabaseDependencyTable& table =
            dependents ? entry.m_database->getDependentTable() : entry.m_database->getDependencyTable();
        table.forEachID(
            [&](uint32_t next)
            {
                // The first test keeps the stack from growing down into the visited entries.
                if (stackTop <= visitCount || isListed(array, visitCount, stackTop, capacity, next))
                    return;
                if (PDatabase* database = reg.findById(next))
                    array[--stackTop] = WalkEntry{database, next};
            });
    }
    PDatabase::unlockDependencyTables();

    // A failed or stopped callback is known only through userData; the return value reports on the
    // walk alone.
    for (uint32_t i = 0; i < visitCount; ++i)
    {
        if (!callback(array[i].m_database, userData))
            break;
    }
    giveBackScratch(array, slot);
    return PE_RESULT_NO_ERROR;
}

// ---- Read-lock propagation ------------------------------------------------------
// Bumped whenever a link between two databases goes: a read lock taken
// before then may have blocked databases its closure no longer reaches, and
// sweeps them on release.
std::atomic<uint32_t> s_pruneGeneration{0};

bool ownsWriteLock(PDatabase* database) { return database->getWriteLock().getOwner() == PSSGOS::getCurrentThreadID(); }

// State shared between the rounds of readLock or blockClosure and blockCallback. m_start lives
// across rounds, while readLock resets m_newBlocks and m_mustWait before each one.
struct BlockWalk
{
    uint32_t m_bits;
    uint32_t m_newBlocks;
    PDatabase* m_start; // the first database, once blocked; null before
    bool m_ownsStart;   // a read lock's own database: its own mask gets the bits
    bool m_mustWait;    // a writer holds a database of the walk: try again later
};

// Blocks each database of a walk with the bits. A database held by a writer
// ends the walk with m_mustWait set instead of waiting: waiting here would
// hold the registry read bit, and the writer may want the registry.
bool blockCallback(PDatabase* database, void* userData)
{
    // Setting a bit in a database's block mask is what keeps writers out of it. Bits already there
    // are not set again, so a repeated walk over an unchanged closure leaves m_newBlocks at 0.
    BlockWalk& data = *static_cast<BlockWalk*>(userData);
    PBlockableLock& lock = database->getWriteLock();
    const bool first = data.m_start == nullptr;
    // The own mask gets the bits before the block, so that a prune running
    // meanwhile never takes them off the start.
    if (first && data.m_ownsStart)
        database->addOwnReadLockBits(data.m_bits);
    // The thread that writes the database already has it to itself.
    if ((lock.getBlockMask() & data.m_bits) != data.m_bits && !ownsWriteLock(database))
    {
        if (!lock.tryBlock(data.m_bits))
        {
            // Takes back the bits added above, because m_start stays null and the next round
            // treats this database as the first one again.
            if (first && data.m_ownsStart)
                database->removeOwnReadLockBits(data.m_bits);
            data.m_mustWait = true;
            return false;
        }
        // Databases this thread writes are skipped and not counted; otherwise readLock would see
        // new work in each round and never finish.
        ++data.m_newBlocks;
    }
    // Set only once the start is dealt with. From then on readLock goes on from this pointer
    // instead of the id.
    if (first)
        data.m_start = database;
    return true;
}

bool pruneCallback(PDatabase* database, void*);

bool unblockCallback(PDatabase* database, void* userData)
{
    database->getWriteLock().unblock(*static_cast<uint32_t*>(userData));
    return true;
}

// Extends read locks that already cover source to the closure of a dependency it has just gained.
// Without this a writer could enter a database that a reader of source can now reach through the
// new link.
void blockClosure(PDatabase* source, uint32_t id, uint32_t bits)
{
    // The start here is a new dependency, not a read lock's own database.
    for (;;)
    {
        // m_ownsStart is false, so the bits go into the block masks only. The own masks record
        // where a read lock was taken, and pruneCallback relies on that.
        BlockWalk data{bits, 0, nullptr, false, false};
        (void)walk(nullptr, id, blockCallback, &data, false, false, false);
        if (!data.m_mustWait)
            break;
        // The walk has returned and given up its registry bit, so the writer being waited for can
        // still use the registry and finish.
        PSSGOS::sleep(1);
    }
    // A reader of source that left between reading its bits and blocking
    // here would leave its bit behind: prune the closure, which keeps every
    // bit that some read lock still reaches it by.
    if ((bits & ~source->getWriteLock().getBlockMask()) != 0)
    {
        // Makes read locks now held sweep on release, since bits set here may end up on databases
        // their closures do not reach.
        s_pruneGeneration.fetch_add(1);
        (void)walk(nullptr, id, pruneCallback, nullptr, false, false, false);
    }
}

// Run over the dependents of one database to gather the bits of read locks taken on any of them.
// Such a lock covers the database too, so its bit must stay.
bool collectOwnMasks(PDatabase* database, void* userData)
{
    uint32_t* data = static_cast<uint32_t*>(userData); // [0] the pruned database's id, [1] the mask
    if (database->getID() != data[0])
        data[1] |= database->getOwnReadLockMask();
    return true;
}

// Removes from a database the bits of read locks that no longer reach it. A bit is justified when
// the lock was taken on this database or on one that depends on it, directly or through others.
bool pruneCallback(PDatabase* database, void*)
{
    const uint32_t blocked = database->getWriteLock().getBlockMask();
    if (blocked == 0)
        return true;
    uint32_t data[2] = {database->getID(), 0};
    (void)walk(database, 0, collectOwnMasks, data, false, false, true);
    // With blocked 0110, an own mask of 0010 and nothing from the dependents, keep is 0010 and
    // drop is 0100: that reader's path to this database is gone, and only its bit is cleared. The
    // own mask is read after the walk, so a lock taken during it is kept.
    const uint32_t keep = database->getOwnReadLockMask() | data[1];
    const uint32_t drop = blocked & ~keep;
    if (drop != 0)
        database->getWriteLock().unblock(drop);
    return true;
}

// ---- Request queues -------------------------------------------------------------
struct RequestQueue
{
    // Requests hang in a singly linked list through their own next pointers, so a request can be
    // in one queue at a time and must leave it before it enters another.
    PLinkRequestBase* m_head = nullptr;
    PCriticalSectionSemaphore m_lock;
};

// A request starts in s_pending, sits in s_inProgress while a thread resolves it, and ends in
// s_failed, in s_resolved when tracking is on, or deleted. s_resolved also takes records that were
// never pending.
RequestQueue s_pending;
RequestQueue s_inProgress;
RequestQueue s_failed;
RequestQueue s_resolved;
// Counts the pending requests; loading threads sleep on it.
std::atomic<Platform::plHandle> s_workSemaphore{nullptr};
std::atomic<bool> s_linkTracking{false};
// True while the resolved queue can stand for the whole set of links. Any link made with tracking
// off clears it, and only terminate sets it again.
std::atomic<bool> s_linkRecordsComplete{true};
std::atomic<uint32_t> s_uniqueNameCounter{0};
std::atomic<bool> s_initialized{false};

// Adds one to the count that loading threads wait on. Call it after the request is in s_pending,
// so that a woken thread finds it there. Before initialize there is no semaphore and nothing
// happens.
void signalWork()
{
    if (Platform::plHandle semaphore = s_workSemaphore.load())
        (void)PSSGOS::releaseSemaphore(semaphore, nullptr);
}

// Takes one count back for a request that left s_pending without a wait. It does not block: a
// waiting thread may have taken the count already, and that thread then finds the queue empty and
// returns 1 from processNextLinkRequest.
void consumeWork()
{
    bool taken = false;
    if (Platform::plHandle semaphore = s_workSemaphore.load())
        (void)PSSGOS::tryWaitSemaphore(semaphore, &taken);
}

// Newest first: processNextLinkRequest takes the head, so the request queued last is resolved
// first.
void pushFront(RequestQueue& queue, PLinkRequestBase* request)
{
    PCriticalSectionSemaphoreLock lock(&queue.m_lock);
    request->addElementToList(&queue.m_head);
}

void removeFrom(RequestQueue& queue, PLinkRequestBase* request)
{
    PCriticalSectionSemaphoreLock lock(&queue.m_lock);
    request->removeElementFromList(&queue.m_head);
}

// A record of a resolved link while tracking is on (13 when none can be
// made); clears the completeness flag otherwise.
PResult keepRecord(PLinkProxyBase& proxy, PObject* source, const char* linkText, PObject* target)
{
    if (!s_linkTracking.load())
    {
        s_linkRecordsComplete.store(false);
        return PE_RESULT_NO_ERROR;
    }
    // The request made here never waits for anything. It serves only as the record that ties the
    // member to its target and text.
    PLinkRequestBase* record = proxy.makeLinkRequest(source, linkText);
    if (record == nullptr)
    {
        s_linkRecordsComplete.store(false);
        return PE_RESULT_OUT_OF_MEMORY;
    }
    record->m_target = target;
    pushFront(s_resolved, record);
    return PE_RESULT_NO_ERROR;
}

// The record of proxy's member in the resolved queue, unlinked; null when
// there is none. Caller holds s_resolved's lock.
PLinkRequestBase* takeRecordLocked(const PLinkProxyBase& proxy)
{
    for (PLinkRequestBase* record = s_resolved.m_head; record != nullptr; record = record->getNext())
    {
        // The loop ends with the removal, so the next pointer of an unlinked record is never
        // followed.
        if (record->getProxy()->isSameLink(proxy))
            return record->removeElementFromList(&s_resolved.m_head);
    }
    return nullptr;
}

// Matches on the id noted when the request was made or on the database the source is in now, since
// an object can change databases in between. The id is tested first, so the source is not read
// when it already matches.
bool belongsTo(const PLinkRequestBase* request, const PDatabase* database)
{
    return request->m_sourceDatabaseId == database->getID() ||
           (request->m_source != nullptr && request->m_source->getDatabase() == database);
}

// Removes and deletes the requests of database from queue; returns how many.
uint32_t dropRequestsOf(RequestQueue& queue, const PDatabase* database)
{
    // Splits the queue in one pass under the lock and deletes afterwards without it. For a queue
    // r1, r2, r3 where r1 and r3 belong to the database, r2 stays as the new head, the dropped
    // list is r3, r1, and the count is 2. Kept requests stay in their order.
    PLinkRequestBase* dropped = nullptr;
    uint32_t count = 0;
    {
        PCriticalSectionSemaphoreLock lock(&queue.m_lock);
        PLinkRequestBase* kept = nullptr;
        PLinkRequestBase* last = nullptr;
        PLinkRequestBase* request = queue.m_head;
        while (request != nullptr)
        {
            PLinkRequestBase* next = request->getNext();
            if (belongsTo(request, database))
            {
                request->setNext(dropped);
                dropped = request;
                ++count;
            }
            else
            {
                request->setNext(nullptr);
                if (last == nullptr)
                    kept = request;
                else
                    last->setNext(request);
                last = request;
            }
            request = next;
        }
        queue.m_head = kept;
    }
    while (dropped != nullptr)
    {
        PLinkRequestBase* next = dropped->getNext();
        delete dropped;
        dropped = next;
    }
    return count;
}

void dropAllRequestsOf(const PDatabase* database)
{
    const uint32_t pending = dropRequestsOf(s_pending, database);
    // Each pending request had raised the semaphore once, so one count is taken back for each that
    // was dropped; otherwise threads would wake for work that no longer exists.
    for (uint32_t i = 0; i < pending; ++i)
        consumeWork();
    dropRequestsOf(s_failed, database);
    dropRequestsOf(s_resolved, database);
}

void deleteQueue(RequestQueue& queue, bool report)
{
    PLinkRequestBase* head;
    {
        PCriticalSectionSemaphoreLock lock(&queue.m_lock);
        // The whole list is detached under the lock, so printing and deleting happen while other
        // threads can use the queue.
        head = queue.m_head;
        queue.m_head = nullptr;
    }
    while (head != nullptr)
    {
        PLinkRequestBase* next = head->getNext();
        if (report)
            debugPrint("Unresolved link \"%s\"\n", head->m_linkText != nullptr ? head->m_linkText : "");
        delete head;
        head = next;
    }
}

const char* textOrEmpty(const char* text) { return text != nullptr ? text : ""; }

// A NUL-terminated copy of text[0, length) in a local buffer or the heap.
class TextPart
{
public:
    TextPart(const char* text, size_t length)
    {
        // Up to 255 characters fit the local buffer with their terminator; 256 or more go to the
        // heap. get() is null when that allocation fails, and callers must test it.
        m_text = length < sizeof(m_local) ? m_local : static_cast<char*>(PMalloc(length + 1));
        if (m_text == nullptr)
            return;
        memcpy(m_text, text, length);
        m_text[length] = 0;
    }
    ~TextPart()
    {
        if (m_text != m_local)
            PFree(m_text);
    }
    TextPart(const TextPart&) = delete;
    TextPart& operator=(const TextPart&) = delete;
    const char* get() const { return m_text; }

private:
    char m_local[256];
    char* m_text = nullptr;
};

// The databases createDatabase made: only those may the resolver delete on
// its own initiative. Built on first use and never destroyed, like the
// registry, so that databases destroyed at process exit still find it.
class OwnedDatabases
{
public:
    // False only when the list cannot grow; the entries already there stay valid then, because the
    // new array is filled before the old one is freed.
    bool add(const PDatabase* database)
    {
        PCriticalSectionSemaphoreLock lock(&m_lock);
        if (m_count == m_capacity)
        {
            // Capacity runs 64, 128, 256 and so on.
            const uint32_t capacity = m_capacity == 0 ? 64 : m_capacity * 2;
            void* grown = PMalloc(sizeof(const PDatabase*) * capacity);
            if (grown == nullptr)
                return false;
            if (m_count != 0)
                memcpy(grown, m_entries, sizeof(const PDatabase*) * m_count);
            PFree(m_entries);
            m_entries = static_cast<const PDatabase**>(grown);
            m_capacity = capacity;
        }
        m_entries[m_count++] = database;
        return true;
    }
    void remove(const PDatabase* database)
    {
        PCriticalSectionSemaphoreLock lock(&m_lock);
        for (uint32_t i = 0; i < m_count; ++i)
        {
            if (m_entries[i] == database)
            {
                // The last entry fills the gap, since order has no meaning here. Removing the
                // first of a, b, c leaves c, b.
                m_entries[i] = m_entries[--m_count];
                if (m_count == 0)
                {
                    // Nothing is held between uses of the resolver.
                    PFree(m_entries);
                    m_entries = nullptr;
                    m_capacity = 0;
                }
                return;
            }
        }
    }
    bool contains(const PDatabase* database)
    {
        PCriticalSectionSemaphoreLock lock(&m_lock);
        for (uint32_t i = 0; i < m_count; ++i)
        {
            if (m_entries[i] == database)
                return true;
        }
        return false;
    }

private:
    PCriticalSectionSemaphore m_lock{};
    const PDatabase** m_entries = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

OwnedDatabases& ownedDatabases()
{
    static OwnedDatabases* s_owned = new OwnedDatabases;
    return *s_owned;
}

// Hands every registered database to visit in id order; the caller holds
// the registry lock.
template <typename Visit>
void forEachRegistered(const PDatabaseRegistry& reg, Visit visit)
{
    // The next node is read after the visit, so visit must not remove its database from the id
    // tree. Code that removes databases collects them first or stops after one.
    for (CommonCore::tvIntrusiveRBNode* node = reg.m_idTree.first(); !reg.m_idTree.isSentinel(node);
         node = reg.m_idTree.next(node))
        visit(static_cast<PDatabaseIdNode*>(node)->m_database);
}

// Connects the database code to the resolver: blocking a new dependency's closure, pruning after a
// dependent is gone, and checking whether a database is completely linked.
void installHooks()
{
    PDatabaseResolverHooks hooks;
    hooks.m_blockDatabase = [](PDatabase* source, uint32_t id, uint32_t bits) { blockClosure(source, id, bits); };
    hooks.m_unblockDependents = [](PDatabase* database) { PLinkResolver::onDependentRemoved(database); };
    hooks.m_checkFullyLinked = [](PDatabase* database) { return PLinkResolver::onLinksResolved(database); };
    PDatabase::setResolverHooks(hooks);
}

// Used by isFullyLinked. Each queued link holds a use on its source's database, so a count other
// than 0 means that work on the database is still open. One such database settles the answer, and
// the calls stop.
bool useCountCallback(PDatabase* database, void* userData)
{
    if (database->peekUseCount() != 0)
    {
        *static_cast<bool*>(userData) = false;
        return false;
    }
    return true;
}

struct FixupWalk
{
    PResult m_result;
};

// Runs over a database and its dependents once its links are done. Each one is tested on its own,
// because a dependent may still wait for links elsewhere. claim is asked only after that test, and
// fixupObjects runs only when it answers true.
bool fixupCallback(PDatabase* database, void* userData)
{
    FixupWalk& data = *static_cast<FixupWalk*>(userData);
    if (PLinkResolver::isFullyLinked(database) && database->claim())
    {
        const PResult result = database->fixupObjects();
        // A failure is kept but does not stop the walk, so the other databases still get their
        // fixup; when several fail, the last failure is reported.
        if (result != PE_RESULT_NO_ERROR)
            data.m_result = result;
    }
    return true;
}
} // namespace

// ---- Registry ---------------------------------------------------------------------

PDatabase* PDatabaseRegistry::findById(uint32_t id) const
{
    CommonCore::tvIntrusiveRBNode* node =
        m_idTree.find([id](const CommonCore::tvIntrusiveRBNode* other) { return compareIds(id, other); });
    return node != nullptr ? static_cast<PDatabaseIdNode*>(node)->m_database : nullptr;
}

PDatabase* PDatabaseRegistry::findByName(const char* name) const
{
    return name != nullptr ? PSSG::findByName(*this, name, strlen(name)) : nullptr;
}

// Finds the smallest id above the given one; id itself need not exist. With ids 2, 5 and 9 and 5
// at the root, asking for 5 goes to the greater side, notes 9, finds nothing smaller beneath it
// and returns 9. Asking for 9 returns null.
PDatabase* PDatabaseRegistry::findNext(uint32_t id) const
{
    PDatabase* best = nullptr;
    const CommonCore::tvIntrusiveRBNode* node = m_idTree.getRoot();
    while (!m_idTree.isSentinel(node))
    {
        PDatabase* database = static_cast<const PDatabaseIdNode*>(node)->m_database;
        if (database->getID() > id)
        {
            best = database;
            node = node->m_first;
        }
        else
        {
            node = node->m_second;
        }
    }
    return best;
}

// Each tree is tested by itself, since an unnamed database is only in the id tree. A second
// removal changes nothing, and the count drops only with an entry that was really there. Caller
// holds the registry write lock.
void PDatabaseRegistry::remove(PDatabase* database)
{
    if (database == nullptr)
        return;
    if (database->getIdNode().isLinked())
    {
        m_idTree.erase(&database->getIdNode());
        --m_databaseCount;
    }
    if (database->getNameNode().isLinked())
        m_nameTree.erase(&database->getNameNode());
}

// Gives out the lowest free bit: with mask 1011 the result is 0100. 0 means all 32 are taken;
// allocateRegistryReadBit then waits, while PDatabaseReadLock gives up with an error.
uint32_t PReadLockMaskAllocator::allocate()
{
    PCriticalSectionSemaphoreLock lock(&m_lock);
    for (uint32_t i = 0; i < 32; ++i)
    {
        const uint32_t bit = 1u << i;
        if ((m_mask & bit) == 0)
        {
            m_mask |= bit;
            return bit;
        }
    }
    return 0;
}

// Call only after the bit has been cleared from the locks it blocked, because the next allocate
// may hand it to another thread at once.
void PReadLockMaskAllocator::free(uint32_t bit)
{
    PCriticalSectionSemaphoreLock lock(&m_lock);
    m_mask &= ~bit;
}

// ---- Start-up and shut-down -----------------------------------------------------

PResult PLinkResolver::initialize()
{
    // The locks are static objects and are made ready here, before anything else in the resolver
    // uses them.
    PCriticalSectionSemaphore* const locks[] = {&s_registryBits.m_lock,
                                                &PDatabaseReadLock::s_readLockAllocator.m_lock,
                                                &PDatabase::s_ownReadLockMaskCriticalSection,
                                                &s_pending.m_lock,
                                                &s_inProgress.m_lock,
                                                &s_failed.m_lock,
                                                &s_resolved.m_lock,
                                                &s_scratchLock};
    for (PCriticalSectionSemaphore* lock : locks)
    {
        if (lock->initialize() != PE_RESULT_NO_ERROR)
            return PE_RESULT_UNKNOWN_ERROR;
    }
    // A semaphore from an earlier call is kept, together with its count.
    if (s_workSemaphore.load() == nullptr)
    {
        Platform::plHandle semaphore = nullptr;
        const PResult result = PSSGOS::createSemaphore(&semaphore, 0, 2147483647u);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        s_workSemaphore.store(semaphore);
    }
    // The semaphore is in place by now, since loading threads sleep on it.
    const PResult loading = initializeLoading();
    if (loading != PE_RESULT_NO_ERROR)
        return loading;
    (void)registry();
    (void)registryLock();
    installHooks();
    // Set last, so a step that fails and returns early never sets it.
    s_initialized.store(true);
    return PE_RESULT_NO_ERROR;
}

// Shuts down in stages: loading threads finish, databases without references go one by one, those
// still linked to each other are cut loose and destroyed, then the queues, semaphore and scratch
// arrays are freed. Only databases the resolver made are deleted. The stages depend on this order,
// as destroying databases still uses the queues and walks.
void PLinkResolver::terminate()
{
    // Comes first, so that loading does not add databases or requests while they are being taken
    // down.
    waitForLoadingThreads();

    // The resolver's own databases lose their pins, and whatever nothing
    // links into goes first.
    {
        RegistryWriter writer;
        if (writer.isHeld())
        {
            forEachRegistered(*writer.get(),
                              [](PDatabase* database)
                              {
                                  if (isOwnedDatabase(database))
                                      database->setPinned(false);
                              });
        }
    }
    // Each call removes at most one database. Its going can take the last link off another, so the
    // calls repeat until one finds nothing.
    while (unloadUnreferenced())
    {
    }

    // What is left links into each other: every outgoing link goes before
    // any of them is deleted, so that no link outlives its target.
    {
        RegistryReader reader;
        struct UserDataRemover : public PDatabaseObjectVisitor
        {
            bool visit(PObject* object) override
            {
                object->removeAllUserData();
                return true;
            }
        } remover;
        // Runs under a read bit rather than the write lock, because removing links can lead to
        // prune walks, and these only read the registry.
        forEachRegistered(registry(),
                          [&remover](PDatabase* database)
                          {
                              if (isOwnedDatabase(database))
                                  database->forEachObject(remover);
                          });
    }
    PDatabase** leftovers = nullptr;
    uint32_t leftoverCount = 0;
    {
        RegistryWriter writer;
        if (writer.isHeld())
        {
            PDatabaseRegistry& reg = *writer.get();
            // The extra entry keeps the size above zero for an empty registry.
            leftovers = static_cast<PDatabase**>(PMalloc(sizeof(PDatabase*) * (reg.m_databaseCount + 1)));
            if (leftovers != nullptr)
            {
                forEachRegistered(reg,
                                  [&](PDatabase* database)
                                  {
                                      if (isOwnedDatabase(database))
                                          leftovers[leftoverCount++] = database;
                                  });
                for (uint32_t i = 0; i < leftoverCount; ++i)
                {
                    PDatabase* database = leftovers[i];
                    // Taken out of the trees while the write lock is held, so that lookups no
                    // longer find it. The deletion comes after the writer's scope, because
                    // destroyDatabase waits for readers and those need the registry to let go.
                    reg.remove(database);
                    debugPrint("PLinkResolver::terminate: Database %s (%d 0x%p) not unloaded by application (from "
                               "database list)\n",
                               textOrEmpty(database->getName()), static_cast<int32_t>(database->getID()),
                               static_cast<void*>(database));
                }
            }
        }
    }
    for (uint32_t i = 0; i < leftoverCount; ++i)
        (void)destroyDatabase(leftovers[i]);
    PFree(leftovers);

    {
        // Only prints; the requests are freed by deleteQueue below, which is therefore told not to
        // report this queue again.
        PCriticalSectionSemaphoreLock lock(&s_pending.m_lock);
        for (PLinkRequestBase* request = s_pending.m_head; request != nullptr; request = request->getNext())
            debugPrint("PLinkResolver::terminate: Link to %s not resolved by application\n",
                       textOrEmpty(request->m_linkText));
    }
    deleteQueue(s_pending, false);
    deleteQueue(s_inProgress, true);
    deleteQueue(s_failed, true);
    deleteQueue(s_resolved, false);
    // Swapped out before it is destroyed, so that signalWork and consumeWork find null from here
    // on and do nothing.
    Platform::plHandle semaphore = s_workSemaphore.exchange(nullptr);
    if (semaphore != nullptr)
        (void)PSSGOS::destroySemaphore(semaphore);
    freeScratch();
    terminateLoading();
    // The queues are empty now, so records and links agree again for a later initialize.
    s_linkRecordsComplete.store(true);
    s_initialized.store(false);
}

// ---- Registry locks -------------------------------------------------------------

uint32_t PLinkResolver::allocateRegistryReadBit()
{
    // Bits are held only for a lookup or a walk: wait for one to come free.
    for (;;)
    {
        const uint32_t bit = s_registryBits.allocate();
        if (bit != 0)
            return bit;
        PSSGOS::sleep(1);
    }
}

void PLinkResolver::freeRegistryReadBit(uint32_t bit) { s_registryBits.free(bit); }

// block waits until no writer holds the registry. The bit is noted for the thread only afterwards,
// when it really reads.
PDatabaseRegistry* PLinkResolver::lockRegistryForRead(uint32_t bit)
{
    registryLock().block(bit);
    t_registryReadBits |= bit;
    return &registry();
}

void PLinkResolver::unlockRegistryForRead(uint32_t bit)
{
    t_registryReadBits &= ~bit;
    registryLock().unblock(bit);
}

// Null means refused, never busy: a thread that holds a read bit would wait for that bit forever.
// Otherwise the call waits for readers and writers to leave.
PDatabaseRegistry* PLinkResolver::lockRegistryForWrite()
{
    if (t_registryReadBits != 0)
    {
        PError::setLastError("The registry write lock was refused to a thread that reads the registry");
        return nullptr;
    }
    registryLock().lock();
    // A thread may hold the lock more than once, and each hold needs its own
    // unlockRegistryForWrite.
    ++t_registryWriteDepth;
    return &registry();
}

void PLinkResolver::unlockRegistryForWrite()
{
    // A thread that does not hold the lock must not release another thread's hold.
    if (t_registryWriteDepth <= 0)
        return;
    --t_registryWriteDepth;
    registryLock().unlock();
}

// Turns the write lock into a read lock without a gap in which another writer could change the
// registry. It works only for a single hold, since outer holders would still count on writing.
// After success the caller ends with unlockRegistryForRead and the same bit.
PDatabaseRegistry* PLinkResolver::downgradeRegistryLock(uint32_t bit)
{
    if (t_registryWriteDepth != 1 || !registryLock().unlockAndBlock(bit))
        return nullptr;
    t_registryWriteDepth = 0;
    t_registryReadBits |= bit;
    return &registry();
}

// ---- Databases ----------------------------------------------------------------

uint32_t PLinkResolver::createDatabase(const char* name, const char* sourcePath, PResult* result)
{
    // Held from the name test to the registration, so that two threads cannot both find the name
    // free and create it.
    RegistryWriter writer;
    if (!writer.isHeld())
    {
        if (result != nullptr)
            *result = PE_RESULT_UNABLE_TO_ALLOCATE;
        return 0;
    }
    PResult local = PE_RESULT_NO_ERROR;
    PDatabase* database = createDatabase(writer.get(), name, sourcePath, &local);
    if (result != nullptr)
        *result = local;
    // When the name exists already, this is the id of the existing database although *result holds
    // an error, so callers can tell the two cases apart only by the result.
    return database != nullptr ? database->getID() : 0;
}

PDatabase* PLinkResolver::createDatabase(PDatabaseRegistry* reg, const char* name, const char* sourcePath,
                                         PResult* result)
{
    PResult local = PE_RESULT_NO_ERROR;
    PResult& out = result != nullptr ? *result : local;
    // The caller must hold the registry write lock and passes the registry it got from it.
    if (reg == nullptr)
    {
        out = PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    if (name != nullptr)
    {
        if (PDatabase* existing = reg->findByName(name))
        {
            out = PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS;
            return existing;
        }
    }
    // Memory is taken from the engine heap and the object built in place, so that running out
    // gives an error code instead of an exception.
    void* memory = PMalloc(sizeof(PDatabase));
    if (memory == nullptr)
    {
        out = PE_RESULT_OUT_OF_MEMORY;
        return nullptr;
    }
    PDatabase* database = ::new (memory) PDatabase(name, sourcePath);
    // A linked id node shows that the new database has been registered. The ownership entry is
    // made last, so a database that failed an earlier test never gets one.
    if (!database->isValid() || !database->getIdNode().isLinked() || !ownedDatabases().add(database))
    {
        delete database;
        out = PE_RESULT_OUT_OF_MEMORY;
        return nullptr;
    }
    out = PE_RESULT_NO_ERROR;
    return database;
}

PResult PLinkResolver::registerDatabase(PDatabase* database)
{
    if (database == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    RegistryWriter writer;
    if (!writer.isHeld())
        return PE_RESULT_UNABLE_TO_ALLOCATE;
    PDatabaseRegistry& reg = *writer.get();
    const uint32_t id = database->getID();
    // An id that is already in the tree leaves the registry unchanged and still answers 0.
    if (!reg.m_idTree.insert(&database->getIdNode(),
                             [id](const CommonCore::tvIntrusiveRBNode* other) { return compareIds(id, other); }))
        return PE_RESULT_NO_ERROR;
    // Counted only when it went in, so that removals balance it.
    ++reg.m_databaseCount;
    (void)insertName(reg, database);
    return PE_RESULT_NO_ERROR;
}

void PLinkResolver::unregisterDatabase(PDatabase* database)
{
    if (database == nullptr)
        return;
    {
        RegistryWriter writer;
        if (writer.isHeld())
            writer.get()->remove(database);
        else
            debugPrint("Database \"%s\" destroyed while its thread reads the registry\n", database->getName());
    }
    // Dropped from the list of owned databases so that its address, which may be used again for
    // another object, is not taken for one of the resolver's.
    ownedDatabases().remove(database);
    // Runs after the registry is released. Requests of this database would otherwise keep pointers
    // to source objects that are going away.
    dropAllRequestsOf(database);
}

PResult PLinkResolver::changeDatabaseName(PDatabase* database, const char* name)
{
    if (database == nullptr || name == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    RegistryWriter writer;
    if (!writer.isHeld())
        return PE_RESULT_UNABLE_TO_ALLOCATE;
    PDatabaseRegistry& reg = *writer.get();
    // Also refuses the name the database has already, since the search finds the database itself.
    if (reg.findByName(name) != nullptr)
        return PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS;
    // Copied before anything is changed, so that a lack of memory leaves the old name and its tree
    // entry in place.
    char* copy = copyText(name);
    if (copy == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;

    const bool registered = database->getIdNode().isLinked();
    // The node leaves the tree before the old name is freed, because tree comparisons read the
    // name through the node's database.
    if (database->getNameNode().isLinked())
        reg.m_nameTree.erase(&database->getNameNode());
    freeText(database->m_name);
    database->m_name = copy;
    // A database that is not registered only changes its name and stays out of the tree.
    if (registered)
        (void)insertName(reg, database);
    return PE_RESULT_NO_ERROR;
}

PDatabase* PLinkResolver::findDatabase(uint32_t id)
{
    RegistryReader reader;
    return registry().findById(id);
}

uint32_t PLinkResolver::findDatabaseIdByName(PDatabaseRegistry* reg, const char* name)
{
    PDatabase* database = reg != nullptr ? reg->findByName(name) : nullptr;
    return database != nullptr ? database->getID() : 0;
}

uint32_t PLinkResolver::findDatabaseIdByName(const char* name)
{
    RegistryReader reader;
    return findDatabaseIdByName(&registry(), name);
}

// Lets callers step through the databases without holding the registry in between: start with 0
// and stop at 0. The id passed in may belong to a database destroyed since the last call, and
// databases added with smaller ids are missed.
uint32_t PLinkResolver::nextDatabaseId(uint32_t id)
{
    RegistryReader reader;
    PDatabase* database = registry().findNext(id);
    return database != nullptr ? database->getID() : 0;
}

uint32_t PLinkResolver::getDatabaseCount()
{
    RegistryReader reader;
    return registry().m_databaseCount;
}

PResult PLinkResolver::makeUniqueDatabaseName(char* buffer, const char* name, size_t size, uint32_t attempts)
{
    if (buffer == nullptr || name == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const size_t length = strlen(name);
    // The name and its terminator must fit by themselves: 10 characters need a size of at least
    // 11.
    if (length >= size)
        return PE_RESULT_INSUFFICIENT_DATA;
    memcpy(buffer, name, length + 1);

    // Held until the return only. The name is free at that moment but not reserved, so creating
    // the database can still find it taken.
    RegistryReader reader;
    const PDatabaseRegistry& reg = registry();
    if (reg.findByName(buffer) == nullptr)
        return PE_RESULT_NO_ERROR;
    // Tries the name with the shared counter appended and raises the counter only when the result
    // is taken. With "tree" and "tree7" in use and the counter at 7, the first attempt fails, the
    // counter becomes 8, and "tree8" is returned. The counter then stays at 8.
    for (uint32_t attempt = 0; attempt < attempts; ++attempt)
    {
        char digits[16];
        const int32_t written =
            CommonCore::tvSnprintf(digits, sizeof(digits), "%d", static_cast<int32_t>(s_uniqueNameCounter.load()));
        // Room for digits is what remains beside the name and the terminator: a size of 10 and a
        // name of 7 leave 2. When they do not fit, the buffer gets the plain name back.
        if (written < 0 || static_cast<size_t>(written) > size - length - 1)
        {
            buffer[length] = 0;
            return PE_RESULT_INSUFFICIENT_DATA;
        }
        memcpy(buffer + length, digits, static_cast<size_t>(written) + 1);
        if (reg.findByName(buffer) == nullptr)
            return PE_RESULT_NO_ERROR;
        s_uniqueNameCounter.fetch_add(1);
    }
    return PE_RESULT_UNABLE_TO_ALLOCATE;
}

void PLinkResolver::forEachDatabase(PDatabaseObjectVisitor& visitor)
{
    // Holds the write lock for the whole pass, so the set of databases cannot change and other
    // threads cannot read the registry until the visitor is done. A thread that already reads the
    // registry gets no visits at all.
    RegistryWriter writer;
    if (!writer.isHeld())
        return;
    const PDatabaseRegistry& reg = *writer.get();
    for (CommonCore::tvIntrusiveRBNode* node = reg.m_idTree.first(); !reg.m_idTree.isSentinel(node);
         node = reg.m_idTree.next(node))
        static_cast<PDatabaseIdNode*>(node)->m_database->forEachObject(visitor);
}

uint32_t PLinkResolver::getUniqueNameCounter() { return s_uniqueNameCounter.load(); }

void PLinkResolver::setUniqueNameCounter(uint32_t counter) { s_uniqueNameCounter.store(counter); }

// ---- Walks and locks ------------------------------------------------------------

PResult PLinkResolver::visitDependencies(PDatabase* database, uint32_t id, PDatabaseVisitCallback callback,
                                         void* userData, bool wait, bool check)
{
    if (callback == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    return walk(database, id, callback, userData, wait, check, false);
}

PResult PLinkResolver::visitDependents(PDatabase* database, uint32_t id, PDatabaseVisitCallback callback,
                                       void* userData, bool wait)
{
    if (callback == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // The start is always checked against the registry here; visitDependencies leaves that to its
    // caller.
    return walk(database, id, callback, userData, wait, true, true);
}

void PLinkResolver::onDependencyAdded(PDatabase* source, uint32_t dependencyId)
{
    if (source == nullptr || source->isInternalDatabase())
        return;
    // The mask holds the bits of every read lock that covers source now. Without any there is
    // nothing to extend, and the walk is saved.
    const uint32_t bits = source->getWriteLock().getBlockMask();
    if (bits != 0)
        blockClosure(source, dependencyId, bits);
}

void PLinkResolver::onDependentRemoved(PDatabase* database)
{
    // Counted even when nothing is blocked yet: a reader whose walk is under
    // way may block the database only now, and must sweep on release.
    s_pruneGeneration.fetch_add(1);
    if (database == nullptr || database->getWriteLock().getBlockMask() == 0)
        return;
    (void)walk(database, 0, pruneCallback, nullptr, false, false, false);
}

// Sets the bit on the database and on everything it depends on, and returns the database, or null
// if it is not there. For A that depends on B, the first round blocks both and counts 2, the
// second counts 0, and A is returned. The loop has no limit on its rounds, so it can wait as long
// as a writer holds one of the databases.
PDatabase* PLinkResolver::readLock(uint32_t id, bool wait, uint32_t bit)
{
    BlockWalk data{bit, 0, nullptr, true, false};
    // Rounds until one blocks nothing new and meets no writer: a link added
    // between collecting and blocking was not seen by the propagation (our
    // bit was not set yet), and a database held by a writer is tried again
    // after a pause without holding the registry.
    for (;;)
    {
        data.m_newBlocks = 0;
        data.m_mustWait = false;
        PResult result;
        // Only the first rounds look up the id and may wait for loading. Once the start is
        // blocked, later rounds use its pointer and no longer wait for it to load.
        if (data.m_start == nullptr)
            result = walk(nullptr, id, blockCallback, &data, wait, true, false);
        else
            result = walk(data.m_start, 0, blockCallback, &data, false, true, false);
        if (result != PE_RESULT_NO_ERROR)
        {
            // Some databases may carry the bit already, so it is cleared everywhere with a sweep
            // before failing. With no start blocked, nothing was marked.
            if (data.m_start != nullptr)
            {
                // Unregistered meanwhile; our bit keeps it alive until undone.
                releaseReadLock(data.m_start, bit, true);
                data.m_start->removeOwnReadLockBits(bit);
            }
            return nullptr;
        }
        if (data.m_mustWait)
        {
            PSSGOS::sleep(1);
            continue;
        }
        if (data.m_newBlocks == 0)
            return data.m_start;
    }
}

// Clears the bit along the closure as it is now. The start's own mask is left to the caller, who
// must clear it after this. The walk does not check the start, since the database may have left
// the registry while it was read.
void PLinkResolver::releaseReadLock(PDatabase* database, uint32_t bit, bool sweep)
{
    (void)walk(database, 0, unblockCallback, &bit, false, false, false);
    // The sweep touches every registered database, so it is made only when links between databases
    // went away during the lock.
    if (!sweep)
        return;
    // Links were removed while the lock was held: bits may sit on databases
    // the closure no longer reaches.
    RegistryReader reader;
    const PDatabaseRegistry& reg = registry();
    for (CommonCore::tvIntrusiveRBNode* node = reg.m_idTree.first(); !reg.m_idTree.isSentinel(node);
         node = reg.m_idTree.next(node))
    {
        PBlockableLock& lock = static_cast<PDatabaseIdNode*>(node)->m_database->getWriteLock();
        if ((lock.getBlockMask() & bit) != 0)
            lock.unblock(bit);
    }
}

PDatabase* PLinkResolver::writeLock(uint32_t id, bool waitUntilLoaded)
{
    PDatabase* database = findDatabase(id);
    if (database == nullptr)
        return nullptr;
    // The wait comes before the lock is taken, because loading could not finish in another thread
    // that needs the lock held here.
    if (waitUntilLoaded)
        database->waitUntilLoaded();
    // A shared bit means that one of this thread's own read locks blocks the database, and lock()
    // would wait for it forever.
    if ((database->getWriteLock().getBlockMask() & t_readLockBits) != 0)
    {
        PError::setLastError("Write lock on database \"%s\" refused: this thread holds a read lock covering it",
                             textOrEmpty(database->getName()));
        return nullptr;
    }
    database->getWriteLock().lock();
    return database;
}

void PLinkResolver::releaseWriteLock(PDatabase* database)
{
    if (database != nullptr)
        database->getWriteLock().unlock();
}

// Null with *exists true means the database is there but busy; with *exists false there is no such
// database. It never waits for the lock.
PDatabase* PLinkResolver::tryWriteLock(uint32_t id, bool* exists)
{
    PDatabase* database = findDatabase(id);
    if (exists != nullptr)
        *exists = database != nullptr;
    if (database == nullptr || !database->getWriteLock().tryLock())
        return nullptr;
    return database;
}

uint32_t PLinkResolver::getThreadReadLockBits() { return t_readLockBits; }

// ---- Removal --------------------------------------------------------------------

PResult PLinkResolver::unload(uint32_t id)
{
    RegistryWriter writer;
    if (!writer.isHeld())
        return PE_RESULT_UNABLE_TO_ALLOCATE;
    PDatabaseRegistry& reg = *writer.get();
    PDatabase* database = reg.findById(id);
    if (database == nullptr)
        return PE_RESULT_OBJECT_NOT_FOUND;
    // The pin is lifted before the links are counted and put back on each refusal, so a refused
    // unload leaves the database as it was.
    const bool pinned = database->isPinned();
    database->setPinned(false);
    if (database->getLinkCount() != 0)
    {
        database->setPinned(pinned);
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    }
    if ((database->getWriteLock().getBlockMask() & t_readLockBits) != 0)
    {
        // Destroying waits for every reader, this thread included.
        database->setPinned(pinned);
        PError::setLastError("Database \"%s\" not unloaded: this thread holds a read lock covering it",
                             textOrEmpty(database->getName()));
        return PE_RESULT_INSUFFICIENT_INFORMATION;
    }
    // Removal comes first, so that no lookup can find the database any more. The registry is then
    // released, because readers still inside need it for releaseReadLock while destroyDatabase
    // waits for them.
    reg.remove(database);
    writer.release();
    return destroyDatabase(database);
}

// Removes the first database, in id order, that nothing keeps, and returns true; false means there
// was none or the registry was refused. The caller repeats it while it returns true.
bool PLinkResolver::unloadUnreferenced()
{
    RegistryWriter writer;
    if (!writer.isHeld())
        return false;
    PDatabaseRegistry& reg = *writer.get();
    for (CommonCore::tvIntrusiveRBNode* node = reg.m_idTree.first(); !reg.m_idTree.isSentinel(node);
         node = reg.m_idTree.next(node))
    {
        PDatabase* database = static_cast<PDatabaseIdNode*>(node)->m_database;
        // Databases made elsewhere belong to their makers (a stack object
        // cannot be deleted here).
        if (database->isPinned() || database->getLinkCount() != 0 || database->isInternalDatabase() ||
            !isOwnedDatabase(database) || (database->getWriteLock().getBlockMask() & t_readLockBits) != 0)
            continue;
        // Returns after one removal because the registry is released here, and the tree position
        // in node is no longer valid afterwards.
        reg.remove(database);
        writer.release();
        destroyDatabase(database);
        return true;
    }
    return false;
}

// The database must already be out of the registry, or new readers could arrive between the wait
// and the deletion. The calling thread must not hold a read lock covering it.
PResult PLinkResolver::destroyDatabase(PDatabase* database)
{
    if (database == nullptr)
        return PE_RESULT_NO_ERROR;
    // Its requests go before the objects they point to.
    dropAllRequestsOf(database);
    // Every holder of the lock (writers and readers) leaves first.
    database->getWriteLock().lock();
    // Lock and unlock serve only as a wait for the holders to leave; the lock is part of the
    // database and must be free when it is deleted.
    database->getWriteLock().unlock();
    delete database;
    return PE_RESULT_NO_ERROR;
}

// ---- Links ----------------------------------------------------------------------

PResult PLinkResolver::checkLinkText(const char* linkText)
{
    if (linkText == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const char* end = strchr(linkText, '#');
    if (end == nullptr)
        end = linkText + strlen(linkText);
    const char* reason = nullptr;
    // The test of end keeps a text with no database part from being judged by its first character.
    if (end > linkText && (linkText[0] == '/' || linkText[0] == '\\'))
        reason = "an absolute path";
    for (const char* c = linkText; c < end && reason == nullptr; ++c)
    {
        if (*c == ':')
            reason = "an absolute path";
    }
    // ".." as a whole folder part climbs out of the search folders.
    for (const char* part = linkText; part < end && reason == nullptr;)
    {
        const char* partEnd = part;
        // Parts end at either kind of slash. Only a part of exactly two dots is refused, so "a..b"
        // and "..." pass.
        while (partEnd < end && *partEnd != '/' && *partEnd != '\\')
            ++partEnd;
        if (partEnd - part == 2 && part[0] == '.' && part[1] == '.')
            reason = "a \"..\" folder";
        // Steps over the separator; after the last part this lands beyond end and finishes the
        // loop.
        part = partEnd + 1;
    }
    if (reason == nullptr)
        return PE_RESULT_NO_ERROR;
    PError::setLastError("Link \"%s\" refused: its database is named by %s", linkText, reason);
    return PE_RESULT_INVALID_LINK;
}

// Finds a database by the name in front of '#', and with load set reads it from a file when it is
// not registered. *out is 0 for every failure met before loading starts.
PResult PLinkResolver::getDatabase(uint32_t* out, const char* name, PDatabase* requester, bool load)
{
    if (out == nullptr || name == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    *out = 0;
    const char* end = strchr(name, '#');
    if (end == nullptr)
        end = name + strlen(name);
    // Registered names carry no folders, so the lookup uses what follows the last slash: for
    // "props/tree#leaf" it looks for "tree". Opening the file uses the full text, folders
    // included.
    const char* file = name;
    for (const char* c = name; c < end; ++c)
    {
        if (*c == '/' || *c == '\\')
            file = c + 1;
    }
    {
        // This scope ends before any loading, which has to take the registry write lock to create
        // the database and would be refused while this thread reads.
        RegistryReader reader;
        if (PDatabase* database = PSSG::findByName(registry(), file, static_cast<size_t>(end - file)))
        {
            *out = database->getID();
            return PE_RESULT_NO_ERROR;
        }
    }
    if (!load)
        return PE_RESULT_OBJECT_NOT_FOUND;
    const PResult checked = checkLinkText(name);
    if (checked != PE_RESULT_NO_ERROR)
        return checked;
    PStream* stream = openDatabaseFile(name, 1, requester);
    if (stream == nullptr)
    {
        PError::setLastError("Database \"%s\": no file of that name in the search folders", name);
        return PE_RESULT_FILE_DOES_NOT_EXIST;
    }
    // The stream is closed and deleted here whether loading worked or not.
    const PResult result = createAndLoadDatabase(out, name, stream);
    stream->close();
    delete stream;
    return result;
}

// Makes a link inside the source's own database at once when the target exists already, and queues
// everything else for processNextLinkRequest. A result of 0 therefore does not say that the member
// is set.
PResult PLinkResolver::requestLink(PObject* source, const char* linkText, PLinkProxyBase& proxy)
{
    if (source == nullptr || linkText == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // An empty text names nothing: the member is left as it is and no request is made.
    if (linkText[0] == 0)
        return PE_RESULT_NO_ERROR;
    const PResult checked = checkLinkText(linkText);
    if (checked != PE_RESULT_NO_ERROR)
        return checked;
    PDatabase* database = source->getDatabase();
    if (database == nullptr)
        return PE_RESULT_INVALID_ARGUMENT;

    if (linkText[0] == '#')
    {
        // The object may simply not have been read yet, so a miss is not an error here and the
        // link is queued like any other.
        if (PObject* target = database->link(linkText + 1))
        {
            const PResult result = setLink(source, proxy, target);
            if (result == PE_RESULT_OBJECT_OF_WRONG_TYPE)
                return result; // would fail the same way later
            if (result == PE_RESULT_NO_ERROR)
                return keepRecord(proxy, source, linkText, target);
        }
    }

    // The request holds its own copy of the proxy and the text, so the caller's may go out of
    // scope. The member itself must stay where it is while the request waits.
    PLinkRequestBase* request = proxy.makeLinkRequest(source, linkText);
    if (request == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    // The use is counted before the request can be taken, so that its
    // release never comes first.
    (void)database->addUse();
    pushFront(s_pending, request);
    // One signal per queued request, after the request is visible in the queue.
    signalWork();
    return PE_RESULT_NO_ERROR;
}

// Sets a link to a target at hand, or unlinks with null, and keeps the tracking records in step. A
// member has one record: a new target overwrites it, null removes it, and a first target adds it.
PResult PLinkResolver::makeLink(PLinkProxyBase& proxy, PObject* source, PObject* target)
{
    if (source == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PResult result = checkLinkTargetType(source, target, proxy);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    PResult recordResult = PE_RESULT_NO_ERROR;
    if (s_linkTracking.load())
    {
        PLinkRequestBase* stale = nullptr;
        bool found = false;
        {
            PCriticalSectionSemaphoreLock lock(&s_resolved.m_lock);
            for (PLinkRequestBase* record = s_resolved.m_head; record != nullptr; record = record->getNext())
            {
                if (!record->getProxy()->isSameLink(proxy))
                    continue;
                found = true;
                if (target != nullptr)
                    record->m_target = target;
                else
                    stale = record->removeElementFromList(&s_resolved.m_head);
                break;
            }
        }
        // Deleted after the lock is released; it is null unless an unlink found a record.
        delete stale;
        // Made after the lock above is released, because keepRecord takes the same lock through
        // pushFront. The record has no text, as this link was never named by one.
        if (!found && target != nullptr)
            recordResult = keepRecord(proxy, source, nullptr, target);
    }
    else
    {
        s_linkRecordsComplete.store(false);
    }
    result = setLink(source, proxy, target);
    // A failed record does not stop the link: the answer is then 13 although the member has been
    // set.
    return result != PE_RESULT_NO_ERROR ? result : recordResult;
}

// Changes the member and keeps the counts between databases true, so that a database others link
// into is not unloaded. The target's database lists the source's as a dependent, and the source's
// lists the target's as a dependency; both entries are added and removed together. It touches no
// tracking records.
PResult PLinkResolver::setLink(PObject* source, PLinkProxyBase& proxy, PObject* target)
{
    const PResult typeResult = checkLinkTargetType(source, target, proxy);
    if (typeResult != PE_RESULT_NO_ERROR)
        return typeResult;
    PObject* old = proxy.getTarget();
    if (old == target)
        return PE_RESULT_NO_ERROR;

    // For a source in A, a move from B to another object in B changes no count. A move from B to C
    // takes one off B and adds one for C. Links within A are never counted, and a source in no
    // database counts nothing.
    PDatabase* sourceDatabase = source != nullptr ? source->getDatabase() : nullptr;
    PDatabase* oldDatabase = old != nullptr ? old->getDatabase() : nullptr;
    PDatabase* targetDatabase = target != nullptr ? target->getDatabase() : nullptr;
    // Moving between two objects of one database changes no count.
    const bool counts =
        sourceDatabase != nullptr && (old == nullptr || target == nullptr || oldDatabase != targetDatabase);
    if (counts && oldDatabase != nullptr && oldDatabase != sourceDatabase)
    {
        (void)oldDatabase->removeDependent(sourceDatabase->getID());
        (void)sourceDatabase->removeDependency(oldDatabase->getID());
    }
    proxy.setTarget(target);
    if (counts && targetDatabase != nullptr && targetDatabase != sourceDatabase)
    {
        PResult result = targetDatabase->addDependent(sourceDatabase->getID());
        if (result == PE_RESULT_NO_ERROR)
        {
            // When the second entry fails the first is taken back, so the two tables never
            // disagree.
            result = sourceDatabase->addDependency(targetDatabase->getID());
            if (result != PE_RESULT_NO_ERROR)
                (void)targetDatabase->removeDependent(sourceDatabase->getID());
        }
        if (result != PE_RESULT_NO_ERROR)
        {
            // An uncounted link would let the target be unloaded under it.
            proxy.setTarget(nullptr);
            return result;
        }
    }
    return PE_RESULT_NO_ERROR;
}

PResult PLinkResolver::releaseLink(PObject* source, PLinkProxyBase& proxy)
{
    if (source == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // The same rule as in setLink decides whether counts change: only a link between two different
    // databases was counted.
    if (PObject* target = proxy.getTarget())
    {
        PDatabase* sourceDatabase = source->getDatabase();
        PDatabase* targetDatabase = target->getDatabase();
        if (sourceDatabase != nullptr && targetDatabase != nullptr && targetDatabase != sourceDatabase)
        {
            (void)targetDatabase->removeDependent(sourceDatabase->getID());
            (void)sourceDatabase->removeDependency(targetDatabase->getID());
        }
        proxy.setTarget(nullptr);
    }
    if (s_linkTracking.load())
    {
        PLinkRequestBase* record;
        {
            PCriticalSectionSemaphoreLock lock(&s_resolved.m_lock);
            record = takeRecordLocked(proxy);
        }
        if (record == nullptr)
            return PE_RESULT_OBJECT_NOT_FOUND;
        // Deleted outside the lock, as the record is no longer in the queue.
        delete record;
    }

    // The member may still have a request waiting, which would set it again later, so that request
    // is taken out as well.
    PLinkRequestBase* cancelled = nullptr;
    {
        PCriticalSectionSemaphoreLock lock(&s_pending.m_lock);
        for (PLinkRequestBase* request = s_pending.m_head; request != nullptr; request = request->getNext())
        {
            if (request->getProxy()->isSameLink(proxy))
            {
                cancelled = request->removeElementFromList(&s_pending.m_head);
                break;
            }
        }
    }
    if (cancelled != nullptr)
    {
        // Undoes what requestLink did for the request: the semaphore count here and the use on the
        // source's database below.
        consumeWork();
        if (PDatabase* database = cancelled->m_source->getDatabase())
            (void)database->releaseUse();
        delete cancelled;
    }
    return PE_RESULT_NO_ERROR;
}

PResult PLinkResolver::moveLink(PLinkProxyBase& from, PLinkProxyBase& to)
{
    PResult result = PE_RESULT_NO_ERROR;
    if (s_linkTracking.load())
    {
        PCriticalSectionSemaphoreLock lock(&s_resolved.m_lock);
        PLinkRequestBase* record = s_resolved.m_head;
        // Looks for the record of the old member, which then follows the link to its new address
        // and keeps its target and text.
        while (record != nullptr && !record->getProxy()->isSameLink(from))
            record = record->getNext();
        if (record != nullptr)
            record->setProxySlot(to);
        else
            result = PE_RESULT_OBJECT_NOT_FOUND;
    }
    // Writes straight through the proxy, without the type check and the counting that setLink
    // does.
    to.setTarget(from.getTarget());
    return result;
}

// Does the real work for a link text: finds or loads the database, waits until it is loaded, finds
// the object and sets the member. It can block and can read files, so it must not be called with
// the registry or a queue lock held. With keep set, a record is made for the new link while
// tracking is on.
PResult PLinkResolver::resolveLinkRequest(PObject* source, const char* linkText, PLinkProxyBase& proxy, bool keep)
{
    if (source == nullptr || linkText == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Here an empty text clears the member, unlike in requestLink.
    if (linkText[0] == 0)
    {
        (void)makeLink(proxy, source, nullptr);
        return PE_RESULT_NO_ERROR;
    }
    const PResult checked = checkLinkText(linkText);
    if (checked != PE_RESULT_NO_ERROR)
        return checked;
    PDatabase* sourceDatabase = source->getDatabase();
    if (sourceDatabase == nullptr)
    {
        PError::setLastError("Link \"%s\": its object is in no database", linkText);
        return PE_RESULT_INVALID_ARGUMENT;
    }

    // "trees#oak" gives a databaseLength of 5 and the object "oak". "#oak" gives 0, and the
    // source's own database is used. "trees" has no object part, so objectName stays null.
    const char* hash = strchr(linkText, '#');
    const size_t databaseLength = hash != nullptr ? static_cast<size_t>(hash - linkText) : strlen(linkText);
    const char* objectName = hash != nullptr ? hash + 1 : nullptr;
    uint32_t id = sourceDatabase->getID();
    if (databaseLength != 0)
    {
        TextPart databaseName(linkText, databaseLength);
        if (databaseName.get() == nullptr)
        {
            PError::setLastError("Link \"%.64s...\": no memory for its database name", linkText);
            return PE_RESULT_OUT_OF_MEMORY;
        }
        (void)getDatabase(&id, databaseName.get(), sourceDatabase, true);
    }

    PObject* target = nullptr;
    PResult result = PE_RESULT_NO_ERROR;
    {
        // Held over the lookup and setLink, so that the target cannot be removed before the link
        // to it is counted. The wait lets a database that is still loading finish first.
        PDatabaseReadLock lock(id, true);
        PDatabase* database = lock.getDatabase();
        // A failed getDatabase has left id at 0, which no database has, so that failure also ends
        // up here.
        if (database == nullptr)
        {
            PError::setLastError("Link \"%s\": its database is not loaded", linkText);
            return PE_RESULT_OBJECT_NOT_FOUND;
        }
        // Without '#' the database's object named "object" is meant; a
        // database without one leaves the link null, and that is a success.
        target = database->link(objectName != nullptr ? objectName : "object");
        // Only a text that names an object fails for a missing one.
        if (target == nullptr && objectName != nullptr)
        {
            PError::setLastError("Link \"%s\": no object \"%s\" in database \"%s\"", linkText, objectName,
                                 textOrEmpty(database->getName()));
            return PE_RESULT_INVALID_ARGUMENT;
        }
        result = setLink(source, proxy, target);
    }
    if (result == PE_RESULT_OBJECT_OF_WRONG_TYPE)
        return result; // recorded by the type check
    if (result != PE_RESULT_NO_ERROR)
    {
        PError::setLastError("Link \"%s\" could not be counted (%s)", linkText, PError::getErrorString(result));
        return PE_RESULT_INVALID_ARGUMENT;
    }
    // A link that stayed null gets no record.
    return keep && target != nullptr ? keepRecord(proxy, source, linkText, target) : PE_RESULT_NO_ERROR;
}

// Takes one request from the queue and sees it through. Returns 0 when the link was made, 1 when
// there was nothing to do, and 2 when the link, or the release of its database afterwards, failed.
// With wait set the calling thread sleeps until a request is signalled.
int32_t PLinkResolver::processNextLinkRequest(bool wait)
{
    if (wait)
    {
        if (Platform::plHandle semaphore = s_workSemaphore.load())
            (void)PSSGOS::waitSemaphore(semaphore);
    }
    PLinkRequestBase* request;
    {
        // Both locks are held while the request changes queues, so it is in neither only while no
        // one can look. They are taken in the same order as in visitLinkRequests, so the two
        // cannot lock each other out.
        PCriticalSectionSemaphoreLock pendingLock(&s_pending.m_lock);
        PCriticalSectionSemaphoreLock inProgressLock(&s_inProgress.m_lock);
        request = s_pending.m_head;
        // The semaphore can run ahead of the queue, for example when a request was cancelled just
        // as this thread woke.
        if (request == nullptr)
            return 1;
        request->removeElementFromList(&s_pending.m_head);
        // A waiting caller has used up its count already; one that did not wait takes it here.
        if (!wait)
            consumeWork();
        request->addElementToList(&s_inProgress.m_head);
    }

    // Read now, because the request may be deleted before the use is released at the end.
    PDatabase* database = request->m_source->getDatabase();
    // keep is false, since the request itself becomes the record below.
    const PResult result =
        resolveLinkRequest(request->m_source, textOrEmpty(request->m_linkText), *request->getProxy(), false);
    removeFrom(s_inProgress, request);
    if (result != PE_RESULT_NO_ERROR)
    {
        // Reported and released: a failed link must not leave its database
        // waiting for it forever.
        // The resolution recorded why; the report keeps that reason.
        char reason[512];
        // Copied out first, because setLastError below replaces the text it is part of.
        PError::copyLastError(reason, sizeof(reason));
        debugPrint("Sub Thread: Failed to resolve link (Last error: %s)\n", reason);
        PError::setLastError("Failed to resolve link \"%s\" of object \"%s\" (%s): %s",
                             textOrEmpty(request->m_linkText), textOrEmpty(request->m_source->getName()),
                             PError::getErrorString(result), reason);
        pushFront(s_failed, request);
        if (database != nullptr)
            (void)database->releaseUse();
        return 2;
    }
    // The proxy is asked for the target because resolving reports only a result. It is null for a
    // text without '#' whose database has no such object.
    request->m_target = request->getProxy()->getTarget();
    if (s_linkTracking.load())
    {
        pushFront(s_resolved, request);
    }
    else
    {
        delete request;
        s_linkRecordsComplete.store(false);
    }
    // Released last, after the member is set and the request has left the queue, because dropping
    // the last use can start the fixup of the database, which expects its links to be made.
    const PResult released = database != nullptr ? database->releaseUse() : PE_RESULT_NO_ERROR;
    return released != PE_RESULT_NO_ERROR ? 2 : 0;
}

// Runs the fixups that have become possible. The walk goes over the dependents, start included,
// because each of them may have been waiting for this database alone.
PResult PLinkResolver::onLinksResolved(PDatabase* database)
{
    // While something below this database is still open, no dependent can be complete either, so
    // the walk is saved.
    if (!isFullyLinked(database))
        return PE_RESULT_NO_ERROR;
    FixupWalk data{PE_RESULT_NO_ERROR};
    (void)walk(database, 0, fixupCallback, &data, false, true, true);
    return data.m_result;
}

// True when neither the database nor anything it depends on has a use left. False as well for null
// or a database that is not registered.
bool PLinkResolver::isFullyLinked(PDatabase* database)
{
    if (database == nullptr)
        return false;
    bool linked = true;
    if (walk(database, 0, useCountCallback, &linked, false, true, false) != PE_RESULT_NO_ERROR)
        return false;
    return linked;
}

uint32_t PLinkResolver::countPendingLinks(uint32_t id)
{
    if (findDatabase(id) == nullptr)
        return 0;
    uint32_t count = 0;
    // The queues are locked one after the other, so a request that moves in between can be missed;
    // the number is a snapshot.
    for (RequestQueue* queue : {&s_pending, &s_inProgress})
    {
        PCriticalSectionSemaphoreLock lock(&queue->m_lock);
        for (PLinkRequestBase* request = queue->m_head; request != nullptr; request = request->getNext())
        {
            if (request->m_sourceDatabaseId == id)
                ++count;
        }
    }
    return count;
}

bool PLinkResolver::isPendingQueueEmpty()
{
    PCriticalSectionSemaphoreLock lock(&s_pending.m_lock);
    return s_pending.m_head == nullptr;
}

// Counts records, not pointers: links made while tracking was off are missing, which
// areLinkRecordsComplete tells.
PResult PLinkResolver::countLinksTo(uint32_t* count, const PObject* target)
{
    if (count == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    *count = 0;
    PCriticalSectionSemaphoreLock lock(&s_resolved.m_lock);
    for (PLinkRequestBase* record = s_resolved.m_head; record != nullptr; record = record->getNext())
    {
        if (record->m_target == target)
            ++*count;
    }
    return PE_RESULT_NO_ERROR;
}

PResult PLinkResolver::getLinkText(const PLinkProxyBase& proxy, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    buffer[0] = 0;
    // Every queue is searched; when several hold the member, the last one
    // visited decides.
    class Finder : public PLinkRequestVisitor
    {
    public:
        Finder(const PLinkProxyBase& proxy, char* buffer, size_t size) : m_proxy(proxy), m_buffer(buffer), m_size(size)
        {
        }
        // Returning false ends only the queue at hand, because visitLinkRequests goes on with the
        // next one. A member with a pending request and a resolved record thus reports the record,
        // whose queue comes last.
        bool visit(PLinkRequestBase* request, Queue) override
        {
            if (!request->getProxy()->isSameLink(m_proxy))
                return true;
            // A record from makeLink has no text; the link exists but cannot be named, which
            // differs from not being found.
            if (request->m_linkText == nullptr)
            {
                m_buffer[0] = 0;
                m_result = PE_RESULT_INVALID_ARGUMENT;
                return false;
            }
            const size_t length = strlen(request->m_linkText);
            // The text is never cut: a length of 10 needs a buffer of 11, and a smaller one is
            // left empty.
            if (length >= m_size)
            {
                m_buffer[0] = 0;
                m_result = PE_RESULT_INSUFFICIENT_DATA;
                return false;
            }
            memcpy(m_buffer, request->m_linkText, length + 1);
            // Set each time, since an earlier queue may have left an error from a text that did
            // not fit.
            m_result = PE_RESULT_NO_ERROR;
            return false;
        }
        PResult m_result = PE_RESULT_OBJECT_NOT_FOUND;

    private:
        const PLinkProxyBase& m_proxy;
        char* m_buffer;
        size_t m_size;
    } finder(proxy, buffer, size);
    visitLinkRequests(finder);
    return finder.m_result;
}

bool PLinkResolver::isOwnedDatabase(const PDatabase* database) { return ownedDatabases().contains(database); }

uint32_t PLinkResolver::countFailedLinks() { return countLinkRequests(PLinkRequestVisitor::c_failed); }

uint32_t PLinkResolver::countLinkRequests(PLinkRequestVisitor::Queue queue)
{
    // Indexed by the enumerator, so the order here must match its values; the range test below
    // guards the index.
    RequestQueue* const queues[] = {&s_pending, &s_failed, &s_inProgress, &s_resolved};
    if (queue < 0 || queue > PLinkRequestVisitor::c_resolvedRecords)
        return 0;
    RequestQueue& chosen = *queues[queue];
    PCriticalSectionSemaphoreLock lock(&chosen.m_lock);
    return PLinkRequestBase::countElements(chosen.m_head);
}

void PLinkResolver::visitLinkRequests(PLinkRequestVisitor& visitor)
{
    // Every lock in the resolver's order, held for the whole walk, so that a
    // request moving between queues is seen exactly once.
    PCriticalSectionSemaphoreLock pendingLock(&s_pending.m_lock);
    PCriticalSectionSemaphoreLock inProgressLock(&s_inProgress.m_lock);
    PCriticalSectionSemaphoreLock failedLock(&s_failed.m_lock);
    PCriticalSectionSemaphoreLock resolvedLock(&s_resolved.m_lock);
    const struct
    {
        RequestQueue* m_queue;
        PLinkRequestVisitor::Queue m_kind;
    } queues[] = {{&s_pending, PLinkRequestVisitor::c_pending},
                  {&s_failed, PLinkRequestVisitor::c_failed},
                  {&s_inProgress, PLinkRequestVisitor::c_inProgress},
                  {&s_resolved, PLinkRequestVisitor::c_resolvedRecords}};
    for (const auto& entry : queues)
    {
        for (PLinkRequestBase* request = entry.m_queue->m_head; request != nullptr; request = request->getNext())
        {
            // Called with all four queue locks held: a visitor must not delete or move the
            // request, nor wait for a thread that needs one of the queues.
            if (!visitor.visit(request, entry.m_kind))
                break;
        }
    }
}

// Switching tracking on again does not bring back the completeness flag, because links made in
// between have no records.
void PLinkResolver::setLinkTracking(bool tracking)
{
    // Switched off, the records are no longer kept up to date: they go, and
    // the set of records is no longer the set of links.
    if (s_linkTracking.exchange(tracking) && !tracking)
    {
        deleteQueue(s_resolved, false);
        s_linkRecordsComplete.store(false);
    }
}

bool PLinkResolver::getLinkTracking() { return s_linkTracking.load(); }

bool PLinkResolver::areLinkRecordsComplete() { return s_linkRecordsComplete.load(); }

// ---- Scoped locks -----------------------------------------------------------------

PReadLockMaskAllocator PDatabaseReadLock::s_readLockAllocator;

// Failure leaves getDatabase() null, either for want of a free bit or because the database is not
// there. The caller must test it. Each lock has its own bit, so a thread can hold several at once,
// even on the same database.
PDatabaseReadLock::PDatabaseReadLock(uint32_t id, bool wait)
{
    m_bit = s_readLockAllocator.allocate();
    if (m_bit == 0)
    {
        PError::setLastError("No read lock for database %u: all 32 read-lock bits are in use", id);
        return;
    }
    // Read before any database is blocked, so that a link removed at any moment from here on shows
    // as a difference in release and causes the sweep.
    m_pruneGeneration = s_pruneGeneration.load();
    m_database = PLinkResolver::readLock(id, wait, m_bit);
    if (m_database != nullptr)
        t_readLockBits |= m_bit;
}

// May be called more than once, also after a failed lock, where only the bit is returned.
void PDatabaseReadLock::release()
{
    if (m_database != nullptr)
    {
        // Blocks are cleared first, then the own mask that justifies them, and the bit goes back
        // to the allocator last. A bit freed earlier could be given to a new reader, whose blocks
        // this release would then remove.
        PLinkResolver::releaseReadLock(m_database, m_bit, s_pruneGeneration.load() != m_pruneGeneration);
        m_database->removeOwnReadLockBits(m_bit);
        t_readLockBits &= ~m_bit;
        m_database = nullptr;
    }
    if (m_bit != 0)
    {
        s_readLockAllocator.free(m_bit);
        m_bit = 0;
    }
}

// Holds null when the database does not exist or when this thread already reads it; the caller
// must test for that before writing.
PDatabaseWriteLock::PDatabaseWriteLock(uint32_t id, bool waitUntilLoaded)
    : m_database(PLinkResolver::writeLock(id, waitUntilLoaded))
{
}

PDatabaseWriteLock::~PDatabaseWriteLock()
{
    if (m_database != nullptr)
        PLinkResolver::releaseWriteLock(m_database);
    m_database = nullptr;
}

// Steps by id and locks each database only for its own line, so databases may come and go during
// the listing. One that vanishes after its id was found is skipped, and one still loading is
// printed without waiting.
void printDatabases()
{
    for (uint32_t id = PLinkResolver::nextDatabaseId(0); id != 0; id = PLinkResolver::nextDatabaseId(id))
    {
        PDatabaseReadLock lock(id, false);
        if (const PDatabase* database = lock.getDatabase())
            debugPrint("%.3d - %s\n", static_cast<int32_t>(id), textOrEmpty(database->getName()));
    }
}

} // namespace PSSG
