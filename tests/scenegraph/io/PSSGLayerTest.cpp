/*
 * Checks the layer tree, its XML form and the attaching of sub-layer files, using a small layer
 * class of the test's own. The suite set-up puts the records of the base layer and the test layer
 * into the element registry before a database is made, and the tear-down takes them out again.
 * Each test then works on a fresh database, in which layers are named from their IDs. Sub-layers
 * take two forms here: child layers linked in a tree, and plain numbers read from a file.
 * attachSubLayers turns the second into the first by asking a loader for each file, which the
 * tests serve from memory.
 */
#include "scenegraph/io/PSSGLayer.h"

#include "common/commoncore/tvCrt.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGXmlParser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace PSSG;

namespace
{
// The level layer's stand-in: sub-layer N of any database lives in "subN".
class TestLayer : public PDatabaseLayer
{
public:
    TestLayer(PDatabase* database, const char* name) : PDatabaseLayer(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    bool isMasterLayer() const override { return false; }
    bool getFileName(char* buffer, size_t size) const override
    {
        // A return value of size or more counts as a name that did not fit, so a buffer of 8 takes
        // at most 7 characters and the terminator.
        return CommonCore::tvSnprintf(buffer, size, "%s", getName()) < int32_t(size);
    }
    bool getSubLayerFileName(const char*, int32_t subLayer, char* buffer, size_t size) const override
    {
        // The database's file name plays no part: number 2 gives "sub2" for any database, which is
        // the key the tests use in MemoryLoader::m_files.
        return CommonCore::tvSnprintf(buffer, size, "sub%d", subLayer) < int32_t(size);
    }
    bool isExcluded() const override { return false; }
    static PElement s_element;
};
// The element name is also the XML tag that layerFile() writes, so the two must stay the same for
// the loader to create a TestLayer.
PElement TestLayer::s_element("XMLTESTLAYER", &PObject::s_create<TestLayer>, &PDatabaseLayer::s_element, nullptr, 0, 0);

const char c_header[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n";

// A database file holding one layer with its sub-layer numbers.
std::string layerFile(const std::string& name, int32_t id, const std::vector<int32_t>& subLayers,
                      const char* countText = nullptr)
{
    // countText replaces the true list size in subLayerCount, so that a test can make the count
    // disagree with the list: {2} with "-1" writes one SUBLAYER under a count of -1.
    std::string text = std::string(c_header) +
                       "<PSSGFILE version=\"2.3.0.0\" >\n<PSSGDATABASE >\n"
                       "<LIBRARY type=\"DATABASELAYER\" >\n<XMLTESTLAYER layerID=\"" +
                       std::to_string(id) + "\" subLayerCount=\"" +
                       (countText != nullptr ? std::string(countText) : std::to_string(subLayers.size())) + "\" id=\"" +
                       name + "\" >\n";
    for (int32_t number : subLayers)
        text += "<SUBLAYER name=\"" + std::to_string(number) + "\"  />\n";
    return text + "</XMLTESTLAYER>\n</LIBRARY>\n</PSSGDATABASE>\n</PSSGFILE>\n";
}

PResult loadText(PDatabase* database, const std::string& text)
{
    // The stream needs writable bytes, hence the copy of the const text. The vector owns them and
    // is declared before the stream, so it outlives it.
    std::vector<char> bytes(text.begin(), text.end());
    PMemoryStream stream(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
    return PDatabaseReadWrite::load(database, &stream, nullptr, false);
}

// Sub-layer files kept in memory, read into the database as the loader would.
class MemoryLoader : public PSubLayerLoader
{
public:
    PResult loadSubLayer(PDatabase* database, const char* fileName) override
    {
        // The name is noted before the lookup, so requests for missing files are recorded too.
        m_loaded.push_back(fileName);
        auto file = m_files.find(fileName);
        if (file == m_files.end())
            return PE_RESULT_FILE_DOES_NOT_EXIST;
        // The file goes into the same database as the layer that lists it, which is how the new
        // layer can then be found there by name.
        return loadText(database, file->second);
    }
    std::map<std::string, std::string> m_files;
    std::vector<std::string> m_loaded;
};

// Puts record in the registry in place of the catalogue's record of the same
// element name (the catalogue registers class-less records for types whose
// class is built elsewhere), and back.
void swapIn(const char* name, PElement& record)
{
    PElement* catalogue = PElementCatalogue::getElement(name);
    if (catalogue == &record)
        return;
    // The old record leaves before the new one enters, so the registry is never given two records
    // of one name.
    PElementRegistry::s_get().unregisterElement(*catalogue);
    PElement::s_register(record);
}
void swapOut(const char* name, PElement& record)
{
    // This relies on the catalogue still returning its own record while that record is out of the
    // registry.
    PElement* catalogue = PElementCatalogue::getElement(name);
    if (catalogue == &record)
        return;
    PElementRegistry::s_get().unregisterElement(record);
    PElement::s_register(*catalogue);
}

class PSSGLayerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, registerBuiltInElementTypes());
        swapIn("DATABASELAYER", PDatabaseLayer::s_element);
        PElement::s_register(TestLayer::s_element);
        TestLayer::s_element.setPoolParameters(int32_t(sizeof(TestLayer)), 4);
        // The registry's derived tables are built only after both record changes above; the
        // tear-down builds them again once the records are out.
        initialiseRegistry();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialise());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PObject::initialiseUserDataPool());
        ASSERT_TRUE(PDatabaseLayer::registerSerialization());
        PDatabaseReadWrite::setXmlParserFactory(&PXMLParser::s_create);
    }
    static void TearDownTestSuite()
    {
        PObjectSerialization::unregisterType(&PDatabaseLayer::s_element);
        // The derived record goes before its parent record is swapped out. The pools below end in
        // the reverse order of their set-up.
        PElementRegistry::s_get().unregisterElement(TestLayer::s_element);
        swapOut("DATABASELAYER", PDatabaseLayer::s_element);
        initialiseRegistry();
        PObject::terminateUserDataPool();
        PDatabase::terminateSentinelPool();
        PDatabase::terminate();
    }
    static void initialiseRegistry()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialisePrimes());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseListableTypes());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseAttributeIndexTable());
    }

    void SetUp() override
    {
        m_database = new PDatabase("level.pssg", "level.pssg");
        ASSERT_TRUE(m_database->isValid());
    }
    void TearDown() override { delete m_database; }

    // Creates a layer named from its ID (7 gives "layer7"), the name by which find() looks it up.
    // A null database means the fixture's own.
    TestLayer* make(int32_t id, PDatabase* database = nullptr)
    {
        database = database != nullptr ? database : m_database;
        char name[32];
        PDatabaseLayer::formatLayerName(id, name, sizeof(name));
        PObject* object = TestLayer::s_element.createObject(database, name);
        // EXPECT is used because the ASSERT macros need a function that returns void.
        EXPECT_NE(nullptr, object);
        EXPECT_EQ(PE_RESULT_NO_ERROR, database->addObject(object));
        TestLayer* layer = static_cast<TestLayer*>(object);
        layer->setID(id);
        return layer;
    }
    // Follows the sibling chain from the first child, so the result shows the order of the list,
    // and checks on the way that each child points back to this layer.
    static std::vector<int32_t> childIDs(const PDatabaseLayer* layer)
    {
        std::vector<int32_t> ids;
        for (const PDatabaseLayer* child = layer->getFirstChild(); child != nullptr; child = child->getNextSibling())
        {
            EXPECT_EQ(layer, child->getParentLayer());
            ids.push_back(child->getID());
        }
        return ids;
    }
    TestLayer* find(int32_t id)
    {
        char name[32];
        PDatabaseLayer::formatLayerName(id, name, sizeof(name));
        return static_cast<TestLayer*>(m_database->link(name));
    }

    PDatabase* m_database = nullptr;
};

