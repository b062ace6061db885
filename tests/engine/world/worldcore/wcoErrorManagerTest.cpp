// The error manager: the report's log text and dialog, the decision between
// dialog, callback and nothing, Ignore and Abort, and the per-thread contexts.
#include "engine/world/worldcore/wcoErrorManager.h"

#include "common/commoncore/tvError.h"
#include "scenegraph/os/PSSGError.h"
#include "wcoReportCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <thread>

namespace
{
using Tarvel::wcoErrorInfo;
using Tarvel::wcoErrorManager;

wcoErrorInfo makeRecord(int32_t type, const char* file, const char* message, const char* expression = nullptr,
                        bool* forceDialog = nullptr)
{
    wcoErrorInfo info;
    info.type = type;
    info.file = file;
    info.line = 42;
    info.function = "fn";
    info.expression = expression;
    // strncpy adds no terminator when the text fills the range, so the last byte is kept out of
    // the copy.
    std::strncpy(info.message, message, sizeof(info.message) - 1);
    info.forceDialog = forceDialog;
    return info;
}

// A global counter, because the callback is a plain function that can carry no state of its own.
int s_callbackCalls = 0;
void countCallback(const wcoErrorInfo&) { ++s_callbackCalls; }

class wcoErrorManagerTest : public wcoTest::ReportCapture
{
protected:
    // The base prepares the capture first. The counter is static and would otherwise keep the
    // calls of an earlier test.
    void SetUp() override
    {
        ReportCapture::SetUp();
        s_callbackCalls = 0;
    }
};

TEST_F(wcoErrorManagerTest, AssertionLogTextAndDialogListNewestContextFirst)
{
    errors().setUseMessageBox(true);
    // Pushed A first and B second; both the log and the dialog must list B before A.
    CommonCore::errorPushContext(__FILE__, 1, "a", "A");
    CommonCore::errorPushContext(__FILE__, 2, "b", "B");
    const wcoErrorInfo info = makeRecord(CommonCore::tvErrorType_Assertion, "C:\\src\\world\\foo.cpp", "M", "x > 0");
    EXPECT_TRUE(errors().reportAssertion(info, true));

    // The log keeps the full path; the prefix comes first.
    const std::string log = output();
    // Checks the shape of the prefix only: a frame field, two times with three decimals, then the
    // line end. The times themselves differ from run to run.
    EXPECT_TRUE(std::regex_search(log, std::regex("^f0000 - +[0-9]+\\.[0-9]{3}s - [0-9]+\\.[0-9]{3}s - \\n")));
    EXPECT_NE(log.find("\nC:\\src\\world\\foo.cpp(42) : Assertion Failed in function fn()\n\n"
                       "Expression: x > 0\n[ASSERT] M\nContext:\nB\nA\n\n"),
              std::string::npos)
        << log;

    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].caption, "Assertion Failed");
    // The same report as in the log, but with the path shortened to foo.cpp and a closing line
    // that explains the three buttons.
    EXPECT_EQ(m_boxes[0].text, "Description: \n************\nM\n\n\nContext Information:\n*********************"
                               "\nB\nA\n\n\nTechnical Details:\n*****************\nfoo.cpp(42)\nfn()"
                               "\n\nExpression: x > 0\n\n\n\nAbort to exit, Retry to continue, Ignore to skip similar "
                               "messages.");
    // As in the Win32 message box flags, the lowest four bits select the buttons and the next four
    // the icon, so the two can be compared separately.
    EXPECT_EQ(m_boxes[0].flags & 0xF, Platform::plMbAbortRetryIgnore);
    EXPECT_EQ(m_boxes[0].flags & 0xF0, Platform::plMbIconWarning);
    // The first count was captured while the box was up, the second is read after it closed; a
    // report has to undo its own increment.
    EXPECT_EQ(m_boxes[0].openDialogs, 1);
    EXPECT_EQ(errors().getOpenDialogCount(), 0);
}

