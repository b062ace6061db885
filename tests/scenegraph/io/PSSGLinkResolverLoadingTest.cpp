// Loading databases that links name: search folders, loads on the resolving
// thread, the loading threads and shut-down. Fixture databases are written
// with the binary writer into a scratch folder that the path resolver
// serves through the "lnktest:" stream opener.
#include "scenegraph/core/PSSGLinkResolver.h"

#include "common/utility/uio/uioFileReader.h"
#include "common/utility/upr/uprDirectory.h"
#include "common/utility/upr/uprPathResolver.h"
#include "scenegraph/io/PSSGBufferedStream.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"
#include "tests/common/utility/uprTestFolder.h"
#include "tests/scenegraph/PSSGLinkTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace PSSG;
using namespace LinkTest;
using Tarvel::uprDirectory;
using Tarvel::uprPathResolver;
using Tarvel::uprTestFolder;

namespace
{
// ---- Stream openers -------------------------------------------------------------------

// "lnktest:": finds the file by its bare name through the path resolver (as
// the engine's own mount does) and serves it from memory.
PStream* openThroughPathResolver(const char* fileName, const char* location, bool, int32_t, void*)
{
    Tarvel::uioFileReader* reader = uprPathResolver::openStream(fileName);
    if (reader == nullptr)
        return nullptr;
    const uint64_t size = reader->size();
    void* bytes = PMalloc(static_cast<size_t>(size) + 1);
    const uint64_t read = bytes != nullptr ? reader->read(bytes, size) : 0;
    reader->close();
    delete reader;
    if (bytes == nullptr || read != size)
    {
        PFree(bytes);
        return nullptr;
    }
    return new PMemoryStream("unnamedStream", location, bytes, size, true, PSTREAM_INPUT);
}

// "lnkrec:": records where a file was looked for and finds nothing.
std::mutex s_recordLock;
std::vector<std::pair<std::string, std::string>> s_looked;

PStream* recordLookup(const char* fileName, const char* location, bool, int32_t, void*)
{
    std::lock_guard<std::mutex> lock(s_recordLock);
    s_looked.emplace_back(fileName, location);
    return nullptr;
}

PResourceType s_pathResolverType("lnktest:", &openThroughPathResolver, nullptr, nullptr);
PResourceType s_recordingType("lnkrec:", &recordLookup, nullptr, nullptr);

class PSSGLinkResolverLoadingTest : public LinkFixture
{
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        s_pathResolverType.registerType();
        s_recordingType.registerType();
        s_looked.clear();
        ASSERT_EQ(PE_RESULT_NO_ERROR, uprPathResolver::initialize());
    }
    void TearDown() override
    {
        LinkFixture::TearDown();
        uprPathResolver::terminate();
        s_pathResolverType.unregisterType();
        s_recordingType.unregisterType();
    }

    // Writes database into the scratch folder under its own name.
    void writeDatabase(PDatabase* database)
    {
        PMemoryStream out(0, PSTREAM_OUTPUT);
        ASSERT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(database, &out, true, nullptr, nullptr, -1));
        std::string bytes(static_cast<const char*>(out.getBuffer()), static_cast<size_t>(out.getSize()));
        m_folder.write(std::string("data/") + database->getName(), bytes);
    }

    // Makes the scratch folder visible to the path resolver (after every
    // file is written) and searches "lnktest:" first.
    void mountFolder()
    {
        auto* directory = new uprDirectory(3000, m_folder.fileSystem(), "<link test data>");
        ASSERT_EQ(PE_RESULT_NO_ERROR, directory->addRoot("data"));
        uprPathResolver::addEntry(directory);
        ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::addSearchFolder("lnktest:", true));
    }

    // Unloads the in-memory originals once their files are written.
    void unloadAll()
    {
        for (uint32_t id : m_databases)
        {
            // Links between the originals go first, so that they unload.
            if (PDatabase* database = PLinkResolver::findDatabase(id))
                releaseFileHolderLinks(database);
        }
        for (uint32_t id : m_databases)
            EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::unload(id));
        m_databases.clear();
        Target::s_fixups = 0;
    }

    static void link(FileHolder* holder, Target* target)
    {
        PLinkProxy<Target> proxy = holder->targetProxy();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::makeLink(proxy, holder, target));
    }

    // Waits, while loading threads run, until done() holds or a link failed.
    // Bounded, so that a fault fails the test instead of hanging it.
    template <typename Done>
    static bool waitFor(Done done)
    {
        for (int32_t i = 0; i < 30000; ++i)
        {
            if (done())
                return true;
            PSSGOS::sleep(1);
        }
        return false;
    }

    uprTestFolder m_folder;
};

