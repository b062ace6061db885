// tvLibraryManagerBaseTest.cpp
// A manager over a temporary folder: ".kli" sources in the folder, ".klb"
// caches in its "data/binlibrary/" subfolder, file dates set explicitly so
// that the "strictly older" rule can be shown with equal dates.
#include "common/commoncore/tvLibraryManagerBase.h"

#include "common/commoncore/tvFieldRegistration.h"
#include "common/commoncore/tvKeyedIndex.h"
#include "common/commoncore/tvLibKeyedVectorValueType.h"
#include "common/commoncore/tvLibRecordValueType.h"
#include "common/commoncore/tvLibValueType.h"
#include "common/commoncore/tvLibXmlDeserializer.h"
#include "common/commoncore/tvLibXmlSerializer.h"
#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvTypeRegistration.h"
#include "common/commoncore/tvXmlDocument.h"
#include "common/xml/ctXmlParser.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "engine/world/worldgame/wgaLibraryMemory.h"
#include "platform/win32/plDebug.h"
#include "tests/common/commoncore/tvLibManagerTestTypes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace CommonCore;
namespace fs = std::filesystem;

namespace
{
using namespace tvLibManagerTest;

// A file that cannot be opened gives an empty string, just as an empty file does, and readXml()
// and readFile() treat both as absent. Binary mode keeps the bytes as stored, which matters for
// cache images addressed by offset.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The parent folder is created first, since the fixture's folder starts without
// "data/binlibrary/". The stream closes on return, so a date set by setAge() afterwards is not
// overwritten by a late flush.
void writeAll(const fs::path& path, const void* data, size_t size)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// An image built by hand, as a manager of version "test-1" writes one; empty
// when it cannot be built.
std::string handMadeImage(uint32_t rootHash, std::initializer_list<const char*> names, const void* data,
                          uint32_t dataSize, std::initializer_list<void*> slots = {},
                          std::initializer_list<tvLibImageInstance> instances = {})
{
    // The description borrows the arrays behind the initializer lists. They live until the end of
    // the caller's full expression, so the pointers stay valid while s_build() runs.
    const tvLibImageBuildDesc desc{.versionText = "test-1",
                                   .rootHash = rootHash,
                                   .sourceNames = names.begin(),
                                   .sourceCount = static_cast<uint32_t>(names.size()),
                                   .data = static_cast<const uint8_t*>(data),
                                   .dataSize = dataSize,
                                   .slots = slots.begin(),
                                   .slotCount = static_cast<uint32_t>(slots.size()),
                                   .instances = instances.begin(),
                                   .instanceCount = static_cast<uint32_t>(instances.size())};
    uint8_t* image = nullptr;
    uint32_t size = 0;
    if (tvLibImage::s_build(desc, image, size) != tvLibImageError::None)
        return std::string();
    std::string bytes(reinterpret_cast<const char*>(image), size);
    // s_build() hands over a block of its own; its bytes are copied into the string first and the
    // block is then released here, so callers own nothing but the string.
    memoryFree(image, __FILE__, __LINE__);
    return bytes;
}

// Answers the base class's questions about files from one folder and records what was asked. A
// test tells which path served a load by comparing m_xmlReads before and after it: unchanged means
// the cache was enough. The two switches and the version text steer the choice between XML and
// cache.
class FolderManager : public tvLibraryManagerBase
{
public:
    explicit FolderManager(fs::path folder) : tvLibraryManagerBase(&testRegistry()), m_folder(std::move(folder)) {}

    tvXmlDocument* readXml(const char* fileName) override
    {
        // Counted before the file is opened, so an attempt on an absent or empty file counts as
        // well.
        ++m_xmlReads;
        const std::string text = readAll(m_folder / fileName);
        if (text.empty())
            return nullptr;
        return ctXmlParser::readDocumentFromMemory(nullptr, tvFileName(fileName), text.data(),
                                                   static_cast<uint32_t>(text.size()));
    }
    // Writes nothing to disk. It keeps the file name and the root's "count" attribute for the test
    // to compare, and reports failure when the document is null or has no root element.
    bool writeXml(const char* fileName, const char*, tvXmlDocument* document) override
    {
        const tvXmlElement* root = document ? document->firstChildElement() : nullptr;
        m_savedName = fileName;
        m_savedCount = root && root->findAttribute("count") ? root->findAttribute("count")->c_str() : "";
        return root != nullptr;
    }
    // Null data with size 0 tells the caller that there is no cache. Otherwise the bytes are
    // copied into a memoryAlloc() block, which passes to the caller; nothing here keeps or frees
    // it.
    void readFile(const char* name, uint8_t*& data, uint32_t& size) override
    {
        data = nullptr;
        size = 0;
        const std::string bytes = readAll(binaryPath(name));
        if (bytes.empty())
            return;
        data = static_cast<uint8_t*>(memoryAlloc(bytes.size(), __FILE__, __LINE__, "test"));
        std::memcpy(data, bytes.data(), bytes.size());
        size = static_cast<uint32_t>(bytes.size());
    }
    void writeFile(const char* name, const uint8_t* data, uint32_t size) override
    {
        writeAll(binaryPath(name), data, size);
    }
    // Stops at the first source the cache is not newer than and reports its position in outIndex.
    // With the sources main.kli (older) and part.kli (newer than the cache) it returns false with
    // outIndex 1. When the result is true, outIndex is left untouched.
    bool isUpToDate(const char* binaryName, const char* const* sourceNames, uint32_t count, uint32_t option,
                    uint32_t& outIndex) override
    {
        for (uint32_t i = 0; i < count; ++i)
            if (!isNewer(binaryName, sourceNames[i], option))
            {
                outIndex = i;
                return false;
            }
        return true;
    }
    // The two failures have opposite meanings. A cache whose date cannot be read is not newer, so
    // the library has to come from XML, while a source whose date cannot be read cannot make the
    // cache stale. With both dates known the comparison is strict, so equal dates count as stale.
    bool isNewer(const char* binaryName, const char* sourceName, uint32_t) override
    {
        std::error_code error;
        const auto binaryTime = fs::last_write_time(binaryPath(binaryName), error);
        if (error)
            return false;
        const auto sourceTime = fs::last_write_time(m_folder / sourceName, error);
        return error || sourceTime < binaryTime;
    }
    // Works as a count and as a fill. With names null the files are just counted; otherwise count
    // comes in as the capacity and goes out as the number found, which may be larger. With room
    // for 2 and 4 matching files, two names are set and count becomes 4. The order is that of the
    // directory iterator, which is unspecified.
    void listFiles(const char* extension, tvFileName* names, uint32_t& count) override
    {
        uint32_t found = 0;
        // By the name's ending, as the file layer lists: ".kld" alone counts.
        const std::string ending = extension;
        for (const auto& entry : fs::directory_iterator(m_folder))
            if (const std::string name = entry.path().filename().string();
                name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            {
                // The index is checked before the write, yet found still grows past the capacity,
                // so the caller can learn how much room is needed.
                if (names && found < count)
                    names[found].set(entry.path().filename().c_str());
                ++found;
            }
        count = found;
    }
    bool binaryAllowed() override { return m_binaryAllowed; }
    bool writeBinary() override { return m_writeBinary; }
    const char* versionText() override { return m_version; }

    // Tests use this path too, to replace, damage or date the very file that readFile() and
    // isNewer() look at.
    fs::path binaryPath(const char* name) const { return m_folder / "data/binlibrary" / name; }

    fs::path m_folder;
    // Grows for the manager's whole life unless a test resets it, so most checks compare against a
    // value taken just before the load.
    int m_xmlReads = 0;
    std::string m_savedName;
    std::string m_savedCount;
    // When false, loads go to the XML even if a fresh cache lies on disk.
    bool m_binaryAllowed = true;
    // When false, a load from XML leaves the cache file as it is, which keeps a hand-written or
    // damaged cache in place for the test.
    bool m_writeBinary = true;
    // Goes into the images and is compared when one is loaded. handMadeImage() uses the same text,
    // since an image with another one is refused with BadVersionText.
    const char* m_version = "test-1";
};

// Gives each test a new folder holding main.kli with count 5 and title "hello". Those two values
// are what the later checks compare with, doubled() giving 10 for instance.
struct tvLibraryManagerBaseTest : ::testing::Test
{
    fs::path folder;

