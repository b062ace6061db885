/*
 * Tests PDatabase, which owns named objects, lists them by type, finds them by name, makes unique
 * names and counts links to and from other databases. A small family of test types is registered
 * once for the whole suite, because the type registry and the pools are process-wide; a fresh
 * database is then made for each test. Objects go in through make, visitors read them back in list
 * order, and listeners hear of additions and removals. The unique-number counter, the current
 * version and the resolver hooks are process-wide too, so a test that changes them has to leave
 * them fit for the next one.
 */
#include "scenegraph/core/PSSGDatabase.h"

#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/core/PSSGObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace PSSG;

namespace
{
// A small type tree: base <- derived <- leaf, and a sibling of base.
class DbTestBase : public PObject
{
public:
    DbTestBase(PDatabase* database, const char* name) : PObject(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    // The type record that createObject is given and that getElement reports; defined outside the
    // class because it refers to the finished type.
    static PElement s_element;
};
// The create function lets a database make the type from its record, and the third argument names
// the parent type, which places it in the type tree.
PElement DbTestBase::s_element("DBTESTBASE", &PObject::s_create<DbTestBase>, &PObject::s_element, nullptr, 0, 0);

// Logs its fix-ups. DbTestLeaf inherits the override, so leaves write to the same log, while
// DbTestBase and DbTestSibling leave no trace in it.
class DbTestDerived : public DbTestBase
{
public:
    DbTestDerived(PDatabase* database, const char* name) : DbTestBase(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    // Fix-up order and failure, for fixupObjects.
    PResult fixup() override
    {
        // Logged before the result is chosen, so a failing fix-up is counted as well.
        s_fixups.push_back(getName());
        return s_failFixup ? PE_RESULT_INVALID_LINK : PE_RESULT_NO_ERROR;
    }
    static PElement s_element;
    // Names in the order of the fix-up calls, from all databases together; a test clears it before
    // each pass it wants to look at.
    static std::vector<std::string> s_fixups;
    // Makes each later fix-up of the type fail until it is put back to false.
    static bool s_failFixup;
};
PElement DbTestDerived::s_element("DBTESTDERIVED", &PObject::s_create<DbTestDerived>, &DbTestBase::s_element, nullptr,
                                  0, 0);
std::vector<std::string> DbTestDerived::s_fixups;
bool DbTestDerived::s_failFixup = false;

// The bottom of the tree: an object of this type counts as a leaf, a derived and a base object at
// once.
class DbTestLeaf : public DbTestDerived
{
public:
    DbTestLeaf(PDatabase* database, const char* name) : DbTestDerived(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    static PElement s_element;
};
PElement DbTestLeaf::s_element("DBTESTLEAF", &PObject::s_create<DbTestLeaf>, &DbTestDerived::s_element, nullptr, 0, 0);

// Destroys the object it owns, as nodes destroy their children.
class DbTestSibling : public PObject
{
public:
    DbTestSibling(PDatabase* database, const char* name) : PObject(database, name) {}
    ~DbTestSibling() override
    {
        // Counted before the owned object goes, so in a chain the owner is counted ahead of its
        // child. With nothing owned, m_owned is null and the delete does nothing.
        ++s_destroyed;
        delete m_owned;
    }
    const PElement* getElement() const override { return &s_element; }
    // Takes over one heap object. Telling the object who owns it matters as much as keeping the
    // pointer: when a database is destroyed, owned objects are left to their owner, and without
    // the mark they could be deleted twice.
    void own(PObject* object)
    {
        m_owned = object;
        object->setOwnerObject(this);
    }
    static PElement s_element;
    // Static, as the objects are gone by the time a test reads it; the test sets it to 0 first.
    static int32_t s_destroyed;
    PObject* m_owned = nullptr;
};
int32_t DbTestSibling::s_destroyed = 0;
PElement DbTestSibling::s_element("DBTESTSIBLING", &PObject::s_create<DbTestSibling>, &PObject::s_element, nullptr, 0,
                                  0);

// Walked both to register and to unregister, so a new test type has to be added here to get a
// place in the registry.
PElement* const s_testTypes[] = {&DbTestBase::s_element, &DbTestDerived::s_element, &DbTestLeaf::s_element,
                                 &DbTestSibling::s_element};

// Rebuilds the tables derived from the set of registered types. It has to run after each change of
// that set, and so is called at both ends of the suite. A failed ASSERT leaves just this function;
// the caller goes on.
void initialiseRegistry()
{
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialisePrimes());
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseListableTypes());
    ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseAttributeIndexTable());
}

// Gathers names in walk order and can end the walk early.
class CollectingVisitor : public PDatabaseObjectVisitor
{
public:
    explicit CollectingVisitor(size_t limit = 1000) : m_limit(limit) {}
    bool visit(PObject* object) override
    {
        m_names.push_back(object->getName());
        // The name is stored first and the size compared afterwards: with a limit of 2 the first
        // call gives 1 < 2 and goes on, the second gives 2 < 2 and stops, leaving two names.
        return m_names.size() < m_limit;
    }
    // The default of 1000 is above the 300 objects of the largest test, so a walk without a limit
    // given runs to its end.
    size_t m_limit;
    std::vector<std::string> m_names;
};

// Counts what a database reports. The counters are plain integers, so objects must be added and
// removed on one thread while it is registered.
class CountingListener : public PDatabaseListener
{
public:
    // The pointer names a counter outside the listener, since a listener deleted by its database
    // cannot be asked afterwards.
    explicit CountingListener(int32_t* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~CountingListener() override
    {
        if (m_destroyed != nullptr)
            ++*m_destroyed;
    }
    void objectAdded(PObject*) override { ++m_added; }
    void objectRemoved(PObject*) override { ++m_removed; }
    int32_t m_added = 0;
    int32_t m_removed = 0;
    int32_t* m_destroyed;
};

class PSSGDatabaseTest : public ::testing::Test
{
protected:
    // Order matters: the types are registered and given their pool parameters before the tables
    // are built from them, and the pools are set up before the first database is made.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, registerBuiltInElementTypes());
        for (PElement* type : s_testTypes)
            PElement::s_register(*type);
        // The object size given is that of DbTestDerived itself, so it has to follow the class
        // when members are added.
        DbTestDerived::s_element.setPoolParameters(static_cast<int32_t>(sizeof(DbTestDerived)), 3);
        initialiseRegistry();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialise());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PObject::initialiseUserDataPool());
    }
    // Undoes the setup in reverse: the test types leave the registry, the tables are rebuilt
    // without them, then the pools are ended in the opposite order to their creation.
    static void TearDownTestSuite()
    {
        for (PElement* type : s_testTypes)
            PElementRegistry::s_get().unregisterElement(*type);
        initialiseRegistry();
        // The process-wide pools go too: their runs would stay in the heap.
        PObject::terminateUserDataPool();
        PDatabase::terminateSentinelPool();
        PDatabase::terminate();
    }

    void SetUp() override
    {
        // Generated names depend on this process-wide counter, so without the reset the expected
        // suffixes would change with the tests that ran before.
        PDatabase::setNextUniqueNumber(0);
        m_database = new PDatabase("databaseTest", "folder/databaseTest.pssg");
        // An ASSERT in SetUp keeps the test body from running on an unusable database.
        ASSERT_TRUE(m_database->isValid());
    }
    // Destroys the objects still in the database as well, which is why tests rarely delete what
    // they make.
    void TearDown() override { delete m_database; }

    // Creates an object of the type and adds it to the given database, or to the fixture's when
    // none is given. The object then belongs to that database. Failures are reported without
    // ending the test, and the result may be null.
    PObject* make(const PElement& type, const char* name, PDatabase* database = nullptr)
    {
        if (database == nullptr)
            database = m_database;
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        PObject* object = database->createObject(&type, name, &result);
        EXPECT_EQ(PE_RESULT_NO_ERROR, result) << name;
        if (object != nullptr)
        {
            EXPECT_EQ(PE_RESULT_NO_ERROR, database->addObject(object)) << name;
        }
        return object;
    }

    // Includes objects of derived types, in the order in which the database walks them.
    std::vector<std::string> namesOfType(const PElement& type)
    {
        CollectingVisitor visitor;
        m_database->forEachObjectOfType(&type, visitor);
        return visitor.m_names;
    }

    // makeUniqueName into a roomy buffer.
    std::string unique(const char* base, int32_t attempts = -1, PResult expected = PE_RESULT_NO_ERROR)
    {
        char buffer[256];
        // When an error is expected the buffer's content is not looked at and an empty string
        // comes back, so such callers ignore the return value.
        EXPECT_EQ(expected, m_database->makeUniqueName(buffer, base, sizeof(buffer), attempts)) << base;
        return expected == PE_RESULT_NO_ERROR ? std::string(buffer) : std::string();
    }

    PDatabase* m_database = nullptr;
};

