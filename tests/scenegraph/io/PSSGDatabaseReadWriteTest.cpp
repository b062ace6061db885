/*
 * Checks reading and writing whole databases through PDatabaseReadWrite, nearly always in memory:
 * a test builds a source database, saves it to bytes, loads these into a second database and
 * compares the two. Other cases feed hand-made or damaged bytes to the same load calls and check
 * the result code as well as what is left behind. Hooks for sub-layer files, XML parsers and
 * importers are process-wide, so the first fixture installs and removes them around each test, and
 * the file-level statics record what the hooks were asked. The second fixture instead brings up
 * the link resolver, because loadFromFile registers its databases there.
 */
#include "scenegraph/io/PSSGDatabaseReadWrite.h"

#include "common/commoncore/tvCrt.h"
#include "scenegraph/core/PSSGFakeLinkProxy.h"
#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGXmlParser.h"
#include "tests/scenegraph/PSSGHeapLeakCheck.h"
#include "tests/scenegraph/io/PSSGReadWriteTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ReadWriteTest;

namespace
{
// Every object named in a database, for comparisons.
class NameCollector : public PDatabaseObjectVisitor
{
public:
    bool visit(PObject* object) override
    {
        // The name is copied into a string of its own, so the list does not depend on the object
        // afterwards.
        m_names.push_back(object->getName());
        return true;
    }
    std::vector<std::string> m_names;
};

// Sub-layer files served from memory.
std::map<std::string, std::vector<unsigned char>> s_files;
// Each request is recorded, also one for a file that s_files does not have, so a test can see
// which path was tried.
std::vector<std::string> s_opened;

// Stands in for the file system when a sub-layer is loaded. The lookup uses the file name alone;
// the mount only shows up in s_opened. For a known file it returns a new stream and sets owned,
// which hands the stream to the caller; for an unknown one it returns null and leaves owned
// untouched.
PStream* openFromMemory(const char* mount, const char* fileName, bool* owned)
{
    s_opened.push_back(std::string(mount) + fileName);
    auto found = s_files.find(fileName);
    if (found == s_files.end())
        return nullptr;
    *owned = true;
    return new PMemoryStream(found->second.data(), found->second.size(), false, PSTREAM_INPUT);
}

int32_t s_xmlReadersMade = 0;
// Counts the request and supplies no parser. A load that gets as far as choosing the XML reader
// therefore stops with PE_RESULT_OUT_OF_MEMORY, which tells it apart from a load that never asked
// for one.
PParser* countingXmlFactory()
{
    ++s_xmlReadersMade;
    return nullptr;
}

bool s_importerReads = true;
int32_t s_importerCalls = 0;
// The return value is inverted: false means that the document was read, true that it was not. With
// s_importerReads true it returns false and the load succeeds.
bool testImporter(PStream*, PDatabase*)
{
    ++s_importerCalls;
    return !s_importerReads;
}

// Writes the header parts or not, and every object but one.
class TestFilter : public PDatabaseSaveFilter
{
public:
    TestFilter(bool headerParts, const PObject* excluded, const PObject* filterObject)
        : m_headerParts(headerParts), m_excluded(excluded), m_filterObject(filterObject)
    {
    }
    bool writeHeaderParts() override { return m_headerParts; }
    // Compares addresses, not names. With a null excluded object every real object passes.
    bool writeObject(const PObject* object) override { return object != m_excluded; }
    const PObject* getFilterObject() const override { return m_filterObject; }

private:
    bool m_headerParts;
    const PObject* m_excluded;
    const PObject* m_filterObject;
};

// Supplies the helpers that build, save and load small databases. The helpers that return a value
// use EXPECT, since the ASSERT macros of GoogleTest work only in functions returning void; a
// failed creation is thus reported but does not stop the helper.
class PDatabaseReadWriteTest : public ReadWriteFixture
{
protected:
    // The file map and the log are static and outlive a test, so they are emptied first; otherwise
    // a sub-layer file of one test could satisfy the next.
    void SetUp() override
    {
        s_files.clear();
        s_opened.clear();
        PDatabaseReadWrite::setSubLayerOpener(&openFromMemory);
    }
    // Takes out all three kinds of hook, including those that only some tests install, so that no
    // later test meets a counting factory or an importer it did not ask for.
    void TearDown() override
    {
        PDatabaseReadWrite::setSubLayerOpener(nullptr);
        PDatabaseReadWrite::setXmlParserFactory(nullptr);
        PDatabaseReadWrite::clearImporters();
    }

