// The framework's application base: the process-wide pointer and the
// start-up parameters, with an arguments-file name cut to its room.
#include "engine/appli/FWApplication.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Exercises the application base through a subclass with empty overrides, so that what the test
// sees comes from the base. Constructing the object makes it the process application, its
// parameters start at the base values, and its destruction clears the pointer.
class MinimalApplication : public FWApplication
{
public:
    void updateFrame() override {}
    void onDisplaySettingsChanged(const PSSG::PRenderDisplaySettings&) override {}
};

TEST(FWApplicationTest, IsTheProcessApplicationWithTheBaseParameters)
{
    {
        MinimalApplication application;
        EXPECT_EQ(&application, FWApplication::getApplication());
        const FWApplication::FWStartupParameters& parameters = application.getStartupParameters();
        EXPECT_EQ(3, parameters.m_first);
        EXPECT_EQ(1, parameters.m_second);
        EXPECT_STREQ("Sample Framework", parameters.m_title);
        EXPECT_STREQ("fwArgs.txt", parameters.m_argumentsFile);
        EXPECT_EQ(-1, parameters.m_textureQuality);
        EXPECT_TRUE(application.onInit(nullptr, nullptr, nullptr));

        const std::string longName(400, 'a');
        // The 400 characters are cut to c_maxArgumentsFileName; the change shows through
        // parameters because that is a reference.
        application.setArgumentsFileName(longName.c_str());
        EXPECT_EQ(FWApplication::c_maxArgumentsFileName, std::strlen(parameters.m_argumentsFile));
        // A null name leaves the earlier one standing instead of clearing it.
        application.setArgumentsFileName(nullptr);
        EXPECT_EQ(FWApplication::c_maxArgumentsFileName, std::strlen(parameters.m_argumentsFile));
    }
    EXPECT_EQ(nullptr, FWApplication::getApplication());
}
} // namespace
