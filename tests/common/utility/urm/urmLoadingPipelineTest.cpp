// The loading pipeline end to end: databases written by the binary writer
// are packed into a pack archive, found through the path resolver, read,
// inflated and linked by loader tasks on worker threads. A gate task that
// holds the only worker keeps loads queued where a test must look at them
// before they run.
#include "common/utility/urm/urmLoadingPipeline.h"

#include "common/utility/uio/uioIOBuffer.h"
#include "common/utility/upr/uprPackArchive.h"
#include "common/utility/upr/uprPathResolver.h"
#include "common/utility/urm/urmBindTasks.h"
#include "common/utility/urm/urmLinkResolution.h"
#include "common/utility/urm/urmResourceContext.h"
#include "common/utility/urm/urmResourceManager.h"
#include "common/utilitythreading/uthAsyncResult.h"
#include "common/utilitythreading/uthTaskManager.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "platform/win32/plDebug.h"
#include "scenegraph/dx11/PSSGDX11RenderDevice.h"
#include "scenegraph/io/PSSGMemoryStream.h"
#include "scenegraph/os/PSSGOS.h"
#include "scenegraph/render/PSSGRenderDevice.h"
#include "tests/common/utility/uprPackWriter.h"
#include "tests/common/utility/uprTestFolder.h"
#include "tests/scenegraph/PSSGLinkTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace PSSG;
using namespace Tarvel;
using LinkTest::Target;

namespace
{
// An object whose link is stored as a literal text, so that fixtures can
// hold any link text (one to a missing object or database included).
class urmTestLinker : public Target
{
public:
    urmTestLinker(PDatabase* database, const char* name) : Target(database, name) {}
    const PElement* getElement() const override { return &s_element; }

    static PResult load(PObject& object, PParser& parser)
    {
        urmTestLinker& linker = static_cast<urmTestLinker&>(object);
        const char* text = nullptr;
        PResult result = parser.exchangeString(s_linkIndex, text);
        const std::string linkText = text != nullptr ? text : "";
        if (result == PE_RESULT_NO_ERROR)
            result = PObjectSerialization::loadBase(object, parser);
        if (result == PE_RESULT_NO_ERROR && !linkText.empty())
        {
            PLinkProxy<Target> proxy(&linker.m_target);
            result = parser.requestLink(&object, linkText.c_str(), proxy);
        }
        return result;
    }
    static PResult save(PObject& object, PParser& parser)
    {
        urmTestLinker& linker = static_cast<urmTestLinker&>(object);
        const char* text = linker.m_text.c_str();
        const PResult result = parser.exchangeString(s_linkIndex, text);
        return result == PE_RESULT_NO_ERROR ? PObjectSerialization::saveBase(object, parser) : result;
    }

    std::string m_text;
    Target* m_target = nullptr;
    static inline int32_t s_linkIndex = 0;
    static inline PAttributeDefinition s_attributes[1] = {{"link", &s_linkIndex, PE_ATTRIBUTE_KIND_STRING}};
    static inline PElement s_element{
        "URMTESTLINKER", &PObject::s_create<urmTestLinker>, &Target::s_element, s_attributes, 1, 0};
};

struct urmTestObject
{
    const char* name;
    const char* link; // "" for none
};

std::string gzip(const std::string& data)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, uLong(data.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Holds the one worker thread until opened, so that loader tasks queue up.
class urmGateTask : public uthTask
{
public:
    explicit urmGateTask(std::atomic<bool>* open) : uthTask("urmGateTask"), m_open(open)
    {
        setPriority(UTH_PRIORITY_HIGHEST);
        setAffinity(UTH_AFFINITY_WORKER);
    }
    void doWork(uthTaskWorker*) override
    {
        s_entered = true;
        while (!m_open->load())
            PSSGOS::sleep(1);
    }
    std::atomic<bool>* m_open;
    static inline std::atomic<bool> s_entered{false};
};
} // namespace

class urmLoadingPipelineTest : public LinkTest::LinkFixture
{
protected:
    static void SetUpTestSuite()
    {
        LinkTest::LinkFixture::SetUpTestSuite();
        PElement::s_register(urmTestLinker::s_element);
        LinkTest::initialiseTables();
        ASSERT_TRUE(
            PObjectSerialization::registerType(&urmTestLinker::s_element, &urmTestLinker::load, &urmTestLinker::save));
    }
    static void TearDownTestSuite()
    {
        PObjectSerialization::unregisterType(&urmTestLinker::s_element);
        PElementRegistry::s_get().unregisterElement(urmTestLinker::s_element);
        LinkTest::LinkFixture::TearDownTestSuite();
    }

    void SetUp() override
    {
        LinkTest::LinkFixture::SetUp();
        uioAllocator::startAllocator();
        ASSERT_EQ(uprPathResolver::initialize(), PE_RESULT_NO_ERROR);
        m_previousManager = uthTaskManager::s_get();
        m_manager = new uthTaskManager();
        uthTaskManager::s_set(m_manager);
        ASSERT_EQ(urmLinkResolver::initialize(), PE_RESULT_NO_ERROR);
        urmLinkResolver::resetStatistics();
    }
    void TearDown() override
    {
        m_gateOpen = true;
        delete m_manager;
        uthTaskManager::s_set(m_previousManager);
        urmLinkResolver::setLoaderTaskLimit(1);
        urmLinkResolver::setMaxFileBytes(0);
        urmLinkResolver::terminate();
        uprPathResolver::terminate();
        uioAllocator::stopAllocator();
        LinkTest::LinkFixture::TearDown();
    }

