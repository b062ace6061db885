#include "scenegraph/core/PSSGLinkResolver.h"

#include "scenegraph/os/PSSGError.h"
#include "scenegraph/os/PSSGOS.h"
#include "tests/scenegraph/PSSGLinkTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace PSSG;
using namespace LinkTest;

namespace
{
class PSSGLinkResolverTest : public LinkFixture
{
protected:
    // Links holder's member to target through the run-time handler.
    static PResult link(Holder* holder, PObject* target)
    {
        PLinkProxy<Target> proxy = holder->targetProxy();
        return PLinkResolver::makeLink(proxy, holder, target);
    }
    static PResult unlink(Holder* holder)
    {
        PLinkProxy<Target> proxy = holder->targetProxy();
        return PLinkResolver::releaseLink(holder, proxy);
    }
    static uint32_t blockMask(PDatabase* database) { return database->getWriteLock().getBlockMask(); }
};

// ---- Registry -------------------------------------------------------------------

TEST_F(PSSGLinkResolverTest, RegistryFindsDatabasesByIdAndName)
{
    PDatabase* first = makeDatabase("registryFirst.pssg");
    PDatabase* second = makeDatabase("registrySecond.pssg");
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);

    // A name can be registered once: the second creation answers the first id.
    PResult result = PE_RESULT_NO_ERROR;
    EXPECT_EQ(first->getID(), PLinkResolver::createDatabase("registryFirst.pssg", nullptr, &result));
    EXPECT_EQ(PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, result);
    EXPECT_EQ(first->getID(), PLinkResolver::findDatabaseIdByName("registryFirst.pssg"));
    EXPECT_EQ(0u, PLinkResolver::findDatabaseIdByName("registryfirst.pssg")); // case counts
    EXPECT_EQ(second, PLinkResolver::findDatabase(second->getID()));
    EXPECT_EQ(nullptr, PLinkResolver::findDatabase(0));

    // Ids in ascending order; the last one is followed by 0.
    std::vector<uint32_t> ids;
    for (uint32_t id = PLinkResolver::nextDatabaseId(0); id != 0; id = PLinkResolver::nextDatabaseId(id))
        ids.push_back(id);
    ASSERT_GE(ids.size(), 2u);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), first->getID()));
    EXPECT_EQ(0u, PLinkResolver::nextDatabaseId(ids.back()));

    // Renaming: a taken name is refused; the old name is free afterwards.
    EXPECT_EQ(PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, first->setName("registrySecond.pssg"));
    EXPECT_EQ(PE_RESULT_NO_ERROR, first->setName("registryRenamed.pssg"));
    EXPECT_STREQ("registryRenamed.pssg", first->getName());
    EXPECT_EQ(first->getID(), PLinkResolver::findDatabaseIdByName("registryRenamed.pssg"));
    EXPECT_EQ(0u, PLinkResolver::findDatabaseIdByName("registryFirst.pssg"));

    // A database made and deleted directly leaves the registry with it.
    uint32_t count = PLinkResolver::getDatabaseCount();
    uint32_t plainID;
    {
        PDatabase plain("registryPlain.pssg", nullptr);
        plainID = plain.getID();
        EXPECT_EQ(&plain, PLinkResolver::findDatabase(plainID));
        EXPECT_EQ(count + 1, PLinkResolver::getDatabaseCount());
    }
    EXPECT_EQ(nullptr, PLinkResolver::findDatabase(plainID));
    EXPECT_EQ(count, PLinkResolver::getDatabaseCount());
}

