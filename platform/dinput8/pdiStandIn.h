// pdiStandIn.h
// What tests see and steer of the DirectInput stand-in: the scripted devices
// with their identifiers, product, type, names, objects and current state,
// whether each is attached and whether it is lost, the faults its calls
// answer, and what the engine did with it (acquisitions, ranges set,
// cooperative level, live objects). Process-wide; tests reset it
// (pdiResetStandIn) before and after.
#pragma once

#include "platform/dinput8/pdiDirectInput8.h"

#include <string>
#include <vector>

namespace Platform
{
struct pdiScriptedDevice
{
    pdiDeviceInstance m_instance;
    // Axes, buttons and points of view EnumObjects lists.
    std::vector<pdiObjectInstance> m_objects;

    // State by data format.
    pdiMouseState2 m_mouse;
    uint8_t m_keys[pdiKeyboardStateSize] = {};
    pdiJoyState2 m_joystick;

    // Listed by EnumDevices with pdiEnumAttachedOnly and opened only while set.
    bool m_attached = true;
    // Reads fail with pdiErrInputLost and acquisitions fail while set.
    bool m_lost = false;

    // Faults.
    pdiResult m_createResult = pdiOk;
    pdiResult m_formatResult = pdiOk;
    pdiResult m_cooperativeResult = pdiOk;

    // What was done to it.
    uint32_t m_createCount = 0;  // device objects made
    uint32_t m_acquireCount = 0; // successful acquisitions
    uint32_t m_stateReads = 0;   // successful state reads
    uint32_t m_cooperativeFlags = 0;
    void* m_cooperativeWindow = nullptr;
    // Ranges set, by object type (0 for the whole device), in call order.
    std::vector<pdiPropRange> m_ranges;
};

// A product GUID as DirectInput forms it: the product identifier (product
// number in the high 16 bits, vendor number in the low 16) in the first 32
// bits, then fixed bytes.
pdiGuid pdiMakeProductGuid(uint32_t productIdentifier);
// A distinct instance GUID.
pdiGuid pdiMakeInstanceGuid(uint32_t serial);

// Adds an attached device of the type (pdiDevType*) with the product and
// names; joysticks, gamepads and first-person devices get the six axes X,
// Y, Z, Rx, Ry, Rz, one point of view and sixteen buttons, mice three axes
// and eight buttons. The record stays valid until the reset.
pdiScriptedDevice& pdiAddDevice(const pdiGuid& instance, uint32_t type, const pdiGuid& product,
                                const char* productName);
// The scripted device of that instance, or null.
pdiScriptedDevice* pdiFindDevice(const pdiGuid& instance);

// DirectInput8Create answers this (pdiOk by default).
void pdiSetCreateResult(pdiResult result);
// Interfaces and device objects alive now.
uint32_t pdiGetLiveObjectCount();
// Times EnumDevices was called.
uint32_t pdiGetEnumerationCount();

// No devices, no faults (tests). Objects still alive stay usable until
// released but see no device.
void pdiResetStandIn();

} // namespace Platform