    void startWorkers(uint32_t threads)
    {
        m_main.threadId = PSSGOS::getCurrentThreadID();
        m_main.label = "main thread";
        m_workerDescs.assign(threads, uthTaskWorkerDesc{nullptr, false});
        uthTaskManagerDesc desc{threads, m_workerDescs.data(), 1u, &m_main, 100};
        m_manager->initialize(desc);
        urmLinkResolver::setLoaderTaskLimit(threads);
    }

    // Occupies the single worker until m_gateOpen.
    void closeGate()
    {
        urmGateTask::s_entered = false;
        m_gateOpen = false;
        (new urmGateTask(&m_gateOpen))->submit();
        while (!urmGateTask::s_entered.load())
            PSSGOS::sleep(1);
    }

    // The bytes of a database of urmTestLinker objects, written by the
    // binary writer.
    static std::string databaseBytes(const std::vector<urmTestObject>& objects)
    {
        PDatabase* database = new PDatabase("urmScratch", nullptr);
        for (const urmTestObject& object : objects)
        {
            urmTestLinker* linker = make<urmTestLinker>(database, object.name);
            if (linker != nullptr)
                linker->m_text = object.link;
        }
        PMemoryStream out(0, PSTREAM_OUTPUT);
        EXPECT_EQ(PE_RESULT_NO_ERROR, PDatabaseReadWrite::save(database, &out, true, nullptr, nullptr, -1));
        std::string bytes(static_cast<const char*>(out.getBuffer()), static_cast<size_t>(out.getSize()));
        delete database;
        return bytes;
    }

    void mountPack(const std::vector<uprPackWriter::uprPackedFile>& files, const char* name = "pack")
    {
        uprPackWriter::write(m_folder.path(""), name, uprPackWriter::build(files));
        const std::string file = std::string(name) + ".kpk";
        auto* pack = new uprPackArchive(10, m_folder.fileSystem(), ("<" + file + ">").c_str());
        ASSERT_EQ(pack->open(file.c_str(), ".", false), PE_RESULT_NO_ERROR);
        uprPathResolver::addEntry(pack);
    }

    // Drops the top-level hold of a loaded database and waits (bounded)
    // until it and everything its unload released are gone.
    static bool unloadNow(uint32_t id)
    {
        urmUnloadRecord* unload = nullptr;
        EXPECT_EQ(urmLinkResolver::releaseDatabase(&unload, id, nullptr), PE_RESULT_NO_ERROR);
        if (unload == nullptr)
            return false;
        for (int32_t i = 0; i < 20000 && !urmLinkResolver::isUnloadDone(unload); ++i)
            PSSGOS::sleep(1);
        const bool done = urmLinkResolver::isUnloadDone(unload);
        urmLinkResolver::releaseUnloadRecord(unload);
        return done;
    }

    // startLoad with this fixture as requester: the result, the record
    // through record.
    PResult load(const char* name, int32_t priority, urmLoadRecord** record, uint32_t* id,
                 const void* requester = nullptr)
    {
        urmLoadRequest request;
        request.m_outRecord = record;
        request.m_outDatabaseId = id;
        request.m_priority = &priority;
        request.m_fileName = name;
        request.m_requester = requester != nullptr ? requester : this;
        return urmLinkResolver::startLoad(request);
    }

    // Bounded, so that a fault fails the test instead of hanging it.
    static bool waitDone(const urmLoadRecord* record)
    {
        for (int32_t i = 0; i < 20000 && !record->m_done.load(); ++i)
            PSSGOS::sleep(1);
        return record->m_done.load();
    }

    static urmTestLinker* linker(uint32_t id, const char* name)
    {
        PDatabase* database = PLinkResolver::findDatabase(id);
        return database != nullptr ? static_cast<urmTestLinker*>(database->link(name)) : nullptr;
    }
    static PObject* object(const char* database, const char* name)
    {
        PDatabase* found = PLinkResolver::findDatabase(PLinkResolver::findDatabaseIdByName(database));
        return found != nullptr ? found->link(name) : nullptr;
    }

