/*
 * Follows database objects through creation, placement in a pool or on the heap, naming, renaming
 * and user data links. The suite registers its own object types, builds the type tables from them
 * and then sets up the process-wide pools; tear-down goes the opposite way. Each test works on a
 * fresh database, and objects that a test leaves behind go with it. Most tests create objects
 * through make(), which both creates and adds, while those about loading or refusals call the two
 * steps themselves.
 */
#include "scenegraph/core/PSSGObject.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/os/PSSGFreeList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace PSSG;

namespace
{
// A pooled object class and a class without object size (heap blocks).
class ObjTestPooled : public PObject
{
public:
    ObjTestPooled(PDatabase* database, const char* name) : PObject(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    static PElement s_element;
    // Adds 48 bytes to the base class, so the pool's block size has to come from this class and
    // not from PObject.
    int64_t m_payload[6] = {};
};
// The name is what tokeniseElement finds, the create function is what createObject needs to build
// an instance, and the parent element gives isTypeOf its chain.
PElement ObjTestPooled::s_element("OBJTESTPOOLED", &PObject::s_create<ObjTestPooled>, &PObject::s_element, nullptr, 0,
                                  0);

class ObjTestHeap : public PObject
{
public:
    ObjTestHeap(PDatabase* database, const char* name) : PObject(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    static PElement s_element;
};
PElement ObjTestHeap::s_element("OBJTESTHEAP", &PObject::s_create<ObjTestHeap>, &PObject::s_element, nullptr, 0, 0);

// An object type without create function.
PElement s_objTestAbstract(&PObject::s_element);

// Builds the tables derived from the registered types. It has to run after each change to the set
// of types: once when the test types have been added, and again when they have been taken out.
void initialiseRegistry()
{
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialisePrimes());
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseListableTypes());
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseAttributeIndexTable());
}

// Records what a database tells its listeners.
class RecordingListener : public PDatabaseListener
{
public:
    void objectAdded(PObject* object) override { m_events.push_back(std::string("added ") + object->getName()); }
    void objectRemoved(PObject* object) override
    {
        // Adding a null character pointer to a std::string is undefined, so an object without a
        // name is recorded as a question mark.
        m_events.push_back(std::string("removed ") + (object->getName() ? object->getName() : "?"));
    }
    // The object already carries its new name here, which is why the old one comes as an argument.
    void objectRenamed(PObject* object, const char* oldName) override
    {
        m_events.push_back(std::string("renamed ") + oldName + " " + object->getName());
    }
    // Kept in the order of the calls; the tests compare the whole vector, so a missing, extra or
    // swapped event fails them.
    std::vector<std::string> m_events;
};

class PSSGObjectTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, registerBuiltInElementTypes());
        // The test types are registered before the tables are built, so that the tables include
        // them.
        PElement::s_register(ObjTestPooled::s_element);
        PElement::s_register(ObjTestHeap::s_element);
        PElement::s_register(s_objTestAbstract);
        // Growth 4, so that a few objects already need a second run.
        ObjTestPooled::s_element.setPoolParameters(static_cast<int32_t>(sizeof(ObjTestPooled)), 4);
        initialiseRegistry();
        // TearDownTestSuite ends these three in reverse order.
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialise());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PObject::initialiseUserDataPool());
    }
    static void TearDownTestSuite()
    {
        // The test types are taken out and the tables rebuilt, so that later suites in the same
        // process do not meet them.
        PElementRegistry::s_get().unregisterElement(ObjTestPooled::s_element);
        PElementRegistry::s_get().unregisterElement(ObjTestHeap::s_element);
        PElementRegistry::s_get().unregisterElement(s_objTestAbstract);
        initialiseRegistry();
        // The process-wide pools go too: their runs would stay in the heap.
        PObject::terminateUserDataPool();
        PDatabase::terminateSentinelPool();
        PDatabase::terminate();
    }

    void SetUp() override
    {
        // A new database for each test keeps names such as "a" or "heap" from colliding between
        // tests.
        m_database = new PDatabase("objectTest", nullptr);
        ASSERT_TRUE(m_database->isValid());
    }
    void TearDown() override { delete m_database; }

    // Created and added; fails the test on any error.
    PObject* make(const PElement& type, const char* name)
    {
        // Starts as an error, so a creation that does not write its result is noticed.
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        PObject* object = m_database->createObject(&type, name, &result);
        // An expectation and not an assertion, because a fatal assertion can only stand in a
        // function that returns void. After a failed creation the caller gets null.
        EXPECT_EQ(PE_RESULT_NO_ERROR, result);
        if (object != nullptr)
        {
            EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->addObject(object));
        }
        return object;
    }

    PDatabase* m_database = nullptr;
};

