// The log manager: the line prefix and frame counter, the log file names, the
// message entries reaching the debugger output, the scene-graph sink and the
// file-log channels.
#include "engine/world/worldcore/wcoLogManager.h"

#include "engine/world/worldcore/wcoErrorManager.h"
#include "platform/win32/plSystem.h"
#include "scenegraph/os/PSSGError.h"
#include "wcoReportCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Tarvel::wcoLogManager;

// Adds nothing of its own: logs(), output() and clearOutput(), which the tests call, are inherited
// from ReportCapture.
class wcoLogManagerTest : public wcoTest::ReportCapture
{
};

// Compares the returned length with strlen, so each test that reads a prefix through here also
// checks that the count leaves out the terminator.
std::string prefixOf(wcoLogManager& log, bool update)
{
    char buffer[wcoLogManager::c_prefixSize];
    const int32_t length = log.formatLinePrefix(buffer, sizeof(buffer), update);
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen(buffer)));
    return buffer;
}

TEST_F(wcoLogManagerTest, FirstPrefixShowsFrameZeroAndEqualTimes)
{
    const std::string prefix = prefixOf(logs(), true);
    std::smatch match;
    // A matching prefix looks like "f0000 -   1.234s - 1.234s - ": the first time may carry
    // leading blanks, the second may not.
    ASSERT_TRUE(std::regex_match(prefix, match, std::regex("f0000 - ( *[0-9]+\\.[0-9]{3})s - ([0-9]+\\.[0-9]{3})s - ")))
        << prefix;
    EXPECT_EQ(match[1].str().size(), 7u); // "%7.3f" pads on the left
    // The texts differ by that padding, so they are compared as numbers; std::stod skips leading
    // blanks.
    EXPECT_EQ(std::stod(match[1].str()), std::stod(match[2].str()));
}

TEST_F(wcoLogManagerTest, FrameNumberWrapsAfter9999)
{
    // Counting from frame 0, 9999 steps give the largest number that fits four digits. One more
    // step must give f0000, not f10000, so that the prefix keeps its width.
    for (int i = 0; i < 9999; ++i)
        logs().incrementFrameNumber();
    EXPECT_EQ(prefixOf(logs(), false).substr(0, 5), "f9999");
    logs().incrementFrameNumber();
    EXPECT_EQ(prefixOf(logs(), false).substr(0, 5), "f0000");
}

TEST_F(wcoLogManagerTest, PrefixIsCutToTheBuffer)
{
    // Six bytes hold five characters and the terminator. The result is the length actually stored,
    // 5, unlike snprintf, which would report the full length. A null buffer gives 0 whatever size
    // is passed.
    char small[6];
    EXPECT_EQ(logs().formatLinePrefix(small, sizeof(small), true), 5);
    EXPECT_STREQ(small, "f0000");
    EXPECT_EQ(logs().formatLinePrefix(nullptr, 10, true), 0);
}

TEST_F(wcoLogManagerTest, MessageEntriesReachTheDebuggerOutput)
{
    Tarvel::wcoErrorInfo info;
    std::strcpy(info.prefix, "f0001 - ");
    // The "%s" must come out as it stands: a record's message is finished text and must not be
    // used as a format string again.
    std::strcpy(info.message, "loaded %s level");
    logs().logRecord(0, info, 0);
    logs().logErrorText("error block\n");
    logs().logText("file only\n", 0); // the file logs are never open
    // logRecord puts prefix and message together and ends the line itself, while the error text
    // brings its own line end.
    EXPECT_EQ(output(), "f0001 - loaded %s level\nerror block\n");

    // Scene-graph messages pass through the manager's sink unchanged.
    clearOutput();
    EXPECT_NE(PSSG::getDebugOutput(), PSSG::getDefaultDebugOutput());
    PSSG::debugWrite("scene graph says hi\n");
    EXPECT_EQ(output(), "scene graph says hi\n");

    // Destroying the manager must give the scene graph its default output back, or later
    // scene-graph messages would go to the sink of a manager that is gone.
    Tarvel::wcoLogManager::s_destroy();
    EXPECT_EQ(PSSG::getDebugOutput(), PSSG::getDefaultDebugOutput());
}

