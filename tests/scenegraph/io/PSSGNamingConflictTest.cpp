/*
 * Checks how a database remembers objects that had to take another name, and how it later gives
 * them back their original name or one close to it. The cases climb from direct calls on a
 * database, through loading one record with an XML parser, to saving and loading whole databases.
 * They share element registrations, index tables and pools, which the fixture sets up once in a
 * fixed order and takes down again after the last test. Databases belong to the single test that
 * makes them.
 */
#include "scenegraph/io/PSSGNamingConflict.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGXmlParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace PSSG;

namespace
{
// A minimal object type with an element of its own, so that tests can create named objects through
// the registry as the loader would.
class ConflictTestObject : public PObject
{
public:
    ConflictTestObject(PDatabase* database, const char* name) : PObject(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    static PElement s_element;
};
// The creation function is what createObject relies on. The type inherits from PObject's element
// and adds no attributes.
PElement ConflictTestObject::s_element("NCTESTOBJECT", &PObject::s_create<ConflictTestObject>, &PObject::s_element,
                                       nullptr, 0, 0);

const char c_header[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n";

class ConflictCollector : public PDatabaseObjectVisitor
{
public:
    bool visit(PObject* object) override
    {
        // The type test comes first because the walk also visits ordinary objects, for which the
        // cast would be wrong.
        if (object->isTypeOf(&PNamingConflict::s_element))
            m_records.push_back(static_cast<PNamingConflict*>(object));
        return true;
    }
    std::vector<PNamingConflict*> m_records;
};

// The pointers are borrowed from the database. Resolving may delete records, so collect them again
// afterwards instead of keeping an old list.
std::vector<PNamingConflict*> conflictsOf(PDatabase& database)
{
    ConflictCollector collector;
    database.forEachObject(collector);
    return collector.m_records;
}

std::string save(PDatabase& database)
{
    // Starts without a buffer and grows as the text is written. The string returned below is a
    // copy, since the buffer goes away with the stream.
    PMemoryStream out(0, PSTREAM_OUTPUT);
    EXPECT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(&database, &out, false, nullptr, nullptr, -1));
    return std::string(static_cast<const char*>(out.getBuffer()), size_t(out.getSize()));
}

PResult load(PDatabase& database, const std::string& text, bool resolve)
{
    // The stream wants writable memory, which a const string does not offer, so the text is copied
    // first.
    std::vector<char> bytes(text.begin(), text.end());
    PMemoryStream stream(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
    return PDatabaseReadWrite::load(&database, &stream, nullptr, resolve);
}

class PSSGNamingConflictTest : public ::testing::Test
{
protected:
    // Registration has to come before the index tables are built, because attributes are numbered
    // over the registered types. Pools and serialization follow.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, registerBuiltInElementTypes());
        // The catalogue registers a class-less NAMINGCONFLICT record until
        // its entry names the class: put the class's record in its place.
        PElement* catalogue = PElementCatalogue::getElement("NAMINGCONFLICT");
        // Records are compared by address, since both carry the same element name. If the
        // catalogue already hands out the class's own record there is nothing to swap.
        if (catalogue != &PNamingConflict::s_element)
        {
            // The old record goes out before the new one comes in, so the name is not registered
            // twice.
            PElementRegistry::s_get().unregisterElement(*catalogue);
            PElement::s_register(PNamingConflict::s_element);
        }
        PElement::s_register(ConflictTestObject::s_element);
        initialiseRegistry();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialise());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PObject::initialiseUserDataPool());
        ASSERT_TRUE(PNamingConflict::registerSerialization());
        PDatabaseReadWrite::setXmlParserFactory(&PXMLParser::s_create);
    }
    static void TearDownTestSuite()
    {
        PObjectSerialization::unregisterType(&PNamingConflict::s_element);
        PElementRegistry::s_get().unregisterElement(ConflictTestObject::s_element);
        PElement* catalogue = PElementCatalogue::getElement("NAMINGCONFLICT");
        // Puts the catalogue's own record back, the reverse of the swap made during set-up, for
        // suites that run later in the same process.
        if (catalogue != &PNamingConflict::s_element)
        {
            PElementRegistry::s_get().unregisterElement(PNamingConflict::s_element);
            PElement::s_register(*catalogue);
        }
        // The set of types has changed again, so the tables derived from it are rebuilt.
        initialiseRegistry();
        // Pools are released in the opposite order to their creation.
        PObject::terminateUserDataPool();
        PDatabase::terminateSentinelPool();
        PDatabase::terminate();
    }
    // ASSERT macros return from the function they stand in and therefore need a void one.
    static void initialiseRegistry()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialisePrimes());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseListableTypes());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseAttributeIndexTable());
    }

    // Restarting the counter keeps a test independent of how many numbers earlier tests used up.
    void SetUp() override { PDatabase::setNextUniqueNumber(0); }

    // Creating and adding are separate steps, and both must succeed before the object is used.
    // EXPECT is used because a function that returns a value cannot contain ASSERT.
    PObject* make(PDatabase& database, const char* name)
    {
        PObject* object = ConflictTestObject::s_element.createObject(&database, name);
        EXPECT_NE(nullptr, object);
        EXPECT_EQ(PE_RESULT_NO_ERROR, database.addObject(object));
        return object;
    }
};

