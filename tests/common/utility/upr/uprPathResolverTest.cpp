// uprPathResolverTest.cpp
#include "common/utility/uio/uioFileReader.h"
#include "common/utility/uio/uioUtilityFileIO.h"
#include "common/utility/upr/uprDirectory.h"
#include "common/utility/upr/uprPackArchive.h"
#include "common/utility/upr/uprPathResolver.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "tests/common/utility/uprPackWriter.h"
#include "tests/common/utility/uprTestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Tarvel;

namespace
{
// An entry that knows a fixed set of names and reports which entry
// answered through the size attribute.
class uprFakeEntry : public uprPathEntry
{
public:
    // The names keep the order given here, which is also the order in which the fake lists them.
    uprFakeEntry(uint32_t priority, uint64_t id, std::vector<std::string> names)
        : uprPathEntry(c_kindArchive, priority, nullptr, "<fake>"), m_id(id), m_names(std::move(names))
    {
    }

    bool refresh() override
    {
        // The call is counted before the result is given, so a fake told to fail still shows that
        // it was reached.
        ++m_refreshCount;
        return m_refreshResult;
    }
    bool hasFile(CommonCore::tvFileNameRef name) const override
    {
        if (m_blockLookups)
        {
            std::unique_lock<std::mutex> guard(m_mutex);
            ++m_inside;
            // Wakes waitForInside, which waits on the same condition variable for the new count.
            m_changed.notify_all();
            // Waiting gives up the mutex, so further lookups can enter and be counted. The
            // condition is tested again after each wake-up, because a lookup that arrives notifies
            // the ones already waiting here.
            m_changed.wait(guard, [this] { return !m_blockLookups; });
            --m_inside;
        }
        for (const std::string& known : m_names)
        {
            if (name.c_str() != nullptr && known == name.c_str())
                return true;
        }
        return false;
    }
    void listFiles(const char* suffix, CommonCore::tvVector<const char*>& names) const override
    {
        listFilesByPrefix(nullptr, suffix, names);
    }
    void listFilesByPrefix(const char* prefix, const char* suffix,
                           CommonCore::tvVector<const char*>& names) const override
    {
        for (const std::string& known : m_names)
        {
            // Searching backwards from position 0 can match at the start alone, so this is a test
            // for a prefix. The length has to be compared before the suffix is: for a name of 3
            // letters and ".pgz" the subtraction 3 - 4 would wrap round, and compare would throw.
            // The pointers handed out point into m_names and live as long as the fake does.
            if ((prefix == nullptr || known.rfind(prefix, 0) == 0) &&
                (suffix == nullptr ||
                 (known.size() >= std::strlen(suffix) &&
                  known.compare(known.size() - std::strlen(suffix), std::string::npos, suffix) == 0)))
                names.push_back(known.c_str());
        }
    }
    bool getFileAttributes(CommonCore::tvFileNameRef name, uprFileAttributes* attributes, bool) const override
    {
        if (!hasFile(name))
            return false;
        // The id travels in the size field, where answeringId picks it up. The other fields are
        // left as they were.
        attributes->size = m_id;
        return true;
    }
    uioFileReader* openStream(CommonCore::tvFileNameRef name) const override
    {
        // A reader that never opened: the resolver must pass it over.
        return hasFile(name) ? new uioFileReader(nullptr, UIO_PRIORITY_NORMAL, name.c_str(), "", true, 64, false)
                             : nullptr;
    }
    uioFileOperation* openFileAsync(const uioOperationOptions*, CommonCore::tvFileNameRef,
                                    CommonCore::tvString*) const override
    {
        // Null, like the false from openFile below, says that this entry opened nothing, even for
        // a name it knows. A walk through the entries then has to move on to the next one.
        return nullptr;
    }
    bool openFile(const uioOperationOptions*, CommonCore::tvFileNameRef, uioFile**,
                  CommonCore::tvString*) const override
    {
        return false;
    }

