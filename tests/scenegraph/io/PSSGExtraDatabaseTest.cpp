// Whole-database file operations: loading by path with its links, marking
// databases loaded explicitly, waiting for link resolution, saving, search
// folders from the environment, and unloading with the dependencies that
// nothing else needs. Fixture files are written by our own writer into a
// scratch folder read through the "file:" opener.
#include "scenegraph/io/PSSGExtraDatabase.h"

#include "scenegraph/io/PSSGFileStream.h"
#include "scenegraph/io/PSSGGzipStream.h"
#include "scenegraph/io/PSSGXmlParser.h"
#include "scenegraph/os/PSSGError.h"
#include "tests/common/utility/uprTestFolder.h"
#include "tests/scenegraph/PSSGLinkTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace PSSG;
using namespace LinkTest;

namespace
{
// Records the progress reports of a wait.
class ProgressRecorder : public Extra::PLinkResolutionListener
{
public:
    void progress(uint32_t pending, uint32_t failed, uint32_t inProgress, uint32_t resolved) override
    {
        m_reports.push_back({pending, failed, inProgress, resolved});
    }
    std::vector<std::vector<uint32_t>> m_reports;
};

// Sets an environment variable for one scope.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_had)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// A file holder that gives its link back when it goes, as the classes with
// links do, so that unloading its database frees what it linked into.
class Linker : public FileHolder
{
public:
    Linker(PDatabase* database, const char* name) : FileHolder(database, name) {}
    ~Linker() override { Linker::removeAllUserData(); }
    const PElement* getElement() const override { return &s_element; }
    void removeAllUserData() override
    {
        PLinkProxy<Target> proxy = targetProxy();
        if (m_target != nullptr)
            (void)PLinkResolver::releaseLink(this, proxy);
        FileHolder::removeAllUserData();
    }
    static inline PElement s_element{
        "XDBTESTLINKER", &PObject::s_create<Linker>, &FileHolder::s_element, nullptr, 0, 0};
};

class PSSGExtraDatabaseTest : public LinkFixture
{
protected:
    static void SetUpTestSuite()
    {
        PElement::s_register(Linker::s_element);
        LinkFixture::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        PElementRegistry::s_get().unregisterElement(Linker::s_element);
        LinkFixture::TearDownTestSuite();
    }

    void SetUp() override
    {
        LinkFixture::SetUp();
        PDatabaseReadWrite::setXmlParserFactory(&PXMLParser::s_create);
        if (!PFileStream::s_resourceType.findElementInList(PResourceType::getFirst()))
        {
            PFileStream::s_resourceType.registerType();
            m_registeredFile = true;
        }
        if (!PInflateStream::s_resourceType.findElementInList(PResourceType::getFirst()))
        {
            PInflateStream::s_resourceType.registerType();
            m_registeredFilter = true;
        }
        m_location = "file:" + m_folder.root();
    }
    void TearDown() override
    {
        if (m_registeredFile)
            PFileStream::s_resourceType.unregisterType();
        if (m_registeredFilter)
            PInflateStream::s_resourceType.unregisterType();
        LinkFixture::TearDown();
    }

    // A database of the scratch folder (so that it can be saved there).
    PDatabase* makeFileDatabase(const char* name)
    {
        PResult result = PE_RESULT_UNKNOWN_ERROR;
        const uint32_t id = PLinkResolver::createDatabase(name, m_location.c_str(), &result);
        EXPECT_EQ(PE_RESULT_NO_ERROR, result) << name;
        PDatabase* database = PLinkResolver::findDatabase(id);
        if (database != nullptr)
            database->markLoaded();
        m_originals.push_back(id);
        return database;
    }

    static void link(Linker* holder, Target* target)
    {
        PLinkProxy<Target> proxy = holder->targetProxy();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::makeLink(proxy, holder, target));
    }

    // Saves the originals into the scratch folder and unloads them.
    void writeAndUnloadOriginals()
    {
        for (uint32_t id : m_originals)
            ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::saveDatabase(id, true, nullptr, nullptr));
        for (uint32_t id : m_originals)
            releaseFileHolderLinks(PLinkResolver::findDatabase(id));
        for (uint32_t id : m_originals)
            ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::unload(id));
        m_originals.clear();
    }

    std::string path(const char* name) const { return m_location + "/" + name; }

    static bool loaded(const char* name) { return PLinkResolver::findDatabaseIdByName(name) != 0; }

    Tarvel::uprTestFolder m_folder;
    std::string m_location;
    std::vector<uint32_t> m_originals;
    bool m_registeredFile = false;
    bool m_registeredFilter = false;
};