    void SetUp() override
    {
        // mkdtemp() replaces the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tvLibraryManagerXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        writeKli("main.kli", R"(<TestLibrary count="5" title="hello"/>)");
    }
    void TearDown() override
    {
        // With an error code, remove_all() reports a failure here instead of throwing out of the
        // teardown.
        std::error_code error;
        fs::remove_all(folder, error);
    }

    void writeKli(const char* name, const std::string& text) { writeAll(folder / name, text.data(), text.size()); }
    // A positive age puts the date in the past and a negative one in the future: 100 makes a
    // source older than a cache just written, -100 makes it newer. The file must exist, as
    // last_write_time() without an error code throws otherwise; callers with optional files check
    // that first.
    void setAge(const fs::path& path, int secondsAgo)
    {
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
    }
    // Asks the type registration and not a manager, so it shows what the rest of the program would
    // see. It is null once the library is unloaded.
    static TestLibrary* published() { return static_cast<TestLibrary*>(s_libraryType.getLoadedData()); }
};
} // namespace

// Follows the first load of a library for which no cache exists yet: the XML is read once, the
// cache file appears, and the object is reachable both through its type and through the manager's
// instance, at the same address.
TEST_F(tvLibraryManagerBaseTest, XmlBuildsTheImageWritesTheCacheAndPublishesALiveObject)
{
    FolderManager manager(folder);
    bool written = false;
    ASSERT_TRUE(manager.loadLibrary("main.kli", written, 0));
    EXPECT_TRUE(written);
    EXPECT_EQ(manager.m_xmlReads, 1);
    ASSERT_NE(published(), nullptr);
    EXPECT_EQ(published()->m_count, 5);
    EXPECT_STREQ(published()->m_title.c_str(), "hello");
    EXPECT_EQ(published()->doubled(), 10); // the identity is a working class identity
    EXPECT_TRUE(fs::exists(manager.binaryPath("main.klb")));
    const tvLibraryInstance* instance = manager.findInstanceByType(&s_libraryType);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->data, published());
    // The text lives inside the block, so its pointer was relocated.
    const uint8_t* block = static_cast<const uint8_t*>(instance->data);
    EXPECT_GE(reinterpret_cast<const uint8_t*>(published()->m_title.c_str()), block);
    EXPECT_LT(reinterpret_cast<const uint8_t*>(published()->m_title.c_str()), block + instance->size);

    // Unloading must also clear the pointer held by the type registration, or readers of the type
    // would reach a block that is gone.
    manager.unloadAll();
    EXPECT_EQ(published(), nullptr);
}

// Changes one condition at a time and watches the XML counter: source older than the cache, 0
// reads; equal dates, 1; binary loading switched off, 2; source deleted, still 2.
TEST_F(tvLibraryManagerBaseTest, CacheIsUsedOnlyWhenStrictlyNewerThanEverySource)
{
    FolderManager manager(folder);
    bool written = false;
    ASSERT_TRUE(manager.loadLibrary("main.kli", written, 0));
    const fs::path cache = manager.binaryPath("main.klb");
    // Kept so that the source can later be given exactly this date, which tests the boundary of
    // the strict comparison without relying on the clock's resolution.
    const auto cacheTime = fs::last_write_time(cache);

    setAge(folder / "main.kli", 100);
    manager.m_xmlReads = 0;
    ASSERT_TRUE(manager.loadLibrary("main.kli", written, 0));
    EXPECT_EQ(manager.m_xmlReads, 0);
    EXPECT_FALSE(written);
    EXPECT_EQ(published()->doubled(), 10);

    // Same date as the cache: stale.
    fs::last_write_time(folder / "main.kli", cacheTime);
    // Equal dates send this load to the XML, which takes the counter from 0 to 1.
    ASSERT_TRUE(manager.loadLibrary("main.kli", written, 0));
    EXPECT_EQ(manager.m_xmlReads, 1);

    // The binary is refused when XML is forced ("forcexmllibraries").
    setAge(folder / "main.kli", 100);
    manager.m_binaryAllowed = false;
    ASSERT_TRUE(manager.loadLibrary("main.kli", written, 0));
    EXPECT_EQ(manager.m_xmlReads, 2);

    // A source that no longer exists does not make the cache stale.
    manager.m_binaryAllowed = true;
    manager.m_writeBinary = false;
    fs::remove(folder / "main.kli");
    ASSERT_TRUE(manager.loadLibrary("main.kli", written, 0));
    // With main.kli deleted there is no XML to read, so the library can only have come from the
    // cache.
    EXPECT_EQ(manager.m_xmlReads, 2);
    EXPECT_EQ(published()->m_count, 5);
}