TEST_F(PSSGNamingConflictTest, ResolvingGivesTheClosestFreeNameBack)
{
    PDatabase database("db", "db.pssg");
    PObject* holder = make(database, "box");
    PObject* renamed = make(database, "renamed");
    PNamingConflict* record = nullptr;
    // The original name comes first and the current name second. The record finds its objects by
    // these names: "renamed" leads to the object that was moved aside, "box" to the one now
    // holding the name.
    ASSERT_EQ(PE_RESULT_NO_ERROR, recordNamingConflict(&database, "box", "renamed", &record));
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(renamed, record->getCurrentObject());
    EXPECT_EQ(holder, record->getOriginalObject());

    // The original is still taken: a name made from it.
    EXPECT_EQ(PE_RESULT_NO_ERROR, resolveNamingConflicts(&database));
    const std::string generated = renamed->getName();
    // Position 0 means the name starts with "box$"; what follows is left open.
    EXPECT_EQ(0u, generated.find("box$")) << generated;
    // The record has to follow the rename, or the next resolve could not find the object by its
    // current name.
    EXPECT_STREQ(generated.c_str(), record->getCurrentName());

    // Once the holder is gone the object gets its original name back, and
    // the record keeps pointing at it.
    delete holder;
    // A record is not used up by being resolved, so a second call can improve on the first result.
    EXPECT_EQ(PE_RESULT_NO_ERROR, resolveNamingConflicts(&database));
    EXPECT_STREQ("box", renamed->getName());
    ASSERT_EQ(1u, conflictsOf(database).size());
    EXPECT_STREQ("box", record->getCurrentName());
    EXPECT_STREQ("box", record->getOriginalName());

    // A record whose object is gone is deleted.
    delete renamed;
    EXPECT_EQ(PE_RESULT_NO_ERROR, resolveNamingConflicts(&database));
    // The record variable points at a deleted object by now, so the check asks the database
    // instead.
    EXPECT_TRUE(conflictsOf(database).empty());

    // The last argument, which receives the record, may be left out.
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, recordNamingConflict(&database, nullptr, "x"));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, resolveNamingConflicts(nullptr));
}