TEST_F(PSSGDatabaseTest, NewDatabaseState)
{
    EXPECT_STREQ("databaseTest", m_database->getName());
    EXPECT_STREQ("folder/databaseTest.pssg", m_database->getSourcePath());
    EXPECT_STREQ("0", m_database->getUniqueNamePrefix());
    EXPECT_TRUE(m_database->isPinned());
    // Picks the components of scale and up that are 1 in a new database, so values left
    // uninitialised would show.
    EXPECT_EQ(1.0f, m_database->getScale()[3]);
    EXPECT_EQ(1.0f, m_database->getUp()[1]);
    EXPECT_EQ(1, m_database->getNextLayerID());
    EXPECT_EQ(10001, m_database->getNextSecondaryLayerID());
    EXPECT_EQ(-1, m_database->getLowestFileVersion());
    EXPECT_EQ(0u, m_database->getLayerCount());
    EXPECT_FALSE(m_database->isLoaded());
    // Being loaded is a mark that somebody sets; constructing a database does not set it.
    m_database->markLoaded();
    EXPECT_TRUE(m_database->isLoaded());
    EXPECT_EQ(&PDatabase::s_element, m_database->getElement());
    EXPECT_EQ(&PDatabase::s_element, PElement::tokeniseElement("PSSGDATABASE"));

    // New databases copy the process-wide version, cut to their fields.
    PDatabase::setCurrentVersion("1.2.3.4567890123", 6, "35xyz");
    PDatabase other("other", nullptr);
    // Cleared again before the checks, which shows that the new database holds a copy, and leaves
    // nothing behind for later databases.
    PDatabase::setCurrentVersion("", 0, "");
    EXPECT_NE(m_database->getID(), other.getID());
    EXPECT_EQ(nullptr, other.getSourcePath());
    // The version keeps 11 characters, "1.2.3.45678", and the file version keeps 3, "35x"; both
    // are cut short instead of refused.
    EXPECT_STREQ("1.2.3.45678", other.getVersion());
    EXPECT_EQ(6, other.getMinorVersion());
    EXPECT_STREQ("35x", other.getFileVersion());

    // Asking twice gives the same id, so the second call finds the internal database and does not
    // make another.
    const uint32_t internalID = PDatabase::getInternalDatabaseID();
    EXPECT_EQ(internalID, PDatabase::getInternalDatabaseID());
    PDatabase::destroyInternalDatabase();
}