// Gives the cache a second source name that the XML itself never mentions, so what the manager
// knows about part.kli after the first cached load can only come from the image.
TEST_F(tvLibraryManagerBaseTest, DependenciesComeFromTheNameTableAndAnyNewerOneMakesTheCacheStale)
{
    // A cache written by hand that names an included file.
    FolderManager manager(folder);
    bool written = false;
    // Keeps this first load from writing a cache, so the hand-made one below is the only one on
    // disk. The load itself is needed for its live block, from which the image is built.
    manager.m_writeBinary = false;
    ASSERT_TRUE(manager.loadLibrary("main.kli", written, 0));
    const tvLibraryInstance* instance = manager.findInstanceByType(&s_libraryType);
    // The slot is the address of the title's text pointer inside the live block, and the instance
    // entry pairs the root's address with its class hash. Without the first the text could not be
    // relocated, and without the second the root would not get its class identity back.
    const std::string image =
        handMadeImage(s_libraryType.getHash(), {"main.kli", "part.kli"}, instance->data, instance->size,
                      {&published()->m_title.m_text}, {{instance->data, s_libraryType.getHash()}});
    ASSERT_FALSE(image.empty());
    writeAll(manager.binaryPath("main.klb"), image.data(), image.size());
    writeKli("part.kli", "<part/>");
    setAge(folder / "main.kli", 100);
    setAge(folder / "part.kli", 100);

    manager.m_xmlReads = 0;
    ASSERT_TRUE(manager.loadLibrary("main.kli", written, 0));
    EXPECT_EQ(manager.m_xmlReads, 0);
    EXPECT_TRUE(manager.isLibraryFile("part.kli"));
    tvFileName owner;
    EXPECT_TRUE(manager.canReload("part.kli", owner));
    // The owner is the library to reload when the included file changes, here main.kli and not
    // part.kli itself.
    EXPECT_EQ(owner, "main.kli");

    setAge(folder / "part.kli", -100); // touched after the cache
    ASSERT_TRUE(manager.loadLibrary("main.kli", written, 0));
    // One newer source is enough: main.kli is still 100 seconds old, but part.kli lies in the
    // future, so the cache is passed over and main.kli is read again.
    EXPECT_EQ(manager.m_xmlReads, 1);

    // An edited library is protected from reloads.
    manager.markModified(&published()->m_count);
    EXPECT_FALSE(manager.canReload("part.kli", owner));

    // Unloading an edited library destroys its fields; its loaded texts lie
    // inside the library's block, which library memory must know of (as the
    // engine's manager tells it) to leave them alone.
    const tvLibraryInstance* edited = manager.findInstanceByType(&s_libraryType);
    // The address is copied out because s_removeLoadedBlock() still needs it after unloadAll() has
    // dropped the instance it comes from.
    void* block = edited->data;
    Tarvel::wgaLibraryMemory::s_addLoadedBlock(block, edited->size);
    manager.unloadAll();
    Tarvel::wgaLibraryMemory::s_removeLoadedBlock(block);
}

// Damages a copy of a good cache in one way per case and expects a particular error each time,
// followed by a successful load from XML. The cases rely on the image's layout: a 64-byte header,
// the name table, the data block, then the relocation entries with the pointer slots first and the
// instances last, 4 bytes each.
TEST_F(tvLibraryManagerBaseTest, BadCachesAreRefusedAndTheXmlIsLoadedInstead)
{
    FolderManager manager(folder);
    bool written = false;
    ASSERT_TRUE(manager.loadLibrary("main.kli", written, 0));
    const fs::path cache = manager.binaryPath("main.klb");
    // Each case starts from a copy of these bytes, so the damage never adds up.
    const std::string good = readAll(cache);
    manager.m_writeBinary = false;

    // damage is a plain function pointer, which the lambdas convert to because they capture
    // nothing. expected is what lastImageError() must return after the refusal.
    struct Case
    {
        const char* what;
        void (*damage)(std::string&);
        tvLibImageError expected;
    };
    const Case cases[] = {
        {"truncated", [](std::string& b) { b.resize(b.size() - 3); }, tvLibImageError::BadSizes},
        {"header only", [](std::string& b) { b.resize(30); }, tvLibImageError::TooSmall},
        {"magic", [](std::string& b) { b[0] = 'X'; }, tvLibImageError::BadMagic},
        {"wrong version", [](std::string& b) { b[3] = 1; }, tvLibImageError::BadVersion},
        {"other manager version", [](std::string& b) { b[9] = '2'; }, tvLibImageError::BadVersionText},
        {"relocation offset", [](std::string& b) { std::memset(&b[b.size() - 8], 0xFF, 4); },
         tvLibImageError::BadRelocation},
        {"unknown class", [](std::string& b) { std::memset(&b[64 + b[32]], 0x77, 4); }, tvLibImageError::UnknownClass},
        // The root's class named for an object that would reach past the data.
        {"object past the end",
         [](std::string& b)
         {
             const uint32_t offset = 8;
             const uint32_t hash = s_libraryType.getHash();
             // The word at 32 in the header is the size of the name table, so 64 plus that size is
             // where the data block starts. A valid class hash is planted at data offset 8, so the
             // entry is not refused as an unknown class first.
             std::memcpy(&b[64 + b[32] + offset], &hash, sizeof(hash));
             // The last 4 bytes of the image are the last instance entry, which now points at
             // offset 8 instead of at the root.
             std::memcpy(&b[b.size() - 4], &offset, sizeof(offset));
         },
         tvLibImageError::BadRelocation},
        // The polymorphic root left out of the instance table: its first
        // word would stay a class hash where its class's identity belongs.
        {"root without identity",
         [](std::string& b)
         {
             uint32_t instances = 0, relocationSize = 0;
             std::memcpy(&instances, &b[44], 4);
             std::memcpy(&relocationSize, &b[48], 4);
             // One entry is taken out of the count, its 4 bytes out of the table size and the same
             // 4 bytes off the end of the file. All three must agree, or the image would be
             // refused for its sizes before the root is looked at.
             instances -= 1;
             relocationSize -= 4;
             std::memcpy(&b[44], &instances, 4);
             std::memcpy(&b[48], &relocationSize, 4);
             b.resize(b.size() - 4);
         },
         tvLibImageError::BadRoot},
        // A root class larger than the whole data block.
        {"data smaller than the root",
         [](std::string& b)
         {
             const uint8_t data[8] = {};
             // Apart from its 8 bytes of data this image is in order, with the right version text
             // and source name, so it is the size of the root class that gets it refused.
             b = handMadeImage(s_catalogType.getHash(), {"main.kli"}, data, sizeof(data));
         },
         tvLibImageError::BadRoot},
    };
    // Refused images are reported, naming the library.
    std::string reports;
    // The sink gets the address of the local string as its user pointer and appends each piece of
    // output to it. It has to be removed before the string goes out of scope.
    Platform::plSetDebugOutputSink([](const char* text, void* user) { *static_cast<std::string*>(user) += text; },
                                   &reports);
    // The log manager is created for the loop so that the refusals reach the debug output and with
    // it the sink.
    ASSERT_NE(Tarvel::wcoLogManager::s_create(), nullptr);
    for (const Case& c : cases)
    {
        std::string bytes = good;
        c.damage(bytes);
        writeAll(cache, bytes.data(), bytes.size());
        // The source must be older than the damaged cache. Otherwise the dates alone would rule
        // the cache out and the image would never be examined.
        setAge(folder / "main.kli", 100);
        // Calls the binary path directly, because loadLibrary() would fall back to the XML and
        // hide the refusal. The null type says that this is no chunked library.
        EXPECT_FALSE(manager.loadBinary("main.kli", 0, nullptr)) << c.what;
        EXPECT_EQ(manager.lastImageError(), c.expected) << c.what;
        const int reads = manager.m_xmlReads;
        ASSERT_TRUE(manager.loadLibrary("main.kli", written, 0)) << c.what;
        // Exactly one more read shows that the damaged cache was still refused through the normal
        // entry point and that main.kli took its place.
        EXPECT_EQ(manager.m_xmlReads, reads + 1) << c.what;
        EXPECT_EQ(published()->doubled(), 10) << c.what;
    }
    Tarvel::wcoLogManager::s_destroy();
    Platform::plSetDebugOutputSink(nullptr, nullptr);
    EXPECT_NE(reports.find("Data library main.kli: image refused (bad root object)"), std::string::npos) << reports;
}

