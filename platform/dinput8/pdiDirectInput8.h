// pdiDirectInput8.h
// Our stand-in for DirectInput 8: the interface object that lists the
// attached devices and opens them, and the device object that takes a data
// format and a cooperative level, is acquired and released, describes its
// objects (axes, buttons, points of view), takes axis ranges and gives its
// state. Devices are scripted through pdiStandIn.h; a device whose script
// says it is lost (unplugged, or taken by another application) fails its
// state reads and its acquisitions until the script clears it.
//
// Objects are reference-counted like their COM originals: a new one holds
// one reference for its creator, the last Release frees it. Main thread
// only, as the engine uses them.
#pragma once

#include <cstdint>

namespace Platform
{
// A 16-byte globally unique identifier.
struct pdiGuid
{
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    bool operator==(const pdiGuid&) const = default;
};

// Result codes with the DirectInput values.
using pdiResult = int32_t;
inline constexpr pdiResult pdiOk = 0;
inline constexpr pdiResult pdiFalse = 1;
inline constexpr pdiResult pdiErrNotImplemented = static_cast<pdiResult>(0x80004001u);
inline constexpr pdiResult pdiErrGeneric = static_cast<pdiResult>(0x80004005u);
inline constexpr pdiResult pdiErrOtherApplicationHasPriority = static_cast<pdiResult>(0x80070005u);
inline constexpr pdiResult pdiErrNotAcquired = static_cast<pdiResult>(0x8007000Cu);
inline constexpr pdiResult pdiErrInputLost = static_cast<pdiResult>(0x8007001Eu);
inline constexpr pdiResult pdiErrInvalidParam = static_cast<pdiResult>(0x80070057u);
inline constexpr pdiResult pdiErrDeviceNotRegistered = static_cast<pdiResult>(0x80040154u);
inline constexpr pdiResult pdiErrOldVersion = static_cast<pdiResult>(0x8007047Eu);

inline constexpr bool pdiSucceeded(pdiResult result) { return result >= 0; }

// The interface version the engine asks for.
inline constexpr uint32_t pdiDirectInputVersion = 0x0800;

// Device classes and flags of EnumDevices.
inline constexpr uint32_t pdiDevClassAll = 0;
inline constexpr uint32_t pdiDevClassPointer = 2;
inline constexpr uint32_t pdiDevClassKeyboard = 3;
inline constexpr uint32_t pdiDevClassGameController = 4;
inline constexpr uint32_t pdiEnumAttachedOnly = 0x00000001;
// Answers of the enumeration callbacks.
inline constexpr int32_t pdiEnumStop = 0;
inline constexpr int32_t pdiEnumContinue = 1;

// Device types (the low byte of a device instance's type field).
enum : uint32_t
{
    pdiDevTypeDevice = 0x11,
    pdiDevTypeMouse = 0x12,
    pdiDevTypeKeyboard = 0x13,
    pdiDevTypeJoystick = 0x14,
    pdiDevTypeGamepad = 0x15,
    pdiDevTypeDriving = 0x16,
    pdiDevTypeFlight = 0x17,
    pdiDevType1stPerson = 0x18,
};

// Cooperative levels.
enum : uint32_t
{
    pdiCoopExclusive = 0x1,
    pdiCoopNonExclusive = 0x2,
    pdiCoopForeground = 0x4,
    pdiCoopBackground = 0x8,
};

// The predefined data formats of SetDataFormat.
enum pdiDataFormat : uint32_t
{
    pdiFormatMouse2 = 1,    // pdiMouseState2: three axes, eight buttons
    pdiFormatKeyboard = 2,  // 256 bytes, one per scan code
    pdiFormatJoystick2 = 3, // pdiJoyState2
};

// Object types of EnumObjects (DIDFT_*): the kind in the low byte, the
// instance number in bits 8 to 23.
enum : uint32_t
{
    pdiObjRelAxis = 0x00000001,
    pdiObjAbsAxis = 0x00000002,
    pdiObjAxis = 0x00000003,
    pdiObjPushButton = 0x00000004,
    pdiObjToggleButton = 0x00000008,
    pdiObjButton = 0x0000000C,
    pdiObjPov = 0x00000010,
    pdiObjAll = 0x00000000,
};
inline constexpr uint32_t pdiObjMakeInstance(uint32_t instance) { return (instance & 0xFFFFu) << 8; }

// A device as EnumDevices and GetDeviceInfo describe it.
struct pdiDeviceInstance
{
    uint32_t size = sizeof(pdiDeviceInstance);
    pdiGuid guidInstance;
    pdiGuid guidProduct;
    uint32_t devType = 0;
    char instanceName[260] = {};
    char productName[260] = {};
};

// An object (axis, button, point of view) of a device.
struct pdiObjectInstance
{
    uint32_t size = sizeof(pdiObjectInstance);
    uint32_t offset = 0;
    uint32_t type = 0; // kind and instance number
    char name[260] = {};
};

// Property header and the range property (DIPROP_RANGE).
enum : uint32_t
{
    pdiPropHowDevice = 0,
    pdiPropHowByOffset = 1,
    pdiPropHowById = 2,
};
inline constexpr uint32_t pdiPropRangeId = 4;
struct pdiPropRange
{
    uint32_t size = sizeof(pdiPropRange);
    uint32_t headerSize = 16;
    uint32_t object = 0;
    uint32_t how = pdiPropHowDevice;
    int32_t minimum = 0;
    int32_t maximum = 0;
};

struct pdiMouseState2
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    uint8_t buttons[8] = {};
};

