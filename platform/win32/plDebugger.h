// plDebugger.h
// Whether a debugger is attached, and the breakpoint trap (IsDebuggerPresent
// and DebugBreak). A trap without a debugger ends the process, so callers
// ask plIsDebuggerPresent first.
#pragma once

namespace Platform
{
// True when a tracer (a debugger) is attached to this process.
bool plIsDebuggerPresent();
// Raises a breakpoint trap in the calling thread.
void plDebugBreak();

} // namespace Platform
