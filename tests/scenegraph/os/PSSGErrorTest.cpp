/*
 * Checks the engine's shared error, assertion and debug-output state: result code texts, the
 * formatted last error, the error callback, the break hook and the version string. Because that
 * state belongs to the whole process, the fixture resets its settings around each test, while the
 * platform debug sink is taken off by the tests that install it. Results are observed through
 * small recorders passed in as callbacks or sinks, and one that points at a test's local must be
 * detached before that local goes away.
 */
#include "scenegraph/os/PSSGError.h"

#include "platform/win32/plDebug.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace PSSG;

namespace
{
const char* const c_outOfRange = "PError::getErrorString: Result ID out of known result range";

// Resets the process-wide error state around each test.
class PErrorTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        PError::setFileAndLineAndFunction(nullptr, 0, nullptr);
        PError::setCallback(nullptr);
        PError::setInteractivePointer(nullptr);
        PError::setBreakOnErrorPointer(nullptr);
        setAssertionBreak(false);
        setAssertionBreakHook(nullptr);
        resetDebugOutput();
    }
};

struct CallbackRecord
{
    std::string message;
    const char* file = nullptr;
    uint32_t line = 0;
    const char* function = nullptr;
    bool* interactive = nullptr;
    bool* breakOnError = nullptr;
    int calls = 0;
};
CallbackRecord s_record;

// Its false result comes back as the result of setLastError, which gives true when no callback is
// set.
bool recordingCallback(const char* message, const char* file, uint32_t line, const char* function, bool* interactive,
                       bool* breakOnError)
{
    s_record.message = message;
    s_record.file = file;
    s_record.line = line;
    s_record.function = function;
    s_record.interactive = interactive;
    s_record.breakOnError = breakOnError;
    ++s_record.calls;
    return false;
}

int s_breakCount = 0;
void countingBreak() { ++s_breakCount; }

class CapturingOutput : public PDebugOutput
{
public:
    void write(const char* text) override { m_text += text; }
    std::string m_text;
};

void captureSink(const char* text, void* user) { *static_cast<std::string*>(user) += text; }
} // namespace

TEST_F(PErrorTest, ErrorStringsCoverEveryCodeAndRefuseOthers)
{
    EXPECT_STREQ(PError::getErrorString(0), "No Error");
    EXPECT_STREQ(PError::getErrorString(13), "Application is out of memory");
    EXPECT_STREQ(PError::getErrorString(25), "The link resolution process failed.");
    // 26 is the last code in range and 27 the first beyond it; -1 covers the lower end.
    EXPECT_STRNE(PError::getErrorString(26), c_outOfRange);
    EXPECT_STREQ(PError::getErrorString(27), c_outOfRange);
    EXPECT_STREQ(PError::getErrorString(-1), c_outOfRange);
    // Ties the number of strings to the number of result codes, so a change to only one of them
    // stops the build.
    static_assert(PError::c_resultStringCount == PE_RESULT_COUNT);
}

TEST_F(PErrorTest, MessageCarriesTheRecordedLocation)
{
    PError::setFileAndLineAndFunction("a", 12, "f");
    EXPECT_TRUE(PError::setLastError("bad %d", 5));
    EXPECT_STREQ(PError::getLastError(), "a(12): f:\nbad 5");

    // The location is kept for later messages.
    PError::setLastError("again");
    EXPECT_STREQ(PError::getLastError(), "a(12): f:\nagain");

    // Null names print as unknown, but the line is not 0, so the header still appears.
    PError::setFileAndLineAndFunction(nullptr, 7, nullptr);
    PError::setLastError("x%s", "y");
    EXPECT_STREQ(PError::getLastError(), "unknown(7): unknown:\nxy");

    PError::setFileAndLineAndFunction("a", 0, "f");
    PError::setLastError("no header");
    EXPECT_STREQ(PError::getLastError(), "no header");
}

TEST_F(PErrorTest, LongMessagesAreCutToTheBuffer)
{
    // The length must stay above c_lastErrorSize for anything to be cut; one byte of the buffer
    // goes to the terminator.
    std::string longText(20000, 'z');
    PError::setLastError("%s", longText.c_str());
    EXPECT_EQ(std::strlen(PError::getLastError()), PError::c_lastErrorSize - 1);

    // A header that alone fills the buffer leaves no room for the message.
    std::string longFile(20000, 'f');
    PError::setFileAndLineAndFunction(longFile.c_str(), 1, "g");
    PError::setLastError("message");
    const char* stored = PError::getLastError();
    EXPECT_EQ(std::strlen(stored), PError::c_lastErrorSize - 1);
    EXPECT_EQ(std::strstr(stored, "message"), nullptr);

    char small[6];
    // The return value is the full length of the stored text, not the number of characters copied.
    // Six bytes hold five f characters and the terminator.
    EXPECT_EQ(PError::copyLastError(small, sizeof(small)), PError::c_lastErrorSize - 1);
    EXPECT_STREQ(small, "fffff");
}

