// PSSGElement.h
// Element types: one static PElement record per scene-graph class and per
// element name of the database files, held in a registry that maps file names
// to types, tests derivation by divisibility of prime products, maps global
// attribute indices to definitions and fixes the order of a database's
// per-type object lists. Registration is an explicit call
// (PElement::s_register) made in the catalogue's one fixed order, which
// decides the global attribute indices that files rely on: constructing a
// record registers nothing.
#pragma once

#include "common/commoncore/tvExport.h"
#include "common/commoncore/tvIntrusiveRBTree.h"
#include "scenegraph/core/PSSGPropertyDefinition.h"
#include "scenegraph/os/PSSGResult.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
class PElement;
class PElementRegistry;
class PFreeList;
class PObject;

// Signature of an element type's create function (also declared, identically,
// beside PObject): takes a block from pool (or the engine heap when pool is
// null), constructs the object and answers it; null when no memory can be had.
using PObjectCreateFunction = PObject* (*)(PFreeList* pool, const PElement* type, PDatabase* database,
                                           const char* name);

// The entry of a type in its registry's name index. The name is not copied:
// it is a literal of the program.
struct PElementNameEntry : public CommonCore::tvIntrusiveRBNode
{
    uint32_t m_hash = 0;
    const char* m_name = nullptr;
    PElement* m_element = nullptr; // the record that holds the entry
};

// One position of the listable order.
struct PListableType
{
    PElement* m_element;
    // Distance from the top of the type's subtree in the order: every type
    // is followed by its derived types, each one deeper than its nearest
    // listed ancestor. A database walks all objects of a type T as T's run
    // followed by the runs after it that are deeper than T.
    int32_t m_depth;
};

// Types (derived from "XXX") that the listable order puts after their
// siblings. Filled by the application before the scene-graph initialisation.
struct PLastListedTypes
{
    static constexpr int32_t c_capacity = 10;

    // False (nothing added) when the list is full or type is null; a type
    // already in the list is not added twice (true).
    TV_EXPORT bool add(PElement* type);
    void clear() { m_count = 0; }

    PElement* m_types[c_capacity];
    int32_t m_count;
};

// The record of one element type. Records are static objects of their class
// and are never copied; they take part in type tests only after
// PElement::s_register and PElement::initialisePrimes. The fields are public
// for the database code and the parsers; treat them as read-only.
class PElement
{
public:
    // A named type. attributes may be null (count 0); each definition
    // receives its global attribute index when the type is registered. Does
    // not register.
    TV_EXPORT PElement(const char* name, PObjectCreateFunction create, PElement* parent,
                       PAttributeDefinition* attributes, int32_t attributeCount, int32_t flags);
    // An abstract type: no name, no create function, no attributes.
    TV_EXPORT explicit PElement(PElement* parent);
    // Leaves the registry the record is in, if any.
    TV_EXPORT ~PElement();

    PElement(const PElement&) = delete;
    PElement& operator=(const PElement&) = delete;

    // ---- Registration (process-wide registry) ----------------------------
    // Links element into the process-wide registry and hands out its global
    // attribute indices, in array order. A record already registered is left
    // as it is (false); true when it was linked now. The first registration
    // links the end-of-element record ahead of everything else. Call from the
    // catalogue's ordered list only, never from static initialisation.
    TV_EXPORT static bool s_register(PElement& element);
    // Stores the object size (bytes of one object of the class) and the pool
    // growth; registers the record when it is not registered yet.
    TV_EXPORT void setPoolParameters(int32_t objectSize, int32_t poolGrowth);
    // The same in the form (type, size, growth).
    static void setPoolParameters(PElement* type, int32_t objectSize, int32_t poolGrowth)
    {
        type->setPoolParameters(objectSize, poolGrowth);
    }
    // The registry this record is linked into, or null.
    PElementRegistry* getRegistry() const { return m_registry; }
    bool isRegistered() const { return m_registry != nullptr; }