TEST_F(PSSGLayerTest, TreeKeepsOneParentAndRefusesCycles)
{
    TestLayer* a = make(1);
    TestLayer* b = make(2);
    TestLayer* c = make(3);
    TestLayer* d = make(4);
    a->appendChild(b);
    a->appendChild(c);
    // A null predecessor means the front of the list, so 4 comes before 2 and 3.
    a->insertChild(d, nullptr);
    EXPECT_EQ((std::vector<int32_t>{4, 2, 3}), childIDs(a));
    a->insertChild(d, c); // moves within the list
    EXPECT_EQ((std::vector<int32_t>{2, 3, 4}), childIDs(a));

    // Moving to another parent leaves the first one's list.
    c->appendChild(d);
    EXPECT_EQ((std::vector<int32_t>{2, 3}), childIDs(a));
    EXPECT_EQ((std::vector<int32_t>{4}), childIDs(c));

    // Refused, nothing changes: under itself, under a descendant, after a
    // layer that is not a child, from another database.
    d->appendChild(d);
    // By now d is under c and c under a, so taking a as a child of d would close a loop.
    d->appendChild(a);
    c->insertChild(b, a);
    PDatabase other("other.pssg", "other.pssg");
    a->appendChild(make(9, &other));
    EXPECT_EQ((std::vector<int32_t>{2, 3}), childIDs(a));
    EXPECT_EQ((std::vector<int32_t>{4}), childIDs(c));
    EXPECT_EQ(nullptr, a->getParentLayer());

    b->detach();
    EXPECT_EQ((std::vector<int32_t>{3}), childIDs(a));
    EXPECT_EQ(nullptr, b->getParentLayer());
    // A destroyed layer leaves its children without a parent.
    delete c;
    EXPECT_EQ(nullptr, d->getParentLayer());
    // b was detached earlier and c is gone, so a's list must be empty as well.
    EXPECT_EQ(0, a->getChildCount());

    char buffer[8];
    // "layer1234" has 9 characters and that full length is returned, while the 8-byte buffer keeps
    // the first 7 and a terminator.
    EXPECT_EQ(9, PDatabaseLayer::formatLayerName(1234, buffer, sizeof(buffer)));
    EXPECT_STREQ("layer12", buffer);
}

