/*
 * Checks the type registry on a small hand-built tree of types, then once more on the process-wide
 * registry with a real pooled class. The steps build on one another: registering records numbers
 * their attributes, the prime pass gives a type its prime and product for ancestry tests, and the
 * listable pass then sets the depth-first order whose positions serve as pool indices. Pools and
 * reservations use the sizes and growth values stored in the same records. Most tests build a
 * registry of their own, so they share no state; the last one changes the process-wide tables and
 * rebuilds them before it ends.
 */
#include "scenegraph/core/PSSGElement.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/core/PSSGObject.h"
#include "scenegraph/os/PSSGFreeList.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

using PSSG::PAttributeDefinition;
using PSSG::PElement;
using PSSG::PElementRegistry;
using PSSG::PFreeList;
using PSSG::PLastListedTypes;
using PSSG::PListableType;
using PSSG::PObject;
using PSSG::PResult;

namespace
{
// A pooled class of the process-wide registry, for the database forms.
class ElementTestPooled : public PObject
{
public:
    ElementTestPooled(PSSG::PDatabase* database, const char* name) : PObject(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    static PElement s_element;
};
// Its parent is PObject's record, which places the class among the listable types and so gives it
// a pool index. The object size starts at 0 and is set by the test that uses it, before the tables
// are built.
PElement ElementTestPooled::s_element("ELEMENTTESTPOOLED", &PObject::s_create<ElementTestPooled>, &PObject::s_element,
                                      nullptr, 0, 0);

// The order matters: the listable pass follows the primes here as in the local registries. The
// ASSERT macros need a void function and leave just this helper on failure, so a caller carries on
// and has to check what it depends on, as the database test does with m_poolIndex.
void initialiseProcessRegistry()
{
    ASSERT_EQ(PElement::initialisePrimes(), PSSG::PE_RESULT_NO_ERROR);
    ASSERT_EQ(PElement::initialiseListableTypes(), PSSG::PE_RESULT_NO_ERROR);
    ASSERT_EQ(PElement::initialiseAttributeIndexTable(), PSSG::PE_RESULT_NO_ERROR);
}

// A create function that takes its block the way the real ones do and hands
// back the object address without constructing anything.
PObject* createRawObject(PFreeList* pool, const PElement* type, PSSG::PDatabase*, const char*)
{
    // The size passed is the type's m_objectSize, so a test that changes this field changes the
    // block that is requested. The returned address lies c_objectHeaderSize bytes into the block,
    // behind the header from which getBlockPool later reads the owning pool.
    void* block = PSSG::PObjectDetail::allocateObjectBlock(pool, static_cast<size_t>(type->m_objectSize));
    return block != nullptr ? reinterpret_cast<PObject*>(static_cast<char*>(block) + PElement::c_objectHeaderSize)
                            : nullptr;
}

// Calls operator delete directly because createRawObject ran no constructor: a delete expression
// would call a virtual destructor through a vtable pointer that was never set.
void freeRawObject(PObject* object)
{
    // The deleting destructor's memory step: back to the pool in the header.
    PObject::operator delete(object);
}

// Plays the part of a failed allocation: the create function exists but yields null, which callers
// must report differently from a type that has no create function.
PObject* createNothing(PFreeList*, const PElement*, PSSG::PDatabase*, const char*) { return nullptr; }

// A small tree shaped like the real one: an unnamed root, the object type
// "XXX", nodes below it, a database type and a child element beside it.
struct SmallHierarchy
{
    // Registration writes attribute numbers into these slots through the pointers in the
    // definitions below. They start at -1, a value registration does not hand out, so an unwritten
    // slot shows up.
    int32_t idIndex = -1, nodeMaskIndex = -1, nicknameIndex = -1, nearPlaneIndex = -1, widthIndex = -1;
    int32_t scaleIndex = -1;
    // The definitions and records point at sibling members of this same object, so a copy of the
    // struct would still refer to the original's slots and records.
    PAttributeDefinition objectAttributes[1] = {{"id", &idIndex, PSSG::PE_ATTRIBUTE_KIND_STRING}};
    PAttributeDefinition nodeAttributes[2] = {{"nodeMask", &nodeMaskIndex, PSSG::PE_ATTRIBUTE_KIND_INT},
                                              {"nickname", &nicknameIndex, PSSG::PE_ATTRIBUTE_KIND_STRING}};
    PAttributeDefinition cameraAttributes[1] = {{"nearPlane", &nearPlaneIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT}};
    PAttributeDefinition textureAttributes[1] = {{"width", &widthIndex, PSSG::PE_ATTRIBUTE_KIND_INT}};
    PAttributeDefinition databaseAttributes[1] = {{"scale", &scaleIndex, PSSG::PE_ATTRIBUTE_KIND_FLOAT3}};

