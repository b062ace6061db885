// wgaLevelPrecachedResourcesTest.cpp
// A level's ".klr" file: written from a loaded level, used by the next load
// of that level through the level operations (contexts per kind, layer files
// taken from memory), unloaded with the level; the kinds' names, the stream
// lookup and a list without layers.
#include "engine/world/worldgame/wgaLevelPrecachedResources.h"

#include "common/utility/urm/urmLevelFilesList.h"
#include "common/utility/urm/urmResourceContext.h"
#include "common/utility/urm/urmResourceManager.h"
#include "engine/world/worldgame/wgaLayer.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGStreamSource.h"

#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Tarvel;

namespace
{
// Adds to LevelFixture what the tests below share: a listener that puts two known files into a
// level's resources, and a search for the files that a build leaves in the data folder. Both tests
// follow the same road: load without a ".klr", build one, unload, then load again and see what the
// level takes from it.
class wgaLevelPrecachedResourcesTest : public wgaTest::LevelFixture
{
protected:
    // Adds two resource files to every level's level-objects context.
    class ResourceAdder : public wgaEngineEventListener
    {
    public:
        // The listener is a local of the test body, so it is gone before the fixture's TearDown
        // runs. Unregistering here keeps a level event sent during that teardown from reaching a
        // destroyed object.
        ~ResourceAdder() override { s_unregister(this); }
        void onEngineEvent(const tviEvent& event) override
        {
            // Both category and id have to match before the data pointer is touched, because the
            // cast below is unchecked and other events may carry something else.
            if (event.category != WGA_EVENT_CATEGORY_LEVEL || event.id != wgaLevel::EVENT_LEVEL_OBJECTS_CONTEXT)
                return;
            auto* context = static_cast<urmResourceContext*>(event.data);
            // These are the names the tests write as texture files and later look for under
            // LEVEL_OBJECT. The result of the add is dropped, so a failed add shows up as a
            // missing name in the built list.
            for (const char* file : {"crate.pgz", "rock.pgz"})
                (void)context->addResource(CommonCore::tvFileNameRef(CommonCore::tvFileName(file)));
        }
    };

