/*
 * Checks how the input manager finds, opens and classifies devices, and what it changes in the
 * system while it lives. The tests set up scripted devices, the WMI device list and failure codes
 * first and then construct a winpInputManagerPC, because its constructor already does the first
 * search. Several tests put the manager in an inner block so they can check what its destructor
 * leaves behind. Later changes, such as a device attached or disconnected, take effect through
 * refreshDevices() or reEnumerateDevices().
 */
#include "engine/world/worldinput/winpInputManagerPC.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "winpInputTestSupport.h"

#include <vector>

using namespace Tarvel;
using namespace Platform;

namespace
{
// Product numbers carry the product ID in the upper 16 bits and the vendor ID in the lower, so
// 0x028E045E is the device listed as VID_045E&PID_028E.
constexpr uint32_t c_xbox360 = 0x028E045E;
constexpr uint32_t c_xboxOne = 0x02D1045E;
constexpr uint32_t c_ps4 = 0x05C4054C;

// Records the controller families announced, in order of arrival. It has to exist before the
// manager, whose constructor may already announce one.
class FamilyListener : public wgaEngineEventListener
{
public:
    void onEngineEvent(const tviEvent& event) override
    {
        if (event.category == WGA_EVENT_CATEGORY_APPLICATION && event.id == WGA_EVENT_CONTROLLER_FAMILY_CHANGED)
            m_families.push_back(event.value);
    }
    std::vector<int32_t> m_families;
};

class winpInputManagerPCTest : public winpInputTest::Fixture
{
protected:
    // Returns the scripted device by reference, so a test can set its failure codes or detach it
    // before the manager looks for devices.
    static pdiScriptedDevice& pad(uint32_t serial, uint32_t product, const char* name = "Pad",
                                  uint32_t type = pdiDevTypeGamepad)
    {
        return pdiAddDevice(pdiMakeInstanceGuid(serial), type, pdiMakeProductGuid(product), name);
    }
    // Gives null when the device at that index is not a controller.
    static const winpControllerPC* controller(const winpInputManager& manager, uint32_t index)
    {
        return dynamic_cast<const winpControllerPC*>(manager.getDevice(index));
    }
    static uint32_t stickyFlags()
    {
        // The Windows call expects the structure's own size in its first field.
        plStickyKeys keys{sizeof(plStickyKeys), 0};
        plSystemParametersInfo(plSpiGetStickyKeys, sizeof(keys), &keys, 0);
        return keys.flags;
    }
};
} // namespace