TEST_F(PSSGDatabaseTest, ObjectsOfATypeAndItsDerivedTypesLieTogether)
{
    // No object yet: no sentinel.
    EXPECT_EQ(nullptr, m_database->getListableSentinel(DbTestBase::s_element.m_listableIndex));
    // An index of -1 is answered with null instead of being used to read the table.
    EXPECT_EQ(nullptr, m_database->getListableSentinel(-1));

    // The first object of the leaf type makes its ancestors' sentinels too.
    make(DbTestLeaf::s_element, "leaf1");
    // One leaf is enough to make both ancestors walkable, since a walk over a type starts at that
    // type's sentinel.
    EXPECT_NE(nullptr, m_database->getListableSentinel(DbTestBase::s_element.m_listableIndex));
    EXPECT_NE(nullptr, m_database->getListableSentinel(DbTestDerived::s_element.m_listableIndex));
    EXPECT_EQ((std::vector<std::string>{"leaf1"}), namesOfType(DbTestBase::s_element));

    // Types are mixed on purpose, so that the grouping seen below cannot come from the order of
    // creation.
    make(DbTestBase::s_element, "base1");
    make(DbTestDerived::s_element, "derived1");
    make(DbTestSibling::s_element, "sibling1");
    make(DbTestLeaf::s_element, "leaf2");
    make(DbTestBase::s_element, "base2");

    // Newest first within a run; runs in listable order.
    EXPECT_EQ((std::vector<std::string>{"base2", "base1", "derived1", "leaf2", "leaf1"}),
              namesOfType(DbTestBase::s_element));
    EXPECT_EQ((std::vector<std::string>{"derived1", "leaf2", "leaf1"}), namesOfType(DbTestDerived::s_element));
    // The sibling shares just PObject with the others, so it is missing from the walk over the
    // base type.
    EXPECT_EQ((std::vector<std::string>{"sibling1"}), namesOfType(DbTestSibling::s_element));

    // Five counts the two base objects, one derived and two leaves; the exact count leaves the
    // derived types out and gives 2. For PObject the sibling joins in and makes 6.
    EXPECT_EQ(5u, m_database->getObjectCount(&DbTestBase::s_element));
    EXPECT_EQ(2u, m_database->getObjectCountOfExactType(&DbTestBase::s_element));
    EXPECT_EQ(2u, m_database->getObjectCount(&DbTestLeaf::s_element));
    EXPECT_EQ(6u, m_database->getObjectCount(&PObject::s_element));
    EXPECT_EQ(0u, m_database->getObjectCount(&PBase::s_element)); // not listable
    EXPECT_EQ(0u, m_database->getObjectCount(nullptr));
    EXPECT_EQ(6u, m_database->getNamedObjectCount());

    // A visitor can stop the walk.
    CollectingVisitor firstTwo(2);
    m_database->forEachObjectOfType(&DbTestBase::s_element, firstTwo);
    EXPECT_EQ(2u, firstTwo.m_names.size());

    // Fix-ups run in list order and stop at the first failure.
    DbTestDerived::s_fixups.clear();
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->fixupObjects());
    // The base objects and the sibling do not log, so three names remain of the six objects.
    EXPECT_EQ((std::vector<std::string>{"derived1", "leaf2", "leaf1"}), DbTestDerived::s_fixups);
    DbTestDerived::s_fixups.clear();
    DbTestDerived::s_failFixup = true;
    // The walk hands on the error of the fix-up that failed.
    EXPECT_EQ(PE_RESULT_INVALID_LINK, m_database->fixupObjects());
    // The flag is static and would make fix-ups fail in later tests if it stayed set.
    DbTestDerived::s_failFixup = false;
    // Just derived1 was reached: it logged itself, failed, and the two leaves after it were not
    // fixed up.
    EXPECT_EQ(1u, DbTestDerived::s_fixups.size());
}