    // An object enters a database in two steps: createObject makes it and addObject puts it in.
    // The pointer returned is for setting members and does not pass ownership to the test.
    static Thing* addThing(PDatabase& database, const char* name)
    {
        PObject* object = database.createObject(&Thing::s_element, name, nullptr);
        EXPECT_NE(nullptr, object);
        EXPECT_EQ(PE_RESULT_NO_ERROR, database.addObject(object));
        return static_cast<Thing*>(object);
    }

    // The name is derived from the id, for example "layer1" for id 1, and the id is set
    // separately. Both must agree, because the sub-layer test finds layers again by such names.
    static Layer* addLayer(PDatabase& database, int32_t id)
    {
        char name[32];
        PDatabaseLayer::formatLayerName(id, name, sizeof(name));
        PObject* object = database.createObject(&Layer::s_element, name, nullptr);
        EXPECT_NE(nullptr, object);
        EXPECT_EQ(PE_RESULT_NO_ERROR, database.addObject(object));
        Layer* layer = static_cast<Layer*>(object);
        layer->setID(id);
        return layer;
    }

    static std::vector<unsigned char> save(PDatabase& database, PDatabaseSaveFilter* filter = nullptr)
    {
        PMemoryStream out(0, PSTREAM_OUTPUT);
        EXPECT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(&database, &out, true, filter, nullptr, -1));
        return bytesOf(out);
    }

