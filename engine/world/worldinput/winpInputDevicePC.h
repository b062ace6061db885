// winpInputDevicePC.h
// The PC devices of the input layer: mice, keyboards and game controllers
// opened through DirectInput (game controllers that XInput knows are read
// through XInput instead), refreshed once per frame into the button and axis
// tables of the device layer, with the vibration of XInput controllers and
// the key names of the current keyboard layout. A device whose state cannot
// be read is marked lost and acquired again at each poll until it answers.
// Main thread only.
#pragma once

#include "engine/world/worldinput/winpInputCalibration.h"
#include "engine/world/worldinput/winpInputManager.h"
#include "platform/dinput8/pdiDirectInput8.h"

#include <cstdint>

namespace Tarvel
{
// What the PC devices ask of the rest of the engine: the engine window, its
// cursor, the GUI's font and the localised texts. One instance serves the
// process; tests put their own in its place.
class winpPlatformServices
{
public:
    virtual ~winpPlatformServices() = default;
    // The engine window's native handle, or null.
    virtual void* getWindowHandle();
    // Whether the engine window (or one of its children) is the active window.
    virtual bool isWindowActive();
    // The cursor in the window's client coordinates; answers whether it lies
    // inside the client area.
    virtual bool getCursorPosition(float& x, float& y);
    // Whether the GUI can draw the character (no control characters).
    virtual bool canDisplayCharacter(char16_t character);
    // The localised text of key; false when the key does not exist.
    virtual bool getLocalisedText(const char* key, CommonCore::tvUniString& text);

    // The services in use (never null).
    static winpPlatformServices* s_get();
    // Replaces them; null puts the engine's own back. Not owned.
    static void s_set(winpPlatformServices* services);
};

// Slots and axes of the PC mouse.
enum winpEMouseSlot : uint32_t
{
    WINP_MOUSE_LEFT = 0,
    WINP_MOUSE_RIGHT = 1,
    WINP_MOUSE_MIDDLE = 2, // DirectInput buttons 3 to 7 follow in slots 3 to 7
    WINP_MOUSE_WHEEL_UP = 8,
    WINP_MOUSE_WHEEL_DOWN = 9,
    WINP_MOUSE_SLOT_COUNT = 10,
};
enum winpEMouseAxis : uint32_t
{
    WINP_MOUSE_AXIS_X = 0, // position
    WINP_MOUSE_AXIS_Y,
    WINP_MOUSE_AXIS_MOTION_X,
    WINP_MOUSE_AXIS_MOTION_Y,
    WINP_MOUSE_AXIS_WHEEL,
    WINP_MOUSE_AXIS_COUNT,
};

// Slots and axes of the PC game controllers.
enum winpEPadSlot : uint32_t
{
    WINP_PAD_LEFT_SHOULDER = 0,
    WINP_PAD_RIGHT_SHOULDER,
    WINP_PAD_LEFT_TRIGGER,
    WINP_PAD_RIGHT_TRIGGER,
    WINP_PAD_WEST,
    WINP_PAD_SOUTH,
    WINP_PAD_EAST,
    WINP_PAD_NORTH,
    WINP_PAD_BACK,
    WINP_PAD_START,
    WINP_PAD_LEFT_STICK,
    WINP_PAD_RIGHT_STICK,
    WINP_PAD_DPAD_UP,
    WINP_PAD_DPAD_RIGHT,
    WINP_PAD_DPAD_DOWN,
    WINP_PAD_DPAD_LEFT,
    WINP_PAD_SLOT_COUNT,
};
enum winpEPadAxis : uint32_t
{
    WINP_PAD_AXIS_LEFT_X = 0,
    WINP_PAD_AXIS_LEFT_Y,
    WINP_PAD_AXIS_RIGHT_X,
    WINP_PAD_AXIS_RIGHT_Y,
    WINP_PAD_AXIS_LEFT_TRIGGER,
    WINP_PAD_AXIS_RIGHT_TRIGGER,
    WINP_PAD_AXIS_COUNT,
};

// Axis range set on every axis of a DirectInput game controller.
constexpr int32_t WINP_PC_AXIS_RANGE = 65536;

// The DirectInput side every PC device shares: the instance identifier, the
// device object (owned: one reference) and the lost mark.
struct winpDirectInputLink
{
    Platform::pdiGuid m_instance;
    Platform::pdiDevice* m_device = nullptr;
    bool m_lost = false;

    // Reads the state; on failure marks the device lost and tries Acquire
    // (a success clears the mark for the next frame). False when not read.
    bool readState(uint32_t size, void* data);
    // Acquire when marked lost; clears the mark on success.
    void reacquire();
    // Unacquire and Release.
    void release();
};

class winpMousePC : public winpInputDevice
{
public:
    // Motion scale inside a remote session, where the mouse reports larger steps.
    static constexpr float c_remoteMotionScale = 0.04f;

