/*
 * Checks a resource manager that groups file names into contexts and keeps one reference-counted
 * entry per file for them to share. A context is created, filled under a ContextLock, loaded and
 * unloaded through operations that hand back a uthAsyncResult, and finally destroyed, which purges
 * entries without references. Two counts matter: references decide how long an entry lives, wanted
 * counts decide when its database is released. File names steer the test loader: loaded/ names
 * complete at once, fail/ names fail, and slow waits for finishAll. Each uthAsyncResult handed out
 * has to be released once, through finish or directly.
 */
#include "common/utility/urm/urmResourceManager.h"

#include "common/commoncore/tvError.h"
#include "common/utility/urm/urmDatabaseProxy.h"
#include "common/utilitythreading/uthAsyncResult.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "tests/common/utility/urmManagerTestSupport.h"
#include "tests/common/utility/urmTestLoader.h"
#include "tests/engine/world/worldcore/wcoReportCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace Tarvel;

namespace
{
// Cleans up after tests that leave contexts or running operations behind, and wraps the lock and
// reference handling that the tests would otherwise repeat.
class urmResourceManagerTest : public urmTest::RunningManagerFixture
{
protected:
    void TearDown() override
    {
        // Deferral ends first: after this call an unload asked for as deferred runs without
        // waiting for processDeferredUnloads, so it cannot wait for a frame that no longer comes.
        m_manager.endDeferredUnloads();
        uint32_t ids[64];
        // The count goes in as the room in ids and comes back as the number written, so at most 64
        // leftover contexts are destroyed here.
        uint32_t count = 64;
        m_manager.getContextIds(ids, &count);
        for (uint32_t i = 0; i < count; ++i)
            m_manager.destroyContext(ids[i]);
        // Operations whose callers dropped them still run for a moment.
        while (m_manager.getLiveOperationCount() != 0)
            PSSG::PSSGOS::sleep(1);
        // The base teardown comes last so that contexts and operations are gone by then;
        // terminate, for one, refuses while a context exists.
        urmTest::RunningManagerFixture::TearDown();
    }

    // Creates a context and fills it in the order given. A null or empty name is expected to
    // succeed too, although it adds nothing, so the context can hold fewer resources than the list
    // has names.
    uint32_t makeContext(const char* name, std::initializer_list<const char*> files)
    {
        const uint32_t id = m_manager.createContext(name);
        urmResourceManager::ContextLock context(m_manager, id);
        for (const char* file : files)
            EXPECT_EQ(context->addResource(file), PSSG::PE_RESULT_NO_ERROR);
        return id;
    }
    // Waits for the operation and gives its reference back; its result code.
    static int32_t finish(uthAsyncResult* result)
    {
        // The code has to be read before release, since that may give up the last reference and
        // with it the object.
        result->wait();
        const int32_t code = result->getResult();
        result->release();
        return code;
    }
    // An unknown or destroyed id also reads as URM_CONTEXT_IDLE, so a check for idle does not
    // prove that the context exists.
    urmContextState stateOf(uint32_t id)
    {
        urmResourceManager::ContextLock context(m_manager, id);
        return context.get() != nullptr ? context->getState() : URM_CONTEXT_IDLE;
    }
    uint32_t currentId(const char* file)
    {
        urmDatabaseProxy* proxy = m_manager.findProxy(file);
        return proxy != nullptr ? proxy->getCurrentDatabaseId() : 0;
    }
};
} // namespace

