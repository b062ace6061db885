#include "common/commoncore/tvAtomicFile.h"

#include "platform/win32/plFile.h"
#include "tests/engine/world/worldcore/wcoReportCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace
{
using CommonCore::tvAtomicFile;

class tvAtomicFileTest : public wcoTest::ReportCapture
{
protected:
    void SetUp() override
    {
        ReportCapture::SetUp();
        char pattern[] = "/tmp/tvAtomicFileTestXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        std::ofstream(target(), std::ios::binary) << "old contents";
    }
    void TearDown() override
    {
        Platform::plClearFileFaults();
        std::filesystem::permissions(m_root, std::filesystem::perms::all);
        std::filesystem::remove_all(m_root);
        EXPECT_EQ(Platform::plGetOpenFileCount(), 0u);
        ReportCapture::TearDown();
    }

    std::string target() const { return m_root + "/settings.bin"; }
    std::string contents() const
    {
        std::ifstream in(target(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool temporaryExists() const { return std::filesystem::exists(target() + tvAtomicFile::c_temporarySuffix); }

    std::string m_root;
};
} // namespace

TEST_F(tvAtomicFileTest, ReplacesTheFileOnlyOnceEverythingIsWritten)
{
    tvAtomicFile file;
    ASSERT_TRUE(file.open(target().c_str()));
    EXPECT_TRUE(file.write("new ", 4));
    // Until the commit the old file is what a reader sees.
    EXPECT_EQ(contents(), "old contents");
    EXPECT_TRUE(file.write("contents", 8));
    EXPECT_TRUE(file.commit());
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(contents(), "new contents");
    EXPECT_FALSE(temporaryExists());
    EXPECT_EQ(file.getLastError(), 0u);

    // A UTF-16 path names the same file; an empty file is a file too.
    const std::string narrow = target();
    const std::u16string wide(narrow.begin(), narrow.end());
    EXPECT_TRUE(tvAtomicFile::s_writeFile(wide.c_str(), nullptr, 0));
    EXPECT_EQ(contents(), "");
    EXPECT_EQ(output().find("was not saved"), std::string::npos) << output();
}

// Every way a save can fail half-way leaves the old file as it was, removes
// the temporary file and says which file was not saved and why.
TEST_F(tvAtomicFileTest, AFailedWriteFlushOrCloseKeepsTheOldFile)
{
    struct Case
    {
        Platform::plFileFault fault;
        uint32_t skip;
        uint32_t error;
        const char* step;
    };
    const Case cases[] = {
        {Platform::plFileFault::Write, 0, Platform::plErrorDiskFull, "writing"},
        {Platform::plFileFault::Write, 1, Platform::plErrorDiskFull, "writing"},
        {Platform::plFileFault::Flush, 0, Platform::plErrorWriteFault, "flushing"},
        {Platform::plFileFault::Close, 0, Platform::plErrorWriteFault, "closing"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.step);
        clearOutput();
        Platform::plInjectFileFault(entry.fault, entry.skip);
        tvAtomicFile file;
        ASSERT_TRUE(file.open(target().c_str()));
        file.write("new ", 4);
        file.write("contents", 8);
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.getLastError(), entry.error);
        EXPECT_EQ(contents(), "old contents");
        EXPECT_FALSE(temporaryExists());
        EXPECT_NE(output().find(target() + " was not saved: " + entry.step), std::string::npos) << output();
        Platform::plClearFileFaults();

        // A target that keeps failing is reported once; after it was saved
        // again, a new failure is reported again.
        clearOutput();
        Platform::plInjectFileFault(entry.fault, 0);
        EXPECT_FALSE(tvAtomicFile::s_writeFile(target().c_str(), "x", 1));
        EXPECT_EQ(output().find("was not saved"), std::string::npos) << output();
        Platform::plClearFileFaults();
        ASSERT_TRUE(tvAtomicFile::s_writeFile(target().c_str(), "old contents", 12));
    }
}

TEST_F(tvAtomicFileTest, ProtectedTargetsMissingFoldersAndDiscardsLeaveEverythingAsItWas)
{
    // A write-protected file is not replaced behind its owner's back.
    chmod(target().c_str(), 0444);
    EXPECT_FALSE(tvAtomicFile::s_writeFile(target().c_str(), "x", 1));
    EXPECT_EQ(contents(), "old contents");
    EXPECT_FALSE(temporaryExists());
    chmod(target().c_str(), 0644);

    const std::string missing = m_root + "/no/such/folder/file.bin";
    tvAtomicFile file;
    EXPECT_FALSE(file.open(missing.c_str()));
    EXPECT_EQ(file.getLastError(), Platform::plErrorPathNotFound);
    EXPECT_FALSE(file.write("x", 1));
    EXPECT_FALSE(file.commit());
    EXPECT_NE(output().find(missing + " was not saved: creating the temporary file"), std::string::npos) << output();

    // A writer that gives up, or one that is destroyed unfinished, publishes
    // nothing.
    {
        tvAtomicFile abandoned;
        ASSERT_TRUE(abandoned.open(target().c_str()));
        abandoned.write("half", 4);
    }
    ASSERT_TRUE(file.open(target().c_str()));
    file.write("half", 4);
    file.fail(Platform::plErrorInvalidParameter);
    EXPECT_FALSE(file.write("more", 4));
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(contents(), "old contents");
    EXPECT_FALSE(temporaryExists());

    // The rename itself can fail: a folder stands where the file would go.
    const std::string folder = m_root + "/folder";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(folder + "/inside");
    EXPECT_FALSE(tvAtomicFile::s_writeFile(folder.c_str(), "x", 1));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
    EXPECT_FALSE(std::filesystem::exists(folder + tvAtomicFile::c_temporarySuffix));
}