TEST_F(PSSGObjectTest, CreatedByTypeNameIntoTheTypesPoolOrTheHeap)
{
    const PElement* pooledType = PElement::tokeniseElement("OBJTESTPOOLED");
    // The lookup returns the registered element itself and not a copy; types are compared by
    // address throughout these tests.
    ASSERT_EQ(&ObjTestPooled::s_element, pooledType);

    PObject* pooled = make(*pooledType, "pooled");
    ASSERT_NE(nullptr, pooled);
    EXPECT_EQ(pooledType, pooled->getElement());
    // isTypeOf accepts the ancestors of a type as well, here PObject and PBase, but not a sibling
    // that merely shares the parent.
    EXPECT_TRUE(pooled->isTypeOf(&PObject::s_element));
    EXPECT_TRUE(pooled->isTypeOf(&PBase::s_element));
    EXPECT_FALSE(pooled->isTypeOf(&ObjTestHeap::s_element));
    EXPECT_EQ(m_database, pooled->getDatabase());

    // The block header names the database's pool of the type.
    PDatabaseListableSentinelNode* sentinel = m_database->getListableSentinel(pooledType->m_poolIndex);
    ASSERT_NE(nullptr, sentinel);
    ASSERT_NE(nullptr, sentinel->m_pool);
    EXPECT_EQ(sentinel->m_pool, PObject::getBlockPool(pooled));
    // The pool belongs to this test's database and to this one type, so exactly one block is in
    // use.
    EXPECT_EQ(1, sentinel->m_pool->getInUseCount());

    // Without an object size the block comes from the heap: a null header.
    PObject* heap = make(ObjTestHeap::s_element, "heap");
    ASSERT_NE(nullptr, heap);
    EXPECT_EQ(nullptr, PObject::getBlockPool(heap));

    // Deleting gives each block back where it came from.
    delete pooled;
    // The pool outlives the object, so its count can still be read after the delete. The object
    // has left the name index too, as the failed link shows.
    EXPECT_EQ(0, sentinel->m_pool->getInUseCount());
    EXPECT_EQ(nullptr, m_database->link("pooled"));
    delete heap;
    EXPECT_EQ(nullptr, m_database->link("heap"));
}

TEST_F(PSSGObjectTest, CreationFailures)
{
    // Starts as success here, so each refusal must write its own code to pass.
    PResult result = PE_RESULT_NO_ERROR;
    // A type without a create function gives one error, while a null name or a null type gives
    // another.
    EXPECT_EQ(nullptr, m_database->createObject(&s_objTestAbstract, "abstract", &result));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, result);
    EXPECT_EQ(nullptr, m_database->createObject(&ObjTestHeap::s_element, nullptr, &result));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, result);
    EXPECT_EQ(nullptr, m_database->createObject(nullptr, "x", &result));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, result);

    // A taken name is reported as such, and the refused block goes back.
    ASSERT_NE(nullptr, make(ObjTestPooled::s_element, "taken"));
    const PFreeList* pool = m_database->getListableSentinel(ObjTestPooled::s_element.m_poolIndex)->m_pool;
    EXPECT_EQ(nullptr, m_database->createObject(&ObjTestPooled::s_element, "taken", &result));
    EXPECT_EQ(PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, result);
    // Only the first object's block is in use. If the refused creation had kept its block, the
    // count would be 2.
    EXPECT_EQ(1, pool->getInUseCount());

    // Objects of a plain new still carry a (null) header and delete cleanly.
    PObject* plain = new PObject(m_database, "plain");
    EXPECT_EQ(nullptr, PObject::getBlockPool(plain));
    // Construction alone does not list an object, whichever way it was allocated; adding it is a
    // separate step.
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->addObject(plain));
    delete plain;
}

TEST_F(PSSGObjectTest, NamesUpTo47CharactersAreInline)
{
    // The two lengths sit on either side of the limit: 47 characters still fit inline, 48 do not.
    const std::string inlineName(47, 'i');
    const std::string longName(48, 'l');
    PObject* shortObject = make(ObjTestHeap::s_element, inlineName.c_str());
    PObject* longObject = make(ObjTestHeap::s_element, longName.c_str());
    ASSERT_NE(nullptr, shortObject);
    ASSERT_NE(nullptr, longObject);
    EXPECT_TRUE(shortObject->hasInlineName());
    EXPECT_FALSE(longObject->hasInlineName());
    EXPECT_EQ(longName, longObject->getName());
    EXPECT_EQ(longObject, m_database->link(longName.c_str()));

    // Renaming between the two kinds keeps the text and the index right.
    EXPECT_EQ(PE_RESULT_NO_ERROR, shortObject->setName((longName + "x").c_str()));
    EXPECT_FALSE(shortObject->hasInlineName());
    EXPECT_EQ(PE_RESULT_NO_ERROR, longObject->setName("short"));
    EXPECT_TRUE(longObject->hasInlineName());
    EXPECT_EQ(longObject, m_database->link("short"));
    EXPECT_EQ(shortObject, m_database->link((longName + "x").c_str()));
    // The old long name must be gone from the index, since its object is now called "short".
    EXPECT_EQ(nullptr, m_database->link(longName.c_str()));

    size_t total = 0;
    // The result is the size passed in plus the name with its terminator: 100 + 5 + 1 = 106 for
    // "short".
    longObject->accumulateSize(100, total);
    EXPECT_EQ(106u, total);
}

