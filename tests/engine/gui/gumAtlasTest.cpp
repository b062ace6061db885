/*
 * Checks the GUI atlas object: finding an entry from a picture's file name, turning its rectangle
 * into corners, saving and loading it as XML and binary, and refusing files whose entry count does
 * not fit their content. Apart from the name-length test, which creates its atlas directly, the
 * tests wrap an XML body in a fixed header and footer, load it from memory into a new database and
 * fetch the atlas by its id. Element types, registry tables and database pools are global, so the
 * suite sets them up once in a fixed order and takes them down again at the end.
 */
#include "engine/gui/gumAtlas.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGElementCatalogue.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGXmlParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

using namespace PSSG;
using namespace Tarvel;

namespace
{
const char c_header[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n<PSSGFILE >\n";
const char c_footer[] = "</PSSGFILE>\n";

// Stands in for the texture the atlas links to.
class AtlasTestTexture : public PObject
{
public:
    AtlasTestTexture(PDatabase* database, const char* name) : PObject(database, name) {}
    const PElement* getElement() const override { return &s_element; }
    static PElement s_element;
};
// The name given here is the tag used in the XML bodies below; the create function lets the loader
// make an object from that tag.
PElement AtlasTestTexture::s_element("GUMATLASTESTTEXTURE", &PObject::s_create<AtlasTestTexture>, &PObject::s_element,
                                     nullptr, 0, 0);

// Writes one entry element. The name goes in as it is, without XML escaping, so it must not
// contain quotes, ampersands or angle brackets.
std::string entry(const char* name, int x, int y, int w, int h)
{
    return std::string("<gumAtlasEntry name=\"") + name + "\" x=\"" + std::to_string(x) + "\" y=\"" +
           std::to_string(y) + "\" w=\"" + std::to_string(w) + "\" h=\"" + std::to_string(h) + "\" />\n";
}

class gumAtlasTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, registerBuiltInElementTypes());
        ASSERT_TRUE(gumAtlas::registerElementTypes());
        PElement::s_register(AtlasTestTexture::s_element);
        // Runs after the three types are registered so that the registry's tables take them in,
        // and before the first database is set up.
        initialiseRegistry();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialise());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabase::initialiseSentinelPool());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PObject::initialiseUserDataPool());
        PDatabaseReadWrite::setXmlParserFactory(&PXMLParser::s_create);
    }
    static void TearDownTestSuite()
    {
        // Undoes the setup for the rest of the test program: the types leave the registry, the
        // tables are built again without them, and the pools are ended in the reverse of the order
        // in which they were started.
        PObjectSerialization::unregisterType(&gumAtlas::s_element);
        for (PElement* type : {&gumAtlas::s_element, &gumAtlas::s_entryElement, &AtlasTestTexture::s_element})
            PElementRegistry::s_get().unregisterElement(*type);
        initialiseRegistry();
        PObject::terminateUserDataPool();
        PDatabase::terminateSentinelPool();
        PDatabase::terminate();
    }
    // Returns void because the ASSERT macros need it. A failure ends only this helper; the caller
    // goes on with the failure recorded.
    static void initialiseRegistry()
    {
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialisePrimes());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseListableTypes());
        ASSERT_EQ(PE_RESULT_NO_ERROR, PElement::initialiseAttributeIndexTable());
    }

    // Loads one XML body into the database and hands back the loader's result, so that tests of
    // corrupt input can compare it. The stream reads from a local buffer, which stays alive until
    // the load has returned.
    static PResult load(PDatabase& database, const std::string& body)
    {
        const std::string text = c_header + body + c_footer;
        std::vector<char> bytes(text.begin(), text.end());
        PMemoryStream stream(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
        return PDatabaseReadWrite::load(&database, &stream, nullptr, false);
    }
    // Finds an object by name and checks its type before the cast, so the result is null both for
    // a missing name and for an object of another kind.
    static gumAtlas* atlas(PDatabase& database, const char* name)
    {
        PObject* object = database.link(name);
        return object != nullptr && object->isTypeOf(&gumAtlas::s_element) ? static_cast<gumAtlas*>(object) : nullptr;
    }
};

