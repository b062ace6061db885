// PSampleApplication.cpp
// Construction and destruction of the application object, its state switch,
// the window-event handlers, the display queries, the window title and the
// game executable's first entry.
#include "engine/appli/PSampleApplication.h"

#include "common/commoncore/tvError.h"
#include "engine/appli/FWPlatform.h"
#include "engine/appli/amaApplicationConfig.h"
#include "engine/appli/amaCrashHandler.h"
#include "engine/appli/amaEnvironmentPC.h"
#include "engine/appli/amaSplashStep.h"
#include "engine/appli/amaThreads.h"
#include "engine/appli/appTarvelInterface.h"
#include "engine/display/displayrender/draw/dreRender2D.h"
#include "engine/display/displayrender/visibility/dreTraversalRefreshHelperVisibility.h"
#include "engine/display/displaytool/dtoRenderDocManager.h"
#include "engine/world/worldcore/wcoErrorManager.h"
#include "engine/world/worldcore/wcoLogManager.h"
#include "engine/world/worldcore/wcoPlatform.h"
#include "engine/world/worldgame/wgaEngineEventListener.h"
#include "engine/world/worldinput/winpInputManager.h"
#include "platform/d3d11/pdxDXGI.h"
#include "platform/win32/plSystem.h"
#include "platform/win32/plWindow.h"
#include "scenegraph/os/PSSGMemorySystem.h"
#include "scenegraph/os/PSSGOS.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace
{
PSampleApplication::PProcessEndHook s_processEndHook = nullptr;

// The output's monitor rectangle, when the output can describe itself.
bool readOutputRect(IDXGIOutput* output, RECT& rect)
{
    DXGI_OUTPUT_DESC desc{};
    if (output == nullptr || FAILED(output->GetDesc(&desc)))
        return false;
    rect = desc.DesktopCoordinates;
    return true;
}

// The adapter the device uses: the settings' 1-based adapter number, the
// system's default (the list's first) for 0.
IDXGIAdapter* currentAdapter()
{
    const FWWinDX11Window* window = FWWinDX11Window::getWindow();
    if (window == nullptr)
        return nullptr;
    const int32_t number = window->getDisplaySettings().m_adapter;
    return window->getAdapter(number > 0 ? uint32_t(number) : 1u);
}

uint32_t countOutputs(IDXGIAdapter* adapter)
{
    if (adapter == nullptr)
        return 0;
    uint32_t count = 0;
    IDXGIOutput* output = nullptr;
    while (SUCCEEDED(adapter->EnumOutputs(count, &output)))
    {
        output->Release();
        ++count;
    }
    return count;
}
} // namespace

PSampleApplication::PSampleApplication()
{
    const bool hosted = CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor;

    // Every singleton compares the calling thread with these; no other
    // thread exists yet.
    Tarvel::amaRecordMainThread();

    // The engine clock runs from here; the log names carry the start time.
    FWProcessClock::get().sample();
    Tarvel::wcoLogManager::s_buildLogFileNames();
    // A fault from here on leaves a dump in the log folder.
    Tarvel::amaInstallCrashHandling();
    Tarvel::tviPreInitEngine();
    Tarvel::wcoPlatform::s_registerHeapShutdown();

    // The environment first: the folders and the store come before the logs.
    Tarvel::amaEnvironmentPC::s_create();
    if (Tarvel::wcoLogManager* log = Tarvel::wcoLogManager::s_create())
        log->setLogsEnabled(true);
    Tarvel::wcoErrorManager::s_create();
    Tarvel::dtoRenderDocManager::s_create();

    // The file comes first; InitApplication applies the command line on top.
    Tarvel::amaApplicationConfig& config = Tarvel::amaApplicationConfig::s_get();
    config.reset();
    config.readFile(c_configPath);

    // The editor keeps its own window size and mode.
    m_startup.m_forceWindowed = hosted;
    m_startup.m_terminateAtShutdown = config.getTerminateAtShutdown();
    setHardExit(config.getTerminateAtShutdown());
    // The graphics configuration lives in the user's folder; a folder that
    // does not fit is left empty (the working folder) rather than cut.
    if (const Tarvel::amaEnvironmentPC* environment =
            dynamic_cast<const Tarvel::amaEnvironmentPC*>(Tarvel::amaEnvironment::s_instance))
    {
        const std::u16string_view folder = environment->getConfigurationFolder();
        if (folder.size() < c_maxConfigurationFolder)
            folder.copy(m_startup.m_configurationFolder, folder.size());
    }

    m_windowSettings = PSSG::PRenderDisplaySettings();
    m_windowSettings.m_width = c_defaultWidth;
    m_windowSettings.m_height = c_defaultHeight;

    m_controlMode = new Tarvel::amaControlMode();
    m_debugViewFlags = new uint32_t(0);
    // The helper refreshes that no caller hands the flags to read them here.
    Tarvel::dreTraversalRefreshHelperVisibility::s_setDebugDisplayFlags(m_debugViewFlags);

    char title[c_titleBufferSize];
    s_buildWindowTitle(title, sizeof(title));
    setWindowTitle(title);

    // The store's profile library comes after the region configuration,
    // which names the store.
    if (Tarvel::amaEnvironment* environment = Tarvel::amaEnvironment::s_instance)
    {
        environment->loadRegionConfig();
        environment->loadProfileAPI();
    }
}

