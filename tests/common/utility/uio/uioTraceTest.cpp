// uioTraceTest.cpp
// The I/O trace records phases only while it runs and is written whole into
// its folder; files are replaced only by complete ones.
#include "common/utility/uio/uioTrace.h"

#include "common/utility/uio/uioAtomicFile.h"
#include "tests/common/utility/uprTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace Tarvel;
namespace fs = std::filesystem;

namespace
{
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(uioTrace, RecordsOnlyWhileRunningAndWritesItsFolder)
{
    uprTestFolder folder;
    {
        uioTraceScope ignored("before", 11);
    }
    EXPECT_FALSE(uioTrace::s_saveAndStop(folder.fileSystem(), "trace", "logs")) << "none runs";
    ASSERT_TRUE(uioTrace::s_start());
    {
        uioTraceScope step("level_load", 11);
    }
    uioTrace::s_addRecord(1.0, 1.5, "streaming resource initialization", nullptr, 10);
    EXPECT_EQ(2u, uioTrace::s_getRecordCount());
    EXPECT_TRUE(uioTrace::s_saveAndStop(folder.fileSystem(), "trace", "logs"));
    EXPECT_FALSE(uioTrace::s_isRunning());
    const std::string text = readAll(folder.path("logs/trace.txt"));
    EXPECT_EQ(std::string::npos, text.find("before"));
    EXPECT_NE(std::string::npos, text.find("11\t"));
    EXPECT_NE(std::string::npos, text.find("10\t1.000000\t1.500000\t0.500000\tstreaming resource initialization"));
}

// A write that cannot complete leaves the old file as it was and no
// temporary file behind.
TEST(uioAtomicFile, AFailedWriteLeavesTheOldFile)
{
    uprTestFolder folder;
    ASSERT_TRUE(uioWriteFileAtomically(folder.fileSystem(), "kept.txt", "old", 3));
    EXPECT_TRUE(uioWriteFileAtomically(folder.fileSystem(), "kept.txt", "new", 3));
    EXPECT_EQ("new", readAll(folder.path("kept.txt")));
    // The temporary name is taken by a folder: nothing can be written.
    fs::create_directories(folder.path("kept.txt.tmp"));
    EXPECT_FALSE(uioWriteFileAtomically(folder.fileSystem(), "kept.txt", "newer", 5));
    EXPECT_EQ("new", readAll(folder.path("kept.txt")));
    EXPECT_FALSE(uioWriteFileAtomically(folder.fileSystem(), "missing/folder.txt", "x", 1));
    EXPECT_FALSE(fs::exists(folder.path("missing/folder.txt.tmp")));
    EXPECT_FALSE(uioWriteFileAtomically(nullptr, "kept.txt", "x", 1));
}
} // namespace