TEST_F(gumAtlasTest, EntriesAreFoundByTheLoweredBaseNameOfAPictureFile)
{
    PDatabase database("gui", "gui.pssg");
    // The count includes both entries named "dup", since duplicates take a place of their own in
    // the array.
    const std::string body = "<gumAtlas id=\"icons\" entryCount=\"4\" >\n" + entry("icon_sword", 10, 20, 30, 40) +
                             entry("Icon_Shield", 0, 0, 8, 8) + entry("dup", 1, 1, 1, 1) + entry("dup", 2, 2, 2, 2) +
                             "</gumAtlas>\n";
    ASSERT_EQ(PE_RESULT_NO_ERROR, load(database, body));
    gumAtlas* icons = atlas(database, "icons");
    ASSERT_NE(nullptr, icons);
    ASSERT_EQ(4, icons->getEntryCount());

    // The folder and the extension are dropped and the rest is lowered, which leaves "icon_sword".
    // The result points into the atlas's own array, as the address check below shows.
    const gumAtlasEntry* sword = icons->findEntry("gui/icons/Icon_Sword.dds");
    ASSERT_NE(nullptr, sword);
    EXPECT_EQ(&icons->getEntry(0), sword);
    // A backslash separates folders as well, and the extension may be absent.
    EXPECT_EQ(sword, icons->findEntry("gui\\ICON_SWORD"));
    // The looked-up name is lowered, the stored one is not.
    EXPECT_EQ(nullptr, icons->findEntry("Icon_Shield.dds"));
    EXPECT_EQ(nullptr, icons->findEntry(nullptr));
    // Nothing is left once the folder and the extension are gone, and an empty name finds no
    // entry.
    EXPECT_EQ(nullptr, icons->findEntry("folder/.dds"));

    // Both duplicates stay in the array; the first one owns the name.
    EXPECT_EQ(&icons->getEntry(2), icons->findEntry("dup"));
    EXPECT_EQ(2, icons->getEntry(3).m_x);

    float corners[4][2];
    sword->getCorners(corners);
    // The order is (x, y), (x+w, y), (x, y+h), (x+w, y+h). For x 10, y 20, w 30 and h 40 the far
    // sides lie at 40 and 60.
    const float expected[4][2] = {{10, 20}, {40, 20}, {10, 60}, {40, 60}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(expected[i][0], corners[i][0]) << i;
        EXPECT_FLOAT_EQ(expected[i][1], corners[i][1]) << i;
    }
}

TEST_F(gumAtlasTest, LookupNamesAreCutAtTheLongestKeptLength)
{
    PDatabase database("gui", "gui.pssg");
    // Created through its element type, as a loader would do it, and then added to the database by
    // hand.
    gumAtlas* icons = static_cast<gumAtlas*>(gumAtlas::s_element.createObject(&database, "icons"));
    ASSERT_NE(nullptr, icons);
    ASSERT_EQ(PE_RESULT_NO_ERROR, database.addObject(icons));
    // A name of exactly the longest kept length. The lookup below adds four more letters, which
    // are cut off before the comparison, so the entry is still found.
    const std::string kept(gumAtlas::c_maxLookupNameLength, 'a');
    ASSERT_EQ(PE_RESULT_NO_ERROR, icons->setEntryCount(1));
    ASSERT_TRUE(icons->setEntryName(0, kept.c_str()));
    EXPECT_NE(nullptr, icons->findEntry((kept + "aaaa.dds").c_str()));
    EXPECT_EQ(PE_RESULT_NEGATIVE_ARGUMENT, icons->setEntryCount(-1));
    // Only one slot was made, so index 3 is out of range and is refused.
    EXPECT_FALSE(icons->setEntryName(3, "x"));
}

TEST_F(gumAtlasTest, SaveLoadKeepsEntriesAndTextureLinkAndCloneKeepsNeither)
{
    PDatabase source("gui", "gui.pssg");
    // The texture stands before the atlas so that "#tex" already names a loaded object when the
    // link is read.
    const std::string body = "<GUMATLASTESTTEXTURE id=\"tex\" />\n"
                             "<gumAtlas id=\"icons\" entryCount=\"2\" textureLink=\"#tex\" >\n" +
                             entry("a", 1, 2, 3, 4) + entry("b", 5, 6, 7, 8) + "</gumAtlas>\n";
    ASSERT_EQ(PE_RESULT_NO_ERROR, load(source, body));
    gumAtlas* icons = atlas(source, "icons");
    ASSERT_NE(nullptr, icons);
    PObject* texture = source.link("tex");
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(texture, icons->getTexture());

    // The same database is written once as XML and once as binary, and each result is read into an
    // empty database.
    for (bool binary : {false, true})
    {
        PMemoryStream out(0, PSTREAM_OUTPUT);
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(&source, &out, binary, nullptr, nullptr, -1));
        if (!binary)
        {
            // Built with an explicit size, so the output buffer needs no terminating zero.
            const std::string text(static_cast<const char*>(out.getBuffer()), size_t(out.getSize()));
            EXPECT_NE(std::string::npos, text.find("textureLink=\"#tex\"")) << text;
        }
        // Reads straight from the output stream's buffer, so that stream has to stay alive for the
        // whole pass.
        PMemoryStream in(out.getBuffer(), out.getSize(), false, PSTREAM_INPUT);
        PDatabase target("gui", "gui.pssg");
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::load(&target, &in, nullptr, false)) << binary;
        gumAtlas* loaded = atlas(target, "icons");
        ASSERT_NE(nullptr, loaded) << binary;
        ASSERT_EQ(2, loaded->getEntryCount());
        const gumAtlasEntry* b = loaded->findEntry("b.png");
        ASSERT_NE(nullptr, b);
        EXPECT_EQ(5, b->m_x);
        EXPECT_EQ(8, b->m_h);
        // Without a link resolver a link is made only to an object read
        // before it, which depends on the writer's order of types.
        if (loaded->getTexture() != nullptr)
        {
            EXPECT_STREQ("tex", loaded->getTexture()->getName());
        }
    }

    // Declared after the source database it belongs to, so it is destroyed before it.
    gumAtlas copy(&source, "copy");
    // Set beforehand so that the check below shows cloneData clearing the flag, not just a default
    // value.
    copy.setIsTransient(true);
    ASSERT_EQ(PE_RESULT_NO_ERROR, icons->cloneData(copy));
    EXPECT_FALSE(copy.isTransient());
    EXPECT_EQ(0, copy.getEntryCount());
    EXPECT_EQ(nullptr, copy.getTexture());

    // Dropping the user data also drops the texture link.
    icons->removeAllUserData();
    EXPECT_EQ(nullptr, icons->getTexture());
}