TEST_F(PSSGLayerTest, SavesChildrenAsSubLayersAndLoadsTheNumbersBack)
{
    TestLayer* top = make(1);
    // The IDs are out of numeric order on purpose, so that sorting them on save or load would fail
    // the test.
    for (int32_t id : {7, 3, 5})
        top->appendChild(make(id));
    PMemoryStream out(0, PSTREAM_OUTPUT);
    // The first false selects the XML text form, which the comparison below needs.
    ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(m_database, &out, false, nullptr, nullptr, -1));
    const std::string text(static_cast<const char*>(out.getBuffer()), size_t(out.getSize()));
    EXPECT_NE(std::string::npos, text.find("<XMLTESTLAYER layerID=\"1\" subLayerCount=\"3\" id=\"layer1\" >\n"
                                           "<SUBLAYER name=\"7\"  />\n<SUBLAYER name=\"3\"  />\n"
                                           "<SUBLAYER name=\"5\"  />\n</XMLTESTLAYER>\n"))
        << text;

    PDatabase copy("copy.pssg", "copy.pssg");
    ASSERT_EQ(PE_RESULT_NO_ERROR, loadText(&copy, text));
    const PDatabaseLayer* loaded = static_cast<const PDatabaseLayer*>(copy.link("layer1"));
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(1, loaded->getID());
    // This must stop the test on a mismatch, since the next check reads three numbers through the
    // pointer.
    ASSERT_EQ(3, loaded->getSubLayerCount());
    EXPECT_EQ((std::vector<int32_t>{7, 3, 5}),
              std::vector<int32_t>(loaded->getSubLayerNumbers(), loaded->getSubLayerNumbers() + 3));
}

