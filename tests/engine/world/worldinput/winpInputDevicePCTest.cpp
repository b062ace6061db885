/*
 * Checks how pads, mice and keyboards turn scripted raw DirectInput and XInput state into buttons,
 * axes, key names and scan codes. A typical test writes raw values through a pdiScriptedDevice
 * pointer, calls poll() and then compares isButtonDown() and getAxis() with the expected result,
 * so a changed script shows up after the next poll and not before. The fixture's open() makes the
 * scripted device and an acquired pdiDevice for it, and pad() wraps that in a controller. The
 * mouse test also steers the cursor and window state in m_services. The key name and scan code
 * tests use no device, just the active keyboard layout.
 */
#include "engine/world/worldinput/winpInputManagerPC.h"
#include "winpInputTestSupport.h"

#include <memory>

using namespace Tarvel;
using namespace Platform;

namespace
{
// Holds the DirectInput object and the device wrappers of one test. The wrappers belong to
// m_devices; the tests work with plain references and pointers to them.
class winpInputDevicePCTest : public winpInputTest::Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_EQ(pdiOk, pdiDirectInput8Create(nullptr, pdiDirectInputVersion, &m_input, nullptr));
    }
    void TearDown() override
    {
        // The wrappers go first because they were given pdiDevice pointers that m_input created.
        // Releasing m_input and resetting the base fixture have to wait until they are gone.
        m_devices.clear();
        m_input->Release();
        Fixture::TearDown();
    }

    // An opened, acquired device object for a new scripted device.
    pdiDevice* open(uint32_t serial, uint32_t type, pdiDataFormat format, pdiScriptedDevice** script)
    {
        *script = &pdiAddDevice(pdiMakeInstanceGuid(serial), type, pdiMakeProductGuid(serial), "Device");
        pdiDevice* device = nullptr;
        m_input->CreateDevice(pdiMakeInstanceGuid(serial), &device, nullptr);
        // DirectInput wants the data format before the device is acquired and refuses to change it
        // afterwards.
        device->SetDataFormat(format);
        device->Acquire();
        return device;
    }
    // Makes a controller of the given type on a scripted device of its own. The serial is the
    // number of wrappers held so far plus one, so the first pad of a test gets 1 and the second 2.
    // The script pointer is overwritten on each call: a test that reuses one variable can then
    // script just the newest pad.
    winpControllerPC& pad(int32_t type, pdiScriptedDevice** script, bool xinput = false, uint32_t user = 0)
    {
        pdiDevice* device = open(uint32_t(m_devices.size()) + 1, pdiDevTypeGamepad, pdiFormatJoystick2, script);
        // The serial worked out here matches the one given to open(), because m_devices does not
        // grow until the next statement.
        auto* controller =
            new winpControllerPC(pdiMakeInstanceGuid(uint32_t(m_devices.size()) + 1), device, xinput, user, type);
        // The vector takes ownership. When it grows it moves the unique_ptrs and not the
        // controllers, so references returned by earlier calls stay valid.
        m_devices.emplace_back(controller);
        // Without a calibration an axis is a plain fraction of its range, for example 32768 of
        // 65536 is 0.5, and the tests compare against such exact values. The XInput test brings
        // the calibration back with resetCalibration().
        controller->clearCalibration();
        return *controller;
    }

    pdiDirectInput8* m_input = nullptr;
    std::vector<std::unique_ptr<winpInputDevice>> m_devices;
    // A frame of 0.02 seconds. Mouse motion is divided by it, so the expected motion values change
    // if this does.
    winpFrameInfo m_frame{0.02f};
};
} // namespace

// ---- Game controllers -----------------------------------------------------------------