    // ---- Queries ---------------------------------------------------------
    // True when this type is other or derived from it. Needs the primes
    // (initialisePrimes); before that, or for a null other, it is true only
    // for the type itself. One division: no parent walk.
    TV_EXPORT bool isTypeOf(const PElement* other) const;
    bool isTypeOf(const PElement& other) const { return isTypeOf(&other); }
    // The type registered under exactly that name (the first one when a name
    // was registered twice); the end-of-element record for any name starting
    // with '/'; null for null or an unknown name.
    TV_EXPORT static PElement* tokeniseElement(const char* name);
    // The attribute definition of a global attribute index; null for 0 (no
    // attribute) and for an index outside 1..getAttributeCount() or not yet
    // in the table (initialiseAttributeIndexTable).
    TV_EXPORT static const PAttributeDefinition* getAttributeByIndex(int32_t index);
    // The first definition named name in this type's array, then in each
    // ancestor's; null for a null name or when none matches.
    TV_EXPORT const PAttributeDefinition* findAttribute(const char* name) const;
    // The same with the type as an argument; null for a null type.
    static const PAttributeDefinition* findProperty(const PElement* type, const char* name)
    {
        return type != nullptr ? type->findAttribute(name) : nullptr;
    }
    // Registered types that have a name (the end-of-element record included).
    TV_EXPORT static int32_t getNamedTypeCount();
    // Registered types.
    TV_EXPORT static int32_t getTypeCount();
    // Global attribute indices handed out so far. The counter starts at 0
    // and every definition takes its next value, so indices run 1..count and
    // 0 means "no attribute" (what the parser expects); the index table has
    // count + 1 entries, entry 0 null.
    TV_EXPORT static int32_t getAttributeCount();
    // Head of the process-wide registry list (most recently registered
    // first; walk with m_next); null when nothing is registered.
    TV_EXPORT static PElement* getFirstType();
    // Listable types after initialiseListableTypes (0 before and after
    // terminateListableTypes).
    TV_EXPORT static int32_t getListableTypeCount();
    // Position index of the listable order; null outside 0..count-1.
    TV_EXPORT static const PListableType* getListableType(int32_t index);
    // Validates attribute names: a name also used by another definition of
    // the same type or of an ancestor is reported on the debug print and
    // makes the answer false.
    TV_EXPORT static bool checkAttributes();

    // ---- Objects ---------------------------------------------------------
    // A new object of this type in database, not yet added to it; null with
    // the result set on failure: 7 for a type without create function, 13
    // when the create function fails. The object's block comes from the
    // type's pool in database (created on first use when the object size is
    // set), else from the engine heap. result may be null.
    TV_EXPORT PObject* createObject(PDatabase* database, const char* name, PResult* result = nullptr) const;
    // Pre-sizes the type's pool in database by count objects (a TYPEINFO
    // count read from a file). 0 and nothing done when the object size is 0,
    // count is 0, the type is not listable or the database is a level state
    // (".kle" in its name); 2 for a negative count; 3 when count objects
    // exceed c_maxReserveCount or c_maxReserveBytes (nothing allocated); 1
    // for a null database; 13 when memory is refused.
    TV_EXPORT PResult reservePool(PDatabase* database, int32_t count) const;

    // The pieces of createObject and reservePool that work on the pool slot
    // of a database's listable sentinel. pool is the slot (null until made);
    // growthType is the type the sentinel belongs to (its pool growth is
    // used; null: this type). Make the pool when it is missing and the object
    // size is positive: 0, or 13 when it cannot be made.
    TV_EXPORT PResult getOrCreatePool(PFreeList*& pool, const PElement* growthType) const;
    // The create function with pool (may be null): as createObject.
    TV_EXPORT PObject* createObjectInPool(PFreeList* pool, PDatabase* database, const char* name,
                                          PResult* result) const;
    // As reservePool, on the slot (no level-state test).
    TV_EXPORT PResult reservePoolBlocks(PFreeList*& pool, const PElement* growthType, int32_t count) const;

    // Largest reservation of one reservePool call: counts in files are
    // hints, and a corrupt one must not reach the heap's fatal out-of-memory
    // path. A million objects or 256 MiB is well above any real database.
    static constexpr int32_t c_maxReserveCount = 1 << 20;
    static constexpr int64_t c_maxReserveBytes = int64_t(256) << 20;
    // Bytes in front of every object naming its pool (see PObject).
    static constexpr int32_t c_objectHeaderSize = 16;
    // Pool growth of a type until setPoolParameters changes it.
    static constexpr int32_t c_defaultPoolGrowth = 20;

    // ---- Initialisation steps (process-wide registry) --------------------
    // Gives every registered type a distinct prime (deeper descendant chains
    // get smaller primes) and its prime product. 13 out of memory; 21 when a
    // parent is not registered or the parent chain loops; 3 when a prime
    // product does not fit 63 bits.
    TV_EXPORT static PResult initialisePrimes();
    static PResult assignPrimes() { return initialisePrimes(); }
    // Orders the types derived from "XXX" depth-first and sets their listable
    // and pool indices; the types of s_lastListedTypes come after their
    // siblings. Needs the primes. 13 out of memory.
    TV_EXPORT static PResult initialiseListableTypes();
    static PResult assignListableIndices() { return initialiseListableTypes(); }
    // Builds the table from global attribute index to definition. 13 out of
    // memory.
    TV_EXPORT static PResult initialiseAttributeIndexTable();
    static PResult buildPropertyTable() { return initialiseAttributeIndexTable(); }
    // Free the tables; the listable count becomes 0. Always 0.
    TV_EXPORT static PResult terminateListableTypes();
    TV_EXPORT static PResult terminateAttributeIndexTable();

