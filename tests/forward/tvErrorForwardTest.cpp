// The forwarding error hooks find the engine's error interface on their own
// (through the process's loaded symbols), pass every call and argument
// through, and keep formatting on their own side.
#include "common/commoncore/tvError.h"
#include "common/commoncore/tvExport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Stands in for the engine and records what arrives. Texts are copied into strings, so they can be
// compared after the call, when the caller's buffer may hold something else. The force flag is
// kept as an address only, to show that the same pointer came through.
struct FakeEngineErrors final : CommonCore::tvErrorInterface
{
    int reports = 0, pushes = 0, pops = 0, boxes = 0, validations = 0;
    CommonCore::tvEErrorType lastType = CommonCore::tvErrorType_Log;
    std::string lastFile, lastFunction, lastExpression, lastMessage, lastContext, lastBoxText;
    uint32_t lastLine = 0;
    bool* lastForce = nullptr;
    CommonCore::tvMessageBoxButtons lastButtons = CommonCore::tvMessageBoxButtons_Ok;
    CommonCore::tvMessageBoxIcon lastIcon = CommonCore::tvMessageBoxIcon_None;

    void errorMsg(CommonCore::tvEErrorType type, const char* file, uint32_t line, const char* function,
                  const char* expression, const char* message, bool& reportFlag, bool* forceDialog) override
    {
        ++reports;
        lastType = type;
        lastFile = file;
        lastLine = line;
        lastFunction = function;
        // A null expression is a valid argument and is recorded as a marker. The other texts must
        // not be null, since assigning null to a std::string is undefined.
        lastExpression = expression != nullptr ? expression : "<null>";
        lastMessage = message;
        lastForce = forceDialog;
        reportFlag = false; // as if the user chose Ignore
    }
    void pushContext(const char*, uint32_t, const char*, const char* text) override
    {
        ++pushes;
        lastContext = text;
    }
    void popContext() override { ++pops; }
    void validationMsg(CommonCore::tvEValidationType, const char*) override { ++validations; }
    CommonCore::tvDialogResult editorMessageBox(const char* text, CommonCore::tvMessageBoxButtons buttons,
                                                CommonCore::tvMessageBoxIcon icon) override
    {
        ++boxes;
        lastBoxText = text;
        lastButtons = buttons;
        lastIcon = icon;
        return CommonCore::tvDialogResult_No;
    }
    CommonCore::tvEApplicationType getApplicationType() override { return CommonCore::tvApplicationType_Editor; }
    // A value other than zero, so a default answer cannot be mistaken for this one.
    CommonCore::tvEApplicationTag getApplicationTag() override { return static_cast<CommonCore::tvEApplicationTag>(3); }
};

// Shared by the tests and not reset between them. The first test expects counts of exactly 1, so
// no earlier test may send a report, context or validation message here.
FakeEngineErrors s_fake;
} // namespace

// C linkage keeps the name unmangled and the export makes it visible, so the hooks can find it by
// name among the process's symbols.
extern "C" TV_EXPORT CommonCore::tvErrorInterface* tviGetErrorInterface() { return &s_fake; }

// With C linkage the linker does not compare parameter types, so this declaration has to be kept
// in step with the definition by hand.
extern "C" void tvBindEngineErrors(CommonCore::tvErrorInterface* errors);

TEST(tvErrorForward, ForwardsEveryCallToTheEngineFoundAtRunTime)
{
    bool site = true;
    bool force = true;
    // The message holds "% d", which printf formatting would read as a conversion. It arrives
    // unchanged only if the text is not used as a format.
    CommonCore::errorMsg(CommonCore::tvErrorType_Assertion, "game.cpp", 77, "play", "hp > 0", "100% dead", site,
                         &force);
    EXPECT_EQ(s_fake.reports, 1);
    EXPECT_EQ(s_fake.lastType, CommonCore::tvErrorType_Assertion);
    EXPECT_EQ(s_fake.lastFile, "game.cpp");
    EXPECT_EQ(s_fake.lastLine, 77u);
    EXPECT_EQ(s_fake.lastFunction, "play");
    EXPECT_EQ(s_fake.lastExpression, "hp > 0");
    EXPECT_EQ(s_fake.lastMessage, "100% dead"); // passed through, not formatted
    EXPECT_EQ(s_fake.lastForce, &force);
    EXPECT_FALSE(site); // the engine's answer reaches the site's own flag

    CommonCore::errorPushContext("game.cpp", 1, "play", "quest 12");
    CommonCore::errorPopContext();
    EXPECT_EQ(s_fake.pushes, 1);
    EXPECT_EQ(s_fake.lastContext, "quest 12");
    EXPECT_EQ(s_fake.pops, 1);
    CommonCore::validationMsg(CommonCore::tvValidationType_Warning, "v");
    EXPECT_EQ(s_fake.validations, 1);

    EXPECT_EQ(CommonCore::getApplicationType(), CommonCore::tvApplicationType_Editor);
    EXPECT_EQ(CommonCore::getApplicationTag(), 3);
}

TEST(tvErrorForward, MessageBoxFormatsHereAndAsksTheEngine)
{
    // The fake always answers No, so that result shows the answer came from the interface. The
    // text arrives with 2 and "failed" already filled in, because the interface takes no format
    // arguments.
    EXPECT_EQ(CommonCore::TV_EDITOR_MESSAGE_BOX(CommonCore::tvMessageBoxButtons_YesNoCancel,
                                                CommonCore::tvMessageBoxIcon_Information, "%d kli %s", 2, "failed"),
              CommonCore::tvDialogResult_No);
    EXPECT_EQ(s_fake.lastBoxText, "2 kli failed");
    EXPECT_EQ(s_fake.lastButtons, CommonCore::tvMessageBoxButtons_YesNoCancel);
    EXPECT_EQ(s_fake.lastIcon, CommonCore::tvMessageBoxIcon_Information);
    EXPECT_STREQ(CommonCore::formatErrorMessage("%s-%d", "x", 5), "x-5");
}

TEST(tvErrorForward, AnExplicitBindingReplacesTheLookUp)
{
    FakeEngineErrors bound;
    tvBindEngineErrors(&bound);
    bool site = true;
    // Both optional pointers are null here; the null expression must arrive as null, not as an
    // empty text.
    CommonCore::errorMsg(CommonCore::tvErrorType_Error, "g.cpp", 1, "f", nullptr, "m", site, nullptr);
    EXPECT_EQ(bound.reports, 1);
    EXPECT_EQ(bound.lastExpression, "<null>");
    // bound lives on the stack, so the hooks must let go of it before the test returns. They are
    // bound to s_fake, the same object the look-up delivers.
    tvBindEngineErrors(&s_fake);
}