TEST_F(winpInputDevicePCTest, DirectInputButtonsFollowTheTypeTables)
{
    // One raw button number and the single slot it should press on that type of controller.
    struct Case
    {
        int32_t type;
        uint32_t button;
        uint32_t slot;
    };
    // The same number lands in different slots by type: button 0 is north on a generic pad but
    // south on an Xbox 360 pad, and south itself is button 14 on a PlayStation 3 pad and button 1
    // on a PlayStation 4 pad.
    const Case cases[] = {
        {WINP_CONTROLLER_GENERIC, 0, WINP_PAD_NORTH},    {WINP_CONTROLLER_GENERIC, 6, WINP_PAD_LEFT_SHOULDER},
        {WINP_CONTROLLER_GENERIC, 12, WINP_PAD_DPAD_UP}, {WINP_CONTROLLER_XBOX360, 0, WINP_PAD_SOUTH},
        {WINP_CONTROLLER_XBOXONE, 3, WINP_PAD_NORTH},    {WINP_CONTROLLER_XBOX360, 7, WINP_PAD_START},
        {WINP_CONTROLLER_PS3, 14, WINP_PAD_SOUTH},       {WINP_CONTROLLER_PS3, 8, WINP_PAD_LEFT_TRIGGER},
        {WINP_CONTROLLER_PS3, 7, WINP_PAD_DPAD_LEFT},    {WINP_CONTROLLER_PS4, 1, WINP_PAD_SOUTH},
        {WINP_CONTROLLER_PS4, 13, WINP_PAD_BACK},        {WINP_CONTROLLER_PS4, 9, WINP_PAD_START},
    };
    for (const Case& c : cases)
    {
        // Each case gets a new pad, so a button pressed for an earlier case cannot hold a slot
        // down in this one.
        pdiScriptedDevice* script = nullptr;
        winpControllerPC& controller = pad(c.type, &script);
        // DirectInput marks a pressed button with the high bit of its byte.
        script->m_joystick.buttons[c.button] = 0x80;
        controller.poll(m_frame);
        // Goes through all the slots, so a press that also lands in a second slot fails as well as
        // one that misses its own.
        for (uint32_t slot = 0; slot < WINP_PAD_SLOT_COUNT; ++slot)
            EXPECT_EQ(slot == c.slot, controller.isButtonDown(slot)) << c.type << " " << c.button << " " << slot;
        EXPECT_TRUE(controller.hasActivity());
    }
}