TEST_F(PSSGDatabaseTest, FindAndRemove)
{
    CountingListener listener;
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_database->addListener(&listener));
    // A listener can be registered once; a second entry would make each event count twice.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, m_database->addListener(&listener));

    PObject* kept = make(DbTestDerived::s_element, "kept");
    PObject* removed = make(DbTestDerived::s_element, "removed");
    EXPECT_EQ(2, listener.m_added);
    EXPECT_EQ(kept, m_database->link("kept"));
    EXPECT_TRUE(m_database->contains("removed"));
    EXPECT_FALSE(m_database->contains("Kept")); // case-sensitive
    EXPECT_EQ(nullptr, m_database->link(nullptr));
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->addObject(kept)); // already in: nothing changes
    // Adding an object that is already in succeeds quietly, and the listener's count stays at 2.
    EXPECT_EQ(2, listener.m_added);

    // Takes the object out of the database without destroying it; it keeps its name and can be
    // added again below.
    m_database->removeObject(removed);
    EXPECT_EQ(1, listener.m_removed);
    EXPECT_FALSE(m_database->contains("removed"));
    EXPECT_EQ(1u, m_database->getObjectCount(&DbTestDerived::s_element));
    m_database->removeObject(removed); // out already: nobody is told
    EXPECT_EQ(1, listener.m_removed);

    // Back in under its name, then destroyed: the destructor removes it.
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->addObject(removed));
    delete removed;
    // The second removal comes from the destructor, so listeners also hear of objects that are
    // deleted directly.
    EXPECT_EQ(2, listener.m_removed);
    EXPECT_FALSE(m_database->contains("removed"));

    // Another database's object is refused.
    PDatabase other("other", nullptr);
    // The result pointer may be null when the caller just tests the returned object.
    PObject* foreign = other.createObject(&DbTestBase::s_element, "foreign", nullptr);
    ASSERT_NE(nullptr, foreign);
    // An object stays with the database it was created for; it is then added to that one, which
    // destroys it at the end of the test.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, m_database->addObject(foreign));
    EXPECT_EQ(PE_RESULT_NO_ERROR, other.addObject(foreign));

    // Needed because the listener lives on the stack and the database goes on until TearDown. The
    // second attempt finds nothing to remove.
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->removeListener(&listener));
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, m_database->removeListener(&listener));
}

TEST_F(PSSGDatabaseTest, DestructionDestroysObjectsAndDetachesListeners)
{
    int32_t destroyed = 0;
    PDatabase* database = new PDatabase("doomed", nullptr);
    CountingListener* owned = new CountingListener(&destroyed);
    // Hands the listener to the database, which deletes it at the end; it must come from the heap
    // for that.
    owned->m_deleteWithDatabase = true;
    // Not handed over: the database has to let go of it and leave it alive.
    CountingListener detached;
    database->addListener(owned);
    database->addListener(&detached);

    // Long names, here 80 characters and over 50 in the loop below, take part in the teardown
    // along with the short ones.
    const std::string longName(80, 'n');
    PObject* parent = make(DbTestBase::s_element, "parent", database);
    make(DbTestLeaf::s_element, longName.c_str(), database);
    for (int32_t i = 0; i < 20; ++i)
        make(DbTestDerived::s_element, ("pooled" + std::to_string(i) + std::string(50, 'x')).c_str(), database);
    // Owned objects are destroyed by their owner, in either walk order.
    auto* owner = static_cast<DbTestSibling*>(make(DbTestSibling::s_element, "owner", database));
    auto* child = static_cast<DbTestSibling*>(make(DbTestSibling::s_element, "child", database));
    auto* grandchild = static_cast<DbTestSibling*>(make(DbTestSibling::s_element, "a-grandchild", database));
    // Makes a chain in which deleting the owner deletes the child, and deleting the child deletes
    // the grandchild.
    owner->own(child);
    child->own(grandchild);
    // Adds a user-data link to an object that is destroyed by somebody else, so the teardown must
    // cope with a link whose target may go first.
    parent->addUserData(child);

    DbTestSibling::s_destroyed = 0;
    delete database;
    // Exactly three: a missed object would give less, and one deleted both by the database and by
    // its owner would give more.
    EXPECT_EQ(3, DbTestSibling::s_destroyed);
    EXPECT_EQ(1, destroyed);
    // The listener no longer points to the dead database, so its own destructor has nothing to go
    // back to.
    EXPECT_EQ(nullptr, detached.getDatabase());
    // 25 objects were made: the parent, the leaf, 20 pooled ones and the owner make 23, the child
    // and grandchild the rest. The bound asks for 23 or more.
    EXPECT_GE(detached.m_removed, 23);
}

