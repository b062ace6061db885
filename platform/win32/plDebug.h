// plDebug.h
// Debugger output and the message box. This machine has neither a debugger
// window nor a desktop: debugger output goes to a replaceable sink (standard
// error by default), and message boxes go to a replaceable handler whose
// default prints the box and answers at once (headless).
#pragma once

#include <cstdint>

namespace Platform
{
using plDebugOutputSink = void (*)(const char* text, void* user);

void plOutputDebugString(const char* text);
// Null restores the default (standard error). Returns nothing; thread-safe.
void plSetDebugOutputSink(plDebugOutputSink sink, void* user);

// Button sets and icons (combined with |), as the engine's callers use them.
enum : uint32_t
{
    plMbOk = 0x0,
    plMbOkCancel = 0x1,
    plMbAbortRetryIgnore = 0x2,
    plMbYesNoCancel = 0x3,
    plMbYesNo = 0x4,
    plMbRetryCancel = 0x5,
    plMbIconError = 0x10,
    plMbIconQuestion = 0x20,
    plMbIconWarning = 0x30,
    plMbIconInformation = 0x40,
};

enum class plMbResult : int32_t
{
    Ok = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
};

using plMessageBoxHandler = plMbResult (*)(const char* text, const char* caption, uint32_t flags, void* user);

// Shows (or, headless, reports) a message box and returns the answer. The
// default handler writes caption and text to standard error and answers
// plDefaultMessageBoxAnswer(flags) at once.
plMbResult plMessageBox(void* owner, const char* text, const char* caption, uint32_t flags);
// Null restores the default handler.
void plSetMessageBoxHandler(plMessageBoxHandler handler, void* user);
// The answer the headless default gives for a button set: Ok for Ok and
// OkCancel, Ignore for AbortRetryIgnore, Yes for YesNo and YesNoCancel,
// Cancel for RetryCancel (the choice that lets a run go on unattended).
plMbResult plDefaultMessageBoxAnswer(uint32_t flags);

} // namespace Platform
