// wgaCommonPrecachedResourcesTest.cpp
// The resource list the four city levels share: read from their ".klr"
// files, intersected by checksum and text, written as a text database and
// let go; a second run in the same process; the failures of its steps.
#include "engine/world/worldgame/wgaCommonPrecachedResources.h"

#include "common/commoncore/tvCRC32.h"
#include "common/utility/urm/urmLevelFilesList.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/world/worldgame/wgaLevelPrecachedResources.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"

#include "tests/engine/world/wgaLevelTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

using namespace Tarvel;

namespace
{
// Two names with the same CRC-32.
constexpr const char* c_twinA = "tstrdkumaw.pgz";
constexpr const char* c_twinB = "qgylkfcgfy.pgz";

class wgaCommonPrecachedResourcesTest : public wgaTest::LevelFixture
{
protected:
    using Lists = std::map<std::string, std::vector<const char*>>;

    // A ".klr" file holding the given kind lists.
    void writeKlr(const char* level, const Lists& lists)
    {
        const std::string name = std::string(level) + ".klr";
        PSSG::PDatabase database(name.c_str(), nullptr);
        for (const auto& [kind, files] : lists)
        {
            auto* list =
                static_cast<urmLevelFilesList*>(urmLevelFilesList::s_element.createObject(&database, kind.c_str()));
            ASSERT_NE(nullptr, list);
            ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, database.addObject(list));
            CommonCore::tvVector<CommonCore::tvFileName> names;
            for (const char* file : files)
                names.push_back(CommonCore::tvFileName(file));
            list->addFiles(names, false);
            names.destroy();
        }
        PSSG::PMemoryStream stream(256, PSSG::PSTREAM_OUTPUT);
        ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR,
                  PSSG::PDatabaseReadWrite::save(&database, &stream, true, nullptr, nullptr, -1));
        writeFile(name, std::string(static_cast<const char*>(stream.getBuffer()), size_t(stream.getSize())));
    }
    // The four levels: "common.pgz" everywhere (from different kinds),
    // "three.pgz" in three of them, and the twins told apart.
    void writeCities()
    {
        writeKlr("lvl_01_continent_city",
                 {{"PREFAB", {"common.pgz", "three.pgz", c_twinA}}, {"STREAMING_INITIAL", {"streamed.pgz"}}});
        writeKlr("lvl_02_south_city",
                 {{"LEVEL_OBJECT", {"three.pgz", "common.pgz", c_twinA}}, {"STREAMING_INITIAL", {"streamed.pgz"}}});
        writeKlr("lvl_07_east_city", {{"TERRAIN", {"three.pgz", c_twinA}},
                                      {"EDITABLE", {"common.pgz"}},
                                      {"STREAMING_INITIAL", {"streamed.pgz"}}});
        // No "STREAMING_INITIAL" here; the twin of the others.
        writeKlr("lvl_08_west_city", {{"CUTSCENE", {"common.pgz", c_twinB}}});
    }
    std::string written()
    {
        std::ifstream file(m_folder.path("data/level/temp_common_level_precached_resources.klrtxt"));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    static uint32_t loadedLists()
    {
        uint32_t count = 0;
        for (const char* const level : wgaCommonPrecachedResources::c_levelNames)
            count += PSSG::PLinkResolver::findDatabaseIdByName((std::string(level) + ".klr").c_str()) != 0 ? 1 : 0;
        return count;
    }
};

