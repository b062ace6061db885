// FWPlatform.h
// What the scene graph's render device needs of the application frame's PC
// layer: the fatal-error box, the process clock and the window with its
// display settings, detected adapters and current output. The window is one
// per process and reached through FWWinDX11Window::getWindow.
#pragma once

#include "common/commoncore/tvExport.h"
#include "scenegraph/PSSGRenderInterface.h"

#include <cstdint>
#include <vector>

struct IDXGIAdapter;
struct IDXGIOutput;

// Shows "An error has occurred : \n\n<message>\n\nError code : 0x<code>" in
// an error box captioned with the engine's name, then ends the process with
// exit code 1. Never returns.
[[noreturn]] TV_EXPORT void FWFatalError(const char* message, int32_t code);

// Called instead of ending the process when set (tests): it receives the
// formatted text and the code and must not return (it throws or jumps).
using FWFatalErrorHook = void (*)(const char* text, int32_t code);
TV_EXPORT void FWSetFatalErrorHook(FWFatalErrorHook hook);

// The process clock: the counter frequency read once, the current sample
// and a frozen flag that stops new samples from being taken.
class TV_EXPORT FWProcessClock
{
public:
    static FWProcessClock& get();
    // Takes a new sample unless frozen; answers the current sample.
    int64_t sample();
    // Seconds of the current sample.
    double seconds() const { return double(m_sample) / m_frequency; }
    double frequency() const { return m_frequency; }
    void setFrozen(bool frozen) { m_frozen = frozen; }
    bool isFrozen() const { return m_frozen; }

private:
    FWProcessClock();
    double m_frequency;
    int64_t m_sample = 0;
    bool m_frozen = false;
};

// The device window: its handle, the display settings the device is
// created with, the adapters found at start and the output in use.
class TV_EXPORT FWWinDX11Window
{
public:
    // A detected adapter; the window holds one reference to it.
    struct PAdapter
    {
        IDXGIAdapter* m_adapter = nullptr;
    };

    FWWinDX11Window(void* handle, const PSSG::PRenderDisplaySettings& settings);
    ~FWWinDX11Window();
    FWWinDX11Window(const FWWinDX11Window&) = delete;
    FWWinDX11Window& operator=(const FWWinDX11Window&) = delete;

    // The process's window (set by the constructor), or null.
    static FWWinDX11Window* getWindow() { return s_window; }

    void* getHandle() const { return m_handle; }
    const PSSG::PRenderDisplaySettings& getDisplayArgs() const { return m_settings; }
    PSSG::PRenderDisplaySettings& getDisplayArgs() { return m_settings; }

    // Enumerates the adapters of a DXGI factory and keeps them (and the
    // first output of the first adapter as current output). False when no
    // factory can be made.
    bool detectAdapters();
    uint32_t getAdapterCount() const { return uint32_t(m_adapters.size()); }
    // The adapter of 1-based index, or null when index is 0 or past the end.
    IDXGIAdapter* getAdapter(uint32_t index) const;
    // The current output (not add-ref'd), or null.
    IDXGIOutput* getOutput() const { return m_output; }
    // Replaces the current output; the window keeps a reference.
    void setOutput(IDXGIOutput* output);

private:
    void releaseAdapters();

    void* m_handle;
    PSSG::PRenderDisplaySettings m_settings;
    std::vector<PAdapter> m_adapters;
    IDXGIOutput* m_output = nullptr;

    static inline FWWinDX11Window* s_window = nullptr;
};
