// PSSGObject.h
// PBase, the root of the scene-graph classes, and PObject, the base of
// everything a database holds: a name unique inside its database, a place in
// the database's per-type object list and a list of user-data links.
// Objects are made only through their element type's create function
// (PDatabase::createObject, then PDatabase::addObject): the 16 bytes in front
// of every object hold the pool its memory came from, and delete gives the
// block back there.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvIntrusiveRBTree.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace CommonCore
{
class tvReflectedTypeInfo;
}

namespace PSSG
{
class PDatabase;
class PElement;
class PFreeList;
class PLinkHandler;
class PObject;

// The root of the scene-graph classes (PObject and PDatabase derive from it).
// Memory of a PBase that is not a PObject comes from the engine heap.
class PBase
{
public:
    PBase() = default;
    PBase(const PBase&) = delete;
    PBase& operator=(const PBase&) = delete;

    // The class's element type; every class answers its own s_element.
    TV_EXPORT virtual const PElement* getElement() const;
    // True when the class's element type is the given type or derived from it
    // (valid once the element registry has given out its primes).
    TV_EXPORT virtual bool isTypeOf(const PElement* type) const;
    TV_EXPORT virtual ~PBase();

    TV_EXPORT static void* operator new(size_t size);
    TV_EXPORT static void operator delete(void* memory);
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // Abstract root type: no name, no parent.
    TV_EXPORT static PElement s_element;
};

// One key of a database's name index or reserved-name tree: the tree links,
// the 32-bit name hash (0 = not computed yet) and the name text, which the
// entry does not own. An entry whose links point at itself is in no tree.
struct PObjectHashEntry : public CommonCore::tvIntrusiveRBNode
{
    uint32_t m_hash = 0;
    const char* m_name = nullptr;

    // The key interface of tvCompareHashedKeys.
    uint32_t getHash() const { return m_hash; }
    const char* c_str() const { return m_name; }
    uint32_t getLength() const { return 0; }
};

// A link of a database's listable object list. The list holds the objects and
// the per-type sentinels; m_prevLink is the address of the field that points
// at this link. Both are null while the link is in no list.
struct PDatabaseListLink
{
    PDatabaseListLink* m_next = nullptr;
    PDatabaseListLink** m_prevLink = nullptr;
    bool m_isSentinel = false; // true only for the sentinels, never for objects

    bool isListed() const { return m_prevLink != nullptr; }
};

// One element of an object's user-data list. The slot holds the user-data
// object; it is null while the link is unresolved.
struct PUserDataListElement
{
    PUserDataListElement* m_next;
    PObject* m_object;
};

// Signature of an element type's create function: takes a block from pool
// (or the engine heap when pool is null), constructs the object and answers
// it; null when no memory can be had.
using PObjectCreateFunction = PObject* (*)(PFreeList* pool, const PElement* type, PDatabase* database,
                                           const char* name);

// The base of every object a database holds. An object belongs to the
// database given at construction for its whole life. Not locked: changes
// happen on the thread that holds the database's write lock or loads it.
class PObject : public PBase
{
public:
    // Longest name (without its terminating zero) kept inside the object; a
    // longer one goes to the object-name string heap.
    static constexpr size_t c_maxInlineNameLength = 47;
    // Size of the header in front of every object: the pool pointer, padded
    // to keep the object 16-byte aligned.
    static constexpr size_t c_blockHeaderSize = 16;

    // Sets the name with the uniqueness test: when database already holds an
    // object of that name (or name is null) the name stays null, and
    // PDatabase::createObject destroys the object. The object is not yet in
    // the database's indices.
    TV_EXPORT PObject(PDatabase* database, const char* name);
    // Drops the user data, takes the object out of its database and frees a
    // long name.
    TV_EXPORT ~PObject() override;

    TV_EXPORT const PElement* getElement() const override;
    TV_EXPORT bool isTypeOf(const PElement* type) const override;