// Ids run 1, 2, 3, 4 here although the first context is destroyed before the second is made. Of
// the two live contexts named level, a lookup by name gives the later one, id 3.
TEST_F(urmResourceManagerTest, ContextIdsAreNeverReusedAndNamesFindTheNewest)
{
    const uint32_t first = m_manager.createContext("level");
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(m_manager.destroyContext(first), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(m_manager.destroyContext(first), PSSG::PE_RESULT_OBJECT_NOT_FOUND);
    const uint32_t older = m_manager.createContext("level");
    const uint32_t newer = m_manager.createContext("level");
    EXPECT_EQ(older, 2u);
    const uint32_t unnamed = m_manager.createContext(nullptr);

    uint32_t id = 0;
    EXPECT_TRUE(m_manager.findContext("level", id));
    EXPECT_EQ(id, newer);
    EXPECT_TRUE(m_manager.findContext("", id)); // null and empty are one name
    EXPECT_EQ(id, unnamed);
    EXPECT_FALSE(m_manager.findContext("Level", id));

    uint32_t ids[8];
    // Room for two out of three live contexts: the call has to stop at that limit, and the newest
    // id, 4, comes first.
    uint32_t count = 2;
    m_manager.getContextIds(ids, &count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ids[0], unnamed);
    count = 8;
    // The filter matches part of a name: eve is found inside level, giving 3 and then 2, while the
    // unnamed context is passed over.
    m_manager.findContextIds(ids, &count, "eve");
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(ids[0], newer);
    EXPECT_EQ(ids[1], older);
    count = 8;
    m_manager.getContextIds(nullptr, &count);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(m_manager.lockContext(0), nullptr);
}

// References are counted per listing, not per context: x.pgz is listed twice in a and once in b,
// which makes 3, the clone of b raises it to 4, and destroying a takes two away again.
TEST_F(urmResourceManagerTest, ContextsShareOneEntryPerFile)
{
    // Five names go in and three stay: the empty and null ones are dropped, but the repeated x.pgz
    // is kept, because addResource does not filter duplicates.
    const uint32_t a = makeContext("a", {"x.pgz", "", nullptr, "x.pgz", "y.pgz"});
    const uint32_t b = makeContext("b", {"x.pgz"});
    {
        urmResourceManager::ContextLock context(m_manager, a);
        ASSERT_EQ(context->getResourcesCount(), 3u);
        EXPECT_STREQ(context->getResourceByIndex(0), "x.pgz");
        EXPECT_STREQ(context->getResourceByIndex(1), "x.pgz");
        EXPECT_EQ(context->addResourceUnique("y.pgz"), PSSG::PE_RESULT_NO_ERROR);
        EXPECT_EQ(context->getResourcesCount(), 3u);
        CommonCore::tvVector<CommonCore::tvFileName> names;
        names.push_back(CommonCore::tvFileName("z.pgz"));
        names.push_back(CommonCore::tvFileName(""));
        context->addResources(names);
        EXPECT_EQ(context->getResourcesCount(), 4u);
    }
    EXPECT_EQ(m_manager.getProxyCount(), 3u);
    EXPECT_EQ(m_manager.findProxy("x.pgz")->getReferenceCount(), 3);
    EXPECT_EQ(m_manager.findProxy("y.pgz")->getReferenceCount(), 1); // the unique add gave its reference back

    const uint32_t clone = m_manager.cloneContext(b);
    // Cloning an unknown id still yields a context, just an empty one, so the lock taken on it
    // below can be dereferenced.
    const uint32_t emptyClone = m_manager.cloneContext(999);
    {
        urmResourceManager::ContextLock context(m_manager, clone);
        ASSERT_EQ(context->getResourcesCount(), 1u);
        EXPECT_STREQ(context->getName(), "clone");
        urmResourceManager::ContextLock empty(m_manager, emptyClone);
        EXPECT_EQ(empty->getResourcesCount(), 0u);
    }
    EXPECT_EQ(m_manager.findProxy("x.pgz")->getReferenceCount(), 4);

    m_manager.destroyContext(a);
    EXPECT_EQ(m_manager.getProxyCount(), 1u);
    EXPECT_EQ(m_manager.findProxy("x.pgz")->getReferenceCount(), 2);
    m_manager.destroyContext(b);
    m_manager.destroyContext(clone);
    EXPECT_EQ(m_manager.getProxyCount(), 0u);
}

// Follows the wanted count of loaded/shared through two contexts: loading a and b makes it 1 and
// then 2, unloading a leaves 1, and unloading b reaches 0, which is the point where the database
// is released.
TEST_F(urmResourceManagerTest, LoadOfLoadedFilesCompletesInlineAndUnloadFollowsWantedCounts)
{
    const uint32_t a = makeContext("a", {"loaded/shared", "loaded/a"});
    const uint32_t b = makeContext("b", {"loaded/shared"});
    uthAsyncResult* load = m_manager.loadContext(a, UIO_PRIORITY_NORMAL, true, false);
    EXPECT_TRUE(load->isDone()); // nothing to wait for: ran before returning
    EXPECT_EQ(finish(load), 0);
    EXPECT_EQ(finish(m_manager.loadContext(b, UIO_PRIORITY_NORMAL, true, false)), 0);
    EXPECT_EQ(stateOf(a), URM_CONTEXT_LOADED);
    const uint32_t shared = m_loader.idOf("loaded/shared");
    EXPECT_EQ(currentId("loaded/shared"), shared);
    uint32_t id = 0;
    EXPECT_EQ(m_manager.getDatabase(id, "loaded/a"), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(id, m_loader.idOf("loaded/a"));
    CommonCore::tvVector<uint32_t> ids;
    m_manager.getLoadedDatabaseIds(ids);
    EXPECT_EQ(ids.size(), 2u);

    // B still wants the shared file: unloading A releases only A's own file.
    EXPECT_EQ(finish(m_manager.unloadContext(a, false)), 0);
    EXPECT_EQ(m_loader.released(), (std::vector<uint32_t>{m_loader.idOf("loaded/a")}));
    EXPECT_EQ(currentId("loaded/shared"), shared);
    EXPECT_EQ(stateOf(a), URM_CONTEXT_IDLE);
    EXPECT_EQ(finish(m_manager.unloadContext(b, false)), 0);
    EXPECT_EQ(m_loader.released().back(), shared);
    EXPECT_EQ(currentId("loaded/shared"), 0u);

    // A second unload must not drive the wanted counts below zero.
    EXPECT_EQ(finish(m_manager.unloadContext(b, false)), 0);
    EXPECT_EQ(finish(m_manager.loadContext(b, UIO_PRIORITY_NORMAL, true, false)), 0);
    // A count that had gone to -1 on the extra unload would show 0 after this load instead of 1.
    EXPECT_EQ(m_manager.findProxy("loaded/shared")->getWantedCount(), 1);

    // Unknown ids make operations that complete at once.
    EXPECT_EQ(finish(m_manager.loadContext(999, UIO_PRIORITY_NORMAL, true, false)), 0);
    EXPECT_EQ(finish(m_manager.unloadContext(999, false)), 0);
}

// The file slow stays unfinished until finishAll, which holds both operations open long enough to
// look at the state in between. finishAll has to come before the calls to finish, which would
// otherwise block on the open load.
TEST_F(urmResourceManagerTest, PendingLoadsRunOnTheirOwnThreadAndShareOneRecord)
{
    const uint32_t a = makeContext("a", {"slow"});
    const uint32_t b = makeContext("b", {"slow"});
    uthAsyncResult* first = m_manager.loadContext(a, UIO_PRIORITY_HIGH, true, false);
    uthAsyncResult* second = m_manager.loadContext(b, UIO_PRIORITY_NORMAL, true, false);
    EXPECT_EQ(m_loader.startCount(), 1); // the second load joined the first record
    EXPECT_FALSE(first->isDone());
    EXPECT_EQ(stateOf(a), URM_CONTEXT_LOADING);
    m_loader.finishAll();
    EXPECT_EQ(finish(first), 0);
    EXPECT_EQ(finish(second), 0);
    EXPECT_EQ(stateOf(b), URM_CONTEXT_LOADED);
    EXPECT_EQ(currentId("slow"), m_loader.idOf("slow"));
}

// The running load still reports to the entry of a destroyed context; the
// next purge then releases what it loaded instead of forgetting it.
TEST_F(urmResourceManagerTest, ContextDestroyedDuringItsLoadLeaksNothing)
{
    const uint32_t a = makeContext("a", {"slow"});
    uthAsyncResult* load = m_manager.loadContext(a, UIO_PRIORITY_NORMAL, true, false);
    // Destroying does not wait for the load, and the entry has to outlive the context because the
    // load still writes its database id there.
    EXPECT_EQ(m_manager.destroyContext(a), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_NE(m_manager.findProxy("slow"), nullptr);
    m_loader.finishAll();
    EXPECT_EQ(finish(load), 0);
    // An empty context, made and destroyed on the spot, serves to trigger a purge. It comes after
    // the wait, since an entry still used by a running load would be kept again.
    m_manager.destroyContext(makeContext("other", {}));
    EXPECT_EQ(m_manager.findProxy("slow"), nullptr);
    EXPECT_EQ(m_loader.released(), (std::vector<uint32_t>{m_loader.idOf("slow")}));
}

// A single failed file makes the operation report 1. The failure is not kept as an answer: loading
// again asks the loader anew, which brings the start count to 2.
TEST_F(urmResourceManagerTest, FailedLoadReportsOneAndIsRetried)
{
    const uint32_t a = makeContext("a", {"fail/x"});
    EXPECT_EQ(finish(m_manager.loadContext(a, UIO_PRIORITY_NORMAL, true, false)), 1);
    EXPECT_EQ(currentId("fail/x"), 0u); // no dead id recorded
    EXPECT_EQ(finish(m_manager.loadContext(a, UIO_PRIORITY_NORMAL, false, false)), 1);
    EXPECT_EQ(m_loader.startCount(), 2);
}

// A deferred unload is queued by unloadContext and carried out by the next processDeferredUnloads.
// The cases run one after another on the same manager, so the released list keeps growing and its
// expected sizes build on each other.
TEST_F(urmResourceManagerTest, DeferredUnloadWaitsForTheNextFrame)
{
    const uint32_t a = makeContext("a", {"loaded/a"});
    EXPECT_EQ(finish(m_manager.loadContext(a, UIO_PRIORITY_NORMAL, true, false)), 0);
    uthAsyncResult* unload = m_manager.unloadContext(a, true);
    EXPECT_FALSE(unload->isDone());
    EXPECT_TRUE(m_loader.released().empty());
    m_manager.processDeferredUnloads();
    EXPECT_EQ(finish(unload), 0);
    EXPECT_EQ(m_loader.released().size(), 1u);

    // The caller may drop its reference at once; the list keeps its own.
    EXPECT_EQ(finish(m_manager.loadContext(a, UIO_PRIORITY_NORMAL, true, false)), 0);
    m_manager.unloadContext(a, true)->release();
    m_manager.processDeferredUnloads();
    EXPECT_EQ(m_loader.released().size(), 2u);

    // Destroying the context first leaves the deferred unload nothing to do.
    EXPECT_EQ(finish(m_manager.loadContext(a, UIO_PRIORITY_NORMAL, true, false)), 0);
    uthAsyncResult* orphan = m_manager.unloadContext(a, true);
    m_manager.destroyContext(a);
    m_manager.processDeferredUnloads();
    EXPECT_EQ(finish(orphan), 0);

    // From here on the test no longer processes the queue, so the deferred flag must have no
    // effect; otherwise finish would wait without end.
    m_manager.endDeferredUnloads();
    const uint32_t b = makeContext("b", {"loaded/b"});
    EXPECT_EQ(finish(m_manager.loadContext(b, UIO_PRIORITY_NORMAL, true, false)), 0);
    EXPECT_EQ(finish(m_manager.unloadContext(b, true)), 0);
    EXPECT_EQ(m_manager.getDeferredUnloadCount(), 0u);
    EXPECT_EQ(m_loader.released().back(), m_loader.idOf("loaded/b"));
}

TEST_F(urmResourceManagerTest, UnloadWaitsForItsRecordsAndDestroyReleasesWhatWasLeftLoaded)
{
    const uint32_t a = makeContext("a", {"loaded/a"});
    EXPECT_EQ(finish(m_manager.loadContext(a, UIO_PRIORITY_NORMAL, true, false)), 0);
    // Set before the unload starts, so that the release stays open and the operation can be seen
    // waiting for it.
    m_loader.m_holdUnloads = true;
    uthAsyncResult* unload = m_manager.unloadContext(a, false);
    EXPECT_FALSE(unload->isDone());
    m_loader.finishUnloads();
    EXPECT_EQ(finish(unload), 0);
    m_loader.m_holdUnloads = false;

    // Destroyed while loaded: the databases are released, not forgotten.
    const uint32_t b = makeContext("b", {"loaded/b"});
    EXPECT_EQ(finish(m_manager.loadContext(b, UIO_PRIORITY_NORMAL, true, false)), 0);
    m_manager.destroyContext(b);
    EXPECT_EQ(m_loader.released().back(), m_loader.idOf("loaded/b"));
    EXPECT_EQ(m_manager.findProxy("loaded/b"), nullptr);
}

// Switches from one context to another that shares a file with it. The unload gets both ids and
// spares what the second context lists as well, so loaded/shared stays loaded and only loaded/old
// goes.
TEST_F(urmResourceManagerTest, PreservingUnloadKeepsSharedFiles)
{
    const uint32_t old = makeContext("old", {"loaded/shared", "loaded/old"});
    const uint32_t fresh = makeContext("new", {"loaded/shared", "loaded/new"});
    EXPECT_EQ(finish(m_manager.loadContext(old, UIO_PRIORITY_NORMAL, true, false)), 0);
    EXPECT_EQ(finish(m_manager.unloadContextPreserving(old, fresh)), 0);
    EXPECT_EQ(m_loader.released(), (std::vector<uint32_t>{m_loader.idOf("loaded/old")}));
    EXPECT_EQ(finish(m_manager.loadPreservedContext(fresh, UIO_PRIORITY_NORMAL)), 0);
    EXPECT_EQ(m_manager.findProxy("loaded/new")->getWantedCount(), 1);
    EXPECT_EQ(m_manager.destroyContext(old), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(finish(m_manager.unloadContext(fresh, false)), 0);
}

// A refused terminate still leaves the manager uninitialized, yet its contexts can be destroyed.
// The manager is started again at the end so that the fixture's teardown finds it running.
TEST_F(urmResourceManagerTest, TerminateRefusesWhileContextsAreLeft)
{
    const uint32_t a = makeContext("a", {"x"});
    EXPECT_EQ(m_manager.terminate(), PSSG::PE_RESULT_UNKNOWN_ERROR);
    EXPECT_FALSE(m_manager.isInitialized());
    m_manager.destroyContext(a);
    EXPECT_EQ(m_manager.initialize(), PSSG::PE_RESULT_NO_ERROR);
}

// Entries are objects of the manager's own database, found there by their
// exact file name; a purge deletes exactly the unreferenced ones.
TEST_F(urmResourceManagerTest, EntriesAreObjectsOfTheInternalDatabase)
{
    // The internal database is registered under a fixed global name, which is why the name alone
    // finds it and why two running managers cannot both have one.
    const uint32_t internalId = m_manager.getInternalDatabaseId();
    EXPECT_EQ(PSSG::PLinkResolver::findDatabaseIdByName("urmResourceManager_internalDB"), internalId);
    PSSG::PDatabase* database = PSSG::PLinkResolver::findDatabase(internalId);
    ASSERT_NE(database, nullptr);
    const uint32_t a = makeContext("a", {"x.pgz", "y.pgz"});
    const uint32_t b = makeContext("b", {"y.pgz"});
    PSSG::PObject* entry = database->link("x.pgz");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getElement(), &urmDatabaseProxy::s_element);
    EXPECT_TRUE(entry->isTypeOf(&PSSG::PObject::s_element));
    EXPECT_EQ(entry, m_manager.findProxy("x.pgz"));
    {
        urmResourceManager::ContextLock context(m_manager, a);
        EXPECT_EQ(context->getProxyByIndex(0), entry);
    }
    EXPECT_EQ(database->link("X.pgz"), nullptr);
    EXPECT_EQ(m_manager.findProxy("X.pgz"), nullptr);

    // An entry answers for its file even before anything is loaded for it; a
    // reload's database becomes its current one.
    uint32_t id = 99;
    EXPECT_EQ(m_manager.getDatabase(id, "x.pgz"), PSSG::PE_RESULT_NO_ERROR);
    // The 99 has been overwritten with 0: success means that the entry exists, not that a database
    // is loaded, so a caller has to look at the id as well.
    EXPECT_EQ(id, 0u);
    // The number 42 is made up: the entry records the id and the loader is later asked to release
    // it, which needs no real database in this test.
    m_manager.addReloadedDatabase("x.pgz", 42);
    EXPECT_EQ(m_manager.getDatabase(id, "x.pgz"), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(id, 42u);
    CommonCore::tvVector<uint32_t> ids;
    m_manager.getLoadedDatabaseIds(ids);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0], 42u);

    // Purged with its context, the entry gives its database back.
    m_manager.destroyContext(a);
    EXPECT_EQ(m_loader.released(), (std::vector<uint32_t>{42}));
    EXPECT_EQ(database->link("x.pgz"), nullptr);
    EXPECT_NE(database->link("y.pgz"), nullptr); // b still holds it
    m_manager.destroyContext(b);
    EXPECT_EQ(database->getNamedObjectCount(), 0u);
}

// An entry that something still holds keeps terminate from ending the
// manager; started again it carries on with the same database, and once the
// entry is gone terminate unloads that database.
TEST_F(urmResourceManagerTest, TerminateUnloadsTheInternalDatabaseOnlyWithoutEntries)
{
    const uint32_t internalId = m_manager.getInternalDatabaseId();
    // getOrCreateProxy hands out a reference, which is what keeps this entry alive without a
    // context until releaseReference.
    urmDatabaseProxy* held = m_manager.getOrCreateProxy("held.pgz");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(m_manager.terminate(), PSSG::PE_RESULT_UNKNOWN_ERROR);
    EXPECT_NE(PSSG::PLinkResolver::findDatabase(internalId), nullptr);

    EXPECT_EQ(m_manager.initialize(), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(m_manager.getInternalDatabaseId(), internalId);
    EXPECT_EQ(m_manager.findProxy("held.pgz"), held);
    held->releaseReference();
    // Dropping the reference does not delete the entry by itself; this empty context is there for
    // the purge that its destruction runs.
    m_manager.destroyContext(m_manager.createContext("purge"));
    EXPECT_EQ(m_manager.terminate(), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(PSSG::PLinkResolver::findDatabase(internalId), nullptr);
    EXPECT_EQ(m_manager.getInternalDatabaseId(), 0u);
    EXPECT_EQ(m_manager.initialize(), PSSG::PE_RESULT_NO_ERROR);
}

// A manager that never started, or whose database name belongs to a running
// manager, makes no entries and says so; the running one keeps its database.
TEST_F(urmResourceManagerTest, ManagerWithoutInternalDatabaseRefusesEntriesCleanly)
{
    // The first manager is not initialized at all, and the second fails to start because m_manager
    // already owns the database name. Both must behave alike, so one loop puts them through the
    // same calls.
    urmResourceManager idle;
    urmResourceManager second;
    EXPECT_EQ(second.initialize(), PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS);
    EXPECT_EQ(second.getInternalDatabaseId(), 0u);
    for (urmResourceManager* manager : {&idle, &second})
    {
        const uint32_t id = manager->createContext("c");
        {
            urmResourceManager::ContextLock context(*manager, id);
            ASSERT_NE(context.get(), nullptr);
            EXPECT_EQ(context->addResource("a.pgz"), PSSG::PE_RESULT_UNINITIALIZED_DATA);
            EXPECT_EQ(context->addResourceUnique("a.pgz"), PSSG::PE_RESULT_UNINITIALIZED_DATA);
            CommonCore::tvVector<CommonCore::tvFileName> names;
            names.push_back(CommonCore::tvFileName("a.pgz"));
            context->addResources(names);
            EXPECT_EQ(context->getResourcesCount(), 0u);
        }
        PSSG::PResult result = PSSG::PE_RESULT_NO_ERROR;
        EXPECT_EQ(manager->getOrCreateProxy("a.pgz", &result), nullptr);
        EXPECT_EQ(result, PSSG::PE_RESULT_UNINITIALIZED_DATA);
        EXPECT_EQ(manager->findProxy("a.pgz"), nullptr);
        EXPECT_EQ(manager->getProxyCount(), 0u);
        CommonCore::tvVector<uint32_t> ids;
        manager->getLoadedDatabaseIds(ids);
        EXPECT_EQ(ids.size(), 0u);
        EXPECT_EQ(finish(manager->loadContext(id, UIO_PRIORITY_NORMAL, true, false)), 0);
        EXPECT_EQ(manager->destroyContext(id), PSSG::PE_RESULT_NO_ERROR);
    }
    EXPECT_EQ(PSSG::PLinkResolver::findDatabaseIdByName("urmResourceManager_internalDB"),
              m_manager.getInternalDatabaseId());
}

// Threads fill, load, unload and destroy their own contexts over shared files
// while others look contexts up: counts must come out exact.
TEST_F(urmResourceManagerTest, ConcurrentContextsKeepCountsExact)
{
    // Four threads with 25 rounds each make 100 contexts over five files: loaded/shared and one
    // own file per thread.
    constexpr int c_threads = 4;
    constexpr int c_rounds = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < c_threads; ++t)
    {
        threads.emplace_back(
            [this, t]
            {
                // Each round runs a full life cycle and leaves nothing behind. A thread has only
                // one context under its name at a time and the names differ between threads, so
                // findContext must succeed.
                for (int round = 0; round < c_rounds; ++round)
                {
                    const std::string name = "worker" + std::to_string(t);
                    const uint32_t id = m_manager.createContext(name.c_str());
                    {
                        urmResourceManager::ContextLock context(m_manager, id);
                        context->addResource("loaded/shared");
                        context->addResource(("loaded/own" + std::to_string(t)).c_str());
                    }
                    finish(m_manager.loadContext(id, UIO_PRIORITY_NORMAL, true, false));
                    uint32_t found = 0;
                    EXPECT_TRUE(m_manager.findContext(name.c_str(), found));
                    finish(m_manager.unloadContext(id, false));
                    EXPECT_EQ(m_manager.destroyContext(id), PSSG::PE_RESULT_NO_ERROR);
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(m_manager.getProxyCount(), 0u);
    uint32_t count = 8;
    m_manager.getContextIds(nullptr, &count);
    EXPECT_EQ(count, 0u);
}

namespace
{
// Tests the global manager instead of a private one, with report output captured so that messages
// can be checked.
class urmResourceManagerSynchronous : public wcoTest::ReportCapture
{
};
} // namespace

// Covers three ways in which synchronousLoading returns without loading: in a game it refuses, an
// empty name counts as success, and an unknown file is reported as an error. None of them may
// leave a context behind.
TEST_F(urmResourceManagerSynchronous, LoadsNothingOutsideTheEditorOrForUnknownFiles)
{
    urmResourceManager& manager = urmResourceManager::s_utilityResourceManager;
    uint32_t count = 64;
    manager.getContextIds(nullptr, &count);
    // The global manager may hold contexts that other code made, so the test compares with the
    // count at the start rather than with zero.
    const uint32_t before = count;

    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    EXPECT_EQ(manager.synchronousLoading("a.pgz"), PSSG::PE_RESULT_UNKNOWN_ERROR);
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    EXPECT_EQ(manager.synchronousLoading(""), PSSG::PE_RESULT_NO_ERROR);
    clearOutput();
    EXPECT_EQ(manager.synchronousLoading("urm_no_such_file.pgz"), PSSG::PE_RESULT_UNKNOWN_ERROR);
    EXPECT_NE(output().find("File not found : urm_no_such_file.pgz"), std::string::npos) << output();
    wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);

    count = 64;
    manager.getContextIds(nullptr, &count);
    EXPECT_EQ(count, before);
    EXPECT_EQ(manager.getSynchronousContextId(), 0u);
}
