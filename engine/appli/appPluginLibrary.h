// appPluginLibrary.h
// Opening one of the engine's plug-in libraries (the gameplay library, the
// store-profile library) by module name. The library is opened by absolute
// path in the engine's own folder and stays mapped for the rest of the
// process; before anything else runs in it, it gets the engine's memory and
// error interfaces, so its allocations and reports go to the engine.
#pragma once

#include "common/commoncore/tvExport.h"

namespace Tarvel
{
// Opens moduleName ("Game.dll" -> "<engine folder>/libGame.so") and binds
// the engine's services into it. Returns the module handle, or null when the
// name is refused or the file cannot be opened (the reason is logged).
TV_EXPORT void* appLoadPluginLibrary(const char* moduleName);
// The address of an export of module, or null.
TV_EXPORT void* appGetPluginSymbol(void* module, const char* symbolName);
// Drops the reference appLoadPluginLibrary took; the code stays mapped,
// since objects and tables the library made may still be reachable.
TV_EXPORT void appReleasePluginLibrary(void* module);
} // namespace Tarvel
