// wacCutsceneTest.cpp
// Cutscene databases against a fake gameplay library: new databases named
// uniquely, their game cutscenes made by the cinematic interface, the
// editor's save into ".pgz" and ".ptxt" with the names it gives, the files
// read back with their game cutscene (or without one), the load through a
// resource context, the announcement of a reloaded cutscene, and the engine
// service interface's creation and lookup of cutscene databases.
#include "engine/world/worldactor/wacCutscene.h"

#include "common/utility/urm/urmResourceManager.h"
#include "engine/appli/amaEnvironment.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldextra/wexDatabase.h"
#include "engine/world/worldgame/wgaGameParser.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "tests/engine/appli/PSampleApplicationTestSupport.h"
#include "tests/engine/world/wgaLevelTestSupport.h"
#include "tests/engine/world/worldactor/wacPrefabTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Tarvel;

namespace
{
// Stands in for the gameplay library's cutscene object and is handed to the engine as a void
// pointer. The two factories below allocate it, serializeGameObject carries its frames through
// saves and loads, and destroyGameObject deletes it.
struct GameCutscene
{
    std::string m_class;
    // A freshly made object holds 24, so the 90 set in the save test can only come back by being
    // read from the file.
    int32_t m_frames = 24;
};

// Records the engine's calls in order so that tests can check how many came and for which
// cutscene.
class Cinematics final : public pciCinematicInterface
{
public:
    void onNightDayCutsceneChanged(wgaLevel*) override {}
    void onCutsceneLoaded(void* gameCutscene, tviCutscene* cutscene) override
    {
        m_loaded.emplace_back(gameCutscene, cutscene);
    }
    void* createCutscene(tviCutscene* cutscene) override
    {
        // Recorded before the refusal is considered, so a refused creation is counted too.
        m_created.push_back(cutscene);
        return m_refuse ? nullptr : new GameCutscene{"CutsceneTimeline"};
    }
    std::vector<std::pair<void*, tviCutscene*>> m_loaded;
    std::vector<tviCutscene*> m_created;
    // When set, the interface is present but createCutscene returns null; this is a different case
    // from CutsceneGame handing out no interface.
    bool m_refuse = false;
};

// Game interface whose void pointers must all be GameCutscene objects, since the overrides below
// cast them without a check.
class CutsceneGame final : public AppTest::RecordingGame
{
public:
    pciCinematicInterface* getCinematicInterface() override { return m_withCinematics ? &m_cinematics : nullptr; }
    // Unlike Cinematics::createCutscene, which fixes the class to "CutsceneTimeline", this takes
    // the class name from the caller and leaves the frames at 24 until serializeGameObject
    // exchanges them.
    void* createGameCutscene(const char* className) override { return new GameCutscene{className}; }
    const char* getGameObjectTypeName(void* object) override
    {
        return static_cast<GameCutscene*>(object)->m_class.c_str();
    }
    bool serializeGameObject(void* object, tviGameParser& parser) override
    {
        return parser.exchangeInt("frames", static_cast<GameCutscene*>(object)->m_frames);
    }
    void destroyGameObject(void* object) override
    {
        ++m_destroyed;
        delete static_cast<GameCutscene*>(object);
    }
    Cinematics m_cinematics;
    bool m_withCinematics = true;
    int32_t m_destroyed = 0;
};

// Gives each test a game and a folder-backed environment, and unloads the databases listed in
// m_databases afterwards. A test that obtains an id other than through create() has to add it to
// that list or unload it itself.
class wacCutsceneTest : public wgaTest::LevelFixture
{
protected:
    void SetUp() override
    {
        LevelFixture::SetUp();
        m_game = new CutsceneGame();
        m_environment = new PrefabTest::FolderEnvironment(m_folder.fileSystem());
    }
    void TearDown() override
    {
        // The application type is static state that some tests switch to the editor, so it is put
        // back for the tests that follow.
        wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
        // Results are ignored because the list may hold a 0 from a failed creation or an id the
        // test has already unloaded.
        for (uint32_t id : m_databases)
            (void)PSSG::PLinkResolver::unload(id);
        delete m_environment;
        LevelFixture::TearDown();
        // The game goes last, so it is still there while the databases are unloaded and the base
        // fixture shuts down.
        delete m_game;
    }
    // Returns the last cutscene listed in the database, or null when it lists none. The lock ends
    // on return, so the pointer is good only while the database stays loaded.
    wacCutscene* cutsceneOf(uint32_t id)
    {
        PSSG::PDatabaseReadLock lock(id, true);
        wacCutscene* found = nullptr;
        PSSG::forEachListed<wacCutscene>(lock.getDatabase(), &wacCutscene::s_element,
                                         [&found](wacCutscene* cutscene) { found = cutscene; });
        return found;
    }
    uint32_t create(const char* name)
    {
        const uint32_t id = wacCutscene::s_createNewCutscene(name);
        // Stored before the caller can assert on it, so a test that stops early still has its
        // database unloaded.
        m_databases.push_back(id);
        return id;
    }
    std::string databaseName(uint32_t id)
    {
        PSSG::PDatabaseReadLock lock(id, true);
        // The name is copied into the returned string before the lock is released; a missing
        // database gives an empty string.
        return lock.getDatabase() != nullptr ? lock.getDatabase()->getName() : "";
    }