TEST_F(PSSGLinkResolverTest, RegistryLockRules)
{
    PDatabase* database = makeDatabase("registryLocks");
    const uint32_t id = database->getID();

    // A registry reader is refused the write lock instead of waiting for
    // itself; lookups inside the write lock need no bit.
    const uint32_t bit = PLinkResolver::allocateRegistryReadBit();
    ASSERT_NE(nullptr, PLinkResolver::lockRegistryForRead(bit));
    EXPECT_EQ(nullptr, PLinkResolver::lockRegistryForWrite());
    PLinkResolver::unlockRegistryForRead(bit);
    ASSERT_NE(nullptr, PLinkResolver::lockRegistryForWrite());
    EXPECT_EQ(database, PLinkResolver::findDatabase(id));

    // Downgrading needs the write lock held exactly once.
    ASSERT_NE(nullptr, PLinkResolver::lockRegistryForWrite());
    EXPECT_EQ(nullptr, PLinkResolver::downgradeRegistryLock(bit));
    PLinkResolver::unlockRegistryForWrite();
    PDatabaseRegistry* registry = PLinkResolver::downgradeRegistryLock(bit);
    ASSERT_NE(nullptr, registry);
    EXPECT_EQ(database, registry->findById(id));
    // Now a reader: other readers get in, a writer would not.
    std::atomic<bool> found{false};
    std::thread reader([&] { found = PLinkResolver::findDatabase(id) == database; });
    reader.join();
    EXPECT_TRUE(found.load());
    EXPECT_EQ(nullptr, PLinkResolver::lockRegistryForWrite());
    PLinkResolver::unlockRegistryForRead(bit);
    PLinkResolver::freeRegistryReadBit(bit);

    // At most 32 database read locks exist at once; a 33rd locks nothing.
    std::vector<std::unique_ptr<PDatabaseReadLock>> locks;
    for (int32_t i = 0; i < 32; ++i)
    {
        locks.push_back(std::make_unique<PDatabaseReadLock>(id, false));
        ASSERT_EQ(database, locks.back()->getDatabase()) << i;
    }
    PDatabaseReadLock extra(id, false);
    EXPECT_EQ(nullptr, extra.getDatabase());
    EXPECT_NE(nullptr, strstr(PError::getLastError(), "32"));
    locks.clear();
    EXPECT_EQ(0u, blockMask(database));
}

TEST_F(PSSGLinkResolverTest, UniqueDatabaseNames)
{
    makeDatabase("uniqueN");
    makeDatabase("uniqueN0");
    PLinkResolver::setUniqueNameCounter(0);
    char buffer[32];
    // N and N0 are taken: N0 is tried, then N1.
    EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::makeUniqueDatabaseName(buffer, "uniqueN", sizeof(buffer), 3));
    EXPECT_STREQ("uniqueN1", buffer);
    EXPECT_EQ(1u, PLinkResolver::getUniqueNameCounter());
    // A free name is answered as it is.
    EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::makeUniqueDatabaseName(buffer, "uniqueFree", sizeof(buffer), 0));
    EXPECT_STREQ("uniqueFree", buffer);
    EXPECT_EQ(PE_RESULT_UNABLE_TO_ALLOCATE,
              PLinkResolver::makeUniqueDatabaseName(buffer, "uniqueN", sizeof(buffer), 0));
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, PLinkResolver::makeUniqueDatabaseName(buffer, "uniqueN", 7, 3));
    // Room for the name but not for a suffix.
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_DATA, PLinkResolver::makeUniqueDatabaseName(buffer, "uniqueN", 8, 3));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, PLinkResolver::makeUniqueDatabaseName(nullptr, "a", 8, 3));
}

TEST_F(PSSGLinkResolverTest, LinkedDatabasesStayUntilTheirLastLinkGoes)
{
    PDatabase* source = makeDatabase("unloadSource");
    PDatabase* target = makeDatabase("unloadTarget");
    Holder* holder = make<Holder>(source, "holder");
    Target* object = make<Target>(target, "object");
    const uint32_t targetID = target->getID();

    ASSERT_EQ(PE_RESULT_NO_ERROR, link(holder, object));
    EXPECT_EQ(1, target->getLinkCount());
    EXPECT_EQ(1u, source->getDependencyCount());
    target->setPinned(true);
    EXPECT_EQ(PE_RESULT_INSUFFICIENT_INFORMATION, PLinkResolver::unload(targetID));
    EXPECT_TRUE(target->isPinned());
    EXPECT_EQ(target, PLinkResolver::findDatabase(targetID));

    ASSERT_EQ(PE_RESULT_NO_ERROR, unlink(holder));
    EXPECT_EQ(nullptr, holder->m_target);
    EXPECT_EQ(0, target->getLinkCount());
    EXPECT_EQ(0u, source->getDependencyCount());
    EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::unload(targetID));
    EXPECT_EQ(nullptr, PLinkResolver::findDatabase(targetID));
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, PLinkResolver::unload(targetID));

    // Unpinned and unreferenced databases go one per call.
    source->setPinned(false);
    const uint32_t sourceID = source->getID();
    while (PLinkResolver::findDatabase(sourceID) != nullptr && PLinkResolver::unloadUnreferenced())
    {
    }
    EXPECT_EQ(nullptr, PLinkResolver::findDatabase(sourceID));
}