PSampleApplication::~PSampleApplication()
{
    // A start-up thread still running works on this object.
    finishAsyncInitialisation();
    if (Tarvel::dreTraversalRefreshHelperVisibility::s_getDebugDisplayFlagsWord() == m_debugViewFlags)
        Tarvel::dreTraversalRefreshHelperVisibility::s_setDebugDisplayFlags(nullptr);
    delete m_debugViewFlags;
    m_debugViewFlags = nullptr;
    delete m_controlMode;
    m_controlMode = nullptr;
    for (Tarvel::amaSplashStep* step : m_splashSteps)
        delete step;
    m_splashSteps.destroy();
    delete m_splashRenderer;
    m_splashRenderer = nullptr;

    Tarvel::dtoRenderDocManager::s_destroy();
    Tarvel::wcoErrorManager::s_destroy();
    Tarvel::wcoLogManager::s_destroy();
    Tarvel::wcoPlatform::s_releaseHeapHook();
    Tarvel::amaRemoveCrashHandling();
    // Closes the store's profile, after every manager that used it.
    Tarvel::amaEnvironmentPC::s_destroy();

    m_levelContexts.destroy();
    m_splashDatabases.destroy();
    m_bootSoundDatabases.destroy();
    // A title pointing into this object must not outlive it.
    m_startup.m_title = "";
}

// ---- Window events -------------------------------------------------------------

void PSampleApplication::onVisibilityChanged(bool) { m_visibilityChanged = true; }

void PSampleApplication::setHasFocus(bool focus) { m_hasFocus = focus; }

void PSampleApplication::onHIDDeviceEvent() { m_inputDeviceChanged = true; }

namespace
{
// The keyboard takes window events on the main thread only.
Tarvel::winpKeyboardDevice* mainThreadKeyboard()
{
    if (!Tarvel::amaIsMainThread() || Tarvel::winpInputManager::s_instance == nullptr)
        return nullptr;
    return Tarvel::winpInputManager::s_instance->getKeyboardDevice(0);
}
} // namespace

void PSampleApplication::onKeyDown(uint32_t key)
{
    if (Tarvel::winpKeyboardDevice* keyboard = mainThreadKeyboard())
        keyboard->pushCharacter(key);
}

void PSampleApplication::onInputLanguageChanged()
{
    if (Tarvel::winpKeyboardDevice* keyboard = mainThreadKeyboard())
        keyboard->refreshKeyNames();
    Tarvel::wgaEngineEventListener::s_broadcast(Tarvel::WGA_EVENT_CATEGORY_APPLICATION,
                                                Tarvel::WGA_EVENT_INPUT_LANGUAGE_CHANGED);
}

void PSampleApplication::onDisplaySettingsChanged(const PSSG::PRenderDisplaySettings& settings)
{
    PApplication::onDisplaySettingsChanged(settings);
    m_resizePending = true;
}

// ---- State ----------------------------------------------------------------------

