// tvErrorForward.cpp
// The error interface of a library that is not the engine: reports, error
// contexts, message boxes and the application type go to the engine through
// its tvErrorInterface, so that every report reaches the engine's one log and
// error manager with the reporting thread's contexts. The engine hands its
// interface over explicitly (tvBindEngineErrors); until it has, the first
// call looks the engine up among the libraries already loaded in the process.
// Formatting stays on this side: it needs no engine state.
#include "common/commoncore/tvCrt.h"
#include "common/commoncore/tvError.h"
#include "common/commoncore/tvExport.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace
{
std::atomic<CommonCore::tvErrorInterface*> s_engineErrors{nullptr};

CommonCore::tvErrorInterface* engineErrors()
{
    CommonCore::tvErrorInterface* errors = s_engineErrors.load(std::memory_order_acquire);
    if (errors)
        return errors;
    using Getter = CommonCore::tvErrorInterface* (*)();
    auto getter = reinterpret_cast<Getter>(dlsym(RTLD_DEFAULT, "tviGetErrorInterface"));
    errors = getter ? getter() : nullptr;
    if (!errors)
    {
        // Without the engine there is nowhere to report to and no heap either.
        std::fputs("Fatal: the engine's error interface is not available to this library.\n", stderr);
        std::abort();
    }
    s_engineErrors.store(errors, std::memory_order_release);
    return errors;
}
} // namespace

// Called by the engine right after loading this library.
extern "C" TV_EXPORT void tvBindEngineErrors(CommonCore::tvErrorInterface* errors)
{
    s_engineErrors.store(errors, std::memory_order_release);
}

namespace CommonCore
{
void errorMsg(tvEErrorType type, const char* file, uint32_t line, const char* function, const char* expression,
              const char* message, bool& reportFlag, bool* forceDialog)
{
    engineErrors()->errorMsg(type, file, line, function, expression, message, reportFlag, forceDialog);
}

void errorPushContext(const char* file, uint32_t line, const char* function, const char* text)
{
    engineErrors()->pushContext(file, line, function, text);
}

void errorPopContext() { engineErrors()->popContext(); }

void validationMsg(tvEValidationType type, const char* text) { engineErrors()->validationMsg(type, text); }

tvDialogResult editorMessageBox(const char* text, tvMessageBoxButtons buttons, tvMessageBoxIcon icon)
{
    return engineErrors()->editorMessageBox(text, buttons, icon);
}

tvEApplicationType getApplicationType() { return engineErrors()->getApplicationType(); }

tvEApplicationTag getApplicationTag() { return engineErrors()->getApplicationTag(); }

void startProfileSection(void*&, void*&, const char*, uint32_t) {}

void stopProfileSection(void*, void*) {}
} // namespace CommonCore