    // Call this before the readers start. A lookup tests the flag once on entry, so one that is
    // already past the test is not held back.
    void blockLookups()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_blockLookups = true;
    }
    void releaseLookups()
    {
        {
            // The flag changes under the mutex the waiting lookups use, so none of them can test
            // the old value and then miss the wake-up that follows.
            std::lock_guard<std::mutex> guard(m_mutex);
            m_blockLookups = false;
        }
        m_changed.notify_all();
    }
    // Waits until count lookups are inside hasFile (false after 10 s).
    bool waitForInside(int count)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        // The count has to match exactly; more lookups than expected do not satisfy the wait.
        return m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return m_inside == count; });
    }
    int inside()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_inside;
    }

    uint64_t m_id;
    std::vector<std::string> m_names;
    int m_refreshCount = 0;
    bool m_refreshResult = true;

private:
    // The lock, the condition variable and the counter are mutable because hasFile is const and
    // still has to count and wait.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable int m_inside = 0;
    bool m_blockLookups = false;
};

// Tells which fake answered by returning its id. 0 stands for nobody, so the fakes are numbered
// from 1.
uint64_t answeringId(const char* name)
{
    uprFileAttributes attributes;
    return uprPathResolver::getFileAttributes(name, &attributes, true) ? attributes.size : 0;
}

std::vector<std::string> listAll(const char* suffix)
{
    // The first call passes no array and learns how many names there are, the second fills an
    // array of that size. The names are then copied into strings, so the result does not depend on
    // the entries staying mounted.
    uint32_t count = 0;
    uprPathResolver::listFiles(suffix, nullptr, &count);
    std::vector<const char*> names(count);
    uprPathResolver::listFiles(suffix, names.data(), &count);
    return std::vector<std::string>(names.begin(), names.end());
}

class uprPathResolverTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(uprPathResolver::initialize(), PSSG::PE_RESULT_NO_ERROR); }
    void TearDown() override
    {
        // The resolver is shared by the whole process, so each test starts and ends it.
        // Terminating comes first because it deletes the mounted entries, and the memory check is
        // about what is left after that.
        uprPathResolver::terminate();
        EXPECT_EQ(uprPathResolver::checkFileInfoMemory(true), PSSG::PE_RESULT_NO_ERROR);
    }

    // The fixture's members are destroyed after TearDown has run, so the entries that use this
    // folder's file system are gone before the folder is.
    uprTestFolder m_folder;
};
} // namespace

