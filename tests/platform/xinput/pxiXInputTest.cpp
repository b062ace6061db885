#include "platform/xinput/pxiXInput.h"

#include <gtest/gtest.h>

using namespace Platform;

TEST(pxiXInput, SlotsReadScriptedPadsAndRecordVibration)
{
    pxiResetStandIn();
    pxiState state;
    EXPECT_EQ(pxiErrorDeviceNotConnected, pxiXInputGetState(0, &state));
    // Slot 4 is out of range, which is a different error from an empty slot.
    EXPECT_EQ(pxiErrorBadArguments, pxiXInputGetState(4, &state));
    pxiSetConnected(1, true);
    pxiGamepad pad;
    pad.buttons = pxiGamepadA;
    pad.thumbLX = -32768;
    pxiSetGamepad(1, pad);
    ASSERT_EQ(pxiErrorSuccess, pxiXInputGetState(1, &state));
    EXPECT_EQ(pxiGamepadA, state.gamepad.buttons);
    EXPECT_EQ(-32768, state.gamepad.thumbLX);
    EXPECT_EQ(1u, state.packetNumber);

    pxiVibration vibration{1000, 2000};
    EXPECT_EQ(pxiErrorDeviceNotConnected, pxiXInputSetState(0, &vibration));
    ASSERT_EQ(pxiErrorSuccess, pxiXInputSetState(1, &vibration));
    EXPECT_EQ(2000, pxiGetVibration(1).rightMotorSpeed);
    // The refused call for slot 0 left no entry, so the log holds only the one for slot 1.
    ASSERT_EQ(1u, pxiGetVibrationLog().size());
    EXPECT_EQ(1u, pxiGetVibrationLog()[0].user);

    // Disabled: neutral pads, motors still.
    pxiXInputEnable(false);
    ASSERT_EQ(pxiErrorSuccess, pxiXInputGetState(1, &state));
    EXPECT_EQ(0, state.gamepad.buttons);
    EXPECT_EQ(0, pxiGetVibration(1).leftMotorSpeed);
    pxiResetStandIn();
    EXPECT_TRUE(pxiIsEnabled());
    EXPECT_TRUE(pxiGetVibrationLog().empty());
}
