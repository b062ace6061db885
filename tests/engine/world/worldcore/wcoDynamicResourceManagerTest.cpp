// The dynamic resources: databases numbered by one counter for every
// manager of the process, released once, and unloaded with their manager.
#include "engine/world/worldcore/wcoDynamicResourceManager.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/init/PSSGInitialise.h"

#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
using namespace Tarvel;

class wcoDynamicResourceManagerTest : public InitialiseTest::KitFixture
{
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no database is created without
    // the library being initialised.
    void SetUp() override { ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize()); }

    // The number after the prefix of the database's name.
    static long numberOf(uint32_t id)
    {
        // The name belongs to the database, so the lock is held until the number has been parsed
        // out of it.
        PSSG::PDatabaseReadLock lock(id, false);
        const PSSG::PDatabase* database = lock.getDatabase();
        const char* name = database != nullptr ? database->getName() : nullptr;
        const size_t prefix = std::strlen(wcoDynamicResourceManager::c_databaseNamePrefix);
        // A missing database, a missing name and a foreign prefix all give -1, which the test
        // rules out before it compares numbers.
        if (name == nullptr || std::strncmp(name, wcoDynamicResourceManager::c_databaseNamePrefix, prefix) != 0)
            return -1;
        return std::strtol(name + prefix, nullptr, 10);
    }
};

TEST_F(wcoDynamicResourceManagerTest, DatabasesAreNumberedAcrossManagersAndUnloadedOnce)
{
    // Held by pointer so that it can be destroyed in the middle of the test while second lives on.
    auto first = std::make_unique<wcoDynamicResourceManager>();
    wcoDynamicResourceManager second;
    const uint32_t a = first->createDatabase();
    const uint32_t b = second.createDatabase();
    const uint32_t c = first->createDatabase();
    ASSERT_NE(0u, a);
    ASSERT_NE(0u, b);
    ASSERT_NE(0u, c);
    ASSERT_LE(0, numberOf(a));
    // Compared relative to a, because the counter belongs to the process and may already have
    // moved: if a is 5, b is 6 and c is 7.
    EXPECT_EQ(numberOf(a) + 1, numberOf(b));
    EXPECT_EQ(numberOf(a) + 2, numberOf(c));
    EXPECT_TRUE(first->ownsDatabase(a));
    EXPECT_FALSE(first->ownsDatabase(b));

    EXPECT_FALSE(first->releaseDatabase(b)) << "not its own";
    EXPECT_NE(nullptr, PSSG::PLinkResolver::findDatabase(b));
    EXPECT_TRUE(first->releaseDatabase(a));
    EXPECT_EQ(nullptr, PSSG::PLinkResolver::findDatabase(a));
    EXPECT_FALSE(first->releaseDatabase(a)) << "released once";
    // Only c is left; the refused calls changed nothing.
    EXPECT_EQ(1u, first->getDatabaseCount());

    first.reset();
    EXPECT_EQ(nullptr, PSSG::PLinkResolver::findDatabase(c)) << "unloaded with its manager";
    // The database of the other manager survives.
    EXPECT_NE(nullptr, PSSG::PLinkResolver::findDatabase(b));
}

} // namespace