    CutsceneGame* m_game = nullptr;
    PrefabTest::FolderEnvironment* m_environment = nullptr;
    std::vector<uint32_t> m_databases;
};
} // namespace

TEST_F(wacCutsceneTest, NewCutscenesGetUniqueDatabasesAndGameCutscenes)
{
    const uint32_t first = create(nullptr);
    const uint32_t second = create(nullptr);
    ASSERT_NE(0u, first);
    ASSERT_NE(0u, second);
    EXPECT_EQ("cutscene", databaseName(first));
    const std::string other = databaseName(second);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the second name begins with "cutscene" but, as the next check shows, is not equal to it.
    EXPECT_EQ(0u, other.rfind("cutscene", 0));
    EXPECT_NE("cutscene", other);
    wacCutscene* cutscene = cutsceneOf(first);
    ASSERT_NE(nullptr, cutscene);
    EXPECT_STREQ("cutscene", cutscene->getName());
    EXPECT_STREQ("cutscene", cutscene->getCutsceneName());
    ASSERT_NE(nullptr, cutscene->getGameCutscene());
    ASSERT_EQ(2u, m_game->m_cinematics.m_created.size());
    // The cast matters: the interface base may lie at another address than the wacCutscene itself,
    // and the game was given the interface pointer.
    EXPECT_EQ(static_cast<tviCutscene*>(cutscene), m_game->m_cinematics.m_created[0]);
    {
        PSSG::PDatabaseReadLock lock(first, true);
        EXPECT_STREQ("temp", lock.getDatabase()->getSourcePath());
    }
    // Without the cinematic interface, or without a game cutscene: 15, the
    // database stays.
    m_game->m_withCinematics = false;
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    EXPECT_EQ(0u, wacCutscene::s_createNewCutscene("intro", &result));
    EXPECT_EQ(PSSG::PE_RESULT_DLL_NOT_LOADED, result);
    EXPECT_NE(0u, PSSG::PLinkResolver::findDatabaseIdByName("intro"));
    // The failed call returned 0, so the id of the database it left behind is looked up by name
    // for TearDown.
    m_databases.push_back(PSSG::PLinkResolver::findDatabaseIdByName("intro"));
    m_game->m_withCinematics = true;
    m_game->m_cinematics.m_refuse = true;
    EXPECT_EQ(0u, wacCutscene::s_createNewCutscene("outro", &result));
    EXPECT_EQ(PSSG::PE_RESULT_DLL_NOT_LOADED, result);
    m_databases.push_back(PSSG::PLinkResolver::findDatabaseIdByName("outro"));
    // The refusal is still switched on, yet the result differs from the one above: a 300-character
    // name is rejected for its length, not for the absent game cutscene.
    EXPECT_EQ(0u, wacCutscene::s_createNewCutscene(std::string(300, 'x').c_str(), &result));
    EXPECT_EQ(PSSG::PE_RESULT_INSUFFICIENT_DATA, result);
}