// Raw axes span -65536 to 65536, and which raw axis feeds which stick or trigger depends on the
// controller type. One pad of each layout is polled with values that tell the axes and their signs
// apart.
TEST_F(winpInputDevicePCTest, DirectInputSticksAndTriggersByType)
{
    pdiScriptedDevice* script = nullptr;
    winpControllerPC& xbox = pad(WINP_CONTROLLER_XBOX360, &script);
    // Starts from a fresh state, so the axes not set below keep their default values.
    script->m_joystick = pdiJoyState2();
    script->m_joystick.x = 32768;
    script->m_joystick.y = 65536;
    script->m_joystick.rx = -16384;
    script->m_joystick.ry = 16384;
    script->m_joystick.z = -65536; // right trigger fully pressed
    xbox.poll(m_frame);
    EXPECT_FLOAT_EQ(0.5f, xbox.getAxis(WINP_PAD_AXIS_LEFT_X));
    // The left stick's Y changes sign: 65536 / 65536 is 1 and reads -1. The right stick's Y on
    // this pad keeps its sign, so 16384 / 65536 reads 0.25.
    EXPECT_FLOAT_EQ(-1.0f, xbox.getAxis(WINP_PAD_AXIS_LEFT_Y));
    EXPECT_FLOAT_EQ(-0.25f, xbox.getAxis(WINP_PAD_AXIS_RIGHT_X));
    EXPECT_FLOAT_EQ(0.25f, xbox.getAxis(WINP_PAD_AXIS_RIGHT_Y));
    // Both triggers share the Z axis and its sign picks one: -65536 gives the right trigger 1 and
    // leaves the left at 0, while positive values belong to the left.
    EXPECT_FLOAT_EQ(0.0f, xbox.getAxis(WINP_PAD_AXIS_LEFT_TRIGGER));
    EXPECT_FLOAT_EQ(1.0f, xbox.getAxis(WINP_PAD_AXIS_RIGHT_TRIGGER));
    // A trigger is also reported as a button once its axis is far enough along.
    EXPECT_TRUE(xbox.isButtonDown(WINP_PAD_RIGHT_TRIGGER));
    // 32768 / 65536 is 0.5 on the left trigger, which marks the edge: the axis reports it, the
    // button does not.
    script->m_joystick.z = 32768; // exactly half: not pressed
    xbox.poll(m_frame);
    EXPECT_FLOAT_EQ(0.5f, xbox.getAxis(WINP_PAD_AXIS_LEFT_TRIGGER));
    EXPECT_FALSE(xbox.isButtonDown(WINP_PAD_LEFT_TRIGGER));
    EXPECT_FALSE(xbox.isButtonDown(WINP_PAD_RIGHT_TRIGGER));

    // PlayStation 4: right stick on (Z, -Rz), triggers on Rx and Ry resting
    // at the bottom of their range.
    winpControllerPC& ps4 = pad(WINP_CONTROLLER_PS4, &script);
    // From here on script points at the PlayStation 4 pad; the Xbox pad is not polled again.
    script->m_joystick = pdiJoyState2();
    script->m_joystick.z = 65536;
    script->m_joystick.rz = 32768;
    // The triggers use the whole range from -65536 to 65536, so a raw value maps to (raw + 65536)
    // / 131072: the bottom gives 0, the middle 0.5 and the top 1. A raw 0 therefore means half
    // pressed, not at rest.
    script->m_joystick.rx = -65536;
    script->m_joystick.ry = -65536;
    ps4.poll(m_frame);
    EXPECT_FLOAT_EQ(1.0f, ps4.getAxis(WINP_PAD_AXIS_RIGHT_X));
    EXPECT_FLOAT_EQ(-0.5f, ps4.getAxis(WINP_PAD_AXIS_RIGHT_Y));
    EXPECT_FLOAT_EQ(0.0f, ps4.getAxis(WINP_PAD_AXIS_RIGHT_TRIGGER));
    EXPECT_FALSE(ps4.isButtonDown(WINP_PAD_RIGHT_TRIGGER));
    // Ry is the right trigger and Rx the left. Different values on the two show that they are not
    // swapped: 65536 gives a full right trigger, 0 gives a left trigger of 0.5 that does not yet
    // count as pressed.
    script->m_joystick.ry = 65536;
    script->m_joystick.rx = 0;
    ps4.poll(m_frame);
    EXPECT_FLOAT_EQ(1.0f, ps4.getAxis(WINP_PAD_AXIS_RIGHT_TRIGGER));
    EXPECT_TRUE(ps4.isButtonDown(WINP_PAD_RIGHT_TRIGGER));
    EXPECT_FLOAT_EQ(0.5f, ps4.getAxis(WINP_PAD_AXIS_LEFT_TRIGGER));
    EXPECT_FALSE(ps4.isButtonDown(WINP_PAD_LEFT_TRIGGER));

    // Generic and PlayStation 3: right stick on (Rz, -Z), triggers are buttons.
    winpControllerPC& ps3 = pad(WINP_CONTROLLER_PS3, &script);
    script->m_joystick = pdiJoyState2();
    // Both axes are at their maximum, so the test tells them apart by sign: Rz gives the right
    // stick's X as 1, and Z gives its Y as -1.
    script->m_joystick.rz = 65536;
    script->m_joystick.z = 65536;
    script->m_joystick.buttons[9] = 0x80; // right trigger
    ps3.poll(m_frame);
    EXPECT_FLOAT_EQ(1.0f, ps3.getAxis(WINP_PAD_AXIS_RIGHT_X));
    EXPECT_FLOAT_EQ(-1.0f, ps3.getAxis(WINP_PAD_AXIS_RIGHT_Y));
    // A trigger that is a plain button still fills its axis, with 1 when pressed and 0 when not.
    EXPECT_FLOAT_EQ(1.0f, ps3.getAxis(WINP_PAD_AXIS_RIGHT_TRIGGER));
    EXPECT_FLOAT_EQ(0.0f, ps3.getAxis(WINP_PAD_AXIS_LEFT_TRIGGER));
}

// The hat gives its angle in hundredths of a degree, clockwise from up, so 4500 is up and right
// together. The eight main directions set one or two D-pad slots.
TEST_F(winpInputDevicePCTest, PointOfViewDrivesTheDpad)
{
    struct Case
    {
        uint32_t pov;
        bool up, right, down, left;
    };
    // 0xFFFFFFFF is a centred hat. 1000, or 10 degrees, is none of the eight directions and is
    // expected to press nothing; it is not rounded to up.
    const Case cases[] = {
        {0, true, false, false, false},
        {4500, true, true, false, false},
        {9000, false, true, false, false},
        {13500, false, true, true, false},
        {18000, false, false, true, false},
        {22500, false, false, true, true},
        {27000, false, false, false, true},
        {31500, true, false, false, true},
        {0xFFFFFFFFu, false, false, false, false},
        {1000, false, false, false, false},
    };
    pdiScriptedDevice* script = nullptr;
    // One pad serves all the cases, so each poll must also clear the direction of the case before.
    // The centred hat after 31500 checks that up and left are let go.
    winpControllerPC& controller = pad(WINP_CONTROLLER_XBOXONE, &script);
    for (const Case& c : cases)
    {
        script->m_joystick.pov[0] = c.pov;
        controller.poll(m_frame);
        EXPECT_EQ(c.up, controller.isButtonDown(WINP_PAD_DPAD_UP)) << c.pov;
        EXPECT_EQ(c.right, controller.isButtonDown(WINP_PAD_DPAD_RIGHT)) << c.pov;
        EXPECT_EQ(c.down, controller.isButtonDown(WINP_PAD_DPAD_DOWN)) << c.pov;
        EXPECT_EQ(c.left, controller.isButtonDown(WINP_PAD_DPAD_LEFT)) << c.pov;
    }
}

