// plModule.h
// The running executable's identity, as the Win32 module queries give it.
// Only the main executable is known here: the module handle is accepted for
// the callers' sake and must be null.
#pragma once

#include <cstddef>

namespace Platform
{
// Full path of the running executable, cut to fit and always terminated when
// size > 0. Returns the characters copied, or 0 when the path cannot be read,
// the buffer is null or empty, or a module other than null is asked for.
size_t plGetModuleFileName(void* module, char* buffer, size_t size);
} // namespace Platform