TEST_F(wcoLogManagerTest, LogFileNamesTakeTheExecutableNameUpToItsFirstDot)
{
    struct Case
    {
        const char* path;
        const char* base;
    };
    // The base name starts after the last slash, backslash or colon and ends at the first dot
    // after that, so "Ombral.final.x64.exe" gives "Ombral". A null path gives an empty name, and
    // the run name is then an underscore followed by the stamp.
    const Case cases[] = {
        {"/opt/ombral/Ombral.final.x64.exe", "Ombral"},
        {"C:\\Games\\Ombral\\OmbralGame.exe", "OmbralGame"},
        {"D:Tool.exe", "Tool"},
        {"plain", "plain"},
        {nullptr, ""},
    };
    for (const Case& c : cases)
    {
        wcoLogManager::s_buildLogFileNames(c.path);
        EXPECT_STREQ(wcoLogManager::s_getLogBaseName(), c.base);
        EXPECT_TRUE(std::regex_match(wcoLogManager::s_getLogStartStamp(),
                                     std::regex("[0-9]{2}-[0-9]{2}-[0-9]{4}_[0-9]{2}-[0-9]{2}-[0-9]{2}")));
        EXPECT_EQ(std::string(wcoLogManager::s_getLogRunName()),
                  std::string(c.base) + "_" + wcoLogManager::s_getLogStartStamp());
    }
    // Called without a path, the function must find a non-empty base name by itself.
    wcoLogManager::s_buildLogFileNames();
    EXPECT_STRNE(wcoLogManager::s_getLogBaseName(), "");
    EXPECT_STREQ(wcoLogManager::s_getLogEngineFileName(), "");
}

TEST_F(wcoLogManagerTest, DateTimeStampLayout)
{
    // Single digits are padded and the day comes before the month: day 7 of month 3 begins
    // "07-03". The six-byte buffer below keeps just those five characters.
    Platform::plSystemTime time{};
    time.year = 2026;
    time.month = 3;
    time.day = 7;
    time.hour = 5;
    time.minute = 4;
    time.second = 9;
    char stamp[32];
    wcoLogManager::s_formatDateTimeStamp(stamp, sizeof(stamp), time);
    EXPECT_STREQ(stamp, "07-03-2026_05-04-09");
    char small[6];
    wcoLogManager::s_formatDateTimeStamp(small, sizeof(small), time);
    EXPECT_STREQ(small, "07-03");
}

TEST_F(wcoLogManagerTest, FileLogSwitchesOnlyStoreWhileNoChannelIsOpen)
{
    EXPECT_TRUE(logs().isAsyncFileLogs());
    logs().setAsyncFileLogs(true);
    EXPECT_TRUE(logs().isAsyncFileLogs());
    logs().setAsyncFileLogs(false);
    EXPECT_FALSE(logs().isAsyncFileLogs());
    EXPECT_FALSE(logs().getChannel(0).isAsync());
    logs().setFileLogsEnabled(true);
    logs().setFileLogsEnabled(false);
    EXPECT_FALSE(logs().areFileLogsOpen());
    EXPECT_FALSE(logs().getChannel(1).isOpen());
}

TEST(wcoFileLogChannel, AppendsInBothModesAndCountsWhatItCannotWrite)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "wcoFileLogChannelTest";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "run.log").string();
    {
        // The inner scope destroys the channel before the file is read back, so no text can still
        // be waiting in it.
        Tarvel::wcoFileLogChannel channel;
        channel.write("dropped\n");
        EXPECT_EQ(channel.getDroppedCount(), 1u);
        channel.open(file.c_str(), false);
        channel.write("one\n");
        // Switching the mode on an open channel must neither lose nor reorder text, nor truncate
        // the file: the three lines are written synchronously, asynchronously and synchronously
        // again.
        channel.setAsync(true);
        channel.write("two\n");
        channel.setAsync(false);
        channel.write("three\n");
        EXPECT_EQ(channel.getDroppedCount(), 1u);
        // The parent folders do not exist, so this open fails. The channel must then count "lost"
        // as dropped, 1 + 1 = 2, and not append it to the earlier file.
        const std::string missing = (folder / "no" / "such" / "dir.log").string();
        channel.open(missing.c_str(), true);
        channel.write("lost\n");
        EXPECT_EQ(channel.getDroppedCount(), 2u);
    }
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "one\ntwo\nthree\n");
    std::filesystem::remove_all(folder);
}

TEST_F(wcoLogManagerTest, ReportsFromManyThreadsKeepWholeLines)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [t]
            {
                for (int i = 0; i < 50; ++i)
                {
                    static bool s_site = true;
                    char text[32];
                    std::snprintf(text, sizeof(text), "thread %d line %d", t, i);
                    CommonCore::errorMsg(CommonCore::tvErrorType_Log, "f.cpp", 1, "fn", nullptr, text, s_site, nullptr);
                }
            });
    }
    // The frame number moves while the threads report, so a line may carry any frame reached so
    // far; the pattern below therefore accepts any four digits.
    for (int i = 0; i < 100; ++i)
        logs().incrementFrameNumber();
    for (std::thread& thread : threads)
        thread.join();
    // Read after the joins, when all 4 * 50 = 200 reports have been made. A torn or merged line
    // would fail the pattern or change the count.
    std::istringstream lines(output());
    std::string line;
    int count = 0;
    const std::regex shape("f[0-9]{4} - +[0-9]+\\.[0-9]{3}s - -?[0-9]+\\.[0-9]{3}s - thread [0-3] line [0-9]+");
    while (std::getline(lines, line))
    {
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
        ++count;
    }
    EXPECT_EQ(count, 200);
}

} // namespace
