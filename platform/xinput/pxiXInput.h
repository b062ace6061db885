// pxiXInput.h
// Our stand-in for XInput: four user slots, each with a scripted connected
// flag and pad state, and the vibration the engine sent, kept per slot and
// in a log of every call. XInputEnable(false) makes every slot read as
// neutral and stops the motors, as the real one does while the application
// is in the background. Process-wide; tests reset it (pxiResetStandIn).
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace Platform
{
inline constexpr uint32_t pxiUserCount = 4;

// Answers with the Win32 error values.
inline constexpr uint32_t pxiErrorSuccess = 0;
inline constexpr uint32_t pxiErrorBadArguments = 160;
inline constexpr uint32_t pxiErrorDeviceNotConnected = 1167;

// Button bits of pxiGamepad::buttons.
enum : uint16_t
{
    pxiGamepadDpadUp = 0x0001,
    pxiGamepadDpadDown = 0x0002,
    pxiGamepadDpadLeft = 0x0004,
    pxiGamepadDpadRight = 0x0008,
    pxiGamepadStart = 0x0010,
    pxiGamepadBack = 0x0020,
    pxiGamepadLeftThumb = 0x0040,
    pxiGamepadRightThumb = 0x0080,
    pxiGamepadLeftShoulder = 0x0100,
    pxiGamepadRightShoulder = 0x0200,
    pxiGamepadA = 0x1000,
    pxiGamepadB = 0x2000,
    pxiGamepadX = 0x4000,
    pxiGamepadY = 0x8000,
};

struct pxiGamepad
{
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0;
    int16_t thumbLY = 0;
    int16_t thumbRX = 0;
    int16_t thumbRY = 0;
};

struct pxiState
{
    uint32_t packetNumber = 0;
    pxiGamepad gamepad;
};

struct pxiVibration
{
    uint16_t leftMotorSpeed = 0;
    uint16_t rightMotorSpeed = 0;
};

// XInputGetState: pxiErrorBadArguments for a user past 3 or a null state,
// pxiErrorDeviceNotConnected for an empty slot.
uint32_t pxiXInputGetState(uint32_t user, pxiState* state);
// XInputSetState: the same answers; a connected slot records the speeds.
uint32_t pxiXInputSetState(uint32_t user, pxiVibration* vibration);
// XInputEnable.
void pxiXInputEnable(bool enable);

// ---- Scripting and records ----------------------------------------------------
struct pxiVibrationRecord
{
    uint32_t user;
    pxiVibration vibration;
};

void pxiSetConnected(uint32_t user, bool connected);
// The slot's pad state; the packet number advances.
void pxiSetGamepad(uint32_t user, const pxiGamepad& gamepad);
// The speeds last sent to the slot (0, 0 while disabled).
pxiVibration pxiGetVibration(uint32_t user);
// Every successful XInputSetState, in order.
const std::vector<pxiVibrationRecord>& pxiGetVibrationLog();
bool pxiIsEnabled();
// Empty slots, enabled, no vibration.
void pxiResetStandIn();

} // namespace Platform