// ---- Links and their counts -------------------------------------------------------

TEST_F(PSSGLinkResolverTest, CrossDatabaseLinksAreCounted)
{
    PDatabase* a = makeDatabase("countA");
    PDatabase* b = makeDatabase("countB");
    PDatabase* c = makeDatabase("countC");
    Holder* holder = make<Holder>(a, "holder");
    Target* inA = make<Target>(a, "inA");
    Target* inB = make<Target>(b, "inB");
    Target* alsoInB = make<Target>(b, "alsoInB");
    Target* inC = make<Target>(c, "inC");
    Other* other = make<Other>(c, "other");

    const struct
    {
        PObject* target;
        PResult result;
        int32_t bLinks;
        int32_t cLinks;
    } steps[] = {
        {inA, PE_RESULT_NO_ERROR, 0, 0},               // same database: nothing counted
        {inB, PE_RESULT_NO_ERROR, 1, 0},               // into B
        {alsoInB, PE_RESULT_NO_ERROR, 1, 0},           // another object of B: unchanged
        {other, PE_RESULT_OBJECT_OF_WRONG_TYPE, 1, 0}, // refused, nothing moves
        {inC, PE_RESULT_NO_ERROR, 0, 1},               // moved to C
        {nullptr, PE_RESULT_NO_ERROR, 0, 0},           // unlinked
    };
    for (const auto& step : steps)
    {
        EXPECT_EQ(step.result, link(holder, step.target));
        EXPECT_EQ(step.bLinks, b->getLinkCount());
        EXPECT_EQ(step.cLinks, c->getLinkCount());
        EXPECT_EQ(uint32_t(step.bLinks + step.cLinks), a->getDependencyCount());
    }
}

TEST_F(PSSGLinkResolverTest, TrackedLinksKeepRecords)
{
    PDatabase* a = makeDatabase("trackA");
    PDatabase* b = makeDatabase("trackB");
    Holder* holder = make<Holder>(a, "holder");
    Target* target = make<Target>(b, "target");
    PLinkResolver::setLinkTracking(true);

    struct Counter : PLinkRequestVisitor
    {
        bool visit(PLinkRequestBase* request, Queue queue) override
        {
            if (queue == c_resolvedRecords)
                m_records.push_back(request->m_target);
            return true;
        }
        std::vector<PObject*> m_records;
    };
    ASSERT_EQ(PE_RESULT_NO_ERROR, link(holder, target));
    Counter counter;
    PLinkResolver::visitLinkRequests(counter);
    ASSERT_EQ(1u, counter.m_records.size());
    EXPECT_EQ(target, counter.m_records[0]);

    // Moving the link moves its record; the old member then has none.
    PLinkProxy<Target> from = holder->targetProxy();
    PLinkProxy<Target> to = holder->secondProxy();
    EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::moveLink(from, to));
    EXPECT_EQ(target, holder->m_second);
    holder->m_target = nullptr; // the member the link left
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND, PLinkResolver::releaseLink(holder, from));
    EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::releaseLink(holder, to));
    EXPECT_EQ(0, b->getLinkCount());
    Counter after;
    PLinkResolver::visitLinkRequests(after);
    EXPECT_TRUE(after.m_records.empty());

    // Switched off, tracking drops every record: the records no longer
    // stand for the links.
    ASSERT_EQ(PE_RESULT_NO_ERROR, link(holder, target));
    ASSERT_TRUE(PLinkResolver::areLinkRecordsComplete());
    const int32_t requests = PLinkRequestBase::getInUseCount();
    PLinkResolver::setLinkTracking(false);
    EXPECT_FALSE(PLinkResolver::areLinkRecordsComplete());
    EXPECT_EQ(requests - 1, PLinkRequestBase::getInUseCount());
    Counter off;
    PLinkResolver::visitLinkRequests(off);
    EXPECT_TRUE(off.m_records.empty());
    EXPECT_EQ(target, holder->m_target) << "the link itself stays";
}