TEST_F(wacCutsceneTest, TheEditorSavesBothFilesUnderTheNamesOfThePath)
{
    const uint32_t id = create(nullptr);
    wacCutscene* cutscene = cutsceneOf(id);
    ASSERT_NE(nullptr, cutscene);
    // Differs from the default of 24, so the check after reading back proves that the data was
    // stored.
    static_cast<GameCutscene*>(cutscene->getGameCutscene())->m_frames = 90;
    std::filesystem::create_directories(m_folder.path("data/cut"));
    // Outside the editor the interface's save does nothing.
    EXPECT_FALSE(static_cast<tviCutscene*>(cutscene)->save("Data/Cut/Intro.xyz"));
    EXPECT_FALSE(std::filesystem::exists(m_folder.path("data/cut/Intro.pgz")));
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    // An empty path counts as success in the editor.
    EXPECT_TRUE(static_cast<tviCutscene*>(cutscene)->save(""));
    // The extension given is replaced: "Data/Cut/Intro.xyz" yields Intro.pgz and Intro.ptxt. The
    // folder part is lowered to "data/cut/", while the file name keeps its capital.
    ASSERT_TRUE(static_cast<tviCutscene*>(cutscene)->save("Data/Cut/Intro.xyz"));
    EXPECT_TRUE(std::filesystem::exists(m_folder.path("data/cut/Intro.pgz")));
    EXPECT_TRUE(std::filesystem::exists(m_folder.path("data/cut/Intro.ptxt")));
    EXPECT_STREQ("Intro", cutscene->getCutsceneName());
    EXPECT_EQ("Intro.pgz", databaseName(id));
    {
        PSSG::PDatabaseReadLock lock(id, true);
        EXPECT_STREQ("data/cut/", lock.getDatabase()->getSourcePath());
    }
    uint32_t found = 0;
    // The database is now called "Intro.pgz", so a match for "Intro.xyz" shows that the extension
    // does not count in the lookup.
    EXPECT_TRUE(wacCutscene::s_findDatabase("Intro.xyz", &found));
    EXPECT_EQ(id, found);

    // Both files read back with the game cutscene and its data.
    for (const char* file : {"Intro.pgz", "Intro.ptxt"})
    {
        SCOPED_TRACE(file);
        // The original database is still loaded as "Intro.pgz"; the copy lets the file load under
        // a name of its own.
        const std::string copy = std::string("copy-") + file;
        std::filesystem::copy_file(m_folder.path(std::string("data/cut/") + file), m_folder.path(copy));
        uint32_t loaded = 0;
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, WorldExtra::loadDatabaseFromFile(copy.c_str(), "", &loaded));
        m_databases.push_back(loaded);
        wacCutscene* read = cutsceneOf(loaded);
        ASSERT_NE(nullptr, read);
        auto* game = static_cast<GameCutscene*>(read->getGameCutscene());
        ASSERT_NE(nullptr, game);
        EXPECT_EQ("CutsceneTimeline", game->m_class);
        EXPECT_EQ(90, game->m_frames);
    }
    // A cutscene whose ".pgz" cannot be written writes no ".ptxt" either.
    m_folder.write("locked/Outro.pgz", "previous");
    // Leaves only the read permission on the existing file, so opening it for writing fails.
    std::filesystem::permissions(m_folder.path("locked/Outro.pgz"), std::filesystem::perms::owner_read);
    EXPECT_FALSE(cutscene->saveCompressedDatabase("locked/Outro.pgz"));
    EXPECT_FALSE(std::filesystem::exists(m_folder.path("locked/Outro.ptxt")));
}