TEST_F(wcoErrorManagerTest, CaptionTitleMarkerAndIconFollowTheType)
{
    struct Case
    {
        int32_t type;
        const char* caption;
        const char* title;
        const char* marker;
        uint32_t icon;
    };
    // Type 2 gets here only because the record is handed over directly, as errorMsg keeps warnings
    // away from the manager. Type 9 is unknown and takes the wording of an error but the icon of a
    // warning.
    const Case cases[] = {
        {2, "Warning", "Warning", "[WARNING] ", Platform::plMbIconWarning},
        {3, "Assertion Failed", "Assertion Failed", "[ASSERT] ", Platform::plMbIconWarning},
        {4, "Application Error", "ERROR", "[ERROR] ", Platform::plMbIconError},
        {9, "Application Error", "ERROR", "[ERROR] ", Platform::plMbIconWarning},
    };
    errors().setUseMessageBox(true);
    for (const Case& c : cases)
    {
        clearOutput();
        m_boxes.clear();
        const wcoErrorInfo info = makeRecord(c.type, "f.cpp", "text");
        EXPECT_TRUE(errors().reportError(info, true));
        const std::string log = output();
        EXPECT_NE(log.find(std::string(c.title) + " in function fn()\n\n" + c.marker + "text\n\n"), std::string::npos)
            << c.type << ": " << log;
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].caption, c.caption);
        EXPECT_EQ(m_boxes[0].flags & 0xF0, c.icon) << c.type;
    }
}

TEST_F(wcoErrorManagerTest, NoContextWritesNoContextSection)
{
    errors().setUseMessageBox(true);
    EXPECT_TRUE(errors().reportError(makeRecord(4, "f.cpp", "text"), true));
    EXPECT_EQ(output().find("Context:"), std::string::npos);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text.find("Context Information:"), std::string::npos);
}

TEST_F(wcoErrorManagerTest, MessageWithPercentSignsReachesLogAndDialogUnchanged)
{
    errors().setUseMessageBox(true);
    bool site = true;
    // If any step used the finished message as a format string, %s and %d would read arguments
    // that do not exist and %n would write through one.
    CommonCore::errorMsg(CommonCore::tvErrorType_Error, "f.cpp", 7, "fn", nullptr, "100% %s %d %n done", site, nullptr);
    EXPECT_NE(output().find("[ERROR] 100% %s %d %n done\n"), std::string::npos);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].text.find("\n100% %s %d %n done"), std::string::npos);
}

// Each row sets the application type and both switches anew, reports one error and counts boxes
// and callback calls. At most one of the two happens for a report.
TEST_F(wcoErrorManagerTest, DecisionBySwitchesAndApplicationType)
{
    wcoErrorManager::s_registerLogMessageCallBack(&countCallback);
    // The record carries a pointer to the flag; null means that nobody asked for the dialog.
    bool forceOn = true;
    struct Case
    {
        CommonCore::tvEApplicationType application;
        bool useMessageBox;
        bool useNotification;
        bool* forceDialog;
        size_t boxes;
        int callbacks;
    };
    // The second row shows that a forced dialog has no effect in a game. In the editor the
    // callback is reached only when neither the switch nor the flag asks for a box and
    // notification is on.
    const Case cases[] = {
        // The game never notifies: a box or nothing.
        {CommonCore::tvApplicationType_Game, false, true, nullptr, 0, 0},
        {CommonCore::tvApplicationType_Game, false, true, &forceOn, 0, 0},
        {CommonCore::tvApplicationType_Game, true, true, nullptr, 1, 0},
        // The editor forces the box on request, else notifies.
        {CommonCore::tvApplicationType_Editor, false, true, &forceOn, 1, 0},
        {CommonCore::tvApplicationType_Editor, true, true, nullptr, 1, 0},
        {CommonCore::tvApplicationType_Editor, false, true, nullptr, 0, 1},
        {CommonCore::tvApplicationType_Editor, false, false, nullptr, 0, 0},
    };
    for (const Case& c : cases)
    {
        m_boxes.clear();
        clearOutput();
        s_callbackCalls = 0;
        Tarvel::wcoPlatform::setApplicationType(c.application);
        errors().setUseMessageBox(c.useMessageBox);
        errors().setUseNotification(c.useNotification);
        EXPECT_TRUE(errors().reportError(makeRecord(4, "f.cpp", "text", nullptr, c.forceDialog), true));
        EXPECT_EQ(m_boxes.size(), c.boxes) << c.application << c.useMessageBox << (c.forceDialog != nullptr);
        EXPECT_EQ(s_callbackCalls, c.callbacks) << c.application << c.useMessageBox << (c.forceDialog != nullptr);
        // Checked in every row: the log does not depend on the decision.
        EXPECT_NE(output().find("[ERROR] text"), std::string::npos);
    }
}