// ---- Search folders ---------------------------------------------------------------------

TEST_F(PSSGLinkResolverLoadingTest, FilesAreSoughtInTheSearchFoldersInOrder)
{
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::addSearchFolder("lnkrec:", true));
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::addSearchFolder("lnkrec:first", true));
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::addSearchFolder("lnkrec:last", false));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, PLinkResolver::addSearchFolder(nullptr, true));
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    const uint32_t id = PLinkResolver::createDatabase("requester.pssg", "lnkrec:src", &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    m_databases.push_back(id);
    PDatabase* requester = PLinkResolver::findDatabase(id);

    const struct
    {
        const char* name;
        PDatabase* requester;
        std::vector<std::pair<std::string, std::string>> looked;
    } cases[] = {
        {"x.pssg",
         requester,
         {{"x.pssg", "lnkrec:"}, {"x.pssg", "lnkrec:first"}, {"x.pssg", "lnkrec:src"}, {"x.pssg", "lnkrec:last"}}},
        // The name's folder joins each search folder ('\' unless it ends in ':').
        {"sub\\deep/x.pssg",
         nullptr,
         {{"x.pssg", "lnkrec:sub/deep"}, {"x.pssg", "lnkrec:first\\sub/deep"}, {"x.pssg", "lnkrec:last\\sub/deep"}}},
        // A full path is tried where it points, and nowhere else.
        {"lnkrec:abs\\y.pssg", requester, {{"y.pssg", "lnkrec:abs"}}},
        {"lnkrec:y.pssg", requester, {}},
        {"sub/", requester, {}},
    };
    for (const auto& c : cases)
    {
        s_looked.clear();
        EXPECT_EQ(nullptr, PLinkResolver::openDatabaseFile(c.name, 1, c.requester)) << c.name;
        EXPECT_EQ(c.looked, s_looked) << c.name;
    }

    // A link naming a database that no folder has: 10 from the lookup, and
    // the link fails with 19 without anything registered.
    Holder* holder = make<Holder>(requester, "holder");
    uint32_t found = 7;
    EXPECT_EQ(PE_RESULT_FILE_DOES_NOT_EXIST, PLinkResolver::getDatabase(&found, "nowhere.pssg", requester, true));
    EXPECT_EQ(0u, found);
    PLinkProxy<Target> proxy = holder->targetProxy();
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, PLinkResolver::resolveLinkRequest(holder, "nowhere.pssg#a", proxy, false));
    EXPECT_EQ(0u, PLinkResolver::findDatabaseIdByName("nowhere.pssg"));

    // Texts that climb out of the search folders are refused before any
    // folder is searched.
    s_looked.clear();
    const char* const refused[] = {"C:/games/x.pssg#a",
                                   "/etc/x.pssg#a",
                                   "\\\\server\\x.pssg#a",
                                   "../up.pssg#a",
                                   "sub/../../x.pssg#a",
                                   "sub\\..\\x.pssg",
                                   ".."};
    for (const char* text : refused)
    {
        EXPECT_EQ(PE_RESULT_INVALID_LINK, PLinkResolver::requestLink(holder, text, proxy)) << text;
        EXPECT_EQ(PE_RESULT_INVALID_LINK, PLinkResolver::resolveLinkRequest(holder, text, proxy, false)) << text;
        uint32_t none = 1;
        EXPECT_EQ(PE_RESULT_INVALID_LINK, PLinkResolver::getDatabase(&none, text, requester, true)) << text;
        EXPECT_EQ(0u, none);
    }
    EXPECT_TRUE(s_looked.empty());
    EXPECT_EQ(0, useCount(requester));
    const char* const accepted[] = {"sub/dir/x.pssg#a", "sub\\x..y.pssg#a", "./x.pssg#a:b", "#a:b"};
    for (const char* text : accepted)
        EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::checkLinkText(text)) << text;

    // Source paths are shared texts.
    const char* shared = PLinkResolver::internFolder("lnkrec:pool");
    ASSERT_NE(nullptr, shared);
    std::string copy = "lnkrec:pool";
    EXPECT_EQ(shared, PLinkResolver::internFolder(copy.c_str()));
    EXPECT_NE(shared, PLinkResolver::internFolder("lnkrec:other"));
    EXPECT_EQ(nullptr, PLinkResolver::internFolder(nullptr));
}