// first.pssg and second.pssg both link into shared.pssg; first.pssg also
// into own.pssg (nothing else needs it) and kept.pssg (loaded explicitly).
TEST_F(PSSGExtraDatabaseTest, UnloadingTakesTheDependenciesThatNothingElseHolds)
{
    {
        PDatabase* first = makeFileDatabase("first.pssg");
        PDatabase* second = makeFileDatabase("second.pssg");
        PDatabase* shared = makeFileDatabase("shared.pssg");
        PDatabase* own = makeFileDatabase("own.pssg");
        PDatabase* kept = makeFileDatabase("kept.pssg");
        Target* sharedTarget = make<Target>(shared, "s");
        link(make<Linker>(first, "toShared"), sharedTarget);
        link(make<Linker>(first, "toOwn"), make<Target>(own, "o"));
        link(make<Linker>(first, "toKept"), make<Target>(kept, "k"));
        link(make<Linker>(second, "toShared"), sharedTarget);
        writeAndUnloadOriginals();
    }
    ASSERT_EQ(0u, PLinkResolver::getDatabaseCount());

    uint32_t keptId = 0;
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::loadDatabase(path("kept.pssg").c_str(), &keptId, false, true));
    uint32_t firstId = 0;
    uint32_t secondId = 0;
    ProgressRecorder recorder;
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::loadDatabase(path("first.pssg").c_str(), &firstId, false, false));
    // Resolving on this thread reports every step.
    EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::waitForLinkResolution(nullptr, false, &recorder));
    ASSERT_FALSE(recorder.m_reports.empty());
    EXPECT_EQ(0u, recorder.m_reports.back()[0]) << "nothing pending at the end";
    // The second load waits on a loading thread.
    ASSERT_EQ(PE_RESULT_NO_ERROR, Extra::loadDatabase(path("second.pssg").c_str(), &secondId, true, true));
    EXPECT_EQ(1, PLinkResolver::getLoadingThreadCount());
    PLinkResolver::waitForLoadingThreads();
    for (const char* name : {"first.pssg", "second.pssg", "shared.pssg", "own.pssg", "kept.pssg"})
        ASSERT_TRUE(loaded(name)) << name;
    {
        PDatabaseReadLock lock(firstId, true);
        ASSERT_NE(nullptr, lock.getDatabase());
        EXPECT_TRUE(lock.getDatabase()->isPinned()) << "loaded explicitly";
        auto* holder = static_cast<FileHolder*>(lock.getDatabase()->link("toShared"));
        ASSERT_NE(nullptr, holder);
        ASSERT_NE(nullptr, holder->m_target);
        EXPECT_STREQ("s", holder->m_target->getName());
    }

    // Something still links into it: 5 and nothing goes.
    const uint32_t sharedId = PLinkResolver::findDatabaseIdByName("shared.pssg");
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, Extra::unloadDatabaseAndDependencies(sharedId, true));
    EXPECT_TRUE(loaded("shared.pssg"));
    EXPECT_EQ(PE_RESULT_UNABLE_TO_ALLOCATE, Extra::unloadDatabaseAndDependencies(0xFFFFF, true));

    // The first goes with what only it needed; the shared one and the one
    // loaded explicitly stay.
    EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::unloadDatabaseAndDependencies(firstId, true));
    EXPECT_FALSE(loaded("first.pssg"));
    EXPECT_FALSE(loaded("own.pssg"));
    EXPECT_TRUE(loaded("shared.pssg"));
    EXPECT_TRUE(loaded("kept.pssg"));
    // Without its dependencies the second leaves the shared one loaded,
    // which then goes on its own.
    EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::unloadDatabaseAndDependencies(secondId, false));
    EXPECT_FALSE(loaded("second.pssg"));
    EXPECT_TRUE(loaded("shared.pssg"));
    EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::unloadDatabaseAndDependencies(sharedId, true));
    EXPECT_FALSE(loaded("shared.pssg"));
    EXPECT_TRUE(loaded("kept.pssg"));

    // An unload that the resolver refuses (here: this thread reads the
    // registry) leaves the database loaded and says so.
    const uint32_t bit = PLinkResolver::allocateRegistryReadBit();
    ASSERT_NE(nullptr, PLinkResolver::lockRegistryForRead(bit));
    EXPECT_EQ(PE_RESULT_UNABLE_TO_ALLOCATE, Extra::unloadDatabaseAndDependencies(keptId, true));
    PLinkResolver::unlockRegistryForRead(bit);
    PLinkResolver::freeRegistryReadBit(bit);
    EXPECT_TRUE(loaded("kept.pssg"));
    EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::unloadDatabaseAndDependencies(keptId, true));
    EXPECT_EQ(0u, PLinkResolver::getDatabaseCount());
}

