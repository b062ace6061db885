// pwmWmi.h
// Our stand-in for the COM start-up and the WMI query the input layer makes
// to tell XInput devices apart: COM initialisation per thread, the WMI
// locator, its connection to a namespace, the proxy blanket, the instance
// enumeration of a class in batches with a timeout, and one property of each
// instance. The only class with instances is "Win32_PNPEntity" in
// "\\.\root\cimv2", whose "DeviceID" values come from a scripted list.
//
// Objects are reference-counted like their COM originals (one reference for
// the creator, the last Release frees). Tests read what was asked (batch
// sizes, timeout, blanket) and check that every object was released.
// Process-wide; tests reset it (pwmResetStandIn).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Platform
{
using pwmResult = int32_t;
inline constexpr pwmResult pwmOk = 0;
inline constexpr pwmResult pwmFalse = 1; // COM already initialised; fewer objects than asked
inline constexpr pwmResult pwmErrFail = static_cast<pwmResult>(0x80004005u);
inline constexpr pwmResult pwmErrInvalidParameter = static_cast<pwmResult>(0x80041008u);
inline constexpr pwmResult pwmErrInvalidNamespace = static_cast<pwmResult>(0x8004100Eu);
inline constexpr pwmResult pwmErrInvalidClass = static_cast<pwmResult>(0x80041010u);
inline constexpr pwmResult pwmErrNotFound = static_cast<pwmResult>(0x80041002u);
inline constexpr pwmResult pwmErrNotInitialised = static_cast<pwmResult>(0x800401F0u);

inline constexpr bool pwmSucceeded(pwmResult result) { return result >= 0; }

// Proxy blanket values (RPC_C_*) the engine passes.
enum : uint32_t
{
    pwmAuthnWinNT = 10,
    pwmAuthzNone = 0,
    pwmAuthnLevelCall = 3,
    pwmImpLevelImpersonate = 3,
};

// A property value: empty, null or a string.
struct pwmVariant
{
    enum eType : uint16_t
    {
        eEmpty = 0,
        eNull = 1,
        eString = 8,
    };
    eType type = eEmpty;
    std::u16string text;
};

class pwmObject
{
public:
    uint32_t Release();
    // "DeviceID" of the instance (a string, or null when the script says
    // so); pwmErrNotFound for any other name.
    pwmResult Get(const char16_t* name, pwmVariant* value);

private:
    friend struct pwmStandInAccess;
    pwmObject() = default;
    ~pwmObject() = default;
    std::optional<std::u16string> m_deviceId;
    uint32_t m_references = 1;
};

class pwmEnumerator
{
public:
    uint32_t Release();
    // Up to count objects, each a new reference; *returned gets how many.
    // pwmFalse when fewer than count were left (0 at the end).
    pwmResult Next(int32_t timeoutMilliseconds, uint32_t count, pwmObject** objects, uint32_t* returned);

private:
    friend struct pwmStandInAccess;
    pwmEnumerator() = default;
    ~pwmEnumerator() = default;
    size_t m_position = 0;
    uint32_t m_references = 1;
};

class pwmServices
{
public:
    uint32_t Release();
    // CoSetProxyBlanket on the services' proxy (recorded).
    pwmResult SetProxyBlanket(uint32_t authentication, uint32_t authorisation, uint32_t authenticationLevel,
                              uint32_t impersonationLevel);
    // The instances of a class; pwmErrInvalidClass for any class but
    // "Win32_PNPEntity".
    pwmResult CreateInstanceEnum(const char16_t* className, uint32_t flags, pwmEnumerator** enumerator);

private:
    friend struct pwmStandInAccess;
    pwmServices() = default;
    ~pwmServices() = default;
    uint32_t m_references = 1;
};

class pwmLocator
{
public:
    uint32_t Release();
    // pwmErrInvalidNamespace for any namespace but "\\.\root\cimv2", or the
    // script's failure.
    pwmResult ConnectServer(const char16_t* nameSpace, pwmServices** services);

private:
    friend struct pwmStandInAccess;
    pwmLocator() = default;
    ~pwmLocator() = default;
    uint32_t m_references = 1;
};

// CoInitialize: pwmOk for the thread's first, pwmFalse for a nested one.
pwmResult pwmCoInitialize();
void pwmCoUninitialize();
// CoCreateInstance of the WBEM locator, in process: pwmErrNotInitialised
// without COM on the thread.
pwmResult pwmCreateLocator(pwmLocator** locator);

// ---- Scripting and records ----------------------------------------------------
// The "DeviceID" of each Win32_PNPEntity instance; nullopt for a null one.
void pwmSetDeviceIds(const std::vector<std::optional<std::u16string>>& ids);
// ConnectServer answers this (pwmOk by default).
void pwmSetConnectResult(pwmResult result);
// Objects alive now.
uint32_t pwmGetLiveObjectCount();
// COM initialisations not yet undone on the calling thread.
uint32_t pwmGetComDepth();
struct pwmRecord
{
    uint32_t connections = 0;
    uint32_t blanket[4] = {};
    std::vector<uint32_t> batchSizes; // count of each Next
    int32_t lastTimeout = 0;
};
const pwmRecord& pwmGetRecord();
// No identifiers, no faults, records cleared (tests).
void pwmResetStandIn();

} // namespace Platform