// ---- Loading ------------------------------------------------------------------------------

// A -> B -> C across files, plus a link inside A: loading A by name brings in
// B and C on the loading threads, links everything and fixes up every
// database exactly once, when all it links into is linked.
TEST_F(PSSGLinkResolverLoadingTest, LinkedDatabasesLoadByNameOnLoadingThreads)
{
    {
        PDatabase* a = makeDatabase("treeA.pssg");
        PDatabase* b = makeDatabase("treeB.pssg");
        PDatabase* c = makeDatabase("treeC.pssg");
        FileHolder* toB = make<FileHolder>(a, "toB");
        FileHolder* local = make<FileHolder>(a, "local");
        FileHolder* toC = make<FileHolder>(b, "toC");
        FileHolder* whole = make<FileHolder>(b, "whole");
        Target* leaf = make<Target>(c, "leaf");
        Target* object = make<Target>(c, "object");
        link(toB, toC);
        link(local, toB);
        link(toC, leaf);
        link(whole, object);
        for (PDatabase* database : {a, b, c})
            writeDatabase(database);
        unloadAll();
    }
    mountFolder();
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::startLoadingThreads(4));
    EXPECT_EQ(PE_RESULT_UNKNOWN_ERROR, PLinkResolver::startLoadingThreads(1)) << "threads already run";
    EXPECT_EQ(4, PLinkResolver::getLoadingThreadCount());

    uint32_t idA = 0;
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::getDatabase(&idA, "treeA.pssg", nullptr, true));
    PDatabase* a = PLinkResolver::findDatabase(idA);
    ASSERT_NE(nullptr, a);
    EXPECT_TRUE(a->isLoaded());
    EXPECT_FALSE(a->isPinned());
    EXPECT_STREQ("lnktest:", a->getSourcePath());
    uint32_t again = 0;
    EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::getDatabase(&again, "some/folder/treeA.pssg#x", nullptr, false));
    EXPECT_EQ(idA, again);

    // Six objects, each fixed up once.
    ASSERT_TRUE(waitFor([] { return Target::s_fixups.load() == 6 || PLinkResolver::countFailedLinks() != 0; }))
        << Target::s_fixups.load() << " fix-ups; pending in A: " << PLinkResolver::countPendingLinks(idA)
        << "; use count of A: " << useCount(a)
        << "; B registered: " << PLinkResolver::findDatabaseIdByName("treeB.pssg")
        << "; C registered: " << PLinkResolver::findDatabaseIdByName("treeC.pssg");
    EXPECT_EQ(0u, PLinkResolver::countFailedLinks());
    PLinkResolver::waitForLoadingThreads();
    EXPECT_EQ(0, PLinkResolver::getLoadingThreadCount());
    EXPECT_EQ(6, Target::s_fixups.load());

    PDatabase* b = PLinkResolver::findDatabase(PLinkResolver::findDatabaseIdByName("treeB.pssg"));
    PDatabase* c = PLinkResolver::findDatabase(PLinkResolver::findDatabaseIdByName("treeC.pssg"));
    ASSERT_NE(nullptr, b);
    ASSERT_NE(nullptr, c);
    EXPECT_TRUE(PLinkResolver::isFullyLinked(a));
    auto* toB = static_cast<FileHolder*>(a->link("toB"));
    auto* local = static_cast<FileHolder*>(a->link("local"));
    auto* toC = static_cast<FileHolder*>(b->link("toC"));
    auto* whole = static_cast<FileHolder*>(b->link("whole"));
    ASSERT_TRUE(toB != nullptr && local != nullptr && toC != nullptr && whole != nullptr);
    EXPECT_EQ(toC, toB->m_target);
    EXPECT_EQ(toB, local->m_target);
    EXPECT_EQ(c->link("leaf"), toC->m_target);
    EXPECT_EQ(c->link("object"), whole->m_target);
    EXPECT_EQ(1, b->getLinkCount());
    EXPECT_EQ(2, c->getLinkCount());

    // Stopped threads start again; no count starts nothing, and counts above
    // the limit are cut to it.
    EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::startLoadingThreads(0));
    EXPECT_EQ(0, PLinkResolver::getLoadingThreadCount());
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::startLoadingThreads(20));
    EXPECT_EQ(PLinkResolver::c_maxLoadingThreads, PLinkResolver::getLoadingThreadCount());
    // Shut-down (TearDown) joins them and unloads the loaded databases.
}

