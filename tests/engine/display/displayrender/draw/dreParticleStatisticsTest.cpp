// dreParticleStatisticsTest.cpp
// The particle collector: systems added (also from several threads at once)
// count their particles per emitter; the report's "Synthesis" sheet groups
// them by settings file in order of first use, its "Full" sheet lists each
// with its fade distances in metres and why it is always visible; reset
// empties it; the debug menu's action writes the report only while a
// collector exists.
#include "engine/display/displayrender/draw/dreParticleStatistics.h"

#include "engine/appli/amaDebugManager.h"

#include "tests/engine/display/displaynodes/effects/dnoParticleSystemTestSupport.h"
#include "tests/engine/world/worldcore/wcoReportTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Tarvel;

namespace
{
// The name holds the time that prepare() gives the collector, so the two must agree or report()
// finds no file.
constexpr const char* c_reportFile = "ombral_logs/RenderedParticles_06-12-2026_09-05-01.xml";

// The texts of the Data cells of the worksheet named sheet, in order.
std::vector<std::string> cellsOf(const std::string& xml, const std::string& sheet)
{
    // If the sheet is absent, at stays npos, the loop is skipped and the result is empty, so a
    // comparison with the expected cells fails and shows the whole list.
    std::vector<std::string> cells;
    size_t at = xml.find("<Worksheet ss:Name=\"" + sheet + "\"");
    // Bounds the search to this sheet. Without it the cells of the next worksheet would be read as
    // well.
    const size_t end = at == std::string::npos ? at : xml.find("</Worksheet>", at);
    while (at != std::string::npos)
    {
        at = xml.find("<Data ss:Type=", at);
        // The search runs over the whole text, so a hit past end already belongs to a later sheet.
        if (at == std::string::npos || at > end)
            break;
        // The value of the type attribute differs between cells, so the text is taken to start
        // after the tag's closing bracket.
        const size_t open = xml.find('>', at) + 1;
        const size_t close = xml.find("</Data>", open);
        // The text is kept as written in the file, without decoding XML entities. An empty cell
        // gives an empty string and still takes its place in the list.
        cells.push_back(xml.substr(open, close - open));
        at = close;
    }
    return cells;
}

class dreParticleStatisticsTest : public dnoTest::ParticleFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes up first and goes down last, so the scratch folder lives inside
        // its lifetime.
        dnoTest::ParticleFixture::SetUp();
        m_folder = std::make_unique<wcoReportTest::ScratchFolder>();
    }
    void TearDown() override
    {
        m_folder.reset();
        dnoTest::ParticleFixture::TearDown();
    }

    // Adds a system and, when it names a settings file, initialises its resources so that
    // getSettings() can answer. The file has to be registered with settingsFile() beforehand, as
    // the tests do.
    dnoParticleSystem* system(const char* name, const char* file)
    {
        dnoParticleSystem* added = addSystem(name, file);
        if (added != nullptr && file != nullptr)
            added->initializeResources(true);
        return added;
    }
    // Redirects the report into the scratch folder and fixes its time, which makes the file name
    // predictable. It has to run before the debug action writes anything.
    void prepare(dreParticleStatistics& statistics)
    {
        const Platform::plSystemTime time = wcoReportTest::sampleTime();
        statistics.setReportFileSystem(m_folder->fileSystem());
        statistics.setReportTime(&time);
    }
    std::string report() const { return m_folder->read(c_reportFile); }

    std::unique_ptr<wcoReportTest::ScratchFolder> m_folder;
};