    // Accessors.
    const char* getName() const { return m_nameEntry.m_name; }
    PElement* getParent() const { return m_parent; }
    PObjectCreateFunction getCreateFunction() const { return m_create; }
    int32_t getObjectSize() const { return m_objectSize; }
    int32_t getPoolGrowth() const { return m_poolGrowth; }
    const PAttributeDefinition* getAttributes() const { return m_attributes; }
    int32_t getAttributeCountOfType() const { return m_attributeCount; }
    int32_t getListableIndex() const { return m_listableIndex; }
    int32_t getPoolIndex() const { return m_poolIndex; }
    uint32_t getPrime() const { return m_prime; }
    int64_t getPrimeProduct() const { return m_primeProduct; }

    // The marker the tokeniser answers for an element end ("/"): no parent,
    // no create function, not listable.
    TV_EXPORT static PElement s_endOfElement;
    // Filled by the application before the scene-graph initialisation.
    TV_EXPORT static PLastListedTypes s_lastListedTypes;

    PElement* m_next;                   // next record of the registry list, null at the end
    PElement* m_parent;                 // base type, null for a root
    PObjectCreateFunction m_create;     // null for abstract types and child elements
    int32_t m_objectSize;               // 0 until setPoolParameters
    int32_t m_poolGrowth;               // objects per growth of a per-database pool
    PAttributeDefinition* m_attributes; // the class's static array, or null
    int32_t m_attributeCount;
    int32_t m_flags;               // stored unchanged
    int32_t m_listableIndex;       // position in the listable order, -1 when not listable
    int32_t m_poolIndex;           // database sentinel slot of the type's pool; -1 when none
    const char* m_poolName;        // name of the type's pools (the element name)
    uint32_t m_prime;              // own prime, 0 before initialisePrimes
    int64_t m_primeProduct;        // own prime times all ancestors' primes
    PElementNameEntry m_nameEntry; // name index entry; holds the name
    PElementRegistry* m_registry;  // the registry the record is linked into, or null
};

// A registry of element types. The process has one (PElement's static
// operations use it); tests build small ones of their own. A record is in at
// most one registry. Not thread-safe: built on one thread, then only read.
class PElementRegistry
{
public:
    TV_EXPORT PElementRegistry();
    // Unlinks every record still registered and frees the tables.
    TV_EXPORT ~PElementRegistry();

    PElementRegistry(const PElementRegistry&) = delete;
    PElementRegistry& operator=(const PElementRegistry&) = delete;

    // The process-wide registry, made on first use and never destroyed (type
    // records of other files outlive any static of this one).
    TV_EXPORT static PElementRegistry& s_get();

    // Links element at the head of the list and gives each of its attribute
    // definitions the next global index (1, 2, ...), written through m_index.
    // A record of this registry: nothing (false). A record of another
    // registry leaves that one first.
    TV_EXPORT bool registerElement(PElement& element);
    // Takes element out of the name index and the list. Its attribute
    // indices are not handed out again.
    TV_EXPORT void unregisterElement(PElement& element);

    TV_EXPORT PElement* tokeniseElement(const char* name) const;
    TV_EXPORT const PAttributeDefinition* getAttributeByIndex(int32_t index) const;
    TV_EXPORT int32_t getNamedTypeCount() const;
    int32_t getTypeCount() const { return m_count; }
    int32_t getAttributeCount() const { return m_attributeCounter; }
    PElement* getFirstType() const { return m_head; }
    int32_t getListableTypeCount() const { return m_listableCount; }
    const PListableType* getListableType(int32_t index) const
    {
        return index >= 0 && index < m_listableCount ? &m_listable[index] : nullptr;
    }
    TV_EXPORT bool checkAttributes() const;

    TV_EXPORT PResult initialisePrimes();
    // The object type is the type registered as "XXX"; without one no type is
    // listable.
    TV_EXPORT PResult initialiseListableTypes(const PLastListedTypes& lastListed);
    TV_EXPORT PResult initialiseAttributeIndexTable();
    TV_EXPORT void terminateListableTypes();
    TV_EXPORT void terminateAttributeIndexTable();

private:
    PElement* m_head = nullptr;
    int32_t m_count = 0;
    CommonCore::tvIntrusiveRBTree m_nameIndex; // by hash, then name bytes
    int32_t m_attributeCounter = 0;            // last global attribute index handed out
    // Index 0 is null ("no attribute"); indices 1..m_attributeTableSize-1.
    const PAttributeDefinition** m_attributeTable = nullptr;
    int32_t m_attributeTableSize = 0;
    PListableType* m_listable = nullptr;
    int32_t m_listableCount = 0;
};

} // namespace PSSG
