// FWPlatform.h
// What the scene graph's render device needs of the application frame's PC
// layer: the fatal-error box, the process clock and (through
// FWWinDX11Window.h) the window with its display settings, detected adapters
// and current output.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/appli/FWWinDX11Window.h"

#include <cstdint>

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
    // Moves the current sample to seconds (kept while frozen: a test's
    // clock).
    void setSeconds(double seconds) { m_sample = int64_t(seconds * m_frequency); }
    bool isFrozen() const { return m_frozen; }

private:
    FWProcessClock();
    double m_frequency;
    int64_t m_sample = 0;
    bool m_frozen = false;
};