// Nine devices are scripted and five should open: 1, 2, 3, 4 and 8. Number 5 has an unsupported
// type, 6 cannot be created, 7 fails on the cooperative level and 9 is not attached.
TEST_F(winpInputManagerPCTest, OpensEachAttachedDeviceOnceByType)
{
    pdiAddDevice(pdiMakeInstanceGuid(1), pdiDevTypeKeyboard, pdiMakeProductGuid(1), "Keyboard");
    pdiAddDevice(pdiMakeInstanceGuid(2), pdiDevTypeMouse, pdiMakeProductGuid(2), "Mouse");
    pad(3, c_xbox360, "Controller", pdiDevTypeJoystick);
    pad(4, 0x12345678, "Wireless Controller", pdiDevType1stPerson);
    pdiAddDevice(pdiMakeInstanceGuid(5), pdiDevTypeDevice, pdiMakeProductGuid(5), "Other");
    pad(6, 0x11112222).m_createResult = pdiErrGeneric;
    // This cooperative level error rejects the device, while the general error on the next one is
    // tolerated.
    pad(7, 0x33334444).m_cooperativeResult = pdiErrNotImplemented;
    pad(8, 0x55556666).m_cooperativeResult = pdiErrGeneric; // ignored
    pad(9, 0x77778888).m_attached = false;

    {
        // The inner block ends the manager's life before the XInput check at the bottom.
        winpInputManagerPC manager;
        ASSERT_EQ(5u, manager.getDeviceCount());
        EXPECT_EQ(WINP_DEVICE_CLASS_KEYBOARD, manager.getDevice(0)->getKind());
        EXPECT_EQ(WINP_DEVICE_CLASS_MOUSE, manager.getDevice(1)->getKind());
        EXPECT_EQ(WINP_CONTROLLER_XBOX360, controller(manager, 2)->getControllerType());
        EXPECT_EQ(WINP_CONTROLLER_PS4, controller(manager, 3)->getControllerType()); // by name
        EXPECT_EQ(WINP_CONTROLLER_GENERIC, controller(manager, 4)->getControllerType());
        EXPECT_EQ(manager.getDevice(0), manager.getKeyboardDevice(0));

        // Bound to the engine window, non-exclusive, in the foreground only;
        // every axis of a controller spans -65536 .. 65536.
        const pdiScriptedDevice* xbox = pdiFindDevice(pdiMakeInstanceGuid(3));
        EXPECT_EQ(m_services.m_window, xbox->m_cooperativeWindow);
        EXPECT_EQ(pdiCoopNonExclusive | pdiCoopForeground, xbox->m_cooperativeFlags);
        // One range for each of the six axes.
        ASSERT_EQ(6u, xbox->m_ranges.size());
        for (const pdiPropRange& range : xbox->m_ranges)
        {
            EXPECT_EQ(pdiPropHowById, range.how);
            EXPECT_EQ(-65536, range.minimum);
            EXPECT_EQ(65536, range.maximum);
        }
        EXPECT_EQ(1u, xbox->m_acquireCount);

        // A second refresh opens nothing new; a device that failed, or came
        // back, is tried again.
        pdiFindDevice(pdiMakeInstanceGuid(6))->m_createResult = pdiOk;
        manager.refreshDevices();
        EXPECT_EQ(6u, manager.getDeviceCount());
        EXPECT_EQ(1u, xbox->m_createCount);
        // Number 7 was created a second time by the refresh but failed on its cooperative level
        // again, so the count rose just by number 6.
        EXPECT_EQ(2u, pdiFindDevice(pdiMakeInstanceGuid(7))->m_createCount);
        pdiFindDevice(pdiMakeInstanceGuid(9))->m_attached = true;
        manager.reEnumerateDevices();
        EXPECT_EQ(7u, manager.getDeviceCount());
    }
    // Checked after the manager is gone: XInput must not be left enabled.
    EXPECT_FALSE(pxiIsEnabled());
}

TEST_F(winpInputManagerPCTest, XInputDevicesAreFoundThroughTheWmiList)
{
    // The entry without an ID must be skipped and not end the search, since both XInput pads come
    // after it.
    pwmSetDeviceIds({u"HID\\VID_054C&PID_05C4\\7&1", std::nullopt, u"HID\\VID_045E&PID_028E&IG_00\\8&2",
                     u"HID\\VID_1234&PID_ABCD&IG_01\\9&3"});
    EXPECT_TRUE(winpInputManagerPC::s_isXInputDevice(c_xbox360));
    // 0xABCD1234 splits into product ABCD and vendor 1234, the last entry in the list.
    EXPECT_TRUE(winpInputManagerPC::s_isXInputDevice(0xABCD1234));
    EXPECT_FALSE(winpInputManagerPC::s_isXInputDevice(c_ps4)); // no "IG_"
    // Every COM start made during the queries has been matched by a stop.
    EXPECT_EQ(0u, pwmGetComDepth());
    EXPECT_EQ(20u, pwmGetRecord().batchSizes.front());
    EXPECT_EQ(10000, pwmGetRecord().lastTimeout);
    EXPECT_EQ(pwmImpLevelImpersonate, pwmGetRecord().blanket[3]);

    // COM already started by the caller stays started.
    pwmCoInitialize();
    winpInputManagerPC::s_isXInputDevice(c_xbox360);
    EXPECT_EQ(1u, pwmGetComDepth());
    pwmCoUninitialize();

    // An XInput pad of an unknown product is an Xbox 360 pad, read through
    // XInput in the order the pads were opened.
    pad(1, 0xABCD1234);
    pad(2, c_xbox360);
    winpInputManagerPC manager;
    ASSERT_EQ(2u, manager.getDeviceCount());
    EXPECT_TRUE(controller(manager, 0)->isXInput());
    EXPECT_EQ(WINP_CONTROLLER_XBOX360, controller(manager, 0)->getControllerType());
    EXPECT_EQ(0u, controller(manager, 0)->getXInputUser());
    EXPECT_EQ(1u, controller(manager, 1)->getXInputUser());
}

