// PSSGDatabase.cpp
#include "scenegraph/core/PSSGDatabase.h"

#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvHashedName.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/os/PSSGFreeList.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/os/PSSGStringHeap.h"
#include "scenegraph/os/PSSGTextUtil.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <new>

namespace PSSG
{
namespace
{
// Sentinels are few per database but databases are many: one shared pool.
constexpr int32_t c_sentinelPoolGrowth = 200;
// Created on first need by initialiseSentinelPool and destroyed by terminateSentinelPool.
// Sentinels of living databases sit in this pool, so the databases have to go before it does.
PFreeListThreadSafe* s_sentinelPool = nullptr;
PCriticalSectionSemaphore s_sentinelPoolLock;

// Each constructed database takes the next value, so IDs are handed out from 1 upwards and are not
// reused when a database is destroyed. Dependency records store these IDs instead of pointers.
std::atomic<uint32_t> s_nextID{1};
// The counter behind generated names, shared by all databases.
std::atomic<uint32_t> s_nextUniqueNumber{0};
// Stored with release and loaded with acquire, so whatever the setting thread wrote before
// installing the callback is visible to the thread that calls it in fixupObjects.
std::atomic<PDatabase::PPostLinkCallback> s_postLinkCallback{nullptr};

// What new databases copy; the application sets it at start-up.
char s_currentVersion[12] = "";
// Copied into a database by its constructor, like the two strings around it. Changing these values
// later leaves existing databases as they were.
int32_t s_currentMinorVersion = 0;
char s_currentFileVersion[4] = "";

// Atomic: the registry asks about it under its own lock, while the internal
// database may be made or destroyed under s_internalDatabaseLock.
std::atomic<PDatabase*> s_internalDatabase{nullptr};
// Makes the check and the creation in getInternalDatabaseID one step, so two threads asking for
// the first time cannot both construct an internal database.
PCriticalSectionSemaphore s_internalDatabaseLock;

// Dependency records: many small records made and dropped during loads.
constexpr int32_t c_dependencyPoolGrowth = 4000;
// Shared by the dependency tables of all databases. PDatabase::initialise creates it up front, and
// PDatabaseDependencyTable::add creates it on demand if that has not happened.
PFreeListThreadSafe* s_dependencyPool = nullptr;
PCriticalSectionSemaphore s_dependencyPoolLock;
// Guards every dependency table and link count of every database.
PCriticalSectionSemaphore s_dependencyLock;
// Guards the pending link counts.
PCriticalSectionSemaphore s_pendingCountLock;
// Callbacks into the link resolver. Each is tested for null before use, so databases also work
// with no hooks set; blocking, unblocking and the fully-linked check are then skipped.
PDatabaseResolverHooks s_resolverHooks;

// The null test runs under the lock, so threads arriving together create one pool and the later
// ones find it. Calling it again with the pool in place succeeds without allocating.
PResult createDependencyPool()
{
    PCriticalSectionSemaphoreLock lock(&s_dependencyPoolLock);
    if (s_dependencyPool == nullptr)
    {
        PKeptMemoryScope kept("the pool of database dependencies lives as long as the process");
        s_dependencyPool = new PFreeListThreadSafe(static_cast<int32_t>(sizeof(PDatabaseDependency)),
                                                   c_dependencyPoolGrowth, "PDatabase::PDatabaseDependency", 0);
    }
    if (s_dependencyPool != nullptr)
        s_dependencyPool->keepRunsFor("the pool of database dependencies lives as long as the process");
    return s_dependencyPool != nullptr ? PE_RESULT_NO_ERROR : PE_RESULT_OUT_OF_MEMORY;
}

// Frees string-heap names in batches, as destroying a database frees
// thousands of them.
constexpr uint32_t c_nameFreeBatch = 16;

// Copies text into a fixed buffer, cut to fit.
void copyCut(char* buffer, size_t size, const char* text)
{
    // Null text is treated as empty. The size must be at least 1, because the terminator is
    // written in every case. With the 12-byte version buffer, a text of 15 characters is cut to
    // its first 11.
    size_t length = text != nullptr ? strlen(text) : 0;
    if (length >= size)
        length = size - 1;
    if (length != 0)
        memcpy(buffer, text, length);
    buffer[length] = 0;
}

// The characters that setUniqueNamePrefix can produce for the first two places of a prefix, one
// base-36 digit each.
bool isDigitOrUpper(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// One counter letter stands for 4 bits, hence exactly sixteen letters: 'A' for 0 to 'P' for 15.
bool isCounterLetter(char c) { return c >= 'A' && c <= 'P'; }

// The length of text without a suffix that makeUniqueName generated: a '$'
// with two prefix characters, decimal digits, then only counter letters to
// the end.
size_t ungeneratedLength(const char* text)
{
    size_t i = 0;
    while (text[i] != 0)
    {
        // Take "rock$AB7CB": the '$' is at 4, 'A' and 'B' are the prefix characters, '7' is the
        // decimal part and "CB" the counter letters. The text ends there, so the result is 4.
        if (text[i] != '$')
        {
            ++i;
            continue;
        }
        // The tests run left to right, so a text that ends right after the '$' fails on its
        // terminator and the byte beyond it is not read. A '$' without two such characters ends
        // the search, and the whole length counts.
        if (!isDigitOrUpper(text[i + 1]) || !isDigitOrUpper(text[i + 2]))
            break;
        size_t j = i + 3;
        while (text[j] >= '0' && text[j] <= '9')
            ++j;
        while (isCounterLetter(text[j]))
            ++j;
        if (text[j] == 0)
            return i;
        // The pattern broke off at j before the end of the text, so this '$' belongs to the base
        // name. The scan goes on from j, which may itself be another '$'.
        i = j;
    }
    return strlen(text);
}

// Cuts such a suffix.
void stripGeneratedSuffix(char* text) { text[ungeneratedLength(text)] = 0; }

// The one ordering used for object names and reserved names alike. Insertion and search must use
// the same comparison, or entries already in a tree could not be found again.
int32_t compareEntries(const PObjectHashEntry& key, const CommonCore::tvIntrusiveRBNode* node)
{
    return CommonCore::tvCompareHashedKeys(key, *static_cast<const PObjectHashEntry*>(node));
}

// Returns raw pool memory: the caller has to construct the node in place before using it. The null
// test here takes no lock, but initialiseSentinelPool repeats it under one. Null means that the
// pool or the node could not be allocated.
PDatabaseListableSentinelNode* allocateSentinel()
{
    if (s_sentinelPool == nullptr && PDatabase::initialiseSentinelPool() != PE_RESULT_NO_ERROR)
        return nullptr;
    return static_cast<PDatabaseListableSentinelNode*>(s_sentinelPool->allocate());
}

// Gives back the node's memory alone. A pool held in m_pool has to be deleted before this call, as
// the destructor of PDatabase does.
void freeSentinel(PDatabaseListableSentinelNode* sentinel)
{
    if (sentinel != nullptr && s_sentinelPool != nullptr)
        s_sentinelPool->free(sentinel);
}

PDatabaseListableSentinelNode* asSentinel(PDatabaseListLink* link)
{
    // The link is the sentinel's first member.
    return reinterpret_cast<PDatabaseListableSentinelNode*>(link);
}
} // namespace

// ---- Listener ---------------------------------------------------------------

PDatabaseListener::~PDatabaseListener()
{
    // A listener that was already unregistered, or whose database went first, has m_isRegistered
    // cleared and must not touch the database pointer, which can be stale by then.
    if (m_isRegistered && m_database != nullptr)
        m_database->removeListener(this);
}

// ---- Life -------------------------------------------------------------------

PDatabase::PDatabase(const char* name, const char* sourcePath) : m_id(s_nextID.fetch_add(1))
{
    m_name = copyText(name != nullptr ? name : "");
    if (sourcePath != nullptr)
        m_sourcePath = copyText(sourcePath);
    else
        m_sourcePath = nullptr;
    copyCut(m_version, sizeof(m_version), s_currentVersion);
    m_minorVersion = s_currentMinorVersion;
    copyCut(m_fileVersion, sizeof(m_fileVersion), s_currentFileVersion);
    // Decides whether names are spread over hash buckets or kept in the single m_nameIndex. It is
    // settled here because an object's tree is chosen from its hash each time, and changing the
    // layout later would lose objects already indexed.
    m_isLevelState = isLevelStateName(name);

    // One slot per listable type plus the terminator, which closes the list.
    m_sentinelSlotCount = PElement::getListableTypeCount();
    // The terminator is allocated before the slot array, and the array is kept only if both
    // succeed. With a slot array present, the last slot is therefore filled, which the search loop
    // in createSentinel relies on.
    PDatabaseListableSentinelNode* terminator = allocateSentinel();
    if (terminator != nullptr)
    {
        m_sentinels = static_cast<PDatabaseListableSentinelNode**>(
            PMalloc(sizeof(PDatabaseListableSentinelNode*) * (static_cast<size_t>(m_sentinelSlotCount) + 1)));
        if (m_sentinels == nullptr)
        {
            freeSentinel(terminator);
        }
        else
        {
            memset(m_sentinels, 0,
                   sizeof(PDatabaseListableSentinelNode*) * (static_cast<size_t>(m_sentinelSlotCount) + 1));
            ::new (terminator) PDatabaseListableSentinelNode{};
            terminator->m_link.m_isSentinel = true;
            // m_prevLink holds the address of the pointer that leads to this link, here the list
            // head itself. Unlinking and inserting therefore need no special case for the first
            // element.
            terminator->m_link.m_prevLink = &m_listHead;
            m_listHead = &terminator->m_link;
            m_sentinels[m_sentinelSlotCount] = terminator;
        }
    }

    if (m_isLevelState)
    {
        m_nameBuckets = static_cast<Tree*>(PMalloc(sizeof(Tree) * c_nameBucketCount));
        if (m_nameBuckets != nullptr)
        {
            for (uint32_t i = 0; i < c_nameBucketCount; ++i)
                ::new (&m_nameBuckets[i]) Tree();
        }
        else
        {
            // Without memory for the buckets the database falls back to the single tree. Lookups
            // still work, because indexFor tests the bucket pointer and not this flag.
            m_isLevelState = false;
        }
    }

    m_idNode.m_database = this;
    m_nameNode.m_database = this;
    // Registration comes last, so the resolver is handed a database whose name, ID, lists and
    // indexes are already set up.
    PLinkResolver::registerDatabase(this);
}

PDatabase::~PDatabase()
{
    // Nothing may find the database, or resolve links of it, while it goes.
    PLinkResolver::unregisterDatabase(this);

    // Outgoing links go first, while every target still exists.
    for (PDatabaseListLink* link = m_listHead; link != nullptr; link = link->m_next)
    {
        // Works on listed objects, whatever their owner. It has to come before destroyObjects,
        // since a link can point at another object of this same database.
        if (!link->m_isSentinel)
            PObject::fromListLink(link)->removeAllUserData();
    }

    {
        // Other threads can read or change these tables through the dependency methods, which take
        // the same lock. Clearing returns the records to the shared pool.
        PCriticalSectionSemaphoreLock lock(&s_dependencyLock);
        m_dependents.clear();
        m_dependencies.clear();
    }
    m_reservedNames.clear();

    if (m_nameBuckets != nullptr)
    {
        // Deleting the objects must precede the freeing of the sentinels below: the objects may
        // live in pools that the sentinels hold, and their list links are threaded through the
        // sentinels.
        for (uint32_t i = 0; i < c_nameBucketCount; ++i)
            destroyObjects(m_nameBuckets[i]);
    }
    destroyObjects(m_nameIndex);

    if (m_sentinels != nullptr)
    {
        // The loop includes index m_sentinelSlotCount, which is the terminator. Slots of types
        // that were never needed in this database are still null and are skipped.
        for (int32_t i = 0; i <= m_sentinelSlotCount; ++i)
        {
            PDatabaseListableSentinelNode* sentinel = m_sentinels[i];
            if (sentinel == nullptr)
                continue;
            // The node is plain pool memory and freeSentinel runs no destructor, so the object
            // pool has to be deleted by hand first.
            delete sentinel->m_pool;
            sentinel->m_pool = nullptr;
            freeSentinel(sentinel);
        }
        PFree(m_sentinels);
        m_sentinels = nullptr;
    }
    m_listHead = nullptr;

    if (s_internalDatabase == this)
        s_internalDatabase = nullptr;
    freeText(m_name);
    m_name = nullptr;
    freeText(m_sourcePath);
    m_sourcePath = nullptr;
    PFree(m_nameBuckets);
    m_nameBuckets = nullptr;

    // Listeners go last, so they are still registered while the objects are destroyed. The head is
    // advanced and the listener marked unregistered before a possible delete; its destructor then
    // leaves the list alone.
    while (m_listeners != nullptr)
    {
        PDatabaseListener* listener = m_listeners;
        m_listeners = listener->m_nextListener;
        listener->m_nextListener = nullptr;
        listener->m_database = nullptr;
        listener->m_isRegistered = false;
        if (listener->m_deleteWithDatabase)
            delete listener;
    }
}

// Works in two passes over one tree. The first releases the names and puts the shared placeholder
// in their place; the second deletes or detaches the objects. Between the passes the tree must not
// be searched by name, since the names it was sorted by are gone.
void PDatabase::destroyObjects(Tree& index)
{
    // Names are freed in batches first; the objects then carry the
    // placeholder, which their destructors do not free.
    const char* batch[c_nameFreeBatch];
    uint32_t batchCount = 0;
    PStringHeap2* heap = PStringHeap2::s_get();
    for (CommonCore::tvIntrusiveRBNode* node = index.first(); !index.isSentinel(node); node = index.next(node))
    {
        PObject* object = PObject::fromHashEntry(static_cast<PObjectHashEntry*>(node));
        const char* name = object->m_hashEntry.m_name;
        // Only names that came from the string heap are collected. A short name can lie in the
        // object's own m_nameBuffer, and the placeholder is shared, so neither may be handed to
        // the heap.
        if (name != nullptr && name != object->m_nameBuffer && name != PObject::getObjectBeingLoadedName())
        {
            batch[batchCount++] = name;
            if (batchCount == c_nameFreeBatch)
            {
                if (heap != nullptr)
                    heap->freeMultiple(batch, batchCount);
                batchCount = 0;
            }
        }
        object->m_hashEntry.m_name = PObject::getObjectBeingLoadedName();
    }
    // Frees the remainder that did not fill a batch. With 35 heap names, two batches of 16 go
    // inside the loop and the last 3 go here.
    if (batchCount != 0 && heap != nullptr)
        heap->freeMultiple(batch, batchCount);

    // Objects with an owner are destroyed by it (perhaps by a delete below,
    // which is why the walk starts over each time).
    while (!index.empty())
    {
        // The first node is fetched anew in each round, because deleting one object can delete
        // others it owns and would invalidate a remembered successor. Either branch takes the node
        // out of the tree, which is what makes the loop end.
        CommonCore::tvIntrusiveRBNode* node = index.first();
        PObject* object = PObject::fromHashEntry(static_cast<PObjectHashEntry*>(node));
        if (object->m_ownerObject == nullptr)
        {
            delete object; // its destructor takes it out of the index
        }
        else
        {
            // Left to its owner, but detached from this database, so that
            // an owner outside it cannot reach the freed lists later.
            index.erase(node);
            unlinkListLink(object->m_listLink);
            object->m_database = nullptr;
        }
    }
}

const PElement* PDatabase::getElement() const { return &s_element; }

bool PDatabase::isTypeOf(const PElement* type) const { return type != nullptr && s_element.isTypeOf(type); }

// Must run before any of these locks is used. It stops at the first lock that cannot be
// initialised, and otherwise returns the outcome of creating the dependency pool.
PResult PDatabase::initialise()
{
    PCriticalSectionSemaphore* const locks[] = {&s_sentinelPoolLock, &s_internalDatabaseLock, &s_dependencyPoolLock,
                                                &s_dependencyLock, &s_pendingCountLock};
    for (PCriticalSectionSemaphore* lock : locks)
    {
        if (lock->initialize() != PE_RESULT_NO_ERROR)
            return PE_RESULT_UNABLE_TO_ALLOCATE;
    }
    return createDependencyPool();
}

// The pool is deleted under its own lock, in an inner scope, so that the lock is released before
// the loop terminates it. destroyInternalDatabase and terminateSentinelPool use locks ended here
// and therefore have to be called earlier.
void PDatabase::terminate()
{
    {
        PCriticalSectionSemaphoreLock lock(&s_dependencyPoolLock);
        delete s_dependencyPool;
        s_dependencyPool = nullptr;
    }
    PCriticalSectionSemaphore* const locks[] = {&s_sentinelPoolLock, &s_internalDatabaseLock, &s_dependencyPoolLock,
                                                &s_dependencyLock, &s_pendingCountLock};
    for (PCriticalSectionSemaphore* lock : locks)
        lock->terminate();
}

// Safe to call repeatedly: the first successful call creates the pool and later ones return at
// once. allocateSentinel calls it when no pool exists yet, so calling it ahead of time is
// optional.
PResult PDatabase::initialiseSentinelPool()
{
    PCriticalSectionSemaphoreLock lock(&s_sentinelPoolLock);
    if (s_sentinelPool != nullptr)
        return PE_RESULT_NO_ERROR;
    {
        PKeptMemoryScope kept("the pool of listable sentinels lives until the scene graph is terminated");
        s_sentinelPool = new PFreeListThreadSafe(static_cast<int32_t>(sizeof(PDatabaseListableSentinelNode)),
                                                 c_sentinelPoolGrowth, "PDatabaseListableSentinelNode", 0);
    }
    if (s_sentinelPool != nullptr)
        s_sentinelPool->keepRunsFor("the pool of listable sentinels lives until the scene graph is terminated");
    return s_sentinelPool != nullptr ? PE_RESULT_NO_ERROR : PE_RESULT_OUT_OF_MEMORY;
}

void PDatabase::terminateSentinelPool()
{
    PCriticalSectionSemaphoreLock lock(&s_sentinelPoolLock);
    delete s_sentinelPool;
    s_sentinelPool = nullptr;
}

// The internal database is made by the first caller. A caller that comes after
// destroyInternalDatabase gets a fresh one with a different ID, so the ID should not be kept
// across that call.
uint32_t PDatabase::getInternalDatabaseID()
{
    PDatabase* database;
    {
        PCriticalSectionSemaphoreLock lock(&s_internalDatabaseLock);
        if (s_internalDatabase.load() == nullptr)
            s_internalDatabase.store(new PDatabase("PSSGInternalDatabase", nullptr));
        database = s_internalDatabase;
    }
    // This database is not read from a source, so no loader would set the flag, and a thread in
    // waitUntilLoaded would wait for it without end.
    database->markLoaded();
    return database->m_id;
}

void PDatabase::destroyInternalDatabase()
{
    PCriticalSectionSemaphoreLock lock(&s_internalDatabaseLock);
    delete s_internalDatabase.load();
    s_internalDatabase.store(nullptr);
}

// The strings are cut to their fixed buffers: 11 characters for the version and 3 for the file
// version. No lock is taken, so this belongs before the creation of databases on other threads.
void PDatabase::setCurrentVersion(const char* version, int32_t minorVersion, const char* fileVersion)
{
    copyCut(s_currentVersion, sizeof(s_currentVersion), version);
    s_currentMinorVersion = minorVersion;
    copyCut(s_currentFileVersion, sizeof(s_currentFileVersion), fileVersion);
}

const char* PDatabase::getCurrentVersion() { return s_currentVersion; }

int32_t PDatabase::getCurrentMinorVersion() { return s_currentMinorVersion; }

const char* PDatabase::getCurrentFileVersion() { return s_currentFileVersion; }

bool PDatabase::isLevelStateName(const char* name)
{
    if (name == nullptr)
        return false;
    const size_t extensionLength = strlen(c_levelStateExtension);
    const char* last = nullptr;
    // Finds the last occurrence of the extension, since a path may contain it earlier as well.
    // What follows that last occurrence may be at most c_levelStateTailLength characters long, so
    // a short addition after the extension is still accepted.
    for (const char* found = strstr(name, c_levelStateExtension); found != nullptr;
         found = strstr(found + 1, c_levelStateExtension))
        last = found;
    return last != nullptr && strlen(last + extensionLength) <= c_levelStateTailLength;
}

void PDatabase::markLoaded()
{
    // A sequentially consistent store is a full fence: everything loaded is
    // visible before the flag that other threads poll without a lock.
    m_isLoaded.store(true, std::memory_order_seq_cst);
}

void PDatabase::waitUntilLoaded() const
{
    // Polls with a sleep between the tests and has no time limit. It returns only once some thread
    // has called markLoaded, so the loading thread itself must not call it before that.
    while (!isLoaded())
        PSSGOS::sleep(1);
}

PResult PDatabase::setSourcePath(const char* path)
{
    if (path == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // The copy is made before the old text is freed. The path may thus be the current m_sourcePath
    // itself, and when memory runs out the old path stays in place.
    char* copy = copyText(path);
    if (copy == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    freeText(m_sourcePath);
    m_sourcePath = copy;
    return PE_RESULT_NO_ERROR;
}

// ---- The listable list ------------------------------------------------------

void PDatabase::unlinkListLink(PDatabaseListLink& link)
{
    // A null m_prevLink marks a link that is in no list, so unlinking twice does no harm.
    if (link.m_prevLink == nullptr)
        return;
    *link.m_prevLink = link.m_next;
    if (link.m_next != nullptr)
        link.m_next->m_prevLink = link.m_prevLink;
    // Clearing both pointers returns the link to its unlisted state, so that the object can be
    // listed again later.
    link.m_next = nullptr;
    link.m_prevLink = nullptr;
}

// Places the link directly behind the position. addObject passes the sentinel of a type, so the
// newest object comes first in that type's run. The link must not be in a list already, as its
// pointers are overwritten.
void PDatabase::insertAfter(PDatabaseListLink& position, PDatabaseListLink& link)
{
    link.m_next = position.m_next;
    link.m_prevLink = &position.m_next;
    if (position.m_next != nullptr)
        position.m_next->m_prevLink = &link.m_next;
    position.m_next = &link;
}

// Does not create anything, which suits the const walks: a null result means that this database
// has no run for the type. The terminator's slot is outside the accepted range.
PDatabaseListableSentinelNode* PDatabase::getListableSentinel(int32_t listableIndex) const
{
    if (m_sentinels == nullptr || listableIndex < 0 || listableIndex >= m_sentinelSlotCount)
        return nullptr;
    return m_sentinels[listableIndex];
}

PDatabaseListableSentinelNode* PDatabase::getOrCreateListableSentinel(int32_t listableIndex)
{
    if (m_sentinels == nullptr || listableIndex < 0 || listableIndex >= m_sentinelSlotCount)
        return nullptr;
    if (m_sentinels[listableIndex] != nullptr)
        return m_sentinels[listableIndex];
    return createSentinel(listableIndex);
}

// Keeps the list in the order of the listable indices. Each sentinel opens the run of its type,
// and the run lasts until the next sentinel. Walks over base types depend on this order and on the
// depth stored in the sentinel.
PDatabaseListableSentinelNode* PDatabase::createSentinel(int32_t listableIndex)
{
    const PListableType* entry = PElement::getListableType(listableIndex);
    if (entry == nullptr || entry->m_element == nullptr)
        return nullptr;

    // Ancestors first, so that a walk of a base type reaches this run.
    const PElement* parent = entry->m_element->m_parent;
    if (parent != nullptr && parent->m_listableIndex >= 0 && parent->m_listableIndex != listableIndex &&
        getOrCreateListableSentinel(parent->m_listableIndex) == nullptr)
        return nullptr;

    // Looks for the nearest existing sentinel with a higher index and inserts in front of it. If
    // slots 2 and 7 are filled and 5 is wanted, the search stops at 7, and the new sentinel lands
    // behind all objects of run 2.
    int32_t next = listableIndex + 1;
    while (m_sentinels[next] == nullptr)
        ++next; // the terminator slot is never empty

    PDatabaseListableSentinelNode* sentinel = allocateSentinel();
    if (sentinel == nullptr)
        return nullptr;
    ::new (sentinel) PDatabaseListableSentinelNode{};
    sentinel->m_link.m_isSentinel = true;
    sentinel->m_depth = entry->m_depth;
    sentinel->m_type = entry->m_element;
    sentinel->m_pool = nullptr;

    PDatabaseListLink& before = m_sentinels[next]->m_link;
    sentinel->m_link.m_next = &before;
    // The previous pointer of the following sentinel leads to the last object of the run before
    // it, or to that run's sentinel if the run is empty. Taking it over closes the earlier run at
    // the right place.
    sentinel->m_link.m_prevLink = before.m_prevLink;
    *before.m_prevLink = &sentinel->m_link;
    before.m_prevLink = &sentinel->m_link.m_next;
    m_sentinels[listableIndex] = sentinel;
    return sentinel;
}

// Steps from a link to the next object within the walk, passing over sentinels of derived types.
// The depth must be that of the sentinel where the walk began, not that of the current object's
// run, or the walk would end too soon.
PObject* PDatabase::nextOfType(const PDatabaseListLink* link, int32_t startDepth, bool exactType)
{
    for (link = link->m_next; link != nullptr; link = link->m_next)
    {
        if (!link->m_isSentinel)
            return PObject::fromListLink(const_cast<PDatabaseListLink*>(link));
        // Deeper sentinels after the start are runs of derived types.
        const PDatabaseListableSentinelNode* sentinel = asSentinel(const_cast<PDatabaseListLink*>(link));
        // With the runs A (depth 1), B (depth 2, derived from A) and C (depth 1), a walk from A
        // passes the sentinel of B because 2 > 1 and stops at C because 1 <= 1. The terminator has
        // no type and ends any walk.
        if (exactType || sentinel->m_type == nullptr || sentinel->m_depth <= startDepth)
            return nullptr;
    }
    return nullptr;
}

template <typename Visit>
void PDatabase::walkType(const PElement* type, bool exactType, Visit visit) const
{
    if (type == nullptr)
        return;
    const PDatabaseListableSentinelNode* start = getListableSentinel(type->m_listableIndex);
    if (start == nullptr)
        return;
    for (PObject* object = nextOfType(&start->m_link, start->m_depth, exactType); object != nullptr;
         object = nextOfType(&object->m_listLink, start->m_depth, exactType))
    {
        // The visit returns false to stop early. It must leave the given object alive and listed,
        // because the next step starts from that object's link.
        if (!visit(object))
            return;
    }
}

void PDatabase::forEachObjectOfType(const PElement* type, PDatabaseObjectVisitor& visitor) const
{
    walkType(type, false, [&visitor](PObject* object) { return visitor.visit(object); });
}

// Counts by walking the runs, derived types included, so the cost grows with the number of
// objects. A type with no sentinel here gives 0.
uint32_t PDatabase::getObjectCount(const PElement* type) const
{
    uint32_t count = 0;
    walkType(type, false,
             [&count](PObject*)
             {
                 ++count;
                 return true;
             });
    return count;
}

uint32_t PDatabase::getObjectCountOfExactType(const PElement* type) const
{
    uint32_t count = 0;
    walkType(type, true,
             [&count](PObject*)
             {
                 ++count;
                 return true;
             });
    return count;
}

void PDatabase::purgeMemory()
{
    if (m_sentinels == nullptr)
        return;
    for (int32_t i = 0; i < m_sentinelSlotCount; ++i)
    {
        // Pools hang on the sentinel of the type's pool slot, so many sentinels can have none.
        // Purging applies to the pools alone and leaves the list as it is.
        if (m_sentinels[i] != nullptr && m_sentinels[i]->m_type != nullptr && m_sentinels[i]->m_pool != nullptr)
            m_sentinels[i]->m_pool->purgeMemory();
    }
}

PResult PDatabase::fixupObjects()
{
    // Visits objects in list order and gives up at the first failure. In that case the remaining
    // objects are not fixed up and the post-link callback is not called.
    for (PDatabaseListLink* link = m_listHead; link != nullptr; link = link->m_next)
    {
        if (link->m_isSentinel)
            continue;
        const PResult result = PObject::fromListLink(link)->fixup();
        if (result != PE_RESULT_NO_ERROR)
            return result;
    }
    if (PPostLinkCallback callback = s_postLinkCallback.load(std::memory_order_acquire))
        callback(this);
    return PE_RESULT_NO_ERROR;
}

void PDatabase::setPostLinkCallback(PPostLinkCallback callback)
{
    s_postLinkCallback.store(callback, std::memory_order_release);
}

// ---- Listable iterator --------------------------------------------------------

PDatabaseListableIterator::PDatabaseListableIterator(PDatabase* database, const PElement* type)
{
    if (database == nullptr || type == nullptr)
    {
        m_ended = true;
        return;
    }
    // The start is looked up once. If the type has no sentinel yet, the first call of next() ends
    // the iteration, even when objects of the type were added in the meantime.
    m_start = database->getListableSentinel(type->m_listableIndex);
    // Registering as a listener is what lets the iterator survive changes: it is told of removed
    // objects, and the database clears its m_database when it is destroyed.
    database->addListener(this);
}

// Nothing to do here, as the listener base class unregisters the iterator from the database.
PDatabaseListableIterator::~PDatabaseListableIterator() = default;

PObject* PDatabaseListableIterator::next()
{
    if (m_ended || m_start == nullptr || m_database == nullptr)
    {
        m_ended = true;
        m_current = nullptr;
        return nullptr;
    }
    // The position is the object returned last, or the sentinel before the first call. Objects
    // added to the run of the current object go in right behind the sentinel, hence behind the
    // iterator, and are not visited.
    const PDatabaseListLink* from = m_current != nullptr ? &m_current->m_listLink : &m_start->m_link;
    m_current = PDatabase::nextOfType(from, m_start->m_depth, false);
    if (m_current == nullptr)
        m_ended = true;
    return m_current;
}

void PDatabaseListableIterator::objectRemoved(PObject* object)
{
    // By the time listeners hear of a removal the object is already unlinked, so there is no link
    // left to continue from. The iteration ends instead of starting again at the sentinel.
    if (object == m_current)
    {
        m_current = nullptr;
        m_ended = true;
    }
}

// ---- Objects ----------------------------------------------------------------

CommonCore::tvIntrusiveRBTree& PDatabase::indexFor(uint32_t hash) const
{
    // Insertion, search and removal all have to choose the tree through this function with the
    // same hash. An entry's hash must therefore stay unchanged for as long as the entry is in a
    // tree.
    return m_nameBuckets != nullptr ? m_nameBuckets[hash % c_nameBucketCount] : m_nameIndex;
}

PObject* PDatabase::find(const char* name, uint32_t hash) const
{
    // A temporary key on the stack, used for comparison and not inserted. The hash has to be the
    // tvNameHash of the same name, since it picks the tree as well as the place within it.
    PObjectHashEntry key;
    key.m_hash = hash;
    key.m_name = name;
    CommonCore::tvIntrusiveRBNode* node =
        indexFor(hash).find([&key](const CommonCore::tvIntrusiveRBNode* other) { return compareEntries(key, other); });
    return node != nullptr ? PObject::fromHashEntry(static_cast<PObjectHashEntry*>(node)) : nullptr;
}

bool PDatabase::isReserved(const char* name, uint32_t hash) const
{
    // Reserved names have one tree of their own, even in databases that spread their objects over
    // buckets.
    PObjectHashEntry key;
    key.m_hash = hash;
    key.m_name = name;
    return m_reservedNames.find([&key](const CommonCore::tvIntrusiveRBNode* other)
                                { return compareEntries(key, other); }) != nullptr;
}

PObject* PDatabase::link(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    return find(name, CommonCore::tvNameHash(name));
}

// Reserved names count as taken although link() finds no object for them, which keeps
// makeUniqueName from handing them out.
bool PDatabase::isNameTaken(const char* name) const
{
    if (name == nullptr)
        return false;
    const uint32_t hash = CommonCore::tvNameHash(name);
    return find(name, hash) != nullptr || isReserved(name, hash);
}

// Builds an object for this database without entering it in the list or the name index, which is
// the task of addObject. On failure it returns null, and the reason goes to result if that is
// given.
PObject* PDatabase::createObject(const PElement* type, const char* name, PResult* result)
{
    PResult local;
    PResult& code = result != nullptr ? *result : local;
    if (type == nullptr || name == nullptr)
    {
        code = PE_RESULT_NULL_POINTER_ARGUMENT;
        return nullptr;
    }
    if (type->m_create == nullptr)
    {
        code = PE_RESULT_INSUFFICIENT_INFORMATION;
        return nullptr;
    }

    // The type's pool lives in the sentinel of its pool slot.
    PFreeList* pool = nullptr;
    if (type->m_poolIndex >= 0)
    {
        // The pool slot may belong to a different type than the one being created, so that several
        // types can share a pool. If no sentinel is available, the pool stays null and creation
        // goes on without one.
        PDatabaseListableSentinelNode* sentinel = getOrCreateListableSentinel(type->m_poolIndex);
        if (sentinel != nullptr)
        {
            if (type->getOrCreatePool(sentinel->m_pool, sentinel->m_type) != PE_RESULT_NO_ERROR)
            {
                code = PE_RESULT_OUT_OF_MEMORY;
                return nullptr;
            }
            pool = sentinel->m_pool;
        }
    }

    PObject* object = type->createObjectInPool(pool, this, name, &code);
    if (object == nullptr)
    {
        // The creation may return null without setting an error. The code is replaced so that a
        // caller never sees success together with a null object.
        if (code == PE_RESULT_NO_ERROR)
            code = PE_RESULT_OUT_OF_MEMORY;
        return nullptr;
    }
    if (object->getName() == nullptr)
    {
        // The constructor refused the name: taken (say so) or not storable.
        delete object;
        code = link(name) != nullptr ? PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS : PE_RESULT_OUT_OF_MEMORY;
        return nullptr;
    }
    code = PE_RESULT_NO_ERROR;
    return object;
}

// Combines createObject and addObject. If adding fails, for example because the name exists, the
// object is deleted again, so the caller gets either a fully registered object or null.
PObject* PDatabase::createAndAddObject(const PElement* type, const char* name, PResult* result)
{
    PResult local = PE_RESULT_NO_ERROR;
    PResult& out = result != nullptr ? *result : local;
    PObject* object = name != nullptr ? createObject(type, name, &out) : nullptr;
    if (object == nullptr || object->getName() == nullptr)
    {
        delete object;
        if (out == PE_RESULT_NO_ERROR || name == nullptr)
            out = PE_RESULT_OUT_OF_MEMORY;
        return nullptr;
    }
    out = addObject(object);
    if (out != PE_RESULT_NO_ERROR)
    {
        delete object;
        return nullptr;
    }
    return object;
}

PResult PDatabase::addObject(PObject* object)
{
    if (object == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // The object must have been created for this very database, as objects cannot be moved between
    // databases this way.
    if (object->m_database != this || object->getName() == nullptr)
        return PE_RESULT_INVALID_ARGUMENT;
    // Adding an object a second time succeeds without linking it twice or telling the listeners
    // again.
    if (object->isInNameIndex())
        return PE_RESULT_NO_ERROR;

    if (!object->isListed())
    {
        for (const PElement* type = object->getElement(); type != nullptr; type = type->m_parent)
        {
            // The object goes into the run of its nearest listable ancestor, beginning with its
            // own type. A type that is not listable itself is therefore found in walks of that
            // ancestor. Without any listable ancestor the object is only named.
            if (type->m_listableIndex < 0)
                continue;
            PDatabaseListableSentinelNode* sentinel = getOrCreateListableSentinel(type->m_listableIndex);
            if (sentinel == nullptr)
            {
                // Listable in a table newer than the database: only named.
                if (type->m_listableIndex < m_sentinelSlotCount)
                    return PE_RESULT_OUT_OF_MEMORY;
                break;
            }
            insertAfter(sentinel->m_link, object->m_listLink);
            break;
        }
    }

    PObjectHashEntry& entry = object->m_hashEntry;
    // Computed from the current name just before insertion. removeObject uses the stored value to
    // pick the tree, so the two have to agree.
    entry.m_hash = CommonCore::tvNameHash(entry.m_name);
    if (!indexFor(entry.m_hash)
             .insert(&entry,
                     [&entry](const CommonCore::tvIntrusiveRBNode* other) { return compareEntries(entry, other); }))
        return PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS;

    // Listeners are told after the object is in the name index, so a callback can already find it
    // by name.
    notifyAdded(object);
    return PE_RESULT_NO_ERROR;
}

void PDatabase::removeObject(PObject* object)
{
    if (object == nullptr || object->m_database != this)
        return;
    // An object may be in the list, in the name index, in both or in neither. Listeners hear of
    // the removal once if it was in at least one of them, and not at all otherwise.
    bool wasIn = false;
    if (object->isListed())
    {
        unlinkListLink(object->m_listLink);
        wasIn = true;
    }
    if (object->isInNameIndex())
    {
        indexFor(object->m_hashEntry.m_hash).erase(&object->m_hashEntry);
        wasIn = true;
    }
    if (wasIn)
        notifyRemoved(object);
}

// Covers the objects in the name index, in contrast to the typed walks, which follow the list. The
// order is that of the trees. The visitor must not remove the object it is given, because the walk
// moves on from that object's node.
void PDatabase::forEachObject(PDatabaseObjectVisitor& visitor) const
{
    const uint32_t treeCount = m_nameBuckets != nullptr ? c_nameBucketCount : 1;
    for (uint32_t i = 0; i < treeCount; ++i)
    {
        Tree& index = m_nameBuckets != nullptr ? m_nameBuckets[i] : m_nameIndex;
        for (CommonCore::tvIntrusiveRBNode* node = index.first(); !index.isSentinel(node); node = index.next(node))
        {
            if (!visitor.visit(PObject::fromHashEntry(static_cast<PObjectHashEntry*>(node))))
                return;
        }
    }
}

uint32_t PDatabase::getNamedObjectCount() const
{
    uint32_t count = 0;
    const uint32_t treeCount = m_nameBuckets != nullptr ? c_nameBucketCount : 1;
    for (uint32_t i = 0; i < treeCount; ++i)
    {
        Tree& index = m_nameBuckets != nullptr ? m_nameBuckets[i] : m_nameIndex;
        for (CommonCore::tvIntrusiveRBNode* node = index.first(); !index.isSentinel(node); node = index.next(node))
            ++count;
    }
    return count;
}

// ---- Dependencies -----------------------------------------------------------

PDatabaseDependency** PDatabaseDependencyTable::listFor(uint32_t id) const
{
    // The table is either one list at m_head or an array of lists chosen by ID. Returning the
    // address of the list pointer lets find, add and remove treat both forms alike.
    return m_buckets != nullptr ? &m_buckets[id % c_bucketCount] : const_cast<PDatabaseDependency**>(&m_head);
}

PDatabaseDependency* PDatabaseDependencyTable::find(uint32_t id) const
{
    for (PDatabaseDependency* record = *listFor(id); record != nullptr; record = record->m_next)
    {
        if (record->m_id == id)
            return record;
    }
    return nullptr;
}

// The first link with an ID creates a record and reports isNew; later links to the same ID only
// raise its count. Three links to one database thus give one record with a count of 3. The caller
// holds the dependency lock.
PResult PDatabaseDependencyTable::add(uint32_t id, bool& isNew)
{
    isNew = false;
    if (PDatabaseDependency* record = find(id))
    {
        ++record->m_linkCount;
        return PE_RESULT_NO_ERROR;
    }
    if (s_dependencyPool == nullptr && createDependencyPool() != PE_RESULT_NO_ERROR)
        return PE_RESULT_OUT_OF_MEMORY;
    auto* record = static_cast<PDatabaseDependency*>(s_dependencyPool->allocate());
    if (record == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    PDatabaseDependency** list = listFor(id);
    record->m_next = *list;
    record->m_linkCount = 1;
    record->m_id = id;
    *list = record;
    ++m_recordCount;
    isNew = true;

    // Many links in (a shared texture set, say): spread the records. When
    // the buckets cannot be had the table simply stays a list.
    if (m_recordCount > c_bucketThreshold && m_buckets == nullptr)
    {
        auto** buckets = static_cast<PDatabaseDependency**>(PMalloc(sizeof(PDatabaseDependency*) * c_bucketCount));
        if (buckets != nullptr)
        {
            memset(buckets, 0, sizeof(PDatabaseDependency*) * c_bucketCount);
            // Moves the existing records over by relinking them, so nothing is allocated per
            // record and pointers to records stay valid. m_head ends up null, and m_buckets is set
            // only after all records have moved.
            while (m_head != nullptr)
            {
                PDatabaseDependency* moved = m_head;
                m_head = moved->m_next;
                moved->m_next = buckets[moved->m_id % c_bucketCount];
                buckets[moved->m_id % c_bucketCount] = moved;
            }
            m_buckets = buckets;
        }
    }
    return PE_RESULT_NO_ERROR;
}

// Undoes one add. The record goes back to the pool when its last link is removed, and only then is
// freed set. An ID without a record gives an error and changes nothing.
PResult PDatabaseDependencyTable::remove(uint32_t id, bool& freed)
{
    freed = false;
    for (PDatabaseDependency** link = listFor(id); *link != nullptr; link = &(*link)->m_next)
    {
        PDatabaseDependency* record = *link;
        if (record->m_id != id)
            continue;
        if (--record->m_linkCount <= 0)
        {
            *link = record->m_next;
            s_dependencyPool->free(record);
            --m_recordCount;
            freed = true;
        }
        return PE_RESULT_NO_ERROR;
    }
    return PE_RESULT_UNKNOWN_ERROR;
}

PResult PDatabaseDependencyTable::copyIDs(uint32_t* ids, uint32_t capacity, uint32_t* count) const
{
    if (ids == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // The copy is all or nothing: if the IDs do not fit, nothing is written and count is left
    // untouched. The number of records can change between asking for it and copying, so callers
    // should be ready for this result.
    if (m_recordCount > capacity)
        return PE_RESULT_INSUFFICIENT_DATA;
    uint32_t written = 0;
    const uint32_t listCount = m_buckets != nullptr ? c_bucketCount : 1;
    for (uint32_t i = 0; i < listCount; ++i)
    {
        const PDatabaseDependency* record = m_buckets != nullptr ? m_buckets[i] : m_head;
        for (; record != nullptr && written < capacity; record = record->m_next)
            ids[written++] = record->m_id;
    }
    if (count != nullptr)
        *count = written;
    return PE_RESULT_NO_ERROR;
}

// Drops all records whatever their link counts and returns the table to its plain list form. It
// takes no lock itself; the destructor of PDatabase holds the dependency lock around it.
void PDatabaseDependencyTable::clear()
{
    const uint32_t listCount = m_buckets != nullptr ? c_bucketCount : 1;
    for (uint32_t i = 0; i < listCount; ++i)
    {
        PDatabaseDependency*& list = m_buckets != nullptr ? m_buckets[i] : m_head;
        while (list != nullptr)
        {
            PDatabaseDependency* record = list;
            list = record->m_next;
            if (s_dependencyPool != nullptr)
                s_dependencyPool->free(record);
        }
    }
    PFree(m_buckets);
    m_buckets = nullptr;
    m_head = nullptr;
    m_recordCount = 0;
}

// Records that the database with this ID has one more link into this one. m_linkCount counts
// single links, while the table counts distinct databases: two links from one database give a link
// count of 2 and one dependent.
PResult PDatabase::addDependent(uint32_t id)
{
    PCriticalSectionSemaphoreLock lock(&s_dependencyLock);
    bool isNew = false;
    const PResult result = m_dependents.add(id, isNew);
    if (result == PE_RESULT_NO_ERROR)
        ++m_linkCount;
    return result;
}

PResult PDatabase::addDependency(uint32_t id)
{
    uint32_t bits = 0;
    {
        PCriticalSectionSemaphoreLock lock(&s_dependencyLock);
        bool isNew = false;
        const PResult result = m_dependencies.add(id, isNew);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        // Only the first link to a target needs blocking, since later ones point to a database
        // already covered. The mask is read while the dependency lock is held and used after its
        // release.
        if (isNew && this != s_internalDatabase)
            bits = m_writeLock.getBlockMask();
    }
    // Readers of this database read what it links to: the new target is
    // blocked with the same bits (outside the dependency lock, as blocking
    // may wait for a writer).
    if (bits != 0 && s_resolverHooks.m_blockDatabase != nullptr)
        s_resolverHooks.m_blockDatabase(this, id, bits);
    return PE_RESULT_NO_ERROR;
}

// The counterpart of addDependent. When the last link from that database is gone, the resolver is
// told through the hook, after the lock has been released so that the hook can use the dependency
// methods itself.
PResult PDatabase::removeDependent(uint32_t id)
{
    bool freed = false;
    {
        PCriticalSectionSemaphoreLock lock(&s_dependencyLock);
        const PResult result = m_dependents.remove(id, freed);
        if (result != PE_RESULT_NO_ERROR)
            return result;
        --m_linkCount;
    }
    if (freed && s_resolverHooks.m_unblockDependents != nullptr)
        s_resolverHooks.m_unblockDependents(this);
    return PE_RESULT_NO_ERROR;
}

PResult PDatabase::removeDependency(uint32_t id)
{
    PCriticalSectionSemaphoreLock lock(&s_dependencyLock);
    bool freed = false;
    return m_dependencies.remove(id, freed);
}

uint32_t PDatabase::getDependentCount() const
{
    PCriticalSectionSemaphoreLock lock(&s_dependencyLock);
    return m_dependents.getRecordCount();
}

uint32_t PDatabase::getDependencyCount() const
{
    PCriticalSectionSemaphoreLock lock(&s_dependencyLock);
    return m_dependencies.getRecordCount();
}

PResult PDatabase::getDependents(uint32_t* ids, uint32_t capacity, uint32_t* count) const
{
    PCriticalSectionSemaphoreLock lock(&s_dependencyLock);
    return m_dependents.copyIDs(ids, capacity, count);
}

PResult PDatabase::getDependencies(uint32_t* ids, uint32_t capacity, uint32_t* count) const
{
    PCriticalSectionSemaphoreLock lock(&s_dependencyLock);
    return m_dependencies.copyIDs(ids, capacity, count);
}

int32_t PDatabase::getLinkCount() const
{
    PCriticalSectionSemaphoreLock lock(&s_dependencyLock);
    return m_linkCount;
}

void PDatabase::setResolverHooks(const PDatabaseResolverHooks& hooks) { s_resolverHooks = hooks; }

// Exposes the lock that the dependency methods take, for callers that need several steps to appear
// as one. Each call must be paired with unlockDependencyTables.
void PDatabase::lockDependencyTables() { s_dependencyLock.lock(); }

void PDatabase::unlockDependencyTables() { s_dependencyLock.unlock(); }

// One lock serves the own-read-lock masks of all databases. It is held just for a single read or
// change of a mask.
PCriticalSectionSemaphore PDatabase::s_ownReadLockMaskCriticalSection;

uint32_t PDatabase::getOwnReadLockMask() const
{
    PCriticalSectionSemaphoreLock lock(&s_ownReadLockMaskCriticalSection);
    return m_ownReadLockMask;
}

void PDatabase::addOwnReadLockBits(uint32_t bits)
{
    PCriticalSectionSemaphoreLock lock(&s_ownReadLockMaskCriticalSection);
    m_ownReadLockMask |= bits;
}

// Clears exactly the given bits. The mask holds no counts, so a bit added twice is gone after one
// removal.
void PDatabase::removeOwnReadLockBits(uint32_t bits)
{
    PCriticalSectionSemaphoreLock lock(&s_ownReadLockMaskCriticalSection);
    m_ownReadLockMask &= ~bits;
}

// The resolver was given this database at construction and knows it by name, so a change of name
// has to go through it.
PResult PDatabase::setName(const char* name) { return PLinkResolver::changeDatabaseName(this, name); }

bool PDatabase::isInternalDatabase() const { return s_internalDatabase.load() == this; }

// ---- Pending link operations ------------------------------------------------

PResult PDatabase::addUse()
{
    PCriticalSectionSemaphoreLock lock(&s_pendingCountLock);
    m_useCount.fetch_add(1);
    return PE_RESULT_NO_ERROR;
}

PResult PDatabase::releaseUse()
{
    {
        PCriticalSectionSemaphoreLock lock(&s_pendingCountLock);
        const int32_t count = m_useCount.load();
        // A release without a matching addUse is refused, so the count cannot go below zero.
        if (count <= 0)
            return PE_RESULT_INSUFFICIENT_DATA;
        m_useCount.store(count - 1);
        if (count != 1)
            return PE_RESULT_NO_ERROR;
    }
    // Reached when the count drops from 1 to 0. The hook runs after the lock is released, so it
    // can call getUseCount or addUse. Its result becomes the result of this call.
    return s_resolverHooks.m_checkFullyLinked != nullptr ? s_resolverHooks.m_checkFullyLinked(this)
                                                         : PE_RESULT_NO_ERROR;
}

PResult PDatabase::getUseCount(int32_t* count) const
{
    if (count == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    PCriticalSectionSemaphoreLock lock(&s_pendingCountLock);
    *count = m_useCount.load();
    return PE_RESULT_NO_ERROR;
}

// Looks the type up by its element name. If no such element is found, the walk gets a null type
// and the count is 0.
uint32_t PDatabase::getLayerCount() const { return getObjectCount(PElement::tokeniseElement("DATABASELAYER")); }

// ---- Listeners --------------------------------------------------------------

PResult PDatabase::addListener(PDatabaseListener* listener)
{
    if (listener == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // A listener has a single link to the next one, so it can be registered with one database at a
    // time.
    if (listener->m_isRegistered)
        return PE_RESULT_INVALID_ARGUMENT;
    listener->m_database = this;
    listener->m_isRegistered = true;
    listener->m_nextListener = m_listeners;
    m_listeners = listener;
    return PE_RESULT_NO_ERROR;
}

PResult PDatabase::removeListener(PDatabaseListener* listener)
{
    if (listener == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // The walk follows the pointers that lead to the listeners, so removing the first one needs no
    // special case. m_database keeps its value; m_isRegistered is what tells whether the listener
    // is attached.
    for (PDatabaseListener** link = &m_listeners; *link != nullptr; link = &(*link)->m_nextListener)
    {
        if (*link == listener)
        {
            *link = listener->m_nextListener;
            listener->m_nextListener = nullptr;
            listener->m_isRegistered = false;
            return PE_RESULT_NO_ERROR;
        }
    }
    return PE_RESULT_OBJECT_NOT_FOUND;
}

// Listeners may unregister themselves while told, so the next one is taken
// before each call.
void PDatabase::notifyAdded(PObject* object)
{
    // New listeners go to the head of the list, so the latest registered is told first, and one
    // registered during this call is not told of this object. A callback must not destroy the
    // listener that follows its own, as that one is already remembered.
    for (PDatabaseListener *listener = m_listeners, *next; listener != nullptr; listener = next)
    {
        next = listener->m_nextListener;
        listener->objectAdded(object);
    }
}

void PDatabase::notifyRemoved(PObject* object)
{
    for (PDatabaseListener *listener = m_listeners, *next; listener != nullptr; listener = next)
    {
        next = listener->m_nextListener;
        listener->objectRemoved(object);
    }
}

// Passes the old name along, so that a listener which keeps objects by name can find its earlier
// entry.
void PDatabase::notifyRenamed(PObject* object, const char* oldName)
{
    for (PDatabaseListener *listener = m_listeners, *next; listener != nullptr; listener = next)
    {
        next = listener->m_nextListener;
        listener->objectRenamed(object, oldName);
    }
}

// ---- Names ------------------------------------------------------------------

uint32_t PDatabase::getNextUniqueNumber() { return s_nextUniqueNumber.load(std::memory_order_relaxed); }

// Setting the counter back cannot produce duplicates in a database, because makeUniqueName tests
// each candidate. It only costs more attempts.
void PDatabase::setNextUniqueNumber(uint32_t number) { s_nextUniqueNumber.store(number, std::memory_order_relaxed); }

// A generated name is the base (an older generated suffix cut off), '$', the
// database's prefix and a counter written as letters "A" (0) to "P" (15),
// least significant first; the counter 0 writes no letter. The process-wide
// counter only moves past numbers found taken.
size_t PDatabase::s_getUngeneratedNameLength(const char* name) { return name != nullptr ? ungeneratedLength(name) : 0; }

// Writes a name into the buffer that is free at this moment, but does not reserve it. Until the
// name is used by an added object or passed to reserveName, another call with the same base can
// return it again. A negative number of attempts means no limit.
PResult PDatabase::makeUniqueName(char* buffer, const char* baseName, size_t size, int32_t attempts)
{
    if (buffer == nullptr || baseName == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    const size_t baseLength = strlen(baseName);
    const size_t prefixLength = strlen(m_uniqueNamePrefix);
    // Room for everything that may be written: base, '$', prefix, counter
    // letters and the terminator.
    if (size < baseLength + 1 + prefixLength + c_maxUniqueCounterLetters + 1)
        return PE_RESULT_INSUFFICIENT_DATA;

    memmove(buffer, baseName, baseLength + 1); // the base may be the buffer itself
    const bool defaultPrefix = strcmp(m_uniqueNamePrefix, "0") == 0;
    // Only with the prefix "0" may a free base name be returned as it is. With any other prefix
    // the name gets a suffix even if the base is not in use.
    if (defaultPrefix && !isNameTaken(buffer))
        return PE_RESULT_NO_ERROR;

    // Without this, names made from generated names would grow with each round: "rock$AB7CB" would
    // gain a second suffix instead of a new one in place of the old.
    stripGeneratedSuffix(buffer);
    size_t length = strlen(buffer);
    buffer[length++] = '$';
    memcpy(buffer + length, m_uniqueNamePrefix, prefixLength);
    length += prefixLength;

    const uint32_t first = s_nextUniqueNumber.load(std::memory_order_relaxed);
    for (int64_t k = 0; attempts < 0 || k < attempts; ++k)
    {
        const uint32_t number = first + static_cast<uint32_t>(k);
        size_t end = length;
        // The counter 18 is 0x12, so the low digit 2 gives 'C' and then 1 gives 'B'. With the
        // prefix "AB7" the base "rock" becomes "rock$AB7CB".
        for (uint32_t value = number; value != 0; value >>= 4)
            buffer[end++] = static_cast<char>('A' + (value & 15u));
        buffer[end] = 0;
        if (!isNameTaken(buffer))
            return PE_RESULT_NO_ERROR;
        // Only a number found taken moves the shared counter. A successful number is left in
        // place, since the same suffix can still be free for other base names.
        s_nextUniqueNumber.store(number + 1, std::memory_order_relaxed);
    }
    // After the last attempt the buffer holds the base, '$' and prefix without a counter. This is
    // not a checked name, and the caller must go by the result.
    buffer[length] = 0;
    return PE_RESULT_UNABLE_TO_ALLOCATE;
}

PResult PDatabase::setUniqueNamePrefix(int32_t number, int32_t integer)
{
    if (number < 0)
        return PE_RESULT_NEGATIVE_ARGUMENT;
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    char text[32];
    // The number becomes two base-36 digits and the integer follows in decimal. 371 is 10 * 36 +
    // 11, so 371 with the integer 7 gives "AB7". Numbers from 1296 on wrap round to the same two
    // characters.
    const int32_t length =
        CommonCore::tvSnprintf(text, sizeof(text), "%c%c%d", digits[number / 36 % 36], digits[number % 36], integer);
    if (length < 0 || static_cast<size_t>(length) > c_maxUniqueNamePrefixLength)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // Copied only after the length check, so a prefix that is too long leaves the old one in
    // force. The extra byte is the terminator.
    memcpy(m_uniqueNamePrefix, text, static_cast<size_t>(length) + 1);
    return PE_RESULT_NO_ERROR;
}

// Links the caller's entry into the tree without copying it. The entry and the name it points to
// must stay valid and unchanged until releaseName or the end of the database. Objects that already
// bear the name are not checked for.
PResult PDatabase::reserveName(PObjectHashEntry* entry)
{
    if (entry == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    if (entry->m_name == nullptr)
        return PE_RESULT_INVALID_ARGUMENT;
    if (entry->isLinked())
        return PE_RESULT_UNKNOWN_ERROR;
    // A hash of 0 is taken as not yet computed. Any other value is trusted and has to be the hash
    // of the name, or lookups would miss the entry.
    if (entry->m_hash == 0)
        entry->m_hash = CommonCore::tvNameHash(entry->m_name);
    if (!m_reservedNames.insert(entry, [entry](const CommonCore::tvIntrusiveRBNode* other)
                                { return compareEntries(*entry, other); }))
        return PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS;
    return PE_RESULT_NO_ERROR;
}

PResult PDatabase::releaseName(PObjectHashEntry* entry)
{
    if (entry == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Tells whether the entry is in a tree, but not in which one. The entry must be released on
    // the database that reserved it.
    if (!entry->isLinked())
        return PE_RESULT_UNKNOWN_ERROR;
    m_reservedNames.erase(entry);
    return PE_RESULT_NO_ERROR;
}

// ---- Unique-name helper -----------------------------------------------------

PDatabaseUniqueNameHelper::PDatabaseUniqueNameHelper(PDatabase* database, const char* baseName)
{
    make(database, baseName);
}

PDatabaseUniqueNameHelper::~PDatabaseUniqueNameHelper() { PFree(m_heapBlock); }

int32_t PDatabaseUniqueNameHelper::format(char* buffer, size_t size, const char* formatText, ...)
{
    va_list args;
    va_start(args, formatText);
    const int32_t length = CommonCore::tvVsnprintf(buffer, size, formatText, args);
    va_end(args);
    return length;
}

// Leaves m_text unset if an argument is null, memory runs out or no name is made, so callers have
// to check for a name. The unlimited attempts mean that a taken name alone does not make it fail.
void PDatabaseUniqueNameHelper::make(PDatabase* database, const char* baseName)
{
    if (database == nullptr || baseName == nullptr)
        return;
    const size_t size = strlen(baseName) + c_decorationRoom;
    char* buffer = m_inline;
    // Short names use the buffer inside the helper and avoid an allocation. Either way the text
    // belongs to the helper and is gone once the helper is destroyed.
    if (size >= c_inlineSize)
    {
        m_heapBlock = static_cast<char*>(PMalloc(size));
        if (m_heapBlock == nullptr)
            return;
        buffer = m_heapBlock;
    }
    if (database->makeUniqueName(buffer, baseName, size, -1) == PE_RESULT_NO_ERROR)
        m_text = buffer;
}

// ---- Element type -----------------------------------------------------------

int32_t PDatabase::s_attributeIndices[PDatabase::c_attributeCount] = {};

namespace
{
// Each entry names the s_attributeIndices slot that belongs to it. A new attribute needs a higher
// c_attributeCount, which sizes both arrays and is also passed to the element below.
PAttributeDefinition s_databaseAttributes[PDatabase::c_attributeCount] = {
    {"tarvelVersion", &PDatabase::s_attributeIndices[0], PE_ATTRIBUTE_KIND_STRING},
    {"tarvelMinorVersion", &PDatabase::s_attributeIndices[1], PE_ATTRIBUTE_KIND_INT},
    {"tarvelFileVersion", &PDatabase::s_attributeIndices[2], PE_ATTRIBUTE_KIND_STRING},
    {"creator", &PDatabase::s_attributeIndices[3], PE_ATTRIBUTE_KIND_STRING},
    {"creationMachine", &PDatabase::s_attributeIndices[4], PE_ATTRIBUTE_KIND_STRING},
    {"creationDate", &PDatabase::s_attributeIndices[5], PE_ATTRIBUTE_KIND_STRING},
    {"scale", &PDatabase::s_attributeIndices[6], PE_ATTRIBUTE_KIND_FLOAT3},
    {"up", &PDatabase::s_attributeIndices[7], PE_ATTRIBUTE_KIND_FLOAT3},
    {"firstAvailableLayerID", &PDatabase::s_attributeIndices[8], PE_ATTRIBUTE_KIND_INT},
};
} // namespace

PElement PDatabase::s_element("PSSGDATABASE", nullptr, &PBase::s_element, s_databaseAttributes,
                              PDatabase::c_attributeCount, 0);

} // namespace PSSG