    // The stream is local and reads from the caller's bytes, so the vector only has to live
    // through the call. The resolve flag is passed on unchanged.
    static PResult load(PDatabase& database, std::vector<unsigned char>& bytes, bool resolve)
    {
        PMemoryStream in(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
        return PDatabaseReadWrite::load(&database, &in, nullptr, resolve);
    }

    static int32_t useCount(PDatabase& database)
    {
        // Starts at -1 so that a call that fills in nothing cannot pass for a count of 0.
        int32_t count = -1;
        database.getUseCount(&count);
        return count;
    }
};

TEST_F(PDatabaseReadWriteTest, FirstBytesChooseTheReader)
{
    PDatabaseReadWrite::setXmlParserFactory(&countingXmlFactory);
    struct Case
    {
        const char* what;
        std::string bytes;
        PResult expected;
        int32_t xmlReaders;
    };
    const std::string bom = "\xEF\xBB\xBF";
    // The first case has the PSSG mark but is too short. The second hides its XML behind a byte
    // order mark and names both formats; the earlier name wins, so one XML reader is requested.
    // The third needs an importer and none is registered yet. The last is XML of no known kind and
    // is refused instead of being kept as raw bytes.
    const Case cases[] = {
        {"seven bytes", "PSSG123", PE_RESULT_FILE_ACCESS_DENIED, 0},
        {"XML naming PSSG before COLLADA", bom + "<?xml version='1.0'?><PSSGFILE>COLLADA", PE_RESULT_OUT_OF_MEMORY, 1},
        {"COLLADA without importers", "<?xml version='1.0'?><COLLADA>", PE_RESULT_INSUFFICIENT_INFORMATION, 0},
        {"XML naming neither", "<?xml version='1.0'?><OTHER/>", PE_RESULT_CORRUPT_DATA_SOURCE, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The counter is static, so without the reset the second case's request would still show
        // in the third and fourth.
        s_xmlReadersMade = 0;
        PDatabase database("choice", nullptr);
        std::vector<unsigned char> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(c.expected, load(database, bytes, false));
        EXPECT_EQ(c.xmlReaders, s_xmlReadersMade);
    }

    // Importers: the first that reads the document ends the search.
    ASSERT_TRUE(PDatabaseReadWrite::addImporter(&testImporter));
    std::string collada = "<?xml version='1.0'?><COLLADA>";
    std::vector<unsigned char> bytes(collada.begin(), collada.end());
    // Both rounds must call the importer exactly once. When it declines and no other is
    // registered, the load ends with corrupt data and not with the missing-importer error seen
    // above.
    for (bool reads : {true, false})
    {
        PDatabase database("collada", nullptr);
        s_importerReads = reads;
        s_importerCalls = 0;
        EXPECT_EQ(reads ? PE_RESULT_NO_ERROR : PE_RESULT_CORRUPT_DATA_SOURCE, load(database, bytes, false));
        EXPECT_EQ(1, s_importerCalls);
    }
}

TEST_F(PDatabaseReadWriteTest, AnyOtherStreamBecomesOneBinaryObject)
{
    PDatabase database("raw", nullptr);
    // Ten bytes that begin with neither the PSSG mark nor XML. The zero in the middle shows that
    // the content is taken by length and not as text.
    std::vector<unsigned char> bytes = {'N', 'O', 'T', 'A', 'D', 'B', 0, 1, 2, 3};
    EXPECT_EQ(PE_RESULT_NO_ERROR, load(database, bytes, true));
    // Loading must give back any use it took on the database; the same check follows other loads,
    // including a failing one.
    EXPECT_EQ(0, useCount(database));
    PObject* object = database.link("object");
    ASSERT_NE(nullptr, object);
    ASSERT_EQ(&PBinaryObject::s_element, object->getElement());
    PBinaryObject* binary = static_cast<PBinaryObject*>(object);
    EXPECT_STREQ("PBinaryObjectDB", binary->getTypeText());
    ASSERT_EQ(bytes.size(), binary->getSize());
    EXPECT_EQ(0, std::memcmp(bytes.data(), binary->getData(), bytes.size()));
}

// A stream of size zero bytes that holds none of them in memory.
class ZeroStream final : public PStream
{
public:
    explicit ZeroStream(uint64_t size) : PStream("zeros.pgz", "data/", PSTREAM_INPUT), m_size(size) {}
    // Near the end it returns fewer bytes than asked: with 100 in all and 90 read, a request for
    // 20 gives 10. The position never passes the size, so the unsigned subtraction cannot wrap.
    uint64_t read(void* buffer, uint64_t count) override
    {
        const uint64_t copied = std::min(count, m_size - m_position);
        std::memset(buffer, 0, copied);
        m_position += copied;
        return copied;
    }
    bool skip(uint64_t) override { return false; }
    bool write(const void*, uint64_t) override { return false; }
    // Fills the buffer but leaves the position alone, so looking at the first bytes does not count
    // as reading. A short peek still delivers what there is and reports the number, but returns an
    // error value.
    PResult peek(void* buffer, uint64_t count, uint64_t* copied) override
    {
        const uint64_t available = std::min(count, m_size - m_position);
        std::memset(buffer, 0, available);
        if (copied != nullptr)
            *copied = available;
        return available == count ? PE_RESULT_NO_ERROR : PResult(17);
    }
    bool close() override { return true; }
    bool isOpen() override { return true; }
    uint64_t getSize() override { return m_size; }
    uint64_t tell() override { return m_position; }
    bool seek(int64_t, uint64_t*, int32_t) override { return false; }

private:
    uint64_t m_size;
    uint64_t m_position = 0;
};

// What is no database is read into memory whole: a stream larger than any
// database file may be is refused before a byte of it is read.
TEST_F(PDatabaseReadWriteTest, AStreamTooLargeToHoldWholeIsRefusedBeforeReading)
{
    PDatabase database("huge", nullptr);
    // One byte over the limit, the smallest size that must be refused. Only the size is claimed,
    // so the test itself needs no large buffer.
    ZeroStream huge(PDatabaseReadWrite::c_maxWholeStreamBytes + 1);
    EXPECT_EQ(PE_RESULT_OUT_OF_MEMORY, PDatabaseReadWrite::load(&database, &huge, nullptr, true));
    // Position 0 proves that the refusal came from the reported size and not after a partial read.
    EXPECT_EQ(0u, huge.tell());
    EXPECT_EQ(nullptr, database.link("object"));

    // The same database then accepts 100 zero bytes, which shows that the refused load did not
    // leave it unusable.
    ZeroStream small(100);
    EXPECT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::load(&database, &small, nullptr, true));
    EXPECT_NE(nullptr, database.link("object"));
}

// Covers each kind of member once, and also objects that must stay out of the file: one with an
// owner object and one marked transient.
TEST_F(PDatabaseReadWriteTest, SaveAndLoadRoundTripByteIdentically)
{
    PDatabase source("roundtrip", nullptr);
    Thing* alpha = addThing(source, "alpha");
    alpha->m_count = 42;
    alpha->m_label = "first";
    alpha->m_weight = 0.5f;
    alpha->m_position[1] = -2.0f;
    // Bit 40 lies beyond 32 bits, so a stamp cut to its low half would come back as 0.
    alpha->m_stamp = 1LL << 40;
    alpha->m_block = {1, 2, 0xDEADBEEF};
    Thing* beta = addThing(source, "beta");
    ASSERT_EQ(PE_RESULT_NO_ERROR, alpha->addUserData(beta));
    Thing* owned = addThing(source, "owned");
    owned->setOwnerObject(alpha);
    PSSG::keepsHeapBlocks("an object with an owner object is not freed with its database (reported, open)");
    Thing* transient = addThing(source, "transient");
    transient->setIsTransient(true);
    source.setScale(2.0f, 3.0f, 4.0f);
    source.setNextLayerID(17);

    // The counter is static, so earlier saves must be cleared before the passes are counted.
    Thing::s_saves = 0;
    std::vector<unsigned char> first = save(source);
    EXPECT_EQ(4, Thing::s_saves) << "two passes over the two top-level, saved things";
    EXPECT_EQ(first, save(source)) << "one run, same bytes";

    PDatabase copy("roundtrip", nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, load(copy, first, true));
    EXPECT_EQ(0, useCount(copy));
    Thing* loaded = static_cast<Thing*>(copy.link("alpha"));
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(42, loaded->m_count);
    EXPECT_EQ("first", loaded->m_label);
    EXPECT_EQ(0.5f, loaded->m_weight);
    EXPECT_EQ(-2.0f, loaded->m_position[1]);
    EXPECT_EQ(1LL << 40, loaded->m_stamp);
    EXPECT_EQ(alpha->m_block, loaded->m_block);
    // Compares with the copy's own beta: the link has to be resolved inside the loaded database
    // and must not lead back to the source.
    EXPECT_EQ(copy.link("beta"), loaded->getFirstUserData());
    EXPECT_EQ(nullptr, copy.link("owned"));
    EXPECT_EQ(nullptr, copy.link("transient"));
    EXPECT_EQ(3.0f, copy.getScale()[1]);
    EXPECT_EQ(17, copy.getNextLayerID());
    // Files list each type's objects oldest first while a database keeps the
    // newest first: a database loaded from a file saves back to the same
    // bytes. (The source's own file differs from the copy's only in its type
    // counts, which count the owned and transient things it did not write.)
    std::vector<unsigned char> second = save(copy);
    PDatabase again("roundtrip", nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, load(again, second, true));
    EXPECT_EQ(second, save(again));
}

TEST_F(PDatabaseReadWriteTest, FilterDecidesHeaderPartsAndObjects)
{
    PDatabase source("filtered", nullptr);
    Thing* parent = addThing(source, "parent");
    Thing* child = addThing(source, "child");
    child->setOwnerObject(parent);
    PSSG::keepsHeapBlocks("an object with an owner object is not freed with its database (reported, open)");
    // Differs from the 2 that a database has without a value from a file, so the last check can
    // tell whether 9 was written.
    source.setNextLayerID(9);
    // The filter object is written although it has an owner; the parent is
    // filtered out; no header parts.
    TestFilter filter(false, parent, child);
    std::vector<unsigned char> bytes = save(source, &filter);
    PDatabase copy("filtered", nullptr);
    ASSERT_EQ(PE_RESULT_NO_ERROR, load(copy, bytes, true));
    EXPECT_NE(nullptr, copy.link("child"));
    EXPECT_EQ(nullptr, copy.link("parent"));
    EXPECT_EQ(2, copy.getNextLayerID()) << "no firstAvailableLayerID in the file";
}

TEST_F(PDatabaseReadWriteTest, ClashingNamesAreRecordedAndSettled)
{
    PDatabase source("clash", nullptr);
    // The counts 1 and 2 are the only way to tell the two things apart once the loaded one has
    // been renamed.
    addThing(source, "alpha")->m_count = 1;
    std::vector<unsigned char> bytes = save(source);

    PDatabase target("clash", nullptr);
    addThing(target, "alpha")->m_count = 2;
    ASSERT_EQ(PE_RESULT_NO_ERROR, load(target, bytes, true));
    EXPECT_EQ(2, static_cast<Thing*>(target.link("alpha"))->m_count) << "the object already there keeps its name";
    NameCollector names;
    target.forEachObject(names);
    ASSERT_EQ(3u, names.m_names.size()) << "two things and one conflict record";
    int32_t conflicts = 0;
    for (const std::string& name : names.m_names)
    {
        PObject* object = target.link(name.c_str());
        // The element is compared before the cast to PNamingConflict, because the walk also
        // returns both things.
        if (object->getElement() != &PNamingConflict::s_element)
            continue;
        ++conflicts;
        PNamingConflict* record = static_cast<PNamingConflict*>(object);
        EXPECT_STREQ("alpha", record->getOriginalName());
        PObject* renamed = record->getCurrentObject();
        ASSERT_NE(nullptr, renamed);
        // Count 1 identifies the renamed object as the one from the file.
        EXPECT_EQ(1, static_cast<Thing*>(renamed)->m_count);
    }
    EXPECT_EQ(1, conflicts);
}

// One main file is loaded three times into a fresh database; only the content of s_files changes
// between the loads, so each result depends on the sub-layer file alone.
TEST_F(PDatabaseReadWriteTest, SubLayersAreAttachedWithCyclesAndMissingFilesRefused)
{
    // The sub-layer file: layer 2, itself with sub-layer 3 or not.
    auto subLayerFile = [&](bool withCycle)
    {
        PDatabase database("sub", nullptr);
        Layer* layer = addLayer(database, 2);
        if (!withCycle)
            return save(database);
        // Layer 2 asks for layer 1, its own parent once attached.
        Layer* back = addLayer(database, 1);
        // Layer 1 is attached as a child and then filtered out of the file. Layer 2 is thus saved
        // with a reference to layer 1 but without its object, so a reader has to look for it
        // elsewhere.
        layer->appendChild(back);
        TestFilter filter(true, back, nullptr);
        return save(database, &filter);
    };
    PDatabase mainSource("main.pssg", nullptr);
    Layer* top = addLayer(mainSource, 1);
    Layer* sub = addLayer(mainSource, 2);
    top->appendChild(sub);
    // Leaves out layer 2 while layer 1 still refers to it, which forces the load to ask the opener
    // for it.
    TestFilter withoutSub(true, sub, nullptr);
    std::vector<unsigned char> mainFile = save(mainSource, &withoutSub);

    s_files["sub2.pssg"] = subLayerFile(false);
    {
        PDatabase database("main.pssg", nullptr);
        ASSERT_EQ(PE_RESULT_NO_ERROR, load(database, mainFile, true));
        PDatabaseLayer* layer1 = static_cast<PDatabaseLayer*>(database.link("layer1"));
        ASSERT_NE(nullptr, layer1);
        EXPECT_EQ(database.link("layer2"), layer1->getFirstChild());
        // Once layer 2 is attached as a real child, no sub-layer request may remain on layer 1.
        EXPECT_EQ(0, layer1->getSubLayerCount());
        // Must stop the test on failure, since back() on an empty vector is undefined.
        ASSERT_FALSE(s_opened.empty());
        // The map is keyed by "sub2.pssg" and the lookup succeeded, so the "tvio:./" in front is
        // the mount the opener was given.
        EXPECT_EQ("tvio:./sub2.pssg", s_opened.back());
        EXPECT_EQ(0, useCount(database));
    }
    s_files["sub2.pssg"] = subLayerFile(true);
    {
        PDatabase database("main.pssg", nullptr);
        EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, load(database, mainFile, true));
    }
    // With no files left the opener returns null, which must end the load with an error and still
    // give back the use count.
    s_files.clear();
    {
        PDatabase database("main.pssg", nullptr);
        EXPECT_EQ(PE_RESULT_FILE_DOES_NOT_EXIST, load(database, mainFile, true));
        EXPECT_EQ(0, useCount(database));
    }
}