TEST_F(PSSGLayerTest, MalformedSubLayerListsAreRefused)
{
    struct Case
    {
        std::string text;
        PResult result;
    };
    std::string notSubLayer = layerFile("layer1", 1, {});
    // The list stays empty while the count now claims one entry. The replaced text, quotes
    // included, is 17 characters long.
    notSubLayer.replace(notSubLayer.find("subLayerCount=\"0\""), 17, "subLayerCount=\"1\"");
    const Case cases[] = {
        {layerFile("layer1", 1, {2, 0}), PE_RESULT_UNKNOWN_ERROR},
        {notSubLayer, PE_RESULT_UNKNOWN_ERROR},
        {layerFile("layer1", 1, {2}, "-1"), PE_RESULT_CORRUPT_DATA_SOURCE},
        {layerFile("layer1", 1, {2}, "2000000000"), PE_RESULT_CORRUPT_DATA_SOURCE},
    };
    for (const Case& c : cases)
    {
        PDatabase database("bad.pssg", "bad.pssg");
        EXPECT_EQ(c.result, loadText(&database, c.text)) << c.text;
        // A refused layer must not stay behind in the database under its name.
        EXPECT_EQ(nullptr, database.link("layer1"));
    }
}

TEST_F(PSSGLayerTest, AttachesSubLayerFilesInOrder)
{
    ASSERT_EQ(PE_RESULT_NO_ERROR, loadText(m_database, layerFile("layer1", 1, {2, 3})));
    MemoryLoader loader;
    loader.m_files["sub2"] = layerFile("layer2", 2, {4});
    loader.m_files["sub3"] = layerFile("layer3", 3, {});
    loader.m_files["sub4"] = layerFile("layer4", 4, {});
    EXPECT_EQ(PE_RESULT_NO_ERROR, attachSubLayers(m_database, "level.pssg", loader));
    // The walk goes level by level: layer 2 lists 4, yet "sub4" is asked for only after "sub3",
    // the second entry of layer 1.
    EXPECT_EQ((std::vector<std::string>{"sub2", "sub3", "sub4"}), loader.m_loaded);
    EXPECT_EQ((std::vector<int32_t>{2, 3}), childIDs(find(1)));
    EXPECT_EQ((std::vector<int32_t>{4}), childIDs(find(2)));
    // The numbers are used up once they have become children, so no layer keeps any.
    for (int32_t id : {1, 2, 3, 4})
        EXPECT_EQ(0, find(id)->getSubLayerCount()) << id;
}

TEST_F(PSSGLayerTest, SubLayerCyclesAndMissingFilesEndTheWalk)
{
    struct Case
    {
        const char* what;
        // The numbers that layer 1 lists; files holds what the loader can serve for them. In
        // "asked twice", 3 is listed by layer 1 and again by layer 2; in "file without its layer",
        // "sub2" brings in layer 8 instead of 2.
        std::vector<int32_t> top;
        std::map<std::string, std::string> files;
        PResult result;
    };
    const Case cases[] = {
        {"lists itself", {1}, {{"sub1", layerFile("layer1", 1, {1})}}, PE_RESULT_CORRUPT_DATA_SOURCE},
        {"lists its parent", {2}, {{"sub2", layerFile("layer2", 2, {1})}}, PE_RESULT_CORRUPT_DATA_SOURCE},
        {"asked twice",
         {2, 3},
         {{"sub2", layerFile("layer2", 2, {3})}, {"sub3", layerFile("layer3", 3, {})}},
         PE_RESULT_CORRUPT_DATA_SOURCE},
        {"file without its layer", {2}, {{"sub2", layerFile("layer8", 8, {})}}, PE_RESULT_CORRUPT_DATA_SOURCE},
        {"missing file", {2}, {}, PE_RESULT_FILE_DOES_NOT_EXIST},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PDatabase database("level.pssg", "level.pssg");
        ASSERT_EQ(PE_RESULT_NO_ERROR, loadText(&database, layerFile("layer1", 1, c.top)));
        MemoryLoader loader;
        loader.m_files = c.files;
        EXPECT_EQ(c.result, attachSubLayers(&database, "level.pssg", loader));
        // Bounds the walk: one that followed a cycle would go on asking for the same files.
        EXPECT_LE(loader.m_loaded.size(), 3u);
        // Nothing is left to be walked again.
        EXPECT_EQ(0, static_cast<PDatabaseLayer*>(database.link("layer1"))->getSubLayerCount());
    }
    MemoryLoader loader;
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, attachSubLayers(nullptr, "x", loader));
}

} // namespace
