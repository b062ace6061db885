#include "platform/win32/plWindow.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <vector>

using namespace Platform;

namespace
{
std::vector<uint32_t> s_received;

intptr_t recordingProcedure(plWindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    s_received.push_back(message);
    if (message == plWmDestroy)
        plPostQuitMessage(0);
    return plDefWindowProc(window, message, wParam, lParam);
}

class plWindowFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        plResetWindows();
        s_received.clear();
        ASSERT_TRUE(plRegisterClass(u"TestWindow", &recordingProcedure, 0));
        m_window = plCreateWindow(u"TestWindow", u"title", plWsVisible | plWsOverlappedWindow, plCwUseDefault,
                                  plCwUseDefault, 640, 480, nullptr);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override { plResetWindows(); }

    // Runs the loop as the engine does: dispatch while messages wait, one
    // frame per idle pass, the frames from countFrom on counted toward the
    // headless limit. Answers the frames run before WM_QUIT.
    uint32_t runLoop(uint32_t maxFrames, uint32_t countFrom = 0)
    {
        uint32_t frames = 0;
        while (frames <= maxFrames)
        {
            plMessage message{};
            if (plPeekMessage(&message))
            {
                if (plGetMessage(&message) == 0)
                    return frames;
                plDispatchMessage(&message);
            }
            else
            {
                if (frames >= countFrom)
                    plCountHeadlessFrame();
                ++frames;
            }
        }
        return frames;
    }

    plWindowHandle m_window = nullptr;
};
} // namespace

TEST_F(plWindowFixture, QueueKeepsOrderAndDestroyDropsTheWindowsMessages)
{
    EXPECT_FALSE(plRegisterClass(u"TestWindow", &recordingProcedure, 0));
    EXPECT_EQ(plCreateWindow(u"Unknown", u"", 0, 0, 0, 1, 1, nullptr), nullptr);

    ASSERT_TRUE(plPostMessage(m_window, plWmChar, 'a', 0));
    ASSERT_TRUE(plPostMessage(m_window, plWmChar, 'b', 0));
    plMessage message{};
    ASSERT_TRUE(plPeekMessage(&message));
    EXPECT_EQ(message.wParam, uintptr_t('a'));
    ASSERT_EQ(plGetMessage(&message), 1);
    EXPECT_EQ(message.wParam, uintptr_t('a'));
    plDispatchMessage(&message);
    EXPECT_EQ(s_received, std::vector<uint32_t>{plWmChar});

    // Destroying sends WM_DESTROY at once and drops what was still queued
    // for the window; the quit message posted by the procedure stays.
    EXPECT_TRUE(plDestroyWindow(m_window));
    EXPECT_FALSE(plIsWindow(m_window));
    EXPECT_EQ(s_received.back(), plWmDestroy);
    ASSERT_EQ(plGetMessage(&message), 0);
    EXPECT_EQ(message.message, plWmQuit);
    EXPECT_EQ(plGetMessage(&message), -1);
    EXPECT_FALSE(plPostMessage(m_window, plWmChar, 'c', 0));
}

// Only the frames the application counts bring the end closer: a run whose
// first frames are its start-up still runs the number of frames asked for.
TEST_F(plWindowFixture, FrameLimitClosesTheWindowAfterExactlyThatManyCountedFrames)
{
    for (const uint32_t uncounted : {0u, 7u})
    {
        for (const uint32_t limit : {1u, 5u})
        {
            SetUp();
            plSetHeadlessFrameLimit(limit);
            EXPECT_EQ(runLoop(100, uncounted), uncounted + limit);
            EXPECT_EQ(plGetHeadlessFrameCount(), limit);
            // The default handling of WM_CLOSE destroyed the window.
            EXPECT_EQ(plGetWindowCount(), 0u);
            EXPECT_EQ(s_received, (std::vector<uint32_t>{plWmClose, plWmDestroy}));
        }
    }
}