    std::string readText(const std::string& relative)
    {
        std::ifstream file(m_folder.path(relative), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Where the level's files are written: the folder of the level
    // database's source path, which the data folder's root gives.
    std::string klrPath(const char* name)
    {
        // Walks the data folder with its subfolders and takes the first entry whose whole file
        // name matches, so a test needs no knowledge of the subfolder. Without a match the result
        // is empty, which the caller asserts against.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder.path("")))
            if (entry.path().filename() == name)
                return entry.path().string();
        return {};
    }
};

TEST(wgaLevelResourceType, NamesItsKindsAndUnknownOutside)
{
    // The order is that of the enum's values. The seventh entry is the name given for
    // LEVEL_RESOURCE_COUNT itself, which is why the loop runs up to and including it, and why 7
    // below is the first value past the names.
    const char* expected[] = {"PREFAB",   "CUTSCENE",          "TERRAIN", "LEVEL_OBJECT",
                              "EDITABLE", "STREAMING_INITIAL", "COUNT"};
    for (int32_t type = 0; type <= LEVEL_RESOURCE_COUNT; ++type)
        EXPECT_STREQ(expected[type], wgaGetLevelResourceTypeName(type));
    EXPECT_STREQ("UNKNOWN", wgaGetLevelResourceTypeName(-1));
    EXPECT_STREQ("UNKNOWN", wgaGetLevelResourceTypeName(7));

    // No level or database is needed here: the names derive from the level's file name alone.
    // "lvl_01.kle" loses its extension, and ".klr", ".klrtxt" or "_sla" is put in its place.
    wgaLevelPrecachedResourcesManager manager;
    manager.setFileNames(nullptr, "lvl_01.kle");
    EXPECT_STREQ("lvl_01.klr", manager.getFileName());
    EXPECT_STREQ("lvl_01.klrtxt", manager.getTextFileName());
    EXPECT_STREQ("lvl_01_sla", manager.getSourceName());
    EXPECT_EQ(nullptr, manager.findPreloadedStream("lvl_01-2.kla", true)) << "nothing preloaded";
}

// The main road: a loaded level writes its ".klr"; the next load of that
// level finds it, makes one context per listed kind, takes its layer file
// from memory (the file on disk is spoilt meanwhile) and unloads it all
// with the level. Building twice replaces the list database.
TEST_F(wgaLevelPrecachedResourcesTest, AFileBuiltFromALoadedLevelServesItsNextLoad)
{
    writeLevel("lvl");
    for (const char* file : {"crate.pgz", "rock.pgz"})
        writeTextureFile(file);
    ResourceAdder adder;
    EXPECT_FALSE(wgaLevelManager::hasPrecachedResourcesFile("lvl.kle"));

    // The operation ends with the level's id, so a value above zero means success. The sign is
    // checked before the id is cast to unsigned for the lookup.
    int32_t id = finish(levels().loadAndInitializeLevel("lvl.kle", CommonCore::tvInitialStreamingZones(), 63));
    ASSERT_GT(id, 0);
    wgaLevel* level = levels().findLevel(uint32_t(id));
    EXPECT_EQ(0u, level->getPrecachedResources().getDatabaseId()) << "no file yet";
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, level->buildLevelResourcesFile(m_folder.fileSystem()));
    // Kept to tell the two builds apart: the second one runs while the level still holds the first
    // list database.
    const uint32_t first = level->getPrecachedResources().getDatabaseId();
    ASSERT_NE(0u, first);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, level->buildLevelResourcesFile(m_folder.fileSystem()));
    EXPECT_NE(first, level->getPrecachedResources().getDatabaseId()) << "the second build replaces the first";

    const std::string klr = klrPath("lvl.klr");
    const std::string text = klrPath("lvl.klrtxt");
    ASSERT_FALSE(klr.empty());
    ASSERT_FALSE(text.empty());
    {
        // The text twin is searched, as it can be checked without the code that reads the ".klr".
        // It has to show the layer file, the listener's two files and the names of the kinds.
        std::ifstream file(text);
        std::stringstream content;
        content << file.rdbuf();
        for (const char* expected :
             {"LAYERS_LIST", "lvl-2.kla", "LEVEL_OBJECT", "crate.pgz", "rock.pgz", "PREFAB", "STREAMING_INITIAL"})
            EXPECT_NE(std::string::npos, content.str().find(expected)) << expected;
    }
    EXPECT_EQ(id, finish(levels().unloadLevel(uint32_t(id), false, 0)));
    EXPECT_EQ(0u, PSSG::PLinkResolver::findDatabaseIdByName("lvl.klr")) << "unloaded with the level";
    (void)uprPathResolver::refresh();
    // True now that the file is on disk and the path resolver has been refreshed; the same call
    // gave false at the start of the test.
    ASSERT_TRUE(wgaLevelManager::hasPrecachedResourcesFile("lvl.kle"));