TEST_F(PSSGDatabaseTest, LevelStateNamesUseBuckets)
{
    struct Case
    {
        const char* name;
        bool levelState;
    };
    // Up to four characters may follow ".kle": "1234" passes and "12345" does not. A name without
    // it, or a null name, is an ordinary database.
    const Case cases[] = {
        {"level.kle", true}, {"level.kle1234", true}, {"level.kle12345", false},
        {"a.kle.kle", true}, {"plain", false},        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.levelState, PDatabase::isLevelStateName(c.name)) << (c.name ? c.name : "null");

    PDatabase level("world/area.kle", nullptr);
    ASSERT_TRUE(level.isLevelState());
    // With 300 objects several names have to share the table's structure, so lookup is tried at
    // both ends of the range and for a name just past it.
    for (int32_t i = 0; i < 300; ++i)
        make(DbTestBase::s_element, ("object" + std::to_string(i)).c_str(), &level);
    EXPECT_EQ(300u, level.getNamedObjectCount());
    EXPECT_NE(nullptr, level.link("object0"));
    EXPECT_NE(nullptr, level.link("object299"));
    EXPECT_EQ(nullptr, level.link("object300"));
    CollectingVisitor all;
    level.forEachObject(all);
    // Compared with the named count above, this shows that the walk over all objects neither loses
    // nor repeats one.
    EXPECT_EQ(300u, all.m_names.size());
}

TEST_F(PSSGDatabaseTest, UniqueNamesWithTheDefaultPrefix)
{
    // A free base is returned as it is.
    EXPECT_EQ("mesh", unique("mesh"));
    make(DbTestBase::s_element, "mesh");

    // Counter 0 writes no letter; later numbers are letters A..P, least
    // significant first, and only the numbers found taken are consumed.
    EXPECT_EQ("mesh$0", unique("mesh"));
    // The name was free, so number 0 has not been used up and is offered again next time.
    EXPECT_EQ(0u, PDatabase::getNextUniqueNumber());
    make(DbTestBase::s_element, "mesh$0");
    // Number 0 gives "mesh$0", which is taken, so the counter moves to 1, written as B.
    EXPECT_EQ("mesh$0B", unique("mesh"));
    EXPECT_EQ(1u, PDatabase::getNextUniqueNumber());
    make(DbTestBase::s_element, "mesh$0B");

    // A taken base that carries a generated suffix loses it first.
    EXPECT_EQ("mesh$0C", unique("mesh$0B"));
    PDatabase::setNextUniqueNumber(0x1F);
    // 0x1F is written low digit first: 15 is P and 1 is B, hence "PB".
    EXPECT_EQ("mesh$0PB", unique("mesh$0B"));

    // Text that only looks similar is kept.
    make(DbTestBase::s_element, "a$0Bz");
    // The trailing z is not a counter letter, so the text after '$' is no generated suffix and the
    // whole base is kept.
    EXPECT_EQ("a$0Bz$0PB", unique("a$0Bz"));

    // Reserved names count as taken.
    PObjectHashEntry reserved;
    reserved.m_name = "mesh$0PB";
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->reserveName(&reserved));
    // The same entry cannot be reserved twice; a different entry with the same name, below, gets a
    // different error.
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, m_database->reserveName(&reserved));
    PObjectHashEntry again;
    again.m_name = "mesh$0PB";
    EXPECT_EQ(PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, m_database->reserveName(&again));
    // 0x1F is now held by the reservation, so the counter moves on to 0x20, written as A for the
    // low digit 0 and C for 2.
    EXPECT_EQ("mesh$0AC", unique("mesh"));
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->releaseName(&reserved));
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, m_database->releaseName(&reserved));
    PObjectHashEntry unnamed;
    // An entry without a name has nothing to reserve.
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, m_database->reserveName(&unnamed));

    // Attempts run out.
    PDatabase::setNextUniqueNumber(0);
    // No attempts allowed means failure at once, since the base itself is taken; the counter stays
    // at 0.
    unique("mesh", 0, PE_RESULT_UNABLE_TO_ALLOCATE);
    unique("mesh", 2, PE_RESULT_UNABLE_TO_ALLOCATE);
    // The two attempts of the second call tried "mesh$0" and "mesh$0B", both taken, and used up
    // numbers 0 and 1.
    EXPECT_EQ(2u, PDatabase::getNextUniqueNumber());
}

