// wgaLibraryManagerTest.cpp
// The world's library manager over a scratch folder mounted in the path
// resolver: ".kli" sources under "data/", caches under "data/binlibrary/".
// Source dates are set explicitly so that the cache is strictly newer.
#include "engine/world/worldgame/wgaLibraryManager.h"

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvLibValueType.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvTypeRegistration.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/utility/upr/uprDirectory.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/uprTestFolder.h"
#include "engine/world/worldgame/wgaLibraryMemory.h"
#include "tests/common/commoncore/tvLibManagerTestTypes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace Tarvel;
using namespace CommonCore;
namespace fs = std::filesystem;

namespace
{
// The library classes of the library-manager tests.
using namespace tvLibManagerTest;

// Counts the XML reads, which tell whether the cache was used.
class CountingManager : public wgaLibraryManager
{
public:
    explicit CountingManager(uioFileSystemInterface* fileSystem) : wgaLibraryManager(fileSystem, &testRegistry()) {}
    tvXmlDocument* readXml(const char* fileName) override
    {
        ++m_xmlReads;
        return wgaLibraryManager::readXml(fileName);
    }
    int m_xmlReads = 0;
};

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class wgaLibraryManagerTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_EQ(uprPathResolver::initialize(), PSSG::PE_RESULT_NO_ERROR);
        m_folder.write("data/lib.kli", R"(<TestLibrary count="7" title="seven"/>)");
        age("data/lib.kli");
        auto* directory = new uprDirectory(3000, m_folder.fileSystem(), "<library data>");
        ASSERT_EQ(directory->addRoot("data"), PSSG::PE_RESULT_NO_ERROR);
        uprPathResolver::addEntry(directory);
    }
    void TearDown() override
    {
        wgaLibraryManager::s_setUseBinaryLibraries(true);
        uprPathResolver::terminate();
    }

    // Puts a file well before anything written by the test.
    void age(const std::string& relative)
    {
        fs::last_write_time(m_folder.path(relative), fs::file_time_type::clock::now() - std::chrono::seconds(100));
    }
    fs::path cachePath() const { return m_folder.path("data/binlibrary/lib.klb"); }
    static TestLibrary* published() { return static_cast<TestLibrary*>(s_libraryType.getLoadedData()); }

    // Loads lib.kli with cache writing on; the cache must have been written.
    void loadAndWriteCache(CountingManager& manager)
    {
        std::error_code ignored;
        fs::remove(cachePath(), ignored);
        manager.setWriteBinary(true);
        bool written = false;
        ASSERT_TRUE(manager.loadLibrary("lib.kli", written, 0));
        ASSERT_TRUE(written);
        ASSERT_TRUE(manager.lastWriteSucceeded());
        manager.setWriteBinary(false);
    }

    uprTestFolder m_folder;
};
} // namespace

TEST_F(wgaLibraryManagerTest, XmlWritesTheCacheAndTheNextLoadUsesIt)
{
    {
        CountingManager manager(m_folder.fileSystem());
        EXPECT_EQ(wgaLibraryManager::s_instance, &manager);
        EXPECT_FALSE(manager.writeBinary()); // the engine does not write caches unless asked
        loadAndWriteCache(manager);
        EXPECT_EQ(manager.m_xmlReads, 1);
        ASSERT_NE(published(), nullptr);
        EXPECT_EQ(published()->doubled(), 14);
        EXPECT_STREQ(published()->m_title.c_str(), "seven");
        // Written under its final name only; no temporary file is left.
        EXPECT_TRUE(fs::exists(cachePath()));
        EXPECT_FALSE(fs::exists(m_folder.path("data/binlibrary/lib.klb.tmp")));
        // Frees of library texts are ignored while the library is loaded.
        EXPECT_TRUE(wgaLibraryMemory::s_isInLoadedBlock(published()->m_title.c_str()));
    }
    EXPECT_EQ(wgaLibraryManager::s_instance, nullptr);
    EXPECT_EQ(published(), nullptr);

    // A new manager (a new run) loads from the cache without reading the XML.
    CountingManager manager(m_folder.fileSystem());
    bool written = true;
    ASSERT_TRUE(manager.loadLibrary("lib.kli", written, 0));
    EXPECT_FALSE(written);
    EXPECT_EQ(manager.m_xmlReads, 0);
    EXPECT_EQ(published()->doubled(), 14);
    EXPECT_STREQ(published()->m_title.c_str(), "seven");
    const char* title = published()->m_title.c_str();
    EXPECT_TRUE(wgaLibraryMemory::s_isInLoadedBlock(title));
    // The cached dates of the scan give the same answer.
    ASSERT_TRUE(manager.loadLibrary("lib.kli", written, 1));
    EXPECT_EQ(manager.m_xmlReads, 0);
    EXPECT_FALSE(wgaLibraryMemory::s_isInLoadedBlock(title)); // the replaced block is forgotten

    manager.unloadAll();
    EXPECT_EQ(published(), nullptr);
}