    // The next load, step by step, to look between the steps.
    id = int32_t(levels().createLevel("lvl.kle", 63));
    // From here the order matters: the list is set up first, so that the database load can take
    // its layer from memory; then come the precached contexts, the level's own registration and
    // the initialisation.
    level = levels().findLevel(uint32_t(id));
    ASSERT_NE(nullptr, level);
    EXPECT_TRUE(level->hasPrecachedResourcesFile());
    // The single steps end with 1, whereas the whole load, the last initialisation and the unload
    // end with the level's id.
    EXPECT_EQ(1, finish(levels().setupLevelPrecachedResources(uint32_t(id))));
    wgaLevelPrecachedResourcesManager& precached = level->getPrecachedResources();
    EXPECT_NE(0u, precached.getDatabaseId());
    EXPECT_NE(0u, precached.getContextId(LEVEL_RESOURCE_LEVEL_OBJECT));
    EXPECT_EQ(0u, precached.getContextId(LEVEL_RESOURCE_EDITABLE)) << "the game has no editables: nothing listed";
    {
        // The context stays locked just for this block, so it is free again when the later step
        // loads its resources.
        urmResourceManager::ContextLock context(urmResourceManager::s_utilityResourceManager,
                                                precached.getContextId(LEVEL_RESOURCE_LEVEL_OBJECT));
        ASSERT_NE(nullptr, context.get());
        // Copied into strings so that std::find compares contents and not pointers. Neither order
        // nor total is checked, since the context may hold more than the two files.
        std::vector<std::string> names;
        for (uint32_t i = 0; i < context->getResourcesCount(); ++i)
            names.push_back(context->getResourceByIndex(i));
        for (const char* expected : {"crate.pgz", "rock.pgz"})
            EXPECT_NE(names.end(), std::find(names.begin(), names.end(), expected)) << expected;
        // The name joins the level's file, "precached" and the kind. The search at the end of this
        // test relies on the word "precached" in it.
        EXPECT_STREQ("lvl.kle - precached LEVEL_OBJECT", context->getName());
    }
    ASSERT_EQ(1u, precached.getPreloadedStreamCount());
    EXPECT_STREQ("lvl-2.kla", precached.getPreloadedStream(0).m_name.c_str());
    EXPECT_TRUE(precached.isStreamSourceRegistered());
    EXPECT_NE(nullptr, PSSG::findSourceStream("lvl-2.kla"));
    EXPECT_EQ(nullptr, precached.findPreloadedStream("lvl-2.kla", false)) << "only asked with content";
    // One letter short of the real name: a stream is found by its whole name, not by a prefix.
    EXPECT_EQ(nullptr, precached.findPreloadedStream("lvl-2.kl", true));

    // The layer on disk no longer loads: the database must take it from memory.
    writeFile("lvl-2.kla", "spoilt");
    EXPECT_EQ(1, finish(levels().loadLevelDatabase(uint32_t(id))));
    EXPECT_FALSE(precached.isStreamSourceRegistered()) << "cleared after the database load";
    EXPECT_EQ(0u, precached.getPreloadedStreamCount());
    {
        // The braces are needed: with round ones the line would declare a function taking a
        // uint32_t, and nothing would be locked.
        wgaLevelLock lock{uint32_t(id)};
        ASSERT_NE(nullptr, level->getLayer(2)) << "layer 2 came from the preloaded stream";
        EXPECT_STREQ("Props", level->getLayer(2)->getDisplayName());
    }
    EXPECT_EQ(1, finish(levels().loadLevelPrecachedResources(uint32_t(id))));
    EXPECT_NE(0u, PSSG::PLinkResolver::findDatabaseIdByName("crate.pgz")) << "loaded from the precached context";
    EXPECT_EQ(1, finish(levels().registerLevelResources(uint32_t(id), CommonCore::tvInitialStreamingZones())));
    EXPECT_EQ(id, finish(levels().loadAndInitializeLevelResources(uint32_t(id), true)));

    EXPECT_EQ(id, finish(levels().unloadLevel(uint32_t(id), false, 0)));
    EXPECT_EQ(0u, PSSG::PLinkResolver::findDatabaseIdByName("lvl.klr"));
    EXPECT_EQ(0u, PSSG::PLinkResolver::findDatabaseIdByName("crate.pgz")) << "the precached contexts went too";
    // No id array is passed, as the number of contexts with "precached" in their names is enough
    // to show that none outlived the level.
    uint32_t count = 0;
    urmResourceManager::s_utilityResourceManager.findContextIds(nullptr, &count, "precached");
    EXPECT_EQ(0u, count);
}

// The whole loading operation with the file in place loads the level, and a
// ".klr" without "LAYERS_LIST" leaves the layers to the disk.
TEST_F(wgaLevelPrecachedResourcesTest, TheLoadingOperationUsesTheFileAndAListWithoutLayersReadsFromDisk)
{
    writeLevel("lvl");
    for (const char* file : {"crate.pgz", "rock.pgz"})
        writeTextureFile(file);
    ResourceAdder adder;
    int32_t id = finish(levels().loadAndInitializeLevel("lvl.kle", CommonCore::tvInitialStreamingZones(), 63));
    ASSERT_GT(id, 0);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
              levels().findLevel(uint32_t(id))->buildLevelResourcesFile(m_folder.fileSystem()));
    EXPECT_EQ(id, finish(levels().unloadLevel(uint32_t(id), false, 0)));
    (void)uprPathResolver::refresh();