TEST_F(winpInputDevicePCTest, XInputPadsReadThroughXInputWithCalibration)
{
    pdiScriptedDevice* script = nullptr;
    // The pad still has a DirectInput device, but it is flagged as XInput with user index 2, so
    // its state has to come from that XInput slot.
    winpControllerPC& controller = pad(WINP_CONTROLLER_XBOX360, &script, true, 2);
    pxiSetConnected(2, true);
    pxiGamepad gamepad;
    gamepad.buttons = pxiGamepadA | pxiGamepadY | pxiGamepadLeftShoulder | pxiGamepadDpadLeft | pxiGamepadBack;
    // The two triggers sit on either side of the press point: 128 / 255 is about 0.502 and 127 /
    // 255 about 0.498.
    gamepad.leftTrigger = 128;
    gamepad.rightTrigger = 127;
    // Thumbsticks are divided by 32768, so -32768 gives exactly -1 and 16384 exactly 0.5.
    gamepad.thumbLX = -32768;
    gamepad.thumbRY = 16384;
    pxiSetGamepad(2, gamepad);
    controller.poll(m_frame);
    EXPECT_TRUE(controller.isButtonDown(WINP_PAD_SOUTH));
    EXPECT_TRUE(controller.isButtonDown(WINP_PAD_NORTH));
    EXPECT_TRUE(controller.isButtonDown(WINP_PAD_LEFT_SHOULDER));
    EXPECT_TRUE(controller.isButtonDown(WINP_PAD_DPAD_LEFT));
    EXPECT_TRUE(controller.isButtonDown(WINP_PAD_BACK));
    EXPECT_FALSE(controller.isButtonDown(WINP_PAD_EAST));
    EXPECT_TRUE(controller.isButtonDown(WINP_PAD_LEFT_TRIGGER)); // 128 / 255 >= 0.5
    EXPECT_FALSE(controller.isButtonDown(WINP_PAD_RIGHT_TRIGGER));
    EXPECT_FLOAT_EQ(128.0f / 255.0f, controller.getAxis(WINP_PAD_AXIS_LEFT_TRIGGER));
    EXPECT_FLOAT_EQ(-1.0f, controller.getAxis(WINP_PAD_AXIS_LEFT_X));
    EXPECT_FLOAT_EQ(0.5f, controller.getAxis(WINP_PAD_AXIS_RIGHT_Y));
    EXPECT_EQ(0u, script->m_stateReads); // DirectInput is not read

    // With the type's calibration, a stick inside its dead zone reads 0 and
    // one past the outer value reads full.
    controller.resetCalibration();
    ASSERT_NE(nullptr, controller.getCalibration());
    // 3000 / 32768 is about 0.09, inside the dead zone. -32000 / 32768 is about -0.98, beyond the
    // outer value, and becomes a full -1.
    gamepad.thumbLX = 3000;
    gamepad.thumbRY = -32000;
    pxiSetGamepad(2, gamepad);
    controller.poll(m_frame);
    EXPECT_FLOAT_EQ(0.0f, controller.getAxis(WINP_PAD_AXIS_LEFT_X));
    EXPECT_FLOAT_EQ(-1.0f, controller.getAxis(WINP_PAD_AXIS_RIGHT_Y));
    // Between the two limits the value is rescaled and keeps its sign: (0.6 - 0.2) / (1.0 - 0.2)
    // is 0.5, so the input -0.6 gives -0.5.
    EXPECT_FLOAT_EQ(0.5f, winpInputCalibration::s_shape(-0.6f, 0.2f, 1.0f) * -1.0f);

    // A pad that left keeps its states and reads again when it is back.
    pxiSetConnected(2, false);
    controller.poll(m_frame);
    EXPECT_TRUE(controller.isLost());
    EXPECT_TRUE(controller.isButtonDown(WINP_PAD_SOUTH));
    pxiSetConnected(2, true);
    // One poll after the reconnect is enough to clear the lost state.
    controller.poll(m_frame);
    EXPECT_FALSE(controller.isLost());
}