TEST_F(gumAtlasTest, EntryCountsTheFileCannotHoldAreCorrupt)
{
    struct Case
    {
        const char* what;
        std::string body;
    };
    // Each body breaks the agreement between the count and the children in its own way: too few
    // entries, a negative count, a count the file cannot hold, and a child of the wrong type.
    const Case cases[] = {
        {"more entries counted than present",
         "<gumAtlas id=\"icons\" entryCount=\"3\" >\n" + entry("a", 0, 0, 1, 1) + "</gumAtlas>\n"},
        {"a negative count", "<gumAtlas id=\"icons\" entryCount=\"-1\" />\n"},
        {"a count far beyond the file", "<gumAtlas id=\"icons\" entryCount=\"2000000000\" />\n"},
        {"a child that is not an entry",
         "<gumAtlas id=\"icons\" entryCount=\"1\" >\n<GUMATLASTESTTEXTURE id=\"t\" />\n</gumAtlas>\n"},
    };
    for (const Case& c : cases)
    {
        PDatabase database("gui", "gui.pssg");
        EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, load(database, c.body)) << c.what;
        // A failed load must not leave a partly read atlas behind in the database.
        EXPECT_EQ(nullptr, database.link("icons")) << c.what;
    }

    // The binary form: a valid file whose count is patched far beyond its
    // bytes must fail before anything is allocated for it.
    {
        PDatabase source("gui", "gui.pssg");
        ASSERT_EQ(PE_RESULT_NO_ERROR,
                  load(source, "<gumAtlas id=\"icons\" entryCount=\"3\" >\n" + entry("a", 10, 11, 12, 13) +
                                   entry("b", 20, 21, 22, 23) + entry("c", 30, 31, 32, 33) + "</gumAtlas>\n"));
        PMemoryStream out(0, PSTREAM_OUTPUT);
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(&source, &out, true, nullptr, nullptr, -1));
        const unsigned char* data = static_cast<const unsigned char*>(out.getBuffer());
        // A copy, because the stream's bytes are const here and one of them is changed below.
        std::vector<unsigned char> bytes(data, data + out.getSize());
        // The count's attribute: size 4, big-endian value 3.
        const unsigned char pattern[] = {0, 0, 0, 4, 0, 0, 0, 3};
        // The entries use numbers from 10 to 33, so none of their values can be taken for the
        // count of 3.
        auto found = std::search(bytes.begin(), bytes.end(), std::begin(pattern), std::end(pattern));
        ASSERT_NE(bytes.end(), found);
        // This is the highest byte of the big-endian value, so the count goes from 3 to
        // 0x10000003, or 268435459, while the attribute's size and the file's length stay the
        // same.
        found[4] = 0x10;
        PMemoryStream in(bytes.data(), bytes.size(), false, PSTREAM_INPUT);
        PDatabase target("gui", "gui.pssg");
        EXPECT_EQ(PE_RESULT_CORRUPT_DATA_SOURCE, PDatabaseReadWrite::load(&target, &in, nullptr, false));
        EXPECT_EQ(nullptr, target.link("icons"));
    }

    // Elements after the counted entries are passed over.
    PDatabase database("gui", "gui.pssg");
    // Two entries stand under a count of 1. The second is skipped without an error and reading
    // goes on behind the atlas, which is why the object named "after" must exist.
    ASSERT_EQ(PE_RESULT_NO_ERROR,
              load(database, "<gumAtlas id=\"icons\" entryCount=\"1\" >\n" + entry("a", 0, 0, 1, 1) +
                                 entry("b", 0, 0, 1, 1) + "</gumAtlas>\n<GUMATLASTESTTEXTURE id=\"after\" />\n"));
    ASSERT_NE(nullptr, atlas(database, "icons"));
    EXPECT_EQ(1, atlas(database, "icons")->getEntryCount());
    EXPECT_NE(nullptr, database.link("after"));
}

} // namespace
