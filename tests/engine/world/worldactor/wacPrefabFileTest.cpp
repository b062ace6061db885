// wacPrefabFileTest.cpp
// Prefab files: a new prefab database, its two files written by the save
// and read back the same in both forms, the layout details (no "Prototype"
// for an empty patch, ids of instance trees become names), the tolerance of
// the loads towards damaged elements and counts that promise more than the
// file holds, and a failed element write that fails the whole save.
#include "tests/engine/world/worldactor/wacPrefabTestSupport.h"

#include "engine/world/worldextra/wexDatabase.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/io/PSSGParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

using namespace Tarvel;
using namespace PrefabTest;

namespace
{
// Moves a prefab between its forms so that they can be compared. text() serializes a loaded
// database to XML in memory, read() returns the raw bytes of a file the save wrote, and load()
// parses bytes into a separate database. A test can so hold a written file against the prefab in
// memory, or damage the text and see what the loader makes of it.
class wacPrefabFileTest : public PrefabFixture
{
protected:
    std::string read(const std::string& name) const
    {
        // Binary mode keeps line ends as they are on disk, which matters because the result is
        // compared byte for byte with text(). A file that cannot be opened gives an empty string,
        // not an error, so callers check the size.
        std::ifstream in(m_folder.path(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The prefab's XML text.
    std::string text(uint32_t id) const
    {
        // The lock lives until the function returns and so covers the whole save.
        PSSG::PDatabaseReadLock lock(id, true);
        PSSG::PMemoryStream stream(4096, PSSG::PSTREAM_OUTPUT);
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, WorldExtra::saveToStream(lock.getDatabase(), &stream, false, nullptr, -1));
        // Taken by length, since the stream's buffer goes away with the stream at the return.
        return std::string(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
    }
    // The database read from bytes (the caller deletes it).
    static std::unique_ptr<PSSG::PDatabase> load(const std::string& bytes)
    {
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        std::unique_ptr<PSSG::PDatabase> database(
            PSSG::PDatabaseReadWrite::loadFromMemory(bytes.data(), bytes.size(), &result));
        // An ASSERT cannot be used in a function that returns a value, so a failed load is
        // recorded here and callers still test the pointer for null.
        EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, result);
        return database;
    }
    // Adds a nested instance of "pebbles" to the rock prefab.
    void nestPebbles()
    {
        // Both prefabs are made before one is nested in the other, because the nested instance is
        // created from the asset of "pebbles". A failing ASSERT below leaves only this helper, not
        // the test that called it.
        makeRockPrefab();
        makeRockPrefab("pebbles");
        wacPrefabAsset* rock = wacPrefabAsset::s_getAsset("rock");
        ASSERT_NE(nullptr, rock);
        wacPrefabElement* nested = rock->addAssetAsInstance(wacPrefabAsset::s_getAsset("pebbles"));
        ASSERT_NE(nullptr, nested);
        nested->setLocalMatrix(PSSG::PMatrix4::translation(0, 0, 7));
        ASSERT_TRUE(rock->compile(false));
    }
};
} // namespace

TEST_F(wacPrefabFileTest, ANewPrefabIsNamedInLowerCaseInThePrefabFolder)
{
    // The mixed case and the extension are both deliberate: "Rocks.KPF" has to come out as
    // database "rocks.kpf" and as root id "rocks", without the extension.
    const uint32_t id = wacPrefabAsset::s_createFile("Rocks.KPF", nullptr);
    ASSERT_NE(0u, id);
    m_prefabs.push_back(id);
    PSSG::PDatabaseReadLock lock(id, true);
    ASSERT_NE(nullptr, lock.getDatabase());
    EXPECT_STREQ("rocks.kpf", lock.getDatabase()->getName());
    EXPECT_STREQ("data\\prefab", lock.getDatabase()->getSourcePath());
    wacPrefabAsset* asset = wacPrefabAsset::s_getAssetOfDatabase(lock.getDatabase());
    ASSERT_NE(nullptr, asset);
    EXPECT_STREQ("prefabAsset", asset->getName());
    EXPECT_STREQ("rocks", asset->getRoot()->getId());
    // The lock is given back before the name is tried again; the asset pointer read under it is
    // not used from here on.
    lock.release();
    EXPECT_EQ(0u, wacPrefabAsset::s_createFile("rocks", nullptr)) << "the name is in use";
    // The lookup ignores case and takes either extension, so the text file's name "ROCKS.kpftxt"
    // finds the database created as "Rocks.KPF".
    EXPECT_EQ(id, wacPrefabAsset::s_getDatabase("ROCKS.kpftxt"));
    // A prefab that is not loaded is not saved.
    EXPECT_FALSE(wacPrefabAsset::s_saveFile("absent", false));
    EXPECT_FALSE(std::filesystem::exists(m_folder.path("level/absent.kpf")));
    EXPECT_FALSE(std::filesystem::exists(m_folder.path("level/absent.kpftxt")));
}

TEST_F(wacPrefabFileTest, BothFilesOfASavedPrefabReadBackTheSame)
{
    nestPebbles();
    const uint32_t id = wacPrefabAsset::s_getDatabase("rock");
    ASSERT_TRUE(wacPrefabAsset::s_saveFile("rock", false));
    const std::string compressed = read("level/rock.kpf");
    const std::string xml = read("level/rock.kpftxt");
    // Guards the index below: a missing file would have come back from read() as an empty string.
    ASSERT_GE(compressed.size(), 2u);
    EXPECT_EQ('\x1f', compressed[0]) << "the binary file is compressed";
    // The layout: an entity with its parts, a patch blob, a transform, the
    // nested instance with its prefab's name.
    for (const char* part : {"<PrefabAsset", "nextIdIndex=", "<PrefabElement", "componentCount=\"1\"",
                             "gameActorCount=\"1\"", "<Prototype", "<PrefabTransform", "ancestorName=\"pebbles.kpf\""})
        EXPECT_NE(std::string::npos, xml.find(part)) << part;
    // The whole text is compared, so the save must be repeatable: serializing the unchanged prefab
    // a second time has to give the same ids, order and values.
    EXPECT_EQ(text(id), xml);

    // Each file read into a database of its own gives the same prefab.
    for (const char* file : {"rock.kpf", "rock.kpftxt"})
    {
        SCOPED_TRACE(file);
        // The rock prefab is still loaded, so each file is read under a name of its own:
        // "level/rock.kpf" becomes "copy-rock.kpf" and gets a database id of its own.
        const std::string copy = std::string("copy-") + file;
        std::filesystem::copy_file(m_folder.path(std::string("level/") + file), m_folder.path(copy));
        uint32_t loaded = 0;
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, WorldExtra::loadDatabaseFromFile(copy.c_str(), "", &loaded));
        m_prefabs.push_back(loaded);
        std::string again = text(loaded);
        // Comparing the XML of the reloaded prefab puts both forms to the same test, the
        // compressed one included. It also means that nothing of the copy's file name may show up
        // in the text.
        EXPECT_EQ(xml, again);
        PSSG::PDatabaseReadLock lock(loaded, true);
        wacPrefabAsset* asset = wacPrefabAsset::s_getAssetOfDatabase(lock.getDatabase());
        ASSERT_NE(nullptr, asset);
        auto* crate = static_cast<wacPrefabEntity*>(element(*asset, "crate"));
        ASSERT_NE(nullptr, crate);
        // The static_cast above checks nothing at run time; the kind is what confirms that this
        // element is an entity.
        EXPECT_EQ(WAC_PREFAB_ELEMENT_ENTITY, crate->kind());
        ASSERT_NE(nullptr, crate->getGameActor());
        EXPECT_EQ(WAC_PREFAB_OBJECT_GAMEOBJECT, crate->getGameActor()->getObjectKind());
        EXPECT_EQ(WAC_PREFAB_OBJECT_SCENEOBJECT, crate->getObjectKind());
        ASSERT_EQ(1u, crate->getComponentCount());
        ASSERT_NE(nullptr, static_cast<wacPrefabComponent*>(crate->getComponent(0))->getGameComponent());
        EXPECT_TRUE(asset->compile(false));
    }
}

TEST_F(wacPrefabFileTest, EmptyPatchesWriteNoPrototypeAndInstanceIdsBecomeNames)
{
    auto* instance = add<wacPrefabLevelInstance>(m_database, &wacPrefabLevelInstance::s_element, "ids");
    wacPrefabElement* child = instance->createElement(nullptr, WAC_PREFAB_ELEMENT_OBJECT, false);
    child->setId("Rock$3");
    ASSERT_TRUE(instance->getRoot()->addChild(child));
    PSSG::PDatabase database("ids.pssg", nullptr);
    // The instance saved on its own, as a level holds it.
    PSSG::PDatabaseWriteLock lock(m_database->getID(), false);
    std::string xml;
    {
        // The stream lives only in this block. The text is copied out by length before it goes, so
        // xml stays valid for the checks and the load below.
        PSSG::PMemoryStream stream(4096, PSSG::PSTREAM_OUTPUT);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, WorldExtra::saveToStream(m_database, &stream, false, nullptr, -1));
        xml.assign(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
    }
    EXPECT_EQ(std::string::npos, xml.find("<Prototype")) << "no patch anywhere";
    // Only the data block is left out for an empty patch; its size attribute is still written, as
    // 0.
    EXPECT_NE(std::string::npos, xml.find("prototypeDataSize=\"0\""));
    EXPECT_NE(std::string::npos, xml.find("id=\"Rock$3\""));
    std::unique_ptr<PSSG::PDatabase> loaded = load(xml);
    ASSERT_NE(nullptr, loaded);
    auto* copy = static_cast<wacPrefabLevelInstance*>(loaded->link("ids"));
    ASSERT_NE(nullptr, copy);
    ASSERT_EQ(1u, copy->getRoot()->getChildCount());
    // The id "Rock$3" was set with setId() and written as the id attribute, but after the load it
    // is found as the object's name while getId() is empty.
    EXPECT_STREQ("Rock$3", copy->getRoot()->getChild(0)->getObjectName());
    EXPECT_STREQ("", copy->getRoot()->getChild(0)->getId());
    EXPECT_EQ(WAC_PREFAB_ELEMENT_OBJECT, copy->getRoot()->getChild(0)->kind());
}

TEST_F(wacPrefabFileTest, DamagedElementsAreLeftOutAndTheRestLoads)
{
    makeRockPrefab();
    // This undamaged text is the base of each case, so the damages do not add up.
    const std::string xml = text(wacPrefabAsset::s_getDatabase("rock"));
    // Each damage touches the entity "crate" or the node "pebble" only.
    const struct
    {
        const char* m_what;
        // Only the first match in the text is replaced, so a pattern must hit the intended element
        // first or name it, as the ones with "pebble\$0" do.
        std::regex m_pattern;
        // In "$019$2" the two-digit form $01 is the first group, followed by a literal 9 and the
        // old digits, so a size of 48 would become 948. "$011" is the first group and a literal 1,
        // so the size becomes 1 whatever it was.
        const char* m_replacement;
        bool m_crateHasParts;
        bool m_pebbleHasPatch;
    } cases[] = {
        {"no componentCount", std::regex(" componentCount=\"1\""), "", false, true},
        {"a huge componentCount", std::regex("componentCount=\"1\""), "componentCount=\"2000000000\"", true, true},
        {"no type", std::regex(" type=\"2\""), "", true, true},
        {"a prototype size too large", std::regex("(id=\"pebble\\$0\"[^>]*prototypeDataSize=\")([0-9]+)"), "$019$2",
         true, false},
        {"a prototype size too small", std::regex("(id=\"pebble\\$0\"[^>]*prototypeDataSize=\")([0-9]+)"), "$011", true,
         false},
        {"more children than written", std::regex("childCount=\"3\""), "childCount=\"30\"", true, true},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.m_what);
        const std::string damaged =
            std::regex_replace(xml, entry.m_pattern, entry.m_replacement, std::regex_constants::format_first_only);
        // Makes sure the pattern still matches. If the written layout changed, the replacement
        // would do nothing and the case would pass on an undamaged text.
        ASSERT_NE(xml, damaged);
        // load() itself expects PE_RESULT_NO_ERROR, so such damage has to be tolerated without an
        // error being reported.
        std::unique_ptr<PSSG::PDatabase> loaded = load(damaged);
        ASSERT_NE(nullptr, loaded);
        wacPrefabAsset* asset = wacPrefabAsset::s_getAssetOfDatabase(loaded.get());
        ASSERT_NE(nullptr, asset);
        // The count is that of the children really read: it stays 3 even where childCount says 30.
        // The indices below rely on the written order, with "pebble" at 0 and "crate" at 2.
        ASSERT_EQ(3u, asset->getRoot()->getChildCount());
        wacPrefabElement* pebble = asset->getRoot()->getChild(0);
        auto* crate = static_cast<wacPrefabEntity*>(asset->getRoot()->getChild(2));
        // Without its type an element may no longer be an entity, so in that case the crate is not
        // used through the cast pointer.
        if (std::string(entry.m_what) != "no type")
        {
            ASSERT_EQ(WAC_PREFAB_ELEMENT_ENTITY, crate->kind());
            EXPECT_EQ(entry.m_crateHasParts, crate->getRootNode() != nullptr);
            EXPECT_LE(crate->getComponentCount(), 1u) << "only the components read are kept";
        }
        else
            EXPECT_EQ(WAC_PREFAB_ELEMENT_OBJECT, pebble->kind()) << "an element without type is an object";
        // A patch whose size does not fit is dropped, but its element stays in the tree, as the
        // child count above has shown.
        EXPECT_EQ(entry.m_pebbleHasPatch, pebble->getPatch() != nullptr);
    }
    // The tree's own attribute is required.
    const std::string noIndex = std::regex_replace(xml, std::regex(" nextIdIndex=\"[0-9]+\""), "");
    // load() cannot serve here, since it expects success. The pointer still takes whatever
    // database is returned, so that it is deleted.
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    std::unique_ptr<PSSG::PDatabase> refused(
        PSSG::PDatabaseReadWrite::loadFromMemory(noIndex.data(), noIndex.size(), &result));
    EXPECT_NE(PSSG::PE_RESULT_NO_ERROR, result);
}