TEST_F(wcoErrorManagerTest, InactiveSiteAndDisabledErrorsOnlyLog)
{
    errors().setUseMessageBox(true);
    wcoErrorManager::s_registerLogMessageCallBack(&countCallback);
    // The return value is the new state of the site, so an inactive one stays inactive.
    EXPECT_FALSE(errors().reportError(makeRecord(4, "f.cpp", "inactive"), false));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_NE(output().find("[ERROR] inactive"), std::string::npos);

    errors().setErrorsEnabled(false);
    // Disabling errors suppresses the box and the callback but leaves the site active, so the same
    // place can report again once errors are enabled.
    EXPECT_TRUE(errors().reportAssertion(makeRecord(3, "f.cpp", "disabled"), true));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(s_callbackCalls, 0);
    EXPECT_NE(output().find("[ASSERT] disabled"), std::string::npos);
}

TEST_F(wcoErrorManagerTest, IgnoreSilencesTheSiteRetryKeepsIt)
{
    errors().setUseMessageBox(true);
    // The static flag inside the lambda is shared by its calls, which makes all three come from
    // one site, as repeated passes over one line of code would.
    auto reportFromOneSite = []
    {
        static bool s_site = true;
        CommonCore::errorMsg(CommonCore::tvErrorType_Assertion, "f.cpp", 9, "fn", "ok", "once", s_site, nullptr);
        return s_site;
    };
    m_answer = Platform::plMbResult::Retry;
    EXPECT_TRUE(reportFromOneSite());
    m_answer = Platform::plMbResult::Ignore;
    EXPECT_FALSE(reportFromOneSite());
    clearOutput();
    EXPECT_FALSE(reportFromOneSite());
    // One box for Retry and one for Ignore; the third call found the site silenced and showed
    // none.
    EXPECT_EQ(m_boxes.size(), 2u);
    EXPECT_NE(output().find("[ASSERT] once"), std::string::npos); // still logged

    // Another site is not affected.
    bool other = true;
    // Has a flag of its own, still true, so the total rises from 2 to 3.
    CommonCore::errorMsg(CommonCore::tvErrorType_Error, "g.cpp", 1, "fn", nullptr, "other", other, nullptr);
    EXPECT_EQ(m_boxes.size(), 3u);
}

TEST_F(wcoErrorManagerTest, AbortEndsTheProcessWithCodeOne)
{
    errors().setUseMessageBox(true);
    m_answer = Platform::plMbResult::Abort;
    // gtest runs the statement in a child process, so the exit does not end the test program. The
    // empty pattern accepts any error output.
    EXPECT_EXIT(errors().reportError(makeRecord(4, "f.cpp", "fatal"), true), ::testing::ExitedWithCode(1), "");
}