// A walk over the queues holds all four locks from start to end: nothing
// moves in or out of any queue meanwhile.
TEST_F(PSSGLinkResolverTest, VisitingTheQueuesHoldsEveryQueueLock)
{
    PDatabase* a = makeDatabase("visitA.pssg");
    Holder* holder = make<Holder>(a, "holder");
    PLinkProxy<Target> proxy = holder->targetProxy();
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::requestLink(holder, "elsewhere.pssg#x", proxy));

    struct Blocker : PLinkRequestVisitor
    {
        bool visit(PLinkRequestBase*, Queue queue) override
        {
            if (queue != c_pending || m_other.joinable())
                return true;
            // The failed and resolved-record queues are not walked yet.
            m_other = std::thread(
                [this]
                {
                    uint32_t count = 0;
                    (void)PLinkResolver::countFailedLinks();
                    (void)PLinkResolver::countLinksTo(&count, nullptr);
                    m_done.store(true);
                });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            m_doneDuringWalk = m_done.load();
            return true;
        }
        std::thread m_other;
        std::atomic<bool> m_done{false};
        bool m_doneDuringWalk = false;
    } blocker;
    PLinkResolver::visitLinkRequests(blocker);
    ASSERT_TRUE(blocker.m_other.joinable());
    blocker.m_other.join();
    EXPECT_FALSE(blocker.m_doneDuringWalk);
    EXPECT_TRUE(blocker.m_done.load());
    EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::releaseLink(holder, proxy));
}

// Listing the databases reads each under a read lock and gives every lock
// back: afterwards each database can be written again.
TEST_F(PSSGLinkResolverTest, PrintingTheDatabasesLeavesNoLockBehind)
{
    printDatabases(); // none yet
    PDatabase* databases[] = {makeDatabase("printA.pssg"), makeDatabase("printB.pssg")};
    printDatabases();
    EXPECT_EQ(0u, PLinkResolver::getThreadReadLockBits());
    for (PDatabase* database : databases)
    {
        EXPECT_EQ(0u, blockMask(database)) << database->getName();
        PDatabaseWriteLock write(database->getID());
        EXPECT_EQ(database, write.getDatabase()) << database->getName();
    }
}

// ---- Text links ----------------------------------------------------------------------

