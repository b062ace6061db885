// PSSGDX11Host.h
// What the render device needs of the application frame that shows it: the
// adapters and the output that the frame's window detected, and the frame's
// fatal-error report. The device sits below the frame, so the frame defines
// these beside its window (engine/appli/FWWinDX11Window.cpp); the device
// only calls them.
#pragma once

#include "platform/d3d11/pdxDXGI.h"

#include <cstdint>

namespace PSSG
{
// The window's adapter at index; null when there is no window or the index
// is not one of its adapters.
IDXGIAdapter* dx11HostAdapter(uint32_t index);
// Adapters the window detected; 0 without a window.
uint32_t dx11HostAdapterCount();
// The output the window shows on; null when there is none.
IDXGIOutput* dx11HostOutput();
// Reports a fatal error of the device and ends the process. Never returns.
[[noreturn]] void dx11HostFatalError(const char* message, int32_t code);
} // namespace PSSG