TEST_F(PSSGDatabaseTest, UniqueNameBufferMustHoldTheWholeDecoration)
{
    char buffer[64];
    const char* base = "base"; // 4 characters
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, m_database->makeUniqueName(nullptr, base, 64, -1));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, m_database->makeUniqueName(buffer, nullptr, 64, -1));
    // The base is still free and would fit in 5 bytes, but 12 are refused: the size is checked for
    // the decorated form before anything is looked up.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, m_database->makeUniqueName(buffer, base, 4 + 8, -1));

    // Base, '$', prefix, 8 counter letters, terminator.
    make(DbTestBase::s_element, "base");
    // The largest counter value fills all eight letters, each 15 and so P, which gives the longest
    // suffix possible.
    PDatabase::setNextUniqueNumber(0xFFFFFFFFu);
    // Four for the base, then '$', the one-character prefix, eight letters and the terminator: 15
    // bytes.
    const size_t defaultNeed = 4 + 1 + 1 + 8 + 1;
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, m_database->makeUniqueName(buffer, base, defaultNeed - 1, -1));
    // Fills the buffer with a marker, so a write past the stated size shows in the check of the
    // byte just after it.
    memset(buffer, '#', sizeof(buffer));
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_database->makeUniqueName(buffer, base, defaultNeed, -1));
    EXPECT_STREQ("base$0PPPPPPPP", buffer);
    EXPECT_EQ('#', buffer[defaultNeed]);

    // The longest prefix: "ZZ" and five digits.
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_database->setUniqueNamePrefix(36 * 36 - 1, 12345));
    EXPECT_STREQ("ZZ12345", m_database->getUniqueNamePrefix());
    // The longer prefix raises the need from 15 to 21 bytes.
    const size_t longNeed = 4 + 1 + 7 + 8 + 1;
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, m_database->makeUniqueName(buffer, base, longNeed - 1, -1));
    memset(buffer, '#', sizeof(buffer));
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_database->makeUniqueName(buffer, base, longNeed, -1));
    EXPECT_STREQ("base$ZZ12345PPPPPPPP", buffer);
    EXPECT_EQ('#', buffer[longNeed]);

    // The base may already be in the buffer (a name renamed in place).
    strcpy(buffer, "base$ZZ12345PPPPPPPP");
    PDatabase::setNextUniqueNumber(1);
    // Source and destination are the same memory, so the base has to be read or stripped without
    // first being overwritten. The old suffix goes, and number 1 adds B.
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_database->makeUniqueName(buffer, buffer, sizeof(buffer), -1));
    EXPECT_STREQ("base$ZZ12345B", buffer);
}

TEST_F(PSSGDatabaseTest, UniqueNamePrefix)
{
    struct Case
    {
        int32_t number;
        int32_t integer;
        PResult result;
        const char* prefix;
    };
    // A prefix is the number as two base-36 digits followed by the integer in decimal: 37 is 1 x
    // 36 + 1, so "11" and then "5". 36 x 10 + 35 gives "AZ". The rows run in order on one
    // database, and the two refused ones at the end expect the prefix of the row before them, so
    // they cannot be moved freely.
    const Case cases[] = {
        {0, 0, PE_RESULT_NO_ERROR, "000"},
        {37, 5, PE_RESULT_NO_ERROR, "115"},
        {36 * 10 + 35, 42, PE_RESULT_NO_ERROR, "AZ42"},
        {36 * 36 + 1, 7, PE_RESULT_NO_ERROR, "017"}, // digits wrap at 36 * 36
        {3, -1234, PE_RESULT_NO_ERROR, "03-1234"},
        {3, 123456, PE_RESULT_ARGUMENT_OUT_OF_RANGE, "03-1234"}, // 8 characters: refused, kept
        {-1, 0, PE_RESULT_NEGATIVE_ARGUMENT, "03-1234"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.result, m_database->setUniqueNamePrefix(c.number, c.integer)) << c.number << " " << c.integer;
        // Checked after failures too, since a refused call must leave the former prefix in place.
        EXPECT_STREQ(c.prefix, m_database->getUniqueNamePrefix());
    }

    // A database with its own prefix decorates even a free base, and strips
    // a suffix made with that prefix.
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_database->setUniqueNamePrefix(37, 5));
    // The name "node" is free, yet it comes back decorated; the counter is still 0 and adds no
    // letter.
    EXPECT_EQ("node$115", unique("node"));
    PDatabase::setNextUniqueNumber(2);
    // "$115B" matches this database's prefix and is dropped, then number 2 adds C.
    EXPECT_EQ("node$115C", unique("node$115B"));
}

TEST_F(PSSGDatabaseTest, UniqueNameHelperTreatsPercentAsText)
{
    // A name from a file with conversions in it is used literally.
    const char* loaded = "rig%s%n%d";
    {
        // No arguments follow the text, so it must not pass through formatting: "%s" and "%n"
        // there would read or write arguments that do not exist.
        PDatabaseUniqueNameHelper name(m_database, loaded);
        ASSERT_NE(nullptr, name.getText());
        EXPECT_STREQ(loaded, name);
        // Takes the name, so that the next helper has to decorate it.
        make(DbTestBase::s_element, name);
    }
    {
        PDatabaseUniqueNameHelper clone(m_database, loaded);
        EXPECT_STREQ("rig%s%n%d$0", clone);
    }

    // Formatting happens only when arguments are given.
    {
        // With arguments the text is a format, filled in first and then made unique; "part7_x" is
        // free and stays as it is.
        PDatabaseUniqueNameHelper formatted(m_database, "part%d_%s", 7, "x");
        EXPECT_STREQ("part7_x", formatted);
    }

    // A long base takes a heap buffer.
    const std::string longBase(200, 'q');
    make(DbTestBase::s_element, longBase.c_str());
    {
        PDatabaseUniqueNameHelper name(m_database, longBase.c_str());
        ASSERT_NE(nullptr, name.getText());
        // The helper finds room for 200 characters and the suffix, and the whole base survives
        // uncut.
        EXPECT_EQ(longBase + "$0", std::string(name));
    }

    // Without a database there is nowhere to look names up, so the text is null and a caller has
    // to test for it.
    PDatabaseUniqueNameHelper none(nullptr, "x");
    EXPECT_EQ(nullptr, none.getText());
}

} // namespace