    uprTestFolder m_folder;
    uthTaskManager* m_manager = nullptr;
    uthTaskManager* m_previousManager = nullptr;
    uthAttachedThreadDesc m_main{};
    std::vector<uthTaskWorkerDesc> m_workerDescs;
    std::atomic<bool> m_gateOpen{true};
};

// A database that links into two others (one of them gzip-compressed, one
// named without an object) loads them from the pack and completes only
// after they are linked; its forward internal link resolves too.
TEST_F(urmLoadingPipelineTest, LoadsLinkedDatabasesFromAPackOnWorkers)
{
    mountPack({{"a.pgz", databaseBytes({{"toB", "b.pgz#t1"}, {"forward", "#late"}, {"whole", "c.pgz"}, {"late", ""}})},
               {"b.pgz", databaseBytes({{"t1", "c.pgz#t2"}})},
               {"c.pgz", gzip(databaseBytes({{"object", ""}, {"t2", ""}}))}});
    startWorkers(3);

    urmLoadRecord* record = nullptr;
    uint32_t id = 0;
    ASSERT_EQ(load("a.pgz", 2, &record, &id), PE_RESULT_NO_ERROR);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(id, 0u);
    ASSERT_TRUE(waitDone(record));
    EXPECT_FALSE(record->m_failed.load());

    EXPECT_EQ(linker(id, "toB")->m_target, object("b.pgz", "t1"));
    EXPECT_EQ(linker(id, "forward")->m_target, linker(id, "late"));
    EXPECT_EQ(linker(id, "whole")->m_target, object("c.pgz", "object"));
    auto* t1 = static_cast<urmTestLinker*>(object("b.pgz", "t1"));
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t1->m_target, object("c.pgz", "t2"));
    for (const char* name : {"a.pgz", "b.pgz", "c.pgz"})
    {
        PDatabase* database = PLinkResolver::findDatabase(PLinkResolver::findDatabaseIdByName(name));
        ASSERT_NE(database, nullptr) << name;
        EXPECT_TRUE(PLinkResolver::isFullyLinked(database)) << name;
    }
    EXPECT_EQ(urmLinkResolver::findTable(id), 0);

    urmLoadStatistics statistics;
    urmLinkResolver::getStatistics(statistics);
    EXPECT_GT(statistics.m_compressedBytes, 0u);
    EXPECT_GT(statistics.m_inflatedBytes, statistics.m_compressedBytes);

