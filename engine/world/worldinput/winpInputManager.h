// winpInputManager.h
// The device-independent input layer: the input manager with its list of
// devices (keyboards, mice, game controllers), each keeping a table of
// button states and axis values that the platform refreshes once per frame,
// and the vibration manager. A platform manager (winpInputManagerPC) finds
// the devices and hands each to the list, which owns it from then on.
// Main thread only.
#pragma once

#include "common/commoncore/tvUniString.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldinput/winpKeyCode.h"

#include <cstdint>

namespace PSSG
{
class PDatabase;
}

namespace Tarvel
{
class wcoClock;

// Device states; the platform skips a device in state
// WINP_DEVICE_STATE_DISCONNECTED.
constexpr int32_t WINP_DEVICE_STATE_CONNECTED = 0;
constexpr int32_t WINP_DEVICE_STATE_DISCONNECTED = 2;

// What a platform poll gets each frame.
struct winpFrameInfo
{
    float m_frameTime = 0.0f; // seconds since the previous frame
};

// One input device: its kind, state, enabled switch, button states and axis
// values. The platform side derives from it and refreshes the tables in
// poll; the rest of the engine reads them.
class winpInputDevice
{
public:
    winpInputDevice(int32_t kind, uint32_t buttonCount, uint32_t axisCount);
    virtual ~winpInputDevice() = default;
    winpInputDevice(const winpInputDevice&) = delete;
    winpInputDevice& operator=(const winpInputDevice&) = delete;

    int32_t getKind() const { return m_kind; }
    int32_t getState() const { return m_state; }
    void setState(int32_t state) { m_state = state; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    uint32_t getButtonCount() const { return m_buttons.size(); }
    // False for an index past the table.
    bool isButtonDown(uint32_t index) const { return index < m_buttons.size() && m_buttons[index] != 0; }
    uint32_t getAxisCount() const { return m_axes.size(); }
    // 0 for an index past the table.
    float getAxis(uint32_t index) const { return index < m_axes.size() ? m_axes[index] : 0.0f; }
    // Whether the last poll saw the player use the device (a button changed,
    // or an axis the device counts moved).
    bool hasActivity() const { return m_activity; }

    // ---- Platform operations ------------------------------------------------
    // Refreshes the tables; nothing by default.
    virtual void poll(const winpFrameInfo&) {}
    // Gives the platform device up (the device stays listed).
    virtual void releaseDevice() {}
    // Takes a lost device back when it can.
    virtual void reacquire() {}
    // Motor strengths 0 to 1; devices without motors ignore it.
    virtual void setVibration(float, float) {}
    // Takes the calibration of the device's type again.
    virtual void resetCalibration() {}
    // The display name of button code (a scan code for the keyboard) of a
    // device of kind; the generic naming by default. False when none.
    virtual bool getKeyName(int32_t code, CommonCore::tvUniString& text, int32_t kind);
    // The device code of keyCode for kind (for the keyboard the scan code,
    // of the standard layout when standardLayout is set); false when the
    // code does not convert.
    virtual bool getScanCode(int32_t keyCode, int32_t& code, int32_t kind, bool standardLayout);

protected:
    // Sets a button, noting activity when it changes; ignores an index past
    // the table.
    void setButton(uint32_t index, bool down);
    // Sets an axis; ignores an index past the table.
    void setAxis(uint32_t index, float value)
    {
        if (index < m_axes.size())
            m_axes[index] = value;
    }
    void setActivity(bool activity) { m_activity = activity; }

private:
    int32_t m_kind;
    int32_t m_state = WINP_DEVICE_STATE_CONNECTED;
    bool m_enabled = true;
    bool m_activity = false;
    CommonCore::tvVector<uint8_t> m_buttons;
    CommonCore::tvVector<float> m_axes;
};

// The keyboard as a device of the input manager: one button per scan code,
// the characters typed since the GUI last took them, and the key names shown
// for its keys.
class winpKeyboardDevice : public winpInputDevice
{
public:
    static constexpr uint32_t c_queueSize = 64;
    static constexpr uint32_t c_keyCount = 256;

    winpKeyboardDevice() : winpInputDevice(WINP_DEVICE_CLASS_KEYBOARD, c_keyCount, 0) {}
    // Queues a typed character; the oldest is dropped when the queue is full.
    virtual void pushCharacter(uint32_t character);
    // The oldest queued character; false when none.
    bool popCharacter(uint32_t& character);
    uint32_t getCharacterCount() const { return m_count; }
    // Reads the key names again (the keyboard layout changed).
    virtual void refreshKeyNames() { ++m_keyNameRefreshes; }
    uint32_t getKeyNameRefreshCount() const { return m_keyNameRefreshes; }

protected:
    // The queue's own append (platform keyboards queue through it).
    void queueCharacter(uint32_t character);

private:
    uint32_t m_queue[c_queueSize] = {};
    uint32_t m_head = 0;
    uint32_t m_count = 0;
    uint32_t m_keyNameRefreshes = 0;
};

class winpInputManager
{
public:
    // Longest device list: devices beyond it are refused.
    static constexpr uint32_t c_maxDevices = 32;

    // The manager of the process (not owned), or null.
    static inline winpInputManager* s_instance = nullptr;

    winpInputManager() = default;
    // Destroys the listed devices.
    virtual ~winpInputManager();
    winpInputManager(const winpInputManager&) = delete;
    winpInputManager& operator=(const winpInputManager&) = delete;

    // Polls every enabled device with the clock's real frame time.
    virtual void update(const wcoClock& clock);
    virtual void reEnumerateDevices() {}

    // Takes a new device of its kind into the list, which then owns it.
    // False (the caller keeps it) for null, a kind other than keyboard,
    // mouse or controller, or a full list.
    bool addDevice(winpInputDevice* device);
    uint32_t getDeviceCount() const { return m_devices.size(); }
    // Null past the list.
    winpInputDevice* getDevice(uint32_t index) const { return index < m_devices.size() ? m_devices[index] : nullptr; }

    // The keyboard of that index (class WINP_DEVICE_CLASS_KEYBOARD): the one
    // set with setKeyboardDevice for index 0, else the index-th listed
    // keyboard; null when none.
    virtual winpKeyboardDevice* getKeyboardDevice(int32_t index);
    // A keyboard of index 0 that is not listed (not owned); null for none.
    void setKeyboardDevice(winpKeyboardDevice* keyboard) { m_keyboard = keyboard; }

private:
    CommonCore::tvVector<winpInputDevice*> m_devices;
    winpKeyboardDevice* m_keyboard = nullptr;
};

class winpVibrationManager
{
public:
    // The manager of the process (not owned), or null.
    static inline winpVibrationManager* s_instance = nullptr;

    virtual ~winpVibrationManager() = default;
    virtual void update(const wcoClock&, PSSG::PDatabase*) {}
};

} // namespace Tarvel
