// The engine's error hooks of the core library: routing of errorMsg by type,
// the error record's limits, the editor message box, and the interface table
// that the other libraries forward to.
#include "common/commoncore/tvError.h"
#include "engine/world/worldcore/wcoErrorManager.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "wcoReportCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <utility>

// With C linkage the symbol does not carry the signature, so a mismatch with the definition would
// still link; keep the two in step by hand.
extern "C" CommonCore::tvErrorInterface* tviGetErrorInterface();

namespace
{
// Adds nothing to the base; a type of its own gives these tests their own suite name.
class wcoCommonErrorTest : public wcoTest::ReportCapture
{
};

// Written by recordCallback, which is registered as a plain function and so has no other place to
// leave its findings.
size_t s_recordedMessageLength = 0;
std::string s_recordedPrefix;
// Takes copies, since the record is only lent for the duration of the call.
void recordCallback(const Tarvel::wcoErrorInfo& info)
{
    s_recordedMessageLength = std::strlen(info.message);
    s_recordedPrefix = info.prefix;
}

// Each type is sent through errorMsg with an active site, and the output and the boxes are
// compared. The expected text is searched for, not matched in full, because a prefix or location
// may surround it.
TEST_F(wcoCommonErrorTest, ErrorMsgRoutesByType)
{
    // Without this the rows for types 3 and 4 would show no box either.
    errors().setUseMessageBox(true);
    struct Case
    {
        int32_t type;
        const char* expected; // in the debugger output; null: nothing at all
        size_t boxes;
    };
    const Case cases[] = {
        {0, "log zero\n", 0},
        {1, "log one\n", 0},
        {2, "warning two\n", 0}, // a warning never reaches the error manager
        {3, "[ASSERT] assertion three\n", 1},
        {4, "[ERROR] error four\n", 1},
        {5, nullptr, 0},
        {-1, nullptr, 0},
    };
    // Runs parallel to cases by index, so both arrays must grow together.
    const char* messages[] = {"log zero", "log one", "warning two", "assertion three", "error four", "five", "neg"};
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        clearOutput();
        m_boxes.clear();
        // Passed by reference and cleared when the user chooses Ignore; a fresh variable for each
        // row keeps the rows independent.
        bool site = true;
        CommonCore::errorMsg(static_cast<CommonCore::tvEErrorType>(cases[i].type), "f.cpp", 1, "fn", nullptr,
                             messages[i], site, nullptr);
        if (cases[i].expected == nullptr)
            EXPECT_EQ(output(), "") << cases[i].type;
        else
            EXPECT_NE(output().find(cases[i].expected), std::string::npos) << cases[i].type << ": " << output();
        EXPECT_EQ(m_boxes.size(), cases[i].boxes) << cases[i].type;
        EXPECT_TRUE(site);
    }
    // Log lines carry the prefix of the moment.
    clearOutput();
    bool site = true;
    CommonCore::errorMsg(CommonCore::tvErrorType_Log, "f.cpp", 1, "fn", nullptr, "with prefix", site, nullptr);
    // rfind with position 0 can only match at the very start, which makes this a test for a
    // leading prefix.
    EXPECT_EQ(output().rfind("f0000 - ", 0), 0u) << output();
}

TEST_F(wcoCommonErrorTest, RecordCutsLongMessagesAndCarriesThePrefix)
{
    // The callback is a matter for the editor; in a game the record would not reach it.
    Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Editor);
    Tarvel::wcoErrorManager::s_registerLogMessageCallBack(&recordCallback);
    // Longer than the record's message buffer, so c_messageSize - 1 characters and the terminator
    // are what remains.
    const std::string longMessage(20000, 'm');
    bool site = true;
    CommonCore::errorMsg(CommonCore::tvErrorType_Error, "f.cpp", 1, "fn", nullptr, longMessage.c_str(), site, nullptr);
    EXPECT_EQ(s_recordedMessageLength, Tarvel::wcoErrorInfo::c_messageSize - 1);
    EXPECT_EQ(s_recordedPrefix.rfind("f0000 - ", 0), 0u);

    // A null message and null locations are reported, not dereferenced.
    CommonCore::errorMsg(CommonCore::tvErrorType_Error, nullptr, 0, nullptr, nullptr, nullptr, site, nullptr);
    // The previous report left c_messageSize - 1 here, so a 0 also proves that the callback ran
    // again.
    EXPECT_EQ(s_recordedMessageLength, 0u);
    // There is nothing to compare here; the pair passes by returning.
    CommonCore::errorPushContext(nullptr, 0, nullptr, nullptr);
    CommonCore::errorPopContext();
}

TEST_F(wcoCommonErrorTest, ReportsWithoutManagersStillReachTheDebuggerOutput)
{
    // Both managers go, so neither the log nor the error path can lean on one of them.
    Tarvel::wcoErrorManager::s_destroy();
    Tarvel::wcoLogManager::s_destroy();
    bool site = true;
    CommonCore::errorMsg(CommonCore::tvErrorType_Error, "f.cpp", 1, "fn", nullptr, "no managers", site, nullptr);
    CommonCore::errorMsg(CommonCore::tvErrorType_Log, "f.cpp", 1, "fn", nullptr, "plain log", site, nullptr);
    CommonCore::errorMsg(CommonCore::tvErrorType_Warning, "f.cpp", 1, "fn", nullptr, "dropped", site, nullptr);
    // An exact comparison: without the managers there is no prefix, no marker and no location,
    // just the message and a line end, and the warning leaves no trace.
    EXPECT_EQ(output(), "no managers\nplain log\n");
    EXPECT_TRUE(site);
    EXPECT_TRUE(m_boxes.empty());
}

