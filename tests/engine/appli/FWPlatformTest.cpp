// The application frame's PC services the render device uses: the fatal
// error box, the process clock and the window's detected adapters.
#include "engine/appli/FWPlatform.h"

#include "platform/d3d11/pdxStandIn.h"

#include "tests/platform/d3d11/pdxTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace
{
std::string s_fatalText;

TEST(FWPlatformTest, FatalErrorFormatsTheBoxAndNeverReturns)
{
    // With a hook the text reaches it first; the hook leaves by throwing.
    FWSetFatalErrorHook(
        [](const char* text, int32_t)
        {
            s_fatalText = text;
            throw std::runtime_error("fatal");
        });
    EXPECT_THROW(FWFatalError("Disk on fire.", 0x2A), std::runtime_error);
    FWSetFatalErrorHook(nullptr);
    EXPECT_EQ("An error has occurred : \n\nDisk on fire.\n\nError code : 0x2A", s_fatalText);

    // Without one the process ends with exit code 1.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FWFatalError("Gone.", -1), ::testing::ExitedWithCode(1), "");
}

TEST(FWPlatformTest, FrozenClockTakesNoNewSamples)
{
    FWProcessClock& clock = FWProcessClock::get();
    EXPECT_GT(clock.frequency(), 0.0);
    clock.setFrozen(true);
    const int64_t frozen = clock.sample();
    EXPECT_EQ(frozen, clock.sample());
    clock.setFrozen(false);
    EXPECT_GE(clock.sample(), frozen);
}

TEST(FWPlatformTest, WindowKeepsDetectedAdaptersOneBasedAndTheFirstOutput)
{
    Platform::pdxResetStandIn();
    Platform::pdxSetAdapters({Platform::pdxDefaultAdapter(), Platform::pdxDefaultAdapter()});
    {
        FWWinDX11Window window(nullptr, PSSG::PRenderDisplaySettings());
        EXPECT_EQ(&window, FWWinDX11Window::getWindow());
        ASSERT_TRUE(window.detectAdapters());
        EXPECT_EQ(2u, window.getAdapterCount());
        EXPECT_EQ(nullptr, window.getAdapter(0)) << "0 means the default adapter, not an entry";
        EXPECT_NE(nullptr, window.getAdapter(2));
        EXPECT_EQ(nullptr, window.getAdapter(3));
        EXPECT_NE(nullptr, window.getOutput());
    }
    EXPECT_EQ(nullptr, FWWinDX11Window::getWindow());
    PlatformTest::expectNoLiveObjects();
    Platform::pdxResetStandIn();
}
} // namespace