TEST_F(uprPathResolverTest, MountOrderDecidesWhoAnswers)
{
    // The entries are made with new because the resolver owns them once they are added:
    // removeEntry and terminate delete them.
    auto* low = new uprFakeEntry(10, 1, {"a.pgz", "low.pgz"});
    auto* sameLater = new uprFakeEntry(10, 2, {"a.pgz"});
    auto* high = new uprFakeEntry(20, 3, {"high.pgz"});
    uprPathResolver::addEntry(low);
    uprPathResolver::addEntry(sameLater);
    uprPathResolver::addEntry(high);
    EXPECT_TRUE(low->isLinked());

    // Among equal priorities the newest answers first.
    EXPECT_EQ(answeringId("a.pgz"), 2u);
    EXPECT_EQ(answeringId("low.pgz"), 1u);
    EXPECT_EQ(answeringId("high.pgz"), 3u);
    EXPECT_FALSE(uprPathResolver::fileExists("none.pgz"));

    // A disabled entry is skipped by lookups but refreshed.
    sameLater->setEnabled(false);
    // With the newer entry switched off, the lookup falls through to the older one of equal
    // priority.
    EXPECT_EQ(answeringId("a.pgz"), 1u);
    EXPECT_EQ(uprPathResolver::refresh(), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(sameLater->m_refreshCount, 1);

    // Removal deletes the entry; an entry that is not mounted is left alone.
    uprPathResolver::removeEntry(low);
    EXPECT_FALSE(uprPathResolver::fileExists("low.pgz"));
    // This entry lives on the stack, so deleting it would be an error. removeEntry has to find an
    // entry among the mounted ones before it deletes it.
    uprFakeEntry outside(5, 9, {"x.pgz"});
    uprPathResolver::removeEntry(&outside);
    EXPECT_FALSE(outside.isLinked());
}

TEST_F(uprPathResolverTest, RefreshResults)
{
    auto* failing = new uprFakeEntry(10, 1, {});
    auto* fine = new uprFakeEntry(5, 2, {});
    // The failing entry has priority 10 and comes before the one with 5, so a refresh that stopped
    // at the first failure would leave the second count at 0.
    failing->m_refreshResult = false;
    uprPathResolver::addEntry(failing);
    uprPathResolver::addEntry(fine);
    // Every entry is refreshed, even after a failure.
    EXPECT_EQ(uprPathResolver::refresh(), PSSG::PE_RESULT_UNKNOWN_ERROR);
    EXPECT_EQ(fine->m_refreshCount, 1);

    // While a level loads nothing is touched.
    {
        // The loading state lasts as long as this object, so the block around it limits the
        // refusal to the two calls inside. The counts checked afterwards are still 1.
        wgaLevelLoadingScope loading;
        EXPECT_EQ(uprPathResolver::refresh(), PSSG::PE_RESULT_UNKNOWN_ERROR);
        EXPECT_EQ(uprPathResolver::refreshOneFile("a.pgz", "data"), PSSG::PE_RESULT_UNKNOWN_ERROR);
    }
    EXPECT_EQ(failing->m_refreshCount, 1);
    EXPECT_EQ(fine->m_refreshCount, 1);
}

TEST_F(uprPathResolverTest, ListingsShowEachNameOnce)
{
    auto* first = new uprFakeEntry(20, 1, {"b.pgz", "a.pgz", "x.txt"});
    auto* second = new uprFakeEntry(10, 2, {"a.pgz", "c.pgz"});
    auto* disabled = new uprFakeEntry(5, 3, {"d.pgz"});
    disabled->setEnabled(false);
    uprPathResolver::addEntry(first);
    uprPathResolver::addEntry(second);
    uprPathResolver::addEntry(disabled);

    // Entries are walked from high priority to low and each keeps its own order. The first gives b
    // and a, the second adds c because a is already there, and the disabled one gives nothing.
    EXPECT_EQ(listAll(".pgz"), (std::vector<std::string>{"b.pgz", "a.pgz", "c.pgz"}));
    // The pointer of a duplicate is the first entry's.
    const char* names[3] = {};
    uint32_t count = 3;
    uprPathResolver::listFiles(".pgz", names, &count);
    EXPECT_EQ(names[1], first->m_names[1].c_str());

    // One slot too small: nothing copied, count unchanged.
    const char* small[2] = {"untouched", "untouched"};
    // The count works both ways: it brings in the number of slots and takes out the number of
    // names. Three names do not fit into two slots, so neither the array nor the count is changed.
    count = 2;
    uprPathResolver::listFiles(".pgz", small, &count);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(small[0], "untouched");
    // Without an array the incoming count is ignored and the number needed comes back, here 3.
    uprPathResolver::listFiles(".pgz", nullptr, &count);
    EXPECT_EQ(count, 3u);

    count = 0;
    uprPathResolver::listFilesByPrefix("c", ".pgz", nullptr, &count);
    EXPECT_EQ(count, 1u);
    uprPathResolver::listFilesByPrefix(nullptr, nullptr, nullptr, &count);
    // With no filter the names are b.pgz, a.pgz, x.txt and c.pgz. The second a.pgz and the
    // disabled d.pgz are left out.
    EXPECT_EQ(count, 4u);
}

// openFile answers true only when the file was opened.
TEST_F(uprPathResolverTest, OpenFileTellsTheTruth)
{
    m_folder.write("data/a.pgz", "A");
    m_folder.write("data/gone.pgz", "G");
    auto* directory = new uprDirectory(3000, m_folder.fileSystem(), "<data folders>");
    ASSERT_EQ(directory->addRoot("data"), PSSG::PE_RESULT_NO_ERROR);
    uprPathResolver::addEntry(directory);
    // The file goes after the scan, so the directory still has a record of it. Having a record is
    // then not enough for openFile to answer true.
    std::filesystem::remove(m_folder.path("data/gone.pgz"));

    uioFile* file = nullptr;
    CommonCore::tvString location;
    EXPECT_TRUE(uprPathResolver::openFile(nullptr, "a.pgz", &file, &location));
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(location.c_str(), "data/");
    uioUtilityFileIO::closeFile(nullptr, file);

    // The pointer starts with a value that is not null, so the check below proves that a failed
    // open sets it to null and does not just leave it alone.
    file = reinterpret_cast<uioFile*>(1);
    EXPECT_FALSE(uprPathResolver::openFile(nullptr, "gone.pgz", &file, nullptr));
    EXPECT_EQ(file, nullptr);
    file = reinterpret_cast<uioFile*>(1);
    EXPECT_FALSE(uprPathResolver::openFile(nullptr, "none.pgz", &file, nullptr));
    EXPECT_EQ(file, nullptr);

    const uprFileInfo* info = uprPathResolver::getFileInfo("a.pgz");
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->folder, "data/");
}