// A file that cannot be read fails every link into it and leaves nothing
// behind; the source database gets its uses back, and a later link tries
// the file again.
TEST_F(PSSGLinkResolverLoadingTest, AFailedLoadFailsItsLinksAndLeavesNothing)
{
    m_folder.write("data/short.pssg", "PSSG\x01");
    m_folder.write("data/junk.pssg", "<?xml version=\"1.0\"?><NOTHING/>");
    mountFolder();
    PDatabase* a = makeDatabase("failing.pssg");
    const char* const texts[] = {"short.pssg#x", "short.pssg#y", "junk.pssg#x", "missing.pssg#x"};
    std::vector<Holder*> holders;
    for (const char* text : texts)
    {
        holders.push_back(make<Holder>(a, text));
        PLinkProxy<Target> proxy = holders.back()->targetProxy();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::requestLink(holders.back(), text, proxy));
    }
    EXPECT_EQ(4, useCount(a));
    EXPECT_EQ(4, drainQueue());
    EXPECT_EQ(0, useCount(a));
    EXPECT_EQ(4u, PLinkResolver::countFailedLinks());
    for (const char* name : {"short.pssg", "junk.pssg", "missing.pssg"})
        EXPECT_EQ(0u, PLinkResolver::findDatabaseIdByName(name)) << name;
    for (Holder* holder : holders)
        EXPECT_EQ(nullptr, holder->m_target);
}

// A stream whose first look waits until the test lets it go, so that other
// threads meet its database registered but not yet loaded.
class HeldStream : public PMemoryStream
{
public:
    HeldStream(const char* location, void* bytes, uint64_t size)
        : PMemoryStream("unnamedStream", location, bytes, size, true, PSTREAM_INPUT)
    {
    }
    PResult peek(void* buffer, uint64_t count, uint64_t* copied) override
    {
        (void)PSSGOS::setEvent(s_entered);
        (void)PSSGOS::waitEvent(s_release);
        return PMemoryStream::peek(buffer, count, copied);
    }
    static inline Platform::plHandle s_entered = nullptr;
    static inline Platform::plHandle s_release = nullptr;
};

PStream* openHeld(const char* fileName, const char* location, bool, int32_t, void*)
{
    if (std::strcmp(fileName, "held.pssg") != 0)
        return nullptr;
    // Too short to be a database: the load fails once it is let go.
    void* bytes = PMalloc(4);
    std::memcpy(bytes, "PSSG", 4);
    return new HeldStream(location, bytes, 4);
}

// Threads that wait for a database another thread is loading are released
// when that load fails: every link fails, none waits forever.
TEST_F(PSSGLinkResolverLoadingTest, AFailedLoadReleasesTheThreadsWaitingForIt)
{
    PResourceType heldType("lnkheld:", &openHeld, nullptr, nullptr);
    heldType.registerType();
    ASSERT_EQ(PE_RESULT_NO_ERROR, PSSGOS::createEvent(&HeldStream::s_entered));
    ASSERT_EQ(PE_RESULT_NO_ERROR, PSSGOS::createEvent(&HeldStream::s_release));
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::addSearchFolder("lnkheld:", true));
    PDatabase* a = makeDatabase("waiting.pssg");
    constexpr int32_t c_links = 6;
    for (int32_t i = 0; i < c_links; ++i)
    {
        Holder* holder = make<Holder>(a, ("holder" + std::to_string(i)).c_str());
        PLinkProxy<Target> proxy = holder->targetProxy();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::requestLink(holder, "held.pssg#x", proxy));
    }
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::startLoadingThreads(3));
    // One thread is inside the load; the others find the database
    // registered and wait for it (or come later and load it again).
    ASSERT_EQ(PE_RESULT_NO_ERROR, PSSGOS::waitEvent(HeldStream::s_entered));
    EXPECT_NE(0u, PLinkResolver::findDatabaseIdByName("held.pssg"));
    ASSERT_EQ(PE_RESULT_NO_ERROR, PSSGOS::setEvent(HeldStream::s_release));

    const bool settled = waitFor([] { return PLinkResolver::countFailedLinks() == c_links; });
    PLinkResolver::waitForLoadingThreads();
    EXPECT_TRUE(settled);
    EXPECT_EQ(0, useCount(a));
    EXPECT_EQ(0u, PLinkResolver::findDatabaseIdByName("held.pssg"));
    heldType.unregisterType();
    (void)PSSGOS::destroyEvent(HeldStream::s_entered);
    (void)PSSGOS::destroyEvent(HeldStream::s_release);
}