    // The same load as before, now with a ".klr" in place. A context id other than 0 is the sign
    // that the single operation used the file too.
    id = finish(levels().loadAndInitializeLevel("lvl.kle", CommonCore::tvInitialStreamingZones(), 63));
    ASSERT_GT(id, 0);
    wgaLevel* level = levels().findLevel(uint32_t(id));
    EXPECT_NE(0u, level->getPrecachedResources().getContextId(LEVEL_RESOURCE_LEVEL_OBJECT));
    EXPECT_TRUE(level->isReady());
    {
        wgaLevelLock lock{uint32_t(id)};
        EXPECT_NE(nullptr, level->getLayer(2));
    }
    EXPECT_EQ(id, finish(levels().unloadLevel(uint32_t(id), false, 0)));

    // A list database of our own without the layers list.
    {
        // Replaces the built file with a list database made by hand, holding a single, empty
        // PREFAB list.
        PSSG::PDatabase database("lvl.klr", nullptr);
        auto* list = static_cast<urmLevelFilesList*>(urmLevelFilesList::s_element.createObject(&database, "PREFAB"));
        ASSERT_NE(nullptr, list);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, database.addObject(list));
        PSSG::PMemoryStream stream(256, PSSG::PSTREAM_OUTPUT);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  PSSG::PDatabaseReadWrite::save(&database, &stream, true, nullptr, nullptr, -1));
        // The length is passed along with the buffer, because the saved bytes may contain zeros
        // that would cut a plain C string short.
        writeFile("lvl.klr", std::string(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize())));
    }
    id = int32_t(levels().createLevel("lvl.kle", 63));
    level = levels().findLevel(uint32_t(id));
    // A missing layers list is no error for this step: it still ends with 1 and makes the context
    // of the kind that is listed.
    EXPECT_EQ(1, finish(levels().setupLevelPrecachedResources(uint32_t(id))));
    EXPECT_FALSE(level->getPrecachedResources().loadPreloadedLayerStreams()) << "no LAYERS_LIST";
    EXPECT_NE(0u, level->getPrecachedResources().getContextId(LEVEL_RESOURCE_PREFAB)) << "listed, even empty";
    EXPECT_EQ(0u, level->getPrecachedResources().getContextId(LEVEL_RESOURCE_STREAMING_INITIAL));
    EXPECT_EQ(1, finish(levels().loadLevelDatabase(uint32_t(id))));
    EXPECT_EQ(id, finish(levels().unloadLevel(uint32_t(id), false, 0)));

    // A ".klr" that holds no lists: no contexts, and the level loads alone.
    writeFile("lvl.klr", "not a database");
    // An unreadable list must not stop the level: the load still gives a valid id, and each kind
    // stays at context id 0.
    id = finish(levels().loadAndInitializeLevel("lvl.kle", CommonCore::tvInitialStreamingZones(), 63));
    ASSERT_GT(id, 0);
    for (int32_t type = 0; type < LEVEL_RESOURCE_COUNT; ++type)
        EXPECT_EQ(0u, levels().findLevel(uint32_t(id))->getPrecachedResources().getContextId(type));
    EXPECT_TRUE(levels().findLevel(uint32_t(id))->isReady());
}
} // namespace
