/*
 * Exercises the Win32-style keyboard and input-system calls. The keyboard tests work on
 * process-wide state, the current layout and the dead key left pending by an earlier key press, so
 * their fixture resets the keyboard before and after each test. Within the composition test the
 * order of calls matters, because each press depends on what the one before left behind. The last
 * test does not use the fixture; it resets the input system itself at both ends, since it changes
 * the sticky-keys flags, the remote-session flag and the cursor position.
 */
#include "platform/win32/plKeyboard.h"
#include "platform/win32/plInputSystem.h"

#include <gtest/gtest.h>

using namespace Platform;

namespace
{
class plKeyboardTest : public ::testing::Test
{
protected:
    void SetUp() override { plResetKeyboard(); }
    void TearDown() override { plResetKeyboard(); }

    const uint8_t m_noKeys[256] = {};
};
} // namespace

TEST_F(plKeyboardTest, LayoutsMapScanCodesVirtualKeysAndCharacters)
{
    struct Case
    {
        plKeyboardLayout layout;
        uint32_t scan;
        uint32_t vk;
        uint32_t character;
    };
    // Scan 16 is the same physical key in the first two rows, yet it gives Q on one layout and A
    // on the other. French scan 2 keeps the virtual key '1' although its character is '&'. A key
    // without a character expects 0, and a dead key expects its accent with plDeadKeyFlag or-ed
    // in.
    const Case cases[] = {
        {plLayoutUnitedStates, 16, 'Q', u'Q'},
        {plLayoutFrench, 16, 'A', u'A'},
        {plLayoutFrench, 30, 'Q', u'Q'},
        {plLayoutFrench, 2, '1', u'&'},
        {plLayoutUnitedStates, 2, '1', u'1'},
        {plLayoutUnitedStates, 0xCB, plVkLeft, 0},
        {plLayoutFrench, 26, plVkOem6, u'^' | plDeadKeyFlag},
        {plLayoutUnitedStates, 55, plVkMultiply, u'*'},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.vk, plMapVirtualKeyEx(c.scan, plMapvkVscToVk, c.layout)) << c.scan;
        // Starts from the expected c.vk, not from the result above, so a wrong scan-code entry
        // does not also show up as a wrong character.
        EXPECT_EQ(c.character, plMapVirtualKeyEx(c.vk, plMapvkVkToChar, c.layout)) << c.scan;
    }
    // The numeric pad's digits map back to their scan codes, though the
    // scan codes read as navigation keys.
    EXPECT_EQ(79u, plMapVirtualKeyEx(plVkNumpad0 + 1, plMapvkVkToVsc, plLayoutUnitedStates));
    // Scan 79 is the answer for numpad 1 above but reads as End here, so the two directions are
    // not inverses for this key.
    EXPECT_EQ(plVkEnd, plMapVirtualKeyEx(79, plMapvkVscToVk, plLayoutUnitedStates));
    EXPECT_EQ(16u, plMapVirtualKeyEx('A', plMapvkVkToVsc, plLayoutFrench));
    EXPECT_EQ(0u, plMapVirtualKeyEx('A', plMapvkVkToVsc, 0x04070407u)); // no German layout
}

TEST_F(plKeyboardTest, ToUnicodeComposesTheFrenchCircumflex)
{
    char16_t text[4] = {};
    EXPECT_EQ(1, plToUnicodeEx('A', 16, m_noKeys, text, 4, 0, plLayoutFrench));
    EXPECT_EQ(u'a', text[0]);
    // The dead key is pending after its first press...
    EXPECT_EQ(-1, plToUnicodeEx(plVkOem6, 26, m_noKeys, text, 4, 0, plLayoutFrench));
    EXPECT_EQ(u'^', text[0]);
    // ...and combines with a vowel,
    EXPECT_EQ(1, plToUnicodeEx('E', 18, m_noKeys, text, 4, 0, plLayoutFrench));
    // U+00EA is a lowercase e with circumflex: accent and letter come out as one character, hence
    // the count of 1.
    EXPECT_EQ(u'\u00EA', text[0]);
    // or comes out twice when pressed again.
    plToUnicodeEx(plVkOem6, 26, m_noKeys, text, 4, 0, plLayoutFrench);
    // The unchecked press above leaves the accent pending and this one releases the pair. That
    // only works if composing with E cleared the first accent; otherwise the pair would already
    // have come out one press earlier.
    EXPECT_EQ(2, plToUnicodeEx(plVkOem6, 26, m_noKeys, text, 4, 0, plLayoutFrench));
    EXPECT_EQ(u'^', text[0]);
    EXPECT_EQ(u'^', text[1]);
    // Shift gives capitals; keys without a character give none.
    uint8_t shift[256] = {};
    // The high bit of a key-state byte marks the key as held down.
    shift[plVkShift] = 0x80;
    EXPECT_EQ(1, plToUnicodeEx('A', 30, shift, text, 4, 0, plLayoutUnitedStates));
    EXPECT_EQ(u'A', text[0]);
    EXPECT_EQ(0, plToUnicodeEx(plVkLeft, 0xCB, m_noKeys, text, 4, 0, plLayoutUnitedStates));
    // Without a key-state array even a letter key yields no character.
    EXPECT_EQ(0, plToUnicodeEx('A', 30, nullptr, text, 4, 0, plLayoutUnitedStates));
}

