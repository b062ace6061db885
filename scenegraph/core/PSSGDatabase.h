// PSSGDatabase.h
// A named container of scene-graph objects: the name index of its objects,
// one list that keeps every object run-by-type behind per-type sentinels (so
// all objects of a type and of its derived types lie together), the per-type
// object pools, reserved names and generated unique names. A database is not
// locked by itself: its objects change only on the thread that holds its
// write lock or builds it.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvIntrusiveRBTree.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGBlockableLock.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/os/PSSGResult.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace PSSG
{
class PDatabase;
class PFreeList;
class PFreeListThreadSafe;
class PShaderGroup;

// The head of one type's run in a database's listable list. Sentinels lie in
// ascending listable index; the one in the terminator slot (depth 0, no type)
// closes the list.
struct PDatabaseListableSentinelNode
{
    PDatabaseListLink m_link;
    int32_t m_depth;        // depth of the type in the listable order
    const PElement* m_type; // null for the terminator
    PFreeList* m_pool;      // the type's object pool in this database; owned, may be null
};

// Hears of the objects added to, removed from and renamed in one database.
// A listener flagged with m_deleteWithDatabase is deleted by the database's
// destructor; others are only detached (their database becomes null).
class PDatabaseListener
{
public:
    PDatabaseListener() = default;
    PDatabaseListener(const PDatabaseListener&) = delete;
    PDatabaseListener& operator=(const PDatabaseListener&) = delete;

    virtual void objectAdded(PObject* object) = 0;
    virtual void objectRemoved(PObject* object) = 0;
    virtual void objectRenamed(PObject*, const char*) {}
    TV_EXPORT virtual ~PDatabaseListener();

    PDatabase* getDatabase() const { return m_database; }

    PDatabaseListener* m_nextListener = nullptr;
    PDatabase* m_database = nullptr;
    bool m_isRegistered = false;
    bool m_deleteWithDatabase = false;
};

// One record of a dependency table: a database id and how many links it
// stands for. Records come from a process-wide pool.
struct PDatabaseDependency
{
    PDatabaseDependency* m_next;
    int32_t m_linkCount;
    uint32_t m_id;
};

// The databases that one database links to, or that link into it, by id with
// link counts. A plain list until it holds more than c_bucketThreshold
// records, then c_bucketCount lists by id % c_bucketCount. Guarded by the
// process-wide dependency lock (the PDatabase members take it).
class PDatabaseDependencyTable
{
public:
    static constexpr uint32_t c_bucketThreshold = 50;
    static constexpr uint32_t c_bucketCount = 100;

    PDatabaseDependencyTable(PDatabase* owner, bool isDependents) : m_owner(owner), m_isDependents(isDependents) {}
    ~PDatabaseDependencyTable() { clear(); }
    PDatabaseDependencyTable(const PDatabaseDependencyTable&) = delete;
    PDatabaseDependencyTable& operator=(const PDatabaseDependencyTable&) = delete;

    // Adds a record or counts it up; isNew tells which. 13 when no record
    // can be had.
    PResult add(uint32_t id, bool& isNew);
    // Counts the record down, freeing it at 0 (freed tells). 9 when there is
    // no record.
    PResult remove(uint32_t id, bool& freed);
    // The record of id, or null.
    PDatabaseDependency* find(uint32_t id) const;
    // Copies the ids (list order, bucket by bucket once bucketed): 1 for a
    // null array, 17 when they do not fit capacity, else 0.
    PResult copyIDs(uint32_t* ids, uint32_t capacity, uint32_t* count) const;
    // Returns every record to the pool and frees the buckets.
    void clear();
    // Hands every id to visit(uint32_t) in copyIDs order; the caller holds
    // the dependency lock (PDatabase::lockDependencyTables).
    template <typename Visit>
    void forEachID(Visit visit) const
    {
        const uint32_t listCount = m_buckets != nullptr ? c_bucketCount : 1;
        for (uint32_t i = 0; i < listCount; ++i)
        {
            for (const PDatabaseDependency* record = m_buckets != nullptr ? m_buckets[i] : m_head; record != nullptr;
                 record = record->m_next)
                visit(record->m_id);
        }
    }

    PDatabase* getOwner() const { return m_owner; }
    bool isDependents() const { return m_isDependents; }
    uint32_t getRecordCount() const { return m_recordCount; }
    bool isBucketed() const { return m_buckets != nullptr; }

private:
    PDatabaseDependency** listFor(uint32_t id) const;

    PDatabase* m_owner;
    bool m_isDependents;                       // true for the table of databases linking in
    PDatabaseDependency* m_head = nullptr;     // the records while not bucketed
    PDatabaseDependency** m_buckets = nullptr; // c_bucketCount lists, engine heap, or null
    uint32_t m_recordCount = 0;
};

// What the link resolver does for the database code; a missing hook is
// skipped. blockDatabase applies the block bits of source (a database that
// gained a dependency while read) to the database of an id;
// unblockDependents runs after any dependent record of a database was freed
// (outside the dependency lock), so that readers stop covering what is no
// longer linked; checkFullyLinked runs when a database's pending link count
// returns to 0 and gives releaseUse's result.
struct PDatabaseResolverHooks
{
    void (*m_blockDatabase)(PDatabase* source, uint32_t id, uint32_t bits) = nullptr;
    void (*m_unblockDependents)(PDatabase* database) = nullptr;
    PResult (*m_checkFullyLinked)(PDatabase* database) = nullptr;
};

// Visits the objects of a database; return false to stop.
class PDatabaseObjectVisitor
{
public:
    virtual bool visit(PObject* object) = 0;

protected:
    ~PDatabaseObjectVisitor() = default;
};

// Every database registers itself with the link resolver when it is made
// and leaves the registry when it is destroyed; the resolver owns the ones
// it creates (PLinkResolver::createDatabase) and destroys them on unload.
// Objects never move to another database.
class PDatabase : public PBase
{
public:
    // Databases whose name carries this extension (with at most
    // c_levelStateTailLength characters after it) are level states: they
    // hold the most objects and spread their names over c_nameBucketCount trees.
    static constexpr const char* c_levelStateExtension = ".kle";
    static constexpr size_t c_levelStateTailLength = 4;
    static constexpr uint32_t c_nameBucketCount = 100;
    // The prefix of generated names is at most this long ("0" by default).
    static constexpr size_t c_maxUniqueNamePrefixLength = 7;
    // A generated name's counter is a 32-bit number written as up to 8
    // letters "A" (0) to "P" (15), least significant first.
    static constexpr size_t c_maxUniqueCounterLetters = 8;

    // Copies the name (null is taken as empty) and sourcePath, takes the next
    // id and makes the terminator sentinel; level states get their buckets.
    // Construction cannot fail: a database whose tables could not be
    // allocated reports isValid() false. The new database registers itself
    // with the link resolver (reachable by id, and by name unless the name
    // was registered already).
    TV_EXPORT PDatabase(const char* name, const char* sourcePath);
    // Leaves the link resolver's registry (dropping its queued link
    // requests), destroys every object without an owner object, the
    // sentinels and their pools, detaches the listeners. Databases the
    // resolver owns are destroyed through it (PLinkResolver::unload).
    TV_EXPORT ~PDatabase() override;

    TV_EXPORT const PElement* getElement() const override;
    TV_EXPORT bool isTypeOf(const PElement* type) const override;

    // The process-wide locks and pools of the databases; part of the
    // scene-graph initialisation. Repeated calls do nothing. 13 when a pool
    // cannot be created, 14 when a lock cannot be.
    TV_EXPORT static PResult initialise();
    TV_EXPORT static void terminate();
    TV_EXPORT static PResult initialiseSentinelPool();
    TV_EXPORT static void terminateSentinelPool();

    // ---- Objects ---------------------------------------------------------
    // A new object of type named name, not yet in the indices (see
    // addObject); result may be null. Null with 1 for a null type or name, 7
    // for a type without a create function, 18 when the name is taken, 13
    // when no memory can be had.
    TV_EXPORT PObject* createObject(const PElement* type, const char* name, PResult* result);
    // Lists object under its type and enters its name: 0 (also when it is
    // already in the index), 5 without a name or for another database's
    // object, 18 when the name is taken (the object stays listed; its owner
    // destroys it), 13 when a sentinel cannot be allocated.
    TV_EXPORT PResult addObject(PObject* object);
    // createObject, then addObject: the object in the database, or null with
    // *result (may be null) set (13 when it was made without a name or
    // without memory); an object the database refuses is destroyed.
    TV_EXPORT PObject* createAndAddObject(const PElement* type, const char* name, PResult* result = nullptr);
    // Takes object out of the list and the name index, telling the listeners
    // when it was in either.
    TV_EXPORT void removeObject(PObject* object);
    // The object of exactly that name, or null.
    TV_EXPORT PObject* link(const char* name) const;
    // The shader group groupName of the loaded database of the file
    // fileName, looked up under that database's read lock; null when the
    // database is not loaded, has no object of that name, or the object is
    // not a shader group. Never loads the file. Defined with the shader
    // groups (shading/PSSGShaderGroup.cpp).
    TV_EXPORT static PShaderGroup* linkShaderGroup(const char* fileName, const char* groupName);
    bool contains(const char* name) const { return link(name) != nullptr; }
    // Every named object in name-index order (bucket by bucket) until the
    // visitor answers false.
    TV_EXPORT void forEachObject(PDatabaseObjectVisitor& visitor) const;
    // Every listed object of type and its derived types, in list order, until
    // the visitor answers false. Nothing for a type that is not listable.
    TV_EXPORT void forEachObjectOfType(const PElement* type, PDatabaseObjectVisitor& visitor) const;
    // Objects listed under type and its derived types.
    TV_EXPORT uint32_t getObjectCount(const PElement* type) const;
    // Objects listed under exactly that type (or with it as nearest listable
    // type), derived types not counted.
    TV_EXPORT uint32_t getObjectCountOfExactType(const PElement* type) const;
    // Named objects.
    TV_EXPORT uint32_t getNamedObjectCount() const;

    // The sentinel of a listable index, or null (negative or too large
    // index, no object of the type so far).
    TV_EXPORT PDatabaseListableSentinelNode* getListableSentinel(int32_t listableIndex) const;
    // The same, creating it and those of its listable ancestors first; null
    // for a bad index or when the sentinel pool has no memory.
    TV_EXPORT PDatabaseListableSentinelNode* getOrCreateListableSentinel(int32_t listableIndex);
    // Purges the free memory of every object pool of the database.
    TV_EXPORT void purgeMemory();
    // Runs fixup on every listed object in list order, stopping at the first
    // failure, then the process-wide post-link callback when one is set.
    TV_EXPORT PResult fixupObjects();
    using PPostLinkCallback = void (*)(PDatabase* database);
    TV_EXPORT static void setPostLinkCallback(PPostLinkCallback callback);

    // ---- Listeners -------------------------------------------------------
    // Registers listener (which must not be registered elsewhere): 1 for null,
    // 5 when it is registered already.
    TV_EXPORT PResult addListener(PDatabaseListener* listener);
    // 1 for null, 19 when it is not registered with this database.
    TV_EXPORT PResult removeListener(PDatabaseListener* listener);

    // ---- Names -----------------------------------------------------------
    // Writes into buffer (size bytes) a name that no object and no reserved
    // entry holds: baseName itself when it is free and the prefix is "0";
    // else baseName without an earlier generated suffix, then '$', the
    // prefix and the process-wide counter as letters "A"-"P" (least
    // significant first, none for 0), trying counter values upwards.
    // attempts -1 (any negative) means no limit. 1 for null arguments, 17
    // when size cannot hold base, '$', prefix, 8 letters and the terminator,
    // 14 when the attempts run out.
    TV_EXPORT PResult makeUniqueName(char* buffer, const char* baseName, size_t size, int32_t attempts);
    // The length of name without the suffix makeUniqueName adds ('$', the
    // prefix, the counter): copies of one object in several databases, or
    // several copies in one, share that part. 0 for null.
    TV_EXPORT static size_t s_getUngeneratedNameLength(const char* name);
    // The prefix of generated names: two base-36 digits of number followed by
    // integer in decimal. 0; 2 for a negative number; 3 when the text would
    // be longer than 7 characters (the prefix is then unchanged).
    TV_EXPORT PResult setUniqueNamePrefix(int32_t number, int32_t integer);
    const char* getUniqueNamePrefix() const { return m_uniqueNamePrefix; }
    // Reserves entry's name (a caller-owned entry that must stay put while
    // reserved; a hash of 0 is computed): 0, 5 without a name, 9 when the
    // entry is in a tree already, 18 when the name is reserved.
    TV_EXPORT PResult reserveName(PObjectHashEntry* entry);
    // 9 when the entry is in no tree, else 0.
    TV_EXPORT PResult releaseName(PObjectHashEntry* entry);
    // True when an object or a reservation holds name.
    TV_EXPORT bool isNameTaken(const char* name) const;
    // The process-wide counter behind generated names (tests reset it).
    TV_EXPORT static uint32_t getNextUniqueNumber();
    TV_EXPORT static void setNextUniqueNumber(uint32_t number);

    // ---- Dependencies (under the process-wide dependency lock) ------------
    // Counts a link from database id into this one (m_linkCount rises too).
    // 13 when a record cannot be had.
    TV_EXPORT PResult addDependent(uint32_t id);
    // Counts a link from this database to database id; a new record of a
    // database whose write lock carries block bits passes the bits on.
    TV_EXPORT PResult addDependency(uint32_t id);
    // 9 when there is no record; else counts down (and m_linkCount).
    TV_EXPORT PResult removeDependent(uint32_t id);
    TV_EXPORT PResult removeDependency(uint32_t id);
    TV_EXPORT uint32_t getDependentCount() const;
    TV_EXPORT uint32_t getDependencyCount() const;
    // Copy the ids: 1 for a null array, 17 when they do not fit, else 0.
    TV_EXPORT PResult getDependents(uint32_t* ids, uint32_t capacity, uint32_t* count) const;
    TV_EXPORT PResult getDependencies(uint32_t* ids, uint32_t capacity, uint32_t* count) const;
    // Links into this database plus top-level loads holding it.
    TV_EXPORT int32_t getLinkCount() const;
    // The resolver's hooks (process-wide; installed at its start-up).
    TV_EXPORT static void setResolverHooks(const PDatabaseResolverHooks& hooks);
    // The process-wide dependency lock (recursive) and the tables it guards,
    // for the resolver's dependency walks.
    TV_EXPORT static void lockDependencyTables();
    TV_EXPORT static void unlockDependencyTables();
    const PDatabaseDependencyTable& getDependencyTable() const { return m_dependencies; }
    const PDatabaseDependencyTable& getDependentTable() const { return m_dependents; }

    // ---- Pending link operations -------------------------------------------
    // Always 0.
    TV_EXPORT PResult addUse();
    // 17 when the count is 0; else lowers it and, when it reaches 0, answers
    // the resolver's completion check (0 without one).
    TV_EXPORT PResult releaseUse();
    // 1 for a null count, else 0.
    TV_EXPORT PResult getUseCount(int32_t* count) const;
    // Sets the claim flag from 0 to 1; true for the one caller that did it.
    bool claim() { return m_claimFlag.exchange(1) == 0; }
    // The pending count without the lock (a snapshot for the resolver's walks).
    int32_t peekUseCount() const { return m_useCount.load(std::memory_order_acquire); }

    // Bits of the read locks taken on this very database (not through a
    // dependent); changed only under s_ownReadLockMaskCriticalSection.
    TV_EXPORT uint32_t getOwnReadLockMask() const;
    TV_EXPORT void addOwnReadLockBits(uint32_t bits);
    TV_EXPORT void removeOwnReadLockBits(uint32_t bits);
    TV_EXPORT static PCriticalSectionSemaphore s_ownReadLockMaskCriticalSection;

    // The exclusive lock behind the resolver's write lock; readers set its
    // block bits.
    PBlockableLock& getWriteLock() { return m_writeLock; }
    // Objects of the element "DATABASELAYER".
    TV_EXPORT uint32_t getLayerCount() const;

    // ---- State -----------------------------------------------------------
    uint32_t getID() const { return m_id; }
    const char* getName() const { return m_name; }
    // Renames the database through the link resolver's registry: 1 for
    // null, 18 when another registered database has the name, 13 when the
    // copy cannot be made.
    TV_EXPORT PResult setName(const char* name);
    // True for the process-wide internal database.
    TV_EXPORT bool isInternalDatabase() const;
    // The registry's nodes (the resolver's; linked while registered).
    PDatabaseIdNode& getIdNode() { return m_idNode; }
    PDatabaseNameNode& getNameNode() { return m_nameNode; }
    const PDatabaseIdNode& getIdNode() const { return m_idNode; }
    const PDatabaseNameNode& getNameNode() const { return m_nameNode; }
    const char* getSourcePath() const { return m_sourcePath; }
    bool isLevelState() const { return m_isLevelState; }
    // False when the tables of the constructor could not be allocated.
    bool isValid() const { return m_sentinels != nullptr && m_name != nullptr; }
    // Full fence, then the flag; waitUntilLoaded polls it every 1 ms.
    TV_EXPORT void markLoaded();
    bool isLoaded() const { return m_isLoaded.load(std::memory_order_acquire); }
    TV_EXPORT void waitUntilLoaded() const;
    bool isPinned() const { return m_isPinned; }
    void setPinned(bool pinned) { m_isPinned = pinned; }
    // 1 for null, else 0 after storing a copy.
    TV_EXPORT PResult setSourcePath(const char* path);
    // The attributes "scale" and "up" (w unused): (1, 1, 1, 1) and
    // (0, 1, 0, 0) for a new database.
    const float* getScale() const { return m_scale; }
    const float* getUp() const { return m_up; }
    void setScale(float x, float y, float z) { m_scale[0] = x, m_scale[1] = y, m_scale[2] = z; }
    void setUp(float x, float y, float z) { m_up[0] = x, m_up[1] = y, m_up[2] = z; }
    // Layer ids the level code hands out: the ordinary range (attribute
    // "firstAvailableLayerID", 1 for a new database) and the second range
    // (from 10001, not stored).
    int32_t getNextLayerID() const { return m_nextLayerID; }
    void setNextLayerID(int32_t id) { m_nextLayerID = id; }
    int32_t getNextSecondaryLayerID() const { return m_nextSecondaryLayerID; }
    void setNextSecondaryLayerID(int32_t id) { m_nextSecondaryLayerID = id; }
    // The level that owns the database (the world's level object, opaque
    // here); null for databases of no level.
    void* getOwnerLevel() const { return m_ownerLevel; }
    void setOwnerLevel(void* level) { m_ownerLevel = level; }
    // Lowest file-format version read into the database; -1 when none.
    int32_t getLowestFileVersion() const { return m_lowestFileVersion; }
    void setLowestFileVersion(int32_t version) { m_lowestFileVersion = version; }
    const char* getVersion() const { return m_version; }
    int32_t getMinorVersion() const { return m_minorVersion; }
    const char* getFileVersion() const { return m_fileVersion; }
    // The process-wide version that new databases copy (the application sets
    // it at start-up); texts are cut to 11 and 3 characters.
    TV_EXPORT static void setCurrentVersion(const char* version, int32_t minorVersion, const char* fileVersion);
    // The process-wide version texts and minor version (what a writer of
    // data outside databases records beside them).
    TV_EXPORT static const char* getCurrentVersion();
    TV_EXPORT static int32_t getCurrentMinorVersion();
    TV_EXPORT static const char* getCurrentFileVersion();

    // ---- Compressed files (with the gzip streams, scenegraph/io) -------------
    // Writes the database gzip-compressed, in binary or XML form, as name at
    // location (null: the database's own name and source folder) through
    // the stream openers. 21 for a database without a name (nothing is
    // opened), 11 when no stream opens, 12 when it cannot be written, 13
    // without memory, 9 when compressing or writing the file failed (a file
    // stream then keeps its old content), else the save's own result.
    TV_EXPORT PResult saveCompressed(bool binary, const char* name, const char* location);
    // The same for database id under its write lock; 5 when id is not
    // registered.
    TV_EXPORT static PResult s_saveCompressed(uint32_t id, bool binary, const char* name, const char* location);

    // True for names carrying the level-state extension with at most 4
    // characters after it.
    TV_EXPORT static bool isLevelStateName(const char* name);

    // The process-wide internal database "PSSGInternalDatabase", made on the
    // first call; every call marks it loaded and answers its id.
    TV_EXPORT static uint32_t getInternalDatabaseID();
    // Destroys the internal database (the scene-graph shutdown unloads it
    // until the link resolver owns every database).
    TV_EXPORT static void destroyInternalDatabase();

    // Element "PSSGDATABASE".
    TV_EXPORT static PElement s_element;
    // Global indices of its attributes, in this order: "tarvelVersion",
    // "tarvelMinorVersion", "tarvelFileVersion", "creator",
    // "creationMachine", "creationDate", "scale", "up",
    // "firstAvailableLayerID".
    static constexpr int32_t c_attributeCount = 9;
    TV_EXPORT static int32_t s_attributeIndices[c_attributeCount];

private:
    using Tree = CommonCore::tvIntrusiveRBTree;

    // The name index that holds (or would hold) a name of that hash.
    Tree& indexFor(uint32_t hash) const;
    PObject* find(const char* name, uint32_t hash) const;
    bool isReserved(const char* name, uint32_t hash) const;
    PDatabaseListableSentinelNode* createSentinel(int32_t listableIndex);
    void destroyObjects(Tree& index);
    // The listener after listener (the first for null), read under the
    // listeners' lock.
    PDatabaseListener* nextListener(const PDatabaseListener* listener);
    void notifyAdded(PObject* object);
    void notifyRemoved(PObject* object);
    void notifyRenamed(PObject* object, const char* oldName);
    static void unlinkListLink(PDatabaseListLink& link);
    static void insertAfter(PDatabaseListLink& position, PDatabaseListLink& link);
    template <typename Visit>
    void walkType(const PElement* type, bool exactType, Visit visit) const;
    // The first object after link that belongs to the run of a type whose
    // sentinel has startDepth (deeper runs too unless exactType); null at
    // the end of the type's runs.
    static PObject* nextOfType(const PDatabaseListLink* link, int32_t startDepth, bool exactType);

    friend class PObject;
    friend class PDatabaseListableIterator;
    friend class PLinkResolver;

    uint32_t m_id;
    char* m_sourcePath; // string-heap copy, or null
    PBlockableLock m_writeLock;
    std::atomic<int32_t> m_useCount{0};  // pending link operations
    std::atomic<int32_t> m_claimFlag{0}; // set once by the link resolver
    PDatabaseListener* m_listeners = nullptr;
    // Guards the chain of listeners: listable iterators join and leave it on
    // every thread that reads the database, so two readers must not meet
    // on it. A spin lock: each use moves a pointer or two.
    std::atomic<int32_t> m_listenerLock{0};
    PDatabaseListLink* m_listHead = nullptr;               // first link of the listable list (a sentinel)
    PDatabaseListableSentinelNode** m_sentinels = nullptr; // listable count + 1 slots, engine heap
    int32_t m_sentinelSlotCount = 0;                       // listable types when the database was made
    mutable Tree m_nameIndex;
    Tree* m_nameBuckets = nullptr; // c_nameBucketCount trees for level states, else null
    mutable Tree m_reservedNames;
    char m_version[12];
    int32_t m_minorVersion;
    char m_fileVersion[4];
    int32_t m_lowestFileVersion = -1;
    char* m_name = nullptr; // string-heap copy
    float m_scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_up[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    int32_t m_linkCount = 0; // under the dependency lock
    PDatabaseDependencyTable m_dependents{this, true};
    PDatabaseDependencyTable m_dependencies{this, false};
    bool m_isLevelState = false;
    std::atomic<bool> m_isLoaded{false};
    bool m_isPinned = true;
    int32_t m_nextLayerID = 1;
    int32_t m_nextSecondaryLayerID = 10001;
    char m_uniqueNamePrefix[c_maxUniqueNamePrefixLength + 1] = "0";
    void* m_ownerLevel = nullptr;
    uint32_t m_ownReadLockMask = 0;
    PDatabaseIdNode m_idNode;
    PDatabaseNameNode m_nameNode;
};

// Steps through the objects of one type and its derived types in list
// order while the database may change: it listens to its database, and the
// iteration ends when the current object is removed. Objects added behind
// the current one may or may not be visited.
class PDatabaseListableIterator : public PDatabaseListener
{
public:
    // Registers with database; positioned before the first object. A null
    // database or a type without objects gives an empty iteration.
    TV_EXPORT PDatabaseListableIterator(PDatabase* database, const PElement* type);
    TV_EXPORT ~PDatabaseListableIterator() override;

    // The next object, or null at the end (also once the database is gone).
    TV_EXPORT PObject* next();
    PObject* getCurrent() const { return m_current; }

    void objectAdded(PObject*) override {}
    TV_EXPORT void objectRemoved(PObject* object) override;

private:
    const PDatabaseListableSentinelNode* m_start = nullptr; // the type's sentinel, null: empty
    PObject* m_current = nullptr;
    bool m_ended = false;
};

// Calls visit with every object of type (and its derived types) of
// database in database order, each cast to T; objects may come and go
// meanwhile, as for the iterator.
template <typename T, typename Visit>
void forEachListed(PDatabase* database, const PElement* type, Visit visit)
{
    PDatabaseListableIterator walk(database, type);
    while (PObject* object = walk.next())
        visit(static_cast<T*>(object));
}

// A unique name for a new object of a database, held for the helper's
// scope. The one-name constructor uses the base name as it is, '%' and all;
// only the constructor that is given arguments formats (the base is then a
// printf format, cut to 1023 characters). getText() is null when no name
// could be made.
class PDatabaseUniqueNameHelper
{
public:
    TV_EXPORT PDatabaseUniqueNameHelper(PDatabase* database, const char* baseName);
    template <typename First, typename... Rest>
    PDatabaseUniqueNameHelper(PDatabase* database, const char* format, First first, Rest... rest);
    TV_EXPORT ~PDatabaseUniqueNameHelper();

    PDatabaseUniqueNameHelper(const PDatabaseUniqueNameHelper&) = delete;
    PDatabaseUniqueNameHelper& operator=(const PDatabaseUniqueNameHelper&) = delete;

    const char* getText() const { return m_text; }
    operator const char*() const { return m_text; }

    // Room kept inside the helper; longer results take a heap block.
    static constexpr size_t c_inlineSize = 128;
    // Room for the formatted base name.
    static constexpr size_t c_formatSize = 1024;
    // Characters added to the base length for the decoration.
    static constexpr size_t c_decorationRoom = 32;

private:
    void make(PDatabase* database, const char* baseName);
    static int32_t format(char* buffer, size_t size, const char* format, ...);

    char* m_text = nullptr;
    char* m_heapBlock = nullptr; // engine heap, or null
    char m_inline[c_inlineSize];
};

template <typename First, typename... Rest>
PDatabaseUniqueNameHelper::PDatabaseUniqueNameHelper(PDatabase* database, const char* formatText, First first,
                                                     Rest... rest)
{
    char formatted[c_formatSize];
    if (formatText == nullptr || format(formatted, sizeof(formatted), formatText, first, rest...) < 0)
        return;
    make(database, formatted);
}

} // namespace PSSG
