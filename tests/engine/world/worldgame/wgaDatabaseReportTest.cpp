// The shut-down's report of the databases still loaded.
#include "engine/world/worldgame/wgaDatabaseReport.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/init/PSSGInitialise.h"

#include "tests/scenegraph/PSSGInitialiseTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
class wgaDatabaseReportTest : public InitialiseTest::KitFixture
{
};

TEST_F(wgaDatabaseReportTest, ListsEveryDatabaseStillLoadedWithItsState)
{
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::initialize());
    std::vector<std::string> before;
    // The lambda captures nothing, so the vector travels through the void pointer; each line is
    // copied into a std::string.
    auto collect = [](const char* line, void* lines)
    { static_cast<std::vector<std::string>*>(lines)->push_back(line); };
    // Databases may already be loaded at this point, so this first report gives the baseline for
    // the count below.
    Tarvel::reportLoadedDatabases(collect, &before);

    const uint32_t loaded = PSSG::PLinkResolver::createDatabase("leaked.pgz", "leaked.pgz");
    const uint32_t loading = PSSG::PLinkResolver::createDatabase("half.pgz", "half.pgz");
    ASSERT_NE(0u, loaded);
    ASSERT_NE(0u, loading);
    // Only this one is marked; "half.pgz" stays as created, which earns it the suffix expected
    // below.
    PSSG::PLinkResolver::findDatabase(loaded)->markLoaded();

    std::vector<std::string> lines;
    EXPECT_EQ(before.size() + 2, Tarvel::reportLoadedDatabases(collect, &lines));
    char expected[64];
    // The id is padded to at least three digits: 5 would give "005 - leaked.pgz".
    std::snprintf(expected, sizeof(expected), "%03u - leaked.pgz", loaded);
    // The whole line must match, but its place in the report does not matter.
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), expected));
    std::snprintf(expected, sizeof(expected), "%03u - half.pgz (not fully loaded)", loading);
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), expected));
}
} // namespace