// Loads a good library, then overwrites its source with one faulty text after another. A failed
// load must leave the published pointer and its contents as they were, so a new library may be
// published only after it has been read completely.
TEST_F(tvLibraryManagerBaseTest, FailedLoadsKeepThePreviousLibrary)
{
    FolderManager manager(folder);
    // Forces each load to read the XML, so no cache from the first load can stand in for a faulty
    // source.
    manager.m_binaryAllowed = false;
    bool written = false;
    ASSERT_TRUE(manager.loadLibrary("main.kli", written, 0));
    TestLibrary* before = published();

    const char* bad[] = {
        R"(<TestLibrary count="5" title="x" unused="1"/>)", // an attribute no field reads
        R"(<TestLibrary count="5"><extra/></TestLibrary>)", // a child element no field reads
        R"(<TestLibrary title="no count"/>)",               // a required field missing
        R"(<TestLibrary count="five"/>)",                   // a value that does not convert
        R"(<NoSuchClass count="5"/>)",                      // a root that is no registered class
        R"(<TestLibrary count="5">)",                       // malformed XML
    };
    for (const char* text : bad)
    {
        writeKli("main.kli", text);
        EXPECT_FALSE(manager.loadLibrary("main.kli", written, 0)) << text;
        // Comparing the address, and not just the count, shows that the old block stayed and was
        // not rebuilt with equal values.
        EXPECT_EQ(published(), before) << text;
        EXPECT_EQ(published()->m_count, 5);
    }
}

// Shows how the manager tells library memory from heap memory by address, and that a reload swaps
// the library in place of the old one instead of adding a second.
TEST_F(tvLibraryManagerBaseTest, ReloadReplacesTheBlockAndReleaseSkipsLibraryMemory)
{
    FolderManager manager(folder);
    manager.m_binaryAllowed = false;
    bool written = false;
    ASSERT_TRUE(manager.loadLibrary("main.kli", written, 0));
    TestLibrary* first = published();
    manager.releaseObject(first, __FILE__, __LINE__); // inside the library: nothing happens
    EXPECT_EQ(first->m_count, 5);
    void* heap = manager.allocateObject(32, __FILE__, __LINE__, "test");
    manager.releaseObject(heap, __FILE__, __LINE__); // outside: freed (ASan would report a leak)

    writeKli("main.kli", R"(<TestLibrary count="8"/>)");
    // Binary loading is off, so the new text is what gets read. The pointer in first must not be
    // used from here on, since the old block has been replaced.
    ASSERT_TRUE(manager.reload("main.kli"));
    EXPECT_EQ(published()->m_count, 8);
    // The new XML has no title. Unlike count, which is required, it may be left out and then reads
    // as an empty text.
    EXPECT_STREQ(published()->m_title.c_str(), "");
    EXPECT_EQ(manager.getInstanceCount(), 1u);
    // A name that was never loaded has no library to replace, so the reload is refused.
    EXPECT_FALSE(manager.reload("other.kli"));
}

TEST_F(tvLibraryManagerBaseTest, ObjectsWrittenThroughTheSerializerReadBackTheSame)
{
    FolderManager manager(folder);
    bool written = false;
    ASSERT_TRUE(manager.loadLibrary("main.kli", written, 0));

    tvLibXmlSerializer writer(tvFileName("copy.kli"));
    // The root element has to be entered before the fields are written, since attributes cannot be
    // written while the writer is still at the document.
    ASSERT_TRUE(writer.enter(s_libraryType.getElementName()));
    ASSERT_TRUE(s_libraryType.writeInstance(published(), writer));
    writer.leave();
    tvXmlElement* element = writer.getDocument()->firstChildElement();
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(element->findAttribute("count")->c_str(), "5");
    EXPECT_STREQ(element->findAttribute("title")->c_str(), "hello");

    // Back through the reader into a fresh object.
    tvXmlDocument* copy = static_cast<tvXmlDocument*>(writer.getDocument()->clone());
    // The reader works on a clone, so it has a document of its own, separate from the one the
    // writer holds.
    tvLibXmlDeserializer reader(copy);
    struct Pool : tvLibTextPool
    {
        std::vector<std::string> texts;
        char* addString(const char* text, uint32_t length) override
        {
            // The returned pointer must stay valid while the object is in use. Growing the vector
            // would move the strings, and a short text stored inside its string object would move
            // with them, so room for eight is taken before the first one is added. Just the title
            // is added here.
            texts.reserve(8);
            texts.emplace_back(text, length);
            return texts.back().data();
        }
    } pool;
    struct Slots : tvLibPointerSlots
    {
        int count = 0;
        // Counts the pointer fields that would have to be relocated in an image. The title's text
        // is the only one in this object, hence the 1 expected below.
        void addPointerSlot(void*) override { ++count; }
    } slots;
    // Raw zeroed storage with placement new, so the object is neither deleted nor destroyed here;
    // its text stays with the pool, which outlives its use.
    alignas(16) unsigned char storage[sizeof(TestLibrary)] = {};
    TestLibrary* read = new (storage) TestLibrary(tvKeepFieldsTag{});
    ASSERT_TRUE(s_libraryType.readInstance(read, reader, pool, slots, 0, nullptr));
    // Leaving succeeds only when everything on the element was read, so this shows that the writer
    // put out nothing the reader does not know.
    EXPECT_TRUE(reader.leave());
    EXPECT_EQ(read->m_count, 5);
    EXPECT_STREQ(read->m_title.c_str(), "hello");
    EXPECT_EQ(slots.count, 1);

    // The manager's own save takes the same path.
    EXPECT_TRUE(manager.saveLibraryXml(&s_libraryType, "saved.kli", "out"));
    EXPECT_EQ(manager.m_savedName, "saved.kli");
    EXPECT_EQ(manager.m_savedCount, "5");
    manager.unloadAll();
    // With nothing loaded for the type there is no object to write, so the save fails.
    EXPECT_FALSE(manager.saveLibraryXml(&s_libraryType, "saved.kli", "out"));
}