TEST_F(PSSGExtraDatabaseTest, LoadingFindsFilesAndReportsWhatFails)
{
    {
        PDatabase* linking = makeFileDatabase("linking.pssg");
        PDatabase* missing = makeFileDatabase("missing.pssg");
        link(make<Linker>(linking, "toMissing"), make<Target>(missing, "m"));
        makeFileDatabase("here.pssg");
        writeAndUnloadOriginals();
    }
    std::filesystem::remove(m_folder.path("missing.pssg"));

    // A bare name that no search folder has is read from the current folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_folder.root());
    uint32_t id = 0;
    const PResult bare = Extra::loadDatabase("here.pssg", &id, false, true);
    std::filesystem::current_path(previous);
    ASSERT_EQ(PE_RESULT_NO_ERROR, bare);
    EXPECT_NE(0u, id);
    // Loaded already: the same id, success, and marked loaded explicitly.
    {
        PDatabaseWriteLock lock(id);
        lock.getDatabase()->setPinned(false);
    }
    uint32_t again = 0;
    EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::loadDatabase(path("here.pssg").c_str(), &again, false, false));
    EXPECT_EQ(id, again);
    EXPECT_TRUE(PLinkResolver::findDatabase(id)->isPinned());
    // A path with a folder is tried as "file:" + path.
    const std::string plainPath = m_folder.path("here.pssg");
    EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::loadDatabase(plainPath.c_str(), &again, false, false));
    EXPECT_EQ(id, again);

    // A link that cannot be resolved: 19 when waiting for it.
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, Extra::loadDatabase(path("linking.pssg").c_str(), &id, false, true));
    EXPECT_TRUE(loaded("linking.pssg"));
    EXPECT_EQ(PE_RESULT_FILE_DOES_NOT_EXIST, Extra::loadDatabase("nowhere/none.pssg", &id, false, false));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, Extra::loadDatabase(nullptr, &id, false, false));

    // Nothing pending: both modes answer at once.
    bool failed = true;
    EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::waitForLinkResolution(&failed, false, nullptr));
    EXPECT_FALSE(failed);
}

TEST_F(PSSGExtraDatabaseTest, SavingNeedsANamedFileDatabase)
{
    PDatabase* inMemory = makeDatabase("memory.pssg");
    make<Target>(inMemory, "t");
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION,
              Extra::saveDatabase(inMemory, true, "named.pssg", m_location.c_str()));
    EXPECT_FALSE(std::filesystem::exists(m_folder.path("named.pssg")));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, Extra::saveDatabase(nullptr, true, nullptr, nullptr));
    EXPECT_EQ(PE_RESULT_UNABLE_TO_ALLOCATE, Extra::saveDatabase(0xFFFFFu, true, nullptr, nullptr));

    PDatabase* onFile = makeFileDatabase("onfile.pssg");
    make<Target>(onFile, "t");
    EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::saveDatabase(onFile, false, "copy.xml", nullptr));
    EXPECT_TRUE(std::filesystem::exists(m_folder.path("copy.xml")));
    EXPECT_STREQ("onfile.pssg", onFile->getName());
    EXPECT_EQ(PE_RESULT_FILE_ACCESS_DENIED, Extra::saveDatabase(onFile, true, nullptr, "nomount:"));
    // A folder that does not exist: the stream does not open.
    const std::string nowhere = m_location + "/no/such/folder";
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, Extra::saveDatabase(onFile, true, nullptr, nowhere.c_str()));
}

TEST_F(PSSGExtraDatabaseTest, SearchFoldersAndExamplesComeFromTheEnvironment)
{
    makeFileDatabase("found.pssg");
    writeAndUnloadOriginals();
    std::filesystem::create_directories(m_folder.path("Scenes/Examples"));
    std::filesystem::rename(m_folder.path("found.pssg"), m_folder.path("Scenes/Examples/found.pssg"));

    {
        // A trailing separator of the value and a leading one of the
        // relative path are dropped.
        ScopedVariable root("OMBRAL_TEST_ROOT", (m_folder.root() + "/").c_str());
        EXPECT_EQ(PE_RESULT_NO_ERROR,
                  Extra::addSearchPathFromEnvironment("OMBRAL_TEST_ROOT", "/Scenes/Examples", true));
        uint32_t id = 0;
        EXPECT_EQ(PE_RESULT_NO_ERROR, Extra::loadDatabase("found.pssg", &id, false, false));
        EXPECT_NE(0u, id);
    }
    {
        ScopedVariable unset("OMBRAL_TEST_ROOT", nullptr);
        EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION,
                  Extra::addSearchPathFromEnvironment("OMBRAL_TEST_ROOT", "x", true));
        EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, Extra::addSearchPathFromEnvironment(nullptr, nullptr, true));
        const std::string tooLong(Extra::c_environmentBufferSize + 10, 'a');
        ScopedVariable longValue("OMBRAL_TEST_ROOT", tooLong.c_str());
        EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION,
                  Extra::addSearchPathFromEnvironment("OMBRAL_TEST_ROOT", "x", false));
    }

    PResult result = PE_RESULT_UNKNOWN_ERROR;
    {
        ScopedVariable root(Extra::c_dataRootVariable, m_folder.root().c_str());
        const uint32_t id = Extra::createExamplesDatabase("example", &result);
        EXPECT_EQ(PE_RESULT_NO_ERROR, result);
        ASSERT_NE(0u, id);
        EXPECT_EQ(m_location + "/Scenes/Examples", PLinkResolver::findDatabase(id)->getSourcePath());
        EXPECT_TRUE(PLinkResolver::findDatabase(id)->isLoaded());
    }
    {
        ScopedVariable unset(Extra::c_dataRootVariable, nullptr);
        EXPECT_EQ(0u, Extra::createExamplesDatabase("other", &result));
        EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, result);
    }
    EXPECT_EQ(0u, Extra::createExamplesDatabase(nullptr, &result));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, result);
}
} // namespace
