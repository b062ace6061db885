#include "platform/xinput/pxiXInput.h"

namespace Platform
{
namespace
{
struct pxiSlot
{
    bool connected = false;
    pxiState state;
    pxiVibration vibration;
};

pxiSlot s_slots[pxiUserCount];
std::vector<pxiVibrationRecord> s_log;
bool s_enabled = true;
} // namespace

uint32_t pxiXInputGetState(uint32_t user, pxiState* state)
{
    if (user >= pxiUserCount || state == nullptr)
        return pxiErrorBadArguments;
    const pxiSlot& slot = s_slots[user];
    if (!slot.connected)
        return pxiErrorDeviceNotConnected;
    *state = slot.state;
    if (!s_enabled)
        state->gamepad = pxiGamepad();
    return pxiErrorSuccess;
}

uint32_t pxiXInputSetState(uint32_t user, pxiVibration* vibration)
{
    if (user >= pxiUserCount || vibration == nullptr)
        return pxiErrorBadArguments;
    pxiSlot& slot = s_slots[user];
    if (!slot.connected)
        return pxiErrorDeviceNotConnected;
    slot.vibration = *vibration;
    s_log.push_back({user, *vibration});
    return pxiErrorSuccess;
}

void pxiXInputEnable(bool enable) { s_enabled = enable; }

void pxiSetConnected(uint32_t user, bool connected)
{
    if (user < pxiUserCount)
        s_slots[user].connected = connected;
}

void pxiSetGamepad(uint32_t user, const pxiGamepad& gamepad)
{
    if (user >= pxiUserCount)
        return;
    s_slots[user].state.gamepad = gamepad;
    ++s_slots[user].state.packetNumber;
}

pxiVibration pxiGetVibration(uint32_t user)
{
    if (user >= pxiUserCount || !s_enabled)
        return pxiVibration();
    return s_slots[user].vibration;
}

const std::vector<pxiVibrationRecord>& pxiGetVibrationLog() { return s_log; }

bool pxiIsEnabled() { return s_enabled; }

void pxiResetStandIn()
{
    for (pxiSlot& slot : s_slots)
        slot = pxiSlot();
    s_log.clear();
    s_enabled = true;
}

} // namespace Platform