// Runs the same checks on an owned, polymorphic part after loading from XML and again after
// loading from the cache. The part must lie inside the library's block both times and answer
// area() as its own class, 3 * 3 = 9.
TEST_F(tvLibraryManagerBaseTest, OwnedPolymorphicRecordsSurviveTheXmlAndTheBinaryPath)
{
    writeKli("catalog.kli", R"(<TestCatalog version="2"><part size="3"/></TestCatalog>)");
    FolderManager manager(folder);
    bool written = false;
    for (int pass = 0; pass < 2; ++pass) // XML (writing the cache), then the cache
    {
        ASSERT_TRUE(manager.loadLibrary("catalog.kli", written, 0)) << pass;
        EXPECT_EQ(written, pass == 0);
        const TestCatalog* catalog = static_cast<const TestCatalog*>(s_catalogType.getLoadedData());
        ASSERT_NE(catalog, nullptr);
        ASSERT_NE(catalog->m_part, nullptr);
        EXPECT_EQ(catalog->m_version, 2);
        EXPECT_EQ(catalog->m_part->area(), 9); // identity given back by class hash
        const tvLibraryInstance* instance = manager.findInstanceByType(&s_catalogType);
        const uint8_t* part = reinterpret_cast<const uint8_t*>(catalog->m_part);
        // Strictly greater, because the start of the block belongs to the catalog itself and the
        // part has to come after it.
        EXPECT_GT(part, static_cast<const uint8_t*>(instance->data));
        EXPECT_LT(part, static_cast<const uint8_t*>(instance->data) + instance->size);
        // Ages the source at the end of the first pass, so that the second pass finds the cache
        // strictly newer and uses it.
        setAge(folder / "catalog.kli", 100);
    }
    EXPECT_EQ(manager.m_xmlReads, 1);
}

namespace
{
const TestChunked* publishedChunks() { return static_cast<const TestChunked*>(s_chunkedType.getLoadedData()); }

// Searches by the key taken from the chunk's file name and gives null when there is none. A
// library must be loaded, as the published pointer is not checked.
const TestChunk* chunkByKey(const char* key)
{
    return static_cast<const TestChunk*>(
        tvLibKeyedVectorType::s_findText(publishedChunks()->m_chunks, s_chunkType, true, chunkName, key));
}

// The index links the m_alias fields inside the chunks, so the search finds a field and the chunk
// is reached by subtracting that field's offset. A key at address 1040 with m_alias at offset 40
// belongs to the chunk at 1000. A failed search must be caught first, as null minus the offset
// would look like a valid pointer.
const TestChunk* chunkByAlias(const char* alias)
{
    const tvLibTextKey* node = tvKeyedIndex::findText(publishedChunks()->m_aliases, alias);
    return node
               ? reinterpret_cast<const TestChunk*>(reinterpret_cast<const char*>(node) - offsetOf(&TestChunk::m_alias))
               : nullptr;
}

// False when the library is not loaded. The end is exclusive: an address equal to data plus size
// is already outside.
bool insideLibrary(const tvLibraryManagerBase& manager, const void* address)
{
    const tvLibraryInstance* instance = manager.findInstanceByType(&s_chunkedType);
    const uint8_t* data = static_cast<const uint8_t*>(instance ? instance->data : nullptr);
    const uint8_t* at = static_cast<const uint8_t*>(address);
    return data && at >= data && at < data + instance->size;
}
} // namespace