    // The class record through which reflection reaches an object's most
    // derived reflected class, and that class's fixed type identifier. A
    // class without a reflected type of its own answers null and 0.
    TV_EXPORT virtual const CommonCore::tvReflectedTypeInfo* reflectedTypeInfo() const;
    // The reflected type "PObject": the base of the reflected types of the
    // scene-graph classes (no object has it as its own type).
    static constexpr uint32_t c_reflectedTypeId = 0x7B3A61C5u;
    TV_EXPORT virtual uint32_t getReflectedTypeId() const;
    // Whether the world editor's activation of an object added to a running
    // level handles objects of this class; the base: false.
    TV_EXPORT virtual bool isEditorActivated() const;

    // Releases every outgoing link (the base: the user-data links).
    TV_EXPORT virtual void removeAllUserData();
    // Runs once the object's links are resolved (after a database is read
    // and linked, after cloning). The base has nothing to do: 0.
    TV_EXPORT virtual PResult fixup();
    // Copies this object's data into clone, a new object of the same type
    // already in its database, setting every link through handler (which
    // may redirect it to a copy). Classes with data of their own call the
    // base first. The base copies the user-data links and the transient
    // flag: 13 when a user-data element cannot be had, else the first
    // non-zero result of the handler.
    TV_EXPORT virtual PResult cloneData(PObject* clone, PLinkHandler* handler);
    // A copy in target (null: this object's database) under a generated
    // name, its links made at once through the link resolver. Null with
    // *result (may be null) set when it fails.
    TV_EXPORT virtual PObject* clone(PDatabase* target, PResult* result);

    // ---- Cloning -----------------------------------------------------------
    // Makes a copy of this object in target (null: this object's database)
    // named name (null: a unique name made from this object's name), copies
    // the data with handler (null: the link resolver's handler) and tells the
    // handler of the copy. With the link resolver's handler the copy is fixed
    // up at once. The caller holds the write lock of target. Null with
    // *result (may be null) set: 5 for a type without a create function, 13
    // without memory, else the first failure of the copy (which is then
    // destroyed).
    TV_EXPORT PObject* cloneObject(PDatabase* target, PLinkHandler* handler, PResult* result, const char* name);

    // Without a pool: the engine heap with a null pool header, so that a
    // plainly allocated object is still deleted correctly.
    TV_EXPORT static void* operator new(size_t size);
    // Gives the block back to the pool named in the header, or to the heap.
    TV_EXPORT static void operator delete(void* memory);
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // The pool pointer stored in front of an object (null: engine heap).
    static PFreeList* getBlockPool(const PObject* object)
    {
        return *reinterpret_cast<PFreeList* const*>(reinterpret_cast<const char*>(object) - c_blockHeaderSize);
    }

    // The create function of class T (T(PDatabase*, const char*)): one block
    // of the pool when the pool's blocks are large enough for T, else one of
    // the engine heap; the pool pointer (or null) goes into the header.
    template <typename T>
    static PObject* s_create(PFreeList* pool, const PElement* type, PDatabase* database, const char* name);

    // ---- Names -----------------------------------------------------------
    // Null before a name is set.
    const char* getName() const { return m_hashEntry.m_name; }
    // Renames an object that may be in its database: 1 for null, 0 when the
    // name is already the object's, 18 when another object has it, 13 when a
    // long name cannot be stored (the object then stays out of the database),
    // else the result of PDatabase::addObject. Listeners hear of the rename
    // unless the old name was the loading placeholder.
    TV_EXPORT PResult setName(const char* name);
    // Stores a name without the uniqueness test, for an object in no name
    // index: 0, 1 for null, 13 when a long name cannot be stored, 5 when the
    // object is already in a name index.
    TV_EXPORT PResult setNameBeforeAdd(const char* name);
    // The address of the placeholder "objectBeingLoaded" that objects made by
    // a reader carry until their load names them. Compared by address.
    TV_EXPORT static const char* getObjectBeingLoadedName();
    // True when the name lives in the object's own buffer.
    bool hasInlineName() const { return m_hashEntry.m_name == m_nameBuffer; }