TEST_F(plKeyboardTest, CurrentLayoutChangesOnlyToKnownLayouts)
{
    EXPECT_EQ(plLayoutUnitedStates, plGetKeyboardLayout(0));
    EXPECT_TRUE(plActivateKeyboardLayout(plLayoutFrench));
    EXPECT_EQ(plLangFrench, plPrimaryLanguage(plGetKeyboardLayout(0)));
    EXPECT_FALSE(plActivateKeyboardLayout(0x04070407u));
    // The refused activation leaves the French layout current.
    EXPECT_EQ(plLayoutFrench, plGetKeyboardLayout(0));
}

TEST(plInputSystem, StickyKeysRemoteSessionAndCursor)
{
    plResetInputSystem();
    plStickyKeys keys{sizeof(plStickyKeys), 0};
    ASSERT_TRUE(plSystemParametersInfo(plSpiGetStickyKeys, sizeof(keys), &keys, 0));
    EXPECT_EQ(plStickyKeysDefaultFlags, keys.flags);
    keys.flags = plSkfStickyKeysOn;
    ASSERT_TRUE(plSystemParametersInfo(plSpiSetStickyKeys, sizeof(keys), &keys, 0));
    // Cleared so that the flag checked next can only come from the read-back.
    keys.flags = 0;
    plSystemParametersInfo(plSpiGetStickyKeys, sizeof(keys), &keys, 0);
    EXPECT_EQ(plSkfStickyKeysOn, keys.flags);
    // One write is counted although the settings were also read twice, so reads do not add to it.
    EXPECT_EQ(1u, plGetStickyKeysWriteCount());
    // Four bytes are too few for the structure, which holds a size and flags.
    EXPECT_FALSE(plSystemParametersInfo(plSpiGetStickyKeys, 4, &keys, 0));
    EXPECT_FALSE(plSystemParametersInfo(0x1234, sizeof(keys), &keys, 0));

    EXPECT_EQ(0, plGetSystemMetrics(plSmRemoteSession));
    plSetRemoteSession(true);
    EXPECT_EQ(1, plGetSystemMetrics(plSmRemoteSession));

    // A captioned window's client area starts inside its frame.
    plRegisterClass(u"plInputSystemTest", plDefWindowProc, 0);
    plWindowHandle window = plCreateWindow(u"plInputSystemTest", u"", plWsOverlappedWindow, 100, 50, 200, 150, nullptr);
    // Adjusting an empty rectangle leaves just the frame's thickness: left and top go negative,
    // right and bottom positive.
    plRect frame{0, 0, 0, 0};
    plAdjustWindowRect(&frame, plWsOverlappedWindow);
    // Subtracting the negative left moves right into the client area. With a left of -8, say, the
    // client area starts at 108 and the cursor goes to 113, which converts back to 5.
    plSetCursorPos(100 - frame.left + 5, 50 - frame.top + 7);
    plPoint point{};
    ASSERT_TRUE(plGetCursorPos(&point));
    ASSERT_TRUE(plScreenToClient(window, &point));
    EXPECT_EQ(5, point.x);
    EXPECT_EQ(7, point.y);
    plRect client{};
    ASSERT_TRUE(plGetClientRect(window, &client));
    // The 200 passed at creation is the outer width, so the client width is what remains after
    // both side borders.
    EXPECT_EQ(200 - (frame.right - frame.left), client.right);
    plDestroyWindow(window);
    EXPECT_FALSE(plScreenToClient(window, &point));
    plUnregisterClass(u"plInputSystemTest");
    plResetInputSystem();
}