TEST_F(PSSGLinkResolverTest, QueuedLinksResolveAndFixUpOnce)
{
    PDatabase* a = makeDatabase("queueA.pssg");
    PDatabase* b = makeDatabase("queueB.pssg");
    Holder* holder = make<Holder>(a, "holder");
    Holder* forward = make<Holder>(a, "forward");
    Target* local = make<Target>(a, "local");
    Target* remote = make<Target>(b, "remote");
    Target* object = make<Target>(b, "object");
    PNamedLinkHandler& handler = PNamedLinkHandlerLinkResolver::s_singleton;

    // '#' to an object of the own database: made at once.
    PLinkProxy<Target> proxy = holder->targetProxy();
    EXPECT_EQ(PE_RESULT_NO_ERROR, handler.makeLink(holder, "#local", proxy));
    EXPECT_EQ(local, holder->m_target);
    EXPECT_EQ(0, useCount(a));

    // Another database, a folder part and a database alone: queued.
    PLinkProxy<Target> second = holder->secondProxy();
    PLinkProxy<Target> forwardProxy = forward->targetProxy();
    EXPECT_EQ(PE_RESULT_NO_ERROR, handler.makeLink(holder, "levels/queueB.pssg#remote", second));
    EXPECT_EQ(PE_RESULT_NO_ERROR, handler.makeLink(forward, "queueB.pssg", forwardProxy));
    EXPECT_EQ(PE_RESULT_NO_ERROR, handler.makeLink(forward, "", forwardProxy)); // nothing to link
    EXPECT_EQ(2, useCount(a));
    EXPECT_EQ(2u, PLinkResolver::countPendingLinks(a->getID()));
    EXPECT_EQ(0u, PLinkResolver::countPendingLinks(0));
    EXPECT_FALSE(PLinkResolver::isFullyLinked(a));
    EXPECT_TRUE(PLinkResolver::isFullyLinked(b));

    EXPECT_EQ(0, drainQueue());
    EXPECT_EQ(remote, holder->m_second);
    EXPECT_EQ(object, forward->m_target);
    EXPECT_EQ(0, useCount(a));
    EXPECT_EQ(2, b->getLinkCount()); // two links from A into B
    EXPECT_TRUE(PLinkResolver::isFullyLinked(a));
    // A's objects were fixed up once when its last link came in (B's are
    // not A's business): local.
    EXPECT_EQ(1, Target::s_fixups.load());
    EXPECT_EQ(1, PLinkResolver::processNextLinkRequest(false));
}

TEST_F(PSSGLinkResolverTest, ADatabaseIsFixedUpOnlyOnceEverythingItLinksIntoIsLinked)
{
    // A -> B -> C, each link queued; A's is worked off first (newest first).
    PDatabase* a = makeDatabase("chainA.pssg");
    PDatabase* b = makeDatabase("chainB.pssg");
    PDatabase* c = makeDatabase("chainC.pssg");
    Holder* inA = make<Holder>(a, "inA");
    Holder* inB = make<Holder>(b, "inB");
    make<Target>(a, "targetA");
    make<Target>(b, "targetB");
    make<Target>(c, "targetC");
    PLinkProxy<Target> fromB = inB->targetProxy();
    PLinkProxy<Target> fromA = inA->targetProxy();
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::requestLink(inB, "chainC.pssg#targetC", fromB));
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::requestLink(inA, "chainB.pssg#targetB", fromA));

    EXPECT_EQ(0, PLinkResolver::processNextLinkRequest(false));
    EXPECT_NE(nullptr, inA->m_target);
    EXPECT_EQ(0, useCount(a));
    // A is linked, but B still waits: nothing is fixed up yet.
    EXPECT_FALSE(PLinkResolver::isFullyLinked(a));
    EXPECT_EQ(0, Target::s_fixups.load());

    EXPECT_EQ(0, PLinkResolver::processNextLinkRequest(false));
    EXPECT_TRUE(PLinkResolver::isFullyLinked(a));
    // B's last link fixes up B and, through it, A: one object each.
    EXPECT_EQ(2, Target::s_fixups.load());
    EXPECT_EQ(1, PLinkResolver::processNextLinkRequest(false));
    EXPECT_EQ(2, Target::s_fixups.load());
}