TEST_F(wacCutsceneTest, ACutsceneWithoutGameCutsceneLoadsAndSavesWithoutOne)
{
    PSSG::PDatabase database("plain.pssg", nullptr);
    // Adding the object directly bypasses s_createNewCutscene, so nobody asks the game for a game
    // cutscene.
    ASSERT_NE(nullptr, database.createAndAddObject(&wacCutscene::s_element, "bare"));
    PSSG::PMemoryStream stream(4096, PSSG::PSTREAM_OUTPUT);
    // Saved as text, not binary, so that the element name can be searched for below.
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, WorldExtra::saveToStream(&database, &stream, false, nullptr, -1));
    const std::string xml(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize()));
    EXPECT_EQ(std::string::npos, xml.find("GAMECUTSCENE"));
    PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
    std::unique_ptr<PSSG::PDatabase> loaded(PSSG::PDatabaseReadWrite::loadFromMemory(xml.data(), xml.size(), &result));
    ASSERT_NE(nullptr, loaded);
    auto* bare = static_cast<wacCutscene*>(loaded->link("bare"));
    ASSERT_NE(nullptr, bare);
    EXPECT_EQ(nullptr, bare->getGameCutscene());
}

TEST_F(wacCutsceneTest, ACutsceneLoadsThroughItsContextAndIsAnnounced)
{
    const uint32_t id = create("scene");
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    ASSERT_TRUE(cutsceneOf(id)->saveCompressedDatabase("Level/Finale.pgz"));
    (void)PSSG::PLinkResolver::unload(id);
    uint32_t context = 0;
    uint32_t database = 0;
    EXPECT_FALSE(wacCutscene::s_loadDatabase("", &context, &database));
    ASSERT_TRUE(wacCutscene::s_loadDatabase("level/Finale.pgz", &context, &database));
    ASSERT_NE(0u, database);
    wacCutscene* cutscene = cutsceneOf(database);
    ASSERT_NE(nullptr, cutscene);
    ASSERT_NE(nullptr, cutscene->getGameCutscene());
    // A name that differs from the file's, so that the announcement visibly has to set it again.
    cutscene->setCutsceneName("renamed");
    PSSG::PDatabase* owner = cutscene->getDatabase();
    wacCutscene::s_announceCutscenes(owner);
    EXPECT_STREQ("finale", cutscene->getCutsceneName()) << "the database's file name without extension";
    // One entry in total, so loading through the context did not announce the cutscene in addition
    // to the explicit call.
    ASSERT_EQ(1u, m_game->m_cinematics.m_loaded.size());
    EXPECT_EQ(cutscene->getGameCutscene(), m_game->m_cinematics.m_loaded[0].first);
    EXPECT_EQ(static_cast<tviCutscene*>(cutscene), m_game->m_cinematics.m_loaded[0].second);
    // The database belongs to the context and was not added to m_databases; unloading the context
    // releases it.
    urmResourceManager::s_synchronousUnloadContext(context);
}

TEST_F(wacCutsceneTest, TheObjectInterfaceMakesAndFindsCutsceneDatabases)
{
    appObjectInterface objects;
    const uint32_t id = objects.createCutscene("Finale.pgz");
    ASSERT_NE(0u, id);
    m_databases.push_back(id);
    EXPECT_EQ("Finale.pgz", databaseName(id));
    ASSERT_NE(nullptr, cutsceneOf(id));
    EXPECT_NE(nullptr, cutsceneOf(id)->getGameCutscene());

    // Found by the file name of either form; untouched otherwise.
    struct Case
    {
        const char* fileName;
        uint32_t expected;
    };
    // With "Finale.pgz" loaded, "Finale.ptxt" and "Finale" both give its id, while an empty or
    // unknown name leaves the output as it was.
    for (const Case& c : {Case{"Finale.ptxt", id}, Case{"Finale", id}, Case{"", 7u}, Case{"Other.pgz", 7u}})
    {
        // A starting value other than 0 tells an untouched output from one that was reset to 0.
        uint32_t found = 7;
        objects.getCutsceneDatabaseId(&found, c.fileName);
        EXPECT_EQ(c.expected, found) << c.fileName;
    }

    m_game->m_withCinematics = false;
    EXPECT_EQ(0u, objects.createCutscene(nullptr));
    // As with s_createNewCutscene, the failed call leaves its database behind under the default
    // name, so TearDown needs its id.
    m_databases.push_back(PSSG::PLinkResolver::findDatabaseIdByName("cutscene"));
}