TEST_F(PSSGObjectTest, RenameRules)
{
    RecordingListener listener;
    PObject* a = make(ObjTestHeap::s_element, "a");
    PObject* b = make(ObjTestHeap::s_element, "b");
    // Attached after both objects were made, so that their own additions are not recorded.
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_database->addListener(&listener));

    // Own name: nothing happens; another object's name: refused.
    EXPECT_EQ(PE_RESULT_NO_ERROR, a->setName("a"));
    EXPECT_EQ(PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, a->setName("b"));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, a->setName(nullptr));
    EXPECT_STREQ("a", a->getName());
    EXPECT_STREQ("b", b->getName());
    EXPECT_TRUE(listener.m_events.empty());

    EXPECT_EQ(PE_RESULT_NO_ERROR, a->setName("c"));
    EXPECT_EQ(a, m_database->link("c"));
    EXPECT_EQ(nullptr, m_database->link("a"));
    // A rename takes the object out of the index under its old name and enters it under the new
    // one; listeners hear both steps, and the rename itself last.
    EXPECT_EQ((std::vector<std::string>{"removed a", "added c", "renamed a c"}), listener.m_events);

    // Names are only changed unchecked while the object is out of the index.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, a->setNameBeforeAdd("d"));
    // The listener is a local and the database lives until TearDown, so it must be detached before
    // the test returns.
    m_database->removeListener(&listener);
}

TEST_F(PSSGObjectTest, LoadingPlaceholderIsKeptByAddressAndNotReportedAsOldName)
{
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PObject* loading = m_database->createObject(&ObjTestHeap::s_element, PObject::getObjectBeingLoadedName(), &result);
    ASSERT_NE(nullptr, loading);
    // Compares pointers: the object holds the shared placeholder text itself. The next line
    // compares the characters.
    EXPECT_EQ(PObject::getObjectBeingLoadedName(), loading->getName());
    EXPECT_STREQ("objectBeingLoaded", loading->getName());
    EXPECT_FALSE(loading->isInNameIndex());

    RecordingListener listener;
    m_database->addListener(&listener);
    // No addObject call is needed, because setName enters the object into the index. As the
    // placeholder was never indexed, listeners hear of an addition only, with neither a removal
    // nor a rename.
    EXPECT_EQ(PE_RESULT_NO_ERROR, loading->setName("loaded"));
    EXPECT_EQ((std::vector<std::string>{"added loaded"}), listener.m_events);
    EXPECT_EQ(loading, m_database->link("loaded"));
    m_database->removeListener(&listener);

    // Before it is added an object can take a name another object holds; the
    // add then refuses it and the object stays listed but unnamed.
    PObject* twin = m_database->createObject(&ObjTestHeap::s_element, "twin", &result);
    ASSERT_NE(nullptr, twin);
    EXPECT_EQ(PE_RESULT_NO_ERROR, twin->setNameBeforeAdd("loaded"));
    EXPECT_EQ(PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, m_database->addObject(twin));
    EXPECT_TRUE(twin->isListed());
    EXPECT_FALSE(twin->isInNameIndex());
    EXPECT_EQ(loading, m_database->link("loaded"));
    delete twin;
    // The refused twin was listed under its type as well; after its deletion only the loaded
    // object is counted.
    EXPECT_EQ(1u, m_database->getObjectCount(&ObjTestHeap::s_element));
}

TEST_F(PSSGObjectTest, UserDataList)
{
    PObject* owner = make(ObjTestHeap::s_element, "owner");
    PObject* first = make(ObjTestHeap::s_element, "first");
    PObject* second = make(ObjTestPooled::s_element, "second");
    PObject* stranger = make(ObjTestHeap::s_element, "stranger");

    EXPECT_EQ(nullptr, owner->getFirstUserData());
    ASSERT_EQ(PE_RESULT_NO_ERROR, owner->addUserData(first));
    ASSERT_EQ(PE_RESULT_NO_ERROR, owner->addUserData(nullptr)); // unresolved link
    ASSERT_EQ(PE_RESULT_NO_ERROR, owner->addUserData(second));

    EXPECT_EQ(first, owner->getFirstUserData());
    EXPECT_EQ(nullptr, owner->getNextUserData(first)); // the unresolved link
    // Null has three meanings here: the next link is unresolved, as after first, the list has
    // ended, as after second, or the object is not in the list at all, as with stranger.
    EXPECT_EQ(nullptr, owner->getNextUserData(second));
    EXPECT_EQ(nullptr, owner->getNextUserData(stranger));
    // The search returns the first entry of the given type or of one derived from it. Only second
    // is pooled, but both are PObjects, so the second search stops at first.
    EXPECT_EQ(second, owner->getUserData(&ObjTestPooled::s_element));
    EXPECT_EQ(first, owner->getUserData(&PObject::s_element));

    owner->purgeEmptyUserData();
    // With the unresolved link purged, second directly follows first.
    EXPECT_EQ(second, owner->getNextUserData(first));
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, owner->removeUserData(stranger));
    EXPECT_EQ(PE_RESULT_NO_ERROR, owner->removeUserData(first));
    EXPECT_EQ(second, owner->getFirstUserData());
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, owner->removeUserData(first));
    // What is left goes with the database (no leak under the sanitizer).
}

} // namespace