TEST_F(dreParticleStatisticsTest, TheReportGroupsBySettingsAndListsEverySystem)
{
    dpaSettings* smoke = settingsFile("fx_smoke.pgz", 5);
    dpaSettings* sparks = settingsFile("fx_sparks.pgz", 12);
    ASSERT_NE(nullptr, smoke);
    ASSERT_NE(nullptr, sparks);
    // The report divides these by 100 to get metres, so 1000 is printed as 10.00.
    smoke->m_fadeSettings = PSSG::PVector4{1000, 2000, 3000, 4000};
    // One of two separate reasons for being always visible. This one sits on the settings and
    // reads "Yes (settings)"; the flag forced on campfire below sits on the single system and
    // reads "Yes (gameplay)".
    sparks->m_alwaysVisible = true;
    dnoParticleSystem* chimney = system("chimney", "fx_smoke.pgz");
    dnoParticleSystem* forge = system("forge", "fx_sparks.pgz");
    dnoParticleSystem* campfire = system("campfire", "fx_smoke.pgz");
    ASSERT_NE(nullptr, chimney);
    ASSERT_NE(nullptr, chimney->getSettings());
    campfire->setForceAlwaysVisible(true);

    dreParticleStatistics statistics;
    prepare(statistics);
    // Constructing a collector registers it here, which is how the debug action reaches it without
    // being handed a pointer.
    EXPECT_EQ(&statistics, dreParticleStatistics::s_instance);
    for (dnoParticleSystem* added : {chimney, forge, campfire})
        statistics.addParticleSystem(added);
    // A null system is ignored: the count below stays at 3.
    statistics.addParticleSystem(nullptr);
    // 5 for chimney, 12 for forge and 5 for campfire make 22. The largest count is that of one
    // system, 12, and not the 10 that the two smoke systems have together.
    EXPECT_EQ(22, statistics.getTotalParticles());
    EXPECT_EQ(12, statistics.getLargestParticleCount());
    EXPECT_EQ(3u, statistics.getSystemCount());

    amaDebugManager debug;
    ASSERT_TRUE(debug.runAction("DumpXMLRenderedParticles"));
    // The report is read straight after the action, so it must be complete by the time runAction
    // returns.
    const std::string xml = report();
    ASSERT_FALSE(xml.empty());
    // Rows of five cells: the header, one row per settings file, then the total. The two smoke
    // systems share a row, 2 emitters of 5 particles giving 10, and it comes first because chimney
    // was added first.
    const std::vector<std::string> synthesis = {"SettingName",
                                                "Particle Count",
                                                "Emitter Count",
                                                "Particles Count by Emitter",
                                                "Fade (Meter)",
                                                "fx_smoke.pgz",
                                                "10",
                                                "2",
                                                "5",
                                                "10.00 / 20.00 / 30.00 / 40.00",
                                                "fx_sparks.pgz",
                                                "12",
                                                "1",
                                                "12",
                                                "0.00 / 0.00 / 0.00 / 0.00",
                                                "Total",
                                                "22",
                                                "3",
                                                "",
                                                ""};
    EXPECT_EQ(synthesis, cellsOf(xml, "Synthesis"));
    // One row per system in the order added, with no grouping, so fx_smoke.pgz appears twice. The
    // total row has four cells here, not five.
    const std::vector<std::string> full = {"ParticleSystemName",
                                           "SettingName",
                                           "Particles Count by Emitter",
                                           "Fade (Meter)",
                                           "Always Visible",
                                           "chimney",
                                           "fx_smoke.pgz",
                                           "5",
                                           "10.00 / 20.00 / 30.00 / 40.00",
                                           "No",
                                           "forge",
                                           "fx_sparks.pgz",
                                           "12",
                                           "0.00 / 0.00 / 0.00 / 0.00",
                                           "Yes (settings)",
                                           "campfire",
                                           "fx_smoke.pgz",
                                           "5",
                                           "10.00 / 20.00 / 30.00 / 40.00",
                                           "Yes (gameplay)",
                                           "Total",
                                           "",
                                           "22",
                                           ""};
    EXPECT_EQ(full, cellsOf(xml, "Full"));
    for (const char* style : {"styleHeader", "styleTotalRow", "styleNumberHeader", "sTextHeader", "styleTotalResult",
                              "styleNumberResult", "styleTextResult"})
        EXPECT_NE(std::string::npos, xml.find(std::string("<Style ss:ID=\"") + style + "\"")) << style;
    EXPECT_NE(std::string::npos, xml.find("<Style ss:ID=\"sTextHeader\" ss:Parent=\"styleHeader\">"));
    // The filter spans row 1 from column 1 to column 5, the five header cells of the "Full" sheet.
    EXPECT_NE(std::string::npos, xml.find("<x:AutoFilter x:Range=\"R1C1:R1C5\"/>"));

    // Reset also clears the largest count, which could otherwise outlive the systems it came from.
    statistics.reset();
    EXPECT_EQ(0, statistics.getTotalParticles());
    EXPECT_EQ(0, statistics.getLargestParticleCount());
    EXPECT_EQ(0u, statistics.getSystemCount());
}

TEST_F(dreParticleStatisticsTest, SystemsAddedFromSeveralThreadsAllCount)
{
    ASSERT_NE(nullptr, settingsFile("fx_rain.pgz", 3));
    dnoParticleSystem* rain = system("rain", "fx_rain.pgz");
    ASSERT_NE(nullptr, rain);
    dreParticleStatistics statistics;
    std::vector<std::thread> threads;
    // The same system is added each time and is counted anew: 4 threads of 250 calls make 1000
    // systems, and at 3 particles each 3000 particles. An update lost between threads would leave
    // a smaller number.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 250; ++i)
                    statistics.addParticleSystem(rain);
            });
    // The threads use statistics by reference, so they must end before it is read and before it
    // goes out of scope.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(1000u, statistics.getSystemCount());
    EXPECT_EQ(3000, statistics.getTotalParticles());
}

TEST_F(dreParticleStatisticsTest, WithoutACollectorTheActionWritesNothing)
{
    // The test depends on no collector being left alive by an earlier one.
    ASSERT_EQ(nullptr, dreParticleStatistics::s_instance);
    amaDebugManager debug;
    // The action counts as run although there is nothing to report; the writer itself answers
    // false.
    EXPECT_TRUE(debug.runAction("DumpXMLRenderedParticles"));
    EXPECT_FALSE(dreParticleStatistics::s_writeReport());
    EXPECT_FALSE(m_folder->exists("ombral_logs"));
    {
        // The block ends the collector's life at once, to show that its destructor clears
        // s_instance and leaves no dangling pointer.
        dreParticleStatistics statistics;
    }
    EXPECT_EQ(nullptr, dreParticleStatistics::s_instance);
}

} // namespace