struct pdiJoyState2
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t rx = 0;
    int32_t ry = 0;
    int32_t rz = 0;
    int32_t sliders[2] = {};
    uint32_t pov[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}; // hundredths of degrees, -1 centred
    uint8_t buttons[128] = {};
};

inline constexpr uint32_t pdiKeyboardStateSize = 256;

using pdiEnumDevicesCallback = int32_t (*)(const pdiDeviceInstance* instance, void* context);
using pdiEnumObjectsCallback = int32_t (*)(const pdiObjectInstance* object, void* context);

class pdiDevice
{
public:
    uint32_t AddRef();
    uint32_t Release();
    // pdiErrInvalidParam for an unknown format; the script may fail it.
    pdiResult SetDataFormat(pdiDataFormat format);
    // The script's answer (pdiOk unless set); the window and flags are kept.
    pdiResult SetCooperativeLevel(void* window, uint32_t flags);
    // pdiErrNotAcquired without a data format, pdiErrOtherApplicationHasPriority
    // while the device is lost; pdiFalse when acquired already.
    pdiResult Acquire();
    // pdiFalse when not acquired.
    pdiResult Unacquire();
    // Copies the state of the data format into data (size must be the
    // format's); pdiErrNotAcquired when not acquired, pdiErrInputLost (and
    // the device is no longer acquired) while lost.
    pdiResult GetDeviceState(uint32_t size, void* data);
    // Calls back for each object of the requested kinds (pdiObjAll: every
    // one) until the callback answers pdiEnumStop.
    pdiResult EnumObjects(pdiEnumObjectsCallback callback, void* context, uint32_t kinds);
    // Only the range property by identifier of an axis object, or for the
    // whole device, is known; pdiErrNotImplemented for any other.
    pdiResult SetProperty(uint32_t property, const pdiPropRange* range);
    pdiResult GetDeviceInfo(pdiDeviceInstance* instance);

private:
    friend struct pdiStandInAccess;
    explicit pdiDevice(const pdiGuid& instance) : m_instance(instance) {}
    ~pdiDevice() = default;

    pdiGuid m_instance; // the scripted device, looked up at each call
    uint32_t m_references = 1;
    pdiDataFormat m_format = pdiDataFormat(0);
    bool m_acquired = false;
};

class pdiDirectInput8
{
public:
    uint32_t AddRef();
    uint32_t Release();
    // Calls back for each scripted device of the class (pdiDevClassAll: every
    // one), only the attached ones with pdiEnumAttachedOnly.
    pdiResult EnumDevices(uint32_t deviceClass, pdiEnumDevicesCallback callback, void* context, uint32_t flags);
    // A new device object for an attached device; pdiErrDeviceNotRegistered
    // for an unknown or unplugged one, or the script's failure.
    pdiResult CreateDevice(const pdiGuid& instance, pdiDevice** device, void* outer);

private:
    friend struct pdiStandInAccess;
    pdiDirectInput8() = default;
    ~pdiDirectInput8() = default;

    uint32_t m_references = 1;
};

// DirectInput8Create for the ANSI interface: pdiErrOldVersion for a version
// other than 0x0800, the script's failure, else a new interface.
pdiResult pdiDirectInput8Create(void* module, uint32_t version, pdiDirectInput8** out, void* outer);

} // namespace Platform
