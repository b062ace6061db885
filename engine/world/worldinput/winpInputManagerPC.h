// winpInputManagerPC.h
// The PC input manager: owns the DirectInput interface, finds the attached
// keyboards, mice and game controllers, opens each new one bound to the
// engine window, tells XInput controllers apart (through the WMI list of
// connected devices) and which family of buttons a controller has, hands the
// devices to the input layer and announces which controller family the GUI
// should show. While it lives, the StickyKeys hot key (Shift pressed five
// times) is off unless the user has StickyKeys on; its destruction puts the
// user's setting back. Main thread only.
#pragma once

#include "engine/world/worldinput/winpInputManager.h"
#include "platform/dinput8/pdiDirectInput8.h"
#include "platform/win32/plInputSystem.h"

#include <cstddef>
#include <cstdint>

namespace Tarvel
{
// Controller families the GUI shows.
constexpr int32_t WINP_CONTROLLER_FAMILY_XBOX = 1;
constexpr int32_t WINP_CONTROLLER_FAMILY_PLAYSTATION = 2;

class winpInputManagerPC : public winpInputManager
{
public:
    // The tagged-memory source of the manager's block.
    static constexpr const char* c_allocationSource = "World\\WorldInput\\winpInputManagerPC";

    // Creates the manager and makes it the process's instance; an existing
    // instance is kept and answered when it is a PC manager (null when it is
    // not). Without DirectInput the manager has no devices.
    static winpInputManagerPC* createInputManagerPC();

    winpInputManagerPC();
    ~winpInputManagerPC() override;

    // Opens the attached devices the manager does not hold yet, then updates
    // and announces the controller family.
    void refreshDevices();
    void reEnumerateDevices() override { refreshDevices(); }

    int32_t getControllerFamily() const { return m_controllerFamily; }
    bool hasDirectInput() const { return m_directInput != nullptr; }

    // The controller type of a product: from the product-identifier table,
    // else XInput devices are Xbox 360 pads, and a generic device is matched
    // by its exact product name.
    static int32_t s_getControllerType(uint32_t productIdentifier, const char* productName, bool xinput);
    // Whether a connected device with the product identifier (product number
    // in the high 16 bits, vendor number in the low 16) is an XInput device,
    // from the "IG_" device identifiers of the WMI device list.
    static bool s_isXInputDevice(uint32_t productIdentifier);
    // The family for these counts of connected controllers.
    static int32_t s_getControllerFamily(uint32_t playStationCount, uint32_t otherCount);

    // The manager's block comes from the tagged memory interface.
    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    bool holdsDevice(const Platform::pdiGuid& instance) const;
    void openDevice(const Platform::pdiDeviceInstance& instance);
    void updateControllerFamily();
    // Turns the StickyKeys hot key off unless StickyKeys is on.
    void disableStickyKeysHotKey();
    // Puts back the hot-key flags that disableStickyKeysHotKey cleared.
    void restoreStickyKeys();

    Platform::pdiDirectInput8* m_directInput = nullptr;
    int32_t m_controllerFamily = WINP_CONTROLLER_FAMILY_XBOX;
    // The hot-key flags this manager cleared (0 when it changed nothing).
    uint32_t m_clearedStickyKeysFlags = 0;
};

} // namespace Tarvel
