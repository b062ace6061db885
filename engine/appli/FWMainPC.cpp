// FWMainPC.cpp
#include "engine/appli/FWMainPC.h"

#include "engine/appli/FWApplication.h"
#include "engine/appli/FWWinDX11Window.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "platform/win32/plDebug.h"
#include "platform/win32/plWindow.h"

#include <cstring>
#include <new>
#include <vector>

namespace
{
// A start-up that failed: what the logs hold must reach their outputs before
// the caller tears the engine down, and nothing may log into a manager that
// is going away.
int32_t failStartup(FWWinDX11Window* window, const char* reason)
{
    Platform::plOutputDebugString(reason);
    delete window;
    if (Tarvel::wcoLogManager* log = Tarvel::wcoLogManager::s_getInstance())
        log->shutdown();
    Tarvel::wcoLogManager::s_destroy();
    return -1;
}

tvGameFrameHook s_gameFrameHook = nullptr;
void* s_gameFrameHookData = nullptr;
} // namespace

void tvSetGameFrameHook(tvGameFrameHook hook, void* data)
{
    s_gameFrameHook = hook;
    s_gameFrameHookData = data;
}

int32_t tvMainCallerPC(void*, void*, const char* commandLine, int32_t)
{
    // The arguments are split in a copy: the caller's text stays as it is.
    std::vector<char> text;
    if (commandLine != nullptr)
        text.assign(commandLine, commandLine + std::strlen(commandLine) + 1);
    else
        text.assign(1, '\0');
    std::vector<char*> arguments = FWSplitArguments(text.data());

    FWApplication* application = FWApplication::getApplication();
    if (application == nullptr)
        return failStartup(nullptr, "tvMainCallerPC: no application object\n");
    auto* window = new (std::nothrow)
        FWWinDX11Window(int32_t(arguments.size()), arguments.data(), &application->getStartupParameters(), nullptr);
    if (window == nullptr)
        return failStartup(nullptr, "tvMainCallerPC: no memory for the window\n");

    uint32_t gameFrames = 0;
    for (;;)
    {
        if (!window->isRunning())
        {
            if (!window->isInitialised())
                return failStartup(window, "tvMainCallerPC: the application failed to initialise\n");
            // Stopped by the frame, which closed the window.
            delete window;
            return application->getLoopExitCode();
        }
        if (!window->isInitialised())
            return failStartup(window, "tvMainCallerPC: the application failed to initialise\n");

        Platform::plMessage message{};
        while (Platform::plPeekMessage(&message))
        {
            if (Platform::plGetMessage(&message) == 0)
            {
                FWWinDX11Window::destroy();
                delete window;
                return application->getLoopExitCode();
            }
            Platform::plTranslateMessage(&message);
            Platform::plDispatchMessage(&message);
        }
        application->updateFrame();
        if (application->hasStarted())
        {
            Platform::plCountHeadlessFrame();
            ++gameFrames;
            if (s_gameFrameHook != nullptr)
                s_gameFrameHook(gameFrames, s_gameFrameHookData);
        }
    }
}