    // Without a name it counts as a type but not as a named one, hence 7 types and 6 names after
    // registerAll.
    PElement base{nullptr};
    PElement object{"XXX", nullptr, &base, objectAttributes, 1, 0};
    PElement node{"NODE", createRawObject, &object, nodeAttributes, 2, 0};
    PElement camera{"CAMERANODE", createRawObject, &node, cameraAttributes, 1, 0};
    PElement texture{"TEXTURE", createRawObject, &object, textureAttributes, 1, 0};
    // Hangs from base rather than from "XXX", which keeps it out of the listable order although it
    // shares an ancestor with the listed types.
    PElement database{"PSSGDATABASE", nullptr, &base, databaseAttributes, 1, 0};
    // Has no parent at all, so it is a second root: it is related to nothing but itself.
    PElement keys{"KEYS", nullptr, nullptr, nullptr, 0, 0};

    // Declared last: destroyed first, so it unlinks the records itself.
    PElementRegistry registry;

    // The order of this list is part of what the tests expect. Attribute numbers rise along it,
    // while the registry's linked list runs the other way, and that reversed order decides which
    // of two equally high types gets the smaller prime.
    void registerAll()
    {
        for (PElement* type : {&base, &object, &node, &camera, &texture, &database, &keys})
            registry.registerElement(*type);
    }
};

std::vector<const char*> listableNames(const PElementRegistry& registry)
{
    std::vector<const char*> names;
    for (int32_t i = 0; i < registry.getListableTypeCount(); ++i)
        names.push_back(registry.getListableType(i)->m_element->getName());
    return names;
}

// Every type is followed directly by all of its derived types, each one
// deeper than its nearest listed ancestor; indices match positions.
void expectDepthFirst(const PElementRegistry& registry)
{
    const int32_t n = registry.getListableTypeCount();
    for (int32_t i = 0; i < n; ++i)
    {
        const PListableType& entry = *registry.getListableType(i);
        EXPECT_EQ(entry.m_element->m_listableIndex, i);
        EXPECT_EQ(entry.m_element->m_poolIndex, i);
        // Moves end past the subtree of entry i, recognised by greater depth. For NODE at position
        // 1 with depth 1, CAMERANODE (depth 2) is taken in and TEXTURE (depth 1) stops the walk at
        // 3.
        int32_t end = i + 1;
        while (end < n && registry.getListableType(end)->m_depth > entry.m_depth)
        {
            EXPECT_TRUE(registry.getListableType(end)->m_element->isTypeOf(entry.m_element))
                << registry.getListableType(end)->m_element->getName() << " under " << entry.m_element->getName();
            ++end;
        }
        // Nothing behind the subtree may derive from this type, otherwise its descendants would
        // not form one unbroken range.
        for (int32_t j = end; j < n; ++j)
            EXPECT_FALSE(registry.getListableType(j)->m_element->isTypeOf(entry.m_element));
        // The nearest listed ancestor sits before i at one level less.
        for (const PElement* parent = entry.m_element->m_parent; parent != nullptr; parent = parent->m_parent)
        {
            // Unlisted parents are passed over. For "XXX" the walk reaches base, whose index is
            // -1, and ends without a comparison, since a listed root has no listed ancestor.
            if (parent->m_listableIndex >= 0)
            {
                EXPECT_EQ(entry.m_depth, registry.getListableType(parent->m_listableIndex)->m_depth + 1);
                break;
            }
        }
    }
}
} // namespace

TEST(PSSGElement, RegistrationAndLookupByName)
{
    SmallHierarchy h;
    h.registerAll();
    EXPECT_EQ(h.registry.getTypeCount(), 7);
    // One less than the type count because the unnamed base has nothing to be looked up by.
    EXPECT_EQ(h.registry.getNamedTypeCount(), 6);
    // Newest first.
    EXPECT_EQ(h.registry.getFirstType(), &h.keys);
    EXPECT_EQ(h.keys.m_next, &h.database);

    EXPECT_EQ(h.registry.tokeniseElement("CAMERANODE"), &h.camera);
    EXPECT_EQ(h.registry.tokeniseElement("XXX"), &h.object);
    EXPECT_EQ(h.registry.tokeniseElement("KEYS"), &h.keys);
    EXPECT_EQ(h.registry.tokeniseElement("cameranode"), nullptr); // case-sensitive; same hash
    // A prefix of a registered name is not enough; the whole text has to match.
    EXPECT_EQ(h.registry.tokeniseElement("CAMERA"), nullptr);
    EXPECT_EQ(h.registry.tokeniseElement(""), nullptr);
    EXPECT_EQ(h.registry.tokeniseElement(nullptr), nullptr);
    // A leading slash decides the result before the rest is looked at: "/CAMERANODE" gives the
    // shared end marker and not the camera record.
    for (const char* end : {"/", "/CAMERANODE", "//"})
        EXPECT_EQ(h.registry.tokeniseElement(end), &PElement::s_endOfElement) << end;
    // The static form searches the process-wide registry instead of h.registry, yet treats the
    // slash and null in the same way.
    EXPECT_EQ(PElement::tokeniseElement("/"), &PElement::s_endOfElement);
    EXPECT_EQ(PElement::tokeniseElement(nullptr), nullptr);

    // Linking a record again changes nothing, attribute indices included.
    const int32_t nodeMask = h.nodeMaskIndex;
    // The false result tells the caller that the record was already linked. Numbering its
    // attributes a second time would move nodeMaskIndex away from the number under which it was
    // first registered.
    EXPECT_FALSE(h.registry.registerElement(h.node));
    EXPECT_EQ(h.registry.getTypeCount(), 7);
    EXPECT_EQ(h.nodeMaskIndex, nodeMask);
    // Changes the record in place, so the count stays at 7 and the record keeps its registry.
    h.node.setPoolParameters(64, 100);
    EXPECT_EQ(h.registry.getTypeCount(), 7);
    EXPECT_EQ(h.node.getRegistry(), &h.registry);
    EXPECT_EQ(h.node.m_objectSize, 64);
    EXPECT_EQ(h.node.m_poolGrowth, 100);
}

TEST(PSSGElement, FirstRecordKeepsAName)
{
    SmallHierarchy h;
    h.registerAll();
    // Declared after h and therefore destroyed before it, while the registry it was linked to
    // still exists. The other extra records in these tests rely on the same order.
    PElement secondNode("NODE", createRawObject, &h.object, nullptr, 0, 0);
    EXPECT_TRUE(h.registry.registerElement(secondNode));
    EXPECT_EQ(h.registry.getTypeCount(), 8);
    // A duplicate name is accepted as a type, but lookup keeps returning the record that came
    // first, so names are not a unique key for types.
    EXPECT_EQ(h.registry.tokeniseElement("NODE"), &h.node);

    // Still a type of its own: it gets a prime and a listable index.
    ASSERT_EQ(h.registry.initialisePrimes(), PSSG::PE_RESULT_NO_ERROR);
    ASSERT_EQ(h.registry.initialiseListableTypes(PLastListedTypes{}), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_NE(secondNode.m_prime, 0u);
    EXPECT_TRUE(secondNode.isTypeOf(&h.object));
    // Type tests compare records, not names: both are called "NODE", yet they are siblings below
    // "XXX".
    EXPECT_FALSE(secondNode.isTypeOf(&h.node));
    EXPECT_GE(secondNode.m_listableIndex, 0);

    // A record that leaves its registry leaves the name index and the list.
    h.registry.unregisterElement(h.keys);
    EXPECT_EQ(h.registry.getTypeCount(), 7);
    EXPECT_EQ(h.registry.tokeniseElement("KEYS"), nullptr);
    EXPECT_EQ(h.keys.getRegistry(), nullptr);
    {
        // Leaves the registry through its destructor at the closing brace. Without that the name
        // index would keep a pointer to a dead stack object.
        PElement temporary("TEMPORARY", nullptr, nullptr, nullptr, 0, 0);
        h.registry.registerElement(temporary);
        EXPECT_EQ(h.registry.tokeniseElement("TEMPORARY"), &temporary);
    }
    EXPECT_EQ(h.registry.tokeniseElement("TEMPORARY"), nullptr);
    EXPECT_EQ(h.registry.getTypeCount(), 7);
    // The listable table held the leaving record: it is dropped.
    h.registry.unregisterElement(secondNode);
    // The whole table goes, not just the one entry, because positions double as pool indices. It
    // has to be built again before it is used.
    EXPECT_EQ(h.registry.getListableTypeCount(), 0);
}

// Small primes go to the types with many levels below them, since those primes are factors in many
// products; this keeps the products of deep types small.
TEST(PSSGElement, PrimesFollowHeightThenListOrder)
{
    SmallHierarchy h;
    h.registerAll();
    ASSERT_EQ(h.registry.initialisePrimes(), PSSG::PE_RESULT_NO_ERROR);

    // Heights: base 3, object 2, node 1, the rest 0 (taken in list order,
    // newest first).
    struct Case
    {
        const PElement& type;
        uint32_t prime;
        int64_t product;
    };
    // A product is the type's own prime times its parent's product. Camera has 17 * 5 * 3 * 2 =
    // 510, texture 13 * 3 * 2 = 78 and database 11 * 2 = 22. Keys has no parent, so its product is
    // its prime, 7.
    const Case cases[] = {
        {h.base, 2, 2},       {h.object, 3, 6},    {h.node, 5, 30},     {h.keys, 7, 7},
        {h.database, 11, 22}, {h.texture, 13, 78}, {h.camera, 17, 510},
    };
    for (const Case& c : cases)
    {
        // The base has a null name, which is replaced by a readable label for the trace.
        SCOPED_TRACE(c.type.getName() != nullptr ? c.type.getName() : "(base)");
        EXPECT_EQ(c.type.m_prime, c.prime);
        EXPECT_EQ(c.type.m_primeProduct, c.product);
    }
}

// Ancestry can be read from divisibility: camera's product 510 is a multiple of node's prime 5, so
// camera is a node, but not of texture's 13. The reverse fails as well, because node's product 30
// is no multiple of camera's 17.
TEST(PSSGElement, TypeTests)
{
    SmallHierarchy h;
    h.registerAll();
    // Before the primes only identity holds.
    EXPECT_TRUE(h.camera.isTypeOf(&h.camera));
    // Camera's parent link already leads to node at this point, so the answer shows that isTypeOf
    // does not walk the parents when primes are absent.
    EXPECT_FALSE(h.camera.isTypeOf(&h.node));
    ASSERT_EQ(h.registry.initialisePrimes(), PSSG::PE_RESULT_NO_ERROR);

    struct Case
    {
        const PElement& type;
        const PElement& other;
        bool expected;
    };
    // Covers a type against itself, ancestors at one to three levels, the reverse direction,
    // siblings and the separate root. Database against object matters because both share base's
    // factor 2 without being related to each other.
    const Case cases[] = {
        {h.camera, h.camera, true}, {h.camera, h.node, true},      {h.camera, h.object, true},
        {h.camera, h.base, true},   {h.object, h.base, true},      {h.base, h.object, false},
        {h.node, h.camera, false},  {h.texture, h.camera, false},  {h.camera, h.texture, false},
        {h.database, h.base, true}, {h.database, h.object, false}, {h.keys, h.keys, true},
        {h.keys, h.base, false},    {h.base, h.keys, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.type.isTypeOf(&c.other), c.expected) << c.type.getName() << " / " << c.other.getName();
    EXPECT_FALSE(h.camera.isTypeOf(nullptr));

    // A record registered after the primes has none: it tests as itself only.
    PElement late("LATE", nullptr, &h.object, nullptr, 0, 0);
    h.registry.registerElement(late);
    // Its parent link is set, but without a product there is nothing to test against object's
    // prime. Types added late need another prime pass before ancestry works for them.
    EXPECT_FALSE(late.isTypeOf(&h.object));
    // Here the missing prime is on the other side. It must give false and must not be used as a
    // divisor.
    EXPECT_FALSE(h.camera.isTypeOf(&late));
}

TEST(PSSGElement, PrimeFailuresLeaveNoProducts)
{
    // A parent that is not registered would multiply by a missing prime.
    {
        PElement unregisteredParent("PARENT", nullptr, nullptr, nullptr, 0, 0);
        PElement child("CHILD", nullptr, &unregisteredParent, nullptr, 0, 0);
        // Declared after the records so that it is destroyed first and unlinks the child while
        // that still exists.
        PElementRegistry registry;
        registry.registerElement(child);
        // The child stays at prime 0 and product 0 after the error, so isTypeOf falls back to
        // identity and does not work with a partial product.
        EXPECT_EQ(registry.initialisePrimes(), PSSG::PE_RESULT_UNINITIALIZED_DATA);
        EXPECT_EQ(child.m_prime, 0u);
        EXPECT_EQ(child.m_primeProduct, 0);
    }
    // A chain of n types gets the first n primes, root first: 15 levels fit
    // 63 bits (47# ~ 6.1e17), 16 do not (53# ~ 3.3e19).
    for (const int32_t depth : {15, 16})
    {
        SCOPED_TRACE(depth);
        std::vector<PElement*> chain;
        PElementRegistry registry;
        for (int32_t i = 0; i < depth; ++i)
        {
            // The previous element becomes the parent, which makes one straight line. The root
            // then has the greatest height and gets prime 2, and the last type gets the largest
            // prime and the product of the whole chain.
            chain.push_back(new PElement(i == 0 ? nullptr : chain.back()));
            registry.registerElement(*chain.back());
        }
        const PResult result = registry.initialisePrimes();
        if (depth == 15)
        {
            EXPECT_EQ(result, PSSG::PE_RESULT_NO_ERROR);
            EXPECT_EQ(chain.back()->m_prime, 47u);
            // The product of the first 15 primes, below the signed 64-bit limit of about 9.2e18.
            // One more level multiplies it by 53 and passes that limit.
            EXPECT_EQ(chain.back()->m_primeProduct, 614889782588491410);
            EXPECT_TRUE(chain.back()->isTypeOf(chain.front()));
        }
        else
        {
            EXPECT_EQ(result, PSSG::PE_RESULT_ARGUMENT_OUT_OF_RANGE);
            // Even the upper types, whose own products would fit, are reset to 0. A registry with
            // some usable products would answer type tests differently from one type to the next.
            for (const PElement* type : chain)
                EXPECT_EQ(type->m_primeProduct, 0);
            EXPECT_FALSE(chain.back()->isTypeOf(chain.front()));
        }
        // The chain owns its records. They are deleted while the registry is still alive, and the
        // count of 0 afterwards shows that each destructor unlinked its record.
        for (PElement* type : chain)
            delete type;
        EXPECT_EQ(registry.getTypeCount(), 0);
    }
}

// Depth is counted from "XXX" at 0, not from base. Camera comes directly after NODE at depth 2,
// and TEXTURE returns to depth 1 as NODE's sibling.
TEST(PSSGElement, ListableOrderIsDepthFirst)
{
    SmallHierarchy h;
    h.registerAll();
    ASSERT_EQ(h.registry.initialisePrimes(), PSSG::PE_RESULT_NO_ERROR);
    ASSERT_EQ(h.registry.initialiseListableTypes(PLastListedTypes{}), PSSG::PE_RESULT_NO_ERROR);

    const std::vector<const char*> names = listableNames(h.registry);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_STREQ(names[0], "XXX");
    EXPECT_STREQ(names[1], "NODE");
    EXPECT_STREQ(names[2], "CAMERANODE");
    EXPECT_STREQ(names[3], "TEXTURE");
    const int32_t depths[] = {0, 1, 2, 1};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(h.registry.getListableType(i)->m_depth, depths[i]);
    expectDepthFirst(h.registry);

    // Types outside "XXX" are not listable.
    for (const PElement* type : {&h.base, &h.database, &h.keys})
    {
        // Both indices are -1, the mark by which other code can tell that a type has no place in
        // the table and no pool slot.
        EXPECT_EQ(type->m_listableIndex, -1);
        EXPECT_EQ(type->m_poolIndex, -1);
    }
    EXPECT_STREQ(h.camera.m_poolName, "CAMERANODE");
    // Index 4 is one past the last of the four entries. It gives null, as a negative index does,
    // so the -1 of an unlisted type can be passed without reading outside the table.
    EXPECT_EQ(h.registry.getListableType(4), nullptr);
    EXPECT_EQ(h.registry.getListableType(-1), nullptr);

    h.registry.terminateListableTypes();
    EXPECT_EQ(h.registry.getListableTypeCount(), 0);
}

TEST(PSSGElement, LastListedTypesComeAfterTheirSiblings)
{
    SmallHierarchy h;
    // A direct child of "XXX" and so a sibling of NODE and TEXTURE, while light sits one level
    // deeper, below NODE.
    PElement sound("SOUNDITEM", createRawObject, &h.object, nullptr, 0, 0);
    PElement light("LIGHTNODE", createRawObject, &h.node, nullptr, 0, 0);
    // Registered early, a type would normally sort near the front of its
    // siblings.
    for (PElement* type : {&h.base, &h.object, &sound, &h.node, &light, &h.camera, &h.texture, &h.database, &h.keys})
        h.registry.registerElement(*type);
    ASSERT_EQ(h.registry.initialisePrimes(), PSSG::PE_RESULT_NO_ERROR);

    ASSERT_EQ(h.registry.initialiseListableTypes(PLastListedTypes{}), PSSG::PE_RESULT_NO_ERROR);
    // With an empty last list, "XXX" takes position 0 and NODE with its two children takes 1 to 3.
    // Sound follows at 4 and leaves 5 for TEXTURE.
    EXPECT_EQ(sound.m_listableIndex, 4);

    PLastListedTypes last{};
    EXPECT_TRUE(last.add(&sound));
    // A repeat reports success without using another slot: after sound, sound again and base,
    // m_count is 2.
    EXPECT_TRUE(last.add(&sound));  // once only
    EXPECT_TRUE(last.add(&h.base)); // not listable: ignored by the order
    EXPECT_FALSE(last.add(nullptr));
    EXPECT_EQ(last.m_count, 2);
    // The table may be built again over an existing one; positions, and with them the pool
    // indices, change to the new order.
    ASSERT_EQ(h.registry.initialiseListableTypes(last), PSSG::PE_RESULT_NO_ERROR);
    ASSERT_EQ(h.registry.getListableTypeCount(), 6);
    expectDepthFirst(h.registry);
    // Sound has changed places with TEXTURE. The list moves a type behind its siblings, not out of
    // its parent's range, so the depth stays 1.
    EXPECT_EQ(sound.m_listableIndex, 5);
    EXPECT_EQ(h.registry.getListableType(5)->m_depth, 1);
    EXPECT_EQ(h.base.m_listableIndex, -1);

    // A full list with repeats: each type is placed once.
    PLastListedTypes full{};
    // Writes the array directly because add would drop the repeats. The ten entries fill it, which
    // is why the next add is refused even for a type that is not in it yet.
    for (PElement* type : {&sound, &light, &sound, &h.camera, &light, &h.base, &sound, &light, &h.camera, &sound})
        full.m_types[full.m_count++] = type;
    EXPECT_FALSE(full.add(&h.keys));
    ASSERT_EQ(h.registry.initialiseListableTypes(full), PSSG::PE_RESULT_NO_ERROR);
    // Still the six types below and including "XXX": ten list entries add no duplicates, and base
    // in the list does not become listable.
    EXPECT_EQ(h.registry.getListableTypeCount(), 6);
    expectDepthFirst(h.registry);
}

// Numbers are given out at registration, but lookup by number needs the table that
// initialiseAttributeIndexTable builds later.
TEST(PSSGElement, AttributeIndicesCountFromOne)
{
    SmallHierarchy h;
    h.registerAll();
    // Registration order: "id" first; index 0 means "no attribute".
    EXPECT_EQ(h.idIndex, 1);
    EXPECT_EQ(h.nodeMaskIndex, 2);
    EXPECT_EQ(h.nicknameIndex, 3);
    EXPECT_EQ(h.nearPlaneIndex, 4);
    EXPECT_EQ(h.widthIndex, 5);
    EXPECT_EQ(h.scaleIndex, 6);
    EXPECT_EQ(h.registry.getAttributeCount(), 6);

    EXPECT_EQ(h.registry.getAttributeByIndex(1), nullptr); // no table yet
    ASSERT_EQ(h.registry.initialiseAttributeIndexTable(), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(h.registry.getAttributeByIndex(0), nullptr);
    EXPECT_EQ(h.registry.getAttributeByIndex(h.idIndex), &h.objectAttributes[0]);
    EXPECT_EQ(h.registry.getAttributeByIndex(h.nicknameIndex), &h.nodeAttributes[1]);
    EXPECT_EQ(h.registry.getAttributeByIndex(6), &h.databaseAttributes[0]);
    // Six attributes use the numbers 1 to 6, so 7 is the first one past the end; 0 and -1 give
    // null too.
    EXPECT_EQ(h.registry.getAttributeByIndex(7), nullptr);
    EXPECT_EQ(h.registry.getAttributeByIndex(-1), nullptr);
    EXPECT_TRUE(h.registry.getAttributeByIndex(h.nicknameIndex)->isTextKind());
    EXPECT_FALSE(h.registry.getAttributeByIndex(h.nodeMaskIndex)->isTextKind());

    // A record that leaves takes its definitions out of the table.
    h.registry.unregisterElement(h.texture);
    // Width's slot becomes empty. Without this the table would keep a pointer into a record that
    // may be destroyed next.
    EXPECT_EQ(h.registry.getAttributeByIndex(h.widthIndex), nullptr);
    h.registry.terminateAttributeIndexTable();
    EXPECT_EQ(h.registry.getAttributeByIndex(h.idIndex), nullptr);
}

TEST(PSSGElement, FindAttributeSearchesOwnThenAncestors)
{
    SmallHierarchy h;
    // A null index slot is allowed: the attribute can be found by name, but its number is written
    // nowhere. The array is declared before special because the record refers to it.
    PAttributeDefinition shadowing[] = {{"nickname", nullptr, PSSG::PE_ATTRIBUTE_KIND_INT}};
    PElement special("SPECIALNODE", nullptr, &h.node, shadowing, 1, 0);
    h.registerAll();
    h.registry.registerElement(special);

    EXPECT_EQ(h.camera.findAttribute("nearPlane"), &h.cameraAttributes[0]);
    EXPECT_EQ(h.camera.findAttribute("nickname"), &h.nodeAttributes[1]);
    EXPECT_EQ(h.camera.findAttribute("id"), &h.objectAttributes[0]);
    // The search begins at the type itself, so its own integer "nickname" hides the string one of
    // NODE.
    EXPECT_EQ(special.findAttribute("nickname"), &shadowing[0]);
    // The search goes upward only: a node does not see what its derived camera type adds.
    EXPECT_EQ(h.node.findAttribute("nearPlane"), nullptr);
    EXPECT_EQ(h.camera.findAttribute("ID"), nullptr);
    EXPECT_EQ(h.camera.findAttribute(nullptr), nullptr);
    EXPECT_EQ(PElement::findProperty(&h.camera, "id"), &h.objectAttributes[0]);
    EXPECT_EQ(PElement::findProperty(nullptr, "id"), nullptr);

    // The definition without an index slot still took a number.
    EXPECT_EQ(h.registry.getAttributeCount(), 7);

    // The same name as an ancestor's attribute fails the check.
    EXPECT_FALSE(h.registry.checkAttributes());
    // With the shadowing type gone the same check passes, which shows that its "nickname" was the
    // sole conflict.
    h.registry.unregisterElement(special);
    EXPECT_TRUE(h.registry.checkAttributes());
}

TEST(PSSGElement, PoolsAreMadeOnFirstUse)
{
    SmallHierarchy h;
    h.registerAll();
    // Different growth values make it visible which record was used: the pool below is made for
    // camera, but in node's slot.
    h.node.setPoolParameters(48, 7);
    h.camera.setPoolParameters(64, 3);

    PFreeList* pool = nullptr;
    // Growth comes from the type the slot belongs to.
    ASSERT_EQ(h.camera.getOrCreatePool(pool, &h.node), PSSG::PE_RESULT_NO_ERROR);
    ASSERT_NE(pool, nullptr);
    // Size comes from camera, 64 bytes plus the header, although growth comes from node. A pool
    // element has to hold the header in front of the object.
    EXPECT_EQ(pool->getElementSize(), 64 + PElement::c_objectHeaderSize);
    EXPECT_STREQ(pool->getTypeName(), "CAMERANODE");
    // Making the pool allocates no blocks; the first run appears with the first object.
    EXPECT_EQ(pool->getRunCount(), 0);

    PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
    PObject* object = h.camera.createObjectInPool(pool, nullptr, "camera", &result);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(result, PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(PObject::getBlockPool(object), pool);
    ASSERT_EQ(pool->getRunCount(), 1);
    // Seven is node's growth; three would mean that camera's own value had been taken.
    EXPECT_EQ(pool->getRuns()[0].m_count, 7);
    freeRawObject(object);
    EXPECT_EQ(pool->getInUseCount(), 0);
    // getOrCreatePool leaves the pool to the holder of the pointer, here the test. It is deleted
    // after its one object has gone back.
    delete pool;

    // Object size 0: no pool, and objects come from the heap with a null
    // header.
    pool = nullptr;
    ASSERT_EQ(h.texture.getOrCreatePool(pool, nullptr), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(pool, nullptr);
    h.texture.m_objectSize = 32; // what the create function asks the heap for
    object = h.texture.createObjectInPool(nullptr, nullptr, "texture", &result);
    ASSERT_NE(object, nullptr);
    // The null in the header tells operator delete to return the block to the heap, so the same
    // freeing call works for pooled and unpooled objects.
    EXPECT_EQ(PObject::getBlockPool(object), nullptr);
    freeRawObject(object);

    // No create function: 7; a create function that fails: 13.
    EXPECT_EQ(h.keys.createObjectInPool(nullptr, nullptr, "keys", &result), nullptr);
    EXPECT_EQ(result, PSSG::PE_RESULT_INSUFFICIENT_INFORMATION);
    // The abstract type is refused in the database form too, and a null database makes no
    // difference to the result here.
    EXPECT_EQ(h.object.createObject(nullptr, "object", &result), nullptr);
    EXPECT_EQ(result, PSSG::PE_RESULT_INSUFFICIENT_INFORMATION);
    PElement failing("FAILING", createNothing, &h.object, nullptr, 0, 0);
    EXPECT_EQ(failing.createObjectInPool(nullptr, nullptr, "failing", &result), nullptr);
    EXPECT_EQ(result, PSSG::PE_RESULT_OUT_OF_MEMORY);
    // The result pointer is optional; a caller that needs no reason for the failure may pass null.
    EXPECT_EQ(failing.createObjectInPool(nullptr, nullptr, "failing", nullptr), nullptr);
}

TEST(PSSGElement, ReservationChecksTheCountFromTheFile)
{
    SmallHierarchy h;
    h.registerAll();
    h.node.setPoolParameters(48, 20);

    PFreeList* pool = nullptr;
    ASSERT_EQ(h.node.reservePoolBlocks(pool, nullptr, 5), PSSG::PE_RESULT_NO_ERROR);
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->getRunCount(), 1);
    // A reservation makes one run of exactly the requested 5 blocks and does not round up to the
    // growth of 20.
    EXPECT_EQ(pool->getRuns()[0].m_count, 5);

    // Bad counts are refused before anything is allocated.
    struct Case
    {
        const char* name;
        int32_t count;
        PResult expected;
    };
    // Takes the values on either side of the accepted range and the extremes of the integer type.
    // Zero is valid but asks for nothing, so it adds no run and makes no pool.
    const Case cases[] = {
        {"negative", -1, PSSG::PE_RESULT_NEGATIVE_ARGUMENT},
        {"most negative", INT32_MIN, PSSG::PE_RESULT_NEGATIVE_ARGUMENT},
        {"above the count cap", PElement::c_maxReserveCount + 1, PSSG::PE_RESULT_ARGUMENT_OUT_OF_RANGE},
        {"largest", INT32_MAX, PSSG::PE_RESULT_ARGUMENT_OUT_OF_RANGE},
        {"zero", 0, PSSG::PE_RESULT_NO_ERROR},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(h.node.reservePoolBlocks(pool, nullptr, c.count), c.expected);
        EXPECT_EQ(pool->getRunCount(), 1);
        // Repeats the count with an empty slot: a refused request must not leave a new, empty pool
        // behind.
        PFreeList* fresh = nullptr;
        EXPECT_EQ(h.node.reservePoolBlocks(fresh, nullptr, c.count), c.expected);
        EXPECT_EQ(fresh, nullptr);
        // The database form checks the count before it looks at the database.
        if (c.count < 0)
        {
            // A null database together with a negative count must report the count, which proves
            // the order of the two checks.
            EXPECT_EQ(h.node.reservePool(nullptr, c.count), c.expected);
        }
    }

    // The byte cap binds for large objects below the count cap.
    h.camera.setPoolParameters(1 << 20, 20);
    // 300 objects of 1 << 20 bytes come to 314,572,800 bytes before headers. The number of objects
    // is acceptable, but the total size is not.
    PFreeList* large = nullptr;
    EXPECT_EQ(h.camera.reservePoolBlocks(large, nullptr, 300), PSSG::PE_RESULT_ARGUMENT_OUT_OF_RANGE);
    EXPECT_EQ(large, nullptr);

    // A type without object size keeps no pool, whatever the count.
    PFreeList* none = nullptr;
    EXPECT_EQ(h.texture.reservePoolBlocks(none, nullptr, 1000), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(none, nullptr);
    delete pool;
}

// Runs the whole path with a real class: register, set pool sizes, build the tables, then reserve
// and create through a database. The tables have to come after the registration, or the type would
// have no pool index.
TEST(PSSGElement, DatabasePoolsAreReservedAndUsed)
{
    ASSERT_EQ(PSSG::registerBuiltInElementTypes(), PSSG::PE_RESULT_NO_ERROR);
    PElement& type = ElementTestPooled::s_element;
    PElement::s_register(type);
    // The size must be that of the complete class, because s_create constructs the object in the
    // block. Growth of 5 differs from the 12 reserved below, so the two cannot be confused.
    type.setPoolParameters(static_cast<int32_t>(sizeof(ElementTestPooled)), 5);
    initialiseProcessRegistry();
    ASSERT_EQ(PSSG::PDatabase::initialise(), PSSG::PE_RESULT_NO_ERROR);
    ASSERT_EQ(PSSG::PDatabase::initialiseSentinelPool(), PSSG::PE_RESULT_NO_ERROR);
    // Stops the test if the type was not listed; -1 would be no valid sentinel index below.
    ASSERT_GE(type.m_poolIndex, 0);
    {
        // The inner scope ends the database and its pools while the type is still registered.
        PSSG::PDatabase database("elementTest", nullptr);
        ASSERT_EQ(type.reservePool(&database, 12), PSSG::PE_RESULT_NO_ERROR);
        // A database keeps its pools in sentinels, found by the type's pool index. The reservation
        // is what brought this one into being.
        PSSG::PDatabaseListableSentinelNode* sentinel = database.getListableSentinel(type.m_poolIndex);
        ASSERT_NE(sentinel, nullptr);
        PFreeList* pool = sentinel->m_pool;
        ASSERT_NE(pool, nullptr);
        ASSERT_EQ(pool->getRunCount(), 1);
        EXPECT_EQ(pool->getRuns()[0].m_count, 12);

        // Counts from a corrupt TYPEINFO: refused, the pool unchanged.
        EXPECT_EQ(type.reservePool(&database, -3), PSSG::PE_RESULT_NEGATIVE_ARGUMENT);
        EXPECT_EQ(type.reservePool(&database, INT32_MAX), PSSG::PE_RESULT_ARGUMENT_OUT_OF_RANGE);
        EXPECT_EQ(pool->getRunCount(), 1);

        // Objects come from the reserved run: no growth.
        PResult result = PSSG::PE_RESULT_UNKNOWN_ERROR;
        PObject* object = type.createObject(&database, "pooled", &result);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(result, PSSG::PE_RESULT_NO_ERROR);
        EXPECT_EQ(PObject::getBlockPool(object), pool);
        // One object fits into the 12 reserved blocks. A second run would mean that the
        // reservation had been passed over.
        EXPECT_EQ(pool->getRunCount(), 1);
        delete object;
        EXPECT_EQ(pool->getInUseCount(), 0);

        // Abstract type: 7 and no object.
        EXPECT_EQ(PSSG::PBase::s_element.createObject(&database, "abstract", &result), nullptr);
        EXPECT_EQ(result, PSSG::PE_RESULT_INSUFFICIENT_INFORMATION);
    }
    {
        // Level states ignore the counts.
        PSSG::PDatabase level("levels/town.kle", nullptr);
        // Success without effect: the call reports no error, yet the missing sentinel shows that
        // no pool was made.
        EXPECT_EQ(type.reservePool(&level, 12), PSSG::PE_RESULT_NO_ERROR);
        EXPECT_EQ(level.getListableSentinel(type.m_poolIndex), nullptr);
    }
    // Removing the type drops the listable table of the shared registry, so the tables are built
    // again for tests that run later in the same process.
    PSSG::PElementRegistry::s_get().unregisterElement(type);
    initialiseProcessRegistry();
}