TEST_F(PDatabaseReadWriteTest, LinkTextsWithoutAHandlerStayInsideTheDatabase)
{
    PDatabase database("links", nullptr);
    Thing* source = addThing(database, "source");
    Thing* target = addThing(database, "target");
    PBinaryParser parser;
    // No stream is needed here, because only the link requests are used and not the reading.
    parser.open(nullptr, &database, nullptr);
    struct Case
    {
        const char* text;
        bool linked;
    };
    // An empty name before the # and the database's own name both mean this database. The name
    // "other" must not fall back to the local target, although that exists here. Text without a #
    // links nothing.
    const Case cases[] = {{"#target", true},   {"links#target", true}, {"other#target", false},
                          {"#missing", false}, {"links", false},       {"", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Fresh for each case, so a link made by one case cannot hide a miss in the next.
        PObject* member = nullptr;
        PLinkProxy<PObject> proxy(&member);
        // A text that leads nowhere is not an error: the request succeeds and the member stays
        // null.
        EXPECT_EQ(PE_RESULT_NO_ERROR, parser.requestLink(source, c.text, proxy));
        EXPECT_EQ(c.linked ? target : nullptr, member);
    }

    // Writing: the own database is left out, others are named, a stand-in
    // keeps its two names, an unnamed database cannot be named.
    PDatabase other("other", nullptr);
    Thing* foreign = addThing(other, "foreign");
    PFakeLinkProxy* fake =
        static_cast<PFakeLinkProxy*>(database.createObject(&PFakeLinkProxy::s_element, "fake", nullptr));
    ASSERT_NE(nullptr, fake);
    fake->setDatabaseName("unloaded");
    fake->setObjectName("thing");
    char text[64];
    EXPECT_EQ(PE_RESULT_NO_ERROR, PParser::formatLinkText(target, &database, text, sizeof(text)));
    EXPECT_STREQ("#target", text);
    EXPECT_EQ(PE_RESULT_NO_ERROR, PParser::formatLinkText(foreign, &database, text, sizeof(text)));
    EXPECT_STREQ("other#foreign", text);
    EXPECT_EQ(PE_RESULT_NO_ERROR, PParser::formatLinkText(fake, &database, text, sizeof(text)));
    EXPECT_STREQ("unloaded#thing", text);
    // "other#foreign" has 13 characters and needs 14 bytes with its terminator, so 8 must be
    // refused and not filled with a shortened link.
    EXPECT_EQ(PE_RESULT_ARGUMENT_OUT_OF_RANGE, PParser::formatLinkText(foreign, &database, text, 8));
    PDatabase unnamed(nullptr, nullptr);
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND,
              PParser::formatLinkText(addThing(unnamed, "orphan"), &database, text, sizeof(text)));
    delete fake;
}