// The first argument drives the left motor at three quarters strength, the second the right motor
// at full strength. The log length shows whether a call reached XInput at all.
TEST_F(winpInputDevicePCTest, VibrationReachesXInputPadsOnly)
{
    pdiScriptedDevice* script = nullptr;
    winpControllerPC& xinput = pad(WINP_CONTROLLER_XBOX360, &script, true, 0);
    winpControllerPC& direct = pad(WINP_CONTROLLER_PS4, &script);
    pxiSetConnected(0, true);
    xinput.setVibration(1.0f, 0.5f);
    EXPECT_EQ(49151, pxiGetVibration(0).leftMotorSpeed); // 0.75 x 65535
    // 0.5 x 65535 is 32767.5; the fraction is dropped, not rounded up.
    EXPECT_EQ(32767, pxiGetVibration(0).rightMotorSpeed);
    // 3.0 is cut to 1.0 and -1.0 to 0.0, so the left motor gets the same 49151 as before and the
    // right one stops.
    xinput.setVibration(3.0f, -1.0f); // clamped
    EXPECT_EQ(49151, pxiGetVibration(0).leftMotorSpeed);
    EXPECT_EQ(0, pxiGetVibration(0).rightMotorSpeed);
    direct.setVibration(1.0f, 1.0f);
    // Still the two writes made through the XInput pad: the call on the DirectInput pad added
    // none.
    EXPECT_EQ(2u, pxiGetVibrationLog().size());
    xinput.setVibration(0.2f, 0.2f);
    xinput.releaseDevice(); // stops the motors
    // The third entry is the 0.2 setting, the fourth the stop written by releaseDevice().
    ASSERT_EQ(4u, pxiGetVibrationLog().size());
    EXPECT_EQ(0, pxiGetVibrationLog().back().vibration.leftMotorSpeed);
    EXPECT_EQ(0, pxiGetVibration(0).rightMotorSpeed);
}

TEST_F(winpInputDevicePCTest, LostDevicesKeepTheirStatesUntilAcquiredAgain)
{
    pdiScriptedDevice* script = nullptr;
    winpControllerPC& controller = pad(WINP_CONTROLLER_GENERIC, &script);
    script->m_joystick.buttons[2] = 0x80;
    controller.poll(m_frame);
    ASSERT_TRUE(controller.isButtonDown(WINP_PAD_SOUTH));

    // The button is let go in the script while the device is lost. The controller cannot see that,
    // so south has to stay down until a later read succeeds.
    script->m_lost = true;
    script->m_joystick.buttons[2] = 0;
    controller.poll(m_frame);
    EXPECT_TRUE(controller.isLost());
    EXPECT_TRUE(controller.isButtonDown(WINP_PAD_SOUTH));
    // Asking for the device again fails as long as the script reports it lost, and the controller
    // stays marked as lost.
    controller.reacquire();
    EXPECT_TRUE(controller.isLost());

    script->m_lost = false;
    controller.poll(m_frame); // acquires again; the state is read next frame
    EXPECT_FALSE(controller.isLost());
    EXPECT_TRUE(controller.isButtonDown(WINP_PAD_SOUTH));
    // The first read that succeeds after the loss, which finally shows the release.
    controller.poll(m_frame);
    EXPECT_FALSE(controller.isButtonDown(WINP_PAD_SOUTH));

    // Switched off or disconnected devices are not read.
    script->m_joystick.buttons[2] = 0x80;
    // The script now holds the button down, so any read would press south. One poll is made while
    // disabled and one while disconnected; the single check at the end covers both.
    controller.setEnabled(false);
    controller.poll(m_frame);
    controller.setEnabled(true);
    controller.setState(WINP_DEVICE_STATE_DISCONNECTED);
    controller.poll(m_frame);
    EXPECT_FALSE(controller.isButtonDown(WINP_PAD_SOUTH));
}

// ---- Mouse and keyboard ---------------------------------------------------------------

