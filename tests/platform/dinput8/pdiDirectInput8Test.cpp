#include "platform/dinput8/pdiStandIn.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Platform;

namespace
{
class pdiDirectInput8Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Devices and forced results are set through free functions and not through m_input, so
        // they are cleared before the interface is created.
        pdiResetStandIn();
        ASSERT_EQ(pdiOk, pdiDirectInput8Create(nullptr, pdiDirectInputVersion, &m_input, nullptr));
    }
    void TearDown() override
    {
        // Released before the count below, which expects nothing to be left alive.
        m_input->Release();
        EXPECT_EQ(0u, pdiGetLiveObjectCount());
        pdiResetStandIn();
    }

    pdiDirectInput8* m_input = nullptr;
};

// The context is the caller's vector. Each instance is copied into it, so the list can be read
// after EnumDevices has returned, and the return value asks for the next device.
int32_t collect(const pdiDeviceInstance* instance, void* context)
{
    static_cast<std::vector<pdiDeviceInstance>*>(context)->push_back(*instance);
    return pdiEnumContinue;
}
} // namespace

TEST_F(pdiDirectInput8Test, EnumeratesAttachedDevicesByClass)
{
    pdiAddDevice(pdiMakeInstanceGuid(1), pdiDevTypeKeyboard, pdiMakeProductGuid(1), "Keyboard");
    // The extra 0x100 bit must not hide the type: the game controller scan below still has to find
    // this device.
    pdiAddDevice(pdiMakeInstanceGuid(2), pdiDevTypeGamepad | 0x100, pdiMakeProductGuid(0x05C4054C),
                 "Wireless Controller");
    pdiAddDevice(pdiMakeInstanceGuid(3), pdiDevTypeMouse, pdiMakeProductGuid(2), "Mouse").m_attached = false;

    std::vector<pdiDeviceInstance> all;
    m_input->EnumDevices(pdiDevClassAll, collect, &all, 0);
    EXPECT_EQ(3u, all.size());
    std::vector<pdiDeviceInstance> attached;
    m_input->EnumDevices(pdiDevClassAll, collect, &attached, pdiEnumAttachedOnly);
    // Asserted because attached[1] is read next. Index 1 is the controller, which was added
    // second, after the keyboard.
    ASSERT_EQ(2u, attached.size());
    EXPECT_EQ(0x05C4054Cu, attached[1].guidProduct.data1);
    EXPECT_STREQ("Wireless Controller", attached[1].productName);
    std::vector<pdiDeviceInstance> pads;
    m_input->EnumDevices(pdiDevClassGameController, collect, &pads, 0);
    EXPECT_EQ(1u, pads.size());

    pdiDevice* device = nullptr;
    // A detached device can be listed but not created, and the null pointer shows that there is
    // nothing to release.
    EXPECT_EQ(pdiErrDeviceNotRegistered, m_input->CreateDevice(pdiMakeInstanceGuid(3), &device, nullptr));
    EXPECT_EQ(nullptr, device);
}

TEST_F(pdiDirectInput8Test, DeviceReadsItsStateUntilLost)
{
    pdiScriptedDevice& script =
        pdiAddDevice(pdiMakeInstanceGuid(7), pdiDevTypeJoystick, pdiMakeProductGuid(0x028E045E), "Pad");
    pdiDevice* device = nullptr;
    ASSERT_EQ(pdiOk, m_input->CreateDevice(pdiMakeInstanceGuid(7), &device, nullptr));
    pdiJoyState2 state;
    EXPECT_EQ(pdiErrNotAcquired, device->Acquire()); // no data format yet
    ASSERT_EQ(pdiOk, device->SetDataFormat(pdiFormatJoystick2));
    EXPECT_EQ(pdiOk, device->SetCooperativeLevel(nullptr, pdiCoopNonExclusive | pdiCoopForeground));
    // A data format alone is not enough to read; the device must be acquired first.
    EXPECT_EQ(pdiErrNotAcquired, device->GetDeviceState(sizeof(state), &state));
    ASSERT_EQ(pdiOk, device->Acquire());
    // Acquiring twice is not an error, but pdiFalse tells it apart from a fresh acquisition.
    EXPECT_EQ(pdiFalse, device->Acquire());

    script.m_joystick.x = 1234;
    script.m_joystick.buttons[3] = 0x80;
    ASSERT_EQ(pdiOk, device->GetDeviceState(sizeof(state), &state));
    EXPECT_EQ(1234, state.x);
    EXPECT_EQ(0x80, state.buttons[3]);
    // The size has to fit the chosen data format, so 4 bytes are refused even though the pointer
    // is good.
    EXPECT_EQ(pdiErrInvalidParam, device->GetDeviceState(4, &state));

    // Lost: reads and acquisitions fail until the script clears it.
    script.m_lost = true;
    EXPECT_EQ(pdiErrInputLost, device->GetDeviceState(sizeof(state), &state));
    EXPECT_NE(pdiOk, device->Acquire());
    script.m_lost = false;
    EXPECT_EQ(pdiOk, device->Acquire());
    // Only the calls that returned pdiOk count: the first one and the one after the loss. The
    // calls that were refused or gave pdiFalse add nothing.
    EXPECT_EQ(2u, script.m_acquireCount);

    // Ranges by object identifier of axes only.
    pdiPropRange range;
    range.how = pdiPropHowById;
    range.object = pdiObjAbsAxis | pdiObjMakeInstance(0);
    range.minimum = -65536;
    range.maximum = 65536;
    EXPECT_EQ(pdiOk, device->SetProperty(pdiPropRangeId, &range));
    range.object = pdiObjPushButton | pdiObjMakeInstance(0);
    EXPECT_EQ(pdiErrNotImplemented, device->SetProperty(pdiPropRangeId, &range));
    // The refused button range was not recorded, so the axis range is the only entry.
    ASSERT_EQ(1u, script.m_ranges.size());

    pdiDeviceInstance info;
    ASSERT_EQ(pdiOk, device->GetDeviceInfo(&info));
    EXPECT_EQ(pdiMakeInstanceGuid(7), info.guidInstance);
    device->Release();
}

TEST_F(pdiDirectInput8Test, ScriptedFailuresAndVersion)
{
    pdiDirectInput8* other = nullptr;
    EXPECT_EQ(pdiErrOldVersion, pdiDirectInput8Create(nullptr, 0x0700, &other, nullptr));
    pdiSetCreateResult(pdiErrGeneric);
    EXPECT_EQ(pdiErrGeneric, pdiDirectInput8Create(nullptr, pdiDirectInputVersion, &other, nullptr));
    // Neither failed call may leave a pointer behind, as nobody would release it.
    EXPECT_EQ(nullptr, other);

    pdiScriptedDevice& script = pdiAddDevice(pdiMakeInstanceGuid(9), pdiDevTypeMouse, pdiMakeProductGuid(1), "Mouse");
    script.m_createResult = pdiErrGeneric;
    pdiDevice* device = nullptr;
    EXPECT_EQ(pdiErrGeneric, m_input->CreateDevice(pdiMakeInstanceGuid(9), &device, nullptr));
    script.m_createResult = pdiOk;
    // Creation and format results are scripted separately, so the device now exists but refuses
    // its format and still needs its Release.
    script.m_formatResult = pdiErrInvalidParam;
    ASSERT_EQ(pdiOk, m_input->CreateDevice(pdiMakeInstanceGuid(9), &device, nullptr));
    EXPECT_EQ(pdiErrInvalidParam, device->SetDataFormat(pdiFormatMouse2));
    device->Release();
}