TEST_F(PSSGLinkResolverTest, FailedLinksAreReportedAndReleased)
{
    PDatabase* a = makeDatabase("failA.pssg");
    PDatabase* b = makeDatabase("failB.pssg"); // has no object named "object"
    Holder* holder = make<Holder>(a, "holder");
    make<Other>(b, "wrongType");
    make<Target>(a, "fine");

    const struct
    {
        const char* text;
        const char* reported; // a part of the recorded error
    } cases[] = {
        {"failB.pssg#missing", "missing"},
        {"failB.pssg#wrongType", "LNKTESTOTHER"},
        {"notLoaded.pssg#x", "not loaded"},
    };
    for (const auto& c : cases)
    {
        PLinkProxy<Target> proxy = holder->targetProxy();
        ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::requestLink(holder, c.text, proxy)) << c.text;
        EXPECT_EQ(1, useCount(a)) << c.text;
        EXPECT_EQ(2, PLinkResolver::processNextLinkRequest(false)) << c.text;
        EXPECT_NE(nullptr, strstr(PError::getLastError(), c.reported)) << c.text << ": " << PError::getLastError();
        EXPECT_EQ(nullptr, holder->m_target) << c.text;
        // The use is given back, so the database can finish linking.
        EXPECT_EQ(0, useCount(a)) << c.text;
    }
    EXPECT_EQ(3u, PLinkResolver::countFailedLinks());
    EXPECT_EQ(0, b->getLinkCount());

    // A database named alone stands for its object "object": without one the
    // link is null, and that is no failure.
    PLinkProxy<Target> proxy = holder->targetProxy();
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::requestLink(holder, "failB.pssg", proxy));
    EXPECT_EQ(0, PLinkResolver::processNextLinkRequest(false));
    EXPECT_EQ(nullptr, holder->m_target);
    EXPECT_EQ(0, useCount(a));
    EXPECT_EQ(3u, PLinkResolver::countFailedLinks());
}

TEST_F(PSSGLinkResolverTest, ReleasingALinkCancelsItsPendingRequest)
{
    PDatabase* a = makeDatabase("cancelA.pssg");
    Holder* holder = make<Holder>(a, "holder");
    PLinkProxy<Target> proxy = holder->targetProxy();
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::requestLink(holder, "elsewhere.pssg#x", proxy));
    EXPECT_EQ(1, useCount(a));
    EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::releaseLink(holder, proxy));
    EXPECT_EQ(0, useCount(a));
    EXPECT_EQ(0u, PLinkResolver::countPendingLinks(a->getID()));
    EXPECT_EQ(1, PLinkResolver::processNextLinkRequest(false));
}

// ---- Locks -----------------------------------------------------------------------------

TEST_F(PSSGLinkResolverTest, ReadLocksCoverWhatADatabaseLinksInto)
{
    PDatabase* a = makeDatabase("lockA");
    PDatabase* b = makeDatabase("lockB");
    PDatabase* c = makeDatabase("lockC");
    Holder* fromA = make<Holder>(a, "fromA");
    Holder* fromB = make<Holder>(b, "fromB");
    Target* inB = make<Target>(b, "inB");
    Target* inC = make<Target>(c, "inC");
    ASSERT_EQ(PE_RESULT_NO_ERROR, link(fromA, inB));
    ASSERT_EQ(PE_RESULT_NO_ERROR, link(fromB, inC)); // A -> B -> C

    {
        PDatabaseReadLock readA(a->getID(), false);
        ASSERT_EQ(a, readA.getDatabase());
        const uint32_t bit = readA.m_bit;
        for (PDatabase* database : {a, b, c})
            EXPECT_EQ(bit, blockMask(database)) << database->getName();
        EXPECT_EQ(bit, PLinkResolver::getThreadReadLockBits());

        // No writer gets in, and this thread is refused rather than made to
        // wait for itself.
        bool exists = false;
        EXPECT_EQ(nullptr, PLinkResolver::tryWriteLock(c->getID(), &exists));
        EXPECT_TRUE(exists);
        PDatabaseWriteLock refused(c->getID());
        EXPECT_EQ(nullptr, refused.getDatabase());
        EXPECT_NE(nullptr, strstr(PError::getLastError(), "lockC"));

        // A second reader of B; then A stops linking into B: B and C keep
        // only the bit of their own reader.
        PDatabaseReadLock readB(b->getID(), false);
        ASSERT_EQ(b, readB.getDatabase());
        EXPECT_EQ(bit | readB.m_bit, blockMask(c));
        ASSERT_EQ(PE_RESULT_NO_ERROR, link(fromA, nullptr));
        EXPECT_EQ(bit, blockMask(a));
        EXPECT_EQ(readB.m_bit, blockMask(b));
        EXPECT_EQ(readB.m_bit, blockMask(c));
        readB.release();
        EXPECT_EQ(0u, blockMask(b));
        EXPECT_EQ(0u, blockMask(c));

        // A link made while A is read brings its target under the lock.
        ASSERT_EQ(PE_RESULT_NO_ERROR, link(fromA, inB));
        EXPECT_EQ(bit, blockMask(b));
        EXPECT_EQ(bit, blockMask(c));
    }
    for (PDatabase* database : {a, b, c})
        EXPECT_EQ(0u, blockMask(database)) << database->getName();
    EXPECT_EQ(0u, PLinkResolver::getThreadReadLockBits());

    PDatabaseWriteLock writer(c->getID());
    EXPECT_EQ(c, writer.getDatabase());
    // Unknown ids lock nothing.
    PDatabaseReadLock none(123456789, false);
    EXPECT_EQ(nullptr, none.getDatabase());
}

