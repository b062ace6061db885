/*
 * Checks how copies of a resource are named and loaded, and how the pipeline loader releases
 * databases. The tests work on global state: the PSSG link resolver, the global resource manager
 * and urmLinkResolver. The second test therefore puts the previous loader back, and the third ends
 * the resolver if it started it.
 */
#include "common/utility/urm/urmResourceOperations.h"

#include "common/utility/urm/urmLoadingPipeline.h"
#include "common/utility/urm/urmPipelineLoader.h"
#include "common/utility/urm/urmResourceManager.h"
#include "tests/common/utility/urmTestLoader.h"
#include "tests/scenegraph/PSSGLinkTestSupport.h"

#include <gtest/gtest.h>

using namespace Tarvel;

namespace
{
class urmResourceOperationsTest : public LinkTest::LinkFixture
{
};
} // namespace

TEST_F(urmResourceOperationsTest, UniqueNamesCountUpPastTakenOnes)
{
    makeDatabase("copy.pgz");
    makeDatabase("copy.pgz1");
    CommonCore::tvString name;
    // The number goes after the extension: copy.pgz and copy.pgz1 exist, so 2 is the first free
    // one. A name that is not taken comes back unchanged.
    urmMakeUniqueName("copy.pgz", name);
    EXPECT_STREQ(name.c_str(), "copy.pgz2");
    urmMakeUniqueName("fresh.pgz", name);
    EXPECT_STREQ(name.c_str(), "fresh.pgz");
}

TEST_F(urmResourceOperationsTest, UniqueCopyReportsFailuresAndMissingLoads)
{
    urmResourceManager& manager = urmResourceManager::s_utilityResourceManager;
    urmLoader* previous = manager.getLoader();
    urmTest::TestLoader loader;
    manager.setLoader(&loader);
    uint32_t id = 7;
    EXPECT_EQ(urmLoadUniqueCopy(id, "fail/x", this), PSSG::PE_RESULT_UNKNOWN_ERROR);
    EXPECT_EQ(id, 0u);
    // No record was made: the loader's own answer comes back.
    EXPECT_EQ(urmLoadUniqueCopy(id, "loaded/x", this), PSSG::PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS);
    EXPECT_EQ(urmLoadUniqueCopy(id, "", this), PSSG::PE_RESULT_EMPTY_ARGUMENT);
    // The test loader is a local object, so the global manager must get its previous one back
    // before the test returns. An ASSERT above would skip this line on failure.
    manager.setLoader(previous);
}

// Without a task manager the unbind and the unload run on the caller.
TEST_F(urmResourceOperationsTest, PipelineLoaderUnloadsOnlyUnpinnedUnheldDatabases)
{
    // Remembers whether the resolver was down, so that terminate below ends only a start made by
    // this test.
    const bool started = !urmLinkResolver::isInitialized();
    ASSERT_EQ(urmLinkResolver::initialize(), PSSG::PE_RESULT_NO_ERROR);
    PSSG::PDatabase* database = makeDatabase("release.pgz");
    ASSERT_NE(database, nullptr);
    const uint32_t id = database->getID();
    urmUnloadRecord* record = nullptr;
    database->setPinned(true);
    EXPECT_EQ(urmPipelineLoader::s_instance.releaseDatabase(&record, id, nullptr), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(record, nullptr);
    EXPECT_NE(PSSG::PLinkResolver::findDatabase(id), nullptr);
    // Adopted: unpinned and held twice, so the first release keeps it.
    EXPECT_EQ(urmLinkResolver::adoptDatabase(database), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(urmLinkResolver::adoptDatabase(database), PSSG::PE_RESULT_NO_ERROR);
    // Two adoptions make two holds: this release takes them to 1 and returns no record, the next
    // one reaches 0 and unloads the database.
    urmPipelineLoader::s_instance.releaseDatabase(&record, id, nullptr);
    EXPECT_EQ(record, nullptr);
    EXPECT_NE(PSSG::PLinkResolver::findDatabase(id), nullptr);
    urmPipelineLoader::s_instance.releaseDatabase(&record, id, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(urmPipelineLoader::s_instance.isUnloadDone(record));
    urmPipelineLoader::s_instance.releaseUnloadRecord(record);
    EXPECT_EQ(PSSG::PLinkResolver::findDatabase(id), nullptr);
    // An id that names nothing changes nothing.
    EXPECT_EQ(urmPipelineLoader::s_instance.releaseDatabase(&record, id, nullptr), PSSG::PE_RESULT_NO_ERROR);
    EXPECT_EQ(record, nullptr);
    if (started)
        urmLinkResolver::terminate();
}
