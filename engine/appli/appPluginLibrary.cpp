// appPluginLibrary.cpp
#include "engine/appli/appPluginLibrary.h"

#include "common/commoncore/tvError.h"
#include "common/commoncore/tvMemory.h"
#include "platform/win32/plLibrary.h"

// The engine's service tables, exported for the plug-ins (wcoCommon.cpp,
// wcoMemoryInterface.cpp).
extern "C" CommonCore::tvMemoryInterface* tviGetMemoryInterface();
extern "C" CommonCore::tvErrorInterface* tviGetErrorInterface();

namespace Tarvel
{
namespace
{
// The plug-ins' own entries that take the engine's services.
using BindMemory = void (*)(CommonCore::tvMemoryInterface*);
using BindErrors = void (*)(CommonCore::tvErrorInterface*);
} // namespace

void* appLoadPluginLibrary(const char* moduleName)
{
    void* module = Platform::plLoadLibrary(moduleName);
    if (module == nullptr)
    {
        TV_LOG_MSG("Library %s not loaded: %s", moduleName ? moduleName : "(null)", Platform::plGetLibraryError());
        return nullptr;
    }
    // A library without these entries keeps whatever it uses on its own.
    if (auto bindMemory = reinterpret_cast<BindMemory>(Platform::plGetProcAddress(module, "tvBindEngineMemory")))
        bindMemory(tviGetMemoryInterface());
    if (auto bindErrors = reinterpret_cast<BindErrors>(Platform::plGetProcAddress(module, "tvBindEngineErrors")))
        bindErrors(tviGetErrorInterface());
    return module;
}

void* appGetPluginSymbol(void* module, const char* symbolName)
{
    return Platform::plGetProcAddress(module, symbolName);
}

void appReleasePluginLibrary(void* module) { Platform::plFreeLibrary(module); }
} // namespace Tarvel