TEST_F(PSSGLinkResolverTest, AWriterWaitsForEveryReaderThatCoversTheDatabase)
{
    PDatabase* a = makeDatabase("waitA");
    PDatabase* b = makeDatabase("waitB");
    ASSERT_EQ(PE_RESULT_NO_ERROR, link(make<Holder>(a, "holder"), make<Target>(b, "target")));
    const uint32_t bID = b->getID();

    std::atomic<bool> written{false};
    auto readLock = std::make_unique<PDatabaseReadLock>(a->getID(), false);
    std::thread writer(
        [&]
        {
            PDatabaseWriteLock lock(bID);
            written = lock.getDatabase() != nullptr;
        });
    // However long the writer has had, it cannot be in while A is read.
    PSSGOS::sleep(20);
    EXPECT_FALSE(written.load());
    readLock.reset();
    writer.join();
    EXPECT_TRUE(written.load());
}

TEST_F(PSSGLinkResolverTest, AWriterMayChangeTheRegistryWhileReadersWaitForIt)
{
    // A loader holds its database's write lock and registers another
    // database; a reader waiting for the first must not hold the registry
    // meanwhile, or neither gets on.
    PDatabase* loading = makeDatabase("writerLoading");
    const uint32_t loadingID = loading->getID();
    auto writeLock = std::make_unique<PDatabaseWriteLock>(loadingID);
    ASSERT_EQ(loading, writeLock->getDatabase());

    std::atomic<bool> readerStarted{false};
    std::atomic<bool> read{false};
    std::thread reader(
        [&]
        {
            readerStarted = true;
            PDatabaseReadLock lock(loadingID, false);
            read = lock.getDatabase() != nullptr;
        });
    while (!readerStarted.load())
        PSSGOS::sleep(1);
    PSSGOS::sleep(5);
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    const uint32_t created = PLinkResolver::createDatabase("writerCreated", nullptr, &result);
    EXPECT_EQ(PE_RESULT_NO_ERROR, result);
    m_databases.push_back(created);
    EXPECT_FALSE(read.load());
    writeLock.reset();
    reader.join();
    EXPECT_TRUE(read.load());
}

TEST_F(PSSGLinkResolverTest, AWaitingReaderGetsInOnceTheDatabaseIsLoaded)
{
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    const uint32_t id = PLinkResolver::createDatabase("notYetLoaded", nullptr, &result);
    ASSERT_EQ(PE_RESULT_NO_ERROR, result);
    m_databases.push_back(id);
    PDatabase* database = PLinkResolver::findDatabase(id);

    {
        PDatabaseReadLock atOnce(id, false);
        EXPECT_EQ(database, atOnce.getDatabase());
    }
    std::atomic<bool> read{false};
    std::thread reader(
        [&]
        {
            PDatabaseReadLock lock(id, true);
            read = lock.getDatabase() == database;
        });
    PSSGOS::sleep(20);
    EXPECT_FALSE(read.load());
    database->markLoaded();
    reader.join();
    EXPECT_TRUE(read.load());
}

