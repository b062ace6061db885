/*
 * Tests for a tracer by reading the kernel's status text afresh on each call, and raises SIGTRAP
 * as the breakpoint.
 */
#include "platform/win32/plDebugger.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Platform
{
bool plIsDebuggerPresent()
{
    // Linux names the tracing process in /proc/self/status; 0 means none.
    FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr)
        return false;
    bool traced = false;
    char line[256];
    while (std::fgets(line, sizeof(line), file) != nullptr)
    {
        // The 10 is the length of the label; strtol skips the tab that follows it.
        if (std::strncmp(line, "TracerPid:", 10) == 0)
        {
            traced = std::strtol(line + 10, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(file);
    return traced;
}

void plDebugBreak() { std::raise(SIGTRAP); }

} // namespace Platform