TEST_F(plWindowFixture, NoLimitRunsOnAndTerminationSignalClosesTheWindow)
{
    plSetHeadlessFrameLimit(0);
    EXPECT_EQ(runLoop(20), 21u);
    EXPECT_EQ(plGetWindowCount(), 1u);

    // A termination signal is caught while a window exists and ends the loop
    // at its next pass instead of killing the process.
    std::raise(SIGTERM);
    EXPECT_EQ(runLoop(20), 0u);
    EXPECT_EQ(plGetWindowCount(), 0u);
}

TEST_F(plWindowFixture, GeometryAndStateFollowTheCalls)
{
    plRect rect{0, 0, 1280, 720};
    ASSERT_TRUE(plAdjustWindowRect(&rect, plWsOverlappedWindow));
    EXPECT_GT(rect.right - rect.left, 1280);
    EXPECT_GT(rect.bottom - rect.top, 720);
    plRect popup{0, 0, 1280, 720};
    ASSERT_TRUE(plAdjustWindowRect(&popup, plWsPopup));
    EXPECT_EQ(popup.right, 1280);

    // Resizing reports the client size in WM_SIZE, moving reports WM_MOVE.
    s_received.clear();
    ASSERT_TRUE(plSetWindowPos(m_window, 10, 20, rect.right - rect.left, rect.bottom - rect.top));
    EXPECT_EQ(s_received, (std::vector<uint32_t>{plWmSize, plWmMove}));

    EXPECT_FALSE(plIsIconic(m_window));
    plShowWindow(m_window, plSwShowMinimized);
    EXPECT_TRUE(plIsIconic(m_window));
    EXPECT_EQ(plGetActiveWindow(), m_window);

    EXPECT_EQ(plSendMessage(m_window, plWmSysKeyUp, plVkF10, 0), 0);
    EXPECT_EQ(plGetSystemMenuOpenCount(), 1u);
}

namespace
{
uint32_t s_destroyMessages = 0;

// Destroys its own window again while handling WM_DESTROY.
intptr_t selfDestroyingProcedure(plWindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == plWmDestroy)
    {
        ++s_destroyMessages;
        EXPECT_FALSE(plDestroyWindow(window));
    }
    return plDefWindowProc(window, message, wParam, lParam);
}
} // namespace

TEST_F(plWindowFixture, DestroyingFromWithinDestroySendsItOnce)
{
    s_destroyMessages = 0;
    ASSERT_TRUE(plRegisterClass(u"SelfDestroying", &selfDestroyingProcedure, 0));
    plWindowHandle window = plCreateWindow(u"SelfDestroying", u"", 0, 0, 0, 10, 10, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(plDestroyWindow(window));
    EXPECT_EQ(s_destroyMessages, 1u);
    EXPECT_FALSE(plIsWindow(window));
}

TEST_F(plWindowFixture, ExtremeSizesSaturateInsteadOfOverflowing)
{
    plRect rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    ASSERT_TRUE(plAdjustWindowRect(&rect, plWsOverlappedWindow));
    EXPECT_EQ(rect.left, INT32_MIN);
    EXPECT_EQ(rect.right, INT32_MAX);

    plWindowHandle window = plCreateWindow(u"TestWindow", u"", plWsOverlappedWindow, INT32_MAX - 10, INT32_MAX - 10,
                                           INT32_MAX, 100, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(plGetWindowRect(window, &rect));
    EXPECT_EQ(rect.right, INT32_MAX);
    EXPECT_EQ(rect.bottom, INT32_MAX);
    s_received.clear();
    ASSERT_TRUE(plSetWindowPos(window, INT32_MIN, 0, INT32_MAX, INT32_MAX));
    ASSERT_TRUE(plGetWindowRect(window, &rect));
    EXPECT_EQ(rect.right, -1);
    EXPECT_EQ(s_received, (std::vector<uint32_t>{plWmSize, plWmMove}));
}
