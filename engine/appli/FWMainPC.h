// FWMainPC.h
// The engine's PC entry: the game executable calls it once, after
// PSampleApplicationStart made the application object, with its command
// line. It creates the window (which runs the application's initialisation)
// and then runs the message loop, one application frame per pass with an
// empty queue, until the window is closed. Main thread only.
#pragma once

#include "common/commoncore/tvExport.h"

#include <cstdint>

// Only commandLine is used (may be null). Answers 1 when the loop ended
// normally, -1 when there is no application or its initialisation failed
// (the logs are then flushed and closed first; the process is never ended
// here, the caller terminates the engine and returns).
extern "C" TV_EXPORT int32_t tvMainCallerPC(void* instance, void* previousInstance, const char* commandLine,
                                            int32_t show);

// Called on the main thread after each frame of the running game (once the
// start-up and the splash are over) with the count of such frames, from 1:
// the way a program that drives a headless run (the run executable) acts
// between frames. A null hook clears it; data is handed back unchanged.
using tvGameFrameHook = void (*)(uint32_t frame, void* data);
extern "C" TV_EXPORT void tvSetGameFrameHook(tvGameFrameHook hook, void* data);
