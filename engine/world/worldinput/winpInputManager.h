// winpInputManager.h
// The input manager and the vibration manager as far as the frame drives
// them: per-frame updates (reading the devices, playing the vibrations) and
// the re-enumeration of devices after a device arrived or left. Main thread
// only.
#pragma once

#include <cstdint>

namespace PSSG
{
class PDatabase;
}

namespace Tarvel
{
class wcoClock;

// The keyboard as a device of the input manager: the characters typed since
// the GUI last took them, and the key names shown for its keys.
class winpKeyboardDevice
{
public:
    static constexpr uint32_t c_queueSize = 64;

    virtual ~winpKeyboardDevice() = default;
    // Queues a typed character; the oldest is dropped when the queue is full.
    void pushCharacter(uint32_t character)
    {
        if (m_count == c_queueSize)
        {
            m_head = (m_head + 1) % c_queueSize;
            --m_count;
        }
        m_queue[(m_head + m_count) % c_queueSize] = character;
        ++m_count;
    }
    // The oldest queued character; false when none.
    bool popCharacter(uint32_t& character)
    {
        if (m_count == 0)
            return false;
        character = m_queue[m_head];
        m_head = (m_head + 1) % c_queueSize;
        --m_count;
        return true;
    }
    uint32_t getCharacterCount() const { return m_count; }
    // Reads the key names again (the keyboard layout changed).
    virtual void refreshKeyNames() { ++m_keyNameRefreshes; }
    uint32_t getKeyNameRefreshCount() const { return m_keyNameRefreshes; }

private:
    uint32_t m_queue[c_queueSize] = {};
    uint32_t m_head = 0;
    uint32_t m_count = 0;
    uint32_t m_keyNameRefreshes = 0;
};

// Device classes of getDevice.
constexpr int32_t WINP_DEVICE_CLASS_KEYBOARD = 1;

class winpInputManager
{
public:
    // The manager of the process (not owned), or null.
    static inline winpInputManager* s_instance = nullptr;

    virtual ~winpInputManager() = default;
    virtual void update(const wcoClock&) {}
    virtual void reEnumerateDevices() {}
    // The keyboard of that index (class WINP_DEVICE_CLASS_KEYBOARD), or null.
    virtual winpKeyboardDevice* getKeyboardDevice(int32_t index) { return index == 0 ? m_keyboard : nullptr; }
    // The keyboard of index 0 (not owned); null for none.
    void setKeyboardDevice(winpKeyboardDevice* keyboard) { m_keyboard = keyboard; }

private:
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
