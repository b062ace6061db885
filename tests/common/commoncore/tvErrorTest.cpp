// The core library's error interface as a caller sees it: the per-thread
// formatting buffer and the report macros.
#include "common/commoncore/tvError.h"

#include "platform/win32/plDebug.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace
{
// The returned pointer leads into a buffer of the calling thread and holds its text until that
// thread's next call. The lambda copies into a std::string, since the pointer should not outlive
// its thread.
TEST(tvError, FormatBufferIsPerThreadAndReusedOnTheSameThread)
{
    const char* first = CommonCore::formatErrorMessage("first %d", 1);
    EXPECT_STREQ(first, "first 1");
    std::string seenOnOtherThread;
    std::thread other([&] { seenOnOtherThread = CommonCore::formatErrorMessage("other %s", "thread"); });
    other.join();
    EXPECT_EQ(seenOnOtherThread, "other thread");
    EXPECT_STREQ(first, "first 1"); // untouched by the other thread

    const char* second = CommonCore::formatErrorMessage("second");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "second");
}

// 4095 characters and the terminator make 4096 bytes.
TEST(tvError, FormattedTextIsCutAt4095Characters)
{
    const std::string longText(5000, 'y');
    const char* text = CommonCore::formatErrorMessage("%s", longText.c_str());
    EXPECT_EQ(std::strlen(text), 4095u);
}

// The sink is a plain function, so what it receives is gathered in a static that the test clears
// first.
std::string s_output;
void capture(const char* text, void*) { s_output += text; }

TEST(tvError, ReportMacrosPassFormattedTextAndEvaluateTheConditionOnce)
{
    Platform::plSetDebugOutputSink(&capture, nullptr);
    s_output.clear();
    TV_LOG_MSG("loaded %d of %s", 3, "5%");
    TV_WARNING_MSG("careful");
    int evaluations = 0;
    TV_ASSERT_MSG(++evaluations == 1, "never shown");
    // The condition runs before the message is formatted, so the second increment shows as "count
    // 2".
    TV_ASSERT_MSG(++evaluations == 0, "count %d", evaluations);
    // Removed before the checks, so later output no longer reaches capture.
    Platform::plSetDebugOutputSink(nullptr, nullptr);
    EXPECT_EQ(evaluations, 2);
    EXPECT_NE(s_output.find("loaded 3 of 5%\n"), std::string::npos) << s_output;
    EXPECT_NE(s_output.find("count 2"), std::string::npos) << s_output;
    EXPECT_EQ(s_output.find("never shown"), std::string::npos);
}

} // namespace