TEST_F(wgaLibraryManagerTest, StaleOrBrokenCachesFallBackToTheXml)
{
    struct Case
    {
        const char* name;
        void (*spoil)(wgaLibraryManagerTest& test, CountingManager& manager);
    };
    const Case cases[] = {
        {"source as new as the cache", [](wgaLibraryManagerTest& test, CountingManager&)
         { fs::last_write_time(test.m_folder.path("data/lib.kli"), fs::last_write_time(test.cachePath())); }},
        {"cut inside the header",
         [](wgaLibraryManagerTest& test, CountingManager&) { fs::resize_file(test.cachePath(), 40); }},
        {"cut inside the data", [](wgaLibraryManagerTest& test, CountingManager&)
         { fs::resize_file(test.cachePath(), fs::file_size(test.cachePath()) - 5); }},
        {"empty file", [](wgaLibraryManagerTest& test, CountingManager&) { fs::resize_file(test.cachePath(), 0); }},
        {"not an image",
         [](wgaLibraryManagerTest& test, CountingManager&)
         {
             std::ofstream out(test.cachePath(), std::ios::binary | std::ios::trunc);
             out << std::string(200, 'x');
         }},
        {"another version", [](wgaLibraryManagerTest&, CountingManager& manager) { manager.setVersionText("other"); }},
        {"cache removed", [](wgaLibraryManagerTest& test, CountingManager&) { fs::remove(test.cachePath()); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CountingManager manager(m_folder.fileSystem());
        loadAndWriteCache(manager);
        age("data/lib.kli");
        c.spoil(*this, manager);
        manager.m_xmlReads = 0;
        bool written = true;
        ASSERT_TRUE(manager.loadLibrary("lib.kli", written, 0));
        EXPECT_FALSE(written);
        EXPECT_EQ(manager.m_xmlReads, 1);
        EXPECT_EQ(published()->doubled(), 14);
        EXPECT_STREQ(published()->m_title.c_str(), "seven");
    }
}

TEST_F(wgaLibraryManagerTest, ForceXmlLibrariesIgnoresTheCache)
{
    CountingManager manager(m_folder.fileSystem());
    loadAndWriteCache(manager);
    EXPECT_TRUE(manager.binaryAllowed());
    wgaLibraryManager::s_setUseBinaryLibraries(false);
    EXPECT_FALSE(manager.binaryAllowed());
    manager.m_xmlReads = 0;
    bool written = false;
    ASSERT_TRUE(manager.loadLibrary("lib.kli", written, 0));
    EXPECT_EQ(manager.m_xmlReads, 1);
    EXPECT_EQ(published()->m_count, 7);

    wgaLibraryManager::s_setUseBinaryLibraries(true);
    ASSERT_TRUE(manager.loadLibrary("lib.kli", written, 0));
    EXPECT_EQ(manager.m_xmlReads, 1);
}

TEST_F(wgaLibraryManagerTest, AFailedWriteKeepsTheOldCacheWhole)
{
    CountingManager manager(m_folder.fileSystem());
    loadAndWriteCache(manager);
    const std::string before = readAll(cachePath());
    const uint8_t junk[4] = {1, 2, 3, 4};

    // The temporary file cannot be made: the complete old cache stays.
    fs::create_directories(m_folder.path("data/binlibrary/lib.klb.tmp"));
    manager.writeFile("lib.klb", junk, sizeof(junk));
    EXPECT_FALSE(manager.lastWriteSucceeded());
    EXPECT_EQ(readAll(cachePath()), before);
    fs::remove(m_folder.path("data/binlibrary/lib.klb.tmp"));

    // Names that would leave the cache folder, and no file system at all.
    for (const char* name : {"../lib.klb", "sub/lib.klb", "..", ""})
    {
        SCOPED_TRACE(name);
        manager.writeFile(name, junk, sizeof(junk));
        EXPECT_FALSE(manager.lastWriteSucceeded());
    }
    EXPECT_FALSE(fs::exists(m_folder.path("data/lib.klb")));
    manager.setFileSystem(nullptr);
    manager.writeFile("lib.klb", junk, sizeof(junk));
    EXPECT_FALSE(manager.lastWriteSucceeded());
    EXPECT_EQ(readAll(cachePath()), before);

    // A library whose sources are missing fails cleanly.
    bool written = false;
    EXPECT_FALSE(manager.loadLibrary("missing.kli", written, 0));
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 1;
    manager.readFile("missing.klb", data, size);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);

    // A cache larger than any of ours is refused before it is read: the XML
    // is loaded instead, as for every other bad cache.
    fs::resize_file(cachePath(), wgaLibraryManager::c_maxImageBytes + 1);
    ASSERT_EQ(uprPathResolver::refresh(), PSSG::PE_RESULT_NO_ERROR);
    manager.readFile("lib.klb", data, size);
    EXPECT_EQ(data, nullptr);
    fs::resize_file(cachePath(), wgaLibraryManager::c_maxImageBytes);
    ASSERT_EQ(uprPathResolver::refresh(), PSSG::PE_RESULT_NO_ERROR);
    manager.readFile("lib.klb", data, size);
    EXPECT_EQ(size, wgaLibraryManager::c_maxImageBytes);
    CommonCore::memoryFree(data, __FILE__, __LINE__);
}

TEST_F(wgaLibraryManagerTest, ListsAndDatesComeFromThePathResolver)
{
    m_folder.write("data/other.kli", "<x/>");
    age("data/other.kli");
    ASSERT_EQ(uprPathResolver::refresh(), PSSG::PE_RESULT_NO_ERROR);
    CountingManager manager(m_folder.fileSystem());
    uint32_t count = 0;
    manager.listFiles(".kli", nullptr, count);
    EXPECT_EQ(count, 2u);
    tvFileName names[2];
    manager.listFiles(".kli", names, count);
    ASSERT_EQ(count, 2u);
    EXPECT_NE(names[0], names[1]);
    // A smaller array is never overrun.
    tvFileName one[1];
    count = 1;
    manager.listFiles(".kli", one, count);
    EXPECT_EQ(count, 1u);

    loadAndWriteCache(manager);
    EXPECT_TRUE(manager.isNewer("lib.klb", "lib.kli", 0));
    EXPECT_TRUE(manager.isNewer("lib.klb", "gone.kli", 0)); // a missing source is no reason to rebuild
    EXPECT_FALSE(manager.isNewer("gone.klb", "lib.kli", 0));
    const char* sources[] = {"lib.kli", "gone.kli", "other.kli"};
    uint32_t index = 99;
    EXPECT_TRUE(manager.isUpToDate("lib.klb", sources, 3, 0, index));
    EXPECT_EQ(index, UINT32_MAX) << "no stale source";
    // A source as old as the cache makes it stale; a cache is newer only
    // than what is strictly older.
    m_folder.write("data/other.kli", "<y/>");
    fs::last_write_time(m_folder.path("data/other.kli"), fs::last_write_time(cachePath()));
    EXPECT_FALSE(manager.isUpToDate("lib.klb", sources, 3, 0, index));
    EXPECT_EQ(index, 2u);
    EXPECT_FALSE(manager.isNewer("lib.klb", "other.kli", 0));
    fs::last_write_time(m_folder.path("data/other.kli"), fs::last_write_time(cachePath()) + std::chrono::seconds(1));
    index = 99;
    EXPECT_FALSE(manager.isUpToDate("lib.klb", sources, 3, 0, index));
    EXPECT_EQ(index, 2u);
    EXPECT_FALSE(manager.isUpToDate("gone.klb", sources, 3, 0, index));
    EXPECT_EQ(index, UINT32_MAX);

    // The static forms the gameplay library is handed answer for the
    // engine's manager.
    ASSERT_EQ(&manager, wgaLibraryManager::s_instance);
    EXPECT_TRUE(wgaLibraryManager::s_isNewer("lib.klb", "lib.kli", 0));
    EXPECT_FALSE(wgaLibraryManager::s_isUpToDate("lib.klb", sources, 3, 0, index));
    EXPECT_EQ(index, 2u);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    wgaLibraryManager::s_readFile("lib.klb", data, size);
    EXPECT_NE(nullptr, data);
    EXPECT_NE(0u, size);
    CommonCore::memoryFree(data, __FILE__, __LINE__);
    EXPECT_FALSE(wgaLibraryManager::s_writeBinaryLibraries());
    EXPECT_STREQ(wgaLibraryManager::c_defaultVersionText, wgaLibraryManager::s_getVersion());
}

namespace Tarvel
{
namespace
{
// The engine's manager lives from s_create to s_destroy; the switch of the
// binary libraries is the class's and outlives it.
TEST(wgaLibraryManagerInstance, CreateAndDestroyTheEnginesManager)
{
    ASSERT_EQ(nullptr, wgaLibraryManager::s_instance);
    // Without the engine's manager its static forms fail.
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 1;
    wgaLibraryManager::s_readFile("lib.klb", data, size);
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0u, size);
    uint32_t index = 0;
    EXPECT_FALSE(wgaLibraryManager::s_isUpToDate("lib.klb", nullptr, 0, 0, index));
    EXPECT_EQ(UINT32_MAX, index);
    EXPECT_FALSE(wgaLibraryManager::s_isNewer("lib.klb", "lib.kli", 0));
    wgaLibraryManager* manager = wgaLibraryManager::s_create();
    ASSERT_NE(nullptr, manager);
    EXPECT_EQ(manager, wgaLibraryManager::s_instance);
    EXPECT_EQ(manager, wgaLibraryManager::s_create()) << "one per process";
    EXPECT_TRUE(manager->binaryAllowed());
    wgaLibraryManager::s_setUseBinaryLibraries(false);
    EXPECT_FALSE(manager->binaryAllowed());
    wgaLibraryManager::s_destroy();
    EXPECT_EQ(nullptr, wgaLibraryManager::s_instance);
    EXPECT_FALSE(wgaLibraryManager::s_getUseBinaryLibraries());
    wgaLibraryManager::s_setUseBinaryLibraries(true);
    wgaLibraryManager::s_destroy();
}
} // namespace
} // namespace Tarvel