// The first table checks what is passed to the box, the second how its answer is translated back.
TEST_F(wcoCommonErrorTest, EditorMessageBoxMapsButtonsIconsAndAnswers)
{
    struct Case
    {
        int32_t buttons;
        int32_t icon;
        uint32_t flags;
    };
    // The last three rows cover values without a match: icons 4 and -1 add no icon flag, and
    // button set 7 falls back to a plain OK box.
    const Case cases[] = {
        {0, 0, Platform::plMbOk},
        {1, 1, Platform::plMbOkCancel | Platform::plMbIconWarning},
        {2, 2, Platform::plMbAbortRetryIgnore | Platform::plMbIconError},
        {3, 3, Platform::plMbYesNoCancel | Platform::plMbIconInformation},
        {4, 4, Platform::plMbYesNo},
        {5, -1, Platform::plMbRetryCancel},
        {7, 0, Platform::plMbOk},
    };
    for (const Case& c : cases)
    {
        m_boxes.clear();
        m_answer = Platform::plMbResult::Ok;
        EXPECT_EQ(CommonCore::editorMessageBox("Save?", static_cast<CommonCore::tvMessageBoxButtons>(c.buttons),
                                               static_cast<CommonCore::tvMessageBoxIcon>(c.icon)),
                  CommonCore::tvDialogResult_Ok);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].flags, c.flags) << c.buttons << "/" << c.icon;
        EXPECT_EQ(m_boxes[0].caption, "Ombral Editor");
        EXPECT_EQ(m_boxes[0].text, "Save?");
    }
    // The last pair is an answer the mapping does not know, which comes back as Ok.
    const std::pair<Platform::plMbResult, CommonCore::tvDialogResult> answers[] = {
        {Platform::plMbResult::Ok, CommonCore::tvDialogResult_Ok},
        {Platform::plMbResult::Cancel, CommonCore::tvDialogResult_Cancel},
        {Platform::plMbResult::Abort, CommonCore::tvDialogResult_Abort},
        {Platform::plMbResult::Retry, CommonCore::tvDialogResult_Retry},
        {Platform::plMbResult::Ignore, CommonCore::tvDialogResult_Ignore},
        {Platform::plMbResult::Yes, CommonCore::tvDialogResult_Yes},
        {Platform::plMbResult::No, CommonCore::tvDialogResult_No},
        {static_cast<Platform::plMbResult>(99), CommonCore::tvDialogResult_Ok},
    };
    for (const auto& [answer, result] : answers)
    {
        m_answer = answer;
        EXPECT_EQ(CommonCore::editorMessageBox("q", CommonCore::tvMessageBoxButtons_YesNoCancel,
                                               CommonCore::tvMessageBoxIcon_None),
                  result);
    }
    // The text is logged before the box.
    EXPECT_NE(output().find("Save?\n"), std::string::npos);
}

TEST_F(wcoCommonErrorTest, EditorMessageBoxMacroFormatsTheText)
{
    m_answer = Platform::plMbResult::No;
    // The macro stands behind CommonCore::, so its expansion has to begin with a name from that
    // namespace. The argument "100%" puts a percent sign into the finished text, which must not be
    // formatted a second time.
    EXPECT_EQ(CommonCore::TV_EDITOR_MESSAGE_BOX(CommonCore::tvMessageBoxButtons_YesNo,
                                                CommonCore::tvMessageBoxIcon_Warning, "%d libraries: %s", 3, "100%"),
              CommonCore::tvDialogResult_No);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "3 libraries: 100%");
}

TEST_F(wcoCommonErrorTest, InterfaceTableReachesTheSameManagers)
{
    CommonCore::tvErrorInterface* table = tviGetErrorInterface();
    ASSERT_NE(table, nullptr);
    errors().setUseMessageBox(true);
    // Ignore is the answer that clears the site, which shows that the flag travels through the
    // table by reference.
    m_answer = Platform::plMbResult::Ignore;
    table->pushContext("f.cpp", 1, "fn", "loading level");
    bool site = true;
    table->errorMsg(CommonCore::tvErrorType_Error, "f.cpp", 2, "fn", nullptr, "through the table", site, nullptr);
    table->popContext();
    EXPECT_FALSE(site);
    // The context was pushed through the table as well, so finding it in the report shows that
    // both entries work on the same stack.
    EXPECT_NE(output().find("[ERROR] through the table\nContext:\nloading level\n"), std::string::npos);
    EXPECT_EQ(table->getApplicationType(), CommonCore::tvApplicationType_Game);
    EXPECT_EQ(table->getApplicationTag(), CommonCore::tvApplicationTag_Default);
    m_answer = Platform::plMbResult::Yes;
    EXPECT_EQ(table->editorMessageBox("q", CommonCore::tvMessageBoxButtons_YesNo, CommonCore::tvMessageBoxIcon_None),
              CommonCore::tvDialogResult_Yes);
}

} // namespace
