// plLibrary.h
// Loading of the engine's plug-in libraries by module name, as LoadLibraryA,
// GetProcAddress and FreeLibrary are used by the engine. A module name is a
// bare file name ("Game.dll"); it maps to the shared object of the same base
// name in the plug-in folder ("<folder>/libGame.so"), and that absolute path
// is opened, so nothing is ever found through the loader's search path. The
// plug-in folder is the folder of the binary holding this code (libEngine.so,
// or the executable it is linked into) unless it was set explicitly.
// Libraries are never unmapped: objects and tables they made may outlive
// their release, so a release only drops the reference.
#pragma once

#include <cstddef>

namespace Platform
{
// Copies the plug-in folder (no trailing separator) into buffer, cut to fit
// and terminated when size > 0. Returns the characters copied, 0 when it
// cannot be read or the buffer is null or empty. Thread-safe.
size_t plGetLibraryFolder(char* buffer, size_t size);
// Makes folder the plug-in folder; null or "" restores the default. A
// relative folder is taken as given. Thread-safe.
void plSetLibraryFolder(const char* folder);

// The absolute file a module name maps to: "Game.dll" and "Game" both give
// "<folder>/libGame.so". False (and "" in buffer when size > 0) for a null or
// empty name, a name holding a folder separator or "..", or a path that does
// not fit.
bool plGetLibraryPath(const char* moduleName, char* buffer, size_t size);

// Opens the library of moduleName (see plGetLibraryPath). Returns its handle,
// or null when the name is refused or the file cannot be opened; the reason
// is then given by plGetLibraryError. Loading the same module twice gives the
// same handle.
void* plLoadLibrary(const char* moduleName);
// Address of an exported symbol, or null (also for a null module or name).
void* plGetProcAddress(void* module, const char* symbolName);
// Drops one reference taken by plLoadLibrary; the library stays mapped.
// False for a null module.
bool plFreeLibrary(void* module);
// The reason of the calling thread's last failed plLoadLibrary, or "".
const char* plGetLibraryError();
} // namespace Platform
