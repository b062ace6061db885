// FWPlatform.cpp
#include "engine/appli/FWPlatform.h"

#include "platform/win32/plDebug.h"
#include "platform/win32/plSystem.h"

#include <cstdio>

namespace
{
// The fatal-error box's caption.
constexpr const char* c_engineName = "OmbralEngine";

FWFatalErrorHook s_fatalErrorHook = nullptr;
} // namespace

void FWSetFatalErrorHook(FWFatalErrorHook hook) { s_fatalErrorHook = hook; }

void FWFatalError(const char* message, int32_t code)
{
    char text[1024];
    std::snprintf(text, sizeof(text), "An error has occurred : \n\n%s\n\nError code : 0x%X",
                  message != nullptr ? message : "", uint32_t(code));
    // The hook runs before the box, so a hook that throws or jumps leaves no box on screen. One
    // that returns falls through to the box and the end of the process.
    if (s_fatalErrorHook != nullptr)
        s_fatalErrorHook(text, code);
    Platform::plMessageBox(nullptr, text, c_engineName, Platform::plMbOk | Platform::plMbIconError);
    Platform::plTerminateProcess(1);
}

// ---- FWProcessClock ---------------------------------------------------------

FWProcessClock::FWProcessClock() : m_frequency(double(Platform::plQueryPerformanceFrequency()))
{
    // Gives seconds() a value before anyone has called sample().
    m_sample = Platform::plQueryPerformanceCounter();
}

FWProcessClock& FWProcessClock::get()
{
    static FWProcessClock s_clock;
    return s_clock;
}

int64_t FWProcessClock::sample()
{
    // While frozen the stored sample is answered as it is, so a time set with setSeconds stays
    // until the clock is released.
    if (!m_frozen)
        m_sample = Platform::plQueryPerformanceCounter();
    return m_sample;
}
