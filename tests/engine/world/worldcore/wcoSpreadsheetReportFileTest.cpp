/*
 * Checks that a spreadsheet report is written under a temporary name and gets its final name only
 * once it is finished. The fixture gives a test its own scratch folder, and reports are opened at
 * a fixed sample time, so both file names are known beforehand. The tests then take a report
 * through its possible ends (commit, close, discard, or destruction while open) and look in the
 * folder for which of the two files is left.
 */
#include "engine/world/worldcore/wcoSpreadsheetReportFile.h"

#include "common/utility/uio/uioFileSystem.h"
#include "engine/world/worldcore/wcoSpreadsheetWriter.h"
#include "platform/win32/plFile.h"
#include "platform/win32/plSystem.h"

#include "tests/engine/world/worldcore/wcoReportTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace Tarvel;

namespace
{
using wcoReportTest::sampleTime;

// A scratch folder with a "logs" folder in it.
class wcoSpreadsheetReportFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = m_folder.root();
        m_fileSystem = m_folder.fileSystem();
        std::filesystem::create_directory(m_root + "/logs");
    }
    // Runs after the test body, whose local report objects are destroyed by then, so a count above
    // zero means that a path through the report file kept its handle.
    void TearDown() override { EXPECT_EQ(Platform::plGetOpenFileCount(), 0u); }
    std::string read(const std::string& relative) const { return m_folder.read(relative); }
    bool exists(const std::string& relative) const { return m_folder.exists(relative); }

    wcoReportTest::ScratchFolder m_folder;
    std::string m_root;
    // Borrowed from m_folder and not deleted here, so it is of use only as long as the fixture
    // lives.
    uioFileSystem* m_fileSystem = nullptr;
};

// Both paths are relative to the scratch folder and spell out the sample time. If sampleTime or
// the file name format changes, these must change with it.
const char c_target[] = "logs/RenderedMeshList_06-12-2026_09-05-01.xml";
const char c_temporary[] = "logs/RenderedMeshList_06-12-2026_09-05-01.xml.tmp";
} // namespace

TEST(wcoSpreadsheetReportFile, FileNamesCarryDateAndTimeAndRejectPaths)
{
    CommonCore::tvString name;
    ASSERT_TRUE(wcoSpreadsheetReportFile::s_buildFileName("Stats", sampleTime(), name));
    EXPECT_STREQ(name.c_str(), "Stats_06-12-2026_09-05-01.xml");
    for (const char* bad : {(const char*)nullptr, "", ".", "..", "../Stats", "a/b", "a\\b", "c:Stats"})
    {
        // On the first pass name still holds the good result from above, so finding it empty shows
        // that a refused call clears its output.
        EXPECT_FALSE(wcoSpreadsheetReportFile::s_buildFileName(bad, sampleTime(), name)) << (bad ? bad : "null");
        EXPECT_TRUE(name.empty());
    }
}

TEST_F(wcoSpreadsheetReportFileTest, ReportAppearsUnderItsNameOnlyOnceCommitted)
{
    wcoSpreadsheetReportFile file;
    ASSERT_TRUE(file.open(m_fileSystem, "logs", "RenderedMeshList", sampleTime()));
    EXPECT_STREQ(file.getPath().c_str(), c_target);
    EXPECT_FALSE(file.open(m_fileSystem, "logs", "Other", sampleTime())); // already open

    wcoSpreadsheetWriter writer(file);
    writer.beginDocument();
    writer.startElement(wcoSsWorksheet("Meshes"));
    writer.endElement();
    writer.endDocument();
    EXPECT_TRUE(writer.isGood());
    // Ending the document does not finish the file: the text is complete here, yet it still sits
    // under the temporary name until commit.
    EXPECT_TRUE(exists(c_temporary));
    EXPECT_FALSE(exists(c_target));

    ASSERT_TRUE(file.commit());
    EXPECT_FALSE(exists(c_temporary));
    const std::string text = read(c_target);
    // The size stays readable after commit and counts the closing zero byte too.
    EXPECT_EQ(text.size(), file.getSize());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\0');
    EXPECT_NE(text.find("<Worksheet ss:Name=\"Meshes\">"), std::string::npos);
    EXPECT_FALSE(file.commit()); // nothing open any more
    EXPECT_FALSE(file.write("x", 1));
}

TEST_F(wcoSpreadsheetReportFileTest, AbandonedReportLeavesTheOlderFileUntouched)
{
    {
        // The stream is a temporary that closes at the end of this statement, so the older file is
        // complete on disk before the report opens.
        std::ofstream(m_root + "/" + c_target, std::ios::binary) << "previous";
        wcoSpreadsheetReportFile file;
        ASSERT_TRUE(file.open(m_fileSystem, "logs", "RenderedMeshList", sampleTime()));
        EXPECT_TRUE(file.write("partial", 7));
        // Destroyed without commit, as when a report stops half-way.
    }
    EXPECT_FALSE(exists(c_temporary));
    EXPECT_EQ(read(c_target), "previous");

    wcoSpreadsheetReportFile file;
    ASSERT_TRUE(file.open(m_fileSystem, "logs", "RenderedMeshList", sampleTime()));
    // Removes the temporary file at once, while the object is still alive, without waiting for the
    // destructor.
    file.discard();
    EXPECT_FALSE(exists(c_temporary));
    EXPECT_FALSE(file.isOpen());
}

TEST_F(wcoSpreadsheetReportFileTest, OpenRefusesBadArguments)
{
    wcoSpreadsheetReportFile file;
    // A refused open leaves the object closed and reusable: the same object opens successfully
    // below.
    EXPECT_FALSE(file.open(nullptr, "logs", "Stats", sampleTime()));
    EXPECT_FALSE(file.open(m_fileSystem, "logs", "../escape", sampleTime()));
    EXPECT_FALSE(file.open(m_fileSystem, "missing/folder", "Stats", sampleTime()));
    EXPECT_FALSE(file.isOpen());
    // Without a folder the report goes to the file system's root.
    ASSERT_TRUE(file.open(m_fileSystem, nullptr, "Stats", sampleTime()));
    // Unlike discard or destruction, close leaves the report under its final name.
    EXPECT_TRUE(file.close());
    EXPECT_TRUE(exists("Stats_06-12-2026_09-05-01.xml"));
}