TEST_F(wcoErrorManagerTest, DialogShowsBareFileNameWhileLogKeepsPath)
{
    struct Case
    {
        const char* file;
        const char* shown;
    };
    const Case cases[] = {
        {"D:\\proj\\engine\\world\\a.cpp", "a.cpp"},
        {"/proj/engine/world/b.cpp", "b.cpp"},
        {"c.cpp", "c.cpp"},
        {nullptr, "(unknown)"},
    };
    errors().setUseMessageBox(true);
    for (const Case& c : cases)
    {
        m_boxes.clear();
        clearOutput();
        errors().reportError(makeRecord(4, c.file, "text"), true);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_NE(m_boxes[0].text.find(std::string("\n") + c.shown + "(42)\nfn()"), std::string::npos) << c.shown;
        // A null file is replaced by the same word in both texts.
        const std::string logged = c.file != nullptr ? c.file : "(unknown)";
        EXPECT_NE(output().find("\n" + logged + "(42) : "), std::string::npos) << logged;
    }
    EXPECT_EQ(wcoErrorManager::s_getFileName(nullptr), nullptr);
    EXPECT_STREQ(wcoErrorManager::s_getFileName("a/b\\c"), "c");
    // The name is cut at the last backslash if there is one, and the slash behind it is then kept.
    // Slashes count only in a path without a backslash, as in "/proj/engine/world/b.cpp".
    EXPECT_STREQ(wcoErrorManager::s_getFileName("a\\b/c"), "b/c");
}

TEST_F(wcoErrorManagerTest, LongMessageIsCutInTheTextsWithoutOverrun)
{
    errors().setUseMessageBox(true);
    // The longest message a record can hold, used as the context too, so that the two together no
    // longer fit into the report text.
    const std::string longMessage(wcoErrorInfo::c_messageSize - 1, 'x');
    CommonCore::errorPushContext(__FILE__, __LINE__, "fn", longMessage.c_str());
    const wcoErrorInfo info = makeRecord(4, "f.cpp", longMessage.c_str());
    errors().reportError(info, true);
    ASSERT_EQ(m_boxes.size(), 1u);
    // Both texts stop at one character less than their buffer, which leaves room for the
    // terminator.
    EXPECT_EQ(m_boxes[0].text.size(), wcoErrorManager::c_reportTextSize - 1);
    EXPECT_EQ(output().size(), wcoErrorManager::c_reportTextSize - 1);
}

TEST_F(wcoErrorManagerTest, ContextStackDropsDeepPushesAndTheirPops)
{
    char text[16];
    // Pushes ctx0 to ctx20 onto a stack of 20 slots: ctx19 takes the last one, index 19, and ctx20
    // is dropped but still counted.
    for (int i = 0; i < 21; ++i)
    {
        std::snprintf(text, sizeof(text), "ctx%d", i);
        CommonCore::errorPushContext(__FILE__, __LINE__, "fn", text);
    }
    int32_t count = 0;
    // The array stays in place, so the same pointer is used further down to watch the slots
    // change.
    const Tarvel::wcoErrorContext* contexts = wcoErrorManager::getErrorContextsArr(count);
    EXPECT_EQ(count, 20);
    EXPECT_EQ(wcoErrorManager::s_getContextTop(), 19);
    EXPECT_STREQ(contexts[19].getMessage(), "ctx19");

    // The pop of the dropped 21st push removes nothing.
    CommonCore::errorPopContext();
    EXPECT_STREQ(contexts[19].getMessage(), "ctx19");
    // This pop belongs to ctx19. It clears the slot and lowers the top from 19 to 18.
    CommonCore::errorPopContext();
    EXPECT_FALSE(contexts[19].isValid());
    EXPECT_EQ(contexts[19].file, nullptr);
    EXPECT_EQ(wcoErrorManager::s_getContextTop(), 18);
    // 19 contexts are left for 30 pops. The surplus must not be remembered as a debt, or the next
    // push would be swallowed.
    for (int i = 0; i < 30; ++i) // more pops than pushes are harmless
        CommonCore::errorPopContext();
    EXPECT_EQ(wcoErrorManager::s_getContextTop(), -1);
    CommonCore::errorPushContext(__FILE__, __LINE__, "fn", "fresh");
    // The next push lands in the first slot again.
    EXPECT_STREQ(contexts[0].getMessage(), "fresh");
}

