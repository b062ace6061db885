/*
 * Answers a chain of WMI-like calls from scripted data: locator, services, enumerator, then one
 * object per scripted device id. Each step is a heap object created through make and given up by
 * Release, which together keep s_liveObjects in step. A thread has to call pwmCoInitialize before
 * pwmCreateLocator, and the script has to be set before enumerating, as Next reads s_deviceIds
 * directly.
 */
#include "platform/wmi/pwmWmi.h"

namespace Platform
{
// The classes keep constructors, destructors and fields private and befriend only this struct, so
// creation and deletion pass through here.
struct pwmStandInAccess
{
    template <typename T>
    static T* make()
    {
        return new T();
    }
    template <typename T>
    static uint32_t release(T* object);
    static void setDeviceId(pwmObject* object, const std::optional<std::u16string>& id) { object->m_deviceId = id; }
};

namespace
{
std::vector<std::optional<std::u16string>> s_deviceIds;
pwmResult s_connectResult = pwmOk;
uint32_t s_liveObjects = 0;
pwmRecord s_record;
thread_local uint32_t t_comDepth = 0;

template <typename T>
T* make()
{
    ++s_liveObjects;
    return pwmStandInAccess::make<T>();
}
} // namespace

template <typename T>
uint32_t pwmStandInAccess::release(T* object)
{
    // Kept in a local, because the object may be gone by the time the count is returned.
    const uint32_t left = --object->m_references;
    if (left == 0)
    {
        delete object;
        --s_liveObjects;
    }
    return left;
}

// The first call on a thread sees 0 and answers pwmOk, the second sees 1 and answers pwmFalse.
// Both raise the depth, so both need a pwmCoUninitialize.
pwmResult pwmCoInitialize() { return t_comDepth++ == 0 ? pwmOk : pwmFalse; }

void pwmCoUninitialize()
{
    if (t_comDepth > 0)
        --t_comDepth;
}

pwmResult pwmCreateLocator(pwmLocator** locator)
{
    if (locator == nullptr)
        return pwmErrInvalidParameter;
    *locator = nullptr;
    if (t_comDepth == 0)
        return pwmErrNotInitialised;
    *locator = make<pwmLocator>();
    return pwmOk;
}

uint32_t pwmLocator::Release() { return pwmStandInAccess::release(this); }

pwmResult pwmLocator::ConnectServer(const char16_t* nameSpace, pwmServices** services)
{
    if (services == nullptr || nameSpace == nullptr)
        return pwmErrInvalidParameter;
    *services = nullptr;
    if (std::u16string(nameSpace) != u"\\\\.\\root\\cimv2")
        return pwmErrInvalidNamespace;
    // Checked after the namespace, so a wrong namespace wins over a scripted failure; a failed
    // attempt is not added to connections.
    if (!pwmSucceeded(s_connectResult))
        return s_connectResult;
    ++s_record.connections;
    *services = make<pwmServices>();
    return pwmOk;
}

uint32_t pwmServices::Release() { return pwmStandInAccess::release(this); }

pwmResult pwmServices::SetProxyBlanket(uint32_t authentication, uint32_t authorisation, uint32_t authenticationLevel,
                                       uint32_t impersonationLevel)
{
    s_record.blanket[0] = authentication;
    s_record.blanket[1] = authorisation;
    s_record.blanket[2] = authenticationLevel;
    s_record.blanket[3] = impersonationLevel;
    return pwmOk;
}

pwmResult pwmServices::CreateInstanceEnum(const char16_t* className, uint32_t, pwmEnumerator** enumerator)
{
    if (enumerator == nullptr || className == nullptr)
        return pwmErrInvalidParameter;
    *enumerator = nullptr;
    if (std::u16string(className) != u"Win32_PNPEntity")
        return pwmErrInvalidClass;
    *enumerator = make<pwmEnumerator>();
    return pwmOk;
}

uint32_t pwmEnumerator::Release() { return pwmStandInAccess::release(this); }

pwmResult pwmEnumerator::Next(int32_t timeoutMilliseconds, uint32_t count, pwmObject** objects, uint32_t* returned)
{
    if (objects == nullptr || returned == nullptr || count == 0)
        return pwmErrInvalidParameter;
    s_record.batchSizes.push_back(count);
    s_record.lastTimeout = timeoutMilliseconds;
    uint32_t given = 0;
    // With three ids and a count of 2, the first call gives two objects and pwmOk, the second one
    // and pwmFalse, the third none and pwmFalse. Slots past the returned number are left
    // unwritten.
    while (given < count && m_position < s_deviceIds.size())
    {
        pwmObject* object = make<pwmObject>();
        pwmStandInAccess::setDeviceId(object, s_deviceIds[m_position++]);
        objects[given++] = object;
    }
    *returned = given;
    return given == count ? pwmOk : pwmFalse;
}

uint32_t pwmObject::Release() { return pwmStandInAccess::release(this); }

pwmResult pwmObject::Get(const char16_t* name, pwmVariant* value)
{
    if (name == nullptr || value == nullptr)
        return pwmErrInvalidParameter;
    if (std::u16string(name) != u"DeviceID")
        return pwmErrNotFound;
    if (m_deviceId.has_value())
    {
        value->type = pwmVariant::eString;
        value->text = *m_deviceId;
    }
    else
    {
        // A null id is still a success; clearing text keeps a reused variant from showing the
        // previous id.
        value->type = pwmVariant::eNull;
        value->text.clear();
    }
    return pwmOk;
}

void pwmSetDeviceIds(const std::vector<std::optional<std::u16string>>& ids) { s_deviceIds = ids; }
void pwmSetConnectResult(pwmResult result) { s_connectResult = result; }
uint32_t pwmGetLiveObjectCount() { return s_liveObjects; }
uint32_t pwmGetComDepth() { return t_comDepth; }
const pwmRecord& pwmGetRecord() { return s_record; }

// Leaves s_liveObjects and the COM depth alone: they follow what callers still hold, and a zeroed
// count would wrap at the next Release.
void pwmResetStandIn()
{
    s_deviceIds.clear();
    s_connectResult = pwmOk;
    s_record = pwmRecord();
}

} // namespace Platform