TEST_F(winpInputDevicePCTest, MouseMotionPositionButtonsAndWheel)
{
    pdiScriptedDevice* script = nullptr;
    pdiDevice* device = open(50, pdiDevTypeMouse, pdiFormatMouse2, &script);
    // The plain pointer is kept for the mouse's own methods; m_devices owns the object from the
    // next line on.
    auto* mouse = new winpMousePC(pdiMakeInstanceGuid(50), device);
    m_devices.emplace_back(mouse);
    EXPECT_FLOAT_EQ(1.0f, mouse->getMotionScale());

    m_services.m_cursorX = 320.0f;
    m_services.m_cursorY = 200.0f;
    script->m_mouse.x = 10;
    script->m_mouse.y = -4;
    script->m_mouse.z = 120;
    script->m_mouse.buttons[0] = 0x80;
    mouse->poll(m_frame);                                            // first frame inside: no press yet
    EXPECT_FLOAT_EQ(5.0f, mouse->getAxis(WINP_MOUSE_AXIS_MOTION_X)); // 10 x 0.01 / 0.02
    EXPECT_FLOAT_EQ(-2.0f, mouse->getAxis(WINP_MOUSE_AXIS_MOTION_Y));
    EXPECT_FLOAT_EQ(320.0f, mouse->getAxis(WINP_MOUSE_AXIS_X));
    EXPECT_FALSE(mouse->isButtonDown(WINP_MOUSE_LEFT));
    // The script has not changed, but the left button counts now: the press held back on the first
    // frame comes through on the second.
    mouse->poll(m_frame);
    EXPECT_TRUE(mouse->isButtonDown(WINP_MOUSE_LEFT));
    EXPECT_TRUE(mouse->isButtonDown(WINP_MOUSE_WHEEL_UP));
    EXPECT_FLOAT_EQ(120.0f, mouse->getAxis(WINP_MOUSE_AXIS_WHEEL));

    // Outside the window presses do not come through; releases do.
    m_services.m_inside = false;
    // A new press made outside is held back, while the left button that was already down stays
    // down. The wheel reads 0 although the script still gives 120.
    script->m_mouse.buttons[1] = 0x80;
    mouse->poll(m_frame);
    EXPECT_TRUE(mouse->isButtonDown(WINP_MOUSE_LEFT));
    EXPECT_FALSE(mouse->isButtonDown(WINP_MOUSE_RIGHT));
    EXPECT_FALSE(mouse->isButtonDown(WINP_MOUSE_WHEEL_UP));
    EXPECT_FLOAT_EQ(0.0f, mouse->getAxis(WINP_MOUSE_AXIS_WHEEL));
    // A release must pass even outside the window, or the button would stay stuck down.
    script->m_mouse.buttons[0] = 0;
    mouse->poll(m_frame);
    EXPECT_FALSE(mouse->isButtonDown(WINP_MOUSE_LEFT));

    // An inactive window keeps the position.
    m_services.m_active = false;
    m_services.m_inside = true;
    // Moves the cursor to 10, so that the expected 320 can only be the remembered position.
    m_services.m_cursorX = 10.0f;
    mouse->poll(m_frame);
    EXPECT_FLOAT_EQ(320.0f, mouse->getAxis(WINP_MOUSE_AXIS_X));
    // Without following the cursor, the position takes the motion; no
    // frame time gives no motion.
    m_services.m_active = true;
    mouse->setFollowsCursor(false);
    // A frame time of zero must not end up as the divisor of the motion. The result is 0, which
    // replaces the 320 held until now.
    mouse->poll(winpFrameInfo{0.0f});
    EXPECT_FLOAT_EQ(0.0f, mouse->getAxis(WINP_MOUSE_AXIS_X));
    // The right button has been down in the script since the cursor was outside. It is reported
    // now that the window is active and the cursor inside.
    EXPECT_TRUE(mouse->isButtonDown(WINP_MOUSE_RIGHT));
}

TEST_F(winpInputDevicePCTest, RemoteSessionMouseScalesMotionAndReadsTheWheelAbsolutely)
{
    plSetRemoteSession(true);
    pdiScriptedDevice* script = nullptr;
    pdiDevice* device = open(51, pdiDevTypeMouse, pdiFormatMouse2, &script);
    auto* mouse = new winpMousePC(pdiMakeInstanceGuid(51), device);
    m_devices.emplace_back(mouse);
    EXPECT_TRUE(mouse->isRemoteSession());
    mouse->setFollowsCursor(false);
    script->m_mouse.x = 100;
    // In a remote session the wheel value is a running position and not a step, so 240 on its own
    // says nothing about movement.
    script->m_mouse.z = 240;
    mouse->poll(m_frame); // the first reading is the reference
    EXPECT_FLOAT_EQ(0.0f, mouse->getAxis(WINP_MOUSE_AXIS_WHEEL));
    EXPECT_FALSE(mouse->isButtonDown(WINP_MOUSE_WHEEL_UP));
    // The wheel goes from 240 to 120, a step of -120, and so counts as wheel down even though the
    // raw value is positive.
    script->m_mouse.z = 120;
    mouse->poll(m_frame);
    // 100 x 0.01 / 0.02 would be 50 in a local session; the remote factor of 0.04 brings it down
    // to 2.
    EXPECT_FLOAT_EQ(100.0f * 0.01f / 0.02f * 0.04f, mouse->getAxis(WINP_MOUSE_AXIS_MOTION_X));
    EXPECT_FLOAT_EQ(-120.0f, mouse->getAxis(WINP_MOUSE_AXIS_WHEEL));
    EXPECT_TRUE(mouse->isButtonDown(WINP_MOUSE_WHEEL_DOWN));
}