namespace
{
// The hook lambdas capture nothing, so what they see is passed to the test through these
// variables; the test sets them to 0 before use.
uint32_t s_blockedID = 0;
uint32_t s_blockedBits = 0;
int32_t s_unblockCalls = 0;
int32_t s_completionChecks = 0;

TEST_F(PSSGDatabaseTest, DependencyTablesSurviveTheSwitchToBuckets)
{
    // 60 databases link in; id 7 twice. The 51st distinct id makes buckets.
    for (uint32_t id = 1; id <= 60; ++id)
        ASSERT_EQ(PE_RESULT_NO_ERROR, m_database->addDependent(id));
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_database->addDependent(7));
    // The second link from id 7 raises its count but adds no record: 60 databases, 61 links.
    EXPECT_EQ(60u, m_database->getDependentCount());
    EXPECT_EQ(61, m_database->getLinkCount());

    std::vector<uint32_t> ids(60);
    uint32_t count = 0;
    // Room for 59 ids is one short, and the call fails instead of returning part of the list.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, m_database->getDependents(ids.data(), 59, &count));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, m_database->getDependents(nullptr, 60, &count));
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_database->getDependents(ids.data(), 60, &count));
    EXPECT_EQ(60u, count);
    // The table promises no order, so the ids are sorted before they are compared with 1 to 60.
    std::sort(ids.begin(), ids.end());
    for (uint32_t i = 0; i < 60; ++i)
        EXPECT_EQ(i + 1, ids[i]);

    // Counting down: id 7 holds two links; a missing record changes nothing.
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->removeDependent(7));
    // The first removal leaves one link from id 7, so its record stays; the second removal frees
    // it.
    EXPECT_EQ(60u, m_database->getDependentCount());
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->removeDependent(7));
    EXPECT_EQ(59u, m_database->getDependentCount());
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, m_database->removeDependent(7));
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, m_database->removeDependent(1000));
    // 61 links less the two that were really removed; the two failed calls did not lower the
    // count.
    EXPECT_EQ(59, m_database->getLinkCount());

    // The other direction is a table of its own.
    EXPECT_EQ(0u, m_database->getDependencyCount());
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->addDependency(3));
    EXPECT_EQ(1u, m_database->getDependencyCount());
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->removeDependency(3));
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, m_database->removeDependency(3));
    // Records left over go back to the pool with the database.
}

TEST_F(PSSGDatabaseTest, BlockBitsAndPendingLinksReachTheResolver)
{
    PDatabaseResolverHooks hooks;
    // Keeps the last id and bits, enough to tell whether a call was made and with what.
    hooks.m_blockDatabase = [](PDatabase*, uint32_t id, uint32_t bits)
    {
        s_blockedID = id;
        s_blockedBits = bits;
    };
    hooks.m_unblockDependents = [](PDatabase*) { ++s_unblockCalls; };
    hooks.m_checkFullyLinked = [](PDatabase*)
    {
        ++s_completionChecks;
        // An error unlike the other results in this test, so that it can be recognised when
        // releaseUse hands it back.
        return PE_RESULT_LINK_RESOLUTION_FAILED;
    };
    // The hooks serve the whole process, which is why the last line of the test puts the default
    // ones back.
    PDatabase::setResolverHooks(hooks);
    s_blockedID = s_blockedBits = 0;
    s_unblockCalls = s_completionChecks = 0;

    // Not blocked: nothing passed on.
    m_database->addDependency(11);
    EXPECT_EQ(0u, s_blockedID);
    // Blocked by a reader: a new target gets the same bits, a known one not.
    m_database->getWriteLock().block(0x4);
    m_database->addDependency(12);
    EXPECT_EQ(12u, s_blockedID);
    EXPECT_EQ(0x4u, s_blockedBits);
    // Cleared so that the next check can tell a missing call from the earlier one.
    s_blockedID = 0;
    m_database->addDependency(12);
    EXPECT_EQ(0u, s_blockedID);

    // A freed dependent record of a blocked database unblocks dependents.
    m_database->addDependent(5);
    m_database->addDependent(5);
    m_database->removeDependent(5);
    // Id 5 has two links; after the first removal its record still exists, so nobody is unblocked
    // yet.
    EXPECT_EQ(0, s_unblockCalls);
    m_database->removeDependent(5);
    EXPECT_EQ(1, s_unblockCalls);
    // Balances the block above, so the database is not left blocked for TearDown.
    m_database->getWriteLock().unblock(0x4);

    // Pending links: the last release answers the completion check.
    int32_t uses = -1;
    // There is no use to give back yet, and the count must not fall below zero.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, m_database->releaseUse());
    m_database->addUse();
    m_database->addUse();
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->getUseCount(&uses));
    EXPECT_EQ(2, uses);
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->releaseUse());
    // Going from 2 uses to 1 runs no check; going from 1 to 0 runs it once, and its result becomes
    // the result of releaseUse.
    EXPECT_EQ(0, s_completionChecks);
    EXPECT_EQ(PE_RESULT_LINK_RESOLUTION_FAILED, m_database->releaseUse());
    EXPECT_EQ(1, s_completionChecks);

    // The first claim wins and later ones are told no, so one caller alone can hold the database.
    EXPECT_TRUE(m_database->claim());
    EXPECT_FALSE(m_database->claim());
    PDatabase::setResolverHooks(PDatabaseResolverHooks());
}

} // namespace

