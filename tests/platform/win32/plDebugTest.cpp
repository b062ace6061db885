/*
 * Checks where debug text goes and who answers a message box. Both are redirected through a
 * callback with a user pointer, and passing null brings back the default: stderr for text, a fixed
 * answer chosen by the button flags for boxes. The callbacks point at locals of the test, so each
 * test removes its own before it ends.
 */
#include "platform/win32/plDebug.h"

#include <gtest/gtest.h>
#include <string>

using namespace Platform;

TEST(plDebug, OutputGoesToTheSinkUntilItIsRemoved)
{
    std::string captured;
    plSetDebugOutputSink([](const char* text, void* user) { *static_cast<std::string*>(user) += text; }, &captured);
    plOutputDebugString("one ");
    // Null text is accepted and adds nothing, hence "one two" below.
    plOutputDebugString(nullptr);
    plOutputDebugString("two");
    plSetDebugOutputSink(nullptr, nullptr);
    EXPECT_EQ(captured, "one two");

    testing::internal::CaptureStderr();
    plOutputDebugString("to stderr");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr");
    // The removed sink must not have received the stderr text as well.
    EXPECT_EQ(captured, "one two");
}

TEST(plDebug, HeadlessMessageBoxAnswersSoThatARunGoesOn)
{
    struct Case
    {
        uint32_t flags;
        plMbResult answer;
    };
    // Some rows add an icon flag to show that it does not affect the answer, which depends on the
    // buttons alone.
    const Case cases[] = {
        {plMbOk, plMbResult::Ok},
        {plMbOkCancel | plMbIconQuestion, plMbResult::Ok},
        {plMbAbortRetryIgnore | plMbIconError, plMbResult::Ignore},
        {plMbYesNoCancel, plMbResult::Yes},
        {plMbYesNo | plMbIconWarning, plMbResult::Yes},
        {plMbRetryCancel, plMbResult::Cancel},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plDefaultMessageBoxAnswer(c.flags), c.answer) << c.flags;

    testing::internal::CaptureStderr();
    // With no handler set, the box returns without waiting and prints both its text and its
    // caption.
    EXPECT_EQ(plMessageBox(nullptr, "The text", "The caption", plMbYesNo), plMbResult::Yes);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("The text"), std::string::npos);
    EXPECT_NE(printed.find("The caption"), std::string::npos);
}

TEST(plDebug, MessageBoxHandlerIsReplaceable)
{
    struct Seen
    {
        std::string text;
        std::string caption;
        uint32_t flags = 0;
    } seen;
    plSetMessageBoxHandler(
        [](const char* text, const char* caption, uint32_t flags, void* user)
        {
            auto* s = static_cast<Seen*>(user);
            s->text = text;
            s->caption = caption;
            s->flags = flags;
            return plMbResult::No;
        },
        &seen);
    // No differs from the default answer for these buttons, which is Yes, so it can only come from
    // the handler.
    EXPECT_EQ(plMessageBox(nullptr, "Continue?", "Question", plMbYesNo | plMbIconQuestion), plMbResult::No);
    EXPECT_EQ(seen.text, "Continue?");
    EXPECT_EQ(seen.caption, "Question");
    EXPECT_EQ(seen.flags, plMbYesNo | plMbIconQuestion);

    plSetMessageBoxHandler(nullptr, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(plMessageBox(nullptr, "x", "y", plMbOkCancel), plMbResult::Ok);
    // Ends the capture; the printed text does not matter here.
    testing::internal::GetCapturedStderr();
}
