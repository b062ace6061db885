// plModule.cpp
// The executable's path comes from the process's own link in /proc.
#include "platform/win32/plModule.h"

#include <unistd.h>

namespace Platform
{
size_t plGetModuleFileName(void* module, char* buffer, size_t size)
{
    if (module != nullptr || buffer == nullptr || size == 0)
        return 0;
    // readlink does not terminate; one byte is kept for the terminator.
    const ssize_t length = readlink("/proc/self/exe", buffer, size - 1);
    if (length <= 0)
    {
        buffer[0] = '\0';
        return 0;
    }
    buffer[length] = '\0';
    return static_cast<size_t>(length);
}
} // namespace Platform