TEST_F(uprPathResolverTest, StreamsAndArchivesThroughTheResolver)
{
    m_folder.write("data/a.pgz", "LOOSE");
    uprPackWriter::write(m_folder.path(""), "pack", uprPackWriter::build({{"a.pgz", "PACKED"}, {"p.pgz", "P"}}));
    auto* directory = new uprDirectory(3000, m_folder.fileSystem(), "<data folders>");
    ASSERT_EQ(directory->addRoot("data"), PSSG::PE_RESULT_NO_ERROR);
    auto* pack = new uprPackArchive(10, m_folder.fileSystem(), "<pack.kpk>");
    ASSERT_EQ(pack->open("pack.kpk", ".", false), PSSG::PE_RESULT_NO_ERROR);
    // The fake's readers never open: the walk must go on past it.
    auto* fake = new uprFakeEntry(5000, 1, {"a.pgz", "p.pgz"});
    // The entries are added from the lowest priority to the highest, so the fake with 5000 is
    // asked first, then the directory with 3000, then the pack with 10.
    uprPathResolver::addEntry(pack);
    uprPathResolver::addEntry(directory);
    uprPathResolver::addEntry(fake);

    for (const char* name : {"a.pgz", "p.pgz"})
    {
        SCOPED_TRACE(name);
        uioFileReader* reader = uprPathResolver::openStream(name);
        ASSERT_NE(reader, nullptr);
        char buffer[16] = {};
        const uint64_t count = reader->read(buffer, sizeof(buffer));
        // The directory answers for a.pgz and hides the packed one, while p.pgz is found in the
        // pack alone once the fake has been passed over.
        EXPECT_EQ(std::string(buffer, size_t(count)), std::strcmp(name, "a.pgz") == 0 ? "LOOSE" : "P");
        reader->close();
        delete reader;
    }
    EXPECT_EQ(uprPathResolver::openStream("missing.pgz"), nullptr);
    EXPECT_EQ(uprPathResolver::getFileInfo("p.pgz"), nullptr); // archives have no records

    CommonCore::tvString location;
    // The fake knows p.pgz but returns no operation, so the walk has to continue to the pack, as
    // the location "<archive>" confirms.
    uioFileOperation* operation = uprPathResolver::openFileAsync(nullptr, "p.pgz", &location);
    ASSERT_NE(operation, nullptr);
    operation->wait();
    EXPECT_STREQ(location.c_str(), "<archive>");
    ASSERT_NE(operation->m_openedFile, nullptr);
    // "PACKED" fills bytes 0 to 5 of the pack, so offset 6 is the first byte of p.pgz.
    EXPECT_STREQ(uprPathResolver::findNameByOffset(pack->getArchiveFile(), 6), "p.pgz");
    uioUtilityFileIO::closeFile(nullptr, operation->m_openedFile);
    operation->release();
}