// Builds a library from three chunk files, without any chunks.kli on disk, and checks that the
// keys, the alias index and the run-time pointer hold on both paths. It then adds a fourth file to
// show that a change in the set of files is noticed.
TEST_F(tvLibraryManagerBaseTest, ChunkedLibraryIsReadFromEveryChunkFileAndIndexedOnBothPaths)
{
    writeKli("alpha.kld", R"(<chunk name="alpha" alias="first" value="1"/>)");
    writeKli("beta.kld", R"(<CHUNK name="renamed" alias="second" value="2"/>)"); // key taken from the file name
    writeKli("gamma.kld", R"(<chunk alias="third" value="3"/>)");
    FolderManager manager(folder);
    for (int pass = 0; pass < 2; ++pass) // XML (writing the cache), then the cache
    {
        ASSERT_TRUE(manager.loadChunkedLibrary("chunks.kli", &s_chunkedType, 0)) << pass;
        // One read for each chunk file in the first pass and none in the second, so the total is 3
        // both times.
        EXPECT_EQ(manager.m_xmlReads, 3) << pass;
        ASSERT_NE(publishedChunks(), nullptr);
        EXPECT_EQ(publishedChunks()->m_chunks.m_count, 3u);
        for (const char* key : {"alpha", "beta", "gamma"})
        {
            const TestChunk* chunk = chunkByKey(key);
            ASSERT_NE(chunk, nullptr) << key << pass;
            EXPECT_TRUE(insideLibrary(manager, chunk)) << key;
            // The file name wins over the name attribute: beta.kld says "renamed" but is stored as
            // "beta", and gamma.kld gets its name without having the attribute.
            EXPECT_STREQ(chunk->m_name.c_str(), key);
        }
        EXPECT_EQ(chunkByKey("renamed"), nullptr);
        EXPECT_EQ(chunkByKey("beta")->tripled(), 6); // identity given back
        // The library-wide index and the run-time pointer set by the load hook.
        EXPECT_EQ(chunkByAlias("second"), chunkByKey("beta"));
        EXPECT_EQ(chunkByAlias("third"), chunkByKey("gamma"));
        EXPECT_EQ(chunkByAlias("fourth"), nullptr);
        // m_first has to equal the first entry of the chunk vector. After a cached load that holds
        // only if both pointers were relocated by the same amount.
        EXPECT_EQ(publishedChunks()->m_first, static_cast<TestChunk* const*>(publishedChunks()->m_chunks.m_data)[0]);
        EXPECT_TRUE(insideLibrary(manager, publishedChunks()->m_first));
        EXPECT_TRUE(manager.isLibraryFile("beta.kld"));
        for (const char* name : {"chunks.kli", "alpha.kld", "beta.kld", "gamma.kld"})
            if (fs::exists(folder / name))
                setAge(folder / name, 100);
    }

    // A new chunk file makes the cache stale; reload takes the chunked path.
    writeKli("delta.kld", R"(<chunk alias="fourth" value="4"/>)");
    // Dated before the cache on purpose, so its date cannot be what makes the cache stale; the
    // extra file in the folder has to do that.
    setAge(folder / "delta.kld", 100);
    ASSERT_TRUE(manager.reload("chunks.kli"));
    // The three reads from the first pass plus four for the rebuild, as each chunk is read again
    // and not just the new one.
    EXPECT_EQ(manager.m_xmlReads, 7);
    EXPECT_EQ(publishedChunks()->m_chunks.m_count, 4u);
    EXPECT_EQ(chunkByAlias("fourth"), chunkByKey("delta"));
    // The rebuilt cache counts four chunks and is used again.
    for (const char* name : {"alpha.kld", "beta.kld", "gamma.kld", "delta.kld"})
        setAge(folder / name, 100);
    ASSERT_TRUE(manager.loadChunkedLibrary("chunks.kli", &s_chunkedType, 0));
    EXPECT_EQ(manager.m_xmlReads, 7);
    EXPECT_EQ(chunkByAlias("first"), chunkByKey("alpha"));
    EXPECT_EQ(chunkByKey("delta")->tripled(), 12);
}

// Places one faulty chunk file at a time beside a good alpha.kld. A single bad chunk refuses the
// whole library, and the one loaded before must stay published and searchable.
TEST_F(tvLibraryManagerBaseTest, BadChunksAreRefusedAndKeepThePreviousLibrary)
{
    writeKli("alpha.kld", R"(<chunk alias="a" value="1"/>)");
    FolderManager manager(folder);
    manager.m_binaryAllowed = false;
    ASSERT_TRUE(manager.loadChunkedLibrary("chunks.kli", &s_chunkedType, 0));
    const TestChunked* before = publishedChunks();

    struct Case
    {
        const char* file;
        const char* text;
    };
    const Case cases[] = {
        {"bad.kld", R"(<chunk alias="b" value="1">)"},           // malformed XML
        {"bad.kld", R"(<part alias="b" value="1"/>)"},           // another root element
        {"bad.kld", R"(<chunk alias="b" value="x"/>)"},          // a value that does not convert
        {"bad.kld", R"(<chunk alias="b" value="1" more="2"/>)"}, // an attribute no field reads
        {"bad.kld", ""},                                         // unreadable
        {".kld", R"(<chunk alias="b" value="1"/>)"},             // an empty key
        {"ALPHA.kld", R"(<chunk alias="b" value="1"/>)"},        // the key of alpha.kld once the name is lowered
    };
    for (const Case& c : cases)
    {
        writeKli(c.file, c.text);
        EXPECT_FALSE(manager.loadChunkedLibrary("chunks.kli", &s_chunkedType, 0)) << c.text;
        EXPECT_EQ(publishedChunks(), before) << c.text;
        EXPECT_EQ(chunkByKey("alpha")->m_value, 1) << c.text;
        // Removed again so that the next case fails for its own reason and not because of a file
        // left behind.
        fs::remove(folder / c.file);
    }
    // A root class without a "chunks" keyed pointer vector is no chunked library.
    EXPECT_FALSE(manager.loadChunkedLibrary("main.kli", &s_libraryType, 0));
    // Without a root type there is nothing to build, so a null type is refused rather than
    // followed.
    EXPECT_FALSE(manager.loadChunkedLibrary("chunks.kli", nullptr, 0));
}

namespace
{
// A cache as its bytes, with the tampering of the table below: offsets are
// data-block offsets, as the relocation table lists them.
struct CacheBytes
{
    // Header, name table, data block, slot entries and instance entries, one after the other.
    // Erasing bytes shifts all that follows, so the header words have to be kept in step.
    std::string m_bytes;

    // The argument is a byte position in the header. memcpy is used because the bytes of a string
    // carry no promise of alignment for a uint32_t.
    uint32_t header(uint32_t at) const
    {
        uint32_t value = 0;
        std::memcpy(&value, &m_bytes[at], sizeof(value));
        return value;
    }
    void setHeader(uint32_t at, uint32_t value) { std::memcpy(&m_bytes[at], &value, sizeof(value)); }
    // The header takes 64 bytes and its word at 32 is the size of the name table: a table of 16
    // bytes puts the data block at 80.
    uint32_t dataAt() const { return 64 + header(32); }
    uint32_t dataSize() const { return header(36); }
    // Writes all 8 bytes of a pointer field. Counts need setCount(), which writes 4, since this
    // one would also overwrite whatever follows the count.
    void setWord(uint32_t offset, uint64_t value) { std::memcpy(&m_bytes[dataAt() + offset], &value, sizeof(value)); }
    void setCount(uint32_t offset, uint32_t value) { std::memcpy(&m_bytes[dataAt() + offset], &value, sizeof(value)); }
    // Leaves the pointer slot at offset out of the relocation table, as a
    // faulty writer would: the field keeps its stored offset.
    bool dropSlot(uint32_t offset)
    {
        const uint32_t table = dataAt() + dataSize();
        // Walks just the slot entries, whose number is the word at 40; the instance entries behind
        // them are not looked at.
        for (uint32_t i = 0; i < header(40); ++i)
        {
            uint32_t listed = 0;
            std::memcpy(&listed, &m_bytes[table + 4 * i], sizeof(listed));
            if (listed != offset)
                continue;
            // The later entries move down by 4 bytes, so both the slot count and the table size
            // are lowered. Dropping the second of three slots leaves 8 bytes and a count of 2.
            // With sizes that disagree the image would be refused before its pointers are checked.
            // The search ends here because the table has just changed under the loop.
            m_bytes.erase(table + 4 * i, 4);
            setHeader(40, header(40) - 1);
            setHeader(48, header(48) - 4);
            return true;
        }
        // False means that the offset is not listed. The cases expect true, so a case that would
        // damage nothing shows up as a failure.
        return false;
    }
};

// The field must lie inside the block. The result is then the offset the cache uses for the same
// field, because the cache's data block has the layout of the loaded one.
uint32_t offsetIn(const void* block, const void* field)
{
    return static_cast<uint32_t>(static_cast<const char*>(field) - static_cast<const char*>(block));
}

// The index-th chunk of a loaded chunked library.
const TestChunk* chunkAt(const void* library, uint32_t index)
{
    // No bounds check: the index must be below the vector's count.
    return static_cast<TestChunk* const*>(static_cast<const TestChunked*>(library)->m_chunks.m_data)[index];
}
} // namespace