    // Loaded now: no record is joined.
    urmLoadRecord* again = nullptr;
    uint32_t againId = 0;
    EXPECT_EQ(load("a.pgz", 1, &again, &againId), PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(againId, id);
    urmLinkResolver::removeRequester(record, this);
}

namespace
{
// Counts the command lists that binding asks for (one per bind of a whole
// database) and records none, so that no execute task is made.
class urmCountingDevice : public PDX11RenderDevice
{
public:
    PCommandList* createCommandList(const char* name) override
    {
        if (std::strcmp(name, "cmdBinding") == 0)
            ++m_bindLists;
        return nullptr;
    }
    PRenderContext* getThreadContext() override { return nullptr; }
    bool isImmediateContext(const PRenderContext*) const override { return false; }
    void beginRecording(PRenderContext*, PCommandList*) override {}
    void endRecording(PRenderContext*, PCommandList*) override {}
    void executeCommandLists(PRenderContext*, PCommandList* const*, uint32_t) override {}
    void lockContext() override {}
    void unlockContext() override {}
    std::atomic<int32_t> m_bindLists{0};
};

std::mutex s_unloadLock;
std::vector<std::string> s_unloadOrder;

void recordUnloading(PDatabase* database)
{
    std::lock_guard<std::mutex> guard(s_unloadLock);
    s_unloadOrder.push_back(database->getName());
}

std::vector<std::string> unloadOrder()
{
    std::lock_guard<std::mutex> guard(s_unloadLock);
    return s_unloadOrder;
}

size_t positionOf(const std::vector<std::string>& order, const char* name)
{
    return size_t(std::find(order.begin(), order.end(), name) - order.begin());
}

// An unload job drops its own reference to its record just after the record
// is done and its waiters are woken, so a waiter may look before the record
// has left the table with that last reference.
bool leavesUnloadingTable(uint32_t databaseId)
{
    for (int32_t i = 0; i < 20000 && urmLinkResolver::isUnloading(databaseId); ++i)
        PSSGOS::sleep(1);
    return !urmLinkResolver::isUnloading(databaseId);
}
} // namespace

// A context loads linked databases from a pack through the pipeline on
// workers and binds each once it is fully linked; its unload takes along
// the databases that only its files linked to, each after every database
// that linked into it. A file the pack lacks fails the load and is read
// again on the next request.
TEST_F(urmLoadingPipelineTest, ContextLoadsBindsAndUnloadsWithItsCascade)
{
    mountPack({{"level.pgz", databaseBytes({{"sky", "shared.pgz#dome"}, {"ground", "props.pgz#rock"}})},
               {"props.pgz", databaseBytes({{"rock", "shared.pgz#dome"}})},
               {"shared.pgz", gzip(databaseBytes({{"dome", ""}}))}});
    startWorkers(3);
    urmCountingDevice device;
    PDX11RenderDevice::s_device = &device;
    s_unloadOrder.clear();
    urmLinkResolver::setDatabaseHooks(nullptr, &recordUnloading);
    urmResourceManager manager;
    manager.setLoader(urmLinkResolver::getLoader());
    ASSERT_EQ(manager.initialize(), PE_RESULT_NO_ERROR);
    const uint32_t context = manager.createContext("level");
    {
        urmResourceManager::ContextLock lock(manager, context);
        ASSERT_NE(lock.get(), nullptr);
        EXPECT_EQ(lock->addResource("level.pgz"), PE_RESULT_NO_ERROR);
        EXPECT_EQ(lock->addResource("later.pgz"), PE_RESULT_NO_ERROR);
    }
    auto finish = [](uthAsyncResult* result)
    {
        result->wait();
        const int32_t code = result->getResult();
        result->release();
        return code;
    };
    EXPECT_EQ(finish(manager.loadContext(context, UIO_PRIORITY_NORMAL, true, false)), 1); // later.pgz is missing
    uint32_t laterId = 7;
    EXPECT_EQ(manager.getDatabase(laterId, "later.pgz"), PE_RESULT_NO_ERROR);
    EXPECT_EQ(laterId, 0u);

    uint32_t levelId = 0;
    EXPECT_EQ(manager.getDatabase(levelId, "level.pgz"), PE_RESULT_NO_ERROR);
    ASSERT_NE(levelId, 0u);
    EXPECT_EQ(linker(levelId, "sky")->m_target, object("shared.pgz", "dome"));
    EXPECT_EQ(linker(levelId, "ground")->m_target, object("props.pgz", "rock"));
    EXPECT_EQ(static_cast<urmTestLinker*>(object("props.pgz", "rock"))->m_target, object("shared.pgz", "dome"));
    EXPECT_EQ(urmLinkResolver::getHoldCount(PLinkResolver::findDatabase(levelId)), 1);
    // Linked databases are held by their links only.
    EXPECT_EQ(urmLinkResolver::getHoldCount(object("shared.pgz", "dome")->getDatabase()), 0);
    // A database that others link to may finish its own fully-linked step
    // after theirs.
    for (int32_t i = 0; i < 20000 && device.m_bindLists.load() < 3; ++i)
        PSSGOS::sleep(1);
    EXPECT_EQ(device.m_bindLists.load(), 3);

    // The file turns up: the next load reads it.
    mountPack({{"later.pgz", databaseBytes({{"t", ""}})}}, "patch");
    EXPECT_EQ(finish(manager.loadContext(context, UIO_PRIORITY_NORMAL, false, false)), 0);
    EXPECT_EQ(manager.getDatabase(laterId, "later.pgz"), PE_RESULT_NO_ERROR);
    EXPECT_NE(laterId, 0u);

    EXPECT_EQ(finish(manager.unloadContext(context, false)), 0);
    for (const char* name : {"level.pgz", "props.pgz", "shared.pgz", "later.pgz"})
        EXPECT_EQ(PLinkResolver::findDatabaseIdByName(name), 0u) << name;
    const std::vector<std::string> order = unloadOrder();
    ASSERT_EQ(order.size(), 4u);
    EXPECT_LT(positionOf(order, "level.pgz"), positionOf(order, "props.pgz"));
    EXPECT_LT(positionOf(order, "props.pgz"), positionOf(order, "shared.pgz"));
    EXPECT_TRUE(leavesUnloadingTable(levelId));

    urmLinkResolver::setDatabaseHooks(nullptr, nullptr);
    for (int32_t i = 0; i < 20000 && urmBindTasks::getBindTasksInFlight() != 0; ++i)
        PSSGOS::sleep(1);
    PDX11RenderDevice::s_device = nullptr;
    manager.endDeferredUnloads();
    // A finished operation's last reference may go on its own thread a
    // moment after its waiter returned, and it uses the manager.
    for (int32_t i = 0; i < 20000 && manager.getLiveOperationCount() != 0; ++i)
        PSSGOS::sleep(1);
    EXPECT_EQ(manager.getLiveOperationCount(), 0);
    EXPECT_EQ(manager.destroyContext(context), PE_RESULT_NO_ERROR);
    EXPECT_EQ(manager.terminate(), PE_RESULT_NO_ERROR);
}

// Two databases that both link to a third are let go together: the third
// is unloaded once, by the cascade of whichever goes last, whose unload then
// completes only after it.
TEST_F(urmLoadingPipelineTest, SharedTargetOfTwoUnloadsGoesOnceAndLast)
{
    mountPack({{"u.pgz", databaseBytes({{"toS", "s.pgz#t"}})},
               {"v.pgz", databaseBytes({{"toS", "s.pgz#t"}})},
               {"s.pgz", databaseBytes({{"t", ""}})}});
    startWorkers(2);
    s_unloadOrder.clear();
    urmLinkResolver::setDatabaseHooks(nullptr, &recordUnloading);
    urmLoadRecord* u = nullptr;
    urmLoadRecord* v = nullptr;
    uint32_t uId = 0;
    uint32_t vId = 0;
    ASSERT_EQ(load("u.pgz", 1, &u, &uId), PE_RESULT_NO_ERROR);
    ASSERT_EQ(load("v.pgz", 1, &v, &vId), PE_RESULT_NO_ERROR);
    ASSERT_TRUE(waitDone(u));
    ASSERT_TRUE(waitDone(v));
    urmLinkResolver::removeRequester(u, this);
    urmLinkResolver::removeRequester(v, this);
    const uint32_t sId = PLinkResolver::findDatabaseIdByName("s.pgz");
    ASSERT_NE(sId, 0u);

    // Held by the hold it never had: releasing it changes nothing.
    urmUnloadRecord* none = nullptr;
    EXPECT_EQ(urmLinkResolver::releaseDatabase(&none, sId, nullptr), PE_RESULT_NO_ERROR);
    EXPECT_EQ(none, nullptr);
    EXPECT_NE(PLinkResolver::findDatabase(sId), nullptr);

    urmUnloadRecord* first = nullptr;
    urmUnloadRecord* second = nullptr;
    closeGate(); // both unloads queue up before either runs
    EXPECT_EQ(urmLinkResolver::releaseDatabase(&first, uId, nullptr), PE_RESULT_NO_ERROR);
    EXPECT_EQ(urmLinkResolver::releaseDatabase(&second, vId, nullptr), PE_RESULT_NO_ERROR);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(PLinkResolver::findDatabaseIdByName("u.pgz"), 0u); // out of the registry at once
    m_gateOpen = true;
    for (int32_t i = 0; i < 20000 && !(urmLinkResolver::isUnloadDone(first) && urmLinkResolver::isUnloadDone(second));
         ++i)
        PSSGOS::sleep(1);
    EXPECT_TRUE(urmLinkResolver::isUnloadDone(first));
    EXPECT_TRUE(urmLinkResolver::isUnloadDone(second));
    // Done means the target went too.
    EXPECT_EQ(PLinkResolver::findDatabase(sId), nullptr);
    const std::vector<std::string> order = unloadOrder();
    EXPECT_EQ(std::count(order.begin(), order.end(), "s.pgz"), 1);
    EXPECT_EQ(order.back(), "s.pgz");
    urmLinkResolver::releaseUnloadRecord(first);
    urmLinkResolver::releaseUnloadRecord(second);
    EXPECT_TRUE(leavesUnloadingTable(sId));
    urmLinkResolver::setDatabaseHooks(nullptr, nullptr);
}

// Releasing a database while its file is still being read cancels the load:
// the load record ends failed (its id is gone), and the unload waits for the
// load step before it deletes the database. The link resolver's own
// clean-up never takes a database that a load holds.
TEST_F(urmLoadingPipelineTest, ReleaseDuringTheLoadCancelsItAndHoldsKeepDatabases)
{
    mountPack({{"held.pgz", databaseBytes({{"t", ""}})}, {"gone.pgz", databaseBytes({{"toHeld", "held.pgz#t"}})}});
    startWorkers(1);
    urmLoadRecord* held = nullptr;
    uint32_t heldId = 0;
    ASSERT_EQ(load("held.pgz", 1, &held, &heldId), PE_RESULT_NO_ERROR);
    ASSERT_TRUE(waitDone(held));
    urmLinkResolver::removeRequester(held, this);
    EXPECT_FALSE(PLinkResolver::unloadUnreferenced());
    EXPECT_NE(PLinkResolver::findDatabase(heldId), nullptr);

    closeGate();
    urmLoadRecord* gone = nullptr;
    uint32_t goneId = 0;
    ASSERT_EQ(load("gone.pgz", 1, &gone, &goneId), PE_RESULT_NO_ERROR);
    urmUnloadRecord* unload = nullptr;
    EXPECT_EQ(urmLinkResolver::releaseDatabase(&unload, goneId, nullptr), PE_RESULT_NO_ERROR);
    ASSERT_NE(unload, nullptr);
    EXPECT_TRUE(gone->m_cancelled.load());
    m_gateOpen = true;
    ASSERT_TRUE(waitDone(gone));
    EXPECT_TRUE(gone->m_failed.load());
    EXPECT_EQ(gone->m_databaseId, 0u);
    for (int32_t i = 0; i < 20000 && !urmLinkResolver::isUnloadDone(unload); ++i)
        PSSGOS::sleep(1);
    EXPECT_TRUE(urmLinkResolver::isUnloadDone(unload));
    urmLinkResolver::releaseUnloadRecord(unload);
    urmLinkResolver::removeRequester(gone, this);
    EXPECT_EQ(urmLinkResolver::findTable(goneId), 0);
    EXPECT_EQ(PLinkResolver::findDatabaseIdByName("gone.pgz"), 0u);
    // Its link never reached the held database, which stays as it was.
    EXPECT_EQ(PLinkResolver::findDatabase(heldId)->getLinkCount(), 1);
    EXPECT_TRUE(unloadNow(heldId));

    // A database built in memory joins the same bookkeeping.
    PDatabase* built = makeDatabase("built.pgz");
    ASSERT_NE(built, nullptr);
    const uint32_t builtId = built->getID();
    EXPECT_EQ(urmLinkResolver::adoptDatabase(built), PE_RESULT_NO_ERROR);
    EXPECT_FALSE(PLinkResolver::unloadUnreferenced());
    EXPECT_TRUE(unloadNow(builtId));
    EXPECT_EQ(PLinkResolver::findDatabase(builtId), nullptr);
}

// A wait for a record ends when its step ends, or at once when the record
// becomes done: the steps here are far longer than a test run, so only the
// done flag's signal can end them. A thread outside the task manager sleeps.
TEST_F(urmLoadingPipelineTest, WaitsForRecordsEndWhenTheRecordIsDone)
{
    mountPack({{"waited.pgz", databaseBytes({{"t", ""}})}});
    startWorkers(1);
    constexpr uint32_t c_longStepMs = 600000;

    closeGate();
    urmLoadRecord* record = nullptr;
    uint32_t id = 0;
    ASSERT_EQ(load("waited.pgz", 1, &record, &id), PE_RESULT_NO_ERROR);
    std::thread([&] { EXPECT_FALSE(urmLinkResolver::waitDone(record, 1)); }).join();
    std::atomic<int32_t> loaded{-1};
    std::thread loadWaiter([&] { loaded = urmLinkResolver::waitDone(record, c_longStepMs) ? 1 : 0; });
    m_gateOpen = true;
    loadWaiter.join();
    EXPECT_EQ(loaded.load(), 1);
    EXPECT_FALSE(record->m_failed.load());
    EXPECT_TRUE(urmLinkResolver::waitDone(record, 0));
    urmLinkResolver::removeRequester(record, this);
    EXPECT_TRUE(urmLinkResolver::waitDone(nullptr, 0));

    // The unload may be over before the waiter starts; it returns all the
    // same.
    closeGate();
    urmUnloadRecord* unload = nullptr;
    EXPECT_EQ(urmLinkResolver::releaseDatabase(&unload, id, nullptr), PE_RESULT_NO_ERROR);
    ASSERT_NE(unload, nullptr);
    std::atomic<int32_t> unloaded{-1};
    std::thread unloadWaiter([&] { unloaded = urmLinkResolver::waitUnloadDone(unload, c_longStepMs) ? 1 : 0; });
    m_gateOpen = true;
    unloadWaiter.join();
    EXPECT_EQ(unloaded.load(), 1);
    urmLinkResolver::releaseUnloadRecord(unload);
    EXPECT_EQ(PLinkResolver::findDatabase(id), nullptr);
}

TEST_F(urmLoadingPipelineTest, DatabasesLinkingEachOtherBothComplete)
{
    mountPack({{"x.pgz", databaseBytes({{"tx", "y.pgz#ty"}})}, {"y.pgz", databaseBytes({{"ty", "x.pgz#tx"}})}});
    startWorkers(3);
    for (int32_t round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        urmLoadRecord* x = nullptr;
        urmLoadRecord* y = nullptr;
        uint32_t xId = 0;
        uint32_t yId = 0;
        const int32_t first = round;
        ASSERT_EQ(load(round == 0 ? "x.pgz" : "y.pgz", 1, &x, &xId), PE_RESULT_NO_ERROR);
        // The second file is the first one's link target: its load joins
        // that load, or finds it over already (18, the database held all the
        // same).
        const PResult second = load(round == 0 ? "y.pgz" : "x.pgz", 1, &y, &yId);
        ASSERT_TRUE(second == PE_RESULT_NO_ERROR || second == PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS) << second;
        ASSERT_NE(yId, 0u);
        ASSERT_TRUE(waitDone(x));
        EXPECT_FALSE(x->m_failed.load());
        if (y != nullptr)
        {
            ASSERT_TRUE(waitDone(y));
            EXPECT_FALSE(y->m_failed.load());
        }
        EXPECT_EQ(static_cast<urmTestLinker*>(object("x.pgz", "tx"))->m_target, object("y.pgz", "ty"));
        EXPECT_EQ(static_cast<urmTestLinker*>(object("y.pgz", "ty"))->m_target, object("x.pgz", "tx"));
        urmLinkResolver::removeRequester(x, this);
        if (y != nullptr)
            urmLinkResolver::removeRequester(y, this);
        (void)first;
        // Unlink and unload for the next round.
        for (const char* name : {"x.pgz", "y.pgz"})
        {
            urmTestLinker* holder = static_cast<urmTestLinker*>(object(name, name[0] == 'x' ? "tx" : "ty"));
            PLinkProxy<Target> proxy(&holder->m_target);
            (void)PLinkResolver::releaseLink(holder, proxy);
        }
        EXPECT_TRUE(unloadNow(xId));
        EXPECT_TRUE(unloadNow(yId));
        EXPECT_EQ(PLinkResolver::findDatabaseIdByName("x.pgz"), 0u);
    }
}

// Failures: which loads fail, which links are only dropped, and that a
// failed load leaves nothing behind, so that the next request reads the
// file again.
TEST_F(urmLoadingPipelineTest, FailuresAndDroppedLinks)
{
    const std::string garbage = "PSSG this is not a database at all";
    mountPack({{"badinternal.pgz", databaseBytes({{"holder", "#nobody"}})},
               {"missingtarget.pgz", databaseBytes({{"holder", "absent.pgz#x"}, {"other", "fine.pgz#t"}})},
               {"fine.pgz", databaseBytes({{"t", ""}})},
               {"wrongobject.pgz", databaseBytes({{"holder", "fine.pgz#nothere"}})},
               {"corrupt.pgz", garbage},
               {"badgzip.pgz", std::string("\x1f\x8b", 2) + std::string(36, 'z') + std::string("\x64\0\0\0", 4)},
               // A 20-byte gzip image whose trailer claims 4 GiB.
               {"liargzip.pgz", std::string("\x1f\x8b", 2) + std::string(14, 'z') + std::string("\xff\xff\xff\xff", 4)},
               {"large.pgz", std::string(5000, 'x')},
               {"largegzip.pgz", gzip(std::string(5000, 'x'))},
               {"onebyte.pgz", std::string("\x1f", 1)},
               {"random.pgz", std::string("\x93\x11 random bytes, not a database")}});
    // Files past the limit are refused whether stored as they are or
    // compressed.
    urmLinkResolver::setMaxFileBytes(4096);
    startWorkers(3);
    // Dropped links are logged from the workers.
    std::mutex outputLock;
    std::string output;
    std::pair<std::mutex*, std::string*> capture{&outputLock, &output};
    Platform::plSetDebugOutputSink(
        [](const char* text, void* user)
        {
            auto* capture = static_cast<std::pair<std::mutex*, std::string*>*>(user);
            std::lock_guard<std::mutex> guard(*capture->first);
            *capture->second += text;
        },
        &capture);
    ASSERT_NE(wcoLogManager::s_create(), nullptr);

    struct Case
    {
        const char* file;
        bool fails;
    };
    const Case cases[] = {
        {"badinternal.pgz", true}, {"missingtarget.pgz", false}, {"wrongobject.pgz", false}, {"corrupt.pgz", true},
        {"badgzip.pgz", true},     {"onebyte.pgz", true},        {"notinthepack.pgz", true}, {"liargzip.pgz", true},
        {"large.pgz", true},       {"largegzip.pgz", true},      {"random.pgz", false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.file);
        urmLoadRecord* record = nullptr;
        uint32_t id = 0;
        ASSERT_EQ(load(test.file, 1, &record, &id), PE_RESULT_NO_ERROR);
        ASSERT_TRUE(waitDone(record));
        EXPECT_EQ(record->m_failed.load(), test.fails);
        const uint32_t registered = PLinkResolver::findDatabaseIdByName(test.file);
        if (test.fails)
        {
            EXPECT_EQ(record->m_databaseId, 0u) << "a failed load must not hand out a dead id";
            EXPECT_EQ(registered, 0u);
            EXPECT_EQ(urmLinkResolver::findTable(id), 0);
            // Retried on the next request: a new record, not "exists".
            urmLoadRecord* retry = nullptr;
            EXPECT_EQ(load(test.file, 1, &retry, nullptr), PE_RESULT_NO_ERROR);
            ASSERT_NE(retry, nullptr);
            EXPECT_TRUE(waitDone(retry));
            urmLinkResolver::removeRequester(retry, this);
        }
        else
            EXPECT_EQ(registered, id);
        urmLinkResolver::removeRequester(record, this);
    }
    // The dropped link stays empty; the good one beside it is made.
    EXPECT_EQ(static_cast<urmTestLinker*>(object("missingtarget.pgz", "holder"))->m_target, nullptr);
    EXPECT_EQ(static_cast<urmTestLinker*>(object("missingtarget.pgz", "other"))->m_target, object("fine.pgz", "t"));
    EXPECT_EQ(PLinkResolver::findDatabaseIdByName("absent.pgz"), 0u);
    EXPECT_EQ(static_cast<urmTestLinker*>(object("wrongobject.pgz", "holder"))->m_target, nullptr);
    EXPECT_TRUE(PLinkResolver::isFullyLinked(
        PLinkResolver::findDatabase(PLinkResolver::findDatabaseIdByName("missingtarget.pgz"))));

    wcoLogManager::s_destroy();
    Platform::plSetDebugOutputSink(nullptr, nullptr);
    std::lock_guard<std::mutex> guard(outputLock);
    // The link into the missing file is dropped either while it waits in the
    // failing load (incoming) or after that load has gone (outgoing).
    EXPECT_NE(output.find("of database missingtarget.pgz: link \"absent.pgz#x\" could not be resolved"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Dropped outgoing links of database wrongobject.pgz: link \"fine.pgz#nothere\""),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Dropped internal links of database badinternal.pgz: link \"#nobody\""), std::string::npos)
        << output;
    // What failed is named by its file, not by the folder or pack it is in.
    for (const char* refused : {"liargzip.pgz is refused", "largegzip.pgz is refused",
                                "large.pgz is 5000 bytes, more than the 4096", "notinthepack.pgz could not be read",
                                "random.pgz is neither XML nor a \"PSSG\" database: loaded as one binary object"})
        EXPECT_NE(output.find(refused), std::string::npos) << refused << "\n" << output;
}