TEST_F(PErrorTest, CallbackReceivesMessageLocationAndFlags)
{
    bool interactive = true;
    bool breakOnError = false;
    PError::setInteractivePointer(&interactive);
    PError::setBreakOnErrorPointer(&breakOnError);
    PError::setFileAndLineAndFunction("file.cpp", 42, "fn");
    s_record = CallbackRecord();

    PError::setCallback(recordingCallback);
    EXPECT_EQ(PError::getCallback(), &recordingCallback);
    EXPECT_FALSE(PError::setLastError("code %d", 13));
    EXPECT_EQ(s_record.calls, 1);
    EXPECT_EQ(s_record.message, "file.cpp(42): fn:\ncode 13");
    EXPECT_STREQ(s_record.file, "file.cpp");
    EXPECT_EQ(s_record.line, 42u);
    EXPECT_STREQ(s_record.function, "fn");
    EXPECT_EQ(s_record.interactive, &interactive);
    EXPECT_EQ(s_record.breakOnError, &breakOnError);

    PError::setCallback(nullptr);
    EXPECT_TRUE(PError::setLastError("quiet"));
    EXPECT_EQ(s_record.calls, 1);
}

TEST_F(PErrorTest, ConcurrentMessagesAreNeverTorn)
{
    // Each reader must see one whole message, whichever thread wrote it.
    constexpr int c_threads = 4;
    constexpr int c_rounds = 200;
    std::vector<std::thread> threads;
    std::atomic<int> torn{0};
    for (int t = 0; t < c_threads; ++t)
    {
        threads.emplace_back(
            [t, &torn]
            {
                // Thread t writes 100 + 50 * t copies of one letter, so thread 2 writes 200 times
                // c. A mix of two writers shows up as a second letter or a length that does not
                // fit the letter. The fixture leaves no location set; a header would break the
                // single-letter check.
                std::string mine(100 + t * 50, static_cast<char>('a' + t));
                for (int i = 0; i < c_rounds; ++i)
                {
                    PError::setLastError("%s", mine.c_str());
                    const std::string seen = PError::getLastError();
                    const bool whole = !seen.empty() && seen == std::string(seen.size(), seen[0]) &&
                                       seen.size() == static_cast<size_t>(100 + (seen[0] - 'a') * 50);
                    if (!whole)
                        ++torn;
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST_F(PErrorTest, AssertionBreaksOnlyWhenTheFlagIsSet)
{
    EXPECT_FALSE(getAssertionBreak());
    setAssertionBreakHook(countingBreak);
    s_breakCount = 0;

    std::string output;
    // The sink holds a pointer to a local string and the fixture does not remove it, so it has to
    // come off before the test ends.
    Platform::plSetDebugOutputSink(captureSink, &output);
    PSSGAssertLocation("file.cpp", 10);
    // The result is 1 with or without the break flag; only the call of the hook depends on it.
    EXPECT_EQ(PSSGAssertFailed("value %d", 3), 1);
    EXPECT_EQ(s_breakCount, 0);

    setAssertionBreak(true);
    EXPECT_EQ(PSSGAssertFailed("value %d", 4), 1);
    EXPECT_EQ(s_breakCount, 1);

    // A message longer than the assertion buffer is cut, not overrun.
    std::string longText(40000, 'q');
    EXPECT_EQ(PSSGAssertFailed("%s", longText.c_str()), 1);
    EXPECT_EQ(s_breakCount, 2);
    Platform::plSetDebugOutputSink(nullptr, nullptr);

    // The debug print discards its text: nothing reached the debugger.
    EXPECT_TRUE(output.empty());
}

TEST_F(PErrorTest, DebugOutputCanBeReplacedAndReset)
{
    std::string debugger;
    Platform::plSetDebugOutputSink(captureSink, &debugger);

    debugWrite("one ");
    CapturingOutput log;
    setDebugOutput(&log);
    EXPECT_EQ(getDebugOutput(), &log);
    debugWrite("two ");
    // Must happen before log goes out of scope, since the engine holds its address.
    resetDebugOutput();
    EXPECT_EQ(getDebugOutput(), getDefaultDebugOutput());
    debugWrite("three");
    Platform::plSetDebugOutputSink(nullptr, nullptr);

    EXPECT_EQ(debugger, "one three");
    EXPECT_EQ(log.m_text, "two ");
}

TEST_F(PErrorTest, VersionTextFollowsTheMarker)
{
    const char* version = getVersionString();
    EXPECT_EQ(std::strncmp(version, "2.3.0.0 \"", 9), 0);
    EXPECT_EQ(version[std::strlen(version) - 1], '"');
    // The returned pointer lies inside a longer array: the eight characters before it are the
    // marker, with both percent signs, as strncmp does no formatting. If the text were stored
    // apart from the marker, this would read outside the array.
    EXPECT_EQ(std::strncmp(version - 8, "%%PVER%%", 8), 0);
}
