// winpInputManager.cpp
#include "engine/world/worldinput/winpInputManager.h"

#include "engine/world/worldcore/wcoClock.h"

namespace Tarvel
{
// ---- Device -------------------------------------------------------------------------

winpInputDevice::winpInputDevice(int32_t kind, uint32_t buttonCount, uint32_t axisCount) : m_kind(kind)
{
    m_buttons.resize(buttonCount);
    m_axes.resize(axisCount);
}

bool winpInputDevice::getKeyName(int32_t code, CommonCore::tvUniString& text, int32_t kind)
{
    // Names go by the kind argument, not m_kind. A code outside the name tables still gets a
    // numbered name, so the answer is true for every code.
    winpGetGenericButtonName(kind, code, text);
    return true;
}

bool winpInputDevice::getScanCode(int32_t keyCode, int32_t& code, int32_t kind, bool)
{
    return winpConvertKeyCodeToDeviceCode(keyCode, kind, code);
}

void winpInputDevice::setButton(uint32_t index, bool down)
{
    if (index >= m_buttons.size())
        return;
    const uint8_t value = down ? 1 : 0;
    // Only a change counts, so a held button raises the flag once. Lowering it takes a
    // setActivity(false) from the derived device.
    if (m_buttons[index] != value)
        m_activity = true;
    m_buttons[index] = value;
}

// ---- Keyboard -----------------------------------------------------------------------

void winpKeyboardDevice::pushCharacter(uint32_t character) { queueCharacter(character); }

void winpKeyboardDevice::queueCharacter(uint32_t character)
{
    // Dropping the oldest frees the slot the new character takes: with 64 queued and m_head 5,
    // m_head becomes 6 and m_count 63, and (6 + 63) % 64 is 5 again.
    if (m_count == c_queueSize)
    {
        m_head = (m_head + 1) % c_queueSize;
        --m_count;
    }
    m_queue[(m_head + m_count) % c_queueSize] = character;
    ++m_count;
}

bool winpKeyboardDevice::popCharacter(uint32_t& character)
{
    if (m_count == 0)
        return false;
    character = m_queue[m_head];
    m_head = (m_head + 1) % c_queueSize;
    --m_count;
    return true;
}

// ---- Manager ------------------------------------------------------------------------

winpInputManager::~winpInputManager()
{
    // Deletes listed devices only; a keyboard given to setKeyboardDevice stays with its owner.
    for (winpInputDevice* device : m_devices)
        delete device;
    m_devices.clear();
}

void winpInputManager::update(const wcoClock& clock)
{
    winpFrameInfo frame;
    frame.m_frameTime = float(clock.getRealDelta());
    // A disabled device is not polled, so its tables keep their last values.
    for (winpInputDevice* device : m_devices)
        if (device->isEnabled())
            device->poll(frame);
}

bool winpInputManager::addDevice(winpInputDevice* device)
{
    if (device == nullptr || m_devices.size() >= c_maxDevices)
        return false;
    const int32_t kind = device->getKind();
    if (kind != WINP_DEVICE_CLASS_KEYBOARD && kind != WINP_DEVICE_CLASS_MOUSE && kind != WINP_DEVICE_CLASS_CONTROLLER)
        return false;
    m_devices.push_back(device);
    return true;
}

winpKeyboardDevice* winpInputManager::getKeyboardDevice(int32_t index)
{
    if (index == 0 && m_keyboard != nullptr)
        return m_keyboard;
    // seen advances on keyboards only, because the kind test comes first. It ignores m_keyboard:
    // index 1 is the second listed keyboard even when a separate keyboard answers index 0.
    int32_t seen = 0;
    for (winpInputDevice* device : m_devices)
        if (device->getKind() == WINP_DEVICE_CLASS_KEYBOARD && seen++ == index)
            return static_cast<winpKeyboardDevice*>(device);
    return nullptr;
}

} // namespace Tarvel