TEST_F(winpInputDevicePCTest, KeyboardReadsKeysAndHandsOverTypedText)
{
    pdiScriptedDevice* script = nullptr;
    pdiDevice* device = open(60, pdiDevTypeKeyboard, pdiFormatKeyboard, &script);
    auto* keyboard = new winpKeyboardPC(pdiMakeInstanceGuid(60), device);
    m_devices.emplace_back(keyboard);
    // The key array is indexed by scan code.
    script->m_keys[30] = 0x80;
    script->m_keys[1] = 0x01; // low bits are not a press
    keyboard->pushCharacter(u'a');
    keyboard->pushTypedCharacter(u'\u00E9');
    // Pushed characters wait until the next poll() hands them over, in the order they were pushed
    // and whichever of the two push methods was used.
    EXPECT_EQ(0u, keyboard->getCharacterCount());
    keyboard->poll(m_frame);
    EXPECT_TRUE(keyboard->isButtonDown(30));
    EXPECT_FALSE(keyboard->isButtonDown(1));
    uint32_t character = 0;
    ASSERT_TRUE(keyboard->popCharacter(character));
    EXPECT_EQ(u'a', character);
    ASSERT_TRUE(keyboard->popCharacter(character));
    EXPECT_EQ(0xE9u, character);
    // Typed text still arrives while the device is lost.
    script->m_lost = true;
    keyboard->pushTypedCharacter(u'b');
    keyboard->poll(m_frame);
    EXPECT_TRUE(keyboard->isLost());
    // The first two characters were popped above, so the one left is the 'b' typed while the
    // device was lost.
    EXPECT_EQ(1u, keyboard->getCharacterCount());
}

TEST_F(winpInputDevicePCTest, KeyNamesFollowTheLayout)
{
    // Built without a device, because names come from the layout and the text tables and not from
    // key states.
    winpKeyboardPC keyboard(pdiMakeInstanceGuid(70), nullptr);
    // Stands for a translated text: Escape should show it in place of its built-in name.
    m_services.m_texts["#INPUT_ESCAPE"] = u"\u00C9chap";
    struct Case
    {
        plKeyboardLayout layout;
        int32_t scan;
        std::u16string name;
    };
    // Most keys are named after the character the layout gives them; keys without a printable one
    // fall back to a fixed name. A key with neither gets a number one higher than its scan code,
    // so 0x70, which is 112, becomes "Key 113".
    const Case cases[] = {
        {plLayoutUnitedStates, 16, u"q"},
        {plLayoutUnitedStates, 2, u"1"},
        {plLayoutUnitedStates, 26, u"["},
        {plLayoutUnitedStates, 1, u"\u00C9chap"}, // localised
        {plLayoutUnitedStates, 57, u"SPACE"},     // white space
        {plLayoutUnitedStates, 28, u"RETURN"},    // control character
        {plLayoutUnitedStates, 55, u"MULTIPLY"},  // numeric-pad signs by name
        {plLayoutUnitedStates, 78, u"ADD"},
        {plLayoutUnitedStates, 181, u"/"},
        {plLayoutUnitedStates, 203, u"LEFT"},
        {plLayoutUnitedStates, 0x70, u"Key 113"}, // no key code
        {plLayoutFrench, 16, u"a"},
        {plLayoutFrench, 30, u"q"},
        {plLayoutFrench, 2, u"1"},
        {plLayoutFrench, 10, u"9"},
        {plLayoutFrench, 11, u"0"},
        {plLayoutFrench, 26, u"^"}, // dead key
        {plLayoutFrench, 40, u"\u00F9"},
    };
    for (const Case& c : cases)
    {
        // The layout changes with no call to refreshKeyNames(), so getKeyName() has to follow it
        // by itself.
        plActivateKeyboardLayout(c.layout);
        CommonCore::tvUniString name;
        ASSERT_TRUE(keyboard.getKeyName(c.scan, name, WINP_DEVICE_CLASS_KEYBOARD));
        EXPECT_EQ(c.name, winpInputTest::text(name)) << c.scan;
    }
    CommonCore::tvUniString name;
    // The device class decides how the number is read: for a controller, 5 names a pad button and
    // not a keyboard key.
    keyboard.getKeyName(5, name, WINP_DEVICE_CLASS_CONTROLLER);
    EXPECT_EQ(u"PAD_SOUTH", winpInputTest::text(name));
    // This function takes key codes, not scan codes. A code without a name gives the text "NULL"
    // and not a null pointer.
    EXPECT_STREQ("NULL", winpGetKeyCodeName(30));
    EXPECT_STREQ("LCONTROL", winpGetKeyCodeName(WINP_KEY_LCONTROL));
}