TEST_F(PSSGLinkResolverTest, ReadersWritersAndLinkChangesOnSeveralThreads)
{
    PDatabase* a = makeDatabase("threadsA");
    PDatabase* b = makeDatabase("threadsB");
    PDatabase* c = makeDatabase("threadsC");
    const uint32_t ids[] = {a->getID(), b->getID(), c->getID()};
    Holder* holder = make<Holder>(a, "holder");
    Target* targets[] = {make<Target>(b, "inB"), make<Target>(c, "inC"), nullptr};
    int32_t shared = 0; // changed only under C's write lock

    constexpr int32_t c_rounds = 200;
    std::atomic<int32_t> failures{0};
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 3; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int32_t i = 0; i < c_rounds; ++i)
                {
                    PDatabaseReadLock lock(ids[(t + i) % 3], false);
                    if (lock.getDatabase() == nullptr)
                        ++failures;
                }
            });
    }
    threads.emplace_back(
        [&]
        {
            for (int32_t i = 0; i < c_rounds; ++i)
            {
                PDatabaseWriteLock lock(ids[2]);
                if (lock.getDatabase() == nullptr)
                    ++failures;
                ++shared;
            }
        });
    threads.emplace_back(
        [&]
        {
            // The link of A moves between B, C and nothing; A's writer
            // changes it, as a loader would.
            for (int32_t i = 0; i < c_rounds; ++i)
            {
                PDatabaseWriteLock lock(ids[0]);
                if (link(holder, targets[i % 3]) != PE_RESULT_NO_ERROR)
                    ++failures;
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(c_rounds, shared);
    // Every reader left: no bit stays behind anywhere.
    for (PDatabase* database : {a, b, c})
        EXPECT_EQ(0u, blockMask(database)) << database->getName();
    EXPECT_EQ(0u, PDatabaseReadLock::s_readLockAllocator.m_mask);
}

TEST_F(PSSGLinkResolverTest, WalksVisitEachDatabaseOnce)
{
    // A -> B, A -> C, B -> C, C -> A (a cycle).
    PDatabase* a = makeDatabase("walkA");
    PDatabase* b = makeDatabase("walkB");
    PDatabase* c = makeDatabase("walkC");
    ASSERT_EQ(PE_RESULT_NO_ERROR, link(make<Holder>(a, "ab"), make<Target>(b, "b")));
    ASSERT_EQ(PE_RESULT_NO_ERROR, link(make<Holder>(a, "ac"), make<Target>(c, "c1")));
    ASSERT_EQ(PE_RESULT_NO_ERROR, link(make<Holder>(b, "bc"), make<Target>(c, "c2")));
    ASSERT_EQ(PE_RESULT_NO_ERROR, link(make<Holder>(c, "ca"), make<Target>(a, "a")));

    auto collect = [](PDatabase* database, void* data)
    {
        static_cast<std::vector<PDatabase*>*>(data)->push_back(database);
        return true;
    };
    std::vector<PDatabase*> seen;
    EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::visitDependencies(nullptr, b->getID(), collect, &seen, false, true));
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(b, seen[0]);
    seen.clear();
    EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::visitDependents(c, 0, collect, &seen, false));
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(c, seen[0]);

    // A false answer stops the walk.
    auto first = [](PDatabase*, void* data)
    {
        ++*static_cast<int32_t*>(data);
        return false;
    };
    int32_t calls = 0;
    EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkResolver::visitDependencies(a, 0, first, &calls, false, true));
    EXPECT_EQ(1, calls);

    EXPECT_EQ(PE_RESULT_INVALID_ARGUMENT, PLinkResolver::visitDependencies(nullptr, 0, collect, &seen, false, true));
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND,
              PLinkResolver::visitDependencies(nullptr, 987654321, collect, &seen, false, true));
    PDatabase unregistered("walkUnregistered", nullptr);
    unregister(&unregistered);
    EXPECT_EQ(PE_RESULT_OBJECT_NOT_FOUND,
              PLinkResolver::visitDependencies(&unregistered, 0, collect, &seen, false, true));
}

} // namespace
