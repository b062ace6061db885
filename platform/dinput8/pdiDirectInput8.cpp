/*
 * Answers DirectInput calls from a process-wide list of scripted devices instead of real hardware.
 * The create function hands out an interface, which lists the scripted devices and makes device
 * objects for them. A device object keeps only its instance GUID, reference count, format and
 * acquired flag, and looks its script up again when a call needs it, so script changes show at the
 * next call. Reading takes a data format, then an acquisition, then a read with exactly that
 * format's size. A read that finds the device lost drops the acquisition, and the caller must
 * acquire again.
 */
#include "platform/dinput8/pdiStandIn.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Platform
{
// The constructors and destructors are private and befriend this struct by name, so it has to stay
// in namespace Platform, outside the unnamed namespace.
struct pdiStandInAccess
{
    static pdiDevice* newDevice(const pdiGuid& instance) { return new pdiDevice(instance); }
    static void deleteDevice(pdiDevice* device) { delete device; }
    static pdiDirectInput8* newInterface() { return new pdiDirectInput8(); }
    static void deleteInterface(pdiDirectInput8* input) { delete input; }
};

namespace
{
// Held by pointer so that a record keeps its address when the vector grows; pdiAddDevice and
// pdiFindDevice hand those addresses out.
std::vector<std::unique_ptr<pdiScriptedDevice>> s_devices;
pdiResult s_createResult = pdiOk;
// Interfaces and device objects share this count.
uint32_t s_liveObjects = 0;
uint32_t s_enumerations = 0;

// Zero stands for an unknown format, which includes the 0 a new device object starts with. Acquire
// uses that to tell that no format was set.
uint32_t stateSize(pdiDataFormat format)
{
    switch (format)
    {
    case pdiFormatMouse2:
        return sizeof(pdiMouseState2);
    case pdiFormatKeyboard:
        return pdiKeyboardStateSize;
    case pdiFormatJoystick2:
        return sizeof(pdiJoyState2);
    }
    return 0;
}

// The type packs kind and number: push button 3 is 0x4 | 0x300 = 0x304. Names too long for the
// field are cut.
void addObject(pdiScriptedDevice& device, uint32_t kind, uint32_t instance, uint32_t offset, const char* name)
{
    pdiObjectInstance object;
    object.type = kind | pdiObjMakeInstance(instance);
    object.offset = offset;
    std::snprintf(object.name, sizeof(object.name), "%s", name);
    device.m_objects.push_back(object);
}

// Only the low byte counts, so both a full device type and an already masked kind may be passed.
bool isController(uint32_t type)
{
    const uint32_t kind = type & 0xFFu;
    return kind == pdiDevTypeJoystick || kind == pdiDevTypeGamepad || kind == pdiDevType1stPerson ||
           kind == pdiDevTypeDriving || kind == pdiDevTypeFlight;
}
} // namespace

// ---- Scripting --------------------------------------------------------------------

pdiGuid pdiMakeProductGuid(uint32_t productIdentifier)
{
    // The fixed tail DirectInput gives every HID product ("PIDVID").
    pdiGuid guid{productIdentifier, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
    return guid;
}

// Only the first field varies, so the same serial gives an equal GUID and a lookup finds the
// device added first.
pdiGuid pdiMakeInstanceGuid(uint32_t serial)
{
    pdiGuid guid{serial, 0x1234, 0x11E0, {0x80, 0x01, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
    return guid;
}

// Types that are neither controller nor mouse, such as keyboards, get no objects. A null name
// becomes an empty one.
pdiScriptedDevice& pdiAddDevice(const pdiGuid& instance, uint32_t type, const pdiGuid& product, const char* productName)
{
    auto device = std::make_unique<pdiScriptedDevice>();
    device->m_instance.guidInstance = instance;
    device->m_instance.guidProduct = product;
    device->m_instance.devType = type;
    std::snprintf(device->m_instance.productName, sizeof(device->m_instance.productName), "%s",
                  productName != nullptr ? productName : "");
    std::snprintf(device->m_instance.instanceName, sizeof(device->m_instance.instanceName), "%s",
                  productName != nullptr ? productName : "");
    if (isController(type))
    {
        static const char* const axes[] = {"X Axis", "Y Axis", "Z Axis", "X Rotation", "Y Rotation", "Z Rotation"};
        // The offsets follow the six leading 32-bit fields of pdiJoyState2, so X Rotation (i = 3)
        // is at 12, where rx lies. Reordering that struct would break this.
        for (uint32_t i = 0; i < 6; ++i)
            addObject(*device, pdiObjAbsAxis, i, i * 4, axes[i]);
        addObject(*device, pdiObjPov, 0, offsetof(pdiJoyState2, pov), "Hat Switch");
        for (uint32_t i = 0; i < 16; ++i)
            addObject(*device, pdiObjPushButton, i, uint32_t(offsetof(pdiJoyState2, buttons)) + i, "Button");
    }
    else if ((type & 0xFFu) == pdiDevTypeMouse)
    {
        // These offsets mirror pdiMouseState2: x, y and z at 0, 4 and 8, then one byte per button
        // from 12.
        addObject(*device, pdiObjRelAxis, 0, 0, "X-axis");
        addObject(*device, pdiObjRelAxis, 1, 4, "Y-axis");
        addObject(*device, pdiObjRelAxis, 2, 8, "Wheel");
        for (uint32_t i = 0; i < 8; ++i)
            addObject(*device, pdiObjPushButton, i, 12 + i, "Button");
    }
    s_devices.push_back(std::move(device));
    return *s_devices.back();
}

pdiScriptedDevice* pdiFindDevice(const pdiGuid& instance)
{
    for (const std::unique_ptr<pdiScriptedDevice>& device : s_devices)
        if (device->m_instance.guidInstance == instance)
            return device.get();
    return nullptr;
}

void pdiSetCreateResult(pdiResult result) { s_createResult = result; }
uint32_t pdiGetLiveObjectCount() { return s_liveObjects; }
uint32_t pdiGetEnumerationCount() { return s_enumerations; }

// The live count stays, because objects not yet released will still lower it; zeroing it here
// would make it wrap.
void pdiResetStandIn()
{
    s_devices.clear();
    s_createResult = pdiOk;
    s_enumerations = 0;
}

// ---- Interface --------------------------------------------------------------------

pdiResult pdiDirectInput8Create(void*, uint32_t version, pdiDirectInput8** out, void*)
{
    if (out == nullptr)
        return pdiErrInvalidParam;
    *out = nullptr;
    // The out pointer is already null here, so a failure below never leaves a stale interface with
    // the caller.
    if (version != pdiDirectInputVersion)
        return pdiErrOldVersion;
    if (!pdiSucceeded(s_createResult))
        return s_createResult;
    *out = pdiStandInAccess::newInterface();
    ++s_liveObjects;
    return pdiOk;
}

uint32_t pdiDirectInput8::AddRef() { return ++m_references; }

uint32_t pdiDirectInput8::Release()
{
    // The count is kept in a local because the object is gone by the time it is returned.
    const uint32_t left = --m_references;
    if (left == 0)
    {
        pdiStandInAccess::deleteInterface(this);
        --s_liveObjects;
    }
    return left;
}

pdiResult pdiDirectInput8::EnumDevices(uint32_t deviceClass, pdiEnumDevicesCallback callback, void* context,
                                       uint32_t flags)
{
    if (callback == nullptr)
        return pdiErrInvalidParam;
    // Counted before the listing, so a call that finds no device counts as well.
    ++s_enumerations;
    // Listing from a copy: a callback may add devices to the script.
    std::vector<pdiDeviceInstance> listed;
    for (const std::unique_ptr<pdiScriptedDevice>& device : s_devices)
    {
        if ((flags & pdiEnumAttachedOnly) != 0 && !device->m_attached)
            continue;
        const uint32_t kind = device->m_instance.devType & 0xFFu;
        const bool inClass = deviceClass == pdiDevClassAll ||
                             (deviceClass == pdiDevClassPointer && kind == pdiDevTypeMouse) ||
                             (deviceClass == pdiDevClassKeyboard && kind == pdiDevTypeKeyboard) ||
                             (deviceClass == pdiDevClassGameController && isController(kind));
        if (inClass)
            listed.push_back(device->m_instance);
    }
    // A callback that stops the listing is no error; the result is still pdiOk.
    for (const pdiDeviceInstance& instance : listed)
        if (callback(&instance, context) == pdiEnumStop)
            break;
    return pdiOk;
}

pdiResult pdiDirectInput8::CreateDevice(const pdiGuid& instance, pdiDevice** device, void*)
{
    if (device == nullptr)
        return pdiErrInvalidParam;
    *device = nullptr;
    pdiScriptedDevice* scripted = pdiFindDevice(instance);
    // An unplugged device is refused exactly like an unknown one, before its scripted create
    // result is looked at.
    if (scripted == nullptr || !scripted->m_attached)
        return pdiErrDeviceNotRegistered;
    if (!pdiSucceeded(scripted->m_createResult))
        return scripted->m_createResult;
    *device = pdiStandInAccess::newDevice(instance);
    ++scripted->m_createCount;
    ++s_liveObjects;
    return pdiOk;
}

// ---- Device -----------------------------------------------------------------------

uint32_t pdiDevice::AddRef() { return ++m_references; }

uint32_t pdiDevice::Release()
{
    const uint32_t left = --m_references;
    if (left == 0)
    {
        pdiStandInAccess::deleteDevice(this);
        --s_liveObjects;
    }
    return left;
}

// The format is stored only once every check has passed, so a failed call leaves the earlier one
// in force.
pdiResult pdiDevice::SetDataFormat(pdiDataFormat format)
{
    pdiScriptedDevice* scripted = pdiFindDevice(m_instance);
    if (scripted == nullptr)
        return pdiErrInputLost;
    if (stateSize(format) == 0)
        return pdiErrInvalidParam;
    if (!pdiSucceeded(scripted->m_formatResult))
        return scripted->m_formatResult;
    m_format = format;
    return pdiOk;
}

pdiResult pdiDevice::SetCooperativeLevel(void* window, uint32_t flags)
{
    pdiScriptedDevice* scripted = pdiFindDevice(m_instance);
    if (scripted == nullptr)
        return pdiErrInputLost;
    // Recorded before the scripted result is returned, so a test sees the request even when it is
    // made to fail.
    scripted->m_cooperativeWindow = window;
    scripted->m_cooperativeFlags = flags;
    return scripted->m_cooperativeResult;
}

pdiResult pdiDevice::Acquire()
{
    pdiScriptedDevice* scripted = pdiFindDevice(m_instance);
    if (stateSize(m_format) == 0)
        return pdiErrNotAcquired;
    // Tested before the acquired flag: an object that still believes it is acquired gets the
    // error, not pdiFalse, once its device is lost.
    if (scripted == nullptr || scripted->m_lost || !scripted->m_attached)
        return pdiErrOtherApplicationHasPriority;
    // pdiFalse is 1 and so passes pdiSucceeded, but a repeated call doesn't raise the acquisition
    // count.
    if (m_acquired)
        return pdiFalse;
    m_acquired = true;
    ++scripted->m_acquireCount;
    return pdiOk;
}

// Needs no script record, so it also works after a reset.
pdiResult pdiDevice::Unacquire()
{
    if (!m_acquired)
        return pdiFalse;
    m_acquired = false;
    return pdiOk;
}

pdiResult pdiDevice::GetDeviceState(uint32_t size, void* data)
{
    // Without a format the expected size is 0. A call with size 0 gets past this test and is
    // stopped by the next, since Acquire refuses a device without a format.
    if (data == nullptr || size != stateSize(m_format))
        return pdiErrInvalidParam;
    if (!m_acquired)
        return pdiErrNotAcquired;
    pdiScriptedDevice* scripted = pdiFindDevice(m_instance);
    if (scripted == nullptr || scripted->m_lost || !scripted->m_attached)
    {
        // The loss is reported once; further reads answer pdiErrNotAcquired until an Acquire
        // succeeds.
        m_acquired = false;
        return pdiErrInputLost;
    }
    // The size was checked against the format above, so each copy fills exactly the matching
    // state.
    switch (m_format)
    {
    case pdiFormatMouse2:
        std::memcpy(data, &scripted->m_mouse, size);
        break;
    case pdiFormatKeyboard:
        std::memcpy(data, scripted->m_keys, size);
        break;
    case pdiFormatJoystick2:
        std::memcpy(data, &scripted->m_joystick, size);
        break;
    }
    ++scripted->m_stateReads;
    return pdiOk;
}

pdiResult pdiDevice::EnumObjects(pdiEnumObjectsCallback callback, void* context, uint32_t kinds)
{
    pdiScriptedDevice* scripted = pdiFindDevice(m_instance);
    if (callback == nullptr)
        return pdiErrInvalidParam;
    if (scripted == nullptr)
        return pdiErrInputLost;
    const std::vector<pdiObjectInstance> objects = scripted->m_objects;
    for (const pdiObjectInstance& object : objects)
    {
        // The low-byte mask keeps instance numbers from matching: axis 1 (0x102) and kinds 0x104
        // share only bit 0x100, which is masked off, so the axis is skipped.
        if (kinds != pdiObjAll && (object.type & kinds & 0xFFu) == 0)
            continue;
        if (callback(&object, context) == pdiEnumStop)
            break;
    }
    return pdiOk;
}

pdiResult pdiDevice::SetProperty(uint32_t property, const pdiPropRange* range)
{
    pdiScriptedDevice* scripted = pdiFindDevice(m_instance);
    if (scripted == nullptr)
        return pdiErrInputLost;
    if (property != pdiPropRangeId || range == nullptr || range->size != sizeof(pdiPropRange))
        return pdiErrNotImplemented;
    if (range->how == pdiPropHowById)
    {
        bool found = false;
        // The whole type must match, number included: 0x002 is the first absolute axis and 0x102
        // the second. A button's identifier is refused even if the object exists.
        for (const pdiObjectInstance& object : scripted->m_objects)
            found = found || (object.type == range->object && (object.type & pdiObjAxis) != 0);
        if (!found)
            return pdiErrNotImplemented;
    }
    else if (range->how != pdiPropHowDevice)
        return pdiErrNotImplemented;
    if (range->minimum >= range->maximum)
        return pdiErrInvalidParam;
    // Ranges are appended, not replaced, so setting one twice leaves two entries. They are only
    // recorded: GetDeviceState copies the scripted values unscaled.
    scripted->m_ranges.push_back(*range);
    return pdiOk;
}

pdiResult pdiDevice::GetDeviceInfo(pdiDeviceInstance* instance)
{
    // The caller must set the size field before the call, as a check that both sides mean the same
    // structure.
    if (instance == nullptr || instance->size != sizeof(pdiDeviceInstance))
        return pdiErrInvalidParam;
    pdiScriptedDevice* scripted = pdiFindDevice(m_instance);
    if (scripted == nullptr)
        return pdiErrInputLost;
    *instance = scripted->m_instance;
    return pdiOk;
}

} // namespace Platform