namespace
{
// A writer that fails the first data block it is given, over the XML form.
class FailingWriter final : public PSSG::PParser
{
public:
    PSSG::PResult writeLinkAttribute(int32_t, int32_t, const PSSG::PLinkProxyBase*) override
    {
        return PSSG::PE_RESULT_NO_ERROR;
    }
    PSSG::PResult writeAttribute(int32_t, int32_t, const void*) override { return PSSG::PE_RESULT_NO_ERROR; }
    PSSG::PResult readData(const PSSG::PDataTypeInfo*, void*, uint32_t) override
    {
        // Only the writing half matters to a save; the reading half answers with errors or with no
        // further element.
        return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE;
    }
    PSSG::PResult readHeader() override { return PSSG::PE_RESULT_CORRUPT_DATA_SOURCE; }
    bool nextElement(bool) override { return false; }
    PSSG::PResult writeHeader(int32_t) override { return PSSG::PE_RESULT_NO_ERROR; }
    PSSG::PResult writeFooter() override { return PSSG::PE_RESULT_NO_ERROR; }
    PSSG::PResult beginElement(const PSSG::PElement*) override { return PSSG::PE_RESULT_NO_ERROR; }
    PSSG::PResult endEmptyElement() override { return PSSG::PE_RESULT_NO_ERROR; }
    PSSG::PResult endElement(const PSSG::PElement*) override { return PSSG::PE_RESULT_NO_ERROR; }
    PSSG::PResult writeData(const PSSG::PDataTypeInfo*, const void*, uint32_t) override
    {
        ++m_blocks;
        // Equality makes exactly one block fail and lets the later ones succeed. A save that kept
        // only the last result would therefore hide the error, and the test would notice.
        return m_blocks == m_failAt ? PSSG::PE_RESULT_FILE_ACCESS_DENIED : PSSG::PE_RESULT_NO_ERROR;
    }
    int32_t m_blocks = 0;
    // Blocks are counted from 1, so the default 0 matches none of them and the writer merely
    // counts.
    int32_t m_failAt = 0;
};
} // namespace

TEST_F(wacPrefabFileTest, AnElementThatCannotBeWrittenFailsTheSave)
{
    makeRockPrefab();
    wacPrefabAsset* asset = wacPrefabAsset::s_getAsset("rock");
    ASSERT_NE(nullptr, asset);
    // A first save with nothing failing tells how many blocks there are; the loop below then fails
    // each of them in turn.
    FailingWriter counting;
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, asset->save(counting));
    ASSERT_GT(counting.m_blocks, 3) << "the node's own blocks, then the elements'";
    // Whichever block fails, deep in an element or not, the save says so.
    for (int32_t failAt = 1; failAt <= counting.m_blocks; ++failAt)
    {
        // A new writer starts its count at 0 again. The loop relies on each save of the unchanged
        // asset writing its blocks in the same number and order.
        FailingWriter writer;
        writer.m_failAt = failAt;
        // The writer's own code is expected, so the error must be handed up unchanged through the
        // nested elements and not replaced by a general one.
        EXPECT_EQ(PSSG::PE_RESULT_FILE_ACCESS_DENIED, asset->save(writer)) << failAt;
    }
}