namespace
{
TEST_F(PSSGDatabaseTest, ListableIteratorSurvivesRemovals)
{
    make(DbTestBase::s_element, "base1");
    PObject* derived = make(DbTestDerived::s_element, "derived1");
    PObject* leaf = make(DbTestLeaf::s_element, "leaf1");
    make(DbTestSibling::s_element, "sibling1");

    // Removing an object ahead of the current one just skips it.
    {
        PDatabaseListableIterator iterator(m_database, &DbTestBase::s_element);
        // The iterator now stands on base1 with derived1 next in line, and that is the object
        // deleted below.
        EXPECT_STREQ("base1", iterator.next()->getName());
        delete derived;
        EXPECT_EQ(leaf, iterator.next());
        EXPECT_EQ(nullptr, iterator.next());
        // Asking again after the end keeps giving null; the iteration does not start over.
        EXPECT_EQ(nullptr, iterator.next());
    }
    // Removing the current object ends the iteration.
    {
        PDatabaseListableIterator iterator(m_database, &DbTestBase::s_element);
        // This is base1 again, and it is deleted while the iterator stands on it. The leaf is
        // still in the list, but the iterator has lost its place and ends.
        PObject* first = iterator.next();
        ASSERT_NE(nullptr, first);
        delete first;
        EXPECT_EQ(nullptr, iterator.next());
    }
    // No objects of the type, or no database: empty.
    PDatabase empty("empty", nullptr);
    PDatabaseListableIterator none(&empty, &DbTestBase::s_element);
    EXPECT_EQ(nullptr, none.next());
    PDatabaseListableIterator nothing(nullptr, &DbTestBase::s_element);
    EXPECT_EQ(nullptr, nothing.next());

    // An iterator that outlives its database is detached and ends.
    auto* doomed = new PDatabase("doomed", nullptr);
    make(DbTestBase::s_element, "x", doomed);
    PDatabaseListableIterator orphan(doomed, &DbTestBase::s_element);
    // The iterator is told of the database's end through its listener registration, so the next
    // call does not touch freed memory.
    delete doomed;
    EXPECT_EQ(nullptr, orphan.next());
}

// Readers of one database iterate it from several threads at once: each
// iterator joins and leaves the database's listeners, which must keep every
// other registration (a listener added meanwhile still hears of additions).
TEST_F(PSSGDatabaseTest, ConcurrentReadersIterateOneDatabase)
{
    // The objects are made before the listener joins, so its count starts at 0 and the single
    // later addition must give exactly 1.
    for (int32_t i = 0; i < 8; ++i)
        make(DbTestBase::s_element, ("reader" + std::to_string(i)).c_str());
    CountingListener listener;
    ASSERT_EQ(PE_RESULT_NO_ERROR, m_database->addListener(&listener));
    constexpr int32_t c_readers = 4;
    // Four threads with 2000 iterators each make 8000 registrations and removals, many of them
    // overlapping.
    constexpr int32_t c_rounds = 2000;
    // The threads just count mismatches, and the expectation is checked once on the main thread.
    std::atomic<int32_t> wrongCounts{0};
    std::vector<std::thread> readers;
    for (int32_t r = 0; r < c_readers; ++r)
        readers.emplace_back(
            [&]
            {
                for (int32_t round = 0; round < c_rounds; ++round)
                {
                    int32_t seen = 0;
                    // Made anew in each round, because joining and leaving the listener list is
                    // the part under test.
                    PDatabaseListableIterator iterator(m_database, &DbTestBase::s_element);
                    while (iterator.next() != nullptr)
                        ++seen;
                    if (seen != 8)
                        wrongCounts.fetch_add(1);
                }
            });
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(0, wrongCounts.load());
    make(DbTestSibling::s_element, "afterReaders");
    // Had a reader's joining or leaving overwritten the list, this listener would be missing from
    // it and the count would be 0.
    EXPECT_EQ(1, listener.m_added) << "still registered";
    EXPECT_EQ(PE_RESULT_NO_ERROR, m_database->removeListener(&listener));
}

} // namespace