TEST_F(winpInputManagerPCTest, TableTypeHoldsWhenTheWmiQueryFails)
{
    pwmSetDeviceIds({u"HID\\VID_045E&PID_028E&IG_00\\1"});
    // The list does contain the pad, but the connection to WMI fails, so the pad cannot be
    // recognised as XInput. Its type still comes from the product number.
    pwmSetConnectResult(pwmErrFail);
    pad(1, c_xbox360, "Something else");
    winpInputManagerPC manager;
    ASSERT_EQ(1u, manager.getDeviceCount());
    EXPECT_FALSE(controller(manager, 0)->isXInput());
    EXPECT_EQ(WINP_CONTROLLER_XBOX360, controller(manager, 0)->getControllerType());
}

TEST_F(winpInputManagerPCTest, ControllerTypesFromProductAndName)
{
    struct Case
    {
        uint32_t product;
        const char* name;
        bool xinput;
        int32_t type;
    };
    // Product numbers in the table decide first. The cases with product 0x1, which is not in it,
    // show the fallbacks: the XInput flag gives an Xbox 360 pad, otherwise the exact device name
    // counts, and without a match the pad is generic.
    const Case cases[] = {
        {0x028F045E, "", false, WINP_CONTROLLER_XBOX360},
        {0x0719045E, "", false, WINP_CONTROLLER_XBOX360},
        {c_xboxOne, "", false, WINP_CONTROLLER_XBOXONE},
        {0x00050925, "", false, WINP_CONTROLLER_PS3},
        {0x03088888, "", true, WINP_CONTROLLER_PS3}, // the table comes before XInput
        {0x09CC054C, "", false, WINP_CONTROLLER_PS4},
        {0x1, "", true, WINP_CONTROLLER_XBOX360},
        {0x1, "Controller (XBOX 360 For Windows)", false, WINP_CONTROLLER_XBOX360},
        {0x1, "Controller (XBOX One For Windows)", false, WINP_CONTROLLER_XBOXONE},
        {0x1, "PLAYSTATION(R)3", false, WINP_CONTROLLER_PS3},
        {0x1, "Wireless Controller", false, WINP_CONTROLLER_PS4},
        {0x1, "wireless controller", false, WINP_CONTROLLER_GENERIC}, // exact text only
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.type, winpInputManagerPC::s_getControllerType(c.product, c.name, c.xinput)) << c.name;
}

TEST_F(winpInputManagerPCTest, FamilyFollowsTheMajorityOfConnectedPads)
{
    // Declared before the manager so that it hears the announcement made during construction.
    FamilyListener listener;
    pad(1, c_ps4);
    pad(2, c_ps4);
    pad(3, c_xboxOne);
    {
        winpInputManagerPC manager;
        EXPECT_EQ(WINP_CONTROLLER_FAMILY_PLAYSTATION, manager.getControllerFamily());
        // Three pads were opened, but the family is announced once, after the count of two against
        // one.
        ASSERT_EQ(1u, listener.m_families.size());
        EXPECT_EQ(WINP_CONTROLLER_FAMILY_PLAYSTATION, listener.m_families.back());
        // A pad that left no longer counts.
        manager.getDevice(0)->setState(WINP_DEVICE_STATE_DISCONNECTED);
        manager.refreshDevices();
        EXPECT_EQ(WINP_CONTROLLER_FAMILY_XBOX, listener.m_families.back());
    }
    EXPECT_EQ(WINP_CONTROLLER_FAMILY_XBOX, winpInputManagerPC::s_getControllerFamily(1, 1));
    EXPECT_EQ(WINP_CONTROLLER_FAMILY_XBOX, winpInputManagerPC::s_getControllerFamily(0, 0));
    // The first argument counts the PlayStation pads and the second the Xbox pads. PlayStation
    // needs a real majority, so 1 to 1 and 0 to 0 both give Xbox.
    EXPECT_EQ(WINP_CONTROLLER_FAMILY_PLAYSTATION, winpInputManagerPC::s_getControllerFamily(1, 0));
}