// Two requesters share one record: the larger priority wins, falls back
// when it leaves, and is inherited by the database the record links to.
// While the worker is held, one loader task holds all queued jobs.
TEST_F(urmLoadingPipelineTest, SharedRecordsPrioritiesAndOneLoaderTask)
{
    mountPack({{"p.pgz", databaseBytes({{"toQ", "q.pgz#t"}})},
               {"q.pgz", databaseBytes({{"t", ""}})},
               {"r.pgz", databaseBytes({{"t", ""}})}});
    startWorkers(1);
    urmLinkResolver::setLoaderTaskLimit(1);
    closeGate();

    int32_t first = 0;
    int32_t second = 0;
    urmLoadRecord* p = nullptr;
    urmLoadRecord* shared = nullptr;
    urmLoadRecord* r = nullptr;
    uint32_t pId = 0;
    uint32_t sharedId = 0;
    ASSERT_EQ(load("p.pgz", 1, &p, &pId, &first), PE_RESULT_NO_ERROR);
    ASSERT_EQ(load("p.pgz", 3, &shared, &sharedId, &second), PE_RESULT_NO_ERROR);
    ASSERT_EQ(load("r.pgz", 0, &r, nullptr, &first), PE_RESULT_NO_ERROR);
    EXPECT_EQ(shared, p);
    EXPECT_EQ(sharedId, pId);
    EXPECT_EQ(p->m_priority, 3);
    EXPECT_EQ(urmLinkResolver::getRunningLoaderTasks(), 1u);
    EXPECT_EQ(urmLinkResolver::getStartedLoaderTasks(), 1u);
    urmLinkResolver::removeRequester(p, &second);
    EXPECT_EQ(p->m_priority, 1);
    urmLinkResolver::addRequester(p, &second, 2);
    EXPECT_EQ(p->m_priority, 2);

    m_gateOpen = true;
    ASSERT_TRUE(waitDone(p));
    ASSERT_TRUE(waitDone(r));
    EXPECT_FALSE(p->m_failed.load());
    EXPECT_EQ(static_cast<urmTestLinker*>(object("p.pgz", "toQ"))->m_target, object("q.pgz", "t"));
    urmLinkResolver::removeRequester(p, &first);
    urmLinkResolver::removeRequester(p, &second);
    urmLinkResolver::removeRequester(r, &first);
}