TEST_F(PSSGNamingConflictTest, LoadTakesAFreshNameAndNeedsBothNames)
{
    PDatabase database("db", "db.pssg");
    make(database, "NamingConflict"); // the name the file gives the record
    struct Case
    {
        const char* attributes;
        PResult result;
    };
    // Only the first row has both names. The others lack the original and the current name in
    // turn, and either gap makes the load fail.
    const Case cases[] = {
        {"currentName=\"a$B\" originalName=\"a\" id=\"NamingConflict\"", PE_RESULT_NO_ERROR},
        {"currentName=\"a$B\" id=\"NamingConflict\"", PE_RESULT_UNKNOWN_ERROR},
        {"originalName=\"a\"", PE_RESULT_UNKNOWN_ERROR},
    };
    for (const Case& c : cases)
    {
        const std::string text = std::string(c_header) + "<PSSGFILE >\n<NAMINGCONFLICT " + c.attributes +
                                 " >\n</NAMINGCONFLICT>\n</PSSGFILE>\n";
        std::vector<char> bytes(text.begin(), text.end());
        PMemoryStream stream(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
        PXMLParser parser;
        parser.open(&stream, &database, nullptr);
        // These steps must run in this order: the header takes in the PSSGFILE tag, the next
        // element makes NAMINGCONFLICT current, and only then are there attributes for the record
        // to load.
        ASSERT_EQ(PE_RESULT_NO_ERROR, parser.readHeader());
        ASSERT_TRUE(parser.nextElement(false));
        ASSERT_EQ(&PNamingConflict::s_element, parser.getCurrentElement());
        // The record is created under a temporary name, which a successful load replaces.
        PNamingConflict* record = static_cast<PNamingConflict*>(
            PNamingConflict::s_element.createObject(&database, PObject::getObjectBeingLoadedName()));
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(c.result, record->load(parser)) << c.attributes;
        if (c.result == PE_RESULT_NO_ERROR)
        {
            EXPECT_STREQ("a$B", record->getCurrentName());
            EXPECT_STREQ("a", record->getOriginalName());
            const std::string name = record->getName();
            EXPECT_EQ(0u, name.find("NamingConflict$")) << name;
            // Finding it by the new name shows that the database's lookup was updated too, not
            // just the object's own text.
            EXPECT_EQ(record, database.link(name.c_str()));
        }
        // Removing the record, loaded or not, gives the next row the same starting database.
        delete record;
    }
}

TEST_F(PSSGNamingConflictTest, ConflictsSurviveSaveAndLoad)
{
    // Loading an object whose name is taken renames it and records the clash.
    PDatabase source("source", "source.pssg");
    make(source, "box");
    const std::string file = save(source);
    PDatabase target("target", "target.pssg");
    make(target, "box");
    // "box" exists on both sides. Its holder in the target stays, so even with resolving switched
    // on the newcomer ends up under another name.
    ASSERT_EQ(PE_RESULT_NO_ERROR, load(target, file, true));
    std::vector<PNamingConflict*> records = conflictsOf(target);
    ASSERT_EQ(1u, records.size());
    EXPECT_STREQ("box", records[0]->getOriginalName());
    PObject* renamed = records[0]->getCurrentObject();
    ASSERT_NE(nullptr, renamed);
    EXPECT_NE(std::string("box"), renamed->getName());

    // Saved with the record and read back where "box" is free: the object
    // takes its name back.
    delete target.link("box");
    // With the holder deleted, the file contains the renamed object and its record but nothing
    // called "box".
    const std::string withRecord = save(target);
    EXPECT_NE(std::string::npos, withRecord.find("<NAMINGCONFLICT currentName=\"")) << withRecord;
    PDatabase fresh("fresh", "fresh.pssg");
    // Resolving during the load finds "box" unused in the fresh database and renames the object
    // from the generated name to its original one.
    ASSERT_EQ(PE_RESULT_NO_ERROR, load(fresh, withRecord, true));
    ASSERT_NE(nullptr, fresh.link("box"));
    records = conflictsOf(fresh);
    ASSERT_EQ(1u, records.size());
    EXPECT_STREQ("box", records[0]->getCurrentName());
    EXPECT_EQ(fresh.link("box"), records[0]->getCurrentObject());
}

TEST_F(PSSGNamingConflictTest, IsNeverCloned)
{
    PDatabase database("db", "db.pssg");
    PNamingConflict* record = nullptr;
    // Neither "a" nor "b" is an object here: recording a conflict does not require them to exist.
    ASSERT_EQ(PE_RESULT_NO_ERROR, recordNamingConflict(&database, "a", "b", &record));
    PObject* other = make(database, "other");
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, record->cloneData(other, nullptr));
}

} // namespace