    // Takes the device object's reference; records the remote-session state.
    winpMousePC(const Platform::pdiGuid& instance, Platform::pdiDevice* device);
    ~winpMousePC() override;

    void poll(const winpFrameInfo& frame) override;
    void releaseDevice() override { m_link.release(); }
    void reacquire() override { m_link.reacquire(); }

    // Whether the position axes follow the system cursor (on by default), or
    // add up the mouse's own motion.
    void setFollowsCursor(bool follows) { m_followsCursor = follows; }
    bool isLost() const { return m_link.m_lost; }
    const Platform::pdiGuid& getInstance() const { return m_link.m_instance; }
    bool isRemoteSession() const { return m_remoteSession != 0; }
    float getMotionScale() const { return m_motionScale; }

private:
    winpDirectInputLink m_link;
    float m_motionScale = 1.0f;
    int32_t m_lastWheel = 0;
    bool m_wheelRead = false; // m_lastWheel holds a reading
    uint8_t m_cursorInside = 0;
    uint8_t m_remoteSession = 0;
    bool m_followsCursor = true;
};

class winpKeyboardPC : public winpKeyboardDevice
{
public:
    // Takes the device object's reference.
    winpKeyboardPC(const Platform::pdiGuid& instance, Platform::pdiDevice* device);
    ~winpKeyboardPC() override;

    void poll(const winpFrameInfo& frame) override;
    void releaseDevice() override { m_link.release(); }
    void reacquire() override { m_link.reacquire(); }
    // Typed characters wait in the pending text until the next poll.
    void pushCharacter(uint32_t character) override { pushTypedCharacter(char16_t(character)); }
    void pushTypedCharacter(char16_t character);
    void refreshKeyNames() override;
    bool getKeyName(int32_t code, CommonCore::tvUniString& text, int32_t kind) override;
    bool getScanCode(int32_t keyCode, int32_t& code, int32_t kind, bool standardLayout) override;
    bool isLost() const { return m_link.m_lost; }
    const Platform::pdiGuid& getInstance() const { return m_link.m_instance; }

    // Rebuilds the layout tables from the current keyboard layout.
    static void buildKeyboardLayoutTables();
    // The key code of a scan code or of a virtual key of the current layout
    // (0 for none), and the layout's virtual key of a keyboard key code (0
    // outside the keyboard's codes).
    static int32_t s_getKeyCodeOfScanCode(uint32_t scanCode);
    static int32_t s_getKeyCodeOfVirtualKey(uint32_t virtualKey);
    static uint32_t s_getVirtualKeyOfKeyCode(int32_t keyCode);

private:
    static constexpr uint32_t c_pendingSize = 32;

    winpDirectInputLink m_link;
    char16_t m_pending[c_pendingSize] = {};
    uint32_t m_pendingCount = 0;
};

class winpControllerPC : public winpInputDevice
{
public:
    // The DirectInput button of each slot, by controller type (-1: none).
    static const int8_t c_buttonTables[WINP_CONTROLLER_TYPE_COUNT][WINP_PAD_SLOT_COUNT];

    // Takes the device object's reference. xinputUser is the XInput slot of
    // an XInput controller (ignored for others).
    winpControllerPC(const Platform::pdiGuid& instance, Platform::pdiDevice* device, bool xinput, uint32_t xinputUser,
                     int32_t controllerType);
    ~winpControllerPC() override;

    void poll(const winpFrameInfo& frame) override;
    void releaseDevice() override;
    void reacquire() override;
    void setVibration(float left, float right) override;
    void resetCalibration() override;

    bool isXInput() const { return m_xinput != 0; }
    int32_t getControllerType() const { return m_controllerType; }
    uint32_t getXInputUser() const { return m_xinputUser; }
    bool isLost() const { return m_link.m_lost; }
    const Platform::pdiGuid& getInstance() const { return m_link.m_instance; }
    // The calibration in use, or null without one.
    const winpInputCalibration* getCalibration() const { return m_hasCalibration ? &m_calibration : nullptr; }
    // Drops the calibration (sticks and motors then read raw).
    void clearCalibration() { m_hasCalibration = false; }

private:
    void pollXInput();
    void pollDirectInput();
    // Shapes the stick axes through the calibration, when there is one.
    void applyCalibration();

    winpInputCalibration m_calibration{};
    bool m_hasCalibration = false;
    winpDirectInputLink m_link;
    uint8_t m_xinput = 0;
    int32_t m_controllerType = WINP_CONTROLLER_GENERIC;
    uint32_t m_xinputUser = 0;
    float m_previousAxes[WINP_PAD_AXIS_COUNT] = {};
};

} // namespace Tarvel