// Damages one pointer, count or tree link per case in the caches of four libraries, which between
// them hold texts, owned records, vectors and key trees. Each damaged image must be refused with
// BadPointer before the library is used, and the XML must then serve the load. At the end the good
// caches are put back to show that the check does not refuse sound images.
TEST_F(tvLibraryManagerBaseTest, ImagesWhosePointerFieldsLeaveTheBlockAreRefusedAndTheXmlIsLoadedInstead)
{
    writeKli("catalog.kli", R"(<TestCatalog version="2"><part size="3"/></TestCatalog>)");
    writeKli("alpha.kld", R"(<chunk alias="first" value="1"/>)");
    writeKli("beta.kld", R"(<chunk alias="second" value="2"/>)");
    writeKli("shelf.kli", R"(<TestShelf><items><item label="cup" weight="2"/><item label="jar" weight="5"/></items>)"
                          R"(<parts><part size="4"/></parts><bins><bin id="7"/><bin id="3"/></bins></TestShelf>)");
    FolderManager manager(folder);

    struct Library
    {
        const char* m_name;
        const tvTypeRegistration* m_type;
        const tvTypeRegistration* m_chunked;
    };
    const Library libraries[] = {{"main.kli", &s_libraryType, nullptr},
                                 {"catalog.kli", &s_catalogType, nullptr},
                                 {"chunks.kli", &s_chunkedType, &s_chunkedType},
                                 {"shelf.kli", &s_shelfType, nullptr}};
    // Maps a library name to its cache, for example shelf.kli to "data/binlibrary/shelf.klb".
    auto cachePath = [&manager](const Library& library)
    {
        tvFileName name(library.m_name);
        name.changeExtension(".klb");
        return manager.binaryPath(name.c_str());
    };
    // A library with a chunked type has to go through loadChunkedLibrary(), which takes the root
    // type from the caller; the others name their class in the XML root.
    auto load = [&manager](const Library& library)
    {
        bool written = false;
        return library.m_chunked ? manager.loadChunkedLibrary(library.m_name, library.m_chunked, 0)
                                 : manager.loadLibrary(library.m_name, written, 0);
    };

    // Each case damages the good cache of one library; data is that
    // library's block as the XML path loaded it (the cache's data block).
    struct Case
    {
        const char* what;
        uint32_t library;
        void (*damage)(CacheBytes& cache, const void* data);
    };
    // The number after the text picks the library: 0 for main.kli, 1 for catalog.kli, 2 for
    // chunks.kli, 3 for shelf.kli. The loaded block is used just to work out offsets and is never
    // changed. A count of 1 << 20 asks for 1,048,576 entries, far more than these small blocks can
    // hold.
    const Case cases[] = {
        {"a text's slot dropped", 0,
         [](CacheBytes& c, const void* d)
         { EXPECT_TRUE(c.dropSlot(offsetIn(d, &static_cast<const TestLibrary*>(d)->m_title.m_text))); }},
        {"a text left at an address outside the block", 0,
         [](CacheBytes& c, const void* d)
         {
             const uint32_t at = offsetIn(d, &static_cast<const TestLibrary*>(d)->m_title.m_text);
             EXPECT_TRUE(c.dropSlot(at));
             // Because its slot was dropped, the field is not relocated and would be used exactly
             // as stored. The value is all ones with the low 12 bits cleared, 0xFFFFFFFFFFFFF000.
             c.setWord(at, ~uint64_t(0) << 12); // where no user-space block lies
         }},
        {"a text without its terminator in the block", 0,
         [](CacheBytes& c, const void* d)
         {
             // The slot stays listed, so the pointer itself is valid: it names the last byte of
             // the block. That byte then becomes 'x', so the text starts inside the block but no
             // zero follows before the end. Checking just the start of a text would let this
             // through.
             c.setWord(offsetIn(d, &static_cast<const TestLibrary*>(d)->m_title.m_text), c.dataSize() - 1);
             c.m_bytes[c.dataAt() + c.dataSize() - 1] = 'x';
         }},
        {"a record pointer's slot dropped", 1,
         [](CacheBytes& c, const void* d)
         { EXPECT_TRUE(c.dropSlot(offsetIn(d, &static_cast<const TestCatalog*>(d)->m_part))); }},
        {"a pointer vector's data slot dropped", 2,
         [](CacheBytes& c, const void* d)
         { EXPECT_TRUE(c.dropSlot(offsetIn(d, &static_cast<const TestChunked*>(d)->m_chunks.m_data))); }},
        {"a pointer vector whose count runs past the block", 2,
         [](CacheBytes& c, const void* d)
         { c.setCount(offsetIn(d, &static_cast<const TestChunked*>(d)->m_chunks.m_count), 1u << 20); }},
        {"a text key's slot dropped", 2,
         [](CacheBytes& c, const void* d) { EXPECT_TRUE(c.dropSlot(offsetIn(d, &chunkAt(d, 1)->m_name.m_text))); }},
        {"a key tree link's slot dropped", 2,
         [](CacheBytes& c, const void* d)
         { EXPECT_TRUE(c.dropSlot(offsetIn(d, &chunkAt(d, 0)->m_name.m_parentAndColour))); }},
        {"a key tree link that loops", 2,
         [](CacheBytes& c, const void* d)
         {
             const TestChunked* root = static_cast<const TestChunked*>(d);
             const tvIntrusiveRBNode* top = root->m_chunks.m_index.getRoot();
             // Stores the node's own offset in its link: a top node at offset 96 gets the value
             // 96. The target lies inside the block, so a range check alone would accept it, and
             // following the link would never end.
             c.setWord(offsetIn(d, &top->m_first), offsetIn(d, top));
         }},
        {"a library-wide index header's slot dropped", 2,
         [](CacheBytes& c, const void* d)
         {
             // The cast is needed to reach the root holder through a const library. Just the
             // address of its field is taken; nothing is written.
             auto& aliases = const_cast<tvIntrusiveRBTree&>(static_cast<const TestChunked*>(d)->m_aliases);
             EXPECT_TRUE(c.dropSlot(offsetIn(d, &aliases.getRootHolder()->m_first)));
         }},
        {"a run-time pointer's slot dropped", 2,
         [](CacheBytes& c, const void* d)
         { EXPECT_TRUE(c.dropSlot(offsetIn(d, &static_cast<const TestChunked*>(d)->m_first))); }},
        {"a record vector's data slot dropped", 3,
         [](CacheBytes& c, const void* d)
         { EXPECT_TRUE(c.dropSlot(offsetIn(d, &static_cast<const TestShelf*>(d)->m_items.m_data))); }},
        {"a record vector whose count runs past the block", 3,
         [](CacheBytes& c, const void* d)
         { c.setCount(offsetIn(d, &static_cast<const TestShelf*>(d)->m_items.m_count), 1u << 20); }},
        {"an owned record's slot dropped in a pointer vector", 3,
         [](CacheBytes& c, const void* d)
         { EXPECT_TRUE(c.dropSlot(offsetIn(d, static_cast<const TestShelf*>(d)->m_parts.m_data))); }},
        {"an integer key tree's header slot dropped", 3,
         [](CacheBytes& c, const void* d)
         {
             auto& bins = const_cast<tvIntrusiveRBTree&>(static_cast<const TestShelf*>(d)->m_bins.m_index);
             EXPECT_TRUE(c.dropSlot(offsetIn(d, &bins.getRootHolder()->m_first)));
         }},
    };

    // The good caches, and where each library's objects lie in them.
    CacheBytes good[std::size(libraries)];
    for (size_t i = 0; i < std::size(libraries); ++i)
    {
        ASSERT_TRUE(load(libraries[i])) << libraries[i].m_name;
        // Taken right after the load from XML, which wrote the file. The position in good matches
        // that in libraries, which is what a case's library number relies on.
        good[i].m_bytes = readAll(cachePath(libraries[i]));
        ASSERT_FALSE(good[i].m_bytes.empty()) << libraries[i].m_name;
    }
    // From here on the loads from XML leave the cache files alone, so what lies on disk is what
    // the test put there.
    manager.m_writeBinary = false;

    std::string reports;
    Platform::plSetDebugOutputSink([](const char* text, void* user) { *static_cast<std::string*>(user) += text; },
                                   &reports);
    ASSERT_NE(Tarvel::wcoLogManager::s_create(), nullptr);
    for (const Case& c : cases)
    {
        const Library& library = libraries[c.library];
        // Fetched anew for each case, because the XML load at the end of the previous case
        // replaced the block. The sources stay the same, so the offsets still fit the saved cache.
        const tvLibraryInstance* instance = manager.findInstanceByType(library.m_type);
        ASSERT_NE(instance, nullptr) << c.what;
        CacheBytes bytes = good[c.library];
        c.damage(bytes, instance->data);
        writeAll(cachePath(library), bytes.m_bytes.data(), bytes.m_bytes.size());
        // The sources that exist are dated before the cache just written, so that the image is
        // examined and not passed over for its date. The chunk files matter for chunks.kli, which
        // itself is not on disk.
        for (const char* source : {library.m_name, "alpha.kld", "beta.kld"})
            if (fs::exists(folder / source))
                setAge(folder / source, 100);

        EXPECT_FALSE(manager.loadBinary(library.m_name, 0, library.m_chunked)) << c.what;
        EXPECT_EQ(manager.lastImageError(), tvLibImageError::BadPointer) << c.what;
        const int reads = manager.m_xmlReads;
        ASSERT_TRUE(load(library)) << c.what;
        // More reads, not exactly one more, since the chunked library reads alpha.kld and
        // beta.kld.
        EXPECT_GT(manager.m_xmlReads, reads) << c.what;
    }
    Tarvel::wcoLogManager::s_destroy();
    Platform::plSetDebugOutputSink(nullptr, nullptr);
    EXPECT_NE(reports.find("Data library shelf.kli: image refused (bad pointer)"), std::string::npos) << reports;

    // The libraries loaded from XML work, and so do the good caches.
    for (size_t i = 0; i < std::size(libraries); ++i)
    {
        // Written after the sources were aged in the loop above, so these caches are strictly
        // newer and each load must leave the read counter unchanged.
        writeAll(cachePath(libraries[i]), good[i].m_bytes.data(), good[i].m_bytes.size());
        const int reads = manager.m_xmlReads;
        ASSERT_TRUE(load(libraries[i])) << libraries[i].m_name;
        EXPECT_EQ(manager.m_xmlReads, reads) << libraries[i].m_name;
    }
    EXPECT_EQ(published()->doubled(), 10);
    EXPECT_EQ(static_cast<const TestCatalog*>(s_catalogType.getLoadedData())->m_part->area(), 9);
    EXPECT_EQ(chunkByAlias("second"), chunkByKey("beta"));
    const TestShelf* shelf = static_cast<const TestShelf*>(s_shelfType.getLoadedData());
    ASSERT_EQ(shelf->m_items.m_count, 2u);
    // The second item in file order, which shows that the record vector keeps the order of the XML
    // and that its texts were relocated.
    EXPECT_STREQ(static_cast<const TestItem*>(shelf->m_items.m_data)[1].m_label.c_str(), "jar");
    // The part was written with size 4, so area() gives 16, and calling it shows that a record
    // owned through a pointer vector has its class identity back.
    EXPECT_EQ(static_cast<const TestPart*>(shelf->m_parts.m_data[0])->area(), 16);
    // Looks up id 3, the second bin in the file, through the integer key tree and not by position,
    // so the tree's links must have survived the cache.
    const auto* bin =
        static_cast<const TestBin*>(tvLibKeyedVectorType::s_findInteger(shelf->m_bins, s_binType, false, binNode, 3));
    ASSERT_NE(bin, nullptr);
    EXPECT_EQ(bin->m_id, 3);
}
