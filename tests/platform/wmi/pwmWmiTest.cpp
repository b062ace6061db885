#include "platform/wmi/pwmWmi.h"

#include <gtest/gtest.h>

using namespace Platform;

TEST(pwmWmi, ListsDeviceIdentifiersInBatches)
{
    pwmResetStandIn();
    pwmSetDeviceIds({u"USB\\VID_045E&PID_028E&IG_00\\1", std::nullopt, u"HID\\VID_054C&PID_05C4\\2"});

    pwmLocator* locator = nullptr;
    EXPECT_EQ(pwmErrNotInitialised, pwmCreateLocator(&locator));
    EXPECT_EQ(pwmOk, pwmCoInitialize());
    // A repeated start answers pwmFalse but still counts, which is why two pwmCoUninitialize calls
    // follow before the depth is 0.
    EXPECT_EQ(pwmFalse, pwmCoInitialize());
    ASSERT_EQ(pwmOk, pwmCreateLocator(&locator));
    pwmServices* services = nullptr;
    EXPECT_EQ(pwmErrInvalidNamespace, locator->ConnectServer(u"\\\\.\\root\\default", &services));
    ASSERT_EQ(pwmOk, locator->ConnectServer(u"\\\\.\\root\\cimv2", &services));
    services->SetProxyBlanket(pwmAuthnWinNT, pwmAuthzNone, pwmAuthnLevelCall, pwmImpLevelImpersonate);
    pwmEnumerator* enumerator = nullptr;
    EXPECT_EQ(pwmErrInvalidClass, services->CreateInstanceEnum(u"Win32_Process", 0, &enumerator));
    ASSERT_EQ(pwmOk, services->CreateInstanceEnum(u"Win32_PNPEntity", 0, &enumerator));

    pwmObject* objects[2] = {};
    uint32_t returned = 0;
    ASSERT_EQ(pwmOk, enumerator->Next(10000, 2, objects, &returned));
    ASSERT_EQ(2u, returned);
    pwmVariant value;
    ASSERT_EQ(pwmOk, objects[0]->Get(u"DeviceID", &value));
    EXPECT_EQ(pwmVariant::eString, value.type);
    EXPECT_EQ(u"USB\\VID_045E&PID_028E&IG_00\\1", value.text);
    ASSERT_EQ(pwmOk, objects[1]->Get(u"DeviceID", &value));
    EXPECT_EQ(pwmVariant::eNull, value.type);
    EXPECT_EQ(pwmErrNotFound, objects[1]->Get(u"Name", &value));
    objects[0]->Release();
    objects[1]->Release();
    // Three devices in batches of two leave one, so this call returns 1 and answers pwmFalse, and
    // only objects[0] needs a release.
    EXPECT_EQ(pwmFalse, enumerator->Next(10000, 2, objects, &returned));
    EXPECT_EQ(1u, returned);
    objects[0]->Release();
    EXPECT_EQ(pwmFalse, enumerator->Next(10000, 2, objects, &returned));
    EXPECT_EQ(0u, returned);

    enumerator->Release();
    services->Release();
    locator->Release();
    EXPECT_EQ(0u, pwmGetLiveObjectCount());
    EXPECT_EQ(pwmAuthnWinNT, pwmGetRecord().blanket[0]);
    // The batch that came back empty is recorded too, which makes three.
    EXPECT_EQ(3u, pwmGetRecord().batchSizes.size());
    pwmCoUninitialize();
    pwmCoUninitialize();
    EXPECT_EQ(0u, pwmGetComDepth());

    pwmSetConnectResult(pwmErrFail);
    pwmCoInitialize();
    pwmCreateLocator(&locator);
    EXPECT_EQ(pwmErrFail, locator->ConnectServer(u"\\\\.\\root\\cimv2", &services));
    locator->Release();
    pwmCoUninitialize();
    pwmResetStandIn();
}
