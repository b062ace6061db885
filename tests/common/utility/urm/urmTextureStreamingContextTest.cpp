/*
 * Runs texture streaming contexts against a TestLoader whose loads and unloads finish when the
 * test says so, so each stage can be checked without real files or timing. Textures go in through
 * create or addTexture, and the prefix of the file name decides whether the database is already
 * there, fails or stays under way. The tests then follow a context from loading to ready to
 * released, watching the loader's list of released ids and the streaming manager's shared count of
 * loads in flight. The last test takes the same path through a running urmResourceManager, reached
 * by the static interface pointer.
 */
#include "common/utility/urm/urmTextureStreamingContext.h"

#include "common/utility/urm/urmResourceManager.h"

#include "tests/common/utility/urmManagerTestSupport.h"
#include "tests/common/utility/urmTestLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Tarvel;
using PSSG::PStreamedTexture;
using PSSG::PTextureStreamingManager;

namespace
{
// Any non-null pointer stands for the receiving texture object: the context
// only tests it and passes it on.
PSSG::PObject* receiver()
{
    // Static, so that the address stays valid after the function returns.
    static int s_marker = 0;
    return reinterpret_cast<PSSG::PObject*>(&s_marker);
}

PStreamedTexture texture(const char* file, const char* second = nullptr, uint32_t state = 0)
{
    return PStreamedTexture{file, second, state, receiver()};
}

// Asks for exactly one release of the id, so a database released twice fails the check just as one
// never released does.
bool wasReleased(urmTest::TestLoader& loader, uint32_t id)
{
    const std::vector<uint32_t> released = loader.released();
    return std::count(released.begin(), released.end(), id) == 1;
}

TEST(urmTextureStreamingContext, ModeChoosesTheFile)
{
    // Modes 1 and 2 expect the first file, here even with state 5. Mode 3 goes by the state: 0 and
    // 1 give the first file, 2 the second. Modes 0, 4 and -1 choose nothing.
    struct Case
    {
        int32_t mode;
        uint32_t state;
        const char* expected;
    } cases[] = {
        {1, 0, "first"},  {2, 5, "first"}, {3, 0, "first"}, {3, 1, "first"},
        {3, 2, "second"}, {0, 0, nullptr}, {4, 2, nullptr}, {-1, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        PStreamedTexture t = texture("first", "second", c.state);
        const char* chosen = urmTextureStreamingContext::chooseFileName(t, c.mode);
        if (c.expected == nullptr)
            EXPECT_EQ(chosen, nullptr) << c.mode;
        else
            EXPECT_STREQ(chosen, c.expected) << c.mode << " " << c.state;
    }
    // An empty name counts as no name, even in a mode that takes the first file.
    PStreamedTexture empty = texture("");
    EXPECT_EQ(urmTextureStreamingContext::chooseFileName(empty, 1), nullptr);
}

TEST(urmTextureStreamingContext, NoTextureThatCanStreamYieldsNoContext)
{
    urmTest::TestLoader loader;
    // Each entry of the list is unusable for a different reason: no receiver, no file name, and a
    // null texture pointer.
    PStreamedTexture noReceiver{"a", nullptr, 0, nullptr};
    PStreamedTexture noFile = texture(nullptr);
    PStreamedTexture* list[] = {&noReceiver, &noFile, nullptr};
    EXPECT_EQ(urmTextureStreamingContext::create(loader, list, 3, 1), nullptr);
    // The entries are turned down before the loader is asked for anything.
    EXPECT_EQ(loader.startCount(), 0);
}

TEST(urmTextureStreamingContext, LoadedDatabaseIsDeliveredAtOnceAndReleased)
{
    urmTest::TestLoader loader;
    PStreamedTexture t = texture("loaded/tex");
    PStreamedTexture* list[] = {&t};
    urmTextureStreamingContext* context = urmTextureStreamingContext::create(loader, list, 1, 1);
    ASSERT_NE(context, nullptr);
    // For a "loaded/" name startLoad hands back a database id and no record, so there is nothing
    // to wait for.
    EXPECT_EQ(context->getPendingLoadCount(), 0u);
    EXPECT_TRUE(context->isReady());
    EXPECT_TRUE(context->hasSucceeded());
    ASSERT_EQ(context->getResourceCount(), 1u);
    // The context refers to the caller's texture by address, so the texture has to outlive that
    // use.
    EXPECT_EQ(context->getResource(0).m_texture, &t);

    // The database has no texture object here, yet it must be released.
    urmTextureStreamingContext::releaseContext(context);
    EXPECT_TRUE(wasReleased(loader, loader.idOf("loaded/tex")));
    EXPECT_EQ(context->getResourceCount(), 0u);
    EXPECT_TRUE(context->isReady());
    // releaseContext empties the context but does not delete it; that stays with the caller.
    delete context;
    EXPECT_EQ(loader.heldUnloads(), 0);
}

TEST(urmTextureStreamingContext, PendingLoadsCountInFlightAndReportFailure)
{
    urmTest::TestLoader loader;
    // The counter is static and shared by all contexts, so the test compares against its value at
    // the start rather than against zero.
    const int64_t before = PTextureStreamingManager::s_loadsInFlight.load();
    PStreamedTexture good = texture("tex/good");
    PStreamedTexture bad = texture("fail/tex");
    PStreamedTexture* list[] = {&good, &bad};
    urmTextureStreamingContext* context = urmTextureStreamingContext::create(loader, list, 2, 2);
    ASSERT_NE(context, nullptr);
    // The "fail/" record is done from the moment it is made, yet it still counts as in flight
    // here: two textures, two loads.
    EXPECT_EQ(PTextureStreamingManager::s_loadsInFlight.load(), before + 2);
    EXPECT_FALSE(context->isReady());

    loader.finishAll();
    // The loader knows nothing of the context, so finished loads are noticed only when the context
    // looks; this call does that before the counts are read.
    EXPECT_TRUE(context->isReady());
    EXPECT_FALSE(context->hasSucceeded());
    EXPECT_EQ(context->getPendingLoadCount(), 0u);
    EXPECT_EQ(PTextureStreamingManager::s_loadsInFlight.load(), before);

    // Only the database that loaded is released.
    context->release(false);
    EXPECT_TRUE(wasReleased(loader, loader.idOf("tex/good")));
    // The failed load has no database, so a second entry here would mean that its id 0 was
    // released.
    EXPECT_EQ(loader.released().size(), 1u);
    delete context;
    EXPECT_EQ(loader.heldUnloads(), 0);
}

TEST(urmTextureStreamingContext, ReleaseDuringLoadWaitsForTheLoadsAndTheUnloads)
{
    urmTest::TestLoader loader;
    // Must be set before the release, because each unload record takes its state from this flag
    // when it is made.
    loader.m_holdUnloads = true;
    PStreamedTexture t = texture("tex/a");
    urmTextureStreamingContext context(loader);
    ASSERT_TRUE(context.addTexture(&t, 1));

    // With a load under way the release is only noted; the loader hears of it once the load is
    // done.
    context.release(false);
    EXPECT_TRUE(context.isReleaseRequested());
    EXPECT_TRUE(loader.released().empty());

    loader.finishAll();
    EXPECT_FALSE(context.isReady()); // the loads are taken over, the release starts
    // The request is cleared when the release starts; from then on the pending unload keeps the
    // context from being ready.
    EXPECT_FALSE(context.isReleaseRequested());
    EXPECT_TRUE(wasReleased(loader, loader.idOf("tex/a")));
    EXPECT_EQ(context.getPendingUnloadCount(), 1u);
    EXPECT_FALSE(context.isReady());

    loader.finishUnloads();
    EXPECT_TRUE(context.isReady());
    EXPECT_EQ(context.getPendingUnloadCount(), 0u);
    EXPECT_EQ(context.getResourceCount(), 0u);
}

// A context destroyed while its loads still run releases those databases
// too and leaves their records.
TEST(urmTextureStreamingContext, DestructionReleasesLoadsStillUnderWay)
{
    urmTest::TestLoader loader;
    const int64_t before = PTextureStreamingManager::s_loadsInFlight.load();
    PStreamedTexture pending = texture("tex/pending");
    PStreamedTexture loaded = texture("loaded/tex");
    {
        urmTextureStreamingContext context(loader);
        ASSERT_TRUE(context.addTexture(&pending, 1));
        // One load under way and one database already present, so the destructor has to deal with
        // both kinds.
        ASSERT_TRUE(context.addTexture(&loaded, 1));
    }
    EXPECT_TRUE(wasReleased(loader, loader.idOf("tex/pending")));
    EXPECT_TRUE(wasReleased(loader, loader.idOf("loaded/tex")));
    // The destructor also takes the unfinished load off the shared count.
    EXPECT_EQ(PTextureStreamingManager::s_loadsInFlight.load(), before);
    EXPECT_EQ(loader.heldUnloads(), 0);
}

} // namespace

namespace
{
// The manager keeps its entries in a database: it runs on the scene graph.
class urmTextureStreamingInterface : public urmTest::ManagerFixture
{
};

// The manager is the scene graph's resource-manager interface while it
// runs: its contexts come from its loader, and terminate hands the
// interface back.

TEST_F(urmTextureStreamingInterface, TheRunningManagerServesTextureStreaming)
{
    // Kept to check that terminate puts back whatever was installed before.
    PSSG::PResourceManagerInterface* const before = PSSG::PResourceManagerInterface::s_instance;
    urmResourceManager manager;
    PStreamedTexture t = texture("loaded/tex");
    PStreamedTexture* list[] = {&t};
    EXPECT_EQ(manager.createTextureStreamingContext(list, 1, 1), nullptr); // no loader

    urmTest::TestLoader loader;
    manager.setLoader(&loader);
    ASSERT_EQ(manager.initialize(), PSSG::PE_RESULT_NO_ERROR);
    PSSG::PResourceManagerInterface* streaming = PSSG::PResourceManagerInterface::s_instance;
    ASSERT_EQ(streaming, &manager);
    PSSG::PTextureStreamingContext* context = streaming->createTextureStreamingContext(list, 1, 1);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->isReady());
    streaming->releaseTextureStreamingContext(context);
    EXPECT_TRUE(wasReleased(loader, loader.idOf("loaded/tex")));
    delete context;
    EXPECT_EQ(loader.heldUnloads(), 0);
    // The loader is declared after the manager and is destroyed first, so the manager is
    // terminated while its loader still exists.
    EXPECT_EQ(manager.terminate(), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(PSSG::PResourceManagerInterface::s_instance, before);
}
} // namespace
