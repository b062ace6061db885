// prdCaptureApi.h
// The in-application frame-capture interface as the engine calls it: a table
// of plain functions that a capture tool hands to the process it is attached
// to. No capture tool exists on this platform, so nothing ever fills one in
// the running game; tests attach a table of their own to check what the
// engine asks of it. Values of the enumerations are ours.
#pragma once

#include <cstdint>

namespace Platform
{
// Keys the tool watches for its capture and window-focus shortcuts.
enum prdInputButton : int32_t
{
    PRD_KEY_F11 = 0x10B,
    PRD_KEY_F12 = 0x10C,
    PRD_KEY_PRINT_SCREEN = 0x10D,
};

// Options of a capture (each an unsigned 32-bit value).
enum prdCaptureOption : int32_t
{
    PRD_OPTION_ALLOW_VSYNC = 0,
    PRD_OPTION_ALLOW_FULLSCREEN,
    PRD_OPTION_API_VALIDATION,
    PRD_OPTION_CAPTURE_CALLSTACKS,
    PRD_OPTION_CAPTURE_CALLSTACKS_ONLY_DRAWS,
    PRD_OPTION_DELAY_FOR_DEBUGGER,
    PRD_OPTION_VERIFY_MAP_WRITES,
    PRD_OPTION_HOOK_INTO_CHILDREN,
    PRD_OPTION_REF_ALL_RESOURCES,
    PRD_OPTION_SAVE_ALL_INITIALS,
    PRD_OPTION_CAPTURE_ALL_CMD_LISTS,
    PRD_OPTION_DEBUG_OUTPUT_MUTE,
};

// The tool's default overlay: frame rate, frame number, capture list and
// the captured-frames note.
constexpr uint32_t c_prdOverlayDefault = 15;

// A device or window handle as the tool takes it (null: whichever is active).
using prdDevicePointer = void*;
using prdWindowHandle = void*;

struct prdCaptureApi
{
    int32_t (*SetCaptureOptionU32)(prdCaptureOption option, uint32_t value);
    void (*SetFocusToggleKeys)(const prdInputButton* keys, int32_t count);
    void (*SetCaptureKeys)(const prdInputButton* keys, int32_t count);
    void (*MaskOverlayBits)(uint32_t andMask, uint32_t orMask);
    void (*RemoveHooks)();
    void (*UnloadCrashHandler)();
    void (*SetCaptureFilePathTemplate)(const char* pathTemplate);
    uint32_t (*IsTargetControlConnected)();
    uint32_t (*LaunchReplayUI)(uint32_t connectTargetControl, const char* commandLine);
    void (*SetActiveWindow)(prdDevicePointer device, prdWindowHandle window);
    void (*TriggerCapture)();
    void (*StartFrameCapture)(prdDevicePointer device, prdWindowHandle window);
    uint32_t (*EndFrameCapture)(prdDevicePointer device, prdWindowHandle window);
};

} // namespace Platform