TEST_F(wcoErrorManagerTest, ContextsBelongToTheReportingThread)
{
    // Left on the stack while the worker reports, so a stack shared between threads would show it
    // in the worker's text.
    CommonCore::errorPushContext(__FILE__, __LINE__, "fn", "main thread work");
    std::string otherLog;
    std::thread other(
        [&]
        {
            CommonCore::errorPushContext(__FILE__, __LINE__, "fn", "worker work");
            bool site = true;
            CommonCore::errorMsg(CommonCore::tvErrorType_Error, "w.cpp", 3, "fn", nullptr, "from worker", site,
                                 nullptr);
            CommonCore::errorPopContext();
        });
    // Joined before the output is read, so the report is complete and nothing else is writing.
    other.join();
    const std::string log = output();
    EXPECT_NE(log.find("[ERROR] from worker\nContext:\nworker work\n\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("main thread work"), std::string::npos);
}

// Keeps the last slot and a copy of the text. An index of -1 means that no call has arrived.
struct CrashInfo final : Tarvel::wcoCrashInfoTarget
{
    int32_t index = -1;
    std::string text;
    void setCrashInfo(int32_t slot, const char* value) override
    {
        index = slot;
        text = value;
    }
};

TEST_F(wcoErrorManagerTest, SceneGraphErrorsBecomeCrashInformationWhileTheManagerLives)
{
    CrashInfo crash;
    // Only the address is registered, so the target has to be taken back before this local object
    // goes away, as the last line of the test does.
    wcoErrorManager::s_setCrashInfoTarget(&crash);
    EXPECT_TRUE(PSSG::PError::setLastError("disk %s", "gone"));
    EXPECT_EQ(crash.index, wcoErrorManager::c_crashInfoErrorSlot);
    // The text arrives formatted: "disk %s" with "gone" becomes "disk gone".
    EXPECT_NE(crash.text.find("disk gone"), std::string::npos);

    // Destroying the manager must also remove its callback from the scene graph library, which
    // would otherwise call into a manager that no longer exists.
    wcoErrorManager::s_destroy();
    EXPECT_EQ(PSSG::PError::getCallback(), nullptr);
    // Reset so that a late call would be noticed.
    crash.index = -1;
    PSSG::PError::setLastError("after");
    EXPECT_EQ(crash.index, -1);
    wcoErrorManager::s_setCrashInfoTarget(nullptr);
}

TEST_F(wcoErrorManagerTest, SwitchesAndInitialMessageBoxSeed)
{
    EXPECT_FALSE(errors().getUseMessageBox());
    EXPECT_TRUE(errors().getUseNotification());
    EXPECT_TRUE(errors().getErrorsEnabled());
    // The setting belongs to the scene graph library and is shared by the process, so the value
    // found here is put back after the checks.
    const bool breakBefore = PSSG::getAssertionBreak();
    // The manager's switch is passed on to the scene graph library, so both have to change
    // together.
    errors().setUseDebuggerBreak(true);
    EXPECT_TRUE(PSSG::getAssertionBreak());
    errors().setUseDebuggerBreak(false);
    EXPECT_FALSE(errors().getUseDebuggerBreak());
    EXPECT_FALSE(PSSG::getAssertionBreak());
    PSSG::setAssertionBreak(breakBefore);

    wcoErrorManager::s_destroy();
    // The seed is read when a manager is created, which is why the old one is destroyed first. It
    // outlives the manager and is set back to false below, so that later tests start without
    // message boxes.
    wcoErrorManager::s_setInitUseErrorMessageBox(true);
    ASSERT_NE(wcoErrorManager::s_create(), nullptr);
    EXPECT_TRUE(errors().getUseMessageBox());
    wcoErrorManager::s_setInitUseErrorMessageBox(false);
    EXPECT_TRUE(wcoErrorManager::s_unregisterLogMessageCallBack(&countCallback));
}

} // namespace
