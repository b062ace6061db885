// winpInputTestSupport.h
// What the PC input tests share: the platform stand-ins reset around each
// test, and platform services whose window, cursor and localised texts the
// test sets.
#pragma once

#include "engine/world/worldinput/winpInputDevicePC.h"
#include "platform/dinput8/pdiStandIn.h"
#include "platform/win32/plInputSystem.h"
#include "platform/win32/plKeyboard.h"
#include "platform/wmi/pwmWmi.h"
#include "platform/xinput/pxiXInput.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace winpInputTest
{
class Services : public Tarvel::winpPlatformServices
{
public:
    void* getWindowHandle() override { return m_window; }
    bool isWindowActive() override { return m_active; }
    // The position is written even when the result is false, so a caller may use x and y only
    // after a true result.
    bool getCursorPosition(float& x, float& y) override
    {
        x = m_cursorX;
        y = m_cursorY;
        return m_inside;
    }
    bool getLocalisedText(const char* key, CommonCore::tvUniString& text) override
    {
        // A key the test did not set leaves text untouched and reports false.
        auto found = m_texts.find(key);
        if (found == m_texts.end())
            return false;
        text = found->second.c_str();
        return true;
    }

    // Only the value counts: it is not null, but no window stands behind it, so it must not be
    // dereferenced.
    void* m_window = reinterpret_cast<void*>(0x1234);
    bool m_active = true;
    float m_cursorX = 0.0f;
    float m_cursorY = 0.0f;
    bool m_inside = true;
    std::map<std::string, std::u16string> m_texts;
};

inline void resetPlatform()
{
    Platform::pdiResetStandIn();
    Platform::pxiResetStandIn();
    Platform::pwmResetStandIn();
    Platform::plResetKeyboard();
    Platform::plResetInputSystem();
}

class Fixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetPlatform();
        Tarvel::winpPlatformServices::s_set(&m_services);
    }
    void TearDown() override
    {
        // The registered pointer leads into this fixture, so it is cleared before the fixture is
        // destroyed.
        Tarvel::winpPlatformServices::s_set(nullptr);
        // Counted before the reset, so the numbers are what the test left. Members of a derived
        // fixture are still alive here and must have released their objects already.
        EXPECT_EQ(0u, Platform::pdiGetLiveObjectCount());
        EXPECT_EQ(0u, Platform::pwmGetLiveObjectCount());
        resetPlatform();
        // Rebuilt after the keyboard reset, so that the static tables do not keep a layout set by
        // the test.
        Tarvel::winpKeyboardPC::buildKeyboardLayoutTables();
    }

    Services m_services;
};

// A null c_str() becomes an empty string, because constructing a std::u16string from a null
// pointer is undefined.
inline std::u16string text(const CommonCore::tvUniString& value)
{
    return value.c_str() != nullptr ? std::u16string(value.c_str()) : std::u16string();
}

} // namespace winpInputTest