TEST_F(winpInputManagerPCTest, StickyKeysHotKeyIsOffWhileTheManagerLivesAndRestoredAfter)
{
    // The two flags the manager turns off together: the hot key itself and its confirmation
    // prompt.
    const uint32_t hotKey = plSkfHotKeyActive | plSkfConfirmHotKey;
    {
        winpInputManagerPC manager;
        EXPECT_EQ(plStickyKeysDefaultFlags & ~hotKey, stickyFlags());
    }
    EXPECT_EQ(plStickyKeysDefaultFlags, stickyFlags());

    // Another setting the user changed meanwhile stays as the user left it.
    {
        winpInputManagerPC manager;
        // Changes the sound flag while the manager has the hot key off. On its way out the manager
        // may put back just its own two flags; writing back the whole saved value would undo this
        // change.
        plStickyKeys keys{sizeof(plStickyKeys), stickyFlags() & ~plSkfHotKeySound};
        plSystemParametersInfo(plSpiSetStickyKeys, sizeof(keys), &keys, 0);
    }
    EXPECT_EQ(plStickyKeysDefaultFlags & ~plSkfHotKeySound, stickyFlags());

    // StickyKeys switched on by the user: never written.
    plResetInputSystem();
    plStickyKeys on{sizeof(plStickyKeys), plStickyKeysDefaultFlags | plSkfStickyKeysOn};
    plSystemParametersInfo(plSpiSetStickyKeys, sizeof(on), &on, 0);
    {
        winpInputManagerPC manager;
    }
    EXPECT_EQ(on.flags, stickyFlags());
    // The one write is the test's own call above, so the manager made none, neither at its start
    // nor at its end.
    EXPECT_EQ(1u, plGetStickyKeysWriteCount());
}

TEST_F(winpInputManagerPCTest, WithoutDirectInputThereAreNoDevices)
{
    // Has to be set before the manager is constructed, as that is when it creates its DirectInput
    // object.
    pdiSetCreateResult(pdiErrGeneric);
    pad(1, c_xbox360);
    winpInputManagerPC manager;
    EXPECT_FALSE(manager.hasDirectInput());
    // A refresh without DirectInput must do nothing, even with a pad attached.
    manager.refreshDevices();
    EXPECT_EQ(0u, manager.getDeviceCount());
    // The StickyKeys setting is left alone as well when there is no DirectInput.
    EXPECT_EQ(0u, plGetStickyKeysWriteCount());
}

TEST_F(winpInputManagerPCTest, CreatedManagerIsTheInstanceAndDiesThroughTheBase)
{
    ASSERT_EQ(nullptr, winpInputManager::s_instance);
    winpInputManagerPC* manager = winpInputManagerPC::createInputManagerPC();
    ASSERT_NE(nullptr, manager);
    EXPECT_EQ(manager, winpInputManager::s_instance);
    // A second call returns the existing manager and does not create another.
    EXPECT_EQ(manager, winpInputManagerPC::createInputManagerPC());
    // Deleting through the base pointer has to run the derived destructor too, and it must clear
    // s_instance so that a new manager can be created later.
    delete winpInputManager::s_instance;
    EXPECT_EQ(nullptr, winpInputManager::s_instance);
}