std::mutex s_hookLock;
std::vector<std::string> s_linkedOrder;

void recordLinked(PDatabase* database)
{
    std::lock_guard<std::mutex> guard(s_hookLock);
    s_linkedOrder.push_back(database->getName());
}

// One loader task on one worker: higher priorities first, the newest job of
// a priority first, and a database finishes as soon as it is linked. A link
// into a database whose job is still queued waits in that database's
// incoming links, including a link that names the database alone.
TEST_F(urmLoadingPipelineTest, JobOrderAndWaitingLinks)
{
    mountPack({{"m.pgz", databaseBytes({{"t", ""}})},
               {"n.pgz", databaseBytes({{"t", ""}})},
               {"lo.pgz", databaseBytes({{"t", ""}})},
               {"hi.pgz", databaseBytes({{"t", ""}})},
               {"z.pgz", databaseBytes({{"object", ""}, {"other", ""}})},
               {"w.pgz", databaseBytes({{"whole", "z.pgz"}, {"part", "z.pgz#other"}})}});
    startWorkers(1);
    urmLinkResolver::setLoaderTaskLimit(1);
    urmLinkResolver::setDatabaseHooks(&recordLinked, nullptr);
    s_linkedOrder.clear();

    closeGate();
    const char* names[] = {"m.pgz", "n.pgz", "lo.pgz", "hi.pgz"};
    const int32_t priorities[] = {1, 1, 0, 3};
    urmLoadRecord* records[4] = {};
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_EQ(load(names[i], priorities[i], &records[i], nullptr), PE_RESULT_NO_ERROR);
    m_gateOpen = true;
    for (urmLoadRecord* record : records)
        ASSERT_TRUE(waitDone(record));
    EXPECT_EQ(s_linkedOrder, (std::vector<std::string>{"hi.pgz", "n.pgz", "m.pgz", "lo.pgz"}));

    // w is read first (newest), while z still waits in the queue.
    closeGate();
    urmLoadRecord* z = nullptr;
    urmLoadRecord* w = nullptr;
    uint32_t wId = 0;
    ASSERT_EQ(load("z.pgz", 1, &z, nullptr), PE_RESULT_NO_ERROR);
    ASSERT_EQ(load("w.pgz", 1, &w, &wId), PE_RESULT_NO_ERROR);
    m_gateOpen = true;
    ASSERT_TRUE(waitDone(z));
    ASSERT_TRUE(waitDone(w));
    EXPECT_EQ(linker(wId, "whole")->m_target, object("z.pgz", "object"));
    EXPECT_EQ(linker(wId, "part")->m_target, object("z.pgz", "other"));
    urmLinkResolver::setDatabaseHooks(nullptr, nullptr);
    for (urmLoadRecord* record : records)
        urmLinkResolver::removeRequester(record, this);
    urmLinkResolver::removeRequester(z, this);
    urmLinkResolver::removeRequester(w, this);
}

// Link texts split at the first '#'; a database name alone means the
// object "object"; a database part that does not fit is refused whole.
TEST(urmLinkResolutionTest, SplitLinkText)
{
    const std::string longName(300, 'n');
    struct Case
    {
        std::string text;
        bool fits;
        const char* database;
        const char* object;
    };
    const Case cases[] = {
        {"a#b#c", true, "a", "b#c"},         {"level.pgz#node", true, "level.pgz", "node"},
        {"#local", true, "", "local"},       {"alone.pgz", true, "alone.pgz", "object"},
        {"trailing#", true, "trailing", ""}, {longName + "#x", false, "", "x"},
        {longName, false, "", "object"},     {std::string(255, 'm') + "#y", true, nullptr, "y"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.text.substr(0, 40));
        char database[urmLinkResolver::c_databaseNameSize];
        const char* objectName = nullptr;
        EXPECT_EQ(urmLinkResolution::splitLinkText(test.text.c_str(), database, sizeof(database), &objectName),
                  test.fits);
        if (test.database != nullptr)
            EXPECT_STREQ(database, test.database);
        else
            EXPECT_EQ(std::strlen(database), 255u);
        EXPECT_STREQ(objectName, test.object);
    }
}
