// PSSGElement.cpp
#include "scenegraph/core/PSSGElement.h"

#include "common/commoncore/tvHashedName.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/os/PSSGFreeList.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGPrimeTable.h"

#include <climits>
#include <cstring>
#include <new>

namespace PSSG
{
// Keeps the process-wide registry of scene graph types and creates objects from it. PElement
// records link themselves into PElementRegistry, which finds them by name through a tree and by
// walking a list with the newest record first. Type tests rest on primes: initialisePrimes gives
// each registered type a prime and the product of the primes on its parent chain, and isTypeOf
// tests divisibility. initialiseListableTypes needs those primes, so it must run after
// initialisePrimes; it orders the types depth-first and hands out the pool index that createObject
// and reservePool use to find a database's pool. Registering or removing types later leaves these
// derived values to be rebuilt by another initialisation.
static_assert(PElement::c_objectHeaderSize == PObject::c_blockHeaderSize, "one object header layout");

namespace
{
// The scene graph's debug print. Release builds of the engine print nothing;
// the texts are kept (and their arguments checked) so that a debugging build
// can route them to the debugger output here.
__attribute__((format(printf, 1, 2))) void debugPrint(const char* format, ...) { (void)format; }

// Orders name entries by hash, then by the name bytes (case-sensitive).
int32_t compareNameKey(uint32_t hash, const char* name, const CommonCore::tvIntrusiveRBNode* node)
{
    const auto* entry = static_cast<const PElementNameEntry*>(node);
    if (hash != entry->m_hash)
        return hash < entry->m_hash ? -1 : 1;
    // Reached only when the hashes are equal, so the name itself separates two names that collide;
    // 0 means the same name.
    const int order = std::strcmp(name, entry->m_name);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Parent steps from type up to ancestor; -1 when ancestor is not type's
// ancestor (or type itself, which gives 0).
int32_t parentDistance(const PElement* type, const PElement* ancestor)
{
    // For a chain root, child, grandchild, the distance from grandchild to root is 2. The parent
    // chain must end in null, or the walk would not stop for an ancestor that is not on it.
    int32_t steps = 0;
    for (const PElement* walk = type; walk != nullptr; walk = walk->m_parent, ++steps)
    {
        if (walk == ancestor)
            return steps;
    }
    return -1;
}

// Storage of the process-wide registry: constructed on first use and never
// destroyed, because the static type records of other files unlink
// themselves from it during static destruction, in any order.
alignas(PElementRegistry) unsigned char s_registryStorage[sizeof(PElementRegistry)];
} // namespace

// ---------------------------------------------------------------------------
// PLastListedTypes

bool PLastListedTypes::add(PElement* type)
{
    if (type == nullptr)
        return false;
    // The search comes before the capacity check, so a type that is already listed still answers
    // true when the list is full.
    for (int32_t i = 0; i < m_count; ++i)
    {
        if (m_types[i] == type)
            return true;
    }
    if (m_count >= c_capacity)
        return false;
    m_types[m_count++] = type;
    return true;
}

// ---------------------------------------------------------------------------
// PElement

PElement PElement::s_endOfElement("/", nullptr, nullptr, nullptr, 0, 0);
PLastListedTypes PElement::s_lastListedTypes = {};

// A new record belongs to no registry until s_register is called. A null attribute array or a
// negative count is stored as a count of 0, so the loops over m_attributes need no null check. The
// name and the attributes are kept as pointers and must outlive the record.
PElement::PElement(const char* name, PObjectCreateFunction create, PElement* parent, PAttributeDefinition* attributes,
                   int32_t attributeCount, int32_t flags)
    : m_next(nullptr), m_parent(parent), m_create(create), m_objectSize(0), m_poolGrowth(c_defaultPoolGrowth),
      m_attributes(attributes), m_attributeCount(attributes != nullptr && attributeCount > 0 ? attributeCount : 0),
      m_flags(flags), m_listableIndex(-1), m_poolIndex(-1), m_poolName(name), m_prime(0), m_primeProduct(0),
      m_registry(nullptr)
{
    m_nameEntry.m_name = name;
    // The back pointer lets tokeniseElement get from a tree node to its record.
    m_nameEntry.m_element = this;
}

// A record made this way has no name, so it is listed but cannot be found by tokeniseElement, and
// without a create function createObject refuses it.
PElement::PElement(PElement* parent) : PElement(nullptr, nullptr, parent, nullptr, 0, 0) {}

PElement::~PElement()
{
    // Leaving a destroyed record linked would give later list walks and name lookups a dangling
    // pointer.
    if (m_registry != nullptr)
        m_registry->unregisterElement(*this);
}

bool PElement::s_register(PElement& element)
{
    PElementRegistry& registry = PElementRegistry::s_get();
    // The end marker is registered ahead of the first other type. When the marker itself is passed
    // in, this step is skipped so that the call below registers it and reports true.
    if (s_endOfElement.m_registry == nullptr && &element != &s_endOfElement)
        registry.registerElement(s_endOfElement);
    return registry.registerElement(element);
}

// Also registers the record when it is in no registry yet. The size excludes the object header,
// which getOrCreatePool adds. Values are stored unchecked: a size of 0 or less means the type gets
// no pool, and a growth of 0 or less falls back to the default there.
void PElement::setPoolParameters(int32_t objectSize, int32_t poolGrowth)
{
    m_objectSize = objectSize;
    m_poolGrowth = poolGrowth;
    if (m_registry == nullptr)
        s_register(*this);
}

bool PElement::isTypeOf(const PElement* other) const
{
    if (other == this)
        return true;
    // Without primes a product of 0 would divide by everything.
    if (other == nullptr || other->m_prime == 0 || m_prime == 0)
        return false;
    // With a root of prime 2, a child of 3 and a grandchild of 5, the products are 2, 6 and 30. 30
    // % 3 is 0, so the grandchild is a child type; 6 % 5 is 1, so the child is not a grandchild
    // type. Before initialisePrimes has succeeded, a type matches only itself.
    return m_primeProduct % static_cast<int64_t>(other->m_prime) == 0;
}

PElement* PElement::tokeniseElement(const char* name) { return PElementRegistry::s_get().tokeniseElement(name); }

const PAttributeDefinition* PElement::getAttributeByIndex(int32_t index)
{
    return PElementRegistry::s_get().getAttributeByIndex(index);
}

const PAttributeDefinition* PElement::findAttribute(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // The type's own attributes are searched before its parents', so the nearest definition wins
    // when a name is repeated along the chain.
    for (const PElement* type = this; type != nullptr; type = type->m_parent)
    {
        for (int32_t i = 0; i < type->m_attributeCount; ++i)
        {
            const PAttributeDefinition& definition = type->m_attributes[i];
            if (definition.m_name != nullptr && std::strcmp(definition.m_name, name) == 0)
                return &definition;
        }
    }
    return nullptr;
}

int32_t PElement::getNamedTypeCount() { return PElementRegistry::s_get().getNamedTypeCount(); }
int32_t PElement::getTypeCount() { return PElementRegistry::s_get().getTypeCount(); }
int32_t PElement::getAttributeCount() { return PElementRegistry::s_get().getAttributeCount(); }
PElement* PElement::getFirstType() { return PElementRegistry::s_get().getFirstType(); }
int32_t PElement::getListableTypeCount() { return PElementRegistry::s_get().getListableTypeCount(); }

const PListableType* PElement::getListableType(int32_t index)
{
    return PElementRegistry::s_get().getListableType(index);
}

bool PElement::checkAttributes() { return PElementRegistry::s_get().checkAttributes(); }

PResult PElement::initialisePrimes() { return PElementRegistry::s_get().initialisePrimes(); }

PResult PElement::initialiseListableTypes()
{
    return PElementRegistry::s_get().initialiseListableTypes(s_lastListedTypes);
}

PResult PElement::initialiseAttributeIndexTable() { return PElementRegistry::s_get().initialiseAttributeIndexTable(); }

PResult PElement::terminateListableTypes()
{
    PElementRegistry::s_get().terminateListableTypes();
    return PE_RESULT_NO_ERROR;
}

PResult PElement::terminateAttributeIndexTable()
{
    PElementRegistry::s_get().terminateAttributeIndexTable();
    return PE_RESULT_NO_ERROR;
}

PObject* PElement::createObject(PDatabase* database, const char* name, PResult* result) const
{
    PFreeList* pool = nullptr;
    // The pool index is set by initialiseListableTypes and equals the type's position in the
    // listable order. Without one, or without a database, the pool stays null and is passed on
    // that way.
    if (m_create != nullptr && database != nullptr && m_poolIndex >= 0)
    {
        // A database made before the listable order was known has no slot
        // for the type: the object then comes from the engine heap.
        PDatabaseListableSentinelNode* sentinel = database->getOrCreateListableSentinel(m_poolIndex);
        if (sentinel != nullptr)
        {
            // The growth step is taken from the sentinel's type, while the block size is this
            // type's own. Success can still leave the pool null when the type has no object size.
            const PResult made = getOrCreatePool(sentinel->m_pool, sentinel->m_type);
            if (made != PE_RESULT_NO_ERROR)
            {
                if (result != nullptr)
                    *result = made;
                return nullptr;
            }
            pool = sentinel->m_pool;
        }
    }
    return createObjectInPool(pool, database, name, result);
}

PResult PElement::reservePool(PDatabase* database, int32_t count) const
{
    // A negative count is an error even for a type without a size, but a null database is an error
    // only when there is something to reserve.
    if (count < 0)
        return PE_RESULT_NEGATIVE_ARGUMENT;
    if (m_objectSize <= 0 || count == 0)
        return PE_RESULT_NO_ERROR;
    if (database == nullptr)
        return PE_RESULT_NULL_POINTER_ARGUMENT;
    // Level states are read object by object; their counts are not used.
    const char* databaseName = database->getName();
    // The text may stand anywhere in the name, not just at its end.
    if (databaseName != nullptr && std::strstr(databaseName, ".kle") != nullptr)
        return PE_RESULT_NO_ERROR;
    // The product is formed in 64 bits because two valid 32-bit factors can exceed 32 bits: 100000
    // blocks of 50000 bytes make 5000000000. The limits are tested before the sentinel is fetched,
    // so a refused count creates nothing in the database.
    const int64_t blockSize = static_cast<int64_t>(m_objectSize) + c_objectHeaderSize;
    if (count > c_maxReserveCount || static_cast<int64_t>(count) * blockSize > c_maxReserveBytes)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    if (m_poolIndex < 0)
        return PE_RESULT_NO_ERROR;
    PDatabaseListableSentinelNode* sentinel = database->getOrCreateListableSentinel(m_poolIndex);
    if (sentinel == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    return reservePoolBlocks(sentinel->m_pool, sentinel->m_type, count);
}

PResult PElement::getOrCreatePool(PFreeList*& pool, const PElement* growthType) const
{
    // An existing pool is kept as it is, whatever growth type is passed now. A type without a size
    // succeeds with the pool still null, so callers must not take success as proof of a pool.
    if (pool != nullptr || m_objectSize <= 0)
        return PE_RESULT_NO_ERROR;
    // Keeps the addition of the header size below from overflowing a 32-bit integer.
    if (m_objectSize > INT32_MAX - c_objectHeaderSize)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    int32_t growth = (growthType != nullptr ? growthType : this)->m_poolGrowth;
    if (growth <= 0)
        growth = c_defaultPoolGrowth;
    pool = new PFreeList(m_objectSize + c_objectHeaderSize, growth, m_poolName, 0);
    return pool != nullptr ? PE_RESULT_NO_ERROR : PE_RESULT_OUT_OF_MEMORY;
}

PObject* PElement::createObjectInPool(PFreeList* pool, PDatabase* database, const char* name, PResult* result) const
{
    // The result pointer is optional; a null return alone tells the caller that nothing was made.
    if (m_create == nullptr)
    {
        if (result != nullptr)
            *result = PE_RESULT_INSUFFICIENT_INFORMATION;
        return nullptr;
    }
    PObject* object = m_create(pool, this, database, name);
    if (result != nullptr)
        *result = object != nullptr ? PE_RESULT_NO_ERROR : PE_RESULT_OUT_OF_MEMORY;
    return object;
}

PResult PElement::reservePoolBlocks(PFreeList*& pool, const PElement* growthType, int32_t count) const
{
    // The count comes from a file: check it before it can size an allocation.
    if (count < 0)
        return PE_RESULT_NEGATIVE_ARGUMENT;
    if (m_objectSize <= 0 || count == 0)
        return PE_RESULT_NO_ERROR;
    const int64_t blockSize = static_cast<int64_t>(m_objectSize) + c_objectHeaderSize;
    if (count > c_maxReserveCount || static_cast<int64_t>(count) * blockSize > c_maxReserveBytes)
        return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
    // The object size is known to be positive here, so success means the pool is not null. A pool
    // made by this call stays in place even if the block allocation after it fails.
    const PResult result = getOrCreatePool(pool, growthType);
    if (result != PE_RESULT_NO_ERROR)
        return result;
    return pool->allocateBlock(count) ? PE_RESULT_NO_ERROR : PE_RESULT_OUT_OF_MEMORY;
}

// ---------------------------------------------------------------------------
// PElementRegistry

PElementRegistry::PElementRegistry() = default;

PElementRegistry::~PElementRegistry()
{
    // Each pass unlinks the head, so the loop ends with an empty list, and records that outlive
    // the registry no longer point at it.
    while (m_head != nullptr)
        unregisterElement(*m_head);
    terminateListableTypes();
    terminateAttributeIndexTable();
}

PElementRegistry& PElementRegistry::s_get()
{
    // The function-local static makes the placement construction run once, even when several
    // threads make the first call.
    static PElementRegistry* const registry = new (s_registryStorage) PElementRegistry();
    return *registry;
}

bool PElementRegistry::registerElement(PElement& element)
{
    // A record is in one registry at most: registering it again here changes nothing and answers
    // false, while one held by another registry is moved.
    if (element.m_registry == this)
        return false;
    if (element.m_registry != nullptr)
        element.m_registry->unregisterElement(element);

    // The first record registered under a name keeps it: a refused insert
    // leaves the later record out of the name index.
    const char* name = element.m_nameEntry.m_name;
    if (name != nullptr)
    {
        const uint32_t hash = CommonCore::tvNameHash(name);
        element.m_nameEntry.m_hash = hash;
        m_nameIndex.insert(&element.m_nameEntry, [hash, name](const CommonCore::tvIntrusiveRBNode* node)
                           { return compareNameKey(hash, name, node); });
    }

    // New records go to the front, so list walks see the latest registration first. That order
    // also decides which of two types of equal height gets the smaller prime.
    element.m_next = m_head;
    m_head = &element;
    ++m_count;
    element.m_registry = this;

    for (int32_t i = 0; i < element.m_attributeCount; ++i)
    {
        // The counter advances for definitions without an index variable too, which leaves their
        // table slots null. Unregistering does not lower it, so a record registered again gets new
        // numbers instead of reusing ones that other definitions may hold.
        ++m_attributeCounter;
        if (element.m_attributes[i].m_index != nullptr)
            *element.m_attributes[i].m_index = m_attributeCounter;
    }
    return true;
}

void PElementRegistry::unregisterElement(PElement& element)
{
    if (element.m_registry != this)
        return;
    // Unnamed records and those refused as duplicates were never put in the tree, so there is
    // nothing to erase for them.
    if (element.m_nameEntry.isLinked())
        m_nameIndex.erase(&element.m_nameEntry);
    // Walking the links instead of the records lets the head be removed in the same way as a
    // record in the middle.
    for (PElement** link = &m_head; *link != nullptr; link = &(*link)->m_next)
    {
        if (*link == &element)
        {
            *link = element.m_next;
            --m_count;
            break;
        }
    }
    element.m_next = nullptr;
    element.m_registry = nullptr;
    // The tables may point at the record: they are rebuilt by the next
    // initialisation; until then they must not hand it out.
    bool listed = false;
    // One listed record is enough to drop the whole listable table, since removing a single entry
    // would shift the positions the other types hold as indices.
    for (int32_t i = 0; i < m_listableCount; ++i)
        listed = listed || m_listable[i].m_element == &element;
    if (listed)
        terminateListableTypes();
    // Only the record's own slots are cleared, so the other attributes keep their numbers. The
    // pointer comparison protects a slot that a different definition has taken through a shared
    // index variable.
    for (int32_t i = 0; i < element.m_attributeCount && m_attributeTable != nullptr; ++i)
    {
        const PAttributeDefinition& definition = element.m_attributes[i];
        if (definition.m_index != nullptr && *definition.m_index > 0 && *definition.m_index < m_attributeTableSize &&
            m_attributeTable[*definition.m_index] == &definition)
            m_attributeTable[*definition.m_index] = nullptr;
    }
}

PElement* PElementRegistry::tokeniseElement(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // Only the first character is tested, so a name such as "/NODE" gives the end marker without a
    // lookup.
    if (name[0] == '/')
        return &PElement::s_endOfElement;
    const uint32_t hash = CommonCore::tvNameHash(name);
    CommonCore::tvIntrusiveRBNode* node = m_nameIndex.find([hash, name](const CommonCore::tvIntrusiveRBNode* other)
                                                           { return compareNameKey(hash, name, other); });
    if (node == nullptr)
        return nullptr;
    return static_cast<PElementNameEntry*>(node)->m_element;
}

const PAttributeDefinition* PElementRegistry::getAttributeByIndex(int32_t index) const
{
    // Index 0 is never a valid attribute. Without a table the size is 0, so every index is
    // refused; a valid index may still give null for an empty slot.
    if (index <= 0 || index >= m_attributeTableSize)
        return nullptr;
    return m_attributeTable[index];
}

int32_t PElementRegistry::getNamedTypeCount() const
{
    int32_t count = 0;
    for (const PElement* type = m_head; type != nullptr; type = type->m_next)
    {
        // Records refused by the name index for a duplicate name are counted too, as they are
        // still in the list.
        if (type->getName() != nullptr)
            ++count;
    }
    return count;
}

bool PElementRegistry::checkAttributes() const
{
    bool valid = true;
    for (const PElement* type = m_head; type != nullptr; type = type->m_next)
    {
        for (int32_t i = 0; i < type->m_attributeCount; ++i)
        {
            const PAttributeDefinition& definition = type->m_attributes[i];
            if (definition.m_name == nullptr)
                continue;
            // The walk starts at the type itself, so a name used twice within one type is also
            // caught. It goes on after a match, so that one call reports every clash.
            for (const PElement* other = type; other != nullptr; other = other->m_parent)
            {
                for (int32_t j = 0; j < other->m_attributeCount; ++j)
                {
                    const PAttributeDefinition& otherDefinition = other->m_attributes[j];
                    if (&otherDefinition == &definition || otherDefinition.m_name == nullptr)
                        continue;
                    if (std::strcmp(definition.m_name, otherDefinition.m_name) == 0)
                    {
                        debugPrint("Attribute %s:%s matches base class %s:%s\n", type->getName(), definition.m_name,
                                   other->getName(), otherDefinition.m_name);
                        valid = false;
                    }
                }
            }
        }
    }
    return valid;
}

PResult PElementRegistry::initialisePrimes()
{
    PPrimeTable primes;
    // One prime per registered type is enough, because the assignment below gives each type
    // exactly one.
    const PResult filled = primes.fill(static_cast<uint32_t>(m_count));
    if (filled != PE_RESULT_NO_ERROR)
        return filled;

    auto resetAll = [this]()
    {
        for (PElement* type = m_head; type != nullptr; type = type->m_next)
        {
            type->m_prime = 0;
            type->m_primeProduct = 0;
        }
    };
    resetAll();

    // Heights, held in m_primeProduct until the products are computed: the
    // longest parent chain from any registered type up to each type.
    int64_t greatestHeight = 0;
    for (PElement* type = m_head; type != nullptr; type = type->m_next)
    {
        // For a chain A, B, C with A as root, the walk from C gives C height 0, B height 1 and A
        // height 2. It ends with steps at 3, hence the subtraction of 1 below. A type with several
        // descendants keeps the largest value.
        int64_t steps = 0;
        for (PElement* ancestor = type; ancestor != nullptr; ancestor = ancestor->m_parent, ++steps)
        {
            // An unregistered ancestor would have no prime (a product of 0
            // divides by everything); a chain longer than the registry loops.
            if (ancestor->m_registry != this || steps > m_count)
            {
                resetAll();
                return PE_RESULT_UNINITIALIZED_DATA;
            }
            if (steps > ancestor->m_primeProduct)
                ancestor->m_primeProduct = steps;
        }
        if (steps - 1 > greatestHeight)
            greatestHeight = steps - 1;
    }

    // Greatest height first: the roots of deep trees get the smallest primes,
    // which keeps the products of the deepest chains small.
    uint32_t next = 0;
    // In the chain A, B, C the heights 2, 1 and 0 give the primes 2, 3 and 5 in that order, when
    // no other types are registered.
    for (int64_t height = greatestHeight; height >= 0; --height)
    {
        for (PElement* type = m_head; type != nullptr; type = type->m_next)
        {
            if (type->m_primeProduct == height)
                type->m_prime = primes[next++];
        }
    }

    for (PElement* type = m_head; type != nullptr; type = type->m_next)
        type->m_primeProduct = 0;
    for (PElement* type = m_head; type != nullptr; type = type->m_next)
    {
        // The product is built from the primes of the whole chain and not from the parent's
        // product, so a child may come before its parent in the list.
        int64_t product = type->m_prime;
        for (const PElement* ancestor = type->m_parent; ancestor != nullptr; ancestor = ancestor->m_parent)
        {
            // A wrapped product would make type tests answer at random.
            if (__builtin_mul_overflow(product, static_cast<int64_t>(ancestor->m_prime), &product))
            {
                // Clearing all types avoids a state in which some have products and others do not;
                // isTypeOf then matches identical types only.
                resetAll();
                return PE_RESULT_ARGUMENT_OUT_OF_RANGE;
            }
        }
        type->m_primeProduct = product;
    }
    return PE_RESULT_NO_ERROR;
}

PResult PElementRegistry::initialiseListableTypes(const PLastListedTypes& lastListed)
{
    // The old table goes first, so a failed allocation leaves no table at all, not an outdated
    // one.
    terminateListableTypes();
    PKeptMemoryScope kept("the registry's listable types live until the scene graph is terminated");

    const PElement* objectType = tokeniseElement("XXX");
    // Without primes no type passes this test, so the function succeeds with an empty table.
    auto isListable = [objectType](const PElement* type)
    { return objectType != nullptr && objectType->m_prime != 0 && type->m_prime != 0 && type->isTypeOf(objectType); };
    // Entries of the last-listed list count only when they are listable
    // types of this registry, once each.
    PElement* lastTypes[PLastListedTypes::c_capacity];
    int32_t lastCount = 0;
    for (int32_t i = 0; i < lastListed.m_count && i < PLastListedTypes::c_capacity; ++i)
    {
        PElement* type = lastListed.m_types[i];
        bool usable = type != nullptr && type->m_registry == this && isListable(type);
        // A repeated entry would be written twice below, while the table has room for each
        // listable type just once.
        for (int32_t j = 0; j < lastCount && usable; ++j)
            usable = lastTypes[j] != type;
        if (usable)
            lastTypes[lastCount++] = type;
    }
    auto isLastListed = [&lastTypes, lastCount](const PElement* type)
    {
        for (int32_t i = 0; i < lastCount; ++i)
        {
            if (lastTypes[i] == type)
                return true;
        }
        return false;
    };

    int32_t n = 0;
    for (const PElement* type = m_head; type != nullptr; type = type->m_next)
    {
        if (isListable(type))
            ++n;
    }

    PListableType* table = nullptr;
    if (n > 0)
    {
        // The size fits exactly: the first fill loop writes the listable types that are not
        // last-listed, and the second writes the rest.
        table = static_cast<PListableType*>(PMalloc(static_cast<size_t>(n) * sizeof(PListableType)));
        if (table == nullptr)
            return PE_RESULT_OUT_OF_MEMORY;
        int32_t filled = 0;
        for (PElement* type = m_head; type != nullptr; type = type->m_next)
        {
            if (isListable(type) && !isLastListed(type))
                table[filled++] = PListableType{type, 0};
        }
        for (int32_t i = 0; i < lastCount; ++i)
            table[filled++] = PListableType{lastTypes[i], 0};

        // Depth-first: position k takes the closest descendant of the latest
        // placed type that still has one; ties go to the earlier table entry,
        // which is why the last-listed types end up after their siblings.
        for (int32_t k = 0; k < n; ++k)
        {
            // Take O with children B and A, and C under A, in table order C, B, A, O. No anchor
            // exists for position 0, so O, the only one without an ancestor, is placed. B and A
            // are both 1 step from O and B comes first. B has no descendants, so the anchor moves
            // back to O, which gives A, and C follows A. The result is O, B, A, C with depths 0,
            // 1, 1, 2.
            int32_t chosen = -1;
            int32_t anchor = k - 1;
            for (; anchor >= 0; --anchor)
            {
                int32_t bestDistance = INT32_MAX;
                for (int32_t j = k; j < n; ++j)
                {
                    if (!table[j].m_element->isTypeOf(table[anchor].m_element))
                        continue;
                    const int32_t distance = parentDistance(table[j].m_element, table[anchor].m_element);
                    // A distance of 0 or -1 is no real descendant, and the strict comparison keeps
                    // the earlier entry on a tie.
                    if (distance > 0 && distance < bestDistance)
                    {
                        bestDistance = distance;
                        chosen = j;
                    }
                }
                if (chosen >= 0)
                    break;
            }
            if (anchor < 0)
            {
                // No placed type has a descendant left, so a new tree starts: the first remaining
                // type without an ancestor among the remaining ones is taken.
                for (int32_t b = k; b < n && chosen < 0; ++b)
                {
                    bool hasAncestor = false;
                    for (int32_t j = k; j < n && !hasAncestor; ++j)
                        hasAncestor = j != b && table[b].m_element->isTypeOf(table[j].m_element);
                    if (!hasAncestor)
                        chosen = b;
                }
                // Makes sure the swap below always has a valid position.
                if (chosen < 0)
                    chosen = k;
            }
            // Entries before k are placed and final, and those from k on are still waiting; the
            // swap keeps that split without a second buffer.
            const PListableType swapped = table[chosen];
            table[chosen] = table[k];
            table[k] = swapped;
            table[k].m_depth = anchor >= 0 ? table[anchor].m_depth + 1 : 0;
        }
    }

    // Every type is reset first, so one that was listable in an earlier run does not keep an old
    // index.
    for (PElement* type = m_head; type != nullptr; type = type->m_next)
    {
        type->m_listableIndex = -1;
        type->m_poolIndex = -1;
    }
    for (int32_t m = 0; m < n; ++m)
    {
        PElement* type = table[m].m_element;
        type->m_listableIndex = m;
        // Pool index and listable index are the same number, which is the one createObject passes
        // to the database to find its sentinel.
        type->m_poolIndex = m;
        type->m_poolName = type->getName();
    }
    // The registry takes ownership only once the table is complete, and terminateListableTypes
    // frees it.
    m_listable = table;
    m_listableCount = n;
    return PE_RESULT_NO_ERROR;
}

PResult PElementRegistry::initialiseAttributeIndexTable()
{
    terminateAttributeIndexTable();
    PKeptMemoryScope kept("the registry's attribute table lives until the scene graph is terminated");
    // Attribute numbers are used directly as positions, so the highest number needs one slot more
    // than the counter's value.
    const int32_t size = m_attributeCounter + 1;
    auto* table = static_cast<const PAttributeDefinition**>(PMalloc(static_cast<size_t>(size) * sizeof(void*)));
    if (table == nullptr)
        return PE_RESULT_OUT_OF_MEMORY;
    // Numbers whose record has been removed, or that were never stored, must read as null instead
    // of leftover memory.
    for (int32_t i = 0; i < size; ++i)
        table[i] = nullptr;
    for (const PElement* type = m_head; type != nullptr; type = type->m_next)
    {
        for (int32_t i = 0; i < type->m_attributeCount; ++i)
        {
            const PAttributeDefinition& definition = type->m_attributes[i];
            // When definitions share an index variable, the one met last in the walk takes the
            // slot.
            if (definition.m_index != nullptr && *definition.m_index > 0 && *definition.m_index < size)
                table[*definition.m_index] = &definition;
        }
    }
    m_attributeTable = table;
    m_attributeTableSize = size;
    return PE_RESULT_NO_ERROR;
}

void PElementRegistry::terminateListableTypes()
{
    PFree(m_listable);
    // Clearing the pointer and count lets this run again, as the initialisation and the destructor
    // both call it without checking for a table.
    m_listable = nullptr;
    m_listableCount = 0;
}

void PElementRegistry::terminateAttributeIndexTable()
{
    PFree(m_attributeTable);
    m_attributeTable = nullptr;
    // The size of 0 is what makes getAttributeByIndex refuse every index until the table is built
    // again.
    m_attributeTableSize = 0;
}

} // namespace PSSG