// Names handed out survive a refresh or removal on another thread while a
// hold is kept; ASan reports any read of freed memory.
TEST_F(uprPathResolverTest, NameHoldsKeepNamesAliveAcrossRefresh)
{
    m_folder.write("data/level_one.pgz", "1");
    m_folder.write("data/level_two.pgz", "2");
    uprPackWriter::write(m_folder.path(""), "pack", uprPackWriter::build({{"packed.pgz", "P"}}));
    auto* directory = new uprDirectory(3000, m_folder.fileSystem(), "<data folders>");
    ASSERT_EQ(directory->addRoot("data"), PSSG::PE_RESULT_NO_ERROR);
    auto* pack = new uprPackArchive(10, m_folder.fileSystem(), "<pack.kpk>");
    ASSERT_EQ(pack->open("pack.kpk", ".", false), PSSG::PE_RESULT_NO_ERROR);
    uprPathResolver::addEntry(directory);
    uprPathResolver::addEntry(pack);

    {
        // The hold is taken before any name is fetched and has to outlast the last use of the
        // pointers, which is why the checks on them stay inside this block.
        uprPathResolver::uprNameHold hold;
        const uprFileInfo* info = uprPathResolver::getFileInfo("level_one.pgz");
        ASSERT_NE(info, nullptr);
        const char* names[3] = {};
        uint32_t count = 3;
        uprPathResolver::listFiles(".pgz", names, &count);
        ASSERT_EQ(count, 3u);

        // With the file gone, the refresh on the other thread drops its record, and the removal
        // deletes the pack that owns the name packed.pgz. Pointers into both have already been
        // handed out.
        std::filesystem::remove(m_folder.path("data/level_one.pgz"));
        std::thread other(
            [pack]
            {
                EXPECT_EQ(uprPathResolver::refresh(), PSSG::PE_RESULT_NO_ERROR);
                uprPathResolver::removeEntry(pack);
            });
        // The other thread has to finish while this one still has its hold. If refresh or
        // removeEntry waited for holds to end, this join would never return.
        other.join();
        // A hold keeps old memory readable but does not freeze the answers: new lookups already
        // see the state after the refresh and the removal.
        EXPECT_FALSE(uprPathResolver::fileExists("level_one.pgz"));
        EXPECT_FALSE(uprPathResolver::fileExists("packed.pgz"));

        std::set<std::string> kept(names, names + count);
        EXPECT_EQ(kept, (std::set<std::string>{"level_one.pgz", "level_two.pgz", "packed.pgz"}));
        EXPECT_STREQ(info->name.c_str(), "level_one.pgz");
        EXPECT_STREQ(info->folder, "data/");
    }
    EXPECT_TRUE(uprPathResolver::fileExists("level_two.pgz"));
}

// Only 32 reader bits exist: a 33rd reader waits for one instead of
// reading without a bit.
TEST_F(uprPathResolverTest, ThirtyThirdReaderWaitsForABit)
{
    auto* entry = new uprFakeEntry(10, 1, {"a.pgz"});
    uprPathResolver::addEntry(entry);
    entry->blockLookups();
    std::atomic<int> found{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 33; ++i)
        readers.emplace_back([&found] { found += uprPathResolver::fileExists("a.pgz") ? 1 : 0; });
    // Each blocked lookup keeps its reader bit while it waits in the fake, so 32 of them use up
    // the bits and the last thread has to wait outside.
    ASSERT_TRUE(entry->waitForInside(32));
    // Gives the remaining thread time to reach hasFile if nothing held it back. Without the pause
    // the check below could pass simply because that thread was slow to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(entry->inside(), 32);
    entry->releaseLookups();
    for (std::thread& reader : readers)
        reader.join();
    // The waiting reader must get its turn once bits are free, and it must find the name too: 32
    // would mean that it had given up.
    EXPECT_EQ(found.load(), 33);
}

TEST_F(uprPathResolverTest, TerminateDeletesEveryEntry)
{
    m_folder.write("data/a.pgz", "A");
    auto* directory = new uprDirectory(3000, m_folder.fileSystem(), "<data folders>");
    ASSERT_EQ(directory->addRoot("data"), PSSG::PE_RESULT_NO_ERROR);
    uprPathResolver::addEntry(directory);
    uprPathResolver::addEntry(new uprFakeEntry(10, 1, {"b.pgz"}));
    EXPECT_TRUE(uprPathResolver::fileExists("a.pgz"));
    // TearDown calls terminate again after this, so a second call has to do no harm. Lookups made
    // in between find nothing, but they have to be allowed.
    EXPECT_EQ(uprPathResolver::terminate(), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_FALSE(uprPathResolver::isInitialized());
    EXPECT_FALSE(uprPathResolver::fileExists("a.pgz"));
    EXPECT_FALSE(uprPathResolver::fileExists("b.pgz"));
}