TEST_F(winpInputDevicePCTest, ScanCodesAndLayoutTablesFollowTheLayout)
{
    winpKeyboardPC keyboard(pdiMakeInstanceGuid(71), nullptr);
    int32_t code = 0;
    plActivateKeyboardLayout(plLayoutFrench);
    // The layout has to be active before the refresh, which is when the scan code tables are
    // expected to pick it up.
    keyboard.refreshKeyNames();
    EXPECT_EQ(1u, keyboard.getKeyNameRefreshCount());
    // The last argument chooses between the two answers. With false the active layout counts, and
    // French has A at scan code 16; with true the result is the United States position, 30.
    ASSERT_TRUE(keyboard.getScanCode(WINP_KEY_A, code, WINP_DEVICE_CLASS_KEYBOARD, false));
    EXPECT_EQ(16, code);
    ASSERT_TRUE(keyboard.getScanCode(WINP_KEY_A, code, WINP_DEVICE_CLASS_KEYBOARD, true));
    EXPECT_EQ(30, code);
    // Windows answers the scan code without its extended prefix: the arrow
    // shares it with the numeric pad's 4.
    ASSERT_TRUE(keyboard.getScanCode(WINP_KEY_LEFT, code, WINP_DEVICE_CLASS_KEYBOARD, false));
    EXPECT_EQ(75, code);
    EXPECT_EQ(uint32_t('A'), winpKeyboardPC::s_getVirtualKeyOfKeyCode(WINP_KEY_A));
    EXPECT_EQ(WINP_KEY_1, winpKeyboardPC::s_getKeyCodeOfVirtualKey('1')); // types '&' here
    // This lookup ignores the layout too: scan code 30 is A even while the French layout has Q
    // there.
    EXPECT_EQ(WINP_KEY_A, winpKeyboardPC::s_getKeyCodeOfScanCode(30));
    // Pad key codes have no scan code on a keyboard; the same code asked for with the controller
    // class gives the pad slot.
    EXPECT_FALSE(keyboard.getScanCode(WINP_KEY_PAD_SOUTH, code, WINP_DEVICE_CLASS_KEYBOARD, false));
    ASSERT_TRUE(keyboard.getScanCode(WINP_KEY_PAD_SOUTH, code, WINP_DEVICE_CLASS_CONTROLLER, false));
    EXPECT_EQ(int32_t(WINP_PAD_SOUTH), code);

    // After switching layouts and refreshing again, A moves from 16 back to 30, so nothing of the
    // French tables is left behind.
    plActivateKeyboardLayout(plLayoutUnitedStates);
    keyboard.refreshKeyNames();
    ASSERT_TRUE(keyboard.getScanCode(WINP_KEY_A, code, WINP_DEVICE_CLASS_KEYBOARD, false));
    EXPECT_EQ(30, code);
    ASSERT_TRUE(keyboard.getScanCode(WINP_KEY_MINUS, code, WINP_DEVICE_CLASS_KEYBOARD, false));
    EXPECT_EQ(12, code);
    EXPECT_EQ(WINP_KEY_SLASH, winpGetKeyCodeOfCharacter(u'/'));
    EXPECT_EQ(WINP_KEY_Z, winpGetKeyCodeOfCharacter(u'z'));
    // Only unshifted characters have a key code here; '&' has none and gives WINP_KEY_NONE.
    EXPECT_EQ(WINP_KEY_NONE, winpGetKeyCodeOfCharacter(u'&'));
}