TEST_F(PDatabaseReadWriteTest, ThreadsLoadWithReadersOfTheirOwn)
{
    PDatabase source("threads", nullptr);
    addThing(source, "alpha")->m_block = {1, 2, 3};
    addThing(source, "beta")->m_label = "b";
    const std::vector<unsigned char> bytes = save(source);
    int32_t loaded[2] = {0, 0};
    // Each thread writes only its own slot and shares only the constant bytes. The slots are read
    // after both joins, so no lock is needed and the checks run on the main thread.
    auto work = [&](int32_t slot)
    {
        for (int32_t i = 0; i < 25; ++i)
        {
            PResult result = PE_RESULT_UNKNOWN_ERROR;
            PDatabase* database = PDatabaseReadWrite::loadFromMemory(bytes.data(), bytes.size(), &result);
            // A null database or a missing object simply leaves the count short, which the
            // comparison with 25 reveals later.
            if (database != nullptr && database->link("alpha") != nullptr && database->link("beta") != nullptr)
                ++loaded[slot];
            delete database;
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    EXPECT_EQ(25, loaded[0]);
    EXPECT_EQ(25, loaded[1]);
}

TEST_F(PDatabaseReadWriteTest, TypeCountsAreBoundedHintsAndImpossibleOnesAreRefused)
{
    // Counts beyond what the file holds, repeated, are hints: the load
    // neither fails nor reserves them. A negative count, or more objects of
    // one type than any pool is given, is damage: both forms refuse it.
    PDatabaseReadWrite::setXmlParserFactory(&PXMLParser::s_create);
    struct Case
    {
        int32_t count;
        PResult expected;
    };
    // The limit itself is the last count accepted and limit + 1 the first refused; the two INT32
    // ends cover the extremes.
    const Case cases[] = {
        {1000, PE_RESULT_NO_ERROR},
        {PElement::c_maxReserveCount, PE_RESULT_NO_ERROR},
        {-1, PE_RESULT_CORRUPT_DATA_SOURCE},
        {INT32_MIN, PE_RESULT_CORRUPT_DATA_SOURCE},
        {PElement::c_maxReserveCount + 1, PE_RESULT_CORRUPT_DATA_SOURCE},
        {INT32_MAX, PE_RESULT_CORRUPT_DATA_SOURCE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        ByteBuilder binary;
        binary.header(3, 3)
            .schemaElement(1, "PSSGDATABASE", {{3, "firstAvailableLayerID"}})
            .schemaElement(2, "TYPEINFO", {{1, "typeName"}, {2, "typeCount"}})
            .schemaElement(3, "RWTESTTHING");
        binary.element(1).content();
        // The entry is repeated for the same type, so the claims add up: with 1000 they come to
        // 50,000 things in a file that holds none.
        for (int i = 0; i < 50; ++i)
            binary.element(2).attributeText(1, "RWTESTTHING").attributeInt(2, c.count).content().end();
        binary.end().end();
        PDatabase fromBinary("hints", nullptr);
        EXPECT_EQ(c.expected, load(fromBinary, binary.bytes(), true));
        if (c.expected == PE_RESULT_NO_ERROR)
        {
            // The database element carries no firstAvailableLayerID, so the starting value 2 must
            // survive the load.
            EXPECT_EQ(2, fromBinary.getNextLayerID());
        }

        // The XML reader knows no size: only counts it can afford are tried.
        if (c.count == PElement::c_maxReserveCount)
            continue;
        std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
                          "<PSSGFILE version=\"2.3.0.0\" >\n<PSSGDATABASE >\n";
        for (int i = 0; i < 3; ++i)
            xml += "<TYPEINFO typeName=\"RWTESTTHING\" typeCount=\"" + std::to_string(c.count) + "\"  />\n";
        xml += "</PSSGDATABASE>\n</PSSGFILE>\n";
        std::vector<unsigned char> text(xml.begin(), xml.end());
        PDatabase fromXml("hints", nullptr);
        EXPECT_EQ(c.expected, load(fromXml, text, true));
    }
}

TEST_F(PDatabaseReadWriteTest, LoadFromMemoryRefusesDamagedFilesCleanly)
{
    PDatabase source("fuzz", nullptr);
    Thing* alpha = addThing(source, "alpha");
    alpha->m_label = "text";
    alpha->m_block = {1, 2, 3};
    ASSERT_EQ(PE_RESULT_NO_ERROR, alpha->addUserData(addThing(source, "beta")));
    PObject* raw = source.createObject(&PBinaryObject::s_element, "bytes", nullptr);
    ASSERT_NE(nullptr, raw);
    // Sets a size of 5 without source bytes; the content is written through getData on the next
    // line.
    ASSERT_EQ(PE_RESULT_NO_ERROR, static_cast<PBinaryObject*>(raw)->setData(5, nullptr, true));
    std::memset(static_cast<PBinaryObject*>(raw)->getData(), 7, 5);
    ASSERT_EQ(PE_RESULT_NO_ERROR, source.addObject(raw));
    const std::vector<unsigned char> good = save(source);

    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PDatabase* loaded = PDatabaseReadWrite::loadFromMemory(good.data(), good.size(), &result);
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(PE_RESULT_NO_ERROR, result);
    EXPECT_NE(nullptr, loaded->link("bytes"));
    delete loaded;

    // Every truncation, and words overwritten with extreme values: each load
    // answers a database or an error, never a crash or an overread.
    for (size_t length = 0; length < good.size(); ++length)
    {
        // A copy of exactly the cut length, so a read beyond it leaves the heap block and does not
        // land in the remaining good bytes.
        std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        // Deleting a null pointer does nothing, so both outcomes are accepted here; what matters
        // is that the load returns.
        delete PDatabaseReadWrite::loadFromMemory(cut.data(), cut.size(), &result);
    }
    // A fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    CommonCore::tvSRand(1973);
    const uint32_t extremes[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF8u};
    for (int32_t round = 0; round < 2000; ++round)
    {
        std::vector<unsigned char> damaged = good;
        // Keeps the first 8 bytes, so the load still gets past the choice of reader. With 112
        // bytes the remainder is 0 to 99 and the position 8 to 107, so the four bytes written end
        // at 110 at most, inside the buffer.
        const size_t position = 8 + static_cast<size_t>(CommonCore::tvRand()) % (damaged.size() - 12);
        const uint32_t value = extremes[static_cast<size_t>(CommonCore::tvRand()) % std::size(extremes)];
        // Written with the highest byte first: 0xFFFFFFF8 becomes FF FF FF F8, which is -8 when
        // read as a signed number.
        for (int i = 0; i < 4; ++i)
            damaged[position + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
        PDatabase* database = PDatabaseReadWrite::loadFromMemory(damaged.data(), damaged.size(), &result);
        // Damage may hit a harmless place, so a round may succeed. The rule is that a null
        // database and an error code come together, or neither does.
        EXPECT_EQ(database == nullptr, result != PE_RESULT_NO_ERROR);
        delete database;
    }
}

} // namespace

namespace
{
// Databases owned by the link resolver.
class PDatabaseLoadFromFileTest : public ReadWriteFixture
{
protected:
    // The link requests come up before the resolver, and TearDown ends them in the reverse order.
    void SetUp() override
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkRequestBase::initialize(100));
        ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::initialize());
    }
    void TearDown() override
    {
        // Repeats until the resolver has nothing more to unload, so that databases are gone before
        // terminate.
        while (PLinkResolver::unloadUnreferenced())
        {
        }
        PLinkResolver::terminate();
        PLinkRequestBase::terminate();
    }
};

TEST_F(PDatabaseLoadFromFileTest, LoadsIntoANewDatabaseOrLeavesNothingBehind)
{
    std::vector<unsigned char> good;
    {
        // The source lives in a block of its own and is gone before the load, so whatever is found
        // later came from the bytes.
        PDatabase source("source", nullptr);
        PObject* object = source.createObject(&Thing::s_element, "alpha", nullptr);
        ASSERT_NE(nullptr, object);
        ASSERT_EQ(PE_RESULT_NO_ERROR, source.addObject(object));
        PMemoryStream out(0, PSTREAM_OUTPUT);
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(&source, &out, true, nullptr, nullptr, -1));
        good = bytesOf(out);
    }
    PMemoryStream in(good.data(), good.size(), false, PSTREAM_INPUT);
    const uint32_t id = PDatabaseReadWrite::loadFromFile("fromfile.pssg", nullptr, &in);
    ASSERT_NE(0u, id);
    PDatabase* database = PLinkResolver::findDatabase(id);
    ASSERT_NE(nullptr, database);
    EXPECT_TRUE(database->isLoaded());
    EXPECT_NE(nullptr, database->link("alpha"));
    EXPECT_EQ(0u, PDatabaseReadWrite::loadFromFile("fromfile.pssg", nullptr, &in)) << "the name is taken";
    // Gives up the pin, so that the unload loop in TearDown can take this database.
    database->setPinned(false);

    // A damaged stream or a missing file: no database stays registered.
    std::vector<unsigned char> damaged(good.begin(), good.begin() + 40);
    // Only the first 40 bytes are kept: the start is genuine, so the load begins as a database and
    // fails on the way.
    PMemoryStream bad(damaged.data(), damaged.size(), false, PSTREAM_INPUT);
    EXPECT_EQ(0u, PDatabaseReadWrite::loadFromFile("damaged.pssg", nullptr, &bad));
    EXPECT_EQ(0u, PLinkResolver::findDatabaseIdByName("damaged.pssg"));
    // Without a stream the function has to open the path itself, and the folder does not exist.
    EXPECT_EQ(0u, PDatabaseReadWrite::loadFromFile("/tmp/no-such-folder-binary/missing.pssg", nullptr, nullptr));
    EXPECT_EQ(0u, PLinkResolver::findDatabaseIdByName("/tmp/no-such-folder-binary/missing.pssg"));
}
} // namespace
