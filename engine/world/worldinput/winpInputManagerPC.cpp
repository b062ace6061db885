// winpInputManagerPC.cpp
#include "engine/world/worldinput/winpInputManagerPC.h"

#include "common/commoncore/tvMemory.h"
#include "common/commoncore/tvVector.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldgame/wgaLevel.h"
#include "engine/world/worldgame/wgaLevelManager.h"
#include "engine/world/worldinput/winpInputDevicePC.h"
#include "platform/wmi/pwmWmi.h"
#include "platform/xinput/pxiXInput.h"

#include <cstdio>
#include <cstring>

namespace Tarvel
{
namespace
{
struct winpProductType
{
    // Product number in the high 16 bits, vendor number in the low 16: product 028E of vendor 045E
    // is 0x028E045E. isXInputIdentifier builds its number the same way, so the two can be compared
    // directly.
    uint32_t productIdentifier;
    int32_t type;
};

const winpProductType c_productTypes[] = {
    {0x028E045E, WINP_CONTROLLER_XBOX360}, {0x028F045E, WINP_CONTROLLER_XBOX360}, {0x0291045E, WINP_CONTROLLER_XBOX360},
    {0x0719045E, WINP_CONTROLLER_XBOX360}, {0x02D1045E, WINP_CONTROLLER_XBOXONE}, {0x00050925, WINP_CONTROLLER_PS3},
    {0x0268054C, WINP_CONTROLLER_PS3},     {0x03088888, WINP_CONTROLLER_PS3},     {0x05C4054C, WINP_CONTROLLER_PS4},
    {0x09CC054C, WINP_CONTROLLER_PS4},
};

struct winpProductName
{
    const char* name;
    int32_t type;
};

// Consulted by s_getControllerType only for a product that is neither in c_productTypes nor an
// XInput device. The comparison is exact, so case and spacing matter.
const winpProductName c_productNames[] = {
    {"Controller (XBOX 360 For Windows)", WINP_CONTROLLER_XBOX360},
    {"Controller (XBOX One For Windows)", WINP_CONTROLLER_XBOXONE},
    {"PLAYSTATION(R)3", WINP_CONTROLLER_PS3},
    {"Wireless Controller", WINP_CONTROLLER_PS4},
};

// The WMI list is read in batches of this many devices, each waited for at
// most ten seconds.
constexpr uint32_t c_wmiBatch = 20;
constexpr int32_t c_wmiTimeoutMilliseconds = 10000;

// A four-digit hexadecimal number after marker in text; 0 when absent or
// unreadable.
uint32_t hexAfter(const char* text, const char* marker)
{
    // The width in %4X stops the read after four digits, so whatever follows the number in the
    // identifier is not taken into it.
    const char* found = std::strstr(text, marker);
    unsigned int value = 0;
    if (found == nullptr || std::sscanf(found + std::strlen(marker), "%4X", &value) != 1)
        return 0;
    return value;
}

// Whether a WMI device identifier names an XInput device of the product.
bool isXInputIdentifier(const std::u16string& identifier, uint32_t productIdentifier)
{
    // Device identifiers are ASCII: narrow them for the text search, and
    // bound them so the copy stays on the stack.
    char narrow[512];
    // The loop stops at 511 characters to leave room for the terminator. A marker beyond that
    // point would not be found.
    size_t length = 0;
    for (; length < identifier.size() && length + 1 < sizeof(narrow); ++length)
        narrow[length] = identifier[length] < 0x80 ? char(identifier[length]) : '?';
    narrow[length] = '\0';
    // The IG_ marker is what sets an XInput device's identifier apart. The same controller can
    // also be listed under identifiers without it, and those must not decide the answer, so the
    // search goes on with the next entry.
    if (std::strstr(narrow, "IG_") == nullptr)
        return false;
    // For an identifier containing VID_045E&PID_028E&IG_00, vendor is 0x045E and product 0x028E,
    // which combine to 0x028E045E.
    const uint32_t vendor = hexAfter(narrow, "VID_");
    const uint32_t product = hexAfter(narrow, "PID_");
    return ((product << 16) | vendor) == productIdentifier;
}

int32_t collectDevice(const Platform::pdiDeviceInstance* instance, void* context)
{
    // The instance belongs to DirectInput and lasts only for the callback, so it is copied.
    // context must be the vector that refreshDevices passes to EnumDevices.
    static_cast<CommonCore::tvVector<Platform::pdiDeviceInstance>*>(context)->push_back(*instance);
    return Platform::pdiEnumContinue;
}

int32_t setAxisRange(const Platform::pdiObjectInstance* object, void* context)
{
    if ((object->type & Platform::pdiObjAxis) != 0)
    {
        // Gives each axis the same symmetric range, whatever the hardware reports, so readers can
        // scale by WINP_PC_AXIS_RANGE alone. The object's type value doubles as its identifier,
        // hence the by-id addressing.
        Platform::pdiPropRange range;
        range.how = Platform::pdiPropHowById;
        range.object = object->type;
        range.minimum = -WINP_PC_AXIS_RANGE;
        range.maximum = WINP_PC_AXIS_RANGE;
        static_cast<Platform::pdiDevice*>(context)->SetProperty(Platform::pdiPropRangeId, &range);
    }
    return Platform::pdiEnumContinue;
}
} // namespace

// ---- Creation and destruction ---------------------------------------------------------

void* winpInputManagerPC::operator new(size_t size)
{
    return CommonCore::memoryAlloc(size, c_allocationSource, __LINE__, nullptr);
}

// The base destructor is virtual, so deleting the manager through a winpInputManager pointer also
// ends up here and the block returns to the memory interface it came from.
void winpInputManagerPC::operator delete(void* block) { CommonCore::memoryFree(block, c_allocationSource, __LINE__); }

winpInputManagerPC* winpInputManagerPC::createInputManagerPC()
{
    if (s_instance != nullptr)
        return dynamic_cast<winpInputManagerPC*>(s_instance);
    // The constructor already opens the devices and broadcasts the controller family, while
    // s_instance is still null. A listener reacting to that first event has to use the value it
    // carries, not look up the manager.
    winpInputManagerPC* manager = new winpInputManagerPC();
    s_instance = manager;
    return manager;
}

winpInputManagerPC::winpInputManagerPC()
{
    // Runs before refreshDevices creates the first winpKeyboardPC, and also when DirectInput turns
    // out to be missing. In that case the constructor stops early: StickyKeys stays untouched and
    // no family is broadcast.
    winpKeyboardPC::buildKeyboardLayoutTables();
    Platform::pdiDirectInput8* directInput = nullptr;
    if (!Platform::pdiSucceeded(
            Platform::pdiDirectInput8Create(nullptr, Platform::pdiDirectInputVersion, &directInput, nullptr)) ||
        directInput == nullptr)
        return;
    m_directInput = directInput;
    disableStickyKeysHotKey();
    refreshDevices();
}

winpInputManagerPC::~winpInputManagerPC()
{
    // The listed devices still exist during this body; the base destructor deletes them
    // afterwards. Disabling XInput first makes it stop the motors, so no controller is left
    // vibrating.
    Platform::pxiXInputEnable(false);
    if (m_directInput != nullptr)
    {
        m_directInput->Release();
        m_directInput = nullptr;
    }
    restoreStickyKeys();
    // Another manager may be registered by now, and its pointer must survive this destruction.
    if (s_instance == this)
        s_instance = nullptr;
}

// ---- StickyKeys -------------------------------------------------------------------------

void winpInputManagerPC::disableStickyKeysHotKey()
{
    Platform::plStickyKeys keys{sizeof(Platform::plStickyKeys), 0};
    if (!Platform::plSystemParametersInfo(Platform::plSpiGetStickyKeys, sizeof(keys), &keys, 0))
        return;
    if ((keys.flags & Platform::plSkfStickyKeysOn) != 0)
        return;
    const uint32_t hotKey = Platform::plSkfHotKeyActive | Platform::plSkfConfirmHotKey;
    // Remembers just the flags that were really set. If the hot key was active but its
    // confirmation was off, only the active flag comes back later, and the user's choice about the
    // confirmation is kept.
    const uint32_t cleared = keys.flags & hotKey;
    if (cleared == 0)
        return;
    keys.flags &= ~hotKey;
    // The flags are recorded only once the change has succeeded, so restoreStickyKeys has nothing
    // to undo after a failure. The final 0 keeps the change out of the user's stored profile.
    if (Platform::plSystemParametersInfo(Platform::plSpiSetStickyKeys, sizeof(keys), &keys, 0))
        m_clearedStickyKeysFlags = cleared;
}

void winpInputManagerPC::restoreStickyKeys()
{
    if (m_clearedStickyKeysFlags == 0)
        return;
    Platform::plStickyKeys keys{sizeof(Platform::plStickyKeys), 0};
    if (Platform::plSystemParametersInfo(Platform::plSpiGetStickyKeys, sizeof(keys), &keys, 0))
    {
        // The hot-key flags only: anything else the user changed meanwhile
        // stays as it is now.
        keys.flags |= m_clearedStickyKeysFlags;
        Platform::plSystemParametersInfo(Platform::plSpiSetStickyKeys, sizeof(keys), &keys, 0);
    }
    // Cleared even when the settings could not be read or written, so a second call does nothing.
    m_clearedStickyKeysFlags = 0;
}

// ---- Devices ----------------------------------------------------------------------------

bool winpInputManagerPC::holdsDevice(const Platform::pdiGuid& instance) const
{
    for (uint32_t i = 0; i < getDeviceCount(); ++i)
    {
        const winpInputDevice* device = getDevice(i);
        // The base class has no instance identifier, so each PC device class is tried in turn. A
        // listed device of another class leaves held null and matches nothing.
        const Platform::pdiGuid* held = nullptr;
        if (const auto* mouse = dynamic_cast<const winpMousePC*>(device))
            held = &mouse->getInstance();
        else if (const auto* keyboard = dynamic_cast<const winpKeyboardPC*>(device))
            held = &keyboard->getInstance();
        else if (const auto* controller = dynamic_cast<const winpControllerPC*>(device))
            held = &controller->getInstance();
        if (held != nullptr && *held == instance)
            return true;
    }
    return false;
}

void winpInputManagerPC::refreshDevices()
{
    if (m_directInput != nullptr)
    {
        // The instances are gathered first and opened after the enumeration has ended. A device
        // already in the list is skipped, also when it is disconnected, so repeated refreshes do
        // not open it twice.
        CommonCore::tvVector<Platform::pdiDeviceInstance> instances;
        m_directInput->EnumDevices(Platform::pdiDevClassAll, collectDevice, &instances, Platform::pdiEnumAttachedOnly);
        for (const Platform::pdiDeviceInstance& instance : instances)
            if (!holdsDevice(instance.guidInstance))
                openDevice(instance);
    }
    // Runs without DirectInput and without new devices too, so every refresh broadcasts the family
    // even if it is unchanged.
    updateControllerFamily();
}

void winpInputManagerPC::openDevice(const Platform::pdiDeviceInstance& instance)
{
    // The low byte is the main device type and the next byte the subtype: 0x0213 has the type
    // 0x13.
    const uint32_t type = instance.devType & 0xFFu;
    Platform::pdiDataFormat format;
    int32_t kind = 0;
    switch (type)
    {
    case Platform::pdiDevTypeMouse:
        kind = WINP_DEVICE_CLASS_MOUSE;
        format = Platform::pdiFormatMouse2;
        break;
    case Platform::pdiDevTypeKeyboard:
        kind = WINP_DEVICE_CLASS_KEYBOARD;
        format = Platform::pdiFormatKeyboard;
        break;
    case Platform::pdiDevTypeJoystick:
    case Platform::pdiDevTypeGamepad:
    case Platform::pdiDevType1stPerson:
        kind = WINP_DEVICE_CLASS_CONTROLLER;
        format = Platform::pdiFormatJoystick2;
        break;
    default:
        // Other types, such as steering wheels, are ignored before anything has been created, so
        // there is nothing to release.
        return;
    }

    Platform::pdiDevice* device = nullptr;
    if (!Platform::pdiSucceeded(m_directInput->CreateDevice(instance.guidInstance, &device, nullptr)) ||
        device == nullptr)
        return;
    // A refused data format is turned into pdiErrNotImplemented, so it takes the same way out as a
    // device that cannot be bound. Any other failure of SetCooperativeLevel keeps the device.
    // Foreground access means that input arrives only while the engine window is in front.
    const Platform::pdiResult cooperative =
        Platform::pdiSucceeded(device->SetDataFormat(format))
            ? device->SetCooperativeLevel(winpPlatformServices::s_get()->getWindowHandle(),
                                          Platform::pdiCoopNonExclusive | Platform::pdiCoopForeground)
            : Platform::pdiErrNotImplemented;
    // Only a device that cannot be bound at all is left out; it is tried
    // again at the next refresh.
    if (cooperative == Platform::pdiErrNotImplemented)
    {
        device->Release();
        return;
    }

    winpInputDevice* record = nullptr;
    if (kind == WINP_DEVICE_CLASS_MOUSE)
    {
        device->Acquire();
        record = new winpMousePC(instance.guidInstance, device);
    }
    else if (kind == WINP_DEVICE_CLASS_KEYBOARD)
    {
        device->Acquire();
        record = new winpKeyboardPC(instance.guidInstance, device);
    }
    else
    {
        const uint32_t productIdentifier = instance.guidProduct.data1;
        // This walks the WMI device list, which can take noticeable time, and it happens once for
        // each controller being opened.
        const bool xinput = s_isXInputDevice(productIdentifier);
        // Axis ranges have to be set before Acquire, since DirectInput refuses to change them on
        // an acquired device.
        device->EnumObjects(setAxisRange, device, Platform::pdiObjAxis);
        device->Acquire();
        Platform::pdiDeviceInstance info;
        // If the device cannot describe itself, the enumeration record supplies the product
        // identifier and name for choosing the type.
        if (!Platform::pdiSucceeded(device->GetDeviceInfo(&info)))
            info = instance;
        // XInput slots follow the order in which the controllers were opened.
        uint32_t xinputUser = 0;
        // Counts the XInput controllers listed before this one. With two of them and one PS4 pad
        // held, the new controller gets user index 2. Disconnected controllers still count because
        // they stay listed.
        for (uint32_t i = 0; i < getDeviceCount(); ++i)
            if (const auto* held = dynamic_cast<const winpControllerPC*>(getDevice(i)))
                xinputUser += held->isXInput() ? 1 : 0;
        record = new winpControllerPC(instance.guidInstance, device, xinput, xinputUser,
                                      s_getControllerType(info.guidProduct.data1, info.productName, xinput));
    }
    // addDevice takes ownership only when it answers true, so a record refused by a full list must
    // be deleted here. holdsDevice will not find it, and the next refresh tries the device again.
    if (!addDevice(record))
        delete record;
}

// ---- Controller types and family ---------------------------------------------------------

int32_t winpInputManagerPC::s_getControllerType(uint32_t productIdentifier, const char* productName, bool xinput)
{
    // The table goes first because the XInput answer below is coarser: 0x02D1045E is an Xbox One
    // pad here, but would become an Xbox 360 pad if the xinput test came before it.
    for (const winpProductType& entry : c_productTypes)
        if (entry.productIdentifier == productIdentifier)
            return entry.type;
    if (xinput)
        return WINP_CONTROLLER_XBOX360;
    if (productName != nullptr)
        for (const winpProductName& entry : c_productNames)
            if (std::strcmp(entry.name, productName) == 0)
                return entry.type;
    return WINP_CONTROLLER_GENERIC;
}

bool winpInputManagerPC::s_isXInputDevice(uint32_t productIdentifier)
{
    // Every successful start, also one that finds COM started already, is
    // balanced, so the thread's COM count is as the caller left it.
    const bool initialised = Platform::pwmSucceeded(Platform::pwmCoInitialize());
    // Stays false when any WMI step fails. The controller is then typed by the product table or
    // its name instead.
    bool xinput = false;
    Platform::pwmLocator* locator = nullptr;
    Platform::pwmServices* services = nullptr;
    Platform::pwmEnumerator* enumerator = nullptr;
    if (Platform::pwmSucceeded(Platform::pwmCreateLocator(&locator)) && locator != nullptr &&
        Platform::pwmSucceeded(locator->ConnectServer(u"\\\\.\\root\\cimv2", &services)) && services != nullptr)
    {
        services->SetProxyBlanket(Platform::pwmAuthnWinNT, Platform::pwmAuthzNone, Platform::pwmAuthnLevelCall,
                                  Platform::pwmImpLevelImpersonate);
        if (Platform::pwmSucceeded(services->CreateInstanceEnum(u"Win32_PNPEntity", 0, &enumerator)) &&
            enumerator != nullptr)
        {
            Platform::pwmObject* objects[c_wmiBatch] = {};
            uint32_t returned = 0;
            // Ends at the first match, a failed call or an empty batch. The ten seconds apply to
            // each batch, so a slow list can take longer in total.
            while (!xinput &&
                   Platform::pwmSucceeded(enumerator->Next(c_wmiTimeoutMilliseconds, c_wmiBatch, objects, &returned)) &&
                   returned != 0)
            {
                for (uint32_t i = 0; i < returned; ++i)
                {
                    Platform::pwmVariant value;
                    // After a match the remaining entries are no longer read, but the loop still
                    // visits them, because each object returned in the batch needs its Release.
                    if (!xinput && Platform::pwmSucceeded(objects[i]->Get(u"DeviceID", &value)) &&
                        value.type == Platform::pwmVariant::eString)
                        xinput = isXInputIdentifier(value.text, productIdentifier);
                    objects[i]->Release();
                }
            }
        }
    }
    // The interfaces are released in reverse order of creation, and all of them before COM is
    // closed below.
    if (enumerator != nullptr)
        enumerator->Release();
    if (services != nullptr)
        services->Release();
    if (locator != nullptr)
        locator->Release();
    if (initialised)
        Platform::pwmCoUninitialize();
    return xinput;
}

int32_t winpInputManagerPC::s_getControllerFamily(uint32_t playStationCount, uint32_t otherCount)
{
    // A tie goes to Xbox, and so does having no controller: 1 against 1 gives Xbox, 2 against 1
    // PlayStation.
    return playStationCount > otherCount ? WINP_CONTROLLER_FAMILY_PLAYSTATION : WINP_CONTROLLER_FAMILY_XBOX;
}

void winpInputManagerPC::updateControllerFamily()
{
    uint32_t playStation = 0;
    uint32_t others = 0;
    for (uint32_t i = 0; i < getDeviceCount(); ++i)
    {
        const auto* controller = dynamic_cast<const winpControllerPC*>(getDevice(i));
        // Disconnected controllers remain in the list but must not influence the buttons shown.
        // Generic controllers count with the others, on the Xbox side.
        if (controller == nullptr || controller->getState() == WINP_DEVICE_STATE_DISCONNECTED)
            continue;
        const int32_t type = controller->getControllerType();
        if (type == WINP_CONTROLLER_PS3 || type == WINP_CONTROLLER_PS4)
            ++playStation;
        else
            ++others;
    }
    m_controllerFamily = s_getControllerFamily(playStation, others);

    // Id 0 means there is no current level. Otherwise the context object has to live through the
    // broadcast so that listeners run within that level; both branches send the same event.
    const uint32_t levelId = wgaLevelManager::s_getCurrentLevelId();
    if (levelId != 0)
    {
        wgaGameContext context(levelId);
        wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_APPLICATION, WGA_EVENT_CONTROLLER_FAMILY_CHANGED,
                                            nullptr, m_controllerFamily);
    }
    else
        wgaEngineEventListener::s_broadcast(WGA_EVENT_CATEGORY_APPLICATION, WGA_EVENT_CONTROLLER_FAMILY_CHANGED,
                                            nullptr, m_controllerFamily);
}

} // namespace Tarvel