void PSampleApplication::setApplicationState(int32_t state)
{
    if (m_applicationState == Tarvel::AMA_STATE_SPLASH)
    {
        // The splash ends on the main thread: the start-up completes first.
        completeInitialisation();
    }
    else if (m_applicationState == Tarvel::AMA_STATE_RUNNING)
        m_cursorVisible = true;
    else if (m_applicationState == Tarvel::AMA_STATE_INITIALISING)
        m_cursorVisible = false;
    m_applicationState = state;
}

// ---- Displays -------------------------------------------------------------------

uint32_t PSampleApplication::getDisplayCount() const { return countOutputs(currentAdapter()); }

uint32_t PSampleApplication::getCurrentDisplayIndex() const
{
    const FWWinDX11Window* window = FWWinDX11Window::getWindow();
    const int32_t monitor = window != nullptr ? window->getDisplaySettings().m_monitor : 0;
    return monitor > 0 ? uint32_t(monitor) : 0u;
}

bool PSampleApplication::getDisplayInfo(uint32_t index, int32_t* width, int32_t* height, int32_t* x, int32_t* y) const
{
    IDXGIAdapter* adapter = currentAdapter();
    const uint32_t count = countOutputs(adapter);
    if (adapter == nullptr || index > count)
        return false;
    const uint32_t first = index == 0 ? 0 : index - 1;
    const uint32_t last = index == 0 ? count : index;

    bool merged = false;
    RECT area{};
    for (uint32_t i = first; i < last; ++i)
    {
        IDXGIOutput* output = nullptr;
        if (FAILED(adapter->EnumOutputs(i, &output)))
            continue;
        RECT rect{};
        const bool read = readOutputRect(output, rect);
        output->Release();
        if (!read)
            continue;
        if (!merged)
            area = rect;
        // Spans all outputs horizontally, but only the height they share.
        area.left = std::min(area.left, rect.left);
        area.right = std::max(area.right, rect.right);
        area.top = std::max(area.top, rect.top);
        area.bottom = std::min(area.bottom, rect.bottom);
        merged = true;
    }
    if (!merged)
        return false;
    if (width != nullptr)
        *width = area.right - area.left;
    // Outputs that share no height at all leave none, never a negative one.
    if (height != nullptr)
        *height = std::max(0, area.bottom - area.top);
    if (x != nullptr)
        *x = area.left;
    if (y != nullptr)
        *y = area.top;
    return true;
}

// ---- Process ---------------------------------------------------------------------

void PSampleApplication::hardExit() { s_endProcess(0); }

void PSampleApplication::s_endProcess(int32_t code)
{
    if (s_processEndHook != nullptr)
        s_processEndHook(uint32_t(code));
    Platform::plTerminateProcess(uint32_t(code));
}

void PSampleApplication::s_setProcessEndHook(PProcessEndHook hook) { s_processEndHook = hook; }

// ---- Title ------------------------------------------------------------------------

void PSampleApplication::s_buildWindowTitle(char* buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    std::snprintf(buffer, size, "%s", c_productName);
}

void PSampleApplication::setWindowTitle(const char* title)
{
    const size_t length = title != nullptr ? strnlen(title, c_maxWindowTitle) : 0;
    if (length > 0)
        std::memcpy(m_windowTitle, title, length);
    m_windowTitle[length] = '\0';
    m_startup.m_title = m_windowTitle;
}

void PSampleApplication::applyWindowTitle()
{
    // The editor's window keeps the editor's title.
    const FWWinDX11Window* window = FWWinDX11Window::getWindow();
    if (CommonCore::getApplicationType() == CommonCore::tvApplicationType_Editor || window == nullptr)
        return;
    Platform::plSetWindowText(static_cast<Platform::plWindowHandle>(window->getHandle()), m_windowTitle);
}

// ---- Entry ------------------------------------------------------------------------

extern "C" void PSampleApplicationStart()
{
    Tarvel::wcoPlatform::setApplicationType(CommonCore::tvApplicationType_Game);
    Tarvel::tviPreInitEngine();
    Tarvel::appTarvelInterface* engine = tviInitEngine(nullptr, nullptr, 0, nullptr);
    PSampleApplication* application = engine != nullptr ? engine->getApplication() : nullptr;
    if (application == nullptr)
        return;
    char title[PSampleApplication::c_titleBufferSize];
    PSampleApplication::s_buildWindowTitle(title, sizeof(title));
    application->setWindowTitle(title);
}