// ---- Queries and shut-down ------------------------------------------------------------------

TEST_F(PSSGLinkResolverLoadingTest, LinkTextsOfQueuedRequestsAndRecords)
{
    PDatabase* a = makeDatabase("textsA.pssg");
    PDatabase* b = makeDatabase("textsB.pssg");
    Holder* holder = make<Holder>(a, "holder");
    Target* target = make<Target>(b, "target");
    PLinkProxy<Target> pending = holder->targetProxy();
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::requestLink(holder, "textsB.pssg#target", pending));

    char buffer[64];
    EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::getLinkText(pending, buffer, sizeof(buffer)));
    EXPECT_STREQ("textsB.pssg#target", buffer);
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, PLinkResolver::getLinkText(pending, buffer, 8));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, PLinkResolver::getLinkText(pending, nullptr, 8));
    PLinkProxy<Target> second = holder->secondProxy();
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, PLinkResolver::getLinkText(second, buffer, sizeof(buffer)));

    // A record of a link made from an object at hand has no text.
    PLinkResolver::setLinkTracking(true);
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::makeLink(second, holder, target));
    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, PLinkResolver::getLinkText(second, buffer, sizeof(buffer)));
    EXPECT_EQ(0, drainQueue());
    uint32_t count = 0;
    EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::countLinksTo(&count, target));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, PLinkResolver::countLinksTo(nullptr, target));
    // Resolved with tracking on, the request stays as a record with its text.
    EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::getLinkText(pending, buffer, sizeof(buffer)));
    EXPECT_STREQ("textsB.pssg#target", buffer);
    EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::releaseLink(holder, pending));
    EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::releaseLink(holder, second));
    PLinkResolver::setLinkTracking(false);
}

// Shut-down deletes the resolver's databases even while they link into
// each other, empties every queue and keeps databases it did not make.
TEST_F(PSSGLinkResolverLoadingTest, ShutDownDeletesLinkedDatabasesAndEmptiesTheQueues)
{
    PDatabase* a = makeDatabase("endA.pssg");
    PDatabase* b = makeDatabase("endB.pssg");
    Holder* inA = make<Holder>(a, "inA");
    Holder* inB = make<Holder>(b, "inB");
    Target* targetA = make<Target>(a, "targetA");
    Target* targetB = make<Target>(b, "targetB");
    PLinkProxy<Target> aToB = inA->targetProxy();
    PLinkProxy<Target> bToA = inB->targetProxy();
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::makeLink(aToB, inA, targetB));
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::makeLink(bToA, inB, targetA));
    a->setPinned(false);
    b->setPinned(false);
    PLinkProxy<Target> failing = inA->secondProxy();
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::requestLink(inA, "endB.pssg#missing", failing));
    EXPECT_EQ(1, drainQueue());
    PLinkProxy<Target> pending = inB->secondProxy();
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::requestLink(inB, "elsewhere.pssg#x", pending));
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::startLoadingThreads(2));
    PDatabase kept("keptByItsMaker.pssg", nullptr);

    const uint32_t before = PLinkResolver::getDatabaseCount();
    PLinkResolver::terminate();
    EXPECT_EQ(0, PLinkResolver::getLoadingThreadCount());
    EXPECT_EQ(before - 2, PLinkResolver::getDatabaseCount());
    EXPECT_EQ(0u, PLinkResolver::findDatabaseIdByName("endA.pssg"));
    EXPECT_EQ(kept.getID(), PLinkResolver::findDatabaseIdByName("keptByItsMaker.pssg"));
    EXPECT_EQ(0u, PLinkResolver::countFailedLinks());
    EXPECT_TRUE(PLinkResolver::isPendingQueueEmpty());
    EXPECT_EQ(0, PLinkRequestBase::getInUseCount());
    m_databases.clear();
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::initialize());
}

} // namespace