TEST(wgaCommonPrecachedResourcesIntersect, KeepsWhatEveryListHoldsByChecksumAndText)
{
    ASSERT_EQ(CommonCore::tvCRC32::computeString(c_twinA), CommonCore::tvCRC32::computeString(c_twinB));
    auto list = [](std::initializer_list<const char*> names)
    {
        CommonCore::tvVector<CommonCore::tvFileName> out;
        for (const char* name : names)
            out.push_back(CommonCore::tvFileName(name));
        return out;
    };
    CommonCore::tvVector<CommonCore::tvFileName> lists[3] = {list({"a.pgz", "b.pgz", c_twinA}),
                                                             list({c_twinB, "b.pgz", "a.pgz"}), list({"a.pgz"})};
    CommonCore::tvVector<CommonCore::tvFileName> common;
    wgaCommonPrecachedResources::s_intersect(lists, 3, common);
    ASSERT_EQ(1u, common.size());
    EXPECT_STREQ("a.pgz", common[0].c_str());
    common.clear();
    lists[2].clear();
    wgaCommonPrecachedResources::s_intersect(lists, 3, common);
    EXPECT_EQ(0u, common.size()) << "an empty list makes nothing common";
    for (auto& l : lists)
        l.destroy();
    common.destroy();
}

// The main road through the service interface, twice in one process: the
// written database is let go after saving, so the second run can make it
// again; the lists are unloaded after a success.
TEST_F(wgaCommonPrecachedResourcesTest, WritesTheSharedListAndRunsAgain)
{
    writeCities();
    for (int run = 0; run < 2; ++run)
    {
        ASSERT_TRUE(wgaCommonPrecachedResources::s_build(m_folder.fileSystem())) << "run " << run;
        const std::string text = written();
        EXPECT_NE(std::string::npos, text.find("COMMON_RESOURCES"));
        EXPECT_NE(std::string::npos, text.find("common.pgz"));
        for (const char* absent : {"three.pgz", "streamed.pgz", c_twinA, c_twinB})
            EXPECT_EQ(std::string::npos, text.find(absent)) << absent;
        EXPECT_EQ(0u, PSSG::PLinkResolver::findDatabaseIdByName(wgaCommonPrecachedResources::c_databaseName))
            << "unloaded after saving";
        EXPECT_EQ(0u, loadedLists());
    }
}

// Step 1 fails on a missing list, and what it loaded before stays loaded;
// step 4 fails while a database of the result's name is loaded, and when
// the list object cannot be made (nothing written then).
TEST_F(wgaCommonPrecachedResourcesTest, FailingStepsReportFailure)
{
    ASSERT_NE(nullptr, appTarvelInterface::s_getInstance());
    EXPECT_FALSE(appTarvelInterface::s_getInstance()->buildCommonPrecachedResources()) << "no lists at all";
    writeKlr("lvl_01_continent_city", {{"PREFAB", {"common.pgz"}}});
    writeKlr("lvl_02_south_city", {{"PREFAB", {"common.pgz"}}});
    EXPECT_FALSE(wgaCommonPrecachedResources::s_build(m_folder.fileSystem()));
    EXPECT_EQ(2u, loadedLists()) << "lists loaded before the failing one stay loaded";
    EXPECT_FALSE(std::filesystem::exists(m_folder.path("data/level/temp_common_level_precached_resources.klrtxt")));

    writeCities();
    const uint32_t blocker = PSSG::PLinkResolver::createDatabase(wgaCommonPrecachedResources::c_databaseName, "");
    ASSERT_NE(0u, blocker);
    EXPECT_FALSE(wgaCommonPrecachedResources::s_build(m_folder.fileSystem())) << "the result cannot be made";
    EXPECT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PLinkResolver::unload(blocker));

    // A list object that cannot be made would leave a file without its
    // list, which reads as "nothing in common": a failure, nothing written.
    CommonCore::tvVector<CommonCore::tvFileName> names;
    names.push_back(CommonCore::tvFileName("common.pgz"));
    const PSSG::PObjectCreateFunction create = urmLevelFilesList::s_element.m_create;
    urmLevelFilesList::s_element.m_create = nullptr;
    EXPECT_FALSE(wgaCommonPrecachedResources::s_write("other_common.klr", names, m_folder.fileSystem()));
    urmLevelFilesList::s_element.m_create = create;
    EXPECT_FALSE(std::filesystem::exists(m_folder.path("data/level/other_common.klrtxt")));
    EXPECT_EQ(0u, PSSG::PLinkResolver::findDatabaseIdByName("other_common.klr"));
    names.destroy();
}
} // namespace