    PDatabase* getDatabase() const { return m_database; }
    PObject* getOwnerObject() const { return m_ownerObject; }
    void setOwnerObject(PObject* owner) { m_ownerObject = owner; }
    bool isTransient() const { return m_isTransient; }
    void setIsTransient(bool transient) { m_isTransient = transient; }
    // True while the object is in its database's name index.
    bool isInNameIndex() const { return m_hashEntry.isLinked(); }
    // True while the object is in its database's listable list.
    bool isListed() const { return m_listLink.isListed(); }

    // ---- User data -------------------------------------------------------
    // Appends a user-data link to object (null accepted: an unresolved
    // link). 13 when no list element can be had. A link into another
    // database is counted by the link resolver (13 when it cannot be: the
    // element then stays unresolved).
    TV_EXPORT PResult addUserData(PObject* object);
    // The same through a link handler, which decides what the link means
    // (the clone handler may defer it): the handler's result. The element
    // stays in the list whatever the result.
    TV_EXPORT PResult addUserData(PObject* object, PLinkHandler* handler);
    // The first user-data object, or null (also for an unresolved first link).
    TV_EXPORT PObject* getFirstUserData() const;
    // The object after the given one; null when it is not attached or last.
    TV_EXPORT PObject* getNextUserData(const PObject* object) const;
    // The first user-data object whose type is (derived from) type, or null.
    TV_EXPORT PObject* getUserData(const PElement* type) const;
    // Detaches the first link to object (released through the link resolver
    // when it crosses databases): 0, or 19 when none holds it.
    TV_EXPORT PResult removeUserData(const PObject* object);
    // Drops every element whose link is unresolved.
    TV_EXPORT void purgeEmptyUserData();

    // The process-wide pool of user-data elements ("PUserDataListElement",
    // growth 100); part of the scene-graph initialisation. Repeated calls do
    // nothing. 13 when the pool cannot be created.
    TV_EXPORT static PResult initialiseUserDataPool();
    TV_EXPORT static void terminateUserDataPool();

    // Adds baseSize and, for a named object, the name's length plus 1.
    TV_EXPORT void accumulateSize(size_t baseSize, size_t& total) const;

    // Element "XXX" with the attribute "id" (text).
    TV_EXPORT static PElement s_element;
    // Global index of the attribute "id", given out at registration.
    TV_EXPORT static int32_t s_idAttributeIndex;

private:
    friend class PDatabase;
    friend class PDatabaseListableIterator;

    // Stores name (copied, or the placeholder address kept as it is), testing
    // it against the database first when withTest is set.
    PResult storeName(const char* name, bool withTest);
    // Frees the name when it is a string-heap block.
    void freeName(const char* name) const;
    static PObject* fromHashEntry(PObjectHashEntry* entry);
    static PObject* fromListLink(PDatabaseListLink* link);

    PObjectHashEntry m_hashEntry; // key in the database's name index; holds the name
    PDatabaseListLink m_listLink; // place in the database's listable list
    PDatabase* m_database;        // owner; never changes
    PUserDataListElement* m_userData;
    PObject* m_ownerObject; // the object that destroys this one, or null
    char m_nameBuffer[c_maxInlineNameLength + 1];
    bool m_isTransient; // transient objects are not saved
};

// ---------------------------------------------------------------------------

namespace PObjectDetail
{
// A block of at least size bytes from pool (when its blocks are that large)
// or the engine heap, with the header written; null when neither has memory.
TV_EXPORT void* allocateObjectBlock(PFreeList* pool, size_t size);
} // namespace PObjectDetail

template <typename T>
PObject* PObject::s_create(PFreeList* pool, const PElement*, PDatabase* database, const char* name)
{
    void* block = PObjectDetail::allocateObjectBlock(pool, sizeof(T));
    if (block == nullptr)
        return nullptr;
    return ::new (static_cast<char*>(block) + c_blockHeaderSize) T(database, name);
}

} // namespace PSSG
